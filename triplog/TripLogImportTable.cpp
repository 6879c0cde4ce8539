/*
 * Turns rows of text cells into trip log values such as elapsed days, radians, metres and metres
 * per second. A mapping gives columns a field code, and that code fixes the quantity, unit and
 * text format a reader applies. The start date-time is read first, which prepares the date and
 * time formats and sets the origin for later row times. Readers share one current row, and the
 * start row also fixes columns and reference values for positions and altitude. An unreadable cell
 * makes its reader return false, with one message per kind of error.
 */
#include "triplog/TripLogImportTable.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Delphi.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"
#include "triplog/TripLogXmlImport.h"

namespace {

constexpr int kImportHelpContext = 200;
constexpr double kPi = 3.14159265358979323846;
// 1970-01-01 as a date-time.
constexpr double kUnixEpoch = 25569.0;
// Stored mapping codes beyond this are taken as garbage, not as columns.
constexpr int kGroupStride = 32;

// First and last field code of each group, both inclusive and without gaps between groups. They
// must agree with the order of buildCaptions and with the code ranges used by the field sets
// below; group 0 is the ignored column.
const int kGroupBase[ImportField::kGroupCount] = {0, 1, 10, 24, 38, 40, 45, 51};
const int kGroupLast[ImportField::kGroupCount] = {0, 9, 23, 37, 39, 44, 50, 55};

const char* const kGroupCaptions[ImportField::kGroupCount] = {"",         "Date/Time", "L&ongitude", "Latitude",
                                                              "Altitude", "Speed",     "Heading",    "Node Info"};

QString angleCaption(const char* prefix, int offset) {
  // The place in this table is the format number that ReadAngle gets from the code's offset modulo
  // 6, so the order must match its switch. The text in parentheses is also cut out again for the
  // warning about a wrong format.
  static const char* const formats[6] = {"(deg)", "(d:m:s)", "(d\u00B0m's\")", "(dddmm.mmmm)", "(dddmmmmmm)", "(rad)"};
  return QString::fromUtf8(prefix) + QLatin1Char(' ') + QString::fromUtf8(formats[offset]);
}

// The position of a caption is its field code, so an item inserted here renumbers the ones behind
// it and must be matched in the group tables. A doubled ampersand stands for one visible
// ampersand, a single one marks a menu shortcut.
QStringList buildCaptions() {
  QStringList c;
  c << QStringLiteral("(ignored)") << QStringLiteral("Date") << QStringLiteral("Time of Day")
    << QStringLiteral("Date && Time of Day") << QStringLiteral("Time of Day && Date")
    << QStringLiteral("Elapsed Time (s)") << QStringLiteral("Days since 12/30/1899 12:00am")
    << QStringLiteral("Seconds since 1/1/1970 12:00am") << QStringLiteral("Milliseconds since 1/1/1970 12:00am")
    << QStringLiteral("Time Fraction (ms)");
  for (int i = 0; i < 6; ++i) c << angleCaption("E. Longitude", i);
  for (int i = 0; i < 6; ++i) c << angleCaption("W. Longitude", i);
  c << QStringLiteral("Longitude Fraction (minutes)") << QStringLiteral("Longitude Fraction (seconds)");
  for (int i = 0; i < 6; ++i) c << angleCaption("N. Latitude", i);
  for (int i = 0; i < 6; ++i) c << angleCaption("S. Latitude", i);
  c << QStringLiteral("Latitude Fraction (minutes)") << QStringLiteral("Latitude Fraction (seconds)");
  c << QStringLiteral("Altitude (m)") << QStringLiteral("Altitude (ft)");
  c << QStringLiteral("Speed (mph)") << QStringLiteral("Speed (kph)") << QStringLiteral("Speed (m/s)")
    << QStringLiteral("Speed (ft/s)") << QStringLiteral("Speed (knot)");
  for (int i = 0; i < 6; ++i) c << angleCaption("Heading", i);
  c << QStringLiteral("ID Number") << QStringLiteral("Name") << QStringLiteral("Name && ID Number")
    << QStringLiteral("Street A Name") << QStringLiteral("Street B Name");
  return c;
}

const QStringList& captions() {
  static const QStringList c = buildCaptions();
  return c;
}

// Stops growing at 100000000, which keeps the result inside an int for a long format text. Zero or
// a negative n gives 1, so the result can be used as a divisor.
int pow10(int n) {
  int v = 1;
  for (int i = 0; i < n && v < 1000000000 / 10; ++i) v *= 10;
  return v;
}

// Tells the packed formats, such as YYYYMMDD, from those with a separator. An empty text counts as
// not packed.
bool isLetterOrDigitOnly(const QString& s) {
  for (const QChar c : s)
    if (!c.isLetterOrNumber()) return false;
  return !s.isEmpty();
}

QChar firstSeparator(const QString& s) {
  for (const QChar c : s)
    if (!c.isLetterOrNumber()) return c;
  return QChar();
}

// 1-based position of the last `letter` (any case), 0 when absent.
int lastPos(const QString& format, QChar letter) {
  const int i = int(format.lastIndexOf(letter, -1, Qt::CaseInsensitive));
  return i + 1;
}

// Two-digit years fall into the hundred years that start 90 years ago.
int windowYear(int year) {
  if (year >= 100) return year;
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  const int pivot = y - 90;
  // If this year is 2025 the pivot is 1935: 35 becomes 1935, while 34 first gives 1934, lies
  // before the pivot and becomes 2034.
  int result = pivot / 100 * 100 + year;
  if (result < pivot) result += 100;
  return result;
}

bool allDigits(const QString& s) {
  if (s.isEmpty()) return false;
  for (const QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

QString qtToImportLetters(QString format) {
  // Qt writes "M/d/yy" and "h:mm AP"; the lists use capitals.
  return format.toUpper();
}

bool isNegligible(QChar c) {
  return c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('-') ||
         c == QLatin1Char(':') || c == QLatin1Char('(') || c == QLatin1Char(')');
}

QString offsetText(int seconds) {
  // The sign is taken before the value is made positive, so the divisions work on a plain amount:
  // -12600 seconds gives (UTC-03:30).
  const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
  seconds = std::abs(seconds);
  return QStringLiteral("(UTC%1%2:%3)")
      .arg(sign)
      .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
      .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'));
}

QString zoneDescription(const QTimeZone& zone) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  QString name = zone.displayName(QTimeZone::StandardTime, QTimeZone::LongName);
  // The standard offset is shown, not the one in force today, so the text does not depend on
  // daylight saving time. The long name is added when it says more than the identifier.
  QString text = offsetText(zone.standardTimeOffset(now)) + QLatin1Char(' ') + QString::fromUtf8(zone.id());
  if (!name.isEmpty() && name != QString::fromUtf8(zone.id())) text += QStringLiteral(" - ") + name;
  return text;
}

}  // namespace

TImportFieldSet ImportFields(std::initializer_list<int> codes) {
  TImportFieldSet s;
  // Codes outside the known range are dropped without notice, so a set can be tested with valid
  // codes alone.
  for (int c : codes)
    if (c >= 0 && c < ImportField::kCount) s.set(size_t(c));
  return s;
}

TImportFieldSet ImportFieldRange(int first, int last) {
  TImportFieldSet s;
  for (int c = std::max(first, 0); c <= last && c < ImportField::kCount; ++c) s.set(size_t(c));
  return s;
}

// Fields that give date and time of day in one column: the two combined texts, days since 1899,
// and Unix seconds or milliseconds. DateFields and TimeOfDayFields hold the same codes plus their
// own single column, so one such column satisfies both checks in MissingFieldMessage.
const TImportFieldSet& CompleteDateTimeFields() {
  static const TImportFieldSet s = ImportFields({3, 4, 6, 7, 8});
  return s;
}
const TImportFieldSet& DateFields() {
  static const TImportFieldSet s = ImportFields({1, 3, 4, 6, 7, 8});
  return s;
}
const TImportFieldSet& TimeOfDayFields() {
  static const TImportFieldSet s = ImportFields({2, 3, 4, 6, 7, 8});
  return s;
}
// Covers the six east and six west formats. The fraction columns 22 and 23 are left out, because
// they add to a longitude and cannot supply one; latitude is handled the same way with 36 and 37.
const TImportFieldSet& LongitudeFields() {
  static const TImportFieldSet s = ImportFieldRange(10, 21);
  return s;
}
const TImportFieldSet& LatitudeFields() {
  static const TImportFieldSet s = ImportFieldRange(24, 35);
  return s;
}
const TImportFieldSet& AltitudeFields() {
  static const TImportFieldSet s = ImportFields({38, 39});
  return s;
}
const TImportFieldSet& SpeedFields() {
  static const TImportFieldSet s = ImportFieldRange(40, 44);
  return s;
}
const TImportFieldSet& HeadingFields() {
  static const TImportFieldSet s = ImportFieldRange(45, 50);
  return s;
}

// Code 0 and codes outside the table fall through to group 0, so callers can treat that result as
// not a field.
int FieldGroupOf(int code) {
  for (int g = ImportField::kGroupCount - 1; g > 0; --g)
    if (code >= kGroupBase[g] && code <= kGroupLast[g]) return g;
  return 0;
}

int FieldGroupBase(int group) {
  if (group < 0 || group >= ImportField::kGroupCount) return 0;
  return kGroupBase[group];
}

QString FieldGroupMenuCaption(int group) {
  if (group <= 0 || group >= ImportField::kGroupCount) return {};
  return QString::fromUtf8(kGroupCaptions[group]);
}

QString FieldMenuCaption(int code) {
  if (code < 0 || code >= ImportField::kCount) return {};
  return captions()[code];
}

// A doubled ampersand becomes one and a single one disappears: "Date && Time of Day" gives "Date &
// Time of Day", and "L&ongitude" gives "Longitude".
QString StripMenuAccelerators(const QString& caption) {
  QString out;
  out.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&')) {
      if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
        out += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

// The place in this list plus one is the stored DateFormatIndex, since item 0 is the program's own
// format. Reordering the items would change the meaning of saved settings; the time formats follow
// the same rule.
const QStringList& FixedDateFormatItems() {
  static const QStringList items = {
      QStringLiteral("YYYY-MM-DD"), QStringLiteral("YY-MM-DD"),   QStringLiteral("YYYY/MM/DD"),
      QStringLiteral("YY/MM/DD"),   QStringLiteral("YYYY.MM.DD"), QStringLiteral("YY.MM.DD"),
      QStringLiteral("YYYYMMDD"),   QStringLiteral("YYMMDD"),     QStringLiteral("M-D-YYYY"),
      QStringLiteral("M-D-YY"),     QStringLiteral("M/D/YYYY"),   QStringLiteral("M/D/YY"),
      QStringLiteral("M.D.YYYY"),   QStringLiteral("M.D.YY"),     QStringLiteral("MMDDYYYY"),
      QStringLiteral("MMDDYY"),     QStringLiteral("DD-MM-YYYY"), QStringLiteral("DD-MM-YY"),
      QStringLiteral("DD/MM/YYYY"), QStringLiteral("DD/MM/YY"),   QStringLiteral("DD.MM.YYYY"),
      QStringLiteral("DD.MM.YY"),   QStringLiteral("DDMMYYYY"),   QStringLiteral("DDMMYY")};
  return items;
}

const QStringList& FixedTimeFormatItems() {
  static const QStringList items = {QStringLiteral("HH:MM:SS"), QStringLiteral("HH-MM-SS"), QStringLiteral("HH.MM.SS"),
                                    QStringLiteral("HHMMSS")};
  return items;
}

// The program's own date and time formats, those its text and shapefile
// exports write with, so that item 0 reads them back.
QString LocaleShortDateFormat() { return qtToImportLetters(FormatSettings().ShortDateFormat); }

QString LocaleShortTimeFormat() { return qtToImportLetters(FormatSettings().ShortTimeFormat); }

// Built once, on first use. UTC and the local zone must stay at places 0 and 1: they carry no
// identifier, and ZoneTimeToUTC recognizes them by index before it looks up an identifier.
const std::vector<TImportTimeZone>& ImportTimeZones() {
  static const std::vector<TImportTimeZone> zones = [] {
    std::vector<TImportTimeZone> z;
    z.push_back({QByteArray(), QStringLiteral("UTC (Coordinated Universal Time)")});
    z.push_back(
        {QByteArray(), QStringLiteral("Local Time Zone (%1)").arg(zoneDescription(QTimeZone::systemTimeZone()))});
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
      const QTimeZone zone(id);
      if (zone.isValid()) z.push_back({id, zoneDescription(zone)});
    }
    return z;
  }();
  return zones;
}

// The stored form is the group times 32 plus the offset in the group, so code 27 (group 3, base
// 24) becomes 3 * 32 + 3 = 99. A group can therefore grow to 32 fields without moving the stored
// values of the others. Ignored and out-of-range codes become 0.
int PackFieldCode(int code) {
  if (code <= 0 || code >= ImportField::kCount) return 0;
  const int group = FieldGroupOf(code);
  return group * kGroupStride + code - FieldGroupBase(group);
}

std::vector<int> UnpackColumnMapping(const std::vector<int>& values, int version) {
  std::vector<int> codes;
  codes.reserve(values.size());
  // The first layout ended at 41, while a packed longitude or latitude is at least 64. One value
  // above 41 therefore marks the whole list as packed.
  const bool grouped = std::any_of(values.begin(), values.end(), [](int v) { return v > 41; });
  for (int v : values) {
    int code = 0;
    if (grouped) {
      const int group = v / kGroupStride;
      const int offset = v % kGroupStride;
      if (v > 0 && group > 0 && group < ImportField::kGroupCount && kGroupBase[group] + offset <= kGroupLast[group])
        code = kGroupBase[group] + offset;
    } else if (v > 0) {
      // The first layout had fewer codes per group.
      static const int oldBase[] = {37, 32, 28, 26, 16, 6, 1};
      // The bases run from high to low, so the first one not above v belongs to its group. For
      // example 33 matches 32 and becomes 33 - 32 + 45 = 46, the second heading format.
      static const int newBase[] = {51, 45, 40, 38, 24, 10, 1};
      for (int i = 0; i < 7; ++i)
        if (v >= oldBase[i]) {
          code = v - oldBase[i] + newBase[i];
          break;
        }
    }
    const int group = FieldGroupOf(code);
    if (version < 1 && (group == 2 || group == 3 || group == 6)) {
      // Before the first marked layout a format item was inserted in these
      // groups and the west/south formats moved up.
      const int offset = code - kGroupBase[group];
      if (offset >= 2 && offset <= 6)
        code -= 1;
      else if (offset >= 7)
        code += 2;
    }
    // Lists stored before version 2 used this place in the group for the time fraction.
    if (version < 2 && code == ImportField::UnixSeconds) code = ImportField::TimeFraction;
    // A conversion that leaves the known codes or slips into a neighbouring group makes the column
    // ignored, rather than reading it as another quantity.
    if (code < 0 || code >= ImportField::kCount || FieldGroupOf(code) != group) code = 0;
    codes.push_back(code);
  }
  return codes;
}

// Finds the label, reads the number behind it and takes both out of S. With the label "ID:", the
// text "Main St (ID: 12)" gives 12 and leaves "Main St". S and IDNumber stay untouched when the
// result is false.
bool ExtractIDAfterLabel(QString& S, const QString& IDLabel, int& IDNumber,
                         const std::function<bool(int& id)>& accept) {
  const qsizetype at = S.indexOf(IDLabel);
  if (at < 0 || IDLabel.isEmpty()) return false;
  int pos = int(at + IDLabel.size());
  double number = 0;
  if (!GetNumberFromString(S, pos, number)) return false;
  // Written as a negated comparison so that a NaN is refused too; the bound keeps the rounded
  // number inside an int.
  if (!(std::fabs(number) < 2147483647.0)) return false;
  int id = int(std::lround(number));
  // accept gets the number by reference, so it may replace it as well as refuse it. It is asked
  // before S is changed.
  if (accept && !accept(id)) return false;
  qsizetype before = at;
  while (before > 0 && isNegligible(S[before - 1])) --before;
  // Text in front of the label is taken as the name and what follows the number is dropped. With
  // nothing in front, the name is what follows: "ID: 12 Main St" leaves "Main St".
  if (before > 0)
    S = S.left(before);
  else
    S = S.mid(pos).trimmed();
  IDNumber = id;
  return true;
}

// ---------------------------------------------------------------------------

TTripLogImportTable::TTripLogImportTable() : ColumnPointField{5, 10, 24, 38, 40, 45} {}

TTripLogImportTable::~TTripLogImportTable() = default;

// These plain answers describe a table that needs times but has no header lines, no starting line
// and no presets. With them, elapsed time alone does not satisfy MissingFieldMessage, and
// ApplyPreset with a positive index clears the mapping.
QString TTripLogImportTable::GetSettingsIdentSuffix() const { return {}; }
int TTripLogImportTable::GetLeadingSettingsCount() const { return 3; }
bool TTripLogImportTable::IsTimeRequired() const { return true; }
int TTripLogImportTable::GetHeaderLineCount() const { return 0; }
bool TTripLogImportTable::HasStartDateTimeLine() const { return false; }
QStringList TTripLogImportTable::PresetNames() const { return {}; }
int TTripLogImportTable::ApplyPresetConfiguration(int) { return 0; }
void TTripLogImportTable::GetStartDateTimeStrings(QString&, QString&, int&) {}
int TTripLogImportTable::LineCount() const { return 0; }
void TTripLogImportTable::GetTitle(QString&) {}
bool TTripLogImportTable::GetMuster() { return false; }

QStringList TTripLogImportTable::ColumnNames() const { return {}; }

// Fits a restored mapping to the columns now present. Equal name lists keep it as it is, and if
// one side has no names there is nothing to match by, so the defaults are used. Otherwise codes
// follow their column names: saved Lat, Lon with codes 24, 10 and present columns Lon, Id, Lat
// give 10, 0, 24.
void TTripLogImportTable::FitRestoredMapping(const std::vector<int>& Defaults) {
  const QStringList names = ColumnNames();
  const QStringList& saved = RestoredColumnNames;
  if (names == saved) return;  // the same fields, or none on either side
  if (names.isEmpty() || saved.isEmpty()) {
    ColumnPointField = Defaults;
    return;
  }
  std::vector<int> codes(size_t(names.size()), 0);
  // A saved column is used up by its first match, so repeated names are paired in order instead of
  // sharing one code.
  std::vector<bool> taken(size_t(saved.size()), false);
  for (qsizetype c = 0; c < names.size(); ++c)
    for (qsizetype s = 0; s < saved.size() && s < qsizetype(ColumnPointField.size()); ++s)
      if (!taken[size_t(s)] && names[c].compare(saved[s], Qt::CaseInsensitive) == 0) {
        taken[size_t(s)] = true;
        codes[size_t(c)] = ColumnPointField[size_t(s)];
        break;
      }
  ColumnPointField = std::move(codes);
}

QString TTripLogImportTable::SettingsIdent() const {
  return QStringLiteral("ImportTripLogDlg") + GetSettingsIdentSuffix();
}

// The layout is the leading settings, a negative version mark, then one packed code per column.
// RestoreColumnMapping reads the same layout, so the two must change together.
std::vector<int> TTripLogImportTable::SaveColumnMapping() const {
  // At least three places are needed for the zone and the two formats, whatever
  // GetLeadingSettingsCount answers. Further leading places are left at zero here.
  const int n = std::max(GetLeadingSettingsCount(), 3);
  std::vector<int> s(size_t(n) + 1 + ColumnPointField.size(), 0);
  s[0] = TimeZoneIndex;
  s[1] = DateFormatIndex;
  s[2] = TimeFormatIndex;
  // Packed codes are never negative, so a negative number here can be told from the first code of
  // a list without a mark. Its size is the version handed to UnpackColumnMapping.
  s[size_t(n)] = -2;
  for (size_t i = 0; i < ColumnPointField.size(); ++i) s[size_t(n) + 1 + i] = PackFieldCode(ColumnPointField[i]);
  return s;
}

void TTripLogImportTable::RestoreColumnMapping(const std::vector<int>& settings) {
  // A stored index that no longer fits its list is skipped and the present choice stays. The
  // format lists count one more than the fixed items, for the program's own format at place 0.
  if (settings.size() > 0 && settings[0] >= 0 && settings[0] < int(ImportTimeZones().size()))
    TimeZoneIndex = settings[0];
  if (settings.size() > 1 && settings[1] >= 0 && settings[1] < int(FixedDateFormatItems().size()) + 1)
    DateFormatIndex = settings[1];
  if (settings.size() > 2 && settings[2] >= 0 && settings[2] < int(FixedTimeFormatItems().size()) + 1)
    TimeFormatIndex = settings[2];
  const size_t n = size_t(std::max(GetLeadingSettingsCount(), 3));
  int version = 0;
  size_t start = n;
  // Without the mark the list counts as version 0 and its codes begin directly behind the leading
  // settings.
  if (settings.size() > n && settings[n] < 0) {
    version = -settings[n];
    start = n + 1;
  }
  if (settings.size() <= start) {
    ColumnPointField.clear();
    return;
  }
  ColumnPointField =
      UnpackColumnMapping(std::vector<int>(settings.begin() + std::ptrdiff_t(start), settings.end()), version);
}

// --- Cells -----------------------------------------------------------------

void TTripLogImportTable::SetDataRows(std::vector<TImportRow> rows) {
  Rows_ = std::move(rows);
  // The count starts at 1, so a table without rows still has a column. The widest row sets it, and
  // Cell gives an empty text where a shorter row ends.
  DataColumns_ = 1;
  for (const TImportRow& r : Rows_) DataColumns_ = std::max(DataColumns_, int(r.SharedCells.size() + r.Cells.size()));
}

void TTripLogImportTable::ClearDataRows() {
  Rows_.clear();
  DataColumns_ = 1;
}

// Shared cells come first and the row's own cells continue the numbering: with two shared cells,
// column 3 is Cells[1]. A position outside the table gives an empty text, so callers may pass -1
// for a missing column.
QString TTripLogImportTable::Cell(int row, int column) const {
  if (row < 0 || row >= DataRowCount() || column < 0) return {};
  const TImportRow& r = Rows_[size_t(row)];
  if (column < r.SharedCells.size()) return r.SharedCells[column];
  column -= int(r.SharedCells.size());
  return column < r.Cells.size() ? r.Cells[column] : QString();
}

QString TTripLogImportTable::MapToCaption() { return QStringLiteral("Map to:"); }

// --- Mapping ---------------------------------------------------------------

TImportFieldSet TTripLogImportTable::OfferedFields() const {
  // Position and altitude fields are offered for both kinds of table. Tables with times add the
  // date, time, speed and heading fields; the others add the node fields.
  TImportFieldSet s = ImportFields({0}) | ImportFieldRange(10, 39);
  if (IsTimeRequired())
    s |= ImportFieldRange(1, 9) | ImportFieldRange(40, 50);
  else
    s |= ImportFieldRange(51, 55);
  return s & ~Hidden_;
}

// Hiding adds up: after two calls a field remains offered only if both keep sets contain it.
void TTripLogImportTable::HideFieldMenuItems(const TImportFieldSet& keep) { Hidden_ |= ~keep; }

// An empty name means the code is unknown, hidden or not meant for this kind of table.
// DropUnofferedCodes relies on that to reset such columns to ignored.
QString TTripLogImportTable::FieldName(int code) const {
  if (code < 0 || code >= ImportField::kCount || !OfferedFields().test(size_t(code))) return {};
  return StripMenuAccelerators(FieldMenuCaption(code));
}

void TTripLogImportTable::DropUnofferedCodes() {
  const int last = LastMappedColumn();
  for (int i = 0; i <= last; ++i)
    if (FieldName(ColumnPointField[size_t(i)]).isEmpty()) ColumnPointField[size_t(i)] = 0;
}

// The mapping may be longer or shorter than the rows are wide. Lookups stop at the shorter of the
// two, and surplus mapping entries are kept but not searched. An empty mapping gives -1, which
// makes their loops run zero times.
int TTripLogImportTable::LastMappedColumn() const {
  return std::min(int(ColumnPointField.size()), DataColumnCount()) - 1;
}

TImportFieldSet TTripLogImportTable::MappedFields() const {
  TImportFieldSet s;
  const int last = LastMappedColumn();
  for (int i = 0; i <= last; ++i) {
    const int code = ColumnPointField[size_t(i)];
    if (code > 0 && code < ImportField::kCount) s.set(size_t(code));
  }
  return s;
}

// If two columns carry the same code, the leftmost one is read.
int TTripLogImportTable::ColumnOfField(int code) const {
  const int last = LastMappedColumn();
  for (int i = 0; i <= last; ++i)
    if (ColumnPointField[size_t(i)] == code) return i;
  return -1;
}

// The order of the codes decides, not the order of the columns: an east longitude (10) is
// preferred to a west longitude (16) even if the west column stands further left.
int TTripLogImportTable::ColumnOfFirstField(const TImportFieldSet& codes) const {
  for (int code = 0; code < ImportField::kCount; ++code)
    if (codes.test(size_t(code))) {
      const int col = ColumnOfField(code);
      if (col >= 0) return col;
    }
  return -1;
}

// Grows the mapping with ignored columns but does not shorten it, so codes for columns beyond the
// present data survive.
void TTripLogImportTable::EnsureMappingLength(int count) {
  if (int(ColumnPointField.size()) < count) ColumnPointField.resize(size_t(count), 0);
}

// --- Formats ---------------------------------------------------------------

QStringList TTripLogImportTable::DateFormatItems() const {
  return QStringList{LocaleShortDateFormat()} + FixedDateFormatItems();
}

QStringList TTripLogImportTable::TimeFormatItems() const {
  return QStringList{LocaleShortTimeFormat()} + FixedTimeFormatItems();
}

QStringList TTripLogImportTable::TimeZoneItems() const {
  QStringList items;
  for (const TImportTimeZone& z : ImportTimeZones()) items << z.Description;
  return items;
}

// Searches the fixed formats and adds one for the program's own format at item 0. A text that is
// not in the list leaves the choice as it was.
bool TTripLogImportTable::SelectDateFormat(const QString& text) {
  const int i = int(FixedDateFormatItems().indexOf(text.toUpper()));
  if (i < 0) return false;
  DateFormatIndex = i + 1;
  return true;
}

bool TTripLogImportTable::SelectTimeFormat(const QString& text) {
  const int i = int(FixedTimeFormatItems().indexOf(text.toUpper()));
  if (i < 0) return false;
  TimeFormatIndex = i + 1;
  return true;
}

// An index outside the list falls back to item 0, the program's own format, so the parsers get a
// format whatever was stored.
QString TTripLogImportTable::DateFormatText() const {
  const QStringList items = DateFormatItems();
  return DateFormatIndex >= 0 && DateFormatIndex < items.size() ? items[DateFormatIndex] : items[0];
}

QString TTripLogImportTable::TimeFormatText() const {
  const QStringList items = TimeFormatItems();
  return TimeFormatIndex >= 0 && TimeFormatIndex < items.size() ? items[TimeFormatIndex] : items[0];
}

// --- Presets and the check -------------------------------------------------

int TTripLogImportTable::ApplyPreset(int index) {
  if (index <= 0) return 0;
  // The flag is up just while the preset's own configuration and the clearing of the columns
  // behind it run.
  DoingAPreset_ = true;
  const int columns = std::max(ApplyPresetConfiguration(index), 0);
  // Columns the preset did not set are ignored afterwards, so no code from an earlier mapping is
  // left over. The count was raised to at least 0 above, because a negative one would turn into a
  // huge index here.
  for (size_t i = size_t(columns); i < ColumnPointField.size(); ++i) ColumnPointField[i] = 0;
  DoingAPreset_ = false;
  return columns;
}

// Names the first missing field and gives an empty text when the mapping is sufficient. Elapsed
// time replaces both date and time of day, but just in tables that have a starting line to count
// from. The checks run in the order date, time, longitude, latitude.
QString TTripLogImportTable::MissingFieldMessage() const {
  const TImportFieldSet mapped = MappedFields();
  QString phrase;
  if (IsTimeRequired() && !(HasStartDateTimeLine() && mapped.test(ImportField::ElapsedTime))) {
    if ((mapped & DateFields()).none())
      phrase = QStringLiteral("Date or Elapsed Time (along with starting date-time)");
    else if ((mapped & TimeOfDayFields()).none())
      phrase = QStringLiteral("Time of Day or Elapsed Time (along with starting date-time)");
  }
  if (phrase.isEmpty() && (mapped & LongitudeFields()).none()) phrase = QStringLiteral("East or West Longitude");
  if (phrase.isEmpty() && (mapped & LatitudeFields()).none()) phrase = QStringLiteral("North or South Latitude");
  if (phrase.isEmpty()) return {};
  return QStringLiteral("Cannot import trip log from file.\nOne column must be assigned to the %1.").arg(phrase);
}

// --- Parsing ---------------------------------------------------------------

void TTripLogImportTable::GuessDecimalSeparator(const QString& text) {
  // The first cell that shows a separator settles it for the cells after it. The search runs from
  // the end because the decimal sign is the last punctuation of a number: "-33,86" gives a comma.
  // Other punctuation ends the search with nothing settled.
  if (!DecimalSeparator_.isNull()) return;
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    const QChar c = text[i];
    if (c.isPunct()) {
      if (c == QLatin1Char(',') || c == QLatin1Char('.')) DecimalSeparator_ = c;
      return;
    }
  }
}

// Drops blanks, units and other signs, so "35 mph" becomes "35". Both possible decimal signs stay
// in, because ConvertNumber has yet to decide between them.
QString TTripLogImportTable::ReduceToNumber(const QString& text) const {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text)
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-') ||
        c == QLatin1Char('E') || c == QLatin1Char('e') || c == QLatin1Char('.') || c == QLatin1Char(','))
      out += c;
  return out;
}

bool TTripLogImportTable::ConvertNumber(const QString& reduced, double& value) {
  GuessDecimalSeparator(reduced);
  // As long as no cell has shown a separator, the program's own setting is used without being
  // stored, so a later cell can still settle it.
  QChar sep = DecimalSeparator_;
  if (sep.isNull()) sep = FormatSettings().DecimalSeparator;
  QString text = reduced;
  const QChar other = sep == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
  // The other sign would be a thousands separator or a mixed notation, and the number is refused
  // rather than guessed: with a decimal point, "1,234.5" does not convert. value is written only
  // on success.
  if (text.contains(other)) return false;
  if (sep == QLatin1Char(',')) text.replace(QLatin1Char(','), QLatin1Char('.'));
  if (text.isEmpty()) return false;
  double v = 0;
  if (!TryStrToFloat(text, v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Reads from the row the iterator stands on. Before the first Next that is row -1, which gives an
// empty text.
QString TTripLogImportTable::CurrentCell(int column) const { return Cell(IteratorLine_, column); }

// The cell is quoted as it stands: the characters kept to convert it would
// not show the user what the line holds.
void TTripLogImportTable::NumberError(int column) {
  const int code = column >= 0 && column < int(ColumnPointField.size()) ? ColumnPointField[size_t(column)] : 0;
  MessageDlg(Format(QStringLiteral("Cannot convert \"%s\" to a number on line %d, column %d for the %s."),
                    {CurrentCell(column), CurrentLineNumber(), column + 1, FieldName(code)}),
             mtError, btn(mbOK) | btn(mbHelp), kImportHelpContext);
}

// Gives the number times factor, relative to reference. An unmapped column returns false without a
// message; an unreadable cell returns false too, but the message appears just for the first one.
bool TTripLogImportTable::ReadNumber(int column, double& value, double factor, double& reference) {
  if (column < 0 || column >= DataColumnCount()) return false;
  const QString reduced = ReduceToNumber(CurrentCell(column));
  double number = 0;
  if (!ConvertNumber(reduced, number)) {
    if (!ShowedNumError_) {
      ShowedNumError_ = true;
      NumberError(column);
    }
    return false;
  }
  // At the start row the value becomes the reference and the result is 0; later rows get the
  // difference. An altitude of 100 ft and then 110 ft gives 0 and 3.048 m. Callers that want the
  // full number pass a fresh reference of zero and add it back: the sum is right at the start row
  // and at later ones.
  if (IsAtStart()) reference = number * factor;
  value = number * factor - reference;
  return true;
}

// Derives the separators, or for packed formats the multipliers, from the selected format texts.
// ReadDate and ReadTimeOfDay use these members, so this has to run before them and again after a
// change of format.
void TTripLogImportTable::PrepareFormats() {
  DateFormat_ = DateFormatText();
  TimeFormat_ = TimeFormatText();
  if (isLetterOrDigitOnly(DateFormat_)) {
    DateSeparator_ = QChar();
    // The digits to the right of a part give its multiplier. In YYYYMMDD the last D is at 8, M at
    // 6 and Y at 4 of 8 letters, which gives 1, 100 and 10000.
    const int d = pow10(int(DateFormat_.size()) - lastPos(DateFormat_, QLatin1Char('D')));
    const int m = pow10(int(DateFormat_.size()) - lastPos(DateFormat_, QLatin1Char('M')));
    const int y = pow10(int(DateFormat_.size()) - lastPos(DateFormat_, QLatin1Char('Y')));
    if (std::max(d, m) < y)
      DateOrder_ = doYMD;
    else if (std::max(d, y) < m)
      DateOrder_ = doMDY;
    else if (std::max(m, y) < d)
      DateOrder_ = doDMY;
    // The part with the largest multiplier stands first. The middle one is the day in
    // month-day-year order and the month in the other two: MMDDYY gives 10000 and 100.
    HighDMYMultiplier_ = std::max({d, m, y});
    MidDMYMultiplier_ = DateOrder_ == doMDY ? d : m;
  } else {
    DateSeparator_ = firstSeparator(DateFormat_);
  }
  if (isLetterOrDigitOnly(TimeFormat_)) {
    TimeSeparator_ = QChar();
    // For HHMMSS the last M is at 4 and the last H at 2 of 6 letters, so minutes count by 100 and
    // hours by 10000.
    MinMultiplier_ = pow10(int(TimeFormat_.size()) - lastPos(TimeFormat_, QLatin1Char('M')));
    HourMultiplier_ = pow10(int(TimeFormat_.size()) - lastPos(TimeFormat_, QLatin1Char('H')));
  } else {
    TimeSeparator_ = firstSeparator(TimeFormat_);
  }
}

namespace {

// Dates written with a separator, in the order the format's first letter
// gives; a missing year is this year's.
bool parseSeparatedDate(const QString& text, QChar separator, const QString& format, TDateTime& value) {
  // Two parts are a date without a year, three a full date; other counts are refused.
  const QStringList parts = text.trimmed().split(separator);
  if (parts.size() < 2 || parts.size() > 3) return false;
  int n[3] = {0, 0, 0};
  for (int i = 0; i < parts.size(); ++i) {
    const QString p = parts[i].trimmed();
    // Four digits at most, so the conversion to int cannot overflow. Signs and letters are refused
    // here as well.
    if (!allDigits(p) || p.size() > 4) return false;
    n[i] = p.toInt();
  }
  // The first of Y, M or D in the format sets the whole order: year-month-day, month-day-year or
  // day-month-year. The number of letters is not checked, so a four-digit year is accepted under a
  // YY format, as windowYear leaves it alone.
  QChar first = QLatin1Char('M');
  for (const QChar c : format) {
    const QChar u = c.toUpper();
    if (u == QLatin1Char('Y') || u == QLatin1Char('M') || u == QLatin1Char('D')) {
      first = u;
      break;
    }
  }
  int y, m, d;
  int thisYear, tm, td;
  DecodeDate(Now(), thisYear, tm, td);
  if (parts.size() == 2) {
    y = thisYear;
    if (first == QLatin1Char('D')) {
      d = n[0];
      m = n[1];
    } else if (first == QLatin1Char('Y')) {
      m = n[0];
      d = n[1];
    } else {
      m = n[0];
      d = n[1];
    }
  } else if (first == QLatin1Char('Y')) {
    y = windowYear(n[0]);
    m = n[1];
    d = n[2];
  } else if (first == QLatin1Char('D')) {
    d = n[0];
    m = n[1];
    y = windowYear(n[2]);
  } else {
    m = n[0];
    d = n[1];
    y = windowYear(n[2]);
  }
  return TryEncodeDate(y, m, d, value);
}

// h[:m[:s[.fraction]]] with an optional AM or PM.
bool parseSeparatedTime(const QString& input, QChar separator, TDateTime& value) {
  QString text = input.trimmed();
  int half = -1;  // 0 am, 1 pm
  const QString upper = text.toUpper();
  for (const auto& [mark, h] : {std::pair{QStringLiteral("AM"), 0}, std::pair{QStringLiteral("PM"), 1},
                                std::pair{QStringLiteral("A"), 0}, std::pair{QStringLiteral("P"), 1}}) {
    if (upper.endsWith(mark)) {
      half = h;
      text = text.left(text.size() - mark.size()).trimmed();
      break;
    }
  }
  QStringList parts = text.split(separator);
  QString fraction;
  if (separator == QLatin1Char('.') && parts.size() == 4) fraction = parts.takeLast();
  if (parts.isEmpty() || parts.size() > 3) return false;
  QString& last = parts.last();
  if (fraction.isEmpty()) {
    // Otherwise the fraction is whatever follows a point or comma in the last part, as in
    // 10:20:30,5.
    const qsizetype dot = last.indexOf(QRegularExpression(QStringLiteral("[.,]")));
    if (dot >= 0) {
      fraction = last.mid(dot + 1);
      last = last.left(dot);
    }
  }
  int n[3] = {0, 0, 0};
  for (int i = 0; i < parts.size(); ++i) {
    const QString p = parts[i].trimmed();
    if (!allDigits(p) || p.size() > 2) return false;
    n[i] = p.toInt();
  }
  int ms = 0;
  if (!fraction.isEmpty()) {
    if (!allDigits(fraction)) return false;
    // Read as a decimal fraction, so "5" is 500 ms and "25" is 250 ms. "9996" would round to 1000,
    // and the cap at 999 keeps it within the second.
    ms = int(std::lround(QStringLiteral("0.%1").arg(fraction).toDouble() * 1000));
    ms = std::min(ms, 999);
  }
  int hour = n[0];
  if (half >= 0) {
    if (hour < 1 || hour > 12) return false;
    // 12 modulo 12 is 0, which makes 12 AM hour 0 and 12 PM hour 12; 1 PM becomes 13. Without a
    // mark the hour is taken on the 24-hour clock.
    hour = hour % 12 + (half == 1 ? 12 : 0);
  }
  return TryEncodeTime(hour, n[1], n[2], ms, value);
}

// Cuts a zone designator ("Z", "+hh", "+hhmm", "+hh:mm" or the same
// with "-") from a time in colon form; `offsetSeconds` is the zone's offset
// east of UTC. False, the text unchanged, when there is none.
bool cutZoneDesignator(QString& time, int& offsetSeconds) {
  // The time itself needs at least hours and minutes with a colon, so a packed number followed by
  // a sign does not match. "10:15:00+02:00" is cut to "10:15:00" with 7200 seconds, and "-0330"
  // gives -12600.
  static const QRegularExpression re(
      QStringLiteral("^(\\d{1,2}:\\d{2}(?::\\d{2}(?:[.,]\\d+)?)?)\\s*(?:(Z)|([+-])(\\d{2})(?::?(\\d{2}))?)$"));
  const QRegularExpressionMatch m = re.match(time.trimmed());
  if (!m.hasMatch()) return false;
  offsetSeconds = 0;
  if (m.captured(2).isEmpty()) {
    const int hours = m.captured(4).toInt();
    const int minutes = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    // Nothing has been cut from time yet, so a refused designator stays in the text. offsetSeconds
    // has already been set to 0 and counts only when the result is true.
    if (hours > 14 || minutes > 59) return false;
    offsetSeconds = (hours * 3600 + minutes * 60) * (m.captured(3) == QLatin1String("-") ? -1 : 1);
  }
  time = m.captured(1);
  return true;
}

}  // namespace

// Reads a date by the separator or the multipliers PrepareFormats left. line and column are
// 1-based and serve the message, as does prefix. The message appears for the first failure, while
// later failures still return false.
bool TTripLogImportTable::ReadDate(const QString& text, int line, int column, const QString& prefix, TDateTime& value) {
  bool ok = false;
  if (!DateSeparator_.isNull()) {
    ok = parseSeparatedDate(text, DateSeparator_, DateFormat_, value);
  } else {
    double x = 0;
    // The bound below 1e9 keeps the whole number inside an int.
    if (ConvertNumber(ReduceToNumber(text), x) && x >= 0 && x < 1e9 && !text.trimmed().isEmpty()) {
      // The small addition keeps a number that conversion left just below a whole one from losing
      // a unit. With YYYYMMDD, 20240514 splits into 2024, 5 and 14. With MMDDYY a lost leading
      // zero does no harm: 51424 splits into 5, 14 and 24.
      const int a = int(std::trunc(x + 0.001));
      const int high = a / HighDMYMultiplier_;
      const int mid = (a - high * HighDMYMultiplier_) / MidDMYMultiplier_;
      const int low = a - high * HighDMYMultiplier_ - mid * MidDMYMultiplier_;
      int y = 0, m = 0, d = 0;
      switch (DateOrder_) {
        case doYMD:
          y = high, m = mid, d = low;
          break;
        case doMDY:
          m = high, d = mid, y = low;
          break;
        case doDMY:
          d = high, m = mid, y = low;
          break;
      }
      ok = TryEncodeDate(windowYear(y), m, d, value);
    }
  }
  if (!ok && !ShowedDateError_) {
    ShowedDateError_ = true;
    // In this Delphi-style format %0:s takes the first argument again and the next %s goes on with
    // the second, so the five arguments fill six places.
    MessageDlg(prefix + Format(QStringLiteral("%s cannot be set.\nCannot decode this %0:s using the selected format "
                                              "(%s):\n   %s\non line %d, column %d."),
                               {QStringLiteral("Date"), DateFormat_, text, line, column}),
               mtError, btn(mbOK) | btn(mbHelp), kImportHelpContext);
  }
  return ok;
}

bool TTripLogImportTable::ReadTimeOfDay(const QString& text, int line, int column, const QString& prefix,
                                        TDateTime& value) {
  bool ok = false;
  if (!TimeSeparator_.isNull()) {
    ok = parseSeparatedTime(text, TimeSeparator_, value);
  } else {
    double x = 0;
    if (!text.trimmed().isEmpty() && ConvertNumber(ReduceToNumber(text), x) && x >= 0 && x < 1e9) {
      // With HHMMSS, 93005.25 gives a = 93005 and from it 9 hours, 30 minutes and 5 seconds; the
      // remaining .25 becomes 250 ms.
      const int a = int(std::trunc(x + 0.00001));
      const int hours = a / HourMultiplier_;
      const int minutes = (a - hours * HourMultiplier_) / MinMultiplier_;
      const int seconds = a - hours * HourMultiplier_ - minutes * MinMultiplier_;
      // If the small addition lifted a to the next whole number, x - a is slightly negative, and a
      // fraction close to one can round to 1000. The clamp covers both ends.
      const int ms = std::clamp(int(std::lround((x - a) * 1000)), 0, 999);
      ok = TryEncodeTime(hours, minutes, seconds, ms, value);
    }
  }
  if (!ok && !ShowedTimeError_) {
    ShowedTimeError_ = true;
    MessageDlg(prefix + Format(QStringLiteral("%s cannot be set.\nCannot decode this %0:s using the selected format "
                                              "(%s):\n   %s\non line %d, column %d."),
                               {QStringLiteral("Time"), TimeFormat_, text, line, column}),
               mtError, btn(mbOK) | btn(mbHelp), kImportHelpContext);
  }
  return ok;
}

namespace {

void cutZ(QString& time, bool& utc) {
  // The search starts at index 6, behind the six digits of a packed HHMMSS. A shorter text such as
  // 10:15Z keeps its Z, which ReadRowDateTime then leaves to cutZoneDesignator. Text behind the Z
  // is dropped with it.
  const qsizetype z = time.indexOf(QLatin1Char('Z'), 6);
  utc = z >= 6;
  if (utc) time = time.left(z).trimmed();
}

// The order of the marks decides, not their place in the text: the second mark is looked for only
// when the first does not occur.
qsizetype firstOf(const QString& text, std::initializer_list<QChar> marks) {
  for (QChar m : marks) {
    const qsizetype i = text.indexOf(m);
    if (i >= 0) return i;
  }
  return -1;
}

}  // namespace

// A T is preferred to a blank, so "2024-05-14T10:15:00 +02:00" is split at the T and the zone
// stays with the time. Without a mark the whole text is the date and the time is empty.
void TTripLogImportTable::SplitDateAndTimeOfDay(const QString& text, QString& date, QString& time, bool& utc) {
  const qsizetype at = firstOf(text, {QLatin1Char('T'), QLatin1Char(' '), QLatin1Char('\t'), QLatin1Char(',')});
  date = (at < 0 ? text : text.left(at)).trimmed();
  time = at < 0 ? QString() : text.mid(at + 1).trimmed();
  cutZ(time, utc);
}

// The same split with the time in front. T is not among the marks here.
void TTripLogImportTable::SplitTimeOfDayAndDate(const QString& text, QString& time, QString& date, bool& utc) {
  const qsizetype at = firstOf(text, {QLatin1Char(' '), QLatin1Char('\t'), QLatin1Char(',')});
  time = (at < 0 ? text : text.left(at)).trimmed();
  date = at < 0 ? QString() : text.mid(at + 1).trimmed();
  cutZ(time, utc);
}

// Index 0 is UTC and leaves the value as it is, 1 is the computer's own zone, and the rest are
// looked up by identifier. If no conversion can be made, the value comes back unchanged; the
// caller is not told.
TDateTime TTripLogImportTable::ZoneTimeToUTC(TDateTime value) const {
  if (TimeZoneIndex <= 0) return value;
  if (TimeZoneIndex == 1) {
    const double utc = GpsGeodesy::GetUTCFromLocalTime(value);
    return utc == 0 ? value : utc;
  }
  const auto& zones = ImportTimeZones();
  if (TimeZoneIndex >= int(zones.size())) return value;
  const QTimeZone zone(zones[size_t(TimeZoneIndex)].Id);
  if (!zone.isValid()) return value;
  // The offset in force at the row's own moment: first at the wall time
  // read as UTC, then at the moment that offset gives.
  const double ms = (value - kUnixEpoch) * kMSecsPerDay;
  // Keeps the rounded milliseconds inside 64 bits and lets a NaN through unchanged.
  if (!(std::fabs(ms) < 1e17)) return value;
  const qint64 wall = qint64(std::llround(ms));
  auto offsetAt = [&zone](qint64 utc) { return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utc, Qt::UTC)); };
  const int first = offsetAt(wall);
  const int second = offsetAt(wall - qint64(first) * 1000);
  int offset = second;
  // New York, 10 March 2024, 02:30 was skipped. Read as UTC it gives -5 h, the moment that follows
  // gives -4 h, and the check with -4 h gives -5 h again. The smaller offset, -5 h, yields 07:30
  // UTC, which the clocks there showed as 03:30.
  if (offsetAt(wall - qint64(second) * 1000) != second) {
    // A wall time the clocks skipped: read it with the offset before the
    // change, as the clocks showed it a moment later.
    offset = offsetAt(wall - qint64(first) * 1000) == first ? first : std::min(first, second);
  }
  // Offsets count positive to the east, so they are subtracted: noon at +2 h is 10:00 UTC.
  return value - offset / kSecondsPerDay;
}

// Reads Unix time as a whole number of 64 bits. Digits behind a decimal sign are cut off, and the
// decimal separator settled for other cells is neither used nor changed.
bool TTripLogImportTable::ReadUnixTime(int column, bool milliseconds, TDateTime& value) {
  if (column < 0 || column >= DataColumnCount()) return false;
  QString reduced = ReduceToNumber(CurrentCell(column));
  const qsizetype cut = firstOf(reduced, {QLatin1Char('.'), QLatin1Char(',')});
  if (cut >= 0) reduced = reduced.left(cut);
  bool ok = false;
  const qint64 v = reduced.toLongLong(&ok);
  // Beyond the year 9999 nothing is a date-time.
  if (!ok || std::llabs(v / (milliseconds ? 1000 : 1)) > 253402300800LL) {
    if (!ShowedNumError_) {
      ShowedNumError_ = true;
      NumberError(column);
    }
    return false;
  }
  // Quotient and remainder both carry the sign of v, so they add up again for times before 1970:
  // -1500 ms is -1 s and -500 ms. The selected zone is applied to the whole seconds, and the
  // milliseconds are added to the result.
  const qint64 seconds = milliseconds ? v / 1000 : v;
  const double extra = milliseconds ? double(v % 1000) / kMSecsPerDay : 0.0;
  value = ZoneTimeToUTC(kUnixEpoch + double(seconds) / kSecondsPerDay) + extra;
  return true;
}

// Puts a row's date and time together from one or two columns and returns UTC. Separate date and
// time columns take precedence over the matching half of a combined column. A missing half returns
// false without a message; an unreadable one is reported by ReadDate or ReadTimeOfDay.
bool TTripLogImportTable::ReadRowDateTime(const QString& prefix, int line, int row, TDateTime& value) {
  const int dateCol = ColumnOfField(ImportField::Date);
  const int timeCol = ColumnOfField(ImportField::TimeOfDay);
  const int dtCol = ColumnOfField(ImportField::DateAndTimeOfDay);
  const int tdCol = ColumnOfField(ImportField::TimeOfDayAndDate);
  QString splitDate, splitTime;
  bool utc = false;
  int splitCol = -1;
  if (dtCol >= 0) {
    SplitDateAndTimeOfDay(Cell(row, dtCol), splitDate, splitTime, utc);
    splitCol = dtCol;
  } else if (tdCol >= 0) {
    SplitTimeOfDayAndDate(Cell(row, tdCol), splitTime, splitDate, utc);
    splitCol = tdCol;
  }
  QString dateText, timeText;
  int dateColumn, timeColumn;
  if (dateCol >= 0) {
    dateText = Cell(row, dateCol);
    dateColumn = dateCol;
  } else if (splitCol >= 0) {
    dateText = splitDate;
    dateColumn = splitCol;
  } else {
    return false;
  }
  if (timeCol >= 0) {
    timeText = Cell(row, timeCol);
    timeColumn = timeCol;
    // The flag came from a combined cell. When date and time both have columns of their own, that
    // cell is not used and its Z must not count.
    if (dateCol >= 0) utc = false;
  } else if (splitCol >= 0) {
    timeText = splitTime;
    timeColumn = splitCol;
  } else {
    return false;
  }
  // A time that names its zone is read in that zone, not the selected one.
  int offsetSeconds = 0;
  const bool zoned = cutZoneDesignator(timeText, offsetSeconds);
  TDateTime date = 0, time = 0;
  if (!ReadDate(dateText.trimmed(), line, dateColumn + 1, prefix, date)) return false;
  if (!ReadTimeOfDay(timeText.trimmed(), line, timeColumn + 1, prefix, time)) return false;
  const TDateTime local = date + time;
  // A zone written with the time goes first, then a Z found in a combined cell, and last the
  // selected zone. "10:15:00+02:00" becomes 08:15 UTC whatever zone is selected.
  value = zoned ? local - offsetSeconds / kSecondsPerDay : utc ? local : ZoneTimeToUTC(local);
  return true;
}

// Reads the trip's start and keeps it in TripStartTime_, from which GetElapsedTimeDays counts.
// FirstGoodLine_ must already name the row to use. On failure TripStartTime_ stays 0 and
// StartDateTime is not written.
bool TTripLogImportTable::GetStartDateTime(TDateTime& StartDateTime) {
  TripStartTime_ = 0;
  // The start is read at the first good row, before the loop.
  IteratorLine_ = FirstGoodLine_;
  PrepareFormats();
  // The fraction belongs to the row's time like its seconds, so it enters
  // the start as it enters every later row.
  double fraction = 0;
  {
    const int col = ColumnOfField(ImportField::TimeFraction);
    double zero = 0, rel = 0;
    // rel + zero is the full fraction, whether or not ReadNumber has just moved the value into the
    // reference.
    if (col >= 0 && ReadNumber(col, rel, 1.0 / kMSecsPerDay, zero)) fraction = rel + zero;
  }
  TDateTime start = 0;
  // The sources are tried in the same order as in GetElapsedTimeDays. If the two differed, a table
  // with several time columns would measure its rows against a start from another column.
  if (const int col = ColumnOfField(ImportField::DaysSince1899); col >= 0) {
    double rel = 0, reference = 0;
    if (!ReadNumber(col, rel, 1.0, reference)) return false;
    start = ZoneTimeToUTC(rel + reference);
  } else if (const int sec = ColumnOfField(ImportField::UnixSeconds),
             msc = ColumnOfField(ImportField::UnixMilliseconds);
             sec >= 0 || msc >= 0) {
    // The seconds column is preferred; sec < 0 then doubles as the flag that the number is in
    // milliseconds.
    if (!ReadUnixTime(sec >= 0 ? sec : msc, sec < 0, start)) return false;
  } else if (HasStartDateTimeLine() && ColumnOfField(ImportField::ElapsedTime) >= 0) {
    QString dateText, timeText;
    int line = 0;
    GetStartDateTimeStrings(dateText, timeText, line);
    TDateTime date = 0, time = 0;
    if (!ReadDate(dateText, line, 1, QStringLiteral("Starting "), date)) return false;
    if (!ReadTimeOfDay(timeText, line, 1, QStringLiteral("Starting "), time)) return false;
    bool utc = false;
    QString t = timeText;
    cutZ(t, utc);
    start = utc ? date + time : ZoneTimeToUTC(date + time);
    // The starting line gives the moment elapsed time counts from, not the time of the first row,
    // so that row's fraction does not belong to it.
    fraction = 0;
  } else {
    // Header lines plus the zero-based row plus one is the line number the user sees in the file.
    const int line = GetHeaderLineCount() + FirstGoodLine_ + 1;
    if (!ReadRowDateTime(QStringLiteral("Starting "), line, FirstGoodLine_, start)) return false;
  }
  TripStartTime_ = start + fraction;
  StartDateTime = TripStartTime_;
  return true;
}

void TTripLogImportTable::BeginDataLoop() {
  // Stands before the first row, so that the first Next arrives at row 0. Next must be called
  // before a cell is read.
  IteratorLine_ = -1;
  FirstGoodLine_ = 0;
}

bool TTripLogImportTable::Next() {
  ++IteratorLine_;
  return IteratorLine_ < DataRowCount();
}

bool TTripLogImportTable::GetElapsedTimeDays(float& TimeDays) {
  double days = 0;
  if (!GetElapsedTimeDays(days)) return false;
  TimeDays = float(days);
  return true;
}

// Gives the current row's time in days after TripStartTime_, so GetStartDateTime has to have
// succeeded first. TimeDays is written only on success.
bool TTripLogImportTable::GetElapsedTimeDays(double& TimeDays) {
  double days = 0;
  bool withFraction = true;
  if (const int col = ColumnOfField(ImportField::DaysSince1899); col >= 0) {
    double rel = 0, reference = 0;
    if (!ReadNumber(col, rel, 1.0, reference)) return false;
    // The zone conversion needs the full date-time, because the offset depends on the date; the
    // start is subtracted afterwards.
    days = ZoneTimeToUTC(rel + reference) - TripStartTime_;
  } else if (const int sec = ColumnOfField(ImportField::UnixSeconds),
             msc = ColumnOfField(ImportField::UnixMilliseconds);
             sec >= 0 || msc >= 0) {
    TDateTime t = 0;
    if (!ReadUnixTime(sec >= 0 ? sec : msc, sec < 0, t)) return false;
    days = t - TripStartTime_;
  } else if (const int el = ColumnOfField(ImportField::ElapsedTime); HasStartDateTimeLine() && el >= 0) {
    double zero = 0;
    if (!ReadNumber(el, days, 1.0 / kSecondsPerDay, zero)) return false;
  } else {
    TDateTime t = 0;
    if (!ReadRowDateTime(QString(), CurrentLineNumber(), IteratorLine_, t)) return false;
    days = t - TripStartTime_;
  }
  if (withFraction) {
    const int col = ColumnOfField(ImportField::TimeFraction);
    double zero = 0, rel = 0;
    // The start already holds its own fraction, so the difference comes out right: from 10:00:00
    // and 250 ms to 10:00:01 and 100 ms is 0.85 s. An unreadable fraction is left out, and the row
    // is still used.
    if (col >= 0 && ReadNumber(col, rel, 1.0 / kMSecsPerDay, zero)) days += rel + zero;
  }
  TimeDays = days;
  return true;
}

// Reads the angle in a column as radians relative to reference, which the start row sets as in
// ReadNumber. The format follows from the column's own code, so groupBase must be the first code
// of that column's group. Fraction columns are optional and passed as -1 when missing.
bool TTripLogImportTable::ReadAngle(int column, double& value, int secondsFractionCol, int minutesFractionCol,
                                    int groupBase, double& reference) {
  if (column < 0 || column >= DataColumnCount()) return false;
  const int offset = ColumnPointField[size_t(column)] - groupBase;
  QString cell = CurrentCell(column);
  // Offsets 0 to 5 are the east, north or heading formats, and 6 to 11 the same six formats for
  // west or south. Code 18 in the longitude group has offset 8: west, format 2.
  const bool west = offset >= 6;
  const int format = offset % 6;
  double degrees = 0;
  bool ok = true;
  QString failed;
  // Loggers write the hemisphere as a letter before or after the degrees
  // ("11.8588953E", "S 33.86"): it sets the sign. A letter of the other
  // axis, or one beside a minus sign, leaves the sign in doubt: refused.
  int hemisphere = 0;  // +1 north or east, -1 south or west
  if (groupBase == ImportField::LongitudeDeg || groupBase == ImportField::LatitudeDeg) {
    const QString text = cell.trimmed();
    const bool longitude = groupBase == ImportField::LongitudeDeg;
    // Gives 1 for north or east, -1 for south or west, 2 for a letter of the other axis and 0 for
    // no hemisphere letter.
    auto letterSign = [&](QChar c) {
      switch (c.toUpper().unicode()) {
        case 'N':
          return longitude ? 2 : 1;
        case 'S':
          return longitude ? 2 : -1;
        case 'E':
          return longitude ? 1 : 2;
        case 'W':
          return longitude ? -1 : 2;
        default:
          return 0;
      }
    };
    int sign = 0;
    QString rest = text;
    if (!text.isEmpty() && (sign = letterSign(text.back())) != 0)
      rest = text.chopped(1).trimmed();
    else if (!text.isEmpty() && (sign = letterSign(text.front())) != 0)
      rest = text.mid(1).trimmed();
    if (sign != 0) {
      if (sign == 2 || rest.startsWith(QLatin1Char('-'))) {
        if (!ShowedAngleFmtError_) {
          ShowedAngleFmtError_ = true;
          NumberError(column);
        }
        return false;
      }
      // "W 71.06" ends as -71.06 degrees in an east column and in a west column alike, because the
      // west column's own reversal is allowed for below.
      hemisphere = sign;
      cell = rest;
    }
  }
  // One unreadable part clears ok for the whole cell, and the switch then ends in a single error
  // message.
  auto number = [&](const QString& text, double& v) {
    const QString reduced = ReduceToNumber(text);
    if (ConvertNumber(reduced, v)) return true;
    if (ok) failed = reduced;
    ok = false;
    return false;
  };
  // The table's warning that the cell is no angle in its format, once per table.
  auto noAngle = [&] {
    if (ShowedAngleValError_) return;
    ShowedAngleValError_ = true;
    const QString name = FieldName(ColumnPointField[size_t(column)]);
    const qsizetype open = name.indexOf(QLatin1Char('('));
    const qsizetype close = name.lastIndexOf(QLatin1Char(')'));
    const QString format = open >= 0 && close > open ? name.mid(open + 1, close - open - 1) : QString();
    MessageDlg(Format(QStringLiteral("The number \"%s\" on line %d, column %d does not appear to be an angle giving %s "
                                     "in the specified format \"%s\".\nPlease verify that you have the correct units "
                                     "and format specified.\nIf necessary, you may delete then reimport the trip log."),
                      {cell, CurrentLineNumber(), column + 1, name, format}),
               mtWarning, btn(mbOK) | btn(mbHelp), kImportHelpContext);
  };
  // Whole degrees are cut out of the packed forms by truncation, which has
  // no result beyond 2^63; far below that such a number is no angle anyway.
  constexpr double kPackedAngleLimit = 1e15;
  switch (format) {
    case 0:
    case 5:
      number(cell, degrees);
      break;
    case 1: {
      // d:m:s folded from the last part; the sign of the whole is the first
      // part's, so -12:30:36 is -12.51.
      const QStringList parts = cell.split(QLatin1Char(':'));
      double q = 0;
      for (qsizetype i = parts.size() - 1; i >= 0 && ok; --i) {
        double part = 0;
        number(parts[i], part);
        q = std::fabs(part) + q / 60;
      }
      // The minus is taken from the text because the first part can be zero: -0:30:00 is -0.5
      // degrees, but the number -0 has no sign to compare.
      const bool negative = cell.trimmed().startsWith(QLatin1Char('-'));
      degrees = negative ? -q : q;
      break;
    }
    case 2: {
      const qsizetype deg = cell.indexOf(QChar(0x00B0));
      const qsizetype min = cell.indexOf(QLatin1Char('\''));
      double d = 0, m = 0, s = 0;
      // Without a degree sign the whole cell is read as degrees, unless it has a minute mark. In
      // that case the degrees are missing, the empty text does not convert, and the cell is
      // refused.
      const QString degText = deg >= 0 ? cell.left(deg) : (min >= 0 ? QString() : cell);
      number(degText, d);
      if (min >= 0) {
        // 33°51'35.9" gives 33 + 51/60 + 35.9/3600, about 33.85997. Seconds may be missing, and a
        // number behind the degree sign without a minute mark counts as minutes.
        if (deg >= 0 || min > 0) number(cell.mid(deg + 1, min - deg - 1), m);
        const QString secText = cell.mid(min + 1);
        if (!ReduceToNumber(secText).isEmpty()) number(secText, s);
      } else if (deg >= 0 && !ReduceToNumber(cell.mid(deg + 1)).isEmpty()) {
        number(cell.mid(deg + 1), m);
      }
      const double magnitude = std::fabs(d) + std::fabs(m) / 60 + std::fabs(s) / 3600;
      degrees = cell.trimmed().startsWith(QLatin1Char('-')) ? -magnitude : magnitude;
      break;
    }
    case 3: {
      double v = 0;
      if (number(cell, v)) {
        if (!(std::fabs(v) < kPackedAngleLimit)) {
          noAngle();
          return false;
        }
        // 4807.038 gives 48 whole degrees by integer division, and the remaining 7.038 minutes
        // give 48.1173. The factor lifts a number that lies a hair below a whole one. Negative
        // numbers truncate towards zero, so both parts keep the minus.
        const double h = double(Trunc(v * 1.0000000001) / 100);
        degrees = h + (v - 100 * h) / 60;
      }
      break;
    }
    case 4: {
      double v = 0;
      if (number(cell, v)) {
        if (!(std::fabs(v) < kPackedAngleLimit)) {
          noAngle();
          return false;
        }
        // The same form without a decimal point, with four decimals of the minutes: 48070380 gives
        // 48, and the remainder 70380 / 600000 is 0.1173.
        const double h = double(Trunc(v) / 1000000);
        degrees = h + (v - 1000000 * h) / 600000;
      }
      break;
    }
  }
  if (!ok) {
    if (!ShowedAngleFmtError_) {
      ShowedAngleFmtError_ = true;
      NumberError(column);
    }
    return false;
  }
  // The letter gives the sign east and north positive; a west or south
  // column turns it round below.
  if (hemisphere != 0) degrees = std::fabs(degrees) * (west ? -hemisphere : hemisphere);
  double angle = format == 5 ? degrees : degrees * kPi / 180;
  // Fraction columns are part of every row's angle, the start row's too.
  double extra = 0;
  // Pi / 10800 is one minute of arc in radians and pi / 648000 one second, so the fractions arrive
  // in the unit of the angle.
  for (const auto& [col, factor] :
       {std::pair{minutesFractionCol, kPi / 10800}, std::pair{secondsFractionCol, kPi / 648000}}) {
    double zero = 0, rel = 0;
    if (col >= 0 && ReadNumber(col, rel, factor, zero)) extra += std::fabs(rel + zero);
  }
  // The fraction enlarges the angle away from zero: -12 degrees and 30 minutes is -12.5, not
  // -11.5. This has to happen before a west or south column reverses the sign.
  angle += angle < 0 ? -extra : extra;
  if (west) angle = -angle;
  // A latitude beyond the poles or a longitude beyond the date line is no
  // place on the Earth (a column mapped to the wrong field): the row is not
  // read, and the first such row is named.
  const double limit = groupBase == ImportField::LatitudeDeg ? 90 : groupBase == ImportField::LongitudeDeg ? 180 : 0;
  // Headings have a limit of 0 and skip this test. The tiny allowance keeps exactly 90 or 180
  // degrees from failing through rounding, and the negated comparison also catches a NaN.
  if (limit > 0 && !(std::fabs(angle) <= limit * kPi / 180 * (1 + 1e-12))) {
    if (!ShowedRangeError_) {
      ShowedRangeError_ = true;
      MessageDlg(Format(QStringLiteral("The %s \"%s\" on line %d, column %d is not between -%d and %d degrees.\n"
                                       "Rows whose position lies off the Earth are not imported."),
                        {FieldName(ColumnPointField[size_t(column)]), CurrentCell(column), CurrentLineNumber(),
                         column + 1, int(limit), int(limit)}),
                 mtError, btn(mbOK) | btn(mbHelp), kImportHelpContext);
    }
    return false;
  }
  // Positions have passed the limit above, so this concerns headings of more than one full turn.
  // They are warned about but still read.
  if (std::fabs(angle) > 2 * kPi) noAngle();
  // Beyond what a point can hold, the row is not read (said just above).
  if (!(std::fabs(angle) <= std::numeric_limits<float>::max())) return false;
  // As in ReadNumber, the start row becomes the reference and gives 0.
  if (IsAtStart()) reference = angle;
  value = angle - reference;
  return true;
}

// The columns are looked up at the start row and kept, so that row must be read first and the
// mapping must not change during the import. The result is the offset from ReferenceLongitude_,
// not the longitude itself; GetLatitudeRad works the same way.
bool TTripLogImportTable::GetLongitudeRad(float& Lon) {
  if (IsAtStart()) {
    LongitudeCol_ = ColumnOfFirstField(LongitudeFields());
    LongitudeFractionMCol_ = ColumnOfField(ImportField::LongitudeFractionMin);
    LongitudeFractionSCol_ = ColumnOfField(ImportField::LongitudeFractionSec);
  }
  double v = 0;
  if (!ReadAngle(LongitudeCol_, v, LongitudeFractionSCol_, LongitudeFractionMCol_, ImportField::LongitudeDeg,
                 ReferenceLongitude_))
    return false;
  // Near 2 radians a float moves in steps of about 2.4e-7, roughly 1.5 m on the ground. The small
  // offset from the start keeps much finer positions.
  Lon = float(v);
  return true;
}

bool TTripLogImportTable::GetLatitudeRad(float& Lat) {
  if (IsAtStart()) {
    LatitudeCol_ = ColumnOfFirstField(LatitudeFields());
    LatitudeFractionMCol_ = ColumnOfField(ImportField::LatitudeFractionMin);
    LatitudeFractionSCol_ = ColumnOfField(ImportField::LatitudeFractionSec);
  }
  double v = 0;
  if (!ReadAngle(LatitudeCol_, v, LatitudeFractionSCol_, LatitudeFractionMCol_, ImportField::LatitudeDeg,
                 ReferenceLatitude_))
    return false;
  Lat = float(v);
  return true;
}

// Gives the height above or below the start row's altitude, in metres. A column in metres is
// preferred to one in feet, and both column and factor are settled at the start row.
bool TTripLogImportTable::GetAltitudeMeters(float& Alt) {
  if (IsAtStart()) {
    AltitudeCol_ = ColumnOfField(ImportField::AltitudeM);
    MetersPerAltUnit_ = 1;
    if (AltitudeCol_ < 0) {
      AltitudeCol_ = ColumnOfField(ImportField::AltitudeFt);
      MetersPerAltUnit_ = kMetresPerFoot;
    }
  }
  double v = 0;
  if (!ReadNumber(AltitudeCol_, v, MetersPerAltUnit_, ReferenceAltitude_)) return false;
  Alt = float(v);
  return true;
}

bool TTripLogImportTable::GetSpeedMS(float& Spd) {
  if (IsAtStart()) {
    // The factors stand in the order of the speed codes from mph to knot and are indexed by the
    // distance from SpeedMph, so the two orders must agree.
    static const double factors[] = {kMetresPerSecondPerMph, kMetresPerSecondPerMph / kKilometresPerMile, 1.0,
                                     kMetresPerFoot, kMetresPerSecondPerKnot};
    SpeedCol_ = -1;
    // The loop ends at the first unit that has a column, in the pass that set its factor, so the
    // two belong together. Without a speed column SpeedCol_ stays -1 and ReadNumber returns false.
    for (int code = ImportField::SpeedMph; code <= ImportField::SpeedKnot && SpeedCol_ < 0; ++code) {
      SpeedCol_ = ColumnOfField(code);
      MSPerSpeedUnit_ = factors[code - ImportField::SpeedMph];
    }
  }
  // Speed is wanted in full, not relative to the start, so a local reference is added back;
  // GetHeadingRad does the same.
  double rel = 0, reference = 0;
  if (!ReadNumber(SpeedCol_, rel, MSPerSpeedUnit_, reference)) return false;
  Spd = float(rel + reference);
  return true;
}

bool TTripLogImportTable::GetHeadingRad(float& Head) {
  if (IsAtStart()) HeadingCol_ = ColumnOfFirstField(HeadingFields());
  double rel = 0, reference = 0;
  if (!ReadAngle(HeadingCol_, rel, -1, -1, ImportField::HeadingDeg, reference)) return false;
  Head = float(rel + reference);
  return true;
}

// Splits a combined cell, trying the label "ID:" first, then "#". A number that AcceptNodeID
// refuses counts as not found under that label. Without a labelled number, one found in the text
// is taken as the id and the name keeps its full text.
void TTripLogImportTable::ReadNameAndID(int& id, QString& name) {
  name = CurrentCell(ColumnOfField(ImportField::NodeNameAndID)).trimmed();
  id = 0;
  const auto accept = [this](int& found) { return AcceptNodeID(found); };
  if (ExtractIDAfterLabel(name, QStringLiteral("ID:"), id, accept)) return;
  if (ExtractIDAfterLabel(name, QStringLiteral("#"), id, accept)) return;
  int pos = 0;
  double number = 0;
  if (GetNumberFromString(name, pos, number) && std::fabs(number) < 2147483647.0) id = int(std::lround(number));
}

int TTripLogImportTable::GetNodeID() {
  // A column of its own is preferred to the combined one, and an unreadable number there gives 0
  // without trying the other. 0 also stands for no number at all, so callers cannot tell the cases
  // apart.
  if (const int col = ColumnOfField(ImportField::NodeID); col >= 0) {
    double rel = 0, reference = 0;
    if (!ReadNumber(col, rel, 1.0, reference)) return 0;
    const double v = rel + reference;
    return std::fabs(v) < 2147483647.0 ? int(std::lround(v)) : 0;
  }
  if (ColumnOfField(ImportField::NodeNameAndID) >= 0) {
    int id = 0;
    QString name;
    ReadNameAndID(id, name);
    return id;
  }
  return 0;
}

// Looks for the name in the same order. From a combined cell it returns the text that
// ReadNameAndID left after taking the number out.
QString TTripLogImportTable::GetNodeName() {
  if (const int col = ColumnOfField(ImportField::NodeName); col >= 0) return CurrentCell(col).trimmed();
  if (ColumnOfField(ImportField::NodeNameAndID) >= 0) {
    int id = 0;
    QString name;
    ReadNameAndID(id, name);
    return name;
  }
  return {};
}

// Street names are optional: an unmapped column gives an empty text and no message.
QString TTripLogImportTable::GetStreetAName() {
  const int col = ColumnOfField(ImportField::StreetAName);
  return col >= 0 ? CurrentCell(col).trimmed() : QString();
}

QString TTripLogImportTable::GetStreetBName() {
  const int col = ColumnOfField(ImportField::StreetBName);
  return col >= 0 ? CurrentCell(col).trimmed() : QString();
}
