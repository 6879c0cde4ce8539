/*
 * Holds the program's one set of travel time options, reads it from the registry and writes it
 * back. LoadTTandDOptions() lays stored values over what the set already holds; the binary record
 * passes through ConvertStoredTTandDOptions(), which lifts an older layout step by step to version
 * 8. The colour bins, KML options and column selections are streams whose coding is left to the
 * installed ITandDOptionSections. GetTripLogSpeedColorBin() then classes speeds by the same shared
 * set, so a change to it shows at the next call.
 */
#include "triplog/TandDOptions.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "appbase/RegistryFallback.h"
#include "appbase/ServiceSlot.h"
#include "model/VoVars.h"
#include "platform/Registry.h"

namespace {

constexpr const char* kOptionsValue = "TravelTimeAndDelayOptions";
constexpr const char* kAgencyTitleValue = "AgencyTitle";
constexpr const char* kSpeedBinsValue = "TripLogKMLOptions";
constexpr const char* kStopBinsValue = "TripLogStopKMLOptions";
constexpr const char* kColumnSelectionsValue = "TravelTimeAndDelayColumnSelections";

constexpr uint32_t kRed = 0x0000FF, kYellow = 0x00FFFF, kGreen = 0x00FF00, kBlue = 0xFF0000;

TTripLogSpeedColor Bin(float bound, uint32_t color) { return TTripLogSpeedColor{bound, color, 0, 0}; }

TTripLogKMLOptions DefaultKMLOptions() {
  TTripLogKMLOptions k{};
  k.Flags = 0;
  k.IconScale = 1.0f;
  k.LowSpeedColorRule = 1;
  k.UserDefinedLowSpeed = 0;
  return k;
}

bool Bit(uint32_t set, int bit) { return (set >> bit) & 1u; }

// Columns first..last of r move up by `by` places (read from the top down so
// that nothing is read after it was written).
void MoveColumnsUp(TTandDOptionsRecord& r, int first, int last, int by) {
  for (int c = last; c >= first; --c) r.Columns[c + by] = r.Columns[c];
}

// The stored size that each layout version 3..7 was written with.
int StoredSizeOfVersion(int version) {
  switch (version) {
    case 3:
      return 125;
    case 4:
      return 131;
    case 5:
    case 6:
      return 134;
    // Version 7, as the caller passes only 3 to 7.
    default:
      return 136;
  }
}

}  // namespace

TTandDOptionsRecord DefaultTTandDOptionsRecord() {
  TTandDOptionsRecord r;
  // The record is stored as raw bytes, so the reserved ones need a known value too.
  std::memset(&r, 0, sizeof r);
  r.StopSpeed = 5;
  r.ResumeSpeed = 15;
  r.BelowSpeed[0] = 10;
  r.BelowSpeed[1] = 30;
  r.IncludedSpeeds = 0x00DF;
  r.SpeedRatio = 3;
  r.DistanceTolerance = 35;
  r.MaxAcceleration = 15;
  r.MaxAccelerationPosition = 20;
  r.ReferencePoint = 1;
  r.ReportFlags = 0;
  r.MaxSpeedDifference = 20;
  r.IncludeDateRange = r.IncludeDaysOfWeek = r.IncludeStartTimeRange = 1;
  r.SummaryStatistics = 1;
  // The columns already suit layout 8 although this says 6: 1 and 2 are equal, so swapping them
  // changes nothing, and 3, 4, 73 and 74 are clear. SaveTTandDOptions() can therefore raise the
  // number without converting.
  r.Version = 6;
  r.SummaryFlags = 1;
  r.PlotType = 0;
  r.ColumnCount = 0;
  for (int c = 0; c < 75; ++c) r.Columns[c] = 1;
  for (int c : {1, 2, 3, 4, 73, 74}) r.Columns[c] = 0;
  return r;
}

void SetDefaultTripLogSpeedColors() {
  // The bounds are percentages: at a design speed of 45 mph the bins begin at 0, 15, 30 and 49.5
  // mph.
  TTandDOptions().SpeedColors = {Bin(0, kRed), Bin(33.333334f, kYellow), Bin(66.66667f, kGreen), Bin(110, kBlue)};
}

TTripLogColorBinArray DefaultTripLogStopColors() { return {Bin(0, kYellow), Bin(10, kRed), Bin(30, kBlue)}; }

TTandDOptionSet& TTandDOptions() {
  static TTandDOptionSet options = [] {
    TTandDOptionSet o;
    o.Record = DefaultTTandDOptionsRecord();
    // Spelled out here because SetDefaultTripLogSpeedColors() calls TTandDOptions() and would
    // enter the initialisation of this static again.
    o.SpeedColors = {Bin(0, kRed), Bin(33.333334f, kYellow), Bin(66.66667f, kGreen), Bin(110, kBlue)};
    o.StopColors = DefaultTripLogStopColors();
    o.KMLOptions = DefaultKMLOptions();
    return o;
  }();
  return options;
}

void ResetTTandDOptions() {
  TTandDOptionSet& o = TTandDOptions();
  o.Record = DefaultTTandDOptionsRecord();
  o.AgencyTitle.clear();
  SetDefaultTripLogSpeedColors();
  o.StopColors = DefaultTripLogStopColors();
  o.KMLOptions = DefaultKMLOptions();
  o.Geometry = TTandDReportGeometry{};
}

uint32_t CoupledSummaryStatistics(uint32_t s) {
  // Both followers are cleared first, so a stray one does not survive: 0x4 becomes 0, while 0x4000
  // (bit 14) becomes 0x4004.
  s &= ~((1u << 2) | (1u << 3));
  if (Bit(s, 14)) s |= 1u << 2;
  if (Bit(s, 24)) s |= 1u << 3;
  return s;
}

void GetNewTTandDOptionsRecord(const TTandDOptionsRecord& Old, int Size, TTandDOptionsRecord& New) {
  // New is overwritten while the old columns are still read through Old, so the two must be
  // different objects. Each step below sets Version, which lets the next one take over from there.
  New = Old;
  const uint8_t* stored = Old.Columns;
  if (New.Version <= 5) {
    const int speeds = Old.Version == 3 ? 34 : Old.Version == 4 ? 40 : 42;
    New.Columns[72] = stored[speeds];
    New.Columns[73] = stored[speeds + 1];
    const int from = Size <= 125 ? 58 : 36;
    for (int k = 0; k < 12; ++k) New.Columns[60 + k] = stored[from + k];
    for (int k = 0; k < 5; ++k) New.Columns[55 + k] = stored[29 + k];
    for (int k = 0; k < 33; ++k) New.Columns[21 + k] = stored[14 + k];
    if (Size <= 133) {
      New.Columns[17] = stored[13];
      New.Columns[18] = stored[14];
      New.Columns[54] = stored[53];
    } else {
      New.Columns[17] = stored[42];
      New.Columns[18] = stored[43];
      New.Columns[54] = stored[44];
    }
    New.Version = 6;
  }
  if (New.Version <= 6) {
    std::swap(New.Columns[1], New.Columns[2]);
    New.Version = 7;
  }
  if (New.Version <= 7) {
    for (int c : {3, 4, 73, 74}) New.Columns[c] = 0;
    New.Version = 8;
  }
}

void GetOldTTandDOptionsRecord(const TTandDOptionsRecord& New, TTandDOptionsRecord& Old) {
  Old = New;
  // Layout 8 differs from layout 7 only in columns it clears.
  if (Old.Version >= 7) {
    // Undoes the swap made on the way from 6 to 7. The moves below read New, but only from column
    // 17 up, so the swap does not touch them.
    std::swap(Old.Columns[1], Old.Columns[2]);
    Old.Version = 6;
  }
  if (Old.Version == 6) {
    const uint8_t* current = New.Columns;
    Old.Columns[34] = current[72];
    Old.Columns[35] = current[73];
    for (int k = 0; k < 6; ++k) Old.Columns[36 + k] = current[60 + k];
    for (int k = 0; k < 5; ++k) Old.Columns[29 + k] = current[55 + k];
    for (int k = 0; k < 33; ++k) Old.Columns[13 + k] = current[21 + k];
    Old.Columns[42] = current[17];
    Old.Columns[43] = current[18];
    Old.Columns[44] = current[54];
    for (int k = 0; k < 6; ++k) Old.Columns[45 + k] = current[66 + k];
    Old.Version = 3;
  }
}

TTandDOptionsRecord ConvertStoredTTandDOptions(const QByteArray& Stored, const TTandDOptionsRecord& Defaults) {
  TTandDOptionsRecord r = Defaults;
  const int size = int(std::min<qsizetype>(Stored.size(), qsizetype(sizeof r)));
  if (size <= 0) return r;
  // Fewer than 140 bytes leave the tail of the record as in Defaults; further bytes are ignored.
  std::memcpy(&r, Stored.constData(), size_t(size));
  if (Stored.size() == kOldestTTandDOptionsSize) {
    // The 96 bytes end after column 31 (64 + 32). Columns 4 to 72 make room for two new ones,
    // which start out shown.
    MoveColumnsUp(r, 4, 72, 2);
    r.Columns[4] = r.Columns[5] = 1;
    r.SummaryStatistics = 1;
    r.SummaryFlags = 1;
  }
  if (r.ColumnCount < 32) {
    r.Columns[74] = r.Columns[73];
    r.Columns[73] = 1;
  }
  if (r.Version == 0) {
    r.IncludeDateRange = r.IncludeDaysOfWeek = r.IncludeStartTimeRange = 1;
    r.Version = 1;
  }
  if (r.Version == 1) {
    r.SummaryFlags = 1;
    r.Version = 2;
  }
  if (r.Version == 2) {
    // Old column 1 lands in 3 and old 72 in 74; the freed places 1 and 2 start out hidden.
    MoveColumnsUp(r, 1, 72, 2);
    r.Columns[1] = r.Columns[2] = 0;
    r.Version = 3;
  }
  if (r.Version >= 3 && r.Version <= 7) {
    // A copy, because the conversion reads its source while it writes the result.
    const TTandDOptionsRecord old = r;
    GetNewTTandDOptionsRecord(old, StoredSizeOfVersion(old.Version), r);
  }
  // The reverse of CoupledSummaryStatistics(): a record with only bit 2 (0x4) gets bit 14 as well
  // (0x4004). Without this, saving would derive bit 2 from the clear bit 14 and lose the choice.
  if (Bit(r.SummaryStatistics, 2)) r.SummaryStatistics |= 1u << 14;
  if (Bit(r.SummaryStatistics, 3)) r.SummaryStatistics |= 1u << 24;
  return r;
}

namespace {
constinit TServiceSlot<ITandDOptionSections> optionSections;
}  // namespace

ITandDOptionSections& TandDOptionsSections() { return optionSections.Get(); }
void SetTandDOptionsSections(ITandDOptionSections* sections) { optionSections.Set(sections); }
bool TandDOptionsSectionsInstalled() { return optionSections.Installed(); }
namespace {
// The variable exists for its initialiser, which registers the slot at start-up.
[[maybe_unused]] const bool kTandDOptionsSectionsListed =
    optionSections.Register("ITandDOptionSections", {"ReadSections", "WriteSections"});
}

void LoadTTandDOptions() {
  TTandDOptionSet& o = TTandDOptions();
  ITandDOptionSections& sections = TandDOptionsSections();
  TRegistry reg;
  if (OpenRegistryKeyReadOnlyWithData(reg, QString(), QString::fromLatin1(kOptionsValue)) &&
      reg.ValueExists(QString::fromLatin1(kOptionsValue)))
    o.Record = ConvertStoredTTandDOptions(reg.ReadBinary(QString::fromLatin1(kOptionsValue)), o.Record);

  if (OpenRegistryKeyReadOnlyWithData(reg, QString(), QString::fromLatin1(kAgencyTitleValue)) &&
      reg.ValueExists(QString::fromLatin1(kAgencyTitleValue)))
    o.AgencyTitle = reg.ReadString(QString::fromLatin1(kAgencyTitleValue));

  if (OpenRegistryKeyReadOnlyWithData(reg, QString(), QString::fromLatin1(kSpeedBinsValue))) {
    const QByteArray speeds = reg.ReadBinary(QString::fromLatin1(kSpeedBinsValue));
    // Whether the stop bins are stored beside: a value, never a sub key.
    const bool stopBinsStored = reg.ValueExists(QString::fromLatin1(kStopBinsValue));
    // ReadSections() is tested before stopBinsStored in the second branch because the newer form
    // has to be read too; only the shift that follows is kept for the older one.
    if (speeds.size() == 4 * qsizetype(sizeof(TTripLogSpeedColor)) && !stopBinsStored) {
      // The oldest form: the speed bins as raw records.
      o.SpeedColors.assign(4, TTripLogSpeedColor{});
      std::memcpy(o.SpeedColors.data(), speeds.constData(), size_t(speeds.size()));
    } else if (speeds.size() > 16 && sections.ReadSections(speeds, o) && !stopBinsStored) {
      // Written before the stop bins existed: its lowest bin was implicit.
      for (size_t i = o.SpeedColors.size(); i-- > 1;) {
        // Goes from the top down so that each bin is read before it is overwritten. Bounds 33, 67,
        // 110, 110 become 0, 33, 67, 110, and bin 1 takes the colour of bin 0.
        o.SpeedColors[i].LowerBinBound = o.SpeedColors[i - 1].LowerBinBound;
        o.SpeedColors[i].IconColor = o.SpeedColors[i - 1].IconColor;
      }
      if (!o.SpeedColors.empty()) o.SpeedColors[0].LowerBinBound = 0;
    }
    // With two leading bounds of 0 no speed above 0 could fall in bin 0, so the defaults take
    // over.
    if (o.SpeedColors.size() >= 2 && o.SpeedColors[0].LowerBinBound == 0 && o.SpeedColors[1].LowerBinBound == 0)
      SetDefaultTripLogSpeedColors();
  }

  if (OpenRegistryKeyReadOnlyWithData(reg, QString(), QString::fromLatin1(kStopBinsValue))) {
    const QByteArray stops = reg.ReadBinary(QString::fromLatin1(kStopBinsValue));
    if (stops.size() > 15) sections.ReadSections(stops, o);
  }
  if (OpenRegistryKeyReadOnlyWithData(reg, QString(), QString::fromLatin1(kColumnSelectionsValue))) {
    const QByteArray columns = reg.ReadBinary(QString::fromLatin1(kColumnSelectionsValue));
    if (columns.size() > 10) sections.ReadSections(columns, o);
  }
}

void SaveTTandDOptions() {
  TTandDOptionSet& o = TTandDOptions();
  TRegistry reg;
  if (!reg.OpenKey(kProgramKey, true)) return;
  // A count below 32 would make the next reading shift column 73.
  o.Record.ColumnCount = 75;
  o.Record.SummaryStatistics = CoupledSummaryStatistics(o.Record.SummaryStatistics);
  // The record is written in the current layout and says so: a record that
  // said 6 would have its columns converted again when read back.
  TTandDOptionsRecord stored = o.Record;
  stored.Version = std::max(stored.Version, kCurrentTTandDOptionsVersion);
  reg.WriteBinaryData(QString::fromLatin1(kOptionsValue), &stored, int(sizeof stored));
  reg.WriteString(QString::fromLatin1(kAgencyTitleValue), o.AgencyTitle);
  for (const char* name : {kSpeedBinsValue, kStopBinsValue, kColumnSelectionsValue}) {
    QByteArray stream;
    // A stream that is not to be written leaves the stored value as it was.
    if (!TandDOptionsSections().WriteSections(QString::fromLatin1(name), o, stream)) continue;
    reg.WriteBinaryData(QString::fromLatin1(name), stream.constData(), int(stream.size()));
  }
}

int GetTripLogSpeedColorBin(SpeedUnitIndex SpeedUnit, double DesignSpeed, double Speed) {
  const TTandDOptionSet& o = TTandDOptions();
  const auto& bins = o.SpeedColors;
  // The bounds must rise, as the walk stops at the first one not below Speed. With a design speed
  // of 60 and the default bins they lie at about 0, 20, 40 and 66, so a speed of 45 gives bin 2.
  // Without bins the result is 0.
  int i = 0;
  while (i + 1 < int(bins.size()) && DesignSpeed * 0.01 * bins[size_t(i + 1)].LowerBinBound < Speed) ++i;
  const uint8_t rule = o.KMLOptions.LowSpeedColorRule;
  if (rule == 1 || rule == 2) {
    // The limits are kept in mph and brought to the unit of Speed before they are compared.
    const double mph = rule == 1 ? o.Record.ResumeSpeed : o.KMLOptions.UserDefinedLowSpeed;
    if (Speed < mph * SpeedFactorOf(SpeedUnit)) return 0;
  }
  return i;
}
