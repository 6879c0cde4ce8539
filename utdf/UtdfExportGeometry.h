#pragma once
// Geometry of the UTDF nodes an export makes: which UTDF direction of travel
// (cardinal or inter-cardinal) each compass direction of an artery takes,
// from the network positions of the neighbouring intersections, and where
// the external nodes at open artery ends are placed.
#include "utdf/UtdfIntersection.h"

class TDiagramRoute;
struct IntersectionLink;

// The average length of the shorter half of the document's links, feet; set
// by the export before the external nodes are placed.
float& UtdfAvgLinkLength();
// A length (feet) as the export writes it and reading that gives back: whole
// feet, or tenths of a metre in metric units.
double UtdfWrittenLength(double Feet);

// Only with the inter-cardinal preference; once per node.
void EstimateRectangularMapping(TUtdfIntersection& Node, TDiagramRoute& ArtFrame, IntersectionLink& Intersect);
// The UTDF direction that points best from Intersect to Neighbour; false for
// no neighbour or one at the same position.
bool GetBestApproachTo(const IntersectionLink& Intersect, const IntersectionLink* Neighbour,
                       ApproachDirectionIndex& Dir);
// kUtdfNoValue for no neighbour or one at the same position.
double GetDirectionalCosineToToward(const IntersectionLink& Intersect, const IntersectionLink* Neighbour,
                                    ApproachDirectionIndex Dir);
// The leg of an exported node toward compass direction o: with inter-cardinal
// labels the one the approach travelling the other way enters from (where
// the street bends at the node, not the label of the approach travelling o);
// strictly cardinal labels keep their legs opposite their approaches.
ApproachDirectionIndex ExportedLegToward(const TUtdfIntersection& Node, ArtOrientationIndex o);
// Moves a pending external node away from its base node.
void SetNetworkPosition(TUtdfIntersection& Node);

inline constexpr double kInterCardinalMargin = 0.1120453;
