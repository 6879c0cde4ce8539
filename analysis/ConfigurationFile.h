#pragma once
// Configuration files (".CorvCfg", older ".VornaCfg"): the user's preferences
// carried from one installation to another, in parts the user chooses. The
// file is the 10-byte header "VornaCfg" + "02" ("01" without the colour
// part), then one chunk of category 32 per part, in increasing subcategory
// order. The same chunks also make up some settings values of the travel
// time and delay options (the colour bins and the report columns).
//
// Window-free: the part chooser is handed in by the caller (the dialog in
// analysis/windows/FileConfigForm.h, or a test).
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "appbase/PreferenceRecords.h"
#include "gps/GPSParameters.h"

class TStream;
struct TTandDOptionSet;
class TReportExpressionCollection;
class TNetworkAgencyLogoHeadersAndFooters;

// The chunk subcategory of each part; the odd values and 0 are reserved.
enum ConfigSubcategoryIndex : uint8_t {
  CSUnitsOfMeasureRecord = 2,
  CSLayoutParamRecord = 4,
  CSDiagramColorArray = 6,
  CSDefaultParamRecord = 8,
  CSTTandDOptionsRecord = 10,
  CSTTandDReportColumns = 11,
  CSUserExpressions = 12,
  CSAgencyTitle = 14,
  // 16 is CSGPSConnectionRecord (gps/GPSParameters.h).
  CSAVIMovieCompressorSettings = 18,
  CSDesktopRecord = 20,
  CSTripPlotFontRecord = 22,
  CSTripLogKMLColorsRecord = 24,
  CSTripLogKMLOptionsRecord = 25,
  CSTripLogStopKMLColorsRecord = 26,
  CSHeaderFooterLogos = 28,
  CSTTripLogPlotPenStyleRecord = 30,
};

// A set of parts: bit n is subcategory n.
using TConfigSubcategoryIndexSet = uint32_t;
constexpr TConfigSubcategoryIndexSet ConfigPart(int subCategory) { return 1u << subCategory; }
constexpr bool HasConfigPart(TConfigSubcategoryIndexSet set, int subCategory) {
  return (set & ConfigPart(subCategory)) != 0;
}
// Every part that is written (the reserved values are not).
inline constexpr TConfigSubcategoryIndexSet kAllConfigParts =
    ConfigPart(2) | ConfigPart(4) | ConfigPart(6) | ConfigPart(8) | ConfigPart(10) | ConfigPart(11) | ConfigPart(12) |
    ConfigPart(14) | ConfigPart(16) | ConfigPart(18) | ConfigPart(20) | ConfigPart(22) | ConfigPart(24) |
    ConfigPart(25) | ConfigPart(26) | ConfigPart(28) | ConfigPart(30);
// The choice when none is remembered.
inline constexpr TConfigSubcategoryIndexSet kDefaultConfigParts = ConfigPart(2) | ConfigPart(4) | ConfigPart(6) |
                                                                  ConfigPart(10) | ConfigPart(11) | ConfigPart(12) |
                                                                  ConfigPart(14) | ConfigPart(24) | ConfigPart(26);

// The sixteen lines of the part chooser, in order; the KML line also stands
// for part 25.
struct TConfigChooserLine {
  int SubCategory;
  const char* Caption;
};
inline constexpr std::array<TConfigChooserLine, 16> kConfigChooserLines = {{
    {CSUnitsOfMeasureRecord, "Units of Measure"},
    {CSLayoutParamRecord, "Layout Options for Arterial Timings Diagrams and Trip Log Plots"},
    {CSDiagramColorArray, "Arterial Timings Diagram Colors"},
    {CSDefaultParamRecord, "Default Parameters"},
    {CSTTandDOptionsRecord, "Travel Time and Delay Report Options"},
    {CSTTandDReportColumns, "Travel Time and Delay Report Column Selections"},
    {CSUserExpressions, "User-defined Report Columns"},
    {CSAgencyTitle, "Agency Title"},
    {CSGPSConnectionRecord, "GPS Connection Settings"},
    {CSAVIMovieCompressorSettings, "AVI Movie Compressor Settings"},
    {CSDesktopRecord, "Desktop Options"},
    {CSTripPlotFontRecord, "Trip Log Plot Fonts"},
    {CSTripLogKMLColorsRecord, "Trip Log Google KML File Options"},
    {CSTripLogStopKMLColorsRecord, "Trip Log Stops Google KML File Options"},
    {CSHeaderFooterLogos, "Header/Footer Logos"},
    {CSTTripLogPlotPenStyleRecord, "Trip Log Plot Line Styles"},
}};
// The parts one chooser line stands for.
TConfigSubcategoryIndexSet ConfigPartsOfLine(int line);
// The chooser line of a part (-1: none).
int ConfigLineOfPart(int subCategory);

inline constexpr const char* kConfigFileSignature = "VornaCfg";
inline constexpr int kConfigFileHeaderSize = 10;
// Settings value of the remembered choice (4 bytes) and of the video
// compressor settings (20 opaque bytes the video layer owns).
inline constexpr const char* kConfigFileParamSetValue = "ConfigFileParamSet";
inline constexpr const char* kAVICompressorSettingsValue = "AVICompressorSettings";
inline constexpr int kAVICompressorSettingsSize = 20;

// The remembered choice: the default set unless the settings hold one.
TConfigSubcategoryIndexSet RememberedConfigParts();
void SetRememberedConfigParts(TConfigSubcategoryIndexSet parts);

// Where the parts are read into. A null target skips its parts.
struct TConfigurationTargets {
  PreferenceRecords* Prefs = nullptr;
  TTandDOptionSet* TandD = nullptr;
  TGPSConnectionRecord* GPS = nullptr;
  QByteArray* CompressorSettings = nullptr;
  TReportExpressionCollection* Expressions = nullptr;
  TNetworkAgencyLogoHeadersAndFooters* Logos = nullptr;
  // Embedded logo pictures are written to the logo folder (the settings
  // keep only their file names).
  bool StoreLogoImages = false;
  // The program's own records.
  static TConfigurationTargets Program();
};

// Writes the chunks of the requested parts, in increasing order (part 24 is
// always followed by 25). With loadFromRegistry and part 10 or 14 requested,
// the travel time and delay options are first loaded from the settings.
void SaveConfigurationToStream(TStream& stream, TConfigSubcategoryIndexSet parts, bool loadFromRegistry);
// The whole file: header, then the chunks.
QByteArray ConfigurationFileBytes(TConfigSubcategoryIndexSet parts, bool loadFromRegistry = true);
// Writes the file; false with the reason in error when it cannot be written.
bool SaveConfigurationFile(const QString& fileName, TConfigSubcategoryIndexSet parts, QString* error = nullptr);

// Reads the requested parts from chunks at the position until a chunk that
// is not of category 32 or does not ascend. Returns the parts read. A
// damaged chunk raises EReadError; parts before it stay read.
TConfigSubcategoryIndexSet ReadConfigurationFromStream(TStream& stream, bool replaceColumns,
                                                       TConfigSubcategoryIndexSet partsToRead,
                                                       const TConfigurationTargets& targets);
TConfigSubcategoryIndexSet ReadConfigurationFromStream(TStream& stream, bool replaceColumns,
                                                       TConfigSubcategoryIndexSet partsToRead);

// What the header and the chunk scan of a file found.
struct TConfigFileScan {
  bool HasHeader = false;
  TConfigSubcategoryIndexSet Present = 0;
  // Empty when sound; else what is wrong, naming the part's chooser line.
  QString Damage;
};
TConfigFileScan ScanConfigurationFile(const QByteArray& bytes);

// Asked with the parts present in a file: fills the chosen parts and whether
// user-defined columns replace the present ones; false cancels.
using TConfigPartChooser =
    std::function<bool(TConfigSubcategoryIndexSet present, TConfigSubcategoryIndexSet& chosen, bool& replaceColumns)>;

struct TConfigMergeResult {
  bool Merged = false;     // the chosen parts were read and stored
  bool Cancelled = false;  // the chooser was cancelled: nothing changed, nothing to say
  TConfigSubcategoryIndexSet Changed = 0;
  QString Error;  // why nothing was merged
};
// Merges the chosen parts of a configuration file into the program's
// settings and stores them. A file without the header or with a damaged
// part changes nothing and says why; only parts present can be chosen.
TConfigMergeResult MergeConfigurationFile(const QString& fileName, const TConfigPartChooser& choose);
TConfigMergeResult MergeConfigurationBytes(const QByteArray& bytes, const QString& fileName,
                                           const TConfigPartChooser& choose);

// Upgrades a colour table read from an older layout (112 or 120 bytes) to the
// 46 colours; other sizes change nothing.
void MapDiagramColors(DiagramColorArray& colors, int bytesRead);

// Fills the seams the preferences and the travel time and delay options
// leave for this code (older colour tables, the option sections).
void InstallConfigurationFiles();
