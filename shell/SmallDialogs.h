#pragma once
// Three small modal dialogs with fixed texts and limits: the distance of a
// new intersection placed between two others, the offer to recalculate all
// distances from geographic coordinates, and how ID numbers continue
// downstream. The rules behind them (ranges, unit conversion, the
// recalculation with its undo) are plain functions.
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <functional>

#include "appbase/NetworkRecords.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TDiagramRoute;
struct IntersectionLink;

// ---------------------------------------------------------------------------
// Scaled numeric edit

// A number kept in base units and shown multiplied by a scale factor, in
// fixed-point with trailing zeros trimmed.
class TScaledNumberEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TScaledNumberEdit(QWidget* parent = nullptr);
  double ScaleFactor = 1.0;
  int Decimals = 1;
  double MinValue = 0.1;     // base units
  double MaxValue = 3.4e38;  // base units

  void SetValue(double baseValue);
  // The entered value in base units; 0 when the text is no number.
  double Value() const;
  // The text is a number within [MinValue, MaxValue].
  bool IsValidValue() const;
  // Fixed-point with the decimals, trailing zeros (and a bare point) trimmed.
  static QString DisplayText(double shown, int decimals);
};

// ---------------------------------------------------------------------------
// Distance of a new intersection

inline constexpr int kGetNumberHelpContext = 66;
inline constexpr int kNewIntersectionDistanceHelpContext = 25;
inline constexpr double kMinimumIntersectionDistanceFeet = 0.1;

struct TDistanceDialogSetup {
  QString Prompt;     // "Distance (%s) from \"%s\":"
  QString RangeText;  // "[%.*f ... %.*f] %s"
  double ScaleFactor = 1;
  int Decimals = 1;
  double MinFeet = kMinimumIntersectionDistanceFeet;
  double MaxFeet = 0;
  double InitialFeet = 0;
  // False when the range holds no value (two intersections at one place).
  bool RangeUsable = false;
};
TDistanceDialogSetup DistanceDialogSetup(DistUnitIndex unit, const QString& leftNameAndID, double rightDistanceFeet);

class TGetNumberDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TGetNumberDlg(QWidget* parent = nullptr);
  QLabel* Prompt = nullptr;
  QLabel* AcceptRange = nullptr;
  TScaledNumberEdit* TheNumber = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  int HelpContext = kGetNumberHelpContext;

  void Apply(const TDistanceDialogSetup& setup);

  // Asks for the distance of a new intersection after LeftIntersect, up to
  // RightIntersect's distance; in feet. False (NewDistance unchanged) when
  // cancelled.
  static bool GetNewIntersectionDistance(IntersectionLink* LeftIntersect, IntersectionLink* RightIntersect,
                                         float& NewDistance, QWidget* owner = nullptr);

 private:
  void updateOK();
};

// ---------------------------------------------------------------------------
// Recalculating all distances

// Straight-line distances in feet between two intersections; not positive
// when either has no usable position.
class IIntersectionDistances {
 public:
  virtual ~IIntersectionDistances() = default;
  virtual double Distance(const TDiagramRoute& route1, const TDiagramRoute& route2, IntersectionLink& node1,
                          IntersectionLink& node2) = 0;
};
// The distance between the geographic positions (the trip logs' geodesy);
// computing it refreshes the two intersections' average positions.
class TGeographicDistances : public IIntersectionDistances {
 public:
  double Distance(const TDiagramRoute& route1, const TDiagramRoute& route2, IntersectionLink& node1,
                  IntersectionLink& node2) override;
};
IIntersectionDistances& GeographicDistances();

// Sets each intersection's distance (after the first of its artery) to the
// straight-line distance from the one before it, where that is positive and,
// with limitRecalculation, greater than the distance already there. One undo
// operation covers the whole recalculation (pushed before the first change,
// none when nothing changes). Returns the number of distances changed.
int ResetAllDistances(bool limitRecalculation, TUndoList* undo,
                      IIntersectionDistances& distances = GeographicDistances());

class TResetDistanceForm : public QDialog {
  Q_OBJECT
 public:
  explicit TResetDistanceForm(QWidget* parent = nullptr);
  QLabel* ExplanationLabel = nullptr;
  QLabel* LimitRecalculationLabel = nullptr;
  QCheckBox* LimitRecalculation = nullptr;
  QPushButton* YesBtn = nullptr;
  QPushButton* NoBtn = nullptr;
};

// Without diagrams nothing happens; otherwise asks and, on Yes, recalculates
// with the main window's undo list and redraws. Returns the number changed.
int OfferToResetAllDistances(QWidget* owner = nullptr, TUndoList* undo = nullptr,
                             IIntersectionDistances& distances = GeographicDistances());

// ---------------------------------------------------------------------------
// Increment ID downstream

inline constexpr int kIDIncrHelpContext = 151;

class TIDIncrForm : public QDialog {
  Q_OBJECT
 public:
  explicit TIDIncrForm(QWidget* parent = nullptr);
  QLabel* MessageLabel = nullptr;
  QRadioButton* Increasing = nullptr;
  QRadioButton* Decreasing = nullptr;
  QSpinBox* StepSize = nullptr;
  QPushButton* YesBtn = nullptr;
  QPushButton* NoBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

  // The step with its sign: positive for increasing IDs.
  int SignedStep() const;
};
