/*
 * Converts UTDF text between file bytes and lines. Reading loads the whole file within a size
 * limit, decodes it by its byte order mark or else as Windows-1252, and splits it at line ends.
 * Writing goes the other way, always in Windows-1252 with CR LF after each line, and hands the
 * finished bytes over in one atomic write.
 */
#include "utdf/UtdfText.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <array>

#include "platform/AtomicFile.h"

namespace {

// 0x80 to 0x9F of Windows-1252; 0 where the code page leaves a byte undefined
// (read as the control character of the same value, as Windows does).
constexpr std::array<char16_t, 32> kHighControls = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

QString DecodeWindows1252(const QByteArray& Bytes) {
  QString text(Bytes.size(), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  const uint8_t* in = reinterpret_cast<const uint8_t*>(Bytes.constData());
  for (qsizetype i = 0, n = Bytes.size(); i < n; ++i) {
    const uint8_t b = in[i];
    // Byte 0x80 becomes 0x20AC, while 0x81 has no entry and stays 0x81.
    out[i] = (b >= 0x80 && b <= 0x9F && kHighControls[b - 0x80] != 0) ? kHighControls[b - 0x80] : char16_t(b);
  }
  return text;
}

namespace {

char encode1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(uint8_t(c));
  // A control character goes back to its byte only where the table has no entry. Byte 0x80 would
  // be read back as 0x20AC, so the character 0x80 becomes '?' instead.
  if (c <= 0x9F) return kHighControls[c - 0x80] == 0 ? char(uint8_t(c)) : '?';
  for (int k = 0; k < 32; ++k)
    if (kHighControls[size_t(k)] == c) return char(uint8_t(0x80 + k));
  return '?';
}

}  // namespace

// Works by UTF-16 unit, one byte each, so a character stored as a surrogate pair comes out as two
// question marks.
QByteArray EncodeWindows1252(const QString& Text) {
  QByteArray bytes;
  bytes.resize(Text.size());
  char* out = bytes.data();
  for (qsizetype i = 0; i < Text.size(); ++i) out[i] = encode1252(Text.at(i).unicode());
  return bytes;
}

// A negative From counts as 0, and one past the end gives an empty list.
QStringList TUtdfLineBuffer::ToStringList(qsizetype From) const {
  QStringList lines;
  lines.reserve(std::max<qsizetype>(Count() - From, 0));
  for (qsizetype i = std::max<qsizetype>(From, 0); i < Count(); ++i) lines.append(Line(i).toString());
  return lines;
}

QByteArray TUtdfLineBuffer::ToWindows1252() const {
  // Room for each character as one byte plus CR LF per line. The buffer starts uninitialized, so
  // the last entry of ends_ must equal the text's length for it to be filled exactly.
  QByteArray bytes(text_.size() + 2 * Count(), Qt::Uninitialized);
  char* out = bytes.data();
  const char16_t* in = reinterpret_cast<const char16_t*>(text_.constData());
  qsizetype at = 0;
  for (const qsizetype end : ends_) {
    for (; at < end; ++at) *out++ = encode1252(in[at]);
    *out++ = '\r';
    *out++ = '\n';
  }
  return bytes;
}

QString DecodeUtdfText(const QByteArray& Bytes) {
  // The mark itself is cut off, or it would become the first character of the first line.
  if (Bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(Bytes.mid(3));
  if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF")) {
    QStringDecoder decoder(Bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return decoder(Bytes.mid(2));
  }
  return DecodeWindows1252(Bytes);
}

// CR, LF and CR LF each end one line, and a final line end adds no empty line: "a\r\nb\n\nc\n"
// gives "a", "b", "" and "c".
QStringList SplitUtdfLines(const QString& Text) {
  QStringList lines;
  const qsizetype n = Text.size();
  const QChar* text = Text.constData();
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c != u'\r' && c != u'\n') continue;
    lines.append(QString(text + start, i - start));
    if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.append(QString(text + start, n - start));
  return lines;
}

// Lines is emptied first, so it holds nothing after a failure, and Error then says why.
bool ReadUtdfTextFile(const QString& FileName, QStringList& Lines, QString& Error) {
  Lines.clear();
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    Error = file.errorString();
    return false;
  }
  if (file.size() > kMaxUtdfFileSize) {
    Error = QStringLiteral("The file is larger than %1 MB.").arg(kMaxUtdfFileSize / (1024 * 1024));
    return false;
  }
  // Read at most one byte past the limit: a file that grows meanwhile is
  // refused too. Into a buffer of the file's size (plus that byte), so that
  // no buffer of the limit's size is claimed for a small file.
  QByteArray bytes(file.size() + 1, Qt::Uninitialized);
  qint64 got = 0;
  while (got < bytes.size()) {
    const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += n;
    // A full buffer means the file outgrew its first size, as one byte was spare. It doubles up to
    // one byte past the limit, enough for the check below to notice the excess.
    if (got == bytes.size() && got <= kMaxUtdfFileSize)
      bytes.resize(std::min<qint64>(kMaxUtdfFileSize + 1, 2 * bytes.size()));  // it grew
  }
  // Drops the part of the buffer that was never filled.
  bytes.truncate(got);
  if (bytes.size() > kMaxUtdfFileSize) {
    Error = QStringLiteral("The file is larger than %1 MB.").arg(kMaxUtdfFileSize / (1024 * 1024));
    return false;
  }
  Lines = SplitUtdfLines(DecodeUtdfText(bytes));
  return true;
}

bool WriteUtdfTextFile(const QString& FileName, const QStringList& Lines, QString* Why) {
  QByteArray bytes;
  for (const QString& line : Lines) bytes += EncodeWindows1252(line) + "\r\n";
  return WriteFileAtomically(FileName, bytes, Why);
}
