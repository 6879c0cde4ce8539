// The labels beside the signal strips, drawn in the real main window at
// every zoom: none is cut by the top or bottom edge of the time-space frame
// (a split label in the middle of a green that runs off the top was drawn
// with its upper half cut away).
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <cstdlib>
#include <string>

#include "diagram/LayerHelpers.h"
#include "diagram/windows/DiagramForm.h"
#include "model/Diagrams.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

class FrameLabelsWindow : public MainWindowFixtureOf<> {};

// A pixel of text drawn in colour over the white or grey of the diagram:
// of the colour's hue, blended no further than half way to the background.
bool inTextColour(QColor pixel, QColor text) {
  if (std::abs(pixel.hsvHue() - text.hsvHue()) > 12 || pixel.hsvSaturation() < 40) return false;
  return pixel.value() <= (text.value() + 255) / 2;
}

// Pixels in the label colour on one row of the picture between two columns.
int labelPixelsOnRow(const QImage& picture, int row, int left, int right, QColor text) {
  int n = 0;
  for (int x = std::max(0, left); x <= std::min(picture.width() - 1, right); ++x)
    n += inTextColour(picture.pixelColor(x, row), text);
  return n;
}

}  // namespace

TEST_F(FrameLabelsWindow, NoLabelIsCutByTheEdgeOfTheTimeSpaceFrame) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  const QColor text = DiagramColor(DASplitText);
  ASSERT_GT(text.hsvSaturation(), 40) << "the split labels' colour is told from grey by its hue";
  int labelPixelsSeen = 0;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    form->BringToFore(window);
    window->FormActivate();
    for (int zoom : {0, 75, 100, 125, 150, 200}) {
      SCOPED_TRACE(route->GetCaption().toStdString() + (zoom ? " at " + std::to_string(zoom) + " %" : " to fit"));
      if (zoom == 0) {
        window->SetScaleToFit(true);
      } else {
        window->SetScaleToFit(false);
        window->SetScalingFactor(zoom);
      }
      window->PaintNow();
      QApplication::processEvents();
      const QImage picture = window->PaintBox()->grab().toImage();
      const TRect& frame = route->DrawingParameter.TimeSpaceFrame;
      // Text in the rows just inside the frame's edges is a label the edge cut:
      // a whole label's letters stand below its ascent (and above its descent).
      EXPECT_EQ(labelPixelsOnRow(picture, frame.Top, frame.Left, frame.Right, text), 0)
          << "a label cut by the top of the frame (row " << frame.Top << ")";
      EXPECT_EQ(labelPixelsOnRow(picture, frame.Bottom, frame.Left, frame.Right, text), 0)
          << "a label cut by the bottom of the frame (row " << frame.Bottom << ")";
      for (int y = frame.Top; y < frame.Bottom; ++y)
        labelPixelsSeen += labelPixelsOnRow(picture, y, frame.Left, frame.Right, text);
    }
    window->SetScaleToFit(true);
  }
  EXPECT_GT(labelPixelsSeen, 0) << "the labels are found by their colour";
}
