#pragma once
// One artery of the network with everything needed to draw it as a diagram:
// its chain of intersections, arterial parameters, one record per timing
// plan, fonts and trip-log plot styles, annotations, drawing state and, when
// it is shown, an observer of its window. The document's diagrams live in
// Diagrams() (model/Diagrams.h).
//
// The window is reached only through IDiagramWindow, so this object carries
// no widget code; the scales, label room, header and footer heights and
// preferred fonts the drawing computes are reached through DiagramScales(); a
// flip or a page change is recorded for undo (model/ModelUndoRecorder.h).
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include <QString>

#include "appbase/NetworkRecords.h"
#include "model/DrawingParameterRecord.h"
#include "model/IntersectionLink.h"
#include "model/NeighbourServices.h"

class TTripLog;

// What the model asks of a diagram's window. The window installs itself with
// SetDiagramForm and detaches itself (or is detached by the diagram's
// destruction) before it goes away.
class IDiagramWindow {
 public:
  virtual ~IDiagramWindow() = default;
  virtual QString Caption() const = 0;
  virtual void SetCaption(const QString& caption) = 0;
  virtual int Left() const = 0;
  virtual int Top() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual TWindowState WindowState() const = 0;
  virtual void SetLeft(int) = 0;
  virtual void SetTop(int) = 0;
  virtual void SetWidth(int) = 0;
  virtual void SetHeight(int) = 0;
  virtual void SetWindowState(TWindowState) = 0;
  virtual int PixelsPerInch() const = 0;
  // Zoom in percent.
  virtual int ScalingFactor() const = 0;
  // The vertical scroll bar of the drawing area.
  virtual bool VertScrollVisible() const = 0;
  virtual int VertScrollPosition() const = 0;
  virtual int VertScrollRange() const = 0;
  virtual int VertScrollVisibleHeight() const = 0;
  virtual void RedrawDiagram() = 0;
  virtual void RedrawIntersection(IntersectionLink* node) = 0;
  virtual void UpdateDrawLayerOrder() = 0;
  // Brings the window's layout up to date (scroll ranges, sizes).
  virtual void UpdateWindow() = 0;
  // The diagram is going away: undock, forget the diagram and release the
  // window later (never re-entering the diagram's destruction).
  virtual void DetachFromDiagram() = 0;
};

// Opaque annotation of a diagram, owned by its list.
class IDiagramAnnotation {
 public:
  virtual ~IDiagramAnnotation() = default;
};

class TDiagramRoute;

// The scales and fonts of diagrams, as the diagram drawing computes them: one
// interface the drawing installs. Until then the null object answers as
// stated.
class IDiagramScales {
 public:
  virtual ~IDiagramScales() = default;
  // Vertical scale (seconds per inch) of a plan with that cycle length.
  // Null: none (the caller keeps the scale it has).
  virtual std::optional<float> ResetVScale(TDiagramRoute& route, int plan, double cycleLength);
  // Recomputes the horizontal scale of a diagram whose AutoHScale is on.
  // Null: nothing.
  virtual void ResetHScale(TDiagramRoute& route);
  // Copies the first diagram's scales to the others. Null: nothing.
  virtual void SynchronizeTheScales();
  // Label space beside the first and last intersections, inches. Null: 0.
  virtual double HorizontalTextSpace(const TDiagramRoute& route);
  // Resets a negative label offset of the first intersection. Null: nothing.
  virtual void ResetFirstDistance(TDiagramRoute& route);
  // Header plus footer height of the document's logo set, inches. Null: 0.
  virtual double HeaderFooterHeightInches();
  // The preferred diagram fonts of new diagrams. Null: the fonts stay as
  // given (zero-filled in a new diagram).
  virtual void PreferredDiagramFonts(FontRecord (&fonts)[kFontLocationCount]);
};
IDiagramScales& DiagramScales();
// nullptr puts the null object back.
void SetDiagramScales(IDiagramScales* scales);
bool DiagramScalesInstalled();


struct TFirstCycleTimes {
  double FirstDisplayedCycleTimeLocalSec = 0;
  double LocalSynchTimeSec = 0;
  double MasterCycleStartTimeOfDayLocalSec = 0;
};

inline constexpr uint8_t kDgmStateLayoutChanged = 1u << 0;
// Chosen for printing or for the timings report.
inline constexpr uint8_t kDgmStateChosen = 1u << 1;
// Being drawn on a printer page. Not bit 2: that one keeps the report's
// "Analyze a subsection of the artery" choice, which printing must not clear.
inline constexpr uint8_t kDgmStatePrinting = 1u << 5;
inline constexpr uint8_t kDgmStateScreenDrawing = 1u << 3;

class TDiagramRoute {
 public:
  struct TFirstCycleDisplayedSettings {
    TFirstCycleTimes FirstCycleTimes;
    TDateTime MySynchedDateTime = 0;
    TDateTime MyFirstCycleTimeUTC = 0;  // 0 = not set
    int32_t MyFirstCycleDisplayed = 0;
    int32_t MyTimingPlan = 0;
    uint8_t MyNetworkCycleOptions = 0;  // set of TNetworkCycleOptions
    bool IsClean = false;
  };

  // A diagram with the defaults of new diagrams; not yet in Diagrams().
  TDiagramRoute();
  ~TDiagramRoute();
  TDiagramRoute(const TDiagramRoute&) = delete;
  TDiagramRoute& operator=(const TDiagramRoute&) = delete;

  QString FCaption;
  TWindowPosition FWindowPosition;
  TFirstCycleDisplayedSettings MyFirstCycleDisplayed;
  TDiagramStaticRecord DiagramStatic;
  std::vector<TDiagramTimingPlanRecord> DiagramTimingPlan;
  FontRecord CharacterFont[kFontLocationCount];
  TColorFontRecord TripPlotCharFont[kTripPlotFontLocationCount];
  QString TripLogPlotTitle[2];
  TTripLogPlotStyle TripLogPlotStyle[2];
  TTripLogPlotPenStyle TripLogPlotPenStyle[2][kTripPlotPenLocationCount];
  ArterialRecord ArterialParameters;
  QString DiagramNotes;
  std::vector<std::unique_ptr<IDiagramAnnotation>> AnnotationList;
  IntersectionLink* FirstIntersect[2] = {};  // [0] first, [1] last
  IntersectionLink* FirstAnalysisIntersect[2] = {};
  IntersectionLink* SaveFirstAnalysisIntersect[2] = {};
  std::vector<IntersectionLink*> SelectedIntersects;
  DrawingParameterRecord DrawingParameter;
  uint8_t DrawLayerOrder[2][5] = {};
  std::vector<float> StartPageDistance;  // feet
  std::vector<TTripLog*> VisibleTripLogs;
  std::vector<TTripLog*> InvisibleTripLogs;
  uint8_t DgmState = kDgmStateLayoutChanged | kDgmStateScreenDrawing;

  IDiagramWindow* DiagramForm() const { return diagramForm_; }
  void SetDiagramForm(IDiagramWindow* form) { diagramForm_ = form; }

  // Window or stored caption; setting also writes ShortNameOfDiagram.
  QString GetCaption() const;
  void SetCaption(const QString& caption);
  int GetLeft() const;
  int GetTop() const;
  int GetWidth() const;
  int GetHeight() const;
  TWindowState GetWindowState() const;
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  void SetWindowState(TWindowState v);
  uint8_t GetDockState() const { return FWindowPosition.DockState; }
  void SetDockState(uint8_t v) { FWindowPosition.DockState = v; }
  // Of the window, else of the screen (96 without one).
  int PixelsPerInch() const;

  bool CanCanvasCopyRect() const;
  // Diagram rectangle in pixels at the device's densities (0: the window's
  // or screen's), zoomed by the window's scaling factor when it has a window.
  TRect GetRect(int devicePpiX = 0, int devicePpiY = 0) const;

  void RedrawDiagram();
  void RedrawIntersection(IntersectionLink* node);
  void UpdateDrawLayerOrder();

  // SpeedType 0 design speed, 8 + (category - 1) for categories 1 to 4.
  void NotifySpeedChanged(int speedType);
  void PathShapeChanged();
  void SetTripLogPlotsFonts(const TColorFontRecord (&plotFont)[kTripPlotFontLocationCount]);
  void SetTripLogPlotsParametersToDefault(int direction);
  void SetTripLogPlotPenStyle(int direction, const TTripLogPlotPenStyle (&pens)[kTripPlotPenLocationCount]);

  void SetCurrentDisplayTime(TDateTime currentDisplayTimeUTC);
  TFirstCycleTimes GetFirstCycleTimes();
  void NotifyCycleCountChanged();
  TDateTime FirstCycleTimeUTC() const { return MyFirstCycleDisplayed.MyFirstCycleTimeUTC; }
  void SetFirstCycleTimeUTC(TDateTime t) { MyFirstCycleDisplayed.MyFirstCycleTimeUTC = t; }
  bool FirstCycleDisplayedIsClean() const { return MyFirstCycleDisplayed.IsClean; }
  void SetFirstCycleDisplayedIsClean(bool v) { MyFirstCycleDisplayed.IsClean = v; }

  void MapGPSCoordinates(IntersectionLink* startingIntersect, const TFullGPSCoordinates& fix,
                         TGPSPositionMapping& mapping) const;

  void FlipOrientation(bool makeUndoOperation);

  int GetPage();
  void SetPage(int newPage, bool makeUndoOperation);
  int GetPageCount();

  // The current plan's diagram record; a default one when the plans are missing.
  TDiagramTimingPlanRecord& CurrentPlanRecord();
  // Analysis range := the whole artery.
  void ResetAnalysisRange();

 private:
  void RecomputePageStarts();
  IDiagramWindow* diagramForm_ = nullptr;
  TDiagramTimingPlanRecord fallbackPlan_;
};
