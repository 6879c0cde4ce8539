#pragma once
// The receiver for Earthmate devices: a text handshake (the device announces
// itself, the host answers with the same text), then binary messages of
// 16-bit little-endian words, each a five-word header with its checksum and
// a checksummed data section. Seven message kinds are read; others are
// skipped by their word count.
//
// The reader is bounded whatever arrives: the raw text kept for the restart
// search is cut to its last kMaxRawText bytes, a message whose word count
// does not fit its record is skipped as a whole and reported as an overrun,
// and damaged messages are dropped.
#include <QByteArray>
#include <array>
#include <cstdint>

#include "gps/GPSReceiver.h"

// The handshake text, sent and compared as 8-bit text.
inline constexpr char kEarthmateHandshake[] = "EARTHA\r\n";
constexpr uint16_t kEarthmateSync = 0x81FF;

// The 16-bit two's complement of the sum of the words: words + checksum ≡ 0.
uint16_t EarthmateChecksum(const uint8_t* words, int wordCount);

class TEarthmateGPSReceiver : public TGPSReceiver {
  Q_OBJECT
 public:
  explicit TEarthmateGPSReceiver(QObject* owner = nullptr);

  // Record sizes in bytes, data checksum word included.
  static constexpr int kGeodeticPositionSize = 100;
  static constexpr int kECEFPositionSize = 100;
  static constexpr int kChannelSummarySize = 92;
  static constexpr int kVisibleSatellitesSize = 92;
  static constexpr int kReceiverIDSize = 108;
  static constexpr int kUTCTimeMarkPulseSize = 30;
  static constexpr int kEEPROMUpdateSize = 10;
  static constexpr int kHeaderSize = 10;
  static constexpr qsizetype kMaxRawText = 1024;

  void Connect() override;
  void Disconnect() override;
  int GetVisibleSatelliteCount() override;
  bool GetVisibleSatelliteData(int Index, int& SatellitePRN, float& Azimuth, float& Elevation,
                               int& SignalToNoise) override;
  bool GetChannelSummaryDataOfSatellite(int SatellitePRN, bool& MeasurementUsedForNavigation, bool& EphemerisAvailable,
                                        bool& MeasurementValidTrackedByGPS, bool& DGPSCorrectionsAvailable) override;
  bool GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) override;
  // The spherical error is the record's expected time error read as
  // centimetres, as the device's own software shows it.
  bool GetEstimatedPositionErrors(double& Horizontal, double& Vertical, double& Spherical) override;
  bool GetCurrentSpeed(double& Speed, double& Course) override;
  bool GetCurrentUTC(TDateTime& UTC) override;
  QString ReceiverTypeName() const override { return QStringLiteral("DeLorme Earthmate"); }
  void GetCurrentSystemTime(TSystemTime& SystemTime) override;

  // Answers the device's announcement (with the port open).
  void Initialize();
  // The device announced itself again (it restarted), or announces itself
  // without an identification before the first answer (it was on before the
  // port opened): the handshake is run again.
  void ResetIfNeeded();

  bool WasEverInitialized() const { return FWasEverInitialized; }
  // Messages dropped for a bad checksum since Connect.
  int DroppedMessages() const { return FDroppedMessages; }

 protected:
  void PortPacket(const char* data, int count) override;
  void DoReceiverID() override;
  void ShiftFixTime(double Days) override;
  void DoGeodeticPosition() override;
  void DoECEFPosition() override;

 private:
  enum class Buffer : uint8_t { None, Header, Echo, Record };
  void toHeaderMode();
  void echoComplete();
  void headerComplete();
  void recordComplete();
  uint8_t* recordFor(uint16_t id, int& size);

  std::array<uint8_t, kHeaderSize> SerialMessageHeader{};
  std::array<uint8_t, kReceiverIDSize> ReceiverID{};
  std::array<uint8_t, kGeodeticPositionSize> GeodeticPosition{};
  std::array<uint8_t, kECEFPositionSize> ECEFPosition{};
  std::array<uint8_t, kChannelSummarySize> ChannelSummary{};
  std::array<uint8_t, kVisibleSatellitesSize> VisibleSatellites{};
  std::array<uint8_t, kUTCTimeMarkPulseSize> UTCTimeMarkPulse{};
  std::array<uint8_t, kEEPROMUpdateSize> EEPROMUpdate{};
  std::array<uint8_t, 8> StringMessage{};
  // The record being filled is read into this scratch buffer and copied to
  // its record once its checksum is good.
  std::array<uint8_t, kReceiverIDSize> Arriving{};
  QByteArray ArrivingMessageStr;
  Buffer ArrivingMessage = Buffer::None;
  int ArrivingMessageCapacity = 0;
  int BytesFilledInMessage = 0;
  int64_t IgnorableBytesRemainingInMessage = 0;
  int ResynchCount = 0;
  bool FWasEverInitialized = false;
  bool oddSync_ = false;
  bool oddEcho_ = false;
  int FDroppedMessages = 0;
};
