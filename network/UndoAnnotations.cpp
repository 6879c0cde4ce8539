/*
 * Takes back changes, deletions and additions of annotations, on a diagram or on the network. Each
 * operation is built before the list changes and keeps only an index and, for edits, the
 * annotation's bytes, so it holds no pointer to an annotation that may be gone. Execute looks the
 * list up again, restores or erases the entry, marks the document unsaved and redraws.
 */
#include "network/UndoAnnotations.h"

#include <algorithm>
#include "appbase/StreamRecords.h"

#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/NeighbourServices.h"
#include "network/Annotation.h"

namespace {

int indexOfRoute(const TDiagramRoute* dgm) { return dgm ? Diagrams().IndexOf(dgm) : -1; }

// The base redraws the diagram; a network note shows on the network view.
void redrawNetworkNotes(bool network) {
  if (network) NetworkViewServices().InvalidateNetworkView();
}

int listCount(TDiagramRoute* route, bool network) {
  if (network) return int(NetworkAnnotations().size());
  return route ? DiagramAnnotationCount(*route) : 0;
}

}  // namespace

TUndoEditAnnotation::TUndoEditAnnotation(TDiagramRoute* dgm, const TBasicAnnotation& item, bool deleted)
    : TUndoDiagramOperation(indexOfRoute(dgm)), AnnotationDeleted(deleted), Network(dgm == nullptr) {
  // The item must still be in its list here, or its index could not be found.
  AnnotationNumber = IndexOfAnnotation(dgm, &item);
  TMemoryStream s;
  item.SaveInStream(s, kStreamCategoryDiagram);
  AnnotationStream = s.Memory();
}

bool TUndoEditAnnotation::Execute() {
  const bool found = TUndoDiagramOperation::Execute();
  // A network note has no diagram (index -1), so the base's result counts only for diagram
  // annotations.
  if (!Network && !found) return false;
  TDiagramRoute* route = Network ? nullptr : Diagram;
  if (AnnotationDeleted) {
    if (Network) {
      NetworkAnnotations().push_back(std::make_unique<TNetworkAnnotation>());
      auto& list = NetworkAnnotations();
      // The blank entry was appended and is now moved to its old place: with index 1, [a, b, c,
      // new] becomes [a, new, b, c]. An index outside the list leaves it last and is corrected to
      // match, so the lookup below finds it.
      if (AnnotationNumber >= 0 && AnnotationNumber < int(list.size()))
        std::rotate(list.begin() + AnnotationNumber, list.end() - 1, list.end());
      else
        AnnotationNumber = int(list.size()) - 1;
    } else {
      auto& list = route->AnnotationList;
      list.push_back(std::make_unique<TDiagramAnnotation>(0, 0, route));
      if (AnnotationNumber >= 0 && AnnotationNumber < int(list.size()))
        std::rotate(list.begin() + AnnotationNumber, list.end() - 1, list.end());
      else
        AnnotationNumber = int(list.size()) - 1;
    }
  }
  TBasicAnnotation* target = nullptr;
  if (Network) {
    if (AnnotationNumber >= 0 && AnnotationNumber < int(NetworkAnnotations().size()))
      target = NetworkAnnotations()[size_t(AnnotationNumber)].get();
  } else {
    target = DiagramAnnotationAt(*route, AnnotationNumber);
  }
  if (!target) return false;
  TMemoryStream s(AnnotationStream);
  target->MyApplicableTimingPlans.SelectedTimingPlans.clear();  // an empty set writes no chunk
  target->ReadFromStream(s, 14);
  Doc().DocumentSaved = false;
  redrawNetworkNotes(Network);
  return true;
}

TUndoAddAnnotation::TUndoAddAnnotation(TDiagramRoute* dgm)
    : TUndoDiagramOperation(indexOfRoute(dgm)), Network(dgm == nullptr) {
  // The count before the addition is the index an appended annotation gets: with three present, 3.
  AnnotationNumber = listCount(dgm, Network);
}

bool TUndoAddAnnotation::Execute() {
  const bool found = TUndoDiagramOperation::Execute();
  if (!Network && !found) return false;
  // If nothing was added after all, the index equals the count and nothing is erased.
  if (AnnotationNumber < 0 || AnnotationNumber >= listCount(Diagram, Network)) return false;
  if (Network)
    NetworkAnnotations().erase(NetworkAnnotations().begin() + AnnotationNumber);
  else
    Diagram->AnnotationList.erase(Diagram->AnnotationList.begin() + AnnotationNumber);
  Doc().DocumentSaved = false;
  redrawNetworkNotes(Network);
  return true;
}
