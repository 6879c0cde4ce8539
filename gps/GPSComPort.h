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
#include <stdexcept>

class QSerialPort;
class TGPSReceiver;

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

// The computer's serial ports and the user's choice among them. The
// program uses the system's list and has nobody to ask; tests plant a fake
// (a pseudo-terminal as COM1, a chooser that answers).
class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  // The serial ports of this computer, sorted; COM n is entry n - 1.
  virtual QStringList Available() const;
  // Whether a user can be asked for a port (Choose).
  virtual bool CanChoose() const { return false; }
  // Asked for a device when the port number is 0 and PromptForPort is set;
  // "" means the user chose none.
  virtual QString Choose() { return {}; }
  // Receivers the system's list leaves out, by device path: Bluetooth serial
  // links (/dev/rfcomm0, ...) and the names udev rules give GPS receivers
  // (/dev/gps0, ...). They carry no COM number.
  virtual QStringList OtherDevices() const;
};
// The devices named rfcomm<n> or gps<n> in folder (device nodes or links to
// them), as paths, sorted.
QStringList ReceiverDevicesIn(const QString& folder);

// A port as the user names it in a port list: "COM n" (or "COMn") is COM n,
// the path of one of the numbered ports is its COM number, empty text is no
// port (COM 0), and any other text is a device path ("ttyUSB0" is taken as
// "/dev/ttyUSB0", as the port would open it).
struct TPortChoice {
  uint16_t ComNumber = 0;
  QString DevicePath;  // "" when the choice is a COM number
};
TPortChoice PortChoiceFromText(const QString& text, const QStringList& numberedPorts);
SerialPorts& serialPorts();
void setSerialPorts(SerialPorts* ports);  // not owned; nullptr: the system's ports, nobody to ask
class ScopedSerialPorts {
 public:
  explicit ScopedSerialPorts(SerialPorts* ports) { setSerialPorts(ports); }
  ~ScopedSerialPorts() { setSerialPorts(nullptr); }
  ScopedSerialPorts(const ScopedSerialPorts&) = delete;
  ScopedSerialPorts& operator=(const ScopedSerialPorts&) = delete;
};

class TGPSComPort : public QObject {
  Q_OBJECT
 public:
  // The port hands what it receives to its receiver, which owns it; a port
  // without one (nullptr) drops what arrives.
  explicit TGPSComPort(TGPSReceiver* receiver = nullptr);
  ~TGPSComPort() override;

  // Port settings; they take effect at the next Open.
  uint16_t ComNumber = 1;  // COM n is the n-th of AvailablePorts(); 0 asks serialPorts().Choose()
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

  // serialPorts().Available().
  static QStringList AvailablePorts();

  // Throws EBadId, ENoPortSelected, EInOutError or EAlreadyOpen.
  void Open();
  // Throws ECommNotOpen when the port is not open.
  void Close();
  bool IsOpen() const;
  QString OpenDeviceName() const { return openName_; }
  // Bytes received since the port was opened.
  qint64 BytesReceived() const { return bytesReceived_; }

  void FlushInBuffer();
  void PutBlock(const void* data, int count);
  void PutString(const QByteArray& text);

  // Received bytes are handed to the receiver's PortPacket in pieces of
  // PacketSize bytes (1 to 64); the receiver may change the size for the
  // next piece. Bytes short of a piece wait for more. When the device goes
  // away or fails while open (the line dropped) the receiver's
  // DoLineDropped is told.
  void SetPacketSize(int size);
  int PacketSize() const { return packetSize_; }
  // The receiver is going away: nothing more reaches it.
  void DetachReceiver() { receiver_ = nullptr; }

  // Feeds bytes as if they had been received (replay and tests).
  void Deliver(const char* data, int count);

 private:
  void readAvailable();
  void handOver(const char* data, int count);
  TGPSReceiver* receiver_ = nullptr;
  QSerialPort* port_ = nullptr;
  QString openName_;
  QByteArray pending_;
  int packetSize_ = 1;
  bool lineLost_ = false;
  qint64 bytesReceived_ = 0;
};
