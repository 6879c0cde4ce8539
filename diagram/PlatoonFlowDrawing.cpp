#include "diagram/PlatoonFlowDrawing.h"
#include "diagram/Scales.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <list>
#include <memory>
#include <type_traits>

#include <QImage>
#include <QPainter>

#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/PlatoonFlows.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/MovementSequences.h"
#include "model/NetworkRepairs.h"

const uint8_t kFlowPatternLowDensity[6][8] = {
    {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, {0xbe, 0xfb, 0xef, 0xbe, 0xfb, 0xef, 0xbe, 0xfb},
    {0xb6, 0xdb, 0x6d, 0xb6, 0xdb, 0x6d, 0xb6, 0xdb}, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55},
    {0x49, 0x24, 0x92, 0x49, 0x24, 0x92, 0x49, 0x24}, {0x41, 0x04, 0x10, 0x41, 0x04, 0x10, 0x41, 0x04}};
const uint8_t kFlowPatternHighDensity[6][8] = {
    {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, {0x3f, 0xf3, 0xff, 0x3f, 0xf3, 0xff, 0x3f, 0xf3},
    {0xcf, 0x3c, 0xf3, 0xcf, 0x3c, 0xf3, 0xcf, 0x3c}, {0x1c, 0x71, 0xc7, 0x1c, 0x71, 0xc7, 0x1c, 0x71},
    {0x30, 0xc3, 0x0c, 0x30, 0xc3, 0x0c, 0x30, 0xc3}, {0x30, 0x03, 0x00, 0x30, 0x03, 0x00, 0x30, 0x03}};

QPolygonF PolygonInTriangleBoundedByContours(const QPointF (&corner)[3], const double (&value)[3], double lo,
                                             double hi) {
  // Most triangles of a column lie wholly inside one band or outside it;
  // the clipping below gives exactly these answers for them.
  const bool finiteHi = std::isfinite(hi);
  bool allBelow = true, allAbove = finiteHi, allInside = true;
  for (double v : value) {
    allBelow = allBelow && v < lo;
    allAbove = allAbove && v > hi;
    allInside = allInside && v >= lo && (!finiteHi || v <= hi);
  }
  if (allBelow || allAbove) return QPolygonF();
  if (allInside) return QPolygonF{corner[0], corner[1], corner[2]};

  struct V {
    QPointF p;
    double f;
  };
  // A triangle cut by two lines has at most five corners (six when values
  // that are not numbers make the cuts cross); the room is checked anyway.
  struct Poly {
    std::array<V, 8> v;
    size_t n = 0;
    void add(const V& x) {
      if (n < v.size()) v[n++] = x;
    }
  };
  Poly poly;
  poly.v[0] = {corner[0], value[0]};
  poly.v[1] = {corner[1], value[1]};
  poly.v[2] = {corner[2], value[2]};
  poly.n = 3;
  // Keeps the part where sign x (f - limit) >= 0 (Sutherland-Hodgman on a
  // linear function).
  auto clip = [&](double limit, double sign) {
    Poly out;
    const size_t n = poly.n;
    for (size_t i = 0; i < n; ++i) {
      const V& a = poly.v[i];
      const V& b = poly.v[(i + 1) % n];
      const double da = sign * (a.f - limit), db = sign * (b.f - limit);
      if (da >= 0) out.add(a);
      if ((da >= 0) != (db >= 0)) {
        const double t = da / (da - db);
        out.add({a.p + (b.p - a.p) * t, a.f + (b.f - a.f) * t});
      }
    }
    poly = out;
  };
  clip(lo, 1.0);
  if (finiteHi && poly.n > 0) clip(hi, -1.0);
  QPolygonF r;
  if (poly.n >= 3) {
    r.reserve(qsizetype(poly.n));
    for (size_t i = 0; i < poly.n; ++i) r << poly.v[i].p;
  }
  return r;
}

namespace {

// The part of the edge a-b where the flow lies in [lo, hi]: its end nearest
// a and its end nearest b. The corners themselves are given exactly, so
// that neighbouring triangles' parts meet in the same points.
struct EdgeSpan {
  bool Empty = true;
  QPointF First, Last;
};

EdgeSpan bandOnEdge(const ContourCorner& a, const ContourCorner& b, double lo, double hi) {
  EdgeSpan e;
  const double fa = a.Value, fb = b.Value;
  // Most edges lie wholly outside a band or wholly inside it.
  if ((fa < lo && fb < lo) || (fa > hi && fb > hi)) return e;
  double s0 = 0, s1 = 1;
  if (fa >= lo && fa <= hi && fb >= lo && fb <= hi) {
    e.Empty = false;
    e.First = a.Point;
    e.Last = b.Point;
    return e;
  }
  if (fa == fb) {
    if (!(fa >= lo && fa <= hi)) return e;
  } else {
    const double slo = (lo - fa) / (fb - fa), shi = (hi - fa) / (fb - fa);
    s0 = std::max(0.0, std::min(slo, shi));
    s1 = std::min(1.0, std::max(slo, shi));
    if (!(s0 <= s1)) return e;
  }
  auto point = [&](double s) { return s <= 0 ? a.Point : s >= 1 ? b.Point : a.Point + (b.Point - a.Point) * s; };
  e.Empty = false;
  e.First = point(s0);
  e.Last = point(s1);
  return e;
}

}  // namespace

std::vector<QPolygonF> ContourBandPolygons(const std::vector<ContourCorner>& nearRow,
                                           const std::vector<ContourCorner>& farRow, double lo, double hi) {
  // The triangles form a chain: each meets the next along an edge that
  // crosses the column (a row or a cell's diagonal), and its third edge lies
  // on one side of the column. A run of triangles whose parts meet along
  // those crossing edges makes one polygon, walked up its far side and back
  // down its near side: a part's far chain is its lower crossing edge's far
  // end, its far-side edge's stretch in the band and its upper crossing
  // edge's far end, and likewise near.
  std::vector<QPolygonF> out;
  const size_t rows = std::min(nearRow.size(), farRow.size());
  if (rows < 2) return out;
  // Bottom to top; kept between calls (a diagram asks for thousands).
  static thread_local std::vector<QPointF> nearChain, farChain;
  nearChain.clear();
  farChain.clear();
  // Corners in a row up a side of the column stand on one vertical line:
  // only the ends of such a stretch are kept.
  auto push = [](std::vector<QPointF>& chain, const QPointF& p) {
    const size_t n = chain.size();
    if (n > 0 && chain.back() == p) return;
    if (n > 1 && chain[n - 1].x() == p.x() && chain[n - 2].x() == p.x())
      chain.back() = p;
    else
      chain.push_back(p);
  };
  auto close = [&] {
    QPolygonF poly;
    poly.reserve(qsizetype(farChain.size() + nearChain.size()));
    for (const QPointF& p : farChain)
      if (poly.isEmpty() || poly.back() != p) poly << p;
    for (auto it = nearChain.rbegin(); it != nearChain.rend(); ++it)
      if (poly.isEmpty() || poly.back() != *it) poly << *it;
    while (poly.size() > 1 && poly.front() == poly.back()) poly.removeLast();
    if (poly.size() >= 3) out.push_back(std::move(poly));
    nearChain.clear();
    farChain.clear();
  };
  // One triangle between its lower and upper crossing edges (spans from the
  // near side to the far side) and its side edge (bottom to top).
  auto piece = [&](const EdgeSpan& lower, const EdgeSpan& upper, const EdgeSpan& side, bool sideIsFar) {
    if (lower.Empty && upper.Empty && side.Empty) return;  // a run ends only at an empty upper edge
    if (!lower.Empty) {
      push(nearChain, lower.First);
      push(farChain, lower.Last);
    }
    if (!side.Empty) {
      std::vector<QPointF>& chain = sideIsFar ? farChain : nearChain;
      push(chain, side.First);
      push(chain, side.Last);
    }
    if (upper.Empty) {
      close();
      return;
    }
    push(nearChain, upper.First);
    push(farChain, upper.Last);
  };
  EdgeSpan lowerRow = bandOnEdge(nearRow[0], farRow[0], lo, hi);
  for (size_t r = 0; r + 1 < rows; ++r) {
    const ContourCorner &n0 = nearRow[r], &f0 = farRow[r], &n1 = nearRow[r + 1], &f1 = farRow[r + 1];
    // A cell wholly below or above the band: nothing, and no run goes on.
    const double cellLow = std::min({n0.Value, f0.Value, n1.Value, f1.Value});
    const double cellHigh = std::max({n0.Value, f0.Value, n1.Value, f1.Value});
    if (cellHigh < lo || cellLow > hi) {
      lowerRow = EdgeSpan{};
      continue;
    }
    const EdgeSpan diagonal = bandOnEdge(n0, f1, lo, hi);
    piece(lowerRow, diagonal, bandOnEdge(f0, f1, lo, hi), true);
    const EdgeSpan upperRow = bandOnEdge(n1, f1, lo, hi);
    piece(diagonal, upperRow, bandOnEdge(n0, n1, lo, hi), false);
    lowerRow = upperRow;
  }
  if (!nearChain.empty() || !farChain.empty()) close();
  return out;
}

namespace {

// Which steps a direction shows and how often they repeat (steps).
struct FlowDisplay {
  int First = 1;
  int Last = kStepsPerNetworkCycle;
  int Offset = 0;  // steps added to a step's time (the direction's first cycle)
  int Repetition = kStepsPerNetworkCycle;
};

FlowDisplay initialDisplay(ShowFlowIndex visibility, int d, int& period) {
  FlowDisplay s;
  period = kStepsPerNetworkCycle;
  switch (visibility) {
    case AlternatingCycles:
      s.Repetition = 120;
      s.Offset = d == 1 ? 60 : 0;
      break;
    case DoubledAlternatingCycles:
      period = 120;
      s.Last = 120;
      s.Repetition = 240;
      s.Offset = d == 1 ? 120 : 0;
      break;
    default:
      break;
  }
  return s;
}

// The displayed steps once the period has grown. Alternate pairs of cycles
// follow alternate cycles with pairs: right-bound steps 1..120, left-bound
// 121..240, repeated every period (always a multiple of 240 here).
FlowDisplay grownDisplay(ShowFlowIndex visibility, int d, int period) {
  FlowDisplay s;
  s.Repetition = period;
  s.Offset = 0;
  switch (visibility) {
    case AlternatingCycles:
      s.First = d == 1 ? 61 : 1;
      s.Last = s.First + 59;
      break;
    case DoubledAlternatingCycles:
      s.First = d == 1 ? 121 : 1;
      s.Last = s.First + 119;
      break;
    default:
      s.First = 1;
      s.Last = period;
      break;
  }
  s.Last = std::min(s.Last, period);
  s.First = std::min(s.First, s.Last);
  return s;
}

// What one direction's flows put on the canvas, in drawing order: polygons
// repeated up the time axis, and links' first repetitions painted into tiles
// that are stamped up the axis. Drawn from again until an input changes.
struct FlowItem {
  QPolygonF Polygon;
  TColor Color = 0;
  int Class = 0;
  QImage Tile;  // when not null: the item is this tile at TileAt
  QPoint TileAt;
  double RepetitionPx = 0;
};

// The link just modelled, as the queue at its downstream end needs it.
struct LinkState {
  bool Valid = false;
  double SpeedMph = 0;
  double LengthFt = 0;
  int32_t W = 0;         // density basis
  int32_t Capacity = 0;  // the link's downstream capacity
};

// The walk along a direction before one intersection: the model's state and
// how many items had been drawn.
struct WalkState {
  FlowArray Main;
  LinkState Link;
  int Period = kStepsPerNetworkCycle;
  FlowDisplay Display;
  bool Reached = false;
  int FlowPatternWidth = -1;
  size_t Items = 0;
};

// Where a direction's key keeps what: the part every intersection depends on
// (up to Global), then each intersection's own inputs in walk order (up to
// StepEnds[i]), then the intersection drawing starts from.
struct KeyLayout {
  size_t Global = 0;
  std::vector<size_t> StepEnds;
};

// A direction's walk as computed: the state before each intersection and
// the items before the tiles were joined. A later computation whose inputs
// agree with it up to an intersection starts there: a change at one
// intersection recomputes it and what lies downstream.
struct DirectionWalk {
  KeyLayout Layout;
  std::vector<WalkState> Before;
  std::vector<FlowItem> Items;
};

struct FlowPicture {
  std::vector<FlowItem> Items;
  double Top = 0, Bottom = 0;
  TColor Background = 0;
  bool Solid = true;
  bool HighDensity = false;
  int FlowPatternWidth = -1;  // the last column width set, -1 none
  std::shared_ptr<const DirectionWalk> Walk;

  size_t Bytes() const {
    auto itemBytes = [](const std::vector<FlowItem>& items) {
      size_t n = 0;
      for (const FlowItem& i : items)
        n += sizeof(i) + size_t(i.Polygon.size()) * sizeof(QPointF) +
             size_t(std::max<qsizetype>(0, i.Tile.sizeInBytes()));
      return n;
    };
    size_t n = sizeof(*this) + itemBytes(Items);
    if (Walk) n += sizeof(*Walk) + Walk->Before.size() * sizeof(WalkState) + itemBytes(Walk->Items);
    return n;
  }
};

class DirectionPainter {
 public:
  // tiles: links are painted into tiles (raster devices); otherwise every
  // polygon is repeated (vector devices).
  DirectionPainter(FlowPicture& out, TDiagramRoute& route, int d, bool tiles)
      : out_(out), route_(route), p_(route.DrawingParameter), d_(d), tiles_(tiles) {
    const PreferenceRecords& prefs = Preferences();
    const LayoutParamRecord& lay = prefs.LayoutParams;
    blocks_ = lay.flag(LayoutParamRecord::TimeSpaceBlocks);
    fillStyle_ = lay.ContourFillStyle <= 2 ? lay.ContourFillStyle : 0;
    subIntervals_ = std::clamp<int>(lay.ContourSubIntervalCount, 1, 255);
    solid_ = lay.flag(LayoutParamRecord::SolidFlowFills);
    const DrawingState& st = DrawState();
    partial_ = st.PartialFlowRedraw;
    patterns_ = st.HighDensityFlowPatterns ? kFlowPatternHighDensity : kFlowPatternLowDensity;
    for (int c = 0; c < 6; ++c) classColor_[c] = prefs.DiagramColors[DensityColorAttr[c]];
    background_ = prefs.DiagramColors[DABackground];
    bottom_ = p_.TimeSpaceFrame.Bottom;
    top_ = p_.TimeSpaceFrame.Top;
    pps_ = p_.PixelPerStep;
    out_.Top = top_;
    out_.Bottom = bottom_;
    out_.Background = background_;
    out_.Solid = solid_;
    out_.HighDensity = st.HighDensityFlowPatterns;
  }

  // Walks the direction, from intersection resumeAt of a kept walk when
  // given (its inputs up to there agree), recording the walk.
  void Run(IntersectionLink* stopAt, const DirectionWalk* from, size_t resumeAt, DirectionWalk& record);
  // Intersections the last Run passed.
  int64_t Walked() const { return walked_; }

 private:
  double Y(double tau) const { return bottom_ - tau * pps_; }
  double repetitionPx() const { return display_.Repetition * pps_; }

  void fillPolygon(const QPolygonF& poly, TColor color, int cls);
  void periodicPolygon(const QPolygonF& poly, TColor color, int cls);

  int32_t densityBasis(IntersectionLink* x) const;
  void plotAllFlowPatterns(IntersectionLink* x, IntersectionLink* next, const FlowSteps& departures,
                           const DispersionParameters& disp, int32_t w, double speed);
  void plotBlocks(double xa, double xb, double hLeft, const FlowSteps& flow, int32_t w, int s0, int s1);
  void plotContours(double xNear, double xFar, const FlowSteps& nearFlow, const FlowSteps& farFlow, int32_t w, int s0,
                    int s1);
  void plotQueue(IntersectionLink* y, const FlowIntersection& fy, FlowArray& main, const LinkState& link, bool draw);

  FlowPicture& out_;
  TDiagramRoute& route_;
  DrawingParameterRecord& p_;
  int d_;
  int64_t walked_ = 0;
  bool tiles_ = false;
  bool blocks_ = true;
  int fillStyle_ = 0;
  int subIntervals_ = 1;
  bool solid_ = true;
  bool partial_ = false;
  const uint8_t (*patterns_)[8] = kFlowPatternLowDensity;
  TColor classColor_[6] = {};
  TColor background_ = 0;
  double bottom_ = 0, top_ = 0, pps_ = 0;
  int period_ = kStepsPerNetworkCycle;
  FlowDisplay display_;
  // While a link's tile is painted, polygons go to this canvas instead.
  Canvas* target_ = nullptr;
};

// The fill of a density class: solid in its colour, or its dot pattern
// over the background.
void setFlowFill(Canvas& c, TColor color, int cls, bool solid, const uint8_t (*patterns)[8], TColor background) {
  c.Pen.Style = Qt::NoPen;
  c.Brush.Color = ColorFromTColor(color);
  if (solid || cls <= 0) {
    c.Brush.Style = CanvasBrushStyle::Solid;
  } else {
    c.Brush.Style = CanvasBrushStyle::Pattern;
    std::copy(patterns[std::clamp(cls, 0, 5)], patterns[std::clamp(cls, 0, 5)] + 8, c.Brush.Pattern);
  }
  c.BackgroundColor = ColorFromTColor(background);
  c.TransparentBackground = false;
}

// Leaves out corners that the device's whole pixels make repeated or put on
// a straight line between their neighbours: the same area in fewer points
// (contour polygons cut at every step would fill metafiles with them).
void dropStraightCorners(QPolygon& poly) {
  qsizetype n = 0;
  for (const QPoint& p : std::as_const(poly)) {
    if (n > 0 && poly[n - 1] == p) continue;
    if (n > 1) {
      const QPoint a = poly[n - 1] - poly[n - 2], b = p - poly[n - 1];
      if (int64_t(a.x()) * b.y() == int64_t(a.y()) * b.x() && int64_t(a.x()) * b.x() + int64_t(a.y()) * b.y() >= 0) {
        poly[n - 1] = p;
        continue;
      }
    }
    poly[n++] = p;
  }
  while (n > 1 && poly[n - 1] == poly[0]) --n;
  poly.resize(n);
}

// Every repetition up the time axis while the polygon lies below the frame
// top; points above the top are held at it.
void drawPeriodicPolygon(Canvas& canvas, const QPolygonF& poly, double rep, double top, double bottom) {
  if (!(rep > 0)) return;
  for (int k = -1; k < 100000; ++k) {
    QPolygonF shifted = poly.translated(0, -k * rep);
    const QRectF b = shifted.boundingRect();
    if (b.bottom() < top) break;
    if (b.top() > bottom) continue;
    for (QPointF& pt : shifted)
      if (pt.y() < top) pt.setY(top);
    QPolygon corners = shifted.toPolygon();
    dropStraightCorners(corners);
    canvas.Polygon(corners);
  }
}

// More stamps than this per tile and paint are made once when computed.
constexpr double kMaxStampsPerTile = 64;

// A link's first repetition copied up the time axis to the frame top,
// painted pixels only: later repetitions cover earlier ones where they meet.
void stampTile(Canvas& canvas, const FlowItem& item, double top) {
  const QImage& tile = item.Tile;
  const int cropTop = std::min(item.TileAt.y(), int(std::floor(top)));
  const double rep = item.RepetitionPx;
  for (int k = 0; k < 100000; ++k) {
    const int shift = int(std::lround(k * rep));
    const int y = item.TileAt.y() - shift;
    if (y + tile.height() <= cropTop) break;
    if (y >= cropTop) {
      canvas.DrawImage(tile, QTransform::fromTranslate(item.TileAt.x(), y));
    } else {
      const int cut = cropTop - y;
      canvas.DrawImage(tile.copy(0, cut, tile.width(), tile.height() - cut),
                       QTransform::fromTranslate(item.TileAt.x(), cropTop));
    }
    if (!(rep > 0)) break;
  }
}

// The repetitions of a tile copied into one image reaching up to cropTop,
// painted pixels only, later repetitions over earlier ones; drawn once.
void stampIntoOneImage(FlowItem& item, int cropTop) {
  const QImage& tile = item.Tile;
  const double rep = item.RepetitionPx;
  const int above = item.TileAt.y() - cropTop;
  QImage tall(tile.width(), tile.height() + above, QImage::Format_ARGB32_Premultiplied);
  if (tall.isNull()) return;
  std::fill_n(reinterpret_cast<uint32_t*>(tall.bits()), size_t(tall.sizeInBytes() / 4), 0u);
  for (int k = 0; rep > 0 && k < 100000; ++k) {
    const int shift = int(std::lround(k * rep));
    if (above - shift + tile.height() <= 0) break;
    for (int row = 0; row < tile.height(); ++row) {
      const int dest = above - shift + row;
      if (dest < 0 || dest >= tall.height()) continue;
      const uint32_t* src = reinterpret_cast<const uint32_t*>(tile.constScanLine(row));
      uint32_t* dst = reinterpret_cast<uint32_t*>(tall.scanLine(dest));
      for (int c = 0; c < tile.width(); ++c)
        if (src[c] >> 24) dst[c] = src[c];
    }
  }
  item.Tile = std::move(tall);
  item.TileAt.setY(cropTop);
  item.RepetitionPx = 0;
}

// Joins the tiles of neighbouring links that repeat alike (same rows, same
// repetition) into one, painted pixels only and in drawing order, so that a
// direction is stamped in a few wide images instead of one per link. Tiles
// go first: the queues and wedges drawn between them stand upstream of their
// intersection, inside the tile of the link that ends there, so only tiles
// drawn before them lie under them.
void joinTiles(FlowPicture& pic) {
  std::vector<FlowItem> tiles, polygons;
  for (FlowItem& item : pic.Items) {
    if (item.Tile.isNull()) {
      polygons.push_back(std::move(item));
      continue;
    }
    tiles.push_back(std::move(item));
  }
  std::vector<FlowItem> joined;
  for (size_t i = 0; i < tiles.size();) {
    size_t j = i + 1;
    int left = tiles[i].TileAt.x(), right = left + tiles[i].Tile.width();
    while (j < tiles.size() && tiles[j].TileAt.y() == tiles[i].TileAt.y() &&
           tiles[j].Tile.height() == tiles[i].Tile.height() && tiles[j].RepetitionPx == tiles[i].RepetitionPx) {
      left = std::min(left, tiles[j].TileAt.x());
      right = std::max(right, tiles[j].TileAt.x() + tiles[j].Tile.width());
      ++j;
    }
    if (j == i + 1 || int64_t(right - left) * tiles[i].Tile.height() > 64LL * 1024 * 1024) {
      for (size_t k = i; k < j; ++k) joined.push_back(std::move(tiles[k]));
      i = j;
      continue;
    }
    QImage wide(right - left, tiles[i].Tile.height(), QImage::Format_ARGB32_Premultiplied);
    std::fill_n(reinterpret_cast<uint32_t*>(wide.bits()), size_t(wide.sizeInBytes() / 4), 0u);
    for (size_t k = i; k < j; ++k) {
      const QImage& t = tiles[k].Tile;
      const int dx = tiles[k].TileAt.x() - left, w = t.width(), h = t.height();
      for (int row = 0; row < h; ++row) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(t.constScanLine(row));
        uint32_t* dst = reinterpret_cast<uint32_t*>(wide.scanLine(row)) + dx;
        for (int c = 0; c < w; ++c)
          if (src[c] >> 24) dst[c] = src[c];
      }
    }
    FlowItem item;
    item.Tile = std::move(wide);
    item.TileAt = QPoint(left, tiles[i].TileAt.y());
    item.RepetitionPx = tiles[i].RepetitionPx;
    joined.push_back(std::move(item));
    i = j;
  }
  for (FlowItem& p : polygons) joined.push_back(std::move(p));
  pic.Items = std::move(joined);
}

void drawFlowPicture(Canvas& canvas, TDiagramRoute& route, const FlowPicture& pic) {
  const uint8_t(*patterns)[8] = pic.HighDensity ? kFlowPatternHighDensity : kFlowPatternLowDensity;
  for (const FlowItem& item : pic.Items) {
    if (!item.Tile.isNull()) {
      stampTile(canvas, item, pic.Top);
      continue;
    }
    setFlowFill(canvas, item.Color, item.Class, pic.Solid, patterns, pic.Background);
    drawPeriodicPolygon(canvas, item.Polygon, item.RepetitionPx, pic.Top, pic.Bottom);
  }
  if (pic.FlowPatternWidth >= 0) route.DrawingParameter.FlowPatternWidth = uint16_t(pic.FlowPatternWidth);
}

void DirectionPainter::periodicPolygon(const QPolygonF& poly, TColor color, int cls) {
  if (poly.size() < 3) return;
  FlowItem item;
  item.Polygon = poly;
  item.Color = color;
  item.Class = cls;
  item.RepetitionPx = repetitionPx();
  out_.Items.push_back(std::move(item));
}

void DirectionPainter::fillPolygon(const QPolygonF& poly, TColor color, int cls) {
  if (poly.size() < 3) return;
  if (!target_) {
    periodicPolygon(poly, color, cls);
    return;
  }
  setFlowFill(*target_, color, cls, solid_, patterns_, background_);
  target_->Polygon(poly.toPolygon());
}

int32_t DirectionPainter::densityBasis(IntersectionLink* x) const {
  const TNetworkTimingPlanRecord& plan = DocumentContext::instance().currentTimingPlan();
  switch (plan.SaturationFlowBase) {
    case ArterialMaximumSatFlow:
      return p_.MaximumCapacity[d_];
    case NetworkMaximumSatFlow:
      return NetworkMaximumCapacity();
    default:
      return x->IntersectionParameters->Static.ApproachData[d_].ApproachWide.DownStreamCapacity;
  }
}

void DirectionPainter::plotBlocks(double xa, double xb, double hLeft, const FlowSteps& flow, int32_t w, int s0,
                                  int s1) {
  auto value = [&](int step) { return double(flow[size_t(WrapStep(step, period_) - 1)]); };
  // The flow between step centres, linear; held beyond the outer centres.
  auto valueAt = [&](double tau) {
    tau = std::clamp(tau, s0 - 0.5, s1 - 0.5);
    const int i = std::min(int(std::floor(tau + 0.5)), s1 - 1);
    if (i < s0) return value(s0);
    const double va = value(i), vb = value(i + 1);
    return va + (vb - va) * (tau - (i - 0.5));
  };
  auto bound = [&](int j) { return w < 1 ? 1.0 : double(DensityClassBound(w, j)); };
  auto classOf = [&](double v) {
    if (!(v > 0)) return 0;
    int c = 0;
    for (int j = 1; j <= 5; ++j)
      if (v >= bound(j)) c = j;
    return c;
  };
  // Break points: the ends, every class crossing and, for graded colours,
  // every step centre.
  std::vector<double> cuts{double(s0 - 1)};
  for (int i = s0; i < s1; ++i) {
    const double ta = i - 0.5, va = value(i), vb = value(i + 1);
    if (fillStyle_ != 0) cuts.push_back(ta);
    if (va == vb) continue;
    for (int j = 1; j <= 5; ++j) {
      const double b = bound(j);
      if ((va < b) != (vb < b)) cuts.push_back(ta + (b - va) / (vb - va));
    }
  }
  cuts.push_back(double(s1));
  std::sort(cuts.begin(), cuts.end());
  const double off = display_.Offset;
  auto paintRun = [&](double t0, double t1, double v, int cls) {
    if (!(t1 > t0)) return;
    TColor color = classColor_[cls];
    if (cls == 0) {
      if (!partial_) return;
      color = background_;
    } else if (fillStyle_ != 0) {
      const double f = PositionInClass(v, w, cls);
      color = fillStyle_ == 2 ? InterpolatedColor(0x000000, classColor_[cls], f)
                              : InterpolatedColor(classColor_[cls], classColor_[cls - 1], f);
    }
    QPolygonF poly;
    poly << QPointF(xa, Y(t0 + off) + hLeft) << QPointF(xb, Y(t0 + off) - hLeft) << QPointF(xb, Y(t1 + off) - hLeft)
         << QPointF(xa, Y(t1 + off) + hLeft);
    fillPolygon(poly, color, cls);
  };
  double runStart = cuts.front();
  int runClass = -1;
  double runValue = 0;
  for (size_t n = 0; n + 1 < cuts.size(); ++n) {
    const double t0 = cuts[n], t1 = cuts[n + 1];
    if (!(t1 > t0)) continue;
    const double v = valueAt((t0 + t1) / 2);
    const int cls = classOf(v);
    if (fillStyle_ != 0) {
      paintRun(t0, t1, v, cls);
      continue;
    }
    if (cls != runClass) {
      if (runClass >= 0) paintRun(runStart, t0, runValue, runClass);
      runStart = t0;
      runClass = cls;
      runValue = v;
    }
  }
  if (fillStyle_ == 0 && runClass >= 0) paintRun(runStart, cuts.back(), runValue, runClass);
}

void DirectionPainter::plotContours(double xNear, double xFar, const FlowSteps& nearFlow, const FlowSteps& farFlow,
                                    int32_t w, int s0, int s1) {
  const double off = display_.Offset;
  auto at = [&](const FlowSteps& f, int step) { return double(f[size_t(WrapStep(step, period_) - 1)]); };
  // Class bands, or their sub-bands for graded colours.
  struct Band {
    double lo, hi;
    TColor color;
    int cls;
  };
  std::vector<Band> bands;
  for (int c = 1; c <= 5; ++c) {
    const double lo = w < 1 ? 1.0 : DensityClassBound(w, c);
    const double hi = c < 5 ? (w < 1 ? 1.0 : double(DensityClassBound(w, c + 1))) : INFINITY;
    if (fillStyle_ == 0) {
      bands.push_back({lo, hi, classColor_[c], c});
      continue;
    }
    const double top = std::isfinite(hi) ? hi : (w < 1 ? 1.0 : double(DensityClassBound(w, 6)));
    for (int s = 0; s < subIntervals_; ++s) {
      const double a = lo + (top - lo) * s / subIntervals_;
      const double b = s + 1 == subIntervals_ ? hi : lo + (top - lo) * (s + 1) / subIntervals_;
      const double f = (s + 0.5) / subIntervals_;
      const TColor color = fillStyle_ == 2 ? InterpolatedColor(0x000000, classColor_[c], f)
                                           : InterpolatedColor(classColor_[c], classColor_[c - 1], f);
      bands.push_back({a, b, color, c});
    }
  }
  // The column's rows of corners, at step boundaries s0 - 1.5 .. s1 + 0.5;
  // the cell between two rows is cut along its diagonal near-bottom to
  // far-top.
  const int rows = s1 - s0 + 3;
  std::vector<ContourCorner> nearRow(static_cast<size_t>(rows)), farRow(static_cast<size_t>(rows));
  double lowest = INFINITY, highest = -INFINITY;
  for (int r = 0; r < rows; ++r) {
    const int step = s0 - 1 + r;
    const double y = Y(step - 0.5 + off);
    nearRow[size_t(r)] = {QPointF(xNear, y), at(nearFlow, step)};
    farRow[size_t(r)] = {QPointF(xFar, y), at(farFlow, step)};
    lowest = std::min({lowest, nearRow[size_t(r)].Value, farRow[size_t(r)].Value});
    highest = std::max({highest, nearRow[size_t(r)].Value, farRow[size_t(r)].Value});
  }
  for (const Band& b : bands) {
    if (highest < b.lo || lowest > b.hi) continue;
    for (const QPolygonF& poly : ContourBandPolygons(nearRow, farRow, b.lo, b.hi)) fillPolygon(poly, b.color, b.cls);
  }
}

void DirectionPainter::plotAllFlowPatterns(IntersectionLink* x, IntersectionLink* next, const FlowSteps& departures,
                                           const DispersionParameters& disp, int32_t w, double speed) {
  const int npp = p_.NPixelPreserve;
  const double slope = speed > 0 ? p_.PixelSlope_MPH / speed : 0.0;
  if (!(slope > 0) || !std::isfinite(slope) || !(pps_ > 0)) return;
  // Pixels from the upstream intersection along the direction of travel.
  const double up = x->Position, down = next->Position;
  const double sign = d_ == 0 ? 1.0 : -1.0;
  const double length = sign * (down - up) - 2.0 * npp;
  if (!(length > 0)) return;
  const double frameL = p_.TimeSpaceFrame.Left, frameR = p_.TimeSpaceFrame.Right;
  const double xLo = std::max(std::min(up, down) + npp, frameL), xHi = std::min(std::max(up, down) - npp, frameR);
  if (!(xHi > xLo)) return;  // not visible

  const double widthRaw = pps_ * (blocks_ ? 0.5 : 1.25) / slope;
  const int width = int(std::clamp<double>(std::isfinite(widthRaw) ? std::round(widthRaw) : 0.0,
                                           double(std::max<int>(1, p_.MinFlowPatternWidth)), 65535.0));
  p_.FlowPatternWidth = uint16_t(width);
  out_.FlowPatternWidth = width;
  const double feetPerPixel = p_.FeetPerPixel;

  // Steps painted: the displayed ones; a tile takes one more on each side so
  // that the leaning edges of the repetition are covered.
  const bool tiles = tiles_;
  const int s0 = display_.First - (tiles ? 1 : 0), s1 = display_.Last + (tiles ? 1 : 0);

  QImage tile;
  QPainter tilePainter;
  std::unique_ptr<PainterCanvas> tileCanvas;
  int tileX = 0, tileY = 0;
  if (tiles) {
    const double tBottom = display_.First - 1 + display_.Offset, tTop = display_.Last + display_.Offset;
    tileX = int(std::floor(xLo));
    tileY = int(std::floor(Y(tTop)));
    const int tileBottom = int(std::ceil(Y(tBottom)));
    const int w_ = int(std::ceil(xHi)) - tileX + 1, h_ = tileBottom - tileY + 1;
    if (w_ <= 0 || h_ <= 0 || int64_t(w_) * h_ > 64LL * 1024 * 1024) return;
    tile = QImage(w_, h_, QImage::Format_ARGB32_Premultiplied);
    std::fill_n(reinterpret_cast<uint32_t*>(tile.bits()), size_t(tile.sizeInBytes() / 4), 0u);
    tilePainter.begin(&tile);
    tilePainter.translate(-tileX, -tileY);
    tileCanvas = std::make_unique<PainterCanvas>(&tilePainter);
    // The tile spans the displayed steps exactly; its bounds are the clip.
    target_ = tileCanvas.get();
  }

  const FlowDisperser dispersed(departures, period_, disp);
  FlowSteps edgeA{}, edgeB{}, centre{};
  FlowSteps* nearFlow = &edgeA;  // the far edge of one column is the near edge of the next
  FlowSteps* farFlow = &edgeB;
  bool haveNear = false;
  for (double from = npp; from < npp + length; from += width) {
    const double to = std::min(from + width, npp + length);
    const double xa = up + sign * from, xb = up + sign * to;
    const double left = std::min(xa, xb), right = std::max(xa, xb);
    if (right < xLo || left > xHi) {
      haveNear = false;
      continue;
    }
    if (blocks_) {
      dispersed.Disperse((from + to) / 2 * feetPerPixel, centre);
      const double h = slope * (to - from) / 2;
      plotBlocks(left, right, d_ == 0 ? h : -h, centre, w, s0, s1);
    } else {
      if (!haveNear) dispersed.Disperse(from * feetPerPixel, *nearFlow);
      dispersed.Disperse(to * feetPerPixel, *farFlow);
      plotContours(xa, xb, *nearFlow, *farFlow, w, s0, s1);
      std::swap(nearFlow, farFlow);
      haveNear = true;
    }
  }

  if (tiles) {
    target_ = nullptr;
    tileCanvas.reset();
    tilePainter.end();
    FlowItem item;
    item.Tile = std::move(tile);
    item.TileAt = QPoint(tileX, tileY);
    item.RepetitionPx = repetitionPx();
    // A repetition of very few pixels (a huge time scale) would be stamped
    // many times on every paint: it is copied up the axis once, here.
    const int cropTop = std::min(tileY, int(std::floor(top_)));
    if (item.RepetitionPx > 0 && (item.Tile.height() + tileY - cropTop) / item.RepetitionPx > kMaxStampsPerTile)
      stampIntoOneImage(item, cropTop);
    out_.Items.push_back(std::move(item));
  }
}

void DirectionPainter::plotQueue(IntersectionLink* y, const FlowIntersection& fy, FlowArray& main,
                                 const LinkState& link, bool draw) {
  const DirectionIndex d = DirectionIndex(d_);
  const int k = QueueDischargeClass(link.W, link.Capacity);
  if (!ScaleToApproachVolume(main, period_, GroupVolume(*fy.Plan, d, Thru))) return;
  if (!draw || !link.Valid || !(link.SpeedMph > 0)) return;
  LaneGroupFlows groups;
  ShareAmongLaneGroups(fy, d, main, period_, groups);
  const int g = QueuedLaneGroup(groups, period_, fy.Static->ApproachData[d].ApproachWide.QueueLaneGroup);
  if (g < 0 || groups.Lanes[size_t(g)] <= 0) return;
  int64_t residual = 0, mx = 0;
  const int start = ZeroQueueTimeStep(groups.Flow[g], period_, residual, mx);
  if (groups.Flow[g].Service[size_t(start - 1)] > 0) return;

  const int lanes = groups.Lanes[size_t(g)];
  const double feetPerVehicle = route_.ArterialParameters.ArterialWide.FeetPerVehicle;
  QueueWalkInput in;
  in.Arrivals = &groups.Flow[g].Arrivals;
  in.Service = &groups.Flow[g].Service;
  in.UpstreamFlow = &groups.Upstream[g];
  in.Period = period_;
  in.StartStep = start;
  in.VehicleTime = std::isfinite(feetPerVehicle) ? (feetPerVehicle / 5280.0) / (lanes * link.SpeedMph) : 0.0;
  in.QueueFeetPerUnit = p_.FeetLanesPerFlowCycle / lanes;
  in.LinkLengthFt = link.LengthFt;
  in.RedispersionThreshold = RedispersionThreshold(link.W);
  in.Dispersion = DispersionParameters{link.SpeedMph, DocumentContext::instance().currentTimingPlan().CycleLength,
                                       route_.ArterialParameters.ArterialWide.DispersionFactor,
                                       route_.ArterialParameters.ArterialWide.DispersionTime};
  const QueueWalk walk = WalkQueue(in);

  const double npp = p_.NPixelPreserve;
  const double ppf = p_.PixelPerFoot;
  const double pos = y->Position;
  const double upstream = d_ == 0 ? -1.0 : 1.0;  // queues stand upstream of the stop line
  auto X = [&](double px) { return pos + upstream * px; };
  const TColor queueColor = Preferences().DiagramColors[DAThruQueue + g];
  const double off = display_.Offset;
  auto displayed = [&](int step) { return step >= display_.First && step <= display_.Last; };

  for (size_t j = 0; j < walk.States.size(); ++j) {
    const QueueState& s = walk.States[j];
    if (!s.Standing || !displayed(s.Step)) continue;
    const double back = s.BackFt * ppf;
    if (!(back > npp)) continue;
    const double front = std::max(s.FrontFt * ppf, npp);
    const QueueState* prev = j > 0 ? &walk.States[j - 1] : nullptr;
    const double prevBack = std::max(prev && prev->Standing ? prev->BackFt * ppf : 0.0, npp);
    const double prevFront = std::max(prev && prev->Standing ? prev->FrontFt * ppf : 0.0, npp);
    const double t0 = s.Step - 1 + off, t1 = s.Step + off;
    QPolygonF quad;
    quad << QPointF(X(prevFront), Y(t0)) << QPointF(X(prevBack), Y(t0)) << QPointF(X(back), Y(t1))
         << QPointF(X(front), Y(t1));
    periodicPolygon(quad, queueColor, 0);  // class 0: solid
  }

  const double slope = p_.PixelSlope_MPH / link.SpeedMph;
  for (const QueueDischarge& q : walk.Discharges) {
    const double farBack = q.FarthestBackFt * ppf;
    if (!(farBack > npp)) continue;
    const int startStep = WrapStep(int64_t(start) + q.StartIndex, period_);
    if (!displayed(startStep)) continue;
    const double ts = startStep - 1 + off;
    const double tc = ts + (q.ClearIndex - q.StartIndex);
    const double edge = X(npp);
    QPolygonF wedge;
    wedge << QPointF(edge, Y(ts)) << QPointF(X(farBack), Y(tc)) << QPointF(edge, Y(tc) - slope * (farBack - npp));
    periodicPolygon(wedge, classColor_[k], k);
  }
}

void DirectionPainter::Run(IntersectionLink* stopAt, const DirectionWalk* from, size_t resumeAt,
                           DirectionWalk& record) {
  const ArterialRecord& art = route_.ArterialParameters;
  const DirectionIndex d = DirectionIndex(d_);
  const ShowFlowIndex visibility = art.FlowVisibility[d].ShowFlow;
  IntersectionLink* first = route_.FirstIntersect[d_ == 0 ? 0 : 1];
  if (!first) return;
  display_ = initialDisplay(visibility, d_, period_);

  IntersectionLink* drawFrom = first;
  if (stopAt) drawFrom = (stopAt != first && stopAt->NextIntersect[1 - d_]) ? stopAt->NextIntersect[1 - d_] : stopAt;
  bool reached = false;

  const bool lhd = DocumentContext::instance().LeftHandDrive;
  const double cycle = DocumentContext::instance().currentTimingPlan().CycleLength;
  FlowArray main;
  LinkState link;
  IntersectionLink* start = first;
  if (from && resumeAt > 0 && resumeAt < from->Before.size()) {
    for (size_t i = 0; i < resumeAt && start; ++i) start = start->NextIntersect[d_];
    if (start) {
      const WalkState& w = from->Before[resumeAt];
      record.Before.assign(from->Before.begin(), from->Before.begin() + std::ptrdiff_t(resumeAt));
      out_.Items.assign(from->Items.begin(), from->Items.begin() + std::ptrdiff_t(w.Items));
      main = w.Main;
      link = w.Link;
      period_ = w.Period;
      display_ = w.Display;
      reached = w.Reached;
      out_.FlowPatternWidth = w.FlowPatternWidth;
      if (w.FlowPatternWidth >= 0) p_.FlowPatternWidth = uint16_t(w.FlowPatternWidth);
    } else {
      start = first;
    }
  }
  for (IntersectionLink* x = start; x; x = x->NextIntersect[d_]) {
    record.Before.push_back(
        WalkState{main, link, period_, display_, reached, out_.FlowPatternWidth, out_.Items.size()});
    ++walked_;
    if (x == drawFrom) reached = true;
    const FlowIntersection fx = MakeFlowIntersection(route_, *x);
    IntersectionLink* next = x->NextIntersect[d_];
    if (!fx.valid()) {
      link.Valid = false;
      continue;
    }
    const int grown = ExtendedFlowPeriod(period_, fx.Steps);
    if (grown != period_) {
      RepeatFlowArray(main, period_, grown);
      period_ = grown;
      display_ = grownDisplay(visibility, d_, period_);
    }
    GetGoFlow(fx, d, main, period_, false, Thru);
    if (x == first)
      std::fill_n(main.Arrivals.begin(), period_, AdjustedVolume(*fx.Plan, d, Thru));
    else
      plotQueue(x, fx, main, link, reached);

    link.Valid = false;
    const double speed = FlowSpeedOf(art, *fx.Plan, d);
    if (!next || !(speed > 0)) continue;
    link.Valid = true;
    link.SpeedMph = speed;
    const float distance = (d_ == 0 ? next : x)->IntersectionParameters->Static.IntersectionWide.Distance;
    link.LengthFt = std::isfinite(distance) ? std::max(0.0f, distance) : 0.0;
    link.W = densityBasis(x);
    link.Capacity = x->IntersectionParameters->Static.ApproachData[d].ApproachWide.DownStreamCapacity;
    const DispersionParameters disp{speed, cycle, art.ArterialWide.DispersionFactor, art.ArterialWide.DispersionTime};

    GetOutFlow(main, period_);
    DirectionIndex leftFrom, rightFrom;
    FeedingApproaches(d, lhd, leftFrom, rightFrom);
    const struct {
      DirectionIndex app;
      LaneGroupIndex g;
    } turns[2] = {{leftFrom, LftTrn}, {rightFrom, RghtTrn}};
    for (const auto& t : turns) {
      FlowArray turning;
      std::fill_n(turning.Arrivals.begin(), period_, AdjustedVolume(*fx.Plan, t.app, t.g));
      GetGoFlow(fx, t.app, turning, period_, false, t.g, &main.Departures);
      GetOutFlow(turning, period_);
      for (int i = 0; i < period_; ++i) main.Departures[size_t(i)] += turning.Departures[size_t(i)];
    }
    const FlowSteps departures = main.Departures;
    DisperseFlow(departures, main.Arrivals, period_, link.LengthFt, disp);
    if (fx.Timing.Designation[d][Through] != kMovementNotServed && reached)
      plotAllFlowPatterns(x, next, departures, disp, link.W, speed);
  }
}

// Everything a direction's picture is made from, as bytes: two equal keys
// give the same picture, so a picture is drawn again only for an equal key.
class FlowKey {
 public:
  template <class T>
  void Add(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    const char* b = reinterpret_cast<const char*>(&v);
    bytes_.insert(bytes_.end(), b, b + sizeof(T));
  }
  std::vector<char>& Bytes() { return bytes_; }

 private:
  std::vector<char> bytes_;
};

// The inputs of DirectionPainter: the walk along the direction with each
// intersection's stored records of the current plan and its local cycle
// start (which follows the displayed time), the artery, the network plan,
// the drawing parameters, the colours and fill preferences, the drawing
// state and the device's way of repeating. Advances the progress hook once
// per intersection, as the drawing passes them.
std::vector<char> directionKey(TDiagramRoute& route, int d, IntersectionLink* stopAt, bool tiles, KeyLayout& layout) {
  FlowKey k;
  const DocumentContext& doc = DocumentContext::instance();
  const TNetworkTimingPlanRecord& plan = doc.currentTimingPlan();
  const PreferenceRecords& prefs = Preferences();
  const LayoutParamRecord& lay = prefs.LayoutParams;
  const DrawingState& st = DrawState();
  const DrawingParameterRecord& p = route.DrawingParameter;
  k.Add(d);
  k.Add(tiles);
  k.Add(st.PartialFlowRedraw);
  k.Add(st.HighDensityFlowPatterns);
  k.Add(lay.flag(LayoutParamRecord::TimeSpaceBlocks));
  k.Add(lay.flag(LayoutParamRecord::SolidFlowFills));
  k.Add(lay.ContourFillStyle);
  k.Add(lay.ContourSubIntervalCount);
  for (int c = 0; c < 6; ++c) k.Add(prefs.DiagramColors[DensityColorAttr[c]]);
  for (int g = 0; g < kLaneGroupCount; ++g) k.Add(prefs.DiagramColors[DAThruQueue + g]);
  k.Add(prefs.DiagramColors[DABackground]);
  k.Add(p.TimeSpaceFrame);
  k.Add(p.PixelPerStep);
  k.Add(p.PixelSlope_MPH);
  k.Add(p.NPixelPreserve);
  k.Add(p.MinFlowPatternWidth);
  k.Add(p.FeetPerPixel);
  k.Add(p.PixelPerFoot);
  k.Add(p.FeetLanesPerFlowCycle);
  k.Add(p.MaximumCapacity[d & 1]);
  k.Add(doc.currentTimingPlanIndex());
  k.Add(plan.CycleLength);
  k.Add(plan.SaturationFlowBase);
  k.Add(doc.LeftHandDrive);
  k.Add(NetworkMaximumCapacity());
  k.Add(route.ArterialParameters);
  layout = KeyLayout{};
  layout.Global = k.Bytes().size();
  const int planIndex = doc.currentTimingPlanIndex();
  int stopIndex = stopAt ? -2 : -1;  // -2: an intersection not on this direction's walk
  int index = 0;
  for (IntersectionLink* x = route.FirstIntersect[d == 0 ? 0 : 1]; x; x = x->NextIntersect[d], ++index) {
    DiagramPrinterServices().AdvanceProgress();
    if (x == stopAt) stopIndex = index;
    k.Add(index);
    k.Add(x->Position);
    const TIntersectionParameters* ip = x->IntersectionParameters.get();
    const bool hasPlan = ip && planIndex >= 0 && size_t(planIndex) < ip->TimingPlan.size();
    k.Add(ip != nullptr);
    k.Add(hasPlan);
    if (ip) k.Add(ip->Static);
    if (hasPlan) {
      k.Add(ip->TimingPlan[size_t(planIndex)]);
      k.Add(GetLocalCycleStartOffsetSec(&route, x));
    }
    // The link to the next intersection is drawn with this one: where that
    // stands and its distance belong to it.
    const IntersectionLink* next = x->NextIntersect[d];
    k.Add(next != nullptr);
    if (next) {
      k.Add(next->Position);
      const TIntersectionParameters* np = next->IntersectionParameters.get();
      k.Add(np != nullptr);
      if (np) k.Add(np->Static.IntersectionWide.Distance);
    }
    layout.StepEnds.push_back(k.Bytes().size());
  }
  k.Add(stopIndex);
  return std::move(k.Bytes());
}

// The pictures last drawn, most recent first, within a count and a memory
// budget; a picture larger than the budget is drawn without being kept.
class FlowPictureCache {
 public:
  static constexpr size_t kMaxEntries = 8;
  static constexpr size_t kMaxBytes = size_t(256) << 20;

  const FlowPicture* Find(const std::vector<char>& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->Key == key) {
        entries_.splice(entries_.begin(), entries_, it);
        ++counts_.Reused;
        return &entries_.front().Picture;
      }
    return nullptr;
  }

  // The kept walk that agrees with key over the most intersections from the
  // first, and how many: the same inputs before the first intersection and
  // the same intersection drawing starts from. None when no intersection
  // agrees.
  const DirectionWalk* LongestAgreeingWalk(const std::vector<char>& key, const KeyLayout& layout, size_t& agreeing) {
    const DirectionWalk* best = nullptr;
    agreeing = 0;
    const size_t tail = key.size() - (layout.StepEnds.empty() ? layout.Global : layout.StepEnds.back());
    for (const Entry& e : entries_) {
      const DirectionWalk* w = e.Picture.Walk.get();
      if (!w || w->Layout.Global != layout.Global || e.Key.size() < layout.Global + tail) continue;
      if (!std::equal(key.begin(), key.begin() + std::ptrdiff_t(layout.Global), e.Key.begin())) continue;
      if (!std::equal(key.end() - std::ptrdiff_t(tail), key.end(), e.Key.end() - std::ptrdiff_t(tail))) continue;
      const size_t steps = std::min({layout.StepEnds.size(), w->Layout.StepEnds.size(), w->Before.size()});
      size_t i = 0, begin = layout.Global;
      for (; i < steps; ++i) {
        const size_t end = layout.StepEnds[i];
        if (end != w->Layout.StepEnds[i] ||
            !std::equal(key.begin() + std::ptrdiff_t(begin), key.begin() + std::ptrdiff_t(end),
                        e.Key.begin() + std::ptrdiff_t(begin)))
          break;
        begin = end;
      }
      if (i > agreeing) {
        agreeing = i;
        best = w;
      }
    }
    return best;
  }

  void CountWalk(bool resumed, int64_t walked) {
    counts_.Resumed += resumed;
    counts_.Walked += walked;
  }

  const FlowPicture& Keep(std::vector<char> key, FlowPicture picture) {
    ++counts_.Computed;
    const size_t bytes = picture.Bytes() + key.size();
    entries_.push_front(Entry{std::move(key), std::move(picture), bytes});
    bytes_ += bytes;
    // The newest stays while it is drawn; an oversized one leaves at the next
    // change.
    while (entries_.size() > 1 && (entries_.size() > kMaxEntries || bytes_ > kMaxBytes)) {
      bytes_ -= entries_.back().Bytes;
      entries_.pop_back();
    }
    return entries_.front().Picture;
  }

  void DropOversized() {
    if (!entries_.empty() && bytes_ > kMaxBytes) {
      bytes_ -= entries_.front().Bytes;
      entries_.pop_front();
    }
  }

  void Clear() {
    entries_.clear();
    bytes_ = 0;
    counts_ = PlatoonFlowCacheCounts{};
  }

  PlatoonFlowCacheCounts Counts() const {
    PlatoonFlowCacheCounts c = counts_;
    c.Pictures = int(entries_.size());
    c.Bytes = bytes_;
    return c;
  }

 private:
  struct Entry {
    std::vector<char> Key;
    FlowPicture Picture;
    size_t Bytes = 0;
  };
  std::list<Entry> entries_;
  size_t bytes_ = 0;
  PlatoonFlowCacheCounts counts_;
};

FlowPictureCache& flowPictures() {
  static FlowPictureCache cache;
  return cache;
}

}  // namespace

void DrawPlatoonDensity(Canvas& canvas, TDiagramRoute& route, bool allDirections, IntersectionLink* stopAt,
                        int direction) {
  if (!route.FirstIntersect[0] || !TimeAxisUsable(route)) return;
  const DrawingParameterRecord& p = route.DrawingParameter;
  const DrawingState& st = DrawState();
  // The canvas state the flows change, restored afterwards.
  const CanvasPen pen = canvas.Pen;
  const CanvasBrush brush = canvas.Brush;
  const QColor background = canvas.BackgroundColor;
  const bool transparent = canvas.TransparentBackground;
  const QRect clip = st.LabelClipRect;
  if (st.PartialFlowRedraw)
    SetClipRect(canvas, QRect(QPoint(p.GraphFrame.Left, p.TimeSpaceFrame.Top),
                              QPoint(p.GraphFrame.Right - 1, p.TimeSpaceFrame.Bottom - 1)));
  // Raster devices stamp each link's tile up the time axis: the tiles are
  // images of their own, so nothing else on the canvas is copied with them
  // and the result is the picture that repeating every polygon gives. Only
  // vector devices (metafiles, printers asking for direct drawing, plotters)
  // get every polygon repeated.
  const CanvasDeviceFlags dev = canvas.DeviceFlags();
  const bool raster = dev.RasterDisplay && dev.BitBlt && !dev.Metafile && !dev.Plotter;
  const bool tiles = raster || !st.DirectFlowDrawing;
  const ArterialRecord& art = route.ArterialParameters;
  for (int d = 0; d < kArterialDirectionCount; ++d) {
    if (!allDirections && d != direction) continue;
    if (art.FlowVisibility[d].ShowFlow == NoCycles) continue;
    if (art.ArterialWide.OneWayForbiddenDirection == d) continue;
    KeyLayout layout;
    std::vector<char> key = directionKey(route, d, stopAt, tiles, layout);
    FlowPictureCache& cache = flowPictures();
    const FlowPicture* picture = cache.Find(key);
    if (!picture) {
      size_t agreeing = 0;
      const DirectionWalk* from = cache.LongestAgreeingWalk(key, layout, agreeing);
      auto walk = std::make_shared<DirectionWalk>();
      walk->Layout = std::move(layout);
      FlowPicture fresh;
      DirectionPainter painter(fresh, route, d, tiles);
      painter.Run(stopAt, from, agreeing, *walk);
      cache.CountWalk(from != nullptr, painter.Walked());
      walk->Items = fresh.Items;
      joinTiles(fresh);
      fresh.Walk = std::move(walk);
      picture = &cache.Keep(std::move(key), std::move(fresh));
    }
    drawFlowPicture(canvas, route, *picture);
    cache.DropOversized();
  }
  if (st.PartialFlowRedraw) SetClipRect(canvas, clip);
  canvas.Pen = pen;
  canvas.Brush = brush;
  canvas.BackgroundColor = background;
  canvas.TransparentBackground = transparent;
}

PlatoonFlowCacheCounts PlatoonFlowCacheUse() { return flowPictures().Counts(); }

void ClearPlatoonFlowCache() { flowPictures().Clear(); }
