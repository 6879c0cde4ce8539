// Grouping many imported positions into dots through the real main window:
// past its delay the grouping shows a progress box whose Cancel leaves the
// document and opens no window, on every way points arrive (File Open, the
// end of a waypoint download, pasted text); a short grouping shows no box;
// and tens of thousands of positions open the window in seconds.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <functional>

#include "gps/GPSReceiverEvents.h"
#include "model/Diagrams.h"
#include "tests/shell/ConnectDotsFixture.h"
#include "tests/common/TestSupport.h"

namespace {

// A GPX text of n bare waypoints scattered over a few miles.
QString ScatteredWaypointsGpx(int n) {
  QStringList lines = {
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
      QStringLiteral("<gpx version=\"1.0\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/0\">")};
  uint64_t s = 0x2545F4914F6CDD1Dull;
  auto next = [&s] {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return double(s >> 11) / double(1ull << 53);
  };
  for (int i = 0; i < n; ++i)
    lines << QStringLiteral("  <wpt lat=\"%1\" lon=\"%2\"></wpt>")
                 .arg(42 + next() * 0.5, 0, 'f', 7)
                 .arg(-88 + next() * 0.5, 0, 'f', 7);
  lines << QStringLiteral("</gpx>");
  return lines.join(QLatin1Char('\n'));
}

// Watches for the grouping's progress box while a step runs; cancels it at
// once when asked to.
class ProgressBoxWatch {
 public:
  explicit ProgressBoxWatch(bool cancel) : cancel_(cancel) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start(0);
  }
  bool seen = false;
  bool cancelled = false;
  QString title;

 private:
  void look() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QProgressDialog*>(w);
      if (!box || box->objectName() != QStringLiteral("ConnectDotsProgress") || !box->isVisible()) continue;
      seen = true;
      title = box->windowTitle();
      EXPECT_TRUE(box->isModal());
      if (!cancel_ || cancelled) continue;
      QPushButton* button = box->findChild<QPushButton*>();
      ASSERT_TRUE(button);
      EXPECT_EQ(button->text().toStdString(), "Cancel");
      button->click();
      cancelled = true;
    }
  }
  bool cancel_;
  QTimer timer_;
};

class ConnectDotsProgress : public ConnectDotsFixture {
 protected:
  void TearDown() override {
    TConnectDotsForm::ProgressDelayMs = savedDelay_;
    ConnectDotsFixture::TearDown();
  }
  QString writeGpx(const QString& name, int n) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ScatteredWaypointsGpx(n).toUtf8());
    return path;
  }
  static int progressBoxesLeft() {
    int left = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QProgressDialog*>(w) && w->objectName() == QStringLiteral("ConnectDotsProgress")) ++left;
    return left;
  }

 private:
  int savedDelay_ = TConnectDotsForm::ProgressDelayMs;
};

struct ArrivalCase {
  const char* what;
  bool emptyDocument;
  std::function<void(TCorvantaMainForm*, const QString& gpxFile)> arrive;
};

}  // namespace

TEST_F(ConnectDotsProgress, CancelInTheProgressBoxLeavesTheDocument) {
  TConnectDotsForm::ProgressDelayMs = 0;
  const QString gpx = writeGpx(QStringLiteral("scattered.gpx"), 3000);
  const ArrivalCase cases[] = {
      {"File Open", false, [](TCorvantaMainForm* main, const QString& file) { main->OpenDocumentFile(file); }},
      {"waypoint download", false,
       [](TCorvantaMainForm*, const QString& file) {
         ASSERT_TRUE(TConnectDotsForm::ReadCoordinatesTextFileOnly(file));
         ASSERT_TRUE(GPSReceiverEventHostInstalled());
         GPSReceiverEventHost().ConnectTheDots();
       }},
      {"pasted text", true,
       [](TCorvantaMainForm* main, const QString& file) {
         QFile f(file);
         ASSERT_TRUE(f.open(QIODevice::ReadOnly));
         QGuiApplication::clipboard()->setText(QString::fromUtf8(f.readAll()));
         main->CommandSet->Action(QStringLiteral("EditPaste"))->trigger();
       }},
  };
  for (const ArrivalCase& c : cases) {
    if (c.emptyDocument) form->CleanAllData(true);
    const int diagrams = Diagrams().Count();
    const QString documentName = Doc().DocumentFileName;
    {
      ProgressBoxWatch watch(true);
      c.arrive(form, gpx);
      QApplication::processEvents();
      EXPECT_TRUE(watch.seen) << c.what;
      EXPECT_TRUE(watch.cancelled) << c.what;
      EXPECT_EQ(watch.title.toStdString(), "Connect Dots to Create Arteries") << c.what;
    }
    EXPECT_FALSE(ConnectDotsForm()) << c.what;
    EXPECT_EQ(Diagrams().Count(), diagrams) << c.what;
    EXPECT_EQ(Doc().DocumentFileName.toStdString(), documentName.toStdString()) << c.what;
    EXPECT_EQ(progressBoxesLeft(), 0) << c.what;
    EXPECT_FALSE(QGuiApplication::overrideCursor()) << c.what;
  }

  // Let run, the same file opens the window on all its dots.
  {
    ProgressBoxWatch watch(false);
    form->OpenDocumentFile(gpx);
    QApplication::processEvents();
    EXPECT_TRUE(watch.seen);
  }
  TConnectDotsForm* window = ConnectDotsForm();
  ASSERT_TRUE(window);
  const int separator = -1;
  EXPECT_EQ(window->ConnectableDots.size(), GroupWaypointsIntoDots(WaypointArray(), separator).size());
  EXPECT_GT(window->ConnectableDots.size(), 2000u);
  EXPECT_EQ(Diagrams().Count(), 0);
  EXPECT_EQ(progressBoxesLeft(), 0);
  EXPECT_FALSE(QGuiApplication::overrideCursor());
}

// A grouping done within its first second shows no box.
TEST_F(ConnectDotsProgress, QuickGroupingShowsNoBox) {
  ASSERT_EQ(TConnectDotsForm::ProgressDelayMs, 1000);
  ProgressBoxWatch watch(false);
  form->OpenDocumentFile(writeGpx(QStringLiteral("few.gpx"), 30));
  QApplication::processEvents();
  EXPECT_FALSE(watch.seen);
  ASSERT_TRUE(ConnectDotsForm());
  EXPECT_EQ(ConnectDotsForm()->ConnectableDots.size(), 30u);
}

// 16,000 positions, from File Open to the window and the network view
// showing their dots: the grouping alone once took minutes.
TEST_F(ConnectDotsProgress, SixteenThousandPositionsOpenTheWindowInSeconds) {
  const QString gpx = writeGpx(QStringLiteral("many.gpx"), 16000);
  testsupport::CpuClock clock;
  clock.start();
  form->OpenDocumentFile(gpx);
  QApplication::processEvents();
  const qint64 ms = clock.elapsed();
  ASSERT_TRUE(ConnectDotsForm());
  EXPECT_GT(ConnectDotsForm()->ConnectableDots.size(), 15000u);
  EXPECT_LT(ms, testsupport::timeLimitMs(5000));
  RecordProperty("milliseconds", int(ms));
}

// "Automatically Trace Routes" through 12,000 numbered dots of one street:
// ordering them once held a table of every distance (a gigabyte) and took
// many seconds.
TEST_F(ConnectDotsProgress, TracingAStreetOfTwelveThousandDotsTakesSeconds) {
  form->CleanAllData(true);
  TGPSWaypointArray points(12000);
  for (int i = 0; i < int(points.size()); ++i) {
    TGPSWaypoint& w = points[size_t(i)];
    w.IDNumber = i + 1;
    w.Latitude = 0.7 + (i / 100) * 3e-5;  // about 600 ft between rows
    w.Longitude = -1.45 + ((i / 100) % 2 ? 99 - i % 100 : i % 100) * 2e-5;
    w.StreetA = QStringLiteral("Main St");
    w.StreetB = QStringLiteral("Cross %1").arg(i);
  }
  WaypointArray() = points;
  ASSERT_TRUE(GPSReceiverEventHostInstalled());
  GPSReceiverEventHost().ConnectTheDots();
  QApplication::processEvents();
  TConnectDotsForm* window = ConnectDotsForm();
  ASSERT_TRUE(window);
  ASSERT_EQ(window->ConnectableDots.size(), 12000u);
  ASSERT_TRUE(window->AutoTraceRoutesBtn->isEnabled());
  testsupport::CpuClock clock;
  clock.start();
  window->AutoTraceRoutesBtn->click();
  QApplication::processEvents();
  const qint64 ms = clock.elapsed();
  ASSERT_EQ(window->RouteTreeView->topLevelItemCount(), 1);
  EXPECT_EQ(window->RouteTreeView->topLevelItem(0)->text(0).toStdString(), "Main St");
  const std::vector<int>* route = window->GetRoute(0);
  ASSERT_TRUE(route);
  std::vector<int> sorted = *route;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < int(sorted.size()); ++i) ASSERT_EQ(sorted[size_t(i)], i);
  EXPECT_EQ(sorted.size(), 12000u);
  RecordProperty("processor_ms", int(ms));
  EXPECT_LT(ms, testsupport::timeLimitMs(10000));
}
