/*
 * Turns the bytes of a text table into lines and fields, and works out from the content how its
 * columns are to be read. The lines are held twice, raw for the signature check and trimmed for
 * reading. TTextTable::SetLayout fixes the header count and separator, and the data rows, field
 * count and cells all follow from these. The presets share that table: each sets the layout before
 * it looks at cells, then writes column codes into the caller's mapping. The layout they leave
 * behind is part of their result, which the caller reads back from the table.
 */
#include "triplog/TripLogTextTable.h"

#include <QRegularExpression>

#include <QStringDecoder>

#include "documents/DelimitedColumns.h"
#include "triplog/TripLogSignature.h"

namespace {

// The order is fixed: these indices are kept in stored settings, and 0, 1 and 2 are written as
// plain numbers for comma, tab and blank elsewhere.
const char16_t kTtSeparators[kTableSeparatorCount] = {u',', u'\t', u' ', u';', u'#', u'$', u'%', u'|'};

// Windows-1252 in 0x80-0x9F (0 where the code page leaves a hole: Latin-1).
const char16_t kTtCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Each byte gives exactly one character, so the string can be sized beforehand and left
// uninitialised. Byte 0x80 becomes 0x20AC, while 0x81, a hole in the table, keeps its own value.
QString ttDecodeCp1252(QByteArrayView Bytes) {
  QString out(Bytes.size(), Qt::Uninitialized);
  QChar* d = out.data();
  for (const char c : Bytes) {
    const uchar u = uchar(c);
    *d++ = QChar(u >= 0x80 && u < 0xA0 && kTtCp1252High[u - 0x80] ? kTtCp1252High[u - 0x80] : char16_t(u));
  }
  return out;
}

// A byte order mark decides the encoding when there is one. Otherwise the bytes are tried as
// UTF-8, and a single invalid sequence sends the whole text through Windows-1252.
QString ttDecodeTableText(const QByteArray& Bytes) {
  if (Bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(Bytes.constData() + 3, Bytes.size() - 3);
  if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF")) {
    QStringDecoder decoder(QStringDecoder::Utf16, QStringDecoder::Flag::Default);
    return decoder(Bytes);
  }
  // Stateless makes a sequence cut off at the end of the bytes count as an error. A decoder with
  // state would hold it back for a next call that does not come.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(Bytes);
  if (!utf8.hasError()) return text;
  return ttDecodeCp1252(Bytes);
}

bool ttIsTrimmedAtEnd(QChar c) { return c == u' ' || c == u'\t' || c == u','; }

bool ttHasLetter(QStringView s) {
  for (const QChar c : s)
    if (c.isLetter()) return true;
  return false;
}

bool ttHasDigit(QStringView s) {
  for (const QChar c : s)
    if (c.isDigit()) return true;
  return false;
}

int ttLetterCount(QStringView s) {
  int n = 0;
  for (const QChar c : s)
    if (c.isLetter()) ++n;
  return n;
}

// Trims outside the quotes and again inside them, and removes one pair at most. A lone quote
// character stays, because the length must be at least 2.
QString ttStripEnclosingQuotes(QString s) {
  s = s.trimmed();
  if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"') s = s.mid(1, s.size() - 2);
  return s.trimmed();
}

}  // namespace

// An index out of range gives the comma, so callers need no check of their own.
QChar TableSeparatorChar(int Index) {
  return QChar(Index >= 0 && Index < kTableSeparatorCount ? kTtSeparators[Index] : kTtSeparators[0]);
}

// Gives -1 for a character that is not in the list; callers that need an index must handle that.
int TableSeparatorIndex(QChar Separator) {
  for (int i = 0; i < kTableSeparatorCount; ++i)
    if (Separator == QChar(kTtSeparators[i])) return i;
  return -1;
}

// Accepts LF, CR and CR LF endings, also mixed. Empty lines inside the text are kept, since the
// signature check works on the raw lines. "a\r\nb\n" gives "a" and "b", with no empty line after
// the final break.
QStringList ReadTableTextLines(const QByteArray& Bytes) {
  const QString text = ttDecodeTableText(Bytes);
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c != u'\n' && c != u'\r') continue;
    lines << text.mid(start, i - start);
    // Steps over the LF of a CR LF pair; without this each such ending would add an empty line.
    if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < n) lines << text.mid(start);
  return lines;
}

// Changes Lines in place: blanks, tabs and commas at line ends go, lines left empty are removed,
// and a signature line at the bottom is taken off and its value returned. Trimming also drops
// empty trailing fields, so rows of one table can differ in field count.
QString PrepareTableLines(QStringList& Lines) {
  // Runs from the end so that removing a line does not shift those still to be looked at.
  for (qsizetype i = Lines.size() - 1; i >= 0; --i) {
    QString& line = Lines[i];
    qsizetype end = line.size();
    while (end > 0 && ttIsTrimmedAtEnd(line[end - 1])) --end;
    if (end == 0)
      Lines.removeAt(i);
    else if (end < line.size())
      line.truncate(end);
  }
  QString signature;
  if (!Lines.isEmpty() && Lines.back().toLower().contains(QLatin1String("ure: "))) {
    const QString& last = Lines.back();
    // The value starts after the first ": " of the line. The test above found "ure: ", so this
    // search cannot fail.
    signature = last.mid(last.indexOf(QLatin1String(": ")) + 2).trimmed();
    Lines.removeLast();
  }
  return signature;
}

// Every line must match, with exactly seven decimals in both numbers, so one header line is enough
// to refuse the table. "45.1234567,-7.1234567,ID:12,Home" fits; the ID part may be absent. An
// empty list gives false.
bool IsOwnCoordinateTable(const QStringList& Lines) {
  static const QRegularExpression own(
      QStringLiteral("^-?\\d{1,2}\\.\\d{7},-?\\d{1,3}\\.\\d{7}(,ID:-?\\d+(,.*)?)?$"));
  if (Lines.isEmpty()) return false;
  for (const QString& line : Lines)
    if (!own.match(line).hasMatch()) return false;
  return true;
}

bool IsSemicolonTable(const QStringList& Lines) {
  // Semicolons per line: the count most lines hold.
  std::vector<qsizetype> counts;
  qint64 semicolons = 0, commas = 0;
  bool decimalCommas = true;
  for (const QString& line : Lines) {
    if (line.trimmed().isEmpty()) continue;
    counts.push_back(line.count(QLatin1Char(';')));
    semicolons += counts.back();
    for (qsizetype i = 0; i < line.size(); ++i)
      if (line[i] == u',') {
        ++commas;
        // One comma that does not stand between two digits settles this for the whole table:
        // "45,5" keeps the flag, "Main St, North" clears it.
        decimalCommas = decimalCommas && i > 0 && i + 1 < line.size() && line[i - 1].isDigit() && line[i + 1].isDigit();
      }
  }
  if (counts.empty() || semicolons == 0) return false;
  std::vector<qsizetype> sorted = counts;
  std::sort(sorted.begin(), sorted.end());
  qsizetype mode = 0, best = 0;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    // Sorting has put equal counts next to each other, so each run is one count and its length the
    // number of lines with it. Lines without a semicolon cannot become the mode, but they still
    // weigh in the nine tenths below: of 20 lines, 18 must agree.
    if (sorted[i] > 0 && qsizetype(j - i) > best) best = qsizetype(j - i), mode = sorted[i];
    i = j;
  }
  // Nearly every line holds as many; the commas, if any, are fewer or all
  // decimal commas (the lists of a locale that writes "45,5").
  return mode > 0 && best * 10 >= qsizetype(counts.size()) * 9 && (commas < semicolons || decimalCommas);
}

// Restored is the answer when commas and tabs come out even, for example when the lines hold
// neither. A semicolon table is settled first, because its decimal commas would otherwise count
// towards the comma.
int GuessTableSeparator(const QStringList& Lines, int Restored) {
  if (IsSemicolonTable(Lines)) return TableSeparatorIndex(QLatin1Char(';'));
  qint64 tabs = 0, commas = 0, blanks = 0;
  qint64 tabLines = 0, commaLines = 0, blankLines = 0;
  for (const QString& line : Lines) {
    qint64 t = 0, c = 0, b = 0;
    for (const QChar ch : line) {
      if (ch == u'\t')
        ++t;
      else if (ch == u',')
        ++c;
      else if (ch == u' ')
        ++b;
    }
    tabs += t, commas += c, blanks += b;
    tabLines += t > 0, commaLines += c > 0, blankLines += b > 0;
  }
  // Keeps the divisor at 1 or more when no line holds the character.
  auto atLeastOne = [](qint64 x) { return x < 2 ? qint64(1) : x; };
  // The average is taken over the lines that hold the character, so title lines without one do not
  // lower it. The division is whole: 11 commas on 4 lines give 2.
  const qint64 tabAverage = tabs / atLeastOne(tabLines);
  const qint64 commaAverage = commas / atLeastOne(commaLines);
  int selected = Restored;
  if (tabAverage < commaAverage)
    selected = 0;
  else if (commaAverage < tabAverage)
    selected = 1;
  // Blanks win only when commas and tabs are both rare and fewer per line. With 40 lines holding
  // blanks, fewer than 5 lines may hold commas, and fewer than 5 tabs; the blank average must also
  // exceed both others.
  if (std::max(tabLines, commaLines) < std::min<qint64>(blankLines, 5) &&
      std::max(tabAverage, commaAverage) < blanks / atLeastOne(blankLines))
    selected = 2;
  return selected;
}

namespace {

// Walks the fields of a line; Take(field text) for each. CountTableFields
// follows the same rules without keeping the text.
template <class Take>
void ttWalkFields(QStringView Line, QChar Separator, Take&& take) {
  // Blanks as separator count as one however many stand together, also at the start of the line,
  // so they cannot produce empty fields. With another separator two in a row enclose an empty
  // field.
  const bool blank = Separator == u' ';
  qsizetype i = 0;
  const qsizetype n = Line.size();
  if (blank)
    while (i < n && Line[i] == u' ') ++i;
  if (i >= n) return;
  QString field;
  while (true) {
    field.clear();
    if (i < n && Line[i] == u'"') {
      ++i;
      while (i < n) {
        if (Line[i] == u'"') {
          // A doubled quote inside a quoted field stands for one quote character and does not end
          // the field.
          if (i + 1 < n && Line[i + 1] == u'"') {
            field += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += Line[i++];
      }
    }
    const qsizetype from = i;
    while (i < n && Line[i] != Separator) ++i;
    // Text between a closing quote and the next separator still belongs to the field: "ab"c is
    // read as abc. A quote that is not at the start of a field is an ordinary character.
    field += Line.mid(from, i - from);
    take(field);
    if (i >= n) return;
    ++i;  // the separator
    if (blank) {
      while (i < n && Line[i] == u' ') ++i;
      if (i >= n) return;
    }
  }
}

}  // namespace

void SplitTableLine(QStringView Line, QChar Separator, QStringList& Fields) {
  Fields.clear();
  ttWalkFields(Line, Separator, [&](const QString& f) { Fields << f; });
}

// Must agree with ttWalkFields in every case, since the field count sizes the mapping while the
// cells come from the split. With a comma separator, 1,"a,b", counts three fields, the last one
// empty. SetLayout calls this for each data row, so building no strings saves work.
int CountTableFields(QStringView Line, QChar Separator) {
  // Counting only: the quotes decide where fields end, the text is not kept.
  const bool blank = Separator == u' ';
  qsizetype i = 0;
  const qsizetype n = Line.size();
  if (blank)
    while (i < n && Line[i] == u' ') ++i;
  if (i >= n) return 0;
  int count = 0;
  while (true) {
    if (Line[i] == u'"') {
      ++i;
      while (i < n) {
        if (Line[i] == u'"') {
          if (i + 1 < n && Line[i + 1] == u'"') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    }
    while (i < n && Line[i] != Separator) ++i;
    ++count;
    if (i >= n) return count;
    ++i;
    if (blank) {
      while (i < n && Line[i] == u' ') ++i;
      if (i >= n) return count;
    }
    if (i >= n) return count + 1;  // an empty last field after the separator
  }
}

// Needs the raw lines: the signature covers the text before trimming. Signature is the value
// PrepareTableLines took from the bottom line.
bool TableSignatureMatches(const QStringList& RawLines, const QString& Signature) {
  if (Signature.isEmpty()) return false;
  qsizetype last = RawLines.size() - 1;
  while (last >= 0 && RawLines[last].trimmed().isEmpty()) --last;
  // At least one line has to stand above the signature line.
  if (last < 1) return false;
  // Takes the lines above the last one that is not blank, so the signature line is not part of
  // what it signs.
  const QStringList signedLines = RawLines.mid(0, last);
  return QString::fromLatin1(GetStringsBottomLine(signedLines)) == Signature;
}

// ---------------------------------------------------------------------------

void TTextTable::SetLines(QStringList RawLines) {
  raw_ = std::move(RawLines);
  // The copy is made before PrepareTableLines, which changes its argument; raw_ has to stay as
  // read for SignatureMatches.
  lines_ = raw_;
  signature_ = PrepareTableLines(lines_);
  cachedRow_ = -1;
  SetLayout(headerCount_, separator_);
}

// Header count and separator survive, and the next SetLines lays its lines out with them.
void TTextTable::Clear() {
  raw_.clear();
  lines_.clear();
  signature_.clear();
  fieldCount_ = 0;
  cachedRow_ = -1;
}

bool TTextTable::SignatureMatches() const {
  return !lines_.isEmpty() && TableSignatureMatches(raw_, signature_);
}

// Must run after each change of lines, header count or separator, because it drops the cached row
// and counts the fields anew. The field count is the largest among the data rows; header lines do
// not add to it. Each call goes through all data rows.
void TTextTable::SetLayout(int HeaderLineCount, QChar Separator) {
  headerCount_ = std::clamp(HeaderLineCount, 0, 999);
  separator_ = Separator;
  cachedRow_ = -1;
  fieldCount_ = 0;
  for (int r = 0; r < DataRowCount(); ++r)
    fieldCount_ = std::max(fieldCount_, CountTableFields(lines_[headerCount_ + r], separator_));
}

// Splits a row on demand and keeps only the latest one, so reading several cells of one row splits
// it once. The reference points into that cache and changes its content when another row is asked
// for. A row past the end gives an empty list.
const QStringList& TTextTable::Row(int DataRow) const {
  if (DataRow != cachedRow_) {
    cachedRow_ = DataRow;
    if (DataRow >= 0 && DataRow < DataRowCount())
      SplitTableLine(lines_[headerCount_ + DataRow], separator_, cachedFields_);
    else
      cachedFields_.clear();
  }
  return cachedFields_;
}

// A short row is normal, since trailing separators are trimmed, so a field beyond its end gives an
// empty text.
QString TTextTable::Cell(int DataRow, int Field) const {
  const QStringList& row = Row(DataRow);
  return Field >= 0 && Field < row.size() ? row[Field] : QString();
}

// TitleLine counts from 1 and has to lie within the header. The title is cut to 63 characters.
QString TTextTable::Title(int TitleLine) const {
  if (headerCount_ <= 0 || TitleLine <= 0 || TitleLine > headerCount_ || TitleLine > LineCount()) return QString();
  return ttStripEnclosingQuotes(lines_[TitleLine - 1]).left(63);
}

// StartLine counts from 1. "Start (UTC): 2020-01-02T03:04:05" is cut after ": ", its T becomes a
// blank, and the blank splits it into "2020-01-02" and "03:04:05". Without a blank the whole text
// is the date and the time is empty. When false is returned, both texts are untouched.
bool TTextTable::StartDateTimeStrings(int StartLine, QString& DateText, QString& TimeText) const {
  if (headerCount_ <= 0 || StartLine <= 0 || StartLine > headerCount_ || StartLine > LineCount()) return false;
  QString s = ttStripEnclosingQuotes(lines_[StartLine - 1]);
  const qsizetype colon = s.indexOf(QLatin1String(": "));
  if (colon >= 0) s = s.mid(colon + 2);
  s = s.trimmed();
  s.replace(QLatin1Char('T'), QLatin1Char(' '));
  const qsizetype blank = s.indexOf(QLatin1Char(' '));
  if (blank < 0) {
    DateText = s.trimmed();
    TimeText.clear();
  } else {
    DateText = s.left(blank).trimmed();
    TimeText = s.mid(blank + 1).trimmed();
  }
  return true;
}

// TitleLine, counted from 1, serves as the zero-based start, so the search begins on the line
// below the title. The first hit decides. The result counts from 1, and a hit on the last header
// line, the one with the column labels, gives 0: with 4 headers, index 1 gives 2 and index 3 gives
// 0.
int TTextTable::HeaderLineWithStrInParen(int TitleLine, const QString& Text) const {
  const QString wanted = QLatin1Char('(') + Text.toUpper() + QLatin1Char(')');
  const int headers = std::min(headerCount_, LineCount());
  for (int r = std::max(TitleLine, 0); r < headers; ++r)
    if (lines_[r].toUpper().contains(wanted)) return r + 1 < headerCount_ ? r + 1 : 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Presets

const char* const kTextPresetNames[9] = {"Custom",
                                         "Corvanta",
                                         "USGlobalSat Data Logger",
                                         "GeoStats TravTime & GeoLogger",
                                         "GPS Utility",
                                         "PC-Travel format A",
                                         "PC-Travel format B",
                                         "ArcGIS",
                                         "QStarz (Travel Recorder & QTravel)"};

namespace {

void ttAtLeast(std::vector<int>& Mapping, int N) {
  if (int(Mapping.size()) < N) Mapping.resize(size_t(N), 0);
}

// Grows the mapping as needed; a negative column is ignored.
void ttSetCode(std::vector<int>& Mapping, int Column, int Code) {
  if (Column < 0) return;
  ttAtLeast(Mapping, Column + 1);
  Mapping[size_t(Column)] = Code;
}

// The n-th label (1-based) of a line, upper case; false when missing.
bool ttLabelOf(const QString& Line, int Column, QString& Label) {
  try {
    GetLabelFromColumn(Line, Column, Label);
  } catch (const EDelimitedColumnInvalid&) {
    Label.clear();
    return false;
  }
  // The presets compare with words in capitals, so this conversion makes their label tests
  // independent of case.
  Label = Label.toUpper();
  return true;
}

// The header count may exceed the number of lines, so the smaller of the two picks the line.
QString ttLastHeaderLine(const TTextTable& T) {
  const int h = std::min(T.HeaderLineCount(), T.LineCount());
  return h > 0 ? T.Lines()[h - 1] : QString();
}

// With a white-space separator, the label line's blanks and tabs after a
// non-blank character become commas, so that its labels can be told apart.
QString ttLabelLine(const TTextTable& T) {
  QString line = ttLastHeaderLine(T);
  if (T.Separator() == u' ' || T.Separator() == u'\t') {
    // A run of blanks yields one comma, because the second blank then follows a comma and is left
    // alone: "Date  Time Lat" becomes "Date, Time,Lat". Starting at 1 keeps a leading blank from
    // making an empty first label.
    for (qsizetype i = 1; i < line.size(); ++i)
      if ((line[i] == u' ' || line[i] == u'\t') && line[i - 1] != u' ' && line[i - 1] != u'\t' &&
          line[i - 1] != u',')
        line[i] = u',';
  }
  return line;
}

QString ttFirstCell(const TTextTable& T, int Column) { return T.Cell(0, Column); }

bool ttFirstCellIs(const TTextTable& T, int Column, const char* Text) {
  return ttFirstCell(T, Column).trimmed().compare(QLatin1String(Text), Qt::CaseInsensitive) == 0;
}

bool ttFirstCellHas(const TTextTable& T, int Column, const char* Text) {
  return ttFirstCell(T, Column).contains(QLatin1String(Text));
}

void ttSetHeaderCount(TTextTable& T, int Count, QChar Separator) { T.SetLayout(Count, Separator); }

// Low and High are both included. Codes beyond the first Columns entries are ignored, as the
// mapping can be longer than the table is wide.
bool ttHasAnyCode(const std::vector<int>& Mapping, int Low, int High, int Columns) {
  for (int c = 0; c < std::min<int>(int(Mapping.size()), Columns); ++c)
    if (Mapping[size_t(c)] >= Low && Mapping[size_t(c)] <= High) return true;
  return false;
}

// The speed unit of our export's labels: "(unit)" with every P a slash.
int ttOwnSpeedCode(const QString& Label, bool HasLabel, SpeedUnitIndex UserSpeed) {
  static const char* const units[] = {"f/s", "y/s", "mph", "m/s", "kph"};
  static const SpeedUnitIndex unitIndex[] = {SpeedUnitIndex::fps, SpeedUnitIndex::yps, SpeedUnitIndex::mph,
                                             SpeedUnitIndex::mps, SpeedUnitIndex::kph};
  // The user's own unit holds when there is no label or it names none of the units.
  SpeedUnitIndex unit = UserSpeed;
  if (HasLabel) {
    QString l = Label.toUpper();
    // Label and unit get the same replacement, so "(mph)" and "(m/h)" both turn into "(M/H)" and
    // match.
    l.replace(QLatin1Char('P'), QLatin1Char('/'));
    for (int i = 0; i < 5; ++i) {
      QString u = QLatin1Char('(') + QString::fromLatin1(units[i]).toUpper() + QLatin1Char(')');
      u.replace(QLatin1Char('P'), QLatin1Char('/'));
      if (l.contains(u)) {
        unit = unitIndex[i];
        break;
      }
    }
  }
  switch (unit) {
    case SpeedUnitIndex::fps:
      return 43;
    case SpeedUnitIndex::mps:
      return 42;
    case SpeedUnitIndex::kph:
      return 41;
    default:
      return 40;
  }
}

TTablePresetResult ttOwnPreset(TTextTable& T, QChar Sep, std::vector<int>& M, SpeedUnitIndex UserSpeed) {
  TTablePresetResult r;
  const QStringList& lines = T.Lines();
  // The line before the last tells the two layouts apart, since it is a data line where the top
  // may hold titles. A table of one line is judged by that line.
  const QString probe = lines.size() >= 2 ? lines[lines.size() - 2] : (lines.isEmpty() ? QString() : lines[0]);
  QString label;
  if (probe.contains(QChar(0xB0))) {
    // The copy of the point table: degrees, minutes and seconds with signs.
    ttSetHeaderCount(T, 2, Sep);
    r.TitleLine = 0;
    r.StartLine = 1;
    ttAtLeast(M, 9);
    const int codes[9] = {0, 5, 0, 0, 40, 45, 0, 12, 26};
    for (int c = 0; c < 9; ++c) M[size_t(c)] = codes[c];
    // The position codes assume east and north; a W or S in the first data row replaces them by
    // the codes for the other hemisphere.
    if (ttFirstCellHas(T, 7, "W")) M[7] = 18;
    if (ttFirstCellHas(T, 8, "S")) M[8] = 32;
    // ttLabelOf fills label in the same call. That works because ttOwnSpeedCode takes the label by
    // reference and reads it only after all arguments are evaluated.
    M[4] = ttOwnSpeedCode(label, ttLabelOf(ttLastHeaderLine(T), 5, label), UserSpeed);
    r.Columns = 9;
    return r;
  }
  // A fourth line without letters is already data, which leaves three header lines.
  ttSetHeaderCount(T, lines.size() >= 4 && !ttHasLetter(lines[3]) ? 3 : 4, Sep);
  r.TitleLine = 1;
  // Looks for "(UTC)" below the title line, and only when that is absent for "(Local)", which also
  // sets the zone.
  r.StartLine = T.HeaderLineWithStrInParen(1, QStringLiteral("UTC"));
  if (r.StartLine == 0) {
    r.StartLine = T.HeaderLineWithStrInParen(1, QStringLiteral("Local"));
    if (r.StartLine != 0) r.Zone = 1;
  }
  ttAtLeast(M, 6);
  const int codes[6] = {5, 10, 24, 38, 40, 45};
  for (int c = 0; c < 6; ++c) M[size_t(c)] = codes[c];
  if (ttLabelOf(ttLastHeaderLine(T), 4, label)) {
    static const char* const words[] = {"(FEET)", "(YARDS)", "(MILES)", "(METERS)", "(KILOMETERS)"};
    for (const char* w : words)
      if (label.contains(QLatin1String(w))) {
        if (w == words[0]) M[3] = 39;
        break;
      }
  }
  M[4] = ttOwnSpeedCode(label, ttLabelOf(ttLastHeaderLine(T), 5, label), UserSpeed);
  r.Columns = 6;
  return r;
}

double ttNumberOf(const QString& Cell, bool& Ok) {
  QString s = Cell.trimmed();
  return s.toDouble(&Ok);
}

bool ttColumnHasNumberChar(const TTextTable& T, int Column) {
  for (int r = 0; r < T.DataRowCount(); ++r)
    for (const QChar c : T.Cell(r, Column))
      if (c.isDigit()) return true;
  return false;
}

// Cells that are not numbers are passed over. A negative column gives false, which lets callers
// pass on the -1 of a column they did not find.
bool ttColumnExceeds(const TTextTable& T, int Column, double Limit) {
  if (Column < 0) return false;
  for (int r = 0; r < T.DataRowCount(); ++r) {
    bool ok = false;
    const double v = ttNumberOf(T.Cell(r, Column), ok);
    if (ok && std::abs(v) > Limit) return true;
  }
  return false;
}

// Columns are recognised by their labels alone. The tests on a label run in order and a later hit
// replaces an earlier one. A column without a known label gets 0, which also clears codes from an
// earlier mapping.
TTablePresetResult ttUsGlobalSatPreset(TTextTable& T, QChar Sep, std::vector<int>& M) {
  TTablePresetResult r;
  ttSetHeaderCount(T, 1, Sep);
  r.DateFormat = QStringLiteral("YYYY-MM-DD");
  r.TimeFormat = QStringLiteral("HH:MM:SS");
  const int columns = T.FieldCount();
  ttAtLeast(M, columns);
  const QString line = ttLabelLine(T);
  int latColumn = -1, lonColumn = -1;
  for (int c = 0; c < int(M.size()); ++c) {
    int code = 0;
    QString l;
    if (ttLabelOf(line, c + 1, l)) {
      if (l.contains(QLatin1String("DATE"))) code = 1;
      if (l.contains(QLatin1String("TIME"))) code = 2;
      if (l.contains(QLatin1String("LATITUDE"))) code = 24;
      if (l.contains(QLatin1String("LONGITUDE"))) code = 10;
      // An altitude column without a digit in any row is left out by code 0.
      if (l.contains(QLatin1String("ALTITUDE")))
        code = !ttColumnHasNumberChar(T, c) ? 0
               : l.contains(QLatin1String("(FEET)")) || l.contains(QLatin1String("(FT)")) ? 39
                                                                                          : 38;
      if (l.contains(QLatin1String("SPEED"))) {
        if (l.contains(QLatin1String("(MILE/H")))
          code = 40;
        else if (l.contains(QLatin1String("(KM/H")))
          code = 41;
        else if (l.contains(QLatin1String("(METER/S")) || l.contains(QLatin1String("(M/S")))
          code = 42;
        else if (l.contains(QLatin1String("(FEET/S")) || l.contains(QLatin1String("(FT/S")))
          code = 43;
      }
      if (l.contains(QLatin1String("HEAD")) || l.contains(QLatin1String("BEAR"))) code = 45;
    }
    M[size_t(c)] = code;
    if (code == 24) latColumn = c;
    if (code == 10) lonColumn = c;
  }
  // Values such as 4530.25 cannot be plain degrees. One such value in either column switches both,
  // so latitude and longitude are read in the same notation.
  if (ttColumnExceeds(T, latColumn, 90) || ttColumnExceeds(T, lonColumn, 360)) {
    if (latColumn >= 0) M[size_t(latColumn)] = 27;
    if (lonColumn >= 0) M[size_t(lonColumn)] = 13;
  }
  r.Columns = columns;
  return r;
}

TTablePresetResult ttGeoStatsPreset(TTextTable& T, QChar Sep, std::vector<int>& M) {
  TTablePresetResult r;
  int headers = 0;
  if (!T.Lines().isEmpty()) {
    const QString& first = T.Lines()[0];
    const qsizetype half = first.size() / 2;
    // Data rows may hold letters themselves, such as the S and W looked for below, so a single
    // letter does not make a header. More than half the characters must be letters, and at least
    // 6: a line of 40 characters needs 21.
    headers = ttLetterCount(first) > (half < 6 ? 5 : half) ? 1 : 0;
  }
  ttSetHeaderCount(T, headers, Sep);
  r.DateFormat = QStringLiteral("DDMMYY");
  r.TimeFormat = QStringLiteral("HHMMSS");
  // A colon in the first time cell shows the written-out form, which comes with other date and
  // time formats and another zone.
  if (ttFirstCellHas(T, 5, ":")) {
    r.Zone = 1;
    r.DateFormat = QStringLiteral("MM/DD/YY");
    r.TimeFormat = QStringLiteral("HH:MM:SS");
  }
  ttAtLeast(M, 10);
  const int codes[10] = {0, 24, 0, 10, 0, 2, 1, 40, 45, 39};
  for (int c = 0; c < 10; ++c) M[size_t(c)] = codes[c];
  // The hemisphere letter stands in the column to the right of its number.
  if (ttFirstCellIs(T, 2, "S")) M[1] = 30;
  if (ttFirstCellIs(T, 4, "W")) M[3] = 16;
  r.Columns = 10;
  return r;
}

// Finds the start of the data by content, as the number of lines above it varies. A line with both
// coordinate labels ends the header; failing that, the first line with degree and minute signs is
// data. Unless Positions is set, lines belonging to a "Waypoint" section are passed over.
TTablePresetResult ttGpsUtilityPreset(TTextTable& T, QChar Sep, std::vector<int>& M, bool Positions) {
  TTablePresetResult r;
  const QStringList& lines = T.Lines();
  QString dateFormat = QStringLiteral("M/D/YYYY");
  int headers = -1;
  bool labelled = false;
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    const qsizetype eq = line.indexOf(QLatin1String("DateFormat="));
    // The file can name its own date format ahead of the data; 11 is the length of "DateFormat=".
    // Such a line counts only above the point where the search stops.
    if (eq >= 0) dateFormat = line.mid(eq + 11).trimmed().toUpper();
    if (line.contains(QLatin1String("Latitude")) && line.contains(QLatin1String("Longitude")) &&
        (Positions || i + 1 >= lines.size() || !lines[i + 1].contains(QLatin1String("Waypoint")))) {
      // The label line is itself the last header line, hence i + 1. The degree sign case below
      // stops on a data line and takes i.
      headers = i + 1;
      labelled = true;
      break;
    }
    if (line.contains(QChar(0xB0)) && line.contains(QLatin1Char('\'')) &&
        (Positions || !line.contains(QLatin1String("Waypoint")))) {
      headers = i;
      break;
    }
  }
  // Last resort: the first line with more than five separators is taken as the first data row. If
  // there is none, the table has no header.
  if (headers < 0) {
    headers = 0;
    for (int i = 0; i < lines.size(); ++i)
      if (lines[i].count(Sep) > 5) {
        headers = i;
        break;
      }
  }
  ttSetHeaderCount(T, headers, Sep);
  r.DateFormat = dateFormat;
  r.TimeFormat = QStringLiteral("HH:MM:SS");
  ttAtLeast(M, 10);
  std::fill(M.begin(), M.end(), 0);
  // Without data rows the header may reach to the end of the lines, and indexing there would run
  // past them.
  const QString firstLine = T.DataRowCount() > 0 ? lines[T.HeaderLineCount()] : QString();
  // A degree sign in the first data row moves each coordinate code up by two: 24 becomes 26, 30
  // becomes 32, 10 becomes 12 and 16 becomes 18.
  const int degreeStep = firstLine.contains(QChar(0xB0)) ? 2 : 0;
  auto latitudeCode = [&](int c) { return (ttFirstCellHas(T, c, "S") ? 30 : 24) + degreeStep; };
  auto longitudeCode = [&](int c) { return (ttFirstCellHas(T, c, "W") ? 16 : 10) + degreeStep; };
  if (!labelled) {
    M[1] = latitudeCode(1);
    M[2] = longitudeCode(2);
    M[3] = 38;
    M[4] = 1;
    M[5] = 2;
    M[9] = 42;
  } else {
    const QString line = ttLabelLine(T);
    for (int c = 0; c < int(M.size()); ++c) {
      int code = 0;
      QString l;
      if (ttLabelOf(line, c + 1, l)) {
        if (l.contains(QLatin1String("DATE"))) code = 1;
        if (l.contains(QLatin1String("TIME"))) code = 2;
        if (l.contains(QLatin1String("LATITUDE"))) code = latitudeCode(c);
        if (l.contains(QLatin1String("LONGITUDE"))) code = longitudeCode(c);
        if (l.contains(QLatin1String("ALT"))) code = l.contains(QLatin1String("(FT)")) ? 39 : 38;
        if (l.contains(QLatin1String("HEAD")) || l.contains(QLatin1String("BEAR"))) code = 45;
        if (l.contains(QLatin1String("M/S")))
          code = 42;
        else if (l.contains(QLatin1String("FT/S")))
          code = 43;
        else if (l.contains(QLatin1String("MPH")))
          code = 40;
        else if (l.contains(QLatin1String("KM/H")))
          code = 41;
        else if (l.contains(QLatin1String("KNOTS")))
          code = 44;
      }
      M[size_t(c)] = code;
    }
  }
  r.Columns = 10;
  return r;
}

// The label pass of the PC-Travel formats: the leading lines without digits
// are the header lines, the last of them names the columns.
void ttApplyColumnLabels(TTextTable& T, std::vector<int>& M) {
  const QStringList& lines = T.Lines();
  int headers = 0;
  while (headers < lines.size() && !lines[headers].trimmed().isEmpty() && !ttHasDigit(lines[headers])) ++headers;
  // Without label lines the codes the preset set by position stay. With them every column is
  // written anew, and those with an unknown label get 0.
  if (headers == 0) return;
  // Has to come before the cell tests below, because the new header count decides which line is
  // the first data row.
  T.SetLayout(headers, T.Separator());
  const QString line = ttLastHeaderLine(T);
  for (int c = 0; c < int(M.size()); ++c) {
    int code = 0;
    QString l;
    if (ttLabelOf(line, c + 1, l)) {
      if (l.contains(QLatin1String("DATE/TIME"))) code = 3;
      if (l.contains(QLatin1String("SPEED"))) code = 40;
      if (l.contains(QLatin1String("LATITUDE"))) code = ttFirstCellIs(T, c + 1, "S") ? 30 : 24;
      if (l.contains(QLatin1String("LONGITUDE"))) code = ttFirstCellIs(T, c + 1, "W") ? 16 : 10;
      if (l.contains(QLatin1String("HEAD")) || l.contains(QLatin1String("BEAR"))) code = 45;
    }
    M[size_t(c)] = code;
  }
}

// A first line without any letter is taken as data, and the table then has no header.
int ttHeadersWhenLetter(const TTextTable& T, int Count) {
  return !T.Lines().isEmpty() && ttHasLetter(T.Lines()[0]) ? Count : 0;
}

TTablePresetResult ttPcTravelAPreset(TTextTable& T, QChar Sep, std::vector<int>& M) {
  TTablePresetResult r;
  ttSetHeaderCount(T, ttHeadersWhenLetter(T, 2), Sep);
  r.Zone = 1;
  r.DateFormat = QStringLiteral("M/D/YYYY");
  r.TimeFormat = QStringLiteral("HH:MM:SS");
  const int columns = T.FieldCount();
  std::vector<int> list;
  int empty = 0;
  for (int c = 0; c < columns; ++c) {
    bool nonEmpty = false;
    // Blanks do not count as content, and the search of a column stops at its first filled cell.
    for (int row = 0; row < T.DataRowCount() && !nonEmpty; ++row) nonEmpty = !T.Cell(row, c).trimmed().isEmpty();
    if (nonEmpty)
      list.push_back(c);
    else
      ++empty;
  }
  list.resize(size_t(columns), 0);
  if (list.empty()) list.push_back(0);
  // Every code is cleared before the new ones are set, so nothing from an earlier mapping remains.
  // The length of at least 11 also matters for the list, which is filled up to the same length so
  // that the indices 0 to 10 used below exist.
  ttAtLeast(M, empty + 11);
  std::fill(M.begin(), M.end(), 0);
  while (list.size() < M.size()) list.push_back(list.back());
  const int codes[11] = {0, 0, 1, 2, 40, 0, 24, 10, 0, 0, 0};
  // Codes go by the place among the filled columns, not by the column number: with columns 0 and 1
  // empty, the third code lands in column 4.
  for (int e = 0; e < 11; ++e) ttSetCode(M, list[size_t(e)], codes[e]);
  // Runs last, since labels outrank the codes set by position.
  ttApplyColumnLabels(T, M);
  r.Columns = empty + 11;
  return r;
}

// Sets nine codes by position, the first of them the one the label pass gives to "DATE/TIME", then
// lets the labels replace them where there are label lines.
TTablePresetResult ttPcTravelBPreset(TTextTable& T, QChar Sep, std::vector<int>& M) {
  TTablePresetResult r;
  ttSetHeaderCount(T, ttHeadersWhenLetter(T, 2), Sep);
  r.DateFormat = QStringLiteral("M/D/YYYY");
  r.TimeFormat = QStringLiteral("HH:MM:SS");
  if (M.size() < 10) M.resize(9, 0);
  const int codes[9] = {3, 28, 20, 40, 0, 0, 0, 0, 0};
  for (int c = 0; c < 9; ++c) M[size_t(c)] = codes[c];
  ttApplyColumnLabels(T, M);
  r.Columns = 9;
  return r;
}

// Goes by position alone; the labels are not read. No date or time format is set here.
TTablePresetResult ttArcGisPreset(TTextTable& T, QChar Sep, std::vector<int>& M) {
  TTablePresetResult r;
  ttSetHeaderCount(T, ttHeadersWhenLetter(T, 1), Sep);
  r.Zone = 1;
  if (M.size() < 10) M.resize(9, 0);
  const int codes[9] = {0, 0, 1, 2, 24, 10, 39, 40, 45};
  for (int c = 0; c < 9; ++c) M[size_t(c)] = codes[c];
  r.Columns = 9;
  return r;
}

// The last unit found wins, and Code is the answer when the text names none. The preset passes 41
// with a label and 40 with a data cell.
int ttQstarzSpeedCode(const QString& Text, int Code) {
  const QString t = Text.toUpper();
  if (t.contains(QLatin1String("MI/H")) || t.contains(QLatin1String("MPH"))) Code = 40;
  if (t.contains(QLatin1String("KM/H"))) Code = 41;
  if (t.contains(QLatin1String("M/S"))) Code = 42;
  if (t.contains(QLatin1String("FT/S"))) Code = 43;
  return Code;
}

// Works in two rounds: labels first, then the usual column positions for whatever kind of value no
// label named. Without a header line the second round does all the work.
TTablePresetResult ttQstarzPreset(TTextTable& T, QChar Sep, std::vector<int>& M) {
  TTablePresetResult r;
  ttSetHeaderCount(T, ttHeadersWhenLetter(T, 1), Sep);
  r.DateFormat = QStringLiteral("YYYY/MM/DD");
  r.TimeFormat = QStringLiteral("HH:MM:SS");
  const int columns = T.FieldCount();
  ttAtLeast(M, columns);
  std::fill(M.begin(), M.end(), 0);
  if (T.HeaderLineCount() > 0) {
    const QString line = ttLastHeaderLine(T);
    for (int c = 0; c < int(M.size()); ++c) {
      QString l;
      if (!ttLabelOf(line, c + 1, l)) continue;
      int code = 0;
      if (l.contains(QLatin1String("UTC DATE"))) code = 1;
      if (l.contains(QLatin1String("UTC TIME"))) code = 2;
      // Compared as a whole, because the two letters could also occur inside a longer label.
      if (l.trimmed() == QLatin1String("MS")) code = 9;
      if (l.contains(QLatin1String("LATITUDE"))) code = ttFirstCellIs(T, c + 1, "S") ? 30 : 24;
      if (l.contains(QLatin1String("LONGITUDE"))) code = ttFirstCellIs(T, c + 1, "W") ? 16 : 10;
      if (l.contains(QLatin1String("HEAD")) || l.contains(QLatin1String("BEAR"))) code = 45;
      if (l.contains(QLatin1String("ALTITUDE"))) code = ttFirstCellHas(T, c, "F") ? 39 : 38;
      if (l.contains(QLatin1String("SPEED"))) code = ttQstarzSpeedCode(l, 41);
      M[size_t(c)] = code;
    }
  }
  // The width test also protects the index, as the mapping has at least as many entries as the
  // table has columns. So a narrow table simply lacks the later values.
  auto fill = [&](int Column, int Code) {
    // Only columns the labels left open.
    if (Column < columns && M[size_t(Column)] == 0) M[size_t(Column)] = Code;
  };
  // Each line first asks whether the kind of value is already mapped, counting its variants too,
  // such as 24 and 30 for latitude. This keeps a second column from getting the same role.
  if (!ttHasAnyCode(M, 1, 1, columns)) fill(2, 1);
  if (!ttHasAnyCode(M, 2, 2, columns)) fill(3, 2);
  if (!ttHasAnyCode(M, 24, 24, columns) && !ttHasAnyCode(M, 30, 30, columns)) fill(8, ttFirstCellIs(T, 9, "S") ? 30 : 24);
  if (!ttHasAnyCode(M, 10, 10, columns) && !ttHasAnyCode(M, 16, 16, columns)) fill(10, ttFirstCellIs(T, 11, "W") ? 16 : 10);
  if (!ttHasAnyCode(M, 38, 39, columns)) fill(12, ttFirstCellHas(T, 12, "F") ? 39 : 38);
  if (!ttHasAnyCode(M, 40, 44, columns)) fill(13, ttQstarzSpeedCode(ttFirstCell(T, 13), 40));
  if (!ttHasAnyCode(M, 45, 50, columns)) fill(14, 45);
  r.Columns = columns;
  return r;
}

// Item is the index into kTextPresetNames, so the two must keep the same order. Item 0 and unknown
// numbers give an empty result and leave table and mapping alone.
TTablePresetResult ttTripPreset(int Item, TTextTable& T, QChar Sep, std::vector<int>& M, SpeedUnitIndex UserSpeed,
                              bool Positions) {
  switch (Item) {
    case 1:
      return ttOwnPreset(T, Sep, M, UserSpeed);
    case 2:
      return ttUsGlobalSatPreset(T, Sep, M);
    case 3:
      return ttGeoStatsPreset(T, Sep, M);
    case 4:
      return ttGpsUtilityPreset(T, Sep, M, Positions);
    case 5:
      return ttPcTravelAPreset(T, Sep, M);
    case 6:
      return ttPcTravelBPreset(T, Sep, M);
    case 7:
      return ttArcGisPreset(T, Sep, M);
    case 8:
      return ttQstarzPreset(T, Sep, M);
    default:
      return TTablePresetResult{};
  }
}

}  // namespace

TTablePresetResult ApplyTextTripPreset(int Item, TTextTable& Table, QChar LikelySeparator, std::vector<int>& Mapping,
                                       SpeedUnitIndex UserSpeed) {
  // Starts from the separator found at loading, not the one now selected, so that a preset gives
  // the same result whatever was tried before.
  Table.SetLayout(Table.HeaderLineCount(), LikelySeparator);
  return ttTripPreset(Item, Table, LikelySeparator, Mapping, UserSpeed, false);
}

TTablePresetResult ApplyTextPositionsPreset(int Item, TTextTable& Table, QChar LikelySeparator,
                                            std::vector<int>& Mapping, SpeedUnitIndex UserSpeed) {
  Table.SetLayout(Table.HeaderLineCount(), LikelySeparator);
  TTablePresetResult r;
  if (Item == 1) {
    // The bare coordinate layout has no header line, so a header count set earlier is dropped
    // here; otherwise the first positions would be lost.
    Table.SetLayout(0, LikelySeparator);
    ttAtLeast(Mapping, 3);
    Mapping[0] = 24;
    Mapping[1] = 10;
    Mapping[2] = 53;
    r.Columns = 3;
    return r;
  }
  r = ttTripPreset(Item, Table, LikelySeparator, Mapping, UserSpeed, true);
  // Positions carry no time, speed or heading, so the codes the trip presets set for these are
  // cleared. Coordinate and altitude codes such as 10, 24 and 38 lie outside both ranges and stay.
  for (int& code : Mapping)
    if ((code >= 1 && code <= 9) || (code >= 40 && code <= 50)) code = 0;
  return r;
}
