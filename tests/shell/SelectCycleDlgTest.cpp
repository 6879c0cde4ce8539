// "Select cycle length": the dialog, its answer, the busy cursor while it
// shows, and the question asked by the main window's merge command.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "shell/SelectCycleDlg.h"
#include "shell/SmallDialogs.h"
#include "shell/StartupTrace.h"
#include "tests/common/DialogAnswers.h"
#include "tests/tools/SampleNetwork.h"

namespace {

// What a shown dialog said, and the cursor while it showed.
struct Shown {
  // Copied out while the dialog is up, so a test can check the texts after the dialog has gone.
  QString caption, label, group, item0, item1;
  bool item0Checked = false;
  bool okIsDefault = false;
  // Set only when an override cursor was found, so BlankCursor means that none was recorded; read
  // it together with overridden.
  Qt::CursorShape cursor = Qt::BlankCursor;
  bool overridden = false;
};

// Runs the dialog by picking an item (or leaving it as shown) and pressing OK.
struct AnsweringRunner {
  // -1 presses OK on whatever the dialog has checked; 0 or 1 checks that item first.
  int pick = -1;
  std::vector<Shown> shown;
  int operator()(QDialog& d) {
    // The reference form of dynamic_cast throws for another kind of dialog, so an unexpected one
    // fails the test here instead of being read through the wrong type.
    auto& dlg = dynamic_cast<TSelectCycleDlg&>(d);
    Shown s;
    s.caption = dlg.windowTitle();
    s.label = dlg.QueryLabel->text();
    s.group = dlg.CycleLengthRadioBtn->title();
    s.item0 = dlg.CycleLengthItem[0]->text();
    s.item1 = dlg.CycleLengthItem[1]->text();
    s.item0Checked = dlg.CycleLengthItem[0]->isChecked();
    s.okIsDefault = dlg.OKBtn->isDefault();
    s.overridden = QGuiApplication::overrideCursor() != nullptr;
    if (s.overridden) s.cursor = QGuiApplication::overrideCursor()->shape();
    // Recorded before the pick is applied, so item0Checked is the dialog's own default and not the
    // runner's choice.
    shown.push_back(s);
    if (pick >= 0) dlg.CycleLengthItem[pick]->setChecked(true);
    // The answer goes through the button, so the result handed back is the one the dialog itself
    // set on the click.
    dlg.OKBtn->click();
    return dlg.result();
  }
};

class SelectCycle : public ::testing::Test {
 protected:
  // The error store, preferences and document are shared by the whole process, so each test starts
  // by emptying them.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ResetGlobalErrorStore();
    ResetPreferences();
    samplenet::ClearDocument();
    // The handler reaches runner through this, so a pick set later in a test still takes effect.
    TestDialogs().OnAny([this](QDialog& d) { return runner(d); });
  }
  // Takes back every hook that points into the fixture or into a test's locals. A failed ASSERT
  // leaves a test early, so this is also where a file chooser or a stacked override cursor left by
  // it is removed.
  void TearDown() override {
    TestDialogs().OffAny();
    SetFileChooser(nullptr);
    SetSelectCycleChooser(nullptr);
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    samplenet::ClearDocument();
    ResetGlobalErrorStore();
  }

  QTemporaryDir dir;
  // Declared before settingsScope, which holds its raw pointer: members are destroyed in reverse
  // order, so the scope ends while the store still exists. The same holds for rec and sinkScope.
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  AnsweringRunner runner;
};

// Answers each file request with the same path, as if the user had picked it and confirmed.
struct OneFileChooser : IFileChooser {
  QString file;
  bool Run(FileDialogRequest& r) override {
    r.FileName = file;
    return true;
  }
};

}  // namespace

TEST_F(SelectCycle, DialogShowsThePlanAndBothCycleLengthsAndAnswersByItsItem) {
  TSelectCycleDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Select cycle length"));
  EXPECT_EQ(dlg.CycleLengthRadioBtn->title(), QStringLiteral("Use Cycle Length of"));
  EXPECT_EQ(dlg.HelpBtn->text(), QStringLiteral("&Help"));
  EXPECT_TRUE(dlg.OKBtn->isDefault());
  EXPECT_EQ(dlg.ItemIndex(), 0);
  // The plan's name replaces the first "%s" only, whatever it holds itself.
  dlg.SetData(QStringLiteral("PM %s Peak"), 89.6, 60.4);
  EXPECT_EQ(dlg.QueryLabel->text(),
            QStringLiteral("The cycle length in timing plan \"PM %s Peak\" of the arterial timings diagram(s) being "
                           "pasted or merged is not the same as the current cycle length.\nWhich cycle length would "
                           "you like to use?"));
  // The merged length is passed first and the existing one second, but item 0 shows the existing
  // one. Values are rounded to whole seconds: 60.4 gives 60 and 89.6 gives 90, where cutting would
  // give 89.
  EXPECT_EQ(dlg.CycleLengthItem[0]->text(), QStringLiteral("60 sec (existing diagram)"));
  EXPECT_EQ(dlg.CycleLengthItem[1]->text(), QStringLiteral("90 sec (merged or pasted diagram)"));
  EXPECT_TRUE(dlg.UseOldCycleLength());
  dlg.SetItemIndex(1);
  EXPECT_FALSE(dlg.UseOldCycleLength());
  dlg.SetItemIndex(7);  // no such item: the choice stays
  EXPECT_EQ(dlg.ItemIndex(), 1);
}

TEST_F(SelectCycle, ChooserShowsTheDialogWithTheBusyCursorLiftedAndPutBack) {
  TSelectCycleDlgChooser chooser;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // With -1 the default item is confirmed, which has to answer like 0; only pick 1 gives false.
  for (int pick : {1, 0, -1}) {
    SCOPED_TRACE(pick);
    runner.shown.clear();
    runner.pick = pick;
    EXPECT_EQ(chooser.UseOldCycleLength(QStringLiteral("AM"), 120, 100), pick != 1);
    ASSERT_EQ(runner.shown.size(), 1u);
    EXPECT_TRUE(runner.shown[0].item0Checked);
    // The runner saw an arrow override while the dialog ran; the wait cursor set above has to be
    // back on top once the call returns.
    EXPECT_EQ(runner.shown[0].cursor, Qt::ArrowCursor);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  // Qt stacks override cursors, so if this single restore empties the stack, the chooser left none
  // of its own behind.
  QGuiApplication::restoreOverrideCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(SelectCycle, MergeCommandOfTheMainWindowAsksWithTheDialog) {
  // A file whose AM plan runs 90 s where the sample's runs 100 s.
  samplenet::BuildSampleNetwork();
  DocumentContext::instance().NetworkTimingPlan[0].CycleLength = 90;
  QByteArray bytes;
  {
    TDiagramLoadingParser parser;
    ASSERT_TRUE(WriteDiagramFileBytes(parser, bytes));
  }
  const QString other = dir.filePath(QStringLiteral("Other.Dgm"));
  {
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // The altered network is on disk now; memory is emptied so that the merge meets only the opened
  // sample.
  samplenet::ClearDocument();

  for (int pick : {1, 0}) {
    SCOPED_TRACE(pick);
    CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
    // QFile::copy does not overwrite an existing file, so each round copies to its own name,
    // Sample1.Dgm and then Sample0.Dgm.
    const QString sample = dir.filePath(QStringLiteral("Sample%1.Dgm").arg(pick));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), sample));
    ASSERT_TRUE(s.MainForm->OpenDocumentFile(sample)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_EQ(Diagrams().Count(), 2);
    OneFileChooser files;
    files.file = other;
    SetFileChooser(&files);
    runner.shown.clear();
    runner.pick = pick;

    ASSERT_NE(s.MainForm->FileActions, nullptr);
    // The enabled state is brought up to date with the opened document before it is checked.
    s.MainForm->FileActions->UpdateActions();
    ASSERT_TRUE(s.MainForm->FileActions->FileDiagramMerge->isEnabled());
    s.MainForm->FileActions->FileDiagramMerge->trigger();
    EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty()) << GetGlobalPlainErrorMsg().toStdString();

    // Two diagrams from the sample and two from the merged file.
    EXPECT_EQ(Diagrams().Count(), 4);
    ASSERT_EQ(runner.shown.size(), 1u);  // only the AM plan differs
    const Shown& shown = runner.shown[0];
    EXPECT_EQ(shown.caption, QStringLiteral("Select cycle length"));
    EXPECT_TRUE(shown.label.contains(QStringLiteral("timing plan \"AM Peak\" of the arterial")));
    EXPECT_EQ(shown.item0, QStringLiteral("100 sec (existing diagram)"));
    EXPECT_EQ(shown.item1, QStringLiteral("90 sec (merged or pasted diagram)"));
    EXPECT_TRUE(shown.item0Checked);
    // The read runs under the busy cursor; the question is asked without it.
    EXPECT_TRUE(shown.overridden);
    EXPECT_EQ(shown.cursor, Qt::ArrowCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Item 1 takes over the 90 s of the merged file, item 0 keeps the sample's 100 s. The document
    // counts as changed either way, since diagrams were added.
    EXPECT_EQ(DocumentContext::instance().NetworkTimingPlan[0].CycleLength, pick == 1 ? 90.0f : 100.0f);
    EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
    // The message box is not asked instead.
    for (const MessageRequest& r : rec.asked) EXPECT_NE(r.title, QStringLiteral("Select cycle length"));
    // The chooser is a local of this round, so its pointer is withdrawn before it goes out of
    // scope.
    SetFileChooser(nullptr);
    s.MainForm->CleanAllData(true);
  }
}
