#pragma once
// The bridge to the tutorial program: the program listens on a local socket
// whose name is random per start, starts the tutorial program with that
// name and the script, accepts its first connection only, and serves the
// requests of each step (which window, which control, highlight it, clear,
// follow a link). Every message is checked before it is obeyed; a refused
// one is logged and answered with 0.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "shell/TutorialHighlight.h"
#include "shell/TutorialMessages.h"

class QLocalServer;
class QLocalSocket;
class QWidget;

// Starts the tutorial program (program, arguments); false when it could not
// be started. Tests install their own.
class ITutorialProcessStarter {
 public:
  virtual ~ITutorialProcessStarter() = default;
  virtual bool StartDetached(const QString& program, const QStringList& arguments) = 0;
};

class TTutorialBridge : public QObject {
  Q_OBJECT
 public:
  TTutorialBridge(QWidget* mainWindow, const QString& programFile, QObject* parent = nullptr);
  ~TTutorialBridge() override;

  // The "&Lessonary" command: only while it is visible does the bridge act.
  bool CommandVisible = true;
  // nullptr puts back the system's start of a detached process.
  void SetProcessStarter(ITutorialProcessStarter* starter) { starter_ = starter; }

  // Asks for a script, warns once per the user's choice, starts the program.
  // Nothing while a tutorial program is still running.
  void LessonaryActionExecute();
  // Starts the tutorial program on a script; false when it could not start.
  bool StartTutorial(const QString& scriptFile);
  // A tutorial program has said hello and not yet ended.
  bool Connected() const { return hLessonary_ != 0; }
  bool Started() const;
  QString ServerName() const;

  // Step navigation and closing, sent to a connected tutorial program.
  void NextTutorialStep();
  void PreviousTutorialStep();
  void CloseTutorialProgram();

  // The step lookups and actions, also reached without a connection (tests).
  uint32_t GetCurrentStepForm(const TControlIdent& step);
  uint32_t GetCurrentStepControl(const TControlIdent& step);
  void HighlightControl(const THighlightParams& params);
  void ClearHighlights();
  void JumpToLinkTarget(const QString& target);
  void CloseBalloon();

  // Handles handed out for objects; 0 and unknown handles stand for none.
  uint32_t HandleOf(QObject* object);
  QObject* ObjectOf(uint32_t handle) const;

  TTutorialHighlightForm* Balloon() const { return balloon_; }
  // Messages refused on this connection (each is also in the diagnostic log).
  QStringList Refusals;

 signals:
  // A frame was refused or obeyed (tests wait on these).
  void MessageRefused(const QString& why);
  void MessageHandled(uint32_t code);

 private:
  void newConnection();
  void readFrames();
  void disconnected();
  int32_t obey(const TutorialFrame& frame);
  void refuse(uint32_t code, const QString& why);
  void send(uint32_t code, const QByteArray& payload = QByteArray());
  bool visible() const { return CommandVisible; }
  QList<QWidget*> openForms() const;

  QPointer<QWidget> mainWindow_;
  QString programFile_;
  ITutorialProcessStarter* starter_ = nullptr;
  QLocalServer* server_ = nullptr;
  QPointer<QLocalSocket> peer_;
  QByteArray buffer_;
  uint32_t hLessonary_ = 0;
  QHash<uint32_t, QPointer<QObject>> handles_;
  uint32_t nextHandle_ = 1;
  QPointer<TTutorialHighlightForm> balloon_;
  bool startFailureSaid_ = false;
};

// The program's bridge while it exists.
TTutorialBridge* TutorialBridge();
