// A link between two signals that runs through bend nodes (the file's
// unsignalized corners, which a diagram does not keep) is as long as the
// file's links along the way, each taken from the approach it enters its
// node by: kingman's 3rd Street from signal 3 through the corners 4 and 6 to
// signal 8 turns at each of them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfToolRun.h"

namespace bendchainlength {

TEST(UtdfBendChainLength, ALinkThroughBendNodesKeepsTheFilesLengths) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = utdfcorridor::Path("kingman.csv");
  const QString dgm = dir.filePath(QStringLiteral("k.Dgm")), csv = dir.filePath(QStringLiteral("k.csv"));
  QString said;
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, dgm}, &said)) << said.toStdString();
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), dgm, csv}, &said)) << said.toStdString();
  const corridorcheck::Table file = corridorcheck::Parse(utdftool::readText(in));
  const corridorcheck::Table out = corridorcheck::Parse(utdftool::readText(csv));
  const auto length = [](const corridorcheck::Table& t, int id, const char* approach) {
    bool present = false;
    const double v = corridorcheck::Cell(t, "Links", "Distance", id, QString::fromLatin1(approach), &present);
    return present ? v : -1.0;
  };
  // What the file is for: 8 to 6 westbound, 6 to 4 westbound, then 4 to 3
  // northbound; the other way south-east twice, then eastbound into 8.
  const double westThenNorth = length(file, 6, "WB") + length(file, 4, "WB") + length(file, 3, "NB");
  const double southEastThenEast = length(file, 4, "SE") + length(file, 6, "SE") + length(file, 8, "EB");
  ASSERT_EQ(westThenNorth, 1318 + 1031 + 310);
  ASSERT_EQ(southEastThenEast, westThenNorth);
  EXPECT_EQ(length(out, 3, "NB"), westThenNorth);
  EXPECT_EQ(length(out, 8, "EB"), southEastThenEast);
}

}  // namespace bendchainlength
