#include "shell/StartupTrace.h"

#include <QEvent>

#include "platform/MessageSink.h"
#include "shell/DebugLog.h"
#include "shell/ErrorMsgUtils.h"
#include "shell/ModelPreferencesAdapter.h"
#include "shell/PreferenceRecords.h"

namespace {

// Lives as a child of the main window: traces its closing and, when the
// window goes, stops the error store from showing anything during shut-down.
class MainFormLifecycle : public QObject {
 public:
  explicit MainFormLifecycle(QMainWindow* form) : QObject(form) { form->installEventFilter(this); }
  ~MainFormLifecycle() override { SetDisplayErrorMsgDlg(false); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Close) {
      TraceStartup(QStringLiteral("Arrived in TCorvantaMainForm.FormCloseQuery"));
      TraceStartup(QStringLiteral("Leaving TCorvantaMainForm.FormCloseQuery"));
      TraceStartup(QStringLiteral("Arrived in TCorvantaMainForm.FormClose"));
      TraceStartup(QStringLiteral("Leaving TCorvantaMainForm.FormClose"));
    }
    return false;
  }
};

std::unique_ptr<QMainWindow> CreateMainForm() {
  TraceStartup(QStringLiteral("Arrived in TCorvantaMainForm.FormCreate ver. B."));
  auto form = std::make_unique<QMainWindow>();
  form->setWindowTitle(QStringLiteral("Corvanta"));
  new MainFormLifecycle(form.get());
  LoadConfiguration();
  TraceStartup(QStringLiteral("Finished TCorvantaMainForm.FormCreate."));
  // Messages recorded until now were kept; from here on they are shown.
  SetDisplayErrorMsgDlg(true);
  return form;
}

}  // namespace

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

CorvantaStartup StartCorvanta(const QStringList& arguments) {
  setApplicationTitle(QStringLiteral("Corvanta"));
  InstallShellModelServices();
  CorvantaStartup result;
  result.FileCommandLineArgNum = ReadLogStartupSwitch(arguments);
  TraceStartup(QStringLiteral("Arrived in TApplicationDataModule.DataModuleCreate."));
  TraceStartup(QStringLiteral("Leaving TApplicationDataModule.DataModuleCreate."));
  result.MainForm = CreateMainForm();
  return result;
}
