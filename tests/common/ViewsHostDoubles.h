#pragma once
// Test doubles of the main window's side of its views: one that passes
// everything on to the host it stands in front of (tests override what they
// watch or answer), and a guard that installs a host and puts the previous
// one back.
#include "shell/ActiveViews.h"

class ForwardingViewsHost : public IActiveViewsHost {
 public:
  explicit ForwardingViewsHost(IActiveViewsHost& next) : next_(next) {}
  bool HasActiveControl() const override { return next_.HasActiveControl(); }
  IActiveView* ActiveControlView() const override { return next_.ActiveControlView(); }
  void CancelTripLogInfoPoint() override { next_.CancelTripLogInfoPoint(); }
  void RebuildNetwork() override { next_.RebuildNetwork(); }
  void RebuildOutline(bool keep) override { next_.RebuildOutline(keep); }
  void RefreshGPSViewArteries(bool keep) override { next_.RefreshGPSViewArteries(keep); }
  void BringToFore(TDiagramRoute& route) override { next_.BringToFore(route); }
  void FreezeDrawing(TDiagramRoute& route, bool frozen) override { next_.FreezeDrawing(route, frozen); }
  void ProcessPendingEvents() override { next_.ProcessPendingEvents(); }
  void SetIntersectionSelectionState(TDiagramRoute& route) override { next_.SetIntersectionSelectionState(route); }

 private:
  IActiveViewsHost& next_;
};

class ScopedViewsHost {
 public:
  ScopedViewsHost(ActiveViews& views, IActiveViewsHost* host) : views_(views), previous_(&views.Host()) {
    views_.SetHost(host);
  }
  ~ScopedViewsHost() { views_.SetHost(previous_); }
  ScopedViewsHost(const ScopedViewsHost&) = delete;
  ScopedViewsHost& operator=(const ScopedViewsHost&) = delete;

 private:
  ActiveViews& views_;
  IActiveViewsHost* previous_;
};
