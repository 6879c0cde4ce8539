// Printing diagrams: the sheets of a job for a page range and copies, the
// progress count, the scale and header texts, and the print loop into a PDF.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QProcess>
#include <QStandardPaths>

#include "diagram/DiagramPrinting.h"
#include "diagram/Scales.h"
#include "model/IntersectionLink.h"
#include "tests/common/TestSupport.h"
#include "tests/diagram/DiagramFixture.h"

using namespace drawtest;

namespace {

// Builds one entry per page count in the order given, leaving the other fields at their defaults.
// An entry's place in the list is the diagram index that the expected sheets refer to.
std::vector<PrintDiagramEntry> pagesOf(std::initializer_list<int> counts) {
  std::vector<PrintDiagramEntry> e;
  for (int c : counts) {
    PrintDiagramEntry x;
    x.PageCount = c;
    e.push_back(x);
  }
  return e;
}

// Each pair is a diagram index and a page index within that diagram, both counted from zero, in
// the order the sheets leave the printer.
std::vector<PrintSheet> sheets(std::initializer_list<std::pair<int, int>> list) {
  std::vector<PrintSheet> s;
  for (auto [d, p] : list) s.push_back({d, p});
  return s;
}

TEST(PrintPlan, SheetsOfRangesAndCopies) {
  using R = PrintRangeKind;
  struct Case {
    const char* Name;
    std::vector<PrintDiagramEntry> Entries;
    PrintJobChoice Choice;
    std::vector<PrintSheet> Expected;
  };
  // Works on its own copy of the entries and writes to the first two, so it needs a list of at
  // least two diagrams. The current pages count from zero: 2 and 1 give the sheets {0, 2} and {1,
  // 1}.
  auto withCurrent = [](std::vector<PrintDiagramEntry> e, int a, int b) {
    e[0].CurrentPage = a;
    e[1].CurrentPage = b;
    return e;
  };
  // A page range counts from one and runs on across the diagrams: over 3+3 pages, 1 to 3 belong to
  // diagram 0 and 4 to 6 to diagram 1, so 2-5 becomes {0, 1}, {0, 2}, {1, 0}, {1, 1}. The bounds
  // 1, 1 have no effect for all pages or a selection. Collating repeats the whole run, otherwise
  // each sheet is repeated in place; when the printer makes the copies, each sheet is planned
  // once.
  const std::vector<Case> cases = {
      {"all pages", pagesOf({2, 1}), {R::AllPages, 1, 1, 1, false, false}, sheets({{0, 0}, {0, 1}, {1, 0}})},
      {"pages 2-5 over 3+3",
       pagesOf({3, 3}),
       {R::PageRange, 2, 5, 1, false, false},
       sheets({{0, 1}, {0, 2}, {1, 0}, {1, 1}})},
      {"pages 1-2 over 3+3", pagesOf({3, 3}), {R::PageRange, 1, 2, 1, false, false}, sheets({{0, 0}, {0, 1}})},
      {"pages 4-6: second diagram only",
       pagesOf({3, 3}),
       {R::PageRange, 4, 6, 1, false, false},
       sheets({{1, 0}, {1, 1}, {1, 2}})},
      {"selection: current pages once",
       withCurrent(pagesOf({3, 2}), 2, 1),
       {R::Selection, 1, 1, 1, false, false},
       sheets({{0, 2}, {1, 1}})},
      {"2 copies collated",
       pagesOf({2}),
       {R::AllPages, 1, 1, 2, true, false},
       sheets({{0, 0}, {0, 1}, {0, 0}, {0, 1}})},
      {"2 copies not collated",
       pagesOf({2}),
       {R::AllPages, 1, 1, 2, false, false},
       sheets({{0, 0}, {0, 0}, {0, 1}, {0, 1}})},
      {"printer makes the copies", pagesOf({2}), {R::AllPages, 1, 1, 2, true, true}, sheets({{0, 0}, {0, 1}})},
      {"pages 2-5 collated twice",
       pagesOf({3, 3}),
       {R::PageRange, 2, 5, 2, true, false},
       sheets({{0, 1}, {0, 2}, {1, 0}, {1, 1}, {0, 1}, {0, 2}, {1, 0}, {1, 1}})},
  };
  for (const Case& c : cases) EXPECT_EQ(PlanPrintSheets(c.Entries, c.Choice), c.Expected) << c.Name;
  // The highest page a range can name is the sum over the diagrams, here 3 + 3.
  EXPECT_EQ(PrintMaximumPage(pagesOf({3, 3})), 6);
  EXPECT_TRUE(PlanPrintSheets({}, {}).empty());
}

// The copies multiply the pages and the link steps, but the one closing step is added once per
// job. Two-way with 2 copies gives (2 + 12) x 2 + 1 = 29.
TEST(PrintPlan, ProgressMaximumCountsLinksPerDrawnDirection) {
  struct Case {
    const char* Name;
    bool Right, Left;
    int Copies;
    bool Collate;
    int Expected;
  };
  // One diagram of 2 pages and 4 intersections: 2 + 3 x 2 per direction.
  const Case cases[] = {
      {"two-way", true, true, 1, false, 2 + 6 + 6 + 1},
      {"one-way", true, false, 1, false, 2 + 6 + 1},
      {"one-way, 3 copies", false, true, 3, false, (2 + 6) * 3 + 1},
      {"two-way, 2 collated", true, true, 2, true, (2 + 12) * 2 + 1},
  };
  for (const Case& c : cases) {
    PrintDiagramEntry e;
    e.PageCount = 2;
    e.IntersectionCount = 4;
    e.RightBoundDrawn = c.Right;
    e.LeftBoundDrawn = c.Left;
    PrintJobChoice choice;
    choice.Copies = c.Copies;
    choice.Collate = c.Collate;
    EXPECT_EQ(PrintProgressMaximum({e}, choice), c.Expected) << c.Name;
  }
}

// Taking DrawingTest as a base runs its set-up and clean-up around each test. The PrintPlan tests
// do without it because they work on plain entries and need no diagram.
class DiagramPrintingTest : public ::testing::Test, public DrawingTest {};

TEST_F(DiagramPrintingTest, ScaleTextByTypeAndPreference) {
  TDiagramRoute* r = SmallDiagram();
  QString h, v;
  HorizontalScaleString(r->DiagramStatic, h);
  VerticalScaleString(r->CurrentPlanRecord(), v);
  // With an empty scale text the comparisons below would pass on the bare prefixes, so both must
  // hold something first.
  ASSERT_FALSE(h.isEmpty());
  ASSERT_FALSE(v.isEmpty());
  EXPECT_EQ(PrintScaleText(*r, true, true), "H: " + h + ",    V: " + v);
  EXPECT_EQ(PrintScaleText(*r, true, false), "H: " + h);
  EXPECT_EQ(PrintScaleText(*r, false, true), "V: " + v);
  EXPECT_EQ(PrintScaleText(*r, false, false), QString());
  // A time-location diagram leaves out the horizontal scale even when it is asked for, and the
  // separator goes with it.
  r->DiagramStatic.TypeOfDiagram = TimeLocation;
  EXPECT_EQ(PrintScaleText(*r, true, true), "V: " + v);
}

TEST_F(DiagramPrintingTest, PathShortenedByFoldersFirst) {
  // Rooms and results are measured with the same metrics, so the test does not depend on the exact
  // widths of the font found.
  const QFontMetrics m(QFont(QStringLiteral("DejaVu Sans"), 9));
  const QString path = QStringLiteral("/home/engineer/projects/city/Main Street.Dgm");
  EXPECT_EQ(ShortenPathToWidth(path, m, 10000), path);
  const int room = m.horizontalAdvance(QStringLiteral("/.../city/Main Street.Dgm")) + 1;
  EXPECT_EQ(ShortenPathToWidth(path, m, room), QStringLiteral("/.../city/Main Street.Dgm"));
  // No spare pixel here: a text exactly as wide as the room must still count as fitting.
  const int tight = m.horizontalAdvance(QStringLiteral("/.../Main Street.Dgm"));
  EXPECT_EQ(ShortenPathToWidth(path, m, tight), QStringLiteral("/.../Main Street.Dgm"));
  // Once even the bare file name is too wide, only the width limit is checked, not how the text is
  // cut.
  EXPECT_LE(m.horizontalAdvance(ShortenPathToWidth(path, m, tight / 2)), tight / 2);
}

TEST_F(DiagramPrintingTest, PresetChoosesTheNamedDiagramOrAll) {
  samplenet::ClearDocument();
  EXPECT_FALSE(PresetChosenDiagrams(nullptr)) << "no diagram";
  TDiagramRoute* one = SmallDiagram();
  TDiagramRoute* two = samplenet::AddDiagram(QStringLiteral("Two"), North);
  samplenet::AddIntersection(two, QStringLiteral("X"), 7, 300, 30, 30);
  TDiagramRoute* three = samplenet::AddDiagram(QStringLiteral("Three"), North);
  samplenet::AddIntersection(three, QStringLiteral("Y"), 8, 300, 30, 30);
  // Naming a diagram must leave the mark on that one alone; the null call after it must mark all
  // three again.
  ASSERT_TRUE(PresetChosenDiagrams(two));
  EXPECT_FALSE(one->DgmState & kDgmStateChosen);
  EXPECT_TRUE(two->DgmState & kDgmStateChosen);
  EXPECT_FALSE(three->DgmState & kDgmStateChosen);
  ASSERT_TRUE(PresetChosenDiagrams(nullptr));
  for (TDiagramRoute* r : {one, two, three}) EXPECT_TRUE(r->DgmState & kDgmStateChosen);
  // One diagram without intersections has nothing to print.
  samplenet::ClearDocument();
  samplenet::SetTimingPlans({{"Plan", 100.0f}});
  samplenet::AddDiagram(QStringLiteral("Empty"), East);
  EXPECT_FALSE(PresetChosenDiagrams(nullptr));
}

// The loop on a PDF: one page per sheet, the paging put back, and a job
// stopped after a sheet leaves no file.
TEST_F(DiagramPrintingTest, PdfHasOnePagePerSheetAndAStoppedJobNoFile) {
  TDiagramRoute* r = SmallDiagram(4);
  r->DiagramStatic.HScale = 100;  // several pages
  r->DgmState |= kDgmStateLayoutChanged;
  ASSERT_TRUE(PresetChosenDiagrams(nullptr));
  DiagramPrintJob job;
  std::vector<PrintDiagramEntry> entries;
  CollectPrintDiagrams(job.Routes, entries);
  ASSERT_EQ(entries.size(), 1u);
  const int pages = entries[0].PageCount;
  ASSERT_GE(pages, 2) << "the fixture must page";
  // Paging works through the first intersection's distance, which is negative on later pages. It
  // is kept here to show that printing puts back the exact value.
  const float distance = r->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance;
  const int page = r->GetPage();
  // Set beforehand so that a change reported during printing would show as a cleared flag.
  DocumentContext::instance().DocumentSaved = true;
  // The default choice plans every page once, which is why the job is expected to return the page
  // count.
  job.Sheets = PlanPrintSheets(entries, {});
  job.ShowHeader = job.ShowHorizontalScale = job.ShowVerticalScale = true;
  job.DocumentFileName = QStringLiteral("/tmp/fixture.dgm");
  const QString out = testsupport::tempRoot() + "/printed.pdf";
  QString error;
  ASSERT_EQ(PrintDiagramsToPdf(out, job, &error), pages) << error.toStdString();
  EXPECT_EQ(r->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance, distance);
  EXPECT_EQ(r->GetPage(), page);
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved) << "printing changes nothing of the document";
  QFile pdf(out);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // The character after the name keeps the page tree's "/Type /Pages" out of the count; three
  // variants cover the different separators a PDF writer may use.
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), pages);
  pdf.close();
  const QString info = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
  // The cross-check runs only where the pdfinfo tool is installed; the byte count above stands
  // without it.
  if (!info.isEmpty()) {
    QProcess p;
    p.start(info, {out});
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_TRUE(p.readAllStandardOutput().contains(QByteArray("Pages:           ") + QByteArray::number(pages)));
  }

  const QString stoppedOut = testsupport::tempRoot() + "/stopped.pdf";
  struct StopAfterFirstSheet : IPrintSheetProgress {
    int sheetsDone = 0;
    // Returning false stops the job. The first call raises the count to 1, and 1 < 1 is false, so
    // one sheet is done and at least one more is still waiting.
    bool SheetDone() override { return ++sheetsDone < 1; }
  } stopAfterFirst;
  job.Progress = &stopAfterFirst;
  bool stopped = false;
  // The finished sheet still counts in the result, although the file itself is not kept.
  EXPECT_EQ(PrintDiagramsToPdf(stoppedOut, job, &error, &stopped), 1);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(QFile::exists(stoppedOut));
  EXPECT_EQ(r->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance, distance);
}

}  // namespace
