#include "shell/AnnotationEditing.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QMenu>
#include <QPointer>
#include <QTextDocument>
#include <algorithm>
#include <memory>

#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "model/DocumentContext.h"
#include "network/Annotation.h"
#include "network/RichText.h"
#include "network/UndoAnnotations.h"
#include "shell/CommandEnabling.h"
#include "shell/CorvantaMainForm.h"

namespace {

TDiagramForm* windowOf(TDiagramRoute& route) { return dynamic_cast<TDiagramForm*>(route.DiagramForm()); }

void pushUndo(std::unique_ptr<TUndoOperation> op) {
  if (CorvantaMainForm && CorvantaMainForm->UndoList) CorvantaMainForm->UndoList->Add(std::move(op));
}

void markChanged() { Doc().DocumentSaved = false; }

QColor qColorOf(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

void paintEditorBackground(TAnnotationEditor& e, const TDiagramAnnotation& a) {
  QPalette pal = e.palette();
  pal.setColor(QPalette::Base,
               a.AnnLocation.IsTransparent ? QColor(Qt::white) : qColorOf(a.AnnLocation.BackgroundColor));
  e.setPalette(pal);
}

bool listed(const TAnnotationEditor& e) { return e.Annotation && IndexOfAnnotation(e.Route, e.Annotation) >= 0; }

void endEdit(TDiagramForm& window, TAnnotationEditor& e) {
  TDiagramAnnotation* a = e.Annotation;
  TDiagramRoute* route = e.Route;
  const bool inList = listed(e);
  e.Annotation = nullptr;
  e.hide();
  if (!inList) return;
  a->Editing = false;
  if (e.geometry() != e.PlacedAt) a->OnEndEdit(e.geometry());
  markChanged();
  if (e.toPlainText().trimmed().isEmpty()) {
    // Undoing the deletion brings the note back with the text it had before the edit.
    pushUndo(std::make_unique<TUndoEditAnnotation>(route, *a, true));
    RemoveAnnotation(route, a);
  } else {
    a->SetRtf(WriteDocumentAsRtf(*e.document()));
  }
  window.RefreshPicture();
}

void beginEdit(TDiagramRoute& route) {
  TDiagramForm* window = windowOf(route);
  if (!window) return;
  TAnnotationEditor* e = AnnotationEditorOf(*window, true);
  TDiagramAnnotation* a = e->Pending;
  const bool isNew = e->PendingIsNew;
  e->Pending = nullptr;
  e->PendingIsNew = false;
  if (!a || IndexOfAnnotation(&route, a) < 0) return;
  if (e->Annotation && e->Annotation != a) endEdit(*window, *e);
  if (!isNew) pushUndo(std::make_unique<TUndoEditAnnotation>(&route, *a, false));
  e->Route = &route;
  e->Annotation = a;
  a->Editing = true;
  e->PlacedAt = a->GetBoundingRect();
  e->setGeometry(e->PlacedAt);
  paintEditorBackground(*e, *a);
  ReadRtfIntoDocument(a->Rtf(), *e->document());
  e->document()->setDocumentMargin(0);
  e->document()->clearUndoRedoStacks();
  e->moveCursor(QTextCursor::Start);
  e->show();
  e->raise();
  e->setFocus();
}

// The main window's annotation pop-up acting on one editor.
class TEditorPopupTarget : public IAnnotationPopupTarget {
 public:
  QPointer<TAnnotationEditor> Editor;

  TDiagramAnnotation* annotation() const { return Editor && listed(*Editor) ? Editor->Annotation : nullptr; }
  bool Editing() const override { return annotation() && Editor->isVisible(); }
  bool HasSelectedText() const override { return Editor && Editor->textCursor().hasSelection(); }
  bool EditorHasWindow() const override { return Editor != nullptr; }
  bool CanPaste() const override { return Editor && Editor->canPaste(); }
  bool CanUndo() const override { return Editor && Editor->document()->isUndoAvailable(); }
  bool CanRedo() const override { return Editor && Editor->document()->isRedoAvailable(); }
  bool Transparent() const override { return annotation() && annotation()->AnnLocation.IsTransparent; }
  TColor BackgroundColor() const override { return annotation() ? annotation()->AnnLocation.BackgroundColor : 0; }
  int IsVisibleInPlan() const override { return annotation() ? annotation()->AnnLocation.IsVisibleInPlan : 0; }
  const TApplicableTimingPlans* ApplicableTimingPlans() const override {
    return annotation() ? &annotation()->MyApplicableTimingPlans : nullptr;
  }
  void VisibleInTimingPlanClick(int Tag) override {
    TDiagramAnnotation* a = annotation();
    if (!a) return;
    pushUndo(std::make_unique<TUndoEditAnnotation>(Editor->Route, *a, false));
    a->AnnLocation.IsVisibleInPlan = uint8_t(Tag == ATPSelected ? ATPSelected : ATPAll);
    markChanged();
  }
  void ATimingPlanClicked(int Plan) override {
    TDiagramAnnotation* a = annotation();
    if (!a || Plan < 0) return;
    pushUndo(std::make_unique<TUndoEditAnnotation>(Editor->Route, *a, false));
    a->AnnLocation.IsVisibleInPlan = ATPSelected;
    if (a->MyApplicableTimingPlans.IncludesTimingPlan(Plan))
      a->MyApplicableTimingPlans.DeleteTimingPlan(Plan);
    else
      a->MyApplicableTimingPlans.AddTimingPlan(Plan);
    markChanged();
  }
  void EditBackgroundModeExecute(int ColorIndex) override {
    TDiagramAnnotation* a = annotation();
    if (!a) return;
    const auto& colors = AnnotationColors();
    if (ColorIndex >= 0 && ColorIndex < int(colors.size())) {
      a->AnnLocation.BackgroundColor = colors[size_t(ColorIndex)].Color;
      a->AnnLocation.IsTransparent = 0;
    } else {
      a->AnnLocation.IsTransparent = 1;
    }
    paintEditorBackground(*Editor, *a);
    markChanged();
  }
  void ApplyFontExecute() override {
    if (!annotation()) return;
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, Editor->currentFont(), Editor);
    if (ok) {
      QTextCharFormat f;
      f.setFont(font);
      Editor->mergeCurrentCharFormat(f);
    }
    Editor->setFocus();
  }
  void DeleteTextExecute() {
    TDiagramAnnotation* a = annotation();
    if (!a) return;
    TDiagramRoute* route = Editor->Route;
    TDiagramForm* window = windowOf(*route);
    if (!window) return;
    window->SetSelectionState(SSNothing);  // ends the edit (which deletes a note left without text)
    if (IndexOfAnnotation(route, a) < 0) return;
    pushUndo(std::make_unique<TUndoEditAnnotation>(route, *a, true));
    RemoveAnnotation(route, a);
    markChanged();
    window->RefreshPicture();
  }
};

TEditorPopupTarget& popupTarget() {
  static TEditorPopupTarget target;
  return target;
}

// The pop-up's editing items act on the editor it was opened for.
void bindPopupItems(TRichEditPopupMenu& menu) {
  if (menu.Menu->property("annotationItemsBound").toBool()) return;
  menu.Menu->setProperty("annotationItemsBound", true);
  auto editor = [] { return popupTarget().Editor.data(); };
  QObject::connect(menu.Undo, &QAction::triggered, menu.Menu, [editor] {
    if (TAnnotationEditor* e = editor()) e->undo();
  });
  QObject::connect(menu.Redo, &QAction::triggered, menu.Menu, [editor] {
    if (TAnnotationEditor* e = editor()) e->redo();
  });
  QObject::connect(menu.Cut, &QAction::triggered, menu.Menu, [editor] {
    if (TAnnotationEditor* e = editor()) e->cut();
  });
  QObject::connect(menu.Copy, &QAction::triggered, menu.Menu, [editor] {
    if (TAnnotationEditor* e = editor()) e->copy();
  });
  QObject::connect(menu.Paste, &QAction::triggered, menu.Menu, [editor] {
    if (TAnnotationEditor* e = editor()) e->paste();
  });
  QObject::connect(menu.DeleteAnnotation, &QAction::triggered, menu.Menu, [] { popupTarget().DeleteTextExecute(); });
}

}  // namespace

TAnnotationEditor::TAnnotationEditor(QWidget* paintBox) : QTextEdit(paintBox) {
  setObjectName(QStringLiteral("AnnotationRichEdit"));
  setFrameStyle(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAcceptRichText(true);
  hide();
}

void TAnnotationEditor::contextMenuEvent(QContextMenuEvent* event) {
  if (!CorvantaMainForm || !CorvantaMainForm->RichEditPopupMenu) return QTextEdit::contextMenuEvent(event);
  TRichEditPopupMenu& menu = *CorvantaMainForm->RichEditPopupMenu;
  bindPopupItems(menu);
  popupTarget().Editor = this;
  menu.Target = &popupTarget();
  menu.Menu->popup(event->globalPos());
}

TAnnotationEditor* AnnotationEditorOf(TDiagramForm& window, bool create) {
  QWidget* box = window.PaintBox();
  if (!box) return nullptr;
  auto* e = box->findChild<TAnnotationEditor*>(QStringLiteral("AnnotationRichEdit"), Qt::FindDirectChildrenOnly);
  if (!e && create) e = new TAnnotationEditor(box);
  return e;
}

void InstallAnnotationEditing() {
  DiagramFormHooks& forms = DiagramFormServices();
  forms.CreateAnnotation = [](TDiagramRoute& route, double seconds, double feet) {
    TDiagramForm* window = windowOf(route);
    if (!window || route.DiagramStatic.TypeOfDiagram == TimeLocation) return;
    TAnnotationEditor* e = AnnotationEditorOf(*window, true);
    if (!e) return;
    pushUndo(std::make_unique<TUndoAddAnnotation>(&route));
    auto a = std::make_unique<TDiagramAnnotation>(feet, seconds, &route);
    e->Pending = a.get();
    e->PendingIsNew = true;
    route.AnnotationList.push_back(std::move(a));
    markChanged();
    window->SetSelectionState(SSAnnotation);
  };
  forms.BeginAnnotationEdit = [](TDiagramRoute& route) { beginEdit(route); };
  forms.EndAnnotationEdit = [](TDiagramRoute& route) {
    TDiagramForm* window = windowOf(route);
    if (!window) return;
    if (TAnnotationEditor* e = AnnotationEditorOf(*window, false)) endEdit(*window, *e);
  };
  DiagramEditingServices().AnnotationAt = [](TDiagramRoute& route, QPoint point) {
    TDiagramForm* window = windowOf(route);
    if (!window) return false;
    const int plan = Doc().currentTimingPlanIndex();
    for (int k = 0; k < DiagramAnnotationCount(route); ++k) {
      TDiagramAnnotation* a = DiagramAnnotationAt(route, k);
      if (!a || !a->AnnLocation.IsVisible || !a->IsVisibleInTimingPlan(plan)) continue;
      if (!a->GetBoundingRect().contains(point)) continue;
      TAnnotationEditor* e = AnnotationEditorOf(*window, true);
      e->Pending = a;
      e->PendingIsNew = false;
      return true;
    }
    return false;
  };
}
