#include <gtest/gtest.h>

#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/NamesAndTimeGrid.h"
#include "diagram/TimingLabels.h"
#include "platform/DateTime.h"
#include "tests/diagram/DiagramFixture.h"

namespace {

using drawtest::DrawingTest;
using drawtest::RecordingCanvas;

class NamesAndTimeGridTest : public ::testing::Test, public DrawingTest {};

std::vector<double> seconds(const std::vector<TimeMark>& marks) {
  std::vector<double> r;
  for (const auto& m : marks) r.push_back(m.Seconds);
  return r;
}
std::vector<int> labels(const std::vector<TimeMark>& marks) {
  std::vector<int> r;
  for (const auto& m : marks) r.push_back(m.Label);
  return r;
}

// Rows of 10 pixels below a time-space bottom of 500, each kind on or off.
TEST_F(NamesAndTimeGridTest, RowBottoms) {
  struct Case {
    bool name, id;
    int offsetDisplay;
    bool distances, travel, cycles, timeLocation;
    int top, offsets, dist, travelRow, cycleRow, bottom;
  } cases[] = {
      {true, false, 0, false, false, false, false, 520, 0, 0, 0, 0, 520},
      {true, true, 1, true, true, true, false, 520, 530, 540, 550, 560, 560},
      // Names and IDs off: no name rows, the others still there.
      {false, false, 1, true, false, false, false, 500, 510, 520, 0, 0, 520},
      // No distances in a time-location diagram.
      {false, true, 2, true, true, false, true, 520, 0, 0, 530, 0, 530},
  };
  for (const Case& c : cases) {
    LayoutParamRecord lay;
    lay.setLabelIntersectName(c.name);
    lay.setLabelIntersectID(c.id);
    lay.IntnNamesLines = 2;
    lay.OffsetDisplay = uint8_t(c.offsetDisplay);
    lay.OffsetLines = 1;
    lay.setFlag(LayoutParamRecord::ShowDistances, c.distances);
    lay.DistanceLines = 1;
    lay.setFlag(LayoutParamRecord::ShowTravelTimes, c.travel);
    lay.TravelTimeLines = 1;
    lay.setFlag(LayoutParamRecord::ShowCycleLengths, c.cycles);
    lay.CycleLengthLines = 1;
    const TextRowBottoms r = ComputeTextRowBottoms(lay, c.timeLocation, 500, 10);
    EXPECT_EQ(r.TopOneClickRow, c.top);
    EXPECT_EQ(r.OffsetsRow, c.offsets);
    EXPECT_EQ(r.BelowNamesClickRow[0], c.dist);
    EXPECT_EQ(r.BelowNamesClickRow[1], c.travelRow);
    EXPECT_EQ(r.BelowNamesClickRow[2], c.cycleRow);
    EXPECT_EQ(r.BottomOneClickRow, c.bottom);
  }
}

TEST_F(NamesAndTimeGridTest, NameTextsAndTravelTimes) {
  TDiagramRoute* r = drawtest::SmallDiagram(1);
  const IntersectionLink& n = *r->FirstIntersect[0];  // "Signal 1", ID 100
  EXPECT_EQ(IntersectionNameText(n, true, false), QStringLiteral("Signal 1"));
  EXPECT_EQ(IntersectionNameText(n, false, true), QStringLiteral("#100"));
  EXPECT_EQ(IntersectionNameText(n, true, true), QStringLiteral("Signal 1 (#100)"));
  EXPECT_TRUE(IntersectionNameText(n, false, false).isEmpty());
  EXPECT_EQ(LeftBoundTravelTimeText(12.34, 1, false), QStringLiteral("<12.3"));
  EXPECT_EQ(LeftBoundTravelTimeText(12.34, 1, true), QStringLiteral("<12.3 sec"));
  EXPECT_EQ(RightBoundTravelTimeText(9.0, 0), QStringLiteral("9> sec"));
}

TEST_F(NamesAndTimeGridTest, TitleCaptionPlacement) {
  // r = 1000 - 5 x 12 / 4 = 985; (100 + 985 - 300 - 200) / 2 = 292.
  EXPECT_EQ(TitleCaptionX(100, 1000, 12, 300, 200), 292);
  // A long caption never starts left of the cycle text.
  EXPECT_EQ(TitleCaptionX(100, 1000, 12, 300, 900), 100);
}

TEST_F(NamesAndTimeGridTest, TimeMarks) {
  // Every 30 s on an axis of 200 s (plus one pixel of 0.5 s).
  EXPECT_EQ(seconds(TimeMarkPositions(200, 0.5, 30, 100, false)), (std::vector<double>{0, 30, 60, 90, 120, 150, 180}));
  // Restarting each 100 s cycle: a shorter interval before each boundary,
  // the label 0 at the boundary.
  const std::vector<TimeMark> restart = TimeMarkPositions(200, 0.5, 30, 100, true);
  EXPECT_EQ(seconds(restart), (std::vector<double>{0, 30, 60, 90, 100, 130, 160, 190, 200}));
  EXPECT_EQ(labels(restart), (std::vector<int>{0, 30, 60, 90, 0, 30, 60, 90, 0}));
  // A mark interval of 0 (a damaged preference) gives no marks instead of a hang.
  EXPECT_TRUE(TimeMarkPositions(200, 0.5, 0, 100, false).empty());
  EXPECT_TRUE(TimeMarkPositions(200, 0.5, -5, 100, true).empty());
  // Minor marks within 0.3 pixel of a major mark are left out.
  const auto major = TimeMarkPositions(100, 0.5, 10, 100, false);
  const auto minor = MinorMarksApartFromMajor(TimeMarkPositions(100, 0.5, 2.5, 100, false), major, 0.15);
  for (const TimeMark& m : minor) EXPECT_GT(std::fabs(std::fmod(m.Seconds, 10.0)), 0.15) << m.Seconds;
  EXPECT_EQ(minor.size(), 30u);  // 41 minor marks, 11 on major ones
}

TEST_F(NamesAndTimeGridTest, TimeLabelFontSize) {
  EXPECT_EQ(TimeLabelFontSize(10, 50, 9), 6);  // round(10 x 30 / 50)
  EXPECT_EQ(TimeLabelFontSize(20, 50, 9), 0);  // 12 is not smaller than 9: the split font
  EXPECT_EQ(TimeLabelFontSize(0, 50, 9), 0);
  EXPECT_EQ(TimeLabelFontSize(10, 0, 9), 0);
}

// Three name rows: the fourth intersection's name goes back to the first
// row and gets no leader line; names on lower rows get one.
TEST_F(NamesAndTimeGridTest, NamesTakeTurnsInTheirRows) {
  LayoutParamRecord& lay = Preferences().LayoutParams;
  lay.IntnNamesLines = 3;
  lay.setLabelIntersectName(true);
  lay.setLabelIntersectID(false);
  TDiagramRoute* r = drawtest::SmallDiagram(4);
  RecordingCanvas canvas(96);
  InitDrawFrameParameters(canvas, *r);
  canvas.Ops.clear();
  WriteIntersectionNames(canvas, *r);
  const DrawingParameterRecord& p = r->DrawingParameter;
  const int shift = p.ShiftPerName;
  EXPECT_EQ(shift, 18);  // 9 pt / 48 inch x 96
  std::vector<int> rows;
  for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0]) rows.push_back(n->NameRow);
  const int b = p.TimeSpaceFrame.Bottom;
  EXPECT_EQ(rows, (std::vector<int>{b + shift, b + 2 * shift, b + 3 * shift, b + shift}));
  // Leader lines only for the second and third names.
  EXPECT_EQ(canvas.Count("Line"), 2);
  EXPECT_EQ(p.TopOneClickRow, b + 3 * shift);
  EXPECT_EQ(p.BottomOneClickRow, b + 3 * shift);
  int texts = 0;
  for (const auto& op : canvas.Ops) texts += op.Kind == "TextOut";
  EXPECT_EQ(texts, 4);
}

// Time-mark labels at both frame edges, immobile, in the end
// intersections' outer lists.
TEST_F(NamesAndTimeGridTest, TimeMarkLabelsAtBothEdges) {
  LayoutParamRecord& lay = Preferences().LayoutParams;
  lay.setFlag(LayoutParamRecord::ShowTimeMarkLabels, true);
  lay.SecondsPerMark = 50;
  lay.TimeMarkStyle = 1;
  lay.setShowMinorMarker(false);
  TDiagramRoute* r = drawtest::SmallDiagram(3);
  RecordingCanvas canvas(96);
  InitDrawFrameParameters(canvas, *r);
  canvas.Ops.clear();
  DrawTimeMarkers(canvas, *r);
  const auto& left = r->FirstIntersect[0]->AllTimingsLabels[0];
  const auto& right = r->FirstIntersect[1]->AllTimingsLabels[1];
  const size_t marks =
      TimeMarkPositions(r->DrawingParameter.MaxSecond, r->DrawingParameter.SecondsPerPixel, 50, 100, false).size();
  ASSERT_EQ(left.size(), marks);
  ASSERT_EQ(right.size(), marks);
  const auto& l1 = static_cast<const TTimingsLabels&>(*left[1]);
  EXPECT_EQ(l1.Text, QStringLiteral("50s"));
  EXPECT_TRUE(l1.Immobile);
  EXPECT_EQ(l1.TextAlign, kTABottomLeft);
  EXPECT_EQ(l1.x, r->DrawingParameter.GraphFrame.Left);
  EXPECT_EQ(static_cast<const TTimingsLabels&>(*right[1]).TextAlign, kTABottomRight);
  EXPECT_EQ(canvas.Count("Line"), int(marks));  // grid lines across the frame
}

TEST_F(NamesAndTimeGridTest, TitleRowWithFixedClock) {
  LayoutParamRecord& lay = Preferences().LayoutParams;
  lay.setFlag(LayoutParamRecord::ShowDateAndTime, true);
  ScopedClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0)));
  TDiagramRoute* r = drawtest::SmallDiagram(2);
  RecordingCanvas canvas(96);
  InitDrawFrameParameters(canvas, *r);
  canvas.Ops.clear();
  WriteDiagramTitle(canvas, *r);
  QStringList texts;
  for (const auto& op : canvas.Ops)
    if (op.Kind == "TextOut") texts << op.Text;
  EXPECT_TRUE(texts.contains(QStringLiteral("100 sec")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Tue. 3/5/2024 2:30 PM  East")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Fixture")));
  EXPECT_TRUE(texts.contains(QString(QChar(0x2192))));
  EXPECT_EQ(r->DrawingParameter.LeftEdgeOfDateText,
            r->DrawingParameter.GraphFrame.Right - canvas.TextWidth(QStringLiteral("Tue. 3/5/2024 2:30 PM  East")));
}

}  // namespace
