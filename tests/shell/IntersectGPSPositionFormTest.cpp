// The intersection coordinates dialog on its own: copy puts the records and
// their KML text on the clipboard, paste takes whole records in order, cut
// asks first, and a Shift-drag on the plot moves a measurement by the
// dragged feet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <cmath>
#include <numbers>

#include "documents/ClipboardStream.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "platform/MessageSink.h"
#include "shell/IntersectGPSPositionForm.h"
#include "triplog/TripLogExports.h"
#include "tests/model/ArteryFixture.h"

namespace {

class IntersectGPSPositionFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    route = arterytest::Artery(East, 3);
    node = route->FirstIntersect[0]->NextIntersect[0];
  }
  void TearDown() override {
    Diagrams().reset();
    DocumentContext::instance().reset();
  }
  static std::vector<QString> names(TIntersectGPSPositionForm& f) {
    std::vector<QString> out;
    for (int i = 0; i < f.MeasurementList->topLevelItemCount(); ++i)
      out.push_back(f.MeasurementList->topLevelItem(i)->text(0));
    return out;
  }
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace

TEST_F(IntersectGPSPositionFormTest, CopyPasteAndCut) {
  TIntersectGPSPositionForm f;
  f.SetPositions(route, node);
  f.SetLocationName(QStringLiteral("Here"));
  f.AddMeasurement(MakeMeasurement(QStringLiteral("A"), 0.5, -1.5, 0));
  f.MeasurementList->topLevelItem(0)->setSelected(true);
  f.CopySelected();
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  ASSERT_NE(clip, nullptr);
  EXPECT_TRUE(clip->text().contains(QStringLiteral("<coordinates>-85.94366927,28.64788976,0 </coordinates>")));
  EXPECT_FALSE(clip->text().contains(QStringLiteral("<Document>")));
  const QByteArray block = clip->data(kClipboardFormatGPSPosition);
  ASSERT_EQ(block.size(), 4 + 56);
  EXPECT_EQ(uint8_t(block[0]), 60);

  // A block of three records and a short tail: three rows, in order.
  std::vector<TGPSPositionMeasurement> three;
  for (const char* n : {"p", "q", "r"}) three.push_back(MakeMeasurement(QString::fromLatin1(n), 0.5, -1.5, 0));
  QByteArray payload = PackMeasurements(three) + QByteArray(2, 'x');
  TClipboardStream stream;
  stream.Write(payload.constData(), payload.size());
  auto mime = std::make_unique<QMimeData>();
  mime->setData(kClipboardFormatGPSPosition, stream.ClipboardBlock());
  TClipboardStream::SetClipboardData(std::move(mime));
  f.UpdateActions();
  EXPECT_TRUE(f.PasteAction->isEnabled());
  f.PasteAction->trigger();
  EXPECT_EQ(names(f), (std::vector<QString>{"A", "p", "q", "r"}));

  // Cut asks; No keeps the rows, Yes removes the selected ones.
  f.MeasurementList->clearSelection();
  f.MeasurementList->topLevelItem(1)->setSelected(true);
  f.MeasurementList->topLevelItem(3)->setSelected(true);
  rec.answers.push_back(mrNo);
  f.CutAction->trigger();
  ASSERT_FALSE(rec.asked.empty());
  EXPECT_TRUE(rec.asked.back().text.startsWith(QStringLiteral("Delete these measurements?\n\t\"p\" (")));
  EXPECT_EQ(f.MeasurementList->topLevelItemCount(), 4);
  rec.answers.push_back(mrYes);
  f.CutAction->trigger();
  EXPECT_EQ(names(f), (std::vector<QString>{"A", "q"}));
  // The cut rows went to the clipboard: two placemarks in a Document.
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->text().contains(QStringLiteral("<Document>")));
}

// Shift-dragging a measurement 10 pixels east moves it 10 / PixelsPerFoot
// feet east; Esc during a drag cancels it.
// A copied measurement is KML of the same namespace as the trip-log export,
// so a program that takes one takes the other.
TEST_F(IntersectGPSPositionFormTest, CopiedKmlHasTheNamespaceOfTheExports) {
  auto rootNamespace = [](const QString& text) {
    QXmlStreamReader r(text);
    while (!r.atEnd() && !r.isStartElement()) r.readNext();
    return r.namespaceUri().toString();
  };
  const QString exported = rootNamespace(TripLogsText({}, TFGoogleKml, QStringLiteral("x.kml")));
  ASSERT_FALSE(exported.isEmpty());
  TIntersectGPSPositionForm f;
  f.SetPositions(route, node);
  f.AddMeasurement(MakeMeasurement(QStringLiteral("A"), 0.5, -1.5, 0));
  f.AddMeasurement(MakeMeasurement(QStringLiteral("B"), 0.5, -1.5, 0));
  for (int rows : {1, 2}) {
    for (int i = 0; i < 2; ++i) f.MeasurementList->topLevelItem(i)->setSelected(i < rows);
    f.CopySelected();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(rootNamespace(clip->text()), exported) << rows << " rows";
  }
}

TEST_F(IntersectGPSPositionFormTest, ShiftDragMovesAMeasurement) {
  constexpr double lat = 45.5 * std::numbers::pi / 180, lon = -122.6 * std::numbers::pi / 180;
  TIntersectGPSPositionForm f;
  f.SetPositions(route, node);
  f.AddMeasurement(MakeMeasurement(QStringLiteral("x"), lat, lon, 0));
  f.resize(500, 600);
  f.show();
  QApplication::processEvents();
  f.Plot->repaint();
  const QPoint at = f.Frame().ToPlot(lon, lat);
  ASSERT_EQ(f.MeasurementAtPoint(at), 0);
  ASSERT_EQ(f.MeasurementAtPoint(at + QPoint(1, 1)), 0);
  EXPECT_EQ(f.MeasurementAtPoint(at + QPoint(60, 60)), -1);
  const double pixelsPerFoot = f.Frame().PixelsPerFoot;
  const double radius = f.Frame().RadiusOfCurvatureInPrimeVertical * std::cos(f.Frame().AvgLatitude);

  // Esc ends a drag without moving.
  QTest::mousePress(f.Plot, Qt::LeftButton, Qt::ShiftModifier, at);
  QTest::mouseMove(f.Plot, at + QPoint(10, 0));
  QTest::keyClick(f.Plot, Qt::Key_Escape);
  QTest::mouseRelease(f.Plot, Qt::LeftButton, Qt::ShiftModifier, at + QPoint(10, 0));
  EXPECT_EQ(f.Measurements()[0].Longitude, lon);

  QTest::mousePress(f.Plot, Qt::LeftButton, Qt::ShiftModifier, at);
  QTest::mouseMove(f.Plot, at + QPoint(10, 0));
  QTest::mouseRelease(f.Plot, Qt::LeftButton, Qt::ShiftModifier, at + QPoint(10, 0));
  const TGPSPositionMeasurement moved = f.Measurements()[0];
  // Dropped on the pixel under the mouse: ten pixels east of the pixel the
  // measurement was drawn on, which is within half a pixel of it (where the
  // plot's size, set by the dialog's fonts, puts the pixels).
  EXPECT_EQ(f.Frame().ToPlot(moved.Longitude, moved.Latitude), at + QPoint(10, 0));
  EXPECT_NEAR((moved.Longitude - lon) * radius, 10 / pixelsPerFoot, 0.5 / pixelsPerFoot + 1e-6);
}
