#pragma once
// The GPS connection record: receiver, recording, sound and marker settings
// in one fixed 72-byte layout, stored as the settings value "GPSConnection"
// (shared with Wayfarel, which writes the same bytes), carried in
// configuration files, with the trip-log name pattern beside it.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

class SettingsStore;
class TGPSReceiver;

enum TGPSTypeIndex : uint8_t { GT_NMEACompatible, GT_Earthmate, GT_GarminProprietary, GT_InternalLocationSensor };
enum TGPSMarkerIndex : uint8_t { GM_CircleBar, GM_SolidBall };
enum TGPSImageStyleIndex : uint8_t { GI_HandDrawn, GI_SmallImage, GI_LargeImage };
enum TGPSScrollIndex : uint8_t { GS_DontScroll, GS_ScrollAsNeeded, GS_ScrollContinuously };

// MakeSounds bits, by value. 16 and 32 are stored inverted relative to the
// GPS view's options ("just once per intersection", "when reports lapse").
enum : uint8_t {
  MS_TrackingStartedOrInterrupted = 1,
  MS_TripLogPoint = 2,
  MS_IntersectionPosition = 4,
  MS_NodeCrossed = 8,
  MS_EveryCrossing = 16,
  MS_NoLullAlert = 32
};
// TripLogRecordingOption bits, by value.
enum : uint8_t { TR_AutoSaveDiagram = 1, TR_DisablePowerSaving = 2, TR_NoTripLogAutoSave = 4 };

#pragma pack(push, 1)
struct TGPSConnectionRecord {
  uint8_t GPSReceiverType;  // TGPSTypeIndex
  uint8_t Padding1;
  uint16_t PortNumber;
  int32_t BaudRate;
  uint16_t DataBits;
  uint16_t StopBits;
  uint8_t Parity;  // 0 none, odd, even, mark, space
  uint8_t DTROn;
  uint8_t HwFlowControl;  // 1 use DTR, 2 use RTS, 4 require DSR, 8 require CTS
  uint8_t SwFlowControl;  // 0 none, 1 receive, 2 transmit, 3 both
  int32_t InternalLocationSensorIndex;
  uint8_t MakeBandSounds;
  uint8_t Padding2[3];
  float SecondsOfTolerance;
  uint8_t MarkAllPositions;
  uint8_t MarkAllTimes;
  uint8_t Padding3[2];
  int32_t InterruptionTolerance;
  uint8_t MakeSounds;
  uint8_t TripLogRecordingOption;
  uint8_t SanityCheckCoordinates;
  uint8_t GPSMarker;  // TGPSMarkerIndex
  int32_t AutoSaveDgmFrequency;
  uint8_t ShowGPSOffsetText;
  uint8_t GPSImageStyle;  // TGPSImageStyleIndex
  uint8_t Padding4[2];
  int32_t PenWidth;
  uint32_t PenColor;          // 0x00BBGGRR
  uint8_t PenStyle;           // 0 solid, dash, dot, dash-dot, dash-dot-dot, clear
  uint8_t ScrollDiagram;      // TGPSScrollIndex
  uint8_t ScrollNetworkView;  // TGPSScrollIndex
  uint8_t Padding5;
  int32_t MarkerBallSize;
  int32_t AlertedGapInGPSReports;
  int32_t AutoSaveTripLogFrequency;

  // All bytes zero, then the defaults new users get.
  void SetToDefaults();
};
#pragma pack(pop)
static_assert(sizeof(TGPSConnectionRecord) == 72);
static_assert(offsetof(TGPSConnectionRecord, PortNumber) == 2);
static_assert(offsetof(TGPSConnectionRecord, BaudRate) == 4);
static_assert(offsetof(TGPSConnectionRecord, Parity) == 12);
static_assert(offsetof(TGPSConnectionRecord, InternalLocationSensorIndex) == 16);
static_assert(offsetof(TGPSConnectionRecord, SecondsOfTolerance) == 24);
static_assert(offsetof(TGPSConnectionRecord, InterruptionTolerance) == 32);
static_assert(offsetof(TGPSConnectionRecord, MakeSounds) == 36);
static_assert(offsetof(TGPSConnectionRecord, AutoSaveDgmFrequency) == 40);
static_assert(offsetof(TGPSConnectionRecord, PenWidth) == 48);
static_assert(offsetof(TGPSConnectionRecord, PenStyle) == 56);
static_assert(offsetof(TGPSConnectionRecord, MarkerBallSize) == 60);
static_assert(offsetof(TGPSConnectionRecord, AlertedGapInGPSReports) == 64);
static_assert(offsetof(TGPSConnectionRecord, AutoSaveTripLogFrequency) == 68);

inline constexpr const char* kGPSConnectionValue = "GPSConnection";
inline constexpr const char* kTripLogNamePatternValue = "TripLogNamePattern";
// The receiver's device path, stored beside the record (whose layout has no
// room for it): readers that know only the record keep using its COM number.
inline constexpr const char* kGPSDevicePathValue = "GPSDevicePath";
// Configuration-file section of the record: category 32, subcategory 16.
inline constexpr int kGPSConnectionSectionCategory = 32;
inline constexpr int CSGPSConnectionRecord = 16;

// The serial settings a receiver type brings when it is chosen (NMEA 4800
// baud with RTS and CTS, Earthmate 9600 with DTR on, Garmin 9600 with RTS and
// DTR on); other types keep what they have.
void ApplyReceiverTypeDefaults(TGPSConnectionRecord& Record);

// The seconds without a valid fix after which a receiver's fix is stale: the
// record's alerted gap, or the 6 seconds a new record holds when it has none.
int StaleFixSecondsOf(const TGPSConnectionRecord& Record);

// The program-wide record; all zero until the first read.
TGPSConnectionRecord& GPSConnection();
// Default label of newly recorded trip logs ("&[Index]", "&[Date]", "&[Day]", "&[Time]").
QString& TripLogNamePattern();
// The receiver's device path (such as "/dev/rfcomm0") when the user named
// one that has no COM number; "" when the record's PortNumber is the port.
QString& GPSDevicePath();
// Back to the state before the first read (tests).
void ResetGPSParameters();

// Writes "GPSConnection" (72 bytes), "TripLogNamePattern" and
// "GPSDevicePath"; false when the
// key cannot be written. nullptr: the program's settings store.
bool SaveGPSConnectionRecord(SettingsStore* store = nullptr);
// Fills GPSConnection() with the defaults, then what is stored (falling back
// to the older keys): a shorter value fills only its first bytes, a longer
// one (a newer release's) its first 72. Repairs the two save frequencies and
// the interruption tolerance when below 2. Reads the name pattern when stored
// and the device path ("" when none is stored).
void ReadGPSConnectionRecord(SettingsStore* store = nullptr);
// The record's configuration-file element: copies min(size, 72) bytes over
// the record, drops the device path (the section's port number is the port),
// then saves it.
void ReadGPSConnectionSection(const QByteArray& element, SettingsStore* store = nullptr);
QByteArray GPSConnectionSection();
