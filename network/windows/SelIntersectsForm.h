#pragma once
// The common dialog of the commands that act on a chosen set of
// intersections: a check tree of the whole network (root, one node per
// diagram, one per intersection), in which checking an intersection also
// checks the instances linked to it along the rings a descendant names. The
// choice is stored per intersection as an exclusion flag of the current
// timing plan (set = left out), and Apply then runs the descendant's action.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "appbase/IntersectionRecords.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class TDiagramRoute;
class TUndoOperation;
struct IntersectionLink;

inline constexpr const char* kSelIntersectsFormIdent = "ShiftOffsetsDlg";

class TSelIntersectsForm;
class TSelIntersectsForm : public QDialog {
 public:
  explicit TSelIntersectsForm(QWidget* parent = nullptr);

  // The exclusion flag of the current plan that the dialog edits.
  virtual TIntersectionExclusionFlags GetSelectionExclusionFlag() const = 0;
  // The rings (a set of LinkTensionIndex, bit n = kind n) along which a
  // check spreads to linked instances.
  virtual uint8_t GetSelectionLinkTensionSet() const = 0;
  // The descendant's action, after the flags were written.
  virtual void OnApplyClick() {}

  // Builds the tree from the document and the current plan's flags; the
  // first showing does it, a descendant may call it again.
  void FormShow();
  // Writes the collapsed states and the flags, then runs OnApplyClick.
  void ApplyBtnClick();
  // Any result but Rejected closes only with an intersection checked, and
  // applies first.
  void done(int result) override;

  bool AnyIntersectionChecked() const;
  // The tree node of an intersection instance; nullptr when not listed.
  QTreeWidgetItem* ItemOf(const IntersectionLink* node) const;
  // The tree node of a diagram; nullptr when not listed.
  QTreeWidgetItem* DiagramItemOf(const TDiagramRoute* route) const;

  QLabel* NetworkTreeLabel = nullptr;
  QTreeWidget* NetworkCheckTreeView = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* ApplyBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  // Beside the tree: where a descendant puts its own controls.
  QVBoxLayout* SidePanel = nullptr;
  int HelpContext = 0;
  // Enables OK and Apply while an intersection is checked; a descendant
  // with more conditions adds them.
  virtual void UpdateButtons();

 private:
  void networkCheckTreeViewToggled(QTreeWidgetItem* item, int column);
  void spreadCheck(IntersectionLink* node, Qt::CheckState state);
  void updateDiagramChecks();

  bool doingNestedToggle_ = false;
  bool filled_ = false;
  std::map<const IntersectionLink*, QTreeWidgetItem*> intersectionItems_;
  std::map<const TDiagramRoute*, QTreeWidgetItem*> diagramItems_;
};
