/*
 * Converts between Delphi-style date values, which count days from 1899-12-30 with the time as a
 * fraction, and calendar fields, Qt dates and formatted text. Decoding and formatting go through
 * split, which checks the range and rounds to milliseconds, and then through CivilFromDays;
 * encoding takes the reverse way through daysFromCivil. DateTimeFormatter interprets a Delphi
 * format string using the names and separators in a FormatSettings. fromLocale fills such settings
 * by translating Qt's locale formats into the same syntax. The one piece of shared state is the
 * installed clock, which Now reads.
 */
#include "platform/DateTime.h"

#include <cmath>

#include <QLocale>

namespace {

constexpr int64_t kMSecsPerDayInt = 86400000;
// Days from 1970-01-01 to 1899-12-30.
constexpr int64_t kEpochOffset = -25569;

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be known to be 1 to 12, since it indexes the table.
int daysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Proleptic Gregorian day number relative to 1970-01-01 (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so that the leap day falls at the end and the month lengths
  // follow one formula. January and February therefore belong to the year before.
  y -= m <= 2;
  // Division in C++ truncates toward zero; the shift by 399 makes it round down for negative
  // years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

// The inverse of daysFromCivil. Day 0 becomes 719468, which is era 4, year 369 of the era and day
// 306 of a year starting in March; that is month 10 counted from March, so 1970-01-01.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(yoe + era * 400 + (month <= 2));
}

namespace {

struct Parts {
  int64_t day = 0;   // whole days since 1899-12-30 (toward zero)
  int64_t msec = 0;  // time of day in milliseconds
};

// Delphi's split: whole days toward zero, the fraction's magnitude as time.
Parts split(TDateTime value) {
  // Tested before the conversion to an integer, which a NaN or a huge value would not survive. The
  // margin of one day lets values near the limits through to the exact check after rounding.
  if (!std::isfinite(value) || value < kMinDateTime - 1 || value > kMaxDateTime + 1)
    throw EConvertError(QStringLiteral("Invalid date/time value %1").arg(FloatToStr(value)));
  // Rounding the whole value before splitting carries a time just short of midnight into the next
  // day: 0.999999999 becomes 86400000 ms, which is day 1 at 0:00.
  const int64_t ms = Round(value * kMSecsPerDay);
  // The time is the size of the fraction, even before 1899-12-30: -1.25 gives day -1 and 21600000
  // ms, so 1899-12-29 at 6:00.
  Parts p{ms / kMSecsPerDayInt, std::abs(ms % kMSecsPerDayInt)};
  if (p.day < int64_t(kMinDateTime) || p.day > int64_t(kMaxDateTime))
    throw EConvertError(QStringLiteral("Invalid date/time value %1").arg(FloatToStr(value)));
  return p;
}

// Returns a reference to the pointer, so that setClock and resetClock can assign through it. Null
// means the system clock.
const IClock*& installedClock() {
  static const IClock* clock = nullptr;
  return clock;
}

QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// Splits the value once in the constructor; append then adds to out_ and calls itself for formats
// that stand for other formats. It keeps a reference to the settings, which must outlive it.
class DateTimeFormatter {
 public:
  DateTimeFormatter(TDateTime value, const FormatSettings& fs) : fs_(fs) {
    const Parts p = split(value);
    CivilFromDays(p.day + kEpochOffset, year_, month_, day_);
    // Adding 7 before the second remainder keeps the result positive for earlier dates: day -25569
    // leaves -5, and (-5 + 7 + 4) % 7 = 6, a Saturday.
    dow_ = int(((p.day + kEpochOffset) % 7 + 7 + 4) % 7);  // 1970-01-01 was a Thursday; 0 = Sunday
    hour_ = int(p.msec / 3600000);
    min_ = int(p.msec / 60000 % 60);
    sec_ = int(p.msec / 1000 % 60);
    msec_ = int(p.msec % 1000);
  }

  void append(const QString& fmt, int depth) {
    // Nested formats (c, ddddd, t) go two levels deep at most, so a setting
    // that names itself cannot recurse forever.
    if (depth > 2) return;
    const qsizetype n = fmt.size();
    QChar lastToken;
    qsizetype i = 0;
    // Starts at 1 because the main loop has already consumed the first letter; it moves i past the
    // rest of the run, ignoring case.
    auto count = [&](QChar token) {
      qsizetype c = 1;
      while (i < n && fmt.at(i).toUpper() == token) ++c, ++i;
      return int(c);
    };
    while (i < n) {
      const QChar c = fmt.at(i++);
      QChar token = c.toUpper();
      if (token.unicode() >= 'A' && token.unicode() <= 'Z') {
        // An "m" means minutes when the last letter token was an hour, so "hh:mm" works across the
        // separator. It is then remembered as "n", so that in "h:mm m" the second group is the
        // month again.
        if (token == u'M' && lastToken == u'H') token = u'N';
        lastToken = token;
      }
      switch (token.unicode()) {
        case 'Y':
          out_ += count(u'Y') <= 2 ? twoDigits(year_ % 100) : QStringLiteral("%1").arg(year_, 4, 10, QLatin1Char('0'));
          break;
        case 'M': {
          const int k = count(u'M');
          if (k == 1)
            out_ += QString::number(month_);
          else if (k == 2)
            out_ += twoDigits(month_);
          else if (k == 3)
            out_ += fs_.ShortMonthNames[month_ - 1];
          else
            out_ += fs_.LongMonthNames[month_ - 1];
          break;
        }
        case 'D': {
          const int k = count(u'D');
          if (k == 1)
            out_ += QString::number(day_);
          else if (k == 2)
            out_ += twoDigits(day_);
          else if (k == 3)
            out_ += fs_.ShortDayNames[dow_];
          else if (k == 4)
            out_ += fs_.LongDayNames[dow_];
          else if (k == 5)
            append(fs_.ShortDateFormat, depth + 1);
          else
            append(fs_.LongDateFormat, depth + 1);
          break;
        }
        case 'H': {
          const int k = count(fmt.at(i - 1).toUpper());
          int h = hour_;
          if (twelveHour(fmt)) {
            // On the 12-hour clock 13 becomes 1, and both 0 and 12 are shown as 12.
            h %= 12;
            if (h == 0) h = 12;
          }
          out_ += k == 1 ? QString::number(h) : twoDigits(h);
          break;
        }
        case 'N': {
          // "m" after "h" counts its own letters, "n" likewise.
          const int k = count(fmt.at(i - 1).toUpper());
          out_ += k == 1 ? QString::number(min_) : twoDigits(min_);
          break;
        }
        case 'S':
          out_ += count(u'S') == 1 ? QString::number(sec_) : twoDigits(sec_);
          break;
        case 'Z':
          out_ += count(u'Z') < 3 ? QString::number(msec_) : QStringLiteral("%1").arg(msec_, 3, 10, QLatin1Char('0'));
          break;
        case 'T':
          if (count(u'T') == 1)
            append(fs_.ShortTimeFormat, depth + 1);
          else
            append(fs_.LongTimeFormat, depth + 1);
          break;
        case 'C':
          // Called just to skip the rest of the run, so "cc" prints the date once.
          count(u'C');
          append(fs_.ShortDateFormat, depth + 1);
          // The time is left out at exactly midnight, so a pure date prints without 0:00.
          if (hour_ != 0 || min_ != 0 || sec_ != 0 || msec_ != 0) {
            out_ += u' ';
            append(fs_.LongTimeFormat, depth + 1);
          }
          break;
        case 'A': {
          // Starts at i - 1 because the "a" has already been consumed; for the same reason i then
          // advances by one less than the marker's length.
          const QStringView rest = QStringView(fmt).mid(i - 1);
          if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
            // The letters are copied from the format itself and so keep its case: "am/pm" gives
            // "pm", "AM/PM" gives "PM". Only "ampm" uses the texts of the settings.
            out_ += rest.mid(hour_ >= 12 ? 3 : 0, 2);
            i += 4;
          } else if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
            out_ += rest.mid(hour_ >= 12 ? 2 : 0, 1);
            i += 2;
          } else if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
            out_ += hour_ >= 12 ? fs_.TimePMString : fs_.TimeAMString;
            i += 3;
          } else {
            out_ += c;
          }
          break;
        }
        case '/':
          out_ += fs_.DateSeparator;
          break;
        case ':':
          out_ += fs_.TimeSeparator;
          break;
        case '\'':
        case '"': {
          // Only the same kind of quote closes the text, so the other kind can appear inside it.
          // Without a closing quote the text runs to the end of the format.
          const qsizetype close = fmt.indexOf(c, i);
          const qsizetype end = close < 0 ? n : close;
          out_ += QStringView(fmt).mid(i, end - i);
          i = close < 0 ? n : close + 1;
          break;
        }
        default:
          out_ += c;
          break;
      }
    }
  }

  QString result() const { return out_; }

 private:
  // The hour is on the 12-hour clock when the format shows AM/PM anywhere
  // outside quotes (also before the hour, as some locales write it).
  static bool twelveHour(const QString& fmt) {
    QChar quote;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
      const QChar c = fmt.at(i);
      if (!quote.isNull()) {
        if (c == quote) quote = QChar();
      } else if (c == u'\'' || c == u'"') {
        quote = c;
      } else if (c == u'a' || c == u'A') {
        const QStringView rest = QStringView(fmt).mid(i);
        if (rest.startsWith(u"am/pm", Qt::CaseInsensitive) || rest.startsWith(u"a/p", Qt::CaseInsensitive) ||
            rest.startsWith(u"ampm", Qt::CaseInsensitive))
          return true;
      }
    }
    return false;
  }

  const FormatSettings& fs_;
  QString out_;
  int year_ = 0, month_ = 0, day_ = 0, dow_ = 0, hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
};

// Converts a Qt date/time format to Delphi's syntax; separators become "/"
// or ":" so that the settings' separators apply.
QString delphiFormatFromQt(const QString& qt, QChar separator, QChar placeholder) {
  QString out;
  const qsizetype n = qt.size();
  auto literal = [&](const QString& text) {
    if (text.isEmpty()) return;
    // Delphi's syntax cannot escape a quote inside quotes, so text with a double quote is wrapped
    // in single ones.
    const QChar q = text.contains(u'"') ? u'\'' : u'"';
    out += q + text + q;
  };
  for (qsizetype i = 0; i < n;) {
    const QChar c = qt.at(i);
    qsizetype run = 1;
    while (i + run < n && qt.at(i + run) == c) ++run;
    if (c == u'\'') {
      // Qt quoting: '' is a quote, 'text' is text.
      if (run >= 2 && run % 2 == 0) {
        literal(QString(run / 2, u'\''));
        i += run;
        continue;
      }
      QString text;
      qsizetype j = i + 1;
      while (j < n) {
        if (qt.at(j) == u'\'') {
          if (j + 1 < n && qt.at(j + 1) == u'\'') {
            text += u'\'';
            j += 2;
            continue;
          }
          break;
        }
        text += qt.at(j++);
      }
      literal(text);
      // Steps over the closing quote. If there is none, j equals n and the loop ends.
      i = j + 1;
      continue;
    }
    switch (c.unicode()) {
      case 'd':
        // Capped at four, since five or six "d" would mean the settings' short or long date
        // format, the very strings being built here.
        out += QString(std::min<qsizetype>(run, 4), u'd');
        break;
      case 'M':
        out += QString(std::min<qsizetype>(run, 4), u'm');
        break;
      case 'y':
        out += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        break;
      case 'h':
      case 'H':
        // Qt's "H" and "h" become the same letter, because the formatter picks the clock by
        // looking for an AM/PM marker.
        out += run == 1 ? QStringLiteral("h") : QStringLiteral("hh");
        break;
      case 'm':
        // Minutes become "n", which is a minute wherever it stands, while "m" depends on the
        // letter before it.
        out += run == 1 ? QStringLiteral("n") : QStringLiteral("nn");
        break;
      case 's':
        out += run == 1 ? QStringLiteral("s") : QStringLiteral("ss");
        break;
      case 'z':
        out += run >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
        break;
      case 'A':
      case 'a':
        out += QStringLiteral("AMPM");
        // Qt's marker may be "AP" or a single "A". The run counts equal letters alone, so the "P"
        // has to be skipped separately.
        if (i + 1 < n && (qt.at(i + 1) == u'P' || qt.at(i + 1) == u'p'))
          ++run;
        else
          run = 1;
        break;
      case 't':
        break;  // time zone: TDateTime has none
      default:
        // With "." as separator, "dd.MM.yyyy" becomes "dd/mm/yyyy", and the formatter turns "/"
        // back into ".". Other slashes, colons and leftover letters are quoted, or they would be
        // read as tokens.
        if (c == separator) {
          out += QString(run, placeholder);
        } else if (c.isLetter() || c == u'/' || c == u':' || c == u'"') {
          literal(QString(run, c));
        } else {
          out += QString(run, c);
        }
    }
    i += run;
  }
  // Trimming removes the blank left behind by a dropped time zone: "HH:mm:ss t" becomes
  // "hh:nn:ss".
  return out.trimmed();
}

// Takes the first character outside quotes that is not a letter, digit, blank or comma: "." for
// "dd.MM.yyyy". A format such as "d MMMM yyyy" has none and gives the fallback.
QChar firstSeparator(const QString& qtFormat, QChar fallback) {
  bool quoted = false;
  for (QChar c : qtFormat) {
    if (c == u'\'')
      quoted = !quoted;
    else if (!quoted && !c.isLetterOrNumber() && !c.isSpace() && c != u',')
      return c;
  }
  return fallback;
}

}  // namespace

FormatSettings FormatSettings::fromLocale(const QLocale& locale) {
  FormatSettings fs;
  if (!locale.decimalPoint().isEmpty()) fs.DecimalSeparator = locale.decimalPoint().at(0);
  if (!locale.groupSeparator().isEmpty()) fs.ThousandSeparator = locale.groupSeparator().at(0);
  const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
  const QString longDate = locale.dateFormat(QLocale::LongFormat);
  const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
  const QString longTime = locale.timeFormat(QLocale::LongFormat);
  // The separators must be known before the formats are converted, since the conversion replaces
  // them by placeholders.
  fs.DateSeparator = firstSeparator(shortDate, u'/');
  fs.TimeSeparator = firstSeparator(shortTime, u':');
  fs.ShortDateFormat = delphiFormatFromQt(shortDate, fs.DateSeparator, u'/');
  // The null separator matches nothing in the format, so punctuation in the long date stays as the
  // locale writes it.
  fs.LongDateFormat = delphiFormatFromQt(longDate, QChar(), u'/');
  fs.ShortTimeFormat = delphiFormatFromQt(shortTime, fs.TimeSeparator, u':');
  fs.LongTimeFormat = delphiFormatFromQt(longTime, fs.TimeSeparator, u':');
  if (!locale.amText().isEmpty()) fs.TimeAMString = locale.amText();
  if (!locale.pmText().isEmpty()) fs.TimePMString = locale.pmText();
  for (int m = 1; m <= 12; ++m) {
    fs.ShortMonthNames[m - 1] = locale.monthName(m, QLocale::ShortFormat);
    fs.LongMonthNames[m - 1] = locale.monthName(m, QLocale::LongFormat);
  }
  for (int d = 0; d < 7; ++d) {
    const int qtDay = d == 0 ? 7 : d;  // Qt counts from Monday = 1
    fs.ShortDayNames[d] = locale.dayName(qtDay, QLocale::ShortFormat);
    fs.LongDayNames[d] = locale.dayName(qtDay, QLocale::LongFormat);
  }
  fs.CurrencyString = locale.currencySymbol();
  // Position of the symbol as the locale writes one unit.
  const QString one = locale.toCurrencyString(1.0, fs.CurrencyString, 0).replace(QChar(0xA0), u' ');
  const bool before = one.indexOf(fs.CurrencyString) < one.indexOf(u'1');
  const bool spaced = one.contains(u' ');
  // Delphi's codes: "$1" is 0, "1$" is 1, "$ 1" is 2 and "1 $" is 3. The negative codes keep the
  // same arrangement with the minus sign in front, so "1 €" gives 3 and 8.
  fs.CurrencyFormat = before ? (spaced ? 2 : 0) : (spaced ? 3 : 1);
  fs.NegCurrFormat = before ? (spaced ? 9 : 1) : (spaced ? 8 : 5);
  return fs;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d = 0;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  return d;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  // The month is tested before daysInMonth uses it as an index. On failure the result stays
  // untouched.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
  result = double(daysFromCivil(year, month, day) - kEpochOffset);
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t = 0;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError(QStringLiteral("Invalid argument to time encode"));
  return t;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  // 6:00 is 21600000 ms, which gives 0.25 of a day.
  result = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, min, sec, msec);
  // Before 1899-12-30 the time is subtracted, because split reads the fraction's size as the time:
  // 1899-12-29 at 6:00 is -1 - 0.25 = -1.25.
  return date >= 0 ? date + time : date - time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  CivilFromDays(split(value).day + kEpochOffset, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  const int64_t ms = split(value).msec;
  hour = int(ms / 3600000);
  min = int(ms / 60000 % 60);
  sec = int(ms / 1000 % 60);
  msec = int(ms % 1000);
}

int DayOfWeek(TDateTime value) {
  const int64_t days = split(value).day + kEpochOffset;
  // Counts from 1 for Sunday to 7 for Saturday, one more than the formatter's dow_.
  return int(((days % 7 + 7 + 4) % 7) + 1);
}

QDateTime DateTimeToQDateTime(TDateTime value) {
  int y, m, d, h, n, s, ms;
  DecodeDate(value, y, m, d);
  DecodeTime(value, h, n, s, ms);
  return QDateTime(QDate(y, m, d), QTime(h, n, s, ms));
}

// Takes the date and time fields as they stand, without converting time zones; Now converts to
// local time first.
TDateTime QDateTimeToDateTime(const QDateTime& value) {
  if (!value.isValid()) throw EConvertError(QStringLiteral("Invalid date/time value"));
  const QDate d = value.date();
  const QTime t = value.time();
  TDateTime result = 0;
  // A valid Qt date can still lie outside the years 1 to 9999. Testing here reports it as an
  // invalid value, not as a bad argument to the encoder.
  if (!TryEncodeDate(d.year(), d.month(), d.day(), result))
    throw EConvertError(QStringLiteral("Invalid date/time value"));
  return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

TDateTime Now() {
  const IClock* clock = installedClock();
  return QDateTimeToDateTime((clock ? clock->Current() : QDateTime::currentDateTime()).toLocalTime());
}

// Stores the pointer alone, so the clock must live until it is replaced or reset.
void setClock(const IClock* clock) { installedClock() = clock; }
void resetClock() { installedClock() = nullptr; }

QString FormatDateTime(const QString& fmt, TDateTime value, const FormatSettings& settings) {
  DateTimeFormatter f(value, settings);
  // An empty format means "c", the short date followed by the long time unless it is midnight.
  f.append(fmt.isEmpty() ? QStringLiteral("c") : fmt, 0);
  return f.result();
}
