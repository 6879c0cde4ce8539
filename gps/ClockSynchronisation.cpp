/*
 * Turns a typed or clicked moment into the real-time instant of the current timing plan's cycle
 * reference and stores it in that plan. For a click, SynchronizationClickTime supplies the time,
 * corrected by a receiver when one can be used, and SynchronizeClocksAt shifts it back through
 * CycleReferenceBefore. It reads the target from the plan, so StoreNetworkGPSParameters has to
 * have put it there first. Both storing functions then redraw the diagrams.
 */
#include "gps/ClockSynchronisation.h"

#include "gps/GPSReceiver.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "model/OffsetReferences.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"

namespace {

void clockSyncWarning(const QString& text) {
  MessageRequest request;
  request.text = text;
  request.type = mtWarning;
  request.buttons = btn(mbOK) | btn(mbHelp);
  request.helpContext = kClocksHelpContext;
  messageSink().ask(request);
}

void clockSyncRedrawDiagrams() {
  for (int d = 0; d < Diagrams().Count(); ++d)
    if (TDiagramRoute* route = Diagrams().At(d)) {
      route->NotifyCycleCountChanged();
      route->RedrawDiagram();
    }
}

}  // namespace

TDateTime DefaultSynchDate(const QDate& today) {
  TDateTime value = 0;
  TryEncodeDate(today.year() - 1, 1, 1, value);
  return value;
}

void StoreNetworkGPSParameters(const TSynchTarget& Target, TDateTime DisplayedSynchDateTime) {
  DocumentContext& doc = Doc();
  const int current = doc.NetworkStatic.CurrentTimingPlan;
  // Without a valid current plan nothing is stored and nothing redrawn.
  if (current < 0 || current >= doc.timingPlanCount()) return;
  TNetworkTimingPlanRecord& plan = doc.NetworkTimingPlan[size_t(current)];
  plan.SynchedDateTime = DisplayedSynchDateTime != 0 ? DisplayedSynchDateTime : 0;
  plan.SynchedStartPhase = Target.StartPhase;
  plan.SynchedMovement = Target.Movement;
  plan.SynchedArtOrientation = Target.Orientation;
  plan.SynchedIntersection = Target.Intersection;
  plan.SynchedDiagram = Target.Diagram;
  // Runs after the current plan is filled, because the other plans take their target from it.
  for (TNetworkTimingPlanRecord& other : doc.NetworkTimingPlan)
    if (&other != &plan) CopySynchReferenceIfDefault(other, plan);
  clockSyncRedrawDiagrams();
}

TDateTime SynchronizationClickTime(TGPSReceiver* Receiver) {
  // The PC time is the fallback: the chain below stops at the first condition that fails and
  // leaves it uncorrected. The order matters, since gps and fixArrived must be filled before
  // ClockCorrectionFor compares them. Its result is in days, as it is added to a TDateTime.
  const QDateTime pcNow = systemClock().CurrentUtc();
  TDateTime t = UtcToDateTime(pcNow);
  TDateTime gps = 0, fixArrived = 0;
  double correction = 0;
  // A receiver date no week rollover brings near the PC clock is not the time.
  if (Receiver && Receiver->Status() == GSTracking && Receiver->GetCurrentUTC(gps) &&
      TrySystemTimeToDateTime(Receiver->SystemTimeAtCurrentUTC(), fixArrived) &&
      ClockCorrectionFor(gps, fixArrived, correction))
    t += correction;
  return t;
}

TDateTime CycleReferenceBefore(TDateTime T, double LocalCycle, double BeginThrough, double a, double b) {
  // 8,640,000 is 86,400 seconds a day times 100 percent, so the shift comes out in days. With a 90
  // s cycle and p = 25 the result lies 22.5 s before T.
  const double p = NormalizedPercent(BeginThrough + a - b);
  return T - LocalCycle * p / 8640000.0;
}

bool SynchronizeClocksAt(TDateTime T, TDateTime& Stored) {
  DocumentContext& doc = Doc();
  const int current = doc.NetworkStatic.CurrentTimingPlan;
  if (current < 0 || current >= doc.timingPlanCount()) return false;
  TNetworkTimingPlanRecord& plan = doc.NetworkTimingPlan[size_t(current)];
  TDiagramRoute* route = plan.SynchedDiagram >= 0 && plan.SynchedDiagram < Diagrams().Count()
                             ? Diagrams().At(plan.SynchedDiagram)
                             : nullptr;
  IntersectionLink* node = route ? IntersectPointer(plan.SynchedDiagram, SynchedIntersectionNumber(plan)) : nullptr;
  const TIntersectTimingPlanRecord* timing = node ? CurrentPlanOf(node) : nullptr;
  // Without a diagram, node, timing record or parameters there is nothing to work back from, and T
  // is stored as it came.
  if (route && node && timing && node->IntersectionParameters) {
    const ArterialRecord& art = route->ArterialParameters;
    const TIntersectStaticRecord& st = node->IntersectionParameters->Static;
    const ArtOrientationIndex right = GetOrientationOfRightAt(art, st);
    if (!IsCompassOrientation(right)) {
      clockSyncWarning(Format(QStringLiteral("You must specify the arterial orientation (North, South, etc.) for %s "
                                             "before you can synchronize to the clock of a signal along that artery."),
                              {route->GetCaption()}));
      return false;
    }
    // The through movement of the right direction is the reference; where it is not served, the
    // left one takes its place.
    DirectionIndex reference = DIRight;
    if (GetMovementDesignation(art, st, *timing, DIRight, Through) == kMovementNotServed) reference = DILeft;
    // Finds which direction of this artery has the stored compass orientation; DIRight stays when
    // none matches.
    DirectionIndex chosen = DIRight;
    for (int d = 0; d < kDirectionCount; ++d)
      if (CompassTable[right][d] == plan.SynchedArtOrientation) chosen = DirectionIndex(d);
    const double cycle = plan.CycleLength;
    // a is the offset of the interval the user watched, b that of green for the reference through
    // movement; their difference places the click within the cycle.
    double a = 0, b = 0;
    const bool haveA =
        GetMovementOffset(art, st, *timing, cycle, int(plan.SynchedStartPhase), chosen, plan.SynchedMovement, a);
    const bool haveB = GetMovementOffset(art, st, *timing, cycle, int(SPGreen), reference, Through, b);
    if (haveA && haveB) {
      T = CycleReferenceBefore(T, GetLocalCycleLength(art, st, *timing, cycle),
                               BeginThroughOffset(art, st, *timing, cycle, DIRight, true), a, b);
    } else {
      clockSyncWarning(Format(
          QStringLiteral("There is no %s phase at %s of \"%s\".\r\nSynchronizing to the network-wide reference time "
                         "(the zero-offset point) instead."),
          {FullMovementName(art, st, chosen, plan.SynchedMovement, false),
           node->IntersectionParameters->NameOfIntAndID(), route->GetCaption()}));
    }
  }
  plan.SynchedDateTime = T;
  Stored = T;
  clockSyncRedrawDiagrams();
  doc.DocumentSaved = false;
  return true;
}
