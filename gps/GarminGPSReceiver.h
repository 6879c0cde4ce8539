#pragma once
// The receiver for Garmin devices in their binary serial protocol: DLE-framed
// packets with a checksum, the product request, the protocol capability
// array, one position-velocity-time record a second while tracking, and the
// track-log and waypoint transfers, which run as a connection of their own
// in a download mode and end with the receiver disconnected.
//
// The reader takes any bytes: it finds the next packet start after garbage,
// a damaged or cut packet is dropped without an acknowledgement (the device
// sends it again), and no packet can write past a record whatever its size
// byte claims. A download that hears nothing for DownloadSilenceMs is ended
// with a message, keeping what arrived.
#include <QByteArray>
#include <QTimer>
#include <array>
#include <cstdint>

#include "gps/GPSReceiver.h"

enum TTrackPointRecordType : uint8_t { TRDontKnow, TR300, TR301, TR302, TR303, TR304 };
enum TWayPointRecordType : uint8_t {
  WTDontKnow,
  WT100,
  WT101,
  WT102,
  WT103,
  WT104,
  WT105,
  WT106,
  WT107,
  WT108,
  WT109,
  WT150,
  WT151and152,
  WT154,
  WT155
};

// Packet IDs of the protocol as this program uses them.
enum : uint8_t {
  kGarminAck = 6,
  kGarminCommand = 10,
  kGarminTransferComplete = 12,
  kGarminRecords = 27,
  kGarminTrackPoint = 34,
  kGarminWaypoint = 35,
  kGarminPVT = 51,
  kGarminTrackHeader = 99,
  kGarminProtocolArray = 253,
  kGarminProductRequest = 254,
  kGarminProductData = 255,
};
// Commands (the 16-bit data of a command packet).
enum : uint16_t {
  kGarminTransferTracks = 6,
  kGarminTransferWaypoints = 7,
  kGarminStartPVT = 49,
  kGarminStopPVT = 50,
};
constexpr uint8_t kDLE = 0x10;
constexpr uint8_t kETX = 0x03;

// A packet as it goes on the wire: DLE, ID, size, data, checksum, DLE, ETX,
// every DLE in size, data and checksum doubled.
QByteArray GarminPacket(uint8_t id, const QByteArray& data);
// The checksum byte: ID + size + data + checksum ≡ 0 (mod 256).
uint8_t GarminChecksum(uint8_t id, const QByteArray& data);
// Semicircles (2^31 to π) and radians.
double SemicirclesToRadians(int32_t semicircles);
int32_t RadiansToSemicircles(double radians);

class TGarminGPSReceiver : public TGPSReceiver {
  Q_OBJECT
 public:
  explicit TGarminGPSReceiver(QObject* owner = nullptr);
  ~TGarminGPSReceiver() override;

  // Record sizes (bodies; the protocol's own buffers add three trailer bytes).
  static constexpr int kProductDataSize = 257;
  static constexpr int kProtocolDataSize = 258;
  static constexpr int kPVTSize = 64;
  static constexpr int kTrackHeaderSize = 255;
  static constexpr int kTrackPointSize = 25;
  static constexpr int kWaypointSize = 308;
  static constexpr int kMaxBody = 255;

  void Connect() override;
  void Disconnect() override;
  bool GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) override;
  bool GetEstimatedPositionErrors(double& Horizontal, double& Vertical, double& Spherical) override;
  bool GetCurrentSpeed(double& Speed, double& Course) override;
  bool GetCurrentUTC(TDateTime& UTC) override;
  void GetCurrentSystemTime(TSystemTime& SystemTime) override;
  QByteArray GetTrackLogLabel() override;
  bool GetIsNewTrackLog() override;
  void GetCurrentWaypoint(TGPSWaypoint& Waypoint) override;

  // Sends the product request (with the port open).
  void Initialize();
  void StartTrackLogDownload();
  void StartWaypointDownload();
  // The transfer-complete packet arrived (or Cancel in the progress box):
  // acknowledged, disconnected, told.
  void EndDownload() override;
  bool DownloadRecordCounts(int& Expected, int& Received) const override;

  uint16_t NumRecordsExpected() const { return FNumRecordsExpected; }
  uint16_t NumRecordsSoFar() const { return FNumRecordsSoFar; }
  uint16_t ProductID() const;
  QByteArray ProductDescription() const;
  TTrackPointRecordType TrackPointRecordType() const { return FTrackPointRecordType; }
  // Packets dropped for a bad trailer, checksum or framing since Connect.
  int DroppedPackets() const { return FDroppedPackets; }

  // A download ends with a message when the device sends nothing for this long.
  int DownloadSilenceMs = 5000;

  // The text shown when a download ends before the device said it was complete.
  static QString DownloadStoppedText(int Received, int Expected);
  QString ReceiverTypeName() const override { return QStringLiteral("Garmin"); }

 protected:
  void PortPacket(const char* data, int count) override;
  void DoReceiverID() override;
  void ShiftFixTime(double Days) override;
  void DoGeodeticPosition() override;
  void DoTrackHeader() override;
  void DoTrackPoint() override;
  void DoWayPoint() override;
  void DoLineDropped(const QString& message) override;

 private:
  void SendPacket(uint8_t id, const QByteArray& data);
  void SendWord(uint8_t id, uint16_t value);
  void acknowledge(uint8_t id) { SendWord(kGarminAck, id); }
  void resetReader();
  void readByte(uint8_t byte);
  void packetComplete();
  void packetDropped(uint8_t byte);
  void dispatch(uint8_t id, const uint8_t* body, int size);
  bool isResent(uint8_t id, const uint8_t* body, int size);
  void clearDownloadRecords();
  // The download stopped before its end (silence, dropped line).
  void abandonDownload(const QString& reason);
  void touchWatchdog();

  // Records as the last good packet of their kind left them.
  std::array<uint8_t, kProductDataSize> ProductData{};
  std::array<uint8_t, kProtocolDataSize> ProtocolData{};
  int ProtocolEntries = 0;
  std::array<uint8_t, kPVTSize> PositionVelocityTime{};
  uint16_t GenericInteger = 0;
  std::array<uint8_t, kTrackHeaderSize> TrackHeader{};
  std::array<uint8_t, kTrackPointSize> TrackPoint{};
  std::array<uint8_t, kTrackPointSize> PreviousTrackPoint{};
  std::array<uint8_t, kWaypointSize> WaypointPoint{};

  // The packet under way: header bytes, then data and checksum unstuffed.
  std::array<uint8_t, kMaxBody + 1> ArrivingBody{};
  uint8_t ArrivingID = 0;
  int ArrivingSize = 0;
  int HeaderFilled = 0;  // 0 to 3
  int BodyFilled = 0;    // data and checksum bytes so far; then the DLE and ETX
  bool InBody = false;
  bool SkipNextDataLinkEscape = false;
  bool LeftoverInDelivery = false;
  QByteArray ArrivingMessageStr;

  TDateTime CurrentUTC = 0;
  TTrackPointRecordType FTrackPointRecordType = TRDontKnow;
  TWayPointRecordType FWayPointRecordType = WTDontKnow;
  uint16_t FNumRecordsExpected = 0;
  uint16_t FNumRecordsSoFar = 0;
  int FDroppedPackets = 0;
  uint8_t LastDispatchedID = 0;
  QTimer DownloadWatchdog;
};
