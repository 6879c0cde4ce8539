#pragma once
// "Trip Log Plot Style": a plot's type, title and legend, the diagram's
// seven plot fonts and the ten axis, grid and tick pens of the plot's
// direction; Apply is one undo step, and fonts and the axis and grid pens
// can become the program's defaults.
#include <QDialog>
#include <array>
#include <functional>

#include "appbase/NetworkRecords.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TDiagramRoute;
class TPlotForm;

// The sizes a family offers: its raster sizes, or for a scalable family
// the fixed list "08" .. "72" (Scalable tells which).
QStringList TripPlotFontSizes(const QString& Family, bool& Scalable);
// The first listed size not below Current; the largest when none is.
int PickTripPlotFontSize(const QStringList& Sizes, int Current);

class TTripPlotStyleForm : public QDialog {
 public:
  TTripPlotStyleForm(TPlotForm* Plot, TDiagramRoute* Diagram);
  ~TTripPlotStyleForm() override;

  void Apply();
  // Shows region R's font in the controls, storing the shown one first.
  void SetCurrentFontLocation(int R);
  int CurrentFontLocation() const { return current_; }

  QTabWidget* PageControl = nullptr;
  QRadioButton* SpeedVsDistance = nullptr;
  QRadioButton* TimeVsDistance = nullptr;
  QRadioButton* UseAutomaticTitle = nullptr;
  QRadioButton* UseCustomTitle = nullptr;
  QPlainTextEdit* AutomaticTitle = nullptr;
  QPlainTextEdit* CustomTitle = nullptr;
  QCheckBox* ShowLegend = nullptr;
  QButtonGroup* TextRegion = nullptr;
  QListWidget* FontNames = nullptr;
  QListWidget* FontSizes = nullptr;
  QToolButton* StyleButtons[4] = {};  // B, I, U, S
  QPushButton* FontColor = nullptr;
  QLabel* Sample = nullptr;
  QLabel* TrueTypeMark = nullptr;
  QCheckBox* SaveFontsAsDefault = nullptr;
  QCheckBox* SaveBottomAxisAsDefault = nullptr;
  QCheckBox* SaveLeftAxisAsDefault = nullptr;
  // Per pen record (TripPlotPenLocationIndex order).
  std::array<QSpinBox*, kTripPlotPenLocationCount> PenWidth{};
  std::array<QPushButton*, kTripPlotPenLocationCount> PenColor{};
  std::array<QComboBox*, kTripPlotPenLocationCount> PenStyle{};
  std::array<QSpinBox*, kTripPlotPenLocationCount> PenLength{};  // ticks only
  std::array<QGroupBox*, kTripPlotPenLocationCount> Show{};      // all but the axis lines
  QPushButton* OKBtn = nullptr;
  QPushButton* ApplyBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  TColorFontRecord TextFont[kTripPlotFontLocationCount];
  TTripLogPlotPenStyle Pens[kTripPlotPenLocationCount];

 protected:
  void done(int r) override;

 private:
  QWidget* axisPage(int first, const QString& prefix);
  void fillSizes();
  void updateSample();
  void storeSampleFont();
  void refreshPenPreview(int i);

  TPlotForm* plot_;
  TDiagramRoute* diagram_;
  int direction_ = 0;
  int current_ = -1;
  QFont sampleFont_;
  QColor sampleColor_;
};
