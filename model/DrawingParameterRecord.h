#pragma once
// The layout of the last drawing of a diagram: written by the drawing set-up,
// read by the diagram window's hit tests and by the model's GPS mapping and
// paging. In memory only; all zero until the diagram has been drawn once.
#include <cstdint>

#include "appbase/NetworkRecords.h"

struct DrawingParameterRecord {
  TRect PageFrame;
  TRect GraphFrame;
  TRect TimeSpaceFrame;
  double FeetPerPixel = 0;
  double PixelPerFoot = 0;
  double MilesPerVehicle = 0;
  double PixelPerSecond = 0;
  double MaxSecond = 0;
  double SecondsPerPixel = 0;
  double MaxWholeCycleSeconds = 0;
  double PixelPerPercent = 0;
  double MaxOffset = 0;
  double PercentPerPixel = 0;
  double PixelSlope_MPH = 0;
  double PixelPerStep = 0;
  double FeetLanesPerFlowCycle = 0;
  float InterSignalSpacing = 0;  // time-location diagrams: even spacing, feet
  int32_t HPixelPerInch = 0;
  int32_t VPixelPerInch = 0;
  uint16_t FlowPatternWidth = 0;
  uint16_t MinFlowPatternWidth = 0;
  uint16_t HLineWidth = 0;
  uint16_t VLineWidth = 0;
  uint16_t NPixelPreserve = 0;
  int32_t RightEdgeOfCycleText = 0;
  int32_t LeftEdgeOfDateText = 0;
  int32_t ShiftPerName = 0;
  int32_t WidestVisibleGapBetweenInts = 0;
  int32_t InterStripWidth = 0;
  int32_t InterStripGap = 0;
  int32_t OffsetsRow = 0;
  int32_t TopOneClickRow = 0;
  int32_t BottomOneClickRow = 0;
  int32_t BelowNamesClickRow[7] = {};
  uint16_t MaximumCapacity[2] = {};
  bool RedrawOnOffsets[2] = {};
  TRect PlatoonProgressionRgn[2];
  TRect TimeLocationRgn[2];
  bool SplittingBandsInCycles = false;
};
