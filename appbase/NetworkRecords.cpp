/*
 * Gives text access, range checks and default values to the fixed-layout network records. Path
 * getters and setters convert between QString and zero-terminated UTF-8 buffers through one shared
 * pair of helpers. Out-of-range numbers are tolerated on reading: a label comes back empty, a
 * first cycle as 0. The record default functions overwrite the whole record, so earlier contents
 * are lost.
 */
#include "appbase/NetworkRecords.h"

#include <cstring>

// Indexed by the stored enumeration value, so the order must match DiagramTypeIndex.
const char* const DiagramTypeLabels[kDiagramTypeCount] = {"Time-Space", "Platoon-Progression", "Time-Location"};
const char* const ShowFlowLabels[kShowFlowCount] = {"All", "Alternating", "Alternate 2", "No"};

namespace {

// N is deduced from the table, so the bound follows its size: value 3 gives an empty string for
// diagram types but "No" for flows.
template <int N>
QString labelOf(const char* const (&table)[N], int value) {
  return value >= 0 && value < N ? QString::fromLatin1(table[value]) : QString();
}

QString readPath(const char* buf) {
  // A damaged record may lack the terminator: never read past the field.
  const void* end = std::memchr(buf, 0, kMapPathSize);
  const int len = end ? int(static_cast<const char*>(end) - buf) : kMapPathSize;
  return QString::fromUtf8(buf, len);
}

void writePath(char* buf, const QString& path) {
  const QByteArray utf8 = path.toUtf8();
  // At most 259 of the 260 bytes are used, leaving room for the terminator.
  const int len = shortstring::cutLength(utf8, kMapPathSize - 1);
  // Zeroing the whole field supplies the terminator and removes the tail of a longer previous
  // path.
  std::memset(buf, 0, kMapPathSize);
  std::memcpy(buf, utf8.constData(), size_t(len));
}

}  // namespace

QString diagramTypeLabel(int value) { return labelOf(DiagramTypeLabels, value); }
QString showFlowLabel(int value) { return labelOf(ShowFlowLabels, value); }

QString TNetworkStaticRecord::backgroundMapFileAbs() const { return readPath(BackgroundMapFileAbs); }
QString TNetworkStaticRecord::backgroundMapFileRel() const { return readPath(BackgroundMapFileRel); }
void TNetworkStaticRecord::setBackgroundMapFileAbs(const QString& path) { writePath(BackgroundMapFileAbs, path); }
void TNetworkStaticRecord::setBackgroundMapFileRel(const QString& path) { writePath(BackgroundMapFileRel, path); }

int32_t TNetworkTimingPlanRecord::firstCycleDisplayed() const {
  // The stored field stays unchanged; 43199 is returned as is, 43200 reads as 0.
  return FirstCycleDisplayed >= 0 && FirstCycleDisplayed < kFirstCycleDisplayedLimit ? FirstCycleDisplayed : 0;
}

// The option is a bit position, not a mask: coCycleLengthLocked (2) touches just bit value 4.
void TNetworkTimingPlanRecord::setCycleOption(TNetworkCycleOptions option, bool on) {
  if (on)
    NetworkCycleOptions |= setBit(option);
  else
    NetworkCycleOptions &= uint8_t(~setBit(option));
}

FontRecord TColorFontRecord::font() const {
  FontRecord f;
  f.Name = Name;
  f.Size = Size;
  f.Style = Style;
  return f;
}

// Color is not part of FontRecord and keeps its value.
void TColorFontRecord::setFont(const FontRecord& font) {
  Name = font.Name;
  Size = font.Size;
  Style = font.Style;
}

void SetDiagramStaticToDefault(TDiagramStaticRecord& rec, DistUnitIndex distanceUnit, uint8_t zoomScale) {
  // Must come first, as it zeroes every field, including those not set below.
  rec = TDiagramStaticRecord{};
  rec.CenterDiagramOnPage = 1;
  rec.Width = 9;
  rec.LeftMargin = 1;
  // Long units would make 300 ft/in a tiny diagram; the scale follows the artery anyway.
  rec.HScale = (distanceUnit == DistUnitIndex::mile || distanceUnit == DistUnitIndex::kmeter) ? 1 : 300;
  rec.AutoHScale = 1;
  rec.ZoomScale = zoomScale;
}

void SetDiagramTimingPlanToDefault(TDiagramTimingPlanRecord& rec) {
  rec = TDiagramTimingPlanRecord{};
  rec.Height = 6.5f;
  rec.TopMargin = 1;
  rec.AutoVScale = AV2Cycles;
}

void SetFlowVisibilityToDefault(FlowVisibilityEntry (&flow)[kDirectionCount]) {
  for (auto& f : flow) f = FlowVisibilityEntry{AlternatingCycles, 0, 0};
}
