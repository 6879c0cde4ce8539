/*
 * Gives a view's actions first claim on their keys while the focus is inside the view.
 * KeepShortcutsInView narrows the actions to the view and installs one event filter on it and its
 * child widgets. The filter sees a key first as a ShortcutOverride, which it claims, and then as a
 * KeyPress, which triggers the action.
 */
#include "platform/widgets/ViewShortcuts.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

namespace {

class ViewShortcutFilter : public QObject {
 public:
  ViewShortcutFilter(QWidget& scope, const QList<QAction*>& actions) : QObject(&scope) {
    for (QAction* a : actions) actions_.append(a);
    watch(&scope);
    for (QWidget* w : scope.findChildren<QWidget*>()) watch(w);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) {
      // Controls made later (a page filled on demand) are watched too.
      if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
        watch(w);
        for (QWidget* inner : w->findChildren<QWidget*>()) watch(inner);
      }
      return false;
    }
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    // A text entry keeps its editing keys.
    if (qobject_cast<QLineEdit*>(watched) || qobject_cast<QTextEdit*>(watched) ||
        qobject_cast<QPlainTextEdit*>(watched) || qobject_cast<QAbstractSpinBox*>(watched))
      return false;
    if (auto* combo = qobject_cast<QComboBox*>(watched); combo && combo->isEditable()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    QAction* action = find(QKeySequence(key->keyCombination()));
    if (!action) return false;
    // An accepted ShortcutOverride makes Qt deliver the key as a KeyPress instead of matching it
    // against the window's shortcuts.
    key->accept();
    if (event->type() == QEvent::KeyPress && action->isEnabled()) action->trigger();
    return true;
  }

 private:
  void watch(QWidget* w) {
    if (!w || watched_.contains(w)) return;
    watched_.append(w);
    w->installEventFilter(this);
  }
  // The first match in list order wins. The whole sequence must equal the one key pressed, so a
  // shortcut of several strokes is not found here.
  QAction* find(const QKeySequence& key) const {
    if (key.isEmpty()) return nullptr;
    for (const QPointer<QAction>& a : actions_)
      if (a && a->shortcuts().contains(key)) return a;
    return nullptr;
  }

  QList<QPointer<QAction>> actions_;
  // The pointers clear themselves, so a new widget at a deleted one's address is not taken for one
  // already watched.
  QList<QPointer<QWidget>> watched_;
};

}  // namespace

void KeepShortcutsInView(QWidget& scope, const QList<QAction*>& actions) {
  for (QAction* a : actions) {
    if (!a) continue;
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (!scope.actions().contains(a)) scope.addAction(a);
  }
  // Owned by the scope and deleted with it.
  new ViewShortcutFilter(scope, actions);
}
