#include "analysis/ReportColumnFile.h"

#include "analysis/ReportExpression.h"
#include "documents/FileFormats.h"

namespace {

class ReportColumnFileFormat : public IFileFormat {
 public:
  bool Reads(FileTypeIndex kind, int) const override { return kind == UserReportColumnFile; }
  FileReadTarget ReadTarget(FileTypeIndex) const override { return FileReadTarget::OpenDocument; }
  // The columns are appended after the present ones; a damaged file throws,
  // and the road records it (the columns read before the damage stay).
  bool ReadFile(const FileReadRequest& request) override {
    ReportExpressions().MergeFromFile(request.FileName);
    return true;
  }
};

}  // namespace

void InstallReportColumnFiles() {
  static ReportColumnFileFormat format;
  FileFormats().Register(format);
}
