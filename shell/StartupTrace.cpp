#include "shell/StartupTrace.h"

#include <QApplication>

#include "appbase/DebugLog.h"
#include "diagram/DiagramSetup.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "shell/DocumentCommands.h"
#include "shell/ModelPreferencesAdapter.h"
#include "shell/SmallDialogs.h"
#include "shell/SubsystemInstalls.h"
#include "triplog/GeographUtils.h"

void TraceStartup(const QString& Msg) {
  if (LoggingStartup) LogDebugStreamMsg(Msg);
}

int ReadLogStartupSwitch(const QStringList& arguments) {
  if (arguments.size() > 1 && arguments.at(1).toUpper() == QLatin1String("-LOGSTARTUP")) {
    LoggingStartup = true;
    return 2;
  }
  return 1;
}

StartupStepHooks& StartupSteps() {
  static StartupStepHooks hooks;
  return hooks;
}

CorvantaStartup::~CorvantaStartup() {
  // Reverse order of creation, whatever the members' order.
  SleepWatcher.reset();
  DataModule.reset();
  MainForm.reset();
  AppDataModule.reset();
}

CorvantaStartup StartCorvanta(const QStringList& arguments, const QString& exeFolder) {
  setApplicationTitle(QStringLiteral("Corvanta"));
  InstallShellModelServices();
  InstallDiagramDrawing();
  InstallNetwork();
  InstallUtdf();
  InstallGps();
  InstallTripLog();
  InstallAnalysis();
  GPSDistanceHook() = [](const TDiagramRoute& route1, const TDiagramRoute& route2, IntersectionLink& node1,
                         IntersectionLink& node2) { return GetGPSDistance(route1, route2, node1, node2); };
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
