#include "gps/NMEAStandardGPSReceiver.h"

#include <QDate>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/Delphi.h"
#include "platform/Units.h"

namespace {

constexpr double kDegToRad = M_PI / 180.0;
constexpr double kFootInMetres = 12 * 0.0254;
constexpr double kYardInMetres = 36 * 0.0254;

// Fastest ground speed a receiver reports (receivers stop above 1,000 knots).
constexpr double kMaxKnots = 1000;
constexpr double kMinAltitudeMetres = -10000;
constexpr double kMaxAltitudeMetres = 100000;
constexpr double kMaxPositionErrorMetres = 1e6;

// A field that is no number, or a number out of the field's range: the
// sentence is damaged.
struct ConversionError {};
struct RangeError {};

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

// Digits only (no sign, no blanks): the fixed-width parts of times, dates and angles.
int toDigits(std::string_view s) {
  if (s.empty() || s.size() > 9) throw ConversionError();
  int v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') throw ConversionError();
    v = v * 10 + (c - '0');
  }
  return v;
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

// The sentence's type after "$" and the two talker characters.
bool typeIs(const std::string& s, const char* type) {
  if (s.size() < 6) return false;
  for (int i = 0; i < 3; ++i)
    if (upper(s[size_t(3 + i)]) != type[i]) return false;
  return true;
}

// The talker: the two letters after '$'. A sentence whose name starts with
// 'P' is proprietary (its maker's letters follow) and has no talker.
uint16_t TalkerCodeOf(const std::string& s) {
  if (s.size() < 3) return 0;
  const char a = upper(s[1]), b = upper(s[2]);
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z' || a == 'P') return 0;
  return uint16_t((uint8_t(a) << 8) | uint8_t(b));
}

NmeaTalker TalkerOf(const std::string& s) {
  const uint16_t code = TalkerCodeOf(s);
  if (code == 0) return NmeaTalker::None;
  static const struct {
    char a, b;
    NmeaTalker talker;
  } known[] = {{'G', 'P', NmeaTalker::GP}, {'G', 'N', NmeaTalker::GN}, {'G', 'L', NmeaTalker::GL},
               {'G', 'A', NmeaTalker::GA}, {'B', 'D', NmeaTalker::BD}, {'G', 'B', NmeaTalker::GB},
               {'G', 'Q', NmeaTalker::GQ}};
  for (const auto& k : known)
    if (code == ((uint8_t(k.a) << 8) | uint8_t(k.b))) return k.talker;
  return NmeaTalker::Other;
}

// The constellation of a satellite number: the system ID of NMEA 4.10
// (1 GPS, 2 GLONASS, 3 Galileo, 4 BeiDou, 5 QZSS; 6 NavIC numbers its
// satellites apart) when given, else the talker. GN, GP and the talkers of
// no satellite system leave the number as written.
enum class Constellation { AsWritten, Glonass, Galileo, BeiDou, Qzss };

Constellation ConstellationOf(NmeaTalker talker, int systemId) {
  switch (systemId) {
    case 1:
      return Constellation::AsWritten;
    case 2:
      return Constellation::Glonass;
    case 3:
      return Constellation::Galileo;
    case 4:
      return Constellation::BeiDou;
    case 5:
      return Constellation::Qzss;
    default:
      break;
  }
  switch (talker) {
    case NmeaTalker::GL:
      return Constellation::Glonass;
    case NmeaTalker::GA:
      return Constellation::Galileo;
    case NmeaTalker::BD:
    case NmeaTalker::GB:
      return Constellation::BeiDou;
    case NmeaTalker::GQ:
      return Constellation::Qzss;
    default:
      return Constellation::AsWritten;
  }
}

// Galileo, BeiDou and QZSS count their satellites from 1, as GPS does, and
// some GLONASS receivers do too: one list of every system's satellites needs
// one number per satellite. The numbers are those of NMEA 4.0's extended
// range (GLONASS 65-96, QZSS 193-202, Galileo 301-336, BeiDou 401-463), which
// receivers writing that range already use; such numbers stay as written.
int SatelliteNumber(Constellation c, int prn) {
  switch (c) {
    case Constellation::Glonass:
      return prn >= 1 && prn <= 32 ? 64 + prn : prn;
    case Constellation::Galileo:
      return prn >= 1 && prn <= 36 ? 300 + prn : prn;
    case Constellation::BeiDou:
      return prn >= 1 && prn <= 63 ? 400 + prn : prn;
    case Constellation::Qzss:
      return prn >= 1 && prn <= 10 ? 192 + prn : prn;
    case Constellation::AsWritten:
      break;
  }
  return prn;
}

// Number of comma-separated fields, the sentence name included.
int fieldCount(const std::string& s) { return int(std::count(s.begin(), s.end(), ',')) + 1; }

// The text of field `index` (0: the name).
std::string_view fieldAt(const std::string& s, int index) {
  size_t from = 0;
  for (int i = 0; i < index; ++i) {
    from = s.find(',', from);
    if (from == std::string::npos) return {};
    ++from;
  }
  const size_t to = s.find(',', from);
  return std::string_view(s).substr(from, to == std::string::npos ? std::string::npos : to - from);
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
  s_.StringMessage.reserve(kMaxSentenceLength + 2);
}

TNMEAStandardGPSReceiver::~TNMEAStandardGPSReceiver() = default;

void TNMEAStandardGPSReceiver::Connect() {
  TGPSReceiver::Connect();
  ClearSatellites();
  s_.MonthDayReversed = FB_DontKnow;
  s_.LongitudeDegreeDigits = 0;
  s_.StringMessage.clear();
  s_.Discarding = false;
  s_.Stats = TNMEAStatistics();
}

void TNMEAStandardGPSReceiver::Disconnect() {
  TGPSReceiver::Disconnect();
  ClearSatellites();
}

void TNMEAStandardGPSReceiver::ClearSatellites() {
  s_.SatelliteSequences.clear();
  s_.VisibleSatellites.clear();
  s_.ActiveSatellites.clear();
  s_.LastWasGSA = false;
  s_.FixQuality = -1;
  s_.SatellitesInUse = -1;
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
  // A damaged sentence is counted and skipped: it says nothing about the
  // position, which stays as the last valid sentence left it.
  if (!VerifyChecksum()) {
    ++s_.Stats.ChecksumErrors;
    s_.StringMessage.clear();
    return;
  }
  const std::string& msg = s_.StringMessage;
  // The talker names the sender: GP for GPS, GN for a combined solution of
  // several systems, GL, GA, GB or BD and GQ for one system, IN for an
  // integrated navigation system, and so on. Each is read alike.
  const NmeaTalker talker = TalkerOf(msg);
  bool wasGsa = false;
  if (sentenceIs(msg, "$PGRME")) {
    ParsePGRME();
  } else if (talker != NmeaTalker::None && typeIs(msg, "RMC")) {
    DoGeodeticPosition();
  } else if (talker != NmeaTalker::None && typeIs(msg, "GGA")) {
    ParseGGA();
  } else if (talker != NmeaTalker::None && typeIs(msg, "GSV")) {
    DoVisibleSatellites();
  } else if (talker != NmeaTalker::None && typeIs(msg, "GSA")) {
    ParseGSA();
    wasGsa = true;
  } else {
    ++s_.Stats.OtherSentences;
  }
  s_.LastWasGSA = wasGsa;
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

// Degrees and minutes of an angle field, "ddmm.mmmm" with `degreeDigits`
// digits of degrees; radians. Out of range: the sentence is damaged.
double TNMEAStandardGPSReceiver::ReadAngle(std::string_view field, size_t degreeDigits, double maxDegrees) {
  const std::string_view degreesText = part(field, 0, degreeDigits);
  if (degreesText.size() != degreeDigits) throw ConversionError();
  const int degrees = toDigits(degreesText);
  const double minutes = toFloat(part(field, degreeDigits));
  if (!(minutes >= 0 && minutes < 60)) throw RangeError();
  const double value = degrees + minutes / 60.0;
  if (value > maxDegrees) throw RangeError();
  return value * kDegToRad;
}

double TNMEAStandardGPSReceiver::ReadLatitude(std::string_view field) { return ReadAngle(field, 2, 90); }

double TNMEAStandardGPSReceiver::ReadLongitude(std::string_view field, int& degreeDigits) {
  // Degrees are written with three digits or two; the dot tells which,
  // once per connection.
  if (degreeDigits < 1) {
    const size_t dot = field.find('.');
    if (dot == 4 || dot == 5) degreeDigits = int(dot) - 2;
  }
  if (degreeDigits < 1) throw ConversionError();
  return ReadAngle(field, size_t(degreeDigits), 180);
}

// Latitude, N/S, longitude and E/W. An empty latitude or longitude keeps the
// value given (`have` tells which were read).
void TNMEAStandardGPSReceiver::ReadPosition(double& latitude, double& longitude, bool& haveLatitude,
                                            bool& haveLongitude, int& degreeDigits) {
  haveLatitude = NextField();
  if (haveLatitude) latitude = ReadLatitude(ThisField);
  if (NextField() && upper(ThisField.front()) == 'S') latitude = -latitude;
  haveLongitude = NextField();
  if (haveLongitude) longitude = ReadLongitude(ThisField, degreeDigits);
  if (NextField() && upper(ThisField.front()) == 'W') longitude = -longitude;
}

void TNMEAStandardGPSReceiver::Damaged(bool range) {
  if (range)
    ++s_.Stats.RangeErrors;
  else
    ++s_.Stats.ConversionErrors;
}

// A sentence is read whole before anything is taken from it: a field that
// is no number or out of its range makes the sentence damaged, and a
// damaged sentence changes nothing (no value, no valid flag, no event).
void TNMEAStandardGPSReceiver::DoGeodeticPosition() {
  struct Rmc {
    bool haveTime = false;
    int hours = 0, minutes = 0, seconds = 0, ms = 0;
    bool valid = false;
    double latitude = 0, longitude = 0;
    bool haveLatitude = false, haveLongitude = false;
    int degreeDigits = 0;
    bool haveSpeed = false, haveCourse = false;
    double speed = 0, course = 0;
    bool haveDate = false;
    int first = 0, second = 0, year = 0;
  } f;
  f.degreeDigits = s_.LongitudeDegreeDigits;
  std::string_view timeText;
  try {
    NextField(true);
    if (NextField()) {
      timeText = ThisField;
      if (ThisField.size() < 6) throw ConversionError();
      f.hours = toDigits(part(ThisField, 0, 2));
      f.minutes = toDigits(part(ThisField, 2, 2));
      f.seconds = toDigits(part(ThisField, 4, 2));
      if (f.hours > 23 || f.minutes > 59 || f.seconds > 59) throw RangeError();
      if (ThisField.size() > 6) {
        if (ThisField[6] != '.') throw ConversionError();
        const double fraction = toFloat(part(ThisField, 6));
        if (!(fraction >= 0 && fraction < 1)) throw RangeError();
        f.ms = int(Round(fraction * 1000));
      }
      f.haveTime = true;
    }
    f.valid = NextField() && upper(ThisField.front()) == 'A';
    f.latitude = s_.CurrentLatitude;
    f.longitude = s_.CurrentLongitude;
    ReadPosition(f.latitude, f.longitude, f.haveLatitude, f.haveLongitude, f.degreeDigits);
    // A fix reported valid carries its position.
    if (f.valid && !(f.haveLatitude && f.haveLongitude)) throw ConversionError();
    if ((f.haveSpeed = NextField())) {
      f.speed = toFloat(ThisField);
      if (!(f.speed >= 0 && f.speed <= kMaxKnots)) throw RangeError();
    }
    if ((f.haveCourse = NextField())) {
      f.course = toFloat(ThisField);
      if (!(f.course >= 0 && f.course <= 360)) throw RangeError();
    }
    if ((f.haveDate = NextField())) {
      if (ThisField.size() != 6) throw ConversionError();
      f.first = toDigits(part(ThisField, 0, 2));
      f.second = toDigits(part(ThisField, 2, 2));
      f.year = 2000 + toDigits(part(ThisField, 4, 2));
      // Day and month in the order learned, or in either order while it is open.
      const bool dayFirst = QDate(f.year, f.second, f.first).isValid();
      const bool monthFirst = QDate(f.year, f.first, f.second).isValid();
      if (s_.MonthDayReversed == FB_True    ? !monthFirst
          : s_.MonthDayReversed == FB_False ? !dayFirst
                                            : !(dayFirst || monthFirst))
        throw RangeError();
    }
  } catch (const ConversionError&) {
    Damaged(false);
    return;
  } catch (const RangeError&) {
    Damaged(true);
    return;
  }

  // A receiver that writes the fix of one moment under two talkers (GP and
  // GN) gives it once: the second would be taken for a stale repeat.
  const uint16_t talker = TalkerCodeOf(s_.StringMessage);
  if (f.haveTime && s_.LastRmcTalker != 0 && talker != s_.LastRmcTalker && timeText == s_.LastRmcTime) {
    ++s_.Stats.RepeatedFixes;
    return;
  }
  s_.LastRmcTalker = talker;
  s_.LastRmcTime.assign(timeText);
  PositionReportArrived();

  FSystemTimeAtCurrentUTC = SystemTimeFromUtc(systemClock().CurrentUtc());
  TSystemTime& utc = s_.CurrentUTC;
  int hours = utc.wHour;
  if (f.haveTime) {
    int seconds = f.seconds + f.ms / 1000;
    int minutes = f.minutes + seconds / 60;
    hours = f.hours + minutes / 60;
    utc.wMilliseconds = uint16_t(f.ms % 1000);
    utc.wSecond = uint16_t(seconds % 60);
    utc.wMinute = uint16_t(minutes % 60);
    utc.wHour = uint16_t(hours);
  }
  const bool wasInvalid = !PositionIsValid();
  SetFlag(PositionValidFlag, f.valid);
  if (!PositionIsValid()) FStatus = GSSearchingForFix;
  if (f.haveLatitude) s_.CurrentLatitude = f.latitude;
  if (f.haveLongitude) s_.CurrentLongitude = f.longitude;
  s_.LongitudeDegreeDigits = f.degreeDigits;
  if (f.haveSpeed) s_.CurrentSpeed = f.speed * kMetresPerSecondPerKnot;
  if (f.haveCourse) s_.CurrentCourse = f.course * kDegToRad;

  if (f.haveDate) {
    const int carryDays = hours / 24;
    utc.wDay = uint16_t(f.first);
    utc.wMonth = uint16_t(f.second);
    utc.wYear = uint16_t(f.year);
    utc.wHour = uint16_t(hours % 24);
    // Day and month order, once per connection or replay.
    if (s_.MonthDayReversed == FB_DontKnow) {
      if (f.second > 12) {
        s_.MonthDayReversed = FB_True;
      } else if (f.first > 12) {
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
      const QDate next = QDate(utc.wYear, utc.wMonth, utc.wDay).addDays(carryDays);
      if (next.isValid()) {
        utc.wYear = uint16_t(next.year());
        utc.wMonth = uint16_t(next.month());
        utc.wDay = uint16_t(next.day());
      }
    }
  }
  if (!(wasInvalid && PositionIsValid())) TGPSReceiver::DoGeodeticPosition();
}

void TNMEAStandardGPSReceiver::ShiftFixTime(double Days) {
  TDateTime v = 0;
  if (!TrySystemTimeToDateTime(s_.CurrentUTC, v)) return;
  const uint16_t weekday = s_.CurrentUTC.wDayOfWeek;
  s_.CurrentUTC = SystemTimeFromUtc(DateTimeToUtc(v + Days));
  s_.CurrentUTC.wDayOfWeek = weekday;
}

void TNMEAStandardGPSReceiver::ParseGGA() {
  double latitude = s_.CurrentLatitude, longitude = s_.CurrentLongitude, altitude = s_.CurrentAltitude;
  bool haveLatitude = false, haveLongitude = false;
  int degreeDigits = s_.LongitudeDegreeDigits;
  int quality = s_.FixQuality, satellites = s_.SatellitesInUse;
  try {
    NextField(true);
    NextField();
    ReadPosition(latitude, longitude, haveLatitude, haveLongitude, degreeDigits);
    // Fix quality and satellites used are kept for display only: one that
    // cannot be read is not taken and does not damage the sentence.
    if (NextField()) {
      try {
        if (const int v = toInt(ThisField); v >= 0 && v <= 9) quality = v;
      } catch (const ConversionError&) {
      }
    }
    if (NextField()) {
      try {
        if (const int v = toInt(ThisField); v >= 0 && v <= 99) satellites = v;
      } catch (const ConversionError&) {
      }
    }
    NextField();
    if (NextField()) {
      altitude = toFloat(ThisField);
      if (NextField()) altitude = unitToMetres(altitude, ThisField);
      if (!(altitude >= kMinAltitudeMetres && altitude <= kMaxAltitudeMetres)) throw RangeError();
    }
  } catch (const ConversionError&) {
    Damaged(false);
    return;
  } catch (const RangeError&) {
    Damaged(true);
    return;
  }
  PositionReportArrived();
  if (haveLatitude) s_.CurrentLatitude = latitude;
  if (haveLongitude) s_.CurrentLongitude = longitude;
  s_.LongitudeDegreeDigits = degreeDigits;
  s_.CurrentAltitude = altitude;
  s_.FixQuality = quality;
  s_.SatellitesInUse = satellites;
}

// Satellites in view come in sequences of up to four per sentence, one
// sequence per talker and, from NMEA 4.10 on, per signal (a trailing signal
// ID: a dual-band receiver lists each satellite once per band). Each sequence
// keeps its own list; the satellites in view are all lists together, each
// satellite once.
void TNMEAStandardGPSReceiver::DoVisibleSatellites() {
  const std::string& msg = s_.StringMessage;
  const uint16_t talker = TalkerCodeOf(msg);
  const Constellation constellation = ConstellationOf(TalkerOf(msg), 0);
  const int fields = fieldCount(msg);
  int signal = 0;
  try {
    if (fields >= 5 && (fields - 4) % 4 == 1) {
      const std::string_view text = trimmed(fieldAt(msg, fields - 1));
      if (!text.empty()) {
        if (text.size() != 1 || !std::isxdigit(uint8_t(text[0]))) throw ConversionError();
        signal = std::isdigit(uint8_t(text[0])) ? text[0] - '0' : upper(text[0]) - 'A' + 10;
      }
    }
  } catch (const ConversionError&) {
    Damaged(false);
    return;
  }
  auto seq =
      std::find_if(s_.SatelliteSequences.begin(), s_.SatelliteSequences.end(),
                   [&](const ParseState::SatelliteSequence& q) { return q.Talker == talker && q.Signal == signal; });
  // Receivers send a few (four systems on two bands at most today); more
  // are no receiver's, and must not make the list grow.
  constexpr size_t kMaxSequences = 16;
  if (seq == s_.SatelliteSequences.end() && s_.SatelliteSequences.size() >= kMaxSequences) {
    Damaged(true);
    return;
  }
  std::vector<TNMEAVisibleSatellite> list =
      seq == s_.SatelliteSequences.end() ? std::vector<TNMEAVisibleSatellite>() : seq->Satellites;
  try {
    NextField(true);
    NextField();
    const int n = NextField() ? toInt(ThisField) : 0;
    const int c = NextField() ? toInt(ThisField) : 0;
    // At most 99 satellites in view (a two-digit field): a larger count is
    // no count, and must not size the list.
    if (c < 0 || c > 99) throw RangeError();
    if (n == 1 || c != int(list.size())) list.resize(size_t(c));
    if (n >= 1 && n <= 25) {
      for (int i = (n - 1) * 4; i <= (n - 1) * 4 + 3 && i < int(list.size()); ++i) {
        TNMEAVisibleSatellite& sat = list[size_t(i)];
        const int prn = NextField() ? toInt(ThisField) : 0;
        const double elevation = NextField() ? toFloat(ThisField) : -90;
        const double azimuth = NextField() ? toFloat(ThisField) : 0;
        if (prn < 0 || prn > 999 || !(elevation >= -90 && elevation <= 90) || !(azimuth >= 0 && azimuth <= 360))
          throw RangeError();
        sat.SatellitePRN = SatelliteNumber(constellation, prn);
        sat.Elevation = float(elevation * kDegToRad);
        sat.Azimuth = float(azimuth * kDegToRad);
        sat.SignalToNoise = 0;
        sat.EphemerisAvailable = true;
        sat.MeasurementValidTrackedByGPS = false;
        if (NextField()) {
          sat.SignalToNoise = toInt(ThisField);
          if (sat.SignalToNoise < 0 || sat.SignalToNoise > 99) throw RangeError();
          sat.MeasurementValidTrackedByGPS = true;
        }
      }
    }
  } catch (const ConversionError&) {
    Damaged(false);
    return;
  } catch (const RangeError&) {
    Damaged(true);
    return;
  }
  if (seq == s_.SatelliteSequences.end())
    s_.SatelliteSequences.push_back({talker, signal, std::move(list)});
  else
    seq->Satellites = std::move(list);
  MergeVisibleSatellites();
  TGPSReceiver::DoVisibleSatellites();
  DoChannelSummary();
}

void TNMEAStandardGPSReceiver::MergeVisibleSatellites() {
  std::vector<TNMEAVisibleSatellite>& all = s_.VisibleSatellites;
  all.clear();
  // Satellite numbers are below 1000 (read as such): where each is listed.
  std::vector<int> at(1000, -1);
  for (const ParseState::SatelliteSequence& q : s_.SatelliteSequences) {
    for (const TNMEAVisibleSatellite& sat : q.Satellites) {
      if (sat.SatellitePRN <= 0 || sat.SatellitePRN >= int(at.size())) continue;  // not reported yet
      int& index = at[size_t(sat.SatellitePRN)];
      if (index < 0) {
        index = int(all.size());
        all.push_back(sat);
      } else {
        // Another band of the same satellite: the strongest signal counts.
        TNMEAVisibleSatellite& same = all[size_t(index)];
        same.SignalToNoise = std::max(same.SignalToNoise, sat.SignalToNoise);
        same.MeasurementValidTrackedByGPS = same.MeasurementValidTrackedByGPS || sat.MeasurementValidTrackedByGPS;
      }
    }
  }
}

// Satellites used: one GSA per constellation follow one another (a receiver
// of several systems sends two to four in a row), so a GSA after any other
// sentence starts the list afresh and the GSAs right after it add to it.
void TNMEAStandardGPSReceiver::ParseGSA() {
  const std::string& msg = s_.StringMessage;
  const NmeaTalker talker = TalkerOf(msg);
  std::vector<int32_t> active;
  int systemId = 0;
  try {
    // NMEA 4.10 adds the system ID after the three dilutions. Older
    // receivers write other things there (SiRF a field of its own): only a
    // whole number 1 to 6 is a system ID; anything else leaves the talker
    // to say the system.
    if (fieldCount(msg) >= 19) {
      const std::string_view text = trimmed(fieldAt(msg, 18));
      if (!text.empty() && text.size() <= 2 && std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
          })) {
        const int id = toDigits(text);
        if (id >= 1 && id <= 6) systemId = id;
      }
    }
    const Constellation constellation = ConstellationOf(talker, systemId);
    NextField(true);
    NextField();
    NextField();
    for (int i = 0; i < 12; ++i) {
      if (!NextField()) continue;
      const int prn = toInt(ThisField);
      if (prn < 0 || prn > 999) throw RangeError();
      active.push_back(SatelliteNumber(constellation, prn));
    }
  } catch (const ConversionError&) {
    Damaged(false);
    return;
  } catch (const RangeError&) {
    Damaged(true);
    return;
  }
  std::vector<int32_t>& used = s_.ActiveSatellites;
  if (!s_.LastWasGSA) used.clear();
  for (const int32_t prn : active)
    if (std::find(used.begin(), used.end(), prn) == used.end()) used.push_back(prn);
}

void TNMEAStandardGPSReceiver::ParsePGRME() {
  double values[] = {s_.HorizontalPosError, s_.VerticalPosError, s_.SphericalPosError};
  try {
    NextField(true);
    for (double& target : values) {
      if (NextField()) {
        double value = toFloat(ThisField);
        if (NextField()) value = unitToMetres(value, ThisField);
        if (!(value >= 0 && value <= kMaxPositionErrorMetres)) throw RangeError();
        target = value;
      } else {
        NextField();
      }
    }
  } catch (const ConversionError&) {
    Damaged(false);
    return;
  } catch (const RangeError&) {
    Damaged(true);
    return;
  }
  s_.HorizontalPosError = values[0];
  s_.VerticalPosError = values[1];
  s_.SphericalPosError = values[2];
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
