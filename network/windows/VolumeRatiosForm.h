#pragma once
// "Arterial Through Volume Ratios": the through volume per lane in both
// directions of every intersection of one artery, and a summary of the
// forward direction's share over the checked rows, from which the optimizer
// dialog sets its directional weights.
#include <QDialog>

class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TDiagramRoute;

inline constexpr const char* kDirectionalVolumeRatiosIdent = "DirectionalVolumeRatios";

class TVolumeRatiosForm : public QDialog {
 public:
  TVolumeRatiosForm(QWidget* parent, TDiagramRoute* diagram);
  void done(int result) override;

  // Percent (0 to 100) of the summary chosen, over the checked rows; 50 when
  // none is checked.
  double GetSummarizedForwardWeight() const;

  enum Column {
    ciNodeIndex,
    ciID,
    ciIntersection,
    ciForwardVolume,
    ciReverseVolume,
    ciForward,
    ciReverse,
    kColumnCount
  };

  TDiagramRoute* MyArtFrame = nullptr;
  int ForwardWeightColumn = ciForward;
  QTreeWidget* VolumesRatioListView = nullptr;
  QComboBox* SummaryType = nullptr;
  QLabel* CurrentValueLabel = nullptr;  // " FB : RB weighting (%):"
  QLabel* CurrentValue = nullptr;

 private:
  void showCurrentValue();
  void rowCheckChanged(QTreeWidgetItem* item);
  bool spreading_ = false;
};
