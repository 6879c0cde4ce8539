#include "shell/StartupTrace.h"

#include <QApplication>

#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "shell/DocumentCommands.h"
#include "shell/SubsystemInstalls.h"

CorvantaStartup::~CorvantaStartup() {
  // Reverse order of creation, whatever the members' order.
  SleepWatcher.reset();
  DataModule.reset();
  MainForm.reset();
  AppDataModule.reset();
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
  VoDataModuleHooks& data = VoDataModuleServices();
  if (!data.FileOpenExecute)
    data.FileOpenExecute = [](const QString& name) {
      if (CorvantaMainForm) CorvantaMainForm->OpenDocumentFile(name);
    };
  if (!data.InSubstantialDiagram) data.InSubstantialDiagram = [] { return InSubstantialDiagram(); };
  if (!data.DisplayNowCycle)
    data.DisplayNowCycle = [] {
      return DocumentContext::instance().currentTimingPlan().hasCycleOption(coDisplayNowCycle);
    };
  const QString folder = !exeFolder.isEmpty()
                             ? exeFolder
                             : (QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
  CorvantaStartup result;
  result.AppDataModule = std::make_unique<TApplicationDataModule>(arguments, folder);
  result.FileCommandLineArgNum = result.AppDataModule->FileCommandLineArgNum;
  result.MainForm = std::make_unique<TCorvantaMainForm>(folder);
  result.DataModule = std::make_unique<TVoDataModule>(arguments, result.FileCommandLineArgNum, result.MainForm.get());
  result.SleepWatcher = std::make_unique<TSystemSleepWatcher>();
  QObject::connect(result.SleepWatcher.get(), &TSystemSleepWatcher::Suspending, [] {
    if (TDocumentCommands* commands = DocumentCommands()) commands->PowerSuspending();
  });
  result.SleepWatcher->ConnectToSystemBus();
  return result;
}

int RunMessageLoop(QApplication& app) {
  try {
    return app.exec();
  } catch (const EInvalidOperation&) {
    return 0;
  }
}
