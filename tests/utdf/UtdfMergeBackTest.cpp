// The document's own combined UTDF export merged back into it: the saved
// diagram file after the merge equals the one before, byte for byte, for
// every published corridor; where a corridor still changes, the change is
// exactly the one listed for it, so any other difference fails.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include "UtdfCorridorFixtures.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/StreamRecords.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/FileDispatch.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/CycleLengths.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetReferences.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/ScrollableWarning.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/common/TestSupport.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfDiamondDwellShapes.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfLaneLessShape.h"
#include "tests/utdf/UtdfLeftOutLegShapes.h"
#include "tests/utdf/UtdfPlanRulesCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfFiles.h"
#include "utdf/windows/SplitsSourceDlg.h"
#include "utdf/windows/UTDFMergedDataForm.h"

namespace {

// Every value the merge can touch, one per key, so a difference names the
// field that moved: F(key, value&) for each. A name is handed as a copy.
// The records are packed: a member is copied out, handed over and copied
// back, never bound to a reference (it may sit at any address).
#define WALK_FIELD(key, member) \
  do {                          \
    auto value_ = (member);     \
    f((key), value_);           \
    (member) = value_;          \
  } while (false)

template <typename F>
void walk(F&& f) {
  DocumentContext& d = Doc();
  int plans = d.timingPlanCount();
  f(QStringLiteral("plans"), plans);
  for (int pl = 0; pl < d.timingPlanCount(); ++pl) {
    WALK_FIELD(QStringLiteral("plan %1 cycle").arg(pl), d.NetworkTimingPlan[size_t(pl)].CycleLength);
    f(QStringLiteral("plan %1 name").arg(pl), QString(d.NetworkTimingPlan[size_t(pl)].TimingPlanName.get()));
  }
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    const QString diagram = QStringLiteral("diagram %1").arg(k);
    f(diagram + QStringLiteral(" caption"), route->GetCaption());
    int at = 0;
    for (IntersectionLink* i = route->FirstIntersect[0]; i; i = i->NextIntersect[DIRight], ++at) {
      TIntersectionParameters& p = *i->IntersectionParameters;
      auto& w = p.Static.IntersectionWide;
      const QString node = QStringLiteral("%1 #%2").arg(diagram).arg(w.IDNumber);
      f(node + QStringLiteral(" at"), at);
      f(node + QStringLiteral(" name"), QString(w.NameOfInt.get()));
      WALK_FIELD(node + QStringLiteral(" distance"), w.Distance);
      WALK_FIELD(node + QStringLiteral(" x"), w.XNtwrk);
      WALK_FIELD(node + QStringLiteral(" y"), w.YNtwrk);
      WALK_FIELD(node + QStringLiteral(" orientation"), w.LocalOrientationOfRight);
      WALK_FIELD(node + QStringLiteral(" static reference"), w.StaticOffsetReference);
      WALK_FIELD(node + QStringLiteral(" static side street"), w.StaticOffsetForSideStreet);
      f(node + QStringLiteral(" positions"), int(p.GPSPosition.size()));
      for (int t = 0; t < kLinkTensionCount; ++t) {
        WALK_FIELD(node + QStringLiteral(" link %1 artery").arg(t), p.Static.NextLinkedInt[t].NArtery);
        WALK_FIELD(node + QStringLiteral(" link %1 intersection").arg(t), p.Static.NextLinkedInt[t].NIntersect);
      }
      for (int a = 0; a < kDirectionCount; ++a) {
        TApproachStaticRecord& s = p.Static.ApproachData[a];
        const QString ap = node + QStringLiteral(" d%1").arg(a);
        WALK_FIELD(ap + QStringLiteral(" permitted left"), s.ApproachWide.PermittedLeftTurn);
        WALK_FIELD(ap + QStringLiteral(" rtor"), s.ApproachWide.RightTurnOnRed);
        WALK_FIELD(ap + QStringLiteral(" capacity"), s.ApproachWide.DownStreamCapacity);
        for (int m = 0; m < kMovementCount; ++m) {
          TMovementStaticRecord& ms = s.MovementData[m];
          const QString mv = ap + QStringLiteral(" m%1").arg(m);
          WALK_FIELD(mv + QStringLiteral(" phase"), ms.PhaseNumber);
          WALK_FIELD(mv + QStringLiteral(" yellow"), ms.YellowTime);
          WALK_FIELD(mv + QStringLiteral(" all red"), ms.AllRedTime);
          WALK_FIELD(mv + QStringLiteral(" walk"), ms.WalkTime);
          WALK_FIELD(mv + QStringLiteral(" dont walk"), ms.FlashingDontWalkTime);
          WALK_FIELD(mv + QStringLiteral(" min split"), ms.MinimumSplit);
          WALK_FIELD(mv + QStringLiteral(" lost"), ms.StartUpLostTime);
          WALK_FIELD(mv + QStringLiteral(" extension"), ms.GreenExtensionTime);
          WALK_FIELD(mv + QStringLiteral(" min green"), ms.MinimumGreen);
          WALK_FIELD(mv + QStringLiteral(" sequence 1"), ms.SequencePhaseNumber[0]);
          WALK_FIELD(mv + QStringLiteral(" sequence 2"), ms.SequencePhaseNumber[1]);
        }
        for (int g = 0; g < kLaneGroupCount; ++g) {
          TLaneGroupStaticRecord& ls = s.LaneGroupData[g];
          const QString lg = ap + QStringLiteral(" g%1").arg(g);
          WALK_FIELD(lg + QStringLiteral(" lanes"), ls.NumOfLanes);
          WALK_FIELD(lg + QStringLiteral(" width"), ls.AverageWidth);
          WALK_FIELD(lg + QStringLiteral(" flow"), ls.IdealSaturationFlow);
          WALK_FIELD(lg + QStringLiteral(" grade"), ls.Grade);
          WALK_FIELD(lg + QStringLiteral(" shared"), ls.Shared);
          WALK_FIELD(lg + QStringLiteral(" parking"), ls.ParkingLane);
          WALK_FIELD(lg + QStringLiteral(" cbd"), ls.CentralBusinessDistrict);
        }
      }
      for (size_t pl = 0; pl < p.TimingPlan.size(); ++pl) {
        TIntersectTimingPlanRecord& t = p.TimingPlan[pl];
        const QString plan = node + QStringLiteral(" plan %1").arg(pl);
        WALK_FIELD(plan + QStringLiteral(" offset"), t.IntersectionWide.Offset);
        WALK_FIELD(plan + QStringLiteral(" reference"), t.IntersectionWide.OffsetReference);
        WALK_FIELD(plan + QStringLiteral(" side street"), t.IntersectionWide.OffsetForSideStreet);
        WALK_FIELD(plan + QStringLiteral(" adjusted cycle"), t.IntersectionWide.AdjustedCycle);
        WALK_FIELD(plan + QStringLiteral(" cycle"), t.IntersectionWide.UserSpecifiedCycleLength);
        WALK_FIELD(plan + QStringLiteral(" options"), t.IntersectionWide.TimingOptions);
        WALK_FIELD(plan + QStringLiteral(" control type"), t.IntersectionWide.ControlType);
        WALK_FIELD(plan + QStringLiteral(" controller"), t.IntersectionWide.UtdfControllerMember);
        for (int a = 0; a < kDirectionCount; ++a) {
          TApproachTimingPlanRecord& at = t.ApproachData[a];
          const QString ap = plan + QStringLiteral(" d%1").arg(a);
          WALK_FIELD(ap + QStringLiteral(" left seq"), at.ApproachWide.LeftPhaseSeq);
          WALK_FIELD(ap + QStringLiteral(" ped seq"), at.ApproachWide.PedPhaseSeq);
          WALK_FIELD(ap + QStringLiteral(" lock"), at.ApproachWide.PhaseSequenceLock);
          WALK_FIELD(ap + QStringLiteral(" placement"), at.ApproachWide.RingTimePlacement);
          for (int sp = 0; sp < kSpeedCategoryCount; ++sp)
            WALK_FIELD(ap + QStringLiteral(" speed %1").arg(sp), at.ApproachWide.BandSpeed[sp]);
          for (int m = 0; m < kMovementCount; ++m) {
            const QString mv = ap + QStringLiteral(" m%1").arg(m);
            WALK_FIELD(mv + QStringLiteral(" split"), at.MovementData[m].Split);
            WALK_FIELD(mv + QStringLiteral(" flexibility"), at.MovementData[m].SplitFlexibility);
            WALK_FIELD(mv + QStringLiteral(" options"), at.MovementData[m].MovementTimingOptions);
          }
          for (int g = 0; g < kLaneGroupCount; ++g) {
            TLaneGroupTimingPlanRecord& lt = at.LaneGroupData[g];
            const QString lg = ap + QStringLiteral(" g%1").arg(g);
            WALK_FIELD(lg + QStringLiteral(" volume"), lt.Volume);
            WALK_FIELD(lg + QStringLiteral(" peds"), lt.ConflictingPeds);
            WALK_FIELD(lg + QStringLiteral(" multiplier"), lt.VolumeMultiplier);
            WALK_FIELD(lg + QStringLiteral(" phf"), lt.PeakHourFactor);
            WALK_FIELD(lg + QStringLiteral(" heavy"), lt.HeavyVehicles);
            WALK_FIELD(lg + QStringLiteral(" buses"), lt.Buses);
            WALK_FIELD(lg + QStringLiteral(" parking"), lt.ParkingManeuvers);
            WALK_FIELD(lg + QStringLiteral(" utilization"), lt.LaneUtilizationFactor);
          }
        }
      }
    }
  }
}
#undef WALK_FIELD

// A value as shown in a difference, and exactly, to be put back.
struct Value {
  QString shown;
  double exact = 0;
};
using Fields = std::map<QString, Value>;

Fields describe() {
  Fields out;
  walk([&](const QString& key, auto&& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, QString>)
      out[key] = {v, 0};
    else
      out[key] = {QString::number(double(v)), double(v)};
  });
  return out;
}

// Whether a movement of diagram 0's node #2 runs phase First and then Then
// in sequence.
bool node2RunsInSequence(const Fields& described, int first, int then) {
  for (const auto& [key, v] : described)
    if (key.startsWith(QStringLiteral("diagram 0 #2 d")) && key.endsWith(QStringLiteral(" m0 phase")) &&
        v.exact == first) {
      const auto next = described.find(QString(key).replace(QStringLiteral(" phase"), QStringLiteral(" sequence 1")));
      if (next != described.end() && next->second.exact == then) return true;
    }
  return false;
}

// Puts the values of keys back as they were in before.
void putBack(const Fields& before, const std::set<QString>& keys) {
  walk([&](const QString& key, auto&& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (!std::is_same_v<T, QString>)
      if (keys.count(key)) v = T(before.at(key).exact);
  });
}

// "key: before -> after" for each value that differs.
QStringList differences(const Fields& before, const Fields& after) {
  QStringList out;
  std::set<QString> keys;
  for (const auto& [k, v] : before) keys.insert(k);
  for (const auto& [k, v] : after) keys.insert(k);
  for (const QString& k : keys) {
    const auto b = before.find(k), a = after.find(k);
    if (b != before.end() && a != after.end() && b->second.shown == a->second.shown &&
        b->second.exact == a->second.exact)
      continue;
    const QString vb = b == before.end() ? QStringLiteral("(none)") : b->second.shown;
    const QString va = a == after.end() ? QStringLiteral("(none)") : a->second.shown;
    out << QStringLiteral("%1: %2 -> %3").arg(k, vb, va);
  }
  return out;
}

QByteArray savedDocument() {
  TMemoryStream stream;
  SaveDiagramInStream(nullptr, stream);
  return stream.Memory();
}

class UtdfMergeBack : public UtdfExchangeTest {
 protected:
  bool open(const QString& file) {
    resetWorld();
    QString told;
    const bool ok = openTelling(file, told);
    if (!file.endsWith(QStringLiteral(".Dgm"))) openedSaid = told;
    return ok;
  }
  QString openedSaid;  // what the last open of a file other than a diagram file said

  // What merging a corridor's own combined export back did to it.
  struct Run {
    QByteArray before, after;  // the saved document
    Fields described;          // its values before the merge
    QStringList changed;       // "key: before -> after"
    QString said;              // the error store after the merge
    QString exported;          // the combined file merged back
    bool quiet = false;        // no question, no notice
  };

  // The document saved as a diagram file into dir under name, and opened
  // from there.
  void reopen(const QTemporaryDir& dir, const QString& name) {
    const QString saved = dir.filePath(name + QStringLiteral(".Dgm"));
    {
      QFile f(saved);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_TRUE(f.write(savedDocument()) > 0);
    }
    ASSERT_TRUE(open(saved));
  }

  // The run's export merged back with every kind of data, and what that did.
  void mergeExported(Run& run) {
    ResetGlobalErrorStore();
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    ASSERT_TRUE(ImportNewUTDFFile(run.exported, false, true, 0)) << GetGlobalPlainErrorMsg().toStdString();
    run.said = GetGlobalPlainErrorMsg();
    run.quiet = rec.asked.empty() && rec.notified.empty();
    run.changed = differences(run.described, describe());
    run.after = savedDocument();
  }

  // The corridor opened (when reopened, saved as a diagram file into dir and
  // opened from that), saved, exported as a combined file, the file merged
  // back and the document saved again. A name with a folder is a file of
  // that place, any other one of the corridors; edit, when given, changes
  // the opened document before it is saved the first time.
  void mergeBack(const QString& corridor, bool reopened, const QTemporaryDir& dir, Run& run,
                 const std::function<void()>& edit = {}) {
    const bool placed = corridor.contains(QLatin1Char('/'));
    const QString name = placed ? QFileInfo(corridor).fileName() : corridor;
    ASSERT_TRUE(open(placed ? corridor : utdfcorridor::Path(name)));
    if (reopened) ASSERT_NO_FATAL_FAILURE(reopen(dir, name));
    if (edit) edit();
    run.before = savedDocument();
    run.described = describe();
    run.exported = dir.filePath(QStringLiteral("export-") + name);
    ASSERT_TRUE(ExportNewUTDFFile(run.exported)) << GetGlobalPlainErrorMsg().toStdString();
    mergeExported(run);
  }

  // As a user does it a day later: the corridor opened, exported as a
  // combined file and saved as a diagram file; in a new session that file
  // opened (no UTDF data of the export kept), the export merged back from
  // File > Merge with every kind of data, the document saved again.
  void mergeOntoReopened(const QString& corridor, const QTemporaryDir& dir, Run& run) {
    const bool placed = corridor.contains(QLatin1Char('/'));
    const QString name = placed ? QFileInfo(corridor).fileName() : corridor;
    ASSERT_TRUE(open(placed ? corridor : utdfcorridor::Path(name)));
    run.exported = dir.filePath(QStringLiteral("export-") + name);
    ASSERT_TRUE(ExportNewUTDFFile(run.exported)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_NO_FATAL_FAILURE(reopen(dir, name));
    ASSERT_TRUE(UtdfIntersections().IsEmpty());
    run.before = savedDocument();
    run.described = describe();
    mergeExported(run);
  }

  // A shape of the test's own opened, and opened again from its diagram
  // file, its export merged back each time: check looks at each run first
  // (what the shape is for, what the merge said), then no value and no byte
  // of the saved file may have changed. edit as mergeBack takes it.
  void shapeMergesBackUnchanged(const char* name, const char* text, const std::function<void(const Run&)>& check,
                                const std::function<void()>& edit = {}) {
    const ShapeFile shape(QString::fromLatin1(name), text);
    ASSERT_FALSE(shape.path.isEmpty());
    for (const bool reopened : {false, true}) {
      SCOPED_TRACE(reopened ? "reopened from its diagram file" : "opened");
      Run run;
      ASSERT_NO_FATAL_FAILURE(mergeBack(shape.path, reopened, shape.dir, run, edit));
      ASSERT_NO_FATAL_FAILURE(check(run));
      EXPECT_EQ(run.changed.join(QLatin1Char('\n')).toStdString(), "");
      EXPECT_TRUE(run.after == run.before) << "the saved file changed";
    }
  }

  // The file opened, saved, exported as a combined file and that merged
  // back: no value and no byte of the saved file may have changed. Run
  // holds the rest for the test to look at.
  void ownExportMergesBackUnchanged(const QString& file, const QTemporaryDir& dir, Run& run) {
    ASSERT_NO_FATAL_FAILURE(mergeBack(file, false, dir, run));
    EXPECT_EQ(run.changed.join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_TRUE(run.after == run.before) << "the saved file changed: "
                                         << testsupport::firstDifference(run.before, run.after);
  }

  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
};

// The diagram file a exported through dgmtool as a combined file and as a
// 2.1 table set, each merged back into it: both merged files must be its
// plain copy, byte for byte.
void expectOwnExportsOfDiagramFileMergeBackUnchanged(const QTemporaryDir& dir, const QString& a) {
  const QString first = dir.filePath(QStringLiteral("first.csv")), set = dir.filePath(QStringLiteral("set")),
                plain = dir.filePath(QStringLiteral("plain.Dgm"));
  QString said;
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), a, first}, &said)) << said.toStdString();
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf-set"), a, set}, &said)) << said.toStdString();
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("copy"), a, plain}, &said)) << said.toStdString();
  const QByteArray kept = testsupport::readFile(plain);
  ASSERT_FALSE(kept.isEmpty());
  for (const char* command : {"merge-utdf", "merge-utdf-set"}) {
    SCOPED_TRACE(command);
    const QString merged = dir.filePath(QString::fromLatin1(command) + QStringLiteral(".Dgm"));
    const bool combined = QLatin1String(command) == QLatin1String("merge-utdf");
    ASSERT_TRUE(utdftool::dgmtool({QString::fromLatin1(command), a, combined ? first : set, merged}, &said))
        << said.toStdString();
    EXPECT_TRUE(testsupport::readFile(merged) == kept)
        << "the merge of the document's own export changed the diagram file";
  }
}

// Imports `in` through dgmtool; its own exports then merge back unchanged.
void expectOwnExportsMergeBackUnchanged(const QTemporaryDir& dir, const QString& in) {
  const QString a = dir.filePath(QStringLiteral("a.Dgm"));
  QString said;
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, a}, &said)) << said.toStdString();
  expectOwnExportsOfDiagramFileMergeBackUnchanged(dir, a);
}

// A reshaped corridor written to a folder of its own as `name`; its own
// exports then merge back unchanged.
void expectReshapedOwnExportsMergeBackUnchanged(const QByteArray& text, const QString& name) {
  ASSERT_FALSE(text.isEmpty());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = dir.filePath(name);
  {
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
  }
  expectOwnExportsMergeBackUnchanged(dir, in);
}

}  // namespace

// A corridor and what its merge-back still changes, value by value (none
// for any corridor now). Anything else that changes fails the test.
struct MergeBackCase {
  const char* file;
  std::vector<const char*> remaining;
};

const MergeBackCase kMergeBackCases[] = {
    {"camp-verde.csv", {}},
    {"cortaro-pm-peak.csv", {}},
    {"kingman.csv", {}},
    {"l303-rephase.csv", {}},
    {"lake-havasu.csv", {}},
    {"parker.csv", {}},
    {"phoenix-ayres-glendale.csv", {}},
    {"phoenix-i10.csv", {}},
    {"phoenix-i17-camelback.csv", {}},
    {"us60-mcdowell-l101-sat.csv", {}},
};

namespace {

// What the merge changed against the values listed for the corridor; those
// are then put back, so the saved file can be compared whole.
void expectListedAndPutBack(const MergeBackCase& c, const QStringList& changed, const Fields& described) {
  QStringList expected;
  std::set<QString> keys;
  for (const char* r : c.remaining) {
    expected << QString::fromLatin1(r);
    keys.insert(expected.last().section(QLatin1Char(':'), 0, 0));
  }
  EXPECT_EQ(changed.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
  putBack(described, keys);
  // The bands follow the splits: drawn again from the values put back.
  if (!keys.empty())
    for (int plan = 0; plan < Doc().timingPlanCount(); ++plan) ResetAllBands(plan);
}

}  // namespace

namespace {

// The merge-back tables with the approaches labelled either way.
class UtdfMergeBackLabels : public UtdfMergeBack, public ::testing::WithParamInterface<utdftool::Labels> {
 protected:
  void SetUp() override {
    UtdfMergeBack::SetUp();
    Preferences().DefaultParams.setFlag(DefaultParamRecord::InterCardinalUTDF,
                                        GetParam() == utdftool::Labels::InterCardinal);
  }
  void TearDown() override {
    ResetPreferences();
    UtdfMergeBack::TearDown();
  }
};

}  // namespace

// Each corridor opened (and again opened from the diagram file it was saved
// as), saved, exported as a combined file with the approaches labelled
// either way, that file merged back, saved again: the saved files are
// equal, byte for byte, once the values listed for the corridor are put
// back; the merge says nothing.
TEST_P(UtdfMergeBackLabels, EveryCorridorMergesItsOwnExportBackUnchanged) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDir corridors(QStringLiteral(CORVANTA_SOURCE_DIR "/tests/utdf/corridors"));
  ASSERT_EQ(corridors.entryList({QStringLiteral("*.csv")}, QDir::Files).size(),
            std::size(kMergeBackCases) + std::size(utdfcorridor::kLaterCorridors));
  QStringList unchanged;
  for (const MergeBackCase& c : kMergeBackCases) {
    for (const bool reopened : {false, true}) {
      const QString name = QString::fromLatin1(c.file);
      SCOPED_TRACE(std::string(c.file) + (reopened ? " reopened from its diagram file" : ""));
      Run run;
      ASSERT_NO_FATAL_FAILURE(mergeBack(name, reopened, dir, run));
      EXPECT_TRUE(run.said.isEmpty()) << run.said.toStdString();
      EXPECT_TRUE(run.quiet);
      if (run.after == run.before && !reopened) unchanged << name;
      expectListedAndPutBack(c, run.changed, run.described);
      EXPECT_TRUE(savedDocument() == run.before) << "the saved file changed beyond the values listed";
    }
  }
  std::printf("%s labels: corridors whose merge-back changes nothing: %lld of 10: %s\n",
              utdftool::LabelsName(GetParam()), qint64(unchanged.size()), qPrintable(unchanged.join(QLatin1Char(' '))));
}

// The later corridors the same way, opened and opened again from the
// diagram file they were saved as: those held merge back leaving every
// value and the saved file as they were, byte for byte, and the merge says
// nothing but what the file's own data call for (i19-ruby-am's #6 and
// i19-ruby-midday's #3, #6 and #9, whose diagrams show only the phases of
// their own lanes of their controller's ring, were named when the file was
// first read; the rest of their rings runs the phases the controller's other
// nodes show, and the merge does not name them again); what the others
// still change is printed, value by value, until they hold.
TEST_P(UtdfMergeBackLabels, LaterCorridorsMergeTheirOwnExportBackUnchangedAsTheyHold) {
  // A corridor held, and what its merge says (empty: nothing).
  const std::map<QString, QString> held = {
      {QStringLiteral("grand-ave-bonus-md.csv"), QString()},
      {QStringLiteral("i19-ruby-am-110.csv"), QString()},
      {QStringLiteral("i19-ruby-midday-130.csv"), QString()},
      {QStringLiteral("payson.csv"), QString()},
      {QStringLiteral("phoenix-01.csv"), QString()},
      {QStringLiteral("phoenix-glendale-kittelson.csv"), QString()},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QStringList unchanged;
  for (const char* file : utdfcorridor::kLaterCorridors) {
    const QString name = QString::fromLatin1(file);
    bool same = true;
    for (const bool reopened : {false, true}) {
      SCOPED_TRACE(std::string(file) + (reopened ? " reopened from its diagram file" : ""));
      Run run;
      ASSERT_NO_FATAL_FAILURE(mergeBack(name, reopened, dir, run));
      const auto h = held.find(name);
      const QString expected = h == held.end() ? QString() : h->second;
      const bool kept = run.after == run.before && run.changed.isEmpty() && run.quiet &&
                        (expected.isEmpty() ? run.said.isEmpty() : run.said.trimmed().startsWith(expected));
      same = same && kept;
      if (h != held.end()) {
        if (expected.isEmpty())
          EXPECT_TRUE(run.said.isEmpty()) << run.said.toStdString();
        else
          EXPECT_TRUE(run.said.trimmed().startsWith(expected)) << run.said.toStdString();
        EXPECT_TRUE(run.quiet);
        EXPECT_TRUE(run.changed.isEmpty()) << run.changed.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(run.after == run.before) << "the saved file changed";
      } else if (!kept) {
        std::printf("(not yet held) %s%s: %s%s\n", file, reopened ? " reopened" : "",
                    qPrintable(run.changed.mid(0, 8).join(QStringLiteral("; "))),
                    qPrintable(run.said.isEmpty() ? QString() : QStringLiteral(" said: ") + run.said.left(300)));
      }
    }
    if (same) unchanged << name;
  }
  std::printf("%s labels: later corridors whose merge-back changes nothing, opened and reopened: %lld of %lld: %s\n",
              utdftool::LabelsName(GetParam()), qint64(unchanged.size()),
              qint64(std::size(utdfcorridor::kLaterCorridors)), qPrintable(unchanged.join(QLatin1Char(' '))));
}

INSTANTIATE_TEST_SUITE_P(Labels, UtdfMergeBackLabels,
                         ::testing::Values(utdftool::Labels::Cardinal, utdftool::Labels::InterCardinal),
                         [](const auto& info) { return std::string(utdftool::LabelsName(info.param)); });

namespace {

// Signal 1 runs signal 2 on one controller, one ring in a 100 s cycle: 2
// (0-20 s) and 1 (20-60 s) in the first barrier, 4 (60-75 s) and 3
// (75-100 s) in the second. At signal 1 the eastbound left runs in 2, the
// eastbound through in 2 then 1, the westbound through in 1, the cross
// street in 4 then 3. At signal 2 the eastbound through runs 3, 2 and 1
// without a stop, across the barrier, though the file lists them 1, 2, 3,
// and its left runs 2; its westbound through runs 1, its cross street 4. The offset refers to
// phase 2, which at signal 2 is the second phase of that through.
const char kMemberSequenceAcrossTheBarrier[] =
    "[Network]\nNetwork Settings\nRECORDNAME,DATA\nUTDFVERSION,8\nMetric,0\nyellowTime,4.0\nallRedTime,1.0\n\n"
    "[Nodes]\nNode Data\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle Speed\n"
    "1,0,1000,1000,0,,,,,,\n2,0,1600,1000,0,,,,,,\n11,1,300,1000,0,,,,,,\n12,1,2300,1000,0,,,,,,\n"
    "13,1,1000,300,0,,,,,,\n14,1,1600,1700,0,,,,,,\n\n"
    "[Links]\nLink Data\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\n"
    "Up ID,1,13,,11,2,,,,\nLanes,1,2,,3,2,,,,\nName,1,South Road,,Main Street,Main Street,,,,\n"
    "Distance,1,700,,700,600,,,,\nSpeed,1,35,,45,45,,,,\n"
    "Up ID,2,,14,1,12,,,,\nLanes,2,,2,2,3,,,,\nName,2,,North Road,Main Street,Main Street,,,,\n"
    "Distance,2,,700,600,700,,,,\nSpeed,2,,35,45,45,,,,\n"
    "Up ID,11,,,,1,,,,\nName,11,,,,Main Street,,,,\nDistance,11,,,,700,,,,\nSpeed,11,,,,45,,,,\n"
    "Up ID,12,,,2,,,,,\nName,12,,,Main Street,,,,,\nDistance,12,,,700,,,,,\nSpeed,12,,,45,,,,,\n"
    "Up ID,13,,1,,,,,,\nName,13,,South Road,,,,,,\nDistance,13,,700,,,,,,\nSpeed,13,,35,,,,,,\n"
    "Up ID,14,2,,,,,,,\nName,14,North Road,,,,,,,\nDistance,14,700,,,,,,,\nSpeed,14,35,,,,,,,\n\n"
    "[Lanes]\nLane Group Data\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\n"
    "Up Node,1,13,,13,,,,11,11,,,2,,,\n"
    "Lanes,1,1,,1,,,,1,2,,,2,,,\n"
    "Phase1,1,3,,3,,,,2,2,,,1,,,\n"
    "Phase2,1,4,,4,,,,,1,,,,,,\n"
    "Volume,1,200,,150,,,,120,620,,,540,,,\n"
    "Up Node,2,,,,14,,14,1,1,,,12,,,\n"
    "Lanes,2,,,,1,,1,1,3,,,2,,,\n"
    "Phase1,2,,,,4,,4,2,1,,,1,,,\n"
    "Phase2,2,,,,,,,,2,,,,,,\n"
    "Phase3,2,,,,,,,,3,,,,,,\n"
    "Volume,2,,,,210,,160,90,760,,,610,,,\n\n"
    "[Timeplans]\nTiming Plan Settings\nRECORDNAME,INTID,DATA\n"
    "Control Type,1,0\nCycle Length,1,100.0\nReferenced To,1,0\nReference Phase,1,2\nOffset,1,30.0\n"
    "Node 0,1,1\nNode 1,1,2\nNode 2,1,0\n\n"
    "[Phases]\nPhasing Data\nRECORDNAME,INTID,D1,D2,D3,D4\n"
    "BRP,1,112,111,212,211\nMaxGreen,1,35,15,20,10\nYellow,1,4,4,4,4\nAllRed,1,1,1,1,1\n"
    "MinGreen,1,4,4,4,4\nMinSplit,1,10,10,10,10\nStart,1,20,0,75,60\nEnd,1,60,20,0,75\n";

// Signals 1 and 2 on Main Street, signal 2 on North Road with signal 3,
// and their external nodes: the nodes and links two shapes share.
#define MEMBER_ON_TWO_DIAGRAMS_NODES_AND_LINKS \
    "[Nodes]\nNode Data\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle Speed\n" \
    "1,0,1000,1000,0,,,,,,\n2,0,1600,1000,0,,,,,,\n3,0,1600,1800,0,,,,,,\n11,1,300,1000,0,,,,,,\n" \
    "12,1,2300,1000,0,,,,,,\n13,1,1000,300,0,,,,,,\n15,1,1600,300,0,,,,,,\n16,1,1600,2500,0,,,,,,\n" \
    "17,1,2300,1800,0,,,,,,\n\n" \
    "[Links]\nLink Data\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\n" \
    "Up ID,1,13,,11,2,,,,\nLanes,1,2,,2,2,,,,\nName,1,South Road,,Main Street,Main Street,,,,\n" \
    "Distance,1,700,,700,600,,,,\nSpeed,1,35,,45,45,,,,\n" \
    "Up ID,2,15,3,1,12,,,,\nLanes,2,1,1,2,2,,,,\nName,2,North Road,North Road,Main Street,Main Street,,,,\n" \
    "Distance,2,700,800,600,700,,,,\nSpeed,2,35,35,45,45,,,,\n" \
    "Up ID,3,2,16,,17,,,,\nLanes,3,1,1,,1,,,,\nName,3,North Road,North Road,,Third Street,,,,\n" \
    "Distance,3,800,700,,700,,,,\nSpeed,3,35,35,,35,,,,\n" \
    "Up ID,11,,,,1,,,,\nName,11,,,,Main Street,,,,\nDistance,11,,,,700,,,,\nSpeed,11,,,,45,,,,\n" \
    "Up ID,12,,,2,,,,,\nName,12,,,Main Street,,,,,\nDistance,12,,,700,,,,,\nSpeed,12,,,45,,,,,\n" \
    "Up ID,13,,1,,,,,,\nName,13,,South Road,,,,,,\nDistance,13,,700,,,,,,\nSpeed,13,,35,,,,,,\n" \
    "Up ID,15,,2,,,,,,\nName,15,,North Road,,,,,,\nDistance,15,,700,,,,,,\nSpeed,15,,35,,,,,,\n" \
    "Up ID,16,3,,,,,,,\nName,16,North Road,,,,,,,\nDistance,16,700,,,,,,,\nSpeed,16,35,,,,,,,\n" \
    "Up ID,17,,,3,,,,,\nName,17,,,Third Street,,,,,\nDistance,17,,,700,,,,,\nSpeed,17,,,35,,,,,\n\n"

// Signal 1 runs signal 2 on one controller, one ring in a 100 s cycle:
// Main Street in 2 (0-40 s) at both, signal 1's south leg in 3 (40-70 s)
// and on in 4 (70-100 s), signal 2's north and south legs in 4. Phase 3
// runs at signal 1 alone, so signal 2 keeps movements of its own, tied to
// signal 1 by its offset. North Road goes on from signal 2 to signal 3, a signal
// of its own: signal 2 stands on two diagrams.
const char kMemberOnTwoDiagrams[] =
    "[Network]\nNetwork Settings\nRECORDNAME,DATA\nUTDFVERSION,8\nMetric,0\nyellowTime,4.0\nallRedTime,1.0\n\n"
    MEMBER_ON_TWO_DIAGRAMS_NODES_AND_LINKS
    "[Lanes]\nLane Group Data\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\n"
    "Up Node,1,13,,13,,,,,11,,,2,,,\n"
    "Lanes,1,1,,1,,,,,2,,,2,,,\n"
    "Phase1,1,3,,3,,,,,2,,,2,,,\n"
    "Phase2,1,4,,4,,,,,,,,,,,\n"
    "Volume,1,200,,150,,,,,620,,,540,,,\n"
    "Up Node,2,,15,,,3,,,1,,,12,,,\n"
    "Lanes,2,,1,,,1,,,2,,,2,,,\n"
    "Phase1,2,,4,,,4,,,2,,,2,,,\n"
    "Volume,2,,180,,,160,,,600,,,520,,,\n"
    "Up Node,3,,2,,,16,,,,,17,,17,,\n"
    "Lanes,3,,1,,,1,,,,,1,,1,,\n"
    "Phase1,3,,2,,,2,,,,,4,,4,,\n"
    "Volume,3,,170,,,150,,,,,90,,80,,\n\n"
    "[Timeplans]\nTiming Plan Settings\nRECORDNAME,INTID,DATA\n"
    "Control Type,1,0\nCycle Length,1,100.0\nReferenced To,1,0\nReference Phase,1,2\nOffset,1,10.0\n"
    "Node 0,1,1\nNode 1,1,2\nNode 2,1,0\n"
    "Control Type,3,0\nCycle Length,3,100.0\nReferenced To,3,0\nReference Phase,3,2\nOffset,3,35.0\n"
    "Node 0,3,3\nNode 1,3,0\n\n"
    "[Phases]\nPhasing Data\nRECORDNAME,INTID,D2,D3,D4\n"
    "BRP,1,111,112,113\nMinGreen,1,4,4,4\nMaxGreen,1,35,25,25\nYellow,1,4,4,4\nAllRed,1,1,1,1\n"
    "MinSplit,1,10,10,10\nStart,1,0,40,70\nEnd,1,40,70,0\n"
    "BRP,3,111,,211\nMinGreen,3,4,,4\nMaxGreen,3,55,,35\nYellow,3,4,,4\nAllRed,3,1,,1\n"
    "MinSplit,3,10,,10\nStart,3,0,,60\nEnd,3,60,,0\n";

// The streets of kMemberOnTwoDiagrams, signal 1 running signal 2 on one
// controller of two rings in a 130 s cycle, each ring's lag phase first:
// ring 1 runs 2 (95-9 s) before 1 (9-63 s), then 4 (63-83 s) before 3
// (83-95 s); ring 2 runs 6 before 5, then 8 before 7, at the same times.
// The clearances differ from phase to phase. Signal 1 has South Road in 5,
// Main Street's throughs in 7 then 6, its westbound left in 8; signal 2 has
// North Road from the south in 1, the eastbound left in 4, the eastbound
// through in 4, 3 and 2, the westbound through in 3 and 2. The offset, at
// 9 s, names phases 1 and 5. Signal 2 runs phases of its own, tied to
// signal 1 by its offset, and stands first on North Road's diagram.
const char kMemberOnTwoDiagramsWithLagPhasesFirst[] =
    "[Network]\nNetwork Settings\nRECORDNAME,DATA\nUTDFVERSION,8\nMetric,0\nyellowTime,4.0\nallRedTime,1.0\n\n"
    MEMBER_ON_TWO_DIAGRAMS_NODES_AND_LINKS
    "[Lanes]\nLane Group Data\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\n"
    "Up Node,1,,13,,,,,,11,,2,2,,,\n"
    "Lanes,1,,2,,,,,,2,,1,2,,,\n"
    "Phase1,1,,5,,,,,,6,,8,6,,,\n"
    "Phase2,1,,,,,,,,7,,,7,,,\n"
    "Volume,1,,300,,,,,,500,,120,450,,,\n"
    "Up Node,2,,15,,,3,,1,1,,,12,,,\n"
    "Lanes,2,,1,,,0,,1,2,,,2,,,\n"
    "Phase1,2,,1,,,,,4,2,,,2,,,\n"
    "Phase2,2,,,,,,,,3,,,3,,,\n"
    "Phase3,2,,,,,,,,4,,,,,,\n"
    "Volume,2,,250,,,,,90,500,,,450,,,\n"
    "Up Node,3,,2,,,16,,,,,17,,17,,\n"
    "Lanes,3,,1,,,1,,,,,1,,1,,\n"
    "Phase1,3,,2,,,2,,,,,4,,4,,\n"
    "Volume,3,,170,,,150,,,,,90,,80,,\n\n"
    "[Timeplans]\nTiming Plan Settings\nRECORDNAME,INTID,DATA\n"
    "Control Type,1,0\nCycle Length,1,130.0\nReferenced To,1,3\nReference Phase,1,105\nOffset,1,9\n"
    "Node 0,1,1\nNode 1,1,2\nNode 2,1,0\n"
    "Control Type,3,0\nCycle Length,3,130.0\nReferenced To,3,0\nReference Phase,3,2\nOffset,3,35.0\n"
    "Node 0,3,3\nNode 1,3,0\n\n"
    "[Phases]\nPhasing Data\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\n"
    "BRP,1,112,111,212,211,122,121,222,221\nMinGreen,1,5,5,5,5,5,5,5,5\n"
    "MaxGreen,1,46.9,37.9,5.9,12,50.7,33.7,5.7,12.4\nYellow,1,4.3,4.3,4.3,4.3,4.3,4.3,4.3,4.3\n"
    "AllRed,1,2.8,1.8,1.8,3.7,3,2,2,3.3\nMinSplit,1,10,10,10,10,10,10,10,10\n"
    "Start,1,9,95,83,63,5,95,83,63\nEnd,1,63,9,95,83,63,5,95,83\n"
    "BRP,3,,111,,211,,,,\nMinGreen,3,,4,,4,,,,\nMaxGreen,3,,75,,45,,,,\nYellow,3,,4,,4,,,,\n"
    "AllRed,3,,1,,1,,,,\nMinSplit,3,,10,,10,,,,\nStart,3,,0,,80,,,,\nEnd,3,,80,,0,,,,\n";

}  // namespace

// A node run by another's controller whose through runs the controller's
// phases in sequence across the barrier, in another order than the file
// lists them, with the offset named by a later phase of that sequence:
// opened, and opened again from its diagram file, its export merges back
// leaving every value and the saved file as they were.
TEST_F(UtdfMergeBack, AMemberRunningItsControllersPhasesInSequenceMergesBackUnchanged) {
  const auto check = [](const Run& run) {
    // What the shape is for: signal 2's eastbound through holds 3, 2, 1.
    bool sequence = false;
    for (const auto& [key, v] : run.described)
      if (key.startsWith(QStringLiteral("diagram 0 #2 d")) && key.endsWith(QStringLiteral(" m0 phase")) && v.exact == 3)
        sequence = run.described.at(QString(key).replace(QStringLiteral(" phase"), QStringLiteral(" sequence 1"))).exact == 2 &&
                   run.described.at(QString(key).replace(QStringLiteral(" phase"), QStringLiteral(" sequence 2"))).exact == 1;
    ASSERT_TRUE(sequence);
    EXPECT_TRUE(run.said.isEmpty()) << run.said.toStdString();
  };
  shapeMergesBackUnchanged("member-sequence.csv", kMemberSequenceAcrossTheBarrier, check);
}

// The diamond whose rings leave half a second of the cycle unused, the file
// giving it at the end of the street's barrier: opened, and opened again
// from its diagram file, its export (which gives that time where the
// member's eastbound lanes run on across it) merges back through File >
// Merge leaving every value and the saved file as they were.
TEST_F(UtdfMergeBack, ADiamondWhoseRingsLeaveTimeUnusedMergesBackUnchanged) {
  const QByteArray text = utdfsmall::DiamondLeavingTimeUnused(90.5).toUtf8();
  const auto check = [](const Run& run) {
    // What the shape is for: signal 2's eastbound through runs 4, then 2.
    ASSERT_TRUE(node2RunsInSequence(run.described, 4, 2));
    EXPECT_TRUE(run.said.isEmpty()) << run.said.toStdString();
  };
  shapeMergesBackUnchanged("diamond-dwell.csv", text.constData(), check);
}

namespace {

// A file's text with each row of its nodes' timing that reshape changes
// (cells from the third on, and the node's cycle): empty when no row
// changed.
QByteArray reshapedText(
    const QByteArray& text,
    const std::function<bool(const QByteArray& record, QList<QByteArray>& cells, double cycle)>& reshape) {
  QList<QByteArray> lines = text.split('\n');
  std::map<QByteArray, double> cycle;
  for (const QByteArray& l : lines)
    if (const QList<QByteArray> c = l.trimmed().split(','); c.size() > 2 && c[0] == "Cycle Length")
      cycle[c[1]] = c[2].toDouble();
  int moved = 0;
  for (QByteArray& l : lines) {
    QList<QByteArray> c = l.trimmed().split(',');
    if (c.size() < 3 || !cycle.count(c[1]) || !reshape(c[0], c, cycle[c[1]])) continue;
    l = c.join(',') + (l.endsWith('\r') ? "\r" : "");
    ++moved;
  }
  return moved > 0 ? lines.join('\n') : QByteArray();
}

// A corridor so reshaped: empty when it cannot be read or no row changed.
QByteArray reshapedCorridor(
    const char* corridor,
    const std::function<bool(const QByteArray& record, QList<QByteArray>& cells, double cycle)>& reshape) {
  QFile in(utdfcorridor::Path(QString::fromLatin1(corridor)));
  if (!in.open(QIODevice::ReadOnly)) return {};
  return reshapedText(in.readAll(), reshape);
}

// Every offset moved to 99.5 % of its cycle (to the tenth below).
QByteArray lateOffsetsCorridor() {
  return reshapedCorridor("grand-ave-bonus-md.csv", [](const QByteArray& record, QList<QByteArray>& c, double cycle) {
    if (record != "Offset" || c[2].isEmpty()) return false;
    c[2] = QByteArray::number(std::floor(cycle * 0.995 * 10) / 10, 'f', 1);
    return true;
  });
}

}  // namespace

// A corridor whose offsets sit at the end of their cycles (99.5 %): at a
// member tied to its controller by its offset, whose reference moves its
// streets apart (lead and lag lefts), the merge of the document's own
// export leaves the member's offset, and every byte of the saved file, as
// they were.
TEST_F(UtdfMergeBack, OffsetsAtTheEndOfTheCycleMergeBackUnchanged) {
  const QByteArray text = lateOffsetsCorridor();
  ASSERT_FALSE(text.isEmpty());
  const ShapeFile shape(QStringLiteral("late-offsets.csv"), text.constData());
  ASSERT_FALSE(shape.path.isEmpty());
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "reopened from its diagram file" : "opened");
    Run run;
    ASSERT_NO_FATAL_FAILURE(mergeBack(shape.path, reopened, shape.dir, run));
    EXPECT_EQ(run.changed.join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_TRUE(run.after == run.before) << "the saved file changed";
  }
}

// The corridor with every phase start and end 7 s later in its cycle, taken
// through dgmtool: its offsets, worked out again by the merge from the
// phase starts of the document's own export, fall within float noise of
// the ones held, which stay, and the merged diagram file is the plain copy,
// byte for byte.
TEST(UtdfMergeBackTool, PhaseStartsMovedInTheCycleMergeBackUnchanged) {
  const QByteArray text = reshapedCorridor("grand-ave-bonus-md.csv", [](const QByteArray& record, QList<QByteArray>& c, double cycle) {
    if (record != "Start" && record != "End") return false;
    for (qsizetype k = 2; k < c.size(); ++k)
      if (bool number = false; c[k].toDouble(&number), number)
        c[k] = QByteArray::number(std::fmod(c[k].toDouble() + 7, cycle), 'g', 6);
    return true;
  });
  ASSERT_FALSE(text.isEmpty());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = dir.filePath(QStringLiteral("starts.csv")), a = dir.filePath(QStringLiteral("a.Dgm")),
                first = dir.filePath(QStringLiteral("first.csv")), plain = dir.filePath(QStringLiteral("plain.Dgm")),
                merged = dir.filePath(QStringLiteral("merged.Dgm"));
  {
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
  }
  QString said;
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, a}, &said)) << said.toStdString();
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), a, first}, &said)) << said.toStdString();
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("copy"), a, plain}, &said)) << said.toStdString();
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("merge-utdf"), a, first, merged}, &said)) << said.toStdString();
  QFile p(plain), m(merged);
  ASSERT_TRUE(p.open(QIODevice::ReadOnly) && m.open(QIODevice::ReadOnly));
  const QByteArray kept = p.readAll();
  ASSERT_FALSE(kept.isEmpty());
  EXPECT_TRUE(m.readAll() == kept) << "the merge of the document's own export changed the diagram file";
}

// phoenix-01 with every offset referred to phase 8, the other street's
// through at most signals: the merge works out each offset against the
// reference the export names, which places the rings where the held
// reference and offset do; the held ones stay. Through dgmtool, from the
// combined file and from the 2.1 table set: each merged diagram file is the
// plain copy, byte for byte.
TEST(UtdfMergeBackTool, AnOffsetReferredToTheOtherStreetMergesBackUnchanged) {
  const QByteArray text = reshapedCorridor("phoenix-01.csv", [](const QByteArray& record, QList<QByteArray>& c, double) {
    if (record != "Reference Phase") return false;
    c[2] = "8";
    return true;
  });
  expectReshapedOwnExportsMergeBackUnchanged(text, QStringLiteral("reference.csv"));
}

// phoenix-01 with the lead and lag phases of signals 9 and 24 swapped, the
// offset following its reference phase: each runs a member (10, 25) whose
// through runs the controller's phases in sequence, the offset named by a
// later phase of that sequence. The export names the controller's reference
// otherwise; the merge keeps the phase that names each member's own, and
// each merged diagram file is the plain copy, byte for byte.
TEST(UtdfMergeBackTool, MembersWhoseReferenceALaterPhaseOfTheirSequenceNamesMergeBackUnchanged) {
  const std::map<std::pair<QByteArray, QByteArray>, QByteArray> swapped = {
      {{"9", "Offset"}, "81"},
      {{"9", "BRP"}, "112,111,212,211,122,121,222,221"},
      {{"9", "Start"}, "119,81,70,36,119,81,70,36"},
      {{"9", "End"}, "36,119,81,70,36,119,81,70"},
      {{"24", "Offset"}, "45"},
      {{"24", "BRP"}, "112,111,211,212,121,122,222,221"},
      {{"24", "Start"}, "45,0,,72,,0,102,72"},
      {{"24", "End"}, "72,45,,0,,72,0,102"}};
  const QByteArray text =
      reshapedCorridor("phoenix-01.csv", [&](const QByteArray& record, QList<QByteArray>& c, double) {
        const auto row = swapped.find({c[1], record});
        // The timing plan's offset, not the links' row of that name.
        if (row == swapped.end() || (record == "Offset" && c.size() != 3)) return false;
        c = QList<QByteArray>{record, c[1]} + row->second.split(',');
        return true;
      });
  expectReshapedOwnExportsMergeBackUnchanged(text, QStringLiteral("swapped.csv"));
}

// phoenix-glendale-kittelson with the lead and lag phases of signal 4 (a
// six-leg junction) swapped in both rings, the offset following its
// reference phase: the southbound phase of the leg left out of the diagram
// runs before its anchor in a barrier of its own, after a street barrier
// longer than half the cycle. The export writes it where the file ran it,
// and each merged diagram file is the plain copy, byte for byte.
TEST(UtdfMergeBackTool, ALeftOutLegsPhaseBeforeALongBarrierMergesBackUnchanged) {
  const std::map<QByteArray, QByteArray> swapped = {
      {"Offset", "56"},
      {"BRP", "112,111,211,311,122,121,,321,,,,,,,,,,"},
      {"Start", "151,56,166,11,151,56,,11,,,,,,,,,,"},
      {"End", "166,151,11,56,166,151,,56,,,,,,,,,,"},
      {"Yield", "162,144.8,5.7,49.5,162,144.8,,49.5,,,,,,,,,,"},
      {"Yield170", "162,134.8,5.7,49.5,162,144.8,,49.5,,,,,,,,,,"},
      {"LocalStart", "95,0,110,135,95,0,,135,,,,,,,,,,"},
      {"LocalYield", "106,88.8,129.7,173.5,106,88.8,,173.5,,,,,,,,,,"},
      {"LocalYield170", "106,78.8,129.7,173.5,106,88.8,,173.5,,,,,,,,,,"}};
  const QByteArray text =
      reshapedCorridor("phoenix-glendale-kittelson.csv", [&](const QByteArray& record, QList<QByteArray>& c, double) {
        const auto row = swapped.find(record);
        if (c[1] != "4" || row == swapped.end()) return false;
        c = QList<QByteArray>{record, "4"} + row->second.split(',');
        return true;
      });
  expectReshapedOwnExportsMergeBackUnchanged(text, QStringLiteral("swapped.csv"));
}

// Throughs that run on from 2 into 3 across the time the ring leaves
// unused (the controller dwelling in 2), on a controller each and on one
// running both signals: each merged diagram file is the plain copy, byte
// for byte, from the combined file and from the 2.1 table set.
TEST(UtdfMergeBackTool, ThroughsRunningOnAcrossADwellMergeBackUnchanged) {
  for (const bool oneController : {false, true})
    for (const double cycle : {150.5, 152.5}) {
      SCOPED_TRACE(testing::Message() << "cycle " << cycle << " s" << (oneController ? ", one controller" : ""));
      QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      const QString in = dir.filePath(QStringLiteral("dwell.csv"));
      ASSERT_TRUE(utdftool::writeText(in, utdfsmall::ThroughRestingIntoItsNextPhase(cycle, oneController)));
      expectOwnExportsMergeBackUnchanged(dir, in);
    }
}

// A member tied to its controller by its offset alone, whose Main Street
// runs three phases across the half second the controller's ring leaves
// unused: the merge sets the member's offset against the controller's with
// the place of that time the member held, and each merged diagram file is
// the plain copy, byte for byte.
TEST(UtdfMergeBackTool, MemberRunningAcrossTheRestMergesBackUnchanged) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = dir.filePath(QStringLiteral("rest.csv"));
  ASSERT_TRUE(utdftool::writeText(in, utdfsmall::MemberThroughAcrossTheRest()));
  expectOwnExportsMergeBackUnchanged(dir, in);
}

// A diamond on one controller whose rings leave part of a fractional cycle
// unused, the file giving that time at the end of the street's barrier, or
// at the end of ring 1 where the member's eastbound lanes run on across it
// from 4 into 2 (as an export writes it): the member's offset is set by the
// phase only it runs, and each merged diagram file is the plain copy, byte
// for byte, from the combined file and from the 2.1 table set.
TEST(UtdfMergeBackTool, ADiamondWhoseRingsLeaveTimeUnusedMergesBackUnchanged) {
  const struct {
    const char* where;
    QString (*shape)(double);
  } places[] = {{"after 2 and 5", utdfsmall::DiamondLeavingTimeUnused},
                {"after 4", utdfsmall::DiamondRestingIntoItsThrough}};
  for (const auto& place : places)
    for (const double cycle : {90.5, 91.0, 92.5}) {
      SCOPED_TRACE(testing::Message() << "cycle " << cycle << " s, unused time " << place.where);
      QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      const QString in = dir.filePath(QStringLiteral("diamond.csv"));
      ASSERT_TRUE(utdftool::writeText(in, place.shape(cycle)));
      expectOwnExportsMergeBackUnchanged(dir, in);
    }
}

namespace {

// Signals 1 and 2 on Main Street, 100 s, signal 1's lanes running
// `phase1Cells` (its "Phase1" row after the ID) and its plan listing node
// `listed` as a second node its controller runs, a node the file has as no
// signal (a file of some of a corridor's signals); signal 2 runs 2 (10-70 s)
// and 4 on a controller of its own. `phases1` are signal 1's phasing rows,
// of the phases `columns`.
QString listingANodeThatIsNoSignal(int listed, const char* phase1Cells, double offset, int referencePhase,
                                   const std::vector<int>& columns, const QString& phases1) {
  QString t = utdfshape::Network("4.0") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
           "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
           "Up Node,1,,13,,,14,,,11,,,2,,,\r\nLanes,1,,1,,,1,,,2,,,2,,,\r\nPhase1,1,%1\r\n"
           "Volume,1,,200,,,180,,,600,,,560,,,\r\nPHF,1,,0.92,,,0.92,,,0.92,,,0.92,,,\r\n")
           .arg(QLatin1String(phase1Cells)) +
       utdfshape::SecondAvenueCrossingLanes() + QStringLiteral("\r\n");
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n") +
       utdfshape::Timeplan(1, 100, offset, referencePhase)
           .replace(QStringLiteral("Node 1,1,0\r\n"), QStringLiteral("Node 1,1,%1\r\nNode 2,1,0\r\n").arg(listed)) +
       utdfshape::Timeplan(2, 100, 10, 2) + QStringLiteral("\r\n");
  QStringList heads;
  for (const int c : columns) heads << QStringLiteral("D%1").arg(c);
  t += QStringLiteral("[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,") + heads.join(QLatin1Char(',')) +
       QStringLiteral("\r\n") + phases1;
  t += utdfshape::PhasingRows(2, columns, {{2, "111"}, {4, "211"}}, {{2, 60}, {4, 40}}, {{2, 10}, {4, 70}}, 100);
  return t + QStringLiteral("\r\n");
}

// Signal 1 runs two rings and two barriers: Main Street in 2 and 6
// (0-55 s), First Avenue in 4 and 8.
QString listingANodeThatIsNoSignal(int listed) {
  const std::vector<int> columns{2, 4, 6, 8};
  return listingANodeThatIsNoSignal(
      listed, ",4,,,8,,,2,,,6,,,", 0, 2, columns,
      utdfshape::PhasingRows(1, columns, {{2, "111"}, {4, "211"}, {6, "121"}, {8, "221"}},
                             {{2, 55}, {4, 45}, {6, 55}, {8, 45}}, {{2, 0}, {4, 55}, {6, 0}, {8, 55}}, 100));
}

}  // namespace

// A controller whose plan lists a node the file has as no signal runs that
// node's phases at none of the diagram's signals, and the export lists it
// no more: the open and the merge read the same controller of one signal,
// and each merged diagram file is the plain copy, byte for byte. The node
// listed on the cross street and on the street.
TEST(UtdfMergeBackTool, AControllerListingANodeThatIsNoSignalMergesBackUnchanged) {
  for (const int listed : {13, 11}) {
    SCOPED_TRACE(testing::Message() << "listed node " << listed);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("listed.csv"));
    ASSERT_TRUE(utdftool::writeText(in, listingANodeThatIsNoSignal(listed)));
    expectOwnExportsMergeBackUnchanged(dir, in);
  }
}

namespace {

// Signal 1's controller of two rings lists node `listed` beside it, a node
// the file has as no signal, and its rings still hold that node's phases:
// ring 1 runs 1 (20 s) and 2 (35 s), then 3 (10 s) and 4 (35 s), serving no
// lane of signal 1; ring 2 runs signal 1's own, Main Street in 6 (55 s) and
// First Avenue in 8 (45 s). The rings start at the offset; the reference
// phase is given.
QString ringsHoldingPhasesOfANodeThatIsNoSignal(int listed, int referencePhase, double offset) {
  const std::vector<int> columns{1, 2, 3, 4, 5, 6, 7, 8};
  return listingANodeThatIsNoSignal(
      listed, ",8,,,8,,,6,,,6,,,", offset, referencePhase, columns,
      utdfshape::PhasingRows(
          1, columns, {{1, "111"}, {2, "112"}, {3, "211"}, {4, "212"}, {6, "121"}, {8, "221"}},
          {{1, 20}, {2, 35}, {3, 10}, {4, 35}, {6, 55}, {8, 45}},
          {{1, offset}, {2, offset + 20}, {3, offset + 55}, {4, offset + 65}, {6, offset}, {8, offset + 55}}, 100));
}

}  // namespace

// A controller whose rings hold the phases of a node its plan lists that
// the file has as no signal: those phases run at none of the diagram's
// signals, so the open leaves them out and names them, not taking them as
// pedestrian phases of signal 1. The export writes signal 1's own phases,
// keeping every rule of a plan; a second trip writes the bytes of the
// first; and each merged diagram file is the plain copy, byte for byte.
// The node listed on the cross street and on the street; the reference a
// phase of signal 1, or of both nodes.
TEST(UtdfMergeBackTool, ARingOfANodeThatIsNoSignalIsLeftOutAndMergesBackUnchanged) {
  struct Case {
    int listed, reference;
    double offset;
  };
  for (const Case c : {Case{13, 6, 0}, Case{11, 6, 37}, Case{13, 106, 95}, Case{11, 206, 95}}) {
    SCOPED_TRACE(testing::Message() << "listed " << c.listed << ", reference " << c.reference << ", offset "
                                    << c.offset);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const utdftool::Trips t =
        utdftool::trips(ringsHoldingPhasesOfANodeThatIsNoSignal(c.listed, c.reference, c.offset), dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    for (int p = 1; p <= 4; ++p)
      EXPECT_TRUE(t.said.contains(QStringLiteral("Phase %1 of node #1 serves none of its controller's signals, and its "
                                                 "timing plan lists node #%2")
                                      .arg(p)
                                      .arg(c.listed)))
          << "phase " << p << " not named: " << t.said.toStdString();
    const QStringList breaks = planrules::Breaks(corridorcheck::Parse(t.first), 1, {1}, planrules::Context{});
    EXPECT_TRUE(breaks.isEmpty()) << breaks.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(t.first == t.second) << "the second export differs from the first";
    // The export writes signal 1's own phases in ring 2 alone: the read of
    // it finds their times.
    EXPECT_FALSE(t.said.contains(QStringLiteral("no phase times"))) << t.said.toStdString();
    expectOwnExportsOfDiagramFileMergeBackUnchanged(dir, dir.filePath(QStringLiteral("a.Dgm")));
  }
}

namespace {

// Signals 1 and 2 on Main Street, 100 s. Signal 1 runs Main Street in 2
// and 6 (0-55 s) and First Avenue in 4 and 8. Signal 2 has the lane groups
// `lanes2` (the rows after its Up Node row), but the file gives it no
// phase times: no rows at all (a cut of a corridor that left out the
// controller running it), or, with `plan2`, a plan without phase rows.
QString signalWithoutPhaseTimes(const char* lanes2, bool plan2) {
  QString t = utdfshape::Network("4.0") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
           "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
           "Up Node,1,,13,,,14,,,11,,,2,,,\r\nLanes,1,,1,,,1,,,2,,,2,,,\r\nPhase1,1,,4,,,8,,,2,,,6,,,\r\n"
           "Volume,1,,200,,,180,,,600,,,560,,,\r\nPHF,1,,0.92,,,0.92,,,0.92,,,0.92,,,\r\n"
           "Up Node,2,15,15,,16,16,,1,1,,12,12,,,\r\n") +
       QLatin1String(lanes2) + QStringLiteral("\r\n");
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n") +
       utdfshape::Timeplan(1, 100, 0, 2) + (plan2 ? utdfshape::Timeplan(2, 100, 10, 2) : QString()) +
       QStringLiteral("\r\n");
  t += QStringLiteral("[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D2,D4,D6,D8\r\n");
  t += utdfshape::PhasingRows(1, {2, 4, 6, 8}, {{2, "111"}, {4, "211"}, {6, "121"}, {8, "221"}},
                              {{2, 55}, {4, 45}, {6, 55}, {8, 45}}, {{2, 0}, {4, 55}, {6, 0}, {8, 55}}, 100);
  return t + QStringLiteral("\r\n");
}

struct WithoutPhaseTimesShape {
  const char* name;
  const char* lanes2;
  bool plan2;
};

const WithoutPhaseTimesShape kWithoutPhaseTimesShapes[] = {
    // Second Avenue in 4, Main Street in 2.
    {"one phase a street", "Lanes,2,,1,,,1,,,2,,,2,,,\r\nPhase1,2,,4,,,4,,,2,,,2,,,", false},
    {"one phase a street, a plan without phase rows", "Lanes,2,,1,,,1,,,2,,,2,,,\r\nPhase1,2,,4,,,4,,,2,,,2,,,", true},
    // As a member of a controller the file left out numbers them: a left
    // turn lane in 4 beside the through, Main Street's throughs in 2 and in
    // 5 then 6, no phase for Main Street's lefts.
    {"a left-out controller's phases",
     "Lanes,2,1,1,,,1,,,2,,,2,,,\r\nPhase1,2,4,4,,,4,,,5,,,2,,,\r\nPhase2,2,,,,,,,,6,,,,,,", false},
    // Leading lefts on Main Street in 1 and 5, the avenue split in 4 and 8.
    {"protected lefts", "Lanes,2,,1,,,1,,1,2,,1,2,,,\r\nPhase1,2,,4,,,8,,5,2,,1,6,,,", false},
};

}  // namespace

// A signal the file gives no phase times opens on times of its own phases
// (the user told so): the export writes rings that fill the cycle, and a
// merge of that export reads back what the open made of the signal; each
// merged diagram file is the plain copy, byte for byte.
TEST(UtdfMergeBackTool, ASignalWithoutPhaseTimesMergesBackUnchanged) {
  for (const WithoutPhaseTimesShape& k : kWithoutPhaseTimesShapes) {
    SCOPED_TRACE(k.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("untimed.csv"));
    ASSERT_TRUE(utdftool::writeText(in, signalWithoutPhaseTimes(k.lanes2, k.plan2)));
    const QString a = dir.filePath(QStringLiteral("a.Dgm")), e = dir.filePath(QStringLiteral("e.csv"));
    QString said;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, a}, &said)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Node #2: no phase times"))) << said.toStdString();
    QString exported;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), a, e}, &exported)) << exported.toStdString();
    EXPECT_FALSE(exported.contains(QStringLiteral("could not be written whole"))) << exported.toStdString();
    // Every rule of the plan written: rings that fill the cycle, barriers
    // reached together, minimums.
    const corridorcheck::Table t = corridorcheck::Parse(utdftool::readText(e));
    const QStringList breaks = planrules::Breaks(t, 2, {2}, planrules::Context{});
    EXPECT_TRUE(breaks.isEmpty()) << breaks.join(QLatin1Char('\n')).toStdString();
    expectOwnExportsOfDiagramFileMergeBackUnchanged(dir, a);
  }
}

// A signal two crossing diagrams hold, whose rings leave half a second
// unused where the file's starts tell neither place a diagram can run it:
// both diagrams run that time at the same moment, so a second export writes
// the bytes of the first and each merged diagram file is the plain copy,
// byte for byte.
TEST(UtdfMergeBackTool, UnusedTimeOfASignalOnCrossingDiagramsMergesBackUnchanged) {
  for (const double start : {0.0, 7.0, 50.0}) {
    SCOPED_TRACE(testing::Message() << "starts " << start << " s into the cycle");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = utdfsmall::CrossingArteriesLeavingHalfASecond(start);
    const utdftool::Trips t = utdftool::trips(text, dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    // What the shape is for: a diagram for each street.
    const QString a = dir.filePath(QStringLiteral("a.Dgm"));
    QProcess info;
    info.start(QStringLiteral(CORVANTA_DGMTOOL), {QStringLiteral("info"), a});
    ASSERT_TRUE(info.waitForFinished(120000));
    ASSERT_TRUE(QString::fromLocal8Bit(info.readAllStandardOutput()).contains(QStringLiteral("diagrams=2 ")));
    EXPECT_TRUE(t.first == t.second) << "the second export differs from the first";
    expectOwnExportsOfDiagramFileMergeBackUnchanged(dir, a);
  }
}

namespace {

// The diamond of utdfshape::DiamondNodesLinksLanes() on one controller in a
// 90 s cycle, each street's lead and lag swapped: barrier 1 runs 2 (40 s)
// in ring 1 beside 6 (21 s) then 5 (19 s) in ring 2, barrier 2 runs 4
// (20.5 s) then 3 (29.5 s); everything `shift` s later in the cycle. The
// diagram runs the eastern node's street one phase after the other, so the
// export moves phase 5 (the open names it).
QString leadLagSwappedDiamond(double shift) {
  const double cycle = 90;
  const std::map<int, double> split{{2, 40}, {3, 29.5}, {4, 20.5}, {5, 19}, {6, 21}};
  const std::map<int, QString> brp{{2, "111"}, {3, "212"}, {4, "211"}, {5, "122"}, {6, "121"}};
  const std::map<int, double> start{{2, shift}, {6, shift}, {5, shift + 21}, {4, shift + 40}, {3, shift + 60.5}};
  return utdfshape::Network("4.0") + utdfshape::DiamondNodesLinksLanes() +
         QStringLiteral(
             "[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\nControl Type,21,0\r\n"
             "Cycle Length,21,90.0\r\nLock Timings,21,0\r\nReferenced To,21,0\r\nReference Phase,21,206\r\n"
             "Offset,21,%1\r\nMaster,21,0\r\nYield,21,0\r\nNode 0,21,21\r\nNode 1,21,22\r\nNode 2,21,0\r\n\r\n"
             "[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D2,D3,D4,D5,D6\r\n")
             .arg(QString::number(std::fmod(shift, cycle), 'f', 1)) +
         utdfshape::PhasingRows(21, {2, 3, 4, 5, 6}, brp, split, start, cycle) + QStringLiteral("\r\n");
}

// A ramp terminal (signal 1: the off-ramp from the south, the on-ramp
// leaving north) running the frontage road's signal 2 on one controller, one
// ring in a 110 s cycle, each barrier's lead and lag swapped: 2 (12 s) then 1
// (12 s), and 3 (29 s), 5 (45 s), 4 (12 s); everything `shift` s later in
// the cycle. Signal 1's westbound through runs 1, 2, 3 and 4 (the open keeps
// 3), signal 2's eastbound approach 3, 4 and 5 (it keeps 3 then 5).
QString leadLagSwappedRampTerminal(double shift) {
  const double cycle = 110;
  const std::map<int, double> split{{1, 12}, {2, 12}, {3, 29}, {4, 12}, {5, 45}};
  const std::map<int, QString> brp{{1, "112"}, {2, "111"}, {3, "211"}, {4, "213"}, {5, "212"}};
  const std::map<int, double> start{{2, shift}, {1, shift + 12}, {3, shift + 24}, {5, shift + 53}, {4, shift + 98}};
  return utdfshape::Network("4.0") + utdfshape::NodesHead() +
         QStringLiteral(
             "1,0,1000,1000,0,,,,,,\r\n2,0,1360,1000,0,,,,,,\r\n11,1,300,1000,0,,,,,,\r\n12,1,2060,1000,0,,,,,,\r\n"
             "13,1,1000,300,0,,,,,,\r\n14,1,1000,1700,0,,,,,,\r\n15,1,1360,300,0,,,,,,\r\n"
             "16,1,1360,1700,0,,,,,,\r\n\r\n[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
             "Up ID,1,13,14,11,2,,,,\r\nLanes,1,3,0,3,3,,,,\r\nName,1,Off Ramp,On Ramp,Main Street,Main Street,,,,\r\n"
             "Distance,1,700,700,700,360,,,,\r\nSpeed,1,35,35,40,40,,,,\r\n"
             "Up ID,2,15,16,1,12,,,,\r\nLanes,2,2,3,3,3,,,,\r\n"
             "Name,2,Frontage Road,Frontage Road,Main Street,Main Street,,,,\r\n"
             "Distance,2,700,700,360,700,,,,\r\nSpeed,2,35,35,40,40,,,,\r\n"
             "Up ID,11,,,,1,,,,\r\nName,11,,,,Main Street,,,,\r\nDistance,11,,,,700,,,,\r\nSpeed,11,,,,40,,,,\r\n"
             "Up ID,12,,,2,,,,,\r\nName,12,,,Main Street,,,,,\r\nDistance,12,,,700,,,,,\r\nSpeed,12,,,40,,,,,\r\n"
             "Up ID,13,,1,,,,,,\r\nName,13,,Off Ramp,,,,,,\r\nDistance,13,,700,,,,,,\r\nSpeed,13,,35,,,,,,\r\n"
             "Up ID,14,1,,,,,,,\r\nName,14,On Ramp,,,,,,,\r\nDistance,14,700,,,,,,,\r\nSpeed,14,35,,,,,,,\r\n"
             "Up ID,15,,2,,,,,,\r\nName,15,,Frontage Road,,,,,,\r\nDistance,15,,700,,,,,,\r\nSpeed,15,,35,,,,,,\r\n"
             "Up ID,16,2,,,,,,,\r\nName,16,Frontage Road,,,,,,,\r\nDistance,16,700,,,,,,,\r\nSpeed,16,35,,,,,,,\r\n\r\n"
             "[Lanes]\r\nLane Group Data\r\n"
             "RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
             "Up Node,1,13,13,13,,,,11,11,,,2,2,,\r\nLanes,1,0,1,2,,,,1,2,,,2,1,,\r\n"
             "Shared,1,0,1,,,,,0,0,,,0,,,\r\nPhase1,1,,5,1,,,,,3,,,1,1,,\r\nPhase2,1,,,2,,,,,,,,2,2,,\r\n"
             "Phase3,1,,,4,,,,,,,,3,3,,\r\nPhase4,1,,,5,,,,,,,,4,4,,\r\nPermPhase1,1,5,,,,,,3,,,,,1,,\r\n"
             "Volume,1,120,,120,,,,110,260,,,460,90,,\r\n"
             "Up Node,2,15,15,15,16,16,16,1,1,1,12,12,12,,\r\nLanes,2,1,1,0,0,1,2,2,1,0,1,2,0,,\r\n"
             "Shared,2,0,2,,0,1,,0,2,,0,2,,,\r\nPhase1,2,,2,,,2,2,3,3,,1,1,,,\r\nPhase2,2,,,,,,3,4,4,,,,,,\r\n"
             "Phase3,2,,,,,,4,5,5,,,,,,\r\nPermPhase1,2,2,,,2,,,,,,,,,,\r\n"
             "Volume,2,20,20,10,10,10,20,200,140,40,60,520,20,,\r\n\r\n"
             "[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\nControl Type,1,0\r\n"
             "Cycle Length,1,110.0\r\nLock Timings,1,0\r\nReferenced To,1,0\r\nReference Phase,1,1\r\nOffset,1,%1\r\n"
             "Master,1,0\r\nYield,1,0\r\nNode 0,1,1\r\nNode 1,1,2\r\nNode 2,1,0\r\n\r\n"
             "[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5\r\n")
             .arg(QString::number(std::fmod(shift + 12, cycle), 'f', 1)) +
         utdfshape::PhasingRows(1, {1, 2, 3, 4, 5}, brp, split, start, cycle) + QStringLiteral("\r\n");
}

// Controllers of two signals whose lead and lag lefts the file swaps, which
// the export cannot write whole at the file's times; `opened` is what the
// open says that shows the shape is the one meant.
struct LeadLagShape {
  const char* name;
  QString (*text)(double);
  const char* opened;
};

const LeadLagShape kLeadLagShapes[] = {
    {"diamond", leadLagSwappedDiamond, "Node #21: phase 5 starts at "},
    {"ramp terminal", leadLagSwappedRampTerminal, "Node #1: phases 1, 2, 4 of the westbound through"},
};

const double kLeadLagShifts[] = {0, 31, 45};

}  // namespace

// Each of those controllers, at several places in the cycle, taken through
// dgmtool: the second export writes the bytes of the first, and each
// merged diagram file is the plain copy, byte for byte, from the combined
// file and from the 2.1 table set.
TEST(UtdfMergeBackTool, LeadAndLagSwappedAtAControllerOfTwoSignalsMergeBackUnchanged) {
  for (const LeadLagShape& shape : kLeadLagShapes)
    for (const double shift : kLeadLagShifts) {
      SCOPED_TRACE(testing::Message() << shape.name << ", " << shift << " s later in the cycle");
      QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      const utdftool::Trips t = utdftool::trips(shape.text(shift), dir.path());
      ASSERT_TRUE(t.ok) << t.said.toStdString();
      ASSERT_TRUE(t.said.contains(QLatin1String(shape.opened))) << t.said.toStdString();
      EXPECT_TRUE(t.first == t.second) << "the second export differs from the first";
      expectOwnExportsOfDiagramFileMergeBackUnchanged(dir, dir.filePath(QStringLiteral("a.Dgm")));
    }
}

namespace {

class UtdfMergeBackDwellWindow : public utdfwindow::OpenAndSaveWindowTest {};

}  // namespace

// The same signals through the real main window: opened and saved (the
// export written over the file), saved as a diagram file; that file
// reopened and saved, and reopened, File > Merge from the export with every
// kind of data, saved: the same bytes.
TEST_F(UtdfMergeBackDwellWindow, FileMergeOfTheOwnExportChangesNoByte) {
  int n = 0;
  for (const bool oneController : {false, true})
    for (const double cycle : {150.5, 152.5}) {
      SCOPED_TRACE(testing::Message() << "cycle " << cycle << " s" << (oneController ? ", one controller" : ""));
      const QString csv = dir.filePath(QStringLiteral("dwell-%1.csv").arg(n)),
                    dgm = dir.filePath(QStringLiteral("dwell-%1.Dgm").arg(n));
      ++n;
      ASSERT_TRUE(utdftool::writeText(csv, utdfsmall::ThroughRestingIntoItsNextPhase(cycle, oneController)));
      openAndSave(csv);
      expectMergeOfOwnExportChangesNoByte(dgm, csv);
    }
}

namespace {

class UtdfMergeBackWithoutPhaseTimesWindow : public utdfwindow::OpenAndSaveWindowTest {};

}  // namespace

// The signals without phase times through the real main window: opened and
// saved (the export written over the file, from the nodes the open kept),
// saved as a diagram file; that file reopened and saved, and reopened,
// File > Merge from the export with every kind of data, saved: the same
// bytes.
TEST_F(UtdfMergeBackWithoutPhaseTimesWindow, FileMergeOfTheOwnExportChangesNoByte) {
  int n = 0;
  for (const WithoutPhaseTimesShape& k : kWithoutPhaseTimesShapes) {
    SCOPED_TRACE(k.name);
    const QString csv = dir.filePath(QStringLiteral("untimed-%1.csv").arg(n)),
                  dgm = dir.filePath(QStringLiteral("untimed-%1.Dgm").arg(n));
    ++n;
    ASSERT_TRUE(utdftool::writeText(csv, signalWithoutPhaseTimes(k.lanes2, k.plan2)));
    EXPECT_TRUE(openAndSave(csv).contains(QStringLiteral("Node #2: no phase times")));
    expectMergeOfOwnExportChangesNoByte(dgm, csv);
  }
}

namespace {

class UtdfMergeBackCrossingWindow : public utdfwindow::OpenAndSaveWindowTest {};

}  // namespace

// The same signals through the real main window: opened and saved (the
// export written over the file), saved as a diagram file; that file
// reopened and saved, and reopened, File > Merge from the export with every
// kind of data, saved: the same bytes.
TEST_F(UtdfMergeBackCrossingWindow, FileMergeOfTheOwnExportChangesNoByte) {
  for (const double start : {0.0, 7.0}) {
    SCOPED_TRACE(testing::Message() << "starts " << start << " s into the cycle");
    const QString csv = dir.filePath(QStringLiteral("crossing-%1.csv").arg(start)),
                  dgm = dir.filePath(QStringLiteral("crossing-%1.Dgm").arg(start));
    ASSERT_TRUE(utdftool::writeText(csv, utdfsmall::CrossingArteriesLeavingHalfASecond(start)));
    openAndSave(csv);
    expectMergeOfOwnExportChangesNoByte(dgm, csv);
  }
}

namespace {

class UtdfMergeBackLeadLagWindow : public utdfwindow::OpenAndSaveWindowTest {};

}  // namespace

// Those controllers through the real main window: opened and saved (the
// export written over the file), saved as a diagram file; that file
// reopened and saved, and reopened, File > Merge from the export with every
// kind of data, saved: the same bytes.
TEST_F(UtdfMergeBackLeadLagWindow, FileMergeOfTheOwnExportChangesNoByte) {
  int n = 0;
  for (const LeadLagShape& shape : kLeadLagShapes)
    for (const double shift : {0.0, 31.0}) {
      SCOPED_TRACE(testing::Message() << shape.name << ", " << shift << " s later in the cycle");
      const QString csv = dir.filePath(QStringLiteral("leadlag-%1.csv").arg(n)),
                    dgm = dir.filePath(QStringLiteral("leadlag-%1.Dgm").arg(n));
      ++n;
      ASSERT_TRUE(utdftool::writeText(csv, shape.text(shift)));
      openAndSave(csv);
      expectMergeOfOwnExportChangesNoByte(dgm, csv);
    }
}

namespace {

class UtdfMergeBackLateOffsetsWindow : public utdfwindow::OpenAndSaveWindowTest {};

}  // namespace

// The same corridor through the real main window: opened and saved (the
// save writes the document's own export over it), saved as a diagram file;
// that file reopened and saved, and reopened, File > Merge from the export
// with every kind of data, saved: the two saved files are the same bytes.
TEST_F(UtdfMergeBackLateOffsetsWindow, FileMergeOfTheOwnExportKeepsAMembersOffsetAndEveryByte) {
  const QString csv = dir.filePath(QStringLiteral("late-offsets.csv")),
                dgm = dir.filePath(QStringLiteral("late-offsets.Dgm"));
  const QByteArray text = lateOffsetsCorridor();
  ASSERT_FALSE(text.isEmpty());
  {
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
  }
  openAndSave(csv);
  ASSERT_FALSE(testsupport::readFile(csv) == text);
  expectMergeOfOwnExportChangesNoByte(dgm, csv);
}

namespace {

// Signal 1 runs signal 2 on one controller in a 90 s cycle: ring 1 runs 1
// (0-15 s), 2 (15-50 s) and 4 (50-90 s), ring 2 runs 5, 6 and 8 alike. At
// signal 1 the lefts run in 1 and 5, Main Street in 2 and 6, the avenue in
// 4 and 8; at signal 2, without lefts, the eastbound through runs 1 then 2
// in a row. Signal 1's plan names its offset as given. ownAvenue: the
// cycle runs 1, 2 (15-40 s), 4 (40-65 s) and 3 (65-90 s), with 5, 6, 8 and 7
// beside them; signal 2's avenue runs 3 and 7, phases signal 1 does not
// show, so signal 2 keeps movements of its own, tied by its offset.
QString memberThroughInOneThenTwo(int referencedTo, const char* referencePhase, const char* offset, bool ownAvenue) {
  utdfsmall::Signal c = utdfsmall::PlainSignal(1), m = utdfsmall::PlainSignal(2);
  c.phases = {{1, 111, 15, 0}, {2, 112, 35, 15}, {4, 211, 40, 50},
              {5, 121, 15, 0}, {6, 122, 35, 15}, {8, 221, 40, 50}};
  if (ownAvenue)
    c.phases = {{1, 111, 15, 0},  {2, 112, 25, 15},  {4, 211, 25, 40}, {3, 212, 25, 65},
                {5, 121, 15, 0}, {6, 122, 25, 15}, {8, 221, 25, 40}, {7, 222, 25, 65}};
  c.lanes = {{QStringLiteral("EBL"), {1, 5}}, {QStringLiteral("EBT"), {2, 2}}, {QStringLiteral("WBL"), {1, 1}},
             {QStringLiteral("WBT"), {2, 6}}, {QStringLiteral("SBT"), {1, 4}}, {QStringLiteral("NBT"), {1, 8}}};
  m.timed = false;
  m.lanes = {{QStringLiteral("EBT"), {2, 1}},
             {QStringLiteral("WBT"), {2, 6}},
             {QStringLiteral("SBT"), {1, ownAvenue ? 3 : 4}},
             {QStringLiteral("NBT"), {1, ownAvenue ? 7 : 8}}};
  QString t = utdfsmall::Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  t.replace(QStringLiteral("\r\nVolume,2,"), QStringLiteral("\r\nPhase2,2,,,,,,,,2,,,,\r\nVolume,2,"));
  t.replace(QStringLiteral("Referenced To,1,0\r\nReference Phase,1,2\r\nOffset,1,0\r\n"),
            QStringLiteral("Referenced To,1,%1\r\nReference Phase,1,%2\r\nOffset,1,%3\r\n")
                .arg(referencedTo)
                .arg(QLatin1String(referencePhase), QLatin1String(offset)));
  return t;
}

class UtdfMergeBackMemberSequenceWindow : public utdfwindow::OpenAndSaveWindowTest {};

}  // namespace

// That controller through the real main window, its offset named in several
// ways: opened and saved (the export written over the file), saved as a
// diagram file; that file reopened and saved, and reopened, File > Merge
// from the export with every kind of data, saved: the same bytes.
TEST_F(UtdfMergeBackMemberSequenceWindow, FileMergeOfTheOwnExportChangesNoByte) {
  struct Case {
    int referencedTo;
    const char* phase;
    const char* offset;
    bool ownAvenue;
  };
  std::vector<Case> cases;
  for (bool own : {false, true})
    for (const Case& k : {Case{0, "2", "10.0"}, Case{0, "1", "0.0"}, Case{1, "2", "89.9"}, Case{3, "206", "45.0"},
                          Case{4, "2", "0.0"}, Case{0, "105", "89.9"}, Case{3, "1", "10.0"}, Case{1, "1", "15.0"}})
      cases.push_back({k.referencedTo, k.phase, k.offset, own});
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "Referenced To " << k.referencedTo << ", phase " << k.phase << ", offset "
                                    << k.offset << (k.ownAvenue ? ", the avenue in 3 and 7" : ""));
    const QString csv = dir.filePath(QStringLiteral("member-%1.csv").arg(n)),
                  dgm = dir.filePath(QStringLiteral("member-%1.Dgm").arg(n));
    ++n;
    ASSERT_TRUE(utdftool::writeText(csv, memberThroughInOneThenTwo(k.referencedTo, k.phase, k.offset, k.ownAvenue)));
    openAndSave(csv);
    expectMergeOfOwnExportChangesNoByte(dgm, csv);
  }
}

// A node run by another's controller, tied to it by its offset, on two
// diagrams, whose offset the user refers to the other street's event of the
// same name on both (its ring where it was): the file names the member's
// reference only through its controller's, so its export merges back
// leaving each instance's reference, street included, and offset as they
// were, and the saved file too. It says what the open of the file said:
// signal 2's phases fill 70 s of its controller's 100 s.
TEST_F(UtdfMergeBack, AMemberOnTwoDiagramsMergesBackWithTheOffsetReferencesItHad) {
  const auto instancesOf = [](int id) {
    std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> out;
    for (int k = 0; k < Diagrams().Count(); ++k)
      for (IntersectionLink* i = Diagrams().At(k)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight])
        if (i->IntersectionParameters->Static.IntersectionWide.IDNumber == id) out.push_back({Diagrams().At(k), i});
    return out;
  };
  // The other street's reference on every instance of signal 2, the ring
  // kept where it starts.
  const auto otherStreet = [&] {
    const auto member = instancesOf(2);
    const auto controller = instancesOf(1);
    ASSERT_EQ(member.size(), 2u);
    ASSERT_EQ(controller.size(), 1u);
    // What the shape is for: signal 2 tied to signal 1 by its offset alone.
    ASSERT_TRUE(IntersectsAreLinked(member[0].second, controller[0].second, LTOffsetOnly) ||
                IntersectsAreLinked(member[1].second, controller[0].second, LTOffsetOnly));
    const double cycle = Doc().NetworkTimingPlan[0].CycleLength;
    for (const auto& [route, link] : member) {
      TIntersectionParameters& p = *link->IntersectionParameters;
      TIntersectTimingPlanRecord& plan = p.TimingPlan[0];
      const double ringStart = plan.IntersectionWide.Offset - GetOffsetInRing(route->ArterialParameters, p.Static, plan, cycle);
      plan.IntersectionWide.OffsetForSideStreet = !plan.IntersectionWide.OffsetForSideStreet;
      plan.IntersectionWide.Offset =
          float(NormalizeOffsetPercent(ringStart + GetOffsetInRing(route->ArterialParameters, p.Static, plan, cycle)));
    }
  };
  shapeMergesBackUnchanged(
      "member-two-diagrams.csv", kMemberOnTwoDiagrams,
      [this](const Run& run) {
        // The merge says what the open said, but for the phase starts the
        // open named as written elsewhere (signal 3's, referenced
        // otherwise): the merged export holds the starts written; nor does
        // it tell again that signal 2's rings run phases its diagrams do not
        // show, which signal 1, on its controller, shows.
        QStringList opened = corridorcheck::WithoutReferencesRenamed(openedSaid.split(QLatin1Char('\n')));
        const auto named = std::remove_if(opened.begin(), opened.end(), [](const QString& line) {
          return line.contains(QStringLiteral("at other starts than the file's")) ||
                 line.startsWith(QStringLiteral("\tNode #3: phase "));
        });
        EXPECT_NE(named, opened.end()) << "the open named no phase start of signal 3";
        opened.erase(named, opened.end());
        const auto filled = std::remove_if(opened.begin(), opened.end(), [](const QString& line) {
          return line.startsWith(QStringLiteral("The phases of node #2 ")) && line.contains(QStringLiteral(" fill "));
        });
        EXPECT_NE(filled, opened.end()) << "the open did not tell of signal 2's rings";
        opened.erase(filled, opened.end());
        EXPECT_EQ(run.said.trimmed().toStdString(), opened.join(QLatin1Char('\n')).trimmed().toStdString());
      },
      otherStreet);
}

// The member on two diagrams whose controller runs each ring's lag phase
// first: the merge sets the member's rings against the controller's phase
// starts on its instance on Main Street, the controller's diagram, which is
// not its first; every instance takes back the reference it had first, so
// the offset found there is the one each keeps, and the merge of its export
// leaves every value and every byte of the saved file as it was.
TEST_F(UtdfMergeBack, AMemberOnTwoDiagramsRunningLagPhasesFirstKeepsItsOffsetThroughTheMergeBack) {
  const ShapeFile shape(QStringLiteral("member-lag-first.csv"), kMemberOnTwoDiagramsWithLagPhasesFirst);
  ASSERT_FALSE(shape.path.isEmpty());
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "reopened from its diagram file" : "opened");
    Run run;
    ASSERT_NO_FATAL_FAILURE(mergeBack(shape.path, reopened, shape.dir, run));
    // What the shape is for: signal 2 first on a diagram signal 1 is not on,
    // and on signal 1's, tied to it by its offset alone.
    std::vector<std::pair<int, IntersectionLink*>> member;
    IntersectionLink* controller = nullptr;
    int controllerDiagram = -1;
    for (int k = 0; k < Diagrams().Count(); ++k)
      for (IntersectionLink* i = Diagrams().At(k)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
        const int id = i->IntersectionParameters->Static.IntersectionWide.IDNumber;
        if (id == 2) member.push_back({k, i});
        if (id == 1) controller = i, controllerDiagram = k;
      }
    ASSERT_EQ(member.size(), 2u);
    ASSERT_TRUE(controller);
    EXPECT_NE(member[0].first, controllerDiagram);
    EXPECT_EQ(member[1].first, controllerDiagram);
    EXPECT_TRUE(IntersectsAreLinked(member[0].second, controller, LTOffsetOnly) ||
                IntersectsAreLinked(member[1].second, controller, LTOffsetOnly));
    EXPECT_EQ(run.changed.join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_TRUE(run.after == run.before) << "the saved file changed";
  }
}

namespace {

// Signals 1 and 2 on Main Street, First and Second Avenue, and their
// external nodes: the nodes and links two shapes share.
#define TWO_SIGNALS_NODES_AND_LINKS \
    "[Nodes]\nNode Data\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle Speed\n" \
    "1,0,1000,1000,0,,,,,,\n2,0,1600,1000,0,,,,,,\n11,1,300,1000,0,,,,,,\n12,1,2300,1000,0,,,,,,\n" \
    "13,1,1000,300,0,,,,,,\n14,1,1000,1700,0,,,,,,\n15,1,1600,300,0,,,,,,\n\n" \
    "[Links]\nLink Data\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\n" \
    "Up ID,1,13,14,11,2,,,,\nLanes,1,1,1,3,3,,,,\nName,1,First Avenue,First Avenue,Main Street,Main Street,,,,\n" \
    "Distance,1,700,700,700,600,,,,\nSpeed,1,35,35,45,45,,,,\n" \
    "Up ID,2,15,,1,12,,,,\nLanes,2,2,,2,2,,,,\nName,2,Second Avenue,,Main Street,Main Street,,,,\n" \
    "Distance,2,700,,600,700,,,,\nSpeed,2,35,,45,45,,,,\n" \
    "Up ID,11,,,,1,,,,\nName,11,,,,Main Street,,,,\nDistance,11,,,,700,,,,\nSpeed,11,,,,45,,,,\n" \
    "Up ID,12,,,2,,,,,\nName,12,,,Main Street,,,,,\nDistance,12,,,700,,,,,\nSpeed,12,,,45,,,,,\n" \
    "Up ID,13,,1,,,,,,\nName,13,,First Avenue,,,,,,\nDistance,13,,700,,,,,,\nSpeed,13,,35,,,,,,\n" \
    "Up ID,14,1,,,,,,,\nName,14,First Avenue,,,,,,,\nDistance,14,700,,,,,,,\nSpeed,14,35,,,,,,,\n" \
    "Up ID,15,,2,,,,,,\nName,15,,Second Avenue,,,,,,\nDistance,15,,700,,,,,,\nSpeed,15,,35,,,,,,\n\n"

// Signal 1 runs signal 2 on one controller, two rings in a 100 s cycle
// whose count starts inside the rings' first phases: ring 1 runs 1 (85-100
// s), 2 (0-45 s), 4 (45-85 s); ring 2 runs 5 (85-5 s), 6 (5-45 s), 8 (45-85
// s). Signal 1 has the eastbound left in 1, the westbound left in 5, the
// throughs in 2 and 6, the cross street in 4 and 8. Signal 2 is a T: its
// eastbound through runs 5 and then 6 without a stop, its westbound through
// 2, its northbound turns 4; it does not run phase 1, so its movements are
// its own, tied to signal 1 by its offset.
const char kMemberThroughStartingInTheOtherRing[] =
    "[Network]\nNetwork Settings\nRECORDNAME,DATA\nUTDFVERSION,8\nMetric,0\nyellowTime,4.0\nallRedTime,1.0\n\n"
    TWO_SIGNALS_NODES_AND_LINKS
    "[Lanes]\nLane Group Data\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\n"
    "Up Node,1,,13,,,14,,11,11,,2,2,,,\n"
    "Lanes,1,,1,,,1,,1,2,,1,2,,,\n"
    "Phase1,1,,4,,,8,,1,6,,5,2,,,\n"
    "Volume,1,,220,,,240,,110,700,,130,660,,,\n"
    "Up Node,2,15,,15,,,,,1,,,12,,,\n"
    "Lanes,2,1,,1,,,,,2,,,2,,,\n"
    "Phase1,2,4,,4,,,,,5,,,2,,,\n"
    "Phase2,2,,,,,,,,6,,,,,,\n"
    "Volume,2,180,,160,,,,,720,,,640,,,\n\n"
    "[Timeplans]\nTiming Plan Settings\nRECORDNAME,INTID,DATA\n"
    "Control Type,1,0\nCycle Length,1,100.0\nReferenced To,1,0\nReference Phase,1,26\nOffset,1,30.0\n"
    "Node 0,1,1\nNode 1,1,2\nNode 2,1,0\n\n"
    "[Phases]\nPhasing Data\nRECORDNAME,INTID,D1,D2,D4,D5,D6,D8\n"
    "BRP,1,111,112,211,121,122,221\nMinGreen,1,4,4,4,4,4,4\nMaxGreen,1,10,40,35,15,35,35\n"
    "Yellow,1,4,4,4,4,4,4\nAllRed,1,1,1,1,1,1,1\nMinSplit,1,10,10,10,10,10,10\n"
    "Start,1,85,0,45,85,5,45\nEnd,1,0,45,85,5,45,85\n";

}  // namespace

// A node run by another's controller, tied to it by its offset, where the
// controller counts its cycle from inside the rings' first phases, which the
// node does not all run: the merge places the node's ring by the
// controller's phase starts, as the open did, not by the starts an export
// builds from the node's own movements, so its export merges back leaving
// every value and the saved file as they were.
TEST_F(UtdfMergeBack, AMemberPlacedByItsControllersPhaseStartsMergesBackUnchanged) {
  const auto check = [this](const Run& run) {
    // What the shape is for: signal 2 tied to signal 1 by its offset alone,
    // its eastbound through holding 5 then 6.
    IntersectionLink *first = nullptr, *second = nullptr;
    for (IntersectionLink* i = Diagrams().At(0)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight])
      (i->IntersectionParameters->Static.IntersectionWide.IDNumber == 1 ? first : second) = i;
    ASSERT_TRUE(first && second && IntersectsAreLinked(second, first, LTOffsetOnly));
    ASSERT_TRUE(node2RunsInSequence(run.described, 5, 6));
    EXPECT_TRUE(corridorcheck::WithoutReferencesRenamed(openedSaid).trimmed().isEmpty()) << openedSaid.toStdString();
    EXPECT_TRUE(run.said.isEmpty()) << run.said.toStdString();
  };
  shapeMergesBackUnchanged("member-through-in-both-rings.csv", kMemberThroughStartingInTheOtherRing, check);
}

namespace {

// Main Street through signal 1 and signal 2, which signal 1's controller
// runs. Signal 1 has a northbound ramp (left and right lanes in phase 4);
// signal 2's south leg only takes traffic away (the westbound left turns
// into it in phase 4), its approach without lanes but with widths,
// pedestrians and heavy vehicles read.
const char kRunByTheSignalBefore[] =
    "[Network]\n"
    "Network Settings\n"
    "RECORDNAME,DATA\n"
    "UTDFVERSION,8\n"
    "Metric,0\n"
    "yellowTime,3.5\n"
    "allRedTime,1.0\n"
    "\n"
    "[Nodes]\n"
    "Node Data\n"
    "INTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle Speed\n"
    "1,0,1000,1000,0,,,,,,\n"
    "2,0,1600,1000,0,,,,,,\n"
    "11,1,300,1000,0,,,,,,\n"
    "12,1,2300,1000,0,,,,,,\n"
    "13,1,1000,300,0,,,,,,\n"
    "15,1,1600,300,0,,,,,,\n"
    "\n"
    "[Links]\n"
    "Link Data\n"
    "RECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\n"
    "Up ID,1,13,,11,2,,,,\n"
    "Lanes,1,2,,2,2,,,,\n"
    "Name,1,Ramp,,Main Street,Main Street,,,,\n"
    "Distance,1,700,,700,600,,,,\n"
    "Speed,1,30,,40,40,,,,\n"
    "Up ID,2,15,,1,12,,,,\n"
    "Lanes,2,0,,2,3,,,,\n"
    "Name,2,Exit,,Main Street,Main Street,,,,\n"
    "Distance,2,700,,600,700,,,,\n"
    "Speed,2,30,,40,40,,,,\n"
    "Up ID,11,,,,1,,,,\n"
    "Name,11,,,,Main Street,,,,\n"
    "Distance,11,,,,700,,,,\n"
    "Speed,11,,,,40,,,,\n"
    "Up ID,12,,,2,,,,,\n"
    "Name,12,,,Main Street,,,,,\n"
    "Distance,12,,,700,,,,,\n"
    "Speed,12,,,40,,,,,\n"
    "Up ID,13,1,,,,,,,\n"
    "Name,13,Ramp,,,,,,,\n"
    "Distance,13,700,,,,,,,\n"
    "Speed,13,30,,,,,,,\n"
    "Up ID,15,2,,,,,,,\n"
    "Name,15,Exit,,,,,,,\n"
    "Distance,15,700,,,,,,,\n"
    "Speed,15,30,,,,,,,\n"
    "\n"
    "[Lanes]\n"
    "Lane Group Data\n"
    "RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\n"
    "Up Node,1,13,13,13,,,,11,11,,2,2,,,\n"
    "Lanes,1,1,0,1,,,,0,2,,,2,0,,\n"
    "Width,1,12,12,12,,,,12,12,,,12,12,,\n"
    "Phase1,1,4,,,,,,,2,,,2,,,\n"
    "PermPhase1,1,,,4,,,,,,,,,,,\n"
    "Volume,1,200,,150,,,,,800,,,760,,,\n"
    "HeavyVehicles,1,2,2,2,,,,2,2,,,2,2,,\n"
    "Up Node,2,15,15,15,,,,1,1,,12,12,,,\n"
    "Lanes,2,0,,0,,,,,2,,1,2,,,\n"
    "Width,2,12,,12,,,,,12,,12,12,,,\n"
    "Phase1,2,,,,,,,,2,,4,2,,,\n"
    "Volume,2,0,,0,,,,,900,,100,700,,,\n"
    "Peds,2,8,,8,,,,,0,,,0,,,\n"
    "HeavyVehicles,2,2,,2,,,,,2,,2,2,,,\n"
    "\n"
    "[Timeplans]\n"
    "Timing Plan Settings\n"
    "RECORDNAME,INTID,DATA\n"
    "Control Type,1,0\n"
    "Cycle Length,1,80.0\n"
    "Referenced To,1,0\n"
    "Reference Phase,1,202\n"
    "Offset,1,10.0\n"
    "Node 0,1,1\n"
    "Node 1,1,2\n"
    "Node 2,1,0\n"
    "\n"
    "[Phases]\n"
    "Phasing Data\n"
    "RECORDNAME,INTID,D2,D4\n"
    "BRP,1,111,211\n"
    "MaxGreen,1,45.5,25.5\n"
    "Yellow,1,3.5,3.5\n"
    "AllRed,1,1,1\n"
    "Start,1,10,60\n"
    "End,1,60,10\n";

}  // namespace

// A signal run by another and met after it gets its controller's phases,
// and an approach on a leg the export leaves out keeps what was read for
// its lane groups: the merge of the export changes nothing.
TEST_F(UtdfMergeBack, ASignalRunByTheOneBeforeItMergesBackUnchanged) {
  const ShapeFile shape(QStringLiteral("run-by-the-signal-before.csv"), kRunByTheSignalBefore);
  ASSERT_FALSE(shape.path.isEmpty());
  ASSERT_TRUE(open(shape.path));
  const QByteArray before = savedDocument();
  // What the shape is for: signal 2 shows signal 1's ramp phase on an
  // approach without lanes of its own, and widths there.
  const Fields described = describe();
  int rampPhase = 0, widths = 0;
  for (const auto& [key, v] : described) {
    if (!key.startsWith(QStringLiteral("diagram 0 #2 d"))) continue;
    if (key.endsWith(QStringLiteral(" phase")) && v.exact == 4) ++rampPhase;
    if (key.endsWith(QStringLiteral(" width")) && v.exact == 12) ++widths;
  }
  ASSERT_GT(rampPhase, 0);
  ASSERT_GT(widths, 4);
  const QString exported = shape.dir.filePath(QStringLiteral("export.csv"));
  ASSERT_TRUE(ExportNewUTDFFile(exported)) << GetGlobalPlainErrorMsg().toStdString();
  RecordingMessageSink rec;
  ScopedMessageSink scope(&rec);
  ASSERT_TRUE(ImportNewUTDFFile(exported, false, true, 0)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(differences(described, describe()).join(QLatin1Char('\n')).toStdString(), "");
  EXPECT_TRUE(savedDocument() == before);
}

namespace {

// The real main window, offscreen, as a user opens a corridor, saves it,
// exports it and merges that export back.
class UtdfMergeBackWindow : public utdfwindow::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Warnings and the merge's table chooser are accepted as shown (every
    // table checked); the splits question with its default.
    TestDialogs().OnAny([this](QDialog& d) {
      if (auto* warning = dynamic_cast<TScrollableWarning*>(&d))
        shown += warning->Lines().join(QLatin1Char('\n')) + QLatin1Char('\n');
      else if (dynamic_cast<TUTDFMergedDataForm*>(&d))
        ++chooserShown;
      else if (!dynamic_cast<TSplitsSourceDlg*>(&d))
        return int(QDialog::Rejected);
      d.accept();
      return int(QDialog::Accepted);
    });
    ASSERT_NO_FATAL_FAILURE(start());
    Doc().DocumentSaved = true;
  }

  int chooserShown = 0;
};

}  // namespace

// File > Open of each corridor, File > Save As a diagram file, File > Save As
// the combined UTDF file, File > Merge > from UTDF of that file, File > Save
// As a diagram file again: the two diagram files are equal once the values
// listed for the corridor are put back, and the merge showed nothing but its
// table chooser.
TEST_F(UtdfMergeBackWindow, MergingTheExportBackThroughTheMainWindowChangesNothing) {
  for (const MergeBackCase& c : kMergeBackCases) {
    SCOPED_TRACE(c.file);
    trigger("FileOpen", utdfcorridor::Path(QString::fromLatin1(c.file)), 1);
    ASSERT_FALSE(Diagrams().IsEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    const QString before = dir.filePath(QStringLiteral("Before.Dgm")),
                  after = dir.filePath(QStringLiteral("After.Dgm"));
    trigger("FileSaveAs", before, 1);
    ASSERT_FALSE(testsupport::readFile(before).isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    const Fields described = describe();
    const QString exported = dir.filePath(QStringLiteral("Export.CSV"));
    trigger("FileSaveAs", exported, 11);
    ASSERT_FALSE(testsupport::readFile(exported).isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    shown.clear();
    chooserShown = 0;
    rec.asked.clear();
    rec.notified.clear();
    ResetGlobalErrorStore();
    trigger("FileUTDFMerge", exported, 1);
    EXPECT_EQ(chooserShown, 1);
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
    EXPECT_TRUE(rec.asked.empty() && rec.notified.empty());
    EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    expectListedAndPutBack(c, differences(described, describe()), described);
    trigger("FileSaveAs", after, 1);
    const QByteArray a = testsupport::readFile(after);
    ASSERT_FALSE(a.isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_TRUE(a == testsupport::readFile(before)) << "the diagram file changed";
    QFile::remove(before);
    QFile::remove(after);
    QFile::remove(exported);
  }
}

// Each corridor saved and reopened from its diagram file, exported as a
// UTDF 2.1 table set and the set merged back: the set changes exactly what
// the combined file changes (the values listed for the corridor), the saved
// file is otherwise equal, byte for byte, and the merge says nothing. The
// set names its controllers' nodes in the Lanes table and its splits whole
// in the Timing table, where the combined file has Node records and green,
// yellow and all-red; a merge builds the document's nodes to read the set
// onto, and what an export of them would warn of is not the merge's to say.
TEST_F(UtdfMergeBack, EveryCorridorMergesItsOwnTableSetBackAsItsCombinedFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QStringList unchanged;
  for (const MergeBackCase& c : kMergeBackCases) {
    const QString name = QString::fromLatin1(c.file);
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(open(utdfcorridor::Path(name)));
    const QString saved = dir.filePath(name + QStringLiteral(".Dgm"));
    {
      QFile f(saved);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_TRUE(f.write(savedDocument()) > 0);
    }
    ASSERT_TRUE(open(saved));
    const QByteArray before = savedDocument();
    const Fields described = describe();
    TUTDFFileConfiguration names = DefaultUTDFFileConfiguration();
    names.UseAutoSetFileNames = 0;
    const QString base = dir.filePath(name.section(QLatin1Char('.'), 0, 0) + QStringLiteral("_"));
    SetUTDFFileName(names.TimingsTableFileName, base + QStringLiteral("Timing.CSV"));
    SetUTDFFileName(names.PhasingsTableFileName, base + QStringLiteral("Phasing.CSV"));
    SetUTDFFileName(names.LanesTableFileName, base + QStringLiteral("Lanes.CSV"));
    SetUTDFFileName(names.LayoutTableFileName, base + QStringLiteral("Layout.CSV"));
    SetUTDFFileName(names.VolumeTableFileName, base + QStringLiteral("Volume.CSV"));
    ASSERT_TRUE(ExportUtdfFileSet(names, false)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_TRUE(open(saved));
    ResetGlobalErrorStore();
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    ASSERT_TRUE(ImportUtdfFileSet(names, true)) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_EQ(GetGlobalPlainErrorMsg().trimmed().toStdString(), std::string());
    EXPECT_TRUE(rec.asked.empty() && rec.notified.empty());
    if (savedDocument() == before) unchanged << name;
    expectListedAndPutBack(c, differences(described, describe()), described);
    EXPECT_TRUE(savedDocument() == before) << "the saved file changed beyond the values listed";
  }
  std::printf("corridors whose table set merges back changing nothing: %lld of 10: %s\n", qint64(unchanged.size()),
              qPrintable(unchanged.join(QLatin1Char(' '))));
}

namespace {

// Two signals of their own controllers on Main Street. Signal 1 runs two
// rings in a 100 s cycle, 1 and 5 (0-15 s), 2 and 6 (15-60 s), 4 and 8
// (60-100 s); its phases give no minimum green, and phase 8 no minimum
// split. Signal 2, a T, runs 2 (0-60
// s) and 4 (60-100 s) in one ring; its minimum green for phase 2 is not its
// minimum split less the clearance (7 s, not 15 s), phase 4's is (5 s).
const char kNoMinimumGreens[] =
    "[Network]\nNetwork Settings\nRECORDNAME,DATA\nUTDFVERSION,8\nMetric,0\nyellowTime,3.5\nallRedTime,1.5\n\n"
    TWO_SIGNALS_NODES_AND_LINKS
    "[Lanes]\nLane Group Data\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\n"
    "Up Node,1,,13,,,14,,11,11,,2,2,,,\n"
    "Lanes,1,,1,,,1,,1,2,,1,2,,,\n"
    "Phase1,1,,8,,,4,,5,2,,1,6,,,\n"
    "Volume,1,,220,,,240,,110,700,,130,660,,,\n"
    "Up Node,2,15,,15,,,,,1,,,12,,,\n"
    "Lanes,2,1,,1,,,,,2,,,2,,,\n"
    "Phase1,2,4,,4,,,,,2,,,2,,,\n"
    "Volume,2,180,,160,,,,,720,,,640,,,\n\n"
    "[Timeplans]\nTiming Plan Settings\nRECORDNAME,INTID,DATA\n"
    "Control Type,1,0\nCycle Length,1,100.0\nReferenced To,1,0\nReference Phase,1,2\nOffset,1,15.0\n"
    "Node 0,1,1\nNode 1,1,0\n"
    "Control Type,2,0\nCycle Length,2,100.0\nReferenced To,2,0\nReference Phase,2,2\nOffset,2,0.0\n"
    "Node 0,2,2\nNode 1,2,0\n\n"
    "[Phases]\nPhasing Data\nRECORDNAME,INTID,D1,D2,D4,D5,D6,D8\n"
    "BRP,1,111,112,211,121,122,221\nMaxGreen,1,11,40,35,11,40,35\n"
    "Yellow,1,3,4,3.5,3,4,3.5\nAllRed,1,1,1,1.5,1,1,1.5\nMinSplit,1,9,22.4,20,9,22.4,\n"
    "Start,1,0,15,60,0,15,60\nEnd,1,15,60,0,15,60,0\n"
    "BRP,2,,111,211,,,\nMinGreen,2,,7,5,,,\nMaxGreen,2,,55,35,,,\nYellow,2,,4,4,,,\nAllRed,2,,1,1,,,\n"
    "MinSplit,2,,20,10,,,\nStart,2,,0,60,,,\nEnd,2,,60,0,,,\n";

// The cells of record name for node id in a combined file's [Phases], by
// phase label ("D2"); a line ends after its last value.
std::map<QString, QString> phasingCells(const QString& file, const QString& record, int id) {
  QFile f(file);
  std::map<QString, QString> out;
  if (!f.open(QIODevice::ReadOnly)) return out;
  QStringList labels;
  bool phases = false;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromLatin1(raw).trimmed();
    if (line.startsWith(QLatin1Char('['))) phases = line == QStringLiteral("[Phases]");
    if (!phases) continue;
    const QStringList cells = line.split(QLatin1Char(','));
    if (cells.value(0).compare(QStringLiteral("RECORDNAME"), Qt::CaseInsensitive) == 0) labels = cells;
    if (cells.size() < 2 || cells[0].compare(record, Qt::CaseInsensitive) != 0 || cells[1].toInt() != id) continue;
    for (qsizetype k = 2; k < cells.size() && k < labels.size(); ++k) out[labels[k]] = cells[k];
  }
  return out;
}

}  // namespace

// A file whose phases give no minimum green, and one whose minimum greens
// are partly their minimum splits less the clearance: the export writes the
// minimum green a movement implies, or the one read where it differs, and
// merging that export back, into the document as opened and as reopened
// from its diagram file, leaves every value and the saved file as they were.
TEST_F(UtdfMergeBack, MinimumGreensTheFileDoesNotGiveDoNotAppearOnMergingTheExportBack) {
  shapeMergesBackUnchanged("no-minimum-greens.csv", kNoMinimumGreens, [this](const Run& run) {
    EXPECT_TRUE(corridorcheck::WithoutReferencesRenamed(openedSaid).trimmed().isEmpty()) << openedSaid.toStdString();
    // The export's minimum greens: signal 1's are its minimum splits less
    // yellow and all-red, none where it has no minimum split; signal 2 keeps
    // the 7 s read and writes 5 s for phase 4.
    const QString& exported = run.exported;
    const struct {
      int id;
      const char* phase;
      const char* written;
    } kWritten[] = {{1, "D1", "5"},    {1, "D2", "17.4"}, {1, "D4", "15"}, {1, "D5", "5"},
                    {1, "D6", "17.4"}, {1, "D8", ""},     {2, "D2", "7"},  {2, "D4", "5"}};
    for (const auto& w : kWritten) {
      SCOPED_TRACE(std::string("#") + std::to_string(w.id) + " " + w.phase);
      const auto cells = phasingCells(exported, QStringLiteral("MinGreen"), w.id);
      const auto cell = cells.find(QString::fromLatin1(w.phase));
      EXPECT_EQ(cell == cells.end() ? std::string() : cell->second.toStdString(), w.written);
    }
    // The minimum green read for signal 2's phase 2 is held as read.
    bool kept = false;
    for (const auto& [key, v] : run.described)
      if (key.startsWith(QStringLiteral("diagram 0 #2 d")) && key.endsWith(QStringLiteral(" m0 phase")) && v.exact == 2)
        kept =
            kept ||
            run.described.at(QString(key).replace(QStringLiteral(" phase"), QStringLiteral(" min green"))).exact == 7;
    EXPECT_TRUE(kept);
    EXPECT_TRUE(run.said.isEmpty()) << run.said.toStdString();
    EXPECT_TRUE(run.quiet);
  });
}

namespace {

// Signal 1 runs both streets split, one ring in a 100 s cycle: Main Street
// eastbound 3 (0-30 s), First Avenue northbound 2 (30-55 s), Main Street
// westbound 4 (55-80 s), First Avenue southbound 8 (80-100 s). The
// eastbound left has a lane of its own, permitted in 3; the westbound left
// has no lane and no volume, and turns from the through lanes in 4; so do
// First Avenue's lefts. Signal 2, a T, runs Main Street in 2 and its stem in
// 4.
const char kLeftWithoutLanesInItsThroughsPhase[] =
    "[Network]\nNetwork Settings\nRECORDNAME,DATA\nUTDFVERSION,8\nMetric,0\nyellowTime,4.0\nallRedTime,1.0\n\n"
    "[Nodes]\nNode Data\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle Speed\n"
    "1,0,1000,1000,0,,,,,,\n2,0,1600,1000,0,,,,,,\n11,1,300,1000,0,,,,,,\n12,1,2300,1000,0,,,,,,\n"
    "13,1,1000,300,0,,,,,,\n14,1,1000,1700,0,,,,,,\n15,1,1600,300,0,,,,,,\n\n"
    "[Links]\nLink Data\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\n"
    "Up ID,1,13,14,11,2,,,,\nLanes,1,2,2,3,2,,,,\nName,1,First Avenue,First Avenue,Main Street,Main Street,,,,\n"
    "Distance,1,700,700,700,600,,,,\nSpeed,1,35,35,45,45,,,,\n"
    "Up ID,2,15,,1,12,,,,\nLanes,2,2,,2,2,,,,\nName,2,Second Avenue,,Main Street,Main Street,,,,\n"
    "Distance,2,700,,600,700,,,,\nSpeed,2,35,,45,45,,,,\n"
    "Up ID,11,,,,1,,,,\nName,11,,,,Main Street,,,,\nDistance,11,,,,700,,,,\nSpeed,11,,,,45,,,,\n"
    "Up ID,12,,,2,,,,,\nName,12,,,Main Street,,,,,\nDistance,12,,,700,,,,,\nSpeed,12,,,45,,,,,\n"
    "Up ID,13,,1,,,,,,\nName,13,,First Avenue,,,,,,\nDistance,13,,700,,,,,,\nSpeed,13,,35,,,,,,\n"
    "Up ID,14,1,,,,,,,\nName,14,First Avenue,,,,,,,\nDistance,14,700,,,,,,,\nSpeed,14,35,,,,,,,\n"
    "Up ID,15,,2,,,,,,\nName,15,,Second Avenue,,,,,,\nDistance,15,,700,,,,,,\nSpeed,15,,35,,,,,,\n\n"
    "[Lanes]\nLane Group Data\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\n"
    "Up Node,1,13,13,,14,14,,11,11,,2,2,2,,\n"
    "Lanes,1,0,2,,0,2,,1,2,,0,2,0,,\n"
    "Phase1,1,,2,,,8,,,3,,,4,,,\n"
    "PermPhase1,1,2,,,8,,,3,,,,,4,,\n"
    "Volume,1,,260,,,290,,110,700,,,660,80,,\n"
    "Up Node,2,15,,15,,,,,1,,,12,,,\n"
    "Lanes,2,1,,1,,,,,2,,,2,,,\n"
    "Phase1,2,4,,4,,,,,2,,,2,,,\n"
    "Volume,2,180,,160,,,,,720,,,640,,,\n\n"
    "[Timeplans]\nTiming Plan Settings\nRECORDNAME,INTID,DATA\n"
    "Control Type,1,0\nCycle Length,1,100.0\nReferenced To,1,0\nReference Phase,1,3\nOffset,1,0.0\n"
    "Node 0,1,1\nNode 1,1,0\n"
    "Control Type,2,0\nCycle Length,2,100.0\nReferenced To,2,0\nReference Phase,2,2\nOffset,2,0.0\n"
    "Node 0,2,2\nNode 1,2,0\n\n"
    "[Phases]\nPhasing Data\nRECORDNAME,INTID,D2,D3,D4,D8\n"
    "BRP,1,112,111,211,212\nMinGreen,1,5,5,5,5\nMaxGreen,1,20,25,20,15\nYellow,1,4,4,4,4\n"
    "AllRed,1,1,1,1,1\nMinSplit,1,10,10,10,10\nStart,1,30,0,55,80\nEnd,1,55,30,80,0\n"
    "BRP,2,111,,211,\nMinGreen,2,5,,5,\nMaxGreen,2,55,,35,\nYellow,2,4,,4,\nAllRed,2,1,,1,\n"
    "MinSplit,2,10,,10,\nStart,2,0,,60,\nEnd,2,60,,0,\n";

}  // namespace

// A left without lanes that turns in its through's split phase, opposite a
// left permitted in its own through's phase, the two throughs not running
// one right after the other: the export names no phase on lanes the left
// does not have, so the merge finds it again as the open did, from the
// other left's lanes. Opened, and opened again from its diagram file, the
// export merges back leaving the lefts, their phases, sequences and splits,
// the offsets and the saved file as they were.
TEST_F(UtdfMergeBack, ALeftWithoutLanesInItsThroughsSplitPhaseKeepsItThroughTheMergeBack) {
  const QString plan = QStringLiteral("diagram 0 #1 plan 0 ");
  shapeMergesBackUnchanged(
      "left-without-lanes.csv", kLeftWithoutLanesInItsThroughsPhase, [this, &plan](const Run& run) {
        // Main Street's two directions run apart, First Avenue northbound
        // between them, which the diagram runs one after the other: the open
        // names the two phases written at other starts, and the reference
        // point, which the diagram holds at the avenue's green, named
        // without Main Street's phase 3; nothing else.
        EXPECT_EQ(QString(openedSaid).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed().toStdString(),
                  "An export of the diagram writes these phases at other starts than the file's:\n"
                  "\tNode #1: phase 2 starts at 30.0 s in the file and will be written at 0.0 s; phase 3 at 0.0 s, "
                  "written at 25.0 s (the diagram runs a street's phases one after the other in a barrier, and the "
                  "time a node leaves to its controller's other nodes in one span).\n"
                  "An export of the diagram names these nodes' offset reference points without phases the file "
                  "names them by (the diagram holds the point, not the phases that name it):\n"
                  "\tNode #1: phases 3 (Referenced To 0) in the file, written 2, 8 (Referenced To 0); the diagram "
                  "holds \"Start of second through movement\".");
        // What the shape is for: at signal 1 the approach whose through runs 4
        // has no left-turn lanes, its left turns in 4 split from the opposite
        // approach, whose left has a lane and runs 3.
        int withoutLanes = 0, withLane = 0;
        for (int a = 0; a < kDirectionCount; ++a) {
          const QString ap = QStringLiteral("diagram 0 #1 d%1").arg(a);
          const auto value = [&](const QString& key) { return run.described.at(key).exact; };
          const double seq = value(plan + QStringLiteral("d%1 left seq").arg(a));
          if (value(ap + QStringLiteral(" m0 phase")) == 4 && value(ap + QStringLiteral(" m1 phase")) == 4 &&
              value(ap + QStringLiteral(" g1 lanes")) == 0 && (seq == SplitLead || seq == SplitLag))
            ++withoutLanes;
          if (value(ap + QStringLiteral(" m0 phase")) == 3 && value(ap + QStringLiteral(" m1 phase")) == 3 &&
              value(ap + QStringLiteral(" g1 lanes")) == 1 && (seq == SplitLead || seq == SplitLag))
            ++withLane;
        }
        ASSERT_EQ(withoutLanes, 1);
        ASSERT_EQ(withLane, 1);
        EXPECT_TRUE(run.said.isEmpty()) << run.said.toStdString();
        EXPECT_TRUE(run.quiet);
      });
}

namespace {

// Signal 1 runs signals 2 and 3 on one controller, one ring in a 100 s
// cycle: 3 (0-22 s), 5 (22-38 s), 4 (38-58 s), 1 (58-78 s), 2 (78-100 s).
// Signal 1 runs Main Street westbound in 3, eastbound in 4, Ramp Road
// southbound in 2 (its south leg carries traffic away only);
// signal 2 runs Main Street eastbound in 3, Dock Road in 5, westbound in 4
// (its cross street between the street's two directions, and no left-turn
// lane westbound); signal 3 runs Main Street eastbound in 4, westbound in
// 1, Hill Road in 2.
const char kOneRingOfThreeNodes[] =
    "[Network]\nNetwork Settings\nRECORDNAME,DATA\nUTDFVERSION,8\nMetric,0\nyellowTime,4.0\nallRedTime,1.0\n"
    "\n[Nodes]\nNode Data\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle Speed\n"
    "1,0,1000,1000,0,,,,,,\n2,0,1500,1000,0,,,,,,\n3,0,2000,1000,0,,,,,,\n11,1,300,1000,0,,,,,,\n"
    "13,1,1000,300,0,,,,,,\n12,1,2700,1000,0,,,,,,\n14,1,1000,1700,0,,,,,,\n15,1,1500,300,0,,,,,,\n"
    "16,1,2000,300,0,,,,,,\n17,1,2000,1700,0,,,,,,\n\n[Links]\nLink Data\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\n"
    "Up ID,1,13,14,11,2,,,,\nLanes,1,1,2,2,2,,,,\nName,1,Ramp Road,Ramp Road,Main Street,Main Street,,,,\n"
    "Distance,1,700,700,700,500,,,,\nSpeed,1,35,35,40,40,,,,\nUp ID,2,15,,1,3,,,,\nLanes,2,2,,2,2,,,,\n"
    "Name,2,Dock Road,,Main Street,Main Street,,,,\nDistance,2,700,,500,500,,,,\nSpeed,2,35,,40,40,,,,\n"
    "Up ID,3,16,17,2,12,,,,\nLanes,3,1,1,2,2,,,,\nName,3,Hill Road,Hill Road,Main Street,Main Street,,,,\n"
    "Distance,3,700,700,500,700,,,,\nSpeed,3,30,30,40,40,,,,\nUp ID,11,,,,1,,,,\nName,11,,,,Main Street,,,,\n"
    "Distance,11,,,,700,,,,\nSpeed,11,,,,40,,,,\nUp ID,12,,,3,,,,,\nName,12,,,Main Street,,,,,\n"
    "Distance,12,,,700,,,,,\nSpeed,12,,,40,,,,,\nUp ID,13,,1,,,,,,\nName,13,,Ramp Road,,,,,,\nDistance,13,,700,,,,,,\n"
    "Speed,13,,35,,,,,,\nUp ID,14,1,,,,,,,\nName,14,Ramp Road,,,,,,,\nDistance,14,700,,,,,,,\nSpeed,14,35,,,,,,,\n"
    "Up ID,15,,2,,,,,,\nName,15,,Dock Road,,,,,,\nDistance,15,,700,,,,,,\nSpeed,15,,35,,,,,,\nUp ID,16,,3,,,,,,\n"
    "Name,16,,Hill Road,,,,,,\nDistance,16,,700,,,,,,\nSpeed,16,,30,,,,,,\nUp ID,17,3,,,,,,,\nName,17,Hill Road,,,,,,,\n"
    "Distance,17,700,,,,,,,\nSpeed,17,30,,,,,,,\n\n[Lanes]\nLane Group Data\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\n"
    "Up Node,1,13,13,13,14,14,14,11,11,11,2,2,2,,\nLanes,1,0,0,0,1,1,1,0,2,1,1,1,0,,\nPhase1,1,,,,2,2,,,4,,3,3,,,\n"
    "PermPhase1,1,,,,,,2,,,4,,,,,\nVolume,1,,,,180,20,90,,420,130,240,260,,,\nUp Node,2,15,,15,,,,1,1,,,3,3,,\n"
    "Lanes,2,1,0,1,0,0,0,1,2,0,0,2,1,,\nPhase1,2,,,,,,,,3,,,4,,,\nPermPhase1,2,5,,5,,,,3,,,,,4,,\n"
    "Volume,2,160,,220,,,,50,330,,,300,90,,\nUp Node,3,16,16,16,17,17,17,2,2,2,12,12,12,,\nLanes,3,1,1,0,0,1,1,1,2,0,1,2,0,,\n"
    "Shared,3,0,2,,0,1,,0,2,,0,2,,,\nPhase1,3,,2,,,2,,4,4,,1,1,,,\nPermPhase1,3,2,,,2,,2,,,,,,,,\n"
    "Volume,3,30,50,25,35,45,150,300,210,40,60,230,30,,\n\n[Timeplans]\nTiming Plan Settings\nRECORDNAME,INTID,DATA\n"
    "Control Type,1,0\nCycle Length,1,100.0\nReferenced To,1,0\nReference Phase,1,3\nOffset,1,0.0\n"
    "Node 0,1,1\nNode 1,1,2\nNode 2,1,3\nNode 3,1,0\n\n[Phases]\nPhasing Data\nRECORDNAME,INTID,D1,D2,D3,D4,D5\n"
    "BRP,1,111,112,113,211,114\nMinGreen,1,4,4,4,4,4\nMaxGreen,1,15,17,17,15,11\nYellow,1,4,4,4,4,4\n"
    "AllRed,1,1,1,1,1,1\nMinSplit,1,10,10,10,10,10\nStart,1,58,78,0,38,22\nEnd,1,78,0,22,58,38\n"
    "\n";

}  // namespace

// A controller of one ring running three nodes, one of which runs its cross
// street between its street's two directions, which the diagram runs one
// after the other: the export moves two phases (the open names them) and
// writes the controller as it runs, one phase at a time, in one ring, so
// the split phases of its nodes read back as split phases. Opened, and
// opened again from its diagram file, the export merges back leaving every
// value and the saved file as they were, and the merge says nothing the
// open did not.
TEST_F(UtdfMergeBack, AOneRingControllerOfThreeNodesMergesBackUnchanged) {
  shapeMergesBackUnchanged("one-ring-three-nodes.csv", kOneRingOfThreeNodes, [this](const Run& run) {
    const QString opened = QString(openedSaid).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_TRUE(opened.contains(QStringLiteral(
        "\tNode #1: phase 4 starts at 38.0 s in the file and will be written at 22.0 s; phase 5 at 22.0 s, "
        "written at 42.0 s (")))
        << opened.toStdString();
    // What the shape is for: at signal 2 the westbound left, without lanes,
    // turns in its through's phase 4, split from the eastbound approach.
    int splitLeftsWithoutLanes = 0;
    for (int a = 0; a < kDirectionCount; ++a) {
      const QString ap = QStringLiteral("diagram 0 #2 d%1").arg(a);
      const double seq = run.described.at(QStringLiteral("diagram 0 #2 plan 0 d%1 left seq").arg(a)).exact;
      if (run.described.at(ap + QStringLiteral(" m1 phase")).exact == 4 &&
          run.described.at(ap + QStringLiteral(" g1 lanes")).exact == 0 && (seq == SplitLead || seq == SplitLag))
        ++splitLeftsWithoutLanes;
    }
    ASSERT_EQ(splitLeftsWithoutLanes, 1);
    // The controller is written in one ring, as the file gives it.
    QFile exported(run.exported);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    QStringList brp;
    for (const QByteArray& line : exported.readAll().split('\n'))
      if (line.startsWith("BRP,1,")) brp = QString::fromLatin1(line).trimmed().split(u',').mid(2);
    brp.removeAll(QString());
    ASSERT_EQ(brp.size(), 5) << brp.join(u',').toStdString();
    for (const QString& code : brp) EXPECT_EQ(code.mid(1, 1).toStdString(), "1") << brp.join(u',').toStdString();
    EXPECT_TRUE(run.quiet);
    // The merge repeats at most what the open said of the file's rings.
    for (const QString& line : QString(run.said).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n'))
      if (!line.trimmed().isEmpty()) EXPECT_TRUE(opened.contains(line.trimmed())) << line.toStdString();
  });
}

namespace {

// The controller of kOneRingOfThreeNodes 7 s later in its cycle as its
// export writes it where its phases cannot run one at a time (Dock Road's 5
// placed at 91-7 s, beside Hill Road's 2): two rings, signal 2's eastbound 3
// (7-29 s) in ring 1 and its westbound 4 (29-49 s) in ring 2, never at once.
QByteArray threeNodesInTwoRings() {
  QByteArray text(kOneRingOfThreeNodes);
  text.replace("BRP,1,111,112,113,211,114", "BRP,1,211,212,111,221,222");
  text.replace("Start,1,58,78,0,38,22\nEnd,1,78,0,22,58,38", "Start,1,65,85,7,29,91\nEnd,1,85,7,29,49,7");
  return text;
}

// The approaches of signal id whose left, without lanes, turns split in its
// through's phase.
int splitLeftsWithoutLanes(const Fields& described, int id, int phase) {
  int found = 0;
  for (int a = 0; a < kDirectionCount; ++a) {
    const QString ap = QStringLiteral("diagram 0 #%1 d%2").arg(id).arg(a);
    const double seq = described.at(QStringLiteral("diagram 0 #%1 plan 0 d%2 left seq").arg(id).arg(a)).exact;
    if (described.at(ap + QStringLiteral(" m1 phase")).exact == phase &&
        described.at(ap + QStringLiteral(" m0 phase")).exact == phase &&
        described.at(ap + QStringLiteral(" g1 lanes")).exact == 0 && (seq == SplitLead || seq == SplitLag))
      ++found;
  }
  return found;
}

}  // namespace

// A node's split phases that its controller runs in two rings, one after
// the other: opened, signal 2's westbound left without lanes turns in its
// through's phase 4, split from the eastbound approach, as in one ring; and
// opened again from its diagram file, the export merges back leaving every
// value and the saved file as they were.
TEST_F(UtdfMergeBack, SplitPhasesInTwoRingsOfAControllerKeepTheirLeftWithoutLanes) {
  const QByteArray text = threeNodesInTwoRings();
  shapeMergesBackUnchanged("three-nodes-two-rings.csv", text.constData(), [](const Run& run) {
    EXPECT_EQ(splitLeftsWithoutLanes(run.described, 2, 4), 1);
    EXPECT_EQ(splitLeftsWithoutLanes(describe(), 2, 4), 1);
    EXPECT_TRUE(run.quiet);
  });
}

namespace {

// kOneRingOfThreeNodes with every phase start and end `by` seconds later in
// its cycle, the offset kept at 0: the file's phase times put its reference
// phase 3 elsewhere than its offset, and for most `by` some phase runs
// across the end of the cycle.
QByteArray oneRingOfThreeNodesStartingLater(int by) {
  QByteArray text(kOneRingOfThreeNodes);
  QList<QByteArray> lines = text.split('\n');
  for (QByteArray& line : lines) {
    if (!line.startsWith("Start,1,") && !line.startsWith("End,1,")) continue;
    QList<QByteArray> cells = line.split(',');
    for (qsizetype k = 2; k < cells.size(); ++k) cells[k] = QByteArray::number((cells[k].toInt() + by) % 100);
    line = cells.join(',');
  }
  return lines.join('\n');
}

// The ring digit of each BRP code the combined file gives node id.
QStringList ringsOfCodes(const QString& text, int id) {
  QStringList rings;
  for (const QString& line : QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n'))
    if (line.startsWith(QStringLiteral("BRP,%1,").arg(id)))
      for (const QString& code : line.trimmed().split(u',').mid(2))
        if (!code.isEmpty()) rings << code.mid(1, 1);
  return rings;
}

}  // namespace

// A controller of one ring running three nodes whose phase times start
// later than its offset names, its phases wrapping the end of the cycle:
// each node, the controller's own as well as its members, leaves the time
// its controller's other nodes run where the order of the file's phases
// puts it, whatever offset it holds (a member's is set against its
// controller's afterwards; the controller's names other times than its
// phases run at). The export writes the controller in one ring, as the
// file gives it, keeping every rule of a plan; a second trip writes the
// bytes of the first; and through dgmtool each merged diagram file is the
// plain copy, byte for byte, from the combined file and from the 2.1 table
// set.
TEST(UtdfMergeBackTool, AOneRingControllerWhosePhasesStartLaterThanItsOffsetMergesBackUnchanged) {
  for (const int by : {13, 23, 31, 33, 35, 37, 39, 41, 69, 91}) {
    SCOPED_TRACE(testing::Message() << "phases " << by << " s later");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = QString::fromLatin1(oneRingOfThreeNodesStartingLater(by));
    const utdftool::Trips t = utdftool::trips(text, dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    EXPECT_EQ(ringsOfCodes(t.first, 1).join(u',').toStdString(), "1,1,1,1,1");
    // The rules read from the export alone: the file numbers the barriers
    // of its one ring otherwise than an export does.
    const QStringList breaks = planrules::Breaks(corridorcheck::Parse(t.first), 1, {1, 2, 3}, planrules::Context{});
    EXPECT_TRUE(breaks.isEmpty()) << breaks.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(t.first == t.second) << "the second export differs from the first";
    expectOwnExportsOfDiagramFileMergeBackUnchanged(dir, dir.filePath(QStringLiteral("a.Dgm")));
  }
}

namespace {

// A file's phase times (starts, ends, yields, local and 170 times) `by`
// seconds later in each cycle, the offsets kept; empty where it has none.
QByteArray startingLater(const QByteArray& text, int by) {
  return reshapedText(text, [by](const QByteArray& record, QList<QByteArray>& c, double cycle) {
    static const QByteArrayList kTimes = {"Start",      "End",        "Yield",        "Yield170",
                                          "LocalStart", "LocalYield", "LocalYield170"};
    if (!kTimes.contains(record)) return false;
    for (qsizetype k = 2; k < c.size(); ++k)
      if (!c[k].trimmed().isEmpty()) c[k] = QByteArray::number(std::fmod(c[k].toDouble() + by, cycle), 'f', 1);
    return true;
  });
}

}  // namespace

// Controllers of two rings on a node of their own whose rings leave time
// unused (the phases of legs left out) and whose phase times run later than
// their offsets name: the six-leg junction, its third street's lefts
// leading between the two streets, and two corridors (phoenix-glendale-
// kittelson's #4, us60-mcdowell's). Each leaves that time where the order
// of its phases puts it, not where the offset the file gives would: the
// export writes the bytes again on a second trip, and through dgmtool each
// merged diagram file is the plain copy, byte for byte, from the combined
// file and from the 2.1 table set.
TEST(UtdfMergeBackTool, TwoRingControllersWhosePhasesStartLaterThanTheirOffsetsMergeBackUnchanged) {
  const QByteArray junction = leftoutlegshapes::junctionFile(leftoutlegshapes::junctions().front()).toLatin1();
  const auto corridor = [](const char* name) {
    QFile in(utdfcorridor::Path(QString::fromLatin1(name)));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  };
  const struct {
    const char* name;
    QByteArray text;
    int by;
  } cases[] = {{"six-leg junction", junction, 33},
               {"six-leg junction", junction, 39},
               {"phoenix-glendale-kittelson", corridor("phoenix-glendale-kittelson.csv"), 43},
               {"us60-mcdowell-l101-sat", corridor("us60-mcdowell-l101-sat.csv"), 29}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.name << ", phases " << k.by << " s later");
    const QByteArray text = startingLater(k.text, k.by);
    ASSERT_FALSE(text.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const utdftool::Trips t = utdftool::trips(QString::fromLatin1(text), dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    EXPECT_TRUE(t.first == t.second) << "the second export differs from the first";
    expectOwnExportsOfDiagramFileMergeBackUnchanged(dir, dir.filePath(QStringLiteral("a.Dgm")));
  }
}

namespace {

class UtdfMergeBackLaterStartsWindow : public utdfwindow::OpenAndSaveWindowTest {};

}  // namespace

// The same controller through the real main window: opened and saved (the
// export written over the file), saved as a diagram file; that file
// reopened and saved, and reopened, File > Merge from the export with every
// kind of data, saved: the same bytes.
TEST_F(UtdfMergeBackLaterStartsWindow, FileMergeOfTheOwnExportChangesNoByte) {
  for (const int by : {31, 41, 69, 91}) {
    SCOPED_TRACE(testing::Message() << "phases " << by << " s later");
    const QString csv = dir.filePath(QStringLiteral("later-%1.csv").arg(by)),
                  dgm = dir.filePath(QStringLiteral("later-%1.Dgm").arg(by));
    ASSERT_TRUE(utdftool::writeText(csv, QString::fromLatin1(oneRingOfThreeNodesStartingLater(by))));
    openAndSave(csv);
    expectMergeOfOwnExportChangesNoByte(dgm, csv);
  }
}

// i19-ruby-midday with every phase 7 s later in its cycle, the offset
// kept: #6 runs its Dock-Road-like side street after its street's two
// directions and leaves the time of #3's and #9's phases 1 and 2 after it,
// where the controller runs them (placed by the offset alone, that time went
// before the side street, beside those phases, and the export wrote the
// controller in two rings whose barriers its times do not hold). The export
// writes #3's controller in one ring, as the file gave it; merged back, no
// signal takes barriers it did not hold, #6's westbound left without lanes
// keeps its through's phase 4, and the saved file keeps every byte.
TEST_F(UtdfMergeBack, AControllerWrittenInTwoRingsTakesNoBarriersOnTheMergeBack) {
  const QByteArray text =
      reshapedCorridor("i19-ruby-midday-130.csv", [](const QByteArray& record, QList<QByteArray>& c, double cycle) {
        if (record != "Start" && record != "End") return false;
        for (int k = 2; k < c.size(); ++k)
          if (!c[k].trimmed().isEmpty()) c[k] = QByteArray::number(std::fmod(c[k].toDouble() + 7, cycle), 'f', 1);
        return true;
      });
  ASSERT_FALSE(text.isEmpty());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = dir.filePath(QStringLiteral("ruby-later.csv"));
  ASSERT_TRUE(utdftool::writeText(in, QString::fromLatin1(text)));
  const auto barriersKept = [] {
    QStringList out;
    for (int k = 0; k < Diagrams().Count(); ++k)
      for (IntersectionLink* i = Diagrams().At(k)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight])
        if (!i->IntersectionParameters->FileBarrier.empty())
          out << QString::number(i->IntersectionParameters->Static.IntersectionWide.IDNumber);
    return out.join(u',').toStdString();
  };
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "reopened from its diagram file" : "opened");
    Run run;
    std::string held = "?";
    ASSERT_NO_FATAL_FAILURE(mergeBack(in, reopened, dir, run, [&] { held = barriersKept(); }));
    EXPECT_EQ(held, "");
    EXPECT_EQ(barriersKept(), "");
    EXPECT_EQ(splitLeftsWithoutLanes(run.described, 6, 4), 1);
    EXPECT_EQ(splitLeftsWithoutLanes(describe(), 6, 4), 1);
    EXPECT_EQ(ringsOfCodes(utdftool::readText(run.exported), 3).join(u',').toStdString(), "1,1,1,1,1");
    EXPECT_TRUE(run.after == run.before) << "the saved file changed: "
                                         << testsupport::firstDifference(run.before, run.after);
  }
}

// The same through the real window, for the shape and for a corridor of
// that class (i19-ruby-midday: #3 runs #6 and #9 in one ring, #6 its cross
// street between its street's two directions): File > Open, File > Save As
// a diagram file, File > Open of that file, File > Save As the combined
// UTDF file, File > Merge > from UTDF of it, File > Save As again: the two
// diagram files are equal, and the merge shows nothing the open did not.
TEST_F(UtdfMergeBackWindow, AOneRingControllerOfThreeNodesMergesBackAfterReopeningThroughTheMainWindow) {
  const QString shape = dir.filePath(QStringLiteral("one-ring-three-nodes.csv"));
  {
    QFile f(shape);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray bytes = QByteArray(kOneRingOfThreeNodes).replace("\n", "\r\n");
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  // Questions, notices, warning lists and the error store, one line each.
  const auto told = [this] {
    QString out = shown + GetGlobalPlainErrorMsg() + QLatin1Char('\n');
    for (const auto* list : {&rec.asked, &rec.notified})
      for (const MessageRequest& m : *list) out += m.text + QLatin1Char('\n');
    return out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  };
  for (const QString& input : {shape, utdfcorridor::Path(QStringLiteral("i19-ruby-midday-130.csv"))}) {
    SCOPED_TRACE(input.toStdString());
    shown.clear();
    rec.asked.clear();
    rec.notified.clear();
    ResetGlobalErrorStore();
    trigger("FileOpen", input, 1);
    ASSERT_FALSE(Diagrams().IsEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    const QString opened = told();
    ASSERT_TRUE(opened.contains(QStringLiteral("will be written at"))) << opened.toStdString();
    const QString before = dir.filePath(QStringLiteral("Before.Dgm")), after = dir.filePath(QStringLiteral("After.Dgm"));
    trigger("FileSaveAs", before, 1);
    ASSERT_FALSE(testsupport::readFile(before).isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    trigger("FileOpen", before, 1);
    ASSERT_FALSE(Diagrams().IsEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    const Fields described = describe();
    const QString exported = dir.filePath(QStringLiteral("Export.CSV"));
    trigger("FileSaveAs", exported, 11);
    ASSERT_FALSE(testsupport::readFile(exported).isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    shown.clear();
    chooserShown = 0;
    rec.asked.clear();
    rec.notified.clear();
    ResetGlobalErrorStore();
    trigger("FileUTDFMerge", exported, 1);
    EXPECT_EQ(chooserShown, 1);
    EXPECT_TRUE(rec.asked.empty() && rec.notified.empty());
    for (const QString& line : told().split(u'\n'))
      if (!line.trimmed().isEmpty()) EXPECT_TRUE(opened.contains(line.trimmed())) << line.toStdString();
    EXPECT_EQ(differences(described, describe()).join(QLatin1Char('\n')).toStdString(), "");
    trigger("FileSaveAs", after, 1);
    const QByteArray a = testsupport::readFile(after);
    ASSERT_FALSE(a.isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_TRUE(a == testsupport::readFile(before)) << "the diagram file changed";
    QFile::remove(before);
    QFile::remove(after);
    QFile::remove(exported);
  }
}

// Junctions of more legs than an intersection holds, opened and reopened:
// merging the export back, which writes the phases of the legs left out,
// keeps them as they were (the saved file, which holds them, is the same)
// and says nothing.
TEST_F(UtdfMergeBack, ThePhasesOfLegsLeftOutMergeBackUnchanged) {
  for (const leftoutlegshapes::Junction& k : leftoutlegshapes::junctions()) {
    SCOPED_TRACE(k.name);
    const QByteArray text = leftoutlegshapes::junctionFile(k).toUtf8();
    shapeMergesBackUnchanged("junction.csv", text.constData(), [&k](const Run& run) {
      TDiagramRoute* route = nullptr;
      const IntersectionLink* node = controllertimes::nodeWithId(1, &route);
      ASSERT_TRUE(node);
      std::set<int> kept;
      for (const TLeftOutPhaseRecord& r : node->IntersectionParameters->LeftOutPhase) kept.insert(r.PhaseNumber);
      EXPECT_EQ(kept, std::set<int>(k.leftOut.begin(), k.leftOut.end()));
      EXPECT_TRUE(run.said.isEmpty()) << run.said.toStdString();
      EXPECT_TRUE(run.quiet);
    });
  }
}

// Every corridor's export merged onto its diagram file opened in a new
// session changes no value and no byte of the saved file.
TEST_F(UtdfMergeBack, EveryCorridorsExportMergedOntoItsReopenedDiagramFileChangesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<const char*> all;
  for (const MergeBackCase& c : kMergeBackCases) all.push_back(c.file);
  for (const char* f : utdfcorridor::kLaterCorridors) all.push_back(f);
  int unchanged = 0;
  for (const char* file : all) {
    SCOPED_TRACE(file);
    Run run;
    ASSERT_NO_FATAL_FAILURE(mergeOntoReopened(QString::fromLatin1(file), dir, run));
    EXPECT_EQ(run.changed.join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_TRUE(run.after == run.before) << "the saved file changed";
    unchanged += run.after == run.before && run.changed.isEmpty();
  }
  std::printf("corridors whose export merged onto the reopened diagram file changes nothing: %d of %lld\n",
              unchanged, qint64(all.size()));
}

// Widths of lane groups without lanes and pedestrians crossing turns
// without lanes of their own: the export merged onto the diagram file
// opened in a new session keeps them (an empty cell, or a line left out,
// read as 0 took them away).
TEST_F(UtdfMergeBack, LaneLessWidthsAndPedestriansSurviveAMergeOntoTheReopenedDiagramFile) {
  const QByteArray text = lanelessshape::Text().toLatin1();
  const ShapeFile shape(QStringLiteral("laneless.csv"), text.constData());
  ASSERT_FALSE(shape.path.isEmpty());
  Run run;
  ASSERT_NO_FATAL_FAILURE(mergeOntoReopened(shape.path, shape.dir, run));
  // What the shape is for: the document holds such values.
  const auto held = [&run](const char* ending, const char* value) {
    return std::count_if(run.described.begin(), run.described.end(), [&](const auto& f) {
      return f.first.endsWith(QLatin1String(ending)) && f.second.shown == QLatin1String(value);
    });
  };
  EXPECT_GT(held(" width", "12"), 10);
  EXPECT_GE(held(" peds", "5"), 1);
  EXPECT_EQ(run.changed.join(QLatin1Char('\n')).toStdString(), "");
  EXPECT_TRUE(run.after == run.before) << "the saved file changed";
}


// The controller whose member runs its through in 1 then 2 and its avenue
// in phases of its own: its export merged onto the reopened diagram file
// changes no value.
TEST_F(UtdfMergeBack, AMemberRunningOneThenTwoMergesOntoItsReopenedFileUnchanged) {
  const QByteArray text = memberThroughInOneThenTwo(0, "2", "10.0", true).toLatin1();
  const ShapeFile shape(QStringLiteral("member-one-two.csv"), text.constData());
  ASSERT_FALSE(shape.path.isEmpty());
  Run run;
  ASSERT_NO_FATAL_FAILURE(mergeOntoReopened(shape.path, shape.dir, run));
  EXPECT_EQ(run.changed.join(QLatin1Char('\n')).toStdString(), "");
  EXPECT_TRUE(run.after == run.before) << "the saved file changed";
}

// The same controller through dgmtool, its offset named in several ways:
// the merge of the document's own combined file, and of its 2.1 table set,
// writes the plain copy of the diagram file, byte for byte.
TEST(UtdfMergeBackTool, AMemberRunningOneThenTwoMergesBackUnchanged) {
  struct Case {
    int referencedTo;
    const char* phase;
    const char* offset;
  };
  for (const Case& k : {Case{0, "2", "10.0"}, Case{1, "1", "15.0"}, Case{3, "206", "45.0"}, Case{4, "2", "89.9"}}) {
    SCOPED_TRACE(testing::Message() << "Referenced To " << k.referencedTo << ", phase " << k.phase << ", offset "
                                    << k.offset);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("member.csv"));
    ASSERT_TRUE(utdftool::writeText(in, memberThroughInOneThenTwo(k.referencedTo, k.phase, k.offset, true)));
    expectOwnExportsMergeBackUnchanged(dir, in);
  }
}

// ---------------------------------------------------------------------------
// Bands: what the document stores for a signal whose timings a merge leaves
// as they were stays as it was, band edges the user dragged among it; where
// the merge changes timings the bands are reset as a timing edit resets
// them.

namespace {

// Main Street: signals 1 and 2 on one controller (the second runs its avenue
// in phases 3 and 7 of its own, its offset tied to the first's), then signal
// 3 on a controller of its own; offsets 23 s and 57 s of 90.
QString controllerPairAndSignal() {
  using namespace utdfsmall;
  std::vector<Signal> controllers = TwoNodeControllerSignals();
  controllers.push_back(PlainSignal(3));
  QString t = Corridor{controllers}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  t.replace(QStringLiteral("Offset,1,0"), QStringLiteral("Offset,1,23"));
  t.replace(QStringLiteral("Offset,3,0"), QStringLiteral("Offset,3,57"));
  return t;
}

// The diamond interchange of one controller (two nodes, 100 s), its offset
// referenced to the end of the green of 2 and 6.
QString diamondInterchange() { return utdfshape::diamondFile({100, 10, 45, 30, 25, 20, 25, true}); }

// Every band setting the document stores, one line per band source record,
// its offset also in seconds of the local cycle.
QStringList storedBands() {
  QStringList out;
  const DocumentContext& d = Doc();
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    for (IntersectionLink* i = route->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
      const TIntersectionParameters& p = *i->IntersectionParameters;
      for (size_t pl = 0; pl < p.TimingPlan.size() && pl < size_t(d.timingPlanCount()); ++pl) {
        const double local =
            GetLocalCycleLength(route->ArterialParameters, p.Static, p.TimingPlan[pl], d.NetworkTimingPlan[pl].CycleLength);
        for (int c = 0; c < kSpeedCategoryCount; ++c)
          for (int dir = 0; dir < kArterialDirectionCount; ++dir)
            for (int s = 0; s < kBandSourceCount; ++s) {
              const BandSourceRecord b = p.TimingPlan[pl].BandParameter[c][dir][s];
              out << QStringLiteral("diagram %1 #%2 plan %3 category %4 direction %5 source %6: offset %7 (%8 s) "
                                    "width %9 action %10 locks %11/%12")
                         .arg(k)
                         .arg(p.Static.IntersectionWide.IDNumber)
                         .arg(pl)
                         .arg(c)
                         .arg(dir)
                         .arg(s)
                         .arg(double(b.BandOffset), 0, 'g', 9)
                         .arg(double(b.BandOffset) * local / 100.0, 0, 'f', 2)
                         .arg(double(b.BandWidth), 0, 'g', 9)
                         .arg(int(b.Action))
                         .arg(int(b.LockedOffset))
                         .arg(int(b.LockedWidth));
            }
      }
    }
  }
  return out;
}

// The lines of after that before does not hold, each marked "now".
QStringList bandsMoved(const QStringList& before, const QStringList& after) {
  QStringList out;
  for (int k = 0; k < after.size(); ++k)
    if (k >= before.size() || before[k] != after[k])
      out << QStringLiteral("was %1\nnow %2").arg(k < before.size() ? before[k] : QStringLiteral("(none)"), after[k]);
  return out;
}

// Band edges dragged as the diagram window drags them (no lock), at every
// signal of every diagram in every speed category: the start of the
// right-bound through band 9 s later, the end of the left-bound one 13 s
// earlier.
void dragBandEdges() {
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    for (IntersectionLink* i = route->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
      TIntersectionParameters& p = *i->IntersectionParameters;
      for (size_t pl = 0; pl < p.TimingPlan.size() && pl < size_t(Doc().timingPlanCount()); ++pl) {
        TIntersectTimingPlanRecord& plan = p.TimingPlan[pl];
        const double local =
            GetLocalCycleLength(route->ArterialParameters, p.Static, plan, Doc().NetworkTimingPlan[pl].CycleLength);
        for (int c = 0; c < kSpeedCategoryCount; ++c) {
          BandSourceRecord right = plan.BandParameter[c][DIRight][BSThrough];
          ShiftBandEdge(right, BLStart, 9, 0.5, local);
          plan.BandParameter[c][DIRight][BSThrough] = right;
          BandSourceRecord left = plan.BandParameter[c][DILeft][BSThrough];
          ShiftBandEdge(left, BLEnd, -13, 0.5, local);
          plan.BandParameter[c][DILeft][BSThrough] = left;
        }
      }
    }
  }
}

// The offset of every instance of signal 2 referred to its other street,
// its ring kept where it starts, and its bands left as they were (a file
// written so, or dragged there afterwards).
void referMemberToItsOtherStreet() {
  const double cycle = Doc().NetworkTimingPlan[0].CycleLength;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    for (IntersectionLink* i = route->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
      TIntersectionParameters& p = *i->IntersectionParameters;
      if (p.Static.IntersectionWide.IDNumber != 2 && p.Static.IntersectionWide.IDNumber != 22) continue;
      TIntersectTimingPlanRecord& plan = p.TimingPlan[0];
      const double ringStart =
          plan.IntersectionWide.Offset - GetOffsetInRing(route->ArterialParameters, p.Static, plan, cycle);
      plan.IntersectionWide.OffsetForSideStreet = !plan.IntersectionWide.OffsetForSideStreet;
      plan.IntersectionWide.Offset =
          float(NormalizeOffsetPercent(ringStart + GetOffsetInRing(route->ArterialParameters, p.Static, plan, cycle)));
    }
  }
}

struct StoredBandsCase {
  const char* name;
  void (*edit)();  // none: the bands as the program sets them
};

const StoredBandsCase kStoredBandsCases[] = {
    {"bands as the program sets them", nullptr},
    {"band edges dragged at every signal", dragBandEdges},
    {"the member's offset referred to its other street, bands kept", referMemberToItsOtherStreet},
};

}  // namespace

// Each shape imported by dgmtool, the diagram file opened, edited as the
// case says and saved; that file's own exports merged back by dgmtool
// (combined file and 2.1 set): the merged file is its plain copy, byte for
// byte.
TEST_F(UtdfMergeBack, StoredBandsSurviveAMergeOfTheOwnExportThroughDgmtool) {
  const std::pair<const char*, QString> shapes[] = {{"controller pair and signal", controllerPairAndSignal()},
                                                    {"diamond interchange", diamondInterchange()}};
  for (const auto& [shapeName, text] : shapes)
    for (const StoredBandsCase& c : kStoredBandsCases) {
      SCOPED_TRACE(std::string(shapeName) + ", " + c.name);
      QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      const QString csv = dir.filePath(QStringLiteral("shape.csv")), a = dir.filePath(QStringLiteral("a.Dgm")),
                    imported = dir.filePath(QStringLiteral("imported.Dgm"));
      ASSERT_TRUE(utdftool::writeText(csv, text));
      QString said;
      ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), csv, imported}, &said)) << said.toStdString();
      ASSERT_TRUE(open(imported));
      if (c.edit) c.edit();
      {
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(savedDocument()) > 0);
      }
      ASSERT_NO_FATAL_FAILURE(expectOwnExportsOfDiagramFileMergeBackUnchanged(dir, a));
      const QString plain = dir.filePath(QStringLiteral("plain.Dgm")),
                    merged = dir.filePath(QStringLiteral("merge-utdf.Dgm"));
      if (testsupport::readFile(merged) == testsupport::readFile(plain)) continue;
      // What moved, named.
      ASSERT_TRUE(open(plain));
      const QStringList kept = storedBands();
      const Fields described = describe();
      ASSERT_TRUE(open(merged));
      ADD_FAILURE() << "merge-utdf moved:\n"
                    << bandsMoved(kept, storedBands()).join(QLatin1Char('\n')).toStdString() << "\n"
                    << differences(described, describe()).join(QLatin1Char('\n')).toStdString();
    }
}

// The posted speed limit is no UTDF value: an import derives it from the
// file's speed in the speed unit of the user's settings. The shape imported
// by dgmtool under each unit other than the tool's own (mph), its own
// exports merged back by dgmtool with the tool's settings: the merged file is
// its plain copy, byte for byte.
TEST_F(UtdfMergeBack, PostedSpeedsDerivedInAnotherSpeedUnitSurviveAMergeThroughDgmtool) {
  const struct {
    const char* name;
    SpeedUnitIndex unit;
  } units[] = {{"ft/s", SpeedUnitIndex::fps},
               {"yd/s", SpeedUnitIndex::yps},
               {"m/s", SpeedUnitIndex::mps},
               {"km/h", SpeedUnitIndex::kph}};
  for (const auto& u : units) {
    SCOPED_TRACE(u.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("shape.csv")), a = dir.filePath(QStringLiteral("a.Dgm")),
                  reg = dir.filePath(QStringLiteral("units.reg"));
    {
      PreferenceRecords p = Preferences();
      p.UnitsOfMeasure.SpeedUnit = uint8_t(u.unit);
      std::unique_ptr<SettingsStore> store = makeFileSettingsStore(reg);
      ASSERT_TRUE(SaveConfiguration(p, store.get()));
    }
    ASSERT_TRUE(utdftool::writeText(csv, controllerPairAndSignal()));
    QString said;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), csv, a, QStringLiteral("--settings"), reg}, &said))
        << said.toStdString();
    // The case shows something only where the unit's posted speeds are not
    // those mph gives.
    ASSERT_TRUE(open(a));
    int otherPosted = 0;
    for (IntersectionLink* i = Diagrams().At(0)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight])
      for (const TIntersectTimingPlanRecord& plan : i->IntersectionParameters->TimingPlan)
        for (int d = 0; d < kDirectionCount; ++d) {
          const float design = plan.ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed];
          const float posted = plan.ApproachData[d].ApproachWide.BandSpeed[scPostedSpeedLimit];
          if (design > 0 && std::fabs(posted - std::floor((design + 1.5) / 5.0 + 0.5) * 5.0) > 0.01) ++otherPosted;
        }
    EXPECT_GT(otherPosted, 0);
    ASSERT_NO_FATAL_FAILURE(expectOwnExportsOfDiagramFileMergeBackUnchanged(dir, a));
    const QString plain = dir.filePath(QStringLiteral("plain.Dgm"));
    for (const char* merged : {"merge-utdf.Dgm", "merge-utdf-set.Dgm"}) {
      const QString path = dir.filePath(QString::fromLatin1(merged));
      if (testsupport::readFile(path) == testsupport::readFile(plain)) continue;
      // What moved, named.
      ASSERT_TRUE(open(plain));
      const Fields described = describe();
      ASSERT_TRUE(open(path));
      ADD_FAILURE() << merged << " moved:\n"
                    << differences(described, describe()).join(QLatin1Char('\n')).toStdString();
    }
  }
}

namespace {

class UtdfMergeBackSpeedUnitWindow : public utdfwindow::OpenAndSaveWindowTest {};

}  // namespace

// The same through the real main window: the shape opened and saved under
// each speed unit other than mph; the units then set to mph (as Options
// does), the document saved as a diagram file, that file reopened and saved,
// and reopened, File > Merge from the export with every kind of data, saved:
// the same bytes.
TEST_F(UtdfMergeBackSpeedUnitWindow, FileMergeOfTheOwnExportKeepsPostedSpeedsOfAnotherUnit) {
  const PreferenceRecords held = Preferences();
  struct Restore {
    const PreferenceRecords& held;
    ~Restore() { Preferences() = held; }
  } restore{held};
  for (const SpeedUnitIndex unit : {SpeedUnitIndex::fps, SpeedUnitIndex::kph}) {
    SCOPED_TRACE(testing::Message() << "speed unit " << int(unit));
    const QString csv = dir.filePath(QStringLiteral("units-%1.csv").arg(int(unit))),
                  dgm = dir.filePath(QStringLiteral("units-%1.Dgm").arg(int(unit)));
    ASSERT_TRUE(utdftool::writeText(csv, controllerPairAndSignal()));
    Preferences() = held;
    Preferences().UnitsOfMeasure.SpeedUnit = uint8_t(unit);
    openAndSave(csv);
    Preferences().UnitsOfMeasure.SpeedUnit = uint8_t(SpeedUnitIndex::mph);
    expectMergeOfOwnExportChangesNoByte(dgm, csv);
  }
}

// The same in-process, opened from the byte-built file and again from its
// diagram file: no value and no byte of the saved document changes.
TEST_F(UtdfMergeBack, StoredBandsSurviveAMergeOfTheOwnExport) {
  for (const StoredBandsCase& c : kStoredBandsCases) {
    SCOPED_TRACE(c.name);
    QStringList before;
    shapeMergesBackUnchanged(
        "pair.csv", controllerPairAndSignal().toLatin1().constData(),
        [&](const Run&) { EXPECT_EQ(bandsMoved(before, storedBands()).join(QLatin1Char('\n')).toStdString(), ""); },
        [&] {
          if (c.edit) c.edit();
          before = storedBands();
        });
  }
}

namespace {

// A merge that changes timings of signal 3 alone: the edit of the exported
// text and the band settings a timing edit of that kind resets there.
struct TimingChangeCase {
  const char* name;
  QString (*edit)(QString);
  bool offsets, widths;
};

// The cells of a row of a combined file's section, by record name and node.
QString replaceRow(QString text, const QString& row, const QString& with) {
  const qsizetype at = text.indexOf(QStringLiteral("\r\n") + row.section(QLatin1Char(','), 0, 1) + QLatin1Char(','));
  if (at < 0) return QString();
  const qsizetype end = text.indexOf(QStringLiteral("\r\n"), at + 2);
  return text.replace(at + 2, end - at - 2, with);
}

const TimingChangeCase kTimingChangeCases[] = {
    {"signal 3's offset 57 -> 67 s",
     [](QString t) { return replaceRow(t, QStringLiteral("Offset,3"), QStringLiteral("Offset,3,67")); }, true, false},
    {"signal 3's yellow of its avenue 4 -> 5 s",
     [](QString t) {
       return replaceRow(t, QStringLiteral("Yellow,3"), QStringLiteral("Yellow,3,,4,,5,,4,,5"));
     },
     true, true},
};

}  // namespace

// Band edges dragged at every signal, the own export merged back with one
// timing of signal 3 changed: signals 1 and 2 keep every band setting; at
// signal 3 an offset change resets the band offsets (widths kept, as the
// offset edit keeps them), a clearance change resets both, and a locked
// band offset stays where it was.
TEST_F(UtdfMergeBack, AMergeChangingASignalsTimingsResetsItsBandsAsAnEditDoes) {
  for (const TimingChangeCase& c : kTimingChangeCases) {
    SCOPED_TRACE(c.name);
    const ShapeFile shape(QStringLiteral("pair.csv"), controllerPairAndSignal().toLatin1().constData());
    ASSERT_FALSE(shape.path.isEmpty());
    ASSERT_TRUE(open(shape.path)) << openedSaid.toStdString();
    ASSERT_NO_FATAL_FAILURE(reopen(shape.dir, QStringLiteral("pair")));
    dragBandEdges();
    const auto signal3 = [] {
      for (IntersectionLink* i = Diagrams().At(0)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight])
        if (i->IntersectionParameters->Static.IntersectionWide.IDNumber == 3) return i;
      return static_cast<IntersectionLink*>(nullptr);
    };
    ASSERT_NE(signal3(), nullptr);
    {
      BandSourceRecord& locked = signal3()->IntersectionParameters->TimingPlan[0].BandParameter[scDesignSpeed][DILeft][BSLeftTurn];
      locked.BandOffset = 12.5f;
      locked.LockedOffset = 1;
    }
    const TIntersectTimingPlanRecord held = signal3()->IntersectionParameters->TimingPlan[0];
    Run run;
    run.before = savedDocument();
    const QStringList before = storedBands();
    const QString own = shape.dir.filePath(QStringLiteral("own.csv"));
    ASSERT_TRUE(ExportNewUTDFFile(own)) << GetGlobalPlainErrorMsg().toStdString();
    const QString changed = c.edit(QString::fromLatin1(testsupport::readFile(own)));
    ASSERT_FALSE(changed.isEmpty()) << "the export holds no such row";
    ASSERT_TRUE(utdftool::writeText(own, changed));
    run.exported = own;
    run.described = describe();
    ASSERT_NO_FATAL_FAILURE(mergeExported(run));

    // Signals 1 and 2: every band setting kept.
    for (const QString& line : bandsMoved(before, storedBands()))
      EXPECT_TRUE(line.contains(QStringLiteral(" #3 "))) << line.toStdString();
    // Signal 3: the timing did change; its bands as the edit leaves them.
    const TIntersectionParameters& p = *signal3()->IntersectionParameters;
    const TIntersectTimingPlanRecord& now = p.TimingPlan[0];
    ASSERT_FALSE(run.changed.filter(QStringLiteral(" #3 ")).isEmpty()) << "the merge changed no timing of signal 3";
    TIntersectTimingPlanRecord defaults = now;
    const float cycle = Doc().NetworkTimingPlan[0].CycleLength;
    for (DirectionIndex d : {DIRight, DILeft}) {
      ResetNewBandOff(Diagrams().At(0)->ArterialParameters, p.Static, defaults, kAllSpeedCategories, d, cycle);
      ResetNewBandWidth(Diagrams().At(0)->ArterialParameters, p.Static, defaults, kAllSpeedCategories, d, cycle);
    }
    for (int cat = 0; cat < kSpeedCategoryCount; ++cat)
      for (int dir = 0; dir < kArterialDirectionCount; ++dir)
        for (int s = 0; s < kBandSourceCount; ++s) {
          SCOPED_TRACE(testing::Message() << "category " << cat << " direction " << dir << " source " << s);
          const BandSourceRecord b = now.BandParameter[cat][dir][s], h = held.BandParameter[cat][dir][s],
                                 def = defaults.BandParameter[cat][dir][s];
          if (h.LockedOffset)
            EXPECT_EQ(b.BandOffset, h.BandOffset);
          else
            EXPECT_EQ(b.BandOffset, c.offsets ? def.BandOffset : h.BandOffset);
          EXPECT_EQ(b.BandWidth, c.widths ? def.BandWidth : h.BandWidth);
        }
    // The dragged edges were not defaults: the resets could be told apart.
    const BandSourceRecord dragged = held.BandParameter[scDesignSpeed][DILeft][BSThrough];
    EXPECT_NE(dragged.BandWidth, defaults.BandParameter[scDesignSpeed][DILeft][BSThrough].BandWidth);
  }
}

namespace {

class UtdfMergeBackBandsWindow : public utdfwindow::OpenAndSaveWindowTest {
 protected:
  // A band edge of the first diagram dragged 26 px with the mouse in its
  // window, as a user drags it; false when no edge could be found.
  bool dragABandEdge() {
    TDiagramRoute* route = Diagrams().At(0);
    TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
    if (!window) return false;
    form->BringToFore(window);
    window->FormActivate();
    window->PaintNow();
    QApplication::processEvents();
    const DrawingParameterRecord& dp = route->DrawingParameter;
    const IntersectionLink* first = route->FirstIntersect[0];
    if (!first || !first->NextIntersect[DIRight]) return false;
    const int x = (first->Position + first->NextIntersect[DIRight]->Position) / 2;
    TGreenBandEdgeRecord edge;
    for (int y = dp.TimeSpaceFrame.Bottom - 40; y > dp.TimeSpaceFrame.Top + 40; --y)
      if (GreenBandEdgeAt(*route, x, y, PickTolerance, dp.SecondsPerPixel, edge)) {
        QWidget* box = window->PaintBox();
        QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
        QTest::mouseMove(box, QPoint(x, y - 13));
        QTest::mouseMove(box, QPoint(x, y - 26));
        QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(x, y - 26));
        QApplication::processEvents();
        return true;
      }
    return false;
  }
};

}  // namespace

// Through the real main window: the byte-built controller pair opened and
// saved (its export written over the file), a band edge dragged with the
// mouse (or none), saved as a diagram file; that file reopened and saved,
// and reopened, File > Merge from its own export, saved: the same bytes.
TEST_F(UtdfMergeBackBandsWindow, FileMergeOfTheOwnExportKeepsADraggedBandEdge) {
  for (const bool drag : {false, true}) {
    SCOPED_TRACE(drag ? "a band edge dragged" : "bands as the program sets them");
    const QString csv = dir.filePath(QStringLiteral("pair-%1.csv").arg(int(drag))),
                  dgm = dir.filePath(QStringLiteral("pair-%1.Dgm").arg(int(drag)));
    ASSERT_TRUE(utdftool::writeText(csv, controllerPairAndSignal()));
    openAndSave(csv);
    if (drag) {
      const QStringList before = storedBands();
      ASSERT_TRUE(dragABandEdge()) << "no band edge drawn";
      ASSERT_FALSE(bandsMoved(before, storedBands()).isEmpty()) << "the drag moved no band edge";
    }
    expectMergeOfOwnExportChangesNoByte(dgm, csv);
  }
}

// A controller whose offset names a phase only its member runs, the offset
// at that phase's point and apart from it: the merge of the document's own
// combined file, and of its 2.1 table set, writes the plain copy of the
// diagram file, byte for byte.
TEST(UtdfMergeBackTool, AControllerWhoseOffsetNamesItsMembersPhaseMergesBackUnchanged) {
  const struct {
    int referencedTo;
    const char* offset;
  } cases[] = {{1, "14"}, {1, "0"}, {0, "0"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "Referenced To " << k.referencedTo << ", offset " << k.offset);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("member-reference.csv"));
    ASSERT_TRUE(utdftool::writeText(in, utdfsmall::MemberNamesTheReference(k.referencedTo, QString::fromLatin1(k.offset))));
    expectOwnExportsMergeBackUnchanged(dir, in);
  }
}

namespace {

// The sample network as `dgmtool sample` builds it in the program, never
// read from UTDF: two arteries crossing at a signal whose side speeds on the
// one differ from the crossing artery's own, side-street lefts holding a
// phase they do not run, no parking lanes, two-lane throughs, no actuated
// settings. Empty when the tool fails.
QString builtInTheProgram(const QTemporaryDir& dir) {
  const QString built = dir.filePath(QStringLiteral("built.Dgm"));
  QString said;
  if (!utdftool::dgmtool({QStringLiteral("sample"), built}, &said)) {
    ADD_FAILURE() << said.toStdString();
    return {};
  }
  return built;
}

const QString kShippedSample = QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm");

// `dgmtool` exports the document (Export: "utdf" or "utdf-set" into Target),
// copies it, and merges the export back (Merge); Kept and After are the copy
// and the merged file, Said what the merge said.
void mergeOwnExportThroughTool(const QString& file, const QTemporaryDir& dir, const char* Export, const char* Target,
                               const char* Merge, QByteArray& Kept, QByteArray& After, QString& Said) {
  const QString exported = dir.filePath(QString::fromLatin1(Target)), plain = dir.filePath(QStringLiteral("plain.Dgm")),
                merged = dir.filePath(QStringLiteral("merged.Dgm"));
  ASSERT_TRUE(utdftool::dgmtool({QString::fromLatin1(Export), file, exported}, &Said)) << Said.toStdString();
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("copy"), file, plain}, &Said)) << Said.toStdString();
  ASSERT_TRUE(utdftool::dgmtool({QString::fromLatin1(Merge), file, exported, merged}, &Said)) << Said.toStdString();
  Kept = testsupport::readFile(plain);
  After = testsupport::readFile(merged);
  ASSERT_FALSE(Kept.isEmpty());
}

}  // namespace

// Documents built in the program (the tool's sample network, the shipped
// sample file) exported as a combined file and merged back: no value and no
// byte of the saved file changes, and the merge says nothing.
TEST_F(UtdfMergeBack, ADocumentBuiltInTheProgramMergesItsOwnExportBackUnchanged) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString built = builtInTheProgram(dir);
  ASSERT_FALSE(built.isEmpty());
  for (const QString& file : {built, kShippedSample}) {
    SCOPED_TRACE(file.toStdString());
    Run run;
    ASSERT_NO_FATAL_FAILURE(ownExportMergesBackUnchanged(file, dir, run));
    EXPECT_TRUE(run.said.isEmpty()) << run.said.toStdString();
  }
}

// The same through dgmtool: `merge-utdf` of the document's own `utdf` export
// writes the plain copy, byte for byte.
TEST(UtdfMergeBackTool, ADocumentBuiltInTheProgramMergesItsOwnExportBackUnchanged) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString built = builtInTheProgram(dir);
  ASSERT_FALSE(built.isEmpty());
  for (const QString& file : {built, kShippedSample}) {
    SCOPED_TRACE(file.toStdString());
    QString said;
    QByteArray kept, after;
    ASSERT_NO_FATAL_FAILURE(mergeOwnExportThroughTool(file, dir, "utdf", "export.csv", "merge-utdf", kept, after, said));
    EXPECT_TRUE(after == kept) << "the merge of the document's own export changed the diagram file: "
                               << testsupport::firstDifference(kept, after);
  }
}

namespace {

// What the tool said, but for the export naming the sample's left turns
// below their minimum: they carry walk and flashing don't walk times that,
// with their clearance, take 17.5 s of their 10 or 12 s splits.
QString butLeftsBelowTheirMinimum(const QString& said) {
  static const QRegularExpression left(
      QStringLiteral("^.* \\(#\\d+\\): \\w+ Left-Turn \\(Phase \\d+\\) runs 1[02]\\.0 s, below its minimum of 17\\.5 s\\.?$"));
  QStringList kept;
  for (QString line : said.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.startsWith(QStringLiteral("The following controllers run plans a controller cannot run")) ||
        line.startsWith(QStringLiteral("Their phases are written with the times the diagrams give them; check their "
                                       "splits and minimums.")))
      continue;
    if (line.startsWith(QLatin1Char('\t'))) {
      const QStringList parts = line.split(QStringLiteral("; "));
      if (std::all_of(parts.begin(), parts.end(), [](const QString& p) { return left.match(p).hasMatch(); })) continue;
    }
    kept << line;
  }
  return kept.join(QLatin1Char('\n')).trimmed();
}

}  // namespace

// The same with the 2.1 table set: `merge-utdf-set` of the document's own
// `utdf-set` export writes the plain copy, byte for byte; where it does not,
// the values that moved are named.
TEST_F(UtdfMergeBack, ADocumentBuiltInTheProgramMergesItsOwnSetBackUnchanged) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString built = builtInTheProgram(dir);
  ASSERT_FALSE(built.isEmpty());
  for (const QString& file : {built, kShippedSample}) {
    SCOPED_TRACE(file.toStdString());
    QString said;
    QByteArray kept, after;
    ASSERT_NO_FATAL_FAILURE(
        mergeOwnExportThroughTool(file, dir, "utdf-set", "set_", "merge-utdf-set", kept, after, said));
    EXPECT_TRUE(butLeftsBelowTheirMinimum(said).isEmpty()) << said.toStdString();
    if (after == kept) continue;
    ASSERT_TRUE(open(dir.filePath(QStringLiteral("plain.Dgm"))));
    const Fields described = describe();
    ASSERT_TRUE(open(dir.filePath(QStringLiteral("merged.Dgm"))));
    ADD_FAILURE() << "the merge of the document's own set changed the diagram file ("
                  << kept.size() << " -> " << after.size() << " bytes): "
                  << testsupport::firstDifference(kept, after) << "\n"
                  << differences(described, describe()).join(QLatin1Char('\n')).toStdString();
  }
}

// Through the main window: File > Open of the shipped sample, File > Save As
// a diagram file, File > Save As the combined UTDF file, File > Merge > from
// UTDF of that file, File > Save As again: the two diagram files are equal
// and the merge showed nothing but its table chooser.
TEST_F(UtdfMergeBackWindow, TheSampleFilesOwnExportMergesBackThroughTheMainWindowUnchanged) {
  trigger("FileOpen", kShippedSample, 1);
  ASSERT_FALSE(Diagrams().IsEmpty()) << GetGlobalPlainErrorMsg().toStdString();
  const QString before = dir.filePath(QStringLiteral("Before.Dgm")), after = dir.filePath(QStringLiteral("After.Dgm")),
                exported = dir.filePath(QStringLiteral("Export.CSV"));
  trigger("FileSaveAs", before, 1);
  ASSERT_FALSE(testsupport::readFile(before).isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
  const Fields described = describe();
  trigger("FileSaveAs", exported, 11);
  ASSERT_FALSE(testsupport::readFile(exported).isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
  shown.clear();
  chooserShown = 0;
  ResetGlobalErrorStore();
  trigger("FileUTDFMerge", exported, 1);
  EXPECT_EQ(chooserShown, 1);
  EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
  EXPECT_EQ(differences(described, describe()).join(QLatin1Char('\n')).toStdString(), "");
  trigger("FileSaveAs", after, 1);
  const QByteArray a = testsupport::readFile(after), b = testsupport::readFile(before);
  ASSERT_FALSE(a.isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_TRUE(a == b) << "the diagram file changed: " << testsupport::firstDifference(b, a);
}

namespace {

// Two signals on Main Street built in the program on an 80 s plan, the
// second running half the cycle: its export writes 80 s and 40 s, one
// signal each. Saved as a diagram file into dir; empty when it cannot be.
QString halfCycleDocument(const QTemporaryDir& dir) {
  samplenet::ClearDocument();
  samplenet::SetTimingPlans({{"Midday", 80.0f}});
  TDiagramRoute* main = samplenet::AddDiagram(QStringLiteral("Main Street"), East);
  for (int k = 0; k < 2; ++k) {
    TIntersectionParameters& p =
        samplenet::AddIntersection(main, QStringLiteral("Main St & Avenue %1").arg(k + 1), 101 + k, k ? 1320 : 500, 35, 35);
    p.Static.IntersectionWide.XNtwrk = 1320.0f * float(k);
    p.Static.IntersectionWide.YNtwrk = 0;
    // Lefts of 15 %: 6 s of the half cycle, longer than their clearance.
    samplenet::SetPhasing(p, 0, 0, 48, 15);
    if (k == 1) p.TimingPlan[0].IntersectionWide.AdjustedCycle = Half;
  }
  samplenet::ResetBandsFromTimings(main);
  const QString path = dir.filePath(QStringLiteral("half.Dgm"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(savedDocument()) <= 0) return {};
  return path;
}

}  // namespace

// A signal at half the network's cycle beside one at the whole: the cycles
// of the document's own export tie, and the merge of that export keeps the
// network's cycle (their mean is a cycle neither signal runs) and every
// other value and byte of the saved file.
TEST_F(UtdfMergeBack, ASignalAtHalfTheCycleMergesItsOwnExportBackUnchanged) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = halfCycleDocument(dir);
  ASSERT_FALSE(file.isEmpty());
  Run run;
  ASSERT_NO_FATAL_FAILURE(ownExportMergesBackUnchanged(file, dir, run));
  EXPECT_EQ(Doc().NetworkTimingPlan[0].CycleLength, 80.0f);
}
