#pragma once
// The one routine that draws an arterial diagram (time-space, platoon
// progression or time-location) on any canvas: window, image, printer page,
// PDF, enhanced metafile. It sets up the frame and scales of the diagram's
// DrawingParameterRecord, then paints its layers in a fixed order, each later
// layer over the earlier ones.
//
// The layers of this library (strips and labels, bands, platoon flows, names
// and time grid, logos, movement arrows) are called directly, through a
// TDiagramLayers; the trip logs through DiagramLayerServices(), and each
// annotation draws itself.
//
// Drawing keeps module-wide state (DrawState()) and runs on the main thread,
// one drawing at a time.
#include <memory>
#include <vector>

#include <QImage>
#include <QRect>
#include <QString>

#include "appbase/NetworkRecords.h"
#include "appbase/PreferenceRecords.h"

class Canvas;
class TDiagramRoute;
class ITimingsLabel;
class IDiagramAnnotation;
struct IntersectionLink;

// What a split-arrow set is built for; a change of any part rebuilds it.
struct SplitArrowKey {
  int BoxSize = -1;
  bool Screen = false;
  bool LeftHandDrive = false;
  TColor Color = 0;
  bool operator==(const SplitArrowKey&) const = default;
};

struct DrawingState {
  TDiagramRoute* Route = nullptr;  // the diagram being drawn
  bool IsMetafileCanvas = false;
  bool IsScreenCanvas = false;
  bool IsWindowCanvas = false;
  bool IsPlotterCanvas = false;
  bool DirectFlowDrawing = false;
  bool GreenDiffersFromBackground = false;
  int SplitArrowBoxSize = -1;
  int ArrowPenWidth = 1;
  bool HighDensityFlowPatterns = false;  // SatFlowPatternHighDens, else LowDens
  int DualLeftBrush = 0;                 // entry of DualLeftBrushArray
  QString VolumeUnitText;
  bool PartialFlowRedraw = false;
  QRect LabelClipRect;
  double DispersionTimeFactor = 0;  // flow model: 0.8 x 3600/5280 x 60 / cycle
  SplitArrowKey ArrowKey;
  int ArrowRebuildCount = 0;
  bool Drawing = false;
};
DrawingState& DrawState();

// Set by the diagram window around its paint; drawing through an off-screen
// bitmap is allowed only while it is true.
extern bool BufferedDrawingAllowed;

// Density class 0 to 5 of a platoon flow -> colour table entry.
extern const DiagramAttrIndex DensityColorAttr[6];

// A logo placed at one of the six page anchors (0 top-left, 1 bottom-left,
// 2 top-centre, 3 bottom-centre, 4 top-right, 5 bottom-right).
struct HeaderFooterLogo {
  double WidthInches = 0;
  double HeightInches = 0;
  QImage Picture;
};

// What the pipeline fills in the shell's split-arrow objects.
struct SplitArrowSettings {
  int BoxSize = 0;
  int PenWidth = 1;
  QColor Color;
  QColor Background;
  bool Screen = false;
  bool LeftHandDrive = false;
};

// What the trip logs draw on a diagram, and keep of its intersections. The
// trip-log library implements it; until one is installed nothing is drawn or
// kept.
class IDiagramLayerServices {
 public:
  virtual ~IDiagramLayerServices() = default;
  // Every trip log of the document draws itself on the diagram.
  virtual void DrawEachTripLog(Canvas& canvas, TDiagramRoute& route);
  // Refreshes an intersection's average geographic position.
  virtual void RefreshGPSCartesianCoordinates(const TDiagramRoute& route, IntersectionLink& node);
};
IDiagramLayerServices& DiagramLayerServices();
// nullptr puts the null object back.
void SetDiagramLayerServices(IDiagramLayerServices* services);
bool DiagramLayerServicesInstalled();

// The layers DrawDiagram paints, in its order. Each draws what its routine of
// this library (or, for trip logs and annotations, the services above) draws; a
// picture of only some of them (one that watches the order or the clips)
// derives and overrides the others.
class TDiagramLayers {
 public:
  virtual ~TDiagramLayers() = default;
  // Names, text rows and title row; cycle-boundary lines and time markers.
  virtual void WriteIntersectionNames(Canvas& canvas, TDiagramRoute& route);
  virtual void WriteDiagramTitle(Canvas& canvas, TDiagramRoute& route);
  virtual void DrawT0Lines(Canvas& canvas, TDiagramRoute& route);
  virtual void DrawTimeMarkers(Canvas& canvas, TDiagramRoute& route);
  // Platoon flows and queues of both directions.
  virtual void DrawPlatoonDensity(Canvas& canvas, TDiagramRoute& route);
  virtual void DrawAllGreenBands(Canvas& canvas, TDiagramRoute& route, bool allClipped, bool filled);
  // Signal strips of one intersection; fills its two label lists.
  virtual void DrawIntersection(Canvas& canvas, TDiagramRoute& route, IntersectionLink& link);
  // Pixel width of a timing label as it will be drawn.
  virtual int TimingsLabelWidth(const ITimingsLabel& label);
  // Lays out and draws one label list (side 0 left, 1 right of the intersection).
  virtual void DrawAllTimingsLabels(Canvas& canvas, TDiagramRoute& route, IntersectionLink& link, int side);
  virtual void DrawEachTripLog(Canvas& canvas, TDiagramRoute& route);
  virtual void DrawAnnotation(Canvas& canvas, TDiagramRoute& route, IDiagramAnnotation& annotation);
};

// The applicable logo of the document's set at an anchor, when it has a
// visible picture.
bool ApplicableVisibleLogo(int anchor, HeaderFooterLogo& logo);

// Width in pixels of the diagram window's GPS offset panel.
inline constexpr int kGPSOffsetPanelWidth = 65;

// Every layer; with layers, those layers.
void DrawDiagram(TDiagramRoute& route, Canvas& canvas);
void DrawDiagram(TDiagramRoute& route, Canvas& canvas, TDiagramLayers& layers);
void InitDrawFrameParameters(Canvas& canvas, TDiagramRoute& route);

// The time axis can be drawn: vertical scale and network cycle are usable.
bool TimeAxisUsable(const TDiagramRoute& route);

void SetClipRect(Canvas& canvas, const QRect& rect);
void SetCharFontParameters(Canvas& canvas, const TDiagramRoute& route, FontLocationIndex location, bool inForeground);
void DrawHeadersAndFooters(Canvas& canvas, TDiagramRoute& route);
void DrawTripLogs(Canvas& canvas, TDiagramRoute& route, TDiagramLayers& layers);
void DrawAnnotations(Canvas& canvas, TDiagramRoute& route, TDiagramLayers& layers);
// The label pass: neighbours' labels that do not fit side by side are laid
// out as one list, then each intersection's lists are drawn and emptied.
void DrawTimingLabelLists(Canvas& canvas, TDiagramRoute& route, TDiagramLayers& layers);

// Header and footer heights in inches of the applicable visible logos.
void GetHeaderFooterMargins(double& topMargin, double& bottomMargin);

// Module start and end: the arrow cache is marked stale / released.
void CreateSplitArrows();
void DestroySplitArrows();
// Back to the state at program start (tests).
void ResetDrawingState();
