// Combined UTDF files that are damaged or incomplete say so when imported:
// a file cut inside its timing plans, a [Phases] or [Timeplans] section that
// is missing or renamed, a node typed as a signal without timing rows, a
// section given twice, a node ID given to two nodes. And an exclusive
// pedestrian phase at a T junction keeps its yellow and all-red through an
// export.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include <QRegularExpression>

#include "appbase/ErrorMsgUtils.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfText.h"

namespace incompletefile {

using utdfsmall::Corridor;
using utdfsmall::PlainSignal;

class UtdfIncompleteFile : public UtdfExchangeTest {
 protected:
  // Imports the text as a new document; what the user is told goes to `said`.
  bool import(const QString& text) {
    const bool built =
        ImportNewUTDFStrings(SplitUtdfLines(text), false, 0, kUtdfMaximumGreen, QStringLiteral("small.csv"));
    said = GetGlobalPlainErrorMsg();
    ResetGlobalErrorStore();
    return built;
  }
  QString said;
};

Corridor fourSignals() { return Corridor{{PlainSignal(1), PlainSignal(2), PlainSignal(3), PlainSignal(4)}}; }

const QString kNoTiming = QStringLiteral("gives them no timing");

TEST_F(UtdfIncompleteFile, AWholeFileSaysNothingOfMissingTiming) {
  ASSERT_TRUE(import(fourSignals().text())) << qPrintable(said);
  EXPECT_FALSE(said.contains(kNoTiming)) << qPrintable(said);
  EXPECT_FALSE(said.contains(QStringLiteral("section"))) << qPrintable(said);
}

// Each damage and what the import must name; the file opens unless refused.
struct Damage {
  const char* name;
  QString text;
  bool opens;
  std::vector<QString> named;
  std::vector<QString> notNamed;
};

std::vector<Damage> damages() {
  const Corridor c = fourSignals();
  const QString whole = c.text();
  std::vector<Damage> out;
  {
    // Cut inside [Timeplans], in signal 4's rows: no [Phases] at all.
    const QString cut = whole.left(whole.indexOf(QStringLiteral("Cycle Length,4,")) + 8);
    out.push_back({"cut inside the timing plans",
                   cut,
                   true,
                   {QStringLiteral("The file has no [Phases] section"), kNoTiming,
                    QStringLiteral("Node #1: no phase times"), QStringLiteral("Node #3: no phase times"),
                    QStringLiteral("\tNode #4: no ")},
                   {}});
  }
  out.push_back({"[Phases] missing",
                 c.network() + c.nodes() + c.links() + c.lanes() + c.timeplans(),
                 true,
                 {QStringLiteral("The file has no [Phases] section"), QStringLiteral("Node #2: no phase times")},
                 {}});
  {
    QString renamed = whole;
    renamed.replace(QStringLiteral("[Phases]"), QStringLiteral("[Phase Data]"));
    out.push_back({"[Phases] renamed",
                   renamed,
                   true,
                   {QStringLiteral("The section [Phase Data] is not read"), QStringLiteral("Node #4: no phase times")},
                   {}});
  }
  {
    QString renamed = whole;
    renamed.replace(QStringLiteral("[Timeplans]"), QStringLiteral("[Timeplan]"));
    out.push_back({"[Timeplans] renamed",
                   renamed,
                   false,
                   {QStringLiteral("The section [Timeplan] is not read"),
                    QStringLiteral("The file has no [Timeplans] section")},
                   {}});
  }
  {
    Corridor untimed = c;
    untimed.controllers[2].timed = false;
    out.push_back({"a signal without timing rows",
                   untimed.text(),
                   true,
                   {kNoTiming, QStringLiteral("\tNode #3: no ")},
                   {QStringLiteral("Node #1:"), QStringLiteral("Node #2:"), QStringLiteral("Node #4:")}});
  }
  {
    const QString lanes = whole.mid(whole.indexOf(QStringLiteral("[Lanes]")),
                                    whole.indexOf(QStringLiteral("[Timeplans]")) - whole.indexOf(QStringLiteral("[Lanes]")));
    out.push_back({"a section given twice", whole + lanes, true, {QStringLiteral("The section [Lanes] is given 2 times")},
                   {kNoTiming}});
  }
  {
    // Node 3 numbered like node 2: two nodes under one ID.
    QString twice = whole;
    twice.replace(QStringLiteral("\r\n3,0,"), QStringLiteral("\r\n2,0,"));
    out.push_back({"a node ID given twice", twice, false, {QStringLiteral("The node ID 2 is given to a second node")}, {}});
  }
  return out;
}

TEST_F(UtdfIncompleteFile, DamageIsNamed) {
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.name);
    resetWorld();
    InstallUtdfExchange();
    EXPECT_EQ(import(d.text), d.opens) << qPrintable(said);
    for (const QString& n : d.named) EXPECT_TRUE(said.contains(n)) << qPrintable(n) << "\nin:\n" << qPrintable(said);
    const QString rest = corridorcheck::WithoutReferencesRenamed(said);
    for (const QString& n : d.notNamed) EXPECT_FALSE(rest.contains(n)) << qPrintable(n) << "\nin:\n" << qPrintable(said);
    if (!d.opens) EXPECT_EQ(Diagrams().Count(), 0);
  }
}

// The cells of one record of the exported [Phases] for a node, by phase.
std::map<int, QString> phaseRecord(const QStringList& lines, const QString& record, int node) {
  std::map<int, QString> out;
  const qsizetype start = lines.indexOf(QStringLiteral("[Phases]"));
  if (start < 0) return out;
  const QStringList labels = lines.value(start + 2).split(u',');
  for (qsizetype i = start + 3; i < lines.size() && !lines[i].isEmpty(); ++i) {
    const QStringList cells = lines[i].split(u',');
    if (cells.value(0) != record || cells.value(1) != QString::number(node)) continue;
    for (qsizetype c = 2; c < cells.size() && c < labels.size(); ++c)
      out[labels[c].mid(1).toInt()] = cells[c];
  }
  return out;
}

// A T junction (the avenue ends at Main Street from the north) whose
// pedestrians cross alone, in barrier 2 beside the avenue's phase 4: the
// import holds that phase on the avenue's approach from the south, which
// the junction lacks. Its phase number does not matter.
TEST_F(UtdfIncompleteFile, ExclusivePedestrianPhaseAtATKeepsItsClearance) {
  for (int ped : {9, 17, 23}) {
    SCOPED_TRACE(ped);
    resetWorld();
    InstallUtdfExchange();
    Corridor c{{PlainSignal(1), PlainSignal(2)}};
    c.phaseColumns = ped;
    utdfsmall::Signal& t = c.controllers[0];
    t.southLeg = false;
    t.lanes = {{QStringLiteral("EBT"), {2, 2}}, {QStringLiteral("WBT"), {2, 6}}, {QStringLiteral("SBT"), {1, 4}}};
    t.phases = {{2, 112, 45, 0}, {4, 212, 35, 45}, {6, 122, 45, 0}, {ped, 211, 35, 45, 3, 5}};
    ASSERT_TRUE(import(c.text())) << qPrintable(said);
    QStringList lines;
    ASSERT_TRUE(SaveNewUTDFToStrings(lines));
    EXPECT_EQ(phaseRecord(lines, QStringLiteral("Yellow"), 1)[ped], QStringLiteral("3"));
    EXPECT_EQ(phaseRecord(lines, QStringLiteral("AllRed"), 1)[ped], QStringLiteral("5"));
    // The other phases keep theirs.
    EXPECT_EQ(phaseRecord(lines, QStringLiteral("Yellow"), 1)[4], QStringLiteral("4"));
  }
}

// A T junction whose avenue comes in from the north only: its left turn
// is protected in phase 1 beside its own through in phase 6, for the whole
// barrier, with no opposing through. The diagram runs those lanes with the
// through; phase 1 is gone from the document, and the import says so.
TEST_F(UtdfIncompleteFile, ProtectedLeftBesideItsOwnThroughAtATIsNamed) {
  Corridor c{{PlainSignal(1), PlainSignal(2)}};
  utdfsmall::Signal& t = c.controllers[0];
  t.southLeg = false;
  t.lanes = {{QStringLiteral("SBL"), {1, 1}},
             {QStringLiteral("SBT"), {2, 6}},
             {QStringLiteral("EBT"), {2, 4}},
             {QStringLiteral("WBT"), {2, 8}}};
  t.phases = {{1, 111, 45, 0}, {6, 122, 45, 0}, {4, 212, 45, 45}, {8, 222, 45, 45}};
  ASSERT_TRUE(import(c.text())) << qPrintable(said);
  QStringList lines;
  ASSERT_TRUE(SaveNewUTDFToStrings(lines));
  ResetGlobalErrorStore();
  const bool written = phaseRecord(lines, QStringLiteral("BRP"), 1).count(1) &&
                       !phaseRecord(lines, QStringLiteral("BRP"), 1)[1].isEmpty();
  if (!written) EXPECT_TRUE(said.contains(QStringLiteral("Node #1: phase 1"))) << qPrintable(said);
  // The plain signal beside it loses nothing.
  EXPECT_FALSE(corridorcheck::WithoutReferencesRenamed(said).contains(QStringLiteral("Node #2:"))) << qPrintable(said);
}

// The nodes a section of the message lists ("\tNode #3: ..."), from its
// heading to the next line that is not a node's.
std::set<int> nodesListedUnder(const QString& said, const QString& heading) {
  std::set<int> out;
  const qsizetype at = said.indexOf(heading);
  if (at < 0) return out;
  const QStringList lines = said.mid(at + heading.size()).split(QRegularExpression(QStringLiteral("[\r\n]+")));
  for (const QString& line : lines) {
    if (line.isEmpty()) continue;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^\tNode #(\\d+)")).match(line);
    if (!m.hasMatch()) break;
    out.insert(m.captured(1).toInt());
  }
  return out;
}

// A file cut inside [Timeplans] before the rows of several signals: the
// signals without a timing plan run none, and no diagram holds them; the
// message says so of them, and says "no splits of the file" only of the
// signals the diagrams hold.
TEST_F(UtdfIncompleteFile, SignalsCutOffTheDocumentAreNotToldTheyLackSplits) {
  const Corridor c{{PlainSignal(1), PlainSignal(2), PlainSignal(3), PlainSignal(4), PlainSignal(5)}};
  const QString whole = c.text();
  const QString cut = whole.left(whole.indexOf(QStringLiteral("Control Type,3,")) + 8);
  ASSERT_TRUE(import(cut)) << qPrintable(said);
  std::set<int> held;
  for (int k = 0; k < Diagrams().Count(); ++k)
    for (IntersectionLink* i = Diagrams().At(k)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight])
      held.insert(i->IntersectionParameters->Static.IntersectionWide.IDNumber);
  EXPECT_EQ(held, (std::set<int>{1, 2})) << qPrintable(said);
  EXPECT_EQ(nodesListedUnder(said, QStringLiteral("they have no splits of the file:")), (std::set<int>{1, 2}))
      << qPrintable(said);
  EXPECT_EQ(nodesListedUnder(said, QStringLiteral("without it they run no signal, and no diagram holds them:")),
            (std::set<int>{3, 4, 5}))
      << qPrintable(said);
}

}  // namespace incompletefile
