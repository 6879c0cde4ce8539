/*
 * Draws the two marks of a tutorial step: a border around the framed controls and a balloon with
 * an arrow beside them. THighlighter keeps its controls in a list, lives under the first one's
 * parent and covers the union of their frames; its paintEvent fills the four edges. The balloon's
 * HighlightControl sizes itself to the text first, then lets PlaceTutorialBalloon choose the side,
 * and draws the arrow to match. Both classes work from bounds in a parent's coordinates, so
 * controls under other parents are mapped before their rectangles are joined.
 */
#include "shell/TutorialHighlight.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The tool bar that directly holds a tool button; null for other controls and for tool buttons
// placed elsewhere.
QToolBar* toolBarOf(QWidget* control) {
  return qobject_cast<QToolButton*>(control) ? qobject_cast<QToolBar*>(control->parentWidget()) : nullptr;
}

}  // namespace

THighlighter::THighlighter(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Highlighter"));
  // The highlighter lies on top of the controls, so without this it would take the clicks meant
  // for them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  resize(30, 30);
  hide();
}

QWidget* THighlighter::FocusControl() const { return controls_.isEmpty() ? nullptr : controls_.first(); }
QList<QWidget*> THighlighter::FocusControls() const { return controls_; }

// A control of 80 by 24 at (10, 20) with a border of 4 gives 88 by 32 at (6, 16). For a 24 by 24
// tool button at y 2, with the last visible button ending at x 120, the result is 24 by 24 at
// (144, 26).
QRect THighlighter::FrameRect(QWidget* control) const {
  if (QToolBar* bar = toolBarOf(control)) {
    int rightmost = 0;
    for (QToolButton* b : bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
      if (b->isVisible()) rightmost = std::max(rightmost, b->geometry().right() + 1);
    const QRect g = control->geometry();
    return QRect(QPoint(rightmost + g.width(), g.top() + g.height()), QSize(g.width(), g.height()));
  }
  return control->geometry().adjusted(-extraBorder_, -extraBorder_, extraBorder_, extraBorder_);
}

void THighlighter::SetFocusControl(QWidget* control) {
  // Nothing is done when the control is already the only one framed, not even showing a hidden
  // highlighter; the caller shows it.
  if (controls_.size() == 1 && controls_.first() == control) return;
  hide();
  // Controls dropped from the list must not report their destruction here any more.
  for (QWidget* c : controls_) disconnect(c, &QObject::destroyed, this, nullptr);
  controls_.clear();
  if (!control) {
    setParent(nullptr);
    return;
  }
  controls_ << control;
  connect(control, &QObject::destroyed, this, &THighlighter::controlDestroyed);
  // A tool bar keeps its own buttons' layout: the frame is not drawn there.
  if (toolBarOf(control)) return;
  // The frame is a sibling of the control, so the control's geometry can be used without mapping.
  // Changing the parent hides a widget, which is why show follows.
  if (parentWidget() != control->parentWidget()) setParent(control->parentWidget());
  setGeometry(FrameRect(control));
  raise();
  show();
}

// Joins the control to the existing frame, whose parent stays that of the first control; a
// highlighter without a parent takes this control's. It is hidden first and comes back in
// updateBounds if something visible is left to frame.
void THighlighter::AddFocusControl(QWidget* control) {
  if (!control || controls_.contains(control)) return;
  hide();
  controls_ << control;
  connect(control, &QObject::destroyed, this, &THighlighter::controlDestroyed);
  if (!parentWidget()) setParent(control->parentWidget());
  updateBounds();
  update();
}

// Sets the geometry to the union of the frames, leaving out hidden controls and tool-bar buttons.
// If nothing remains, geometry and visibility stay as they are.
void THighlighter::updateBounds() {
  QWidget* host = parentWidget();
  QRect all;
  for (QWidget* c : controls_) {
    if (!c->isVisible() || toolBarOf(c)) continue;
    QRect frame = FrameRect(c);
    // Controls of other parents are mapped into the highlighter's parent.
    if (host && c->parentWidget() && c->parentWidget() != host)
      frame.moveTopLeft(c->parentWidget()->mapTo(host->window(), frame.topLeft()) -
                        host->mapTo(host->window(), QPoint(0, 0)));
    all = all.united(frame);
  }
  if (!all.isEmpty()) {
    setGeometry(all);
    raise();
    show();
  }
}

// This repaints at the current size. The bounds take the border in when a control is set or added,
// so the border is set before the controls.
void THighlighter::SetExtraBorder(int border) {
  extraBorder_ = border;
  update();
}

void THighlighter::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void THighlighter::controlDestroyed(QObject* control) {
  // The signal comes from the QObject destructor, when the widget part is already gone, so the
  // pointers are compared and the object is not used.
  controls_.removeIf([control](QWidget* c) { return static_cast<QObject*>(c) == control; });
  if (controls_.isEmpty()) hide();
}

void THighlighter::paintEvent(QPaintEvent*) {
  if (controls_.isEmpty() || toolBarOf(controls_.first()) || rect().isEmpty()) return;
  QPainter p(this);
  const int b = extraBorder_;
  const QRect r = rect();
  // Four strips leave the middle unpainted: an 88 by 32 highlighter with a border of 4 keeps 80 by
  // 24 free, the size of the control. Several controls share this one border around their union.
  p.fillRect(QRect(0, 0, b, r.height()), color_);
  p.fillRect(QRect(0, 0, r.width(), b), color_);
  p.fillRect(QRect(r.width() - b, 0, b, r.height()), color_);
  p.fillRect(QRect(0, r.height() - b, r.width(), b), color_);
}

// With a target of 88 by 32 at (100, 100), an unenlarged height of 24, a balloon of 138 by 53, an
// arrow height of 14 and a work area of 1920 by 1080, the balloon goes to (188, 105). With the
// target at x 1800 its right end would be 2026, past 1920, so it moves to x 1662 and points right.
TutorialBalloonPlacement PlaceTutorialBalloon(const QRect& target, int unenlargedHeight, QSize balloon, int arrowHeight,
                                              const QRect& workArea) {
  TutorialBalloonPlacement p;
  const int right = target.x() + target.width();
  int left;
  if (right + balloon.width() > workArea.width()) {
    left = target.x() - balloon.width();
    p.PointsRight = true;
  } else {
    left = right;
  }
  int top = target.y() + (unenlargedHeight - arrowHeight) / 2;
  if (top + balloon.height() > workArea.height()) top = std::max(target.y(), workArea.height() - balloon.height());
  p.TopLeft = QPoint(left, top);
  return p;
}

namespace {
constexpr int kArrowWidth = 36, kArrowHeight = 14, kArrowHead = 9;
}  // namespace

// In the 36 by 14 picture, an arrow to the right has its tip at x 35 and the base of its head at
// 26, with the shaft from 1 to 26. To the left, the tip is at 1, the base at 10 and the shaft runs
// from 35 to 10.
QPixmap TutorialArrowPixmap(bool pointsRight, const QColor& color) {
  QPixmap pixmap(kArrowWidth, kArrowHeight);
  pixmap.fill(Qt::transparent);
  {
    // The painter has its own block so that it has finished with the pixmap before the pixmap is
    // returned.
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = kArrowHeight / 2.0;
    const double tip = pointsRight ? kArrowWidth - 1 : 1;
    const double base = pointsRight ? tip - kArrowHead : tip + kArrowHead;
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(pointsRight ? 1 : kArrowWidth - 1, mid), QPointF(base, mid));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const QPointF head[] = {QPointF(tip, mid), QPointF(base, 1), QPointF(base, kArrowHeight - 1)};
    p.drawPolygon(head, 3);
  }
  return pixmap;
}

TTutorialHighlightForm::TTutorialHighlightForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("TutorialHighlightForm"));
  // Showing the balloon must not take the focus from the window in which the user is to carry out
  // the step.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(255, 255, 192));
  setPalette(pal);
  auto* layout = new QVBoxLayout(this);
  // The side margins add up to the 8 that HighlightControl subtracts from the width to get the
  // text width.
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(0);
  ArrowLabel = new QLabel(this);
  ArrowLabel->setObjectName(QStringLiteral("ArrowLabel"));
  ArrowLabel->setMinimumHeight(kArrowHeight);
  ShortInstructionLabel = new QLabel(this);
  ShortInstructionLabel->setObjectName(QStringLiteral("ShortInstructionLabel"));
  ShortInstructionLabel->setWordWrap(true);
  ShortInstructionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  layout->addWidget(ArrowLabel);
  layout->addWidget(ShortInstructionLabel, 1);
  resize(138, 53);
}

// The size is settled before the placement, which depends on it. Without bounds or a parent
// control, the text and size still change but the balloon stays where it is.
void TTutorialHighlightForm::HighlightControl(const QRect& bounds, QWidget* parentControl,
                                              const QString& shortInstructions, int extraBorder) {
  // Grow to the word-wrapped text.
  const int labelWidth = width() - 8;
  // The width is fixed at 130 for the initial balloon, and the height of 10000 merely leaves room
  // for the text to wrap as far as it needs.
  const QRect needed =
      QFontMetrics(ShortInstructionLabel->font())
          .boundingRect(QRect(0, 0, labelWidth, 10000), Qt::TextWordWrap | Qt::AlignHCenter, shortInstructions);
  const int arrowHeight = ArrowLabel->sizeHint().height();
  // 53 is the least height: an arrow of 14 and text of 15 come to 37 and give 53, while text of 45
  // comes to 67 and is used as it is.
  resize(width(), std::max(53, arrowHeight + needed.height() + 4 + 4));
  ShortInstructionLabel->setText(shortInstructions);
  if (bounds.isEmpty() || !parentControl) return;

  const QRect grown = bounds.adjusted(-extraBorder, -extraBorder, extraBorder, extraBorder);
  const QRect onScreen(parentControl->mapToGlobal(grown.topLeft()), grown.size());
  QScreen* screen = parentControl->screen() ? parentControl->screen() : QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // The placement gets the grown rectangle, so the balloon starts outside the frame, and the
  // original height apart, for centring the arrow on the control itself.
  const TutorialBalloonPlacement p = PlaceTutorialBalloon(onScreen, bounds.height(), size(), arrowHeight, work);
  ArrowLabel->setPixmap(TutorialArrowPixmap(p.PointsRight, palette().color(QPalette::WindowText)));
  // The arrow sits at the end of the balloon that faces the target.
  ArrowLabel->setAlignment(p.PointsRight ? Qt::AlignRight : Qt::AlignLeft);
  move(p.TopLeft);
}
