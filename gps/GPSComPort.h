#pragma once
// The receivers' serial port: the port settings, open errors of four kinds,
// sending, and delivery of received bytes in packets of a fixed size that the
// protocol readers may switch while reading. QSerialPort hands over whatever
// the driver had; the port re-cuts it, so a reader sees the same pieces
// however the bytes arrived.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <stdexcept>

class QSerialPort;

// Open and close failures, as the receivers tell them apart.
class ECommPortError : public std::runtime_error {
 public:
  explicit ECommPortError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromUtf8(what()); }
};
// The port number names no port of this computer.
class EBadId : public ECommPortError {
  using ECommPortError::ECommPortError;
};
// No port was chosen (port 0 with nobody to ask, or the user chose none).
class ENoPortSelected : public ECommPortError {
  using ECommPortError::ECommPortError;
};
// The operating system refused the port (busy, no permission, gone).
class EInOutError : public ECommPortError {
  using ECommPortError::ECommPortError;
};
class EAlreadyOpen : public ECommPortError {
  using ECommPortError::ECommPortError;
};
class ECommNotOpen : public ECommPortError {
  using ECommPortError::ECommPortError;
};

enum TParity : uint8_t { pNone, pOdd, pEven, pMark, pSpace };
// Hardware flow set, bits by value: 1 use DTR, 2 use RTS, 4 require DSR, 8 require CTS.
enum THWFlowOption : uint8_t { hwfUseDTR = 1, hwfUseRTS = 2, hwfRequireDSR = 4, hwfRequireCTS = 8 };
using THWFlowOptions = uint8_t;
enum TSwFlowOptions : uint8_t { swfNone, swfReceive, swfTransmit, swfBoth };

class TGPSComPort : public QObject {
  Q_OBJECT
 public:
  explicit TGPSComPort(QObject* parent = nullptr);
  ~TGPSComPort() override;

  // Port settings; they take effect at the next Open.
  uint16_t ComNumber = 1;  // COM n is the n-th of AvailablePorts(); 0 asks ChoosePort
  int32_t Baud = 4800;
  uint16_t DataBits = 8;
  uint16_t StopBits = 1;
  TParity Parity = pNone;
  THWFlowOptions HWFlowOptions = 0;
  TSwFlowOptions SwFlow = swfNone;
  bool DTR = true;
  bool PromptForPort = true;
  bool AutoOpen = false;
  int BufferFull = 3686;   // bytes held before the sender is held back
  int BufferResume = 409;  // bytes left when it may send again
  // A device path (such as "/dev/ttyUSB0") used instead of ComNumber when set.
  QString DeviceName;
  // Asked for a device when the port number is 0 and PromptForPort is set;
  // "" means the user chose none. None set: nobody to ask.
  std::function<QString()> ChoosePort;

  // The serial ports of this computer, sorted; COM n is entry n - 1.
  static QStringList AvailablePorts();
  // Replaces the computer's port list (tests: a pseudo-terminal as COM1);
  // empty: the serial ports the system reports.
  static void SetAvailablePortsProvider(std::function<QStringList()> provider);

  // Throws EBadId, ENoPortSelected, EInOutError or EAlreadyOpen.
  void Open();
  // Throws ECommNotOpen when the port is not open.
  void Close();
  bool IsOpen() const;
  QString OpenDeviceName() const { return openName_; }

  void FlushInBuffer();
  void PutBlock(const void* data, int count);
  void PutString(const QByteArray& text);

  // Received bytes are handed to OnPacket in pieces of PacketSize bytes
  // (1 to 64); the handler may change the size for the next piece. Bytes
  // short of a piece wait for more.
  std::function<void(const char* data, int count)> OnPacket;
  void SetPacketSize(int size);
  int PacketSize() const { return packetSize_; }
  // The device went away or failed while open (the line dropped).
  std::function<void(const QString& message)> OnLineError;

  // Feeds bytes as if they had been received (replay and tests).
  void Deliver(const char* data, int count);

 private:
  void readAvailable();
  QSerialPort* port_ = nullptr;
  QString openName_;
  QByteArray pending_;
  int packetSize_ = 1;
  bool lineLost_ = false;
};
