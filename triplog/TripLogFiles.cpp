// Storing trip logs: the chunk group of one trip log (diagram files of
// version 14, the clipboard, trip-log files), the record form of diagram
// files 12 and 13, trip-log files and the per-trip file written while
// logging, and the trip-log file's place on the open road.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileFormats.h"
#include "documents/UndoList.h"
#include "model/DocumentContext.h"
#include "model/DocumentParts.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogAutoSave.h"
#include "triplog/TripLogCollection.h"
#include "triplog/UndoTripLogOperations.h"

const char* const kInvalidTripLogFileMessage = "The file\r\t\"%1\"\ris not a valid VORNA Trip Log file.";

namespace {

enum : uint8_t { kTripSubHeader = 0, kTripSubPoints = 1, kTripSubPlans = 2, kTripSubNotes = 3 };
// The notes chunk's count is 16 bits wide.
constexpr qsizetype kTripLogNotesLimit = 0xFFFF;
constexpr int kTripLogOldRecordSize = 124;
constexpr int kTripLogFileVersion = 14;
const QString kTripLogImportedPrefix = QStringLiteral("(imported) ");

// At most limit bytes of UTF-8, cut before a continuation byte.
QByteArray tripLogNotesCut(const QByteArray& notes, qsizetype limit) {
  if (notes.size() <= limit) return notes;
  qsizetype n = limit;
  while (n > 0 && (uint8_t(notes[n]) & 0xC0) == 0x80) --n;
  return notes.left(n);
}

bool tripLogSignatureIsZero(const TDigitalSignature& s) {
  return std::all_of(std::begin(s.Bytes), std::end(s.Bytes), [](uint8_t b) { return b == 0; });
}

// The old file stays whole until the new one is complete.
void writeTripLogBytes(const QString& fileName, const QByteArray& bytes) {
  QString why;
  if (!WriteFileAtomically(fileName, bytes, &why))
    throw EWriteError(
        QStringLiteral("The trip-log file \"%1\" could not be written: %2").arg(fileName, why).toUtf8().constData());
}

}  // namespace

// ---------------------------------------------------------------------------
// One trip log

bool TripLogSignatureFollowsContent(const TTripLog& Log) {
  // A verified signature follows the content; a failing or foreign one is
  // kept as it is. A missing one is made only for an unverified import,
  // whose signature guards its content but cannot make it verified: a
  // trip log of a verified source read without a signature (its bytes
  // zeroed after an edit) must not come back verified.
  return Log.DigitalSignatureStatus == DSValid ||
         (tripLogSignatureIsZero(Log.Header.RecordedSignature) && IsUnverifiedTripLogSource(Log.Header.TripLogSource));
}

QByteArray TripLogPlansChunk(const TTripLog& Log) {
  TMemoryStream plans;
  Log.MyApplicableTimingPlans.SaveInStream(plans, kStreamCategoryTripLogs, kTripSubPlans);
  return plans.Memory();
}

QByteArray TripLogStoredNotes(const TTripLog& Log) { return tripLogNotesCut(Log.Notes, kTripLogNotesLimit); }

void WriteTripLogGroup(TStream& Stream, const TTripLogHeader& Header, const TTripLogPoint* Points, size_t Count,
                       const QByteArray& PlansChunk, const QByteArray& Notes) {
  if (Count == 0 && Header.StartTime == 0) return;  // stored empty
  WriteStreamRecordHeader(Stream, kStreamCategoryTripLogs, kTripSubHeader, 1, sizeof(TTripLogHeader));
  Stream.WriteBuffer(&Header, sizeof Header);
  // Count and size exchanged: the number of points may pass 65,535.
  WriteStreamRecordHeader(Stream, kStreamCategoryTripLogs, kTripSubPoints, sizeof(TTripLogPoint), uint32_t(Count));
  if (Count > 0) Stream.WriteBuffer(Points, int64_t(Count * sizeof(TTripLogPoint)));
  if (!PlansChunk.isEmpty()) Stream.WriteBuffer(PlansChunk.constData(), PlansChunk.size());
  WriteStreamRecordHeader(Stream, kStreamCategoryTripLogs, kTripSubNotes, uint16_t(Notes.size()), 1);
  Stream.WriteBuffer(Notes.constData(), Notes.size());
}

void TTripLog::SaveInStream(TStream& Stream) {
  if (IsStoredEmpty()) return;
  if (TripLogSignatureFollowsContent(*this)) ComputeDigitalSignature(Header.RecordedSignature);
  WriteTripLogGroup(Stream, Header, Points.data(), Points.size(), TripLogPlansChunk(*this), TripLogStoredNotes(*this));
}

void TTripLog::ReadFromStream(TStream& Stream, int /*VersionNum*/, int64_t* Budget) {
  // What the points take in memory is charged to the read: records shorter
  // than a point (an older or a damaged writer) must not make a small file
  // take many times its size.
  int64_t ownBudget = kReadMemoryFloor + kReadMemoryPerStreamByte * Stream.Size();
  int64_t& budget = Budget ? *Budget : ownBudget;
  int previous = -1;
  const char* part = "chunk header";
  try {
    while (Stream.Remaining() > 0) {
      // After the notes the group is complete: a torn header is the next one's.
      if (previous >= kTripSubNotes && Stream.Remaining() < int64_t(sizeof(TStreamRecordHeader))) break;
      const int64_t p = Stream.Position();
      part = "chunk header";
      const TStreamRecordHeader h = ReadStreamRecordHeader(Stream);
      if (h.RecordCategory != kStreamCategoryTripLogs || int(h.RecordSubCategory) <= previous) {
        Stream.SetPosition(p);
        break;
      }
      previous = h.RecordSubCategory;
      static const char* const parts[] = {"header", "points", "timing plans", "notes"};
      part = h.RecordSubCategory < std::size(parts) ? parts[h.RecordSubCategory] : "chunk";
      // Nothing is allocated for a body the stream does not hold.
      CheckChunkBody(Stream, h);
      switch (h.RecordSubCategory) {
        case kTripSubHeader:
          if (h.Count > 0) Stream.ReadBuffer(&Header, std::min<int64_t>(h.RecordSize, sizeof Header));
          break;
        case kTripSubPoints: {
          const uint32_t n = h.RecordSize;
          const int elementSize = h.Count;
          if (n > 0 && elementSize == 0) throw EReadError("its points come without their records");
          const int64_t bytes = int64_t(n) * int64_t(sizeof(TTripLogPoint));
          if (bytes > budget)
            throw EReadError(QStringLiteral("its %1 points of %2 bytes each would take %3 MB, more than a file of "
                                            "this size may")
                                 .arg(n)
                                 .arg(elementSize)
                                 .arg(bytes >> 20)
                                 .toUtf8()
                                 .constData());
          budget -= bytes;
          if (elementSize == int(sizeof(TTripLogPoint))) {
            Points.resize(n);
            if (n > 0) Stream.ReadBuffer(Points.data(), bytes);
          } else {
            Points.assign(n, TTripLogPoint{});
            const int64_t taken = std::min<int64_t>(elementSize, sizeof(TTripLogPoint));
            for (TTripLogPoint& point : Points) {
              Stream.ReadBuffer(&point, taken);
              if (elementSize > int(sizeof(TTripLogPoint))) Stream.Skip(elementSize - int64_t(sizeof(TTripLogPoint)));
            }
          }
          break;
        }
        case kTripSubPlans:
          MyApplicableTimingPlans.ReadFromStream(Stream, h);
          break;
        case kTripSubNotes:
          if (h.RecordSize == 1) {
            Notes.resize(h.Count);
            Stream.ReadBuffer(Notes.data(), h.Count);
          } else {
            // Wider characters: the first byte of each.
            Notes.clear();
            if (h.RecordSize > 1) {
              Notes.resize(h.Count);
              for (int i = 0; i < h.Count; ++i) {
                Stream.ReadBuffer(Notes.data() + i, 1);
                Stream.Skip(int64_t(h.RecordSize) - 1);
              }
            }
          }
          break;
        default:
          break;
      }
      const int64_t end = p + int64_t(sizeof h) + ChunkBodySize(h);
      if (Stream.Position() < end) Stream.SetPosition(end);
    }
  } catch (const EReadError& e) {
    // The stream's own error says only that it ended: say where.
    if (std::strcmp(e.what(), EReadError().what()) == 0)
      throw EReadError(QStringLiteral("it is cut off in its %1 (the data ends at byte %2)")
                           .arg(QLatin1String(part))
                           .arg(Stream.Size())
                           .toUtf8()
                           .constData());
    throw;
  }
  PointsChangedFrom(0);
  NumPointsChanged();
  Initialize(true);
  InvalidateAffectedWindows(this, false);
}

QString TTripLog::InvalidReason() const {
  const double t = Header.StartTime, lon = Header.ReferenceLongitude, lat = Header.ReferenceLatitude;
  if (std::isnan(t) || !IsDateTimeCredible(t)) return QStringLiteral("its start time is not a credible date");
  if (std::isnan(lat)) return QStringLiteral("its reference latitude is not a number");
  if (std::isnan(lon)) return QStringLiteral("its reference longitude is not a number");
  if (!(std::fabs(lat) <= M_PI)) return QStringLiteral("its reference latitude is out of range");
  if (!(std::fabs(lon) <= 2 * M_PI)) return QStringLiteral("its reference longitude is out of range");
  return {};
}

void TTripLog::SaveInOldStream(TStream& Stream) {
  if (IsStoredEmpty()) return;
  uint8_t record[kTripLogOldRecordSize] = {};
  // The trip log's own name: the source byte below says whether it is an
  // import, and a prefix that depends on what the user chose to be warned
  // of would become part of the name on the next read.
  ShortString<63> name;
  name.set(Header.Name.get());
  std::memcpy(record, &name, sizeof name);
  std::memcpy(record + 64, &Header.StartTime, 8);
  std::memcpy(record + 72, &Header.RecordedStartCycleTime, 8);
  std::memcpy(record + 80, &Header.ReferenceLongitude, 8);
  std::memcpy(record + 88, &Header.ReferenceLatitude, 8);
  std::memcpy(record + 96, &Header.ReferenceAltitude, 8);
  record[104] = IsVisibleInTimingPlan(Doc().currentTimingPlanIndex()) ? 1 : 0;
  record[105] = Header.TripLogType == TLATypical ? TLNeither : Header.TripLogType;
  record[106] = (Header.DisplayOptions & DOSpecialColor) ? 1 : 0;
  record[107] = Header.TripLogSource;
  std::memcpy(record + 108, &Header.SpecialColor, 4);
  std::memcpy(record + 112, &Header.TimeAdvance, 4);
  Stream.WriteBuffer(record, sizeof record);
  const uint32_t n = uint32_t(Points.size());
  Stream.WriteBuffer(&n, sizeof n);
  if (n > 0) Stream.WriteBuffer(Points.data(), int64_t(n) * int64_t(sizeof(TTripLogPoint)));
}

void TTripLog::ReadFromOldStream(TStream& Stream, int VersionNum, int TimPlan) {
  uint8_t record[kTripLogOldRecordSize];
  Stream.ReadBuffer(record, sizeof record);
  ShortString<63> name;
  std::memcpy(&name, record, sizeof name);
  QString text = name.get();
  std::memcpy(&Header.StartTime, record + 64, 8);
  std::memcpy(&Header.RecordedStartCycleTime, record + 72, 8);
  std::memcpy(&Header.ReferenceLongitude, record + 80, 8);
  std::memcpy(&Header.ReferenceLatitude, record + 88, 8);
  std::memcpy(&Header.ReferenceAltitude, record + 96, 8);
  SetVisibleInTimingPlanSimply(TimPlan, record[104] != 0);
  Header.TripLogType = record[105] <= TLATypical ? TTripLogType(record[105]) : TLNeither;
  Header.DisplayOptions = record[106] != 0 ? DOSpecialColor : 0;
  Header.TripLogSource =
      record[107] <= TLUnverifiedNmeaFileImport ? TTripLogSourceIndex(record[107]) : TLUnverifiedTableFileImport;
  if (text.startsWith(kTripLogImportedPrefix, Qt::CaseInsensitive)) {
    text.remove(0, kTripLogImportedPrefix.size());
    Header.TripLogSource = TLUnverifiedTableFileImport;
  }
  Header.Name.set(text);
  std::memcpy(&Header.SpecialColor, record + 108, 4);
  std::memcpy(&Header.TimeAdvance, record + 112, 4);
  if (VersionNum <= 12) {
    Header.TripLogType = TLNeither;
    Header.DisplayOptions = 0;
  }
  uint32_t n = 0;
  Stream.ReadBuffer(&n, sizeof n);
  if (int64_t(n) * int64_t(sizeof(TTripLogPoint)) > Stream.Remaining())
    throw EReadError("it claims more points than the file holds");
  Points.resize(n);
  if (n > 0) Stream.ReadBuffer(Points.data(), int64_t(n) * int64_t(sizeof(TTripLogPoint)));
  PointsChangedFrom(0);
  NumPointsChanged();
  Initialize(false);
  // The old record has no signature field, so there is nothing to check the
  // source against: the source it names is taken as stored, as the version
  // that wrote it took it. A trip log of a verified source is signed over its
  // content as read, so it stays verified in this session and on the next
  // save in either form; an import stays unsigned until a save signs it.
  if (IsUnverifiedTripLogSource(Header.TripLogSource)) {
    DigitalSignatureStatus = DSNotSigned;
  } else {
    ComputeDigitalSignature(Header.RecordedSignature);
    DigitalSignatureStatus = DSValid;
  }
  InvalidateAffectedWindows(this, false);
}

QString TTripLog::GetTripLogFileName() const {
  const QString name = LoggingTripFileName + QLatin1Char('.') + QLatin1String(kTripLogFileExtension);
  QString base = Doc().DocumentFileName;
  if (base.isEmpty()) {
    // Never the process's current folder, which may be anywhere (the
    // program's own, a build tree).
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QString() : QDir(documents).filePath(name);
  }
  const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
  if (dot > base.lastIndexOf(QLatin1Char('/'))) base.truncate(dot);
  return base + QLatin1Char(' ') + name;
}

void TTripLog::SaveToTripLogFile() {
  const QString name = GetTripLogFileName();
  if (name.isEmpty()) throw EWriteError("There is no documents folder for the trip-log file");
  TMemoryStream stream;
  SaveInStream(stream);
  writeTripLogBytes(name, stream.Memory());
}

// ---------------------------------------------------------------------------
// The collection

void TTripLogCollection::SaveInStream(TStream& Stream, bool ChunkForm) {
  if (ChunkForm) {
    for (const auto& log : ListOfLogs) log->SaveInStream(Stream);
    return;
  }
  // The count agrees with the records: an empty trip log writes none.
  const uint32_t count = uint32_t(
      std::count_if(ListOfLogs.begin(), ListOfLogs.end(), [](const auto& log) { return !log->IsStoredEmpty(); }));
  Stream.WriteBuffer(&count, sizeof count);
  for (const auto& log : ListOfLogs) log->SaveInOldStream(Stream);
}

namespace {

// "trip log #2 "Evening drive"" (the name once the header was read).
QString tripLogOfFile(int number, const TTripLog& log) {
  const QString name = log.Header.Name.get();
  return name.isEmpty() ? QStringLiteral("trip log #%1").arg(number)
                        : QStringLiteral("trip log #%1 \"%2\"").arg(number).arg(name);
}

}  // namespace

void TTripLogCollection::ReadFromStream(TStream& Stream, int VersionNum, int TimPlan, const QString& FileName) {
  // A damaged trip log names itself and the damage; the ones read before it
  // are not added, so a failed read adds nothing.
  std::vector<std::unique_ptr<TTripLog>> read;
  QStringList leftOut;
  int number = 0;
  std::unique_ptr<TTripLog> log;
  try {
    if (VersionNum > 13) {
      int64_t budget = kReadMemoryFloor + kReadMemoryPerStreamByte * Stream.Size();
      while (Stream.Remaining() > 0) {
        const int64_t p = Stream.Position();
        log = std::make_unique<TTripLog>();
        ++number;
        const TStreamRecordHeader h = ReadStreamRecordHeader(Stream);
        Stream.SetPosition(p);
        if (h.RecordCategory != kStreamCategoryTripLogs) break;
        log->ReadFromStream(Stream, VersionNum, &budget);
        if (const QString why = log->InvalidReason(); why.isEmpty())
          read.push_back(std::move(log));
        else
          leftOut << QStringLiteral("The %1 was left out: %2.").arg(tripLogOfFile(number, *log), why);
      }
    } else {
      uint32_t count = 0;
      Stream.ReadBuffer(&count, sizeof count);
      for (uint32_t i = 0; i < count; ++i) {
        log = std::make_unique<TTripLog>();
        ++number;
        log->ReadFromOldStream(Stream, VersionNum, TimPlan);
        read.push_back(std::move(log));
      }
    }
  } catch (const EReadError& e) {
    const QString where = FileName.isEmpty() ? QString() : QStringLiteral(" of \"%1\"").arg(FileName);
    QString what = QString::fromUtf8(e.what());
    if (what == QLatin1String(EReadError().what())) what = QStringLiteral("it is cut off");
    if (what.startsWith(QLatin1String("Damaged file: "))) what.remove(0, 14);
    throw EReadError(
        QStringLiteral("Damaged file: the %1%2 cannot be read: %3.")
            .arg(log ? tripLogOfFile(number, *log) : QStringLiteral("trip log #%1").arg(number), where, what)
            .toUtf8()
            .constData());
  }
  // A document being read is not changed by its own trip logs.
  for (auto& kept : read) adopt(GetTripLogCount(), std::move(kept), false);
  if (!leftOut.isEmpty()) {
    MessageRequest request;
    request.text = (FileName.isEmpty() ? QString() : QStringLiteral("\"%1\":\r").arg(FileName)) + leftOut.join('\r');
    request.type = mtWarning;
    request.buttons = btn(mbOK);
    messageSink().ask(request);
  }
}

void TTripLogCollection::SaveToTripLogFile(const QString& FileName, const std::vector<TTripLog*>& Logs) {
  TMemoryStream stream;
  for (TTripLog* log : Logs)
    if (log) log->SaveInStream(stream);
  writeTripLogBytes(FileName, stream.Memory());
}

bool TTripLogCollection::ReadFromTripLogFile(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) throw EReadError("The trip-log file could not be opened");
  TMemoryStream stream(file.readAll());
  const TStreamRecordHeader first = ReadStreamRecordHeader(stream);  // a read error below 8 bytes
  if (first.RecordCategory != kStreamCategoryTripLogs || first.RecordSubCategory != 0 || first.Count != 1) {
    MessageRequest request;
    request.text = QString::fromLatin1(kInvalidTripLogFileMessage).arg(FileName);
    request.type = mtError;
    request.buttons = btn(mbOK) | btn(mbHelp);
    request.helpContext = kInvalidTripLogFileHelpContext;
    messageSink().ask(request);
    return false;
  }
  stream.SetPosition(0);
  const int countBefore = GetTripLogCount();
  ReadFromStream(stream, kTripLogFileVersion, Doc().currentTimingPlanIndex(), FileName);
  if (GetTripLogCount() > countBefore) DocumentUndoList().Add(std::make_unique<TUndoImportTripLog>(countBefore));
  Doc().DocumentSaved = false;
  return true;
}

// ---------------------------------------------------------------------------
// The open road and the diagram file

namespace {

class TripLogFileFormat : public IFileFormat {
 public:
  bool Reads(FileTypeIndex kind, int) const override { return kind == TripLogFile; }
  FileReadTarget ReadTarget(FileTypeIndex) const override { return FileReadTarget::OpenDocument; }
  bool ReadFile(const FileReadRequest& request) override {
    return TripLogCollection().ReadFromTripLogFile(request.FileName);
  }
};

}  // namespace

void InstallTripLogFiles() {
  static TripLogFileFormat format;
  FileFormats().Register(format);
  // The trip-log group of the diagram file (a program without the rest of
  // the collection's services still keeps the trip logs of what it reads).
  DocumentParts().Register(TripLogPart());
}
