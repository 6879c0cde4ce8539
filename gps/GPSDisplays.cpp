/*
 * Draws the heading arrow and the sky plot and formats the satellite texts from what the receiver
 * reports at the time of the call, keeping no state. Angles are radians clockwise from north; y
 * grows downward on the painter, so a direction is (sin, -cos). The geometry and colour choices
 * are plain functions without a painter, which the two Paint functions call. Plot and memo both
 * read satellites by index, then look up the channel summary by the number found.
 */
#include "gps/GPSDisplays.h"

#include <cmath>

#include "gps/GPSReceiver.h"
#include "platform/Delphi.h"

namespace {
constexpr double kDisplayPi = 3.14159265358979323846;
}

QPolygonF HeadingArrowPolygon(const QRectF& Box, double Course) {
  const double w = Box.width();
  const QPointF c = Box.center();
  // The arrow spans the whole box width, half on each side of the centre. With w = 100 and Course
  // 0, v is (0, -100), the tail lies 50 below the centre and the tip 50 above.
  const QPointF v(w * std::sin(Course), -w * std::cos(Course));
  const double a = 10.0 * kDisplayPi / 180.0;
  auto turned = [&](double angle) {
    return QPointF(v.x() * std::cos(angle) - v.y() * std::sin(angle),
                   v.x() * std::sin(angle) + v.y() * std::cos(angle));
  };
  const QPointF tail = c - v / 2, tip = c + v / 2;
  // The barbs are measured from the centre, not the tip: in the same example they lie at about
  // (-5.6, -32) and (5.6, -32), 18 short of the tip.
  return QPolygonF({tail, tip, c + 0.325 * turned(-a), c + 0.325 * turned(a), tip});
}

void PaintHeading(QPainter& Painter, const QRectF& Box, double Course) {
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(Qt::white);
  Painter.drawEllipse(Box);
  const QColor maroon(0x80, 0, 0);
  // The shaft from tail to tip encloses no area, so the brush alone would leave it out; the pen
  // draws it.
  Painter.setPen(QPen(maroon, 1));
  Painter.setBrush(maroon);
  Painter.drawPolygon(HeadingArrowPolygon(Box, Course));
  Painter.restore();
}

// The zenith falls on the centre and the horizon on the rim. With W = 200, an elevation of pi/4
// gives a radius of 50, which is the inner circle of PaintSkyPlot.
QPointF SkyPlotOffset(double W, double Azimuth, double Elevation) {
  const double r = (kDisplayPi / 2 - Elevation) * W / kDisplayPi;
  return QPointF(r * std::sin(Azimuth), -r * std::cos(Azimuth));
}

// The order of the tests is the ranking: a satellite that is used and also has ephemeris shows
// green. Without a summary the flags are ignored.
QColor SatelliteColour(bool HaveSummary, bool UsedForNavigation, bool Ephemeris, bool Tracked) {
  if (!HaveSummary) return Qt::gray;
  if (UsedForNavigation) return Qt::green;
  if (Ephemeris) return Qt::yellow;
  if (Tracked) return Qt::red;
  return Qt::gray;
}

QColor SatelliteColourByDGPS(bool HaveSummary, bool UsedForNavigation, bool DGPSCorrections, bool Tracked) {
  // This green and the gray below are given by value because they are darker than Qt::green and
  // Qt::gray.
  if (HaveSummary && UsedForNavigation) return QColor(0x00, 0x80, 0x00);
  if (HaveSummary && DGPSCorrections) return Qt::yellow;
  if (HaveSummary && Tracked) return Qt::red;
  return QColor(0x80, 0x80, 0x80);
}

void PaintSkyPlot(QPainter& Painter, const QRectF& Box, TGPSReceiver* Receiver, bool ColourByDGPS) {
  if (!Receiver || Receiver->IsImporting()) return;
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setPen(Qt::black);
  Painter.setBrush(Qt::white);
  Painter.drawEllipse(Box);
  Painter.setBrush(Qt::NoBrush);
  Painter.drawEllipse(
      QRectF(Box.left() + Box.width() / 4, Box.top() + Box.height() / 4, Box.width() / 2, Box.height() / 2));
  const QPointF centre = Box.center();
  for (int i = 0; i < Receiver->GetVisibleSatelliteCount(); ++i) {
    int prn = 0, snr = 0;
    float azimuth = 0, elevation = 0;
    if (!Receiver->GetVisibleSatelliteData(i, prn, azimuth, elevation, snr)) continue;
    bool nav = false, eph = false, tracked = false, dgps = false;
    const bool summary = Receiver->GetChannelSummaryDataOfSatellite(prn, nav, eph, tracked, dgps);
    // Only the width scales the offset, so Box should be square for the dots to agree with the
    // circles.
    const QPointF at = centre + SkyPlotOffset(Box.width(), azimuth, elevation);
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(ColourByDGPS ? SatelliteColourByDGPS(summary, nav, dgps, tracked)
                                  : SatelliteColour(summary, nav, eph, tracked));
    Painter.drawEllipse(at, 4.0, 4.0);
    Painter.setPen(Qt::black);
    Painter.drawText(at, QString::number(prn));
  }
  Painter.restore();
}

// Number 7, used and tracked, with a signal of 42 gives "  7 N-T-  42"; the fixed widths keep the
// columns aligned up to three digits.
QString SatelliteMemoLine(int SatellitePRN, bool Navigation, bool Ephemeris, bool Tracked, bool Differential,
                          int SignalToNoise) {
  QString flags;
  flags += Navigation ? u'N' : u'-';
  flags += Ephemeris ? u'E' : u'-';
  flags += Tracked ? u'T' : u'-';
  flags += Differential ? u'D' : u'-';
  return Format(QStringLiteral("%3d %s %3d"), {SatellitePRN, flags, SignalToNoise});
}

QStringList ChannelSummaryLines(TGPSReceiver& Receiver) {
  QStringList lines{QStringLiteral("No. Stat. dB")};
  for (int i = 0; i < Receiver.GetVisibleSatelliteCount(); ++i) {
    int prn = 0, snr = 0;
    float azimuth = 0, elevation = 0;
    bool nav = false, eph = false, tracked = false, dgps = false;
    // The first call must succeed before prn can be looked up. A satellite without a summary gets
    // no line here, though the sky plot still draws it in gray.
    if (Receiver.GetVisibleSatelliteData(i, prn, azimuth, elevation, snr) &&
        Receiver.GetChannelSummaryDataOfSatellite(prn, nav, eph, tracked, dgps))
      lines << SatelliteMemoLine(prn, nav, eph, tracked, dgps, snr);
  }
  return lines;
}

// A pen of 1 and a size of 9 give 0.4142 * 10 / 2 = 2.07, so an inset of 2.
int MarkerBarInset(int PenWidth, int Size) { return int(std::trunc((std::sqrt(2.0) - 1.0) * (PenWidth + Size) / 2.0)); }
