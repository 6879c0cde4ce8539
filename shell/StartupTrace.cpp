#include "shell/StartupTrace.h"

#include "appbase/ErrorMsgUtils.h"

#include <QAction>
#include <QApplication>

#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "shell/AboutBox.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/ShellDataModuleHost.h"
#include "shell/SubsystemInstalls.h"
#include "shell/TutorialScripts.h"
#include "shell/VoiceControl.h"

CorvantaStartup::~CorvantaStartup() {
  // Reverse order of creation, whatever the members' order.
  SleepWatcher.reset();
  DataModule.reset();
  MainForm.reset();
  AppDataModule.reset();
  Tutorials.reset();
}

CorvantaStartup StartCorvanta(const QStringList& arguments, const QString& exeFolder) {
  setApplicationTitle(QStringLiteral("Corvanta"));
  InstallModel();
  InstallDocuments();
  InstallDiagram();
  InstallNetwork();
  InstallUtdf();
  InstallGps();
  InstallTripLog();
  InstallAnalysis();
  // The file named on the command line is opened as the document; the cycle
  // timer reads the document's state. Tests may have installed their own.
  if (!VoDataModuleHostInstalled()) SetVoDataModuleHost(&ShellDataModuleHost());
  // With the tutorial program installed its scripts are listed after start-up;
  // a running tutorial program is closed when the program ends.
  if (!ApplicationDataModuleHostInstalled()) SetApplicationDataModuleHost(&ShellApplicationHost());
  const QString folder = !exeFolder.isEmpty()
                             ? exeFolder
                             : (QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
  CorvantaStartup result;
  result.AppDataModule = std::make_unique<TApplicationDataModule>(arguments, folder);
  result.FileCommandLineArgNum = result.AppDataModule->FileCommandLineArgNum;
  result.MainForm = std::make_unique<TCorvantaMainForm>(folder);
  result.DataModule = std::make_unique<TVoDataModule>(arguments, result.FileCommandLineArgNum, result.MainForm.get());
  result.Tutorials = std::make_unique<TTutorialBridge>(result.MainForm.get(), result.AppDataModule->LessonaryFullName);
  result.Tutorials->CommandVisible = result.AppDataModule->LessonaryVisible;
  if (QAction* command = result.MainForm->CommandSet->Action(QStringLiteral("LessonaryAction")))
    command->setVisible(result.AppDataModule->LessonaryVisible);
  result.SleepWatcher = std::make_unique<TSystemSleepWatcher>();
  QObject::connect(result.SleepWatcher.get(), &TSystemSleepWatcher::Suspending, [] {
    if (TDocumentCommands* commands = DocumentCommands()) commands->PowerSuspending();
  });
  result.SleepWatcher->ConnectToSystemBus();
  return result;
}

void ShowCorvanta(CorvantaStartup& startup) {
  startup.MainForm->show();
  ShowSplashScreen(startup.MainForm.get());
  if (startup.DataModule && !startup.DataModule->CommandLineFile().isEmpty())
    QMetaObject::invokeMethod(startup.DataModule.get(), &TVoDataModule::OpenCommandLineFile, Qt::QueuedConnection);
  // What start-up recorded (a switch it could not read) is shown once the
  // windows are up; an open of the file above has shown it already.
  QMetaObject::invokeMethod(
      startup.MainForm.get(), [] { ShowGlobalErrorMessage(); }, Qt::QueuedConnection);
}

int RunMessageLoop(QApplication& app) {
  try {
    return app.exec();
  } catch (const EInvalidOperation&) {
    return 0;
  }
}
