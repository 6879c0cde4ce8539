#pragma once
// The central data module: created after the main window, it reads the
// command-line switches that follow "-LOGSTARTUP", keeps the file named on
// the command line for start-up to open from the message loop, runs the cycle
// timer that moves the "now" line of the diagrams and shows static help
// balloons. Switch parsing and the timer's rules are plain functions.
#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <vector>

#include "platform/FuzzyBoolean.h"

class QWidget;
class TRegistry;
class TVoiceControl;

// ---------------------------------------------------------------------------
// Command line

// Raw receiver lines kept by the GPS time log; "-GPSLOGSIZE=" sets it.
inline constexpr int kDefaultGPSLogSize = 24;
inline constexpr int kMinGPSLogSize = 1;
inline constexpr int kMaxGPSLogSize = 10000;
extern int GPSLogSize;

struct CommandLineSwitches {
  bool LoggingGPSPoints = false;
  bool LoggingLinkedOffsets = false;
  bool LoggingOffsetReferences = false;
  bool DebugStartUpHang = false;
  std::optional<int> GPSLogSize;  // after the range check
  QString Error;                  // a bad "-GPSLOGSIZE=" value; "" when none
  int NextArg = 1;                // FileCommandLineArgNum after the switches
  QString FileArgument;           // the argument at NextArg, "" when none
};

// Reads, from `firstArg` on, each of "-LOGGPS", "-GPSLOGSIZE=<n>",
// "-LOGLINKEDOFFSETS", "-LOGOFFSETREFERENCES", "-DEBUG1" once and in this
// order (any case). The first argument that is not the switch expected at its
// place is the file argument. `arguments` begins with the program name.
CommandLineSwitches ParseCommandLineSwitches(const QStringList& arguments, int firstArg);

// The file to open for a file argument: "" when its file-name part is blank;
// a "file:" URL becomes its local path; a relative path is made absolute
// against `currentDir` at once, because the recent-file list and the lock
// keep the name.
QString CommandLineFileName(const QString& argument, const QString& currentDir);

// ---------------------------------------------------------------------------
// Cycle timer

// Milliseconds to the next tick from the milliseconds of the current second:
// 1000 - ms up to 600, else 2000 - ms.
int NextCycleTimerInterval(int ms);

struct CycleTimerState {
  bool InSubstantialDiagram = true;
  bool TimerViewOn = false;      // "&Cycle Timer" enabled and checked
  bool GPSActive = false;        // a receiver exists and is connected
  bool PlayingBack = false;      // a trip log is being played back
  bool DisplayNowCycle = false;  // coDisplayNowCycle of the current plan
};
bool CycleTimerCarriesOn(const CycleTimerState& s);

// A window that shows the "now" line (diagram windows, the intersection editor).
class ICycleTimerWindow {
 public:
  virtual ~ICycleTimerWindow() = default;
  virtual bool IsShowingNotMinimized() const = 0;
  virtual void UpdateCycleTimer(const QDateTime& utc) = 0;
  // Hides the GPS offset panel and the horizontal timer line.
  virtual void HideCycleTimerDisplays() {}
};

class IActiveView;

// What the timer, the start-up and the trip-log balloon need of objects that
// later parts of the program provide: one interface the shell installs at
// start-up; tests install their own. Until then the null object answers for
// "that object does not exist" (no receiver, no playback, no command, no window).
class IVoDataModuleHost {
 public:
  virtual ~IVoDataModuleHost() = default;
  // The document state. Null: the model's InSubstantialDiagram and the
  // current plan's coDisplayNowCycle.
  virtual bool InSubstantialDiagram();
  virtual bool DisplayNowCycle();
  // The "&Cycle Timer" command, a connected receiver, a trip log played back.
  // Null: false.
  virtual bool TimerViewOn();
  virtual bool GPSActive();
  virtual bool PlayingBack();
  // Open diagram windows in diagram order, and the open intersection editor.
  // Null: none.
  virtual std::vector<ICycleTimerWindow*> DiagramWindows();
  virtual ICycleTimerWindow* IntersectionEditor();
  // The Open command with the application as sender. False when there is no
  // file reader (null): OpenCommandLineFile then says the file was not read.
  virtual bool FileOpenExecute(const QString& fileName);
  // Whether a speech recognizer is installed. Null: none.
  virtual bool SpeechEngineProbe();
  // The view's hit test selects the trip-log point or stop under `cursor` (in
  // `control`'s coordinates) and gives its texts and the rectangle (in
  // `control`'s coordinates) the balloon points at; false when nothing is
  // there. Null: no view draws trip-log points, so none is under the mouse.
  virtual bool SelectTripLogPointHint(IActiveView& view, QWidget* control, QPoint cursor, QString& header,
                                      QString& label, QRect& at);
};
IVoDataModuleHost& VoDataModuleHost();
// nullptr puts the null object back.
void SetVoDataModuleHost(IVoDataModuleHost* host);
bool VoDataModuleHostInstalled();

// ---------------------------------------------------------------------------
// Trip-log balloon hints

// How long a trip-log balloon stays up.
inline constexpr int kTripLogBalloonMs = 10000;

class IMainFormServices;

class TVoDataModule : public QObject {
  Q_OBJECT
 public:
  // `mainForm` may be none: creation then stops after the hint timer.
  TVoDataModule(const QStringList& arguments, int FileCommandLineArgNum, IMainFormServices* mainForm,
                QObject* parent = nullptr);
  ~TVoDataModule() override;

  QTimer CycleTimer;
  QTimer TripLogPointTimer;

  TFuzzyBoolean SpeechEngineRegistered = FB_DontKnow;
  bool PayingAttentionToVoice = false;
  bool HelpHintLingering = false;
  // The trip-log balloon: where the mouse rests and over which control, the
  // texts last shown, and whether the hint timer's handler runs.
  QPoint TripLogHintCursorPos;
  QPointer<QWidget> TripLogPointControl;
  QString TripLogHintPointLabel;
  QString TripLogHintHeader;
  bool TripLogTimerRunning = false;
  bool LoggingGPSPoints = false;
  bool DebugStartUpHang = false;
  bool ToggleSpeechRecognitionEnabled = false;
  // The voice commands (child of this module; made with the main window).
  TVoiceControl* Voice = nullptr;

  // The file that OpenCommandLineFile will open; "" when none.
  QString CommandLineFile() const { return commandLineFile_; }

  bool IsSpeechEngineRegistered();
  // Creates the speech objects on first use and listens or stops by the setting.
  void EnableVoiceControl();
  // One tick of the cycle timer (also called by tests).
  void CycleTimerTimer();
  void ShowStaticHelpHint(QWidget* AControl, const QString& AHint);
  void HideStaticHelpHint();
  // Arms the trip-log point hint for a point of a view (the views call it as
  // the mouse moves); no control, or balloons switched off, cancels it.
  void SetTripLogInfoPoint(QWidget* AControl, QPoint APoint);
  // A view's control goes away: the hint forgets it.
  void NotifyDestroyingTripLogInfoPointControl(QWidget* AControl);
  // The hint timer's tick: shows the balloon of what lies under the resting
  // mouse, once per change of its texts.
  void TripLogPointTimerTimer();
  void TripLogBalloonHintClose();
  // The trip-log balloon is up.
  bool TripLogBalloonShowing() const;
  // "Arial" 9 pt black regular for page headers.
  static QFont PrinterHeaderFont();
  bool OpenRegistryKeyReadOnlyWithData(TRegistry& Reg, const QString& KeySubFolder, const QString& DataName);

  // Opens the command-line file now (start-up queues it once the program is
  // up, see ShowCorvanta); a second call opens nothing. Without a
  // file reader installed it records why nothing was opened; it never
  // pretends success.
  void OpenCommandLineFile();

 private:
  IMainFormServices* mainForm_;
  QString commandLineFile_;
  void cancelTripLogBalloon();
  bool tripLogBalloonShown_ = false;
};

// The one instance while it exists.
extern TVoDataModule* VoDataModule;
