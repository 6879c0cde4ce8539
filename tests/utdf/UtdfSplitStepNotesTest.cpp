// What the split step's notes say of a controller it keeps, as a user runs
// it from the command line (dgmtool optimize --splits R): a note names the
// plan's fault plainly and never sets a node against itself.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfToolRun.h"

namespace splitstepnotes {

using utdftool::dgmtool;

// The note lines of what the tool said (its score lines left out).
QStringList stepNoteLines(const QString& said) {
  QStringList out;
  for (const QString& line : said.split(QLatin1Char('\n'))) {
    const QString l = line.trimmed();
    if (!l.isEmpty() && !l.startsWith(QStringLiteral("before score")) && !l.startsWith(QStringLiteral("after  score")))
      out << l;
  }
  return out;
}

// Each clause of a note that names a node and then compares it "at" a node
// naming the same one.
QStringList stepNoteSelfComparisons(const QStringList& lines) {
  static const QRegularExpression clauses(
      QStringLiteral("; |: its splits are kept[^:]*: | The plan it keeps gives: "));
  static const QRegularExpression head(QStringLiteral("^(.+?\\(#-?\\d+\\)): (.*)$"));
  static const QRegularExpression at(QStringLiteral(" at (.+?\\(#-?\\d+\\))"));
  QStringList out;
  for (const QString& line : lines)
    for (const QString& clause : line.split(clauses)) {
      const QRegularExpressionMatch h = head.match(clause);
      if (!h.hasMatch()) continue;
      for (auto m = at.globalMatch(h.captured(2)); m.hasNext();)
        if (m.next().captured(1) == h.captured(1)) out << clause;
    }
  return out;
}

}  // namespace splitstepnotes

using namespace splitstepnotes;

// i19-ruby-midday: controller #3 runs #3, #6 and #9 in one ring, 3 (0-29.4 s),
// 5 (29.4-50.4 s), 4 (50.4-76.4 s), 1 and 2 to the 130 s cycle, every phase
// above its minimum: a plan a controller runs. The diagram shows #3's two
// artery phases 3 and 4 one after the other, so phase 4 from 29.4 s there,
// while #9 runs it from 50.4 s with the controller: as the diagram holds it,
// phase 4 has no one time, and no splits give it one. The step keeps the
// controller whole and its note says what its plan gives, not a fault of new
// splits it never could give; no clause of any note (one-way either way too)
// sets a node against itself.
TEST(UtdfSplitStepNotes, AControllerWhoseNodesRunAPhaseApartIsNamedForItsPlanAndKeptWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString dgm = dir.filePath(QStringLiteral("i19.Dgm")), before = dir.filePath(QStringLiteral("before.csv"));
  QString said;
  ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), utdfcorridor::Path("i19-ruby-midday-130.csv"), dgm}, &said))
      << said.toStdString();
  ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), dgm, before}, &said)) << said.toStdString();
  const QString exportedBefore = utdftool::readText(before);
  ASSERT_FALSE(exportedBefore.isEmpty());
  QStringList every;
  for (const char* ratio : {"0.7", "0.9", "1.1"}) {
    SCOPED_TRACE(ratio);
    const QString out = dir.filePath(QStringLiteral("o%1.Dgm").arg(QLatin1String(ratio)));
    const QString csv = dir.filePath(QStringLiteral("o%1.csv").arg(QLatin1String(ratio)));
    QString run;
    ASSERT_TRUE(dgmtool({QStringLiteral("optimize"), dgm, out, QStringLiteral("--diagram"), QStringLiteral("1"),
                         QStringLiteral("--splits"), QLatin1String(ratio)},
                        &run))
        << run.toStdString();
    const QStringList notes = stepNoteLines(run);
    every += notes;
    EXPECT_EQ(notes.join(QLatin1Char('\n')).toStdString(),
              "I-19 SB Off Ramp (#3): its splits are kept, though its plan gives: E Frontage Road (#9): phase 4 runs "
              "26.0 s from 50.4 s, at I-19 SB Off Ramp (#3) 26.0 s from 29.4 s.");
    // Kept whole: the export after the run is the export before it.
    QString exportSaid;
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), out, csv}, &exportSaid)) << exportSaid.toStdString();
    EXPECT_TRUE(utdftool::readText(csv) == exportedBefore) << "the export changed at " << ratio;
  }
  for (const char* way : {"left", "right"}) {
    SCOPED_TRACE(way);
    const QString oneWay = dir.filePath(QStringLiteral("w%1.Dgm").arg(QLatin1String(way)));
    QString run;
    ASSERT_TRUE(dgmtool({QStringLiteral("optimize"), dgm, oneWay, QStringLiteral("--diagram"), QStringLiteral("1"),
                         QStringLiteral("--splits"), QStringLiteral("off"), QStringLiteral("--one-way"),
                         QLatin1String(way)},
                        &run))
        << run.toStdString();
    run.clear();
    ASSERT_TRUE(dgmtool({QStringLiteral("optimize"), oneWay, oneWay, QStringLiteral("--diagram"), QStringLiteral("1"),
                         QStringLiteral("--splits"), QStringLiteral("0.9")},
                        &run))
        << run.toStdString();
    every += stepNoteLines(run);
  }
  EXPECT_FALSE(every.isEmpty());
  // The check itself finds a node set against itself.
  ASSERT_EQ(stepNoteSelfComparisons({QStringLiteral("I-10 WB (#262): its splits are kept, since new ones give: I-10 WB "
                                                    "(#262): phase 2 runs 74.0 s from 83.0 s, at I-10 WB (#262) 74.0 s "
                                                    "from 0.0 s.")})
                .size(),
            1);
  EXPECT_EQ(stepNoteSelfComparisons(every).join(QLatin1Char('\n')).toStdString(), "")
      << every.join(QLatin1Char('\n')).toStdString();
}
