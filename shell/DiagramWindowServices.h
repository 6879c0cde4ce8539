#pragma once
// What the diagram windows and their editing ask of the program, as the
// program answers it (installed by InstallDiagram). Each routine finds the
// main window when it runs and answers as the null object would while there
// is none.
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"

class TShellDiagramForms : public IDiagramFormServices {
 public:
  bool IsActiveView(const TDiagramForm& form) override;
  std::optional<int> ZoomBoxIndex() override;
  void SetZoomBoxIndex(int index) override;
  int ZoomBoxCount() override;
  bool TripLogHintShowing() override;
  void CancelTripLogHint() override;
  bool GPSTracking() override;
  bool AnyTripLogVisible(const TDiagramRoute& route) override;
  void ShowDiagramParameters(TDiagramRoute& route) override;
  void ShowIntersectionParameters(TDiagramRoute& route, IntersectionLink& node) override;
  void ShowPreferencePage(int page) override;
  void CreateAnnotation(TDiagramRoute& route, double seconds, double feet) override;
  void BeginAnnotationEdit(TDiagramRoute& route) override;
  void EndAnnotationEdit(TDiagramRoute& route) override;
};

class TShellDiagramEditing : public IDiagramEditingServices {
 public:
  void NetworkParameters() override;
  void ShowDiagramPopupMenu(TDiagramForm& window, QPoint screenPoint) override;
  bool DeactivatingView() override;
  void ClearTripLogPointSelections() override;
  // An intersection's column nearer than any point wins.
  void SelectTripLogPointAt(TDiagramForm& window, QPoint point) override;
  void DeleteSelectedTripLogPoint() override;
  void SplitSelectedTripLog() override;
  void SelectTripLogPointsInRect(TDiagramRoute& route, const QRect& rect) override;
  void TripLogInfoPoint(QWidget* control, QPoint point) override;
  bool AnnotationAt(TDiagramRoute& route, QPoint point) override;
};

// Installs both, once.
void InstallDiagramWindowServices();
