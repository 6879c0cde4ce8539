#pragma once
// What the open and save road needs of the main window and its views, as
// the program answers it (installed by InstallDocuments).
#include "documents/FileDispatch.h"

class TShellFileDispatch : public IFileDispatchServices {
 public:
  void SetBusy(bool busy) override;
  void BringDiagramToFront(TDiagramRoute& route) override;
  void ResetWindowScaleFactor(TDiagramRoute& route) override;
  void MaximizeSoleView(TDiagramRoute& route) override;
  QPoint DiagramWindowOriginLimit() override;
  // The desktop's recent-documents list; a list that cannot be written is
  // the desktop's loss, not the document's.
  void AddToRecentDocuments(const QString& fileName) override;
  void DoRoutineUpdateCheck() override;
  bool GpsReceiverActive() override;
  void StoreNetworkViewState(TNetworkStaticRecord& rec) override;
  void StoreGpsViewState() override;
};
