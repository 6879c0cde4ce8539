#pragma once
// In-place editing of annotations: the editor (a QTextEdit named
// "AnnotationRichEdit") lies over the annotation on the paint box of the
// diagram window or the network view while its selection state is
// "annotation"; ending the edit
// stores the text as RTF, and an edit that leaves no text deletes the
// annotation (one undo step). The editor's pop-up is the main window's
// annotation pop-up menu.
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QTextEdit>
#include <memory>

#include "platform/widgets/SizerControl.h"

class TBasicAnnotation;
class TDiagramForm;
class TDiagramRoute;
class TNetworkView;

class TAnnotationEditor : public QTextEdit {
 public:
  explicit TAnnotationEditor(QWidget* paintBox);
  ~TAnnotationEditor() override;
  // The diagram of the window; null on the network view.
  TDiagramRoute* Route = nullptr;
  TNetworkView* NetworkView = nullptr;
  // The annotation under edit (EditDgmAnnotation, EditNtwkAnnotation); null
  // while hidden.
  TBasicAnnotation* Annotation = nullptr;
  // The annotation whose editing starts when the window enters the
  // annotation state, and whether it was just created (no change snapshot).
  TBasicAnnotation* Pending = nullptr;
  bool PendingIsNew = false;
  // Where the editor was placed: the note's place is read back only when the
  // editor was moved or sized (so that an edit does not shift it by rounding).
  QRect PlacedAt;
  // The text is laid out as every picture of the note lays it out (at the
  // notes' layout density, layoutWidth of its pixels wide) and shown scaled
  // by (scaleX, scaleY) to the window's pixels, so that its lines break
  // where the drawn and printed note's do at any zoom and with any font.
  // textAreaWidth: the editor's text area (window pixels) as placed; a
  // later width is the user's sizing, which the text then follows.
  void SetLayout(double scaleX, double scaleY, int layoutWidth, int textAreaWidth);
  // The sizing frame around the editor while the user moves or sizes it.
  QPointer<TDdhSizerControl> SizerControl;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  // A left double-click puts a new sizing frame around the editor.
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The event at the point of the layout under it (QTextEdit adds the
  // scroll offsets itself).
  QMouseEvent inLayout(const QMouseEvent& event) const;
  // The scroll range in window pixels of the scaled text.
  void fitScrollBars();
  void showCaret();

  double scaleX_ = 1, scaleY_ = 1;
  // The width the layout takes while the editor keeps the note's width.
  int layoutWidth_ = 0, placedWidth_ = -1;
  std::unique_ptr<QImage> layoutDevice_;
};

// The window (a diagram window or the network view) whose annotation editor
// a command refers to, and in Annotation the note under edit there (null
// when none). Sender is taken to the window holding it: the network view
// answers for itself; otherwise the active diagram window; otherwise a
// diagram window holding Sender, which then becomes the active one; from
// the main window, the network view while its editor shows. Null otherwise.
QWidget* GetAnnotationForm(QObject* Sender, TBasicAnnotation*& Annotation);
// The annotation editor of such a window, null when it has none.
TAnnotationEditor* AnnotationEditorOfForm(QWidget* Form);

// The window's editor; made on first use when create is set.
TAnnotationEditor* AnnotationEditorOf(TDiagramForm& window, bool create);

// A diagram window's annotations: a new one at a diagram time (seconds) and
// distance (feet), edited in place at once; the in-place editing of the
// selection state "annotation" begun and ended; the annotation under a point
// made the one edited (false when none is there).
void CreateDiagramAnnotation(TDiagramRoute& route, double seconds, double feet);
void BeginDiagramAnnotationEdit(TDiagramRoute& route);
void EndDiagramAnnotationEdit(TDiagramRoute& route);
bool PickDiagramAnnotationAt(TDiagramRoute& route, QPoint point);
// Network annotations edited in place on the network view: a new one at a
// surface point, its editing started; the one under a point starts being
// edited (false when none is there); the editing ends.
void CreateNetworkAnnotation(TNetworkView& view, QPoint point);
bool BeginNetworkAnnotationEditAt(TNetworkView& view, QPoint point);
void EndNetworkAnnotationEdit(TNetworkView& view);
