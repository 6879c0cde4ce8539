#pragma once
// The value rules of the diagram pop-up menu, free of windows: how a click on
// a family's parent item (its shortcut) steps a value, which left-turn phase
// sequence pair a phase-sequence item chooses and whether the approach locks
// allow it, and how the phase-sequence sub-menu is laid out for a pair.
#include <QString>
#include <array>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

// A parent click steps a value of n choices: (value + 1) mod n.
int NextPopupValue(int value, int n);
// The band action after a parent click: at the intersection where the band
// direction starts Start and Stop alternate, elsewhere the next of the eight.
BandActionIndex NextBandAction(BandActionIndex value, bool atStartIntersection);

// The phase-sequence pair an item chooses: S for the menu's approach, O for
// the opposite one.
struct TPhaseSequenceChoice {
  SequenceIndex S = None;
  SequenceIndex O = None;
  bool Allowed = false;
};
// tag < 0: the parent item (the toggle LL -> Ll -> lL -> ll -> LL); else the
// child with that tag. lockA and lockO: the approaches' sequence locks.
TPhaseSequenceChoice GetPhaseSequenceChoice(int tag, SequenceIndex S0, SequenceIndex O0, TPhaseSequenceLockIndex lockA,
                                            TPhaseSequenceLockIndex lockO);

// The phase-sequence sub-menu for a pair: which of its four items show, the
// one checked (-1: none) and their captions.
struct TPhaseSequenceMenuLayout {
  std::array<bool, 4> Visible{true, true, false, false};
  int Checked = -1;
  std::array<QString, 4> Captions{QStringLiteral("LL"), QStringLiteral("Ll"), QStringLiteral("lL"),
                                  QStringLiteral("ll")};
};
TPhaseSequenceMenuLayout PhaseSequenceMenuLayout(SequenceIndex S0, SequenceIndex O0);

// The sequence has a lead or lag choice (not None or Lead+Lag).
bool HasPhaseSequenceChoice(SequenceIndex s);

// Captions of the pop-up's item families.
inline constexpr const char* kBandActionItemCaptions[kBandActionCount] = {
    "&Continue", "&Start", "Sto&p", "&Taper", "T&aper/Start", "C&lip", "Cl&ip/Start", "Clip && Sta&rt"};
inline constexpr const char* kQueueItemCaptions[4] = {"&Through", "&Left-Turn", "&Right-Turn", "&Maximum"};
inline constexpr const char* kFlowItemCaptions[kShowFlowCount] = {"&All Cycles", "A&lternating Cycles",
                                                                  "Alternate &2 Cycles", "&No Cycles"};
inline constexpr const char* kDiagramTypeItemCaptions[kDiagramTypeCount] = {"&Time-Space", "&Platoon-Progression",
                                                                            "Time-&Location"};
// (The offset-reference items read OffsetReferenceLabels, the cycle-length
// items AdjustCycLenLabels.)
// "&%s (= %.0f sec)" and its hint.
QString CycleLengthItemCaption(int tag, double networkCycle);
QString CycleLengthItemHint(int tag, double localCycle);

class TDiagramRoute;

// Steps the diagram's type (tag < 0: Time-Space, Platoon-Progression,
// Time-Location, Time-Space) or sets it to tag, undoable; false when nothing
// changed.
bool ToggleDiagramType(TDiagramRoute* route, int tag);
