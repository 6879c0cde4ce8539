// An export read back and exported again writes the same bytes, through
// dgmtool as a user runs it:
//  - a signal two diagrams hold writes one set of phase starts, those of
//    the instance that writes its offset and reference;
//  - a split-phased signal whose offset is referenced to the end of the
//    through that ends last is written against the through that ends first,
//    moved by the splits as held (not as the display rounds them), so that
//    the offset and the written phase starts agree;
//  - a controller whose offset names a phase only its member runs places
//    its own node's phases at their starts, not by an event of its own at
//    the other node's offset;
//  - a controller whose rings run the same spans in a barrier numbers each
//    ring's phases there by their starts;
//  - the external nodes the export invents at open legs come back at the
//    same place and number, whatever the angle and place of the streets,
//    their lengths against their coordinates, or the size of the IDs;
//  - a diamond whose rings leave time unused keeps its member's own phases
//    at their starts, wherever the file gives that time.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <vector>

#include "appbase/StreamRecords.h"
#include "documents/FileDispatch.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfDiamondDwellShapes.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfPlanRulesCheck.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"

// Named: the test programs are built as unity files.
namespace secondtrip {

using utdftool::dgmtool;
using utdftool::readText;
using utdftool::writeText;

QString seconds(double v) { return QString::number(v, 'g', 6); }

// The cells of a combined file's row Record of node Id, comma-joined; empty
// when the file has no such row.
QString row(const QString& file, const QString& record, int id) {
  const QString head = record + QStringLiteral(",%1,").arg(id);
  for (const QString& line : file.split(QStringLiteral("\r\n")))
    if (line.startsWith(head)) return line.mid(head.size());
  return {};
}

// Main Street runs north from signal 1 through 2 to 3; signal 2 runs its
// two throughs alone, each for the whole cycle (phases 2 and 6, one in each
// ring), its starts Shift s into the cycle. Its east leg leads to signal 4
// and on to 5 on Side Road, which crosses it there without lanes of its
// own: two diagrams hold signal 2, and on Side Road's it runs nothing.
QString twoDiagramsShape(double shift) {
  const double c = 60;
  const QString zero = QStringLiteral("0.0");
  const std::vector<utdfsmall::CrossingNode> nodes = {
      {1, 1000, 0, ",2,,", ",2,,,1,,,,,,,,,", ",2,,,6,,,,,,,,,", 206, zero},
      {2, 1000, 1000, "1,3,,4", ",2,,,2,,,,,,0,,,", ",2,,,6,,,,,,,,,", 206, zero},
      {3, 1000, 2000, "2,,,", ",1,,,2,,,,,,,,,", ",2,,,6,,,,,,,,,", 206, zero},
      {4, 2000, 1000, ",,2,5", ",,,,,,,2,,,1,,,", ",,,,,,,4,,,8,,,", 408, zero},
      {5, 3000, 1000, ",,4,", ",,,,,,,1,,,2,,,", ",,,,,,,4,,,8,,,", 408, zero}};
  QStringList t = utdfsmall::CrossingStreetsHead(nodes, seconds(c));
  t << QString() << QStringLiteral("[Phases]") << QStringLiteral("Phasing Data")
    << QStringLiteral("RECORDNAME,INTID,D2,D4,D6,D8");
  const QString s = seconds(std::fmod(shift, c)), g = seconds(c - 4.5), whole = seconds(c);
  for (const auto& n : nodes) {
    const bool main = n.id <= 3;
    const auto cells = [main](const QString& v) {
      return main ? QStringLiteral("%1,,%1,").arg(v) : QStringLiteral(",%1,,%1").arg(v);
    };
    t << QStringLiteral("BRP,%1,%2").arg(n.id).arg(main ? QStringLiteral("111,,121,") : QStringLiteral(",111,,121"))
      << QStringLiteral("MaxGreen,%1,%2").arg(n.id).arg(cells(g))
      << QStringLiteral("Yellow,%1,%2").arg(n.id).arg(cells(QStringLiteral("3.5")))
      << QStringLiteral("AllRed,%1,%2").arg(n.id).arg(cells(QStringLiteral("1")))
      << QStringLiteral("MinSplit,%1,%2").arg(n.id).arg(cells(whole))
      << QStringLiteral("Start,%1,%2").arg(n.id).arg(cells(s)) << QStringLiteral("End,%1,%2").arg(n.id).arg(cells(s));
  }
  return t.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

TEST(UtdfSecondTrip, ASignalTwoDiagramsHoldWritesTheStartsOfItsOffset) {
  for (const double shift : {7.0, 12.5}) {
    SCOPED_TRACE(QStringLiteral("starts %1 s into the cycle").arg(shift).toStdString());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const utdftool::Trips t = utdftool::trips(twoDiagramsShape(shift), dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    // What the shape is for: the signal's phases run the whole cycle.
    ASSERT_FALSE(row(t.first, QStringLiteral("BRP"), 2).isEmpty()) << t.first.toStdString();
    for (const char* record : {"Referenced To", "Reference Phase", "Offset", "Start", "End"})
      EXPECT_EQ(row(t.second, QLatin1String(record), 2).toStdString(),
                row(t.first, QLatin1String(record), 2).toStdString())
          << record;
    EXPECT_TRUE(t.first == t.second) << "the second export differs from the first";
    // A merge of the document's own export leaves the saved diagram file as it was.
    QString said;
    const QString read = dir.filePath(QStringLiteral("a.Dgm")), first = dir.filePath(QStringLiteral("first.csv")),
                  plain = dir.filePath(QStringLiteral("plain.Dgm")),
                  merged = dir.filePath(QStringLiteral("merged.Dgm"));
    ASSERT_TRUE(dgmtool({QStringLiteral("copy"), read, plain}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("merge-utdf"), read, first, merged}, &said)) << said.toStdString();
    QFile p(plain), m(merged);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly) && m.open(QIODevice::ReadOnly));
    EXPECT_TRUE(p.readAll() == m.readAll()) << "the merge of the document's own export changed the document";
  }
}

// Signal 1 on Main Street runs its four approaches one after another in one
// ring (split phasing on both streets): eastbound (phase 4), westbound (8),
// northbound (2), southbound (6), with splits of tenths of a second that the
// display rounds; signal 2 is a plain two-phase signal east of it.
const char kSplitPhased[] =
    "[Network]\nNetwork Settings\nRECORDNAME,DATA\nUTDFVERSION,8\nMetric,0\nyellowTime,3.5\nallRedTime,1.0\n\n"
    "[Nodes]\nNode Data\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle Speed\n"
    "1,0,1000,1000,0,,,,,,\n2,0,2200,1000,0,,,,,,\n11,1,300,1000,0,,,,,,\n12,1,2900,1000,0,,,,,,\n"
    "13,1,1000,300,0,,,,,,\n14,1,1000,1700,0,,,,,,\n15,1,2200,300,0,,,,,,\n16,1,2200,1700,0,,,,,,\n\n"
    "[Links]\nLink Data\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\n"
    "Up ID,1,13,14,11,2,,,,\nDistance,1,700,700,700,1200,,,,\nSpeed,1,30,30,40,40,,,,\n"
    "Up ID,2,15,16,1,12,,,,\nDistance,2,700,700,1200,700,,,,\nSpeed,2,30,30,40,40,,,,\n"
    "Up ID,11,,,,1,,,,\nDistance,11,,,,700,,,,\nUp ID,12,,,1,,,,,\nDistance,12,,,700,,,,,\n"
    "Up ID,13,,1,,,,,,\nDistance,13,,700,,,,,,\nUp ID,14,1,,,,,,,\nDistance,14,700,,,,,,,\n"
    "Up ID,15,,2,,,,,,\nDistance,15,,700,,,,,,\nUp ID,16,2,,,,,,,\nDistance,16,700,,,,,,,\n\n"
    "[Lanes]\nLane Group Data\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\n"
    "Lanes,1,1,1,,1,1,,1,2,,1,2,,,\nPhase1,1,2,2,,6,6,,4,4,,8,8,,,\n"
    "Volume,1,50,150,,40,140,,60,600,,70,520,,,\n"
    "Lanes,2,,1,,,1,,,2,,,2,,,\nPhase1,2,,4,,,4,,,2,,,2,,,\nVolume,2,,150,,,140,,,600,,,520,,,\n\n"
    "[Timeplans]\nTiming Plan Settings\nRECORDNAME,INTID,DATA\n"
    "Control Type,1,0\nCycle Length,1,100.0\nReferenced To,1,0\nReference Phase,1,4\nOffset,1,0.0\n"
    "Node 0,1,1\nNode 1,1,0\n"
    "Control Type,2,0\nCycle Length,2,100.0\nReferenced To,2,0\nReference Phase,2,202\nOffset,2,20.0\n"
    "Node 0,2,2\nNode 1,2,0\n\n"
    "[Phases]\nPhasing Data\nRECORDNAME,INTID,D2,D4,D6,D8\n"
    "BRP,1,211,111,212,112\nMaxGreen,1,19.9,17.9,21.1,23.1\nYellow,1,3.5,3.5,3.5,3.5\nAllRed,1,1,1,1,1\n"
    "Walk,1,7,7,7,7\nDontWalk,1,11,11,11,11\nMinSplit,1,22.4,22.4,22.4,22.4\n"
    "Start,1,50,0,74.4,22.4\nEnd,1,74.4,22.4,0,50\n"
    "BRP,2,111,211,,\nMaxGreen,2,55,35,,\nYellow,2,4,4,,\nAllRed,2,1,1,,\nMinSplit,2,10,10,,\n"
    "Start,2,20,80,,\nEnd,2,80,20,,\n";

class UtdfSecondTripReference : public UtdfExchangeTest {};

TEST_F(UtdfSecondTripReference, AnEndOfThroughOffsetOnSplitPhasingAgreesWithTheWrittenStarts) {
  const struct {
    const char* name;
    OffsetReferenceIndex reference;
  } cases[] = {{"end of through green", EndThrough},
               {"end of through walk", EndThroughWalk},
               {"end of through yellow", EndThroughYellow}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.csv")), read = dir.filePath(QStringLiteral("read.Dgm")),
                  held = dir.filePath(QStringLiteral("held.Dgm")), first = dir.filePath(QStringLiteral("first.csv")),
                  back = dir.filePath(QStringLiteral("back.Dgm")), second = dir.filePath(QStringLiteral("second.csv"));
    ASSERT_TRUE(writeText(in, QString::fromLatin1(kSplitPhased).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))));
    QString said;
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, read}, &said)) << said.toStdString();
    // The user sets signal 1's reference point; the offset stays as it is.
    QString told;
    ASSERT_TRUE(openTelling(read, told)) << told.toStdString();
    int set = 0;
    for (int k = 0; k < Diagrams().Count(); ++k)
      for (IntersectionLink* i = Diagrams().At(k)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
        TIntersectionParameters& p = *i->IntersectionParameters;
        if (p.Static.IntersectionWide.IDNumber != 1) continue;
        for (size_t n = 0; n < p.TimingPlan.size(); ++n) {
          TIntersectTimingPlanRecord& plan = p.TimingPlan[n];
          // What the shape is for: split phasing on both streets.
          ASSERT_TRUE(plan.ApproachData[DIRight].ApproachWide.LeftPhaseSeq == SplitLead ||
                      plan.ApproachData[DIRight].ApproachWide.LeftPhaseSeq == SplitLag);
          ASSERT_TRUE(plan.ApproachData[DIInto].ApproachWide.LeftPhaseSeq == SplitLead ||
                      plan.ApproachData[DIInto].ApproachWide.LeftPhaseSeq == SplitLag);
          plan.IntersectionWide.OffsetReference = c.reference;
          plan.IntersectionWide.OffsetForSideStreet = 0;
          // As an edit of the reference does, the bands start anew from it.
          const double cycle = n < Doc().NetworkTimingPlan.size() ? Doc().NetworkTimingPlan[n].CycleLength : 0.0;
          for (DirectionIndex d : {DIRight, DILeft})
            ResetNewBandOff(Diagrams().At(k)->ArterialParameters, p.Static, plan, kAllSpeedCategories, d, float(cycle));
          ++set;
        }
      }
    ASSERT_GT(set, 0);
    {
      TMemoryStream stream;
      SaveDiagramInStream(nullptr, stream);
      QFile f(held);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_EQ(f.write(stream.Memory()), stream.Memory().size());
    }
    resetWorld();
    InstallUtdfExchange();
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), held, first}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), first, back}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), back, second}, &said)) << said.toStdString();
    const QString a = readText(first), b = readText(second);
    for (const char* record : {"Referenced To", "Reference Phase", "Offset", "Start", "End"})
      EXPECT_EQ(row(b, QLatin1String(record), 1).toStdString(), row(a, QLatin1String(record), 1).toStdString())
          << record;
    EXPECT_TRUE(a == b) << "the second export differs from the first";
    // A merge of the document's own export leaves the saved diagram file as it was.
    const QString plain = dir.filePath(QStringLiteral("plain.Dgm")),
                  merged = dir.filePath(QStringLiteral("merged.Dgm"));
    ASSERT_TRUE(dgmtool({QStringLiteral("copy"), held, plain}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("merge-utdf"), held, first, merged}, &said)) << said.toStdString();
    QFile p(plain), m(merged);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly) && m.open(QIODevice::ReadOnly));
    EXPECT_EQ(testsupport::firstDifference(p.readAll(), m.readAll()), std::string())
        << "the merge of the document's own export changed the document";
  }
}

// Lanes that run on across the time a ring leaves unused, where the
// controller dwells in the phase before it: read as one run of the lanes,
// not as a phase lost, and written so that a second import reads the same.
// Signals whose throughs run 2 and then 3 past the dwell in 2, each on its
// own controller and one running both; the 150 s cycle leaves no time unused.
TEST(UtdfSecondTrip, ThroughsRunningOnAcrossADwellKeepTheirPhasesAndTheSecondTripWritesTheSameBytes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const bool oneController : {false, true})
    for (const double cycle : {150.0, 150.5, 152.5}) {
      SCOPED_TRACE(testing::Message() << "cycle " << cycle << " s" << (oneController ? ", one controller" : ""));
      const QString work = dir.filePath(QStringLiteral("c%1-%2").arg(cycle * 10).arg(int(oneController)));
      ASSERT_TRUE(QDir().mkpath(work));
      const utdftool::Trips t = utdftool::trips(utdfsmall::ThroughRestingIntoItsNextPhase(cycle, oneController), work);
      ASSERT_TRUE(t.ok) << t.said.toStdString();
      for (const char* lost : {"were left out of them", "in a ring", "ring longer than"})
        EXPECT_FALSE(t.said.contains(QLatin1String(lost))) << t.said.toStdString();
      // Node 1's throughs still run 3 after 2 in the export.
      EXPECT_TRUE(row(t.first, QStringLiteral("Phase2"), 1).contains(u'3')) << t.first.toStdString();
      EXPECT_EQ(testsupport::firstDifference(t.first.toUtf8(), t.second.toUtf8()), std::string())
          << t.said.toStdString();
    }
}

// The rows of a combined file's section.
QStringList section(const QString& file, const QString& name) {
  QStringList out;
  bool in = false;
  for (const QString& line : file.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(u'[')) in = line == name;
    else if (in && !line.isEmpty()) out << line;
  }
  return out;
}

// The export writes the diamond's unused time at the end of ring 1, between
// 4 and 2, which node 2's eastbound lanes run in a row: the second import
// still reads them as one run, and writes the same lanes and rings.
TEST(UtdfSecondTrip, LanesRunningAcrossTheUnusedTimeOfARingKeepTheirPhasesOnTheSecondTrip) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const double cycle : {90.0, 90.5, 91.0}) {
    SCOPED_TRACE(testing::Message() << "cycle " << cycle << " s");
    const QString work = dir.filePath(QStringLiteral("c%1").arg(cycle * 10));
    ASSERT_TRUE(QDir().mkpath(work));
    const utdftool::Trips t = utdftool::trips(utdfsmall::DiamondLeavingTimeUnused(cycle), work);
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    EXPECT_FALSE(t.said.contains(QLatin1String("were left out of them"))) << t.said.toStdString();
    // Node 2's eastbound lanes run two phases in the first export.
    EXPECT_FALSE(row(t.first, QStringLiteral("Phase2"), 2).isEmpty()) << t.first.toStdString();
    EXPECT_EQ(section(t.second, QStringLiteral("[Lanes]")).join(u'\n').toStdString(),
              section(t.first, QStringLiteral("[Lanes]")).join(u'\n').toStdString());
    EXPECT_EQ(row(t.second, QStringLiteral("BRP"), 1).toStdString(), row(t.first, QStringLiteral("BRP"), 1).toStdString());
  }
}

// A row's cells that hold a value, comma-joined.
QString filled(const QString& cells) {
  QStringList kept = cells.split(u',');
  kept.removeAll(QString());
  return kept.join(u',');
}

// A controller of two nodes whose rings leave part of a cycle unused, the
// file giving that time at the end of the street's barrier, or at the end of
// ring 1 where the member's lanes run on across it (as an export writes it):
// the second trip writes the bytes of the first, and a file of the export's
// own times is written back with them.
TEST(UtdfSecondTrip, AControllerOfTwoNodesWhoseRingsLeaveTimeUnusedWritesTheSameBytesOnTheSecondTrip) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* where;
    QString (*shape)(double);
    bool exportsTimes;  // the file's starts and ends are those an export writes
  } places[] = {{"after 2 and 5", utdfsmall::DiamondLeavingTimeUnused, false},
                {"after 4", utdfsmall::DiamondRestingIntoItsThrough, true}};
  for (const auto& place : places)
    for (const double cycle : {90.5, 91.0, 92.5}) {
      SCOPED_TRACE(testing::Message() << "cycle " << cycle << " s, unused time " << place.where);
      const QString work = dir.filePath(QStringLiteral("%1-%2").arg(&place - places).arg(cycle * 10));
      ASSERT_TRUE(QDir().mkpath(work));
      const QString in = place.shape(cycle);
      // What the shape is for: node 2's eastbound runs 4 and then 2.
      ASSERT_TRUE(in.contains(QStringLiteral("\r\nPhase2,2,,,,,,,,4,,,,\r\n"))) << in.toStdString();
      const utdftool::Trips t = utdftool::trips(in, work);
      ASSERT_TRUE(t.ok) << t.said.toStdString();
      for (const char* record : {"BRP", "Start", "End"}) {
        EXPECT_EQ(row(t.second, QLatin1String(record), 1).toStdString(),
                  row(t.first, QLatin1String(record), 1).toStdString())
            << record;
        if (place.exportsTimes && qstrcmp(record, "BRP") != 0)
          EXPECT_EQ(row(t.first, QLatin1String(record), 1).toStdString(),
                    filled(row(in, QLatin1String(record), 1)).toStdString())
              << record << " as the file has it";
      }
      EXPECT_EQ(testsupport::firstDifference(t.first.toUtf8(), t.second.toUtf8()), std::string())
          << t.said.toStdString();
    }
}

// Lanes that run on from the last phase of one ring into the first of the
// other, where the controller's rings take the barriers in turn and it
// dwells in the last over the time the cycle leaves unused: read as one run
// of the lanes, as they are where no time is left, and written so that a
// second import reads the same.
TEST(UtdfSecondTrip, LanesRunningAcrossTheBarrierOfRingsTakenInTurnKeepTheirPhasesOnTheSecondTrip) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const double cycle : {110.0, 110.5, 111.0}) {
    SCOPED_TRACE(testing::Message() << "cycle " << cycle << " s");
    const QString work = dir.filePath(QStringLiteral("c%1").arg(cycle * 10));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString in = utdfsmall::RingsTakingTheBarriersInTurn(cycle);
    // What the shape is for: phase 8 ends where 5 starts.
    ASSERT_TRUE(row(in, QStringLiteral("End"), 1).endsWith(QStringLiteral(",87.5,0"))) << in.toStdString();
    const utdftool::Trips t = utdftool::trips(in, work);
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    EXPECT_FALSE(t.said.contains(QLatin1String("were left out"))) << t.said.toStdString();
    // Node 1's eastbound lanes still run three phases in the export.
    EXPECT_FALSE(row(t.first, QStringLiteral("Phase3"), 1).isEmpty()) << t.first.toStdString();
    EXPECT_EQ(section(t.second, QStringLiteral("[Lanes]")).join(u'\n').toStdString(),
              section(t.first, QStringLiteral("[Lanes]")).join(u'\n').toStdString());
    EXPECT_EQ(testsupport::firstDifference(t.first.toUtf8(), t.second.toUtf8()), std::string())
        << t.said.toStdString();
  }
}

// The offset at the named point of the member's phase, and apart from it
// by 14 s and by 7 s: the controller's own avenue keeps its start on every
// trip, and a second trip writes the bytes of the first.
TEST(UtdfSecondTrip, AControllerWhoseOffsetNamesItsMembersPhaseKeepsItsOwnStarts) {
  const struct {
    int referencedTo;
    const char* offset;
  } cases[] = {{1, "14"}, {1, "0"}, {0, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "Referenced To " << c.referencedTo << ", offset " << c.offset);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = utdfsmall::MemberNamesTheReference(c.referencedTo, QString::fromLatin1(c.offset));
    const utdftool::Trips t = utdftool::trips(in, dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    // What the shape is for: the export names the controller's offset by the
    // member's phase, as the file does.
    ASSERT_EQ(row(t.first, QStringLiteral("Reference Phase"), 1).toStdString(), "1") << t.first.toStdString();
    // The file's columns run on past the controller's phases.
    QString starts = row(in, QStringLiteral("Start"), 1);
    while (starts.endsWith(u',')) starts.chop(1);
    EXPECT_EQ(row(t.first, QStringLiteral("Start"), 1).toStdString(), starts.toStdString());
    for (const char* record : {"Referenced To", "Offset", "BRP", "Start", "End"})
      EXPECT_EQ(row(t.second, QLatin1String(record), 1).toStdString(),
                row(t.first, QLatin1String(record), 1).toStdString())
          << record;
    EXPECT_TRUE(t.first == t.second) << "the second export differs from the first";
  }
}

// The times of two rings' phases that start together at a barrier differ
// in their last digits once the diagram holds them; where the second
// barrier runs the same spans in both rings, the phase a hair early kept
// its start a cycle after the barrier and the last position of its ring
// there (7 after 8). The controller's codes are the file's on every trip,
// and keep every rule of a plan; starts moved round the cycle.
TEST(UtdfSecondTrip, EqualSpansInBothRingsOfABarrierAreNumberedByTheirStarts) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const double shift : {0.0, 12.0, 40.0, 77.5}) {
    SCOPED_TRACE(testing::Message() << "starts " << shift << " s later");
    const QString work = dir.filePath(QStringLiteral("s%1").arg(shift * 10));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString in = utdfsmall::EqualSpansInBothRingsOfABarrier(shift);
    const utdftool::Trips t = utdftool::trips(in, work);
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    const corridorcheck::Table file = corridorcheck::Parse(in), first = corridorcheck::Parse(t.first),
                               second = corridorcheck::Parse(t.second);
    const auto codes = [](const corridorcheck::Table& table) {
      std::map<int, int> out;
      for (const auto& [p, c] : corridorcheck::RingCodes(table, 1)) out[p] = c.barrier * 100 + c.ring * 10 + c.position;
      return out;
    };
    // What the shape is for: eight phases in two rings and two barriers.
    ASSERT_EQ(codes(file).size(), 8u);
    EXPECT_EQ(codes(first), codes(file));
    EXPECT_EQ(codes(second), codes(file));
    planrules::Context context;
    context.before = &file;
    for (const corridorcheck::Table* written : {&first, &second}) {
      const QStringList breaks = planrules::Breaks(*written, 1, {1, 2}, context);
      EXPECT_TRUE(breaks.isEmpty()) << breaks.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(testsupport::firstDifference(t.first.toUtf8(), t.second.toUtf8()), std::string()) << t.said.toStdString();
  }
}

// A member whose westbound through idles before it, while its controller's
// own node runs a left: the member's avenue keeps its start on the first
// trip and the second trip writes the same bytes, whatever event of the
// cycle the controller's offset names (the start of 4 and 8, points before
// and after it, one near the cycle's end), and whether the member's
// eastbound runs on into 6 or idles through it. Idling through 6, the
// member's rings cannot run its westbound 16 s after its eastbound and its
// avenue where the controller's runs (the export names the phase it writes
// elsewhere): there the second trip alone is checked.
TEST(UtdfSecondTrip, AMembersPhasesKeepTheirStartsWhereverTheControllersOffsetFalls) {
  for (const bool eastOnSix : {true, false})
    for (const char* offset : {"43", "20", "100", "129.3"}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset
                                      << (eastOnSix ? ", eastbound on 5 and 6" : ", eastbound on 5"));
      QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      const QString in = utdfsmall::MemberIdlingBeforeItsThrough(QString::fromLatin1(offset), eastOnSix);
      const utdftool::Trips t = utdftool::trips(in, dir.path());
      ASSERT_TRUE(t.ok) << t.said.toStdString();
      const corridorcheck::Table file = corridorcheck::Parse(in), first = corridorcheck::Parse(t.first);
      // What the shape is for: the second node is the first's member.
      ASSERT_EQ(corridorcheck::ListingController(file, 2), 1);
      std::map<int, corridorcheck::PhaseTime> written;
      for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(first, 1)) written[p.number] = p;
      if (eastOnSix)
        for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(file, 1)) {
          const auto w = written.find(p.number);
          ASSERT_TRUE(w != written.end() && w->second.hasStart) << "phase " << p.number << " not written";
          EXPECT_LE(corridorcheck::Circular(p.start, w->second.start, 130), 0.1)
              << "phase " << p.number << " starts at " << p.start << " s, written at " << w->second.start << " s";
        }
      EXPECT_EQ(testsupport::firstDifference(t.first.toUtf8(), t.second.toUtf8()), std::string())
          << t.said.toStdString();
    }
}

// Three plain signals on Main Street (the small corridor), every leg ending
// at an external node of the file, which a diagram file does not keep: the
// export invents each of them. The streets turned by Degrees about signal 1
// and moved to Origin, the link lengths Stretch times the coordinates'
// distances, the IDs raised by Raise, the coordinates in tenths of a foot
// where Fraction is set.
struct InventedNodesShape {
  const char* name;
  double degrees;
  double originX, originY;
  double stretch;
  int raise;
  bool fraction;
};

QString inventedNodesShape(const InventedNodesShape& c) {
  const QString file =
      utdfsmall::Corridor{{utdfsmall::PlainSignal(1), utdfsmall::PlainSignal(2), utdfsmall::PlainSignal(3)}}.text();
  const double a = c.degrees * M_PI / 180;
  const auto id = [&c](const QString& cell) {
    bool ok = false;
    const int v = cell.toInt(&ok);
    return ok && v > 0 ? QString::number(v + c.raise) : cell;
  };
  const auto coordinate = [&c](double v) { return QString::number(v, 'f', c.fraction ? 1 : 0); };
  QStringList out;
  QString sectionName;
  for (const QString& line : file.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(u'[')) sectionName = line;
    QStringList cells = line.split(u',');
    bool node = false, numbered = false;
    if (cells.size() > 3) cells[0].toInt(&node);
    if (cells.size() > 1) cells[1].toInt(&numbered);
    if (sectionName == QStringLiteral("[Nodes]") && node) {
      const double x = cells[2].toDouble() - 1000, y = cells[3].toDouble() - 1000;
      cells[0] = id(cells[0]);
      cells[2] = coordinate(c.originX + x * std::cos(a) - y * std::sin(a));
      cells[3] = coordinate(c.originY + x * std::sin(a) + y * std::cos(a));
    } else if (numbered && sectionName != QStringLiteral("[Nodes]")) {
      cells[1] = id(cells[1]);
      if (cells[0] == QStringLiteral("Up ID") || cells[0].startsWith(QStringLiteral("Node ")))
        for (qsizetype k = 2; k < cells.size(); ++k) cells[k] = id(cells[k]);
      if (cells[0] == QStringLiteral("Distance"))
        for (qsizetype k = 2; k < cells.size(); ++k)
          if (!cells[k].isEmpty()) cells[k] = QString::number(std::round(cells[k].toDouble() * c.stretch));
    }
    out << cells.join(u',');
  }
  return out.join(QStringLiteral("\r\n"));
}

// The external nodes of a combined file: "id,x,y" each.
QStringList externalNodesOf(const QString& file) {
  QStringList out;
  for (const QString& line : section(file, QStringLiteral("[Nodes]"))) {
    const QStringList cells = line.split(u',');
    if (cells.size() > 3 && cells[1] == QStringLiteral("1")) out << QStringList{cells[0], cells[2], cells[3]}.join(u',');
  }
  return out;
}

TEST(UtdfSecondTrip, ExternalNodesTheExportInventsComeBackAtTheSamePlaceAndNumber) {
  const InventedNodesShape cases[] = {
      {"along the axes", 0, 1000, 1000, 1.0, 0, false},
      {"turned 30 degrees, far south and west", 30, -300000, -43666, 1.0, 0, false},
      {"turned -17 degrees, links longer than their coordinates", -17, 0, 0, 1.13, 0, false},
      {"turned 45 degrees, far north-east, IDs past 9000", 45, 2500000, 750000, 1.0, 9000, false},
      {"turned 10 degrees, coordinates in tenths, links shorter", 10, 1000.4, -999.6, 0.9083, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    ASSERT_TRUE(writeText(in, inventedNodesShape(c)));
    // The file read and exported three times over.
    QString said, from = in;
    QStringList exports;
    for (int k = 1; k <= 3; ++k) {
      const QString dgm = dir.filePath(QStringLiteral("%1.Dgm").arg(k)), csv = dir.filePath(QStringLiteral("%1.csv").arg(k));
      ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), from, dgm}, &said)) << said.toStdString();
      ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), dgm, csv}, &said)) << said.toStdString();
      exports << readText(csv);
      from = csv;
    }
    // What the shape is for: the export invents every end of the three
    // avenues and of Main Street.
    const QStringList first = externalNodesOf(exports[0]);
    ASSERT_EQ(first.size(), 8) << exports[0].toStdString();
    for (int k = 1; k < 3; ++k) {
      EXPECT_EQ(externalNodesOf(exports[k]).join(u' ').toStdString(), first.join(u' ').toStdString())
          << "export " << k + 1;
      EXPECT_EQ(testsupport::firstDifference(exports[0].toUtf8(), exports[k].toUtf8()), std::string())
          << "export " << k + 1;
    }
  }
}

// Two signals on Main Street; the second runs its avenue in split phases,
// southbound (left and through) in 4 from 45 s, then northbound in 8, and
// names its offset by phase 4 alone, or by both, at the start of 4's
// green. The first export names the start of the avenue's green by both
// throughs' phases ("408", first green); read back, that name is the start
// of the pair's throughs, not of two lefts of their own, so the second
// trip writes the bytes of the first.
TEST(UtdfSecondTrip, AnOffsetNamedBySplitPhasesOfTheCrossStreetIsWrittenAlikeOnTheSecondTrip) {
  for (const char* named : {"4", "408"}) {
    SCOPED_TRACE(testing::Message() << "Reference Phase " << named);
    utdfsmall::Signal first = utdfsmall::PlainSignal(1), split = utdfsmall::PlainSignal(2);
    split.phases = {{2, 112, 45, 0}, {6, 122, 45, 0}, {4, 211, 20, 45}, {8, 212, 25, 65}};
    split.lanes = {{QStringLiteral("EBT"), {2, 2}}, {QStringLiteral("WBT"), {2, 6}}, {QStringLiteral("SBL"), {1, 4}},
                   {QStringLiteral("SBT"), {1, 4}}, {QStringLiteral("NBL"), {1, 8}}, {QStringLiteral("NBT"), {1, 8}}};
    QString text = utdfsmall::Corridor{{first, split}}.text();
    text.replace(QStringLiteral("Reference Phase,2,2\r\n"),
                 QStringLiteral("Reference Phase,2,%1\r\n").arg(QLatin1String(named)));
    text.replace(QStringLiteral("Offset,2,0\r\n"), QStringLiteral("Offset,2,45\r\n"));
    ASSERT_EQ(row(text, QStringLiteral("Offset"), 2).toStdString(), "45");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const utdftool::Trips t = utdftool::trips(text, dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    // What the shape is for: the avenue's lefts run in their throughs'
    // phases, and the export names the reference by both.
    EXPECT_EQ(row(t.first, QStringLiteral("Reference Phase"), 2).toStdString(), "408") << t.first.toStdString();
    EXPECT_EQ(row(t.first, QStringLiteral("Offset"), 2).toStdString(), "45");
    for (const char* record : {"Referenced To", "Reference Phase", "Offset", "BRP", "Start", "End"})
      EXPECT_EQ(row(t.second, QLatin1String(record), 2).toStdString(),
                row(t.first, QLatin1String(record), 2).toStdString())
          << record;
    EXPECT_TRUE(t.first == t.second) << "the second export differs from the first";
  }
}

}  // namespace secondtrip
