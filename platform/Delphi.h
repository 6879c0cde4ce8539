#pragma once
// Number formatting and conversion with the semantics of Delphi's SysUtils,
// so that texts and files come out exactly as the program always wrote them.
// Files always use "." as the decimal separator: the default FormatSettings
// are the C/English (US) ones; FormatSettings::fromLocale is for display only.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include <QChar>
#include <QList>
#include <QString>
#include <QVariant>

class QLocale;

// Bad text or a format that does not match its arguments.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const QString& message);
  QString message() const { return QString::fromUtf8(what()); }
};

// Floating point value that has no integer result (NaN, infinity, out of range).
class EInvalidOp : public std::runtime_error {
 public:
  explicit EInvalidOp(const QString& message = QStringLiteral("Invalid floating point operation"));
  QString message() const { return QString::fromUtf8(what()); }
};

struct FormatSettings {
  QChar DecimalSeparator = u'.';
  QChar ThousandSeparator = u',';
  QChar DateSeparator = u'/';
  QChar TimeSeparator = u':';
  QString ShortDateFormat = QStringLiteral("M/d/yyyy");
  QString LongDateFormat = QStringLiteral("dddd, MMMM d, yyyy");
  QString ShortTimeFormat = QStringLiteral("h:mm AMPM");
  QString LongTimeFormat = QStringLiteral("h:mm:ss AMPM");
  QString TimeAMString = QStringLiteral("AM");
  QString TimePMString = QStringLiteral("PM");
  // Index 0 is January / Sunday (Delphi's arrays start at 1).
  std::array<QString, 12> ShortMonthNames{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                          QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                          QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                          QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
  std::array<QString, 12> LongMonthNames{
      QStringLiteral("January"),   QStringLiteral("February"), QStringLiteral("March"),    QStringLiteral("April"),
      QStringLiteral("May"),       QStringLiteral("June"),     QStringLiteral("July"),     QStringLiteral("August"),
      QStringLiteral("September"), QStringLiteral("October"),  QStringLiteral("November"), QStringLiteral("December")};
  std::array<QString, 7> ShortDayNames{QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                                       QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                                       QStringLiteral("Sat")};
  std::array<QString, 7> LongDayNames{
      QStringLiteral("Sunday"),   QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
      QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday")};
  QString CurrencyString = QStringLiteral("$");
  int CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  int NegCurrFormat = 0;   // 0 "($1)" .. 15 "(1 $)", the Windows table
  int CurrencyDecimals = 2;

  // The settings the files use (C/English, as on a US Windows machine).
  static FormatSettings invariant() { return FormatSettings(); }
  // The user's locale, for display only (formats converted to Delphi's syntax).
  static FormatSettings fromLocale(const QLocale& locale);
};

// One argument of Format: an integer, a floating point number or a text.
class FormatArg {
 public:
  enum class Kind { Int32, Int64, Float, String };
  FormatArg(int v) : kind_(Kind::Int32), int_(v) {}
  FormatArg(unsigned v) : kind_(Kind::Int64), int_(v) {}
  FormatArg(long v) : kind_(Kind::Int64), int_(v) {}
  FormatArg(unsigned long v) : kind_(Kind::Int64), int_(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : kind_(Kind::Int64), int_(v) {}
  FormatArg(unsigned long long v) : kind_(Kind::Int64), int_(static_cast<int64_t>(v)) {}
  FormatArg(double v) : kind_(Kind::Float), float_(v) {}
  FormatArg(float v) : kind_(Kind::Float), float_(v) {}
  FormatArg(const QString& v) : kind_(Kind::String), string_(v) {}
  FormatArg(const char* v) : kind_(Kind::String), string_(QString::fromUtf8(v)) {}
  FormatArg(QChar v) : kind_(Kind::String), string_(v) {}
  FormatArg(char v) : kind_(Kind::String), string_(QChar::fromLatin1(v)) {}
  // Delphi's Format takes no Boolean for any type; also stops pointers from
  // sneaking in through the pointer-to-bool conversion.
  FormatArg(bool) = delete;
  FormatArg(const void*) = delete;

  Kind kind() const { return kind_; }
  int64_t toInt() const { return int_; }
  double toFloat() const { return float_; }
  const QString& toString() const { return string_; }

 private:
  Kind kind_;
  int64_t int_ = 0;
  double float_ = 0;
  QString string_;
};

// SysUtils.Format: %d %u %x %e %f %g %n %m %s, "%1:s" index, "*" width and
// precision, "-" left-justified, "%%". Throws EConvertError on a format that
// does not fit its arguments.
QString Format(const QString& fmt, std::initializer_list<FormatArg> args,
               const FormatSettings& settings = FormatSettings());
QString Format(const QString& fmt, const QList<FormatArg>& args, const FormatSettings& settings = FormatSettings());
// Integers, floating point numbers and strings held in QVariants.
QString FormatVariants(const QString& fmt, const QVariantList& args, const FormatSettings& settings = FormatSettings());

// FormatFloat masks: 0 # . , E+00 E-00 e+00 e-00 'literal' "literal" and
// up to three ";" sections (positive;negative;zero). The value is taken to 15
// significant digits and rounded half away from zero at the last shown digit.
QString FormatFloat(const QString& mask, double value, const FormatSettings& settings = FormatSettings());

// General format with 15 significant digits ("0.1", "1E20", "NAN").
QString FloatToStr(double value, const FormatSettings& settings = FormatSettings());
QString IntToStr(int64_t value);

// Optional blanks around, sign, digits with "." and an optional exponent.
double StrToFloat(const QString& text);
bool TryStrToFloat(const QString& text, double& value);
// Optional leading blanks, sign, decimal digits or "$"/"0x" hexadecimal; 32-bit range.
int StrToInt(const QString& text);
bool TryStrToInt(const QString& text, int& value);
int StrToIntDef(const QString& text, int defaultValue);

// Halves to even, as Delphi's Round. NaN, infinities and values outside the
// 64-bit range throw EInvalidOp.
int64_t Round(double value);
// Halves to even at `decimals` places; values too large to scale and
// non-finite values pass unchanged.
double RoundToDecimals(double x, int decimals);
// Toward zero; the same errors as Round.
int64_t Trunc(double value);
// value - Trunc(value), for any finite value; NaN and infinities throw EInvalidOp.
double Frac(double value);
// a * b / c with a 64-bit intermediate, rounded half away from zero; -1 when c
// is 0 or the result does not fit 32 bits (as the Windows routine).
int MulDiv(int a, int b, int c);
