#pragma once
// What a trip-log plot asks of the main window and the trip-log hint, as
// the program answers it (installed by InstallAnalysis).
#include "analysis/windows/TripLogPlotForm.h"

class TShellPlotFormHost : public IPlotFormHost {
 public:
  void ShowDistanceWarning(QWidget* parent, const QString& lines, int helpContext) override;
  void SetPositionText(const QString& x, const QString& y) override;
  void ShowNetworkView() override;
  void TripLogInfoPoint(QWidget* control, QPoint point) override;
  void DestroyingTripLogInfoPointControl(QWidget* control) override;
};
