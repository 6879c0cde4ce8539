#pragma once
// Whether a vehicle on a diagram's artery will arrive within the through
// band of the signal ahead: the status the GPS view's alert sounds follow.
#include "gps/GPSSession.h"
#include "model/NeighbourServices.h"

class TDiagramRoute;

// The arrival status from percentages of the cycle: A the arrival at the
// signal ahead, B and E the begin and end of its through band, Q the
// tolerance. The late tests follow the early ones and win.
TAcceptanceBandIndex ArrivalStatus(double A, double B, double E, double Q);
// The same for a fix mapped onto Diagram at SpeedMps.
TAcceptanceBandIndex ComputeArrivalStatus(const TDiagramRoute& Diagram, const TGPSPositionMapping& Mapping,
                                          double SpeedMps, double SecondsOfTolerance);
