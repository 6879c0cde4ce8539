/*
 * Decodes the binary message stream of an Earthmate GPS receiver on a serial port and keeps the
 * latest accepted copy of each known record. PortPacket drives a state machine: ArrivingMessage
 * names the buffer being filled, and a full buffer goes to headerComplete, echoComplete or
 * recordComplete, which pick the next state. A receiver identification, or an announcement found
 * in the raw text, switches to the handshake, where the announcement is awaited, answered by
 * Initialize, and reading returns to headers. The getters decode fields from the stored records
 * when asked.
 */
#include "gps/EarthmateGPSReceiver.h"

#include <algorithm>
#include <cstring>

#include "platform/Endian.h"

// Two's complement of the 16-bit sum of little-endian words, so a block and its checksum word add
// up to zero modulo 65536. Words 1 and 2 sum to 3 and give 0xFFFD.
uint16_t EarthmateChecksum(const uint8_t* words, int wordCount) {
  uint16_t sum = 0;
  for (int i = 0; i < wordCount; ++i) sum = uint16_t(sum + readLE<uint16_t>(words + 2 * i));
  return uint16_t(-sum);
}

namespace {
constexpr int kEarthmateHandshakeLength = 8;
const QByteArray& handshakeText() {
  static const QByteArray text(kEarthmateHandshake, kEarthmateHandshakeLength);
  return text;
}
}  // namespace

TEarthmateGPSReceiver::TEarthmateGPSReceiver(QObject* owner) : TGPSReceiver(owner) {
  CommPortDriver->Baud = 9600;
  CommPortDriver->PromptForPort = false;
  CommPortDriver->DTR = true;
  CommPortDriver->HWFlowOptions = 0;
  CommPortDriver->SwFlow = swfNone;
  CommPortDriver->SetPacketSize(2);
  // Bytes handed to the reader without a connection (replay) are read too.
  toHeaderMode();
}

// Waits for a new header. The packet size is restored only when a single-byte read was pending, so
// the flags must be tested before they are cleared. A running skip
// (IgnorableBytesRemainingInMessage) is left alone, which headerComplete relies on.
void TEarthmateGPSReceiver::toHeaderMode() {
  if (oddSync_ || oddEcho_) CommPortDriver->SetPacketSize(2);
  oddSync_ = false;
  oddEcho_ = false;
  ArrivingMessage = Buffer::Header;
  ArrivingMessageCapacity = kHeaderSize;
  BytesFilledInMessage = 0;
}

void TEarthmateGPSReceiver::Connect() {
  TGPSReceiver::Connect();
  // Set explicitly, because toHeaderMode touches the packet size only when an odd-byte flag is
  // set.
  CommPortDriver->SetPacketSize(2);
  toHeaderMode();
  IgnorableBytesRemainingInMessage = 0;
  ResynchCount = 0;
  FDroppedMessages = 0;
  ArrivingMessageStr.clear();
}

void TEarthmateGPSReceiver::Disconnect() {
  TGPSReceiver::Disconnect();
  oddSync_ = false;
  oddEcho_ = false;
  CommPortDriver->SetPacketSize(2);
  // Zeroes the satellite count, so GetVisibleSatelliteCount reports 0 while the other records keep
  // their last contents.
  writeLE<uint16_t>(VisibleSatellites.data() + 16, 0);
  // With no buffer selected, PortPacket still collects raw text but stores no message bytes until
  // Connect or DoReceiverID selects one.
  ArrivingMessage = Buffer::None;
  ArrivingMessageCapacity = 0;
  BytesFilledInMessage = 0;
  IgnorableBytesRemainingInMessage = 0;
  writeLE<uint16_t>(SerialMessageHeader.data() + 2, 0);
  ArrivingMessageStr.clear();
}

// Answers the device's announcement by sending the same text back. Input is flushed before and
// after, so bytes from before the answer are not parsed as messages. With the port closed nothing
// changes, FWasEverInitialized included.
void TEarthmateGPSReceiver::Initialize() {
  if (!CommPortDriver->IsOpen()) return;
  CommPortDriver->FlushInBuffer();
  CommPortDriver->PutString(handshakeText());
  FStatus = GSInitializing;
  CommPortDriver->FlushInBuffer();
  FWasEverInitialized = true;
}

void TEarthmateGPSReceiver::ResetIfNeeded() {
  // Before the first answer the device may be announcing itself without
  // having sent its identification (it was on before the port opened).
  const bool waiting = FStatus == GSPolling && !FWasEverInitialized;
  if ((FWasEverInitialized || waiting) && ArrivingMessageStr.contains(handshakeText())) DoReceiverID();
}

// ---------------------------------------------------------------------------
// Reading

void TEarthmateGPSReceiver::PortPacket(const char* data, int count) {
  // Zero bytes become spaces in the raw text only; the parser below works on the untouched data.
  for (int i = 0; i < count; ++i) ArrivingMessageStr.append(data[i] == 0 ? ' ' : data[i]);
  // The restart search needs only the newest bytes; a stream without sync
  // words (another kind of receiver) must not grow the text without bound.
  if (ArrivingMessageStr.size() > kMaxRawText)
    ArrivingMessageStr.remove(0, ArrivingMessageStr.size() - kMaxRawText / 2);

  // Rest of a message that headerComplete chose to skip. This comes before the sync search, so a
  // sync pattern inside the skipped data cannot be taken for a header.
  if (IgnorableBytesRemainingInMessage > 0) {
    IgnorableBytesRemainingInMessage -= count;
    if (IgnorableBytesRemainingInMessage < 0) IgnorableBytesRemainingInMessage = 0;
    return;
  }
  if (ArrivingMessage == Buffer::None || ArrivingMessageCapacity <= 0) return;

  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  if (ArrivingMessage == Buffer::Header && oddSync_) {
    // The second byte of a sync word that began in the middle of a word.
    oddSync_ = false;
    CommPortDriver->SetPacketSize(2);
    // The low byte of the sync word comes first on the wire and was seen at the end of the
    // previous word, so a match here completes the sync and the header continues at byte 2.
    // Otherwise this lone byte fails the test below as too short, and reading goes on in words
    // shifted by one byte.
    if (bytes[0] == (kEarthmateSync >> 8)) {
      SerialMessageHeader[0] = kEarthmateSync & 0xFF;
      SerialMessageHeader[1] = bytes[0];
      BytesFilledInMessage = 2;
      ResynchCount = 0;
      return;
    }
  }
  if (ArrivingMessage == Buffer::Header && BytesFilledInMessage == 0) {
    if (count < 2 || readLE<uint16_t>(bytes) != kEarthmateSync) {
      // A device that was already on announces itself until answered and
      // sends no identification first: its announcement is answered as soon
      // as one has arrived whole.
      const bool announced =
          FStatus == GSPolling && !FWasEverInitialized && ArrivingMessageStr.contains(handshakeText());
      // ResynchCount is tested before it is raised, so without a whole announcement the first nine
      // mismatches in a row only count and the tenth calls ResetIfNeeded. That call may switch to
      // the echo state, which is why the state is tested again below.
      if (ResynchCount > 8 || announced) ResetIfNeeded();
      ++ResynchCount;
      // After an odd number of stray bytes the sync word straddles two
      // words: its first byte ends this one, the next byte is read alone.
      if (ArrivingMessage == Buffer::Header && count == 2 && bytes[1] == (kEarthmateSync & 0xFF)) {
        oddSync_ = true;
        CommPortDriver->SetPacketSize(1);
      }
      return;
    }
  }
  ResynchCount = 0;
  if (ArrivingMessage == Buffer::Echo && oddEcho_) {
    // The byte after an announcement's 'E' that ended the previous word.
    oddEcho_ = false;
    CommPortDriver->SetPacketSize(2);
    // On a match the byte goes through the common copy below and lands behind the 'E' already in
    // StringMessage[0]. On a mismatch the 'E' is discarded and the search for an announcement
    // starts over.
    if (count < 1 || bytes[0] != uint8_t(kEarthmateHandshake[1])) {
      BytesFilledInMessage = 0;
      return;
    }
  } else if (ArrivingMessage == Buffer::Echo && BytesFilledInMessage == 0 &&
             (count < 2 || bytes[0] != uint8_t(kEarthmateHandshake[0]) ||
              bytes[1] != uint8_t(kEarthmateHandshake[1]))) {
    // The port may have opened in the middle of an announcement, an odd
    // number of bytes before the next one: its 'E' then ends this word and
    // the next byte is read alone to get back in step.
    if (count == 2 && bytes[1] == uint8_t(kEarthmateHandshake[0])) {
      StringMessage[0] = bytes[1];
      BytesFilledInMessage = 1;
      oddEcho_ = true;
      CommPortDriver->SetPacketSize(1);
    }
    return;
  }

  uint8_t* target = ArrivingMessage == Buffer::Header ? SerialMessageHeader.data()
                    : ArrivingMessage == Buffer::Echo ? StringMessage.data()
                                                      : Arriving.data();
  // Never copies past the end of the current buffer; bytes of the packet beyond it are dropped.
  const int take = std::min(count, ArrivingMessageCapacity - BytesFilledInMessage);
  std::memcpy(target + BytesFilledInMessage, bytes, size_t(take));
  BytesFilledInMessage += take;
  if (BytesFilledInMessage < ArrivingMessageCapacity) return;
  // Reset before the dispatch, so the completion methods start their next state with an empty
  // buffer.
  BytesFilledInMessage = 0;
  switch (ArrivingMessage) {
    case Buffer::Header:
      headerComplete();
      break;
    case Buffer::Echo:
      echoComplete();
      break;
    case Buffer::Record:
      recordComplete();
      break;
    case Buffer::None:
      break;
  }
}

// Checks the whole announcement; PortPacket has already matched its first two bytes, so a failure
// lies in the rest. A device that sends something else is disconnected.
void TEarthmateGPSReceiver::echoComplete() {
  AddRawDataLine(ArrivingMessageStr);
  ArrivingMessageStr.clear();
  if (std::memcmp(StringMessage.data(), kEarthmateHandshake, kEarthmateHandshakeLength) != 0) {
    FStatus = GSNotAnEarthmate;
    // Deselecting the buffer before the signal keeps packets that arrive while its slots run from
    // being stored.
    ArrivingMessage = Buffer::None;
    ArrivingMessageCapacity = 0;
    emit ForcedDisconnection(this);
    Disconnect();
    return;
  }
  Initialize();
  toHeaderMode();
  // Must follow Initialize, which sets GSInitializing.
  FStatus = GSSearchingForFix;
}

// Maps a message number to its stored record. The size counts the data and the trailing checksum
// word but not the header; an unknown number gives size 0 and nullptr.
uint8_t* TEarthmateGPSReceiver::recordFor(uint16_t id, int& size) {
  switch (id) {
    case 1011:
      size = kReceiverIDSize;
      return ReceiverID.data();
    case 1000:
      size = kGeodeticPositionSize;
      return GeodeticPosition.data();
    case 1001:
      size = kECEFPositionSize;
      return ECEFPosition.data();
    case 1002:
      size = kChannelSummarySize;
      return ChannelSummary.data();
    case 1003:
      size = kVisibleSatellitesSize;
      return VisibleSatellites.data();
    case 1108:
      size = kUTCTimeMarkPulseSize;
      return UTCTimeMarkPulse.data();
    case 1135:
      size = kEEPROMUpdateSize;
      return EEPROMUpdate.data();
    default:
      size = 0;
      return nullptr;
  }
}

void TEarthmateGPSReceiver::headerComplete() {
  // The header is five words: the checksum at byte 8 covers the four before it.
  if (EarthmateChecksum(SerialMessageHeader.data(), 4) != readLE<uint16_t>(SerialMessageHeader.data() + 8)) {
    ++FDroppedMessages;
    ResetIfNeeded();
    // ResetIfNeeded may have started the handshake through DoReceiverID; going back to header mode
    // then would undo it.
    if (ArrivingMessage == Buffer::Header) toHeaderMode();
    return;
  }
  const uint16_t id = readLE<uint16_t>(SerialMessageHeader.data() + 2);
  const uint16_t words = readLE<uint16_t>(SerialMessageHeader.data() + 4);
  int size = 0;
  recordFor(id, size);
  // The data words and their checksum word follow the header.
  const int64_t messageBytes = (int64_t(words) + 1) * 2;
  // A word count of 10 means (10 + 1) * 2 = 22 bytes, which must equal the record's size exactly.
  if (size == 0 || messageBytes != size) {
    // An unknown message, or one whose word count does not fit its record:
    // skipped as a whole, so that the next header is read where it begins.
    IgnorableBytesRemainingInMessage = messageBytes;
    toHeaderMode();
    if (size == 0) {
      // Runs after the skip is set up, because DoReceiverID clears the skip when an announcement
      // is answered.
      ResetIfNeeded();
    } else {
      AddRawDataLine(ArrivingMessageStr);
      ArrivingMessageStr.clear();
      DoMessageOverrun();
    }
    return;
  }
  // The data is gathered in Arriving, not in the record itself, so a damaged message leaves the
  // last accepted record intact.
  ArrivingMessage = Buffer::Record;
  ArrivingMessageCapacity = size;
  BytesFilledInMessage = 0;
}

void TEarthmateGPSReceiver::recordComplete() {
  const uint16_t id = readLE<uint16_t>(SerialMessageHeader.data() + 2);
  int size = 0;
  uint8_t* record = recordFor(id, size);
  AddRawDataLine(ArrivingMessageStr);
  ArrivingMessageStr.clear();
  // Done before the dispatch, since DoReceiverID selects the echo state and a later call would
  // cancel that. The header bytes stay in place; only the fill state is reset.
  toHeaderMode();
  // The last word is the checksum of those before it: for 22 bytes, 10 words are summed and
  // compared with the word at byte 20.
  if (!record || EarthmateChecksum(Arriving.data(), size / 2 - 1) != readLE<uint16_t>(Arriving.data() + size - 2)) {
    ++FDroppedMessages;
    ResetIfNeeded();
    return;
  }
  std::memcpy(record, Arriving.data(), size_t(size));
  switch (id) {
    case 1011:
      DoReceiverID();
      break;
    case 1000:
      DoGeodeticPosition();
      break;
    case 1001:
      DoECEFPosition();
      break;
    case 1002:
      DoChannelSummary();
      break;
    case 1003:
      DoVisibleSatellites();
      break;
    case 1108:
      DoUTCTimeMarkPulse();
      break;
    case 1135:
      DoEEPROMUpdate();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Dispatchers

void TEarthmateGPSReceiver::DoReceiverID() {
  TGPSReceiver::DoReceiverID();
  const TGPSStatus before = FStatus;
  FStatus = GSPolling;
  oddSync_ = false;
  oddEcho_ = false;
  CommPortDriver->SetPacketSize(2);
  ArrivingMessage = Buffer::Echo;
  ArrivingMessageCapacity = kEarthmateHandshakeLength;
  BytesFilledInMessage = 0;
  IgnorableBytesRemainingInMessage = 0;
  // The announcement found in the raw text is answered once.
  ArrivingMessageStr.clear();
  CommPortDriver->FlushInBuffer();
  // An identification during tracking means the fix was interrupted; the status is saved above
  // because GSPolling overwrites it.
  if (before == GSTracking) DoSignalInterrupted();
}

void TEarthmateGPSReceiver::DoGeodeticPosition() {
  FSystemTimeAtCurrentUTC = SystemTimeFromUtc(systemClock().CurrentUtc());
  // A zero word at byte 8 marks a valid position. The flag is set before the base handler runs, so
  // it already matches this record; DoECEFPosition sets the same flag, and the later message wins.
  SetFlag(PositionValidFlag, readLE<uint16_t>(GeodeticPosition.data() + 8) == 0);
  TGPSReceiver::DoGeodeticPosition();
}

// Moves the time inside the stored record, so later GetCurrentSystemTime calls see the shifted
// value until the next position record replaces it. The fraction of a second at byte 38 stays as
// received, and a time that forms no valid date is left unchanged.
void TEarthmateGPSReceiver::ShiftFixTime(double Days) {
  TSystemTime t;
  GetCurrentSystemTime(t);
  TDateTime v = 0;
  if (!TrySystemTimeToDateTime(t, v)) return;
  const TSystemTime s = SystemTimeFromUtc(DateTimeToUtc(v + Days));
  uint8_t* g = GeodeticPosition.data();
  writeLE<uint16_t>(g + 26, s.wDay);
  writeLE<uint16_t>(g + 28, s.wMonth);
  writeLE<uint16_t>(g + 30, s.wYear);
  writeLE<uint16_t>(g + 32, s.wHour);
  writeLE<uint16_t>(g + 34, s.wMinute);
  writeLE<uint16_t>(g + 36, s.wSecond);
}

void TEarthmateGPSReceiver::DoECEFPosition() {
  SetFlag(PositionValidFlag, readLE<uint16_t>(ECEFPosition.data() + 8) == 0);
  TGPSReceiver::DoECEFPosition();
}

// ---------------------------------------------------------------------------
// Getters

int TEarthmateGPSReceiver::GetVisibleSatelliteCount() {
  // Capped at 12, so a larger count in the message cannot lead GetVisibleSatelliteData beyond
  // twelve entries.
  return std::min<int>(readLE<uint16_t>(VisibleSatellites.data() + 16), 12);
}

bool TEarthmateGPSReceiver::GetVisibleSatelliteData(int Index, int& SatellitePRN, float& Azimuth, float& Elevation,
                                                    int& SignalToNoise) {
  if (Index < 0 || Index >= GetVisibleSatelliteCount()) return false;
  // Entries are 6 bytes each from byte 18, so index 2 starts at byte 30. Angles are stored in
  // units of 1e-4: 15708 reads as 1.5708.
  const uint8_t* s = VisibleSatellites.data() + 18 + 6 * Index;
  SatellitePRN = readLE<uint16_t>(s);
  Azimuth = float(readLE<int16_t>(s + 2) * 1e-4);
  Elevation = float(readLE<int16_t>(s + 4) * 1e-4);
  // Signal strength comes from another message, matched by satellite number. SignalToNoise keeps
  // the caller's value when no channel has that satellite.
  for (int c = 0; c < 12; ++c) {
    const uint8_t* ch = ChannelSummary.data() + 18 + 6 * c;
    if (readLE<uint16_t>(ch + 2) == SatellitePRN) {
      SignalToNoise = readLE<uint16_t>(ch + 4);
      break;
    }
  }
  return true;
}

bool TEarthmateGPSReceiver::GetChannelSummaryDataOfSatellite(int SatellitePRN, bool& MeasurementUsedForNavigation,
                                                             bool& EphemerisAvailable,
                                                             bool& MeasurementValidTrackedByGPS,
                                                             bool& DGPSCorrectionsAvailable) {
  for (int c = 0; c < 12; ++c) {
    const uint8_t* ch = ChannelSummary.data() + 18 + 6 * c;
    if (readLE<uint16_t>(ch + 2) != SatellitePRN) continue;
    // The low four bits are independent flags: 5 sets the first and third outputs and clears the
    // others. When no channel matches, the outputs are untouched and the result is false.
    const uint16_t flags = readLE<uint16_t>(ch);
    MeasurementUsedForNavigation = flags & 1;
    EphemerisAvailable = flags & 2;
    MeasurementValidTrackedByGPS = flags & 4;
    DGPSCorrectionsAvailable = flags & 8;
    return true;
  }
  return false;
}

// Scales the stored integers, for example an altitude of 12345 to 123.45. The outputs are filled
// even when the result is false, so callers must check it; the error and speed getters below
// behave the same way.
bool TEarthmateGPSReceiver::GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) {
  const uint8_t* g = GeodeticPosition.data();
  Latitude = readLE<int32_t>(g + 42) * 1e-8;
  Longitude = readLE<int32_t>(g + 46) * 1e-8;
  Altitude = readLE<int32_t>(g + 50) * 0.01;
  return PositionIsValid();
}

bool TEarthmateGPSReceiver::GetEstimatedPositionErrors(double& Horizontal, double& Vertical, double& Spherical) {
  const uint8_t* g = GeodeticPosition.data();
  Horizontal = readLE<uint32_t>(g + 68) * 0.01;
  Vertical = readLE<uint32_t>(g + 72) * 0.01;
  Spherical = readLE<uint32_t>(g + 76) * 0.01;
  return PositionIsValid();
}

bool TEarthmateGPSReceiver::GetCurrentSpeed(double& Speed, double& Course) {
  const uint8_t* g = GeodeticPosition.data();
  Speed = readLE<uint32_t>(g + 56) * 0.01;
  Course = readLE<uint16_t>(g + 60) * 0.001;
  return PositionIsValid();
}

void TEarthmateGPSReceiver::GetCurrentSystemTime(TSystemTime& SystemTime) {
  const uint8_t* g = GeodeticPosition.data();
  SystemTime = TSystemTime();
  SystemTime.wDay = readLE<uint16_t>(g + 26);
  SystemTime.wMonth = readLE<uint16_t>(g + 28);
  SystemTime.wYear = readLE<uint16_t>(g + 30);
  SystemTime.wHour = readLE<uint16_t>(g + 32);
  SystemTime.wMinute = readLE<uint16_t>(g + 34);
  SystemTime.wSecond = readLE<uint16_t>(g + 36);
  // The record holds nanoseconds: 250000000 becomes 250 milliseconds.
  SystemTime.wMilliseconds = uint16_t(readLE<uint32_t>(g + 38) / 1000000u);
}

bool TEarthmateGPSReceiver::GetCurrentUTC(TDateTime& UTC) {
  if (!PositionIsValid()) return false;
  TSystemTime t;
  GetCurrentSystemTime(t);
  if (TrySystemTimeToDateTime(t, UTC)) return true;
  // Fields that form no valid date are a reason to look for an unanswered announcement in the raw
  // text.
  ResetIfNeeded();
  return false;
}
