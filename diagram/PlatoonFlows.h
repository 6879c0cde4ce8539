#pragma once
// The traffic model behind platoon-progression diagrams: a cyclic,
// time-stepped model of arrivals, service (capacity while green) and
// departures at each intersection, the spreading of platoons along a link
// (Robertson dispersion), the permitted left-turn and right-turn-on-red
// service that feed turning traffic into the artery, the density classes of
// the capacity and the walk of a queue that forms in red and discharges at
// the service rate. Nothing here draws; PlatoonFlowDrawing turns the results
// into polygons.
//
// Time steps: a network cycle has 60 steps. Arrays hold one value per step,
// a flow rate in vehicles per hour; step numbers given to and returned by the
// routines are 1-based (step s is element s - 1), and every index is wrapped
// into the period, which never exceeds 720 steps.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "model/SaturationFlow.h"

class TDiagramRoute;
struct IntersectionLink;

inline constexpr int kStepsPerNetworkCycle = 60;
inline constexpr int kMaxFlowPeriod = 720;

using FlowSteps = std::array<int32_t, kMaxFlowPeriod>;

// Arrivals, service and departures of one modelled flow.
struct FlowArray {
  FlowSteps Arrivals{};
  FlowSteps Service{};
  FlowSteps Departures{};
};

// Half-to-even rounding into a flow value; NaN gives 0, the ends of the
// 32-bit range hold.
int32_t RoundFlow(double v);

// Step 1..period of any integer (cyclic).
int WrapStep(int64_t step, int period);

// Steps of a local cycle: round(local x 60 / network cycle), held within
// 1..720 so that the wrap into 1..m never divides by zero and a local cycle
// of more than twelve network cycles cannot run past the arrays.
int LocalStepCount(double localCycle, double networkCycle);

// The period after an intersection of m steps joins: the least common
// multiple of both, at most 720 steps.
int ExtendedFlowPeriod(int period, int m);

// Repeats steps 1..oldPeriod up to newPeriod (both within 1..720).
void RepeatFlowSteps(FlowSteps& steps, int oldPeriod, int newPeriod);
void RepeatFlowArray(FlowArray& flow, int oldPeriod, int newPeriod);

// ---------------------------------------------------------------------------
// Green intervals

// The steps of one green interval in a local cycle of m steps: from First
// (1..m) through First + Count (wrapped), that is Count + 1 steps. None when
// the split is not positive.
struct GreenInterval {
  bool Empty = true;
  int First = 1;
  int Count = 0;
};

// greenStart and split in percent of the local cycle; start-up lost time and
// clearance (yellow + all red - green extension) in seconds.
GreenInterval GreenIntervalSteps(int m, double greenStartPercent, double startUpLostSec, double splitPercent,
                                 double clearanceSec, double localCycle);

// Permitted left turns against opposing departures v (per step):
// min(sL, round(exp(c x v^a) x sL)).
struct PermittedLeftModel {
  const FlowSteps* OpposingDepartures = nullptr;
  double A = 0;
  double C = 0;
};

// (a, c) by the opposing through lanes and speed (mph).
void PermittedLeftCoefficients(int opposingThroughLanes, double opposingSpeedMph, double& a, double& c);
int32_t PermittedLeftService(int32_t satFlow, int32_t opposingFlow, double a, double c);
// sR - round(0.22 x (opposing left departures + main departures)), within 0..sR.
int32_t RightTurnOnRedService(int32_t satFlow, int32_t opposingLeftDepartures, int32_t mainDepartures);

// Sets the interval's steps of service to the saturation flow, or to the
// permitted-left service when a model is given.
void AddGoFlow(FlowSteps& service, int m, const GreenInterval& interval, int32_t satFlow,
               const PermittedLeftModel* permitted = nullptr);

// ---------------------------------------------------------------------------
// One intersection as the flow model sees it (current timing plan)

struct FlowIntersection {
  const ArterialRecord* Arterial = nullptr;
  const TIntersectStaticRecord* Static = nullptr;
  const TIntersectTimingPlanRecord* Plan = nullptr;
  double NetworkCycle = 0;
  double LocalCycle = 1;              // seconds, at least 1
  int Steps = kStepsPerNetworkCycle;  // m
  double StartOffsetPercent = 0;      // local cycle start offset, percent of the local cycle
  bool LeftHandDrive = false;
  LaneGroupTiming Timing;

  bool valid() const { return Arterial && Static && Plan; }
};

FlowIntersection MakeFlowIntersection(const ArterialRecord& arterial, const TIntersectStaticRecord& stat,
                                      const TIntersectTimingPlanRecord& plan, double networkCycle,
                                      double startOffsetSec, bool leftHandDrive);
// From a diagram's node in the document's current plan; invalid when the node
// has no record of that plan.
FlowIntersection MakeFlowIntersection(TDiagramRoute& route, IntersectionLink& node);

// The approaches whose left turns (entry 0) and right turns (entry 1) join
// direction d, mirrored under left-hand drive.
void FeedingApproaches(DirectionIndex d, bool leftHandDrive, DirectionIndex& leftFrom, DirectionIndex& rightFrom);
// The direction that a lane group's traffic of approach b joins.
DirectionIndex JoinedDirection(DirectionIndex b, LaneGroupIndex laneGroup, bool leftHandDrive);

// Speed (mph) the flows of approach d move at: posted when the artery's flow
// speed choice for d is the posted speed limit, else the design speed.
double FlowSpeedOf(const ArterialRecord& arterial, const TIntersectTimingPlanRecord& plan, DirectionIndex d);

// round(volume x volume multiplier) of a lane group.
int32_t AdjustedVolume(const TIntersectTimingPlanRecord& plan, DirectionIndex d, LaneGroupIndex g);

// Fills flow.Service (steps 1..period) for a lane group of approach b.
// keepTurnsInThrough: turning shares stay in the through group (queues).
// mainDepartures: the main array's departures, read by the right-turn-on-red
// model (null: none).
void GetGoFlow(const FlowIntersection& x, DirectionIndex b, FlowArray& flow, int period, bool keepTurnsInThrough,
               LaneGroupIndex laneGroup, const FlowSteps* mainDepartures = nullptr);

// ---------------------------------------------------------------------------
// Queues and departures

// The step a queue count starts from: among the first red steps, the one
// whose walk of one period leaves the smallest residual (the first on ties);
// step 1 with residual and maximum 0 when there is none.
int ZeroQueueTimeStep(const FlowArray& flow, int period, int64_t& residual, int64_t& maxQueue);
// Departures from arrivals and service over one period; the start step.
int GetOutFlow(FlowArray& flow, int period);

// ---------------------------------------------------------------------------
// Dispersion

struct DispersionParameters {
  double SpeedMph = 0;
  double NetworkCycle = 0;
  double DispersionFactor = 0;  // Robertson's alpha
  double DispersionTimeSec = 0;
};

// Travel time factor b (0.8 x travel time in steps) over a distance.
double DispersionTravelSteps(const DispersionParameters& p, double distanceFt);
// One pass of Robertson's recursion with smoothing factor F and lag b steps,
// in its cyclic steady state (the volume of a period is kept).
void RobertsonPass(const FlowSteps& in, FlowSteps& out, int period, double b, double F);
// Platoon dispersion over distanceFt: dispersed over at most the distance of
// the dispersion time, only shifted beyond it. A speed or cycle that is not
// positive copies the flow unchanged.
void DisperseFlow(const FlowSteps& in, FlowSteps& out, int period, double distanceFt, const DispersionParameters& p);

// The input of Robertson's recursion as it reads it: from the step where
// two neighbouring steps carry the least (Start, 1-based), one period.
struct RobertsonInput {
  int Period = kStepsPerNetworkCycle;
  int Start = 1;
  std::array<double, kMaxFlowPeriod> FromStart;  // steps 1..Period only
};
RobertsonInput PrepareRobertsonInput(const FlowSteps& in, int period);
void RobertsonPass(const RobertsonInput& in, FlowSteps& out, double b, double F);

// One flow dispersed over many distances (the columns of a link, the moving
// back of a queue), what does not depend on the distance worked out once:
// Disperse gives what DisperseFlow gives.
class FlowDisperser {
 public:
  FlowDisperser(const FlowSteps& in, int period, const DispersionParameters& p);
  void Disperse(double distanceFt, FlowSteps& out) const;

 private:
  int period_;
  DispersionParameters p_;
  bool moving_ = false;
  double alpha_ = 0, reach_ = 0;
  FlowSteps in_;  // steps 1..period, kept only when the flow does not move
  RobertsonInput prepared_;
  mutable std::unique_ptr<RobertsonInput> beyondReach_;  // after the reach's pass
};

// ---------------------------------------------------------------------------
// Density classes and colours

// round(i x w / 5).
int32_t DensityClassBound(int32_t w, int i);
// 0..5: the number of bounds the flow reaches.
int DensityClass(int32_t flow, int32_t w);
// Position 0..1 of a flow within its class (class 5 against a sixth bound).
double PositionInClass(double flow, int32_t w, int cls);
// Class of a queue discharge at capacity: (w div 5 + 5 cap - 1) div w,
// 5 when w < 1, held within 0..5.
int QueueDischargeClass(int32_t w, int32_t capacity);
// round(w / 25).
int32_t RedispersionThreshold(int32_t w);
// Per channel round(f x c1 + (1 - f) x c2) of 0x00BBGGRR colours.
TColor InterpolatedColor(TColor c1, TColor c2, double fraction);

// ---------------------------------------------------------------------------
// The queue of one lane group over a period

struct QueueWalkInput {
  const FlowSteps* Arrivals = nullptr;  // the lane group's arrivals at the stop line
  const FlowSteps* Service = nullptr;
  const FlowSteps* UpstreamFlow = nullptr;  // its share of the upstream departures; null: no re-dispersion
  int Period = kStepsPerNetworkCycle;
  int StartStep = 1;
  double VehicleTime = 0;       // t = (feet per vehicle / 5280) / (lanes x speed)
  double QueueFeetPerUnit = 0;  // feet of queue per vph held one step
  double LinkLengthFt = 0;
  int32_t RedispersionThreshold = 0;
  DispersionParameters Dispersion;
};

// After step Step of the walk (Index 0..period-1 from the start): the queue
// back and discharge front, feet upstream of the stop line.
struct QueueState {
  int Step = 1;
  double BackFt = 0;
  double FrontFt = 0;
  bool Standing = false;
};

struct QueueDischarge {
  int StartIndex = 0;  // walk index of the first step with service
  int ClearIndex = 0;  // walk index at which the queue cleared
  double FarthestBackFt = 0;
};

struct QueueWalk {
  std::vector<QueueState> States;  // one per step of the period, in walk order
  std::vector<QueueDischarge> Discharges;
};

// A step's rate as counted at the moving back of the queue, r / (1 - r t).
// The divisor is held at 0.1 or more: at high flows and low speeds r t
// reaches 1 and the count would be infinite or negative.
int32_t QueueCountedRate(int32_t rate, double vehicleTime);
inline constexpr double kMinQueueCountDivisor = 0.1;

QueueWalk WalkQueue(const QueueWalkInput& in);

// ---------------------------------------------------------------------------
// Queue set-up at an intersection

struct LaneGroupFlows {
  LaneGroupValues Lanes{};
  FlowArray Flow[kLaneGroupCount];
  FlowSteps Upstream[kLaneGroupCount];
};

// Scales arrivals and departures so that the arrivals' mean is the approach's
// adjusted through volume; false (nothing changed) when the arrivals sum to
// nothing.
bool ScaleToApproachVolume(FlowArray& main, int period, double approachVolume);
// Shares the main arrivals and departures among the approach's lane groups by
// their lanes and computes each group's service (turns kept in through).
void ShareAmongLaneGroups(const FlowIntersection& y, DirectionIndex d, const FlowArray& main, int period,
                          LaneGroupFlows& groups);
// The stored choice (0..2), or the group with lanes whose maximum queue per
// lane is largest (the first on ties); -1 when no group has lanes.
int QueuedLaneGroup(const LaneGroupFlows& groups, int period, int storedChoice);
