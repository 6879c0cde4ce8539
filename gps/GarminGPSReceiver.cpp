/*
 * Speaks the Garmin binary protocol over a serial port, for live positions and for downloads of
 * track logs or waypoints. PortPacket feeds bytes to readByte, which removes the framing;
 * packetComplete checks the sum, and dispatch stores the data in a record for its packet kind and
 * calls the matching handler. Connecting sends a product request; the product data that answers it
 * makes DoReceiverID send the command chosen by GPSDownloadMode, so the mode must be set before
 * Connect. The getters decode the stored records by byte offset. A download finishes in
 * EndDownload or, after silence or a dropped line, in abandonDownload.
 */
#include "gps/GarminGPSReceiver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Endian.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// A packet stuffed throughout is 2 × 257 + 4 bytes: raw text beyond that is
// garbage between packets and is shown as a line of its own.
constexpr qsizetype kMaxRawText = 520;

void showError(const QString& text) {
  MessageRequest request;
  request.text = text;
  request.type = mtError;
  request.buttons = btn(mbOK);
  messageSink().ask(request);
}

// Text of at most `length` bytes at `offset`, ending at a zero byte; trailing
// blanks (the protocol pads fixed fields with them) removed.
QString fixedText(const uint8_t* record, size_t recordSize, size_t offset, size_t length) {
  if (offset >= recordSize) return {};
  // Cut to the record's end, so a field that would reach past it is read as far as it goes.
  length = std::min(length, recordSize - offset);
  const char* p = reinterpret_cast<const char*>(record + offset);
  size_t n = 0;
  while (n < length && p[n] != 0) ++n;
  while (n > 0 && p[n - 1] == ' ') --n;
  return QString::fromLatin1(p, qsizetype(n));
}

// The zero-terminated text at `offset` and where the one after it begins.
QString zeroText(const uint8_t* record, size_t recordSize, size_t offset, size_t* next = nullptr) {
  if (offset >= recordSize) {
    if (next) *next = recordSize;
    return {};
  }
  const char* p = reinterpret_cast<const char*>(record + offset);
  size_t n = 0;
  while (offset + n < recordSize && p[n] != 0) ++n;
  // Skips the zero byte but never passes the record's end. Text "HOME" at 48 gives 53 for the next
  // one; text without a terminator gives recordSize, from which a further call reads an empty
  // string.
  if (next) *next = std::min(recordSize, offset + n + 1);
  return QString::fromLatin1(p, qsizetype(n));
}

}  // namespace

// ---------------------------------------------------------------------------
// Packets

uint8_t GarminChecksum(uint8_t id, const QByteArray& data) {
  // The checksum makes id, size, data and checksum add up to 0 modulo 256, which is what
  // packetComplete tests. Id 10 with the data bytes 49 and 0 gives 10 + 2 + 49 + 0 = 61, hence
  // 195, and 61 + 195 = 256.
  unsigned sum = id + unsigned(uint8_t(data.size()));
  for (char c : data) sum += uint8_t(c);
  return uint8_t(-sum);
}

// Size, data and checksum bytes equal to DLE are doubled, so that a reader can tell them from the
// DLE that closes the packet. The checksum is taken over the data before doubling. The size
// travels in one byte, so data may hold at most 255 bytes.
QByteArray GarminPacket(uint8_t id, const QByteArray& data) {
  QByteArray out;
  // Room for the worst case: all data bytes doubled, 2 bytes each for size and checksum, and 4 for
  // the two framing DLEs, the id and ETX.
  out.reserve(2 * data.size() + 8);
  auto stuffed = [&out](uint8_t b) {
    out.append(char(b));
    if (b == kDLE) out.append(char(kDLE));
  };
  out.append(char(kDLE));
  out.append(char(id));
  stuffed(uint8_t(data.size()));
  for (char c : data) stuffed(uint8_t(c));
  stuffed(GarminChecksum(id, data));
  out.append(char(kDLE));
  out.append(char(kETX));
  return out;
}

// 2^31 semicircles make half a turn, so 1073741824 (2^30) is pi / 2, or 90 degrees.
double SemicirclesToRadians(int32_t semicircles) { return double(semicircles) * kPi / 2147483648.0; }

int32_t RadiansToSemicircles(double radians) {
  const double s = std::round(radians * 2147483648.0 / kPi);
  // Exactly pi would give 2147483648, one more than an int32_t can hold, so it becomes 2147483647.
  return int32_t(std::clamp(s, -2147483648.0, 2147483647.0));
}

QString TGarminGPSReceiver::DownloadStoppedText(int Received, int Expected) {
  if (Received == 0 && Expected == 0)
    return QStringLiteral(
        "The GPS receiver did not answer the download request.\nCheck the cable and the port, and that the receiver "
        "is on and set to its Garmin mode, then download again.");
  return QStringLiteral(
             "The download from the GPS receiver stopped before it was complete: %1 of %2 records arrived.\n"
             "What arrived is kept. Check the cable and the receiver, then download again.")
      .arg(Received)
      .arg(Expected);
}

// ---------------------------------------------------------------------------
// The receiver

TGarminGPSReceiver::TGarminGPSReceiver(QObject* owner) : TGPSReceiver(owner) {
  CommPortDriver->Baud = 9600;
  CommPortDriver->PromptForPort = false;
  CommPortDriver->DTR = true;
  CommPortDriver->HWFlowOptions = hwfUseRTS;
  // No software flow: XON and XOFF bytes inside the binary packets would be
  // taken out of the data by the driver.
  CommPortDriver->SwFlow = swfNone;
  // Three bytes are the DLE, id and size that open a packet.
  CommPortDriver->SetPacketSize(3);
  DownloadWatchdog.setSingleShot(true);
  connect(&DownloadWatchdog, &QTimer::timeout, this, [this] {
    if (GPSDownloadMode != 0) abandonDownload(QStringLiteral("(no answer)"));
  });
}

TGarminGPSReceiver::~TGarminGPSReceiver() { DownloadWatchdog.stop(); }

// Puts the reader back to looking for the DLE of a new packet. HeaderFilled counts the header
// bytes accepted, BodyFilled the data, checksum and closing DLE.
void TGarminGPSReceiver::resetReader() {
  HeaderFilled = 0;
  BodyFilled = 0;
  ArrivingSize = 0;
  InBody = false;
  SkipNextDataLinkEscape = false;
  CommPortDriver->SetPacketSize(3);
}

void TGarminGPSReceiver::Connect() {
  TGPSReceiver::Connect();
  resetReader();
  ArrivingMessageStr.clear();
  FDroppedPackets = 0;
  Initialize();
}

// Starts the exchange on an open port; on a closed one it returns and leaves the status as it was.
// Bytes left in the input buffer are flushed first, so they cannot be taken for the answer.
void TGarminGPSReceiver::Initialize() {
  if (!CommPortDriver->IsOpen()) return;
  CommPortDriver->FlushInBuffer();
  resetReader();
  SendPacket(kGarminProductRequest, {});
  FStatus = GSInitializing;
  touchWatchdog();
}

void TGarminGPSReceiver::Disconnect() {
  DownloadWatchdog.stop();
  // The stop command must go out before the base class closes the port, since SendPacket does
  // nothing on a closed one.
  if (CommPortDriver->IsOpen()) SendWord(kGarminCommand, kGarminStopPVT);
  TGPSReceiver::Disconnect();
  resetReader();
  ArrivingMessageStr.clear();
}

void TGarminGPSReceiver::SendPacket(uint8_t id, const QByteArray& data) {
  if (!CommPortDriver->IsOpen()) return;
  CommPortDriver->PutString(GarminPacket(id, data));
}

void TGarminGPSReceiver::SendWord(uint8_t id, uint16_t value) {
  // Low byte first, as the protocol wants: 0x0102 goes out as 02 01.
  const char word[2] = {char(value & 0xFF), char(value >> 8)};
  SendPacket(id, QByteArray(word, 2));
}

// Starting the timer again restarts its full span, so it fires only after DownloadSilenceMs
// without a call. Live tracking has no watchdog, and a span of 0 or less turns it off.
void TGarminGPSReceiver::touchWatchdog() {
  if (GPSDownloadMode != 0 && CommPortDriver->IsOpen() && DownloadSilenceMs > 0)
    DownloadWatchdog.start(DownloadSilenceMs);
}

// ---------------------------------------------------------------------------
// Reading

void TGarminGPSReceiver::PortPacket(const char* data, int count) {
  // The raw text is a copy for display, with zero bytes turned into blanks; the reader below gets
  // the untouched data.
  for (int i = 0; i < count; ++i) ArrivingMessageStr.append(data[i] == 0 ? ' ' : data[i]);
  if (ArrivingMessageStr.size() > kMaxRawText) {
    AddRawDataLine(ArrivingMessageStr);
    ArrivingMessageStr.clear();
  }
  // LeftoverInDelivery tells packetComplete whether more bytes follow the current one. If so, a
  // completed packet is not dispatched; BodyFilled is set to -1 as the signal to stop here.
  for (int i = 0; i < count; ++i) {
    LeftoverInDelivery = i + 1 < count;
    readByte(uint8_t(data[i]));
    if (LeftoverInDelivery && HeaderFilled == 0 && !InBody && BodyFilled < 0) {
      // A packet ended inside the delivery: its leftover bytes are discarded.
      BodyFilled = 0;
      DoMessageOverrun();
      break;
    }
  }
  // Outside a body HeaderFilled is 0, 1 or 2, so the next request is for 3, 2 or 1 bytes. Asking
  // for more than the header lacks would draw body bytes into the same delivery.
  LeftoverInDelivery = false;
  // Header bytes come in threes, the body a byte at a time; after garbage the
  // header continues with the bytes it still lacks.
  CommPortDriver->SetPacketSize(InBody ? 1 : 3 - HeaderFilled);
}

void TGarminGPSReceiver::packetDropped(uint8_t byte) {
  ++FDroppedPackets;
  HeaderFilled = 0;
  BodyFilled = 0;
  InBody = false;
  SkipNextDataLinkEscape = false;
  // The byte that broke the frame may start the next packet.
  if (byte == kDLE) HeaderFilled = 1;
}

// Advances the reader by one byte. Outside a body HeaderFilled is the state: 0 waits for a DLE, 1
// for the id, 2 for the size. With the size known, InBody is set and BodyFilled takes over. Any
// byte that does not fit drops the packet and the search begins anew.
void TGarminGPSReceiver::readByte(uint8_t byte) {
  if (!InBody) {
    switch (HeaderFilled) {
      case 0:
        if (byte == kDLE) HeaderFilled = 1;
        return;
      case 1:
        // DLE ETX ends a packet joined late; DLE DLE is a doubled data byte.
        if (byte == kETX || byte == kDLE) {
          HeaderFilled = byte == kDLE ? 1 : 0;
          return;
        }
        ArrivingID = byte;
        HeaderFilled = 2;
        return;
      default:
        // A size equal to DLE arrives doubled. The first byte is stored and the flag set; the
        // second must be a DLE too and completes the header.
        if (SkipNextDataLinkEscape) {
          SkipNextDataLinkEscape = false;
          if (byte != kDLE) return packetDropped(byte);
        } else {
          ArrivingSize = byte;
          if (byte == kDLE) {
            SkipNextDataLinkEscape = true;
            return;
          }
        }
        HeaderFilled = 3;
        InBody = true;
        BodyFilled = 0;
        return;
    }
  }
  // With a size of 2 this is 3: bytes are stored while BodyFilled is 0 to 2, at 3 the closing DLE
  // is expected, and at 4 the ETX. At most 255 + 1 bytes are stored, so ArrivingBody needs room
  // for 256.
  const int dataAndChecksum = ArrivingSize + 1;
  // The byte after a stored DLE must be its double, which is swallowed without being counted. This
  // comes before the length tests, because the checksum itself may be a doubled DLE.
  if (SkipNextDataLinkEscape) {
    SkipNextDataLinkEscape = false;
    if (byte == kDLE) return;
    // A lone DLE: the packet is broken, and that DLE may have begun another.
    ++FDroppedPackets;
    InBody = false;
    BodyFilled = 0;
    HeaderFilled = 1;
    // Read again as the id that follows that DLE. InBody is now false, so the call goes no deeper
    // than this once.
    readByte(byte);
    return;
  }
  if (BodyFilled < dataAndChecksum) {
    ArrivingBody[size_t(BodyFilled++)] = byte;
    if (byte == kDLE) SkipNextDataLinkEscape = true;
    return;
  }
  if (BodyFilled == dataAndChecksum) {
    if (byte != kDLE) return packetDropped(byte);
    ++BodyFilled;
    return;
  }
  if (byte != kETX) return packetDropped(byte);
  packetComplete();
}

void TGarminGPSReceiver::packetComplete() {
  // The reader is made ready for the next packet before anything is handled, since a handler may
  // disconnect and reset it.
  InBody = false;
  HeaderFilled = 0;
  BodyFilled = 0;
  unsigned sum = ArrivingID + unsigned(ArrivingSize);
  // The loop runs up to and including ArrivingSize, so the checksum byte is added as well and a
  // sound packet sums to 0 modulo 256. After a failed sum the raw text is kept and runs on into
  // the next line shown.
  for (int i = 0; i <= ArrivingSize; ++i) sum += ArrivingBody[size_t(i)];
  if ((sum & 0xFF) != 0) {
    ++FDroppedPackets;
    return;
  }
  AddRawDataLine(ArrivingMessageStr);
  ArrivingMessageStr.clear();
  // Only a packet with a correct sum restarts the watchdog; noise on the line does not keep a dead
  // download alive.
  touchWatchdog();
  if (LeftoverInDelivery) {
    BodyFilled = -1;  // tells PortPacket to discard the rest
    return;
  }
  dispatch(ArrivingID, ArrivingBody.data(), ArrivingSize);
}

namespace {
// Copies a packet's data into a record; the rest of the record is cleared
// so that no field keeps bytes of an earlier, longer packet.
template <size_t N>
void fillRecord(std::array<uint8_t, N>& record, const uint8_t* body, int size) {
  // A packet longer than the record is cut to the record's size.
  const size_t n = std::min(N, size_t(size));
  std::memcpy(record.data(), body, n);
  std::fill(record.begin() + qsizetype(n), record.end(), uint8_t(0));
}
}  // namespace

bool TGarminGPSReceiver::isResent(uint8_t id, const uint8_t* body, int size) {
  // A device that missed an acknowledgement sends its record again: the
  // same record right after itself is acknowledged once more and not taken
  // twice. (Two equal track points in a row say nothing anyway.)
  const uint8_t* last = nullptr;
  size_t length = 0;
  switch (id) {
    case kGarminTrackHeader:
      last = TrackHeader.data(), length = TrackHeader.size();
      break;
    case kGarminTrackPoint:
      last = TrackPoint.data(), length = TrackPoint.size();
      break;
    case kGarminWaypoint:
      last = WaypointPoint.data(), length = WaypointPoint.size();
      break;
    default:
      return false;
  }
  // A count of 0 means that no record of this transfer has been taken yet, so the stored one is
  // blank or left from before and proves nothing. Another packet kind in between also rules out a
  // repeat.
  if (LastDispatchedID != id || FNumRecordsSoFar == 0) return false;
  // The record as this packet would leave it: its data, then zeros.
  const size_t n = std::min(length, size_t(size));
  return std::memcmp(body, last, n) == 0 && std::all_of(last + n, last + length, [](uint8_t b) { return b == 0; });
}

void TGarminGPSReceiver::dispatch(uint8_t id, const uint8_t* body, int size) {
  // A repeat is acknowledged but neither counted nor stored, so the received count stays
  // comparable with the announced one, and PreviousTrackPoint does not become a copy of
  // TrackPoint.
  if (GPSDownloadMode != 0 && isResent(id, body, size)) {
    acknowledge(id);
    return;
  }
  LastDispatchedID = id;
  switch (id) {
    case kGarminAck:
      break;
    case kGarminProductData:
      fillRecord(ProductData, body, size);
      DoReceiverID();
      break;
    case kGarminProtocolArray:
      fillRecord(ProtocolData, body, size);
      // An entry is a letter and a two-byte number, so 27 bytes make 9 entries. The track point
      // type is forgotten below, because it has to be worked out again from the new table.
      ProtocolEntries = std::min(size, kProtocolDataSize) / 3;
      FStatus = GSPolling;
      FTrackPointRecordType = TRDontKnow;
      break;
    case kGarminPVT:
      fillRecord(PositionVelocityTime, body, size);
      DoGeodeticPosition();
      break;
    case kGarminRecords:
      GenericInteger = size >= 2 ? readLE<uint16_t>(body) : size == 1 ? body[0] : 0;
      FNumRecordsExpected = GenericInteger;
      // The announcement opens a transfer, so counting starts from zero here.
      FNumRecordsSoFar = 0;
      if (GPSDownloadMode != 0) acknowledge(kGarminRecords);
      break;
    case kGarminTrackHeader:
      fillRecord(TrackHeader, body, size);
      DoTrackHeader();
      break;
    case kGarminTrackPoint:
      // Saved before it is overwritten: GetCurrentSpeed measures between the two points, and
      // GetIsNewTrackLog recognises the first point by an empty predecessor.
      PreviousTrackPoint = TrackPoint;
      fillRecord(TrackPoint, body, size);
      DoTrackPoint();
      break;
    case kGarminWaypoint:
      fillRecord(WaypointPoint, body, size);
      DoWayPoint();
      break;
    case kGarminTransferComplete:
      GenericInteger = size >= 2 ? readLE<uint16_t>(body) : 0;
      EndDownload();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Dispatchers

void TGarminGPSReceiver::DoReceiverID() {
  // The product data is acknowledged before the next command is sent. That command depends on the
  // mode: 1 asks for tracks, 2 for waypoints, and anything else starts the live position records.
  TGPSReceiver::DoReceiverID();
  FStatus = GSPolling;
  acknowledge(kGarminProductData);
  SendWord(kGarminCommand, GPSDownloadMode == 1   ? kGarminTransferTracks
                           : GPSDownloadMode == 2 ? kGarminTransferWaypoints
                                                  : kGarminStartPVT);
}

void TGarminGPSReceiver::DoGeodeticPosition() {
  FSystemTimeAtCurrentUTC = SystemTimeFromUtc(systemClock().CurrentUtc());
  const uint16_t fixType = readLE<uint16_t>(PositionVelocityTime.data() + 16);
  // Fix types 0 and 1 count as no valid position. Flag and time are set before the base method is
  // called, so that whatever it does works with this record's values.
  SetFlag(PositionValidFlag, fixType != 0 && fixType != 1);
  const double timeOfWeek = readLE<double>(PositionVelocityTime.data() + 18);
  const int16_t leap = readLE<int16_t>(PositionVelocityTime.data() + 58);
  const int32_t days = readLE<int32_t>(PositionVelocityTime.data() + 60);
  // Leap seconds are taken off the time of week, and the days are those from GarminEpoch to the
  // week's start. A time of 86418 s with 18 leap seconds and 7000 days gives 86400 / 86400 + 7000,
  // which is GarminEpoch + 7001.
  const double utc = (timeOfWeek - leap) / kSecondsPerDay + days + GarminEpoch;
  // A record whose time is no number or lies beyond the calendar gives no time.
  CurrentUTC = std::isfinite(utc) && utc > 0 && utc < 2958466.0 ? utc : 0;
  TGPSReceiver::DoGeodeticPosition();
}

void TGarminGPSReceiver::ShiftFixTime(double Days) {
  // Zero stands for "no time" and must stay zero; a shift would turn it into a false date.
  if (CurrentUTC > 0) CurrentUTC += Days;
}

void TGarminGPSReceiver::DoTrackHeader() {
  // Counted first, so the base method already sees this record in the count. The mode is tested
  // after that method returns, so if the download was ended meanwhile, no acknowledgement is sent.
  // Track points and waypoints follow the same order.
  ++FNumRecordsSoFar;
  TGPSReceiver::DoTrackHeader();
  if (GPSDownloadMode == 1) acknowledge(kGarminTrackHeader);
}

void TGarminGPSReceiver::DoTrackPoint() {
  ++FNumRecordsSoFar;
  TGPSReceiver::DoTrackPoint();
  if (GPSDownloadMode == 1) acknowledge(kGarminTrackPoint);
}

void TGarminGPSReceiver::DoWayPoint() {
  ++FNumRecordsSoFar;
  TGPSReceiver::DoWayPoint();
  if (GPSDownloadMode == 2) acknowledge(kGarminWaypoint);
}

void TGarminGPSReceiver::DoLineDropped(const QString& message) {
  // Outside a download the base class deals with the dropped line; during one, the download is
  // given up.
  if (GPSDownloadMode == 0) return TGPSReceiver::DoLineDropped(message);
  AddRawDataLine(QByteArray("(line dropped: ") + message.toLocal8Bit() + ')');
  abandonDownload(message);
}

// ---------------------------------------------------------------------------
// Downloads

void TGarminGPSReceiver::clearDownloadRecords() {
  // The zeros carry meaning: a track point with time 0 is no point, and a previous point with time
  // 0 marks the next one as the first of its download.
  TrackHeader.fill(0);
  TrackPoint.fill(0);
  PreviousTrackPoint.fill(0);
  WaypointPoint.fill(0);
  FNumRecordsExpected = 0;
  FNumRecordsSoFar = 0;
}

// The order matters. A live connection is ended first, and the mode is set before Connect, because
// Connect arms the watchdog only in a download and the device's answer is turned into a command
// according to the mode.
void TGarminGPSReceiver::StartTrackLogDownload() {
  Disconnect();
  clearDownloadRecords();
  FTrackPointRecordType = TRDontKnow;
  GPSDownloadMode = 1;
  Connect();
  // A port that did not open leaves no download running.
  if (!CommPortDriver->IsOpen()) GPSDownloadMode = 0;
}

void TGarminGPSReceiver::StartWaypointDownload() {
  Disconnect();
  WaypointPoint.fill(0);
  FNumRecordsExpected = 0;
  FNumRecordsSoFar = 0;
  // Forgotten so that the first waypoint looks the type up in the protocol table of the device now
  // connected.
  FWayPointRecordType = WTDontKnow;
  GPSDownloadMode = 2;
  Connect();
  if (!CommPortDriver->IsOpen()) GPSDownloadMode = 0;
}

bool TGarminGPSReceiver::DownloadRecordCounts(int& Expected, int& Received) const {
  // Without a download both arguments are left as they were.
  if (GPSDownloadMode == 0) return false;
  Expected = FNumRecordsExpected;
  Received = FNumRecordsSoFar;
  return true;
}

void TGarminGPSReceiver::EndDownload() {
  // Sent while the port is still open; after Disconnect it would be lost.
  acknowledge(kGarminTransferComplete);
  const int mode = GPSDownloadMode;
  // Fewer records than the device announced: one was lost on the line (its
  // acknowledgement, which names only the packet kind, taken for another's).
  const int received = FNumRecordsSoFar, expected = FNumRecordsExpected;
  // Mode and counts were copied above because the clearing zeroes the counts. The end-of-download
  // event goes out before any message, so the records that did arrive are dealt with first. With
  // 120 announced and 118 taken, the message says 118 of 120.
  Disconnect();
  clearDownloadRecords();
  if (mode == 1)
    DoEndTrackDownload();
  else
    DoEndWaypointDownload();
  if (mode != 0 && received < expected) showError(DownloadStoppedText(received, expected));
}

void TGarminGPSReceiver::abandonDownload(const QString& reason) {
  const int mode = GPSDownloadMode;
  const int received = FNumRecordsSoFar, expected = FNumRecordsExpected;
  AddRawDataLine(QByteArray("(download stopped: ") + reason.toLocal8Bit() + ')');
  // Closing from inside the port's own error signal is left to the event
  // loop; the download is over now either way.
  GPSDownloadMode = 0;
  DownloadWatchdog.stop();
  // The port may still be open until this runs, so mode, flag and status are set at once for
  // callers to see the end. If a new download has begun meanwhile, the mode is no longer 0 and its
  // port is left open. The timer belongs to this object and does not fire once it is destroyed.
  QTimer::singleShot(0, this, [this] {
    if (GPSDownloadMode == 0 && CommPortDriver->IsOpen()) Disconnect();
  });
  SetFlag(PositionValidFlag, false);
  FStatus = GSNotConnected;
  // Cleared after the counts were copied for the message, and before the end event goes out.
  clearDownloadRecords();
  if (mode == 1)
    DoEndTrackDownload();
  else
    DoEndWaypointDownload();
  showError(DownloadStoppedText(received, expected));
}

// ---------------------------------------------------------------------------
// Getters

namespace {
// The fields at the start of a track point, which are read alike for all the record types.
struct TrackFields {
  int32_t lat, lon;
  uint32_t time;
};
TrackFields trackFields(const std::array<uint8_t, TGarminGPSReceiver::kTrackPointSize>& p) {
  return {readLE<int32_t>(p.data()), readLE<int32_t>(p.data() + 4), readLE<uint32_t>(p.data() + 8)};
}
}  // namespace

bool TGarminGPSReceiver::GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) {
  // While track logs are downloaded, the current position is the latest track point, and a time of
  // 0 means there is none. The altitude is given as 0 for all track point types.
  if (GPSDownloadMode == 1) {
    const TrackFields t = trackFields(TrackPoint);
    Latitude = SemicirclesToRadians(t.lat);
    Longitude = SemicirclesToRadians(t.lon);
    Altitude = 0;
    return t.time != 0;
  }
  const uint8_t* p = PositionVelocityTime.data();
  Latitude = readLE<double>(p + 26);
  Longitude = readLE<double>(p + 34);
  // The first float is the height above the ellipsoid, the one at 54 the ellipsoid's height above
  // mean sea level, so the sum is the height above sea level: 150 and -48 give 102 m.
  Altitude = double(readLE<float>(p)) + double(readLE<float>(p + 54));
  return PositionIsValid();
}

bool TGarminGPSReceiver::GetEstimatedPositionErrors(double& Horizontal, double& Vertical, double& Spherical) {
  const uint8_t* p = PositionVelocityTime.data();
  // The protocol states these errors as two sigma; half of that is one sigma.
  Spherical = readLE<float>(p + 4) / 2.0;
  Horizontal = readLE<float>(p + 8) / 2.0;
  Vertical = readLE<float>(p + 12) / 2.0;
  return PositionIsValid();
}

bool TGarminGPSReceiver::GetCurrentSpeed(double& Speed, double& Course) {
  if (GPSDownloadMode == 1) {
    Speed = 0;
    Course = 0;
    const TrackFields now = trackFields(TrackPoint), before = trackFields(PreviousTrackPoint);
    if (now.time == 0) return false;
    // The first point of a download has no point before it: it stands.
    if (before.time == 0) return true;
    // Points with equal or falling times give no speed. This also keeps the unsigned difference
    // used as divisor below above zero.
    if (before.time >= now.time) return false;
    const double lat = SemicirclesToRadians(now.lat);
    const double dLat = lat - SemicirclesToRadians(before.lat);
    // A step in longitude shrinks with the cosine of the latitude: at 60 degrees, 0.00002 rad
    // counts as 0.00001 rad, and only then can it be combined with dLat.
    const double dLon = std::cos(lat) * (SemicirclesToRadians(now.lon) - SemicirclesToRadians(before.lon));
    TECRCoordinates xyz;
    GetECRCoordinates(lat, SemicirclesToRadians(now.lon), 0, xyz);
    const double r = std::sqrt(xyz.x * xyz.x + xyz.y * xyz.y + xyz.z * xyz.z);
    // Arc times distance from the Earth's centre, over time. With r = 6,371,000 m, an arc of
    // 0.00001 rad in 10 s is 63.71 m, or 6.371 m/s. The course has the east part as its first
    // argument, so 0 is north and east is positive.
    Speed = std::hypot(dLat, dLon) * r / double(now.time - before.time);
    Course = ArcTan2Safe(dLon, dLat);
    return true;
  }
  const uint8_t* p = PositionVelocityTime.data();
  const double east = readLE<float>(p + 42), north = readLE<float>(p + 46), up = readLE<float>(p + 50);
  // The live speed includes the vertical part, unlike the speed between track points.
  Speed = std::sqrt(east * east + north * north + up * up);
  Course = std::atan2(east, north);
  return PositionIsValid();
}

bool TGarminGPSReceiver::GetCurrentUTC(TDateTime& UTC) {
  if (GPSDownloadMode == 1) {
    const uint32_t t = trackFields(TrackPoint).time;
    UTC = GarminEpoch + double(t) / kSecondsPerDay;
    // Both 0 and the highest 32-bit value mean that the point has no time. UTC is filled in even
    // then, so callers must heed the result.
    return t != 0 && t != 0xFFFFFFFFu;
  }
  UTC = CurrentUTC;
  return PositionIsValid();
}

void TGarminGPSReceiver::GetCurrentSystemTime(TSystemTime& SystemTime) {
  SystemTime = CurrentUTC > 0 ? SystemTimeFromUtc(DateTimeToUtc(CurrentUTC)) : TSystemTime();
}

QByteArray TGarminGPSReceiver::GetTrackLogLabel() {
  const char* p = reinterpret_cast<const char*>(TrackHeader.data() + 2);
  // The label starts after two bytes of the header, and strnlen stops at the record's end when no
  // zero byte closes it.
  return QByteArray(p, qsizetype(strnlen(p, TrackHeader.size() - 2)));
}

uint16_t TGarminGPSReceiver::ProductID() const { return readLE<uint16_t>(ProductData.data()); }

QByteArray TGarminGPSReceiver::ProductDescription() const {
  const char* p = reinterpret_cast<const char*>(ProductData.data() + 4);
  return QByteArray(p, qsizetype(strnlen(p, ProductData.size() - 4)));
}

bool TGarminGPSReceiver::GetIsNewTrackLog() {
  const uint8_t* p = TrackPoint.data();
  if (FTrackPointRecordType == TRDontKnow) {
    // A first guess from the data, used when the protocol table names no type. It relies on
    // fillRecord having zeroed everything past a short packet. The first test asks that the bytes
    // behind the flag of a TR300 point be empty; the others try the flag's place in the longer
    // types, where it can only be 0 or 1.
    if (readLE<float>(p + 16) == 0 && p[13] == 0 && p[14] == 0 && p[15] == 0 && p[20] == 0)
      FTrackPointRecordType = TR300;
    else if (p[20] <= 1)
      FTrackPointRecordType = TR301;
    else if (p[24] <= 1)
      FTrackPointRecordType = TR302;
    for (int i = 0; i < ProtocolEntries; ++i) {
      const uint8_t* e = ProtocolData.data() + 3 * i;
      const uint16_t n = readLE<uint16_t>(e + 1);
      // An entry in the table overrides the guess: 'D' with 301 gives TR300 + 1, that is TR301.
      // The enumerators must therefore stay consecutive from TR300 on.
      if (e[0] == 'D' && n >= 300 && n <= 304) FTrackPointRecordType = TTrackPointRecordType(TR300 + (n - 300));
    }
  }
  if (GPSDownloadMode != 1) return false;
  // The first point of a download starts a trip log whatever its type says:
  // its points must not go on the end of a trip log recorded before.
  if (trackFields(PreviousTrackPoint).time == 0) return true;
  switch (FTrackPointRecordType) {
    case TR300:
      return p[12] != 0;
    case TR301:
      return p[20] != 0;
    case TR302:
      return p[24] != 0;
    default:
      return false;
  }
}

void TGarminGPSReceiver::GetCurrentWaypoint(TGPSWaypoint& Waypoint) {
  // The table lists protocol A100 with its waypoint data type in the entry right after it, so the
  // loop stops one entry early. A100 followed by D108 gives WT100 + 8 = WT108, which needs WT100
  // to WT109 to be consecutive. If nothing matches, the type stays unknown and the search is
  // repeated for the next waypoint.
  if (FWayPointRecordType == WTDontKnow) {
    for (int i = 0; i + 1 < ProtocolEntries; ++i) {
      const uint8_t* e = ProtocolData.data() + 3 * i;
      if (e[0] != 'A' || readLE<uint16_t>(e + 1) != 100) continue;
      const uint8_t* d = e + 3;
      if (d[0] != 'D') break;
      const uint16_t n = readLE<uint16_t>(d + 1);
      if (n >= 100 && n <= 109)
        FWayPointRecordType = TWayPointRecordType(WT100 + (n - 100));
      else if (n == 150)
        FWayPointRecordType = WT150;
      else if (n == 151 || n == 152)
        FWayPointRecordType = WT151and152;
      else if (n == 154)
        FWayPointRecordType = WT154;
      else if (n == 155)
        FWayPointRecordType = WT155;
      break;
    }
  }
  // Starts from an empty waypoint, which is also what the caller gets when the type is unknown.
  Waypoint = TGPSWaypoint();
  const uint8_t* w = WaypointPoint.data();
  const size_t size = WaypointPoint.size();
  // The position lies at different offsets from type to type, but is always two 32-bit semicircle
  // values.
  auto position = [&](size_t lat, size_t lon) {
    Waypoint.Latitude = SemicirclesToRadians(readLE<int32_t>(w + lat));
    Waypoint.Longitude = SemicirclesToRadians(readLE<int32_t>(w + lon));
  };
  switch (FWayPointRecordType) {
    case WT100:
    case WT101:
    case WT102:
    case WT103:
    case WT104:
    case WT107:
      Waypoint.Identification = fixedText(w, size, 0, 6);
      position(6, 10);
      Waypoint.Comment = fixedText(w, size, 18, 40);
      break;
    case WT105:
      Waypoint.Identification = zeroText(w, size, 10);
      position(0, 4);
      break;
    case WT106:
      Waypoint.Identification = zeroText(w, size, 24);
      position(14, 18);
      break;
    case WT108:
    case WT109: {
      size_t next = 0;
      // These types hold texts of variable length one after another, so the comment begins where
      // the identification ended.
      Waypoint.Identification = zeroText(w, size, FWayPointRecordType == WT108 ? 48 : 52, &next);
      Waypoint.Comment = zeroText(w, size, next);
      position(24, 28);
      // The device sends 1.0e25 for a waypoint without an altitude; as a
      // height it would pull any average far out into space.
      Waypoint.Altitude = readLE<float>(w + 32);
      // Written as a negated comparison so that a value that is no number becomes 0 as well.
      if (!(std::fabs(Waypoint.Altitude) < 1.0e24)) Waypoint.Altitude = 0;
      break;
    }
    case WT150:
      // This type is identified by its 30-byte text at 45, and its altitude is a whole number of
      // 16 bits.
      Waypoint.Identification = fixedText(w, size, 45, 30);
      position(9, 13);
      Waypoint.Altitude = readLE<int16_t>(w + 17);
      Waypoint.Comment = fixedText(w, size, 75, 40);
      break;
    case WT151and152:
    case WT154:
    case WT155:
      Waypoint.Identification = fixedText(w, size, 0, 6);
      position(6, 10);
      Waypoint.Altitude = readLE<int16_t>(w + 118);
      Waypoint.Comment = fixedText(w, size, 18, 40);
      break;
    default:
      break;
  }
}
