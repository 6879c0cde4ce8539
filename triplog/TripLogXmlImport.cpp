#include "triplog/TripLogXmlImport.h"

#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <expat.h>

#include "appbase/ServiceSlot.h"
#include "appbase/StreamRecords.h"
#include "documents/UndoList.h"
#include "gps/WaypointList.h"
#include "model/DocumentContext.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogImportTable.h"
#include "triplog/TripLogTableImport.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

constexpr double kImportRadiansPerDegree = M_PI / 180.0;
constexpr qint64 kImportChunk = 64 * 1024;
// The ranges a receiver's NMEA fix is held to: an altitude from -10 km to
// 100 km, a ground speed up to 1,000 knots. A value outside is no reading
// (and 1e39 m would be stored as an infinite single).
constexpr double kImportMinAltitudeM = -10000, kImportMaxAltitudeM = 100000;
constexpr double kImportMaxSpeedMps = 1000 * kMetresPerSecondPerKnot;
bool altitudeInRange(double m) { return m >= kImportMinAltitudeM && m <= kImportMaxAltitudeM; }
// Text kept of one element; names are cut at 63 bytes anyway, notes are
// stored with at most 64 KiB, and a number or a time cut there is refused.
// Coordinate lists are read tuple by tuple and are not limited.
constexpr qsizetype kImportTextLimit = 64 * 1024;

// The blanks that separate coordinate tuples.
bool isTupleBlank(QChar c) {
  const char16_t u = c.unicode();
  return u == u' ' || u == u'\n' || u == u'\r' || u == u'\t' || u == u'\v' || u == u'\f';
}

bool isNumberStart(QChar c) { return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == '.'; }

// A whole text as a finite number; empty text is "absent".
enum class NumberRead { Absent, Bad, Ok };
// A plain decimal ("-122.61234567", "30.5", "12"), nearly every number of a
// GPX or KML file, read without the general parser: from_chars rounds
// correctly as toDouble does, so it gives the same double. False for any
// other form, which the general parser reads.
bool readPlainDecimal(QStringView text, double& value) {
  constexpr qsizetype kLongest = 40;
  const qsizetype n = text.size();
  if (n == 0 || n > kLongest) return false;
  char plain[kLongest];
  qsizetype i = 0;
  if (text[0] == u'-') plain[i++] = '-';
  const qsizetype firstDigit = i;
  qsizetype point = -1;
  for (; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'.' && point < 0 && i > firstDigit)
      point = i;
    else if (c < u'0' || c > u'9')
      return false;
    plain[i] = char(c);
  }
  if (i == firstDigit || point == n - 1) return false;
  const auto [end, error] = std::from_chars(plain, plain + n, value, std::chars_format::fixed);
  return error == std::errc() && end == plain + n;
}

NumberRead readNumber(QStringView text, double& value) {
  if (readPlainDecimal(text, value)) return NumberRead::Ok;
  text = text.trimmed();
  if (text.isEmpty()) return NumberRead::Absent;
  bool ok = false;
  value = text.toDouble(&ok);
  return ok && std::isfinite(value) ? NumberRead::Ok : NumberRead::Bad;
}

// The speed units of ExtendedData values, by SpeedUnitIndex.
const char* const kImportSpeedUnits[kSpeedUnitCount] = {"f/s", "y/s", "mph", "m/s", "kph"};

// The elements the import looks at; every other one is Other.
enum class E : uint8_t {
  Other,
  kml,
  gpx,
  Document,
  Folder,
  name,
  Placemark,
  Point,
  Polygon,
  LineString,
  TimeStamp,
  TimeSpan,
  ExtendedData,
  Data,
  value,
  coordinates,
  begin,
  when,
  trk,
  trkseg,
  trkpt,
  desc,
  ele,
  time,
  course,
  speed,
  wpt,
  description,
  Track,
  MultiTrack,
  coord,
  rte,
  rtept,
  Count
};

E classify(QStringView name) {
  static const struct {
    QLatin1StringView text;
    E kind;
  } kNames[] = {
      {QLatin1StringView("kml"), E::kml},
      {QLatin1StringView("gpx"), E::gpx},
      {QLatin1StringView("Document"), E::Document},
      {QLatin1StringView("Folder"), E::Folder},
      {QLatin1StringView("name"), E::name},
      {QLatin1StringView("Placemark"), E::Placemark},
      {QLatin1StringView("Point"), E::Point},
      {QLatin1StringView("Polygon"), E::Polygon},
      {QLatin1StringView("LineString"), E::LineString},
      {QLatin1StringView("TimeStamp"), E::TimeStamp},
      {QLatin1StringView("TimeSpan"), E::TimeSpan},
      {QLatin1StringView("ExtendedData"), E::ExtendedData},
      {QLatin1StringView("Data"), E::Data},
      {QLatin1StringView("value"), E::value},
      {QLatin1StringView("coordinates"), E::coordinates},
      {QLatin1StringView("begin"), E::begin},
      {QLatin1StringView("when"), E::when},
      {QLatin1StringView("trk"), E::trk},
      {QLatin1StringView("trkseg"), E::trkseg},
      {QLatin1StringView("trkpt"), E::trkpt},
      {QLatin1StringView("desc"), E::desc},
      {QLatin1StringView("ele"), E::ele},
      {QLatin1StringView("time"), E::time},
      {QLatin1StringView("course"), E::course},
      {QLatin1StringView("speed"), E::speed},
      {QLatin1StringView("wpt"), E::wpt},
      {QLatin1StringView("description"), E::description},
      {QLatin1StringView("Track"), E::Track},
      {QLatin1StringView("MultiTrack"), E::MultiTrack},
      {QLatin1StringView("coord"), E::coord},
      {QLatin1StringView("rte"), E::rte},
      {QLatin1StringView("rtept"), E::rtept},
  };
  for (const auto& n : kNames)
    if (n.text.size() == name.size() && n.text == name) return n.kind;
  return E::Other;
}
// The same of a local name in UTF-8, as expat gives it.
E classify(std::string_view name) {
  static const std::pair<std::string_view, E> kNames[] = {
      {"kml", E::kml},
      {"gpx", E::gpx},
      {"Document", E::Document},
      {"Folder", E::Folder},
      {"name", E::name},
      {"Placemark", E::Placemark},
      {"Point", E::Point},
      {"Polygon", E::Polygon},
      {"LineString", E::LineString},
      {"TimeStamp", E::TimeStamp},
      {"TimeSpan", E::TimeSpan},
      {"ExtendedData", E::ExtendedData},
      {"Data", E::Data},
      {"value", E::value},
      {"coordinates", E::coordinates},
      {"begin", E::begin},
      {"when", E::when},
      {"trk", E::trk},
      {"trkseg", E::trkseg},
      {"trkpt", E::trkpt},
      {"desc", E::desc},
      {"ele", E::ele},
      {"time", E::time},
      {"course", E::course},
      {"speed", E::speed},
      {"wpt", E::wpt},
      {"description", E::description},
      {"Track", E::Track},
      {"MultiTrack", E::MultiTrack},
      {"coord", E::coord},
      {"rte", E::rte},
      {"rtept", E::rtept},
  };
  for (const auto& [text, kind] : kNames)
    if (text == name) return kind;
  return E::Other;
}

// Whether the text is UTF-8: declared so, or without a declaration (XML's
// default), perhaps after a UTF-8 byte-order mark. Nearly every GPX and KML
// file is; it is read by expat, several times faster than QXmlStreamReader,
// which reads the text in any other encoding it knows.
bool isUtf8Text(QIODevice& device) {
  const QByteArray head = device.peek(1024);
  if (head.startsWith("\xFE\xFF") || head.startsWith("\xFF\xFE") || head.contains('\0')) return false;
  const qsizetype from = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  if (!QByteArrayView(head).sliced(from).startsWith("<?xml")) return true;
  const qsizetype end = head.indexOf("?>", from);
  if (end < 0) return false;
  const QByteArray declaration = head.mid(from, end - from);
  qsizetype i = declaration.indexOf("encoding");
  if (i < 0) return true;
  i += 8;
  while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '=' || declaration[i] == '\t' ||
                                    declaration[i] == '\r' || declaration[i] == '\n'))
    ++i;
  if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return false;
  const qsizetype close = declaration.indexOf(declaration[i], i + 1);
  if (close < 0) return false;
  return declaration.mid(i + 1, close - i - 1).compare("UTF-8", Qt::CaseInsensitive) == 0;
}

// Reads a device in chunks, UTF-8 text through expat and text in other
// encodings through QXmlStreamReader, and hands the elements to the
// subclass; damaged text and oversized tokens fail with their line and
// column.
class ChunkedXmlReader {
 public:
  explicit ChunkedXmlReader(QIODevice& device) : device_(device) {}
  virtual ~ChunkedXmlReader() {
    if (expat_) XML_ParserFree(expat_);
  }
  ChunkedXmlReader(const ChunkedXmlReader&) = delete;
  ChunkedXmlReader& operator=(const ChunkedXmlReader&) = delete;

 protected:
  void RunToEnd() {
    if (isUtf8Text(device_))
      runExpat();
    else
      runQt();
  }

  // The element being started or ended, and its local name.
  virtual void startElement(E name) = 0;
  virtual void endElement() = 0;

  // Of the element being started or ended.
  QString elementName() const {
    if (!expat_) return r_.name().toString();
    const char* local = std::strchr(expatName_, kNamespaceSeparator);
    local = local ? local + 1 : expatName_;
    const char* end = std::strchr(local, kNamespaceSeparator);
    return QString::fromUtf8(local, end ? end - local : qsizetype(std::strlen(local)));
  }
  // Of the element being started.
  QString namespaceUri() const {
    if (!expat_) return r_.namespaceUri().toString();
    const char* sep = std::strchr(expatName_, kNamespaceSeparator);
    return sep ? QString::fromUtf8(expatName_, sep - expatName_) : QString();
  }
  QString qualifiedName() const {
    if (!expat_) return r_.qualifiedName().toString();
    const char* sep = std::strchr(expatName_, kNamespaceSeparator);
    const char* prefix = sep ? std::strchr(sep + 1, kNamespaceSeparator) : nullptr;
    return prefix ? QString::fromUtf8(prefix + 1) + QLatin1Char(':') + elementName() : elementName();
  }
  // An attribute without a namespace prefix; empty when there is none.
  QString attribute(const char* name) const {
    if (!expat_) return r_.attributes().value(QLatin1StringView(name)).toString();
    for (const char** a = expatAttributes_; a && *a; a += 2)
      if (std::strcmp(*a, name) == 0) return QString::fromUtf8(a[1]);
    return QString();
  }

  [[noreturn]] void fail(const QString& why) const {
    const qint64 line = expat_ ? qint64(XML_GetCurrentLineNumber(expat_)) : r_.lineNumber();
    // Counted from 1, as editors show it.
    const qint64 column = (expat_ ? qint64(XML_GetCurrentColumnNumber(expat_)) : r_.columnNumber()) + 1;
    throw EXmlImportError(QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(why), line, column);
  }

  void capture() {
    capturing_ = true;
    cut_ = false;
    text_.resize(0);  // keeps its memory for the next element
  }
  const QString& captured() {
    capturing_ = false;
    return text_;
  }
  // The captured text as a number or a time: refused when it was longer
  // than the text kept, as the cut text would read as another value.
  const QString& capturedValue() {
    if (cut_) tooLong(elementName());
    return captured();
  }
  bool capturedWasCut() const { return cut_; }
  [[noreturn]] void tooLong(QStringView element) {
    fail(QStringLiteral("the %1 text is longer than %2 KiB").arg(element).arg(kImportTextLimit >> 10));
  }

  // Hands the blank-separated words of the element's text to word() one by
  // one as they arrive, so a long list of coordinate tuples is read to its
  // last tuple without holding the list.
  void captureWords() {
    words_ = true;
    word_.clear();
  }
  // At the element's end: hands on the last word.
  void endWords() {
    if (words_ && !word_.isEmpty()) takeWord();
    words_ = false;
  }
  // The rest of the element's text is of no interest.
  void stopWords() {
    words_ = false;
    word_.clear();
  }
  virtual void word(const QString& text) = 0;

  bool capturing_ = false;

 private:
  static constexpr char kNamespaceSeparator = '\x01';

  void characters(QStringView text) {
    if (words_) splitWords(text);
    if (capturing_) {
      if (text_.size() + text.size() > kImportTextLimit) cut_ = true;
      if (text_.size() < kImportTextLimit) text_.append(text.left(kImportTextLimit - text_.size()));
    }
  }

  void runQt() {
    while (!atEnd_) {
      const QXmlStreamReader::TokenType token = r_.readNext();
      if (r_.hasError()) {
        if (r_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !device_.atEnd()) {
          feed();
          continue;
        }
        if (r_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !fedAny_) {
          feed();
          if (fedAny_) continue;
        }
        fail(r_.errorString());
      }
      sinceToken_ = 0;
      switch (token) {
        case QXmlStreamReader::StartElement:
          startElement(classify(r_.name()));
          break;
        case QXmlStreamReader::EndElement:
          endElement();
          break;
        case QXmlStreamReader::Characters:
          characters(r_.text());
          break;
        case QXmlStreamReader::EndDocument:
          atEnd_ = true;
          break;
        default:
          break;
      }
    }
  }

  void feed() {
    if (sinceToken_ >= kXmlImportTokenLimit) tooLarge();
    const QByteArray chunk = device_.read(kImportChunk);
    if (chunk.isEmpty()) {
      if (!fedAny_) return;
      fail(QStringLiteral("the text ends too early"));
    }
    fedAny_ = true;
    sinceToken_ += chunk.size();
    r_.addData(chunk);
  }
  [[noreturn]] void tooLarge() const {
    fail(QStringLiteral("an element or attribute is larger than %1 MiB").arg(kXmlImportTokenLimit >> 20));
  }

  // expat calls back from C: an exception is held and the parser stopped,
  // then it is thrown again once expat has returned.
  template <class F>
  static void guarded(void* self, F&& f) {
    auto* reader = static_cast<ChunkedXmlReader*>(self);
    if (reader->error_) return;
    try {
      reader->lastEvent_ = XML_GetCurrentByteIndex(reader->expat_);
      f(*reader);
    } catch (...) {
      reader->error_ = std::current_exception();
      XML_StopParser(reader->expat_, XML_FALSE);
    }
  }
  static void onStart(void* self, const char* name, const char** attributes) {
    guarded(self, [name, attributes](ChunkedXmlReader& r) {
      r.expatName_ = name;
      r.expatAttributes_ = attributes;
      const char* local = std::strchr(name, kNamespaceSeparator);
      local = local ? local + 1 : name;
      const char* end = std::strchr(local, kNamespaceSeparator);
      r.startElement(classify(std::string_view(local, end ? size_t(end - local) : std::strlen(local))));
      r.expatAttributes_ = nullptr;
    });
  }
  static void onEnd(void* self, const char* name) {
    guarded(self, [name](ChunkedXmlReader& r) {
      r.expatName_ = name;
      r.endElement();
    });
  }
  static void onText(void* self, const char* text, int length) {
    auto* reader = static_cast<ChunkedXmlReader*>(self);
    if (!reader->words_ && !reader->capturing_) {
      reader->lastEvent_ = XML_GetCurrentByteIndex(reader->expat_);
      return;
    }
    guarded(self, [text, length](ChunkedXmlReader& r) {
      // Numbers and times are ASCII: taken without a converted copy.
      bool ascii = true;
      for (int i = 0; i < length && ascii; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
      if (ascii && !r.words_ && !r.cut_ && r.text_.size() + length <= kImportTextLimit)
        r.text_.append(QLatin1StringView(text, length));
      else
        r.characters(QString::fromUtf8(text, length));
    });
  }

  void runExpat() {
    expat_ = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (!expat_) throw std::bad_alloc();
    XML_SetReturnNSTriplet(expat_, XML_TRUE);
    XML_SetUserData(expat_, this);
    XML_SetElementHandler(expat_, &ChunkedXmlReader::onStart, &ChunkedXmlReader::onEnd);
    XML_SetCharacterDataHandler(expat_, &ChunkedXmlReader::onText);
    qint64 fed = 0;
    for (bool last = false; !last;) {
      void* buffer = XML_GetBuffer(expat_, int(kImportChunk));
      if (!buffer) throw std::bad_alloc();
      const qint64 n = std::max<qint64>(device_.read(static_cast<char*>(buffer), kImportChunk), 0);
      last = n == 0;
      fed += n;
      const XML_Status status = XML_ParseBuffer(expat_, int(n), last);
      if (error_) std::rethrow_exception(error_);
      if (status != XML_STATUS_OK) fail(QString::fromLatin1(XML_ErrorString(XML_GetErrorCode(expat_))));
      // What expat holds of a token not yet complete.
      if (!last && fed - lastEvent_ > kXmlImportTokenLimit) tooLarge();
    }
  }

  QIODevice& device_;
  QXmlStreamReader r_;
  QString text_;
  bool cut_ = false;
  bool words_ = false;
  QString word_;
  qint64 sinceToken_ = 0;
  bool fedAny_ = false;
  bool atEnd_ = false;
  XML_Parser expat_ = nullptr;
  const char* expatName_ = "";
  const char** expatAttributes_ = nullptr;
  qint64 lastEvent_ = 0;  // the byte where expat's last event began
  std::exception_ptr error_;

  void splitWords(QStringView text) {
    for (const QChar c : text) {
      if (isTupleBlank(c)) {
        if (!word_.isEmpty()) takeWord();
        if (!words_) return;
      } else {
        if (word_.size() >= kImportTextLimit)
          fail(QStringLiteral("a coordinate tuple is longer than %1 KiB").arg(kImportTextLimit >> 10));
        word_.append(c);
      }
    }
  }
  void takeWord() {
    const QString w = std::exchange(word_, QString()).trimmed();
    if (!w.isEmpty()) word(w);
  }
};

// The kind of document its root element and namespace make it. A root
// without a namespace is taken by its name, as other readers take it; one
// of another namespace is another kind of text.
enum class XmlKind { None, Kml, Gpx, Other };
XmlKind rootKind(E name, QStringView ns) {
  if (name == E::kml && (ns.isEmpty() || ns.startsWith(QLatin1String("http://earth.google.com/kml/")) ||
                         ns.startsWith(QLatin1String("http://www.opengis.net/kml/"))))
    return XmlKind::Kml;
  if (name == E::gpx && (ns.isEmpty() || ns.startsWith(QLatin1String("http://www.topografix.com/GPX/1/"))))
    return XmlKind::Gpx;
  return XmlKind::Other;
}

class XmlTripLogReader : public ChunkedXmlReader {
 public:
  XmlTripLogReader(QIODevice& device, int firstNumber, const std::function<void(int)>& progress)
      : ChunkedXmlReader(device), number_(firstNumber), progress_(progress) {}

  TXmlTripLogImport Run() {
    RunToEnd();
    dropTrackMarkers();
    return std::move(result_);
  }

 private:
  using Kind = XmlKind;

  bool isChildOf(E parent) const { return path_.size() >= 2 && path_[path_.size() - 2] == parent; }
  // Whether an element above the current one is of that kind.
  bool inside(E element) const { return open_[size_t(element)] > (!path_.empty() && path_.back() == element ? 1 : 0); }

  TTripLog* startLog(TTripLogSourceIndex source) {
    auto log = std::make_unique<TTripLog>();
    log->InitializeImport();
    log->Header.Name.set(QStringLiteral("Imported #%1").arg(number_++));
    log->Header.TripLogSource = source;
    result_.Logs.push_back(std::move(log));
    return result_.Logs.back().get();
  }

  // The times, in days since 1899, and the numbers in the file of a trip
  // log's points, by point; NaN: no time read.
  struct PointSide {
    std::vector<double> times;
    std::vector<int> numbers;
    int seen = 0;  // points met in the file, skipped ones included
    // Of those, placemarks with a time but no position, and how the first
    // is named in the warning.
    int unplaced = 0;
    QString firstUnplaced;
  };
  PointSide& side(TTripLog* log) { return sides_[log]; }

  // A point of the current trip log, numbered in its file.
  void appendPoint() {
    PointSide& s = side(log_);
    log_->Points.push_back(TTripLogPoint{});
    s.times.push_back(NAN);
    s.numbers.push_back(s.seen);
  }
  // The point just met (counted in seen) is skipped for its position.
  void skipBadPosition(const QString& what) {
    if (result_.Skips.BadPosition++ == 0)
      result_.Skips.FirstBadPosition =
          ImportPointName(side(log_).seen, log_->Header.Name.get()) + QStringLiteral(": ") + what;
  }

  // Keeps the points with a time in order (each point without one, dated
  // where no document keeps it, or out of order goes alone), times them
  // from the first kept point, and removes the trip log when none is left.
  void finishLog(TTripLog* log) {
    if (!log) return;
    const auto found = sides_.find(log);
    PointSide s = found == sides_.end() ? PointSide() : std::move(found->second);
    if (found != sides_.end()) sides_.erase(found);
    const std::vector<bool> keep = KeepImportedTimes(s.times, s.numbers, log->Header.Name.get(), result_.Skips);
    std::vector<double> times;
    std::vector<int> numbers;
    size_t kept = 0;
    for (size_t i = 0; i < log->Points.size(); ++i)
      if (keep[i]) {
        log->Points[kept++] = log->Points[i];
        times.push_back(s.times[i]);
        numbers.push_back(s.numbers[i]);
      }
    log->Points.resize(kept);
    // The times are in `times` now: the reader's memory goes before the trip
    // log is initialized, which needs as much again for a long track.
    std::vector<double>().swap(s.times);
    std::vector<int>().swap(s.numbers);
    // Timed placemarks without a position among fixes that were kept are
    // fixes that lost their position; beside none (a track's start and end
    // markers) they are markers, and no points.
    if (kept > 0 && s.unplaced > 0) {
      if (result_.Skips.BadPosition == 0) result_.Skips.FirstBadPosition = s.firstUnplaced;
      result_.Skips.BadPosition += s.unplaced;
    } else {
      s.seen -= s.unplaced;
    }
    result_.PointsImported += s.seen;
    if (log->Points.empty()) {
      trackLogs_.erase(log);
      for (auto it = result_.Logs.begin(); it != result_.Logs.end(); ++it)
        if (it->get() == log) {
          result_.Logs.erase(it);
          break;
        }
      return;
    }
    // A track of drives weeks apart, or one logged for days: a trip log's
    // single times no longer hold its later points' times to the
    // millisecond, so the track goes on in further trip logs of its name,
    // each timed from its own first point, as the text import splits at a
    // pause.
    const std::vector<size_t> pieces = StoredTimePieces(times, kImportSplitGapSeconds);
    NoteStoredTimePieces(pieces, times, numbers, log->Header.Name.get(), result_.Skips);
    std::vector<int>().swap(numbers);
    std::vector<TTripLog*> targets{log};
    auto at = std::find_if(result_.Logs.begin(), result_.Logs.end(),
                           [&](const std::unique_ptr<TTripLog>& l) { return l.get() == log; });
    for (size_t piece = 1; piece < pieces.size(); ++piece) {
      const size_t from = pieces[piece], to = piece + 1 < pieces.size() ? pieces[piece + 1] : kept;
      auto next = std::make_unique<TTripLog>();
      next->InitializeImport();
      next->Header = log->Header;
      next->Notes = log->Notes;
      next->Points.assign(log->Points.begin() + std::ptrdiff_t(from), log->Points.begin() + std::ptrdiff_t(to));
      if (trackLogs_.count(log)) trackLogs_.insert(next.get());
      targets.push_back(next.get());
      at = result_.Logs.insert(at + 1, std::move(next));
    }
    if (pieces.size() > 1) {
      log->Points.resize(pieces[1]);
      log->Points.shrink_to_fit();
    }
    for (size_t piece = 0; piece < pieces.size(); ++piece) {
      TTripLog& target = *targets[piece];
      const size_t from = pieces[piece];
      for (size_t k = 0; k < target.Points.size(); ++k)
        target.Points[k].RelativeTime = float(times[from + k] - times[from]);
      target.Header.StartTime = times[from];
    }
    std::vector<double>().swap(times);
    for (TTripLog* target : targets) {
      target->Initialize(false);
      target->DigitalSignatureStatus = DSNotSigned;
    }
  }

  // The trkpt being read goes, with what was read of it, for one of its values.
  void dropBadValue(const QString& what) {
    PointSide& s = side(log_);
    log_->Points.pop_back();
    s.times.pop_back();
    s.numbers.pop_back();
    if (result_.Skips.BadValue++ == 0)
      result_.Skips.FirstBadValue = ImportPointName(s.seen, log_->Header.Name.get()) + QStringLiteral(": ") + what;
    trkpt_ = false;
  }

  // In a file that holds a timed track, a trip log made of placemarks whose
  // times all lie within the track's is the track's start and end markers
  // (a phone's export): no trip log of its own, its points counted.
  void dropTrackMarkers() {
    constexpr double kMarkerSlackDays = 60.0 / kSecondsPerDay;
    std::vector<std::pair<double, double>> spans;
    for (const auto& log : result_.Logs)
      if (trackLogs_.count(log.get()) && log->PointCount() > 0)
        spans.emplace_back(double(log->Header.StartTime),
                           log->Header.StartTime + std::fabs(double(log->Points.back().RelativeTime)));
    if (spans.empty()) return;
    for (auto it = result_.Logs.begin(); it != result_.Logs.end();) {
      const TTripLog& log = **it;
      bool within = !trackLogs_.count(&log) && log.PointCount() > 0;
      for (int i = 0; within && i < log.PointCount(); ++i) {
        const double t = log.Header.StartTime + std::fabs(double(log.Points[size_t(i)].RelativeTime));
        within = std::any_of(spans.begin(), spans.end(), [&](const std::pair<double, double>& span) {
          return t >= span.first - kMarkerSlackDays && t <= span.second + kMarkerSlackDays;
        });
      }
      if (!within) {
        ++it;
        continue;
      }
      if (result_.Skips.TrackMarkers == 0) result_.Skips.FirstTrackMarker = ImportPointName(1, log.Header.Name.get());
      result_.Skips.TrackMarkers += log.PointCount();
      it = result_.Logs.erase(it);
    }
  }

  void countPoint() {
    ++pointsSeen_;
    if (progress_ && pointsSeen_ % 100 == 0) progress_(pointsSeen_);
  }

  // The time of the last point; the trip log is timed when it is finished.
  // Whether the text was a time.
  bool setTime(const QString& text) {
    // A time that cannot be read leaves the point without time, as a
    // missing one does (rather than a time 0 days after 1899).
    const TDateTime t = GetDateTimeFromString(text);
    if (t == 0) return false;
    side(log_).times.back() = t;
    return true;
  }

  static bool onEarth(double lonDeg, double latDeg) { return std::fabs(latDeg) <= 90 && std::fabs(lonDeg) <= 360; }

  void setPosition(TTripLogPoint& p, double lonDeg, double latDeg, double altM, bool setAltitude) {
    const double lon = lonDeg * kImportRadiansPerDegree, lat = latDeg * kImportRadiansPerDegree;
    if (log_->PointCount() == 1) {
      log_->Header.ReferenceLongitude = lon;
      log_->Header.ReferenceLatitude = lat;
      if (setAltitude) log_->Header.ReferenceAltitude = altM;
    }
    p.RelativeLongitude = float(WrapLongitudeRadians(lon - log_->Header.ReferenceLongitude));
    p.RelativeLatitude = float(lat - log_->Header.ReferenceLatitude);
    if (setAltitude) p.RelativeAltitude = float(altM - log_->Header.ReferenceAltitude);
  }

  // A course or heading in degrees clockwise from north, kept within -180
  // to 180: GPX writes 0 to 360, this program's own files -180 to 180; any
  // other value is no reading (rather than taken round and round): false
  // with why, in the words of the warning.
  static bool headingRadians(double degrees, const char* what, const QString& text, double& radians, QString& why) {
    if (!(degrees >= -180 && degrees <= 360)) {
      why = QStringLiteral("%1 \"%2\" is not between -180 and 360 degrees")
                .arg(QLatin1String(what), text.trimmed().left(40));
      return false;
    }
    if (degrees > 180) degrees -= 360;
    radians = degrees * kImportRadiansPerDegree;
    return true;
  }

  // The point just met goes, with what was read of it, for a value outside
  // what a receiver reports.
  void countOutOfRange(int number, const QString& what) {
    if (result_.Skips.OutOfRange++ == 0)
      result_.Skips.FirstOutOfRange = ImportPointName(number, log_->Header.Name.get()) + QStringLiteral(": ") + what;
  }
  void dropOutOfRange(const QString& what) {
    PointSide& s = side(log_);
    log_->Points.pop_back();
    s.times.pop_back();
    s.numbers.pop_back();
    countOutOfRange(s.seen, what);
    trkpt_ = false;
  }

  void rename(const QString& name) {
    if (log_ && log_->PointCount() <= 1) log_->Header.Name.set(name.trimmed());
  }

  // A trip log's first point without a time cannot be placed in time, and
  // as the first point it would hold the reference position and the trip
  // log's name: it is set aside at once, counted as a point without time, so
  // that the first point with a time starts the trip log.
  void setAsideUntimedFirst(TTripLog* log) {
    if (!log || log->PointCount() != 1) return;
    PointSide& s = side(log);
    if (s.times.size() != 1 || !std::isnan(s.times[0])) return;
    log->Points.pop_back();
    s.times.clear();
    s.numbers.clear();
    log->Header.ReferenceAltitude = 0;
    ++result_.Skips.NoTime;
  }

  // ---- events
  void startElement(E name) override {
    // Inside a placemark, documents, folders and placemarks are not
    // structure: the point being read stays the last of its trip log.
    if (placemark_ && (name == E::Document || name == E::Folder || name == E::Placemark)) name = E::Other;
    path_.push_back(name);
    ++open_[size_t(name)];
    if (path_.size() == 1) {
      result_.RootNamespace = namespaceUri();
      kind_ = rootKind(name, result_.RootNamespace);
      result_.Recognised = kind_ != Kind::Other;
      result_.Root = qualifiedName();
      return;
    }
    if (kind_ == Kind::Kml)
      kmlStart(name);
    else if (kind_ == Kind::Gpx)
      gpxStart(name);
  }

  void endElement() override {
    if (path_.empty()) return;
    const E name = path_.back();
    if (kind_ == Kind::Kml)
      kmlEnd(name);
    else if (kind_ == Kind::Gpx)
      gpxEnd(name);
    --open_[size_t(name)];
    path_.pop_back();
  }

  // KML
  void kmlStart(E name) {
    if (track_ > 0) {
      // Inside a gx:Track only its when and gx:coord lists count, and the
      // tracks of a gx:MultiTrack.
      if (name == E::Track)
        startTrack();
      else if ((name == E::when || name == E::coord) && isChildOf(E::Track))
        capture();
      return;
    }
    if (name == E::Document && !log_) {
      log_ = startLog(TLUnverifiedKmlFileImport);
      owners_.push_back({path_.size(), log_});
    } else if (name == E::Folder) {
      setAsideUntimedFirst(log_);
      if (!log_ || log_->PointCount() > 0) {
        log_ = startLog(TLUnverifiedKmlFileImport);
        owners_.push_back({path_.size(), log_});
      }
    } else if (name == E::name &&
               (isChildOf(E::Document) || isChildOf(E::Folder) || (placemark_ && isChildOf(E::Placemark)))) {
      capture();
    } else if (name == E::Placemark) {
      placemark_ = true;
      pending_ = PendingPlacemark{};
    } else if (placemark_ && (name == E::Track || name == E::MultiTrack)) {
      // The track's own trip log, finished and named with the placemark:
      // the placemark's name may come after the track.
      if (!trackLog_) {
        trackLog_ = startLog(TLUnverifiedKmlFileImport);
        trackLogs_.insert(trackLog_);
        // Named at once when the name came first, for the warnings about
        // its points.
        if (const QString named = pending_.name.trimmed(); !named.isEmpty()) trackLog_->Header.Name.set(named);
      }
      track_ = path_.size();
      placemarkLog_ = log_;
      log_ = trackLog_;
      if (name == E::Track) startTrack();
    } else if (placemark_) {
      const bool geometry = inside(E::Point) || inside(E::Polygon) || inside(E::LineString) || inside(E::TimeStamp) ||
                            inside(E::TimeSpan);
      if (geometry && name == E::coordinates) {
        if (!pending_.hasPosition) {
          captureWords();
          coordinatesWords_ = true;
          pending_.isPath = !inside(E::Point) && (inside(E::LineString) || inside(E::Polygon));
        }
      } else if (geometry && (name == E::begin || name == E::when))
        capture();
      else if (name == E::Data && inside(E::ExtendedData)) {
        dataName_ = attribute("name");
        dataValue_.clear();
      } else if (name == E::value && isChildOf(E::Data))
        capture();
    }
  }

  void kmlEnd(E name) {
    if (track_ > 0) {
      if (name == E::when && capturing_) {
        trackTimes_.push_back(capturedValue());
        pairTrack();
      } else if (name == E::coord && capturing_) {
        trackCoords_.push_back(readTrackCoord(capturedValue()));
        pairTrack();
      } else if (name == E::Track) {
        endTrack();
      }
      if (path_.size() == track_) {
        track_ = 0;
        log_ = placemarkLog_;
      }
      return;
    }
    if (name == E::name && capturing_) {
      if (isChildOf(E::Placemark))
        pending_.name = captured();
      else
        rename(captured());
    } else if (placemark_ && name == E::coordinates && coordinatesWords_) {
      endWords();
      coordinatesWords_ = false;
      // Coordinates without a tuple: the placemark has no position to give.
      if (!pending_.hasPosition && pending_.badPosition.isEmpty())
        pending_.badPosition = QStringLiteral("it has no coordinates");
    } else if (placemark_ && (name == E::begin || name == E::when) && capturing_) {
      pending_.time = capturedValue();
    } else if (placemark_ && name == E::value && capturing_) {
      dataValueCut_ = capturedWasCut();  // refused only where the value is read
      dataValue_ = captured();
    } else if (placemark_ && name == E::Data) {
      kmlData();
    } else if (name == E::Placemark) {
      endPlacemark();
      placemark_ = false;
    }
    if (!owners_.isEmpty() && owners_.back().first == path_.size()) {
      finishLog(owners_.back().second);
      owners_.pop_back();
      // Later events go to the innermost trip log still open.
      log_ = owners_.isEmpty() ? nullptr : owners_.back().second;
    }
  }

  // Only the first tuple of a placemark counts.
  void word(const QString& first) override {
    stopWords();
    if (pending_.hasPosition || !pending_.badPosition.isEmpty() || !placemark_) return;
    const QStringList parts = first.split(QLatin1Char(','));
    double lon = 0, lat = 0, alt = 0;
    // Coordinates that cannot be read cost their placemark, not the file.
    if (parts.size() < 2 || readNumber(parts[0], lon) != NumberRead::Ok ||
        readNumber(parts[1], lat) != NumberRead::Ok ||
        (parts.size() >= 3 && readNumber(parts[2], alt) == NumberRead::Bad) || !altitudeInRange(alt) ||
        !onEarth(lon, lat)) {
      pending_.badPosition = QStringLiteral("coordinates \"%1\"").arg(first.left(60));
      return;
    }
    pending_.longitude = lon;
    pending_.latitude = lat;
    pending_.altitude = alt;
    pending_.hasPosition = true;
  }

  // A placemark is a fix when it has a position and, unless it is a point,
  // a time: a marker with a time but no position is none, nor is a path
  // without a time; a placemark with a track has been its own trip log.
  // Coordinates that cannot be read cost the placemark alone, reported.
  void endPlacemark() {
    if (trackLog_) {
      const QString name = pending_.name.trimmed();
      if (!name.isEmpty()) trackLog_->Header.Name.set(name);
      finishLog(std::exchange(trackLog_, nullptr));
      return;
    }
    const bool timed = GetDateTimeFromString(pending_.time) != 0;
    if (pending_.isPath && !timed) {
      if (pending_.hasPosition) ++result_.UntimedPaths;
      return;
    }
    if (!pending_.hasPosition && pending_.badPosition.isEmpty()) {
      if (!timed) return;
      ++result_.UnplacedPlacemarks;
      // Whether it lost its position or marks a track's start or end is
      // known when its trip log is finished.
      if (!log_) return;
      PointSide& s = side(log_);
      ++s.seen;
      if (s.unplaced++ == 0)
        s.firstUnplaced = ImportPointName(s.seen, log_->Header.Name.get()) + QStringLiteral(": it has no coordinates");
      return;
    }
    if (pending_.hasPosition && !timed) ++result_.UntimedPlacemarks;
    // A placemark at the root of the text is a trip log of its own.
    TTripLog* own = log_ ? nullptr : startLog(TLUnverifiedKmlFileImport);
    if (own) log_ = own;
    if (pending_.hasPosition && !pending_.outOfRange.isEmpty()) {
      // A heading outside what a receiver reports costs its placemark.
      countOutOfRange(++side(log_).seen, pending_.outOfRange);
    } else if (pending_.hasPosition) {
      appendKmlPoint(pending_.longitude, pending_.latitude, pending_.altitude, pending_.time, pending_.fix);
    } else {
      ++side(log_).seen;
      skipBadPosition(pending_.badPosition);
    }
    if (own) {
      finishLog(own);
      log_ = nullptr;
    }
  }

  // A point of the current trip log at that place, with that time (none
  // when it cannot be read).
  void appendKmlPoint(double lon, double lat, double alt, const QString& time, const TTripLogPoint& fix) {
    setAsideUntimedFirst(log_);
    ++side(log_).seen;
    appendPoint();
    TTripLogPoint& p = log_->Points.back();
    p = fix;
    setPosition(p, lon, lat, alt, true);
    setTime(time);
    countPoint();
  }

  // gx:Track: the i-th when is the time of the i-th gx:coord, whether the
  // lists come one after the other or interleaved.
  struct TrackCoord {
    bool present = false;  // an empty gx:coord: a time without a position
    QString bad;           // the text of a gx:coord that gives no position
    double longitude = 0, latitude = 0, altitude = 0;
  };
  void startTrack() {
    ++result_.Tracks;
    trackTimes_.clear();
    trackCoords_.clear();
  }
  TrackCoord readTrackCoord(const QString& text) {
    TrackCoord c;
    QList<QStringView> values;  // longitude, latitude and altitude, separated by blanks
    const QStringView all(text);
    for (qsizetype i = 0; i < all.size();) {
      while (i < all.size() && isTupleBlank(all[i])) ++i;
      const qsizetype from = i;
      while (i < all.size() && !isTupleBlank(all[i])) ++i;
      if (i > from) values.push_back(all.mid(from, i - from));
      if (values.size() > 3) break;
    }
    if (values.isEmpty()) return c;
    c.present = true;
    if (values.size() < 2 || values.size() > 3 || readNumber(values[0], c.longitude) != NumberRead::Ok ||
        readNumber(values[1], c.latitude) != NumberRead::Ok ||
        (values.size() == 3 && readNumber(values[2], c.altitude) != NumberRead::Ok) || !altitudeInRange(c.altitude) ||
        !onEarth(c.longitude, c.latitude))
      c.bad = text.trimmed().left(60);
    return c;
  }
  // A gx:coord that cannot be read costs its point alone, as a trkpt does.
  void addTrackPoint(const TrackCoord& c, const QString& time) {
    if (!c.present) return;
    if (!c.bad.isEmpty()) {
      ++side(log_).seen;
      skipBadPosition(QStringLiteral("gx:coord \"%1\"").arg(c.bad));
      return;
    }
    ++result_.TrackPoints;
    if (GetDateTimeFromString(time) != 0) ++result_.TimedTrackPoints;
    appendKmlPoint(c.longitude, c.latitude, c.altitude, time, TTripLogPoint{});
  }
  void pairTrack() {
    while (!trackTimes_.empty() && !trackCoords_.empty()) {
      addTrackPoint(trackCoords_.front(), trackTimes_.front());
      trackTimes_.pop_front();
      trackCoords_.pop_front();
    }
  }
  // Positions left without a time are points without time; times left
  // without a position are no points.
  void endTrack() {
    for (const TrackCoord& c : trackCoords_) addTrackPoint(c, QString());
    trackTimes_.clear();
    trackCoords_.clear();
  }

  void kmlData() {
    QString key = dataName_;
    key.remove(QLatin1Char('"'));
    int pos = 0;
    double number = 0;
    if (dataValue_.isEmpty()) return;
    const bool heading = key == QLatin1String("heading"), speed = key == QLatin1String("speed");
    if ((heading || speed) && dataValueCut_) tooLong(u"value");
    if (!GetNumberFromString(dataValue_, pos, number)) return;
    TTripLogPoint& p = pending_.fix;
    if (heading) {
      double radians = 0;
      QString why;
      if (headingRadians(number, "heading", dataValue_, radians, why))
        p.Heading = float(radians);
      else if (pending_.outOfRange.isEmpty())
        pending_.outOfRange = why;
    } else if (speed) {
      SpeedUnitIndex unit = ModelPreferences().Values().SpeedUnit;
      for (int u = 0; u < kSpeedUnitCount; ++u)
        if (dataValue_.contains(QLatin1String(kImportSpeedUnits[u]))) {
          unit = SpeedUnitIndex(u);
          break;
        }
      p.Speed = float(number / SpeedFactorOf(unit) * 0.44704);
    }
  }

  // GPX
  void gpxStart(E name) {
    if (name == E::wpt && isChildOf(E::gpx))
      ++result_.Waypoints;
    else if (name == E::rte && isChildOf(E::gpx))
      ++result_.Routes;
    else if (name == E::rtept && isChildOf(E::rte))
      ++result_.RoutePoints;
    if (name == E::trk && isChildOf(E::gpx)) {
      ++result_.Tracks;
      log_ = startLog(TLUnverifiedGpxFileImport);
      owners_.push_back({path_.size(), log_});
      trkpt_ = false;  // a trk nested inside a point's child belongs to no point
    } else if (!log_) {
      return;
    } else if ((name == E::name || name == E::desc) && isChildOf(E::trk)) {
      capture();
    } else if (name == E::trkpt && isChildOf(E::trkseg)) {
      const QString latText = attribute("lat"), lonText = attribute("lon");
      double lat = 0, lon = 0;
      const NumberRead la = readNumber(latText, lat);
      const NumberRead lo = readNumber(lonText, lon);
      ++side(log_).seen;
      trkpt_ = la == NumberRead::Ok && lo == NumberRead::Ok && onEarth(lon, lat);
      if (!trkpt_) {
        // A point without a readable position is skipped alone.
        skipBadPosition(QStringLiteral("lat \"%1\" lon \"%2\"").arg(latText.left(40), lonText.left(40)));
        return;
      }
      setAsideUntimedFirst(log_);
      appendPoint();
      setPosition(log_->Points.back(), lon, lat, 0, false);
      ++result_.TrackPoints;
      countPoint();
    } else if (trkpt_ && isChildOf(E::trkpt) &&
               (name == E::ele || name == E::time || name == E::course || name == E::speed)) {
      capture();
    }
  }

  void gpxEnd(E name) {
    if (capturing_ && log_ && isChildOf(E::trk)) {
      const QString& text = captured();
      if (name == E::name)
        log_->Header.Name.set(text.trimmed());
      else
        log_->Notes = text.toUtf8();
    } else if (capturing_ && trkpt_ && log_ && !log_->Points.empty()) {
      const QString& text = capturedValue();
      TTripLogPoint& p = log_->Points.back();
      if (name == E::time) {
        if (setTime(text)) ++result_.TimedTrackPoints;
        return;
      }
      double v = 0;
      const NumberRead n = readNumber(text, v);
      if (n == NumberRead::Bad) {
        // A value that is no number ("NaN") costs its point, as an
        // unreadable position does.
        dropBadValue(QStringLiteral("%1 \"%2\"").arg(elementName(), text.trimmed().left(40)));
        return;
      }
      if (n == NumberRead::Absent) return;
      // A value outside what a receiver reports costs its point, as one
      // that is no number does.
      if (name == E::ele && !altitudeInRange(v)) {
        dropOutOfRange(QStringLiteral("ele \"%1\" is not between %2 and %3 metres")
                           .arg(text.trimmed().left(40))
                           .arg(kImportMinAltitudeM)
                           .arg(kImportMaxAltitudeM));
        return;
      }
      if (name == E::speed && !(v >= 0 && v <= kImportMaxSpeedMps)) {
        dropOutOfRange(QStringLiteral("speed \"%1\" is not between 0 and %2 m/s")
                           .arg(text.trimmed().left(40))
                           .arg(kImportMaxSpeedMps, 0, 'f', 1));
        return;
      }
      if (name == E::ele) {
        if (log_->PointCount() == 1) log_->Header.ReferenceAltitude = v;
        p.RelativeAltitude = float(v - log_->Header.ReferenceAltitude);
      } else if (name == E::course) {
        double radians = 0;
        QString why;
        if (!headingRadians(v, "course", text, radians, why)) {
          dropOutOfRange(why);
          return;
        }
        p.Heading = float(radians);
      } else {
        p.Speed = float(v);
      }
    } else if (name == E::trkpt) {
      trkpt_ = false;
    }
    if (!owners_.isEmpty() && owners_.back().first == path_.size()) {
      finishLog(owners_.back().second);
      owners_.pop_back();
      log_ = owners_.isEmpty() ? nullptr : owners_.back().second;
    }
  }

  int number_;
  std::function<void(int)> progress_;
  TXmlTripLogImport result_;
  Kind kind_ = Kind::None;
  std::vector<E> path_;
  int open_[size_t(E::Count)] = {};
  // The depth of each element that started a trip log, with its trip log.
  QList<std::pair<qsizetype, TTripLog*>> owners_;
  TTripLog* log_ = nullptr;
  bool placemark_ = false;
  // What the placemark being read holds; it becomes a point at its end.
  struct PendingPlacemark {
    bool hasPosition = false;
    // Why its coordinates give no position; empty: they do, or it has none.
    QString badPosition;
    bool isPath = false;                               // the position is a LineString's or Polygon's first vertex
    double longitude = 0, latitude = 0, altitude = 0;  // degrees, metres
    QString time;                                      // the last begin or when
    QString name;
    TTripLogPoint fix;  // speed and heading of its ExtendedData
    QString outOfRange;  // why a value of its ExtendedData is no reading
  } pending_;
  // A gx:Track or gx:MultiTrack being read: its trip log, the depth of the
  // element, the trip log of the placemark's container, and the times and
  // positions not yet paired.
  TTripLog* trackLog_ = nullptr;
  qsizetype track_ = 0;
  TTripLog* placemarkLog_ = nullptr;
  std::deque<QString> trackTimes_;
  std::deque<TrackCoord> trackCoords_;
  bool coordinatesWords_ = false;
  bool trkpt_ = false;
  QString dataName_, dataValue_;
  bool dataValueCut_ = false;
  int pointsSeen_ = 0;
  std::unordered_map<const TTripLog*, PointSide> sides_;
  // The trip logs of gx:Tracks.
  std::unordered_set<const TTripLog*> trackLogs_;
};

// KML placemarks and GPX waypoints as waypoints: every coordinate tuple
// of a placemark's Point, LineString or Polygon makes one, named after the
// placemark; a wpt makes one from its lat and lon.
class XmlWaypointReader : public ChunkedXmlReader {
 public:
  XmlWaypointReader(QIODevice& device, const std::function<bool(int&)>& acceptID)
      : ChunkedXmlReader(device), acceptID_(acceptID) {}

  TXmlWaypointImport Run() {
    RunToEnd();
    return std::move(result_);
  }

 private:
  void startElement(E name) override {
    path_.push_back(name);
    if (path_.size() == 1) {
      kind_ = rootKind(name, namespaceUri());
      result_.Recognised = kind_ != XmlKind::Other;
      return;
    }
    if (kind_ == XmlKind::Kml) {
      if (name == E::Placemark && !placemark_) {
        placemark_ = true;
        name_.clear(), description_.clear(), vertices_.clear();
      } else if (placemark_ && name == E::coordinates) {
        captureWords();
      } else if (placemark_ && parent() == E::Placemark && (name == E::name || name == E::description)) {
        capture();
      }
    } else if (kind_ == XmlKind::Gpx) {
      if (name == E::wpt && !waypoint_) {
        double lat = 0, lon = 0;
        waypoint_ = readNumber(attribute("lat"), lat) == NumberRead::Ok &&
                    readNumber(attribute("lon"), lon) == NumberRead::Ok && std::fabs(lat) <= 90 &&
                    std::fabs(lon) <= 360;
        if (!waypoint_) return;  // a waypoint without a position is skipped
        latitude_ = lat * kImportRadiansPerDegree, longitude_ = lon * kImportRadiansPerDegree;
        name_.clear(), description_.clear();
      } else if (waypoint_ && parent() == E::wpt && (name == E::name || name == E::desc)) {
        capture();
      }
    }
  }

  void endElement() override {
    if (path_.empty()) return;
    const E name = path_.back();
    if (name == E::coordinates) {
      endWords();
    } else if (capturing_) {
      const QString text = captured();
      if (name == E::name)
        name_ = text;
      else
        description_ = text;
    }
    if (placemark_ && name == E::Placemark) {
      finishPlacemark();
      placemark_ = false;
    } else if (waypoint_ && name == E::wpt) {
      append(latitude_, longitude_, true);
      waypoint_ = false;
    }
    path_.pop_back();
  }

  E parent() const { return path_.size() >= 2 ? path_[path_.size() - 2] : E::Other; }

  // One "lon,lat[,alt]" tuple of the placemark's geometry, altitude ignored.
  void word(const QString& tuple) override {
    const QStringList parts = tuple.split(QLatin1Char(','));
    double lon = 0, lat = 0;
    if (parts.size() < 2 || readNumber(parts[0], lon) != NumberRead::Ok || readNumber(parts[1], lat) != NumberRead::Ok)
      fail(QStringLiteral("\"%1\" are no coordinates").arg(tuple.left(60)));
    if (std::fabs(lat) > 90 || std::fabs(lon) > 360) fail(QStringLiteral("a position outside the earth"));
    vertices_.push_back({lat * kImportRadiansPerDegree, lon * kImportRadiansPerDegree});
  }

  // Every vertex of the placemark (its name may come after its geometry);
  // all vertices take the ID the first one found.
  void finishPlacemark() {
    bool first = true;
    for (const auto& [latitude, longitude] : vertices_) {
      append(latitude, longitude, first);
      first = false;
    }
    vertices_.clear();
  }

  // Appends one waypoint named from the pending name and description: an
  // "ID:" or "#" number of the name (else of the description) is cut out
  // and becomes its ID number when accepted; with First the ID found
  // replaces the one of the previous vertex.
  void append(double latitude, double longitude, bool first) {
    TGPSWaypoint w;
    w.Latitude = latitude;
    w.Longitude = longitude;
    QString name = name_, description = description_;
    int found = 0;
    const QString id = QStringLiteral("ID:"), hash = QStringLiteral("#");
    (void)(ExtractIDAfterLabel(name, id, found, acceptID_) || ExtractIDAfterLabel(name, hash, found, acceptID_) ||
           ExtractIDAfterLabel(description, id, found, acceptID_) ||
           ExtractIDAfterLabel(description, hash, found, acceptID_));
    if (name.isEmpty() && description.isEmpty()) name = name_, description = description_;
    if (first || idNumber_ == 0) idNumber_ = found;
    if (idNumber_ > 0) w.IDNumber = idNumber_;
    w.Identification = name.isEmpty() ? QString::fromLatin1(kImportedFromCoordinateFile) : name;
    w.Comment = description;
    result_.Waypoints.push_back(std::move(w));
  }

  std::function<bool(int&)> acceptID_;
  TXmlWaypointImport result_;
  XmlKind kind_ = XmlKind::None;
  std::vector<E> path_;
  bool placemark_ = false, waypoint_ = false;
  QString name_, description_;
  std::vector<std::pair<double, double>> vertices_;  // latitude, longitude in radians
  double latitude_ = 0, longitude_ = 0;
  int idNumber_ = 0;
};

}  // namespace

TXmlTripLogImport ReadTripLogsFromXml(QIODevice& Device, int FirstNumber, const std::function<void(int)>& Progress) {
  XmlTripLogReader reader(Device, FirstNumber, Progress);
  return reader.Run();
}

TXmlWaypointImport ReadWaypointsFromXml(QIODevice& Device, const std::function<bool(int& id)>& AcceptID) {
  XmlWaypointReader reader(Device, AcceptID);
  return reader.Run();
}

QString InvalidTimesWarning(int PointsImported, int InvalidTimes) {
  return QStringLiteral(
             "Of the %1 GPS points imported, %2 are invalid because they have no associated time stamp\nThese invalid "
             "points were skipped altogether.")
      .arg(PointsImported)
      .arg(InvalidTimes);
}

namespace {

// "1 waypoint", "3 waypoints".
QString counted(int n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace

namespace {

// "It holds 1 track of 5 points, 5 with a time and 2 waypoints."; empty when
// it holds none of these.
QString heldText(const TXmlTripLogImport& Read) {
  QStringList held;
  if (Read.Tracks > 0) {
    if (Read.TrackPoints == 0)
      held << counted(Read.Tracks, "track without points", "tracks without points");
    else
      held << QStringLiteral("%1 of %2, %3")
                  .arg(counted(Read.Tracks, "track", "tracks"), counted(Read.TrackPoints, "point", "points"),
                       Read.TimedTrackPoints == 0 ? QStringLiteral("none with a time")
                                                  : QStringLiteral("%1 with a time").arg(Read.TimedTrackPoints));
  }
  if (Read.UntimedPlacemarks > 0)
    held << counted(Read.UntimedPlacemarks, "placemark with a position but no time",
                    "placemarks with a position but no time");
  if (Read.UntimedPaths > 0) held << counted(Read.UntimedPaths, "path without times", "paths without times");
  if (Read.UnplacedPlacemarks > 0)
    held << counted(Read.UnplacedPlacemarks, "placemark with a time but no position",
                    "placemarks with a time but no position");
  if (Read.Waypoints > 0) held << counted(Read.Waypoints, "waypoint", "waypoints");
  if (Read.Routes > 0)
    held << QStringLiteral("%1 of %2")
                .arg(counted(Read.Routes, "route", "routes"), counted(Read.RoutePoints, "point", "points"));
  if (held.isEmpty()) return {};
  const QString last = held.takeLast();
  return QStringLiteral("It holds %1.")
      .arg(held.isEmpty() ? last : held.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
}

}  // namespace

QString NoTripLogInXmlWarning(const QString& SourceName, const TXmlTripLogImport& Read) {
  QString text = QStringLiteral("\"%1\" holds no GPS points with times: no trip log was imported.\n").arg(SourceName);
  if (!Read.Recognised) {
    const QString ns = Read.RootNamespace.isEmpty() ? QStringLiteral("without a namespace")
                                                    : QStringLiteral("of the namespace \"%1\"").arg(Read.RootNamespace);
    return text + QStringLiteral("It is neither KML nor GPX 1.x text: its root element is <%1> %2.").arg(Read.Root, ns);
  }
  const QString held = heldText(Read);
  return text + (held.isEmpty() ? QStringLiteral("It holds no track, route, waypoint or placemark.") : held);
}

QString NoDotsInXmlWarning(const QString& SourceName, const TXmlTripLogImport& Read) {
  QString text =
      QStringLiteral("%1 holds no waypoint or placemark with a position: no dots were made to connect into arteries.")
          .arg(SourceName);
  if (const QString held = heldText(Read); !held.isEmpty()) text += QLatin1Char('\n') + held;
  if (Read.Tracks > 0 && Read.TrackPoints > 0)
    text += QStringLiteral("\nA track is a trip log: paste it into the trip log list of the GPS View to import it.");
  return text;
}

namespace {
constinit TServiceSlot<ITripLogImportProgress> importProgress;
}  // namespace

ITripLogImportProgress& TripLogImportProgress() { return importProgress.Get(); }
void SetTripLogImportProgress(ITripLogImportProgress* progress) { importProgress.Set(progress); }
bool TripLogImportProgressInstalled() { return importProgress.Installed(); }

namespace {
[[maybe_unused]] const bool kTripLogImportProgressListed =
    importProgress.Register("ITripLogImportProgress", {"Open", "Show", "Close"});

// The progress window for the length of one import.
class ImportProgressWindow {
 public:
  ImportProgressWindow() {
    TripLogImportProgress().Open();
    show(QStringLiteral("Reading document"));
  }
  ~ImportProgressWindow() { TripLogImportProgress().Close(); }
  ImportProgressWindow(const ImportProgressWindow&) = delete;
  ImportProgressWindow& operator=(const ImportProgressWindow&) = delete;
  void show(const QString& text) { TripLogImportProgress().Show(text); }
};

}  // namespace

QString ImportedPointsProgressText(int Points) { return QStringLiteral("%1 trip logs points imported").arg(Points); }

int ImportXmlTripLogs(QIODevice& Device, const QString& SourceName) {
  TTripLogCollection& trips = TripLogCollection();
  const int countBefore = trips.GetTripLogCount();
  TXmlTripLogImport read;
  try {
    ImportProgressWindow window;
    read = ReadTripLogsFromXml(Device, countBefore + 1,
                               [&window](int points) { window.show(ImportedPointsProgressText(points)); });
  } catch (const EXmlImportError& e) {
    throw EReadError(QStringLiteral("\"%1\" cannot be imported: %2.")
                         .arg(SourceName, QString::fromStdString(e.what()))
                         .toUtf8()
                         .constData());
  }
  const int added = int(read.Logs.size());
  for (auto& log : read.Logs) trips.InsertLog(trips.GetTripLogCount(), std::move(log));
  if (added > 0) {
    DocumentUndoList().Add(std::make_unique<TUndoImportTripLog>(countBefore));
    Doc().DocumentSaved = false;
  }
  // Nothing added is told with what the text held instead, followed by the
  // points passed over for a reason that count leaves unsaid (the points
  // without time are part of what it held).
  if (added == 0 || read.Skips.Any()) {
    MessageRequest request;
    if (added > 0) {
      request.text = ImportSkipsWarning(read.PointsImported, read.Skips);
    } else {
      request.text = NoTripLogInXmlWarning(SourceName, read);
      TImportSkips why = read.Skips;
      why.NoTime = 0;
      if (why.Any()) request.text += QStringLiteral("\n\n") + ImportSkipsWarning(read.PointsImported, why);
    }
    request.type = mtWarning;
    request.buttons = btn(mbOK);
    messageSink().ask(request);
  }
  return added;
}

int ImportXmlTripLogFile(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EReadError(
        QStringLiteral("\"%1\" could not be opened: %2").arg(FileName, file.errorString()).toUtf8().constData());
  return ImportXmlTripLogs(file, FileName);
}

bool GetNumberFromString(const QString& Line, int& StartingPos, double& Number) {
  int i = std::max(StartingPos, 0);
  while (i < Line.size() && !isNumberStart(Line[i])) ++i;
  if (i >= Line.size()) {
    StartingPos = int(Line.size());
    return false;
  }
  const int start = i++;
  while (i < Line.size() && (Line[i].isDigit() || Line[i] == QLatin1Char('.'))) ++i;
  StartingPos = i;
  bool ok = false;
  Number = QStringView(Line).mid(start, i - start).toDouble(&ok);
  return ok && std::isfinite(Number);
}

namespace {

int digitsAt(QStringView s, qsizetype at, int count) {
  int v = 0;
  for (int i = 0; i < count; ++i) {
    const char16_t c = s[at + i].unicode();
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// "yyyy-mm-ddThh:mm:ss[.f]Z", the form nearly every GPX and KML file uses,
// without building strings; false when the text has another form.
bool quickUtcDateTime(QStringView s, TDateTime& out) {
  if (s.size() < 20 || s[4] != u'-' || s[7] != u'-' || s[10] != u'T' || s[13] != u':' || s[16] != u':' ||
      s.back() != u'Z')
    return false;
  const int y = digitsAt(s, 0, 4), mo = digitsAt(s, 5, 2), d = digitsAt(s, 8, 2), h = digitsAt(s, 11, 2),
            mi = digitsAt(s, 14, 2), sec = digitsAt(s, 17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 60) return false;
  double fraction = 0;
  qsizetype i = 19;
  if (i < s.size() - 1) {
    if (s[i] != u'.') return false;
    double scale = 0.1;
    for (++i; i < s.size() - 1; ++i, scale /= 10) {
      const char16_t c = s[i].unicode();
      if (c < '0' || c > '9') return false;
      fraction += (c - '0') * scale;
    }
  }
  TDateTime date = 0;
  if (!TryEncodeDate(y, mo, d, date)) return false;
  out = date + (h * 3600.0 + mi * 60.0 + sec + fraction) / kSecondsPerDay;
  return true;
}

}  // namespace

TDateTime GetDateTimeFromString(const QString& Line) {
  TDateTime quick = 0;
  if (quickUtcDateTime(QStringView(Line).trimmed(), quick)) return quick;
  const QString s = Line.trimmed();
  const qsizetype t = s.indexOf(QLatin1Char('T'));
  if (t < 0) return 0;
  const QStringList date = s.left(t).split(QLatin1Char('-'));
  if (date.size() != 3) return 0;
  bool ok1 = false, ok2 = false, ok3 = false;
  const int year = date[0].toInt(&ok1), month = date[1].toInt(&ok2), day = date[2].toInt(&ok3);
  if (!ok1 || !ok2 || !ok3) return 0;
  QString time = s.mid(t + 1);
  double offsetDays = 0;
  if (time.endsWith(QLatin1Char('Z')) || time.endsWith(QLatin1Char('z'))) {
    time.chop(1);
  } else {
    qsizetype sign = time.indexOf(QLatin1Char('+'));
    if (sign < 0) sign = time.indexOf(QLatin1Char('-'));
    if (sign >= 0) {
      const QStringList off = time.mid(sign + 1).split(QLatin1Char(':'));
      bool okh = false, okm = true;
      const int oh = off[0].left(2).toInt(&okh);
      int om = 0;
      if (off.size() > 1)
        om = off[1].toInt(&okm);
      else if (off[0].size() == 4)
        om = off[0].mid(2).toInt(&okm);
      if (!okh || !okm) return 0;
      const double minutes = oh * 60.0 + om;
      offsetDays = (time[sign] == QLatin1Char('+') ? -minutes : minutes) / 1440.0;
      time = time.left(sign);
    }
  }
  const QStringList hms = time.split(QLatin1Char(':'));
  if (hms.size() != 3) return 0;
  bool okh = false, okm = false, oks = false;
  const int h = hms[0].toInt(&okh), m = hms[1].toInt(&okm);
  const double sec = hms[2].toDouble(&oks);
  if (!okh || !okm || !oks || h < 0 || h > 23 || m < 0 || m > 59 || !(sec >= 0 && sec < 61)) return 0;
  TDateTime d = 0;
  if (!TryEncodeDate(year, month, day, d)) return 0;
  return d + (h * 3600.0 + m * 60.0 + sec) / kSecondsPerDay + offsetDays;
}
