#pragma once
// The receiver for NMEA 0183 text sentences, from a serial port or replayed
// from recorded text through the same reader. Reads RMC (the position
// event), GGA, GSV and GSA under any talker (GP, the talkers of receivers of
// several constellations, IN of an integrated marine system, ...), as gpsd
// does, and $PGRME; proprietary sentences ($P...) other than that one and
// every other sentence are kept as raw lines only.
//
// Input is bounded: a sentence ends at CR or LF, a new '$' starts a new one
// (the cut-off rest is counted and shown as a raw line), and a sentence
// longer than kMaxSentenceLength is dropped up to its line end. Bytes outside
// sentences are counted as garbage. Nothing of this throws.
//
// A damaged sentence (a wrong checksum, a field that is no number or out of
// its range) is counted and skipped whole: it says nothing about the
// position. Only a valid RMC that reports no fix makes the position invalid.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gps/GPSReceiver.h"

// The talkers that name a satellite system; every other talker (GP, IN, II,
// EC, ...) is Other and its satellite numbers stand as written.
enum class NmeaTalker : uint8_t { None, GP, GN, GL, GA, BD, GB, GQ, Other };

struct TNMEAVisibleSatellite {
  int32_t SatellitePRN = 0;
  float Azimuth = 0;    // radians
  float Elevation = 0;  // radians
  int32_t SignalToNoise = 0;
  bool EphemerisAvailable = false;
  bool MeasurementValidTrackedByGPS = false;
};

// What the reader met since the connection or replay began.
struct TNMEAStatistics {
  uint64_t Sentences = 0;          // complete sentences handed to the reader
  uint64_t ChecksumErrors = 0;     // rejected: no '*', no '$' or a wrong checksum
  uint64_t OtherSentences = 0;     // valid sentences of kinds not read
  uint64_t RepeatedFixes = 0;      // an RMC of the moment another talker's RMC gave
  uint64_t ConversionErrors = 0;   // damaged: a field that is no number
  uint64_t RangeErrors = 0;        // damaged: a field out of its range
  uint64_t CutOffSentences = 0;    // a new '$' or the end of the data came before the line end
  uint64_t OverlongSentences = 0;  // longer than kMaxSentenceLength
  uint64_t GarbageBytes = 0;       // bytes outside any sentence (line ends excluded)
};

class TNMEAStandardGPSReceiver : public TGPSReceiver {
  Q_OBJECT
 public:
  // NMEA allows 82 characters; proprietary sentences run longer.
  static constexpr int kMaxSentenceLength = 512;

  explicit TNMEAStandardGPSReceiver(QObject* owner = nullptr);
  ~TNMEAStandardGPSReceiver() override;

  // Both start with no satellites: those of a receiver used before are
  // none of the next one's.
  void Connect() override;
  void Disconnect() override;
  void LoadFromStrings(const QStringList& Data) override;
  // Read in pieces: memory does not grow with the file.
  bool LoadFromFile(const QString& FileName, QString* error = nullptr) override;
  bool LoadFromDevice(QIODevice& device);
  // The byte-stream entry: what the port delivers (any piece sizes).
  void ReceiveBytes(const char* data, int count);
  // The data ended (line dropped, replay done): a sentence under way is cut off.
  void EndOfData();

  int GetVisibleSatelliteCount() override { return int(s_.VisibleSatellites.size()); }
  bool GetVisibleSatelliteData(int Index, int& SatellitePRN, float& Azimuth, float& Elevation,
                               int& SignalToNoise) override;
  bool GetChannelSummaryDataOfSatellite(int SatellitePRN, bool& MeasurementUsedForNavigation, bool& EphemerisAvailable,
                                        bool& MeasurementValidTrackedByGPS, bool& DGPSCorrectionsAvailable) override;
  bool GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) override;
  bool GetEstimatedPositionErrors(double& Horizontal, double& Vertical, double& Spherical) override;
  bool GetCurrentSpeed(double& Speed, double& Course) override;
  bool GetCurrentUTC(TDateTime& UTC) override;
  QString ReceiverTypeName() const override { return QStringLiteral("NMEA 0183"); }
  void GetCurrentSystemTime(TSystemTime& SystemTime) override { SystemTime = s_.CurrentUTC; }

  // From the last GGA: fix quality and satellites used (-1 when not given).
  int GetFixQuality() const { return s_.FixQuality; }
  int GetSatellitesInUse() const { return s_.SatellitesInUse; }
  const std::vector<int32_t>& GetActiveSatellites() const { return s_.ActiveSatellites; }
  TFuzzyBoolean GetMonthDayReversed() const { return s_.MonthDayReversed; }
  int GetLongitudeDegreeDigits() const { return s_.LongitudeDegreeDigits; }
  const TNMEAStatistics& Statistics() const { return s_.Stats; }

 protected:
  void ShiftFixTime(double Days) override;
  void DoGeodeticPosition() override;   // RMC
  void DoVisibleSatellites() override;  // GSV
  void DoLineDropped(const QString& message) override;
  void PortPacket(const char* data, int count) override { ReceiveBytes(data, count); }

 private:
  struct ParseState {
    std::string StringMessage;
    bool Discarding = false;  // skipping the rest of an overlong sentence
    double CurrentLatitude = 0, CurrentLongitude = 0, CurrentAltitude = 0;
    double CurrentSpeed = 0, CurrentCourse = 0;
    double HorizontalPosError = 0, VerticalPosError = 0, SphericalPosError = 0;
    TSystemTime CurrentUTC;
    TFuzzyBoolean MonthDayReversed = FB_DontKnow;
    // One list per talker and signal; VisibleSatellites is all of them.
    struct SatelliteSequence {
      uint16_t Talker = 0;  // the talker's two characters
      int Signal = 0;
      std::vector<TNMEAVisibleSatellite> Satellites;
    };
    std::vector<SatelliteSequence> SatelliteSequences;
    std::vector<TNMEAVisibleSatellite> VisibleSatellites;
    std::vector<int32_t> ActiveSatellites;
    bool LastWasGSA = false;
    uint16_t LastRmcTalker = 0;
    std::string LastRmcTime;
    int LongitudeDegreeDigits = 0;
    int FixQuality = -1;
    int SatellitesInUse = -1;
    TNMEAStatistics Stats;
  };

  bool NextField(bool First = false);
  bool VerifyChecksum();
  void ProcessSentence();
  void ParseGGA();
  void ParseGSA();
  void MergeVisibleSatellites();
  void ParsePGRME();
  void CheckInterruption();
  void ClearSatellites();
  void ReplayLine(std::string_view line);
  void BeginReplay();
  void EndReplay();
  void CutOff();
  static double ReadAngle(std::string_view field, size_t degreeDigits, double maxDegrees);
  static double ReadLatitude(std::string_view field);
  static double ReadLongitude(std::string_view field, int& degreeDigits);
  void ReadPosition(double& latitude, double& longitude, bool& haveLatitude, bool& haveLongitude, int& degreeDigits);
  void Damaged(bool range);

  ParseState s_;
  std::string_view ThisField;
  size_t NextFieldPosition = 0;
  // Live state set aside while recorded data is replayed through a connected receiver.
  std::vector<ParseState> liveState_;
  struct LiveBase {
    TSystemTime SystemTimeAtCurrentUTC, PrevCurrentSystemTime;
    uint8_t State = 0;
    TDateTime LastSeen = 0;
    TGPSStatus Status = GSNotConnected;
  };
  std::vector<LiveBase> liveBase_;
};
