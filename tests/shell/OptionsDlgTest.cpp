// The preferences dialog on its own, offscreen: every page's controls show
// the stored fields and store them back unchanged, inverted bits and radio
// indexes included; Apply's scaled edits, colour bins, report columns and
// logos; what OK saves and Cancel reloads.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstring>

#include "analysis/ReportExpression.h"
#include "analysis/ReportQuantities.h"
#include "analysis/windows/PositionMsgDlg.h"
#include "analysis/windows/ReportExpressionForm.h"
#include "documents/AgencyLogo.h"
#include "network/windows/AgencyLogoPage.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/OptionsDlg.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/TestSupport.h"
#include "triplog/TandDOptions.h"

namespace {

// Drives the preferences dialog through its own methods and controls without running it modally. A
// test sets the shared preferences, report options, columns or logos, opens the dialog so that its
// controls load from them, changes controls, and calls ApplyBtnClick or done. Apply writes to the
// shared state in memory; accepting also saves to the settings store, and rejecting reloads the
// columns from it. Stored records are compared byte by byte, and dialogs that open on the way are
// answered by registered handlers.
template <class T>
bool sameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Names the first byte that differs, with a as the old state and b as the new: a byte 4 that went
// from 2 to 7 gives "offset 4: 2 became 7". Both pointers must cover size bytes.
std::string firstDifference(const void* a, const void* b, size_t size) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < size; ++i)
    if (x[i] != y[i])
      return "offset " + std::to_string(i) + ": " + std::to_string(x[i]) + " became " + std::to_string(y[i]);
  return "equal";
}
// Both arguments need an address, so they must be lvalues. The comparison covers the whole record,
// padding included, and the difference is worked out only on failure.
#define EXPECT_SAME_RECORD(a, b) EXPECT_TRUE(sameBytes(a, b)) << #a << " " << firstDifference(&(a), &(b), sizeof(a))

class OptionsDlgTest : public ::testing::Test {
 protected:
  // The shared state is put back to defaults here as well as in TearDown, so a test does not
  // depend on what ran before it.
  void SetUp() override {
    ResetPreferences();
    ResetTTandDOptions();
    DefaultAgencyLogoSet().Clear();
    ReportExpressions().Clear();
    LastPreferencesNode = 0;
    // The collection tells the open dialog of added and freed columns.
    savedColumnListener = &ReportColumnListener();
    InstallPreferencesDialog();
  }
  // The listener is restored before the columns are cleared. The test's dialog is already
  // destroyed by then, and clearing the list must not notify it.
  void TearDown() override {
    SetReportColumnListener(savedColumnListener);
    TestDialogs().Off<QFileDialog, QMessageBox>();
    ReportExpressions().Clear();
    ResetPreferences();
    ResetTTandDOptions();
    DefaultAgencyLogoSet().Clear();
    LastPreferencesNode = 0;
  }
  // The caller owns the dialog, and the global OptionsDlg only points at it. The controls are
  // loaded by the time this returns, so preferences a test wants shown must be set beforehand.
  std::unique_ptr<TOptionsDlg> open() {
    auto dlg = std::make_unique<TOptionsDlg>();
    OptionsDlg = dlg.get();
    return dlg;
  }
  // A missing control is recorded as a failure and null is returned, so a caller that goes on to
  // use the pointer has to check it.
  template <class W>
  static W* control(TOptionsDlg& dlg, const char* name) {
    W* w = dlg.Control<W>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }

  // Declared before the scope that uses it, so it is destroyed after that scope.
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  IReportColumnListener* savedColumnListener = nullptr;
};

// A preference set far from the defaults in every field the dialog edits.
PreferenceRecords unusualPreferences() {
  using L = LayoutParamRecord;
  PreferenceRecords p;
  p.SetToDefaults();
  L& l = p.LayoutParams;
  // XOR turns over just the bits in the mask, so each differs from its default whatever that
  // default is. A low half-byte of 0x5 under mask 0x07 becomes 0x2.
  l.DiagramFlags ^= 0x07;
  l.BandFlags ^= 0x1FFF;
  l.OffsetFlags ^= 0x07;
  l.SplitFlags ^= 0x01FF;
  l.TripLogFlags ^= 0x01;
  l.IntersectionFlags ^= 0x7F;
  l.PrintoutFlags ^= 0x03;
  l.PlatoonFlowFlags ^= 0x03;
  l.TripLogPlotFlags ^= 0x03FF;
  l.TimeMarkFlags ^= 0x07;
  l.VolumeFlags ^= 0x1F;
  l.TimeMarkStyle = 1;
  l.OffsetDisplay = 2;
  l.SecondsPerMark = 17;
  l.IntnNamesLines = 3;
  l.OffsetLines = 4;
  l.DistanceLines = 5;
  l.TravelTimeLines = 6;
  l.CycleLengthLines = 7;
  l.SecondsPerMinorMark = 9;
  l.LabelOffsetWithLetter = 1;
  l.SplitsLabel = 2;
  l.VolumesLabel = 1;
  l.SplitsDisplayValue = 2;
  l.ContourFillStyle = 1;
  l.ContourSubIntervalCount = 77;
  l.ShowFileName = 1;
  l.StandardVScale = 1;
  l.StandardHScale = 1;
  l.Orientation = 1;
  l.DriveRule = 1;
  l.TripLogColorPolicy = 2;
  l.BandWidthDecimalPlaces = 3;
  l.T0LineThickness = 0.125f;
  // Four decimals are needed to show this value, so an edit with fewer would round it and the
  // round trip would fail.
  l.MajorTickMarksThickness = 0.0625f;
  l.MinorTickMarksThickness = 0.5f;
  l.MajorGridLinesThickness = 0.25f;
  l.MinorGridLinesThickness = 0.75f;
  l.MaxTripLogInPlotTitle = 12;
  l.MaxTripLogRunsInPlotLegend = 345;
  l.GreenBandFactorA = 1.25f;  // not edited: kept
  UnitsOfMeasureRecord& u = p.UnitsOfMeasure;
  u.DistanceUnit = 3;
  u.VehicleLengthUnit = 3;
  u.DiagramSizeUnit = 1;
  u.SpeedUnit = 4;
  u.SplitUnit = 1;
  u.OffsetUnit = 1;
  u.SplitDecimalPlaces = 2;
  u.OffsetDecimalPlaces = 5;
  DefaultParamRecord& d = p.DefaultParams;
  d.OffsetReference = 11;
  d.FeetPerVehicle = 25;
  d.BandAction = 3;
  d.LeftPhaseSeq = 2;
  d.ZoomScale = 4;
  d.StartUpLostTime = 2.5f;
  d.GreenExtensionTime = 3.5f;
  d.YellowTime = 4.5f;
  d.AllRedTime = 1.5f;
  d.FlashingDontWalkTime = 11;
  d.AdvanceWarningFlasherLagTime = 7.5f;
  d.DispersionFactor = 0.25f;
  d.DispersionTime = 12.5f;
  d.MinimumIntExtentFt = 60;
  d.FileOptions ^= 0x1F;
  d.BackupVersionCount = 42;
  // Letters outside ASCII show up a store that loses them on the way through the edit.
  d.SpecifiedFolder.set(QStringLiteral("/srv/Prüfungen/Diagramme"));
  d.AsymmetryScoreFactor = 0.75f;  // not edited: kept
  DesktopRecord& k = p.DesktopParams;
  k.ShowToolbar = 0;
  k.ShowStatusBar = 0;
  k.ShowHints = 0;
  k.ShowSatFlow = 1;
  k.FlatMovementButtons = 1;
  k.BothRingsSumToCycleLength = 1;
  k.HideTripLogBalloons = 1;
  // The dialog shows this pause in seconds, so 1500 has to go out as 1.5 and come back whole.
  k.TripLogBalloonPause = 1500;
  // A mix of set and clear bits: 1, 3, 4, 6, 9, 11, 12 and 14 are set, so an entry tied to the
  // wrong bit changes the value.
  k.SuppressedWarnings = 0x5A5A;
  // The icon is chosen by radio button but stored as a number: 37 belongs to button 1 and 59 to
  // button 0.
  k.TripLogToolbarIcon = 37;
  k.AcknowledgeVoiceCommands = 2;  // not edited: kept
  // Multiples of one number differ from each other (0x010203, 0x020406 and so on), so two swapped
  // entries would be noticed.
  for (int i = 0; i < kDiagramAttrCount; ++i) p.DiagramColors[i] = TColor(0x010203 * (i + 1));
  return p;
}

// Writes into the set it is given; the round-trip test passes the live options.
void unusualReportOptions(TTandDOptionSet& t) {
  t.Record.StopSpeed = 4.5f;
  t.Record.ResumeSpeed = 12.25f;
  t.Record.BelowSpeed[0] = 20.5f;
  t.Record.BelowSpeed[1] = 35;
  t.Record.ReportFlags = 1;
  t.Record.IncludeDateRange = 0;
  t.Record.IncludeDaysOfWeek = 1;
  t.Record.IncludeStartTimeRange = 0;
  // Bits 14 and 2 go together because the list's median entry sets and clears them as a pair.
  t.Record.SummaryStatistics = (1u << 0) | (1u << 14) | (1u << 2) | (1u << 24) | (1u << 3) | (1u << 9);
  // Includes the masks 4 and 8, which the SummaryLegend and SummaryContentsLinks boxes show
  // inverted.
  t.Record.SummaryFlags = 0x0E;
  // Switches on columns 0, 3, 6 and so on up to 72, which is 25 of the 75, so a shift by one
  // column would show.
  for (int c = 0; c < 75; ++c) t.Record.Columns[c] = uint8_t(c % 3 == 0);
  // Holds markup, a line break, letters outside ASCII and a bracketed code, which the title edit
  // must hand back as plain text without interpreting them.
  t.AgencyTitle = QStringLiteral("<b>City of Ünïcode</b>\n<br />&[Date]");
  t.SpeedColors = {{10, 0x0000FF, 0, 0}, {50.5f, 0x00FF00, 0, 0}, {90, 0xFF0000, 0, 0}};
  t.StopColors = {{0, 0x123456, 0, 0}, {30, 0x654321, 0, 0}};
  t.KMLOptions.Flags = 1;
  t.KMLOptions.IconScale = 2.5f;
  t.KMLOptions.LowSpeedColorRule = 2;
  t.KMLOptions.UserDefinedLowSpeed = 7.25f;
}

// The title and the colour bins are compared by content, since a byte comparison of a string or
// vector object would look at its pointers. The size assertions come before the loops so that an
// index cannot run past the shorter list.
void expectSameOptions(const TTandDOptionSet& a, const TTandDOptionSet& b) {
  EXPECT_SAME_RECORD(a.Record, b.Record);
  EXPECT_EQ(a.AgencyTitle, b.AgencyTitle);
  ASSERT_EQ(a.SpeedColors.size(), b.SpeedColors.size());
  for (size_t i = 0; i < a.SpeedColors.size(); ++i) EXPECT_SAME_RECORD(a.SpeedColors[i], b.SpeedColors[i]);
  ASSERT_EQ(a.StopColors.size(), b.StopColors.size());
  for (size_t i = 0; i < a.StopColors.size(); ++i) EXPECT_SAME_RECORD(a.StopColors[i], b.StopColors[i]);
  EXPECT_SAME_RECORD(a.KMLOptions, b.KMLOptions);
}

// Showing the preferences and applying them changes no byte, for the
// defaults and for a set where every edited field is off its default.
TEST_F(OptionsDlgTest, EveryPageRoundTripsItsFields) {
  for (bool unusual : {false, true}) {
    SCOPED_TRACE(unusual ? "unusual" : "defaults");
    if (unusual) {
      // Set before the dialog is opened, because the controls take their values when it is
      // created.
      Preferences() = unusualPreferences();
      unusualReportOptions(TTandDOptions());
    }
    // A copy, not a reference: Apply writes into the shared record, and a reference would compare
    // that record with itself.
    const PreferenceRecords before = Preferences();
    TTandDOptionSet options = TTandDOptions();
    auto dlg = open();
    dlg->ApplyBtnClick();
    const PreferenceRecords& after = Preferences();
    EXPECT_SAME_RECORD(before.UnitsOfMeasure, after.UnitsOfMeasure);
    EXPECT_SAME_RECORD(before.DefaultParams, after.DefaultParams);
    EXPECT_SAME_RECORD(before.LayoutParams, after.LayoutParams);
    EXPECT_SAME_RECORD(before.DiagramColors, after.DiagramColors);
    EXPECT_SAME_RECORD(before.DesktopParams, after.DesktopParams);
    expectSameOptions(options, TTandDOptions());
    // Applying unchanged bins and speeds must not report a change.
    EXPECT_FALSE(dlg->StopBinsChangedFlag);
    EXPECT_FALSE(dlg->SpeedSettingsChangedFlag);
  }
}

// Every check box of a bit stored inverted: loading shows the positive
// sense, and a click stores the bit the other way round.
TEST_F(OptionsDlgTest, InvertedBitsTable) {
  struct Case {
    const char* control;
    // Returns the raw stored bit, true when it is set, and not the sense the box shows.
    std::function<bool(const PreferenceState&)> storedBit;
  };
  using L = LayoutParamRecord;
  using D = DefaultParamRecord;
  const std::vector<Case> cases = {
      {"ShowSplitArrows", [](const PreferenceState& s) { return s.Prefs.LayoutParams.flag(L::HideSplitArrows); }},
      {"ShowVolumeArrows", [](const PreferenceState& s) { return s.Prefs.LayoutParams.flag(L::HideVolumeArrows); }},
      {"ShowMinorMarker", [](const PreferenceState& s) { return s.Prefs.LayoutParams.flag(L::HideMinorMarker); }},
      {"LabelIntersectName", [](const PreferenceState& s) { return s.Prefs.LayoutParams.flag(L::HideIntersectName); }},
      {"LabelIntersectID", [](const PreferenceState& s) { return s.Prefs.LayoutParams.flag(L::HideIntersectID); }},
      {"DistinguishablePenStyle",
       [](const PreferenceState& s) { return s.Prefs.LayoutParams.flag(L::NoDistinguishablePenStyle); }},
      {"PlotInitiallyDocked",
       [](const PreferenceState& s) { return s.Prefs.LayoutParams.flag(L::PlotNotInitiallyDocked); }},
      {"ShowTripLogBalloons", [](const PreferenceState& s) { return s.Prefs.DesktopParams.HideTripLogBalloons != 0; }},
      {"BackupsOnOverwrite",
       [](const PreferenceState& s) { return s.Prefs.DefaultParams.flag(D::NoBackupsOnOverwrite); }},
      {"FileLocking", [](const PreferenceState& s) { return s.Prefs.DefaultParams.flag(D::NoFileLocking); }},
      {"DockReports", [](const PreferenceState& s) { return (s.TandD.Record.ReportFlags & 1) != 0; }},
      {"SummaryLegend", [](const PreferenceState& s) { return (s.TandD.Record.SummaryFlags & 4) != 0; }},
      {"SummaryContentsLinks", [](const PreferenceState& s) { return (s.TandD.Record.SummaryFlags & 8) != 0; }},
  };
  for (const Case& c : cases) {
    for (bool storedSet : {false, true}) {
      SCOPED_TRACE(std::string(c.control) + (storedSet ? " stored set" : " stored clear"));
      // Each pass starts from defaults, so a bit left by the pass before cannot satisfy the check.
      ResetPreferences();
      ResetTTandDOptions();
      auto dlg = open();
      QCheckBox* box = control<QCheckBox>(*dlg, c.control);
      ASSERT_TRUE(box);
      // Bring the stored bit to storedSet through the control, then reload.
      PreferenceState s{Preferences(), TTandDOptions()};
      box->setChecked(!storedSet);
      // Writes into the local copy only; the shared state changes with the two assignments that
      // follow.
      dlg->StoreControls(s);
      ASSERT_EQ(c.storedBit(s), storedSet);
      Preferences() = s.Prefs;
      TTandDOptions() = s.TandD;
      // The box already stands at the expected state, so a load that failed to invert the bit
      // would flip it and be caught.
      dlg->LoadControlsFromSettings();
      EXPECT_EQ(box->isChecked(), !storedSet);
    }
  }
}

TEST_F(OptionsDlgTest, RadioIndexesAndShownValues) {
  // A reference to the live record, so the checks at the end read what Apply wrote.
  LayoutParamRecord& l = Preferences().LayoutParams;
  l.SplitsLabel = 4;            // shown modulo its three items
  l.SecondsPerMinorMark = -15;  // shown as its absolute value
  l.OffsetDisplay = 0;
  Preferences().DesktopParams.FlatMovementButtons = 1;  // item 0 is flat
  Preferences().DesktopParams.TripLogToolbarIcon = 37;
  auto dlg = open();
  // 4 modulo 3 is 1, which is the button with index 1.
  EXPECT_TRUE(control<QAbstractButton>(*dlg, "SplitsLabel1")->isChecked());
  EXPECT_EQ(control<QDoubleSpinBox>(*dlg, "SecondsPerMinorMark")->value(), 15);
  EXPECT_TRUE(control<QAbstractButton>(*dlg, "OffsetDisplay0")->isChecked());
  // The line count applies only when offsets are displayed, so display 0 disables it and choosing
  // display 1 below enables it again.
  EXPECT_FALSE(control<QWidget>(*dlg, "OffsetLines")->isEnabled());
  EXPECT_TRUE(control<QAbstractButton>(*dlg, "FlatMovementButtons0")->isChecked());
  EXPECT_TRUE(control<QAbstractButton>(*dlg, "TripLogToolbarIcon1")->isChecked());
  control<QAbstractButton>(*dlg, "OffsetDisplay1")->setChecked(true);
  EXPECT_TRUE(control<QWidget>(*dlg, "OffsetLines")->isEnabled());
  control<QAbstractButton>(*dlg, "FlatMovementButtons1")->setChecked(true);
  control<QAbstractButton>(*dlg, "TripLogToolbarIcon0")->setChecked(true);
  dlg->ApplyBtnClick();
  // Apply stores what the controls show, so the out-of-range 4 becomes 1 and -15 becomes 15
  // although neither control was touched.
  EXPECT_EQ(l.SplitsLabel, 1);
  EXPECT_EQ(l.SecondsPerMinorMark, 15);
  EXPECT_EQ(l.OffsetDisplay, 1);
  // Button 1 is the choice that is not flat, so the stored flag is the reverse of the button
  // index.
  EXPECT_EQ(Preferences().DesktopParams.FlatMovementButtons, 0);
  EXPECT_EQ(Preferences().DesktopParams.TripLogToolbarIcon, 59);
}

TEST_F(OptionsDlgTest, UnitsRescaleTheEditsAndKeepTheStoredValues) {
  Preferences().DefaultParams.FeetPerVehicle = 25;
  Preferences().DesktopParams.TripLogBalloonPause = 1000;
  auto dlg = open();
  auto* length = control<QDoubleSpinBox>(*dlg, "FeetPerVehicle");
  EXPECT_EQ(length->text(), QStringLiteral("25.0000"));
  // Changing the unit rescales the shown number at once: 25 ft times 0.3048 is 7.62 m.
  dlg->VehicleLengthUnitCombo->setCurrentIndex(int(DistUnitIndex::meter));
  EXPECT_EQ(length->text(), QStringLiteral("7.6200"));
  // Used only for the failure message. The label under test is the one whose buddy is the length
  // edit, found in the loop below.
  auto* label = qobject_cast<QLabel*>(length->parentWidget()->findChildren<QLabel*>().first());
  bool relabelled = false;
  for (QLabel* l : length->parentWidget()->findChildren<QLabel*>())
    if (l->buddy() == length) relabelled = l->text() == QStringLiteral("Average &Vehicle Length (meters)");
  EXPECT_TRUE(relabelled) << (label ? label->text().toStdString() : "");
  // Limits follow the unit: 1000 ft is the most.
  EXPECT_NEAR(length->maximum(), 304.8, 1e-9);
  // The balloon pause in seconds.
  auto* pause = control<QDoubleSpinBox>(*dlg, "TripLogBalloonPause");
  // Stored in milliseconds and shown in seconds: 1000 shows as 1, and 1.5 is stored as 1500.
  EXPECT_EQ(pause->value(), 1.0);
  pause->setValue(1.5);
  dlg->ApplyBtnClick();
  EXPECT_EQ(Preferences().DefaultParams.FeetPerVehicle, 25.0f);  // shown in metres, kept in feet
  EXPECT_EQ(Preferences().UnitsOfMeasure.VehicleLengthUnit, uint8_t(DistUnitIndex::meter));
  EXPECT_EQ(Preferences().DesktopParams.TripLogBalloonPause, 1500);
  // A typed length is stored in feet.
  length->setValue(10);
  dlg->ApplyBtnClick();
  // 10 m is about 32.8084 ft; the tolerance allows for the field being a float.
  EXPECT_NEAR(Preferences().DefaultParams.FeetPerVehicle, 10 / 0.3048, 1e-4);
  // English and Metric set the four unit combos.
  dlg->SetMetricUnits();
  dlg->ApplyBtnClick();
  // Refers to the live record, so the same name serves for the checks after both Apply calls.
  const UnitsOfMeasureRecord& u = Preferences().UnitsOfMeasure;
  EXPECT_EQ(u.DistanceUnit, uint8_t(DistUnitIndex::meter));
  EXPECT_EQ(u.DiagramSizeUnit, 1);
  EXPECT_EQ(u.SpeedUnit, uint8_t(SpeedUnitIndex::kph));
  dlg->SetEnglishUnits();
  dlg->ApplyBtnClick();
  EXPECT_EQ(u.DistanceUnit, uint8_t(DistUnitIndex::foot));
  EXPECT_EQ(u.VehicleLengthUnit, uint8_t(DistUnitIndex::foot));
  EXPECT_EQ(u.DiagramSizeUnit, 0);
  EXPECT_EQ(u.SpeedUnit, uint8_t(SpeedUnitIndex::mph));
}

TEST_F(OptionsDlgTest, DriveRuleRewordsTheDialogBothWays) {
  auto dlg = open();
  auto* references = control<QComboBox>(*dlg, "OffsetReference");
  // The original wording of both texts is kept so that switching back can be compared exactly, not
  // just by a keyword.
  const QString reference = references->itemText(9);
  const QString queue = dlg->ColorRegionList->item(DALftTrnQueue)->text();
  ASSERT_TRUE(reference.contains(QStringLiteral("left-turn"), Qt::CaseInsensitive));
  dlg->DriveRuleGroup->button(1)->setChecked(true);
  EXPECT_TRUE(references->itemText(9).contains(QStringLiteral("right-turn"), Qt::CaseInsensitive))
      << references->itemText(9).toStdString();
  EXPECT_TRUE(dlg->ColorRegionList->item(DALftTrnQueue)->text().startsWith(QStringLiteral("Right-Turn")))
      << dlg->ColorRegionList->item(DALftTrnQueue)->text().toStdString();
  dlg->DriveRuleGroup->button(0)->setChecked(true);
  // Full equality here means that rewording to the other side and back loses nothing, capital
  // letters included.
  EXPECT_EQ(references->itemText(9), reference);
  EXPECT_EQ(dlg->ColorRegionList->item(DALftTrnQueue)->text(), queue);
  // Opened under left-hand drive, the dialog reads left-hand at once.
  Preferences().LayoutParams.DriveRule = 1;
  auto again = open();
  EXPECT_TRUE(control<QComboBox>(*again, "OffsetReference")
                  ->itemText(9)
                  .contains(QStringLiteral("right-turn"), Qt::CaseInsensitive));
}

// Clearing a check mark suppresses that warning, so the stored bits are the inverse of the marks.
// Rows are not bit numbers: unchecking rows 5, 6 and 14 gives bits 5, 13 and 14. Comparing the
// whole value also shows that no other bit is set.
TEST_F(OptionsDlgTest, WarningsListStoresItsBits) {
  auto dlg = open();
  dlg->WarningList->item(5)->setCheckState(Qt::Unchecked);
  dlg->WarningList->item(6)->setCheckState(Qt::Unchecked);
  dlg->WarningList->item(14)->setCheckState(Qt::Unchecked);
  dlg->ApplyBtnClick();
  EXPECT_EQ(Preferences().DesktopParams.SuppressedWarnings, (1u << 13) | (1u << 5) | (1u << 14));
}

TEST_F(OptionsDlgTest, ColorsPageRemembersTheFocusedRegion) {
  {
    auto dlg = open();
    dlg->SelectNode(kColorsNode);
    dlg->ColorRegionList->setCurrentRow(7);
    // Rows 7 and 9 are chosen without row 8, so the test can tell a selection from a range.
    dlg->ColorRegionList->item(9)->setSelected(true);
    dlg->ChooseColor(0x00ABCDEF);
    dlg->ApplyBtnClick();
    EXPECT_EQ(Preferences().DiagramColors[7], 0x00ABCDEFu);
    EXPECT_EQ(Preferences().DiagramColors[9], 0x00ABCDEFu);
    EXPECT_NE(Preferences().DiagramColors[8], 0x00ABCDEFu);
    // The page and the focused region are remembered even when the dialog is cancelled. The block
    // then ends, so the first dialog is gone before the second one opens.
    dlg->done(QDialog::Rejected);
  }
  EXPECT_EQ(LastPreferencesNode, kColorsNode);
  auto dlg = open();
  EXPECT_EQ(dlg->ActivePage(), PreferencePageOfNode(kColorsNode));
  EXPECT_EQ(dlg->ColorRegionList->currentRow(), 7);
  // The grey scheme of the saturation-flow entries.
  dlg->ApplySatFlowScheme(SatFlowScheme::Grayscale);
  dlg->ApplyBtnClick();
  // Multiplying by 0x010101 puts the same value into the three colour bytes: 213 is 0xD5 and gives
  // 0xD5D5D5, a light grey, while 43 gives the dark 0x2B2B2B.
  EXPECT_EQ(Preferences().DiagramColors[DASatFlow_20], 213u * 0x010101u);
  EXPECT_EQ(Preferences().DiagramColors[DASatFlow_100], 43u * 0x010101u);
}

TEST_F(OptionsDlgTest, NodesShowTheirPages) {
  auto dlg = open();
  // Indexed by tree node. Nodes 0 and 1 share page 0, nodes 10 and 11 share page 10, and no node
  // leads to page 9, so a node number cannot be used as a page number.
  const int expected[kPreferenceNodeCount] = {0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  10,
                                              10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  for (int node = 0; node < kPreferenceNodeCount; ++node) {
    dlg->SelectNode(node);
    EXPECT_EQ(dlg->ActivePage(), expected[node]) << node;
  }
  EXPECT_EQ(PreferenceNodeCaption(kGoogleKMLNode), QStringLiteral("Google KML"));
  // Help contexts are looked up by node, not by page.
  EXPECT_EQ(PreferenceHelpContextOfNode(9), 62);
  EXPECT_EQ(PreferenceHelpContextOfNode(15), 42);
}

TEST_F(OptionsDlgTest, SummaryMedianStoresItsPairBit) {
  auto dlg = open();
  dlg->SummaryList->item(17)->setCheckState(Qt::Checked);
  dlg->ApplyBtnClick();
  // The mask limits the check to the pair, so the other default statistics do not matter.
  EXPECT_EQ(TTandDOptions().Record.SummaryStatistics & ((1u << 14) | (1u << 2)), (1u << 14) | (1u << 2));
  dlg->SummaryList->item(17)->setCheckState(Qt::Unchecked);
  dlg->ApplyBtnClick();
  EXPECT_EQ(TTandDOptions().Record.SummaryStatistics & ((1u << 14) | (1u << 2)), 0u);
}

TEST_F(OptionsDlgTest, AgencyTitleFormatButtonsWorkOnTheSelection) {
  auto dlg = open();
  dlg->AgencyTitleEdit->setPlainText(QStringLiteral("xx abc yy"));
  QTextCursor cursor = dlg->AgencyTitleEdit->textCursor();
  // The first call sets anchor and position to 3 and the second moves only the position to 6,
  // which selects "abc". textCursor() returns a copy, so the selection takes effect only once it
  // is handed back.
  cursor.setPosition(3);
  cursor.setPosition(6, QTextCursor::KeepAnchor);
  dlg->AgencyTitleEdit->setTextCursor(cursor);
  dlg->TitleFormatButtons[size_t(TitleFormat::Bold)]->click();
  EXPECT_EQ(dlg->AgencyTitleEdit->toPlainText(), QStringLiteral("xx <b>abc</b> yy"));
  // A cancelled picture dialog changes nothing.
  TestDialogs().On<QFileDialog>([](QFileDialog&) { return int(QDialog::Rejected); });
  dlg->TitleFormatButtons[size_t(TitleFormat::GraphicsFile)]->click();
  EXPECT_EQ(dlg->AgencyTitleEdit->toPlainText(), QStringLiteral("xx <b>abc</b> yy"));
  dlg->ApplyBtnClick();
  EXPECT_EQ(TTandDOptions().AgencyTitle, QStringLiteral("xx <b>abc</b> yy"));
}

TEST_F(OptionsDlgTest, BinCountHidesRowsUntilApply) {
  TTandDOptions().SpeedColors = {{10, 1, 0, 0}, {20, 2, 0, 0}, {30, 3, 0, 0}, {40, 4, 0, 0}, {50, 5, 0, 0}};
  auto dlg = open();
  EXPECT_EQ(dlg->SpeedBinCount->value(), 5);
  EXPECT_EQ(dlg->SpeedBinGrid->rowCount(), 5);
  // Lowering the count shortens the grid only. The stored list keeps its five bins, and the dialog
  // remembers the hidden rows, so raising the count brings back 40 and 50 with their colours.
  dlg->SpeedBinCount->setValue(3);
  EXPECT_EQ(dlg->SpeedBinGrid->rowCount(), 3);
  EXPECT_EQ(TTandDOptions().SpeedColors.size(), 5u);
  dlg->SpeedBinCount->setValue(5);
  ASSERT_EQ(dlg->SpeedBinGrid->rowCount(), 5);
  EXPECT_EQ(dlg->SpeedBinGrid->item(3, 0)->text(), QStringLiteral("40"));
  EXPECT_EQ(dlg->SpeedBinGrid->item(4, 0)->text(), QStringLiteral("50"));
  // The colour is kept in the item's user data in column 1, beside the bound in column 0.
  EXPECT_EQ(dlg->SpeedBinGrid->item(4, 1)->data(Qt::UserRole).toUInt(), 5u);
  dlg->SpeedBinCount->setValue(3);
  // Only Apply drops the hidden bins for good.
  dlg->ApplyBtnClick();
  EXPECT_EQ(TTandDOptions().SpeedColors.size(), 3u);
  EXPECT_TRUE(dlg->SpeedSettingsChangedFlag);
  EXPECT_FALSE(dlg->StopBinsChangedFlag);
  // A bound typed into the stop grid.
  dlg->StopBinGrid->item(0, 0)->setText(QStringLiteral("12.5"));
  dlg->ApplyBtnClick();
  EXPECT_TRUE(dlg->StopBinsChangedFlag);
  // The flags describe the latest Apply alone: the speed flag set by the previous one is cleared
  // again because just the stop grid changed.
  EXPECT_FALSE(dlg->SpeedSettingsChangedFlag);
  EXPECT_EQ(TTandDOptions().StopColors.front().LowerBinBound, 12.5f);
}

TEST_F(OptionsDlgTest, StartSpeedChangeUnderRuleOneRepaints) {
  // Under rule 1 the combo's text quotes the start speed, so editing that speed must reword the
  // entry at once.
  TTandDOptions().KMLOptions.LowSpeedColorRule = 1;
  TTandDOptions().Record.ResumeSpeed = 15;
  auto dlg = open();
  EXPECT_TRUE(dlg->LowSpeedRuleCombo->itemText(1).contains(QStringLiteral("(15.000 mph)")))
      << dlg->LowSpeedRuleCombo->itemText(1).toStdString();
  control<QDoubleSpinBox>(*dlg, "ResumeSpeed")->setValue(16);
  EXPECT_TRUE(dlg->LowSpeedRuleCombo->itemText(1).contains(QStringLiteral("(16.000 mph)")));
  dlg->ApplyBtnClick();
  // No bin was edited, but under this rule the start speed decides low-speed colours, so its
  // change counts as a speed-settings change.
  EXPECT_TRUE(dlg->SpeedSettingsChangedFlag);
  // A second Apply with nothing new to store clears the flag.
  dlg->ApplyBtnClick();
  EXPECT_FALSE(dlg->SpeedSettingsChangedFlag);
}

// Builds an enabled user column and hands its ownership to the caller. With explicit accumulation
// it fills two rows of the report column list, otherwise one, and the row counts in the tests
// below rest on that.
std::unique_ptr<TReportExpression> column(const char* label, bool twoLines) {
  auto e = std::make_unique<TReportExpression>();
  e->ShortLabel = label;
  e->Text = "TT";
  e->Description = QByteArray("Column ") + label;
  e->ColumnOptions.AccumulationType = twoLines ? ATAccumulateExplicitly : ATDontAccumulate;
  e->ColumnOptions.BasicEnabled = 1;
  return e;
}

TEST_F(OptionsDlgTest, ReportColumnsTakeEachColumnOnce) {
  ReportExpressions().AddExpressionToList(column("Two", true));
  ReportExpressions().AddExpressionToList(column("One", false));
  auto dlg = open();
  QListWidget* list = dlg->ReportColumnList;
  // The built-in columns come first, then two rows for "Two" and one for "One".
  ASSERT_EQ(list->count(), kReportColumnCount + 3);
  // Move the two-line column down past the one-line column.
  list->item(kReportColumnCount)->setSelected(true);
  EXPECT_TRUE(dlg->CanMoveColumn(1));
  // It is the first user column, and it cannot move up among the built-in ones.
  EXPECT_FALSE(dlg->CanMoveColumn(-1));
  dlg->MoveColumn(1);
  ASSERT_EQ(list->count(), kReportColumnCount + 3);
  auto label = [&](int row) { return list->item(row)->text(); };
  EXPECT_TRUE(label(kReportColumnCount).contains(QStringLiteral("One"))) << label(kReportColumnCount).toStdString();
  EXPECT_TRUE(label(kReportColumnCount + 1).contains(QStringLiteral("Two")));
  EXPECT_TRUE(label(kReportColumnCount + 2).contains(QStringLiteral("Two")));
  // The move reorders the collection itself and not just the rows shown.
  EXPECT_EQ(ReportExpressions().GetReportExpression(0)->Label(), QStringLiteral("One"));
  // Both lines of the two-line column selected: one column to delete.
  list->clearSelection();
  list->item(kReportColumnCount + 1)->setSelected(true);
  list->item(kReportColumnCount + 2)->setSelected(true);
  EXPECT_EQ(dlg->SelectedUserColumns().size(), 1u);
  // Two selected rows rule out editing even when they belong to one column, while deleting accepts
  // them.
  EXPECT_FALSE(dlg->CanEditColumn());
  EXPECT_TRUE(dlg->CanDeleteColumns());
  QString asked;
  TestDialogs().On<QMessageBox>([&](QMessageBox& question) {
    asked = question.text();
    return int(QMessageBox::Yes);
  });
  dlg->DeleteColumns(false);
  EXPECT_TRUE(asked.startsWith(QStringLiteral("Delete the  selected user-defined report columns?\n\t")))
      << asked.toStdString();
  // The question lists each column on its own indented line, so a single separator means that the
  // two-line column is named once.
  EXPECT_EQ(asked.count(QStringLiteral("\n\t")), 1);
  EXPECT_EQ(ReportExpressions().GetReportExpressionCount(false), 1);
  // Deleting the two-line column removes both of its rows and leaves only the row of "One".
  EXPECT_EQ(list->count(), kReportColumnCount + 1);
  // Answering No keeps the columns.
  list->clearSelection();
  list->item(kReportColumnCount)->setSelected(true);
  TestDialogs().On<QMessageBox>([](QMessageBox&) { return int(QMessageBox::No); });
  dlg->DeleteColumns(false);
  EXPECT_EQ(ReportExpressions().GetReportExpressionCount(false), 1);
  dlg->done(QDialog::Rejected);
}

TEST_F(OptionsDlgTest, NewAndEditColumnsGoThroughTheColumnDialog) {
  RecordingMessageSink rec;
  ScopedMessageSink scope{&rec};
  ReportExpressions().AddExpressionToList(column("First", false));
  ReportExpressions().AddExpressionToList(column("Second", false));
  auto dlg = open();
  QListWidget* list = dlg->ReportColumnList;
  std::vector<TColumnListItem> offered;
  // The handler captures this by reference, so assigning a new name later changes what the next
  // dialog types.
  QString name = QStringLiteral("Added");
  TestDialogs().On<TReportExpressionForm, TPositionMsgDlg>([&](QDialog& d) -> int {
    auto* form = dynamic_cast<TReportExpressionForm*>(&d);
    EXPECT_TRUE(form);
    if (!form) return QDialog::Rejected;
    // Copied because the form is gone once the command returns.
    offered = form->NodeColumns;
    form->ExpressionName->setText(name);
    form->ExpressionText->setPlainText(QStringLiteral("TT"));
    // Calling accept() runs the form's own acceptance, and result() passes on whatever it decided.
    form->accept();
    return form->result();
  });
  list->findChild<QAction*>(QStringLiteral("NewColumn"))->trigger();
  ASSERT_EQ(ReportExpressions().GetReportExpressionCount(false), 3);
  ASSERT_EQ(list->count(), kReportColumnCount + 3);
  // A new column may use every column but the first two; it is listed and selected.
  EXPECT_EQ(offered.size(), size_t(kReportColumnCount + 2 - 2));
  QListWidgetItem* added = list->item(kReportColumnCount + 2);
  EXPECT_TRUE(added->isSelected());
  EXPECT_TRUE(added->text().contains(QStringLiteral("Added"))) << added->text().toStdString();
  // Editing the second column offers only the columns before it.
  list->clearSelection();
  list->item(kReportColumnCount + 1)->setSelected(true);
  ASSERT_TRUE(dlg->CanEditColumn());
  name = QStringLiteral("Renamed");
  list->findChild<QAction*>(QStringLiteral("EditColumn"))->trigger();
  TestDialogs().Off<TReportExpressionForm, TPositionMsgDlg>();
  // The rows before the edited column are the built-in ones and "First", less the two that are not
  // offered.
  EXPECT_EQ(offered.size(), size_t(kReportColumnCount + 1 - 2));
  // The last column offered is "First", so the edited column is not offered to its own expression.
  EXPECT_EQ(offered.back().Expression, ReportExpressions().GetReportExpression(0));
  EXPECT_EQ(ReportExpressions().GetReportExpression(1)->Label(), QStringLiteral("Renamed"));
  EXPECT_TRUE(list->item(kReportColumnCount + 1)->text().contains(QStringLiteral("Renamed")));
  dlg->done(QDialog::Rejected);
}

// The column dialog opens large enough for its rows, whatever the font:
// on each page every radio button and check box has the height it needs and
// none lies over another.
TEST_F(OptionsDlgTest, ColumnDialogOpensLargeEnoughForItsRows) {
  RecordingMessageSink rec;
  ScopedMessageSink scope{&rec};
  auto dlg = open();
  // Counted inside the handler, so the test fails if the dialog did not open or a page was
  // skipped.
  int checkedPages = 0;
  TestDialogs().On<TReportExpressionForm, TPositionMsgDlg>([&](QDialog& d) -> int {
    auto* form = dynamic_cast<TReportExpressionForm*>(&d);
    EXPECT_TRUE(form);
    if (!form) return QDialog::Rejected;
    form->show();
    for (int page = 0; page < form->Pages->count(); ++page) {
      SCOPED_TRACE(form->Pages->tabText(page).toStdString());
      // A button on a hidden page is not visible and would be left out, so each page is made
      // current and laid out before its buttons are collected.
      form->Pages->setCurrentIndex(page);
      QApplication::processEvents();
      std::vector<QAbstractButton*> rows;
      for (QAbstractButton* b : form->Pages->widget(page)->findChildren<QAbstractButton*>())
        if (b->isVisible() && (qobject_cast<QRadioButton*>(b) || qobject_cast<QCheckBox*>(b))) rows.push_back(b);
      for (QAbstractButton* b : rows) {
        EXPECT_GE(b->height(), b->minimumSizeHint().height()) << b->text().toStdString();
        // The rectangles are mapped to the form because buttons in different group boxes have
        // positions relative to different parents.
        const QRect at(b->mapTo(form, QPoint(0, 0)), b->size());
        for (QAbstractButton* other : rows) {
          if (other == b) continue;
          const QRect there(other->mapTo(form, QPoint(0, 0)), other->size());
          EXPECT_FALSE(at.intersects(there)) << b->text().toStdString() << " over " << other->text().toStdString();
        }
      }
      ++checkedPages;
    }
    // Leaves without adding a column.
    form->reject();
    return form->result();
  });
  dlg->ReportColumnList->findChild<QAction*>(QStringLiteral("NewColumn"))->trigger();
  TestDialogs().Off<TReportExpressionForm, TPositionMsgDlg>();
  EXPECT_EQ(checkedPages, 2);
  dlg->done(QDialog::Rejected);
}

TEST_F(OptionsDlgTest, CopyTakesATwoLineColumnOnce) {
  ReportExpressions().AddExpressionToList(column("Two", true));
  auto dlg = open();
  QListWidget* list = dlg->ReportColumnList;
  // Both lines are selected, so a copy that went by rows would paste the column twice.
  list->item(kReportColumnCount)->setSelected(true);
  list->item(kReportColumnCount + 1)->setSelected(true);
  dlg->CopyColumns();
  dlg->PasteColumns();
  ASSERT_EQ(ReportExpressions().GetReportExpressionCount(false), 2);
  // Two columns of two lines each.
  EXPECT_EQ(list->count(), kReportColumnCount + 4);
  // Cut asks nothing and takes the column once.
  TestDialogs().On<QMessageBox>([](QMessageBox&) {
    ADD_FAILURE() << "Cut asked";
    return int(QMessageBox::No);
  });
  list->clearSelection();
  // These rows are the pasted column; the original sits in the two rows above.
  list->item(kReportColumnCount + 2)->setSelected(true);
  list->item(kReportColumnCount + 3)->setSelected(true);
  dlg->DeleteColumns(true);
  EXPECT_EQ(ReportExpressions().GetReportExpressionCount(false), 1);
  EXPECT_EQ(list->count(), kReportColumnCount + 2);
  dlg->done(QDialog::Rejected);
}

TEST_F(OptionsDlgTest, CheckAllTakesTheSelectionOrEverything) {
  ReportExpressions().AddExpressionToList(column("Two", true));
  ReportExpressions().GetReportExpression(0)->ColumnOptions.BasicEnabled = 0;
  auto dlg = open();
  QListWidget* list = dlg->ReportColumnList;
  // With nothing selected the command applies to the whole list.
  dlg->CheckAllColumns(false);
  for (int i = 0; i < list->count(); ++i) EXPECT_EQ(list->item(i)->checkState(), Qt::Unchecked) << i;
  list->item(2)->setSelected(true);
  // The second line of the two-line column. Its first line stays unselected and must keep its
  // clear mark, which the loop below checks.
  list->item(kReportColumnCount + 1)->setSelected(true);
  dlg->CheckAllColumns(true);
  for (int i = 0; i < list->count(); ++i)
    EXPECT_EQ(list->item(i)->checkState() == Qt::Checked, i == 2 || i == kReportColumnCount + 1) << i;
  // A user column's both flags follow.
  EXPECT_EQ(ReportExpressions().GetReportExpression(0)->ColumnOptions.BasicEnabled, 1);
  EXPECT_EQ(ReportExpressions().GetReportExpression(0)->ColumnOptions.ExplicitCumulativeEnabled, 1);
  dlg->ApplyBtnClick();
  // The built-in marks reach the stored options only with Apply, and just column 2 was checked.
  for (int c = 0; c < kReportColumnCount; ++c) EXPECT_EQ(TTandDOptions().Record.Columns[c], c == 2 ? 1 : 0) << c;
  list->clearSelection();
  dlg->CheckAllColumns(true);
  for (int i = 0; i < list->count(); ++i) EXPECT_EQ(list->item(i)->checkState(), Qt::Checked) << i;
  dlg->done(QDialog::Rejected);
}

TEST_F(OptionsDlgTest, SaveAndMergeColumnFiles) {
  ReportExpressions().AddExpressionToList(column("Two", true));
  ReportExpressions().AddExpressionToList(column("One", false));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("columns.urc"));
  auto dlg = open();
  EXPECT_TRUE(dlg->CanSaveColumns());
  // The same path answers both the save and the merge dialog, so the file is merged back into the
  // list it came from.
  AnswerFileDialogs([&](QFileDialog&) { return file; });
  dlg->SaveColumns();
  ASSERT_TRUE(QFileInfo::exists(file));
  dlg->MergeColumns();
  // Merging adds to the list and does not replace columns of the same name: two plus two makes
  // four.
  EXPECT_EQ(ReportExpressions().GetReportExpressionCount(false), 4);
  // Each set takes three rows, so the merged "One" stands at offset 5 and the original at offset
  // 2.
  EXPECT_EQ(dlg->ReportColumnList->count(), kReportColumnCount + 6);
  EXPECT_EQ(dlg->ReportColumnList->item(kReportColumnCount + 5)->text(),
            dlg->ReportColumnList->item(kReportColumnCount + 2)->text());
  dlg->done(QDialog::Rejected);
}

// On a full disk the column file keeps its old bytes and the message names
// the file and the system's reason.
TEST_F(OptionsDlgTest, SavingColumnsOnAFullDiskKeepsTheOldFile) {
  ReportExpressions().AddExpressionToList(column("Two", true));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("columns.urc"));
  ASSERT_TRUE(testsupport::writeFile(file, "old columns"));
  auto dlg = open();
  AnswerFileDialogs([&](QFileDialog&) { return file; });
  RecordingMessageSink sink;
  ScopedMessageSink scope{&sink};
  {
    // The old content is 11 bytes and fits under the limit, while the new column file does not.
    // The block lifts the limit again before the file is read back.
    testsupport::FileSizeLimit limit(32);
    dlg->SaveColumns();
  }
  EXPECT_EQ(testsupport::readFile(file), QByteArray("old columns"));
  // One message, not one for each failed write.
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(sink.asked[0].text.contains(file) && sink.asked[0].text.contains(QStringLiteral("File too large")))
      << sink.asked[0].text.toStdString();
  dlg->done(QDialog::Rejected);
}

TEST_F(OptionsDlgTest, CancelReloadsTheColumnsAndKeepsWhatApplyStored) {
  ReportExpressions().AddExpressionToList(column("Kept", false));
  // Saved first because Cancel reloads the columns from the settings, and this is what it should
  // find there.
  ASSERT_TRUE(ReportExpressions().SaveReportExpressions());
  auto dlg = open();
  control<QCheckBox>(*dlg, "ShowBandSpeeds")->toggle();
  const bool bandSpeeds = control<QCheckBox>(*dlg, "ShowBandSpeeds")->isChecked();
  dlg->ApplyBtnClick();
  // Added to the collection directly, so the new row in the list shows that the open dialog was
  // notified.
  ReportExpressions().AddExpressionToList(column("Dropped", false));
  EXPECT_EQ(dlg->ReportColumnList->count(), kReportColumnCount + 2);
  dlg->done(QDialog::Rejected);
  ASSERT_EQ(ReportExpressions().GetReportExpressionCount(false), 1);
  EXPECT_EQ(ReportExpressions().GetReportExpression(0)->Label(), QStringLiteral("Kept"));
  EXPECT_EQ(Preferences().LayoutParams.flag(LayoutParamRecord::ShowBandSpeeds), bandSpeeds);
  // Nothing was saved.
  PreferenceRecords stored;
  // Loading leaves a value at its default when nothing was saved for it. The check box was toggled
  // away from the default, so a difference shows that Apply alone writes nothing to the settings.
  stored.SetToDefaults();
  LoadConfiguration(stored);
  EXPECT_NE(stored.LayoutParams.flag(LayoutParamRecord::ShowBandSpeeds), bandSpeeds);
}

TEST_F(OptionsDlgTest, OKSavesEveryGroup) {
  auto dlg = open();
  control<QCheckBox>(*dlg, "ShowBandSpeeds")->toggle();
  control<QDoubleSpinBox>(*dlg, "StopSpeed")->setValue(3.25);
  // No Apply is pressed before this; accepting must both store the controls and save them.
  dlg->done(QDialog::Accepted);
  PreferenceRecords stored;
  stored.SetToDefaults();
  LoadConfiguration(stored);
  EXPECT_SAME_RECORD(stored.LayoutParams, Preferences().LayoutParams);
  EXPECT_SAME_RECORD(stored.DesktopParams, Preferences().DesktopParams);
  // The options in memory are reset first, so 3.25 can only come from the saved settings.
  ResetTTandDOptions();
  LoadTTandDOptions();
  EXPECT_EQ(TTandDOptions().Record.StopSpeed, 3.25f);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kProgramKey, false));
  // The logo entry is written even though no logo was chosen.
  EXPECT_TRUE(reg.ValueExists(QStringLiteral("HeaderFooterLogos")));
}

TEST_F(OptionsDlgTest, HeaderFooterLogoPage) {
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("logo.png"));
  // Twice as wide as high, which gives the ratio the size edits have to hold.
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(png));
  auto dlg = open();
  TAgencyLogoPage* page = dlg->LogoPage;
  ASSERT_TRUE(page);
  page->SelectLogoPosition(APBottomRight);
  AnswerFileDialogs([&](QFileDialog&) { return png; });
  page->BrowseFileBtn->click();
  // The mark on the position button shows that a logo is placed there.
  EXPECT_EQ(page->LogoPagePosition[APBottomRight]->text(), QStringLiteral("[x]"));
  EXPECT_TRUE(page->KeepRatioCheckBox->isChecked());
  page->HeightEdit->setValue(2.0);
  // With the ratio kept, a height of 2 gives a width of 2 x 200 / 100 = 4.
  EXPECT_DOUBLE_EQ(page->WidthEdit->value(), 4.0);
  // click() is used so that the page reacts as it does to the user. From here on the height
  // changes alone and the width stays at 4.
  page->KeepRatioCheckBox->click();
  page->HeightEdit->setValue(1.0);
  EXPECT_DOUBLE_EQ(page->WidthEdit->value(), 4.0);
  // Nothing reaches the default set before Apply.
  EXPECT_FALSE(DefaultAgencyLogoSet().NetworkAgencyLogos[APBottomRight].HasPicture());
  dlg->ApplyBtnClick();
  // A reference into the default set, so it also shows the effect of the second Apply.
  const TAgencyLogo& stored = DefaultAgencyLogoSet().NetworkAgencyLogos[APBottomRight];
  EXPECT_TRUE(stored.HasPicture());
  // Clearing the keep-ratio box is stored as the free-ratio bit, so the box and the bit have
  // opposite senses.
  EXPECT_EQ(stored.LogoParameters.LogoOptions, kLogoFromFile | kLogoFreeRatio);
  EXPECT_FLOAT_EQ(stored.LogoParameters.HeightInches, 1.0f);
  EXPECT_FLOAT_EQ(stored.LogoParameters.WidthInches, 4.0f);
  // The size shows in centimetres when the diagram-size unit says so.
  dlg->DiagramSizeUnitCombo->setCurrentIndex(1);
  EXPECT_NEAR(page->HeightEdit->value(), 2.54, 1e-9);
  dlg->ApplyBtnClick();
  // Only the display changes with the unit: 2.54 cm is converted back, and the record still holds
  // 1 inch.
  EXPECT_FLOAT_EQ(stored.LogoParameters.HeightInches, 1.0f);
}

}  // namespace
