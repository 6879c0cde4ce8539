/*
 * Implements the window interface for tests: getters return constants or the public fields a test
 * sets beforehand, and some commands only raise a counter the test reads afterwards.
 */
#pragma once
// A diagram window without a screen: fixed position and size, the zoom and
// density the test sets, and counts of the calls tests look for.
#include <QString>

#include "model/DiagramRoute.h"

class FakeDiagramWindow : public IDiagramWindow {
 public:
  QString caption;
  int zoom = 100;
  int ppi = 96;
  // The counters never reset themselves, so a test of one step must compare with the value before
  // it.
  int redraws = 0;
  int detached = 0;
  int layerOrders = 0;
  QString Caption() const override { return caption; }
  void SetCaption(const QString& c) override { caption = c; }
  int Left() const override { return 0; }
  int Top() const override { return 0; }
  int Width() const override { return 0; }
  int Height() const override { return 0; }
  TWindowState WindowState() const override { return wsNormal; }
  // The geometry and state setters drop their argument: after SetLeft(50), Left() still gives 0.
  void SetLeft(int) override {}
  void SetTop(int) override {}
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  void SetWindowState(TWindowState) override {}
  int PixelsPerInch() const override { return ppi; }
  int ScalingFactor() const override { return zoom; }
  bool VertScrollVisible() const override { return false; }
  int VertScrollPosition() const override { return 0; }
  int VertScrollRange() const override { return 0; }
  int VertScrollVisibleHeight() const override { return 0; }
  void RedrawDiagram() override { ++redraws; }
  // Leaves redraws unchanged, so redrawing a single intersection can't be seen through the
  // counters.
  void RedrawIntersection(IntersectionLink*) override {}
  void UpdateDrawLayerOrder() override { ++layerOrders; }
  void UpdateWindow() override {}
  void DetachFromDiagram() override { ++detached; }
};
