#pragma once
// Small controls the program's windows use instead of the plain ones: a list
// that sorts by the clicked column, a group box whose caption is a check box
// enabling its contents, a check box with a word-wrapping caption, a scroll
// area that reports scrolling, and a frame that moves and sizes another
// control at run time.
#include <QCheckBox>
#include <QGroupBox>
#include <QPointer>
#include <QScrollArea>
#include <QTreeWidget>
#include <array>
#include <optional>

class QLabel;

// ---------------------------------------------------------------------------
// List view sorting by the clicked column

enum TSortOption { soNone, soAscending, soDescending };

class TListViewEx : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TListViewEx(QWidget* parent = nullptr);

  TSortOption SortOrder() const { return sortOrder_; }
  void SetSortOrder(TSortOption Value);
  // 0 the item caption, k > 0 the k-th sub-item, -1 none.
  int SortColumn() const { return sortColumn_; }
  void SetSortColumn(int Value);
  // 0 for soNone, +1 ascending, -1 descending.
  int SortOrderFactor() const;

  // The list's own comparison (negative, 0, positive), when a subclass has
  // one; the sort direction is applied to its result too. None by default.
  virtual std::optional<int> CompareItems(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2) const;

  // A header click: the same column again turns ascending into descending,
  // anything else sorts ascending.
  void ColClick(int Column);
  // Sorts ascending by CompareItems alone, with no column arrow.
  void DoNonColumnSort();
  // The comparison the sort uses: CompareItems, or the case-insensitive texts
  // of the sort column (a missing sub-item counts as empty), times the factor.
  int DefaultListViewSort(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2) const;

 signals:
  void ColumnClicked(int Column);
  // Just before the items are sorted.
  void BeforeSort(TListViewEx* Sender);

 private:
  void sortItems();
  void updateArrows();

  TSortOption sortOrder_ = soNone;
  int sortColumn_ = 0;
};

// ---------------------------------------------------------------------------
// Check boxes whose caption is a separate label

// A check box with a word-wrapping caption label LabelOffset pixels from its
// left edge; clicking the label toggles the box.
class TCustomLabelCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit TCustomLabelCheckBox(QWidget* parent = nullptr, int LabelOffset = 16);

  QString Caption() const;
  void SetCaption(const QString& Caption);
  QLabel* Label() const { return label_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void placeLabel();

  QLabel* label_;
  int labelOffset_;
  bool leftJustify_ = false;
};

enum TCheckBoxAlignment { taLeftJustify, taRightJustify };

class TLabelCheckBox : public TCustomLabelCheckBox {
  Q_OBJECT
 public:
  explicit TLabelCheckBox(QWidget* parent = nullptr) : TCustomLabelCheckBox(parent, 16) {}
  // Right justify (the default): the caption to the right of the box.
  TCheckBoxAlignment Alignment() const { return leftJustify_ ? taLeftJustify : taRightJustify; }
  void SetAlignment(TCheckBoxAlignment Value);
  bool WordWrap() const;
  void SetWordWrap(bool Value);
};

// The caption check box of a check group box.
class TXCheckBox : public TCustomLabelCheckBox {
  Q_OBJECT
 public:
  explicit TXCheckBox(QWidget* parent = nullptr) : TCustomLabelCheckBox(parent, 19) {}
};

// ---------------------------------------------------------------------------
// Group box with a check box as caption

class TCheckGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit TCheckGroupBox(QWidget* parent = nullptr);
  TCheckGroupBox(const QString& Caption, QWidget* parent = nullptr);

  TXCheckBox* CheckBox() const { return checkBox_; }
  QString Caption() const;
  void SetCaption(const QString& Caption);
  bool Checked() const;
  void SetChecked(bool Value);
  // True at creation: checking enables the contents. False: checking
  // disables them.
  bool CheckedEnables() const { return checkedEnables_; }
  void SetCheckedEnables(bool Value);
  // The contents are enabled: Checked equals CheckedEnables and the box
  // itself is enabled.
  bool Enable() const;

  // Sets the enabled state of every child from Enable (nested check group
  // boxes combine it with their own), then emits CheckBoxClick.
  void CheckBoxClicked();

 signals:
  // After a click of the caption box has set the contents' enabling.
  void CheckBoxClick(TCheckGroupBox* Sender);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void layoutCaption();
  void enableChildren(QWidget* container, bool enable);

  TXCheckBox* checkBox_;
  bool checkedEnables_ = true;
};

// ---------------------------------------------------------------------------
// Scroll area reporting scrolling

class TEvScrollBox : public QScrollArea {
  Q_OBJECT
 public:
  explicit TEvScrollBox(QWidget* parent = nullptr);
 signals:
  // After every change of the horizontal (vertical) scroll position.
  void HScroll(TEvScrollBox* Sender);
  void VScroll(TEvScrollBox* Sender);
};
