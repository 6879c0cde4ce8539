#pragma once
// Receivers on the other end of a pseudo-terminal line, written from the
// protocols and not from the program's readers: a Garmin device answering
// the product request and sending its track logs and waypoints record by
// record, each sent again until acknowledged; and an Earthmate device that
// announces itself, waits for the answer and streams its position messages.
// Each can damage a chosen record, stop part way or restart, so that the
// tests see what the program makes of it.
#include <fcntl.h>
#include <unistd.h>
#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "common/SerialLine.h"

namespace gpssim {

inline void PutLE16(QByteArray& out, uint16_t v) {
  out.append(char(v & 0xFF));
  out.append(char(v >> 8));
}
inline void PutLE32(QByteArray& out, uint32_t v) {
  PutLE16(out, uint16_t(v & 0xFFFF));
  PutLE16(out, uint16_t(v >> 16));
}

// Reads what the program writes to the line, whenever it writes.
class LineReader : public QObject {
 public:
  explicit LineReader(PseudoTerminalLine& line) : line_(line) {
    ::fcntl(line.Fd(), F_SETFL, ::fcntl(line.Fd(), F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(line.Fd(), QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
  }
  // Everything the program sent so far.
  QByteArray received;

 protected:
  virtual void Arrived() = 0;
  bool Send(const QByteArray& bytes) { return !silent && line_.Write(bytes); }
  // A device that stopped sends nothing more.
  bool silent = false;

 private:
  void drain() {
    char buffer[512];
    bool any = false;
    for (;;) {
      const ssize_t n = ::read(line_.Fd(), buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, n);
      any = true;
    }
    if (any) Arrived();
  }
  PseudoTerminalLine& line_;
  QSocketNotifier* notifier_ = nullptr;
};

// ---------------------------------------------------------------------------
// Garmin

struct GarminPoint {
  int32_t latitude = 0, longitude = 0;  // semicircles
  uint32_t time = 0;                    // seconds since 1989-12-31 00:00 UTC
};
struct GarminTrack {
  QByteArray name;
  std::vector<GarminPoint> points;
};

class GarminDevice : public LineReader {
 public:
  explicit GarminDevice(PseudoTerminalLine& line) : LineReader(line) {
    retry_.setSingleShot(true);
    QObject::connect(&retry_, &QTimer::timeout, this, [this] { resend(); });
    pvtTimer_.setInterval(20);
    QObject::connect(&pvtTimer_, &QTimer::timeout, this, [this] {
      if (pvtSent < pvt.size()) Send(Frame(51, pvt[pvtSent++]));
    });
  }

  // Position-velocity-time records (D800 bodies) sent one after the other
  // between the start and stop commands.
  std::vector<QByteArray> pvt;
  size_t pvtSent = 0;

  std::vector<GarminTrack> tracks;
  // Raw waypoint records (D108 bodies) and the waypoint type announced.
  std::vector<QByteArray> waypoints;
  uint16_t waypointType = 108;
  // The record (0 the first record after the count) sent with a wrong
  // checksum the first time; -1: none.
  int damageRecord = -1;
  // The device falls silent once this many records were acknowledged; -1: never.
  int stopAfterRecords = -1;
  int retryMs = 400;
  int maxTries = 5;

  // What the device saw.
  int productRequests = 0;
  int resent = 0;
  int recordsAcknowledged = 0;
  bool completeAcknowledged = false;
  std::vector<uint16_t> commands;

  // A packet built from the protocol: DLE, ID, size, data, checksum, DLE,
  // ETX, every DLE of size, data and checksum sent twice.
  static QByteArray Frame(uint8_t id, const QByteArray& data, bool damaged = false) {
    uint8_t sum = uint8_t(id + uint8_t(data.size()));
    for (char c : data) sum = uint8_t(sum + uint8_t(c));
    uint8_t checksum = uint8_t(0x100 - sum);
    if (damaged) checksum = uint8_t(checksum ^ 0x5A);
    QByteArray out("\x10", 1);
    out.append(char(id));
    QByteArray body;
    body.append(char(data.size()));
    body.append(data);
    body.append(char(checksum));
    for (char c : body) {
      out.append(c);
      if (uint8_t(c) == 0x10) out.append(c);
    }
    out.append("\x10\x03", 2);
    return out;
  }
  static QByteArray D300(const GarminPoint& p, bool newTrack) {
    QByteArray d;
    PutLE32(d, uint32_t(p.latitude));
    PutLE32(d, uint32_t(p.longitude));
    PutLE32(d, p.time);
    d.append(char(newTrack ? 1 : 0));
    return d;
  }
  static QByteArray D310(const QByteArray& name) {
    QByteArray d;
    d.append(char(1));   // displayed
    d.append(char(12));  // colour
    d.append(name);
    d.append(char(0));
    return d;
  }
  int RecordCount() const {
    int n = 0;
    for (const GarminTrack& t : tracks) n += 1 + int(t.points.size());
    return n;
  }

 protected:
  void Arrived() override {
    for (;;) {
      uint8_t id = 0;
      QByteArray data;
      if (!nextHostPacket(id, data)) return;
      hostPacket(id, data);
    }
  }

 private:
  struct Queued {
    uint8_t id;
    QByteArray data;
    int record;  // -1: not a record
  };

  // Takes the next whole packet the host sent, unstuffed and checked.
  bool nextHostPacket(uint8_t& id, QByteArray& data) {
    for (;;) {
      const qsizetype start = received.indexOf('\x10', parsed_);
      if (start < 0 || start + 2 > received.size()) return false;
      QByteArray body;
      qsizetype at = start + 2;
      bool ended = false;
      while (at < received.size()) {
        const char c = received[at];
        if (c == '\x10') {
          if (at + 1 >= received.size()) return false;
          if (received[at + 1] == '\x03') {
            ended = true;
            at += 2;
            break;
          }
          at += 2;  // a doubled DLE
          body.append(c);
          continue;
        }
        body.append(c);
        ++at;
      }
      if (!ended) return false;
      parsed_ = at;
      id = uint8_t(received[start + 1]);
      if (body.size() < 2 || uint8_t(body[0]) != body.size() - 2) continue;
      uint8_t sum = id;
      for (char c : body) sum = uint8_t(sum + uint8_t(c));
      if (sum != 0) continue;
      data = body.mid(1, body.size() - 2);
      return true;
    }
  }

  void hostPacket(uint8_t id, const QByteArray& data) {
    const uint16_t word = data.size() >= 2 ? uint16_t(uint8_t(data[0]) | uint8_t(data[1]) << 8) : 0;
    if (id == 254) {
      ++productRequests;
      QByteArray product;
      PutLE16(product, 0x0123);
      PutLE16(product, 310);
      product.append("Simulated Garmin");
      product.append(char(0));
      Send(Frame(255, product));
      QByteArray protocols;
      auto entry = [&protocols](char tag, uint16_t n) {
        protocols.append(tag);
        PutLE16(protocols, n);
      };
      entry('P', 0);
      entry('L', 1);
      entry('A', 10);
      entry('A', 100);
      entry('D', waypointType);
      entry('A', 301);
      entry('D', 310);
      entry('D', 300);
      Send(Frame(253, protocols));
      return;
    }
    if (id == 10) {
      commands.push_back(word);
      if (word == 6) startTracks();
      if (word == 7) startWaypoints();
      if (word == 49) pvtTimer_.start();
      if (word == 50) pvtTimer_.stop();
      return;
    }
    if (id == 6 && !queue_.empty() && word == queue_.front().id) {
      retry_.stop();
      if (queue_.front().record >= 0) ++recordsAcknowledged;
      if (queue_.front().id == 12) completeAcknowledged = true;
      queue_.pop_front();
      tries_ = 0;
      if (stopAfterRecords >= 0 && recordsAcknowledged >= stopAfterRecords) {
        silent = true;
        queue_.clear();
        return;
      }
      sendFront();
    }
  }

  void startTracks() {
    queue_.clear();
    QByteArray count;
    PutLE16(count, uint16_t(RecordCount()));
    queue_.push_back({27, count, -1});
    int record = 0;
    for (const GarminTrack& t : tracks) {
      queue_.push_back({99, D310(t.name), record++});
      for (size_t i = 0; i < t.points.size(); ++i) queue_.push_back({34, D300(t.points[i], i == 0), record++});
    }
    queue_.push_back({12, QByteArray("\x06\x00", 2), -1});
    sendFront();
  }

  void startWaypoints() {
    queue_.clear();
    QByteArray count;
    PutLE16(count, uint16_t(waypoints.size()));
    queue_.push_back({27, count, -1});
    int record = 0;
    for (const QByteArray& w : waypoints) queue_.push_back({35, w, record++});
    queue_.push_back({12, QByteArray("\x07\x00", 2), -1});
    sendFront();
  }

  void sendFront() {
    if (queue_.empty() || silent) return;
    const Queued& q = queue_.front();
    const bool damage = q.record >= 0 && q.record == damageRecord && tries_ == 0;
    ++tries_;
    Send(Frame(q.id, q.data, damage));
    retry_.start(retryMs);
  }

  // No acknowledgement in time: the record goes again, up to maxTries.
  void resend() {
    if (queue_.empty() || silent || tries_ >= maxTries) return;
    ++resent;
    sendFront();
  }

  std::deque<Queued> queue_;
  qsizetype parsed_ = 0;
  int tries_ = 0;
  QTimer retry_, pvtTimer_;
};

// ---------------------------------------------------------------------------
// Earthmate

struct EarthmateFix {
  int32_t latitude = 0, longitude = 0;  // 1e-8 rad
  int32_t height = 0;                   // cm
  uint32_t speed = 0;                   // cm/s
  uint16_t course = 0;                  // 1e-3 rad
  uint16_t year = 2026, month = 6, day = 15, hour = 12, minute = 0, second = 0;
  bool valid = true;
};

class EarthmateDevice : public LineReader {
 public:
  explicit EarthmateDevice(PseudoTerminalLine& line) : LineReader(line) {
    announce_.setInterval(100);
    QObject::connect(&announce_, &QTimer::timeout, this, [this] {
      Send(announcementLead + QByteArray("EARTHA\r\n"));
      announcementLead.clear();
      ++announcements;
    });
    stream_.setInterval(20);
    QObject::connect(&stream_, &QTimer::timeout, this, [this] { next(); });
  }

  std::vector<EarthmateFix> fixes;
  // The fix (by index) sent with a wrong data checksum; -1: none.
  int damageFix = -1;
  // Garbage bytes sent before this fix; empty: none.
  int garbageBeforeFix = -1;
  QByteArray garbage;
  // Restart (announce again) before this fix; -1: never.
  int restartBeforeFix = -1;
  // The stream holds before this fix until Resume(); -1: never.
  int pauseBeforeFix = -1;
  // What the device takes for the answer.
  QByteArray handshake = "EARTHA\r\n";
  // A device switched on before the program opened the line: it sends no
  // identification, only its announcement.
  bool identifies = true;
  // Answers are not heard before this many announcements (a device still
  // starting up), so the announcement goes on until then.
  int announcementsBeforeListening = 0;
  // Bytes sent once just before the first announcement (the tail of one the
  // program missed).
  QByteArray announcementLead;

  int answers = 0;
  int announcements = 0;
  size_t sent = 0;
  bool Finished() const { return sent >= fixes.size(); }

  // Header words and data words, each section followed by its checksum.
  static QByteArray Message(uint16_t id, const QByteArray& data, bool damaged = false) {
    auto checksum = [](const QByteArray& words) {
      uint16_t sum = 0;
      for (qsizetype i = 0; i + 1 < words.size(); i += 2)
        sum = uint16_t(sum + (uint8_t(words[i]) | uint8_t(words[i + 1]) << 8));
      return uint16_t(0x10000 - sum);
    };
    QByteArray header;
    PutLE16(header, 0x81FF);
    PutLE16(header, id);
    PutLE16(header, uint16_t(data.size() / 2));
    PutLE16(header, 0);
    PutLE16(header, checksum(header));
    QByteArray out = header + data;
    PutLE16(out, uint16_t(checksum(data) ^ (damaged ? 0x0101 : 0)));
    return out;
  }
  static QByteArray Geodetic(const EarthmateFix& f) {
    QByteArray d;
    PutLE32(d, 0);                // set time
    PutLE16(d, 1);                // sequence
    PutLE16(d, 1);                // measurement sequence
    PutLE16(d, f.valid ? 0 : 1);  // solution invalid
    PutLE16(d, 0);                // solution type
    PutLE16(d, 6);                // measurements used
    PutLE16(d, 0);                // polar navigation
    PutLE16(d, 2400);             // GPS week
    PutLE32(d, 0);                // GPS seconds
    PutLE32(d, 0);                // GPS nanoseconds
    for (uint16_t v : {f.day, f.month, f.year, f.hour, f.minute, f.second}) PutLE16(d, v);
    PutLE32(d, 0);  // UTC nanoseconds
    PutLE32(d, uint32_t(f.latitude));
    PutLE32(d, uint32_t(f.longitude));
    PutLE32(d, uint32_t(f.height));
    PutLE16(d, 0);  // geoidal separation
    PutLE32(d, f.speed);
    PutLE16(d, f.course);
    PutLE16(d, 0);                              // magnetic variation
    PutLE16(d, 0);                              // climb rate
    PutLE16(d, 0);                              // map datum
    PutLE32(d, 500);                            // horizontal error, cm
    PutLE32(d, 800);                            // vertical error
    PutLE32(d, 900);                            // time error
    PutLE16(d, 0);                              // velocity error
    for (int i = 0; i < 4; ++i) PutLE32(d, 0);  // clock
    return d;
  }
  static QByteArray ReceiverID() {
    QByteArray d;
    PutLE32(d, 0);
    PutLE16(d, 1);
    for (const char* text : {"12", "Simulated", "2026-06", "none", ""}) {
      QByteArray field(text);
      field.resize(20, ' ');
      d += field;
    }
    return d;
  }

  void Resume() {
    pauseBeforeFix = -1;
    stream_.start();
  }
  bool Paused() const { return int(sent) == pauseBeforeFix; }

  // Powers on: the identification, then the announcement until answered.
  void Start() {
    if (identifies) Send(Message(1011, ReceiverID()));
    announce_.start();
  }

 protected:
  void Arrived() override {
    while (true) {
      const qsizetype at = received.indexOf(handshake, parsed_);
      if (at < 0) return;
      parsed_ = at + handshake.size();
      if (announcements < announcementsBeforeListening) continue;
      ++answers;
      announce_.stop();
      stream_.start();
    }
  }

 private:
  void next() {
    if (Finished()) {
      stream_.stop();
      return;
    }
    if (Paused()) {
      stream_.stop();
      return;
    }
    if (int(sent) == restartBeforeFix && restarted_ == 0) {
      restarted_ = 1;
      stream_.stop();
      announce_.start();
      return;
    }
    if (int(sent) == garbageBeforeFix) Send(garbage);
    Send(Message(1000, Geodetic(fixes[sent]), int(sent) == damageFix));
    ++sent;
  }
  QTimer announce_, stream_;
  qsizetype parsed_ = 0;
  int restarted_ = 0;
};

}  // namespace gpssim
