#pragma once
// Small modal dialogs that the network editing operations put up before they
// change the network: how many intersections a new artery gets, and the
// compass orientation of its "forward" (right-bound) direction; which kind of
// link to make between two intersections.
#include <QDialog>
#include <cstdint>

#include "appbase/IntersectionRecords.h"

class QComboBox;
class TDiagramRoute;
struct IntersectionLink;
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

// Shows the dialog modally (through ExecDialog); false when it was
// cancelled, else the count and the orientation. The network editing's
// AskNumberOfIntersections hook.
bool AskNumberOfIntersections(int& count, ArtOrientationIndex& orientation, QWidget* owner = nullptr);

// ---------------------------------------------------------------------------

inline constexpr int kLinkIntsHelpContext = 75;

class TLinkIntsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TLinkIntsDlg(QWidget* parent = nullptr);
  QLabel* FromInt = nullptr;
  QLabel* FromArt = nullptr;
  QLabel* ToInt = nullptr;
  QLabel* ToArt = nullptr;
  QLabel* LinkTypeComboBoxLabel = nullptr;
  // "Offsets Only", "All Timings", "Everything", "Right-bound Bands",
  // "Left-bound Bands", "Arteries (Joining to make One Diagram) ", each
  // carrying its kind.
  QComboBox* LinkTypeComboBox = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

  // Shows both instances (a missing one as an empty name).
  void SetIntersects(IntersectionLink* FromIntersect, IntersectionLink* ToIntersect, TDiagramRoute* FromDiagram,
                     TDiagramRoute* ToDiagram);
  // The chosen kind: 0..4 a LinkTensionIndex, 5 joining the arteries.
  int GetLinkTension() const;
};

// Shows the dialog modally (through ExecDialog); false when it
// was cancelled. The linking's AskLinkTension hook.
bool AskLinkTension(IntersectionLink* fromInt, IntersectionLink* toInt, TDiagramRoute* fromArtery,
                    TDiagramRoute* toArtery, int& kind, QWidget* owner = nullptr);
