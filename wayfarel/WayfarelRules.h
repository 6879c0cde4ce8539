#pragma once
// What Wayfarel computes without its window: the connection record as it
// reads it, the coordinate line of a marked spot, the meaning of a recognised
// voice phrase, and the speed text of the position page (the receiver types'
// serial defaults, the sky plot and the satellite lines are the GPS view's).
#include <QString>
#include <QStringList>
#include <cstdint>

#include "gps/GPSParameters.h"

class SettingsStore;

// The receiver types of the set-up page, in list order; anything else (the
// location sensor, 255 for "none chosen") is run as an NMEA receiver.
inline constexpr int kWayfarelReceiverTypes = 3;

// All bytes zero, then Wayfarel's defaults: COM 1 at 4800 baud 8N1, DTR off,
// RTS and CTS flow, a 3 s tolerance, 7 s of tolerated interruption, sounds 7,
// green 16-pixel marker.
void SetWayfarelConnectionDefaults(TGPSConnectionRecord& Record);

// Fills GPSConnection() with Wayfarel's defaults, then what the program's
// current key holds ("GPSConnection", "GPSDevicePath", and "UnitsOfMeasure"
// into the preferences), with no fallback to older keys and no repairs. The stored
// trip-log name pattern is kept, so that saving on close writes back the
// pattern Corvanta uses. nullptr: the program's settings store.
void ReadWayfarelSettings(SettingsStore* Store = nullptr);

// "%.7f,%.7f": latitude and longitude in degrees, the longitude brought into
// -180..180 first. Radians in.
QString CoordinateLine(double Latitude, double Longitude);

// A recognised phrase, by its grammar rule number.
enum class TVoiceCommand { Attention, StopListening, Connect, Disconnect, MarkSpot, Other };
TVoiceCommand VoiceCommandOfRule(int RuleId);

// "%4f %s": the speed (metres per second) in the preferences' speed unit.
QString SpeedText(double MetersPerSecond);
