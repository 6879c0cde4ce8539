// The preferences dialog through the real main window: View >
// "&Preferences..." (F10), metric units relabelling the diagram windows and
// an open intersection editor, left-hand drive rewording the diagram pop-up
// both ways without a restart, and Cancel leaving the settings file as it
// was.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "analysis/windows/FileConfigForm.h"
#include "common/MainWindowTestSetup.h"
#include "diagram/Scales.h"
#include "diagram/windows/DiagramForm.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DiagramRoute.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/DocumentCommands.h"
#include "shell/OptionsDlg.h"
#include "shell/VoDataModule.h"
#include "tests/common/DialogAnswers.h"
#include "triplog/TandDOptions.h"

namespace {

// Runs each test against a settings file in its own temporary folder. Much of the state is
// process-wide (preferences, diagrams, document context, dialog answers), so SetUp and TearDown
// both reset it to keep the tests independent of their order.
class PreferencesMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ResetTTandDOptions();
    LastPreferencesNode = 0;
  }
  void TearDown() override {
    // The dialog answers go first, then the main window, and only then the diagrams, context and
    // preferences that the window works on. The fixture's members are destroyed after TearDown, so
    // the settings store still exists while the window closes.
    TestDialogs().Off<TOptionsDlg>();
    TestDialogs().Off<TEditIntersectionDlg>();
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetPreferences();
    ResetTTandDOptions();
    ResetGlobalErrorStore();
  }
  QAction* action(const char* name) const { return form->CommandSet->Action(QString::fromLatin1(name)); }
  // Runs the dialog through the command with `edit` as the user's work,
  // then closes it with `result`.
  void runPreferences(const std::function<void(TOptionsDlg&)>& edit, int result) {
    // Counts the openings, so that a command which opens nothing, or opens the dialog twice, fails
    // here instead of silently skipping the edit.
    int opened = 0;
    TestDialogs().On<TOptionsDlg>([&](QDialog& d) {
      ++opened;
      auto& dlg = static_cast<TOptionsDlg&>(d);
      // The global pointer must refer to the dialog while it is open and be null again after the
      // command returns.
      EXPECT_EQ(OptionsDlg, &dlg);
      edit(dlg);
      // Closes through the dialog's own done(), which is what makes Accepted apply the edit and
      // Rejected drop it. Returning the result alone would only answer the caller.
      dlg.done(result);
      return result;
    });
    action("ViewOptions")->trigger();
    // The handler holds references to opened and edit, which end with this call, so it must not
    // stay registered.
    TestDialogs().Off<TOptionsDlg>();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(OptionsDlg, nullptr);
  }
  QImage diagramPicture() {
    // The function returns a value, so a fatal ASSERT cannot be used in it. A missing window is
    // recorded as a failure and a null image is returned.
    auto* window = dynamic_cast<TDiagramForm*>(Diagrams().At(0)->DiagramForm());
    EXPECT_TRUE(window);
    // Lets pending layout and paint events run first, so the picture shows the state after the
    // last change.
    QApplication::processEvents();
    return window ? window->grab().toImage() : QImage();
  }

  // The order of these members matters. The store needs the folder's path and the scope needs the
  // store's pointer; destruction runs the other way, so the scope ends before the store and the
  // store before its folder.
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeFileSettingsStore(dir.filePath(QStringLiteral("Corvanta.reg")));
  ScopedSettingsStore settingsScope{settings.get()};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  RecordingMessageSink rec;
  ScopedMessageSink scope{&rec};
};

}  // namespace

TEST_F(PreferencesMainWindow, ViewMenuOpensItWithF10) {
  // A fatal failure inside StartOnSample returns only from that function. The wrapper ends the
  // test too, so that form is not used while it is still null.
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  QAction* preferences = action("ViewOptions");
  ASSERT_TRUE(preferences);
  EXPECT_EQ(preferences->text(), QStringLiteral("&Preferences..."));
  EXPECT_EQ(preferences->shortcut(), QKeySequence(Qt::Key_F10));
  EXPECT_TRUE(preferences->isEnabled());
  runPreferences([](TOptionsDlg& dlg) { EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Preferences")); },
                 QDialog::Rejected);
  // The balloon pause reaches the trip-log point timer.
  ASSERT_TRUE(VoDataModule);
  // The edit is in seconds and the stored value in milliseconds, so 1.5 must arrive as 1500 both
  // in the preferences and in the running timer's interval.
  runPreferences(
      [](TOptionsDlg& dlg) { dlg.findChild<QDoubleSpinBox*>(QStringLiteral("TripLogBalloonPause"))->setValue(1.5); },
      QDialog::Accepted);
  EXPECT_EQ(Preferences().DesktopParams.TripLogBalloonPause, 1500);
  EXPECT_EQ(VoDataModule->TripLogPointTimer.interval(), 1500);
}

TEST_F(PreferencesMainWindow, MetricRelabelsDiagramsAndTheOpenEditor) {
  // The distances have to be drawn for the pictures to prove anything; without them the diagrams
  // could look the same in feet and in metres.
  Preferences().LayoutParams.setFlag(LayoutParamRecord::ShowDistances, true);
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  ASSERT_GT(Diagrams().Count(), 0);
  const QImage feet = diagramPicture();
  QString distanceText;
  GetDistanceString(0, distanceText, 1000);
  EXPECT_TRUE(distanceText.contains(QStringLiteral("ft")) || distanceText.contains(QStringLiteral("feet")))
      << distanceText.toStdString();

  // The editor stays open while the preferences switch to metric.
  TDiagramRoute* route = Diagrams().At(0);
  QString before, after, speedBefore, speedAfter;
  // Nests the two dialogs: the preferences run from inside the editor's handler, so the same open
  // editor is read before and after the switch. A label filled only when the editor is built would
  // still say feet.
  TestDialogs().On<TEditIntersectionDlg>([&](QDialog& d) {
    auto& editor = static_cast<TEditIntersectionDlg&>(d);
    before = editor.DistanceUnitLabel->text();
    speedBefore = editor.SpeedLabel[0]->text();
    runPreferences([](TOptionsDlg& dlg) { dlg.findChild<QPushButton*>(QStringLiteral("MetricBtn"))->click(); },
                   QDialog::Accepted);
    after = editor.DistanceUnitLabel->text();
    speedAfter = editor.SpeedLabel[0]->text();
    // The editor is cancelled; only its labels are of interest here.
    return int(QDialog::Rejected);
  });
  ShowIntersectionEditor(*route, *route->FirstIntersect[0], form);
  TestDialogs().Off<TEditIntersectionDlg>();
  EXPECT_EQ(before, QStringLiteral("(feet)"));
  EXPECT_EQ(after, QStringLiteral("(meters)"));
  EXPECT_TRUE(speedBefore.contains(QStringLiteral("mph"))) << speedBefore.toStdString();
  EXPECT_TRUE(speedAfter.contains(QStringLiteral("kph"))) << speedAfter.toStdString();
  EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, uint8_t(DistUnitIndex::meter));

  GetDistanceString(0, distanceText, 1000);
  EXPECT_TRUE(distanceText.contains(QStringLiteral("m"))) << distanceText.toStdString();
  EXPECT_FALSE(distanceText.contains(QStringLiteral("ft")));
  // The diagram windows were redrawn with the distances in metres.
  EXPECT_NE(diagramPicture(), feet);
}

TEST_F(PreferencesMainWindow, DriveRuleRewordsThePopupBothWays) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  ASSERT_TRUE(form->DiagramPopup);
  // Item 9 is the first left-turn entry. The pointer is kept through both switches, so the checks
  // prove that the existing menu item is reworded and not that a new menu was built.
  QAction* firstLeftTurn = form->DiagramPopup->OffsetItems[9];
  const QString rightHand = firstLeftTurn->text();
  ASSERT_TRUE(rightHand.contains(QStringLiteral("left-turn"), Qt::CaseInsensitive)) << rightHand.toStdString();

  auto setRule = [](int rule) {
    // The rule is captured by value because the returned edit runs after setRule has returned.
    return [rule](TOptionsDlg& dlg) { dlg.DriveRuleGroup->button(rule)->setChecked(true); };
  };
  runPreferences(setRule(1), QDialog::Accepted);
  EXPECT_TRUE(Preferences().LayoutParams.LeftHandDrive());
  // The rule is held twice, in the preferences and in the document context, and an Apply has to
  // update both.
  EXPECT_TRUE(DocumentContext::instance().LeftHandDrive);
  EXPECT_TRUE(firstLeftTurn->text().contains(QStringLiteral("right-turn"), Qt::CaseInsensitive))
      << firstLeftTurn->text().toStdString();
  // Going back must restore the exact first wording, which would fail if the text were changed by
  // replacing words in an already reworded caption.
  runPreferences(setRule(0), QDialog::Accepted);
  EXPECT_EQ(firstLeftTurn->text(), rightHand);
  EXPECT_FALSE(DocumentContext::instance().LeftHandDrive);
}

// A window opened after the rule changed speaks its wording: the GPS view's
// synchronising movements name the turn across traffic.
TEST_F(PreferencesMainWindow, GPSViewNamesTheTurnsOfTheDriveRule) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  struct Case {
    int rule;
    const char* first;
    const char* second;
  } cases[] = {{1, "First Right-Turn", "Second Right-Turn"}, {0, "First Left-Turn", "Second Left-Turn"}};
  // The view is built when it opens; one the start-up made is closed first.
  if (TGPSStatusForm::Instance) TGPSStatusForm::Instance->close();
  // Closing only posts the deletion of the view. Delivering the deferred deletes here makes it
  // happen now, and the check below confirms that Instance is clear before a new view is opened.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(TGPSStatusForm::Instance, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The view is closed during the switch, so its wording can only come from the rule in force
    // when it is built.
    runPreferences([&](TOptionsDlg& dlg) { dlg.DriveRuleGroup->button(c.rule)->setChecked(true); }, QDialog::Accepted);
    action("ViewGPS")->trigger();
    QApplication::processEvents();
    TGPSStatusForm* view = TGPSStatusForm::Instance;
    ASSERT_TRUE(view);
    QComboBox* movements = view->SynchMovement;
    // Fatal because the four texts are then read by index.
    ASSERT_EQ(movements->count(), 4);
    EXPECT_EQ(movements->itemText(0), QStringLiteral("Through"));
    EXPECT_EQ(movements->itemText(1), QString::fromLatin1(c.first));
    EXPECT_EQ(movements->itemText(2), QString::fromLatin1(c.second));
    EXPECT_EQ(movements->itemText(3), QStringLiteral("Pedestrian"));
    // Without this the next round would meet the view built under the previous rule.
    view->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(TGPSStatusForm::Instance, nullptr);
  }
}

// A stored left-hand rule is in force from start-up, not only after Apply.
TEST_F(PreferencesMainWindow, StoredDriveRuleHoldsFromStartUp) {
  // Both values are tried, since one of them could pass merely by being the default.
  for (const bool leftHand : {true, false}) {
    Preferences().LayoutParams.DriveRule = leftHand ? 1 : 0;
    ASSERT_TRUE(SaveConfiguration(Preferences(), settings.get()));
    // Drops the values in memory, so that the rule can come only from the settings file just
    // written.
    ResetPreferences();
    // The context starts with the opposite value, so the check below passes only if the start-up
    // itself sets it.
    DocumentContext::instance().LeftHandDrive = !leftHand;
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
    EXPECT_EQ(Preferences().LayoutParams.LeftHandDrive(), leftHand);
    EXPECT_EQ(DocumentContext::instance().LeftHandDrive, leftHand);
    // Ends this round's window and removes its sample document before the next round starts on the
    // same folder.
    startup.reset();
    QFile::remove(dir.filePath(QStringLiteral("Sample.Dgm")));
  }
}

TEST_F(PreferencesMainWindow, CancelLeavesTheSettingsFileByteForByte) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  // A first opening stores the dialog's place.
  runPreferences([](TOptionsDlg&) {}, QDialog::Rejected);
  QFile file(dir.filePath(QStringLiteral("Corvanta.reg")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  // The same QFile is opened again for the second reading, so it has to be closed here.
  file.close();
  ASSERT_FALSE(before.isEmpty());
  // A copy, not a reference: it has to keep the values from before the dialog for the comparison
  // at the end.
  const PreferenceRecords inMemory = Preferences();

  runPreferences(
      [](TOptionsDlg& dlg) {
        // Everything up to Apply is taken into memory, and the toggle of ShowHints comes after it.
        // Cancel must therefore keep the metric units, drop the hints change, and write neither to
        // the file.
        dlg.findChild<QPushButton*>(QStringLiteral("MetricBtn"))->click();
        dlg.DriveRuleGroup->button(1)->setChecked(true);
        dlg.findChild<QCheckBox*>(QStringLiteral("ShowBandSpeeds"))->toggle();
        dlg.WarningList->item(3)->setCheckState(Qt::Unchecked);
        dlg.ApplyBtnClick();  // applied, not saved
        dlg.findChild<QCheckBox*>(QStringLiteral("ShowHints"))->toggle();
      },
      QDialog::Rejected);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  // The applied values stay in memory, the later edit does not.
  EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, uint8_t(DistUnitIndex::meter));
  EXPECT_EQ(Preferences().DesktopParams.ShowHints, inMemory.DesktopParams.ShowHints);
}

// Every numeric field of the dialog moved by the smallest step it shows, OK,
// then a fresh start reading the settings file: each shows what was entered.
TEST_F(PreferencesMainWindow, EveryNumericFieldKeepsAChangeOfOneStep) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  // Fields are remembered by object name, because the dialog and its widgets are gone by the time
  // the values are compared.
  struct Entered {
    QString name;
    double before = 0, after = 0, step = 1;
  };
  std::vector<Entered> entered;
  // The smallest step a field shows follows from its decimals: three places give 0.001 and none
  // gives 1. A whole-number box always steps by 1.
  auto step = [](const QAbstractSpinBox* box) {
    const auto* d = qobject_cast<const QDoubleSpinBox*>(box);
    return d ? std::pow(10.0, -d->decimals()) : 1.0;
  };
  // Expects one of the two kinds of box used in the dialog, a QDoubleSpinBox or a QSpinBox.
  auto valueOf = [](const QAbstractSpinBox* box) {
    if (const auto* d = qobject_cast<const QDoubleSpinBox*>(box)) return d->value();
    return double(qobject_cast<const QSpinBox*>(box)->value());
  };
  // Presses the real OK button instead of calling done(), so the button's own path to saving is
  // tested as well. The edit is captured by value, since the handler runs after this function has
  // returned.
  auto clickOK = [](std::function<void(TOptionsDlg&)> edit) {
    TestDialogs().On<TOptionsDlg>([edit](QDialog& d) {
      auto& dlg = static_cast<TOptionsDlg&>(d);
      edit(dlg);
      dlg.OKBtn->click();
      return int(QDialog::Accepted);
    });
  };
  clickOK([&](TOptionsDlg& dlg) {
    for (QAbstractSpinBox* box : dlg.findChildren<QAbstractSpinBox*>()) {
      Entered e{box->objectName(), valueOf(box), 0, step(box)};
      if (auto* d = qobject_cast<QDoubleSpinBox*>(box)) {
        // Steps up, or down when the field is already at its maximum. The value is then read back
        // from the box, so the comparison uses what the box accepted and not what was asked for.
        d->setValue(e.before + e.step <= d->maximum() ? e.before + e.step : e.before - e.step);
        e.after = d->value();
      } else {
        auto* i = qobject_cast<QSpinBox*>(box);
        i->setValue(i->value() < i->maximum() ? i->value() + 1 : i->value() - 1);
        e.after = i->value();
      }
      // A box that refused the step would make the later comparison meaningless, as an unchanged
      // value proves nothing about saving. The assertion leaves only this handler, not the test.
      ASSERT_NE(e.after, e.before) << e.name.toStdString();
      entered.push_back(e);
    }
  });
  action("ViewOptions")->trigger();
  // The time, the yellow, the decimal places and the KML bin counts are among them.
  for (const char* name : {"SecondsPerMark", "YellowTime", "OffsetDecimalPlaces", "StopBinCount", "FeetPerVehicle",
                           "TripLogBalloonPause"})
    EXPECT_TRUE(std::any_of(entered.begin(), entered.end(),
                            [&](const Entered& e) { return e.name == QLatin1String(name); }))
        << name;

  // A fresh start: everything read back from the settings file.
  startup.reset();
  Diagrams().reset();
  DocumentContext::instance().reset();
  ResetPreferences();
  ResetTTandDOptions();
  QFile::remove(dir.filePath(QStringLiteral("Sample.Dgm")));
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  // The report options were reset apart from the preferences and are read back by a call of their
  // own.
  LoadTTandDOptions();
  int read = 0;
  runPreferences(
      [&](TOptionsDlg& dlg) {
        for (const Entered& e : entered) {
          auto* box = dlg.findChild<QAbstractSpinBox*>(e.name);
          ASSERT_TRUE(box) << e.name.toStdString();
          // A fatal failure in the handler leaves only the handler. Comparing this count
          // afterwards shows that the loop reached every field.
          ++read;
          // A quarter of a step allows for unit conversion and float storage but not for a lost
          // edit: with three decimals the tolerance is 0.00025 against a change of 0.001.
          EXPECT_NEAR(valueOf(box), e.after, e.step / 4)
              << e.name.toStdString() << " was " << e.before << ", entered " << e.after;
        }
      },
      QDialog::Rejected);
  EXPECT_EQ(read, int(entered.size()));
  // Guards against an empty or much shortened list, for which the count above would agree just as
  // well.
  EXPECT_GE(read, 30);
}

namespace {

// Answers a file request with a fixed name and no window, and counts the requests so that the test
// can tell how often a file was asked for.
class AnswerFile : public IFileChooser {
 public:
  explicit AnswerFile(QString file) : file_(std::move(file)) {}
  bool Run(FileDialogRequest& r) override {
    ++asked;
    r.FileName = file_;
    return true;
  }
  int asked = 0;

 private:
  QString file_;
};

// Accepts the part chooser once it shows.
void acceptPartChooser(bool& shown) {
  // Must be called before the click that opens the chooser, because that click blocks until the
  // chooser closes. The zero timer then fires inside the chooser's own event loop. If another
  // window is active, nothing is accepted and shown stays false. The referenced flag has to
  // outlive the timer.
  QTimer::singleShot(0, [&shown] {
    if (auto* f = qobject_cast<TFileConfigForm*>(QApplication::activeModalWidget())) {
      shown = true;
      f->accept();
    }
  });
}

}  // namespace

TEST_F(PreferencesMainWindow, SaveAndMergeButtonsUseConfigurationFiles) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  AnswerFile chooser(dir.filePath(QStringLiteral("mine.cfg")));
  SetFileChooser(&chooser);
  // This is the value the saved file should carry; it is changed in memory later so that the merge
  // has something to bring back.
  Preferences().UnitsOfMeasure.DistanceUnit = uint8_t(DistUnitIndex::meter);
  bool saveChooser = false, mergeChooser = false;
  runPreferences(
      [&](TOptionsDlg& dlg) {
        acceptPartChooser(saveChooser);
        dlg.SaveBtn->click();
        ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("mine.cfg"))));
        // Another distance unit in memory; merging the file brings it back
        // into the preferences and the controls.
        Preferences().UnitsOfMeasure.DistanceUnit = uint8_t(DistUnitIndex::mile);
        // Writing to the preferences directly does not move the controls. They are reloaded, and
        // the check for miles proves that the later return to metres comes from the merge.
        dlg.LoadControlsFromSettings();
        EXPECT_EQ(dlg.DistanceUnitCombo->currentIndex(), int(DistUnitIndex::mile));
        acceptPartChooser(mergeChooser);
        dlg.MergeBtn->click();
        EXPECT_EQ(dlg.DistanceUnitCombo->currentIndex(), int(DistUnitIndex::meter));
      },
      QDialog::Rejected);
  // The chooser lives on this test's stack, so it has to be unregistered before the test ends.
  SetFileChooser(nullptr);
  EXPECT_TRUE(saveChooser);
  EXPECT_TRUE(mergeChooser);
  EXPECT_EQ(chooser.asked, 2);
  // The dialog was cancelled, yet the merged unit stays: merging writes straight to the
  // preferences and is not undone by Cancel.
  EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, uint8_t(DistUnitIndex::meter));
}

// Newly checking the standard vertical scale resets every automatic
// vertical scale, and only those; unchecking it resets nothing.
TEST_F(PreferencesMainWindow, StandardVerticalScaleResetsAutomaticScalesOnly) {
  Preferences().LayoutParams.StandardVScale = 0;
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  // Two diagrams are needed, one to be automatic and one to be locked.
  ASSERT_GE(Diagrams().Count(), 2);
  TDiagramTimingPlanRecord& automatic = Diagrams().At(0)->DiagramTimingPlan.at(0);
  TDiagramTimingPlanRecord& locked = Diagrams().At(1)->DiagramTimingPlan.at(0);
  automatic.AutoVScale = AV3Cycles;
  locked.AutoVScale = AVLocked;
  // A marker value that a float holds exactly, so the comparisons below can be exact and any
  // rescaling shows.
  automatic.VScale = locked.VScale = 12345;
  // Set to true beforehand, so that the rescaling is seen to mark the document as changed; in the
  // second half it must stay true.
  DocumentContext::instance().DocumentSaved = true;
  auto setVertical = [](bool on) {
    return [on](TOptionsDlg& dlg) { dlg.findChild<QCheckBox*>(QStringLiteral("StandardVScale"))->setChecked(on); };
  };
  runPreferences(setVertical(true), QDialog::Accepted);
  EXPECT_NE(automatic.VScale, 12345.0f);
  EXPECT_GT(automatic.VScale, 0.0f);
  EXPECT_EQ(locked.VScale, 12345.0f);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);

  // Puts the marker back, since the first half replaced it. Unchecking the box must leave even an
  // automatic scale untouched.
  automatic.VScale = 12345;
  DocumentContext::instance().DocumentSaved = true;
  runPreferences(setVertical(false), QDialog::Accepted);
  EXPECT_EQ(automatic.VScale, 12345.0f);
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
}

// The network view's colour legends open the Google KML page.
TEST_F(PreferencesMainWindow, NetworkViewOpensTheKmlPage) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  ASSERT_TRUE(NetworkViewHostInstalled());
  // Stays -1 if the dialog does not open, so the comparison cannot pass by accident.
  int page = -1;
  TestDialogs().On<TOptionsDlg>([&](QDialog& d) {
    page = static_cast<TOptionsDlg&>(d).ActivePage();
    return int(QDialog::Rejected);
  });
  NetworkViewHost().ShowPreferencePage(kKmlPreferencePage);
  TestDialogs().Off<TOptionsDlg>();
  EXPECT_EQ(page, PreferencePageOfNode(kGoogleKMLNode));
  // The chosen node is remembered although the dialog was cancelled.
  EXPECT_EQ(LastPreferencesNode, kGoogleKMLNode);
}

// The colour-bin grids show their whole headers, and the slow-point rule
// names the speed where a stop ends (15 mph), not where one begins (5 mph),
// as the start speed edit shows it.
TEST_F(PreferencesMainWindow, GoogleKmlPageShowsWholeHeadersAndWhereAStopEnds) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  runPreferences(
      [](TOptionsDlg& dlg) {
        // The page has to be selected, shown and laid out first; the section and viewport widths
        // measured below are meaningful only then.
        dlg.SelectNode(kGoogleKMLNode);
        dlg.show();
        QApplication::processEvents();
        for (const char* name : {"SpeedBinGrid", "StopBinGrid"}) {
          auto* grid = dlg.findChild<QTableWidget*>(QString::fromLatin1(name));
          ASSERT_TRUE(grid) << name;
          QHeaderView* header = grid->horizontalHeader();
          // The caption in the header's font, and in bold as a highlighted
          // section draws it, within the style's margins on both sides.
          QFont bold = header->font();
          bold.setBold(true);
          const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
          for (int c = 0; c < grid->columnCount(); ++c) {
            const QString text = grid->horizontalHeaderItem(c)->text();
            // The wider of the normal and bold captions counts, so a header does not get cut off
            // when its column is highlighted.
            const int drawn = std::max(header->fontMetrics().horizontalAdvance(text),
                                       QFontMetrics(bold, header).horizontalAdvance(text));
            EXPECT_GE(header->sectionSize(c), drawn + margins) << name << " " << text.toStdString();
          }
          // Widening the columns must not push the grid past its visible width, which would trade
          // cut captions for a horizontal scroll.
          EXPECT_LE(header->length(), grid->viewport()->width()) << name;
        }
        auto* rule = dlg.findChild<QComboBox*>(QStringLiteral("LowSpeedColorRule"));
        ASSERT_TRUE(rule);
        // Item 1 stands for rule 1, the start speed. The text must agree with ResumeSpeed (15) and
        // not with StopSpeed (5), which are both checked below.
        EXPECT_EQ(rule->itemText(1).toStdString(), "the speed above which a stop ends in the report (15.000 mph)");
        auto* stop = dlg.findChild<QDoubleSpinBox*>(QStringLiteral("StopSpeed"));
        auto* resume = dlg.findChild<QDoubleSpinBox*>(QStringLiteral("ResumeSpeed"));
        ASSERT_TRUE(stop && resume);
        EXPECT_EQ(stop->value(), 5.0);
        EXPECT_EQ(resume->value(), 15.0);
      },
      QDialog::Rejected);
}

// The Desktop page shows a movement button as the chosen style draws it, and
// each logging icon set by its pictures; a picture chooses its set, and the
// chosen set is the one the logging command shows.
TEST_F(PreferencesMainWindow, DesktopPageShowsTheButtonStyleAndTheIconSets) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  QImage defaultPicture, olderPicture;
  runPreferences(
      [&](TOptionsDlg& dlg) {
        auto* example = dlg.findChild<QPushButton*>(QStringLiteral("MovementButtonExample"));
        ASSERT_TRUE(example);
        auto* flat = dlg.findChild<QRadioButton*>(QStringLiteral("FlatMovementButtons0"));
        auto* protruding = dlg.findChild<QRadioButton*>(QStringLiteral("FlatMovementButtons1"));
        ASSERT_TRUE(flat && protruding);
        // The protruding style is clicked first and the flat one last. Both looks are seen on the
        // example this way, and the flat style is the one that OK stores.
        protruding->click();
        EXPECT_FALSE(example->isFlat());
        flat->click();
        EXPECT_TRUE(example->isFlat());

        std::vector<QImage> pictures;
        // Pictures are collected set by set, so indexes 0 and 1 belong to set 0 and indexes 2 and
        // 3 to set 1. The last click falls on set 1, which is therefore the set in force when the
        // dialog is accepted.
        for (int set = 0; set < 2; ++set)
          for (int k = 0; k < 2; ++k) {
            auto* b = dlg.findChild<QToolButton*>(QStringLiteral("TripLogIconSet%1Picture%2").arg(set).arg(k));
            ASSERT_TRUE(b) << set << " " << k;
            ASSERT_FALSE(b->icon().isNull()) << set << " " << k;
            pictures.push_back(b->icon().pixmap(24, 24).toImage());
            b->click();
            auto* radio = dlg.findChild<QRadioButton*>(QStringLiteral("TripLogToolbarIcon%1").arg(set));
            ASSERT_TRUE(radio);
            EXPECT_TRUE(radio->isChecked()) << set << " " << k;
          }
        EXPECT_NE(pictures[0], pictures[2]);  // the sets look different
        EXPECT_NE(pictures[0], pictures[1]);  // still and recording differ
        defaultPicture = pictures[0];
        olderPicture = pictures[2];
      },
      QDialog::Accepted);
  // The second set is stored as 37, its image index, and not as the button number 1.
  EXPECT_EQ(Preferences().DesktopParams.TripLogToolbarIcon, 37);
  EXPECT_FALSE(Preferences().DesktopParams.FlatMovementButtons == 0);
  QAction* logging = action("StartLoggingAction");
  ASSERT_TRUE(logging);
  // No logging is running, so the command must show the still picture of the chosen set, which is
  // index 2 of the pictures collected above.
  EXPECT_EQ(logging->icon().pixmap(24, 24).toImage(), olderPicture);
}
