#include "UtdfTableKindsFixture.h"
#include "utdf/UtdfVolumeTable.h"

namespace {

using UtdfVolumeTableTest = UtdfTableKindsTest;

const char* const kVolumeCsv =
    "Turning Movement Count\n"
    "Collected By: City counts\n"
    "15 Minute Counts\n"
    "Date,Time,IntID,NBT,NBL,NBR,SBT,SBL,SBR\n"
    "3/15/2018,700,101,25,5,3,30,4,2\n"
    "3/15/2018,715,101,30,6,,28,,1\n"
    "3/15/2018,700,102,10\n";

// The user's date and time formats, pinned.
void pinFormats(TUtdfVolumeTable& t, const char* shortDate = "M/d/yyyy", QChar dateSep = u'/') {
  t.FormatSettings.ShortDateFormat = QString::fromLatin1(shortDate);
  t.FormatSettings.DateSeparator = dateSep;
  t.FormatSettings.TimeSeparator = u':';
}

void windowOn(int year, int month, int day, int days = 1) {
  UtdfState().UtdfVolumeFromDate = EncodeDate(year, month, day);
  UtdfState().UtdfVolumeToDate = EncodeDate(year, month, day) + days;
}

}  // namespace

TEST_F(UtdfVolumeTableTest, SeparateTableReadsDatedCountsAndWritesBackByteForByte) {
  TUtdfVolumeTable t;
  pinFormats(t);
  windowOn(2018, 3, 15);
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  ASSERT_TRUE(t.LoadFromFile(WriteFile(QStringLiteral("Net_Volume.csv"), Crlf(kVolumeCsv))));
  EXPECT_EQ(UtdfState().UtdfCollectedBy, QStringLiteral(" City counts"));
  EXPECT_EQ(UtdfState().UtdfCountDurationMinutes, 15);
  ASSERT_EQ(Node(101).VolumeData.size(), 2u);
  const TUtdfVolumeData& second = Node(101).VolumeData[1];
  EXPECT_EQ(second.Date, EncodeDate(2018, 3, 15));
  EXPECT_EQ(second.TimeMilitary, 715);
  EXPECT_EQ(second.Volume[ALThrough][ADNorth], 30);
  EXPECT_EQ(second.Volume[ALRightTurn][ADNorth], 0);
  EXPECT_EQ(second.Volume[ALRightTurn][ADSouth], 1);
  EXPECT_EQ(Node(102).VolumeData.at(0).Volume[ALThrough][ADNorth], 10);
  EXPECT_TRUE(UtdfState().UtdfVolumeCountsInRange);
  EXPECT_DOUBLE_EQ(UtdfState().UtdfVolumeCountsFirstDate, EncodeDate(2018, 3, 15) + 7.0 / 24);
  EXPECT_DOUBLE_EQ(UtdfState().UtdfVolumeCountsLastDate, EncodeDate(2018, 3, 15) + 7.25 / 24);
  EXPECT_EQ(Node(101).FileTableLoaded, TableBit(IsVolumeTableLoaded));

  // Lane groups that no node has are not written: give the nodes their lanes.
  for (ApproachDirectionIndex d : {ADNorth, ADSouth})
    for (ApproachLaneGroupIndex g : {ALThrough, ALLeftTurn, ALRightTurn}) Node(101).LaneData[g][d].Lanes = 1;
  Node(102).LaneData[ALThrough][ADNorth].Lanes = 1;
  EXPECT_EQ(SavedBytes(t, QStringLiteral("Out_Volume.csv")), Crlf(kVolumeCsv));
}

TEST_F(UtdfVolumeTableTest, HeaderLinesAreClassifiedInTheirOrder) {
  struct Case {
    const char* line;
    bool header;
    int duration;    // -1: unchanged
    const char* by;  // nullptr: unchanged
    TDateTime dateInHeader;
  } cases[] = {
      {"Duration: 15 minutes", true, 15, nullptr, 99},
      {"Duration: 5 Minute Counts", true, 5, nullptr, 99},
      {"Duration:", true, 0, nullptr, 99},
      {"30 Minute Counts", true, 30, nullptr, 99},
      {"Collected By: Jo", true, -1, " Jo", 99},
      {"Collected By:Date 3/1/2018", true, -1, "Date 3/1/2018", 99},
      {"Date: 3/15/2018", true, -1, nullptr, EncodeDate(2018, 3, 15)},
      {"Count Date 3/16/2018", true, -1, nullptr, EncodeDate(2018, 3, 16)},
      {"Date: none", true, -1, nullptr, 0},
      {"IntID,Date,Time,NBT", false, -1, nullptr, 99},
      {"intid,time", false, -1, nullptr, 99},
      {"Any other title", true, -1, nullptr, 99},
  };
  for (const Case& c : cases) {
    TUtdfVolumeTable t;
    pinFormats(t);
    t.DateInHeader = 99;
    UtdfState().UtdfCountDurationMinutes = -1;
    UtdfState().UtdfCollectedBy = QStringLiteral("unchanged");
    EXPECT_EQ(t.IsHeaderLine(QString::fromLatin1(c.line)), c.header) << c.line;
    EXPECT_EQ(UtdfState().UtdfCountDurationMinutes, c.duration) << c.line;
    EXPECT_EQ(UtdfState().UtdfCollectedBy, c.by ? QString::fromLatin1(c.by) : QStringLiteral("unchanged")) << c.line;
    EXPECT_EQ(t.DateInHeader, c.dateInHeader) << c.line;
  }
}

// The label line names the Date column; the date a header gave still holds
// for count lines without a date of their own.
TEST_F(UtdfVolumeTableTest, HeaderDateServesCountLinesWithoutADate) {
  TUtdfVolumeTable t;
  pinFormats(t);
  windowOn(2018, 3, 15);
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  ASSERT_TRUE(t.LoadFromLines(LinesOf("Turning Movement Count\nDate: 3/15/2018\nIntID,Date,Time,NBT\n101,,700,12\n"),
                              QStringLiteral("h.csv")));
  ASSERT_EQ(Node(101).VolumeData.size(), 1u);
  EXPECT_EQ(Node(101).VolumeData[0].Date, EncodeDate(2018, 3, 15));
}

TEST_F(UtdfVolumeTableTest, CountsOutsideTheWindowAreDroppedButMoveTheDateRange) {
  TUtdfVolumeTable t;
  pinFormats(t);
  windowOn(2018, 3, 15);
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  ASSERT_TRUE(t.LoadFromLines(LinesOf("T\nIntID,Date,Time,NBT\n1,3/14/2018,700,9\n1,3/15/2018,700,8\n"
                                      "1,3/17/2018,1630,7\n"),
                              QStringLiteral("w.csv")));
  ASSERT_EQ(Node(1).VolumeData.size(), 1u);
  EXPECT_EQ(Node(1).VolumeData[0].Volume[ALThrough][ADNorth], 8);
  EXPECT_DOUBLE_EQ(UtdfState().UtdfVolumeCountsFirstDate, EncodeDate(2018, 3, 14) + 7.0 / 24);
  EXPECT_DOUBLE_EQ(UtdfState().UtdfVolumeCountsLastDate, EncodeDate(2018, 3, 17) + 16.5 / 24);
  EXPECT_TRUE(UtdfState().UtdfVolumeCountsInRange);
}

TEST_F(UtdfVolumeTableTest, TimesAndDatesAreWrittenInTheUsersShortFormat) {
  struct Case {
    const char* format;
    QChar separator;
    const char* date;
  } cases[] = {{"M/d/yy", u'/', "3/15/2018"}, {"dd.MM.yyyy", u'.', "15.03.2018"}, {"yyyy-MM-dd", u'-', "2018-03-15"}};
  for (const Case& c : cases) {
    UtdfIntersections().Clear();
    TUtdfIntersection* n = GetUTDFIntersectionWithID(4, true);
    n->LaneData[ALThrough][ADNorth].Lanes = 1;
    TUtdfVolumeData count;
    count.Date = EncodeDate(2018, 3, 15);
    count.TimeMilitary = 705;
    count.Volume[ALThrough][ADNorth] = 3;
    n->VolumeData.push_back(count);
    count.TimeMilitary = 30;
    count.Volume[ALThrough][ADNorth] = 0;
    n->VolumeData.push_back(count);
    TUtdfVolumeTable t;
    pinFormats(t, c.format, c.separator);
    UtdfState().UtdfCollectedBy.clear();
    UtdfState().UtdfCountDurationMinutes = 15;
    const QString out = QString::fromStdString(SavedBytes(t, QStringLiteral("t_Volume.csv")));
    EXPECT_EQ(out,
              QStringLiteral("Turning Movement Count\r\nCollected By:\r\n15 Minute Counts\r\nDate,Time,IntID,NBT\r\n"
                             "%1,705,4,3\r\n%1,030,4\r\n")
                  .arg(QLatin1String(c.date)))
        << c.format;
    // and they read back with the same format
    windowOn(2018, 3, 15);
    ASSERT_TRUE(t.LoadFromFile(WriteFile(QStringLiteral("back_Volume.csv"), out.toLatin1())));
    ASSERT_EQ(n->VolumeData.size(), 2u) << c.format;
    EXPECT_EQ(n->VolumeData[1].TimeMilitary, 30);
  }
}

TEST_F(UtdfVolumeTableTest, DatesRoundTripWhateverTheLocale) {
  const QLocale saved;
  struct Case {
    QLocale locale;
    const char* date;
  } cases[] = {{QLocale::c(), "3/15/2018"},
               {QLocale(QLocale::English, QLocale::UnitedStates), "3/15/2018"},
               {QLocale(QLocale::German, QLocale::Germany), "15.03.2018"}};
  for (const Case& c : cases) {
    QLocale::setDefault(c.locale);
    UtdfIntersections().Clear();
    TUtdfIntersection* n = GetUTDFIntersectionWithID(4, true);
    n->LaneData[ALThrough][ADNorth].Lanes = 1;
    TUtdfVolumeData count;
    count.Date = EncodeDate(2018, 3, 15);
    count.TimeMilitary = 1630;
    count.Volume[ALThrough][ADNorth] = 12;
    n->VolumeData.push_back(count);
    UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
    TUtdfVolumeTable t;  // takes the locale's formats when made
    const QString out = QString::fromStdString(SavedBytes(t, QStringLiteral("loc_Volume.csv")));
    EXPECT_TRUE(out.contains(QStringLiteral("\r\n%1,1630,4,12\r\n").arg(QLatin1String(c.date))))
        << c.locale.name().toStdString() << ": " << out.toStdString();
    windowOn(2018, 3, 15);
    TUtdfVolumeTable back;
    ASSERT_TRUE(back.LoadFromFile(WriteFile(QStringLiteral("loc_back_Volume.csv"), out.toLatin1())))
        << c.locale.name().toStdString() << ": " << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_EQ(n->VolumeData.size(), 1u) << c.locale.name().toStdString();
    EXPECT_EQ(n->VolumeData[0].Date, EncodeDate(2018, 3, 15)) << c.locale.name().toStdString();
    EXPECT_EQ(n->VolumeData[0].Volume[ALThrough][ADNorth], 12);
    EXPECT_TRUE(UtdfState().UtdfVolumeCountsInRange) << c.locale.name().toStdString();
  }
  QLocale::setDefault(saved);
}

TEST_F(UtdfVolumeTableTest, ABadTimeIsShownOnceAndTheCountKeepsItsDate) {
  TUtdfVolumeTable t;
  pinFormats(t);
  windowOn(2018, 3, 15);
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  ASSERT_TRUE(t.LoadFromLines(LinesOf("T\nIntID,Date,Time,NBT\n1,3/15/2018,,9\n1,3/15/2018,2575,8\n1,3/15/2018,x,7\n"),
                              QStringLiteral("b.csv")));
  EXPECT_EQ(sink.asked.size() + sink.notified.size(), 1u);
  EXPECT_EQ(GetGlobalErrorCode(), kUtdfDateErrorCode);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("'25:75' is not a valid time")))
      << qPrintable(GetGlobalPlainErrorMsg());
  ASSERT_EQ(Node(1).VolumeData.size(), 3u) << "the date alone lies inside the window";
  EXPECT_EQ(Node(1).VolumeData[1].TimeMilitary, 2575);
}

TEST_F(UtdfVolumeTableTest, ACombinedFileEmptiesAllCountsAndWritesNone) {
  TUtdfIntersection* n = GetUTDFIntersectionWithID(4, true);
  n->VolumeData.resize(3);
  TUtdfVolumeTable t;
  ASSERT_TRUE(ReadSection(t, "[Lanes]\nRecordName,IntID,NBT\nVolume,4,300\n"));
  EXPECT_TRUE(n->VolumeData.empty());
  n->VolumeData.resize(1);
  EXPECT_EQ(SectionBytes(t), "\r\n") << "the combined file has no volume section";
}

TEST_F(UtdfVolumeTableTest, MilitaryTimesBecomeTimesOfDay) {
  struct Case {
    const char* text;
    bool ok;
    int hours, minutes;
  } cases[] = {{"1630", true, 16, 30}, {"830", true, 8, 30},  {"30", true, 0, 30}, {"5", true, 0, 5},
               {"0000", true, 0, 0},   {"2400", false, 0, 0}, {"", false, 0, 0},   {"7:00", false, 0, 0},
               {"12345", false, 0, 0}, {"-100", false, 0, 0}};
  for (const Case& c : cases) {
    TDateTime t = -1;
    EXPECT_EQ(UtdfMilitaryTimeOfDay(QString::fromLatin1(c.text), u':', t), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(t, (c.hours * 60 + c.minutes) / 1440.0) << c.text;
    }
  }
}
