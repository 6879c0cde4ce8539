#pragma once
// A uniform cubic B-spline over up to ten control points, for smoothing the
// average path of trip-log runs before it is written as geographic
// positions (the curved links of the plot exports). Phantom end points
// (2 x first - second, 2 x last - the one before) make the curve start and
// end exactly on the first and last control points. Plain numbers; draws
// nothing.
#include <array>

struct TVertex {
  double X = 0;
  double Y = 0;
  double Z = 0;
};

class TBSpline {
 public:
  static constexpr int kMaxPoints = 10;

  void Clear();
  int Count() const { return noPoints_; }
  // A copy of vertex Nr (0 and Count() + 1 are the phantom ends).
  TVertex VertexNr(int Nr) const;
  bool Interpolated() const { return interpolated_; }

  // Appends a control point; ECorvantaError "Maximum number of vertices
  // reached." when ten are there (nothing changes).
  void AddVertex(const TVertex& Vertex);
  // Inserts at Pos (1-based; beyond the end appends), the later points move up.
  void InsertVertex(int Pos, const TVertex& Vertex);
  // Moves or removes control point VertexNr (1-based); 0 or beyond the count
  // does nothing.
  void ChangeVertex(int VertexNr, double X, double Y);
  void DeleteVertex(int VertexNr);

  // The curve at Parameter, 0 (first control point) to 1 (last).
  TVertex Value(double Parameter) const;
  // Replaces the control points by those that make the curve pass through
  // the current points (X and Y), knuckles kept sharp. Leaves everything
  // unchanged when the system is singular. Needs more than two points.
  void Interpolate();

  // A knuckle is one point repeated three times: a sharp corner. Nr (1-based)
  // in the middle or at either end of such a run: true, Nr moved to the middle.
  bool VertexIsKnuckle(int& Nr) const;
  // Repeats point Nr twice more; ECorvantaError when it would pass ten points.
  void KnuckleOn(int Nr);
  // Removes the two repeats of the knuckle at Nr.
  void KnuckleOff(int Nr);

 private:
  void setPhantoms();
  bool same(int a, int b) const;
  std::array<TVertex, kMaxPoints + 2> v_{};
  int noPoints_ = 0;
  bool interpolated_ = false;
};
