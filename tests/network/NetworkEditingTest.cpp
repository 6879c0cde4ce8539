// Editing the network without a window: hit tests, moving and reshaping
// linked intersections and undoing it, the background map's move and resize
// about its anchor, the zoom rectangle's steps, display-option tags and the
// approach-item choice of the properties dialog.
#include <gtest/gtest.h>

#include <cmath>

#include "documents/UndoIntersectionOperations.h"
#include "documents/ViewInterfaces.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "network/NetworkEditing.h"
#include "network/NetworkGeometry.h"
#include "network/NetworkLayout.h"
#include "tests/network/NetworkFixture.h"

namespace {

using namespace netfix;

// Two arteries crossing at one linked intersection: artery 1 east-west
// (A1 A2 A3), artery 2 north-south (B1 B2), A2 and B1 the same intersection.
class EditingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    AddArtery(QStringLiteral("A"), East, {100, 500, 500}, 1);
    AddArtery(QStringLiteral("B"), North, {100, 500}, 2);
    Place(0, 1, 0, 0);
    Place(0, 2, 500, 0);
    Place(0, 3, 1000, 0);
    Place(1, 1, 500, 0);
    Place(1, 2, 500, 500);
    Link(1, 2, 2, 1);
    MakeIntersectionLinks();
    g.Scale = 0.2;  // 5 feet a pixel
    g.MarginX = 10;
    g.MarginY = 10;
    g.Extent = TNtwrkRect{0, 1000, 0, 500};
    g.PaintBox = QSize(220, 120);
    ComputePixelPositions(g);
  }
  void TearDown() override { samplenet::ClearDocument(); }
  NetworkViewGeometry g;
};

}  // namespace

// Nearest within the tolerance wins; outside the surface or beyond the
// tolerance nothing is hit; on a tie the earlier intersection stays.
TEST_F(EditingFixture, IntersectionHitNearestWithinTolerance) {
  struct Case {
    QPoint press;
    int diagram, position;  // expected; position 0 = none
  };
  // A1 at (10, 110), A2 and B1 at (110, 110), A3 at (210, 110), B2 at (110, 10).
  const Case cases[] = {{{10, 110}, 0, 1}, {{13, 110}, 0, 1}, {{15, 110}, 0, 0},  {{110, 112}, 0, 2}, {{110, 14}, 1, 2},
                        {{110, 15}, 0, 0}, {{-1, 110}, 0, 0}, {{230, 110}, 0, 0}, {{208, 108}, 0, 3}};
  for (const Case& c : cases) {
    TDiagramRoute* route = nullptr;
    IntersectionLink* hit = GetIntersectionAt(c.press.x(), c.press.y(), g.PaintBox, 4, route);
    SCOPED_TRACE(QStringLiteral("(%1, %2)").arg(c.press.x()).arg(c.press.y()).toStdString());
    if (c.position == 0) {
      EXPECT_EQ(hit, nullptr);
      EXPECT_EQ(route, nullptr);
    } else {
      EXPECT_EQ(hit, Node(c.diagram, c.position));
      EXPECT_EQ(route, Diagrams().At(c.diagram));
    }
  }
}

// The shared intersection's instances have their straight control points on
// the intersection; the instance whose link leaves toward the press wins.
TEST_F(EditingFixture, LinkControlOfCoincidentInstancesFollowsThePress) {
  struct Case {
    QPoint press;
    int diagram, position, end;
  };
  // From (110, 110): A1 to the west, A3 to the east, B2 to the north (up).
  const Case cases[] = {{{107, 110}, 0, 2, 1}, {{113, 110}, 0, 2, 0}, {{110, 107}, 1, 1, 0}};
  for (const Case& c : cases) {
    TDiagramRoute* route = nullptr;
    int end = -1;
    IntersectionLink* hit = GetLinkControlAt(c.press.x(), c.press.y(), g.PaintBox, 4, route, end);
    SCOPED_TRACE(QStringLiteral("(%1, %2)").arg(c.press.x()).arg(c.press.y()).toStdString());
    EXPECT_EQ(hit, Node(c.diagram, c.position));
    EXPECT_EQ(route, Diagrams().At(c.diagram));
    EXPECT_EQ(end, c.end);
  }
  TDiagramRoute* route = nullptr;
  int end = -1;
  EXPECT_EQ(GetLinkControlAt(160, 60, g.PaintBox, 4, route, end), nullptr);
}

TEST_F(EditingFixture, ArteryHitAlongItsLinkCurves) {
  EXPECT_EQ(GetArteryAt(60, 112), Diagrams().At(0));
  EXPECT_EQ(GetArteryAt(112, 60), Diagrams().At(1));
  EXPECT_EQ(GetArteryAt(60, 114), nullptr);
  EXPECT_TRUE(HitTestBezier({0, 0}, {0, 100}, {100, 100}, {100, 0}, {50, 75}, 2));
  EXPECT_FALSE(HitTestBezier({0, 0}, {0, 100}, {100, 100}, {100, 0}, {50, 50}, 2));
}

// Moving the shared intersection moves both instances to one pixel and
// network position; one undo puts both back.
TEST_F(EditingFixture, RelocateMovesEveryInstanceAndUndoRestoresThem) {
  auto undo = std::make_unique<TUndoNetworkMove>(0, Node(0, 2));
  RelocateIntersection(Node(0, 2), QPoint(130, 90), g);
  for (auto [d, p] : {std::pair{0, 2}, std::pair{1, 1}}) {
    EXPECT_EQ(Node(d, p)->XPos, 130);
    EXPECT_EQ(Node(d, p)->YPos, 90);
    EXPECT_FLOAT_EQ(X(d, p), 600);
    EXPECT_FLOAT_EQ(Y(d, p), 100);
  }
  EXPECT_FLOAT_EQ(X(0, 1), 0);
  EXPECT_TRUE(undo->Execute());
  for (auto [d, p] : {std::pair{0, 2}, std::pair{1, 1}}) {
    EXPECT_FLOAT_EQ(X(d, p), 500);
    EXPECT_FLOAT_EQ(Y(d, p), 0);
  }
}

// A control point dropped 2 pixels from its intersection (tolerance 4)
// straightens the end; farther it bends it, and the linked instance of the
// opposite orientation takes the shape swapped, of another orientation not.
TEST_F(EditingFixture, ReshapeStraightensNearTheIntersectionAndSwapsForOppositeOrientation) {
  AddArtery(QStringLiteral("C"), West, {100, 500}, 9);
  Place(2, 1, 500, 0);
  Place(2, 2, 0, 0);
  Node(0, 2)->Link(LTEverything) = MakeLinkRecord(2, 1);
  Node(1, 1)->Link(LTEverything) = MakeLinkRecord(3, 1);
  Node(2, 1)->Link(LTEverything) = MakeLinkRecord(1, 2);
  DocumentContext::instance().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  ComputePixelPositions(g);

  ReshapeIntersectionLink(Diagrams().At(0), Node(0, 2), 0, QPoint(140, 100), g, 4);
  const auto& a = Node(0, 2)->IntersectionParameters->Static.IntersectionWide;
  EXPECT_EQ(Node(0, 2)->dLinkControlPt[0].X, 30);
  EXPECT_EQ(Node(0, 2)->dLinkControlPt[0].Y, -10);
  EXPECT_FLOAT_EQ(a.LinkShape[0].dXControlNtwrk, 150);
  EXPECT_FLOAT_EQ(a.LinkShape[0].dYControlNtwrk, 50);
  const auto& c = Node(2, 1)->IntersectionParameters->Static.IntersectionWide;
  EXPECT_FLOAT_EQ(c.LinkShape[1].dXControlNtwrk, 150);  // opposite orientation: end 1 gets end 0
  EXPECT_EQ(Node(2, 1)->dLinkControlPt[1].X, 30);
  EXPECT_FLOAT_EQ(c.LinkShape[0].dXControlNtwrk, 0);
  const auto& b = Node(1, 1)->IntersectionParameters->Static.IntersectionWide;
  EXPECT_FLOAT_EQ(b.LinkShape[0].dXControlNtwrk, 0);  // perpendicular: keeps its own
  EXPECT_FLOAT_EQ(b.LinkShape[1].dXControlNtwrk, 0);

  ReshapeIntersectionLink(Diagrams().At(0), Node(0, 2), 0, QPoint(112, 110), g, 4);
  EXPECT_EQ(Node(0, 2)->dLinkControlPt[0].X, 0);
  EXPECT_EQ(Node(0, 2)->dLinkControlPt[0].Y, 0);
  EXPECT_FLOAT_EQ(a.LinkShape[0].dXControlNtwrk, 0);
  EXPECT_FLOAT_EQ(a.LinkShape[0].dYControlNtwrk, 0);
  EXPECT_FLOAT_EQ(c.LinkShape[1].dXControlNtwrk, 0);
}

// Moving follows the mouse in feet; resizing keeps the anchor's pixel and
// scales by the ratio of the distances from it.
TEST_F(EditingFixture, MapMoveAndResizeKeepTheAnchor) {
  const MapPlacement prev{100, 400, 0.5};  // 2 feet a picture pixel
  const MapPlacement moved = MoveMapTo(prev, QPoint(50, 50), QPoint(60, 40), g.Scale);
  EXPECT_DOUBLE_EQ(moved.X, 150);
  EXPECT_DOUBLE_EQ(moved.Y, 450);
  EXPECT_DOUBLE_EQ(moved.PixPerFt, 0.5);

  // Anchor at picture pixel (200, 100): feet (500, 200), surface (110, 70).
  const QPoint anchor(200, 100);
  EXPECT_EQ(g.FeetToPixels(500, 200), QPoint(110, 70));
  EXPECT_EQ(MapPixelAt(prev, 500, 200), anchor);
  // Dragging from 20 pixels to 10 pixels away halves the picture's feet:
  // twice the picture pixels per foot.
  const MapPlacement resized = ResizeMapTo(prev, anchor, QPoint(130, 70), QPoint(120, 70), g);
  EXPECT_DOUBLE_EQ(resized.PixPerFt, 1.0);
  EXPECT_DOUBLE_EQ(resized.X, 300);
  EXPECT_DOUBLE_EQ(resized.Y, 300);
  EXPECT_EQ(MapPixelAt(resized, 500, 200), anchor);
  // Away from the anchor enlarges the picture on the surface.
  EXPECT_LT(ResizeMapTo(prev, anchor, QPoint(120, 70), QPoint(140, 70), g).PixPerFt, prev.PixPerFt);
}

TEST_F(EditingFixture, MapGeographicAnchorOnlyWithRadii) {
  TNetworkStaticRecord r;
  r.BackgroundMapXNtwrk = 1000;
  r.BackgroundMapYNtwrk = 2000;
  EXPECT_FALSE(UpdateMapGeographicAnchor(r, true));  // no projection yet
  EXPECT_EQ(r.BackgroundMapLonLatSet, 0);
  SetGeoReference(0.7, -1.2);
  EXPECT_FALSE(UpdateMapGeographicAnchor(r, false));  // neither anchored nor geographic
  ASSERT_TRUE(UpdateMapGeographicAnchor(r, true));
  EXPECT_EQ(r.BackgroundMapLonLatSet, 1);
  const NetworkLayoutState& s = NetworkLayout();
  EXPECT_DOUBLE_EQ(r.BackgroundMapLatitude, 2000 / s.MeridianRadiusFeet + 0.7);
  EXPECT_DOUBLE_EQ(r.BackgroundMapLongitude, 1000 / (s.PrimeVerticalRadiusFeet * s.GeoReferenceCosLatitude) - 1.2);
}

TEST(NetworkZoomRectangle, ClosestEntryAndSmallerStep) {
  const ZoomBoxModel zoom;
  const int i100 = zoom.GetZoomIndex(false, 100);
  ASSERT_GT(i100, 0);
  EXPECT_EQ(GetClosestScaleDelta(zoom, i100, 100), 0);
  EXPECT_EQ(GetClosestScaleDelta(zoom, 0, 100), 0);  // "To Fit" counts as 100 %
  const int i200 = zoom.GetZoomIndex(false, 200);
  ASSERT_GT(i200, 0);
  EXPECT_EQ(GetClosestScaleDelta(zoom, i100, 199), i200 - i100);
  EXPECT_EQ(GetClosestScaleDelta(zoom, i200, 100), i100 - i200);
  // A 400 x 100 viewport at 100 %: a 200 x 25 rectangle asks for 200 % by
  // width and 400 % by height; the smaller step wins.
  EXPECT_EQ(ZoomRectangleSteps(zoom, i100, QSize(400, 100), 100, QRect(0, 0, 200, 25)), i200 - i100);
  EXPECT_EQ(ZoomRectangleSteps(zoom, i100, QSize(400, 100), 100, QRect(0, 0, 200, 0)), 0);
  // Ties go to the width.
  EXPECT_EQ(ZoomRectangleSteps(zoom, i100, QSize(400, 400), 100, QRect(0, 0, 200, 200)), i200 - i100);
  // Dragged up and left, the rectangle still covers what was dragged over.
  EXPECT_EQ(NormalisedDragRect({50, 60}, {10, 20}), QRect(QPoint(10, 20), QPoint(49, 59)));
  EXPECT_EQ(NormalisedDragRect({10, 20}, {50, 60}), QRect(QPoint(10, 20), QPoint(49, 59)));
}

TEST(NetworkDisplayOptions, TagsSetAndClearTheirBits) {
  struct Case {
    uint16_t word;
    int tag;
    bool checked;
    uint16_t expected;
  };
  const Case cases[] = {{0x0000, 7, true, 0x0080},   {0x0080, 7, false, 0x0000},  {0x0000, -11, false, 0x0800},
                        {0x0800, -11, true, 0x0000}, {0x0000, -6, false, 0x0040}, {0x0004, 2, true, 0x0004},
                        {0x1234, 16, true, 0x1234},  {0x1234, -17, false, 0x1234}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(ApplyDisplayOptionTag(c.word, c.tag, c.checked), c.expected);
    const bool inRange = c.tag <= 15 && c.tag >= -15;
    EXPECT_EQ(DisplayOptionTagChecked(c.expected, c.tag), inRange && c.checked);
  }
}

// Every one of the 24 items maps to an entry and category and back.
TEST(NetworkApproachChoice, EveryOrdinalRoundTrips) {
  for (int ordinal = 0; ordinal < kNetworkApproachDisplayOptionCount; ++ordinal) {
    int entry = -1, category = -1;
    ApproachComboSelection(ordinal, entry, category);
    SCOPED_TRACE(ordinal);
    EXPECT_EQ(ApproachOrdinalOf(entry, category), ordinal);
    if (!ApproachEntryHasCategory(entry)) {
      EXPECT_EQ(category, 0);
    }
  }
  EXPECT_EQ(ApproachOrdinalOf(11, 2), naDisplayBusBandAction);  // "Band Action", "Bus Speed"
  EXPECT_EQ(ApproachOrdinalOf(3, 4), naDisplaySplits);          // no category: ignored
  EXPECT_EQ(ApproachEntryFirstOrdinal(3), naDisplaySplits);
  EXPECT_EQ(ApproachEntryFirstOrdinal(10), naDisplayPhaseSequence);
  int entry = 0, category = 0;
  ApproachComboSelection(naDisplayPostedSpeedLimitTravTime, entry, category);
  EXPECT_EQ(entry, 5);
  EXPECT_EQ(category, 1);
}
