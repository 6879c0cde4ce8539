// The editor's lanes and volumes pages on the sample: volumes files read into
// the working copy (Cancel leaves the document), refused files and the
// missing compass orientation change nothing, the count chooser's Cancel
// leaves the volumes, saving writes the shown volumes, and lane edits reset
// the downstream saturation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/resource.h>

#include "EditorFixture.h"
#include "network/VolumesFile.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/LanesPaintBox.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/FileSizeLimit.h"

using namespace editortest;

namespace {

using testsupport::FileSizeLimit;

// Each test opens its own dialog on one node of the sample and drives it through its buttons and
// edits. Messages the dialog raises are collected in rec, file dialogs are answered by a lambda,
// and the document bytes taken in SetUp are compared again at the end to show whether anything was
// stored.
class LanesVolumesPages : public EditorTest {
 public:
  // The snapshot is taken last, once the base fixture has its document, so it describes the state
  // that a dialog starts from.
  void SetUp() override {
    EditorTest::SetUp();
    SetEditIntersectionDlgHost(nullptr);
    route = Diagrams().At(0);
    node = IntersectPointer(0, 2);
    ASSERT_TRUE(dir.isValid());
    before = DocumentBytes();
  }
  // The host is a plain pointer that outlives a test body. Clearing it here, with the file dialog
  // answers, keeps one test's local objects from being reached by the next.
  void TearDown() override {
    TestDialogs().Off<QFileDialog>();
    SetEditIntersectionDlgHost(nullptr);
    EditorTest::TearDown();
  }
  // The intersection is set before the page is chosen and the window shown. The dialog is shown
  // without blocking, and the pending events are processed so that visibility checks see the real
  // state. The caller owns the dialog, which goes away with the test's local variable.
  std::unique_ptr<TEditIntersectionDlg> OpenPages(int page = TEditIntersectionDlg::kVolumesPage) {
    auto dlg = std::make_unique<TEditIntersectionDlg>();
    dlg->SetIntersection(node, route);
    dlg->PageControl->setCurrentIndex(page);
    dlg->resize(1000, 700);
    dlg->show();
    QApplication::processEvents();
    return dlg;
  }
  // The counter is raised before use, so the first file is volumes1.txt and the next volumes2.txt,
  // and a test can hold two of them. The local QFile closes on return, which flushes the bytes
  // before the dialog reads the name.
  QString WriteLanesVolumesFile(const QByteArray& bytes) {
    const QString name = dir.filePath(QStringLiteral("volumes%1.txt").arg(++files));
    QFile f(name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return name;
  }
  // Flattens the twelve edits to one comparable array: direction d and lane group g go to d * 3 +
  // g, so direction 2, group 1 is element 7. The values come from the controls, so edits not yet
  // applied are included.
  std::array<int, 12> ShownVolumes(TEditIntersectionDlg& dlg) const {
    std::array<int, 12> v{};
    for (int d = 0; d < kDirectionCount; ++d)
      for (int g = 0; g < kLaneGroupCount; ++g) v[d * 3 + g] = dlg.VolumeEdit[d][g]->value();
    return v;
  }
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  // Document bytes as they were before any dialog opened; a test that must store nothing ends by
  // comparing against them.
  QByteArray before;
  QTemporaryDir dir;
  int files = 0;
};

TEST_F(LanesVolumesPages, ReadingNeedsACompassOrientationChosenInTheEditor) {
  auto dlg = OpenPages();
  // Item 0 stands for no chosen compass direction. Without one the lines of a file cannot be
  // matched to approaches, so neither button may get as far as a file dialog.
  dlg->OrientationOfRight->setCurrentIndex(0);
  bool asked = false;
  AnswerFileDialogs([&](QFileDialog&) {
    asked = true;
    return QString();
  });
  const auto shown = ShownVolumes(*dlg);
  dlg->LoadVolumesBtnClick();
  dlg->SaveVolumesBtnClick();
  EXPECT_FALSE(asked);
  // One message comes from loading and one from saving.
  ASSERT_EQ(rec.asked.size(), 2u);
  EXPECT_EQ(rec.asked[0].text, QString::fromLatin1(kVolumesOrientationMessage));
  EXPECT_EQ(rec.asked[0].helpContext, 122);
  EXPECT_EQ(ShownVolumes(*dlg), shown);
}

TEST_F(LanesVolumesPages, AFileReadFillsTheVolumesAndOnlyApplyStoresThem) {
  auto dlg = OpenPages();
  // With this item the North line belongs to DILeft, South to DIRight and West to DIOutof, which
  // is what the expected numbers below rest on.
  dlg->OrientationOfRight->setCurrentIndex(1);  // Northbound
  const QString name = WriteLanesVolumesFile(
      "Approach  Left Through Right\r\nNorth 10 200 30\r\nEast 1 2 3\r\nSouth 40 500 60\r\nWest 4 5 6\r\n");
  // Only an open dialog gets the file name. A save dialog would get an empty string, which counts
  // as cancelled, so a load that asked in the wrong mode would read nothing.
  AnswerFileDialogs([&](QFileDialog& volumes) {
    const bool save = volumes.acceptMode() == QFileDialog::AcceptSave;
    return save ? QString() : name;
  });
  dlg->LoadVolumesBtnClick();
  EXPECT_TRUE(rec.asked.empty());
  EXPECT_EQ(dlg->VolumeEdit[DILeft][LftTrn]->value(), 10);
  EXPECT_EQ(dlg->VolumeEdit[DILeft][Thru]->value(), 200);
  EXPECT_EQ(dlg->VolumeEdit[DILeft][RghtTrn]->value(), 30);
  EXPECT_EQ(dlg->VolumeEdit[DIRight][Thru]->value(), 500);
  // Checked before the dialog is rejected as well as after, so that neither the load nor the
  // closing may write to the document.
  EXPECT_EQ(DocumentBytes(), before);  // nothing stored yet
  dlg->reject();
  EXPECT_EQ(DocumentBytes(), before);

  // The second round repeats the load in a new dialog, this time ending in Apply. The West line's
  // last number, 6, must then be the right turn volume of DIOutof in the plan itself.
  auto again = OpenPages();
  again->OrientationOfRight->setCurrentIndex(1);
  AnswerFileDialogs([&](QFileDialog&) { return name; });
  again->LoadVolumesBtnClick();
  rec.fallback = mrYes;  // apply over the sample's clearance findings
  ASSERT_TRUE(again->ApplyBtnClick());
  EXPECT_EQ(CurrentPlanOf(*node).ApproachData[DILeft].LaneGroupData[Thru].Volume, 200);
  EXPECT_EQ(CurrentPlanOf(*node).ApproachData[DIOutof].LaneGroupData[RghtTrn].Volume, 6);
  again->reject();
}

TEST_F(LanesVolumesPages, ARefusedFileShowsItsMessageAndKeepsTheVolumes) {
  auto dlg = OpenPages();
  dlg->OrientationOfRight->setCurrentIndex(2);
  // The value is set before the volumes are noted, so a refused load that refreshed the controls
  // from the document would lose 777 and be noticed.
  dlg->VolumeEdit[DIRight][Thru]->setValue(777);  // an edit not yet applied survives
  const auto shown = ShownVolumes(*dlg);
  // The lines for North and East are there, so South is the first one missing and the one the
  // message has to name.
  const QString name = WriteLanesVolumesFile("Approach\r\nNorth 10 200 30\r\nEast 1 2 3\r\n");
  AnswerFileDialogs([&](QFileDialog&) { return name; });
  dlg->LoadVolumesBtnClick();
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].text, QStringLiteral("The volumes file ends before the line for South.\r\nIt needs one "
                                              "line for each of North, East, South and West, in that order.\r\n"
                                              "(file \"%1\")")
                                   .arg(name));
  EXPECT_EQ(rec.asked[0].helpContext, 129);
  EXPECT_EQ(ShownVolumes(*dlg), shown);
  // A bad number is named with its line and file.
  const QString bad = WriteLanesVolumesFile("Approach\r\n* counted 2026\r\nNorth 10 200 30\r\nEast 1 x2 3\r\n");
  AnswerFileDialogs([&](QFileDialog&) { return bad; });
  // Drops the first refusal, so that index 0 below is the message for the second file.
  rec.asked.clear();
  dlg->LoadVolumesBtnClick();
  ASSERT_EQ(rec.asked.size(), 1u);
  // The line number counts the heading and the remark too: heading 1, remark 2, North 3, East 4.
  // North was readable by then, yet its 10, 200 and 30 must not show up in the edits, because a
  // file is taken whole or not at all.
  EXPECT_EQ(rec.asked[0].text,
            QStringLiteral("Invalid character \"x2\".\r\nCannot convert to number.\r\n(line 4 of \"%1\")").arg(bad));
  EXPECT_EQ(ShownVolumes(*dlg), shown);
  dlg->reject();
  EXPECT_EQ(DocumentBytes(), before);
}

// The lanes and volumes pages name the approaches as the timings page does
// (compass names once the forward direction is known), and the volumes
// carry their unit.
TEST_F(LanesVolumesPages, ApproachesAreNamedAsOnTheTimingsPageAndVolumesHaveTheirUnit) {
  auto dlg = OpenPages();
  // Two orientations are tried, so the names have to follow a change of the choice and not just be
  // right once.
  for (int item : {1, 2}) {
    SCOPED_TRACE(item);
    dlg->OrientationOfRight->setCurrentIndex(item);
    for (int d = 0; d < kDirectionCount; ++d) {
      // This local dir hides the fixture's temporary directory inside the loop. It is the suffix
      // of the object names by which the widgets are found, so renaming those objects breaks the
      // lookup.
      const QString dir = QString::fromLatin1(DirectionNames[d]);
      const auto* timings = dlg->findChild<QLabel*>(QStringLiteral("ApproachLabel") + dir);
      const auto* lanes = dlg->findChild<QGroupBox*>(QStringLiteral("LanesGroup") + dir);
      const auto* volumes = dlg->findChild<QLabel*>(QStringLiteral("VolumeApproachLabel") + dir);
      ASSERT_TRUE(timings && lanes && volumes);
      // Equal texts alone would also pass if all three were blank or uncompassed; the ending makes
      // sure that a compass name is shown.
      EXPECT_TRUE(timings->text().endsWith(QStringLiteral("bound"))) << timings->text().toStdString();
      EXPECT_EQ(lanes->title(), timings->text());
      EXPECT_EQ(volumes->text(), timings->text());
    }
  }
  const auto* unit = dlg->findChild<QLabel*>(QStringLiteral("VolumeUnitLabel"));
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->text(), QStringLiteral("veh/h"));
  dlg->reject();
}

TEST_F(LanesVolumesPages, CancellingTheCountChooserLeavesTheVolumes) {
  auto dlg = OpenPages();
  dlg->OrientationOfRight->setCurrentIndex(3);
  const auto shown = ShownVolumes(*dlg);
  const QString name = WriteLanesVolumesFile("turning movement count\r\nwhatever follows\r\n");
  AnswerFileDialogs([&](QFileDialog&) { return name; });
  // Without the chooser the file is refused with a message.
  dlg->LoadVolumesBtnClick();
  // With no host set, the load ends in exactly one message.
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(ShownVolumes(*dlg), shown);
  // The chooser notes the file; OK sets a volume, Cancel also reports the
  // file as read.
  struct Chooser : IEditIntersectionDlgHost {
    bool OffersTurningMovementCounts() override { return true; }
    // Returns true whether or not OK was pressed, so the dialog cannot tell the two apart by the
    // result. Only the content of the copy differs.
    bool ReadTurningMovementCountFile(QWidget*, const QString& file, TDiagramRoute*,
                                      TPseudoStaticIntersectRecord& copy) override {
      seen = file;
      if (okPressed) copy.IntersectTimingPlan.ApproachData[DIInto].LaneGroupData[Thru].Volume = 4321;
      return true;
    }
    QString seen;
    bool okPressed = false;
  } chooser;
  // From here on the same file goes to the chooser in place of being refused.
  SetEditIntersectionDlgHost(&chooser);
  const QString& seen = chooser.seen;
  bool& okPressed = chooser.okPressed;
  dlg->LoadVolumesBtnClick();
  EXPECT_EQ(seen, name);
  // The file was reported as read but the copy was left alone, so taking the volumes back from it
  // must give the same twelve numbers.
  EXPECT_EQ(ShownVolumes(*dlg), shown);
  okPressed = true;
  dlg->LoadVolumesBtnClick();
  EXPECT_EQ(dlg->VolumeEdit[DIInto][Thru]->value(), 4321);
  dlg->reject();
  EXPECT_EQ(DocumentBytes(), before);
  // The chooser ends before the editor, which still meets its host on closing.
  SetEditIntersectionDlgHost(nullptr);
}

TEST_F(LanesVolumesPages, SavingWritesTheShownVolumes) {
  auto dlg = OpenPages();
  dlg->OrientationOfRight->setCurrentIndex(1);
  // These edits are never applied. Finding them in the file shows that saving takes what the page
  // shows and not what the document holds.
  dlg->VolumeEdit[DILeft][LftTrn]->setValue(12);
  dlg->VolumeEdit[DILeft][Thru]->setValue(345);
  const QString name = dir.filePath(QStringLiteral("saved.txt"));
  AnswerFileDialogs([&](QFileDialog& volumes) {
    const bool save = volumes.acceptMode() == QFileDialog::AcceptSave;
    return save ? name : QString();
  });
  dlg->SaveVolumesBtnClick();
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // The file opens with the UTF-8 byte order mark. The literal is split after it because a hex
  // escape takes in every hex digit that follows, and the A of Approach is one.
  EXPECT_TRUE(
      bytes.startsWith("\xEF\xBB\xBF"
                       "Approach  Left Through Right\r\nNorth       12     345 "));
  // The rest of the file is compared with the writer's own output for a working copy, which
  // carries the shown edits. North matches the orientation item chosen above.
  TPseudoStaticIntersectRecord copy = dlg->Model.MakeWorkingCopy();
  EXPECT_EQ(bytes, WriteVolumesText(copy.IntersectTimingPlan, North, false));
  dlg->reject();
  EXPECT_EQ(DocumentBytes(), before);
}

TEST_F(LanesVolumesPages, SavingOnAFullDiskKeepsTheOldFile) {
  auto dlg = OpenPages();
  dlg->OrientationOfRight->setCurrentIndex(1);
  const QString name = dir.filePath(QStringLiteral("kept.txt"));
  // The old content is 46 bytes: 3 for the mark, 30 for the heading line and 13 for the North
  // line. A new file needs the same mark and heading plus four approach lines, so it cannot fit in
  // that size.
  const QByteArray old =
      "\xEF\xBB\xBF"
      "Approach  Left Through Right\r\nNorth 1 2 3\r\n";
  {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(old), old.size());
  }
  AnswerFileDialogs([&](QFileDialog& volumes) {
    const bool save = volumes.acceptMode() == QFileDialog::AcceptSave;
    return save ? name : QString();
  });
  rec.asked.clear();
  {
    // Room for the old file's size, not for the new content.
    FileSizeLimit full(rlim_t(old.size()));
    dlg->SaveVolumesBtnClick();
  }
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The failed save must leave the old bytes complete, neither cut short nor partly overwritten.
  EXPECT_EQ(f.readAll(), old);
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].type, mtError);
  EXPECT_TRUE(rec.asked[0].text.startsWith(QStringLiteral("Cannot save volumes file \"%1\"").arg(name)))
      << rec.asked[0].text.toStdString();
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.txt")});
  dlg->reject();
  EXPECT_EQ(DocumentBytes(), before);
}

TEST_F(LanesVolumesPages, ThroughLanesResetTheDownstreamSaturationAndQueuesKeepTheirCodes) {
  auto dlg = OpenPages(TEditIntersectionDlg::kLanesPage);
  // Setting a value from code moves no focus, so the test calls the exit handlers itself, after
  // each value they work on.
  dlg->CapacityEdit[DIRight][Thru]->setValue(1800);
  dlg->ThroughCapacityExit(DIRight);
  dlg->NumLanesEdit[DIRight][Thru]->setValue(3);
  dlg->LanesExit(DIRight, Thru);
  // 3 through lanes at 1800 each give 5400.
  EXPECT_EQ(dlg->DownStreamCapacityEdit[DIRight]->value(), 5400);
  // Each queue button stores its own code.
  for (int i = 0; i < 4; ++i) {
    // Checking a button changes only the control; SaveControls carries it into the model's values.
    // The buttons and the code table must keep the same order, as both are indexed by i.
    dlg->QueueButton[DILeft][i]->setChecked(true);
    dlg->SaveControls();
    EXPECT_EQ(dlg->Model.Values.QueueLaneGroup[DILeft], QueueButtonCodes(DILeft, false)[i]);
  }
  // Actual saturation flows replace the ideal edits.
  dlg->ShowSatFlowActual->setChecked(true);
  // A widget counts as visible only if its parents are, so these checks need the dialog shown with
  // the lanes page in front.
  EXPECT_FALSE(dlg->CapacityEdit[DIRight][Thru]->isVisible());
  EXPECT_TRUE(dlg->EffSatFlow[DIRight][Thru]->isVisible());
  EXPECT_GT(dlg->EffSatFlow[DIRight][Thru]->text().toInt(), 0);
  // The lanes picture draws white arrows on black.
  const QImage picture = dlg->LanesPaintBox->Render(QSize(200, 200));
  bool white = false;
  for (int y = 0; y < 200 && !white; ++y)
    for (int x = 0; x < 200 && !white; ++x) white = picture.pixelColor(x, y) == Qt::white;
  EXPECT_TRUE(white);
  dlg->reject();
  EXPECT_EQ(DocumentBytes(), before);
}

TEST_F(LanesVolumesPages, LinkColoursReachThePlanOnApply) {
  auto dlg = OpenPages(TEditIntersectionDlg::kLinkColorPage);
  rec.fallback = mrYes;  // apply over the sample's clearance findings
  dlg->ColorLinkBox[DILeft]->setChecked(true);
  // The colour is looked up by its name, so the test does not depend on the order of the list.
  dlg->LinkColorBox[DILeft]->setCurrentIndex(dlg->LinkColorBox[DILeft]->findText(QStringLiteral("Red")));
  ASSERT_TRUE(dlg->ApplyBtnClick());
  const auto& style = CurrentPlanOf(*node).LinkDisplayStyle[DILeft];
  EXPECT_TRUE(style.LinkLineStyle & kLinkDrawnInLinkColor);
  // Red is the lowest byte of a TColor, so pure red is 0x0000FF.
  EXPECT_EQ(style.LinkColor, TColor(0x0000FF));
  dlg->reject();
  // A colour that is none of the named ones shows as "Custom" and is kept.
  CurrentPlanOf(*node).LinkDisplayStyle[DIRight].LinkColor = 0x123456;
  auto again = OpenPages(TEditIntersectionDlg::kLinkColorPage);
  EXPECT_EQ(again->LinkColorBox[DIRight]->currentText(), QStringLiteral("Custom"));
  // Saving with "Custom" still selected must carry the original number through and not replace it
  // with a listed colour.
  again->SaveControls();
  EXPECT_EQ(again->Model.Values.LinkColor[DIRight], TColor(0x123456));
  again->reject();
}

}  // namespace
