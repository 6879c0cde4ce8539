/*
 * Checks the values being edited for one intersection before they are applied or the editor
 * closes, and asks the user about what it finds. ValidateChanges takes one working copy, runs its
 * checks in a fixed order and gathers their texts through Findings into the outcome; at the end
 * the lines go to the user in one box, unless all were accepted before. Measurements nearer a
 * neighbour, a neighbour within the tolerance and straight-line distances are settled on the way,
 * and the last two can refuse at once. The host supplies averaged positions and several answers.
 * Moving measurements changes the nodes themselves, not the copy.
 */
#include "network/IntersectionValidation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "diagram/Scales.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "model/ControllerPlanRules.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "model/NetworkEditing.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "network/IntersectionEditHooks.h"
#include "network/IntersectionEditModel.h"
#include "platform/Delphi.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"

// Answers of a host that overrides nothing: no averaged position, so ValidateChanges skips its
// measurement checks; no text about a shared ID; and distances that pass.
bool IIntersectionEditHost::AverageGPSPosition(const TDiagramRoute&, IntersectionLink*) { return false; }
QString IIntersectionEditHost::CommonIDGeographicWarning(TDiagramRoute*, IntersectionLink*) { return QString(); }
bool IIntersectionEditHost::CheckStraightLineDistances(TDiagramRoute*, IntersectionLink*, bool) { return true; }
bool IIntersectionEditHost::ShowFindings(const QStringList& lines, const QString& question, int helpContext) {
  return AskFindingsThroughMessageSink(lines, question, helpContext);
}
// Answers no and leaves the caller's int unchanged.
bool IIntersectionEditHost::AskIDIncrement(const QString&, int&) { return false; }

namespace {
// constinit has the slot initialised before any dynamic initialiser runs, so the registration
// below can use it during start-up.
constinit TServiceSlot<IIntersectionEditHost> g_intersectionEditHost;
// The registration is the side effect of initialising this constant. Nothing reads its value,
// hence maybe_unused.
[[maybe_unused]] const bool kIntersectionEditHostListed = g_intersectionEditHost.Register(
    "IIntersectionEditHost", {"AverageGPSPosition", "CommonIDGeographicWarning", "CheckStraightLineDistances",
                              "ShowFindings", "AskIDIncrement"});
}  // namespace

IIntersectionEditHost& IntersectionEditHost() { return g_intersectionEditHost.Get(); }
void SetIntersectionEditHost(IIntersectionEditHost* host) { g_intersectionEditHost.Set(host); }
bool IntersectionEditHostInstalled() { return g_intersectionEditHost.Installed(); }

namespace {

constexpr int kSplitsSumHelp = 97;
constexpr int kTimingHelp = 14;
constexpr int kScalingHelp = 91;
constexpr int kGeographicHelp = 204;
constexpr int kCommonIDHelp = 151;
// Kerb-to-kerb allowance beside the lanes: 40 + 4 + 50 feet.
constexpr double kExtentAllowanceFeet = 94;

// Indexed by MovementIndex, so the order must follow that enumeration. The words become parts of
// control names in SplitEditName and are not shown as text.
const char* const kMovementWords[kMovementCount] = {"Through", "Left", "LagLeft", "Pedestrian"};

// Bit w of the mask silences warning w: with a mask of 4 (binary 100) the warning of index 2 is
// off and the others are shown.
bool shown(uint16_t suppressed, SuppressedWarningIndex w) { return (suppressed & (1u << w)) == 0; }

// Turns degrees into three-axis coordinates, so that feetBetween can measure between two points
// without any spherical formula.
TECRCoordinates pointOf(double latitude, double longitude) {
  TECRCoordinates p;
  GpsGeodesy::GetECRCoordinates(latitude, longitude, 0, p);
  return p;
}

// Straight line through x, y and z, not along the ground. The coordinates are in metres: a
// difference of 30.48 m comes out as 100 feet.
double feetBetween(const TECRCoordinates& a, const TECRCoordinates& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)) / kMetresPerFoot;
}

// False for a null node. Callers read the node's AvgLatitude and AvgLongitude after a true result,
// so it has to be called again once the measurement list has changed.
bool averagePosition(const TDiagramRoute& route, IntersectionLink* node) {
  return node && IntersectionEditHost().AverageGPSPosition(route, node);
}

// Appends findings to an outcome it holds by reference, so the outcome must outlive it. Each
// finding adds its lines, but the outcome has room for just one help context, page and control to
// focus.
class Findings {
 public:
  explicit Findings(TValidationOutcome& out) : out_(out) {}
  void add(const QString& text, int help, int page, const QString& focus) {
    // Texts carry their own line ends; the list shows one line per line.
    QString t = text;
    // Line ends are unified first, then one closing break is dropped, or the split would give an
    // empty last line: "A\r\nB\r\n" becomes the two lines A and B.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (t.endsWith(QLatin1Char('\n'))) t.chop(1);
    out_.Lines << t.split(QLatin1Char('\n'));
    // Overwritten by each finding, so the last one added decides which help, page and control the
    // editor gets.
    out_.HelpContext = help;
    out_.Page = page;
    out_.FocusControl = focus;
  }

 private:
  TValidationOutcome& out_;
};

}  // namespace

// Builds the name from the movement's word, "Split" and the direction's name; a through movement
// gives "ThroughSplit" followed by the direction. The result has to match the name of the editor's
// control, or the focus finds nothing.
QString SplitEditName(DirectionIndex direction, MovementIndex movement) {
  return QString::fromLatin1(kMovementWords[movement]) + QStringLiteral("Split") +
         QString::fromLatin1(DirectionNames[direction]);
}

QString LeftPhaseBoxName(DirectionIndex direction) {
  return QStringLiteral("LeftPhase") + QString::fromLatin1(DirectionNames[direction]);
}

// Shows the findings as the detail under the question. Just an explicit Yes counts as consent; any
// other reply returns false.
bool AskFindingsThroughMessageSink(const QStringList& lines, const QString& question, int helpContext) {
  MessageRequest q;
  q.type = mtWarning;
  q.buttons = mbYesNo | btn(mbHelp);
  q.helpContext = helpContext;
  q.text = question;
  q.detail = lines.join(QLatin1Char('\n'));
  return messageSink().ask(q) == mrYes;
}

// Takes the mask of silenced warnings from the user's preferences; the overload below lets a
// caller give its own.
TValidationOutcome ValidateChanges(TIntersectionEditModel& model, bool Exiting) {
  return ValidateChanges(model, Exiting, Preferences().DesktopParams.SuppressedWarnings);
}

// Runs the checks in order and asks the user last. Without a route or node it returns the
// untouched outcome. A refusal sets Accepted to false; Lines can hold findings even when no box
// was shown, because they had been accepted before. Exiting changes the wording of the questions
// and is passed on to the distance check.
TValidationOutcome ValidateChanges(TIntersectionEditModel& model, bool Exiting, uint16_t suppressed) {
  TValidationOutcome out;
  Findings findings(out);
  TDiagramRoute* route = model.Route();
  IntersectionLink* node = model.Node();
  if (!route || !node) return out;
  const ArterialRecord& artery = route->ArterialParameters;
  // One copy serves all the timing checks, so they judge the same values. st and plan refer into
  // it and stay valid until the return.
  const TPseudoStaticIntersectRecord copy = model.MakeWorkingCopy();
  const TIntersectStaticRecord& st = copy.IntersectStatic;
  const TIntersectTimingPlanRecord& plan = copy.IntersectTimingPlan;
  const double networkCycle = model.NetworkCycleLength();
  const double localCycle = GetLocalCycleLength(artery, st, plan, networkCycle);
  const QString forwardThrough = SplitEditName(DIRight, Through);

  // The controller the node runs on: where it runs other nodes too, its
  // rings are theirs together (a node alone may run part of them), and the
  // splits' sum is read over the controller as the rule check reads it.
  std::vector<ControllerMember> members;
  if (node->IntersectionParameters) members = ControllerMembersOf(route, node);
  const bool severalNodes = members.size() > 1;
  // Plans that applying would also write to the controller's other nodes; with none pending, the
  // edited node is the one that changes.
  const std::vector<ControllerVCSplits::Member> pending =
      node->IntersectionParameters ? model.PendingControllerPlans(plan) : std::vector<ControllerVCSplits::Member>{};
  // The controller's nodes as stored and as the apply leaves them.
  ControllerPlanSnapshot stock, changed;
  // The snapshots are filled just for the cases that read them below: several nodes, or pending
  // plans. Otherwise both stay empty.
  if (severalNodes || !pending.empty()) {
    for (const ControllerMember& m : members) stock.emplace(m.Node, RecordsOfNode(m.Route, m.Node));
    // Starts as the stored state, then takes the edited records of this node and the pending
    // plans. Pending plans of nodes outside the controller are passed over, since indexing would
    // add a new entry for them.
    changed = stock;
    changed[node].Static = st;
    changed[node].Plan = plan;
    for (const ControllerVCSplits::Member& m : pending)
      if (changed.count(m.Node)) changed[m.Node].Plan = m.Plan;
  }

  // Splits' sum.
  std::vector<QString> sumTold;  // the controller's ring texts given with it
  if (shown(suppressed, SWSplitsSumNotCycleLength)) {
    QString detail;
    // The phases of legs an import left out keep their part of the cycle.
    static const std::vector<TLeftOutPhaseRecord> none;
    // Both branches name an existing list, so the reference binds to it without a copy.
    const auto& leftOut = node->IntersectionParameters ? node->IntersectionParameters->LeftOutPhase : none;
    const bool sumOK = SplitsAddUpOK(artery, st, plan, networkCycle, leftOut, detail);
    if (severalNodes) {
      // The node's own sum counts only where the controller's rings, read
      // as the rule check reads them, do not fill the cycle either; those
      // are what is told.
      QString rings;
      if (!sumOK)
        for (const PlanRuleBreak& b : CheckControllerWith(members, changed).Breaks)
          if (b.Rule == PlanRule::RingFillsCycle) {
            rings += b.Text + QStringLiteral("\r\n");
            // Remembered so that the rule check further down does not tell the same ring a second
            // time.
            sumTold.push_back(b.Text);
          }
      if (!rings.isEmpty())
        findings.add(QStringLiteral("Splits' sum is not equal to the cycle length.\r\n") + rings, kSplitsSumHelp,
                     kEditorTimingsPage, forwardThrough);
    } else if (!sumOK) {
      findings.add(
          QStringLiteral("Splits' sum is not equal to the cycle length.\r\n") + detail + QStringLiteral("\r\n"),
          kSplitsSumHelp, kEditorTimingsPage, forwardThrough);
    }
  }

  // The rules a controller's plan keeps (rings that fill the cycle and meet
  // at the barriers, minimums, the phases of legs left out): what the edit
  // breaks that the stored plan did not.
  if (shown(suppressed, SWSplitsSumNotCycleLength) && node->IntersectionParameters) {
    // Breaks before and after the edit. Comparing them keeps faults that were already stored from
    // being blamed on this edit.
    std::vector<PlanRuleBreak> was, now;
    if (pending.empty()) {
      // Without pending plans the node is checked by itself, also when its controller runs others.
      // The edited view differs from the stored one in its Static and Plan pointers alone, so any
      // new break comes from the edit.
      const ControllerNodeRecords stored = RecordsOfNode(route, node);
      ControllerNodePlan edited = stored.View();
      edited.Static = &st;
      edited.Plan = &plan;
      const std::vector<ControllerNodePlan> before{stored.View()}, after{edited};
      was = CheckControllerPlan(before);
      now = CheckControllerPlan(after, &before);
    } else {
      // Set V/C Splits gave the controller's other nodes plans too: the
      // controller is checked as the apply leaves it.
      was = CheckControllerWith(members, stock).Breaks;
      now = CheckControllerWith(members, changed, &stock).Breaks;
    }
    QString text;
    for (const PlanRuleBreak& b : now) {
      // A break counts as old when both rule and text match. If the edit changes the wording, it
      // is told again as new.
      const bool old = std::any_of(was.begin(), was.end(),
                                   [&b](const PlanRuleBreak& w) { return w.Rule == b.Rule && w.Text == b.Text; });
      const bool toldWithSum = std::find(sumTold.begin(), sumTold.end(), b.Text) != sumTold.end();
      if (!old && !toldWithSum) text += b.Text + QStringLiteral("\r\n");
    }
    if (!text.isEmpty())
      findings.add(QString::fromLatin1(kControllerCannotRunSplits) + QStringLiteral("\r\n") + text, kSplitsSumHelp,
                   kEditorTimingsPage, forwardThrough);
  }

  // Per approach: yellow trap, clearances, minimum splits.
  for (int di = 0; di < kDirectionCount; ++di) {
    const auto d = DirectionIndex(di);
    if (shown(suppressed, SWYellowTrap) && IsYellowTrapHazard(st, plan, d)) {
      // With a lead plus lag sequence the lagging turn is the separate LagLeftTurn movement; in
      // other sequences it is the ordinary left turn. The finding pairs it with the permitted left
      // turn of the opposite approach.
      const MovementIndex lagging =
          plan.ApproachData[d].ApproachWide.LeftPhaseSeq == LeadPlusLag ? LagLeftTurn : LeftTurn;
      findings.add(Format(QStringLiteral("The permitted %s is followed by a lagging, protected %s.\r\nThis can create "
                                         "a \"yellow trap\" and is often prohibited due to safety concerns.\r\n"),
                          {FullMovementName(artery, st, OppositeDirection[d], LeftTurn, false),
                           FullMovementName(artery, st, d, lagging, true)}),
                   kTimingHelp, kEditorTimingsPage, LeftPhaseBoxName(d));
    }
    for (int mi = 0; mi < kMovementCount; ++mi) {
      const auto m = MovementIndex(mi);
      const TMovementStaticRecord& ms = st.ApproachData[d].MovementData[m];
      // Two independent permissions are read from these bits: one silences both clearance checks
      // of the movement, the other its minimum-split check.
      const uint8_t allow = plan.ApproachData[d].MovementData[m].MovementTimingOptions;
      // Splits are stored as percent of the cycle: 25 percent of an 80 s local cycle is 20 s. Used
      // in the messages; the checks themselves are left to ClearanceTimeOK.
      const double splitSec = localCycle * plan.ApproachData[d].MovementData[m].Split / 100.0;
      const QString focus = SplitEditName(d, m);
      const bool clearanceAllowed = allow & kMovementOptionClearanceOverrides;
      if (shown(suppressed, SWClearanceExceedsSplit) && !clearanceAllowed) {
        // For example, 4 s yellow, 1.5 s all red and no flasher lag need 5.5 s.
        const double c = double(ms.YellowTime) + ms.AllRedTime + ms.AdvanceWarningFlasherLagTime;
        if (!ClearanceTimeOK(route, node, st, networkCycle, plan, d, m, c))
          findings.add(Format(QStringLiteral("The total Yellow + All Red clearance time (%.1f seconds) exceeds the "
                                             "split for the %s (%.1f seconds).\r\n"),
                              {c, FullMovementName(artery, st, d, m, true), splitSec}),
                       kTimingHelp, kEditorTimingsPage, focus);
      }
      if (shown(suppressed, SWPedestrianClearanceExceedsSplit) && !clearanceAllowed) {
        // Walk with flashing don't walk and the flasher lag are not added up; the longer counts.
        // Walk 7, flashing 12, lag 3, yellow 4 and all red 2 give max(19, 3) + 6 = 25 s.
        const double w =
            std::max(double(ms.WalkTime) + ms.FlashingDontWalkTime, double(ms.AdvanceWarningFlasherLagTime)) +
            ms.YellowTime + ms.AllRedTime;
        if (!ClearanceTimeOK(route, node, st, networkCycle, plan, d, m, w))
          findings.add(Format(QStringLiteral("The Walk + Flashing Don't Walk + Yellow + All Red clearance time (%.1f "
                                             "seconds) exceeds the split for the %s (%.1f seconds).\r\n"),
                              {w, FullMovementName(artery, st, d, m, true), splitSec}),
                       kTimingHelp, kEditorTimingsPage, focus);
      }
      // The minimum split goes through the same test as the clearances, as the time that has to
      // fit.
      if (shown(suppressed, SWSplitBelowMinimum) && !(allow & kMovementOptionMinimumSplitOverrides) &&
          !ClearanceTimeOK(route, node, st, networkCycle, plan, d, m, ms.MinimumSplit))
        findings.add(Format(QStringLiteral("The split (%.1f seconds) is less than the minimum split (%.1f seconds) "
                                           "for the %s.\r\n"),
                            {splitSec, double(ms.MinimumSplit), FullMovementName(artery, st, d, m, true)}),
                     kTimingHelp, kEditorTimingsPage, focus);
    }
  }

  // Movements sharing a phase number with different clearances.
  if (shown(suppressed, SWSamePhaseDifferentClearance)) {
    struct Used {
      DirectionIndex d;
      MovementIndex m;
    };
    // Movements with phase number 0 have no phase to share and are left out, as are those the
    // intersection does not use.
    std::vector<Used> used;
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        if (st.ApproachData[d].MovementData[m].PhaseNumber != 0 &&
            MovementIsUsed(route, node, st, plan, DirectionIndex(d), MovementIndex(m)))
          used.push_back({DirectionIndex(d), MovementIndex(m)});
    // j starts after i, so each pair is compared once and no movement with itself. Three movements
    // on one phase with three different clearances give three findings.
    for (size_t i = 0; i < used.size(); ++i)
      for (size_t j = i + 1; j < used.size(); ++j) {
        const TMovementStaticRecord& a = st.ApproachData[used[i].d].MovementData[used[i].m];
        const TMovementStaticRecord& b = st.ApproachData[used[j].d].MovementData[used[j].m];
        if (a.PhaseNumber != b.PhaseNumber) continue;
        // The times are compared exactly, so 4.0 and 4.1 s already differ. Walk and flashing don't
        // walk times may differ freely.
        if (a.YellowTime == b.YellowTime && a.AllRedTime == b.AllRedTime &&
            a.AdvanceWarningFlasherLagTime == b.AdvanceWarningFlasherLagTime)
          continue;
        findings.add(Format(QStringLiteral("There are different clearance times for the %s and the %s, but their "
                                           "phase numbers are the same.\r\n"),
                            {FullMovementName(artery, st, used[i].d, used[i].m, false),
                             FullMovementName(artery, st, used[j].d, used[j].m, true)}),
                     kTimingHelp, kEditorTimingsPage, SplitEditName(used[i].d, used[i].m));
      }
  }

  // Split scaling rules per ring.
  {
    // The masks are compared with the whole set of a ring's rules, not tested bit by bit: a single
    // freely scaled split in the ring adds its own bit and neither finding appears. A ring with
    // fixed percentages alone matches neither mask.
    constexpr uint8_t fixedSeconds = 1u << SFFixedSeconds;
    constexpr uint8_t fixedMix = (1u << SFFixedSeconds) | (1u << SFFixedPercentage);
    uint8_t rules[2] = {};
    // Ring 1 holds the Right and Into approaches, ring 2 Left and OutOf.
    GetSplitsScalingRules(plan, directionSet(DIRight, DIInto), rules[0]);
    GetSplitsScalingRules(plan, directionSet(DILeft, DIOutof), rules[1]);
    // Focuses the through split of the first ring that matches. It is called just after one of the
    // two has matched, so falling back to DILeft is then right.
    auto focusFor = [&](uint8_t wanted) { return SplitEditName(rules[0] == wanted ? DIRight : DILeft, Through); };
    if (shown(suppressed, SWAllSplitsFixedSeconds) && (rules[0] == fixedSeconds || rules[1] == fixedSeconds))
      findings.add(QStringLiteral("All splits in at least one ring are specified as \"fixed seconds\".\r\nIf you "
                                  "should change the cycle length, this is the same as having no splits fixed!"),
                   kScalingHelp, kEditorTimingsPage, focusFor(fixedSeconds));
    if (shown(suppressed, SWFixedSplitsMixture) && (rules[0] == fixedMix || rules[1] == fixedMix))
      findings.add(QStringLiteral("The splits in at least one ring are specified as a combination of \"fixed "
                                  "seconds\" and \"fixed percentage\", with no splits \"freely scaled.\"\r\nIf you "
                                  "should change the cycle length, this will cause the splits to no longer sum to "
                                  "the cycle length!"),
                   kScalingHelp, kEditorTimingsPage, focusFor(fixedMix));
  }

  // Geographic checks of a measured intersection.
  const bool measured = averagePosition(*route, node);
  if (measured) {
    const int diagramIndex = Diagrams().IndexOf(route);
    // Measurements can move to both neighbours, but this node's undo entry is added once, before
    // the first move, so that it covers both.
    bool ownUndoPushed = false;
    IntersectionLink* tooClose = nullptr;
    for (int side = 0; side < 2; ++side) {
      // An end of the route has no neighbour on that side.
      IntersectionLink* neighbour = node->NextIntersect[side];
      if (!neighbour) continue;
      const bool neighbourMeasured = averagePosition(*route, neighbour);
      // The node's own list, not the working copy: a move agreed to below takes effect at once,
      // whatever is answered to later questions.
      auto& own = node->IntersectionParameters->GPSPosition;
      // This node is averaged again because the previous side may have taken measurements away
      // from it.
      if (neighbourMeasured && averagePosition(*route, node)) {
        const TECRCoordinates mine = pointOf(node->AvgLatitude, node->AvgLongitude);
        const TECRCoordinates theirs = pointOf(neighbour->AvgLatitude, neighbour->AvgLongitude);
        // Indexes into own, in ascending order; the removal below relies on that.
        std::vector<size_t> closer;
        for (size_t i = 0; i < own.size(); ++i) {
          const TECRCoordinates p = pointOf(own[i].Latitude, own[i].Longitude);
          // A measurement equally far from both centroids stays here.
          if (feetBetween(p, mine) > feetBetween(p, theirs)) closer.push_back(i);
        }
        if (!closer.empty() && shown(suppressed, SWMeasurementsNearerNeighbour)) {
          MessageRequest q;
          q.type = mtConfirmation;
          q.buttons = mbYesNo | btn(mbHelp);
          q.helpContext = kGeographicHelp;
          q.text = Format(QStringLiteral("%d of the %d geographic coordinate measurements are closer to the centroid "
                                         "of\r\n\t%s\r\nthan they are this centroid.\r\nThis may mean they belong "
                                         "there and were mistakenly applied to this intersection instead.\r\nWould "
                                         "you like to move these measurements?"),
                          {int(closer.size()), int(own.size()), neighbour->IntersectionParameters->NameOfIntAndID()});
          if (messageSink().ask(q) == mrYes) {
            if (!ownUndoPushed) {
              // Both undo entries are added while the lists are still as they were.
              DocumentUndoList().Add(std::make_unique<TUndoEditIntersectionGPSPosition>(diagramIndex, node));
              ownUndoPushed = true;
            }
            DocumentUndoList().Add(std::make_unique<TUndoEditIntersectionGPSPosition>(diagramIndex, neighbour));
            auto& theirList = neighbour->IntersectionParameters->GPSPosition;
            // Removal runs from the highest index down, so the remaining indexes stay valid: with
            // 1 and 3 to move, taking out 3 first leaves 1 in its place. The neighbour receives
            // them in that reversed order.
            for (auto it = closer.rbegin(); it != closer.rend(); ++it) {
              theirList.push_back(own[*it]);
              own.erase(own.begin() + std::ptrdiff_t(*it));
            }
            // Both centroids are stale after the move and are averaged again before the linked
            // intersections and the path shape follow.
            averagePosition(*route, node);
            averagePosition(*route, neighbour);
            SyncTightLinkedIntersects(route, neighbour);
            route->PathShapeChanged();
          }
        }
      }
      // Asked again rather than reusing neighbourMeasured, since a move changes both centroids and
      // may leave this node without measurements.
      if (averagePosition(*route, neighbour) && averagePosition(*route, node)) {
        const double apart = feetBetween(pointOf(node->AvgLatitude, node->AvgLongitude),
                                         pointOf(neighbour->AvgLatitude, neighbour->AvgLongitude));
        // A distance equal to the tolerance counts as too close. When both neighbours are, the one
        // of the second side is named in the question.
        if (apart <= node->DistanceTolerance) tooClose = neighbour;
      }
    }
    if (tooClose && shown(suppressed, SWWidthEncompassesNeighbour)) {
      QString tolerance;
      GetDistanceString(0, tolerance, node->DistanceTolerance);
      MessageRequest q;
      q.type = mtConfirmation;
      q.buttons = mbYesNo | btn(mbHelp);
      q.helpContext = kGeographicHelp;
      q.text = Format(QStringLiteral("The effective intersection width (or the radius of tolerance) about the "
                                     "geographic coordinates is %s.\r\nThis is large enough that it encompasses the "
                                     "neighboring intersection \"%s\"%s"),
                      {tolerance, tooClose->IntersectionParameters->NameOfIntAndID(),
                       QStringLiteral(", and that usually indicates either a bad measurement or that one or more "
                                      "measurements were taken with the GPS receiver at the neighboring "
                                      "intersection.\r\n")}) +
               QString::fromLatin1(Exiting ? kExitAnywayQuestion : kApplyAnywayQuestion);
      // Anything but Yes stops the validation here, so the findings gathered so far are not put to
      // the user. The focus is cleared because an earlier finding may have named a control on
      // another page.
      if (messageSink().ask(q) != mrYes) {
        out.Accepted = false;
        out.Page = kEditorNamePage;
        out.FocusControl.clear();
        return out;
      }
    }
  }

  // Other intersections with the edited ID far away.
  if (shown(suppressed, SWSameIDFarApart)) {
    TIntersectionWideStaticRecord& wide = node->IntersectionParameters->Static.IntersectionWide;
    const int32_t stored = wide.IDNumber;
    // Puts the stored ID back however the block is left, also through an exception. field must be
    // a reference, or just a copy would be restored.
    struct Restore {
      int32_t& field;
      int32_t value;
      ~Restore() { field = value; }
    } restore{wide.IDNumber, stored};
    // The host is handed the node, not the working copy, so the edited ID stands in the node's
    // record while it looks for others with the same ID.
    wide.IDNumber = st.IntersectionWide.IDNumber;
    const QString warning = IntersectionEditHost().CommonIDGeographicWarning(route, node);
    if (!warning.isEmpty())
      findings.add(warning, kCommonIDHelp, kEditorNamePage, QString::fromLatin1(kIDNumberEditName));
  }

  // Spread of the measurements against the width of the roads.
  if (measured && shown(suppressed, SWLargeMeasurementExtent)) {
    // The widest approach counts, its lane groups added together. Four lanes of 12 feet make 48;
    // with the allowance 142 feet are allowed, and the warning comes above three times that, 426
    // feet.
    double widest = 0;
    for (int d = 0; d < kDirectionCount; ++d) {
      double across = 0;
      for (int g = 0; g < kLaneGroupCount; ++g) {
        const TLaneGroupStaticRecord& lg = node->IntersectionParameters->Static.ApproachData[d].LaneGroupData[g];
        across += double(lg.NumOfLanes) * lg.AverageWidth;
      }
      widest = std::max(widest, across);
    }
    const double allowed = widest + kExtentAllowanceFeet;
    // Averaged anew before MaximumExtent is read, as measurements may have moved to a neighbour
    // above.
    averagePosition(*route, node);
    if (node->MaximumExtent > 3 * allowed) {
      QString extent;
      GetDistanceString(0, extent, node->MaximumExtent);
      findings.add(Format(QStringLiteral("The maximum extent of the geographic coordinates measurements is %s.\r\n%s"),
                          {extent, QStringLiteral("This is pretty large for the given number of lanes and lane width, "
                                                  "and that usually indicates either a bad measurement or that one or "
                                                  "more measurements were taken with the GPS receiver too far away, "
                                                  "perhaps at an adjacent intersection.")}),
                   kGeographicHelp, kEditorNamePage, QString::fromLatin1(kCoordinatesButtonName));
    }
  }

  // A silenced warning also skips the host's check, because the mask is tested first. A refusal
  // returns before the collected findings are shown, with page and focus as the last finding left
  // them.
  if (shown(suppressed, SWStraightLineExceedsDistance) &&
      !IntersectionEditHost().CheckStraightLineDistances(route, node, Exiting)) {
    out.Accepted = false;
    return out;
  }

  if (!out.Lines.isEmpty()) {
    // Indexing by node creates an empty list on the first visit, so nothing counts as accepted
    // yet.
    QStringList& accepted = model.AcceptedFindings[node];
    // Each line has to have been accepted for this node, in any order. A finding whose figures
    // have changed is a different text and brings the box back.
    if (std::all_of(out.Lines.begin(), out.Lines.end(),
                    [&accepted](const QString& line) { return accepted.contains(line); }))
      return out;
    const QString question = QString::fromLatin1(Exiting ? kExitAnywayQuestion : kApplyAnywayQuestion);
    out.BoxShown = true;
    out.Accepted = IntersectionEditHost().ShowFindings(out.Lines, question, out.HelpContext);
    // The list is replaced, not extended: a finding that went away and returns later is asked
    // about again. After a refusal the earlier list stays.
    if (out.Accepted) accepted = out.Lines;
  }
  return out;
}
