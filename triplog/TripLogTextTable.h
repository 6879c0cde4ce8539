#pragma once
// Delimited text tables of trip logs and positions, as GPS loggers, GIS
// programs and our own text export write them: the lines of a file made
// ready for the import dialog, the separator settled, the data lines split
// into fields, the header lines read for a title and a start time, and the
// preset formats that set all of this at one stroke.
//
// Window-free. The lines are kept once; a row is split only when it is
// asked for (the last split row is kept), so a change of separator or
// header count costs one counting pass, not a copy of every cell.
#include <QChar>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "appbase/NetworkRecords.h"
#include "triplog/TripLogImportTable.h"

// The separator characters in the order of the dialog's list.
inline constexpr int kTableSeparatorCount = 8;
QChar TableSeparatorChar(int Index);
// The list index of a separator character; -1 when it is none of them.
int TableSeparatorIndex(QChar Separator);

// The lines of a file's bytes: UTF-8 or UTF-16 with a byte-order mark,
// else UTF-8 when the bytes are valid UTF-8, else Windows-1252. Lines end at
// CR LF, LF or CR; the empty piece after a final line end is no line.
QStringList ReadTableTextLines(const QByteArray& Bytes);

// From the last line to the first: trailing blanks, tabs and commas are cut
// and lines that become empty are dropped. A last line holding "ure: " (any
// case) is the signature line: it is removed and the text after its first
// ": ", trimmed, is returned; empty when there is none.
QString PrepareTableLines(QStringList& Lines);

// Whether the lines are separated by semicolons, as spreadsheets write
// "CSV" where the comma is the decimal separator: nearly every line holds
// the same number of semicolons, and the commas are fewer or all between
// digits.
bool IsSemicolonTable(const QStringList& Lines);
// Settles the separator over all lines: the semicolon of a semicolon table,
// else from the counts of tabs, commas and blanks; Restored (a list index)
// stays when tabs and commas tie. Gives the list index.
int GuessTableSeparator(const QStringList& Lines, int Restored);

// Splits a data line at Separator: a field that starts with a double quote
// runs to its closing quote ("" inside stands for one quote) and then to the
// separator; with the blank separator, runs of blanks count as one and
// leading blanks are no field.
void SplitTableLine(QStringView Line, QChar Separator, QStringList& Fields);
int CountTableFields(QStringView Line, QChar Separator);

// Whether every line is a line of the program's own coordinate table: the
// latitude and longitude in degrees with seven decimals, then "ID:" with the
// intersection's number and its description (Corvanta), or nothing more
// (Wayfarel).
bool IsOwnCoordinateTable(const QStringList& Lines);

// Whether the export's signature line matches the lines above it. The
// export signs its lines as written, so the check runs over the raw lines
// (before blanks and commas were trimmed), up to the last non-empty one,
// which must be the signature line itself.
bool TableSignatureMatches(const QStringList& RawLines, const QString& Signature);

// The prepared lines of one text with the dialog's line settings, and the
// data rows as fields.
class TTextTable {
 public:
  // Keeps the raw lines for the signature check, prepares a copy.
  void SetLines(QStringList RawLines);
  void Clear();

  const QStringList& Lines() const { return lines_; }
  int LineCount() const { return int(lines_.size()); }
  const QString& Signature() const { return signature_; }
  // A signature line was there and it matches.
  bool SignatureMatches() const;

  // The header count (0-999, cut to the lines there are for the rows) and
  // the separator; either change recounts the fields.
  void SetLayout(int HeaderLineCount, QChar Separator);
  int HeaderLineCount() const { return headerCount_; }
  QChar Separator() const { return separator_; }

  // Data rows: the lines after the header lines.
  int DataRowCount() const { return std::max(0, LineCount() - headerCount_); }
  // The largest number of fields in a data row.
  int FieldCount() const { return fieldCount_; }
  // The 1-based number of a data row's line among the prepared lines.
  int LineNumberOf(int DataRow) const { return headerCount_ + DataRow + 1; }
  // The fields of a data row; empty beyond the rows.
  const QStringList& Row(int DataRow) const;
  // A field (0-based) of a data row; empty text beyond the row or fields.
  QString Cell(int DataRow, int Field) const;

  // ---- header-line readers (line numbers 1-based)
  // The title line, trimmed, without enclosing quotes, at most 63
  // characters; empty when the line is not a header line.
  QString Title(int TitleLine) const;
  // The date and time texts of a start line: the text after its first ": ",
  // every capital "T" a blank, split at the first blank. False when the line
  // is not a header line.
  bool StartDateTimeStrings(int StartLine, QString& DateText, QString& TimeText) const;
  // The first header line from line TitleLine + 1 on whose text holds
  // "(Text)" (any case), when it is not the last header line; else 0.
  int HeaderLineWithStrInParen(int TitleLine, const QString& Text) const;

 private:
  QStringList raw_;
  QStringList lines_;
  QString signature_;
  int headerCount_ = 0;
  QChar separator_ = QLatin1Char(',');
  int fieldCount_ = 0;
  mutable int cachedRow_ = -1;
  mutable QStringList cachedFields_;
};

// ---- presets
// What a preset sets beside the table's lines and the mapping.
struct TTablePresetResult {
  int Columns = 0;          // leading columns the preset decided
  int Zone = 0;             // 0 UTC, 1 the local time zone
  QString DateFormat;       // empty: the locale's (item 0)
  QString TimeFormat;       // empty: the locale's (item 0)
  int TitleLine = 0;
  int StartLine = 0;
};

// The text presets in the order of the dialog's list ("Custom" first).
extern const char* const kTextPresetNames[9];

// Applies preset Item (1-8) of the trip dialog: sets the table's header
// count and separator (the separator always LikelySeparator), the mapping
// and the result. UserSpeed counts where a table names no speed unit.
TTablePresetResult ApplyTextTripPreset(int Item, TTextTable& Table, QChar LikelySeparator, std::vector<int>& Mapping,
                                       SpeedUnitIndex UserSpeed);
// The same for the positions dialog: item 1 is our coordinate table, 2-8
// the trip presets (GPS Utility by its positions rule) with every time,
// speed and heading code cleared afterwards.
TTablePresetResult ApplyTextPositionsPreset(int Item, TTextTable& Table, QChar LikelySeparator,
                                            std::vector<int>& Mapping, SpeedUnitIndex UserSpeed);

// ---- the text flavour of the tabular import table
// Lines of a file or of pasted text, with the header count, separator,
// title line and start line of the dialog's top panel (stored as four
// leading settings). The positions flavour offers no time, speed or heading
// fields and has its own first preset.
class TTripLogTextImportTable : public TTripLogImportTable {
 public:
  explicit TTripLogTextImportTable(bool Positions = false);

  // Reads the file; the extension settles the separator (".csv" comma,
  // ".tsv" tab, else guessed). False with Error (the platform's message)
  // when the file cannot be read: nothing is loaded.
  bool LoadFromFile(const QString& FileName, QString& Error);
  // Text that does not come from a file: the separator is always guessed.
  // Positions in the program's own coordinate table are read with its
  // preset, whatever mapping was restored (RecognisedPreset tells).
  void LoadFromStrings(const QStringList& Lines);
  void LoadFromString(const QString& Text);

  // Each refills the rows from the lines.
  void SetHeaderLineCount(int Count);
  void SetSeparatorIndex(int Index);
  int HeaderLineCountSetting() const { return headerLines_; }
  int SeparatorIndex() const { return separatorIndex_; }
  // 1-based header lines of the title and the start time (0: none).
  int TitleLine = 1;
  int StartLine = 2;
  QChar LikelySeparator() const { return likely_; }
  const TTextTable& Text() const { return text_; }
  // Splits the lines into the header rows and the data rows with the
  // current settings; the mapping keeps at least six codes.
  void FillGrids();

  QString GetSettingsIdentSuffix() const override;
  // The labels of the last header line; none without header lines.
  QStringList ColumnNames() const override;
  int GetLeadingSettingsCount() const override;
  std::vector<int> SaveColumnMapping() const override;
  void RestoreColumnMapping(const std::vector<int>& settings) override;
  bool IsTimeRequired() const override;
  int GetHeaderLineCount() const override;
  bool HasStartDateTimeLine() const override;
  QStringList PresetNames() const override;
  int ApplyPresetConfiguration(int index) override;
  void GetStartDateTimeStrings(QString& DateText, QString& TimeText, int& LineNumber) override;
  int LineCount() const override;
  void GetTitle(QString& TripLogName) override;
  bool GetMuster() override;

 private:
  void loaded(QStringList RawLines, int SeparatorIndex);
  // Selects a preset's format text, or the list's item that reads the same
  // (one or two digits alike), leaving the selection when there is none.
  void selectFormats(const TTablePresetResult& Result);

  bool positions_;
  TTextTable text_;
  int headerLines_ = 0;
  int separatorIndex_ = 0;
  QChar likely_ = QLatin1Char(',');
};
