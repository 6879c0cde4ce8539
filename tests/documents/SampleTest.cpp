// The sample diagram file as the program ships it: its green bands leave
// every signal in green, and in each plan the direction the plan favours has
// a band through the whole artery.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/OffsetReferences.h"
#include "platform/MessageSink.h"
#include "tests/tools/SampleNetwork.h"

namespace {

constexpr double kToleranceSec = 0.05;

struct Green {
  double begin;   // start of the through band's window, seconds
  double length;  // effective green, seconds
  double cycle;   // local cycle, seconds
};

// The window within which the through movement of direction d at node moves
// traffic in the current plan (the one the band computation clips to).
Green throughGreen(TDiagramRoute* route, IntersectionLink* node, int d) {
  const TIntersectionParameters& p = *node->IntersectionParameters;
  const int k = DocumentContext::instance().currentTimingPlanIndex();
  const TIntersectTimingPlanRecord& plan = p.TimingPlan[size_t(k)];
  const double network = DocumentContext::instance().currentTimingPlan().CycleLength;
  const ArterialRecord& art = route->ArterialParameters;
  const DirectionIndex dir = DirectionIndex(d);
  const double c = GetLocalCycleLength(art, p.Static, plan, network);
  const TMovementStaticRecord& m = p.Static.ApproachData[dir].MovementData[Through];
  const double split = plan.ApproachData[dir].MovementData[Through].Split;
  Green g;
  g.begin = BeginThroughBandOffsetSec(art, p.Static, plan, network, dir) + GetLocalCycleStartOffsetSec(route, node);
  g.length = c * split / 100.0 - m.StartUpLostTime - m.YellowTime - m.AllRedTime + m.GreenExtensionTime;
  g.cycle = c;
  return g;
}

// True when [start, start + width] lies inside one green window.
bool insideGreen(double start, double width, const Green& g) {
  const double k = std::floor((start - g.begin + kToleranceSec) / g.cycle);
  const double begin = g.begin + k * g.cycle;
  return start >= begin - kToleranceSec && start + width <= begin + g.length + kToleranceSec;
}

std::vector<IntersectionLink*> inTravelOrder(TDiagramRoute* route, int d) {
  std::vector<IntersectionLink*> order;
  for (IntersectionLink* n = route->FirstIntersect[d]; n; n = n->NextIntersect[d]) order.push_back(n);
  return order;
}

class SampleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    samplenet::ClearDocument();
    ResetGlobalErrorStore();
    QFile f(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TDiagramLoadingParser parser;
    ASSERT_TRUE(ReadDiagramFileBytes(f.readAll(), parser, f.fileName())) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_EQ(Diagrams().Count(), 2);
    ASSERT_EQ(DocumentContext::instance().timingPlanCount(), 2);
  }
  void TearDown() override { samplenet::ClearDocument(); }

  RecordingMessageSink recorder_;
  ScopedMessageSink sink_{&recorder_};
};

}  // namespace

TEST_F(SampleFile, EveryBandLeavesEachSignalItCrossesInGreen) {
  int checked = 0;
  for (int plan = 0; plan < 2; ++plan) {
    DocumentContext::instance().NetworkStatic.CurrentTimingPlan = plan;
    for (int r = 0; r < Diagrams().Count(); ++r) {
      TDiagramRoute* route = Diagrams().At(r);
      for (int d = 0; d < kArterialDirectionCount; ++d)
        for (int type = 0; type < kBandTypeCount; ++type)
          for (int c = 0; c < kSpeedCategoryCount; ++c) {
            double startTrim = 0, endTrim = 0;
            GetGreenBandSet(route, d, BandTypeIndex(type), TSpeedCategoryIndex(c), startTrim, endTrim);
            for (IntersectionLink* node : inTravelOrder(route, d)) {
              const Green g = throughGreen(route, node, d);
              for (const TSubBandParmRecord& b : node->BandSetParm[type][c][d].BandParm) {
                ++checked;
                EXPECT_TRUE(insideGreen(b.OffsetSec, b.WidthOfBand, g))
                    << route->GetCaption().toStdString() << ", plan " << plan + 1 << ", direction " << d << ", type "
                    << type << ", category " << c << ", at "
                    << node->IntersectionParameters->Static.IntersectionWide.NameOfInt.get().toStdString() << ": band "
                    << b.OffsetSec << " + " << b.WidthOfBand << " s, green from " << g.begin << " for " << g.length
                    << " s of " << g.cycle;
              }
            }
          }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST_F(SampleFile, FavouredBandOfEachPlanRunsThroughTheWholeArtery) {
  std::set<std::pair<int, int>> favoured;  // (diagram, direction) over the plans
  for (int plan = 0; plan < 2; ++plan) {
    DocumentContext::instance().NetworkStatic.CurrentTimingPlan = plan;
    for (int r = 0; r < Diagrams().Count(); ++r) {
      TDiagramRoute* route = Diagrams().At(r);
      // The plan favours the direction its band weights give more to.
      const TDiagramTimingPlanRecord& rec = route->DiagramTimingPlan[size_t(plan)];
      const float right = rec.ModalDirectionalBandWeight[scDesignSpeed][DIRight];
      const float left = rec.ModalDirectionalBandWeight[scDesignSpeed][DILeft];
      ASSERT_NE(right, left);
      const int d = right > left ? DIRight : DILeft;
      favoured.insert({r, d});
      SCOPED_TRACE(route->GetCaption().toStdString() + ", plan " + std::to_string(plan + 1) + ", direction " +
                   std::to_string(d));
      double startTrim = 0, endTrim = 0;
      GetGreenBandSet(route, d, BTUserSpecified, scDesignSpeed, startTrim, endTrim);
      const std::vector<IntersectionLink*> order = inTravelOrder(route, d);
      ASSERT_GE(order.size(), 4u);
      const auto& first = order.front()->BandSetParm[BTUserSpecified][scDesignSpeed][d].BandParm;
      ASSERT_EQ(first.size(), 1u);
      // A platoon progresses: no signal downstream cuts the band below two
      // thirds of the width it starts with.
      for (IntersectionLink* node : order) {
        double widest = 0;
        for (const TSubBandParmRecord& b : node->BandSetParm[BTUserSpecified][scDesignSpeed][d].BandParm)
          widest = std::max(widest, double(b.WidthOfBand));
        EXPECT_GE(widest, first.front().WidthOfBand * 2.0 / 3.0)
            << node->IntersectionParameters->Static.IntersectionWide.NameOfInt.get().toStdString();
      }
    }
  }
  // Each artery favours one direction in the morning and the other in the evening.
  EXPECT_EQ(favoured.size(), 4u);
}

TEST_F(SampleFile, WrittenAsTheProgramSavesWithItsOwnPreferences) {
  ResetPreferences();
  // Copies: the records are packed.
  const float extent = DocumentContext::instance().NetworkStatic.MinimumIntExtentFt;
  const float programs = Preferences().DefaultParams.MinimumIntExtentFt;
  const int32_t active = DocumentContext::instance().NetworkStatic.ActiveArtFrameNumber;
  EXPECT_EQ(extent, programs);
  EXPECT_GT(extent, 0.0f);
  EXPECT_EQ(active, 1);  // the first diagram, as a save without a focus diagram
}
