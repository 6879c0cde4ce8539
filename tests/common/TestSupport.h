#pragma once
// Shared fixtures for every test executable.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <string>

namespace testsupport {

// The per-process temporary folder (also holds this process's settings file).
QString tempRoot();

// Reads a whole file; an empty array when it cannot be read.
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// Empty when the two are equal, else their sizes and the first byte where
// they part: a failure that says where two saved files differ.
std::string firstDifference(const QByteArray& a, const QByteArray& b);

// Processor time in milliseconds: what this process has used (all its
// threads), and what the child processes it has waited for have used. A time
// limit on work counts these, which a loaded machine does not stretch as it
// stretches wall time.
qint64 processCpuMs();
qint64 childrenCpuMs();

// A time limit in a test guards against a blow-up, not a speed goal: code
// built with AddressSanitizer and UndefinedBehaviorSanitizer runs several
// times slower, so its limits stretch by this much.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kInstrumentedSlowdown = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
inline constexpr int kInstrumentedSlowdown = 5;
#else
inline constexpr int kInstrumentedSlowdown = 1;
#endif
#else
inline constexpr int kInstrumentedSlowdown = 1;
#endif
constexpr qint64 timeLimitMs(qint64 quietMachineLimit) { return quietMachineLimit * kInstrumentedSlowdown; }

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
