/*
 * Checks how a text table with one field code per column is turned into times, positions, speeds,
 * headings and node IDs. A table is filled with rows and a mapping, then BeginDataLoop, Next and
 * the getters deliver it row by row. The start row is the reference: time, longitude, latitude and
 * altitude come back as float offsets from it, while speed and heading stay absolute. Bad cells
 * make a getter return false and raise a message, which a recording sink collects for counting.
 * Other scoped objects fix the clock and the local time zone, so results do not depend on the
 * machine.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cmath>

#include "platform/DateTime.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "triplog/TripLogImportTable.h"

namespace {

// Radians per degree. The getters deliver radians, so the tests divide by this to compare in
// degrees.
constexpr double kImportTableDeg = M_PI / 180.0;

// A table as a loader would fill it: one row per cell list.
class TestTable : public TTripLogImportTable {
 public:
  // Entry i of the mapping is the field code of column i. Rows are labelled "1", "2" and so on,
  // and these labels are the line numbers quoted in messages. With time set to false the table
  // acts as a positions dialog, which needs no date or time.
  TestTable(std::vector<QStringList> rows, std::vector<int> mapping, bool time = true) : time_(time) {
    std::vector<TImportRow> r;
    for (size_t i = 0; i < rows.size(); ++i) r.push_back({QString::number(i + 1), rows[i]});
    SetDataRows(std::move(r));
    ColumnPointField = std::move(mapping);
  }
  // Decides the dialog kind, and with it the offered fields and the columns MissingFieldMessage
  // insists on.
  bool IsTimeRequired() const override { return time_; }

 private:
  bool time_;
};

// The search starts at 2 because items 0 and 1 are UTC and the local zone, not named zones. It
// gives -1 if the zone list lacks the id.
int zoneIndex(const char* id) {
  const auto& zones = ImportTimeZones();
  for (size_t i = 2; i < zones.size(); ++i)
    if (zones[i].Id == id) return int(i);
  return -1;
}

// A TDateTime counts days, so the tests multiply differences by 86400 to compare in seconds, or by
// 86400000 for milliseconds.
TDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDateTime(y, mo, d, h, mi, s, ms);
}

// A fixed "now". Two-digit years need one to pick their century: the date cases expect 35 to be
// 2035 but 36 to be 1936.
QDateTime clock2026() { return QDateTime(QDate(2026, 6, 15), QTime(12, 0)); }

TEST(TripLogImportFields, GroupsCaptionsAndOfferedFieldsFollowTheDialogKind) {
  // Codes are numbered through all groups, and base is the first code of the group. Longitude, for
  // example, is group 2 with base 10, so code 12 is its third entry. Code 0 is the ignored column,
  // a group of its own.
  struct Case {
    int code, group, base;
    const char* name;
  } cases[] = {
      {0, 0, 0, "(ignored)"},
      {3, 1, 1, "Date & Time of Day"},
      {9, 1, 1, "Time Fraction (ms)"},
      {12, 2, 10, "E. Longitude (d\u00B0m's\")"},
      {21, 2, 10, "W. Longitude (rad)"},
      {23, 2, 10, "Longitude Fraction (seconds)"},
      {25, 3, 24, "N. Latitude (d:m:s)"},
      {33, 3, 24, "S. Latitude (dddmm.mmmm)"},
      {39, 4, 38, "Altitude (ft)"},
      {44, 5, 40, "Speed (knot)"},
      {50, 6, 45, "Heading (rad)"},
  };
  TestTable trip({{}}, {});
  for (const Case& c : cases) {
    EXPECT_EQ(FieldGroupOf(c.code), c.group) << c.code;
    EXPECT_EQ(FieldGroupBase(c.group), c.base) << c.code;
    EXPECT_EQ(trip.FieldName(c.code), QString::fromUtf8(c.name)) << c.code;
  }
  // The menu caption carries an accelerator mark that has to be stripped before it can be compared
  // with plain text.
  EXPECT_EQ(StripMenuAccelerators(FieldGroupMenuCaption(2)), QStringLiteral("Longitude"));
  // A trip dialog offers no node fields; a positions dialog no time, speed or heading.
  EXPECT_TRUE(trip.FieldName(53).isEmpty());
  TestTable positions({{}}, {}, false);
  EXPECT_EQ(positions.FieldName(53), QStringLiteral("Name & ID Number"));
  for (int code : {1, 5, 9, 40, 45}) EXPECT_TRUE(positions.FieldName(code).isEmpty()) << code;
  // The argument is the set of fields that stay, not the set to hide: passing everything except 5
  // removes field 5 and leaves field 1 in place.
  trip.HideFieldMenuItems(~ImportFields({5}));
  EXPECT_TRUE(trip.FieldName(5).isEmpty());
  EXPECT_FALSE(trip.FieldName(1).isEmpty());
}

TEST(TripLogImportFields, NewPositionsTableKeepsOnlyPositionCodesOfTheDefaults) {
  const QStringList six = {"a", "b", "c", "d", "e", "f"};
  // The mapping comes from a freshly built table, so this also pins the default codes: the trip
  // table offers all six, and they come through unchanged.
  TestTable trip({six}, TTripLogImportTable().ColumnPointField);
  trip.DropUnofferedCodes();
  EXPECT_EQ(trip.ColumnPointField, (std::vector<int>{5, 10, 24, 38, 40, 45}));
  TestTable positions({six}, TTripLogImportTable().ColumnPointField, false);
  positions.DropUnofferedCodes();
  // Codes that are not offered turn into 0 instead of being erased. The index in the list is the
  // column number, so erasing 5 would move longitude from column 2 to column 1.
  EXPECT_EQ(positions.ColumnPointField, (std::vector<int>{0, 10, 24, 38, 0, 0}));
}

TEST(TripLogImportSettings, PackedCodesRoundTripAndOlderLayoutsAreTranslated) {
  // A packed code is 32 times the group plus the offset from the group's base. Code 25 is in group
  // 3 with base 24, so it packs to 3 * 32 + 1 = 97.
  EXPECT_EQ(PackFieldCode(25), 97);
  EXPECT_EQ(PackFieldCode(0), 0);
  std::vector<int> all, packed;
  // Every code is packed and unpacked, so a newly added field that does not survive the round trip
  // fails here.
  for (int code = 0; code < ImportField::kCount; ++code) {
    all.push_back(code);
    packed.push_back(PackFieldCode(code));
  }
  EXPECT_EQ(UnpackColumnMapping(packed, 2), all);

  // Version 0 means that no marker was saved. The same number can mean different fields by
  // version: 38 = 32 + 6 is offset 6 of group 1, which is code 7 in version 2 but has to become 9
  // when it was saved under version 1. In the last case 42 = 32 + 10 asks for offset 10, while
  // group 1 ends at offset 8 (codes 1 to 9).
  struct Case {
    std::vector<int> values;
    int version;
    std::vector<int> codes;
  } cases[] = {
      // First layout: 16 was latitude (deg).
      {{1, 16, 26}, 0, {1, 24, 38}},
      // ... and without a marker a longitude 2-6 into its group moves down
      // one, 7 or more up two; heading likewise.
      {{8, 13, 34}, 0, {11, 19, 46}},
      // First layout, marked version 1: no shift.
      {{8, 3}, 1, {12, 3}},
      // Grouped values (some above 41) under version 1: 7 -> 9 still.
      {{38, 97}, 1, {9, 25}},
      {{38, 97}, 2, {7, 25}},
      // Offsets beyond a group's codes and unknown groups are dropped.
      {{42, 32 * 4 + 5, 32 * 9}, 2, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(UnpackColumnMapping(c.values, c.version), c.codes) << c.values[0];
}

TEST(TripLogImportSettings, RestoreReadsTheMarkerAndIgnoresOutOfRangeIndexes) {
  TTripLogImportTable t;
  t.ColumnPointField = {1, 2, 25};
  t.DateFormatIndex = 8;
  t.TimeFormatIndex = 4;
  t.TimeZoneIndex = 1;
  const std::vector<int> s = t.SaveColumnMapping();
  // The saved order is time zone, date format, time format, marker, then the packed codes. The
  // marker is negative, which no packed code can be, so a reader can tell a marked list from an
  // older one. Codes 1, 2 and 25 pack to 32, 33 and 97.
  EXPECT_EQ(s, (std::vector<int>{1, 8, 4, -2, 32, 33, 97}));
  TTripLogImportTable u;
  u.RestoreColumnMapping(s);
  EXPECT_EQ(u.ColumnPointField, t.ColumnPointField);
  EXPECT_EQ(u.DateFormatIndex, 8);
  EXPECT_EQ(u.TimeFormatIndex, 4);
  EXPECT_EQ(u.TimeZoneIndex, 1);
  // No marker: the first-layout codes start right after the indexes.
  TTripLogImportTable v;
  // The date index 99 and the time index -5 name no format. The old codes 16 and 6 become 24 and
  // 10.
  v.RestoreColumnMapping({0, 99, -5, 16, 6});
  EXPECT_EQ(v.ColumnPointField, (std::vector<int>{24, 10}));
  // A bad index falls back to the first format; 99 is not cut down to the last one.
  EXPECT_EQ(v.DateFormatIndex, 0);
  EXPECT_EQ(v.TimeFormatIndex, 0);
}

TEST(TripLogImportParsing, DateAndTimeFormsWithAndWithoutSeparators) {
  ScopedClock clock(clock2026());
  // The refused dates each break a different rule: 2025 has no 29 February, slashes stand where
  // the format has dashes, 251331 has month 13, and the last cell is empty.
  struct Case {
    const char* format;
    const char* text;
    bool ok;
    int y, m, d;
  } dates[] = {
      {"YYMMDD", "250131", true, 2025, 1, 31},      {"YYMMDD", "400131", true, 1940, 1, 31},
      {"YYMMDD", "360131", true, 1936, 1, 31},      {"YYMMDD", "350131", true, 2035, 1, 31},
      {"MMDDYYYY", "01312025", true, 2025, 1, 31},  {"DDMMYY", "310125", true, 2025, 1, 31},
      {"YYYYMMDD", "20250131", true, 2025, 1, 31},  {"YYYY-MM-DD", "2025-01-31", true, 2025, 1, 31},
      {"M/D/YYYY", "1/31/2025", true, 2025, 1, 31}, {"DD.MM.YY", "31.01.25", true, 2025, 1, 31},
      {"YY/MM/DD", "25/01/31", true, 2025, 1, 31},  {"M/D/YY", "2/29/25", false, 0, 0, 0},
      {"YYYY-MM-DD", "2025/01/31", false, 0, 0, 0}, {"YYMMDD", "251331", false, 0, 0, 0},
      {"YYYY-MM-DD", "", false, 0, 0, 0},
  };
  for (const Case& c : dates) {
    // Each case needs a table of its own, because a table shows a message kind only once and a
    // second failure would stay silent.
    TTripLogImportTable t;
    ASSERT_TRUE(t.SelectDateFormat(QString::fromLatin1(c.format)));
    // ReadDate is called directly here, without a data loop, so the selected format has to be
    // prepared by hand first.
    t.PrepareFormats();
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    TDateTime v = -1;
    // The 7 and 2 are the line and column that the message quotes at its end. The string after
    // them is put in front of "Date" in the message, empty here and "Starting " in the time cases
    // below.
    EXPECT_EQ(t.ReadDate(QString::fromLatin1(c.text), 7, 2, QString(), v), c.ok) << c.format << " " << c.text;
    if (c.ok) {
      // Exact comparison is fine because a date alone is a whole number of days.
      EXPECT_EQ(v, EncodeDate(c.y, c.m, c.d)) << c.text;
      EXPECT_TRUE(sink.asked.empty());
    } else {
      ASSERT_EQ(sink.asked.size(), 1u) << c.text;
      EXPECT_TRUE(
          sink.asked[0].text.startsWith(QStringLiteral("Date cannot be set.\nCannot decode this Date using "
                                                       "the selected format (")))
          << sink.asked[0].text.toStdString();
      EXPECT_TRUE(sink.asked[0].text.endsWith(QStringLiteral("\non line 7, column 2."))) << c.text;
      EXPECT_EQ(sink.asked[0].helpContext, 200);
    }
  }
  // The fraction of a second is optional, and so are the seconds: "8:15 PM" is accepted under
  // HH:MM:SS and gives 20:15:00. Hour 24 and minute 60 are refused, not carried over into the next
  // day or hour.
  struct TimeCase {
    const char* format;
    const char* text;
    bool ok;
    int h, m, s, ms;
  } times[] = {
      {"HHMMSS", "235959.5", true, 23, 59, 59, 500}, {"HHMMSS", "081500", true, 8, 15, 0, 0},
      {"HH:MM:SS", "08:15:00", true, 8, 15, 0, 0},   {"HH:MM:SS", "8:15:07.25", true, 8, 15, 7, 250},
      {"HH:MM:SS", "8:15 PM", true, 20, 15, 0, 0},   {"HH-MM-SS", "23-01-02", true, 23, 1, 2, 0},
      {"HH.MM.SS", "23.01.02", true, 23, 1, 2, 0},   {"HH:MM:SS", "24:00:00", false, 0, 0, 0, 0},
      {"HHMMSS", "236000", false, 0, 0, 0, 0},       {"HH:MM:SS", "noon", false, 0, 0, 0, 0},
  };
  for (const TimeCase& c : times) {
    TTripLogImportTable t;
    ASSERT_TRUE(t.SelectTimeFormat(QString::fromLatin1(c.format)));
    t.PrepareFormats();
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    TDateTime v = -1;
    EXPECT_EQ(t.ReadTimeOfDay(QString::fromLatin1(c.text), 3, 1, QStringLiteral("Starting "), v), c.ok)
        << c.format << " " << c.text;
    if (c.ok)
      EXPECT_NEAR(v * 86400000.0, ((c.h * 60 + c.m) * 60 + c.s) * 1000.0 + c.ms, 0.01) << c.text;
    else
      ASSERT_EQ(sink.asked.size(), 1u) << c.text;
    // The prefix passed to ReadTimeOfDay leads the sentence, so a user can tell a start time from
    // a row's time.
    if (!c.ok) EXPECT_TRUE(sink.asked[0].text.startsWith(QStringLiteral("Starting Time cannot be set.")));
  }
}

TEST(TripLogImportParsing, EachKindOfMessageIsShownOncePerTable) {
  RecordingMessageSink sink;
  ScopedMessageSink scope(&sink);
  TestTable t({{"x", "1", "1", "1", "y", "8"}, {"x", "z", "z", "1", "q", "9"}}, {5, 10, 24, 38, 40, 45});
  t.BeginDataLoop();
  float v = 0;
  while (t.Next()) {
    t.GetLongitudeRad(v);
    t.GetLatitudeRad(v);
    t.GetSpeedMS(v);
  }
  // Longitude and latitude share the angle message; the speed has the number
  // message. Each quotes the cell as it stands.
  ASSERT_EQ(sink.asked.size(), 2u);
  EXPECT_EQ(sink.asked[0].text,
            QStringLiteral("Cannot convert \"y\" to a number on line 1, column 5 for the Speed (mph)."));
  EXPECT_EQ(sink.asked[1].text,
            QStringLiteral("Cannot convert \"z\" to a number on line 2, column 2 for the E. Longitude (deg)."));
  for (const MessageRequest& r : sink.asked) EXPECT_EQ(r.type, mtError);
}

// The comma in "1,5" makes the comma the decimal separator for the table, so "2,25" is read and
// the later "1.5" is refused, not taken as 1.5 or 15.
TEST(TripLogImportParsing, TheFirstDecimalPunctuationDecidesForTheWholeImport) {
  RecordingMessageSink sink;
  ScopedMessageSink scope(&sink);
  TestTable t({{"1,5"}, {"2,25"}, {"1.5"}}, {38});
  t.BeginDataLoop();
  std::vector<float> alts;
  std::vector<bool> ok;
  float a = 0;
  while (t.Next()) {
    ok.push_back(t.GetAltitudeMeters(a));
    // The value is stored even when the read failed, to keep alts in step with the rows. Only
    // entries whose ok flag is true mean anything.
    alts.push_back(a);
  }
  EXPECT_EQ(t.DecimalSeparator(), QLatin1Char(','));
  EXPECT_EQ(ok, (std::vector<bool>{true, true, false}));
  // The offset from the first row: 2.25 - 1.5 = 0.75. The 1.5 itself is kept as the reference
  // altitude.
  EXPECT_FLOAT_EQ(alts[1], 0.75f);
  EXPECT_DOUBLE_EQ(t.GetReferenceAltitudeM(), 1.5);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text,
            QStringLiteral("Cannot convert \"1.5\" to a number on line 3, column 1 for the Altitude (m)."));
}

TEST(TripLogImportParsing, AnglesInEveryFormat) {
  // The forms spell the same angle: 12:30:36 is 12 + 30/60 + 36/3600 = 12.51, and 1230.6 is 12
  // degrees and 30.6 minutes. In 12306000 the last six digits are minutes with four implied
  // decimals, 30.6000. Codes 16 to 21 are west and 30 to 35 south, which turn the sign round:
  // 4500.6 as south is -(45 + 0.6/60) = -45.01.
  struct Case {
    int code;
    const char* text;
    double degrees;  // NAN: refused
  } cases[] = {
      {10, "12.51", 12.51},
      {11, "12:30:36", 12.51},
      {12, "12\u00B030'36\"", 12.51},
      {12, "12\u00B030.6'", 12.51},
      {13, "1230.6", 12.51},
      {14, "12306000", 12.51},
      {15, "0.21834", 0.21834 / kImportTableDeg},
      {16, "12.51", -12.51},
      {17, "12:30:36", -12.51},
      {19, "1230.6", -12.51},
      {21, "0.21834", -0.21834 / kImportTableDeg},
      // The sign of a d:m:s angle is the whole angle's.
      {11, "-12:30:36", -12.51},
      {12, "-12\u00B030'36\"", -12.51},
      {13, "-1230.6", -12.51},
      {25, "45:00:36", 45.01},
      {33, "4500.6", -45.01},
      {11, "12::36", NAN},
      {13, "", NAN},
  };
  for (const Case& c : cases) {
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    // A first row at 0 so the case row's value is the angle itself.
    TestTable t({{QStringLiteral("0")}, {QString::fromUtf8(c.text)}}, {c.code});
    t.BeginDataLoop();
    // Starting at 1 shows that the getter really wrote the 0 of the reference row.
    float start = 1, v = 0;
    ASSERT_TRUE(t.Next());
    // Longitude codes run from 10 to 23 and latitude codes start at 24, so the code alone picks
    // the getter.
    const bool lat = c.code >= 24;
    ASSERT_TRUE(lat ? t.GetLatitudeRad(start) : t.GetLongitudeRad(start));
    EXPECT_EQ(start, 0.0f);
    ASSERT_TRUE(t.Next());
    const bool ok = lat ? t.GetLatitudeRad(v) : t.GetLongitudeRad(v);
    // NAN marks a refused cell and has to be tested with isnan, as it compares unequal even to
    // itself.
    if (std::isnan(c.degrees)) {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_EQ(sink.asked.size(), 1u) << c.text;
    } else {
      ASSERT_TRUE(ok) << c.text;
      EXPECT_NEAR(v / kImportTableDeg, c.degrees, 1e-5) << c.code << " " << c.text;
      EXPECT_TRUE(sink.asked.empty()) << c.text;
    }
  }
}

// A latitude beyond the poles or a longitude beyond the date line, in any
// form (a column mapped to the wrong field, a value no point can hold), is
// no place: the first such row is named with its cell, once per table, and
// no such row is read. The edges themselves are places.
TEST(TripLogImportParsing, PositionsOffTheEarthAreNamedAndTheirRowsNotRead) {
  // Some cases sit right at the limit. 3.2 radians is about 183.3 degrees. 90.0000001 would round
  // to 90 as a float, so the check has to be made on the double. "-91" under a south code is 91
  // north. "ID:102" gets the range message and not the one for text, so its number is taken.
  struct Case {
    int code;
    const char* text;
    bool read;
    const char* caption;
  } cases[] = {
      {10, "1e30", false, "E. Longitude (deg)"},       {10, "1e300", false, "E. Longitude (deg)"},
      {15, "-1e100", false, "E. Longitude (rad)"},     {11, "1e300:00:00", false, "E. Longitude (d:m:s)"},
      {25, "-1e60", false, "N. Latitude (d:m:s)"},     {24, "ID:102", false, "N. Latitude (deg)"},
      {24, "90.0000001", false, "N. Latitude (deg)"},  {30, "-91", false, "S. Latitude (deg)"},
      {16, "180.5", false, "W. Longitude (deg)"},      {15, "3.2", false, "E. Longitude (rad)"},
      {24, "90", true, ""},                            {30, "90", true, ""},
      {10, "-180", true, ""},                          {16, "180", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    TestTable t({{QStringLiteral("0")}, {QString::fromLatin1(c.text)}, {QString::fromLatin1(c.text)}}, {c.code});
    t.BeginDataLoop();
    float v = 0;
    const bool lat = c.code >= 24;
    ASSERT_TRUE(t.Next());
    ASSERT_TRUE(lat ? t.GetLatitudeRad(v) : t.GetLongitudeRad(v));
    for (int row = 0; row < 2; ++row) {
      ASSERT_TRUE(t.Next());
      const bool ok = lat ? t.GetLatitudeRad(v) : t.GetLongitudeRad(v);
      EXPECT_EQ(ok, c.read) << c.code;
      if (ok) EXPECT_TRUE(std::isfinite(v));
    }
    if (c.read) {
      EXPECT_TRUE(sink.asked.empty());
      continue;
    }
    ASSERT_EQ(sink.asked.size(), 1u) << "once";
    // Both %3 places are filled by the single number, 90 for latitude and 180 for longitude.
    EXPECT_EQ(sink.asked[0].text, QStringLiteral("The %1 \"%2\" on line 2, column 1 is not between -%3 and %3 degrees.\n"
                                                 "Rows whose position lies off the Earth are not imported.")
                                      .arg(QLatin1String(c.caption), QLatin1String(c.text))
                                      .arg(lat ? 90 : 180));
    EXPECT_EQ(sink.asked[0].type, mtError);
  }
}

// A heading beyond a full turn is said once, and still read.
TEST(TripLogImportParsing, AHeadingBeyondAFullTurnWarnsOnceAndIsStillDelivered) {
  RecordingMessageSink sink;
  ScopedMessageSink scope(&sink);
  // A full turn is 2 * pi, about 6.283 radians, so 7 and 8 are both beyond it and only the 7 is
  // reported.
  TestTable t({{"7"}, {"8"}, {"1"}}, {50});
  t.BeginDataLoop();
  float v = 0;
  int rows = 0;
  while (t.Next()) {
    ASSERT_TRUE(t.GetHeadingRad(v));
    ++rows;
  }
  EXPECT_EQ(rows, 3);
  // This is the last row's own value. Headings are not offsets, or 1 - 7 = -6 would come out.
  EXPECT_NEAR(v, 1, 1e-6);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].type, mtWarning);
  EXPECT_TRUE(sink.asked[0].text.startsWith(
      QStringLiteral("The number \"7\" on line 1, column 1 does not appear to be an angle giving Heading (rad) "
                     "in the specified format \"rad\".")))
      << sink.asked[0].text.toStdString();
}

TEST(TripLogImportParsing, FractionColumnsAddTheirMagnitudeWithTheAnglesSign) {
  // W. longitude 12 degrees with 30 minutes and 36 seconds in their own
  // columns; the first row's fractions count as well as the later ones'.
  TestTable t({{"12", "30", "36"}, {"12", "30", "37"}}, {16, 22, 23});
  t.BeginDataLoop();
  float v = 0;
  ASSERT_TRUE(t.Next());
  ASSERT_TRUE(t.GetLongitudeRad(v));
  // The fractions are added to the size of the angle before the west sign is applied: -(12 + 30/60
  // + 36/3600) = -12.51. Adding them to -12 would give -11.49.
  EXPECT_NEAR(t.GetReferenceLongitudeRad() / kImportTableDeg, -12.51, 1e-9);
  ASSERT_TRUE(t.Next());
  ASSERT_TRUE(t.GetLongitudeRad(v));
  // One more second in the fraction column moves the point one arc second further west, hence -1.
  EXPECT_NEAR(v / kImportTableDeg * 3600, -1.0, 1e-4);
}

// A packed angle too long to split into degrees and minutes is refused with
// the table's warning (once per table), not thrown out of the import.
TEST(TripLogImportParsing, OverlongPackedAnglesAreRefusedWithTheTablesWarning) {
  // The 24 digits before the point, about 1.2e23, are more than a 64-bit integer can hold (about
  // 9.2e18), so the whole part cannot be split by integer arithmetic.
  const char* const overlong = "123456789012345678901234.5";
  struct Case {
    int code;
    const char* caption;
  } cases[] = {{13, "E. Longitude (dddmm.mmmm)"}, {14, "E. Longitude (dddmmmmmm)"},
               {28, "N. Latitude (dddmmmmmm)"}, {48, "Heading (dddmm.mmmm)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    // Good rows before and after the two overlong ones show that a refusal costs only its own row
    // and that the loop goes on.
    TestTable t({{"1230.6"}, {overlong}, {"-99999999999999999999999"}, {"1231.2"}}, {c.code});
    t.BeginDataLoop();
    std::vector<bool> read;
    float v = 0;
    while (t.Next()) {
      // Codes from 45 on are headings, 24 to 44 here means latitude, and anything lower is
      // longitude.
      const bool ok = c.code >= 45   ? t.GetHeadingRad(v)
                      : c.code >= 24 ? t.GetLatitudeRad(v)
                                     : t.GetLongitudeRad(v);
      read.push_back(ok);
    }
    EXPECT_EQ(read, (std::vector<bool>{true, false, false, true}));
    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_EQ(sink.asked[0].type, mtWarning);
    EXPECT_TRUE(sink.asked[0].text.startsWith(
        QStringLiteral("The number \"%1\" on line 2, column 1 does not appear to be an angle giving %2 in the "
                       "specified format")
            .arg(QLatin1String(overlong), QLatin1String(c.caption))))
        << sink.asked[0].text.toStdString();
  }
}

TEST(TripLogImportRows, StartRowIsTheReferenceWhileSpeedAndHeadingStayAbsolute) {
  ScopedClock clock(clock2026());
  struct Case {
    // Factor from the file's speed unit to metres per second, such as 0.44704 for mph and
    // 1852/3600 for knots.
    int speedCode;
    double metresPerUnit;
  } units[] = {{40, 0.44704}, {41, 1000.0 / 3600}, {42, 1}, {43, 0.3048}, {44, 1852.0 / 3600}};
  for (const Case& u : units) {
    TestTable t({{"2025-01-31", "12:00:00", "-122.5", "45.5", "100", "10", "90"},
                 {"2025-01-31", "12:00:02.5", "-122.4", "45.6", "101", "20", "180"}},
                {1, 2, 10, 24, 39, u.speedCode, 45});
    ASSERT_TRUE(t.SelectDateFormat(QStringLiteral("YYYY-MM-DD")));
    ASSERT_TRUE(t.SelectTimeFormat(QStringLiteral("HH:MM:SS")));
    TDateTime start = 0;
    // The start time can be asked for before the data loop begins, and it is an absolute date and
    // time, not an offset.
    ASSERT_TRUE(t.GetStartDateTime(start));
    EXPECT_EQ(start, dt(2025, 1, 31, 12));
    t.BeginDataLoop();
    // The four offsets start at 1 and the two absolute values at 0, so a getter that returns true
    // without writing would be noticed.
    float time = 1, lon = 1, lat = 1, alt = 1, spd = 0, head = 0;
    ASSERT_TRUE(t.Next());
    ASSERT_TRUE(t.GetElapsedTimeDays(time) && t.GetLongitudeRad(lon) && t.GetLatitudeRad(lat) &&
                t.GetAltitudeMeters(alt) && t.GetSpeedMS(spd) && t.GetHeadingRad(head));
    EXPECT_EQ(time, 0.0f);
    EXPECT_EQ(lon, 0.0f);
    EXPECT_EQ(lat, 0.0f);
    EXPECT_EQ(alt, 0.0f);
    EXPECT_NEAR(spd, 10 * u.metresPerUnit, 1e-5);
    EXPECT_NEAR(head, M_PI / 2, 1e-6);
    ASSERT_TRUE(t.Next());
    ASSERT_TRUE(t.GetElapsedTimeDays(time) && t.GetLongitudeRad(lon) && t.GetLatitudeRad(lat) &&
                t.GetAltitudeMeters(alt) && t.GetSpeedMS(spd) && t.GetHeadingRad(head));
    // The offsets are floats, so their tolerances are wider than the 1e-12 used for the references
    // below, which are kept as doubles.
    EXPECT_NEAR(time * 86400.0, 2.5, 1e-4);
    EXPECT_NEAR(lon / kImportTableDeg, 0.1, 1e-5);
    EXPECT_NEAR(lat / kImportTableDeg, 0.1, 1e-5);
    // Code 39 is feet: 101 - 100 is one foot, 0.3048 m, and the reference of 100 feet is 30.48 m.
    EXPECT_NEAR(alt, 0.3048, 1e-5);
    EXPECT_NEAR(spd, 20 * u.metresPerUnit, 1e-5);
    EXPECT_NEAR(head, M_PI, 1e-6);
    EXPECT_NEAR(t.GetReferenceLongitudeRad() / kImportTableDeg, -122.5, 1e-12);
    EXPECT_NEAR(t.GetReferenceLatitudeRad() / kImportTableDeg, 45.5, 1e-12);
    EXPECT_NEAR(t.GetReferenceAltitudeM(), 30.48, 1e-9);
    // Next returns false once the last row has been read, which is what ends the while loops in
    // the other tests.
    EXPECT_FALSE(t.Next());
  }
}

TEST(TripLogImportRows, AfterResetStartLineTheNextRowIsTheReference) {
  RecordingMessageSink sink;
  ScopedMessageSink scope(&sink);
  TestTable t({{"bad"}, {"10"}, {"11"}}, {10});
  t.BeginDataLoop();
  float v = 0;
  ASSERT_TRUE(t.Next());
  EXPECT_FALSE(t.GetLongitudeRad(v));
  ASSERT_TRUE(t.IsAtStart());
  // Has to be called while the refused row is still the start row, before the next call to Next.
  t.ResetStartLine();
  ASSERT_TRUE(t.Next());
  EXPECT_TRUE(t.IsAtStart());
  ASSERT_TRUE(t.GetLongitudeRad(v));
  EXPECT_EQ(v, 0.0f);
  ASSERT_TRUE(t.Next());
  ASSERT_TRUE(t.GetLongitudeRad(v));
  // Measured from the new reference: 11 - 10 = 1 degree.
  EXPECT_NEAR(v / kImportTableDeg, 1, 1e-5);
  EXPECT_NEAR(t.GetReferenceLongitudeRad() / kImportTableDeg, 10, 1e-12);
}

// The zone of the rows: item 0 UTC, a named zone at each row's own offset.
TEST(TripLogImportTime, NamedZonesUseTheOffsetInForceAtEachRowsDate) {
  ScopedClock clock(clock2026());
  const int newYork = zoneIndex("America/New_York");
  const int kolkata = zoneIndex("Asia/Kolkata");
  // Checked first, because a -1 for a missing zone would otherwise be set as the table's zone
  // index.
  ASSERT_GE(newYork, 2);
  ASSERT_GE(kolkata, 2);
  // New York is 5 hours behind UTC in January and 4 in July, so the same 08:00 is 13:00 or 12:00
  // UTC. Kolkata is 5:30 ahead, giving 02:30. The time in the gap is converted with the winter
  // offset: 02:30 + 5 h = 07:30.
  struct Case {
    int zone;
    const char* date;
    const char* time;
    TDateTime utc;
  } cases[] = {
      {0, "2025-01-15", "08:00:00", dt(2025, 1, 15, 8)},
      {newYork, "2025-01-15", "08:00:00", dt(2025, 1, 15, 13)},
      {newYork, "2025-07-15", "08:00:00", dt(2025, 7, 15, 12)},
      {kolkata, "2025-07-15", "08:00:00", dt(2025, 7, 15, 2, 30)},
      // A wall time in the spring-forward gap still converts.
      {newYork, "2025-03-09", "02:30:00", dt(2025, 3, 9, 7, 30)},
  };
  for (const Case& c : cases) {
    TestTable t({{QString::fromLatin1(c.date), QString::fromLatin1(c.time), "1", "1"}}, {1, 2, 10, 24});
    t.SelectDateFormat(QStringLiteral("YYYY-MM-DD"));
    t.SelectTimeFormat(QStringLiteral("HH:MM:SS"));
    t.TimeZoneIndex = c.zone;
    TDateTime start = 0;
    ASSERT_TRUE(t.GetStartDateTime(start)) << c.date;
    EXPECT_NEAR((start - c.utc) * 86400, 0, 1e-3) << c.zone << " " << c.date << " " << c.time;
  }
}

TEST(TripLogImportTime, LocalZoneConvertsThroughTheLocalRulesInSeveralZones) {
  for (const char* id : {"America/New_York", "Europe/Berlin", "Asia/Kolkata", "UTC"}) {
    // The scope gets a pointer to the rules, so they are declared before it and outlive it.
    const TimeZoneRules rules{QTimeZone(id)};
    ScopedLocalTimeRules scope(&rules);
    TestTable t({{"2025-01-15 08:00:00", "1", "1"}, {"2025-07-15 08:00:00", "1", "1"}}, {3, 10, 24});
    t.SelectDateFormat(QStringLiteral("YYYY-MM-DD"));
    t.SelectTimeFormat(QStringLiteral("HH:MM:SS"));
    // Item 1 is the local zone, here the one set by the scope above.
    t.TimeZoneIndex = 1;
    TDateTime start = 0;
    ASSERT_TRUE(t.GetStartDateTime(start));
    const QTimeZone zone(id);
    const QDateTime winter(QDate(2025, 1, 15), QTime(8, 0), zone), summer(QDate(2025, 7, 15), QTime(8, 0), zone);
    // UTC is wall time minus offset. New York's winter offset is -18000 s, so the start lies 18000
    // s after 08:00.
    EXPECT_NEAR((start - dt(2025, 1, 15, 8)) * 86400, -zone.offsetFromUtc(winter), 1e-3) << id;
    t.BeginDataLoop();
    float days = 0;
    ASSERT_TRUE(t.Next() && t.Next());
    ASSERT_TRUE(t.GetElapsedTimeDays(days));
    // secsTo includes the change to summer time: for New York it is 181 days less one hour. The
    // tolerance is a whole second because floats near 181 days are about 1.3 s apart, so rounding
    // alone can cost 0.66 s.
    EXPECT_NEAR(double(days) * 86400, double(winter.secsTo(summer)), 1.0) << id;
  }
}

TEST(TripLogImportTime, LocalWallTimesTheClocksSkippedStillConvert) {
  const TimeZoneRules rules{QTimeZone("America/New_York")};
  ScopedLocalTimeRules scope(&rules);
  TestTable t({{"2025-03-09 02:30:00", "1", "1"}, {"2025-03-09 03:30:00", "1", "1"}}, {3, 10, 24});
  t.SelectDateFormat(QStringLiteral("YYYY-MM-DD"));
  t.SelectTimeFormat(QStringLiteral("HH:MM:SS"));
  t.TimeZoneIndex = 1;
  TDateTime start = 0;
  ASSERT_TRUE(t.GetStartDateTime(start));
  // 02:30 does not exist that night: it lies between 06:30 and 07:30 UTC.
  EXPECT_GE(start, dt(2025, 3, 9, 6, 30) - 1e-9);
  // A range, not one value: the exact instant given to a skipped time is left open.
  EXPECT_LE(start, dt(2025, 3, 9, 7, 30) + 1e-9);
  t.BeginDataLoop();
  float days = -1;
  ASSERT_TRUE(t.Next() && t.Next());
  ASSERT_TRUE(t.GetElapsedTimeDays(days));
  // The offset is added back to the start, so the second row must land on 07:30 UTC (03:30 summer
  // time) whichever instant the skipped first row was given.
  EXPECT_NEAR((start + days - dt(2025, 3, 9, 7, 30)) * 86400, 0, 1e-2);
}

TEST(TripLogImportTime, CombinedCellsSplitAndAZMarksUTC) {
  ScopedClock clock(clock2026());
  const int newYork = zoneIndex("America/New_York");
  // Code 3 has the date first, code 4 the time. With New York selected, 12:00 becomes 17:00 UTC,
  // while a Z keeps it at 12:00, even where the date follows it.
  struct Case {
    int code;
    const char* text;
    TDateTime utc;
  } cases[] = {
      {3, "2025-01-31T12:00:00Z", dt(2025, 1, 31, 12)}, {3, "2025-01-31T12:00:00", dt(2025, 1, 31, 17)},
      {3, "2025-01-31 12:00:00", dt(2025, 1, 31, 17)},  {3, "2025-01-31,12:00:00", dt(2025, 1, 31, 17)},
      {4, "12:00:00 2025-01-31", dt(2025, 1, 31, 17)},  {4, "12:00:00Z 2025-01-31", dt(2025, 1, 31, 12)},
  };
  for (const Case& c : cases) {
    TestTable t({{QString::fromLatin1(c.text), "1", "1"}}, {c.code, 10, 24});
    t.SelectDateFormat(QStringLiteral("YYYY-MM-DD"));
    t.SelectTimeFormat(QStringLiteral("HH:MM:SS"));
    t.TimeZoneIndex = newYork;
    TDateTime start = 0;
    ASSERT_TRUE(t.GetStartDateTime(start)) << c.text;
    EXPECT_NEAR((start - c.utc) * 86400, 0, 1e-3) << c.text;
  }
}

TEST(TripLogImportTime, ATimeNamingItsZoneIsReadInThatZone) {
  ScopedClock clock(clock2026());
  const int newYork = zoneIndex("America/New_York");
  // An offset is subtracted to reach UTC: 14:53:58+02:00 and 18:23:58 +05:30 are both 12:53:58. It
  // may be written as +00, -0500 or +05:30, with or without a blank before it, and may follow a
  // fraction of a second.
  struct Case {
    std::vector<int> mapping;
    QStringList cells;
    const char* dateFormat;
    TDateTime utc;
  } cases[] = {
      {{3, 10, 24}, {"2012/04/12 12:53:58+00", "1", "1"}, "YYYY/MM/DD", dt(2012, 4, 12, 12, 53, 58)},
      {{3, 10, 24}, {"2012-04-12T14:53:58+02:00", "1", "1"}, "YYYY-MM-DD", dt(2012, 4, 12, 12, 53, 58)},
      {{3, 10, 24}, {"2012-04-12 07:53:58.250-0500", "1", "1"}, "YYYY-MM-DD", dt(2012, 4, 12, 12, 53, 58, 250)},
      {{3, 10, 24}, {"2012-04-12T18:23:58 +05:30", "1", "1"}, "YYYY-MM-DD", dt(2012, 4, 12, 12, 53, 58)},
      {{1, 2, 10, 24}, {"20120412", "13:53:58+01", "1", "1"}, "YYYYMMDD", dt(2012, 4, 12, 12, 53, 58)},
      // Without a zone the selected one holds.
      {{3, 10, 24}, {"2012-04-12 08:53:58", "1", "1"}, "YYYY-MM-DD", dt(2012, 4, 12, 12, 53, 58)},
  };
  for (const Case& c : cases) {
    TestTable t({c.cells}, c.mapping);
    ASSERT_TRUE(t.SelectDateFormat(QString::fromLatin1(c.dateFormat)));
    t.SelectTimeFormat(QStringLiteral("HH:MM:SS"));
    // New York is selected on purpose: if the offset in a cell were ignored, the result would be
    // hours off. 12:53:58+00 would come out as 16:53:58 UTC.
    t.TimeZoneIndex = newYork;
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    TDateTime start = 0;
    ASSERT_TRUE(t.GetStartDateTime(start)) << c.cells[0].toStdString();
    EXPECT_TRUE(sink.asked.empty()) << c.cells[0].toStdString();
    EXPECT_NEAR((start - c.utc) * 86400, 0, 1e-3) << c.cells[0].toStdString();
  }
}

TEST(TripLogImportTime, CountedTimesAndTheFractionColumn) {
  // Code 7 counts seconds from 1970, code 8 milliseconds from 1970, and code 6 days, where the .5
  // in 45688.5 is noon. In the last case the rows are at 0.400 s and 1.100 s, so they are 0.7 s
  // apart.
  struct Case {
    std::vector<int> mapping;
    QStringList first, second;
    TDateTime start;
    double seconds;  // of the second row after the start
  } cases[] = {
      {{7, 10, 24}, {"1738324800", "1", "1"}, {"1738324802", "1", "1"}, dt(2025, 1, 31, 12), 2},
      {{8, 10, 24}, {"1738324800250", "1", "1"}, {"1738324801000", "1", "1"}, dt(2025, 1, 31, 12, 0, 0, 250), 0.75},
      {{6, 10, 24}, {"45688.5", "1", "1"}, {"45688.50001157407", "1", "1"}, dt(2025, 1, 31, 12), 1},
      // The fraction column belongs to every row's time, the first included.
      {{7, 9, 10, 24},
       {"1738324800", "400", "1", "1"},
       {"1738324801", "100", "1", "1"},
       dt(2025, 1, 31, 12, 0, 0, 400),
       0.7},
  };
  for (const Case& c : cases) {
    TestTable t({c.first, c.second}, c.mapping);
    TDateTime start = 0;
    ASSERT_TRUE(t.GetStartDateTime(start)) << c.first[0].toStdString();
    EXPECT_NEAR((start - c.start) * 86400000, 0, 0.5) << c.first[0].toStdString();
    t.BeginDataLoop();
    float days = -1;
    ASSERT_TRUE(t.Next());
    ASSERT_TRUE(t.GetElapsedTimeDays(days));
    // Stays 0 with a fraction column too, as the first row's 400 ms are already part of the start.
    EXPECT_NEAR(days * 86400.0, 0, 1e-4);
    ASSERT_TRUE(t.Next());
    ASSERT_TRUE(t.GetElapsedTimeDays(days));
    EXPECT_NEAR(days * 86400.0, c.seconds, 1e-3) << c.first[0].toStdString();
  }
}

TEST(TripLogImportNodes, IdAndNameColumns) {
  // A labelled number beats an earlier one: "3rd" comes before "ID: 12", yet the ID is 12. The
  // label and its number are then cut from the name. Without a label the first number is the ID
  // and the name stays whole, as in "Route 9 crossing". A column holding just the name gives ID 0.
  struct Case {
    std::vector<int> mapping;
    const char* cell;
    int id;
    const char* name;
  } cases[] = {
      {{51, 10, 24}, "12.4", 12, ""},
      {{53, 10, 24}, "Main St & 3rd Ave ID: 12", 12, "Main St & 3rd Ave"},
      {{53, 10, 24}, "ID: 7 Elm St", 7, "Elm St"},
      {{53, 10, 24}, "Oak Rd #31", 31, "Oak Rd"},
      {{53, 10, 24}, "Route 9 crossing", 9, "Route 9 crossing"},
      {{52, 10, 24}, "  Pine St ", 0, "Pine St"},
  };
  for (const Case& c : cases) {
    TestTable t({{"5", "1", "1"}, {QString::fromUtf8(c.cell), "1", "1"}}, c.mapping, false);
    t.BeginDataLoop();
    ASSERT_TRUE(t.Next());
    // Unlike positions, node IDs are not offsets from the start row, so the first row gives its 5
    // and not 0.
    if (c.mapping[0] == 51) EXPECT_EQ(t.GetNodeID(), 5);  // the first row too
    ASSERT_TRUE(t.Next());
    EXPECT_EQ(t.GetNodeID(), c.id) << c.cell;
    EXPECT_EQ(t.GetNodeName(), QString::fromUtf8(c.name)) << c.cell;
  }
  // The document may refuse an ID after the label; then the first number counts.
  struct FilteredTable : TestTable {
    using TestTable::TestTable;
    std::function<bool(int&)> filter;
    // Called with the ID found in the cell. It can refuse it by returning false, or replace it
    // through the reference.
    bool AcceptNodeID(int& id) override { return filter(id); }
  } t({{"Main St ID: 12 near 40", "1", "1"}}, {53, 10, 24}, false);
  // Has to be set before an ID is read, since calling an empty std::function throws.
  t.filter = [](int& id) { return id != 12; };
  t.BeginDataLoop();
  ASSERT_TRUE(t.Next());
  // The refused label leads to the first number in the text, which is the same 12. The uncut name
  // below shows that the label was not used.
  EXPECT_EQ(t.GetNodeID(), 12);
  EXPECT_EQ(t.GetNodeName(), QStringLiteral("Main St ID: 12 near 40"));
  t.filter = [](int& id) {
    id = 99;
    return true;
  };
  // Read again without a call to Next: the ID is worked out on each call, so the new filter
  // applies to the same row at once.
  EXPECT_EQ(t.GetNodeID(), 99);
}

TEST(TripLogImportCheck, MissingFieldsAreNamedInOrder) {
  // Time is checked first, then longitude, then latitude, and the first gap is the one named. A
  // time of day needs a date and a date needs a time of day, but a combined or counted column is
  // enough alone. A fraction column such as 22 does not count as a longitude.
  struct Case {
    std::vector<int> mapping;
    bool time;
    const char* phrase;  // empty: fine
  } cases[] = {
      {{5, 10, 24}, true, "Date or Elapsed Time (along with starting date-time)"},
      {{1, 10, 24}, true, "Time of Day or Elapsed Time (along with starting date-time)"},
      {{3, 0, 24}, true, "East or West Longitude"},
      {{7, 21, 0}, true, "North or South Latitude"},
      {{1, 2, 10, 35}, true, ""},
      {{0, 10, 24}, false, ""},
      {{51, 22, 24}, false, "East or West Longitude"},
  };
  for (const Case& c : cases) {
    // The cells are plain letters because the check looks at the mapping and the number of
    // columns, not at the data.
    TestTable t({{"a", "b", "c", "d"}}, c.mapping, c.time);
    const QString expected =
        *c.phrase ? QStringLiteral("Cannot import trip log from file.\nOne column must be assigned to the %1.")
                        .arg(QString::fromLatin1(c.phrase))
                  : QString();
    EXPECT_EQ(t.MissingFieldMessage(), expected) << c.phrase;
  }
  // Mapped codes beyond the table's columns do not count.
  TestTable narrow({{"a", "b"}}, {1, 2, 10, 24});
  // Column indexes start at 0, so 1 is the second and last column of this table. Codes 10 and 24
  // sit at indexes 2 and 3, where there is no data, and are treated as not mapped.
  EXPECT_EQ(narrow.LastMappedColumn(), 1);
  EXPECT_EQ(narrow.ColumnOfField(10), -1);
  EXPECT_TRUE(narrow.MissingFieldMessage().contains(QStringLiteral("Longitude")));
}

}  // namespace
