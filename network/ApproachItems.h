#pragma once
// The items the network view shows on the approaches of every intersection
// (lanes, volumes, splits, speeds and travel times per speed category, the
// direction assigned to "Forward", distances, one-way and exclusive-control
// designations, phase sequences, band actions), one kind at a time as the
// network record's ApproachDisplayOption chooses. What an approach shows is
// worked out apart from painting it, so that both can be checked alone.
#include <QPoint>
#include <QString>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "diagram/GraphicsDataModule.h"
#include "diagram/MovementArrow.h"
#include "network/NetworkGeometry.h"

class Canvas;
class TDiagramRoute;
struct IntersectionLink;

// The perpendicular mapping of approaches: DIRight to DIOutof, DILeft to
// DIInto, DIInto to DIRight, DIOutof to DILeft.
DirectionIndex PerpendicularApproach(DirectionIndex a);
DirectionIndex OppositeApproach(DirectionIndex a);

// Centre of the k-th movement slot of an approach whose direction of travel
// is C (radians, counter-clockwise, y up), relative to the intersection at
// xy on a y-down surface; f is 0.5 for lanes and 0.6 otherwise, side 1 for
// right-hand and -1 for left-hand drive, S the arrow size, along the slots'
// distance upstream in arrow sizes.
QPoint ApproachSlotCentre(QPoint xy, double C, int k, double f, int side, int S, double along = 1.8);
// Text escapement (tenths of a degree) of direction C, brought by half
// turns into [-88.5, 91.5) degrees.
int ApproachTextEscapement(double C);
// Whether text of direction C and escapement e is aligned baseline-left.
bool ApproachTextAlignedLeft(double C, int escapementTenths, bool reversed);

// One movement slot of an approach item.
struct ApproachItemSlot {
  int Movement = 0;  // 0 left turn, 1 through, 2 right turn
  TArrowMovementIndex Arrow = AMThrough;
  QString Text;
  bool PermittedLeft = false;  // a permitted-left arrow in the same slot
  TPadlockImageStateIndex Lock = piNone;
};

// What one approach of an intersection shows for a text item (every option
// but lanes and band actions): the approach whose data are used, whether the
// reversed speed layout applies and the slots in drawing order. Empty when
// the approach shows nothing.
struct ApproachItemPlan {
  DirectionIndex J = DIRight;
  bool Reversed = false;
  std::vector<ApproachItemSlot> Slots;
};
ApproachItemPlan PlanApproachTextItem(TDiagramRoute* Route, IntersectionLink* Intersect, DirectionIndex Approach,
                                      TNetworkApproachDisplayOptions Option);

// A band-action slot: the band source's arrow, its slot number and the
// approach J whose movement it belongs to.
struct BandActionSlot {
  BandSourceIndex Source = BSThrough;
  TArrowMovementIndex Arrow = AMThrough;
  int Slot = 0;
  DirectionIndex J = DIRight;
  QString Text;
};
std::vector<BandActionSlot> PlanBandActions(TDiagramRoute* Route, IntersectionLink* Intersect, DirectionIndex Approach,
                                            TSpeedCategoryIndex Category);

// Whether the approach is drawn at all: the artery approaches always, a
// cross-street approach only when no perpendicular artery draws it, never
// when its through movement is not served.
bool ApproachIsDrawn(TDiagramRoute* Route, IntersectionLink* Intersect, DirectionIndex Approach);

// Paints the chosen item on every approach of every intersection: installed
// as the network painting's approach-item layer.
void DrawApproachItems(Canvas& canvas, const NetworkViewGeometry& g);
