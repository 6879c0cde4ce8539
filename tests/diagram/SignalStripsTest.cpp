#include <algorithm>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/SignalStrips.h"
#include "diagram/TimingLabels.h"
#include "model/CycleLengths.h"
#include "model/OffsetReferences.h"
#include "tests/diagram/DiagramFixture.h"

namespace {

using drawtest::DrawingTest;
using drawtest::RecordingCanvas;

constexpr TColor kGreen = 0x00C000, kYellow = 0x00FFFF, kRed = 0x0000FF, kWhite = 0xFFFFFF, kPed = 0x800080;

// Artery through 60 %, cross-street through 40 %, no turns or pedestrian
// phases; offset in percent.
void PlainPhasing(IntersectionLink* n, float offset) {
  TIntersectTimingPlanRecord& t = n->IntersectionParameters->TimingPlan[0];
  t.IntersectionWide.Offset = offset;
  t.IntersectionWide.OffsetReference = BeginThrough;
  for (int d = 0; d < kDirectionCount; ++d) {
    const bool artery = d == DIRight || d == DILeft;
    TApproachTimingPlanRecord& a = t.ApproachData[d];
    a.ApproachWide.LeftPhaseSeq = None;
    a.ApproachWide.PedPhaseSeq = None;
    a.MovementData[Through].Split = artery ? 60.0f : 40.0f;
    a.MovementData[LeftTurn].Split = 0;
    a.MovementData[LagLeftTurn].Split = 0;
    a.MovementData[Pedestrian].Split = 0;
    a.LaneGroupData[Thru].Volume = artery ? 850 : 300;
    a.LaneGroupData[LftTrn].Volume = 140;
    a.LaneGroupData[RghtTrn].Volume = 90;
  }
}

class SignalStripsTest : public ::testing::Test, public DrawingTest {
 protected:
  SignalStripsTest() {
    route = drawtest::SmallDiagram(2);
    first = route->FirstIntersect[0];
    second = first->NextIntersect[0];
    PlainPhasing(first, 20);
    PlainPhasing(second, 55);
    DiagramColorArray& c = Preferences().DiagramColors;
    c[DABackground] = kWhite;
    c[DAGreenTime] = kGreen;
    c[DAYellowTime] = kYellow;
    c[DARedTime] = kRed;
    c[DAPedestrian] = kPed;
  }

  QImage render() {
    QImage img = drawtest::ImageAt(96, 800, 600);
    QPainter painter(&img);
    PainterCanvas canvas(&painter);
    InitDrawFrameParameters(canvas, *route);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      DrawIntersection(canvas, *route, *n);
    return img;
  }

  // The colour of a strip pixel at a percent of the (100 s) cycle.
  TColor at(const QImage& img, const IntersectionLink* n, DirectionIndex d, double percent) {
    const DrawingParameterRecord& p = route->DrawingParameter;
    const int x = d == DIRight ? n->Position - p.InterStripGap : n->Position + p.InterStripGap;
    const int y = p.TimeSpaceFrame.Bottom - int(std::lround(p.PixelPerPercent * percent)) - 1;
    return TColorFromColor(img.pixelColor(x, y));
  }

  double greenStart(const IntersectionLink* n, DirectionIndex d) {
    const auto& p = *n->IntersectionParameters;
    return BeginGreenOffset(route->ArterialParameters, p.Static, p.TimingPlan[0], 100.0, d, true);
  }

  std::vector<QString> labelTexts(const IntersectionLink* n, int side) {
    std::vector<QString> r;
    for (const auto& l : n->AllTimingsLabels[side]) r.push_back(static_cast<const TTimingsLabels&>(*l).Text);
    return r;
  }

  TDiagramRoute* route = nullptr;
  IntersectionLink* first = nullptr;
  IntersectionLink* second = nullptr;
};

// Green, yellow and red stand where the model puts the start of green, the
// split and the clearance, cycle after cycle, in both directions.
TEST_F(SignalStripsTest, StripColoursStandAtTheModelsTimes) {
  const QImage img = render();
  const double maxOffset = route->DrawingParameter.MaxOffset;
  ASSERT_GT(maxOffset, 200);
  for (const IntersectionLink* n : {first, second})
    for (DirectionIndex d : {DIRight, DILeft}) {
      const auto& ms = n->IntersectionParameters->Static.ApproachData[d].MovementData[Through];
      const double green = 60.0 - ms.YellowTime - ms.AllRedTime;  // percent = seconds in a 100 s cycle
      const double g = greenStart(n, d);
      for (double start = g - 100; start < maxOffset - 1; start += 100) {
        const double mid = start + green / 2, yellow = start + green + ms.YellowTime / 2, red = start + 80;
        if (mid > 1 && mid < maxOffset - 1) {
          EXPECT_EQ(at(img, n, d, mid), kGreen) << "green at " << mid << " d " << d;
        }
        if (yellow > 1 && yellow < maxOffset - 1) {
          EXPECT_EQ(at(img, n, d, yellow), kYellow) << "yellow at " << yellow;
        }
        if (red > 1 && red < maxOffset - 1) {
          EXPECT_EQ(at(img, n, d, red), kRed) << "red at " << red;
        }
      }
    }
  // The offsets differ, and so do the strips.
  EXPECT_NE(greenStart(first, DIRight), greenStart(second, DIRight));
}

TEST_F(SignalStripsTest, GreenLikeTheBackgroundIsLeftUnpainted) {
  Preferences().DiagramColors[DAGreenTime] = kWhite;
  const QImage img = render();
  const double g = greenStart(first, DIRight);
  EXPECT_EQ(at(img, first, DIRight, g + 100 + 20), kWhite);
  EXPECT_EQ(at(img, first, DIRight, g + 100 + 54.5 + 2), kYellow);
  EXPECT_EQ(at(img, first, DIRight, g + 100 + 80), kRed);
}

TEST_F(SignalStripsTest, NoStripAboveNinetyNineNinePercent) {
  auto& t = first->IntersectionParameters->TimingPlan[0];
  t.ApproachData[DIRight].MovementData[Through].Split = 99.95f;
  EXPECT_FALSE(DirectionHasStrip(*route, *first, DIRight));
  EXPECT_TRUE(DirectionHasStrip(*route, *first, DILeft));
  const QImage img = render();
  for (double pc = 1; pc < route->DrawingParameter.MaxOffset - 1; pc += 5)
    EXPECT_EQ(at(img, first, DIRight, pc), kWhite) << pc;
  t.ApproachData[DIRight].MovementData[Through].Split = 99.9f;
  EXPECT_TRUE(DirectionHasStrip(*route, *first, DIRight));
}

TEST_F(SignalStripsTest, RingPartnerRule) {
  struct Case {
    DirectionIndex a, b, partner;
  } cases[] = {
      {DIInto, DIRight, DIInto},    // b is DIRight: a
      {DILeft, DIInto, DIOutof},    // a is DILeft: opposite of b
      {DIOutof, DILeft, DIInto},    // b is DILeft: opposite of a
      {DIRight, DIOutof, DIOutof},  // otherwise b
  };
  for (const Case& c : cases) EXPECT_EQ(RightBoundRingPartner(c.a, c.b), c.partner) << int(c.a) << "," << int(c.b);
}

// Split texts: letters by SplitsLabel, value by SplitsDisplayValue (all red
// 1.5 s, yellow 4 s of a 60 % split in a 100 s cycle), minimum split.
TEST_F(SignalStripsTest, SplitLabelTexts) {
  Preferences().UnitsOfMeasure.SplitDecimalPlaces = 1;
  auto& ms = first->IntersectionParameters->Static.ApproachData[DIRight].MovementData[Through];
  ms.YellowTime = 4;
  ms.AllRedTime = 1.5f;
  ms.MinimumSplit = 10;
  LayoutParamRecord& lay = Preferences().LayoutParams;
  const auto& plan = first->IntersectionParameters->TimingPlan[0];
  SetUpCycLenUnitConversionFactors(route->ArterialParameters, first->IntersectionParameters->Static, plan, -1);
  RecordingCanvas canvas;
  InitDrawFrameParameters(canvas, *route);
  const LocalCycleUnits u = GetLocalCycleUnits(*route, *first);
  EXPECT_DOUBLE_EQ(u.C, 100.0);
  struct Case {
    int label, value;
    bool minimum;
    const char* expected;
  } cases[] = {
      {0, 0, false, "60.0"},      {0, 1, false, "58.5"},       {0, 2, false, "54.5"},
      {1, 0, false, "ET 60.0 %"}, {2, 1, false, "EBT 58.5 %"}, {2, 2, true, "EBT 54.5 %, 10.0 %"},
  };
  for (const Case& c : cases) {
    lay.SplitsLabel = uint8_t(c.label);
    lay.SplitsDisplayValue = uint8_t(c.value);
    lay.setFlag(LayoutParamRecord::ShowMinimumSplits, c.minimum);
    const QString suffix = c.label ? QStringLiteral(" %") : QString();
    EXPECT_EQ(SplitLabelText(*route, *first, DIRight, Through, u, suffix), QString::fromUtf8(c.expected));
  }
  // The left-bound direction of an eastbound artery heads west; a left turn
  // reads as a right turn under left-hand drive.
  lay.SplitsLabel = 1;
  EXPECT_EQ(MovementLabelPrefix(*route, *first, DILeft, Through, 1), QStringLiteral("WT "));
  DocumentContext::instance().LeftHandDrive = true;
  EXPECT_EQ(MovementLabelPrefix(*route, *first, DIRight, LeftTurn, 1), QStringLiteral("ER "));
  DocumentContext::instance().LeftHandDrive = false;
  EXPECT_EQ(MovementLabelPrefix(*route, *first, DIRight, LeftTurn, 1), QStringLiteral("EL "));
}

TEST_F(SignalStripsTest, SplitsJustOnceLabelsTheFirstVisibleCycleOnly) {
  LayoutParamRecord& lay = Preferences().LayoutParams;
  lay.setFlag(LayoutParamRecord::ShowSplits, true);
  auto count = [&](const IntersectionLink* n) {
    int k = 0;
    for (const QString& t : labelTexts(n, 0)) k += t.startsWith(QStringLiteral("60"));
    return k;
  };
  render();
  const int everyCycle = count(first);
  EXPECT_GE(everyCycle, 2);
  lay.setFlag(LayoutParamRecord::ShowSplitsJustOnce, true);
  render();
  EXPECT_EQ(count(first), 1);
}

TEST_F(SignalStripsTest, OffsetMarkBelowOnePercentGoesUpACycle) {
  LayoutParamRecord& lay = Preferences().LayoutParams;
  lay.OffsetDisplay = 2;
  lay.LabelOffsetWithLetter = 1;
  lay.OffsetFlags = 0;
  Preferences().UnitsOfMeasure.OffsetDecimalPlaces = 1;
  first->IntersectionParameters->TimingPlan[0].IntersectionWide.Offset = 0.5f;
  render();
  const DrawingParameterRecord& p = route->DrawingParameter;
  // First intersection: its distance (200 ft label room) is shorter than the
  // next gap, so the mark is on the right; the last one marks on the left.
  ASSERT_FALSE(first->AllTimingsLabels[1].empty());
  const auto& mark = static_cast<const TTimingsLabels&>(*first->AllTimingsLabels[1].front());
  EXPECT_EQ(mark.Text, QStringLiteral("OS:0.5"));
  EXPECT_TRUE(mark.Immobile);
  EXPECT_EQ(mark.y, p.TimeSpaceFrame.Bottom - int(std::lround(p.PixelPerPercent * 100.5)));
  EXPECT_EQ(mark.x, first->Position + 4 * p.InterStripGap + 1);
  ASSERT_FALSE(second->AllTimingsLabels[0].empty());
  const auto& lastMark = static_cast<const TTimingsLabels&>(*second->AllTimingsLabels[0].front());
  EXPECT_EQ(lastMark.x, second->Position - 4 * p.InterStripGap - 1);
  EXPECT_EQ(lastMark.y, p.TimeSpaceFrame.Bottom - int(std::lround(p.PixelPerPercent * 55)));
}

// Volumes of the through record: Thru and RghtTrn while the opposite
// approach has a left-turn phase, all three lane groups when it has none.
TEST_F(SignalStripsTest, VolumeLabelsStepOverTheLaneGroups) {
  LayoutParamRecord& lay = Preferences().LayoutParams;
  lay.setFlag(LayoutParamRecord::ShowVolumes, true);
  lay.setFlag(LayoutParamRecord::ShowVolumesJustOnce, true);
  lay.VolumesLabel = 1;
  auto sorted = [&] {
    std::vector<QString> t = labelTexts(first, 0);
    std::sort(t.begin(), t.end());
    return t;
  };
  render();
  EXPECT_EQ(sorted(), (std::vector<QString>{"ET 140", "ET 850", "ET 90"}));
  auto& t = first->IntersectionParameters->TimingPlan[0];
  t.ApproachData[DILeft].ApproachWide.LeftPhaseSeq = Lead;
  t.ApproachData[DILeft].MovementData[LeftTurn].Split = 10;
  t.ApproachData[DIRight].MovementData[Through].Split = 50;
  render();
  // The west-bound left turn in the same ring: its own lane groups, stepping
  // by one because the east-bound approach has no left-turn phase.
  EXPECT_EQ(sorted(), (std::vector<QString>{"ET 850", "ET 90", "WL 140", "WL 90"}));
}

}  // namespace
