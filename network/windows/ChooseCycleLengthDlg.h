#pragma once
// "Cycle Lengths": the scores of the optimizer's cycle-length search, one
// row per trial cycle, from which the user picks the cycle length. The best
// row comes selected and marked " *".
#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "model/OptimizeUtils.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class TChooseCycleLengthDlg : public QDialog {
 public:
  explicit TChooseCycleLengthDlg(QWidget* parent = nullptr);

  // Rows for k = 0..n (trial cycle k * increment + minimumCycle) from
  // scores[k]; rightLabel and leftLabel are the orientation names of the two
  // directions, categories a set of TSpeedCategoryIndex (bit n = category
  // n). A quality q shows as q * percentPerQualityUnit percent.
  void SetData(const std::vector<TBandQuality>& scores, int n, const QString& leftLabel, const QString& rightLabel,
               uint8_t categories, double percentPerQualityUnit, double cycleIncrement, double minimumCycle);

  // The chosen row's k; -1 when no row is selected.
  int SelectedCycleIndex() const;

  QLabel* SelectLabel = nullptr;
  QTreeWidget* CycleList = nullptr;
  QPushButton* OKBtn = nullptr;
};
