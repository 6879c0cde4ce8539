// Lanes that run phases one after the other where no other movement runs
// those phases alone (both directions of a street running 2 and then 3, or
// 2, 3 and 6): the document keeps the split of each phase of the sequence,
// so every phase comes back with its split and start through `dgmtool
// import-utdf` and `dgmtool utdf` twice, through the diagram file, a cycle
// change and its undo.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <vector>

#include "documents/DiagramFile.h"
#include "documents/FileDispatch.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/MovementSequences.h"
#include "network/NetworkParameters.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"
#include "utdf/UtdfFiles.h"

namespace seqsplits {

using utdfcorridor::readText;
using utdfcorridor::writeText;

using utdftool::dgmtool;

// Two signals on an east-west street; the first has a side street from the
// south and one ring. Its eastbound and westbound through lanes run the
// phases `artery` one after the other (the westbound left is permitted in
// the first of them), the side street runs phase 4. The second signal is a
// plain crossing of phases 2 and 4.
struct Shape {
  const char* name;
  std::vector<int> artery;   // the phases of both through lane groups, in order
  std::vector<int> phases;   // the ring, in order
  std::vector<double> splits;
  double cycle, offset;      // offset: the start of phase 2
};

QString signalFile(const Shape& k) {
  QString t = utdfshape::Network("4.0") + utdfshape::SideStreetNodesAndLinks();
  QString phaseRows;
  for (size_t j = 0; j < k.artery.size(); ++j)
    phaseRows += QStringLiteral("Phase%1,1,%2,,%2,,,,,%3,,,%3,,,\r\n")
                     .arg(j + 1)
                     .arg(j == 0 ? QStringLiteral("4") : QString(), QString::number(k.artery[j]));
  phaseRows += QStringLiteral("PermPhase1,1,,,,,,,,,,%1,,,,\r\n").arg(k.artery.front());
  t += utdfshape::SideStreetLanes(phaseRows);
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (const auto& [id, offset] : {std::pair{1, k.offset}, std::pair{2, 40.0}})
    t += utdfshape::Timeplan(id, k.cycle, offset, 2);
  int columns = 4;
  for (int p : k.phases) columns = std::max(columns, p);
  QStringList header;
  for (int c = 1; c <= columns; ++c) header << QStringLiteral("D%1").arg(c);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,") + header.join(QLatin1Char(',')) +
       QStringLiteral("\r\n");
  t += utdfshape::RingPhasingRows(1, k.phases, k.splits, k.cycle, k.offset, columns);
  t += utdfshape::RingPhasingRows(2, {2, 4}, {k.cycle - 35, 35}, k.cycle, 40, columns);
  return t + QStringLiteral("\r\n");
}

const Shape kShapes[] = {
    {"both throughs run 2, then 3", {2, 3}, {2, 3, 4}, {47, 12.5, 30.5}, 90, 17},
    {"both throughs run 2, 3 and 6 at a 100 s cycle", {2, 3, 6}, {2, 3, 6, 4}, {38, 12.5, 9.5, 40}, 100, 21},
};

// Signal 1's phases written in `text`, by number.
std::map<int, corridorcheck::PhaseTime> phasesOf(const QString& text) {
  std::map<int, corridorcheck::PhaseTime> out;
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(corridorcheck::Parse(text), 1)) out[p.number] = p;
  return out;
}

// Every phase of `expected` in `text` with its split and its start modulo
// the cycle, within a tenth of a second.
void expectPhases(const QString& text, const std::map<int, std::pair<double, double>>& expected, double cycle,
                  const QString& said) {
  const std::map<int, corridorcheck::PhaseTime> got = phasesOf(text);
  for (const auto& [p, v] : expected) {
    const auto g = got.find(p);
    if (g == got.end()) {
      ADD_FAILURE() << "phase " << p << " is not written\n" << said.toStdString();
      continue;
    }
    EXPECT_NEAR(g->second.split, v.first, 0.1 + 1e-6) << "phase " << p;
    EXPECT_LE(corridorcheck::Circular(g->second.start, v.second, cycle), 0.1 + 1e-6) << "phase " << p;
  }
}

// The file's phases of signal 1: split and start.
std::map<int, std::pair<double, double>> fileTimes(const QString& input) {
  std::map<int, std::pair<double, double>> out;
  for (const auto& [p, t] : phasesOf(input)) out[p] = {t.split, t.start};
  return out;
}


// file -> import-utdf -> utdf -> import-utdf -> utdf: every phase of the
// sequence keeps the file's split and start in both exports, the lanes name
// the sequence, nothing is named as left out, and the second export is the
// first.
TEST(UtdfSequenceSplits, PhasesNoOtherMovementRunsKeepTheirSplitsAndStartsThroughDgmtoolTwice) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int n = 0;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.name);
    const QString work = dir.filePath(QString::number(n++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString input = signalFile(s);
    const QString in = work + QStringLiteral("/in.csv"), a = work + QStringLiteral("/a.Dgm"),
                  b = work + QStringLiteral("/b.Dgm"), first = work + QStringLiteral("/first.csv"),
                  second = work + QStringLiteral("/second.csv");
    QString said, again;
    ASSERT_TRUE(writeText(in, input));
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, a}, &said) &&
                dgmtool({QStringLiteral("utdf"), a, first}, &said) &&
                dgmtool({QStringLiteral("import-utdf"), first, b}, &again) &&
                dgmtool({QStringLiteral("utdf"), b, second}, &again))
        << said.toStdString() << again.toStdString();
    const QString one = readText(first), two = readText(second);
    const corridorcheck::Outcome o = corridorcheck::Compare(input, one, two, said);
    EXPECT_TRUE(o.faults.isEmpty()) << o.faults.join(QStringLiteral("\n")).toStdString() << "\n" << said.toStdString();
    EXPECT_EQ(one, two);
    for (const QString* text : {&one, &two}) {
      expectPhases(*text, fileTimes(input), s.cycle, said);
      const corridorcheck::Table t = corridorcheck::Parse(*text);
      for (const char* column : {"EBT", "WBT"}) {
        std::vector<int> named;
        for (int k = 1; k <= 4; ++k) {
          const int p = int(corridorcheck::Cell(t, "Lanes", QStringLiteral("Phase%1").arg(k).toLatin1().constData(), 1,
                                                QString::fromLatin1(column)));
          if (p > 0) named.push_back(p);
        }
        EXPECT_EQ(named, s.artery) << column;
      }
    }
    EXPECT_FALSE(said.contains(QStringLiteral("Node #1: phase"))) << said.toStdString();
    EXPECT_FALSE(again.contains(QStringLiteral("Node #1: phase"))) << again.toStdString();
  }
}

// The document as File > Open opens a UTDF file; exports as File > Export
// writes UTDF.
class UtdfSequenceSplitsDocument : public UtdfExchangeTest {
 protected:
  bool open(const QString& text) {
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    return writeText(path, text) && ReadUnknownFile(path, true, false) && !Diagrams().IsEmpty();
  }
  QString exported() {
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    const QString path = dir.filePath(QStringLiteral("out%1.csv").arg(++exports));
    EXPECT_TRUE(ExportNewUTDFFile(path));
    return readText(path);
  }
  static QByteArray written() {
    TDiagramLoadingParser parser;
    QByteArray bytes;
    EXPECT_TRUE(WriteDiagramFileBytes(parser, bytes)) << GetGlobalPlainErrorMsg().toStdString();
    return bytes;
  }
  // Every movement of signal 1 that runs phases in sequence, with its plan
  // record in the current plan.
  std::vector<std::pair<const TMovementStaticRecord*, TMovementTimingPlanRecord*>> sequences() {
    std::vector<std::pair<const TMovementStaticRecord*, TMovementTimingPlanRecord*>> out;
    const int k = Doc().currentTimingPlanIndex();
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* i = Diagrams().At(d)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
        TIntersectionParameters& p = *i->IntersectionParameters;
        if (p.Static.IntersectionWide.IDNumber != 1) continue;
        for (int a = 0; a < kDirectionCount; ++a)
          for (int m = 0; m < kMovementCount; ++m)
            if (MovementPhases(p.Static.ApproachData[a].MovementData[m]).size() > 1)
              out.push_back({&p.Static.ApproachData[a].MovementData[m],
                             &p.TimingPlan[size_t(k)].ApproachData[a].MovementData[m]});
      }
    return out;
  }
  QTemporaryDir dir;
  int exports = 0;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
};


// Saved and read back, the document holds the same bytes and exports the
// same text: the splits of the phases in sequence are in the diagram file.
TEST_F(UtdfSequenceSplitsDocument, TheDiagramFileKeepsTheSplitsOfPhasesInSequence) {
  ASSERT_TRUE(dir.isValid());
  const Shape& s = kShapes[1];
  ASSERT_TRUE(open(signalFile(s)));
  ASSERT_FALSE(sequences().empty());
  const QString before = exported();
  expectPhases(before, fileTimes(signalFile(s)), s.cycle, {});
  const QByteArray bytes = written();
  resetWorld();
  TDiagramLoadingParser parser;
  ASSERT_TRUE(ReadDiagramFileBytes(bytes, parser, dir.filePath(QStringLiteral("saved.Dgm"))))
      << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_TRUE(written() == bytes) << "the document read back writes other bytes";
  EXPECT_TRUE(exported() == before) << "the document read back exports other timings";
}

// A new network cycle with the sequence's splits held in seconds: every
// phase of the sequence keeps its seconds (the sequence its proportions,
// scaled with the movement's split), the side street takes the change. Undo
// gives back the same bytes.
TEST_F(UtdfSequenceSplitsDocument, ACycleChangeScalesThePhasesOfASequenceWithItsSplitAndUndoRestoresEveryByte) {
  ASSERT_TRUE(dir.isValid());
  const Shape& s = kShapes[1];
  ASSERT_TRUE(open(signalFile(s)));
  ASSERT_FALSE(sequences().empty());
  for (const auto& [st, plan] : sequences()) plan->SplitFlexibility = SFFixedSeconds;
  const QByteArray before = written();
  const QString exportBefore = exported();

  TNetworkParameterValues v = NetworkParameterValues();
  ASSERT_NEAR(v.CycleLength, s.cycle, 1e-6);
  v.CycleLength = 120;
  {
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    ApplyNetworkParameters(v);
  }
  const QString after = exported();
  // Phases 2, 3 and 6 keep their seconds, one after the other; phase 4 has
  // what the new cycle leaves.
  const std::map<int, corridorcheck::PhaseTime> got = phasesOf(after);
  ASSERT_EQ(got.size(), 4u) << after.toStdString();
  const std::map<int, corridorcheck::PhaseTime> was = phasesOf(exportBefore);
  for (int p : {2, 3, 6}) EXPECT_NEAR(got.at(p).split, was.at(p).split, 0.1 + 1e-6) << "phase " << p;
  EXPECT_NEAR(got.at(4).split, 120 - 60, 0.1 + 1e-6);
  EXPECT_LE(corridorcheck::Circular(got.at(3).start, got.at(2).start + got.at(2).split, 120), 0.1 + 1e-6);
  EXPECT_LE(corridorcheck::Circular(got.at(6).start, got.at(3).start + got.at(3).split, 120), 0.1 + 1e-6);

  ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  EXPECT_TRUE(written() == before) << "undo left other bytes";
  EXPECT_TRUE(exported() == exportBefore) << "undo left other timings";
}

// A split edit of the movement (as the intersection editor's split field
// gives it) keeps the splits of the phases before the last while they fit:
// the last phase takes the change. Shortened below them, the sequence keeps
// its proportions.
TEST_F(UtdfSequenceSplitsDocument, ASplitEditGoesToTheLastPhaseWhileTheOthersFitElseScalesThemAll) {
  ASSERT_TRUE(dir.isValid());
  const Shape& s = kShapes[1];
  struct Case {
    const char* what;
    double seconds;  // the movement's new split
    double p2, p3, p6;
  };
  const Case cases[] = {{"5 s more", 65, 38, 12.5, 14.5},
                        {"below phases 2 and 3", 40, 38 * 40 / 60.0, 12.5 * 40 / 60.0, 9.5 * 40 / 60.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetWorld();
    ASSERT_TRUE(open(signalFile(s)));
    ASSERT_FALSE(sequences().empty());
    for (const auto& [st, plan] : sequences()) SetMovementSplit(*plan, float(c.seconds * 100.0 / s.cycle));
    const QString text = exported();
    const std::map<int, corridorcheck::PhaseTime> got = phasesOf(text);
    ASSERT_EQ(got.count(2) + got.count(3) + got.count(6), 3u) << text.toStdString();
    EXPECT_NEAR(got.at(2).split, c.p2, 0.1 + 1e-6);
    EXPECT_NEAR(got.at(3).split, c.p3, 0.1 + 1e-6);
    EXPECT_NEAR(got.at(6).split, c.p6, 0.1 + 1e-6);
  }
}

}  // namespace seqsplits
