// The File commands with the real main window behind them: the save
// question, opening, the recent-file list and its breadcrumbs, a failed open
// that must not leave the unreadable file's name behind, and dropped files.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <deque>
#include <memory>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/FileDispatch.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/MRUFileList.h"
#include "shell/SubsystemInstalls.h"
#include "tests/common/TestSupport.h"

namespace {

// CORVANTA_SOURCE_DIR has to expand to a string literal, because it is joined to the path by
// literal concatenation inside QStringLiteral.
QString samplePath() { return QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"); }

// Matched as a whole text by countQuestions. If the program's wording changes, the tests that
// expect one question fail, but those that expect none would pass without proving anything, so
// keep the two in step.
const QString kSaveQuestion = QStringLiteral("Save changes to diagram file?");

// Answers file dialogs from a queue of names ("" = Cancel) and records them.
class QueueChooser : public IFileChooser {
 public:
  // The request is recorded before it is answered, so requests shows what the program proposed,
  // not the file name or filter written back below. An empty queue also counts as Cancel, so a
  // dialog no test planned for returns false instead of blocking the run.
  bool Run(FileDialogRequest& r) override {
    requests.push_back(r);
    if (answers.empty() || answers.front().isEmpty()) {
      // A queued Cancel is used up like any other answer; the check is needed because pop_front on
      // an empty deque is undefined.
      if (!answers.empty()) answers.pop_front();
      return false;
    }
    r.FileName = answers.front();
    answers.pop_front();
    if (r.Save) r.FilterIndex = kDiagramFileType;
    return true;
  }
  std::deque<QString> answers;
  std::vector<FileDialogRequest> requests;
};

// Counts exact matches over everything the sink has recorded so far, so a test that repeats a step
// clears sink.asked first. Each comparison adds 0 or 1.
int countQuestions(const RecordingMessageSink& sink, const QString& text) {
  int n = 0;
  for (const MessageRequest& r : sink.asked) n += r.text == text;
  return n;
}

// A small document of one artery with three intersections.
void buildSmallDocument() {
  TDiagramRoute* route = AddArterialFrameLink(false, false, false);
  // A fatal assertion in a helper returns from the helper only and the calling test goes on. Here
  // it keeps the loop below from dereferencing a null route.
  ASSERT_NE(route, nullptr);
  while (NumberOfIntersects(route->FirstIntersect[0]) < 3) AddIntersectionLink(route, 1, false);
  ASSERT_FALSE(InSubstantialDiagram());
}

// Walks each diagram's chain from its end 0 until the next link is null. It counts links, so an
// intersection reached through two diagrams would count twice.
int intersectionCount() {
  int n = 0;
  for (int i = 0; i < Diagrams().Count(); ++i)
    for (IntersectionLink* p = Diagrams().At(i)->FirstIntersect[0]; p; p = p->NextIntersect[0]) ++n;
  return n;
}

class DocumentCommandsTest : public ::testing::Test {
 protected:
  // The order matters: globals are emptied first, then the subsystems are installed, then the form
  // is built, and the commands come last because they take the recent-file list. A fatal failure
  // here skips the test body, but TearDown still runs; its resets of null pointers do nothing.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ResetGlobalErrorStore();
    ResetPreferences();
    DocumentContext::instance().reset();
    Diagrams().reset();
    SetDocumentCommandServices(nullptr);
    FileDialogs() = {};
    ReportSupplement().Clear();
    // What the program's start-up installs before its main window exists.
    InstallModel();
    InstallDocuments();
    InstallDiagram();
    InstallNetwork();
    InstallUtdf();
    form = std::make_unique<TCorvantaMainForm>(dir.path());
    store = makeMemorySettingsStore();
    // The list gets a bare pointer to the store, and the commands get one to the list. The members
    // are declared in that order, so they are destroyed in reverse and each user goes before what
    // it points to.
    mru = std::make_unique<TMRUFileList>(store.get());
    commands = std::make_unique<TDocumentCommands>(mru.get());
    SetFileChooser(&chooser);
  }
  void TearDown() override {
    // Uninstalled first, because the chooser is a member of the fixture and the global pointer
    // would otherwise outlive it.
    SetFileChooser(nullptr);
    commands.reset();
    form.reset();
    SetDocumentCommandServices(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  QString copySample(const QString& name) {
    const QString target = dir.filePath(name);
    // QFile::copy refuses to overwrite an existing file. The save-question test copies the same
    // name in each round, so the previous round's file has to go first.
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(samplePath(), target)) << samplePath().toStdString();
    // The copy takes over the source's permissions; with a read-only source tree the tests that
    // save could not write to it.
    QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return target;
  }
  // Opens through the Open dialog.
  void open(const QString& file) {
    // The answer is queued before the command runs, since the dialog is answered within the call.
    // If the command showed no dialog, the name would stay queued and answer the next one.
    chooser.answers.push_back(file);
    commands->FileOpenExecute();
  }

  QTemporaryDir dir;
  RecordingMessageSink sink;
  // Declared after sink, so it is destroyed first and the sink is still alive while it is
  // installed.
  ScopedMessageSink scoped{&sink};
  QueueChooser chooser;
  std::unique_ptr<TCorvantaMainForm> form;
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<TMRUFileList> mru;
  std::unique_ptr<TDocumentCommands> commands;
};

}  // namespace

TEST_F(DocumentCommandsTest, OpenReadsTheSampleAsTheNamedDocument) {
  const QString file = copySample(QStringLiteral("Sample.Dgm"));
  open(file);
  EXPECT_GT(Diagrams().Count(), 0);
  EXPECT_GT(intersectionCount(), 2);
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, file);
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].Title, QStringLiteral("Open Diagram File"));
  // Fatal because the checks below index into the list. Only the start of the first entry is
  // compared here; OpenDialogFilterList checks the full text.
  ASSERT_GE(chooser.requests[0].Filters.size(), 2);
  EXPECT_TRUE(chooser.requests[0].Filters.first().startsWith(QStringLiteral("All supported files (*.Dgm ")));
  EXPECT_EQ(chooser.requests[0].Filters[1], QStringLiteral("Diagram files (*.Dgm)"));
  EXPECT_FALSE(chooser.requests[0].Save);
}

TEST_F(DocumentCommandsTest, SaveQuestionAnswersDecideWhetherTheDocumentGoes) {
  struct Case {
    int answer;
    bool documentKept;
    bool fileRewritten;
  };
  // Cancel keeps the document and the file, No drops the document and leaves the file alone, Yes
  // writes the file and then drops the document.
  const Case cases[] = {{mrCancel, true, false}, {mrNo, false, false}, {mrYes, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const QString file = copySample(QStringLiteral("Edited.Dgm"));
    // Opens by name without the dialog, which is why the chooser must still have no requests at
    // the end of the round.
    commands->OpenChosenFile(file);
    ASSERT_GT(Diagrams().Count(), 0);
    // Taken after opening and before the edit, so any difference later comes from the save that
    // Yes asks for.
    const QByteArray before = testsupport::readFile(file);
    // A change: the first intersection renamed.
    Diagrams().At(0)->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(
        QStringLiteral("Renamed & 1st"));
    // The name was written straight into the record, so the flag that marks unsaved changes is
    // lowered by hand.
    DocumentContext::instance().DocumentSaved = false;
    sink.asked.clear();
    sink.answers = {c.answer};

    commands->FileCloseExecute();

    ASSERT_EQ(countQuestions(sink, kSaveQuestion), 1);
    // Safe to take the front because the assertion above proved at least one message; it also
    // requires the save question to be the first one asked.
    const MessageRequest& q = sink.asked.front();
    EXPECT_EQ(q.helpContext, 83);
    EXPECT_EQ(q.buttons, mbYesNoCancel | btn(mbHelp));
    EXPECT_EQ(q.type, mtConfirmation);
    EXPECT_EQ(Diagrams().Count() > 0, c.documentKept);
    EXPECT_EQ(DocumentContext::instance().DocumentFileName, c.documentKept ? file : QStringLiteral("NoName.Dgm"));
    EXPECT_EQ(testsupport::readFile(file) != before, c.fileRewritten);
    // Nothing was asked of the file dialogs: the document had a name.
    EXPECT_TRUE(chooser.requests.empty());
    // After Cancel the edited document is still open, so it is cleared before the next round opens
    // a file over it.
    commands->CleanAllData(true);
  }
}

// Counterpart of the test above: opening alone must not mark the document as changed, and closing
// it then empties the diagrams without a question.
TEST_F(DocumentCommandsTest, SaveQuestionIsNotAskedForAnUnchangedDocument) {
  commands->OpenChosenFile(copySample(QStringLiteral("Quiet.Dgm")));
  commands->FileCloseExecute();
  EXPECT_EQ(countQuestions(sink, kSaveQuestion), 0);
  EXPECT_TRUE(Diagrams().IsEmpty());
}

TEST_F(DocumentCommandsTest, RecentFilesAfterThreeOpensAndOneBreadcrumbSequence) {
  const QString a = copySample(QStringLiteral("a.Dgm"));
  const QString b = copySample(QStringLiteral("b.Dgm"));
  const QString c = copySample(QStringLiteral("c.Dgm"));
  open(a);
  open(b);
  open(c);
  // Newest first, the reverse of the order of opening.
  EXPECT_EQ(mru->Items(), QStringList({c, b, a}));
  // Only the newest opening's clearing of the undo list and MRU update.
  EXPECT_EQ(ReportSupplement().Lines(), QStringList({QStringLiteral("TUndoList.Clear: Clearing UndoList."),
                                                     QStringLiteral("TUndoList.Clear: 0 undo operations to clear."),
                                                     QStringLiteral("TUndoList.Clear: Clearing list."),
                                                     QStringLiteral("TUndoList.Clear: Updating menu."),
                                                     QStringLiteral("TUndoList.Clear: Finished clearing UndoList."),
                                                     QStringLiteral("UpdateMRUList: Updating MRUFileList."),
                                                     QStringLiteral("UpdateMRUList: Adding ") + c + QStringLiteral("."),
                                                     QStringLiteral("UpdateMRUList: Updating MainCaption.")}));

  // Reopening the oldest brings it to the front without a second entry.
  commands->MRUItemClick(a);
  EXPECT_EQ(mru->Items(), QStringList({a, c, b}));
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, a);
}

TEST_F(DocumentCommandsTest, CancelledOpenDialogAsksNothingAndKeepsTheDocument) {
  const QString file = copySample(QStringLiteral("Kept.Dgm"));
  commands->OpenChosenFile(file);
  // With unsaved changes a question would be due if the command got as far as replacing the
  // document. Cancelling the dialog has to end it before that.
  DocumentContext::instance().DocumentSaved = false;
  chooser.answers.push_back(QString());
  commands->FileOpenExecute();
  EXPECT_EQ(countQuestions(sink, kSaveQuestion), 0);
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, file);
  EXPECT_GT(Diagrams().Count(), 0);
}

TEST_F(DocumentCommandsTest, FailedOpenLeavesAnUnnamedDocumentThatSaveAsksAbout) {
  // A diagram file of a newer version than this program reads.
  const QString newer = dir.filePath(QStringLiteral("Newer.Dgm"));
  // The length is given explicitly: two escaped bytes plus ten characters make 12. The second
  // escape ends at V, which is not a hex digit.
  QByteArray bytes("\x01\x0aVORNAgm015", 12);
  bytes.append(QByteArray(64, '\0'));
  ASSERT_TRUE(testsupport::writeFile(newer, bytes));

  open(newer);
  bool reported = false;
  // Searched by fragment over all messages, so the test depends neither on the full wording nor on
  // the message's position.
  for (const MessageRequest& r : sink.asked) reported |= r.text.contains(QStringLiteral("version not supported"));
  EXPECT_TRUE(reported);
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, QStringLiteral("NoName.Dgm"));
  EXPECT_TRUE(mru->Items().isEmpty());

  // The user builds something and saves: the Save dialog asks for a name
  // (cancelled here), and the unreadable file is untouched.
  buildSmallDocument();
  DocumentContext::instance().DocumentSaved = false;
  // Drops the earlier Open request, so that requests[0] below is the Save dialog.
  chooser.requests.clear();
  chooser.answers.push_back(QString());
  // Cancelling the name dialog makes the save report failure, which callers need to tell apart
  // from a finished save.
  EXPECT_FALSE(commands->SaveDiagram());
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_TRUE(chooser.requests[0].Save);
  EXPECT_EQ(chooser.requests[0].Title, QStringLiteral("Save Diagram File"));
  EXPECT_EQ(testsupport::readFile(newer), bytes);
}

TEST_F(DocumentCommandsTest, NewDocumentSavesThroughTheDialogANamedOneDoesNot) {
  buildSmallDocument();
  DocumentContext::instance().DocumentFileName = QStringLiteral("noname.dgm");  // any case counts as unnamed
  DocumentContext::instance().DocumentSaved = false;
  const QString target = dir.filePath(QStringLiteral("Fresh.Dgm"));
  chooser.answers.push_back(target);
  EXPECT_TRUE(commands->SaveDiagram());
  ASSERT_EQ(chooser.requests.size(), 1u);
  // This is the filter the program proposed, since the request was recorded before the chooser
  // wrote its own index back.
  EXPECT_EQ(chooser.requests[0].FilterIndex, 2);  // "Diagram Files (*.Dgm)"
  EXPECT_EQ(chooser.requests[0].Filters.size(), 15);
  EXPECT_TRUE(QFileInfo::exists(target));
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, target);

  DocumentContext::instance().DocumentSaved = false;
  // The answer queue is empty by now, so a second dialog would be cancelled and this call would
  // return false.
  EXPECT_TRUE(commands->SaveDiagram());
  EXPECT_EQ(chooser.requests.size(), 1u);  // no second dialog
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
}

TEST_F(DocumentCommandsTest, DroppedFileOpensIt) {
  const QString file = copySample(QStringLiteral("Dropped.Dgm"));
  QWidget window;
  DocumentActions actions(*commands, &window);
  actions.AcceptDrops(&window);
  EXPECT_TRUE(window.acceptDrops());

  // The events keep only a pointer to the mime data, so it must live until both have been
  // delivered.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(file)});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &enter);
  // In a real drag, a refused enter event means no drop follows. sendEvent delivers the drop
  // regardless, so the acceptance has to be checked on its own.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &drop);
  EXPECT_TRUE(drop.isAccepted());
  QCoreApplication::processEvents();  // the open runs after the drop handler

  EXPECT_EQ(DocumentContext::instance().DocumentFileName, file);
  EXPECT_GT(Diagrams().Count(), 0);
  EXPECT_EQ(mru->Items(), QStringList({file}));
}

TEST_F(DocumentCommandsTest, LaterDroppedDiagramsAreMergedNotOpened) {
  const QString first = copySample(QStringLiteral("First.Dgm"));
  const QString second = copySample(QStringLiteral("Second.Dgm"));
  commands->RecordDragDrop({first, second});
  // Both files are copies of one sample, so the merged total must be even. Integer division
  // exposes an odd one: 5 gives 2, and 2 * 2 is not 5.
  const int perFile = Diagrams().Count() / 2;
  ASSERT_GT(perFile, 0);
  EXPECT_EQ(Diagrams().Count(), 2 * perFile);
  // Only the first file names the document and enters the recent list; the merged one leaves no
  // trace in either.
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, first);
  EXPECT_EQ(mru->Items(), QStringList({first}));
}

TEST_F(DocumentCommandsTest, RefusedFirstDropEndsTheWholeDrop) {
  const QString kept = copySample(QStringLiteral("Kept.Dgm"));
  commands->OpenChosenFile(kept);
  const int diagrams = Diagrams().Count();
  DocumentContext::instance().DocumentSaved = false;
  // One Cancel for the question raised by the first dropped file. If the drop went on, Third.Dgm
  // would be merged and the diagram count below would rise.
  sink.answers = {mrCancel};
  commands->RecordDragDrop({copySample(QStringLiteral("Other.Dgm")), copySample(QStringLiteral("Third.Dgm"))});
  EXPECT_EQ(Diagrams().Count(), diagrams);
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, kept);
}

TEST(DocumentCommandRules, NewDiagramDocksRightForNorthSouthOrAShortWindow) {
  // H = client - 2 x 4 - 2 x 23 = client - 54; short when H div 3 < 410.
  struct Case {
    ArtOrientationIndex orientation;
    int clientHeight;
    bool right;
  };
  // North and East at the same height of 2000 show that orientation alone can decide: 1946 div 3 =
  // 648 is tall enough, yet North docks right. West at 600 gives 546 div 3 = 182, so height
  // decides there.
  const Case cases[] = {
      {North, 2000, true},
      {South, 2000, true},
      {East, 2000, false},
      {East, 54 + 3 * 410, false},     // H div 3 = 410: tall enough
      {East, 54 + 3 * 410 - 1, true},  // 409
      {West, 600, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DockNewDiagramRight(c.orientation, c.clientHeight, 4, 23), c.right)
        << int(c.orientation) << " " << c.clientHeight;
}

// Only a path is passed in, and the extension is what differs between the cases. False means the
// file is read into the open document instead of replacing it.
TEST(DocumentCommandRules, KindsReadIntoTheDocument) {
  EXPECT_TRUE(KindReplacesDocument(QStringLiteral("/x/net.Dgm")));
  EXPECT_TRUE(KindReplacesDocument(QStringLiteral("/x/net.DgT")));
  EXPECT_FALSE(KindReplacesDocument(QStringLiteral("/x/run.CorvTrip")));
  EXPECT_FALSE(KindReplacesDocument(QStringLiteral("/x/run.VornaTrip")));
  EXPECT_FALSE(KindReplacesDocument(QStringLiteral("/x/setup.CorvCfg")));
  EXPECT_FALSE(KindReplacesDocument(QStringLiteral("/x/cols.URC")));
}

// The Open dialog lists all supported files first, then one entry per
// place, in place order, kinds of one place sharing it; a place no kind
// takes is skipped, not the end.
TEST(OpenDialogFilterList, EntriesFollowTheirPlacesAcrossGaps) {
  // List equality checks the order as well as the texts. In the first entry a pattern appears once
  // even when two kinds share it: *.csv of the text tables is already covered by *.CSV.
  EXPECT_EQ(OpenDialogFilters(),
            (QStringList{
                QStringLiteral("All supported files (*.Dgm *.CorvTrip *.VornaTrip *.DgT *.CSV *.tsv *.txt *.gpx *.kml "
                               "*.shp *.shx *.URC)"),
                QStringLiteral("Diagram files (*.Dgm)"), QStringLiteral("Corvanta Trip Log (*.CorvTrip;*.VornaTrip)"),
                QStringLiteral("Diagram text files (*.DgT)"), QStringLiteral("UTDF 2006 files (*.CSV)"),
                QStringLiteral("Coordinates in Text Table files (*.csv; *.tsv; *.txt)"),
                QStringLiteral("Coordinates in GPX Files (*.gpx)"), QStringLiteral("Coordinates in KML Files (*.kml)"),
                QStringLiteral("Coordinates in Shape Files (*.shp; *.shx)"),
                QStringLiteral("User-defined TT&D Report Columns (*.URC)")}));
  // A copy, so that moving places here does not alter the shared table other code reads.
  std::vector<FileKindRow> rows(kFileKinds, kFileKinds + kFileTypeCount);
  for (FileKindRow& row : rows) {
    // Place 0 takes the kind out of the list altogether, including its patterns in the combined
    // first entry.
    if (row.Kind == TripLogFile) row.OpenFilterPlace = 0;  // place 2 left empty
    if (row.Kind == DgTFile) row.OpenFilterPlace = 12;     // after a run of empty places
  }
  const QStringList gapped = OpenDialogFilters(rows);
  // The full list has ten entries; without the trip logs nine remain, and the gaps must not add
  // blank ones. It is fatal because fixed indexes up to 7 follow.
  ASSERT_EQ(gapped.size(), 9) << gapped.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(gapped.first().startsWith(QStringLiteral("All supported files (*.Dgm *.CSV ")));
  // The combined entry follows the places too, so moving the text diagrams to place 12 puts their
  // pattern last.
  EXPECT_TRUE(gapped.first().endsWith(QStringLiteral(" *.URC *.DgT)")));
  EXPECT_FALSE(gapped.first().contains(QStringLiteral("CorvTrip")));
  EXPECT_EQ(gapped[1], QStringLiteral("Diagram files (*.Dgm)"));
  EXPECT_EQ(gapped[2], QStringLiteral("UTDF 2006 files (*.CSV)"));
  EXPECT_EQ(gapped[7], QStringLiteral("User-defined TT&D Report Columns (*.URC)"));
  EXPECT_EQ(gapped.last(), QStringLiteral("Diagram text files (*.DgT)"));
  EXPECT_FALSE(gapped.contains(QStringLiteral("Corvanta Trip Log (*.CorvTrip;*.VornaTrip)")));
}
