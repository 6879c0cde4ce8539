#include <gtest/gtest.h>

#include <cmath>

#include "UtdfLayoutBuilder.h"
#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/VoVars.h"
#include "platform/GpsGeodesy.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfPhaseOrder.h"

namespace {

// An east-bound artery of intersections at the given network positions.
class UtdfExportGeometry : public ::testing::Test {
 protected:
  TDiagramRoute* route = nullptr;
  std::vector<IntersectionLink*> nodes;

  void SetUp() override {
    UtdfLayoutBuilder::ResetAll();
    ResetPreferences();
    UtdfAvgLinkLength() = 0;
  }
  void TearDown() override {
    ResetPreferences();
    UtdfLayoutBuilder::ResetAll();
  }
  void artery(std::initializer_list<std::pair<float, float>> positions, ArtOrientationIndex right = East) {
    route = AddArterialFrameLink(false, false, false);
    route->ArterialParameters.ArterialWide.OrientationOfRight = right;
    int p = 0;
    for (const auto& [x, y] : positions) {
      IntersectionLink* n = AddIntersectionLink(route, ++p, false);
      n->IntersectionParameters->Static.IntersectionWide.XNtwrk = x;
      n->IntersectionParameters->Static.IntersectionWide.YNtwrk = y;
      n->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight = OrRight;
      nodes.push_back(n);
    }
  }
  static void interCardinal(bool on) { Preferences().DefaultParams.setFlag(DefaultParamRecord::InterCardinalUTDF, on); }
};

double degreesToRadians(double d) { return d * M_PI / 180; }

// The leg of the node toward compass direction o: the one the approach
// travelling the other way enters from.
ApproachDirectionIndex legOf(const TUtdfIntersection& n, ArtOrientationIndex o) {
  return OppositeApproachDirection[MappedDirection(n, OppositeOrientation[o])];
}

}  // namespace

TEST_F(UtdfExportGeometry, BestApproachPrefersCardinalDirectionsByAMargin) {
  struct Case {
    double degreesEastOfNorth;
    ApproachDirectionIndex expected;
  };
  const Case cases[] = {{30, ADNorth}, {40, ADNorthEast},   {0, ADNorth},
                        {90, ADEast},  {-135, ADSouthWest}, {-60, ADWest}};
  for (const Case& c : cases) {
    nodes.clear();
    const double a = degreesToRadians(c.degreesEastOfNorth);
    artery({{0, 0}, {float(1000 * std::sin(a)), float(1000 * std::cos(a))}});
    ApproachDirectionIndex dir = ADSouth;
    ASSERT_TRUE(GetBestApproachTo(*nodes[0], nodes[1], dir));
    EXPECT_EQ(dir, c.expected) << c.degreesEastOfNorth;
  }
  // No neighbour, or one at the very same position: no direction (and no NaN).
  nodes.clear();
  artery({{5, 5}, {5, 5}});
  ApproachDirectionIndex dir = ADSouth;
  EXPECT_FALSE(GetBestApproachTo(*nodes[0], nodes[1], dir));
  EXPECT_FALSE(GetBestApproachTo(*nodes[0], nullptr, dir));
  EXPECT_EQ(GetDirectionalCosineToToward(*nodes[0], nodes[1], ADNorth), kUtdfNoValue);
}

TEST_F(UtdfExportGeometry, StrictlyCardinalPreferenceKeepsTheDefaultMapping) {
  artery({{0, 0}, {100, 100}, {200, 200}});
  TUtdfIntersection n(1);
  EstimateRectangularMapping(n, *route, *nodes[1]);
  const ApproachDirectionIndex expected[4] = {ADNorth, ADSouth, ADEast, ADWest};
  for (int o = 0; o < 4; ++o) EXPECT_EQ(n.RectangularMapping[size_t(o)].ApproachDirection, expected[o]);
}

TEST_F(UtdfExportGeometry, DiagonalArteryTakesInterCardinalDirectionsOnce) {
  interCardinal(true);
  artery({{0, 0}, {100, 100}, {200, 200}});
  TUtdfIntersection n(1);
  EstimateRectangularMapping(n, *route, *nodes[1]);
  EXPECT_EQ(MappedDirection(n, East), ADNorthEast);
  EXPECT_EQ(MappedDirection(n, West), ADSouthWest);
  EXPECT_EQ(MappedDirection(n, South), ADSouthEast);
  EXPECT_EQ(MappedDirection(n, North), ADNorthWest);
  EXPECT_EQ(MappedLaneGroup(n, East, Thru), ALThrough);
  EXPECT_TRUE(n.UtdfIntFlags & UtdfIntFlag(ifRectangularMappingEstimated));
  // Visited again for another artery: not estimated again.
  nodes[2]->IntersectionParameters->Static.IntersectionWide.YNtwrk = 0;
  EstimateRectangularMapping(n, *route, *nodes[1]);
  EXPECT_EQ(MappedDirection(n, East), ADNorthEast);
}

TEST_F(UtdfExportGeometry, ConflictingDirectionsAreTurnedApart) {
  // The artery comes from the south and leaves toward 60 degrees (east by
  // the margin): the cross street, square to the bisector of the bend,
  // points east on the south side like the artery's east-bound leg; the
  // side street, which has no neighbour, turns clockwise to south-east, and
  // the legs' turns shift the lane groups. Drawn the other way round
  // (right-bound west), every compass direction keeps its label.
  interCardinal(true);
  for (const ArtOrientationIndex right : {East, West}) {
    SCOPED_TRACE(right == East ? "drawn east-bound" : "drawn west-bound");
    nodes.clear();
    if (right == East)
      artery({{0, -100}, {0, 0}, {86.6025f, 50}}, East);
    else
      artery({{86.6025f, 50}, {0, 0}, {0, -100}}, West);
    TUtdfIntersection n(1);
    EstimateRectangularMapping(n, *route, *nodes[1]);
    EXPECT_EQ(legOf(n, East), ADEast);
    EXPECT_EQ(legOf(n, South), ADSouthEast);
    EXPECT_EQ(legOf(n, West), ADSouth);
    EXPECT_EQ(legOf(n, North), ADWest);
    // Each approach is labelled by the leg it enters from: north-bound
    // traffic comes from the south leg, west-bound from the east one.
    EXPECT_EQ(MappedDirection(n, East), ADNorth);
    EXPECT_EQ(MappedDirection(n, West), ADWest);
    EXPECT_EQ(MappedLaneGroup(n, West, Thru), ALLeftTurn);
    EXPECT_EQ(MappedLaneGroup(n, West, LftTrn), ALHardLeftTurn);
    EXPECT_EQ(MappedLaneGroup(n, East, Thru), ALRightTurn);
    EXPECT_EQ(MappedLaneGroup(n, East, RghtTrn), ALHardRightTurn);
  }
}

TEST_F(UtdfExportGeometry, ASideStreetAtABendIsSquareToTheBisectorWhicheverWayTheArteryIsDrawn) {
  // From the south, leaving east: the artery's legs keep their own labels,
  // the side street without a neighbour takes south-east and north-west,
  // drawn either way. Labelled from the first leg alone, the legs took other
  // labels drawn east-bound than drawn west-bound.
  interCardinal(true);
  for (const ArtOrientationIndex right : {East, West}) {
    SCOPED_TRACE(right == East ? "drawn east-bound" : "drawn west-bound");
    nodes.clear();
    if (right == East)
      artery({{0, -100}, {0, 0}, {100, 0}}, East);
    else
      artery({{100, 0}, {0, 0}, {0, -100}}, West);
    TUtdfIntersection n(1);
    EstimateRectangularMapping(n, *route, *nodes[1]);
    EXPECT_EQ(legOf(n, East), ADEast);
    EXPECT_EQ(legOf(n, West), ADSouth);
    EXPECT_EQ(legOf(n, South), ADSouthEast);
    EXPECT_EQ(legOf(n, North), ADNorthWest);
  }
}

TEST_F(UtdfExportGeometry, ExternalNodesMoveAwayFromTheirBase) {
  struct Case {
    float averageLink;
    ArtOrientationIndex base;
    double expectedOffset;
  };
  const Case cases[] = {{120, East, 100}, {500, East, 350}, {500, North, 350}, {0, West, 100}};
  for (const Case& c : cases) {
    UtdfAvgLinkLength() = c.averageLink;
    TUtdfIntersection n(7);
    n.LayoutData.NodeType = ExternalNode;
    n.LayoutData.X = 1000;
    n.LayoutData.Y = 2000;
    n.LayoutData.Latitude = degreesToRadians(45);
    n.LayoutData.Longitude = degreesToRadians(-93);
    n.ExternalBaseOrientation = c.base;
    SetNetworkPosition(n);
    const TUtdfVector v = ApproachDirectionVector[MappedDirection(n, c.base)];
    EXPECT_NEAR(n.LayoutData.X, 1000 + c.expectedOffset * v.X, 1e-3);
    EXPECT_NEAR(n.LayoutData.Y, 2000 + c.expectedOffset * v.Y, 1e-3);
    // The same offset on the ground, in metres, through the radii at 45 degrees.
    double rn = 0, rm = 0;
    GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(degreesToRadians(45), rn, rm);
    const double eastMetres = (n.LayoutData.Longitude - degreesToRadians(-93)) * std::cos(degreesToRadians(45)) * rn;
    const double northMetres = (n.LayoutData.Latitude - degreesToRadians(45)) * rm;
    EXPECT_NEAR(eastMetres, c.expectedOffset * 0.3048 * v.X, 1e-6);
    EXPECT_NEAR(northMetres, c.expectedOffset * 0.3048 * v.Y, 1e-6);
    EXPECT_EQ(n.ExternalBaseOrientation, OrRight);
  }
  // Not pending, or not external: left where it is.
  TUtdfIntersection settled(8);
  settled.LayoutData.NodeType = ExternalNode;
  SetNetworkPosition(settled);
  TUtdfIntersection signal(9);
  signal.ExternalBaseOrientation = East;
  SetNetworkPosition(signal);
  EXPECT_EQ(settled.LayoutData.X, 0);
  EXPECT_EQ(signal.LayoutData.X, 0);
  EXPECT_EQ(signal.ExternalBaseOrientation, East);
}
