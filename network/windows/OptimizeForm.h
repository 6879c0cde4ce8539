#pragma once
// "Optimize Arterial Offsets": the offset optimizer's options of one arterial
// diagram. Closing stores the options in the diagram, on OK and on Cancel
// alike (Cancel with an undo step of the options only); whoever opened the
// form runs the optimizer when it was accepted.
#include <QDialog>
#include <functional>

#include "appbase/IntersectionRecords.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TDiagramRoute;

inline constexpr int kOptimizeOffsetsHelpContext = 222;
// Registry value of the cycle search's increment: a Single, 4 bytes.
inline constexpr const char* kOptimizationValue = "Optimization";

// The directional weights a diagram gets when its entered weights sum to
// nothing: those saved as default during this run, else each category's
// default total weight shared equally by the two directions.
void GetDefaultDirectionalBandWeights(float (&weights)[kSpeedCategoryCount][kArterialDirectionCount]);

// Shows dialog modally (ExecDialog); an answer that leaves it open closes it
// with its result.
int RunOptimizeFormModal(QDialog& dialog);

class TOptimizeForm : public QDialog {
 public:
  TOptimizeForm(QWidget* parent, TDiagramRoute* diagram);
  void done(int result) override;

  TDiagramRoute* OptimizeArtFrame = nullptr;
  int OptimizeArtFrameIndex = -1;
  float MinimumCycleLength = 0;
  bool HasScalableSplits = false;

  QTabWidget* Pages = nullptr;
  QComboBox* StableIntersection = nullptr;
  QCheckBox* OptimizePhaseSequences = nullptr;
  QGroupBox* OptimizeCycleLength = nullptr;
  QDoubleSpinBox* LowCycleLength = nullptr;
  QDoubleSpinBox* HighCycleLength = nullptr;
  QDoubleSpinBox* CycleIncrement = nullptr;
  QPushButton* ViewConstraints = nullptr;
  QCheckBox* OptimizeSplits = nullptr;
  QDoubleSpinBox* OptimalCriticalVCRatio = nullptr;
  QDoubleSpinBox* DirectionalAsymmetry = nullptr;
  QDoubleSpinBox* PartialBandsCredit = nullptr;
  QDoubleSpinBox* StartTimeTrimmed = nullptr;
  QDoubleSpinBox* EndTimeTrimmed = nullptr;
  QCheckBox* SaveAsDefault = nullptr;
  // [speed category][DIRight, DILeft]; none for the posted speed limit.
  QDoubleSpinBox* BandWeightFactor[kSpeedCategoryCount][kArterialDirectionCount] = {};
  QLabel* WeightColumnLabel[kArterialDirectionCount] = {};
  QPushButton* CalculateWeights = nullptr;
  QButtonGroup* OptimizationRange = nullptr;  // ids are the range tags 0, 1, 2
  QSpinBox* SignalsPerGroup = nullptr;
  QLabel* SignalsPerGroupLabel = nullptr;
  QListWidget* SectionBoundaryList = nullptr;

 private:
  void loadOptions();
  void enableRangeControls();
  void calculateWeights();
  void saveAsDefault();
  void storeOptions();
};
