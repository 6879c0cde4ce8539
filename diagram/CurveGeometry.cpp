/*
 * Stores a uniform cubic B-spline in a fixed array and evaluates it: slots 1 to n hold the control
 * points, slots 0 and n + 1 phantoms derived from them. Inserting, moving or deleting a point
 * recomputes the phantoms and drops the interpolated mark, so evaluation can read the array as it
 * stands. Interpolation overwrites the control points with solved ones; a second run would solve
 * again from those, not from the first points. Knuckles are not stored but found by comparing
 * neighbours.
 */
#include "diagram/CurveGeometry.h"

#include <cmath>
#include <vector>

#include "platform/Exceptions.h"

namespace {

constexpr double kKnuckleEpsilon = 0.00001;
constexpr double kSmallestPivot = 0.000001;

[[noreturn]] void tooManyVertices() { throw ECorvantaError(QStringLiteral("Maximum number of vertices reached.")); }

// Weight of a control point g parameter steps away, g not negative. The pieces meet at 1/6 for g =
// 1 and reach 0 at g = 2, so at most four points shape any spot.
double basisWeight(double g) {
  if (g >= 2) return 0;
  if (g >= 1) return (2 - g) * (2 - g) * (2 - g) / 6;
  return 2.0 / 3.0 - g * g + g * g * g / 2;
}

}  // namespace

void TBSpline::Clear() {
  v_ = {};
  noPoints_ = 0;
  interpolated_ = false;
}

TVertex TBSpline::VertexNr(int Nr) const { return Nr >= 0 && Nr < int(v_.size()) ? v_[size_t(Nr)] : TVertex{}; }

void TBSpline::setPhantoms() {
  const int n = noPoints_;
  if (n >= 2) {
    // The mirrored point makes the end weights 1/6, 2/3, 1/6 add up to the end point: X values 1
    // and 4 give the phantom -2, and -2/6 + 2/3 + 4/6 = 1.
    v_[0] = {2 * v_[1].X - v_[2].X, 2 * v_[1].Y - v_[2].Y, 2 * v_[1].Z - v_[2].Z};
    v_[size_t(n + 1)] = {2 * v_[size_t(n)].X - v_[size_t(n - 1)].X, 2 * v_[size_t(n)].Y - v_[size_t(n - 1)].Y,
                         2 * v_[size_t(n)].Z - v_[size_t(n - 1)].Z};
  } else if (n == 1) {
    // A single point is its own curve.
    v_[0] = v_[2] = v_[1];
  }
}

void TBSpline::AddVertex(const TVertex& Vertex) { InsertVertex(noPoints_ + 1, Vertex); }

void TBSpline::InsertVertex(int Pos, const TVertex& Vertex) {
  if (noPoints_ >= kMaxPoints) tooManyVertices();
  Pos = std::max(1, std::min(Pos, noPoints_ + 1));
  // From the top down, so that no point is overwritten before it has moved. This also overwrites
  // the old end phantom, which setPhantoms makes anew.
  for (int i = noPoints_; i >= Pos; --i) v_[size_t(i + 1)] = v_[size_t(i)];
  v_[size_t(Pos)] = Vertex;
  ++noPoints_;
  interpolated_ = false;
  setPhantoms();
}

void TBSpline::ChangeVertex(int VertexNr, double X, double Y) {
  if (VertexNr < 1 || VertexNr > noPoints_) return;
  v_[size_t(VertexNr)].X = X;
  v_[size_t(VertexNr)].Y = Y;
  interpolated_ = false;
  setPhantoms();
}

void TBSpline::DeleteVertex(int VertexNr) {
  if (VertexNr < 1 || VertexNr > noPoints_) return;
  for (int i = VertexNr; i < noPoints_; ++i) v_[size_t(i)] = v_[size_t(i + 1)];
  v_[size_t(noPoints_)] = {};
  v_[size_t(noPoints_ + 1)] = {};
  --noPoints_;
  interpolated_ = false;
  setPhantoms();
}

TVertex TBSpline::Value(double Parameter) const {
  TVertex out;
  if (noPoints_ == 0) return out;
  // Three points and Parameter 0.5 give t = 1, the place of point 2: it weighs 2/3, its neighbours
  // 1/6 each.
  const double t = Parameter * (noPoints_ - 1);
  const int k = int(std::trunc(t));
  // Vertex e sits at parameter e - 1; the phantoms (0 and n + 1) are the
  // only ones beyond the control points, so indexes outside 0..n+1 weigh 0.
  for (int e = std::max(k - 2, 0); e <= std::min(k + 3, noPoints_ + 1); ++e) {
    const double w = basisWeight(std::fabs(t - (e - 1)));
    out.X += w * v_[size_t(e)].X;
    out.Y += w * v_[size_t(e)].Y;
    out.Z += w * v_[size_t(e)].Z;
  }
  return out;
}

bool TBSpline::same(int a, int b) const {
  return std::fabs(v_[size_t(a)].X - v_[size_t(b)].X) <= kKnuckleEpsilon &&
         std::fabs(v_[size_t(a)].Y - v_[size_t(b)].Y) <= kKnuckleEpsilon;
}

void TBSpline::Interpolate() {
  const int n = noPoints_;
  if (n <= 2) return;
  // Rows 1..n: 1/6 C(i-1) + 2/3 C(i) + 1/6 C(i+1) = D(i); the end rows and
  // the three rows of a knuckle are pinned (C = D).
  std::vector<bool> pinned(size_t(n + 1), false);
  pinned[1] = pinned[size_t(n)] = true;
  for (int i = 2; i < n; ++i)
    if (same(i - 1, i) && same(i, i + 1)) pinned[size_t(i - 1)] = pinned[size_t(i)] = pinned[size_t(i + 1)] = true;
  // Both axes are solved before a point is written, so a tiny pivot in Y cannot leave X already
  // replaced. X values 0, 3, 0 become 0, 4.5, 0: 2/3 of 4.5 is the 3 to pass through.
  std::vector<double> solved[2];
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<double> a(size_t(n + 1)), b(size_t(n + 1)), c(size_t(n + 1)), d(size_t(n + 1));
    for (int i = 1; i <= n; ++i) {
      d[size_t(i)] = axis == 0 ? v_[size_t(i)].X : v_[size_t(i)].Y;
      const bool pin = pinned[size_t(i)];
      a[size_t(i)] = c[size_t(i)] = pin ? 0 : 1.0 / 6.0;
      b[size_t(i)] = pin ? 1 : 2.0 / 3.0;
    }
    // Forward sweep, then back substitution; a tiny pivot leaves everything as it was.
    for (int i = 2; i <= n; ++i) {
      if (std::fabs(b[size_t(i - 1)]) < kSmallestPivot) return;
      const double m = a[size_t(i)] / b[size_t(i - 1)];
      b[size_t(i)] -= m * c[size_t(i - 1)];
      d[size_t(i)] -= m * d[size_t(i - 1)];
    }
    if (std::fabs(b[size_t(n)]) < kSmallestPivot) return;
    std::vector<double>& x = solved[axis];
    x.assign(size_t(n + 1), 0);
    x[size_t(n)] = d[size_t(n)] / b[size_t(n)];
    for (int i = n - 1; i >= 1; --i) x[size_t(i)] = (d[size_t(i)] - c[size_t(i)] * x[size_t(i + 1)]) / b[size_t(i)];
  }
  for (int i = 1; i <= n; ++i) {
    v_[size_t(i)].X = solved[0][size_t(i)];
    v_[size_t(i)].Y = solved[1][size_t(i)];
  }
  interpolated_ = true;
  setPhantoms();
}

bool TBSpline::VertexIsKnuckle(int& Nr) const {
  if (Nr < 1 || Nr > noPoints_) return false;
  for (int middle : {Nr, Nr + 1, Nr - 1})
    if (middle >= 2 && middle <= noPoints_ - 1 && same(middle - 1, middle) && same(middle, middle + 1)) {
      Nr = middle;
      return true;
    }
  return false;
}

void TBSpline::KnuckleOn(int Nr) {
  if (Nr < 1 || Nr > noPoints_) return;
  // Room for both repeats is checked first; otherwise the second insertion could throw with the
  // first already made.
  if (noPoints_ + 2 > kMaxPoints) tooManyVertices();
  const TVertex p = v_[size_t(Nr)];
  InsertVertex(Nr, p);
  InsertVertex(Nr, p);
}

void TBSpline::KnuckleOff(int Nr) {
  if (!VertexIsKnuckle(Nr)) return;
  // The test above moved Nr to the middle. The higher repeat goes first, so that Nr - 1 still
  // names the lower one.
  DeleteVertex(Nr + 1);
  DeleteVertex(Nr - 1);
}
