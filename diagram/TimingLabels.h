#pragma once
// Text labels beside the signal strips (offsets, splits, volumes) and of the
// band and time-grid layers. Each waits in one of its intersection's two
// label lists until the label pass lays the list out so that movable labels
// do not overlap and draws it.
#include <cstdint>
#include <memory>
#include <vector>

#include <QRect>
#include <QString>

#include "appbase/NetworkRecords.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/GraphicsDataModule.h"
#include "model/NeighbourServices.h"

class Canvas;
class TDiagramRoute;
class TMovementArrow;
struct IntersectionLink;

// Device text-alignment flags as the labels store them.
inline constexpr int kTA_UpdateCP = 1;
inline constexpr int kTA_Right = 2;
inline constexpr int kTA_Center = 6;
inline constexpr int kTA_Bottom = 8;
inline constexpr int kTA_Baseline = 24;
// Common combinations.
inline constexpr int kTABaselineLeft = kTA_Baseline;               // 24
inline constexpr int kTABaselineRight = kTA_Baseline | kTA_Right;  // 26
inline constexpr int kTABottomCenter = kTA_Bottom | kTA_Center;    // 14
inline constexpr int kTABottomLeft = kTA_Bottom;                   // 8
inline constexpr int kTABottomRight = kTA_Bottom | kTA_Right;      // 10

// The phase-number prefix of split labels (U+03D5 and the number).
inline constexpr const char16_t* kPhasePrefixFormat = u"\u03D5%d ";
// Band arrow glyphs (Symbol font 172 and 174), drawn as Unicode arrows in the
// label's own font.
inline constexpr char16_t kBandArrowLeft = 172;
inline constexpr char16_t kBandArrowRight = 174;
QString BandArrowText(char16_t glyph);

// Canvas alignment of stored flags.
void ApplyTextAlign(Canvas& canvas, int textAlign);
bool TextAlignIsRight(int textAlign);

class TTimingsLabels : public ITimingsLabel {
 public:
  // Text with the "ϕ%d " prefix when phaseNo > 0 and phase numbers are shown;
  // the clip is the drawing's LabelClipRect.
  TTimingsLabels(int xPixel, int phaseNo, const QString& text, int yPixel);

  int x = 0;
  int y = 0;  // the layout treats it as the label's middle
  int TextAlign = 0;
  int FontSize = 0;    // points; 0 keeps the font's size
  int Escapement = 0;  // tenths of a degree
  QString Text;
  QRect ClipRegionRect;
  const TMovementArrow* MySplitArrow = nullptr;
  const TMovementArrow* MyOverlappingSplitArrow = nullptr;
  char16_t BandArrow = 0;
  TPadlockImageStateIndex PadlockImageState = piNone;
  bool Immobile = false;
  bool InForeground = true;
  FontLocationIndex FontLocation = FLDiagram;
  DiagramAttrIndex FontColorSource = DABackground;

  // Font size x VPixelPerInch / 72.
  int Height(const TDiagramRoute& route) const;
  // Text width in the label's font (a "W" more for a padlock), plus the arrow box.
  int Width(Canvas& canvas, const TDiagramRoute& route) const;
  int Top(const TDiagramRoute& route) const { return y - Height(route) / 2; }
  int Bottom(const TDiagramRoute& route) const { return y + Height(route) / 2; }
  // Width along the text's own direction: Width and the band arrow glyph
  // drawn after the text.
  int RunWidth(Canvas& canvas, const TDiagramRoute& route) const;
  // The area the layout gives the label: its width placed by the alignment,
  // from Top to Bottom; for rotated text the bounds of that box turned about
  // the reference point.
  QRect LayoutRect(Canvas& canvas, const TDiagramRoute& route) const;
};

// Larger y first.
bool CompareTimingsLabels(const TTimingsLabels& a, const TTimingsLabels& b);

// One label as the layout sees it; list sorted by y, larger first. Rotated
// text reaches beyond its height: rise pixels further up, drop further down.
struct LabelSpan {
  int y = 0;
  int height = 0;
  bool immobile = false;
  int rise = 0;
  int drop = 0;
  int top() const { return y - height / 2 - rise; }
  int bottom() const { return y + height / 2 + drop; }
};
// The span of a label of the given height whose text runs runWidth pixels
// at the escapement (tenths of a degree) from its reference point, placed by
// the alignment flags: the vertical bounds of its box turned about that
// point. Unrotated text keeps its height.
LabelSpan RotatedLabelSpan(int y, int height, int runWidth, int escapement, int textAlign, bool immobile);
// Two passes: a movable label overlapping only the one below moves up by the
// overlap, one overlapping only the one above moves down; otherwise it stays.
// Movable labels still overlapping after them (labels at one height, the
// first or last label) are then stacked apart when they fit between the
// immobile labels around them; labels already clear keep their place.
void LayOutLabelSpans(std::vector<LabelSpan>& spans);

using TimingsLabelList = std::vector<std::unique_ptr<ITimingsLabel>>;

// Adds a label to a list and returns it for the caller to fill in.
TTimingsLabels& AddTimingsLabel(TimingsLabelList& list, int xPixel, int phaseNo, const QString& text, int yPixel);

// Sorts and lays out the list (y values change), without drawing. Rotated
// labels are measured on measure, or without one by their fonts' metrics.
void LayOutTimingsLabels(TimingsLabelList& list, const TDiagramRoute& route, Canvas* measure = nullptr);

// Lays out and draws one list, then empties it.
void DrawAllTimingsLabels(Canvas& canvas, TDiagramRoute& route, TimingsLabelList& list);

// Label width as the pipeline asks it, measured on the canvas being drawn.
int TimingsLabelWidth(const ITimingsLabel& label);
// The canvas the label widths are measured on during a drawing.
void SetLabelMeasureCanvas(Canvas* canvas);
