/*
 * Edits the parameters of one arterial diagram in a tabbed dialog and writes them back on OK,
 * Apply or a change of timing plan. SetArtFrame loads a route's values into the controls through
 * loadPage, ControlValues collects them again, and ApplyChanges stores them with an undo entry,
 * redraws the diagram and reloads the page. Numeric fields keep the stored value beside the
 * displayed one, so unit conversion and rounding don't alter what the user left alone. Fonts are
 * edited in the working copy TextFont; storeSampleFont must run before ControlValues, or the font
 * on show is missed. The flags NoSideEffects, loadingFont_ and sampleEdited_ separate changes made
 * by code from those made by the user.
 */
#include "diagram/windows/ArterialDiagramDlg.h"
#include "diagram/windows/WindowPositions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "appbase/PreferenceRecords.h"
#include "diagram/LayerHelpers.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "diagram/windows/LeftHandDriveForms.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/MovementNames.h"
#include "model/ShellServices.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogButtonRow.h"
#include "platform/widgets/DialogRunner.h"

namespace {

constexpr int kLinkedArteriesHelpContext = 96;
constexpr int kOffsetReferenceHelpContext = 8;
constexpr int kFreezeOffsetsHelpContext = 143;

// Indexed by font location: the same number is the radio button's id, the index into TextFont and
// the offset of the label's text colour.
const char* const kFontRegionCaptions[kFontLocationCount] = {"Diagram &Title", "Intersection &Name", "&Band Speed",
                                                             "&Splits"};
// Written with two digits because the size lists are sorted and searched as text: "08" comes
// before "10", while a plain "8" would sort behind "72".
const char* const kStandardSizes[] = {"08", "09", "10", "11", "12", "14", "16", "18", "20",
                                      "22", "24", "26", "28", "36", "48", "66", "72"};
// Index 0 is Right and 1 is Left, as in the per-direction arrays of the dialog. The suffix goes
// into the object names and, with "bound" added, into the box titles.
const char* const kDirectionSuffix[2] = {"Right", "Left"};

// The font of a stored record at a point size (for the sample).
QFont sampleFont(const FontRecord& r) {
  QFont f(r.Name.get());
  if (r.Size > 0) f.setPointSize(r.Size);
  f.setBold(r.Style & 1);
  f.setItalic(r.Style & 2);
  f.setUnderline(r.Style & 4);
  f.setStrikeOut(r.Style & 8);
  return f;
}

// A grey and a black "T"; crossed out in red for a family of fixed sizes.
class TrueTypeMark : public QWidget {
 public:
  // Keeps a reference to the caller's flag, not a copy, so the flag must outlive the widget, and
  // whoever changes it has to call update() to get the mark repainted.
  TrueTypeMark(const bool& trueType, QWidget* parent) : QWidget(parent), trueType_(trueType) {
    setObjectName(QStringLiteral("TrueTypePaintBox"));
    setFixedSize(24, 24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    // drawText positions the baseline, so the ascent is added to keep the letters inside the
    // widget; the black letter sits 4 pixels right of and below the grey one.
    const int ascent = QFontMetrics(f).ascent();
    p.setPen(Qt::gray);
    p.drawText(2, ascent, QStringLiteral("T"));
    p.setPen(Qt::black);
    p.drawText(6, 4 + ascent, QStringLiteral("T"));
    if (trueType_) return;
    p.setPen(QPen(Qt::red, 2));
    p.drawLine(4, 4, width() - 4, height() - 4);
    p.drawLine(width() - 4, 4, 4, height() - 4);
  }

 private:
  const bool& trueType_;
};

}  // namespace

// One page index shared by all instances of the dialog for the life of the program. It is returned
// by reference so that callers can assign to it; SetArtFrame clamps it to the existing tabs when
// reading.
int& LastDiagramDialogPage() {
  static int page = 0;
  return page;
}

// ---- TScaledEdit

TScaledEdit::TScaledEdit(int decimals, QWidget* parent) : QDoubleSpinBox(parent) {
  // The decimals limit only what is displayed and typed; the full precision stays in stored_.
  setDecimals(decimals);
  // Out-of-range values are reported by the dialog's check, never clamped here.
  setRange(-1e12, 1e12);
  setButtonSymbols(QAbstractSpinBox::NoButtons);
  // Without keyboard tracking valueChanged comes once for a finished entry instead of at each
  // keystroke. In return a half-typed number is not yet in value(), which is why ValidateChanges
  // calls interpretText.
  setKeyboardTracking(false);
}

// Changes the display unit but not the quantity. Stored() has to be read first, since it may
// divide by the old factor; a factor of zero or less becomes 1, so that division stays defined.
// Example: 10 stored at factor 1 is shown as 25.4 after SetFactor(2.54), and Stored() still gives
// 10.
void TScaledEdit::SetFactor(double factor) {
  const double stored = Stored();
  factor_ = factor > 0 ? factor : 1;
  SetStored(stored);
}

// Shows a stored value without emitting valueChanged, so loading doesn't count as a user's edit.
// shown_ is read back from value() after setValue because the spin box rounds: 10.12346 with 3
// decimals and factor 1 gives a shown_ of 10.123, and comparing with the unrounded product would
// report a change.
void TScaledEdit::SetStored(double stored) {
  stored_ = stored;
  const QSignalBlocker block(this);
  setValue(stored * factor_);
  shown_ = value();
}

// An untouched field returns the exact value it was given, not the rounded one on display. Only a
// number that differs from shown_ is converted back: 25.4 typed at factor 2.54 becomes 10.
double TScaledEdit::Stored() const { return value() == shown_ ? stored_ : value() / factor_; }

// ---- TArterialDiagramDlg

TArterialDiagramDlg::TArterialDiagramDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ArterialDiagramDlg"));
  setWindowTitle(QStringLiteral("Arterial Timings Diagram Parameters"));
  setProperty("HelpContext", kArterialDiagramHelpContext);
  units_ = ArterialDiagramUnits::FromPreferences();
  auto* layout = new QVBoxLayout(this);
  MainPageControl = new QTabWidget(this);
  MainPageControl->setObjectName(QStringLiteral("MainPageControl"));
  layout->addWidget(MainPageControl);
  // The order of these calls is the order of the tabs. ValidateChanges relies on the Artery page
  // having index 1.
  buildDiagramPage();
  buildArteryPage();
  buildDirectionalPage();
  buildFontsPage();

  using R = TDialogButtonRole;
  layout->addLayout(
      DialogButtonRow(this,
                      {{QStringLiteral("Prev"), R::Leading, &PreviousTimingPlanBtn},
                       {QStringLiteral("Next"), R::Leading, &NextTimingPlanBtn},
                       {QStringLiteral("OK"), R::Accept, &OKBtn, nullptr,
                        [this] {
                          // Pressing Enter can trigger OK while a field still has the focus.
                          // Moving the focus makes that field finish its editing, so a pending
                          // rescale happens before the values are checked.
                          OKBtn->setFocus();
                          if (!ValidateChanges()) return;
                          ApplyChanges();
                          accept();
                        }},
                       {QStringLiteral("Cancel"), R::Reject, &CancelBtn},
                       {QStringLiteral("Apply"), R::Action, &ApplyBtn, nullptr, [this] { ApplyBtnClick(); }},
                       {QStringLiteral("&Help"), R::Help, &HelpBtn}},
                      kArterialDiagramHelpContext));
  // The button pointers are filled in by DialogButtonRow above, so this and the connections below
  // have to come after it.
  if (DataModuleServices().ShowHints()) ApplyBtn->setToolTip(QStringLiteral("Apply the Changes Now"));
  AdjustFormForLeftHandDriveIfNeeded(this);
  // Steps beyond the first or last plan are ignored: on plan 0 the Prev button asks for -1, and
  // nothing happens.
  auto step = [](int delta) {
    const int plan = Doc().currentTimingPlanIndex() + delta;
    if (plan >= 0 && plan < Doc().timingPlanCount()) MainFormServices().SwitchToTimingPlan(plan, true);
  };
  connect(PreviousTimingPlanBtn, &QPushButton::clicked, this, [step] { step(-1); });
  connect(NextTimingPlanBtn, &QPushButton::clicked, this, [step] { step(1); });
  adjustSize();
}

TArterialDiagramDlg::~TArterialDiagramDlg() = default;

// OK, Cancel and closing the window all pass through here, so the page and the window position are
// remembered even when the edits are dropped.
void TArterialDiagramDlg::done(int result) {
  LastDiagramDialogPage() = MainPageControl->currentIndex();
  WindowPositions().Save(*this, QString::fromLatin1(kDiagramArterialParametersIdent));
  QDialog::done(result);
}

// Each radio button's index is its diagram type as a number; loadPage and ControlValues convert
// between the two by that index, so the captions must stay in the order of the enumeration.
void TArterialDiagramDlg::buildDiagramPage() {
  auto* page = new QWidget(MainPageControl);
  auto* grid = new QGridLayout(page);
  auto* typeBox = new QGroupBox(QStringLiteral("Type"), page);
  auto* typeLayout = new QVBoxLayout(typeBox);
  auto* typeGroup = new QButtonGroup(this);
  const char* const typeCaptions[kDiagramTypeCount] = {"&Time-Space", "&Platoon-Progression", "Tim&e-Location"};
  for (int t = 0; t < kDiagramTypeCount; ++t) {
    TypeOfDiagram[t] = new QRadioButton(QString::fromLatin1(typeCaptions[t]), typeBox);
    TypeOfDiagram[t]->setObjectName(QStringLiteral("TypeOfDiagram%1").arg(t));
    typeGroup->addButton(TypeOfDiagram[t], t);
    typeLayout->addWidget(TypeOfDiagram[t]);
  }
  // idClicked reports clicks only. When loadPage checks a button by code, it has to call
  // updateStates itself.
  connect(typeGroup, &QButtonGroup::idClicked, this, [this] { updateStates(); });
  grid->addWidget(typeBox, 0, 0, 3, 1);

  // Creates a field with its label and places both in the grid. The label stays empty here because
  // its text names the unit, which SetArtFrame fills in. The connection only notes that something
  // changed; the scales are recomputed later, when the height or width field is left.
  auto edit = [this, page](const char* name, int decimals, QLabel*& label, int row, int column) {
    auto* e = new TScaledEdit(decimals, page);
    e->setObjectName(QString::fromLatin1(name));
    label = new QLabel(page);
    label->setBuddy(e);
    auto* grid = static_cast<QGridLayout*>(page->layout());
    grid->addWidget(label, row, column);
    grid->addWidget(e, row, column + 1);
    connect(e, &QDoubleSpinBox::valueChanged, this, [this] { ItemHasChanged = true; });
    return e;
  };
  HeightEdit = edit("HeightEdit", 3, HeightLabel, 0, 1);
  WidthEdit = edit("WidthEdit", 3, WidthLabel, 1, 1);
  TopMargin = edit("TopMargin", 2, TopMarginLabel, 2, 1);
  LeftMargin = edit("LeftMargin", 2, LeftMarginLabel, 3, 1);
  VScale = edit("VScale", 2, VScaleLabel, 4, 1);
  HScale = edit("HScale", 2, HScaleLabel, 5, 1);
  CenterDiagramOnPage = new QCheckBox(QStringLiteral("&Center on Page"), page);
  CenterDiagramOnPage->setObjectName(QStringLiteral("CenterDiagramOnPage"));
  grid->addWidget(CenterDiagramOnPage, 3, 0);
  connect(CenterDiagramOnPage, &QCheckBox::toggled, this, [this] { updateStates(); });
  AutoVScale = new QComboBox(page);
  AutoVScale->setObjectName(QStringLiteral("AutoVScale"));
  for (const char* c : kAutoVScaleChoices) AutoVScale->addItem(QString::fromLatin1(c));
  grid->addWidget(AutoVScale, 4, 3);
  AutoHScale = new QCheckBox(QStringLiteral("&Unlocked"), page);
  AutoHScale->setObjectName(QStringLiteral("AutoHScale"));
  grid->addWidget(AutoHScale, 5, 3);
  BothRingsAllCycles = new QCheckBox(QStringLiteral("&Show Both Rings on All Cycles"), page);
  BothRingsAllCycles->setObjectName(QStringLiteral("BothRingsAllCycles"));
  grid->addWidget(BothRingsAllCycles, 6, 0, 1, 4);

  // Rescaling on leaving a changed size, and on the locks.
  connect(HeightEdit, &QDoubleSpinBox::editingFinished, this, [this] {
    if (!ItemHasChanged) return;
    ItemHasChanged = false;
    rescaleVertically();
  });
  connect(WidthEdit, &QDoubleSpinBox::editingFinished, this, [this] {
    if (!ItemHasChanged) return;
    ItemHasChanged = false;
    rescaleHorizontally();
  });
  // This signal is emitted for changes by code too, so loadPage blocks it while it sets the index.
  // The check box below uses clicked, which setChecked doesn't emit.
  connect(AutoVScale, &QComboBox::currentIndexChanged, this, [this] { rescaleVertically(); });
  connect(AutoHScale, &QCheckBox::clicked, this, [this] { rescaleHorizontally(); });
  MainPageControl->addTab(page, QStringLiteral("&Diagram"));
}

void TArterialDiagramDlg::buildArteryPage() {
  auto* page = new QWidget(MainPageControl);
  auto* form = new QFormLayout(page);
  NameOfDiagram = new QLineEdit(page);
  NameOfDiagram->setObjectName(QStringLiteral("NameOfDiagram"));
  form->addRow(QStringLiteral("&Name"), NameOfDiagram);
  connect(NameOfDiagram, &QLineEdit::editingFinished, this, [this] { setWindowTitle(NameOfDiagram->text()); });
  OrientationOfRight = new QComboBox(page);
  OrientationOfRight->setObjectName(QStringLiteral("OrientationOfRight"));
  // The index in this list is the stored orientation; index 0 is the unspecified direction that
  // ValidateChanges asks about.
  for (const char* c : kOrientationChoices) OrientationOfRight->addItem(QString::fromLatin1(c));
  OrientationLabel = new QLabel(page);
  OrientationLabel->setObjectName(QStringLiteral("OrientationLabel"));
  form->addRow(QStringLiteral("&Forward"), OrientationOfRight);
  form->addRow(QString(), OrientationLabel);
  // Connected after the list is filled: the first item added becomes current and emits this
  // signal, and updateStates would then reach for controls that don't exist yet, such as the
  // one-way boxes of the next page.
  connect(OrientationOfRight, &QComboBox::currentIndexChanged, this, [this] { updateStates(); });
  FeetPerVehicle = new TScaledEdit(4, page);
  FeetPerVehicle->setObjectName(QStringLiteral("FeetPerVehicle"));
  FeetPerVehicleLabel = new QLabel(page);
  FeetPerVehicleLabel->setBuddy(FeetPerVehicle);
  form->addRow(FeetPerVehicleLabel, FeetPerVehicle);
  Memo = new QPlainTextEdit(page);
  Memo->setObjectName(QStringLiteral("Memo"));
  form->addRow(QStringLiteral("N&otes, group #, etc.:"), Memo);
  OffsetReference = new QComboBox(page);
  OffsetReference->setObjectName(QStringLiteral("OffsetReference"));
  for (const char* c : OffsetReferenceLabels) OffsetReference->addItem(QString::fromLatin1(c));
  form->addRow(QStringLiteral("&Offset Reference Point"), OffsetReference);
  DispersionGroup = new QGroupBox(QStringLiteral("Platoon Dispersion"), page);
  DispersionGroup->setObjectName(QStringLiteral("DispersionGroup"));
  auto* dispersion = new QFormLayout(DispersionGroup);
  DispersionFactor = new TScaledEdit(2, DispersionGroup);
  DispersionFactor->setObjectName(QStringLiteral("DispersionFactor"));
  DispersionTime = new TScaledEdit(1, DispersionGroup);
  DispersionTime->setObjectName(QStringLiteral("DispersionTime"));
  dispersion->addRow(QStringLiteral("Fac&tor"), DispersionFactor);
  dispersion->addRow(QStringLiteral("&Max. Time (seconds)"), DispersionTime);
  form->addRow(DispersionGroup);
  MinimumIntersectExtent = new TScaledEdit(4, page);
  MinimumIntersectExtent->setObjectName(QStringLiteral("MinimumIntersectExtent"));
  MinimumExtentLabel = new QLabel(page);
  MinimumExtentLabel->setBuddy(MinimumIntersectExtent);
  form->addRow(MinimumExtentLabel, MinimumIntersectExtent);
  MainPageControl->addTab(page, QStringLiteral("&Artery"));
}

// Builds the same set of controls twice, for index 0 (Right) and 1 (Left). That index is the d
// used by updateStates, oneWayClicked, loadPage and ControlValues.
void TArterialDiagramDlg::buildDirectionalPage() {
  auto* page = new QWidget(MainPageControl);
  auto* columns = new QHBoxLayout(page);
  for (int d = 0; d < 2; ++d) {
    const QString suffix = QString::fromLatin1(kDirectionSuffix[d]);
    auto* box = new QGroupBox(suffix + QStringLiteral("bound"), page);
    auto* v = new QVBoxLayout(box);
    OneWayCheckBox[d] = new QCheckBox(d == 0 ? QStringLiteral("&One-way") : QStringLiteral("One-&way"), box);
    OneWayCheckBox[d]->setObjectName(QStringLiteral("OneWayCheckBox") + suffix);
    v->addWidget(OneWayCheckBox[d]);
    // Uses clicked rather than toggled, so when oneWayClicked clears the opposite box by code, the
    // handler isn't entered again for that box.
    connect(OneWayCheckBox[d], &QCheckBox::clicked, this, [this, d] { oneWayClicked(d); });
    UseBandSpeedLabel[d] = new QLabel(QStringLiteral("Band speed"), box);
    UseBandSpeedBox[d] = new QComboBox(box);
    UseBandSpeedBox[d]->setObjectName(QStringLiteral("UseBandSpeed") + suffix);
    for (const char* c : kBandSpeedChoices) UseBandSpeedBox[d]->addItem(QString::fromLatin1(c));
    v->addWidget(UseBandSpeedLabel[d]);
    v->addWidget(UseBandSpeedBox[d]);
    auto* flowRow = new QHBoxLayout;
    ShowFlowLabel1[d] = new QLabel(QStringLiteral("&Show flow on"), box);
    ShowFlowListBox[d] = new QComboBox(box);
    ShowFlowListBox[d]->setObjectName(QStringLiteral("ShowFlow") + suffix);
    for (const char* c : kDialogShowFlowChoices) ShowFlowListBox[d]->addItem(QString::fromLatin1(c));
    ShowFlowLabel1[d]->setBuddy(ShowFlowListBox[d]);
    ShowFlowLabel2[d] = new QLabel(QStringLiteral("cycles"), box);
    flowRow->addWidget(ShowFlowLabel1[d]);
    flowRow->addWidget(ShowFlowListBox[d]);
    flowRow->addWidget(ShowFlowLabel2[d]);
    v->addLayout(flowRow);
    ShowClippedBand[d] = new QCheckBox(QStringLiteral("Show all-&clipped band"), box);
    ShowClippedBand[d]->setObjectName(QStringLiteral("ShowClippedBand") + suffix);
    v->addWidget(ShowClippedBand[d]);
    BandLayerOrder[d] = new QTableWidget(kLayerCount, 2, box);
    BandLayerOrder[d]->setObjectName(QStringLiteral("BandLayerOrder") + suffix);
    BandLayerOrder[d]->setHorizontalHeaderLabels({QStringLiteral("Layer "), QStringLiteral("Band Category")});
    // Dragging a row changes only its visual position; the cells keep their logical row. Reading
    // the order therefore has to go through logicalIndex, as ControlValues does.
    BandLayerOrder[d]->verticalHeader()->setSectionsMovable(true);
    BandLayerOrder[d]->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    BandLayerOrder[d]->horizontalHeader()->setStretchLastSection(true);
    BandLayerOrder[d]->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BandLayerOrder[d]->setSelectionMode(QAbstractItemView::NoSelection);
    QTableWidget* grid = BandLayerOrder[d];
    // After a row moved, the first column counts 1 to 5 from the top again.
    connect(grid->verticalHeader(), &QHeaderView::sectionMoved, this, [grid] {
      // Walks the rows as they appear on screen. With the third row dragged to the top,
      // logicalIndex(0) is 2, so the number cell of logical row 2 gets "1". The item check covers
      // a grid that has not been filled yet.
      for (int visual = 0; visual < kLayerCount; ++visual) {
        const int row = grid->verticalHeader()->logicalIndex(visual);
        if (QTableWidgetItem* item = grid->item(row, 0)) item->setText(QString::number(visual + 1));
      }
    });
    v->addWidget(grid);
    columns->addWidget(box);
  }
  MainPageControl->addTab(page, QStringLiteral("D&irectional"));
}

void TArterialDiagramDlg::buildFontsPage() {
  auto* page = new QWidget(MainPageControl);
  auto* grid = new QGridLayout(page);
  auto* regionBox = new QGroupBox(QStringLiteral("Text Label"), page);
  auto* regionLayout = new QVBoxLayout(regionBox);
  auto* regionGroup = new QButtonGroup(this);
  for (int i = 0; i < kFontLocationCount; ++i) {
    FontRegion[i] = new QRadioButton(QString::fromLatin1(kFontRegionCaptions[i]), regionBox);
    FontRegion[i]->setObjectName(QStringLiteral("FontRegion%1").arg(i));
    regionGroup->addButton(FontRegion[i], i);
    regionLayout->addWidget(FontRegion[i]);
  }
  FontRegion[FLDiagram]->setChecked(true);
  connect(regionGroup, &QButtonGroup::idClicked, this, [this](int id) {
    // The order matters: storeSampleFont writes to the location still current, and
    // showFontLocation then switches to the new one and clears the edit mark. The other way round
    // the edit would be lost.
    storeSampleFont();
    showFontLocation(id);
  });
  grid->addWidget(regionBox, 0, 0, 2, 1);
  FontNamesListBox = new QListWidget(page);
  FontNamesListBox->setObjectName(QStringLiteral("FontNamesListBox"));
  FontNamesListBox->addItems(QFontDatabase::families());
  FontNamesListBox->sortItems();
  grid->addWidget(FontNamesListBox, 0, 1, 2, 1);
  // Handles a change of family by the user; loadingFont_ is set while showFontLocation selects the
  // entry itself. The sizes are refilled before the sample is drawn, as the sample takes its size
  // from that list.
  connect(FontNamesListBox, &QListWidget::currentTextChanged, this, [this] {
    if (loadingFont_) return;
    sampleEdited_ = true;
    fillSizes();
    updateSample();
  });
  FontSizeBox = new QComboBox(page);
  FontSizeBox->setObjectName(QStringLiteral("FontSizeBox"));
  grid->addWidget(FontSizeBox, 0, 2);
  connect(FontSizeBox, &QComboBox::currentIndexChanged, this, [this] {
    if (loadingFont_) return;
    sampleEdited_ = true;
    updateSample();
  });
  // activated is emitted for a user's choice only, and after currentIndexChanged. The font is
  // therefore already marked as edited when rescaleVertically stores it and computes with the new
  // size.
  connect(FontSizeBox, &QComboBox::activated, this, [this] {
    // Label sizes change the room left for the time axis.
    if (FCurrentFontLocation != FLBandSpeed) rescaleVertically();
  });
  auto* styles = new QHBoxLayout;
  const char* const styleCaptions[4] = {"B", "I", "U", "S"};
  const char* const styleNames[4] = {"BoldBtn", "ItalicBtn", "UnderlineBtn", "StrikeOutBtn"};
  // The position of a button is its bit in the style of a FontRecord: bold 1, italic 2, underline
  // 4, strike-out 8. Bold with underline is thus 5. Reordering the captions would change the
  // meaning of stored fonts.
  for (int i = 0; i < 4; ++i) {
    StyleBtn[i] = new QToolButton(page);
    StyleBtn[i]->setText(QString::fromLatin1(styleCaptions[i]));
    StyleBtn[i]->setObjectName(QString::fromLatin1(styleNames[i]));
    StyleBtn[i]->setCheckable(true);
    styles->addWidget(StyleBtn[i]);
    connect(StyleBtn[i], &QToolButton::toggled, this, [this] {
      if (loadingFont_) return;
      sampleEdited_ = true;
      updateSample();
    });
  }
  grid->addLayout(styles, 1, 2);
  SampleFontLabel = new QLabel(QStringLiteral("AaBb && Cc \u03D51, \u03D58"), page);
  SampleFontLabel->setObjectName(QStringLiteral("SampleFontLabel"));
  SampleFontLabel->setTextFormat(Qt::PlainText);
  SampleFontLabel->setText(QStringLiteral("AaBb & Cc \u03D51, \u03D58"));
  // The sample shows the label as the diagram draws it: its text colour on
  // the diagram's background.
  SampleFontLabel->setAutoFillBackground(true);
  showSampleColors(FLDiagram);
  grid->addWidget(SampleFontLabel, 2, 0, 1, 3);
  // Passes the member itself, which the mark keeps by reference; fillSizes changes it and requests
  // the repaint.
  TrueTypePaintBox = new TrueTypeMark(IsTrueType, page);
  grid->addWidget(TrueTypePaintBox, 2, 3);
  MainPageControl->addTab(page, QStringLiteral("&Fonts"));
  connect(MainPageControl, &QTabWidget::currentChanged, this, [this, page] {
    // Leaving the Fonts page keeps what it shows.
    if (MainPageControl->currentWidget() != page) storeSampleFont();
  });
}

// Binds the dialog to a route and loads everything anew: units, captions, factors, values and the
// first font location. With a null route it only records that there is none; the rescale methods,
// ValidateChanges and ApplyChanges then return early.
void TArterialDiagramDlg::SetArtFrame(TDiagramRoute* route) {
  EditArtFrame = route;
  EditArtFrameIndex = Diagrams().IndexOf(route);
  if (!route) return;
  MainPageControl->setCurrentIndex(std::clamp(LastDiagramDialogPage(), 0, MainPageControl->count() - 1));
  units_ = ArterialDiagramUnits::FromPreferences();
  const QString size = units_.SizeUnit;
  HeightLabel->setText(QStringLiteral("&Height (%1)").arg(size));
  WidthLabel->setText(QStringLiteral("&Width (%1)").arg(size));
  TopMarginLabel->setText(QStringLiteral("Top &Margin (%1)").arg(size));
  LeftMarginLabel->setText(QStringLiteral("&Left Margin (%1)").arg(size));
  VScaleLabel->setText(QStringLiteral("&Vertical (seconds/%1)").arg(size));
  HScaleLabel->setText(QStringLiteral("H&orizontal (%1/%2)").arg(units_.DistanceUnit, size));
  FeetPerVehicleLabel->setText(QStringLiteral("Average Vehicle &Length (%1)").arg(units_.VehicleLengthUnit));
  MinimumExtentLabel->setText(QStringLiteral("Minimum Intersection E&xtent (%1)").arg(units_.VehicleLengthUnit));
  for (TScaledEdit* e : {HeightEdit, WidthEdit, TopMargin, LeftMargin}) e->SetFactor(units_.SizePerInch);
  // The stored scale is in seconds per inch, so its factor is the inverse of that for sizes: at
  // 2.54 cm per inch, 25.4 seconds per inch are shown as 10 seconds per cm.
  VScale->SetFactor(1.0 / units_.SizePerInch);
  // Converts both parts of the ratio. With 0.3048 m per foot and 2.54 cm per inch, 1000 feet per
  // inch become 1000 * 0.3048 / 2.54 = 120 m per cm.
  HScale->SetFactor(units_.DistancePerFoot / units_.SizePerInch);
  FeetPerVehicle->SetFactor(units_.VehicleLengthPerFoot);
  MinimumIntersectExtent->SetFactor(units_.VehicleLengthPerFoot);
  // While this is set both rescale methods return at once, so filling the controls cannot replace
  // the scales stored in the route.
  NoSideEffects = true;
  loadPage(LoadArterialDiagramValues(*route));
  NoSideEffects = false;
  setWindowTitle(NameOfDiagram->text());
  // Checking the button by code doesn't emit idClicked, so the font has to be shown by the
  // explicit call below.
  FontRegion[FLDiagram]->setChecked(true);
  sampleEdited_ = false;
  showFontLocation(FLDiagram);
  ItemHasChanged = false;
}

// Puts a set of values into the controls. Callers set NoSideEffects around it and call
// showFontLocation afterwards, because the fonts are only copied to TextFont here and the Fonts
// page isn't refreshed.
void TArterialDiagramDlg::loadPage(const ArterialDiagramValues& v) {
  TypeOfDiagram[std::clamp(int(v.Type), 0, kDiagramTypeCount - 1)]->setChecked(true);
  HeightEdit->SetStored(v.Height);
  WidthEdit->SetStored(v.Width);
  TopMargin->SetStored(v.TopMargin);
  LeftMargin->SetStored(v.LeftMargin);
  CenterDiagramOnPage->setChecked(v.CenterOnPage);
  VScale->SetStored(v.VScale);
  HScale->SetStored(v.HScale);
  {
    // A changed index would otherwise start a vertical rescale from controls that are only partly
    // loaded.
    const QSignalBlocker a(AutoVScale), b(AutoHScale);
    AutoVScale->setCurrentIndex(v.AutoVScale);
    AutoHScale->setChecked(v.AutoHScale);
  }
  BothRingsAllCycles->setChecked(v.BothRingsAllCycles);
  NameOfDiagram->setText(v.Name);
  OrientationOfRight->setCurrentIndex(v.Orientation);
  FeetPerVehicle->SetStored(v.FeetPerVehicle);
  Memo->setPlainText(v.Notes);
  OffsetReference->setCurrentIndex(v.OffsetReference);
  DispersionFactor->SetStored(v.DispersionFactor);
  DispersionTime->SetStored(v.DispersionTime);
  MinimumIntersectExtent->SetStored(v.MinimumExtentFt);
  for (int d = 0; d < 2; ++d) {
    OneWayCheckBox[d]->setChecked(v.OneWay[d]);
    UseBandSpeedBox[d]->setCurrentIndex(v.BandSpeed[d]);
    ShowFlowListBox[d]->setCurrentIndex(v.ShowFlow[d]);
    ShowClippedBand[d]->setChecked(v.AllClipped[d]);
    fillLayerGrid(d, v.LayerRows[d]);
  }
  // Font edits go into this copy and reach the route only through ApplyChanges, so Cancel leaves
  // the route's fonts as they were.
  std::copy(std::begin(v.Fonts), std::end(v.Fonts), std::begin(TextFont));
  // Needed even though some of the controls above are connected to it: setters that change nothing
  // emit no signal, and the diagram type and one-way boxes react to clicks only.
  updateStates();
}

void TArterialDiagramDlg::fillLayerGrid(int d, const uint8_t (&rows)[kLayerCount]) {
  QTableWidget* grid = BandLayerOrder[d];
  // Back to the stored order: moved rows return to their places.
  QHeaderView* header = grid->verticalHeader();
  // Undoes the user's dragging by putting section 0, 1, 2 and so on in place from the top;
  // positions already passed stay right. The order 2, 0, 1 becomes 0, 2, 1 after the first step
  // with a move and 0, 1, 2 after the next. From then on logical and visual rows agree, and the
  // loop below can fill by row number.
  for (int visual = 0; visual < kLayerCount; ++visual) {
    const int from = header->visualIndex(visual);
    if (from != visual) header->moveSection(from, visual);
  }
  for (int k = 0; k < kLayerCount; ++k) {
    auto* number = new QTableWidgetItem(QString::number(k + 1));
    number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The table owns its items and deletes the one it replaces, so refilling on each load doesn't
    // pile up cells.
    grid->setItem(k, 0, number);
    // Limits a stored category beyond the last known one, which would otherwise index past the end
    // of the names.
    const int category = std::min<int>(rows[k], kSpeedCategoryCount - 1);
    auto* name = new QTableWidgetItem(QString::fromLatin1(kLayerCategoryNames[category]));
    // The number is kept beside the name, so ControlValues needn't translate the caption back to a
    // category.
    name->setData(Qt::UserRole, category);
    grid->setItem(k, 1, name);
  }
  grid->clearSelection();
}

// Collects what the controls show, in stored units. The fonts come from TextFont rather than from
// the Fonts page, which is why each caller here runs storeSampleFont first.
ArterialDiagramValues TArterialDiagramDlg::ControlValues() {
  ArterialDiagramValues v;
  for (int t = 0; t < kDiagramTypeCount; ++t)
    if (TypeOfDiagram[t]->isChecked()) v.Type = DiagramTypeIndex(t);
  v.Height = HeightEdit->Stored();
  v.Width = WidthEdit->Stored();
  v.TopMargin = TopMargin->Stored();
  v.LeftMargin = LeftMargin->Stored();
  v.CenterOnPage = CenterDiagramOnPage->isChecked();
  v.VScale = VScale->Stored();
  v.HScale = HScale->Stored();
  v.AutoHScale = AutoHScale->isChecked();
  // A combo box without a selection reports -1; here and below that is taken as the first choice,
  // index 0.
  v.AutoVScale = std::max(0, AutoVScale->currentIndex());
  v.BothRingsAllCycles = BothRingsAllCycles->isChecked();
  v.Name = NameOfDiagram->text();
  v.Orientation = std::max(0, OrientationOfRight->currentIndex());
  v.FeetPerVehicle = FeetPerVehicle->Stored();
  v.Notes = Memo->toPlainText();
  v.OffsetReference = std::max(0, OffsetReference->currentIndex());
  v.DispersionFactor = DispersionFactor->Stored();
  v.DispersionTime = DispersionTime->Stored();
  v.MinimumExtentFt = MinimumIntersectExtent->Stored();
  for (int d = 0; d < 2; ++d) {
    v.OneWay[d] = OneWayCheckBox[d]->isChecked();
    v.BandSpeed[d] = std::max(0, UseBandSpeedBox[d]->currentIndex());
    v.ShowFlow[d] = std::max(0, ShowFlowListBox[d]->currentIndex());
    v.AllClipped[d] = ShowClippedBand[d]->isChecked();
    QHeaderView* header = BandLayerOrder[d]->verticalHeader();
    // Writes the categories from top to bottom as displayed, so a dragged row lands at its new
    // place in LayerRows. A missing cell falls back to its own position as the category.
    for (int visual = 0; visual < kLayerCount; ++visual) {
      const QTableWidgetItem* item = BandLayerOrder[d]->item(header->logicalIndex(visual), 1);
      v.LayerRows[d][visual] = uint8_t(item ? item->data(Qt::UserRole).toInt() : visual);
    }
  }
  std::copy(std::begin(TextFont), std::end(TextFont), std::begin(v.Fonts));
  return v;
}

// Derives what is enabled and visible from the diagram type, the centring and the one-way boxes.
// It sets no values, so it may be called as often as needed, but the controls of all the pages it
// touches must exist.
void TArterialDiagramDlg::updateStates() {
  int type = TimeSpace;
  for (int t = 0; t < kDiagramTypeCount; ++t)
    if (TypeOfDiagram[t]->isChecked()) type = t;
  const bool platoon = type == PlatoonProgression;
  FeetPerVehicle->setEnabled(platoon);
  FeetPerVehicleLabel->setEnabled(platoon);
  DispersionGroup->setEnabled(platoon);
  // A time-location diagram has no use for the horizontal scale, so that field and its lock give
  // way to the option for both rings.
  const bool location = type == TimeLocation;
  HScale->setVisible(!location);
  HScaleLabel->setVisible(!location);
  AutoHScale->setVisible(!location);
  BothRingsAllCycles->setVisible(location);
  const bool centred = CenterDiagramOnPage->isChecked();
  TopMargin->setEnabled(!centred);
  LeftMargin->setEnabled(!centred);
  const int orientation = std::max(0, OrientationOfRight->currentIndex());
  OrientationLabel->setText(QString::fromLatin1(kOrientationChoices[orientation]));
  // A one-way direction disables the other direction's controls.
  for (int d = 0; d < 2; ++d) {
    const int other = 1 - d;
    const bool free = !OneWayCheckBox[d]->isChecked();
    OneWayCheckBox[other]->setEnabled(free);
    UseBandSpeedBox[other]->setEnabled(free);
    UseBandSpeedLabel[other]->setEnabled(free);
    ShowClippedBand[other]->setEnabled(free);
    for (QWidget* w : {static_cast<QWidget*>(ShowFlowListBox[other]), static_cast<QWidget*>(ShowFlowLabel1[other]),
                       static_cast<QWidget*>(ShowFlowLabel2[other])}) {
      w->setEnabled(free);
      // The flow controls appear only for a platoon diagram, and the layer table below only for a
      // time-space one. Visibility follows the type, while enabling follows the one-way boxes.
      w->setVisible(platoon);
    }
    BandLayerOrder[other]->setEnabled(free);
    BandLayerOrder[other]->setVisible(type == TimeSpace);
  }
}

void TArterialDiagramDlg::oneWayClicked(int d) {
  // Checking one direction clears the other, so a click never leaves both marked as one-way.
  // Clearing a box leaves its counterpart alone.
  if (OneWayCheckBox[d]->isChecked()) OneWayCheckBox[1 - d]->setChecked(false);
  updateStates();
}

// Recomputes the vertical scale from the current entries when an automatic choice is set; index 0
// or no selection keeps the scale as typed. Of the result only VScale goes back into the dialog,
// and through SetStored, so it doesn't count as an edit.
void TArterialDiagramDlg::rescaleVertically() {
  if (NoSideEffects || !EditArtFrame || AutoVScale->currentIndex() <= 0) return;
  storeSampleFont();
  const ArterialDiagramValues v = RescaledVertically(*EditArtFrame, ControlValues());
  VScale->SetStored(v.VScale);
}

// The horizontal counterpart: it acts only while the check box is ticked and takes over HScale
// alone.
void TArterialDiagramDlg::rescaleHorizontally() {
  if (NoSideEffects || !EditArtFrame || !AutoHScale->isChecked()) return;
  storeSampleFont();
  const ArterialDiagramValues v = RescaledHorizontally(*EditArtFrame, ControlValues());
  HScale->SetStored(v.HScale);
}

// Moves the font on show into TextFont, but only after an edit. The controls can't display each
// stored font exactly: a stored size of 13 selects "14" in the standard list, and without the
// check merely looking at it would change the record. After an edit, family, size and style are
// all taken from the controls. Without a selected family nothing is written.
void TArterialDiagramDlg::storeSampleFont() {
  if (!sampleEdited_ || !FontNamesListBox->currentItem()) return;
  sampleEdited_ = false;
  FontRecord& r = TextFont[FCurrentFontLocation];
  r.Name.set(FontNamesListBox->currentItem()->text());  // cut at a character boundary
  bool ok = false;
  const int size = FontSizeBox->currentText().toInt(&ok);
  // If the text is no positive number, the record keeps its former size.
  if (ok && size > 0) r.Size = size;
  uint8_t style = 0;
  for (int i = 0; i < 4; ++i)
    if (StyleBtn[i]->isChecked()) style |= uint8_t(1u << i);
  r.Style = style;
}

// Makes a location current and shows its font. It doesn't save the previous location's edits, so
// callers that want them must run storeSampleFont beforehand.
void TArterialDiagramDlg::showFontLocation(int location) {
  FCurrentFontLocation = std::clamp(location, 0, kFontLocationCount - 1);
  const FontRecord& r = TextFont[FCurrentFontLocation];
  // From here to the reset below, the handlers of the list, size box and style buttons return at
  // once, so selecting entries by code isn't taken for an edit.
  loadingFont_ = true;
  const QList<QListWidgetItem*> found = FontNamesListBox->findItems(r.Name.get(), Qt::MatchFixedString);
  if (!found.isEmpty()) {
    FontNamesListBox->setCurrentItem(found.front());
    FontNamesListBox->scrollToItem(found.front());
  } else {
    // A family that isn't installed leaves the list without a selection. storeSampleFont then
    // refuses to write, and the stored name survives.
    FontNamesListBox->setCurrentItem(nullptr);
  }
  for (int i = 0; i < 4; ++i) StyleBtn[i]->setChecked(r.Style & (1u << i));
  showSampleColors(FCurrentFontLocation);
  // Has to follow the selection of the family, because the sizes offered depend on it.
  fillSizes();
  // The list entry where the stored size would be sorted in, or the last.
  const QString size = QStringLiteral("%1").arg(r.Size, 2, 10, QLatin1Char('0'));
  // Compares padded text, which orders two-digit sizes like numbers: a stored 9 becomes "09" and
  // stops at that entry or the next larger one.
  int index = 0;
  while (index < FontSizeBox->count() && FontSizeBox->itemText(index) < size) ++index;
  // A size above the whole list selects the last entry, for instance "72" for a stored 80 in the
  // standard list.
  FontSizeBox->setCurrentIndex(std::min(index, FontSizeBox->count() - 1));
  loadingFont_ = false;
  sampleEdited_ = false;
  // Called explicitly because the handlers that normally refresh the sample were muted.
  updateSample();
}

void TArterialDiagramDlg::showSampleColors(int location) {
  QPalette pal = SampleFontLabel->palette();
  // Adds the location to the first text colour, so the colour numbers of the labels must follow
  // one another in the order of the font locations.
  pal.setColor(QPalette::WindowText, DiagramColor(DATitleText + std::clamp(location, 0, kFontLocationCount - 1)));
  pal.setColor(QPalette::Window, DiagramColor(DABackground));
  SampleFontLabel->setPalette(pal);
}

// Rebuilds the size list for the selected family: its own sizes if it isn't scalable, otherwise
// the standard ones. The standard list also serves when no family is selected or a family reports
// no sizes, so the box never ends up empty.
void TArterialDiagramDlg::fillSizes() {
  // Read before clear() empties the box, to be able to select the same size again below.
  const QString current = FontSizeBox->currentText();
  FontSizeBox->clear();
  const QString family = FontNamesListBox->currentItem() ? FontNamesListBox->currentItem()->text() : QString();
  QStringList sizes;
  if (!family.isEmpty() && !QFontDatabase::isSmoothlyScalable(family))
    for (int points : QFontDatabase::pointSizes(family)) {
      const QString s = QStringLiteral("%1").arg(points, 2, 10, QLatin1Char('0'));
      if (!sizes.contains(s)) sizes << s;
    }
  // At this point sizes holds only fixed sizes, so an empty list means the font counts as
  // scalable. The test must come before the standard sizes are added.
  IsTrueType = sizes.isEmpty();
  if (TrueTypePaintBox) TrueTypePaintBox->update();
  if (IsTrueType)
    for (const char* s : kStandardSizes) sizes << QString::fromLatin1(s);
  sizes.sort();
  FontSizeBox->addItems(sizes);
  // The size shown before, or the next listed one, or the last.
  int index = 0;
  while (index < sizes.size() && sizes[index] < current) ++index;
  // A size missing from the new list moves up to the next one: "15" selects "16" among the
  // standard sizes. With no size shown before, the first entry is chosen.
  FontSizeBox->setCurrentIndex(std::min<int>(index, int(sizes.size()) - 1));
}

void TArterialDiagramDlg::updateSample() {
  // Starts from the label's present font, so whatever the controls leave open, such as the family
  // when none is selected, stays as it was in the sample.
  QFont f = SampleFontLabel->font();
  if (FontNamesListBox->currentItem()) f.setFamily(FontNamesListBox->currentItem()->text());
  bool ok = false;
  const int size = FontSizeBox->currentText().toInt(&ok);
  if (ok && size > 0) f.setPointSize(size);
  f.setBold(StyleBtn[0]->isChecked());
  f.setItalic(StyleBtn[1]->isChecked());
  f.setUnderline(StyleBtn[2]->isChecked());
  f.setStrikeOut(StyleBtn[3]->isChecked());
  SampleFontLabel->setFont(f);
}

// Returns true if the entries may be applied. Value errors are reported together in one message;
// after that, a route linked to other arteries may need the user's consent about its direction.
// Nothing is written to the route here.
bool TArterialDiagramDlg::ValidateChanges() {
  if (!EditArtFrame) return false;
  // A value still being typed counts.
  for (TScaledEdit* edit : findChildren<TScaledEdit*>()) edit->interpretText();
  storeSampleFont();
  const ArterialDiagramValues v = ControlValues();
  const QStringList bad = CheckArterialDiagramValues(v, units_);
  if (!bad.isEmpty()) {
    MessageDlg(bad.join(QStringLiteral("\r\n")), mtError, btn(mbOK), 0);
    return false;
  }
  TDiagramRoute& route = *EditArtFrame;
  // A route without intersections has no links to be concerned about, so the questions below are
  // skipped.
  if (!route.FirstIntersect[0]) return true;
  if (!ArteryHasExternalLinks(&route, LTEverything) && !ArteryHasExternalLinks(&route, LTTimings)) return true;
  // Shared ending for both questions: it brings up the Artery page and puts the focus on the
  // direction the user wants to reconsider.
  auto refuse = [this] {
    MainPageControl->setCurrentIndex(1);
    OrientationOfRight->setFocus();
    return false;
  };
  // Asked whenever the direction is unspecified, even if it was so before. Only the answer No
  // stops the process; other results carry on.
  if (v.Orientation == 0 &&
      MessageDlg(QStringLiteral("This artery is linked to other arteries.\r\nLeaving the \"Forward\" direction "
                                "unspecified may have undesirable effects.\r\nExit anyway?"),
                 mtConfirmation, btn(mbYes) | btn(mbNo) | btn(mbHelp), kLinkedArteriesHelpContext) == mrNo)
    return refuse();
  // Compares with the value in the route, not with the one shown first. Changing a linked route's
  // direction from 2 to 0 therefore brings up both questions, one after the other.
  const int stored = LoadArterialDiagramValues(route).Orientation;
  if (v.Orientation != stored &&
      MessageDlg(QStringLiteral("This artery is linked to other arteries.\r\nChanging the \"Forward\" direction may "
                                "have undesirable effects.\r\nExit anyway?"),
                 mtConfirmation, btn(mbYes) | btn(mbNo) | btn(mbHelp), kLinkedArteriesHelpContext) == mrNo)
    return refuse();
  return true;
}

// Writes the entries to the route and brings the windows, the host and this dialog up to date. It
// does no checking of its own; OK and Apply call ValidateChanges first.
void TArterialDiagramDlg::ApplyChanges() {
  // Looks the route up again, because it may have left the list of diagrams since SetArtFrame; in
  // that case nothing is applied.
  if (!EditArtFrame || Diagrams().IndexOf(EditArtFrame) < 0) return;
  TDiagramRoute& route = *EditArtFrame;
  // Added before ApplyArterialDiagramValues alters the route, as the old state would no longer be
  // available afterwards.
  DocumentUndoList().Add(std::make_unique<TUndoEditDiagram>(Diagrams().IndexOf(&route), true));
  storeSampleFont();
  const ArterialDiagramValues v = ControlValues();
  OffsetReferenceAnswers answers;
  // The user is asked only if the reference point really differs. Any answer but Yes limits the
  // change to the artery itself, and the question about freezing the offsets comes up only when
  // the intersections are changed too.
  if (OffsetReferenceChanges(route, v)) {
    answers.ApplyToAll =
        MessageDlg(QStringLiteral("You've changed the arterial Offset Reference Point.") +
                       QStringLiteral("\r\nWould you like to apply this change to the Offset Reference Points of all "
                                      "intersections along this artery?\r\n(Clicking \"No\" means the new arterial "
                                      "Offset Reference Point will apply only to any new intersections you may add "
                                      "to this artery)."),
                   mtConfirmation, btn(mbYes) | btn(mbNo) | btn(mbHelp), kOffsetReferenceHelpContext) == mrYes;
    if (answers.ApplyToAll)
      answers.Freeze =
          MessageDlg(QStringLiteral("You've changed the Offset Reference Points for all intersections along this "
                                    "artery.") +
                         QStringLiteral("\r\nWould you like all offsets adjusted so the phases are effectively "
                                        "\"frozen\" in the cycle?\r\n(Clicking \"No\" effectively shifts all phases "
                                        "in the cycle since the offsets now reference a different point)."),
                     mtConfirmation, btn(mbYes) | btn(mbNo) | btn(mbHelp), kFreezeOffsetsHelpContext) == mrYes;
  }
  const ArterialDiagramChanges changes = ApplyArterialDiagramValues(route, v, answers);
  // The diagram may have no window, or one of another type; the cast then gives null and only
  // RedrawDiagram runs.
  if (auto* window = dynamic_cast<TDiagramForm*>(route.DiagramForm())) {
    if (window->GetScaleToFit())
      window->SetScaleToFit(true);
    else
      window->NewBitmap();
  }
  route.RedrawDiagram();
  // Editing a diagram without intersections doesn't mark the document as changed.
  if (route.FirstIntersect[0]) Doc().DocumentSaved = false;
  if (Host) Host->Applied(route, changes);
  setWindowTitle(v.Name);
  // The shown values now are the stored ones.
  NoSideEffects = true;
  // Reads the values back from the route, so the dialog shows what was really stored, and each
  // field's untouched state starts afresh for the next Apply.
  loadPage(LoadArterialDiagramValues(route));
  NoSideEffects = false;
  sampleEdited_ = false;
  // Stays at the label being edited, whereas SetArtFrame returns to the diagram title.
  showFontLocation(FCurrentFontLocation);
}

void TArterialDiagramDlg::ApplyBtnClick() {
  if (ValidateChanges()) ApplyChanges();
}

// Applies the entries while the dialog stays open and notes the current page. SetArtFrame goes to
// the remembered page, so without the second step a reload would jump back to the page of the last
// closing.
void TArterialDiagramDlg::BeforeTimingPlanChange() {
  ApplyChanges();
  LastDiagramDialogPage() = MainPageControl->currentIndex();
}

// Runs the dialog modally for one route. The host may be null; if given, it is set before the
// route is loaded, so it is in place for the first Apply.
void ShowArterialDiagramDialog(QWidget* parent, TDiagramRoute& route, IArterialDiagramDialogHost* host) {
  TArterialDiagramDlg dialog(parent);
  dialog.Host = host;
  std::vector<int> none;
  // Restored before SetArtFrame, with the size computed by the constructor as the default; done()
  // saves the position under the same name.
  WindowPositions().Restore(dialog, QString::fromLatin1(kDiagramArterialParametersIdent), none, dialog.width(),
                            dialog.height());
  dialog.SetArtFrame(&route);
  if (host) host->RegisterSelector(dialog, true);
  ExecDialog(dialog);
  // The dialog lives on the stack, so it must be unregistered before this function returns, or the
  // host would keep a reference to a destroyed object.
  if (host) host->RegisterSelector(dialog, false);
}
