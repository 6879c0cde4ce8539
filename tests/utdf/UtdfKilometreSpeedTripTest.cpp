// A metric file's speeds in kilometres per hour are no whole miles per hour:
// the export in feet writes them as the Lanes table does, one decimal when
// needed, in its Links section too. Read back, they are the speeds the
// document holds, so the second trip writes the first export's bytes; and
// its positions in metres, written in whole feet, are no move to a merge
// of the document's own export, which changes no byte of the saved diagram
// file. Through dgmtool, for several speeds.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "documents/FileDispatch.h"
#include "model/DocumentContext.h"
#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfTwoPlainSignals.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/windows/UTDFMergedDataForm.h"

// Named: the test programs are built as unity files.
namespace kilometrespeedtrip {

using utdftool::dgmtool;
using utdftool::readText;
using utdftool::writeText;

// Two signals 400 m apart on Main Street, crossed by First and Second
// Avenue, speeds in kilometres per hour: the artery's and the avenues'.
QString shape(int artery, int avenue) {
  QString t = QStringLiteral(
      "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,1\r\nyellowTime,4.0\r\n"
      "allRedTime,1.0\r\n\r\n[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside "
      "Radius,Roundabout Lanes,Circle Speed\r\n1,0,300.0,300.0,0,,,,,,\r\n2,0,700.0,300.0,0,,,,,,\r\n"
      "11,1,100.0,300.0,0,,,,,,\r\n12,1,900.0,300.0,0,,,,,,\r\n13,1,300.0,100.0,0,,,,,,\r\n14,1,300.0,500.0,0,,,,,,\r\n"
      "15,1,700.0,100.0,0,,,,,,\r\n16,1,700.0,500.0,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
      "Up ID,1,13,14,11,2,,,,\r\nName,1,First Avenue,First Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,1,200.0,200.0,200.0,400.0,,,,\r\nSpeed,1,%2,%2,%1,%1,,,,\r\n"
      "Up ID,2,15,16,1,12,,,,\r\nName,2,Second Avenue,Second Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,2,200.0,200.0,400.0,200.0,,,,\r\nSpeed,2,%2,%2,%1,%1,,,,\r\n");
  t = t.arg(artery).arg(avenue);
  t += utdfshape::TwoPlainSignalsEndLinks(QStringLiteral("200.0"), QString::number(artery), QString::number(avenue));
  t += utdfshape::TwoPlainSignalsTables();
  return t + QStringLiteral("\r\n");
}

// The [Links] "Speed" rows of a combined file.
QStringList linkSpeeds(const QString& file) {
  QStringList out;
  bool inLinks = false;
  for (const QString& line : file.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(u'[')) inLinks = line == QStringLiteral("[Links]");
    if (inLinks && line.startsWith(QStringLiteral("Speed,"))) out << line;
  }
  return out;
}

TEST(UtdfKilometreSpeedTrip, AMetricFileMakesTheSecondTripAFixedPointAndTheOwnMergeNoChange) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // km/h of the artery and the avenues: 39.8 and 24.9, 31.1 and 18.6,
  // 44.7 and 37.3, 60.3 and 29.8 mph.
  const struct {
    int artery, avenue;
  } cases[] = {{64, 40}, {50, 30}, {72, 60}, {97, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.artery << " and " << c.avenue << " km/h");
    const QString work = dir.filePath(QStringLiteral("k%1-%2").arg(c.artery).arg(c.avenue));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString in = work + QStringLiteral("/in.csv"), a = work + QStringLiteral("/a.Dgm"),
                  b = work + QStringLiteral("/b.Dgm"), first = work + QStringLiteral("/first.csv"),
                  second = work + QStringLiteral("/second.csv"), plain = work + QStringLiteral("/plain.Dgm"),
                  merged = work + QStringLiteral("/merged.Dgm");
    ASSERT_TRUE(writeText(in, shape(c.artery, c.avenue)));
    QString said;
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, a}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), a, first}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), first, b}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), b, second}, &said)) << said.toStdString();
    const QString one = readText(first), two = readText(second);
    // The two signals' rows; the external nodes the export places carry none.
    ASSERT_EQ(linkSpeeds(one).size(), 2) << one.toStdString();
    EXPECT_EQ(linkSpeeds(two).join(u' ').toStdString(), linkSpeeds(one).join(u' ').toStdString());
    EXPECT_TRUE(one == two) << "the second export differs from the first";

    ASSERT_TRUE(dgmtool({QStringLiteral("copy"), a, plain}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("merge-utdf"), a, first, merged}, &said)) << said.toStdString();
    const QByteArray kept = testsupport::readFile(plain);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(testsupport::readFile(merged) == kept)
        << "the merge of the document's own export changed the diagram file";
  }
}

// Lengths and factors of a metric file that no whole foot or written step
// holds, one kind at a time: lane widths of 3.6 and 3.3 m, a grade of
// 2.4 %, a peak hour factor of 0.923. The export writes each as a file in
// feet does (12 ft, 2 %, 0.92);
// merged back, each is the value held as written, no new value, and the
// merge of the document's own export changes no byte of the diagram file.
TEST(UtdfKilometreSpeedTrip, MetricLengthsAndFactorsMergeBackFromTheOwnExportUnchanged) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* name;
    const char* section;  // the rows go at the end of this section
    const char* rows;
  } cases[] = {
      {"lane widths", "[Lanes]", "Width,1,,3.6,,,3.6,,,3.3,,,3.3,,,\r\nWidth,2,,3.3,,,3.3,,,3.6,,,3.6,,,\r\n"},
      {"grades", "[Lanes]", "Grade,1,,2.4,,,-1.7,,,0.6,,,-0.6,,,\r\n"},
      {"peak hour factors", "[Lanes]", "PHF,1,,0.923,,,0.923,,,0.877,,,0.877,,,\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString text = shape(64, 40);
    // The section's rows end at the blank line after it.
    const qsizetype at = text.indexOf(QStringLiteral("\r\n\r\n"), text.indexOf(QLatin1String(c.section)));
    ASSERT_GT(at, 0);
    text.insert(at + 2, QLatin1String(c.rows));
    const QString work = dir.filePath(QString::fromLatin1(c.name).replace(u' ', u'-'));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString in = work + QStringLiteral("/in.csv"), a = work + QStringLiteral("/a.Dgm"),
                  first = work + QStringLiteral("/first.csv"), plain = work + QStringLiteral("/plain.Dgm"),
                  merged = work + QStringLiteral("/merged.Dgm");
    ASSERT_TRUE(writeText(in, text));
    QString said;
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, a}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), a, first}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("copy"), a, plain}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("merge-utdf"), a, first, merged}, &said)) << said.toStdString();
    const QByteArray kept = testsupport::readFile(plain);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(testsupport::readFile(merged) == kept) << "the merge of the document's own export changed the diagram file";
  }
}

class UtdfKilometreSpeedWindow : public utdfwindow::OpenAndSaveWindowTest {};

// The same through the real window: the metric file opened and saved (the
// save writes the document's export in feet over it) and saved as a diagram
// file; that file reopened and saved, and reopened, File > Merge from the
// export with every kind of data, and saved: the saved files are the same
// bytes.
TEST_F(UtdfKilometreSpeedWindow, FileMergeOfTheOwnExportOfAMetricFileChangesNoByte) {
  const QString csv = dir.filePath(QStringLiteral("metric.csv")), dgm = dir.filePath(QStringLiteral("metric.Dgm"));
  ASSERT_TRUE(writeText(csv, shape(64, 40)));
  openAndSave(csv);
  ASSERT_FALSE(readText(csv) == shape(64, 40));
  expectMergeOfOwnExportChangesNoByte(dgm, csv);
}

}  // namespace kilometrespeedtrip
