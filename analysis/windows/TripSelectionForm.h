#pragma once
// The trip selection dialogs. TTripSelectionForm is the modal check list of
// trip logs (or of their runs) with which every trip-log analysis begins: a
// summary choice ("Average" or a percentile) and the live summary of the
// checked rows. Its children ask for the value of a row, the name of what is
// measured and the summary text. TTripTravelTimeAndDelayForm chooses the
// trip logs and the section of the artery for the travel time and delay
// report.
#include <QDialog>
#include <QTreeWidgetItem>
#include <functional>
#include <vector>

#include "triplog/TripLogTexts.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;
class TDiagramRoute;
struct IntersectionLink;

inline constexpr int kTripSelectionColumnCount = 8;
inline constexpr int kSummaryTypeCount = 22;
inline constexpr int kTTandDSelectionHelpContext = 195;  // "Average", then the 21 percentiles

// The summary of values: choice 0 the mean, choice k (1..21) the sorted
// value at MulDiv(n - 1, k - 1, 20); 0 without values.
double SummarizedValue(std::vector<double> Values, int SummaryChoice);
// "Average", "Minimum", "5th Percentile" .. "Median" .. "Maximum".
QStringList SummaryTypeNames();
// Stored column widths laid over the current ones: the first min(n, count).
void ApplyStoredColumnWidths(std::vector<int>& Widths, const QByteArray& Stored);

class TTripSelectionForm : public QDialog {
 public:
  explicit TTripSelectionForm(QWidget* Owner = nullptr);
  ~TTripSelectionForm() override;

  // Slot order of the children's operations.
  virtual QString GetTargetName(IntersectionLink* EditIntersect);
  virtual QString GetSummaryText();
  virtual double GetRunValue(int Row);
  virtual int GetSummaryTypeIndex();
  virtual void SetSummaryTypeIndex(int Value);
  virtual void SetCaption(IntersectionLink* EditIntersect);

  double GetSummarizedValue();
  int TripLogsSelectedCount() const;

  // The rows (filled by the child before FormCreate).
  void SetRows(std::vector<TTripLogListRow> Rows);
  const std::vector<TTripLogListRow>& Rows() const { return rows_; }
  // Creation: summary choices, options, column widths, the summary.
  void FormCreate();
  // Closing (whatever the result): column widths, summary choice, options.
  virtual void FormClose();
  // -1, 0 or 1 for two rows by a column (the list's sort order).
  int CompareRows(int RowA, int RowB, int Column);
  void UpdateSummary();
  void CheckAll();
  void UncheckAll();
  void ToggleAll();
  int RowOfItem(const QTreeWidgetItem* Item) const;
  QTreeWidgetItem* ItemOfRow(int Row) const;
  // Column 0 takes what the other columns leave of the list's width (run
  // whenever the list panel changes size).
  void FitFirstColumn();

  QWidget* ButtonPanel = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QPushButton* CheckAllBtn = nullptr;
  QPushButton* ClearAllBtn = nullptr;
  QWidget* CurrentValuePanel = nullptr;
  QComboBox* SummaryType = nullptr;
  QLabel* CurrentValueLabel = nullptr;
  QLabel* CurrentValue = nullptr;
  QWidget* ListPanel = nullptr;
  QLabel* TableLabel = nullptr;
  QTreeWidget* TripLogList = nullptr;
  QAction* EditCheckAll = nullptr;
  QAction* EditUncheckAll = nullptr;
  QAction* ToggleAllAction = nullptr;

  DirectionIndex MyDirection = DIRight;
  bool FullyConstructed = false;
  QString AverageLabelFmt;
  int HelpContext = 0;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void done(int r) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void tripLogListChange(QTreeWidgetItem* Item, int Column);
  std::vector<int> collectAffectedRows(bool forCheckBoxClick) const;
  void setAffectedChecked(const std::vector<int>& rows, bool state);
  void setRowChecked(int row, bool state);

  std::vector<TTripLogListRow> rows_;
  std::vector<int> listOfAffectedLogs_;
  bool closed_ = false;
};

// The subsection of the artery as list positions of its first and last node.
struct TSubsection {
  int From = 0;
  int To = 0;
};
// The dialog's closing rule: the two put in order, and one node widened by
// one node each side within 0 .. Last.
TSubsection NormalizeSubsection(int From, int To, int Last);
// The nodes in view: First is the node after the last one left of the
// drawing (else the first), Last the last node left of Width.
TSubsection NodesInView(const std::vector<int>& Positions, int Width);
// The section the dialog starts with: the stored one clipped to the list, or
// the nodes in view when nothing is stored (both equal).
TSubsection InitialSubsection(int StoredFrom, int StoredTo, const TSubsection& InView, int Last);

// Bit of DgmState: the report analyses a subsection of the artery.
inline constexpr uint8_t kDgmStateAnalyzeSubsection = 1u << 2;

class TTripTravelTimeAndDelayForm : public TTripSelectionForm {
 public:
  // Lists the trip logs to offer for Diagram (all but atypical ones).
  TTripTravelTimeAndDelayForm(QWidget* Owner, TDiagramRoute* Diagram);

  QString GetTargetName(IntersectionLink* EditIntersect) override;
  void InitializeDiagram(TDiagramRoute* Diagram);
  void FormClose() override;
  // The chosen nodes of the subsection (from the right-bound end).
  IntersectionLink* FromNode() const;
  IntersectionLink* ToNode() const;
  // The chosen trip logs, in list order.
  std::vector<TTripLog*> ChosenTripLogs() const;

  QWidget* TimeSpentBelowPanel = nullptr;
  QLabel* FromIntersectLabel = nullptr;
  QComboBox* FromIntersect = nullptr;
  QLabel* ToIntersectLabel = nullptr;
  QComboBox* ToIntersect = nullptr;
  QCheckBox* OverrideFirstAnalysisIntersect = nullptr;
  TDiagramRoute* MyDiagramForm = nullptr;

 private:
  void fitSubsectionBoxes();
  void overrideClick();
  std::vector<IntersectionLink*> nodes_;
};

// Replaces the trip-log analysis's crossings for the list rows (tests): the
// crossed nodes in order, false when the trip log is not visible on the
// diagram.
class ITripLogCrossedNodes {
 public:
  virtual ~ITripLogCrossedNodes() = default;
  virtual bool CrossedNodes(TTripLog& Log, TDiagramRoute& Diagram, std::vector<const IntersectionLink*>& Nodes) = 0;
};
// Not owned; nullptr: the trip log's own crossings and visibility.
void SetTripLogCrossedNodes(ITripLogCrossedNodes* crossings);

// The list rows of the trip logs the travel-time dialogs offer on Diagram:
// every trip log but atypical ones that crosses it (none without a diagram).
std::vector<TTripLogListRow> TravelTimeAndDelayRowsOn(TDiagramRoute* Diagram);
