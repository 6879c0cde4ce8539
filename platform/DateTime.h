#pragma once
// TDateTime: a double of days since 1899-12-30, the time of day in the
// fraction. For negative values the fraction is still the time of day
// (-1.25 is 1899-12-29 06:00), Delphi's convention.
#include <cstdint>
#include <functional>

#include <QDateTime>
#include <QString>

#include "platform/Delphi.h"
#include "platform/Units.h"

using TDateTime = double;

constexpr TDateTime kMinDateTime = -693593.0;         // 0001-01-01
constexpr TDateTime kMaxDateTime = 2958465.99999999;  // 9999-12-31 23:59:59.999

// Invalid parts throw EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
// Date plus time of day, negative dates included.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// Decoding rounds to the millisecond; values outside 0001-01-01 .. 9999-12-31
// (and NaN) throw EConvertError.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
// Days since 1970-01-01 to the proleptic Gregorian date (as QDate counts).
void CivilFromDays(int64_t days, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

// Local wall-clock time; an invalid QDateTime throws EConvertError.
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime QDateTimeToDateTime(const QDateTime& value);

// A clock a test installs in place of the system's.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual QDateTime Current() const = 0;
};
// A clock that always tells one time.
class FixedClock : public IClock {
 public:
  explicit FixedClock(const QDateTime& time) : Time(time) {}
  QDateTime Current() const override { return Time; }
  QDateTime Time;
};

// The current local time from the installed clock (the system clock unless
// a test installed another).
TDateTime Now();
// Not owned; nullptr: the system clock.
void setClock(const IClock* clock);
void resetClock();

// Installs a fixed clock for a scope.
class ScopedClock {
 public:
  explicit ScopedClock(const QDateTime& fixed) : clock_(fixed) { setClock(&clock_); }
  ~ScopedClock() { resetClock(); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  FixedClock clock_;
};

// c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz
// t tt am/pm a/p ampm / : 'literal' "literal" (letters case-insensitive; m
// right after h or hh is minutes).
QString FormatDateTime(const QString& fmt, TDateTime value, const FormatSettings& settings = FormatSettings());
