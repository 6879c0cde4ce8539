#include "utdf/UtdfConversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <type_traits>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/ServiceSlot.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionCountPass.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/LinkedSync.h"
#include "model/MovementSequences.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetReferences.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "network/NetworkLayout.h"
#include "platform/DateTime.h"
#include "platform/MessageSink.h"
#include "utdf/UtdfArteries.h"
#include "utdf/UtdfBasicTable.h"
#include "utdf/UtdfDiagramIntersection.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfNodeFromDiagram.h"
#include "utdf/UtdfPhaseOrder.h"
#include "utdf/UtdfState.h"

bool IUtdfConversionHost::SetSplitsSource(uint8_t&) { return true; }
void IUtdfConversionHost::DefaultDesktopDocking() {}
bool IUtdfConversionHost::LayoutTheGrid() {
  UtdfState().UtdfWarnings.clear();
  MessageDlg(QStringLiteral("A strictly rectangular grid is not available in this version of the program; the "
                            "UTDF data are exported with the network positions as they are."),
             mtInformation, btn(mbOK));
  return false;
}
bool IUtdfConversionHost::ShowWarnings(const QString&, const QStringList&) { return false; }

namespace {
constinit TServiceSlot<IUtdfConversionHost> utdfConversionHost;
}  // namespace

IUtdfConversionHost& UtdfConversionHost() { return utdfConversionHost.Get(); }
void SetUtdfConversionHost(IUtdfConversionHost* host) { utdfConversionHost.Set(host); }
bool UtdfConversionHostInstalled() { return utdfConversionHost.Installed(); }
[[maybe_unused]] static const bool kUtdfConversionHostListed = utdfConversionHost.Register(
    "IUtdfConversionHost", {"SetSplitsSource", "DefaultDesktopDocking", "LayoutTheGrid", "ShowWarnings"});

namespace {

constexpr const char* kDanglingLegsText =
    "The following nodes have dangling legs.\r\nThey reference connecting nodes that are missing from the UTDF "
    "Layout Data file.\r\nIf you've divided your network into \"zones\" in Synchro, and you're writing just one zone "
    "to the UTDF files, make sure every node (including any bends!) along the artery is in that zone.";
constexpr const char* kLegsLeftOutText =
    "These signals have more legs than an intersection of a diagram holds; the two streets with the most lanes "
    "were kept, and these legs were left out with the phases only they use:";
constexpr const char* kPhasesLeftOutText =
    "These signals run phases on the lanes of a street the diagram holds that no movement of the diagram runs "
    "(a movement runs one phase, or up to three that run one after the other, each with a split of its own); "
    "these phases were left out:";
constexpr const char* kPhasesKeptApartText =
    "These signals have lanes that run phases apart, not one after the other, which no movement of the diagram "
    "holds (a movement runs one phase, or up to three that run one after the other); the lanes keep the phases "
    "named last, and these phases, which other movements of the node still run, were left out of them:";
constexpr const char* kProtectedLeftsNotPlacedText =
    "These signals have left-turn lanes the file protects in a phase that the diagram cannot place before or "
    "after the opposing through (the file's ring and barrier codes run it beside that through, or its times and "
    "codes disagree); the diagram shows these left turns with no protected phase of their own, turning with "
    "their through, in these phases:";
constexpr const char* kPhasesWrittenAtOtherStartsText =
    "An export of the diagram writes these phases at other starts than the file's:";
constexpr const char* kReferencesNamedOtherwiseText =
    "An export of the diagram names these nodes' offset reference points without phases the file names them by "
    "(the diagram holds the point, not the phases that name it):";
constexpr const char* kReferencesRenamedText =
    "An export of the diagram names these nodes' offset reference points by other phases, another event or "
    "another offset than the file (the diagram holds the point, not the phases and the event that name it):";
constexpr const char* kPhasesRunAgainText =
    "These signals have lanes that run a phase, stop while others run and run again, which no movement of the "
    "diagram holds (a movement runs one phase, or up to three that run one after the other); the lanes keep the "
    "phases they run first, and these phases, which other lanes on the same controller still run, were left out of "
    "them:";
constexpr const char* kTurnOverlapsText =
    "These signals have an approach of turn lanes alone that the file permits in its own phase and on across the "
    "barrier beside a phase other lanes on the same controller run protected; no movement of the diagram runs "
    "both, so the lanes keep their own phase, and these phases, which the other lanes still run, were left out of "
    "them:";
constexpr const char* kRunsBesideOtherNodesText =
    "These signals have lanes that run more phases one after the other than a movement of the diagram holds (a "
    "movement runs one phase, or up to three that run one after the other); beside phases that lanes of another "
    "node on the same controller run and no other lanes of their own node do, the lanes only run on, so "
    "these phases, which those lanes still run, were left out of them:";
constexpr const char* kMembersCopiedText =
    "These signals are run by another node's controller and run that node's movements, as their own lanes run "
    "phases no movement of the diagram holds (a phase again after a stop that no other lanes on the controller run, "
    "or more than three one after the other); these phases of their own lanes, which those movements do not run on "
    "the same approach, were left out:";
constexpr const char* kSignalsOnNoDiagramText =
    "These signals are on no diagram: no street through them leads to another signal, so no artery was made "
    "of them:";
constexpr const char* kSignalsWithoutTimingText =
    "The file types these nodes as signals but gives them no timing (their [Timeplans] or [Phases] rows are "
    "missing, or the file ends before them); they have no splits of the file:";
constexpr const char* kSignalsWithoutTimingLeftOutText =
    "The file types these nodes as signals but gives them no timing (their [Timeplans] or [Phases] rows are "
    "missing, or the file ends before them); without it they run no signal, and no diagram holds them:";
constexpr const char* kGreensOutOfRangeText =
    "These signals have phases whose green in the file lies outside 0 to 3600 s; a phase whose start and end "
    "time it keeps that split, the others are left out:";
constexpr const char* kListedWithOwnPlanText =
    "Another node's timing plan lists these signals among the nodes its controller runs, but each has a timing "
    "plan of its own that names it as its controller's first node; a controller runs one cycle, so each keeps its "
    "own plan and runs as a controller of its own, and the other node's controller is written without it:";
constexpr const char* kOwnRowsNotRunText =
    "Another node's timing plan lists these signals among the nodes its controller runs, and the file gives "
    "them timing rows of their own as well; a controller runs the nodes its plan lists, so each is run by that "
    "controller, with its cycle, offset and phases, and these values of its own rows are not kept (its own value, "
    "then the controller's):";
constexpr const char* kListedByTwoControllersText =
    "The timing plans of more than one controller list these signals; a signal is run by one controller, so "
    "each is run by the one that runs a node beside it (or is one), else by the last to list it, and the others "
    "are written without it:";
constexpr const char* kUnusedMovementText =
    "The following movements have no lanes but their phases have nonzero splits.\r\nSome programs, including "
    "Corvanta and Synchro, code an exclusive pedestrian phase this way in the UTDF files.\r\nTo avoid confusion, "
    "you should probably either assign lanes to these movements or set their splits to zero.";
constexpr const char* kProtectedTurnsText =
    "\r\nSynchro will disable the protected turning phases on the following approaches unless you assign either a "
    "lane (exclusive or shared) or a nonzero volume to the turning movement:";

constexpr const char* kSequencePhasesNotWrittenText =
    "These signals have movements that run phases one after the other where the diagram does not hold how long "
    "each runs (two or more of them run by no other movement, or none of the movement's split left for them); "
    "these phases are not written:";
constexpr const char* kUnknownControlTypeText =
    "These signals have a control type that UTDF files do not have; they are written as pretimed:";
constexpr const char* kRingsLongerThanCycleText =
    "The following signals run a ring longer than their cycle.\r\nTheir phases are written with the splits they "
    "have, so another program will read a longer ring; check their splits and phase numbers.";

constexpr const char* kControllersNotWholeText =
    "The following controllers could not be written whole: a ring runs longer than the cycle or its splits fall "
    "short of it (a phase rests in green past its split, where a controller runs the splits), its barriers "
    "together last longer than the cycle, two of its phases run at once, a phase of one barrier is green beside "
    "a phase of another, its rings reach a barrier at different moments, its codes put a ring's phases in "
    "another order than their times, a phase is placed beyond the rings its nodes have, or a phase a node runs "
    "finds no ring of the controller free for it and is not written.\r\n"
    "Their phases are written with the times the diagrams give them; check their splits and phase numbers.";

constexpr const char* kControllerRulesText =
    "The following controllers run plans a controller cannot run as the diagrams give them; each line says what "
    "breaks (a phase below its minimum, phases that do not fill the cycle or reach a barrier at different "
    "moments, phases placed where the controller runs none).\r\n"
    "Their phases are written with the times the diagrams give them; check their splits and minimums.";

// A section of the warnings: its heading, then its lines; nothing when
// there are none.
void addWarningSection(TUtdfUnitState& state, const char* heading, const QStringList& lines) {
  if (lines.isEmpty()) return;
  state.UtdfWarnings.append(QString::fromLatin1(heading));
  state.UtdfWarnings += lines;
}

template <class F>
void forEachIntersection(F&& f) {
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    for (IntersectionLink* p = route->FirstIntersect[0]; p; p = p->NextIntersect[DIRight]) f(*route, *p);
  }
}

int32_t idOf(const IntersectionLink& i) { return i.IntersectionParameters->Static.IntersectionWide.IDNumber; }

// Every intersection in an order that depends neither on the order of the
// diagrams nor on their direction: by ID, a north-south instance before an
// east-west one. What the instances of one node leave in it (its name, the
// external nodes at open ends and their numbers) is then the same whether the
// document was drawn by hand or rolled out of an import of its own export.
std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> intersectionsInExportOrder() {
  struct Entry {
    int32_t id;
    int axis;
    TDiagramRoute* route;
    IntersectionLink* link;
  };
  std::vector<Entry> all;
  forEachIntersection([&](TDiagramRoute& route, IntersectionLink& i) {
    const ArtOrientationIndex o = CompassOrientationOfRightAt(route, i);
    all.push_back({idOf(i), o == North || o == South ? 0 : 1, &route, &i});
  });
  std::stable_sort(all.begin(), all.end(),
                   [](const Entry& a, const Entry& b) { return a.id != b.id ? a.id < b.id : a.axis < b.axis; });
  std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> out;
  out.reserve(all.size());
  for (const Entry& e : all) out.emplace_back(e.route, e.link);
  return out;
}

// What makes each node's phases its controller's, over the instances
// written (their nodes filled), in the walk's order.
void writeControllersOf(const std::vector<std::pair<TDiagramRoute*, IntersectionLink*>>& order) {
  // One step over every instance written, with its node, in the walk's order.
  const auto eachWritten = [&order](auto&& step) {
    for (auto [routePtr, link] : order)
      if (TUtdfIntersection* n = UtdfIntersections().Find(idOf(*link))) step(*n, *routePtr, *link);
  };
  for (const auto& n : UtdfIntersections()) n->LeftOutLegPhaseLanes = 0;
  eachWritten([](TUtdfIntersection& n, TDiagramRoute&, IntersectionLink& i) { WritePhasesOfLegsLeftOut(n, i); });
  // The controllers as written: each node's phases with its controller's.
  eachWritten([](TUtdfIntersection& n, TDiagramRoute&, IntersectionLink& i) { MergePhasesIntoController(n, i); });
  eachWritten(
      [](TUtdfIntersection& n, TDiagramRoute&, IntersectionLink& i) { WriteControllerPhasesOfLegsLeftOut(n, i); });
  eachWritten([](TUtdfIntersection& n, TDiagramRoute& r, IntersectionLink& i) { NameSplitLeftsOfOtherRings(n, r, i); });
  HoldRingsToTheirBarriers();
  WriteRestsAcrossUnusedTime();
}

// The barriers an export writes at the controller that runs Intersect: its
// instances exported alone into a node list of their own, while the nodes
// and the state of the read under way wait aside.
std::map<int, int> barriersWrittenAtControllerOf(TDiagramRoute& Route, IntersectionLink& Intersect) {
  std::set<int32_t> ids;
  for (const IntersectionLink* p : ControllerInstancesOf(Intersect, Route)) ids.insert(idOf(*p));
  std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> order;
  for (const auto& entry : intersectionsInExportOrder())
    if (ids.count(idOf(*entry.second))) order.push_back(entry);
  struct Aside {
    TUtdfIntersectionList nodes;
    TUtdfUnitState state = UtdfState();
    Aside() { UtdfIntersections().Swap(nodes); }
    ~Aside() {
      UtdfIntersections().Swap(nodes);
      UtdfState() = state;
    }
  } aside;
  const IntersectionCountPass countOnce;
  const UtdfExternalNodePass externalNodes;
  for (auto [route, link] : order)
    if (TUtdfIntersection* n = GetUTDFIntersectionWithID(idOf(*link), true)) {
      EstimateRectangularMapping(*n, *route, *link);
      GetData(*n, *route, *link);
    }
  writeControllersOf(order);
  std::map<int, int> out;
  const TUtdfIntersection* n = UtdfIntersections().Find(idOf(Intersect));
  const TUtdfIntersection* c = n ? n->GetControllingIntersection() : nullptr;
  const int current = Doc().currentTimingPlanIndex();
  if (!c || current < 0 || size_t(current) >= c->TimingPlan.size()) return out;
  const std::vector<float>& split = c->TimingPlan[size_t(current)].Split;
  for (size_t k = 0; k < c->PhasingData.size() && k < split.size(); ++k) {
    const TPackedByteArray& brp = c->PhasingData[k].BarrierRingPosition;
    if (brp[0] > 0 && brp[1] > 0 && split[k] > 0) out[int(k + 1)] = brp[0];
  }
  return out;
}

// A movement keeps the phases its lanes run one after the other only where
// they can be told apart again: every one of them but one has a split of its
// own, kept with the movement or from another movement of the intersection
// that runs it alone, and the one left has the rest. Decided for all before
// any is dropped.
void dropSequencesNotToldApart() {
  const int plan = Doc().currentTimingPlanIndex();
  forEachIntersection([plan](TDiagramRoute& route, IntersectionLink& i) {
    std::vector<std::pair<DirectionIndex, MovementIndex>> dropped;
    TIntersectionParameters& ip = *i.IntersectionParameters;
    for (DirectionIndex a : {DIRight, DILeft, DIInto, DIOutof})
      for (MovementIndex m : {Through, LeftTurn, LagLeftTurn, Pedestrian}) {
        const TMovementStaticRecord& ms = ip.Static.ApproachData[a].MovementData[m];
        if (MovementPhases(ms).size() > 1 && SequencePhasesTimedByNoOther(route, i, plan, a, m) > 1)
          dropped.push_back({a, m});
      }
    for (const auto& [a, m] : dropped) {
      TMovementStaticRecord& ms = ip.Static.ApproachData[a].MovementData[m];
      ms.SequencePhaseNumber[0] = ms.SequencePhaseNumber[1] = 0;
      for (TSequencePhaseStaticRecord& q : ms.SequencePhase) q.Clear();
      ms.ActuatedPhase[1].Clear();
      ms.ActuatedPhase[2].Clear();
      for (TIntersectTimingPlanRecord& p : ip.TimingPlan)
        p.ApproachData[a].MovementData[m].SequenceSplit[0] = p.ApproachData[a].MovementData[m].SequenceSplit[1] = 0;
    }
  });
}

// A timings link makes one instance a copy of the other, movement by
// movement. Two nodes of one controller stand that only when their lanes run
// the same phases on every approach; the two nodes of a diamond share phase
// numbers on other approaches (one's protected left, the other's ramp), and
// a copy would take the node's own movements and phases from it. Those are
// linked by their offsets, and the export writes them as one controller again,
// as long as the diagram can hold the node's own movements. Lanes that run a
// phase again after a stop have left it out of their list by then (named);
// lanes still running phases that are not in a row would lose phases, and
// the node is linked for its timings as before.
bool lanesRunAlike(const TUtdfIntersection& a, const TUtdfIntersection& b) {
  const TUtdfLaneTable& x = a.LaneData;
  const TUtdfLaneTable& y = b.LaneData;
  for (int g = 0; g < kApproachLaneGroupCount; ++g)
    for (int d = 0; d < kApproachDirectionCount; ++d) {
      const TUtdfLanesData& u = x[size_t(g)][size_t(d)];
      const TUtdfLanesData& v = y[size_t(g)][size_t(d)];
      if ((u.Lanes > 0 || v.Lanes > 0) && (u.Phase != v.Phase || u.PermPhase != v.PermPhase)) return false;
    }
  return true;
}

// The phases lanes run again after a stop, and those turn lanes only turn
// beside across the barrier, leave their lists before anything reads them,
// each named in the warnings.
void leavePhasesRunAgainOut() {
  QStringList lines;
  for (const auto& n : UtdfIntersections())
    if (n->IsSignalizedIntersection())
      if (const QString line = LeavePhasesRunAgainOut(*n); !line.isEmpty()) lines.append(line);
  addWarningSection(UtdfState(), kPhasesRunAgainText, lines);
  QStringList beside;
  for (const auto& n : UtdfIntersections())
    if (n->IsSignalizedIntersection())
      if (const QString line = LeaveRunsBesideOtherNodesOut(*n); !line.isEmpty()) beside.append(line);
  addWarningSection(UtdfState(), kRunsBesideOtherNodesText, beside);
  QStringList overlaps;
  for (const auto& n : UtdfIntersections())
    if (n->IsSignalizedIntersection())
      if (const QString line = LeaveTurnOverlapsOut(*n); !line.isEmpty()) overlaps.append(line);
  addWarningSection(UtdfState(), kTurnOverlapsText, overlaps);
}

bool loaded(const TUtdfIntersection& n, TFileTableLoaded t) { return (n.FileTableLoaded & TableBit(t)) != 0; }

bool candidate(const TUtdfIntersection& n) {
  return n.IsSignalizedIntersection() && n.GetControllingIntersection() == &n && loaded(n, IsTimingsTableLoaded);
}

// Shows the collected warnings: by the installed box, else into the error store.
void showWarnings(const QString& label, const QStringList& lines, const char* location, int code) {
  if (lines.isEmpty()) return;
  if (UtdfConversionHost().ShowWarnings(label, lines)) return;
  QString text = label;
  for (const QString& l : lines) text += (text.isEmpty() ? QString() : QStringLiteral("\r\n")) + l;
  SetGlobalErrorMsg(text, QString::fromLatin1(location), code, kUtdfHelpContext, mtWarning);
}

QString militaryTime(int t) {
  QString s = QString::asprintf("%4d", t);
  s.insert(s.size() - 2, QLatin1Char(':'));
  return s;
}

// Whether every ring of the node that has phases adds up to Cycle: by the
// splits the import takes (phase times wrapped at Cycle), or, with Greens, by
// maximum green plus yellow and all-red (false when a phase lacks a green).
bool ringsFill(TUtdfIntersection& n, int plan, float cycle, bool greens) {
  TUtdfTimingPlan& p = n.TimingPlan[size_t(plan)];
  const float written = p.CycleLength;
  p.CycleLength = cycle;
  bool fills = true, any = false;
  for (int ring = 1; ring <= 4; ++ring) {
    double sum = 0;
    bool skipped = false;
    for (int k = 0; k < int(n.PhasingData.size()); ++k) {
      const TUtdfPhaseData& ph = n.PhasingData[size_t(k)];
      if (ph.BarrierRingPosition[1] != ring) continue;
      const float split = n.GetSplit(plan, k, skipped);
      if (!greens) {
        sum += split;
      } else if (split > 0 && n.GreenOfSourceOutOfRange(k)) {
        sum += split;
      } else if (split > 0) {
        if (ph.MaxGreen <= 0) fills = false;
        sum += double(ph.MaxGreen) + ph.Yellow + ph.AllRed;
      }
    }
    if (sum == 0) continue;
    any = true;
    if (std::fabs(sum - cycle) > 0.05) fills = false;
  }
  p.CycleLength = written;
  return any && fills;
}

// A cycle of half a second is written in whole seconds (70.5 as 71) while
// the phases keep their half: the cycle the rings fill is taken, so that the
// rounding neither stretches the phases nor splits the network's count of
// cycles. The user is told once, with every signal so read.
void keepHalfSecondCycles() {
  QStringList lines;
  for (const auto& n : UtdfIntersections()) {
    if (!n->IsSignalizedIntersection()) continue;
    for (int k = 0; k < int(n->TimingPlan.size()); ++k) {
      TUtdfTimingPlan& p = n->TimingPlan[size_t(k)];
      const float written = p.CycleLength;
      if (written <= 1 || written != std::floor(written) || p.IsActuatedCycleLength) continue;
      for (const float half : {written - 0.5f, written + 0.5f}) {
        const bool byTimes = ringsFill(*n, k, half, false) && !ringsFill(*n, k, written, false);
        const bool byGreens =
            ringsFill(*n, k, half, false) && ringsFill(*n, k, half, true) && !ringsFill(*n, k, written, true);
        if (!byTimes && !byGreens) continue;
        p.CycleLength = half;
        lines.append(QStringLiteral("\tNode #%1%2: %3 s read as %4 s.")
                         .arg(n->IDNumber)
                         .arg(p.PlanID.isEmpty() ? QString() : QStringLiteral(", plan \"%1\"").arg(p.PlanID))
                         .arg(double(written))
                         .arg(double(half)));
        break;
      }
    }
  }
  if (lines.isEmpty()) return;
  TUtdfUnitState& state = UtdfState();
  state.UtdfWarnings.append(
      QStringLiteral("These signals have a cycle length written in whole seconds beside phases that fill a cycle "
                     "half a second apart from it; the phase times were kept:"));
  state.UtdfWarnings += lines;
}

}  // namespace

bool CompareIntersectionIDs(const TUtdfIntersection& A, const TUtdfIntersection& B) { return A.IDNumber < B.IDNumber; }

bool SetSplitsSource() {
  uint8_t source = kUtdfMaximumGreen;
  if (!UtdfConversionHost().SetSplitsSource(source)) return false;
  UtdfState().UtdfSplitsSource = std::min<uint8_t>(source, kUtdfBothGreens);
  return true;
}

namespace {

bool listsAsMember(const TUtdfTimingPlan& plan, int32_t id) {
  return std::find(plan.Node.begin() + 1, plan.Node.end(), id) != plan.Node.end();
}

// A node whose own first plan names it as its controller's first node.
bool namesItselfFirst(const TUtdfIntersection& n) {
  return !n.TimingPlan.empty() && n.TimingPlan.front().Node[0] == n.IDNumber;
}

// The controllers whose plans list the node among the other nodes they run
// (Node 1 and on), in the list's order.
std::vector<TUtdfIntersection*> controllersListing(const TUtdfIntersection& n) {
  std::vector<TUtdfIntersection*> out;
  for (TUtdfIntersection* l : UtdfIntersections().AllListing(n.IDNumber)) {
    if (l == &n || l->IDNumber == n.IDNumber || !namesItselfFirst(*l)) continue;
    if (std::any_of(l->TimingPlan.begin(), l->TimingPlan.end(),
                    [&n](const TUtdfTimingPlan& p) { return listsAsMember(p, n.IDNumber); }))
      out.push_back(l);
  }
  return out;
}

// A node that another node's plan lists among the nodes its controller
// runs, and that has timing rows of its own (naming itself first, or that
// controller's node): the membership decides (a controller's plan says which nodes it runs; a node's
// own rows cannot make it leave). Its own rows are set aside for the import
// to name what differs, and it takes its controller's plans and phases as a
// member without rows of its own does. Two nodes whose plans list each other
// are one controller, run by the first of them; a node whose controller is
// itself listed by another keeps its own rows (named as such).
void takeListedNodesIntoTheirControllers() {
  TUtdfIntersectionList& nodes = UtdfIntersections();
  std::map<const TUtdfIntersection*, int> order;
  for (int k = 0; k < nodes.Count(); ++k) order.emplace(nodes.At(k), k);
  std::vector<std::pair<TUtdfIntersection*, TUtdfIntersection*>> taken;  // member, controller
  std::set<const TUtdfIntersection*> members;
  for (const auto& n : nodes) {
    // Only rows this read gave: a merge reads over plans an export left.
    if (n->TimingPlan.empty() || !(n->FileTableLoaded & TableBit(IsTimingsTableLoaded))) continue;
    if (!namesItselfFirst(*n)) {
      // A plan that names another node first, which runs it: that node's
      // controller runs this one (both plans list the same nodes).
      TUtdfIntersection* c = nodes.Find(n->TimingPlan.front().Node[0]);
      if (c && c != n.get() && c->IDNumber != n->IDNumber && namesItselfFirst(*c) &&
          std::any_of(c->TimingPlan.begin(), c->TimingPlan.end(),
                      [&n](const TUtdfTimingPlan& p) { return listsAsMember(p, n->IDNumber); })) {
        taken.emplace_back(n.get(), c);
        members.insert(n.get());
      }
      continue;
    }
    const std::vector<TUtdfIntersection*> listing = controllersListing(*n);
    if (listing.empty()) continue;
    // The controller that runs it is chosen as for a member without rows of
    // its own: the one beside it, else the last to list it.
    TUtdfIntersection* c = listing.back();
    if (listing.size() > 1)
      if (TUtdfIntersection* beside = ListingControllerBeside(*n, listing)) c = beside;
    const bool listsBack = std::any_of(n->TimingPlan.begin(), n->TimingPlan.end(),
                                       [&c](const TUtdfTimingPlan& p) { return listsAsMember(p, c->IDNumber); });
    if (listsBack && order[n.get()] < order[c]) continue;
    taken.emplace_back(n.get(), c);
    members.insert(n.get());
  }
  bool changed = false;
  for (auto [n, c] : taken) {
    if (members.count(c)) continue;
    n->OwnPlansSetAside = std::move(n->TimingPlan);
    n->OwnPhasesSetAside = n->PhasingData;
    n->TimingPlan.clear();
    n->PhasingData = c->PhasingData;
    n->ControllerID = c->IDNumber;
    n->ResetCaches();
    changed = true;
  }
  if (changed) {
    nodes.PlansChanged();
    for (const auto& n : nodes) n->ResetCaches();
  }
}

}  // namespace

void BuildCommonTimingPlanIDList() {
  TUtdfUnitState& state = UtdfState();
  state.UtdfCommonTimingPlanIDs.clear();
  TUtdfIntersectionList& nodes = UtdfIntersections();
  if (nodes.IsEmpty()) return;
  takeListedNodesIntoTheirControllers();
  // A node another node's controller runs, and for which the data give no
  // timings of their own, takes its controller's plans and phases. On a
  // merge the node already holds plans and phases an export built from its
  // own movements, with its own phase numbers and starts: the data read
  // decide, not what the node held before, or the merge places the node's
  // ring by starts the import never saw.
  for (const auto& n : nodes) {
    const bool timed = (n->FileTableLoaded & TableBit(IsTimingsTableLoaded)) != 0;
    if (!n->IsSignalizedIntersection() || (timed && !n->TimingPlan.empty())) continue;
    TUtdfIntersection* controller = n->GetControllingIntersection();
    if (!controller || controller == n.get()) continue;
    n->TimingPlan.clear();
    for (TUtdfTimingPlan p : controller->TimingPlan) {
      p.Node = T8IntegerArray{};
      n->TimingPlan.push_back(p);
    }
    const bool noPhases = std::all_of(n->PhasingData.begin(), n->PhasingData.end(), [](const TUtdfPhaseData& ph) {
      return ph.Walk == 0 && ph.DontWalk == 0 && ph.Yellow == 0 && ph.AllRed == 0 && ph.MinSplit == 0 &&
             ph.MaxGreen == 0 && ph.PhaseStart == 0 && ph.PhaseEnd == 0;
    });
    if (noPhases || !(n->FileTableLoaded & TableBit(IsPhasingsTableLoaded))) n->PhasingData = controller->PhasingData;
    n->ResetCaches();
  }
  // The first candidate may be any node of the list, the last one included:
  // a file whose only controller with timings is its last node is sound.
  int first = -1;
  for (int k = 0; k < nodes.Count() && first < 0; ++k)
    if (candidate(*nodes.At(k))) first = k;
  if (first < 0) return;
  for (const TUtdfTimingPlan& p : nodes.At(first)->TimingPlan) state.UtdfCommonTimingPlanIDs.append(p.PlanID);
  for (int k = first + 1; k < nodes.Count(); ++k) {
    const TUtdfIntersection& n = *nodes.At(k);
    if (!candidate(n)) continue;
    QStringList kept;
    for (const QString& id : state.UtdfCommonTimingPlanIDs)
      if (n.GetTimingPlanWithID(id, false) < int(n.TimingPlan.size())) kept.append(id);
    state.UtdfCommonTimingPlanIDs = kept;
  }
}

double BestCycleLengthOf(const std::vector<double>& CycleLengths) {
  std::map<double, int> counts;
  for (double c : CycleLengths)
    if (c > 0) ++counts[c];
  if (counts.empty()) return 0;
  std::vector<int> sorted;
  for (const auto& [c, n] : counts) sorted.push_back(n);
  std::sort(sorted.rbegin(), sorted.rend());
  if (sorted.size() > 1 && sorted[0] == sorted[1]) {
    double sum = 0;
    for (const auto& [c, n] : counts) sum += c;
    return sum / double(counts.size());
  }
  double best = 0;
  int most = 0;
  for (const auto& [c, n] : counts)
    if (n > most) {
      most = n;
      best = c;
    }
  return best;
}

// One cycle length from each signal: its sum of splits without timing
// plans, else that of its plan planOf gives.
template <typename PlanOf>
static std::vector<double> CycleLengthVotesOf(PlanOf planOf) {
  std::vector<double> values;
  for (const auto& n : UtdfIntersections()) {
    if (!n->IsSignalizedIntersection()) continue;
    if (n->TimingPlan.empty()) {
      values.push_back(n->GetSumOfSplits(-1));
    } else {
      const int k = planOf(*n);
      values.push_back(n->TimingPlan[size_t(k)].CycleLength);
    }
  }
  return values;
}

// The votes for the plan of ID PlanID (or the first).
static std::vector<double> CycleLengthVotes(const QString& PlanID) {
  return CycleLengthVotesOf([&](const TUtdfIntersection& n) { return n.GetTimingPlanWithID(PlanID, true); });
}

// The votes for the network's plan TimingPlan: each signal's plan standing
// for it (or the first).
static std::vector<double> CycleLengthVotes(int TimingPlan) {
  return CycleLengthVotesOf([&](const TUtdfIntersection& n) { return GetUTDFTimingPlanOfVORNA(n, TimingPlan, true); });
}

void PickBestNetworkCycleLength(int TimingPlan, double Held) {
  DocumentContext& d = Doc();
  if (TimingPlan < 0 || TimingPlan >= d.timingPlanCount()) return;
  TNetworkTimingPlanRecord& plan = d.NetworkTimingPlan[size_t(TimingPlan)];
  const TUtdfUnitState& state = UtdfState();
  if (state.UtdfNetworkCycleLength > 0) {
    plan.CycleLength = state.UtdfNetworkCycleLength;
    return;
  }
  const std::vector<double> values = CycleLengthVotes(TimingPlan);
  // Cycles tied at the top give their mean, which no node may run: a
  // merge of the document's own export, with a signal at half its cycle
  // beside one at the whole, would move the network to a third cycle.
  if (Held > 0) {
    std::map<double, int> counts;
    for (double c : values)
      if (c > 0) ++counts[c];
    int most = 0;
    for (const auto& [c, n] : counts) most = std::max(most, n);
    const auto held = counts.find(Held);
    if (held != counts.end() && held->second == most) return;
  }
  const double best = BestCycleLengthOf(values);
  if (best > 0) plan.CycleLength = float(best);
}

void AddActualGreenTimingPlan() {
  UtdfState().UtdfSplitsSource = kUtdfActuatedEffectiveGreen;
  DocumentContext& d = Doc();
  DuplicateTimingPlan(false);
  const int last = d.timingPlanCount() - 1;
  if (last < 1) return;
  d.NetworkTimingPlan[size_t(last)].TimingPlanName = d.NetworkTimingPlan[size_t(last - 1)].TimingPlanName;
  MainFormServices().SwitchToTimingPlan(last, false);
  if (d.currentTimingPlanIndex() != last) d.NetworkStatic.CurrentTimingPlan = last;
  forEachIntersection([](TDiagramRoute& route, IntersectionLink& i) {
    TUtdfIntersection* n = GetUTDFIntersectionWithID(idOf(i), true);
    if (n) SetData(*n, route, i, i.IntersectionParameters->Static.IntersectionWide.Distance, false, true);
  });
  const QString base = d.NetworkTimingPlan[size_t(last)].TimingPlanName.get();
  d.NetworkTimingPlan[size_t(last - 1)].TimingPlanName.set((base + QStringLiteral(" Max Green")).trimmed().left(63));
  d.NetworkTimingPlan[size_t(last)].TimingPlanName.set(
      (base + QStringLiteral(" Actuated Effective Green")).trimmed().left(63));
}

// Every instance of the intersection (one per artery it lies on) is in
// every plan one of the nodes a controller runs with the instances of its
// offset link that hold the same controller number: the export writes them
// as that controller.
void markControllerMember(IntersectionLink* i, uint8_t controller) {
  IntersectionLink* p = i;
  for (size_t walked = 0; p && walked < 4096; ++walked) {
    for (TIntersectTimingPlanRecord& plan : p->IntersectionParameters->TimingPlan)
      plan.IntersectionWide.UtdfControllerMember = controller;
    p = p->NextLinkedIntPtr[LTEverything];
    if (p == i) break;
  }
}

namespace {

// Whether a phase of the node has a time in the plan. Ring by ring sums end
// at the first ring without one, and a ring may hold none (the export
// writes a node whose ring 1 ran only phases it leaves out with ring 2
// alone).
bool hasPhaseTimes(const TUtdfIntersection& n, int plan) {
  bool skipped = false;
  for (int p = 0; p < n.GetPhaseCount(plan); ++p)
    if (n.GetSplit(plan, p, skipped) > 0) return true;
  return false;
}

// Nodes the file types as signals whose timing it does not hold: without a
// timing plan (their own or their controller's) they are no signal of the
// document; with a plan but no phase times their splits are not the file's.
// Each is named, so that a damaged or cut file never opens with signals
// missing or on splits of its own making without a word.
std::vector<std::pair<int32_t, QString>> signalsWithoutTiming() {
  const QStringList& ids = UtdfState().UtdfCommonTimingPlanIDs;
  std::vector<std::pair<int32_t, QString>> out;
  for (const auto& n : UtdfIntersections()) {
    if (n->LayoutData.NodeType != SignalizedIntersection) continue;
    const char* why = nullptr;
    if (!n->IsSignalizedIntersection()) {
      why = "no timing plan";
    } else {
      const TUtdfIntersection* c = n->GetControllingIntersection();
      if (!c) c = n.get();
      const int plan = c->GetTimingPlanWithID(ids.isEmpty() ? QString() : ids.front(), true);
      if (!hasPhaseTimes(*c, plan)) why = "no phase times";
    }
    if (!why) continue;
    out.push_back({n->IDNumber, QStringLiteral("\tNode #%1%2: %3")
                                    .arg(n->IDNumber)
                                    .arg(n->LayoutData.Name.isEmpty() ? QString()
                                                                      : QStringLiteral(" (%1)").arg(n->LayoutData.Name))
                                    .arg(QLatin1String(why))});
  }
  return out;
}

// A signal of its own controller (or one the file left out) without phase
// times gets, before the diagrams are made, times of its own phases: the
// numbered phases of its lanes on their usual rings and barriers, each
// barrier an equal share of the network's cycle, each ring's phases an equal
// share of their barrier. The diagram then holds a plan its export can write
// and read back, rather than splits for movements no phase of the node runs.
// Nodes whose phases have no usual place (above 8) keep the default plan.
void timeSignalsWithoutPhaseTimes() {
  TUtdfUnitState& state = UtdfState();
  const QStringList& ids = state.UtdfCommonTimingPlanIDs;
  double networkCycle = state.UtdfNetworkCycleLength;
  if (!(networkCycle > 0)) networkCycle = BestCycleLengthOf(CycleLengthVotes(ids.isEmpty() ? QString() : ids.front()));
  for (const auto& n : UtdfIntersections()) {
    if (n->LayoutData.NodeType != SignalizedIntersection || !n->IsSignalizedIntersection()) continue;
    const TUtdfIntersection* c = n->GetControllingIntersection();
    if (c && c != n.get()) continue;
    // A plan of its own keeps its cycle, offset and reference.
    const int planC = n->GetTimingPlanWithID(ids.isEmpty() ? QString() : ids.front(), true);
    const bool planned = planC >= 0 && planC < int(n->TimingPlan.size());
    if (hasPhaseTimes(*n, planned ? planC : -1)) continue;
    const double cycle = planned && n->TimingPlan[size_t(planC)].CycleLength > 0
                             ? double(n->TimingPlan[size_t(planC)].CycleLength)
                             : networkCycle;
    std::set<int> phases;
    bool usual = true;
    const TUtdfLaneTable& lanes = std::as_const(n->LaneData);
    for (size_t g = 0; g < kApproachLaneGroupCount; ++g)
      for (size_t x = 0; x < kApproachDirectionCount; ++x) {
        const TUtdfLanesData& l = lanes[g][x];
        if (l.Lanes <= 0) continue;
        // A lane group's first phase: the one its movement runs.
        const uint8_t q = l.Phase[0];
        if (q == 0) continue;
        if (q > 8) usual = false;
        phases.insert(q);
      }
    if (!usual || phases.empty() || !(cycle > 0)) continue;
    // Barrier 1 holds 1, 2, 5, 6; ring 1 holds 1 to 4; odd phases lead.
    const auto barrierOf = [](int q) { return (q - 1) % 4 < 2 ? 1 : 2; };
    const auto ringOf = [](int q) { return q <= 4 ? 1 : 2; };
    std::set<int> barriers;
    for (int q : phases) barriers.insert(barrierOf(q));
    // Whole seconds, the last of each share taking what is left: times the
    // export writes in tenths then add up to the cycle.
    const auto part = [](double whole, size_t count, size_t k) {
      const double each = std::floor(whole / double(count));
      return k + 1 < count ? each : whole - each * double(count - 1);
    };
    std::vector<TUtdfPhaseData> data(8);
    double start = 0;
    // The offset names the start of the first phase of each ring.
    TPackedByteArray reference{};
    size_t named = 0;
    size_t barrierIndex = 0;
    for (int b : barriers) {
      const double share = part(cycle, barriers.size(), barrierIndex++);
      for (int ring = 1; ring <= 2; ++ring) {
        std::vector<int> run;
        for (int q : phases)
          if (barrierOf(q) == b && ringOf(q) == ring) run.push_back(q);
        if (b == *barriers.begin() && !run.empty()) reference[named++] = uint8_t(run.front());
        double at = start;
        for (size_t k = 0; k < run.size(); ++k) {
          const int q = run[k];
          TUtdfPhaseData& ph = data[size_t(q - 1)];
          const double split = part(share, run.size(), k);
          ph.BarrierRingPosition = TPackedByteArray{uint8_t(b), uint8_t(ring), uint8_t(q % 2 ? 1 : 2), 0};
          ph.Yellow = state.UtdfYellowTime > 0 ? state.UtdfYellowTime : 3.5f;
          ph.AllRed = state.UtdfAllRedTime > 0 ? state.UtdfAllRedTime : 0.5f;
          ph.MaxGreen = std::max(0.0f, float(split) - ph.Yellow - ph.AllRed);
          ph.ActGreen = ph.MaxGreen;
          ph.MinSplit = float(split);
          ph.PhaseStart = float(at);
          ph.PhaseEnd = float(std::fmod(at + split, cycle));
          at += split;
        }
      }
      start += share;
    }
    n->PhasingData = data;
    n->FileTableLoaded |= TableBit(IsPhasingsTableLoaded);
    n->ResetCaches();
    if (!n->TimingPlan.empty()) continue;
    const int plans = std::max<int>(1, int(ids.size()));
    for (int k = 0; k < plans; ++k) {
      TUtdfTimingPlan p;
      if (k < ids.size()) p.PlanID = ids[k];
      p.CycleLength = float(cycle);
      p.ReferencePhases = reference;
      p.ReferencedTo = refFirstGreen;
      p.Node = T8IntegerArray{};
      p.Node[0] = n->IDNumber;
      n->TimingPlan.push_back(p);
    }
    n->FileTableLoaded |= TableBit(IsTimingsTableLoaded);
    n->ResetCaches();
  }
}

// Phases whose green of the chosen splits source no cycle holds: what the
// import kept of each.
QStringList greensOutOfRange() {
  const QStringList& ids = UtdfState().UtdfCommonTimingPlanIDs;
  const bool actuated = UtdfState().UtdfSplitsSource == kUtdfActuatedEffectiveGreen;
  QStringList out;
  for (const auto& n : UtdfIntersections()) {
    if (!n->IsSignalizedIntersection()) continue;
    const int plan = n->GetTimingPlanWithID(ids.isEmpty() ? QString() : ids.front(), true);
    for (int k = 0; k < int(n->PhasingData.size()); ++k) {
      if (!n->GreenOfSourceOutOfRange(k)) continue;
      const TUtdfPhaseData& ph = n->PhasingData[size_t(k)];
      bool skipped = false;
      const float split = n->GetSplit(plan, k, skipped);
      out.append(QStringLiteral("\tNode #%1: phase %2's %3 green of %4 s is not within 0 to 3600 s; %5")
                     .arg(n->IDNumber)
                     .arg(k + 1)
                     .arg(actuated ? QStringLiteral("actuated") : QStringLiteral("maximum"))
                     .arg(QString::number(double(actuated ? ph.ActGreen : ph.MaxGreen), 'g', 6))
                     .arg(split > 0 ? QStringLiteral("the phase keeps its split of %1 s from its start and end")
                                          .arg(QString::number(double(split), 'f', 1))
                                    : QStringLiteral("the phase is left out")));
    }
  }
  return out;
}

// Signals with a plan of their own (their first plan names them first)
// that another node's plan also lists: each runs its own plan, and the other
// node's controller is written without it. The user learns which, with both
// cycles.
QStringList listedWithOwnPlan() {
  const QStringList& ids = UtdfState().UtdfCommonTimingPlanIDs;
  const QString plan = ids.isEmpty() ? QString() : ids.front();
  const auto cycle = [&plan](const TUtdfIntersection& n) {
    const int k = n.GetTimingPlanWithID(plan, true);
    return k >= 0 && k < int(n.TimingPlan.size()) ? double(n.TimingPlan[size_t(k)].CycleLength) : 0.0;
  };
  QStringList out;
  for (const auto& n : UtdfIntersections()) {
    if (!n->IsSignalizedIntersection() || n->TimingPlan.empty() || n->TimingPlan.front().Node[0] != n->IDNumber)
      continue;
    for (const TUtdfIntersection* lister : UtdfIntersections().AllListing(n->IDNumber)) {
      if (lister == n.get() || lister->IDNumber == n->IDNumber) continue;
      out.append(QStringLiteral("\tNode #%1%2: listed by #%3 (cycle %4 s), its own plan's cycle %5 s")
                     .arg(n->IDNumber)
                     .arg(n->LayoutData.Name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(n->LayoutData.Name))
                     .arg(lister->IDNumber)
                     .arg(QString::number(cycle(*lister), 'g', 6))
                     .arg(QString::number(cycle(*n), 'g', 6)));
      break;
    }
  }
  return out;
}

QString seconds(double v) { return QString::number(v, 'f', 1) + QStringLiteral(" s"); }

// Each value of a member's own timing rows (set aside when it took its
// controller's) that the controller does not run: cycle, offset, and each
// phase its own rows time (split, barrier/ring/position, start), or the
// phase where the controller does not run it. Where its own rings run longer
// than its own cycle, the line says they could not run a controller of
// their own. Rows equal to the controller's give no line.
QStringList ownRowsNotRun() {
  const QStringList& ids = UtdfState().UtdfCommonTimingPlanIDs;
  const QString planID = ids.isEmpty() ? QString() : ids.front();
  QStringList out;
  for (const auto& n : UtdfIntersections()) {
    if (n->OwnPlansSetAside.empty()) continue;
    const TUtdfIntersection* c = n->GetControllingIntersection();
    if (!c || c == n.get()) continue;
    TUtdfIntersection own(n->IDNumber);
    own.TimingPlan = n->OwnPlansSetAside;
    own.PhasingData = n->OwnPhasesSetAside;
    const int op = own.GetTimingPlanWithID(planID, true), cp = c->GetTimingPlanWithID(planID, true);
    if (op < 0 || op >= int(own.TimingPlan.size()) || cp < 0 || cp >= int(c->TimingPlan.size())) continue;
    const TUtdfTimingPlan &mine = own.TimingPlan[size_t(op)], &theirs = c->TimingPlan[size_t(cp)];
    const auto differ = [](double a, double b) { return std::fabs(a - b) > 0.05; };
    QStringList parts;
    if (differ(mine.CycleLength, theirs.CycleLength))
      parts << QStringLiteral("cycle %1, %2").arg(seconds(mine.CycleLength), seconds(theirs.CycleLength));
    if (differ(mine.Offset, theirs.Offset))
      parts << QStringLiteral("offset %1, %2").arg(seconds(mine.Offset), seconds(theirs.Offset));
    bool skipped = false;
    std::map<int, double> rings;
    for (int k = 0; k < own.GetPhaseCount(op); ++k) {
      const double split = own.GetSplit(op, k, skipped);
      if (!(split > 0)) continue;
      const TUtdfPhaseData* a = k < int(own.PhasingData.size()) ? &own.PhasingData[size_t(k)] : nullptr;
      if (a) rings[a->BarrierRingPosition[1]] += split;
      const double theirSplit = k < c->GetPhaseCount(cp) ? double(c->GetSplit(cp, k, skipped)) : 0.0;
      if (!(theirSplit > 0)) {
        parts << QStringLiteral("phase %1 (split %2), which the controller does not run").arg(k + 1).arg(seconds(split));
        continue;
      }
      QStringList phase;
      if (differ(split, theirSplit)) phase << QStringLiteral("split %1, %2").arg(seconds(split), seconds(theirSplit));
      const TUtdfPhaseData* b = k < int(c->PhasingData.size()) ? &c->PhasingData[size_t(k)] : nullptr;
      const auto code = [](const TUtdfPhaseData& ph) {
        return QStringLiteral("%1%2%3")
            .arg(ph.BarrierRingPosition[0])
            .arg(ph.BarrierRingPosition[1])
            .arg(ph.BarrierRingPosition[2]);
      };
      if (a && b && code(*a) != code(*b))
        phase << QStringLiteral("barrier, ring and position %1, %2").arg(code(*a), code(*b));
      const auto given = [](float v) { return UtdfValuePresent(v) && v >= 0 && v < 1e6f; };
      if (a && b && given(a->PhaseStart) && given(b->PhaseStart) && differ(a->PhaseStart, b->PhaseStart))
        phase << QStringLiteral("start %1, %2").arg(seconds(a->PhaseStart), seconds(b->PhaseStart));
      if (!phase.isEmpty()) parts << QStringLiteral("phase %1 %2").arg(k + 1).arg(phase.join(QStringLiteral(", ")));
    }
    if (parts.isEmpty()) continue;
    QStringList longer;
    for (const auto& [ring, sum] : rings)
      if (mine.CycleLength > 0 && sum > mine.CycleLength + 0.05)
        longer << QStringLiteral("ring %1 runs %2").arg(ring).arg(seconds(sum));
    QString line = QStringLiteral("\tNode #%1%2, run by #%3's controller: %4")
                       .arg(n->IDNumber)
                       .arg(n->LayoutData.Name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(n->LayoutData.Name))
                       .arg(c->IDNumber)
                       .arg(parts.join(QStringLiteral("; ")));
    if (!longer.isEmpty())
      line += QStringLiteral(" (its own rows cannot run a controller of their own: %1 in its cycle of %2)")
                  .arg(longer.join(QStringLiteral(", ")), seconds(mine.CycleLength));
    out.append(line + QLatin1Char('.'));
  }
  return out;
}

// Signals the plans of several controllers list among the other nodes they
// run: each is run by one of them (the one beside it, else the last to list
// it), the others are written without it.
QStringList listedByTwoControllers() {
  QStringList out;
  for (const auto& n : UtdfIntersections()) {
    if (!n->IsSignalizedIntersection()) continue;
    const std::vector<TUtdfIntersection*> listing = controllersListing(*n);
    if (listing.size() < 2) continue;
    const TUtdfIntersection* c = n->GetControllingIntersection();
    QStringList others;
    for (const TUtdfIntersection* l : listing)
      if (l != c) others << QStringLiteral("#%1").arg(l->IDNumber);
    if (!c || c == n.get() || others.size() + 1 != qsizetype(listing.size())) continue;
    out.append(QStringLiteral("\tNode #%1%2: run by #%3's controller; %4 written without it")
                   .arg(n->IDNumber)
                   .arg(n->LayoutData.Name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(n->LayoutData.Name))
                   .arg(c->IDNumber)
                   .arg(others.join(QStringLiteral(", ")) + (others.size() == 1 ? QStringLiteral("'s is")
                                                                                 : QStringLiteral("'s are"))));
  }
  return out;
}

// The members whose own rows the read set aside, and the nodes several
// controllers list: said at an open and at a merge alike.
void nameListedMembers(TUtdfUnitState& state) {
  addWarningSection(state, kOwnRowsNotRunText, ownRowsNotRun());
  addWarningSection(state, kListedByTwoControllersText, listedByTwoControllers());
}

}  // namespace

bool RealizeUTDFDataAsDiagram() {
  TUtdfUnitState& state = UtdfState();
  state.UtdfWarnings.clear();
  TUtdfIntersectionList& nodes = UtdfIntersections();
  if (nodes.IsEmpty()) return false;
  QStringList dangling;
  for (const auto& n : nodes)
    n->InitImport(
        [&dangling](int existing, int missing) {
          dangling.append(QStringLiteral("\tNode #%1 refers to node #%2").arg(existing).arg(missing));
        },
        0);
  // The file's phase starts, as read.
  const std::map<int32_t, TFilePhaseStarts> fileStarts = FilePhaseStartsOfControllers();
  const std::map<int32_t, TFileReference> fileReferences = FileReferencesOfNodes();
  const std::map<int32_t, TFileRingCodes> fileRings = FileRingCodesOfControllers();
  // Told once the diagrams are made: a node no diagram holds has no splits
  // anywhere to miss.
  const std::vector<std::pair<int32_t, QString>> withoutTiming = signalsWithoutTiming();
  timeSignalsWithoutPhaseTimes();
  addWarningSection(state, kGreensOutOfRangeText, greensOutOfRange());
  addWarningSection(state, kListedWithOwnPlanText, listedWithOwnPlan());
  nameListedMembers(state);
  keepHalfSecondCycles();
  leavePhasesRunAgainOut();
  QStringList leftOut;
  for (const auto& n : nodes)
    if (n->IsSignalizedIntersection())
      if (const QString line = DescribeLegsLeftOut(*n); !line.isEmpty()) leftOut.append(line);
  addWarningSection(state, kLegsLeftOutText, leftOut);
  // A document without a diagram is no document: the open one stays.
  if (!UtdfNodesMakeAnArtery()) {
    QStringList lines;
    for (const auto& [id, line] : withoutTiming) lines.append(line);
    addWarningSection(state, kSignalsWithoutTimingText, lines);
    return false;
  }

  ClearOnlyDiagram();
  ClearTimingPlans();
  DocumentContext& d = Doc();
  const QStringList ids = state.UtdfCommonTimingPlanIDs;
  const int plans = std::max<int>(1, int(ids.size()));
  TNetworkTimingPlanRecord proto{};
  SetNetworkTimingPlanToDefault(proto);
  d.NetworkTimingPlan.assign(size_t(plans), proto);
  d.NetworkStatic.CurrentTimingPlan = 0;
  for (int k = 0; k < plans; ++k) {
    if (k < ids.size()) d.NetworkTimingPlan[size_t(k)].TimingPlanName.set(ids[k].left(63));
    PickBestNetworkCycleLength(k);
  }

  for (ArtOrientationIndex o : {North, South, East, West})
    for (int k = 0; k < nodes.Count(); ++k) RollOutArteryAlong(*nodes.At(k), o);
  LinkIntersectionsWithCommonID();
  {
    // A signal that no artery passes is on no diagram: the user learns which.
    std::set<int32_t> placed;
    forEachIntersection([&](TDiagramRoute&, IntersectionLink& i) { placed.insert(idOf(i)); });
    QStringList missing;
    for (const auto& n : nodes)
      if (n->IsSignalizedIntersection() && !placed.count(n->IDNumber))
        missing.append(
            QStringLiteral("\tNode #%1%2")
                .arg(n->IDNumber)
                .arg(n->LayoutData.Name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(n->LayoutData.Name)));
    addWarningSection(state, kSignalsOnNoDiagramText, missing);
    QStringList held, leftOut;
    for (const auto& [id, line] : withoutTiming) (placed.count(id) ? held : leftOut).append(line);
    addWarningSection(state, kSignalsWithoutTimingText, held);
    addWarningSection(state, kSignalsWithoutTimingLeftOutText, leftOut);
  }

  // Nodes that take a copy of their controller's node's movements.
  std::map<int32_t, int32_t> copied;  // node: controller
  // Each controller of several nodes gets a number of its own, so that two
  // controllers whose nodes share an offset link (one the user made, or a
  // node on two arteries) stay two.
  std::map<int32_t, uint8_t> controllerNumbers;
  for (const auto& n : nodes) {
    TUtdfIntersection* controller = n->GetControllingIntersection();
    if (!controller || controller == n.get()) continue;
    const LinkTensionIndex kind =
        controller->HasUniquePhases() || (!lanesRunAlike(*controller, *n) && LanePhasesRunInARow(*n, *controller))
            ? LTOffsetOnly
            : LTTimings;
    TDiagramRoute *cRoute = nullptr, *nRoute = nullptr;
    IntersectionLink *cLink = nullptr, *nLink = nullptr;
    if (!GetFirstIntersectWithIDNumber(controller->IDNumber, cRoute, cLink) ||
        !GetFirstIntersectWithIDNumber(n->IDNumber, nRoute, nLink) || cLink == nLink)
      continue;
    if (kind == LTOffsetOnly) CorrectRelativeOffsets(cLink, nLink, cRoute, nRoute, *controller, *n);
    DoLinkIntersections(cLink, nLink, cRoute, kind, nRoute);
    SyncIntersects(cRoute, nRoute, cLink, kind, nLink);
    if (kind == LTTimings) copied[n->IDNumber] = controller->IDNumber;
    const auto number = controllerNumbers.try_emplace(
        controller->IDNumber, uint8_t(1 + controllerNumbers.size() % kUtdfControllerNumbers));
    markControllerMember(cLink, number.first->second);
    markControllerMember(nLink, number.first->second);
  }

  dropSequencesNotToldApart();

  {
    // A lane group may run in several phases (a left turn permitted through
    // three, a street served on both sides of the barrier), and a movement of
    // the diagram runs one, or a few in sequence: the phases of kept lanes
    // that no movement took are gone from the document, and the user learns
    // which.
    // A left turn holds its phase only where some plan runs it protected
    // (a sequence): otherwise its lanes run with the through, and its phase
    // is timed and written nowhere (a protected left beside its own through
    // at a T, where no opposing through runs, is read so).
    // Where nothing opposes it the export writes that phase beside the
    // through, from the through's start (kept: left phase -> through phase).
    std::map<int32_t, std::set<int>> held, leftsWithThrough;
    std::map<int32_t, std::map<int, int>> besideThrough;
    forEachIntersection([&](TDiagramRoute& route, IntersectionLink& i) {
      std::set<int>& h = held[idOf(i)];
      std::set<int>& w = leftsWithThrough[idOf(i)];
      const TIntersectionParameters& params = *i.IntersectionParameters;
      for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
        if (const int left = LeftPhaseWrittenBesideThrough(route, i, d))
          besideThrough[idOf(i)][left] = params.Static.ApproachData[d].MovementData[Through].PhaseNumber;
        bool protectedLeft = false;
        for (const TIntersectTimingPlanRecord& plan : params.TimingPlan)
          protectedLeft = protectedLeft || plan.ApproachData[d].ApproachWide.LeftPhaseSeq != None;
        for (MovementIndex m : {Through, LeftTurn, LagLeftTurn, Pedestrian})
          for (int p : MovementPhases(params.Static.ApproachData[d].MovementData[m]))
            ((m == LeftTurn || m == LagLeftTurn) && !protectedLeft ? w : h).insert(p);
      }
    });
    QStringList lost, apart;
    for (const auto& n : nodes) {
      const auto h = held.find(n->IDNumber);
      if (!n->IsSignalizedIntersection() || h == held.end() || copied.count(n->IDNumber)) continue;
      // Phases a lane group's movement left out that other movements of the
      // node still hold: not gone from the node, but from those lanes.
      QStringList parts;
      for (const TUtdfIntersection::TPhasesKeptApart& k : n->PhasesKeptApart) {
        std::vector<int> out;
        for (int p : k.Out)
          if (h->second.count(p)) out.push_back(p);
        if (out.empty()) continue;
        const auto numbers = [](const std::vector<int>& phases) {
          QStringList t;
          for (int p : phases) t << QString::number(p);
          return (phases.size() == 1 ? QStringLiteral("phase ") : QStringLiteral("phases ")) +
                 t.join(QStringLiteral(", "));
        };
        parts << QStringLiteral("%1 of the %2 (which keeps %3)")
                     .arg(numbers(out), UtdfLaneGroupWords(k.LaneGroup, k.Direction), numbers(k.Kept));
      }
      if (!parts.isEmpty())
        apart.append(QStringLiteral("\tNode #%1: %2.").arg(n->IDNumber).arg(parts.join(QStringLiteral("; "))));
      // The phases gone, and those the same lanes still run in (which now
      // carry the time of the gone ones).
      std::set<int> gone, instead;
      for (ArtOrientationIndex o : {North, South, East, West}) {
        const ApproachDirectionIndex x = MappedDirection(*n, o);
        if (!InboundLegExists(*n, x)) continue;
        for (const auto& groups : n->LaneData) {
          if (groups[x].Lanes <= 0) continue;
          std::set<int> here, kept;
          for (const TPackedByteArray* list : {&groups[x].Phase, &groups[x].PermPhase})
            for (uint8_t p : *list)
              if (IsPhaseWithin(*n, p)) (h->second.count(p) ? kept : here).insert(p);
          if (here.empty()) continue;
          gone.insert(here.begin(), here.end());
          instead.insert(kept.begin(), kept.end());
        }
      }
      if (gone.empty()) continue;
      const auto listed = [](const std::set<int>& phases) {
        QStringList numbers;
        for (int p : phases) numbers << QString::number(p);
        return (phases.size() == 1 ? QStringLiteral("phase ") : QStringLiteral("phases ")) +
               numbers.join(QStringLiteral(", "));
      };
      // A left turn's protected phase the diagram runs with the through: it
      // runs beside its own through, before or after no opposing through (a
      // T, a one-way street), so no leading or lagging left was read.
      std::set<int> withThrough;
      const std::set<int>& w = leftsWithThrough[n->IDNumber];
      for (int p : gone)
        if (w.count(p)) withThrough.insert(p);
      for (int p : withThrough) gone.erase(p);
      // Written beside its through: named only where the file starts it
      // elsewhere than the through.
      QStringList startsMoved;
      const std::map<int, int>& beside = besideThrough[n->IDNumber];
      for (auto p = withThrough.begin(); p != withThrough.end();) {
        const auto b = beside.find(*p);
        if (b == beside.end()) {
          ++p;
          continue;
        }
        const auto startOf = [&](int q) {
          return IsPhaseWithin(*n, q) ? double(n->PhasingData[size_t(q - 1)].PhaseStart) : double(kUtdfNoValue);
        };
        const double a = startOf(*p), t = startOf(b->second);
        const double cycle = n->TimingPlan.empty() ? 0.0 : double(n->TimingPlan.front().CycleLength);
        if (a > kUtdfNoValue / 2 && t > kUtdfNoValue / 2 && cycle > 0 && cycle < 1e6) {
          const double after = std::fmod(std::fmod(a - t, cycle) + cycle, cycle);
          if (after > 0.05 && cycle - after > 0.05)
            startsMoved << QStringLiteral("phase %1 (a protected left beside its own through, with no opposing through, "
                                          "that the file starts %2 s after phase %3: it is written from phase %3's "
                                          "start)")
                               .arg(*p)
                               .arg(after, 0, 'f', 1)
                               .arg(b->second);
        }
        p = withThrough.erase(p);
      }
      if (gone.empty() && withThrough.empty() && startsMoved.isEmpty()) continue;
      QString line = QStringLiteral("\tNode #%1: ").arg(n->IDNumber);
      if (!gone.empty()) {
        line += listed(gone);
        if (!instead.empty())
          line += QStringLiteral(" (%1 lanes run in %2)")
                      .arg(gone.size() == 1 ? QStringLiteral("its") : QStringLiteral("their"), listed(instead));
      }
      if (!withThrough.empty())
        line += (gone.empty() ? QString() : QStringLiteral("; ")) + listed(withThrough) +
                QStringLiteral(" (a protected left beside its own through, with no opposing through before or after "
                               "it: the diagram runs the left with the through)");
      if (!startsMoved.isEmpty())
        line += (gone.empty() && withThrough.empty() ? QString() : QStringLiteral("; ")) +
                startsMoved.join(QStringLiteral("; "));
      lost.append(line + QLatin1Char('.'));
    }
    addWarningSection(state, kPhasesLeftOutText, lost);
    addWarningSection(state, kPhasesKeptApartText, apart);
  }
  {
    // A left-turn lane group the file protects shows its own phase only where
    // the diagram runs the left before or after the opposing through; read
    // without a sequence, the lanes turn with their through and the diagram
    // holds no protected left. Phases no movement holds are named with the
    // phases left out above.
    std::map<int32_t, std::set<ArtOrientationIndex>> protectedAt;
    std::map<int32_t, std::set<int>> held;
    forEachIntersection([&](TDiagramRoute& route, IntersectionLink& i) {
      const ArtOrientationIndex right = CompassOrientationOfRightAt(route, i);
      const TIntersectionParameters& params = *i.IntersectionParameters;
      for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
        for (const TIntersectTimingPlanRecord& plan : params.TimingPlan)
          if (plan.ApproachData[d].ApproachWide.LeftPhaseSeq != None)
            protectedAt[idOf(i)].insert(OrientationOfDirection[right][d]);
        for (const TMovementStaticRecord& m : params.Static.ApproachData[d].MovementData)
          for (int p : MovementPhases(m)) held[idOf(i)].insert(p);
      }
    });
    QStringList unplaced;
    for (const auto& n : nodes) {
      const auto h = held.find(n->IDNumber);
      if (!n->IsSignalizedIntersection() || h == held.end()) continue;
      const std::set<ArtOrientationIndex>& kept = protectedAt[n->IDNumber];
      QStringList parts;
      for (ArtOrientationIndex o : {North, South, East, West}) {
        const ApproachDirectionIndex x = MappedDirection(*n, o);
        const ArtOrientationIndex op = OppositeOrientation[o];
        const ApproachDirectionIndex xo = MappedDirection(*n, op);
        if (kept.count(o) || !InboundLegExists(*n, x) || !InboundLegExists(*n, xo)) continue;
        const ApproachLaneGroupIndex g = MappedLaneGroup(*n, o, LftTrn);
        // Only lanes of a left turn of their own (a leg left out may lend its
        // through lanes to the mapping).
        if (g != ALLeftTurn && g != ALHardLeftTurn) continue;
        const size_t gl = size_t(g);
        const TUtdfLanesData& left = n->LaneData[gl][x];
        const TUtdfLanesData& opposing = n->LaneData[MappedLaneGroup(*n, op, Thru)][xo];
        if (left.Lanes <= 0 || opposing.Lanes <= 0) continue;
        // With nothing opposing it the left runs with its through: no loss.
        const bool opposed = std::any_of(opposing.Phase.begin(), opposing.Phase.end(),
                                         [&](uint8_t p) { return IsPhaseWithin(*n, p); });
        if (!opposed) continue;
        std::set<int> lost;
        for (uint8_t p : left.Phase)
          if (IsPhaseWithin(*n, p) && h->second.count(p)) lost.insert(p);
        if (lost.empty()) continue;
        QStringList numbers;
        for (int p : lost) numbers << QString::number(p);
        parts << QStringLiteral("%1 %2 of the %3")
                     .arg(lost.size() == 1 ? QStringLiteral("phase") : QStringLiteral("phases"),
                          numbers.join(QStringLiteral(", ")), UtdfLaneGroupWords(gl, size_t(x)));
      }
      if (!parts.isEmpty())
        unplaced << QStringLiteral("\tNode #%1: %2.").arg(n->IDNumber).arg(parts.join(QStringLiteral("; ")));
    }
    addWarningSection(state, kProtectedLeftsNotPlacedText, unplaced);
  }
  {
    // A node that runs its controller's node's movements holds, on each
    // approach, only the phases those run: every other phase of its own
    // lanes is gone from that approach, named with its lane group.
    std::map<int32_t, std::map<ArtOrientationIndex, std::set<int>>> held;
    forEachIntersection([&](TDiagramRoute& route, IntersectionLink& i) {
      if (!copied.count(idOf(i))) return;
      const ArtOrientationIndex right = CompassOrientationOfRightAt(route, i);
      for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
        std::set<int>& h = held[idOf(i)][OrientationOfDirection[right][d]];
        for (const TMovementStaticRecord& m : i.IntersectionParameters->Static.ApproachData[d].MovementData)
          for (int p : MovementPhases(m)) h.insert(p);
      }
    });
    QStringList lost;
    for (const auto& n : nodes) {
      const auto h = held.find(n->IDNumber);
      if (h == held.end()) continue;
      QStringList parts;
      for (ArtOrientationIndex o : {North, South, East, West}) {
        const ApproachDirectionIndex x = MappedDirection(*n, o);
        if (!InboundLegExists(*n, x)) continue;
        const std::set<int>& here = h->second[o];
        for (size_t g = 0; g < size_t(kApproachLaneGroupCount); ++g) {
          const TUtdfLanesData& l = n->LaneData[g][x];
          if (l.Lanes <= 0) continue;
          std::set<int> gone;
          for (const TPackedByteArray* list : {&l.Phase, &l.PermPhase})
            for (uint8_t p : *list)
              if (IsPhaseWithin(*n, p) && !here.count(p)) gone.insert(p);
          if (gone.empty()) continue;
          QStringList numbers;
          for (int p : gone) numbers << QString::number(p);
          parts << QStringLiteral("%1 %2 of the %3")
                       .arg(gone.size() == 1 ? QStringLiteral("phase") : QStringLiteral("phases"),
                            numbers.join(QStringLiteral(", ")), UtdfLaneGroupWords(g, size_t(x)));
        }
      }
      if (!parts.isEmpty())
        lost << QStringLiteral("\tNode #%1 (runs the movements of node #%2): %3.")
                    .arg(n->IDNumber)
                    .arg(copied[n->IDNumber])
                    .arg(parts.join(QStringLiteral("; ")));
    }
    addWarningSection(state, kMembersCopiedText, lost);
  }

  if (state.UtdfSplitsSource == kUtdfBothGreens) {
    AddActualGreenTimingPlan();
    dropSequencesNotToldApart();
  }
  SettleSequenceBarrierMarks(barriersWrittenAtControllerOf);
  SettleFileRingSides(fileRings);
  addWarningSection(state, kPhasesWrittenAtOtherStartsText,
                    PhasesWrittenAtOtherStarts(fileStarts, intersectionsInExportOrder()));
  {
    QStringList renamed;
    addWarningSection(state, kReferencesNamedOtherwiseText,
                      ReferencesNamedOtherwise(fileReferences, intersectionsInExportOrder(), &renamed));
    addWarningSection(state, kReferencesRenamedText, renamed);
  }
  UtdfConversionHost().DefaultDesktopDocking();
  // The document is settled before anything is said: the windows are up,
  // and what they draw behind a warning is what the document holds.
  for (int k = 0; k < d.timingPlanCount(); ++k) ResetAllBands(k);
  DiagramScales().SynchronizeTheScales();

  QStringList lines;
  QString label;
  if (state.UtdfWarnings.isEmpty()) {
    label = QString::fromLatin1(kDanglingLegsText);
    lines = dangling;
  } else {
    if (!dangling.isEmpty()) lines.append(QString::fromLatin1(kDanglingLegsText));
    lines += dangling;
    lines += state.UtdfWarnings;
  }
  if (!dangling.isEmpty() || !state.UtdfWarnings.isEmpty())
    showWarnings(label, lines, "RealizeUTDFDataAsDiagram", kUtdfRealizeWarningCode);
  state.UtdfWarnings.clear();
  ReportVolumeTablesAveraged();
  return true;
}

bool IsCompleteSetOfIntersections(TFileTableLoadedSet Tables) {
  bool complete = true;
  forEachIntersection([&](TDiagramRoute&, IntersectionLink& i) {
    const TUtdfIntersection* n = UtdfIntersections().Find(idOf(i));
    if (!n || (n->FileTableLoaded & Tables) != Tables) complete = false;
  });
  return complete;
}

namespace {

// The data's value where it is the held one as a file writes it. A length
// written in metres is read through two singles (the cell's metres, then
// feet): far from the origin (state-plane places) it comes back some of a
// single's steps off, more than a thousandth of a foot. A curve point is read
// as the difference of two such places: the steps are those of the places
// (`around`).
float heldWhereWrittenAlike(float held, float read, double written, double around = 0) {
  const float size = float(std::max<double>(std::fabs(read), std::fabs(around)));
  const double steps = 4.0 * double(std::nextafter(size, std::numeric_limits<float>::infinity()) - size);
  return std::isfinite(written) && std::fabs(written - double(read)) < std::max(1e-3, steps) ? held : read;
}

double wholeNumber(double v) { return std::floor(v + 0.5); }

bool noActuatedSettings(const TActuatedPhaseStaticRecord& a) {
  return a.VehicleExtension == 0 && a.TimeBeforeReduce == 0 && a.TimeToReduce == 0 && a.MinGap == 0 && a.Recall == 0 &&
         a.PedCalls == 0 && a.DualEntry == 0 && a.InhibitMax == 0;
}

double hundredths(double v) { return std::floor(v * 100.0 + 0.5) / 100.0; }

// A value the data give as a file writes the intersection's own (a length
// in whole feet or tenths of a metre, a grade or a count whole, a factor in
// hundredths) is no new value: a merge of the document's own export keeps
// what the document held, which a metric file or an edit placed between
// the written steps. A value written otherwise is taken.
void KeepValuesWrittenAlike(const TIntersectionParameters& Held, TIntersectionParameters& Merged, int Plan) {
  const TIntersectionWideStaticRecord& hw = Held.Static.IntersectionWide;
  TIntersectionWideStaticRecord& mw = Merged.Static.IntersectionWide;
  const double x = hw.XNtwrk, y = hw.YNtwrk;
  mw.XNtwrk = heldWhereWrittenAlike(hw.XNtwrk, mw.XNtwrk, UtdfWrittenLength(x));
  mw.YNtwrk = heldWhereWrittenAlike(hw.YNtwrk, mw.YNtwrk, UtdfWrittenLength(y));
  for (size_t k = 0; k < std::size(mw.LinkShape); ++k) {
    // A curve point is written as a place; read back, it is taken from the
    // intersection's place as written.
    const TLinkShapeRecord h = hw.LinkShape[k];
    TLinkShapeRecord m = mw.LinkShape[k];
    m.dXControlNtwrk = heldWhereWrittenAlike(h.dXControlNtwrk, m.dXControlNtwrk,
                                             UtdfWrittenLength(x + h.dXControlNtwrk) - UtdfWrittenLength(x),
                                             std::fabs(x) + std::fabs(h.dXControlNtwrk));
    m.dYControlNtwrk = heldWhereWrittenAlike(h.dYControlNtwrk, m.dYControlNtwrk,
                                             UtdfWrittenLength(y + h.dYControlNtwrk) - UtdfWrittenLength(y),
                                             std::fabs(y) + std::fabs(h.dYControlNtwrk));
    mw.LinkShape[k] = m;
  }
  const bool planHeld = Plan >= 0 && size_t(Plan) < Held.TimingPlan.size() && size_t(Plan) < Merged.TimingPlan.size();
  // A split read back from seconds in tenths (a 2.1 set's Timing table
  // carries every plan's) is the held percentage within float noise: a
  // file's tenth of a second is more than a thousandth of a percent of any
  // cycle.
  for (size_t k = 0; k < Held.TimingPlan.size() && k < Merged.TimingPlan.size(); ++k)
    for (int a = 0; a < kDirectionCount; ++a)
      for (int m = 0; m < kMovementCount; ++m) {
        const TMovementTimingPlanRecord h = Held.TimingPlan[k].ApproachData[a].MovementData[m];
        TMovementTimingPlanRecord r = Merged.TimingPlan[k].ApproachData[a].MovementData[m];
        r.Split = heldWhereWrittenAlike(h.Split, r.Split, h.Split);
        // The record is packed: count its splits without binding a reference.
        for (size_t q = 0; q < std::extent_v<decltype(TMovementTimingPlanRecord::SequenceSplit)>; ++q)
          r.SequenceSplit[q] = heldWhereWrittenAlike(h.SequenceSplit[q], r.SequenceSplit[q], h.SequenceSplit[q]);
        Merged.TimingPlan[k].ApproachData[a].MovementData[m] = r;
      }
  for (int a = 0; a < kDirectionCount; ++a)
    for (int g = 0; g < kLaneGroupCount; ++g) {
      const TLaneGroupStaticRecord hs = Held.Static.ApproachData[a].LaneGroupData[g];
      TLaneGroupStaticRecord ms = Merged.Static.ApproachData[a].LaneGroupData[g];
      ms.AverageWidth = heldWhereWrittenAlike(hs.AverageWidth, ms.AverageWidth, UtdfWrittenLength(hs.AverageWidth));
      ms.Grade = heldWhereWrittenAlike(hs.Grade, ms.Grade, wholeNumber(hs.Grade));
      Merged.Static.ApproachData[a].LaneGroupData[g] = ms;
      if (!planHeld) continue;
      const TLaneGroupTimingPlanRecord ht = Held.TimingPlan[size_t(Plan)].ApproachData[a].LaneGroupData[g];
      TLaneGroupTimingPlanRecord mt = Merged.TimingPlan[size_t(Plan)].ApproachData[a].LaneGroupData[g];
      mt.VolumeMultiplier =
          heldWhereWrittenAlike(ht.VolumeMultiplier, mt.VolumeMultiplier, wholeNumber(ht.VolumeMultiplier * 100.0) / 100.0);
      mt.PeakHourFactor = heldWhereWrittenAlike(ht.PeakHourFactor, mt.PeakHourFactor, hundredths(ht.PeakHourFactor));
      mt.HeavyVehicles = heldWhereWrittenAlike(ht.HeavyVehicles, mt.HeavyVehicles, wholeNumber(ht.HeavyVehicles));
      mt.Buses = heldWhereWrittenAlike(ht.Buses, mt.Buses, wholeNumber(ht.Buses));
      // Without a parking lane the count is written as none, which reads
      // back as -1.
      mt.ParkingManeuvers = heldWhereWrittenAlike(ht.ParkingManeuvers, mt.ParkingManeuvers,
                                                  hs.ParkingLane ? wholeNumber(ht.ParkingManeuvers) : -1.0);
      Merged.TimingPlan[size_t(Plan)].ApproachData[a].LaneGroupData[g] = mt;
    }
  for (int a = 0; a < kDirectionCount; ++a) {
    const TApproachStaticRecord& ha = Held.Static.ApproachData[a];
    TApproachStaticRecord& ma = Merged.Static.ApproachData[a];
    // The capacity downstream is no value of the file: the read works it
    // out from the through lanes, which held as they were leave it as well.
    const TLaneGroupStaticRecord ht = ha.LaneGroupData[Thru], mt = ma.LaneGroupData[Thru];
    if (ht.NumOfLanes == mt.NumOfLanes && ht.IdealSaturationFlow == mt.IdealSaturationFlow)
      ma.ApproachWide.DownStreamCapacity = ha.ApproachWide.DownStreamCapacity;
    // Actuated settings none kept are written as none, which reads back
    // as settings of zeros.
    for (int m = 0; m < kMovementCount; ++m)
      for (size_t q = 0; q < std::size(ma.MovementData[m].ActuatedPhase); ++q) {
        const TActuatedPhaseStaticRecord& h = ha.MovementData[m].ActuatedPhase[q];
        TActuatedPhaseStaticRecord& r = ma.MovementData[m].ActuatedPhase[q];
        if (!h.Kept && r.Kept && noActuatedSettings(r)) r = h;
      }
    if (!planHeld) continue;
    // A movement that runs neither as held nor as read is written without
    // a phase: the file says nothing of the phase, times and clearances it
    // keeps for when it runs (a left without a protected phase, a
    // pedestrian phase not in use), and another plan may run it.
    const TApproachTimingPlanRecord& hp = Held.TimingPlan[size_t(Plan)].ApproachData[a];
    const TApproachTimingPlanRecord& mp = Merged.TimingPlan[size_t(Plan)].ApproachData[a];
    for (MovementIndex m : {LeftTurn, LagLeftTurn, Pedestrian}) {
      if (ma.MovementData[m].PhaseNumber != 0 || ha.MovementData[m].PhaseNumber == 0) continue;
      if (ApproachRunsMovement(hp, m) || ApproachRunsMovement(mp, m)) continue;
      ma.MovementData[m] = ha.MovementData[m];
    }
  }
}

// What an intersection stored before a merge (the network cycles its bands
// were drawn with are held beside).
struct HeldTimings {
  TDiagramRoute* route;
  IntersectionLink* link;
  TIntersectionParameters params;
};

// A controller whose nodes held no barriers of a file before a merge takes
// none the data give that its times do not hold (a barrier running through
// a phase, a ring idle for a whole barrier): nothing reads such barriers
// against the times, and the document's own export writes them so for a
// controller whose written rings do not hold together.
void keepNoBarriersTheTimesDoNotHold(const std::vector<HeldTimings>& held) {
  const int current = Doc().currentTimingPlanIndex();
  std::map<const TUtdfIntersection*, std::vector<const HeldTimings*>> byController;
  for (const HeldTimings& h : held) {
    const TUtdfIntersection* n = UtdfIntersections().Find(idOf(*h.link));
    const TUtdfIntersection* c = n ? n->GetControllingIntersection() : nullptr;
    if (n && idOf(*h.link) > 0) byController[c ? c : n].push_back(&h);
  }
  for (const auto& [c, nodes] : byController) {
    bool heldNone = true, readSome = false;
    for (const HeldTimings* h : nodes) {
      heldNone = heldNone && h->params.FileBarrier.empty();
      readSome = readSome || !h->link->IntersectionParameters->FileBarrier.empty();
    }
    if (!heldNone || !readSome) continue;
    const int plan = GetUTDFTimingPlanOfVORNA(*c, Doc().currentTimingPlanIndex(), true);
    if (plan < 0 || size_t(plan) >= c->TimingPlan.size()) continue;
    const double cycle = c->TimingPlan[size_t(plan)].CycleLength;
    if (!(cycle >= 1)) continue;
    PhaseSpans spans;
    for (size_t k = 0; k < c->PhasingData.size(); ++k) {
      bool skipped = false;
      const double split = c->GetSplit(plan, int(k), skipped);
      const float start = c->PhasingData[k].PhaseStart;
      if (split > 0 && UtdfValuePresent(start))
        spans[int(k + 1)] = {std::fmod(std::fmod(double(start), cycle) + cycle, cycle) * 100.0 / cycle,
                             split * 100.0 / cycle};
    }
    std::vector<NodePhaseTimings> timings;
    for (const HeldTimings* h : nodes) {
      TIntersectionParameters& p = *h->link->IntersectionParameters;
      if (current >= 0 && size_t(current) < p.TimingPlan.size())
        timings.push_back({&h->route->ArterialParameters, &p.Static, &p.TimingPlan[size_t(current)], &p.FileBarrier});
    }
    ControllerRings rings;
    if (ReadControllerRings(spans, 0.1 * 100.0 / cycle, rings) &&
        JoinFileBarriers(rings, GetControllerPhasePlaces(timings)))
      continue;
    for (const HeldTimings* h : nodes) h->link->IntersectionParameters->FileBarrier.clear();
  }
}

// Which band settings a timing edit resets, read off one plan of one
// intersection before and after a merge: the offsets after any change of
// offset, phase order, cycle or splits, the widths after a change of cycle or
// splits (as the sync of linked intersections does). Anything else the bands
// are drawn from counts as such a change once the defaults it gives differ.
struct BandResets {
  bool offsets = false, widths = false;
};

BandResets bandResetsOf(const ArterialRecord& art, const TIntersectStaticRecord& heldStatic,
                        const TIntersectTimingPlanRecord& heldPlan, float heldCycle,
                        const TIntersectStaticRecord& nowStatic, const TIntersectTimingPlanRecord& nowPlan,
                        float nowCycle) {
  const TIntersectionWideTimingPlanRecord& hw = heldPlan.IntersectionWide;
  const TIntersectionWideTimingPlanRecord& nw = nowPlan.IntersectionWide;
  const bool cycle = heldCycle != nowCycle || hw.AdjustedCycle != nw.AdjustedCycle ||
                     hw.UserSpecifiedCycleLength != nw.UserSpecifiedCycleLength;
  bool offset = hw.Offset != nw.Offset || hw.OffsetReference != nw.OffsetReference ||
                hw.OffsetForSideStreet != nw.OffsetForSideStreet;
  bool splits = false;
  for (int a = 0; a < kDirectionCount; ++a) {
    const TApproachWideTimingPlanRecord& ha = heldPlan.ApproachData[a].ApproachWide;
    const TApproachWideTimingPlanRecord& na = nowPlan.ApproachData[a].ApproachWide;
    offset = offset || ha.LeftPhaseSeq != na.LeftPhaseSeq || ha.PedPhaseSeq != na.PedPhaseSeq ||
             ha.RingTimePlacement != na.RingTimePlacement;
    for (int m = 0; m < kMovementCount; ++m) {
      const TMovementTimingPlanRecord& ht = heldPlan.ApproachData[a].MovementData[m];
      const TMovementTimingPlanRecord& nt = nowPlan.ApproachData[a].MovementData[m];
      const TMovementStaticRecord& hs = heldStatic.ApproachData[a].MovementData[m];
      const TMovementStaticRecord& ns = nowStatic.ApproachData[a].MovementData[m];
      splits = splits || ht.Split != nt.Split || ht.SequenceSplit[0] != nt.SequenceSplit[0] ||
               ht.SequenceSplit[1] != nt.SequenceSplit[1] || hs.YellowTime != ns.YellowTime ||
               hs.AllRedTime != ns.AllRedTime || hs.StartUpLostTime != ns.StartUpLostTime ||
               hs.GreenExtensionTime != ns.GreenExtensionTime;
      offset = offset || hs.PhaseNumber != ns.PhaseNumber ||
               hs.SequencePhaseNumber[0] != ns.SequencePhaseNumber[0] ||
               hs.SequencePhaseNumber[1] != ns.SequencePhaseNumber[1];
    }
  }
  BandResets r{offset || cycle || splits, cycle || splits};
  if (r.offsets && r.widths) return r;
  TIntersectTimingPlanRecord was = heldPlan, now = nowPlan;
  for (DirectionIndex d : {DIRight, DILeft}) {
    ResetNewBandOff(art, heldStatic, was, kAllSpeedCategories, d, heldCycle);
    ResetNewBandWidth(art, heldStatic, was, kAllSpeedCategories, d, heldCycle);
    ResetNewBandOff(art, nowStatic, now, kAllSpeedCategories, d, nowCycle);
    ResetNewBandWidth(art, nowStatic, now, kAllSpeedCategories, d, nowCycle);
  }
  for (int c = 0; c < kSpeedCategoryCount; ++c)
    for (int d = 0; d < kArterialDirectionCount; ++d)
      for (int s = 0; s < kBandSourceCount; ++s) {
        const BandSourceRecord& w = was.BandParameter[c][d][s];
        const BandSourceRecord& n = now.BandParameter[c][d][s];
        r.offsets = r.offsets || w.BandOffset != n.BandOffset;
        r.widths = r.widths || w.BandWidth != n.BandWidth;
      }
  return r;
}

// The bands of a merged plan: a signal whose timings the merge left as they
// were keeps the band settings it stored (edges the user dragged among
// them); where they changed, the bands are reset as a timing edit resets
// them. A plan the merge added is drawn from its timings alone.
void settleMergedBands(int plan, const std::vector<HeldTimings>& held, const std::vector<float>& heldCycles) {
  if (plan < 0 || plan >= Doc().timingPlanCount()) return;
  if (size_t(plan) >= heldCycles.size()) {
    ResetAllBands(plan);
    return;
  }
  const float nowCycle = Doc().NetworkTimingPlan[size_t(plan)].CycleLength;
  for (const HeldTimings& h : held) {
    TIntersectionParameters& p = *h.link->IntersectionParameters;
    if (size_t(plan) >= p.TimingPlan.size()) continue;
    TIntersectTimingPlanRecord& now = p.TimingPlan[size_t(plan)];
    const ArterialRecord& art = h.route->ArterialParameters;
    if (size_t(plan) >= h.params.TimingPlan.size()) {
      for (DirectionIndex d : {DIRight, DILeft}) {
        ResetNewBandOff(art, p.Static, now, kAllSpeedCategories, d, nowCycle);
        ResetNewBandWidth(art, p.Static, now, kAllSpeedCategories, d, nowCycle);
      }
      continue;
    }
    const TIntersectTimingPlanRecord& was = h.params.TimingPlan[size_t(plan)];
    const BandResets r = bandResetsOf(art, h.params.Static, was, heldCycles[size_t(plan)], p.Static, now, nowCycle);
    // What a sync on the way reset is put back first: only the net change
    // counts.
    std::memcpy(&now.BandParameter, &was.BandParameter, sizeof now.BandParameter);
    for (DirectionIndex d : {DIRight, DILeft}) {
      if (r.offsets) ResetNewBandOff(art, p.Static, now, kAllSpeedCategories, d, nowCycle);
      if (r.widths) ResetNewBandWidth(art, p.Static, now, kAllSpeedCategories, d, nowCycle);
    }
  }
}

// The labels an export gives each node's approaches, for a merge to read
// the file by: the mapping a node holds from an earlier import or export
// (which the export keeps), else the one the export estimates from the
// diagram (inter-cardinal labels from its geometry). Taken before the merge
// maps the nodes anew from the file's legs.
std::map<const TUtdfIntersection*, TUtdfRectangularMapping> labelsAnExportWrites() {
  std::map<const TUtdfIntersection*, TUtdfRectangularMapping> out;
  for (const auto& [route, link] : intersectionsInExportOrder()) {
    const TUtdfIntersection* n = UtdfIntersections().Find(idOf(*link));
    if (!n || out.count(n)) continue;
    if (n->UtdfIntFlags & UtdfIntFlag(ifRectangularMappingEstimated)) {
      out[n] = n->RectangularMapping;
    } else {
      TUtdfIntersection labelled(n->IDNumber);
      EstimateRectangularMapping(labelled, *route, *link);
      out[n] = labelled.RectangularMapping;
    }
  }
  return out;
}

// Each node mapped as an export labels it where those labels name every leg
// the file gives the node. Mapped from the file's legs alone, a node whose
// compass the diagram holds otherwise (inter-cardinal labels at a diagonal
// street, where the file alone cannot tell north from east) had its
// approaches turned. The lane groups follow the file's lanes and vehicles,
// as the import maps them; an approach with none takes those the labels give
// it (the export writes the through of a bend in a turn's lane group). A
// file whose legs the labels do not all name (another tool's) keeps the
// mapping from its legs.
void mapNodesAsAnExportLabelsThem(const std::map<const TUtdfIntersection*, TUtdfRectangularMapping>& labels) {
  for (const auto& n : UtdfIntersections()) {
    const auto it = labels.find(n.get());
    if (it == labels.end()) continue;
    const TUtdfRectangularMapping fromLegs = n->RectangularMapping;
    bool turned = false;
    for (size_t o = 0; o < fromLegs.size(); ++o) {
      turned = turned || fromLegs[o].ApproachDirection != it->second[o].ApproachDirection;
      n->RectangularMapping[o].ApproachDirection = it->second[o].ApproachDirection;
    }
    if (!LegsLeftOutOfMapping(*n).empty()) {
      n->RectangularMapping = fromLegs;
      continue;
    }
    if (turned) MapLaneGroupsOfMapping(*n);
    for (size_t o = 0; o < fromLegs.size(); ++o) {
      const ApproachDirectionIndex x = n->RectangularMapping[o].ApproachDirection;
      bool holds = false;
      for (int k = 0; k < kApproachLaneGroupCount; ++k)
        holds = holds || n->HasLaneGroup(x, ApproachLaneGroupIndex(k)) || n->LaneData[size_t(k)][x].Volume > 0;
      if (!holds) n->RectangularMapping[o].ApproachLaneGroup = it->second[o].ApproachLaneGroup;
    }
  }
}

}  // namespace

void MergeUTDFDataAsDiagram(TFileTableLoadedSet FileTablesPrecluded) {
  TUtdfUnitState& state = UtdfState();
  state.UtdfWarnings.clear();
  TUtdfIntersectionList& nodes = UtdfIntersections();
  if (nodes.IsEmpty()) return;
  const std::map<const TUtdfIntersection*, TUtdfRectangularMapping> labels = labelsAnExportWrites();
  for (const auto& n : nodes) n->InitImport(nullptr, FileTablesPrecluded);
  mapNodesAsAnExportLabelsThem(labels);
  // The file's phase starts, as read (none where its phases are kept out).
  const std::map<int32_t, TFilePhaseStarts> fileStarts = FilePhaseStartsOfControllers();
  const std::map<int32_t, TFileReference> fileReferences = FileReferencesOfNodes();
  const std::map<int32_t, TFileRingCodes> fileRings = FileRingCodesOfControllers();
  DocumentContext& d = Doc();
  // The document as it was, for the bands of the signals the merge leaves.
  std::vector<HeldTimings> heldTimings;
  forEachIntersection([&](TDiagramRoute& route, IntersectionLink& i) {
    heldTimings.push_back({&route, &i, *i.IntersectionParameters});
  });
  std::vector<float> heldCycles;
  for (int k = 0; k < d.timingPlanCount(); ++k) heldCycles.push_back(d.NetworkTimingPlan[size_t(k)].CycleLength);
  const auto heldCycleOf = [&heldCycles](int plan) {
    return plan >= 0 && size_t(plan) < heldCycles.size() ? double(heldCycles[size_t(plan)]) : 0.0;
  };
  keepHalfSecondCycles();
  leavePhasesRunAgainOut();
  const QStringList ids = state.UtdfCommonTimingPlanIDs;
  for (const QString& id : ids) {
    const int plan = GetVORNATimingPlanWithName(id, ids.size() == 1);
    if (plan >= d.timingPlanCount()) {
      DuplicateTimingPlan(true);
      const int last = d.timingPlanCount() - 1;
      d.NetworkTimingPlan[size_t(last)].TimingPlanName.set(id.left(63));
      PickBestNetworkCycleLength(last);
    } else if (IsCompleteSetOfIntersections(TableBit(IsTimingsTableLoaded)) ||
               IsCompleteSetOfIntersections(TableBit(IsPhasingsTableLoaded))) {
      PickBestNetworkCycleLength(plan, heldCycleOf(plan));
    }
  }
  if (ids.isEmpty()) PickBestNetworkCycleLength(d.currentTimingPlanIndex(), heldCycleOf(d.currentTimingPlanIndex()));

  const bool keepPositions =
      !IsCompleteSetOfIntersections(TableBit(IsNodesTableLoaded)) || GPSPositionsAvailableCount() > 1;
  // Intersections whose node another node runs, linked tightly to that
  // node's intersection, and those intersections: the controller passes its
  // timings to them last.
  std::set<const IntersectionLink*> runByAnother, running;
  // The reference an instance's offset had before the merge, per plan: the
  // event (with its street and, for a through running phases in sequence,
  // the later phase it names) and the offset.
  struct HeldReference {
    TDiagramRoute* route;
    IntersectionLink* link;
    OffsetReferenceIndex reference;
    uint8_t sideStreet;
    std::vector<OffsetReferenceIndex> references;
    std::vector<uint8_t> sideStreets;
    std::vector<float> offsets;
    std::vector<std::array<uint8_t, kDirectionCount>> sequencePhases;
    std::vector<uint8_t> unusedTimePlaces;  // kUnusedTimeBeforeStreet as held
  };
  const auto hold = [](TDiagramRoute* route, IntersectionLink* i) {
    const TIntersectionWideStaticRecord& w = i->IntersectionParameters->Static.IntersectionWide;
    HeldReference h{route, i, w.StaticOffsetReference, w.StaticOffsetForSideStreet, {}, {}, {}, {}, {}};
    for (const TIntersectTimingPlanRecord& plan : i->IntersectionParameters->TimingPlan) {
      h.unusedTimePlaces.push_back(plan.ApproachData[DIInto].ApproachWide.RingTimePlacement & kUnusedTimeBeforeStreet);
      h.references.push_back(plan.IntersectionWide.OffsetReference);
      h.sideStreets.push_back(plan.IntersectionWide.OffsetForSideStreet);
      h.offsets.push_back(float(plan.IntersectionWide.Offset));  // a copy: the record is packed
      std::array<uint8_t, kDirectionCount> named{};
      for (int a = 0; a < kDirectionCount; ++a)
        named[size_t(a)] = plan.ApproachData[a].ApproachWide.RingTimePlacement &
                           (kReferenceSequencePhaseMask | kReferenceRunByAnotherNode);
      h.sequencePhases.push_back(named);
    }
    return h;
  };
  // The member's offset refers to an event of its own movements, which the
  // data name only through the controller's: the reference it had stays, and
  // its offset moves with it so that its ring starts where it now does.
  const auto putBack = [&d](const HeldReference& h) {
    TIntersectionParameters& p = *h.link->IntersectionParameters;
    p.Static.IntersectionWide.StaticOffsetReference = h.reference;
    p.Static.IntersectionWide.StaticOffsetForSideStreet = h.sideStreet;
    for (size_t k = 0; k < p.TimingPlan.size() && k < h.references.size(); ++k) {
      TIntersectTimingPlanRecord& plan = p.TimingPlan[k];
      // A ring start the merge left where it was keeps the offset's bits.
      const double was = h.offsets[k];
      const auto kept = [was](double offset) {
        return std::min(std::fabs(offset - was), 100.0 - std::fabs(offset - was)) < 1e-3 ? float(was) : float(offset);
      };
      // Where its ring leaves its unused time stays too: the import weighs
      // that against the member's own offset, which the data name only
      // through the controller's, and the member's offset is set against the
      // controller's here with the place it had.
      uint8_t& cross = plan.ApproachData[DIInto].ApproachWide.RingTimePlacement;
      cross = uint8_t((cross & ~kUnusedTimeBeforeStreet) | h.unusedTimePlaces[k]);
      // The phase that names the reference (a later phase of a through's
      // sequence, another node's phase) stays as it was, whether or not the
      // data name the same event: it is the member's, which the data name
      // only through the controller's reference.
      for (int a = 0; a < kDirectionCount; ++a) {
        uint8_t& placement = plan.ApproachData[a].ApproachWide.RingTimePlacement;
        placement = uint8_t((placement & ~(kReferenceSequencePhaseMask | kReferenceRunByAnotherNode)) |
                            h.sequencePhases[k][size_t(a)]);
      }
      if (plan.IntersectionWide.OffsetReference == h.references[k] &&
          plan.IntersectionWide.OffsetForSideStreet == h.sideStreets[k]) {
        plan.IntersectionWide.Offset = kept(plan.IntersectionWide.Offset);
        continue;
      }
      const double networkCycle = k < d.NetworkTimingPlan.size() ? d.NetworkTimingPlan[k].CycleLength : 0.0;
      const ArterialRecord& arterial = h.route->ArterialParameters;
      const double ringStart =
          double(plan.IntersectionWide.Offset) - GetOffsetInRing(arterial, p.Static, plan, networkCycle);
      plan.IntersectionWide.OffsetReference = h.references[k];
      plan.IntersectionWide.OffsetForSideStreet = h.sideStreets[k];
      plan.IntersectionWide.Offset =
          kept(NormalizeOffsetPercent(ringStart + GetOffsetInRing(arterial, p.Static, plan, networkCycle)));
    }
  };
  // Those linked by their offsets alone run movements of their own: their
  // offsets are set against the controller's as at import, once all are set.
  // The member's other instances (on crossing diagrams) keep theirs too.
  struct OffsetMember {
    TDiagramRoute* cRoute;
    IntersectionLink* cLink;
    TUtdfIntersection *node, *controller;
    HeldReference member;
    std::vector<HeldReference> others;
  };
  std::map<const IntersectionLink*, TDiagramRoute*> routeOf;
  forEachIntersection([&](TDiagramRoute& route, IntersectionLink& i) { routeOf[&i] = &route; });
  std::vector<HeldReference> heldOffsets;
  forEachIntersection([&](TDiagramRoute& route, IntersectionLink& i) { heldOffsets.push_back(hold(&route, &i)); });
  std::vector<OffsetMember> offsetMembers;
  forEachIntersection([&](TDiagramRoute& route, IntersectionLink& i) {
    TUtdfIntersection* n = UtdfIntersections().Find(idOf(i));
    TUtdfIntersection* c = n && idOf(i) > 0 ? n->GetControllingIntersection() : nullptr;
    TDiagramRoute* cRoute = nullptr;
    IntersectionLink* cLink = nullptr;
    if (!c || c == n || !GetFirstIntersectWithIDNumber(c->IDNumber, cRoute, cLink)) return;
    for (LinkTensionIndex kind : {LTEverything, LTTimings, LTOffsetOnly})
      if (IntersectsAreLinked(&i, cLink, kind)) {
        runByAnother.insert(&i);
        running.insert(cLink);
        if (kind == LTOffsetOnly) {
          OffsetMember m{cRoute, cLink, n, c, hold(&route, &i), {}};
          IntersectionLink* other = i.NextLinkedIntPtr[LTEverything];
          for (size_t walked = 0; other && other != &i && walked < 4096; ++walked) {
            const auto r = routeOf.find(other);
            if (r != routeOf.end()) m.others.push_back(hold(r->second, other));
            other = other->NextLinkedIntPtr[LTEverything];
          }
          offsetMembers.push_back(std::move(m));
        }
        return;
      }
  });
  forEachIntersection([&](TDiagramRoute& route, IntersectionLink& i) {
    TUtdfIntersection* n = UtdfIntersections().Find(idOf(i));
    if (!n || idOf(i) <= 0) return;
    TIntersectionWideStaticRecord& wide = i.IntersectionParameters->Static.IntersectionWide;
    const TIntersectionParameters held = *i.IntersectionParameters;
    SetData(*n, route, i, wide.Distance, false, true);
    KeepValuesWrittenAlike(held, *i.IntersectionParameters, d.currentTimingPlanIndex());
    if (keepPositions) {
      wide.XNtwrk = held.Static.IntersectionWide.XNtwrk;
      wide.YNtwrk = held.Static.IntersectionWide.YNtwrk;
    }
    if (!runByAnother.count(&i)) SyncTightLinkedIntersects(&route, &i);
  });
  // As at import, a node that runs others gives them its timings once all are
  // set: a member set after it would otherwise pass on its own, which lack
  // the phases of lanes only the controller's node holds.
  forEachIntersection([&](TDiagramRoute& route, IntersectionLink& i) {
    if (running.count(&i)) SyncTightLinkedIntersects(&route, &i);
  });
  for (const OffsetMember& m : offsetMembers) {
    // The member takes back its reference before its rings are set against
    // the controller's phase starts, as at import: where the reference moves
    // the member's streets apart (a lead-lag pair), a ring start carried
    // over from the data's reference would place the other street elsewhere.
    // So do its other instances: the rings are set on the instance that
    // shares a diagram with the controller, which need not be the first.
    putBack(m.member);
    for (const HeldReference& h : m.others) putBack(h);
    CorrectRelativeOffsets(m.cLink, m.member.link, m.cRoute, m.member.route, *m.controller, *m.node);
    putBack(m.member);
    SyncTightLinkedIntersects(m.member.route, m.member.link);
    for (const HeldReference& h : m.others) putBack(h);
  }
  dropSequencesNotToldApart();
  SettleSequenceBarrierMarks(barriersWrittenAtControllerOf);
  nameListedMembers(state);
  SettleFileRingSides(fileRings);
  keepNoBarriersTheTimesDoNotHold(heldTimings);
  addWarningSection(state, kPhasesWrittenAtOtherStartsText,
                    PhasesWrittenAtOtherStarts(fileStarts, intersectionsInExportOrder()));
  // An offset set again within float noise of the one held, against the same
  // reference, is the held one: worked out anew from the data's phase
  // starts it differs in its last bits only, and the bands drawn from it
  // would follow. So are a reference the data name and its offset where the
  // held reference and offset place the rings at the same moment: the data
  // name another event of the same timing.
  for (const HeldReference& h : heldOffsets) {
    TIntersectionParameters& p = *h.link->IntersectionParameters;
    for (size_t k = 0; k < p.TimingPlan.size() && k < h.offsets.size(); ++k) {
      TIntersectTimingPlanRecord& plan = p.TimingPlan[k];
      TIntersectTimingPlanRecord held = plan;
      held.IntersectionWide.OffsetReference = h.references[k];
      held.IntersectionWide.OffsetForSideStreet = h.sideStreets[k];
      held.IntersectionWide.Offset = h.offsets[k];
      for (int a = 0; a < kDirectionCount; ++a) {
        uint8_t placement = held.ApproachData[a].ApproachWide.RingTimePlacement;
        placement = uint8_t((placement & ~(kReferenceSequencePhaseMask | kReferenceRunByAnotherNode)) |
                            h.sequencePhases[k][size_t(a)]);
        held.ApproachData[a].ApproachWide.RingTimePlacement = placement;
      }
      const double networkCycle = k < d.NetworkTimingPlan.size() ? d.NetworkTimingPlan[k].CycleLength : 0.0;
      const ArterialRecord& arterial = h.route->ArterialParameters;
      const bool sameReference = plan.IntersectionWide.OffsetReference == h.references[k] &&
                                 plan.IntersectionWide.OffsetForSideStreet == h.sideStreets[k];
      double apart = sameReference
                         ? double(plan.IntersectionWide.Offset) - h.offsets[k]
                         : (double(plan.IntersectionWide.Offset) -
                            ExactOffsetInRing(arterial, p.Static, plan, networkCycle)) -
                               (double(h.offsets[k]) - ExactOffsetInRing(arterial, p.Static, held, networkCycle));
      apart = std::fabs(std::fmod(apart, 100.0));
      if (std::min(apart, 100.0 - apart) >= 1e-3) continue;
      if (sameReference)
        plan.IntersectionWide.Offset = h.offsets[k];
      else
        plan = held;
    }
  }
  {
    QStringList renamed;
    addWarningSection(state, kReferencesNamedOtherwiseText,
                      ReferencesNamedOtherwise(fileReferences, intersectionsInExportOrder(), &renamed));
    addWarningSection(state, kReferencesRenamedText, renamed);
  }
  for (int k = 0; k < Diagrams().Count(); ++k) PlaceArteryLinkSpeeds(*Diagrams().At(k));
  // Settled before anything is said, as a new document is.
  for (const QString& id : ids) {
    const int plan = GetVORNATimingPlanWithName(id, false);
    settleMergedBands(plan, heldTimings, heldCycles);
  }
  DiagramScales().SynchronizeTheScales();
  showWarnings(QString(), state.UtdfWarnings, "MergeUTDFDataAsDiagram", kUtdfRealizeWarningCode);
  state.UtdfWarnings.clear();
  ReportVolumeTablesAveraged();
}

void GetAvgLinkLength() {
  // Each length as the Links table writes it: read back, the export's
  // lengths give the same mean, and the external nodes placed from it come
  // back where they were written.
  std::vector<float> lengths;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    const TDiagramRoute* route = Diagrams().At(k);
    for (IntersectionLink* p = route->FirstIntersect[0]; p; p = p->NextIntersect[DIRight])
      if (p != route->FirstIntersect[0])
        lengths.push_back(float(UtdfWrittenLength(p->IntersectionParameters->Static.IntersectionWide.Distance)));
  }
  // Without any link the mean is taken as 0.
  if (lengths.empty()) {
    UtdfAvgLinkLength() = 0;
    return;
  }
  std::sort(lengths.begin(), lengths.end());
  const size_t kept = lengths.size() / 2 + 1;
  double sum = 0;
  for (size_t k = 0; k < kept; ++k) sum += lengths[k];
  UtdfAvgLinkLength() = float(sum / double(kept));
}

namespace {

// The mean of the shorter half of the links the export writes between the
// nodes it does not invent, each pair of nodes once, each length as the
// Links table writes it. This is what a read of the export gives back: the
// diagrams' own list may hold a stretch twice (two diagrams of one street)
// or a link no leg of the file carries, and the external nodes placed from
// it moved on every trip. None: the diagrams' mean stands.
bool averageLengthOfLinksWritten(float& Mean) {
  std::map<std::pair<int32_t, int32_t>, double> lengths;
  for (const auto& n : UtdfIntersections()) {
    if (!n || n->LayoutData.NodeType == ExternalNode) continue;
    for (int d = 0; d < kApproachDirectionCount; ++d) {
      const float distance = n->LayoutData.LinkData[size_t(d)].Distance;
      if (!UtdfValuePresent(distance) || !(distance > 0)) continue;
      const int32_t up = n->LayoutData.LinkData[size_t(OppositeApproachDirection[d])].ConnectingIntID;
      const TUtdfIntersection* from = up > 0 && up != n->IDNumber ? UtdfIntersections().Find(up) : nullptr;
      if (!from || from->LayoutData.NodeType == ExternalNode) continue;
      const std::pair<int32_t, int32_t> key{std::min(up, n->IDNumber), std::max(up, n->IDNumber)};
      const double written = UtdfWrittenLength(distance);
      const auto [at, added] = lengths.insert({key, written});
      if (!added) at->second = std::min(at->second, written);
    }
  }
  if (lengths.empty()) return false;
  std::vector<double> sorted;
  sorted.reserve(lengths.size());
  for (const auto& [pair, length] : lengths) sorted.push_back(length);
  std::sort(sorted.begin(), sorted.end());
  const size_t kept = sorted.size() / 2 + 1;
  double sum = 0;
  for (size_t k = 0; k < kept; ++k) sum += sorted[k];
  Mean = float(sum / double(kept));
  return true;
}

}  // namespace

bool CreateUTDFDataFromDiagram(bool StiffenGrid, bool Tell, bool Ask) {
  TUtdfUnitState& state = UtdfState();
  state.UtdfWarnings.clear();
  if (InSubstantialDiagram()) return false;
  if (Ask && !WarnUnlinkedIntersectionsWithCommonID()) return false;

  bool compass = true;
  forEachIntersection([&](TDiagramRoute& route, IntersectionLink& i) {
    if (!compass) return;
    const ArtOrientationIndex o = GetOrientationOfRightAt(route.ArterialParameters, i.IntersectionParameters->Static);
    if (!IsCompassOrientation(o)) {
      compass = false;
      MessageDlg(QStringLiteral("Cannot export UTDF files.\r\nThe arterial diagram\r\n\t\"%1\"\r\ndoes not have a "
                                "definite \"forward\" direction (e.g., Northbound, Southbound, Eastbound, or "
                                "Westbound).\r\nTo create UTDF files, you must first declare the \"forward\" "
                                "direction for each artery.")
                     .arg(route.GetCaption()),
                 mtInformation, btn(mbOK) | btn(mbHelp), kUtdfForwardDirectionHelpContext);
    }
  });
  if (!compass) return false;

  // Movements without lanes, protected turns without lanes or volume.
  const bool combined = state.UtdfFileFlavor == kUtdfCombinedFile;
  const int current = Doc().currentTimingPlanIndex();
  QStringList unused;
  forEachIntersection([&](TDiagramRoute& route, IntersectionLink& i) {
    const TIntersectionParameters& params = *i.IntersectionParameters;
    const TIntersectStaticRecord& st = params.Static;
    const ArtOrientationIndex ar = CompassOrientationOfRightAt(route, i);
    for (int p = 0; p < int(params.TimingPlan.size()); ++p) {
      if (combined && p != current) continue;
      const TIntersectTimingPlanRecord& plan = params.TimingPlan[size_t(p)];
      for (int di = 0; di < kDirectionCount; ++di) {
        const auto d = DirectionIndex(di);
        const TApproachStaticRecord& a = st.ApproachData[d];
        const QString compassName = QString::fromLatin1(ArtOrientationNames[OrientationOfDirection[ar][d]]);
        if (plan.ApproachData[d].MovementData[Through].Split > 0 && a.LaneGroupData[Thru].NumOfLanes == 0 &&
            a.LaneGroupData[RghtTrn].NumOfLanes == 0)
          unused.append(QStringLiteral("\t%1bound through (phase %2) at %3 on %4.")
                            .arg(compassName)
                            .arg(a.MovementData[Through].PhaseNumber)
                            .arg(params.NameOfIntAndID(), route.GetCaption()));
        const bool usableShared = a.LaneGroupData[Thru].NumOfLanes > 0 && a.LaneGroupData[LftTrn].Shared;
        if (plan.ApproachData[d].ApproachWide.LeftPhaseSeq != None && a.LaneGroupData[LftTrn].NumOfLanes == 0 &&
            !usableShared && plan.ApproachData[d].LaneGroupData[LftTrn].Volume == 0) {
          const QString line = QStringLiteral("\t%1bound (phase %2) at %3 on %4.")
                                   .arg(compassName)
                                   .arg(a.MovementData[LeftTurn].PhaseNumber)
                                   .arg(params.NameOfIntAndID(), route.GetCaption());
          state.UtdfWarnings.appendOnce(line);
        }
      }
    }
  });
  if (Tell && (!unused.isEmpty() || !state.UtdfWarnings.isEmpty())) {
    QString label;
    QStringList lines;
    if (state.UtdfWarnings.isEmpty()) {
      label = QString::fromLatin1(kUnusedMovementText);
      lines = unused;
    } else {
      if (!unused.isEmpty()) lines.append(QString::fromLatin1(kUnusedMovementText));
      lines += unused;
      lines.append(QString::fromLatin1(kProtectedTurnsText));
      lines += state.UtdfWarnings;
    }
    showWarnings(label, lines, "CreateUTDFDataFromDiagram", kUtdfCreateWarningCode);
  }
  state.UtdfWarnings.clear();
  MakeIntersectionLinks();

  if (StiffenGrid && !UtdfIntersections().IsEmpty()) {
    const int answer = MessageDlg(
        QStringLiteral("UTDF information has been be previously generated for this file.\n\r"
                       "If you just imported this file from existing UTDF files, then it may not be necessary to "
                       "export a strictly rectangular grid, as Corvanta will retain the original approach "
                       "directional labelling.\r\nDo you still want the exported grid to be strictly rectangular?"),
        mtConfirmation, mbYesNoCancel | btn(mbHelp), kUtdfHelpContext);
    if (answer == mrCancel) return false;
    if (answer == mrNo) StiffenGrid = false;
  }
  if (StiffenGrid || !NetworkPositionsInitialized()) {
    const bool placed = NetworkPositionsInitialized();
    if (!placed) ResetNetworkPositions(true);
    MakeIntersectionPositions(GPSPositionsAvailableEverywhere());
    if (!placed) RepairLinkCurvature();
  }
  GetAvgLinkLength();
  bool stiffened = false;
  if (StiffenGrid) {
    stiffened = UtdfConversionHost().LayoutTheGrid();
    if (stiffened)
      for (const auto& n : UtdfIntersections()) n->ExternalBaseOrientation = n->SaveExternalBaseOrientation;
  }
  const auto rollBack = [&] {
    // The grid was laid out as one undoable step for the export only.
    if (stiffened) DocumentUndoList().UndoLastOperation();
  };

  bool ok = true;
  state.UtdfNodeLimitReached = false;
  state.UtdfRingWarnings.clear();
  state.UtdfPhasesNotWritten.clear();
  state.UtdfSequenceWarnings.clear();
  state.UtdfControlTypeWarnings.clear();
  // The walk adds UTDF nodes, never an intersection.
  const IntersectionCountPass countOnce;
  const UtdfExternalNodePass externalNodes;
  const std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> order = intersectionsInExportOrder();
  for (auto [routePtr, link] : order) {
    TDiagramRoute& route = *routePtr;
    IntersectionLink& i = *link;
    if (!ok) break;
    const int32_t id = idOf(i);
    if (id <= 0) {
      ok = false;
      SetGlobalErrorMsg(QStringLiteral("Cannot export UTDF files.\r\nThe intersection\r\n\t\"%1\"\r\nof\r\n\t\"%2\"\r\n"
                                       "does not have a valid ID number.\r\nTo create UTDF files, each intersection "
                                       "must have a unique ID number greater than 0.")
                            .arg(i.IntersectionParameters->NameOfIntAndID(), route.GetCaption()),
                        QStringLiteral("CreateUTDFDataFromDiagram"), kUtdfInvalidIDCode, kUtdfInvalidIDHelpContext,
                        mtError);
      ShowGlobalErrorMessage();
      break;
    }
    if (!UtdfIntersections().Find(id) && UtdfIntersections().Count() >= state.UtdfNodeLimit)
      state.UtdfNodeLimitReached = true;
    if (state.UtdfNodeLimitReached) break;
    TUtdfIntersection* n = GetUTDFIntersectionWithID(id, true);
    if (!n) {
      ok = false;
      break;
    }
    EstimateRectangularMapping(*n, route, i);
    GetData(*n, route, i);
  }
  // What the import would refuse is not written.
  if (ok && state.UtdfNodeLimitReached) {
    ok = false;
    SetGlobalErrorMsg(QString::fromLatin1(kUtdfTooManyNodesMessage).arg(state.UtdfNodeLimit),
                      QStringLiteral("CreateUTDFDataFromDiagram"), kUtdfTooManyNodesCode, kUtdfHelpContext, mtError);
    ShowGlobalErrorMessage();
  }
  if (!ok) {
    rollBack();
    return false;
  }
  writeControllersOf(order);
  {
    QString label = QString::fromLatin1(kRingsLongerThanCycleText);
    QStringList lines = state.UtdfRingWarnings;
    if (const QStringList notWhole = ControllersNotWrittenWhole(lines); !notWhole.isEmpty()) {
      if (lines.isEmpty())
        label = QString::fromLatin1(kControllersNotWholeText);
      else
        lines.append(QString::fromLatin1(kControllersNotWholeText));
      lines += notWhole;
    }
    if (const QStringList breaking = ControllersBreakingPlanRules(lines); !breaking.isEmpty()) {
      if (lines.isEmpty())
        label = QString::fromLatin1(kControllerRulesText);
      else
        lines.append(QString::fromLatin1(kControllerRulesText));
      lines += breaking;
    }
    if (!state.UtdfSequenceWarnings.isEmpty()) {
      if (lines.isEmpty())
        label = QString::fromLatin1(kSequencePhasesNotWrittenText);
      else
        lines.append(QString::fromLatin1(kSequencePhasesNotWrittenText));
      lines += state.UtdfSequenceWarnings;
    }
    if (!state.UtdfControlTypeWarnings.isEmpty()) {
      if (lines.isEmpty())
        label = QString::fromLatin1(kUnknownControlTypeText);
      else
        lines.append(QString::fromLatin1(kUnknownControlTypeText));
      lines += state.UtdfControlTypeWarnings;
    }
    if (Tell) showWarnings(label, lines, "CreateUTDFDataFromDiagram", kUtdfCreateWarningCode);
  }
  state.UtdfRingWarnings.clear();
  state.UtdfPhasesNotWritten.clear();
  state.UtdfSequenceWarnings.clear();
  state.UtdfControlTypeWarnings.clear();
  if (float mean = 0; averageLengthOfLinksWritten(mean)) UtdfAvgLinkLength() = mean;
  for (const auto& n : UtdfIntersections()) {
    SetNetworkPosition(*n);
    n->FileTableLoaded = 0;
    n->PhaseAmbiguity = 0;
    // An external node runs no signal: timings or phases read for one are not written back.
    if (n->LayoutData.NodeType == ExternalNode) {
      n->TimingPlan.clear();
      n->PhasingData.clear();
    }
    n->ResetCaches();
  }
  UtdfIntersections().PlansChanged();
  rollBack();
  UtdfIntersections().SortByID();
  return true;
}

QString VolumeTablesAveragedText() {
  TDateTime firstDate = 0, lastDate = 0;
  int firstTime = 0, lastTime = 0;
  size_t fewest = SIZE_MAX, most = 0;
  bool any = false;
  for (const auto& n : UtdfIntersections()) {
    if (n->LayoutData.NodeType != SignalizedIntersection) continue;
    fewest = std::min(fewest, n->VolumeData.size());
    most = std::max(most, n->VolumeData.size());
    for (const TUtdfVolumeData& v : n->VolumeData) {
      if (!any) {
        firstDate = lastDate = v.Date;
        firstTime = lastTime = v.TimeMilitary;
        any = true;
      }
      firstDate = std::min(firstDate, v.Date);
      lastDate = std::max(lastDate, v.Date);
      firstTime = std::min(firstTime, v.TimeMilitary);
      lastTime = std::max(lastTime, v.TimeMilitary);
    }
  }
  if (!any || most < 2 || most < fewest) return QString();
  const QString count =
      fewest == most ? QString::number(fewest) : QStringLiteral("From %1 to %2").arg(fewest).arg(most);
  return QStringLiteral(
             "%1 sets of volume counts were used to calculate an average hourly volume.\r\nThe counts were taken "
             "between %2 and %3, %4 to %5.")
      .arg(count, militaryTime(firstTime), militaryTime(lastTime), FormatDateTime(QStringLiteral("dddddd"), firstDate),
           FormatDateTime(QStringLiteral("dddddd"), lastDate));
}

void ReportVolumeTablesAveraged() {
  const QString text = VolumeTablesAveragedText();
  if (!text.isEmpty()) MessageDlg(text, mtInformation, btn(mbOK) | btn(mbHelp), kUtdfHelpContext);
}
