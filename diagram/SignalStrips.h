#pragma once
// The two signal strips of an intersection on a diagram, one per artery
// direction, showing along the time axis when the direction's through
// movement has green, yellow and red (and what the rest of its ring runs),
// and the labels beside them: the offset mark, splits and volumes.
//
// The geometry is computed first (BuildStripPlan, pure over the model) and
// then painted, so that tests can check it without a device.
#include <vector>

#include <QString>

#include "appbase/PreferenceRecords.h"
#include "model/MovementSequences.h"

class Canvas;
class TDiagramRoute;
struct IntersectionLink;

// One intersection's cycle in drawing units (current timing plan).
struct LocalCycleUnits {
  double C = 1;     // local cycle, seconds
  double p = 100;   // percent per second
  double Vmax = 0;  // local percent visible
  double q = 0;     // pixels per local percent
  double s = 0;     // local cycle start offset, seconds
};
LocalCycleUnits GetLocalCycleUnits(TDiagramRoute& route, IntersectionLink& link);

// Shift of direction d's strip, percent of the local cycle: in a
// time-location diagram the travel time from the direction's start; in every
// diagram minus the local cycle start offset.
double StripTimeShift(const TDiagramRoute& route, const IntersectionLink& link, DirectionIndex d,
                      const LocalCycleUnits& u);

// The cross-street approach in the right-bound direction's ring, from ring
// 1's approaches (a, b).
DirectionIndex RightBoundRingPartner(DirectionIndex a, DirectionIndex b);

// The direction's through is controlled normally and its split is at most
// 99.9 percent.
bool DirectionHasStrip(const TDiagramRoute& route, const IntersectionLink& link, DirectionIndex d);

// A painted piece of a strip, from y start (lower on screen) up to y end.
struct StripPaintSegment {
  int YStart = 0;
  int YEnd = 0;
  DiagramAttrIndex Color = DARedTime;
  bool Hatched = false;  // dual left: pattern in Color on the background
};
// Where one ring record lies on the strip (one per repetition).
struct StripRecordSpan {
  int Record = 0;
  int YStart = 0;
  int YEnd = 0;
};
struct StripPlan {
  SequenceOfMovements Sequence;
  std::vector<StripRecordSpan> Spans;
  std::vector<StripPaintSegment> Paint;
};
// The strip of direction d walked through its ring from the start of green,
// one repetition after another, until the visible cycles are passed. False
// (nothing to draw) for an empty ring or one whose splits add up to nothing.
bool BuildStripPlan(const TDiagramRoute& route, const IntersectionLink& link, DirectionIndex d,
                    const LocalCycleUnits& u, double t, StripPlan& plan);

// "N", "NB", "T", "BL"...: the letters of a label's prefix (empty for style 0).
QString MovementLabelPrefix(const TDiagramRoute& route, const IntersectionLink& link, DirectionIndex d, MovementIndex m,
                            int labelStyle);
// Text of a split label (without the phase number), in the display unit set
// by SetUpCycLenUnitConversionFactors.
QString SplitLabelText(const TDiagramRoute& route, const IntersectionLink& link, DirectionIndex d, MovementIndex m,
                       const LocalCycleUnits& u, const QString& unitSuffix);
// Text of the offset mark; s is the local cycle start offset in seconds.
QString OffsetLabelText(const IntersectionLink& link, double s);

// Strips and labels of one intersection.
void DrawIntersection(Canvas& canvas, TDiagramRoute& route, IntersectionLink& link);
