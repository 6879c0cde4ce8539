// Approach items: the slot and text geometry, which approaches draw, the
// texts of each item, band-action bands, and the sample drawn with lanes
// and splits at its approaches.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/MovementSequences.h"
#include "network/ApproachItems.h"
#include "network/NetworkPainting.h"
#include "tests/network/NetworkFixture.h"

namespace {

constexpr double kPi = std::numbers::pi;

class ApproachItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    netfix::ResetAll();
    samplenet::BuildSampleNetwork();
    MakeIntersectionLinks();
    DocumentContext::instance().NetworkStatic.ExtNetworkDisplayOptions = 0;
  }
  void TearDown() override {
    DocumentContext::instance().LeftHandDrive = false;
    samplenet::ClearDocument();
  }
  static TDiagramRoute* lake() { return Diagrams().At(0); }
  static IntersectionLink* node(int d, int p) { return IntersectPointer(d, p); }
  static TIntersectTimingPlanRecord& plan(int d, int p) { return node(d, p)->IntersectionParameters->TimingPlan[0]; }
  static TIntersectStaticRecord& stat(int d, int p) { return node(d, p)->IntersectionParameters->Static; }
  static QStringList texts(const ApproachItemPlan& plan) {
    QStringList list;
    for (const ApproachItemSlot& s : plan.Slots) list << s.Text;
    return list;
  }
};

}  // namespace

TEST(ApproachGeometry, SlotCentresAcrossDirectionsAndDriveSides) {
  struct Case {
    double C;
    int k;
    double f;
    int side;
    QPoint expected;
  };
  const QPoint x(100, 100);
  const Case cases[] = {
      {0, 2, 0.6, 1, {64, 124}},         // eastbound: upstream to the west, its right side south
      {0, 2, 0.6, -1, {64, 76}},         // left-hand drive: north side
      {kPi / 2, 2, 0.6, 1, {124, 136}},  // northbound: upstream south, right side east
      {kPi, 3, 0.5, 1, {136, 70}},       // westbound lanes
      {-kPi / 2, 2, 0.6, 1, {76, 64}},   // southbound
      {0, 2, 0.6, 1, {64, 124}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.C);
    EXPECT_EQ(ApproachSlotCentre(x, c.C, c.k, c.f, c.side, 20), c.expected);
  }
  // The reversed layout's bands lie farther upstream.
  EXPECT_EQ(ApproachSlotCentre(x, 0, 2, 0.6, 1, 20, 3.0), QPoint(40, 124));
}

TEST(ApproachGeometry, EscapementNormalisedAndAligned) {
  struct Case {
    double degrees;
    int escapement;
    bool left, leftReversed;
  };
  const Case cases[] = {{0, 0, false, true},      {180, 0, true, false},     {90, 900, false, true},
                        {-90, 900, true, false},  {91.5, -885, true, false}, {-88.5, -885, false, true},
                        {135, -450, true, false}, {-135, 450, true, false},  {45, 450, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    const double C = c.degrees * kPi / 180;
    const int e = ApproachTextEscapement(C);
    EXPECT_EQ(e, c.escapement);
    EXPECT_GE(e, -885);
    EXPECT_LT(e, 915);
    EXPECT_EQ(ApproachTextAlignedLeft(C, e, false), c.left);
    EXPECT_EQ(ApproachTextAlignedLeft(C, e, true), c.leftReversed);
  }
}

TEST(ApproachGeometry, PerpendicularAndOppositeApproaches) {
  EXPECT_EQ(PerpendicularApproach(DIRight), DIOutof);
  EXPECT_EQ(PerpendicularApproach(DILeft), DIInto);
  EXPECT_EQ(PerpendicularApproach(DIInto), DIRight);
  EXPECT_EQ(PerpendicularApproach(DIOutof), DILeft);
  EXPECT_EQ(OppositeApproach(DIRight), DILeft);
  EXPECT_EQ(OppositeApproach(DIInto), DIOutof);
}

// The shared intersection's cross approaches are drawn by the other artery
// as its own; an unserved through draws nothing.
TEST_F(ApproachItemsTest, WhichApproachesDraw) {
  // Lakeshore's third intersection is Main Street's second.
  EXPECT_TRUE(ApproachIsDrawn(lake(), node(0, 3), DIRight));
  EXPECT_FALSE(ApproachIsDrawn(lake(), node(0, 3), DIInto));
  EXPECT_FALSE(ApproachIsDrawn(lake(), node(0, 3), DIOutof));
  EXPECT_TRUE(ApproachIsDrawn(lake(), node(0, 2), DIInto));
  stat(0, 2).ApproachData[DIInto].LaneGroupData[Thru].NumOfLanes = 0;
  stat(0, 2).ApproachData[DIInto].LaneGroupData[LftTrn].NumOfLanes = 0;
  stat(0, 2).ApproachData[DIInto].LaneGroupData[RghtTrn].NumOfLanes = 0;
  plan(0, 2).ApproachData[DIInto].MovementData[Through].Split = 0;
  EXPECT_EQ(ApproachIsDrawn(lake(), node(0, 2), DIInto),
            GetMovementDesignation(lake()->ArterialParameters, stat(0, 2), plan(0, 2), DIInto, Through) != 1);
}

TEST_F(ApproachItemsTest, VolumesOmitZero) {
  EXPECT_EQ(texts(PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplayVolumes)),
            (QStringList{"140 vph", "850 vph", "90 vph"}));
  plan(0, 2).ApproachData[DIRight].LaneGroupData[Thru].Volume = 0;
  const ApproachItemPlan p = PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplayVolumes);
  EXPECT_EQ(texts(p), (QStringList{"140 vph", "90 vph"}));
  EXPECT_EQ(p.Slots[1].Movement, 2);
  EXPECT_EQ(p.Slots[1].Arrow, AMRightTurn);
}

// Speeds and travel times on artery approaches use the opposite approach's
// data; a travel time without a speed is "?".
TEST_F(ApproachItemsTest, TravelTimesAndSpeeds) {
  // At the second intersection DIRight reads DILeft: the link from the previous (1320 ft).
  plan(0, 2).ApproachData[DILeft].ApproachWide.BandSpeed[scDesignSpeed] = 30;
  ApproachItemPlan p = PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplayDesignTravTime);
  EXPECT_TRUE(p.Reversed);
  EXPECT_EQ(p.J, DILeft);
  EXPECT_EQ(texts(p), QStringList{"30.0 s"});  // 1320 / (30 * 22 / 15)
  plan(0, 2).ApproachData[DILeft].ApproachWide.BandSpeed[scDesignSpeed] = 0;
  EXPECT_EQ(texts(PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplayDesignTravTime)), QStringList{"?"});
  // The first intersection has no link from a previous one.
  EXPECT_TRUE(PlanApproachTextItem(lake(), node(0, 1), DIRight, naDisplayDesignTravTime).Slots.empty());
  // The last has no link to a next one for DILeft's J = DIRight.
  EXPECT_TRUE(PlanApproachTextItem(lake(), node(0, 5), DILeft, naDisplayBusTravTime).Slots.empty());
  p = PlanApproachTextItem(lake(), node(0, 2), DILeft, naDisplayBusSpeed);
  ASSERT_EQ(p.Slots.size(), 1u);
  EXPECT_TRUE(p.Slots[0].Text.startsWith(QStringLiteral("25")));
}

TEST_F(ApproachItemsTest, SplitsWithLeadLagAndPadlocks) {
  TIntersectStaticRecord& s = stat(0, 2);
  TApproachTimingPlanRecord& a = plan(0, 2).ApproachData[DIRight];
  s.ApproachData[DIRight].MovementData[Through].PhaseNumber = 2;
  s.ApproachData[DIRight].MovementData[LeftTurn].PhaseNumber = 5;
  s.ApproachData[DIRight].MovementData[LagLeftTurn].PhaseNumber = 7;
  ApproachItemPlan p = PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplaySplits);
  ASSERT_EQ(p.Slots.size(), 2u);
  EXPECT_EQ(p.Slots[0].Movement, 0);
  EXPECT_EQ(p.Slots[1].Movement, 1);
  const QString unit = p.Slots[1].Text.right(1);
  EXPECT_TRUE(unit == "%" || unit == "s");
  EXPECT_TRUE(p.Slots[1].Text.startsWith(QString::fromUtf8("\xCF\x95") + "2: ")) << p.Slots[1].Text.toStdString();
  a.ApproachWide.LeftPhaseSeq = LeadPlusLag;
  a.MovementData[LagLeftTurn].Split = 10;
  p = PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplaySplits);
  ASSERT_EQ(p.Slots.size(), 2u);
  EXPECT_TRUE(p.Slots[0].Text.contains(QStringLiteral(", ") + QString::fromUtf8("\xCF\x95") + "7: "))
      << p.Slots[0].Text.toStdString();
  // Padlocks only where the lock byte asks for them.
  EXPECT_EQ(p.Slots[1].Lock, piNone);
  a.MovementData[Through].SplitFlexibility = SFFixedSeconds;
  DocumentContext::instance().NetworkStatic.ExtNetworkDisplayOptions = 0x10;
  EXPECT_EQ(PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplaySplits).Slots[1].Lock, piLocked);
  a.MovementData[Through].SplitFlexibility = SFScaledWithExcess;
  EXPECT_EQ(PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplaySplits).Slots[1].Lock, piNone);
  DocumentContext::instance().NetworkStatic.ExtNetworkDisplayOptions = 0x20;
  EXPECT_EQ(PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplaySplits).Slots[1].Lock, piUnlocked);
  // No left-turn split without a left-turn phase sequence.
  a.ApproachWide.LeftPhaseSeq = None;
  p = PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplaySplits);
  for (const ApproachItemSlot& slot : p.Slots) EXPECT_NE(slot.Movement, 0);
}

// The through shows the opposite approach's left-turn sequence from its
// own point of view; right turns on red are "RTOR" or, driving on the
// left, "LTOR".
TEST_F(ApproachItemsTest, PhaseSequenceTexts) {
  struct Case {
    SequenceIndex opposite;
    const char* through;
  };
  const Case cases[] = {{None, "Lead"},           {Lead, "Lag"},           {Lag, "Lead"}, {LeadPlusLag, "Lead+Lag"},
                        {SplitLead, "Split-Lag"}, {SplitLag, "Split-Lead"}};
  stat(0, 2).ApproachData[DIRight].ApproachWide.RightTurnOnRed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.opposite));
    plan(0, 2).ApproachData[DILeft].ApproachWide.LeftPhaseSeq = c.opposite;
    const ApproachItemPlan p = PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplayPhaseSequence);
    ASSERT_EQ(p.Slots.size(), 3u);
    EXPECT_EQ(p.Slots[0].Text, QStringLiteral("Lead"));
    EXPECT_EQ(p.Slots[1].Text, QString::fromLatin1(c.through));
    EXPECT_EQ(p.Slots[2].Text, QStringLiteral("RTOR"));
  }
  stat(0, 2).ApproachData[DIRight].ApproachWide.PermittedLeftTurn = 1;
  DocumentContext::instance().LeftHandDrive = true;
  const ApproachItemPlan p = PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplayPhaseSequence);
  ASSERT_EQ(p.Slots.size(), 3u);
  EXPECT_EQ(p.Slots[0].Text, QStringLiteral("Lead+"));
  EXPECT_TRUE(p.Slots[1].PermittedLeft);
  EXPECT_EQ(p.Slots[2].Text, QStringLiteral("LTOR"));
}

TEST_F(ApproachItemsTest, DesignationsDirectionAndDistance) {
  EXPECT_EQ(texts(PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplayForwardDirection)), QStringList{"East"});
  EXPECT_TRUE(PlanApproachTextItem(lake(), node(0, 2), DILeft, naDisplayForwardDirection).Slots.empty());
  // DIRight: the link from the previous intersection; DILeft: to the next.
  const ApproachItemPlan right = PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplayDistances);
  const ApproachItemPlan left = PlanApproachTextItem(lake(), node(0, 2), DILeft, naDisplayDistances);
  ASSERT_EQ(right.Slots.size(), 1u);
  ASSERT_EQ(left.Slots.size(), 1u);
  EXPECT_NE(right.Slots[0].Text, left.Slots[0].Text);
  EXPECT_TRUE(PlanApproachTextItem(lake(), node(0, 1), DIRight, naDisplayDistances).Slots.empty());
  // Every approach is two-way and controlled in the sample.
  EXPECT_TRUE(PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplayOnewayDesignation).Slots.empty());
  EXPECT_TRUE(PlanApproachTextItem(lake(), node(0, 2), DIRight, naDisplayExclusiveDesignation).Slots.empty());
}

// Band sources in order left turn, lag left, through, right turn; the lag
// left only with "Lead+Lag", which also moves the bands on by one.
TEST_F(ApproachItemsTest, BandActionSlots) {
  plan(0, 2).BandParameter[scBusSpeed][DIRight][BSThrough].Action = BATaperStart;
  std::vector<BandActionSlot> bands = PlanBandActions(lake(), node(0, 2), DIRight, scBusSpeed);
  std::vector<BandSourceIndex> sources;
  for (const BandActionSlot& s : bands) sources.push_back(s.Source);
  ASSERT_FALSE(bands.empty());
  EXPECT_EQ(std::count(sources.begin(), sources.end(), BSLagLeftTurn), 0);
  for (const BandActionSlot& s : bands)
    if (s.Source == BSThrough) {
      EXPECT_EQ(s.Slot, 3);
      EXPECT_EQ(s.Text, QStringLiteral("Taper/Start"));
      EXPECT_EQ(s.J, DIRight);
    }
  // The first intersection has no link on DIRight's side: no turn bands.
  for (const BandActionSlot& s : PlanBandActions(lake(), node(0, 1), DIRight, scBusSpeed))
    EXPECT_EQ(s.Source, BSThrough);
  // Cross-street approaches and platoon-progression diagrams show none.
  EXPECT_TRUE(PlanBandActions(lake(), node(0, 2), DIInto, scBusSpeed).empty());
  lake()->DiagramStatic.TypeOfDiagram = PlatoonProgression;
  EXPECT_TRUE(PlanBandActions(lake(), node(0, 2), DIRight, scBusSpeed).empty());
}

// The sample drawn with lanes, then with splits: each approach that draws
// gets dark marks in its bands that the plain picture does not have.
TEST_F(ApproachItemsTest, SampleDrawnWithLanesAndSplitsAtEveryApproach) {
  const QSize size(1400, 1000);
  auto render = [&](TNetworkApproachDisplayOptions option) {
    DocumentContext::instance().NetworkStatic.ApproachDisplayOption = option;
    return RenderNetworkImage(size);
  };
  const QImage plain = render(naNone);
  for (TNetworkApproachDisplayOptions option : {naDisplayLanes, naDisplaySplits}) {
    SCOPED_TRACE(int(option));
    const QImage shown = render(option);
    int approaches = 0;
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        for (int a = 0; a < kDirectionCount; ++a) {
          if (!ApproachIsDrawn(Diagrams().At(d), n, DirectionIndex(a))) continue;
          if (option == naDisplaySplits &&
              PlanApproachTextItem(Diagrams().At(d), n, DirectionIndex(a), option).Slots.empty())
            continue;
          ++approaches;
          // Changed pixels in a box round the approach's side of the intersection.
          const QPoint x(n->XPos, n->YPos);
          const QPoint from = a == DIRight  ? GetLinkDirectionPoint(n, 1)
                              : a == DILeft ? GetLinkDirectionPoint(n, 0)
                                            : x;
          QPoint toward = from - x;
          if (a >= DIInto || toward == QPoint()) toward = QPoint();
          int changed = 0;
          const QRect box = QRect(x - QPoint(60, 60), QSize(121, 121)).intersected(QRect(QPoint(), size));
          for (int py = box.top(); py <= box.bottom(); ++py)
            for (int px = box.left(); px <= box.right(); ++px) {
              if (toward != QPoint() && (px - x.x()) * toward.x() + (py - x.y()) * toward.y() <= 0) continue;
              if (shown.pixel(px, py) != plain.pixel(px, py)) ++changed;
            }
          EXPECT_GT(changed, 20) << "diagram " << d << " node " << IntersectNumber(Diagrams().At(d), n) << " approach "
                                 << a;
        }
    EXPECT_GT(approaches, 10);
  }
}
