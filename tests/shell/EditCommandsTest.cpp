// The Edit menu's network commands, each driven once through the real main
// window on the sample: copy, paste, cut, link, link by ID and split.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/ClipboardStream.h"
#include "documents/UndoEditOperations.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/EditCommands.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/SmallDialogs.h"
#include "shell/StartupTrace.h"
#include "tests/common/DialogAnswers.h"

namespace {

// Counts by following NextIntersect[0] from the head of the chain until null, so a diagram without
// intersections gives 0. The number m starts at 1, and diagram m must exist because the result of
// At is used unchecked.
int countIntersections(int m) {
  int n = 0;
  for (IntersectionLink* i = Diagrams().At(m - 1)->FirstIntersect[0]; i; i = i->NextIntersect[0]) ++n;
  return n;
}

// Diagram and intersection numbers passed to the helpers start at 1, while Diagrams().At and the
// first argument of IntersectPointer start at 0, hence the m - 1 throughout. The settings store is
// declared before the scope that points to it, so it is destroyed after that scope.
class EditCommands : public ::testing::Test {
 protected:
  // Diagrams, document and preferences are global to the process, so each test starts by clearing
  // what an earlier one may have left.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ResetGlobalErrorStore();
    ResetPreferences();
    DocumentContext::instance().reset();
    Diagrams().reset();
  }
  void TearDown() override {
    // The dialog handler of the last test captures a local variable by reference, so it must not
    // stay installed for later tests. The main window is local to each test body and is already
    // gone when the diagrams are reset here.
    TestDialogs().OffAny();
    Diagrams().reset();
    DocumentContext::instance().reset();
  }
  // Opens a copy of the sample and makes the window of diagram m the active one.
  void openSample(CorvantaStartup& s) {
    s.MainForm->resize(1200, 800);
    s.MainForm->show();
    const QString target = QDir(dir.path()).filePath(QStringLiteral("Sample.Dgm"));
    // The commands work on a copy in the temporary folder, so the sample in the source tree stays
    // unchanged. The result of the copy is not checked here; without a file, the assertion on
    // opening it fails.
    QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), target);
    ASSERT_TRUE(s.MainForm->OpenDocumentFile(target)) << GetGlobalPlainErrorMsg().toStdString();
    QCoreApplication::processEvents();
  }
  static void focus(CorvantaStartup& s, int m) {
    TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(m - 1));
    ASSERT_TRUE(w);
    s.MainForm->BringToFore(w);
    // Activation is called directly, so the focus does not depend on the window system delivering
    // an activation event. The assertion then confirms that commands will act on diagram m.
    w->FormActivate();
    ASSERT_EQ(s.MainForm->Views.GetFocusDiagram(true), Diagrams().At(m - 1));
  }
  // Replaces the selection of diagram m alone; other diagrams keep theirs. It writes the data
  // without telling the main window, so callers refresh the commands with
  // EnableIntersectionButtons or UpdateActions before they look at whether an action is enabled.
  static void select(int m, int p) { Diagrams().At(m - 1)->SelectedIntersects = {IntersectPointer(m - 1, p)}; }
  static QAction* action(CorvantaStartup& s, const char* name) {
    return s.MainForm->findChild<QAction*>(QString::fromLatin1(name));
  }
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace

TEST_F(EditCommands, EditMenuHoldsTheNetworkCommands) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  QMenu* edit = nullptr;
  for (QAction* a : s.MainForm->menuBar()->actions())
    if (a->text() == QStringLiteral("&Edit")) edit = a->menu();
  ASSERT_TRUE(edit);
  QStringList texts;
  // An entry that opens a submenu is listed by the submenu's title, any other by its own text. The
  // texts keep their & mnemonics, so the expected strings need them too.
  for (QAction* a : edit->actions()) texts << (a->menu() ? a->menu()->title() : a->text());
  for (const char* t : {"Cu&t", "&Copy", "&Paste", "&Link Intersections...", "Link Intersections with Common I&D",
                        "Split Artery into two Diagrams"})
    EXPECT_TRUE(texts.contains(QString::fromLatin1(t))) << t;
}

// Copy Intersection puts it on the clipboard: Paste is enabled at once, for
// the selection as it stands (no other click needed), and stays off where
// nothing is selected to paste at.
TEST_F(EditCommands, PasteFollowsCopyIntersectionAtOnce) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  openSample(s);
  // The clipboard outlives a single test, and an intersection left on it could enable Paste before
  // anything is copied.
  QGuiApplication::clipboard()->clear();
  QCoreApplication::processEvents();
  focus(s, 1);
  select(1, 2);
  s.MainForm->EnableIntersectionButtons(true);
  // Paste must be off at this point, otherwise finding it on after the copy would prove nothing.
  ASSERT_FALSE(action(s, "EditPaste")->isEnabled());
  ASSERT_TRUE(action(s, "EditCopyIntersection")->isEnabled());
  action(s, "EditCopyIntersection")->trigger();
  QCoreApplication::processEvents();
  ASSERT_TRUE(TClipboardStream::ClipboardHasFormat(kClipboardFormatIntersection));
  // Neither the selection nor the buttons were refreshed since the copy, so the clipboard change
  // alone has to enable Paste.
  EXPECT_TRUE(action(s, "EditPaste")->isEnabled());

  // With no intersection selected, the intersection on the clipboard has
  // nowhere to go.
  Diagrams().At(0)->SelectedIntersects.clear();
  s.MainForm->EnableIntersectionButtons(false);
  QGuiApplication::clipboard()->clear();
  QCoreApplication::processEvents();
  {
    auto data = std::make_unique<QMimeData>();
    // Only the format name matters, as nothing is pasted from these bytes. With the format
    // present, the empty selection is what must keep Paste off.
    data->setData(kClipboardFormatIntersection, QByteArray(8, '\0'));
    TClipboardStream::SetClipboardData(std::move(data));
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(action(s, "EditPaste")->isEnabled());
}

// The steps build on one another: each starts from the diagrams, selections and undo list the
// previous one left, so moving or removing a step changes the counts and captions expected later.
TEST_F(EditCommands, EachCommandThroughTheMainWindow) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  openSample(s);
  ASSERT_EQ(Diagrams().Count(), 2);
  // An older entry on the undo list lets the count of 2 after the paste show that pasting adds an
  // operation and does not clear the list.
  DocumentUndoList().Add(
      std::make_unique<TUndoBandLimits>(0, IntersectPointer(0, 1), scDesignSpeed, DIRight, BSThrough));

  // Copy an intersection of Lakeshore, paste it after Main Street's first.
  focus(s, 1);
  select(1, 2);
  s.MainForm->EnableIntersectionButtons(true);
  ASSERT_TRUE(action(s, "EditCopyIntersection")->isEnabled());
  action(s, "EditCopyIntersection")->trigger();
  ASSERT_TRUE(TClipboardStream::ClipboardHasFormat(kClipboardFormatIntersection));
  focus(s, 2);
  select(2, 1);
  s.MainForm->EnableIntersectionButtons(true);
  ASSERT_TRUE(action(s, "EditPaste")->isEnabled());
  action(s, "EditPaste")->trigger();
  // Main Street goes from 4 intersections to 5. The new one follows the selected first, so it is
  // found at position 2.
  ASSERT_EQ(countIntersections(2), 5);
  EXPECT_EQ(IntersectPointer(1, 2)->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(),
            QStringLiteral("Lakeshore Blvd & Oak Street"));
  // The paste is undoable; the older operation stays.
  EXPECT_EQ(DocumentUndoList().Count(), 2);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo New Intersection"));

  // Cut it again.
  select(2, 2);
  s.MainForm->EnableIntersectionButtons(true);
  ASSERT_TRUE(action(s, "EditCutIntersection")->isEnabled());
  action(s, "EditCutIntersection")->trigger();
  EXPECT_EQ(countIntersections(2), 4);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Intersection Change"));

  // Link Lakeshore #1 with Main Street #1, offsets only, through the dialog.
  focus(s, 1);
  select(1, 1);
  // Each diagram keeps its own selection, so both ends of the link are now selected while the
  // focus stays on Lakeshore.
  select(2, 1);
  int dialogs = 0;
  TestDialogs().OnAny([&](QDialog& d) {
    auto* dlg = dynamic_cast<TLinkIntsDlg*>(&d);
    // Any other dialog is rejected, so an unexpected one does not hold up the test. The counter
    // confirms that the link dialog came up exactly once.
    if (!dlg) return int(QDialog::Rejected);
    ++dialogs;
    // The entry is checked by its text before it is chosen by index, so a reordered list fails
    // here and not as a puzzling link type later.
    EXPECT_EQ(dlg->LinkTypeComboBox->itemText(0), QStringLiteral("Offsets Only"));
    dlg->LinkTypeComboBox->setCurrentIndex(0);
    return int(QDialog::Accepted);
  });
  s.MainForm->CommandSet->UpdateActions();  // as when the menu opens
  ASSERT_TRUE(action(s, "EditLinkIntersections")->isEnabled());
  action(s, "EditLinkIntersections")->trigger();
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(IntersectsAreLinked(IntersectPointer(0, 1), IntersectPointer(1, 1), LTOffsetOnly));
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Intersection Link"));

  // Link by common ID: the sample's shared signal (ID 103), unlinked first,
  // with a mark a walk left behind.
  for (auto [m, p] : {std::pair{1, 3}, std::pair{2, 2}})
    for (int k = 0; k < kLinkTensionCount; ++k) IntersectPointer(m - 1, p)->Link(k) = MakeLinkRecord(m, p);
  // The loop above wrote the link records directly, so the change has to be flagged by hand. Each
  // record now names its own intersection, and the assertion below confirms that this counts as
  // not linked.
  DocumentContext::instance().IntersectionLinksChanged = true;
  IntersectPointer(0, 3)->LinkFlags = 1;
  ASSERT_FALSE(IntersectsAreLinked(IntersectPointer(0, 3), IntersectPointer(1, 2), LTEverything));
  s.MainForm->CommandSet->UpdateActions();
  ASSERT_TRUE(action(s, "EditLinkCommonIDs")->isEnabled());
  action(s, "EditLinkCommonIDs")->trigger();
  // Linking by ID must join the pair in everything, unlike the offsets-only link made through the
  // dialog, and must do so although LinkFlags was already set.
  EXPECT_TRUE(IntersectsAreLinked(IntersectPointer(0, 3), IntersectPointer(1, 2), LTEverything));

  // Split Lakeshore at its fourth intersection.
  focus(s, 1);
  select(1, 4);
  s.MainForm->CommandSet->UpdateActions();
  ASSERT_TRUE(action(s, "EditSplitDiagramAction")->isEnabled());
  action(s, "EditSplitDiagramAction")->trigger();
  ASSERT_EQ(Diagrams().Count(), 3);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Split Diagram"));
  EXPECT_EQ(countIntersections(1), 4);
  // The split leaves 4 intersections in Lakeshore and puts 2 in a new diagram. That one is added
  // at the end, as number 3, and needs a window of its own.
  EXPECT_EQ(countIntersections(3), 2);
  EXPECT_TRUE(TCorvantaMainForm::DiagramWindowOf(Diagrams().At(2)));

  // Copy and cut a diagram.
  focus(s, 3);
  ASSERT_TRUE(action(s, "EditCopyDiagram")->isEnabled());
  action(s, "EditCopyDiagram")->trigger();
  EXPECT_TRUE(TClipboardStream::ClipboardHasFormat(kClipboardFormatDiagram));
  ASSERT_TRUE(action(s, "EditCutDiagram")->isEnabled());
  action(s, "EditCutDiagram")->trigger();
  EXPECT_EQ(Diagrams().Count(), 2);
  ASSERT_TRUE(action(s, "EditPaste")->isEnabled());
  // The diagram was cut after being copied, so this brings it back from the clipboard, again as
  // number 3 with its 2 intersections. No intersection is selected for it first, unlike the paste
  // of an intersection.
  action(s, "EditPaste")->trigger();
  EXPECT_EQ(Diagrams().Count(), 3);
  EXPECT_EQ(countIntersections(3), 2);
}
