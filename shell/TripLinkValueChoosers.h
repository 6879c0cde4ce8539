#pragma once
// The editors' choosers of link values from trip logs: the intersection
// editor's distance, speed, link-colour and offset buttons and the movement
// dialog's start-up lost time button reach them through the editor's host.
#include <QDialog>
#include <functional>

#include "appbase/IntersectionRecords.h"
#include "network/windows/EditIntersectionDlg.h"

class TDiagramRoute;
struct IntersectionLink;

// What the loaded trip logs measure of the link ending at node: the distance
// (result), the speeds per direction and the start-up lost times.
bool TripLinkAvailability(TDiagramRoute* route, IntersectionLink* node, bool speed[2], bool startUp[2]);
// The chooser of one value: the summary of the checked runs; true on OK.
bool ChooseTripLinkValue(QWidget* owner, TTripLogValueKind kind, TDiagramRoute* route, IntersectionLink* node,
                         DirectionIndex direction, double& value);
// The colour of the speed bin a measured speed falls into (the bins as last
// saved by the options dialog); false without one.
bool TripLinkColorOfSpeed(double referenceMph, double measuredMph, TColor& color);
// The start-up lost time chooser of an approach; true with the seconds on OK.
bool ChooseStartUpLostTime(TDiagramRoute* route, IntersectionLink* node, DirectionIndex direction, double& seconds);
