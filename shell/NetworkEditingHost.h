#pragma once
// What the network edits ask of the main window, as the program answers it
// (installed by InstallModel). Each answer finds the main window when called
// and answers as the null object does when there is none.
#include "model/NetworkEditing.h"

class TShellNetworkEditingHost : public INetworkEditingHost {
 public:
  bool AskNumberOfIntersections(int& count, ArtOrientationIndex& orientation) override;
  bool ConfirmRemoveOnlyDiagram() override;
  void CreateDiagramWindow(TDiagramRoute& route, int index, bool promptlyVisible) override;
  void ZoomDiagramToFit(TDiagramRoute& route) override;
  void ActivateDiagramWindow(TDiagramRoute& route) override;
};
