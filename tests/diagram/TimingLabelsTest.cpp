#include <gtest/gtest.h>

#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/MovementArrow.h"
#include "diagram/TimingLabels.h"
#include "model/IntersectionLink.h"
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
      {"same height between fixed", {{130, 10, true}, {100, 10, false}, {100, 10, false}, {100, 10, false}, {90, 10, true}},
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
    for (size_t j = i + 1; j < rects.size(); ++j)
      EXPECT_FALSE(rects[i].intersects(rects[j])) << i << " and " << j;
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

TEST_F(TimingLabelsTest, BandArrowGlyphsAreUnicodeArrows) {
  EXPECT_EQ(BandArrowText(kBandArrowLeft), QString(QChar(0x2190)));
  EXPECT_EQ(BandArrowText(kBandArrowRight), QString(QChar(0x2192)));
  EXPECT_TRUE(BandArrowText(0).isEmpty());
}

}  // namespace
