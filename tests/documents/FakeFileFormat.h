/*
 * Answers the file format interface out of public members, so a test fills in kinds, versions and
 * callbacks and then registers the object. Reads and Writes say yes when a fitting callback is set
 * and both the kind and the version are listed; the other overrides hand their arguments straight
 * to the callback. Calling an empty std::function throws std::bad_function_call, so a caller has
 * to ask Reads, Writes or WritesItsOwnFiles first.
 */
#pragma once
// A file format made of the functions a test gives it, serving the kinds
// (and diagram versions) listed; a member left empty is not offered.
#include <algorithm>
#include <functional>
#include <vector>

#include "documents/FileFormats.h"

class FakeFileFormat : public IFileFormat {
 public:
  std::vector<FileTypeIndex> kinds;
  // The default suits kinds that have no diagram version; a fake for DgmFile must list its own,
  // such as 13.
  std::vector<int> versions{0};
  FileReadTarget target = FileReadTarget::Document;
  bool oneDiagram = false;
  int64_t minimumLength = 0;
  std::function<bool(const FileReadRequest&)> read;
  std::function<bool(const FileWriteRequest&, QIODevice&)> write;
  std::function<bool(TStream&, int, TFileLoadingParser&)> readDiagram;
  std::function<void(TDiagramRoute*, TStream&, int)> writeDiagram;
  // Set: the format writes its files itself.
  std::function<bool(const FileWriteRequest&)> writeFiles;

  bool Reads(FileTypeIndex kind, int version) const override {
    // DgmFile counts as readable through readDiagram alone, so a fake with just read set does not
    // offer diagrams.
    return (kind == DgmFile ? bool(readDiagram) : bool(read)) && serves(kind, version);
  }
  bool Writes(FileTypeIndex kind, int version) const override {
    return (kind == DgmFile ? bool(writeDiagram) : bool(write) || bool(writeFiles)) && serves(kind, version);
  }
  FileReadTarget ReadTarget(FileTypeIndex) const override { return target; }
  int64_t MinimumFileLength(FileTypeIndex, int) const override { return minimumLength; }
  bool DrawsOneDiagram() const override { return oneDiagram; }
  bool WritesItsOwnFiles() const override { return bool(writeFiles); }
  bool ReadDiagramStream(TStream& s, int version, TFileLoadingParser& parser) override {
    return readDiagram(s, version, parser);
  }
  void WriteDiagramStream(TDiagramRoute* route, TStream& s, int version) override { writeDiagram(route, s, version); }
  bool ReadFile(const FileReadRequest& r) override { return read(r); }
  bool WriteFile(const FileWriteRequest& r, QIODevice& out) override { return write(r, out); }
  bool WriteFiles(const FileWriteRequest& r) override { return writeFiles(r); }

 private:
  bool serves(FileTypeIndex kind, int version) const {
    return std::ranges::find(kinds, kind) != kinds.end() && std::ranges::find(versions, version) != versions.end();
  }
};
