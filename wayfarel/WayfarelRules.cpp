#include "wayfarel/WayfarelRules.h"

#include <cmath>
#include <cstring>

#include "appbase/PreferenceRecords.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"
#include "platform/Registry.h"
#include "platform/Units.h"

void SetWayfarelConnectionDefaults(TGPSConnectionRecord& r) {
  std::memset(&r, 0, sizeof r);
  r.GPSReceiverType = GT_NMEACompatible;
  r.PortNumber = 1;
  r.BaudRate = 4800;
  r.DataBits = 8;
  r.StopBits = 1;
  r.Parity = 0;
  r.DTROn = 0;
  r.HwFlowControl = 2 | 8;  // use RTS, require CTS
  r.SwFlowControl = 0;
  r.SecondsOfTolerance = 3.0f;
  r.InterruptionTolerance = 7;
  r.MakeSounds = 7;
  r.TripLogRecordingOption = 1;
  r.AutoSaveDgmFrequency = 15;
  r.ShowGPSOffsetText = 1;
  r.PenWidth = 1;
  r.PenColor = 0x008000;
  r.PenStyle = 0;
  r.MarkerBallSize = 16;
}

void ReadWayfarelSettings(SettingsStore* store) {
  TGPSConnectionRecord& r = GPSConnection();
  SetWayfarelConnectionDefaults(r);
  GPSDevicePath().clear();
  TRegistry reg(store);
  if (!reg.OpenKeyReadOnly(kProgramKey)) return;
  SafeReadBinaryData(reg, QString::fromLatin1(kGPSConnectionValue), int(sizeof r), &r);
  UnitsOfMeasureRecord& units = Preferences().UnitsOfMeasure;
  SafeReadBinaryData(reg, QString::fromLatin1(kUnitsOfMeasureValue), int(sizeof units), &units);
  const QString pattern = reg.ReadString(QString::fromLatin1(kTripLogNamePatternValue));
  if (!pattern.isEmpty()) TripLogNamePattern() = pattern;
  GPSDevicePath() = reg.ReadString(QString::fromLatin1(kGPSDevicePathValue)).trimmed();
  reg.CloseKey();
}

QString CoordinateLine(double latitude, double longitude) {
  // fmod first: stepping alone never ends where 2 pi is below the value's precision.
  if (std::fabs(longitude) > 2 * M_PI) longitude = std::fmod(longitude, 2 * M_PI);
  while (longitude > M_PI) longitude -= 2 * M_PI;
  while (longitude < -M_PI) longitude += 2 * M_PI;
  return Format(QStringLiteral("%.7f,%.7f"), {latitude * 180 / M_PI, longitude * 180 / M_PI});
}

TVoiceCommand VoiceCommandOfRule(int r) {
  if (r >= 1 && r <= 7) return TVoiceCommand::Attention;
  if (r >= 11 && r <= 19) return TVoiceCommand::StopListening;
  if (r >= 31 && r <= 39) return TVoiceCommand::Connect;
  if (r >= 41 && r <= 49) return TVoiceCommand::Disconnect;
  if (r >= 71 && r <= 99) return TVoiceCommand::MarkSpot;
  return TVoiceCommand::Other;
}

QString SpeedText(double metersPerSecond) {
  static const char* const kNames[kSpeedUnitCount] = {"feet/sec", "yards/sec", "miles/hour", "meters/sec", "km/hour"};
  uint8_t unit = Preferences().UnitsOfMeasure.SpeedUnit;
  if (unit >= kSpeedUnitCount) unit = uint8_t(SpeedUnitIndex::mph);
  const double speed = metersPerSecond / kMetresPerSecondPerMph * SpeedFactorOf(SpeedUnitIndex(unit));
  return Format(QStringLiteral("%4f %s"), {speed, QString::fromLatin1(kNames[unit])});
}
