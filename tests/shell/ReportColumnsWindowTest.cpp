// User formula columns in the running program: loaded from the settings
// when the main window is created, merged from report-column files through
// File > Open.
#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>
#include <deque>

#include "analysis/ReportExpression.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/StartupTrace.h"
#include "tests/common/TestSupport.h"

namespace {

// Drives the program's start and its File > Open action with report-column data built in memory,
// and checks the global ReportExpressions() list after each step. The start, a good file, a
// damaged file and an oversized one follow each other in one test, and each step builds on the
// list the one before left, so their order matters. The chooser answers the open dialog from a
// queue and cancels once it is empty, while the recording sink keeps the messages that the checks
// read.
class ReportColumnChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    if (names.empty()) return false;
    r.FileName = names.front();
    r.FilterIndex = 1;
    names.pop_front();
    return true;
  }
  std::deque<QString> names;
};

// Fills a collection of its own, so the global list stays untouched. The same bytes serve as the
// settings value and as the content of a .URC file.
QByteArray reportColumnsStream(std::initializer_list<std::pair<const char*, const char*>> columns) {
  TReportExpressionCollection c;
  for (const auto& [label, formula] : columns) {
    auto e = std::make_unique<TReportExpression>();
    e->ShortLabel = label;
    e->Text = formula;
    c.AddExpressionToList(std::move(e));
  }
  TMemoryStream s;
  c.SaveInStream(s);
  return s.Memory();
}

// Labels in list order with repeats kept, so comparing the joined text checks order and number as
// well as names.
QStringList reportColumnLabels() {
  QStringList l;
  for (const auto& e : ReportExpressions().ListOfExpressions()) l << e->Label();
  return l;
}

}  // namespace

TEST(ReportColumnsWindow, LoadedAtStartAndMergedFromFilesThroughFileOpen) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ResetGlobalErrorStore();
  ReportExpressions().Clear();
  auto settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope(settings.get());
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope(&rec);
  ReportColumnChooser chooser;
  SetFileChooser(&chooser);
  {
    // The value must be in the store before StartCorvanta, since the columns are read while the
    // main window is created.
    TRegistry reg(settings.get());
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
    const QByteArray stored = reportColumnsStream({{"Stored", "ET*2"}});
    ASSERT_TRUE(reg.WriteBinaryData(kUserDefinedColumnsValue, stored.constData(), int(stored.size())));
  }

  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  ASSERT_EQ(reportColumnLabels().join(u','), "Stored");
  // Stored under the old name, shown under the new one.
  EXPECT_EQ(ReportExpressions().GetReportExpression(0)->Formula(), "ET*2");

  QAction* open = s.MainForm->findChild<QAction*>(QStringLiteral("FileOpen"));
  ASSERT_NE(open, nullptr);
  const QString file = dir.filePath(QStringLiteral("Delays.URC"));
  ASSERT_TRUE(testsupport::writeFile(file, reportColumnsStream({{"Delay2", "TT-ET"}, {"Stored", "1"}})));
  // One name for one trigger: a second dialog during the same open would be cancelled.
  chooser.names = {file};
  open->trigger();
  // A merge appends and does not match labels: the file's own "Stored", with formula 1, becomes a
  // second column beside the one from the settings.
  EXPECT_EQ(reportColumnLabels().join(u','), "Stored,Delay2,Stored");
  EXPECT_EQ(ReportExpressions().GetReportExpression(1)->Formula(), "TT-ET");
  ASSERT_FALSE(rec.asked.empty());
  EXPECT_EQ(rec.asked.back().text,
            QStringLiteral("Merged user-defined T T and D report columns from file:\r\t\"%1\"").arg(file));

  // A damaged file: the columns before the damage are merged, the error is shown.
  QByteArray damaged = reportColumnsStream({{"Kept", "TL"}, {"Lost", "TT"}});
  // The cut falls in the last record, so "Kept" is still complete while the count at the front
  // goes on promising two columns.
  damaged.chop(3);
  const QString bad = dir.filePath(QStringLiteral("Damaged.URC"));
  ASSERT_TRUE(testsupport::writeFile(bad, damaged));
  // Emptied before the open so that back() can only be a message of this open, not the earlier
  // "Merged" one.
  rec.asked.clear();
  chooser.names = {bad};
  open->trigger();
  EXPECT_EQ(reportColumnLabels().join(u','), "Stored,Delay2,Stored,Kept");
  ASSERT_FALSE(rec.asked.empty());
  EXPECT_FALSE(rec.asked.back().text.startsWith("Merged"));

  // A 1 MB file of 10,314 columns (it merged them all in 15 s and then
  // failed): refused at once and whole, the message naming the file.
  const QByteArray one = reportColumnsStream({{"Many", "TT*2+ET"}});
  // The stream is a 4-byte count followed by the column records. With one column, left(4) is the
  // count and mid(4) the record, so a new count and 10314 copies of the record make the large file
  // without building that many expressions.
  QByteArray many = one.left(4);
  const uint32_t count = 10314;
  many.replace(0, 4, QByteArray(reinterpret_cast<const char*>(&count), 4));
  for (uint32_t i = 0; i < count; ++i) many += one.mid(4);
  // Holds only if a record takes at least 39 bytes (10314 * 39 + 4 = 402250), which keeps the time
  // limit below a test on a file of real size.
  ASSERT_GT(many.size(), 400000);
  const QString huge = dir.filePath(QStringLiteral("Many.URC"));
  ASSERT_TRUE(testsupport::writeFile(huge, many));
  rec.asked.clear();
  chooser.names = {huge};
  testsupport::CpuClock timer;
  timer.start();
  open->trigger();
  RecordProperty("processor_ms", int(timer.elapsed()));
  EXPECT_LT(timer.elapsed(), 5000);
  // Filling up to the limit would have added 996 columns to the four; the unchanged list shows
  // that none was taken.
  EXPECT_EQ(reportColumnLabels().join(u','), "Stored,Delay2,Stored,Kept");
  ASSERT_FALSE(rec.asked.empty());
  EXPECT_TRUE(rec.asked.back().text.contains(QStringLiteral("Report-column file \"%1\"").arg(huge)))
      << rec.asked.back().text.toStdString();
  EXPECT_TRUE(rec.asked.back().text.contains(
      QStringLiteral("10314 report columns are refused: at most 1000 user columns can be kept (4 are there).")))
      << rec.asked.back().text.toStdString();
  // The chooser is a local that was handed over by address, so it is withdrawn before it goes out
  // of scope.
  SetFileChooser(nullptr);
  ReportExpressions().Clear();
}
