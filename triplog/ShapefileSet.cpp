/*
 * Writes the files of one shapefile through Shapelib into a stage and has them moved into place at
 * the end. The hooks given to Shapelib wrap stdio, and each opened file carries a pointer to the
 * set's one error number, so a failed write is known even after Shapelib has ignored it. create()
 * opens both handles, the caller fills them, and Commit() must close them before it reads that
 * number, because closing writes the last buffered bytes.
 */
#include "triplog/ShapefileSet.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include "appbase/StreamRecords.h"

namespace {

[[noreturn]] void cannotCreate(const QString& FileName, const QString& Why) {
  throw EWriteError(QStringLiteral("\"%1\" could not be written: %2").arg(FileName, Why).toUtf8().constData());
}

// Shapelib's file access through stdio, keeping the first failed write of the
// set: Shapelib does not look at what its closing writes return.
struct ShapeFile {
  FILE* file;
  // Points at writeError_ of the set, which must therefore outlive the open file; the destructor
  // closes the files while that member still exists.
  int* error;
};

// The set whose files Shapelib opens: files are only opened while a set is
// being created on this thread.
thread_local int* tOpeningSetError = nullptr;

ShapeFile* shapeFile(SAFile f) { return reinterpret_cast<ShapeFile*>(f); }

void noteError(ShapeFile* f) {
  // The first error stays, and EIO stands in when stdio fails without setting errno, since 0 means
  // that no write has failed. Callers zero errno beforehand so that an old value is not taken for
  // the cause.
  if (*f->error == 0) *f->error = errno ? errno : EIO;
}

SAFile shapeOpen(const char* name, const char* access) {
  if (!tOpeningSetError) return nullptr;
  FILE* file = std::fopen(name, access);
  if (!file) return nullptr;
  return reinterpret_cast<SAFile>(new ShapeFile{file, tOpeningSetError});
}

SAOffset shapeRead(void* p, SAOffset size, SAOffset count, SAFile f) {
  return std::fread(p, size, count, shapeFile(f)->file);
}

SAOffset shapeWrite(void* p, SAOffset size, SAOffset count, SAFile f) {
  errno = 0;
  const SAOffset n = std::fwrite(p, size, count, shapeFile(f)->file);
  if (n < count) noteError(shapeFile(f));
  return n;
}

// A seek hands stdio's buffer to the system first: a full disk shows here,
// and Shapelib, which only sees the seek fail, would blame the record.
SAOffset shapeSeek(SAFile f, SAOffset offset, int whence) {
  errno = 0;
  const int r = std::fseek(shapeFile(f)->file, long(offset), whence);
  if (r != 0) noteError(shapeFile(f));
  return SAOffset(r);
}

SAOffset shapeTell(SAFile f) { return SAOffset(std::ftell(shapeFile(f)->file)); }

int shapeFlush(SAFile f) {
  errno = 0;
  const int r = std::fflush(shapeFile(f)->file);
  if (r != 0) noteError(shapeFile(f));
  return r;
}

int shapeClose(SAFile f) {
  ShapeFile* file = shapeFile(f);
  errno = 0;
  // Read before fclose(), after which the stream is gone.
  const bool bad = std::ferror(file->file) != 0;
  const int r = std::fclose(file->file);
  if (r != 0 || bad) noteError(file);
  delete file;
  return r;
}

SAHooks shapeHooks() {
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  hooks.FOpen = shapeOpen;
  hooks.FRead = shapeRead;
  hooks.FWrite = shapeWrite;
  hooks.FSeek = shapeSeek;
  hooks.FTell = shapeTell;
  hooks.FFlush = shapeFlush;
  hooks.FClose = shapeClose;
  return hooks;
}

// Set while Shapelib creates the files of one set.
class OpeningSet {
 public:
  explicit OpeningSet(int* error) { tOpeningSetError = error; }
  // Runs when create() throws as well, so no later open binds to a set that has gone.
  ~OpeningSet() { tOpeningSetError = nullptr; }
  OpeningSet(const OpeningSet&) = delete;
  OpeningSet& operator=(const OpeningSet&) = delete;
};

}  // namespace

TShapefileSet::TShapefileSet(const QString& FileName, int ShapeType, const char* Encoding) : fileName_(FileName) {
  own_.emplace(QFileInfo(FileName).absolutePath());
  stage_ = &*own_;
  create(ShapeType, Encoding);
}

TShapefileSet::TShapefileSet(AtomicFileSet& Stage, const QString& FileName, int ShapeType, const char* Encoding)
    : fileName_(FileName), stage_(&Stage) {
  create(ShapeType, Encoding);
}

void TShapefileSet::create(int ShapeType, const char* Encoding) {
  const QString& FileName = fileName_;
  if (!stage_->isValid()) cannotCreate(FileName, stage_->errorString());
  const QByteArray path = QFile::encodeName(stage_->stagedPath(QFileInfo(FileName).fileName()));
  SAHooks hooks = shapeHooks();
  // Needed only while the files open: each ShapeFile keeps its own copy of the pointer for later
  // writes.
  const OpeningSet opening(&writeError_);
  shp_ = SHPCreateLL(path.constData(), ShapeType, &hooks);
  if (!shp_) cannotCreate(FileName, Why(QStringLiteral("the shapefile could not be created")));
  dbf_ = DBFCreateLL(path.constData(), Encoding ? Encoding : "LDID/87", &hooks);
  if (!dbf_) {
    // No destructor runs after a throwing constructor, so the handle is closed here, and before
    // Why(), which then sees an error met on closing.
    closeFiles();
    cannotCreate(FileName, Why(QStringLiteral("its dBASE table could not be created")));
  }
}

TShapefileSet::~TShapefileSet() { closeFiles(); }

void TShapefileSet::closeFiles() {
  if (dbf_) DBFClose(dbf_);
  if (shp_) SHPClose(shp_);
  // Cleared so that the destructor, after Commit(), finds nothing to close.
  dbf_ = nullptr;
  shp_ = nullptr;
}

QString TShapefileSet::Why(const QString& Otherwise) const {
  return writeError_ ? SystemErrorText(writeError_) : Otherwise;
}

void TShapefileSet::Commit() {
  closeFiles();
  if (writeError_) cannotCreate(fileName_, SystemErrorText(writeError_));
  if (own_ && !stage_->commit()) cannotCreate(fileName_, stage_->errorString());
}
