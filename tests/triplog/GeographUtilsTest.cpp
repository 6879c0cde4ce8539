#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "diagram/DrawDiagram.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "triplog/GeographUtils.h"

namespace {

constexpr double kA = 6378137.0;  // WGS84 semi-major axis, metres
constexpr double kFt = 0.3048;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TGPSPositionMeasurement at(double latitude, double longitude, double altitude = 0) {
  TGPSPositionMeasurement m{};
  m.Latitude = latitude;
  m.Longitude = longitude;
  m.Altitude = altitude;
  return m;
}

class GeographUtils : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    SetNetworkRepairHost(nullptr);
    SetGeographicPositions(nullptr);
    SetNetworkEditingHost(nullptr);
    SetDiagramLayerServices(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
  }
  // One artery of three intersections; the nodes in order.
  static TDiagramRoute* artery() {
    TDiagramRoute* route = AddArterialFrameLink(false, false, false);
    for (int p = 1; p <= 3; ++p) AddIntersectionLink(route, p, false);
    return route;
  }
  static IntersectionLink* node(TDiagramRoute* route, int position) {
    IntersectionLink* n = route->FirstIntersect[0];
    for (int p = 1; p < position && n; ++p) n = n->NextIntersect[0];
    return n;
  }
};

}  // namespace

TEST_F(GeographUtils, DistanceBetweenEarthCentredPointsInFeet) {
  EXPECT_NEAR(GetGPSDistance(TECRCoordinates{0, 0, 0}, TECRCoordinates{3, 4, 0}), 5 / kFt, 1e-9);  // 16.404 ft
  EXPECT_NEAR(GetGPSDistance(TECRCoordinates{1, 2, 3}, TECRCoordinates{1, 2, 3 + 0.3048}), 1.0, 1e-9);
}

TEST_F(GeographUtils, MaximumExtentIsTheLargestChordAtAltitudeZero) {
  // On the equator a longitude step d gives a chord of 2 a sin(d / 2); the
  // altitude of a measurement does not count.
  const double d = 1e-4;
  const double chord = 2 * kA * std::sin(d / 2) / kFt;  // 2092.56 ft
  EXPECT_NEAR(chord, 2092.5646, 1e-3);
  EXPECT_NEAR(GetMaximumExtent({at(0, 0, 100), at(0, d / 2, -50), at(0, d, 7)}), chord, 1e-6);
  // Measurements without a latitude or longitude are left out; fewer than two give 0.
  EXPECT_NEAR(GetMaximumExtent({at(0, 0), at(kNaN, 1), at(0, d), at(0.1, kNaN)}), chord, 1e-6);
  EXPECT_EQ(GetMaximumExtent({at(0, 0)}), 0);
  EXPECT_EQ(GetMaximumExtent({at(0, 0), at(kNaN, 0)}), 0);
  EXPECT_EQ(GetMaximumExtent({}), 0);
}

TEST_F(GeographUtils, MaximumExtentOfAHugeListStaysExactOnALineAndFinishesQuickly) {
  // 65535 measurements (the most a file holds) spread along the equator.
  std::vector<TGPSPositionMeasurement> many;
  for (int i = 0; i < 65535; ++i) many.push_back(at(0, 1e-4 * (i % 1000) / 999.0));
  EXPECT_NEAR(GetMaximumExtent(many), 2 * kA * std::sin(1e-4 / 2) / kFt, 1e-6);
}

TEST_F(GeographUtils, DistanceToleranceTable) {
  DocumentContext::instance().NetworkStatic.MinimumIntExtentFt = 0;
  ArterialRecord arterial{};
  arterial.ArterialWide.OneWayForbiddenDirection = DIInto;  // two-way
  TIntersectStaticRecord st{};
  TIntersectTimingPlanRecord plan{};
  plan.IntersectionWide.OneWayDeniedDirection = DIInto;
  auto lanes = [&](DirectionIndex d, LaneGroupIndex g, int n, float w) {
    st.ApproachData[d].LaneGroupData[g].NumOfLanes = uint16_t(n);
    st.ApproachData[d].LaneGroupData[g].AverageWidth = w;
  };
  // Without lanes: at least 13 + 26; else half the extent + 26.
  EXPECT_DOUBLE_EQ(GetDistanceTolerance(arterial, st, plan, 0), 39);
  EXPECT_DOUBLE_EQ(GetDistanceTolerance(arterial, st, plan, 20), 39);
  EXPECT_DOUBLE_EQ(GetDistanceTolerance(arterial, st, plan, 100), 76);
  EXPECT_DOUBLE_EQ(GetDistanceTolerance(arterial, st, plan, kNaN), 39);
  // Half of each minimum intersection extent.
  DocumentContext::instance().NetworkStatic.MinimumIntExtentFt = 60;
  EXPECT_DOUBLE_EQ(GetDistanceTolerance(arterial, st, plan, 0), 56);
  arterial.ArterialWide.MinimumIntExtentFt = 90;
  EXPECT_DOUBLE_EQ(GetDistanceTolerance(arterial, st, plan, 0), 71);
  DocumentContext::instance().NetworkStatic.MinimumIntExtentFt = 0;
  arterial.ArterialWide.MinimumIntExtentFt = 0;
  // The served through and left-turn lanes of each artery approach.
  lanes(DIRight, Thru, 2, 12);     // 24
  lanes(DIRight, LftTrn, 1, 11);   // + 11 = 35
  lanes(DIRight, RghtTrn, 5, 12);  // right turns do not count
  lanes(DILeft, Thru, 3, 12);      // 36
  lanes(DIInto, Thru, 9, 12);      // cross-street approaches do not count
  EXPECT_DOUBLE_EQ(GetDistanceTolerance(arterial, st, plan, 0), 36 + 26);
  // A one-way artery does not serve its forbidden direction.
  arterial.ArterialWide.OneWayForbiddenDirection = DILeft;
  EXPECT_DOUBLE_EQ(GetDistanceTolerance(arterial, st, plan, 0), 35 + 26);
  // A width that is no number counts as nothing; the other group still counts.
  lanes(DIRight, LftTrn, 1, float(kNaN));
  EXPECT_DOUBLE_EQ(GetDistanceTolerance(arterial, st, plan, 0), 24 + 26);
}

TEST_F(GeographUtils, AveragePositionExtentToleranceAndEarthCentredPoint) {
  TDiagramRoute* route = artery();
  route->ArterialParameters.ArterialWide.MinimumIntExtentFt = 0;
  DocumentContext::instance().NetworkStatic.MinimumIntExtentFt = 0;
  IntersectionLink* n = node(route, 1);
  const double d = 1e-4;
  // Symmetric about longitude 0 on the equator: the mean lies below the
  // surface on the x axis and turns back into latitude 0, longitude 0.
  n->IntersectionParameters->GPSPosition = {at(0, -d / 2, 10), at(0, d / 2, 10), at(kNaN, 0, 0)};
  TECRCoordinates xyz{1, 1, 1};
  ASSERT_TRUE(GetGPSCartesianCoordinates(*route, n, xyz));
  EXPECT_NEAR(n->AvgLatitude, 0, 1e-12);
  EXPECT_NEAR(n->AvgLongitude, 0, 1e-12);
  EXPECT_NEAR(xyz.x, kA, 1e-6);
  EXPECT_NEAR(xyz.y, 0, 1e-6);
  EXPECT_NEAR(xyz.z, 0, 1e-6);
  const double extent = 2 * kA * std::sin(d / 2) / kFt;
  EXPECT_NEAR(n->MaximumExtent, extent, 1e-2);
  EXPECT_NEAR(n->DistanceTolerance, extent / 2 + 26, 1e-2);

  // No usable measurement: false, the four values 0, the point untouched.
  IntersectionLink* m = node(route, 2);
  m->AvgLatitude = m->AvgLongitude = 1;
  m->MaximumExtent = m->DistanceTolerance = 5;
  m->IntersectionParameters->GPSPosition = {at(0, 0, kNaN)};
  TECRCoordinates untouched{7, 8, 9};
  EXPECT_FALSE(GetGPSCartesianCoordinates(*route, m, untouched));
  EXPECT_EQ(m->AvgLatitude, 0);
  EXPECT_EQ(m->AvgLongitude, 0);
  EXPECT_EQ(m->MaximumExtent, 0);
  EXPECT_EQ(m->DistanceTolerance, 0);
  EXPECT_EQ(untouched.x, 7);
  m->IntersectionParameters->GPSPosition.clear();
  EXPECT_FALSE(GetAverageGPSPosition(*route, m));
  EXPECT_FALSE(GetAverageGPSPosition(*route, nullptr));
}

TEST_F(GeographUtils, DistanceBetweenAveragedIntersections) {
  TDiagramRoute* route = artery();
  const double d = 2e-4;
  node(route, 1)->IntersectionParameters->GPSPosition = {at(0, 0)};
  node(route, 2)->IntersectionParameters->GPSPosition = {at(0, d), at(0, d)};
  EXPECT_NEAR(GetGPSDistance(*route, *route, *node(route, 1), *node(route, 2)), 2 * kA * std::sin(d / 2) / kFt, 1e-6);
  EXPECT_EQ(GetGPSDistance(*route, *route, *node(route, 1), *node(route, 3)), 0);  // the third has none
  EXPECT_EQ(GetGPSDistance(*route, *route, *node(route, 3), *node(route, 1)), 0);
}

TEST_F(GeographUtils, InstalledIntoTheNetworkRepairsAndTheDrawing) {
  TDiagramRoute* route = artery();
  node(route, 1)->IntersectionParameters->GPSPosition = {at(0.5, 0.25)};
  node(route, 2)->IntersectionParameters->GPSPosition = {at(kNaN, 0.25)};  // present but unusable
  InstallGeographUtils();
  ASSERT_TRUE(GeographicPositionsInstalled());
  ASSERT_TRUE(DiagramLayerServicesInstalled());
  // Only an intersection with a usable position counts as placed.
  EXPECT_EQ(GPSPositionsAvailableCount(), 1);
  EXPECT_FALSE(GPSPositionsAvailableEverywhere());
  TECRCoordinates expected;
  GpsGeodesy::GetECRCoordinates(0.5, 0.25, 0, expected);
  EXPECT_NEAR(node(route, 1)->CartesianCoordinates[0], expected.x, 1e-6);
  EXPECT_NEAR(node(route, 1)->CartesianCoordinates[1], expected.y, 1e-6);
  EXPECT_NEAR(node(route, 1)->CartesianCoordinates[2], expected.z, 1e-6);
  EXPECT_NEAR(node(route, 1)->AvgLatitude, 0.5, 1e-12);

  node(route, 3)->IntersectionParameters->GPSPosition = {at(0.5, 0.2501)};
  DiagramLayerServices().RefreshGPSCartesianCoordinates(*route, *node(route, 3));
  EXPECT_NEAR(node(route, 3)->AvgLongitude, 0.2501, 1e-12);
}
