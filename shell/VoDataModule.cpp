/*
 * Runs the program-wide timers and hints and takes in the command line. One timer ticks near each
 * whole second and has the windows move their cycle displays; the other waits for the pointer to
 * rest and then shows a trip-log balloon. What the module cannot know itself it asks of the
 * installed IVoDataModuleHost. Help hints and balloons share Qt's single tooltip, so
 * HelpHintLingering and tripLogBalloonShown_ record whose text is up. The constructor only notes
 * the command-line file; OpenCommandLineFile must be called later to open it.
 */
#include "shell/VoDataModule.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QToolTip>
#include <QUrl>
#include <QWidget>

#include "appbase/DebugLog.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/RegistryFallback.h"
#include "appbase/ServiceSlot.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/FileDispatch.h"
#include "documents/ViewInterfaces.h"
#include "gps/GPSLiveTrack.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/ShellServices.h"
#include "network/ConnectDotsOverlay.h"
#include "network/windows/NetworkView.h"
#include "platform/DateTime.h"
#include "platform/Delphi.h"
#include "shell/StartupSteps.h"
#include "shell/VoiceControl.h"

int GPSLogSize = kDefaultGPSLogSize;
TVoDataModule* VoDataModule = nullptr;

namespace {

constexpr int kStaticHintMs = 10000;
constexpr int kOpenFailedCode = 10002;
constexpr int kReadFileHelpContext = 77;

// The file-name part of a path (after the last "/" or "\").
QString fileNamePart(const QString& path) {
  // lastIndexOf gives -1 when a separator is absent, so a bare name has cut -1 and is returned
  // whole. Both separators count on every platform.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

}  // namespace

// Switches are recognised in this one order, each at most once, and the first argument left over
// is taken as the file. For "-LOGGPS -DEBUG1 a.dgm" NextArg moves on by two and FileArgument is
// "a.dgm". Typed the other way round, "-LOGGPS" would be taken as the file.
CommandLineSwitches ParseCommandLineSwitches(const QStringList& arguments, int firstArg) {
  CommandLineSwitches s;
  // A reference, so the index of the file argument is left in the result without a copy at the
  // end.
  int& n = s.NextArg;
  n = firstArg;
  // Upper-cased for matching only; values and the file name are taken from the argument as typed,
  // which matters where file names are case-sensitive.
  auto current = [&]() { return n < arguments.size() ? arguments.at(n).toUpper() : QString(); };
  auto have = [&]() { return n < arguments.size(); };

  if (have() && current() == QLatin1String("-LOGGPS")) {
    s.LoggingGPSPoints = true;
    ++n;
  }
  if (have() && current().startsWith(QLatin1String("-GPSLOGSIZE="))) {
    const QString arg = arguments.at(n);
    const QString text = arg.mid(arg.indexOf(QLatin1Char('=')) + 1);
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok) {
      // Said with the switch it belongs to; the count stays as it was and
      // the rest of the command line (the file to open) is still read.
      s.Error = Format(QStringLiteral("-GPSLOGSIZE=%s: '%s' is not a valid integer value; %d is used."),
                       {text, text, GPSLogSize});
    } else {
      // The count sizes the GPS time log: keep it within what can be held.
      const int clamped = int(std::clamp<qint64>(value, kMinGPSLogSize, kMaxGPSLogSize));
      if (clamped != value)
        s.Error = Format(QStringLiteral("-GPSLOGSIZE=%s is outside %d to %d; %d is used."),
                         {text.trimmed(), kMinGPSLogSize, kMaxGPSLogSize, clamped});
      // Set only when a number could be read; the constructor leaves the global size alone when
      // this has no value.
      s.GPSLogSize = clamped;
    }
    ++n;
  }
  if (have() && current() == QLatin1String("-LOGLINKEDOFFSETS")) {
    s.LoggingLinkedOffsets = true;
    ++n;
  }
  if (have() && current() == QLatin1String("-LOGOFFSETREFERENCES")) {
    s.LoggingOffsetReferences = true;
    ++n;
  }
  if (have() && current() == QLatin1String("-DEBUG1")) {
    s.DebugStartUpHang = true;
    ++n;
  }
  if (have()) s.FileArgument = arguments.at(n);
  return s;
}

// Turns the argument into a clean absolute path: "maps/../a.dgm" in "/home/u" becomes
// "/home/u/a.dgm". A file: URL is converted first, since the later steps expect a plain path. An
// empty argument, or one ending in a separator, names no file and gives an empty string.
QString CommandLineFileName(const QString& argument, const QString& currentDir) {
  QString name = argument;
  if (name.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    const QUrl url(name);
    if (url.isLocalFile()) name = url.toLocalFile();
  }
  if (fileNamePart(name).trimmed().isEmpty()) return QString();
  if (QFileInfo(name).isRelative()) name = QDir(currentDir).absoluteFilePath(name);
  return QDir::cleanPath(name);
}

// Aims the next tick at a whole second. At 250 ms past the second it waits 750 ms; at 700 ms it
// skips the near second and waits 1300 ms. For ms from 0 to 999 the wait therefore lies between
// 400 and 1399 ms, never a tiny one.
int NextCycleTimerInterval(int ms) { return ms <= 600 ? 1000 - ms : 2000 - ms; }

// InSubstantialDiagram overrules everything else. DisplayNowCycle keeps the ticks useful even
// during GPS tracking or playback, which otherwise rule out the timer view.
bool CycleTimerCarriesOn(const CycleTimerState& s) {
  if (s.InSubstantialDiagram) return false;
  return (s.TimerViewOn && !s.GPSActive && !s.PlayingBack) || s.DisplayNowCycle;
}

// The leading :: calls the free function; without it the method would call itself.
bool IVoDataModuleHost::InSubstantialDiagram() { return ::InSubstantialDiagram(); }
bool IVoDataModuleHost::DisplayNowCycle() {
  return DocumentContext::instance().currentTimingPlan().hasCycleOption(coDisplayNowCycle);
}
// From here on the base class answers "no" or "none", so a host overrides only what it can supply.
bool IVoDataModuleHost::TimerViewOn() { return false; }
bool IVoDataModuleHost::GPSActive() { return false; }
bool IVoDataModuleHost::PlayingBack() { return false; }
std::vector<ICycleTimerWindow*> IVoDataModuleHost::DiagramWindows() { return {}; }
ICycleTimerWindow* IVoDataModuleHost::IntersectionEditor() { return nullptr; }
// False means the file was not taken on, which OpenCommandLineFile turns into an error message.
bool IVoDataModuleHost::FileOpenExecute(const QString&) { return false; }
bool IVoDataModuleHost::SpeechEngineProbe() { return false; }
bool IVoDataModuleHost::SelectTripLogPointHint(IActiveView&, QWidget*, QPoint, QString&, QString&, QRect&) {
  return false;
}

namespace {
// constinit has the slot ready before any run-time initialiser, including the registration just
// below, can use it.
constinit TServiceSlot<IVoDataModuleHost> g_dataModuleHost;
// The variable exists for the call in its initialiser. The strings repeat the interface's method
// names and must be kept in step with it.
[[maybe_unused]] const bool kDataModuleHostListed =
    g_dataModuleHost.Register("IVoDataModuleHost", {"InSubstantialDiagram", "DisplayNowCycle", "TimerViewOn",
                                                    "GPSActive", "PlayingBack", "DiagramWindows", "IntersectionEditor",
                                                    "FileOpenExecute", "SpeechEngineProbe", "SelectTripLogPointHint"});
}  // namespace

IVoDataModuleHost& VoDataModuleHost() { return g_dataModuleHost.Get(); }
void SetVoDataModuleHost(IVoDataModuleHost* host) { g_dataModuleHost.Set(host); }
bool VoDataModuleHostInstalled() { return g_dataModuleHost.Installed(); }

// ---------------------------------------------------------------------------

TVoDataModule::TVoDataModule(const QStringList& arguments, int FileCommandLineArgNum, IMainFormServices* mainForm,
                             QObject* parent)
    : QObject(parent), mainForm_(mainForm) {
  setObjectName(QStringLiteral("VoDataModule"));
  // Set first, so that code called from the rest of the constructor can already reach the module.
  VoDataModule = this;
  TraceStartup(QStringLiteral("Arrived in TVoDataModule.DataModuleCreate."));

  CycleTimer.setInterval(1000);
  connect(&CycleTimer, &QTimer::timeout, this, &TVoDataModule::CycleTimerTimer);
  CycleTimer.start();
  // Stopped by its handler: a tick while stopped (queued before a stop)
  // does nothing.
  connect(&TripLogPointTimer, &QTimer::timeout, this, &TVoDataModule::TripLogPointTimerTimer);
  const int pause = Preferences().DesktopParams.TripLogBalloonPause;
  // A pause of 20 ms or less is not taken over; the timer then keeps the interval it already has.
  if (pause > 20) TripLogPointTimer.setInterval(pause);

  // Without a main window only the timers are set up: no voice control is made and the command
  // line is not read.
  if (!mainForm_) return;

  // Settled before the voice control is made, because the answer decides whether DescribeToggle is
  // called.
  ToggleSpeechRecognitionEnabled = IsSpeechEngineRegistered();
  Voice = new TVoiceControl(this);
  SetVoiceControl(Voice);
  if (!ToggleSpeechRecognitionEnabled) Voice->DescribeToggle();
  EnableVoiceControl();

  const CommandLineSwitches s = ParseCommandLineSwitches(arguments, FileCommandLineArgNum);
  LoggingGPSPoints = s.LoggingGPSPoints;
  GPSLiveTrack().LoggingGPSPoints = LoggingGPSPoints;
  if (s.LoggingLinkedOffsets) LoggingLinkedOffsets = true;
  if (s.LoggingOffsetReferences) LoggingOffsetReferences = true;
  DebugStartUpHang = s.DebugStartUpHang;
  if (s.GPSLogSize) GPSLogSize = *s.GPSLogSize;
  if (!s.Error.isEmpty())
    SetGlobalErrorMsg(s.Error, QStringLiteral("TVoDataModule.DataModuleCreate"), kUnspecificErrorCode, 0, mtWarning);
  // Opened later, from the message loop (ShowCorvanta): its readers reach
  // objects made after this module, and its messages need a settled program.
  commandLineFile_ = CommandLineFileName(s.FileArgument, QDir::currentPath());
  TraceStartup(QStringLiteral("Leaving TVoDataModule.DataModuleCreate."));
}

TVoDataModule::~TVoDataModule() {
  // Cleared only if it still points here, so destroying an older module does not cut off a newer
  // one.
  if (VoDataModule == this) VoDataModule = nullptr;
}

bool TVoDataModule::IsSpeechEngineRegistered() {
  // The probe runs once; its answer is kept, and later calls return it without asking the host
  // again.
  if (SpeechEngineRegistered == FB_DontKnow) {
    SpeechEngineRegistered = VoDataModuleHost().SpeechEngineProbe() ? FB_True : FB_False;
  }
  return SpeechEngineRegistered == FB_True;
}

void TVoDataModule::EnableVoiceControl() {
  if (Voice) Voice->EnableVoiceControl();
}

void TVoDataModule::OpenCommandLineFile() {
  const QString name = commandLineFile_;
  // Cleared before anything can fail or return, so a second call opens nothing.
  commandLineFile_.clear();
  // The main window that made this module must still be the program's.
  if (name.isEmpty() || !mainForm_ || &MainFormServices() != mainForm_) return;
  if (!mainForm_->OKToRemoveDiagram()) return;
  TraceStartup(QStringLiteral("Calling FileOpenExecute"));
  if (!VoDataModuleHost().FileOpenExecute(name)) {
    // No file reader in this build: say so, never pretend the file was read.
    QString full = name;
    // The extension is added only to find out which message fits: "main" is looked for as
    // "main.Dgm". The host was given the name unchanged.
    if (QFileInfo(full).suffix().isEmpty()) full += QStringLiteral(".Dgm");
    if (!QFileInfo::exists(full))
      SetGlobalErrorMsg(Format(QStringLiteral("File not found:\r\t\"%s\""), {full}), QStringLiteral("ReadUnknownFile"),
                        kFileNotFoundCode, kReadFileHelpContext, mtError);
    else
      SetGlobalErrorMsg(Format(QStringLiteral("Cannot open \"%s\": this build has no reader for it."), {full}),
                        QStringLiteral("FileOpenExecute"), kOpenFailedCode, kReadFileHelpContext, mtError);
  }
  // Reached after a successful open too, so that a message left pending by the reading is shown as
  // well.
  ShowGlobalErrorMessage();
}

void TVoDataModule::CycleTimerTimer() {
  IVoDataModuleHost& h = VoDataModuleHost();
  CycleTimerState state;
  state.InSubstantialDiagram = h.InSubstantialDiagram();
  state.TimerViewOn = h.TimerViewOn();
  state.GPSActive = h.GPSActive();
  state.PlayingBack = h.PlayingBack();
  state.DisplayNowCycle = h.DisplayNowCycle();
  // Returning here leaves the timer running at its present interval, so the conditions are asked
  // again at the next tick.
  if (!CycleTimerCarriesOn(state)) return;

  // Stopped while the windows are updated; the next wait starts when restart is destroyed. Time
  // spent here makes the next tick late, and that tick corrects it: with ms at 250 and 80 ms of
  // work, it comes about 80 ms past the second and then waits 920 ms.
  CycleTimer.stop();
  int hour = 0, min = 0, sec = 0, ms = 0;
  const TDateTime now = Now();
  DecodeTime(now, hour, min, sec, ms);
  // The timer must come back however the windows fare, or the "now" line
  // stops for the rest of the run.
  struct Restart {
    QTimer& timer;
    int interval;
    // Runs on each way out of the handler, the early return after a failed time conversion
    // included.
    ~Restart() {
      timer.setInterval(interval);
      timer.start();
    }
  } restart{CycleTimer, NextCycleTimerInterval(ms)};

  QDateTime utc;
  try {
    utc = DateTimeToQDateTime(now).toUTC();
  } catch (...) {
    return;
  }
  // Each window gets the same UTC instant, taken once above, so their displays agree however long
  // the updates take.
  auto update = [&](ICycleTimerWindow* w) {
    try {
      w->UpdateCycleTimer(utc);
    } catch (...) {
      // One window's failure does not stop the others or the timer.
    }
  };
  for (ICycleTimerWindow* w : h.DiagramWindows())
    if (w && w->IsShowingNotMinimized()) update(w);
  // Unlike the diagram windows, the editor is updated without asking whether it is showing.
  if (ICycleTimerWindow* editor = h.IntersectionEditor()) update(editor);

  // Reached with both off only when DisplayNowCycle keeps the ticks going. The timer displays are
  // then taken down after the update, in minimized windows too.
  if (!state.TimerViewOn && !state.GPSActive)
    for (ICycleTimerWindow* w : h.DiagramWindows())
      if (w) w->HideCycleTimerDisplays();
}

void TVoDataModule::ShowStaticHelpHint(QWidget* AControl, const QString& AHint) {
  // A balloon still waiting for its pause would otherwise replace the help text. Once the text is
  // up, HelpHintLingering makes SetTripLogInfoPoint ignore pointer moves for as long as it is
  // visible.
  TripLogPointTimer.stop();
  QToolTip::hideText();
  HelpHintLingering = true;
  if (AControl) {
    const QRect r = AControl->rect();
    QToolTip::showText(AControl->mapToGlobal(r.center()), AHint, AControl, r, kStaticHintMs);
  }
}

void TVoDataModule::HideStaticHelpHint() {
  // The tooltip belongs to the whole application, so it is hidden only when the flag says a help
  // hint put it there.
  if (HelpHintLingering && QToolTip::isVisible()) QToolTip::hideText();
  HelpHintLingering = false;
}

// The flag alone is not enough, because Qt can take a tooltip down by itself when its time is up
// or the pointer leaves.
bool TVoDataModule::TripLogBalloonShowing() const { return tripLogBalloonShown_ && QToolTip::isVisible(); }

void TVoDataModule::cancelTripLogBalloon() {
  if (tripLogBalloonShown_ && QToolTip::isVisible()) QToolTip::hideText();
  tripLogBalloonShown_ = false;
}

void TVoDataModule::SetTripLogInfoPoint(QWidget* AControl, QPoint APoint) {
  // Ignored while the timer handler is at work, so its point and control cannot change under it,
  // and while a help hint is visible.
  if (TripLogTimerRunning || (HelpHintLingering && QToolTip::isVisible())) return;
  HelpHintLingering = false;
  TripLogHintCursorPos = APoint;
  TripLogPointControl = AControl;
  // Starting a running timer begins its wait anew, so a moving pointer keeps putting the balloon
  // off until it rests.
  if (AControl)
    TripLogPointTimer.start();
  else
    TripLogPointTimer.stop();
  if (!AControl || !Preferences().DesktopParams.ShowTripLogBalloons()) cancelTripLogBalloon();
}

void TVoDataModule::NotifyDestroyingTripLogInfoPointControl(QWidget* AControl) {
  // Stopped first, so no pending tick looks at a control being destroyed. If it is the remembered
  // control, the call below also forgets it and takes its balloon down.
  TripLogPointTimer.stop();
  if (AControl && AControl == TripLogPointControl.data()) SetTripLogInfoPoint(nullptr, QPoint());
}

void TVoDataModule::TripLogBalloonHintClose() { HelpHintLingering = false; }

void TVoDataModule::TripLogPointTimerTimer() {
  // Dots being connected are hinted before there is any diagram.
  if (!mainForm_ || (Diagrams().Count() == 0 && !OpenConnectDotsOverlay()) || !TripLogPointTimer.isActive()) return;
  // A pause that ends under an open pop-up menu shows nothing over it.
  if (QApplication::activePopupWidget()) {
    TripLogPointTimer.stop();
    cancelTripLogBalloon();
    return;
  }
  // Set while the host and the views are asked, so that a SetTripLogInfoPoint call they cause is
  // ignored. It must be cleared at the end, or no later point would be accepted.
  TripLogTimerRunning = true;
  TripLogPointTimer.stop();
  if (!(HelpHintLingering && QToolTip::isVisible())) {
    // The view under the control: the control itself, or the view whose
    // paint box it is.
    QWidget* control = TripLogPointControl.data();
    IActiveView* view = nullptr;
    // dynamic_cast gives null for a widget that is no view, so the walk goes up until it meets one
    // or runs out of parents.
    for (QWidget* w = control; w && !view; w = w->parentWidget()) view = dynamic_cast<IActiveView*>(w);
    QString header, label;
    QRect at(TripLogHintCursorPos, QSize(1, 1));
    if (view && Preferences().DesktopParams.ShowTripLogBalloons()) {
      const TViewKind kind = view->ViewKind();
      if (kind == TViewKind::DiagramWindow || kind == TViewKind::TripLogPlot || kind == TViewKind::NetworkView) {
        QString pointHeader, pointLabel;
        QRect pointAt = at;
        // Asked before the views' own items: its rectangle also places a network view's balloon,
        // and its text is kept in reserve for when no item has a hint.
        const bool hit = VoDataModuleHost().SelectTripLogPointHint(*view, control, TripLogHintCursorPos, pointHeader,
                                                                   pointLabel, pointAt);
        // The diagram window's own items (intersections) come first.
        if (auto* diagram = dynamic_cast<TDiagramForm*>(view)) diagram->GetItemBalloonHint(header, label);
        if (auto* network = dynamic_cast<TNetworkView*>(view)) {
          network->GetItemBalloonHint(header, label);
          // The view's hover test points the balloon at whatever it hints.
          if (!header.isEmpty()) at = pointAt;
        }
        // A trip-log point is used only when the view offered no item, so an intersection lying
        // over a point wins.
        if (header.isEmpty() && hit) {
          header = pointHeader;
          label = pointLabel;
          at = pointAt;
        }
      }
    }
    if (header.isEmpty()) {
      // The empty header is remembered below, so coming back to the same point later counts as new
      // text and shows the balloon again.
      cancelTripLogBalloon();
    } else if (header != TripLogHintHeader || label != TripLogHintPointLabel) {
      // The texts are escaped before the line breaks are put in; the other way round the inserted
      // tags would be shown as text. A label "a\nb" becomes two lines under the bold header.
      const QString text = QStringLiteral("<b>%1</b><br/>%2")
                               .arg(header.toHtmlEscaped(), label.toHtmlEscaped()
                                                                .replace(QLatin1Char('\r'), QLatin1String("<br/>"))
                                                                .replace(QLatin1Char('\n'), QLatin1String("<br/>")));
      // control cannot be null here: a header is found only through a view, and a view only by
      // starting from the control. Qt hides the tooltip once the pointer leaves the rectangle,
      // which is in the control's coordinates.
      QToolTip::showText(control->mapToGlobal(at.center()), text, control, at, kTripLogBalloonMs);
      tripLogBalloonShown_ = true;
    }
    TripLogHintHeader = header;
    TripLogHintPointLabel = label;
  }
  HelpHintLingering = false;
  TripLogTimerRunning = false;
}

// Built anew on each call, so a caller may change its copy without affecting others.
QFont TVoDataModule::PrinterHeaderFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(9);
  font.setBold(false);
  font.setItalic(false);
  return font;
}

bool TVoDataModule::OpenRegistryKeyReadOnlyWithData(TRegistry& Reg, const QString& KeySubFolder,
                                                    const QString& DataName) {
  // The leading :: picks the free function of the same name; without it this would call itself
  // endlessly.
  return ::OpenRegistryKeyReadOnlyWithData(Reg, KeySubFolder, DataName);
}
