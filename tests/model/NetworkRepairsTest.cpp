/*
 * Builds small networks in the global diagram list and runs the repair, propagation and query
 * routines on them, checking both the changed fields and the ones that have to stay. Routines that
 * ask the user talk to a recording message sink, which supplies prepared answers and keeps the
 * texts, while undoEdits notes the undo steps they request. All of this works on shared state, so
 * the fixture clears the hosts, the diagrams and the document before and after each test, and
 * table-driven tests do so again for each case. Plans have to be added before the diagrams whose
 * nodes are indexed by plan.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "RecordedModelEdits.h"
#include "RingChecker.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"

using ringtest::AddDiagram;
using ringtest::Node;

namespace {

// Tests assign lambdas to the members of undoEdits. These capture local variables by reference, so
// they are meant for calls made within the same test.
class NetworkRepairsTest : public ::testing::Test {
 public:
  // The model's undo records, answered per test.
  RecordedModelEdits undoEdits;

 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override { resetAll(); }

  // Static, and called inside loops as well as by SetUp and TearDown: AddDiagram adds to the
  // shared list, so without a reset Node(1, p) would still find the previous case's diagram.
  static void resetAll() {
    SetNetworkRepairHost(nullptr);
    SetGeographicPositions(nullptr);
    SetNetworkEditingHost(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
  }
  // Diagram and intersection numbers in these helpers count from 1, while Diagrams().At() counts
  // from 0: wide(1, 2) is the second intersection of At(0). The result is a reference, so tests
  // write straight into the network.
  static TIntersectionWideStaticRecord& wide(int m, int p) {
    return Node(m, p)->IntersectionParameters->Static.IntersectionWide;
  }
  static void place(int m, int p, float x, float y) {
    wide(m, p).XNtwrk = x;
    wide(m, p).YNtwrk = y;
  }
  // Copies the last plan, so the list has to hold one already; the document reset sees to that.
  // Call it before AddDiagram where a test uses TimingPlan[1] of the nodes.
  static void addPlan() { Doc().NetworkTimingPlan.push_back(Doc().NetworkTimingPlan.back()); }
};

// ---------------------------------------------------------------------------

TEST_F(NetworkRepairsTest, MaximumCapacitiesPerDiagramAndNetwork) {
  AddDiagram({1, 2});
  AddDiagram({3});
  // Returns a reference so that one helper can set the value for any approach; the explicit return
  // type is needed, as a lambda would otherwise return a copy.
  auto capacity = [](int m, int p, DirectionIndex d) -> uint16_t& {
    return Node(m, p)->IntersectionParameters->Static.ApproachData[d].ApproachWide.DownStreamCapacity;
  };
  capacity(1, 1, DIRight) = 1900;
  capacity(1, 1, DILeft) = 1800;
  capacity(1, 2, DIRight) = 1200;
  capacity(2, 1, DILeft) = 3600;
  capacity(2, 1, DIInto) = 9000;  // cross streets do not count

  CalculateMaximumCapacity();

  // The network's figure is the largest over both diagrams and both artery directions: max(1900,
  // 1800, 0, 3600) = 3600. Within diagram 1 the right-bound figure is max(1900, 1200) = 1900.
  EXPECT_EQ(NetworkMaximumCapacity(), 3600);
  EXPECT_EQ(Diagrams().At(0)->DrawingParameter.MaximumCapacity[0], 1900);
  EXPECT_EQ(Diagrams().At(0)->DrawingParameter.MaximumCapacity[1], 1800);
  EXPECT_EQ(Diagrams().At(1)->DrawingParameter.MaximumCapacity[0], 0);
  EXPECT_EQ(Diagrams().At(1)->DrawingParameter.MaximumCapacity[1], 3600);

  // With no diagrams left the result has to fall back to 0 and not keep the 3600 of the previous
  // run.
  Diagrams().reset();
  CalculateMaximumCapacity();
  EXPECT_EQ(NetworkMaximumCapacity(), 0);
}

// Places a reference and four other intersections, each for one rule: one due east, one due north,
// one already measured and one unplaced. Only the first two may receive a position. Layout
// distances are in feet, while latitude and longitude are in radians.
TEST_F(NetworkRepairsTest, ExtrapolationOffsetsByTheEllipsoidRadiiAtTheReference) {
  AddDiagram({1, 2, 3, 4, 5});
  Diagrams().At(0)->SetCaption("Main St");
  for (int p = 1; p <= 5; ++p) wide(1, p).NameOfInt.set(QString("N%1").arg(p));
  place(1, 1, 200, 300);   // reference
  place(1, 2, 1200, 300);  // 1000 ft east
  place(1, 3, 200, 1300);  // 1000 ft north
  place(1, 4, 700, 800);   // already measured
  wide(1, 5).XNtwrk = kUnplacedPosition;
  TGPSPositionMeasurement measured;
  // Has a latitude far from the reference's 0.7, so an overwritten measurement would be noticed
  // below.
  measured.Latitude = 0.1;
  Node(1, 4)->IntersectionParameters->GPSPosition.push_back(measured);
  int pushes = 0;
  undoEdits.PushExtrapolateGPSPositions = [&] { ++pushes; };
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);

  const double lat = 0.7, lon = -1.3, alt = 212;
  // The order of the last three arguments is altitude, longitude, latitude; all are numbers, so a
  // swap would compile.
  ExtrapolateGeographicCoordinates(Diagrams().At(0), Node(1, 1), alt, lon, lat);

  // WGS 84: a = 6378137 m, e^2 = 0.00669437999014.
  const double e2 = 0.00669437999014, s2 = std::sin(lat) * std::sin(lat);
  // Radius of curvature across the meridian, for east-west distances. The one on the next line,
  // along the meridian, serves north-south ones. Dividing by 0.3048 turns metres into feet, the
  // unit of the layout.
  const double nFeet = 6378137.0 / std::sqrt(1 - e2 * s2) / 0.3048;
  const double mFeet = 6378137.0 * (1 - e2) / std::pow(1 - e2 * s2, 1.5) / 0.3048;

  EXPECT_EQ(pushes, 1);
  // The reference itself gets no entry: its coordinates come in as arguments and storing them is
  // not this routine's work.
  EXPECT_TRUE(Node(1, 1)->IntersectionParameters->GPSPosition.empty());
  const auto& east = Node(1, 2)->IntersectionParameters->GPSPosition;
  ASSERT_EQ(east.size(), 1u);
  // Circles of latitude shrink with the cosine, so 1000 ft east is 1000 / (20.95 million * 0.765),
  // about 6.24e-5 radians. The same distance north, checked below, is about 4.79e-5.
  EXPECT_NEAR(double(east[0].Longitude - lon), 1000 / (nFeet * std::cos(lat)), 1e-12);
  EXPECT_DOUBLE_EQ(double(east[0].Latitude), lat);
  EXPECT_EQ(double(east[0].Altitude), alt);
  EXPECT_EQ(east[0].Name.get(), "Calculated from X-Y Layout");
  const auto& north = Node(1, 3)->IntersectionParameters->GPSPosition;
  ASSERT_EQ(north.size(), 1u);
  EXPECT_NEAR(double(north[0].Latitude - lat), 1000 / mFeet, 1e-12);
  EXPECT_DOUBLE_EQ(double(north[0].Longitude), lon);
  ASSERT_EQ(Node(1, 4)->IntersectionParameters->GPSPosition.size(), 1u);
  EXPECT_EQ(double(Node(1, 4)->IntersectionParameters->GPSPosition[0].Latitude), 0.1);
  EXPECT_TRUE(Node(1, 5)->IntersectionParameters->GPSPosition.empty());

  // One message covers the whole run, with the names gathered in its detail text. N4 and N5 are
  // missing from that text because they received nothing.
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].title, "Warning");
  EXPECT_EQ(sink.asked[0].text,
            "Geographic Coordinates extrapolated to the following Intersections based on their X-Y coordinates and "
            "using as a reference the geographic coordinates at N1 of Main St:\n");
  EXPECT_EQ(sink.asked[0].detail, "N2 of Main St\nN3 of Main St");
  EXPECT_EQ(sink.asked[0].helpContext, 204);

  // Run again: everything placed is now measured, nothing is listed.
  ExtrapolateGeographicCoordinates(Diagrams().At(0), Node(1, 1), alt, lon, lat);
  // The count is still 1, so the second run showed no message, and the intersection did not gain a
  // second position.
  EXPECT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(Node(1, 2)->IntersectionParameters->GPSPosition.size(), 1u);
}

TEST_F(NetworkRepairsTest, ExtrapolationNeedsAPlacedReference) {
  AddDiagram({1, 2});
  wide(1, 1).XNtwrk = kUnplacedPosition;
  place(1, 2, 10, 10);
  int pushes = 0;
  undoEdits.PushExtrapolateGPSPositions = [&] { ++pushes; };
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  // Set to true beforehand so that the last check can tell whether the routine marked the document
  // as changed.
  DocumentContext::instance().DocumentSaved = true;
  // The undo step is pushed although an unplaced reference extrapolates nothing.
  ExtrapolateGeographicCoordinates(Diagrams().At(0), Node(1, 1), 0, 0, 0.7);
  EXPECT_EQ(pushes, 1);
  // Without a reference the routine leaves before the undo step, so the count stays at 1, unlike
  // the unplaced reference above.
  ExtrapolateGeographicCoordinates(Diagrams().At(0), nullptr, 0, 0, 0.7);
  EXPECT_EQ(pushes, 1);
  EXPECT_TRUE(Node(1, 2)->IntersectionParameters->GPSPosition.empty());
  EXPECT_TRUE(sink.asked.empty());
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
}

// A control point is stored as an offset from its intersection. One longer than three link lengths
// is set to zero; one pointing away from the link's far end is exchanged with the one for the
// other side. For the link (100, 0), the offset (-50, 10) gives a dot product of -5000 and is
// swapped, while (0, -50) gives 0 and stays.
TEST_F(NetworkRepairsTest, LinkCurvatureRepairs) {
  struct Case {
    const char* what;
    TLinkShapeRecord towardsNext, towardsPrevious;
    TLinkShapeRecord expectedNext, expectedPrevious;
  };
  auto shape = [](float x, float y) {
    TLinkShapeRecord s;
    s.dXControlNtwrk = x;
    s.dYControlNtwrk = y;
    return s;
  };
  // The link runs 100 ft east from the first to the second intersection.
  const std::vector<Case> cases = {
      {"longer than three links", shape(301, 0), shape(4, 5), shape(0, 0), shape(4, 5)},
      {"just within three links", shape(0, 299), shape(4, 5), shape(0, 299), shape(4, 5)},
      {"pointing backwards", shape(-50, 10), shape(4, 5), shape(4, 5), shape(-50, 10)},
      {"at a right angle", shape(0, -50), shape(4, 5), shape(0, -50), shape(4, 5)},
  };
  for (const Case& c : cases) {
    resetAll();
    AddDiagram({1, 2});
    // Positions far from the origin make sure the offsets are not mistaken for absolute
    // coordinates.
    place(1, 1, 1000, 2000);
    place(1, 2, 1100, 2000);
    wide(1, 1).LinkShape[0] = c.towardsNext;
    wide(1, 1).LinkShape[1] = c.towardsPrevious;
    RepairLinkCurvature();
    const auto& s = wide(1, 1).LinkShape;
    EXPECT_EQ(double(s[0].dXControlNtwrk), double(c.expectedNext.dXControlNtwrk)) << c.what;
    EXPECT_EQ(double(s[0].dYControlNtwrk), double(c.expectedNext.dYControlNtwrk)) << c.what;
    EXPECT_EQ(double(s[1].dXControlNtwrk), double(c.expectedPrevious.dXControlNtwrk)) << c.what;
    EXPECT_EQ(double(s[1].dYControlNtwrk), double(c.expectedPrevious.dYControlNtwrk)) << c.what;
  }
  // A link to an unplaced intersection is left alone.
  resetAll();
  AddDiagram({1, 2});
  place(1, 1, 0, 0);
  wide(1, 2).XNtwrk = kUnplacedPosition;
  // With a placed neighbour to the right, this backward offset would be exchanged; here the
  // direction of the link is unknown, so it has to stay.
  wide(1, 1).LinkShape[0] = shape(-5, 0);
  RepairLinkCurvature();
  EXPECT_EQ(double(wide(1, 1).LinkShape[0].dXControlNtwrk), -5.0f);
}

// A relative artery orientation is replaced by the compass orientation that occurs most often
// among its intersections. It stays relative if most of them are relative themselves or if there
// are none, and an artery that already has a compass orientation is not touched.
TEST_F(NetworkRepairsTest, OrientationsMadeExplicitByMajority) {
  struct Case {
    ArtOrientationIndex artery;
    std::vector<ArtOrientationIndex> locals;
    ArtOrientationIndex expected;
  };
  const std::vector<Case> cases = {
      {OrRight, {North, North, East}, North},
      {OrRight, {East, North}, North},  // tie: the lower value
      {OrLeft, {West, East, West}, West},
      {OrLeft, {OrRight, OrRight, North}, OrLeft},  // most follow the artery
      {OrInto, {OrRight, OrRight}, OrInto},
      {South, {East, East}, South},  // already a compass orientation
      {OrRight, {}, OrRight},
  };
  for (const Case& c : cases) {
    resetAll();
    // One distance for each local orientation, so an empty list makes a diagram without
    // intersections.
    std::vector<float> distances(c.locals.size(), 100.0f);
    TDiagramRoute* route = AddDiagram(distances);
    route->ArterialParameters.ArterialWide.OrientationOfRight = c.artery;
    for (size_t i = 0; i < c.locals.size(); ++i) wide(1, int(i) + 1).LocalOrientationOfRight = c.locals[i];
    MakeOrientationsExplicit();
    EXPECT_EQ(route->ArterialParameters.ArterialWide.OrientationOfRight, c.expected) << int(c.artery);
  }
}

// Changes are set up in plan 1, the current one, with plan 0 left as a witness. The same start is
// tried first with No, then with Yes, so the first run also proves that asking alone changes
// nothing.
TEST_F(NetworkRepairsTest, ThroughBandActionGoesDownstreamOnlyAfterYes) {
  addPlan();
  Doc().NetworkStatic.CurrentTimingPlan = 1;
  TDiagramRoute* route = AddDiagram({1, 2, 3, 4});
  route->ArterialParameters.ArterialWide.OrientationOfRight = North;
  auto action = [](int p, int plan, int c, int d) -> BandActionIndex& {
    // Indexed by plan, speed category, direction and band source; fixing the source to BSThrough
    // limits these checks to the through band.
    return Node(1, p)->IntersectionParameters->TimingPlan[size_t(plan)].BandParameter[c][d][BSThrough].Action;
  };
  action(2, 1, scDesignSpeed, DIRight) = BAStart;
  action(3, 1, scDesignSpeed, DILeft) = BATaper;
  std::vector<std::vector<int>> pushed;
  undoEdits.PushDownstreamBandAction = [&](int d, int dir, int c, int p) {
    pushed.push_back({d, dir, c, p});
  };
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);

  sink.answers = {mrNo};
  PropagateThroughBandActionDownstream(route, Node(1, 2), scDesignSpeed, DIRight);
  EXPECT_EQ(action(3, 1, scDesignSpeed, DIRight), BAContinue);
  EXPECT_TRUE(pushed.empty());
  ASSERT_EQ(sink.asked.size(), 1u);
  // The compass word comes from the artery's orientation: right is North here, so DIRight reads
  // Northbound and DILeft Southbound.
  EXPECT_EQ(sink.asked[0].text,
            "You have changed the Northbound through band action for Design Speed to Start.\r\n"
            "Would you like to set all through band actions further downstream to match?");
  EXPECT_EQ(sink.asked[0].helpContext, 32);
  EXPECT_EQ(sink.asked[0].buttons, mbYesNo | btn(mbHelp));

  sink.answers = {mrYes};
  PropagateThroughBandActionDownstream(route, Node(1, 2), scDesignSpeed, DIRight);
  // One undo step for the whole run, not one for each intersection. It names diagram 0, direction
  // 0, category 0 and intersection 2, so the diagram counts from 0 but the intersection from 1.
  EXPECT_EQ(pushed, (std::vector<std::vector<int>>{{0, 0, 0, 2}}));
  // Intersection 1 lies upstream of the starting point for DIRight and keeps its action, while 3
  // and 4 take over Start from 2.
  EXPECT_EQ(action(1, 1, scDesignSpeed, DIRight), BAContinue);
  EXPECT_EQ(action(3, 1, scDesignSpeed, DIRight), BAStart);
  EXPECT_EQ(action(4, 1, scDesignSpeed, DIRight), BAStart);
  EXPECT_EQ(action(4, 0, scDesignSpeed, DIRight), BAContinue);  // other plans untouched
  EXPECT_EQ(action(4, 1, scBusSpeed, DIRight), BAContinue);     // other categories too
  EXPECT_EQ(action(4, 1, scDesignSpeed, DILeft), BAContinue);

  // Left-bound runs towards the first intersection.
  sink.answers = {mrYes};
  // For DILeft, downstream means falling numbers: from 3 the action reaches 2 and 1, while 4 is
  // upstream and stays.
  PropagateThroughBandActionDownstream(route, Node(1, 3), scDesignSpeed, DILeft);
  EXPECT_TRUE(
      sink.asked.back().text.startsWith("You have changed the Southbound through band action for Design "
                                        "Speed to Taper."));
  EXPECT_EQ(action(2, 1, scDesignSpeed, DILeft), BATaper);
  EXPECT_EQ(action(1, 1, scDesignSpeed, DILeft), BATaper);
  EXPECT_EQ(action(4, 1, scDesignSpeed, DILeft), BAContinue);

  // Nothing downstream: not even asked.
  const size_t asked = sink.asked.size();
  // Intersection 4 is the last one for DIRight, so there is nothing to set and a question would be
  // pointless.
  PropagateThroughBandActionDownstream(route, Node(1, 4), scDesignSpeed, DIRight);
  EXPECT_EQ(sink.asked.size(), asked);
}

TEST_F(NetworkRepairsTest, QueueLaneGroupGoesDownstreamOnlyAfterYes) {
  TDiagramRoute* route = AddDiagram({1, 2, 3});
  route->ArterialParameters.ArterialWide.OrientationOfRight = East;
  auto group = [](int p, int d) -> uint8_t& {
    return Node(1, p)->IntersectionParameters->Static.ApproachData[d].ApproachWide.QueueLaneGroup;
  };
  group(3, DILeft) = 2;
  // The menu texts come from the host, so the fake builds them from its arguments. "Q1-2" in the
  // message then proves that direction 1 and group 2 were passed, in that order.
  struct NumberedCaptions : INetworkRepairHost {
    QString QueueMenuCaption(int d, int i) override { return QString("Q%1-%2").arg(d).arg(i); }
  } captions;
  // Installed for this test and withdrawn when it ends; captions is declared first and so outlives
  // the installation.
  ScopedServiceInstall<INetworkRepairHost, &SetNetworkRepairHost, &NetworkRepairHost> planted(&captions);
  std::vector<std::vector<int>> pushed;
  undoEdits.PushQueueLaneGroup = [&](int d, int dir, int p) { pushed.push_back({d, dir, p}); };
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);

  sink.answers = {mrNo};
  PropagateQueueLaneGroupDownstream(route, Node(1, 3), DILeft);
  EXPECT_EQ(group(2, DILeft), 0);
  sink.answers = {mrYes};
  PropagateQueueLaneGroupDownstream(route, Node(1, 3), DILeft);

  ASSERT_EQ(sink.asked.size(), 2u);
  EXPECT_EQ(sink.asked[1].text,
            "You have changed the Westbound queue lane group to Q1-2.\r\n"
            "Would you like to set all queue lane groups further downstream to match?");
  EXPECT_EQ(sink.asked[1].helpContext, 119);
  // Only the run answered with Yes leaves an undo step, although the user was asked twice. It
  // holds the diagram counted from 0, direction 1 and the starting intersection counted from 1.
  EXPECT_EQ(pushed, (std::vector<std::vector<int>>{{0, 1, 3}}));
  EXPECT_EQ(group(2, DILeft), 2);
  EXPECT_EQ(group(1, DILeft), 2);
  EXPECT_EQ(group(1, DIRight), 0);
}

TEST_F(NetworkRepairsTest, NetworkWideQueries) {
  // On an empty network "everywhere" is true, as no intersection lacks a position, yet the layout
  // does not count as initialised.
  EXPECT_TRUE(GPSPositionsAvailableEverywhere());
  EXPECT_EQ(GPSPositionsAvailableCount(), 0);
  EXPECT_FALSE(NetworkPositionsInitialized());

  addPlan();
  Doc().NetworkStatic.CurrentTimingPlan = 1;
  AddDiagram({1, 2});
  AddDiagram({3});
  // With no position service installed, an intersection counts when its own list holds an entry:
  // one of three here. Once the service below answers true, all three count, including the two
  // with empty lists.
  Node(2, 1)->IntersectionParameters->GPSPosition.emplace_back();
  EXPECT_EQ(GPSPositionsAvailableCount(), 1);
  EXPECT_FALSE(GPSPositionsAvailableEverywhere());
  struct EveryonePlaced : IGeographicPositions {
    std::optional<bool> GetGPSCartesianCoordinates(const TDiagramRoute&, IntersectionLink&) override { return true; }
  } placed;
  SetGeographicPositions(&placed);
  EXPECT_EQ(GPSPositionsAvailableCount(), 3);
  EXPECT_TRUE(GPSPositionsAvailableEverywhere());

  // The nodes count as placed as soon as AddDiagram has made them; a single unplaced one is enough
  // to turn the answer to false.
  EXPECT_TRUE(NetworkPositionsInitialized());
  wide(1, 2).XNtwrk = kUnplacedPosition;
  EXPECT_FALSE(NetworkPositionsInitialized());

  auto style = [](int m, int p, int plan, int side) -> uint8_t& {
    return Node(m, p)->IntersectionParameters->TimingPlan[size_t(plan)].LinkDisplayStyle[side].LinkLineStyle;
  };
  style(1, 1, 0, 0) = kLinkDrawnInLinkColor;  // not the current plan
  // The query has to test one bit, not just for a value other than zero: this style is set in the
  // current plan and still does not count as coloured.
  style(1, 2, 1, 0) = 0x02;                   // another bit
  EXPECT_FALSE(NetworkHasColoredLinks());
  // The match sits in the second diagram and on side 1, so a search that stopped at the first
  // diagram or side would miss it.
  style(2, 1, 1, 1) = kLinkDrawnInLinkColor;
  EXPECT_TRUE(NetworkHasColoredLinks());
}

// Marks the offsets and widths of both plans with 55 and 66, runs the reset for plan 1 and checks
// which marks survive. The expected records come from the same band routines, applied to copies.
TEST_F(NetworkRepairsTest, ResetAllBandsRewritesOnlyThatPlan) {
  addPlan();
  Doc().NetworkTimingPlan[1].CycleLength = 120;
  TDiagramRoute* route = AddArterialFrameLink(false, false, false);
  for (int p = 1; p <= 2; ++p) AddIntersectionLink(route, p, false);
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
    for (auto& plan : n->IntersectionParameters->TimingPlan)
      for (auto& category : plan.BandParameter)
        for (auto& direction : category)
          for (auto& source : direction) {
            source.BandOffset = 55;
            source.BandWidth = 66;
          }
  IntersectionLink* first = route->FirstIntersect[0];
  BandSourceRecord& locked = first->IntersectionParameters->TimingPlan[1].BandParameter[scBusSpeed][DILeft][BSThrough];
  // The locks have to be set before the copies below are made, so that the expected records carry
  // them and the routines respect them there as well.
  locked.LockedOffset = 1;
  locked.LockedWidth = 1;
  // What the band routines give for plan 1 at the plan's own cycle length.
  std::vector<TIntersectTimingPlanRecord> expected;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    // A copy, so working out the expectation leaves the network unchanged for the call under test.
    // The cycle length passed is 120, the one given to plan 1 above.
    TIntersectTimingPlanRecord rec = n->IntersectionParameters->TimingPlan[1];
    for (DirectionIndex d : {DIRight, DILeft}) {
      ResetNewBandOff(route->ArterialParameters, n->IntersectionParameters->Static, rec, kAllSpeedCategories, d, 120);
      ResetNewBandWidth(route->ArterialParameters, n->IntersectionParameters->Static, rec, kAllSpeedCategories, d, 120);
    }
    expected.push_back(rec);
  }

  ResetAllBands(1);
  // Two plans exist, so 0 and 1 are the valid numbers; 2 and -1 have to do nothing, which the
  // comparisons below would reveal.
  ResetAllBands(2);  // no such plan
  ResetAllBands(-1);

  size_t i = 0;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i) {
    const auto& plans = n->IntersectionParameters->TimingPlan;
    EXPECT_EQ(std::memcmp(&plans[1], &expected[i], sizeof(TIntersectTimingPlanRecord)), 0) << i;
    EXPECT_EQ(double(plans[0].BandParameter[scDesignSpeed][DIRight][BSThrough].BandOffset), 55.0f);
    // The expected record comes from the same routines, so the comparison above would also pass if
    // neither side did anything. This line shows that the width was really rewritten.
    EXPECT_NE(double(plans[1].BandParameter[scDesignSpeed][DIRight][BSThrough].BandWidth), 66.0f);
  }
  // The reference still points into plan 1, as the plan list was not resized. Locked values keep
  // their marks, while unlocked ones in the same plan are recalculated.
  EXPECT_EQ(double(locked.BandOffset), 55.0f);
  EXPECT_EQ(double(locked.BandWidth), 66.0f);
}

}  // namespace
