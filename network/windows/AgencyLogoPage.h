#pragma once
// The page that edits a set of six header and footer logos: the anchor
// buttons around the diagram, the picture, its size, visibility and how it
// is kept. The network parameters dialog edits the document's set with it,
// the preferences the program-wide default set; each hands it its own
// working copy.
#include <QWidget>
#include <functional>

#include "documents/AgencyLogo.h"

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;

class TAgencyLogoPage : public QWidget {
  Q_OBJECT
 public:
  // useDefaultCaption: the caption of the box of bit 0 (use, or reference,
  // the default set's logo); useDefaultDisablesRest: checking it disables
  // the other controls (the document's logo then comes from the default set).
  TAgencyLogoPage(const QString& useDefaultCaption, bool useDefaultDisablesRest, QWidget* parent = nullptr);

  // The set edited (kept by the caller) and the diagram-size unit (0 inch,
  // 1 cm); shows anchor 0.
  void SetLogoSet(TNetworkAgencyLogoHeadersAndFooters* set, int sizeUnit);
  // Shows the sizes in another unit; the edits are kept.
  void SetSizeUnit(int sizeUnit);
  double SizeFactor() const { return logoFactor_; }  // shown unit per inch

  int SelectedAnchor = APTopLeft;
  TAgencyLogo& SelectedAgencyLogo() { return set_->NetworkAgencyLogos[size_t(SelectedAnchor)]; }
  // Shows the set's logo at an anchor after storing the edits of the one
  // shown so far.
  void SelectLogoPosition(int anchor);
  void StoreSelectedLogo();
  void ShowSelectedLogo();

  QPushButton* LogoPagePosition[kAnchorPointCount] = {};
  QLabel* LogoImage = nullptr;
  QGroupBox* UseDefaultLogoCheckGroupBox = nullptr;
  QCheckBox* UseDefaultLogo = nullptr;
  QGroupBox* LogoSizeBox = nullptr;
  QDoubleSpinBox* HeightEdit = nullptr;
  QDoubleSpinBox* WidthEdit = nullptr;
  QCheckBox* KeepRatioCheckBox = nullptr;
  QPushButton* ResetSizeBtn = nullptr;
  QPushButton* BrowseFileBtn = nullptr;
  QPushButton* ClearBtn = nullptr;
  QCheckBox* LogoVisible = nullptr;
  QCheckBox* StoreAsReference = nullptr;

 private:
  void logoHeightChanged();
  void logoWidthChanged();
  TNetworkAgencyLogoHeadersAndFooters* set_ = nullptr;
  TNetworkAgencyLogoHeadersAndFooters empty_;
  double logoFactor_ = 1;  // diagram-size unit per inch
  int sizeUnit_ = 0;
  bool showingLogo_ = false;
  bool useDefaultDisablesRest_ = true;
};
