/*
 * Keeps the ordered list of file formats and answers which one reads or writes a given kind and
 * version. A format overrides the members it supports. The base versions claim no kind, and their
 * readers and writers throw. Lookups walk the list from the front and take the first format that
 * claims the request, so registration order decides between rivals. The start-up check at the end
 * puts the same lookups to the registry, one slot per kind or older version.
 */
#include "documents/FileFormats.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

#include "appbase/HookSlots.h"
#include "documents/DiagramFileFormat.h"
#include "documents/FileOldDiagram.h"
#include "documents/UtdfServices.h"

namespace {

[[noreturn]] void notProvided(const char* what) {
  throw std::logic_error(std::string("The file format has no ") + what + ".");
}

}  // namespace

bool IFileFormat::Reads(FileTypeIndex, int) const { return false; }
bool IFileFormat::Writes(FileTypeIndex, int) const { return false; }
FileReadTarget IFileFormat::ReadTarget(FileTypeIndex kind) const { return FileKind(kind).ReadTarget; }
bool IFileFormat::CanBecomeDocument(const QString&) { return true; }
int64_t IFileFormat::MinimumFileLength(FileTypeIndex, int) const { return 0; }
bool IFileFormat::DrawsOneDiagram() const { return false; }
bool IFileFormat::WritesItsOwnFiles() const { return false; }

bool IFileFormat::ReadDiagramStream(TStream&, int, TFileLoadingParser&) { notProvided("diagram stream reader"); }
void IFileFormat::WriteDiagramStream(TDiagramRoute*, TStream&, int) { notProvided("diagram stream writer"); }
bool IFileFormat::ReadFile(const FileReadRequest&) { notProvided("file reader"); }
bool IFileFormat::WriteFile(const FileWriteRequest&, QIODevice&) { notProvided("file writer"); }
bool IFileFormat::WriteFiles(const FileWriteRequest&) { notProvided("writer of its own files"); }

// Each call inserts at the front, so the list ends as DiagramFileFormat, OldDiagramFileFormat,
// UtdfFileFormat, the reverse of the calls.
FileFormatRegistry::FileFormatRegistry() {
  Register(UtdfFileFormat());
  Register(OldDiagramFileFormat());
  Register(DiagramFileFormat());
}

void FileFormatRegistry::Register(IFileFormat& format) {
  // Removing the format first keeps it in the list at most once, so a single Unregister is enough
  // to end its service.
  Unregister(format);
  formats_.insert(formats_.begin(), &format);
}

void FileFormatRegistry::Unregister(IFileFormat& format) { std::erase(formats_, &format); }

IFileFormat* FileFormatRegistry::Reader(FileTypeIndex kind, int version) const {
  for (IFileFormat* f : formats_)
    if (f->Reads(kind, version)) return f;
  return nullptr;
}

IFileFormat* FileFormatRegistry::Writer(FileTypeIndex kind, int version) const {
  for (IFileFormat* f : formats_)
    if (f->Writes(kind, version)) return f;
  return nullptr;
}

FileFormatRegistry& FileFormats() {
  // Built on the first call, so static initialisers in other source files can register formats
  // whatever their order.
  static FileFormatRegistry registry;
  return registry;
}

namespace {

// Older diagram versions read through their own registration: 10 and
// before, and 11 to 13.
constexpr int kOlderDiagramVersions[] = {10, 13};

// Each kind of the road is a slot of the start-up check: served when a
// registered format reads (writes) it.
[[maybe_unused]] const bool kFormatsListed = RegisterSlotSource(
    "FileFormats", int(std::size(kOpenedFileKinds) + std::size(kSavedFileKinds) + std::size(kOlderDiagramVersions)),
    [](SlotList& list) {
      // The three loops together add exactly the slot count announced above; another loop must
      // also add its size to that sum.
      for (FileTypeIndex kind : kOpenedFileKinds)
        list.Add((std::string("Reads ") + FileKind(kind).Name).c_str(), FileFormats().Reader(kind) != nullptr);
      for (int version : kOlderDiagramVersions)
        list.Add((std::string("Reads ") + FileKind(DgmFile).Name + " " + std::to_string(version)).c_str(),
                 FileFormats().Reader(DgmFile, version) != nullptr);
      for (FileTypeIndex kind : kSavedFileKinds)
        list.Add((std::string("Writes ") + FileKind(kind).Name).c_str(), FileFormats().Writer(kind) != nullptr);
    });

}  // namespace
