#pragma once
// The file formats the open and save road reaches. Each format states which
// kinds (and, for diagram files, which versions) it reads and writes and
// registers itself here; the road asks the registry for the format of a
// file's kind and never names a format itself. A kind of the road that no
// registered format serves is refused as "not available in this version".
//
// A new format is a class implementing IFileFormat and one call to
// FileFormats().Register at start-up (from the library that implements it,
// which may stand above this one). The version-14 diagram file and the UTDF
// 2006 file (through the UTDF exchange, when one is installed) are
// registered by this library itself.
#include <QString>
#include <cstdint>
#include <vector>

#include "documents/FileKinds.h"

class QIODevice;
class TDiagramRoute;
class TFileLoadingParser;
class TStream;

// A file to read, as File Open or a merge asks for it.
struct FileReadRequest {
  QString FileName;
  FileTypeIndex Kind = OtherFile;
  // The file becomes the document (else it is merged into the open one).
  bool AsDocument = true;
  // The road takes the file lock; without it the format may read the file
  // exclusively.
  bool UseLock = false;
};

// A file to write, as Save As or Extract asks for it.
struct FileWriteRequest {
  // nullptr: the whole document; else one diagram (always one for formats
  // that draw one diagram).
  TDiagramRoute* Route = nullptr;
  QString FileName;
  FileTypeIndex Kind = OtherFile;
  // The Save dialog's 1-based type index; it tells apart the forms of one
  // kind (the two diagram text forms).
  int TypeIndex = 0;
};

class IFileFormat {
 public:
  virtual ~IFileFormat() = default;

  // Whether File Open (and, for diagram files, Merge Timing Plans) reads
  // files of kind through this format; version is the diagram file version
  // for DgmFile and 0 otherwise.
  virtual bool Reads(FileTypeIndex kind, int version) const;
  // Whether Save As writes files of kind through this format (version as
  // for Reads).
  virtual bool Writes(FileTypeIndex kind, int version) const;

  // How a read meets the document; the kind's row says so unless the
  // format knows better.
  virtual FileReadTarget ReadTarget(FileTypeIndex kind) const;
  // Whether the file (of a kind this format reads) can be made into the
  // document: asked before the open document is cleared for it, so that a
  // file of no use leaves the open one. Says why not (the error store or a
  // message). Default: yes, the read itself reports.
  virtual bool CanBecomeDocument(const QString& fileName);
  // The smallest sound file of kind this format writes, for the backup
  // check before a save; 0 leaves the kind's own limit.
  virtual int64_t MinimumFileLength(FileTypeIndex kind, int version) const;
  // A picture of one diagram: the road passes the given diagram or the focus
  // diagram, and refuses when there is none.
  virtual bool DrawsOneDiagram() const;
  // Writes its files itself (a format of several files) with WriteFiles;
  // otherwise the road gives WriteFile a device that becomes the file only
  // after a complete write.
  virtual bool WritesItsOwnFiles() const;

  // Diagram files. ReadDiagramStream reads the stream of version through
  // the parser (opening, merging timing plans); WriteDiagramStream writes
  // the whole document (route nullptr) or one diagram in version. Errors
  // propagate as exceptions.
  virtual bool ReadDiagramStream(TStream& stream, int version, TFileLoadingParser& parser);
  virtual void WriteDiagramStream(TDiagramRoute* route, TStream& stream, int version);

  // Other kinds. True when the file was read or written; the format records
  // its own errors in the error store (an exception is caught and recorded
  // by the road).
  //
  // A member the format does not provide throws: a format that claims a
  // kind without its reader or writer fails aloud, never silently.
  virtual bool ReadFile(const FileReadRequest& request);
  virtual bool WriteFile(const FileWriteRequest& request, QIODevice& out);
  virtual bool WriteFiles(const FileWriteRequest& request);
};

// The registered formats, not owned; a later registration serving the same
// kind takes precedence over an earlier one.
class FileFormatRegistry {
 public:
  FileFormatRegistry();
  // Registering a format twice moves it to the front.
  void Register(IFileFormat& format);
  void Unregister(IFileFormat& format);

  // The format that reads (writes) kind of version; nullptr when none does.
  IFileFormat* Reader(FileTypeIndex kind, int version = 0) const;
  IFileFormat* Writer(FileTypeIndex kind, int version = 0) const;

  // Latest registration first.
  const std::vector<IFileFormat*>& Formats() const { return formats_; }

 private:
  std::vector<IFileFormat*> formats_;
};
FileFormatRegistry& FileFormats();

// Registers a format for the life of the object (a test's fake, a format
// that lives with a window).
class ScopedFileFormat {
 public:
  explicit ScopedFileFormat(IFileFormat& format) : format_(format) { FileFormats().Register(format_); }
  ~ScopedFileFormat() { FileFormats().Unregister(format_); }
  ScopedFileFormat(const ScopedFileFormat&) = delete;
  ScopedFileFormat& operator=(const ScopedFileFormat&) = delete;

 private:
  IFileFormat& format_;
};
