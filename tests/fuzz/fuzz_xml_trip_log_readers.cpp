// libFuzzer target: arbitrary UTF-8 text as KML or GPX read by both of the
// import's readers, expat (the text as it is) and QXmlStreamReader (the same
// text as UTF-16). Neither may crash, hang or hold memory beyond the points
// it keeps, and where both read the text they must give the same trip logs
// to the last bit. Where only one refuses it, the readers differ in what
// they take for well-formed, which is no fault of the import.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include <QBuffer>
#include <QStringDecoder>
#include <QStringEncoder>

#include "platform/Registry.h"
#include "triplog/TripLogXmlImport.h"

namespace {

std::optional<TXmlTripLogImport> read(const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  try {
    return ReadTripLogsFromXml(buffer, 1);
  } catch (const EXmlImportError&) {
    return std::nullopt;
  }
}

bool same(const TXmlTripLogImport& a, const TXmlTripLogImport& b) {
  if (a.Recognised != b.Recognised || a.PointsImported != b.PointsImported || a.Logs.size() != b.Logs.size() ||
      a.Skips.NoTime != b.Skips.NoTime || a.Skips.OutOfOrder != b.Skips.OutOfOrder ||
      a.Skips.Undated != b.Skips.Undated || a.Skips.BadPosition != b.Skips.BadPosition ||
      a.Skips.FirstBadPosition != b.Skips.FirstBadPosition || a.Tracks != b.Tracks || a.Root != b.Root ||
      a.RootNamespace != b.RootNamespace)
    return false;
  for (size_t l = 0; l < a.Logs.size(); ++l) {
    const TTripLog &x = *a.Logs[l], &y = *b.Logs[l];
    if (std::memcmp(&x.Header, &y.Header, sizeof x.Header) != 0 || x.Notes != y.Notes ||
        x.PointCount() != y.PointCount() ||
        (x.PointCount() > 0 && std::memcmp(x.Points.data(), y.Points.data(),
                                           sizeof(TTripLogPoint) * size_t(x.PointCount())) != 0))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<SettingsStore> settings = [] {
    auto s = makeMemorySettingsStore();
    SettingsStore::setGlobal(s.get());  // never the user's settings
    return s;
  }();
  if (std::memchr(data, 0, size)) return -1;
  QByteArray utf8(reinterpret_cast<const char*>(data), qsizetype(size));
  // A declaration would name one encoding for both forms: it is left out.
  if (utf8.startsWith("<?xml")) {
    const qsizetype end = utf8.indexOf("?>");
    if (end < 0) return -1;
    utf8.remove(0, end + 2);
  }
  if (utf8.startsWith("\xEF\xBB\xBF")) return -1;
  QStringDecoder decoder(QStringConverter::Utf8);
  const QString text = decoder(utf8);
  if (decoder.hasError()) return -1;
  QStringEncoder encoder(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
  const QByteArray utf16 = encoder(text);
  const std::optional<TXmlTripLogImport> byExpat = read(utf8), byQt = read(utf16);
  if (byExpat)
    for (const auto& log : byExpat->Logs)
      if (!log || log->PointCount() == 0) __builtin_trap();  // only trip logs with points are kept
  if (byExpat && byQt && !same(*byExpat, *byQt)) __builtin_trap();
  return 0;
}
