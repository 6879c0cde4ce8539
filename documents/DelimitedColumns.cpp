/*
 * Cuts single columns out of text lines. GetLongString hands out one usable line at a time, and
 * the column readers walk that line from its start on every call, keeping no state in between.
 * Numbers and labels are split by different rules, so one column number can select different text
 * in the two.
 */
#include "documents/DelimitedColumns.h"

#include <QIODevice>
#include <QLocale>
#include <QStringDecoder>
#include <cmath>
#include <limits>

#include "platform/Delphi.h"

namespace {

bool isBlank(QChar ch) { return ch == QLatin1Char(' ') || ch == QLatin1Char('\t'); }

QString columnMissing(int column, const QString& lineText) {
  return QStringLiteral("Column #%1 does not exist in line \r\n\t%2").arg(column).arg(lineText);
}

QString decodeLine(const QByteArray& bytes) {
  // Stateless makes a multi-byte sequence cut off at the line's end count as an error instead of
  // being held for more input, so such a line also falls back to Latin-1.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  return text;
}

// The line text an error message quotes for a label column.
QString labelLineText(const QString& line) {
  return line.size() > kMaxColumnLabelLength ? line.left(79) + QStringLiteral("...") : line;
}

}  // namespace

bool IsColumnDelimiter(QChar ch) {
  const char16_t c = ch.unicode();
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == u',';
}

bool IsIgnoredChar(QChar ch) {
  return isBlank(ch) || ch == QLatin1Char('*') || ch == QLatin1Char('!') || ch == QLatin1Char('&');
}

bool GetLongString(QIODevice& f, QString& s) {
  s.clear();
  while (!f.atEnd()) {
    QByteArray bytes = f.readLine();
    while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
    if (bytes.isEmpty() || bytes.startsWith('*')) continue;
    s = decodeLine(bytes);
    break;
  }
  return !f.atEnd();
}

// Steps field by field until k reaches column. In "*1.5, 2d3" the star is skipped, column 1 is
// "1.5", and column 2 starts after the comma and blank as "2d3", read as 2000.
void GetNumberFromColumn(const QString& line, int column, double& value) {
  if (column == 0) return;
  const qsizetype len = line.size();
  qsizetype pos = (len > 0 && IsIgnoredChar(line[0])) ? 1 : 0;
  qsizetype fieldStart = pos, fieldEnd = pos;
  int found = 0;
  for (int k = 1; column > 0; ++k) {
    if (pos > 0 && pos < len && line[pos] == QLatin1Char(',')) ++pos;
    while (pos < len && isBlank(line[pos])) ++pos;
    fieldStart = pos;
    fieldEnd = pos < len ? pos + 1 : pos;
    while (fieldEnd < len && !IsColumnDelimiter(line[fieldEnd])) ++fieldEnd;
    // A line that ends in blanks has no field after its last one.
    if (fieldEnd > fieldStart) found = k;
    // For column 3 of "1 2 " the third pass finds only the end of the line, so found stays 2 and
    // the check below raises.
    if (k == column || fieldEnd >= len) break;
    pos = fieldEnd;
  }
  if (column < 0 || found != column) {
    value = 0;
    throw EColumnInvalid(columnMissing(column, line.left(75)));
  }
  QString field = line.mid(fieldStart, fieldEnd - fieldStart);
  qsizetype d = field.indexOf(QLatin1Char('d'));
  if (d < 0) d = field.indexOf(QLatin1Char('D'));
  if (d >= 0) field[d] = QLatin1Char('E');
  bool ok = false;
  const double v = QLocale::c().toDouble(field, &ok);
  if (!ok || !std::isfinite(v)) {
    value = 0;
    throw EColumnInvalid(
        QStringLiteral("Invalid character \"%1\".\r\nCannot convert to number.").arg(line.mid(fieldStart).left(75)));
  }
  value = v;
}

void GetIntegerFromColumn(const QString& line, int column, int& value) {
  double v = value;
  GetNumberFromColumn(line, column, v);
  if (column == 0) return;
  // The bounds follow rounding half to even: -2147483648.5 still rounds into range, while
  // 2147483647.5 would round up to 2147483648 and is refused.
  if (!(v >= std::numeric_limits<int>::min() - 0.5 && v < std::numeric_limits<int>::max() + 0.5)) {
    value = 0;
    throw EColumnInvalid(
        QStringLiteral("Invalid character \"%1\".\r\nCannot convert to number.").arg(QString::number(v, 'g', 17)));
  }
  value = int(Round(v));
}

void GetLabelFromColumn(const QString& line, int column, QString& label) {
  const qsizetype len = line.size();
  const bool tabs = line.contains(QLatin1Char('\t'));
  const QChar separator = tabs ? QLatin1Char('\t') : QLatin1Char(',');
  auto fail = [&](const QString& reason) {
    label.clear();
    throw EColumnInvalid(columnMissing(column, labelLineText(line) + reason));
  };
  qsizetype cursor = 0, start = 0, end = 0;
  int k = 0;
  while (k < column && cursor < len) {
    ++k;
    const qsizetype dq = line.indexOf(QLatin1Char('"'), cursor);
    const qsizetype sq = line.indexOf(QLatin1Char('\''), cursor);
    // A quote anywhere ahead takes precedence over separators. In "A b","C" the first pass ends at
    // the quote after b, and the second jumps over the comma to the quote before C.
    if (dq >= 0 || sq >= 0) {
      const qsizetype open = (dq < 0) ? sq : (sq < 0) ? dq : std::min(dq, sq);
      start = open + 1;
      end = line.indexOf(line[open], start);
      if (end < 0) end = len;
    } else {
      start = cursor;
      end = cursor + 1 < len ? line.indexOf(separator, cursor + 1) : -1;
      if (end < 0) {
        // Only a line at least two columns short fails here; one column short leaves the loop and
        // gets the count below. For "a,b", column 4 fails here and column 3 reports 2 columns.
        if (k < column - 1) fail(QStringLiteral("\nText is missing quotes."));
        end = len;
      }
    }
    cursor = end + 1;
  }
  // Column 0 raises here, unlike in the number readers, where it means no change.
  if (k != column || column <= 0) fail(QStringLiteral("\nText has only %1 columns.").arg(k));
  label = line.mid(start, std::min(end, len) - start).left(kMaxColumnLabelLength);
}
