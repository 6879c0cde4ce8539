// Files whose cycle values no editor gives, opened the ways a user opens
// them: dgmtool optimize on a diagram file whose optimizer range reaches
// 1e9 (it aborted with std::bad_alloc; 1e6 ran for minutes), dgmtool
// import-utdf on UTDF tables whose cycles are 1e30, and File > Open in the
// main window on a diagram file whose cycle is 1e30. Each is refused with
// the damaged-file message, promptly, and writes nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "appbase/ErrorMsgUtils.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/StartupTrace.h"
#include "shell/VoDataModule.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/common/TestSupport.h"

namespace {

class HostileCycleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    samplenet::ClearDocument();
    ClearGlobalErrors();
  }
  void TearDown() override {
    samplenet::ClearDocument();
    ClearGlobalErrors();
  }
  // The sample, changed by edit, written as a diagram file.
  template <class Edit>
  QString writeSample(const char* name, Edit&& edit) {
    samplenet::BuildSampleNetwork();
    edit(Doc().currentTimingPlan());
    TDiagramLoadingParser parser;
    QByteArray bytes;
    EXPECT_TRUE(WriteDiagramFileBytes(parser, bytes));
    samplenet::ClearDocument();
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  struct Run {
    int exitCode = -1;
    QString err;
    qint64 ms = 0;
  };
  Run dgmtool(const QStringList& args) {
    const QString tool =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tools/dgmtool"));
    EXPECT_TRUE(QFile::exists(tool)) << tool.toStdString();
    QProcess p;
    testsupport::CpuClock clock(testsupport::CpuClock::Of::Children);
    clock.start();
    p.start(tool, args);
    Run r;
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      r.err = QStringLiteral("still running after a minute");
      return r;
    }
    r.ms = clock.elapsed();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }

  QTemporaryDir dir;
};

TEST_F(HostileCycleFiles, DgmtoolOptimizeRefusesAnOptimizerRangeBeyondTheDialogs) {
  for (float maxCycle : {1e9f, 1e6f}) {
    SCOPED_TRACE(maxCycle);
    const QString in = writeSample("range.Dgm", [&](TNetworkTimingPlanRecord& p) {
      p.OptimizeCycleLength = 1;
      p.MinCycleLength = 60;
      p.MaxCycleLength = maxCycle;
    });
    const QString out = dir.filePath(QStringLiteral("optimized.Dgm"));
    const Run r = dgmtool({QStringLiteral("optimize"), in, out});
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Damaged file: the cycle length range of timing plan")))
        << r.err.toStdString();
    RecordProperty("processor_ms_" + std::to_string(int(maxCycle > 1e7f)), int(r.ms));
    EXPECT_LT(r.ms, 30000);
    EXPECT_FALSE(QFile::exists(out));
  }
}

// The same file within the dialog's range is optimized.
TEST_F(HostileCycleFiles, DgmtoolOptimizeSearchesARangeWithinTheDialogs) {
  const QString in = writeSample("range.Dgm", [&](TNetworkTimingPlanRecord& p) {
    p.OptimizeCycleLength = 1;
    p.MinCycleLength = 95;
    p.MaxCycleLength = 100;
  });
  const QString out = dir.filePath(QStringLiteral("optimized.Dgm"));
  const Run r = dgmtool({QStringLiteral("optimize"), in, out});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(QFile::exists(out));
}

// UTDF tables written from the sample, their cycles changed to 1e30 (spelled
// out: the tables know no exponent): the network record's and a node's.
TEST_F(HostileCycleFiles, DgmtoolImportUtdfRefusesCyclesBeyondTheEditors) {
  const QString dgm = writeSample("plain.Dgm", [](TNetworkTimingPlanRecord&) {});
  const QString csv = dir.filePath(QStringLiteral("net.CSV"));
  ASSERT_EQ(dgmtool({QStringLiteral("utdf"), dgm, csv}).exitCode, 0);
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  f.close();
  // The network record added after the all-red time; nodes' records changed.
  struct Case {
    const char* name;
    QRegularExpression line;
    const char* replacement;
    const char* message;
  } cases[] = {
      {"network", QRegularExpression(QStringLiteral("(?m)^(AllRedTime,[^\\r\\n]*)(\\r?\\n)")),
       "\\1\\2Cycle Length,1000000000000000000000000000000\\2", "The network cycle length 1e+30 is not between 1 and 10000 seconds."},
      {"node", QRegularExpression(QStringLiteral("(?m)^Cycle Length,102,[^,\\r\\n]*")), "Cycle Length,102,1000000000000000000000000000000",
       "The cycle length 1e+30 is not between 1 and 10000 seconds."},
      {"negative node", QRegularExpression(QStringLiteral("(?m)^Cycle Length,103,[^,\\r\\n]*")),
       "Cycle Length,103,-90", "The cycle length -90 is not between 1 and 10000 seconds."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.line.match(text).hasMatch()) << text.left(2000).toStdString();
    QString damaged = text;
    damaged.replace(c.line, QString::fromLatin1(c.replacement));
    const QString in = dir.filePath(QStringLiteral("damaged.CSV"));
    QFile d(in);
    ASSERT_TRUE(d.open(QIODevice::WriteOnly | QIODevice::Truncate));
    d.write(damaged.toUtf8());
    d.close();
    const QString out = dir.filePath(QStringLiteral("imported.Dgm"));
    const Run r = dgmtool({QStringLiteral("import-utdf"), in, out});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
  }
}

// File > Open in the real main window: refused with the damaged-file
// message, and the program goes on drawing.
TEST_F(HostileCycleFiles, MainWindowOpenRefusesACycleOf1e30) {
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  const QString file = writeSample("huge.Dgm", [](TNetworkTimingPlanRecord& p) { p.CycleLength = 1e30f; });
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  EXPECT_FALSE(s.MainForm->OpenDocumentFile(file));
  bool shown = false;
  for (const MessageRequest& m : rec.asked)
    shown |= m.text.contains(QStringLiteral("Damaged file: the cycle length of timing plan"));
  EXPECT_TRUE(shown || GetGlobalPlainErrorMsg().contains(QStringLiteral("Damaged file: the cycle length")))
      << GetGlobalPlainErrorMsg().toStdString();
  for (const TNetworkTimingPlanRecord& p : Doc().NetworkTimingPlan) EXPECT_LE(p.CycleLength, 10000.0f);
  s.MainForm->grab();
}

}  // namespace
