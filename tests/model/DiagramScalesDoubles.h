#pragma once
// Test doubles of the diagram scales, installed for one scope.
#include <vector>

#include "model/DiagramRoute.h"
#include "model/ShellServices.h"

using ScopedDiagramScales = ScopedServiceInstall<IDiagramScales, &SetDiagramScales, &DiagramScales>;

// Label room of a fixed width; every other answer is the null object's.
struct FixedTextSpace : IDiagramScales {
  explicit FixedTextSpace(double inches) : Inches(inches) {}
  double HorizontalTextSpace(const TDiagramRoute&) override { return Inches; }
  double Inches;
};
