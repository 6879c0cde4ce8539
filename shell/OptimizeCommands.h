#pragma once
// The Optimize menu's commands on the focus diagram and the network: the
// optimizer dialog and its run, fine tuning, and the timing-plan transition.
class TCorvantaMainForm;

// "&Optimize Offsets, etc....": the optimizer dialog of the focus diagram;
// accepted, the optimizer runs with a progress dialog that can cancel it.
void OptimizeOffsetsCommand(TCorvantaMainForm& Form);
// "&Fine Tune Offsets": fine tuning of the focus diagram, one undo step.
void FineTuneOffsetsCommand(TCorvantaMainForm& Form);
// "&Minimize Timing Plan Transition...": the transition dialog, when there
// is a diagram.
void OptimizeTimingPlanTransitionCommand(TCorvantaMainForm& Form);
