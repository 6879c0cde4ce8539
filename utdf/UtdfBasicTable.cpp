/*
 * Loads and saves a table of per-node data, either as a separate file (comma-separated, or
 * column-aligned when the name ends in .dat) or as sections of a combined file. Loading maps a
 * label line onto UTDFColumns, then hands each accepted data line to LoadFromDataLine with the
 * node its ID names; for separate files a silent scan for metric units runs first. Saving numbers
 * the columns by default, collects a title, a label line and the rows, then trims commas or drops
 * columns without values. ColNumber is the state both ways share: 0 means the column is absent, so
 * mapping has to come before reading or putting cells. FileIsColumnAligned in turn has to be set
 * before mapping, since it decides what the numbers mean.
 */
#include "utdf/UtdfBasicTable.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "appbase/ErrorMsgUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FormatFixed.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfText.h"

namespace {

constexpr TMsgDlgButtons kOkHelp = btn(mbOK) | btn(mbHelp);

void tellUser(const QString& text) { MessageDlg(text, mtConfirmation, kOkHelp, kUtdfHelpContext); }

QString cannotOpen(const QString& fileName) {
  return QStringLiteral(
             "Cannot open the UTDF file\r\n\t\"%1\"\r\nThe file may be in use by another application.\r\nSkipping "
             "file.")
      .arg(fileName);
}

// Works from the end only: "a,,b,," becomes "a,,b", and a line of nothing but commas becomes
// empty.
void removeTrailingCommas(QString& line) {
  qsizetype n = line.size();
  while (n > 0 && line.at(n - 1) == u',') --n;
  line.truncate(n);
}

// An empty field gives false, so it counts as having no value just as a field of blanks does.
bool hasNonWhiteSpace(QStringView s) {
  return std::any_of(s.begin(), s.end(), [](QChar c) { return !c.isSpace(); });
}

// Trailing commas off every line from the last back to First; lines that
// become empty go.
void trimTail(QStringList& lines, qsizetype first) {
  // Runs backwards so that removeAt shifts only lines already dealt with.
  for (qsizetype i = lines.size() - 1; i >= first && i >= 0; --i) {
    removeTrailingCommas(lines[i]);
    if (lines[i].isEmpty()) lines.removeAt(i);
  }
}

// Delphi's GetDateOrder: the first of y, m, d in the format.
enum class DateOrder { MDY, DMY, YMD };
// Only the first matching letter counts, in either case: "dd/MM/yyyy" gives DMY.
DateOrder dateOrderOf(const QString& format) {
  for (QChar c : format) {
    switch (c.toLower().unicode()) {
      case u'y':
        return DateOrder::YMD;
      case u'm':
        return DateOrder::MDY;
      case u'd':
        return DateOrder::DMY;
      default:
        break;
    }
  }
  // A format with none of the three letters, the empty one included, is read month first.
  return DateOrder::MDY;
}

}  // namespace

// ---------------------------------------------------------------------------

TUtdfBasicTable::TUtdfBasicTable() {
  // The node ID has to stay the first entry: readTable, BeginRow and SaveToStringList take it from
  // UTDFColumns[0].
  TUTDFColumnRecord id;
  id.ColLabel = QStringLiteral("IntID");
  id.ColumnScope = CSUtdfBothVers;
  UTDFColumns.push_back(id);
}

// Picks between the .CSV and the .Dat file beside BaseName. When both exist the .Dat wins if it is
// at least as new, equal times included. When there is no .CSV the .Dat name comes back even if
// that file does not exist either, so the caller still has to check.
QString TUtdfBasicTable::ChooseUtdfFileName(const QString& BaseName) const {
  const QFileInfo info(BaseName);
  const QString stem = QDir(info.path()).filePath(info.completeBaseName()) + DefaultFileNameAppendage;
  const QFileInfo csv(stem + QStringLiteral(".CSV"));
  const QFileInfo dat(stem + QStringLiteral(".Dat"));
  if (csv.exists()) return dat.exists() && dat.lastModified() >= csv.lastModified() ? dat.filePath() : csv.filePath();
  return dat.filePath();
}

// Clearing first matters: a label the line does not have keeps number 0 and so reads as absent. In
// a comma file ColNumber becomes the field's number from 1; in an aligned file it becomes a
// character position from 1.
void TUtdfBasicTable::MapUTDFColumnsFromLabels(const QString& DataLine) {
  ClearUTDFColumnNumbers();
  if (!FileIsColumnAligned) {
    const QStringList fields = SplitUtdfCommaLine(DataLine);
    for (qsizetype n = 0; n < fields.size(); ++n)
      for (TUTDFColumnRecord& c : UTDFColumns)
        if (c.ColLabel.compare(fields.at(n), Qt::CaseInsensitive) == 0) {
          c.ColNumber = int32_t(n + 1);  // a label met twice maps to its last field
          break;
        }
    return;
  }
  // Blank-separated labels; each matched column as wide as its label's extent
  // (from after the previous label's blank through its own ending blank, or
  // to the end of the line for the last label), the matched columns then
  // placed one after another from position 1.
  std::vector<TUTDFColumnRecord*> matched;
  // For "IntID  NBL", with two blanks and no widths set, IntID extends over 6 characters (its five
  // and one blank) and NBL over 4 (the second blank and its three). IntID then starts at position
  // 1 and NBL at 1 + 6 = 7.
  const qsizetype len = DataLine.size();
  qsizetype pos = 0, extentStart = 0;
  int32_t provisional = 0;
  while (pos < len) {
    while (pos < len && DataLine.at(pos) == u' ') ++pos;
    if (pos >= len) break;
    const qsizetype start = pos;
    while (pos < len && DataLine.at(pos) != u' ') ++pos;
    const QString label = DataLine.mid(start, pos - start);
    const qsizetype extent = (pos < len ? pos + 1 : len) - extentStart;
    for (TUTDFColumnRecord& c : UTDFColumns)
      if (c.ColLabel.compare(label, Qt::CaseInsensitive) == 0) {
        // A placeholder only; the loop after the scan replaces it with the real position, once the
        // widths of the columns before it are known.
        c.ColNumber = --provisional;
        // A width the column already has wins over the extent measured from the label.
        if (c.ColWidth < 1) c.ColWidth = int32_t(extent);
        matched.push_back(&c);
        break;
      }
    extentStart = pos + 1;
    ++pos;
  }
  int32_t next = 1;
  for (TUTDFColumnRecord* c : matched) {
    c->ColNumber = next;
    next += std::max<int32_t>(c->ColWidth, 0);
  }
}

// Numbers the columns 1, 2, 3 and so on in list order for writing, then swaps the first two, so
// the ID stands in the second place: three columns get 2, 1, 3. These are places in the row even
// for aligned files, where ColWidth alone does the spacing. A negative width turns positive, and
// numbers cleared earlier are set again.
void TUtdfBasicTable::MapUTDFColumnsFromDefault(int) {
  for (size_t i = 0; i < UTDFColumns.size(); ++i) {
    UTDFColumns[i].ColWidth = std::abs(UTDFColumns[i].ColWidth);
    UTDFColumns[i].ColNumber = int32_t(i + 1);
  }
  UTDFColumns[0].ColNumber = 2;
  if (UTDFColumns.size() > 1) UTDFColumns[1].ColNumber = 1;
}

void TUtdfBasicTable::reportDamage(const QString& Message, const QString& FileName, qsizetype LineIndex,
                                   const QString& Location) const {
  if (scanning_) return;
  const QString where = LineIndex < 0 ? QStringLiteral("UTDF file \"%1\".").arg(FileName)
                                      : QStringLiteral("UTDF file \"%1\", line %2.").arg(FileName).arg(LineIndex + 1);
  SetGlobalErrorMsg(Message + QStringLiteral("\r\n") + where, Location, kUtdfDamagedFileCode, kUtdfHelpContext,
                    mtError);
}

// A line of exactly kMaxUtdfLineLength characters still passes. On true, readTable gives up with
// false, which ends the whole load.
bool TUtdfBasicTable::lineTooLong(const QStringList& Lines, qsizetype Index, const QString& FileName) const {
  if (Lines.at(Index).size() <= kMaxUtdfLineLength) return false;  // reported unless scanning
  reportDamage(QStringLiteral("The line is longer than %1 characters.").arg(kMaxUtdfLineLength), FileName, Index,
               QStringLiteral("TUtdfBasicTable"));
  return true;
}

// Reads the label line at Lines[Index] and the data lines after it, up to an
// empty line or the end; Index ends on the line after the table. Separate
// files replace an underline by the line after it, sections pass it over.
bool TUtdfBasicTable::readTable(const QStringList& Lines, qsizetype& Index, TUtdfDataLine& Line,
                                const QString& FileName, bool SectionRules) {
  if (lineTooLong(Lines, Index, FileName)) return false;
  MapUTDFColumnsFromLabels(Lines.at(Index));
  // Without an ID no row can be given to a node. This is a warning, not a failure: the rows are
  // passed over up to the empty line and true is returned, so that readLines goes on to the next
  // table of the file.
  if (UTDFColumns[0].ColNumber <= 0) {
    if (!scanning_)
      SetGlobalErrorMsg(QStringLiteral("The label line of a UTDF table has no \"%1\" column; the table is skipped."
                                       "\r\nUTDF file \"%2\", line %3.")
                            .arg(UTDFColumns[0].ColLabel, FileName)
                            .arg(Index + 1),
                        QStringLiteral("TUtdfBasicTable"), kUtdfDamagedFileCode, kUtdfHelpContext, mtWarning);
    while (Index < Lines.size() && !Lines.at(Index).isEmpty()) ++Index;
    return true;
  }
  ++Index;
  const qsizetype n = Lines.size();
  // Index moves past a line before the line is looked at, so each continue below goes on to the
  // next one and the loop cannot stall.
  while (Index < n) {
    qsizetype at = Index++;
    if (Lines.at(at).isEmpty()) break;
    // The next section's name ends a table that no blank line closes: its
    // title and label lines are no rows of this one.
    if (SectionRules && Lines.at(at).startsWith(u'[')) break;
    if (Lines.at(at).startsWith(u'=')) {
      if (SectionRules) continue;
      // An underline with no line after it, or with an empty one, ends the table.
      if (Index >= n) break;
      at = Index++;
      if (Lines.at(at).isEmpty()) break;
    }
    if (lineTooLong(Lines, at, FileName)) return false;
    // Only a decimal point can tell metric units: a line without one need
    // not be scanned.
    if (scanning_ && !Lines.at(at).contains(u'.')) continue;
    const TUTDFColumnRecord* column = &UTDFColumns[0];
    try {
      Line.SetAsString(Lines.at(at));
      bool decimal = false, overridden = false;
      const double id = Line.GetNumberFromColumn(*column, decimal, overridden);
      if (!UtdfValuePresent(id) || id < 0.5) continue;  // no node has such an ID
      // Compared as a double before rounding, so that Round is not given a value far beyond the
      // integer range.
      if (id > double(std::numeric_limits<int32_t>::max()) + 0.5)
        throw EColumnInvalid(QStringLiteral("The node ID %1 is too large.").arg(FloatToStr(id)), *column);
      const int64_t rounded = Round(id);
      // An ID of 0.5 gets past the lower test above; should it round to 0, the row is skipped
      // here.
      if (rounded <= 0) continue;
      // Needed after the first test: 2147483647.5 is not above that limit, yet rounding it up
      // gives 2147483648, one more than int32_t holds.
      if (rounded > std::numeric_limits<int32_t>::max())
        throw EColumnInvalid(QStringLiteral("The node ID %1 is too large.").arg(FloatToStr(id)), *column);
      if (scanning_) {
        // A scan must not add or change nodes, so the row is loaded into a throwaway one. All that
        // is wanted from it is the metric flag that loading may set in UtdfState().
        TUtdfIntersection scratch{int32_t(rounded)};
        LoadFromDataLine(Line, scratch);
        if (UtdfState().UtdfMetricUnits) {  // decided: the rest need not be scanned
          // With Index at the end, readLines finds no further title either, so the scan stops for
          // the whole file.
          Index = n;
          return true;
        }
        continue;
      }
      // The limit holds back new nodes only: a row for a node already in the collection still
      // loads once the limit is reached. Throwing here, inside the try, lets the handler below add
      // the file and line to the message.
      if (!UtdfIntersections().Find(int32_t(rounded)) && UtdfIntersections().Count() >= UtdfState().UtdfNodeLimit)
        throw EColumnInvalid(QStringLiteral("The tables name more than %1 nodes.").arg(UtdfState().UtdfNodeLimit));
      TUtdfIntersection* node = GetUTDFIntersectionWithID(int32_t(rounded), true);
      LoadFromDataLine(Line, *node);
    } catch (const EColumnInvalid& e) {
      // The first bad row ends the load. Rows read before it have already been stored in their
      // nodes and are not taken back.
      QString where = e.message();
      if (e.ColumnNumber != 0)
        where += QStringLiteral("\r\nColumn \"%1\" (%2 %3).")
                     .arg(e.ColumnLabel, FileIsColumnAligned ? QStringLiteral("position") : QStringLiteral("field"))
                     .arg(e.ColumnNumber);
      reportDamage(where, FileName, at, QStringLiteral("TUtdfBasicTable"));
      return false;
    }
  }
  // Told once for the whole table rather than for each row; a scan has filled only scratch nodes,
  // so it has nothing to announce.
  if (!scanning_) UtdfIntersections().PlansChanged();
  return true;
}

// An empty name counts as success, since there is nothing to load; a name whose file does not
// exist is told to the user and gives false.
bool TUtdfBasicTable::LoadFromFile(const QString& FileName) {
  if (FileName.isEmpty()) return true;
  if (!QFileInfo::exists(FileName)) {
    tellUser(QStringLiteral("Cannot find the UTDF file\r\n\t\"%1\"\r\nSkipping file.").arg(FileName));
    return false;
  }
  // Has to come before the lines are read: both the kind of data line readLines creates and the
  // way labels are mapped depend on it.
  FileIsColumnAligned = IsColumnAlignedUtdfFileName(FileName);
  QStringList lines;
  QString error;
  if (!ReadUtdfTextFile(FileName, lines, error)) {
    // ReadUtdfTextFile fails the same way for a file over the size limit and for one it cannot
    // open; the size on disk decides which message fits.
    if (QFileInfo(FileName).size() > kMaxUtdfFileSize)
      reportDamage(error, FileName, -1, QStringLiteral("LoadFromFile"));
    else
      tellUser(cannotOpen(FileName));
    return false;
  }
  return LoadFromLines(lines, FileName);
}

// Reads the lines once with scanning_ set, for the sake of the metric flag alone. There is nothing
// to find out in a combined file, when the flag is already on, or for a table without length
// columns, so those return the flag as it stands. The result of readLines is not used: damage
// merely ends the scan early.
bool TUtdfBasicTable::ScanForMetricUnits(const QStringList& Lines) {
  TUtdfUnitState& state = UtdfState();
  if (state.UtdfFileFlavor != kUtdfSeparateFiles || state.UtdfMetricUnits || !HasLengthColumns)
    return state.UtdfMetricUnits;
  scanning_ = true;
  try {
    readLines(Lines, QString());
  } catch (...) {
    // Left set, the flag would make the next load fill scratch nodes and keep quiet about damage.
    scanning_ = false;
    throw;
  }
  scanning_ = false;
  return state.UtdfMetricUnits;
}

// Scans a file without loading it. An empty name or an unreadable file gives the current flag and
// no message.
bool TUtdfBasicTable::ScanFileForMetricUnits(const QString& FileName) {
  QStringList lines;
  QString error;
  if (FileName.isEmpty() || !ReadUtdfTextFile(FileName, lines, error)) return UtdfState().UtdfMetricUnits;
  FileIsColumnAligned = IsColumnAlignedUtdfFileName(FileName);
  return ScanForMetricUnits(lines);
}

bool TUtdfBasicTable::LoadFromLines(const QStringList& Lines, const QString& FileName) {
  // A decimal distance anywhere in the table switches metric units on for
  // all of it, not only for the values after it.
  ScanForMetricUnits(Lines);
  return readLines(Lines, FileName);
}

// Takes the lines as a run of tables: a title, any header lines, the label line, then rows up to
// an empty line. One file may hold several such tables. False means that a table was given up as
// damaged, and the ones after it are not read.
bool TUtdfBasicTable::readLines(const QStringList& lines, const QString& FileName) {
  std::unique_ptr<TUtdfDataLine> line;
  if (FileIsColumnAligned)
    line = std::make_unique<TUtdfDataLineString>();
  else
    line = std::make_unique<TUtdfDataLineStringList>();
  qsizetype i = 0;
  QString text;
  while (GetNextNonBlankLine(lines, i, text)) {  // the title
    bool labelFound = false;
    while (GetNextNonBlankLine(lines, i, text)) {
      // The length is tested first so that IsHeaderLine never gets an overlong line. Such a line
      // is taken for the label line instead, and readTable then rejects it with a report.
      if (text.size() <= kMaxUtdfLineLength && IsHeaderLine(text)) continue;
      labelFound = true;
      break;
    }
    // A title with nothing but header lines after it ends the reading without an error.
    if (!labelFound) break;
    // GetNextNonBlankLine leaves the index after the line it returned, while readTable expects it
    // on the label line.
    --i;  // back on the label line
    if (!readTable(lines, i, *line, FileName, false)) return false;
  }
  return true;
}

// Reads up to two sections, those that GetTableStartString names for 0 and 1. Each is looked for
// from the top of the lines, so their order in the file does not matter, but only the first match
// of a name is read.
bool TUtdfBasicTable::LoadFromNewStringList(const QStringList& Lines, const QString& FileName) {
  if (Lines.isEmpty()) return true;
  for (int k = 0; k <= 1; ++k) {
    const QString start = GetTableStartString(k);
    if (start.isEmpty()) continue;
    qsizetype i = 0;
    while (i < Lines.size() && Lines.at(i).compare(start, Qt::CaseInsensitive) != 0) ++i;
    if (i >= Lines.size()) continue;  // a missing section is not read
    // Sections are comma-separated whatever an earlier load or save of a file has set.
    FileIsColumnAligned = false;
    ++i;
    while (i < Lines.size() && Lines.at(i).size() <= kMaxUtdfLineLength && IsHeaderLine(Lines.at(i))) ++i;
    if (i >= Lines.size()) continue;
    TUtdfDataLineStringList line;
    if (!readTable(Lines, i, line, FileName, true)) return false;
  }
  return true;
}

// Whether the column goes out: it needs a number, and its scope must fit the flavor in use. The
// Put methods for strings, numbers and byte arrays all begin with this test, so a caller may offer
// a column without asking first.
bool TUtdfBasicTable::IsWritten(const TUTDFColumnRecord& UTDFColumn) const {
  if (UTDFColumn.ColNumber <= 0) return false;
  const uint8_t flavor = UtdfState().UtdfFileFlavor;
  if (UTDFColumn.ColumnScope == CSUtdf2_1Only && flavor == kUtdfCombinedFile) return false;
  if (UTDFColumn.ColumnScope == CSUtdf2006Only && flavor == kUtdfSeparateFiles) return false;
  return true;
}

namespace {

// Column numbers count from 1 and must not be lower; callers make sure of that through IsWritten.
// The list grows with empty strings as needed: column 3 put into an empty list gives two empty
// cells before it.
void putCell(QStringList& cells, int32_t colNumber, const QString& text) {
  while (cells.size() < colNumber) cells.append(QString());
  cells[colNumber - 1] = text;
}

// A cell of a comma file carries its own closing comma, so a blank one is the comma alone.
QString blankCell(bool aligned, int width) { return aligned ? QString(std::max(width, 0), u' ') : QStringLiteral(","); }

}  // namespace

// Call this after the cell's text has been appended: the cell is whatever stands from Start to the
// end of text_. Cells may be closed in any order. Closing a column again points its slot at the
// new text, and the old text stays behind without being written.
void TUtdfRow::Close(int32_t ColNumber, qsizetype Start) {
  if (ColNumber < 1) return;
  if (cells_.size() < size_t(ColNumber)) cells_.resize(size_t(ColNumber));
  cells_[size_t(ColNumber - 1)] = {Start, text_.size() - Start};
}

// A column out of range gives an empty view. Otherwise the view looks into text_ itself, so take a
// copy before the row changes.
QStringView TUtdfRow::Cell(int32_t ColNumber) const {
  if (ColNumber < 1 || size_t(ColNumber) > cells_.size()) return {};
  const Slot& s = cells_[size_t(ColNumber - 1)];
  return QStringView(text_).mid(s.Start, s.Length);
}

// Puts the cells in column order, whatever order they were closed in: with column 2 closed first
// as "5," and column 1 next as "Main,", the line receives "Main,5,". The total length is added up
// first, so that the line is resized once.
void TUtdfRow::AppendTo(QString& Line) const {
  qsizetype length = 0;
  for (const Slot& s : cells_) length += s.Length;
  qsizetype at = Line.size();
  Line.resize(at + length);
  char16_t* out = reinterpret_cast<char16_t*>(Line.data());
  const char16_t* in = reinterpret_cast<const char16_t*>(text_.constData());
  for (const Slot& s : cells_) {
    std::copy(in + s.Start, in + s.Start + s.Length, out + at);
    at += s.Length;
  }
}

// Formats through a row of one cell, so a string list gets the same text as a TUtdfRow would.
void TUtdfBasicTable::PutStringInStringList(QStringList& Cells, const TUTDFColumnRecord& UTDFColumn,
                                            const QString& AStr) const {
  if (!IsWritten(UTDFColumn)) return;
  TUtdfRow row;
  PutString(row, UTDFColumn, AStr);
  putCell(Cells, UTDFColumn.ColNumber, row.Cell(UTDFColumn.ColNumber).toString());
}

void TUtdfBasicTable::PutNumberInStringList(QStringList& Cells, const TUTDFColumnRecord& UTDFColumn,
                                            double MetricConversionFactor, TUtdfFormatFlagSet FormatFlags,
                                            TDecimalPointIndex DecimalPlace, double Num) const {
  // The same tests as in PutNumber, made here as well: without them a value that is not present
  // would replace a cell already filled with an empty string.
  if (!IsWritten(UTDFColumn) || !UtdfValuePresent(Num) || !std::isfinite(Num)) return;
  TUtdfRow row;
  PutNumber(row, UTDFColumn, MetricConversionFactor, FormatFlags, DecimalPlace, Num);
  putCell(Cells, UTDFColumn.ColNumber, row.Cell(UTDFColumn.ColNumber).toString());
}

void TUtdfBasicTable::PutByteArrayInStringList(QStringList& Cells, const TUTDFColumnRecord& UTDFColumn, TSignIndex Sign,
                                               const TPackedByteArray& ByteArray) const {
  if (!IsWritten(UTDFColumn)) return;
  TUtdfRow row;
  PutByteArray(row, UTDFColumn, Sign, ByteArray);
  putCell(Cells, UTDFColumn.ColNumber, row.Cell(UTDFColumn.ColNumber).toString());
}

// In aligned files column 1 is padded on the right and the others on the left: at width 6 "NBL"
// becomes "NBL   " in column 1 and "   NBL" elsewhere. Text longer than the width is not cut, so
// it pushes the rest of the row along.
template <class Text>
void TUtdfBasicTable::putText(TUtdfRow& Row, const TUTDFColumnRecord& UTDFColumn, Text AStr) const {
  if (!IsWritten(UTDFColumn)) return;
  QString& t = Row.Text();
  const qsizetype start = t.size();
  if (FileIsColumnAligned) {
    const qsizetype pad = std::max<qsizetype>(UTDFColumn.ColWidth - AStr.size(), 0);
    if (UTDFColumn.ColNumber == 1) {
      t.append(AStr);
      t.resize(t.size() + pad, u' ');
    } else {
      t.resize(t.size() + pad, u' ');
      t.append(AStr);
    }
  } else {
    t.append(AStr);
    t.append(u',');
  }
  Row.Close(UTDFColumn.ColNumber, start);
}

void TUtdfBasicTable::PutString(TUtdfRow& Row, const TUTDFColumnRecord& UTDFColumn, QStringView AStr) const {
  putText(Row, UTDFColumn, AStr);
}

void TUtdfBasicTable::PutString(TUtdfRow& Row, const TUTDFColumnRecord& UTDFColumn, QLatin1String AStr) const {
  putText(Row, UTDFColumn, AStr);
}

// Writes nothing for a value that is absent or not finite, so a blank that BeginRow has put there
// stays.
void TUtdfBasicTable::PutNumber(TUtdfRow& Row, const TUTDFColumnRecord& UTDFColumn, double MetricConversionFactor,
                                TUtdfFormatFlagSet FormatFlags, TDecimalPointIndex DecimalPlace, double Num) const {
  if (!IsWritten(UTDFColumn) || !UtdfValuePresent(Num) || !std::isfinite(Num)) return;
  // A factor of 0 marks a number that is not converted. The tests for zero and for decimals below
  // see the converted value.
  if (MetricConversionFactor != 0 && UtdfState().UtdfMetricUnits) Num *= MetricConversionFactor;
  QString& t = Row.Text();
  const qsizetype start = t.size();
  // A suppressed zero still fills its cell, with blanks or a bare comma, so the columns after it
  // keep their places.
  if ((FormatFlags & FormatFlag(FFSuppressZeroes)) && Num == 0) {
    if (FileIsColumnAligned)
      t.resize(t.size() + std::max(UTDFColumn.ColWidth, 0), u' ');
    else
      t.append(u',');
    Row.Close(UTDFColumn.ColNumber, start);
    return;
  }
  // The high-precision form in aligned files gives up one decimal for a minus sign, so 1.23456789
  // and -1.2345678 take the same ten characters. Two decimals lose a final zero further down: 0.50
  // prints as 0.5 and 2.00 as 2.0, while 0.25 stays.
  int decimals = 0;
  if (FormatFlags & FormatFlag(FFHighPrecision))
    decimals = FileIsColumnAligned ? (Num < 0 ? 7 : 8) : 9;
  else if (DecimalPlace == DPAlways || DecimalPlace == DPSometimes)
    decimals = 1;
  else if (DecimalPlace == DPHundredths)
    decimals = 2;
  const bool overridden = (FormatFlags & FormatFlag(FFOverridden)) != 0;
  if (overridden && !FileIsColumnAligned) t.append(u'*');
  // Marks where the digits begin, after a star if there is one; the trimming below must look at
  // the number alone.
  const qsizetype number = t.size();
  AppendFixed(t, Num, decimals, FormatSettings);
  // The tenth is judged after rounding, so that float noise (25.97 for 26)
  // never decides the form: a value always prints the same way. Negative
  // values keep their tenth too.
  if (DecimalPlace == DPHundredths && !(FormatFlags & FormatFlag(FFHighPrecision)) &&
      QStringView(t).mid(number).endsWith(u'0'))
    t.chop(1);
  // Both 25.97 and 26.04 are rounded to "26.0" and end as "26", while 26.5 keeps its tenth. A
  // small negative such as -0.04 goes from "-0.0" to "-0", and is then replaced by a plain "0".
  if (DecimalPlace == DPSometimes && !(FormatFlags & FormatFlag(FFHighPrecision)) &&
      QStringView(t).mid(number).endsWith(u".0")) {
    t.chop(2);
    if (QStringView(t).mid(number) == u"-0") {
      t.truncate(number);
      t.append(u'0');
    }
  }
  if (FileIsColumnAligned) {
    // The star of an overridden value takes the last of the padding blanks, so the width does not
    // change: 12.5 at width 6 becomes " *12.5".
    const qsizetype pad = std::max<qsizetype>(UTDFColumn.ColWidth - (t.size() - number), 0);
    if (pad > 0) {
      t.insert(number, QString(pad, u' '));
      if (overridden) t[number + pad - 1] = u'*';
    } else if (overridden) {
      // No blank left before the number: the last blank in it, if any.
      const qsizetype lastBlank = QStringView(t).mid(number).lastIndexOf(u' ');
      if (lastBlank >= 0) t[number + lastBlank] = u'*';
    }
  } else {
    t.append(u',');
  }
  Row.Close(UTDFColumn.ColNumber, start);
}

// Packs a list of small numbers into one character each, after an optional sign: 0 to 9 as digits,
// then letters from A for 10 to Y for 34. The list 2, 0, 12, 0 gives "20C".
void TUtdfBasicTable::PutByteArray(TUtdfRow& Row, const TUTDFColumnRecord& UTDFColumn, TSignIndex Sign,
                                   const TPackedByteArray& ByteArray) const {
  if (!IsWritten(UTDFColumn)) return;
  QString& t = Row.Text();
  const qsizetype start = t.size();
  if (Sign == SINegative)
    t.append(u'-');
  else if (Sign == SIPositive)
    t.append(u'+');
  // Zeros up to the last non-zero value keep their places, so that the reader
  // (which keeps positions) gets the same list back; a list of zeros is "0".
  int last = 0;
  for (int i = 0; i < int(ByteArray.size()); ++i)
    if (ByteArray[size_t(i)] != 0) last = i;
  for (int i = 0; i <= last; ++i) {
    const uint8_t b = ByteArray[size_t(i)];
    if (b <= 9)
      t.append(QChar(u'0' + b));
    else if (b <= 34)
      t.append(QChar(u'A' + (b - 10)));
  }
  // Padded on the left in column 1 as well, unlike text, and with the sign counted in the width.
  if (FileIsColumnAligned) {
    const qsizetype pad = std::max<qsizetype>(UTDFColumn.ColWidth - (t.size() - start), 0);
    if (pad > 0) t.insert(start, QString(pad, u' '));
  } else {
    t.append(u',');
  }
  Row.Close(UTDFColumn.ColNumber, start);
}

// Starts a row with the node's ID and a blank in each other column that is written. Values put
// afterwards take over the slots of their blanks, so columns that get no value still hold their
// place.
void TUtdfBasicTable::BeginRow(TUtdfRow& Row, const TUtdfIntersection& UtdfIntersection) const {
  Row.Clear();
  PutNumber(Row, UTDFColumns[0], 0, 0, DPNever, UtdfIntersection.IDNumber);
  for (size_t i = 1; i < UTDFColumns.size(); ++i) {
    const TUTDFColumnRecord& c = UTDFColumns[i];
    if (!IsWritten(c) || !Row.IsEmpty(c.ColNumber)) continue;
    if (FileIsColumnAligned)
      Row.Put(c.ColNumber, QString(std::max(c.ColWidth, 0), u' '));
    else
      Row.Put(c.ColNumber, u",");
  }
}

void TUtdfBasicTable::SaveToLines(TUtdfLineBuffer& Lines, TUtdfIntersection* UtdfIntersection, int Index) {
  QStringList lines;
  SaveToStringList(lines, UtdfIntersection, Index);
  for (const QString& l : lines) Lines.Append(l);
}

// Completes the cells rather than starting them afresh: the ID is put in its column, and only
// cells that do not exist yet or are empty get a blank, so values a caller has put there before
// stay. A null node adds nothing.
void TUtdfBasicTable::SaveToStringList(QStringList& Cells, TUtdfIntersection* UtdfIntersection, int) {
  if (!UtdfIntersection) return;
  PutNumberInStringList(Cells, UTDFColumns[0], 0, 0, DPNever, UtdfIntersection->IDNumber);
  for (size_t i = 1; i < UTDFColumns.size(); ++i) {
    const TUTDFColumnRecord& c = UTDFColumns[i];
    if (!IsWritten(c)) continue;
    if (Cells.size() < c.ColNumber || Cells.at(c.ColNumber - 1).isEmpty())
      putCell(Cells, c.ColNumber, blankCell(FileIsColumnAligned, c.ColWidth));
  }
}

// The size of UTDFColumns is the answer for "none", so test the result before using it as an
// index. Columns with number 0 are passed over, which means that a suppressed column is not found
// again.
int TUtdfBasicTable::GetUTDFColumnWith(ApproachDirectionIndex ApproachDirection,
                                       ApproachLaneGroupIndex ApproachLaneGroup) const {
  for (size_t i = 0; i < UTDFColumns.size(); ++i) {
    const TUTDFColumnRecord& c = UTDFColumns[i];
    if (c.ValidDirectionAndLane && c.ApproachDirection == ApproachDirection &&
        c.ApproachLaneGroup == ApproachLaneGroup && c.ColNumber != 0)
      return int(i);
  }
  return int(UTDFColumns.size());
}

// Takes out the columns of lane groups that no node needs, by setting their number to 0, which
// IsWritten then refuses. One node is enough to keep a column: through the lane group itself, a
// marked left out-leg phase if asked for, or a volume above 0 in its first volume record. Run it
// after MapUTDFColumnsFromDefault, which would number the columns again.
void TUtdfBasicTable::SuppressUTDFColumnsWithNoLaneGroups(bool KeepLeftOutLegPhases) {
  for (int d = 0; d < kApproachDirectionCount; ++d)
    for (int g = 0; g < kApproachLaneGroupCount; ++g) {
      const auto dir = ApproachDirectionIndex(d);
      const auto group = ApproachLaneGroupIndex(g);
      bool used = false;
      for (const auto& node : UtdfIntersections()) {
        used = node->HasLaneGroup(dir, group) || (KeepLeftOutLegPhases && node->MarksLeftOutLegPhase(dir, group)) ||
               (!node->VolumeData.empty() && node->VolumeData.front().Volume[size_t(g)][size_t(d)] > 0);
        if (used) break;
      }
      if (used) continue;
      const int i = GetUTDFColumnWith(dir, group);
      // Index 0 is the ID column and is never suppressed; an index equal to the size means no
      // column was found.
      if (i > 0 && i < int(UTDFColumns.size())) UTDFColumns[size_t(i)].ColNumber = 0;
    }
}

void TUtdfBasicTable::ClearUTDFColumnNumbers() {
  for (TUTDFColumnRecord& c : UTDFColumns) c.ColNumber = 0;
}

// Puts the labels through the same cell formatting as text values, so in aligned files they get
// the column widths. The cells bring their own commas, hence the join with nothing between, and
// the last comma is taken off.
QString TUtdfBasicTable::GetColumnLabelLine() const {
  QStringList cells;
  for (const TUTDFColumnRecord& c : UTDFColumns) PutStringInStringList(cells, c, c.ColLabel);
  QString line = cells.join(QString());
  if (line.endsWith(u',')) line.chop(1);
  return line;
}

// Reads a date in the user's short format, bent to fit the text. Text without the separator has
// each non-digit turned into one: with "/" as separator "3.15.2024" becomes "3/15/2024".
void TUtdfBasicTable::GetDateFromLabel(const QString& DateStr, TDateTime& Date, bool& ShowedConvertErrMsg,
                                       TDateTime DefaultDate) const {
  const QChar sep = FormatSettings.DateSeparator;
  QString text = DateStr;
  if (!text.contains(sep))
    for (QChar& c : text)
      if (!c.isDigit()) c = sep;
  QString format = FormatSettings.ShortDateFormat;
  const qsizetype firstSep = text.indexOf(sep);
  const qsizetype firstLength = firstSep < 0 ? text.size() : firstSep;
  // Three or more characters in front mean the year comes first. Reversing "MM/dd/yyyy" gives
  // "yyyy/dd/MM", which is enough because UtdfStrToDate goes by the first letter and then takes
  // month before day: "2024/3/15" is 15 March.
  if (firstLength >= 3 && !format.startsWith(u'y', Qt::CaseInsensitive))
    std::reverse(format.begin(), format.end());
  else if (firstLength == 2)
    format.replace(QStringLiteral("yyyy"), QStringLiteral("yy"), Qt::CaseInsensitive);
  try {
    Date = UtdfStrToDate(text, format, sep);
  } catch (const EConvertError&) {
    Date = DefaultDate;
    // The text as the file has it, not as adjusted for the conversion.
    SetGlobalErrorMsg(QStringLiteral("'%1' is not a valid date").arg(DateStr), QStringLiteral("GetDateFromLabel"),
                      kUtdfDateErrorCode, kUtdfHelpContext, mtError);
    // Each failure is recorded, but the message box comes up once for as long as the caller passes
    // the same flag along.
    if (!ShowedConvertErrMsg) {
      ShowGlobalErrorMessage();
      ShowedConvertErrMsg = true;
    }
  }
}

// Appends the title, labels and rows of a separate file. FileIsColumnAligned must be set by then,
// as FileBytes does.
void TUtdfBasicTable::SaveTableToStringList(QStringList& Lines) {
  MapUTDFColumnsFromDefault(0);
  // Trimming starts here, so lines the list already held are left as they are.
  const qsizetype title = Lines.size();
  Lines.append(GetHeader(0));
  Lines.append(GetColumnLabelLine());
  TUtdfLineBuffer rows;
  for (const auto& node : UtdfIntersections()) SaveToLines(rows, node.get(), 0);
  Lines += rows.ToStringList();
  trimTail(Lines, title);
}

void TUtdfBasicTable::SaveTableToNewStringList(QStringList& Lines) {
  // A blank first line stands for the lines already there: a section after
  // them begins with an empty line.
  const qsizetype before = Lines.isEmpty() ? 0 : 1;
  TUtdfLineBuffer out;
  // This line makes the buffer non-empty, and so SaveTableToNewLines puts its separating empty
  // line before the first section too.
  if (before) out.Append(QStringView());
  SaveTableToNewLines(out);
  Lines += out.ToStringList(before);
}

// Writes sections for k from 0 until GetTableStartString has no name to give. The rows gather in a
// buffer of their own, because which columns can go is known only when the last row is there.
void TUtdfBasicTable::SaveTableToNewLines(TUtdfLineBuffer& Lines) {
  TUtdfLineBuffer table;
  for (int k = 0;; ++k) {
    const QString start = GetTableStartString(k);
    if (start.isEmpty()) break;
    if (!Lines.IsEmpty()) Lines.Append(QStringView());
    Lines.Append(start);
    FileIsColumnAligned = false;
    // Each section is numbered afresh, so a column cleared for one does not stay cleared for the
    // next.
    MapUTDFColumnsFromDefault(k);
    Lines.Append(GetHeader(k));
    table.Clear();
    // About what the lanes of a signal take, the largest table.
    table.Reserve(UtdfIntersections().Count() * 1536, UtdfIntersections().Count() * 40);
    table.Append(GetColumnLabelLine());
    for (const auto& node : UtdfIntersections()) SaveToLines(table, node.get(), k);
    DropUtdfColumnsWithoutValues(table, Lines, true);
  }
}

namespace {

// Calls Each(index, field) for every field of a comma line, as
// SplitUtdfCommaLine gives them: views into the line itself, or, for a line
// with a double quote (whose fields lose their quotes), into its split
// fields. Splitting every line into fresh strings cost most of an export.
template <class Each>
void forEachUtdfField(QStringView line, Each each) {
  if (line.contains(u'"')) {
    const QStringList fields = SplitUtdfCommaLine(line.toString());
    for (qsizetype f = 0; f < fields.size(); ++f) each(f, QStringView(fields.at(f)));
    return;
  }
  if (line.isEmpty()) return;  // no fields
  // Fields are a few characters: a plain loop beats a search call per field.
  const char16_t* text = line.utf16();
  const qsizetype n = line.size();
  qsizetype i = 0;
  // The loop ends on the field that reaches the end of the line, so a final comma yields one more,
  // empty field: "a,b," has three.
  for (qsizetype f = 0;; ++f) {
    qsizetype comma = i;
    while (comma < n && text[comma] != u',') ++comma;
    each(f, line.mid(i, comma - i));
    if (comma == n) break;
    i = comma + 1;
  }
}

}  // namespace

// Works on the lines from Label to the end and leaves those before it alone. Trim is off, so one
// line comes out for each that went in, and the results can be put back by index.
void DropUtdfColumnsWithoutValues(QStringList& Lines, qsizetype Label) {
  if (Label < 0 || Label >= Lines.size()) return;
  TUtdfLineBuffer table, out;
  for (qsizetype r = Label; r < Lines.size(); ++r) table.Append(Lines.at(r));
  DropUtdfColumnsWithoutValues(table, out, false);
  for (qsizetype r = 0; r < out.Count(); ++r) Lines[Label + r] = out.Line(r).toString();
}

// Two passes: the first finds the columns with a value, the second copies the lines without the
// others. From "IntID,A,B", "5,,7" and "6, ,8" column A goes, leaving "IntID,B", "5,7" and "6,8".
void DropUtdfColumnsWithoutValues(const TUtdfLineBuffer& Table, TUtdfLineBuffer& Out, bool Trim) {
  if (Table.IsEmpty()) return;
  // Columns without a value in any data line go, label included.
  std::vector<bool> used;
  qsizetype width = 0;
  for (qsizetype r = 0; r < Table.Count(); ++r)
    forEachUtdfField(Table.Line(r), [&](qsizetype f, QStringView field) {
      width = std::max(width, f + 1);
      if (used.size() <= size_t(f)) used.resize(size_t(f) + 1, false);
      if (r > 0 && !used[size_t(f)] && hasNonWhiteSpace(field)) used[size_t(f)] = true;
    });
  used.resize(size_t(width), false);
  if (Table.Count() == 1) std::fill(used.begin(), used.end(), true);  // no data line: every column stays
  const bool allUsed = std::all_of(used.begin(), used.end(), [](bool u) { return u; });

  QString& text = Out.Text();
  for (qsizetype r = 0; r < Table.Count(); ++r) {
    const QStringView line = Table.Line(r);
    const qsizetype start = text.size();
    // A line without quotes is its own text when no column goes.
    if (allUsed && !line.contains(u'"')) {
      text.append(line);
    } else {
      bool first = true;
      forEachUtdfField(line, [&](qsizetype f, QStringView field) {
        if (!used[size_t(f)]) return;
        if (!first) text.append(u',');
        first = false;
        // Splitting took the quotes off, so a field holding a comma or a quote must get them back
        // or it would read as several fields.
        if (field.contains(u',') || field.contains(u'"'))
          text.append(QuoteUtdfField(field.toString()));
        else
          text.append(field);
      });
    }
    if (Trim) {
      // Stops at this line's own start, so commas belonging to lines written before are not
      // touched.
      qsizetype n = text.size();
      while (n > start && text.at(n - 1) == u',') --n;
      text.truncate(n);
      // The text is back at its length before this line, and without EndLine the next line simply
      // takes its place.
      if (n == start) continue;  // a line left empty goes
    }
    Out.EndLine();
  }
}

// The whole file as it will stand on disk: Windows-1252 text with a CR LF after each line, the
// last included. The name's suffix decides the layout.
QByteArray TUtdfBasicTable::FileBytes(const QString& FileName) {
  FileIsColumnAligned = IsColumnAlignedUtdfFileName(FileName);
  QStringList lines;
  SaveTableToStringList(lines);
  QByteArray bytes;
  for (const QString& line : lines) bytes += EncodeWindows1252(line) + "\r\n";
  return bytes;
}

// True when the file may be written: it does not exist, asking is switched off, or the user
// agrees. "Yes to all" clears WarnOnOverwrite, so later saves given the same variable do not ask.
bool TUtdfBasicTable::MayOverwrite(const QString& FileName, bool& WarnOnOverwrite) {
  if (!WarnOnOverwrite || !QFileInfo::exists(FileName)) return true;
  const int answer = MessageDlg(
      QStringLiteral("The UTDF file\r\n\t\"%1\"\r\nalready exists.\r\nOverwrite existing file?").arg(FileName),
      mtConfirmation, btn(mbYes) | btn(mbNo) | btn(mbYesToAll) | btn(mbHelp), kUtdfHelpContext);
  if (answer == mrYesToAll) WarnOnOverwrite = false;
  return answer == mrYes || answer == mrYesToAll;
}

// False covers an empty name, a refused overwrite and a failed write. Only the failed write gives
// a reason: in Why when the caller passes it, otherwise in a message to the user.
bool TUtdfBasicTable::SaveToFile(const QString& FileName, bool& WarnOnOverwrite, QString* Why) {
  if (FileName.isEmpty()) return false;
  if (!MayOverwrite(FileName, WarnOnOverwrite)) return false;
  // Written to a temporary file first: a failed write leaves the old file whole.
  QString why;
  if (!WriteFileAtomically(FileName, FileBytes(FileName), &why)) {
    if (Why)
      *Why = QStringLiteral("\"%1\": %2").arg(FileName, why);
    else
      tellUser(QStringLiteral("Cannot write the UTDF file\r\n\t\"%1\"\r\n%2.\r\nSkipping file.").arg(FileName, why));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

bool GetNextNonBlankLine(const QStringList& Lines, qsizetype& Index, QString& Line) {
  // Only a line of length 0 is blank here; one holding spaces is returned. Index ends after the
  // returned line, and at the end of the list Line is cleared.
  while (Index < Lines.size()) {
    Line = Lines.at(Index++);
    if (!Line.isEmpty()) return true;
  }
  Line.clear();
  return false;
}

// IntPos counts from 1, and lower values are taken as 1. Leading white space is skipped and
// reading stops at the first non-digit: "  12ab" gives 12. Without a digit in that place, as for
// "-5", the result is 0.
int GetIntegerStartingAtPos(const QString& DataLine, int IntPos) {
  qsizetype i = std::max(IntPos, 1) - 1;
  while (i < DataLine.size() && DataLine.at(i).isSpace()) ++i;
  int64_t value = 0;
  bool any = false;
  while (i < DataLine.size() && DataLine.at(i) >= u'0' && DataLine.at(i) <= u'9') {
    // Capped at each digit, so value times ten always fits the 64 bits however long the number is.
    value = std::min<int64_t>(value * 10 + (DataLine.at(i).unicode() - u'0'), std::numeric_limits<int32_t>::max());
    any = true;
    ++i;
  }
  return any ? int(value) : 0;
}

// Looks at the splits of the timing plans as well as the phasing data, since either list may be
// the longer one; without nodes the answer is 0.
int GetMaximumNumberOfPhases() {
  int most = 0;
  for (const auto& node : UtdfIntersections()) {
    most = std::max(most, int(node->PhasingData.size()));
    for (const TUtdfTimingPlan& plan : node->TimingPlan) most = std::max(most, int(plan.Split.size()));
  }
  return most;
}

bool IsColumnAlignedUtdfFileName(const QString& FileName) {
  return QFileInfo(FileName).suffix().compare(QStringLiteral("dat"), Qt::CaseInsensitive) == 0;
}

// Shortens labels of diagonal directions: "NEBL" becomes "NEL". In "NBL" the B is the second
// character, so the label stays as it is.
void AdjustLaneLabel(QString& ColLabel) {
  if (ColLabel.size() >= 3 && ColLabel.at(1) != u'B' && ColLabel.at(2) == u'B') ColLabel.remove(2, 1);
}

// Warns about each bracketed name that is not among KnownSections, compared without regard to
// case. The indexes returned count from 0, while the messages count lines from 1.
std::vector<qsizetype> ReportUnknownUtdfSections(const QStringList& Lines, const QStringList& KnownSections,
                                                 const QString& FileName) {
  std::vector<qsizetype> unknown;
  for (qsizetype i = 0; i < Lines.size(); ++i) {
    QString line = Lines.at(i);
    // Commas go before the test for the closing bracket, so that "[Name],,," is still seen as a
    // section.
    removeTrailingCommas(line);
    line = line.trimmed();
    if (line.size() < 3 || !line.startsWith(u'[') || !line.endsWith(u']')) continue;
    if (KnownSections.contains(line, Qt::CaseInsensitive)) continue;
    unknown.push_back(i);
    SetGlobalErrorMsg(QStringLiteral("The section %1 is not read.\r\nUTDF file \"%2\", line %3.")
                          .arg(line.left(80), FileName)
                          .arg(i + 1),
                      QStringLiteral("ReportUnknownUtdfSections"), kUtdfDamagedFileCode, kUtdfHelpContext, mtWarning);
  }
  return unknown;
}

// Takes two or three parts of one to four plain digits and throws EConvertError for anything else.
// Of the format only the order of the parts is used, not its letter counts.
TDateTime UtdfStrToDate(const QString& Text, const QString& ShortDateFormat, QChar DateSeparator) {
  const auto invalid = [&Text] { return EConvertError(QStringLiteral("'%1' is not a valid date").arg(Text)); };
  const QStringList parts = Text.trimmed().split(DateSeparator);
  if (parts.size() < 2 || parts.size() > 3) throw invalid();
  std::array<int, 3> values{};
  std::array<int, 3> digits{};
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString p = parts.at(i).trimmed();
    if (p.isEmpty() || p.size() > 4) throw invalid();
    for (QChar c : p)
      if (c < u'0' || c > u'9') throw invalid();
    values[size_t(i)] = p.toInt();
    digits[size_t(i)] = int(p.size());
  }
  int year = 0, month = 0, day = 0, yearDigits = 4;
  // The clock only for a date without its century (count files hold many dates).
  const auto currentYear = [] {
    int y = 0, m = 0, d = 0;
    DecodeDate(Now(), y, m, d);
    return y;
  };
  const DateOrder order = dateOrderOf(ShortDateFormat);
  // Day and month alone mean the current year. A year-first format has no year to read here, so it
  // is taken month first, like MDY.
  if (parts.size() == 2) {
    year = currentYear();
    if (order == DateOrder::DMY) {
      day = values[0];
      month = values[1];
    } else {
      month = values[0];
      day = values[1];
    }
  } else if (order == DateOrder::YMD) {
    year = values[0], yearDigits = digits[0], month = values[1], day = values[2];
  } else if (order == DateOrder::DMY) {
    day = values[0], month = values[1], year = values[2], yearDigits = digits[2];
  } else {
    month = values[0], day = values[1], year = values[2], yearDigits = digits[2];
  }
  if (yearDigits <= 2) {
    // Within fifty years before the current one to fifty after, as Windows
    // reads two-digit years.
    const int century = currentYear() - 50;
    // With 2030 as the current year the window starts at 1980: 80 becomes 1980, while 79 first
    // becomes 1979, lies before the window and moves to 2079.
    year += century / 100 * 100;
    if (year < century) year += 100;
  }
  TDateTime result = 0;
  // Catches what the digit tests let through, such as month 13 or 31 April.
  if (!TryEncodeDate(year, month, day, result)) throw invalid();
  return result;
}
