/*
 * Runs the real form on a real module and checks three exchanges: connection record to controls
 * and back, marked spots to the memo and the coordinates file, and key presses to the mark action.
 * The fixture builds both objects afresh for a test, with a temporary directory for its files.
 * Tests change the record, the controls or a file, run the form's handlers, then compare what is
 * left in each place. A test that connects must list its pseudo-terminal as a port before clicking
 * the connect button.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstring>

#include "WayfarelTestSupport.h"
#include "common/FileSizeLimit.h"
#include "common/SerialLine.h"
#include "common/TestSupport.h"
#include "tests/common/DialogAnswers.h"
#include "wayfarel/WayfarelRules.h"
#include "wayfarel/windows/WayfarelForm.h"

using namespace wayfareltest;

namespace {

// The marker line keeps a missing file apart from an empty one, which gives an empty list. Blank
// lines are dropped, so the newline that ends the last line adds no entry.
QStringList linesOf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<missing>")};
  return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Ends the last line with a newline too, so text appended to the file starts on a line of its own.
// A failed open ends this helper but not the test that called it.
void writeLines(const QString& path, const QStringList& lines) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  for (const QString& l : lines) f.write((l + u'\n').toUtf8());
}

class WayfarelWindow : public ::testing::Test {
 protected:
  WayfarelState state;
  QTemporaryDir dir;
  std::unique_ptr<TGSPModule> module = std::make_unique<TGSPModule>();
  std::unique_ptr<TWayfarelForm> form = std::make_unique<TWayfarelForm>(*module);

  QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  QStringList memo() const { return form->CoordinatesFileLines->toPlainText().split(u'\n', Qt::SkipEmptyParts); }
  // Types a name into the file box, as the user does, and leaves it.
  void enterName(const QString& name) {
    form->CoordFileName->setFocus();
    form->CoordFileName->selectAll();
    QTest::keyClicks(form->CoordFileName, name);
    // The handler is called directly, so the name takes effect here without waiting for a focus
    // change, which a form that is not shown may not get.
    form->CoordFileNameExit();
  }
  // AddPoint takes radians, while the tests and the coordinates file use degrees.
  void spot(double latDeg, double lonDeg) { form->AddPoint(latDeg * kDeg, lonDeg * kDeg); }
  // Drops the form before the module it was built on, and both while the temporary directory and
  // the state object still exist.
  void TearDown() override {
    form.reset();
    module.reset();
  }
};

TEST_F(WayfarelWindow, EveryRecordFieldGoesToTheControlsAndBack) {
  TGPSConnectionRecord& r = GPSConnection();
  SetWayfarelConnectionDefaults(r);
  r.GPSReceiverType = GT_GarminProprietary;
  r.PortNumber = 12;
  r.BaudRate = 19200;
  r.DataBits = 7;
  r.StopBits = 2;
  r.Parity = 2;
  r.SwFlowControl = 3;
  r.HwFlowControl = 1 | 4;
  r.DTROn = 1;
  r.MakeSounds = 2 | 4;  // a trip-log bit Wayfarel has no box for is kept
  const TGPSConnectionRecord expected = r;
  form->WriteDataToDlg();
  EXPECT_EQ(form->GPSPort->currentText().left(5), QStringLiteral("COM12"));
  EXPECT_FALSE(form->NoSatellitesLabelPanel->isHidden());
  // Clears the record so the values must come back from the controls, then puts back the fields
  // that ReadDataFromDlg is not expected to fill. MakeSounds starts at 2 and must end at 6: bit 4
  // comes from its box and bit 2 is left alone.
  std::memset(&r, 0, sizeof r);
  r.MakeSounds = 2;
  r.PenColor = expected.PenColor;
  r.SecondsOfTolerance = expected.SecondsOfTolerance;
  r.InterruptionTolerance = expected.InterruptionTolerance;
  r.TripLogRecordingOption = expected.TripLogRecordingOption;
  r.AutoSaveDgmFrequency = expected.AutoSaveDgmFrequency;
  r.ShowGPSOffsetText = expected.ShowGPSOffsetText;
  r.PenWidth = expected.PenWidth;
  r.MarkerBallSize = expected.MarkerBallSize;
  form->ReadDataFromDlg();
  // Compares the raw bytes, so a stray write to a field not named here fails as well.
  EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);

  // A type the list does not offer is stored as "none"; a baud rate not in
  // the list leaves the list's choice as it was.
  r.GPSReceiverType = GT_InternalLocationSensor;
  r.BaudRate = 12345;
  form->WriteDataToDlg();
  EXPECT_EQ(form->GPSReceiverType->currentIndex(), -1);
  EXPECT_TRUE(form->NoSatellitesLabelPanel->isHidden());
  form->ReadDataFromDlg();
  // Index -1 stored in the one-byte type field reads back as 255.
  EXPECT_EQ(r.GPSReceiverType, 255);
  // 12345 matched no entry, so the box still held 19200 from the first WriteDataToDlg.
  EXPECT_EQ(r.BaudRate, 19200);
}

TEST_F(WayfarelWindow, ChoosingATypeBringsItsSerialDefaultsAndEarthmateLocksThem) {
  // Earthmate comes first so that the next two cases also show the locked controls being released.
  // The boxes follow the flow value of the type: 0 ticks neither, 2 ticks UseRTS, and 10, which is
  // 2 + 8, ticks RequireCTS too.
  struct Case {
    int index;
    const char* baud;
    bool rts, cts, dtrOn, serialEnabled;
  } cases[] = {{1, "9600", false, false, true, false},
               {2, "9600", true, false, true, true},
               {0, "4800", true, true, false, true}};
  for (const Case& c : cases) {
    form->GPSReceiverType->setCurrentIndex(c.index);
    form->GPSReceiverTypeChange();
    EXPECT_EQ(form->GPSBaudRate->currentText(), QString::fromLatin1(c.baud)) << c.index;
    EXPECT_EQ(form->UseRTS->isChecked(), c.rts) << c.index;
    EXPECT_EQ(form->RequireCTS->isChecked(), c.cts) << c.index;
    EXPECT_FALSE(form->UseDTR->isChecked());
    EXPECT_EQ(form->GPSSoftwareFlow->currentIndex(), 0);
    EXPECT_EQ(form->GPSDTROn->isChecked(), c.dtrOn) << c.index;
    for (QWidget* w : {static_cast<QWidget*>(form->GPSBaudRate), static_cast<QWidget*>(form->GPSDataBits),
                       static_cast<QWidget*>(form->GPSStopBits), static_cast<QWidget*>(form->GPSParity),
                       static_cast<QWidget*>(form->GPSSoftwareFlow), static_cast<QWidget*>(form->HardwareFlow),
                       static_cast<QWidget*>(form->GPSDTROn)})
      EXPECT_EQ(w->isEnabled(), c.serialEnabled) << c.index << " " << qPrintable(w->objectName());
    EXPECT_TRUE(form->GPSPort->isEnabled());
  }
}

TEST_F(WayfarelWindow, SpotsGoIntoTheChosenFileOnceEach) {
  writeLines(path("a.Txt"), {QStringLiteral("1.0000000,2.0000000")});
  writeLines(path("b.Txt"), {QStringLiteral("3.0000000,4.0000000")});
  const QStringList aBefore = linesOf(path("a.Txt"));

  // Without a name the spots wait in the memo.
  spot(45.5, -122.5);
  // 190 degrees east is the same meridian as 190 - 360 = -170, which is how the line is written.
  spot(45.6, 190);
  EXPECT_EQ(memo(),
            QStringList({QStringLiteral("45.5000000,-122.5000000"), QStringLiteral("45.6000000,-170.0000000")}));
  // Naming a file adds them after its lines; later spots rewrite it.
  enterName(path("a.Txt"));
  const QStringList a3 =
      aBefore + QStringList{QStringLiteral("45.5000000,-122.5000000"), QStringLiteral("45.6000000,-170.0000000")};
  EXPECT_EQ(linesOf(path("a.Txt")), a3);
  EXPECT_EQ(memo(), a3);
  spot(45.7, -122.5);
  const QStringList a4 = a3 + QStringList{QStringLiteral("45.7000000,-122.5000000")};
  EXPECT_EQ(linesOf(path("a.Txt")), a4);

  // Entering the same name again repeats nothing.
  enterName(path("a.Txt"));
  // Adding the memo to the file again would give eight lines here instead of four.
  EXPECT_EQ(linesOf(path("a.Txt")), a4);
  EXPECT_EQ(memo(), a4);

  // Another file gets no copy of the first file's lines.
  enterName(path("b.Txt"));
  EXPECT_EQ(linesOf(path("b.Txt")), QStringList{QStringLiteral("3.0000000,4.0000000")});
  EXPECT_EQ(memo(), QStringList{QStringLiteral("3.0000000,4.0000000")});
  spot(1, 1);
  EXPECT_EQ(linesOf(path("b.Txt")),
            QStringList({QStringLiteral("3.0000000,4.0000000"), QStringLiteral("1.0000000,1.0000000")}));
  EXPECT_EQ(linesOf(path("a.Txt")), a4);

  // A name typed but not yet left is not written over: the spot goes to the
  // file the memo belongs to.
  form->CoordFileName->setFocus();
  // These keys skip the exit handler that enterName calls, so the box shows a.Txt while the memo
  // still belongs to b.Txt.
  form->CoordFileName->selectAll();
  QTest::keyClicks(form->CoordFileName, path("a.Txt"));
  spot(2, 2);
  EXPECT_EQ(linesOf(path("a.Txt")), a4);
  EXPECT_EQ(linesOf(path("b.Txt")).last(), QStringLiteral("2.0000000,2.0000000"));
}

TEST_F(WayfarelWindow, AFileThatCannotBeWrittenKeepsTheSpotsAndSaysSo) {
  enterName(path("missing-folder/c.Txt"));
  EXPECT_TRUE(state.sink.asked.empty() && state.sink.notified.empty()) << "nothing to write yet";
  spot(10, 20);
  EXPECT_FALSE(QFile::exists(path("missing-folder/c.Txt")));
  // Holds when at least one of the two lists has an entry, so the message may come by either
  // route.
  EXPECT_FALSE(state.sink.asked.empty() && state.sink.notified.empty()) << "the failure is said";
  spot(11, 21);
  EXPECT_EQ(memo(), QStringList({QStringLiteral("10.0000000,20.0000000"), QStringLiteral("11.0000000,21.0000000")}));
  // A file that can be written gets both spots.
  AnswerFileDialogs([this](QFileDialog&) { return path("d.Txt"); });
  // The installed answer supplies d.Txt in place of a user's choice; choosing it must write out
  // the waiting spots without another one being marked.
  form->BrowseFileBtnClick();
  TestDialogs().Off<QFileDialog>();
  EXPECT_EQ(linesOf(path("d.Txt")),
            QStringList({QStringLiteral("10.0000000,20.0000000"), QStringLiteral("11.0000000,21.0000000")}));
  EXPECT_EQ(form->CoordFileName->text(), path("d.Txt"));
}

// On a full disk the coordinates file keeps its old lines, and the message
// names the file and the reason; the spots wait for the next one.
TEST_F(WayfarelWindow, AFullDiskKeepsTheFileAndItsLines) {
  writeLines(path("e.Txt"), {QStringLiteral("1.0000000,2.0000000")});
  enterName(path("e.Txt"));
  const QByteArray before = testsupport::readFile(path("e.Txt"));
  // Cleared so that the last message read below comes from the failed write.
  state.sink.asked.clear();
  state.sink.notified.clear();
  {
    // The old line takes 20 bytes and the new one 22, so the 42 needed exceed the limit of 28. The
    // limit ends with the block, which lets the next spot succeed.
    testsupport::FileSizeLimit limit(rlim_t(before.size() + 8));
    spot(10, 20);
  }
  EXPECT_EQ(testsupport::readFile(path("e.Txt")), before);
  ASSERT_FALSE(state.sink.asked.empty());
  const QString said = state.sink.asked.back().text;
  EXPECT_TRUE(said.contains(QStringLiteral("e.Txt")) && said.contains(QStringLiteral("File too large")))
      << said.toStdString();
  spot(11, 21);
  EXPECT_EQ(linesOf(path("e.Txt")),
            QStringList({QStringLiteral("1.0000000,2.0000000"), QStringLiteral("10.0000000,20.0000000"),
                         QStringLiteral("11.0000000,21.0000000")}));
}

TEST_F(WayfarelWindow, KeysOnTheMemosMarkSpotsOnlyWhileConnected) {
  QSignalSpy marks(module->EditAddMeasurement, &QAction::triggered);
  form->show();
  QTest::keyClick(form->RawDataMemo, Qt::Key_A);
  QTest::keyClick(form->CoordinatesFileLines, Qt::Key_Return);
  EXPECT_EQ(marks.count(), 0);

  PseudoTerminalLine line;
  ASSERT_TRUE(line.Ok());
  ListedPorts ports({line.Name()});
  setSerialPorts(&ports);
  form->ConnectBtn->click();
  ASSERT_TRUE(module->Connected());
  EXPECT_EQ(form->ConnectBtn->text(), QString(kStopGPSTrackingCaption));
  QTest::keyClick(form->RawDataMemo, Qt::Key_A);
  QTest::keyClick(form->CoordinatesFileLines, Qt::Key_Return);
  EXPECT_EQ(marks.count(), 2);
  // Navigation and shortcuts keep their meaning.
  QTest::keyClick(form->RawDataMemo, Qt::Key_Tab);
  QTest::keyClick(form->RawDataMemo, Qt::Key_Down);
  QTest::keyClick(form->RawDataMemo, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(form->RawDataMemo, Qt::Key_Shift);
  EXPECT_EQ(marks.count(), 2);
  // A key on the button marks one spot; the space bar presses it once.
  QTest::keyClick(form->RecordPointBtn, Qt::Key_M);
  EXPECT_EQ(marks.count(), 3);
  form->RecordPointBtn->setFocus();
  // Space both reaches the key handling and presses the button, so counting it in both places
  // would give 5 instead of 4.
  QTest::keyClick(form->RecordPointBtn, Qt::Key_Space);
  EXPECT_EQ(marks.count(), 4);
  form->ConnectBtn->click();
  EXPECT_FALSE(module->Connected());
  EXPECT_EQ(form->ConnectBtn->text(), QString(kStartGPSTrackingCaption));
}

TEST_F(WayfarelWindow, TheBottomButtonsKeepTheirMnemonics) {
  // Qt makes Alt plus the letter after the ampersand the button's shortcut, so a caption without
  // its ampersand would lose the key.
  EXPECT_EQ(form->ConnectBtn->text(), QStringLiteral("&Start GPS Tracking"));
  EXPECT_EQ(form->RecordPointBtn->text(), QStringLiteral("&Mark Spot"));
  // Their keys; pressing them would start tracking on a real port.
  EXPECT_EQ(form->ConnectBtn->shortcut(), QKeySequence(Qt::ALT | Qt::Key_S));
  EXPECT_EQ(form->RecordPointBtn->shortcut(), QKeySequence(Qt::ALT | Qt::Key_M));
}

TEST_F(WayfarelWindow, ClosingStoresTheRecordFromTheControls) {
  form->GPSReceiverType->setCurrentIndex(1);
  form->GPSReceiverTypeChange();
  form->MakeCoordinateRecordedSounds->setChecked(false);
  form->close();
  TRegistry reg(state.settings.get());
  ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey));
  const QByteArray stored = reg.ReadBinary(QString::fromLatin1(kGPSConnectionValue));
  // The size must be checked first because memcpy below reads a whole record from the bytes.
  ASSERT_EQ(stored.size(), int(sizeof(TGPSConnectionRecord)));
  TGPSConnectionRecord r;
  std::memcpy(&r, stored.constData(), sizeof r);
  EXPECT_EQ(r.GPSReceiverType, GT_Earthmate);
  EXPECT_EQ(r.BaudRate, 9600);
  EXPECT_EQ(r.DTROn, 1);
  // The box unticked above controls this bit of MakeSounds.
  EXPECT_EQ(r.MakeSounds & MS_IntersectionPosition, 0);
  EXPECT_EQ(reg.ReadString(QString::fromLatin1(kTripLogNamePatternValue)), QStringLiteral("Trip #&[Index]"));
}

}  // namespace
