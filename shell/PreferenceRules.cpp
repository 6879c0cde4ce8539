/*
 * Translates between stored preference records and what the preference windows show, and works out
 * what an edit changed. Warnings and summary options come in pairs of functions, one reading the
 * record into check boxes and one writing them back, and each pair must use the same item-to-bit
 * mapping. Change detection compares the records before and after, and its result then decides
 * whether the network view needs a repaint. The rest serves colour bins, speed settings and title
 * markup. The functions work on their arguments and constant tables, with no state kept between
 * calls.
 */
#include "shell/PreferenceRules.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "network/NetworkPainting.h"

// ---------------------------------------------------------------------------
// Warnings

int WarningBitOfItem(int item) {
  // The fixed-splits mixture was added to the list after the later warnings
  // had their bits, so it sits sixth in the list and thirteenth in the set.
  if (item <= 4) return item;
  if (item == 5) return SWFixedSplitsMixture;
  // Items after the inserted one sit one place later than their bit: item 6 has bit 5 and item 13
  // has bit 12.
  if (item <= 13) return item - 1;
  // Whatever lies above 13 lands on this one bit, so a further list item needs a case of its own.
  return SWTutorialCaution;
}

// The sense is inverted: a set bit suppresses the warning and leaves its box unchecked. With only
// bit 5 set, item 6 alone is unchecked.
std::array<bool, kWarningItemCount> WarningChecks(uint16_t suppressed) {
  std::array<bool, kWarningItemCount> checked{};
  for (int item = 0; item < kWarningItemCount; ++item)
    checked[item] = (suppressed & (1u << WarningBitOfItem(item))) == 0;
  return checked;
}

// The inverse of WarningChecks. The set is built from zero, so a bit that belongs to no list item
// comes out clear.
uint16_t SuppressedWarningsFromChecks(const std::array<bool, kWarningItemCount>& checked) {
  uint16_t bits = 0;
  for (int item = 0; item < kWarningItemCount; ++item)
    if (!checked[item]) bits = uint16_t(bits | (1u << WarningBitOfItem(item)));
  return bits;
}

// ---------------------------------------------------------------------------
// Report summary

namespace {

// The first two flags switch something on and the last two switch something off, so a zero byte
// means legend and contents links but no empty rows or percent differences.
constexpr uint8_t kSummaryPercentDifferences = 1u << 0;
constexpr uint8_t kSummaryEmptyRows = 1u << 1;
constexpr uint8_t kSummaryNoLegend = 1u << 2;
constexpr uint8_t kSummaryNoContentsLinks = 1u << 3;

// The statistics bit of a summary item from 4 on; -1 for the items stored elsewhere.
int statisticsBitOfItem(int item) {
  // Items 4 and 5 use bits 0 and 1, and item 7 starts again at bit 4. Bits 2 and 3 have no item,
  // and item 6 gives -1 because it lives in SummaryFlags.
  if (item == 4 || item == 5) return item - 4;
  if (item >= 7) return item - 3;
  return -1;
}

}  // namespace

SummaryChecks SummaryChecksFromRecord(const TTandDOptionsRecord& record) {
  SummaryChecks c;
  c.Items[0] = record.IncludeDateRange != 0;
  c.Items[1] = record.IncludeDaysOfWeek != 0;
  c.Items[2] = record.IncludeStartTimeRange != 0;
  c.Items[3] = (record.SummaryFlags & kSummaryEmptyRows) != 0;
  c.Items[6] = (record.SummaryFlags & kSummaryPercentDifferences) != 0;
  const uint32_t stats = record.SummaryStatistics;
  // Item 6 is passed over here, so the value just read from the flags survives.
  for (int item = 4; item < kSummaryItemCount; ++item)
    if (const int bit = statisticsBitOfItem(item); bit >= 0) c.Items[item] = (stats & (1u << bit)) != 0;
  c.Legend = (record.SummaryFlags & kSummaryNoLegend) == 0;
  c.ContentsLinks = (record.SummaryFlags & kSummaryNoContentsLinks) == 0;
  return c;
}

void StoreSummaryChecks(const SummaryChecks& checks, TTandDOptionsRecord& record) {
  record.IncludeDateRange = checks.Items[0] ? 1 : 0;
  record.IncludeDaysOfWeek = checks.Items[1] ? 1 : 0;
  record.IncludeStartTimeRange = checks.Items[2] ? 1 : 0;
  uint32_t stats = 0;
  uint8_t flags = 0;
  if (checks.Items[3]) flags |= kSummaryEmptyRows;
  if (checks.Items[6]) flags |= kSummaryPercentDifferences;
  for (int item = 4; item < kSummaryItemCount; ++item)
    if (const int bit = statisticsBitOfItem(item); bit >= 0 && checks.Items[item]) stats |= 1u << bit;
  if (!checks.Legend) flags |= kSummaryNoLegend;
  if (!checks.ContentsLinks) flags |= kSummaryNoContentsLinks;
  // What is stored is the result of the coupling, not the bare bits gathered from the boxes.
  record.SummaryStatistics = CoupledSummaryStatistics(stats);
  // The whole byte is replaced, so a new flag must also be gathered above or it is lost on
  // storing.
  record.SummaryFlags = flags;
}

// ---------------------------------------------------------------------------
// Colours and icons

std::array<TColor, 5> SatFlowSchemeColors(SatFlowScheme scheme) {
  switch (scheme) {
    case SatFlowScheme::Default:
      return {0x00FFFF, 0x000080, 0x0000FF, 0xFFFF00, 0xFF0000};
    case SatFlowScheme::Rainbow:
      return {0x00FFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x000000};
    case SatFlowScheme::Grayscale:
      // Leaves the switch for the computed greys below.
      break;
  }
  std::array<TColor, 5> grey{};
  for (int i = 30; i <= 34; ++i) {
    // Halves round away from zero: 212.5 is 213 and 42.5 is 43.
    const auto level = TColor(std::round(255.0 * (35 - i) / 6.0));
    // The same level in all three bytes gives a grey. The five run from light to dark: 213, 170,
    // 128, 85, 43.
    grey[size_t(i - 30)] = level | (level << 8) | (level << 16);
  }
  return grey;
}

// Images come in blocks of 22: the toolbar icon picks the block and the current image keeps its
// place within it. Icon 50 with image 25 gives 2 * 22 + 3 = 47.
int TripLogIconImageIndex(int toolbarIcon, int currentImageIndex) {
  return (toolbarIcon / 22) * 22 + currentImageIndex % 22;
}

// ---------------------------------------------------------------------------
// What an Apply changed

PreferenceChanges DetectPreferenceChanges(const PreferenceRecords& before, const PreferenceRecords& after) {
  using L = LayoutParamRecord;
  const L& b = before.LayoutParams;
  const L& a = after.LayoutParams;
  const UnitsOfMeasureRecord& ub = before.UnitsOfMeasure;
  const UnitsOfMeasureRecord& ua = after.UnitsOfMeasure;
  PreferenceChanges c;
  c.DriveRule = b.DriveRule != a.DriveRule;

  auto changed = [&](auto flag) { return b.flag(flag) != a.flag(flag); };
  const bool belowNamesBefore = b.OffsetDisplay == 1;
  const bool belowNamesAfter = a.OffsetDisplay == 1;
  // The vertical scale counts only when it leaves zero. A new number of offset lines matters only
  // if OffsetDisplay is now 1, while moving to or from 1 counts by itself. The name and ID flags
  // count only when both changed.
  c.VerticalText = (b.StandardVScale == 0 && a.StandardVScale != 0) || b.IntnNamesLines != a.IntnNamesLines ||
                   (belowNamesAfter && b.OffsetLines != a.OffsetLines) || belowNamesBefore != belowNamesAfter ||
                   b.DistanceLines != a.DistanceLines || b.TravelTimeLines != a.TravelTimeLines ||
                   b.CycleLengthLines != a.CycleLengthLines ||
                   (changed(L::HideIntersectName) && changed(L::HideIntersectID)) || changed(L::ShowDistances) ||
                   changed(L::ShowTravelTimes) || changed(L::ShowCycleLengths);

  const bool splitsBefore = b.flag(L::ShowSplits);
  const bool volumesBefore = b.flag(L::ShowVolumes);
  const bool splitsDetail = ub.SplitUnit != ua.SplitUnit || ub.SplitDecimalPlaces != ua.SplitDecimalPlaces ||
                            changed(L::ShowCrossStreetSplits) || changed(L::ShowMinimumSplits) ||
                            changed(L::ShowSplitUnits) || b.SplitsLabel != a.SplitsLabel ||
                            changed(L::HideSplitArrows) || changed(L::ShowSplitsLock) || changed(L::ShowSplitsUnlock) ||
                            changed(L::ShowSplitPhaseNumbers);
  const bool volumesDetail = changed(L::ShowCrossStreetVolumes) || changed(L::ShowVolumesUnits) ||
                             b.VolumesLabel != a.VolumesLabel || changed(L::HideVolumeArrows);
  const bool neitherNow = !a.flag(L::ShowSplits) && !a.flag(L::ShowVolumes);
  // Details count only if their text was shown before; if it has just been switched on, the change
  // of the Show flag already reports it. Time mark labels count only while neither splits nor
  // volumes are shown.
  c.HorizontalText = changed(L::ShowSplits) || (splitsBefore && splitsDetail) ||
                     (neitherNow && changed(L::ShowTimeMarkLabels)) || changed(L::ShowVolumes) ||
                     (volumesBefore && volumesDetail);
  // A change from one nonzero scale to another is not reported.
  c.NewStandardHScale = b.StandardHScale == 0 && a.StandardHScale != 0;

  c.DistanceUnit = ub.DistanceUnit != ua.DistanceUnit;
  c.SplitUnit = ub.SplitUnit != ua.SplitUnit;
  c.OffsetUnit = ub.OffsetUnit != ua.OffsetUnit;
  c.SpeedUnit = ub.SpeedUnit != ua.SpeedUnit;
  return c;
}

NetworkViewShows NetworkViewShowsFrom(const TNetworkStaticRecord& network) {
  // The ndo constants are bit numbers, not masks, hence the shifts.
  const unsigned options = network.NetworkDisplayOptions;
  NetworkViewShows s;
  s.SpeedColoredPoints = (options & (1u << ndoSpeedColoredPoints)) != 0;
  s.Stops = (options & (1u << ndoStops)) != 0;
  s.Offsets = (options & (1u << ndoOffsets)) != 0;
  s.Approach = network.ApproachDisplayOption;
  return s;
}

bool NetworkViewNeedsRepaint(const PreferenceChanges& changes, bool speedBinsChanged, bool stopBinsChanged,
                             const NetworkViewShows& shows) {
  // Relies on the enum order: any option placed between these two is treated as a speed.
  const bool showsSpeeds = shows.Approach >= naDisplayDesignSpeed && shows.Approach <= naDisplayBicycleSpeed;
  // A change matters only if the view now draws what it affects; the drive rule alone repaints
  // whatever is shown.
  return (speedBinsChanged && shows.SpeedColoredPoints) || (stopBinsChanged && shows.Stops) || changes.DriveRule ||
         (changes.DistanceUnit && shows.Approach == naDisplayDistances) ||
         (changes.SplitUnit && shows.Approach == naDisplaySplits) || (changes.OffsetUnit && shows.Offsets) ||
         (changes.SpeedUnit && showsSpeeds);
}

// ---------------------------------------------------------------------------
// Scaled edits

bool ScaledValuesEqual(double a, double b, int decimals) {
  // Equal as shown: both rounded to the edit's places. Any step the user can
  // see is a change.
  const double scale = std::pow(10.0, std::clamp(decimals, 0, 9));
  // With one decimal, 12.34 and 12.31 both become 123 and are equal, while 12.36 becomes 124 and
  // differs.
  return std::llround(a * scale) == std::llround(b * scale);
}

// ---------------------------------------------------------------------------
// KML colour bins

bool ReadColorBinGrid(const std::vector<ColorBinRow>& rows, TTripLogColorBinArray& bins, const QLocale& locale) {
  // Counted first, so that with no bound left the function returns before it touches bins.
  int filled = 0;
  for (const ColorBinRow& row : rows)
    if (!row.Bound.trimmed().isEmpty()) ++filled;
  // Every bound emptied: the exports need a bin, so the first one stays.
  if (filled == 0) return false;
  // The copy is needed because bins is resized and overwritten while the old values are still
  // being compared.
  const TTripLogColorBinArray old = bins;
  bool changed = size_t(filled) != old.size();
  bins.resize(size_t(filled), TTripLogSpeedColor{});
  size_t k = 0;
  // r counts grid rows and k the bins kept, and they part at the first empty row. With bounds 10,
  // 20, 30 and the first emptied, row 1 falls back on its own 20 but is compared with the 10 once
  // held at place 0, so the shift counts as a change.
  for (size_t r = 0; r < rows.size(); ++r) {
    const QString text = rows[r].Bound.trimmed();
    if (text.isEmpty()) continue;
    TTripLogSpeedColor& bin = bins[k];
    const float previous = k < old.size() ? old[k].LowerBinBound : 0.0f;
    const uint32_t previousColor = k < old.size() ? old[k].IconColor : 0;
    bool ok = false;
    const float value = locale.toFloat(text, &ok);
    // A bound that does not convert keeps what this row showed, not what
    // the bin at its new place held; one still showing its stored bound
    // keeps it to the last digit.
    const float shown = r < old.size() ? old[r].LowerBinBound : previous;
    // A stored 12.34567 shows as 12.346; reading that text back would alter the bound and report a
    // change nobody made.
    if (r < old.size() && text == FormatBinBound(shown, locale))
      bin.LowerBinBound = shown;
    else
      bin.LowerBinBound = ok ? value : shown;
    bin.IconColor = rows[r].Color;
    if (bin.LowerBinBound != previous || bin.IconColor != previousColor) changed = true;
    ++k;
  }
  return changed;
}

// Shows at most three decimals without trailing zeros: 12.5 stays 12.5 and 40 loses its point as
// well. ReadColorBinGrid compares against this text, so the grid must show its bounds in the same
// form.
QString FormatBinBound(double bound, const QLocale& locale) {
  QLocale plain = locale;
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  QString text = plain.toString(bound, 'f', 3);
  const QString point = plain.decimalPoint();
  if (text.contains(point)) {
    while (text.endsWith(plain.zeroDigit())) text.chop(1);
    if (text.endsWith(point)) text.chop(point.size());
  }
  return text;
}

// StartSpeed counts only under rule 1 and UserSpeed only under rule 2, so editing the value of a
// rule not in force is no change.
bool SpeedSettingsChanged(const LowSpeedSettings& before, const LowSpeedSettings& after, bool binsChanged) {
  // An edit the user left alone gives back its stored value to the last bit,
  // so any difference is a change the user made, however small in mph (one
  // step of a km/h edit is 0.0006 mph).
  return (after.Rule == 1 && after.StartSpeed != before.StartSpeed) || binsChanged || after.Rule != before.Rule ||
         (after.Rule == 2 && after.UserSpeed != before.UserSpeed);
}

// ---------------------------------------------------------------------------
// Agency title format buttons

namespace {

struct TitleButton {
  const char* Caption;
  const char* Tag;
};
// Indexed directly by TitleFormat, so the rows must keep the order of that enum.
constexpr TitleButton kTitleButtons[kTitleFormatCount] = {
    {"Bold", "<b>"},
    {"Italic", "<i>"},
    {"Underline", "<ins>"},
    {"Strike-out", "<del>"},
    {"Left", "<div style=\"text-align:left\">"},
    {"Center", "<div style=\"text-align:center\">"},
    {"Right", "<div style=\"text-align:right\">"},
    {"Line break", "<br />"},
    {"Big", "<big>"},
    {"Small", "<small>"},
    {"Subscript", "<sub>"},
    {"Superscript", "<sup>"},
    {"Graphics File", "<img style=\"clear:left;\"\n src=\"file:///%s\"\n alt=\"The agency logo\" longdesc=\"%s\" />"},
    {"Date", "&[Date]"},
    {"Time", "&[Time]"},
};

}  // namespace

QString TitleFormatCaption(TitleFormat format) { return QString::fromLatin1(kTitleButtons[int(format)].Caption); }
QString TitleFormatTag(TitleFormat format) { return QString::fromLatin1(kTitleButtons[int(format)].Tag); }

QString ClosingTitleTag(const QString& tag) {
  // A self-closing tag is returned whole, which FormatTitleSelection uses to recognise it. The
  // date and time fields are not tags and get no closing.
  if (tag.contains(QLatin1String("/>"))) return tag;
  if (!tag.startsWith(QLatin1Char('<'))) return {};
  QString closing = QStringLiteral("</") + tag.mid(1);
  // Drops the attributes, so a div with a style closes as a plain div.
  if (const int blank = closing.indexOf(QLatin1Char(' ')); blank >= 0) closing = closing.left(blank) + QLatin1Char('>');
  return closing;
}

QString FormatTitleSelection(TitleFormat format, const QString& selection, const QString& picturePath) {
  QString tag = TitleFormatTag(format);
  QString closing = ClosingTitleTag(tag);
  if (closing.contains(QLatin1String("/>"))) tag.clear();  // inserted after the selection
  if (closing.contains(QLatin1String("%s"))) {
    // Only the picture tag has placeholders; without a path the selection comes back unchanged.
    if (picturePath.isEmpty()) return selection;
    // A file URL of an absolute path has exactly three slashes, and a quote
    // in a name must not end the attribute.
    QString url = QUrl::fromLocalFile(picturePath).toString(QUrl::FullyEncoded);
    const QString name = QFileInfo(picturePath).fileName().toHtmlEscaped();
    // This placeholder goes first, since the plain %s replacement would match inside it too. A
    // percent sign in the path is already %25 in the URL, so the next step finds no %s there.
    closing.replace(QLatin1String("file:///%s"), url.replace(QLatin1Char('"'), QLatin1String("%22")));
    closing.replace(QLatin1String("%s"), name);
    return selection + closing;
  }
  // Of the tags still set here, only the alignment ones hold a colon. The text up to it is the
  // same for all three, so it finds an earlier alignment whichever way that one went.
  int position = -1;
  if (const int colon = tag.indexOf(QLatin1Char(':')); colon >= 0) position = selection.indexOf(tag.left(colon + 1));
  if (position < 0) return tag + selection + closing;
  // The selection holds an alignment div already: swap its opening tag.
  const int end = selection.indexOf(QLatin1Char('>'), position);
  // No closing is added, as the one belonging to the old div still serves. If the old opening tag
  // has no end within the selection, everything from its start on is replaced.
  return selection.left(position) + tag + (end < 0 ? QString() : selection.mid(end + 1));
}
