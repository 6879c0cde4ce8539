// A single-point interchange between two plain signals on Main St: its ramps
// come in from the south and the north, each ramp's left protected in its
// own phase (4 and 8, run together) beside the other ramp's through, as an
// agency's file times them. The document's own export of it, merged back
// (dgmtool, combined file and table set, and File > Merge in the window),
// changes no byte; a second trip writes the first export's bytes.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"

namespace {

struct InterchangeCase {
  const char* name;
  // Node 2's rows of [Lanes] after its Up Node row's cells, and its phasing
  // rows: BRP, Start, End.
  const char* upNode;
  const char* lanes;
  const char* permitted;  // a PermPhase1 row's cells, or nullptr
  const char* brp;
  const char* start;
  const char* end;
};

// Node 2's lane groups NBL..WBR: the ramp from the south (21) turns left in
// 4 and goes through in 8, the one from the north (22) turns left in 8 and
// goes through in 4; Main St's lefts run protected in 1 and 5.
const InterchangeCase kInterchangeCases[] = {
    {"lefts leading, ramps without right turns", "21,21,,22,22,,1,1,,3,3,", "2,1,,2,1,,1,2,,1,2,", nullptr,
     "111,112,,211,121,122,,221", "15,30,,75,15,30,,75", "30,75,,15,30,75,,15"},
    {"lefts lagging and permitted too, ramps with right turns of no phase", "21,21,21,22,22,22,1,1,,3,3,",
     "2,1,1,2,1,1,1,2,,1,2,", ",,,,,,2,,,6,,", "112,111,,211,122,121,,221", "75,30,,90,75,30,,90",
     "90,75,,30,90,75,,30"},
};

QString interchangeLaneCells(const QString& cells) { return cells + QStringLiteral(",,,,,,,,,,,,,,"); }

QString interchangeFile(const InterchangeCase& k) {
  const QString lanes = interchangeLaneCells(QLatin1String(k.lanes));
  QString groups = QStringLiteral("Up Node,2,%1\r\nLanes,2,%2\r\nPhase1,2,%3\r\n")
                       .arg(interchangeLaneCells(QLatin1String(k.upNode)), lanes,
                            interchangeLaneCells(QStringLiteral("4,8,,8,4,,5,2,,1,6,")));
  if (k.permitted)
    groups += QStringLiteral("PermPhase1,2,%1\r\n").arg(interchangeLaneCells(QLatin1String(k.permitted)));
  const auto plainSignal = [](int id) {
    return QStringLiteral("Up Node,%1,,%2,,,%3,,,%4,,,%5,,,,,,,,,,,,,,,\r\nLanes,%1,,1,,,1,,,2,,,2,,,,,,,,,,,,,,,\r\n"
                          "Phase1,%1,,8,,,4,,,2,,,6,,,,,,,,,,,,,,,\r\n")
        .arg(id)
        .arg(id == 1 ? 14 : 16)
        .arg(id == 1 ? 13 : 15)
        .arg(id == 1 ? 11 : 2)
        .arg(id == 1 ? 2 : 12);
  };
  const auto plan = [](int id, int offset) {
    return QStringLiteral(
               "Control Type,%1,3\r\nCycle Length,%1,100.0\r\nLock Timings,%1,0\r\nReferenced To,%1,0\r\n"
               "Reference Phase,%1,206\r\nOffset,%1,%2\r\nMaster,%1,0\r\nYield,%1,0\r\nNode 0,%1,%1\r\nNode 1,%1,0\r\n")
        .arg(id)
        .arg(offset);
  };
  const auto plainPhases = [](int id) {
    return QStringLiteral(
               "BRP,%1,,111,,211,,121,,221\r\nMaxGreen,%1,,55.5,,35.5,,55.5,,35.5\r\nYellow,%1,,3.5,,3.5,,3.5,,3.5\r\n"
               "AllRed,%1,,1,,1,,1,,1\r\nMinSplit,%1,,10,,10,,10,,10\r\nStart,%1,,10,,70,,10,,70\r\n"
               "End,%1,,70,,10,,70,,10\r\n")
        .arg(id);
  };
  const QString lanesSum = k.permitted ? QStringLiteral("4,4,3,3") : QStringLiteral("3,3,3,3");
  return QStringLiteral(
             "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,3.5\r\n"
             "allRedTime,1.0\r\n\r\n[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z\r\n1,0,0,0,0\r\n2,0,1500,0,0\r\n"
             "3,0,3000,0,0\r\n11,1,-800,0,0\r\n12,1,3800,0,0\r\n13,1,0,700,0\r\n14,1,0,-700,0\r\n15,1,3000,700,0\r\n"
             "16,1,3000,-700,0\r\n21,1,1500,-600,0\r\n22,1,1500,600,0\r\n\r\n"
             "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB\r\n"
             "Up ID,1,14,13,11,2\r\nName,1,First Ave,First Ave,Main St,Main St\r\nDistance,1,700,700,800,1500\r\n"
             "Speed,1,30,30,40,40\r\n"
             "Up ID,2,21,22,1,3\r\nLanes,2,%1\r\nName,2,I-9 NB Ramp,I-9 SB Ramp,Main St,Main St\r\n"
             "Distance,2,600,600,1500,1500\r\nSpeed,2,35,35,40,40\r\n"
             "Up ID,3,16,15,2,12\r\nName,3,Third Ave,Third Ave,Main St,Main St\r\nDistance,3,700,700,1500,800\r\n"
             "Speed,3,30,30,40,40\r\n"
             "Up ID,11,,,,1\r\nName,11,,,,Main St\r\nUp ID,12,,,3,\r\nName,12,,,Main St,\r\n"
             "Up ID,13,1,,,\r\nName,13,First Ave,,,\r\nUp ID,14,,1,,\r\nName,14,,First Ave,,\r\n"
             "Up ID,15,3,,,\r\nName,15,Third Ave,,,\r\nUp ID,16,,3,,\r\nName,16,,Third Ave,,\r\n"
             "Up ID,21,,2,,\r\nName,21,,I-9 NB Ramp,,\r\nUp ID,22,2,,,\r\nName,22,I-9 SB Ramp,,,\r\n\r\n"
             "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,"
             "NEL,NET,NER,NWL,NWT,NWR,SEL,SET,SER,SWL,SWT,SWR,PED,HOLD\r\n")
             .arg(lanesSum) +
         plainSignal(1) + groups + plainSignal(3) +
         QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n") + plan(1, 10) +
         plan(2, 30) + plan(3, 10) +
         QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n") +
         plainPhases(1) +
         QStringLiteral("BRP,2,%1\r\nMaxGreen,2,10.5,40.5,,35.5,10.5,40.5,,35.5\r\nYellow,2,3.5,3.5,,3.5,3.5,3.5,,3.5\r\n"
                        "AllRed,2,1,1,,1,1,1,,1\r\nMinSplit,2,10,10,,10,10,10,,10\r\nStart,2,%2\r\nEnd,2,%3\r\n")
             .arg(QLatin1String(k.brp), QLatin1String(k.start), QLatin1String(k.end)) +
         plainPhases(3) + QStringLiteral("\r\n");
}

// The phase an export writes first for a lane group of node 2, "" for none.
QString interchangeLanePhase(const QString& exported, const char* group) {
  const corridorcheck::Table t = corridorcheck::Parse(exported);
  const auto* row = corridorcheck::Row(t, QStringLiteral("Lanes"), QStringLiteral("Phase1"), 2);
  if (!row) return QStringLiteral("(no Phase1 row)");
  const auto cell = row->find(QString::fromLatin1(group));
  return cell == row->end() ? QString() : cell->second;
}

}  // namespace

// Each ramp's left-turn lanes keep the phase the file gave them in the
// export (written without it, the next read took them for lanes no phase
// runs and the merge cut each ramp left's 40 s to its minimum); the export
// merged back through dgmtool as a combined file and as a table set gives
// the diagram file's bytes; a second trip writes the first export's bytes.
TEST(UtdfInterchangeLefts, RampLeftsBesideTheOtherRampsThroughMergeBackUnchanged) {
  for (const InterchangeCase& k : kInterchangeCases) {
    SCOPED_TRACE(k.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("interchange.csv")), a = dir.filePath(QStringLiteral("a.Dgm")),
                  first = dir.filePath(QStringLiteral("first.csv")), set = dir.filePath(QStringLiteral("set")),
                  plain = dir.filePath(QStringLiteral("plain.Dgm"));
    ASSERT_TRUE(utdftool::writeText(in, interchangeFile(k)));
    QString said;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, a}, &said)) << said.toStdString();
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), a, first}, &said)) << said.toStdString();
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf-set"), a, set}, &said)) << said.toStdString();
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("copy"), a, plain}, &said)) << said.toStdString();
    const QString exported = utdftool::readText(first);
    EXPECT_EQ(interchangeLanePhase(exported, "NBL").toStdString(), "4");
    EXPECT_EQ(interchangeLanePhase(exported, "SBL").toStdString(), "8");
    const QByteArray kept = testsupport::readFile(plain);
    ASSERT_FALSE(kept.isEmpty());
    for (const char* command : {"merge-utdf", "merge-utdf-set"}) {
      SCOPED_TRACE(command);
      const QString merged = dir.filePath(QString::fromLatin1(command) + QStringLiteral(".Dgm"));
      const bool combined = QLatin1String(command) == QLatin1String("merge-utdf");
      ASSERT_TRUE(utdftool::dgmtool({QString::fromLatin1(command), a, combined ? first : set, merged}, &said))
          << said.toStdString();
      const QByteArray after = testsupport::readFile(merged);
      EXPECT_TRUE(after == kept) << "the merge of the document's own export changed the diagram file: "
                                 << testsupport::firstDifference(kept, after);
    }
    QTemporaryDir tripDir;
    ASSERT_TRUE(tripDir.isValid());
    const utdftool::Trips t = utdftool::trips(interchangeFile(k), tripDir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    EXPECT_EQ(t.second.toStdString(), t.first.toStdString());
  }
}

namespace {

class UtdfInterchangeLeftsWindow : public utdfwindow::OpenAndSaveWindowTest {};

}  // namespace

// The same through the real main window: opened and saved (the export
// written over the file), saved as a diagram file; that file reopened and
// saved, and reopened, File > Merge from the export with every kind of data,
// saved: the same bytes.
TEST_F(UtdfInterchangeLeftsWindow, FileMergeOfTheOwnExportChangesNoByte) {
  int n = 0;
  for (const InterchangeCase& k : kInterchangeCases) {
    SCOPED_TRACE(k.name);
    const QString csv = dir.filePath(QStringLiteral("interchange-%1.csv").arg(n)),
                  dgm = dir.filePath(QStringLiteral("interchange-%1.Dgm").arg(n));
    ++n;
    ASSERT_TRUE(utdftool::writeText(csv, interchangeFile(k)));
    openAndSave(csv);
    expectMergeOfOwnExportChangesNoByte(dgm, csv);
  }
}
