#pragma once
// The lanes picture of the intersection editor: a lane arrow per lane on a
// black ground, the arrows OR-ed together so a shared lane's arrow shows on
// its neighbour's.
#include <QImage>
#include <QWidget>
#include <vector>

#include "network/VolumesFile.h"

class TEditIntersectionDlg;

class TLanesPaintBox : public QWidget {
 public:
  // The arrows are the editor's lanes.
  TLanesPaintBox(TEditIntersectionDlg& editor, QWidget* parent);
  // The picture as painted.
  QImage Render(QSize size) const;
  static constexpr int kArrowSize = 15;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TEditIntersectionDlg& editor_;
};

// The three lane arrows of an approach (0 through, 1 left turn, 2 right turn)
// for travel in the approach's direction on the picture.
QImage LaneArrowImage(DirectionIndex approach, int image);
