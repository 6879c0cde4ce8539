/*
 * Holds one shared set of preference records, fills it with new-user defaults, and copies each
 * record as raw bytes to and from the settings store. Loading writes over whatever the records
 * already hold, so they should be at their defaults first: a missing or short value then leaves
 * sensible fields behind. After the raw copy come range checks and conversions of older layouts,
 * and then the default timing plan is derived from the band-weight totals and possibly replaced by
 * a stored one. Work on menus and old colour tables is passed to a replaceable host object whose
 * base version does nothing.
 */
#include "appbase/PreferenceRecords.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "appbase/RegistryFallback.h"
#include "appbase/ServiceSlot.h"
#include "platform/Registry.h"

// ---------------------------------------------------------------------------
// Defaults

void UnitsOfMeasureRecord::SetToDefaults() {
  *this = UnitsOfMeasureRecord();
  // The assignment above has already zeroed the record, so the zeros here only spell out the
  // chosen unit.
  DistanceUnit = 0;  // foot
  VehicleLengthUnit = 0;
  DiagramSizeUnit = 0;  // inch
  SpeedUnit = 2;        // mph
  SplitUnit = 1;        // seconds
  OffsetUnit = 1;
  SplitDecimalPlaces = 0;
  OffsetDecimalPlaces = 0;
}

void DefaultParamRecord::SetToDefaults() {
  *this = DefaultParamRecord();
  // Fields not listed here stay zero from the assignment above, including the folder name and the
  // reserved bytes that are saved with the record.
  StartUpLostTime = 2.0f;
  ClearanceLostTime = 1.0f;
  FlashingDontWalkTime = 0.0f;
  YellowTime = 3.0f;
  AllRedTime = 0.5f;
  FeetPerVehicle = 25.0f;
  DispersionFactor = 0.35f;
  DispersionTime = 999.9f;
  OffsetReference = BeginThrough;
  BandAction = BATaper;
  LeftPhaseSeq = Lead;
  ZoomScale = 0;
  // Zero leaves the two inverted bits clear, so BackupsOnOverwrite() and FileLocking() both return
  // true.
  FileOptions = 0;
  AdvanceWarningFlasherLagTime = 0.0f;
  GreenExtensionTime = 2.0f;
  StartTimeTrimmedScoreFactor = -1.0f;
  EndTimeTrimmedScoreFactor = 0.0f;
  PartialBandsScoreFactor = 1.0f;
  AsymmetryScoreFactor = -1.0f;
  // The other categories keep a total of zero, so by default only design speed carries weight: 1.0
  // here becomes 0.5 per direction in the default timing plan.
  ModalBandWeight[scDesignSpeed] = 1.0f;
  BackupVersionCount = 7;
  MinimumIntExtentFt = 30.0f;
}

OffsetReferenceIndex DefaultParamRecord::offsetReference() const {
  // The byte comes straight from storage, so it is range-checked before the cast. The stored byte
  // itself is not corrected and would be saved again unchanged.
  return OffsetReference < kOffsetReferenceCount ? static_cast<OffsetReferenceIndex>(OffsetReference) : BeginThrough;
}

BandActionIndex DefaultParamRecord::bandAction() const {
  return BandAction < kBandActionCount ? static_cast<BandActionIndex>(BandAction) : BATaper;
}

// The bound is inclusive and relies on the enumerators up to LeadPlusLag being the permitted ones;
// any higher byte reads as Lead.
SequenceIndex DefaultParamRecord::leftPhaseSeq() const {
  // Only the protected left-turn sequences are offered for new approaches.
  return LeftPhaseSeq <= LeadPlusLag ? static_cast<SequenceIndex>(LeftPhaseSeq) : Lead;
}

void LayoutParamRecord::SetToDefaults() {
  *this = LayoutParamRecord();
  TimeMarkStyle = 0;
  OffsetDisplay = 2;
  SecondsPerMark = 10;
  IntnNamesLines = 2;
  OffsetLines = 1;
  DistanceLines = 1;
  TravelTimeLines = 1;
  SecondsPerMinorMark = 2;
  DiagramFlags = ShowDateAndTime | ShowNetworkCycleLengthLock | ShowNetworkCycleLengthUnlock;
  BandFlags = ShowBandSpeeds | ShowBandWidths | ShowBandWidthUnits | ShowBandWidthArrow | FillGreenBand |
              ShowSideStreetBandAccelCurve;
  OffsetFlags = ShowOffsetUnits;
  // HideSplitArrows is left out, so ShowSplitArrows() returns true by default.
  SplitFlags = ShowSplits | ShowSplitUnits;
  ShowFileName = 1;
  PrintoutFlags = ShowVerticalScale;
  PlatoonFlowFlags = SolidFlowFills;
  Orientation = 1;
  DriveRule = 0;
  // Sets ShowTripLogsInTitle through ShowRunNumbersAlways and leaves NoDistinguishablePenStyle and
  // PlotNotInitiallyDocked clear.
  TripLogPlotFlags = 0x00FF;  // bits 0 to 7
  // Minor marks are hidden by default even though SecondsPerMinorMark has a usable value.
  TimeMarkFlags = HideMinorMarker;
  T0LineThickness = 0.015f;
  MajorTickMarksThickness = 0.015f;
  MinorTickMarksThickness = 0.015f;
  MajorGridLinesThickness = 0.01f;
  MinorGridLinesThickness = 0.01f;
  MaxTripLogInPlotTitle = 6;
  MaxTripLogRunsInPlotLegend = 16;
  GreenBandFactorA = 4.0f;
  GreenBandFactorB = 0.8f;
  VolumeFlags = ShowVolumesUnits | ShowVolumesJustOnce;
  ContourFillStyle = 1;
  ContourSubIntervalCount = 8;
  CycleLengthLines = 1;
}

void DiagramColorArray::SetToDefaults() {
  // The order must match DiagramAttrIndex, because the position is the only link between a colour
  // and its use. Values are 0x00BBGGRR, so 0x0000FF is red and 0xFF0000 is blue. Too many entries
  // fail to compile, but too few would silently leave the last colours black.
  static constexpr TColor kDefaults[kDiagramAttrCount] = {
      0xFFFFFF, 0xFFFFFF, 0x00FFFF, 0x0000FF, 0x0000FF, 0x000080, 0x008000, 0x0000FF,  // 0-7
      0xC0C0C0, 0xC0C0C0, 0x808080, 0x808080,                                          // design speed fills
      0xC0C0C0, 0xC0C0C0, 0x808080, 0x808080,                                          // posted speed limit fills
      0x00FFFF, 0x00FFFF, 0x008080, 0x008080,                                          // bus
      0xFFFF00, 0xFFFF00, 0x808000, 0x808000,                                          // light rail
      0xFF00FF, 0xFF00FF, 0x800080, 0x800080,                                          // bicycle
      0x000000, 0x000000,                                                              // all-clipped band, time markers
      0x00FFFF, 0x000080, 0x0000FF, 0xFFFF00, 0xFF0000,                                // saturation flow classes
      0x000000, 0x000080, 0x800000,                                                    // queues
      0x000000, 0x000000, 0x000000, 0x008080,                                          // texts
      0x800080, 0x0000FF, 0xFF0000, 0xC0C0C0};                                         // trip-log runs
  std::copy(std::begin(kDefaults), std::end(kDefaults), Colors);
}

void DesktopRecord::SetToDefaults() {
  *this = DesktopRecord();
  ShowToolbar = 1;
  ShowStatusBar = 1;
  ShowHints = 1;
  AcknowledgeVoiceCommands = 1;
  // LoadConfiguration() falls back to this same value when the stored pause is too short; change
  // both together.
  TripLogBalloonPause = 1000;
  EditingFlags = AutoCalcArterialThruSplit;
  TripLogToolbarIcon = 59;
}

void TripPlotFontRecordArray::SetToDefaults() {
  for (TColorFontRecord& font : Fonts) {
    font = TColorFontRecord();
    font.Name.set(QStringLiteral("Arial"));
    font.Size = 8;
    font.Style = 0;
    font.Color = 0x000000;
  }
  // Must follow the loop, which sets every font to black; in this byte order the title becomes
  // blue.
  Fonts[TFTitle].Color = 0xFF0000;
}

void TTripLogPlotPenStyleArray::SetToDefaults() {
  for (int i = 0; i < kTripPlotPenLocationCount; ++i) {
    TTripLogPlotPenStyle& pen = Pens[i];
    pen = TTripLogPlotPenStyle();
    pen.Width = (i == TPBottomAxis || i == TPLeftAxis) ? 2 : 1;
    pen.Length = 0;
    pen.Style = psSolid;
    // Minor grids start hidden and the other elements shown. kPenPropertyApplied is not set for
    // any of them.
    pen.PenProperty = (i == TPBottomAxisMinorGrid || i == TPLeftAxisMinorGrid) ? 0 : kPenPropertyShown;
  }
}

void PreferenceRecords::SetToDefaults() {
  UnitsOfMeasure.SetToDefaults();
  DefaultParams.SetToDefaults();
  LayoutParams.SetToDefaults();
  DiagramColors.SetToDefaults();
  DesktopParams.SetToDefaults();
  TripPlotFonts.SetToDefaults();
  TripPlotPenStyles.SetToDefaults();
  // Must come after DefaultParams is reset, because it reads the category totals from there.
  SetDiagramTimingPlanDefaultsFromTotals();
}

void PreferenceRecords::SetDiagramTimingPlanDefaultsFromTotals() {
  // Fills the whole record first; the ratio and the weights set below would be lost if this ran
  // after them.
  SetDiagramTimingPlanToDefault(DefaultDiagramTimingPlan);
  DefaultDiagramTimingPlan.OptimalCriticalVCRatio = kDefaultOptimalCriticalVCRatio;
  for (int c = 0; c < kSpeedCategoryCount; ++c) {
    const float total = DefaultParams.ModalBandWeight[c];
    // A negative, infinite or NaN total counts as zero, so a damaged value cannot spread into the
    // weights.
    const float half = std::isfinite(total) && total > 0 ? total / 2 : 0.0f;
    for (int d = 0; d < kArterialDirectionCount; ++d) DefaultDiagramTimingPlan.ModalDirectionalBandWeight[c][d] = half;
  }
}

void PreferenceRecords::DirectionalBandWeightDefaults(
    float (&weights)[kSpeedCategoryCount][kArterialDirectionCount]) const {
  for (int c = 0; c < kSpeedCategoryCount; ++c) {
    const float total = DefaultParams.ModalBandWeight[c];
    const float half = std::isfinite(total) && total > 0 ? total / 2 : 0.0f;
    const float right = DefaultDiagramTimingPlan.ModalDirectionalBandWeight[c][0];
    const float left = DefaultDiagramTimingPlan.ModalDirectionalBandWeight[c][1];
    // The saved pair counts only while it still adds up to the total; the tolerance absorbs float
    // rounding. With a total of 1.0, a saved 0.7 and 0.3 are kept. If the total is later changed
    // to 0.8, the sum is off by 0.2 and both directions get 0.4. A NaN weight fails the comparison
    // and also gives the even split.
    const bool saved = std::fabs(double(right) + left - double(2 * half)) <= 1e-5;
    weights[c][0] = saved ? right : half;
    weights[c][1] = saved ? left : half;
  }
}

bool IsValidDiagramTimingPlanDefaults(const TDiagramTimingPlanRecord& rec) {
  const float vc = rec.OptimalCriticalVCRatio;
  // NaN needs the explicit test, since both range comparisons are false for it and would let it
  // through.
  if (!std::isfinite(vc) || vc < 0.001f || vc > 10) return false;
  for (int c = 0; c < kSpeedCategoryCount; ++c)
    for (int d = 0; d < kArterialDirectionCount; ++d) {
      const float w = rec.ModalDirectionalBandWeight[c][d];
      if (!std::isfinite(w) || w < 0 || w > 1) return false;
    }
  return true;
}

namespace {

PreferenceRecords makeDefaults() {
  PreferenceRecords prefs;
  prefs.SetToDefaults();
  return prefs;
}

}  // namespace

PreferenceRecords& Preferences() {
  // Built on the first call, so code that runs during static initialisation can already use it.
  static PreferenceRecords prefs = makeDefaults();
  return prefs;
}

// Resets the object in place, so references obtained earlier from Preferences() stay valid.
void ResetPreferences() { Preferences().SetToDefaults(); }

// These empty bodies let a host override just the method it needs.
void IPreferenceLoadHost::MapDiagramColors(DiagramColorArray&, int) {}
void IPreferenceLoadHost::ReverseDiagramMenuForDriveRule(const LayoutParamRecord&) {}

namespace {
// Constant initialisation makes the slot ready before any dynamic initialiser runs, including the
// registration below.
constinit TServiceSlot<IPreferenceLoadHost> preferenceLoadHost;
}  // namespace

IPreferenceLoadHost& PreferenceLoadHost() { return preferenceLoadHost.Get(); }
void SetPreferenceLoadHost(IPreferenceLoadHost* host) { preferenceLoadHost.Set(host); }
bool PreferenceLoadHostInstalled() { return preferenceLoadHost.Installed(); }
// The variable exists only so that its initialiser runs at start-up. The method names are plain
// strings, so the compiler will not notice if one is renamed in the interface.
[[maybe_unused]] static const bool kPreferenceLoadHostListed =
    preferenceLoadHost.Register("IPreferenceLoadHost", {"MapDiagramColors", "ReverseDiagramMenuForDriveRule"});

// ---------------------------------------------------------------------------
// Reading

int SafeReadBinaryData(const TRegistry& reg, const QString& name, int bufSize, void* buffer) {
  const std::optional<RegValueType> type = reg.GetDataType(name);
  if (!type) return 0;
  if (*type != RegValueType::Binary) {
    // A value of another type (hand-edited or written by a stray tool) must
    // not stop the program from starting: keep what the record holds.
    qWarning("Settings value \"%s\" under %s is not binary data; it is ignored.", qUtf8Printable(name),
             qUtf8Printable(reg.CurrentPath()));
    return 0;
  }
  const QByteArray data = reg.ReadBinary(name);
  // Clamping a negative bufSize to zero keeps it from turning into a huge size_t in memcpy.
  const int n = std::min<int>(static_cast<int>(data.size()), std::max(bufSize, 0));
  if (n > 0) std::memcpy(buffer, data.constData(), static_cast<size_t>(n));
  // This is the stored size, not the number of bytes copied, and may exceed bufSize. A 120-byte
  // "Colors" value read into the 184-byte array replaces the first 30 colours, leaves the last 16
  // alone and returns 120.
  return static_cast<int>(data.size());
}

namespace {

template <typename Record>
int readRecord(const TRegistry& reg, const char* name, Record& rec) {
  // The bytes go straight over the object, so Record must be a packed, trivially copyable type
  // whose layout matches the stored one.
  return SafeReadBinaryData(reg, QString::fromLatin1(name), static_cast<int>(sizeof(Record)), &rec);
}

// The unit bytes index factor and name tables everywhere: a byte outside its
// range (a damaged or foreign value) falls back to the default unit.
}  // namespace

void ValidateUnitsOfMeasure(UnitsOfMeasureRecord& units) {
  UnitsOfMeasureRecord defaults;
  defaults.SetToDefaults();
  // The count is exclusive: the limit of 8 for decimal places allows 0 to 7. Each field is judged
  // by itself, so one bad byte does not reset the others.
  auto check = [](uint8_t& field, int count, uint8_t fallback) {
    if (field >= count) field = fallback;
  };
  check(units.DistanceUnit, kDistUnitCount, defaults.DistanceUnit);
  check(units.VehicleLengthUnit, kDistUnitCount, defaults.VehicleLengthUnit);
  check(units.DiagramSizeUnit, 2, defaults.DiagramSizeUnit);
  check(units.SpeedUnit, kSpeedUnitCount, defaults.SpeedUnit);
  check(units.SplitUnit, kCycFracUnitCount, defaults.SplitUnit);
  check(units.OffsetUnit, kCycFracUnitCount, defaults.OffsetUnit);
  check(units.SplitDecimalPlaces, 8, defaults.SplitDecimalPlaces);
  check(units.OffsetDecimalPlaces, 8, defaults.OffsetDecimalPlaces);
}

namespace {

// Older layouts kept some switches as separate Boolean bytes; they become
// flag bits. Features that did not exist when such a layout was written
// start switched on.
void convertLegacyLayout(LayoutParamRecord& layout) {
  bool converted = false;
  // The type of `bit` selects the setFlag() overload and so the flag word. Bits are only ever
  // switched on; a zero legacy byte leaves its flag as it was. Clearing the byte makes the
  // conversion happen once: after a save, a flag the user switches off is not switched on again at
  // the next load.
  auto move = [&](uint8_t& legacy, auto bit, bool notes) {
    if (legacy == 0) return;
    layout.setFlag(bit, true);
    legacy = 0;
    if (notes) converted = true;
  };
  move(layout.LegacyFillGreenBand, LayoutParamRecord::FillGreenBand, true);
  move(layout.LegacyBandWidths, LayoutParamRecord::ShowBandWidths, true);
  move(layout.LegacyLabelBandWidths, LayoutParamRecord::LabelBandWidths, true);
  move(layout.LegacyBandWidthUnits, LayoutParamRecord::ShowBandWidthUnits, true);
  move(layout.LegacyBandWidthArrow, LayoutParamRecord::ShowBandWidthArrow, true);
  move(layout.LegacySplitUnits, LayoutParamRecord::ShowSplitUnits, true);
  move(layout.LegacySplitsJustOnce, LayoutParamRecord::ShowSplitsJustOnce, true);
  // Passes false, so this byte alone does not mark the record as an older layout and the extra
  // features below stay as stored.
  move(layout.LegacyTravelTimes, LayoutParamRecord::ShowTravelTimes, false);
  if (converted) {
    // Set apart from the loop because it is a BandFlag, while the loop's list needs a single
    // enumeration type.
    layout.setFlag(LayoutParamRecord::ShowSideStreetBandAccelCurve, true);
    for (auto bit : {LayoutParamRecord::ShowTripLogTimeInTitle, LayoutParamRecord::ShowTripLogRunsInLegend,
                     LayoutParamRecord::ShowTripLogDateInLegend, LayoutParamRecord::ShowTripLogTimeInLegend,
                     LayoutParamRecord::ShowTodaysDateInPlot})
      layout.setFlag(bit, true);
  }
}

}  // namespace

void ConvertLegacyWarnings(DesktopRecord& desktop) {
  if (desktop.SuppressedWarnings != 0) return;
  // All bytes are checked before any is converted, so a rejected record is never left half
  // changed.
  for (uint8_t b : desktop.LegacyWarnings)
    if (b > 1) return;
  for (int i = 0; i < 11; ++i) {
    if (desktop.LegacyWarnings[i] == 0) continue;
    // Byte i becomes bit i: a 1 in LegacyWarnings[2] gives 0x0004. The byte is then cleared,
    // otherwise the warning would be suppressed again on a later load once the user had switched
    // all warnings back on.
    desktop.SuppressedWarnings = static_cast<uint16_t>(desktop.SuppressedWarnings | (1u << i));
    desktop.LegacyWarnings[i] = 0;
  }
}

void LoadConfiguration(PreferenceRecords& prefs, SettingsStore* store) {
  TRegistry reg(store);
  bool defaultsRead = false;
  // Where the preference groups are read from is decided on "UnitsOfMeasure"
  // alone: the first run after an upgrade reads all of them from the older key.
  if (OpenRegistryKeyReadOnlyWithData(reg, QString(), QString::fromLatin1(kUnitsOfMeasureValue))) {
    readRecord(reg, kUnitsOfMeasureValue, prefs.UnitsOfMeasure);
    ValidateUnitsOfMeasure(prefs.UnitsOfMeasure);
    // Remembers whether any totals were stored, since the timing-plan step below must not
    // overwrite totals that were really read.
    defaultsRead = readRecord(reg, kDefaultsValue, prefs.DefaultParams) > 0;
    readRecord(reg, kLayoutValue, prefs.LayoutParams);

    LayoutParamRecord& layout = prefs.LayoutParams;
    // The field is signed, so this catches negative counts as well as zero.
    if (layout.ContourSubIntervalCount < 1) layout.ContourSubIntervalCount = 8;
    convertLegacyLayout(layout);

    readRecord(reg, kTripLogPlotFontsValue, prefs.TripPlotFonts);
    readRecord(reg, kTripLogPlotLineStyleValue, prefs.TripPlotPenStyles);

    const int colorBytes = readRecord(reg, kColorsValue, prefs.DiagramColors);
    // The host gets the stored size because that is what tells an older table from a current one;
    // it is 0 when nothing was read.
    PreferenceLoadHost().MapDiagramColors(prefs.DiagramColors, colorBytes);

    readRecord(reg, kDesktopValue, prefs.DesktopParams);
    ConvertLegacyWarnings(prefs.DesktopParams);
    // A pause below the dialog's minimum of 20 ms comes from an older layout
    // (or is unset); 20 itself is a valid choice and is kept.
    if (prefs.DesktopParams.TripLogBalloonPause < 20) prefs.DesktopParams.TripLogBalloonPause = 1000;
    reg.CloseKey();
  }
  // New diagrams' weights: the saved directional ones, else the totals halved.
  prefs.SetDiagramTimingPlanDefaultsFromTotals();
  // Opened separately because the group above may have come from an older key, while this record
  // is looked up only under the program key.
  if (reg.OpenKeyReadOnly(kProgramKey)) {
    const QString name = QString::fromLatin1(kDiagramTimingPlanDefaultsValue);
    TDiagramTimingPlanRecord stored;
    SetDiagramTimingPlanToDefault(stored);
    // Unlike the seven records, this one is taken only at its exact size; a shorter or longer
    // value is ignored without a message.
    if (reg.GetDataSize(name) == int(sizeof stored) &&
        SafeReadBinaryData(reg, name, int(sizeof stored), &stored) == int(sizeof stored)) {
      if (IsValidDiagramTimingPlanDefaults(stored)) {
        // Only the ratio and the weights are taken over; the rest of the plan keeps its built-in
        // defaults.
        prefs.DefaultDiagramTimingPlan.OptimalCriticalVCRatio = stored.OptimalCriticalVCRatio;
        std::memcpy(prefs.DefaultDiagramTimingPlan.ModalDirectionalBandWeight, stored.ModalDirectionalBandWeight,
                    sizeof stored.ModalDirectionalBandWeight);
        // Saved together with the totals; without them read, the totals are its sums.
        if (!defaultsRead)
          for (int c = 0; c < kSpeedCategoryCount; ++c)
            prefs.DefaultParams.ModalBandWeight[c] =
                stored.ModalDirectionalBandWeight[c][0] + stored.ModalDirectionalBandWeight[c][1];
      } else {
        qWarning("Preferences: the stored default band weights are out of range and were not taken.");
      }
    }
    reg.CloseKey();
  }
  // Always, even without a key: the menu texts follow the drive rule.
  PreferenceLoadHost().ReverseDiagramMenuForDriveRule(prefs.LayoutParams);
}

// ---------------------------------------------------------------------------
// Writing

bool SaveConfiguration(const PreferenceRecords& prefs, SettingsStore* store) {
  TRegistry reg(store);
  if (!reg.OpenKey(kProgramKey, true)) {
    qWarning("Preferences not saved: the settings key %s cannot be opened.", qUtf8Printable(kProgramKey));
    return false;
  }
  bool ok = true;
  // Takes the record by reference so that sizeof gives the full record size. A failed write is
  // logged and remembered, but the remaining records are still written, so a false result can mean
  // a partly updated key.
  auto write = [&](const char* name, const auto& rec) {
    if (!reg.WriteBinaryData(QString::fromLatin1(name), &rec, static_cast<int>(sizeof(rec)))) {
      qWarning("Preferences: the settings value \"%s\" could not be written.", name);
      ok = false;
    }
  };
  write(kUnitsOfMeasureValue, prefs.UnitsOfMeasure);
  write(kDefaultsValue, prefs.DefaultParams);
  write(kLayoutValue, prefs.LayoutParams);
  write(kTripLogPlotFontsValue, prefs.TripPlotFonts);
  write(kTripLogPlotLineStyleValue, prefs.TripPlotPenStyles);
  write(kColorsValue, prefs.DiagramColors);
  // DefaultDiagramTimingPlan is not among the values written here, so changes to it are not kept
  // by this function.
  write(kDesktopValue, prefs.DesktopParams);
  reg.CloseKey();
  return ok;
}
