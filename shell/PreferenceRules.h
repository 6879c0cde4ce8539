#pragma once
// The rules of the preferences dialog that do not depend on its widgets: how
// check lists map to stored bits, what an Apply changed and what it must
// rescale or repaint, the colour-bin grids of KML export and the format
// buttons of the agency title.
#include <QLocale>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "triplog/TandDOptions.h"

// ---------------------------------------------------------------------------
// Warnings

inline constexpr int kWarningItemCount = 15;
// The bit of SuppressedWarnings behind item `item` of the "Warn me when"
// list (the list is not in bit order).
int WarningBitOfItem(int item);
// Checked items (warning on) from the stored bits, and back; storing starts
// from no bit set.
std::array<bool, kWarningItemCount> WarningChecks(uint16_t suppressed);
uint16_t SuppressedWarningsFromChecks(const std::array<bool, kWarningItemCount>& checked);

// ---------------------------------------------------------------------------
// Report summary

inline constexpr int kSummaryItemCount = 28;
struct SummaryChecks {
  std::array<bool, kSummaryItemCount> Items = {};
  bool Legend = true;         // "Include &Legend at the Top of the Report"
  bool ContentsLinks = true;  // "Include &Table of Contents Links in the Details Report"
};
SummaryChecks SummaryChecksFromRecord(const TTandDOptionsRecord& record);
// Rebuilds the three Booleans, the statistics set and the summary flag byte.
void StoreSummaryChecks(const SummaryChecks& checks, TTandDOptionsRecord& record);

// ---------------------------------------------------------------------------
// Colours and icons

// The saturation-flow colour schemes for colour-table entries 30 to 34.
enum class SatFlowScheme { Default, Rainbow, Grayscale };
std::array<TColor, 5> SatFlowSchemeColors(SatFlowScheme scheme);

// The trip-logging command's image index after choosing an icon set (37 the
// older set, 59 the default): the same frame within the new set.
int TripLogIconImageIndex(int toolbarIcon, int currentImageIndex);

// ---------------------------------------------------------------------------
// What an Apply changed

struct PreferenceChanges {
  bool DriveRule = false;
  bool VerticalText = false;    // the vertical text space of the diagrams
  bool HorizontalText = false;  // the horizontal text space
  bool NewStandardHScale = false;
  bool DistanceUnit = false;
  bool SplitUnit = false;
  bool OffsetUnit = false;
  bool SpeedUnit = false;
  bool Rescale() const { return VerticalText || HorizontalText || NewStandardHScale; }
};
PreferenceChanges DetectPreferenceChanges(const PreferenceRecords& before, const PreferenceRecords& after);

// What the network view shows, for the repaint decision.
struct NetworkViewShows {
  bool SpeedColoredPoints = false;
  bool Stops = false;
  TNetworkApproachDisplayOptions Approach = naNone;
  bool Offsets = false;
};
NetworkViewShows NetworkViewShowsFrom(const TNetworkStaticRecord& network);
bool NetworkViewNeedsRepaint(const PreferenceChanges& changes, bool speedBinsChanged, bool stopBinsChanged,
                             const NetworkViewShows& shows);

// ---------------------------------------------------------------------------
// Scaled edits

// Whether two values of an edit with `decimals` places show the same.
bool ScaledValuesEqual(double a, double b, int decimals);

// ---------------------------------------------------------------------------
// KML colour bins

struct ColorBinRow {
  QString Bound;
  uint32_t Color = 0;
};
// Reads the grid rows into bins: rows with an empty bound are dropped, a
// bound that does not convert keeps the bound that row showed before. At
// least one bin stays (an all-empty grid keeps the first bin). Returns
// whether the bins changed.
bool ReadColorBinGrid(const std::vector<ColorBinRow>& rows, TTripLogColorBinArray& bins,
                      const QLocale& locale = QLocale::system());
// A bound as the grid shows it ("###0.###").
QString FormatBinBound(double bound, const QLocale& locale = QLocale::system());

// Whether the speed settings of KML export changed (they decide the network
// view's speed colouring); speeds in mph.
struct LowSpeedSettings {
  int Rule = 0;  // 0 the lowest bin, 1 below the start speed, 2 below the user speed
  double StartSpeed = 0;
  double UserSpeed = 0;
};
bool SpeedSettingsChanged(const LowSpeedSettings& before, const LowSpeedSettings& after, bool binsChanged);

// ---------------------------------------------------------------------------
// Agency title format buttons

enum class TitleFormat {
  Bold,
  Italic,
  Underline,
  StrikeOut,
  Left,
  Center,
  Right,
  LineBreak,
  Big,
  Small,
  Subscript,
  Superscript,
  GraphicsFile,
  Date,
  Time
};
inline constexpr int kTitleFormatCount = 15;
QString TitleFormatCaption(TitleFormat format);
QString TitleFormatTag(TitleFormat format);
// The closing tag of an opening tag (empty for the date and time codes).
QString ClosingTitleTag(const QString& tag);
// The text that replaces `selection` for the button; picturePath is the
// chosen picture of "Graphics File" (empty: nothing to insert, the
// selection is returned unchanged).
QString FormatTitleSelection(TitleFormat format, const QString& selection, const QString& picturePath = {});
