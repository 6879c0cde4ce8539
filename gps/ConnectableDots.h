#pragma once
// Imported points grouped into connectable dots (one per physical
// intersection) and traced into routes (one per street) by the street names
// the points carry: what the connect-dots window builds arteries from.
// Distances are straight-line distances between Earth-centred positions at
// altitude 0, in feet; angles are radians.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "gps/GPSReceiver.h"
#include "gps/WaypointList.h"
#include "platform/GpsGeodesy.h"

// Separators between the two street names of a point's name, in the order
// the choice scans them.
inline constexpr int kStreetNameSeparatorCount = 7;
inline constexpr const char* kStreetNameSeparators[kStreetNameSeparatorCount] = {"&", "@",  " and ", " at ",
                                                                                 "/", "\\", "|"};
// Unnumbered points join a dot within this distance of its average.
inline constexpr double kUnnumberedDotJoinFeet = 200.0;
// Points farther than this from the last dot start a new one even with its ID.
inline constexpr double kDotSpreadLimitFeet = 2000.0;

// A route's passage through a dot: from the previous dot to the next one
// (the dot itself stands in for a missing end).
struct TDotLink {
  int32_t FromIndex = 0;
  int32_t ToIndex = 0;
  double dX = 0;
  double dY = 0;
  ArtOrientationIndex ArtOrientation = OrRight;
  bool operator==(const TDotLink&) const = default;
};
static_assert(sizeof(TDotLink) == 32);

class TConnectableDot {
 public:
  // The points are looked up in waypoints; the chosen separator is read at
  // every call (-1: none). Both must outlive the dot.
  TConnectableDot(const TGPSWaypointArray& waypoints, const int& separatorIndex);

  std::vector<int> WaypointIndices;
  // Where the dot became an intersection (1-based diagram and position).
  std::vector<IntersectLinkRecord> Appearances;
  std::vector<TDotLink> LinksToNeighbors;
  QString StreetAName;  // set only by the two-dot naming of the tracing
  QString StreetBName;
  QPoint DotPoint;  // where the network view last drew it
  int DotRadius = 0;

  void AddWaypointIndex(int index) { WaypointIndices.push_back(index); }

  int GetNodeID() const;
  QString GetNodeIndentification() const;
  QString GetNodeComment() const;
  QString GetNodeName() const;
  QString GetStreetAName() const;
  QString GetStreetBName() const;
  QString GetNodeHint() const;

  void GetAverageGeographicPosition(double& latitude, double& longitude) const;
  // Feet from the dot's average position to the point.
  double GetDistanceTo(const TGPSWaypoint& waypoint) const;
  // Largest distance between two of its points, feet.
  float GetMaximumExtent() const;
  float GetRadiusFeet() const;

 private:
  const TGPSWaypoint& point(int i) const { return (*waypoints_)[size_t(WaypointIndices[size_t(i)])]; }
  QString streetNameBySeparator(bool after) const;
  void refreshAverage() const;

  const TGPSWaypointArray* waypoints_;
  const int* separatorIndex_;
  // The earth-centred sum of the first pointsInSum_ points: grouping adds
  // points one at a time, and summing only the new ones keeps that linear
  // (the same additions in the same order, so the same average).
  mutable int pointsInSum_ = 0;
  mutable TECRCoordinates sum_;
  mutable int pointsInAvg_ = -1;
  mutable double avgLatitude_ = 0;
  mutable double avgLongitude_ = 0;
  mutable int pointsInExtent_ = -1;
  mutable float maximumExtent_ = 0;
};

using TConnectableDotList = std::vector<std::unique_ptr<TConnectableDot>>;

// Told how far grouping has come; answers false to stop it.
class IDotGroupingProgress {
 public:
  virtual ~IDotGroupingProgress() = default;
  virtual bool Step(int done, int total) = 0;
};

// Groups the points into dots: sorted by ID, identification, street A,
// street B and comment (case-insensitively); an unnumbered point joins the
// nearest unnumbered dot within 200 ft (the later of equally near ones);
// otherwise a point starts a new dot when it is the first, lies more than
// 2000 ft from the last dot, changes the ID, or (both unnumbered) changes
// the identification. The nearest dot is looked up in a grid of the dots'
// positions, so the time grows as n log n. Stopped by progress, it gives
// no dots.
TConnectableDotList GroupWaypointsIntoDots(const TGPSWaypointArray& waypoints, const int& separatorIndex,
                                           IDotGroupingProgress* progress = nullptr);

// A copy of the points, the dots grouped from it and the separator chosen
// for them, held together: the dots read both through references.
struct TGroupedDots {
  TGPSWaypointArray Waypoints;
  int SeparatorIndex = -1;
  TConnectableDotList Dots;
};

// Groups a copy of waypoints and chooses the separator; nullptr when
// progress stopped it.
std::unique_ptr<TGroupedDots> GroupDots(const TGPSWaypointArray& waypoints, IDotGroupingProgress* progress = nullptr);

// The separator most dot names contain when at least three quarters do;
// then each of the first four whose count exceeds five eighths replaces it.
// -1 when none qualifies.
int ChooseStreetNameSeparator(const TConnectableDotList& dots);

// The key under which street names match: punctuation removed and upper
// case; longer than 4 characters, compass words become axes ("N-S", "E-W",
// "NE-SW", "NW-SE").
QString NormalizedStreetName(const QString& name);

// East or West when the east-west difference is at least the north-south
// one, else North or South.
ArtOrientationIndex GetBestOrientation(double toLongitude, double toLatitude, double fromLongitude,
                                       double fromLatitude);

double DotDistance(const TConnectableDot& a, const TConnectableDot& b);

// A greedy chain grown at both ends from the closest pair.
void OrderRouteByNearestNeighbours(const TConnectableDotList& dots, std::vector<int>& route);
// Reversed when it runs more westward or southward than east- or northward.
void OrientRouteNorthEastward(const TConnectableDotList& dots, std::vector<int>& route);

// A route: its caption (a street name, or "Artery #n"), its dots in order
// and the caption of each dot's entry.
struct TDotRoute {
  QString Caption;
  std::vector<int> NodeList;
  QStringList NodeCaptions;
};

// Routes of every street named by two dots or more, ordered and oriented,
// in the order the streets were first met; the entry captions are the other
// street's names. With exactly two dots the dots are first given names that
// put both on one street "<first> to <second>".
std::vector<TDotRoute> AutoTraceRoutes(TConnectableDotList& dots);

// The passage of route through its dot at position (the dot itself stands
// in for a missing neighbour); dX, dY and the orientation are not set.
TDotLink RoutePassage(const std::vector<int>& route, int position);

// Gives every dot the passages of the routes through it (a passage met again,
// also reversed, only once), their geometry and orientations, and turns the
// weaker of two crossing passages that share an axis to the perpendicular.
void ComputeDotPassages(TConnectableDotList& dots, const std::vector<TDotRoute>& routes);
