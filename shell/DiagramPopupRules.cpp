/*
 * Works out which value a pop-up menu click leads to, and how the phase-sequence sub-menu looks
 * for a given pair. Except for ToggleDiagramType, the functions only take values and return a
 * result, so a caller can check that result before it touches the model. Where a value is chosen,
 * a negative tag steps on from the current one and other tags pick an item directly.
 */
#include "shell/DiagramPopupRules.h"

#include <memory>

#include "documents/UndoDiagramOperations.h"
#include "documents/UndoList.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/ShellServices.h"
#include "platform/Delphi.h"
#include "shell/MainWindow.h"

// With 8 choices 7 wraps to 0; an empty family (n of 0) gives 0 instead of dividing by zero.
int NextPopupValue(int value, int n) { return n > 0 ? (value + 1) % n : 0; }

BandActionIndex NextBandAction(BandActionIndex value, bool atStartIntersection) {
  // Any action other than Start goes to Start first, so only Start itself leads to Stop.
  if (atStartIntersection) return value != BAStart ? BAStart : BAStop;
  return BandActionIndex(NextPopupValue(value, kBandActionCount));
}

bool HasPhaseSequenceChoice(SequenceIndex s) { return s != None && s != LeadPlusLag && s < kSequenceCount; }

namespace {

// Values without a lead or lag side come back unchanged, which lets the toggle run on a pair where
// just one approach has a choice.
SequenceIndex swappedLeadLag(SequenceIndex s) {
  switch (s) {
    case Lead:
      return Lag;
    case Lag:
      return Lead;
    case SplitLead:
      return SplitLag;
    case SplitLag:
      return SplitLead;
    default:
      return s;
  }
}

bool isSplitSequence(SequenceIndex s) { return s == SplitLead || s == SplitLag; }

}  // namespace

TPhaseSequenceChoice GetPhaseSequenceChoice(int tag, SequenceIndex S0, SequenceIndex O0, TPhaseSequenceLockIndex lockA,
                                            TPhaseSequenceLockIndex lockO) {
  TPhaseSequenceChoice c;
  c.S = S0;
  c.O = O0;
  if (!HasPhaseSequenceChoice(S0) && !HasPhaseSequenceChoice(O0)) return c;
  if (tag < 0) {
    // O swaps on every step, S only when O has not just become Lag: Lead-Lag turns into Lag-Lead,
    // then Lag-Lag. Split values never become Lag, so both sides swap together and
    // SplitLead-SplitLag turns into SplitLag-SplitLead.
    c.O = swappedLeadLag(O0);
    c.S = c.O != Lag ? swappedLeadLag(S0) : S0;
  } else if (!HasPhaseSequenceChoice(S0)) {
    c.O = SequenceIndex(Lead + tag);
  } else if (!HasPhaseSequenceChoice(O0)) {
    c.S = SequenceIndex(Lead + tag);
  } else {
    const bool split = isSplitSequence(S0);
    // Tags above 1 put S on its lag side and odd tags put O there, so tag 2 gives Lag-Lead. O
    // follows the split or plain kind of S.
    c.S = SequenceIndex((split ? SplitLead : Lead) + (tag > 1 ? 1 : 0));
    const bool lagOpposite = tag == 1 || tag == 3;
    c.O = split ? (lagOpposite ? SplitLag : SplitLead) : (lagOpposite ? Lag : Lead);
  }
  // A tag beyond the type gives no choice.
  if (c.S >= kSequenceCount || c.O >= kSequenceCount) {
    c.S = S0;
    c.O = O0;
    return c;
  }
  // A fully locked approach must keep its sequence. Under PL_RestrictedCombosOnly in lockA both
  // sides must change together unless a side is None: Lead-Lag to Lag-Lead passes, Lead-Lead to
  // Lead-Lag does not.
  bool a = (lockA != PL_AllCombosLocked || c.S == S0) && (lockO != PL_AllCombosLocked || c.O == O0);
  if (lockA == PL_RestrictedCombosOnly) {
    if (!a || (c.S == S0 && c.S != None))
      a = false;
    else
      a = c.O != O0 || c.O == None;
  }
  c.Allowed = a || (c.S == S0 && c.O == O0);
  return c;
}

TPhaseSequenceMenuLayout PhaseSequenceMenuLayout(SequenceIndex S0, SequenceIndex O0) {
  TPhaseSequenceMenuLayout m;
  auto name = [](SequenceIndex s) { return s < kSequenceCount ? QString::fromLatin1(SequenceLabels[s]) : QString(); };
  const QString lead = name(Lead), lag = name(Lag);
  auto pairCaptions = [&] {
    m.Captions = {lead + QLatin1Char('-') + lead, lead + QLatin1Char('-') + lag, lag + QLatin1Char('-') + lead,
                  lag + QLatin1Char('-') + lag};
  };
  int index = -1;
  const bool leadOrLagS = S0 == Lead || S0 == Lag;
  const bool leadOrLagO = O0 == Lead || O0 == Lag;
  if (HasPhaseSequenceChoice(S0) && !HasPhaseSequenceChoice(O0)) {
    index = int(S0) - 1;
    m.Captions[0] = lead + QStringLiteral(" - ") + name(O0);
    m.Captions[1] = lag + QStringLiteral(" - ") + name(O0);
  } else if (leadOrLagS && leadOrLagO) {
    m.Visible = {true, true, true, true};
    // Numbers the pairs in caption order: with Lead as 1 and Lag as 2, Lag-Lead gives 4 + 1 - 3 =
    // 2.
    index = 2 * int(S0) + int(O0) - 3;
    pairCaptions();
  } else if (isSplitSequence(S0)) {
    m.Visible = {false, true, true, false};
    index = 2 * int(S0) + int(O0) - 12;
    pairCaptions();
  } else if (!HasPhaseSequenceChoice(S0)) {
    index = int(O0) - 1;
    m.Captions[0] = name(S0) + QStringLiteral(" - ") + lead;
    m.Captions[1] = name(S0) + QStringLiteral(" - ") + lag;
  }
  m.Checked = index >= 0 && index < 4 ? index : -1;
  return m;
}

QString CycleLengthItemCaption(int tag, double networkCycle) {
  if (tag < 0 || tag >= kAdjustCycLenCount) return QString();
  return Format(QStringLiteral("&%s (= %.0f sec)"),
                {QString::fromLatin1(AdjustCycLenLabels[tag]), networkCycle * CycleMultiplierOf(tag)});
}

QString CycleLengthItemHint(int tag, double localCycle) {
  if (tag < 0 || tag >= kAdjustCycLenCount) return QString();
  return Format(QStringLiteral("Use %s network cycle length (or %.0f sec)"),
                {QString::fromLatin1(AdjustCycLenLabels[tag]), localCycle * CycleMultiplierOf(tag)});
}

bool ToggleDiagramType(TDiagramRoute* route, int tag) {
  const int index = Diagrams().IndexOf(route);
  if (!route || index < 0) return false;
  const int old = route->DiagramStatic.TypeOfDiagram;
  const int value = tag < 0 ? (old >= 2 ? 0 : old + 1) : tag;
  // Leaving here keeps a click without effect from adding an undo entry or marking the document
  // unsaved.
  if (value == old || value >= kDiagramTypeCount) return false;
  DocumentUndoList().Add(std::make_unique<TUndoToggleDgmType>(index));
  route->DiagramStatic.TypeOfDiagram = DiagramTypeIndex(value);
  Doc().DocumentSaved = false;
  route->RedrawDiagram();
  MainFormServices().EnableDiagramButtons();
  // Its window lays the diagram out again on the next drawing.
  route->DgmState |= kDgmStateLayoutChanged;
  return true;
}
