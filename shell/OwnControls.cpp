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
    emit BeforeSort(this);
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
  emit BeforeSort(this);
  sortItems();
}

std::optional<int> TListViewEx::CompareItems(QTreeWidgetItem*, QTreeWidgetItem*) const { return std::nullopt; }

int TListViewEx::DefaultListViewSort(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2) const {
  int result;
  if (const std::optional<int> own = CompareItems(Item1, Item2)) {
    result = *own;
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
  emit CheckBoxClick(this);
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
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { emit HScroll(this); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { emit VScroll(this); });
}
