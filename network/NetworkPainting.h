#pragma once
// Painting the network view onto any canvas: background colour and map,
// links as curves (optionally in their speed colours on each side of the
// street), intersection squares by link kind with their labels (ID number,
// cycle length, offset and its reference point, with padlocks), extents and
// the selection mark. The window paints its surface with it and the headless
// renderer paints a QImage with the same routine.
//
// The background map file is kept twice in the network record, absolute and
// relative to the document; BackgroundMap loads and blends it once and says
// once, without blocking, why a map cannot be shown.
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "appbase/NetworkRecords.h"
#include "network/NetworkGeometry.h"

class Canvas;
class IConnectDotsOverlay;
class TDiagramRoute;
struct IntersectionLink;

// NetworkDisplayOptions bits.
enum TNetworkDisplayOptionBit : uint8_t {
  ndoOverrideBackgroundColor = 0,
  ndoSpeedColoredLinks = 1,
  ndoSpeedColoredPoints = 2,
  ndoSpeedLegend = 3,
  ndoStops = 4,
  ndoStopLegend = 5,
  ndoHideTraces = 6,
  ndoIntersectionExtents = 7,
  ndoCycleLengths = 8,
  ndoOffsets = 9,
  ndoOffsetReferences = 10,
  ndoHideIDs = 11
};
// Lock-indicator bits of the first byte of ExtNetworkDisplayOptions.
enum TLockIndicatorBit : uint8_t { liCycleLocked = 0, liCycleUnlocked = 1, liOffsetLocked = 2, liOffsetUnlocked = 3 };

inline constexpr TColor kDefaultNetworkBackgroundColor = 0x0060D8D8;

TColor GetBackgroundColor();

// The background map's file: the absolute name when it exists (the relative
// field is then rewritten from it), else the document folder + the relative
// name when that exists (the absolute field is then rewritten); else empty
// and nothing changes. A rewrite that does not fit its field leaves the
// field as it was.
QString GetBackgroundMapFile();

// The map picture of file blended with the background colour by the
// transparency (0 shows the map, 255 hides it); a null image when it cannot
// be read, with the reason in error.
QImage BlendBackgroundMap(const QString& file, TColor background, uint8_t transparency, QString* error);

// The blended map of the document, built on first use and kept until Clear.
// A map that cannot be shown is reported once (a notice, never a modal box)
// and not loaded again on every paint; Clear (after the map settings change)
// tries again.
class BackgroundMap {
 public:
  const QImage& Image();
  void Clear();
  // Why the last attempt gave no map; empty when there was a map or none set.
  const QString& LastError() const { return error_; }

 private:
  QImage image_;
  bool tried_ = false;
  QString error_;
  QString notified_;  // the failure last told, kept over Clear
};

// "The background map ..." messages.
QString MissingMapMessage(const QString& fileName);
QString UnreadableMapMessage(const QString& fileName, const QString& reason);

// Label angles of an intersection (radians, mathematical: counter-clockwise,
// y up), largest free gaps between its link directions first. False when
// another instance of the same intersection was labelled already this paint
// (LinkFlags set); otherwise marks every instance of its ring.
// RingBound limits the walk of a damaged ring (0: the document's number of
// intersections, counted here).
bool GetLabelAngles(TDiagramRoute* Route, IntersectionLink* Intersect, int Count, std::vector<double>& Angles,
                    int RingBound = 0);
// The pixel point giving the direction of the link at end (0 towards the
// next, 1 towards the previous).
QPoint GetLinkDirectionPoint(const IntersectionLink* Intersect, int End);
// The prefix of an offset reference point: "G ", "Y ", "FDW " or "R ".
QString OffsetReferencePrefix(int reference);

// What the trip logs draw into the view: one interface the program installs
// at start-up. The null object draws nothing.
class INetworkPaintLayers {
 public:
  virtual ~INetworkPaintLayers() = default;
  // Trip-log traces, speed-coded and highlighted points (when a geographic
  // reference exists), then stops.
  virtual void DrawTripLogs(Canvas& canvas, const NetworkViewGeometry& geometry);
  virtual void DrawStops(Canvas& canvas, const NetworkViewGeometry& geometry);
  // The colour legends in the emptiest corner of the visible area; returns
  // where they went (null: none drawn).
  virtual std::optional<QRect> DrawLegends(Canvas& canvas, const QRect& visible);
};
INetworkPaintLayers& NetworkPaintLayers();
// nullptr puts the null object back.
void SetNetworkPaintLayers(INetworkPaintLayers* layers);
bool NetworkPaintLayersInstalled();

// One paint of the network view.
struct NetworkPaintRequest {
  NetworkViewGeometry Geometry;
  QRect Visible;  // the visible part of the surface (legends), surface pixels
  IntersectionLink* SelectedIntersect = nullptr;
  bool ShowingLinkShape = false;
  BackgroundMap* Map = nullptr;  // nullptr: no map
  // The open connect-dots window's dots and routes, drawn over the map;
  // nullptr: none.
  IConnectDotsOverlay* Dots = nullptr;
  // Written by the paint.
  QRect LegendRect{-1, -1, 1, 1};
  int StopRadius = 0;
};

// Paints the whole surface; nothing when the extent has no width. Pixel
// positions must be current (ComputePixelPositions).
void PaintNetwork(Canvas& canvas, NetworkPaintRequest& request);

// Lays the network out, fits it into an image of size and paints it: what
// a headless tool shows.
QImage RenderNetworkImage(QSize size, BackgroundMap* map = nullptr);
