#pragma once
// Scales, margins and unit texts of the diagrams: choosing and standardising
// the horizontal (feet per inch) and vertical (seconds per inch) scales,
// keeping them equal across diagrams, the label room beside the artery,
// centring on the printed page, and the display texts of distances, speeds
// and scales in the user's units.

#include <QString>
#include <functional>

#include "appbase/NetworkRecords.h"
#include "model/DiagramRoute.h"

class TDiagramRoute;
struct LayoutParamRecord;

using DiagramFonts = FontRecord[kFontLocationCount];

// Height in inches of one text row in a font: size / 48.
double VerticalTextSpace(const FontRecord& font);
// Number of text rows below the diagram (names, offsets, distances, travel
// times, cycle lengths) by the layout preferences.
int TextRowsBelowDiagram(const LayoutParamRecord& layout);
// Inches left for the time axis; 6.5 when the plan's height leaves none.
double NonTextSpaceHeight(const TDiagramTimingPlanRecord& plan, const DiagramFonts& fonts);
// Inches reserved left of the first and right of the last intersection for
// the labels beside the strips.
double HorizontalTextSpace(const TDiagramRoute& route, const DiagramFonts& fonts);

// Horizontal scale so that the artery fills the diagram width between the
// label rooms. Unchanged when there is no intersection, the distances add up
// to nothing, or the labels leave no width.
void ResetHScale(TDiagramRoute& route, const DiagramFonts& fonts, TDiagramStaticRecord& diagramStatic);
// Vertical scale showing AutoVScale + 1 cycles on the time axis. Unchanged
// for a cycle length that is not positive.
void ResetVScale(TDiagramTimingPlanRecord& plan, const DiagramFonts& fonts, double cycleLength);
// The first intersection's distance := label room in feet.
void ResetFirstDistance(TDiagramRoute& route);
// Equal scales across diagrams where the network asks for it; route is the
// reference, or nullptr for the diagram with the largest scale.
void SynchronizeTheScales(TDiagramRoute* route);

// Exponent and signed power of ten at or below |value| (for |value| < 1 one
// below). A zero or non-finite value gives exponent 0 and power 0.
void GetClosestPowerOfTen(int& exponent, double& power, double value);
// Makes a scale 1 to 6 times a power of ten (see the definition for the
// rounding). Zero and non-finite scales are left as they are.
void ChooseStandardScale(double& scale);
void ChooseStandardScale(float& scale);

// What the page layout and the drawing ask of the printing code: one
// interface the shell installs at start-up. Until then the null object
// answers as stated.
class IDiagramPrinterServices {
 public:
  virtual ~IDiagramPrinterServices() = default;
  // The chosen printer's page in inches; false: no printer. Null: false.
  virtual bool PageSize(double& widthInches, double& heightInches);
  // Advances the global progress dialog's bar by one, when one is shown: the
  // band drawing for every band segment, the flow drawing for every
  // intersection it passes. Null: no progress shown.
  virtual void AdvanceProgress();
};
IDiagramPrinterServices& DiagramPrinterServices();
// nullptr puts the null object back.
void SetDiagramPrinterServices(IDiagramPrinterServices* services);
bool DiagramPrinterServicesInstalled();

// Printed page size in inches: the printer's page; without one (no printer,
// tests, exports) a US Letter page in the page orientation of the preferences.
void PrinterPageInches(double& widthInches, double& heightInches);

// Margins that centre the diagram on the printed page; 0 where it is larger.
void GetCenteringMargins(const TDiagramRoute& route, double& leftMargin, double& topMargin);

// Unit names and factors.
QString DistanceUnitName(int nameOffset, DistUnitIndex unit);  // nameOffset 0 full, 10 abbreviated
QString SpeedUnitAbbreviation(SpeedUnitIndex unit);
QString SizeUnitName(int sizeUnit);   // 0 "inch", 1 "cm"
double SizeUnitFactor(int sizeUnit);  // per inch
QString CycFracUnitName(CycFracUnitIndex unit);

void GetSpeedString(QString& text, double speedMph);
void GetDistanceString(int nameOffset, QString& text, double feet);
void VerticalScaleString(const TDiagramTimingPlanRecord& plan, QString& text);
void HorizontalScaleString(const TDiagramStaticRecord& diagramStatic, QString& text);

// The scales the model asks for, as the drawing computes them: vertical
// scale, horizontal scale, the scales kept equal, label room, first
// distance, header and footer height, preferred fonts.
class TDiagramScales : public IDiagramScales {
 public:
  std::optional<float> ResetVScale(TDiagramRoute& route, int plan, double cycleLength) override;
  void ResetHScale(TDiagramRoute& route) override;
  void SynchronizeTheScales() override;
  double HorizontalTextSpace(const TDiagramRoute& route) override;
  void ResetFirstDistance(TDiagramRoute& route) override;
  double HeaderFooterHeightInches() override;
  void PreferredDiagramFonts(FontRecord (&fonts)[kFontLocationCount]) override;
};
// Installs TDiagramScales. Called once at start-up.
void InstallScalesInDiagramRoutes();
