// The combined UTDF file written from generated intersections, read back as
// a new document and written again: the same text, and the same cycle
// lengths, splits and offsets. Phase starts, ends and maximum greens must
// agree with the splits and the cycle, or the second export differs.
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <map>
#include <string>

#include "appbase/ErrorMsgUtils.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

namespace {

// One generated intersection timing: the artery's and the cross street's
// left-turn sequences, pedestrian phases, splits in percent.
struct PhasingCase {
  const char* name;
  float cycle;
  SequenceIndex arteryLeft;
  SequenceIndex crossLeft;
  bool permittedLefts;
  bool pedestrians;
  float arteryThrough, arteryLeftSplit, crossLeftSplit;
  float offset;  // seconds, of the first signal
};

// Fills timing plan 0 and the static data of one intersection from a case. The offset arrives in
// percent of the cycle, not in the seconds that PhasingCase holds; buildArtery converts it. The
// plan and the static data get the same reference, BeginGreen, so both describe the offset alike.
void setTimings(TIntersectionParameters& p, const PhasingCase& c, float offset) {
  TIntersectTimingPlanRecord& t = p.TimingPlan[0];
  t.IntersectionWide.Offset = offset;
  t.IntersectionWide.OffsetReference = BeginGreen;
  p.Static.IntersectionWide.StaticOffsetReference = BeginGreen;
  for (int d = 0; d < kDirectionCount; ++d) {
    const bool artery = d == DIRight || d == DILeft;
    TApproachTimingPlanRecord& a = t.ApproachData[d];
    TApproachStaticRecord& s = p.Static.ApproachData[d];
    const SequenceIndex left = artery ? c.arteryLeft : c.crossLeft;
    const float leftSplit = left == None ? 0.0f : artery ? c.arteryLeftSplit : c.crossLeftSplit;
    const float otherLeft = left == None ? 0.0f : artery ? c.crossLeftSplit : c.arteryLeftSplit;
    a.ApproachWide.LeftPhaseSeq = left;
    a.ApproachWide.PedPhaseSeq = c.pedestrians ? Lead : None;
    // The cross street's through takes what the other phases leave of 100 percent; a left split
    // counts only where its street has a left-turn sequence. The case of eight phases at 100 s
    // gives 100 - 35 - 12 - 10 = 43, and two phases at 45 s give 100 - 50 = 50.
    const float through = artery ? c.arteryThrough
                                 : 100.0f - c.arteryThrough - c.arteryLeftSplit * (c.arteryLeft != None) -
                                       c.crossLeftSplit * (c.crossLeft != None);
    (void)otherLeft;
    a.MovementData[Through].Split = through;
    a.MovementData[LeftTurn].Split = leftSplit;
    // A plain Lag sequence keeps its split under LeftTurn like a leading one. The separate lagging
    // entry is filled for LeadPlusLag alone.
    a.MovementData[LagLeftTurn].Split = left == LeadPlusLag ? leftSplit : 0.0f;
    a.MovementData[Pedestrian].Split = 0;
    a.LaneGroupData[Thru].Volume = artery ? 800 : 300;
    a.LaneGroupData[LftTrn].Volume = 80;
    a.LaneGroupData[RghtTrn].Volume = 60;
    s.LaneGroupData[Thru].NumOfLanes = artery ? 2 : 1;
    // An approach without a left-turn phase gets no lane of its own for the lefts; its 80
    // left-turning vehicles share the through lane group instead.
    s.LaneGroupData[LftTrn].NumOfLanes = left != None ? 1 : 0;
    s.LaneGroupData[LftTrn].Shared = left == None;
    s.ApproachWide.PermittedLeftTurn = c.permittedLefts;
  }
}

// What the round trip must keep of one intersection: the cycle, the split
// of each phase in seconds and the offset in seconds.
struct KeptTiming {
  double cycle = 0;
  std::map<int, double> splits;  // by phase number
  double offset = 0;
};

// Reads the timing out of the current document by intersection ID, so the same function serves
// before the export and after the import. Plan splits and offsets are percentages, and each is
// turned into seconds with the intersection's own cycle: 12 percent of 120 s is 14.4 s.
std::map<int32_t, KeptTiming> keptTimings() {
  std::map<int32_t, KeptTiming> out;
  const double network = Doc().NetworkTimingPlan[0].CycleLength;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    for (IntersectionLink* i = route->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
      const TIntersectionParameters& p = *i->IntersectionParameters;
      const TIntersectTimingPlanRecord& t = p.TimingPlan[0];
      KeptTiming kept;
      kept.cycle = GetLocalCycleLength(route->ArterialParameters, p.Static, t, network);
      kept.offset = double(t.IntersectionWide.Offset) * kept.cycle / 100.0;
      for (int d = 0; d < kDirectionCount; ++d) {
        const SequenceIndex left = t.ApproachData[d].ApproachWide.LeftPhaseSeq;
        for (MovementIndex m : {Through, LeftTurn}) {
          // A left turn without a sequence has no phase of its own, so a phase number left in its
          // static data must not add an entry.
          if (m == LeftTurn && left == None) continue;
          const int phase = p.Static.ApproachData[d].MovementData[m].PhaseNumber;
          if (phase > 0) kept.splits[phase] = double(t.ApproachData[d].MovementData[m].Split) * kept.cycle / 100.0;
        }
      }
      // An ID met again on another diagram keeps the first timing found, because emplace does not
      // overwrite.
      out.emplace(p.Static.IntersectionWide.IDNumber, kept);
    }
  }
  return out;
}

class UtdfPhaseTimesRoundTrip : public UtdfExchangeTest {
 protected:
  // An eastbound artery of three signals timed by the case, each with its own offset.
  static void buildArtery(const PhasingCase& c) {
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"AM", c.cycle}});
    TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("Main"), East);
    // The offset advances 13.5 s per signal and wraps at the cycle. In the 45 s case, starting at
    // 20 s, the signals get 20, 33.5 and 47 - 45 = 2 s; the last is passed on as about 4.44
    // percent.
    for (int k = 0; k < 3; ++k) {
      TIntersectionParameters& p =
          samplenet::AddIntersection(route, QStringLiteral("Cross %1").arg(k + 1), 10 + k, k == 0 ? 0 : 900, 40, 40);
      // Offsets in whole half seconds: the file holds tenths of a second.
      setTimings(p, c, std::fmod(c.offset + 13.5f * float(k), c.cycle) * 100.0f / c.cycle);
    }
  }

  // Members are destroyed in reverse order, so each scope ends before the store or sink it points
  // to. Keep the store and the sink declared ahead of their scopes.
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace

TEST_F(UtdfPhaseTimesRoundTrip, ExportImportExportKeepsTextCyclesSplitsAndOffsets) {
  const PhasingCase cases[] = {
      {"two phases, 45 s", 45, None, None, true, false, 50, 0, 0, 20},
      {"leading lefts on the artery, 100 s", 100, Lead, None, false, false, 40, 12, 0, 35},
      {"lagging lefts on the artery, 120 s", 120, Lag, None, true, false, 40, 12, 0, 61},
      {"lead+lag on the artery, 90 s", 90, LeadPlusLag, None, false, false, 36, 8, 0, 5},
      {"eight phases, 100 s", 100, Lead, Lead, false, false, 35, 12, 10, 48},
      {"eight phases lagging, 150 s", 150, Lag, Lag, true, false, 38, 10, 9, 72},
      {"split phasing lead on the cross street, 80 s", 80, Lead, SplitLead, false, false, 40, 10, 12, 13},
      {"pedestrian phases, 110 s", 110, Lead, None, true, true, 42, 11, 0, 90},
      {"pedestrian phases, 60 s", 60, None, None, false, true, 55, 0, 0, 0},
  };
  for (const PhasingCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetWorld();
    buildArtery(c);
    // Taken now because the document is cleared before the import.
    const std::map<int32_t, KeptTiming> before = keptTimings();
    QStringList first;
    ASSERT_TRUE(SaveNewUTDFToStrings(first)) << GetGlobalPlainErrorMsg().toStdString();

    // Both the document and the UTDF data are emptied, so that the second export can draw only on
    // what the import read from the text.
    samplenet::ClearDocument();
    CleanUTDFData();
    ASSERT_TRUE(ImportNewUTDFStrings(first, false, 0, kUtdfMaximumGreen)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_GE(Diagrams().Count(), 1);
    const std::map<int32_t, KeptTiming> after = keptTimings();

    QStringList second;
    ASSERT_TRUE(SaveNewUTDFToStrings(second)) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_EQ(second.join(QLatin1Char('\n')).toStdString(), first.join(QLatin1Char('\n')).toStdString());

    // With equal counts, an ID that changed on the way makes at() below throw, which also fails
    // the test.
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [id, b] : before) {
      const KeptTiming& a = after.at(id);
      EXPECT_NEAR(a.cycle, b.cycle, 1e-3) << "#" << id;
      // Walks the phases known before the trip, so a phase that exists only afterwards is not
      // reported here; the text comparison above covers what reaches the file.
      for (const auto& [phase, split] : b.splits) {
        ASSERT_TRUE(a.splits.count(phase)) << "#" << id << " phase " << phase;
        EXPECT_NEAR(a.splits.at(phase), split, 0.05) << "#" << id << " phase " << phase;
      }
      // Offsets are compared around the cycle: with a 110 s cycle, 0 s read back as 109.98 s is a
      // shift of -0.02 s, not of almost a whole cycle. The tolerance of 0.05 s is half of the
      // tenth that the file can hold.
      const double shift = std::remainder(a.offset - b.offset, b.cycle);
      EXPECT_NEAR(shift, 0.0, 0.05) << "#" << id << ": offset " << b.offset << " s read back as " << a.offset;
    }
  }
}
