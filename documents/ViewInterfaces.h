#pragma once
// What the main window asks of its views without knowing their classes. A
// view that does not implement an interface simply takes no part: no zoom,
// no paging, no timing-plan questions. No widget header here: the logic that
// drives these interfaces is tested without windows.
#include <QString>
#include <QStringList>
#include <vector>

class TDiagramRoute;
struct IntersectionLink;

// A view or dialog that shows per-plan values. Views register themselves with
// the main window's timing-plan switcher (explicitly, whoever owns them).
class ITimingPlanSelector {
 public:
  virtual ~ITimingPlanSelector() = default;
  // May the current plan change now? A view that refuses explains why itself.
  virtual bool CanChangeTimingPlan() = 0;
  virtual void BeforeTimingPlanChange() = 0;
  virtual void AfterTimingPlanChange() = 0;
};

class IZoomable {
 public:
  virtual ~IZoomable() = default;
  // Integer percent.
  virtual int GetScalingFactor() const = 0;
  virtual void SetScalingFactor(int Value) = 0;
  virtual bool GetScaleToFit() const = 0;
  virtual void SetScaleToFit(bool Value) = 0;
};

class IPageDividable {
 public:
  virtual ~IPageDividable() = default;
  // 0-based current page.
  virtual int GetPage() const = 0;
  virtual void SetPage(int Page, bool Redraw) = 0;
  virtual int GetPageCount() const = 0;
};

enum TActiveFormStatus { afActivate, afDeactivate };

// ---------------------------------------------------------------------------
// Views

enum class TViewKind {
  DiagramWindow,
  TripLogPlot,
  TravelTimeReport,
  TripLogDetailTable,
  NetworkView,
  GPSView,
  Outline,
  Other
};

// What the main window needs of a view. A view implements IZoomable,
// IPageDividable or ITimingPlanSelector beside it when it supports them.
class IActiveView {
 public:
  virtual ~IActiveView() = default;
  virtual TViewKind ViewKind() const = 0;
  virtual bool IsViewVisible() const = 0;
  virtual bool IsViewMinimized() const { return false; }
  // Diagram window: its diagram, nullptr when its index is no longer valid.
  // Arterial outline and network view: the selected diagram, if any.
  virtual TDiagramRoute* ViewDiagram() const { return nullptr; }
  // Diagram window and network view: the selection state is "intersection".
  virtual bool IntersectionSelectionState() const { return false; }
  // Arterial outline and network view: the selected intersection, if any.
  virtual IntersectionLink* SelectedIntersection() const { return nullptr; }
  // Diagram window and network view: take the zoom of the zoom box entry.
  // ArbitraryChange is false when the closed box was stepped (arrow keys);
  // the view may then treat the change as a step from its own zoom.
  virtual void SetScaleFactorFromMainWindow(int /*ScaleBoxIndex*/, bool /*ArbitraryChange*/) {}
};

// ---------------------------------------------------------------------------
// Zoom box

inline constexpr const char* kZoomToFitText = "To Fit";
inline constexpr const char* kZoomLabelText = "Zoom: ";

// "To Fit" at index 0, then the percentages (value 0 stands for "To Fit").
class ZoomBoxModel {
 public:
  ZoomBoxModel();
  // The percentages computed with the ratio 2^0.2, rounded to two significant
  // digits times five (halves to even), from 20 % or less up to 9800 % or more.
  static std::vector<int> ComputeZoomPercentages();

  int Count() const { return int(values_.size()); }
  QStringList Items() const;
  // 0 for "To Fit" and for an index outside the list.
  int Value(int index) const;
  // 0 for fit; else the entry with that percentage; -1 when none has it.
  int GetZoomIndex(bool ScaleToFit, int ScalingFactor) const;
  // Index 0 or outside the list means fit; otherwise ScalingFactor becomes
  // the entry's value (left unchanged when fitting).
  void GetScaleFactor(int ScaleIndex, bool& ScaleToFit, int& ScalingFactor) const;

  // The box's state; the widget mirrors it.
  int ItemIndex = -1;
  bool Enabled = false;
  bool IsScaleBoxArbitraryChange = false;

 private:
  std::vector<int> values_;  // [0] = 0 for "To Fit"
};

// The zoom percentages of the tool bar's box; the box lists the same ones.
const ZoomBoxModel& ZoomEntries();
