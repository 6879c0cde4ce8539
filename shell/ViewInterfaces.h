#pragma once
// What the main window asks of its views without knowing their classes. A
// view that does not implement an interface simply takes no part: no zoom,
// no paging, no timing-plan questions. No widget header here: the logic that
// drives these interfaces is tested without windows.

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
