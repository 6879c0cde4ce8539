/*
 * Edits the header and footer logos of a page, one of six positions at a time. The controls show
 * the selected position's record: choosing another position or unit first stores them into the old
 * record and then loads the new one. Sizes are kept in inches and shown multiplied by logoFactor_.
 * While the code itself fills the controls, showingLogo_ is set, so their change signals neither
 * store half-loaded values nor adjust one size by the other. The preview and the button captions
 * come from the logo that applies at a position, which can differ from the position's own.
 */
#include "network/windows/AgencyLogoPage.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "diagram/Scales.h"
#include "platform/widgets/DialogRunner.h"

// Starts on the page's own empty set, so the controls have a record to work on before SetLogoSet
// is called.
TAgencyLogoPage::TAgencyLogoPage(const QString& useDefaultCaption, bool useDefaultDisablesRest, QWidget* parent)
    : QWidget(parent), set_(&empty_), useDefaultDisablesRest_(useDefaultDisablesRest) {
  setObjectName(QStringLiteral("AgencyLogoPage"));
  auto* v = new QVBoxLayout(this);
  auto* positions = new QGridLayout;
  // The buttons' captions show whether a logo is there; their hints and
  // accessible names say which place of the page they stand for.
  static const char* const kPlaces[kAnchorPointCount][2] = {
      {"Top Left", "top left"},           {"Bottom Left", "bottom left"}, {"Top Center", "top center"},
      {"Bottom Center", "bottom center"}, {"Top Right", "top right"},     {"Bottom Right", "bottom right"}};
  for (int anchor = 0; anchor < kAnchorPointCount; ++anchor) {
    LogoPagePosition[anchor] = new QPushButton(this);
    LogoPagePosition[anchor]->setObjectName(QStringLiteral("LogoPagePosition%1").arg(anchor));
    LogoPagePosition[anchor]->setAccessibleName(QString::fromLatin1(kPlaces[anchor][0]));
    LogoPagePosition[anchor]->setToolTip(
        QStringLiteral("Logo at the %1 of the page (%2)")
            .arg(QString::fromLatin1(kPlaces[anchor][1]),
                 anchor % 2 == 0 ? QStringLiteral("header") : QStringLiteral("footer")));
    LogoPagePosition[anchor]->setCheckable(true);
    LogoPagePosition[anchor]->setAutoExclusive(true);
    // Headers on the top row, footers below; left, centre, right.
    positions->addWidget(LogoPagePosition[anchor], anchor % 2, anchor / 2);
    // The clicked signal comes from the user only; setChecked in the code below does not cause
    // another selection.
    connect(LogoPagePosition[anchor], &QPushButton::clicked, this, [this, anchor] { SelectLogoPosition(anchor); });
  }
  v->addLayout(positions);
  auto* scroll = new QScrollArea(this);
  LogoImage = new QLabel(scroll);
  LogoImage->setObjectName(QStringLiteral("LogoImage"));
  LogoImage->setScaledContents(true);
  scroll->setWidget(LogoImage);
  v->addWidget(scroll, 1);
  UseDefaultLogoCheckGroupBox = new QGroupBox(this);
  UseDefaultLogoCheckGroupBox->setObjectName(QStringLiteral("UseDefaultLogoCheckGroupBox"));
  auto* inner = new QVBoxLayout(UseDefaultLogoCheckGroupBox);
  UseDefaultLogo = new QCheckBox(useDefaultCaption, UseDefaultLogoCheckGroupBox);
  UseDefaultLogo->setObjectName(QStringLiteral("UseDefaultLogo"));
  UseDefaultLogo->setLayoutDirection(Qt::RightToLeft);  // the box at the right
  inner->addWidget(UseDefaultLogo);
  LogoSizeBox = new QGroupBox(QStringLiteral("Size (inch)"), UseDefaultLogoCheckGroupBox);
  LogoSizeBox->setObjectName(QStringLiteral("LogoSizeBox"));
  LogoSizeBox->setProperty("HelpContext", 4);
  auto* size = new QFormLayout(LogoSizeBox);
  auto makeEdit = [this](const char* name) {
    auto* e = new QDoubleSpinBox(LogoSizeBox);
    e->setObjectName(QString::fromLatin1(name));
    e->setDecimals(3);
    e->setRange(-1e9, 1e9);  // the owner's apply reports values out of range
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The value changes when typing is finished, not at each key, so a half-typed height does not
    // rescale the width.
    e->setKeyboardTracking(false);
    return e;
  };
  HeightEdit = makeEdit("LogoHeightEdit");
  WidthEdit = makeEdit("LogoWidthEdit");
  size->addRow(QStringLiteral("Height"), HeightEdit);
  size->addRow(QStringLiteral("Width"), WidthEdit);
  KeepRatioCheckBox = new QCheckBox(QStringLiteral("&Keep Ratio"), LogoSizeBox);
  KeepRatioCheckBox->setObjectName(QStringLiteral("KeepRatioCheckBox"));
  size->addRow(KeepRatioCheckBox);
  ResetSizeBtn = new QPushButton(QStringLiteral("Reset to Default Image Size"), LogoSizeBox);
  ResetSizeBtn->setObjectName(QStringLiteral("ResetSizeBtn"));
  size->addRow(ResetSizeBtn);
  inner->addWidget(LogoSizeBox);
  auto* fileRow = new QHBoxLayout;
  BrowseFileBtn = new QPushButton(QStringLiteral("..."), UseDefaultLogoCheckGroupBox);
  BrowseFileBtn->setObjectName(QStringLiteral("BrowseFileBtn"));
  BrowseFileBtn->setToolTip(QStringLiteral("Browse for a logo for the selected header/footer location"));
  ClearBtn = new QPushButton(QStringLiteral("&Clear"), UseDefaultLogoCheckGroupBox);
  ClearBtn->setObjectName(QStringLiteral("ClearLogoBtn"));
  ClearBtn->setToolTip(QStringLiteral("Delete the logo from the selected header/footer location"));
  fileRow->addWidget(BrowseFileBtn);
  fileRow->addWidget(ClearBtn);
  inner->addLayout(fileRow);
  LogoVisible = new QCheckBox(QStringLiteral("&Visible"), UseDefaultLogoCheckGroupBox);
  LogoVisible->setObjectName(QStringLiteral("LogoVisible"));
  StoreAsReference = new QCheckBox(QStringLiteral("&Save Mainly by Reference"), UseDefaultLogoCheckGroupBox);
  StoreAsReference->setObjectName(QStringLiteral("StoreAsReference"));
  inner->addWidget(LogoVisible);
  inner->addWidget(StoreAsReference);
  v->addWidget(UseDefaultLogoCheckGroupBox);

  // The toggled signal also comes when ShowSelectedLogo sets the box, so the enabling follows each
  // newly shown position. Storing and showing again is left to changes by the user.
  connect(UseDefaultLogo, &QCheckBox::toggled, this, [this] {
    if (useDefaultDisablesRest_) {
      // A checked "use the default" box disables what it holds.
      const bool own = !UseDefaultLogo->isChecked();
      // Direct children are enough: the size box passes its disabled state on to the edits inside
      // it.
      for (QWidget* w : UseDefaultLogoCheckGroupBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != UseDefaultLogo) w->setEnabled(own);
    }
    if (showingLogo_) return;
    StoreSelectedLogo();
    ShowSelectedLogo();
  });
  // Selecting the current position again stores the box and refreshes the preview and captions.
  connect(LogoVisible, &QCheckBox::clicked, this, [this] { SelectLogoPosition(SelectedAnchor); });
  connect(HeightEdit, &QDoubleSpinBox::valueChanged, this, [this] { logoHeightChanged(); });
  // Turning the ratio on keeps the height and adapts the width to it.
  connect(KeepRatioCheckBox, &QCheckBox::clicked, this, [this] { logoHeightChanged(); });
  connect(WidthEdit, &QDoubleSpinBox::valueChanged, this, [this] { logoWidthChanged(); });
  connect(ResetSizeBtn, &QPushButton::clicked, this, [this] {
    const TAgencyLogo& logo = SelectedAgencyLogo();
    if (!logo.HasPicture() || logo.Logo->Image.width() < 2) return;
    const double ppi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    // Both sizes come from the picture, so the ratio handlers must stay out while they are set.
    showingLogo_ = true;
    // Pixels over the screen's resolution are inches, then converted to the shown unit: 192 pixels
    // at 96 per inch are 2 inches.
    HeightEdit->setValue(logo.Logo->Image.height() / ppi * logoFactor_);
    WidthEdit->setValue(logo.Logo->Image.width() / ppi * logoFactor_);
    showingLogo_ = false;
    StoreSelectedLogo();
    ShowSelectedLogo();
  });
  connect(BrowseFileBtn, &QPushButton::clicked, this, [this] {
    TAgencyLogo& logo = SelectedAgencyLogo();
    const QFileInfo current(logo.FileNameText());
    QString folder = current.absolutePath();
    // Without a file name, or when its folder is gone, the dialog opens in the current folder.
    if (logo.FileName.isEmpty() || !QDir(folder).exists()) folder = QDir::currentPath();
    const QString proposed = current.isFile() ? current.fileName() : QString();
    QString chosen;
    QFileDialog dialog(this, QStringLiteral("Select Header/Footer Logo"), QDir(folder).filePath(proposed),
                       QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.ico)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    chosen = ExecFileDialog(dialog);
    if (chosen.isEmpty()) return;
    logo.SetFileName(chosen);
    ShowSelectedLogo();
  });
  connect(ClearBtn, &QPushButton::clicked, this, [this] {
    SelectedAgencyLogo().Clear();
    ShowSelectedLogo();
  });
  // Checks the button without a click, so nothing is stored yet.
  LogoPagePosition[APTopLeft]->setChecked(true);
}

// The page keeps the pointer and writes through it, so the set must live until another is given;
// null switches back to the empty set. The controls are not stored first, as they still hold
// values of the former set.
void TAgencyLogoPage::SetLogoSet(TNetworkAgencyLogoHeadersAndFooters* set, int sizeUnit) {
  set_ = set ? set : &empty_;
  sizeUnit_ = sizeUnit == 1 ? 1 : 0;
  // Inches times this factor give the shown value, and dividing by it leads back to inches.
  logoFactor_ = 1.0 / SizeUnitFactor(sizeUnit_);
  LogoSizeBox->setTitle(QStringLiteral("Size (%1)").arg(SizeUnitName(sizeUnit_)));
  SelectedAnchor = APTopLeft;
  LogoPagePosition[APTopLeft]->setChecked(true);
  ShowSelectedLogo();
}

void TAgencyLogoPage::SetSizeUnit(int sizeUnit) {
  sizeUnit = sizeUnit == 1 ? 1 : 0;
  if (sizeUnit == sizeUnit_) return;
  // Must run while the old factor is in force. If the factor went from 1 to 2.5, an edit showing 2
  // would otherwise be stored as 0.8 inches.
  StoreSelectedLogo();
  sizeUnit_ = sizeUnit;
  logoFactor_ = 1.0 / SizeUnitFactor(sizeUnit_);
  LogoSizeBox->setTitle(QStringLiteral("Size (%1)").arg(SizeUnitName(sizeUnit_)));
  ShowSelectedLogo();
}

void TAgencyLogoPage::SelectLogoPosition(int anchor) {
  // Storing comes before the anchor changes; afterwards the old position's values would land in
  // the new position's record.
  StoreSelectedLogo();
  SelectedAnchor = std::clamp(anchor, 0, kAnchorPointCount - 1);
  LogoPagePosition[SelectedAnchor]->setChecked(true);
  ShowSelectedLogo();
}

void TAgencyLogoPage::StoreSelectedLogo() {
  TAgencyLogoRecord& r = SelectedAgencyLogo().LogoParameters;
  // An edit showing the stored size (to its three decimals) keeps it exactly.
  const double height = HeightEdit->value() / logoFactor_;
  const double width = WidthEdit->value() / logoFactor_;
  // A stored 1.23456 is shown as 1.235 at a factor of 1; the difference of 0.00044 is below half
  // of the last decimal, so the record is not rounded merely by being shown.
  if (std::fabs(height - r.HeightInches) * logoFactor_ > 0.0005) r.HeightInches = float(height);
  if (std::fabs(width - r.WidthInches) * logoFactor_ > 0.0005) r.WidthInches = float(width);
  // Clears just the four options the boxes stand for; other bits of the record survive. Hidden and
  // free ratio are stored as negatives, so their boxes are inverted here and in ShowSelectedLogo.
  uint8_t options = r.LogoOptions & ~(kLogoUseDefault | kLogoHidden | kLogoFreeRatio | kLogoFromFile);
  if (UseDefaultLogo->isChecked()) options |= kLogoUseDefault;
  if (!LogoVisible->isChecked()) options |= kLogoHidden;
  if (!KeepRatioCheckBox->isChecked()) options |= kLogoFreeRatio;
  if (StoreAsReference->isChecked()) options |= kLogoFromFile;
  r.LogoOptions = options;
}

void TAgencyLogoPage::ShowSelectedLogo() {
  // Without this flag, setting the height would recompute the width, and a change of the default
  // box would store controls that are only partly loaded.
  showingLogo_ = true;
  const TAgencyLogo& logo = SelectedAgencyLogo();
  const TAgencyLogoRecord& r = logo.LogoParameters;
  HeightEdit->setValue(r.HeightInches * logoFactor_);
  WidthEdit->setValue(r.WidthInches * logoFactor_);
  UseDefaultLogo->setChecked(r.LogoOptions & kLogoUseDefault);
  LogoVisible->setChecked(!(r.LogoOptions & kLogoHidden));
  KeepRatioCheckBox->setChecked(!(r.LogoOptions & kLogoFreeRatio));
  StoreAsReference->setChecked(r.LogoOptions & kLogoFromFile);
  // The edits show the position's own record, but the preview shows the logo in effect there, with
  // that logo's size.
  const TAgencyLogo& shown = set_->GetApplicableAgencyLogo(SelectedAnchor);
  const double ppi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  if (shown.HasPicture() && !shown.Logo->Image.isNull()) {
    LogoImage->setPixmap(QPixmap::fromImage(shown.Logo->Image));
    // The label stretches its picture to this size: 1.5 inches at 96 per inch become 144 pixels.
    // At least one pixel is kept for sizes of zero or below.
    LogoImage->resize(std::max(1, int(std::lround(shown.LogoParameters.WidthInches * ppi))),
                      std::max(1, int(std::lround(shown.LogoParameters.HeightInches * ppi))));
  } else {
    LogoImage->clear();
    LogoImage->resize(1, 1);
  }
  // Captions of all positions are renewed, since the logo in effect at one need not be its own.
  for (int anchor = 0; anchor < kAnchorPointCount; ++anchor)
    LogoPagePosition[anchor]->setText(set_->GetApplicableAgencyLogo(anchor).HasVisibleLogo() ? QStringLiteral("[x]")
                                                                                             : QString());
  showingLogo_ = false;
}

void TAgencyLogoPage::logoHeightChanged() {
  if (showingLogo_) return;
  const TAgencyLogo& logo = SelectedAgencyLogo();
  // A picture less than two pixels high gives no useful ratio and would risk a division by zero.
  if (KeepRatioCheckBox->isChecked() && logo.HasPicture() && logo.Logo->Image.height() >= 2) {
    showingLogo_ = true;
    // A picture of 200 by 100 pixels and a height of 1.5 give a width of 3, in whichever unit is
    // shown. The flag keeps logoWidthChanged from answering with a height computed from the
    // rounded width.
    WidthEdit->setValue(logo.Logo->Image.width() * HeightEdit->value() / logo.Logo->Image.height());
    showingLogo_ = false;
  }
}

// The counterpart of logoHeightChanged: here the width leads and the height follows. Neither
// handler writes to the record; that is left to StoreSelectedLogo.
void TAgencyLogoPage::logoWidthChanged() {
  if (showingLogo_) return;
  const TAgencyLogo& logo = SelectedAgencyLogo();
  if (KeepRatioCheckBox->isChecked() && logo.HasPicture() && logo.Logo->Image.width() >= 2) {
    showingLogo_ = true;
    HeightEdit->setValue(logo.Logo->Image.height() * WidthEdit->value() / logo.Logo->Image.width());
    showingLogo_ = false;
  }
}
