#include "gps/NMEAStandardGPSReceiver.h"

#include <QDate>
#include <QFile>
#include <cmath>
#include <cstdlib>

#include "platform/Delphi.h"

namespace {

constexpr double kDegToRad = M_PI / 180.0;
constexpr double kKnotsToMetresPerSecond = 1852.0 / 3600.0;
constexpr double kFootInMetres = 12 * 0.0254;
constexpr double kYardInMetres = 36 * 0.0254;

// A field that is no number: ends the reading of the sentence.
struct ConversionError {};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number with '.' as the separator, optional sign and exponent,
// blanks around it allowed.
double toFloat(std::string_view text) {
  const std::string_view s = trimmed(text);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint64_t mantissa = 0;
  int digits = 0, scale = 0, significant = 0;
  bool exact = true;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    if (significant < 18) {
      mantissa = mantissa * 10 + uint64_t(s[i] - '0');
      if (mantissa) ++significant;
    } else {
      exact = false;
    }
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
      if (significant < 18) {
        mantissa = mantissa * 10 + uint64_t(s[i] - '0');
        if (mantissa) ++significant;
        ++scale;
      } else {
        exact = false;
      }
    }
  }
  if (digits == 0) throw ConversionError();
  bool hasExponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j >= s.size() || s[j] < '0' || s[j] > '9') throw ConversionError();
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    hasExponent = true;
    i = j;
  }
  if (i != s.size()) throw ConversionError();
  if (exact && !hasExponent && scale <= 22) {
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double v = double(mantissa) / powers[scale];
    return negative ? -v : v;
  }
  const std::string copy(s);
  const double v = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(v)) throw ConversionError();
  return v;
}

// A whole number of at most nine digits, optional sign, blanks around it.
int toInt(std::string_view text) {
  const std::string_view s = trimmed(text);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size() || s.size() - i > 9) throw ConversionError();
  int v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') throw ConversionError();
    v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

std::string_view part(std::string_view s, size_t from, size_t count = std::string_view::npos) {
  return from >= s.size() ? std::string_view() : s.substr(from, count);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool sentenceIs(const std::string& s, const char* name) {
  if (s.size() < 6) return false;
  for (int i = 0; i < 6; ++i)
    if (upper(s[size_t(i)]) != name[i]) return false;
  return true;
}

double unitToMetres(double value, std::string_view unit) {
  if (!unit.empty() && upper(unit.front()) == 'F') return value * kFootInMetres;
  if (!unit.empty() && upper(unit.front()) == 'Y') return value * kYardInMetres;
  return value;
}

}  // namespace

TNMEAStandardGPSReceiver::TNMEAStandardGPSReceiver(QObject* owner) : TGPSReceiver(owner) {
  CommPortDriver->Baud = 4800;
  CommPortDriver->DTR = false;
  CommPortDriver->HWFlowOptions = hwfUseRTS | hwfRequireCTS;
  CommPortDriver->SwFlow = swfNone;
  CommPortDriver->SetPacketSize(2);
  CommPortDriver->OnPacket = [this](const char* data, int count) { ReceiveBytes(data, count); };
  s_.StringMessage.reserve(kMaxSentenceLength + 2);
}

TNMEAStandardGPSReceiver::~TNMEAStandardGPSReceiver() { CommPortDriver->OnPacket = nullptr; }

void TNMEAStandardGPSReceiver::Connect() {
  TGPSReceiver::Connect();
  s_.MonthDayReversed = FB_DontKnow;
  s_.LongitudeDegreeDigits = 0;
  s_.StringMessage.clear();
  s_.Discarding = false;
  s_.Stats = TNMEAStatistics();
}

// ---------------------------------------------------------------------------
// Assembly

void TNMEAStandardGPSReceiver::ReceiveBytes(const char* data, int count) {
  std::string& msg = s_.StringMessage;
  for (int i = 0; i < count; ++i) {
    const char c = data[i];
    if (c == '$') {
      if (!msg.empty()) CutOff();  // the line end of the previous sentence was lost
      s_.Discarding = false;
      msg.push_back(c);
    } else if (c == '\r' || c == '\n') {
      s_.Discarding = false;
      if (!msg.empty()) {
        msg.push_back(c);
        ProcessSentence();
      }
    } else if (!msg.empty()) {
      if (int(msg.size()) >= kMaxSentenceLength) {
        ++s_.Stats.OverlongSentences;
        AddRawDataLine(QByteArray(msg.data(), qsizetype(msg.size())));
        msg.clear();
        s_.Discarding = true;
      } else {
        msg.push_back(c);
      }
    } else if (!s_.Discarding) {
      ++s_.Stats.GarbageBytes;
    }
  }
}

void TNMEAStandardGPSReceiver::CutOff() {
  ++s_.Stats.CutOffSentences;
  AddRawDataLine(QByteArray(s_.StringMessage.data(), qsizetype(s_.StringMessage.size())));
  s_.StringMessage.clear();
}

void TNMEAStandardGPSReceiver::EndOfData() {
  if (!s_.StringMessage.empty()) CutOff();
  s_.Discarding = false;
}

void TNMEAStandardGPSReceiver::DoLineDropped(const QString& message) {
  EndOfData();
  TGPSReceiver::DoLineDropped(message);
}

// ---------------------------------------------------------------------------
// Sentences

bool TNMEAStandardGPSReceiver::VerifyChecksum() {
  std::string& msg = s_.StringMessage;
  const size_t star = msg.find('*');
  if (star == std::string::npos || msg.empty() || msg[0] != '$') return false;
  unsigned x = 0;
  for (size_t i = 1; i < star; ++i) x ^= uint8_t(msg[i]);
  unsigned stated = 0;
  for (size_t i = star + 1; i < msg.size(); ++i) {
    const char c = msg[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      break;
    stated = std::min(stated * 16 + unsigned(d), 0x10000u);  // anything above 0xFF cannot match
  }
  if (x != stated) return false;
  msg.resize(star);
  return true;
}

void TNMEAStandardGPSReceiver::ProcessSentence() {
  ++s_.Stats.Sentences;
  AddRawDataLine(QByteArray(s_.StringMessage.data(), qsizetype(s_.StringMessage.size())));
  if (!VerifyChecksum()) {
    ++s_.Stats.ChecksumErrors;
    s_.StringMessage.clear();
    SetFlag(PositionValidFlag, false);
    FStatus = GSSearchingForFix;
    return;
  }
  const std::string& msg = s_.StringMessage;
  if (sentenceIs(msg, "$GPRMC"))
    DoGeodeticPosition();
  else if (sentenceIs(msg, "$GPGGA"))
    ParseGGA();
  else if (sentenceIs(msg, "$GPGSV"))
    DoVisibleSatellites();
  else if (sentenceIs(msg, "$GPGSA"))
    ParseGSA();
  else if (sentenceIs(msg, "$PGRME"))
    ParsePGRME();
  else
    ++s_.Stats.OtherSentences;
  s_.StringMessage.clear();
}

bool TNMEAStandardGPSReceiver::NextField(bool First) {
  const std::string& msg = s_.StringMessage;
  if (First) NextFieldPosition = 0;
  size_t end = NextFieldPosition;
  while (end < msg.size() && msg[end] != ',' && msg[end] != '*' && msg[end] != '\r' && msg[end] != '\n') ++end;
  ThisField = NextFieldPosition < msg.size() ? std::string_view(msg.data() + NextFieldPosition, end - NextFieldPosition)
                                             : std::string_view();
  NextFieldPosition = end + 1;
  return !ThisField.empty();
}

double TNMEAStandardGPSReceiver::ReadLatitude(std::string_view field) const {
  const int degrees = toInt(part(field, 0, 2));
  const double minutes = toFloat(part(field, 2));
  return (degrees + minutes / 60.0) * kDegToRad;
}

double TNMEAStandardGPSReceiver::ReadLongitude(std::string_view field) {
  if (s_.LongitudeDegreeDigits < 1) {
    const size_t dot = field.find('.');
    if (dot != std::string_view::npos && dot + 1 > 3) s_.LongitudeDegreeDigits = int(dot + 1) - 3;
  }
  const size_t n = size_t(std::max(s_.LongitudeDegreeDigits, 0));
  const int degrees = toInt(part(field, 0, n));
  const double minutes = toFloat(part(field, n));
  return (degrees + minutes / 60.0) * kDegToRad;
}

void TNMEAStandardGPSReceiver::DoGeodeticPosition() {
  FSystemTimeAtCurrentUTC = SystemTimeFromUtc(systemClock().CurrentUtc());
  bool wasInvalid = true;
  TSystemTime& utc = s_.CurrentUTC;
  try {
    NextField(true);
    int hours = utc.wHour;
    if (NextField()) {
      hours = toInt(part(ThisField, 0, 2));
      int minutes = toInt(part(ThisField, 2, 2));
      int seconds = toInt(part(ThisField, 4, 2));
      int ms = 0;
      if (ThisField.size() > 6) {
        const double fraction = toFloat(part(ThisField, 6));
        if (!(fraction >= 0 && fraction < 10)) throw ConversionError();
        ms = int(Round(fraction * 1000));
      }
      seconds += ms / 1000;
      minutes += seconds / 60;
      hours += minutes / 60;
      utc.wMilliseconds = uint16_t(ms % 1000);
      utc.wSecond = uint16_t(seconds % 60);
      utc.wMinute = uint16_t(minutes % 60);
      utc.wHour = uint16_t(hours);
    }
    wasInvalid = !PositionIsValid();
    SetFlag(PositionValidFlag, false);
    if (NextField() && upper(ThisField.front()) == 'A') SetFlag(PositionValidFlag, true);
    if (!PositionIsValid()) FStatus = GSSearchingForFix;

    const bool haveLatitude = NextField();
    double latitude = haveLatitude ? ReadLatitude(ThisField) : 0;
    if (NextField() && upper(ThisField.front()) == 'S') latitude = -latitude;
    if (haveLatitude) s_.CurrentLatitude = latitude;

    const bool haveLongitude = NextField();
    double longitude = haveLongitude ? ReadLongitude(ThisField) : 0;
    if (NextField() && upper(ThisField.front()) == 'W') longitude = -longitude;
    if (haveLongitude) s_.CurrentLongitude = longitude;

    if (NextField()) s_.CurrentSpeed = toFloat(ThisField) * kKnotsToMetresPerSecond;
    if (NextField()) s_.CurrentCourse = toFloat(ThisField) * kDegToRad;

    if (NextField()) {
      const int first = toInt(part(ThisField, 0, 2));
      const int second = toInt(part(ThisField, 2, 2));
      const int year = 2000 + toInt(part(ThisField, 4, 2));
      const int carryDays = hours >= 0 ? hours / 24 : 0;
      utc.wDay = uint16_t(first);
      utc.wMonth = uint16_t(second);
      utc.wYear = uint16_t(year);
      utc.wHour = uint16_t(hours >= 0 ? hours % 24 : hours);
      // Day and month order, once per connection or replay.
      if (s_.MonthDayReversed == FB_DontKnow) {
        if (second > 12) {
          s_.MonthDayReversed = FB_True;
        } else if (first > 12) {
          s_.MonthDayReversed = FB_False;
        } else {
          TDateTime t1 = 0, t2 = 0;
          if (GetCurrentUTC(t1)) {
            std::swap(utc.wDay, utc.wMonth);
            if (GetCurrentUTC(t2)) {
              // The receiver's time is UTC: it is compared with the clock's UTC.
              const TDateTime now = UtcToDateTime(systemClock().CurrentUtc());
              const double d1 = std::fabs(t1 - now), d2 = std::fabs(t2 - now);
              s_.MonthDayReversed = d2 < d1 && d2 <= 1.0 ? FB_True : FB_False;
            }
            std::swap(utc.wDay, utc.wMonth);
          }
        }
      }
      if (s_.MonthDayReversed == FB_True) std::swap(utc.wDay, utc.wMonth);
      // A time carried past midnight moves on to the next day, across the
      // month and year end as well.
      if (carryDays > 0) {
        const QDate date(utc.wYear, utc.wMonth, utc.wDay);
        if (date.isValid()) {
          const QDate next = date.addDays(carryDays);
          utc.wYear = uint16_t(next.year());
          utc.wMonth = uint16_t(next.month());
          utc.wDay = uint16_t(next.day());
        } else {
          utc.wDay = uint16_t(utc.wDay + carryDays);
        }
      }
    }
  } catch (const ConversionError&) {
    ++s_.Stats.ConversionErrors;
    CheckInterruption();
  }
  if (!(wasInvalid && PositionIsValid())) TGPSReceiver::DoGeodeticPosition();
}

void TNMEAStandardGPSReceiver::ParseGGA() {
  try {
    NextField(true);
    NextField();
    const bool haveLatitude = NextField();
    double latitude = haveLatitude ? ReadLatitude(ThisField) : 0;
    if (NextField() && upper(ThisField.front()) == 'S') latitude = -latitude;
    if (haveLatitude) s_.CurrentLatitude = latitude;
    const bool haveLongitude = NextField();
    double longitude = haveLongitude ? ReadLongitude(ThisField) : 0;
    if (NextField() && upper(ThisField.front()) == 'W') longitude = -longitude;
    if (haveLongitude) s_.CurrentLongitude = longitude;
    // Fix quality and satellites used are kept for display only: a bad one
    // does not end the reading.
    if (NextField()) {
      try {
        s_.FixQuality = toInt(ThisField);
      } catch (const ConversionError&) {
      }
    }
    if (NextField()) {
      try {
        s_.SatellitesInUse = toInt(ThisField);
      } catch (const ConversionError&) {
      }
    }
    NextField();
    if (NextField()) {
      double altitude = toFloat(ThisField);
      if (NextField()) altitude = unitToMetres(altitude, ThisField);
      s_.CurrentAltitude = altitude;
    }
  } catch (const ConversionError&) {
    ++s_.Stats.ConversionErrors;
    CheckInterruption();
  }
}

void TNMEAStandardGPSReceiver::DoVisibleSatellites() {
  try {
    NextField(true);
    NextField();
    const int n = NextField() ? toInt(ThisField) : 0;
    const int c = NextField() ? toInt(ThisField) : 0;
    // At most 99 satellites in view (a two-digit field): a larger count is
    // no count, and must not size the list.
    if (c < 0 || c > 99) throw ConversionError();
    std::vector<TNMEAVisibleSatellite>& list = s_.VisibleSatellites;
    if (n == 1 || c != int(list.size())) list.resize(size_t(c));
    if (n >= 1 && n <= 25) {
      for (int i = (n - 1) * 4; i <= (n - 1) * 4 + 3 && i < int(list.size()); ++i) {
        TNMEAVisibleSatellite& sat = list[size_t(i)];
        sat.SatellitePRN = NextField() ? toInt(ThisField) : 0;
        sat.Elevation = float(NextField() ? toFloat(ThisField) * kDegToRad : -M_PI / 2);
        sat.Azimuth = float(NextField() ? toFloat(ThisField) * kDegToRad : 0.0);
        sat.SignalToNoise = 0;
        sat.EphemerisAvailable = true;
        sat.MeasurementValidTrackedByGPS = false;
        if (NextField()) {
          sat.SignalToNoise = toInt(ThisField);
          sat.MeasurementValidTrackedByGPS = true;
        }
      }
    }
  } catch (const ConversionError&) {
    ++s_.Stats.ConversionErrors;
    CheckInterruption();
    return;
  }
  TGPSReceiver::DoVisibleSatellites();
  DoChannelSummary();
}

void TNMEAStandardGPSReceiver::ParseGSA() {
  try {
    NextField(true);
    NextField();
    NextField();
    s_.ActiveSatellites.clear();
    for (int i = 0; i < 12; ++i)
      if (NextField()) s_.ActiveSatellites.push_back(toInt(ThisField));
  } catch (const ConversionError&) {
    ++s_.Stats.ConversionErrors;
    CheckInterruption();
  }
}

void TNMEAStandardGPSReceiver::ParsePGRME() {
  try {
    NextField(true);
    double* targets[] = {&s_.HorizontalPosError, &s_.VerticalPosError, &s_.SphericalPosError};
    for (double* target : targets) {
      if (NextField()) {
        double value = toFloat(ThisField);
        if (NextField()) value = unitToMetres(value, ThisField);
        *target = value;
      } else {
        NextField();
      }
    }
  } catch (const ConversionError&) {
    ++s_.Stats.ConversionErrors;
    CheckInterruption();
  }
}

void TNMEAStandardGPSReceiver::CheckInterruption() {
  TDateTime utc = 0;
  const bool valid = TrySystemTimeToDateTime(s_.CurrentUTC, utc);
  if (!valid || (LastSeenUTCDateTime > kLastSeenEpoch && FToleratedInterruption > 0 &&
                 GapSeconds(utc, LastSeenUTCDateTime) > FToleratedInterruption))
    DoSignalInterrupted();
}

// ---------------------------------------------------------------------------
// Getters

bool TNMEAStandardGPSReceiver::GetVisibleSatelliteData(int Index, int& SatellitePRN, float& Azimuth, float& Elevation,
                                                       int& SignalToNoise) {
  if (Index < 0 || Index >= int(s_.VisibleSatellites.size())) return false;
  const TNMEAVisibleSatellite& sat = s_.VisibleSatellites[size_t(Index)];
  SatellitePRN = sat.SatellitePRN;
  Azimuth = sat.Azimuth;
  Elevation = sat.Elevation;
  SignalToNoise = sat.SignalToNoise;
  return true;
}

bool TNMEAStandardGPSReceiver::GetChannelSummaryDataOfSatellite(int SatellitePRN, bool& MeasurementUsedForNavigation,
                                                                bool& EphemerisAvailable,
                                                                bool& MeasurementValidTrackedByGPS,
                                                                bool& DGPSCorrectionsAvailable) {
  MeasurementUsedForNavigation =
      std::find(s_.ActiveSatellites.begin(), s_.ActiveSatellites.end(), SatellitePRN) != s_.ActiveSatellites.end();
  for (const TNMEAVisibleSatellite& sat : s_.VisibleSatellites) {
    if (sat.SatellitePRN != SatellitePRN) continue;
    EphemerisAvailable = sat.EphemerisAvailable;
    MeasurementValidTrackedByGPS = sat.MeasurementValidTrackedByGPS;
    DGPSCorrectionsAvailable = false;
    return true;
  }
  return false;
}

bool TNMEAStandardGPSReceiver::GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) {
  Latitude = s_.CurrentLatitude;
  Longitude = s_.CurrentLongitude;
  Altitude = s_.CurrentAltitude;
  return PositionIsValid();
}

bool TNMEAStandardGPSReceiver::GetEstimatedPositionErrors(double& Horizontal, double& Vertical, double& Spherical) {
  Horizontal = s_.HorizontalPosError;
  Vertical = s_.VerticalPosError;
  Spherical = s_.SphericalPosError;
  return PositionIsValid() && (Horizontal > 0 || Vertical > 0 || Spherical > 0);
}

bool TNMEAStandardGPSReceiver::GetCurrentSpeed(double& Speed, double& Course) {
  Speed = s_.CurrentSpeed;
  Course = s_.CurrentCourse;
  return PositionIsValid();
}

bool TNMEAStandardGPSReceiver::GetCurrentUTC(TDateTime& UTC) {
  TDateTime value = 0;
  if (!TrySystemTimeToDateTime(s_.CurrentUTC, value)) {
    CheckInterruption();
    return false;
  }
  UTC = value;
  return PositionIsValid();
}

// ---------------------------------------------------------------------------
// Replay

void TNMEAStandardGPSReceiver::BeginReplay() {
  // Replaying through a connected receiver must leave what it learned from
  // the live data alone.
  if (CommPortDriver->IsOpen()) {
    liveState_.push_back(s_);
    liveBase_.push_back(
        {FSystemTimeAtCurrentUTC, PrevCurrentSystemTime, GPSReceiverState, LastSeenUTCDateTime, FStatus});
    // The recording starts afresh: its times are not gaps after the live ones.
    s_ = ParseState();
    PrevCurrentSystemTime = TSystemTime();
    LastSeenUTCDateTime = 0;
    SetFlag(PositionValidFlag, false);
  }
  s_.MonthDayReversed = FB_DontKnow;
  s_.LongitudeDegreeDigits = 0;
  s_.StringMessage.clear();
  s_.Discarding = false;
  s_.Stats = TNMEAStatistics();
  SetFlag(ImportingFlag, true);
}

void TNMEAStandardGPSReceiver::EndReplay() {
  SetFlag(ImportingFlag, false);
  if (!liveState_.empty() && liveState_.size() == liveBase_.size()) {
    s_ = liveState_.back();
    liveState_.pop_back();
    const LiveBase b = liveBase_.back();
    liveBase_.pop_back();
    FSystemTimeAtCurrentUTC = b.SystemTimeAtCurrentUTC;
    PrevCurrentSystemTime = b.PrevCurrentSystemTime;
    GPSReceiverState = uint8_t((b.State & ~ImportingFlag) | (GPSReceiverState & ImportingFlag));
    LastSeenUTCDateTime = b.LastSeen;
    FStatus = b.Status;
  }
}

void TNMEAStandardGPSReceiver::ReplayLine(std::string_view line) {
  while (!line.empty() && (line.front() == '\t' || line.front() == '\n' || line.front() == '\v' ||
                           line.front() == '\f' || line.front() == '\r' || line.front() == ' '))
    line.remove_prefix(1);
  std::string_view inner = line;
  while (!inner.empty() && (inner.back() == '\r' || inner.back() == '\n' || isBlank(inner.back())))
    inner.remove_suffix(1);
  if (inner.size() >= 2 && inner.front() == '"' && inner.back() == '"') line = inner.substr(1, inner.size() - 2);
  if (line.empty()) return;
  if (line.front() != '$') {
    s_.Stats.GarbageBytes += line.size();
    return;
  }
  if (int(line.size()) > kMaxSentenceLength) {
    ++s_.Stats.OverlongSentences;
    AddRawDataLine(QByteArray(line.data(), kMaxSentenceLength));
    return;
  }
  s_.StringMessage.assign(line.data(), line.size());
  ProcessSentence();
}

void TNMEAStandardGPSReceiver::LoadFromStrings(const QStringList& Data) {
  BeginReplay();
  for (const QString& line : Data) {
    const QByteArray bytes = line.toLocal8Bit();
    ReplayLine(std::string_view(bytes.constData(), size_t(bytes.size())));
  }
  EndReplay();
}

bool TNMEAStandardGPSReceiver::LoadFromFile(const QString& FileName, QString* error) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Cannot open \"%1\": %2").arg(FileName, file.errorString());
    return false;
  }
  return LoadFromDevice(file);
}

bool TNMEAStandardGPSReceiver::LoadFromDevice(QIODevice& device) {
  BeginReplay();
  // Lines are cut from fixed-size reads; a line longer than any sentence
  // (leading blanks and quotes allowed for) is skipped up to its end.
  constexpr size_t kMaxLine = size_t(kMaxSentenceLength) * 2;
  std::string line;
  line.reserve(kMaxLine);
  bool skipping = false;
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const qint64 n = device.read(buffer.data(), qint64(buffer.size()));
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    for (qint64 i = 0; i < n; ++i) {
      const char c = buffer[size_t(i)];
      if (c == '\n' || c == '\r') {
        if (!skipping) ReplayLine(line);
        line.clear();
        skipping = false;
      } else if (!skipping) {
        if (line.size() >= kMaxLine) {
          ++s_.Stats.OverlongSentences;
          AddRawDataLine(QByteArray(line.data(), kMaxSentenceLength));
          line.clear();
          skipping = true;
        } else {
          line.push_back(c);
        }
      }
    }
  }
  if (!skipping) ReplayLine(line);
  EndReplay();
  return ok;
}
