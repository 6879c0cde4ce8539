#pragma once
// What the UTDF conversions ask of the windows, as the program answers it
// (installed by InstallUtdf). Without the main window nothing is asked: the
// splits come from the Maximum Green times and the warnings are stored.
#include "utdf/UtdfConversions.h"

class TShellUtdfConversionHost : public IUtdfConversionHost {
 public:
  bool SetSplitsSource(uint8_t& Source) override;
  void DefaultDesktopDocking() override;
  bool LayoutTheGrid() override;
  bool ShowWarnings(const QString& Label, const QStringList& Lines) override;
};
