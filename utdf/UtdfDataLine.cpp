#include "utdf/UtdfDataLine.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/Delphi.h"
#include "platform/Units.h"
#include "utdf/UtdfState.h"

namespace {

// Delphi's Trim: every character up to the blank goes at both ends.
QStringView trimBlanks(QStringView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= u' ') ++b;
  while (e > b && s[e - 1].unicode() <= u' ') --e;
  return s.mid(b, e - b);
}

// The number characters of a cell as TryStrToFloat reads them: an optional
// sign, digits and at most one point. Anything else (several signs or
// points, a value beyond a double) goes the general way, which reports it.
bool plainNumber(const std::string& kept, double& value) {
  const char* p = kept.data();
  const char* const end = p + kept.size();
  if (p < end && (*p == '+' || *p == '-')) ++p;
  bool point = false, digit = false;
  for (; p < end; ++p) {
    if (*p >= '0' && *p <= '9')
      digit = true;
    else if (*p == '.' && !point)
      point = true;
    else
      return false;
  }
  if (!digit) return false;
  const char* begin = kept.data();
  if (*begin == '+') ++begin;  // from_chars takes no plus sign
  const auto res = std::from_chars(begin, end, value);
  return res.ec == std::errc() && res.ptr == end;
}

QString invalidNumber(const QString& text) {
  return QStringLiteral("Invalid character \"%1\".\r\nCannot convert to number.").arg(text);
}

}  // namespace

QStringList SplitUtdfCommaLine(const QString& Line) {
  QStringList fields;
  if (Line.isEmpty()) return fields;
  // An export splits every line it writes again: one allocation for the list.
  fields.reserve(Line.count(u',') + 1);
  const qsizetype n = Line.size();
  qsizetype i = 0;
  while (true) {
    if (i >= n || Line.at(i) != u'"') {
      const qsizetype comma = Line.indexOf(u',', i);
      const qsizetype length = (comma < 0 ? n : comma) - i;
      fields.append(length > 0 ? Line.mid(i, length) : QString());
      if (comma < 0) break;
      i = comma + 1;
      continue;
    }
    QString field;
    {
      // Quoted: up to the closing quote; "" stands for one quote. Whatever
      // follows the closing quote up to the next comma belongs to the field.
      ++i;
      while (i < n) {
        if (Line.at(i) == u'"') {
          if (i + 1 < n && Line.at(i + 1) == u'"') {
            field += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += Line.at(i++);
      }
    }
    const qsizetype comma = Line.indexOf(u',', i);
    const qsizetype end = comma < 0 ? n : comma;
    field += Line.mid(i, end - i);
    fields.append(field);
    if (comma < 0) break;
    i = comma + 1;
  }
  return fields;
}

QString QuoteUtdfField(const QString& Field) {
  if (!Field.contains(u',') && !Field.contains(u'"')) return Field;
  QString quoted = Field;
  quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  return u'"' + quoted + u'"';
}

// ---------------------------------------------------------------------------

QString TUtdfDataLine::GetLabelFromColumn(const TUTDFColumnRecord& UTDFColumn) const {
  if (!IsColumnInBounds(UTDFColumn))
    throw EColumnInvalid(
        QStringLiteral("Column #%1 does not exist in line \r\n\t%2").arg(UTDFColumn.ColNumber).arg(DataLine.left(75)),
        UTDFColumn);
  return GetColumnText(UTDFColumn);
}

double TUtdfDataLine::GetNumberFromColumn(const TUTDFColumnRecord& UTDFColumn, bool& HasDecimalPlace,
                                          bool& Overridden) const {
  HasDecimalPlace = false;
  Overridden = false;
  if (!IsColumnInBounds(UTDFColumn)) return kUtdfNoValue;
  // Files always carry "." as the decimal point, whatever the user's locale.
  std::string kept;
  // Characters dropped between number characters would join the number's
  // parts into another value ("8e8" as 88): such a cell is no number.
  bool dropped = false, joined = false, text = false;
  const QStringView cell = GetColumnView(UTDFColumn);
  for (QChar c : cell) {
    const char16_t u = c.unicode();
    if (u == u'*') {
      Overridden = true;
    } else if ((u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.') {
      if (u == u'.') HasDecimalPlace = true;
      joined = joined || dropped;
      kept += char(u);
    } else if (u != u',') {  // a thousands comma joins nothing
      if (!kept.empty()) dropped = true;
      if (u > u' ' && u != u'=') text = true;  // '=': an underline, no text
    }
  }
  // A cell of text without a number ("nan", "inf", "x") is no value the file
  // leaves out: read as empty, it would drop what the file meant to give. A
  // cell of an underline's '=' stays no value.
  if (kept.empty() && text) throw EColumnInvalid(invalidNumber(trimBlanks(cell).toString()), UTDFColumn);
  if (kept.empty()) return kUtdfNoValue;
  double value = 0;
  if (!plainNumber(kept, value)) {
    const QString text = QString::fromLatin1(kept.data(), qsizetype(kept.size()));
    if (!TryStrToFloat(text, value)) throw EColumnInvalid(invalidNumber(text), UTDFColumn);
  }
  if (joined) throw EColumnInvalid(invalidNumber(trimBlanks(cell).toString()), UTDFColumn);
  // Every UTDF number is held in a single: a larger one is no number either.
  if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
    throw EColumnInvalid(invalidNumber(QString::fromLatin1(kept.data(), qsizetype(kept.size()))), UTDFColumn);
  return value;
}

bool TUtdfDataLine::GetSingleFromColumn(const TUTDFColumnRecord& UTDFColumn, float& Num, bool OnlyIfWasZero,
                                        double MetricConversionFactor) const {
  bool hasDecimalPlace = false, overridden = false;
  const double value = GetNumberFromColumn(UTDFColumn, hasDecimalPlace, overridden);
  if (!UtdfValuePresent(value) || (OnlyIfWasZero && Num != 0)) return overridden;
  Num = float(value);
  if (MetricConversionFactor != 0) {
    TUtdfUnitState& state = UtdfState();
    if (MetricConversionFactor == kMetresPerFoot && state.UtdfFileFlavor == kUtdfSeparateFiles && hasDecimalPlace)
      state.UtdfMetricUnits = true;
    if (state.UtdfMetricUnits) Num = float(double(Num) / MetricConversionFactor);
  }
  return overridden;
}

void TUtdfDataLine::GetIntegerFromColumn(const TUTDFColumnRecord& UTDFColumn, int32_t& Num, bool& Overridden) const {
  bool hasDecimalPlace = false;
  const double value = GetNumberFromColumn(UTDFColumn, hasDecimalPlace, Overridden);
  if (!UtdfValuePresent(value)) {
    Num = 0;
    return;
  }
  // Measured before rounding: a single's range reaches far beyond 64 bits.
  if (value < double(std::numeric_limits<int32_t>::min()) - 0.5 ||
      value > double(std::numeric_limits<int32_t>::max()) + 0.5)
    throw EColumnInvalid(QStringLiteral("The number %1 is too large.").arg(FloatToStr(value)), UTDFColumn);
  const int64_t rounded = Round(value);
  if (rounded < std::numeric_limits<int32_t>::min() || rounded > std::numeric_limits<int32_t>::max())
    throw EColumnInvalid(QStringLiteral("The number %1 is too large.").arg(FloatToStr(value)), UTDFColumn);
  Num = int32_t(rounded);
}

void TUtdfDataLine::GetByteFromColumn(const TUTDFColumnRecord& UTDFColumn, uint8_t& Num) const {
  int32_t value = 0;
  bool overridden = false;
  GetIntegerFromColumn(UTDFColumn, value, overridden);
  // A value above a byte's range would otherwise come back as another value.
  if (value > 255)
    throw EColumnInvalid(QStringLiteral("The number %1 is too large (at most 255).").arg(value), UTDFColumn);
  Num = value < 1 ? 0 : uint8_t(value);
}

void TUtdfDataLine::GetByteArrayFromColumn(const TUTDFColumnRecord& UTDFColumn, uint8_t* ByteArray, TSignIndex& Sign,
                                           int Size) const {
  for (int i = 0; i < Size; ++i) ByteArray[i] = 0;
  Sign = SINoSign;
  if (!IsColumnInBounds(UTDFColumn)) return;
  QStringView text = GetColumnView(UTDFColumn);
  if (text.startsWith(u'-')) {
    text = text.mid(1);
    Sign = SINegative;
  } else if (text.endsWith(u'-')) {
    text.chop(1);
    Sign = SINegative;
  } else if (text.startsWith(u'+')) {
    text = text.mid(1);
    Sign = SIPositive;
  } else if (text.endsWith(u'+')) {
    text.chop(1);
    Sign = SIPositive;
  }
  const qsizetype n = std::min<qsizetype>(text.size(), Size);
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c >= u'0' && c <= u'9')
      ByteArray[i] = uint8_t(c - u'0');
    else if (c >= u'A' && c <= u'Z')
      ByteArray[i] = uint8_t(10 + c - u'A');
    else if (c >= u'a' && c <= u'z')
      ByteArray[i] = uint8_t(10 + c - u'a');
  }
}

// ---------------------------------------------------------------------------

bool TUtdfDataLineString::IsColumnInBounds(const TUTDFColumnRecord& UTDFColumn) const {
  return UTDFColumn.ColNumber >= 1 &&
         int64_t(DataLine.size()) >= int64_t(UTDFColumn.ColNumber) + int64_t(UTDFColumn.ColWidth) - 1;
}

QStringView TUtdfDataLineString::GetColumnView(const TUTDFColumnRecord& UTDFColumn) const {
  if (!IsColumnInBounds(UTDFColumn) || UTDFColumn.ColWidth <= 0) return {};
  return trimBlanks(QStringView(DataLine).mid(UTDFColumn.ColNumber - 1, UTDFColumn.ColWidth));
}

void TUtdfDataLineStringList::SetAsString(const QString& Value) {
  TUtdfDataLine::SetAsString(Value);
  // The fields of SplitUtdfCommaLine, as places.
  fields_.clear();
  unquoted_.clear();
  const QString& line = DataLine;
  const qsizetype n = line.size();
  if (n == 0) return;
  const QChar* text = line.constData();
  qsizetype i = 0;
  while (true) {
    Field field;
    if (i < n && text[i] == u'"') {
      field.Quoted = true;
      field.Start = unquoted_.size();
      ++i;
      while (i < n) {
        if (text[i] == u'"') {
          if (i + 1 < n && text[i + 1] == u'"') {
            unquoted_ += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        unquoted_ += text[i++];
      }
    }
    qsizetype end = i;
    while (end < n && text[end] != u',') ++end;
    if (field.Quoted) {
      unquoted_.append(text + i, end - i);
      field.Length = unquoted_.size() - field.Start;
    } else {
      field.Start = i;
      field.Length = end - i;
    }
    fields_.push_back(field);
    if (end >= n) break;
    i = end + 1;
  }
}

QStringView TUtdfDataLineStringList::fieldView(const Field& f) const {
  return f.Quoted ? QStringView(unquoted_).mid(f.Start, f.Length) : QStringView(DataLine).mid(f.Start, f.Length);
}

bool TUtdfDataLineStringList::IsColumnInBounds(const TUTDFColumnRecord& UTDFColumn) const {
  return UTDFColumn.ColNumber >= 1 && size_t(UTDFColumn.ColNumber) <= fields_.size();
}

QStringView TUtdfDataLineStringList::GetColumnView(const TUTDFColumnRecord& UTDFColumn) const {
  if (!IsColumnInBounds(UTDFColumn)) return {};
  return fieldView(fields_[size_t(UTDFColumn.ColNumber - 1)]);
}

QStringList TUtdfDataLineStringList::GetDataStrings() const {
  QStringList fields;
  fields.reserve(qsizetype(fields_.size()));
  for (const Field& f : fields_) fields.append(fieldView(f).toString());
  return fields;
}
