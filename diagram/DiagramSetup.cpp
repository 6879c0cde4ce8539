/*
 * Connects the drawing code to the hooks of the model and the clipboard at program start, and
 * separately fills a caller's table with the built-in fonts of a new diagram.
 */
#include "diagram/DiagramSetup.h"

#include "diagram/DrawDiagram.h"
#include "diagram/GreenBandDrawing.h"
#include "diagram/NamesAndTimeGrid.h"
#include "diagram/PictureExport.h"
#include "diagram/PlatoonFlowDrawing.h"
#include "diagram/Scales.h"
#include "diagram/SignalStrips.h"
#include "documents/AgencyLogo.h"
#include "documents/NetworkClipboard.h"
#include "model/DiagramRoute.h"
#include "model/NetworkEditing.h"

void PreferredDiagramFonts(FontRecord (&fonts)[kFontLocationCount]) {
  struct Default {
    FontLocationIndex Location;
    int Size;
    uint8_t Style;  // bit 0 bold, bit 1 italic
  };
  static constexpr Default kDefaults[kFontLocationCount] = {
      {FLDiagram, 12, 1}, {FLIntersection, 9, 0}, {FLBandSpeed, 8, 2}, {FLSplit, 8, 0}};
  // Each row carries its own slot index, so the rows need not follow the order of the enum.
  for (const Default& d : kDefaults) {
    FontRecord& f = fonts[d.Location];
    f.Clear();
    f.Name.set(QStringLiteral("Arial"));
    f.Size = d.Size;
    f.Style = d.Style;
  }
}

namespace {

// A copied diagram carries its pictures for other programs.
class DiagramClipboardPictures : public IClipboardCopyServices {
 public:
  void AddDiagramPictures(TDiagramRoute& route, QMimeData& data) override { ::AddDiagramPictures(route, data); }
};

}  // namespace

void InstallDiagramDrawing() {
  InstallScalesInDiagramRoutes();
  InstallPictureWriters();
  // Static because the clipboard code is handed a pointer to it, which has to stay valid after
  // this function returns.
  static DiagramClipboardPictures pictures;
  SetClipboardCopyServices(&pictures);
}
