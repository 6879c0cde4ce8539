// The test tool's pictures show what the program shows: dgmtool render opens
// a file through the same steps as File > Open in the main window.
#include <gtest/gtest.h>

#include <cmath>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/PictureExport.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/StartupTrace.h"
#include "shell/VoDataModule.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/tools/SampleNetwork.h"

namespace {

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ResetForMainWindowTest();
    SetVoDataModuleHost(nullptr);
  }
  void TearDown() override {
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }

  // The sample as a file that the steps after a read change: the end
  // intersections' through bands do not start there, and the crossing's
  // two instances disagree on their offsets.
  QString writeUnfinishedSample() {
    samplenet::BuildSampleNetwork();
    for (int d = 0; d < Diagrams().Count(); ++d) {
      TDiagramRoute* r = Diagrams().At(d);
      for (TIntersectTimingPlanRecord& plan : r->FirstIntersect[0]->IntersectionParameters->TimingPlan)
        plan.BandParameter[scDesignSpeed][DIRight][BSThrough].Action = BAContinue;
      for (TIntersectTimingPlanRecord& plan : r->FirstIntersect[1]->IntersectionParameters->TimingPlan)
        plan.BandParameter[scDesignSpeed][DILeft][BSThrough].Action = BAContinue;
      // The shift is 17 for the first diagram and 34 for the second, wrapped at 100: an offset of
      // 90 becomes 7 in one and 24 in the other.
      for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
        for (TIntersectTimingPlanRecord& plan : n->IntersectionParameters->TimingPlan)
          plan.IntersectionWide.Offset = float(std::fmod(plan.IntersectionWide.Offset + 17.0 * (d + 1), 100.0));
    }
    QByteArray bytes;
    TDiagramLoadingParser parser;
    // EXPECT, not ASSERT, here and in toolPicture: a fatal assertion returns without a value,
    // which a function with a result does not allow.
    EXPECT_TRUE(WriteDiagramFileBytes(parser, bytes)) << GetGlobalPlainErrorMsg().toStdString();
    // The sample is now held in bytes. Emptying the globals makes the later open build the
    // document from the file alone.
    samplenet::ClearDocument();
    const QString name = QDir(dir.path()).filePath(QStringLiteral("Unfinished.Dgm"));
    QFile f(name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return name;
  }

  // Both indices count from 0 here and from 1 on the tool's command line: diagram 1, plan 0 writes
  // d1p0.png with --diagram 2 --plan 1. A PNG that cannot be read comes back as a null image,
  // which the caller's size check catches.
  QImage toolPicture(const QString& file, int diagram, int plan) {
    const QString tool =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tools/dgmtool"));
    EXPECT_TRUE(QFile::exists(tool)) << tool.toStdString();
    const QString out = QDir(dir.path()).filePath(QStringLiteral("d%1p%2.png").arg(diagram).arg(plan));
    QProcess p;
    p.start(tool, {QStringLiteral("render"), file, out, QStringLiteral("--diagram"), QString::number(diagram + 1),
                   QStringLiteral("--plan"), QString::number(plan + 1), QStringLiteral("--width"),
                   QString::number(kSize.Width), QStringLiteral("--height"), QString::number(kSize.Height)});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // QImage's == also needs equal formats, so both sides are brought to RGB32, whatever format
    // the PNG reader chose.
    return QImage(out).convertToFormat(QImage::Format_RGB32);
  }

  static constexpr PictureSize kSize{900, 600};
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  // Declared after settings because it takes its raw pointer: members are built in order and
  // destroyed in reverse, so the store outlives its scope. The same holds for rec and sinkScope.
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

TEST_F(RenderTool, PicturesEqualTheDiagramsOpenedInTheMainWindow) {
  const QString file = writeUnfinishedSample();
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  ASSERT_TRUE(s.MainForm->OpenDocumentFile(file)) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(Diagrams().Count(), 2);
  for (int plan = 0; plan < 2; ++plan) {
    // The window side draws the plan this global names, while the tool is told through --plan;
    // both must come from the same index.
    DocumentContext::instance().NetworkStatic.CurrentTimingPlan = plan;
    for (int d = 0; d < 2; ++d) {
      SCOPED_TRACE(testing::Message() << "diagram " << d + 1 << ", plan " << plan + 1);
      // The title row shows the clock's minute: draw both again when it turned
      // between the two pictures.
      QImage opened, drawn;
      for (int attempt = 0; attempt < 3; ++attempt) {
        // A pair counts when it starts and ends in the same minute: begun at second 119 and done
        // at 121, the minute goes from 1 to 2 and both are drawn again. After the third attempt
        // the last pair is compared as it is.
        const qint64 minute = QDateTime::currentSecsSinceEpoch() / 60;
        opened = RenderDiagramImage(*Diagrams().At(d), kSize).convertToFormat(QImage::Format_RGB32);
        drawn = toolPicture(file, d, plan);
        if (QDateTime::currentSecsSinceEpoch() / 60 == minute) break;
      }
      ASSERT_FALSE(opened.isNull());
      ASSERT_EQ(drawn.size(), opened.size());
      EXPECT_TRUE(drawn == opened);
    }
  }
}

}  // namespace
