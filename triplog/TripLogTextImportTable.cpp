// The text flavour of the tabular import table.
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "model/ShellServices.h"
#include "triplog/TripLogTextTable.h"

// positions_ decides four things: whether a time is required, which settings suffix is used, which
// set of presets runs, and whether loaded() looks for the bare coordinate layout.
TTripLogTextImportTable::TTripLogTextImportTable(bool Positions) : positions_(Positions) {}

// On failure Error is filled and the table keeps its earlier content, because loaded() runs only
// after a complete read. A suffix other than CSV or TSV passes -1, which makes loaded() guess the
// separator from the lines.
bool TTripLogTextImportTable::LoadFromFile(const QString& FileName, QString& Error) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    Error = file.errorString();
    return false;
  }
  const QByteArray bytes = file.readAll();
  // readAll returns whatever it got even when reading broke off, so the error state has to be
  // asked for separately; otherwise a cut file would load as a short table.
  if (file.error() != QFileDevice::NoError) {
    Error = file.errorString();
    return false;
  }
  QStringList raw = ReadTableTextLines(bytes);
  const QString suffix = QFileInfo(FileName).suffix().toUpper();
  int separator = -1;
  // Spreadsheets of a locale with the decimal comma write ".csv" with
  // semicolons.
  if (suffix == QLatin1String("CSV"))
    separator = IsSemicolonTable(raw) ? TableSeparatorIndex(QLatin1Char(';')) : 0;
  else if (suffix == QLatin1String("TSV"))
    separator = 1;
  loaded(std::move(raw), separator);
  return true;
}

void TTripLogTextImportTable::LoadFromStrings(const QStringList& Lines) { loaded(Lines, -1); }

// Goes through UTF-8 bytes so that pasted text is cut into lines by the same rules as a file.
void TTripLogTextImportTable::LoadFromString(const QString& Text) {
  loaded(ReadTableTextLines(Text.toUtf8()), -1);
}

// The order matters: the lines come first, the guess reads them, and FillGrids lays them out with
// the chosen separator. The field count needed for the mapping length is known only after that.
void TTripLogTextImportTable::loaded(QStringList RawLines, int SeparatorIndex) {
  text_.SetLines(std::move(RawLines));
  separatorIndex_ = SeparatorIndex >= 0 ? SeparatorIndex : GuessTableSeparator(text_.Lines(), separatorIndex_);
  // Remembers the separator found at loading. SetSeparatorIndex does not touch it, so a preset
  // still starts from this one after the user has tried others.
  likely_ = TableSeparatorChar(separatorIndex_);
  FillGrids();
  // A mapping stored for other labels is not laid over these by position;
  // without one the columns get what a new window gives them.
  FitRestoredMapping({ImportField::ElapsedTime, ImportField::LongitudeDeg, ImportField::LatitudeDeg,
                      ImportField::AltitudeM, ImportField::SpeedMph, ImportField::HeadingDeg});
  EnsureMappingLength(std::max(6, text_.FieldCount()));
  RecognisedPreset = 0;
  if (positions_ && IsOwnCoordinateTable(text_.Lines())) {
    ApplyPreset(1);
    RecognisedPreset = 1;
  }
}

void TTripLogTextImportTable::SetHeaderLineCount(int Count) {
  headerLines_ = std::clamp(Count, 0, 999);
  // Title and start line are header line numbers counted from 1, with 0 for none, so they may not
  // exceed the header count. Going from 4 headers to 2 turns a start line of 3 into 2.
  TitleLine = std::min(TitleLine, headerLines_);
  StartLine = std::min(StartLine, headerLines_);
  FillGrids();
}

void TTripLogTextImportTable::SetSeparatorIndex(int Index) {
  separatorIndex_ = std::clamp(Index, 0, kTableSeparatorCount - 1);
  FillGrids();
}

void TTripLogTextImportTable::FillGrids() {
  text_.SetLayout(headerLines_, TableSeparatorChar(separatorIndex_));
  if (text_.LineCount() == 0) return;
  HeaderRows.clear();
  for (int r = 0; r < std::min(headerLines_, text_.LineCount()); ++r)
    HeaderRows.push_back({QString::number(r + 1), text_.Lines()[r]});
  std::vector<TImportRow> rows;
  rows.reserve(size_t(text_.DataRowCount()));
  for (int r = 0; r < text_.DataRowCount(); ++r)
    rows.push_back(TImportRow{QString::number(text_.LineNumberOf(r)), text_.Row(r)});
  SetDataRows(std::move(rows));
  // This can also shorten the mapping: with 8 fields, codes beyond the eighth are cut off.
  // ApplyPresetConfiguration therefore keeps a copy across the refill.
  ColumnPointField.resize(size_t(std::max(6, text_.FieldCount())), 0);
}

QString TTripLogTextImportTable::GetSettingsIdentSuffix() const {
  return positions_ ? QStringLiteral("CoordTxt") : QStringLiteral("TripTxt");
}

// The labels come from the last header line. The list is empty when there is no header or when the
// header count exceeds the lines present.
QStringList TTripLogTextImportTable::ColumnNames() const {
  if (text_.HeaderLineCount() <= 0 || text_.HeaderLineCount() > text_.LineCount()) return {};
  QStringList labels;
  SplitTableLine(text_.Lines()[text_.HeaderLineCount() - 1], text_.Separator(), labels);
  for (QString& label : labels) label = label.trimmed();
  return labels;
}

int TTripLogTextImportTable::GetLeadingSettingsCount() const { return TTripLogImportTable::GetLeadingSettingsCount() + 4; }

// Four values follow the base class's leading settings in a fixed order: header lines, separator,
// title line, start line. RestoreColumnMapping reads the same order, and GetLeadingSettingsCount
// must grow with any addition.
std::vector<int> TTripLogTextImportTable::SaveColumnMapping() const {
  std::vector<int> s = TTripLogImportTable::SaveColumnMapping();
  const int base = TTripLogImportTable::GetLeadingSettingsCount();
  if (int(s.size()) >= base + 4) {
    s[size_t(base)] = headerLines_;
    s[size_t(base + 1)] = separatorIndex_;
    s[size_t(base + 2)] = TitleLine;
    s[size_t(base + 3)] = StartLine;
  }
  return s;
}

void TTripLogTextImportTable::RestoreColumnMapping(const std::vector<int>& settings) {
  TTripLogImportTable::RestoreColumnMapping(settings);
  const size_t base = size_t(TTripLogImportTable::GetLeadingSettingsCount());
  // A shorter vector leaves the four values as they are. The ones taken below reach text_ only
  // when the layout is next set, as FillGrids does.
  if (settings.size() < base + 4) return;
  // Stored values out of their ranges are passed over, not trusted.
  auto inRange = [](int v, int low, int high) { return v >= low && v <= high; };
  if (inRange(settings[base], 0, 999)) headerLines_ = settings[base];
  if (inRange(settings[base + 1], 0, kTableSeparatorCount - 1)) separatorIndex_ = settings[base + 1];
  if (inRange(settings[base + 2], 0, 99)) TitleLine = settings[base + 2];
  if (inRange(settings[base + 3], 0, 99)) StartLine = settings[base + 3];
  likely_ = TableSeparatorChar(separatorIndex_);
}

bool TTripLogTextImportTable::IsTimeRequired() const { return !positions_; }

int TTripLogTextImportTable::GetHeaderLineCount() const { return text_.HeaderLineCount(); }

bool TTripLogTextImportTable::HasStartDateTimeLine() const { return headerLines_ > 0 && StartLine > 0; }

QStringList TTripLogTextImportTable::PresetNames() const {
  QStringList names;
  for (int i = 1; i < 9; ++i) names << QString::fromUtf8(kTextPresetNames[i]);
  return names;
}

// An empty format selects index 0. Otherwise the exact text is tried first and then a loosened
// one, where "YYYY-MM-DD" becomes "YYYY-M-D".
void TTripLogTextImportTable::selectFormats(const TTablePresetResult& Result) {
  auto pick = [](const QString& text, auto&& select, int& index) {
    if (text.isEmpty()) {
      index = 0;
      return;
    }
    if (select(text)) return;
    QString loose = text;
    loose.replace(QLatin1String("MM"), QLatin1String("M")).replace(QLatin1String("DD"), QLatin1String("D"));
    select(loose);
  };
  pick(Result.DateFormat, [this](const QString& t) { return SelectDateFormat(t); }, DateFormatIndex);
  pick(Result.TimeFormat, [this](const QString& t) { return SelectTimeFormat(t); }, TimeFormatIndex);
}

// The preset works directly on text_ and ColumnPointField, so the header count and separator it
// settled on are read back afterwards. Gives 0 for an index outside 1 to 8 or an empty table.
int TTripLogTextImportTable::ApplyPresetConfiguration(int index) {
  if (index <= 0 || index > 8 || text_.LineCount() == 0) return 0;
  const SpeedUnitIndex speed = ModelPreferences().Values().SpeedUnit;
  text_.SetLayout(headerLines_, TableSeparatorChar(separatorIndex_));
  const TTablePresetResult r = positions_ ? ApplyTextPositionsPreset(index, text_, likely_, ColumnPointField, speed)
                                          : ApplyTextTripPreset(index, text_, likely_, ColumnPointField, speed);
  headerLines_ = text_.HeaderLineCount();
  separatorIndex_ = std::max(0, TableSeparatorIndex(text_.Separator()));
  if (!positions_) {
    TitleLine = r.TitleLine;
    StartLine = r.StartLine;
    TimeZoneIndex = r.Zone;
    selectFormats(r);
  }
  // A preset may set more codes than the table has fields: nine codes on a table of six fields
  // would be cut to six by FillGrids.
  const std::vector<int> mapping = ColumnPointField;
  FillGrids();
  // The refill keeps at least six codes; the preset's own length holds.
  ColumnPointField = mapping;
  EnsureMappingLength(std::max(6, text_.FieldCount()));
  return r.Columns;
}

// Without a usable start line the three arguments keep the caller's values.
void TTripLogTextImportTable::GetStartDateTimeStrings(QString& DateText, QString& TimeText, int& LineNumber) {
  if (text_.StartDateTimeStrings(StartLine, DateText, TimeText)) LineNumber = StartLine;
}

int TTripLogTextImportTable::LineCount() const { return text_.LineCount(); }

void TTripLogTextImportTable::GetTitle(QString& TripLogName) {
  if (headerLines_ <= 0 || TitleLine <= 0) return;
  const QString title = text_.Title(TitleLine);
  if (!title.isEmpty()) TripLogName = title;
}

bool TTripLogTextImportTable::GetMuster() { return text_.SignatureMatches(); }
