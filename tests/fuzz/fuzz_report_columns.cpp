// libFuzzer target: arbitrary bytes as a report-column file merged into the
// program's column collection, as File Open does. A damaged file may raise
// its read error; the columns read stay, and the collection must write out
// and read back whole.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

#include <QDir>
#include <QFile>

#include "analysis/ReportExpression.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"

namespace {

class ColumnsSilentSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ColumnsSilentSink sink;
  static std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  static const QString path = [] {
    setMessageSink(&sink);
    SettingsStore::setGlobal(settings.get());  // never the user's settings
    const QString dir = QDir::tempPath() + QStringLiteral("/corvanta-fuzz-columns-%1").arg(::getpid());
    QDir().mkpath(dir);
    static const QString made = dir;
    std::atexit([] { QDir(made).removeRecursively(); });  // libFuzzer ends the run with exit()
    return dir + QStringLiteral("/columns.urc");
  }();
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  TReportExpressionCollection& columns = ReportExpressions();
  columns.Clear();
  try {
    columns.MergeFromFile(path);
  } catch (const std::exception&) {
  }
  TMemoryStream written;
  columns.SaveInStream(written);
  const int count = columns.GetReportExpressionCount(false);
  TMemoryStream reread(written.Memory());
  columns.ReadFromStream(reread, true);  // throws (and fails the run) when not whole
  if (columns.GetReportExpressionCount(false) != count) std::abort();
  columns.Clear();
  ResetGlobalErrorStore();
  return 0;
}
