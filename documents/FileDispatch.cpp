#include "documents/FileDispatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <stdexcept>

#include <sys/stat.h>

#include "appbase/ChangeNotifier.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "appbase/StreamRecords.h"
#include "documents/AgencyLogo.h"
#include "documents/Backup.h"
#include "documents/DiagramFile.h"
#include "documents/FileFormats.h"
#include "documents/FileLock.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
#include "documents/UtdfServices.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/ShellServices.h"
#include "model/Splits.h"
#include "platform/AtomicFile.h"
#include "platform/MappedFile.h"
#include "platform/MessageSink.h"

namespace {

const QString kReadLocation = QStringLiteral("ReadUnknownFile");
const QString kMergeLocation = QStringLiteral("ReadTimingPlanFile");
const QString kSaveLocation = QStringLiteral("SaveDiagramInFile");

constexpr int kNewestDiagramVersion = 14;

// A reader or writer that this build does not have.
class EKindNotAvailable : public std::runtime_error {
 public:
  explicit EKindNotAvailable(const QString& message) : std::runtime_error(message.toStdString()) {}
};

QString quoted(const QString& text, const QString& name) { return text.arg(name); }

void recordError(const QString& message, const QString& location, int code) {
  SetGlobalErrorMsg(message, location, code, kFileDispatchHelpContext, mtError);
}

QString kindName(FileTypeIndex kind) { return QString::fromLatin1(FileKind(kind).DisplayName); }

QString cannotOpenText(const QString& what, const QString& fileName) {
  return QStringLiteral("Opening a %1 is not available in this version of the program:\r\t\"%2\"").arg(what, fileName);
}
QString cannotSaveText(const QString& what, const QString& fileName) {
  return QStringLiteral("Saving as a %1 is not available in this version of the program:\r\t\"%2\"")
      .arg(what, fileName);
}
[[noreturn]] void cannotOpen(const QString& what, const QString& fileName) {
  throw EKindNotAvailable(cannotOpenText(what, fileName));
}
[[noreturn]] void cannotSave(const QString& what, const QString& fileName) {
  throw EKindNotAvailable(cannotSaveText(what, fileName));
}
QString diagramVersionName(int version) { return QStringLiteral("diagram file of version %1").arg(version); }

// Records an exception caught on the open or save road.
void recordException(const std::exception& e, int code, const QString& location) {
  if (dynamic_cast<const EKindNotAvailable*>(&e)) {
    recordError(QString::fromUtf8(e.what()), location, code == kOpenErrorCode ? kUnrecognizedFormatCode : code);
    return;
  }
  SetGlobalErrorMsg(e, code, kFileDispatchHelpContext);
}

// An error of reading a file, followed by the file's name: a reader's own
// message ("Stream read error", "Damaged file: ...") knows only the bytes.
void recordReadException(const std::exception& e, const QString& name) {
  recordException(e, kOpenErrorCode, kReadLocation);
  if (dynamic_cast<const EKindNotAvailable*>(&e) || QString::fromUtf8(e.what()).contains(name)) return;
  SetGlobalErrorMsg(QStringLiteral("\t\"%1\"").arg(name), kReadLocation, 0, 0, mtError);
}

// A TStream over an open device (reading a file without loading it whole).
class DeviceStream : public TStream {
 public:
  explicit DeviceStream(QIODevice& device) : device_(device) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    const qint64 n = device_.read(static_cast<char*>(buffer), count);
    return n < 0 ? 0 : n;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    const qint64 n = device_.write(static_cast<const char*>(buffer), count);
    return n < 0 ? 0 : n;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? Position() : Size();
    if (offset < -base) throw EReadError("Stream position before its start");
    if (!device_.seek(base + offset)) throw EReadError("Stream seek error");
    return Position();
  }
  int64_t Size() const override { return device_.size(); }
  int64_t Position() const override { return device_.pos(); }

 private:
  QIODevice& device_;
};

// Busy cursor and frozen redrawing for the life of the object.
class BusyScope {
 public:
  BusyScope() { FileDispatchShell().SetBusy(true); }
  ~BusyScope() { FileDispatchShell().SetBusy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

void routineUpdateCheck() { FileDispatchShell().DoRoutineUpdateCheck(); }

// Writes fileName through a temporary file in its folder that replaces the
// target only after writer returned true. False (with the error recorded
// when it is the file system's) otherwise; the target is then untouched.
// Exceptions of writer propagate, and the temporary file is discarded.
bool writeFileAtomically(const QString& fileName, const std::function<bool(QIODevice&)>& writer) {
  AtomicFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    recordError(QStringLiteral("Cannot create file \"%1\": %2").arg(fileName, file.errorString()), kSaveLocation,
                kSaveErrorCode);
    return false;
  }
  if (!writer(file)) {
    // A writer that failed on the device says nothing itself.
    if (file.failed())
      recordError(QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, file.errorString()), kSaveLocation,
                  kSaveErrorCode);
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    recordError(QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, file.errorString()), kSaveLocation,
                kSaveErrorCode);
    return false;
  }
  return true;
}

// A device may take less than it is given (a file at its size limit takes
// what fits); the next write then fails with the device's reason.
bool writeAll(QIODevice& out, const QByteArray& bytes) {
  qint64 done = 0;
  while (done < bytes.size()) {
    const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool hasExtension(const QString& fileName) { return QFileInfo(fileName).fileName().contains(QLatin1Char('.')); }

// Whether a reader of the diagram version stands in this build.
bool diagramReaderAvailable(int version) {
  return version <= kNewestDiagramVersion && FileFormats().Reader(DgmFile, version) != nullptr;
}

// Kinds Save As writes through a format of their own; every other kind is
// written as a diagram file under the name given.
bool isDiagramKind(FileTypeIndex kind) {
  return kind == DgmFile || !(IsSavedFileKind(kind) || FileFormats().Writer(kind));
}

TDiagramRoute* routeOrFocus(TDiagramRoute* route) {
  if (route) return route;
  return Diagrams().At(MainFormServices().GetFocusDiagram(true));
}

bool anyGeographicPosition() {
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (n->IntersectionParameters && !n->IntersectionParameters->GPSPosition.empty()) return true;
  return false;
}

// Created diagrams d..last: link records renumbered from the file's
// numbering (unless the read did), end bands started, vertical scales reset.
void finishCreatedDiagrams(int d, bool linksRenumbered) {
  DiagramList& list = Diagrams();
  const auto& network = Doc().NetworkTimingPlan;
  for (int k = d; k < list.Count(); ++k) {
    TDiagramRoute* r = list.At(k);
    if (d > 0 && !linksRenumbered) {
      for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
        for (int kind = 0; kind < kLinkTensionCount; ++kind)
          n->Link(kind).NArtery = uint16_t(n->Link(kind).NArtery + d);
      Doc().IntersectionLinksChanged = true;
    }
    auto startBand = [](IntersectionLink* n, int direction) {
      if (!n || !n->IntersectionParameters) return;
      for (TIntersectTimingPlanRecord& plan : n->IntersectionParameters->TimingPlan) {
        BandSourceRecord& band = plan.BandParameter[scDesignSpeed][direction][BSThrough];
        if (band.Action != BAStop) band.Action = BAStart;
      }
    };
    startBand(r->FirstIntersect[0], DIRight);
    startBand(r->FirstIntersect[1], DILeft);
    const size_t plans = std::min(r->DiagramTimingPlan.size(), network.size());
    for (size_t p = 0; p < plans; ++p) {
      TDiagramTimingPlanRecord& rec = r->DiagramTimingPlan[p];
      if (rec.AutoVScale != AVLocked)
        if (const std::optional<float> v = DiagramScales().ResetVScale(*r, int(p), network[p].CycleLength)) rec.VScale = *v;
    }
    if (r->DiagramForm()) FileDispatchShell().ResetWindowScaleFactor(*r);
  }
}

// Cycle-length choices of a merge: merged diagrams follow the kept old
// cycle, or the earlier diagrams follow the merged one.
void applyCycleRatios(const TFileLoadingParser& parser, int d) {
  const int last = Diagrams().Count() - 1;
  const size_t plans =
      std::min({parser.OldNewCycleRatio.size(), parser.UseOldCycle.size(), Doc().NetworkTimingPlan.size()});
  for (size_t i = 0; i < plans; ++i) {
    const double r = parser.OldNewCycleRatio[i];
    if (r == 1.0 || !std::isfinite(r) || r <= 0) continue;
    int first, upto;
    double ratio;
    if (parser.UseOldCycle[i]) {
      first = d, upto = last, ratio = r;
    } else {
      first = 0, upto = d - 1, ratio = 1.0 / r;
    }
    if (first < 0 || first > upto) continue;
    ScaleAdjustedCycles(first, upto, int(i), ratio, false);
    ScaleNonFixedSplits(first, upto, int(i), ratio);
    OfferToScaleSpeeds(first, upto, int(i), ratio);
  }
}

// Backup limits of a kind: the size below which a file is suspect and how
// many leading bytes must not all be zero. The writer's own smallest sound
// file, when it knows one, stands for the kind's.
void backupLimits(FileTypeIndex kind, int writerIndex, int64_t& minimumSize, int& zeroCheckBytes) {
  const FileKindRow& row = FileKind(kind);
  zeroCheckBytes = row.ZeroCheckBytes;
  minimumSize = row.MinimumSize;
  const int version = kind == DgmFile ? kDiagramVersions[writerIndex] : 0;
  if (const IFileFormat* writer = FileFormats().Writer(kind, version)) {
    const int64_t own = writer->MinimumFileLength(kind, version);
    if (own > 0) minimumSize = own;
  }
}

// Refuses (throws) a save whose writer this build does not have, before
// anything on disk is touched.
void requireWriter(FileTypeIndex kind, int writerIndex, const QString& fileName) {
  if (isDiagramKind(kind)) {
    const int version = kDiagramVersions[writerIndex];
    if (!FileFormats().Writer(DgmFile, version)) cannotSave(diagramVersionName(version), fileName);
  } else if (!FileFormats().Writer(kind)) {
    cannotSave(kindName(kind), fileName);
  }
}

bool makeBackup(const QString& fileName, FileTypeIndex kind, int writerIndex, bool quiet) {
  int64_t minimumSize = 1;
  int zeroCheckBytes = 0;
  backupLimits(kind, writerIndex, minimumSize, zeroCheckBytes);
  QString backupName;
  // A refusal has already said why and that the file was not saved; a
  // declined question needs no second box.
  return MakeBackupFile(fileName, backupName, quiet, zeroCheckBytes, minimumSize);
}

// Whether new files can be made in the folder fileName lies in (the save
// writes a temporary file there first). When not, the reason is recorded:
// one message, before any lock or backup is tried there.
bool folderTakesNewFiles(const QString& fileName) {
  const QString folder = QFileInfo(fileName).absolutePath();
  // A file of the kind a save makes first, discarded at once (and never left
  // behind by a save that is killed here).
  AtomicFile probe(QDir(folder).filePath(QStringLiteral(".corvanta-probe")));
  if (probe.open(QIODevice::WriteOnly)) return true;
  recordError(QStringLiteral("Cannot save file:\r\t\"%1\"\rNo file can be created in the folder\r\t\"%2\"\r(%3)."
                             "\rUse File: Save As... to save your changes in another folder.")
                  .arg(fileName, QDir::toNativeSeparators(folder), probe.errorString()),
              kSaveLocation, kSaveErrorCode);
  return false;
}

// The timing plans a version-14 file would bring to a timing-plan merge.
int fileTimingPlanCount(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(
        QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString()).toStdString());
  TMemoryStream stream(file.readAll());
  return DiagramStreamTimingPlanCount(stream);
}

// Whether the document can take `incoming` more plans; when not, says so.
bool mergedPlansFit(const QString& fileName, int incoming) {
  const int held = Doc().timingPlanCount();
  if (held + incoming <= kMaxTimingPlans) return true;
  recordError(QStringLiteral("Cannot merge the timing plans of\r\t\"%1\"\rThe document holds %2 timing plans and "
                             "the file %3: together more than the %4 timing plans a document can hold.\rNothing "
                             "was merged.")
                  .arg(fileName)
                  .arg(held)
                  .arg(incoming)
                  .arg(kMaxTimingPlans),
              kMergeLocation, kOpenErrorCode);
  return false;
}

// Takes the lock of the file about to be written. False when another user
// holds it and the override was declined; fileName becomes the name chosen
// instead when the user picked a new one.
bool lockForSave(QString& fileName) {
  // A name chosen instead is checked as the first one was: it may be locked
  // too, or be the very file just refused.
  for (;;) {
    QString hint, message;
    LockFile(fileName, hint, message);
    if (message.isEmpty()) return true;
    if (!fileLockPrompts()) {
      // Nobody can be asked: the refusal is reported, never silent. The hint
      // is left out, as it points to a question nobody can answer here.
      recordError(message, kSaveLocation, kSaveErrorCode);
      return false;
    }
    QString newName;
    if (!OverrideFileLock(message, fileName, newName)) return false;
    if (newName.isEmpty()) {
      // Overriding a lock our own ended session left behind ends the
      // question for the next saves too.
      TakeOverLeftBehindLock(fileName);
      return true;
    }
    fileName = newName;
  }
}

// What the document's file was on disk when it was last read or written
// here: a file replaced or rewritten since then is someone else's work.
struct DiskStamp {
  QString name;
  bool exists = false;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const DiskStamp&) const = default;
};

DiskStamp& documentStamp() {
  static DiskStamp stamp;
  return stamp;
}

QString stampName(const QString& fileName) { return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath()); }

DiskStamp diskStampOf(const QString& fileName) {
  DiskStamp s;
  s.name = stampName(fileName);
  struct stat st {};
  if (::stat(QFile::encodeName(s.name).constData(), &st) != 0) return s;
  s.exists = true;
  s.size = int64_t(st.st_size);
  s.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.device = uint64_t(st.st_dev);
  s.inode = uint64_t(st.st_ino);
  return s;
}

void rememberDocumentFile(const QString& fileName) { documentStamp() = diskStampOf(fileName); }

// Whether the document's own file was changed on disk since this program
// read or wrote it. A file that is gone now loses nothing by being written.
bool documentFileChangedOnDisk(const QString& fileName) {
  const DiskStamp& known = documentStamp();
  if (known.name.isEmpty() || !known.exists || known.name != stampName(fileName)) return false;
  const DiskStamp now = diskStampOf(fileName);
  return now.exists && !(now == known);
}

// Asks before the document's file, changed on disk by someone else, is
// overwritten. Nothing is asked while a receiver records (nothing may block
// then): the file is kept and the user told so.
bool confirmOverwriteChanged(const QString& fileName, bool quiet) {
  MessageRequest r;
  r.title = QStringLiteral("Confirm Overwrite");
  r.type = mtWarning;
  if (quiet) {
    r.text = QStringLiteral(
                 "The file\r\t\"%1\"\rhas been changed on disk since it was opened or saved here.\r"
                 "It was not overwritten; use File: Save As... to save your changes to a different file.")
                 .arg(fileName);
    r.buttons = btn(mbOK);
    messageSink().notify(r);
    return false;
  }
  r.text = QStringLiteral(
               "The file\r\t\"%1\"\rhas been changed on disk since it was opened or saved here, by "
               "another program or user.\rOverwrite it with your changes?\r\rNo keeps the file as it is "
               "on disk; use File: Save As... to save your changes to a different file.")
               .arg(fileName);
  r.buttons = btn(mbYes) | btn(mbNo);
  r.defaultButton = mbNo;
  return messageSink().ask(r) == mrYes;
}

// One diagram (route, or the focus diagram) drawn into a picture file of
// kind. False when there is no diagram or no writer of the kind.
bool writeOneDiagram(FileTypeIndex kind, TDiagramRoute* Route, const QString& fileName, int typeIndex) {
  TDiagramRoute* route = routeOrFocus(Route);
  if (!route) return false;
  // Drawn for the screen again afterwards, also when the picture failed.
  struct ScreenAgain {
    TDiagramRoute* r;
    ~ScreenAgain() { r->DgmState |= kDgmStateScreenDrawing; }
  } screenAgain{route};
  IFileFormat* writer = FileFormats().Writer(kind);
  if (!writer) {
    recordError(cannotSaveText(kindName(kind), fileName), kSaveLocation, kSaveErrorCode);
    return false;
  }
  const FileWriteRequest request{route, fileName, kind, typeIndex};
  return writeFileAtomically(fileName, [&](QIODevice& out) { return writer->WriteFile(request, out); });
}

bool writeByKind(TDiagramRoute* route, FileTypeIndex kind, int writerIndex, int typeIndex, const QString& name) {
  if (isDiagramKind(kind)) return SaveDiagramInDiagramFile(route, writerIndex);
  IFileFormat* writer = FileFormats().Writer(kind);
  if (!writer) cannotSave(kindName(kind), name);
  if (writer->DrawsOneDiagram()) return writeOneDiagram(kind, route, name, typeIndex);
  const FileWriteRequest request{route, name, kind, typeIndex};
  if (writer->WritesItsOwnFiles()) return writer->WriteFiles(request);
  return writeFileAtomically(name, [&](QIODevice& out) { return writer->WriteFile(request, out); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Services

void IFileDispatchServices::SetBusy(bool) {}
void IFileDispatchServices::BringDiagramToFront(TDiagramRoute&) {}
void IFileDispatchServices::ResetWindowScaleFactor(TDiagramRoute&) {}
void IFileDispatchServices::MaximizeSoleView(TDiagramRoute&) {}
QPoint IFileDispatchServices::DiagramWindowOriginLimit() { return QPoint(INT_MAX, INT_MAX); }
void IFileDispatchServices::AddToRecentDocuments(const QString&) {}
void IFileDispatchServices::DoRoutineUpdateCheck() {}
bool IFileDispatchServices::GpsReceiverActive() { return false; }
void IFileDispatchServices::StoreNetworkViewState(TNetworkStaticRecord&) {}
void IFileDispatchServices::StoreGpsViewState() {}

namespace {
constinit TServiceSlot<IFileDispatchServices> g_fileDispatchShell;
[[maybe_unused]] const bool kFileDispatchShellListed = g_fileDispatchShell.Register(
    "IFileDispatchServices", {"SetBusy", "BringDiagramToFront", "ResetWindowScaleFactor", "MaximizeSoleView",
                              "DiagramWindowOriginLimit", "AddToRecentDocuments", "DoRoutineUpdateCheck",
                              "GpsReceiverActive", "StoreNetworkViewState", "StoreGpsViewState"});
}  // namespace

IFileDispatchServices& FileDispatchShell() { return g_fileDispatchShell.Get(); }
void SetFileDispatchShell(IFileDispatchServices* services) { g_fileDispatchShell.Set(services); }
bool FileDispatchShellInstalled() { return g_fileDispatchShell.Installed(); }

TFileDialogStates& FileDialogs() {
  static TFileDialogStates states;
  return states;
}

int WriterIndexOfFileType(int typeIndex) {
  if (typeIndex < 1 || typeIndex > kSaveDialogFileTypeCount) return 0;
  const TSaveDialogFileType& type = kSaveDialogFileTypes[typeIndex - 1];
  return type.Kind == DgmFile ? type.WriterIndex : 0;
}

QString FilterExtension(const QString& Filter) {
  const qsizetype open = Filter.lastIndexOf(QLatin1Char('('));
  const qsizetype close = Filter.lastIndexOf(QLatin1Char(')'));
  if (open < 0 || close < open) return {};
  const QString first = Filter.mid(open + 1, close - open - 1)
                            .split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts)
                            .value(0);
  if (!first.startsWith(QLatin1String("*."))) return {};
  const QString extension = first.mid(2);
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
  return plain.match(extension).hasMatch() ? extension : QString();
}

QString WithSaveDialogTypeExtension(const QString& FileName, int TypeIndex) {
  if (TypeIndex < 1 || TypeIndex > kSaveDialogFileTypeCount) return FileName;
  if (QFileInfo(FileName).fileName().trimmed().isEmpty() || FileNameType(FileName, true) != OtherFile) return FileName;
  const QString extension = FilterExtension(QString::fromLatin1(kSaveDialogFileTypes[TypeIndex - 1].DisplayName));
  return extension.isEmpty() ? FileName : FileName + QLatin1Char('.') + extension;
}

QString WithDefaultDiagramExtension(const QString& FileName) {
  return hasExtension(FileName) ? FileName : FileName + QLatin1Char('.') + kDiagramExtension;
}

void UpdateDialogFileNames(const QString& FileName) {
  const QFileInfo info(FileName);
  const QString suffix = info.suffix();
  QString bare = info.fileName();
  if (!suffix.isEmpty()) bare.chop(suffix.size() + 1);
  const QString folder = info.absolutePath();
  TFileDialogStates& d = FileDialogs();
  for (TFileDialogState* s : {&d.Save, &d.Open, &d.MergeTimingPlans}) {
    s->FileName = bare;
    s->InitialDir = folder;
  }
  emit ChangeNotifier().DocumentChanged(DocumentChange::FileNameChanged);
}

// ---------------------------------------------------------------------------
// Opening

bool ReadDiagramStream(TStream& Stream, int VersionNum, TFileLoadingParser& Parser) {
  bool failed = false;
  int d = -1;
  {
    BusyScope busy;
    Parser.ReadNetworkFromStream(Stream, VersionNum);  // an error here propagates
    try {
      Doc().DocumentSaved = Parser.GetFileLoadingType() == FL_ReplacingAll;
      if (Parser.MakeUndoOperations) {
        TDiagramRoute* active = ArterialFramePointer(Doc().NetworkStatic.ActiveArtFrameNumber);
        if (active && active->DiagramForm()) FileDispatchShell().BringDiagramToFront(*active);
      }
      d = Diagrams().IndexOf(Parser.GetFirstLoadedArterialDiagram());
      if (d >= 0) finishCreatedDiagrams(d, Parser.LinksRenumberedOnRead);
      DiagramScales().SynchronizeTheScales();
    } catch (const std::exception& e) {
      SetGlobalErrorMsg(e, kOpenErrorCode, kFileDispatchHelpContext);
      failed = true;
    }
  }
  if (!failed) applyCycleRatios(Parser, d >= 0 ? d : Diagrams().Count());
  MainFormServices().EnableGeoCoordinatesCopying(anyGeographicPosition());
  return !failed;
}

bool ReadDiagramFile(const QString& FileName, int VersionNum, TFileLoadingParser& Parser, bool /*ExclusiveRead*/) {
  if (VersionNum > kNewestDiagramVersion) return false;
  IFileFormat* reader = FileFormats().Reader(DgmFile, VersionNum);
  if (!reader) {
    recordError(cannotOpenText(diagramVersionName(VersionNum), FileName), QStringLiteral("ReadDiagramFile"),
                kUnrecognizedFormatCode);
    return false;
  }
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(
        QStringLiteral("Cannot open file \"%1\": %2").arg(FileName, file.errorString()).toStdString());
  // The current format is read in place from the mapped file; older ones,
  // and files that cannot be mapped, through the device.
  if (VersionNum == kDiagramFileVersion) {
    TMappedFileBytes view(file);
    if (view.Mapped()) {
      auto refuseIfCut = [&] {
        if (view.Truncated())
          throw EReadError(QStringLiteral("Damaged file: it got shorter while it was read:\r\t\"%1\"")
                               .arg(FileName)
                               .toUtf8()
                               .constData());
      };
      TMemoryStream stream(view.Bytes());
      // What is read lies in the document: the file's pages need not stay.
      struct ReadPastScope {
        TFileLoadingParser& parser;
        ~ReadPastScope() { parser.ReadPastView = nullptr; }
      } readPastScope{Parser};
      Parser.ReadPastView = &view;
      bool ok = false;
      try {
        ok = reader->ReadDiagramStream(stream, VersionNum, Parser);
      } catch (const std::exception&) {
        refuseIfCut();
        throw;
      }
      refuseIfCut();
      return ok;
    }
  }
  DeviceStream stream(file);
  return reader->ReadDiagramStream(stream, VersionNum, Parser);
}

namespace {

// The content's kind for the kinds read by content; throws when the file
// cannot be opened or its header is damaged.
FileTypeIndex kindToRead(const QString& name, uint16_t& version) {
  FileTypeIndex kind = FileNameType(name, true);
  if (FileKind(kind).Sniff == FileKindSniff::NameOnly) return kind;
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("Cannot open file \"%1\": %2").arg(name, file.errorString()).toStdString());
  DetermineFileType(file, name, version, kind);
  return kind;
}

}  // namespace

FileTypeIndex KindOfFileToRead(const QString& FileName) {
  const QString name = WithDefaultDiagramExtension(FileName);
  uint16_t version = 0;
  try {
    return kindToRead(name, version);
  } catch (const std::exception&) {
    return OtherFile;
  }
}

bool ReadUnknownFile(const QString& FileName, bool AsDocument, bool UseLock) {
  if (QFileInfo(FileName).fileName().trimmed().isEmpty()) return false;
  const QString name = WithDefaultDiagramExtension(FileName);
  if (!QFileInfo::exists(name)) {
    recordError(quoted(QStringLiteral("File not found:\r\t\"%1\""), name), kReadLocation, kFileNotFoundCode);
    return false;
  }
  const int planCountBefore = Doc().timingPlanCount();
  const int diagramCountBefore = Diagrams().Count();
  // Taken before the read: a change made while it runs is a change too.
  const DiskStamp stampBeforeRead = diskStampOf(name);
  if (AsDocument) documentStamp() = DiskStamp();

  FileTypeIndex kind = OtherFile;
  uint16_t version = 0;
  try {
    kind = kindToRead(name, version);
  } catch (const std::exception& e) {
    recordException(e, kOpenErrorCode, kReadLocation);
    return false;
  }

  bool ok = false;
  int planCount = 1;
  FileReadTarget target = FileReadTarget::Document;
  try {
    if (kind == DgmFile) {
      if (version > kNewestDiagramVersion) {
        recordError(quoted(QStringLiteral("Diagram file version not supported:\r\t\"%1\""), name), kReadLocation,
                    kVersionNotSupportedCode);
      } else {
        TDiagramLoadingParser parser;
        ok = ReadDiagramFile(name, version, parser, !UseLock);
        planCount = parser.TimingPlanCount;
      }
      if (ok) {
        FileDispatchShell().AddToRecentDocuments(name);
        if (AsDocument) {
          documentStamp() = stampBeforeRead;
          if (UseLock) {
            // A lock this user's own session left behind when it ended (a
            // crash) holds nobody back: it is taken over, as a save takes it
            // over, instead of opening the file read-only.
            if (Preferences().DefaultParams.FileLocking()) TakeOverLeftBehindLock(name);
            QString hint, message;
            LockFile(name, hint, message);
            if (!message.isEmpty())
              SetGlobalErrorMsg(QStringLiteral("File is open for read-only.  ") + message + hint, kReadLocation,
                                kReadOnlyCode, 0, mtWarning);
          }
          UpdateDialogFileNames(name);
        }
      }
    } else if (IFileFormat* reader = FileFormats().Reader(kind)) {
      target = reader->ReadTarget(kind);
      const bool newNetwork = AsDocument && target == FileReadTarget::NewNetwork;
      // A file that cannot be used leaves the open document's network record
      // and logos as they were.
      const TNetworkStaticRecord networkBefore = Doc().NetworkStatic;
      if (newNetwork) SetNetworkStaticToDefault(Doc().NetworkStatic);
      ok = reader->ReadFile(FileReadRequest{name, kind, AsDocument, UseLock});
      if (newNetwork && !ok) Doc().NetworkStatic = networkBefore;
      if (newNetwork && ok) {
        ResetDocumentLogoSet();
        // A read that replaced the document leaves it unchanged: closing it
        // right away asks nothing.
        Doc().DocumentSaved = true;
      }
      if (const FileKindRow& row = FileKind(kind); ok && row.ReadNotice)
        MessageDlg(quoted(QString::fromUtf8(row.ReadNotice), name), mtInformation, btn(mbOK) | btn(mbHelp),
                   row.ReadNoticeHelpContext);
    } else if (IsOpenedFileKind(kind)) {
      cannotOpen(kindName(kind), name);
    } else {
      recordError(quoted(QStringLiteral("File has an unrecognized format:\r\t\"%1\""), name), kReadLocation,
                  kUnrecognizedFormatCode);
    }
  } catch (const std::exception& e) {
    recordReadException(e, name);
    ok = false;
  } catch (...) {
    recordError(QStringLiteral("Unknown error reading file \"%1\"").arg(name), kReadLocation, kOpenErrorCode);
    ok = false;
  }

  const bool documentKind = target != FileReadTarget::OpenDocument;
  if (ok && documentKind && AsDocument) {
    if (target != FileReadTarget::NewNetwork) UtdfServices().CleanUTDFData();
    DocumentUndoList().Clear();
    Doc().IntersectionLinksChanged = true;
    RepairIntersectionLinks();
    SyncAllLinkedIntersections();
    if (NetworkPositionsInitialized()) RepairLinkCurvature();
    emit ChangeNotifier().DocumentChanged(DocumentChange::Opened);
  }
  if (ok && documentKind && !AsDocument && planCount < planCountBefore) {
    for (int p = std::max(planCount, 0); p < Doc().timingPlanCount(); ++p)
      CopyArterialTimingPlanParameters(0, p, diagramCountBefore);
  }
  // Platoon flows are scaled against the largest capacities of what was read.
  if (ok && documentKind) CalculateMaximumCapacity();
  routineUpdateCheck();
  return ok;
}

namespace {

bool isUnnamed(const QString& name) {
  return name.isEmpty() || QFileInfo(name).fileName().compare(kNoNameDiagramFile, Qt::CaseInsensitive) == 0;
}

}  // namespace

void ClearDocument(bool ResetFileName) {
  if (MainFormServicesInstalled()) {
    MainFormServices().CleanAllData(ResetFileName);
  } else {
    DocumentContext& d = Doc();
    d.ClearTimingPlans();
    SetNetworkStaticToDefault(d.NetworkStatic);
    if (!Diagrams().IsEmpty()) ClearOnlyDiagram();
    UtdfServices().CleanUTDFData();
    if (ResetFileName) {
      if (!isUnnamed(d.DocumentFileName)) UnlockFile(d.DocumentFileName);
      d.DocumentFileName = kNoNameDiagramFile;
    }
  }
  MainFormServices().EnableGeoCoordinatesCopying(false);
}

FileOpenResult OpenFile(const QString& FileName) {
  FileOpenResult result;
  if (QFileInfo(FileName).fileName().trimmed().isEmpty()) {
    result.Kept = true;
    return result;
  }
  // Absolute: the name is the document's for later saves and the recent files.
  const QString name = QFileInfo(WithDefaultDiagramExtension(FileName)).absoluteFilePath();
  result.ReplacesDocument = ReplacesDocument(FileNameType(name, true));
  if (!result.ReplacesDocument) {
    result.Read = ReadUnknownFile(name, false, false);
    return result;
  }
  // Asked of the format of the kind the read will find (by content), before
  // anything is cleared.
  if (IFileFormat* reader = FileFormats().Reader(KindOfFileToRead(name)); reader && !reader->CanBecomeDocument(name)) {
    result.Kept = true;
    return result;
  }
  // Releases the old file's lock, also when the same file is opened again:
  // a failed read must not leave a lock behind.
  ClearDocument(true);
  DocumentContext& d = Doc();
  d.DocumentFileName = name;
  MainFormServices().EnableIntersectionButtons(false);
  result.Read = ReadUnknownFile(name, true, true);
  if (!result.Read) {
    // Nothing of a failed read stays, and the empty document does not carry
    // the unreadable file's name: a later Save would overwrite it unasked.
    // The read took no lock.
    d.DocumentFileName = kNoNameDiagramFile;
    ClearDocument(false);
  }
  return result;
}

bool ReadTimingPlanFile(const QString& FileName) {
  if (Diagrams().Count() < 1) return false;
  const QString name = WithDefaultDiagramExtension(FileName);
  if (!QFileInfo::exists(name)) {
    recordError(quoted(QStringLiteral("File not found:\r\t\"%1\""), name), kMergeLocation, kFileNotFoundCode);
    return false;
  }
  bool ok = false;
  try {
    FileTypeIndex kind = OtherFile;
    uint16_t version = 0;
    {
      QFile file(name);
      if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\": %2").arg(name, file.errorString()).toStdString());
      DetermineFileType(file, name, version, kind);
    }
    if (kind != DgmFile) {
      recordError(quoted(QStringLiteral("File has an unrecognized format:\r\t\"%1\""), name), kMergeLocation,
                  kUnrecognizedFormatCode);
    } else if (version > kNewestDiagramVersion) {
      recordError(quoted(QStringLiteral("Diagram file version not supported:\r\t\"%1\""), name), kMergeLocation,
                  kVersionNotSupportedCode);
    } else {
      if (!diagramReaderAvailable(version)) cannotOpen(diagramVersionName(version), name);
      // Refused before anything of the file (its trip logs, the undo step)
      // reaches the document.
      if (version == kNewestDiagramVersion && !mergedPlansFit(name, fileTimingPlanCount(name))) {
        routineUpdateCheck();
        return false;
      }
      // Pushed only now that the file is known to be mergeable.
      DocumentUndoList().Add(std::make_unique<TUndoMergeTimingPlans>());
      TTimingPlanLoadingParser parser;
      if (ReadDiagramFile(name, version, parser, true)) {
        // Older versions are counted only once read.
        if (mergedPlansFit(name, int(parser.MyNetworkTimingPlanParameters.size()))) {
          parser.MergeTimingPlans();
          ok = true;
        }
      }
    }
  } catch (const std::exception& e) {
    recordException(e, kOpenErrorCode, kMergeLocation);
    ok = false;
  }
  routineUpdateCheck();
  return ok;
}

// ---------------------------------------------------------------------------
// Saving

void SaveDiagramInStream(TDiagramRoute* Route, TStream& Stream) {
  TNetworkStaticRecord& network = Doc().NetworkStatic;
  const int focus = MainFormServices().GetFocusDiagram(true);
  network.ActiveArtFrameNumber = focus >= 0 ? focus + 1 : 1;
  FileDispatchShell().StoreNetworkViewState(network);
  FileDispatchShell().StoreGpsViewState();
  TDiagramLoadingParser parser;
  if (Route) parser.SetCurrentDiagram(Route);
  parser.SaveNetworkInStream(Route == nullptr, Stream);
}

bool SaveDiagramInDiagramFile(TDiagramRoute* Route, int WriterIndex) {
  const QString name = Doc().DocumentFileName;
  bool ok = false;
  try {
    if (WriterIndex < 0 || WriterIndex >= kDiagramVersionCount)
      throw std::invalid_argument("Unknown diagram file version");
    requireWriter(DgmFile, WriterIndex, name);
    const int version = kDiagramVersions[WriterIndex];
    IFileFormat* writer = FileFormats().Writer(DgmFile, version);
    ok = writeFileAtomically(name, [&](QIODevice& out) {
      TMemoryStream stream;
      if (version == kNewestDiagramVersion) DocumentUndoList().SetIncludesAllChanges(false);
      writer->WriteDiagramStream(Route, stream, version);
      return writeAll(out, stream.Memory());
    });
  } catch (const std::exception& e) {
    recordException(e, kSaveErrorCode, kSaveLocation);
    ok = false;
  }
  // What is on disk under the name is not the document after a failed write.
  Doc().DocumentSaved = ok && Route == nullptr;
  return ok;
}

bool ExportEnhMetafileFile(TDiagramRoute* Route, const QString& FileName) {
  return writeOneDiagram(EnhMetafile, Route, FileName, 0);
}

bool ExportBitmapFile(TDiagramRoute* Route, const QString& FileName, bool AsPNG) {
  return writeOneDiagram(AsPNG ? PNGFile : BmpFile, Route, FileName, 0);
}

bool SaveDiagramInFile(TDiagramRoute* Route, bool SaveUnderCurrentName) {
  DocumentContext& d = Doc();
  const QString oldName = d.DocumentFileName;
  QString message, hint;
  const bool oldNameLockedByUs = GetFileLockStatus(oldName, message, hint) == 1;
  int writerIndex = 0;
  int typeIndex = kDiagramFileType;
  if (!SaveUnderCurrentName) {
    const TFileDialogState& dialog = FileDialogs().Save;
    if (QFileInfo(dialog.FileName).fileName().trimmed().isEmpty()) return false;
    typeIndex = dialog.FilterIndex;
    d.DocumentFileName = WithSaveDialogTypeExtension(dialog.FileName, typeIndex);
    writerIndex = WriterIndexOfFileType(typeIndex);
  }
  QString name = d.DocumentFileName;
  if (QFileInfo(name).fileName().trimmed().isEmpty()) {
    d.DocumentFileName = oldName;
    return false;
  }
  const FileTypeIndex kind = FileNameType(name, true);
  const bool diagramKind = isDiagramKind(kind);
  const bool quiet = FileDispatchShell().GpsReceiverActive();

  bool saved = false;
  bool lockMoved = false;
  try {
    requireWriter(kind, writerIndex, name);
    bool proceed = folderTakesNewFiles(name);
    if (proceed && diagramKind) {
      // The lock is settled before the backup moves the file away, so that a
      // declined override leaves another user's file where it is.
      UnlockFile(oldName);
      lockMoved = true;
      proceed = lockForSave(name);
      d.DocumentFileName = name;
    }
    if (proceed && stampName(name) == stampName(oldName) && documentFileChangedOnDisk(name))
      proceed = confirmOverwriteChanged(name, quiet);
    if (proceed) proceed = makeBackup(name, kind, writerIndex, quiet);
    if (proceed) {
      const QString recordedBefore = GetGlobalPlainErrorMsg();
      saved = writeByKind(Route, kind, writerIndex, typeIndex, name);
      // A writer that failed without saying why still fails aloud.
      if (!saved && GetGlobalPlainErrorMsg() == recordedBefore)
        recordError(quoted(QStringLiteral("Cannot save file:\r\t\"%1\""), name), kSaveLocation, kSaveErrorCode);
    }
  } catch (const std::exception& e) {
    recordException(e, kSaveErrorCode, kSaveLocation);
    saved = false;
  }

  const bool renamesDocument = Route == nullptr && kind == DgmFile && saved;
  // The whole document written into the file it was opened from (a UTDF or
  // diagram text file) is saved there, as a diagram file save leaves it: no
  // question when it is closed now, and an undo after the save changes it.
  if (saved && Route == nullptr && kind != DgmFile && !isUnnamed(oldName) && stampName(name) == stampName(oldName)) {
    DocumentUndoList().SetIncludesAllChanges(false);
    d.DocumentSaved = true;
  }
  if (!renamesDocument) {
    // Exports, extracts and failed saves leave the document's name, and its
    // lock, as they were.
    d.DocumentFileName = oldName;
    if (lockMoved && name != oldName) UnlockFile(name);
    if (lockMoved && oldNameLockedByUs) LockFile(oldName, hint, message);
  } else {
    rememberDocumentFile(name);
    MainFormServices().UpdateMRUList();
    if (!SaveUnderCurrentName || name != oldName) UpdateDialogFileNames(name);
  }
  routineUpdateCheck();
  return saved;
}
