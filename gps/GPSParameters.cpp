#include "gps/GPSParameters.h"

#include <cstring>

#include "appbase/RegistryFallback.h"
#include "platform/Registry.h"

void TGPSConnectionRecord::SetToDefaults() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  GPSReceiverType = GT_NMEACompatible;
  PortNumber = 1;
  BaudRate = 4800;
  DataBits = 8;
  StopBits = 1;
  Parity = 0;
  DTROn = 0;
  HwFlowControl = 2 | 8;  // use RTS, require CTS
  SwFlowControl = 0;
  SecondsOfTolerance = 3.0f;
  InterruptionTolerance = 20;
  MakeSounds = 15;
  GPSMarker = GM_CircleBar;
  AutoSaveDgmFrequency = 30;
  ShowGPSOffsetText = 1;
  PenWidth = 1;
  PenColor = 0x008000;
  MarkerBallSize = 16;
  AlertedGapInGPSReports = 6;
  AutoSaveTripLogFrequency = 15;
}

namespace {

const QString kDefaultTripLogNamePattern = QStringLiteral("Trip #&[Index]");

struct GPSParameterState {
  TGPSConnectionRecord Connection{};
  QString Pattern = kDefaultTripLogNamePattern;
  QString DevicePath;
};

GPSParameterState& state() {
  static GPSParameterState s;
  return s;
}

void repair(TGPSConnectionRecord& r) {
  if (r.InterruptionTolerance < 2) r.InterruptionTolerance = 20;
  if (r.AutoSaveDgmFrequency < 2) r.AutoSaveDgmFrequency = 30;
  if (r.AutoSaveTripLogFrequency < 2) r.AutoSaveTripLogFrequency = 15;
}

}  // namespace

TGPSConnectionRecord& GPSConnection() { return state().Connection; }
QString& TripLogNamePattern() { return state().Pattern; }
QString& GPSDevicePath() { return state().DevicePath; }
void ResetGPSParameters() { state() = GPSParameterState(); }

bool SaveGPSConnectionRecord(SettingsStore* store) {
  TRegistry reg(store);
  if (!reg.OpenKey(kProgramKey, true)) return false;
  const bool ok = reg.WriteBinaryData(QString::fromLatin1(kGPSConnectionValue), &GPSConnection(),
                                      int(sizeof(TGPSConnectionRecord))) &&
                  reg.WriteString(QString::fromLatin1(kTripLogNamePatternValue), TripLogNamePattern()) &&
                  reg.WriteString(QString::fromLatin1(kGPSDevicePathValue), GPSDevicePath());
  reg.CloseKey();
  return ok;
}

void ReadGPSConnectionRecord(SettingsStore* store) {
  TGPSConnectionRecord& r = GPSConnection();
  r.SetToDefaults();
  const QString connectionName = QString::fromLatin1(kGPSConnectionValue);
  TRegistry reg(store);
  if (OpenRegistryKeyReadOnlyWithData(reg, QString(), connectionName) &&
      reg.GetDataType(connectionName) == RegValueType::Binary) {
    const QByteArray stored = reg.ReadBinary(connectionName);
    // A newer release's longer record keeps its first 72 bytes in this layout.
    if (stored.size() > qsizetype(sizeof r))
      qWarning("Settings value \"GPSConnection\" holds %lld bytes; the first %d are read.",
               static_cast<long long>(stored.size()), int(sizeof r));
    std::memcpy(static_cast<void*>(&r), stored.constData(), std::min<size_t>(size_t(stored.size()), sizeof r));
  }
  reg.CloseKey();
  const QString patternName = QString::fromLatin1(kTripLogNamePatternValue);
  TRegistry patternReg(store);
  if (OpenRegistryKeyReadOnlyWithData(patternReg, QString(), patternName) && patternReg.ValueExists(patternName))
    TripLogNamePattern() = patternReg.ReadString(patternName);
  GPSDevicePath().clear();
  const QString pathName = QString::fromLatin1(kGPSDevicePathValue);
  TRegistry pathReg(store);
  if (OpenRegistryKeyReadOnlyWithData(pathReg, QString(), pathName) && pathReg.ValueExists(pathName))
    GPSDevicePath() = pathReg.ReadString(pathName).trimmed();
  repair(r);
}

void ReadGPSConnectionSection(const QByteArray& element, SettingsStore* store) {
  std::memcpy(static_cast<void*>(&GPSConnection()), element.constData(),
              std::min<size_t>(size_t(element.size()), sizeof(TGPSConnectionRecord)));
  // The section names its port by number: that number is the port now.
  GPSDevicePath().clear();
  SaveGPSConnectionRecord(store);
}

QByteArray GPSConnectionSection() {
  return QByteArray(reinterpret_cast<const char*>(&GPSConnection()), qsizetype(sizeof(TGPSConnectionRecord)));
}

int StaleFixSecondsOf(const TGPSConnectionRecord& r) {
  return r.AlertedGapInGPSReports > 0 ? r.AlertedGapInGPSReports : 6;
}

void ApplyReceiverTypeDefaults(TGPSConnectionRecord& r) {
  switch (r.GPSReceiverType) {
    case GT_NMEACompatible:
      r.BaudRate = 4800;
      r.HwFlowControl = 2 | 8;  // use RTS, require CTS
      r.SwFlowControl = 0;
      r.DTROn = 0;
      break;
    case GT_Earthmate:
      r.BaudRate = 9600;
      r.HwFlowControl = 0;
      r.SwFlowControl = 0;
      r.DTROn = 1;
      break;
    case GT_GarminProprietary:
      r.BaudRate = 9600;
      r.HwFlowControl = 2;
      r.SwFlowControl = 0;
      r.DTROn = 1;
      break;
    default:
      break;
  }
}
