/*
 * Exports trip logs as tab or comma separated tables, KML, GPX, a shapefile and a diagnostic
 * table, and their stops as KML. The point exports walk the log in index order, skip points whose
 * time is not enabled, and turn stored offsets from the header's reference position into absolute
 * values. KML and GPX go through TKmlGpxWriter, which sends structure through an XML stream writer
 * and points through a byte buffer to the same device, so the buffer is flushed before the stream
 * writer is used. WriteTripLogs and WriteStopsKml use the shared options as they stand; the
 * functions that call them load the options first.
 */
#include "triplog/TripLogExports.h"

#include <shapefil.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <memory>

#include "appbase/StreamRecords.h"
#include "diagram/Scales.h"
#include "documents/FileKinds.h"
#include "model/DocumentContext.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "platform/AtomicFile.h"
#include "platform/Delphi.h"
#include "platform/DateTime.h"
#include "platform/FormatFixed.h"
#include "platform/GpsGeodesy.h"
#include "platform/Units.h"
#include "triplog/GeographUtils.h"
#include "triplog/ShapefileSet.h"
#include "triplog/TripLogSignature.h"
#include "triplog/TripLogTexts.h"

namespace {

constexpr double kExportDegreesPerRadian = 180.0 / M_PI;
// The points' bytes are handed to the device in pieces of about this size.
constexpr qsizetype kRawPiece = 256 * 1024;

// Does not return, so callers use it as the last step of a failed branch and need no return after
// it. The exception carries its message as UTF-8.
[[noreturn]] void cannotWrite(const QString& FileName, const QString& Why) {
  throw EWriteError(QStringLiteral("\"%1\" could not be written: %2").arg(FileName, Why).toUtf8().constData());
}

// Read from the preferences at each call. An export takes the unit once at its start, so that its
// headings and its numbers agree throughout.
SpeedUnitIndex userSpeedUnit() { return ModelPreferences().Values().SpeedUnit; }
DistUnitIndex userDistanceUnit() { return ModelPreferences().Values().DistanceUnit; }
// Dividing by the metres per second in one mph gives mph, and the factor then takes mph to the
// unit. For example, 10 m/s is about 22.37 mph before the factor.
double speedInUnit(double Mps, SpeedUnitIndex Unit) { return Mps * SpeedFactorOf(Unit) / kMetresPerSecondPerMph; }
// Metres become feet first, because the distance factor is applied to a value in feet.
double altitudeInUnit(double Metres, DistUnitIndex Unit) { return Metres / kMetresPerFoot * DistanceFactorOf(Unit); }

// Lines ended by CR LF, UTF-8, straight to the device.
class LineWriter {
 public:
  // Keeps a reference, so the device must outlive the writer and be open already.
  explicit LineWriter(QIODevice& Device) : device_(Device) {}
  void Line(const QString& Text) {
    QByteArray bytes = Text.toUtf8();
    bytes += "\r\n";
    // A short write counts as a failure. The flag is not set back, so one check after the last
    // line covers all the lines before it.
    if (device_.write(bytes) != bytes.size()) ok_ = false;
  }
  bool Ok() const { return ok_; }

 private:
  QIODevice& device_;
  bool ok_ = true;
};

// Short date and long time, lower case, as the tables show start times.
QString tableDateTime(TDateTime Value) {
  // A date that cannot be formatted gives an empty text, so one bad time does not stop the whole
  // export.
  try {
    return FormatDateTime(QStringLiteral("ddddd tt"), Value).toLower();
  } catch (...) {
    return QString();
  }
}

// Falls back to the UTC value when the conversion reports failure, overwriting whatever the failed
// call left in the result.
TDateTime localOf(TDateTime Utc, const LocalTimeConverter& Zone) {
  double local = Utc;
  if (!Zone.GetLocalTimeFromUTC(Utc, local)) local = Utc;
  return local;
}

// QString::asprintf("%0*d", Width, Value): the sign, then zeros up to Width
// characters in all.
char* putPadded(char* To, int Value, int Width) {
  // Negating as unsigned keeps the lowest int in range: -2147483648 becomes 2147483648, which an
  // int cannot hold.
  unsigned magnitude = Value < 0 ? 0u - unsigned(Value) : unsigned(Value);
  if (Value < 0) {
    *To++ = '-';
    // The sign uses up one place of the width, so -5 in width 4 becomes "-005".
    --Width;
  }
  char digits[12];
  int n = 0;
  do {
    digits[n++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  // Width is a minimum. A longer number is written whole, such as 12345 in width 4, so the
  // caller's room must allow for the number's real length.
  for (int k = n; k < Width; ++k) *To++ = '0';
  while (n > 0) *To++ = digits[--n];
  return To;
}

// The most putXmlUtcTime writes: a year of an int with its sign, and the rest.
constexpr qsizetype kXmlUtcTimeMaxChars = 11 + 20;

// "yyyy-mm-ddThh:nn:ss.zzzZ" of a UTC date-time (the date-time's origin when
// it is none).
char* putXmlUtcTime(char* To, TDateTime Utc) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  // Both decodes stand in one try, so a failure in either gives the fixed text and no half-decoded
  // date is written.
  try {
    DecodeDate(Utc, y, mo, d);
    DecodeTime(Utc, h, mi, s, ms);
  } catch (...) {
    return std::copy_n("1899-12-30T00:00:00.000Z", 24, To);
  }
  To = putPadded(To, y, 4);
  // Each part is written as its separator followed by its padded number, so 5 March gives "-03"
  // and then "-05". The year goes first because no separator precedes it.
  const struct {
    char before;
    int value, width;
  } parts[] = {{'-', mo, 2}, {'-', d, 2}, {'T', h, 2}, {':', mi, 2}, {':', s, 2}, {'.', ms, 3}};
  for (const auto& part : parts) {
    *To++ = part.before;
    To = putPadded(To, part.value, part.width);
  }
  *To++ = 'Z';
  return To;
}

// UTF-8 of c at To; the byte after it.
char* putUtf8(char* To, char32_t c) {
  // Writes one to four bytes, for example C3 A9 for U+00E9. Surrogates are not checked here;
  // putXmlText joins pairs and drops lone halves before calling.
  if (c < 0x80) {
    *To++ = char(c);
  } else if (c < 0x800) {
    *To++ = char(0xC0 | (c >> 6));
    *To++ = char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *To++ = char(0xE0 | (c >> 12));
    *To++ = char(0x80 | ((c >> 6) & 0x3F));
    *To++ = char(0x80 | (c & 0x3F));
  } else {
    *To++ = char(0xF0 | (c >> 18));
    *To++ = char(0x80 | ((c >> 12) & 0x3F));
    *To++ = char(0x80 | ((c >> 6) & 0x3F));
    *To++ = char(0x80 | (c & 0x3F));
  }
  return To;
}

template <size_t N>
char* putText(char* To, const char (&Text)[N]) {
  // N counts the literal's closing zero, which must not reach the output, hence N - 1.
  return std::copy_n(Text, N - 1, To);
}

// "&quot;" is the longest a UTF-16 unit becomes.
constexpr qsizetype kXmlTextMaxCharsPerUnit = 6;

// The element text the XML writer writes for XmlAllowedText(Text), as UTF-8,
// at To (room for kXmlTextMaxCharsPerUnit bytes a unit): the characters XML
// 1.0 allows, "<", ">", "&" and '"' as entities. In one pass over the text
// instead of one call per character.
char* putXmlText(char* To, QStringView Text) {
  const qsizetype n = Text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = Text[i].unicode();
    // Printable ASCII is settled first, since it needs neither surrogate checks nor encoding, only
    // the four entities.
    if (u >= 0x20 && u < 0x80) {
      switch (u) {
        case '<':
          To = putText(To, "&lt;");
          break;
        case '>':
          To = putText(To, "&gt;");
          break;
        case '&':
          To = putText(To, "&amp;");
          break;
        case '"':
          To = putText(To, "&quot;");
          break;
        default:
          *To++ = char(u);
      }
      continue;
    }
    // A valid pair is joined and uses up two units. A high half without its low half is dropped,
    // and the bound on i + 1 covers a text that ends in one.
    if (QChar::isHighSurrogate(u)) {
      if (i + 1 < n && QChar::isLowSurrogate(Text[i + 1].unicode())) {
        To = putUtf8(To, QChar::surrogateToUcs4(u, Text[i + 1].unicode()));
        ++i;
      }
      continue;
    }
    // After the pair test above, a surrogate reaching this line is a low half on its own. It is
    // dropped along with the two noncharacters that XML 1.0 excludes.
    if (QChar::isSurrogate(u) || u == 0xFFFE || u == 0xFFFF) continue;
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') continue;
    To = putUtf8(To, u);
  }
  return To;
}

// Bytes put at the end of a buffer that was given room for them once: the
// layout of a point without a call, a check or a copy per piece. The room
// asked for must hold whatever is put; the buffer ends where putting ended.
class Layout {
 public:
  // Grows the buffer by the full room at once and then writes through a bare pointer. Nothing else
  // may resize the buffer while the Layout lives, or that pointer would be left pointing at old
  // memory.
  Layout(QByteArray& Out, qsizetype Room) : out_(Out) {
    const qsizetype start = Out.size();
    Out.resize(start + Room);
    to_ = Out.data() + start;
  }
  // Cuts off the unused room. Until this has run the buffer's size is too large, so callers end
  // the Layout's scope before they look at the size.
  ~Layout() { out_.resize(to_ - out_.constData()); }
  // A copy would trim the same buffer a second time from its own stale position.
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  template <size_t N>
  Layout& operator<<(const char (&Text)[N]) {
    to_ = putText(to_, Text);
    return *this;
  }
  // Copies the bytes as they are, so text given here must be escaped already; XmlText is the one
  // that escapes.
  Layout& Bytes(QByteArrayView Bytes) {
    to_ = std::copy(Bytes.begin(), Bytes.end(), to_);
    return *this;
  }
  Layout& XmlText(QStringView Text) {
    to_ = putXmlText(to_, Text);
    return *this;
  }
  Layout& Fixed(double Value, int Decimals) {
    to_ = PutAsprintfFixed(to_, Value, Decimals);
    return *this;
  }
  Layout& Int(long long Value) {
    to_ = PutAsprintfInt(to_, Value);
    return *this;
  }
  // Lets a function write at the current position. It must return the place just after its last
  // byte and stay within the room asked for.
  template <class Put>
  Layout& With(Put&& put) {
    to_ = put(to_);
    return *this;
  }

 private:
  QByteArray& out_;
  char* to_;
};

// The room Layout needs for the element text of Text.
qsizetype xmlTextRoom(QStringView Text) { return kXmlTextMaxCharsPerUnit * Text.size(); }

// Appends the text table of one trip log (Csv: commas for tabs; a verified
// log's signature line last).
void writeTextTable(LineWriter& Out, TTripLog& Log, bool Csv) {
  const SpeedUnitIndex su = userSpeedUnit();
  const DistUnitIndex du = userDistanceUnit();
  const bool signedLog = Log.IsSourceVerified();
  QStringList kept;
  // The signature is made from the lines as they are written, after tabs have become commas, so
  // the same log signs differently as CSV and as tab separated text. Line ends are not among the
  // signed texts.
  auto line = [&](QString text) {
    if (Csv) text.replace(QLatin1Char('\t'), QLatin1Char(','));
    if (signedLog) kept << text;
    Out.Line(text);
  };
  line(Log.Header.Name.get());
  line(QStringLiteral("Started (UTC): ") + tableDateTime(Log.Header.StartTime));
  line(QStringLiteral("Started (Local): ") + Log.GetStartingTimeString(false));
  line(QStringLiteral("\"Time (seconds)\"\t\"East Longitude (degrees)\"\t\"North Latitude (degrees)\"\t\"Altitude "
                      "(%1)\"\t\"Speed (%2)\"\t\"Heading (degrees)\"")
           .arg(DistanceUnitName(0, du), SpeedUnitAbbreviation(su)));
  for (int i = 0; i < Log.PointCount(); ++i) {
    if (!IsTimeEnabled(Log.Points[size_t(i)].RelativeTime)) continue;
    const TTripLogPointValues v = TripLogPointValues(Log, i);
    line(QString::asprintf("%.2f\t%.10f\t%.10f\t%.2f\t%.3f\t%.2f", v.Seconds, v.Longitude, v.Latitude,
                           altitudeInUnit(v.AltitudeM, du), speedInUnit(v.SpeedMps, su), v.HeadingDeg));
  }
  // Goes straight to the output and not through the lambda, because the signature cannot be part
  // of the lines it is computed from.
  if (signedLog) Out.Line(QStringLiteral("Digital Signature: ") + QString::fromLatin1(GetStringsBottomLine(kept)));
}

// The design speed of each enabled point in turn: its own when positive,
// else the last one in force.
class DesignSpeedRun {
 public:
  // Carries the last positive speed forward, so At must be called once for each enabled point in
  // rising order. Own speeds of 0, 15 and 0 give the default, 15 and 15.
  explicit DesignSpeedRun(TTripLog& Log) : log_(Log) {}
  double At(int Index) {
    const double d = log_.GetDesignSpeedMPS(Index);
    if (d > 0) current_ = d;
    return current_;
  }

 private:
  TTripLog& log_;
  double current_ = kDefaultDesignSpeedMps;
};

// Starting from -1 finds the first enabled point. With none left the result is the point count,
// which callers use as the end mark.
int nextEnabled(const TTripLog& Log, int Index) {
  int j = Index + 1;
  while (j < Log.PointCount() && !IsTimeEnabled(Log.Points[size_t(j)].RelativeTime)) ++j;
  return j;
}

// The point texts break their lines with carriage returns, which readers of
// KML and GPX run together; a line feed is the line end every XML reader keeps.
QString withLineFeeds(QString Text) {
  // The pair must go first. Replacing single carriage returns before it would turn each CR LF into
  // two line feeds.
  Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Text;
}

// The name and description of a trip log's points as they are written: the
// name and the label's start (with line feeds) made once, the point's own
// part of the label (which holds no line break) added for each point.
class PointTexts {
 public:
  // Keeps a reference to Texts, which must outlive this object. Without Names the name stays
  // empty, and the name element is then written with no text.
  PointTexts(const TTripLogPointTexts& Texts, bool Names) : texts_(Texts) {
    if (Names) TKmlGpxWriter::AppendElementText(name_, withLineFeeds(Texts.Header()));
    TKmlGpxWriter::AppendElementText(description_, withLineFeeds(Texts.LabelStart()));
    // Marks where the shared start of the description ends, so that Of can cut each point's own
    // part off again.
    labelStart_ = description_.size();
  }
  void Of(int Index, TKmlGpxWriter::WrittenTexts& P) {
    // Removes the previous point's ending while keeping the escaped start. The views handed out
    // below point into these buffers, so the point must be written before Of is called again.
    description_.resize(labelStart_);
    texts_.AppendLabelEnd(description_, Index, &TKmlGpxWriter::AppendElementText);
    // Tells the writer that the texts are escaped already. Escaping them again would turn "&lt;"
    // into "&amp;lt;".
    P.TextsWritten = true;
    P.NameText = QByteArrayView(name_.constData(), name_.size());
    P.DescriptionText = QByteArrayView(description_.constData(), description_.size());
  }

 private:
  const TTripLogPointTexts& texts_;
  QByteArray name_, description_;
  qsizetype labelStart_ = 0;
};

void writeKmlFolder(TKmlGpxWriter& W, TTripLog& Log) {
  const TTandDOptionSet& o = TTandDOptions();
  const SpeedUnitIndex su = userSpeedUnit();
  const bool names = o.KMLOptions.Flags & 1;
  // The bound is a percentage of the design speed. With a bound of 10 and a design speed of 20
  // m/s, a point must go faster than 10 x 0.01 x 20 = 2 m/s to be written. With no colour bins the
  // bound is 0, which still leaves out standing points.
  const double lowest = o.SpeedColors.empty() ? 0 : o.SpeedColors[0].LowerBinBound;
  DesignSpeedRun design(Log);
  const TTripLogPointTexts texts(Log);
  PointTexts shared(texts, names);
  const QString unit = SpeedUnitAbbreviation(su);
  W.BeginFolder(KmlFolderName(Log.Header.Name.get()));
  // One placemark is reused for all points, which saves allocations; a field not set in the loop
  // keeps its value from point to point.
  TKmlGpxWriter::Placemark p;
  p.Coordinates.resize(1);
  int i = nextEnabled(Log, -1);
  while (i < Log.PointCount()) {
    const int next = nextEnabled(Log, i);
    const TTripLogPointValues v = TripLogPointValues(Log, i);
    // Asked for before the speed test, because a point too slow to be written may still set the
    // design speed for those after it.
    const double d = design.At(i);
    if (v.SpeedMps > lowest * 0.01 * d) {
      shared.Of(i, p);
      p.Begin = Log.Header.StartTime + v.Seconds / kSecondsPerDay;
      // A placemark lasts until the next enabled point, even when that one is too slow to be
      // written. The last point has no successor and is shown for two seconds.
      p.End = next < Log.PointCount() ? Log.Header.StartTime + Log.PointTime(next) : p.Begin + 2 / kSecondsPerDay;
      p.HasSpeed = p.HasHeading = true;
      p.Speed = speedInUnit(v.SpeedMps, su);
      p.SpeedUnit = unit;
      p.Heading = v.HeadingDeg;
      // The bin is chosen with both speeds in metres per second, whatever unit the user sees, so
      // the colours do not change with the preference.
      p.Bin = GetTripLogSpeedColorBin(SpeedUnitIndex::mps, d, v.SpeedMps);
      p.Coordinates[0] = {v.Longitude, v.Latitude};
      W.WritePlacemark(p);
    }
    i = next;
  }
  W.EndFolder();
}

// Unlike the KML folder, the track keeps slow and standing points, and writes metres and metres
// per second instead of the user's units.
void writeGpxTrack(TKmlGpxWriter& W, TTripLog& Log) {
  const bool names = TTandDOptions().KMLOptions.Flags & 1;
  W.BeginTrack(Log.Header.Name.get(), QString::fromUtf8(Log.Notes));
  const TTripLogPointTexts texts(Log);
  PointTexts shared(texts, names);
  TKmlGpxWriter::TrackPoint p;
  for (int i = 0; i < Log.PointCount(); ++i) {
    if (!IsTimeEnabled(Log.Points[size_t(i)].RelativeTime)) continue;
    const TTripLogPointValues v = TripLogPointValues(Log, i);
    shared.Of(i, p);
    p.Latitude = v.Latitude;
    p.Longitude = v.Longitude;
    p.Elevation = v.AltitudeM;
    p.Time = Log.Header.StartTime + v.Seconds / kSecondsPerDay;
    p.Course = v.HeadingDeg;
    p.Speed = v.SpeedMps;
    W.WriteTrackPoint(p);
  }
  W.EndTrack();
}

// Replaces the last extension only, so "a.b.txt" becomes "a.b.kml". A name such as ".txt" has no
// base, so the whole name is kept and becomes ".txt.kml".
QString kmlDocumentNameOf(const QString& FileName) {
  QFileInfo info(FileName);
  const QString base = info.completeBaseName();
  return (base.isEmpty() ? info.fileName() : base) + QStringLiteral(".kml");
}

QString reducedKmlFileName(const QString& FileName) {
  QFileInfo info(FileName);
  QString name;
  // Works on whole code points, so a character outside the basic plane is kept or dropped as one
  // and not split into halves.
  const QList<uint> ucs = info.fileName().toUcs4();
  for (uint c : ucs)
    if (IsValidKMLFileNameChar(char32_t(c))) name += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
  // A bare name and one starting with "./" both report "." as their path. The test on the original
  // text keeps a bare name bare.
  return info.path() == QLatin1String(".") && !FileName.startsWith(QLatin1String("./"))
             ? name
             : QDir(info.path()).filePath(name);
}

// Written beside the old file and put in its place only when whole, so a
// failed export leaves no half file behind.
template <class Fill>
void writeFile(const QString& FileName, Fill&& fill) {
  AtomicFile file(FileName);
  if (!file.open(QIODevice::WriteOnly)) cannotWrite(FileName, file.errorString());
  // The filler answers whether its output is whole. On false the write is cancelled before the
  // error is thrown, so the commit below is not reached.
  if (!fill(static_cast<QIODevice&>(file))) {
    file.cancelWriting();
    cannotWrite(FileName, file.errorString());
  }
  if (!file.commit()) cannotWrite(FileName, file.errorString());
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversions

QString XmlUtcTimeText(TDateTime Utc) {
  char text[kXmlUtcTimeMaxChars];
  // The array has no closing zero, so the length comes from the returned end position.
  return QString::fromLatin1(text, putXmlUtcTime(text, Utc) - text);
}

// Gives a value from -180 to 180 with both ends kept: 190 becomes -170, and 180 stays as it is.
// Infinity and NaN are returned unchanged, as stepping infinity by 360 would not end.
double WrapLongitudeDegrees(double Degrees) {
  if (!std::isfinite(Degrees)) return Degrees;
  // fmod first: stepping alone never ends where 360 is below the value's precision.
  if (std::fabs(Degrees) > 360) Degrees = std::fmod(Degrees, 360.0);
  while (Degrees > 180) Degrees -= 360;
  while (Degrees < -180) Degrees += 360;
  return Degrees;
}

// The result lies above -180 and up to 180 degrees, so -pi comes out as 180 and 1.5 pi as -90.
// Values that are not finite skip the wrapping and are only multiplied.
double HeadingDegrees(double Radians) {
  if (std::isfinite(Radians)) {
    if (std::fabs(Radians) > 2 * M_PI) Radians = std::fmod(Radians, 2 * M_PI);
    while (Radians > M_PI) Radians -= 2 * M_PI;
    // A course is never below -pi; a damaged one is not written as -1e20.
    while (Radians <= -M_PI) Radians += 2 * M_PI;
  }
  return Radians * kExportDegreesPerRadian;
}

// Filters without escaping, because the stream writer escapes for itself. putXmlText applies the
// same filter for the buffered texts, so a change to the allowed characters belongs in both.
QString XmlAllowedText(const QString& Text) {
  QString out;
  out.reserve(Text.size());
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    const char16_t u = c.unicode();
    if (c.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
      out += c;
      out += Text[++i];
      continue;
    }
    if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF) continue;
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') continue;
    out += c;
  }
  return out;
}

QString KmlFolderName(const QString& Name) {
  QString kept;
  const QList<uint> ucs = Name.toUcs4();
  for (uint c : ucs)
    if (IsValidFileNameChar(char32_t(c))) kept += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
  // The last dot is looked for after the filtering, so the cut is made in the text that is kept.
  // "Run 3.2" becomes "Run 3", and a name without a dot stays whole.
  const qsizetype dot = kept.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 ? kept.left(dot) : kept;
}

// Index must be a valid point index; it is not checked here, nor is whether the point is enabled.
TTripLogPointValues TripLogPointValues(const TTripLog& Log, int Index) {
  const TTripLogPoint& p = Log.Points[size_t(Index)];
  TTripLogPointValues v;
  // Times are stored as fractions of a day, so 0.001 gives 86.4 seconds. The sign is dropped,
  // since the amount alone is the time.
  v.Seconds = std::fabs(double(p.RelativeTime)) * kSecondsPerDay;
  v.Longitude =
      WrapLongitudeDegrees((Log.Header.ReferenceLongitude + double(p.RelativeLongitude)) * kExportDegreesPerRadian);
  v.Latitude = (Log.Header.ReferenceLatitude + double(p.RelativeLatitude)) * kExportDegreesPerRadian;
  v.AltitudeM = Log.Header.ReferenceAltitude + double(p.RelativeAltitude);
  v.SpeedMps = p.Speed;
  v.HeadingDeg = HeadingDegrees(p.Heading);
  // The same heading without wrapping, beside the wrapped one, for uses that need the stored turn.
  v.HeadingRaw = double(p.Heading) * kExportDegreesPerRadian;
  return v;
}

// ---------------------------------------------------------------------------
// The KML and GPX writer

TKmlGpxWriter::TKmlGpxWriter(QIODevice& Device) : device_(Device), w_(new QXmlStreamWriter(&Device)) {
  // The methods write their own line breaks and indents through text(), and automatic formatting
  // would add a second set.
  w_->setAutoFormatting(false);
}

// Points still in the buffer are written here, so the device must outlive the writer.
TKmlGpxWriter::~TKmlGpxWriter() {
  flushRaw();
  delete w_;
}

// Joins the two ways to the device: the stream writer's own error state and the result of direct
// writes. Buffered points count only once they have been flushed.
bool TKmlGpxWriter::Ok() const { return !w_->hasError() && rawOk_; }

QByteArray& TKmlGpxWriter::raw() {
  if (!inRaw_) {
    // Needed once for each run of points: without it the buffered bytes could land inside a start
    // tag that the stream writer has not yet ended.
    w_->writeCharacters(QString());  // closes any pending start tag
    inRaw_ = true;
    // A piece and the point that crosses its end, without growing.
    if (raw_.capacity() < 2 * kRawPiece) raw_.reserve(2 * kRawPiece);
  }
  return raw_;
}

// Every method that goes on to use the stream writer starts with this, or its output would
// overtake the waiting points. The flag is cleared even when the buffer is empty, so the next
// raw() closes pending tags again.
void TKmlGpxWriter::flushRaw() {
  inRaw_ = false;
  if (raw_.isEmpty()) return;
  if (device_.write(raw_) != raw_.size()) rawOk_ = false;
  raw_.resize(0);  // keeps the buffer: clear() would give it up, and each piece would grow it again
}

void TKmlGpxWriter::text(const char* Whitespace) {
  flushRaw();
  w_->writeCharacters(QLatin1String(Whitespace));
}

void TKmlGpxWriter::element(const char* Name, const QString& Text) {
  flushRaw();
  w_->writeTextElement(QLatin1String(Name), XmlAllowedText(Text));
}

void TKmlGpxWriter::BeginKml(const QString& DocumentName) {
  flushRaw();
  // Remembered so that EndGroup and EndDocument can pick the closing that matches. The kml and
  // Document elements opened here stay open until EndKml.
  kml_ = true;
  w_->writeStartDocument();
  text("\n");
  w_->writeStartElement(QStringLiteral("kml"));
  w_->writeAttribute(QStringLiteral("xmlns"), QLatin1String(kGoogleKmlNamespace));
  text("\n");
  w_->writeStartElement(QStringLiteral("Document"));
  text(" ");
  element("name", DocumentName);
  text("\n");
}

void TKmlGpxWriter::IconStyles(const TTripLogColorBinArray& Bins, double IconScale) {
  flushRaw();
  // Zero, negative and tiny scales are written as 1.000, so an unset scale does not make the icons
  // vanish.
  const double scale = IconScale <= 0.001 ? 1.0 : IconScale;
  for (size_t i = 0; i < Bins.size(); ++i) {
    text("  ");
    w_->writeStartElement(QStringLiteral("Style"));
    // WritePlacemark builds its style link from the same pattern, "#Color", the bin number and
    // "Dot", so the two must change together and bins are numbered from 0.
    w_->writeAttribute(QStringLiteral("id"), QStringLiteral("Color%1Dot").arg(i));
    text("\n    ");
    w_->writeStartElement(QStringLiteral("IconStyle"));
    text("\n      ");
    // KML writes colours as alpha, blue, green, red. The mask clears the top byte so that the sum
    // cannot disturb the alpha of 7F, about half opaque: 0x0000FF gives "7f0000ff", a half
    // transparent red.
    element("color", QString::asprintf("%.8x", 0x7F000000u + (Bins[i].IconColor & 0xFFFFFFu)));
    text("\n      ");
    element("colorMode", QStringLiteral("normal"));
    text("\n      ");
    element("scale", QString::asprintf("%.3f", scale));
    text("\n      ");
    // The attributes must follow directly, because the stream writer accepts them only while the
    // tag is still open.
    w_->writeEmptyElement(QStringLiteral("hotSpot"));
    w_->writeAttribute(QStringLiteral("x"), QStringLiteral("0.5"));
    w_->writeAttribute(QStringLiteral("y"), QStringLiteral("0.5"));
    w_->writeAttribute(QStringLiteral("xunits"), QStringLiteral("fraction"));
    w_->writeAttribute(QStringLiteral("yunits"), QStringLiteral("fraction"));
    text("\n      ");
    w_->writeStartElement(QStringLiteral("Icon"));
    text("\n        ");
    element("href", QLatin1String(kKmlShadedDotIcon));
    text("\n      ");
    w_->writeEndElement();
    text("\n    ");
    w_->writeEndElement();
    text("\n  ");
    w_->writeEndElement();
    text("\r\n");
  }
}

// Defines the styles that placemarks with Line set refer to, numbered like the dots but ending in
// "Line".
void TKmlGpxWriter::LineStyles(const TTripLogColorBinArray& Bins) {
  flushRaw();
  for (size_t i = 0; i < Bins.size(); ++i) {
    text("  ");
    w_->writeStartElement(QStringLiteral("Style"));
    w_->writeAttribute(QStringLiteral("id"), QStringLiteral("Color%1Line").arg(i));
    text("\n    ");
    w_->writeStartElement(QStringLiteral("LineStyle"));
    text("\n      ");
    element("color", QString::asprintf("%.8x", 0x7F000000u + (Bins[i].IconColor & 0xFFFFFFu)));
    text("\n      ");
    element("colorMode", QStringLiteral("normal"));
    text("\n      ");
    element("width", QStringLiteral("8"));
    text("\n    ");
    w_->writeEndElement();
    text("\n  ");
    w_->writeEndElement();
    text("\r\n");
  }
}

void TKmlGpxWriter::BeginFolder(const QString& Name) {
  flushRaw();
  text("  ");
  w_->writeStartElement(QStringLiteral("Folder"));
  text(" ");
  element("name", Name);
  text("\n");
}

// Remembers the last text, since one placemark's end is often the next one's begin. The same
// millisecond is copied, the same day has only its clock digits rewritten, and a new day is
// formatted in full. NaN fails the range test and takes the general way too.
char* TKmlGpxWriter::putTime(char* To, double Utc) {
  // Days before the origin, or near the last one, take the general way.
  if (!(Utc >= 0 && Utc < kMaxDateTime - 1)) return putXmlUtcTime(To, Utc);
  // The millisecond and day putXmlUtcTime decodes.
  constexpr long long msPerDay = 86400000;
  const long long ms = Round(Utc * kMSecsPerDay);
  TimeText& t = lastTime_;
  if (ms != t.Ms) {
    const long long day = ms / msPerDay;
    if (day != t.Day) {
      // "yyyy-mm-ddThh:nn:ss.zzzZ": four-digit years from the origin on.
      putXmlUtcTime(t.Text, Utc);
      t.Day = day;
    } else {
      // Splits the milliseconds of the day: 45296789 gives 12, 34, 56 and 789. Position 11 is just
      // after the "T", so the date before it stays as it was.
      const int msec = int(ms % msPerDay);
      char* to = t.Text + 11;
      to = putPadded(to, msec / 3600000, 2);
      *to++ = ':';
      to = putPadded(to, msec / 60000 % 60, 2);
      *to++ = ':';
      to = putPadded(to, msec / 1000 % 60, 2);
      *to++ = '.';
      putPadded(to, msec % 1000, 3);
    }
    t.Ms = ms;
  }
  // The whole array is copied, so its size must match the text exactly, without a closing zero.
  return std::copy_n(t.Text, sizeof t.Text, To);
}

void TKmlGpxWriter::AppendElementText(QByteArray& Out, QStringView Text) {
  // The Layout is a temporary, so the buffer is trimmed to the escaped text as soon as this
  // statement ends.
  Layout(Out, xmlTextRoom(Text)).XmlText(Text);
}

namespace {

// The bytes Layout puts for every number it is given at most.
constexpr qsizetype kNumberRoom = AsprintfFixedMaxChars(8);

// Room for the tags and whitespace of a point, and for its texts.
template <class Point>
qsizetype pointRoom(const Point& P, int Numbers, int Times) {
  // The 512 bytes stand for all the fixed markup of a point, so tags added to a point must still
  // fit. Unescaped texts are counted at their worst: "A&B" reserves 18 bytes and takes 7.
  qsizetype room = 512 + Numbers * kNumberRoom + Times * kXmlUtcTimeMaxChars;
  if (P.TextsWritten)
    room += P.NameText.size() + P.DescriptionText.size();
  else
    room += xmlTextRoom(P.Name) + xmlTextRoom(P.Description);
  return room;
}

template <class Point>
void putNameText(Layout& L, const Point& P) {
  if (P.TextsWritten)
    L.Bytes(P.NameText);
  else
    L.XmlText(P.Name);
}

template <class Point>
void putDescriptionText(Layout& L, const Point& P) {
  if (P.TextsWritten)
    L.Bytes(P.DescriptionText);
  else
    L.XmlText(P.Description);
}

}  // namespace

// Laid out as the XML writer lays it out (each element's text as element()
// writes it), straight into the buffer.
void TKmlGpxWriter::WritePlacemark(const Placemark& P) {
  QByteArray& out = raw();
  {
    const qsizetype coordinates = qsizetype(P.Coordinates.size());
    // Three numbers are the speed, the heading and the bin; two times are begin and end. Each
    // coordinate adds two numbers and four bytes for "," and ",0 ". A field added below needs its
    // room added here.
    Layout l(out, pointRoom(P, 2 + 1, 2) + 2 * xmlTextRoom(P.SpeedUnit) + coordinates * (2 * kNumberRoom + 4));
    l << "<Placemark>\n  <name>";
    putNameText(l, P);
    l << "</name>\n  <description>";
    putDescriptionText(l, P);
    l << "</description>\n  <TimeSpan><begin>";
    l.With([&](char* to) { return putTime(to, P.Begin); }) << "</begin><end>";
    l.With([&](char* to) { return putTime(to, P.End); }) << "</end></TimeSpan>";
    if (P.HasSpeed || P.HasHeading) {
      l << "\n  <ExtendedData>";
      if (P.HasSpeed) {
        l << "\n    <Data name=\"speed\"><value>";
        l.Fixed(P.Speed, 1) << " ";
        l.XmlText(P.SpeedUnit) << "</value></Data>";
      }
      if (P.HasHeading) {
        l << "\n    <Data name=\"heading\"><value>";
        l.Fixed(P.Heading, 1) << " </value></Data>";
      }
      l << "\n  </ExtendedData>";
    }
    l << "\n  <styleUrl>#Color";
    // Completes the style link, for example "#Color3Dot", so the bin must be one for which a style
    // was written.
    l.Int(P.Bin);
    if (P.Line)
      l << "Line</styleUrl>\n  <LineString>\n    <coordinates>";
    else
      l << "Dot</styleUrl>\n  <Point>\n    <coordinates>";
    // KML wants longitude first, and tuples are parted by spaces: -122.5 and 45.25 become
    // "-122.50000000,45.25000000,0 ".
    for (const auto& [lon, lat] : P.Coordinates) {
      l.Fixed(lon, 8) << ",";
      l.Fixed(lat, 8) << ",0 ";
    }
    if (P.Line)
      l << "</coordinates>\n  </LineString>\n</Placemark>\r\n";
    else
      l << "</coordinates>\n  </Point>\n</Placemark>\r\n";
  }
  // The inner block has ended the Layout, so this is the true size. Points gather until a piece is
  // full, which keeps device writes few.
  if (out.size() >= kRawPiece) flushRaw();
}

// The lines are finished markup, so they are filtered and their line ends made even, but not
// escaped. They must be well formed by themselves.
void TKmlGpxWriter::WriteRawLines(const QStringList& Lines) {
  flushRaw();
  // Closes any pending start tag before the device is written past the writer.
  w_->writeCharacters(QString());
  for (const QString& line : Lines) {
    const QByteArray bytes = XmlAllowedText(withLineFeeds(line)).toUtf8() + "\r\n";
    if (device_.write(bytes) != bytes.size()) rawOk_ = false;
  }
}

void TKmlGpxWriter::EndFolder() {
  flushRaw();
  text("  ");
  w_->writeEndElement();
  text("\n\r\n");
}

// Closes Document and then kml, so every folder must have been ended before.
void TKmlGpxWriter::EndKml() {
  flushRaw();
  w_->writeEndElement();
  text("\n\r\n");
  w_->writeEndElement();
  text("\r\n");
}

void TKmlGpxWriter::BeginGpx() {
  flushRaw();
  kml_ = false;
  w_->writeStartDocument();
  text("\n");
  // The root's attributes go one to a line, as the coordinate files lay
  // them out; the writer cannot break lines between attributes, so the start
  // tag is written past it (none of its texts needs escaping).
  w_->writeCharacters(QString());
  const QString ns = QLatin1String(kGpx10Namespace);
  const QByteArray root = QStringLiteral(
                              "<gpx version=\"1.0\" creator=\"%1\"\n     xmlns:xsi=\"%2\"\n     xmlns=\"%3\"\n"
                              "     xsi:schemaLocation=\"%3\n     %3/gpx.xsd\">\n")
                              .arg(QLatin1String(kGpxCreator), QLatin1String(kXsiNamespace), ns)
                              .toUtf8();
  // The stream writer knows nothing of this root element, which is why EndGpx has to write the
  // closing tag by hand.
  if (device_.write(root) != root.size()) rawOk_ = false;
}

// Leaves both trk and trkseg open for the points. EndTrack closes them in reverse order.
void TKmlGpxWriter::BeginTrack(const QString& Name, const QString& Comment) {
  flushRaw();
  text(" ");
  w_->writeStartElement(QStringLiteral("trk"));
  text("\n  ");
  element("name", Name);
  text("\n  ");
  element("cmt", Comment);
  text("\n  ");
  w_->writeStartElement(QStringLiteral("trkseg"));
  text("\n");
}

void TKmlGpxWriter::WriteTrackPoint(const TrackPoint& P) {
  QByteArray& out = raw();
  {
    // Five numbers are latitude, longitude, elevation, course and speed, with a single time. The
    // count must grow with the fields written below.
    Layout l(out, pointRoom(P, 5, 1));
    l << "   <trkpt lat=\"";
    l.Fixed(P.Latitude, 8) << "\" lon=\"";
    l.Fixed(P.Longitude, 8) << "\">\n    <ele>";
    l.Fixed(P.Elevation, 1) << "</ele>\n    <time>";
    l.With([&](char* to) { return putTime(to, P.Time); }) << "</time>\n    <course>";
    l.Fixed(P.Course, 1) << "</course>\n    <speed>";
    l.Fixed(P.Speed, 1) << "</speed>\n    <name>";
    putNameText(l, P);
    l << "</name>\n    <desc>";
    putDescriptionText(l, P);
    l << "</desc>\n   </trkpt>\r\n";
  }
  if (out.size() >= kRawPiece) flushRaw();
}

void TKmlGpxWriter::EndTrack() {
  flushRaw();
  text("  ");
  w_->writeEndElement();
  text("\n ");
  w_->writeEndElement();
  text("\r\n");
}

void TKmlGpxWriter::EndGpx() {
  flushRaw();
  w_->writeCharacters(QString());
  // Eight is the length of the tag and its CR LF.
  if (device_.write("</gpx>\r\n") != 8) rawOk_ = false;
  w_->writeEndDocument();
}

void TKmlGpxWriter::EndGroup() {
  if (kml_)
    EndFolder();
  else
    EndTrack();
}

void TKmlGpxWriter::EndDocument() {
  if (kml_)
    EndKml();
  else
    EndGpx();
}

// ---------------------------------------------------------------------------
// Trip-log documents

TTextFileIndex TextFileIndexOf(const QString& FileName) {
  // Looks at the part after the last dot in any letter case, so "trip.v2.KML" is KML. An unknown
  // or absent extension means the tab separated table.
  const QString ext = QFileInfo(FileName).suffix();
  if (ext.compare(QLatin1String("CSV"), Qt::CaseInsensitive) == 0) return TFCsvTable;
  if (ext.compare(QLatin1String("kml"), Qt::CaseInsensitive) == 0) return TFGoogleKml;
  if (ext.compare(QLatin1String("gpx"), Qt::CaseInsensitive) == 0) return TFGpx;
  return TFTsvTable;
}

// Null entries are skipped in every form. In the table forms the logs simply follow one another,
// each with its own heading lines.
void WriteTripLogs(QIODevice& Device, const std::vector<TTripLog*>& Logs, TTextFileIndex Form,
                   const QString& DocumentName) {
  if (Form == TFTsvTable || Form == TFCsvTable) {
    LineWriter out(Device);
    for (TTripLog* log : Logs)
      if (log) writeTextTable(out, *log, Form == TFCsvTable);
    return;
  }
  TKmlGpxWriter w(Device);
  if (Form == TFGoogleKml) {
    const TTandDOptionSet& o = TTandDOptions();
    w.BeginKml(DocumentName);
    // The same colour bins define the styles here and choose each point's bin in writeKmlFolder,
    // so the options must not change between the two.
    w.IconStyles(o.SpeedColors, o.KMLOptions.IconScale);
    for (TTripLog* log : Logs)
      if (log) writeKmlFolder(w, *log);
  } else {
    w.BeginGpx();
    for (TTripLog* log : Logs)
      if (log) writeGpxTrack(w, *log);
  }
  w.EndDocument();
}

QString TripLogsText(const std::vector<TTripLog*>& Logs, TTextFileIndex Form, const QString& DocumentName) {
  LoadTTandDOptions();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A null name stands for the open document's name with a .kml ending; an empty name that is not
  // null is used as given.
  WriteTripLogs(buffer, Logs, Form, DocumentName.isNull() ? kmlDocumentNameOf(Doc().DocumentFileName) : DocumentName);
  return QString::fromUtf8(bytes);
}

// Returns the name really written, which for KML may lack characters of FileName. Callers should
// go on with the result. Failures are thrown.
QString SaveTripLogToTableFile(TTripLog& Log, const QString& FileName) {
  const TTextFileIndex form = TextFileIndexOf(FileName);
  const QString name = form == TFGoogleKml ? reducedKmlFileName(FileName) : FileName;
  LoadTTandDOptions();
  writeFile(name, [&](QIODevice& device) {
    // Named by the file alone: the folders of the user's disk are no
    // business of whoever the file is sent to.
    WriteTripLogs(device, {&Log}, form, QFileInfo(name).fileName());
    return true;
  });
  return name;
}

// ---------------------------------------------------------------------------
// Shapefile

void SaveTripLogToShapeFile(TTripLog& Log, const QString& FileName) {
  TShapefileSet files(FileName, SHPT_POINTZ);
  SHPHandle shp = files.Shapes();
  DBFHandle dbf = files.Table();
  const SpeedUnitIndex su = userSpeedUnit();
  const DistUnitIndex du = userDistanceUnit();
  // Column names in a DBF table hold ten characters, which leaves four for the unit. This array
  // must outlive the field table, which keeps a pointer into it.
  const QByteArray speedField = "Speed_" + SpeedUnitAbbreviation(su).toLatin1();
  struct Field {
    const char* name;
    DBFFieldType type;
    int width, decimals;
  };
  // The order here sets the field numbers 0 to 6 used when the attributes are written, so a field
  // inserted in between shifts those after it.
  const Field fields[] = {{"DateTimUTC", FTString, 24, 0}, {"LoclDatTim", FTString, 24, 0},
                          {"Time_sec", FTDouble, 16, 3},   {speedField.constData(), FTDouble, 16, 3},
                          {"DesgnSpeed", FTDouble, 16, 3}, {"%DsgnSpeed", FTDouble, 16, 3},
                          {"Headng_deg", FTDouble, 8, 2}};
  for (const Field& f : fields)
    if (DBFAddField(dbf, f.name, f.type, f.width, f.decimals) < 0)
      cannotWrite(FileName, files.Why(QStringLiteral("the field %1 could not be added").arg(QLatin1String(f.name))));
  DesignSpeedRun design(Log);
  const LocalTimeConverter zone;
  // Counted apart from i, because disabled points get no record. Shapes are appended in the same
  // order, which keeps each table row with its point.
  int record = 0;
  for (int i = 0; i < Log.PointCount(); ++i) {
    if (!IsTimeEnabled(Log.Points[size_t(i)].RelativeTime)) continue;
    const TTripLogPoint& p = Log.Points[size_t(i)];
    double x =
        WrapLongitudeDegrees((Log.Header.ReferenceLongitude + double(p.RelativeLongitude)) * kExportDegreesPerRadian);
    double y = (Log.Header.ReferenceLatitude + double(p.RelativeLatitude)) * kExportDegreesPerRadian;
    double z = altitudeInUnit(Log.Header.ReferenceAltitude + double(p.RelativeAltitude), du);
    SHPObject* shape = SHPCreateObject(SHPT_POINTZ, -1, 0, nullptr, nullptr, 1, &x, &y, &z, nullptr);
    if (!shape) cannotWrite(FileName, files.Why(QStringLiteral("a point could not be made")));
    const int id = SHPWriteObject(shp, -1, shape);
    // Freed before the result is tested, since the throw below would otherwise skip it.
    SHPDestroyObject(shape);
    if (id < 0) cannotWrite(FileName, files.Why(QStringLiteral("a point could not be written")));
    const double seconds = std::fabs(double(p.RelativeTime)) * kSecondsPerDay;
    const TDateTime utc = Log.Header.StartTime + seconds / kSecondsPerDay;
    const double d = design.At(i);
    // Stops at the first attribute that cannot be written. Field 5 is the speed as a percentage of
    // the design speed, so 15 against 20 m/s gives 75, and a design speed that is not positive
    // gives 0. The heading is written without wrapping.
    const bool ok = DBFWriteStringAttribute(dbf, record, 0, tableDateTime(utc).toUtf8().constData()) &&
                    DBFWriteStringAttribute(dbf, record, 1, tableDateTime(localOf(utc, zone)).toUtf8().constData()) &&
                    DBFWriteDoubleAttribute(dbf, record, 2, seconds) &&
                    DBFWriteDoubleAttribute(dbf, record, 3, speedInUnit(p.Speed, su)) &&
                    DBFWriteDoubleAttribute(dbf, record, 4, speedInUnit(d, su)) &&
                    DBFWriteDoubleAttribute(dbf, record, 5, d > 0 ? double(p.Speed) * 100 / d : 0) &&
                    DBFWriteDoubleAttribute(dbf, record, 6, double(p.Heading) * kExportDegreesPerRadian);
    // The message counts points from 1 across the whole log, disabled ones included, so the number
    // can differ from the table row.
    if (!ok)
      cannotWrite(FileName, files.Why(QStringLiteral("the attributes of point %1 do not fit their fields").arg(i + 1)));
    ++record;
  }
  // Reached only when every enabled point has both its shape and its attributes.
  files.Commit();
}

// ---------------------------------------------------------------------------
// Diagnostic table

QString PrintTripLogToFile(TTripLog& Log, const QString& FilePath) {
  QFileInfo info(FilePath);
  const QString path = QDir(info.path()).filePath(MakeLegalFileName(info.fileName()));
  // A radius of 0 means not computed yet. The radii at the reference latitude are stored in the
  // log, so this export changes the log, and later runs reuse them.
  if (Log.RadiusOfCurvatureInMeridian == 0)
    GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(Log.Header.ReferenceLatitude, Log.RadiusOfCurvatureInPrimeVertical,
                                               Log.RadiusOfCurvatureInMeridian);
  writeFile(path, [&](QIODevice& device) {
    // The UTF-8 byte order mark must be the first bytes of the file, hence before any line is
    // written.
    device.write("\xEF\xBB\xBF");
    LineWriter out(device);
    TECRCoordinates ref;
    GpsGeodesy::GetECRCoordinates(Log.Header.ReferenceLatitude, Log.Header.ReferenceLongitude,
                                  Log.Header.ReferenceAltitude, ref);
    // The text holds line breaks of its own, so this one call gives four lines. The last is the
    // reference point's distance from the centre of the Earth.
    out.Line(Log.GetDisplayName() +
             QString::asprintf("\r\n*Longitude (rad): %.10f, Latitude (rad): %.10f, Altitude (m): %.10f\r\n*Time "
                               "(days): %.6f\r\n*Earth Radius (m): %.2f",
                               Log.Header.ReferenceLongitude, Log.Header.ReferenceLatitude,
                               Log.Header.ReferenceAltitude, Log.Header.StartTime,
                               std::sqrt(ref.x * ref.x + ref.y * ref.y + ref.z * ref.z)));
    out.Line(QStringLiteral(
        "\"Relative Time (sec)\"\t\"Distance (m)\"\t\"Distance 3-D (m)\"\t\"Relative Longitude "
        "(microrad)\"\t\"Relative Latitude (microrad)\"\t\"Relative Altitude (m)\"\t\"Speed (m/s)\"\t\"Heading "
        "(rad)\"\t\"X (m)\"\t\"Y (m)\"\t\"Z (m)\"\t\"Alt=0 X (m)\"\t\"Alt=0 Y (m)\"\t\"Alt=0 Z (m)\""));
    // Index of the last enabled point, not simply i - 1, so distances run across disabled points.
    // At -1 there is none yet, and the first row shows 0 for both distances.
    int prev = -1;
    TECRCoordinates prevXYZ;
    for (int i = 0; i < Log.PointCount(); ++i) {
      const TTripLogPoint& p = Log.Points[size_t(i)];
      if (!IsTimeEnabled(p.RelativeTime)) continue;
      const double lat = Log.Header.ReferenceLatitude + double(p.RelativeLatitude);
      const double lon = Log.Header.ReferenceLongitude + double(p.RelativeLongitude);
      const double alt = Log.Header.ReferenceAltitude + double(p.RelativeAltitude);
      TECRCoordinates xyz, xyz0;
      GpsGeodesy::GetECRCoordinates(lat, lon, alt, xyz);
      // The same position at altitude 0, for the last three columns.
      GpsGeodesy::GetECRCoordinates(lat, lon, 0, xyz0);
      double flat = 0, spatial = 0;
      if (prev >= 0) {
        const TTripLogPoint& q = Log.Points[size_t(prev)];
        const double dLat = double(p.RelativeLatitude) - double(q.RelativeLatitude);
        const double dLon = WrapLongitudeRadians(double(p.RelativeLongitude) - double(q.RelativeLongitude));
        // Each angle becomes metres by its own radius, and the east-west part shrinks with the
        // cosine of the latitude: at 60 degrees a step in longitude counts half.
        flat = std::hypot(dLat * Log.RadiusOfCurvatureInMeridian,
                          dLon * Log.RadiusOfCurvatureInPrimeVertical * std::cos(lat));
        // The segment length is taken as feet and converted, so that this column is in metres like
        // the one beside it.
        spatial =
            GetConstrainedSegmentLength(prevXYZ, xyz, Log.Header.ReferenceAltitude + double(q.RelativeAltitude), alt) *
            kMetresPerFoot;
      }
      out.Line(QString::asprintf("%.1f\t%.1f\t%.2f\t%.2f\t%.2f\t%.2f\t%.4f\t%.2f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f",
                                 std::fabs(double(p.RelativeTime)) * kSecondsPerDay, flat, spatial,
                                 double(p.RelativeLongitude) * 1e6, double(p.RelativeLatitude) * 1e6,
                                 double(p.RelativeAltitude), double(p.Speed), double(p.Heading), xyz.x, xyz.y, xyz.z,
                                 xyz0.x, xyz0.y, xyz0.z));
      // The index and its coordinates must move on together, as the next row uses both for the
      // same point.
      prev = i;
      prevXYZ = xyz;
    }
    // A failed line makes writeFile cancel, so the target is not replaced by a partial table.
    return out.Ok();
  });
  return path;
}

// ---------------------------------------------------------------------------
// Stops

void WriteStopsKml(QIODevice& Device, const std::vector<TTripLog*>& Logs, const QString& KmlFileName) {
  QStringList placemarks;
  for (TTripLog* log : Logs)
    if (log) log->AddNetworkStopsToKMLLines(placemarks);
  const TTandDOptionSet& o = TTandDOptions();
  TKmlGpxWriter w(Device);
  w.BeginKml(QFileInfo(Doc().DocumentFileName).fileName());
  w.IconStyles(o.StopColors, o.KMLOptions.IconScale);
  // Drops the folders, changes the extension to .kml and removes characters not allowed in KML
  // file names, in that order.
  w.BeginFolder(reducedKmlFileName(kmlDocumentNameOf(QFileInfo(KmlFileName).fileName())));
  w.WriteRawLines(placemarks);
  w.EndFolder();
  w.EndKml();
}

QString StopsKmlText(const std::vector<TTripLog*>& Logs, const QString& KmlFileName) {
  LoadTTandDOptions();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  WriteStopsKml(buffer, Logs, KmlFileName);
  return QString::fromUtf8(bytes);
}

// False means that the name is not of the KML kind and nothing was written. A failed write is
// thrown instead.
bool SaveStopsToFile(const std::vector<TTripLog*>& Logs, const QString& FileName) {
  if (FileNameType(FileName, false) != KmlFile) return false;
  LoadTTandDOptions();
  writeFile(FileName, [&](QIODevice& device) {
    // The folder inside the file is named after the open document, not after the file being saved.
    WriteStopsKml(device, Logs, Doc().DocumentFileName);
    return true;
  });
  return true;
}
