/*
 * Produces the signal-timings report by walking nested cursors over one shared data object and
 * laying out what they yield. Chosen diagrams form the outer loop, their intersections the next,
 * and approaches, movements and bands are walked within an intersection. The cursors hold no
 * position of their own: the data object keeps the current diagram, intersection, direction,
 * movement and band, and a field lookup computes its value from these. An outer cursor must
 * therefore be positioned before an inner one is started or read, beginning with the network
 * cursor, which collects the chosen diagrams. The layout code turns the values into headings,
 * pictures and six-column tables.
 */
#include "diagram/TimingsReport.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/DiagramPrinting.h"
#include "diagram/PictureExport.h"
#include "diagram/ReportDocument.h"
#include "diagram/Scales.h"
#include "diagram/TimingBars.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "model/OffsetReferences.h"
#include "model/SaturationFlow.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"

namespace {

// The text tables are indexed directly by the value of the matching enum, so their order must
// follow the enum's order and not the alphabet or the size of the unit.
const char* const kDiagramTypeTexts[kDiagramTypeCount] = {"Time-Space", "Platoon-Progression", "Time-Location"};
const char* const kVehicleLengthUnits[kDistUnitCount] = {"feet", "yards", "miles", "meters", "kilometers"};
const char* const kSpeedUnitTexts[kSpeedUnitCount] = {"feet/sec", "yards/sec", "miles/hour", "meters/sec", "km/hour"};
const char* const kLaneGroupTexts[kLaneGroupCount] = {"Through", "Left turn", "Right turn"};
// None of these is the beginning of another, so at most one matches a field name and their order
// does not matter. "IdealSatFlowLeft" contains "SatFlow" but does not start with it.
const char* const kFieldPrefixes[] = {"NumOfLanes", "IdealSatFlow", "SatFlow", "AdjVolume", "Volume"};

const TIntersectStaticRecord& reportStaticOf(const IntersectionLink* node) {
  return node->IntersectionParameters->Static;
}

// Returns a reference into the intersection's own records, not a copy, so writing through it
// changes the document. A current plan index beyond this intersection's list falls back to its
// nearest plan: index 5 in a list of 3 gives plan 2. The list must hold at least one plan, as
// there is no spare record to return.
TIntersectTimingPlanRecord& reportPlanOf(const IntersectionLink* node) {
  auto& plans = node->IntersectionParameters->TimingPlan;
  const int p = std::clamp(DocumentContext::instance().currentTimingPlanIndex(), 0, int(plans.size()) - 1);
  return plans[size_t(p)];
}

double reportNetworkCycle() { return DocumentContext::instance().currentTimingPlan().CycleLength; }

// The decimals a figure is printed with: those its unit is entered with in
// the dialogs, so that a stored single-precision value prints without its
// binary noise ("27.97599983215").
constexpr int kReportSecondsDecimals = 1;
constexpr int kReportSpeedDecimals = 1;
// Miles and kilometers need the extra places because the lengths printed are short: 25 feet is
// 0.0047 miles, which one decimal would show as 0.0.
int reportLengthDecimals(DistUnitIndex unit) {
  return unit == DistUnitIndex::mile || unit == DistUnitIndex::kmeter ? 4 : 1;
}

QString reportUnitWord(CycFracUnitIndex unit) {
  return unit == seconds ? QStringLiteral("seconds") : QStringLiteral("percent");
}

// The document's file name as the reports' footers show it: spelt as the file
// system spells it, since case matters in the paths of most systems.
QString reportFileName() {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);  // 8 points on a 96-pixel screen
  // Seven inches at 96 pixels each make 672 pixels. The width must be on the same 96-pixel scale
  // as the font above, or the path would be shortened too early or too late.
  return ShortenPathToWidth(QDir::toNativeSeparators(DocumentContext::instance().DocumentFileName), QFontMetrics(font),
                            7 * 96);
}

}  // namespace

double ReportCycleLength(const ArterialRecord& art, const TIntersectStaticRecord& st,
                         const TIntersectTimingPlanRecord& plan, double networkCycle) {
  // An implied cycle is what its splits add up to.
  if (plan.IntersectionWide.AdjustedCycle == UncoordinatedImpliedCL)
    return GetLocalCycleLength(art, st, plan, networkCycle, true);
  return GetLocalCycleLength(art, st, plan, networkCycle, false);
}

// Draws the given plan, which need not be the current one. The layout places the result with the
// proportions 1200 to 45, so a change of size here has to be repeated in BuildTimingsReport.
TReportDrawing TimingsSplitDrawing(const TDiagramRoute& route, const IntersectionLink& node, int plan) {
  // At the density of a plain image, so that the texts have the sizes they had as pixels.
  TReportDrawing image(QSize(1200, 45), 96);
  const QRect box(QPoint(0, 0), image.Size());
  QPainter painter(&image);
  painter.fillRect(box, Qt::white);
  const auto& plans = node.IntersectionParameters->TimingPlan;
  const auto& network = DocumentContext::instance().NetworkTimingPlan;
  // The plan has to exist in both lists, since the cycle length comes from the network's plan and
  // the splits from the intersection's. If either lacks it the white strip is returned, so the
  // caller gets a picture of the usual size.
  if (plan < 0 || plan >= int(plans.size()) || plan >= int(network.size())) {
    painter.end();
    return image;
  }
  PainterCanvas canvas(&painter);
  canvas.Font.Name = QStringLiteral("Arial");
  canvas.Font.Size = 9;
  TimingBarScaleRecord scale;
  TMovementHotSpotsArray hotSpots;
  DrawDualRingSplitsImage(canvas, box, route.ArterialParameters, scale, hotSpots, kDualRingSplitTexts,
                          network[size_t(plan)].CycleLength, plans[size_t(plan)], node.IntersectionParameters->Static);
  // Painting is ended before the return so that the drawing is complete when it is handed over;
  // the painter's destructor would run only after the return value has been made.
  painter.end();
  return image;
}

TReportDrawing DiagramDrawing(TDiagramRoute& route) {
  // Drawn as on paper at 150 pixels per inch, without the page margins.
  const double w = route.DiagramStatic.Width, h = route.CurrentPlanRecord().Height;
  // Written as negated comparisons so that a size that is not a number is turned away along with
  // zero and negative ones. The result is then an empty drawing, which the layout leaves out.
  if (!(w > 0) || !(h > 0)) return TReportDrawing();
  const TReportDrawing drawing = RecordDiagramDrawing(route, 150);
  // The route is redrawn after the recording at 150 pixels per inch, so this is more than a read:
  // asking for the DiagramImage field does both steps again.
  route.RedrawDiagram();
  return drawing;
}

// Height over width, capped at 1 so that a tall diagram takes no more height than a square one.
// 800 by 600 gives 0.75, 600 by 900 gives 1.0, and a width of zero gives 1.0 instead of a division
// by zero.
double ThumbnailRatio(long long imageWidth, long long imageHeight) {
  if (imageWidth <= 0) return 1.0;
  return std::min(1.0, double(imageHeight) / double(imageWidth));
}

// Derives the lane-group endings of the approach field names from the first word of each text:
// "Left turn" has its space at position 4 and gives "Left", while "Through" has none and is taken
// whole. LeftHandDriveString is applied to the word, and approachValue compares against the
// outcome, so callers must build field names from these suffixes and not from fixed words.
TTimingsReportData::TTimingsReportData() {
  for (int i = 0; i < kLaneGroupCount; ++i) {
    QString word = QString::fromLatin1(kLaneGroupTexts[i]);
    word = word.left(word.indexOf(QLatin1Char(' ')) < 0 ? word.size() : word.indexOf(QLatin1Char(' ')));
    laneGroupSuffixes_[i] = LeftHandDriveString(word, true);
  }
}

// A data set is a thin handle made of a kind and a reference to the shared data object. Two
// handles of the same kind would move together, and the data object has to outlive its handles.
TReportDataSet::TReportDataSet(TTimingsReportData& data, ReportDataSetKind kind, const char* name)
    : Name(QString::fromLatin1(name)), data_(data), kind_(kind) {}
void TReportDataSet::First() { data_.first(kind_); }
void TReportDataSet::Next() { data_.step(kind_, 1); }
void TReportDataSet::Prior() { data_.step(kind_, -1); }
bool TReportDataSet::Eof() const { return data_.eof(kind_); }
QVariant TReportDataSet::operator[](const QString& field) const { return data_.value(kind_, field); }

// Puts one cursor at its start without restarting the cursors nested inside it; the caller does
// that after each move of the outer one.
void TTimingsReportData::first(ReportDataSetKind kind) {
  switch (kind) {
    case ReportDataSetKind::Network:
      // The chosen diagrams are collected here and nowhere else in these cursors, so a diagram
      // loop started before this finds an empty list and ends at once. A diagram chosen or
      // unchosen later does not show until the network cursor is restarted.
      dgmsReporting_.clear();
      for (int i = 0; i < Diagrams().Count(); ++i)
        if (Diagrams().At(i)->DgmState & kDgmStateChosen) dgmsReporting_.push_back(Diagrams().At(i));
      networkIndex_ = artDgmIndex_ = 0;
      reportIntersect_ = nullptr;
      break;
    case ReportDataSetKind::ArtDgm:
      artDgmIndex_ = 0;
      setReportDiagram();
      break;
    case ReportDataSetKind::Intersect: {
      const bool valid = artDgmIndex_ >= 0 && artDgmIndex_ < int(dgmsReporting_.size());
      // Index 0 is the forward end of the chain, matching the forward link that step() follows.
      // Past the last diagram the cursor becomes null, which eof() reports as finished.
      reportIntersect_ = valid ? dgmsReporting_[size_t(artDgmIndex_)]->FirstIntersect[0] : nullptr;
      break;
    }
    case ReportDataSetKind::Approach:
      // Positions are table columns: -1 is the label column, 0 to 3 the approaches and 4 the unit
      // column. The direction is kept separately and set to a real approach here, because
      // approachValue indexes its arrays with it even while the position is -1.
      approachDirectionIndex_ = -1;
      approachDirection_ = DIRight;
      break;
    case ReportDataSetKind::Movement:
      // Starts on Through without testing whether the intersection uses it, whereas step() passes
      // over unused movements. A loop therefore has to check HasMovement for the first row.
      movement_ = Through;
      break;
    case ReportDataSetKind::MovementApproach:
      movementDirectionIndex_ = -1;
      movementDirection_ = DIRight;
      break;
    case ReportDataSetKind::Band:
      bandIndex_ = 0;
      break;
    case ReportDataSetKind::BandApproach:
      bandDirectionIndex_ = -1;
      bandDirection_ = DIRight;
      setBandSpeedCategory();
      break;
  }
}

void TTimingsReportData::step(ReportDataSetKind kind, int step) {
  switch (kind) {
    case ReportDataSetKind::Network:
      networkIndex_ += step;
      break;
    case ReportDataSetKind::ArtDgm:
      artDgmIndex_ += step;
      setReportDiagram();
      break;
    case ReportDataSetKind::Intersect:
      // Link 0 leads forward and link 1 back. Stepping off either end leaves null, and from there
      // a step in either direction does nothing: the cursor has to be restarted with First().
      if (reportIntersect_) reportIntersect_ = reportIntersect_->NextIntersect[step > 0 ? 0 : 1];
      break;
    case ReportDataSetKind::Approach:
      approachDirectionIndex_ += step;
      if (approachDirectionIndex_ >= 0 && approachDirectionIndex_ <= 3)
        approachDirection_ = DirectionIndex(approachDirectionIndex_);
      break;
    case ReportDataSetKind::Movement:
      if (step > 0) {
        // Moves at least once and then on to the next used movement. The range test comes first so
        // that the position after Pedestrian, which marks the end, is never looked up as a
        // movement.
        do ++movement_;
        while (movement_ <= Pedestrian && !movementUsedAtIntersection(MovementIndex(movement_)));
      } else {
        do --movement_;
        while (movement_ > Through && !movementUsedAtIntersection(MovementIndex(movement_)));
        // The backward loop leaves on reaching Through, used or not, and a step back from Through
        // itself ends one below it. The maximum brings that case back to Through.
        movement_ = std::max<int>(movement_, Through);
      }
      break;
    case ReportDataSetKind::MovementApproach: {
      // The pedestrian values exist for the approaches DIRight and DIInto
      // only: its row steps over the label column to approaches 0 and 2,
      // then the unit column.
      const bool pedestrian = movement_ == Pedestrian;
      // Going forward the pedestrian row visits -1, 0, 2, 4 and then 5, where eof() ends it; going
      // back from 4 it visits 2, 0 and -1. The bounds let the moves out of the label column and
      // past the unit column remain single steps, as a double step from -1 would land on approach
      // 1.
      if (pedestrian && step > 0 && movementDirectionIndex_ >= 0 && movementDirectionIndex_ < 4)
        movementDirectionIndex_ += 2;
      else if (pedestrian && step < 0 && movementDirectionIndex_ > 0 && movementDirectionIndex_ <= 4)
        movementDirectionIndex_ -= 2;
      else
        movementDirectionIndex_ += step;
      // In the label and unit columns the direction keeps its last value, so it stays usable as an
      // array index.
      if (movementDirectionIndex_ >= 0 && movementDirectionIndex_ <= 3)
        movementDirection_ = DirectionIndex(movementDirectionIndex_);
      break;
    }
    case ReportDataSetKind::Band:
      bandIndex_ += step;
      break;
    case ReportDataSetKind::BandApproach:
      bandDirectionIndex_ += step;
      // Bands exist for the two directions along the artery alone, so the speed category is
      // refreshed for positions 0 and 1, and the remaining columns keep the last one.
      if (bandDirectionIndex_ >= 0 && bandDirectionIndex_ <= 1) {
        bandDirection_ = DirectionIndex(bandDirectionIndex_);
        setBandSpeedCategory();
      }
      break;
  }
}

bool TTimingsReportData::eof(ReportDataSetKind kind) const {
  switch (kind) {
    case ReportDataSetKind::Network:
      // The network has a single row: it is finished after the first Next().
      return networkIndex_ > 0;
    case ReportDataSetKind::ArtDgm:
      return artDgmIndex_ >= int(dgmsReporting_.size());
    case ReportDataSetKind::Intersect:
      return reportIntersect_ == nullptr;
    case ReportDataSetKind::Approach:
      return approachDirectionIndex_ > 4;
    case ReportDataSetKind::Movement:
      return movement_ > Pedestrian;
    case ReportDataSetKind::MovementApproach:
      return movementDirectionIndex_ > 4;
    case ReportDataSetKind::Band:
      // Rows run to the larger of the two counts. With counts of 2 and 3 there are three rows, and
      // in the third bandApproachValue returns an empty text for the direction that has run out.
      return bandIndex_ >= std::max(bandCount(DIRight), bandCount(DILeft));
    case ReportDataSetKind::BandApproach:
      return bandDirectionIndex_ > 4;
  }
  // An unknown kind counts as finished, so that a loop over it ends instead of running on.
  return true;
}

QVariant TTimingsReportData::value(ReportDataSetKind kind, const QString& field) const {
  switch (kind) {
    case ReportDataSetKind::Network:
      return networkValue(field);
    case ReportDataSetKind::ArtDgm:
      return artDgmValue(field);
    case ReportDataSetKind::Intersect:
      return intersectValue(field);
    case ReportDataSetKind::Approach:
      return approachValue(field);
    case ReportDataSetKind::Movement:
      return movementValue(field);
    case ReportDataSetKind::MovementApproach:
      return movementApproachValue(field);
    case ReportDataSetKind::Band:
      // The band cursor has no fields of its own. Its row number is used by bandApproachValue,
      // which picks the band of that number in the current direction.
      return QVariant();
    case ReportDataSetKind::BandApproach:
      return bandApproachValue(field);
  }
  return QVariant();
}

namespace {

TSpeedCategoryIndex reportFlowSpeedCategory(const TDiagramRoute& route, DirectionIndex direction) {
  return route.ArterialParameters.FlowVisibility[direction].FlowSpeedCategory == 1 ? scPostedSpeedLimit : scDesignSpeed;
}

}  // namespace

void TTimingsReportData::setReportDiagram() {
  // Next() also gets here after the last diagram; the early return then leaves the previous
  // diagram in place instead of indexing past the list.
  if (artDgmIndex_ < 0 || artDgmIndex_ >= int(dgmsReporting_.size())) return;
  reportDgm_ = dgmsReporting_[size_t(artDgmIndex_)];
  for (DirectionIndex d : {DIRight, DILeft}) {
    reportSpeedCategory_ = reportFlowSpeedCategory(*reportDgm_, d);
    double startTrim = 0, endTrim = 0;
    // Asks for the user-specified bands of both directions, the same set and category that the
    // band fields read from the intersections' BandSetParm. It comes before the intersection loop
    // for that reason. The two trims are required as outputs and are not used here.
    GetGreenBandSet(reportDgm_, d, BTUserSpecified, reportSpeedCategory_, startTrim, endTrim);
  }
}

void TTimingsReportData::setBandSpeedCategory() {
  reportSpeedCategory_ = reportDgm_ && (bandDirection_ == DIRight || bandDirection_ == DILeft)
                             ? reportFlowSpeedCategory(*reportDgm_, bandDirection_)
                             : scDesignSpeed;
}

// One approach that uses the movement is enough. The answer steers which rows step() stops at as
// well as the HasMovement and HasLeadPlusLag fields, so a change here alters which split rows are
// printed.
bool TTimingsReportData::movementUsedAtIntersection(MovementIndex movement) const {
  if (!reportIntersect_ || !reportDgm_) return false;
  for (int d = 0; d < kDirectionCount; ++d)
    if (MovementIsUsed(reportDgm_, reportIntersect_, reportStaticOf(reportIntersect_), reportPlanOf(reportIntersect_),
                       DirectionIndex(d), movement))
      return true;
  return false;
}

int TTimingsReportData::bandCount(DirectionIndex direction) const {
  if (!reportIntersect_) return 0;
  // std::as_const selects the read-only access operators, so counting the bands cannot go through
  // one that modifies the set.
  return int(std::as_const(reportIntersect_->BandSetParm)[BTUserSpecified][reportSpeedCategory_][direction].BandParm.size());
}

// Gives words while printing and a real boolean otherwise. BuildTimingsReport compares with "Yes",
// so it depends on the printing mode: a plain true would read "true" as text, the comparisons
// would fail and the split rows would vanish.
QVariant TTimingsReportData::boolean(bool value) const {
  if (printing_) return value ? QStringLiteral("Yes") : QStringLiteral("No");
  return value;
}

QVariant TTimingsReportData::networkValue(const QString& f) const {
  if (f == QLatin1String("DgmFileName")) return reportFileName();
  // "Left turn" has no hyphen: the sides themselves are swapped.
  if (f == QLatin1String("CrossTrafficTurnLabel"))
    return InitialCapitals(LeftHandDriveString(QString::fromLatin1(kLaneGroupTexts[LftTrn]), true));
  if (f == QLatin1String("WithTrafficTurnLabel"))
    return InitialCapitals(LeftHandDriveString(QString::fromLatin1(kLaneGroupTexts[RghtTrn]), true));
  // An unknown field name yields an invalid variant, which turns into an empty text. A misspelt
  // name thus shows as a blank cell and raises no error; the other lookups end the same way.
  return {};
}

QVariant TTimingsReportData::artDgmValue(const QString& f) const {
  if (!reportDgm_) return {};
  TDiagramRoute& route = *reportDgm_;
  const TNetworkTimingPlanRecord& plan = DocumentContext::instance().currentTimingPlan();
  const bool timeLocation = route.DiagramStatic.TypeOfDiagram == TimeLocation;
  if (f == QLatin1String("TimingPlanName")) {
    const QString name = plan.TimingPlanName.get();
    return name.isEmpty() ? QStringLiteral("(unnamed)") : name;
  }
  if (f == QLatin1String("TimingPlanNotes")) return plan.Notes.get();
  if (f == QLatin1String("DiagramName")) return route.GetCaption();
  if (f == QLatin1String("DiagramNotes")) return route.DiagramNotes;
  if (f == QLatin1String("CycleLength")) return double(plan.CycleLength);
  const int type = std::clamp<int>(route.DiagramStatic.TypeOfDiagram, 0, kDiagramTypeCount - 1);
  if (f == QLatin1String("TypeOfDiagram")) return QString::fromLatin1(kDiagramTypeTexts[type]);
  if (f == QLatin1String("TypeOfDiagramIndex")) return type;
  QString h, v;
  HorizontalScaleString(route.DiagramStatic, h);
  VerticalScaleString(route.CurrentPlanRecord(), v);
  // In a Time-Location diagram the horizontal scale is replaced by a blank, and the combined Scale
  // field below shows the vertical one alone.
  if (f == QLatin1String("HScale")) return timeLocation ? QStringLiteral(" ") : h;
  if (f == QLatin1String("VScale")) return v;
  if (f == QLatin1String("Scale")) return timeLocation ? v : h + QStringLiteral("  \u00D7  ") + v;
  // Keeps the index inside the unit table, and the same index is used for the factor and for the
  // unit's word, so that the number and its unit agree.
  const int unit = std::min<int>(Preferences().UnitsOfMeasure.VehicleLengthUnit, kDistUnitCount - 1);
  if (f == QLatin1String("VehicleLength"))
    return route.ArterialParameters.ArterialWide.FeetPerVehicle * DistanceFactorOf(DistUnitIndex(unit));
  if (f == QLatin1String("VehicleLengthUnit")) return QString::fromLatin1(kVehicleLengthUnits[unit]);
  if (f == QLatin1String("DispersionFactor")) return double(route.ArterialParameters.ArterialWide.DispersionFactor);
  if (f == QLatin1String("DispersionTime")) return double(route.ArterialParameters.ArterialWide.DispersionTime);
  if (f == QLatin1String("DiagramImage")) return QVariant::fromValue(DiagramDrawing(route));
  // Width and height are in pixels at the route's own density, not at the 150 per inch of
  // DiagramImage. The layout uses them for the shape and natural size of the picture, so the two
  // figures must stay on the same scale.
  if (f == QLatin1String("DiagramImageWidth"))
    return qlonglong(std::llround(route.PixelsPerInch() * route.DiagramStatic.Width));
  if (f == QLatin1String("DiagramImageHeight"))
    return qlonglong(std::llround(route.PixelsPerInch() * route.CurrentPlanRecord().Height));
  return {};
}

QVariant TTimingsReportData::intersectValue(const QString& f) const {
  if (!reportIntersect_ || !reportDgm_) return {};
  const IntersectionLink* node = reportIntersect_;
  const TIntersectStaticRecord& st = reportStaticOf(node);
  TIntersectTimingPlanRecord& plan = reportPlanOf(node);
  const ArterialRecord& art = reportDgm_->ArterialParameters;
  // Sets the shared unit factors for this intersection and plan. It has to come before the Offset
  // field, which divides by OffsetUnitToPercent; a factor left over from another intersection
  // would give a wrong figure. With a factor of 0.8333 (one second in a 120-second cycle) a stored
  // 25 prints as 30.
  SetUpCycLenUnitConversionFactors(art, st, plan, -1);
  if (f == QLatin1String("NameOfInt")) return node->IntersectionParameters->NameOfIntAndID();
  if (f == QLatin1String("Notes")) return st.IntersectionWide.Notes.get();
  if (f == QLatin1String("IDNumber")) return int(st.IntersectionWide.IDNumber);
  if (f == QLatin1String("Distance")) {
    QString distance;
    GetDistanceString(0, distance, st.IntersectionWide.Distance);
    // Link 1 leads to the preceding intersection. The first one of a diagram has none, and its
    // distance is described as measured from the left margin.
    const IntersectionLink* previous = node->NextIntersect[1];
    return QStringLiteral("%1 from %2")
        .arg(distance,
             previous ? previous->IntersectionParameters->NameOfIntAndID() : QStringLiteral("the left margin"));
  }
  if (f == QLatin1String("OffsetUnit")) return reportUnitWord(GetLocalOffsetUnit(st));
  if (f == QLatin1String("SplitUnit")) return reportUnitWord(GetLocalSplitUnit(st));
  if (f == QLatin1String("Offset"))
    return Format(QStringLiteral("%.*f %s"),
                  {int(Preferences().UnitsOfMeasure.OffsetDecimalPlaces),
                   plan.IntersectionWide.Offset / OffsetUnitToPercent, reportUnitWord(GetLocalOffsetUnit(st))});
  if (f == QLatin1String("AdjustedCycle")) {
    const int a = std::clamp<int>(plan.IntersectionWide.AdjustedCycle, 0, kAdjustCycLenCount - 1);
    return Format(QStringLiteral("%s (= %.1f seconds)"),
                  {QString::fromLatin1(AdjustCycLenLabels[a]), ReportCycleLength(art, st, plan, reportNetworkCycle())});
  }
  if (f == QLatin1String("OffsetReference")) {
    QString name;
    GetOffsetReferenceNamesAndPhases(art, st, plan, plan.IntersectionWide.OffsetForSideStreet != 0,
                                     plan.IntersectionWide.OffsetReference, nullptr, name);
    return name;
  }
  if (f == QLatin1String("HasLeadPlusLag")) return boolean(movementUsedAtIntersection(LagLeftTurn));
  if (f == QLatin1String("TimingsImage"))
    return QVariant::fromValue(
        TimingsSplitDrawing(*reportDgm_, *node, DocumentContext::instance().currentTimingPlanIndex()));
  return {};
}

QVariant TTimingsReportData::approachValue(const QString& f) const {
  // Answered before the checks below, since the layout needs the column number to tell label,
  // approach and unit columns apart, whatever else is available.
  if (f == QLatin1String("ApproachDirection")) return approachDirectionIndex_;
  if (!reportIntersect_ || !reportDgm_) return {};
  const IntersectionLink* node = reportIntersect_;
  const TIntersectStaticRecord& st = reportStaticOf(node);
  const TIntersectTimingPlanRecord& plan = reportPlanOf(node);
  const ArterialRecord& art = reportDgm_->ArterialParameters;
  const DirectionIndex d = approachDirection_;
  const TApproachWideStaticRecord& aw = st.ApproachData[d].ApproachWide;
  const TApproachTimingPlanRecord& ap = plan.ApproachData[d];
  if (f == QLatin1String("ApproachOrientation")) {
    ArtOrientationIndex o = GetOrientationOfRightAt(art, st);
    // An orientation outside the table falls back to OrRight, so the lookup that turns orientation
    // and approach into a compass name stays within bounds.
    if (o >= kArtOrientationCount) o = OrRight;
    return QString::fromLatin1(ArtOrientationNames[CompassTable[o][d]]) + QStringLiteral("bound");
  }
  if (f == QLatin1String("PermittedLeftTurn")) return boolean(aw.PermittedLeftTurn != 0);
  if (f == QLatin1String("SubordinatelyLinkedBand")) return boolean(aw.SubordinatelyLinkedBand != 0);
  // Unlike the other flags this one is text in both modes, "Yes" or "No" in print and "True" or
  // "False" otherwise. The toString() gives both branches of the conditional the same type.
  if (f == QLatin1String("RightTurnOnRed"))
    return printing_ ? boolean(aw.RightTurnOnRed != 0).toString()
                     : (aw.RightTurnOnRed ? QStringLiteral("True") : QStringLiteral("False"));
  if (f == QLatin1String("QueueLaneGroup")) return int(aw.QueueLaneGroup);
  if (f == QLatin1String("PhaseSequenceLock")) return int(ap.ApproachWide.PhaseSequenceLock);
  if (f == QLatin1String("DownStreamCapacity"))
    return d == DIRight || d == DILeft ? QVariant(int(aw.DownStreamCapacity)) : QVariant(QString());
  auto sequenceText = [](SequenceIndex s) {
    return QString::fromLatin1(SequenceLabels[std::clamp<int>(s, 0, kSequenceCount - 1)]);
  };
  if (f == QLatin1String("LeftPhaseSeq")) {
    const SequenceIndex s = ap.ApproachWide.LeftPhaseSeq;
    // Three outcomes: without permitted turns the plain sequence label, with them and no sequence
    // "Permitted", and with both the label followed by "+Permitted".
    if (!aw.PermittedLeftTurn) return sequenceText(s);
    return s == None ? QStringLiteral("Permitted") : sequenceText(s) + QStringLiteral("+Permitted");
  }
  if (f == QLatin1String("PedPhaseSeq")) return sequenceText(ap.ApproachWide.PedPhaseSeq);
  const int speedUnit = std::min<int>(Preferences().UnitsOfMeasure.SpeedUnit, kSpeedUnitCount - 1);
  if (f == QLatin1String("BandSpeed"))
    return ap.ApproachWide.BandSpeed[reportSpeedCategory_] * SpeedFactorOf(SpeedUnitIndex(speedUnit));
  if (f == QLatin1String("SpeedUnit")) return QString::fromLatin1(kSpeedUnitTexts[speedUnit]);
  // Lane-group fields: the prefix names the value, the suffix the lane group.
  for (const char* prefix : kFieldPrefixes) {
    // Splits a name such as "SatFlowLeft" into the prefix "SatFlow" and the suffix "Left", and
    // looks the suffix up among the lane-group suffixes. If the suffix is unknown the search goes
    // on, and the name ends up with an invalid value.
    const QString p = QString::fromLatin1(prefix);
    if (!f.startsWith(p)) continue;
    const QString suffix = f.mid(p.size());
    int group = -1;
    for (int g = 0; g < kLaneGroupCount; ++g)
      if (suffix == laneGroupSuffixes_[g]) group = g;
    if (group < 0) continue;
    const TLaneGroupStaticRecord& lane = st.ApproachData[d].LaneGroupData[group];
    const TLaneGroupTimingPlanRecord& volume = ap.LaneGroupData[group];
    if (p == QLatin1String("NumOfLanes")) {
      // Tests the approach's Through movement whichever lane group is asked for, so the lane
      // counts of all its groups go blank together. Otherwise a shared lane is marked with a plus:
      // two lanes, shared, print as "2+".
      if (GetMovementDesignation(art, st, plan, d, Through) == kMovementNotServed) return QString();
      return QString::number(lane.NumOfLanes) + (lane.Shared ? QStringLiteral("+") : QString());
    }
    if (p == QLatin1String("IdealSatFlow")) return int(lane.IdealSaturationFlow);
    if (p == QLatin1String("SatFlow")) {
      // GetSatFlows fills in all lane groups of the approach at once, of which one is picked. The
      // conversion to int cuts a fraction off, whereas the adjusted volume below goes through a
      // rounding function: 400 with a multiplier of 1.1 gives 440.
      LaneGroupValues flows{};
      GetSatFlows(art, st, plan, reportNetworkCycle(), d, flows, false, false);
      return int(flows[group]);
    }
    if (p == QLatin1String("Volume")) return int(volume.Volume);
    if (p == QLatin1String("AdjVolume"))
      return int(RoundLaneGroupValue(double(volume.Volume) * volume.VolumeMultiplier));
  }
  return {};
}

QVariant TTimingsReportData::movementValue(const QString& f) const {
  if (f == QLatin1String("MovementIndex")) return movement_;
  // At the end of its loop the movement cursor stands one past Pedestrian, which is no movement
  // and must not reach the name lookup.
  if (movement_ > Pedestrian) return {};
  if (f == QLatin1String("Movement")) return ShortMovementName(MovementIndex(movement_));
  if (f == QLatin1String("HasMovement")) return boolean(movementUsedAtIntersection(MovementIndex(movement_)));
  return {};
}

QVariant TTimingsReportData::movementApproachValue(const QString& f) const {
  if (f == QLatin1String("MovementDirection")) return movementDirectionIndex_;
  if (!reportIntersect_ || !reportDgm_ || movement_ > Pedestrian) return {};
  if (movementDirectionIndex_ < 0 || movementDirectionIndex_ > 3) return {};
  const DirectionIndex d = movementDirection_;
  // step() already passes over these two approaches in the pedestrian row; the check holds the
  // rule for a caller that arrives there some other way.
  if (movement_ == Pedestrian && d != DIRight && d != DIInto) return QString();
  const IntersectionLink* node = reportIntersect_;
  const TIntersectStaticRecord& st = reportStaticOf(node);
  const TIntersectTimingPlanRecord& plan = reportPlanOf(node);
  const ArterialRecord& art = reportDgm_->ArterialParameters;
  // Needed for the Split field below, which divides by SplitUnitToPercent. The other times are
  // returned as stored and do not depend on the factor.
  SetUpCycLenUnitConversionFactors(art, st, plan, -1);
  const TMovementStaticRecord& m = st.ApproachData[d].MovementData[movement_];
  if (f == QLatin1String("MovementIsUsed"))
    return boolean(MovementIsUsed(reportDgm_, node, st, plan, d, MovementIndex(movement_)));
  if (f == QLatin1String("MinimumSplit")) return double(m.MinimumSplit);
  if (f == QLatin1String("FlashingDontWalkTime")) return double(m.FlashingDontWalkTime);
  if (f == QLatin1String("YellowTime")) return double(m.YellowTime);
  if (f == QLatin1String("AllRedTime")) return double(m.AllRedTime);
  if (f == QLatin1String("StartUpLostTime")) return double(m.StartUpLostTime);
  if (f == QLatin1String("WalkTime")) return double(m.WalkTime);
  if (f == QLatin1String("AdvanceWarningFlasherLagTime")) return double(m.AdvanceWarningFlasherLagTime);
  if (f == QLatin1String("GreenExtensionTime")) return double(m.GreenExtensionTime);
  if (f == QLatin1String("PhaseNumber")) return int(m.PhaseNumber);
  if (f == QLatin1String("Split"))
    return Format(
        QStringLiteral("%.*f"),
        {int(Preferences().UnitsOfMeasure.SplitDecimalPlaces),
         plan.ApproachData[d].MovementData[movement_].Split / SplitUnitToPercent});
  return {};
}

QVariant TTimingsReportData::bandApproachValue(const QString& f) const {
  if (f == QLatin1String("BandDirection")) return bandDirectionIndex_;
  // The label column, the two cross approaches and the unit column get an empty text, which the
  // layout recognizes by its emptiness and leaves blank.
  if (bandDirectionIndex_ < 0 || bandDirectionIndex_ > 1 || !reportIntersect_) return QString();
  const auto& bands = std::as_const(reportIntersect_->BandSetParm)[BTUserSpecified][reportSpeedCategory_][bandDirection_].BandParm;
  if (f == QLatin1String("BandCount")) return int(bands.size());
  // The row number may lie beyond this direction's bands, because the rows run to the count of the
  // direction that has more.
  const bool has = bandIndex_ >= 0 && bandIndex_ < int(bands.size());
  if (f == QLatin1String("BandWidth"))
    return has ? Format(QStringLiteral("%.1f"), {double(bands[size_t(bandIndex_)].WidthOfBand)}) : QString();
  if (f == QLatin1String("BandSource"))
    return has ? BandSourceName(bands[size_t(bandIndex_)].SubBandSource) : QString();
  return {};
}

// ---------------------------------------------------------------------------
// Layout

namespace {

// Six columns of this width make a table 180 mm wide, a little narrower than the 190 mm split
// picture above it.
constexpr double kReportColumnMm = 30;

QString reportText(const QVariant& v) { return v.toString(); }

ReportTableCell reportCell(const QString& text, bool bold = false, Qt::Alignment align = Qt::AlignLeft) {
  return ReportTableCell{text, bold, align};
}

}  // namespace

// Runs the cursors from the outside in and adds the items to the report in reading order. Printing
// mode is switched on before the first field is read and off after the last, since the tests for
// "Yes" below depend on it.
void BuildTimingsReport(TReport& report) {
  report.Name = QStringLiteral("Arterial Timings Diagram Report");
  report.Title = QStringLiteral("Signal Coordination Report from Corvanta");
  report.Subject = QStringLiteral("Signal Coordination Report from Corvanta PDF export");
  TTimingsReportData data;
  data.BeforePrint();
  data.NetworkDataSet.First();
  report.FooterText = reportText(data.NetworkDataSet[QStringLiteral("DgmFileName")]);
  const QString crossTurn = reportText(data.NetworkDataSet[QStringLiteral("CrossTrafficTurnLabel")]);
  const QString withTurn = reportText(data.NetworkDataSet[QStringLiteral("WithTrafficTurnLabel")]);
  const std::vector<double> sixColumns(6, kReportColumnMm);
  bool firstDiagram = true;
  for (data.ArtDgmDataSet.First(); !data.ArtDgmDataSet.Eof(); data.ArtDgmDataSet.Next()) {
    const TReportDataSet& dgm = data.ArtDgmDataSet;
    // The break goes before a diagram and not after it, so that the report neither starts nor ends
    // with an empty page.
    if (!firstDiagram) report.AddPageBreak();
    firstDiagram = false;
    report.CurrentGroup = reportText(dgm[QStringLiteral("DiagramName")]);
    report.AddHeading(reportText(dgm[QStringLiteral("DiagramName")]), Qt::AlignHCenter);
    // Applies to the item just added, so it has to follow directly. Repeated after the notes and
    // fields, it chains them so that a heading is not left alone at the foot of a page.
    report.KeepLastWithNext();
    if (!reportText(dgm[QStringLiteral("DiagramNotes")]).isEmpty()) {
      report.AddLine(reportText(dgm[QStringLiteral("DiagramNotes")]), false, Qt::AlignHCenter);
      report.KeepLastWithNext();
    }
    report.AddFields(
        {{QStringLiteral("Timing Plan:"), reportText(dgm[QStringLiteral("TimingPlanName")])},
         {QStringLiteral("Timing Plan Notes:"), reportText(dgm[QStringLiteral("TimingPlanNotes")])},
         {QStringLiteral("Cycle Length:"),
          Format(QStringLiteral("%.*f seconds"), {kReportSecondsDecimals, dgm[QStringLiteral("CycleLength")].toDouble()})},
         {QStringLiteral("Type of Diagram:"), reportText(dgm[QStringLiteral("TypeOfDiagram")])},
         {QStringLiteral("Scale:"), reportText(dgm[QStringLiteral("Scale")])}});
    report.KeepLastWithNext();
    // Decides two things: the vehicle and dispersion fields here, and further down whether the
    // table closes with lane and volume rows or with band widths.
    const bool platoon = dgm[QStringLiteral("TypeOfDiagramIndex")].toInt() == PlatoonProgression;
    if (platoon)
      report.AddFields({{QStringLiteral("Vehicle Length: "),
                         Format(QStringLiteral("%.*f"),
                                {reportLengthDecimals(DistUnitIndex(std::min<int>(
                                     Preferences().UnitsOfMeasure.VehicleLengthUnit, kDistUnitCount - 1))),
                                 dgm[QStringLiteral("VehicleLength")].toDouble()}) +
                             QLatin1Char(' ') + reportText(dgm[QStringLiteral("VehicleLengthUnit")])},
                        {QStringLiteral("Dispersion Factor:"),
                         Format(QStringLiteral("%.2f"), {dgm[QStringLiteral("DispersionFactor")].toDouble()})},
                        {QStringLiteral("Dispersion Time:"),
                         Format(QStringLiteral("%.1f"), {dgm[QStringLiteral("DispersionTime")].toDouble()}) +
                             QStringLiteral(" seconds")}});
    if (platoon) report.KeepLastWithNext();
    // Read once into a variable, as each lookup of this field draws the diagram anew.
    const TReportDrawing thumbnail = dgm[QStringLiteral("DiagramImage")].value<TReportDrawing>();
    if (!thumbnail.IsEmpty()) {
      // The band is as wide as the page; its height follows the capped ratio
      // but never exceeds the picture's own height.
      const double bandWidthMm = 195.9;
      const long long w = dgm[QStringLiteral("DiagramImageWidth")].toLongLong();
      const long long h = dgm[QStringLiteral("DiagramImageHeight")].toLongLong();
      // For 500 by 300 pixels the ratio 0.6 asks for 117.5 mm, but the picture's own height is 300
      // / 96 * 25.4 = 79.4 mm, which wins. The width then follows from the thumbnail's
      // proportions, about 132 mm, and is capped at the band in the call below.
      const double heightMm = std::min(ThumbnailRatio(w, h) * bandWidthMm, h / 96.0 * 25.4);
      const double widthMm = heightMm * thumbnail.Size().width() / std::max(1, thumbnail.Size().height());
      report.AddPicture(thumbnail, std::min(widthMm, bandWidthMm), heightMm);
    }

    for (data.IntersectDataSet.First(); !data.IntersectDataSet.Eof(); data.IntersectDataSet.Next()) {
      const TReportDataSet& in = data.IntersectDataSet;
      report.CurrentGroup = reportText(dgm[QStringLiteral("DiagramName")]) + QStringLiteral(" / ") +
                            reportText(in[QStringLiteral("NameOfInt")]);
      // The intersection's header and split picture start the page of its table.
      report.AddLine(reportText(in[QStringLiteral("NameOfInt")]), true);
      report.KeepLastWithNext();
      if (!reportText(in[QStringLiteral("Notes")]).isEmpty()) {
        report.AddLine(reportText(in[QStringLiteral("Notes")]));
        report.KeepLastWithNext();
      }
      report.AddFields({{QString(), reportText(in[QStringLiteral("Distance")])},
                        {QStringLiteral("Cycle Length:"), reportText(in[QStringLiteral("AdjustedCycle")])},
                        {QStringLiteral("Offset Reference Point:"), reportText(in[QStringLiteral("OffsetReference")])},
                        {QStringLiteral("Offset:"), reportText(in[QStringLiteral("Offset")])}});
      report.KeepLastWithNext();
      // 190 * 45 / 1200 gives a height of 7.125 mm and keeps the proportions of the drawing made
      // by TimingsSplitDrawing.
      report.AddPicture(in[QStringLiteral("TimingsImage")].value<TReportDrawing>(), 190, 190.0 * 45 / 1200);
      report.KeepLastWithNext();

      std::vector<std::vector<ReportTableCell>> rows;
      // Approach rows: phase sequences, orientation, turn on red.
      std::vector<ReportTableCell> left, ped, orientation, onRed, speed;
      std::vector<std::vector<ReportTableCell>> lanes(6);
      // The cursor visits -1, 0 to 3 and 4 in order, and each branch appends one cell to each of
      // the rows. That is what lines the columns up; a branch that skipped a row would shift the
      // rest of it to the left.
      for (data.ApproachDataSet.First(); !data.ApproachDataSet.Eof(); data.ApproachDataSet.Next()) {
        const TReportDataSet& a = data.ApproachDataSet;
        const int column = a[QStringLiteral("ApproachDirection")].toInt();
        const bool approach = column >= 0 && column <= 3;
        if (column == -1) {
          left.push_back(reportCell(QStringLiteral("%1 Phase").arg(crossTurn)));
          ped.push_back(reportCell(QStringLiteral("Exclusive Ped Phase")));
          orientation.push_back(reportCell(QString()));
          onRed.push_back(reportCell(QStringLiteral("%1 on Red").arg(withTurn)));
          speed.push_back(reportCell(QStringLiteral("Design Speed:")));
          const char* labels[] = {
              "Number of Lanes (L T R):", "Ideal Sat. Flow (L T R):", "Actual Sat. Flow (L T R):",
              "Volume (L T R):",          "Adjusted Volume (L T R):", "Downstream Saturation Flow:"};
          for (int r = 0; r < 6; ++r) lanes[size_t(r)].push_back(reportCell(QString::fromLatin1(labels[r])));
        } else if (approach) {
          left.push_back(reportCell(reportText(a[QStringLiteral("LeftPhaseSeq")]), false, Qt::AlignHCenter));
          // Columns 0 and 2 are the two approaches for which pedestrian values exist, as in the
          // split rows further down.
          ped.push_back(
              reportCell(column == 0 || column == 2 ? reportText(a[QStringLiteral("PedPhaseSeq")]) : QString(), false,
                         Qt::AlignHCenter));
          orientation.push_back(
              reportCell(reportText(a[QStringLiteral("ApproachOrientation")]), true, Qt::AlignHCenter));
          onRed.push_back(reportCell(reportText(a[QStringLiteral("RightTurnOnRed")]), false, Qt::AlignHCenter));
          speed.push_back(reportCell(
              Format(QStringLiteral("%.*f"), {kReportSpeedDecimals, a[QStringLiteral("BandSpeed")].toDouble()}), false,
              Qt::AlignHCenter));
          // Joins the three lane groups in the order the row labels announce, left, through,
          // right, which is not the order of the enum's texts. The result looks like "1 2+ 1".
          auto ltr = [&](const char* prefix) {
            QStringList parts;
            for (int g : {int(LftTrn), int(Thru), int(RghtTrn)})
              parts << reportText(a[QString::fromLatin1(prefix) + data.LaneGroupSuffix(g)]);
            return reportCell(parts.join(QLatin1Char(' ')), false, Qt::AlignHCenter);
          };
          lanes[0].push_back(ltr("NumOfLanes"));
          lanes[1].push_back(ltr("IdealSatFlow"));
          lanes[2].push_back(ltr("SatFlow"));
          lanes[3].push_back(ltr("Volume"));
          lanes[4].push_back(ltr("AdjVolume"));
          lanes[5].push_back(reportCell(column <= 1 ? reportText(a[QStringLiteral("DownStreamCapacity")]) : QString(),
                                        false, Qt::AlignHCenter));
        } else {
          for (auto* row : {&left, &ped, &orientation, &onRed}) row->push_back(reportCell(QString()));
          speed.push_back(reportCell(reportText(a[QStringLiteral("SpeedUnit")]), false, Qt::AlignRight));
          const char* units[] = {"", "veh/hr-g/lane", "veh/hr-g", "veh/hr", "veh/hr", "veh/hr"};
          for (int r = 0; r < 6; ++r)
            lanes[size_t(r)].push_back(reportCell(QString::fromLatin1(units[r]), false, Qt::AlignRight));
        }
      }
      // The orientation row must come first, because the table is added with one heading row and
      // this is the row that is repeated.
      rows.push_back(orientation);
      rows.push_back(left);
      rows.push_back(ped);
      rows.push_back(onRed);

      // One split row per used movement.
      for (data.MovementDataSet.First(); !data.MovementDataSet.Eof(); data.MovementDataSet.Next()) {
        const TReportDataSet& mv = data.MovementDataSet;
        // Needed although the cursor skips unused movements, since it starts on Through without a
        // test.
        if (mv[QStringLiteral("HasMovement")].toString() != QLatin1String("Yes")) continue;
        // Filled with blanks first and then set by index, not appended: the pedestrian row skips
        // two approaches, and others may not use the movement. Approach c goes into cell c + 1, as
        // cell 0 holds the label.
        std::vector<ReportTableCell> row(6, reportCell(QString()));
        row[0] = reportCell(QStringLiteral("%1 Split").arg(reportText(mv[QStringLiteral("Movement")])));
        for (data.MovementApproachDataSet.First(); !data.MovementApproachDataSet.Eof();
             data.MovementApproachDataSet.Next()) {
          const TReportDataSet& ma = data.MovementApproachDataSet;
          const int column = ma[QStringLiteral("MovementDirection")].toInt();
          if (column == 4) {
            // The clearance and pedestrian times are in seconds; a split in
            // seconds too needs the word once.
            const QString splitUnit = reportText(in[QStringLiteral("SplitUnit")]);
            const QString timesUnit = reportUnitWord(seconds);
            row[5] = reportCell(splitUnit == timesUnit ? timesUnit : splitUnit + QLatin1Char('\n') + timesUnit, false,
                                Qt::AlignRight);
          } else if (column >= 0 && column <= 3 &&
                     ma[QStringLiteral("MovementIsUsed")].toString() == QLatin1String("Yes")) {
            // Three lines in one cell: phase number and split, then yellow and all-red, then
            // minimum split, walk and flashing don't walk. The split comes as text already in its
            // own unit and decimals; the others are formatted here.
            const QString text =
                Format(QStringLiteral("(\u03D5%d) %s"),
                       {ma[QStringLiteral("PhaseNumber")].toInt(), reportText(ma[QStringLiteral("Split")])}) +
                QLatin1Char('\n') +
                Format(QStringLiteral("Y:%.1f R:%.1f"),
                       {ma[QStringLiteral("YellowTime")].toDouble(), ma[QStringLiteral("AllRedTime")].toDouble()}) +
                QLatin1Char('\n') +
                Format(QStringLiteral("Min:%.1f W:%.1f FDW:%.1f"),
                       {ma[QStringLiteral("MinimumSplit")].toDouble(), ma[QStringLiteral("WalkTime")].toDouble(),
                        ma[QStringLiteral("FlashingDontWalkTime")].toDouble()});
            row[size_t(column + 1)] = reportCell(text, false, Qt::AlignHCenter);
          }
        }
        rows.push_back(row);
      }
      rows.push_back(speed);
      if (!platoon) {
        for (data.BandDataSet.First(); !data.BandDataSet.Eof(); data.BandDataSet.Next()) {
          std::vector<ReportTableCell> row(6, reportCell(QString()));
          row[0] = reportCell(QStringLiteral("Band Width:"));
          row[5] = reportCell(QStringLiteral("seconds"), false, Qt::AlignRight);
          for (data.BandApproachDataSet.First(); !data.BandApproachDataSet.Eof(); data.BandApproachDataSet.Next()) {
            const TReportDataSet& b = data.BandApproachDataSet;
            const int column = b[QStringLiteral("BandDirection")].toInt();
            const QString width = reportText(b[QStringLiteral("BandWidth")]);
            // The test for an empty width covers the direction that has fewer bands, so its cell
            // stays blank instead of showing an empty pair of parentheses.
            if (column >= 0 && column <= 1 && !width.isEmpty())
              row[size_t(column + 1)] =
                  reportCell(QStringLiteral("%1  (%2)").arg(width, reportText(b[QStringLiteral("BandSource")])), false,
                             Qt::AlignHCenter);
          }
          rows.push_back(row);
        }
      } else {
        // The lane rows were gathered in the approach loop for any type of diagram and are used in
        // this case alone.
        for (auto& row : lanes) rows.push_back(row);
      }
      // The direction heading row opens the table again where it continues.
      report.AddTable(std::move(rows), sixColumns, 1);
    }
  }
  data.AfterPrint();
  // Cleared so that items added to the same report later do not carry the name of the last
  // intersection.
  report.CurrentGroup.clear();
}
