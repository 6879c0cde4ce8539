/*
 * Gives the test programs whole-file reads and writes, a comparison that words its own failure
 * message, and processor-time readings.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <time.h>

namespace testsupport {

namespace {
// The folder is made on the first call and removed with its contents when the process exits.
QTemporaryDir& root() {
  static QTemporaryDir dir;
  return dir;
}
}  // namespace

QString tempRoot() { return root().path(); }

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(bytes) == bytes.size();
}

std::string firstDifference(const QByteArray& a, const QByteArray& b) {
  if (a == b) return {};
  // If one array is a prefix of the other, this stops at the shorter size: "abc" against "abcd"
  // gives "sizes 3/4, first difference at byte 3".
  qsizetype at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at byte " +
         std::to_string(at);
}

qint64 processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

qint64 childrenCpuMs() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return (qint64(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

}  // namespace testsupport
