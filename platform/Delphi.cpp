/*
 * Turns numbers into text and text into numbers by Delphi's rules, with integer rounding helpers
 * and a separate printf-style writer alongside. For display a double is first expanded to a
 * decimal digit string, normally of 15 digits, rounded there half away from zero, and then laid
 * out as fixed, general, exponent or currency text. Format walks a format string and takes
 * arguments in order, while FormatFloat splits a mask into sections, parses one into tokens and
 * fills the tokens with digits. FormatFixed and AppendFixed are cheaper routes to the digits that
 * "%.*f" gives. No state is kept between calls: separators and currency layout come from the
 * settings passed in.
 */
#include "platform/Delphi.h"
#include "platform/FormatFixed.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <QLocale>

// toStdString encodes as UTF-8, so what() gives UTF-8 bytes.
EConvertError::EConvertError(const QString& message) : std::runtime_error(message.toStdString()) {}
EInvalidOp::EInvalidOp(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace {

// Widths and minimum digit counts above this are a broken format, not a wish
// for megabytes of blanks.
constexpr int kMaxWidth = 1 << 16;
// Digits kept from a double before the display rounding, as Delphi shows them.
constexpr int kDisplayDigits = 15;
// Upper clamp for precision and decimals. Significant-digit forms read up to 18 digits from the
// double; fixed forms still hold 15 and fill the rest with zeros.
constexpr int kMaxDigits = 18;

// value = 0.d1d2d3... x 10^exponent; no trailing zeros; empty digits is zero.
struct Decimal {
  // ASCII digits, the first one not zero. 1234.5 is "12345" with exponent 4; 0.05 is "5" with
  // exponent -1.
  QByteArray digits;
  int exponent = 0;
  bool isZero() const { return digits.isEmpty(); }
};

// The magnitude of a finite value to `sig` significant digits (correctly
// rounded from the binary value; locale-independent).
Decimal toDecimal(double value, int sig) {
  Decimal d;
  // The sign is dropped here, so callers put it back by looking at the original value. They must
  // also deal with NaN and infinity first, which have no digits to collect.
  value = std::fabs(value);
  if (value == 0) return d;
  char buf[64];
  // Scientific form writes one digit before the point, hence sig - 1 after it.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, sig - 1);
  const char* p = buf;
  const char* end = res.ptr;
  while (p < end && *p != 'e') {
    if (*p >= '0' && *p <= '9') d.digits.append(*p);
    ++p;
  }
  int exp10 = 0;
  // from_chars accepts a minus but no plus sign: "e+02" is entered after the plus, "e-02" at the
  // minus.
  if (p < end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exp10);
  // Scientific form has one digit before the point and Decimal has none, so the exponent grows by
  // one: 1.5e+02 becomes "15" with exponent 3.
  d.exponent = exp10 + 1;
  while (!d.digits.isEmpty() && d.digits.endsWith('0')) d.digits.chop(1);
  if (d.digits.isEmpty()) d.exponent = 0;
  return d;
}

// Keeps the first `keep` digits, rounding half away from zero.
void roundAt(Decimal& d, int keep) {
  if (d.digits.size() <= keep) return;
  // The first digit lies at least one place below the rounding digit, so the value is under a
  // tenth of the last kept unit and becomes zero.
  if (keep < 0) {
    d = Decimal();
    return;
  }
  // With keep == 0 the first digit alone decides. 0.006 at two decimals is "6" with exponent -2;
  // it rounds up to "1" with exponent -1, which is 0.01.
  const bool up = d.digits.at(keep) >= '5';
  d.digits.truncate(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits.at(i) == '9') d.digits[i--] = '0';
    if (i >= 0) {
      d.digits[i] = char(d.digits.at(i) + 1);
    } else {
      // The carry ran off the front, so the number gains a digit: 9.996 at two decimals goes from
      // "999" to "000", then "1000" with exponent 2, and is trimmed to "1", which is 10.
      d.digits.prepend('1');
      d.exponent += 1;
    }
  }
  while (!d.digits.isEmpty() && d.digits.endsWith('0')) d.digits.chop(1);
  if (d.digits.isEmpty()) d.exponent = 0;
}

// The value to `sig` significant digits the way Delphi shows a double: first to
// 15 digits, then half away from zero.
Decimal significant(double value, int sig) {
  // Going through 15 digits would lose the extra ones asked for, so these come straight from the
  // binary value.
  if (sig > kDisplayDigits) return toDecimal(value, sig);
  // The detour hides binary noise: 2.675 is stored slightly below that, yet its 15 digits are
  // "2675" after trimming, so three digits give 2.68 and not 2.67.
  Decimal d = toDecimal(value, kDisplayDigits);
  roundAt(d, sig);
  return d;
}

// The exponent counts the digits before the point, so exponent + decimals is the number of digits
// to keep. 1234.567 at one decimal keeps 4 + 1 digits and gives 1234.6.
Decimal fixedRounded(double value, int decimals) {
  Decimal d = toDecimal(value, kDisplayDigits);
  roundAt(d, d.exponent + decimals);
  return d;
}

// Positions outside the stored digits are zeros. This restores trimmed trailing zeros and, through
// negative indexes, the zeros after the point: 0.05 has exponent -1, so its first decimal is index
// -1.
char digitAt(const Decimal& d, int index) { return index >= 0 && index < d.digits.size() ? d.digits.at(index) : '0'; }

// Integer digits of a rounded value ("" below 1).
QString integerDigits(const Decimal& d) {
  QString s;
  for (int k = 0; k < d.exponent; ++k) s.append(QLatin1Char(digitAt(d, k)));
  return s;
}

// `count` fraction digits of a rounded value.
QString fractionDigits(const Decimal& d, int count) {
  QString s;
  for (int i = 0; i < count; ++i) s.append(QLatin1Char(digitAt(d, d.exponent + i)));
  return s;
}

// Expects bare digits without a sign. A separator follows a digit that has a multiple of three
// digits to its right, so "1234567" is split after the 1 and the 4.
QString groupThousands(const QString& digits, QChar separator) {
  QString s;
  const int n = digits.size();
  for (int i = 0; i < n; ++i) {
    s.append(digits.at(i));
    const int place = n - 1 - i;
    if (place > 0 && place % 3 == 0) s.append(separator);
  }
  return s;
}

// These texts ignore the settings, and the sign of a NaN is not shown.
QString nonFinite(double value) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Zeros are put between sign and digits: 5 with plus and three digits is "+005". A minDigits of 0
// adds no padding.
QString exponentText(int exponent, bool plus, int minDigits) {
  QString s;
  if (exponent < 0)
    s.append(u'-');
  else if (plus)
    s.append(u'+');
  QString digits = QString::number(std::abs(exponent));
  if (digits.size() < minDigits) digits.prepend(QString(minDigits - digits.size(), u'0'));
  return s + digits;
}

// Fixed notation of a magnitude: integer part ("0" below 1), decimals.
QString fixedText(double value, int decimals, bool thousands, const FormatSettings& fs, bool* zero = nullptr) {
  const Decimal d = fixedRounded(value, decimals);
  // Callers need this to leave out the minus sign: -0.004 at two decimals has become a plain 0.00.
  if (zero) *zero = d.isZero();
  QString intPart = integerDigits(d);
  if (intPart.isEmpty()) intPart = QStringLiteral("0");
  QString s = thousands ? groupThousands(intPart, fs.ThousandSeparator) : intPart;
  if (decimals > 0) s += fs.DecimalSeparator + fractionDigits(d, decimals);
  return s;
}

// ffGeneral: shortest of fixed or scientific with `precision` significant digits.
QString generalText(double value, int precision, int expDigits, const FormatSettings& fs) {
  if (!std::isfinite(value)) return nonFinite(value);
  const Decimal d = significant(value, precision);
  if (d.isZero()) return QStringLiteral("0");
  QString s;
  if (value < 0) s.append(u'-');
  // Fixed notation covers 0.0001 up to `precision` integer digits. With 15 digits, 1e14 is still
  // written out, 1e15 becomes "1E15" and 0.00001 becomes "1E-5".
  if (d.exponent > precision || d.exponent < -3) {
    s.append(QLatin1Char(d.digits.at(0)));
    if (d.digits.size() > 1) s += fs.DecimalSeparator + QString::fromLatin1(d.digits.mid(1));
    s += u'E' + exponentText(d.exponent - 1, false, expDigits);
    return s;
  }
  QString intPart = integerDigits(d);
  s += intPart.isEmpty() ? QStringLiteral("0") : intPart;
  // Trailing zeros are already gone, so what remains after the integer part is exactly the
  // fraction. For 0.05 that is 1 - (-1) = 2 digits, "05"; for 1200 it is negative and no separator
  // is written.
  const int fracCount = int(d.digits.size()) - d.exponent;
  if (fracCount > 0) s += fs.DecimalSeparator + fractionDigits(d, fracCount);
  return s;
}

// ffExponent: "-d.ddddE+ddd" with `precision` digits in all.
QString exponentFormText(double value, int precision, const FormatSettings& fs) {
  if (!std::isfinite(value)) return nonFinite(value);
  const Decimal d = significant(value, precision);
  QString s;
  if (value < 0 && !d.isZero()) s.append(u'-');
  s.append(QLatin1Char(digitAt(d, 0)));
  if (precision > 1) {
    s.append(fs.DecimalSeparator);
    for (int k = 1; k < precision; ++k) s.append(QLatin1Char(digitAt(d, k)));
  }
  // Zero is stored with exponent 0, which the usual step down by one would show as -001.
  s += u'E' + exponentText(d.isZero() ? 0 : d.exponent - 1, true, 3);
  return s;
}

QString currencyText(double value, int decimals, const FormatSettings& fs) {
  if (!std::isfinite(value)) return nonFinite(value);
  bool zero = false;
  const QString n = fixedText(value, decimals, true, fs, &zero);
  const QString& c = fs.CurrencyString;
  // A negative amount that rounds to zero takes the positive layout, so no minus sign or brackets
  // surround a zero.
  if (value >= 0 || zero) {
    switch (fs.CurrencyFormat) {
      case 1:
        return n + c;
      case 2:
        return c + u' ' + n;
      case 3:
        return n + u' ' + c;
      // Layout 0, and also the result for numbers outside the listed ones.
      default:
        return c + n;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1:
      return u'-' + c + n;
    case 2:
      return c + u'-' + n;
    case 3:
      return c + n + u'-';
    case 4:
      return u'(' + n + c + u')';
    case 5:
      return u'-' + n + c;
    case 6:
      return n + u'-' + c;
    case 7:
      return n + c + u'-';
    case 8:
      return u'-' + n + u' ' + c;
    case 9:
      return u'-' + c + u' ' + n;
    case 10:
      return n + u' ' + c + u'-';
    case 11:
      return c + u' ' + n + u'-';
    case 12:
      return c + u' ' + u'-' + n;
    case 13:
      return n + u'-' + u' ' + c;
    case 14:
      return u'(' + c + u' ' + n + u')';
    case 15:
      return u'(' + n + u' ' + c + u')';
    // Layout 0, and also the result for numbers outside 1 to 15.
    default:
      return u'(' + c + n + u')';
  }
}

// Works on digits without a sign, which the caller adds afterwards: "%.5d" of -42 gives "-00042".
// The -1 that stands for an absent precision pads nothing.
QString padDigits(QString digits, int minDigits) {
  if (digits.size() < minDigits) digits.prepend(QString(minDigits - digits.size(), u'0'));
  return digits;
}

class Formatter {
 public:
  Formatter(const QString& fmt, const FormatArg* args, qsizetype count, const FormatSettings& fs)
      : fmt_(fmt), args_(args), count_(count), fs_(fs) {}

  QString run() {
    QString out;
    const qsizetype n = fmt_.size();
    while (i_ < n) {
      const QChar c = fmt_.at(i_++);
      if (c != u'%') {
        out.append(c);
        continue;
      }
      // A single percent sign at the very end is not caught here; specifier() finds no type letter
      // and throws.
      if (i_ < n && fmt_.at(i_) == u'%') {
        out.append(u'%');
        ++i_;
        continue;
      }
      out += specifier();
    }
    return out;
  }

 private:
  [[noreturn]] void invalid() const {
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt_));
  }
  [[noreturn]] void missing() const { throw EConvertError(QStringLiteral("No argument for format '%1'").arg(fmt_)); }

  // Past the end this yields a null character, which equals none of the characters tested for, so
  // callers can look ahead without a bounds check.
  QChar peek() const { return i_ < fmt_.size() ? fmt_.at(i_) : QChar(); }

  const FormatArg& nextArg() {
    // The index may have been set by the format text itself, even to a negative number through
    // "*:", so both ends are checked.
    if (argIndex_ < 0 || argIndex_ >= count_) missing();
    return args_[argIndex_++];
  }

  // Digits or "*" (taken from the next argument); false when neither.
  bool number(int& value) {
    if (peek() == u'*') {
      ++i_;
      // The star takes its argument before the value being formatted does, so "%.*f" expects the
      // precision first and the number second.
      const FormatArg& a = nextArg();
      if (a.kind() != FormatArg::Kind::Int32 && a.kind() != FormatArg::Kind::Int64) invalid();
      if (a.toInt() > kMaxWidth || a.toInt() < -kMaxWidth) invalid();
      value = int(a.toInt());
      return true;
    }
    // isDigit also accepts digits of other scripts, which the loop below cannot read; the second
    // test limits this to ASCII.
    if (!peek().isDigit() || peek().unicode() > 127) return false;
    int64_t v = 0;
    while (i_ < fmt_.size() && fmt_.at(i_).unicode() >= '0' && fmt_.at(i_).unicode() <= '9') {
      v = v * 10 + (fmt_.at(i_).unicode() - '0');
      // Checked after each digit, so a long run of digits throws before it can overflow.
      if (v > kMaxWidth) invalid();
      ++i_;
    }
    value = int(v);
    return true;
  }

  // Reads [index:][-][width][.precision]type, starting just after the percent sign, and leaves i_
  // behind the type letter.
  QString specifier() {
    int value = 0;
    bool has = number(value);
    // A leading number is ambiguous until the next character is seen: in "%1:5d" the 1 is an
    // argument index and 5 the width, in "%5d" the 5 is already the width.
    if (has && peek() == u':') {
      ++i_;
      argIndex_ = value;
      has = false;
    }
    bool left = false;
    if (!has) {
      if (peek() == u'-') {
        left = true;
        ++i_;
      }
      has = number(value);
    }
    int width = has ? value : 0;
    // Only "*" can deliver a negative width; it means left-aligned with that many columns.
    if (width < 0) {
      left = true;
      width = -width;
    }
    int precision = -1;
    if (peek() == u'.') {
      ++i_;
      // A point without a number means precision 0, whereas a negative one from "*" counts as not
      // given.
      if (!number(precision)) precision = 0;
      if (precision < 0) precision = -1;
    }
    if (i_ >= fmt_.size()) invalid();
    const char type = char(fmt_.at(i_++).toUpper().unicode());
    QString text;
    switch (type) {
      case 'D':
      case 'U':
      case 'X':
        text = integer(type, precision);
        break;
      case 'E':
      case 'F':
      case 'G':
      case 'N':
      case 'M':
        text = floating(type, precision);
        break;
      case 'S': {
        const FormatArg& a = nextArg();
        if (a.kind() != FormatArg::Kind::String) invalid();
        // For strings the precision is a maximum length: "%.3s" cuts "abcdef" to "abc".
        text = precision >= 0 ? a.toString().left(precision) : a.toString();
        break;
      }
      default:
        invalid();
    }
    // Width is a minimum, so longer text is left whole.
    if (text.size() < width) {
      const QString pad(width - text.size(), u' ');
      text = left ? text + pad : pad + text;
    }
    return text;
  }

  QString integer(char type, int precision) {
    const FormatArg& a = nextArg();
    if (a.kind() != FormatArg::Kind::Int32 && a.kind() != FormatArg::Kind::Int64) invalid();
    const bool is32 = a.kind() == FormatArg::Kind::Int32;
    const int64_t v = a.toInt();
    if (type == 'D') {
      // Negating in unsigned arithmetic also works for the lowest int64, whose magnitude does not
      // fit a signed one.
      const uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
      QString s = padDigits(QString::number(magnitude), precision);
      return v < 0 ? u'-' + s : s;
    }
    // U and X show the two's complement at the argument's own size: -1 gives eight F digits as
    // Int32 and sixteen as Int64. Without the narrowing, sign extension would give sixteen for
    // both.
    const uint64_t bits = is32 ? uint64_t(uint32_t(int32_t(v))) : uint64_t(v);
    return padDigits(type == 'U' ? QString::number(bits) : QString::number(bits, 16).toUpper(), precision);
  }

  QString floating(char type, int precision) {
    const FormatArg& a = nextArg();
    // Integers are not converted: an integer argument for "%f" throws.
    if (a.kind() != FormatArg::Kind::Float) invalid();
    const double v = a.toFloat();
    switch (type) {
      case 'E':
        // At least one significant digit is needed, so a precision of 0 is raised to 1 here and
        // for G. For F, N and M, 0 is valid and means no decimals.
        return exponentFormText(v, std::clamp(precision < 0 ? 15 : precision, 1, kMaxDigits), fs_);
      case 'G':
        return generalText(v, std::clamp(precision < 0 ? 15 : precision, 1, kMaxDigits), 3, fs_);
      case 'M':
        return currencyText(v, std::clamp(precision < 0 ? fs_.CurrencyDecimals : precision, 0, kMaxDigits), fs_);
      default: {
        if (!std::isfinite(v)) return nonFinite(v);
        bool zero = false;
        const QString s =
            fixedText(v, std::clamp(precision < 0 ? 2 : precision, 0, kMaxDigits), type == 'N', fs_, &zero);
        return v < 0 && !zero ? u'-' + s : s;
      }
    }
  }

  // The format, the arguments and the settings are referred to, not copied, so they must outlive
  // this object. Format() creates and runs it within one expression.
  const QString& fmt_;
  const FormatArg* args_;
  qsizetype count_;
  const FormatSettings& fs_;
  qsizetype i_ = 0;
  // An explicit index moves this, and later specifiers carry on from there: "%1:s %s" takes
  // arguments 1 and 2.
  qsizetype argIndex_ = 0;
};

// ---- FormatFloat ------------------------------------------------------------

// Splits a mask at ";" outside quotes.
QStringList maskSections(const QString& mask) {
  QStringList sections;
  QString current;
  QChar quote;
  for (QChar c : mask) {
    // Quotes stay in the section text because parseMask needs them to recognise literals.
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u';') {
      sections.append(current);
      current.clear();
      continue;
    }
    current.append(c);
  }
  // Appended even when empty, so the list has at least one entry and FormatFloat may read the
  // first without a check.
  sections.append(current);
  return sections;
}

struct MaskToken {
  enum Type { Literal, IntDigit, Point, FracDigit, Exponent } type;
  QString text;   // Literal: the text; Exponent: "E+" / "e-" as written
  int index = 0;  // IntDigit / FracDigit: placeholder number; Exponent: min digits
};

// Tokens in the order written, plus the totals formatSection needs before it can place the first
// digit.
struct Mask {
  QList<MaskToken> tokens;
  int intCount = 0;
  int intFirstZero = -1;  // first "0" among the integer placeholders
  int fracCount = 0;
  int fracMinDigits = 0;  // up to the last "0" after the point
  bool thousands = false;
  bool scientific = false;
};

Mask parseMask(const QString& section) {
  Mask m;
  bool point = false;
  const qsizetype n = section.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = section.at(i);
    if (c == u'\'' || c == u'"') {
      const qsizetype close = section.indexOf(c, i + 1);
      // An unclosed quote makes the rest of the section literal. Setting i to end leaves it on the
      // closing quote, which the loop then steps over.
      const qsizetype end = close < 0 ? n : close;
      m.tokens.append(MaskToken{MaskToken::Literal, section.mid(i + 1, end - i - 1)});
      i = end;
    } else if ((c == u'0' || c == u'#') && !m.scientific) {
      if (point) {
        m.tokens.append(MaskToken{MaskToken::FracDigit, {}, m.fracCount++});
        // Takes the count after the increment, so it reaches through this placeholder: "0.0#" has
        // a minimum of 1 and a maximum of 2 decimals.
        if (c == u'0') m.fracMinDigits = m.fracCount;
      } else {
        // Takes the index before the increment: in "#,##0" the first zero is placeholder 3 of 4.
        if (c == u'0' && m.intFirstZero < 0) m.intFirstZero = m.intCount;
        m.tokens.append(MaskToken{MaskToken::IntDigit, {}, m.intCount++});
      }
    } else if (c == u'.' && !m.scientific) {
      // Later points in the same section are dropped.
      if (!point) m.tokens.append(MaskToken{MaskToken::Point, {}, 0});
      point = true;
    } else if (c == u',' && !m.scientific) {
      // A comma before any exponent switches grouping on wherever it stands; its position has no
      // effect and it leaves no token.
      m.thousands = true;
    } else if ((c == u'E' || c == u'e') && i + 1 < n && (section.at(i + 1) == u'+' || section.at(i + 1) == u'-') &&
               !m.scientific) {
      // From here on digits, points and commas are plain literals, except the zeros directly after
      // the sign, which set the minimum exponent digits, at most 4.
      m.scientific = true;
      int digits = 0;
      qsizetype j = i + 2;
      while (j < n && section.at(j) == u'0') ++digits, ++j;
      m.tokens.append(MaskToken{MaskToken::Exponent, section.mid(i, 2), std::min(digits, 4)});
      i = j - 1;
    } else {
      m.tokens.append(MaskToken{MaskToken::Literal, QString(c)});
    }
  }
  return m;
}

// Formats a magnitude with one section; *zero tells whether it rounded to 0.
QString formatSection(const Mask& m, double magnitude, const FormatSettings& fs, bool* zero) {
  QString intDigits;   // the integer part's digits, no leading zeros
  QString fracDigits;  // shown fraction digits (trailing zeros trimmed down to the minimum)
  int exponent = 0;
  if (m.scientific) {
    const int intCount = std::max(m.intCount, 1);
    // The placeholders together set the number of significant digits, with at least one before the
    // point.
    const Decimal d = significant(magnitude, std::min(intCount + m.fracCount, kMaxDigits));
    *zero = d.isZero();
    for (int k = 0; k < intCount; ++k) intDigits.append(QLatin1Char(digitAt(d, k)));
    for (int k = 0; k < m.fracCount; ++k) fracDigits.append(QLatin1Char(digitAt(d, intCount + k)));
    // The integer placeholders use up that many powers of ten. "00.0E+0" shows 12345 as 12.3E+3:
    // three digits "123", two of them before the point, exponent 5 - 2.
    exponent = d.isZero() ? 0 : d.exponent - intCount;
  } else {
    const Decimal d = fixedRounded(magnitude, m.fracCount);
    *zero = d.isZero();
    intDigits = integerDigits(d);
    fracDigits = fractionDigits(d, m.fracCount);
  }
  while (fracDigits.size() > m.fracMinDigits && fracDigits.endsWith(u'0')) fracDigits.chop(1);

  const int n = m.intCount;
  const int len = int(intDigits.size());
  // Leading zeros reach from the first "0" to the units: "#,##0" gives 4 - 3 = 1, so zero shows as
  // "0", while "#" alone shows nothing for it.
  const int minInt = m.intFirstZero < 0 ? 0 : n - m.intFirstZero;
  const int shown = std::max(len, minInt);  // integer digits shown, leading zeros included
  const bool group = m.thousands && !m.scientific;
  QString out;
  // Places count from the right with 0 for the units; places beyond the number's own digits are
  // filled with zeros.
  auto putDigit = [&](int place) {
    out.append(place < len ? intDigits.at(len - 1 - place) : QChar(u'0'));
    if (group && place > 0 && place % 3 == 0) out.append(fs.ThousandSeparator);
  };
  bool intDone = false;
  auto putAllInt = [&]() {
    for (int p = shown - 1; p >= 0; --p) putDigit(p);
    intDone = true;
  };
  for (const MaskToken& t : m.tokens) {
    switch (t.type) {
      case MaskToken::Literal:
        out += t.text;
        break;
      case MaskToken::IntDigit: {
        const int place = n - 1 - t.index;
        // The first placeholder also takes the digits the mask has no room for, so nothing is cut
        // off. The others match from the right: "00-00" shows 12345 as "123-45".
        if (t.index == 0) {
          for (int p = shown - 1; p >= place; --p) putDigit(p);
        } else if (place < shown) {
          putDigit(place);
        }
        intDone = true;
        break;
      }
      case MaskToken::Point:
        if (!intDone) putAllInt();  // a mask without integer placeholders still shows the integer part
        // With all optional decimals trimmed the point goes too: "0.##" shows 5 as "5".
        if (!fracDigits.isEmpty()) out.append(fs.DecimalSeparator);
        break;
      case MaskToken::FracDigit:
        if (!intDone) putAllInt();
        if (t.index < fracDigits.size()) out.append(fracDigits.at(t.index));
        break;
      case MaskToken::Exponent:
        // "E+" writes a plus sign for exponents from zero up; "E-" marks only negative ones.
        out += t.text.at(0) + exponentText(exponent, t.text.at(1) == u'+', t.index);
        break;
    }
  }
  return out;
}

// Takes leading spaces, a sign, and "$" or "0x" for hexadecimal. Trailing spaces are refused as
// non-digits, and value is written only on success.
bool parseInt(const QString& text, int& value) {
  QStringView s(text);
  qsizetype i = 0;
  while (i < s.size() && s.at(i) == u' ') ++i;
  bool negative = false;
  if (i < s.size() && (s.at(i) == u'-' || s.at(i) == u'+')) negative = s.at(i++) == u'-';
  int base = 10;
  if (i < s.size() && s.at(i) == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s.at(i) == u'0' && (s.at(i + 1) == u'x' || s.at(i + 1) == u'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it is not a number.
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    const char16_t c = s.at(i).unicode();
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    v = v * base + digit;
    // Testing at each digit keeps v below 2^32 before the next multiplication, so int64 cannot
    // overflow however long the text is.
    if (v > int64_t(std::numeric_limits<uint32_t>::max())) return false;
  }
  // Negated before the range tests, so that "-2147483648" is accepted although its magnitude
  // exceeds the int maximum.
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) {
    // Hexadecimal literals may spell the two's complement ("$FFFFFFFF" is -1), as in Delphi.
    if (base != 16 || negative) return false;
  }
  if (v < std::numeric_limits<int32_t>::min()) return false;
  value = int32_t(uint32_t(v));
  return true;
}

// Must run before a cast to int64_t, because converting a NaN or an out-of-range double is
// undefined behaviour.
void checkIntegral(double value) {
  if (std::isnan(value)) throw EInvalidOp();
  // 2^63 is exactly representable; every double below it in magnitude fits.
  if (!(value < 9223372036854775808.0) || !(value >= -9223372036854775808.0)) throw EInvalidOp();
}

}  // namespace

QString Format(const QString& fmt, std::initializer_list<FormatArg> args, const FormatSettings& settings) {
  return Formatter(fmt, args.begin(), qsizetype(args.size()), settings).run();
}

QString Format(const QString& fmt, const QList<FormatArg>& args, const FormatSettings& settings) {
  return Formatter(fmt, args.constData(), args.size(), settings).run();
}

namespace {

// fixedText without thousands, in one buffer: writers that put out many
// numbers spent more in the temporary strings than in the digits.
QString fixedTextInOneBuffer(double value, int decimals, QChar decimalSeparator, bool& zero) {
  // Repeats toDecimal, roundAt and fixedText on stack arrays. A change to the rounding there has
  // to be made here too, or FormatFixed and Format will disagree. The value must be finite.
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, kDisplayDigits - 1);
  char digits[32];
  int count = 0;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[count++] = *p;
  int exp10 = 0;
  if (p < res.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, exp10);
  int exponent = exp10 + 1;
  const auto dropTrailingZeros = [&] {
    while (count > 0 && digits[count - 1] == '0') --count;
    if (count == 0) exponent = 0;
  };
  dropTrailingZeros();
  // Half away from zero at the last decimal, as roundAt.
  if (const int keep = exponent + decimals; count > keep) {
    if (keep < 0) {
      count = exponent = 0;
    } else {
      const bool up = digits[keep] >= '5';
      count = keep;
      if (up) {
        int i = keep - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
          ++digits[i];
        } else {
          // The carry ran off the front: 99.96 at one decimal turns "999" into "000", then "1000"
          // with exponent 3, shown as 100.0.
          std::memmove(digits + 1, digits, size_t(count));
          digits[0] = '1';
          ++count;
          ++exponent;
        }
      }
      dropTrailingZeros();
    }
  }
  zero = count == 0;
  const auto digitAt = [&](int index) { return index >= 0 && index < count ? digits[index] : '0'; };
  const int integerLength = exponent > 0 ? exponent : 1;
  // The exact length is reserved without being initialised, so the code below must write each
  // position: integer digits or a single "0", then separator and decimals.
  QString text(integerLength + (decimals > 0 ? 1 + decimals : 0), Qt::Uninitialized);
  QChar* out = text.data();
  if (exponent > 0)
    for (int k = 0; k < exponent; ++k) *out++ = QLatin1Char(digitAt(k));
  else
    *out++ = u'0';
  if (decimals > 0) {
    *out++ = decimalSeparator;
    for (int i = 0; i < decimals; ++i) *out++ = QLatin1Char(digitAt(exponent + i));
  }
  return text;
}

}  // namespace

QString FormatFixed(double Value, int Decimals, const FormatSettings& Settings) {
  // Unusual counts follow Format's rules: a negative one means the default two decimals, and one
  // above 18 is clamped.
  if (Decimals < 0 || Decimals > kMaxDigits) return Format(QStringLiteral("%.*f"), {Decimals, Value}, Settings);
  if (!std::isfinite(Value)) return nonFinite(Value);
  bool zero = false;
  const QString text = fixedTextInOneBuffer(Value, Decimals, Settings.DecimalSeparator, zero);
  return Value < 0 && !zero ? u'-' + text : text;
}

void AppendFixed(QString& Out, double Value, int Decimals, const FormatSettings& Settings) {
  // Below 10^15 a whole number's digits are all shown and nothing rounds.
  if (Decimals >= 0 && Decimals <= kMaxDigits && std::fabs(Value) < 1e15 && Value == std::trunc(Value)) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, int64_t(Value));  // -0.0 gives "0"
    for (const char* p = buf; p < res.ptr; ++p) Out.append(QLatin1Char(*p));
    if (Decimals > 0) {
      Out.append(Settings.DecimalSeparator);
      for (int k = 0; k < Decimals; ++k) Out.append(u'0');
    }
    return;
  }
  Out.append(FormatFixed(Value, Decimals, Settings));
}

double DisplayRounded(double Value, int Decimals) {
  if (!std::isfinite(Value)) return Value;
  // The shown text read back: the digits are Format's own, never a second
  // rounding of the binary value.
  return FormatFixed(Value, std::clamp(Decimals, 0, kMaxDigits)).toDouble();
}

QString FormatVariants(const QString& fmt, const QVariantList& args, const FormatSettings& settings) {
  QList<FormatArg> converted;
  converted.reserve(args.size());
  for (const QVariant& v : args) {
    switch (v.typeId()) {
      case QMetaType::Int:
      case QMetaType::Short:
      case QMetaType::SChar:
        converted.append(FormatArg(v.toInt()));
        break;
      case QMetaType::UInt:
      case QMetaType::UShort:
      case QMetaType::UChar:
      // Unsigned and long types go through 64 bits, since a large unsigned 32-bit value would not
      // fit an int.
      case QMetaType::Long:
      case QMetaType::LongLong:
      case QMetaType::ULong:
      case QMetaType::ULongLong:
        converted.append(FormatArg(v.toLongLong()));
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        converted.append(FormatArg(v.toDouble()));
        break;
      case QMetaType::QString:
      case QMetaType::QChar:
      case QMetaType::QByteArray:
        converted.append(FormatArg(v.toString()));
        break;
      default:
        // Booleans, dates, lists and empty variants end here, even when the format never uses that
        // argument.
        throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
    }
  }
  return Format(fmt, converted, settings);
}

QString FormatFloat(const QString& mask, double value, const FormatSettings& settings) {
  if (!std::isfinite(value)) return nonFinite(value);
  const QStringList sections = maskSections(mask);
  // An empty first section means general notation, whatever the other sections say.
  if (sections.at(0).isEmpty()) return FloatToStr(value, settings);
  const bool negative = value < 0;
  const bool hasNegative = sections.size() >= 2 && !sections.at(1).isEmpty();
  const bool hasZero = sections.size() >= 3 && !sections.at(2).isEmpty();
  if (value == 0 && hasZero) {
    bool zero = true;
    return formatSection(parseMask(sections.at(2)), 0, settings, &zero);
  }
  // Sections are ordered positive, negative, zero; a missing or empty one falls back to the first.
  const int index = negative && hasNegative ? 1 : 0;
  bool zero = false;
  const QString text = formatSection(parseMask(sections.at(index)), std::fabs(value), settings, &zero);
  // A value that rounds to zero is zero: the zero section, and never "-0.00".
  if (zero) {
    if (hasZero) return formatSection(parseMask(sections.at(2)), 0, settings, &zero);
    // The negative section was chosen before rounding: with "0.0;(0.0)", -0.04 would read "(0.0)",
    // so it is formatted again with the first section.
    if (index != 0) return formatSection(parseMask(sections.at(0)), 0, settings, &zero);
    return text;
  }
  // A negative section brings its own sign. Otherwise the minus goes before the whole text,
  // literals included: "$0" shows -5 as "-$5".
  return negative && index == 0 ? u'-' + text : text;
}

// Fifteen digits hide binary noise, so 0.1 + 0.2 reads 0.3, and the exponent has no padding.
QString FloatToStr(double value, const FormatSettings& settings) {
  return generalText(value, kDisplayDigits, 0, settings);
}

QString IntToStr(int64_t value) { return QString::number(value); }

bool TryStrToFloat(const QString& text, double& value) {
  // Characters outside Latin-1 turn into "?", which the grammar check then refuses. The decimal
  // separator is a point regardless of settings, and value stays untouched on failure.
  const QByteArray s = text.trimmed().toLatin1();
  if (s.isEmpty() || text.trimmed().size() != s.size()) return false;
  // Grammar check first: from_chars alone would take "inf", "nan" and hex floats.
  qsizetype i = 0;
  if (s.at(i) == '+' || s.at(i) == '-') ++i;
  qsizetype mantissaDigits = 0;
  while (i < s.size() && std::isdigit(uchar(s.at(i)))) ++i, ++mantissaDigits;
  if (i < s.size() && s.at(i) == '.') {
    ++i;
    while (i < s.size() && std::isdigit(uchar(s.at(i)))) ++i, ++mantissaDigits;
  }
  // Digits on one side of the point are enough: ".5" and "5." pass this test, "." does not.
  if (mantissaDigits == 0) return false;
  if (i < s.size() && (s.at(i) == 'e' || s.at(i) == 'E')) {
    ++i;
    if (i < s.size() && (s.at(i) == '+' || s.at(i) == '-')) ++i;
    qsizetype expDigits = 0;
    while (i < s.size() && std::isdigit(uchar(s.at(i)))) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != s.size()) return false;
  const char* begin = s.constData();
  if (*begin == '+') ++begin;  // from_chars takes no plus sign
  double v = 0;
  const auto res = std::from_chars(begin, s.constData() + s.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow is a zero, overflow is no number: tell them by the decimal
    // exponent of the first significant digit.
    qsizetype k = (s.at(0) == '+' || s.at(0) == '-') ? 1 : 0;
    int64_t place = 0;  // power of ten of the first non-zero digit, plus one
    bool seenPoint = false, seenDigit = false;
    // Scales the mantissa to 0.d form: "0.001" gives place -2 and "1" gives place 1. So "1e400"
    // sums to 401 and is refused, while "0.001e-400" sums to -402 and becomes zero.
    for (; k < s.size() && s.at(k) != 'e' && s.at(k) != 'E'; ++k) {
      if (s.at(k) == '.') {
        seenPoint = true;
      } else if (!seenDigit && s.at(k) == '0') {
        if (seenPoint) --place;
      } else {
        if (!seenPoint) ++place;
        seenDigit = true;
      }
    }
    int64_t exponent = 0;
    const char* e = s.constData() + k + 1;
    if (k < s.size()) {
      if (*e == '+') ++e;
      // An exponent too long even for int64 is replaced by a large one of the same sign, since
      // only the direction matters below.
      if (std::from_chars(e, s.constData() + s.size(), exponent).ec != std::errc())
        exponent = *e == '-' ? -100000 : 100000;
    }
    if (place + exponent > 0) return false;
    v = s.at(0) == '-' ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || res.ptr != s.constData() + s.size() || !std::isfinite(v)) {
    return false;
  }
  value = v;
  return true;
}

double StrToFloat(const QString& text) {
  double v = 0;
  if (!TryStrToFloat(text, v))
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
  return v;
}

bool TryStrToInt(const QString& text, int& value) { return parseInt(text, value); }

int StrToInt(const QString& text) {
  int v = 0;
  if (!parseInt(text, v)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return v;
}

// Numbers outside the int range give the default too, not just malformed text.
int StrToIntDef(const QString& text, int defaultValue) {
  int v = 0;
  return parseInt(text, v) ? v : defaultValue;
}

int64_t Round(double value) {
  checkIntegral(value);
  double t = std::trunc(value);
  const double rest = value - t;  // exact for doubles
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. The step is away
  // from zero because trunc has already moved towards it.
  if (std::fabs(rest) > 0.5 || (std::fabs(rest) == 0.5 && std::fmod(t, 2.0) != 0)) t += value < 0 ? -1 : 1;
  checkIntegral(t);
  return int64_t(t);
}

// Rounds halves to even on the scaled binary value, unlike the display functions: 0.125 at two
// decimals becomes 0.12 here, while FormatFixed shows 0.13.
double RoundToDecimals(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  const double scale = std::pow(10.0, decimals);
  const double scaled = x * scale;
  // Round would throw once the scaled value leaves the int64 range, so values this large are
  // returned as they are.
  if (std::fabs(scaled) >= 9.0e18) return x;
  return double(Round(scaled)) / scale;
}

int64_t Trunc(double value) {
  checkIntegral(value);
  return int64_t(std::trunc(value));
}

// The sign is kept: -1.25 gives -0.25.
double Frac(double value) {
  if (!std::isfinite(value)) throw EInvalidOp();
  return value - std::trunc(value);
}

// Computes a * b / c with a 64-bit product, rounding halves away from zero: 7 * 1 / 2 gives 4.
// Division by zero and overflow return -1, which can also be a genuine result.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const int64_t product = int64_t(a) * int64_t(b);
  const bool negative = (product < 0) != (c < 0) && product != 0;
  const uint64_t num = product < 0 ? uint64_t(0) - uint64_t(product) : uint64_t(product);
  const uint64_t den = c < 0 ? uint64_t(0) - uint64_t(int64_t(c)) : uint64_t(c);
  // num <= 2^62 and den <= 2^31, so 2 * num + den cannot overflow.
  const uint64_t rounded = (2 * num + den) / (2 * den);
  // The negative side reaches one further, to -2147483648.
  if (rounded > uint64_t(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0)) return -1;
  return negative ? int(-int64_t(rounded)) : int(rounded);
}

namespace {

// Value (finite, not zero) lies exactly halfway between two numbers of
// Decimals decimals: Value x 2 x 10^Decimals is an odd integer. With Value =
// m x 2^e, that is m x 5^Decimals x 2^(e + 1 + Decimals) odd: the lowest set
// bit of m cancels the power of two exactly.
bool exactHalf(double Value, int Decimals) {
  // Clears the sign bit, as only the magnitude matters for a tie.
  const uint64_t bits = std::bit_cast<uint64_t>(Value) & ~(uint64_t(1) << 63);
  const int biased = int(bits >> 52);
  uint64_t m = bits & ((uint64_t(1) << 52) - 1);
  int e = -1074;
  if (biased > 0) {
    m |= uint64_t(1) << 52;
    // Normal numbers have an implicit top bit, and 1075 is the exponent bias 1023 plus the 52
    // fraction bits. Subnormals keep the fixed exponent -1074 and no extra bit.
    e = biased - 1075;
  }
  if (m == 0) return false;
  // For 0.125 at two decimals m is 2^52 and e is -55, so t is -52. It matches the 52 trailing
  // zeros of m: a tie between 0.12 and 0.13. The factor 5^Decimals is odd and does not move the
  // lowest set bit.
  const int t = e + 1 + Decimals;
  return t <= 0 && std::countr_zero(m) == -t;
}

}  // namespace

// Needs room for AsprintfFixedMaxChars(Decimals) characters at To, writes no terminator and
// returns the end. It rounds the exact binary value, so 2.675 at two decimals gives 2.67 where
// FormatFixed shows 2.68. Exact halves, which to_chars would send to even, go away from zero:
// 0.125 gives 0.13.
char* PutAsprintfFixed(char* To, double Value, int Decimals) {
  if (std::isnan(Value)) return std::copy_n("nan", 3, To);
  Decimals = std::clamp(Decimals, 0, kAsprintfFixedMaxDecimals);
  if (std::isinf(Value)) return Value < 0 ? std::copy_n("-inf", 4, To) : std::copy_n("inf", 3, To);
  // -0.0 compares equal to zero and is replaced. A small negative number keeps its sign after
  // rounding: -0.001 at two decimals is "-0.00".
  if (Value == 0) Value = 0;  // no sign
  char* const end = To + AsprintfFixedMaxChars(Decimals);
  if (std::isfinite(Value) && exactHalf(Value, Decimals)) {
    // One decimal more is the exact value, ending in 5: drop it and count
    // the rest up by one in its last place.
    char buffer[kAsprintfFixedMaxDecimals + 330];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer - 1, Value, std::chars_format::fixed, Decimals + 1);
    if (done.ec == std::errc()) {
      char* last = done.ptr - 1;
      // Without decimals the text ends in ".5", so the point must be dropped along with the 5.
      if (Decimals == 0) --last;  // the point
      char* digit = last;
      bool carry = true;
      while (carry && digit > buffer) {
        --digit;
        if (*digit == '.') continue;
        if (*digit < '0' || *digit > '9') {  // the sign: a new leading digit
          ++digit;
          break;
        }
        carry = *digit == '9';
        *digit = carry ? '0' : char(*digit + 1);
      }
      if (carry) {
        // All digits were nines. They shift into the room of the dropped characters, behind any
        // sign: "-9.5" at no decimals becomes "-0", then "-10".
        std::memmove(digit + 1, digit, size_t(last - digit));
        *digit = '1';
        ++last;
      }
      return std::copy(buffer, last, To);
    }
  }
  // Every finite double fits the room.
  return std::to_chars(To, end, Value, std::chars_format::fixed, Decimals).ptr;
}

void AppendAsprintfFixed(QByteArray& Out, double Value, int Decimals) {
  // Counts beyond what the fixed-size writer supports go to Qt, with no clamping.
  if (Decimals > kAsprintfFixedMaxDecimals) {
    Out += QString::asprintf("%.*f", Decimals, Value).toLatin1();
    return;
  }
  Decimals = std::max(Decimals, 0);
  const qsizetype start = Out.size();
  // Grows to the worst case, writes in place, then trims to the real end, which avoids a temporary
  // string.
  Out.resize(start + AsprintfFixedMaxChars(Decimals));
  Out.resize(PutAsprintfFixed(Out.data() + start, Value, Decimals) - Out.constData());
}

// Twenty characters are exactly enough for the longest value, -9223372036854775808. No terminator
// is written, so callers must use the returned end.
char* PutAsprintfInt(char* To, long long Value) { return std::to_chars(To, To + 20, Value).ptr; }

void AppendAsprintfInt(QByteArray& Out, long long Value) {
  char buffer[24];
  Out.append(buffer, qsizetype(PutAsprintfInt(buffer, Value) - buffer));
}
