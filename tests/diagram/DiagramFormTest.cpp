#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <array>
#include <memory>

#include "diagram/Scales.h"
#include "diagram/windows/DiagramForm.h"
#include "model/IntersectionLink.h"
#include "shell/ActiveViews.h"  // the main window's timing-plan switcher drives the windows
#include "tests/diagram/DiagramFixture.h"

using namespace drawtest;

namespace {

IntersectionLink* node(TDiagramRoute* r, int position) {
  IntersectionLink* n = r->FirstIntersect[0];
  for (int i = 1; n && i < position; ++i) n = n->NextIntersect[0];
  return n;
}

// A layout as a drawing would leave it: frame and columns at given pixels.
void layout(TDiagramRoute* r, std::initializer_list<int> columns, int frameTop, int frameBottom) {
  DrawingParameterRecord& dp = r->DrawingParameter;
  dp.TimeSpaceFrame = Rect(10, frameTop, 790, frameBottom);
  dp.GraphFrame = Rect(0, frameTop - 20, 800, frameBottom + 60);
  dp.ShiftPerName = 12;
  IntersectionLink* n = r->FirstIntersect[0];
  for (int x : columns) {
    n->Position = x;
    n->NameRow = frameBottom + 30;
    n = n->NextIntersect[0];
  }
}

struct WindowTest : DrawingTest {
  WindowTest() {
    InstallScalesInDiagramRoutes();
    SetDiagramFormServices(nullptr);
  }
  ~WindowTest() {
    forms.clear();
    SetDiagramFormServices(nullptr);
  }
  TDiagramForm* makeForm(int index) {
    forms.push_back(std::make_unique<TDiagramForm>(nullptr, index, false));
    TDiagramForm* f = forms.back().get();
    f->SetScaleToFit(false);
    return f;
  }
  std::vector<std::unique_ptr<TDiagramForm>> forms;
};

}  // namespace

// ---------------------------------------------------------------------------
// Rules

TEST(DiagramFormRules, FitScalingFactor) {
  struct Case {
    int w, h;
    double width, height, headerFooter;
    int expected;
  } cases[] = {
      // 8 x 6 inches at 96 ppi need 768 x 576 pixels; a window of exactly
      // that size gives 99 %, one pixel short of every scroll bar.
      {768, 576, 8, 6, 0, 99},
      {776, 10000, 8, 6, 0, 100},  // (77600 - 767) div 768 = 100
      {10000, 582, 8, 6, 0, 100},  // the height decides
      {768, 672, 8, 6, 1, 99},     // header and footer count with the height: 7 in = 672 px
      {10, 10, 8, 6, 0, 2},        // tiny window: never below 2 %
      {2000000, 2000000, 8, 6, 0, 65535},
      {500, 500, 0.004, 6, 0, 2},  // width rounds to no pixels
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitScalingFactor(c.w, c.h, 96, 96, c.width, c.height, c.headerFooter), c.expected) << c.w << "x" << c.h;
}

TEST(DiagramFormRules, IntersectAtPicksTheNearestColumnWithinTolerance) {
  DrawingTest t;
  TDiagramRoute* r = SmallDiagram(3);
  layout(r, {100, 200, 400}, 50, 450);  // name rows at 480
  struct Case {
    int x, y;
    int expected;  // position, 0 = none
  } cases[] = {
      {100, 40, 0},                  // above the frame
      {100, 50, 1},                  // on the top edge
      {104, 300, 1},                 // within the tolerance of 4
      {105, 300, 0},                 // just outside it
      {150, 300, 0},                 // between two columns: far from both
      {150, 480, 1},                 // name row, equidistant: the walk keeps the left one
      {196, 300, 2}, {399, 450, 3},  // on the bottom edge
      {400, 480, 3},                 // exactly on the name row
      {400, 468, 3},                 // exactly ShiftPerName above it
      {400, 467, 0},                 // one pixel more
      {400, 481, 0},                 // below the name row
  };
  for (const Case& c : cases) {
    IntersectionLink* hit = IntersectAt(*r, c.x, c.y, 4);
    EXPECT_EQ(hit, c.expected ? node(r, c.expected) : nullptr) << c.x << "," << c.y;
  }
  TDiagramRoute* empty = samplenet::AddDiagram(QStringLiteral("Empty"), East);
  EXPECT_EQ(IntersectAt(*empty, 100, 100, 4), nullptr);
}

TEST(DiagramFormRules, ZoomAnchorKeepsTheDiagramPointUnderTheMouse) {
  DrawingTest t;
  TDiagramRoute* r = SmallDiagram(3);
  DrawingParameterRecord& dp = r->DrawingParameter;
  layout(r, {100, 300, 500}, 50, 450);
  dp.PixelPerSecond = 2;   // 200 s over 400 px
  dp.PixelPerFoot = 0.25;  // column 2 is 800 ft after column 1
  const ZoomAnchor a = CaptureZoomAnchor(*r, QPoint(180, 250));
  EXPECT_DOUBLE_EQ(a.Time, 100.0);      // (450 - 250) / 2
  EXPECT_DOUBLE_EQ(a.Distance, 320.0);  // (180 - 100) / 0.25

  // Twice the zoom, with the frame moved: the same time and distance.
  dp.TimeSpaceFrame = Rect(20, 100, 1580, 900);
  dp.PixelPerSecond = 4;
  dp.PixelPerFoot = 0.5;
  node(r, 1)->Position = 200;
  EXPECT_EQ(ZoomAnchorPoint(*r, a), QPoint(360, 500));

  // Time-location: the point stays at its fraction between the same columns.
  r->DiagramStatic.TypeOfDiagram = TimeLocation;
  layout(r, {100, 300, 500}, 50, 450);
  dp.PixelPerSecond = 2;
  const ZoomAnchor b = CaptureZoomAnchor(*r, QPoint(350, 250));
  EXPECT_TRUE(b.BetweenColumns);
  EXPECT_EQ(b.LeftColumn, node(r, 2));
  EXPECT_EQ(b.RightColumn, node(r, 3));
  EXPECT_DOUBLE_EQ(b.Fraction, 0.25);
  layout(r, {150, 600, 1000}, 50, 450);        // columns spread unevenly
  EXPECT_EQ(ZoomAnchorPoint(*r, b).x(), 700);  // 600 + 0.25 x 400
  // Beyond the last column there is no right column: the fraction is 0.
  const ZoomAnchor c = CaptureZoomAnchor(*r, QPoint(1200, 250));
  EXPECT_EQ(c.RightColumn, nullptr);
  EXPECT_EQ(ZoomAnchorPoint(*r, c).x(), 1000);
}

TEST(DiagramFormRules, SelectionWithoutLinkedInstancesHasOneEntryPerGroup) {
  DrawingTest t;
  samplenet::ClearDocument();
  samplenet::SetTimingPlans({{"Plan", 100.0f}});
  TDiagramRoute* lake = samplenet::AddDiagram(QStringLiteral("Lake"), East);
  TDiagramRoute* main = samplenet::AddDiagram(QStringLiteral("Main"), North);
  for (int i = 0; i < 4; ++i) samplenet::AddIntersection(lake, QStringLiteral("L%1").arg(i + 1), i + 1, 500, 30, 30);
  for (int i = 0; i < 3; ++i) samplenet::AddIntersection(main, QStringLiteral("M%1").arg(i + 1), 10 + i, 500, 30, 30);
  // L2 and M2 are one signal; M2 shares its timings with L4.
  IntersectionLink *l2 = node(lake, 2), *l4 = node(lake, 4), *m2 = node(main, 2), *l1 = node(lake, 1);
  l2->Link(LTEverything) = MakeLinkRecord(2, 2);
  m2->Link(LTEverything) = MakeLinkRecord(1, 2);
  m2->Link(LTTimings) = MakeLinkRecord(1, 4);
  l4->Link(LTTimings) = MakeLinkRecord(2, 2);
  DocumentContext::instance().IntersectionLinksChanged = true;

  lake->SelectedIntersects = {l2, l1, l4};
  const uint8_t everything = 1u << LTEverything, timings = 1u << LTTimings;
  EXPECT_EQ(SelectedExcludingLinks(*lake, everything | timings), (std::vector<IntersectionLink*>{l2, l1}));
  EXPECT_EQ(SelectedExcludingLinks(*lake, everything), (std::vector<IntersectionLink*>{l2, l1, l4}));
  EXPECT_EQ(SelectedExcludingLinks(*lake, timings), (std::vector<IntersectionLink*>{l2, l1, l4}));
  lake->SelectedIntersects = {l4, l2};
  EXPECT_EQ(SelectedExcludingLinks(*lake, everything | timings), std::vector<IntersectionLink*>{l4});
}

TEST(DiagramFormRules, DrawLayerOrderFromTheFirstIntersectionOfEachDirection) {
  DrawingTest t;
  TDiagramRoute* r = SmallDiagram(3);
  auto setLayers = [&](IntersectionLink* n, int dir, std::array<uint8_t, 5> layers) {
    for (int c = 0; c < 5; ++c)
      n->IntersectionParameters->TimingPlan[0].BandParameter[c][dir][BSThrough].DrawLayer = layers[c];
  };
  setLayers(node(r, 1), 0, {2, 0, 4, 1, 3});  // right direction starts at the first
  setLayers(node(r, 3), 1, {0, 1, 1, 3, 4});  // left direction at the last: a duplicate
  setLayers(node(r, 1), 1, {4, 3, 2, 1, 0});  // not the left direction's start: ignored
  std::fill(&r->DrawLayerOrder[0][0], &r->DrawLayerOrder[0][0] + 10, uint8_t(9));
  ApplyDrawLayerOrder(*r);
  // Layer i shows the category whose draw layer is i.
  EXPECT_EQ(std::vector<uint8_t>(r->DrawLayerOrder[0], r->DrawLayerOrder[0] + 5),
            (std::vector<uint8_t>{1, 3, 0, 4, 2}));
  EXPECT_EQ(std::vector<uint8_t>(r->DrawLayerOrder[1], r->DrawLayerOrder[1] + 5),
            (std::vector<uint8_t>{0, 1, 2, 3, 4}));

  // Without intersections nothing changes.
  TDiagramRoute* empty = samplenet::AddDiagram(QStringLiteral("Empty"), East);
  empty->DrawLayerOrder[0][0] = 7;
  ApplyDrawLayerOrder(*empty);
  EXPECT_EQ(empty->DrawLayerOrder[0][0], 7);
}

TEST(DiagramFormRules, IntersectionHintTexts) {
  DrawingTest t;
  TDiagramRoute* r = SmallDiagram(2);
  Preferences().UnitsOfMeasure.OffsetDecimalPlaces = 1;
  Preferences().UnitsOfMeasure.OffsetUnit = percent;
  IntersectionLink* n = node(r, 2);
  n->IntersectionParameters->TimingPlan[0].IntersectionWide.Offset = 25;
  QString header, label;
  IntersectHintTexts(*r, *n, header, label);
  EXPECT_EQ(header, QStringLiteral("Signal 2 (#101)"));
  const QStringList lines = label.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 4) << label.toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("of \"Fixture\""));
  EXPECT_EQ(lines[1], QStringLiteral("Cycle: 100.0 seconds"));
  EXPECT_EQ(lines[2], QStringLiteral("Offset: 25.0 %"));
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Offset Reference Point: ")));
  EXPECT_GT(lines[3].size(), QStringLiteral("Offset Reference Point: ").size());
}

// ---------------------------------------------------------------------------
// The window

TEST(DiagramWindow, ZoomThroughTheInterface) {
  WindowTest t;
  TDiagramRoute* r = SmallDiagram(3);
  TDiagramForm* f = t.makeForm(0);
  EXPECT_EQ(r->DiagramForm(), f);
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Fixture"));
  IZoomable* zoom = f;
  const int ppi = f->PixelsPerInch();
  zoom->SetScalingFactor(100);
  EXPECT_EQ(f->PaintBox()->size(), QSize(8 * ppi, 6 * ppi));
  zoom->SetScalingFactor(200);
  EXPECT_EQ(zoom->GetScalingFactor(), 200);
  EXPECT_EQ(f->PaintBox()->size(), QSize(16 * ppi, 12 * ppi));
  zoom->SetScalingFactor(0);  // ignored
  zoom->SetScalingFactor(-5);
  EXPECT_EQ(zoom->GetScalingFactor(), 200);

  // To fit: the whole diagram lies inside the view and fills one side of it.
  f->show();
  f->resize(500, 420);
  QApplication::processEvents();
  zoom->SetScaleToFit(true);
  EXPECT_TRUE(zoom->GetScaleToFit());
  const QSize view = f->ScrollBox()->maximumViewportSize();
  EXPECT_LE(f->PaintBox()->width(), view.width());
  EXPECT_LE(f->PaintBox()->height(), view.height());
  EXPECT_GE(std::max(f->PaintBox()->width() * 100 / view.width(), f->PaintBox()->height() * 100 / view.height()), 97);
  // A bigger window follows with scale-to-fit, and the document stays as saved.
  DocumentContext::instance().DocumentSaved = true;
  const int before = zoom->GetScalingFactor();
  f->resize(1000, 840);
  QApplication::processEvents();
  EXPECT_GT(zoom->GetScalingFactor(), before);
  EXPECT_TRUE(zoom->GetScaleToFit());
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
}

TEST(DiagramWindow, PagesThroughTheInterface) {
  WindowTest t;
  TDiagramRoute* r = SmallDiagram(4);
  r->DiagramStatic.HScale = 100;  // 2600 ft on 8 inches at 100 ft/in: several pages
  r->DgmState |= kDgmStateLayoutChanged;
  TDiagramForm* f = t.makeForm(0);
  IPageDividable* pages = f;
  ASSERT_GT(pages->GetPageCount(), 1);
  EXPECT_EQ(pages->GetPageCount(), r->GetPageCount());
  EXPECT_EQ(pages->GetPage(), 0);
  pages->SetPage(1, false);
  EXPECT_EQ(pages->GetPage(), 1);
  EXPECT_EQ(r->GetPage(), 1);
  pages->SetPage(0, false);
  EXPECT_EQ(pages->GetPage(), 0);
}

TEST(DiagramWindow, WindowWhoseDiagramIsGoneIsNeutral) {
  WindowTest t;
  SmallDiagram(3);
  TDiagramForm* f = t.makeForm(0);
  f->RouteIndex = 5;  // names no diagram
  EXPECT_FALSE(f->IsValidRoute());
  EXPECT_EQ(f->GetPage(), 0);
  EXPECT_EQ(f->GetPageCount(), 1);
  EXPECT_EQ(f->GetIntersectAt(100, 100), nullptr);
  QString header = QStringLiteral("x"), label = QStringLiteral("y");
  f->GetIntersectHint(nullptr, header, label);
  EXPECT_TRUE(header.isEmpty() && label.isEmpty());
  const int paints = f->FullPaintCount();
  f->PaintNow();
  EXPECT_EQ(f->FullPaintCount(), paints);
  f->AfterTimingPlanChange();
  f->SetScalingFactor(300);
  EXPECT_EQ(f->GetScalingFactor(), 300);  // the zoom is the window's own

  // A window whose diagram is freed is detached and released later.
  t.forms.clear();
  TDiagramForm* g = new TDiagramForm(nullptr, 0, false);
  QPointer<TDiagramForm> alive(g);
  EXPECT_EQ(Diagrams().At(0)->DiagramForm(), g);
  Diagrams().Clear();
  EXPECT_FALSE(g->IsValidRoute());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_TRUE(DiagramFormList().empty());
}

TEST(DiagramWindow, PaintsTheDiagramIntoTheBackBufferAndMarksTheSelection) {
  WindowTest t;
  TDiagramRoute* r = SmallDiagram(3);
  TDiagramForm* f = t.makeForm(0);
  f->SetScalingFactor(100);
  f->resize(600, 500);
  f->show();
  QApplication::processEvents();
  f->PaintNow();
  ASSERT_GE(f->FullPaintCount(), 1);
  const int paints = f->FullPaintCount();
  ASSERT_FALSE(f->BackBuffer().isNull());
  // The drawing laid the diagram out: the columns lie inside the frame.
  const DrawingParameterRecord& dp = r->DrawingParameter;
  EXPECT_GT(dp.PixelPerSecond, 0);
  IntersectionLink* second = node(r, 2);
  EXPECT_GT(second->Position, dp.TimeSpaceFrame.Left);
  EXPECT_LT(second->Position, dp.TimeSpaceFrame.Right);

  // A selection mark is drawn on the picture (XOR) and taken off again.
  const QPoint probe(second->Position - dp.NPixelPreserve - f->BackBufferRect().left(),
                     (dp.TimeSpaceFrame.Top + dp.TimeSpaceFrame.Bottom) / 2 - f->BackBufferRect().top());
  ASSERT_TRUE(f->BackBuffer().rect().contains(probe));
  const QRgb plain = f->BackBuffer().pixel(probe);
  r->SelectedIntersects = {second};
  f->SetSelectionState(SSIntersection);
  EXPECT_TRUE(f->IntersectionSelectionState());
  EXPECT_NE(f->BackBuffer().pixel(probe), plain);
  f->SetSelectionState(SSNothing);
  EXPECT_EQ(f->BackBuffer().pixel(probe), plain);
  EXPECT_EQ(f->FullPaintCount(), paints);  // marks never redraw the diagram
}

TEST(DiagramWindow, TimingPlanSwitchRepaintsEveryDiagramWindow) {
  WindowTest t;
  samplenet::BuildSampleNetwork();
  TimingPlanSwitcher switcher;
  std::vector<TDiagramForm*> windows = {t.makeForm(0), t.makeForm(1)};
  for (TDiagramForm* f : windows) {
    switcher.RegisterSelector(f);
    f->SetScalingFactor(50);
    f->resize(400, 300);
    f->show();
  }
  QApplication::processEvents();
  std::vector<int> before;
  for (TDiagramForm* f : windows) {
    f->PaintNow();
    before.push_back(f->FullPaintCount());
    EXPECT_GE(before.back(), 1);
  }
  ASSERT_TRUE(switcher.SwitchToTimingPlan(1, false));
  for (TDiagramForm* f : windows) {
    EXPECT_FALSE(f->Route()->FirstCycleDisplayedIsClean());
    f->PaintNow();
  }
  for (size_t i = 0; i < windows.size(); ++i) EXPECT_GT(windows[i]->FullPaintCount(), before[i]) << i;
  // A window out of sight draws the new plan once it is shown.
  windows[1]->hide();
  const int hiddenBefore = windows[1]->FullPaintCount();
  ASSERT_TRUE(switcher.SwitchToTimingPlan(0, false));
  windows[1]->show();
  windows[1]->PaintNow();
  EXPECT_GT(windows[1]->FullPaintCount(), hiddenBefore);
}

TEST(DiagramWindow, SelectionInTheMainWindowsIntersectionState) {
  WindowTest t;
  TDiagramRoute* r = SmallDiagram(3);
  TDiagramForm* f = t.makeForm(0);
  struct Recorder : IMainFormServices {
    std::vector<bool> calls;
    void EnableIntersectionButtons(bool Enable) override { calls.push_back(Enable); }
  } rec;
  ScopedMainFormServices scope(&rec);
  f->SetSelectionState(SSIntersection);
  f->SetSelectionState(SSDiagram);
  f->SetSelectionState(SSNothing);
  EXPECT_EQ(rec.calls, (std::vector<bool>{true, false, false}));
  // The intersection dialog needs exactly one selected intersection.
  struct CountingEditorOpener : IDiagramFormServices {
    int opened = 0;
    void ShowIntersectionParameters(TDiagramRoute&, IntersectionLink&) override { ++opened; }
  } counting;
  const int& opened = counting.opened;
  SetDiagramFormServices(&counting);
  r->SelectedIntersects = {node(r, 1), node(r, 2)};
  f->SetSelectionState(SSIntersection);
  f->Intersection1Click();
  EXPECT_EQ(opened, 0);
  r->SelectedIntersects = {node(r, 2)};
  f->Intersection1Click();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(f->SelectionState(), SSNothing);
}
