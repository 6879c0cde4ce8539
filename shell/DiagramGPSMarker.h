#pragma once
// The live GPS marker of the diagram windows: where the receiver's fix puts
// the vehicle on the topmost diagram, with its speed line, mark lines, the
// "GPS Offset" panel and the arrival status the GPS view's sounds follow.
#include <QImage>
#include <QLine>
#include <cstdint>

class TDiagramForm;

// From the receiver's current fix, on the topmost visible diagram window.
void UpdateTopDiagramGPSMarker();
// While a trip is being recorded, every diagram window that may show it
// draws it anew with its newest point (one not shown, once it shows), so
// that its line keeps up with the marker.
void RedrawRecordedTripLog();
// The same on one window; false when the fix cannot be shown there.
bool UpdateDiagramGPSMarker(TDiagramForm& Window);

// The width of the image marker of a GPS image style; 0 for the drawn one.
int GPSMarkerImageWidth(uint8_t ImageStyle);
// Which way the vehicle image faces (1 left, 2 right): the speed line's
// direction, kept from Previous while it stands; at first, right when the
// line lies in the left half of the paint box.
int GPSMarkerImageIndex(int Previous, QLine SpeedLine, int PaintBoxWidth);
// The vehicle image of Width pixels facing as Index says.
QImage GPSMarkerImage(int Width, int Index);
