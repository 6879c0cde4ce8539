// Remembered window positions of the arterial outline (with the tree's
// width) and of the network parameters dialog, kept in the program's
// settings by the application data module; the outline's tree gives way when
// the window narrows and takes its half back when it widens again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSplitter>
#include <memory>

#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/NetworkDlg.h"
#include "platform/Registry.h"
#include "shell/ApplicationDataModule.h"
#include "tests/network/NetworkFixture.h"

namespace {

using namespace netfix;

class OutlinePositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    AddArtery(QStringLiteral("A"), East, {100, 500, 500}, 1);
    AddArtery(QStringLiteral("B"), North, {100, 500}, 10);
    MakeIntersectionLinks();
    static ScreenMetrics fixedScreen;
    fixedScreen = [] {
      ScreenMetrics m;
      m.Screen = m.WorkArea = QRect(0, 0, 1920, 1080);
      m.Screens = {m.Screen};
      return m;
    }();
    SetScreenMetricsProvider(&fixedScreen);
    module = std::make_unique<TApplicationDataModule>(QStringList{QStringLiteral("corvanta")}, QString());
    // As the program's start-up installs them.
    SetWindowPositions(&positions);
  }
  void TearDown() override {
    delete TDiagramOutlineDlg::Outline;
    SetDiagramOutlineHost(nullptr);
    SetWindowPositions(nullptr);
    module.reset();
    SetScreenMetricsProvider({});
    samplenet::ClearDocument();
  }
  void store(const char* ident, const QString& text) {
    TRegistry reg(settings.get());
    ASSERT_TRUE(reg.OpenKey(kProgramKey + QStringLiteral("\\Desktop"), true));
    ASSERT_TRUE(reg.WriteString(QString::fromLatin1(ident), text));
  }
  QString stored(const char* ident) {
    TRegistry reg(settings.get());
    if (!reg.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\Desktop"))) return {};
    return reg.ValueExists(QString::fromLatin1(ident)) ? reg.ReadString(QString::fromLatin1(ident)) : QString();
  }
  static TDiagramOutlineDlg* openOutline() {
    TDiagramOutlineDlg* outline = TDiagramOutlineDlg::ShowOutlineDlg(true, nullptr);
    QApplication::processEvents();
    return outline;
  }
  // Closing frees the outline (later, as the event loop runs).
  static void closeOutline(TDiagramOutlineDlg* outline) {
    outline->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static int treeWidth(const TDiagramOutlineDlg* outline) { return outline->Splitter->sizes().value(0); }

  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  std::unique_ptr<TApplicationDataModule> module;
  TDataModuleWindowPositions positions;
};

}  // namespace

TEST_F(OutlinePositionTest, OutlineReopensWhereItWasClosedWithItsTreeWidth) {
  TDiagramOutlineDlg* outline = openOutline();
  outline->setGeometry(140, 160, 640, 420);
  QApplication::processEvents();
  outline->SetDiagramOutlineWidth(170);
  ASSERT_EQ(treeWidth(outline), 170);
  closeOutline(outline);
  ASSERT_EQ(TDiagramOutlineDlg::Outline, nullptr);
  EXPECT_EQ(stored(kOutlineViewIdent), QStringLiteral("L=140,T=160,W=640,H=420,State=0,A0=170"));

  outline = openOutline();
  EXPECT_EQ(outline->geometry(), QRect(140, 160, 640, 420));
  EXPECT_EQ(treeWidth(outline), 170);
  EXPECT_EQ(outline->DiagramOutlineWidth(), 170);
}

// Without a usable stored tree width the tree takes half the window; a
// damaged position keeps the designed size.
TEST_F(OutlinePositionTest, MissingOrDamagedTreeWidthGivesTheTreeHalfTheWindow) {
  struct Case {
    const char* text;  // nullptr: nothing stored
    QSize window;
  };
  const Case cases[] = {
      {nullptr, QSize(520, 360)},
      {"L=100,T=80,W=600,H=400,State=0", QSize(600, 400)},
      {"L=100,T=80,W=600,H=400,State=0,A0=-40", QSize(600, 400)},
      {"L=100,T=80,W=600,H=400,State=0,A0=zz", QSize(600, 400)},
      {"L=100,T=80,W=600,H=400,State=0,A0=5", QSize(600, 400)},
      {"L=100,T=80,W=0,H=-3,State=0,A0=0", QSize(520, 360)},
      {"nonsense", QSize(520, 360)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(nothing stored)");
    if (c.text) {
      store(kOutlineViewIdent, QString::fromLatin1(c.text));
    } else {
      TRegistry reg(settings.get());
      if (reg.OpenKey(kProgramKey + QStringLiteral("\\Desktop"), false))
        reg.DeleteValue(QString::fromLatin1(kOutlineViewIdent));
    }
    TDiagramOutlineDlg* outline = openOutline();
    EXPECT_EQ(outline->size(), c.window);
    EXPECT_EQ(treeWidth(outline), c.window.width() / 2);
    EXPECT_GT(outline->Splitter->sizes().value(1), 0);
    delete outline;
  }
}

// The window narrowing below the tree gives the tree half the panel, so the
// links list stays in view; widening again gives it half back once, after
// which the tree keeps its width.
TEST_F(OutlinePositionTest, TreeGivesWayWhenTheWindowNarrows) {
  TDiagramOutlineDlg* outline = openOutline();
  outline->resize(640, 400);
  QApplication::processEvents();
  outline->SetDiagramOutlineWidth(400);
  ASSERT_EQ(treeWidth(outline), 400);
  const int handle = outline->Splitter->handleWidth();

  outline->resize(outline->width() - outline->Splitter->width() + 300, 400);
  QApplication::processEvents();
  ASSERT_EQ(outline->Splitter->width(), 300);
  EXPECT_EQ(treeWidth(outline), (300 - handle) / 2);
  EXPECT_EQ(outline->ConstrainedDiagramOutlineWidth, (300 - handle) / 2);
  EXPECT_GE(outline->Splitter->sizes().value(1), 32);

  outline->resize(outline->width() - outline->Splitter->width() + 700, 400);
  QApplication::processEvents();
  ASSERT_EQ(outline->Splitter->width(), 700);
  EXPECT_EQ(treeWidth(outline), (700 - handle) / 2);
  // Not remembered: a further widening leaves the tree alone.
  EXPECT_EQ(outline->ConstrainedDiagramOutlineWidth, (300 - handle) / 2);
  outline->resize(outline->width() + 200, 400);
  QApplication::processEvents();
  EXPECT_EQ(treeWidth(outline), (700 - handle) / 2);

  // A stored width wider than the window gives way on the first showing.
  closeOutline(outline);
  store(kOutlineViewIdent, QStringLiteral("L=10,T=10,W=400,H=300,State=0,A0=5000"));
  outline = openOutline();
  EXPECT_EQ(treeWidth(outline), (outline->Splitter->width() - handle) / 2);
  EXPECT_GE(outline->Splitter->sizes().value(1), 32);
}

TEST_F(OutlinePositionTest, NetworkParametersReopenWhereTheyWereClosed) {
  QSize designed;
  {
    TNetworkDlg reference;
    designed = reference.size();
  }
  QRect closedAt;
  {
    TNetworkDlg dialog;
    dialog.show();
    dialog.move(210, 230);
    QApplication::processEvents();
    closedAt = dialog.geometry();
    dialog.reject();
  }
  EXPECT_TRUE(
      stored(kNetworkParametersIdent).startsWith(QStringLiteral("L=%1,T=%2,").arg(closedAt.x()).arg(closedAt.y())))
      << stored(kNetworkParametersIdent).toStdString();
  {
    TNetworkDlg dialog;
    EXPECT_EQ(dialog.geometry(), closedAt);
    EXPECT_EQ(dialog.size(), designed);
  }
  // A damaged position keeps the designed size.
  for (const char* text : {"L=,T=,W=-5,H=0,State=0", "nonsense"}) {
    SCOPED_TRACE(text);
    store(kNetworkParametersIdent, QString::fromLatin1(text));
    TNetworkDlg dialog;
    EXPECT_EQ(dialog.size(), designed);
  }
}
