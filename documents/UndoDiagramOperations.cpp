/*
 * Puts whole-diagram edits back: constructors copy the state an edit is about to change, and
 * Execute writes that copy into the document. Edits that keep the route object save plain records,
 * while deleting, joining and splitting save the diagram as file-format bytes, because the route
 * itself goes away. Bringing a diagram back from bytes follows a fixed order: append it, move it
 * to its old place, write back the link records of the document, then the synchronisation
 * references, then windows and drawing. The order matters because links and references name
 * diagrams by their position in the list. An operation must therefore be built before its edit
 * starts.
 */
#include "documents/UndoDiagramOperations.h"

#include <algorithm>
#include <cstring>

#include "appbase/ChangeNotifier.h"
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

// Gives 0 for a missing route or one without intersections, so constructors can call it in an
// initialiser list before they have checked Diagram.
float firstDistance(const TDiagramRoute* route) {
  const IntersectionLink* first = route ? route->FirstIntersect[0] : nullptr;
  return first && first->IntersectionParameters ? float(first->IntersectionParameters->Static.IntersectionWide.Distance)
                                                : 0.0f;
}

// Does nothing when there is no first intersection to carry the distance; a caller that has to
// report this must check for itself.
void setFirstDistance(TDiagramRoute* route, float distance) {
  IntersectionLink* first = route ? route->FirstIntersect[0] : nullptr;
  if (first && first->IntersectionParameters)
    first->IntersectionParameters->Static.IntersectionWide.Distance = distance;
}

void synchronizeTheScales() {
  DiagramScales().SynchronizeTheScales();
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
    // Reading back happens inside an undo, so the parser must not record operations of its own.
    MakeUndoOperations = false;
  }
  void BeforeSaveNetwork() override {}
  void AfterReadNetworkStatic() override {}
  // Names the more distant base class, so whatever TDiagramLoadingParser itself does at this point
  // is skipped.
  void AfterReadNetwork() override { TFileLoadingParser::AfterReadNetwork(); }
  // The document's logos are no part of one diagram.
  TNetworkAgencyLogoHeadersAndFooters* GetNetworkAgencyLogoSet() override { return nullptr; }
  // The diagram gets its window once it stands at its place (placeDiagram).
  bool DoAddArterialDiagram() override {
    // The route is appended, so the diagrams already in the list keep their indexes while the
    // stream is read. The parser's current diagram and index are set to the new route, and
    // Intersect is cleared so that it cannot still point into another diagram.
    TDiagramRoute* r = Diagrams().Add(std::make_unique<TDiagramRoute>());
    ArterialDiagram = r;
    ArterialDiagramIndex = Diagrams().IndexOf(r);
    Intersect = nullptr;
    // Set once per parser: a second diagram in the same stream leaves the first one's entry alone.
    if (!FirstLoadedArtFrame) {
      FirstLoadedArtFrame = r;
      FirstLoadedArtFrameIndex = ArterialDiagramIndex;
    }
    Doc().IntersectionLinksChanged = true;
    return true;
  }
};

// The diagram written as a version-14 stream of that one diagram; empty when
// the writer refuses it (plan counts that disagree).
QByteArray diagramStream(TDiagramRoute* route) {
  // A missing route gives empty bytes, which appendDiagram later turns into nullptr. A diagram
  // that could not be saved thus shows up as a failed Execute and not as an error in the
  // constructor.
  if (!route) return {};
  TUndoDiagramParser parser;
  parser.SetCurrentDiagram(route);
  TMemoryStream stream;
  try {
    parser.SaveNetworkInStream(false, stream);
  } catch (const std::exception&) {
    return {};
  }
  return stream.Memory();
}

// Appends the diagram a stream holds; nullptr (nothing added) when it
// cannot be read whole.
TDiagramRoute* appendDiagram(const QByteArray& bytes) {
  if (bytes.isEmpty()) return nullptr;
  DiagramList& list = Diagrams();
  const int before = list.Count();
  TUndoDiagramParser parser;
  const bool read = ReadDiagramFileBytes(bytes, parser);
  // Success needs exactly one more diagram: with 3 before, the count must now be 4. A read that
  // reports success but added none or two is treated like a failed one.
  if (!read || list.Count() != before + 1) {
    // A partly read diagram is no restore: it goes again.
    while (list.Count() > before) {
      // Works from the end down to the old count, so the earlier diagrams keep their places. Take
      // hands over the route and reset destroys it at once, so its intersections are removed
      // first.
      RemoveIntersectList(list.At(list.Count() - 1));
      list.Take(list.Count() - 1).reset();
    }
    return nullptr;
  }
  return list.At(before);
}

// Moves route to index; the windows of the diagrams between learn their
// new places. The window is docked beside the other diagram windows unless
// the caller puts it where it stood (dockByDefault false).
void placeDiagram(TDiagramRoute* route, int index, bool dockByDefault = true) {
  DiagramList& list = Diagrams();
  const int from = list.IndexOf(route);
  // A place beyond the list becomes the last one: with 3 diagrams, index 5 turns into 2.
  index = std::clamp(index, 0, list.Count() - 1);
  if (from < 0) return;
  if (from != index) {
    list.Move(from, index);
    // Moving a diagram from 4 to 1 changes the places of 1 to 4 and leaves 0 alone, so just that
    // range is told.
    for (int i = std::min(from, index); i <= std::max(from, index); ++i)
      emit ChangeNotifier().DiagramChanged(list.At(i), DiagramChange::IndexChanged);
  }
  // Comes after the move, so the window is created with the final index. A route that already has
  // a window keeps it.
  if (!route->DiagramForm()) NetworkEditingHost().CreateDiagramWindow(*route, index, dockByDefault);
}

// The stored link records of every intersection of the document.
using TDocumentLinks = std::vector<std::array<IntersectLinkRecord, kLinkTensionCount>>;

// The result holds no names or pointers: an entry belongs to an intersection purely by its turn in
// ForEachDocumentIntersection.
TDocumentLinks storeDocumentLinks() {
  TDocumentLinks links;
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    std::array<IntersectLinkRecord, kLinkTensionCount> node;
    for (int k = 0; k < kLinkTensionCount; ++k) node[size_t(k)] = n->IntersectionParameters->Static.NextLinkedInt[k];
    links.push_back(node);
  });
  return links;
}

// Matches entries to intersections by their turn, so the document must again hold the same
// diagrams and intersections in the same order as when the links were stored. Callers therefore
// place restored diagrams first; one still standing at the end of the list would shift the entries
// of those before it. Intersections beyond the stored entries keep their records.
void restoreDocumentLinks(const TDocumentLinks& links) {
  size_t i = 0;
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    if (i >= links.size()) return;
    for (int k = 0; k < kLinkTensionCount; ++k)
      n->IntersectionParameters->Static.NextLinkedInt[k] = links[i][size_t(k)];
    ++i;
  });
  Doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
}

// The timing plans name their synchronisation reference by diagram and
// intersection position; a removal resets a reference that named what it
// removed. Nothing else of the plans changes in between.
void restoreSynchReferences(const std::vector<TNetworkTimingPlanRecord>& saved) {
  DocumentContext& d = Doc();
  // Plans are matched by index, so with a different number of plans the saved ones no longer
  // correspond and the current ones stay.
  if (saved.size() == d.NetworkTimingPlan.size()) d.NetworkTimingPlan = saved;
}

// Call it once the links and synchronisation references are back, because the outline, the
// listeners and the redraw all read the document as it stands now. The routes passed in must be
// non-null.
void afterStructuralRestore(const std::vector<TDiagramRoute*>& routes) {
  OutlineServices().RebuildOutline(true);
  emit ChangeNotifier().GPSChanged(GPSChange::CycleTimes);
  for (TDiagramRoute* r : routes) {
    r->PathShapeChanged();
    // Set before RedrawDiagram, so the redraw already finds the layout marked as changed.
    r->DgmState |= kDgmStateLayoutChanged;
    r->RedrawDiagram();
  }
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
}

}  // namespace

// ---------------------------------------------------------------------------

TUndoEditDiagram::TUndoEditDiagram(int DgmRteIndex, bool WithIntersections) : TUndoDiagramOperation(DgmRteIndex) {
  // Without a diagram nothing is copied, and Execute depends on the base class's check to stop
  // before it uses the empty copies.
  if (!Diagram) return;
  DgmStatic = Diagram->DiagramStatic;
  // Holds the record of the plan that is current now. Execute writes it to the plan that is
  // current then, so both have to run under the same plan.
  DgmTimingPlan = Diagram->CurrentPlanRecord();
  for (int i = 0; i < kFontLocationCount; ++i) DgmFont[i] = Diagram->CharacterFont[i];
  ArterialParameters = Diagram->ArterialParameters;
  Caption = Diagram->GetCaption();
  Notes = Diagram->DiagramNotes;
  SavedIntersections = WithIntersections;
  if (WithIntersections)
    for (IntersectionLink* n = Diagram->FirstIntersect[0]; n; n = n->NextIntersect[0])
      Instances.AddWithRings(Diagram, n, kAllLinkTensions);
}

bool TUndoEditDiagram::Execute() {
  if (!TUndoDiagramOperation::Execute()) return false;
  Diagram->DiagramStatic = DgmStatic;
  Diagram->CurrentPlanRecord() = DgmTimingPlan;
  for (int i = 0; i < kFontLocationCount; ++i) Diagram->CharacterFont[i] = DgmFont[i];
  Diagram->ArterialParameters = ArterialParameters;
  // Caption and notes are copied in either case but written back just when the intersections were
  // saved too. The draw layer order is updated after Restore, when the intersections have their
  // old data again.
  if (SavedIntersections) {
    Diagram->SetCaption(Caption);
    Diagram->DiagramNotes = Notes;
    Instances.Restore();
    Diagram->UpdateDrawLayerOrder();
  }
  // The shape, scales and scaling are worked out from the records, so these calls have to follow
  // all the assignments above.
  Diagram->PathShapeChanged();
  synchronizeTheScales();
  RefreshScaling();
  return true;
}

TUndoApplyTemplate::TUndoApplyTemplate() {
  // The leading colons are needed: the member Diagrams, which holds the saved copies, hides the
  // global function of that name.
  DiagramList& list = ::Diagrams();
  for (int d = 0; d < list.Count(); ++d) {
    TDiagramRoute* r = list.At(d);
    Kept k;
    k.Static = r->DiagramStatic;
    k.Plans = r->DiagramTimingPlan;
    std::copy(std::begin(r->CharacterFont), std::end(r->CharacterFont), k.Fonts);
    std::copy(std::begin(r->TripPlotCharFont), std::end(r->TripPlotCharFont), k.TripPlotFonts);
    Diagrams.push_back(std::move(k));
    // Of the intersections, the first of each diagram is kept, together with what AddWithRings
    // takes along for its links. A diagram without intersections adds nothing here but still has
    // its entry in Diagrams, so the indexes stay in step.
    if (r->FirstIntersect[0]) FirstIntersections.AddWithRings(r, r->FirstIntersect[0], kAllLinkTensions);
  }
}

bool TUndoApplyTemplate::Execute() {
  DiagramList& list = ::Diagrams();
  // Copies are matched to routes by index. With another number of diagrams they would land on the
  // wrong ones, so nothing is touched.
  if (list.Count() != int(Diagrams.size())) return false;
  for (int d = 0; d < list.Count(); ++d) {
    TDiagramRoute* r = list.At(d);
    const Kept& k = Diagrams[size_t(d)];
    r->DiagramStatic = k.Static;
    r->DiagramTimingPlan = k.Plans;
    std::copy(std::begin(k.Fonts), std::end(k.Fonts), r->CharacterFont);
    r->SetTripLogPlotsFonts(k.TripPlotFonts);
  }
  const bool ok = FirstIntersections.Restore();
  // A second pass, because Restore works across all diagrams: each one is recomputed and redrawn
  // after the intersections of all of them are back.
  for (int d = 0; d < list.Count(); ++d) {
    TDiagramRoute* r = list.At(d);
    r->DgmState |= kDgmStateLayoutChanged;
    r->PathShapeChanged();
    if (r->DiagramForm()) emit ChangeNotifier().DiagramChanged(r, DiagramChange::Scaling);
    r->RedrawDiagram();
  }
  // Reports on the intersections alone; the records and fonts have been written back even when
  // this is false.
  return ok;
}

TUndoEditTripLogPlot::TUndoEditTripLogPlot(int DgmRteIndex) : TUndoDiagramOperation(DgmRteIndex) {
  if (!Diagram) return;
  for (int i = 0; i < kTripPlotFontLocationCount; ++i) TripPlotFont[i] = Diagram->TripPlotCharFont[i];
  for (int d = 0; d < 2; ++d)
    for (int i = 0; i < kTripPlotPenLocationCount; ++i) TripPlotPenStyle[d][i] = Diagram->TripLogPlotPenStyle[d][i];
}

// Fonts go back as one array, pen styles as one row for each value of d, both through the
// diagram's setters and not by writing its fields.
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
  // Cleared in both cases, so this operation cannot reach a route that has just been removed.
  Diagram = nullptr;
  Doc().IntersectionLinksChanged = true;
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  // The flag and the notification above go out even if the diagram was not found, but positions
  // are put back just after a real removal.
  if (found) {
    Unplaced.Restore();
    // The new diagram closed the network view (to be laid out afresh).
    Places.Restore(true);
  }
  return found;
}

// ---------------------------------------------------------------------------

TUndoDeleteDiagram::TUndoDeleteDiagram(int DgmRteIndex) : TUndoDiagramOperation(DgmRteIndex) {
  // Has to run while the diagram is still in the list: the stream, the link records and the plans
  // are all taken from the live document, and the removal changes them.
  OutlineOnTop = UndoOperationServices().OutlineIsActiveView();
  DockLayout = UndoOperationServices().DockLayout();
  SavedNetworkTimingPlans = Doc().NetworkTimingPlan;
  DiagramStream = diagramStream(Diagram);
  StoreLinks();
}

void TUndoDeleteDiagram::StoreLinks() { IntersectionLinks = storeDocumentLinks(); }

void TUndoDeleteDiagram::RestoreLinks() { restoreDocumentLinks(IntersectionLinks); }

bool TUndoDeleteDiagram::RestoreDiagram() {
  // DiagramNumber counts from 1, so number 3 goes back to index 2 and anything below 1 names no
  // diagram.
  if (DiagramNumber < 1) return false;
  TDiagramRoute* restored = appendDiagram(DiagramStream);
  if (!restored) return false;
  // Default docking is asked for when no layout was saved. With a saved layout, Execute puts the
  // window in its place afterwards through RestoreDiagramWindowPlaces.
  placeDiagram(restored, DiagramNumber - 1, DockLayout.isEmpty());
  Diagram = restored;
  return true;
}

bool TUndoDeleteDiagram::Execute() {
  const bool restored = RestoreDiagram();
  if (restored) {
    // Follows RestoreDiagram because the stored links are matched by order, which is right again
    // once the diagram stands at its old index.
    RestoreLinks();
    restoreSynchReferences(SavedNetworkTimingPlans);
    UndoOperationServices().RestoreDiagramWindowPlaces(DockLayout, {DiagramNumber - 1});
    if (OutlineOnTop) UndoOperationServices().ShowOutlineOnTop();
    afterStructuralRestore({Diagram});
  } else {
    emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  }
  Doc().IntersectionLinksChanged = true;
  // RestoreLinks has already done this on the successful path; here it also covers the path where
  // the diagram could not be read.
  MakeIntersectionLinks();
  if (restored) {
    // Positions come last, after the links have been rebuilt and the view's listeners have been
    // notified.
    Unplaced.Restore();
    Places.Restore();
  }
  return restored;
}

// ---------------------------------------------------------------------------

TUndoConcatenateDgm::TUndoConcatenateDgm(int DgmRteIndex, bool FlipDiagram, int OtherDgmRteIndex)
    : TUndoDiagramOperation(DgmRteIndex),
      Diagram2Number(OtherDgmRteIndex + 1),
      Diagram1Stream(diagramStream(Diagram)),
      Diagram2Stream(diagramStream(Diagrams().At(OtherDgmRteIndex))),
      IntersectionLinks(storeDocumentLinks()),
      SavedNetworkTimingPlans(Doc().NetworkTimingPlan),
      Flipped(FlipDiagram),
      DockLayout(UndoOperationServices().DockLayout()) {
  // The initialisers have already written both diagrams to streams, so the object must be built
  // before the join. KeptNumber is provisional until SaveConcatenationInfo works out where the
  // joined diagram ends up.
  Diagram1Number = DiagramNumber;
  KeptNumber = DiagramNumber;
}

// Call it while both diagrams are still listed; if either is missing, KeptNumber stays as it was.
// The result counts from 1: kept at index 3 with the absorbed one at index 1 gives 4 - 1 = 3,
// while an absorbed one at index 5 leaves it at 4.
void TUndoConcatenateDgm::SaveConcatenationInfo(TDiagramRoute* Dgm1, TDiagramRoute* Dgm2) {
  const int kept = Diagrams().IndexOf(Dgm1), absorbed = Diagrams().IndexOf(Dgm2);
  if (kept < 0 || absorbed < 0) return;
  // The absorbed diagram leaves the list: the kept one moves up past it.
  KeptNumber = kept + 1 - (absorbed < kept ? 1 : 0);
}

bool TUndoConcatenateDgm::Execute() {
  TDiagramRoute* joined = ArterialFramePointer(KeptNumber);
  // The two old places in rising order, counted from 0: numbers 4 and 2 give first = 1 and second
  // = 3.
  const int first = std::min(Diagram1Number, Diagram2Number) - 1;
  const int second = std::max(Diagram1Number, Diagram2Number) - 1;
  if (!joined || first < 0 || first == second) return false;
  // Both are read before the joined one goes, so that the document never
  // holds a single diagram (whose removal would clear it).
  TDiagramRoute* restored1 = appendDiagram(Diagram1Stream);
  // The second stream is read just when the first succeeded, so a null restored2 stands for either
  // failure.
  TDiagramRoute* restored2 = restored1 ? appendDiagram(Diagram2Stream) : nullptr;
  if (!restored2) {
    // Takes back the half that was read. The joined diagram has not been touched yet, so the
    // document is as it was before the undo.
    if (restored1) RemoveArterialFrameLink(restored1, false);
    return false;
  }
  RemoveArterialFrameLink(joined, false);
  // Diagram 1 may have stood after diagram 2, so the restored routes are paired with their places
  // and not taken in reading order.
  TDiagramRoute* atFirst = Diagram1Number - 1 == first ? restored1 : restored2;
  TDiagramRoute* atSecond = atFirst == restored1 ? restored2 : restored1;
  // The lower place must be filled first. With A, B, r, s and places 0 and 2, moving r gives r, A,
  // B, s and then moving s gives r, A, s, B. The other way round, s would go to 2 and then be
  // pushed to 3 by r.
  placeDiagram(atFirst, first, DockLayout.isEmpty());
  placeDiagram(atSecond, second, DockLayout.isEmpty());
  restoreDocumentLinks(IntersectionLinks);
  restoreSynchReferences(SavedNetworkTimingPlans);
  UndoOperationServices().RestoreDiagramWindowPlaces(DockLayout, {first, second});
  synchronizeTheScales();
  afterStructuralRestore({restored1, restored2});
  Unplaced.Restore();
  Places.Restore();
  // The routes known before are gone, so the operation now points at the new copy of its own
  // diagram.
  Diagram = restored1;
  return true;
}

// ---------------------------------------------------------------------------

TUndoSplitDgm::TUndoSplitDgm(int DgmRteIndex)
    : TUndoDiagramOperation(DgmRteIndex),
      SaveHScale(Diagram ? float(Diagram->DiagramStatic.HScale) : 0.0f),
      SaveFirstDistance(firstDistance(Diagram)),
      DiagramStream(diagramStream(Diagram)),
      IntersectionLinks(storeDocumentLinks()),
      SavedNetworkTimingPlans(Doc().NetworkTimingPlan),
      SavedDiagramCount(Diagrams().Count()),
      DockLayout(UndoOperationServices().DockLayout()) {}

bool TUndoSplitDgm::Execute() {
  // The checks here and below come before any change, so a document that no longer matches the
  // split is left alone.
  if (!TUndoDiagramOperation::Execute()) return false;
  DiagramList& list = Diagrams();
  // The split appended the cut-off part as the last diagram.
  if (list.Count() != SavedDiagramCount + 1 || list.IndexOf(Diagram) == list.Count() - 1) return false;
  TDiagramRoute* part = list.At(list.Count() - 1);
  // Read before the two parts are removed: a failure leaves the split document whole, and the list
  // does not run empty when the parts are its only diagrams.
  TDiagramRoute* restored = appendDiagram(DiagramStream);
  if (!restored) return false;
  RemoveArterialFrameLink(part, false);
  RemoveArterialFrameLink(Diagram, false);
  // With 3 diagrams and number 2 split, the list grows to 4 and then 5. Removing both parts leaves
  // 3, with the restored one at index 2, and it moves from there to index 1.
  placeDiagram(restored, DiagramNumber - 1, DockLayout.isEmpty());
  restoreDocumentLinks(IntersectionLinks);
  restoreSynchReferences(SavedNetworkTimingPlans);
  UndoOperationServices().RestoreDiagramWindowPlaces(DockLayout, {DiagramNumber - 1});
  synchronizeTheScales();
  afterStructuralRestore({restored});
  Unplaced.Restore();
  Places.Restore();
  Diagram = restored;
  return true;
}

// ---------------------------------------------------------------------------

bool TUndoMoveDiagramOperation::Execute() {
  TUndoDiagramOperation::Execute();
  // The diagram now stands at the index it was moved to, not at its saved number. It is looked up
  // there, and the result of the base call is not used.
  TDiagramRoute* moved = Diagrams().At(TgtDiagramIndex);
  const int back = DiagramNumber - 1;
  // Both ends are checked before moving: a diagram must stand at the target, and the old place
  // must lie within the present list.
  if (!moved || back < 0 || back >= Diagrams().Count()) return false;
  MoveDiagram(moved, back, false);
  Diagram = moved;
  Doc().IntersectionLinksChanged = true;
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  Places.Restore();
  return true;
}

TUndoPageDiagram::TUndoPageDiagram(int DgmRteIndex)
    : TUndoDiagramOperation(DgmRteIndex), OldDistance(firstDistance(Diagram)) {}

bool TUndoPageDiagram::Execute() {
  // Without a first intersection there is no distance to put back, and the undo counts as failed.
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
  // Rebuilt after the caption is back, so the outline picks up the old name.
  OutlineServices().RebuildOutline(true);
  return true;
}

TUndoFlipOrientation::TUndoFlipOrientation(int DgmRteIndex) : TUndoDiagramOperation(DgmRteIndex) {
  // The map position belongs to the network and not to the diagram, so it is kept before the check
  // for a missing diagram.
  const TNetworkStaticRecord& net = Doc().NetworkStatic;
  BackgroundMapXNtwrk = net.BackgroundMapXNtwrk;
  BackgroundMapYNtwrk = net.BackgroundMapYNtwrk;
  if (!Diagram) return;
  for (int e = 0; e < 2; ++e)
    if (const IntersectionLink* end = Diagram->FirstIntersect[e])
      SaveEndOfOptimizeSection[e] = end->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection;
  for (IntersectionLink* n = Diagram->FirstIntersect[0]; n; n = n->NextIntersect[0])
    Instances.AddWithRings(Diagram, n, kAllLinkTensions);
}

bool TUndoFlipOrientation::Execute() {
  if (!TUndoDiagramOperation::Execute()) return false;
  // Flipping comes first: it makes FirstIntersect[0] and [1] name the same ends as when the
  // constructor ran, so the values saved by end reach the right intersections in the loop below.
  Diagram->FlipOrientation(false);
  for (int e = 0; e < 2; ++e)
    if (IntersectionLink* end = Diagram->FirstIntersect[e])
      end->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection = SaveEndOfOptimizeSection[e];
  // Runs after the flip so that the saved intersection data has the last word over what flipping
  // changed in them.
  const bool restored = Instances.Restore();
  // The artery runs as before, so the positions taken before the flip
  // belong to the intersections in the same order again. The view is laid
  // out over them, then they are written back over what its layout made.
  auto placeBack = [this] {
    Layout.WriteBack();
    TNetworkStaticRecord& net = Doc().NetworkStatic;
    net.BackgroundMapXNtwrk = BackgroundMapXNtwrk;
    net.BackgroundMapYNtwrk = BackgroundMapYNtwrk;
  };
  placeBack();
  // The flip laid the view out anew where the artery is placed by its
  // measurements; so does its undo.
  bool allPlaced = Diagram->FirstIntersect[0] != nullptr;
  // Stops at the first intersection without a GPS position. The start value makes a diagram
  // without intersections count as not placed.
  for (IntersectionLink* n = Diagram->FirstIntersect[0]; n && allPlaced; n = n->NextIntersect[0])
    allPlaced = !n->IntersectionParameters->GPSPosition.empty();
  if (allPlaced) {
    NetworkViewServices().RebuildNetwork(true);
    // The rebuild makes positions of its own, so the saved ones are written a second time. When no
    // rebuild happens, the first call is enough.
    placeBack();
  }
  NetworkViewServices().InvalidateNetworkView();
  Diagram->RedrawDiagram();
  return restored;
}

TUndoToggleDgmType::TUndoToggleDgmType(int DgmRteIndex) : TUndoDiagramOperation(DgmRteIndex) {
  if (!Diagram) return;
  TypeOfDiagram = Diagram->DiagramStatic.TypeOfDiagram;
  FirstDistance = firstDistance(Diagram);
}

bool TUndoToggleDgmType::Execute() {
  if (!TUndoDiagramOperation::Execute()) return false;
  Diagram->DiagramStatic.TypeOfDiagram = TypeOfDiagram;
  // Has no effect on a diagram without intersections; the type is restored all the same.
  setFirstDistance(Diagram, FirstDistance);
  Diagram->RedrawDiagram();
  return true;
}

TUndoShowFlow::TUndoShowFlow(int DgmRteIndex, DirectionIndex Direction)
    : TUndoDiagramOperation(DgmRteIndex), FlowDirection(Direction) {
  // A direction outside the array is not read here, and Execute refuses it with the same limit.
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
      OldNetworkDisplayOptions(Doc().NetworkStatic.NetworkDisplayOptions),
      ExtNetworkDisplayOptions(Doc().NetworkStatic.ExtNetworkDisplayOptions) {
  if (!Diagram || Direction >= kArterialDirectionCount) return;
  for (IntersectionLink* n = Diagram->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    const TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
    // An intersection without a current plan still gets an empty entry. Execute counts
    // intersections, so leaving one out would give the later ones their neighbour's style.
    SaveLinkDisplayStyle.push_back(p ? p->LinkDisplayStyle[Direction] : TLinkStyleRecord{});
  }
}

bool TUndoLinkDisplayStyle::Execute() {
  const bool found = TUndoDiagramOperation::Execute();
  // The display options belong to the network, so they go back even when the diagram is no longer
  // found.
  Doc().NetworkStatic.NetworkDisplayOptions = OldNetworkDisplayOptions;
  Doc().NetworkStatic.ExtNetworkDisplayOptions = ExtNetworkDisplayOptions;
  if (found && ColorDirection < kArterialDirectionCount) {
    size_t i = 0;
    for (IntersectionLink* n = Diagram->FirstIntersect[0]; n && i < SaveLinkDisplayStyle.size();
         n = n->NextIntersect[0], ++i)
      if (TIntersectTimingPlanRecord* p = CurrentPlanOf(n))
        p->LinkDisplayStyle[ColorDirection] = SaveLinkDisplayStyle[i];
  }
  NetworkViewServices().InvalidateNetworkView();
  return found;
}

// ---------------------------------------------------------------------------

TUndoOptimizeDgm::TUndoOptimizeDgm(int DgmRteIndex, bool OptimizeCycleLength, bool OptionsOnly)
    : TUndoDiagramOperation(DgmRteIndex) {
  // A new cycle length reaches beyond this diagram, so a network-wide operation is nested in this
  // one and run by Execute. A change of options alone does not need it.
  if (OptimizeCycleLength && !OptionsOnly) UndoNetworkOperation = std::make_unique<TUndoNetworkOperation>();
  if (!Diagram) return;
  const TArterialWideRecord& wide = Diagram->ArterialParameters.ArterialWide;
  StableOffsetInt = wide.StableOffsetInt;
  OptimizationRange = wide.OptimizationRange;
  OptimizationOptions = wide.OptimizationOptions;
  SignalsPerGroup = wide.SignalsPerGroup;
  SavedArterialWide = wide;
  SavedDiagramPlan = Diagram->CurrentPlanRecord();
  SavedOptionsPlanIndex = Doc().currentTimingPlanIndex();
  SavedNetworkPlan = Doc().currentTimingPlan();
  for (IntersectionLink* n = Diagram->FirstIntersect[0]; n; n = n->NextIntersect[0])
    SavedSectionEnds.push_back(n->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection);
  // From here on the lists stay empty for an options change. Execute, restoreSavedPlanRecords and
  // GetMenuCaption tell the two uses apart by that.
  if (OptionsOnly) return;
  for (IntersectionLink* n = Diagram->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    const TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
    // Without a plan the entry keeps its zeros but is still added, so that entry i stays with
    // intersection i.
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
  SavedPlanIndex = Doc().currentTimingPlanIndex();
  // Whole plan records of all diagrams are kept, because undoing an offset also passes shifts on
  // to linked intersections, which may lie outside this diagram.
  for (int d = 0; d < Diagrams().Count(); ++d) {
    std::vector<TIntersectTimingPlanRecord>& records = SavedPlanRecords.emplace_back();
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (const TIntersectTimingPlanRecord* p = CurrentPlanOf(n)) records.push_back(*p);
  }
}

QString TUndoOptimizeDgm::GetMenuCaption() const {
  // Judged by the saved intersections, so an optimisation of a diagram that has none also reads as
  // options.
  return SavedOptimizables.empty() ? QStringLiteral("Optimization Options") : QStringLiteral("Optimization");
}

// Works from fine to coarse: first the optimised values with their bands and linked offsets, then
// the options, then the nested network operation. The complete records saved at the start are
// written last, replacing whatever rounding or passing on of shifts the earlier steps left.
bool TUndoOptimizeDgm::Execute() {
  const bool found = TUndoDiagramOperation::Execute();
  if (found && !SavedOptimizables.empty()) {
    const float cycle = Doc().currentTimingPlan().CycleLength;
    const ArterialRecord& art = Diagram->ArterialParameters;
    // Reads the options still in force, before they are replaced further down. The test is for the
    // bit of value 2, so 2, 3 and 6 pass while 1 and 4 do not.
    const bool splitsOptimized = (art.ArterialWide.OptimizationOptions & 2) != 0;
    size_t i = 0;
    for (IntersectionLink* n = Diagram->FirstIntersect[0]; n && i < SavedOptimizables.size();
         n = n->NextIntersect[0], ++i) {
      TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
      if (!p) continue;
      TIntersectStaticRecord& st = n->IntersectionParameters->Static;
      // The local cycle and the present offset are taken before the saved values overwrite the
      // plan; the shift below needs both.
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
      // Offsets are percentages of the local cycle, hence the 0.01. With a local cycle of 80, a
      // saved offset of 25 and a present one of 40, the shift is 80 * -15 * 0.01 = -12. A zero
      // shift is not passed on.
      const double shift = local * (double(o.Offset) - old) * 0.01;
      if (shift != 0) IncLinkedOffsets(n, Diagram, false, shift);
      if (splitsOptimized) {
        ResetNewBandWidth(art, st, *p, all, DIRight, cycle);
        ResetNewBandWidth(art, st, *p, all, DILeft, cycle);
      }
      // Comes last for each intersection, so that the linked ones are matched to its finished
      // values.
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
  restoreSavedPlanRecords();
  restoreSavedOptions(found);
  return found;
}

void TUndoOptimizeDgm::restoreSavedOptions(bool found) {
  // The saved plan records belong to the plan that was current then. Under another plan nothing is
  // written, as they would overwrite the wrong one.
  if (!found || SavedOptionsPlanIndex != Doc().currentTimingPlanIndex()) return;
  Diagram->ArterialParameters.ArterialWide = SavedArterialWide;
  Diagram->CurrentPlanRecord() = SavedDiagramPlan;
  Doc().currentTimingPlan() = SavedNetworkPlan;
  size_t i = 0;
  for (IntersectionLink* n = Diagram->FirstIntersect[0]; n && i < SavedSectionEnds.size(); n = n->NextIntersect[0])
    n->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection = SavedSectionEnds[i++];
}

void TUndoOptimizeDgm::restoreSavedPlanRecords() {
  // Leaves everything alone after an options change, under another current plan, or when the
  // number of diagrams differs, since records are matched to diagrams by index.
  if (SavedPlanRecords.empty() || SavedPlanIndex != Doc().currentTimingPlanIndex() ||
      int(SavedPlanRecords.size()) != Diagrams().Count())
    return;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    const std::vector<TIntersectTimingPlanRecord>& records = SavedPlanRecords[size_t(d)];
    size_t i = 0;
    // The constructor skipped intersections without a current plan, so the index moves on just
    // where a plan exists. With plans at the first and third intersection, records 0 and 1 go to
    // those two.
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (TIntersectTimingPlanRecord* p = CurrentPlanOf(n); p && i < records.size()) *p = records[i++];
    route->DgmState |= kDgmStateLayoutChanged;
    route->RedrawDiagram();
  }
}
