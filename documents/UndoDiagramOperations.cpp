#include "documents/UndoDiagramOperations.h"

#include <cstring>

#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoEditOperations.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/NeighbourServices.h"
#include "model/NetworkEditing.h"
#include "model/ShellServices.h"

namespace {

DocumentContext& doc() { return DocumentContext::instance(); }

TIntersectTimingPlanRecord* currentPlanOf(IntersectionLink* node) {
  if (!node || !node->IntersectionParameters) return nullptr;
  auto& plans = node->IntersectionParameters->TimingPlan;
  const int plan = doc().currentTimingPlanIndex();
  return plan >= 0 && size_t(plan) < plans.size() ? &plans[size_t(plan)] : nullptr;
}

float firstDistance(const TDiagramRoute* route) {
  const IntersectionLink* first = route ? route->FirstIntersect[0] : nullptr;
  return first && first->IntersectionParameters ? float(first->IntersectionParameters->Static.IntersectionWide.Distance)
                                                : 0.0f;
}

void setFirstDistance(TDiagramRoute* route, float distance) {
  IntersectionLink* first = route ? route->FirstIntersect[0] : nullptr;
  if (first && first->IntersectionParameters)
    first->IntersectionParameters->Static.IntersectionWide.Distance = distance;
}

void synchronizeTheScales() {
  if (NetworkEditingServices().SynchronizeTheScales) NetworkEditingServices().SynchronizeTheScales();
}

// Writes and reads one diagram for the deletion's undo: the diagram is read
// back as an added diagram, the network record and timing plans of the
// document stay as they are, and nothing of the main window's layout is
// written or applied.
class TUndoDiagramParser : public TDiagramLoadingParser {
 public:
  TUndoDiagramParser() {
    // Never "replacing all", whatever the rest of the document holds: that
    // would replace the network record and clear what the diagram does not
    // carry.
    FileLoadingType = FL_MergingDiagrams;
    MakeUndoOperations = false;
  }
  void BeforeSaveNetwork() override {}
  void AfterReadNetworkStatic() override {}
  void AfterReadNetwork() override { TFileLoadingParser::AfterReadNetwork(); }
};

}  // namespace

// ---------------------------------------------------------------------------

TUndoEditDiagram::TUndoEditDiagram(int DgmRteIndex) : TUndoDiagramOperation(DgmRteIndex) {
  if (!Diagram) return;
  DgmStatic = Diagram->DiagramStatic;
  DgmTimingPlan = Diagram->CurrentPlanRecord();
  for (int i = 0; i < kFontLocationCount; ++i) DgmFont[i] = Diagram->CharacterFont[i];
  ArterialParameters = Diagram->ArterialParameters;
}

bool TUndoEditDiagram::Execute() {
  if (!TUndoDiagramOperation::Execute()) return false;
  Diagram->DiagramStatic = DgmStatic;
  Diagram->CurrentPlanRecord() = DgmTimingPlan;
  for (int i = 0; i < kFontLocationCount; ++i) Diagram->CharacterFont[i] = DgmFont[i];
  Diagram->ArterialParameters = ArterialParameters;
  Diagram->PathShapeChanged();
  synchronizeTheScales();
  RefreshScaling();
  return true;
}

TUndoEditTripLogPlot::TUndoEditTripLogPlot(int DgmRteIndex) : TUndoDiagramOperation(DgmRteIndex) {
  if (!Diagram) return;
  for (int i = 0; i < kTripPlotFontLocationCount; ++i) TripPlotFont[i] = Diagram->TripPlotCharFont[i];
  for (int d = 0; d < 2; ++d)
    for (int i = 0; i < kTripPlotPenLocationCount; ++i) TripPlotPenStyle[d][i] = Diagram->TripLogPlotPenStyle[d][i];
}

bool TUndoEditTripLogPlot::Execute() {
  if (!TUndoDiagramOperation::Execute()) return false;
  Diagram->SetTripLogPlotsFonts(TripPlotFont);
  for (int d = 0; d < 2; ++d) Diagram->SetTripLogPlotPenStyle(d, TripPlotPenStyle[d]);
  return true;
}

// ---------------------------------------------------------------------------

bool TUndoAddDiagram::Execute() {
  const bool found = TUndoDiagramOperation::Execute();
  if (found) RemoveArterialFrameLink(Diagram, false);
  Diagram = nullptr;
  doc().IntersectionLinksChanged = true;
  MainFormServices().DiagramOrIntersectionsChange(false, true);
  return found;
}

// ---------------------------------------------------------------------------

TUndoDeleteDiagram::TUndoDeleteDiagram(int DgmRteIndex) : TUndoDiagramOperation(DgmRteIndex) {
  if (UndoOperationServices().OutlineIsActiveView) OutlineOnTop = UndoOperationServices().OutlineIsActiveView();
  SavedNetworkTimingPlans = doc().NetworkTimingPlan;
  if (Diagram) {
    TUndoDiagramParser parser;
    parser.SetCurrentDiagram(Diagram);
    TMemoryStream stream;
    // A diagram the writer refuses (plan counts that disagree) leaves the
    // stream empty; its undo then reports that it found nothing to restore.
    try {
      parser.SaveNetworkInStream(false, stream);
      DiagramStream = stream.Memory();
    } catch (const std::exception&) {
      DiagramStream.clear();
    }
  }
  StoreLinks();
}

void TUndoDeleteDiagram::StoreLinks() {
  IntersectionLinks.clear();
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    std::array<IntersectLinkRecord, kLinkTensionCount> links;
    for (int k = 0; k < kLinkTensionCount; ++k) links[size_t(k)] = n->IntersectionParameters->Static.NextLinkedInt[k];
    IntersectionLinks.push_back(links);
  });
}

void TUndoDeleteDiagram::RestoreLinks() {
  size_t i = 0;
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    if (i >= IntersectionLinks.size()) return;
    for (int k = 0; k < kLinkTensionCount; ++k)
      n->IntersectionParameters->Static.NextLinkedInt[k] = IntersectionLinks[i][size_t(k)];
    ++i;
  });
  doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
}

bool TUndoDeleteDiagram::RestoreDiagram() {
  if (DiagramStream.isEmpty() || DiagramNumber < 1) return false;
  DiagramList& list = Diagrams();
  const int before = list.Count();
  TUndoDiagramParser parser;
  const bool read = ReadDiagramFileBytes(DiagramStream, parser);
  if (!read || list.Count() != before + 1) {
    // A partly read diagram is no restore: it goes again.
    while (list.Count() > before) {
      TDiagramRoute* extra = list.At(list.Count() - 1);
      RemoveIntersectList(extra);
      list.Take(list.Count() - 1).reset();
    }
    return false;
  }
  const int target = std::min(DiagramNumber - 1, list.Count() - 1);
  if (target != list.Count() - 1) {
    list.Move(list.Count() - 1, target);
    if (auto& changed = NetworkEditingServices().DiagramIndexChanged)
      for (int i = target; i < list.Count(); ++i) changed(*list.At(i), i);
  }
  Diagram = list.At(target);
  return true;
}

bool TUndoDeleteDiagram::Execute() {
  const bool restored = RestoreDiagram();
  if (restored) {
    RestoreLinks();
    // The plans' synchronisation references named the diagram by position.
    DocumentContext& d = doc();
    if (SavedNetworkTimingPlans.size() == d.NetworkTimingPlan.size()) d.NetworkTimingPlan = SavedNetworkTimingPlans;
    OutlineServices().RebuildOutline(true);
    if (OutlineOnTop && UndoOperationServices().ShowOutlineOnTop) UndoOperationServices().ShowOutlineOnTop();
    if (NetworkEditingServices().RefreshGPSCycleStartTimes) NetworkEditingServices().RefreshGPSCycleStartTimes();
    Diagram->DgmState |= kDgmStateLayoutChanged;
    Diagram->RedrawDiagram();
  }
  doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  MainFormServices().DiagramOrIntersectionsChange(false, true);
  return restored;
}

// ---------------------------------------------------------------------------

bool TUndoMoveDiagramOperation::Execute() {
  TUndoDiagramOperation::Execute();
  TDiagramRoute* moved = Diagrams().At(TgtDiagramIndex);
  const int back = DiagramNumber - 1;
  if (!moved || back < 0 || back >= Diagrams().Count()) return false;
  MoveDiagram(moved, back, false);
  Diagram = moved;
  return true;
}

TUndoPageDiagram::TUndoPageDiagram(int DgmRteIndex)
    : TUndoDiagramOperation(DgmRteIndex), OldDistance(firstDistance(Diagram)) {}

bool TUndoPageDiagram::Execute() {
  if (!TUndoDiagramOperation::Execute() || !Diagram->FirstIntersect[0]) return false;
  setFirstDistance(Diagram, OldDistance);
  Diagram->RedrawDiagram();
  return true;
}

TUndoRenameDiagram::TUndoRenameDiagram(int DgmRteIndex) : TUndoDiagramOperation(DgmRteIndex) {
  if (Diagram) OldName = Diagram->GetCaption();
}

bool TUndoRenameDiagram::Execute() {
  if (!TUndoDiagramOperation::Execute()) return false;
  Diagram->SetCaption(OldName);
  OutlineServices().RebuildOutline(true);
  return true;
}

TUndoFlipOrientation::TUndoFlipOrientation(int DgmRteIndex) : TUndoDiagramOperation(DgmRteIndex) {
  if (!Diagram) return;
  for (int e = 0; e < 2; ++e)
    if (const IntersectionLink* end = Diagram->FirstIntersect[e])
      SaveEndOfOptimizeSection[e] = end->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection;
}

bool TUndoFlipOrientation::Execute() {
  if (!TUndoDiagramOperation::Execute()) return false;
  Diagram->FlipOrientation(false);
  for (int e = 0; e < 2; ++e)
    if (IntersectionLink* end = Diagram->FirstIntersect[e])
      end->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection = SaveEndOfOptimizeSection[e];
  Diagram->RedrawDiagram();
  return true;
}

TUndoToggleDgmType::TUndoToggleDgmType(int DgmRteIndex) : TUndoDiagramOperation(DgmRteIndex) {
  if (!Diagram) return;
  TypeOfDiagram = Diagram->DiagramStatic.TypeOfDiagram;
  FirstDistance = firstDistance(Diagram);
}

bool TUndoToggleDgmType::Execute() {
  if (!TUndoDiagramOperation::Execute()) return false;
  Diagram->DiagramStatic.TypeOfDiagram = TypeOfDiagram;
  setFirstDistance(Diagram, FirstDistance);
  Diagram->RedrawDiagram();
  return true;
}

TUndoShowFlow::TUndoShowFlow(int DgmRteIndex, DirectionIndex Direction)
    : TUndoDiagramOperation(DgmRteIndex), FlowDirection(Direction) {
  if (Diagram && Direction < kDirectionCount) ShowFlow = Diagram->ArterialParameters.FlowVisibility[Direction].ShowFlow;
}

bool TUndoShowFlow::Execute() {
  if (!TUndoDiagramOperation::Execute() || FlowDirection >= kDirectionCount) return false;
  Diagram->ArterialParameters.FlowVisibility[FlowDirection].ShowFlow = ShowFlow;
  Diagram->RedrawDiagram();
  return true;
}

TUndoLinkDisplayStyle::TUndoLinkDisplayStyle(int DgmRteIndex, DirectionIndex Direction)
    : TUndoDiagramOperation(DgmRteIndex),
      ColorDirection(Direction),
      OldNetworkDisplayOptions(doc().NetworkStatic.NetworkDisplayOptions),
      ExtNetworkDisplayOptions(doc().NetworkStatic.ExtNetworkDisplayOptions) {
  if (!Diagram || Direction >= kArterialDirectionCount) return;
  for (IntersectionLink* n = Diagram->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    const TIntersectTimingPlanRecord* p = currentPlanOf(n);
    SaveLinkDisplayStyle.push_back(p ? p->LinkDisplayStyle[Direction] : TLinkStyleRecord{});
  }
}

bool TUndoLinkDisplayStyle::Execute() {
  const bool found = TUndoDiagramOperation::Execute();
  doc().NetworkStatic.NetworkDisplayOptions = OldNetworkDisplayOptions;
  doc().NetworkStatic.ExtNetworkDisplayOptions = ExtNetworkDisplayOptions;
  if (found && ColorDirection < kArterialDirectionCount) {
    size_t i = 0;
    for (IntersectionLink* n = Diagram->FirstIntersect[0]; n && i < SaveLinkDisplayStyle.size();
         n = n->NextIntersect[0], ++i)
      if (TIntersectTimingPlanRecord* p = currentPlanOf(n))
        p->LinkDisplayStyle[ColorDirection] = SaveLinkDisplayStyle[i];
  }
  NetworkViewServices().InvalidateNetworkView();
  return found;
}

// ---------------------------------------------------------------------------

TUndoOptimizeDgm::TUndoOptimizeDgm(int DgmRteIndex, bool OptimizeCycleLength, bool OptionsOnly)
    : TUndoDiagramOperation(DgmRteIndex) {
  if (OptimizeCycleLength && !OptionsOnly) UndoNetworkOperation = std::make_unique<TUndoNetworkOperation>();
  if (!Diagram) return;
  const TArterialWideRecord& wide = Diagram->ArterialParameters.ArterialWide;
  StableOffsetInt = wide.StableOffsetInt;
  OptimizationRange = wide.OptimizationRange;
  OptimizationOptions = wide.OptimizationOptions;
  SignalsPerGroup = wide.SignalsPerGroup;
  if (OptionsOnly) return;
  for (IntersectionLink* n = Diagram->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    const TIntersectTimingPlanRecord* p = currentPlanOf(n);
    TOptimizableParameter o{};
    o.EndOfOptimizeSection = n->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection;
    if (p) {
      o.Offset = p->IntersectionWide.Offset;
      for (int dir = 0; dir < kDirectionCount; ++dir) {
        o.LeftPhaseSeq[dir] = p->ApproachData[dir].ApproachWide.LeftPhaseSeq;
        o.PedPhaseSeq[dir] = p->ApproachData[dir].ApproachWide.PedPhaseSeq;
        for (int m = 0; m < kMovementCount; ++m) o.Split[dir][m] = p->ApproachData[dir].MovementData[m].Split;
      }
    }
    SavedOptimizables.push_back(o);
  }
}

QString TUndoOptimizeDgm::GetMenuCaption() const {
  return SavedOptimizables.empty() ? QStringLiteral("Optimization Options") : QStringLiteral("Optimization");
}

bool TUndoOptimizeDgm::Execute() {
  const bool found = TUndoDiagramOperation::Execute();
  if (found && !SavedOptimizables.empty()) {
    const float cycle = doc().currentTimingPlan().CycleLength;
    const ArterialRecord& art = Diagram->ArterialParameters;
    const bool splitsOptimized = (art.ArterialWide.OptimizationOptions & 2) != 0;
    size_t i = 0;
    for (IntersectionLink* n = Diagram->FirstIntersect[0]; n && i < SavedOptimizables.size();
         n = n->NextIntersect[0], ++i) {
      TIntersectTimingPlanRecord* p = currentPlanOf(n);
      if (!p) continue;
      TIntersectStaticRecord& st = n->IntersectionParameters->Static;
      const double local = GetLocalCycleLength(art, st, *p, cycle);
      const double old = p->IntersectionWide.Offset;
      const TOptimizableParameter& o = SavedOptimizables[i];
      p->IntersectionWide.Offset = o.Offset;
      st.IntersectionWide.EndOfOptimizeSection = o.EndOfOptimizeSection;
      for (int dir = 0; dir < kDirectionCount; ++dir) {
        p->ApproachData[dir].ApproachWide.LeftPhaseSeq = o.LeftPhaseSeq[dir];
        p->ApproachData[dir].ApproachWide.PedPhaseSeq = o.PedPhaseSeq[dir];
        for (int m = 0; m < kMovementCount; ++m) p->ApproachData[dir].MovementData[m].Split = o.Split[dir][m];
      }
      constexpr uint8_t all = kAllSpeedCategories;
      ResetNewBandOff(art, st, *p, all, DIRight, cycle);
      ResetNewBandOff(art, st, *p, all, DILeft, cycle);
      const double shift = local * (double(o.Offset) - old) * 0.01;
      if (shift != 0) IncLinkedOffsets(n, Diagram, false, shift);
      if (splitsOptimized) {
        ResetNewBandWidth(art, st, *p, all, DIRight, cycle);
        ResetNewBandWidth(art, st, *p, all, DILeft, cycle);
      }
      SyncTightLinkedIntersects(Diagram, n);
    }
  }
  if (found) {
    TArterialWideRecord& wide = Diagram->ArterialParameters.ArterialWide;
    wide.StableOffsetInt = StableOffsetInt;
    wide.OptimizationRange = OptimizationRange;
    wide.OptimizationOptions = OptimizationOptions;
    wide.SignalsPerGroup = SignalsPerGroup;
    Diagram->RedrawDiagram();
  }
  if (UndoNetworkOperation) UndoNetworkOperation->Execute();
  return found;
}
