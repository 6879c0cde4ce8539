// The RTF layer of annotations: what it reads of text, fonts, colours and
// paragraphs, what it writes, and that writing and reading again keeps the
// document as it was.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "network/RichText.h"

namespace {

// Parses RTF samples into a QTextDocument, flattens that into one list of runs per paragraph, and
// compares runs, plain text and alignment with what is expected. The flattening keeps only the
// formats held in a run, so paragraph alignment is read from the blocks directly. The round-trip
// test compares two documents run by run, then compares the bytes of a second writing. The tests
// share no state: each builds its own documents and needs no window.
struct RichTextRun {
  QString Text;
  QString Family;
  double Points;
  bool Bold, Italic, Underline;
  QRgb Color;  // 0: none
};

// Every fragment of every block: text and the formats the annotations use.
std::vector<std::vector<RichTextRun>> richTextRunsOf(const QTextDocument& doc) {
  std::vector<std::vector<RichTextRun>> blocks;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    // Added before the fragments are walked, so an empty paragraph still gets an empty list and
    // the outer index equals the block number.
    blocks.emplace_back();
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      // An unset family gives an empty list, for which value(0) returns an empty string where
      // indexing would fail.
      const QStringList families = f.fontFamilies().toStringList();
      // The mask drops the alpha byte, so opaque red 0xFFFF0000 compares as 0xFF0000. Explicit
      // black therefore also comes out as 0, the same as no colour.
      blocks.back().push_back({it.fragment().text(), families.value(0), f.fontPointSize(),
                               f.fontWeight() >= QFont::Bold, f.fontItalic(), f.fontUnderline(),
                               f.foreground().style() == Qt::NoBrush ? 0u : (f.foreground().color().rgb() & 0xFFFFFF)});
    }
  }
  return blocks;
}

// Fills the caller's document and returns its address; nothing is allocated, so the caller keeps
// ownership.
QTextDocument* readRtf(const QByteArray& rtf, QTextDocument& doc) {
  ReadRtfIntoDocument(rtf, doc);
  return &doc;
}

}  // namespace

// Font sizes are in half-points: \fs20 is 10 pt and \fs28 is 14 pt. The colour table's empty first
// entry is index 0, the default, which makes \cf1 red.
TEST(RichText, ReadsTextFontsColoursAndParagraphs) {
  // What a rich edit writes for two paragraphs, the second centred.
  const QByteArray rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
      "{\\f1\\froman\\fprq2 Times New Roman;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}\r\n"
      "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
      "\\pard\\f0\\fs20 Main \\b St\\b0  at \\cf1\\i Elm\\i0\\cf0\\par\r\n"
      "\\pard\\qc\\f1\\fs28\\ul caf\\'e9 \\u8364?\\ulnone\\par\r\n}\r\n";
  QTextDocument doc;
  readRtf(rtf, doc);
  EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("Main St at Elm\ncafé €"));
  const auto blocks = richTextRunsOf(doc);
  // The closing \par ends the second paragraph without opening a third.
  ASSERT_EQ(blocks.size(), 2u);
  // The runs are "Main ", "St", " at " and "Elm". Of the two spaces after \b0 the first only ends
  // the control word; the second is text.
  ASSERT_EQ(blocks[0].size(), 4u);
  EXPECT_EQ(blocks[0][0].Text, QStringLiteral("Main "));
  EXPECT_EQ(blocks[0][0].Family, QStringLiteral("Arial"));
  EXPECT_DOUBLE_EQ(blocks[0][0].Points, 10);
  EXPECT_FALSE(blocks[0][0].Bold);
  EXPECT_EQ(blocks[0][1].Text, QStringLiteral("St"));
  EXPECT_TRUE(blocks[0][1].Bold);
  EXPECT_EQ(blocks[0][3].Text, QStringLiteral("Elm"));
  EXPECT_TRUE(blocks[0][3].Italic);
  EXPECT_EQ(blocks[0][3].Color, 0xFF0000u);
  EXPECT_EQ(blocks[1][0].Family, QStringLiteral("Times New Roman"));
  EXPECT_DOUBLE_EQ(blocks[1][0].Points, 14);
  EXPECT_TRUE(blocks[1][0].Underline);
  EXPECT_EQ(doc.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  EXPECT_EQ(doc.begin().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST(RichText, ReadsEscapesAndSkipsForeignDestinations) {
  struct Case {
    const char* rtf;
    const char* text;  // UTF-8; paragraphs end with U+2029, lines with U+2028
  } cases[] = {
      {"{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"{\\rtf1 x{\\*\\unknown hidden}y}", "xy"},
      {"{\\rtf1{\\info{\\title T}}body}", "body"},
      {"{\\rtf1\\uc2 \\u20013\\'a4\\'a4!}", "中!"},
      {"{\\rtf1 \\'93q\\'94\\tab t}", "“q”\tt"},
      {"{\\rtf1 one\\line two}", "one\u2028two"},
      {"{\\rtf1 \\u-3913?}", "\uF0B7"},
      {"plain bytes", "plain bytes"},
      {"{\\rtf1 unclosed", "unclosed"},
      {"{\\rtf1 a\\par\\par}", "a\u2029"},
      {"{\\rtf1 a\\par b\\par}", "a\u2029b"},
  };
  for (const Case& c : cases) {
    QTextDocument doc;
    readRtf(c.rtf, doc);
    // The raw text keeps U+2029 and U+2028 apart; toPlainText would turn both into a newline.
    EXPECT_EQ(doc.toRawText(), QString::fromUtf8(c.text)) << c.rtf;
  }
  // Characters by number in a font's name, with their replacement skipped.
  QTextDocument doc;
  readRtf("{\\rtf1{\\fonttbl{\\f0 Caf\\u233?;}}\\f0 x}", doc);
  ASSERT_EQ(richTextRunsOf(doc).size(), 1u);
  EXPECT_EQ(richTextRunsOf(doc)[0][0].Family, QString::fromUtf8("Café"));
}

TEST(RichText, WriteThenReadKeepsTheDocument) {
  const char* const samples[] = {
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\colortbl ;\\red0\\green128\\blue0;}"
      "\\pard\\f0\\fs20 plain \\b bold\\b0  \\i\\cf1 green italic\\par\\pard\\qr\\f1\\fs32\\strike right\\par}",
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs18 braces \\{ \\} backslash \\\\ \\u1041?\\u1074?\\par\\par last}",
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl ;\\red255\\green255\\blue0;}\\f0\\fs24\\highlight1 "
      "marked\\par}",
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 \\par}",
      // A control character read from an escape is written as one.
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 bell\\'07 end\\par}",
  };
  for (const char* sample : samples) {
    QTextDocument first;
    readRtf(sample, first);
    const QByteArray written = WriteDocumentAsRtf(first);
    QTextDocument second;
    readRtf(written, second);
    EXPECT_EQ(second.toPlainText(), first.toPlainText()) << sample;
    const auto a = richTextRunsOf(first), b = richTextRunsOf(second);
    // The counts must match before b is indexed by a's positions; a mismatch ends the whole test,
    // later samples included.
    ASSERT_EQ(a.size(), b.size()) << written.constData();
    for (size_t k = 0; k < a.size(); ++k) {
      ASSERT_EQ(a[k].size(), b[k].size()) << written.constData();
      for (size_t j = 0; j < a[k].size(); ++j) {
        EXPECT_EQ(a[k][j].Text, b[k][j].Text);
        EXPECT_EQ(a[k][j].Family, b[k][j].Family);
        EXPECT_DOUBLE_EQ(a[k][j].Points, b[k][j].Points);
        EXPECT_EQ(a[k][j].Bold, b[k][j].Bold);
        EXPECT_EQ(a[k][j].Italic, b[k][j].Italic);
        EXPECT_EQ(a[k][j].Color, b[k][j].Color);
      }
      // k serves as block number because the run lists include empty paragraphs.
      EXPECT_EQ(first.findBlockByNumber(int(k)).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                second.findBlockByNumber(int(k)).blockFormat().alignment() & Qt::AlignHorizontal_Mask);
    }
    // The form written is a fixed point.
    EXPECT_EQ(WriteDocumentAsRtf(second), written);
  }
}

TEST(RichText, WritesWhatRichEditsRead) {
  QTextDocument doc;
  // Plain text carries no character format of its own, so the Arial entry and \fs20 expected below
  // come from this default font.
  doc.setDefaultFont(QFont(QStringLiteral("Arial"), 10));
  doc.setPlainText(QString::fromUtf8("café {x}\nΩ"));
  const QByteArray rtf = WriteDocumentAsRtf(doc);
  EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252")) << rtf.constData();
  EXPECT_TRUE(rtf.contains("{\\f0\\fnil Arial;}")) << rtf.constData();
  // é exists in code page 1252 and is written as a hex byte; braces are escaped because bare ones
  // would open or close a group.
  EXPECT_TRUE(rtf.contains("caf\\'e9 \\{x\\}\\par")) << rtf.constData();
  // Ω (U+03A9, decimal 937) is not in code page 1252, so it goes out by number with ? as its
  // replacement. The last paragraph gets a \par too, though the text has no final newline.
  EXPECT_TRUE(rtf.contains("\\u937?\\par")) << rtf.constData();
  EXPECT_TRUE(rtf.contains("\\fs20")) << rtf.constData();
  EXPECT_TRUE(rtf.endsWith("}\r\n"));
}
