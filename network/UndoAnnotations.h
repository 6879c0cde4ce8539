#pragma once
// The undo operations of annotations. Both find the annotation's list again
// when they run: the diagram's (by its number) or, for a network annotation,
// the document's.
#include <QByteArray>

#include "documents/UndoOperations.h"

class TBasicAnnotation;

// A snapshot of one annotation: undoing a change puts it back; undoing a
// deletion re-creates it at its former index.
class TUndoEditAnnotation : public TUndoDiagramOperation {
 public:
  // dgm: the annotation's diagram, null for a network annotation. deleted:
  // the annotation is about to be removed.
  TUndoEditAnnotation(TDiagramRoute* dgm, const TBasicAnnotation& item, bool deleted);
  bool Execute() override;
  QString GetMenuCaption() const override {
    return AnnotationDeleted ? QStringLiteral("Annotation Delete") : QStringLiteral("Annotation Change");
  }

  int32_t AnnotationNumber = -1;
  QByteArray AnnotationStream;
  bool AnnotationDeleted = false;
  bool Network = false;
};

// Made before an annotation is added: undoing removes the one at the index
// it took.
class TUndoAddAnnotation : public TUndoDiagramOperation {
 public:
  explicit TUndoAddAnnotation(TDiagramRoute* dgm);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("New Annotation"); }

  int32_t AnnotationNumber = -1;
  bool Network = false;
};
