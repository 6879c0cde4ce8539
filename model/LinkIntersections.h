#pragma once
// Linking the instances of one real intersection that lie on different
// arteries: the ring splice, the interactive command with its checks and
// messages, which side's timings win, sliding a group of arteries in the
// network view so that the linked instances coincide, linking every instance
// that shares an ID number, and the warnings about instances with the same ID
// number that are unlinked or far apart.
//
// The "Link Intersections" dialog is reached through LinkIntersectionHost();
// until the shell installs it the command is treated as cancelled.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QString>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

class TDiagramRoute;
struct IntersectionLink;

// What linking asks of the main window: one interface the shell installs.
class ILinkIntersectionHost {
 public:
  virtual ~ILinkIntersectionHost() = default;
  // The "Link Intersections" dialog for the two instances: false when
  // cancelled, else kind 0..4 (a LinkTensionIndex) or kJoinArteriesKind.
  // Null: false, as if cancelled.
  virtual bool AskLinkTension(IntersectionLink* fromInt, IntersectionLink* toInt, TDiagramRoute* fromArtery,
                              TDiagramRoute* toArtery, int& kind);
};
ILinkIntersectionHost& LinkIntersectionHost();
// nullptr puts the null object back.
void SetLinkIntersectionHost(ILinkIntersectionHost* host);
bool LinkIntersectionHostInstalled();

// The dialog's last choice: join the two arteries into one.
inline constexpr int kJoinArteriesKind = 5;

inline constexpr int kLinkIntersectionsHelpContext = 75;
inline constexpr int kCommonIDHelpContext = 151;
inline constexpr int32_t kDuplicateIntersectIDsCode = 20009;
inline constexpr const char* kDuplicateIntersectIDsLocation = "CheckDuplicateIntersectIDs";
// Instances with the same ID farther apart than this are suspicious, feet.
inline constexpr double kCommonIDFarApartFeet = 300.0;

inline constexpr const char* kInvalidArteryMessage = "Cannot link intersections.\r\nInvalid \"%1\" artery.";
inline constexpr const char* kNoIntersectionsMessage =
    "Cannot link intersections.\r\nNo intersections along the \"%1\" artery.";
inline constexpr const char* kInvalidIntersectionMessage = "Cannot link intersections.\r\nInvalid \"%1\" intersection.";
inline constexpr const char* kNoDirectionOfTravelMessage =
    "Cannot link everything or timings between intersections until you set the direction of travel for the \"%1\" "
    "artery.";
inline constexpr const char* kAlreadyLinkedMessage = "Those intersections are already linked.";
inline constexpr const char* kBreakLinkFirstMessage =
    "Those intersections are already linked.\r\nBreak the existing link first to change the link type.";
inline constexpr const char* kSameArteryMessage = "Cannot link everything between intersections along the same artery.";
inline constexpr const char* kAlreadyIntersectMessage =
    "Cannot link everything between intersections along arteries which already intersect.";
inline constexpr const char* kUnlinkedCommonIDQuestion =
    "These intersections have the same ID number, but their diagrams are not linked:\r\n%1\r\nThis isn't "
    "necessarily an error, but it can have unintended consequences if their parameters don't match.\r\nContinue "
    "anyway?.";
inline constexpr const char* kFarApartCommonIDMessage =
    "These intersections have the same ID number, but a suspiciously large distance separates their geographic "
    "locations:\r\n%1"
    "\r\nThis isn't necessarily an error, but it can have unintended consequences when importing/exporting "
    "geographic coordinates or UTDF files or when using the Brisklet utility.\r\nYou'll probably want to correct "
    "this before doing any of these.";

// Joins b's ring of kind into a's (a's successor becomes b). Band links mark
// every other member's band in a's direction as subordinate; LTEverything
// gives a b's network position and b's geographic measurements that a lacks.
void DoLinkIntersections(IntersectionLink* a, IntersectionLink* b, TDiagramRoute* aRoute, LinkTensionIndex kind,
                         TDiagramRoute* bRoute);

// The interactive command: asks for the kind, checks it (every refusal is a
// message and changes nothing), links, and brings the timings in step.
void LinkIntersections(IntersectionLink* fromInt, IntersectionLink* toInt, TDiagramRoute* toArtery,
                       TDiagramRoute* fromArtery);

// The two instances may be band-linked in direction kind - 3.
bool CanLinkBands(IntersectionLink* from, IntersectionLink* to, TDiagramRoute* fromRoute, LinkTensionIndex kind,
                  TDiagramRoute* toRoute);

// Node's timings equal those a new intersection of route gets, within the
// display tolerances, in every plan both have.
bool IsDefaultTimings(TDiagramRoute* route, IntersectionLink* node);

// Scales every split so that the ring totals of the artery and of the cross
// street add up to 100; nothing when they add up to nothing.
void RenormalizeSplits(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic,
                       TIntersectTimingPlanRecord& plan);

// Moves the group of arteries connected to fromInt in the network view so
// that fromInt lands on toInt.
void SlideConnectedArtFrames(IntersectionLink* fromInt, IntersectionLink* toInt, TDiagramRoute* fromRoute,
                             TDiagramRoute* toRoute);
// The walk of the slide from node over nodes whose LinkFlags is 1 (movable),
// marking each 2 (moved): neighbours along the artery move by (dX, dY), an
// LTEverything successor takes its predecessor's position.
void ShiftNeighborIntersects(IntersectionLink* node, double dX, double dY);

// Links every instance with the same positive ID number to the first of
// them (LinkFlags 1 marks instances whose timings are not the reference).
void LinkIntersectionsWithCommonID();
// Asks about instances with the same ID that are not linked; false when the
// user stopped.
bool WarnUnlinkedIntersectionsWithCommonID();
// The lines about instances with the same ID number farther apart than 300
// feet (only those of node's ID when node is given, then as the whole message).
void GetWarningGeoseparatedIntersectionsWithCommonID(IntersectionLink* node, QString& text);
// Shows the far-apart warning, or stores it in the error store without a
// main window.
void CheckDuplicateIntersectIDs();

// Straight-line distance between two instances' averaged geographic
// positions, feet; 0 when either has no usable position.
double IntersectionGPSDistance(const TDiagramRoute& route1, IntersectionLink& node1, const TDiagramRoute& route2,
                               IntersectionLink& node2);

// Every instance of the document by ID number, taken once for a pass that
// changes no ID number and adds or removes no intersection.
class SameIDIndex {
 public:
  SameIDIndex();
  // The instances with id on diagram firstDiagram or later, in document order.
  std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> From(int firstDiagram, int32_t id) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Member {
    int diagram;
    uint32_t next;  // the next instance with the same ID, or kNone
    TDiagramRoute* route;
    IntersectionLink* node;
  };
  // Every instance in document order, in one array (a list per ID cost a
  // large document an allocation per intersection), and where each ID's
  // chain starts.
  struct Chain {
    uint32_t first, last;
  };
  std::vector<Member> members_;
  std::unordered_map<int32_t, Chain> chains_;
};
