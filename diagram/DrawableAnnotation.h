#pragma once
// An annotation that draws itself on a diagram (the network's annotations);
// the drawing of a diagram skips any other.
#include "model/DiagramRoute.h"

class Canvas;

class IDrawableAnnotation : public IDiagramAnnotation {
 public:
  // Draws the annotation as it shows in a timing plan.
  virtual void Draw(Canvas& canvas, int timingPlan) const = 0;
};
