#include "utdf/UtdfDataLine.h"

#include <cmath>
#include <limits>

#include "platform/Delphi.h"
#include "utdf/UtdfState.h"

namespace {

constexpr double kFeetToMetres = 0.3048;

// Delphi's Trim: every character up to the blank goes at both ends.
QString trimBlanks(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s.at(b).unicode() <= u' ') ++b;
  while (e > b && s.at(e - 1).unicode() <= u' ') --e;
  return s.mid(b, e - b);
}

QString invalidNumber(const QString& text) {
  return QStringLiteral("Invalid character \"%1\".\r\nCannot convert to number.").arg(text);
}

}  // namespace

QStringList SplitUtdfCommaLine(const QString& Line) {
  QStringList fields;
  if (Line.isEmpty()) return fields;
  const qsizetype n = Line.size();
  qsizetype i = 0;
  while (true) {
    QString field;
    if (i < n && Line.at(i) == u'"') {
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
  const QString text = GetColumnText(UTDFColumn);
  Overridden = text.contains(u'*');
  HasDecimalPlace = text.contains(u'.');
  QString kept;
  kept.reserve(text.size());
  for (QChar c : text)
    // Files always carry "." as the decimal point, whatever the user's locale.
    if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.') kept += c;
  if (kept.isEmpty()) return kUtdfNoValue;
  double value = 0;
  // Every UTDF number is held in a single: a larger one is no number either.
  if (!TryStrToFloat(kept, value) || !std::isfinite(value) ||
      std::fabs(value) > double(std::numeric_limits<float>::max()))
    throw EColumnInvalid(invalidNumber(kept), UTDFColumn);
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
    if (MetricConversionFactor == kFeetToMetres && state.UtdfFileFlavor == kUtdfSeparateFiles && hasDecimalPlace)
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
  QString text;
  try {
    text = GetLabelFromColumn(UTDFColumn);
  } catch (const EColumnInvalid&) {
    return;
  }
  if (text.startsWith(u'-')) {
    text.remove(0, 1);
    Sign = SINegative;
  } else if (text.endsWith(u'-')) {
    text.chop(1);
    Sign = SINegative;
  } else if (text.startsWith(u'+')) {
    text.remove(0, 1);
    Sign = SIPositive;
  } else if (text.endsWith(u'+')) {
    text.chop(1);
    Sign = SIPositive;
  }
  const qsizetype n = std::min<qsizetype>(text.size(), Size);
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text.at(i).unicode();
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

QString TUtdfDataLineString::GetColumnText(const TUTDFColumnRecord& UTDFColumn) const {
  if (!IsColumnInBounds(UTDFColumn) || UTDFColumn.ColWidth <= 0) return QString();
  return trimBlanks(DataLine.mid(UTDFColumn.ColNumber - 1, UTDFColumn.ColWidth));
}

void TUtdfDataLineStringList::SetAsString(const QString& Value) {
  TUtdfDataLine::SetAsString(Value);
  DataStrings = SplitUtdfCommaLine(Value);
}

bool TUtdfDataLineStringList::IsColumnInBounds(const TUTDFColumnRecord& UTDFColumn) const {
  return UTDFColumn.ColNumber >= 1 && UTDFColumn.ColNumber <= DataStrings.size();
}

QString TUtdfDataLineStringList::GetColumnText(const TUTDFColumnRecord& UTDFColumn) const {
  if (!IsColumnInBounds(UTDFColumn)) return QString();
  return DataStrings.at(UTDFColumn.ColNumber - 1);
}
