#pragma once
// The main window's side of its views' bookkeeping, of the timing-plan
// switch's question and of the document commands. The main window owns one
// and installs it while it exists.
#include <optional>

#include "shell/ActiveViews.h"
#include "shell/DocumentCommands.h"

class TCorvantaMainForm;

class TMainWindowHosts final : public IActiveViewsHost, public ITimingPlanQuestions, public IDocumentCommandHost {
 public:
  explicit TMainWindowHosts(TCorvantaMainForm& form) : form_(form) {}

  // IActiveViewsHost
  bool HasActiveControl() const override;
  IActiveView* ActiveControlView() const override;
  bool IsViewInFront(const IActiveView* View) const override;
  void CancelTripLogInfoPoint() override;
  void RebuildNetwork() override;
  void RebuildOutline(bool PreserveNodeExpansions) override;
  void BringToFore(TDiagramRoute& Route) override;
  void FreezeDrawing(TDiagramRoute& Route, bool Frozen) override;
  void ProcessPendingEvents() override;
  void SetIntersectionSelectionState(TDiagramRoute& Route) override;

  // ITimingPlanQuestions
  TNewPlanVolumes AskNewPlanVolumes(const TAddTimingPlanQuestion& Question) override;

  // IDocumentCommandHost
  void ActiveDiagramChange() override;
  void DockNewDiagram(TDiagramRoute& route, bool rightPanel) override;
  bool ChooseUTDFTables(const QString& fileName, int& tablesPrecluded) override;
  void RestoreOriginalCaption() override;
  void DisconnectGPS() override;
  int ClientHeight() const override;

 private:
  TCorvantaMainForm& form_;
};

// The main window's zoom box as the diagram windows and the network view
// meet it: no index without a main window; a choice is applied at once.
std::optional<int> MainZoomBoxIndex();
void SetMainZoomBoxIndex(int index);
