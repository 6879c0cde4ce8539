#pragma once
// The live GPS marker of the diagram windows: where the receiver's fix puts
// the vehicle on the topmost diagram, with its speed line, mark lines, the
// "GPS Offset" panel and the arrival status the GPS view's sounds follow.
class TDiagramForm;

// From the receiver's current fix, on the topmost visible diagram window.
void UpdateTopDiagramGPSMarker();
// The same on one window; false when the fix cannot be shown there.
bool UpdateDiagramGPSMarker(TDiagramForm& Window);
