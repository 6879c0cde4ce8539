/*
 * Opens a serial port from the settings and cuts its byte stream into pieces of packetSize_ bytes
 * for the receiver. Open settles on a device, taking DeviceName first, then ComNumber as a place
 * in the sorted port list, or the chooser for 0. From then on readyRead drives readAvailable,
 * Deliver and handOver in turn. pending_ carries bytes short of a piece from one read to the next,
 * and is emptied at Open, Close, FlushInBuffer and when the line drops.
 */
#include "gps/GPSComPort.h"

#include <QDir>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>

#include "gps/GPSReceiver.h"

// The receiver is the QObject parent and so deletes the port; receiver_ is a separate pointer,
// which DetachReceiver can null while the parent still stands.
TGPSComPort::TGPSComPort(TGPSReceiver* receiver) : QObject(receiver), receiver_(receiver) {}

TGPSComPort::~TGPSComPort() {
  if (port_) port_->close();
}

namespace {
SerialPorts* installedPorts = nullptr;
}  // namespace

// COM numbers follow this text order, so /dev/ttyS10 comes before /dev/ttyS2, and a newly plugged
// device can shift the numbers after it.
QStringList SerialPorts::Available() const {
  QStringList names;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) names << info.systemLocation();
  names.sort();
  return names;
}

QStringList SerialPorts::OtherDevices() const { return ReceiverDevicesIn(QStringLiteral("/dev")); }

// The patterns need one digit after the name: gps0 and gps12 match, gpsd does not. A folder that
// does not exist gives an empty list.
QStringList ReceiverDevicesIn(const QString& folder) {
  const QDir dir(folder);
  // Device nodes are "system" entries; a udev link is listed by its own name.
  const QStringList names = dir.entryList({QStringLiteral("rfcomm[0-9]*"), QStringLiteral("gps[0-9]*")},
                                          QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  QStringList paths;
  for (const QString& name : names) paths << dir.filePath(name);
  return paths;
}

TPortChoice PortChoiceFromText(const QString& text, const QStringList& numberedPorts) {
  TPortChoice choice;
  const QString name = text.trimmed();
  if (name.isEmpty()) return choice;
  // Five digits can exceed a uint16_t, hence the range test below. "com 3" gives 3, while
  // "COM70000" matches but fails the range and goes on as the path /dev/COM70000.
  static const QRegularExpression com(QStringLiteral("^COM *([0-9]{1,5})$"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = com.match(name);
  if (m.hasMatch()) {
    const int n = m.captured(1).toInt();
    if (n >= 1 && n <= 65535) {
      choice.ComNumber = uint16_t(n);
      return choice;
    }
  }
  const QString path = name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
  // With ports /dev/ttyS0 and /dev/ttyUSB0, "ttyUSB0" is found at index 1 and becomes COM 2;
  // "gps0" is not found and stays a path. The limit keeps at + 1 within 16 bits.
  const qsizetype at = numberedPorts.indexOf(path);
  if (at >= 0 && at < 65535)
    choice.ComNumber = uint16_t(at + 1);
  else
    choice.DevicePath = path;
  return choice;
}

SerialPorts& serialPorts() {
  static SerialPorts system;
  return installedPorts ? *installedPorts : system;
}

void setSerialPorts(SerialPorts* ports) { installedPorts = ports; }

QStringList TGPSComPort::AvailablePorts() { return serialPorts().Available(); }

void TGPSComPort::handOver(const char* data, int count) {
  if (receiver_) receiver_->PortPacket(data, count);
}

bool TGPSComPort::IsOpen() const { return port_ && port_->isOpen(); }

void TGPSComPort::Open() {
  if (IsOpen()) throw EAlreadyOpen(QStringLiteral("The port is already open."));
  QString name = DeviceName;
  if (name.isEmpty()) {
    if (ComNumber == 0) {
      if (PromptForPort && serialPorts().CanChoose()) name = serialPorts().Choose();
      if (name.isEmpty()) throw ENoPortSelected(QStringLiteral("No port selected."));
    } else {
      const QStringList ports = AvailablePorts();
      // This also catches an empty list, so the index ComNumber - 1 below is in range.
      if (ComNumber > ports.size())
        throw EBadId(QStringLiteral("COM%1 does not exist on this computer.").arg(ComNumber));
      name = ports.at(ComNumber - 1);
    }
  }
  // The QSerialPort is made once and reused by later Opens; connecting again at each Open would
  // deliver every signal twice.
  if (!port_) {
    port_ = new QSerialPort(this);
    connect(port_, &QSerialPort::readyRead, this, &TGPSComPort::readAvailable);
    connect(port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
      // Only a failure of an open port is the line dropping (open errors are
      // thrown); it is told once, though the port may repeat it until closed.
      if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) return;
      if (!port_->isOpen() || lineLost_) return;
      lineLost_ = true;
      const QString message = port_->errorString();
      // Bytes short of a piece are handed over: the line will bring no more.
      if (!pending_.isEmpty()) {
        // Copied and cleared before the call, because the receiver may flush or close the port
        // from inside PortPacket, which empties pending_.
        const QByteArray rest = pending_;
        pending_.clear();
        handOver(rest.constData(), int(rest.size()));
      }
      if (receiver_) receiver_->DoLineDropped(message);
    });
  }
  port_->setPortName(name);
  if (!port_->open(QIODevice::ReadWrite)) {
    const QString message = QStringLiteral("%1: %2").arg(name, port_->errorString());
    throw EInOutError(message);
  }
  // The counters are reset only after a successful open. BytesReceived keeps its total after
  // Close, until the next Open.
  openName_ = name;
  bytesReceived_ = 0;
  pending_.clear();
  lineLost_ = false;
  port_->setBaudRate(Baud);
  port_->setDataBits(DataBits >= 5 && DataBits <= 8 ? QSerialPort::DataBits(DataBits) : QSerialPort::Data8);
  port_->setStopBits(StopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
  static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
                                                 QSerialPort::MarkParity, QSerialPort::SpaceParity};
  // The table follows the order of TParity; the minimum keeps a larger value inside it, as space
  // parity.
  port_->setParity(parities[std::min<int>(Parity, 4)]);
  // Hardware flow control wins over software. Only the RTS and CTS bits (2 and 8) select it:
  // options 1 + 4 leave the choice to SwFlow.
  if (HWFlowOptions & (hwfUseRTS | hwfRequireCTS))
    port_->setFlowControl(QSerialPort::HardwareControl);
  else if (SwFlow != swfNone)
    port_->setFlowControl(QSerialPort::SoftwareControl);
  else
    port_->setFlowControl(QSerialPort::NoFlowControl);
  port_->setDataTerminalReady(DTR);
}

void TGPSComPort::Close() {
  if (!IsOpen()) throw ECommNotOpen(QStringLiteral("The port is not open."));
  // What was written last (a receiver's closing acknowledgement and stop
  // command) goes out before the port closes: closing drops unsent bytes.
  port_->flush();
  port_->close();
  openName_.clear();
  pending_.clear();
}

// pending_ is emptied even when the port is closed, since Deliver can fill it without a port.
void TGPSComPort::FlushInBuffer() {
  pending_.clear();
  if (IsOpen()) {
    port_->clear(QSerialPort::Input);
    port_->readAll();
  }
}

void TGPSComPort::PutBlock(const void* data, int count) {
  if (!IsOpen()) throw ECommNotOpen(QStringLiteral("The port is not open."));
  if (count > 0) port_->write(static_cast<const char*>(data), count);
}

void TGPSComPort::PutString(const QByteArray& text) { PutBlock(text.constData(), int(text.size())); }

// The lower bound matters: Deliver advances by packetSize_, and a size of 0 would keep its loop
// from ending.
void TGPSComPort::SetPacketSize(int size) { packetSize_ = std::clamp(size, 1, 64); }

void TGPSComPort::readAvailable() {
  char buffer[4096];
  // Tested again on each round because the receiver may close the port while Deliver runs.
  while (port_ && port_->isOpen()) {
    const qint64 n = port_->read(buffer, sizeof buffer);
    if (n <= 0) break;
    Deliver(buffer, int(n));
  }
}

// With a size of 5, 3 bytes waiting and 9 arriving, 2 bytes complete the first piece, the next 5
// are handed over in place and the last 2 wait.
void TGPSComPort::Deliver(const char* data, int count) {
  if (count <= 0) return;
  bytesReceived_ += count;
  // Complete a waiting piece first, then cut the rest in place; what is left
  // over (less than one piece) waits, so pending_ never exceeds 64 bytes.
  int at = 0;
  while (!pending_.isEmpty()) {
    const int need = packetSize_ - int(pending_.size());
    if (need > 0) {
      if (at >= count) return;
      const int take = std::min(need, count - at);
      pending_.append(data + at, take);
      at += take;
    }
    if (pending_.size() < packetSize_) return;
    const QByteArray piece = pending_;
    pending_.clear();
    handOver(piece.constData(), int(piece.size()));
  }
  while (count - at >= packetSize_) {
    // The size is held in a local because the receiver may call SetPacketSize during handOver; the
    // position must advance by what was really handed over.
    const int size = packetSize_;
    handOver(data + at, size);
    at += size;
  }
  if (at < count) pending_.append(data + at, count - at);
}
