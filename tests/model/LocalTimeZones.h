#pragma once
// Tests of local-time behaviour run in UTC, in a zone east of Greenwich and
// in one west of it with daylight saving. The process's TZ is switched for
// the test's scope, so the clock (Now), Qt's local time and the zone rules
// that the model reads all see the same zone.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <string>

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include "platform/DateTime.h"

namespace localzones {

inline const char* const kZones[] = {"UTC", "Europe/Berlin", "America/New_York"};

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* id) : previous_(qgetenv("TZ")), hadPrevious_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", id);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadPrevious_)
      qputenv("TZ", previous_);
    else
      qunsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  QByteArray previous_;
  bool hadPrevious_;
};

inline TDateTime toDateTime(const QDateTime& t) {
  return EncodeDateTime(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                        t.time().second(), t.time().msec());
}

// A mixin for fixtures: the zone of the test's parameter for the fixture's
// lifetime, and conversions of wall-clock times in it.
class InZone {
 protected:
  explicit InZone(const char* id) : scope_(id), zone(QByteArray(id)) {}

  // Fails the test when the process does not follow the switched zone.
  void expectProcessFollowsTheZone() const {
    ASSERT_TRUE(zone.isValid());
    for (const QDate day : {QDate(2020, 1, 15), QDate(2020, 7, 15)}) {
      const QDateTime probe(day, QTime(12, 0), Qt::UTC);
      ASSERT_EQ(probe.toLocalTime().offsetFromUtc(), zone.offsetFromUtc(probe)) << day.toString().toStdString();
      ASSERT_EQ(QTimeZone::systemTimeZone().offsetFromUtc(probe), zone.offsetFromUtc(probe));
    }
  }
  // The UTC date-time of a wall-clock time of the zone.
  TDateTime utcOf(int year, int month, int day, int hour, int minute, int second) const {
    return toDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), zone).toUTC());
  }
  QDateTime instantOf(int year, int month, int day, int hour, int minute, int second) const {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), zone);
  }

 private:
  ScopedTimeZone scope_;

 protected:
  QTimeZone zone;
};

inline std::string zoneName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name(info.param);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace localzones
