/*
 * Edits the text notes of diagrams and of the network in place, with a QTextEdit laid over the
 * note on the window's paint box. Creating or picking a note puts it in the editor's Pending;
 * beginEdit turns that into Annotation and loads its RTF, and endEdit writes place and text back
 * or removes a note left empty. The annotation lists own the notes and the editor only points at
 * them, so membership is tested before a note is used. Text is laid out at a fixed resolution and
 * scaled when painted, which is why mouse, caret and scroll positions are converted. One shared
 * target links the pop-up menu to the editor it opened on.
 */
#include "shell/AnnotationEditing.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QPointer>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <memory>

#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "model/DocumentContext.h"
#include "network/Annotation.h"
#include "network/NetworkGeometry.h"
#include "network/RichText.h"
#include "network/UndoAnnotations.h"
#include "network/windows/NetworkView.h"
#include "shell/CommandEnabling.h"
#include "shell/CorvantaMainForm.h"
#include "shell/FontDlg.h"

namespace {

// Null when the route has no form or one of another type; callers have to test for it.
TDiagramForm* windowOf(TDiagramRoute& route) { return dynamic_cast<TDiagramForm*>(route.DiagramForm()); }

void pushUndo(std::unique_ptr<TUndoOperation> op) {
  DocumentUndoList().Add(std::move(op));
}

void markChanged() { Doc().DocumentSaved = false; }

// Red sits in the lowest byte, then green, then blue: 0x00C08040 gives red 0x40, green 0x80 and
// blue 0xC0.
QColor qColorOf(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

void paintEditorBackground(TAnnotationEditor& e, const TBasicAnnotation& a) {
  QPalette pal = e.palette();
  pal.setColor(QPalette::Base,
               a.AnnLocation.IsTransparent ? QColor(Qt::white) : qColorOf(a.AnnLocation.BackgroundColor));
  e.setPalette(pal);
}

// The editor's pointer does not keep the note alive. Test this before reading through Annotation,
// as the note may have left its list during the edit.
bool listed(const TAnnotationEditor& e) { return e.Annotation && IndexOfAnnotation(e.Route, e.Annotation) >= 0; }

// At least 1, so that scales worked out from it never become zero.
int viewDpiX(const TNetworkView& view) { return std::max(1, view.PaintBox()->logicalDpiX()); }
int viewDpiY(const TNetworkView& view) { return std::max(1, view.PaintBox()->logicalDpiY()); }

// Gives the note's place in window pixels. A network note needs the view's geometry for this and
// gets an empty rectangle when the editor has no view.
QRect boundingRectOf(const TAnnotationEditor& e, const TBasicAnnotation& a) {
  if (auto* d = dynamic_cast<const TDiagramAnnotation*>(&a)) return d->GetBoundingRect();
  auto* n = dynamic_cast<const TNetworkAnnotation*>(&a);
  if (!n || !e.NetworkView) return {};
  return n->GetBoundingRect(e.NetworkView->Geometry(), viewDpiX(*e.NetworkView), viewDpiY(*e.NetworkView));
}

void readBackPlace(const TAnnotationEditor& e, TBasicAnnotation& a, const QRect& rect) {
  if (auto* d = dynamic_cast<TDiagramAnnotation*>(&a))
    d->OnEndEdit(rect);
  else if (auto* n = dynamic_cast<TNetworkAnnotation*>(&a); n && e.NetworkView)
    n->OnEndEdit(rect, e.NetworkView->Geometry(), viewDpiX(*e.NetworkView), viewDpiY(*e.NetworkView));
}

// The editor's scroll bar lies right of the note, so that its text is as wide
// as the note's.
int scrollBarRoom(const TAnnotationEditor& e) {
  return e.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &e);
}

// Window pixels per layout pixel of the note's pictures in the window: a
// diagram drawn at a zoom draws its notes at that zoom.
QPointF layoutScaleOf(const TAnnotationEditor& e, const TBasicAnnotation& a) {
  // Starting from the layout resolution makes the scale 1 when there is no usable art frame or
  // view. A frame drawn at one and a half times kAnnotationLayoutDpi gives 1.5.
  double dpiX = kAnnotationLayoutDpi, dpiY = kAnnotationLayoutDpi;
  if (auto* d = dynamic_cast<const TDiagramAnnotation*>(&a)) {
    if (d->ArtFrame && d->ArtFrame->DrawingParameter.HPixelPerInch > 0 &&
        d->ArtFrame->DrawingParameter.VPixelPerInch > 0) {
      dpiX = d->ArtFrame->DrawingParameter.HPixelPerInch;
      dpiY = d->ArtFrame->DrawingParameter.VPixelPerInch;
    }
  } else if (e.NetworkView) {
    dpiX = viewDpiX(*e.NetworkView);
    dpiY = viewDpiY(*e.NetworkView);
  }
  return {dpiX / kAnnotationLayoutDpi, dpiY / kAnnotationLayoutDpi};
}

// The picture under the editor is drawn anew.
void refreshPicture(const TAnnotationEditor& e) {
  if (e.NetworkView)
    e.NetworkView->PaintBox()->update();
  else if (TDiagramForm* window = e.Route ? windowOf(*e.Route) : nullptr)
    window->RefreshPicture();
}

void endEdit(TAnnotationEditor& e) {
  TBasicAnnotation* a = e.Annotation;
  TDiagramRoute* route = e.Route;
  // Taken before Annotation is cleared, since listed() reads it. With Annotation already null, a
  // further call only hides the editor and deletes the size frame, so ending an edit that is not
  // under way does no harm.
  const bool inList = listed(e);
  e.Annotation = nullptr;
  e.hide();
  // The note has left its list, so there is nothing to write back to and its pointer must not be
  // followed.
  if (!inList) {
    delete e.SizerControl.data();
    return;
  }
  a->Editing = false;
  // Takes off the width beginEdit added for the scroll bar. A note placed 200 pixels wide with a
  // 17 pixel bar has a 217 pixel editor, which comes back to 200 and compares equal to PlacedAt.
  const QRect noteRect = e.geometry().adjusted(0, 0, -scrollBarRoom(e), 0);
  // Only a moved or resized editor is read back, so a note left where it was keeps its stored
  // place and is not rounded through window pixels.
  if (noteRect != e.PlacedAt) readBackPlace(e, *a, noteRect);
  delete e.SizerControl.data();
  markChanged();
  if (e.toPlainText().trimmed().isEmpty()) {
    // Undoing the deletion brings the note back with the text it had before the edit.
    pushUndo(std::make_unique<TUndoEditAnnotation>(route, *a, true));
    // The undo record above had to be made from the note while it was still in the list; a is not
    // used after this.
    RemoveAnnotation(route, a);
  } else {
    a->SetRtf(WriteDocumentAsRtf(*e.document()));
  }
  refreshPicture(e);
}

// Starts editing the editor's pending annotation (of route, null for the network).
void beginEdit(TAnnotationEditor& e, TDiagramRoute* route) {
  TBasicAnnotation* a = e.Pending;
  const bool isNew = e.PendingIsNew;
  // The request is taken out before it is checked, so it serves once at most, and one for a note
  // no longer listed is simply dropped.
  e.Pending = nullptr;
  e.PendingIsNew = false;
  if (!a || IndexOfAnnotation(route, a) < 0) return;
  // A paint box has one editor, so an edit of another note is finished and stored before the
  // editor is loaded again.
  if (e.Annotation && e.Annotation != a) endEdit(e);
  // A new note already has its add record from the function that created it. For others the state
  // is recorded here, before the edit changes anything.
  if (!isNew) pushUndo(std::make_unique<TUndoEditAnnotation>(route, *a, false));
  e.Route = route;
  e.Annotation = a;
  a->Editing = true;
  e.PlacedAt = boundingRectOf(e, *a);
  e.setGeometry(e.PlacedAt.adjusted(0, 0, scrollBarRoom(e), 0));
  paintEditorBackground(e, *a);
  ReadRtfIntoDocument(a->Rtf(), *e.document());
  const QPointF scale = layoutScaleOf(e, *a);
  // The last argument is the width the viewport has once the scroll bar is taken off. A
  // resizeEvent that arrives with showing the editor then finds no difference and leaves the
  // note's layout width alone; only a later resize replaces it.
  e.SetLayout(scale.x(), scale.y(), AnnotationLayoutWidth(a->AnnLocation.Width), e.PlacedAt.width());
  // Loading the text must not count as a step that the editor's own undo could take back.
  e.document()->clearUndoRedoStacks();
  e.moveCursor(QTextCursor::Start);
  e.show();
  e.raise();
  e.setFocus();
}

void beginEdit(TDiagramRoute& route) {
  TDiagramForm* window = windowOf(route);
  if (!window) return;
  beginEdit(*AnnotationEditorOf(*window, true), &route);
}

TAnnotationEditor* editorOnBox(QWidget* box, bool create) {
  if (!box) return nullptr;
  // Must be the object name the constructor sets. The search finds an editor made earlier, so a
  // box gets no second one, and the editor is deleted with the box as its child.
  auto* e = box->findChild<TAnnotationEditor*>(QStringLiteral("AnnotationRichEdit"), Qt::FindDirectChildrenOnly);
  if (!e && create) e = new TAnnotationEditor(box);
  return e;
}

TAnnotationEditor* networkEditorOf(TNetworkView& view, bool create) {
  TAnnotationEditor* e = editorOnBox(view.PaintBox(), create);
  // This pointer marks the editor as the network's: refreshPicture, boundingRectOf and
  // DeleteTextExecute choose between view and diagram window by it.
  if (e) e->NetworkView = &view;
  return e;
}

// The main window's annotation pop-up acting on one editor.
class TEditorPopupTarget : public IAnnotationPopupTarget {
 public:
  // Turns null when the editor is destroyed with its window, so the target can stay in use after
  // that.
  QPointer<TAnnotationEditor> Editor;

  // The guard for the members below: null when the editor is gone, is editing nothing, or its note
  // has left the list.
  TBasicAnnotation* annotation() const { return Editor && listed(*Editor) ? Editor->Annotation : nullptr; }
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
    TBasicAnnotation* a = annotation();
    if (!a) return;
    pushUndo(std::make_unique<TUndoEditAnnotation>(Editor->Route, *a, false));
    // A tag other than ATPSelected counts as ATPAll.
    a->AnnLocation.IsVisibleInPlan = uint8_t(Tag == ATPSelected ? ATPSelected : ATPAll);
    markChanged();
  }
  void ATimingPlanClicked(int Plan) override {
    TBasicAnnotation* a = annotation();
    if (!a || Plan < 0) return;
    pushUndo(std::make_unique<TUndoEditAnnotation>(Editor->Route, *a, false));
    // Clicking a plan switches the note to selected plans and toggles that plan. With plans 1 and
    // 3 listed, a click on 3 leaves 1, and another click on 3 brings it back.
    a->AnnLocation.IsVisibleInPlan = ATPSelected;
    if (a->MyApplicableTimingPlans.IncludesTimingPlan(Plan))
      a->MyApplicableTimingPlans.DeleteTimingPlan(Plan);
    else
      a->MyApplicableTimingPlans.AddTimingPlan(Plan);
    markChanged();
  }
  void EditBackgroundModeExecute(int ColorIndex) override {
    TBasicAnnotation* a = annotation();
    if (!a) return;
    const auto& colors = AnnotationColors();
    // An index outside the colour table, such as -1, means transparent; the stored background
    // colour is kept then.
    if (ColorIndex >= 0 && ColorIndex < int(colors.size())) {
      a->AnnLocation.BackgroundColor = colors[size_t(ColorIndex)].Color;
      a->AnnLocation.IsTransparent = 0;
    } else {
      a->AnnLocation.IsTransparent = 1;
    }
    paintEditorBackground(*Editor, *a);
    markChanged();
  }
  // Font...: the dialog starts from the text's attributes; OK and Apply put
  // its font and colour on the text.
  void ApplyFontExecute() override {
    if (!annotation()) return;
    // The dialog runs its own event loop, in which the editor may be destroyed or the shared
    // target moved to another one. This copy stays with the editor the dialog was opened for and
    // is tested again before each use.
    QPointer<TAnnotationEditor> editor = Editor;
    const QTextCharFormat current = currentText(*editor);
    TFontDlg dialog(CorvantaMainForm ? static_cast<QWidget*>(CorvantaMainForm) : editor.data());
    dialog.SetCurrentFont(current.font());
    // No brush means the text has no colour of its own, which the dialog shows as black.
    dialog.SetCurrentColor(current.foreground().style() == Qt::NoBrush ? QColor(Qt::black)
                                                                       : current.foreground().color());
    QObject::connect(&dialog, &TFontDlg::Applied, &dialog, [&dialog, editor] {
      if (editor) applyFont(*editor, dialog.CurrentFont(), dialog.CurrentColor());
    });
    if (dialog.exec() == QDialog::Accepted && editor) applyFont(*editor, dialog.CurrentFont(), dialog.CurrentColor());
    if (editor) editor->setFocus();
  }
  // The selection's attributes when text is selected, else those at the caret.
  static QTextCharFormat currentText(const TAnnotationEditor& e) {
    return e.textCursor().hasSelection() ? e.textCursor().charFormat() : e.currentCharFormat();
  }
  // On the selection; without one on the whole text and what is typed next.
  static void applyFont(TAnnotationEditor& e, const QFont& font, const QColor& color) {
    QTextCharFormat f;
    f.setFont(font, QTextCharFormat::FontPropertiesAll);
    f.setForeground(color);
    // Without a selection, mergeCurrentCharFormat affects only what is typed next, so the existing
    // text is changed through a separate cursor, which leaves the caret where it is.
    if (!e.textCursor().hasSelection()) {
      QTextCursor all(e.document());
      all.select(QTextCursor::Document);
      all.mergeCharFormat(f);
    }
    e.mergeCurrentCharFormat(f);
  }
  void DeleteTextExecute() {
    // Note and route are fetched before the edit ends, because endEdit clears the editor's
    // Annotation.
    TBasicAnnotation* a = annotation();
    if (!a) return;
    TAnnotationEditor& e = *Editor;
    TDiagramRoute* route = e.Route;
    // Ends the edit (which deletes a note left without text).
    if (e.NetworkView) {
      e.NetworkView->SetSelectionState(SSNothing);
    } else if (TDiagramForm* window = route ? windowOf(*route) : nullptr) {
      window->SetSelectionState(SSNothing);
    } else {
      return;
    }
    // An empty note was already removed, with its undo record, when the edit ended; going on would
    // record and remove it twice.
    if (IndexOfAnnotation(route, a) < 0) return;
    pushUndo(std::make_unique<TUndoEditAnnotation>(route, *a, true));
    RemoveAnnotation(route, a);
    markChanged();
    refreshPicture(e);
  }
};

TEditorPopupTarget& popupTarget() {
  // Static because the menu keeps the target's address after contextMenuEvent has returned.
  static TEditorPopupTarget target;
  return target;
}

// The editor showing the note under edit that a command of the item refers
// to: the one the pop-up was opened on while it edits, else the one in the
// window GetAnnotationForm gives (a network view's note is edited while a
// diagram window stays the active one); null when there is none.
TAnnotationEditor* editingEditorFor(QAction* item) {
  if (TAnnotationEditor* opened = popupTarget().Editor; opened && opened->isVisible() && listed(*opened))
    return opened;
  TBasicAnnotation* a = nullptr;
  TAnnotationEditor* e = AnnotationEditorOfForm(GetAnnotationForm(item, a));
  return a && e && e->isVisible() ? e : nullptr;
}

// The pop-up's editing items act on the note under edit in the window
// GetAnnotationForm gives for them.
void bindPopupItems(TRichEditPopupMenu& menu) {
  // Binding happens once per menu. Otherwise each opening would add connections, and after the
  // second one a single Undo would undo two steps.
  if (menu.Menu->property("annotationItemsBound").toBool()) return;
  menu.Menu->setProperty("annotationItemsBound", true);
  // The lambda holds item and act by value and looks the editor up when the item is triggered, so
  // the same connections serve whichever note is being edited then.
  auto bind = [&menu](QAction* item, void (*act)(TAnnotationEditor&)) {
    QObject::connect(item, &QAction::triggered, menu.Menu, [item, act] {
      if (TAnnotationEditor* e = editingEditorFor(item)) act(*e);
    });
  };
  bind(menu.Undo, [](TAnnotationEditor& e) { e.undo(); });
  bind(menu.Redo, [](TAnnotationEditor& e) { e.redo(); });
  bind(menu.Cut, [](TAnnotationEditor& e) { e.cut(); });
  bind(menu.Copy, [](TAnnotationEditor& e) { e.copy(); });
  bind(menu.Paste, [](TAnnotationEditor& e) { e.paste(); });
  bind(menu.DeleteAnnotation, [](TAnnotationEditor& e) {
    // A target of its own, since the editor found may be a different one from that in the shared
    // target.
    TEditorPopupTarget target;
    target.Editor = &e;
    target.DeleteTextExecute();
  });
}

}  // namespace

TAnnotationEditor::TAnnotationEditor(QWidget* paintBox)
    : QTextEdit(paintBox), layoutDevice_(MakeAnnotationLayoutDevice()) {
  setObjectName(QStringLiteral("AnnotationRichEdit"));
  setFrameStyle(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Kept on so that the viewport is narrower than the editor by the same amount whatever the
  // text's length; beginEdit and endEdit add and take off that room.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setAcceptRichText(true);
  // Lines wrap at a width in layout pixels, not at the viewport's edge, so they break at the same
  // places at every zoom.
  setLineWrapMode(QTextEdit::FixedPixelWidth);
  PrepareAnnotationLayout(*document(), layoutDevice_.get());
  // QTextEdit repaints and scrolls by layout pixels; the text shows scaled,
  // so a change repaints the whole (small) editor and the scroll range is
  // counted in window pixels.
  QAbstractTextDocumentLayout* layout = document()->documentLayout();
  connect(layout, &QAbstractTextDocumentLayout::update, viewport(), qOverload<>(&QWidget::update));
  connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fitScrollBars(); });
  connect(this, &QTextEdit::cursorPositionChanged, viewport(), qOverload<>(&QWidget::update));
  connect(this, &QTextEdit::selectionChanged, viewport(), qOverload<>(&QWidget::update));
  hide();
}

TAnnotationEditor::~TAnnotationEditor() {
  // The document goes with the QTextEdit, after the device it is laid out on.
  document()->documentLayout()->setPaintDevice(nullptr);
}

void TAnnotationEditor::SetLayout(double scaleX, double scaleY, int layoutWidth, int textAreaWidth) {
  // The scales are later divided by, so zero or less is replaced by 1. With a scale of 1.5, a
  // layout width of 200 covers 300 window pixels.
  scaleX_ = scaleX > 0 ? scaleX : 1;
  scaleY_ = scaleY > 0 ? scaleY : 1;
  layoutWidth_ = layoutWidth;
  placedWidth_ = textAreaWidth;
  // Repeated here as well as in the constructor, because beginEdit has just read new contents into
  // the document.
  PrepareAnnotationLayout(*document(), layoutDevice_.get());
  setLineWrapColumnOrWidth(layoutWidth_);
  fitScrollBars();
  viewport()->update();
}

void TAnnotationEditor::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  // Sized by the user: the text takes the new width.
  if (placedWidth_ >= 0 && viewport()->width() != placedWidth_) {
    placedWidth_ = viewport()->width();
    layoutWidth_ = AnnotationLayoutWidthOfPixels(placedWidth_, scaleX_ * kAnnotationLayoutDpi);
    setLineWrapColumnOrWidth(layoutWidth_);
  }
  // Comes after the base class and the new wrap width, as QTextEdit sets its scroll range in
  // layout pixels.
  fitScrollBars();
}

void TAnnotationEditor::showEvent(QShowEvent* event) {
  QTextEdit::showEvent(event);
  fitScrollBars();
}

void TAnnotationEditor::fitScrollBars() {
  const QSizeF size = document()->documentLayout()->documentSize();
  QScrollBar* bar = verticalScrollBar();
  // Text 400 layout pixels high at a scale of 1.5 takes 600 window pixels; in a viewport 250 high
  // the range ends at 350. Text that fits gives 0.
  bar->setRange(0, std::max(0, int(std::ceil(size.height() * scaleY_)) - viewport()->height()));
  bar->setPageStep(std::max(1, viewport()->height()));
  horizontalScrollBar()->setRange(0, 0);
}

void TAnnotationEditor::showCaret() {
  const QRect shown = cursorRect();
  const int offset = verticalScrollBar()->value();
  // In layout pixels from the top of the text, then in window pixels.
  const double top = (shown.top() + offset) * scaleY_, bottom = (shown.bottom() + 1 + offset) * scaleY_;
  if (top < offset)
    verticalScrollBar()->setValue(int(std::floor(top)));
  else if (bottom > offset + viewport()->height())
    verticalScrollBar()->setValue(int(std::ceil(bottom)) - viewport()->height());
}

QMouseEvent TAnnotationEditor::inLayout(const QMouseEvent& event) const {
  const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
  const QPointF p = event.position();
  // QTextEdit adds the scroll offset to the position itself, so the offset is taken off again
  // after the division. At y 50 with offset 100 and scale 1.5, the layout position is 100 and the
  // event carries 0, to which the base class adds 100.
  const QPointF mapped((p.x() + offset.x()) / scaleX_ - offset.x(), (p.y() + offset.y()) / scaleY_ - offset.y());
  return QMouseEvent(event.type(), mapped, event.scenePosition(), event.globalPosition(), event.button(),
                     event.buttons(), event.modifiers(), event.pointingDevice());
}

// A press, release or double-click inside the editor is the editor's, whichever
// the button: the text control ignores all but the left one, and one passed
// on to the window beneath would end the edit before the editor's pop-up opens.
void TAnnotationEditor::mousePressEvent(QMouseEvent* event) {
  QMouseEvent mapped = inLayout(*event);
  QTextEdit::mousePressEvent(&mapped);
  event->accept();
}

void TAnnotationEditor::mouseMoveEvent(QMouseEvent* event) {
  QMouseEvent mapped = inLayout(*event);
  QTextEdit::mouseMoveEvent(&mapped);
  // Unlike a press or release, a move the text control ignores stays ignored and goes on to the
  // parent widget.
  event->setAccepted(mapped.isAccepted());
}

void TAnnotationEditor::mouseReleaseEvent(QMouseEvent* event) {
  QMouseEvent mapped = inLayout(*event);
  QTextEdit::mouseReleaseEvent(&mapped);
  event->accept();
}

void TAnnotationEditor::keyPressEvent(QKeyEvent* event) {
  QTextEdit::keyPressEvent(event);
  // The base class scrolls to the caret in layout pixels, so its position is corrected afterwards.
  showCaret();
}

void TAnnotationEditor::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  // The scroll offset is in window pixels, so the shift must come before the scale. QTextEdit's
  // own painting is not called, as it would draw the text unscaled.
  painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  painter.scale(scaleX_, scaleY_);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  // The visible part in layout pixels: with offset 100, scale 2 and a viewport 80 high, it runs
  // from 50 to 90.
  context.clip = painter.transform().inverted().mapRect(QRectF(viewport()->rect()));
  // Left unset, the position stays at -1 and no caret is drawn.
  if (hasFocus() && !isReadOnly()) context.cursorPosition = textCursor().position();
  if (textCursor().hasSelection()) {
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = textCursor();
    selection.format.setBackground(palette().brush(QPalette::Highlight));
    selection.format.setForeground(palette().brush(QPalette::HighlightedText));
    context.selections.append(selection);
  }
  document()->documentLayout()->draw(&painter, context);
}

void TAnnotationEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  QMouseEvent mapped = inLayout(*event);
  QTextEdit::mouseDoubleClickEvent(&mapped);
  event->accept();
  // The base class has selected the word by now; only a left double-click on a note under edit
  // also brings up the size frame.
  if (event->button() != Qt::LeftButton || !Annotation) return;
  // One frame at a time: an earlier one goes first, and deleting null does nothing.
  delete SizerControl.data();
  auto* sizer = new TDdhSizerControl(this);
  // Where the frame leaves the editor is read back when the edit ends.
  QObject::connect(sizer, &TDdhSizerControl::Destroying, [](TDdhSizerControl*) { markChanged(); });
  SizerControl = sizer;
  sizer->show();
}

void TAnnotationEditor::contextMenuEvent(QContextMenuEvent* event) {
  if (!CorvantaMainForm || !CorvantaMainForm->RichEditPopupMenu) return QTextEdit::contextMenuEvent(event);
  TRichEditPopupMenu& menu = *CorvantaMainForm->RichEditPopupMenu;
  bindPopupItems(menu);
  // The target has to be in place before the menu opens. popup() returns at once, so the commands
  // run after this function has ended.
  popupTarget().Editor = this;
  menu.Target = &popupTarget();
  menu.Menu->popup(event->globalPos());
}

TAnnotationEditor* AnnotationEditorOf(TDiagramForm& window, bool create) {
  return editorOnBox(window.PaintBox(), create);
}

TAnnotationEditor* AnnotationEditorOfForm(QWidget* Form) {
  // Only looks an editor up and does not create one, so the result is null for a window in which
  // no note was edited yet.
  if (auto* net = dynamic_cast<TNetworkView*>(Form)) return networkEditorOf(*net, false);
  if (auto* window = dynamic_cast<TDiagramForm*>(Form)) return AnnotationEditorOf(*window, false);
  return nullptr;
}

QWidget* GetAnnotationForm(QObject* Sender, TBasicAnnotation*& Annotation) {
  Annotation = nullptr;
  QWidget* form = nullptr;
  // Climbs from the sender through its parents to the nearest network view, diagram window or main
  // window.
  for (QObject* o = Sender; o && !form; o = o->parent())
    if (dynamic_cast<TNetworkView*>(o) || dynamic_cast<TDiagramForm*>(o) || dynamic_cast<TCorvantaMainForm*>(o))
      form = static_cast<QWidget*>(o);
  QWidget* result = nullptr;
  auto* activeWindow =
      CorvantaMainForm ? dynamic_cast<TDiagramForm*>(CorvantaMainForm->Views.ActiveDiagramWindow()) : nullptr;
  // The order decides: a network view holding the sender comes first, then the active diagram
  // window, then the sender's own diagram window, which is made the active one. From the main
  // window, the network view counts only while its editor is visible.
  if (auto* net = dynamic_cast<TNetworkView*>(form)) {
    result = net;
  } else if (activeWindow) {
    result = activeWindow;
  } else if (auto* window = dynamic_cast<TDiagramForm*>(form)) {
    result = window;
    if (CorvantaMainForm) CorvantaMainForm->Views.ActiveDiagramChange(window);
  } else if (form && form == CorvantaMainForm && TNetworkView::NetworkView) {
    TAnnotationEditor* e = networkEditorOf(*TNetworkView::NetworkView, false);
    if (e && e->isVisible()) result = TNetworkView::NetworkView;
  }
  // A window can be returned with Annotation still null, when it has no editor or no listed note
  // under edit; callers must check both.
  if (TAnnotationEditor* e = AnnotationEditorOfForm(result); e && listed(*e)) Annotation = e->Annotation;
  return result;
}

void CreateDiagramAnnotation(TDiagramRoute& route, double seconds, double feet) {
  TDiagramForm* window = windowOf(route);
  if (!window || route.DiagramStatic.TypeOfDiagram == TimeLocation) return;
  TAnnotationEditor* e = AnnotationEditorOf(*window, true);
  if (!e) return;
  pushUndo(std::make_unique<TUndoAddAnnotation>(&route));
  auto a = std::make_unique<TDiagramAnnotation>(feet, seconds, &route);
  // The bare pointer is taken before the move below empties a; from then on the route's list owns
  // the note.
  e->Pending = a.get();
  e->PendingIsNew = true;
  route.AnnotationList.push_back(std::move(a));
  markChanged();
  // beginEdit is not called here as it is for the network; Pending stays set for
  // BeginDiagramAnnotationEdit to pick up.
  window->SetSelectionState(SSAnnotation);
}

void BeginDiagramAnnotationEdit(TDiagramRoute& route) { beginEdit(route); }

void EndDiagramAnnotationEdit(TDiagramRoute& route) {
  TDiagramForm* window = windowOf(route);
  if (!window) return;
  if (TAnnotationEditor* e = AnnotationEditorOf(*window, false)) endEdit(*e);
}

// Marks the note at the point as pending without starting the edit. Notes that are hidden or do
// not apply to the current timing plan are passed over, and where notes overlap the first in the
// list wins.
bool PickDiagramAnnotationAt(TDiagramRoute& route, QPoint point) {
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
}

void CreateNetworkAnnotation(TNetworkView& v, QPoint p) {
  const NetworkViewGeometry& g = v.Geometry();
  // Without a positive scale a pixel position cannot be turned into feet, so no note is made.
  if (g.Scale <= 0) return;
  double x = 0, y = 0;
  g.PixelsToFeet(p.x(), p.y(), x, y);
  TAnnotationEditor* e = networkEditorOf(v, true);
  if (!e) return;
  // A null route stands for the network here, as it does in beginEdit and IndexOfAnnotation.
  pushUndo(std::make_unique<TUndoAddAnnotation>(nullptr));
  auto a = std::make_unique<TNetworkAnnotation>(x, y);
  e->Pending = a.get();
  e->PendingIsNew = true;
  NetworkAnnotations().push_back(std::move(a));
  markChanged();
  // Must follow the push_back, because beginEdit drops a pending note it does not find in the
  // list.
  beginEdit(*e, nullptr);
  v.SetSelectionState(SSAnnotation);
}

bool BeginNetworkAnnotationEditAt(TNetworkView& v, QPoint p) {
  const int plan = Doc().currentTimingPlanIndex();
  const int dx = std::max(1, v.PaintBox()->logicalDpiX()), dy = std::max(1, v.PaintBox()->logicalDpiY());
  for (const auto& a : NetworkAnnotations()) {
    if (!a->AnnLocation.IsVisible || !a->IsVisibleInTimingPlan(plan)) continue;
    if (!a->GetBoundingRect(v.Geometry(), dx, dy).contains(p)) continue;
    TAnnotationEditor* e = networkEditorOf(v, true);
    e->Pending = a.get();
    e->PendingIsNew = false;
    // Starting this edit may end another one and remove an emptied note from the list being
    // walked, so the loop must not go on after it.
    beginEdit(*e, nullptr);
    return true;
  }
  return false;
}

void EndNetworkAnnotationEdit(TNetworkView& v) {
  // No editor is created just to end an edit; without one there is nothing to do.
  if (TAnnotationEditor* e = networkEditorOf(v, false)) endEdit(*e);
}
