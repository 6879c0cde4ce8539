/*
 * Runs the GPS receiver, its two actions and the voice commands for a window that may or may not
 * exist. ConnectGPS goes through SetupGPS, which creates or reuses the receiver that fits the
 * connection record; wireReceiver then routes the receiver's signals to the window and the status.
 * Every status change passes through UpdateGPSStatus, which also detects the start of tracking.
 * Voice phrases end in the same methods as the actions, so both routes behave alike.
 */
#include "wayfarel/GSPModule.h"

#include <QTimer>

#include "appbase/ChangeNotifier.h"
#include "gps/EarthmateGPSReceiver.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/GPSSounds.h"
#include "gps/GarminGPSReceiver.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "platform/MessageSink.h"
#include "wayfarel/WayfarelRules.h"

TGSPModule* TGSPModule::Instance = nullptr;

namespace {

// The receiver type Wayfarel runs for a record: it offers no location sensor.
uint8_t wayfarelType(uint8_t type) {
  // Folds all other values into the NMEA type, matching what typeOf can return. Without this, a
  // record with another type would never equal the running receiver's type, and SetupGPS would
  // replace the receiver on each call.
  return (type == GT_Earthmate || type == GT_GarminProprietary) ? type : uint8_t(GT_NMEACompatible);
}

uint8_t typeOf(const TGPSReceiver* r) {
  // NMEA is the answer when neither cast succeeds, which includes a null pointer; SetupGPS
  // therefore tests for null first.
  if (dynamic_cast<const TEarthmateGPSReceiver*>(r)) return GT_Earthmate;
  if (dynamic_cast<const TGarminGPSReceiver*>(r)) return GT_GarminProprietary;
  return GT_NMEACompatible;
}

}  // namespace

namespace {
// A tool button takes its caption from the action's icon text, which drops
// the "&" of a caption it derives; given whole, the button keeps its mnemonic.
void setCaption(QAction* action, const QString& caption) {
  action->setText(caption);
  action->setIconText(caption);
}
}  // namespace

TGSPModule::TGSPModule(QObject* owner) : QObject(owner) {
  Instance = this;
  ToggleGPSConnection = new QAction(this);
  setCaption(ToggleGPSConnection, kStartGPSTrackingCaption);
  ToggleGPSConnection->setObjectName(QStringLiteral("ToggleGPSConnection"));
  ToggleGPSConnection->setData(10);
  connect(ToggleGPSConnection, &QAction::triggered, this, [this] { ToggleGPSConnectionExecute(); });
  EditAddMeasurement = new QAction(this);
  setCaption(EditAddMeasurement, QStringLiteral("&Mark Spot"));
  EditAddMeasurement->setObjectName(QStringLiteral("EditAddMeasurement"));
  EditAddMeasurement->setShortcut(QKeySequence(Qt::Key_Insert));
  EditAddMeasurement->setToolTip(QStringLiteral("Add current GPS position to file"));
  EditAddMeasurement->setStatusTip(EditAddMeasurement->toolTip());
  connect(EditAddMeasurement, &QAction::triggered, this, [this] { EditAddMeasurementExecute(); });
  // The receiver's fix went stale: the status says the reports stopped.
  connect(&ChangeNotifier(), &TChangeNotifier::GPSChanged, this, [this](GPSChange what) {
    if (what == GPSChange::Silence) UpdateGPSStatus();
  });
}

TGSPModule::~TGSPModule() {
  if (MyGPSReceiver) MyGPSReceiver->Disconnect();
  if (soundStarted_) GPSSoundPlayer().Stop();
  // A newer module may have taken over Instance, and its pointer must survive.
  if (Instance == this) Instance = nullptr;
}

void TGSPModule::GetGPSConnection(bool fromForm, SettingsStore* store) {
  // An open window holds the latest choices, so they go into the record and the store isn't read;
  // reading it would overwrite edits not yet saved.
  if (fromForm && window_) {
    window_->ReadDataFromDlg();
    return;
  }
  ReadWayfarelSettings(store);
}

bool TGSPModule::SaveGPSConnection(bool fromForm) {
  if (fromForm && window_) window_->ReadDataFromDlg();
  if (SaveGPSConnectionRecord()) return true;
  MessageDlg(QStringLiteral("The GPS settings could not be saved."), mtError, btn(mbOK), 0);
  return false;
}

void TGSPModule::SetupGPS() {
  GetGPSConnection(true);
  TGPSConnectionRecord& r = GPSConnection();
  const uint8_t type = wayfarelType(r.GPSReceiverType);
  // The receiver is kept while its type still fits, so calling this during a connection doesn't
  // drop the line.
  if (!MyGPSReceiver || typeOf(MyGPSReceiver.get()) != type) {
    if (MyGPSReceiver) MyGPSReceiver->Disconnect();
    switch (type) {
      case GT_Earthmate:
        MyGPSReceiver = std::make_unique<TEarthmateGPSReceiver>();
        break;
      case GT_GarminProprietary:
        MyGPSReceiver = std::make_unique<TGarminGPSReceiver>();
        break;
      default:
        MyGPSReceiver = std::make_unique<TNMEAStandardGPSReceiver>();
        break;
    }
    TGPSReceiver& g = *MyGPSReceiver;
    g.SetComNumber(r.PortNumber);
    g.SetDeviceName(GPSDevicePath());
    g.SetOfferToUpdateSystemTime(true);
    g.SetSecondsTolerance(5);
    g.SetToleratedInterruption(r.InterruptionTolerance);
    // Belongs to creation: wiring a kept receiver again would connect every handler a second time.
    // The connections of a replaced receiver end with it.
    wireReceiver();
  }
  TGPSReceiver& g = *MyGPSReceiver;
  // Applied on every call, so a new limit takes effect during a connection, unlike the line
  // settings below.
  g.SetStaleFixSeconds(StaleFixSecondsOf(r));
  // Port and line settings are left alone while the receiver is in use; changes in the record wait
  // for the next connection.
  if (g.Status() == GSNotConnected) {
    g.SetComNumber(r.PortNumber);
    g.SetDeviceName(GPSDevicePath());
    g.SetBaud(r.BaudRate);
    g.SetDataBits(r.DataBits);
    g.SetStopBits(r.StopBits);
    // The record holds plain numbers. One beyond the last enum value falls back to no parity, and
    // the flow control below does the same, so no out-of-range value is cast.
    g.SetParity(r.Parity <= pSpace ? TParity(r.Parity) : pNone);
    g.SetEnableDTROnOpen(r.DTROn != 0);
    g.SetHWFlowOptions(r.HwFlowControl);
    g.SetSwFlow(r.SwFlowControl <= swfBoth ? TSwFlowOptions(r.SwFlowControl) : swfNone);
  }
  UpdateGPSStatus();
}

// Only what the window shows: downloads and the trip-log alerts are not
// Wayfarel's business, but a dropped line and a silent receiver show in the
// status.
void TGSPModule::wireReceiver() {
  TGPSReceiver* g = MyGPSReceiver.get();
  // A receiver whose line dropped closes itself once this event is handled.
  connect(g, &TGPSReceiver::SignalInterrupted, this, [this] {
    // A zero delay runs the update on the next pass of the event loop, after the current event is
    // done. Having the module as context cancels it if the module is gone by then.
    QTimer::singleShot(0, this, [this] {
      UpdateGPSStatus();
      UpdateGPSToggleAction();
    });
  });
  connect(g, &TGPSReceiver::ReceiverIDReceived, this, [this] { UpdateGPSStatus(); });
  connect(g, &TGPSReceiver::VisibleSatellitesReceived, this, [this] {
    if (!window_) return;
    UpdateGPSStatus();
    window_->UpdateChannelSummary();
  });
  connect(g, &TGPSReceiver::GeodeticPositionReceived, this, [this] {
    if (window_) window_->UpdateGPSPosition();
  });
  connect(g, &TGPSReceiver::ChannelSummaryReceived, this, [this] {
    if (window_) window_->UpdateChannelSummary();
  });
  connect(g, &TGPSReceiver::ForcedDisconnection, this, [this] {
    // This is where the stop sound is requested; a disconnect by the user passes without it. The
    // DisconnectGPS that follows also resets wasTracking_, so the next connection can announce its
    // start.
    AlertStatusChange(GS_TrackingStopped);
    DisconnectGPS();
  });
  connect(g, &TGPSReceiver::RawDataUpdated, this, [this] {
    if (window_) window_->UpdateGPSRawData();
  });
}

void TGSPModule::ConnectGPS() {
  SetupGPS();
  // SetupGPS leaves a receiver in place, so the pointer can be used without a test.
  TGPSReceiver& g = *MyGPSReceiver;
  if (g.Status() == GSNotConnected) {
    g.Connect();
    // A device path stays the choice; a COM number is the port actually opened.
    if (GPSDevicePath().isEmpty()) {
      // If the record says port 3 and the receiver opened 5, the record and the window both move
      // to 5. A number of 0 names no port and leaves the record as it was.
      if (g.ComNumber() != 0) GPSConnection().PortNumber = g.ComNumber();
      if (window_) window_->SelectPort(GPSConnection().PortNumber);
    }
    UpdateGPSStatus();
  }
  UpdateGPSToggleAction();
}

void TGSPModule::DisconnectGPS() {
  // Also works with no receiver, when it merely brings window and action up to date.
  if (MyGPSReceiver) MyGPSReceiver->Disconnect();
  UpdateGPSStatus();
  if (window_) window_->ClearSatellites();
  UpdateGPSToggleAction();
}

void TGSPModule::ToggleGPSConnectionExecute() {
  if (Connected())
    DisconnectGPS();
  else
    ConnectGPS();
}

void TGSPModule::UpdateGPSStatus() {
  const bool tracking = MyGPSReceiver && MyGPSReceiver->Status() == GSTracking;
  // Sounds on the change into tracking and not on each update: the sequence no, yes, yes, no, yes
  // gives two alerts.
  if (tracking && !wasTracking_) AlertStatusChange(GS_TrackingStarted);
  wasTracking_ = tracking;
  if (window_) window_->ShowStatus(MyGPSReceiver ? MyGPSReceiver->StatusString() : GPSStatusString(GSNotConnected));
}

void TGSPModule::AlertStatusChange(TGPSStatusAlertIndex index) {
  TGPSConnectionRecord& r = GPSConnection();
  // The check box may have changed since the record was read, so its state is copied first. One
  // bit is set or cleared, and the other sound choices in the mask stay.
  if (window_) {
    if (window_->TrackingSoundsChecked())
      r.MakeSounds |= MS_TrackingStartedOrInterrupted;
    else
      r.MakeSounds &= uint8_t(~MS_TrackingStartedOrInterrupted);
  }
  QString wave;
  if (r.MakeSounds & MS_TrackingStartedOrInterrupted) {
    if (index == GS_TrackingStarted) wave = QStringLiteral("TrackingStarted.Wav");
    if (index == GS_TrackingStopped) wave = QStringLiteral("TrackingStopped.Wav");
  }
  if (!wave.isEmpty()) {
    GPSSoundPlayer().Play(wave);
    soundStarted_ = true;
  } else if (soundStarted_) {
    // With the alert switched off, a sound started earlier by this module is cut short.
    GPSSoundPlayer().Stop();
    soundStarted_ = false;
  }
}

void TGSPModule::UpdateGPSToggleAction() {
  if (!window_) return;
  const bool on = Connected();
  // Caption and data value change together, so code that reads either one sees the same state.
  setCaption(ToggleGPSConnection, on ? kStopGPSTrackingCaption : kStartGPSTrackingCaption);
  ToggleGPSConnection->setData(on ? 11 : 10);
  window_->ToggleActionChanged();
}

void TGSPModule::EditAddMeasurementExecute() {
  // Marking a spot also starts the connection if there is none; on an open one this leaves the
  // line alone.
  ConnectGPS();
  double latitude = 0, longitude = 0, altitude = 0;
  if (!MyGPSReceiver) return;
  // Dead reckoning bridges a short gap; past the alerted gap the position is
  // a guess or an old fix, and a spot must be where the user stood.
  if (MyGPSReceiver->FixIsStale()) {
    MessageDlg(StaleFixText(QStringLiteral("No spot was marked"), *MyGPSReceiver), mtWarning, btn(mbOK), 0);
    return;
  }
  // A receiver that was just opened may have no position yet, in which case nothing is marked.
  if (!MyGPSReceiver->GetExtrapolatedPosition(latitude, longitude, altitude)) return;
  if (window_) window_->AddPoint(latitude, longitude);
  if (GPSConnection().MakeSounds & MS_IntersectionPosition) {
    GPSSoundPlayer().Play(QStringLiteral("GPSPointRecorded.Wav"));
    soundStarted_ = true;
  }
}

// ---- voice commands

bool TGSPModule::IsSpeechEngineRegistered() {
  // The engine is asked once and the answer kept, so an engine installed later isn't noticed by
  // this object.
  if (SpeechEngineRegistered == FB_DontKnow)
    SpeechEngineRegistered = (speech_ && speech_->EngineAvailable()) ? FB_True : FB_False;
  return SpeechEngineRegistered == FB_True;
}

void TGSPModule::EnableVoiceControl() {
  if (!speech_) {
    VoiceCommandsOn = false;
    return;
  }
  // VoiceCommandsOn is the wish and Listening() the fact. The two branches act where they differ,
  // and a failed start takes the wish back so that they agree again.
  if (VoiceCommandsOn && !speech_->Listening()) {
    if (!IsSpeechEngineRegistered()) {
      VoiceCommandsOn = false;  // no engine: voice commands stay unavailable
      return;
    }
    QString error;
    if (!speech_->SetListening(true, error)) {
      // Voice commands stay off; nothing else depends on them.
      VoiceCommandsOn = false;
      if (!error.isEmpty()) MessageDlg(error, mtWarning, btn(mbOK), 0);
    }
  } else if (!VoiceCommandsOn && speech_->Listening()) {
    QString error;
    speech_->SetListening(false, error);
    // The next session has to begin with the attention phrase again.
    PayingAttentionToVoice = false;
  }
}

void TGSPModule::acknowledge(const QString& phrase) {
  if (AcknowledgeMode == AckWithTone) {
    GPSSoundPlayer().Play(QStringLiteral("Acknowledged.Wav"));
    soundStarted_ = true;
  } else if (AcknowledgeMode == AckByRepeating && speech_) {
    speech_->Speak(phrase);
  }
}

void TGSPModule::SpSharedRecoContextRecognition(int ruleId, const QString& phrase) {
  const TVoiceCommand command = VoiceCommandOfRule(ruleId);
  if (command == TVoiceCommand::Attention) {
    PayingAttentionToVoice = true;
    acknowledge(phrase);
    return;
  }
  // Until the attention phrase has been heard, other phrases pass without action or
  // acknowledgement, so ordinary talk doesn't trigger commands.
  if (!PayingAttentionToVoice) return;
  // Comes before the command runs, and so also answers phrases that the switch below ignores.
  acknowledge(phrase);
  switch (command) {
    case TVoiceCommand::StopListening:
      PayingAttentionToVoice = false;
      break;
    case TVoiceCommand::Connect:
      ConnectGPS();
      break;
    case TVoiceCommand::Disconnect:
      DisconnectGPS();
      break;
    case TVoiceCommand::MarkSpot:
      // Going through the action means that a disabled action also blocks the voice command.
      if (window_) EditAddMeasurement->trigger();
      break;
    default:
      break;
  }
}

void TGSPModule::SpVoiceAudioLevel(int level) {
  // Levels that arrive without a window are dropped.
  if (window_) window_->UpdateMicrophoneLevel(level);
}
