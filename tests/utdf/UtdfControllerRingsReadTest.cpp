// The check of a controller's plan reads the rings and barriers the
// controller has, as imported: a single ring whose through runs on across
// its barrier is one ring, not two. The shape as read keeps every rule;
// with one fault made in it, it breaks exactly the rules its fault breaks.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "model/ControllerPlanRules.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/MovementSequences.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfLeadingThroughShape.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfText.h"

namespace controllerringsread {

using Records = std::vector<ControllerNodeRecords>;

// Every movement with a split that runs phase q: its static record and its
// times in the plan (the split in percent of the 100 s cycle, so seconds).
void eachRunning(Records& nodes, int q, const std::function<void(TMovementStaticRecord&, TMovementTimingPlanRecord&)>& f) {
  for (ControllerNodeRecords& n : nodes)
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m) {
        TMovementStaticRecord& s = n.Static.ApproachData[d].MovementData[m];
        TMovementTimingPlanRecord& t = n.Plan.ApproachData[d].MovementData[m];
        const std::vector<int> phases = MovementPhases(s);
        if (t.Split > 0 && m != Pedestrian && !phases.empty() && phases.back() == q) f(s, t);
      }
}

// Every movement whose last phase is q runs by seconds longer.
std::function<void(Records&)> lengthen(int q, float seconds) {
  return [q, seconds](Records& n) { eachRunning(n, q, [seconds](auto&, auto& t) { t.Split += seconds; }); };
}

struct Case {
  const char* label;
  std::function<void(Records&)> fault;
  std::set<char> breaks;
};

std::set<char> rulesOf(const std::vector<PlanRuleBreak>& breaks) {
  std::set<char> out;
  for (const PlanRuleBreak& b : breaks) out.insert(PlanRuleLetter(b.Rule));
  return out;
}

class UtdfControllerRingsRead : public UtdfExchangeTest {};

}  // namespace controllerringsread

using namespace controllerringsread;

TEST_F(UtdfControllerRingsRead, EachShapeAsReadKeepsTheRulesAndEachFaultBreaksItsOwn) {
  const std::function<void(Records&)> none = [](Records&) {};
  const Case cases[] = {
      {"single ring, through across the barrier, as read", none, {}},
      {"single ring: First Avenue 5 s short, the ring short of the cycle", lengthen(4, -5), {'a'}},
      {"single ring: the westbound through below its minimum", [](Records& n) { eachRunning(n, 2, [](auto& s, auto&) { s.MinimumSplit = 55; }); },
       {'c'}},
      {"single ring: First Avenue's phase below its minimum", [](Records& n) { eachRunning(n, 4, [](auto& s, auto&) { s.MinimumSplit = 30; }); },
       {'c'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    resetWorld();
    InstallUtdfExchange();
    const QString text = utdfshape::LeadingThroughShape();
    ASSERT_TRUE(ImportNewUTDFStrings(SplitUtdfLines(text), false, 0, kUtdfMaximumGreen, QStringLiteral("rings.csv")))
        << GetGlobalPlainErrorMsg().toStdString();
    ResetGlobalErrorStore();
    TDiagramRoute* route = nullptr;
    IntersectionLink* node = controllertimes::nodeWithId(1, &route);
    ASSERT_TRUE(node);
    Records nodes;
    for (const ControllerMember& m : ControllerMembersOf(route, node)) nodes.push_back(RecordsOfNode(m.Route, m.Node));
    ASSERT_EQ(nodes.size(), 1u);
    const Records before = nodes;
    c.fault(nodes);
    std::vector<ControllerNodePlan> was, now;
    for (const ControllerNodeRecords& n : before) was.push_back(n.View());
    for (const ControllerNodeRecords& n : nodes) now.push_back(n.View());
    const std::vector<PlanRuleBreak> found = CheckControllerPlan(now, &was);
    std::string texts;
    for (const PlanRuleBreak& b : found) texts += std::string(1, PlanRuleLetter(b.Rule)) + ": " + b.Text.toStdString() + "\n";
    EXPECT_EQ(rulesOf(found), c.breaks) << texts;
    // The document's own check of the controller as read agrees.
    if (c.breaks.empty()) {
      const ControllerPlanVerdict v = CheckController(ControllerMembersOf(route, node));
      EXPECT_TRUE(v.KeepsRules()) << v.Describe().toStdString();
    }
  }
}
