#pragma once
// Drawing the green bands of a diagram: filled interiors below the signal
// strips, band edges above them, all-clipped bands as thin solid edges, the
// acceleration shape of bands that start from a side street, and the
// band-speed, band-width and band-action labels. The band sets themselves
// come from the model (GetGreenBandSet).
#include <functional>
#include <vector>

#include <QPoint>
#include <QString>
#include <QVector>

#include "appbase/IntersectionRecords.h"
#include "model/BandSetRecords.h"

class Canvas;
class TDiagramRoute;
struct IntersectionLink;

// "##,##0." with BandWidthDecimalPlaces "#"; "BW:" and "s" by the preferences.
void GetBandWidthString(const TSubBandParmRecord& subBand, QString& text);

// One drawn band between two intersections (one repetition of a sub-band).
struct BandPolygon {
  const IntersectionLink* From = nullptr;
  int SubBand = 0;
  QVector<QPoint> Points;  // 4 corners (lower start, lower end, upper end, upper start) or 6 with acceleration
  QPoint LowerStart, LowerEnd, UpperStart, UpperEnd;
  bool Accelerated = false;
};

// The polygons DrawGreenBandsInDirection draws for the band set of one
// category and direction as it stands in the nodes (stopAt as there).
std::vector<BandPolygon> GreenBandPolygons(const TDiagramRoute& route, const IntersectionLink* stopAt, int direction,
                                           bool allClipped, TSpeedCategoryIndex category);

void DrawGreenBandsInDirection(Canvas& canvas, TDiagramRoute& route, IntersectionLink* stopAt, int direction,
                               bool allClipped, TSpeedCategoryIndex category, bool inForeground, bool filled);
void DrawAllGreenBands(Canvas& canvas, TDiagramRoute& route, bool allClipped, bool filled);

// The categories in the order they are drawn in direction d (layer 0 first):
// the diagram's layer order, or the identity order when that is not a
// permutation of the five categories.
std::vector<TSpeedCategoryIndex> BandLayerOrder(const TDiagramRoute& route, int direction);
