#pragma once
// The warning box with a long, scrollable list of the items it concerns
// (movements, nodes, intersections), and the checks that fill it. Callers
// create it, fill it, set the label and help context, then either show it
// modally (when the main window exists) or move its content into the global
// error store with their location and code.
#include <QDialog>
#include <QStringList>
#include <optional>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "model/Splits.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QFrame;
class TDiagramRoute;
struct IntersectionLink;

inline constexpr const char* kDefaultClearanceWarning =
    "New clearance time not applied to the following movements because the total clearance time would exceed "
    "the split:";
inline constexpr int kScrollableWarningHelpContext = 14;

// Height of a word-wrapped label: each text line needs ceil(width / labelWidth)
// rows of its height (a label width of 0 contributes nothing); with n > 1
// lines the sum is scaled by n / (n - 1).
struct MeasuredTextLine {
  int Width = 0;
  int Height = 0;
};
int WrappedLabelHeight(const std::vector<MeasuredTextLine>& Lines, int LabelWidth);
// The same, measuring Text's lines (split at line breaks) with the font.
int WrappedLabelHeight(const QString& Text, const QFont& Font, int LabelWidth);

class TScrollableWarning : public QDialog {
  Q_OBJECT
 public:
  explicit TScrollableWarning(QWidget* Owner = nullptr);

  QPlainTextEdit* StringList;
  QFrame* TopPanel;
  QLabel* WarningLabel;
  QFrame* BottomPanel;
  QPushButton* OKBtn;
  QPushButton* HelpBtn;

  // Help context of HelpBtn.
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int Context) {
    helpContext_ = Context;
    setProperty("HelpContext", Context);  // for F1
  }
  // On by default.
  void SetWordWrap(bool Wrap);

  // Appends one line to the list.
  void AddLine(const QString& Line);
  QStringList Lines() const;
  bool ListIsEmpty() const;
  void ClearList();

  // A UTDF node that refers to a missing neighbour.
  void ConnectingNodeNumberNotFound(int ExistingNode, int MissingConnectingNode);
  // True when the movement's clearance time, lengthened by DeltaTime seconds,
  // still fits its split (or the movement allows clearance violations);
  // otherwise lists the movement and returns false.
  bool ClearanceTimeChangeOK(float DeltaTime, TDiagramRoute* ArtFrame, IntersectionLink* Intersect,
                             const TIntersectStaticRecord& EditIntStaticParam,
                             const TIntersectTimingPlanRecord& EditIntTimingPlanParam, DirectionIndex Direction,
                             MovementIndex Movement);
  // The same for the minimum split, from the intersection's own records in
  // the current plan; override by the minimum-split bit.
  bool SplitsChangeOK(float DeltaTime, TDiagramRoute* ArtFrame, IntersectionLink* Intersect, DirectionIndex Direction,
                      MovementIndex Movement);
  // Lists a movement that has a split but is not used.
  void SplitsForUnusedMovement(TDiagramRoute* ArtFrame, IntersectionLink* Intersect, DirectionIndex Direction,
                               MovementIndex Movement);

  // Without a main window: the label (code 999999), then the list (code
  // -Code), both as warnings with the help context.
  void SetGlobalErrorMsg(const QString& Location, int Code);

  // Intersection whose heading was listed last (nullptr: none).
  const IntersectionLink* LastPrintedInt = nullptr;
  // Node whose heading was listed last; empty: none (node 0 is a node).
  std::optional<int> LastPrintedNode;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void forgetHeadingsWhenEmpty();
  void listMovement(const QString& IntersectionName, TDiagramRoute* ArtFrame, IntersectionLink* Intersect,
                    const TIntersectStaticRecord& Static, DirectionIndex Direction, MovementIndex Movement);
  void sizeLabelArea();

  int helpContext_ = kScrollableWarningHelpContext;
  bool wordWrap_ = true;
};

// The model's scrollable-warning seam, shown with a TScrollableWarning owned
// by the main window. Installed by the main window while it exists.
class ScrollableWarningPresenter : public IScrollableWarning {
 public:
  explicit ScrollableWarningPresenter(QWidget* MainWindow) : mainWindow_(MainWindow) {}
  bool ShowModal(const QString& Label, const QStringList& Lines, int HelpContext) override;

 private:
  QWidget* mainWindow_;
};
