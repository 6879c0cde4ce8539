// Published corridors of another traffic tool opened as File Open opens a
// combined UTDF file: every signal of the file stands in the document or is
// named in a message with the reason, and every ring of every imported signal
// fills its cycle wherever the file's own ring does.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <set>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/FileDispatch.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/MovementSequences.h"
#include "model/OffsetReferences.h"
#include "model/Splits.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/utdf/UtdfCorridorFile.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfFiles.h"

namespace {

// Later corridors whose controllers a check does not hold yet: the check
// names them and passes over them until the rule holds there too.
bool notHeldYet(const QString& name, std::initializer_list<const char*> corridors) {
  for (const char* c : corridors)
    if (name == QLatin1String(c)) {
      std::printf("not held yet: %s\n", c);
      return true;
    }
  return false;
}

struct Imported {
  QString caption;
  double cycle = 0;
  double longer = 0, shorter = 0;  // seconds: the longer and the shorter ring of the two streets
};

std::multimap<int, Imported> importedIntersections() {
  std::multimap<int, Imported> out;
  const int plan = Doc().currentTimingPlanIndex();
  const double network = Doc().NetworkTimingPlan[size_t(plan)].CycleLength;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    for (IntersectionLink* i = route->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
      const TIntersectionParameters& p = *i->IntersectionParameters;
      const TIntersectTimingPlanRecord& t = p.TimingPlan[size_t(plan)];
      Imported s;
      s.caption = route->GetCaption();
      s.cycle = GetLocalCycleLength(route->ArterialParameters, p.Static, t, network);
      double aMajor, aMinor, cMajor, cMinor;
      GetMajorMinorSplits(route->ArterialParameters, p.Static, t, DIRight, aMajor, aMinor);
      GetMajorMinorSplits(route->ArterialParameters, p.Static, t, DIInto, cMajor, cMinor);
      s.longer = (aMajor + cMajor) * s.cycle / 100;
      s.shorter = (aMinor + cMinor) * s.cycle / 100;
      out.emplace(p.Static.IntersectionWide.IDNumber, s);
    }
  }
  return out;
}

bool names(const QString& messages, int id) {
  return messages.contains(QRegularExpression(QStringLiteral("#%1\\b").arg(id)));
}

QString corridor(const char* name) {
  return QStringLiteral(CORVANTA_SOURCE_DIR "/tests/utdf/corridors/") + QString::fromLatin1(name);
}

class UtdfCorridorImport : public UtdfExchangeTest {
 protected:
  bool open(const QString& file) {
    resetWorld();
    return openTelling(file, told);
  }
  QString told;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
};

}  // namespace

TEST_F(UtdfCorridorImport, EverySignalIsImportedOrNamedAndEveryRingFitsWhereTheFilesDoes) {
  const QDir dir(QStringLiteral(CORVANTA_SOURCE_DIR "/tests/utdf/corridors"));
  const QStringList files = dir.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
  ASSERT_EQ(size_t(files.size()), std::size(utdfcorridor::kCorridors) + std::size(utdfcorridor::kLaterCorridors));
  QStringList whole;
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    const utdfcorridor::File file = utdfcorridor::Read(dir.filePath(name));
    ASSERT_FALSE(file.nodeSignals.empty());
    ASSERT_TRUE(open(dir.filePath(name))) << told.toStdString();
    const std::multimap<int, Imported> imported = importedIntersections();
    int missing = 0, overrun = 0, unfilled = 0;
    for (const auto& [id, sig] : file.nodeSignals) {
      if (!imported.count(id)) {
        ++missing;
        EXPECT_TRUE(names(told, id)) << "signal #" << id << " not imported, and nothing said of it\n"
                                     << told.toStdString();
        continue;
      }
      const auto range = imported.equal_range(id);
      for (auto it = range.first; it != range.second; ++it) {
        const Imported& s = it->second;
        SCOPED_TRACE("#" + std::to_string(id) + " on " + s.caption.toStdString());
        const bool over = s.longer > s.cycle + 0.1 || s.shorter > s.cycle + 0.1;
        const bool shortOfCycle = s.longer < s.cycle - 0.1;
        if (over && sig.ringsFit) {
          ++overrun;
          ADD_FAILURE() << "rings of " << s.longer << " s and " << s.shorter << " s in a cycle of " << s.cycle
                        << " s; the file's rings fit " << sig.cycle << " s";
        } else if (over || shortOfCycle) {
          // Rings the file itself does not fill, or phases on legs the
          // diagram cannot hold: named, with the reason.
          ++unfilled;
          EXPECT_TRUE(names(told, id)) << "rings of " << s.longer << " s in a cycle of " << s.cycle
                                       << " s, and nothing said of it\n"
                                       << told.toStdString();
        }
      }
    }
    if (missing == 0 && overrun == 0 && unfilled == 0) whole << name;
  }
  RecordProperty("whole", whole.join(QLatin1Char(' ')).toStdString());
  std::printf("corridors with every signal and every ring fitting: %lld of %lld: %s\n", qint64(whole.size()), qint64(files.size()),
              whole.join(QLatin1Char(' ')).toUtf8().constData());
}

// A diagonal street across a grid: its junctions have five and six legs. The
// street stays one artery through all of them with its own phases and the
// file's link lengths; the cross legs the diagram cannot hold are named with
// the phases only they use.
TEST_F(UtdfCorridorImport, ADiagonalArteryKeepsItsPhasesAndDistancesThroughJunctionsOfSixLegs) {
  ASSERT_TRUE(open(corridor("us60-mcdowell-l101-sat.csv"))) << told.toStdString();
  TDiagramRoute* grand = nullptr;
  for (int k = 0; k < Diagrams().Count(); ++k)
    if (Diagrams().At(k)->GetCaption() == QLatin1String("Grand Ave")) grand = Diagrams().At(k);
  ASSERT_NE(grand, nullptr);
  std::vector<int> ids;
  std::map<int, const TIntersectionParameters*> at;
  for (IntersectionLink* i = grand->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
    ids.push_back(i->IntersectionParameters->Static.IntersectionWide.IDNumber);
    at[ids.back()] = i->IntersectionParameters.get();
  }
  std::vector<int> expected;
  for (int id = 1; id <= 19; ++id) expected.push_back(id);
  EXPECT_EQ(ids, expected);
  // The file: 1851 ft from #5 to #6 along Grand Ave, 972 ft on Indian School.
  ASSERT_TRUE(at.count(6));
  EXPECT_NEAR(at[6]->Static.IntersectionWide.Distance, 1851, 0.5);
  // #1 runs Grand Ave by phases 2 and 6 with leading lefts 1 and 5 (the
  // six-leg junction keeps them), and 19th Avenue by 4, 8, 3 and 7.
  ASSERT_TRUE(at.count(1));
  std::set<int> throughs, lefts;
  for (DirectionIndex d : {DIRight, DILeft}) {
    throughs.insert(at[1]->Static.ApproachData[d].MovementData[Through].PhaseNumber);
    lefts.insert(at[1]->Static.ApproachData[d].MovementData[LeftTurn].PhaseNumber);
  }
  EXPECT_EQ(throughs, (std::set<int>{2, 6}));
  EXPECT_EQ(lefts, (std::set<int>{1, 5}));
  EXPECT_TRUE(told.contains(
      QStringLiteral("Node #1: the east leg (McDowell Rd), the west leg (McDowell Rd), with phases 10, 12.")))
      << told.toStdString();
  // What is left out of the cycle is told with the numbers of the diagram.
  EXPECT_TRUE(told.contains(QStringLiteral("node #1 \"19th Avenue\" fill 117.0 s of its cycle of 150.0 s")))
      << told.toStdString();
}

// The phases a node's lanes run in, by the file's lane rows (lane groups
// with lanes of their own only).
std::map<int, std::set<int>> lanePhasesOfFile(const QString& path) {
  QFile f(path);
  std::map<int, std::set<int>> out;
  if (!f.open(QIODevice::ReadOnly)) return out;
  std::map<int, std::map<QString, QStringList>> rows;
  bool inLanes = false;
  for (const QString& raw : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1Char('['))) inLanes = line == QLatin1String("[Lanes]");
    const QStringList c = line.split(QLatin1Char(','));
    bool ok = false;
    const int id = c.value(1).toInt(&ok);
    if (inLanes && ok) rows[id][c[0]] = c.mid(2);
  }
  for (const auto& [id, r] : rows) {
    const auto lanes = r.find(QStringLiteral("Lanes"));
    if (lanes == r.end()) continue;
    for (const auto& [name, cells] : r) {
      if (!name.startsWith(QLatin1String("Phase")) && !name.startsWith(QLatin1String("PermPhase"))) continue;
      for (qsizetype k = 0; k < cells.size(); ++k)
        if (lanes->second.value(k).toInt() > 0 && cells[k].toInt() > 0) out[id].insert(cells[k].toInt());
    }
  }
  return out;
}

// The phases a message names for a node ("Node #45: phases 4, 7 ..." or
// "... with phase 2.").
std::set<int> phasesNamedFor(const QString& told, int id) {
  std::set<int> out;
  const QRegularExpression line(QStringLiteral("Node #%1:([^\n]*)").arg(id));
  const QRegularExpression list(QStringLiteral("phases? (\\d+(?:, \\d+)*)"));
  for (auto lines = line.globalMatch(told); lines.hasNext();) {
    const QRegularExpressionMatch m = list.match(lines.next().captured(1));
    if (m.hasMatch())
      for (const QString& p : m.captured(1).split(QStringLiteral(", "))) out.insert(p.toInt());
  }
  return out;
}

// A lane group the file runs in several phases (a left turn permitted in
// phases 3, 4 and 7; a street served on both sides of the barrier) keeps
// those its movement can run (one, or a sequence it can tell apart): every
// other phase a signal's lanes run is named with the signal, and the phase
// that now carries the lanes with it.
TEST_F(UtdfCorridorImport, EveryPhaseOfASignalsLanesIsRunByAMovementOrNamed) {
  const QDir dir(QStringLiteral(CORVANTA_SOURCE_DIR "/tests/utdf/corridors"));
  for (const QString& name : dir.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name)) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(open(dir.filePath(name))) << told.toStdString();
    std::map<int, std::set<int>> held;
    for (int k = 0; k < Diagrams().Count(); ++k)
      for (IntersectionLink* i = Diagrams().At(k)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
        std::set<int>& h = held[i->IntersectionParameters->Static.IntersectionWide.IDNumber];
        for (const TApproachStaticRecord& a : i->IntersectionParameters->Static.ApproachData)
          for (const TMovementStaticRecord& m : a.MovementData)
            for (int p : MovementPhases(m)) h.insert(p);
      }
    for (const auto& [id, phases] : lanePhasesOfFile(dir.filePath(name))) {
      const auto h = held.find(id);
      if (h == held.end()) continue;  // on no diagram: named by its own message
      const std::set<int> named = phasesNamedFor(told, id);
      for (int p : phases)
        EXPECT_TRUE(h->second.count(p) || named.count(p))
            << "#" << id << ": phase " << p << " run by no movement and not named\n"
            << told.toStdString();
    }
  }
  // Lanes of permitted phases alone running them one after the other (#48's
  // street: 8, 5, 6) or one of them beside the first (#45's lefts: 3 and 4,
  // 7 beside 3) leave none out.
  ASSERT_TRUE(open(corridor("lake-havasu.csv"))) << told.toStdString();
  EXPECT_TRUE(phasesNamedFor(told, 45).empty()) << told.toStdString();
  EXPECT_TRUE(phasesNamedFor(told, 48).empty()) << told.toStdString();
}

// A signal whose second phase serves a leg left out fills half its cycle in
// the diagram: the user is told so.
TEST_F(UtdfCorridorImport, RingsShortOfTheCycleAreTold) {
  ASSERT_TRUE(open(corridor("phoenix-i10.csv"))) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("Node #9: the west leg (I-10 HOV), with phase 2."))) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("fill 30.0 s of its cycle of 60.0 s"))) << told.toStdString();
}

namespace {

// Local cycle of every intersection by ID, and the network cycle.
std::map<int, double> cyclesByID() {
  std::map<int, double> out;
  const int plan = Doc().currentTimingPlanIndex();
  const double network = Doc().NetworkTimingPlan[size_t(plan)].CycleLength;
  out[0] = network;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    for (IntersectionLink* i = route->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
      const TIntersectionParameters& p = *i->IntersectionParameters;
      out[p.Static.IntersectionWide.IDNumber] =
          GetLocalCycleLength(route->ArterialParameters, p.Static, p.TimingPlan[size_t(plan)], network);
    }
  }
  return out;
}

}  // namespace

// A cycle read is the signal's cycle: the file's 70.5 s after the import and
// after each trip through our own export, and a 55 s signal among 54.5 s ones
// not taken for a multiple of the network cycle half a second off; the
// network cycle stays where it was.
TEST_F(UtdfCorridorImport, CyclesAreKeptOverTrips) {
  for (const char* name : {"parker.csv", "kingman.csv"}) {
    SCOPED_TRACE(name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString file = corridor(name);
    const utdfcorridor::File input = utdfcorridor::Read(file);
    std::map<int, double> first;
    for (int trip = 0; trip < 3; ++trip) {
      SCOPED_TRACE("trip " + std::to_string(trip));
      ASSERT_TRUE(open(file)) << told.toStdString();
      const std::map<int, double> cycles = cyclesByID();
      for (const auto& [id, sig] : input.nodeSignals)
        if (cycles.count(id)) EXPECT_NEAR(cycles.at(id), sig.cycle, 0.05) << "#" << id;
      if (trip == 0) first = cycles;
      EXPECT_NEAR(cycles.at(0), first.at(0), 0.05) << "network cycle";
      file = dir.filePath(QStringLiteral("trip%1.csv").arg(trip));
      ASSERT_TRUE(ExportNewUTDFFile(file)) << GetGlobalPlainErrorMsg().toStdString();
    }
  }
}

namespace {

// Where each through and left turn of an imported signal starts in system
// time (seconds into the cycle from the network's zero), by phase number.
std::map<int, double> startsOf(const TDiagramRoute& route, const IntersectionLink& i) {
  std::map<int, double> out;
  const int plan = Doc().currentTimingPlanIndex();
  const double network = Doc().NetworkTimingPlan[size_t(plan)].CycleLength;
  const TIntersectionParameters& p = *i.IntersectionParameters;
  const TIntersectTimingPlanRecord& t = p.TimingPlan[size_t(plan)];
  const double cycle = GetLocalCycleLength(route.ArterialParameters, p.Static, t, network);
  const double ref = GetOffsetInRing(route.ArterialParameters, p.Static, t, network);
  for (int d = 0; d < kDirectionCount; ++d)
    for (MovementIndex m : {Through, LeftTurn}) {
      if (m == LeftTurn && t.ApproachData[d].ApproachWide.LeftPhaseSeq == None) continue;
      const int phase = p.Static.ApproachData[d].MovementData[m].PhaseNumber;
      double at = 0;
      if (phase <= 0 || !GetMovementOffset(route.ArterialParameters, p.Static, t, network, 0, DirectionIndex(d), m, at))
        continue;
      double s = std::fmod((t.IntersectionWide.Offset + at - ref) * cycle / 100.0, cycle);
      if (s < 0) s += cycle;
      out[phase] = s;
    }
  return out;
}

}  // namespace

// "Begin of phase 6" with both lefts leading: the offset's reference point is
// the one the file names, so every phase of the signal starts where the
// file's phase times put it.
TEST_F(UtdfCorridorImport, PhasesStartWhereTheFileSays) {
  const QString name = corridor("phoenix-i17-camelback.csv");
  const utdfcorridor::File file = utdfcorridor::Read(name);
  ASSERT_TRUE(open(name)) << told.toStdString();
  const int id = 4;
  int checked = 0;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    for (IntersectionLink* i = route->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
      if (i->IntersectionParameters->Static.IntersectionWide.IDNumber != id) continue;
      const double cycle = file.nodeSignals.at(id).cycle;
      for (const auto& [phase, start] : startsOf(*route, *i)) {
        ASSERT_TRUE(file.phaseStart.at(id).count(phase));
        double diff = std::fmod(start - file.phaseStart.at(id).at(phase) + 2 * cycle, cycle);
        if (diff > cycle / 2) diff -= cycle;
        EXPECT_NEAR(diff, 0, 0.1) << "#" << id << " on " << route->GetCaption().toStdString() << ": phase " << phase
                                  << " starts at " << start << " s, the file says " << file.phaseStart.at(id).at(phase);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 8) << "the eight phases of #4";
}

// Two signals joined by a street make an artery; a third that no street
// joins to another signal stands on no diagram, and the import names it.
TEST_F(UtdfCorridorImport, ASignalOnNoDiagramIsNamed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QStringList file{"[Network]",
                   "Network Settings",
                   "RECORDNAME,DATA",
                   "UTDFVERSION,8",
                   "Metric,0",
                   "yellowTime,4.0",
                   "allRedTime,1.0",
                   "",
                   "[Nodes]",
                   "Node Data",
                   "INTID,TYPE,X,Y,Z,DESCRIPTION,CBD"};
  // Signals 1 and 2 on Main Street, 3 far off on Lone Road; externals 9x.
  file << "1,0,0,0,0,,0"
       << "2,0,1000,0,0,,0"
       << "3,0,5000,5000,0,,0"
       << "91,1,-400,0,0,,0"
       << "92,1,1400,0,0,,0"
       << "93,1,4600,5000,0,,0"
       << "94,1,5400,5000,0,,0"
       << "";
  file << "[Links]"
       << "Link Data"
       << "RECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW"
       << "Up ID,1,,,91,2,,,,"
       << "Up ID,2,,,1,92,,,,"
       << "Up ID,3,,,93,94,,,,"
       << "Up ID,91,,,,1,,,,"
       << "Up ID,92,,,2,,,,,"
       << "Up ID,93,,,,3,,,,"
       << "Up ID,94,,,3,,,,,"
       << "Name,1,,,Main Street,Main Street,,,,"
       << "Name,2,,,Main Street,Main Street,,,,"
       << "Name,3,,,Lone Road,Lone Road,,,,"
       << "";
  file << "[Lanes]"
       << "Lane Group Data"
       << "RECORDNAME,INTID,EBT,WBT";
  for (int id : {1, 2, 3}) file << QStringLiteral("Lanes,%1,2,2").arg(id) << QStringLiteral("Phase1,%1,2,6").arg(id);
  file << ""
       << "[Timeplans]"
       << "Timing Plan Settings"
       << "RECORDNAME,INTID,DATA";
  for (int id : {1, 2, 3})
    file << QStringLiteral("Cycle Length,%1,60").arg(id) << QStringLiteral("Reference Phase,%1,206").arg(id)
         << QStringLiteral("Offset,%1,0").arg(id) << QStringLiteral("Node 0,%1,%1").arg(id);
  file << ""
       << "[Phases]"
       << "Phasing Data"
       << "RECORDNAME,INTID,D2,D6";
  for (int id : {1, 2, 3})
    file << QStringLiteral("BRP,%1,111,121").arg(id) << QStringLiteral("MaxGreen,%1,55,55").arg(id)
         << QStringLiteral("Yellow,%1,4,4").arg(id) << QStringLiteral("AllRed,%1,1,1").arg(id);
  const QString name = dir.filePath(QStringLiteral("lone.csv"));
  {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
  }
  ASSERT_TRUE(open(name)) << told.toStdString();
  std::set<int> placed;
  for (int k = 0; k < Diagrams().Count(); ++k)
    for (IntersectionLink* i = Diagrams().At(k)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight])
      placed.insert(i->IntersectionParameters->Static.IntersectionWide.IDNumber);
  EXPECT_EQ(placed, (std::set<int>{1, 2}));
  EXPECT_TRUE(told.contains(QStringLiteral("These signals are on no diagram"))) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("\tNode #3"))) << told.toStdString();
  EXPECT_FALSE(told.contains(QStringLiteral("Node #1"))) << told.toStdString();
}

namespace {

QStringList describeDocument() {
  QStringList out;
  out << QStringLiteral("network cycle %1 plans %2")
             .arg(Doc().NetworkTimingPlan[0].CycleLength)
             .arg(Doc().timingPlanCount());
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    out << QStringLiteral("diagram %1 %2")
               .arg(route->GetCaption())
               .arg(int(route->ArterialParameters.ArterialWide.OrientationOfRight));
    for (IntersectionLink* i = route->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
      const TIntersectionParameters& p = *i->IntersectionParameters;
      const auto& w = p.Static.IntersectionWide;
      out << QStringLiteral(" #%1 %2 dist %3 xy %4 %5 lor %6 gps %7 flags %8")
                 .arg(w.IDNumber)
                 .arg(w.NameOfInt.get())
                 .arg(w.Distance)
                 .arg(w.XNtwrk)
                 .arg(w.YNtwrk)
                 .arg(int(w.LocalOrientationOfRight))
                 .arg(p.GPSPosition.size())
                 .arg(i->LinkFlags);
      for (size_t pl = 0; pl < p.TimingPlan.size(); ++pl) {
        const auto& t = p.TimingPlan[pl];
        out << QStringLiteral("   plan %1 off %2 ref %3 side %4 adj %5 ucl %6")
                   .arg(pl)
                   .arg(t.IntersectionWide.Offset)
                   .arg(int(t.IntersectionWide.OffsetReference))
                   .arg(int(t.IntersectionWide.OffsetForSideStreet))
                   .arg(int(t.IntersectionWide.AdjustedCycle))
                   .arg(t.IntersectionWide.UserSpecifiedCycleLength);
        for (int d = 0; d < kDirectionCount; ++d) {
          QString l = QStringLiteral("    d%1 seq %2 ped %3 lock %4 speed %5/%6")
                          .arg(d)
                          .arg(int(t.ApproachData[d].ApproachWide.LeftPhaseSeq))
                          .arg(int(t.ApproachData[d].ApproachWide.PedPhaseSeq))
                          .arg(int(t.ApproachData[d].ApproachWide.PhaseSequenceLock))
                          .arg(t.ApproachData[d].ApproachWide.BandSpeed[0])
                          .arg(t.ApproachData[d].ApproachWide.BandSpeed[1]);
          for (int m = 0; m < kMovementCount; ++m) {
            const auto& ms = p.Static.ApproachData[d].MovementData[m];
            l += QStringLiteral(" | p%1 s%2 o%3 y%4 r%5 w%6 f%7 min%8")
                     .arg(ms.PhaseNumber)
                     .arg(t.ApproachData[d].MovementData[m].Split)
                     .arg(int(t.ApproachData[d].MovementData[m].MovementTimingOptions))
                     .arg(ms.YellowTime)
                     .arg(ms.AllRedTime)
                     .arg(ms.WalkTime)
                     .arg(ms.FlashingDontWalkTime)
                     .arg(ms.MinimumSplit);
          }
          for (int g = 0; g < 3; ++g) {
            const auto& ls = p.Static.ApproachData[d].LaneGroupData[g];
            const auto& lt = t.ApproachData[d].LaneGroupData[g];
            l += QStringLiteral(" [n%1 w%2 sf%3 v%4 phf%5 sh%6]")
                     .arg(ls.NumOfLanes)
                     .arg(ls.AverageWidth)
                     .arg(ls.IdealSaturationFlow)
                     .arg(lt.Volume)
                     .arg(lt.PeakHourFactor)
                     .arg(int(ls.Shared));
          }
          l += QStringLiteral(" pl%1 rtor%2 cap%3")
                   .arg(int(p.Static.ApproachData[d].ApproachWide.PermittedLeftTurn))
                   .arg(int(p.Static.ApproachData[d].ApproachWide.RightTurnOnRed))
                   .arg(p.Static.ApproachData[d].ApproachWide.DownStreamCapacity);
          out << l;
        }
      }
    }
  }
  return out;
}

QByteArray savedDocument() {
  TMemoryStream stream;
  SaveDiagramInStream(nullptr, stream);
  return stream.Memory();
}

// Two signals on Main Street; at the first the side street's left-turn lanes
// turn in their through's phase (8 northbound, 4 southbound).
const char kLeftsInTheirThroughsPhase[] =
    "[Network]\r\n"
    "Network Settings\r\n"
    "RECORDNAME,DATA\r\n"
    "UTDFVERSION,8\r\n"
    "Metric,0\r\n"
    "yellowTime,3.5\r\n"
    "allRedTime,1.0\r\n"
    "Walk,7.0\r\n"
    "DontWalk,11.0\r\n"
    "HV,0.02\r\n"
    "PHF,0.92\r\n"
    "DefWidth,12\r\n"
    "DefFlow,1900\r\n"
    "vehLength,25\r\n"
    "\r\n"
    "[Nodes]\r\n"
    "Node Data\r\n"
    "INTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle Speed\r\n"
    "1,0,1000,1000,0,,,,,,\r\n"
    "11,1,300,1000,0,,,,,,\r\n"
    "2,0,2320,1000,0,,,,,,\r\n"
    "12,1,3020,1000,0,,,,,,\r\n"
    "15,1,2320,300,0,,,,,,\r\n"
    "16,1,2320,1700,0,,,,,,\r\n"
    "13,1,1000,300,0,,,,,,\r\n"
    "14,1,1000,1700,0,,,,,,\r\n"
    "\r\n"
    "[Links]\r\n"
    "Link Data\r\n"
    "RECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
    "Up ID,1,13,14,11,2,,,,\r\n"
    "Lanes,1,2,2,2,2,,,,\r\n"
    "Name,1,First Avenue,First Avenue,Main Street,Main Street,,,,\r\n"
    "Distance,1,700,700,700,1320,,,,\r\n"
    "Speed,1,30,30,40,40,,,,\r\n"
    "Time,1,15.9,15.9,11.9,22.5,,,,\r\n"
    "Up ID,2,15,16,1,12,,,,\r\n"
    "Lanes,2,2,2,2,2,,,,\r\n"
    "Name,2,Second Avenue,Second Avenue,Main Street,Main Street,,,,\r\n"
    "Distance,2,700,700,1320,700,,,,\r\n"
    "Speed,2,30,30,40,40,,,,\r\n"
    "Time,2,15.9,15.9,22.5,11.9,,,,\r\n"
    "Up ID,11,,,,1,,,,\r\n"
    "Name,11,,,,Main Street,,,,\r\n"
    "Distance,11,,,,700,,,,\r\n"
    "Speed,11,,,,40,,,,\r\n"
    "Up ID,12,,,2,,,,,\r\n"
    "Name,12,,,Main Street,,,,,\r\n"
    "Distance,12,,,700,,,,,\r\n"
    "Speed,12,,,40,,,,,\r\n"
    "Up ID,13,1,,,,,,,\r\n"
    "Name,13,First Avenue,,,,,,,\r\n"
    "Distance,13,700,,,,,,,\r\n"
    "Speed,13,30,,,,,,,\r\n"
    "Up ID,14,,1,,,,,,\r\n"
    "Name,14,,First Avenue,,,,,,\r\n"
    "Distance,14,,700,,,,,,\r\n"
    "Speed,14,,30,,,,,,\r\n"
    "Up ID,15,2,,,,,,,\r\n"
    "Name,15,Second Avenue,,,,,,,\r\n"
    "Distance,15,700,,,,,,,\r\n"
    "Speed,15,30,,,,,,,\r\n"
    "Up ID,16,,2,,,,,,\r\n"
    "Name,16,,Second Avenue,,,,,,\r\n"
    "Distance,16,,700,,,,,,\r\n"
    "Speed,16,,30,,,,,,\r\n"
    "\r\n"
    "[Lanes]\r\n"
    "Lane Group Data\r\n"
    "RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
    "Up Node,1,13,13,,14,14,,11,11,,2,2,,,\r\n"
    "Lanes,1,1,1,,1,1,,0,2,,0,2,,,\r\n"
    "Shared,1,0,2,,0,2,,0,0,,0,0,,,\r\n"
    "Phase1,1,8,8,,4,4,,,2,,,6,,,\r\n"
    "Volume,1,60,200,,70,210,,,800,,,760,,,\r\n"
    "PHF,1,0.92,0.92,,0.92,0.92,,0.92,0.92,,0.92,0.92,,,\r\n"
    "Up Node,2,,15,,,16,,,1,,,12,,,\r\n"
    "Lanes,2,0,2,,0,2,,0,2,,0,2,,,\r\n"
    "Phase1,2,,8,,,4,,,2,,,6,,,\r\n"
    "Volume,2,,300,,,280,,,820,,,760,,,\r\n"
    "PHF,2,,0.92,,,0.92,,,0.92,,,0.92,,,\r\n"
    "\r\n"
    "[Timeplans]\r\n"
    "Timing Plan Settings\r\n"
    "RECORDNAME,INTID,DATA\r\n"
    "Control Type,1,0\r\n"
    "Cycle Length,1,80.0\r\n"
    "Lock Timings,1,0\r\n"
    "Referenced To,1,0\r\n"
    "Reference Phase,1,206\r\n"
    "Offset,1,10.0\r\n"
    "Master,1,0\r\n"
    "Yield,1,0\r\n"
    "Node 0,1,1\r\n"
    "Node 1,1,0\r\n"
    "Control Type,2,0\r\n"
    "Cycle Length,2,80.0\r\n"
    "Lock Timings,2,0\r\n"
    "Referenced To,2,0\r\n"
    "Reference Phase,2,206\r\n"
    "Offset,2,30.0\r\n"
    "Master,2,0\r\n"
    "Yield,2,0\r\n"
    "Node 0,2,2\r\n"
    "Node 1,2,0\r\n"
    "\r\n"
    "[Phases]\r\n"
    "Phasing Data\r\n"
    "RECORDNAME,INTID,D2,D4,D6,D8\r\n"
    "BRP,1,111,211,121,221\r\n"
    "MinGreen,1,10,6,10,6\r\n"
    "MaxGreen,1,40.5,30.5,40.5,30.5\r\n"
    "Yellow,1,3.5,3.5,3.5,3.5\r\n"
    "AllRed,1,1,1,1,1\r\n"
    "MinSplit,1,20,20,20,20\r\n"
    "Start,1,10,55,10,55\r\n"
    "End,1,55,10,55,10\r\n"
    "BRP,2,111,211,121,221\r\n"
    "MinGreen,2,10,6,10,6\r\n"
    "MaxGreen,2,40.5,30.5,40.5,30.5\r\n"
    "Yellow,2,3.5,3.5,3.5,3.5\r\n"
    "AllRed,2,1,1,1,1\r\n"
    "MinSplit,2,20,20,20,20\r\n"
    "Start,2,30,75,30,75\r\n"
    "End,2,75,30,75,30\r\n";

}  // namespace

// The document's own combined export merged back into it changes nothing
// (names of intersections whose cross street has no name, speeds the file
// holds to the tenth, left-only ramps, left-turn lanes in their through's
// phase), and the merge leaves nothing for the next command to show.
TEST_F(UtdfCorridorImport, MergingTheOwnExportBackChangesNothing) {
  const ShapeFile shape(QStringLiteral("lefts-in-their-throughs-phase.csv"), kLeftsInTheirThroughsPhase);
  ASSERT_FALSE(shape.path.isEmpty());
  QStringList inputs{shape.path};
  for (const char* name : {"camp-verde.csv", "parker.csv", "phoenix-i10.csv", "phoenix-i17-camelback.csv"})
    inputs << corridor(name);
  for (const QString& input : inputs) {
    const QString name = QFileInfo(input).fileName();
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(open(input)) << told.toStdString();
    const QString exported = shape.dir.filePath(QStringLiteral("export-") + name);
    ASSERT_TRUE(ExportNewUTDFFile(exported)) << GetGlobalPlainErrorMsg().toStdString();
    const QByteArray before = savedDocument();
    const QStringList describedBefore = describeDocument();
    ResetGlobalErrorStore();
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    ASSERT_TRUE(ImportNewUTDFFile(exported, false, true, 0)) << GetGlobalPlainErrorMsg().toStdString();
    if (savedDocument() != before) {
      const QStringList describedAfter = describeDocument();
      std::string changed;
      for (qsizetype k = 0; k < std::max(describedBefore.size(), describedAfter.size()); ++k)
        if (describedBefore.value(k) != describedAfter.value(k))
          changed += "\n- " + describedBefore.value(k).toStdString() + "\n+ " + describedAfter.value(k).toStdString();
      ADD_FAILURE() << "the merge changed the document:" << changed;
    }
    EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
  }
}

namespace {

// Every intersection's offset, offset reference and side street flag, plan by
// plan, in diagram order.
std::vector<std::string> offsetReferences() {
  std::vector<std::string> out;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    for (IntersectionLink* i = route->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
      const TIntersectionParameters& p = *i->IntersectionParameters;
      for (size_t pl = 0; pl < p.TimingPlan.size(); ++pl) {
        const TIntersectionWideTimingPlanRecord& w = p.TimingPlan[pl].IntersectionWide;
        out.push_back(QStringLiteral("%1 #%2 plan %3: offset %4 reference %5 side street %6")
                          .arg(route->GetCaption())
                          .arg(p.Static.IntersectionWide.IDNumber)
                          .arg(pl)
                          .arg(w.Offset)
                          .arg(int(w.OffsetReference))
                          .arg(int(w.OffsetForSideStreet))
                          .toStdString());
      }
    }
  }
  return out;
}

}  // namespace

// Where the export names an intersection's reference point by other phases
// than the document (a reference the file's phases did not name, an end of
// green that is the end of both throughs), the merge of that export puts the
// phases where they were and keeps the intersection's own reference.
TEST_F(UtdfCorridorImport, MergingTheOwnExportBackKeepsEveryOffsetReference) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDir corridors(QStringLiteral(CORVANTA_SOURCE_DIR "/tests/utdf/corridors"));
  const QStringList files = corridors.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
  ASSERT_EQ(size_t(files.size()), std::size(utdfcorridor::kCorridors) + std::size(utdfcorridor::kLaterCorridors));
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(open(corridors.filePath(name))) << told.toStdString();
    const QString exported = dir.filePath(name);
    ASSERT_TRUE(ExportNewUTDFFile(exported)) << GetGlobalPlainErrorMsg().toStdString();
    const std::vector<std::string> before = offsetReferences();
    ResetGlobalErrorStore();
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    ASSERT_TRUE(ImportNewUTDFFile(exported, false, true, 0)) << GetGlobalPlainErrorMsg().toStdString();
    const std::vector<std::string> after = offsetReferences();
    ASSERT_EQ(before.size(), after.size());
    for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(before[k], after[k]);
  }
}

// An intersection takes the placeholder name ("Intersection #45") only where
// the file names no street but the artery's own on its legs; where the cross
// street turns at the junction (lake-havasu #45: SR95 north and south,
// Mulberry Ave to the east and northeast, no leg to the west) it is named
// after that street on the artery's diagram too, and the export names the
// cross street's legs so.
TEST_F(UtdfCorridorImport, NoPlaceholderNameWhereTheFileNamesTheCrossStreet) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDir corridors(QStringLiteral(CORVANTA_SOURCE_DIR "/tests/utdf/corridors"));
  const QStringList files = corridors.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
  ASSERT_EQ(size_t(files.size()), std::size(utdfcorridor::kCorridors) + std::size(utdfcorridor::kLaterCorridors));
  int placeholders = 0;
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    QFile f(corridors.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The street names the file's Links section gives each node's legs.
    std::map<int, std::set<QString>> streets;
    for (const QByteArray& raw : f.readAll().split('\n')) {
      const QStringList cells = QString::fromLatin1(raw).trimmed().split(u',');
      if (cells.size() < 3 || cells[0] != QLatin1String("Name")) continue;
      for (qsizetype c = 2; c < cells.size(); ++c)
        if (!cells[c].trimmed().isEmpty()) streets[cells[1].toInt()].insert(cells[c].trimmed());
    }
    ASSERT_TRUE(open(corridors.filePath(name))) << told.toStdString();
    for (int k = 0; k < Diagrams().Count(); ++k) {
      TDiagramRoute* route = Diagrams().At(k);
      for (IntersectionLink* i = route->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
        const auto& wide = i->IntersectionParameters->Static.IntersectionWide;
        if (!wide.NameOfInt.get().startsWith(QStringLiteral("Intersection #"))) continue;
        ++placeholders;
        std::set<QString> cross = streets[wide.IDNumber];
        cross.erase(route->GetCaption());
        EXPECT_TRUE(cross.empty()) << "#" << wide.IDNumber << " on " << route->GetCaption().toStdString()
                                   << " is named " << wide.NameOfInt.get().toStdString() << " though the file names "
                                   << cross.begin()->toStdString();
      }
    }
    if (name != QLatin1String("lake-havasu.csv")) continue;
    const QString exported = dir.filePath(name);
    ASSERT_TRUE(ExportNewUTDFFile(exported)) << GetGlobalPlainErrorMsg().toStdString();
    QFile out(exported);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(out.readAll());
    const qsizetype at = text.indexOf(QStringLiteral("\nName,45,"));
    ASSERT_GE(at, 0);
    const QString row = text.mid(at + 1, text.indexOf(u'\n', at + 1) - at - 1).trimmed();
    EXPECT_EQ(row.count(QStringLiteral("Mulberry Ave")), 2) << row.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Intersection #45"))) << row.toStdString();
  }
  // camp-verde's and kingman's unnamed signals, us60's #79 on 35th Ave,
  // kittelson's #79 and payson's seven (three of them on two arteries).
  EXPECT_EQ(placeholders, 17);
}
