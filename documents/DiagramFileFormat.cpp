/*
 * Handles diagram files of version 14 alone, passing reads and writes on to the free stream
 * functions through one shared object.
 */
#include "documents/DiagramFileFormat.h"

#include "documents/DiagramFile.h"
#include "documents/FileDispatch.h"
#include "documents/FileFormats.h"
#include "documents/LoadingParsers.h"

namespace {

class DiagramFile14 : public IFileFormat {
 public:
  bool Reads(FileTypeIndex kind, int version) const override {
    return kind == DgmFile && version == kDiagramFileVersion;
  }
  bool Writes(FileTypeIndex kind, int version) const override { return Reads(kind, version); }
  int64_t MinimumFileLength(FileTypeIndex, int) const override { return TFileLoadingParser::GetMinimumFileLength(); }
  bool ReadDiagramStream(TStream& stream, int version, TFileLoadingParser& parser) override {
    // The leading :: is needed: without it the name finds this member, whose parameters match, and
    // the call would recurse without end.
    return ::ReadDiagramStream(stream, version, parser);
  }
  void WriteDiagramStream(TDiagramRoute* route, TStream& stream, int) override { SaveDiagramInStream(route, stream); }
};

}  // namespace

IFileFormat& DiagramFileFormat() {
  static DiagramFile14 format;
  return format;
}
