#include "shell/OwnControls.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <algorithm>

// ---------------------------------------------------------------------------
// TListViewEx

TListViewEx::TListViewEx(QWidget* parent) : QTreeWidget(parent) {
  // Report style: a flat list with a clickable header; sorting is ours.
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setSortingEnabled(false);
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(false);
  connect(header(), &QHeaderView::sectionClicked, this, &TListViewEx::ColClick);
}

int TListViewEx::SortOrderFactor() const {
  switch (sortOrder_) {
    case soAscending:
      return 1;
    case soDescending:
      return -1;
    default:
      return 0;
  }
}

void TListViewEx::ColClick(int Column) {
  sortOrder_ = sortOrder_ == soAscending && Column == sortColumn_ ? soDescending : soAscending;
  SetSortColumn(Column);
  emit ColumnClicked(Column);
}

void TListViewEx::SetSortColumn(int Value) {
  sortColumn_ = Value;
  if (Value >= 0 && Value < columnCount() && sortOrder_ != soNone) {
    if (OnBeforeSort) OnBeforeSort(this);
    sortItems();
  }
  updateArrows();
}

void TListViewEx::SetSortOrder(TSortOption Value) {
  if (Value == sortOrder_) return;
  sortOrder_ = Value;
  SetSortColumn(sortColumn_);
}

void TListViewEx::DoNonColumnSort() {
  sortOrder_ = soAscending;
  SetSortColumn(-1);
  if (OnBeforeSort) OnBeforeSort(this);
  sortItems();
}

int TListViewEx::DefaultListViewSort(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2) const {
  int result;
  if (OnCompare) {
    result = OnCompare(Item1, Item2);
  } else if (sortColumn_ >= 0) {
    // text() of a column an item does not fill is empty.
    result = QString::compare(Item1->text(sortColumn_), Item2->text(sortColumn_), Qt::CaseInsensitive);
  } else {
    result = 0;  // no column and no comparison of the list's own
  }
  return ((result > 0) - (result < 0)) * SortOrderFactor();
}

void TListViewEx::sortItems() {
  QTreeWidgetItem* current = currentItem();
  const QList<QTreeWidgetItem*> selected = selectedItems();
  QList<QTreeWidgetItem*> items = invisibleRootItem()->takeChildren();
  // Stable: equal items (and every item under soNone) keep their order.
  std::stable_sort(items.begin(), items.end(),
                   [this](QTreeWidgetItem* a, QTreeWidgetItem* b) { return DefaultListViewSort(a, b) < 0; });
  addTopLevelItems(items);
  if (current) setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  for (QTreeWidgetItem* item : selected) item->setSelected(true);
}

void TListViewEx::updateArrows() {
  if (sortOrder_ == soNone || sortColumn_ < 0 || sortColumn_ >= columnCount()) {
    header()->setSortIndicatorShown(false);
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    return;
  }
  header()->setSortIndicator(sortColumn_, sortOrder_ == soAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  header()->setSortIndicatorShown(true);
}

// ---------------------------------------------------------------------------
// Check boxes with a caption label

TCustomLabelCheckBox::TCustomLabelCheckBox(QWidget* parent, int LabelOffset)
    : QCheckBox(parent), label_(new QLabel(this)), labelOffset_(LabelOffset) {
  label_->setAttribute(Qt::WA_TranslucentBackground);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label_->setBuddy(this);
  label_->installEventFilter(this);
  placeLabel();
}

QString TCustomLabelCheckBox::Caption() const { return label_->text(); }

void TCustomLabelCheckBox::SetCaption(const QString& Caption) {
  label_->setText(Caption);
  updateGeometry();
}

QSize TCustomLabelCheckBox::sizeHint() const {
  const QSize box = QCheckBox::sizeHint();
  const QSize text = label_->sizeHint();
  return {labelOffset_ + text.width(), std::max(box.height(), text.height())};
}

QSize TCustomLabelCheckBox::minimumSizeHint() const { return {labelOffset_, QCheckBox::minimumSizeHint().height()}; }

void TCustomLabelCheckBox::placeLabel() {
  // A caption given to the box itself belongs to the label.
  if (label_->text().isEmpty() && !text().isEmpty()) {
    label_->setText(text());
    setText(QString());
  }
  const int w = std::max(width() - labelOffset_, 0);
  label_->setGeometry(leftJustify_ ? 0 : labelOffset_, 0, w, height());
}

void TCustomLabelCheckBox::resizeEvent(QResizeEvent* event) {
  QCheckBox::resizeEvent(event);
  placeLabel();
}

void TCustomLabelCheckBox::changeEvent(QEvent* event) {
  QCheckBox::changeEvent(event);
  if (event->type() == QEvent::FontChange) label_->setFont(font());
}

bool TCustomLabelCheckBox::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::MouseButtonPress, release = event->type() == QEvent::MouseButtonRelease;
  if (watched == label_ && (press || release)) {
    auto* mouse = static_cast<QMouseEvent*>(event);  // a mouse event only now
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) return true;
    if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
      if (isEnabled() && label_->rect().contains(mouse->position().toPoint())) {
        setFocus(Qt::MouseFocusReason);
        click();
      }
      return true;
    }
  }
  return QCheckBox::eventFilter(watched, event);
}

void TLabelCheckBox::SetAlignment(TCheckBoxAlignment Value) {
  leftJustify_ = Value == taLeftJustify;
  // Left justified: the caption first, the box at the right edge.
  setLayoutDirection(leftJustify_ ? Qt::RightToLeft : Qt::LeftToRight);
  label_->setLayoutDirection(Qt::LeftToRight);
  placeLabel();
}

bool TLabelCheckBox::WordWrap() const { return label_->wordWrap(); }

void TLabelCheckBox::SetWordWrap(bool Value) {
  label_->setWordWrap(Value);
  updateGeometry();
}

// ---------------------------------------------------------------------------
// TCheckGroupBox

TCheckGroupBox::TCheckGroupBox(QWidget* parent) : TCheckGroupBox(QString(), parent) {}

TCheckGroupBox::TCheckGroupBox(const QString& Caption, QWidget* parent)
    : QGroupBox(parent), checkBox_(new TXCheckBox(this)) {
  checkBox_->setChecked(true);
  checkBox_->move(6, 0);
  connect(checkBox_, &QCheckBox::clicked, this, [this] { CheckBoxClicked(); });
  SetCaption(Caption);
}

QString TCheckGroupBox::Caption() const { return checkBox_->Caption(); }

void TCheckGroupBox::SetCaption(const QString& Caption) {
  checkBox_->SetCaption(Caption);
  layoutCaption();
}

void TCheckGroupBox::layoutCaption() {
  const QFontMetrics metrics(font());
  const QString caption = checkBox_->Caption();
  const int boxWidth = metrics.horizontalAdvance(caption) + 21;
  checkBox_->setFont(font());
  checkBox_->setGeometry(6, 0, boxWidth, metrics.boundingRect(QStringLiteral("ZZ")).height());
  // The frame's own caption is blanks wide enough to leave a gap for the box.
  QString blanks(caption.size(), QLatin1Char(' '));
  while (metrics.horizontalAdvance(blanks) < boxWidth) blanks += QLatin1Char(' ');
  setTitle(blanks);
  checkBox_->raise();
  checkBox_->update();
}

bool TCheckGroupBox::Checked() const { return checkBox_->isChecked(); }

void TCheckGroupBox::SetChecked(bool Value) {
  checkBox_->setChecked(Value);
  CheckBoxClicked();
}

void TCheckGroupBox::SetCheckedEnables(bool Value) {
  checkedEnables_ = Value;
  if (!testAttribute(Qt::WA_ForceDisabled)) CheckBoxClicked();
}

// The box's own enabled flag, not the one inherited from its parents: a box
// inside a disabled parent keeps its children's states for when the parent
// is enabled again.
bool TCheckGroupBox::Enable() const { return Checked() == checkedEnables_ && !testAttribute(Qt::WA_ForceDisabled); }

void TCheckGroupBox::CheckBoxClicked() {
  emit clicked(Checked());
  enableChildren(this, Enable());
  if (OnCheckBoxClick) OnCheckBoxClick(this);
}

void TCheckGroupBox::enableChildren(QWidget* container, bool enable) {
  for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    auto* owner = qobject_cast<TCheckGroupBox*>(container);
    if (owner && child == owner->checkBox_) continue;
    child->setEnabled(enable);
    if (auto* nested = qobject_cast<TCheckGroupBox*>(child)) {
      enableChildren(nested, enable && nested->Enable());
    } else if (qobject_cast<QGroupBox*>(child) || qobject_cast<QStackedWidget*>(child) ||
               child->metaObject() == &QWidget::staticMetaObject || child->metaObject() == &QFrame::staticMetaObject) {
      enableChildren(child, enable);
    }
  }
}

void TCheckGroupBox::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  // Enabling and disabling the box reaches its children through the
  // platform, which keeps each child's own state for when the box is enabled
  // again; only the caption needs a new layout.
  if (event->type() == QEvent::FontChange) layoutCaption();
}

// ---------------------------------------------------------------------------
// TEvScrollBox

TEvScrollBox::TEvScrollBox(QWidget* parent) : QScrollArea(parent) {
  // valueChanged follows every position of a drag; the end of a drag does
  // not change the value and so reports nothing more.
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (OnHScroll) OnHScroll(this);
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (OnVScroll) OnVScroll(this);
  });
}

// ---------------------------------------------------------------------------
// TDdhSizerControl

std::array<SizerHandleRect, 8> SizerHandleRects(int w, int h) {
  const int s = kSizerHandleSize;
  const int cx = w / 2, cy = h / 2;  // toward zero
  return {{{0, 0, s, s},
           {cx - 3, 0, cx + 2, s},
           {w - s, 0, w, s},
           {w - s, cy - 3, w, cy + 2},
           {w - s, h - s, w, h},
           {cx - 3, h - s, cx + 2, h},
           {0, h - s, s, h},
           {0, cy - 3, s, cy + 2}}};
}

int SizerHitTest(const std::array<SizerHandleRect, 8>& Handles, int x, int y) {
  for (int i = 7; i >= 0; --i)
    if (Handles[size_t(i)].contains(x, y)) return i;
  return -1;
}

namespace {
// The control keeps at least one pixel inside the frame.
constexpr int kMinFrameSize = 2 * kSizerBorder + 1;

Qt::CursorShape handleCursor(int handle) {
  switch (handle) {
    case shTopLeft:
    case shBottomRight:
      return Qt::SizeFDiagCursor;
    case shTopRight:
    case shBottomLeft:
      return Qt::SizeBDiagCursor;
    case shTop:
    case shBottom:
      return Qt::SizeVerCursor;
    case shLeft:
    case shRight:
      return Qt::SizeHorCursor;
    default:
      return Qt::SizeAllCursor;
  }
}
}  // namespace

TDdhSizerControl::TDdhSizerControl(QWidget* AControl)
    : QWidget(AControl ? AControl->parentWidget() : nullptr), control_(AControl) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::SizeAllCursor);
  setMouseTracking(true);
  if (AControl) setGeometry(AControl->geometry().adjusted(-kSizerBorder, -kSizerBorder, kSizerBorder, kSizerBorder));
  handles_ = SizerHandleRects(width(), height());
  raise();
}

TDdhSizerControl::~TDdhSizerControl() {
  if (OnDestroy) OnDestroy(this);
}

void TDdhSizerControl::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  raise();
  setFocus(Qt::OtherFocusReason);
}

void TDdhSizerControl::placeControl() {
  if (!control_) return;
  const QRect inner = geometry().adjusted(kSizerBorder, kSizerBorder, -kSizerBorder, -kSizerBorder);
  control_->setGeometry(inner.x(), inner.y(), std::max(inner.width(), 1), std::max(inner.height(), 1));
  control_->update();
}

void TDdhSizerControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  handles_ = SizerHandleRects(width(), height());
  placeControl();
}

void TDdhSizerControl::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  placeControl();
}

void TDdhSizerControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (const SizerHandleRect& r : handles_)
    painter.fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), Qt::black);
}

void TDdhSizerControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  dragHandle_ = SizerHitTest(handles_, p.x(), p.y());
  dragging_ = true;
  dragStart_ = mapToParent(p);
  startGeometry_ = geometry();
}

void TDdhSizerControl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (!dragging_) {
    setCursor(handleCursor(SizerHitTest(handles_, p.x(), p.y())));
    return;
  }
  const QPoint delta = mapToParent(p) - dragStart_;
  if (dragHandle_ < 0) {
    move(startGeometry_.topLeft() + delta);
    return;
  }
  int left = startGeometry_.left(), top = startGeometry_.top();
  int right = startGeometry_.right() + 1, bottom = startGeometry_.bottom() + 1;  // outside
  const int h = dragHandle_;
  if (h == shTopLeft || h == shLeft || h == shBottomLeft) left = std::min(left + delta.x(), right - kMinFrameSize);
  if (h == shTopRight || h == shRight || h == shBottomRight) right = std::max(right + delta.x(), left + kMinFrameSize);
  if (h == shTopLeft || h == shTop || h == shTopRight) top = std::min(top + delta.y(), bottom - kMinFrameSize);
  if (h == shBottomLeft || h == shBottom || h == shBottomRight)
    bottom = std::max(bottom + delta.y(), top + kMinFrameSize);
  setGeometry(left, top, right - left, bottom - top);
}

void TDdhSizerControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

void TDdhSizerControl::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Switching to another program is not the end of the sizing.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  deleteLater();
}
