/*
 * Checks the path from a text file's bytes to a trip-log table. Bytes are decoded into lines, the
 * lines are trimmed and parted from their signature line, a separator is guessed, and each line is
 * split into cells. TTextTable holds the prepared lines with a layout of header count and
 * separator, and the cell, title and start-time lookups depend on that layout, so it is set before
 * they are asked. The preset functions then choose the layout and one field code per column from
 * the text itself. The last tests cover TTripLogTextImportTable, which loads a file or strings and
 * saves and restores its line settings with the column mapping.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "triplog/TripLogSignature.h"
#include "triplog/TripLogTextTable.h"

namespace {

// Empty parts are kept, so a text ending in a newline gives an extra empty last line, and "\n\n"
// gives three empty strings. ReadTableTextLines differs there: its "one\ntwo\n" gives two lines.
QStringList linesOf(const char* text) { return QString::fromUtf8(text).split(QLatin1Char('\n')); }

TEST(TripLogTextTableTest, LinesAreDecodedByTheirMarkOrContent) {
  struct Case {
    // The literals are broken after the byte order mark because a hex escape swallows the hex
    // digits that follow: "\xBFa" in one piece would be read as a single escape. The UTF-16 case
    // passes its length, 2 mark bytes plus 4 characters of 2 bytes, since a constructor without it
    // would stop at the first zero byte.
    QByteArray bytes;
    QStringList lines;
  } cases[] = {
      {QByteArray("\xEF\xBB\xBF"
                  "a\xC2\xB0,b\r\nc\n"),
       {QString::fromUtf8("a\xC2\xB0,b"), "c"}},
      // Not UTF-8: Windows-1252, so 0x80 is the euro sign and 0xB0 the degree sign.
      {QByteArray("x\x80\xB0\ry\r\n\r\nz"), {QString::fromUtf8("x\xE2\x82\xAC\xC2\xB0"), "y", "", "z"}},
      {QByteArray("\xFF\xFE"
                  "a\0,\0b\0\n\0",
                  10),
       {"a,b"}},
      {QByteArray("one\ntwo\n"), {"one", "two"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadTableTextLines(c.bytes), c.lines) << c.bytes.toHex().constData();
}

// Trailing separators and white space go, but a leading blank stays: " 1,2,," becomes " 1,2". The
// signature line is recognised in either letter case, is removed from the lines and has its value
// trimmed. The second case keeps its last line, although that contains the word and a colon.
TEST(TripLogTextTableTest, PrepareTrimsDropsEmptyLinesAndTakesTheSignatureLine) {
  struct Case {
    const char* text;
    QStringList lines;
    QString signature;
  } cases[] = {
      {"Name, \t\n\n 1,2,,\n ,\t\nDigital Signature:  abc= \n", {"Name", " 1,2"}, "abc="},
      {"a\nb\nno signature here: x", {"a", "b", "no signature here: x"}, ""},
      {"a\nSIGNATURE: Q", {"a"}, "Q"},
      {"\n\n", {}, ""},
  };
  for (const Case& c : cases) {
    QStringList lines = linesOf(c.text);
    // The call changes `lines` in place and returns the signature, so it has to run before the
    // lines are compared.
    EXPECT_EQ(PrepareTableLines(lines), c.signature) << c.text;
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

// The results are separator indices: 0 comma, 1 tab, 2 blank, 3 semicolon. `restored` is the
// earlier choice, returned when the counts do not decide; the case with 5 shows that it comes back
// as it is, even though it is none of these four. In most of the other cases it differs from the
// expected index, so that merely returning it would fail. In the "Zeit" case each line has two
// semicolons while the commas number 0, 2 and 2, so the semicolon wins.
TEST(TripLogTextTableTest, SeparatorGuessFromTabCommaAndBlankAverages) {
  struct Case {
    const char* text;
    int restored;
    int expected;
  } cases[] = {
      {"a,b,c\n1,2,3\n4\t5", 1, 0},
      {"a\tb\tc\n1\t2\t3\n4,5", 0, 1},
      // Two commas and two tabs a line on average: the restored choice stays.
      {"a,b,c\n1\t2\t3", 5, 5},
      {"a,b,c\n1\t2\t3", 1, 1},
      // Blanks only: the blank rule.
      {"1 2 3\n4  5 6\n7 8 9", 0, 2},
      // Blanks but also commas in as many lines: no blank.
      {"1, 2, 3\n4, 5, 6\n7, 8, 9", 1, 0},
      // Semicolons, as many in every line, beside decimal commas or none.
      {"Zeit;Breite;Laenge\n10:00:00;45,5;-122,5\n10:00:01;45,5001;-122,5", 0, 3},
      {"a;b;c\n1;2;3\n4;5;6", 1, 3},
      {"t;lat;lon;name\n1;45.5;-122.5;Main, 1st\n2;45.6;-122.5;Oak", 0, 3},
      // Semicolons in a text field of some lines only: the commas stay.
      {"lat,lon,name\n45.5,-122.5,a; b\n45.6,-122.5,c\n45.7,-122.5,d", 1, 0},
      // More commas than semicolons, and not between digits: the commas.
      {"a,b;c,d\n1,2;x,3\n4,5;y,6", 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GuessTableSeparator(linesOf(c.text), c.restored), c.expected) << c.text;
}

// Quotes are taken off, a doubled quote inside them gives one, and a separator inside them does
// not split. A run of blanks counts as one separator and leading blanks give no field, whereas two
// semicolons in a row enclose an empty field: "1;;3;" has four fields, the last one empty too. An
// empty line has no fields rather than one empty field.
TEST(TripLogTextTableTest, SplittingHonoursQuotesAndBlankRuns) {
  struct Case {
    const char* line;
    QChar separator;
    QStringList fields;
  } cases[] = {
      {"a,\"b,c\",d", u',', {"a", "b,c", "d"}},
      {"\"say \"\"hi\"\"\",2", u',', {"say \"hi\"", "2"}},
      {"  12   34 \t 5", u' ', {"12", "34", "\t", "5"}},
      {"1;;3;", u';', {"1", "", "3", ""}},
      {"\"a b\"  c", u' ', {"a b", "c"}},
      {"x\ty", u'\t', {"x", "y"}},
      {"", u',', {}},
  };
  for (const Case& c : cases) {
    QStringList fields;
    SplitTableLine(QString::fromUtf8(c.line), c.separator, fields);
    EXPECT_EQ(fields, c.fields) << c.line;
    // Counting has to agree with splitting on each line, including quoted separators and the empty
    // line.
    EXPECT_EQ(CountTableFields(QString::fromUtf8(c.line), c.separator), c.fields.size()) << c.line;
  }
}

TEST(TripLogTextTableTest, HeaderLinesGiveTitleStartTimeAndLabelledLines) {
  TTextTable t;
  // Quote, two blanks, 70 letters, quote. The expected title is 63 letters, so the quotes and the
  // leading blanks go before the text is cut; cutting first would leave fewer letters.
  const QString longTitle = QStringLiteral("\"  ") + QString(70, QLatin1Char('x')) + QStringLiteral("\"");
  t.SetLines({longTitle, "Started (UTC): 2024-05-01T08:15:00", "Started (Local): 2024-05-01 04:15:00",
              "\"Time\",\"Lon\"", "1,2"});
  // Four header lines leave "1,2" as the single data row. Line numbers given to the title and
  // start-time lookups count from 1.
  t.SetLayout(4, u',');
  EXPECT_EQ(t.Title(1), QString(63, QLatin1Char('x')));
  QString date, time;
  ASSERT_TRUE(t.StartDateTimeStrings(2, date, time));
  EXPECT_EQ(date, "2024-05-01");
  EXPECT_EQ(time, "08:15:00");
  ASSERT_TRUE(t.StartDateTimeStrings(3, date, time));
  EXPECT_EQ(time, "04:15:00");
  EXPECT_FALSE(t.StartDateTimeStrings(5, date, time));
  // The first argument is the title's line and the search looks at the lines after it, ignoring
  // letter case.
  EXPECT_EQ(t.HeaderLineWithStrInParen(1, "utc"), 2);
  EXPECT_EQ(t.HeaderLineWithStrInParen(1, "Local"), 3);
  // A match on the last header line, or before the title, counts as none.
  t.SetLayout(3, u',');
  EXPECT_EQ(t.HeaderLineWithStrInParen(1, "Local"), 0);
  EXPECT_EQ(t.HeaderLineWithStrInParen(2, "UTC"), 0);
  // Data rows are numbered by their line among the prepared lines.
  EXPECT_EQ(t.DataRowCount(), 2);
  EXPECT_EQ(t.LineNumberOf(1), 5);
  EXPECT_EQ(t.Cell(1, 1), "2");
  EXPECT_EQ(t.Cell(1, 7), "");
  EXPECT_EQ(t.FieldCount(), 2);
}

TEST(TripLogTextTableTest, SignatureIsCheckedOverTheLinesAsWritten) {
  // A trip-log name ending in a blank and an empty line as written: both are
  // trimmed for the grid, but the signature covers them as they were.
  const QStringList written = {"Drive ", "", "Started (UTC): 1/2/2025 10:00:00 am", "0.00,1.0,2.0"};
  // The signature is computed over the four lines without the signature line itself, which is
  // appended afterwards. The check must therefore leave that line and the empty one after it out
  // of the signed text.
  const QString signature = QString::fromLatin1(GetStringsBottomLine(written));
  TTextTable t;
  t.SetLines(written + QStringList{"Digital Signature: " + signature, ""});
  EXPECT_EQ(t.Signature(), signature);
  EXPECT_TRUE(t.SignatureMatches());
  // The prepared lines differ from those signed.
  EXPECT_NE(QString::fromLatin1(GetStringsBottomLine(t.Lines())), signature);

  QStringList tampered = written;
  tampered[3] = "0.00,1.0,2.1";
  t.SetLines(tampered + QStringList{"Digital Signature: " + signature});
  EXPECT_FALSE(t.SignatureMatches());
  // These lines are exactly the ones the earlier signature was made for. If SetLines kept the
  // signature of the previous text, the check would succeed here, so this also proves that it is
  // reset.
  t.SetLines(written);
  EXPECT_FALSE(t.SignatureMatches());
}

// One preset call with its expected outcome. `separator` is both handed to the preset and expected
// in the table afterwards. `zone`, the two formats and `startLine` are compared for trip presets
// but ignored for positions.
struct PresetCase {
  const char* name;
  int item;
  const char* text;
  QChar separator;
  int headers;
  std::vector<int> mapping;  // the leading codes expected
  int columns;
  int zone;
  const char* dateFormat;
  const char* timeFormat;
  int startLine = 0;
};

void checkPreset(const PresetCase& c, bool positions) {
  TTextTable t;
  t.SetLines(linesOf(c.text));
  // Starts from no header lines and a comma, so a case with headers or another separator passes
  // only if the preset sets the layout itself.
  t.SetLayout(0, u',');
  std::vector<int> mapping = {5, 10, 24, 38, 40, 45};
  const TTablePresetResult r = positions ? ApplyTextPositionsPreset(c.item, t, c.separator, mapping, SpeedUnitIndex::mph)
                                         : ApplyTextTripPreset(c.item, t, c.separator, mapping, SpeedUnitIndex::mph);
  EXPECT_EQ(t.HeaderLineCount(), c.headers) << c.name;
  EXPECT_EQ(t.Separator(), c.separator) << c.name;
  EXPECT_EQ(r.Columns, c.columns) << c.name;
  // Stops the test before the iterator arithmetic below could run past the end of a mapping that
  // came back too short. Codes after the expected leading ones are not compared.
  ASSERT_GE(mapping.size(), c.mapping.size()) << c.name;
  EXPECT_EQ(std::vector<int>(mapping.begin(), mapping.begin() + long(c.mapping.size())), c.mapping) << c.name;
  if (!positions) {
    EXPECT_EQ(r.Zone, c.zone) << c.name;
    EXPECT_EQ(r.DateFormat, QString::fromUtf8(c.dateFormat)) << c.name;
    EXPECT_EQ(r.TimeFormat, QString::fromUtf8(c.timeFormat)) << c.name;
    EXPECT_EQ(r.StartLine, c.startLine) << c.name;
  }
}

// Codes that can be read off the labels: 5 seconds, 1 date, 2 time, 10 longitude, 24 latitude, 38
// metres, 39 feet, 40 mph, 41 kph, 42 m/s, 43 f/s, 45 heading, 0 a column not used. A neighbouring
// hemisphere letter changes the coordinate's code and its own column gets 0: "45.5,S,122.5,W"
// gives 30, 0, 16, 0. The column count can exceed the fields in the text; the labelled GPS Utility
// case has 7 fields but expects 10.
TEST(TripLogTextTableTest, TripPresetsSetLinesFormatsAndMapping) {
  const PresetCase cases[] = {
      {"own export, feet and f/s", 1,
       "Drive\nStarted (UTC): 1/2/2025 10:00:00 am\nStarted (Local): 1/2/2025 5:00:00 am\n"
       "\"Time (seconds)\"\t\"East Longitude (degrees)\"\t\"North Latitude (degrees)\"\t\"Altitude (feet)\"\t"
       "\"Speed (f/s)\"\t\"Heading (degrees)\"\n0.00\t-122.5\t45.5\t100.00\t3.000\t90.00",
       u'\t', 4, {5, 10, 24, 39, 43, 45}, 6, 0, "", "", 2},
      {"own export, meters and kph", 1,
       "Drive\nStarted (UTC): 1/2/2025\nStarted (Local): 1/2/2025\n"
       "\"Time (seconds)\",\"E\",\"N\",\"Altitude (meters)\",\"Speed (kph)\",\"Heading (degrees)\"\n0,1,2,3,4,5",
       u',', 4, {5, 10, 24, 38, 41, 45}, 6, 0, "", "", 2},
      // "mph" written with a slash matches too; the start line from "(Local)"
      // when "(UTC)" is only in the last header line.
      {"own export, only local start", 1,
       "Drive\nStarted (Local): 1/2/2025\n\"Time (UTC)\",\"E\",\"N\",\"Alt (yards)\",\"Speed (m/h)\",\"H\"\n0,1,2,3,4,5",
       u',', 3, {5, 10, 24, 38, 40, 45}, 6, 1, "", "", 2},
      {"own point table with degree signs", 1,
       "Title\n\"No\",\"Time\",\"a\",\"b\",\"Speed (kph)\",\"Heading\",\"c\",\"Lon\",\"Lat\"\n"
       "1,10:00:00,x,y,3,4,z,122\xC2\xB0"
       "30'0\"W,45\xC2\xB0"
       "30'0\"S\n2,10:00:01,x,y,3,4,z,122\xC2\xB0"
       "30'0\"W,45\xC2\xB0"
       "30'0\"S",
       u',', 2, {0, 5, 0, 0, 41, 45, 0, 18, 32}, 9, 0, "", "", 1},
      {"USGlobalSat", 2,
       "INDEX,DATE,TIME,LATITUDE N/S,LONGITUDE E/W,ALTITUDE (ft),SPEED (km/h),HEADING\n"
       "1,2025-01-31,10:00:00,4807.038,01131.000,100,5,90",
       u',', 1, {0, 1, 2, 27, 13, 39, 41, 45}, 8, 0, "YYYY-MM-DD", "HH:MM:SS"},
      {"USGlobalSat, degrees, altitude without numbers", 2,
       "INDEX DATE TIME LATITUDE LONGITUDE ALTITUDE SPEED(M/S)\n1 2025-01-31 10:00:00 48.1 11.5 - 5",
       u' ', 1, {0, 1, 2, 24, 10, 0, 42}, 7, 0, "YYYY-MM-DD", "HH:MM:SS"},
      {"USGlobalSat, latitude column only", 2, "DATE,TIME,LATITUDE\n2025-01-31,10:00:00,4807.038", u',', 1,
       {1, 2, 27}, 3, 0, "YYYY-MM-DD", "HH:MM:SS"},
      {"GeoStats", 3, "x,4807.038,S,01131.000,W,100000,310125,30,90,100", u',', 0,
       {0, 30, 0, 16, 0, 2, 1, 40, 45, 39}, 10, 0, "DDMMYY", "HHMMSS"},
      {"GeoStats with clock times and a header", 3,
       "Record Latitude Hemisphere Longitude Hemisphere Time Date Speed Heading Altitude\n"
       "x 4807.038 N 01131.000 E 10:00:00 01/31/25 30 90 100",
       u' ', 1, {0, 24, 0, 10, 0, 2, 1, 40, 45, 39}, 10, 1, "MM/DD/YY", "HH:MM:SS"},
      {"GPS Utility, labelled", 4,
       "DateFormat=d/m/yyyy\nName,Latitude,Longitude,Alt (ft),Date,Time,Speed m/s\n"
       "a,45.5,-122.5,100,31/1/2025,10:00:00,3",
       u',', 2, {0, 24, 10, 39, 1, 2, 42, 0, 0, 0}, 10, 0, "D/M/YYYY", "HH:MM:SS"},
      {"GPS Utility, positional with degree signs", 4,
       "H header\nT,45\xC2\xB0"
       "30'N,122\xC2\xB0"
       "30'W,100,1/31/2025,10:00:00,a,b,c,3",
       u',', 1, {0, 26, 18, 38, 1, 2, 0, 0, 0, 42}, 10, 0, "M/D/YYYY", "HH:MM:SS"},
      {"GPS Utility, positional by separator count", 4,
       "header line\nT,45.5,-122.5,100,1/31/2025,10:00:00,a,b,c,3", u',', 1, {0, 24, 10, 38, 1, 2, 0, 0, 0, 42}, 10,
       0, "M/D/YYYY", "HH:MM:SS"},
      // Two leading lines without digits: the label pass takes them as the header.
      {"PC-Travel A", 5,
       "PC-Travel\nA,B,Date,Time,Speed,F,Latitude,Longitude,I,J,K\n"
       "a,,1/31/2025,10:00:00,30,f,45.5,122.5,i,j,k",
       u',', 2, {0, 0, 0, 0, 40, 0, 24, 10, 0, 0, 0, 0}, 12, 1, "M/D/YYYY", "HH:MM:SS"},
      {"PC-Travel A without header", 5, "1,,1/31/2025,10:00:00,30,6,45.5,122.5,9,10,11", u',', 0,
       {0, 0, 0, 1, 2, 40, 0, 24, 10, 0, 0, 0}, 12, 1, "M/D/YYYY", "HH:MM:SS"},
      {"PC-Travel B", 6, "1/31/2025 10:00:00,4807038,12230000,30", u',', 0, {3, 28, 20, 40, 0, 0, 0, 0, 0}, 9, 0,
       "M/D/YYYY", "HH:MM:SS"},
      {"PC-Travel B with labels", 6, "x\nDATE/TIME,LATITUDE,NS,LONGITUDE,EW,SPEED\n1/31/2025 10:00:00,45.5,S,122.5,W,30",
       u',', 2, {3, 30, 0, 16, 0, 40, 0, 0, 0}, 9, 0, "M/D/YYYY", "HH:MM:SS"},
      {"ArcGIS", 7, "FID,ID,DATE,TIME,LAT,LON,ALT,SPEED,HEADING\n1,2,1/31/2025,10:00:00,45.5,-122.5,100,30,90", u',', 1,
       {0, 0, 1, 2, 24, 10, 39, 40, 45}, 9, 1, "", ""},
      {"QStarz labelled", 8,
       "INDEX,RCR,UTC DATE,UTC TIME,MS,VALID,LATITUDE,N/S,LONGITUDE,E/W,HEIGHT,SPEED(mph),HEADING\n"
       "1,T,2025/01/31,10:00:00,500,SPS,45.5,S,122.5,W,100 F,30,90",
       u',', 1, {0, 0, 1, 2, 9, 0, 30, 0, 16, 0, 0, 40, 45}, 13, 0, "YYYY/MM/DD", "HH:MM:SS"},
      // Ten columns without labels: the fixed columns 12 to 14 are not there.
      {"QStarz positional, ten columns", 8, "1,2,2025/01/31,10:00:00,5,6,7,8,45.5,9", u',', 0,
       {0, 0, 1, 2, 0, 0, 0, 0, 24, 0}, 10, 0, "YYYY/MM/DD", "HH:MM:SS"},
      {"QStarz positional, fifteen columns", 8, "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o\n1,T,2025/01/31,10:00:00,5,6,7,8,45.5,S,122.5,W,30 F,20 km/h,90",
       u',', 1, {0, 0, 1, 2, 0, 0, 0, 0, 30, 0, 16, 0, 39, 41, 45}, 15, 0, "YYYY/MM/DD", "HH:MM:SS"},
  };
  for (const PresetCase& c : cases) checkPreset(c, false);
}

// The ArcGIS text is the one used for the trip presets, where its codes are 0, 0, 1, 2, 24, 10,
// 39, 40, 45. Here date, time, speed and heading become 0, while both coordinates and the altitude
// keep their codes.
TEST(TripLogTextTableTest, PositionsPresetsDropTimeSpeedAndHeading) {
  const PresetCase cases[] = {
      {"our coordinate table", 1, "45.5,-122.5,Main St (ID: 12)", u',', 0, {24, 10, 53}, 3, 0, "", ""},
      {"ArcGIS", 7, "FID,ID,DATE,TIME,LAT,LON,ALT,SPEED,HEADING\n1,2,1/31/2025,10:00:00,45.5,-122.5,100,30,90", u',', 1,
       {0, 0, 0, 0, 24, 10, 39, 0, 0}, 9, 0, "", ""},
      // In the positions dialog a waypoint list's label line counts.
      {"GPS Utility, waypoints", 4, "Name,Latitude,Longitude,Alt (ft)\nWaypoint,45.5,-122.5,100", u',', 1,
       {0, 24, 10, 39}, 10, 0, "", ""},
  };
  for (const PresetCase& c : cases) checkPreset(c, true);

  // The trip dialog passes over a label line followed by waypoints.
  TTextTable t;
  t.SetLines(linesOf("Name,Latitude,Longitude,Alt (ft)\nWaypoint,45.5,-122.5,100"));
  std::vector<int> mapping;
  ApplyTextTripPreset(4, t, u',', mapping, SpeedUnitIndex::mph);
  // The same text gives one header line in the positions case above, so the result depends on
  // which of the two functions is called, not on the text alone.
  EXPECT_EQ(t.HeaderLineCount(), 0);
}

}  // namespace

namespace {

// The first three files contradict their extensions on purpose: tabs in a .csv still give 0 and
// commas in a .tsv still give 1, whatever the letter case of the extension. The .txt files are
// judged by their content.
TEST(TripLogTextImportTableTest, ExtensionDecidesTheSeparatorElseItIsGuessed) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    const char* text;
    int separator;
  } cases[] = {
      {"a.csv", "1\t2\t3\n4\t5\t6", 0},
      {"b.CSV", "1\t2\t3\n4\t5\t6", 0},
      {"c.tsv", "1,2,3\n4,5,6", 1},
      {"d.txt", "1\t2\t3\n4\t5\t6", 1},
      {"e.txt", "1 2 3\n4 5 6\n7 8 9", 2},
  };
  for (const Case& c : cases) {
    QFile f(dir.filePath(QLatin1String(c.name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.text);
    // QFile buffers what is written, so the file is closed before the table opens it by name;
    // otherwise it might still look empty.
    f.close();
    TTripLogTextImportTable t;
    QString error;
    ASSERT_TRUE(t.LoadFromFile(f.fileName(), error)) << c.name;
    EXPECT_EQ(t.SeparatorIndex(), c.separator) << c.name;
    // No header lines are assumed after loading, so each line is a data row until a layout is
    // chosen.
    EXPECT_EQ(t.DataRowCount(), t.LineCount()) << c.name;
    // The mapping keeps at least six codes.
    EXPECT_GE(t.ColumnPointField.size(), 6u) << c.name;
  }
  TTripLogTextImportTable t;
  QString error;
  EXPECT_FALSE(t.LoadFromFile(dir.filePath("missing.txt"), error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(t.LineCount(), 0);
}

TEST(TripLogTextImportTableTest, LineSettingsAreStoredAfterTheBaseValues) {
  TTripLogTextImportTable t;
  t.LoadFromStrings({"Title", "Started: 2024-05-01T08:15:00", "1;2;3", "4;5;6"});
  // One blank a line and no tabs or commas: the blank is guessed.
  EXPECT_EQ(t.SeparatorIndex(), 2);
  // With the semicolon and two header lines, data row 1 is the fourth line, "4;5;6", so its column
  // 2 is "6" and its label is the first field.
  t.SetSeparatorIndex(3);
  t.SetHeaderLineCount(2);
  t.TitleLine = 1;
  t.StartLine = 2;
  EXPECT_EQ(t.Cell(1, 2), "6");
  EXPECT_EQ(t.DataRow(1).Label, "4");
  EXPECT_EQ(t.HeaderRows.size(), 2u);
  // A starting value other than the title shows that GetTitle really writes to its argument.
  QString name = "unchanged", date, time;
  t.GetTitle(name);
  EXPECT_EQ(name, "Title");
  int line = 0;
  t.GetStartDateTimeStrings(date, time, line);
  EXPECT_EQ(date, "2024-05-01");
  EXPECT_EQ(time, "08:15:00");
  EXPECT_EQ(line, 2);
  EXPECT_TRUE(t.HasStartDateTimeLine());

  const std::vector<int> stored = t.SaveColumnMapping();
  ASSERT_GE(stored.size(), 8u);
  EXPECT_EQ((std::vector<int>(stored.begin() + 3, stored.begin() + 8)), (std::vector<int>{2, 3, 1, 2, -2}));
  TTripLogTextImportTable back;
  // The mapping is restored before any lines exist, and loading must not undo it: four lines less
  // two header lines leave two data rows.
  back.RestoreColumnMapping(stored);
  back.LoadFromStrings({"Title", "Started: 2024-05-01T08:15:00", "1;2;3", "4;5;6"});
  EXPECT_EQ(back.HeaderLineCountSetting(), 2);
  EXPECT_EQ(back.DataRowCount(), 2);
  EXPECT_EQ(back.StartLine, 2);
  // Values out of range in the store are passed over.
  std::vector<int> damaged = stored;
  // Places 3 and 4 are the header count and the separator index. Both fall back to the fresh
  // table's 0 instead of being cut to the nearest allowed value.
  damaged[3] = 5000;
  damaged[4] = 99;
  TTripLogTextImportTable guarded;
  guarded.RestoreColumnMapping(damaged);
  EXPECT_EQ(guarded.HeaderLineCountSetting(), 0);
  EXPECT_EQ(guarded.SeparatorIndex(), 0);
}

}  // namespace
