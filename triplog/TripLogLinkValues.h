#pragma once
// The link measures the trip logs give the editors: which of them the loaded
// trip logs can give for the link ending at an intersection, and the rows of
// the choosers that list them run by run. The measures themselves stay in
// each trip log (DistanceAlongLink, TimeAlongLink, ...) for the rows to read.
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "triplog/TripLogTexts.h"

class TDiagramRoute;
struct IntersectionLink;
class TTripLog;

struct TLinkMeasureAvailability {
  bool Distance = false;           // some trip log measured the link's distance
  bool Speed[2] = {false, false};  // ... the downstream distance of a direction
  bool StartUpLostTime[2] = {false, false};
};

// Measures, in every trip log in list order, the link from ToIntersect's
// left-bound neighbour (distance) and the links from ToIntersect in both
// directions (every pass); tells which measures some trip log got.
TLinkMeasureAvailability CanGetDistanceAlongLink(const TDiagramRoute* Diagram, IntersectionLink* ToIntersect);

// The speed of one run in mph: downstream distance / travel time; 0 when
// the time is not positive or the run is not there.
double RunSpeedMph(const TTripLog& Log, DirectionIndex Direction, int Run);

// One row per measured run of every trip log, the measure's text last; the
// run index is the row's key of the "Run #" column.
std::vector<TTripLogListRow> DistanceRows();
std::vector<TTripLogListRow> OffsetRows(DirectionIndex Direction);
std::vector<TTripLogListRow> SpeedRows(DirectionIndex Direction);
std::vector<TTripLogListRow> StartUpLostTimeRows(DirectionIndex Direction);
// The run index kept with a row; -1 when none.
int RunOfRow(const TTripLogListRow& Row);
