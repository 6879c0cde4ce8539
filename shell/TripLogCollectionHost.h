#pragma once
// What the trip-log collection asks of the main window while recording, as
// the program answers it (installed by InstallTripLog).
#include "triplog/TripLogCollection.h"

class TShellTripLogCollectionHost : public ITripLogCollectionHost {
 public:
  bool SaveDiagram() override;
  bool OffersFileNew() override { return true; }
  void FileNew() override;
  // Over the selection panel until a save succeeds: while recording the
  // driver needs this more than the selection.
  void ShowTripLogSaveProblem(const QString& text) override;
  void AnimateLoggingIcon() override;
};
