// The main window's keys: every shortcut of the window and of the views
// docked in it, walked with the rules Qt uses to pick a shortcut for the
// focused control, is unambiguous wherever the focus is; the outline's keys
// act only while the outline has the focus.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <map>
#include <set>

#include "common/MainWindowTestSetup.h"
#include "diagram/windows/DiagramForm.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "tests/common/DialogAnswers.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

// One object's binding of keys, and the widgets it is reached through.
struct Binding {
  QObject* Owner = nullptr;
  QString Name;
  QList<QKeySequence> Keys;
  Qt::ShortcutContext Context = Qt::WindowShortcut;
  QList<QWidget*> Widgets;
};

// The widgets an action is reached through; an action in a menu is reached
// through whatever reaches the menu.
void widgetsOf(QAction* a, QList<QWidget*>& out, int depth = 0) {
  if (depth > 8) return;
  for (QObject* o : a->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(o)) {
      widgetsOf(menu->menuAction(), out, depth + 1);
    } else if (auto* w = qobject_cast<QWidget*>(o)) {
      out.append(w);
    }
  }
}

QString pathOf(const QObject* o) {
  QStringList parts;
  for (; o; o = o->parent())
    parts.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
  return parts.join(QLatin1Char('/'));
}

// Qt's test of whether a binding can fire with `focus` focused (visibility
// aside: a view behind a tab may be brought to the front).
bool reaches(const Binding& b, QWidget* focus) {
  for (QWidget* w : b.Widgets) {
    if (!w->isEnabled()) continue;
    switch (b.Context) {
      case Qt::ApplicationShortcut:
        return true;
      case Qt::WidgetShortcut:
        if (w == focus) return true;
        break;
      case Qt::WidgetWithChildrenShortcut:
        if (w == focus || w->isAncestorOf(focus)) return true;
        break;
      case Qt::WindowShortcut:
        if (w->window() == focus->window()) return true;
        break;
    }
  }
  return false;
}

std::vector<Binding> bindingsOf(QWidget& window) {
  std::vector<Binding> out;
  for (QAction* a : window.findChildren<QAction*>()) {
    if (a->shortcuts().isEmpty()) continue;
    Binding b{a, a->objectName().isEmpty() ? a->text() : a->objectName(), a->shortcuts(), a->shortcutContext(), {}};
    widgetsOf(a, b.Widgets);
    if (!b.Widgets.isEmpty()) out.push_back(b);
  }
  for (QShortcut* s : window.findChildren<QShortcut*>())
    if (auto* w = qobject_cast<QWidget*>(s->parent()); w && s->isEnabled())
      out.push_back({s, pathOf(s), s->keys(), s->context(), {w}});
  return out;
}

// Whether the focused control takes the key before any shortcut does, as
// Qt asks it (the question travels up to the window).
bool takesTheKey(QWidget* focus, const QKeySequence& key) {
  const QKeyCombination k = key[0];
  QKeyEvent ask(QEvent::ShortcutOverride, int(k.key()), k.keyboardModifiers());
  ask.ignore();
  QApplication::sendEvent(focus, &ask);
  return ask.isAccepted();
}

// Every key bound twice where one focused control reaches both bindings and
// does not take the key itself.
QStringList ambiguousKeys(QWidget& window) {
  const std::vector<Binding> bindings = bindingsOf(window);
  std::map<QString, std::vector<const Binding*>> byKey;
  for (const Binding& b : bindings)
    for (const QKeySequence& k : b.Keys)
      if (!k.isEmpty()) byKey[k.toString()].push_back(&b);
  QList<QWidget*> focusable{&window};
  for (QWidget* w : window.findChildren<QWidget*>())
    if (w->focusPolicy() != Qt::NoFocus) focusable.append(w);
  QStringList found;
  std::set<QString> reported;
  for (const auto& [key, list] : byKey) {
    if (list.size() < 2) continue;
    for (QWidget* focus : focusable) {
      QStringList owners;
      std::set<QObject*> seen;
      for (const Binding* b : list)
        if (reaches(*b, focus) && seen.insert(b->Owner).second) owners << b->Name;
      if (owners.size() < 2 || takesTheKey(focus, QKeySequence(key))) continue;
      owners.sort();
      const QString line = key + QStringLiteral(": ") + owners.join(QStringLiteral(", "));
      if (reported.insert(line).second) found << line + QStringLiteral(" (focus in ") + pathOf(focus) + u')';
    }
  }
  return found;
}

class MainWindowKeys : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
    form->activateWindow();
    QApplication::setActiveWindow(form);
    QApplication::processEvents();
  }
  void TearDown() override {
    TestDialogs().Clear();
    MainWindowFixture::TearDown();
  }
  int intersectionCount() const {
    int n = 0;
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* i = Diagrams().At(d)->FirstIntersect[0]; i; i = i->NextIntersect[0]) ++n;
    return n;
  }
  // The outline with a middle intersection of the first diagram selected.
  TDiagramOutlineDlg* outlineOnAnIntersection() {
    action("ViewOutline")->trigger();
    TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
    if (!outline) return nullptr;
    QTreeWidgetItem* first = outline->DiagramOutline->topLevelItem(0);
    first->setExpanded(true);
    QTreeWidgetItem* item = first->child(1);
    outline->DiagramOutline->setCurrentItem(item);
    item->setSelected(true);
    outline->DiagramOutlineChange();
    return outline;
  }
  TDiagramForm* focusedDiagram() {
    TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0));
    if (!w) return nullptr;
    form->BringToFore(w);
    w->FormActivate();
    w->PaintBox()->setFocus();
    QApplication::processEvents();
    return w;
  }
};

}  // namespace

TEST_F(MainWindowKeys, NoKeyIsBoundTwiceWhereTheFocusCanBe) {
  // Every docked view there is: the diagrams, the network view, the outline
  // and the GPS view.
  action("ViewOutline")->trigger();
  action("ViewNetwork")->trigger();
  action("ViewGPS")->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(TDiagramOutlineDlg::Outline);
  ASSERT_TRUE(TNetworkView::NetworkView);
  ASSERT_TRUE(TGPSStatusForm::Instance);
  const std::vector<Binding> bindings = bindingsOf(*form);
  EXPECT_GT(bindings.size(), 30u);
  const QStringList found = ambiguousKeys(*form);
  EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainWindowKeys, DeleteInADiagramLeavesTheOutlinesIntersection) {
  // A dialog a key opened by mistake is closed at once.
  int dialogs = 0;
  TestDialogs().OnAny([&](QDialog&) { return ++dialogs, int(QDialog::Rejected); });
  TDiagramOutlineDlg* outline = outlineOnAnIntersection();
  ASSERT_TRUE(outline);
  const int before = intersectionCount();
  TDiagramForm* w = focusedDiagram();
  ASSERT_TRUE(w);
  ASSERT_EQ(QApplication::focusWidget(), w->PaintBox());
  QTest::keyClick(w->PaintBox(), Qt::Key_Delete);
  QTest::keyClick(w->PaintBox(), Qt::Key_Insert);
  EXPECT_EQ(intersectionCount(), before);
  EXPECT_EQ(dialogs, 0);

  // In the outline the key is the outline's: the selected intersection goes.
  outline->DiagramOutline->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(outline->isAncestorOf(QApplication::focusWidget()));
  QTest::keyClick(outline->DiagramOutline, Qt::Key_Delete);
  EXPECT_EQ(intersectionCount(), before - 1);
}

TEST_F(MainWindowKeys, CtrlVPastesByKeyboardInADiagramAndInTheOutline) {
  TDiagramOutlineDlg* outline = outlineOnAnIntersection();
  ASSERT_TRUE(outline);
  // A diagram on the clipboard: Edit > Edit Copy Diagram.
  TDiagramForm* w = focusedDiagram();
  ASSERT_TRUE(w);
  form->CommandSet->UpdateActions();
  QAction* copy = action("EditCopyDiagram");
  ASSERT_TRUE(copy && copy->isEnabled());
  copy->trigger();
  const int diagrams = Diagrams().Count();
  TestDialogs().OnAny([](QDialog&) { return int(QDialog::Accepted); });
  w->PaintBox()->setFocus();
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(action("EditPaste")->isEnabled());
  QTest::keyClick(w->PaintBox(), Qt::Key_V, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(Diagrams().Count(), diagrams + 1);

  // With the outline focused on a diagram, its own Paste runs.
  QTreeWidgetItem* top = outline->DiagramOutline->topLevelItem(0);
  outline->DiagramOutline->setCurrentItem(top);
  outline->DiagramOutlineChange();
  outline->DiagramOutline->setFocus();
  QApplication::processEvents();
  QTest::keyClick(outline->DiagramOutline, Qt::Key_V, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(Diagrams().Count(), diagrams + 2);
}
