#pragma once
// Arteries rolled out of the UTDF layout: a walk back to the far end of a
// street, then forward through every signalized node, each becoming one
// intersection of a new diagram. Bends, external and unsignalized nodes are
// passed over with their link lengths added up. Every walk ends on any
// layout: at a street's end, back at its start, or at a node it has already
// passed (a loop that does not contain the start, a node linked to itself).
#include <QString>

#include "utdf/UtdfIntersection.h"

class TDiagramRoute;
struct IntersectionLink;

// The neighbour toward compass direction Orientation; nullptr when none.
TUtdfIntersection* NeighbourToward(const TUtdfIntersection& Node, ArtOrientationIndex Orientation);
// The neighbour toward Orientation, with Orientation turned to the direction
// of travel in which the neighbour is entered from Node.
TUtdfIntersection* GetNextIntersection(const TUtdfIntersection* Node, ArtOrientationIndex& Orientation);
// Walks from Node toward Orientation past non-signalized nodes, marking the
// directions travelled; Distance is the walked length (feet). nullptr when
// no signalized node is reached.
TUtdfIntersection* GetNextSignalizedIntersection(TUtdfIntersection* Node, ArtOrientationIndex& Orientation,
                                                 double& Distance, bool& AlreadyInvolved);
bool IsInvolvedInArtery(const TUtdfIntersection& Node, ArtOrientationIndex Orientation);
void SetInvolvedInArtery(TUtdfIntersection& Node, ArtOrientationIndex Orientation);
bool CanGetInvolvedInArtery(TUtdfIntersection& Node, ArtOrientationIndex Orientation);
// The new diagram, or nullptr when no artery runs through the node that way.
TDiagramRoute* RollOutArteryAlong(TUtdfIntersection& Node, ArtOrientationIndex Orientation);
// Whether rolling out the prepared nodes (InitImport) along North, South,
// East and West makes at least one diagram; touches no document and leaves
// the nodes' artery marks as they were.
bool UtdfNodesMakeAnArtery();
void NameArteryAndDiagramIfUnnamed(const QString& Name, TDiagramRoute& Route);
void TouchUpArtery(TDiagramRoute& Route);
// Makes the offsets of a node run by another node's controller consistent
// with the controller's, in the current timing plan, by their phase starts
// (the node's by a phase only it runs, where it has one) or their reference
// phases.
void CorrectRelativeOffsets(IntersectionLink* ControllerLink, IntersectionLink* NodeLink,
                            TDiagramRoute* ControllerRoute, TDiagramRoute* NodeRoute, TUtdfIntersection& Controller,
                            TUtdfIntersection& Node);

inline constexpr const char* kUnnamedArteryName = "(Unnamed artery)";
inline constexpr float kUtdfDefaultDesignSpeed = 27.976f;  // mph
