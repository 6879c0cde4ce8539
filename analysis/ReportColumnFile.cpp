#include "analysis/ReportColumnFile.h"

#include "analysis/ReportExpression.h"
#include "appbase/StreamRecords.h"
#include "documents/FileFormats.h"

namespace {

class ReportColumnFileFormat : public IFileFormat {
 public:
  bool Reads(FileTypeIndex kind, int) const override { return kind == UserReportColumnFile; }
  FileReadTarget ReadTarget(FileTypeIndex) const override { return FileReadTarget::OpenDocument; }
  // The columns are appended after the present ones; a damaged file throws,
  // and the road records it (the columns read before the damage stay).
  bool ReadFile(const FileReadRequest& request) override {
    try {
      ReportExpressions().MergeFromFile(request.FileName);
    } catch (const EReadError& e) {
      // The file named with what is wrong in it.
      throw EReadError(QStringLiteral("Report-column file \"%1\": %2")
                           .arg(request.FileName, QString::fromUtf8(e.what()))
                           .toUtf8()
                           .constData());
    }
    return true;
  }
};

}  // namespace

void InstallReportColumnFiles() {
  static ReportColumnFileFormat format;
  FileFormats().Register(format);
}
