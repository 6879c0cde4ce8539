#pragma once
// What a tutorial step shows on the program's own windows: a coloured frame
// around one or more controls (THighlighter) and a yellow balloon with the
// step's short instructions and an arrow towards the framed controls.
#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QLabel;

// Draws a frame `ExtraBorder` wide just outside each framed control; the
// inside stays unpainted so the controls remain visible and usable.
class THighlighter : public QWidget {
  Q_OBJECT
 public:
  explicit THighlighter(QWidget* parent = nullptr);

  QWidget* FocusControl() const;
  // Frames exactly this control (none: detaches and empties the list).
  void SetFocusControl(QWidget* control);
  // Adds a control to the frame; nothing for none or one already framed.
  void AddFocusControl(QWidget* control);
  QList<QWidget*> FocusControls() const;

  int ExtraBorder() const { return extraBorder_; }
  void SetExtraBorder(int border);
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);

  // The frame of a control in its parent's coordinates: its bounds grown by
  // ExtraBorder; for a tool-bar button the square right of the tool bar's
  // last button.
  QRect FrameRect(QWidget* control) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void controlDestroyed(QObject* control);
  void updateBounds();
  QList<QWidget*> controls_;
  int extraBorder_ = 4;
  QColor color_ = Qt::blue;
};

// Where the balloon goes for a target rectangle on the screen (already grown
// by the highlighter's border): right of it with the arrow pointing left, or
// left of it pointing right when it would pass the work area's right edge;
// vertically centred on the target, kept above the work area's bottom.
struct TutorialBalloonPlacement {
  QPoint TopLeft;
  bool PointsRight = false;
};
TutorialBalloonPlacement PlaceTutorialBalloon(const QRect& target, int unenlargedHeight, QSize balloon, int arrowHeight,
                                              const QRect& workArea);

// The balloon's arrow, drawn: a shaft with its head at the end that points.
QPixmap TutorialArrowPixmap(bool pointsRight, const QColor& color);

class TTutorialHighlightForm : public QWidget {
  Q_OBJECT
 public:
  explicit TTutorialHighlightForm(QWidget* parent = nullptr);

  // Shows the instructions; with a non-empty `bounds` (in `parentControl`'s
  // coordinates) the balloon is placed beside them. `extraBorder` is the
  // main window highlighter's.
  void HighlightControl(const QRect& bounds, QWidget* parentControl, const QString& shortInstructions,
                        int extraBorder = 4);

  QLabel* ArrowLabel = nullptr;
  QLabel* ShortInstructionLabel = nullptr;
};
