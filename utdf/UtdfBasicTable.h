#pragma once
// The frame of the UTDF table kinds: the column list of one table, reading a
// table from a separate file or from a section of the combined file, mapping
// columns from the label line, writing cells, whole tables and files, and
// reading dates. Tables read into and write from UtdfIntersections().
//
// Damaged input (a line longer than kMaxUtdfLineLength, a cell whose number
// characters form no number, a label line without the node-ID column) is
// recorded in the global error store with the file, line and column; the
// reading of that file or section then stops and the loader returns false.
#include <QString>
#include <QStringList>
#include <vector>

#include "documents/UtdfServices.h"
#include "platform/DateTime.h"
#include "platform/Delphi.h"
#include "utdf/UtdfDataLine.h"
#include "utdf/UtdfText.h"

class TUtdfIntersection;

// One output line's cells by column number (1-based) in one text kept from
// row to row: a cell written again replaces the earlier one, a column never
// written is empty, and the line is the cells in column order.
class TUtdfRow {
 public:
  void Clear() {
    text_.truncate(0);
    cells_.clear();
  }
  // Text appended from Start on becomes the cell of ColNumber.
  QString& Text() { return text_; }
  void Close(int32_t ColNumber, qsizetype Start);
  void Put(int32_t ColNumber, QStringView Cell) {
    const qsizetype start = text_.size();
    text_.append(Cell);
    Close(ColNumber, start);
  }
  bool IsEmpty(int32_t ColNumber) const {
    return ColNumber < 1 || size_t(ColNumber) > cells_.size() || cells_[size_t(ColNumber - 1)].Length == 0;
  }
  QStringView Cell(int32_t ColNumber) const;
  // The line: the cells joined.
  void AppendTo(QString& Line) const;
  void AppendTo(TUtdfLineBuffer& Lines) const {
    AppendTo(Lines.Text());
    Lines.EndLine();
  }

 private:
  struct Slot {
    qsizetype Start = 0, Length = 0;
  };
  QString text_;
  std::vector<Slot> cells_;
};

inline constexpr int kUtdfHelpContext = 147;
inline constexpr int32_t kUtdfDateErrorCode = 10;
inline constexpr int32_t kUtdfDamagedFileCode = 10002;

class TUtdfBasicTable {
 public:
  TUtdfBasicTable();
  virtual ~TUtdfBasicTable() = default;
  TUtdfBasicTable(const TUtdfBasicTable&) = delete;
  TUtdfBasicTable& operator=(const TUtdfBasicTable&) = delete;

  bool FileIsColumnAligned = false;
  // Element 0 is the node-ID column "IntID"; table kinds append theirs.
  TUTDFColumnRecordArray UTDFColumns;
  QString DefaultFileNameAppendage;
  // Numbers are written with "."; dates are read with its short date format
  // and date separator (the invariant "M/d/yyyy" and "/" unless changed).
  ::FormatSettings FormatSettings;
  // Whether the table reads lengths, whose decimals mark a separate file as
  // metric; a table without them is not scanned for that.
  bool HasLengthColumns = true;

  virtual QString GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) = 0;
  virtual QString SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) = 0;
  virtual bool IsHeaderLine(const QString& DataLine) { return false; }
  virtual void MapUTDFColumnsFromLabels(const QString& DataLine);
  virtual void MapUTDFColumnsFromDefault(int Index);
  // Reads one data line into the node it is given (and nowhere else).
  virtual void LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& UtdfIntersection) = 0;
  // False when the file was missing, could not be opened or was damaged
  // (each reported); an empty name reads nothing and is true.
  virtual bool LoadFromFile(const QString& FileName);
  // The reading of LoadFromFile over lines already read, in the form
  // FileIsColumnAligned names; FileName names the file in messages.
  bool LoadFromLines(const QStringList& Lines, const QString& FileName);
  // Separate table files in feet or metres: reads the table's data lines into
  // scratch nodes only to learn whether a decimal distance switches metric
  // units on, so that a whole import converts alike. The readers call it on
  // their own lines; an import calls it on every file before it reads one.
  // Returns UtdfMetricUnits.
  bool ScanForMetricUnits(const QStringList& Lines);
  bool ScanFileForMetricUnits(const QString& FileName);
  // Reads sections 0 and 1 of the combined file's lines; FileName names the
  // file in messages. False when a section was damaged (reported).
  virtual bool LoadFromNewStringList(const QStringList& Lines, const QString& FileName = QString());
  virtual QString GetHeader(int Index) = 0;
  // Empty: there is no section with this Index.
  virtual QString GetTableStartString(int Index) = 0;
  // Base: fills Cells with the node's ID and a blank cell for every other
  // written column. Table kinds build one output line into Lines.
  virtual void SaveToStringList(QStringList& Cells, TUtdfIntersection* UtdfIntersection, int Index);
  // The node's lines of table Index, as SaveToStringList gives them; the
  // table kinds write them straight into Lines.
  virtual void SaveToLines(TUtdfLineBuffer& Lines, TUtdfIntersection* UtdfIntersection, int Index);
  // Row: the node's ID and a blank cell for every other written column, as
  // the base SaveToStringList fills Cells.
  void BeginRow(TUtdfRow& Row, const TUtdfIntersection& UtdfIntersection) const;

  bool IsFileColumnAligned() const { return FileIsColumnAligned; }
  // Default name: BaseName without extension + DefaultFileNameAppendage +
  // ".Dat" or ".CSV" (the ".CSV" when it exists and no ".Dat" as new is there).
  QString ChooseUtdfFileName(const QString& BaseName) const;

  void PutStringInStringList(QStringList& Cells, const TUTDFColumnRecord& UTDFColumn, const QString& AStr) const;
  void PutNumberInStringList(QStringList& Cells, const TUTDFColumnRecord& UTDFColumn, double MetricConversionFactor,
                             TUtdfFormatFlagSet FormatFlags, TDecimalPointIndex DecimalPlace, double Num) const;
  void PutByteArrayInStringList(QStringList& Cells, const TUTDFColumnRecord& UTDFColumn, TSignIndex Sign,
                                const TPackedByteArray& ByteArray) const;
  // The same cells into a row.
  void PutString(TUtdfRow& Row, const TUTDFColumnRecord& UTDFColumn, QStringView AStr) const;
  void PutString(TUtdfRow& Row, const TUTDFColumnRecord& UTDFColumn, QLatin1String AStr) const;
  void PutNumber(TUtdfRow& Row, const TUTDFColumnRecord& UTDFColumn, double MetricConversionFactor,
                 TUtdfFormatFlagSet FormatFlags, TDecimalPointIndex DecimalPlace, double Num) const;
  void PutByteArray(TUtdfRow& Row, const TUTDFColumnRecord& UTDFColumn, TSignIndex Sign,
                    const TPackedByteArray& ByteArray) const;

  // Index of the first mapped column of that direction and lane group; the
  // column count when none.
  int GetUTDFColumnWith(ApproachDirectionIndex ApproachDirection, ApproachLaneGroupIndex ApproachLaneGroup) const;
  // KeepLeftOutLegPhases: a lane group that carries only the phase of a leg
  // left out (TUtdfIntersection::LeftOutLegPhaseLanes) keeps its column.
  void SuppressUTDFColumnsWithNoLaneGroups(bool KeepLeftOutLegPhases = false);
  void ClearUTDFColumnNumbers();
  QString GetColumnLabelLine() const;
  void GetDateFromLabel(const QString& DateStr, TDateTime& Date, bool& ShowedConvertErrMsg,
                        TDateTime DefaultDate) const;

  void SaveTableToStringList(QStringList& Lines);
  void SaveTableToNewStringList(QStringList& Lines);
  // The combined file's sections of this table appended to Lines.
  void SaveTableToNewLines(TUtdfLineBuffer& Lines);
  // False when nothing was written (empty name, No, or the file could not be
  // created, which is reported, or given to Why when the caller reports).
  // Yes to All clears WarnOnOverwrite.
  bool SaveToFile(const QString& FileName, bool& WarnOnOverwrite, QString* Why = nullptr);
  // Whether FileName may be written: true when it does not exist or when
  // WarnOnOverwrite is false, else the user is asked (Yes to All clears
  // WarnOnOverwrite).
  static bool MayOverwrite(const QString& FileName, bool& WarnOnOverwrite);
  // The bytes SaveToFile writes as FileName (its extension decides the
  // layout).
  QByteArray FileBytes(const QString& FileName);

 protected:
  // Whether the column is written under the current flavour.
  bool IsWritten(const TUTDFColumnRecord& UTDFColumn) const;
  // Lines are being read into scratch nodes only to learn the units.
  bool Scanning() const { return scanning_; }
  // The row the table kinds build their lines in, kept for its memory.
  TUtdfRow row_;

 private:
  template <class Text>
  void putText(TUtdfRow& Row, const TUTDFColumnRecord& UTDFColumn, Text AStr) const;
  bool readTable(const QStringList& Lines, qsizetype& Index, TUtdfDataLine& Line, const QString& FileName,
                 bool SectionRules);
  bool readLines(const QStringList& Lines, const QString& FileName);
  bool lineTooLong(const QStringList& Lines, qsizetype Index, const QString& FileName) const;
  void reportDamage(const QString& Message, const QString& FileName, qsizetype LineIndex,
                    const QString& Location) const;

  bool scanning_ = false;
};

// The combined file's table from its label line Lines[Label] to the end of
// Lines: the columns without a value (white space is none) in any data line
// go, label included, and every field is written as QuoteUtdfField puts it.
// A table without data lines keeps its columns.
void DropUtdfColumnsWithoutValues(QStringList& Lines, qsizetype Label);
// The same for a table whose label line is Table's first line, appended to
// Out; Trim: trailing commas go too, and the lines they leave empty.
void DropUtdfColumnsWithoutValues(const TUtdfLineBuffer& Table, TUtdfLineBuffer& Out, bool Trim);
// Reads lines from Lines[Index] on until one is not empty (blanks count as
// not empty): true with Line set; false at the end with Line empty.
bool GetNextNonBlankLine(const QStringList& Lines, qsizetype& Index, QString& Line);
// From the 1-based position IntPos: white space, then a run of digits as a
// whole number (saturating); 0 when no digit follows.
int GetIntegerStartingAtPos(const QString& DataLine, int IntPos);
// The largest phase count of any node (phases or any plan's splits).
int GetMaximumNumberOfPhases();
// A table file of this name is column aligned: its extension is ".Dat" (any case).
bool IsColumnAlignedUtdfFileName(const QString& FileName);
// "NEBT" becomes "NET": a label whose third character is "B" and whose second is not.
void AdjustLaneLabel(QString& ColLabel);
// The section lines ("[Name]") of a combined file that none of KnownSections
// (compared ignoring case) names, each recorded in the error store as a
// warning with its line; returns their line indexes.
std::vector<qsizetype> ReportUnknownUtdfSections(const QStringList& Lines, const QStringList& KnownSections,
                                                 const QString& FileName);
// Delphi's StrToDate against a short date format and separator: the order of
// day, month and year from the format, two-digit years within 50 years of now.
TDateTime UtdfStrToDate(const QString& Text, const QString& ShortDateFormat, QChar DateSeparator);
