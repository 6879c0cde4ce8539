// libFuzzer target: arbitrary bytes as the desktop's list of recently used
// documents, to which the program adds a diagram it opened or saved. A list
// it cannot read stays as it was, byte for byte; a list it wrote reads
// again as a bookmark list holding the document once (or as often as it was
// listed before), no larger than a few times what it read, and adding the
// document a second time finds it there.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QFile>
#include <QXmlStreamReader>

#include "FuzzScratchFolder.h"
#include "platform/RecentDocuments.h"

namespace {

QByteArray contents(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) std::abort();
  return f.readAll();
}

// The number of bookmarks of the document, or -1 when the list does not
// read as one.
int bookmarksOf(const QByteArray& list, const QString& href) {
  QXmlStreamReader r(list);
  int depth = 0, found = 0;
  bool root = false;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      ++depth;
      if (depth == 1) root = r.name() == QLatin1String("xbel");
      if (depth == 2 && r.name() == QLatin1String("bookmark") && r.attributes().value(QLatin1String("href")) == href)
        ++found;
    } else if (r.isEndElement()) {
      --depth;
    }
  }
  return r.hasError() || !root ? -1 : found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QString folder = [] {
    const QString f = fuzzing::scratchFolder("recent");
    qputenv("XDG_DATA_HOME", QFile::encodeName(f));
    return f;
  }();
  const QString list = RecentlyUsedFileName();
  if (!list.startsWith(folder)) std::abort();  // never the user's list
  fuzzing::writeScratchFile(list, reinterpret_cast<const char*>(data), size);
  const QByteArray before = contents(list);

  RecentDocumentEntry e;
  e.FileName = QStringLiteral("/fuzz/Some Street & Co.Dgm");
  e.MimeType = QStringLiteral("application/x-corvanta-diagram");
  e.Application = QStringLiteral("Corvanta");
  e.Exec = QStringLiteral("corvanta %u");
  e.When = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
  const QString href = QStringLiteral("file:///fuzz/Some%20Street%20&%20Co.Dgm");
  QString error;
  if (!AddToRecentlyUsed(e, &error)) {
    if (error.isEmpty() || contents(list) != before) std::abort();  // refused: said so, list untouched
    return 0;
  }
  // The document listed once more only when it was not listed yet.
  const int listed = before.trimmed().isEmpty() ? 0 : bookmarksOf(before, href);
  if (listed < 0) std::abort();  // wrote over a list it cannot read
  const int expected = std::max(listed, 1);
  if (bookmarksOf(contents(list), href) != expected) std::abort();
  // What is written grows with what was read, no faster: the document's
  // entry and escapes (a quote read in an attribute written as "&quot;").
  if (contents(list).size() > 6 * before.size() + 4096) std::abort();
  if (!AddToRecentlyUsed(e, &error)) std::abort();  // what it wrote it reads
  if (bookmarksOf(contents(list), href) != expected) std::abort();
  return 0;
}
