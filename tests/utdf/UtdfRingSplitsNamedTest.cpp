// A controller reading an exported file runs the phases' splits: where the
// splits written for a ring leave part of the cycle to a phase that rests in
// green past its split (its end written at the barrier or at the ring's next
// phase), the controller runs a shorter ring than the times show. The export
// names each such controller, with the ring and the seconds it writes, and
// names none whose rings the splits fill.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"

TEST(UtdfRingSplitsNamed, AControllerWhoseSplitsLeaveItsRingShortOfTheCycleIsNamedByTheExport) {
  struct Case {
    const char* label;
    QString file;
    // What the export says of signal 1 ("" where it names nothing of it).
    const char* named;
  };
  const Case cases[] = {
      {"a lead left dwelling up to its barrier", utdfsmall::LeadLeftDwellingUpToItsBarrier(9.5),
       "(#1): ring 1 runs 32.0 s of phases in a 45.0 s cycle"},
      {"the lead left's split holding it up to its barrier", utdfsmall::LeadLeftDwellingUpToItsBarrier(22.5), ""},
      {"a through resting into its next phase", utdfsmall::ThroughRestingIntoItsNextPhase(152.5),
       "(#1): ring 1 runs 150.0 s of phases in a 152.5 s cycle"},
      {"a through running into its next phase, the splits filling the cycle",
       utdfsmall::ThroughRestingIntoItsNextPhase(150), ""},
      {"rings taking the barriers in turn, the last resting into the first", utdfsmall::RingsTakingTheBarriersInTurn(111),
       "(#1): ring 1 runs 110.0 s of phases in a 111.0 s cycle"},
      {"rings taking the barriers in turn, the splits filling the cycle", utdfsmall::RingsTakingTheBarriersInTurn(110),
       ""},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString work = dir.filePath(QString::number(k++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString in = work + QStringLiteral("/in.csv"), dgm = work + QStringLiteral("/a.Dgm"),
                  out = work + QStringLiteral("/out.csv");
    ASSERT_TRUE(utdftool::writeText(in, c.file));
    QString imported, exported;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, dgm}, &imported)) << imported.toStdString();
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), dgm, out}, &exported)) << exported.toStdString();
    QStringList aboutSignal1;
    for (const QString& line : exported.split(QLatin1Char('\n')))
      if (line.contains(QStringLiteral("(#1):"))) aboutSignal1 << line.trimmed();
    const QString named = QString::fromLatin1(c.named);
    if (named.isEmpty()) {
      EXPECT_TRUE(aboutSignal1.isEmpty()) << exported.toStdString();
    } else {
      EXPECT_EQ(aboutSignal1.size(), 1) << exported.toStdString();
      EXPECT_TRUE(aboutSignal1.join(QLatin1Char('\n')).contains(named)) << exported.toStdString();
      // Under the heading that tells the user what the line means.
      EXPECT_TRUE(exported.contains(QStringLiteral("could not be written whole"))) << exported.toStdString();
    }
  }
}
