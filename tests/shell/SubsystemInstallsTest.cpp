// What the network and UTDF installs fill holds no main window: once the
// window is gone their slots answer as the empty slots would (no dialog is
// put up), and the next start of the program reaches its own window.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QTemporaryDir>
#include <optional>

#include "documents/UndoList.h"
#include "network/IntersectionEditHooks.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfState.h"

namespace {

class SubsystemInstalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ResetForMainWindowTest();
  }
  void TearDown() override {
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  CorvantaStartup start() { return StartCorvanta({QStringLiteral("corvanta")}, dir.path()); }

  QTemporaryDir dir;
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace

TEST_F(SubsystemInstalls, WithoutTheMainWindowTheirQuestionsPutUpNoDialog) {
  { CorvantaStartup program = start(); }
  ASSERT_EQ(CorvantaMainForm, nullptr);
  IDiagramOutlineHost& outline = DiagramOutlineHost();
  IIntersectionEditHost& editor = IntersectionEditHost();
  IUtdfConversionHost& utdf = UtdfConversionHost();
  INetworkViewHost& host = NetworkViewHost();
  ASSERT_TRUE(DiagramOutlineHostInstalled() && IntersectionEditHostInstalled() &&
              UtdfConversionHostInstalled() && NetworkViewHostInstalled());

  // The caller's preset answers stay, as with an empty slot.
  float distance = 250;
  EXPECT_TRUE(outline.AskNewIntersectionDistance(nullptr, nullptr, distance));
  EXPECT_EQ(distance, 250);
  int step = 7;
  EXPECT_FALSE(editor.AskIDIncrement(QStringLiteral("You have changed the ID number to 5."), step));
  EXPECT_EQ(step, 7);
  uint8_t source = kUtdfBothGreens;
  EXPECT_TRUE(utdf.SetSplitsSource(source));
  EXPECT_EQ(source, kUtdfBothGreens);
  // Nothing shows the warnings: the conversion stores them.
  EXPECT_FALSE(utdf.ShowWarnings(QStringLiteral("Warnings"), {QStringLiteral("Node 3 has no timings.")}));
  // The findings are asked through the message sink, the list as detail.
  rec.answers = {mrYes};
  EXPECT_TRUE(editor.ShowFindings({QStringLiteral("First"), QStringLiteral("Second")},
                                  QStringLiteral("Apply changes anyway?"), 12));
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].text, QStringLiteral("Apply changes anyway?"));
  EXPECT_EQ(rec.asked[0].detail, QStringLiteral("First\nSecond"));
  EXPECT_EQ(rec.asked[0].helpContext, 12);
  // The view's questions about the window say there is none.
  EXPECT_EQ(host.ZoomBoxIndex(), std::nullopt);
  EXPECT_TRUE(host.MainClientRect().isEmpty());
}

TEST_F(SubsystemInstalls, EachStartReachesItsOwnWindow) {
  { CorvantaStartup first = start(); }
  CorvantaStartup second = start();
  ASSERT_TRUE(second.MainForm);
  EXPECT_EQ(NetworkViewHost().ZoomBoxIndex(), std::optional<int>(second.MainForm->Views.ZoomBox().ItemIndex));
  EXPECT_EQ(NetworkViewHost().MainClientRect(), second.MainForm->rect());
}
