// UTDF 2.1 table sets through the real main window and its UTDF 2.1 dialog:
// link speeds survive an export and import (miles and kilometres per hour,
// also through a diagram text file with its tables), a merge of an unchanged
// set changes nothing in the saved document, whichever tables it takes, and a
// second trip keeps the arteries, their direction and the external nodes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <set>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/FileDispatch.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfText.h"
#include "utdf/windows/SplitsSourceDlg.h"
#include "utdf/windows/UtdfFilesDlg.h"

namespace {

// The dialog's kinds, in its screen order.
enum SetKind { LayoutKind, LanesKind, VolumeKind, TimingKind, PhasingKind, kSetKinds };
// Indexed by SetKind, so the words must stand in the enumerators' order; setFile() puts them into
// the file names.
constexpr const char* kKindWords[kSetKinds] = {"Layout", "Lanes", "Volume", "Timing", "Phasing"};
// One bit for each kind: with five kinds this is (1 << 5) - 1 = 31.
constexpr unsigned kAllKinds = (1u << kSetKinds) - 1;

// Every approach of every intersection in the current plan, by ID and
// compass direction of travel.
struct ApproachSpeed {
  int32_t id;
  int direction;
  // True when the approach's lane groups add up to at least one lane.
  bool lanes;
  // Miles per hour whatever the display unit is, as setSpeeds() stores it.
  float design;
};

// Walks each diagram from its first intersection along the DIRight links. An intersection linked
// into two arteries therefore gives its rows twice.
std::vector<ApproachSpeed> approachSpeeds() {
  std::vector<ApproachSpeed> out;
  const int plan = Doc().currentTimingPlanIndex();
  for (int k = 0; k < Diagrams().Count(); ++k)
    for (IntersectionLink* p = Diagrams().At(k)->FirstIntersect[0]; p; p = p->NextIntersect[DIRight]) {
      const TIntersectionParameters& params = *p->IntersectionParameters;
      // Directions without lanes are recorded too, with their flag false, and the caller decides
      // whether to skip them.
      for (int d = 0; d < kDirectionCount; ++d) {
        int lanes = 0;
        for (const auto& g : params.Static.ApproachData[d].LaneGroupData) lanes += g.NumOfLanes;
        out.push_back({params.Static.IntersectionWide.IDNumber, d, lanes > 0,
                       params.TimingPlan[size_t(plan)].ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed]});
      }
    }
  return out;
}

using utdfwindow::arteries;

// The external-node rows of a comma-separated Layout table: ID, name, X, Y.
std::string externalRows(const QString& layoutFile) {
  // Rows stay in file order, so comparing two results also compares the order of the nodes.
  QStringList rows;
  for (const QByteArray& line : testsupport::readFile(layoutFile).split('\n')) {
    // Trimming drops the carriage return that splitting at the line feed leaves behind.
    const QStringList cells = QString::fromLatin1(line).trimmed().split(QLatin1Char(','));
    // A "1" in the second cell marks an external node. Rows with fewer than six cells are passed
    // over, and the cells after the fifth are left out of the comparison.
    if (cells.size() > 5 && cells[1] == QStringLiteral("1")) rows << cells.mid(0, 5).join(QLatin1Char(','));
  }
  return rows.join(QLatin1Char('\n')).toStdString();
}

// Drives the UTDF 2.1 dialog through the main window's own actions. Tests state what to fill in
// and which button to click; files go to the test's directory.
class UtdfFileSetRoundTrip : public utdfwindow::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The handler looks at dialogAnswer when a dialog appears, not now, so a test can change the
    // answer at any time. While none is set, a dialog that gets here is rejected. It is installed
    // before start() so that dialogs shown during the start are answered too.
    TestDialogs().OnAny([this](QDialog& d) { return dialogAnswer ? dialogAnswer(d) : int(QDialog::Rejected); });
    ASSERT_NO_FATAL_FAILURE(start());
  }
  // The base "Net_" with LanesKind gives "Net_Lanes.CSV" in the test's directory.
  QString setFile(const QString& base, int kind) const {
    return dir.filePath(base + QString::fromLatin1(kKindWords[kind]) + QStringLiteral(".CSV"));
  }
  // One click in the UTDF 2.1 dialog with the files of the kinds named.
  void runSetDialog(const QString& base, unsigned kinds, QPushButton* TUtdfFilesDlg::*button) {
    // Counts the UTDF dialogs that appear; the check at the end needs exactly one, so an action
    // that opens nothing fails the test.
    int shown = 0;
    // This answer holds references to locals and parameters of this method, so it must not outlive
    // the call.
    dialogAnswer = [&](QDialog& d) {
      auto* files = dynamic_cast<TUtdfFilesDlg*>(&d);
      // Another dialog that comes up on the way is rejected and not counted.
      if (!files) return int(QDialog::Rejected);
      ++shown;
      // Automatic names are turned off before the edits are filled by hand.
      files->UseAutoSetFileNames->setChecked(false);
      // An empty edit is how a kind is left out: kinds = 1u << TimingKind, which is 8, fills
      // FileEdit[3] alone.
      for (int k = 0; k < kSetKinds; ++k) files->FileEdit[k]->setText(kinds & (1u << k) ? setFile(base, k) : QString());
      (files->*button)->click();
      // The button has done its work by now; accepting afterwards closes the dialog.
      files->accept();
      return int(QDialog::Accepted);
    };
    action("FileUTDFTransfer")->trigger();
    // Pending events run while the answer is still in place.
    QApplication::processEvents();
    // Dropped before the captured locals go out of scope; later dialogs are rejected again.
    dialogAnswer = nullptr;
    ASSERT_EQ(shown, 1);
  }
  // Exports the five tables and returns their bytes by kind. An empty table is reported together
  // with the application's error text, but the remaining tables are still read.
  std::map<int, QByteArray> exportSet(const QString& base) {
    runSetDialog(base, kAllKinds, &TUtdfFilesDlg::ExportBtn);
    std::map<int, QByteArray> out;
    for (int k = 0; k < kSetKinds; ++k) {
      out[k] = testsupport::readFile(setFile(base, k));
      EXPECT_FALSE(out[k].isEmpty()) << kKindWords[k] << ": " << GetGlobalPlainErrorMsg().toStdString();
    }
    return out;
  }
  // Saves through the Save As action and returns the file's bytes, so two states of the document
  // can be compared exactly. Callers check for an empty result themselves.
  QByteArray saveDocument(const QString& name) {
    const QString file = dir.filePath(name);
    trigger("FileSaveAs", file, kDiagramFileType);
    return testsupport::readFile(file);
  }
  // Speeds on every approach of every plan: 30, 35, 40 by the intersection's
  // place along its artery, in the display unit.
  void setSpeeds(const float (&speeds)[3]) {
    // The records hold miles per hour, so the display unit must be set in the preferences before
    // this is called. In metric units 50 is stored as 50 / 1.609344, about 31.07.
    const double perMph = Preferences().UnitsOfMeasure.SpeedUnit == uint8_t(SpeedUnitIndex::kph) ? 1.609344 : 1.0;
    for (int k = 0; k < Diagrams().Count(); ++k) {
      int i = 0;
      for (IntersectionLink* p = Diagrams().At(k)->FirstIntersect[0]; p; p = p->NextIntersect[DIRight], ++i)
        for (TIntersectTimingPlanRecord& plan : p->IntersectionParameters->TimingPlan)
          for (auto& a : plan.ApproachData) {
            // The place is shifted by the artery's index: the first artery runs 30, 35, 40, 30 and
            // the second starts at 35, so neighbours differ. Design speed and posted limit get the
            // same value, so the result does not depend on which of them a table carries.
            a.ApproachWide.BandSpeed[scDesignSpeed] = float(speeds[(i + k) % 3] / perMph);
            a.ApproachWide.BandSpeed[scPostedSpeedLimit] = float(speeds[(i + k) % 3] / perMph);
          }
    }
  }

  // Answers the dialogs that reach the handler from SetUp(); empty means reject.
  std::function<int(QDialog&)> dialogAnswer;
};

struct SpeedCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  bool metric;
  float speeds[3];  // in the display unit
  // The same speeds as they must appear as cells of the Lanes table.
  const char* cells[3];
};

// Every approach with lanes comes back with one of the speeds set.
void expectSpeedsAmong(const SpeedCase& c) {
  // Checks membership, not which approach has which speed. The stored values are in miles per
  // hour, so the expected ones are converted first.
  const double perMph = c.metric ? 1.609344 : 1.0;
  int checked = 0;
  for (const ApproachSpeed& a : approachSpeeds()) {
    if (!a.lanes) continue;
    ++checked;
    // Half a mile per hour leaves room for rounding and still tells the speeds apart: 50 and 60
    // km/h are about 31.07 and 37.28 mph.
    bool among = false;
    for (float s : c.speeds)
      if (std::fabs(a.design - s / perMph) < 0.5) among = true;
    EXPECT_TRUE(among) << "#" << a.id << " direction " << a.direction << ": " << a.design << " mph";
  }
  // Without this, a network that came back empty or without lanes would pass, since the loop would
  // have nothing to check.
  EXPECT_GT(checked, 4);
}

}  // namespace

class UtdfFileSetSpeeds : public UtdfFileSetRoundTrip, public ::testing::WithParamInterface<SpeedCase> {};

// Exports, imports and exports again. The first export must show the speeds in the display unit,
// the import must bring them back, and the second export must repeat the first.
TEST_P(UtdfFileSetSpeeds, LinkSpeedsSurviveTheSetThroughItsDialog) {
  const SpeedCase& c = GetParam();
  UtdfIntersections().Clear();
  // The units go first because setSpeeds() converts by the speed unit.
  Preferences().UnitsOfMeasure.SpeedUnit = uint8_t(c.metric ? SpeedUnitIndex::kph : SpeedUnitIndex::mph);
  Preferences().UnitsOfMeasure.VehicleLengthUnit = uint8_t(c.metric ? DistUnitIndex::meter : DistUnitIndex::foot);
  setSpeeds(c.speeds);
  const QString base = QStringLiteral("Net_");
  const std::map<int, QByteArray> first = exportSet(base);
  const QString lanes = QString::fromLatin1(first.at(LanesKind));
  // The commas on both sides make the match a whole cell, so "30" is not found inside "300".
  for (const char* cell : c.cells)
    EXPECT_TRUE(lanes.contains(QStringLiteral(",") + QString::fromLatin1(cell) + QStringLiteral(",")))
        << cell << " missing in\n"
        << lanes.toStdString();

  runSetDialog(base, kAllKinds, &TUtdfFilesDlg::ImportBtn);
  ASSERT_GE(Diagrams().Count(), 1) << GetGlobalPlainErrorMsg().toStdString();
  expectSpeedsAmong(c);

  // The second export gets its own base name and leaves the imported files as they were.
  const std::map<int, QByteArray> second = exportSet(QStringLiteral("Again_"));
  // Volume is exported as well but is not compared here.
  for (int k : {LayoutKind, LanesKind, TimingKind, PhasingKind})
    EXPECT_EQ(second.at(k).toStdString(), first.at(k).toStdString()) << kKindWords[k];
}

INSTANTIATE_TEST_SUITE_P(Units, UtdfFileSetSpeeds,
                         ::testing::Values(SpeedCase{"mph", false, {30, 35, 40}, {"30", "35", "40"}},
                                           SpeedCase{"kph", true, {50, 60, 70}, {"50", "60", "70"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UtdfFileSetRoundTrip, DiagramTextFileWithTablesKeepsLinkSpeeds) {
  const SpeedCase c{"mph", false, {30, 35, 40}, {"30", "35", "40"}};
  Preferences().UnitsOfMeasure.SpeedUnit = uint8_t(SpeedUnitIndex::mph);
  setSpeeds(c.speeds);
  const QString text = dir.filePath(QStringLiteral("Net.DgT"));
  // The chooser's answer is queued before the action is triggered, because the action asks for the
  // file.
  chooser.answers = {{text, 10}};
  action("FileSaveAs")->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(testsupport::readFile(text).contains(" 700")) << GetGlobalPlainErrorMsg().toStdString();

  // Emptied so that the reading starts without nodes from before.
  UtdfIntersections().Clear();
  chooser.answers = {{text, 1}};
  action("FileOpen")->trigger();
  QApplication::processEvents();
  // Shows that the text file really became the document. The old document also holds these speeds,
  // so a failed open would otherwise pass the check below.
  ASSERT_EQ(Doc().DocumentFileName, text) << GetGlobalPlainErrorMsg().toStdString();
  expectSpeedsAmong(c);
}

namespace {

// Bends: the second half of the first artery turns a quarter clockwise.
// Intersections that stand on another artery too keep their heading.
int bendFirstArtery() {
  // Counts how often an ID occurs over all arteries; a count above one means that the intersection
  // is shared.
  std::map<int32_t, int> instances;
  for (int k = 0; k < Diagrams().Count(); ++k)
    for (IntersectionLink* p = Diagrams().At(k)->FirstIntersect[0]; p; p = p->NextIntersect[DIRight])
      ++instances[p->IntersectionParameters->Static.IntersectionWide.IDNumber];
  TDiagramRoute* r = Diagrams().At(0);
  const ArtOrientationIndex ar = r->ArterialParameters.ArterialWide.OrientationOfRight;
  std::vector<IntersectionLink*> nodes;
  for (IntersectionLink* p = r->FirstIntersect[0]; p; p = p->NextIntersect[DIRight]) nodes.push_back(p);
  int bent = 0;
  // With five intersections this takes indices 2, 3 and 4.
  for (size_t i = nodes.size() / 2; i < nodes.size(); ++i) {
    auto& wide = nodes[i]->IntersectionParameters->Static.IntersectionWide;
    if (instances[wide.IDNumber] != 1) continue;
    wide.LocalOrientationOfRight = Clockwise90Orientation[ar];
    ++bent;
  }
  // May be zero when the second half holds shared intersections alone, so callers assert that it
  // is positive.
  return bent;
}

// Counts intersections whose local orientation differs from their artery's. A local value of
// OrRight is not counted, whatever the artery's orientation.
int bentIntersections() {
  int n = 0;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    const TDiagramRoute* r = Diagrams().At(k);
    for (IntersectionLink* p = r->FirstIntersect[0]; p; p = p->NextIntersect[DIRight]) {
      const auto o = p->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight;
      if (o != OrRight && o != r->ArterialParameters.ArterialWide.OrientationOfRight) ++n;
    }
  }
  return n;
}

}  // namespace

TEST_F(UtdfFileSetRoundTrip, MergeOfTheUnchangedSetChangesNothing) {
  ASSERT_GT(bendFirstArtery(), 0);
  exportSet(QStringLiteral("Bent_"));
  // The baseline is taken after an import, so the merges meet a document that itself came from
  // these tables.
  runSetDialog(QStringLiteral("Bent_"), kAllKinds, &TUtdfFilesDlg::ImportBtn);
  ASSERT_GT(bentIntersections(), 0) << "the imported network has no bend";
  const std::map<int, QByteArray> tables = exportSet(QStringLiteral("Set_"));
  const QByteArray document = saveDocument(QStringLiteral("Before.Dgm"));
  ASSERT_FALSE(document.isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
  // Saving must be repeatable, or the byte comparisons below would say nothing about the merges.
  ASSERT_EQ(saveDocument(QStringLiteral("Again.Dgm")), document) << "a saved document is not the same twice";

  const struct {
    const char* name;
    unsigned kinds;
  } merges[] = {{"timings", 1u << TimingKind}, {"phasings", 1u << PhasingKind}, {"lanes", 1u << LanesKind},
                {"layout", 1u << LayoutKind},  {"volume", 1u << VolumeKind},    {"all", kAllKinds}};
  int n = 0;
  // Another tool's edits in the tables not chosen change nothing: the
  // Lanes table's speeds and the Layout table's positions are altered, and
  // only the timings are merged.
  {
    const QString edited = QStringLiteral("Edited_");
    for (int k = 0; k < kSetKinds; ++k) {
      // All five tables are written beside one another, but the dialog is given the Timing file
      // alone.
      QList<QByteArray> lines = tables.at(k).split('\n');
      for (QByteArray& l : lines) {
        QList<QByteArray> cells = l.split(',');
        // Cells from the third on hold the speeds; blank ones stay blank, so no speed appears
        // where there was none.
        if (k == LanesKind && cells.size() > 2 && cells[0] == "Speed")
          for (int c = 2; c < cells.size(); ++c)
            if (!cells[c].trimmed().isEmpty()) cells[c] = "55";
        // Moves the rows with "0" in the second cell by 500; the external nodes, marked "1", stay
        // in place.
        if (k == LayoutKind && cells.size() > 4 && cells[1] == "0")
          cells[2] = QByteArray::number(cells[2].toInt() + 500);
        l = cells.join(',');
      }
      // Closed at the end of each pass, so the contents are on disk before the dialog reads them.
      QFile f(setFile(edited, k));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(lines.join('\n'));
    }
    runSetDialog(edited, 1u << TimingKind, &TUtdfFilesDlg::MergeBtn);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole documents.
    EXPECT_TRUE(saveDocument(QStringLiteral("MergedEdited.Dgm")) == document) << "the saved document changed";
  }
  // The merges follow one another on the same document, and each result is held against the first
  // state, so a small drift cannot build up unnoticed.
  for (const auto& m : merges) {
    SCOPED_TRACE(m.name);
    runSetDialog(QStringLiteral("Set_"), m.kinds, &TUtdfFilesDlg::MergeBtn);
    const QByteArray after = saveDocument(QStringLiteral("Merged%1.Dgm").arg(++n));
    EXPECT_TRUE(after == document) << "the saved document changed";
    const std::map<int, QByteArray> again = exportSet(QStringLiteral("Merged%1_").arg(n));
    // The tables are compared as well as the document; Volume is left out.
    for (int k = 0; k < kSetKinds; ++k)
      if (k != VolumeKind) EXPECT_EQ(again.at(k).toStdString(), tables.at(k).toStdString()) << kKindWords[k];
  }
}

// Export, import, save and reopen (the UTDF nodes are gone), export and
// import again: the same arteries in the same direction, the same external
// nodes with their names and positions.
TEST_F(UtdfFileSetRoundTrip, ArteriesAndExternalNodesHoldOverTwoTrips) {
  ASSERT_GE(Diagrams().Count(), 2);
  // A set, so the order of the arteries does not matter, while the order of the IDs within one
  // does.
  const std::set<std::vector<int32_t>> drawn = arteries();
  exportSet(QStringLiteral("One_"));
  runSetDialog(QStringLiteral("One_"), kAllKinds, &TUtdfFilesDlg::ImportBtn);
  const std::set<std::vector<int32_t>> first = arteries();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first, drawn);

  const QString saved = dir.filePath(QStringLiteral("Imported.Dgm"));
  ASSERT_FALSE(saveDocument(QStringLiteral("Imported.Dgm")).isEmpty());
  chooser.answers = {{saved, 1}};
  action("FileOpen")->trigger();
  QApplication::processEvents();
  // With no UTDF nodes left, the second export has to be built from the reopened document.
  ASSERT_EQ(UtdfIntersections().Count(), 0);
  exportSet(QStringLiteral("Two_"));
  runSetDialog(QStringLiteral("Two_"), kAllKinds, &TUtdfFilesDlg::ImportBtn);
  EXPECT_EQ(arteries(), first);

  EXPECT_EQ(externalRows(setFile(QStringLiteral("Two_"), LayoutKind)),
            externalRows(setFile(QStringLiteral("One_"), LayoutKind)));

  // Taken straight after the second import, with no save and reopen between, unlike the second
  // export.
  exportSet(QStringLiteral("Three_"));
  const std::string two = externalRows(setFile(QStringLiteral("Two_"), LayoutKind));
  // Two empty results would also be equal, so the rows must exist.
  EXPECT_FALSE(two.empty());
  EXPECT_EQ(externalRows(setFile(QStringLiteral("Three_"), LayoutKind)), two);
  EXPECT_EQ(testsupport::readFile(setFile(QStringLiteral("Three_"), LayoutKind)).toStdString(),
            testsupport::readFile(setFile(QStringLiteral("Two_"), LayoutKind)).toStdString());
}

// A combined file in metric units whose links give no speeds: the lanes'
// speeds are kilometres per hour too.
TEST_F(UtdfFileSetRoundTrip, CombinedMetricFileTakesTheLanesSpeeds) {
  const SpeedCase c{"kph", true, {50, 60, 70}, {"50", "60", "70"}};
  Preferences().UnitsOfMeasure.SpeedUnit = uint8_t(SpeedUnitIndex::kph);
  Preferences().UnitsOfMeasure.VehicleLengthUnit = uint8_t(DistUnitIndex::meter);
  setSpeeds(c.speeds);
  const QString file = dir.filePath(QStringLiteral("Metric.CSV"));
  chooser.answers = {{file, 11}};
  action("FileSaveAs")->trigger();
  QStringList lines = QString::fromLatin1(testsupport::readFile(file)).split(QStringLiteral("\r\n"));
  // Makes sure that the file is marked metric before its links are edited.
  ASSERT_TRUE(lines.contains(QStringLiteral("Metric,1"))) << GetGlobalPlainErrorMsg().toStdString();
  bool inLinks = false;
  qsizetype removed = 0;
  for (qsizetype k = 0; k < lines.size();) {
    // A section heading switches the flag, so the "Speed," rows of other sections, the lanes'
    // among them, are kept.
    if (lines[k].startsWith(QLatin1Char('['))) inLinks = lines[k] == QStringLiteral("[Links]");
    if (inLinks && lines[k].startsWith(QStringLiteral("Speed,"))) {
      // The next line moves into index k, so k advances only when nothing is removed.
      lines.removeAt(k);
      ++removed;
    } else {
      ++k;
    }
  }
  // If no link speed had been removed, the links could still supply the speeds and the test would
  // prove nothing.
  ASSERT_GT(removed, 0);
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.join(QStringLiteral("\r\n")).toLatin1());
  }
  UtdfIntersections().Clear();
  chooser.answers = {{file, 1}};
  action("FileOpen")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(Doc().DocumentFileName, file) << GetGlobalPlainErrorMsg().toStdString();
  expectSpeedsAmong(c);
}

// Both green sources give a second plan; filling it keeps the bends the
// import rolled out.
TEST_F(UtdfFileSetRoundTrip, SecondGreenPlanKeepsTheBends) {
  ASSERT_GT(bendFirstArtery(), 0);
  const QString file = dir.filePath(QStringLiteral("Greens.CSV"));
  chooser.answers = {{file, 11}};
  action("FileSaveAs")->trigger();
  QStringList out;
  for (const QString& l : QString::fromLatin1(testsupport::readFile(file)).split(QStringLiteral("\r\n"))) {
    out << l;
    // "MaxGreen" has eight characters, so mid(8) begins at the comma: "MaxGreen,1,7,35" is
    // followed by "ActGreen,1,7,35". Both green sources then hold equal values.
    if (l.startsWith(QStringLiteral("MaxGreen,"))) out << QStringLiteral("ActGreen") + l.mid(8);
  }
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(out.join(QStringLiteral("\r\n")).toLatin1());
  }
  // Captures nothing, so it may stay set until the test ends. Dialogs other than the green
  // source's are rejected.
  dialogAnswer = [](QDialog& d) {
    auto* s = dynamic_cast<TSplitsSourceDlg*>(&d);
    if (!s) return int(QDialog::Rejected);
    s->Source[2]->setChecked(true);
    d.accept();
    return int(QDialog::Accepted);
  };
  UtdfIntersections().Clear();
  chooser.answers = {{file, 1}};
  action("FileOpen")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(Doc().DocumentFileName, file) << GetGlobalPlainErrorMsg().toStdString();
  // Two plans show that both sources were taken; with one plan the check for bends would not cover
  // the filling of the second.
  ASSERT_EQ(Doc().timingPlanCount(), 2);
  EXPECT_GT(bentIntersections(), 0);
}

// A Timing table that leaves a signal out, merged alone: the signal it does
// not name is not told of, and nothing is left in the error store for the
// next command to show.
TEST_F(UtdfFileSetRoundTrip, PartialMergeTellsOnlyOfWhatItTouches) {
  const std::map<int, QByteArray> tables = exportSet(QStringLiteral("Set_"));
  QList<QByteArray> lines = tables.at(TimingKind).split('\n');
  const qsizetype before = lines.size();
  // value(1) gives an empty cell for lines without a second one, so blank lines and headings stay
  // in the table.
  lines.removeIf([](const QByteArray& l) { return l.split(',').value(1).trimmed() == "105"; });
  // Fails if the sample has no row for #105, since the merge would then be complete rather than
  // partial.
  ASSERT_LT(lines.size(), before) << "the set names #105";
  {
    QFile f(setFile(QStringLiteral("Part_"), TimingKind));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.join('\n'));
  }
  // Cleared after the export, so whatever is found below was left by the merge.
  ResetGlobalErrorStore();
  rec.asked.clear();
  rec.notified.clear();
  runSetDialog(QStringLiteral("Part_"), 1u << TimingKind, &TUtdfFilesDlg::MergeBtn);
  QString told;
  // Questions and notices are both searched, because the signal could be named in either.
  for (const auto* list : {&rec.asked, &rec.notified})
    for (const MessageRequest& m : *list) told += m.text + QLatin1Char('\n');
  EXPECT_FALSE(told.contains(QStringLiteral("#105"))) << told.toStdString();
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
}
