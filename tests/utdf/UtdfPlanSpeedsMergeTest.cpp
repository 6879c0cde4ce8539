// Three signals on Main St, each crossing an avenue; the document holds two
// timing plans, and in one of them a link's design speed differs from its
// neighbours' and from the same link's in the other plan (as a user sets a
// speed of one plan in the intersection editor). A UTDF file carries one
// speed per link, the current plan's: the document's own export merged back
// (dgmtool, combined file and table set, and File > Merge in the window)
// leaves every plan's speeds, and every byte, as they were. Plans named
// otherwise than the export can write them (also cut to fit a column-aligned
// set's ID column) merge back into the plans they were written from.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "appbase/StreamRecords.h"
#include "documents/FileDispatch.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/UtdfDiagramIntersection.h"

namespace {

// Main St's speeds in the file: every link's given, or none (each then
// takes the default design speed, 28 mph).
QString planSpeedsCorridor(bool mainStreetSpeeds) {
  const QString m = mainStreetSpeeds ? QStringLiteral("30") : QString();
  const auto plainSignal = [](int id, int north, int south, int west, int east) {
    return QStringLiteral(
               "Up Node,%1,,%2,,,%3,,,%4,,,%5,,,,\r\nLanes,%1,,1,,,1,,,2,,,2,,,,\r\n"
               "Phase1,%1,,8,,,4,,,2,,,6,,,,\r\n")
        .arg(id)
        .arg(south)
        .arg(north)
        .arg(west)
        .arg(east);
  };
  const auto plan = [](int id, int offset) {
    return QStringLiteral(
               "Control Type,%1,3\r\nCycle Length,%1,100.0\r\nLock Timings,%1,0\r\nReferenced To,%1,0\r\n"
               "Reference Phase,%1,206\r\nOffset,%1,%2\r\nMaster,%1,0\r\nYield,%1,0\r\nNode 0,%1,%1\r\nNode 1,%1,0\r\n")
        .arg(id)
        .arg(offset);
  };
  const auto phases = [](int id) {
    return QStringLiteral(
               "BRP,%1,,111,,211,,121,,221\r\nMaxGreen,%1,,55.5,,35.5,,55.5,,35.5\r\nYellow,%1,,3.5,,3.5,,3.5,,3.5\r\n"
               "AllRed,%1,,1,,1,,1,,1\r\nMinSplit,%1,,10,,10,,10,,10\r\nStart,%1,,10,,70,,10,,70\r\n"
               "End,%1,,70,,10,,70,,10\r\n")
        .arg(id);
  };
  return QStringLiteral(
             "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,3.5\r\n"
             "allRedTime,1.0\r\n\r\n[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z\r\n1,0,0,0,0\r\n2,0,1500,0,0\r\n"
             "3,0,3000,0,0\r\n11,1,-800,0,0\r\n12,1,3800,0,0\r\n13,1,0,700,0\r\n14,1,0,-700,0\r\n15,1,1500,700,0\r\n"
             "16,1,1500,-700,0\r\n17,1,3000,700,0\r\n18,1,3000,-700,0\r\n\r\n"
             "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB\r\n"
             "Up ID,1,14,13,11,2\r\nName,1,First Ave,First Ave,Main St,Main St\r\nDistance,1,700,700,800,1500\r\n"
             "Speed,1,35,35,%1,%1\r\n"
             "Up ID,2,16,15,1,3\r\nName,2,Second Ave,Second Ave,Main St,Main St\r\nDistance,2,700,700,1500,1500\r\n"
             "Speed,2,35,35,%1,%1\r\n"
             "Up ID,3,18,17,2,12\r\nName,3,Third Ave,Third Ave,Main St,Main St\r\nDistance,3,700,700,1500,800\r\n"
             "Speed,3,35,35,%1,%1\r\n"
             "Up ID,11,,,,1\r\nName,11,,,,Main St\r\nDistance,11,,,,800\r\nSpeed,11,,,,%1\r\n"
             "Up ID,12,,,3,\r\nName,12,,,Main St,\r\nDistance,12,,,800,\r\nSpeed,12,,,%1,\r\n"
             "Up ID,13,1,,,\r\nName,13,First Ave,,,\r\nUp ID,14,,1,,\r\nName,14,,First Ave,,\r\n"
             "Up ID,15,2,,,\r\nName,15,Second Ave,,,\r\nUp ID,16,,2,,\r\nName,16,,Second Ave,,\r\n"
             "Up ID,17,3,,,\r\nName,17,Third Ave,,,\r\nUp ID,18,,3,,\r\nName,18,,Third Ave,,\r\n\r\n"
             "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,"
             "PED,HOLD\r\n")
             .arg(m) +
         plainSignal(1, 13, 14, 11, 2) + plainSignal(2, 15, 16, 1, 3) + plainSignal(3, 17, 18, 2, 12) +
         QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n") + plan(1, 10) +
         plan(2, 30) + plan(3, 50) +
         QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n") + phases(1) +
         phases(2) + phases(3) + QStringLiteral("\r\n");
}

struct PlanSpeedCase {
  const char* name;
  bool mainStreetSpeeds;  // the file gives Main St's speeds (30 mph), else none (28)
  int signal;             // position on the diagram of the approach whose speed differs
  DirectionIndex direction;
  int editedPlan;   // the plan whose speed differs (45 mph)
  int currentPlan;  // the plan current when exported and merged
};

const PlanSpeedCase kPlanSpeedCases[] = {
    {"a link between two signals, in the plan not current", true, 1, DIRight, 1, 0},
    {"a link between two signals, in the current plan", true, 1, DIRight, 1, 1},
    {"a link among links of the default speed", false, 1, DIRight, 1, 0},
    {"the other direction of a link", true, 1, DILeft, 1, 0},
    {"a side street", true, 1, DIInto, 1, 0},
    {"the link into the artery's first signal from beyond its end", true, 0, DILeft, 1, 0},
    {"the first plan's link, the second plan current", false, 2, DILeft, 0, 1},
};

// The design speed of every approach of every intersection in every plan,
// in the order of the diagrams and their intersections.
struct PlanSpeed {
  QString where;
  float speed;
};

std::vector<PlanSpeed> planDesignSpeeds() {
  std::vector<PlanSpeed> out;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    int position = 0;
    for (IntersectionLink* i = Diagrams().At(k)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight], ++position)
      for (size_t p = 0; p < i->IntersectionParameters->TimingPlan.size(); ++p)
        for (int d = 0; d < kDirectionCount; ++d)
          out.push_back(
              {QStringLiteral("diagram %1 signal %2 (#%3) plan %4 approach %5")
                   .arg(k)
                   .arg(position)
                   .arg(i->IntersectionParameters->Static.IntersectionWide.IDNumber)
                   .arg(p)
                   .arg(d),
               float(i->IntersectionParameters->TimingPlan[p].ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed])});
  }
  return out;
}

// "where: before -> after" for each speed that moved.
QStringList movedSpeeds(const std::vector<PlanSpeed>& before, const std::vector<PlanSpeed>& after) {
  QStringList out;
  if (before.size() != after.size())
    return {QStringLiteral("%1 speeds before, %2 after").arg(before.size()).arg(after.size())};
  for (size_t k = 0; k < before.size(); ++k)
    if (before[k].speed != after[k].speed)
      out << QStringLiteral("%1: %2 -> %3").arg(before[k].where).arg(before[k].speed).arg(after[k].speed);
  return out;
}

// The case's edit of the opened document: a second plan, a copy of the
// first, and one approach's design speed of 45 mph in the edited plan; the
// case's plan made current. False when the diagram has no such approach.
bool giveOwnSpeed(const PlanSpeedCase& c);

bool addPlanWithOwnSpeed(const PlanSpeedCase& c) {
  if (Diagrams().Count() != 1) return false;
  Doc().NetworkTimingPlan[0].TimingPlanName.set(QStringLiteral("AM"));
  DuplicateTimingPlan(false);
  Doc().NetworkTimingPlan[1].TimingPlanName.set(QStringLiteral("PM"));
  return giveOwnSpeed(c);
}

// The case's approach's design speed of 45 mph in the edited plan of the
// document's two, the case's plan made current.
bool giveOwnSpeed(const PlanSpeedCase& c) {
  IntersectionLink* i = Diagrams().At(0)->FirstIntersect[0];
  for (int k = 0; k < c.signal && i; ++k) i = i->NextIntersect[DIRight];
  if (!i || i->IntersectionParameters->TimingPlan.size() != 2) return false;
  i->IntersectionParameters->TimingPlan[size_t(c.editedPlan)]
      .ApproachData[c.direction]
      .ApproachWide.BandSpeed[scDesignSpeed] = 45.0f;
  Doc().NetworkStatic.CurrentTimingPlan = uint8_t(c.currentPlan);
  return true;
}

// The design speed of the case's approach in a plan of the opened document.
float editedSpeed(const PlanSpeedCase& c, size_t plan) {
  IntersectionLink* i = Diagrams().IsEmpty() ? nullptr : Diagrams().At(0)->FirstIntersect[0];
  for (int k = 0; k < c.signal && i; ++k) i = i->NextIntersect[DIRight];
  if (!i || plan >= i->IntersectionParameters->TimingPlan.size()) return -1;
  return i->IntersectionParameters->TimingPlan[plan].ApproachData[c.direction].ApproachWide.BandSpeed[scDesignSpeed];
}

QByteArray planSpeedsDocumentBytes() {
  TMemoryStream stream;
  SaveDiagramInStream(nullptr, stream);
  return stream.Memory();
}

class UtdfPlanSpeedsMerge : public UtdfExchangeTest {
 protected:
  // The corridor opened from `dir`, its plans made by `makePlans`, saved as a
  // diagram file and copied by dgmtool to `plain`: the file a merge of its
  // own export must give back byte for byte.
  template <typename MakePlans>
  void copyCorridorWithPlans(const QTemporaryDir& dir, MakePlans makePlans, const QString& plain) {
    const QString csv = dir.filePath(QStringLiteral("corridor.csv")), a = dir.filePath(QStringLiteral("a.Dgm"));
    ASSERT_TRUE(utdftool::writeText(csv, planSpeedsCorridor(true)));
    QString told;
    ASSERT_TRUE(openTelling(csv, told)) << told.toStdString();
    ASSERT_TRUE(makePlans());
    ASSERT_TRUE(testsupport::writeFile(a, planSpeedsDocumentBytes()));
    QString said;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("copy"), a, plain}, &said)) << said.toStdString();
  }
};

}  // namespace

// Through dgmtool: the document of each case saved as a diagram file, its
// own combined export and table set merged back into it: each merged file is
// the file's plain copy, byte for byte, and every plan keeps its speeds.
TEST_F(UtdfPlanSpeedsMerge, EachPlansLinkSpeedsSurviveAMergeOfTheOwnExportThroughDgmtool) {
  for (const PlanSpeedCase& c : kPlanSpeedCases) {
    SCOPED_TRACE(c.name);
    resetWorld();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("corridor.csv")), a = dir.filePath(QStringLiteral("a.Dgm")),
                  first = dir.filePath(QStringLiteral("first.csv")), set = dir.filePath(QStringLiteral("set")),
                  plain = dir.filePath(QStringLiteral("plain.Dgm"));
    ASSERT_TRUE(utdftool::writeText(csv, planSpeedsCorridor(c.mainStreetSpeeds)));
    QString told;
    ASSERT_TRUE(openTelling(csv, told)) << told.toStdString();
    ASSERT_TRUE(addPlanWithOwnSpeed(c));
    ASSERT_TRUE(testsupport::writeFile(a, planSpeedsDocumentBytes()));
    QString said;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("copy"), a, plain}, &said)) << said.toStdString();
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), plain, first}, &said)) << said.toStdString();
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf-set"), plain, set}, &said)) << said.toStdString();
    resetWorld();
    ASSERT_TRUE(openTelling(plain, told)) << told.toStdString();
    const std::vector<PlanSpeed> before = planDesignSpeeds();
    // The case shows something: the two plans' speeds differ on the link.
    ASSERT_EQ(Doc().timingPlanCount(), 2);
    ASSERT_NE(editedSpeed(c, 0), editedSpeed(c, 1));
    const QByteArray kept = testsupport::readFile(plain);
    ASSERT_FALSE(kept.isEmpty());
    for (const char* command : {"merge-utdf", "merge-utdf-set"}) {
      SCOPED_TRACE(command);
      const QString merged = dir.filePath(QString::fromLatin1(command) + QStringLiteral(".Dgm"));
      const bool combined = QLatin1String(command) == QLatin1String("merge-utdf");
      ASSERT_TRUE(utdftool::dgmtool({QString::fromLatin1(command), plain, combined ? first : set, merged}, &said))
          << said.toStdString();
      const QByteArray after = testsupport::readFile(merged);
      EXPECT_TRUE(after == kept) << "the merge of the document's own export changed the diagram file: "
                                 << testsupport::firstDifference(kept, after);
      resetWorld();
      ASSERT_TRUE(openTelling(merged, told)) << told.toStdString();
      const QStringList moved = movedSpeeds(before, planDesignSpeeds());
      EXPECT_TRUE(moved.isEmpty()) << moved.join(QLatin1Char('\n')).toStdString();
    }
  }
}

namespace {

class UtdfPlanSpeedsMergeWindow : public utdfwindow::OpenAndSaveWindowTest {};

}  // namespace

// The same through the real main window: the corridor opened and saved,
// the second plan added with its own speed, saved again over the file (the
// export written anew), saved as a diagram file; that file reopened and
// saved, and reopened, File > Merge from the export with every kind of data,
// saved: the same bytes.
TEST_F(UtdfPlanSpeedsMergeWindow, FileMergeOfTheOwnExportKeepsEachPlansLinkSpeeds) {
  int n = 0;
  for (const PlanSpeedCase& c : kPlanSpeedCases) {
    SCOPED_TRACE(c.name);
    const QString csv = dir.filePath(QStringLiteral("plan-speeds-%1.csv").arg(n)),
                  dgm = dir.filePath(QStringLiteral("plan-speeds-%1.Dgm").arg(n));
    ++n;
    ASSERT_TRUE(utdftool::writeText(csv, planSpeedsCorridor(c.mainStreetSpeeds)));
    openAndSave(csv);
    ASSERT_TRUE(addPlanWithOwnSpeed(c));
    Doc().DocumentSaved = false;
    rec.answers = {mrNo};
    action("FileSave")->trigger();
    QApplication::processEvents();
    rec.answers.clear();
    expectMergeOfOwnExportChangesNoByte(dgm, csv);
  }
}

namespace {

// Plan names the export cannot write as they are held: a blank name (written
// "DEFAULT"), the program's copy of an unnamed plan ("Copy of ", written
// without its trailing blank), a name with a comma (written with a semicolon), and
// a held name equal to the label the export gives the other plan.
struct PlanNamesCase {
  const char* name;
  const char* first;
  const char* second;  // nullptr: the program's copy of the first plan keeps its own name
  int currentPlan;     // the plan current when exported and merged
};

const PlanNamesCase kPlanNamesCases[] = {
    {"two named plans", "AM", "PM", 0},
    {"two named plans, the second current", "AM", "PM", 1},
    {"an unnamed plan and its copy", "", nullptr, 0},
    {"an unnamed plan and its copy, the copy current", "", nullptr, 1},
    {"a plan named with a comma and its copy, the copy current", "AM, east", nullptr, 1},
    {"a plan named as the export names an unnamed one, then an unnamed plan", "DEFAULT", "", 0},
    {"a plan named as the export names an unnamed one, then an unnamed plan, current", "DEFAULT", "", 1},
};

// The opened document with the case's two plans; in the plan not current
// the second signal's offset is 20 % of the cycle later and a link between
// two signals has its own design speed, so a file plan read into the other
// plan changes the document.
bool addNamedPlans(const PlanNamesCase& c) {
  if (Diagrams().Count() != 1 || Doc().timingPlanCount() != 1) return false;
  Doc().NetworkTimingPlan[0].TimingPlanName.set(QString::fromUtf8(c.first));
  DuplicateTimingPlan(false);
  if (c.second) Doc().NetworkTimingPlan[1].TimingPlanName.set(QString::fromUtf8(c.second));
  IntersectionLink* second = Diagrams().At(0)->FirstIntersect[0];
  second = second ? second->NextIntersect[DIRight] : nullptr;
  if (!second || second->IntersectionParameters->TimingPlan.size() != 2) return false;
  // The record is packed: its fields are read and written by value.
  auto& wide = second->IntersectionParameters->TimingPlan[size_t(1 - c.currentPlan)].IntersectionWide;
  const float offset = wide.Offset;
  wide.Offset = std::fmod(offset + 20.0f, 100.0f);
  return giveOwnSpeed({c.name, true, 1, DIRight, 1 - c.currentPlan, c.currentPlan});
}

}  // namespace

// A document whose plans' names the export writes otherwise, its own
// combined export (the current plan's, without a plan ID) and table set (every
// plan's, by ID) merged back through dgmtool: each merged file is the file's
// plain copy, byte for byte, with as many plans.
TEST_F(UtdfPlanSpeedsMerge, PlansTheExportNamesOtherwiseMatchTheirOwnOnAMergeOfTheOwnExport) {
  for (const PlanNamesCase& c : kPlanNamesCases) {
    SCOPED_TRACE(c.name);
    resetWorld();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("first.csv")), set = dir.filePath(QStringLiteral("set")),
                  plain = dir.filePath(QStringLiteral("plain.Dgm"));
    ASSERT_NO_FATAL_FAILURE(copyCorridorWithPlans(dir, [&c] { return addNamedPlans(c); }, plain));
    QString told, said;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), plain, first}, &said)) << said.toStdString();
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf-set"), plain, set}, &said)) << said.toStdString();
    const QByteArray kept = testsupport::readFile(plain);
    ASSERT_FALSE(kept.isEmpty());
    for (const char* command : {"merge-utdf", "merge-utdf-set"}) {
      SCOPED_TRACE(command);
      const QString merged = dir.filePath(QString::fromLatin1(command) + QStringLiteral(".Dgm"));
      const bool combined = QLatin1String(command) == QLatin1String("merge-utdf");
      ASSERT_TRUE(utdftool::dgmtool({QString::fromLatin1(command), plain, combined ? first : set, merged}, &said))
          << said.toStdString();
      resetWorld();
      ASSERT_TRUE(openTelling(merged, told)) << told.toStdString();
      EXPECT_EQ(Doc().timingPlanCount(), 2);
      const QByteArray after = testsupport::readFile(merged);
      EXPECT_TRUE(after == kept) << "the merge of the document's own export changed the diagram file (" << kept.size()
                                 << " bytes, " << after.size()
                                 << " after): " << testsupport::firstDifference(kept, after);
    }
  }
}

namespace {

// A file plan ID against the document's plan names: the plan the export
// writes with that ID, else the one of that name; an ID no plan has is a
// new plan (the number of plans), or with one plan in the file the current.
struct PlanIdCase {
  const char* name;
  QStringList plans;  // the document's plan names; the second is current
  QString id;
  bool oneFilePlan;  // the file holds no other plan
  int expected;
};

const PlanIdCase kPlanIdCases[] = {
    {"an unnamed plan, as written", {"", "Copy of "}, "DEFAULT", false, 0},
    {"the copy of an unnamed plan, as written", {"", "Copy of "}, "Copy of", false, 1},
    {"in other letter case", {"", "Copy of "}, "COPY OF", false, 1},
    {"a plan the document lacks", {"", "Copy of "}, "Midday", false, 2},
    {"a plan the document lacks, the file's only one", {"", "Copy of "}, "Midday", true, 1},
    {"a file without plan IDs", {"", "Copy of "}, "", true, 1},
    {"a name with a comma, as written", {"AM, east", "Copy of AM, east"}, "Copy of AM; east", false, 1},
    {"a name the export changes, as written", {"DEFAULT", ""}, "DEFAULTA", false, 0},
    {"the name of one plan that the export writes for the other", {"DEFAULT", ""}, "DEFAULT", false, 1},
    {"a held name", {"AM", "PM"}, "pm", false, 1},
    {"a name with outer blanks", {" AM ", "PM"}, "AM", false, 0},
};

}  // namespace

// Each case's file plan ID taken to the document's plan; the second plan
// is current.
TEST_F(UtdfPlanSpeedsMerge, AFilePlanIsTheDocumentsPlanTheExportWritesWithItsID) {
  for (const PlanIdCase& c : kPlanIdCases) {
    SCOPED_TRACE(c.name);
    resetWorld();
    Doc().NetworkTimingPlan.resize(size_t(c.plans.size()));
    for (int k = 0; k < c.plans.size(); ++k) Doc().NetworkTimingPlan[size_t(k)].TimingPlanName.set(c.plans[k]);
    Doc().NetworkStatic.CurrentTimingPlan = 1;
    EXPECT_EQ(GetVORNATimingPlanWithName(c.id, c.oneFilePlan), c.expected) << c.id.toStdString();
  }
}

namespace {

class UtdfPlanNamesSetMergeWindow : public utdfwindow::SetDialogWindowTest {
 protected:
  // The corridor opened as `stem`.csv, its plans made by `makePlans`, saved
  // as `stem`.Dgm, reopened and saved again: that file's bytes in `plain`.
  template <typename MakePlans>
  void saveCorridorWithPlans(const QString& stem, MakePlans makePlans, QString& dgm, QByteArray& plain) {
    const QString csv = dir.filePath(stem + QStringLiteral(".csv"));
    dgm = dir.filePath(stem + QStringLiteral(".Dgm"));
    ASSERT_TRUE(utdftool::writeText(csv, planSpeedsCorridor(true)));
    trigger("FileOpen", csv, 1);
    ASSERT_EQ(Doc().DocumentFileName, csv) << said().toStdString();
    ASSERT_TRUE(makePlans());
    trigger("FileSaveAs", dgm, kDiagramFileType);
    trigger("FileOpen", dgm, 1);
    ASSERT_EQ(Doc().DocumentFileName, dgm) << said().toStdString();
    action("FileSave")->trigger();
    QApplication::processEvents();
    plain = testsupport::readFile(dgm);
    ASSERT_FALSE(plain.isEmpty());
  }
};

}  // namespace

// Through the real main window: the corridor opened, the case's plans made,
// saved as a diagram file, reopened and saved; its table set exported with
// File > UTDF Transfer, the file reopened, the set merged with the same
// dialog and the file saved: the same bytes, as many plans.
TEST_F(UtdfPlanNamesSetMergeWindow, AMergeOfTheOwnSetKeepsThePlans) {
  int n = 0;
  for (const PlanNamesCase& c : kPlanNamesCases) {
    SCOPED_TRACE(c.name);
    const QString base = dir.filePath(QStringLiteral("plan-names-%1-").arg(n));
    QString dgm;
    QByteArray plain;
    ASSERT_NO_FATAL_FAILURE(
        saveCorridorWithPlans(QStringLiteral("plan-names-%1").arg(n), [&c] { return addNamedPlans(c); }, dgm, plain));
    ++n;
    ASSERT_NO_FATAL_FAILURE(runSetDialog(base, &TUtdfFilesDlg::ExportBtn));
    ASSERT_FALSE(testsupport::readFile(base + QStringLiteral("Timing.CSV")).isEmpty());
    trigger("FileOpen", dgm, 1);
    ASSERT_NO_FATAL_FAILURE(runSetDialog(base, &TUtdfFilesDlg::MergeBtn));
    EXPECT_EQ(Doc().timingPlanCount(), 2);
    action("FileSave")->trigger();
    QApplication::processEvents();
    const QByteArray after = testsupport::readFile(dgm);
    EXPECT_TRUE(after == plain) << "the merge of the document's own set changed the diagram file (" << plain.size()
                                << " bytes, " << after.size()
                                << " after): " << testsupport::firstDifference(plain, after);
  }
}

namespace {

// Plan names a column-aligned table set cannot write whole: its PlanID
// column holds an ID of at most 10 characters (the last 10 of a longer
// name), and IDs that come out equal are made different.
struct AlignedPlansCase {
  const char* name;
  std::vector<const char*> plans;
  int currentPlan;  // the plan current when exported and merged
};

const AlignedPlansCase kAlignedPlansCases[] = {
    {"names of 9 and 10 characters", {"Weekday 9", "Saturday10"}, 1},
    {"a name of 11 characters", {"Plan11Chars", "PM"}, 0},
    {"a name of 25 characters", {"Weekday Morning Peak Plan", "PM"}, 1},
    {"two long names sharing their first 10 characters", {"Timing Plan 1", "Timing Plan 2"}, 0},
    {"two long names sharing their last 10 characters", {"Weekday Timing Plan 1", "Weekend Timing Plan 1"}, 1},
    {"three names whose cut IDs clash in a chain",
     {"Weekday Timing Plan 1", "Weekend Timing Plan 1", "Timing Plan 2"},
     2},
    {"a long name cut to another plan's name", {"Timing Plan 1", "ing Plan 1"}, 0},
    {"a long name whose last 10 characters begin with a blank", {"Morning Peak Plan", "PM"}, 0},
    {"an unnamed plan and a long name", {"", "Evening Timing Plan 1"}, 1},
};

// The opened corridor with the case's plans, each a copy of the first; in
// each further plan the second signal's offset moves by its own amount, so
// a file plan read into another plan changes the document.
bool addAlignedPlans(const AlignedPlansCase& c) {
  if (Diagrams().Count() != 1 || Doc().timingPlanCount() != 1 || c.plans.empty()) return false;
  Doc().NetworkTimingPlan[0].TimingPlanName.set(QString::fromUtf8(c.plans[0]));
  for (size_t k = 1; k < c.plans.size(); ++k) {
    DuplicateTimingPlan(false);
    if (Doc().timingPlanCount() != int(k) + 1) return false;
    Doc().NetworkTimingPlan[k].TimingPlanName.set(QString::fromUtf8(c.plans[k]));
  }
  IntersectionLink* second = Diagrams().At(0)->FirstIntersect[0];
  second = second ? second->NextIntersect[DIRight] : nullptr;
  if (!second || second->IntersectionParameters->TimingPlan.size() != c.plans.size()) return false;
  for (size_t k = 1; k < c.plans.size(); ++k) {
    auto& wide = second->IntersectionParameters->TimingPlan[k].IntersectionWide;
    const float offset = wide.Offset;
    wide.Offset = std::fmod(offset + 17.0f * float(k), 100.0f);
  }
  Doc().NetworkStatic.CurrentTimingPlan = uint8_t(c.currentPlan);
  return true;
}

// What keeps a column-aligned Timing table from giving each plan of each
// signal back: a plan ID that fills the 11-character PlanID column (the
// node ID then follows without a blank) and a signal with fewer distinct
// plan IDs than plans.
QStringList alignedPlanIdFaults(const QString& timingDat, int plans) {
  QStringList faults;
  std::map<int, std::set<QString>> ids;
  std::map<int, int> rows;
  int lines = 0;
  for (const QString& line : timingDat.split(QStringLiteral("\r\n"))) {
    if (line.trimmed().isEmpty() || line.startsWith(QStringLiteral("Timing Plans")) ||
        line.startsWith(QStringLiteral("PlanID")))
      continue;
    ++lines;
    if (line.size() > 10 && line.at(10) != QLatin1Char(' '))
      faults << QStringLiteral("a plan ID fills its column: \"%1\"").arg(line);
    bool isNode = false;
    const int node = line.mid(11, 5).trimmed().toInt(&isNode);
    if (!isNode) {
      faults << QStringLiteral("no signal ID after the plan ID: \"%1\"").arg(line);
      continue;
    }
    ids[node].insert(line.left(11).trimmed());
    ++rows[node];
  }
  if (lines == 0) faults << QStringLiteral("no plan rows");
  for (const auto& [node, count] : rows)
    if (count != plans || int(ids[node].size()) != plans)
      faults << QStringLiteral("signal %1: %2 rows, %3 distinct plan IDs, %4 plans")
                    .arg(node)
                    .arg(count)
                    .arg(ids[node].size())
                    .arg(plans);
  return faults;
}

}  // namespace

// Each case's document saved as a diagram file, its column-aligned table set
// written by one run of dgmtool and merged back by another (as in a later
// session): every plan ID keeps to its column and differs from the signal's
// other plans' IDs, and the merged file is the plain copy, byte for byte,
// with as many plans.
TEST_F(UtdfPlanSpeedsMerge, AColumnAlignedSetOfTheOwnPlansMergesBackInALaterSession) {
  for (const AlignedPlansCase& c : kAlignedPlansCases) {
    SCOPED_TRACE(c.name);
    resetWorld();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString set = dir.filePath(QStringLiteral("set.Dat")), plain = dir.filePath(QStringLiteral("plain.Dgm")),
                  merged = dir.filePath(QStringLiteral("merged.Dgm"));
    ASSERT_NO_FATAL_FAILURE(copyCorridorWithPlans(dir, [&c] { return addAlignedPlans(c); }, plain));
    QString told, said;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf-set"), plain, set}, &said)) << said.toStdString();
    const QString timing = utdftool::readText(dir.filePath(QStringLiteral("setTiming.Dat")));
    const QStringList faults = alignedPlanIdFaults(timing, int(c.plans.size()));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString() << "\n" << timing.toStdString();
    const QByteArray kept = testsupport::readFile(plain);
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("merge-utdf-set"), plain, set, merged}, &said)) << said.toStdString();
    resetWorld();
    ASSERT_TRUE(openTelling(merged, told)) << told.toStdString();
    QStringList names;
    for (int k = 0; k < Doc().timingPlanCount(); ++k) names << Doc().NetworkTimingPlan[size_t(k)].TimingPlanName.get();
    EXPECT_EQ(Doc().timingPlanCount(), int(c.plans.size())) << names.join(QStringLiteral(" | ")).toStdString();
    const QByteArray after = testsupport::readFile(merged);
    EXPECT_TRUE(after == kept) << "the merge of the document's own column-aligned set changed the diagram file ("
                               << kept.size() << " bytes, " << after.size()
                               << " after): " << testsupport::firstDifference(kept, after);
  }
}

// Through the real main window: each case's plans made on the opened
// corridor, saved as a diagram file, reopened and saved; the set written as
// column-aligned .Dat files with File > UTDF Transfer; the file reopened,
// the set merged with the same dialog and the file saved: the same bytes,
// as many plans. Then once more as in a later session (the UTDF state as the
// program starts with it).
TEST_F(UtdfPlanNamesSetMergeWindow, AMergeOfTheOwnColumnAlignedSetKeepsThePlans) {
  int n = 0;
  for (const AlignedPlansCase& c : kAlignedPlansCases) {
    SCOPED_TRACE(c.name);
    const QString base = dir.filePath(QStringLiteral("aligned-%1-").arg(n));
    QString dgm;
    QByteArray plain;
    ASSERT_NO_FATAL_FAILURE(
        saveCorridorWithPlans(QStringLiteral("aligned-%1").arg(n), [&c] { return addAlignedPlans(c); }, dgm, plain));
    ++n;
    ASSERT_NO_FATAL_FAILURE(runSetDialog(base, &TUtdfFilesDlg::ExportBtn, QStringLiteral(".Dat")));
    const QString timing = utdftool::readText(base + QStringLiteral("Timing.Dat"));
    const QStringList faults = alignedPlanIdFaults(timing, int(c.plans.size()));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString() << "\n" << timing.toStdString();
    for (const bool laterSession : {false, true}) {
      SCOPED_TRACE(laterSession ? "in a later session" : "in the same session");
      if (laterSession) {
        ResetUtdfState();
        UtdfIntersections().Clear();
      }
      trigger("FileOpen", dgm, 1);
      ASSERT_EQ(Doc().DocumentFileName, dgm) << said().toStdString();
      ASSERT_NO_FATAL_FAILURE(runSetDialog(base, &TUtdfFilesDlg::MergeBtn, QStringLiteral(".Dat")));
      QStringList names;
      for (int k = 0; k < Doc().timingPlanCount(); ++k)
        names << Doc().NetworkTimingPlan[size_t(k)].TimingPlanName.get();
      EXPECT_EQ(Doc().timingPlanCount(), int(c.plans.size())) << names.join(QStringLiteral(" | ")).toStdString();
      action("FileSave")->trigger();
      QApplication::processEvents();
      const QByteArray after = testsupport::readFile(dgm);
      EXPECT_TRUE(after == plain) << "the merge of the document's own column-aligned set changed the diagram file ("
                                  << plain.size() << " bytes, " << after.size()
                                  << " after): " << testsupport::firstDifference(plain, after);
      if (after != plain) ASSERT_TRUE(testsupport::writeFile(dgm, plain));
    }
  }
}
