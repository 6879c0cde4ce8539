// Combined UTDF files as other traffic tools write them (lead/lag lefts, a
// leading left that is also permitted, split phasing, a signal with its own
// cycle, actuated controllers, a four-phase signal without phases 3 and 7),
// read as a new document and written back: phase times and ring positions
// follow the document's phase sequence, the reference survives two trips,
// and values the document holds are written as held.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "documents/FileDispatch.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

namespace {

// Node 1: eight phases, the westbound left (1) leads and is also permitted
// with 6, the eastbound left (5) lags; actuated-coordinated, minimum greens
// 4 and 8 s. Node 2: phases 2, 4, 6 and 8 only, permitted lefts, actuated.
// Node 3: a 70 s cycle of its own, the cross street split (4 then 8 in
// ring 1), semi-actuated, referenced to phase 2 alone.
const char* const kCorridor = R"([Network]
Network Settings
RecordName,Data
Metric,0
YellowTime,4.0
AllRedTime,1.0

[Nodes]
Node Data
INTID,TYPE,X,Y,Z,DESCRIPTION,CBD
1,0,0,0,0,,0
2,0,1000,0,0,,0
3,0,2000,0,0,,0
91,1,-800,0,0,,0
93,1,2800,0,0,,0
11,1,0,800,0,,0
12,1,0,-800,0,,0
21,1,1000,800,0,,0
22,1,1000,-800,0,,0
31,1,2000,800,0,,0
32,1,2000,-800,0,,0

[Links]
Link Data
RECORDNAME,INTID,NB,SB,EB,WB,NE,SE,SW,NW
Up ID,1,12,11,91,2
Lanes,1,2,2,2,2
Name,1,First St,First St,Main St,Main St
Distance,1,800,800,800,1000
Speed,1,30,30,35,35
Up ID,2,22,21,1,3
Lanes,2,1,1,2,2
Name,2,Second St,Second St,Main St,Main St
Distance,2,800,800,1000,1000
Speed,2,30,30,35,35
Up ID,3,32,31,2,93
Lanes,3,1,1,2,2
Name,3,Third St,Third St,Main St,Main St
Distance,3,800,800,1000,800
Speed,3,30,30,35,35
Up ID,91,,,,1
Name,91,,,,Main St
Up ID,93,,,3
Name,93,,,Main St
Up ID,11,1
Name,11,First St
Up ID,12,,1
Name,12,,First St
Up ID,21,2
Name,21,Second St
Up ID,22,,2
Name,22,,Second St
Up ID,31,3
Name,31,Third St
Up ID,32,,3
Name,32,,Third St

[Lanes]
Lane Group Data
RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR
Up Node,1,12,12,12,11,11,11,91,91,91,2,2,2
Lanes,1,1,1,0,1,1,0,1,2,0,1,2,0
Shared,1,,2,,,2,,,2,,,2,
Phase1,1,7,4,,3,8,,5,2,,1,6,
PermPhase1,1,,,4,,,8,,,2,6,,6
Volume,1,60,300,40,60,300,40,120,800,60,120,800,60
Up Node,2,22,22,22,21,21,21,1,1,1,3,3,3
Lanes,2,0,1,0,0,1,0,1,2,0,1,2,0
Shared,2,,3,,,3,,,2,,,2,
Phase1,2,,4,,,8,,,2,,,6,
PermPhase1,2,4,,4,8,,8,2,,2,6,,6
Volume,2,30,200,30,30,200,30,60,800,50,60,800,50
Up Node,3,32,32,32,31,31,31,2,2,2,93,93,93
Lanes,3,0,1,0,0,1,0,0,2,0,0,2,0
Shared,3,,3,,,3,,,2,,,2,
Phase1,3,,8,,,4,,,2,,,6,
PermPhase1,3,8,,8,4,,4,2,,2,6,,6
Volume,3,30,200,30,30,200,30,60,800,50,60,800,50

[Timeplans]
Timing Plan Settings
RECORDNAME,INTID,DATA
Control Type,1,3
Cycle Length,1,100
Lock Timings,1,0
Referenced To,1,0
Reference Phase,1,206
Offset,1,32
Master,1,0
Yield,1,0
Node 0,1,1
Node 1,1,0
Control Type,2,1
Cycle Length,2,100
Lock Timings,2,0
Referenced To,2,3
Reference Phase,2,206
Offset,2,35
Master,2,0
Yield,2,0
Node 0,2,2
Node 1,2,0
Control Type,3,2
Cycle Length,3,70
Lock Timings,3,0
Referenced To,3,3
Reference Phase,3,2
Offset,3,10
Master,3,0
Yield,3,0
Node 0,3,3
Node 1,3,0

[Phases]
Phasing Data
RECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8
BRP,1,111,112,211,212,122,121,221,222
MinGreen,1,4,8,4,8,4,8,4,8
MaxGreen,1,7,35,5,33,7,35,5,33
VehExt,1,2.5,3,2.5,3,2.5,3,2.5,3
Yellow,1,4,4,4,4,4,4,4,4
AllRed,1,1,1,1,1,1,1,1,1
Start,1,20,32,72,82,60,20,72,82
End,1,32,72,82,20,72,60,82,20
BRP,2,,112,,212,,122,,222
MinGreen,2,,8,,8,,8,,8
MaxGreen,2,,55,,35,,55,,35
Yellow,2,,4,,4,,4,,4
AllRed,2,,1,,1,,1,,1
Start,2,,35,,95,,35,,95
End,2,,95,,35,,95,,35
BRP,3,,111,,211,,121,,212
MinGreen,3,,8,,6,,8,,6
MaxGreen,3,,31,,10,,31,,14
Yellow,3,,4,,4,,4,,4
AllRed,3,,1,,1,,1,,1
Start,3,,10,,46,,10,,61
End,3,,46,,61,,46,,10
)";

QStringList linesOf(const char* text) { return QString::fromLatin1(text).split(QLatin1Char('\n')); }

// The lines of one section, keyed by record name and node ID: the cells after the ID.
using Records = std::map<std::pair<std::string, int>, QStringList>;

// Phase cells go by their column's label: the cell of "Dk" is element k - 1
// (a section without a column for a phase leaves that element blank).
Records sectionRecords(const QStringList& lines, const char* section) {
  Records out;
  bool in = false;
  int row = 0;
  QStringList labels;
  for (const QString& l : lines) {
    const QString t = l.trimmed();
    if (t.startsWith(QLatin1Char('['))) {
      in = t.compare(QLatin1String(section), Qt::CaseInsensitive) == 0;
      row = 0;
      continue;
    }
    if (!in || t.isEmpty() || ++row <= 1) continue;  // the header
    QStringList cells = l.split(QLatin1Char(','));
    if (row == 2) {  // the label line
      labels = cells.mid(2);
      continue;
    }
    if (cells.size() < 2) continue;
    const std::string name = cells.takeFirst().trimmed().toLower().toStdString();
    const int id = cells.takeFirst().trimmed().toInt();
    QStringList byLabel;
    for (int k = 0; k < cells.size(); ++k) {
      const QString label = k < labels.size() ? labels[k].trimmed() : QString();
      bool phase = false;
      const int number = label.startsWith(QLatin1Char('D'), Qt::CaseInsensitive) ? label.mid(1).toInt(&phase) : 0;
      const int at = phase && number > 0 ? number - 1 : int(byLabel.size());
      while (byLabel.size() <= at) byLabel.append(QString());
      byLabel[at] = cells[k];
    }
    out[{name, id}] = byLabel;
  }
  return out;
}

QString cell(const Records& r, const char* name, int id, int index) {
  const auto it = r.find({name, id});
  if (it == r.end() || index >= it->second.size()) return QString();
  return it->second.at(index).trimmed();
}

struct PhaseTimes {
  int phase = 0;
  int barrier = 0, ring = 0, position = 0;
  double start = 0, end = 0;
};

// The phases of one node by ring, in ring order (barrier, then position).
std::map<int, std::vector<PhaseTimes>> ringsOf(const Records& phases, int id) {
  std::map<int, std::vector<PhaseTimes>> rings;
  const auto it = phases.find({"brp", id});
  if (it == phases.end()) return rings;
  for (int k = 0; k < it->second.size(); ++k) {
    const QString brp = it->second.at(k).trimmed();
    if (brp.isEmpty() || brp.toInt() == 0) continue;
    PhaseTimes t;
    t.phase = k + 1;
    t.barrier = brp.at(0).digitValue();
    t.ring = brp.size() > 1 ? brp.at(1).digitValue() : 0;
    t.position = brp.size() > 2 ? brp.at(2).digitValue() : 0;
    t.start = cell(phases, "start", id, k).toDouble();
    t.end = cell(phases, "end", id, k).toDouble();
    rings[t.ring].push_back(t);
  }
  for (auto& [ring, list] : rings)
    std::sort(list.begin(), list.end(), [](const PhaseTimes& a, const PhaseTimes& b) {
      return a.barrier != b.barrier ? a.barrier < b.barrier : a.position < b.position;
    });
  return rings;
}

double wrapped(double v, double cycle) { return std::fmod(std::fmod(v, cycle) + cycle, cycle); }

// Per barrier, the phase order of each ring, sorted.
std::map<int, std::vector<std::vector<int>>> barrierSequences(const std::map<int, std::vector<PhaseTimes>>& rings) {
  std::map<int, std::vector<std::vector<int>>> out;
  for (const auto& [ring, list] : rings) {
    std::map<int, std::vector<int>> byBarrier;
    for (const PhaseTimes& t : list) byBarrier[t.barrier].push_back(t.phase);
    for (auto& [b, seq] : byBarrier) out[b].push_back(seq);
  }
  for (auto& [b, seqs] : out) std::sort(seqs.begin(), seqs.end());
  return out;
}

std::map<int, PhaseTimes> byPhase(const std::map<int, std::vector<PhaseTimes>>& rings) {
  std::map<int, PhaseTimes> out;
  for (const auto& [ring, list] : rings)
    for (const PhaseTimes& t : list) out[t.phase] = t;
  return out;
}

class UtdfForeignPhaseTimes : public UtdfExchangeTest {
 protected:
  // Opens the lines as a new document and writes it back.
  static QStringList trip(const QStringList& in) {
    resetWorld();
    InstallUtdfExchange();
    EXPECT_TRUE(ImportNewUTDFStrings(in, false, 0, kUtdfMaximumGreen)) << GetGlobalPlainErrorMsg().toStdString();
    QStringList out;
    EXPECT_TRUE(SaveNewUTDFToStrings(out)) << GetGlobalPlainErrorMsg().toStdString();
    return out;
  }

  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

const int kSignals[] = {1, 2, 3};

}  // namespace

TEST_F(UtdfForeignPhaseTimes, PhaseTimesFollowEachRingsSequenceAndSurviveTwoTrips) {
  const QStringList input = linesOf(kCorridor);
  const QStringList first = trip(input);
  const QStringList second = trip(first);
  EXPECT_EQ(second.join(QLatin1Char('\n')).toStdString(), first.join(QLatin1Char('\n')).toStdString());

  const Records in = sectionRecords(input, "[Phases]");
  const Records inPlans = sectionRecords(input, "[Timeplans]");
  for (const QStringList* out : {&first, &second}) {
    const Records phases = sectionRecords(*out, "[Phases]");
    const Records plans = sectionRecords(*out, "[Timeplans]");
    for (int id : kSignals) {
      SCOPED_TRACE("node " + std::to_string(id) + (out == &first ? ", first export" : ", second export"));
      const double cycle = cell(plans, "cycle length", id, 0).toDouble();
      ASSERT_GT(cycle, 0);
      const auto want = ringsOf(in, id);
      const auto got = ringsOf(phases, id);
      // The same phase order in each barrier (which of the two rings holds
      // a cross street is the document's choice).
      EXPECT_EQ(barrierSequences(got), barrierSequences(want));
      const std::map<int, PhaseTimes> inputPhases = byPhase(want);
      const double inOffset = cell(inPlans, "offset", id, 0).toDouble();
      const double outOffset = cell(plans, "offset", id, 0).toDouble();
      for (const auto& [ring, ours] : got)
        for (size_t k = 0; k < ours.size(); ++k) {
          const PhaseTimes& p = ours[k];
          SCOPED_TRACE("ring " + std::to_string(ring) + " phase " + std::to_string(p.phase));
          // Each phase begins where the one before it in the ring ends.
          if (k + 1 < ours.size())
            EXPECT_NEAR(std::remainder(ours[k + 1].start - p.end, cycle), 0.0, 0.05) << "then " << ours[k + 1].phase;
          ASSERT_TRUE(inputPhases.count(p.phase));
          const PhaseTimes& q = inputPhases.at(p.phase);
          // As long as in the input, and standing against the offset as there.
          EXPECT_NEAR(wrapped(p.end - p.start, cycle), wrapped(q.end - q.start, cycle), 0.05);
          EXPECT_NEAR(std::remainder((p.start - outOffset) - (q.start - inOffset), cycle), 0.0, 0.05);
        }
    }
  }
}

TEST_F(UtdfForeignPhaseTimes, LeadingPermittedLeftStaysLeadingAndReferenceSurvivesTwoTrips) {
  const QStringList input = linesOf(kCorridor);
  const QStringList first = trip(input);
  const QStringList second = trip(first);
  const Records in = sectionRecords(input, "[Timeplans]");
  const Records once = sectionRecords(first, "[Timeplans]");
  for (const QStringList* out : {&first, &second}) {
    const Records plans = sectionRecords(*out, "[Timeplans]");
    const Records phases = sectionRecords(*out, "[Phases]");
    for (int id : kSignals) {
      SCOPED_TRACE("node " + std::to_string(id) + (out == &first ? ", first export" : ", second export"));
      // Node 3 names one of two throughs that start together: the document
      // holds the event, not which of the two phases was named.
      const Records& want = id == 3 ? once : in;
      EXPECT_EQ(cell(plans, "referenced to", id, 0), cell(want, "referenced to", id, 0));
      EXPECT_EQ(cell(plans, "reference phase", id, 0), cell(want, "reference phase", id, 0));
    }
    EXPECT_EQ(cell(plans, "referenced to", 3, 0), QStringLiteral("3"));
    // The westbound left that leads (and is permitted with 6) stays first in ring 1.
    EXPECT_EQ(cell(phases, "brp", 1, 0), QStringLiteral("111"));
    EXPECT_EQ(cell(phases, "brp", 1, 4), QStringLiteral("122"));
  }
}

TEST_F(UtdfForeignPhaseTimes, NetworkYellowAndAllRedAreThoseThePhasesHave) {
  const QStringList input = linesOf(kCorridor);
  const QStringList first = trip(input);
  // The network's yellow and all-red are those its phases have.
  bool yellow = false, allRed = false;
  for (const QString& l : first) {
    if (l == QLatin1String("YellowTime,4.0")) yellow = true;
    if (l == QLatin1String("AllRedTime,1.0")) allRed = true;
  }
  EXPECT_TRUE(yellow);
  EXPECT_TRUE(allRed);
}

// The sample document exported, read back and exported again: in every
// signal's rings the phases follow one another in their written order, and
// the second export writes the first's phases.
TEST_F(UtdfForeignPhaseTimes, SampleDocumentsRingsHoldOverTwoTrips) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), file));
  QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_TRUE(ReadUnknownFile(file, false, false));
  ASSERT_FALSE(Diagrams().IsEmpty());
  QStringList first;
  ASSERT_TRUE(SaveNewUTDFToStrings(first)) << GetGlobalPlainErrorMsg().toStdString();
  const QStringList second = trip(first);
  const Records once = sectionRecords(first, "[Phases]");
  const Records twice = sectionRecords(second, "[Phases]");
  const Records plans = sectionRecords(first, "[Timeplans]");
  int signalCount = 0;
  for (const auto& [key, cells] : once) {
    if (key.first != "brp") continue;
    const int id = key.second;
    SCOPED_TRACE("node " + std::to_string(id));
    ++signalCount;
    EXPECT_EQ(twice.count(key) ? twice.at(key) : QStringList(), cells) << "BRP";
    for (const char* record : {"start", "end"})
      EXPECT_EQ(twice.count({record, id}) ? twice.at({record, id}) : QStringList(),
                once.count({record, id}) ? once.at({record, id}) : QStringList())
          << record;
    const double cycle = cell(plans, "cycle length", id, 0).toDouble();
    ASSERT_GT(cycle, 0);
    for (const auto& [ring, list] : ringsOf(once, id))
      for (size_t k = 0; k + 1 < list.size(); ++k) {
        // One phase at a time in a ring, each where the one before ends.
        EXPECT_NEAR(std::remainder(list[k + 1].start - list[k].end, cycle), 0.0, 0.05)
            << "ring " << ring << ": phase " << list[k].phase << " then " << list[k + 1].phase;
        EXPECT_GT(wrapped(list[k].end - list[k].start, cycle), 0.0) << "phase " << list[k].phase;
      }
  }
  EXPECT_GE(signalCount, 5);
}

// A file that gives minimum greens without minimum splits: the minimum
// greens are written back as read, over two trips.
TEST_F(UtdfForeignPhaseTimes, MinimumGreensWithoutMinimumSplitsAreWrittenAsRead) {
  const QStringList input = linesOf(kCorridor);
  const QStringList first = trip(input);
  const QStringList second = trip(first);
  const Records in = sectionRecords(input, "[Phases]");
  for (const QStringList* out : {&first, &second}) {
    const Records phases = sectionRecords(*out, "[Phases]");
    for (int id : kSignals) {
      SCOPED_TRACE("node " + std::to_string(id) + (out == &first ? ", first export" : ", second export"));
      for (int k = 0; k < 8; ++k) {
        const QString want = cell(in, "mingreen", id, k);
        if (want.isEmpty()) continue;
        EXPECT_EQ(cell(phases, "mingreen", id, k).toDouble(), want.toDouble()) << "phase " << k + 1;
      }
    }
  }
}

// Two signals whose throughs run on one phase after the eastbound left (as
// the terminals of a diamond run on controllers of their own): one ring, 5
// then 6 then 8.
const char* const kOnePhaseForBothThroughs = R"([Network]
Network Settings
RecordName,Data
Metric,0
YellowTime,4.0
AllRedTime,1.0

[Nodes]
Node Data
INTID,TYPE,X,Y,Z,DESCRIPTION,CBD
1,0,0,0,0,,0
2,0,1000,0,0,,0
91,1,-800,0,0,,0
92,1,1800,0,0,,0
93,1,0,800,0,,0
94,1,0,-800,0,,0
95,1,1000,800,0,,0
96,1,1000,-800,0,,0

[Links]
Link Data
RECORDNAME,INTID,NB,SB,EB,WB,NE,SE,SW,NW
Up ID,1,94,93,91,2
Lanes,1,1,1,3,2
Name,1,West Ramps,West Ramps,Main St,Main St
Distance,1,800,800,800,1000
Speed,1,30,30,35,35
Up ID,2,96,95,1,92
Lanes,2,1,1,3,2
Name,2,East Ramps,East Ramps,Main St,Main St
Distance,2,800,800,1000,800
Speed,2,30,30,35,35
Up ID,91,,,,1
Name,91,,,,Main St
Up ID,92,,,2
Name,92,,,Main St
Up ID,93,1
Name,93,West Ramps
Up ID,94,,1
Name,94,,West Ramps
Up ID,95,2
Name,95,East Ramps
Up ID,96,,2
Name,96,,East Ramps

[Lanes]
Lane Group Data
RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR
Up Node,1,94,94,94,93,93,93,91,91,91,2,2,2
Lanes,1,0,1,0,0,1,0,1,2,0,0,2,0
Phase1,1,,8,,,8,,5,6,,,6,
Volume,1,,300,,,300,,200,800,,,800,
Up Node,2,96,96,96,95,95,95,1,1,1,92,92,92
Lanes,2,0,1,0,0,1,0,1,2,0,0,2,0
Phase1,2,,8,,,8,,5,6,,,6,
Volume,2,,300,,,300,,200,800,,,800,

[Timeplans]
Timing Plan Settings
RECORDNAME,INTID,DATA
Control Type,1,3
Cycle Length,1,100
Referenced To,1,0
Reference Phase,1,6
Offset,1,20
Node 0,1,1
Node 1,1,0
Control Type,2,3
Cycle Length,2,100
Referenced To,2,0
Reference Phase,2,6
Offset,2,50
Node 0,2,2
Node 1,2,0

[Phases]
Phasing Data
RECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8
BRP,1,,,,,111,112,,211
MaxGreen,1,,,,,15,45,,25
Yellow,1,,,,,4,4,,4
AllRed,1,,,,,1,1,,1
Start,1,,,,,0,20,,70
End,1,,,,,20,70,,0
BRP,2,,,,,111,112,,211
MaxGreen,2,,,,,15,45,,25
Yellow,2,,,,,4,4,,4
AllRed,2,,,,,1,1,,1
Start,2,,,,,30,50,,0
End,2,,,,,50,0,,30
)";

TEST_F(UtdfForeignPhaseTimes, OnePhaseForBothThroughsIsPlacedAndTimedOnceInItsRing) {
  const QStringList input = linesOf(kOnePhaseForBothThroughs);
  const QStringList first = trip(input);
  const QStringList second = trip(first);
  const Records in = sectionRecords(input, "[Phases]");
  const Records inPlans = sectionRecords(input, "[Timeplans]");
  EXPECT_EQ(second.join(QLatin1Char('\n')).toStdString(), first.join(QLatin1Char('\n')).toStdString());
  for (const QStringList* out : {&first, &second}) {
    SCOPED_TRACE(out == &first ? "first export" : "second export");
    const Records phases = sectionRecords(*out, "[Phases]");
    const Records plans = sectionRecords(*out, "[Timeplans]");
    for (int id : {1, 2}) {
      // Every phase as long as in the input and standing against the offset as there.
      const auto want = byPhase(ringsOf(in, id));
      const auto got = byPhase(ringsOf(phases, id));
      EXPECT_EQ(got.size(), want.size());
      for (const auto& [phase, q] : want) {
        if (!got.count(phase)) continue;
        const PhaseTimes& p = got.at(phase);
        SCOPED_TRACE("node " + std::to_string(id) + " phase " + std::to_string(phase));
        EXPECT_NEAR(wrapped(p.end - p.start, 100.0), wrapped(q.end - q.start, 100.0), 0.05);
        EXPECT_NEAR(std::remainder((p.start - cell(plans, "offset", id, 0).toDouble()) -
                                       (q.start - cell(inPlans, "offset", id, 0).toDouble()),
                                   100.0),
                    0.0, 0.05);
      }
    }
    for (int id : {1, 2}) {
      for (const auto& [ring, list] : ringsOf(phases, id))
        for (size_t k = 0; k + 1 < list.size(); ++k) {
          SCOPED_TRACE("node " + std::to_string(id) + " ring " + std::to_string(ring) + ": phase " +
                       std::to_string(list[k].phase) + " then " + std::to_string(list[k + 1].phase));
          // Two phases of one ring never start together; each follows the one before.
          EXPECT_GT(std::fabs(std::remainder(list[k + 1].start - list[k].start, 100.0)), 0.05);
          EXPECT_NEAR(std::remainder(list[k + 1].start - list[k].end, 100.0), 0.0, 0.05);
        }
    }
  }
}
