/*
 * Converts between RTF bytes and a QTextDocument, for text with fonts, colours, simple character
 * styles and paragraph alignment. The reader makes one pass over the bytes, keeping a stack of
 * group states and collecting paragraphs of equally formatted runs, and fills the document only at
 * the end. The writer goes over the document twice, because the font and colour tables stand
 * before the text that refers to them by number. Both sides share the code page table and the rule
 * that colour entry 0 is the automatic colour.
 */
#include "network/RichText.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Code page 1252 at 0x80..0x9F (0 where it has no character); the rest of
// the page is Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Only page 1252 has its upper control range remapped: 0x93 becomes U+201C. Other bytes, and
// unassigned ones such as 0x81, keep their number as the character code.
QChar decodeByte(uint8_t b, int codePage) {
  if (codePage == 1252 && b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80]) return QChar(kCp1252High[b - 0x80]);
  return QChar(char16_t(b));
}

// The code-page-1252 byte of a character; -1 when the page has none.
int encodeCp1252(QChar c) {
  const char16_t u = c.unicode();
  // ASCII and 0xA0 to 0xFF have the same number in both sets; the table is searched for the rest,
  // so U+20AC at entry 0 gives 0x80.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] && kCp1252High[i] == u) return 0x80 + i;
  return -1;
}

// Where characters of the current group go: into paragraphs, a font name, a colour entry, or
// nowhere.
enum class RtfDestination { Text, FontTable, ColorTable, Skip };

// The defaults are what \plain returns to, apart from the skip count. Font -1 matches no table
// entry, 24 half-points are 12 points, and colour 0 is automatic.
struct RtfCharState {
  int Font = -1;
  int HalfPoints = 24;
  bool Bold = false, Italic = false, Underline = false, Strike = false;
  int Color = 0, Highlight = 0;
  int SkipPerUnicode = 1;
};

// Saved at an opening brace and restored at the closing one, so formatting and destination end
// with their group. Alignment is kept in the paragraph instead and outlives the group.
struct RtfGroupState {
  RtfCharState Char;
  RtfDestination Destination = RtfDestination::Text;
};

struct RtfRun {
  QString Text;
  QTextCharFormat Format;
};

struct RtfParagraph {
  Qt::Alignment Alignment = Qt::AlignLeft;
  std::vector<RtfRun> Runs;
};

// Serves for a single Read: position, tables and paragraphs are not reset. It keeps a reference to
// the input, which must outlive it.
class RtfReader {
 public:
  explicit RtfReader(const QByteArray& in) : in_(in) {}

  void Read(QTextDocument& document) {
    std::vector<RtfGroupState> stack;
    RtfGroupState state;
    const qsizetype n = in_.size();
    while (pos_ < n) {
      const char c = in_[pos_];
      if (c == '{') {
        stack.push_back(state);
        ++pos_;
      } else if (c == '}') {
        ++pos_;
        // Checked before the outer state is restored, while the closing group's destination is
        // still known; this catches a font name without a semicolon.
        if (state.Destination == RtfDestination::FontTable) endFontName();
        // A closing brace without an opening one ends the reading; what was collected so far is
        // still used.
        if (stack.empty()) break;
        state = stack.back();
        stack.pop_back();
      } else if (c == '\\') {
        ++pos_;
        controlWord(state);
      } else if (c == '\r' || c == '\n') {
        // Raw line breaks only wrap the source and are no text.
        ++pos_;
      } else {
        ++pos_;
        character(state, decodeByte(uint8_t(c), codePage_));
      }
    }
    // Text after the last \par, or all of it when there is none, is still in current_ and has to
    // be added here.
    paragraphs_.push_back(std::move(current_));
    // The mark that ends the last paragraph opens no new one.
    if (paragraphs_.size() > 1 && paragraphs_.back().Runs.empty()) paragraphs_.pop_back();
    build(document);
  }

 private:
  // Entered with pos_ just behind the backslash. A character that is not a letter is a
  // one-character control symbol; letters form a word with an optional number.
  void controlWord(RtfGroupState& state) {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!std::isalpha(uint8_t(c))) {
      ++pos_;
      switch (c) {
        case '\'': {
          // Takes at most two hex digits, so \'e9 gives byte 0xE9 and a digit after it stays text.
          int value = 0, digits = 0;
          while (digits < 2 && pos_ < in_.size() && std::isxdigit(uint8_t(in_[pos_]))) {
            const char h = in_[pos_];
            value = value * 16 + (std::isdigit(uint8_t(h)) ? h - '0' : (std::tolower(uint8_t(h)) - 'a' + 10));
            ++pos_, ++digits;
          }
          if (digits > 0) character(state, decodeByte(uint8_t(value), codePage_));
          break;
        }
        case '\\':
        case '{':
        case '}':
          character(state, QChar(char16_t(uint8_t(c))));
          break;
        case '~':
          character(state, QChar(char16_t(0xA0)));
          break;
        case '_':
          character(state, QChar('-'));
          break;
        case '*':
          // Marks a destination that readers may ignore. Everything up to the end of the group is
          // dropped, nested groups included, as they inherit the state.
          state.Destination = RtfDestination::Skip;
          break;
        case '\r':
        case '\n':
          // A backslash before a line break means the same as \par.
          if (state.Destination == RtfDestination::Text) endParagraph();
          break;
        default:
          break;
      }
      return;
    }
    const qsizetype start = pos_;
    while (pos_ < in_.size() && std::isalpha(uint8_t(in_[pos_]))) ++pos_;
    const QByteArray word = in_.mid(start, pos_ - start);
    bool hasParam = false;
    long long param = 0;
    bool negative = false;
    if (pos_ < in_.size() && in_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    while (pos_ < in_.size() && std::isdigit(uint8_t(in_[pos_]))) {
      hasParam = true;
      // Later digits are consumed but not added, so the value stays at or below 999999999 and fits
      // the int it is cast to.
      if (param < 100000000) param = param * 10 + (in_[pos_] - '0');
      ++pos_;
    }
    if (negative) param = -param;
    // One space belongs to the control word as its delimiter; a second one is text.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    apply(state, word, hasParam, int(param));
  }

  void apply(RtfGroupState& state, const QByteArray& word, bool hasParam, int param) {
    RtfCharState& ch = state.Char;
    // A switch without a number is on: \b and \b1 start bold, \b0 ends it.
    const bool on = !hasParam || param != 0;
    // Also keeps a nested word such as \fonttbl from turning an ignored group back into a read
    // one.
    if (state.Destination == RtfDestination::Skip) return;
    // Characters by number, in the text and in font names alike.
    if (word == "uc") {
      ch.SkipPerUnicode = std::max(param, 0);
      return;
    }
    if (word == "u") {
      // The number is a signed 16-bit value, so -10179 stands for 55357, or 0xD83D. Characters
      // beyond 16 bits arrive as two such words, one per surrogate.
      character(state, QChar(char16_t(param < 0 ? param + 65536 : param)));
      skipChars_ = ch.SkipPerUnicode;
      return;
    }
    if (state.Destination == RtfDestination::FontTable) {
      // Inside the font table \f declares the number for the name that follows, instead of
      // selecting a font.
      if (word == "f") fontNumber_ = param;
      return;
    }
    if (state.Destination == RtfDestination::ColorTable) {
      // colorSet_ tells an entry of explicit zeros, which is black, from an empty one, which is
      // automatic.
      if (word == "red") red_ = std::clamp(param, 0, 255), colorSet_ = true;
      if (word == "green") green_ = std::clamp(param, 0, 255), colorSet_ = true;
      if (word == "blue") blue_ = std::clamp(param, 0, 255), colorSet_ = true;
      return;
    }
    // Groups whose contents are not body text; without this list their characters would show up in
    // the document.
    static const char* const skipped[] = {
        "stylesheet", "info",    "pict",      "header",    "footer",   "footnote",           "object",
        "listtable",  "rsidtbl", "generator", "themedata", "xmlnstbl", "listoverridetable",  "latentstyles",
        "datastore",  "headerl", "headerr",   "footerl",   "footerr",  "colorschememapping", "pgdsctbl",
        "mmathPr",    "fldinst"};
    for (const char* s : skipped)
      if (word == s) {
        state.Destination = RtfDestination::Skip;
        return;
      }
    if (word == "fonttbl") {
      state.Destination = RtfDestination::FontTable;
    } else if (word == "colortbl") {
      state.Destination = RtfDestination::ColorTable;
    } else if (word == "ansicpg") {
      codePage_ = param;
    } else if (word == "b") {
      ch.Bold = on;
    } else if (word == "i") {
      ch.Italic = on;
    } else if (word == "ul") {
      ch.Underline = on;
    } else if (word == "ulnone") {
      ch.Underline = false;
    } else if (word == "strike") {
      ch.Strike = on;
    } else if (word == "fs") {
      // A missing, zero or negative size keeps the current one.
      if (hasParam && param > 0) ch.HalfPoints = std::min(param, 3276);
    } else if (word == "f") {
      ch.Font = param;
    } else if (word == "cf") {
      ch.Color = param;
    } else if (word == "highlight" || word == "cb") {
      ch.Highlight = param;
    } else if (word == "plain") {
      // The fallback count is not character formatting, so it survives the reset.
      const int skip = ch.SkipPerUnicode;
      ch = RtfCharState();
      ch.SkipPerUnicode = skip;
    } else if (word == "pard") {
      current_.Alignment = Qt::AlignLeft;
    } else if (word == "ql") {
      current_.Alignment = Qt::AlignLeft;
    } else if (word == "qc") {
      current_.Alignment = Qt::AlignHCenter;
    } else if (word == "qr") {
      current_.Alignment = Qt::AlignRight;
    } else if (word == "qj") {
      current_.Alignment = Qt::AlignJustify;
    } else if (word == "par") {
      endParagraph();
    } else if (word == "line") {
      // A line separator breaks the line inside the same paragraph, so alignment and block stay
      // one.
      character(state, QChar(QChar::LineSeparator));
    } else if (word == "tab") {
      character(state, QChar('\t'));
    } else if (word == "emdash") {
      character(state, QChar(char16_t(0x2014)));
    } else if (word == "endash") {
      character(state, QChar(char16_t(0x2013)));
    } else if (word == "bullet") {
      character(state, QChar(char16_t(0x2022)));
    } else if (word == "lquote") {
      character(state, QChar(char16_t(0x2018)));
    } else if (word == "rquote") {
      character(state, QChar(char16_t(0x2019)));
    } else if (word == "ldblquote") {
      character(state, QChar(char16_t(0x201C)));
    } else if (word == "rdblquote") {
      character(state, QChar(char16_t(0x201D)));
    }
  }

  // Every decoded character passes through here, whatever its spelling in the source, so fallback
  // skipping and the choice of destination are handled in one place.
  void character(RtfGroupState& state, QChar c) {
    // Characters below 0x100 use up the pending fallback count; a higher one is kept and cancels
    // the rest.
    if (skipChars_ > 0 && c.unicode() < 0x100) {
      --skipChars_;
      return;
    }
    skipChars_ = 0;
    switch (state.Destination) {
      case RtfDestination::Skip:
        return;
      case RtfDestination::FontTable:
        if (c == QChar(';'))
          endFontName();
        else
          fontName_ += c;
        return;
      case RtfDestination::ColorTable:
        if (c == QChar(';')) {
          // A table starting with a bare semicolon puts an invalid colour at index 0, so the first
          // real colour gets index 1, as \cf1 expects.
          colors_.push_back(colorSet_ ? QColor(red_, green_, blue_) : QColor());
          red_ = green_ = blue_ = 0;
          colorSet_ = false;
        }
        return;
      case RtfDestination::Text:
        break;
    }
    // Fonts and colours are looked up now, so the tables must have been read before the text using
    // them. Characters of equal format extend the last run.
    const QTextCharFormat format = formatOf(state.Char);
    if (current_.Runs.empty() || current_.Runs.back().Format != format) current_.Runs.push_back({QString(), format});
    current_.Runs.back().Text += c;
  }

  void endFontName() {
    const QString name = fontName_.trimmed();
    // Called at the semicolon and again at the end of the group; the second call finds an empty
    // name and stores nothing.
    if (!name.isEmpty() && fontNumber_ >= 0) fonts_[fontNumber_] = name;
    fontName_.clear();
  }

  void endParagraph() {
    // Read before current_ is moved away and replaced. A paragraph without runs is stored too and
    // becomes a blank line.
    const Qt::Alignment alignment = current_.Alignment;
    paragraphs_.push_back(std::move(current_));
    current_ = RtfParagraph();
    current_.Alignment = alignment;  // paragraph properties last until \pard
  }

  QTextCharFormat formatOf(const RtfCharState& ch) const {
    QTextCharFormat f;
    const auto font = fonts_.find(ch.Font);
    if (font != fonts_.end()) f.setFontFamilies(QStringList{font->second});
    f.setFontPointSize(ch.HalfPoints / 2.0);
    if (ch.Bold) f.setFontWeight(QFont::Bold);
    if (ch.Italic) f.setFontItalic(true);
    if (ch.Underline) f.setFontUnderline(true);
    if (ch.Strike) f.setFontStrikeOut(true);
    // Index 0, an index beyond the table and an automatic entry leave the property unset, so the
    // document's own colour applies.
    if (ch.Color > 0 && ch.Color < int(colors_.size()) && colors_[size_t(ch.Color)].isValid())
      f.setForeground(colors_[size_t(ch.Color)]);
    if (ch.Highlight > 0 && ch.Highlight < int(colors_.size()) && colors_[size_t(ch.Highlight)].isValid())
      f.setBackground(colors_[size_t(ch.Highlight)]);
    return f;
  }

  void build(QTextDocument& document) {
    document.clear();
    QTextCursor cursor(&document);
    for (size_t k = 0; k < paragraphs_.size(); ++k) {
      QTextBlockFormat block;
      block.setAlignment(paragraphs_[k].Alignment);
      // A cleared document already has one block; inserting another for the first paragraph would
      // leave an empty line at the top.
      if (k == 0)
        cursor.setBlockFormat(block);
      else
        cursor.insertBlock(block);
      for (const RtfRun& run : paragraphs_[k].Runs) cursor.insertText(run.Text, run.Format);
    }
  }

  const QByteArray& in_;
  qsizetype pos_ = 0;
  int codePage_ = 1252;
  int skipChars_ = 0;
  std::map<int, QString> fonts_;
  int fontNumber_ = -1;
  QString fontName_;
  std::vector<QColor> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorSet_ = false;
  std::vector<RtfParagraph> paragraphs_;
  RtfParagraph current_;
};

// Fragments without a family count as the default font. Both passes of the writer use this, so
// they arrive at the same table entry.
QString familyOf(const QTextCharFormat& f, const QTextDocument& document) {
  const QStringList families = f.fontFamilies().toStringList();
  return families.isEmpty() || families.first().isEmpty() ? document.defaultFont().family() : families.first();
}

// Returns the 0-based place of s, appending it when it is new, so indexes handed out earlier stay
// valid.
int indexOf(std::vector<QString>& list, const QString& s) {
  const auto it = std::find(list.begin(), list.end(), s);
  if (it != list.end()) return int(it - list.begin());
  list.push_back(s);
  return int(list.size()) - 1;
}

// Colour table index (1-based: entry 0 is the automatic colour).
int colorIndex(std::vector<QRgb>& list, const QColor& c) {
  const QRgb rgb = c.rgb() & 0xFFFFFF;
  const auto it = std::find(list.begin(), list.end(), rgb);
  if (it != list.end()) return int(it - list.begin()) + 1;
  list.push_back(rgb);
  // The size after appending is already the 1-based index: the first colour gives 1.
  return int(list.size());
}

void appendEscaped(QByteArray& out, const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    // These three have a meaning in RTF and would otherwise open a group, close one or start a
    // control word.
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += char(u);
    } else if (u == '\t') {
      out += "\\tab ";
    } else if (u == QChar::LineSeparator || u == QChar::ParagraphSeparator || u == '\n') {
      // A break inside a fragment must not end the paragraph, so it becomes \line, which the
      // reader turns into a line separator.
      out += "\\line ";
    } else if (u < 0x20) {  // other control characters, kept as they were read
      out += QByteArray("\\'") + QByteArray::number(int(u), 16).rightJustified(2, '0');
    } else if (u < 0x80) {
      out += char(u);
    } else if (const int b = encodeCp1252(c); b >= 0x80) {
      // Characters of the code page are written as two hex digits, so U+201C becomes \'93.
      out += QByteArray("\\'") + QByteArray::number(b, 16).rightJustified(2, '0');
    } else {
      out += "\\u" + QByteArray::number(int(int16_t(u))) + "?";
    }
  }
}

}  // namespace

void ReadRtfIntoDocument(const QByteArray& rtf, QTextDocument& document) {
  // Without the RTF signature the bytes are taken as plain Latin-1 text, one character per byte.
  if (!rtf.startsWith("{\\rtf")) {
    document.setPlainText(QString::fromLatin1(rtf));
    return;
  }
  RtfReader(rtf).Read(document);
}

QByteArray WriteDocumentAsRtf(const QTextDocument& document) {
  // The default family is put in first, so it gets index 0, which \deff0 names.
  std::vector<QString> fonts{document.defaultFont().family()};
  std::vector<QRgb> colors;
  // First pass: collects each family and colour in use. The second pass looks them up in the same
  // lists and finds them there, so the numbers match the tables already written.
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      indexOf(fonts, familyOf(f, document));
      if (f.foreground().style() != Qt::NoBrush) colorIndex(colors, f.foreground().color());
      if (f.background().style() != Qt::NoBrush) colorIndex(colors, f.background().color());
    }
  QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
  for (size_t k = 0; k < fonts.size(); ++k) {
    out += "{\\f" + QByteArray::number(qulonglong(k)) + "\\fnil ";
    appendEscaped(out, fonts[k]);
    out += ";}";
  }
  // The bare semicolon is entry 0, the automatic colour; this is why colorIndex counts from 1.
  out += "}\r\n{\\colortbl ;";
  for (QRgb c : colors)
    out += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) + "\\blue" +
           QByteArray::number(qBlue(c)) + ";";
  out += "}\r\n\\viewkind4\\uc1";
  // pointSizeF() is negative when the font's size was set in pixels; 10 points are used then.
  const double defaultPoints = document.defaultFont().pointSizeF() > 0 ? document.defaultFont().pointSizeF() : 10;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
    // Clears the alignment left by the previous paragraph. Left alignment is the result of that
    // reset and needs no word of its own.
    out += "\\pard";
    const Qt::Alignment a = b.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter)
      out += "\\qc";
    else if (a & Qt::AlignJustify)
      out += "\\qj";
    else if (a & Qt::AlignRight)
      out += "\\qr";
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      const double points = f.fontPointSize() > 0 ? f.fontPointSize() : defaultPoints;
      // \plain cancels the previous run's styles, so only those that are set need writing. Sizes
      // are in half-points: 11.5 points give \fs23.
      out += "\\plain\\f" + QByteArray::number(indexOf(fonts, familyOf(f, document))) + "\\fs" +
             QByteArray::number(int(std::lround(points * 2)));
      if (f.fontWeight() >= QFont::Bold) out += "\\b";
      if (f.fontItalic()) out += "\\i";
      if (f.fontUnderline()) out += "\\ul";
      if (f.fontStrikeOut()) out += "\\strike";
      if (f.foreground().style() != Qt::NoBrush)
        out += "\\cf" + QByteArray::number(colorIndex(colors, f.foreground().color()));
      if (f.background().style() != Qt::NoBrush)
        out += "\\highlight" + QByteArray::number(colorIndex(colors, f.background().color()));
      // Ends the last control word. Without it, text starting with a digit would be read as part
      // of the number before it; the reader drops exactly this one space.
      out += ' ';
      appendEscaped(out, it.fragment().text());
    }
    // Written after the last block too; the reader discards the empty paragraph this leaves, so
    // reading back adds no line.
    out += "\\par\r\n";
  }
  out += "}\r\n";
  return out;
}
