// Annotations through the real main window: "Create &Annotation" from the
// diagram pop-up opens the in-place editor, the text typed there is stored
// and survives File Save and a reopening; an edit that leaves no text
// deletes the note in one undo step, which gives it back as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QFontInfo>
#include <QTimer>
#include <QScreen>
#include <functional>
#include <algorithm>
#include <cmath>
#include <memory>

#include "tests/common/ScreenPixels.h"
#include "appbase/ChangeNotifier.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "network/Annotation.h"
#include "network/RichText.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/widgets/SizerControl.h"
#include "shell/AnnotationEditing.h"
#include "shell/CommandEnabling.h"
#include "shell/CommandTable.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/DocumentCommands.h"
#include "shell/FontDlg.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/documents/DocumentFixtures.h"

namespace {

QString plainTextOf(const QByteArray& rtf) {
  QTextDocument doc;
  ReadRtfIntoDocument(rtf, doc);
  return doc.toPlainText();
}

class AnnotationWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ClearNetworkAnnotationList();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
    route = Diagrams().At(0);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    form->BringToFore(window);
    window->FormActivate();
    window->PaintNow();
    QApplication::processEvents();
  }
  void TearDown() override {
    startup.reset();
    ClearNetworkAnnotationList();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  // A point of the time-space frame between the first two intersections.
  QPoint emptyPoint() const {
    const TRect& f = route->DrawingParameter.TimeSpaceFrame;
    const int x = (route->FirstIntersect[0]->Position + route->FirstIntersect[0]->NextIntersect[0]->Position) / 2;
    return QPoint(x, f.Top + (f.Bottom - f.Top) / 3);
  }
  // A point between the first two intersections where a click hits no band
  // edge (those are picked before annotations).
  QPoint freePoint(const QRect& avoid = QRect()) const {
    const TRect& f = route->DrawingParameter.TimeSpaceFrame;
    const int x = emptyPoint().x();
    const double sec = 12 * route->DrawingParameter.SecondsPerPixel;
    for (int y = f.Top + 30; y < f.Bottom - 30; y += 3) {
      TGreenBandEdgeRecord edge;
      bool near = false;
      for (int dx = -50; dx <= 50 && !near; dx += 5)
        for (int dy = -26; dy <= 26 && !near; dy += 4) near = GreenBandEdgeAt(*route, x + dx, y + dy, 12, sec, edge);
      if (!near && !avoid.adjusted(-60, -30, 60, 30).contains(x, y)) return QPoint(x, y);
    }
    ADD_FAILURE() << "no point free of band edges";
    return emptyPoint();
  }
  // A note with text whose rectangle is centred on a free point.
  TDiagramAnnotation* placeNote(const QByteArray& rtf) {
    auto note = std::make_unique<TDiagramAnnotation>(0, 0, route);
    TDiagramAnnotation* a = note.get();
    route->AnnotationList.push_back(std::move(note));
    a->OnEndEdit(QRect(freePoint() - QPoint(48, 24), QSize(96, 48)));
    a->SetRtf(rtf);
    window->RefreshPicture();
    return a;
  }
  // The network view, shown and painted.
  TNetworkView* showNetwork() {
    form->CommandSet->Action(QStringLiteral("ViewNetwork"))->trigger();
    QApplication::processEvents();
    auto* net = form->findChild<TNetworkView*>();
    if (!net) {
      ADD_FAILURE() << "no network view";
      return nullptr;
    }
    net->PaintBox()->repaint();
    QApplication::processEvents();
    return net;
  }
  // A network note with text, placed at r of the view.
  static TNetworkAnnotation* placeNetworkNote(TNetworkView* net, const QRect& r, const char* rtf) {
    auto note = std::make_unique<TNetworkAnnotation>(0, 0);
    note->OnEndEdit(r, net->Geometry(), net->PaintBox()->logicalDpiX(), net->PaintBox()->logicalDpiY());
    note->SetRtf(rtf);
    TNetworkAnnotation* a = note.get();
    NetworkAnnotations().push_back(std::move(note));
    return a;
  }
  QTextEdit* editor() const { return window->PaintBox()->findChild<QTextEdit*>(QStringLiteral("AnnotationRichEdit")); }
  void click(Qt::MouseButton button, QPoint at) {
    QTest::mouseClick(window->PaintBox(), button, Qt::NoModifier, at);
    QApplication::processEvents();
  }

  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramRoute* route = nullptr;
  TDiagramForm* window = nullptr;
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace

TEST_F(AnnotationWindow, TypedNoteSurvivesSaveAndReopen) {
  const QPoint at = emptyPoint();
  click(Qt::RightButton, at);
  QMenu* menu = form->DiagramPopup->Menu;
  ASSERT_TRUE(menu->isVisible());
  QAction* create = form->DiagramPopup->CreateAnnotation;
  ASSERT_TRUE(create->isVisible());
  ASSERT_TRUE(create->isEnabled());
  const int undo0 = DocumentUndoList().Count();
  create->trigger();
  menu->hide();

  ASSERT_EQ(DiagramAnnotationCount(*route), 1);
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo New Annotation"));
  QTextEdit* e = editor();
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->isVisible());
  EXPECT_EQ(window->SelectionState(), SSAnnotation);
  // The editor lies where the note is: its top left corner at the click.
  EXPECT_LE((e->geometry().topLeft() - at).manhattanLength(), 2);
  QTest::keyClicks(e, QStringLiteral("Signal retimed"));

  // A click elsewhere ends the edit and stores the text.
  click(Qt::LeftButton, freePoint(e->geometry()));
  EXPECT_FALSE(e->isVisible());
  ASSERT_EQ(DiagramAnnotationCount(*route), 1);
  EXPECT_EQ(plainTextOf(DiagramAnnotationAt(*route, 0)->Rtf()), QStringLiteral("Signal retimed"));
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);

  form->FileActions->FileSave->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(DocumentContext::instance().DocumentSaved) << GetGlobalPlainErrorMsg().toStdString();
  const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
  ASSERT_TRUE(form->OpenDocumentFile(file)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  ASSERT_GE(Diagrams().Count(), 1);
  TDiagramRoute* reopened = Diagrams().At(0);
  ASSERT_EQ(DiagramAnnotationCount(*reopened), 1);
  EXPECT_EQ(plainTextOf(DiagramAnnotationAt(*reopened, 0)->Rtf()), QStringLiteral("Signal retimed"));
}

TEST_F(AnnotationWindow, EditLeftEmptyDeletesInOneUndoStep) {
  TDiagramAnnotation* a = placeNote("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Closed for works\\par}");
  const QByteArray before = WrittenDocumentBytes();

  click(Qt::LeftButton, a->GetBoundingRect().center());
  QTextEdit* e = editor();
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->isVisible());
  EXPECT_EQ(e->toPlainText(), QStringLiteral("Closed for works"));
  const int undoAtEdit = DocumentUndoList().Count();
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, QStringLiteral("   "));
  click(Qt::LeftButton, freePoint(e->geometry()));

  EXPECT_EQ(DiagramAnnotationCount(*route), 0);
  ASSERT_EQ(DocumentUndoList().Count(), undoAtEdit + 1);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Annotation Delete"));

  form->FileActions->UpdateActions();
  form->FileActions->EditUndo->trigger();
  QApplication::processEvents();
  ASSERT_EQ(DiagramAnnotationCount(*route), 1);
  EXPECT_EQ(WrittenDocumentBytes().toHex(), before.toHex());
}

TEST_F(AnnotationWindow, PopupSetsBackgroundAndPlans) {
  TDiagramAnnotation* a = placeNote("{\\rtf1 note}");
  click(Qt::LeftButton, a->GetBoundingRect().center());
  QTextEdit* e = editor();
  ASSERT_TRUE(e && e->isVisible());

  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), e->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(e->viewport(), &event);
  form->RichEditPopupMenu->Menu->hide();
  TRichEditPopupMenu& menu = *form->RichEditPopupMenu;
  ASSERT_NE(menu.Target, nullptr);
  menu.RichEditPopupMenuPopup();
  EXPECT_TRUE(menu.DeleteAnnotation->isEnabled());
  const int undo0 = DocumentUndoList().Count();

  // "Teal" as background: opaque, that colour.
  const auto& colors = AnnotationColors();
  QAction* teal = nullptr;
  for (QAction* item : menu.ColorItems())
    if (item->text() == QLatin1String("Teal")) teal = item;
  ASSERT_NE(teal, nullptr);
  a->AnnLocation.IsTransparent = 1;
  teal->trigger();
  EXPECT_EQ(a->AnnLocation.IsTransparent, 0);
  EXPECT_EQ(a->AnnLocation.BackgroundColor, colors[6].Color);
  menu.Transparent->trigger();
  EXPECT_EQ(a->AnnLocation.IsTransparent, 1);

  // A plan ticked under "&Selected": one undo step each, visible there only.
  menu.RichEditPopupMenuPopup();
  ASSERT_GE(menu.SelectedPlans->actions().size(), 2);
  menu.SelectedPlans->actions().at(1)->trigger();
  EXPECT_EQ(a->AnnLocation.IsVisibleInPlan, ATPSelected);
  EXPECT_EQ(a->MyApplicableTimingPlans.SelectedTimingPlans, std::vector<int32_t>{1});
  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 1);
  EXPECT_FALSE(a->IsVisibleInTimingPlan(0));
  menu.All->trigger();
  EXPECT_EQ(a->AnnLocation.IsVisibleInPlan, ATPAll);
  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 2);

  // "&Delete Annotation": gone, one more undo step.
  menu.DeleteAnnotation->trigger();
  EXPECT_EQ(DiagramAnnotationCount(*route), 0);
  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 3);
  EXPECT_EQ(window->SelectionState(), SSNothing);
}

// The network view: "Create &Annotation" on its pop-up, typed in place, kept
// through File Save and reopening, and opened again for editing by a click.
TEST_F(AnnotationWindow, NetworkViewNoteIsTypedSavedAndEditedAgain) {
  TNetworkView* net = showNetwork();
  ASSERT_NE(net, nullptr);
  ASSERT_GT(net->Geometry().Scale, 0);
  const QPoint at(30, 30);
  QTest::mouseClick(net->PaintBox(), Qt::RightButton, Qt::NoModifier, at);
  QApplication::processEvents();
  QAction* create = nullptr;
  for (QAction* a : net->PopupMenu()->actions())
    if (a->text() == QLatin1String("Create &Annotation")) create = a;
  ASSERT_NE(create, nullptr);
  const int undo0 = DocumentUndoList().Count();
  create->trigger();
  net->PopupMenu()->hide();
  ASSERT_EQ(NetworkAnnotations().size(), 1u);
  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 1);
  auto* e = net->PaintBox()->findChild<QTextEdit*>(QStringLiteral("AnnotationRichEdit"));
  ASSERT_TRUE(e && e->isVisible());
  EXPECT_LE((e->geometry().topLeft() - at).manhattanLength(), 2);
  QTest::keyClicks(e, QStringLiteral("Detour"));
  QTest::mouseClick(net->PaintBox(), Qt::LeftButton, Qt::NoModifier, at + QPoint(300, 260));
  QApplication::processEvents();
  EXPECT_FALSE(e->isVisible());
  EXPECT_EQ(plainTextOf(NetworkAnnotations()[0]->Rtf()), QStringLiteral("Detour"));

  form->FileActions->FileSave->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(DocumentContext::instance().DocumentSaved) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
  QApplication::processEvents();
  ASSERT_EQ(NetworkAnnotations().size(), 1u);
  EXPECT_EQ(plainTextOf(NetworkAnnotations()[0]->Rtf()), QStringLiteral("Detour"));

  net = form->findChild<TNetworkView*>();
  ASSERT_NE(net, nullptr);
  net->PaintBox()->repaint();
  QApplication::processEvents();
  const QRect rect = NetworkAnnotations()[0]->GetBoundingRect(net->Geometry(), net->PaintBox()->logicalDpiX(),
                                                              net->PaintBox()->logicalDpiY());
  QTest::mouseClick(net->PaintBox(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QApplication::processEvents();
  e = net->PaintBox()->findChild<QTextEdit*>(QStringLiteral("AnnotationRichEdit"));
  ASSERT_TRUE(e && e->isVisible());
  EXPECT_EQ(e->toPlainText(), QStringLiteral("Detour"));
  EXPECT_EQ(net->SelectionState(), SSAnnotation);
}

namespace {

// Drags inside the sizing frame from one of its points by delta.
void dragSizer(QWidget* sizer, QPoint from, QPoint delta) {
  QTest::mousePress(sizer, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(sizer, from + delta);
  QTest::mouseRelease(sizer, Qt::LeftButton, Qt::NoModifier, from + delta);
  QApplication::processEvents();
}

// A left double-click in the editor puts the sizing frame around it; the
// frame's body moves the editor and its corner sizes it. Returns the frame.
TDdhSizerControl* moveAndSize(QTextEdit* e, QPoint move, QSize grow) {
  QTest::mouseDClick(e->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  QApplication::processEvents();
  auto* sizer = e->parentWidget()->findChild<TDdhSizerControl*>();
  if (!sizer) return nullptr;
  EXPECT_EQ(sizer->Control(), e);
  EXPECT_EQ(sizer->geometry(), e->geometry().adjusted(-kSizerBorder, -kSizerBorder, kSizerBorder, kSizerBorder));
  dragSizer(sizer, QPoint(sizer->width() / 3, sizer->height() / 3 + 3), move);
  dragSizer(sizer, QPoint(sizer->width() - 2, sizer->height() - 2), QPoint(grow.width(), grow.height()));
  return sizer;
}

}  // namespace

// A note on the diagram moved and sized with the frame keeps the place and
// size the frame gave it; the edit is one undo step back to every byte.
TEST_F(AnnotationWindow, SizingFrameMovesAndSizesADiagramNoteWithUndo) {
  TDiagramAnnotation* a = placeNote("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Lane closed\\par}");
  const QByteArray before = WrittenDocumentBytes();
  const QRect was = a->GetBoundingRect();
  click(Qt::LeftButton, was.center());
  QTextEdit* e = editor();
  ASSERT_TRUE(e && e->isVisible());
  const int undoAtEdit = DocumentUndoList().Count();
  DocumentContext::instance().DocumentSaved = true;

  QPointer<TDdhSizerControl> sizer = moveAndSize(e, QPoint(30, -12), QSize(44, 20));
  ASSERT_TRUE(sizer);
  // The editor is wider than the note by its scroll bar.
  const int bar = e->verticalScrollBar()->width();
  const QRect expected = QRect(was.topLeft() + QPoint(30, -12), was.size() + QSize(44 + bar, 20));
  EXPECT_EQ(e->geometry(), expected);

  click(Qt::LeftButton, freePoint(expected));
  EXPECT_FALSE(e->isVisible());
  EXPECT_TRUE(sizer.isNull());
  ASSERT_EQ(DiagramAnnotationCount(*route), 1);
  a = DiagramAnnotationAt(*route, 0);
  const QRect now = a->GetBoundingRect();
  EXPECT_LE((now.topLeft() - expected.topLeft()).manhattanLength(), 1);
  EXPECT_LE(std::abs(now.width() - (expected.width() - bar)), 1);
  EXPECT_LE(std::abs(now.height() - expected.height()), 1);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  EXPECT_EQ(plainTextOf(a->Rtf()), QStringLiteral("Lane closed"));
  EXPECT_NE(WrittenDocumentBytes(), before);

  ASSERT_EQ(DocumentUndoList().Count(), undoAtEdit);
  form->FileActions->UpdateActions();
  form->FileActions->EditUndo->trigger();
  QApplication::processEvents();
  EXPECT_EQ(WrittenDocumentBytes().toHex(), before.toHex());
}

// The same on the network view; a frame that loses the focus frees itself
// and the note still takes the place it was left at.
TEST_F(AnnotationWindow, SizingFrameMovesAndSizesANetworkNoteWithUndo) {
  TNetworkView* net = showNetwork();
  ASSERT_NE(net, nullptr);
  const int dx = net->PaintBox()->logicalDpiX(), dy = net->PaintBox()->logicalDpiY();
  TNetworkAnnotation* a = placeNetworkNote(net, QRect(40, 40, 120, 60), "{\\rtf1 Detour}");
  net->PaintBox()->repaint();
  const QByteArray before = WrittenDocumentBytes();
  const QRect was = a->GetBoundingRect(net->Geometry(), dx, dy);
  QTest::mouseClick(net->PaintBox(), Qt::LeftButton, Qt::NoModifier, was.center());
  QApplication::processEvents();
  auto* e = net->PaintBox()->findChild<QTextEdit*>(QStringLiteral("AnnotationRichEdit"));
  ASSERT_TRUE(e && e->isVisible());
  const int undoAtEdit = DocumentUndoList().Count();

  QPointer<TDdhSizerControl> sizer = moveAndSize(e, QPoint(-15, 25), QSize(-30, 16));
  ASSERT_TRUE(sizer);
  const int bar = e->verticalScrollBar()->width();
  const QRect expected = QRect(was.topLeft() + QPoint(-15, 25), was.size() + QSize(-30 + bar, 16));
  EXPECT_EQ(e->geometry(), expected);
  // Typing again in the editor takes the focus from the frame, which goes.
  e->setFocus();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(sizer.isNull());
  EXPECT_TRUE(e->isVisible());

  QTest::mouseClick(net->PaintBox(), Qt::LeftButton, Qt::NoModifier, expected.bottomRight() + QPoint(200, 150));
  QApplication::processEvents();
  EXPECT_FALSE(e->isVisible());
  ASSERT_EQ(NetworkAnnotations().size(), 1u);
  const QRect now = NetworkAnnotations()[0]->GetBoundingRect(net->Geometry(), dx, dy);
  EXPECT_LE((now.topLeft() - expected.topLeft()).manhattanLength(), 1);
  EXPECT_LE(std::abs(now.width() - (expected.width() - bar)), 1);
  EXPECT_LE(std::abs(now.height() - expected.height()), 1);

  ASSERT_EQ(DocumentUndoList().Count(), undoAtEdit);
  form->FileActions->UpdateActions();
  form->FileActions->EditUndo->trigger();
  QApplication::processEvents();
  EXPECT_EQ(WrittenDocumentBytes().toHex(), before.toHex());
}

// Which window an annotation command refers to, by where it comes from and
// which diagram window is active; the pop-up's Delete follows the same rule.
TEST_F(AnnotationWindow, AnnotationFormIsFoundByTheRules) {
  TNetworkView* net = showNetwork();
  ASSERT_NE(net, nullptr);

  TDiagramAnnotation* dgmNote = placeNote("{\\rtf1 diagram note}");
  const int dx = net->PaintBox()->logicalDpiX(), dy = net->PaintBox()->logicalDpiY();
  TNetworkAnnotation* netNote = placeNetworkNote(net, QRect(40, 40, 120, 60), "{\\rtf1 network note}");
  QTest::mouseClick(net->PaintBox(), Qt::LeftButton, Qt::NoModifier,
                    netNote->GetBoundingRect(net->Geometry(), dx, dy).center());
  QApplication::processEvents();
  auto* netEditor = net->PaintBox()->findChild<QTextEdit*>(QStringLiteral("AnnotationRichEdit"));
  ASSERT_TRUE(netEditor && netEditor->isVisible());

  QAction* fromMainWindow = form->RichEditPopupMenu->Undo;
  auto activateDiagram = [&] {
    form->Views.ActiveDiagramChange(window);
    ASSERT_EQ(form->Views.ActiveDiagramWindow(), window);
  };
  auto activateNetwork = [&] {
    emit ChangeNotifier().ViewActivated(net, true);
    ASSERT_EQ(form->Views.ActiveDiagramWindow(), nullptr);
  };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    QObject* sender;
    QWidget* form;
    TBasicAnnotation* annotation;
  };
  const std::vector<Case> cases = {
      {"network view, a diagram window active", activateDiagram, net->PaintBox(), net, netNote},
      {"main window, a diagram window active", activateDiagram, fromMainWindow, window, nullptr},
      {"no sender, a diagram window active", activateDiagram, nullptr, window, nullptr},
      {"diagram window, none active", activateNetwork, window->PaintBox(), window, nullptr},
      {"main window, none active, network editor shown", activateNetwork, fromMainWindow, net, netNote},
      {"no sender, none active", activateNetwork, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    TBasicAnnotation* found = dgmNote;
    EXPECT_EQ(GetAnnotationForm(c.sender, found), c.form);
    EXPECT_EQ(found, c.annotation);
  }
  // A diagram window found from itself became the active one.
  activateNetwork();
  TBasicAnnotation* found = nullptr;
  GetAnnotationForm(window->PaintBox(), found);
  EXPECT_EQ(form->Views.ActiveDiagramWindow(), window);
  EXPECT_EQ(form->Views.ActiveDiagram(), route);

  // The pop-up's Delete acts on the note whose editor opened it, whichever
  // window is active.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), netEditor->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(netEditor->viewport(), &event);
  form->RichEditPopupMenu->Menu->hide();
  activateDiagram();
  form->RichEditPopupMenu->DeleteAnnotation->trigger();
  EXPECT_TRUE(NetworkAnnotations().empty());
  EXPECT_EQ(DiagramAnnotationCount(*route), 1);

  // With no editor shown from the main window, no window.
  activateNetwork();
  found = dgmNote;
  EXPECT_EQ(GetAnnotationForm(fromMainWindow, found), nullptr);
  EXPECT_EQ(found, nullptr);
}

// A right-click inside a note being edited, as Qt delivers it (the press,
// then the context menu, then the release): the edit goes on and the pop-up
// offers the editor's commands; its Font, Background Color and Delete
// Annotation act on the note. In the network view as in a diagram window.
TEST_F(AnnotationWindow, RightClickInsideAnEditedNoteOpensItsCommands) {
  TNetworkView* net = showNetwork();
  ASSERT_NE(net, nullptr);
  struct Case {
    const char* name;
    bool network;
  };
  for (const Case& c : {Case{"network view", true}, Case{"diagram window", false}}) {
    SCOPED_TRACE(c.name);
    QWidget* box = c.network ? net->PaintBox() : window->PaintBox();
    TBasicAnnotation* note = nullptr;
    QRect rect;
    if (c.network) {
      TNetworkAnnotation* a = placeNetworkNote(net, QRect(40, 40, 160, 60), "{\\rtf1 Detour}");
      net->PaintBox()->repaint();
      rect = a->GetBoundingRect(net->Geometry(), box->logicalDpiX(), box->logicalDpiY());
      note = a;
    } else {
      TDiagramAnnotation* a = placeNote("{\\rtf1 Detour}");
      rect = a->GetBoundingRect();
      note = a;
    }
    auto count = [&] { return c.network ? int(NetworkAnnotations().size()) : DiagramAnnotationCount(*route); };
    ASSERT_EQ(count(), 1);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, rect.center());
    QApplication::processEvents();
    auto* e = box->findChild<QTextEdit*>(QStringLiteral("AnnotationRichEdit"));
    ASSERT_TRUE(e && e->isVisible());
    QTest::keyClick(e, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(e, QStringLiteral(" ahead"));
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText(QStringLiteral("Lane closed"));

    const QPoint at(6, 6);
    TRichEditPopupMenu& menu = *form->RichEditPopupMenu;
    QTest::mousePress(e->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, e->viewport()->mapToGlobal(at));
    QApplication::sendEvent(e->viewport(), &event);
    QApplication::processEvents();
    QTest::mouseRelease(e->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QApplication::processEvents();
    EXPECT_TRUE(e->isVisible()) << "the right press ended the edit";
    EXPECT_EQ(c.network ? net->SelectionState() : window->SelectionState(), SSAnnotation);
    EXPECT_TRUE(menu.Menu->isVisible());
    menu.RichEditPopupMenuPopup();
    for (QAction* item : {menu.Undo, menu.Cut, menu.Copy, menu.Paste, menu.DeleteAnnotation, menu.Font,
                          menu.BackgroundColor->menuAction()})
      EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    menu.Menu->hide();

    QAction* teal = nullptr;
    for (QAction* item : menu.ColorItems())
      if (item->text() == QLatin1String("Teal")) teal = item;
    ASSERT_NE(teal, nullptr);
    teal->trigger();
    EXPECT_EQ(note->AnnLocation.IsTransparent, 0);
    EXPECT_EQ(note->AnnLocation.BackgroundColor, AnnotationColors()[6].Color);
    const int undo0 = DocumentUndoList().Count();
    menu.DeleteAnnotation->trigger();
    QApplication::processEvents();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(DocumentUndoList().Count(), undo0 + 1);
  }
}

namespace {

// Counts the warnings a paint device left without its metrics gives, while
// passing every message on.
class PaintDeviceWarnings {
 public:
  PaintDeviceWarnings() {
    count_ = 0;
    previous_ = qInstallMessageHandler(&PaintDeviceWarnings::handle);
  }
  ~PaintDeviceWarnings() { qInstallMessageHandler(previous_); }
  PaintDeviceWarnings(const PaintDeviceWarnings&) = delete;
  PaintDeviceWarnings& operator=(const PaintDeviceWarnings&) = delete;
  int count() const { return count_; }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("QPaintDevice::metrics"))) ++count_;
    if (previous_) previous_(type, context, text);
  }
  static inline QtMessageHandler previous_ = nullptr;
  static inline int count_ = 0;
};

// About 9 KB of text in short paragraphs, as a user would type or paste a
// long memo.
QStringList longNote() {
  QStringList lines;
  for (int size = 0; size < 9 * 1024; size += lines.last().size() + 1)
    lines << QStringLiteral("Line %1: offsets checked against the field counts, splits kept.").arg(lines.size());
  return lines;
}

// Lets the text layout's timers run, as an idle program would.
void idle() {
  for (int k = 0; k < 10; ++k) {
    QTest::qWait(20);
    QApplication::processEvents();
  }
}

}  // namespace

// A long note, typed or pasted into the in-place editor, then drawn, saved
// and opened again, on a diagram and on the network view: nothing in the
// note's layout may use a device that no longer exists (which crashed the
// program, or printed a flood of paint device warnings).
TEST_F(AnnotationWindow, LongNoteTypedOrPastedDrawsSavesAndOpensAgain) {
  const QStringList lines = longNote();
  const QString text = lines.join(QLatin1Char('\n'));
  struct Case {
    const char* name;
    bool network;
    bool paste;
  };
  for (const Case& c : {Case{"diagram, typed", false, false}, Case{"diagram, pasted", false, true},
                        Case{"network view, typed", true, false}, Case{"network view, pasted", true, true}}) {
    SCOPED_TRACE(c.name);
    PaintDeviceWarnings warnings;
    ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
    QApplication::processEvents();
    route = Diagrams().At(0);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    TNetworkView* net = nullptr;
    QWidget* surface = nullptr;
    QPoint at;
    QMenu* menu = nullptr;
    QAction* create = nullptr;
    if (c.network) {
      if (!form->findChild<TNetworkView*>()) form->CommandSet->Action(QStringLiteral("ViewNetwork"))->trigger();
      QApplication::processEvents();
      net = form->findChild<TNetworkView*>();
      ASSERT_NE(net, nullptr);
      surface = net->PaintBox();
      surface->repaint();
      at = QPoint(30, 30);
      QTest::mouseClick(surface, Qt::RightButton, Qt::NoModifier, at);
      QApplication::processEvents();
      menu = net->PopupMenu();
      for (QAction* a : menu->actions())
        if (a->text() == QLatin1String("Create &Annotation")) create = a;
    } else {
      form->BringToFore(window);
      window->FormActivate();
      window->PaintNow();
      surface = window->PaintBox();
      at = emptyPoint();
      click(Qt::RightButton, at);
      menu = form->DiagramPopup->Menu;
      create = form->DiagramPopup->CreateAnnotation;
    }
    ASSERT_NE(create, nullptr);
    create->trigger();
    menu->hide();
    auto* e = surface->findChild<QTextEdit*>(QStringLiteral("AnnotationRichEdit"));
    ASSERT_TRUE(e && e->isVisible());
    if (c.paste) {
      QApplication::clipboard()->setText(text);
      QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    } else {
      for (qsizetype k = 0; k < lines.size(); ++k) {
        if (k > 0) QTest::keyClick(e, Qt::Key_Return);
        QTest::keyClicks(e, lines[k]);
      }
    }
    ASSERT_EQ(e->toPlainText(), text);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier,
                      c.network ? at + QPoint(300, 260) : freePoint(e->geometry()));
    QApplication::processEvents();
    ASSERT_FALSE(e->isVisible());
    const TBasicAnnotation* note =
        c.network ? static_cast<TBasicAnnotation*>(NetworkAnnotations().at(0).get()) : DiagramAnnotationAt(*route, 0);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(plainTextOf(note->Rtf()), text);
    surface->repaint();
    idle();

    form->FileActions->FileSave->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(DocumentContext::instance().DocumentSaved) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
    QApplication::processEvents();
    if (c.network) {
      net = form->findChild<TNetworkView*>();
      ASSERT_NE(net, nullptr);
      ASSERT_EQ(NetworkAnnotations().size(), 1u);
      EXPECT_EQ(plainTextOf(NetworkAnnotations()[0]->Rtf()), text);
      net->PaintBox()->repaint();
    } else {
      route = Diagrams().At(0);
      ASSERT_EQ(DiagramAnnotationCount(*route), 1);
      EXPECT_EQ(plainTextOf(DiagramAnnotationAt(*route, 0)->Rtf()), text);
      window = TCorvantaMainForm::DiagramWindowOf(route);
      ASSERT_NE(window, nullptr);
      window->PaintNow();
    }
    idle();
    EXPECT_EQ(warnings.count(), 0);

    // The next case starts from the sample without the note.
    if (c.network)
      ClearNetworkAnnotationList();
    else
      route->AnnotationList.clear();
    form->FileActions->FileSave->trigger();
    QApplication::processEvents();
  }
}

namespace {

// Lines the layout of a document makes at its current width.
int laidOutLines(QTextDocument& doc) {
  doc.documentLayout();  // lays the document out
  int lines = 0;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) lines += b.layout() ? b.layout()->lineCount() : 0;
  return lines;
}

QColor colorOfFirstCharacter(const QByteArray& rtf) {
  QTextDocument doc;
  ReadRtfIntoDocument(rtf, doc);
  QTextCursor c(&doc);
  c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  return c.charFormat().foreground().color();
}

}  // namespace

// "Font..." of the note's pop-up: the dialog offers a text colour; Apply puts
// it on the selected text at once, Cancel afterwards keeps what was applied,
// OK puts the dialog's choice on it; the colour is stored and drawn.
TEST_F(AnnotationWindow, FontDialogSetsTextColourWithApply) {
  TDiagramAnnotation* a = placeNote("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Lane closed\\par}");
  click(Qt::LeftButton, a->GetBoundingRect().center());
  QTextEdit* e = editor();
  ASSERT_TRUE(e && e->isVisible());
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), e->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(e->viewport(), &event);
  form->RichEditPopupMenu->Menu->hide();
  TRichEditPopupMenu& menu = *form->RichEditPopupMenu;
  menu.RichEditPopupMenuPopup();
  ASSERT_TRUE(menu.Font->isEnabled());

  // Chooses a colour by name and presses a button of the dialog; a dialog
  // without them is closed so that the test goes on.
  struct Step {
    const char* colour;
    const char* button;
  };
  auto drive = [&](std::vector<Step> steps, QColor* afterApply) {
    QTimer::singleShot(0, [steps, afterApply, e] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      auto* colours = dialog->findChild<QComboBox*>(QStringLiteral("ColorBox"));
      if (!colours) {
        dialog->reject();
        return;
      }
      for (const Step& s : steps) {
        colours->setCurrentIndex(colours->findText(QString::fromLatin1(s.colour)));
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
          // The font chooser inside keeps hidden buttons of its own.
          if (b->isVisible() && b->text() == QString::fromLatin1(s.button)) {
            b->click();
            break;
          }
        if (afterApply && QLatin1String(s.button) == QLatin1String("&Apply"))
          *afterApply = e->textCursor().charFormat().foreground().color();
      }
      // A button not found leaves the dialog open: closed, so the test fails instead of hanging.
      if (dialog->isVisible()) dialog->reject();
    });
  };
  QColor applied;
  drive({{"Red", "&Apply"}, {"Blue", "Cancel"}}, &applied);
  menu.Font->trigger();
  EXPECT_EQ(applied, QColor(Qt::red));
  EXPECT_EQ(e->textCursor().charFormat().foreground().color(), QColor(Qt::red));

  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  drive({{"Navy", "OK"}}, nullptr);
  menu.Font->trigger();
  EXPECT_EQ(e->textCursor().charFormat().foreground().color(), QColor(0, 0, 0x80));

  click(Qt::LeftButton, freePoint(e->geometry()));
  ASSERT_FALSE(e->isVisible());
  EXPECT_EQ(plainTextOf(a->Rtf()), QStringLiteral("Lane closed"));
  EXPECT_EQ(colorOfFirstCharacter(a->Rtf()), QColor(0, 0, 0x80));
  // Drawn in that colour.
  window->PaintNow();
  const QImage shot = window->PaintBox()->grab(a->GetBoundingRect()).toImage();
  int navy = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.blue() - std::max(c.red(), c.green()) > 50) ++navy;
    }
  EXPECT_GT(navy, 10);
}

// The editor scrolls a text longer than its box, and at the window's "To
// Fit" zoom it breaks the lines where the drawn note does.
TEST_F(AnnotationWindow, EditorScrollsAndWrapsAsTheDrawnNote) {
  ASSERT_NE(window->ScalingFactor(), 100) << "the window should fit at a zoom other than 100 %";
  QString text;
  for (int k = 0; k < 12; ++k) text += QStringLiteral("Detour via Harbor Drive and Lakeshore Boulevard. ");
  TDiagramAnnotation* a = placeNote("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 " + text.toLatin1() + "\\par}");
  window->PaintNow();
  // The drawn note's line breaks.
  const int drawnLines = laidOutLines(a->Document());
  ASSERT_GT(drawnLines, 2);

  click(Qt::LeftButton, a->GetBoundingRect().center());
  QTextEdit* e = editor();
  ASSERT_TRUE(e && e->isVisible());
  QApplication::processEvents();
  EXPECT_NE(e->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(e->verticalScrollBar()->isVisible());
  EXPECT_GT(e->verticalScrollBar()->maximum(), 0);
  // The same breaks in the editor, whose text is as wide as the note.
  EXPECT_EQ(e->viewport()->width(), a->GetBoundingRect().width());
  EXPECT_EQ(laidOutLines(*e->document()), drawnLines);
  // Ending the edit keeps the text and its size.
  const QByteArray before = a->Rtf();
  click(Qt::LeftButton, freePoint(e->geometry()));
  ASSERT_FALSE(e->isVisible());
  EXPECT_EQ(plainTextOf(a->Rtf()), plainTextOf(before));
  EXPECT_TRUE(a->Rtf().contains("\\fs20")) << a->Rtf().constData();
}

namespace {

// Where each line of a laid-out document starts in its text, and the place
// across the line (a fraction of the text width) of each character after a
// tab: what the line breaks and the tab stops make of the text.
struct TextLayoutShape {
  std::vector<int> lineStarts;
  std::vector<double> afterTabs;
};

TextLayoutShape layoutShapeOf(QTextDocument& doc) {
  TextLayoutShape shape;
  const double width = doc.textWidth();
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    doc.documentLayout()->blockBoundingRect(b);
    const QTextLayout* layout = b.layout();
    const QString text = b.text();
    for (int i = 0; layout && i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      shape.lineStarts.push_back(b.position() + line.textStart());
      for (int k = line.textStart(); k < line.textStart() + line.textLength(); ++k)
        if (text.at(k) == QLatin1Char('\t') && k + 1 < text.size())
          shape.afterTabs.push_back(line.cursorToX(k + 1) / width);
    }
  }
  return shape;
}

}  // namespace

// A click on a note opens its editor with the keyboard in it: the first key
// typed goes into the note.
TEST_F(AnnotationWindow, ClickOnANoteGivesTheEditorTheKeyboard) {
  TDiagramAnnotation* a = placeNote("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Lane closed\\par}");
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  click(Qt::LeftButton, a->GetBoundingRect().center());
  QTextEdit* e = editor();
  ASSERT_TRUE(e && e->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), e)
      << "the keyboard is in " << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "nothing");
  if (QWidget* typedInto = QApplication::focusWidget()) QTest::keyClicks(typedInto, QStringLiteral("Detour. "));
  click(Qt::LeftButton, freePoint(e->geometry()));
  ASSERT_FALSE(e->isVisible());
  EXPECT_EQ(plainTextOf(a->Rtf()), QStringLiteral("Detour. Lane closed"));
}

// At every zoom and in every font the editor breaks the lines and sets the
// tabs where the drawn note does.
TEST_F(AnnotationWindow, EditorBreaksLinesAndTabsAsTheDrawnNoteAtEveryZoom) {
  QString text;
  for (int k = 0; k < 6; ++k) text += QStringLiteral("Detour\tvia Harbor Drive and Lakeshore Boulevard;\tkeep right. ");
  QStringList families = {QStringLiteral("Arial"), QStringLiteral("Times New Roman"), QStringLiteral("Courier New"),
                          QApplication::font().family()};
  window->SetScaleToFit(false);
  for (const QString& family : families) {
    for (int zoom : {75, 100, 125, 150, 200, 300}) {
      SCOPED_TRACE(family.toStdString() + " at " + std::to_string(zoom) + " %");
      route->AnnotationList.clear();
      window->SetScalingFactor(zoom);
      window->PaintNow();
      TDiagramAnnotation* a = placeNote("{\\rtf1\\ansi{\\fonttbl{\\f0 " + family.toLatin1() + ";}}\\f0\\fs20 " +
                                        text.toLatin1().replace("\t", "\\tab ") + "\\par}");
      window->PaintNow();
      const TextLayoutShape drawn = layoutShapeOf(a->Document());
      ASSERT_GT(drawn.lineStarts.size(), 3u);
      ASSERT_FALSE(drawn.afterTabs.empty());

      click(Qt::LeftButton, a->GetBoundingRect().center());
      QTextEdit* e = editor();
      ASSERT_TRUE(e && e->isVisible());
      QApplication::processEvents();
      const TextLayoutShape edited = layoutShapeOf(*e->document());
      EXPECT_EQ(edited.lineStarts, drawn.lineStarts);
      ASSERT_EQ(edited.afterTabs.size(), drawn.afterTabs.size());
      for (size_t k = 0; k < drawn.afterTabs.size(); ++k) EXPECT_NEAR(edited.afterTabs[k], drawn.afterTabs[k], 0.005) << k;
      // What a click beside the note does.
      window->SetSelectionState(SSNothing);
      ASSERT_FALSE(e->isVisible());
    }
  }
}

// A box too low for the text shows the lines that fit whole and leaves the
// next one out instead of drawing its upper half.
TEST_F(AnnotationWindow, NoteDrawsNoLineCutInHalf) {
  QString text;
  for (int k = 0; k < 8; ++k) text += QStringLiteral("Detour via Harbor Drive and Lakeshore Boulevard. ");
  TDiagramAnnotation* a = placeNote("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 " + text.toLatin1() + "\\par}");
  window->PaintNow();
  QTextDocument& doc = a->Document();
  doc.documentLayout()->blockBoundingRect(doc.begin());
  const QTextLayout* layout = doc.begin().layout();
  ASSERT_GT(layout->lineCount(), 3);
  // The box ends half way down the third line.
  const QTextLine third = layout->lineAt(2);
  const double layoutBottom = third.rect().top() + third.rect().height() / 2;
  a->AnnLocation.Height = int(std::lround(layoutBottom * 1440 / 96));
  a->AnnLocation.IsTransparent = 0;
  a->AnnLocation.BackgroundColor = 0xFFFFFF;
  window->RefreshPicture();
  window->PaintNow();
  const QRect box = a->GetBoundingRect();
  const double scale = route->DrawingParameter.VPixelPerInch / 96.0;
  const QImage shot = window->PaintBox()->grab(box).toImage();
  auto inkRows = [&](int from, int to) {
    int ink = 0;
    for (int y = std::max(0, from); y < std::min(shot.height(), to); ++y)
      for (int x = 0; x < shot.width(); ++x) ink += qGray(shot.pixel(x, y)) < 128;
    return ink;
  };
  const int wholeBottom = int(std::ceil(third.rect().top() * scale));
  EXPECT_GT(inkRows(0, wholeBottom), 20) << "the two whole lines are drawn";
  EXPECT_EQ(inkRows(wholeBottom + 1, shot.height()), 0) << "nothing of the third line";
}

// The editor's pop-up on a network view note, with a diagram window active:
// Font..., Background Color, Cut, Copy, Paste and Delete Annotation are
// offered and act on that note, as they do on a diagram's note.
TEST_F(AnnotationWindow, NetworkNotePopupActsOnTheNoteWhileADiagramIsActive) {
  TNetworkView* net = showNetwork();
  ASSERT_NE(net, nullptr);
  const int dx = net->PaintBox()->logicalDpiX(), dy = net->PaintBox()->logicalDpiY();
  TNetworkAnnotation* netNote = placeNetworkNote(net, QRect(40, 40, 160, 80), "{\\rtf1 network note}");
  QTest::mouseClick(net->PaintBox(), Qt::LeftButton, Qt::NoModifier,
                    netNote->GetBoundingRect(net->Geometry(), dx, dy).center());
  QApplication::processEvents();
  auto* editor = net->PaintBox()->findChild<QTextEdit*>(QStringLiteral("AnnotationRichEdit"));
  ASSERT_TRUE(editor && editor->isVisible());
  form->Views.ActiveDiagramChange(window);
  ASSERT_EQ(form->Views.ActiveDiagramWindow(), window);

  TRichEditPopupMenu& menu = *form->RichEditPopupMenu;
  auto popUp = [&] {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), editor->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(editor->viewport(), &event);
    QApplication::processEvents();
    menu.Menu->hide();
  };
  // "network " selected.
  QTextCursor cursor(editor->document());
  cursor.setPosition(0);
  cursor.setPosition(8, QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
  QApplication::clipboard()->clear();
  popUp();
  for (QAction* item : {menu.Font, menu.BackgroundColor->menuAction(), menu.DeleteAnnotation, menu.Cut, menu.Copy})
    EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();

  menu.Cut->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("network "));
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("note"));
  popUp();
  EXPECT_TRUE(menu.Paste->isEnabled());
  menu.Paste->trigger();
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("network note"));
  editor->selectAll();
  popUp();
  menu.Copy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("network note"));

  // A background colour, then the font.
  popUp();
  const QList<QAction*> colors = menu.ColorItems();
  ASSERT_GE(colors.size(), 2);
  colors[1]->trigger();
  EXPECT_EQ(netNote->AnnLocation.IsTransparent, 0);
  EXPECT_EQ(netNote->AnnLocation.BackgroundColor, AnnotationColors()[size_t(colors[1]->data().toInt())].Color);
  editor->selectAll();
  popUp();
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<TFontDlg*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog->ColorBox->setCurrentIndex(dialog->ColorBox->findText(QStringLiteral("Red")));
    dialog->accept();
  });
  menu.Font->trigger();
  QApplication::processEvents();
  EXPECT_EQ(editor->textCursor().charFormat().foreground().color(), QColor(Qt::red));

  popUp();
  menu.DeleteAnnotation->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(NetworkAnnotations().empty());
}

// Undoing a network note's move or deletion shows it back where it was at
// once: the view repaints, as it does for a diagram's note.
TEST_F(AnnotationWindow, UndoOfANetworkNoteEditRepaintsTheNetworkView) {
  TNetworkView* net = showNetwork();
  ASSERT_NE(net, nullptr);
  QWidget* box = net->PaintBox();
  const int dx = box->logicalDpiX(), dy = box->logicalDpiY();
  struct Case {
    const char* name;
    std::function<void(QTextEdit*)> edit;
  };
  const Case cases[] = {
      {"moved",
       [&](QTextEdit* e) {
         ASSERT_TRUE(moveAndSize(e, QPoint(90, 70), QSize(0, 0)));
         QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->width() - 20, box->height() - 20));
         QApplication::processEvents();
       }},
      {"deleted",
       [&](QTextEdit* e) {
         QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), e->viewport()->mapToGlobal(QPoint(5, 5)));
         QApplication::sendEvent(e->viewport(), &event);
         form->RichEditPopupMenu->Menu->hide();
         form->RichEditPopupMenu->DeleteAnnotation->trigger();
         QApplication::processEvents();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearNetworkAnnotationList();
    TNetworkAnnotation* a = placeNetworkNote(net, QRect(60, 60, 160, 70), "{\\rtf1\\ansi\\fs28 Detour ahead}");
    a->AnnLocation.IsTransparent = 0;
    a->AnnLocation.BackgroundColor = 0x00FFFF;
    // Once edited, the note holds its text as the program writes it.
    const QPoint inside = a->GetBoundingRect(net->Geometry(), dx, dy).center();
    const QPoint outside(box->width() - 20, box->height() - 20);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, outside);
    box->repaint();
    QApplication::processEvents();
    const QImage before = ShownPixels(box);
    const QByteArray bytesBefore = WrittenDocumentBytes();

    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, inside);
    QApplication::processEvents();
    auto* e = box->findChild<QTextEdit*>(QStringLiteral("AnnotationRichEdit"));
    ASSERT_TRUE(e && e->isVisible());
    ASSERT_NO_FATAL_FAILURE(c.edit(e));
    ASSERT_FALSE(e->isVisible());
    ASSERT_GT(PixelsDiffering(ShownPixels(box), before), 100) << "the edit shows";

    form->FileActions->UpdateActions();
    ASSERT_TRUE(form->FileActions->EditUndo->isEnabled());
    form->FileActions->EditUndo->trigger();
    QApplication::processEvents();
    ASSERT_EQ(WrittenDocumentBytes().toHex(), bytesBefore.toHex()) << "the undo gives the note back";
    EXPECT_EQ(PixelsDiffering(ShownPixels(box), box->grab().toImage().convertToFormat(QImage::Format_RGB32)), 0)
        << "the view shows the note where it is now";
    EXPECT_EQ(PixelsDiffering(ShownPixels(box), before), 0) << "the view shows the note back where it was";
  }
}

namespace {

// One line of a note's text as a picture at `scale` window pixels per layout
// pixel shows it: its top, baseline and bottom in window pixels.
struct NoteLineBand {
  double top, baseline, bottom;
};

std::vector<NoteLineBand> noteLineBands(QTextDocument& doc, double scale) {
  std::vector<NoteLineBand> bands;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    doc.documentLayout()->blockBoundingRect(b);
    const QTextLayout* layout = b.layout();
    for (int i = 0; layout && i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const double top = layout->position().y() + line.y();
      bands.push_back({top * scale, (top + line.ascent()) * scale, (top + line.height()) * scale});
    }
  }
  return bands;
}

// Dark pixels of picture in rows [from, to) that are not dark in the
// picture under it (the diagram or map beneath a transparent note).
int inkInRows(const QImage& picture, const QImage& under, int from, int to) {
  int ink = 0;
  for (int y = std::max(0, from); y < std::min(picture.height(), to); ++y)
    for (int x = 0; x < picture.width(); ++x)
      ink += qGray(picture.pixel(x, y)) < 128 && (under.isNull() || qGray(under.pixel(x, y)) >= 128);
  return ink;
}

}  // namespace

// A note typed in the editor, its font chosen with Font..., and sized until
// its last line shows: every line the editor shows with its letters whole
// (down to their baseline) is drawn once the edit ends, on a diagram and on
// the network view, in every font, size and style. The expectations come
// from the layout of the font the text was given.
TEST_F(AnnotationWindow, DrawnNoteShowsEveryLineTheEditorShows) {
  struct Case {
    const char* name;
    bool network;
    QString family;  // empty: the application's font
    int points;
    bool italic, bold;
    QStringList lines;
    // Sized so that the last line's descent is cut, else left at its default size.
    bool sized;
  };
  // Installed families, whatever the machine's fonts: what each name is drawn with.
  auto installed = [](const QString& name) { return QFontInfo(QFont(name)).family(); };
  const QString appFamily = installed(QApplication::font().family());
  const Case cases[] = {
      {"Detour ahead, 16 pt italic, default size", false, QString(), 16, true, false, {QStringLiteral("Detour ahead")}, false},
      {"Detour ahead, 16 pt italic, network view", true, QString(), 16, true, false, {QStringLiteral("Detour ahead")}, false},
      {"two paragraphs, 16 pt italic", false, installed(QStringLiteral("Times New Roman")), 16, true, false,
       {QStringLiteral("Detour"), QStringLiteral("ahead")}, true},
      {"three paragraphs, 12 pt bold", false, installed(QStringLiteral("Arial")), 12, false, true,
       {QStringLiteral("Lane closed"), QStringLiteral("Use Harbor Dr"), QStringLiteral("Until June")}, true},
      {"four paragraphs, 9 pt", false, installed(QStringLiteral("Courier New")), 9, false, false,
       {QStringLiteral("Detour"), QStringLiteral("via Harbor"), QStringLiteral("Drive and"), QStringLiteral("Lakeshore")}, true},
      {"three paragraphs, 20 pt bold italic", false, QString(), 20, true, true,
       {QStringLiteral("Road"), QStringLiteral("works"), QStringLiteral("ahead")}, true},
      {"three paragraphs, 11 pt italic, network view", true, installed(QStringLiteral("Times New Roman")), 11, true, false,
       {QStringLiteral("Detour"), QStringLiteral("via Harbor"), QStringLiteral("Drive")}, true},
      {"two paragraphs, 14 pt, network view", true, installed(QStringLiteral("Arial")), 14, false, false,
       {QStringLiteral("Signal"), QStringLiteral("retimed")}, true},
  };
  TNetworkView* net = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    route->AnnotationList.clear();
    ClearNetworkAnnotationList();
    QWidget* surface = nullptr;
    QPoint at;
    QMenu* menu = nullptr;
    QAction* create = nullptr;
    if (c.network) {
      if (!net) net = showNetwork();
      ASSERT_NE(net, nullptr);
      surface = net->PaintBox();
      surface->repaint();
      at = QPoint(30, 30);
      QTest::mouseClick(surface, Qt::RightButton, Qt::NoModifier, at);
      QApplication::processEvents();
      menu = net->PopupMenu();
      for (QAction* a : menu->actions())
        if (a->text() == QLatin1String("Create &Annotation")) create = a;
    } else {
      form->BringToFore(window);
      window->FormActivate();
      window->PaintNow();
      surface = window->PaintBox();
      at = emptyPoint();
      click(Qt::RightButton, at);
      menu = form->DiagramPopup->Menu;
      create = form->DiagramPopup->CreateAnnotation;
    }
    // What lies under the note before it is there.
    const QImage under = surface->grab().toImage();
    ASSERT_NE(create, nullptr);
    create->trigger();
    menu->hide();
    auto* e = surface->findChild<QTextEdit*>(QStringLiteral("AnnotationRichEdit"));
    ASSERT_TRUE(e && e->isVisible());
    for (qsizetype k = 0; k < c.lines.size(); ++k) {
      if (k > 0) QTest::keyClick(e, Qt::Key_Return);
      QTest::keyClicks(e, c.lines[k]);
    }

    // Font... on the whole text.
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), e->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(e->viewport(), &event);
    TRichEditPopupMenu& popup = *form->RichEditPopupMenu;
    popup.Menu->hide();
    popup.RichEditPopupMenuPopup();
    ASSERT_TRUE(popup.Font->isEnabled());
    QFont font(c.family.isEmpty() ? appFamily : c.family, c.points);
    font.setItalic(c.italic);
    font.setBold(c.bold);
    // The chooser finds the style by its name in the family (an oblique face may be named "Oblique").
    font.setStyleName(QFontInfo(font).styleName());
    QTimer::singleShot(0, [font] {
      auto* dialog = dynamic_cast<TFontDlg*>(QApplication::activeModalWidget());
      if (!dialog) return;
      dialog->SetCurrentFont(font);
      dialog->accept();
    });
    popup.Font->trigger();
    QApplication::processEvents();
    const QFont used = e->textCursor().charFormat().font();
    // A family without an italic or bold face gives the text the faces it has.
    EXPECT_NEAR(used.pointSizeF(), c.points, 0.5);
    SCOPED_TRACE(QStringLiteral("%1 %2 pt %3")
                     .arg(QFontInfo(used).family())
                     .arg(used.pointSizeF())
                     .arg(QFontInfo(used).styleName())
                     .toStdString());

    const double scale = (c.network ? surface->logicalDpiY() : route->DrawingParameter.VPixelPerInch) /
                         kAnnotationLayoutDpi;
    std::vector<NoteLineBand> bands = noteLineBands(*e->document(), scale);
    ASSERT_GE(bands.size(), size_t(c.lines.size()));
    if (c.sized) {
      // The frame's corner dragged until the last line's letters show whole
      // and half its descent is cut.
      const NoteLineBand& last = bands.back();
      const int letters = int(std::ceil(last.baseline));
      const int wanted = letters + (int(std::floor(last.bottom)) - letters) / 2;
      ASSERT_LT(wanted, last.bottom) << "a line with no descent";
      QTest::mouseDClick(e->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
      QApplication::processEvents();
      auto* sizer = surface->findChild<TDdhSizerControl*>();
      ASSERT_NE(sizer, nullptr);
      dragSizer(sizer, QPoint(sizer->width() - 2, sizer->height() - 2), QPoint(0, wanted - e->viewport()->height()));
      ASSERT_EQ(e->viewport()->height(), wanted);
      bands = noteLineBands(*e->document(), scale);
    }
    // The editor as the user sees it, scrolled to its top.
    QTest::keyClick(e, Qt::Key_Home, Qt::ControlModifier);
    QApplication::processEvents();
    const QImage edited = e->viewport()->grab().toImage();
    const int shownHeight = e->viewport()->height();
    const QRect noteAt(e->mapTo(surface, QPoint(0, 0)), e->viewport()->size());

    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier,
                      c.network ? at + QPoint(300, 260) : freePoint(e->geometry()));
    QApplication::processEvents();
    ASSERT_FALSE(e->isVisible());
    const TBasicAnnotation* note =
        c.network ? static_cast<TBasicAnnotation*>(NetworkAnnotations().at(0).get()) : DiagramAnnotationAt(*route, 0);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(plainTextOf(note->Rtf()), c.lines.join(QLatin1Char('\n')));
    QRect box;
    if (c.network) {
      box = static_cast<const TNetworkAnnotation*>(note)->GetBoundingRect(net->Geometry(), surface->logicalDpiX(),
                                                                           surface->logicalDpiY());
      surface->repaint();
    } else {
      box = static_cast<const TDiagramAnnotation*>(note)->GetBoundingRect();
      window->PaintNow();
    }
    ASSERT_LE((box.topLeft() - noteAt.topLeft()).manhattanLength(), 1);
    ASSERT_LE(std::abs(box.height() - shownHeight), 1);
    const QImage drawn = surface->grab(box).toImage();
    // A transparent note lies on the picture: what was dark there is not the note's.
    const QImage beneath = note->AnnLocation.IsTransparent ? under.copy(box) : QImage();

    int shownLines = 0;
    for (size_t k = 0; k < bands.size(); ++k) {
      // Shown by the editor: its letters down to the baseline lie inside.
      if (bands[k].baseline > shownHeight) break;
      ++shownLines;
      const int from = int(std::lround(bands[k].top)), to = int(std::lround(bands[k].bottom));
      const int inEditor = inkInRows(edited, QImage(), from, to);
      const int inDrawing = inkInRows(drawn, beneath, from, to);
      EXPECT_GT(inEditor, 0) << "line " << k + 1;
      EXPECT_GE(inDrawing, inEditor * 7 / 10)
          << "line " << k + 1 << " of " << bands.size() << " (rows " << from << " to " << to << " of " << box.height()
          << "): " << inEditor << " dark pixels in the editor, " << inDrawing << " drawn";
    }
    if (c.sized) EXPECT_EQ(shownLines, int(bands.size())) << "the editor shows the last line";
    EXPECT_GE(shownLines, 1);
  }
}
