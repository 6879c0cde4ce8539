// Network positions from stored positions, geographic coordinates and the
// walk along distances and orientations; arrangement of unconnected
// arteries; the extent.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "network/NetworkLayout.h"
#include "platform/MessageSink.h"
#include "tests/network/NetworkFixture.h"

using namespace netfix;

namespace {

class NetworkLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override { samplenet::ClearDocument(); }
  RecordingMessageSink messages;
  ScopedMessageSink sinkScope{&messages};
};

struct WalkCase {
  ArtOrientationIndex orientation;
  float ux, uy;
};

}  // namespace

// One artery without stored positions: the first intersection at the
// origin, each next one its distance along the orientation's unit vector.
TEST_F(NetworkLayoutTest, OneArteryWalksAlongItsOrientation) {
  const WalkCase cases[] = {{East, 1, 0},    {West, -1, 0},   {North, 0, 1},  {South, 0, -1},
                            {OrRight, 1, 0}, {OrLeft, -1, 0}, {OrInto, 0, 1}, {OrOutOf, 0, -1}};
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(ArtOrientationNames[c.orientation]);
    ResetAll();
    AddArtery(QStringLiteral("A"), c.orientation, {50, 600, 1320, 400}, 1);
    MakeIntersectionPositions(true);
    const float along[] = {0, 600, 1920, 2320};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(X(0, i + 1), c.ux * along[i]) << i;
      EXPECT_FLOAT_EQ(Y(0, i + 1), c.uy * along[i]) << i;
    }
  }
  // Only the arteries without a compass orientation were warned about.
  int warnings = 0;
  for (const MessageRequest& m : messages.asked) warnings += m.text.contains(QLatin1String("set the orientation"));
  EXPECT_EQ(warnings, 4);
}

// The warning about a missing compass orientation comes once per artery,
// not on every layout.
TEST_F(NetworkLayoutTest, OrientationWarningOncePerArtery) {
  AddArtery(QStringLiteral("Relative"), OrRight, {0, 500}, 1);
  // MakeOrientationsExplicit gives the artery its intersections' most common
  // orientation, which for OrRight everywhere stays relative.
  for (int i = 0; i < 3; ++i) MakeIntersectionPositions(true);
  ASSERT_EQ(messages.asked.size(), 1u);
  EXPECT_EQ(messages.asked[0].text,
            QStringLiteral("To properly display a network view, you should set the orientation (North, South, "
                           "etc.) for\n\t\"Relative\"."));
  EXPECT_EQ(messages.asked[0].helpContext, kOrientationWarningHelpContext);
}

// The sample's two arteries cross at their shared intersection: both
// instances at one place, one sub-network, the extent framing all nine.
TEST_F(NetworkLayoutTest, CrossingArteriesShareTheirIntersection) {
  samplenet::BuildSampleNetwork();
  for (int d = 0; d < 2; ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      n->IntersectionParameters->Static.IntersectionWide.XNtwrk = UnplacedNetworkPosition;
  MakeIntersectionPositions(true);
  // Lakeshore runs east from the origin; Main Street north through its third.
  const float lakeX[] = {0, 1320, 3960, 4940, 6690};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(X(0, i + 1), lakeX[i]);
    EXPECT_FLOAT_EQ(Y(0, i + 1), 0);
  }
  const float mainY[] = {-1050, 0, 1600, 3800};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(X(1, i + 1), 3960) << i;
    EXPECT_FLOAT_EQ(Y(1, i + 1), mainY[i]) << i;
  }
  const TNtwrkRect& e = NetworkLayout().NetworkExtent;
  EXPECT_FLOAT_EQ(e.MinX, 0);
  EXPECT_FLOAT_EQ(e.MaxX, 6690);
  EXPECT_FLOAT_EQ(e.MinY, -1050);
  EXPECT_FLOAT_EQ(e.MaxY, 3800);
  EXPECT_EQ(GetNetworkSizeFeet(), QSize(6690, 4850));
}

// Stored positions are kept; an unplaced intersection between two placed
// ones goes on the line between them in proportion to the distances, unless
// the line runs across its orientation (the forward axis test).
TEST_F(NetworkLayoutTest, ProportionalPlacementAndAxisTest) {
  struct Case {
    ArtOrientationIndex orientation;
    float endX, endY;    // the placed third intersection
    float wantX, wantY;  // where the second goes
  };
  const Case cases[] = {
      // Along the orientation: one third of the way (distances 100 and 200).
      {East, 300, 30, 100, 10},
      // Northward orientation but the placed end lies east: the line runs
      // across the orientation, so the unit vector is used.
      {North, 300, 30, 0, 100},
      {North, 30, 300, 10, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ArtOrientationNames[c.orientation]);
    ResetAll();
    AddArtery(QStringLiteral("A"), c.orientation, {0, 100, 200}, 1);
    Place(0, 1, 0, 0);
    Place(0, 3, c.endX, c.endY);
    MakeIntersectionPositions(true);
    EXPECT_FLOAT_EQ(X(0, 1), 0);
    EXPECT_FLOAT_EQ(X(0, 3), c.endX);
    EXPECT_FLOAT_EQ(Y(0, 3), c.endY);
    EXPECT_NEAR(X(0, 2), c.wantX, 1e-3);
    EXPECT_NEAR(Y(0, 2), c.wantY, 1e-3);
  }
}

// Continuing a straight line backwards from two placed intersections, and
// stored distances of 0, which must not give infinite or undefined positions.
TEST_F(NetworkLayoutTest, BackwardWalkAndZeroDistances) {
  AddArtery(QStringLiteral("A"), East, {0, 300, 100}, 1);
  Place(0, 2, 100, 100);
  Place(0, 3, 200, 200);
  MakeIntersectionPositions(true);
  // B = A + (P - A) * (-A.Distance / P.Distance) = (100,100) - 3 * (100,100).
  EXPECT_NEAR(X(0, 1), -200, 1e-3);
  EXPECT_NEAR(Y(0, 1), -200, 1e-3);

  ResetAll();
  AddArtery(QStringLiteral("Z"), East, {0, 0, 0, 50}, 1);
  Place(0, 1, 10, 10);
  Place(0, 4, 10, 10);
  MakeIntersectionPositions(true);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(std::isfinite(X(0, i))) << i;
    EXPECT_TRUE(std::isfinite(Y(0, i))) << i;
  }
  const TNtwrkRect& e = NetworkLayout().NetworkExtent;
  EXPECT_TRUE(std::isfinite(e.MinX) && std::isfinite(e.MaxX) && std::isfinite(e.MinY) && std::isfinite(e.MaxY));
}

// A second artery linked at one intersection is laid out through the
// linked instance and takes exactly its position; nothing is shifted.
TEST_F(NetworkLayoutTest, LinkedArteryIsOneSubNetwork) {
  AddArtery(QStringLiteral("East"), East, {0, 500, 500}, 1);
  AddArtery(QStringLiteral("North"), North, {0, 300, 400}, 10);
  Link(1, 2, 2, 2);
  MakeIntersectionPositions(false);
  EXPECT_FLOAT_EQ(X(1, 2), X(0, 2));
  EXPECT_FLOAT_EQ(Y(1, 2), Y(0, 2));
  EXPECT_FLOAT_EQ(X(1, 1), 500);
  EXPECT_FLOAT_EQ(Y(1, 1), -300);
  EXPECT_FLOAT_EQ(Y(1, 3), 400);
  const TNtwrkRect& e = NetworkLayout().NetworkExtent;
  EXPECT_FLOAT_EQ(e.MinX, 0);
  EXPECT_FLOAT_EQ(e.MaxX, 1000);
  EXPECT_FLOAT_EQ(e.MinY, -300);
  EXPECT_FLOAT_EQ(e.MaxY, 400);
}

// Unconnected arteries: the second goes below the first when the combined
// width would exceed the combined height (gap one tenth of its width), else
// to the right (gap one tenth of its height), top edges aligned.
TEST_F(NetworkLayoutTest, UnconnectedArteriesSideBySide) {
  struct Case {
    const char* what;
    ArtOrientationIndex first, second;
    float firstLength, secondLength;
    float wantX, wantY;  // first intersection of the second artery
  };
  const Case cases[] = {
      // Two east-west arteries: wide, so below. First 0..1000 x -50..50;
      // second 0..400 x -20..20 shifted by (0, -50 - (-20) - 40 - 0.1 x 400).
      {"below", East, East, 1000, 400, 0, -110},
      // Two north-south arteries: tall, so to the right. First -50..50 x
      // 0..1000; second -20..20 x 0..400, shiftY = 1000 - 400 - 0, shiftX =
      // 50 + 20 + 40.
      {"right", North, North, 1000, 400, 110, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetAll();
    AddArtery(QStringLiteral("One"), c.first, {0, c.firstLength}, 1);
    AddArtery(QStringLiteral("Two"), c.second, {0, c.secondLength}, 10);
    MakeIntersectionPositions(false);
    EXPECT_FLOAT_EQ(X(0, 1), 0);
    EXPECT_FLOAT_EQ(Y(0, 1), 0);
    EXPECT_NEAR(X(1, 1), c.wantX, 1e-3);
    EXPECT_NEAR(Y(1, 1), c.wantY, 1e-3);
    // The second artery keeps its own shape.
    EXPECT_NEAR(std::hypot(X(1, 2) - X(1, 1), Y(1, 2) - Y(1, 1)), c.secondLength, 1e-3);
  }
}

TEST_F(NetworkLayoutTest, EnsureNonZeroVolume) {
  struct Case {
    TNtwrkRect in, want;
  };
  const Case cases[] = {
      {{5, 5, 7, 7}, {4, 6, 6, 8}},               // a point grows 1 ft each side
      {{0, 1000, 3, 3}, {0, 1000, -47, 53}},      // east-west line: 10 % of its length high
      {{2, 2, -100, 300}, {-18, 22, -100, 300}},  // north-south line likewise
      {{0, 10, 0, 20}, {0, 10, 0, 20}},           // a real rectangle stays
  };
  for (const Case& c : cases) {
    TNtwrkRect r = c.in;
    EnsureNonZeroVolume(r);
    EXPECT_FLOAT_EQ(r.MinX, c.want.MinX);
    EXPECT_FLOAT_EQ(r.MaxX, c.want.MaxX);
    EXPECT_FLOAT_EQ(r.MinY, c.want.MinY);
    EXPECT_FLOAT_EQ(r.MaxY, c.want.MaxY);
  }
}

// Geographic coordinates place every measured intersection by projection;
// the reference is the first measured intersection, also for the layout
// that follows when the first intersection of all has no measurement.
TEST_F(NetworkLayoutTest, GeographicPlacementAndReference) {
  AddArtery(QStringLiteral("A"), East, {0, 1000, 1000}, 1);
  const double lat = 42.0 * std::numbers::pi / 180, lon = -88.0 * std::numbers::pi / 180;
  Measure(0, 2, lat, lon);
  Measure(0, 3, lat, lon + 0.0005);
  ResetNetworkPositions(true);
  EXPECT_FLOAT_EQ(X(0, 2), 0);
  EXPECT_FLOAT_EQ(Y(0, 2), 0);
  // About 135 ft per 0.0005 rad of longitude... at 42 degrees: N cos(lat) dLon.
  double ex = 0, ey = 0;
  ProjectGeographic(lat, lon + 0.0005, ex, ey);
  EXPECT_NEAR(ex, 0.0005 * 6387896.0 / 0.3048 * std::cos(lat), 5);
  EXPECT_FLOAT_EQ(X(0, 3), float(ex));
  EXPECT_EQ(X(0, 1), UnplacedNetworkPosition);

  MakeIntersectionPositions(true);
  EXPECT_TRUE(HasGeoReference());
  EXPECT_DOUBLE_EQ(NetworkLayout().GeoReferenceLatitude, lat);
  EXPECT_DOUBLE_EQ(NetworkLayout().GeoReferenceLongitude, lon);
  // The unmeasured first intersection continues the line through the two
  // measured ones, at the ratio of the stored distances (1000 : 1000).
  EXPECT_NEAR(X(0, 1), -ex, 1e-2);
  EXPECT_NEAR(Y(0, 1), -ey, 1e-2);
  double backLat = 0, backLon = 0;
  ASSERT_TRUE(UnprojectNetworkFeet(ex, ey, backLat, backLon));
  EXPECT_NEAR(backLon, lon + 0.0005, 1e-12);
}

// A long chain is walked to its end.
TEST_F(NetworkLayoutTest, LongChainIsPlacedToItsEnd) {
  std::vector<float> distances(3000, 10.0f);
  AddArtery(QStringLiteral("Long"), East, distances, 1);
  MakeIntersectionPositions(true);
  EXPECT_NEAR(X(0, 3000), 29990, 1e-2);
}
