#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include "diagram/Canvas.h"
#include "diagram/DiagramSetup.h"
#include "diagram/DrawDiagram.h"
#include "diagram/MovementArrow.h"
#include "diagram/PictureExport.h"
#include "diagram/TimingLabels.h"
#include "documents/FileDispatch.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "tests/diagram/DiagramFixture.h"

namespace {

using drawtest::DrawingTest;
using drawtest::RecordingCanvas;

class TimingLabelsTest : public ::testing::Test, public DrawingTest {};

std::vector<int> ys(const std::vector<LabelSpan>& spans) {
  std::vector<int> r;
  for (const auto& s : spans) r.push_back(s.y);
  return r;
}

// Height 10 (top y - 5, bottom y + 5); the list is ordered bottom first.
TEST_F(TimingLabelsTest, LayoutMovesOnlyAwayFromOneSidedOverlap) {
  struct Case {
    const char* what;
    std::vector<LabelSpan> in;
    std::vector<int> expected;
  } cases[] = {
      // Second label overlaps the one below by 4 and is clear above: moves up by 4.
      {"overlap below", {{100, 10, true}, {94, 10, false}, {50, 10, true}}, {100, 90, 50}},
      // Middle label overlaps the one above by 3 and is clear below: moves down by 3.
      {"overlap above", {{200, 10, true}, {150, 10, false}, {143, 10, true}}, {200, 153, 143}},
      // Overlapping both neighbours: stays.
      {"both", {{100, 10, true}, {95, 10, false}, {90, 10, true}}, {100, 95, 90}},
      // Immobile labels never move, whatever they overlap.
      {"immobile", {{100, 10, true}, {96, 10, true}}, {100, 96}},
      // The first label has no neighbour below (0), so the two passes leave it
      // on the immobile label above; the separation moves it down clear of it.
      {"first moves down", {{100, 10, false}, {94, 10, true}}, {104, 94}},
      // Likewise the last label, overlapping only the label below: moves up.
      {"last moves up", {{100, 10, true}, {100, 10, false}}, {100, 90}},
      // Three movable labels at one height overlap both neighbours and never
      // move in the two passes; they are stacked upwards from the first.
      {"same height", {{100, 10, false}, {100, 10, false}, {100, 10, false}}, {100, 90, 80}},
      // The same between immobile labels with room: stacked up from the one
      // below, then pushed down from the one above.
      {"same height between fixed",
       {{130, 10, true}, {100, 10, false}, {100, 10, false}, {100, 10, false}, {90, 10, true}},
       {130, 120, 110, 100, 90}},
      // Not enough room between the immobile labels: left as the passes lay it out.
      {"no room", {{120, 10, true}, {110, 10, false}, {110, 10, false}, {102, 10, true}}, {120, 110, 110, 102}},
      // A move up makes room and the next label follows in the same pass.
      {"chain up", {{100, 10, true}, {94, 10, false}, {82, 10, false}, {40, 10, true}}, {100, 90, 80, 40}},
      // Two passes: the third label moves down by 7 onto the second, which
      // was already passed; the second pass moves the second label down.
      {"two passes", {{200, 10, true}, {150, 10, false}, {139, 10, false}, {136, 10, true}}, {200, 156, 146, 136}},
  };
  for (Case& c : cases) {
    LayOutLabelSpans(c.in);
    EXPECT_EQ(ys(c.in), c.expected) << c.what;
  }
}

// A rotated label reaches as far up and down as its box turned about the
// reference point: text of 40 pixels at 30 degrees rises 20 pixels beyond
// its height (cos 30 x 10 = 8.66, 9 pixels) on the side it leans to.
TEST_F(TimingLabelsTest, RotatedLabelsSpanTheirTurnedBox) {
  struct Case {
    const char* what;
    int escapement, align;
    int height, rise, drop;
  } cases[] = {
      {"horizontal keeps its height", 0, kTABaselineLeft, 10, 0, 0},
      {"rising to the right from its start", 300, kTABaselineLeft, 9, 20, 0},
      {"falling to the right from its start", -300, kTABaselineLeft, 9, 0, 20},
      {"right-aligned, falling towards its end", -300, kTABaselineRight, 9, 20, 0},
      {"right-aligned, rising towards its end", 300, kTABaselineRight, 9, 0, 20},
      {"centred", 300, kTABottomCenter, 9, 10, 10},
      {"upright", 900, kTABaselineLeft, 0, 40, 0},
  };
  for (const Case& c : cases) {
    const LabelSpan s = RotatedLabelSpan(100, 10, 40, c.escapement, c.align, false);
    EXPECT_EQ(s.y, 100) << c.what;
    EXPECT_EQ(s.height, c.height) << c.what;
    EXPECT_EQ(s.rise, c.rise) << c.what;
    EXPECT_EQ(s.drop, c.drop) << c.what;
    EXPECT_EQ(s.top(), 100 - c.height / 2 - c.rise) << c.what;
    EXPECT_EQ(s.bottom(), 100 + c.height / 2 + c.drop) << c.what;
  }
  // A split label 10 pixels above a band label's reference point lies in
  // the band label's rise; the layout separates them.
  std::vector<LabelSpan> spans{RotatedLabelSpan(100, 10, 40, 300, kTABaselineLeft, false), {90, 10, false}};
  LayOutLabelSpans(spans);
  EXPECT_TRUE(spans[1].bottom() <= spans[0].top() || spans[0].bottom() <= spans[1].top())
      << spans[0].top() << ".." << spans[0].bottom() << " and " << spans[1].top() << ".." << spans[1].bottom();
}

TEST_F(TimingLabelsTest, PhasePrefixOnlyWhenPhaseNumbersShown) {
  EXPECT_EQ(TTimingsLabels(0, 2, QStringLiteral("45"), 0).Text, QStringLiteral("45"));
  Preferences().LayoutParams.setFlag(LayoutParamRecord::ShowSplitPhaseNumbers, true);
  EXPECT_EQ(TTimingsLabels(0, 2, QStringLiteral("45"), 0).Text, QString::fromUtf16(u"\u03D52 45"));
  EXPECT_EQ(TTimingsLabels(0, 0, QStringLiteral("45"), 0).Text, QStringLiteral("45"));
  const TTimingsLabels l(3, 1, QStringLiteral("x"), 4);
  EXPECT_EQ(l.PadlockImageState, piNone);
  EXPECT_TRUE(l.InForeground);
  EXPECT_FALSE(l.Immobile);
}

TEST_F(TimingLabelsTest, HeightFromFontSizeAndDensity) {
  TDiagramRoute* r = drawtest::SmallDiagram(1);
  r->DrawingParameter.VPixelPerInch = 144;
  samplenet::SetFont(r->CharacterFont[FLSplit], "DejaVu Sans", 10);
  TTimingsLabels l(0, 0, QStringLiteral("x"), 100);
  l.FontLocation = FLSplit;
  EXPECT_EQ(l.Height(*r), 20);  // 10 x 144 / 72
  EXPECT_EQ(l.Top(*r), 90);
  EXPECT_EQ(l.Bottom(*r), 110);
  l.FontSize = 7;
  EXPECT_EQ(l.Height(*r), 14);
}

// Split labels crowded beside one strip: after the layout their rectangles
// (as the layout routine sees them) do not overlap.
TEST_F(TimingLabelsTest, CrowdedLabelsDoNotOverlapAfterLayout) {
  TDiagramRoute* r = drawtest::SmallDiagram(1);
  RecordingCanvas canvas(96);
  InitDrawFrameParameters(canvas, *r);
  samplenet::SetFont(r->CharacterFont[FLSplit], "DejaVu Sans", 9);
  TimingsLabelList list;
  // Label height 12 at 96 ppi; pairs of labels 6 pixels apart with room around.
  const int yValues[] = {400, 406, 300, 294, 200, 207};
  for (int y : yValues) {
    TTimingsLabels& l = AddTimingsLabel(list, 300, 0, QStringLiteral("45 %"), y);
    l.TextAlign = kTABaselineRight;
    l.FontLocation = FLSplit;
  }
  LayOutTimingsLabels(list, *r);
  std::vector<QRect> rects;
  for (const auto& p : list) rects.push_back(static_cast<TTimingsLabels&>(*p).LayoutRect(canvas, *r));
  for (size_t i = 0; i < rects.size(); ++i) {
    EXPECT_EQ(rects[i].right(), 299) << "right-aligned at x 300";
    for (size_t j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(rects[i].intersects(rects[j])) << i << " and " << j;
  }
}

// A split label and its two volume labels made at one segment middle: after
// the layout none overlaps another, and the rest of the list is untouched.
TEST_F(TimingLabelsTest, LabelsAtOneHeightAreSeparated) {
  TDiagramRoute* r = drawtest::SmallDiagram(1);
  RecordingCanvas canvas(96);
  InitDrawFrameParameters(canvas, *r);
  samplenet::SetFont(r->CharacterFont[FLSplit], "DejaVu Sans", 9);  // 12 pixels high
  TimingsLabelList list;
  for (const char* text : {"45 %", "850 vph", "140 vph"}) {
    TTimingsLabels& l = AddTimingsLabel(list, 300, 0, QString::fromLatin1(text), 250);
    l.TextAlign = kTABaselineLeft;
    l.FontLocation = FLSplit;
  }
  TTimingsLabels& far = AddTimingsLabel(list, 300, 0, QStringLiteral("30 %"), 100);
  far.FontLocation = FLSplit;
  LayOutTimingsLabels(list, *r);
  std::vector<QRect> rects;
  for (const auto& p : list) rects.push_back(static_cast<TTimingsLabels&>(*p).LayoutRect(canvas, *r));
  for (size_t i = 0; i < rects.size(); ++i)
    for (size_t j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(rects[i].intersects(rects[j])) << i << " and " << j;
  EXPECT_EQ(static_cast<TTimingsLabels&>(*list[0]).y, 250) << "the first made stays at the segment middle";
  EXPECT_EQ(far.y, 100);
}

// The pass draws arrows in front of the text, the text at the reference
// point and empties the list; the layout leaves immobile labels alone.
TEST_F(TimingLabelsTest, DrawAllTimingsLabelsDrawsAndEmpties) {
  TDiagramRoute* r = drawtest::SmallDiagram(1);
  RecordingCanvas canvas(96);
  InitDrawFrameParameters(canvas, *r);
  SplitArrowSettings s;
  s.BoxSize = 8;
  s.Color = Qt::black;
  s.Background = Qt::white;
  BuildSplitArrows(s);
  DrawState().SplitArrowBoxSize = 8;
  DrawState().IsScreenCanvas = false;
  TimingsLabelList list;
  TTimingsLabels& fixed = AddTimingsLabel(list, 100, 0, QStringLiteral("OS:10"), 200);
  fixed.Immobile = true;
  fixed.TextAlign = kTABaselineLeft;
  TTimingsLabels& split = AddTimingsLabel(list, 100, 0, QStringLiteral("45"), 203);
  split.TextAlign = kTABaselineRight;
  split.MySplitArrow = SplitArrow(AMThrough, DIRight);
  DrawAllTimingsLabels(canvas, *r, list);
  EXPECT_TRUE(list.empty());
  std::vector<const RecordingCanvas::Op*> texts;
  for (const auto& op : canvas.Ops)
    if (op.Kind == "TextOut") texts.push_back(&op);
  ASSERT_EQ(texts.size(), 2u);
  // Sorted bottom first: the split label, moved by the arrow box to the left.
  EXPECT_EQ(texts[0]->Text, QStringLiteral("45"));
  EXPECT_EQ(texts[0]->Rect.left(), 92);
  EXPECT_EQ(texts[1]->Text, QStringLiteral("OS:10"));
  EXPECT_EQ(texts[1]->Rect.top(), 200);
  EXPECT_GE(canvas.Count("Polygon"), 1) << "the arrow head";
}

// The sample network as a user opens it: in Lakeshore Boulevard's PM Peak
// plan the band speed and band width labels leave the strips along their
// bands' slopes, beside the split labels. Every label list as the pass lays
// it out, rotated labels by their turned boxes: no two labels of a list
// overlap.
TEST_F(TimingLabelsTest, RotatedBandLabelsClearTheSampleSplitLabels) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), file));
  QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  ResetPreferences();
  Preferences().SetToDefaults();
  samplenet::ClearDocument();
  ASSERT_TRUE(ReadUnknownFile(file, false, false));
  InstallDiagramDrawing();
  TDiagramRoute* route = nullptr;
  for (int i = 0; i < Diagrams().Count(); ++i)
    if (Diagrams().At(i)->GetCaption() == QStringLiteral("Lakeshore Boulevard")) route = Diagrams().At(i);
  ASSERT_NE(route, nullptr);
  DocumentContext& doc = DocumentContext::instance();
  int plan = -1;
  for (int i = 0; i < doc.timingPlanCount(); ++i)
    if (doc.NetworkTimingPlan[size_t(i)].TimingPlanName.get() == QStringLiteral("PM Peak")) plan = i;
  ASSERT_GE(plan, 0);
  doc.NetworkStatic.CurrentTimingPlan = plan;

  struct Placed {
    QString Intersection, Text;
    int Escapement;
    QRect Rect;
  };
  std::vector<std::vector<Placed>> lists;
  // Every layer of the program; each label list is recorded as laid out
  // before it is drawn.
  struct RecordingLabels : TDiagramLayers {
    std::vector<std::vector<Placed>>* lists = nullptr;
    void DrawAllTimingsLabels(Canvas& canvas, TDiagramRoute& r, IntersectionLink& n, int side) override {
      TimingsLabelList& list = n.AllTimingsLabels[side & 1];
      LayOutTimingsLabels(list, r, &canvas);
      std::vector<Placed> placed;
      for (const auto& p : list)
        if (const auto* l = dynamic_cast<const TTimingsLabels*>(p.get()))
          placed.push_back({n.IntersectionParameters->Static.IntersectionWide.NameOfInt.get(), l->Text, l->Escapement,
                            l->LayoutRect(canvas, r)});
      lists->push_back(placed);
      TDiagramLayers::DrawAllTimingsLabels(canvas, r, n, side);
    }
  } layers;
  layers.lists = &lists;
  // The picture RenderDiagramImage draws: the diagram's page on the screen.
  route->DgmState |= kDgmStateScreenDrawing;
  const int ppi = route->PixelsPerInch();
  const TRect page = route->GetRect(ppi, ppi);
  QImage img(page.Right - page.Left, page.Bottom - page.Top, QImage::Format_RGB32);
  ASSERT_FALSE(img.isNull());
  img.setDotsPerMeterX(int(std::lround(ppi / 0.0254)));
  img.setDotsPerMeterY(int(std::lround(ppi / 0.0254)));
  img.fill(Qt::white);
  {
    QPainter painter(&img);
    PainterCanvas canvas(&painter);
    DrawDiagram(*route, canvas, layers);
  }

  bool speedBesideSplit = false;
  int rotated = 0;
  for (const auto& list : lists) {
    for (size_t i = 0; i < list.size(); ++i) {
      rotated += list[i].Escapement != 0;
      for (size_t j = i + 1; j < list.size(); ++j) {
        EXPECT_FALSE(list[i].Rect.intersects(list[j].Rect))
            << list[i].Intersection.toStdString() << ": \"" << list[i].Text.toStdString() << "\" and \""
            << list[j].Text.toStdString() << "\"";
        const bool speed = list[i].Text.contains(QStringLiteral("mph")) || list[j].Text.contains(QStringLiteral("mph"));
        const bool split = list[i].Text.endsWith(QStringLiteral("sec")) || list[j].Text.endsWith(QStringLiteral("sec"));
        if (list[i].Intersection.contains(QStringLiteral("1st Avenue")) && speed && split) speedBesideSplit = true;
      }
    }
  }
  EXPECT_GT(rotated, 0) << "the sample shows band labels along the bands";
  EXPECT_TRUE(speedBesideSplit) << "a band speed and a split label share a list at 1st Avenue";
}

TEST_F(TimingLabelsTest, BandArrowGlyphsAreUnicodeArrows) {
  EXPECT_EQ(BandArrowText(kBandArrowLeft), QString(QChar(0x2190)));
  EXPECT_EQ(BandArrowText(kBandArrowRight), QString(QChar(0x2192)));
  EXPECT_TRUE(BandArrowText(0).isEmpty());
}

}  // namespace
