#include "documents/FileKinds.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <functional>
#include <limits>

#include "platform/Delphi.h"

namespace {

constexpr qint64 kHeadBytes = 138;
// A UTDF file names a section near its top; other files (NMEA logs,
// shapefiles of hundreds of megabytes) are not read further than this.
constexpr qint64 kUtdfSectionWindow = 64 * 1024;
// Longest line examined; longer lines are looked at by their start only.
constexpr int kMaxLine = 4096;

// Calls `line` for every line of the device from its current position: the
// line without its end (LF or CR LF), cut to kMaxLine bytes (a longer line is
// passed once, by its start). `line` returns false to stop; reading also stops
// once the position reaches byteLimit, which `line` may move. Memory stays
// bounded whatever the file holds.
using LineHandler = std::function<bool(const QByteArray& line, qint64& byteLimit)>;

void scanLines(QIODevice& device, qint64 byteLimit, const LineHandler& line) {
  QByteArray current;
  bool passed = false;  // the current line went to `line` already
  char buffer[kMaxLine];
  while (device.pos() < byteLimit) {
    const qint64 n = device.readLine(buffer, sizeof buffer);
    if (n <= 0) break;
    const bool complete = buffer[n - 1] == '\n';
    if (!passed) {
      current.append(buffer, int(std::min<qint64>(n, kMaxLine - current.size())));
      if (complete || current.size() >= kMaxLine) {
        if (current.endsWith('\n')) current.chop(1);
        if (current.endsWith('\r')) current.chop(1);
        if (!line(current, byteLimit)) return;
        passed = true;
      }
    }
    if (complete) {
      current.clear();
      passed = false;
    }
  }
  if (!passed && !current.isEmpty() && device.atEnd()) {
    if (current.endsWith('\r')) current.chop(1);
    line(current, byteLimit);
  }
}

// A combined UTDF file as its import sees one: read in the encoding its
// byte-order mark names, trailing commas removed, a section found by its
// whole line without regard to case. A section may be missing (its table is
// then not read), so one section line near the top decides.
constexpr const char* kUtdfSections[] = {"[Network]", "[Timeplans]", "[Phases]", "[Lanes]", "[Nodes]", "[Links]"};

bool isUtdfSectionLine(QByteArrayView text) {
  while (text.endsWith(',')) text.chop(1);
  for (const char* section : kUtdfSections)
    if (text.compare(QByteArrayView(section), Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool hasUtdfSections(QIODevice& device) {
  if (!device.seek(0)) return false;
  const QByteArray bom = device.peek(3);
  if (bom.startsWith("\xFF\xFE") || bom.startsWith("\xFE\xFF")) {
    // UTF-16: the window's characters decoded; section names are ASCII.
    QStringDecoder decode(bom.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    device.read(2);
    const QString text = decode(device.read(2 * kUtdfSectionWindow));
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
      if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
      if (line.size() <= kMaxLine && isUtdfSectionLine(line.toLatin1())) return true;
    }
    return false;
  }
  bool found = false;
  bool first = true;
  scanLines(device, kUtdfSectionWindow, [&](const QByteArray& raw, qint64&) {
    QByteArrayView text = raw;
    if (first && text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
    first = false;
    found = isUtdfSectionLine(text);
    return !found;
  });
  return found;
}

}  // namespace

namespace {

bool rowHasExtension(const FileKindRow& row, const QString& extension) {
  for (const char* e : row.Extensions)
    if (e && extension.compare(QLatin1String(e), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// The part of the header that tells a diagram or template file.
QByteArray signature(const QByteArray& head) { return head.mid(2, 10); }

}  // namespace

FileTypeIndex FileNameType(const QString& FileName, bool CsvIsUtdf) {
  const int slash = FileName.lastIndexOf(QLatin1Char('/'));
  const int dot = FileName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot < slash) return OtherFile;
  const QString extension = FileName.mid(dot + 1);
  if (CsvIsUtdf && rowHasExtension(FileKind(NewUTDFFile), extension)) return NewUTDFFile;
  for (const FileKindRow& row : kFileKinds)
    if (row.Kind != NewUTDFFile && rowHasExtension(row, extension)) return row.Kind;
  return OtherFile;
}

namespace {

bool recogniseDiagramFile(const QByteArray& head, uint16_t& version) {
  const QByteArray s = signature(head);
  if (static_cast<uint8_t>(head[0]) != 1 || !s.startsWith("VORNAgm")) return false;
  version = static_cast<uint16_t>(StrToInt(QString::fromLatin1(s.mid(7, 3))));
  return true;
}

bool recogniseTemplateFile(const QByteArray& head, uint16_t& version) {
  if (signature(head) != "VORNTmplte") return false;
  version = static_cast<uint8_t>(head[0]);
  return true;
}

bool longerThanTextHeader(const QByteArray& head) {
  return head.size() > qsizetype(qstrlen(kDiagramTextHeader));
}

}  // namespace

bool RecogniseFileKind(FileTypeIndex kind, const QByteArray& head, QIODevice& stream, uint16_t& version) {
  // Every kind is named, so that a new one is a warning here until it is
  // decided whether its header tells it.
  switch (kind) {
    case DgmFile:
      return recogniseDiagramFile(head, version);
    case TplFile:
      return recogniseTemplateFile(head, version);
    case DgTFile:
      return longerThanTextHeader(head) && head.startsWith(kDiagramTextHeader);
    case NewUTDFFile:
      return longerThanTextHeader(head) && hasUtdfSections(stream);
    case EnhMetafile:
    case BmpFile:
    case PNGFile:
    case CoordFile:
    case ShapeFile:
    case KmlFile:
    case GpxFile:
    case CsvFile:
    case TsvFile:
    case NmeaFile:
    case AviMovieFile:
    case ConfigFile:
    case TripLogFile:
    case UserReportColumnFile:
    case OtherFile:
      return false;
  }
  return false;
}

void DetermineFileType(QIODevice& Stream, const QString& FileName, uint16_t& VersionNum, FileTypeIndex& FileType) {
  FileType = OtherFile;
  Stream.seek(0);
  const QByteArray head = Stream.read(kHeadBytes);
  if (head.size() <= 11) return;
  // Headers first, in the table's order: a diagram header wins over a UTDF
  // section line further down.
  for (const FileKindRow& row : kFileKinds) {
    if (row.Sniff != FileKindSniff::Header) continue;
    if (RecogniseFileKind(row.Kind, head, Stream, VersionNum)) {
      FileType = row.Kind;
      return;
    }
  }
  // A file too short for the text header is no file of a kind known by name.
  if (head.size() <= qsizetype(qstrlen(kDiagramTextHeader))) return;
  const FileTypeIndex byName = FileNameType(FileName, false);
  if (FileKind(byName).Sniff == FileKindSniff::NameAfterContent) FileType = byName;
}

namespace {

// Counts one line for the NMEA test.
struct NmeaCount {
  qint64 lines = 0;
  qint64 nmea = 0;

  void add(QByteArrayView line) {
    qsizetype i = 0;
    while (i < line.size() && static_cast<uint8_t>(line[i]) <= ' ') ++i;
    QByteArrayView t = line.sliced(i);
    if (t.startsWith('"')) t = t.sliced(1);
    if (t.endsWith('"')) t.chop(1);
    if (t.isEmpty()) return;
    ++lines;
    // A sentence: '$', the talker (GP, GN, IN, ...) or 'P' and a maker's
    // letters, then the sentence type: capitals and digits.
    const auto capital = [&](qsizetype k) { return k < t.size() && t[k] >= 'A' && t[k] <= 'Z'; };
    const auto capitalOrDigit = [&](qsizetype k) { return capital(k) || (k < t.size() && t[k] >= '0' && t[k] <= '9'); };
    if (t[0] == '$' && capital(1) && capital(2) && capitalOrDigit(3) && capitalOrDigit(4)) ++nmea;
  }
  bool result() const { return nmea > lines / 2; }
};

}  // namespace

bool IsNmeaDataType(const QStringList& Lines) {
  NmeaCount count;
  for (const QString& line : Lines) count.add(line.left(kMaxLine).toUtf8());
  return count.result();
}

bool IsNmeaFileType(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  NmeaCount count;
  scanLines(file, std::numeric_limits<qint64>::max(), [&](const QByteArray& line, qint64&) {
    count.add(line);
    return true;
  });
  return count.result();
}

bool IsValidFileNameChar(char32_t Ch) {
  if (QChar::isLetter(Ch) || QChar::isDigit(Ch) || Ch == U' ') return true;
  static constexpr char32_t kAllowed[] = U"!#$%&()+,-.;=@[]^_{}~`";
  for (char32_t c : kAllowed)
    if (c != 0 && c == Ch) return true;
  return false;
}

bool IsValidKMLFileNameChar(char32_t Ch) { return Ch != U'#' && IsValidFileNameChar(Ch); }

QString MakeLegalFileName(const QString& Text) {
  QList<uint> codes = Text.toUcs4();
  bool onlyDots = !codes.isEmpty();
  for (uint& c : codes) {
    if (!IsValidFileNameChar(c)) c = U'_';
    if (c != U'.') onlyDots = false;
  }
  if (onlyDots)
    for (uint& c : codes) c = U'_';
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData()), codes.size());
}
