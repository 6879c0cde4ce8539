#pragma once
// What the network view and the arterial outline need of the main window, as
// the program answers it (installed by InstallNetwork). Each answer finds the
// main window when called and answers as without one when there is none.
#include "network/ConnectDotsOverlay.h"
#include "network/NetworkLayout.h"
#include "network/NetworkPainting.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"

class TShellNetworkViewHost : public INetworkViewHost {
 public:
  void Registered(TNetworkView& view) override;
  void Unregistered(TNetworkView& view) override;
  std::optional<int> ZoomBoxIndex() override;
  void SetZoomBoxIndex(int index) override;
  void BringToFore(QDockWidget& dock) override;
  QRect MainClientRect() override;
  bool HasTripLogs() override;
  void ViewDiagram(TDiagramRoute& route, IntersectionLink* node, bool ViewAllDiagrams) override;
  // The dropped intersection is linked onto the one it was dropped on, as
  // the Edit menu's command links the selected one to the other.
  void LinkIntersections(TDiagramRoute& route1, IntersectionLink& node1, TDiagramRoute& route2,
                         IntersectionLink& node2) override;
  void ShowPreferencePage(int page) override;
  QAction* MainWindowAction(const QString& name) override;
  void CreateAnnotation(TNetworkView& view, QPoint point) override;
  bool BeginAnnotationEditAt(TNetworkView& view, QPoint point) override;
  void EndAnnotationEdit(TNetworkView& view) override;
  // Without the main window the question goes through the message sink.
  int ConfirmWithList(const QString& Question, const QStringList& Lines, int HelpContext) override;
  TBalloonHintTargetType SelectTripLogPointAt(const NetworkViewGeometry& geometry, QPoint Cursor, int& Best,
                                              QPoint& At) override;
  void HighlightTripLogPointsInRect(const NetworkViewGeometry& geometry, QPoint Press, QPoint Release) override;
};

class TShellDiagramOutlineHost : public IDiagramOutlineHost {
 public:
  void Registered(TDiagramOutlineDlg& outline) override;
  void Unregistered(TDiagramOutlineDlg& outline) override;
  // Without the main window the distance stays the middle of the gap.
  bool AskNewIntersectionDistance(IntersectionLink* left, IntersectionLink* right, float& distance) override;
};

// The trip logs' traces, stops and colour legends on the network view
// (installed with the trip logs).
class TShellNetworkPaintLayers : public INetworkPaintLayers {
 public:
  void DrawTripLogs(Canvas& canvas, const NetworkViewGeometry& geometry) override;
  void DrawStops(Canvas& canvas, const NetworkViewGeometry& geometry) override;
  std::optional<QRect> DrawLegends(Canvas& canvas, const QRect& visible) override;
};

// The open connect-dots window and the balloon hints of the data module
// (installed with the connect-dots window).
class TShellConnectDotsViewHost : public IConnectDotsViewHost {
 public:
  IConnectDotsOverlay* OpenWindow() override;
  void HintPoint(QWidget* control, QPoint point) override;
};

// The layout's status text in the main window's first status panel.
class TShellNetworkLayoutHost : public INetworkLayoutHost {
 public:
  void ShowStatusText(const QString& text) override;
};
