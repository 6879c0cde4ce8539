/*
 * Checks how a window's place and size are turned into text, read back, moved onto a screen and
 * applied to a widget. The plain tests call the format, parse and clamp functions directly. The
 * fixture tests go through the data module, with stored values in a memory settings store and the
 * screen described by a fixed set of metrics, so results depend on neither the user's settings nor
 * the real monitors.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QWidget>
#include <memory>

#include "platform/Registry.h"
#include "shell/ApplicationDataModule.h"

namespace {

ScreenMetrics fullHd() {
  ScreenMetrics m;
  m.Screen = QRect(0, 0, 1920, 1080);
  // Forty rows shorter than the screen, so an expected value shows which rectangle was used:
  // clamping gives 810, three quarters of 1080, while centring a 200 high dialog gives 420 from
  // 1040, not 440 from 1080.
  m.WorkArea = QRect(0, 0, 1920, 1040);
  m.Screens = {m.Screen};
  return m;
}

class WindowPosition : public ::testing::Test {
 protected:
  void SetUp() override {
    // The provider gets the address of a fixture member, so it has to be cleared before the
    // fixture is destroyed.
    SetScreenMetricsProvider(&screen);
    module = std::make_unique<TApplicationDataModule>(QStringList{QStringLiteral("corvanta")}, QString());
  }
  void TearDown() override {
    // The module goes first, while the test metrics and the memory store are still in place.
    module.reset();
    SetScreenMetricsProvider({});
  }
  void store(const QString& ident, const QString& text) {
    TRegistry reg(settings.get());
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(reg.OpenKey(kProgramKey + QStringLiteral("\\Desktop"), true));
    ASSERT_TRUE(reg.WriteString(ident, text));
  }
  QString stored(const QString& ident) {
    TRegistry reg(settings.get());
    reg.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\Desktop"));
    return reg.ReadString(ident);
  }

  ScreenMetrics screen = fullHd();
  // Must stay above scope, which is initialised from this pointer and, by reverse destruction
  // order, ends before the store is freed.
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore scope{settings.get()};
  std::unique_ptr<TApplicationDataModule> module;
};

}  // namespace

TEST(WindowPositionText, FormatsBaseValuesAndNumberedExtras) {
  EXPECT_EQ(FormatWindowPosition({10, -20, 300, 200, 2}, {}), QStringLiteral("L=10,T=-20,W=300,H=200,State=2"));
  EXPECT_EQ(FormatWindowPosition({0, 0, 1, 1, 0}, {5, -6}), QStringLiteral("L=0,T=0,W=1,H=1,State=0,A0=5,A1=-6"));
}

TEST(WindowPositionText, ReadsLeniently) {
  // Base values that differ from the texts' numbers show which fields were left alone.
  const WindowPlacement start{1, 2, 3, 4, 0};
  struct Case {
    const char* text;
    WindowPlacement expected;
    // Number of elements handed to the parser, each preset to -1, so a -1 in extrasOut marks an
    // element the text did not fill.
    int extrasIn;
    std::vector<int> extrasOut;
    // The larger of the stored extras and the elements supplied: none stored with two supplied
    // gives 2, three stored with one supplied gives 3.
    int result;
  } cases[] = {
      {"L=10,T=-20,W=300,H=200,State=2", {10, -20, 300, 200, 2}, 0, {}, 0},
      // labels are not checked
      {"X=7,Y=8,Z=9,Q=10,R=1", {7, 8, 9, 10, 1}, 0, {}, 0},
      // a number that cannot be read keeps its start value
      {"L=,T=abc,W=+30,H=-,State=1", {1, 2, 30, 4, 1}, 0, {}, 0},
      // text that ends early
      {"L=55", {55, 2, 3, 4, 0}, 0, {}, 0},
      {"garbage", start, 2, {-1, -1}, 2},
      {"", start, 0, {}, 0},
      // more digits than any int: unreadable, not wrapped
      {"L=99999999999,T=5,W=6,H=7,State=0", {1, 5, 6, 7, 0}, 0, {}, 0},
      // saved with two extras, read with three elements
      {"L=1,T=2,W=3,H=4,State=0,A0=11,A1=12", start, 3, {11, 12, -1}, 3},
      // more stored extras than elements: the result counts them
      {"L=1,T=2,W=3,H=4,State=0,A0=11,A1=12,A2=13", start, 1, {11}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WindowPlacement p = start;
    std::vector<int> extras(size_t(c.extrasIn), -1);
    EXPECT_EQ(ParseWindowPosition(QString::fromLatin1(c.text), p, extras), c.result);
    EXPECT_EQ(p, c.expected);
    EXPECT_EQ(extras, c.extrasOut);
  }
}

TEST(WindowPositionText, RoundTrips) {
  const WindowPlacement p{-1500, 40, 640, 480, 2};
  const std::vector<int> extras{120, 0, -33};
  WindowPlacement back;
  std::vector<int> readExtras(3, 0);
  EXPECT_EQ(ParseWindowPosition(FormatWindowPosition(p, extras), back, readExtras), 3);
  EXPECT_EQ(back, p);
  EXPECT_EQ(readExtras, extras);
}

TEST(WindowPositionClamp, PullsOffScreenOriginsBack) {
  ScreenMetrics single = fullHd();
  ScreenMetrics dual = fullHd();
  dual.Screens << QRect(-1920, 0, 1920, 1080);
  struct Case {
    int left, top;
    const ScreenMetrics* m;
    // Each axis is treated by itself. Before the screen's start gives 0; at or past its far edge
    // gives three quarters of its extent, as 1920 gives 1440. The last pixel, 1919, still counts
    // as inside.
    int expLeft, expTop;
  } cases[] = {
      {-20, 5000, &single, 0, 810},
      {1920, 1080, &single, 1440, 810},
      {1919, 1079, &single, 1919, 1079},
      {100, -1, &single, 100, 0},
      // a window on a monitor left of the primary stays there
      {-1500, 100, &dual, -1500, 100},
      {-1500, 100, &single, 0, 100},
  };
  for (const Case& c : cases) {
    int l = c.left, t = c.top;
    ClampWindowOrigin(l, t, *c.m);
    EXPECT_EQ(l, c.expLeft) << c.left << "," << c.top;
    EXPECT_EQ(t, c.expTop) << c.left << "," << c.top;
  }
}

TEST_F(WindowPosition, StoredOffScreenPositionIsClampedForASizeableWindow) {
  store(QStringLiteral("Test"), QStringLiteral("L=-20,T=5000,W=300,H=200,State=0"));
  QWidget w;
  // Differs from the stored text in every value, so the final geometry can only come from the
  // restore.
  w.setGeometry(50, 60, 500, 400);
  std::vector<int> none;
  EXPECT_EQ(module->GetWindowPosition(QStringLiteral("Test"), &w, none), 0);
  EXPECT_EQ(w.geometry(), QRect(0, 810, 300, 200));
}

TEST_F(WindowPosition, FixedSizeDialogKeepsItsDesignedSize) {
  store(QStringLiteral("Fixed"), QStringLiteral("L=100,T=120,W=900,H=700,State=2"));
  QDialog d;
  // Equal minimum and maximum sizes mark the dialog as not sizeable: the stored origin is applied,
  // the stored size and State=2 are not.
  d.setFixedSize(250, 150);
  std::vector<int> none;
  module->GetWindowPosition(QStringLiteral("Fixed"), &d, none);
  EXPECT_EQ(d.pos(), QPoint(100, 120));
  EXPECT_EQ(d.size(), QSize(250, 150));
  EXPECT_FALSE(d.isMaximized());
}

TEST_F(WindowPosition, DamagedSizeDoesNotMakeTheWindowInvisible) {
  store(QStringLiteral("Zero"), QStringLiteral("L=10,T=10,W=0,H=-5,State=0"));
  // Unlike the zero and negative sizes above, which leave the widget's own size, 5 by 5 is
  // positive and ends at the widget's minimum.
  store(QStringLiteral("Small"), QStringLiteral("L=10,T=10,W=5,H=5,State=0"));
  QWidget w;
  w.setGeometry(0, 0, 400, 300);
  std::vector<int> none;
  module->GetWindowPosition(QStringLiteral("Zero"), &w, none);
  EXPECT_EQ(w.size(), QSize(400, 300));
  QWidget m;
  m.setMinimumSize(120, 80);
  module->GetWindowPosition(QStringLiteral("Small"), &m, none);
  EXPECT_EQ(m.size(), QSize(120, 80));
}

TEST_F(WindowPosition, WithoutStoredValue) {
  std::vector<int> extras{7};
  QWidget sizeable;
  sizeable.resize(100, 100);
  // With nothing stored the result is 0 and the extras stay as they were, although one element is
  // supplied; parsing unreadable text would count that element.
  EXPECT_EQ(module->GetWindowPosition(QStringLiteral("Missing"), &sizeable, extras, 640, 480), 0);
  EXPECT_EQ(sizeable.size(), QSize(640, 480));
  EXPECT_EQ(extras, std::vector<int>{7});

  QWidget constrained;
  constrained.setMinimumSize(320, 240);
  constrained.resize(500, 500);
  // Without default sizes in the call the window shrinks from 500 by 500 to its minimum size.
  module->GetWindowPosition(QStringLiteral("Missing"), &constrained, extras);
  EXPECT_EQ(constrained.size(), QSize(320, 240));

  // (1920 - 300) div 2 = 810, (1040 - 200) div 2 = 420
  QDialog fixed;
  fixed.setFixedSize(300, 200);
  module->GetWindowPosition(QStringLiteral("Missing"), &fixed, extras);
  EXPECT_EQ(fixed.pos(), QPoint(810, 420));
}

TEST_F(WindowPosition, SaveThenGetRestoresPlaceAndExtras) {
  QWidget a;
  a.setGeometry(30, 40, 500, 350);
  module->SaveWindowPosition(QStringLiteral("View"), &a, {3, 4});
  EXPECT_EQ(stored(QStringLiteral("View")), QStringLiteral("L=30,T=40,W=500,H=350,State=0,A0=3,A1=4"));

  QWidget b;
  b.setGeometry(0, 0, 10, 10);
  std::vector<int> extras{0, 0, 99};
  // Two extras were stored and three elements supplied, so the result is 3 and the last element
  // keeps its 99.
  EXPECT_EQ(module->GetWindowPosition(QStringLiteral("View"), &b, extras), 3);
  EXPECT_EQ(b.geometry(), QRect(30, 40, 500, 350));
  EXPECT_EQ(extras, (std::vector<int>{3, 4, 99}));
}
