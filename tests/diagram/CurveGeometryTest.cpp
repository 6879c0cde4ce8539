/*
 * Checks how TBSpline turns a short list of points into a curve. Value takes a position from 0 at
 * the first point to 1 at the last, while vertices are numbered from 1, with a computed phantom at
 * either end. The tests build a spline point by point, then edit, interpolate or knuckle it and
 * sample it again. Refused edits must leave both the count and the curve as they were.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "diagram/CurveGeometry.h"
#include "platform/Exceptions.h"

namespace {

TBSpline splineOf(std::initializer_list<TVertex> points) {
  TBSpline s;
  for (const TVertex& p : points) s.AddVertex(p);
  return s;
}

// A tolerance of 0 asks for exact equality, which the tests use where a value must be untouched.
void expectVertex(const TVertex& a, const TVertex& b, double tolerance, const char* what) {
  EXPECT_NEAR(a.X, b.X, tolerance) << what;
  EXPECT_NEAR(a.Y, b.Y, tolerance) << what;
  EXPECT_NEAR(a.Z, b.Z, tolerance) << what;
}

TEST(CurveGeometryTest, CurveStartsAndEndsOnItsEndPoints) {
  const std::vector<std::vector<TVertex>> shapes = {
      {{0, 0, 0}, {10, 0, 0}},
      {{1, 2, 3}, {4, 8, 1}, {9, -3, 2}},
      {{0, 0, 0}, {5, 5, 0}, {10, 0, 0}, {15, 5, 0}, {20, 0, 7}},
      {{-1e5, 3, 0},
       {0, 0, 0},
       {3, 1e5, 0},
       {7, 7, 7},
       {8, 8, 8},
       {9, 9, 9},
       {1, 1, 1},
       {2, 5, 3},
       {4, 4, 4},
       {0.5, 0.25, 0}},
  };
  for (const auto& points : shapes) {
    TBSpline s;
    for (const TVertex& p : points) s.AddVertex(p);
    // The tolerance grows with the coordinate, as rounding does: a start at X = -1e5 is allowed
    // 1e-7, one at 0 only 1e-12.
    expectVertex(s.Value(0), points.front(), 1e-12 * std::max(1.0, std::fabs(points.front().X)), "start");
    expectVertex(s.Value(1), points.back(), 1e-12 * 1e5, "end");
  }
  // A single point is its own curve (not two thirds of it).
  TBSpline one = splineOf({{3, 6, 9}});
  expectVertex(one.Value(0), {3, 6, 9}, 1e-12, "single");
  expectVertex(one.Value(0.5), {3, 6, 9}, 1e-12, "single");
}

TEST(CurveGeometryTest, InterpolatedCurvePassesThroughThePoints) {
  const std::vector<TVertex> points = {{0, 0, 0}, {3, 4, 0}, {7, 2, 0}, {9, 9, 0}, {14, 1, 0}, {20, 5, 0}};
  TBSpline s;
  for (const TVertex& p : points) s.AddVertex(p);
  // Before interpolation the inner points are only approached.
  EXPECT_GT(std::fabs(s.Value(1.0 / 5).Y - 4), 0.1);
  s.Interpolate();
  EXPECT_TRUE(s.Interpolated());
  for (size_t i = 0; i < points.size(); ++i) {
    // Points are evenly spaced in the parameter whatever their distance apart: with six points,
    // point i is met at i / 5.
    const TVertex v = s.Value(double(i) / double(points.size() - 1));
    EXPECT_NEAR(v.X, points[i].X, 1e-9) << i;
    EXPECT_NEAR(v.Y, points[i].Y, 1e-9) << i;
  }
  // An edit takes the interpolated state away.
  s.ChangeVertex(2, 1, 1);
  EXPECT_FALSE(s.Interpolated());
}

TEST(CurveGeometryTest, TheEleventhPointIsRefusedAndChangesNothing) {
  TBSpline s;
  for (int i = 0; i < TBSpline::kMaxPoints; ++i) s.AddVertex({double(i), double(i * i), 0});
  // A sample between the points depends on the stored vertices, so comparing it later catches a
  // change that the count alone would miss.
  const TVertex before = s.Value(0.37);
  // The first pass appends and the second inserts, so both ways of adding a point must refuse at
  // the limit.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0)
        s.AddVertex({99, 99, 0});
      else
        s.InsertVertex(1, {99, 99, 0});
      ADD_FAILURE() << "an eleventh point was taken";
    } catch (const ECorvantaError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Maximum number of vertices reached."));
    }
    EXPECT_EQ(s.Count(), TBSpline::kMaxPoints);
    expectVertex(s.Value(0.37), before, 0, "unchanged");
  }
}

TEST(CurveGeometryTest, EditsOutsideThePointsDoNothing) {
  TBSpline s = splineOf({{0, 0, 0}, {5, 5, 0}, {10, 0, 0}});
  // Valid numbers here are 1 to 3. 0 and 4 name the phantom ends, which can be read but not
  // edited.
  for (int nr : {0, 4, -1, 100}) {
    s.ChangeVertex(nr, 50, 50);
    s.DeleteVertex(nr);
    EXPECT_EQ(s.Count(), 3) << nr;
    expectVertex(s.VertexNr(2), {5, 5, 0}, 0, "untouched");
  }
  s.InsertVertex(2, {1, 2, 0});
  EXPECT_EQ(s.Count(), 4);
  expectVertex(s.VertexNr(2), {1, 2, 0}, 0, "inserted");
  expectVertex(s.VertexNr(3), {5, 5, 0}, 0, "moved up");
  s.DeleteVertex(2);
  expectVertex(s.VertexNr(2), {5, 5, 0}, 0, "back");
  // A phantom mirrors the second point through the end point: 2 * (0, 0) - (5, 5) = (-5, -5), and
  // at the far end 2 * (10, 0) - (5, 5) = (15, -5).
  expectVertex(s.VertexNr(0), {-5, -5, 0}, 0, "phantom start");
  expectVertex(s.VertexNr(4), {15, -5, 0}, 0, "phantom end");
}

TEST(CurveGeometryTest, KnucklesRoundTripAndMakeACorner) {
  TBSpline s = splineOf({{0, 0, 0}, {10, 10, 0}, {20, 0, 0}});
  const TVertex smooth = s.Value(0.5);
  // A knuckle stores its point three times, so vertex 2 becomes vertices 2, 3 and 4 and the count
  // goes from 3 to 5.
  s.KnuckleOn(2);
  EXPECT_EQ(s.Count(), 5);
  for (int nr : {2, 3, 4}) {
    int at = nr;
    // The argument is passed by reference and comes back as the middle of the three, whichever of
    // them was asked about.
    EXPECT_TRUE(s.VertexIsKnuckle(at)) << nr;
    EXPECT_EQ(at, 3) << nr;
  }
  int end = 1;
  EXPECT_FALSE(s.VertexIsKnuckle(end));
  // The curve now runs through the corner point itself.
  expectVertex(s.Value(0.5), {10, 10, 0}, 1e-12, "corner");
  s.KnuckleOff(2);
  EXPECT_EQ(s.Count(), 3);
  expectVertex(s.Value(0.5), smooth, 1e-12, "smooth again");
  // Interpolation keeps a knuckle's three points pinned.
  s.KnuckleOn(2);
  s.AddVertex({30, 10, 0});
  s.Interpolate();
  expectVertex(s.VertexNr(3), {10, 10, 0}, 1e-12, "knuckle kept");
  // Eight points take a knuckle (ten in all); nine do not.
  TBSpline eight;
  for (int i = 0; i < 8; ++i) eight.AddVertex({double(i), 0, 0});
  eight.KnuckleOn(4);
  EXPECT_EQ(eight.Count(), 10);
  TBSpline nine;
  for (int i = 0; i < 9; ++i) nine.AddVertex({double(i), 0, 0});
  // Nine points and two more copies would make eleven, over the limit of ten. The refusal must
  // come before any copy is added, so the count stays at nine.
  EXPECT_THROW(nine.KnuckleOn(4), ECorvantaError);
  EXPECT_EQ(nine.Count(), 9);
}

}  // namespace
