#pragma once
// The arterial outline's edits of the network, free of windows: node texts,
// renaming a diagram or an intersection, inserting an intersection with the
// distances and band settings its neighbours imply, duplicating a diagram
// with its link records rewritten, and the link kinds the "Link
// Intersections" dialog offers for two instances.
//
// Each edit adds its undo operation to the document's list before the change.
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "appbase/IntersectionRecords.h"

class TDiagramRoute;
class TUndoOperation;
struct IntersectionLink;

// Names are stored in UTF-8 in 63 bytes.
inline constexpr int kOutlineNameBytes = 63;
// A new first intersection puts the old first one this far after it, feet.
inline constexpr float kNewFirstIntersectionSpacingFeet = 500.0f;
// No intersection is ever put nearer to its neighbour than this, feet.
inline constexpr double kMinimumOutlineDistanceFeet = 0.1;

inline constexpr int kOutlineHelpContext = 63;
inline constexpr int kDuplicateDiagramHelpContext = 68;
inline constexpr const char* kCannotDuplicateMessage = "Cannot duplicate.  No artery selected.";
inline constexpr const char* kLinkAllDuplicatesQuestion =
    "Link all intersections between original and duplicate arteries?";
inline constexpr const char* kCopyExternalLinksQuestion =
    "This artery is linked to other arteries.\r\nCopy external links as well?";

// A diagram's tree text: its caption.
QString OutlineDiagramText(const TDiagramRoute* route);
// An intersection's tree text: its name, or "%d: %s" with a positive ID number.
QString OutlineIntersectionText(const IntersectionLink* node);

// text cut to at most 63 UTF-8 bytes without splitting a character.
QString CutToNameBytes(const QString& text);

// Renames node (of the diagram at diagramIndex) with the rename undo; the
// name is stored cut to 63 bytes. False (nothing changed, nothing pushed)
// without a node or when the stored name would not change.
bool RenameOutlineIntersection(int diagramIndex, IntersectionLink* node, const QString& name);
// Renames the diagram (short name and caption) the same way.
bool RenameOutlineDiagram(int diagramIndex, const QString& name);

// The distance a new intersection between two neighbours gap feet apart may
// take: within [0.1, gap - 0.1], so that the next one keeps a distance. False
// when the gap leaves no room.
bool ClampNewIntersectionDistance(double gapFeet, double& distanceFeet);

// Inserts a new intersection at 1-based position into route (undoable
// through the network editing's add hook): the stored links from that
// position on are renumbered first; each arterial direction copies its band
// speeds from the upstream neighbour (or the other one); a middle
// intersection takes distanceFeet (clamped as above) off the next one's
// distance; a new first one puts the next one 500 ft after it and lets its
// right-bound design-speed through band continue in every plan; a new last
// one lets its left-bound one continue. nullptr when route is not a diagram
// of the document.
IntersectionLink* AddOutlineIntersection(TDiagramRoute* route, int position, double distanceFeet);

// Copies route into a new last diagram without questions: diagram, plan,
// font and artery records, caption and, per intersection, its records and
// geographic positions. linkAll puts each copy into its source's everything
// ring; otherwise copyExternalLinks puts each copy into the source's rings
// that reach other diagrams. Rings within the source stay within the copy.
// nullptr when route is not a diagram of the document.
TDiagramRoute* DuplicateOutlineDiagram(TDiagramRoute* route, bool linkAll, bool copyExternalLinks);
// Some intersection of route is linked to another diagram with any kind.
bool ArteryHasAnyExternalLinks(const TDiagramRoute* route);

// ---------------------------------------------------------------------------
// The "Link Intersections" dialog's link kinds

struct TLinkTypeEntry {
  QString Text;
  int Kind = 0;  // a LinkTensionIndex, or 5 joining the arteries
};
// The entries offered for linking from to to: "Offsets Only", "All Timings",
// "Everything", the two band entries named after the To artery's travel
// directions (only for equal or opposite compass orientations, each only
// when the bands can be linked) and the joining entry (only when the
// arteries can be joined end to end).
std::vector<TLinkTypeEntry> LinkTypeEntries(IntersectionLink* from, IntersectionLink* to, TDiagramRoute* fromRoute,
                                            TDiagramRoute* toRoute);
