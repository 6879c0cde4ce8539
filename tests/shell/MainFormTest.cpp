/*
 * Tests the shell around the main window in three layers. Plain checks come first: the recent file
 * list, the default folder and the docking rules, which need no window. The MainForm fixture then
 * starts the whole program in-process through StartCorvanta, against a memory settings store, a
 * temporary folder and a message sink that records questions and gives prepared answers. Docking
 * builds on it with a started, shown window for layout tests. Diagrams, document context and error
 * store are global, so the fixture resets them around each test, after the started program has
 * been destroyed.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>

#include "appbase/DebugLog.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/FileDispatch.h"
#include "documents/UndoList.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/AboutBox.h"
#include "shell/DocumentCommands.h"
#include "shell/StartupTrace.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/common/ViewsHostDoubles.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

namespace {

// The recent list tests use these names without creating the files, so adding and loading entries
// must work for paths that are not on disk.
QString f(int i) { return QStringLiteral("/data/plan%1.Dgm").arg(i); }

// Reads the stored recent files straight from the settings, past TMRUFileList, so that a value
// left behind by a shorter list shows up as an extra entry. The sort is by text, which would put
// F10 before F2, so expected lists written in number order fit up to ten entries.
QStringList storedMRU(SettingsStore* store) {
  TRegistry reg(store);
  reg.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\MRU Items"));
  QStringList out;
  for (const QString& name : reg.GetValueNames()) out << name + QLatin1Char('=') + reg.ReadString(name);
  out.sort();
  return out;
}

}  // namespace

TEST(MRUFileList, MostRecentFirstAtMostSixteen) {
  auto store = makeMemorySettingsStore();
  TMRUFileList list(store.get());
  // Seventeen names go into a list of sixteen. Each new one goes to the front, so the result runs
  // from f(16) down to f(1).
  for (int i = 0; i < 17; ++i) list.AddItem(f(i));
  ASSERT_EQ(list.Items().size(), 16);
  EXPECT_EQ(list.Items().first(), f(16));
  EXPECT_EQ(list.Items().last(), f(1));  // f(0) dropped off

  list.AddItem(f(5));  // moves to the front, nothing dropped
  EXPECT_EQ(list.Items().size(), 16);
  EXPECT_EQ(list.Items().first(), f(5));
  EXPECT_EQ(list.Items().count(f(5)), 1);
  // The former first entry moves down by one place; the entries that were behind f(5) keep their
  // positions.
  EXPECT_EQ(list.Items()[1], f(16));

  // Stored as F0 (most recent) to F15, read back the same.
  TRegistry reg(store.get());
  ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\MRU Items")));
  EXPECT_EQ(reg.ReadString(QStringLiteral("F0")), f(5));
  // f(1) is still the oldest, because moving f(5) forward took it from the middle of the list.
  EXPECT_EQ(reg.ReadString(QStringLiteral("F15")), f(1));
  // Numbering starts at F0, so sixteen entries end at F15 and an F16 would mean that the limit was
  // not kept in the store.
  EXPECT_FALSE(reg.ValueExists(QStringLiteral("F16")));
  TMRUFileList again(store.get());
  // A second list on the same store has to be filled by Load. The files do not exist, so equality
  // also shows that loading by itself does not drop missing files; that is the work of
  // RemoveObsoleteItems.
  again.Load();
  EXPECT_EQ(again.Items(), list.Items());
}

TEST(MRUFileList, RemovingEntriesLeavesNoStaleValues) {
  // Four entries, of which only the second and the fourth are on disk.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Hides the file-level f, because these entries need paths in a folder where some of them can
  // really be created.
  auto f = [&dir](int i) { return dir.filePath(QStringLiteral("plan%1.Dgm").arg(i)); };
  for (int i : {1, 3}) {
    QFile file(f(i));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  auto store = makeMemorySettingsStore();
  TMRUFileList list(store.get());
  // Adding 0 to 3 gives the order 3, 2, 1, 0. With 0 and 2 missing on disk, 3 and 1 remain in that
  // order.
  for (int i = 0; i < 4; ++i) list.AddItem(f(i));
  list.RemoveObsoleteItems();
  EXPECT_EQ(list.Items(), (QStringList{f(3), f(1)}));
  // The remaining entries are renumbered without gaps, and the former F2 and F3 must be gone from
  // the store, or the next load would bring them back.
  EXPECT_EQ(storedMRU(store.get()), (QStringList{QStringLiteral("F0=") + f(3), QStringLiteral("F1=") + f(1)}));
  list.RemoveItem(f(3));
  // Removing the first entry moves f(1) from F1 to F0, and the old F1 is deleted.
  EXPECT_EQ(storedMRU(store.get()), QStringList{QStringLiteral("F0=") + f(1)});
}

TEST(MRUFileList, ShortenedCaptionFitsTheWidth) {
  const QFontMetrics fm{QFont()};
  // The folder of 200 letters makes the path far longer than a menu caption should be, while the
  // part that tells files apart is at the end.
  const QString longName =
      QStringLiteral("/home/engineer/projects/") + QString(200, QLatin1Char('x')) + QStringLiteral("/Main Street.Dgm");
  const QString shortName = TMRUFileList::ShortenedCaption(longName, fm);
  EXPECT_LE(fm.horizontalAdvance(shortName), kMRUCaptionWidth);
  // Just the tail of the file name is checked, which leaves open how much of the front part is cut
  // for the font in use.
  EXPECT_TRUE(shortName.endsWith(QStringLiteral("Street.Dgm")));
  // A name that already fits comes back unchanged.
  EXPECT_EQ(TMRUFileList::ShortenedCaption(QStringLiteral("/a.Dgm"), fm), QStringLiteral("/a.Dgm"));
}

TEST(DefaultFolder, FirstRecentFolderOutsideTheSamples) {
  const QString samples = QStringLiteral("/opt/corvanta/Samples/");
  const QString docs = QStringLiteral("/home/u/Documents");
  // The second path differs from the samples folder in letter case and still counts as a sample,
  // so the comparison ignores case. With nothing else in the list, the documents folder is
  // returned as given, without a slash added.
  EXPECT_EQ(DefaultFolderFromMRU(
                {QStringLiteral("/opt/corvanta/Samples/a.Dgm"), QStringLiteral("/OPT/Corvanta/samples/b.Dgm")}, samples,
                docs),
            docs);
  // The first entry is a sample and the second has no folder part, so the third decides. The
  // search stops there, before /srv/other, and the result ends in a slash.
  EXPECT_EQ(DefaultFolderFromMRU({QStringLiteral("/opt/corvanta/Samples/a.Dgm"), QStringLiteral("noFolder.Dgm"),
                                  QStringLiteral("/srv/plans/c.Dgm"), QStringLiteral("/srv/other/d.Dgm")},
                                 samples, docs),
            QStringLiteral("/srv/plans/"));
  EXPECT_EQ(DefaultFolderFromMRU({}, samples, docs), docs);
}

TEST(DockingRules, ShortWindowAndSide) {
  // (client - 2*4 - 2*23) div 3 < 410: 1284 gives 410, 1283 gives 409
  EXPECT_FALSE(IsShortMainWindow(1284, 4, 23));
  EXPECT_TRUE(IsShortMainWindow(1283, 4, 23));
  // The views go on top when the first extent is larger than the second, as with 3000 against
  // 1000. Equal extents count as not wide and give the left side. The last argument set to true
  // gives the left side even for the wide case.
  EXPECT_EQ(AuxiliaryViewsSide(1000, 3000, false), Qt::LeftDockWidgetArea);
  EXPECT_EQ(AuxiliaryViewsSide(1000, 1000, false), Qt::LeftDockWidgetArea);
  EXPECT_EQ(AuxiliaryViewsSide(3000, 1000, false), Qt::TopDockWidgetArea);
  EXPECT_EQ(AuxiliaryViewsSide(3000, 1000, true), Qt::LeftDockWidgetArea);
  // The diagrams are docked opposite the auxiliary views, so views on top put the diagrams at the
  // bottom.
  EXPECT_EQ(OppositeSide(Qt::LeftDockWidgetArea), Qt::RightDockWidgetArea);
  EXPECT_EQ(OppositeSide(Qt::TopDockWidgetArea), Qt::BottomDockWidgetArea);
}

TEST(DockingRules, VisibleDiagramSelection) {
  // Builds a candidate for a visible window that is neither minimized nor maximized, with the
  // given number of intersections as its length.
  auto visible = [](int count) {
    DiagramDockCandidate c;
    c.IntCount = count;
    c.Visible = true;
    return c;
  };
  // Nine visible windows with distinct lengths: the six longest stay visible.
  std::vector<DiagramDockCandidate> nine;
  for (int n : {5, 12, 3, 9, 20, 7, 15, 4, 11}) nine.push_back(visible(n));
  DiagramDockChoice r = ChooseDiagramDocking(nine, false);
  // By length the choice is 20, 15, 12, 11, 9, 7, at indices 4, 6, 1, 8, 3, 5. Visible lists them
  // in index order, not by length.
  EXPECT_EQ(r.Visible, (std::vector<int>{1, 3, 4, 5, 6, 8}));
  // The hidden ones come shortest first: lengths 3, 4 and 5 at indices 2, 7 and 0.
  EXPECT_EQ(r.Hidden, (std::vector<int>{2, 7, 0}));
  // -1 stands for no front window, as none of the nine is maximized.
  EXPECT_EQ(r.Front, -1);
  // With the second argument true the limit of six does not apply, and all nine stay visible.
  r = ChooseDiagramDocking(nine, true);
  EXPECT_EQ(r.Visible.size(), 9u);

  // No visible window: all hidden ones become visible; a stored maximized
  // window that was not docked is the front one.
  std::vector<DiagramDockCandidate> hidden(3);
  // Windows 1 and 2 are both stored as maximized. Window 2 also has a stored dock state, which
  // rules it out, so window 1 becomes the front one.
  hidden[1].StoredWindowState = 2;
  hidden[2].StoredWindowState = 2;
  hidden[2].StoredDockState = 1;
  r = ChooseDiagramDocking(hidden, false);
  EXPECT_EQ(r.Visible, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(r.Hidden.empty());
  EXPECT_EQ(r.Front, 1);
  // The same argument also stops hidden windows from being made visible when none is shown.
  r = ChooseDiagramDocking(hidden, true);
  EXPECT_TRUE(r.Visible.empty());
  EXPECT_EQ(r.Hidden.size(), 3u);

  // A minimized window counts as hidden; a maximized visible one is in front.
  std::vector<DiagramDockCandidate> mixed{visible(3), visible(4), visible(5)};
  mixed[0].Minimized = true;
  mixed[2].Maximized = true;
  r = ChooseDiagramDocking(mixed, false);
  // Two windows remain after the minimized one is taken out, well below six, so length plays no
  // part here.
  EXPECT_EQ(r.Visible, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.Hidden, std::vector<int>{0});
  EXPECT_EQ(r.Front, 2);
}

// ---------------------------------------------------------------------------

namespace {

// Fixture for tests that start the program. It does not start it itself: a test first prepares the
// settings and files that StartCorvanta reads, then calls it. Tests that keep the result in a
// local variable have destroyed it by the time TearDown runs.
class MainForm : public ::testing::Test {
 protected:
  // Clears global state left by an earlier test before anything is started. A failed assertion
  // here makes the test framework skip the test body.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ResetForMainWindowTest();
    SetVoDataModuleHost(nullptr);
  }
  // Takes back the screen description a test may have set and empties the global document, so that
  // the next test in the same process begins without diagrams or stored errors.
  void TearDown() override {
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  // Reads the value directly from the store, not from the window. A value that was not written
  // comes back empty, which the cancel test relies on to show that nothing was saved.
  QString desktopValue(const QString& ident) {
    TRegistry reg(settings.get());
    reg.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\Desktop"));
    return reg.ReadString(ident);
  }
  // Two diagrams and a cleared saved flag are what makes closing the main window ask whether to
  // save. The count of two is also what tests compare with to see that the document survived.
  void makeSubstantialChangedDocument() {
    Diagrams().Add(std::make_unique<TDiagramRoute>());
    Diagrams().Add(std::make_unique<TDiagramRoute>());
    DocumentContext::instance().DocumentSaved = false;
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  // Must be declared after settings, since it takes the store's address. Members are destroyed in
  // reverse order, so the scope ends before the store is freed. The same holds for rec and
  // sinkScope below.
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace

TEST_F(MainForm, StartsWithAnEmptyUntitledDocumentAndDisplayOn) {
  TRegistry reg(settings.get());
  // The list is written before the start, because the program loads it and removes missing files
  // while starting.
  ASSERT_TRUE(reg.OpenKey(kProgramKey + QStringLiteral("\\MRU Items"), true));
  const QString present = QDir(dir.path()).filePath(QStringLiteral("present.Dgm"));
  // Opening for writing creates the empty file; the temporary QFile closes it at the end of the
  // statement.
  QFile(present).open(QIODevice::WriteOnly);
  reg.WriteString(QStringLiteral("F0"), QDir(dir.path()).filePath(QStringLiteral("gone.Dgm")));
  reg.WriteString(QStringLiteral("F1"), present);

  // The second argument acts as the program's folder: the help file and the users manual are
  // expected in it.
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  EXPECT_EQ(s.MainForm->windowTitle(), QStringLiteral("Corvanta"));
  EXPECT_EQ(s.MainForm->OriginalCaption, QStringLiteral("Corvanta"));
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, QStringLiteral("NoName.Dgm"));
  EXPECT_TRUE(GetDisplayErrorMsgDlg());
  // Both sides are compared as the interface type, since an object with several base classes can
  // have a different address for each of them.
  EXPECT_EQ(&MainFormServices(), static_cast<IMainFormServices*>(s.MainForm.get()));
  EXPECT_FALSE(DocumentUndoList().MenuEnabled());  // the document's list, empty at the start
  EXPECT_EQ(s.MainForm->MRUFileList.Items(), QStringList{present});  // the missing file was removed
  // The default folder follows from the one recent file that is left, and has the closing slash
  // that DefaultFolderFromMRU gives.
  EXPECT_EQ(s.MainForm->DefaultFolder, dir.path() + QLatin1Char('/'));
  EXPECT_EQ(s.MainForm->HelpFile, QDir(dir.path()).filePath(QStringLiteral("Corvanta.chm")));
  EXPECT_EQ(s.AppDataModule->UsersManualFullName, QDir(dir.path()).filePath(QStringLiteral("Users Manual 11.0.pdf")));
  // The manual's full name is filled in although the temporary folder holds no such file; this
  // flag is what reports that there is none to offer.
  EXPECT_FALSE(s.AppDataModule->UsersManualVisible);
  EXPECT_FALSE(s.AppDataModule->LessonaryVisible);
  EXPECT_EQ(s.AppDataModule->CF_VORNADGM, QStringLiteral("VORNA Diagram"));
  EXPECT_EQ(s.AppDataModule->CF_VORNAINT, QStringLiteral("VORNA Intersection"));
  EXPECT_EQ(s.AppDataModule->CF_VORNATPL, QStringLiteral("VORNA Template"));
}

// Started without a file, from a folder of its own, the program's Open,
// Save and merge dialogs start in the default folder: the folder of the
// most recent file outside the samples, or the folder the preferences
// specify when they say to start there; never where the program was started.
TEST_F(MainForm, FileDialogsStartInTheDefaultFolder) {
  // Three different folders, so that the folder a dialog shows tells which rule chose it.
  const QString recent = dir.filePath(QStringLiteral("recent"));
  const QString specified = dir.filePath(QStringLiteral("specified"));
  const QString started = dir.filePath(QStringLiteral("started"));
  for (const QString& folder : {recent, specified, started}) ASSERT_TRUE(QDir().mkpath(folder));
  const QString plan = QDir(recent).filePath(QStringLiteral("Plan.Dgm"));
  // The file has to exist, or the start would remove it from the recent list and with it the
  // folder expected in the first pass.
  ASSERT_TRUE(QFile(plan).open(QIODevice::WriteOnly));
  TRegistry reg(settings.get());
  ASSERT_TRUE(reg.OpenKey(kProgramKey + QStringLiteral("\\MRU Items"), true));
  reg.WriteString(QStringLiteral("F0"), plan);
  const QString previousDir = QDir::currentPath();
  // The current directory differs from both expected folders, so a dialog that falls back on it is
  // noticed. It belongs to the whole process and is set back at the end.
  QDir::setCurrent(started);
  // With no replacement chooser set, the commands open a QFileDialog, which the timer below looks
  // for.
  SetFileChooser(nullptr);
  for (const bool useSpecified : {false, true}) {
    SCOPED_TRACE(useSpecified ? "the specified folder" : "the most recent folder");
    ResetPreferences();
    Preferences().DefaultParams.setFlag(DefaultParamRecord::UseSpecifiedFolder, useSpecified);
    Preferences().DefaultParams.SpecifiedFolder.set(specified);
    // The preferences are saved and then reset in memory, so the started program has to get the
    // choice of folder from the store.
    ASSERT_TRUE(SaveConfiguration(Preferences(), settings.get()));
    ResetPreferences();
    CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
    s.MainForm->resize(1000, 700);
    s.MainForm->show();
    // The sample's diagrams merged into the untitled document (a merge
    // leaves the dialogs where they start).
    ASSERT_TRUE(ReadUnknownFile(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), false, false));
    // Whether a command is enabled is worked out here, after the diagrams are in; the check of
    // isEnabled below depends on it.
    s.MainForm->CommandSet->UpdateActions();
    for (const char* command : {"FileOpen", "FileSaveAs", "FileDiagramMerge", "FileTimingPlanMerge"}) {
      SCOPED_TRACE(command);
      QString folder;
      QTimer poll;
      poll.setInterval(20);
      // Triggering the command blocks in the dialog's own event loop, so the dialog is read and
      // dismissed from a timer that fires inside that loop.
      QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The dialog may not be up yet at the first tick; returning leaves the timer running for
        // another try 20 ms later.
        if (!d || !d->isVisible()) return;
        poll.stop();
        folder = d->directory().absolutePath();
        d->reject();
      });
      poll.start();
      QAction* action = s.MainForm->CommandSet->Action(QString::fromLatin1(command));
      ASSERT_NE(action, nullptr);
      ASSERT_TRUE(action->isEnabled());
      action->trigger();
      poll.stop();
      // If no dialog appeared, folder is still empty and the comparison fails, so a command that
      // does nothing does not pass.
      EXPECT_EQ(QDir::cleanPath(folder), QDir::cleanPath(useSpecified ? specified : recent));
    }
    // Marks the merged diagrams as saved, so that closing the window does not ask about them.
    // Emptying the diagrams afterwards gives the second pass a fresh start.
    DocumentContext::instance().DocumentSaved = true;
    s.MainForm->close();
    Diagrams().reset();
  }
  QDir::setCurrent(previousDir);
}

TEST_F(MainForm, ManualInDocsIsUsedOnlyWhenNewerOrAlone) {
  const QString a = QDir(dir.path()).filePath(QStringLiteral("Users Manual 11.0.pdf"));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Docs")));
  const QString b = QDir(dir.path()).filePath(QStringLiteral("Docs/Users Manual 11.0.pdf"));
  // Creates or empties the file, then sets its modification time in a second session. setFileTime
  // needs an open file, and nothing is written after the time is set.
  auto make = [](const QString& path, const QDateTime& time) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
  };
  const QDateTime t0(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
  make(b, t0);
  EXPECT_EQ(ChooseUsersManual(dir.path()), b);  // B only
  make(a, t0);
  EXPECT_EQ(ChooseUsersManual(dir.path()), a);  // equal times keep A
  // The copy in Docs wins with a time 60 seconds later; the next step sets the other one to 120
  // seconds, which is newer again.
  make(b, t0.addSecs(60));
  EXPECT_EQ(ChooseUsersManual(dir.path()), b);  // B newer
  make(a, t0.addSecs(120));
  EXPECT_EQ(ChooseUsersManual(dir.path()), a);  // A newer
}

TEST_F(MainForm, CancelOnSaveChangesKeepsTheWindowAndDocument) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  s.MainForm->show();
  // The document's folder is a plain file, so a save cannot succeed (the
  // tests run as root, where permissions would not stop it).
  const QString blocker = dir.path() + QStringLiteral("/blocker");
  QFile blockerFile(blocker);
  ASSERT_TRUE(blockerFile.open(QIODevice::WriteOnly));
  blockerFile.close();
  const QString docName = blocker + QStringLiteral("/Main Street.Dgm");
  // The path leads through a plain file as if it were a folder, so the failure does not depend on
  // the user's rights.
  DocumentContext::instance().DocumentFileName = docName;
  makeSubstantialChangedDocument();
  rec.answers = {mrCancel};
  EXPECT_FALSE(s.MainForm->close());
  EXPECT_TRUE(s.MainForm->isVisible());
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].text, QStringLiteral("Save changes to diagram file?"));
  EXPECT_EQ(rec.asked[0].helpContext, 83);
  EXPECT_EQ(Diagrams().Count(), 2);
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, docName);
  // The window's place is stored when closing goes through; a cancelled close writes nothing.
  EXPECT_TRUE(desktopValue(QStringLiteral("MainWindow")).isEmpty());

  // Yes with a save that fails: the window and the document stay too, and
  // the failure is shown.
  rec.asked.clear();
  // Asked messages were cleared just before, so the count of two below covers this attempt alone.
  rec.answers = {mrYes};
  EXPECT_FALSE(s.MainForm->close());
  EXPECT_TRUE(s.MainForm->isVisible());
  EXPECT_EQ(Diagrams().Count(), 2);
  EXPECT_FALSE(QFileInfo::exists(docName));
  // The question, then one message: no lock warning or backup question on the way.
  ASSERT_EQ(rec.asked.size(), 2u);
  EXPECT_EQ(rec.asked.back().type, mtError);
  EXPECT_TRUE(rec.asked.back().text.startsWith(QStringLiteral("Cannot save file:\r\t\"") + docName +
                                               QStringLiteral("\"\rNo file can be created in the folder")))
      << rec.asked.back().text.toStdString();
  // A failed save must leave the document marked as changed, or the next close would drop it
  // without asking.
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  // No drops the changes: the window closes, saving its place and clearing the data.
  rec.answers = {mrNo};
  // Known numbers are set right before closing, so that the stored text can be compared exactly.
  s.MainForm->setGeometry(40, 50, 900, 600);
  EXPECT_TRUE(s.MainForm->close());
  EXPECT_EQ(desktopValue(QStringLiteral("MainWindow")), QStringLiteral("L=40,T=50,W=900,H=600,State=0"));
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, QStringLiteral("NoName.Dgm"));
}

TEST_F(MainForm, StoredMainWindowPlaceIsRestored) {
  TRegistry reg(settings.get());
  ASSERT_TRUE(reg.OpenKey(kProgramKey + QStringLiteral("\\Desktop"), true));
  // A place outside the screen to the left and far below it. On restoring, the size is kept while
  // the left edge moves from -20 to 0 and the top from 5000 to 810.
  reg.WriteString(QStringLiteral("MainWindow"), QStringLiteral("L=-20,T=5000,W=1000,H=700,State=0"));
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  EXPECT_EQ(s.MainForm->geometry(), QRect(0, 810, 1000, 700));
}

// Objects go in the reverse order of creation; the main window's second
// clean-up finds the central data module and the views gone.
TEST_F(MainForm, ShutDownInReverseOrderToleratesViewsThatAreGone) {
  // A QPointer becomes null when its object is deleted, so it can be tested after the window may
  // be gone.
  QPointer<TDiagramOutlineDlg> outline;
  IntersectionLink listed;  // the intersection whose links the outline lists until it is cleared
  // Declared outside the block, because the handlers still write to it while the startup object is
  // being destroyed at the block's end.
  QStringList destroyed;
  {
    CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
    s.MainForm->ShowAuxiliaryViewsDocked(Qt::LeftDockWidgetArea, false);
    outline = TDiagramOutlineDlg::Outline;
    ASSERT_TRUE(outline);
    // Gives the outline something to clear, so that the null found after closing proves that the
    // first clean-up reached it.
    outline->ShowLinksIntersect = &listed;
    // Makes closing delete the outline, so that it is already gone when the second clean-up runs
    // during destruction.
    outline->setAttribute(Qt::WA_DeleteOnClose);
    // Each name is copied when the handler is connected, so the handler does not have to ask an
    // object that is already being destroyed.
    for (QObject* o : std::initializer_list<QObject*>{s.AppDataModule.get(), s.MainForm.get(), s.DataModule.get()})
      QObject::connect(o, &QObject::destroyed, [&destroyed, name = o->objectName()] { destroyed << name; });
    s.MainForm->show();
    EXPECT_TRUE(s.MainForm->close());
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->ShowLinksIntersect, nullptr);  // cleared with the document
    // Deletion on close is deferred and no event loop is running here, so the pending deletions
    // are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(outline);  // closed with the main window
  }
  // The order can be read after the block, when all three objects are gone: the data module of the
  // views first, then the main window, then the application's data module.
  EXPECT_EQ(destroyed, (QStringList{QStringLiteral("VoDataModule"), QStringLiteral("CorvantaMainForm"),
                                    QStringLiteral("ApplicationDataModule")}));
  EXPECT_EQ(TDiagramOutlineDlg::Outline, nullptr);  // the second clean-up found no outline to clear
  EXPECT_EQ(CorvantaMainForm, nullptr);
  EXPECT_EQ(VoDataModule, nullptr);
  EXPECT_EQ(ApplicationDataModule, nullptr);
  // The start switched the display of error messages on; shutting down switches it off again.
  EXPECT_FALSE(GetDisplayErrorMsgDlg());
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, QStringLiteral("NoName.Dgm"));
}

// ---------------------------------------------------------------------------
// Docking with stand-in views

namespace {

// Fixture with a started program whose main window is shown at 1600 x 1300. Tests place plain
// QDockWidgets or the program's own views in it and ask Qt where they ended up.
class Docking : public MainForm {
 protected:
  void SetUp() override {
    MainForm::SetUp();
    startup = std::make_unique<CorvantaStartup>(StartCorvanta({QStringLiteral("corvanta")}, dir.path()));
    form = startup->MainForm.get();
    form->resize(1600, 1300);
    form->show();
  }
  // The program has to go first: its shutdown still uses the global document that the base class
  // resets.
  void TearDown() override {
    startup.reset();
    MainForm::TearDown();
  }
  // The program's auxiliary views, as far as they exist.
  void takeViews() {
    // Copies the global pointers as they are at this moment, so it has to be called after the
    // views were created. The QPointers do not own the views.
    network = TNetworkView::NetworkView;
    outline = TDiagramOutlineDlg::Outline;
    gps = TGPSStatusForm::Instance;
  }
  // Qt lists the other members of a's tab group without a itself, so this holds for two different
  // windows sharing one group.
  static bool tabbedTogether(QMainWindow* w, QDockWidget* a, QDockWidget* b) {
    return w->tabifiedDockWidgets(a).contains(b);
  }

  std::unique_ptr<CorvantaStartup> startup;
  // Owned by startup and valid until that is reset.
  TCorvantaMainForm* form = nullptr;
  QPointer<QDockWidget> network, outline, gps;
};

}  // namespace

// A first start with no stored positions, as a new user sees it on a
// 1600 x 1000 screen: the window takes most of the screen, and the sample's
// diagrams get two thirds of it beside the views' third.
TEST_F(MainForm, FirstStartGivesTheDiagramsTwoThirdsOfASensibleWindow) {
  // Static, because the provider is handed over by address and stays in use until TearDown takes
  // it back, after this function's locals are gone.
  static ScreenMetrics fixedScreen;
  fixedScreen = [] {
    ScreenMetrics m;
    m.Screen = m.WorkArea = QRect(0, 0, 1600, 1000);
    m.Screens = {m.Screen};
    return m;
  }();
  // Has to come before the start, which works out the window's first size from this screen.
  SetScreenMetricsProvider(&fixedScreen);
  {
    TRegistry reg;
    if (reg.OpenKey(kProgramKey + QStringLiteral("\\Desktop"), false)) reg.DeleteValue(QStringLiteral("MainWindow"));
  }
  const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
  // Works on a copy, since opening a document creates a lock file beside it.
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), file));
  auto startup = std::make_unique<CorvantaStartup>(StartCorvanta({QStringLiteral("corvanta"), file}, dir.path()));
  TCorvantaMainForm* form = startup->MainForm.get();
  // Seven eighths of the screen in each direction: 1600 gives 1400 and 1000 gives 875.
  EXPECT_EQ(form->size(), QSize(1400, 875));
  EXPECT_EQ(form->geometry().center(), QRect(0, 0, 1600, 1000).center());
  // The file named on the command line opens once the windows are up.
  ShowAsStarted(*startup);
  ASSERT_EQ(Diagrams().Count(), 2);

  QDockWidget* views = nullptr;
  QList<QDockWidget*> diagrams;
  for (QDockWidget* d : form->findChildren<QDockWidget*>()) {
    // A page behind another tab is not floating but has an empty visible region. Skipping it
    // leaves one dock widget for each panel, the front page, whose width is the panel's width.
    if (d->isFloating() || !d->isVisibleTo(form) || d->visibleRegion().isEmpty()) continue;
    if (qobject_cast<TDiagramForm*>(d))
      diagrams << d;
    else if (form->dockWidgetArea(d) == Qt::LeftDockWidgetArea)
      views = d;
  }
  ASSERT_NE(views, nullptr);
  ASSERT_EQ(diagrams.size(), 1);  // the two diagrams are tab pages of one panel
  EXPECT_EQ(form->dockWidgetArea(diagrams[0]), Qt::RightDockWidgetArea);
  const double room = form->width();
  // With a width of 1400 the views should take about 467 pixels. The tolerance of 0.03 allows 42
  // pixels either way, for example for the separator between the panels.
  EXPECT_NEAR(views->width() / room, 1.0 / 3, 0.03) << views->width() << " of " << room;
  EXPECT_NEAR(diagrams[0]->width() / room, 2.0 / 3, 0.03) << diagrams[0]->width() << " of " << room;
  startup.reset();
}

TEST_F(Docking, AuxiliaryViewsAreTabPagesOfOnePanel) {
  form->ShowAuxiliaryViewsDocked(Qt::TopDockWidgetArea, false);
  takeViews();
  ASSERT_TRUE(network && outline && gps);
  for (QDockWidget* d : {network.data(), outline.data(), gps.data()}) {
    EXPECT_EQ(form->dockWidgetArea(d), Qt::TopDockWidgetArea) << d->objectName().toStdString();
    EXPECT_TRUE(d->isVisibleTo(form));
  }
  // Sharing an area is not enough, as docked windows can also lie side by side; the tab group is
  // checked separately.
  EXPECT_TRUE(tabbedTogether(form, outline, network));
  EXPECT_TRUE(tabbedTogether(form, outline, gps));

  // With the views existing and no forcing, they stay where the user put them.
  form->addDockWidget(Qt::BottomDockWidgetArea, gps);
  form->ShowAuxiliaryViewsDocked(Qt::LeftDockWidgetArea, false);
  EXPECT_EQ(form->dockWidgetArea(network), Qt::TopDockWidgetArea);
  EXPECT_EQ(form->dockWidgetArea(gps), Qt::BottomDockWidgetArea);
  // With true the views are moved even though they exist, including the one that was moved to the
  // bottom.
  form->ShowAuxiliaryViewsDocked(Qt::LeftDockWidgetArea, true);
  EXPECT_EQ(form->dockWidgetArea(network), Qt::LeftDockWidgetArea);
  EXPECT_EQ(form->dockWidgetArea(gps), Qt::LeftDockWidgetArea);
}

TEST_F(Docking, OnlyTheMissingViewJoinsTheExistingOne) {
  // Just one view exists and is docked on the right. The left side asked for below gives way to
  // it, and the two new views join its tab group.
  network = TNetworkView::ShowNetworkView(false, form);
  form->addDockWidget(Qt::RightDockWidgetArea, network);
  form->ShowAuxiliaryViewsDocked(Qt::LeftDockWidgetArea, false);
  takeViews();
  EXPECT_EQ(form->dockWidgetArea(outline), Qt::RightDockWidgetArea);
  EXPECT_TRUE(tabbedTogether(form, network, outline));
  EXPECT_TRUE(tabbedTogether(form, outline, gps));
}

TEST_F(Docking, AddAsTabDockPageNeedsADockedExistingForm) {
  // Has no parent and was not docked in the main window, so there is no place for the page to
  // join. As a local it is freed at the end of the test, while the other windows belong to form.
  QDockWidget loose(QStringLiteral("Loose"));
  QDockWidget* page = new QDockWidget(QStringLiteral("Page"), form);
  form->AddAsTabDockPage(&loose, page);
  EXPECT_EQ(form->dockWidgetArea(page), Qt::NoDockWidgetArea);
  QDockWidget* existing = new QDockWidget(QStringLiteral("Existing"), form);
  form->addDockWidget(Qt::BottomDockWidgetArea, existing);
  existing->show();
  page->show();
  form->AddAsTabDockPage(existing, page);
  EXPECT_EQ(form->dockWidgetArea(page), Qt::BottomDockWidgetArea);
  EXPECT_TRUE(tabbedTogether(form, existing, page));
  form->AddAsTabDockPage(existing, nullptr);  // harmless
}

// A window the user floated is not docked by a page added beside it: the
// page floats over it.
TEST_F(Docking, APageBesideAFloatingFormFloatsOverIt) {
  QDockWidget* existing = new QDockWidget(QStringLiteral("Existing"), form);
  form->addDockWidget(Qt::RightDockWidgetArea, existing);
  existing->show();
  // Docked first and floated afterwards: Qt remembers the last area of a floating window, which is
  // why the page is also expected to report the right side at the end.
  existing->setFloating(true);
  existing->setGeometry(120, 90, 500, 350);
  QDockWidget* page = new QDockWidget(QStringLiteral("Page"), form);
  page->show();
  form->AddAsTabDockPage(existing, page);
  QCoreApplication::processEvents();
  EXPECT_TRUE(existing->isFloating());
  EXPECT_EQ(existing->geometry(), QRect(120, 90, 500, 350));
  EXPECT_TRUE(page->isFloating());
  EXPECT_EQ(page->geometry(), existing->geometry());
  EXPECT_EQ(form->dockWidgetArea(page), Qt::RightDockWidgetArea);
}

// A docked window's tab shows its title as written: "&" is no mnemonic.
TEST_F(Docking, ATabShowsTheAmpersandOfItsTitle) {
  QDockWidget* existing = new QDockWidget(QStringLiteral("Existing"), form);
  form->addDockWidget(Qt::BottomDockWidgetArea, existing);
  const QString title = QStringLiteral("Travel Time & Delay Report for Main & 1st");
  QDockWidget* report = new QDockWidget(title, form);
  existing->show();
  report->show();
  form->AddAsTabDockPage(existing, report);
  QCoreApplication::processEvents();
  QTabBar* tabs = nullptr;
  int index = -1;
  // The tab bar is created by Qt when windows are tabbed, so it is found through its text. The
  // match also shows that the tab keeps the title unescaped.
  for (QTabBar* t : form->findChildren<QTabBar*>())
    for (int i = 0; i < t->count(); ++i)
      if (t->tabText(i) == title) tabs = t, index = i;
  ASSERT_NE(tabs, nullptr);
  // Draws just the label into an image of fixed size. Font, shape and rectangle stay the same
  // between calls, so two images differ only through the style and the text.
  auto draw = [&](QStyle* style, const QString& text) {
    QStyleOptionTab option;
    option.initFrom(tabs);
    option.rect = QRect(0, 0, 420, 28);
    option.shape = tabs->shape();
    option.text = text;
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    style->drawControl(QStyle::CE_TabBarTabLabel, &option, &painter, tabs);
    return image;
  };
  // In Qt a doubled "&" draws one literal "&", while a single one marks the next character as a
  // mnemonic.
  QString escaped = title;
  escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
  // The tab bar's own style with the plain title must give the same pixels as the application's
  // style with the escaped title.
  const QImage shown = draw(tabs->style(), tabs->tabText(index));
  EXPECT_EQ(shown, draw(QApplication::style(), escaped));
  EXPECT_NE(shown, draw(QApplication::style(), title));  // what a mnemonic would make of it
  // Measured with the "&" it shows.
  const int plain = QFontMetrics(tabs->font()).horizontalAdvance(QStringLiteral("&"));
  QStyleOptionTab option;
  option.initFrom(tabs);
  option.text = title;
  EXPECT_EQ(
      tabs->style()->sizeFromContents(QStyle::CT_TabBarTab, &option, QSize(100, 20), tabs).width(),
      QApplication::style()->sizeFromContents(QStyle::CT_TabBarTab, &option, QSize(100, 20), tabs).width() + 2 * plain);
}

TEST_F(Docking, BringToForeRestoresAndPullsBackOffScreenWindows) {
  QWidget floating;
  // Reaches from -500 to -200 across and from -400 to -200 down, so no part lies at positive
  // coordinates.
  floating.setGeometry(-500, -400, 300, 200);
  floating.show();
  floating.setWindowState(Qt::WindowMinimized);
  form->BringToFore(&floating);
  EXPECT_FALSE(floating.isMinimized());
  EXPECT_TRUE(floating.isVisible());
  // bottom edge 2 * (4 + 23) below the top, right edge 2 * (4 + 17) from the left
  EXPECT_EQ(floating.frameGeometry().bottom() + 1, 54);
  // QRect::right() is left + width - 1, so one is added to get the outer edge; bottom() works the
  // same way.
  EXPECT_EQ(floating.frameGeometry().right() + 1, 42);
  // A null window is accepted and ignored.
  form->BringToFore(nullptr);
}

TEST_F(Docking, DefaultLayoutKeepsTheSixLongestDiagramsVisible) {
  std::vector<QDockWidget*> windows;
  // The same lengths as in VisibleDiagramSelection, so the expected choice is known; here it is
  // followed through to real windows.
  const int lengths[] = {5, 12, 3, 9, 20, 7, 15, 4, 11};
  for (int i = 0; i < 9; ++i) {
    auto* w = new QDockWidget(QStringLiteral("Diagram %1").arg(i + 1), form);
    // Floated and shown, so that each counts as visible when its candidate is filled in, and
    // docking has something to change.
    w->setFloating(true);
    w->show();
    windows.push_back(w);
  }
  std::vector<DiagramDockCandidate> c;
  for (int i = 0; i < 9; ++i) {
    DiagramDockCandidate d;
    d.Window = windows[size_t(i)];
    d.IntCount = lengths[i];
    d.Visible = windows[size_t(i)]->isVisible();
    c.push_back(d);
  }
  // A wide network on a tall window: views on top, diagrams at the bottom.
  form->DefaultDesktopDocking(c, QSizeF(5000, 1000), true, false);
  takeViews();
  EXPECT_EQ(form->dockWidgetArea(outline), Qt::TopDockWidgetArea);
  int shown = 0;
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    // All nine are docked at the bottom, the hidden ones too; hiding affects whether a window is
    // shown, not where it belongs.
    EXPECT_EQ(form->dockWidgetArea(windows[size_t(i)]), Qt::BottomDockWidgetArea);
    EXPECT_FALSE(windows[size_t(i)]->isFloating());
    const bool longest = lengths[i] >= 7;  // the three shortest are 3, 4 and 5
    EXPECT_EQ(windows[size_t(i)]->isVisibleTo(form), longest);
    shown += windows[size_t(i)]->isVisibleTo(form);
  }
  EXPECT_EQ(shown, 6);
  // These have lengths 12 and 11, so both are among the visible ones and must be pages of one
  // panel.
  EXPECT_TRUE(tabbedTogether(form, windows[1], windows[8]));
}

// ---------------------------------------------------------------------------
// Diagram windows in the main window

namespace {

// Gives the test its own copy, so that the lock file and changes stay out of the source folder.
// QFile::copy does not replace an existing file; each test has a fresh folder and calls this once.
QString copySample(const QString& folder) {
  const QString target = QDir(folder).filePath(QStringLiteral("Sample.Dgm"));
  QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), target);
  return target;
}

}  // namespace

TEST_F(MainForm, OpeningTheSampleGivesEachDiagramItsDockedWindow) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  TCorvantaMainForm* form = s.MainForm.get();
  form->resize(1200, 800);
  form->show();
  const QString file = copySample(dir.path());
  ASSERT_TRUE(form->OpenDocumentFile(file)) << GetGlobalPlainErrorMsg().toStdString();
  QCoreApplication::processEvents();

  ASSERT_EQ(Diagrams().Count(), 2);
  ASSERT_EQ(DiagramFormList().size(), 2u);
  const QStringList captions = {QStringLiteral("Lakeshore Boulevard"), QStringLiteral("Main Street")};
  std::vector<TDiagramForm*> windows;
  for (int i = 0; i < 2; ++i) {
    // Finds the window through its diagram, so the loop checks that window, caption and index
    // belong to the same position in the document.
    TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(i));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), captions[i]);
    EXPECT_EQ(w->RouteIndex, i);
    EXPECT_NE(form->dockWidgetArea(w), Qt::NoDockWidgetArea);
    EXPECT_FALSE(w->isFloating());
    windows.push_back(w);
  }
  EXPECT_TRUE(form->tabifiedDockWidgets(windows[0]).contains(windows[1]));
  // Taken while both diagram windows are listed; after the document is closed the count must be
  // lower by exactly two.
  const size_t viewsWithDiagrams = form->Views.GetTopControls().size();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Corvanta [Sample.Dgm] - AM Peak"));
  EXPECT_EQ(form->MRUFileList.Items().value(0), file);
  EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".lock")));
  EXPECT_TRUE(form->Commands.Enabled(TCommand::Close));
  EXPECT_TRUE(form->Commands.Enabled(TCommand::ChooseTimingPlan));

  // The window in front is the active one; the zoom box shows its zoom.
  TDiagramForm* front = windows[0]->isVisible() ? windows[0] : windows[1];
  // The two windows are tab pages of one group, so one of them is in front and the other reports
  // itself as not visible.
  ASSERT_TRUE(front->isVisible());
  front->FormActivate();
  EXPECT_EQ(form->Views.ActiveDiagram(), front->Route());
  EXPECT_TRUE(form->Views.ZoomBox().Enabled);
  EXPECT_EQ(form->Views.ZoomBox().ItemIndex, form->GetZoomIndex(front->GetScaleToFit(), front->GetScalingFactor()));

  // Choosing 200 % in the box zooms the active window.
  const int index200 = form->GetZoomIndex(false, 200);
  // The entry for 200 % must exist and differ from the first one, or selecting it would prove
  // nothing.
  ASSERT_GT(index200, 0);
  form->Views.ZoomBox().ItemIndex = index200;
  // Setting the index alone does not zoom; this call applies the box's choice to the active
  // window.
  form->Views.ScaleBoxChange();
  EXPECT_EQ(front->GetScalingFactor(), 200);
  EXPECT_FALSE(front->GetScaleToFit());

  // A switch of the timing plan repaints the windows with the new plan.
  front->PaintNow();
  // Counted after PaintNow, so painting that was still due is done and a higher count later comes
  // from the switch of the plan.
  const int paints = front->FullPaintCount();
  form->SwitchToTimingPlan(1, true);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Corvanta [Sample.Dgm] - PM Peak"));
  // Switching the plan is recorded as a change that can be undone.
  EXPECT_EQ(DocumentUndoList().Count(), 1);
  front->PaintNow();
  EXPECT_GT(front->FullPaintCount(), paints);
  TDiagramForm* behind = front == windows[0] ? windows[1] : windows[0];
  // The window behind was not painted by the switch check above, so its count is taken before it
  // is brought to the front and compared after.
  const int behindPaints = behind->FullPaintCount();
  form->BringToFore(behind);
  QCoreApplication::processEvents();
  behind->PaintNow();
  EXPECT_GT(behind->FullPaintCount(), behindPaints);
  // Activating the other window makes it the active view.
  behind->FormActivate();
  EXPECT_EQ(form->Views.ActiveDiagram(), behind->Route());
  EXPECT_EQ(form->Views.ActiveDiagramWindow(), static_cast<IActiveView*>(behind));

  // Closing the document takes the windows with it.
  form->CleanAllData(true);
  // Closed windows are deleted later through posted events; without this the list of diagram
  // windows could still hold them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(DiagramFormList().empty());
  // The main window's views no longer list them.
  EXPECT_EQ(form->Views.ActiveDiagramWindow(), nullptr);
  EXPECT_EQ(form->Views.GetTopControls().size(), viewsWithDiagrams - 2);
  EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".lock")));  // the document's lock is released
}

TEST_F(MainForm, FailedOpenLeavesAnEmptyUntitledDocument) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  const QString broken = QDir(dir.path()).filePath(QStringLiteral("Broken.Dgm"));
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The length is given explicitly: two leading bytes and ten characters make twelve, without the
  // closing zero.
  f.write(QByteArray("\x01\x0aVORNAgm099", 12));
  // Closing writes the buffered bytes to disk before the program reads the file.
  f.close();
  EXPECT_FALSE(s.MainForm->OpenDocumentFile(broken));
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, QStringLiteral("NoName.Dgm"));
  EXPECT_TRUE(Diagrams().IsEmpty());
  EXPECT_TRUE(DiagramFormList().empty());
  // A file that could not be opened does not enter the recent list.
  EXPECT_TRUE(s.MainForm->MRUFileList.Items().isEmpty());
  EXPECT_FALSE(s.MainForm->Commands.Enabled(TCommand::Save));
}

TEST_F(MainForm, NestedEnablingReturnsAtOnce) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  TCorvantaMainForm* form = s.MainForm.get();
  // A view that, asked for its page, makes the main window enable again.
  struct ReentrantView : IActiveView, IPageDividable {
    TCorvantaMainForm* Form = nullptr;
    // Mutable, because GetPage is const and still has to count its calls.
    mutable int Asked = 0;
    TViewKind ViewKind() const override { return TViewKind::Other; }
    bool IsViewVisible() const override { return true; }
    int GetPage() const override {
      ++Asked;
      // Calls back into the function that is asking. Without a guard in the main window this would
      // recurse without end.
      Form->EnableDiagramButtons();
      return 0;
    }
    void SetPage(int, bool) override {}
    int GetPageCount() const override { return 2; }
  } view;
  view.Form = form;
  // The view has the keyboard focus.
  struct FocusOnView : ForwardingViewsHost {
    using ForwardingViewsHost::ForwardingViewsHost;
    // Everything but the two focus questions is passed on to the real host, so the rest of the
    // enabling works as usual.
    IActiveView* focused = nullptr;
    bool HasActiveControl() const override { return true; }
    IActiveView* ActiveControlView() const override { return focused; }
  } focus(form->Views.Host());
  focus.focused = &view;
  // Replaces the host for the rest of the test. Declared last, it is undone before focus and view
  // are destroyed.
  ScopedViewsHost focusScope(form->Views, &focus);
  form->EnableDiagramButtons();
  // One call in all: the nested enabling returned without asking the view again.
  EXPECT_EQ(view.Asked, 1);
  // The view reports page 0 of 2, so there is a next page but no previous one.
  EXPECT_TRUE(form->Commands.Enabled(TCommand::NextPage));
  EXPECT_FALSE(form->Commands.Enabled(TCommand::PreviousPage));
  focus.focused = nullptr;
}

TEST_F(MainForm, EditUndoNamesTheLastChangeAndTakesItBack) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  TCorvantaMainForm* form = s.MainForm.get();
  form->resize(1200, 800);
  form->show();
  ASSERT_TRUE(form->OpenDocumentFile(copySample(dir.path()))) << GetGlobalPlainErrorMsg().toStdString();
  QCoreApplication::processEvents();
  QAction* undo = form->FileActions->EditUndo;
  // The menu text is worked out in UpdateActions, so it has to be refreshed after each change
  // before it is read.
  auto refresh = [&] {
    form->FileActions->UpdateActions();
    return undo->text();
  };
  EXPECT_EQ(refresh(), QStringLiteral("&Undo "));
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_EQ(undo->statusTip(), QStringLiteral("Undo the last change"));
  ASSERT_EQ(DocumentContext::instance().timingPlanCount(), 2);
  const QString planName = DocumentContext::instance().NetworkTimingPlan[0].TimingPlanName.get();

  // Timing > Delete Timing Plan on the first plan, confirmed.
  rec.answers.push_back(mrYes);
  ASSERT_TRUE(form->PlanSwitcher.DeleteTimingPlanClick());
  ASSERT_EQ(DocumentContext::instance().timingPlanCount(), 1);
  EXPECT_EQ(refresh(), QStringLiteral("&Undo Delete Timing Plan"));
  EXPECT_TRUE(undo->isEnabled());

  // The flip of the front diagram is the newest change now.
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0));
  ASSERT_NE(window, nullptr);
  // The name in the first place before the flip. It is compared again after the undo to show that
  // the order is back.
  const QString firstName =
      Diagrams().At(0)->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.NameOfInt.get();
  window->FlipOrientationBtnClick(true);
  EXPECT_EQ(refresh(), QStringLiteral("&Undo Orientation Flip"));
  undo->trigger();
  EXPECT_EQ(Diagrams().At(0)->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(),
            firstName);
  // With the flip taken back, the older change is the next to undo, and the menu names it.
  EXPECT_EQ(refresh(), QStringLiteral("&Undo Delete Timing Plan"));

  undo->trigger();
  ASSERT_EQ(DocumentContext::instance().timingPlanCount(), 2);
  EXPECT_EQ(DocumentContext::instance().NetworkTimingPlan[0].TimingPlanName.get(), planName);
  EXPECT_EQ(DocumentContext::instance().NetworkStatic.CurrentTimingPlan, 0);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Corvanta [Sample.Dgm] - ") + planName);
  EXPECT_EQ(refresh(), QStringLiteral("&Undo "));
  EXPECT_FALSE(undo->isEnabled());
  // The saved flag returns with the last undo, so closing now would not ask about changes.
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved) << "every change since the open was undone";

  // A deleted diagram comes back with a window of its own in its place.
  const QString secondTitle = Diagrams().At(1)->GetCaption();
  ASSERT_TRUE(RemoveArterialFrameLink(Diagrams().At(1), true));
  // Lets the window of the deleted diagram really go, so that the one found after the undo is a
  // new window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(refresh(), QStringLiteral("&Undo Delete Diagram"));
  undo->trigger();
  QCoreApplication::processEvents();
  ASSERT_EQ(Diagrams().Count(), 2);
  EXPECT_EQ(Diagrams().At(1)->GetCaption(), secondTitle);
  TDiagramForm* restored = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(1));
  ASSERT_NE(restored, nullptr);
  // The diagram returns to its old place, not to another one, and its window carries the matching
  // index.
  EXPECT_EQ(restored->RouteIndex, 1);
  EXPECT_NE(form->dockWidgetArea(restored), Qt::NoDockWidgetArea);
  form->CleanAllData(true);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opening a document forgets the UTDF data kept from an earlier exchange.
TEST_F(MainForm, OpeningADocumentForgetsKeptUtdfData) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  // The true argument creates the entry, since none exists yet. Together with the plan names and
  // the cycle length below it stands for data left from an earlier exchange, and all three must be
  // gone after opening.
  GetUTDFIntersectionWithID(12, true);
  UtdfState().UtdfCommonTimingPlanIDs = {QStringLiteral("AM")};
  UtdfState().UtdfNetworkCycleLength = 90;
  ASSERT_TRUE(s.MainForm->OpenDocumentFile(copySample(dir.path()))) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_TRUE(UtdfIntersections().IsEmpty());
  EXPECT_TRUE(UtdfState().UtdfCommonTimingPlanIDs.isEmpty());
  EXPECT_EQ(UtdfState().UtdfNetworkCycleLength, 0);
}
