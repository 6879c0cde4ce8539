#pragma once
// Program start-up and shut-down: the program's objects in their fixed order.
// The start-up trace and steps they call are in shell/StartupSteps.h.
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/PowerSaving.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/StartupSteps.h"
#include "shell/TutorialBridge.h"
#include "shell/VoDataModule.h"

class QApplication;

// An operation that is not allowed in the current state of a window; one
// that escapes the message loop ends the program quietly.
class EInvalidOperation : public ECorvantaError {
 public:
  using ECorvantaError::ECorvantaError;
};

// The objects made at start-up, in the order they are created, destroyed in
// the reverse order. The splash is shown over the main window by
// ShowCorvanta; the program's other windows and dialogs are made when first
// needed.
struct CorvantaStartup {
  int FileCommandLineArgNum = 1;
  std::unique_ptr<TApplicationDataModule> AppDataModule;
  std::unique_ptr<TCorvantaMainForm> MainForm;  // created, not yet shown
  std::unique_ptr<TVoDataModule> DataModule;
  // The bridge to the tutorial program; it outlives the application data
  // module, whose end closes a running tutorial program through it.
  std::unique_ptr<TTutorialBridge> Tutorials;
  // The system's sleep notice; before the machine sleeps the document
  // commands react (PowerSuspending).
  std::unique_ptr<TSystemSleepWatcher> SleepWatcher;

  CorvantaStartup() = default;
  CorvantaStartup(CorvantaStartup&&) = default;
  CorvantaStartup& operator=(CorvantaStartup&&) = delete;
  ~CorvantaStartup();
};

// Runs the start-up sequence on `arguments` (program name first); the
// manual and the tutorial program are looked for in `exeFolder` (empty: the
// program's folder). A file named on the command line is kept for
// ShowCorvanta.
CorvantaStartup StartCorvanta(const QStringList& arguments, const QString& exeFolder = QString());

// Shows the main window and the splash over it, then queues the open of the
// file named on the command line, so that the message loop runs it once
// start-up is done. Showing the splash processes pending events: an open
// queued earlier would run inside that show, and a message box of the open
// would run its own loop there, under a splash that its timer frees.
void ShowCorvanta(CorvantaStartup& startup);

// Runs the message loop; an EInvalidOperation that escapes it ends the
// program quietly (result 0).
int RunMessageLoop(QApplication& app);
