#pragma once
// The values of the "Arterial Timings Diagram Parameters" dialog, free of
// widgets: loaded from one diagram's records, checked against their limits,
// and applied back with everything an apply changes in the intersections.
// Lengths and scales are held in stored units (inches, seconds per inch,
// feet per inch, feet); the dialog shows them through the unit factors.
#include <QString>
#include <QStringList>
#include <array>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

class TDiagramRoute;

inline constexpr int kOrientationChoiceCount = 5;  // "Rightbound", then North..West
inline constexpr int kBandSpeedChoiceCount = 2;    // "Design Speed", "Posted Speed Limit"
inline constexpr int kLayerCount = 5;

struct ArterialDiagramValues {
  // "&Diagram"
  DiagramTypeIndex Type = TimeSpace;
  double Height = 0;      // inches
  double Width = 0;       // inches
  double TopMargin = 0;   // inches
  double LeftMargin = 0;  // inches
  bool CenterOnPage = false;
  double VScale = 0;  // seconds per inch
  double HScale = 0;  // feet per inch
  bool AutoHScale = false;
  int AutoVScale = 0;  // 0 "Locked", n "n+1 Cycles"
  bool BothRingsAllCycles = false;
  // "&Artery"
  QString Name;
  int Orientation = 0;  // 0 Rightbound, 1..4 North, South, East, West
  double FeetPerVehicle = 0;
  QString Notes;
  int OffsetReference = 0;
  double DispersionFactor = 0;
  double DispersionTime = 0;
  double MinimumExtentFt = 0;
  // "D&irectional", [0] right, [1] left
  bool OneWay[2] = {false, false};
  int BandSpeed[2] = {0, 0};
  int ShowFlow[2] = {0, 0};
  bool AllClipped[2] = {false, false};
  // Band category of each layer-grid row, top (foreground, layer 4) first.
  uint8_t LayerRows[2][kLayerCount] = {};
  // "&Fonts"
  FontRecord Fonts[kFontLocationCount] = {};
};

// The unit names and factors the dialog shows the stored values in.
struct ArterialDiagramUnits {
  QString SizeUnit;        // "inch", "cm"
  double SizePerInch = 1;  // size units per inch
  QString DistanceUnit;    // "feet", "miles", ...
  double DistancePerFoot = 1;
  QString VehicleLengthUnit;
  double VehicleLengthPerFoot = 1;
  // From the preferences' units of measure.
  static ArterialDiagramUnits FromPreferences();
};

// Loads from the diagram's records and the current plan.
ArterialDiagramValues LoadArterialDiagramValues(TDiagramRoute& route);

// One message per value outside its limits, in the shown units, in the order
// of the pages; empty when all are in range.
QStringList CheckArterialDiagramValues(const ArterialDiagramValues& values, const ArterialDiagramUnits& units);

// The page values alone (inches), checked as the dialog checks them: the
// margins only when the diagram is not centred on the page.
QStringList CheckDiagramPageValues(double height, double width, double topMargin, double leftMargin, bool centred,
                                   const ArterialDiagramUnits& units);

// How the offset-reference change is taken when it differs from the plan's:
// applied to every intersection or only stored for new ones, and with the
// begin of green of each intersection kept ("frozen") or not.
struct OffsetReferenceAnswers {
  bool ApplyToAll = false;
  bool Freeze = false;
};

// What an apply changed, for the redraws and notices that follow.
struct ArterialDiagramChanges {
  bool HScale = false;
  bool Width = false;
  bool Orientation = false;
  bool OneWay[2] = {false, false};
  bool BandSpeed = false;
  bool OffsetReference = false;
};

// True when the values move the offset reference away from the plan's.
bool OffsetReferenceChanges(TDiagramRoute& route, const ArterialDiagramValues& values);

// Stores the values into the diagram and its intersections. The caller pushes
// the undo operation first (it covers the intersections of the diagram and
// their rings). cycleLength: the network cycle of the current plan.
ArterialDiagramChanges ApplyArterialDiagramValues(TDiagramRoute& route, const ArterialDiagramValues& values,
                                                  const OffsetReferenceAnswers& answers);

// The horizontal and vertical rescaling the dialog runs on copies while a
// size or lock changes: the values with the scale recomputed.
ArterialDiagramValues RescaledVertically(TDiagramRoute& route, const ArterialDiagramValues& values);
ArterialDiagramValues RescaledHorizontally(TDiagramRoute& route, const ArterialDiagramValues& values);

// Captions of the choices, in list order.
extern const char* const kOrientationChoices[kOrientationChoiceCount];
extern const char* const kBandSpeedChoices[kBandSpeedChoiceCount];
extern const char* const kLayerCategoryNames[kSpeedCategoryCount];
extern const char* const kAutoVScaleChoices[7];
extern const char* const kDialogShowFlowChoices[kShowFlowCount];
