#pragma once
// Small modal dialogs that the network editing operations put up before they
// change the network: how many intersections a new artery gets, and the
// compass orientation of its "forward" (right-bound) direction.
#include <QDialog>
#include <cstdint>

#include "appbase/IntersectionRecords.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

inline constexpr int kNumOfIntersectsHelpContext = 81;
inline constexpr int kOrientationOfRightHelpContext = 22;
inline constexpr int kMinNewArteryIntersections = 2;
inline constexpr int kMaxNewArteryIntersections = 999;

class TNumOfIntersectsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TNumOfIntersectsDlg(QWidget* parent = nullptr);
  QLabel* Prompt = nullptr;
  QSpinBox* TheNumber = nullptr;  // 2 to 999, at most three digits
  QLabel* OrientationOfRightLabel = nullptr;
  QComboBox* OrientationOfRight = nullptr;  // "Northbound", "Southbound", "Eastbound", "Westbound"
  QLabel* ForwardArrow = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

  // The entered number of intersections.
  uint16_t ReturnValue() const;
  // The chosen compass orientation of the new artery's right-bound direction.
  ArtOrientationIndex OrientationOfRightValue() const;
};

// Shows the dialog modally (through SmallDialogModalRunner); false when it was
// cancelled, else the count and the orientation. The network editing's
// AskNumberOfIntersections hook.
bool AskNumberOfIntersections(int& count, ArtOrientationIndex& orientation, QWidget* owner = nullptr);
