#pragma once
// The window-free core of the tabular import dialogs: the cells of a loaded
// table, which point field each column holds, the date, time and zone
// formats, the packed settings, and the row getters that the trip-log and
// coordinate readers call. The dialogs (text, shapefile, positions) show and
// edit this table; a loader subclass fills it and adds its own settings and
// presets.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <bitset>
#include <functional>
#include <vector>

#include "platform/DateTime.h"

// Field codes of a data column, in menu order within their groups.
namespace ImportField {
enum : int {
  Ignored = 0,
  // Date/Time
  Date = 1,
  TimeOfDay = 2,
  DateAndTimeOfDay = 3,
  TimeOfDayAndDate = 4,
  ElapsedTime = 5,       // seconds after the start line's time
  DaysSince1899 = 6,     // Delphi date-time
  UnixSeconds = 7,       // since 1/1/1970
  UnixMilliseconds = 8,  // since 1/1/1970
  TimeFraction = 9,      // milliseconds added to the time
  // Longitude: six formats east, six west, then the fraction columns.
  LongitudeDeg = 10,  // E. longitude (deg)
  LongitudeDMS = 11,  // d:m:s
  LongitudeDegMinSecSigns = 12,
  LongitudeDDDMM = 13,      // dddmm.mmmm
  LongitudeDDDMMMMMM = 14,  // dddmmmmmm
  LongitudeRad = 15,
  WLongitudeDeg = 16,
  WLongitudeDMS = 17,
  WLongitudeDegMinSecSigns = 18,
  WLongitudeDDDMM = 19,
  WLongitudeDDDMMMMMM = 20,
  WLongitudeRad = 21,
  LongitudeFractionMin = 22,
  LongitudeFractionSec = 23,
  // Latitude: north then south, as for longitude.
  LatitudeDeg = 24,
  LatitudeDMS = 25,
  LatitudeDegMinSecSigns = 26,
  LatitudeDDDMM = 27,
  LatitudeDDDMMMMMM = 28,
  LatitudeRad = 29,
  SLatitudeDeg = 30,
  SLatitudeDMS = 31,
  SLatitudeDegMinSecSigns = 32,
  SLatitudeDDDMM = 33,
  SLatitudeDDDMMMMMM = 34,
  SLatitudeRad = 35,
  LatitudeFractionMin = 36,
  LatitudeFractionSec = 37,
  AltitudeM = 38,
  AltitudeFt = 39,
  SpeedMph = 40,
  SpeedKph = 41,
  SpeedMS = 42,
  SpeedFtS = 43,
  SpeedKnot = 44,
  HeadingDeg = 45,
  HeadingDMS = 46,
  HeadingDegMinSecSigns = 47,
  HeadingDDDMM = 48,
  HeadingDDDMMMMMM = 49,
  HeadingRad = 50,
  // Node info (position imports)
  NodeID = 51,
  NodeName = 52,
  NodeNameAndID = 53,
  StreetAName = 54,
  StreetBName = 55,
};
inline constexpr int kCount = 56;
inline constexpr int kGroupCount = 8;
}  // namespace ImportField

using TImportFieldSet = std::bitset<ImportField::kCount>;

TImportFieldSet ImportFields(std::initializer_list<int> codes);
TImportFieldSet ImportFieldRange(int first, int last);

// The constant code sets of the checks and presets.
const TImportFieldSet& CompleteDateTimeFields();  // 3, 4, 6, 7, 8
const TImportFieldSet& DateFields();              // 1, 3, 4, 6, 7, 8
const TImportFieldSet& TimeOfDayFields();         // 2, 3, 4, 6, 7, 8
const TImportFieldSet& LongitudeFields();         // 10-21
const TImportFieldSet& LatitudeFields();          // 24-35
const TImportFieldSet& AltitudeFields();          // 38, 39
const TImportFieldSet& SpeedFields();             // 40-44
const TImportFieldSet& HeadingFields();           // 45-50

// Group of a code (0 for 0 and out-of-range codes), first code of a group.
int FieldGroupOf(int code);
int FieldGroupBase(int group);
// Menu caption of a group's sub-menu ("L&ongitude") and of a code's item
// ("Date && Time of Day"); empty for unknown values.
QString FieldGroupMenuCaption(int group);
QString FieldMenuCaption(int code);
// A menu caption as shown in a cell: "&&" is "&", single "&" dropped.
QString StripMenuAccelerators(const QString& caption);

// The fixed items of the three format lists (the locale's item 0 not
// included): "YYYY-MM-DD", ... and "HH:MM:SS", ...
const QStringList& FixedDateFormatItems();
const QStringList& FixedTimeFormatItems();
// The program's short date and time formats (item 0 of the lists), in the
// letters the parser reads (Y, M, D and H, M, S; AM/PM is allowed).
QString LocaleShortDateFormat();
QString LocaleShortTimeFormat();

// One zone of the zone list: item 0 UTC, item 1 the computer's local zone,
// then every zone the platform lists.
struct TImportTimeZone {
  QByteArray Id;  // empty for items 0 and 1
  QString Description;
};
// The whole list, built once per program run.
const std::vector<TImportTimeZone>& ImportTimeZones();

// Packs or unpacks a column's code in the stored layout (group x 32 +
// offset); the older layouts are read by UnpackColumnMapping.
int PackFieldCode(int code);
// The codes of a stored mapping: `values` are the stored values after the
// layout marker (or after the leading values when there is no marker),
// `version` the marker's negation (0 without a marker).
std::vector<int> UnpackColumnMapping(const std::vector<int>& values, int version);

// Finds IDLabel in S (case-sensitive) and reads the number after it; the
// rounded number is taken when `accept` agrees (it may replace the number by
// the one it found). Then the label and the number are cut out of S: from
// the label on (with negligible characters before it) when the label is not
// at the start, else the label and the number from the front. False, S and
// IDNumber unchanged, when there is no label, no number or no acceptance.
bool ExtractIDAfterLabel(QString& S, const QString& IDLabel, int& IDNumber,
                         const std::function<bool(int& id)>& accept = {});

// One data row as a loader delivers it: the fixed column's text (a line or
// record number) and the cells of the data columns.
struct TImportRow {
  QString Label;
  QStringList Cells;
  // Cells standing before Cells that many rows share (a shapefile entity's
  // attributes on each of its vertices): copies of one list share its
  // storage, so memory stays linear in the file.
  QStringList SharedCells;
};

class TTripLogImportTable {
 public:
  TTripLogImportTable();
  virtual ~TTripLogImportTable();
  TTripLogImportTable(const TTripLogImportTable&) = delete;
  TTripLogImportTable& operator=(const TTripLogImportTable&) = delete;

  // --- What the loader subclass provides (base behaviour in brackets) ---
  virtual QString GetSettingsIdentSuffix() const;  // [empty]
  virtual int GetLeadingSettingsCount() const;     // [3]
  // Packs the settings: zone, date and time format indexes, the subclass's
  // leading values (0 in the base), -2, then one packed code per column.
  virtual std::vector<int> SaveColumnMapping() const;
  // Unpacks what SaveColumnMapping gave (or an older stored form); values
  // the lists do not hold are ignored.
  virtual void RestoreColumnMapping(const std::vector<int>& settings);
  virtual bool IsTimeRequired() const;        // [true: trip logs]
  virtual int GetHeaderLineCount() const;     // [0]
  virtual bool HasStartDateTimeLine() const;  // [false]
  // Preset names after "Custom" (index 1 on); [none].
  virtual QStringList PresetNames() const;
  // Applies preset `index` (1 = the first after "Custom"); gives how many
  // leading columns it set. [nothing, 0]
  virtual int ApplyPresetConfiguration(int index);
  // Date and time texts of a start line and its line number. [nothing]
  virtual void GetStartDateTimeStrings(QString& DateText, QString& TimeText, int& LineNumber);
  virtual int LineCount() const;                // [0]
  virtual void GetTitle(QString& TripLogName);  // [left as it is]
  virtual bool GetMuster();                     // [false]

  // The names of the loaded data's columns (a shapefile's fields, the
  // labels of a text table's last header line); empty when it has none.
  virtual QStringList ColumnNames() const;  // [none]

  // --- The settings identifier: "ImportTripLogDlg" + suffix ---
  QString SettingsIdent() const;

  // --- The restored mapping on other data ---
  // The column names the restored mapping was saved with (ColumnNames of
  // the data then), empty when it was saved without any.
  QStringList RestoredColumnNames;
  // Fits the restored mapping to the data just loaded: data with the same
  // column names, or without names as before, keeps it; data with other
  // names takes each code from the column of the same name (any case), 0
  // where none has it; data with names where none were saved, or without
  // where some were, gets no restored code at all (Defaults). The loaders
  // call it once the rows are in.
  void FitRestoredMapping(const std::vector<int>& Defaults);

  // --- Cells ---
  // Header rows (text lines or field names), one or two cells each.
  std::vector<QStringList> HeaderRows;
  void SetDataRows(std::vector<TImportRow> rows);
  void ClearDataRows();
  int DataRowCount() const { return static_cast<int>(Rows_.size()); }
  // The widest row's cell count, at least 1.
  int DataColumnCount() const { return DataColumns_; }
  const TImportRow& DataRow(int row) const { return Rows_[static_cast<size_t>(row)]; }
  // Empty outside the table.
  QString Cell(int row, int column) const;
  // Text of the fixed top-left cell.
  static QString MapToCaption();

  // --- Mapping ---
  // Field code per data column; may be longer or shorter than the table.
  std::vector<int> ColumnPointField;
  // The codes the field menu shows (groups of the dialog less hidden codes).
  TImportFieldSet OfferedFields() const;
  // Hides every code that is not in `keep`.
  void HideFieldMenuItems(const TImportFieldSet& keep);
  // The caption of a code as the dialog shows it; empty when not offered.
  QString FieldName(int code) const;
  // Codes the dialog does not offer become 0.
  void DropUnofferedCodes();
  int LastMappedColumn() const;
  TImportFieldSet MappedFields() const;
  int ColumnOfField(int code) const;
  // The first mapped column of any code of `codes`, in code order; -1.
  int ColumnOfFirstField(const TImportFieldSet& codes) const;
  // Resizes the mapping to at least `count`, new columns ignored.
  void EnsureMappingLength(int count);

  // --- Formats ---
  QStringList DateFormatItems() const;  // locale's format first
  QStringList TimeFormatItems() const;
  QStringList TimeZoneItems() const;  // "UTC (...)", "Local Time Zone (...)", ...
  int DateFormatIndex = 0;
  int TimeFormatIndex = 0;
  int TimeZoneIndex = 0;
  // Selects the item with this text; false (selection kept) when absent.
  bool SelectDateFormat(const QString& text);
  bool SelectTimeFormat(const QString& text);
  QString DateFormatText() const;
  QString TimeFormatText() const;

  // --- Presets ---
  // Runs ApplyPresetConfiguration and clears the codes of the later
  // columns; index 0 ("Custom") does nothing. Gives the column count set.
  int ApplyPreset(int index);
  bool DoingAPreset() const { return DoingAPreset_; }
  // The preset the loader applied because it recognised the data as its
  // format; 0: none.
  int RecognisedPreset = 0;

  // --- Confirmation ---
  // Empty when the mapping may be imported, else the message to show.
  QString MissingFieldMessage() const;

  // --- Rows, for the readers ---
  bool GetStartDateTime(TDateTime& StartDateTime);
  void BeginDataLoop();
  bool Next();
  bool IsAtStart() const { return IteratorLine_ == FirstGoodLine_; }
  void ResetStartLine() { FirstGoodLine_ = IteratorLine_ + 1; }
  int CurrentLineNumber() const { return GetHeaderLineCount() + IteratorLine_ + 1; }
  bool GetElapsedTimeDays(float& TimeDays);
  // The same unrounded: a row far from the start keeps its seconds.
  bool GetElapsedTimeDays(double& TimeDays);
  bool GetLongitudeRad(float& Lon);
  bool GetLatitudeRad(float& Lat);
  bool GetAltitudeMeters(float& Alt);
  bool GetSpeedMS(float& Spd);
  bool GetHeadingRad(float& Head);
  int GetNodeID();
  QString GetNodeName();
  QString GetStreetAName();
  QString GetStreetBName();
  double GetReferenceLongitudeRad() const { return ReferenceLongitude_; }
  double GetReferenceLatitudeRad() const { return ReferenceLatitude_; }
  double GetReferenceAltitudeM() const { return ReferenceAltitude_; }
  TDateTime TripStartTime() const { return TripStartTime_; }
  // Decides whether a node ID read after "ID:" or "#" is taken (and may
  // replace it); every ID is taken here.
  virtual bool AcceptNodeID(int& /*id*/) { return true; }

  // --- Parsing, exposed for the loaders and tests ---
  // The guessed decimal separator, QChar() while unknown.
  QChar DecimalSeparator() const { return DecimalSeparator_; }
  void GuessDecimalSeparator(const QString& text);
  // Sets up the date and time parsing from the selected formats; done by
  // GetStartDateTime.
  void PrepareFormats();
  bool ReadDate(const QString& text, int line, int column, const QString& prefix, TDateTime& value);
  bool ReadTimeOfDay(const QString& text, int line, int column, const QString& prefix, TDateTime& value);
  // Splits code 3 ("date T time") and code 4 ("time date") cells; `utc`
  // when the time carries a "Z".
  static void SplitDateAndTimeOfDay(const QString& text, QString& date, QString& time, bool& utc);
  static void SplitTimeOfDayAndDate(const QString& text, QString& time, QString& date, bool& utc);
  // A zone time to UTC under the selected zone, at that time's own offset.
  TDateTime ZoneTimeToUTC(TDateTime value) const;

 protected:
  bool DoingAPreset_ = false;

 private:
  int CurrentRow() const { return IteratorLine_; }
  QString CurrentCell(int column) const;
  bool ReadNumber(int column, double& value, double factor, double& reference);
  bool ConvertNumber(const QString& reduced, double& value);
  QString ReduceToNumber(const QString& text) const;
  bool ReadUnixTime(int column, bool milliseconds, TDateTime& value);
  bool ReadAngle(int column, double& value, int secondsFractionCol, int minutesFractionCol, int groupBase,
                 double& reference);
  bool ReadRowDateTime(const QString& prefix, int line, int row, TDateTime& value);
  void ReadNameAndID(int& id, QString& name);
  void NumberError(int column);

  std::vector<TImportRow> Rows_;
  int DataColumns_ = 1;
  TImportFieldSet Hidden_;

  int IteratorLine_ = 0;
  int FirstGoodLine_ = 0;
  int LongitudeCol_ = -1, LongitudeFractionMCol_ = -1, LongitudeFractionSCol_ = -1;
  int LatitudeCol_ = -1, LatitudeFractionMCol_ = -1, LatitudeFractionSCol_ = -1;
  int AltitudeCol_ = -1, SpeedCol_ = -1, HeadingCol_ = -1;
  double ReferenceLongitude_ = 0, ReferenceLatitude_ = 0, ReferenceAltitude_ = 0;
  double MSPerSpeedUnit_ = 1, MetersPerAltUnit_ = 1;
  TDateTime TripStartTime_ = 0;

  QChar DecimalSeparator_;
  QChar DateSeparator_, TimeSeparator_;
  int HourMultiplier_ = 10000, MinMultiplier_ = 100;
  int HighDMYMultiplier_ = 10000, MidDMYMultiplier_ = 100;
  enum TDateOrder { doYMD, doMDY, doDMY } DateOrder_ = doYMD;
  QString DateFormat_, TimeFormat_;

  bool ShowedDateError_ = false, ShowedTimeError_ = false, ShowedNumError_ = false;
  bool ShowedAngleFmtError_ = false, ShowedAngleValError_ = false, ShowedRangeError_ = false;
};
