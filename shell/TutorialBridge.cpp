/*
 * Runs one tutorial session over a local socket and turns the requests it receives into actions on
 * this program's windows. StartTutorial listens and launches the process, newConnection takes its
 * socket as peer_, and readFrames collects bytes in buffer_, checks each frame and hands it to
 * obey, whose number goes back as a four-byte answer. Windows and controls cross the socket as
 * handles from HandleOf, so a step first asks for its form, then for a control in that form, then
 * for the highlight. The session counts as connected while hLessonary_ is not 0, which needs a
 * hello received while the command is visible.
 */
#include "shell/TutorialBridge.h"

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtEndian>
#include <csignal>

#include "appbase/DebugLog.h"
#include "appbase/PreferenceRecords.h"
#include "platform/MessageSink.h"
#include "shell/ScrollableWarning.h"
#include "shell/TutorialHighlight.h"
#include "shell/TutorialListForm.h"
#include "shell/TutorialScripts.h"

namespace {

// Set by the constructor and cleared by the destructor; with two bridges alive, the one
// constructed last is returned.
TTutorialBridge* theBridge = nullptr;

constexpr int kTutorialCautionHelp = 310;
const char kTutorialCaution[] =
    "When working through tutorials, the Lessonary can sometimes appear to get stuck on a step.\r\n"
    "This occurs when it cannot find the button or control it wants to highlight for you, usually because a "
    "certain window is not open.\r\n"
    "The most common causes of this are\r\n"
    "\t(1) Failing to open a window that it tells you to open, and\r\n"
    "\t(2) Closing a window before it tells you to.\r\n"
    "To avoid this problem, please follow the tutorial instructions carefully.";

// A window the tutorial scripts name: a top-level window, a dock view or a dialog.
bool isForm(const QWidget* w) {
  // A docked view or an embedded dialog has a parent and is not a window to Qt, so isWindow alone
  // would miss them.
  return w->isWindow() || qobject_cast<const QDockWidget*>(w) || qobject_cast<const QDialog*>(w);
}

// The nearest form at or above w, which may be w itself; null when w is null.
QWidget* formOf(QWidget* w) {
  while (w && !isForm(w)) w = w->parentWidget();
  return w;
}

}  // namespace

TTutorialBridge* TutorialBridge() { return theBridge; }

TTutorialBridge::TTutorialBridge(QWidget* mainWindow, const QString& programFile, QObject* parent)
    : QObject(parent), mainWindow_(mainWindow), programFile_(programFile) {
  setObjectName(QStringLiteral("TutorialBridge"));
  theBridge = this;
}

TTutorialBridge::~TTutorialBridge() {
  // A newer bridge may have taken the pointer over, and destroying the older one must not clear
  // it.
  if (theBridge == this) theBridge = nullptr;
  // The balloon's parent is the main window, not this object, so it would outlive the bridge
  // without this. If the main window went first, the QPointer is already null.
  if (balloon_) delete balloon_.data();
}

bool TTutorialBridge::Started() const { return server_ && server_->isListening(); }
QString TTutorialBridge::ServerName() const { return server_ ? server_->serverName() : QString(); }

// Choosing no script ends the command before the caution appears. The way the caution box is
// closed is not looked at: the tutorial starts afterwards in either case.
void TTutorialBridge::LessonaryActionExecute() {
  if (Connected() || !visible()) return;
  const QString script = TTutorialListForm::ChooseTutorial(mainWindow_);
  if (script.isEmpty()) return;
  // SuppressedWarnings is a bit set with one bit per warning number; a set bit skips the box.
  if (!(Preferences().DesktopParams.SuppressedWarnings & (1u << SWTutorialCaution))) {
    TScrollableWarning box(mainWindow_);
    box.WarningLabel->setText(QStringLiteral("Follow instructions carefully."));
    box.AddLine(QString::fromLatin1(kTutorialCaution));
    box.SetHelpContext(kTutorialCautionHelp);
    box.exec();
  }
  StartTutorial(script);
}

// Returns true once the process has been launched, which is before it has connected or said hello;
// Connected turns true later, when obey handles the hello.
bool TTutorialBridge::StartTutorial(const QString& scriptFile) {
  if (Connected()) return false;
  // The server is created once and kept for later starts, so newConnection is connected to its
  // signal a single time. The access option has to be set before listen, because it takes effect
  // when the socket is created.
  if (!server_) {
    server_ = new QLocalServer(this);
    // Only this user may connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &TTutorialBridge::newConnection);
  }
  // A write to a tutorial program that went away must not end this program.
  std::signal(SIGPIPE, SIG_IGN);
  // newConnection closes the server after taking a peer, so the next start listens again under a
  // new name. If an earlier process was launched but never connected, the server is still
  // listening and its name is used again.
  if (!server_->isListening()) {
    // The name is made of the process id and a random 64-bit number as 16 hex digits, padded with
    // zeros: 0x1a gives 000000000000001a.
    const QString name = QStringLiteral("corvanta-tutorial-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    if (!server_->listen(name)) {
      if (LoggingStartup)
        LogDebugStreamMsg(QStringLiteral("Tutorial bridge: cannot listen: %1").arg(server_->errorString()));
      return false;
    }
  }
  const QStringList arguments{server_->serverName(), scriptFile};
  const bool started =
      starter_ ? starter_->StartDetached(programFile_, arguments) : QProcess::startDetached(programFile_, arguments);
  // Without a process nobody is expected on the socket, so listening stops. The user is told of
  // the failure once in the bridge's lifetime; later failures just return false.
  if (!started) {
    server_->close();
    if (!startFailureSaid_) {
      startFailureSaid_ = true;
      MessageRequest r;
      r.text = QStringLiteral("The tutorial program \"%1\" could not be started.").arg(programFile_);
      r.type = mtWarning;
      messageSink().notify(r);
    }
    return false;
  }
  return true;
}

void TTutorialBridge::newConnection() {
  // One signal can stand for several waiting connections, so the queue is emptied: the first
  // becomes the peer if there is none, and the others are dropped.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (peer_) {
      // Only the program this bridge started may talk to it.
      if (LoggingStartup) LogDebugStreamMsg(QStringLiteral("Tutorial bridge: refused a second connection."));
      Refusals << QStringLiteral("a second connection");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    peer_ = socket;
    // Bytes of an unfinished frame from an earlier connection would otherwise be read as the start
    // of this one's first frame.
    buffer_.clear();
    connect(socket, &QLocalSocket::readyRead, this, &TTutorialBridge::readFrames);
    connect(socket, &QLocalSocket::disconnected, this, &TTutorialBridge::disconnected);
    // No one else may connect while this one is served.
    server_->close();
  }
}

void TTutorialBridge::disconnected() {
  // This runs inside the socket's own signal, so the socket is deleted later from the event loop,
  // not here. Resetting hLessonary_ makes Connected false, which lets a new tutorial start.
  if (peer_) peer_->deleteLater();
  peer_ = nullptr;
  hLessonary_ = 0;
}

void TTutorialBridge::readFrames() {
  if (!peer_) return;
  // A read can end in the middle of a frame or bring several at once. The loop serves what is
  // complete and leaves the rest in buffer_ for the next readyRead.
  buffer_ += peer_->readAll();
  TutorialFrame frame;
  for (;;) {
    const FrameRead r = TakeTutorialFrame(buffer_, frame);
    if (r == FrameRead::Incomplete) return;
    // After an overlong frame there is no known place where the next one begins, so the buffer is
    // dropped with the connection. The refusal carries code 0, as no frame was taken.
    if (r == FrameRead::TooLong) {
      refuse(0, QStringLiteral("a frame longer than any message; the connection is closed"));
      buffer_.clear();
      peer_->abort();
      return;
    }
    // This check has to stay ahead of obey, which dereferences the decoded payloads without
    // testing them.
    const QString why = CheckTutorialFrame(frame);
    if (!why.isEmpty()) {
      refuse(frame.Code, why);
      send(frame.Code, QByteArray(4, '\0'));
      continue;
    }
    // A hello that arrives while the command is hidden leaves hLessonary_ at 0, so the requests
    // after it are refused here too.
    if (hLessonary_ == 0 && frame.Code != TutorialMessage::Hello && frame.Code != TutorialMessage::Ended) {
      refuse(frame.Code, QStringLiteral("a request before the hello"));
      send(frame.Code, QByteArray(4, '\0'));
      continue;
    }
    const int32_t result = obey(frame);
    // obey can itself send, as for a link, and a failed write there clears peer_.
    if (peer_) {
      QByteArray payload(4, '\0');
      qToLittleEndian<qint32>(result, payload.data());
      send(frame.Code, payload);
    }
    emit MessageHandled(frame.Code);
  }
}

// The text log depends on LoggingStartup, but Refusals and the signal are served in either case.
void TTutorialBridge::refuse(uint32_t code, const QString& why) {
  const QString line = QStringLiteral("Tutorial bridge: refused message %1: %2.").arg(code).arg(why);
  if (LoggingStartup) LogDebugStreamMsg(line);
  Refusals << line;
  emit MessageRefused(why);
}

void TTutorialBridge::send(uint32_t code, const QByteArray& payload) {
  if (!peer_) return;
  // A failed write drops the connection at once (and clears peer_).
  peer_->write(EncodeTutorialFrame(code, payload));
  if (peer_) peer_->flush();
}

// Carries out one checked frame and returns the number for its answer: a handle, a coordinate, or
// 0 for plain actions and for requests that found nothing. While the command is hidden the step
// requests do nothing and give 0, but the reference coordinates are still answered.
int32_t TTutorialBridge::obey(const TutorialFrame& frame) {
  namespace M = TutorialMessage;
  switch (frame.Code) {
    case M::Hello:
      // 0 means not connected, so the value sent is raised to at least 1: a payload of 0 is stored
      // as 1, and 7 stays 7. A hello without a four-byte payload also counts as 1.
      if (visible())
        hLessonary_ = frame.Payload.size() == 4
                          ? std::max<uint32_t>(1, qFromLittleEndian<quint32>(frame.Payload.constData()))
                          : 1;
      return 0;
    case M::CloseBalloon:
      // A balloon that is the active window stays open on this request; the Ended and
      // ClearHighlights requests close it regardless.
      if (visible() && balloon_ && !balloon_->isActiveWindow()) CloseBalloon();
      return 0;
    case M::Ended:
      if (visible()) {
        ClearHighlights();
        CloseBalloon();
      }
      hLessonary_ = 0;
      return 0;
    case M::ReferenceX:
    case M::ReferenceY: {
      if (!mainWindow_) return 0;
      QMainWindow* main = qobject_cast<QMainWindow*>(mainWindow_.data());
      // The reference point is the top left corner of the central widget in screen coordinates, or
      // that of the main window if there is no central widget. X and Y are asked for in separate
      // messages.
      QWidget* label = main && main->centralWidget() ? main->centralWidget() : mainWindow_.data();
      const QPoint at = label->mapToGlobal(QPoint(0, 0));
      return frame.Code == M::ReferenceX ? at.x() : at.y();
    }
    case M::GetStepForm:
      if (!visible()) return 0;
      return int32_t(GetCurrentStepForm(*DecodeControlIdent(frame.Payload)));
    case M::GetStepControl:
      if (!visible()) return 0;
      return int32_t(GetCurrentStepControl(*DecodeControlIdent(frame.Payload)));
    case M::Highlight:
      if (visible()) HighlightControl(*DecodeHighlightParams(frame.Payload));
      return 0;
    case M::ClearHighlights:
      if (visible()) {
        ClearHighlights();
        CloseBalloon();
      }
      return 0;
    case M::JumpToLink:
      // The OpenScript message is sent from inside this call, so it reaches the peer before the
      // answer to this request.
      if (visible()) JumpToLinkTarget(*DecodeTutorialText(frame.Payload));
      return 0;
    default:
      return 0;
  }
}

// An object keeps its handle: the first one asked for gets 1, the next 2, and asking for the first
// again gives 1. Numbers are not used again after an object dies, and its entry has turned null,
// so a new object at the same address gets its own handle.
uint32_t TTutorialBridge::HandleOf(QObject* object) {
  if (!object) return 0;
  for (auto it = handles_.cbegin(); it != handles_.cend(); ++it)
    if (it.value() == object) return it.key();
  const uint32_t h = nextHandle_++;
  handles_.insert(h, object);
  return h;
}

QObject* TTutorialBridge::ObjectOf(uint32_t handle) const {
  if (handle == 0) return nullptr;
  const auto it = handles_.constFind(handle);
  // The entry holds a QPointer, so the handle of a destroyed object gives null, the same as an
  // unknown handle.
  return it == handles_.constEnd() ? nullptr : it.value().data();
}

QList<QWidget*> TTutorialBridge::openForms() const {
  QList<QWidget*> forms;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    forms << top;
    // Child windows are left out here because the outer loop meets them as top-level widgets;
    // taking them here would list them twice.
    for (QWidget* w : top->findChildren<QWidget*>())
      if (!w->isWindow() && isForm(w) && w->isVisible()) forms << w;
  }
  return forms;
}

// Gives 0 for comment steps, for steps specified by caption and for forms that are not visible at
// the moment. The handle returned is what GetCurrentStepControl expects in TheForm.
uint32_t TTutorialBridge::GetCurrentStepForm(const TControlIdent& step) {
  if (!visible() || step.IsCommentStep || step.SpecifiedByCaptionName || step.FormName.isEmpty()) return 0;
  for (QWidget* form : openForms())
    if (form->objectName() == step.FormName) return HandleOf(form);
  return 0;
}

uint32_t TTutorialBridge::GetCurrentStepControl(const TControlIdent& step) {
  if (!visible()) return 0;
  // The form is tested again because it may have been hidden or destroyed since its handle was
  // given out.
  auto* form = qobject_cast<QWidget*>(ObjectOf(step.TheForm));
  if (!form || !form->isVisible()) return 0;
  if (step.TheControlName.isEmpty()) return HandleOf(form);
  // Children first, then deeper: an inner form's components are found too.
  QObject* found = form->findChild<QObject*>(step.TheControlName, Qt::FindDirectChildrenOnly);
  if (!found) found = form->findChild<QObject*>(step.TheControlName);
  return HandleOf(found);
}

void TTutorialBridge::HighlightControl(const THighlightParams& params) {
  if (!visible()) return;
  // The first component is the main target. If its handle leads to no object, the method returns
  // before ClearHighlights and the highlights on screen stay as they are.
  QObject* target = ObjectOf(params.AComponent[0]);
  if (!target) return;
  ClearHighlights();

  if (auto* action = qobject_cast<QAction*>(target)) {
    // Open the menu that holds the item and make the item the active one.
    auto* main = qobject_cast<QMainWindow*>(mainWindow_.data());
    if (main && main->menuBar()) {
      main->activateWindow();
      main->raise();
      for (QAction* top : main->menuBar()->actions()) {
        QMenu* menu = top->menu();
        if (!menu) continue;
        // The item is looked for in the menu itself and in its direct submenus, no deeper. The
        // menus are then activated from the outside in: the menu bar entry, the submenu if there
        // is one, then the item.
        QMenu* holder = menu->actions().contains(action) ? menu : nullptr;
        for (QAction* sub : menu->actions())
          if (!holder && sub->menu() && sub->menu()->actions().contains(action)) holder = sub->menu();
        if (!holder) continue;
        main->menuBar()->setActiveAction(top);
        if (holder != menu) menu->setActiveAction(holder->menuAction());
        holder->setActiveAction(action);
        break;
      }
    }
  }

  // Handles of 0, of dead objects and of menu actions drop out here, and a control named twice is
  // kept once.
  QList<QWidget*> targets;
  for (uint32_t h : params.AComponent)
    if (auto* w = qobject_cast<QWidget*>(ObjectOf(h)); w && !targets.contains(w)) targets << w;
  auto* control = qobject_cast<QWidget*>(target);
  if (control) {
    QWidget* form = formOf(control);
    if (!form) return;
    form->raise();
    // A form's highlighter is used again for later steps. It moves under the parent of the control
    // it frames, and the recursive search still finds it there.
    THighlighter* highlighter = form->findChild<THighlighter*>();
    if (!highlighter) {
      highlighter = new THighlighter(form);
      highlighter->SetColor(Qt::red);
      // The balloon is placed with its own default border of 4, so the two values have to change
      // together.
      highlighter->SetExtraBorder(4);
    }
    // A tab page is brought to the front first.
    if (auto* stack = qobject_cast<QStackedWidget*>(control->parentWidget()))
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) tabs->setCurrentWidget(control);
    // SetFocusControl empties the list of framed controls, so it comes before the additional ones.
    // Bringing the tab page to the front comes earlier still, because hidden controls are left out
    // of the frame's bounds.
    highlighter->SetFocusControl(control);
    for (QWidget* w : targets)
      if (w != control) highlighter->AddFocusControl(w);
    // ClearHighlights has hidden the highlighter, and SetFocusControl returns early when the same
    // control is framed again, so it is shown explicitly.
    highlighter->show();
    highlighter->raise();
  }

  if (params.ShortInstructions.isEmpty()) return;
  // The targets' bounds in the main target's parent, so that targets of
  // other parents add up in one coordinate system.
  QRect area;
  // A menu action has no host widget, so its area stays empty and an open balloon is closed below.
  QWidget* host = control ? control->parentWidget() : nullptr;
  for (QWidget* w : targets) {
    if (w->isHidden() || !host) continue;
    QRect r = w->geometry();
    if (w->parentWidget() && w->parentWidget() != host)
      r.moveTopLeft(host->mapFromGlobal(w->parentWidget()->mapToGlobal(r.topLeft())));
    // The area grows to the smallest rectangle around all targets: 50 by 20 at (10, 10) and 50 by
    // 20 at (100, 10) give 140 by 20 at (10, 10).
    area = area.united(r);
  }
  if (area.isEmpty()) {
    CloseBalloon();
    return;
  }
  if (!balloon_) balloon_ = new TTutorialHighlightForm(mainWindow_);
  // Sizing and placing come before show, so the balloon does not appear first at its old position.
  balloon_->HighlightControl(area, host, params.ShortInstructions);
  balloon_->show();
}

// Highlighters are hidden, not deleted, so HighlightControl can find and use them again.
void TTutorialBridge::ClearHighlights() {
  for (QWidget* top : QApplication::topLevelWidgets())
    for (THighlighter* h : top->findChildren<THighlighter*>()) h->hide();
}

void TTutorialBridge::CloseBalloon() {
  if (balloon_) balloon_->close();
}

void TTutorialBridge::JumpToLinkTarget(const QString& target) {
  // A link may name a script by its title, which the lambda turns into a file. If no target
  // results, the current highlights and balloon are left alone.
  const std::optional<QString> open =
      TutorialLinkTarget(target, [](const QString& title) { return TutorialScripts::instance().FileOfTitle(title); });
  if (!open) return;
  ClearHighlights();
  CloseBalloon();
  send(TutorialMessage::OpenScript, EncodeTutorialText(*open));
}

// With the command hidden or no session, asking for a step marks the session as ended instead of
// sending anything. PreviousTutorialStep does the same.
void TTutorialBridge::NextTutorialStep() {
  if (visible() && Connected())
    send(TutorialMessage::NextStep, QByteArray(4, '\0'));
  else
    hLessonary_ = 0;
}

void TTutorialBridge::PreviousTutorialStep() {
  if (visible() && Connected())
    send(TutorialMessage::PreviousStep, QByteArray(4, '\0'));
  else
    hLessonary_ = 0;
}

void TTutorialBridge::CloseTutorialProgram() {
  if (!Connected() || !peer_ || peer_->state() != QLocalSocket::ConnectedState) return;
  send(TutorialMessage::Close);
  // Waits up to one second for the message to leave, since the event loop may not run again when
  // the program is closing. send can have cleared peer_, hence the second test.
  if (peer_) peer_->waitForBytesWritten(1000);
}
