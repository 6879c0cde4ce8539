// User formula columns: the stored item byte for byte, the translation of
// the renamed quantities, the collection's list operations, its settings,
// file and clipboard forms, and compiling against the report's names.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "analysis/RPNExpression.h"
#include "analysis/ReportExpression.h"
#include "analysis/ReportQuantities.h"
#include "analysis/VariableList.h"
#include "appbase/StreamRecords.h"
#include "documents/ClipboardStream.h"
#include "model/Splits.h"
#include "platform/Registry.h"
#include "tests/common/TestSupport.h"

namespace {

// Label and formula are given as the program shows them, not as they are stored. The item belongs
// to the caller and is not yet in the collection.
std::unique_ptr<TReportExpression> makeReportItem(const QString& label, const QString& formula,
                                                  const QString& description = QString()) {
  auto e = std::make_unique<TReportExpression>();
  e->ShortLabel = label.toUtf8();
  e->Text = formula.toUtf8();
  e->Description = description.toUtf8();
  return e;
}

// Gives the four bytes in the machine's own order; on a little-endian one 2 becomes 2, 0, 0, 0.
QByteArray reportItemU32(uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); }

QByteArray writtenReportItem(const TReportExpression& e) {
  TMemoryStream s;
  e.SaveInStream(s);
  return s.Memory();
}

std::unique_ptr<TReportExpression> readReportItemBack(const QByteArray& bytes) {
  TMemoryStream s(bytes);
  auto e = std::make_unique<TReportExpression>();
  e->ReadFromStream(s);
  // With this check, each test that reads through the helper also proves that the item is used up
  // to its last byte.
  EXPECT_EQ(s.Position(), s.Size());
  return e;
}

// The collection is global, so it is cleared on both sides of a test; the counts and indexes
// expected below start from an empty one.
class ReportExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override { ReportExpressions().Clear(); }
  void TearDown() override { ReportExpressions().Clear(); }
};

}  // namespace

TEST_F(ReportExpressionTest, ItemIsWrittenByteForByteAndReadBack) {
  auto e = makeReportItem("Delay2", "TT-ET // over design\r\n*2", "Delay over design");
  e->ColumnOptions.NPrecisionDigits = 2;
  e->ColumnOptions.AccumulationType = ATAccumulateExplicitly;
  e->ColumnOptions.ExplicitCumulativeEnabled = 0;
  e->ColumnOptions.AverageCalculationType = ACExpressionOfAverages;
  e->ColumnOptions.ExpressionFormatOptions = kFormatPercentChangeNotApplicable | kFormatResultAsLetter;
  e->ColumnOptions.GPSPointToPointDisposition = 0x80;

  // ET is stored under its old name RT.
  const QByteArray formula("TT-RT // over design\r\n*2");
  QByteArray expected;
  // The size field does not count its own four bytes: 12 for the three length fields, then 6, 24
  // and 17 bytes of text and 24 of options, 83 in all.
  expected += reportItemU32(12 + 6 + 24 + 17 + 24);
  expected += reportItemU32(6) + QByteArray("Delay2");
  expected += reportItemU32(24) + formula;
  expected += reportItemU32(17) + QByteArray("Delay over design");
  // Byte 0 holds the precision digits, byte 4 the accumulation type, byte 6 the cleared cumulative
  // flag, byte 7 the average type, byte 8 both format flags as 3 and byte 10 the disposition. Byte
  // 5 is the 1 that a new item starts with, and the bytes not listed are zero.
  const unsigned char options[24] = {2, 0, 0, 0, 2, 1, 0, 1, 3, 0, 0x80, 0};
  expected += QByteArray(reinterpret_cast<const char*>(options), 24);
  ASSERT_EQ(formula.size(), 24);
  EXPECT_EQ(writtenReportItem(*e).toHex(' '), expected.toHex(' '));

  auto back = readReportItemBack(expected);
  EXPECT_EQ(back->Label(), "Delay2");
  EXPECT_EQ(back->Formula(), "TT-ET // over design\r\n*2");
  EXPECT_EQ(back->Description, QByteArray("Delay over design"));
  // The stored options are the raw bytes of the struct, so a change to its layout changes the
  // stored format too.
  EXPECT_EQ(0, std::memcmp(&back->ColumnOptions, options, 24));
}

TEST_F(ReportExpressionTest, NewExpressionIsIncludedWithItsRunningTotal) {
  TReportExpression e;
  // Bytes 5 and 6, the flags for the plain and the cumulative column, start as 1 and the others as
  // 0. The accumulation type is therefore 0, and the cumulative flag has no effect until the type
  // becomes explicit.
  const unsigned char defaults[24] = {0, 0, 0, 0, 0, 1, 1};
  EXPECT_EQ(0, std::memcmp(&e.ColumnOptions, defaults, 24));
  EXPECT_TRUE(e.ShortLabel.isEmpty() && e.Text.isEmpty() && e.Description.isEmpty());
  EXPECT_FALSE(e.CompiledExpression);
}

TEST_F(ReportExpressionTest, LongerItemOfALaterVersionIsReadAndTheNextItemFollows) {
  auto first = makeReportItem("A1", "TT", "first");
  QByteArray item = writtenReportItem(*first);
  // Eight more bytes after the options, counted in the size.
  const uint32_t size = 12 + 2 + 2 + 5 + 24 + 8;
  // The size was 45 without the extra bytes and is 53 with them. The reader has to go on from the
  // size and not from the end of the fields it knows.
  item.replace(0, 4, reportItemU32(size));
  // The filler is not zero on purpose of the check: taken for the next item's size it would reach
  // far beyond the stream, so a reader that did not skip it would fail.
  item += QByteArray(8, '\x7f');
  QByteArray collection = reportItemU32(2) + item + writtenReportItem(*makeReportItem("B2", "TL", "second"));
  TMemoryStream s(collection);
  // With true the stream replaces the collection; with false, as in the test of damaged items, it
  // is appended.
  ReportExpressions().ReadFromStream(s, true);
  ASSERT_EQ(ReportExpressions().GetReportExpressionCount(false), 2);
  EXPECT_EQ(ReportExpressions().GetReportExpression(0)->Label(), "A1");
  EXPECT_EQ(ReportExpressions().GetReportExpression(1)->Label(), "B2");
  EXPECT_EQ(ReportExpressions().GetReportExpression(1)->Formula(), "TL");
}

TEST_F(ReportExpressionTest, DamagedItemsRaiseAReadErrorWithoutHugeAllocations) {
  const QByteArray good = writtenReportItem(*makeReportItem("Ok", "TT"));
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  QByteArray hugeLabel = good;
  // Offset 4 is the label length, straight after the item size.
  hugeLabel.replace(4, 4, reportItemU32(0xFFFFFFF0u));
  QByteArray hugeSize = good;
  hugeSize.replace(0, 4, reportItemU32(0xFFFFFFFFu));
  QByteArray shortSize = good;  // the options do not fit the item's own size
  // 26 bytes leave 10 for the options, which need 24.
  shortSize.replace(0, 4, reportItemU32(12 + 2 + 2 + 10));
  QByteArray badEnum = good;
  // Four bytes of size, 12 of lengths and 4 of text put the options at offset 20, and the type is
  // their fifth byte.
  badEnum[4 + 12 + 2 + 2 + 4] = 3;  // AccumulationType
  const Case cases[] = {{"label length beyond the item", hugeLabel},
                        {"size beyond the stream", hugeSize},
                        {"options beyond the item", shortSize},
                        {"unknown accumulation type", badEnum},
                        {"cut short", good.left(good.size() - 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportExpressions().Clear();
    ReportExpressions().AddExpressionToList(makeReportItem("Kept", "CTT"));
    // The stream announces two items, a good one and then the damaged one, so each case fails only
    // after one column has been added.
    TMemoryStream s(reportItemU32(2) + good + c.bytes);
    EXPECT_THROW(ReportExpressions().ReadFromStream(s, false), EReadError);
    // What was there and what was read before the damage stay.
    ASSERT_EQ(ReportExpressions().GetReportExpressionCount(false), 2);
    EXPECT_EQ(ReportExpressions().GetReportExpression(0)->Label(), "Kept");
    EXPECT_EQ(ReportExpressions().GetReportExpression(1)->Label(), "Ok");
  }
  // A count beyond the collection's bound is refused before the present
  // columns are replaced; a damaged count within it ends at the stream's end.
  TMemoryStream s(reportItemU32(0xFFFFFFFFu) + good);
  EXPECT_THROW(ReportExpressions().ReadFromStream(s, true), EReadError);
  // The two columns are Kept and Ok from the last case above; finding both shows that the count
  // was checked before anything was cleared.
  EXPECT_EQ(ReportExpressions().GetReportExpressionCount(false), 2);
  // A count of exactly the bound is let through, so the present columns go, the one item is read,
  // and the read of the second one meets the end of the stream. One column is left.
  TMemoryStream within(reportItemU32(uint32_t(kMaxReportExpressions)) + good);
  EXPECT_THROW(ReportExpressions().ReadFromStream(within, true), EReadError);
  EXPECT_EQ(ReportExpressions().GetReportExpressionCount(false), 1);
}

TEST_F(ReportExpressionTest, RenamedQuantitiesAreTranslatedOnWritingAndReading) {
  // The built-in ET is stored under the name RT. To stay apart from it, a user column named RT is
  // stored as RT_v2, and an ET found in a stored formula is taken for a user column and read as
  // ET_v1.
  struct Case {
    const char* current;  // as the program shows it
    const char* stored;   // as the item holds it
  };
  // Whole names are exchanged, including the prefixed ones such as CET or CPLET; ETA, MyET and
  // ET_2 merely contain the letters and stay.
  const Case formulas[] = {
      {"ET+CET", "RT+CRT"},
      {"PLET-CPLET+MinET*CMinET", "PLRT-CPLRT+MinRT*CMinRT"},
      {"ET*ET/ET", "RT*RT/RT"},
      {"ETA+MyET+ET_2+ET", "ETA+MyET+ET_2+RT"},
      {"RT*2", "RT_v2*2"},  // a user column named RT
      {"ET_v1+1", "ET+1"},  // a user column of an older version named ET
      {"(ET)\r\n//ET\r\nET", "(RT)\r\n//RT\r\nRT"},
  };
  for (const Case& c : formulas) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(TranslateFormulaForWriting(QString::fromLatin1(c.current)), QString::fromLatin1(c.stored));
    EXPECT_EQ(TranslateFormulaForReading(QString::fromLatin1(c.stored)), QString::fromLatin1(c.current));
  }
  // Labels change just where they would clash: ET itself is written as it is, although ET in a
  // formula becomes RT. It would read back as ET_v1, so this table is checked for writing alone.
  const Case labels[] = {{"RT", "RT_v2"}, {"ET_v1", "ET"}, {"CMinRT", "CMinRT_v2"}, {"Delay2", "Delay2"}, {"ET", "ET"}};
  for (const Case& c : labels) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(TranslateLabelForWriting(QString::fromLatin1(c.current)), QString::fromLatin1(c.stored));
  }
  // A stored label ET (a column of an older version) reads as ET_v1.
  EXPECT_EQ(TranslateLabelForReading("ET"), "ET_v1");
  EXPECT_EQ(TranslateLabelForReading("RT_v2"), "RT");

  // A stored formula of an older version names the built-in quantity RT.
  // The old text as it stands, an item built by hand.
  auto older = makeReportItem("Twice", "RT*2");
  const QByteArray label("Twice"), formula("RT*2");
  QByteArray item =
      reportItemU32(12 + 5 + 4 + 24) + reportItemU32(5) + label + reportItemU32(4) + formula + reportItemU32(0);
  item += writtenReportItem(*older).right(24);
  EXPECT_EQ(readReportItemBack(item)->Formula(), "ET*2");

  // The description is never translated.
  auto e = makeReportItem("RT", "ET", "RT and ET");
  auto back = readReportItemBack(writtenReportItem(*e));
  EXPECT_EQ(back->Label(), "RT");
  EXPECT_EQ(back->Formula(), "ET");
  EXPECT_EQ(QString::fromUtf8(back->Description), "RT and ET");
  EXPECT_TRUE(writtenReportItem(*e).contains("RT and ET"));
  EXPECT_TRUE(writtenReportItem(*e).contains("RT_v2"));
}

TEST_F(ReportExpressionTest, FormulaOnOneLineAndLegends) {
  // Without comments, each run of blanks and line ends becomes one space. The blank before //twice
  // stays when the comment goes, so the result ends in a space.
  auto e = makeReportItem("Delay2", "TT  -  ET // the delay\r\n\r\n*  2 //twice", "Link   delay");
  EXPECT_EQ(e->GetFormula(true), "TT - ET * 2 ");
  // With comments kept, two backslashes, four in the literal, mark where a comment ends, since the
  // line end that closed it is gone.
  EXPECT_EQ(e->GetFormula(false), "TT - ET // the delay\\\\ * 2 //twice\\\\");
  auto plain = makeReportItem("P", "a\r\nb  c");
  EXPECT_EQ(plain->GetFormula(true), "a b c");
  EXPECT_EQ(plain->GetFormula(false), "a b c");

  EXPECT_EQ(e->LegendDescription(false, false, true, false), "\tDelay2\t: Link delay (= TT - ET * 2 )");
  EXPECT_EQ(e->LegendDescription(true, false, true, false), " Delay2 : Link delay (= TT - ET * 2 )");
  // The explicit form only for an explicitly accumulated column.
  EXPECT_EQ(e->LegendDescription(true, true, true, false), " Delay2 : Link delay (= TT - ET * 2 )");
  // From here on the second argument takes effect: the name gets its C, and "Cumulative" is put
  // before the description as well as the formula.
  e->ColumnOptions.AccumulationType = ATAccumulateExplicitly;
  EXPECT_EQ(e->LegendDescription(true, true, true, false),
            " CDelay2 : Cumulative Link delay (= Cumulative TT - ET * 2 )");
  e->ColumnOptions.ExpressionDomainType = edPointToPoint;
  // For a point-to-point column the last argument adds this text to the plain form; the cumulative
  // form carries it even with false.
  const QString summed = ", summed point-to-point from the previous Node";
  EXPECT_EQ(e->LegendDescription(true, false, true, false), " Delay2 : Link delay (= TT - ET * 2 )");
  EXPECT_EQ(e->LegendDescription(true, false, true, true), " Delay2 : Link delay (= TT - ET * 2 " + summed + ")");
  EXPECT_EQ(e->LegendDescription(true, true, true, false),
            " CDelay2 : Cumulative Link delay (= Cumulative TT - ET * 2 " + summed + ")");
}

TEST_F(ReportExpressionTest, CollectionListOperations) {
  TReportExpressionCollection& c = ReportExpressions();
  c.AddExpressionToList(makeReportItem("A", "TT"));
  c.AddExpressionToList(makeReportItem("B", "TL"));
  c.AddExpressionToList(makeReportItem("C1", "DL"));
  TReportExpression* b = c.GetReportExpression(1);
  b->ColumnOptions.AccumulationType = ATAccumulateExplicitly;
  EXPECT_EQ(c.GetReportExpressionCount(false), 3);
  // With true the C names are counted as well: B now yields two, so 3 columns make 4.
  EXPECT_EQ(c.GetReportExpressionCount(true), 4);
  EXPECT_EQ(c.GetReportExpression(3), nullptr);
  EXPECT_EQ(c.GetReportExpression(-1), nullptr);

  auto labels = [&c] {
    QStringList l;
    for (const auto& e : c.ListOfExpressions()) l << e->Label();
    return l.join(u',');
  };
  // The second argument is a shift. From index 1, a shift of 2 would lead to 3 and one of -2 to
  // -1; a shift out of range is ignored, not cut down to the nearest end.
  c.MoveReportExpression(b, 2);  // beyond the end
  EXPECT_EQ(labels(), "A,B,C1");
  c.MoveReportExpression(b, -2);  // before the start
  EXPECT_EQ(labels(), "A,B,C1");
  c.MoveReportExpression(b, 1);
  EXPECT_EQ(labels(), "A,C1,B");
  // B is at index 2 by now, so the same -2 that was refused before is valid and brings it to the
  // front.
  c.MoveReportExpression(b, -2);
  EXPECT_EQ(labels(), "B,A,C1");

  // The preferences dialog hears of every column added and freed.
  QStringList heard;
  struct Listener : IReportColumnListener {
    QStringList* heard = nullptr;
    void ExpressionAdded(TReportExpression& e) override { *heard << "+" + e.Label(); }
    void ExpressionRemoved(TReportExpression& e) override { *heard << "-" + e.Label(); }
  } listener;
  listener.heard = &heard;
  SetReportColumnListener(&listener);
  c.AddExpressionToList(makeReportItem("D", "1"));
  // The listener reads the label, so it has to be called while the column still exists. The
  // pointer b must not be used after this.
  c.RemoveExpression(b);
  EXPECT_EQ(heard.join(u' '), "+D -B");
  // The listener lives in this test; left registered, it would be called through a dead pointer
  // when TearDown clears the collection.
  SetReportColumnListener(nullptr);
}

TEST_F(ReportExpressionTest, MergingAFileAppendsEvenRepeatedLabels) {
  TReportExpressionCollection& c = ReportExpressions();
  c.AddExpressionToList(makeReportItem("A", "TT"));
  c.AddExpressionToList(makeReportItem("B", "TL"));
  TMemoryStream s;
  c.SaveInStream(s);
  const QString path = testsupport::tempRoot() + "/columns.urc";
  ASSERT_TRUE(testsupport::writeFile(path, s.Memory()));
  c.MergeFromFile(path);
  ASSERT_EQ(c.GetReportExpressionCount(false), 4);
  EXPECT_EQ(c.GetReportExpression(2)->Label(), "A");
  EXPECT_EQ(c.GetReportExpression(3)->Formula(), "TL");

  // A damaged file: a label length of 4 GB meets the file's end.
  QByteArray damaged = s.Memory();
  // Offset 8 is the first item's label length, behind the count and the item size.
  damaged.replace(8, 4, reportItemU32(0xFFFFFFF0u));
  ASSERT_TRUE(testsupport::writeFile(path, damaged));
  EXPECT_THROW(c.MergeFromFile(path), EReadError);
  EXPECT_EQ(c.GetReportExpressionCount(false), 4);
  EXPECT_THROW(c.MergeFromFile(testsupport::tempRoot() + "/missing.urc"), std::runtime_error);
}

TEST_F(ReportExpressionTest, ClipboardRoundTripAndAPasteWithoutTheFormat) {
  TReportExpressionCollection& c = ReportExpressions();
  auto a = makeReportItem("Half", "CTT/2", "half");
  auto b = makeReportItem("Z", "RT");
  TReportExpressionCollection::CopyToClipboard({a.get(), b.get()});
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime && mime->hasFormat("VORNA Report Expression"));
  // The clipboard block: its total length, then the collection stream.
  const QByteArray block = mime->data("VORNA Report Expression");
  TMemoryStream expected;
  TReportExpressionCollection::SaveListInStream(expected, {a.get(), b.get()});
  // The length in front counts its own four bytes, unlike the size field of an item.
  EXPECT_EQ(block, reportItemU32(uint32_t(expected.Size() + 4)) + expected.Memory());

  c.AddExpressionToList(makeReportItem("First", "1"));
  EXPECT_TRUE(c.PasteFromClipboard());
  ASSERT_EQ(c.GetReportExpressionCount(false), 3);
  EXPECT_EQ(c.GetReportExpression(1)->Label(), "Half");
  EXPECT_EQ(c.GetReportExpression(1)->Formula(), "CTT/2");
  // The user column RT travelled as RT_v2 and came back under its own name.
  EXPECT_EQ(c.GetReportExpression(2)->Formula(), "RT");

  TReportExpressionCollection::CopyToClipboard({});  // an empty list puts nothing there
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("VORNA Report Expression"));
  QGuiApplication::clipboard()->setText("TT+TL");
  EXPECT_FALSE(c.PasteFromClipboard());
  EXPECT_EQ(c.GetReportExpressionCount(false), 3);
}

TEST_F(ReportExpressionTest, SettingsRoundTripAndAMissingValue) {
  auto store = makeMemorySettingsStore();
  // The store is declared first so that it outlives this scope, which takes the raw pointer.
  ScopedSettingsStore scoped(store.get());
  TReportExpressionCollection& c = ReportExpressions();
  c.AddExpressionToList(makeReportItem("Old", "1"));
  c.LoadReportExpressions();  // no value: the collection stays
  EXPECT_EQ(c.GetReportExpressionCount(false), 1);

  c.Clear();
  c.AddExpressionToList(makeReportItem("A", "ET*2", "twice"));
  c.AddExpressionToList(makeReportItem("B", "TT"));
  ASSERT_TRUE(c.SaveReportExpressions());
  TRegistry reg(store.get());
  ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
  TMemoryStream expected;
  c.SaveInStream(expected);
  // The value is the bare collection stream, without the total length that the clipboard block has
  // in front.
  EXPECT_EQ(reg.ReadBinary(kUserDefinedColumnsValue), expected.Memory());
  EXPECT_TRUE(reg.ReadBinary(kUserDefinedColumnsValue).contains("RT*2"));

  c.Clear();
  // Loading replaces the collection, so this column must be gone afterwards: two columns, not
  // three.
  c.AddExpressionToList(makeReportItem("Replaced", "1"));
  c.LoadReportExpressions();
  ASSERT_EQ(c.GetReportExpressionCount(false), 2);
  EXPECT_EQ(c.GetReportExpression(0)->Formula(), "ET*2");
  EXPECT_EQ(c.GetReportExpression(1)->Label(), "B");

  // An empty value leaves the collection as it is; the previous version's key is read.
  ASSERT_TRUE(reg.WriteBinaryData(kUserDefinedColumnsValue, "", 0));
  c.LoadReportExpressions();
  EXPECT_EQ(c.GetReportExpressionCount(false), 2);
  // An empty value still counts as present; only once it is deleted does loading turn to the
  // earlier key.
  reg.DeleteValue(kUserDefinedColumnsValue);
  const QByteArray previous = reportItemU32(1) + writtenReportItem(*makeReportItem("Prev", "TL"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Corvanta Software\\Corvanta\\10.0", true));
  ASSERT_TRUE(reg.WriteBinaryData(kUserDefinedColumnsValue, previous.constData(), int(previous.size())));
  c.LoadReportExpressions();
  ASSERT_EQ(c.GetReportExpressionCount(false), 1);
  EXPECT_EQ(c.GetReportExpression(0)->Label(), "Prev");
}

// A column file of many wide windows (8 columns of 300 RunAvg over 65,535
// values took 2 GB): the windows of all the report's columns share one bound,
// checked before they are allocated, and the refusal names the column.
TEST_F(ReportExpressionTest, RunningWindowsOfAllColumnsShareOneMemoryBound) {
  TReportExpressionCollection& c = ReportExpressions();
  // With a 16-byte long double a window takes 65,535 * 16 = 1,048,560 bytes, just under a
  // megabyte, so the bound in megabytes is also the number of windows that fit.
  const int perMegabyte = int((size_t(1) << 20) / (65535 * sizeof(long double)));
  ASSERT_EQ(perMegabyte, 1);
  const int fit = int(kMaxRunningStateBytes >> 20);  // windows of 65,535 values that fit
  QString forty;
  for (int i = 0; i < 40; ++i) forty += QStringLiteral("+RunAvg(TT, 65535)");
  // The leading 0 gives the first plus a left operand and moves the first term to position 2.
  c.AddExpressionToList(makeReportItem("Wide1", "0" + forty));
  // Each column alone would fit with its 40 windows, but not both with 80: of the 64 that fit into
  // 64 MB the first column takes 40.
  c.AddExpressionToList(makeReportItem("Wide2", "0" + forty));
  try {
    c.CompileExpressions();
    FAIL() << "no error";
  } catch (const EExpressionException& x) {
    EXPECT_TRUE(x.message().startsWith("Column \"Wide2\": the windows of the running functions"))
        << x.message().toStdString();
    EXPECT_TRUE(x.message().contains("64 MB")) << x.message().toStdString();
    EXPECT_EQ(x.ProblematicExpression, "0" + forty);
    // At the first RunAvg past the bound: the 25th of the second column.
    const int refused = fit - 40;
    // 24 windows of the second column still fit, so its 25th term is refused. Each term has 18
    // characters, so that term's plus stands at 2 + 24 * 18 = 434, and the name ends 6 later, at
    // 440.
    EXPECT_EQ(x.ProblemPosition, 2 + refused * 18 + 6);  // the end of its name, as for any function
  }
  EXPECT_FALSE(c.GetReportExpression(1)->CompiledExpression);
  c.FreeCompiledExpressions();

  // Within the bound all compile, Smooth counting its weights too.
  c.Clear();
  for (int i = 0; i < 8; ++i) c.AddExpressionToList(makeReportItem(QStringLiteral("RA%1").arg(i), "RunAvg(TT, 65535)"));
  c.AddExpressionToList(makeReportItem("Sm", "Smooth(TT, 4095)"));
  c.CompileExpressions();
  EXPECT_EQ(c.GetReportExpression(8)->CompiledExpression->RunningStateBytes(), 2 * 4095 * sizeof(long double));
  c.FreeCompiledExpressions();
}

// A 1 MB column file held 10,314 columns: a count that would take the
// collection past its bound is refused before anything is read or changed,
// and the message names the file.
TEST_F(ReportExpressionTest, ColumnFileBeyondTheColumnBoundIsRefusedWhole) {
  TReportExpressionCollection& c = ReportExpressions();
  c.AddExpressionToList(makeReportItem("Kept", "TT"));
  const QByteArray item = writtenReportItem(*makeReportItem("X", "TT"));
  // The count is exactly the bound, so the file alone would pass; it is the column already there
  // that makes it 1001.
  QByteArray many = reportItemU32(uint32_t(kMaxReportExpressions));
  for (int i = 0; i < kMaxReportExpressions; ++i) many += item;
  const QString path = testsupport::tempRoot() + "/many.urc";
  ASSERT_TRUE(testsupport::writeFile(path, many));
  try {
    c.MergeFromFile(path);
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "1000 report columns are refused: at most 1000 user columns can be kept (1 are there).");
  }
  ASSERT_EQ(c.GetReportExpressionCount(false), 1);
  EXPECT_EQ(c.GetReportExpression(0)->Label(), "Kept");
  // Replacing the collection (the settings) is checked before the old columns go.
  TMemoryStream tooMany(reportItemU32(uint32_t(kMaxReportExpressions + 1)) + item);
  EXPECT_THROW(c.ReadFromStream(tooMany, true), EReadError);
  ASSERT_EQ(c.GetReportExpressionCount(false), 1);
  // Up to the bound a file merges.
  c.Clear();
  // The file refused above passes now, as 0 + 1000 is within the bound, and a thousand equal
  // labels do not hinder it.
  c.MergeFromFile(path);
  EXPECT_EQ(c.GetReportExpressionCount(false), kMaxReportExpressions);
}

TEST_F(ReportExpressionTest, CompilingUsesTheNodeOrThePointNames) {
  TReportExpressionCollection& c = ReportExpressions();
  c.AddExpressionToList(makeReportItem("Speedy", "CTL/CTT // ratio"));
  c.GetReportExpression(0)->ColumnOptions.AccumulationType = ATAccumulateExplicitly;
  c.AddExpressionToList(makeReportItem("Accel", "(FS-IS)/DT"));
  c.GetReportExpression(1)->ColumnOptions.ExpressionDomainType = edPointToPoint;
  // The lower-case names must find the columns CSpeedy and Speedy.
  c.AddExpressionToList(makeReportItem("Both", "cspeedy+speedy"));

  const QStringList nodes = ReportNodeVariableNames();
  // Three columns give four names because the explicitly accumulated Speedy brings CSpeedy. Accel
  // stands in both lists, being point-to-point, but has no C name in either as it is not
  // accumulated explicitly.
  ASSERT_EQ(nodes.size(), 73 + 4);
  EXPECT_EQ(nodes.first(), "NID");
  EXPECT_EQ(nodes[72], "TVCR");
  EXPECT_EQ(nodes.mid(73).join(u','), "Speedy,CSpeedy,Accel,Both");
  EXPECT_EQ(ReportPointVariableNames().join(u','), "DT,DL,IS,FS,IA,FA,IH,FH,Accel");

  c.CompileExpressions();
  for (const auto& e : c.ListOfExpressions()) EXPECT_TRUE(e->CompiledExpression);
  // Column numbers are places in the lists: CTT is quantity 4, column 5.
  std::vector<double> values(77, 0.0);
  values[4] = 10;  // CTT
  values[6] = 50;  // CTL
  values[74] = 3;  // CSpeedy
  TDoubleArrayVariableList list(values);
  EXPECT_DOUBLE_EQ(c.GetReportExpression(0)->CompiledExpression->Evaluate(list), 5);
  // Set after the list was built: the list reads the vector itself, so the new value counts, and
  // "Both" gives CSpeedy 3 + Speedy 5 = 8.
  values[73] = 5;
  EXPECT_DOUBLE_EQ(c.GetReportExpression(2)->CompiledExpression->Evaluate(list), 8);
  c.FreeCompiledExpressions();
  for (const auto& e : c.ListOfExpressions()) EXPECT_FALSE(e->CompiledExpression);

  // A point name in a node formula does not compile.
  c.AddExpressionToList(makeReportItem("Bad", "DT+FS"));
  try {
    c.CompileExpressions();
    FAIL() << "no error";
  } catch (const EExpressionException& x) {
    EXPECT_EQ(x.message(), "Unknown function.");
    EXPECT_EQ(x.ProblemPosition, 1);
  }
  EXPECT_FALSE(c.GetReportExpression(3)->CompiledExpression);
  c.FreeCompiledExpressions();
}

TEST_F(ReportExpressionTest, InstantaneousReferencesAreListedInTheWarning) {
  TReportExpressionCollection& c = ReportExpressions();
  c.AddExpressionToList(makeReportItem("Plain", "FS", "speed"));
  c.AddExpressionToList(makeReportItem("Inst", "FS", "speed now"));
  c.AddExpressionToList(makeReportItem("Off", "FS"));
  for (int i = 0; i < 3; ++i) {
    c.GetReportExpression(i)->ColumnOptions.ExpressionDomainType = edPointToPoint;
    // The extra 4 makes sure that the flag is tested as a bit and not by comparing the whole byte.
    if (i > 0) c.GetReportExpression(i)->ColumnOptions.GPSPointToPointDisposition = kDispositionInstantaneousOnly | 4;
  }
  c.GetReportExpression(1)->ColumnOptions.AccumulationType = ATAccumulateExplicitly;
  c.GetReportExpression(2)->ColumnOptions.BasicEnabled = 0;
  c.GetReportExpression(2)->ColumnOptions.ExplicitCumulativeEnabled = 1;  // not explicit: nothing

  // Takes the place of the warning window and keeps its arguments, so that the test does not wait
  // for a user.
  struct Box : IScrollableWarning {
    QString label;
    QStringList lines;
    int help = 0;
    bool ShowModal(const QString& l, const QStringList& s, int h) override {
      label = l;
      lines = s;
      help = h;
      return true;
    }
  } box;
  SetScrollableWarning(&box);
  c.VerifyReportExpressions();
  // The box is local to this test, so it is taken out again before it goes out of scope.
  SetScrollableWarning(nullptr);
  EXPECT_TRUE(box.label.startsWith("The following user-defined columns are checked to appear in the TT&D report"));
  EXPECT_TRUE(box.label.endsWith("you should uncheck these columns."));
  EXPECT_EQ(box.label.count("\r\n"), 2);
  // Plain lacks the flag, and Off has its plain form switched off and no C column, so Inst and
  // CInst make up the two lines.
  ASSERT_EQ(box.lines.size(), 2);
  EXPECT_EQ(box.lines[0], "\tInst\t: speed now (= FS, summed point-to-point from the previous Node)");
  EXPECT_EQ(box.lines[1],
            "\tCInst\t: Cumulative speed now (= Cumulative FS, summed point-to-point from the previous Node)");
  EXPECT_EQ(box.help, 14);
}
