#pragma once
// What the intersection editor, its validation and its apply ask of the
// program, as the program answers it (installed by InstallIntersectionEditor).
#include "network/IntersectionEditHooks.h"
#include "network/windows/EditIntersectionDlg.h"

class TShellIntersectionEditHost : public IIntersectionEditHost {
 public:
  bool AverageGPSPosition(const TDiagramRoute& route, IntersectionLink* node) override;
  QString CommonIDGeographicWarning(TDiagramRoute* route, IntersectionLink* node) override;
  // The offers change the open editor's working copy.
  bool CheckStraightLineDistances(TDiagramRoute* route, IntersectionLink* node, bool exiting) override;
  // Without the main window the message sink asks.
  bool ShowFindings(const QStringList& lines, const QString& question, int helpContext) override;
  bool AskIDIncrement(const QString& text, int& signedStep) override;
};

// The editor's plan switching, cycle timer line, lane-group and coordinates
// dialogs, turning-movement counts and trip-log values.
class TShellEditIntersectionDlgHost : public IEditIntersectionDlgHost {
 public:
  void RegisterSelector(ITimingPlanSelector* selector) override;
  void UnregisterSelector(ITimingPlanSelector* selector) override;
  bool CycleTimerShown() override;
  bool OffersStartUpLostTimeFromTripLogs() override { return true; }
  bool StartUpLostTimeFromTripLogs(TDiagramRoute* route, IntersectionLink* node, DirectionIndex direction,
                                   double& seconds) override;
  bool OffersTurningMovementCounts() override { return true; }
  bool ReadTurningMovementCountFile(QWidget* owner, const QString& fileName, TDiagramRoute* route,
                                    TPseudoStaticIntersectRecord& workingCopy) override;
  bool OffersLaneGroupParameters() override { return true; }
  int LaneGroupParameters(QWidget* owner, LaneGroupIndex laneGroup, DirectionIndex direction,
                          TPseudoStaticIntersectRecord& workingCopy, IntersectionLink* node,
                          TDiagramRoute* route) override;
  bool OffersGPSPositions() override { return true; }
  int GPSPositions(QWidget* owner, TDiagramRoute* route, IntersectionLink* node, const QString& name,
                   bool& checkDistances) override;
  bool TripLogAvailability(TDiagramRoute* route, IntersectionLink* node, bool speedAvailable[2],
                           bool startUpLostTimeAvailable[2]) override;
  bool ValueFromTripLogs(QWidget* owner, TTripLogValueKind kind, TDiagramRoute* route, IntersectionLink* node,
                         DirectionIndex direction, double& value) override;
  bool OffersLinkColorOfSpeed() override { return true; }
  bool LinkColorOfSpeed(double referenceMph, double measuredMph, TColor& color) override;
};
