/*
 * Turns intersection distances, cycle lengths, fonts and layout preferences into the feet-per-inch
 * and seconds-per-inch scales at which a diagram is drawn, and into the texts that show them.
 * Label widths come first: they fix the room at both sides, what remains of the width gives the
 * horizontal scale, and the height left after the text rows gives the vertical one. Either scale
 * may then be rounded to a standard step. The first intersection's distance is label room
 * expressed in feet, so it has to be reset after the horizontal scale changes. Preferences are
 * read afresh on each call, and TDiagramScales passes the model's requests to the free functions.
 */
#include "diagram/Scales.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <QFontMetricsF>

#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "diagram/Canvas.h"
#include "diagram/DiagramSetup.h"
#include "diagram/DrawDiagram.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"

namespace {

constexpr double kMinimumRoom = 0.075;  // inches of room even without labels
constexpr double kDefaultAxisHeight = 6.5;

// Indexed by the integer value of DistUnitIndex, as is the abbreviation table below, so the order
// must follow that enumeration.
const char* const kDistanceNames[kDistUnitCount] = {"feet", "yards", "miles", "meters", "kilometers"};
const char* const kDistanceAbbreviations[kDistUnitCount] = {"ft", "yd", "mi", "m", "km"};
const char* const kSpeedAbbreviations[kSpeedUnitCount] = {"f/s", "y/s", "mph", "m/s", "kph"};

const UnitsOfMeasureRecord& units() { return Preferences().UnitsOfMeasure; }

// The stored byte is checked before the cast because the result indexes the name tables; an
// out-of-range value falls back to feet.
DistUnitIndex distanceUnit() {
  const uint8_t u = units().DistanceUnit;
  return u < kDistUnitCount ? DistUnitIndex(u) : DistUnitIndex::foot;
}
SpeedUnitIndex speedUnit() {
  const uint8_t u = units().SpeedUnit;
  return u < kSpeedUnitCount ? SpeedUnitIndex(u) : SpeedUnitIndex::mph;
}
int sizeUnit() { return units().DiagramSizeUnit == 1 ? 1 : 0; }

// Width in pixels of text in a stored font at a pixel density.
double textWidthPixels(const FontRecord& rec, int ppi, const QString& text) {
  const QFontMetricsF fm(MakeQFont(FontFromRecord(rec, ppi, Qt::black)));
  return fm.horizontalAdvance(text);
}

// Limits the stored count to 0 to 7 before it becomes the precision of a "%.*f" format.
int splitDecimals() { return std::clamp<int>(units().SplitDecimalPlaces, 0, 7); }

// The sample label of the widest split or volume text beside a strip.
QString sampleLabel(const TDiagramRoute& route, const LayoutParamRecord& layout, bool splits) {
  // Built in display order. With TL letters, phase numbers, arrows, one decimal, a lock mark and
  // seconds, the result is "-TLf2 100.4W sec".
  QString s;
  const uint8_t letters = splits ? layout.SplitsLabel : layout.VolumesLabel;
  if (letters == 1)
    s = QStringLiteral("TL");
  else if (letters == 2)
    s = QStringLiteral("TBL");
  if (splits) {
    if (layout.flag(LayoutParamRecord::ShowSplitPhaseNumbers)) s += QStringLiteral("f2");
    if (layout.ShowSplitArrows()) s = QStringLiteral("-") + s;
    // Three digits before the point make the sample as wide as a split of 100 or more; the
    // decimals follow the preference.
    s += QStringLiteral(" ") + Format(QStringLiteral("%.*f"), {splitDecimals(), 100.44});
    if (layout.flag(LayoutParamRecord::ShowSplitsLock) || layout.flag(LayoutParamRecord::ShowSplitsUnlock))
      s += QStringLiteral("W");
    if (layout.flag(LayoutParamRecord::ShowSplitUnits)) {
      QString longest =
          CycFracUnitName(units().SplitUnit < kCycFracUnitCount ? CycFracUnitIndex(units().SplitUnit) : percent);
      // These intersections may show splits in a local unit that differs from the preference, so
      // the longest name by character count is measured. A missing link or missing parameters
      // leave the choice as it was.
      for (const IntersectionLink* n : {route.FirstIntersect[0], route.FirstIntersect[1]}) {
        if (!n || !n->IntersectionParameters) continue;
        const QString name = CycFracUnitName(GetLocalSplitUnit(n->IntersectionParameters->Static));
        if (name.size() > longest.size()) longest = name;
      }
      s += QStringLiteral(" ") + longest;
    }
  } else {
    if (layout.ShowVolumeArrows()) s = QStringLiteral("-") + s;
    s += QStringLiteral(" ") + Format(QStringLiteral("%d"), {1000});
    if (layout.flag(LayoutParamRecord::ShowVolumesUnits)) s += QStringLiteral(" vph");
  }
  return s;
}

}  // namespace

double VerticalTextSpace(const FontRecord& font) { return font.Size / 48.0; }

int TextRowsBelowDiagram(const LayoutParamRecord& layout) {
  int n = 0;
  // Name and ID share the same lines, so showing both takes no more rows than showing one.
  if (layout.LabelIntersectName() || layout.LabelIntersectID()) n += layout.IntnNamesLines;
  if (layout.OffsetDisplay == 1) n += layout.OffsetLines;
  if (layout.flag(LayoutParamRecord::ShowDistances)) n += layout.DistanceLines;
  if (layout.flag(LayoutParamRecord::ShowTravelTimes)) n += layout.TravelTimeLines;
  if (layout.flag(LayoutParamRecord::ShowCycleLengths)) n += layout.CycleLengthLines;
  return n;
}

// With a height of 8, both fonts at size 12 (0.25 inch a row) and three rows below, 8 - 0.25 -
// 0.75 leaves 7 inches. The fallback also catches a height that is not finite, so ResetVScale
// always divides by a positive number.
double NonTextSpaceHeight(const TDiagramTimingPlanRecord& plan, const DiagramFonts& fonts) {
  const int rows = TextRowsBelowDiagram(Preferences().LayoutParams);
  const double h = plan.Height - VerticalTextSpace(fonts[FLDiagram]) - rows * VerticalTextSpace(fonts[FLIntersection]);
  return (h > 0 && std::isfinite(h)) ? h : kDefaultAxisHeight;
}

double HorizontalTextSpace(const TDiagramRoute& route, const DiagramFonts& fonts) {
  const LayoutParamRecord& layout = Preferences().LayoutParams;
  // At least 1, because the pixel widths below are divided by it to give inches.
  const int ppi = std::max(1, route.PixelsPerInch());
  const FontRecord& split = fonts[FLSplit];
  const bool splits = layout.flag(LayoutParamRecord::ShowSplits);
  const bool volumes = layout.flag(LayoutParamRecord::ShowVolumes);
  // Splits take precedence: when both are shown, only the split label is measured.
  if (splits || volumes) {
    const QString label = sampleLabel(route, layout, splits);
    double room = textWidthPixels(split, ppi, label) / ppi + kMinimumRoom;
    // A second label needs its own text width, but the fixed margin counts once: text of 0.5 inch
    // gives 0.575, then 2 * 0.575 - 0.075 = 1.075.
    if (splits && layout.flag(LayoutParamRecord::ShowMinimumSplits)) room = 2 * room - kMinimumRoom;
    return room;
  }
  if (layout.flag(LayoutParamRecord::ShowTimeMarkLabels)) {
    FontRecord f = split;
    const double vscale = const_cast<TDiagramRoute&>(route).CurrentPlanRecord().VScale;
    // A damaged vertical scale of 0 keeps the split font's size.
    if (vscale > 0 && std::isfinite(vscale)) {
      // Shrinks the font as the marks move closer together, never above the split font's size: 10
      // seconds per mark at 30 seconds per inch gives size 10.
      const double fitted = layout.SecondsPerMark * 30.0 / vscale;
      if (fitted < f.Size) f.Size = int32_t(Round(fitted));
    }
    return std::max(kMinimumRoom, textWidthPixels(f, ppi, QStringLiteral("2000s")) / ppi + 0.0225);
  }
  return kMinimumRoom;
}

void ResetHScale(TDiagramRoute& route, const DiagramFonts& fonts, TDiagramStaticRecord& diagramStatic) {
  const IntersectionLink* first = route.FirstIntersect[0];
  if (!first) return;
  double sum = 0;
  // Starts at the second intersection, since the first one's distance holds the label room and is
  // not part of the artery's length.
  for (const IntersectionLink* n = first->NextIntersect[0]; n; n = n->NextIntersect[0])
    sum += n->IntersectionParameters->Static.IntersectionWide.Distance;
  if (sum == 0 || !std::isfinite(sum)) return;
  const double width = diagramStatic.Width - 2 * HorizontalTextSpace(route, fonts);
  // Labels wider than the diagram leave no width for the artery: a scale
  // from it would be negative or infinite.
  if (!(width > 0)) return;
  // For example, 3000 feet over a 10 inch width with 0.5 inch of room at each side gives 3000 / 9
  // = 333.3 feet per inch, which the standard scale turns into 400.
  diagramStatic.HScale = float(sum / width);
  route.DgmState |= kDgmStateLayoutChanged;
  if (Preferences().LayoutParams.StandardHScale) {
    // A packed field is copied out: a reference to it may be misaligned.
    auto scale = diagramStatic.HScale;
    ChooseStandardScale(scale);
    diagramStatic.HScale = scale;
  }
}

void ResetVScale(TDiagramTimingPlanRecord& plan, const DiagramFonts& fonts, double cycleLength) {
  if (!(cycleLength > 0) || !std::isfinite(cycleLength)) return;
  // The stored choice counts from 0, so 1 means two cycles. Two cycles of 90 seconds on a 6.5 inch
  // axis give 27.7 seconds per inch, standardised to 30.
  const int cycles = std::clamp<int>(plan.AutoVScale, 0, kAutoVScaleCount - 1) + 1;
  plan.VScale = float(cycles * cycleLength / NonTextSpaceHeight(plan, fonts));
  if (Preferences().LayoutParams.StandardVScale) {
    float scale = plan.VScale;
    ChooseStandardScale(scale);
    plan.VScale = scale;
  }
}

void ResetFirstDistance(TDiagramRoute& route) {
  IntersectionLink* first = route.FirstIntersect[0];
  if (!first) return;
  // Inches times feet per inch: 0.575 inch of room at 400 feet per inch becomes 230 feet. HScale
  // must already have its new value.
  first->IntersectionParameters->Static.IntersectionWide.Distance =
      float(HorizontalTextSpace(route, route.CharacterFont) * route.DiagramStatic.HScale);
}

void SynchronizeTheScales(TDiagramRoute* route) {
  DiagramList& list = Diagrams();
  if (list.Count() == 0) return;
  DocumentContext& doc = DocumentContext::instance();

  // The largest scale packs the most feet into an inch, so adopting it makes no other diagram's
  // artery wider on paper. On a tie the earlier diagram in the list is the reference.
  TDiagramRoute* ref = route;
  if (!ref)
    for (int d = 0; d < list.Count(); ++d)
      if (!ref || list.At(d)->DiagramStatic.HScale > ref->DiagramStatic.HScale) ref = list.At(d);
  if (doc.NetworkStatic.SyncHScales) {
    const float h = ref->DiagramStatic.HScale;
    for (int d = 0; d < list.Count(); ++d) {
      TDiagramRoute* r = list.At(d);
      // Label room stays the same in inches but not in feet, so a changed scale needs a new first
      // distance. Diagrams already at the scale are only redrawn.
      if (r->DiagramStatic.HScale != h) {
        r->DiagramStatic.HScale = h;
        ResetFirstDistance(*r);
        r->DgmState |= kDgmStateLayoutChanged;
      }
      r->RedrawDiagram();
    }
  }

  const int current = doc.currentTimingPlanIndex();
  // Each timing plan has its own synchronising switch and its own reference, so the largest
  // vertical scale is searched for plan by plan.
  for (int i = 0; i < doc.timingPlanCount(); ++i) {
    const size_t p = size_t(i);
    TDiagramRoute* vref = route;
    if (!vref)
      for (int d = 0; d < list.Count(); ++d) {
        TDiagramRoute* r = list.At(d);
        if (p >= r->DiagramTimingPlan.size()) continue;
        if (!vref || r->DiagramTimingPlan[p].VScale > vref->DiagramTimingPlan[p].VScale) vref = r;
      }
    // A given route that lacks this plan leaves the plan's scales alone in the other diagrams too.
    if (!vref || p >= vref->DiagramTimingPlan.size() || !doc.NetworkTimingPlan[p].SyncVScales) continue;
    const float v = vref->DiagramTimingPlan[p].VScale;
    for (int d = 0; d < list.Count(); ++d) {
      TDiagramRoute* r = list.At(d);
      if (p >= r->DiagramTimingPlan.size()) continue;
      r->DiagramTimingPlan[p].VScale = v;
      // Only the current plan is on display, so changes to the others need no redraw.
      if (i == current) r->RedrawDiagram();
    }
  }
}

void GetClosestPowerOfTen(int& exponent, double& power, double value) {
  if (value == 0 || !std::isfinite(value)) {
    exponent = 0;
    power = 0;
    return;
  }
  double l = std::log10(std::fabs(value));
  // Exact powers of ten must land on their integer whatever log10's last bit.
  const double nearest = std::nearbyint(l);
  if (std::fabs(l - nearest) < 1e-12) l = nearest;
  // Truncation goes toward zero, so logarithms not above 0 are lowered by one: 0.05 (about -1.3)
  // gives -2. An exact 1 gives -1 and power 0.1, hence a mantissa of 10.
  exponent = l > 0 ? int(std::trunc(l)) : int(std::trunc(l)) - 1;
  power = std::pow(10.0, exponent);
  if (value < 0) power = -power;
}

void ChooseStandardScale(double& scale) {
  int exponent = 0;
  double power = 0;
  GetClosestPowerOfTen(exponent, power, scale);
  if (power == 0) return;
  // The mantissa as the decimal number it stands for: 0.3 / 0.1 is
  // 2.9999999999999996 in binary but means 3.
  double mantissa = std::fabs(scale / power);
  // Nine decimals are enough to remove the binary error without moving a real mantissa to another
  // step.
  mantissa = double(Round(mantissa * 1e9)) / 1e9;
  int64_t n = Round(mantissa + 0.5);
  // Steps 7 to 9 are skipped: a scale of 62 has mantissa 6.2, which rounds up to 7 and so becomes
  // 100.
  if (n >= 7 && n <= 9) n = 10;
  // Negative exponents divide by a whole power of ten because 3 / 10 gives the double nearest 0.3,
  // while 3 * 0.1 lands slightly above it.
  const double magnitude = exponent >= 0 ? double(n) * std::pow(10.0, exponent) : double(n) / std::pow(10.0, -exponent);
  scale = scale < 0 ? -magnitude : magnitude;
}

void ChooseStandardScale(float& scale) {
  // A stored Single stands for its shortest decimal form (0.1f is 0.1, not
  // 0.100000001490116), which the rounding above must see.
  char text[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same float. One
  // byte is held back for the terminator that strtod needs.
  const auto end = std::to_chars(text, text + sizeof text - 1, scale).ptr;
  *end = 0;
  double s = std::strtod(text, nullptr);
  ChooseStandardScale(s);
  scale = float(s);
}

bool IDiagramPrinterServices::PageSize(double&, double&) { return false; }
void IDiagramPrinterServices::AdvanceProgress() {}

namespace {

// Constant initialisation makes the slot ready before any dynamic initialiser runs, including the
// registration below.
constinit TServiceSlot<IDiagramPrinterServices> g_printerServices;

// The variable exists only so that its initialiser registers the interface and its method names
// during start-up.
[[maybe_unused]] const bool kDiagramPrinterServicesListed =
    g_printerServices.Register("IDiagramPrinterServices", {"PageSize", "AdvanceProgress"});

}  // namespace

IDiagramPrinterServices& DiagramPrinterServices() { return g_printerServices.Get(); }
void SetDiagramPrinterServices(IDiagramPrinterServices* services) { g_printerServices.Set(services); }
bool DiagramPrinterServicesInstalled() { return g_printerServices.Installed(); }

void PrinterPageInches(double& widthInches, double& heightInches) {
  // A printer that reports a zero or negative size is treated like no printer, and both values are
  // then overwritten.
  if (DiagramPrinterServices().PageSize(widthInches, heightInches) && widthInches > 0 && heightInches > 0) return;
  const bool landscape = Preferences().LayoutParams.Orientation == 1;
  widthInches = landscape ? 11.0 : 8.5;
  heightInches = landscape ? 8.5 : 11.0;
}

void GetCenteringMargins(const TDiagramRoute& route, double& leftMargin, double& topMargin) {
  double pageW = 0, pageH = 0;
  PrinterPageInches(pageW, pageH);
  const double h = const_cast<TDiagramRoute&>(route).CurrentPlanRecord().Height;
  // A 10 inch diagram on an 11 inch page gets 0.5; a 12 inch one would get -0.5 and is held at 0.
  leftMargin = std::max(0.0, (pageW - route.DiagramStatic.Width) / 2);
  topMargin = std::max(0.0, (pageH - h) / 2);
}

QString DistanceUnitName(int nameOffset, DistUnitIndex unit) {
  // An unknown unit reads as feet. Any nameOffset other than 10 selects the full name.
  const int u = int(unit) < kDistUnitCount ? int(unit) : 0;
  return QString::fromLatin1(nameOffset == 10 ? kDistanceAbbreviations[u] : kDistanceNames[u]);
}

QString SpeedUnitAbbreviation(SpeedUnitIndex unit) {
  const int u = int(unit) < kSpeedUnitCount ? int(unit) : int(SpeedUnitIndex::mph);
  return QString::fromLatin1(kSpeedAbbreviations[u]);
}

QString SizeUnitName(int unit) { return unit == 1 ? QStringLiteral("cm") : QStringLiteral("inch"); }
// Multiplies a per-inch scale: 30 seconds per inch becomes 30 / 2.54 = 11.81 seconds per cm.
double SizeUnitFactor(int unit) { return unit == 1 ? 1.0 / 2.54 : 1.0; }
QString CycFracUnitName(CycFracUnitIndex unit) { return unit == seconds ? QStringLiteral("sec") : QStringLiteral("%"); }

void GetSpeedString(QString& text, double speedMph) {
  const SpeedUnitIndex u = speedUnit();
  // The optional decimal place drops out for whole speeds, so 30.0 is written as "30".
  text = FormatFloat(QStringLiteral("#####0.#"), speedMph * SpeedFactorOf(u)).trimmed() + QStringLiteral(" ") +
         SpeedUnitAbbreviation(u);
}

void GetDistanceString(int nameOffset, QString& text, double feet) {
  const DistUnitIndex u = distanceUnit();
  // Miles and kilometers need the decimals: 500 feet is 0.0947 miles and would otherwise print as
  // 0.
  const int decimals = (u == DistUnitIndex::mile || u == DistUnitIndex::kmeter) ? 4 : 0;
  text = Format(QStringLiteral("%.*f %s"), {decimals, feet * DistanceFactorOf(u), DistanceUnitName(nameOffset, u)});
}

void VerticalScaleString(const TDiagramTimingPlanRecord& plan, QString& text) {
  const int s = sizeUnit();
  text = Format(QStringLiteral("%.2f seconds/%s"), {double(plan.VScale) * SizeUnitFactor(s), SizeUnitName(s)});
}

void HorizontalScaleString(const TDiagramStaticRecord& diagramStatic, QString& text) {
  // This diagram type shows no horizontal scale, so the text comes back empty.
  if (diagramStatic.TypeOfDiagram == TimeLocation) {
    text.clear();
    return;
  }
  const DistUnitIndex u = distanceUnit();
  const int s = sizeUnit();
  text = Format(QStringLiteral("%.2f %s/%s"), {double(diagramStatic.HScale) * DistanceFactorOf(u) * SizeUnitFactor(s),
                                               DistanceUnitName(0, u), SizeUnitName(s)});
}

// Works on a copy, so the route keeps its scale and the caller decides whether to store the
// result. A plan index out of range starts from default values, and an unusable cycle length
// returns the record's scale unchanged.
std::optional<float> TDiagramScales::ResetVScale(TDiagramRoute& route, int plan, double cycleLength) {
  TDiagramTimingPlanRecord rec;
  if (plan >= 0 && plan < int(route.DiagramTimingPlan.size()))
    rec = route.DiagramTimingPlan[size_t(plan)];
  else
    SetDiagramTimingPlanToDefault(rec);
  ::ResetVScale(rec, route.CharacterFont, cycleLength);
  return rec.VScale;
}

void TDiagramScales::ResetHScale(TDiagramRoute& route) {
  ::ResetHScale(route, route.CharacterFont, route.DiagramStatic);
}

void TDiagramScales::SynchronizeTheScales() { ::SynchronizeTheScales(nullptr); }

double TDiagramScales::HorizontalTextSpace(const TDiagramRoute& route) {
  return ::HorizontalTextSpace(route, route.CharacterFont);
}

void TDiagramScales::ResetFirstDistance(TDiagramRoute& route) { ::ResetFirstDistance(route); }

double TDiagramScales::HeaderFooterHeightInches() {
  double top = 0, bottom = 0;
  GetHeaderFooterMargins(top, bottom);
  return top + bottom;
}

void TDiagramScales::PreferredDiagramFonts(FontRecord (&fonts)[kFontLocationCount]) { ::PreferredDiagramFonts(fonts); }

void InstallScalesInDiagramRoutes() {
  // Static, because SetDiagramScales receives its address and the object must outlive this call.
  static TDiagramScales scales;
  SetDiagramScales(&scales);
}
