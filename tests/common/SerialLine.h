#pragma once
// The serial line of the GPS tests: a pseudo-terminal pair whose terminal end
// the receiver opens while the test writes what a receiver would send on the
// other, and the sample's simulated drive cut into the seconds it is sent in.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "gps/GPSComPort.h"
#include "gps/GPSReceiver.h"

class PseudoTerminalLine {
 public:
  PseudoTerminalLine() {
    char name[256] = {};
    int slave = -1;
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) return;
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    ::close(slave);  // the receiver opens its own
    name_ = QString::fromLocal8Bit(name);
  }
  ~PseudoTerminalLine() { CloseWriter(); }
  PseudoTerminalLine(const PseudoTerminalLine&) = delete;
  PseudoTerminalLine& operator=(const PseudoTerminalLine&) = delete;

  bool Ok() const { return master_ >= 0 && !name_.isEmpty(); }
  // The writing end, for a device simulator that also reads what the program sends.
  int Fd() const { return master_; }
  QString Name() const { return name_; }
  bool Write(const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.constData() + at, size_t(bytes.size() - at));
      if (n <= 0) return false;
      at += n;
    }
    return true;
  }
  // The receiver then sees the line drop.
  void CloseWriter() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  QString name_;
};

// The computer's serial ports as a test sets them (COM1 first); nobody to
// ask for another unless a chooser is given.
class ListedSerialPorts : public SerialPorts {
 public:
  explicit ListedSerialPorts(QStringList ports, QStringList others = {})
      : ports_(std::move(ports)), others_(std::move(others)) {}
  QStringList Available() const override { return ports_; }
  // Only what the test lists, whatever this computer's /dev holds.
  QStringList OtherDevices() const override { return others_; }

 private:
  QStringList ports_;
  QStringList others_;
};

// The drive the test tool writes for the sample network, in folder, as the
// sentences of each second (a second starts at its $GPGGA). Check with
// ASSERT_NO_FATAL_FAILURE.
inline void SampleDriveSeconds(const QString& gpstool, const QString& folder, std::vector<QByteArray>& seconds) {
  const QString nmea = QDir(folder).filePath(QStringLiteral("drive.nmea"));
  QProcess tool;
  tool.start(gpstool,
             {QStringLiteral("drive"), QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), nmea});
  ASSERT_TRUE(tool.waitForFinished(60000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
  QFile f(nmea);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  seconds.clear();
  for (const QByteArray& sentence : f.readAll().split('\n')) {
    if (sentence.isEmpty()) continue;
    if (sentence.startsWith("$GPGGA") || seconds.empty()) seconds.emplace_back();
    seconds.back() += sentence + '\n';
  }
  ASSERT_GT(seconds.size(), 60u);
}

// The computer's clock runs on and refuses to be set, so a drive's time is
// never offered as a correction.
class UnsettableSystemClock : public SystemClock {
 public:
  QDateTime CurrentUtc() const override { return QDateTime::currentDateTimeUtc(); }
  bool SetUtc(const QDateTime&, QString& error) override {
    error = QStringLiteral("Operation not permitted");
    return false;
  }
};
