/*
 * Connects the speech recognizer and the speech output to the program. EnableVoiceControl creates
 * the recognizer when the preference first asks for it, then starts or stops listening to match
 * that preference. Recognised phrases pass through the dispatcher to TProgramVoiceTargets, which
 * triggers the same actions and functions that the windows use. Spoken acknowledgements return
 * through the control's own Speak. State changes and microphone levels go to the GPS status view.
 */
#include "shell/VoiceControl.h"

#include <QAction>
#include <QGroupBox>
#include <QTextToSpeech>

#include "appbase/PreferenceRecords.h"
#include "gps/GPSSession.h"
#include "gps/GPSSounds.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "platform/MessageSink.h"
#include "shell/CorvantaMainForm.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/StartupSteps.h"
#include "shell/VoDataModule.h"
#include "triplog/TripLogCollection.h"

namespace {

// Not owned: SetVoiceControl stores it and the control's destructor clears it.
TVoiceControl* theVoiceControl = nullptr;

// Borrowed as well. It is consulted each time a recognizer is made, so a factory has to stay alive
// while it is installed; null selects the platform's recognizer.
ISpeechRecognizerFactory* theRecognizerFactory = nullptr;

std::unique_ptr<ISpeechRecognizer> makeRecognizer() {
  return theRecognizerFactory ? theRecognizerFactory->Make() : CreateSpeechRecognizer();
}

// Read afresh on each call because the setting can change between calls, including inside
// EnableVoiceControl when listening fails to start.
bool recognitionSwitchedOn() { return Preferences().DesktopParams.EnableVoiceRecognition != 0; }

}  // namespace

QString TProgramVoiceTargets::DocumentFileName() const { return DocumentContext::instance().DocumentFileName; }

// The main window's Save command: a named document is written under its name.
void TProgramVoiceTargets::SaveDocument() {
  if (!CorvantaMainForm) return;
  // The action is found by its object name, so renaming it would silently disable the spoken
  // command. Triggering it respects its enabled state, as QAction ignores a trigger while
  // disabled.
  if (auto* save = CorvantaMainForm->findChild<QAction*>(QStringLiteral("FileSave"))) save->trigger();
}

// The leading :: selects the global function; without it the method would call itself without end.
void TProgramVoiceTargets::ConnectGPS() { ::ConnectGPS(); }
void TProgramVoiceTargets::DisconnectGPS() { ::DisconnectGPS(); }
void TProgramVoiceTargets::SetLoggingTrips(bool on) { TripLogCollection().SetLoggingTrips(on); }
void TProgramVoiceTargets::SynchronizeClocksNow() { TGPSStatusForm::SynchronizeClocksNow(); }

// The intersection-coordinates dialog, while one is open: its own commands.
bool TProgramVoiceTargets::PositionsDialogOpen() const { return TIntersectGPSPositionForm::Current() != nullptr; }

void TProgramVoiceTargets::GetGPSMeasurement() {
  // Going through the dialog's action gives the spoken command the same path as the button or key.
  if (TIntersectGPSPositionForm* f = TIntersectGPSPositionForm::Current()) f->GetMeasurementAction->trigger();
}

void TProgramVoiceTargets::NextIntersection() {
  if (TIntersectGPSPositionForm* f = TIntersectGPSPositionForm::Current()) f->NextAction->trigger();
}

void TProgramVoiceTargets::PreviousIntersection() {
  if (TIntersectGPSPositionForm* f = TIntersectGPSPositionForm::Current()) f->PreviousAction->trigger();
}

// Where the dialog stands, or is about to stand once the editor opens it
// again on the neighbour.
QString TProgramVoiceTargets::EditedIntersection() const {
  TIntersectGPSPositionForm* f = TIntersectGPSPositionForm::Current();
  // The result may be null, and so may the node's parameters; in both cases the name is empty and
  // the dispatcher speaks nothing.
  IntersectionLink* node = f ? f->GetNextEditIntersect() : nullptr;
  return node && node->IntersectionParameters
             ? QString(node->IntersectionParameters->Static.IntersectionWide.NameOfInt.get())
             : QString();
}

VoiceCompass TProgramVoiceTargets::ForwardOrientation() const {
  TIntersectGPSPositionForm* f = TIntersectGPSPositionForm::Current();
  // Without a dialog the switch receives OrRight, which has no case here and so gives None, as do
  // other orientations outside the four compass directions.
  switch (f ? f->ForwardOrientation() : OrRight) {
    case North:
      return VoiceCompass::North;
    case South:
      return VoiceCompass::South;
    case East:
      return VoiceCompass::East;
    case West:
      return VoiceCompass::West;
    default:
      return VoiceCompass::None;
  }
}

VoiceAcknowledgement TProgramVoiceTargets::AcknowledgementMode() const {
  const int mode = Preferences().DesktopParams.AcknowledgeVoiceCommands;
  // The preference is a plain number, so it is checked before the cast: 2 gives ByRepeating, while
  // 3 or -1 falls back to Silently.
  return mode >= 0 && mode <= 2 ? VoiceAcknowledgement(mode) : VoiceAcknowledgement::Silently;
}

void TProgramVoiceTargets::PlayTone() { GPSSoundPlayer().Play(QStringLiteral("Acknowledged.Wav")); }

void TProgramVoiceTargets::Speak(const QString& text, bool cancelPrevious) { control_.Speak(text, cancelPrevious); }

void TVoiceControl::SetRecognizerFactory(ISpeechRecognizerFactory* factory) { theRecognizerFactory = factory; }

// Makes a recognizer just to question it and discards it on return. The reason may be null; when
// given, it is written whatever the answer, so callers should use it only after false.
bool TVoiceControl::EngineAvailable(QString* reason) {
  const std::unique_ptr<ISpeechRecognizer> probe = makeRecognizer();
  if (!probe) {
    if (reason) *reason = QStringLiteral("No speech recognition engine is installed.");
    return false;
  }
  if (reason) *reason = probe->UnavailableReason();
  return probe->IsAvailable();
}

TVoiceControl::TVoiceControl(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("VoiceControl"));
  Targets = std::make_unique<TProgramVoiceTargets>(*this);
  // The GPS view shows the microphone's level and follows the switch, which
  // is turned off again when listening cannot start.
  connect(this, &TVoiceControl::AudioLevel, this, [](int level) { TGPSStatusForm::UpdateMicrophoneLevel(level); });
  // Runs on each StateChanged, whether or not listening changed. The level is set to 0 when
  // inactive, so the view does not keep showing the last level heard.
  connect(this, &TVoiceControl::StateChanged, this, [this] {
    TGPSStatusForm::UpdateVoiceRecognition();
    if (!Active()) TGPSStatusForm::UpdateMicrophoneLevel(0);
  });
}

TVoiceControl::~TVoiceControl() {
  // Listening ends while the control is still whole, before its members are destroyed.
  if (recognizer_) recognizer_->StopListening();
  // A control that was never registered, or has been replaced, must not clear the pointer to the
  // current one.
  if (theVoiceControl == this) theVoiceControl = nullptr;
}

bool TVoiceControl::Active() const { return recognizer_ && recognizer_->IsListening(); }

// Brings the recognizer in line with the preference and can be called repeatedly: creation happens
// at most once, and starting or stopping only when the state differs. The data module, if it
// exists, answers whether an engine is registered; otherwise the engine is probed directly.
void TVoiceControl::EnableVoiceControl() {
  TraceStartup(QStringLiteral("Arrived in EnableVoiceControl."));
  const bool registered = VoDataModule ? VoDataModule->IsSpeechEngineRegistered() : EngineAvailable();
  if (!recognizer_ && !creationFailed_ && recognitionSwitchedOn() && registered) {
    TraceStartup(QStringLiteral("Creating SpRecoContext."));
    std::unique_ptr<ISpeechRecognizer> made = makeRecognizer();
    // The checks run left to right, so phrases are set only on a recognizer that exists and is
    // available. Signals are connected after all three succeed, and a rejected recognizer is
    // destroyed at the end of this block.
    if (made && made->IsAvailable() && made->SetPhrases(VoiceCommandPhrases())) {
      connect(made.get(), &ISpeechRecognizer::Recognized, this, &TVoiceControl::recognized);
      connect(made.get(), &ISpeechRecognizer::AudioLevel, this, &TVoiceControl::AudioLevel);
      // Only ownership moves; the object stays where it is, so the connections made above remain
      // valid.
      recognizer_ = std::move(made);
      TraceStartup(QStringLiteral("Creating SpVoice."));
    } else {
      // Voice commands stay unavailable for this run.
      creationFailed_ = true;
      sayOnce(made ? made->LastError() : QStringLiteral("No speech recognition engine is installed."));
    }
  }
  TraceStartup(QStringLiteral("Initialized in SpRecoContext."));
  if (recognizer_) {
    const bool on = recognitionSwitchedOn();
    if (on && !recognizer_->IsListening()) {
      if (!recognizer_->StartListening()) {
        sayOnce(recognizer_->LastError());
        // Switched off so that the setting matches reality. The next call will not try again until
        // the user turns recognition back on, and the StateChanged below lets the view show the
        // change.
        Preferences().DesktopParams.EnableVoiceRecognition = 0;
      }
    } else if (!on && recognizer_->IsListening()) {
      recognizer_->StopListening();
    }
  }
  // Emitted on every path, including failures, so that listeners can refresh from the actual
  // state.
  emit StateChanged();
}

void TVoiceControl::DescribeToggle() {
  QAction* toggle =
      CorvantaMainForm ? CorvantaMainForm->findChild<QAction*>(QStringLiteral("ToggleSpeechRecognition")) : nullptr;
  QString reason;
  // With an engine available the action keeps its usual tips; otherwise the reason filled in by
  // this call goes into both.
  if (!toggle || EngineAvailable(&reason)) return;
  const QString text = QStringLiteral("Voice commands are not available: %1").arg(reason);
  toggle->setToolTip(text);
  toggle->setStatusTip(text);
}

void TVoiceControl::ToggleRecognition() {
  // The open GPS view's check box applies the change itself.
  if (TGPSStatusForm* view = TGPSStatusForm::Instance) {
    view->VoiceRecognition->setChecked(!view->VoiceRecognition->isChecked());
    // Leaving here matters: going on would flip the setting a second time and undo the click.
    return;
  }
  // A reference, so the flip is written straight into the preferences, where EnableVoiceControl
  // reads it. Any nonzero value counts as on and becomes 0.
  uint8_t& setting = Preferences().DesktopParams.EnableVoiceRecognition;
  setting = setting ? 0 : 1;
  EnableVoiceControl();
}

void TVoiceControl::Speak(const QString& text, bool cancelPrevious) {
  // The speech engine is created on first use, so a program that never speaks does not load it; as
  // a child of the control it is deleted with it. If it is in the error state the request is
  // dropped without a message.
  if (!voice_) voice_ = new QTextToSpeech(this);
  if (voice_->state() == QTextToSpeech::Error) return;
  if (cancelPrevious) voice_->stop();
  voice_->say(text);
}

void TVoiceControl::recognized(int id, const QString& text) {
  // Runs for each recognised phrase; whether it has any effect is decided in the dispatcher by its
  // attention flag.
  if (Targets) Dispatcher.Recognized(id, text, *Targets);
}

void TVoiceControl::sayOnce(const QString& text) {
  // The same reason is not repeated each time the command is tried.
  if (text.isEmpty() || text == lastSaid_) return;
  lastSaid_ = text;
  MessageRequest r;
  r.text = QStringLiteral("Voice commands are not available. %1").arg(text);
  r.type = mtWarning;
  messageSink().notify(r);
}

TVoiceControl* VoiceControl() { return theVoiceControl; }
void SetVoiceControl(TVoiceControl* control) { theVoiceControl = control; }
