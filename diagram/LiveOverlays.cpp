/*
 * Computes the numbers and geometry of the live overlays: the cycle timer, the GPS marker with its
 * speed line, the offset panel beside it and the scroll position that follows it. The functions
 * keep no state and draw nothing; the results of one, such as the marker's rectangle, serve as
 * input to another.
 */
#include "diagram/LiveOverlays.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "platform/Delphi.h"
#include "platform/Units.h"

namespace {

double overlayFrac(double x) { return x - std::floor(x); }

}  // namespace

double CycleTimerSeconds(TDateTime CycleTimeUTC, TDateTime FirstCycleUTC, double MaxWholeCycleSeconds) {
  // -1 marks a time that cannot be computed; the negated test also catches NaN.
  if (!(MaxWholeCycleSeconds >= 1) || !std::isfinite(CycleTimeUTC) || !std::isfinite(FirstCycleUTC)) return -1;
  // Only the part of a day counts. With a cycle of 90, 89.999 s is 0.99999 of it, rounds to 1 and
  // reads 0.
  const double t = overlayFrac(CycleTimeUTC - FirstCycleUTC) * kSecondsPerDay;
  // Rounded to 4 places so that the end of the cycle reads as its start.
  return overlayFrac(RoundToDecimals(t / MaxWholeCycleSeconds, 4)) * MaxWholeCycleSeconds;
}

QString GPSOffsetText(double Seconds) {
  return QLocale(QLocale::English).toString(double(Round(Seconds)), 'f', 0) + QStringLiteral(" sec");
}

int GPSMarkerSize(int MarkerBallSize, int ImageWidth) {
  return ImageWidth > 0 ? ImageWidth : std::max(MarkerBallSize, 4);
}

QRect GPSMarkerRect(QPoint Mapped, int W, bool OnArtery) {
  // The halves are split so that odd sizes keep their full height: W = 5 covers y - 2 to y + 2.
  const int top = Mapped.y() - W / 2, bottom = Mapped.y() + (W + 1) / 2;
  // Off the artery the rectangle has no width but keeps its vertical extent.
  if (!OnArtery) return QRect(QPoint(0, top), QPoint(-1, bottom - 1));
  return QRect(QPoint(Mapped.x() - W / 2, top), QPoint(Mapped.x() + (W + 1) / 2 - 1, bottom - 1));
}

QLine GPSSpeedLine(QPoint Centre, int W, int PenWidth, double SpeedMps, double PixelSlopeMph, bool TravellingLeft) {
  const double r = W / 2;
  double dx = 0, dy = r;
  // At a near standstill the line stays vertical, which also avoids dividing by a tiny speed.
  if (SpeedMps > 0.02) {
    const double s = PixelSlopeMph * kMetresPerSecondPerMph / SpeedMps;
    if (std::fabs(s) <= 1) {
      dx = r;
      dy = s * r;
    } else {
      dx = r / s;
      dy = r;
    }
    if (TravellingLeft) dx = -dx;
  }
  // Only the direction of (dx, dy) counts so far; here it gets the half length that leaves room
  // for the pen. W = 20, pen 2 and slope 1 give 9 along the line, so 6 each way.
  const double m = (W - PenWidth) / 2;
  const double h = std::hypot(dx, dy);
  if (h > 0) {
    dx *= m / h;
    dy *= m / h;
  }
  const int ex = int(Round(dx)), ey = int(Round(dy));
  return QLine(Centre.x() - ex, Centre.y() + ey, Centre.x() + ex, Centre.y() - ey);
}

int GPSOffsetPanelLeft(const QRect& Marker, bool OnArtery, bool TravellingLeft, int PanelWidth, int PaintBoxWidth,
                       int WidestGap) {
  auto atGap = [&] {
    return WidestGap + PanelWidth / 2 < PaintBoxWidth ? WidestGap + PanelWidth / 2 + 4 : WidestGap - PanelWidth - 4;
  };
  if (!OnArtery) return atGap();
  const int left = Marker.left(), right = Marker.right() + 1;
  int at = left - PanelWidth - 4;
  // The right side is taken when moving left or when the left lacks room, provided the panel fits
  // there.
  if (TravellingLeft || left - PanelWidth < 0)
    at = right + PanelWidth < PaintBoxWidth ? right + 5 : left - PanelWidth - 4;
  // A panel more than half outside the paint box goes to the widest gap instead.
  if (at < -PanelWidth / 2 || at > PaintBoxWidth - PanelWidth / 2) at = atGap();
  return at;
}

bool IsNearViewEdge(QPoint Relative, QSize Visible) {
  // The margin is 1/32 of the view, 20 pixels for a width of 640.
  const int dx = Visible.width() / 32, dy = Visible.height() / 32;
  return Relative.x() < dx || Relative.x() > Visible.width() - dx || Relative.y() < dy ||
         Relative.y() > Visible.height() - dy;
}

QPoint FollowGPSMarkerScroll(QPoint Marker, QPoint Scroll, QSize Visible, int Mode) {
  if (Mode == 0) return Scroll;
  const QPoint relative = Marker - Scroll;
  const bool outside = !QRect(QPoint(0, 0), Visible).contains(relative);
  // Mode 2 centres the marker on each call, other nonzero modes only once it nears or leaves the
  // edge.
  if (Mode == 2 || outside || IsNearViewEdge(relative, Visible))
    return QPoint(Marker.x() - Visible.width() / 2, Marker.y() - Visible.height() / 2);
  return Scroll;
}
