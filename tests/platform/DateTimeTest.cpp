/*
 * These tests pin down a day count held in a double: the whole part counts days from 1899-12-30,
 * and the size of the fraction is the time of day, also before that date. Most tests run a table
 * of inputs through encoding, decoding or formatting and print the input of a failing row. The
 * date serials come from constants built up by day counts, so expected values do not depend on the
 * functions under test. Later tests carry the same values into weekdays, QDateTime, a replaceable
 * clock and text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QLocale>

#include "platform/DateTime.h"

namespace {

// Turns the text into std::string, so it compares with plain literals and a failed check prints it
// readably.
std::string s(const QString& q) { return q.toStdString(); }

// Serial numbers worked out from day counts: 1900-01-01 is day 2 (1899-12-31
// is 1); the 20th century has 24 leap days (1900 is none), so 2000-01-01 is
// 2 + 100 * 365 + 24; 2000..2025 hold 7 leap years (2000, 2004, .. 2024).
constexpr int kDay19000101 = 2;
constexpr int kDay20000101 = kDay19000101 + 100 * 365 + 24;
// With the constant above at 36526, this gives 36526 + 9490 + 7 = 46023.
constexpr int kDay20260101 = kDay20000101 + 26 * 365 + 7;
// Days before December in a common year: 31+28+31+30+31+30+31+31+30+31+30.
constexpr int kDay20261213 = kDay20260101 + 334 + 12;
// Checks the chain of sums at compile time: 46023 + 334 + 12 = 46369. A slip in one constant stops
// the build instead of shifting many expectations.
static_assert(kDay20261213 == 46369);

}  // namespace

TEST(DateTime, EncodeDateSerials) {
  struct Case {
    int y, m, d;
    double serial;
  };
  // The day constants are ints placed in a double member inside braces. That compiles because they
  // are constant expressions; a runtime int there would be a narrowing error.
  const Case cases[] = {
      {1899, 12, 30, 0},          {1899, 12, 31, 1},
      {1900, 1, 1, kDay19000101}, {1899, 12, 29, -1},
      {1899, 1, 1, -363},  // 1899 is a common year: 363 days before Dec 30
      {2000, 1, 1, kDay20000101}, {2000, 3, 1, kDay20000101 + 31 + 29},  // 2000 is a leap year
      {2026, 1, 1, kDay20260101}, {2026, 12, 13, kDay20261213},
      {1, 1, 1, -693593},       // the first day TDateTime can hold
      {9999, 12, 31, 2958465},  // the last
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    // Packs the three parts into one number, 2026-12-13 becoming 20261213, so one comparison
    // covers the whole date.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.serial;
  }
  EXPECT_EQ(EncodeDateTime(2026, 12, 13, 12, 0, 0, 0), kDay20261213 + 0.5);
}

TEST(DateTime, InvalidPartsThrow) {
  struct Case {
    int y, m, d;
  };
  // 1900 can be divided by 100 but not by 400, so it has no February 29. The last two rows step
  // just outside the years 1 to 9999.
  const Case dates[] = {{1900, 2, 29}, {2023, 2, 29}, {2026, 13, 1}, {2026, 0, 1},
                        {2026, 4, 31}, {2026, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
  for (const auto& c : dates) {
    // 123 is a marker: a failed attempt must leave the caller's value as it was.
    TDateTime v = 123;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, v)) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(v, 123);
    EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError);
  }
  EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
  EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
  struct Time {
    int h, n, s, ms;
  };
  // The first four rows hold the first value past the end of one part. 24:00 is refused, not
  // carried into the next day.
  const Time times[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto& t : times) EXPECT_THROW(EncodeTime(t.h, t.n, t.s, t.ms), EConvertError) << t.h << ":" << t.n;
  try {
    EncodeDate(2026, 2, 30);
    // Reached when nothing was thrown; without it a missing exception would let the test pass.
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(s(e.message()), "Invalid argument to date encode");
  }
}

TEST(DateTime, TimeOfDayAndNegativeDates) {
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  // Half and quarter days are exact in binary, but 1/86400 is not, so this line allows a few units
  // in the last place.
  EXPECT_DOUBLE_EQ(EncodeTime(0, 0, 1, 0), 1.0 / 86400);
  // Before 1899-12-30 the fraction is still the time of day.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  // On day 0 the time is added, giving 0.25. On day -1 it is subtracted, so 06:00 is -1 - 0.25 =
  // -1.25; plain addition would give -0.75, which reads as 18:00 on day 0.
  EXPECT_EQ(EncodeDateTime(1899, 12, 30, 6, 0, 0, 0), 0.25);

  struct Case {
    double value;
    int y, m, d, h, n, sec, ms;
  };
  // Day and time are read apart: -1.25 is day -1 at a quarter of a day, not 30 hours before day 0.
  // Both -0.5 and 0.75 therefore fall on 1899-12-30. The last row adds 0.4 ms, too little to round
  // up to midnight.
  const Case cases[] = {
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},
      {-0.5, 1899, 12, 30, 12, 0, 0, 0},
      {0.75, 1899, 12, 30, 18, 0, 0, 0},
      {kDay20261213 + 0.5, 2026, 12, 13, 12, 0, 0, 0},
      // Decoding rounds to the millisecond, so a value just short of midnight
      // is the next day's midnight, never 24:00.
      {0.9999999999, 1899, 12, 31, 0, 0, 0, 0},
      {-0.9999999999, 1899, 12, 29, 0, 0, 0, 0},
      {EncodeTime(23, 59, 59, 999) + 0.4 / 86400000, 1899, 12, 30, 23, 59, 59, 999},
  };
  for (const auto& c : cases) {
    int y, m, d, h, n, sec, ms;
    DecodeDate(c.value, y, m, d);
    DecodeTime(c.value, h, n, sec, ms);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ((std::array{y, m, d, h, n, sec, ms}), (std::array{c.y, c.m, c.d, c.h, c.n, c.sec, c.ms})) << c.value;
  }

  // Round trip of date and time parts over a spread of days before and after day 0.
  for (int day = -693593; day <= 2958465; day += 9973) {
    int y, m, d;
    DecodeDate(day, y, m, d);
    const double v = EncodeDateTime(y, m, d, 13, 45, 30, 250);
    // Truncation toward zero gives the day on both sides of day 0. Rounding down would give one
    // day too few for negative values with a time.
    EXPECT_EQ(std::trunc(v), day);
    int h, n, sec, ms;
    // Near the end of the range neighbouring doubles are about 0.04 ms apart, so rounding to the
    // millisecond brings back exactly 250.
    DecodeTime(v, h, n, sec, ms);
    EXPECT_EQ((std::array{h, n, sec, ms}), (std::array{13, 45, 30, 250})) << day;
  }
}

TEST(DateTime, DecodingOutOfRangeThrows) {
  int y, m, d;
  // The last two values lie one day outside each end of the range; 1e10 would not even fit a
  // 32-bit day number.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e10, -1e10,
                     -693594.0, 2958466.0})
    EXPECT_THROW(DecodeDate(bad, y, m, d), EConvertError) << bad;
}

TEST(DateTime, DayOfWeekIsOneForSunday) {
  EXPECT_EQ(DayOfWeek(0), 7);  // 1899-12-30 was a Saturday
  // 2026-01-01 is a Thursday; December 13 is 346 days later (346 = 49 * 7 + 3): a Sunday.
  EXPECT_EQ(DayOfWeek(kDay20261213), 1);
  EXPECT_EQ(DayOfWeek(kDay20261213 + 3), 4);
  // -1.25 belongs to day -1, a Friday. Rounding down to -2 would give Thursday, 5.
  EXPECT_EQ(DayOfWeek(-1.25), 6);
}

TEST(DateTime, QDateTimeConversions) {
  const QDateTime q(QDate(2026, 12, 13), QTime(12, 0, 0, 0));
  EXPECT_EQ(QDateTimeToDateTime(q), kDay20261213 + 0.5);
  EXPECT_EQ(DateTimeToQDateTime(kDay20261213 + 0.5), q);
  const QDateTime early(QDate(1899, 12, 29), QTime(6, 0));
  EXPECT_EQ(QDateTimeToDateTime(early), -1.25);
  EXPECT_EQ(DateTimeToQDateTime(-1.25), early);
  // A default-constructed QDateTime is invalid and has no serial, so it must throw and not turn
  // into day 0.
  EXPECT_THROW(QDateTimeToDateTime(QDateTime()), EConvertError);
  EXPECT_THROW(DateTimeToQDateTime(std::numeric_limits<double>::quiet_NaN()), EConvertError);
}

TEST(DateTime, NowComesFromTheInstalledClock) {
  {
    // The inner block bounds the life of the fixed clock; leaving it brings the system clock back
    // for the checks below.
    ScopedClock clock(QDateTime(QDate(2026, 12, 13), QTime(12, 0)));
    EXPECT_EQ(Now(), kDay20261213 + 0.5);
  }
  // Back on the system clock.
  const QDateTime before = QDateTime::currentDateTime();
  const TDateTime now = Now();
  // The reading lies between two system readings, with a second of slack on each side for
  // rounding.
  EXPECT_GE(now, QDateTimeToDateTime(before) - 1.0 / 86400);
  EXPECT_LE(now, QDateTimeToDateTime(QDateTime::currentDateTime()) + 1.0 / 86400);
}

TEST(FormatDateTime, Specifiers) {
  // Thursday, 2026-03-05 (2026-01-01 was a Thursday; 31 + 28 + 4 = 63 days later).
  const TDateTime v = EncodeDateTime(2026, 3, 5, 14, 7, 9, 45);
  struct Case {
    const char* fmt;
    TDateTime value;
    const char* expected;
  };
  // A 12-hour marker changes the hour even when it comes first, as in "ampm h", so the format must
  // be searched for it before the hour is written. "c" drops the time at midnight, and an empty
  // format acts as "c". An unclosed quote runs to the end of the text.
  const Case cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", v, "2026-03-05 14:07:09.045"},
      {"d/m/yy", v, "5/3/26"},
      {"ddd dddd mmm mmmm", v, "Thu Thursday Mar March"},
      {"h:mm", v, "14:07"},  // m right after h is the minute
      {"dd/mm hh:mm", v, "05/03 14:07"},
      {"h:mm:ss", v, "14:07:09"},
      {"h:mm am/pm", v, "2:07 pm"},
      {"h:mm AM/PM", v, "2:07 PM"},
      {"h a/p", v, "2 p"},
      {"hh:nn ampm", v, "02:07 PM"},
      {"ampm h", v, "PM 2"},
      {"h am/pm", EncodeTime(0, 30, 0, 0), "12 am"},
      {"h am/pm", 0.5, "12 pm"},
      {"ddddd", v, "3/5/2026"},
      {"dddddd", v, "Thursday, March 5, 2026"},
      {"t", v, "2:07 PM"},
      {"tt", v, "2:07:09 PM"},
      {"c", v, "3/5/2026 2:07:09 PM"},
      {"c", EncodeDate(2026, 3, 5), "3/5/2026"},
      {"", v, "3/5/2026 2:07:09 PM"},
      {"'Date:' yyyy", v, "Date: 2026"},
      {"\"h\"h", v, "h14"},
      {"z|zzz", v, "45|045"},
      {"yyyy-mm-dd hh:nn", -1.25, "1899-12-29 06:00"},
      {"yy", EncodeDate(1905, 1, 1), "05"},
      {"yyyy", EncodeDate(5, 1, 1), "0005"},
      {"x 'unclosed", v, "x unclosed"},
  };
  for (const auto& c : cases) EXPECT_EQ(s(FormatDateTime(QString::fromUtf8(c.fmt), c.value)), c.expected) << c.fmt;
  // NaN throws here, while the number formatters print it as NAN.
  EXPECT_THROW(FormatDateTime("yyyy", std::numeric_limits<double>::quiet_NaN()), EConvertError);
}

TEST(FormatDateTime, SettingsSeparatorsAndSelfReference) {
  const TDateTime v = EncodeDateTime(2026, 3, 5, 14, 7, 9, 45);
  FormatSettings fs;
  fs.DateSeparator = u'.';
  fs.TimeSeparator = u'.';
  // The slash and colon in a format stand for the separators in the settings, so both come out as
  // points here.
  EXPECT_EQ(s(FormatDateTime("dd/mm/yyyy hh:nn", v, fs)), "05.03.2026 14.07");
  // A short date format that names itself ends instead of recursing forever.
  fs.ShortDateFormat = QStringLiteral("ddddd|c");
  // "c" expands to the short date format, which here names both itself and "c". The check asks
  // that the call returns, not what text it gives.
  EXPECT_NO_THROW(FormatDateTime("c", v, fs));
}

TEST(FormatDateTime, LocaleSettingsShowWhatQtShows) {
  const QDate date(2026, 3, 5);
  const QTime time(14, 7, 9);
  const TDateTime v = EncodeDateTime(2026, 3, 5, 14, 7, 9, 0);
  for (const QLocale& locale :
       {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::French, QLocale::France), QLocale(QLocale::English, QLocale::UnitedKingdom),
        QLocale(QLocale::Spanish, QLocale::Spain)}) {
    const FormatSettings fs = FormatSettings::fromLocale(locale);
    const std::string name = locale.name().toStdString();
    // The expected text is asked from Qt at run time, so a change in its locale data does not
    // break the test.
    EXPECT_EQ(s(FormatDateTime("ddddd", v, fs)), s(locale.toString(date, QLocale::ShortFormat))) << name;
    EXPECT_EQ(s(FormatDateTime("dddddd", v, fs)), s(locale.toString(date, QLocale::LongFormat))) << name;
    EXPECT_EQ(s(FormatDateTime("t", v, fs)), s(locale.toString(time, QLocale::ShortFormat))) << name;
    EXPECT_EQ(QString(fs.DecimalSeparator), locale.decimalPoint()) << name;
  }
  const FormatSettings german = FormatSettings::fromLocale(QLocale(QLocale::German, QLocale::Germany));
  // The comma and point in a mask mark grouping and decimals whatever the locale; the settings
  // choose the characters printed.
  EXPECT_EQ(s(FormatFloat("#,##0.00", 1234.5, german)), "1.234,50");
}
