#pragma once
// Shared fixtures for every test executable.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace testsupport {

// The per-process temporary folder (also holds this process's settings file).
QString tempRoot();

// Reads a whole file; an empty array when it cannot be read.
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// Processor time in milliseconds: what this process has used (all its
// threads), and what the child processes it has waited for have used. A time
// limit on work counts these, which a loaded machine does not stretch as it
// stretches wall time.
qint64 processCpuMs();
qint64 childrenCpuMs();

// A QElapsedTimer of processor time (this process's, or its finished
// children's).
class CpuClock {
 public:
  enum class Of { ThisProcess, Children };
  explicit CpuClock(Of of = Of::ThisProcess) : of_(of) { start(); }
  void start() { start_ = now(); }
  qint64 elapsed() const { return now() - start_; }

 private:
  qint64 now() const { return of_ == Of::ThisProcess ? processCpuMs() : childrenCpuMs(); }
  Of of_;
  qint64 start_ = 0;
};

}  // namespace testsupport
