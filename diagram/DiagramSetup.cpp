#include "diagram/DiagramSetup.h"

#include "diagram/GreenBandDrawing.h"
#include "diagram/NamesAndTimeGrid.h"
#include "diagram/PictureExport.h"
#include "diagram/PlatoonFlowDrawing.h"
#include "diagram/Scales.h"
#include "diagram/SignalStrips.h"
#include "documents/NetworkClipboard.h"
#include "model/DiagramRoute.h"
#include "model/NetworkEditing.h"

void InstallDiagramDrawing() {
  InstallScalesInDiagramRoutes();
  InstallSignalStripLayers();
  InstallGreenBandLayer();
  InstallNamesAndTimeGridLayers();
  InstallPlatoonFlowDrawing();
  InstallPictureWriters();
  ClipboardCopyServices().AddDiagramPictures = [](TDiagramRoute& route, QMimeData& data) {
    AddDiagramPictures(route, data);
  };
  NetworkEditingHooks& edit = NetworkEditingServices();
  edit.ResetHScale = [](TDiagramRoute& route) { ResetHScale(route, route.CharacterFont, route.DiagramStatic); };
  edit.SynchronizeTheScales = [] { SynchronizeTheScales(nullptr); };
}
