/*
 * Shows the network record's background and display settings on two pages and writes them back on
 * Apply or OK. FormCreate loads the controls once, and the update methods then keep dependent
 * controls enabled or visible as the user changes others. ApplyBtnClick adds an undo step before
 * each write and counts it in ApplicationCount. OK applies once more, whereas closing in any other
 * way takes the counted steps back, so Cancel also reverses earlier uses of Apply. The display
 * options are packed words in which a check box stands for one bit, and two of those bits are
 * shown inverted.
 */
#include "network/windows/NetworkBackgroundForm.h"
#include "network/NetworkGeometry.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "diagram/Canvas.h"
#include "documents/UndoList.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/NetworkRepairs.h"
#include "network/NetworkEditing.h"
#include "network/NetworkPainting.h"
#include "network/windows/NetworkView.h"
#include "network/windows/NetworkViewUndo.h"
#include "platform/widgets/DialogButtonRow.h"

namespace {

// Captions of the option word's check boxes, by bit.
constexpr const char* kOptionCaptions[kNetworkOptionChecks] = {"&Override Default Background Color:",
                                                               "&Speed Color-coded Links",
                                                               "Speed Color-coded Trip Log &Points",
                                                               "Speed Color-coding &Legend",
                                                               "Color-cod&ed Trip Log Stops",
                                                               "Stops Color-co&ding Legend",
                                                               "&Trip Log Traces",
                                                               "Intersection E&xtents",
                                                               "&Cycle Lengths",
                                                               "&Offsets",
                                                               "Offset &Reference Points",
                                                               "Intersection &ID Numbers"};
// Bits whose check box shows the opposite ("hide" bits).
bool invertedBit(int bit) { return bit == ndoHideTraces || bit == ndoHideIDs; }

// The index is the bit in ExtNetworkDisplayOptions: 0 and 1 for cycle lengths, 2 and 3 for
// offsets, 4 and 5 for the approach item, locked before unlocked. The captions below follow the
// same order.
constexpr const char* kLockNames[kLockIndicatorChecks] = {"ShowCycleLengthsLocked", "ShowCycleLengthsUnlocked",
                                                          "ShowOffsetsLocked",      "ShowOffsetsUnlocked",
                                                          "ShowApproachItemLocked", "ShowApproachItemUnocked"};
constexpr const char* kLockCaptions[kLockIndicatorChecks] = {"Indicate &whether Locked", "Indicate whether &Unlocked",
                                                             "Indicate &whether Locked", "Indicate whether &Unlocked",
                                                             "I&ndicate whether Locked", "Unloc&ked"};

// Paired by index with kApproachEntryNumbers when the box is filled, so a new entry has to be
// added at the same place in both.
constexpr const char* kApproachEntries[kApproachEntryCount] = {"Don't show anything on the approaches",
                                                               "Lanes",
                                                               "Volumes",
                                                               "Phase Numbers & Splits",
                                                               "Speed",
                                                               "Travel Time",
                                                               "Direction assigned to \"Forward\"",
                                                               "Distance",
                                                               "One-way Designation",
                                                               "Exclusive Directional Control Designation",
                                                               "Phase Sequences",
                                                               "Band Action"};
// The position in this list is the category index that is exchanged with ApproachComboSelection
// and ApproachOrdinalOf, so reordering would change what is stored.
constexpr const char* kCategories[kSpeedCategoryEntries] = {"Design Speed", "Posted Speed Limit", "Bus Speed",
                                                            "Light Rail Speed", "Bicycle Speed"};

// The colour's bytes run blue, green, red from the high end, the reverse of the usual web order:
// Red is 0x0000FF and Blue is 0xFF0000.
struct NamedColor {
  const char* name;
  TColor color;
};
constexpr NamedColor kColors[] = {
    {"Black", 0x000000},       {"Maroon", 0x000080},   {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},        {"Purple", 0x800080},   {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},      {"Red", 0x0000FF},      {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},        {"Fuchsia", 0xFF00FF},  {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
    {"Money Green", 0xC0DCC0}, {"Sky Blue", 0xF0CAA6}, {"Cream", 0xF0FBFF}, {"Medium Gray", 0xA4A0A0}};

// The box's first entry holds a colour of the user's choice.
constexpr int kCustomColorEntry = 0;

QIcon swatch(TColor color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(ColorFromTColor(color));
  return QIcon(pixmap);
}

// The colour travels as the entry's item data, from which Apply reads it; the icon just shows it.
void setCustomColor(QComboBox* box, TColor color) {
  box->setItemData(kCustomColorEntry, QVariant::fromValue<uint>(color));
  box->setItemIcon(kCustomColorEntry, swatch(color));
}

// A named colour selects its entry; any other is the custom entry's.
void selectColor(QComboBox* box, TColor color) {
  // The search begins after the custom entry, so a colour left there can't hide a named match.
  // 0x0000FF finds "Red" at index 10, while 0x123456 matches no name and is put into the custom
  // entry.
  int index = -1;
  for (int i = kCustomColorEntry + 1; i < box->count() && index < 0; ++i)
    if (box->itemData(i).toUInt() == color) index = i;
  if (index < 0) {
    setCustomColor(box, color);
    index = kCustomColorEntry;
  }
  box->setCurrentIndex(index);
}

}  // namespace

// Builds both pages, loads them through FormCreate and connects the dependent controls last, so
// that loading doesn't set off the update methods halfway.
TNetworkBackgroundForm::TNetworkBackgroundForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("NetworkBackgroundForm"));
  setWindowTitle(QStringLiteral("Network View Properties"));
  auto* layout = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  layout->addWidget(Pages);

  // Map Background.
  auto* mapPage = new QWidget;
  auto* mapLayout = new QGridLayout(mapPage);
  ShowMapGroup = new QGroupBox(QStringLiteral("&Show Background Map Image"), mapPage);
  ShowMapGroup->setObjectName(QStringLiteral("ShowMapGroup"));
  ShowMapGroup->setCheckable(true);
  auto* groupLayout = new QGridLayout(ShowMapGroup);
  // A label with a mnemonic names its box (else it shows the "&").
  auto* fileLabel = new QLabel(QStringLiteral("Image &File:"));
  fileLabel->setObjectName(QStringLiteral("ImageFileLabel"));
  groupLayout->addWidget(fileLabel, 0, 0);
  ImageFileEdit = new QLineEdit(ShowMapGroup);
  ImageFileEdit->setObjectName(QStringLiteral("ImageFileEdit"));
  fileLabel->setBuddy(ImageFileEdit);
  groupLayout->addWidget(ImageFileEdit, 0, 1);
  auto* transparencyLabel = new QLabel(QStringLiteral("&Transparency:"));
  transparencyLabel->setObjectName(QStringLiteral("TransparencyLabel"));
  groupLayout->addWidget(transparencyLabel, 1, 0);
  TransparencyBar = new QSlider(Qt::Horizontal, ShowMapGroup);
  TransparencyBar->setObjectName(QStringLiteral("TransparencyBar"));
  transparencyLabel->setBuddy(TransparencyBar);
  TransparencyBar->setRange(0, 255);
  TransparencyBar->setTickInterval(4);
  TransparencyBar->setTickPosition(QSlider::TicksBelow);
  groupLayout->addWidget(TransparencyBar, 1, 1);
  mapLayout->addWidget(ShowMapGroup, 0, 0, 1, 2);
  // The boxes are created without a parent and get one when a layout takes them: the background
  // colour option on the first page, the rest on the second. A box added to the captions must also
  // be placed in a layout, or no widget would own it.
  for (int bit = 0; bit < kNetworkOptionChecks; ++bit) {
    OptionChecks[bit] = new QCheckBox(QString::fromUtf8(kOptionCaptions[bit]));
    OptionChecks[bit]->setObjectName(QStringLiteral("OptionBit%1").arg(bit));
  }
  mapLayout->addWidget(OptionChecks[ndoOverrideBackgroundColor], 1, 0);
  ColorBox = new QComboBox(mapPage);
  ColorBox->setObjectName(QStringLiteral("ColorBox"));
  // The custom entry must come first, at kCustomColorEntry. Its data is 0 until selectColor or the
  // colour dialog fills it.
  ColorBox->addItem(QStringLiteral("Custom..."), QVariant::fromValue<uint>(0));
  for (const NamedColor& c : kColors)
    ColorBox->addItem(swatch(c.color), QString::fromLatin1(c.name), QVariant::fromValue<uint>(c.color));
  // The activated signal comes from the user's choices alone, so selecting a colour in code
  // doesn't open the colour dialog. It also fires when the current entry is chosen again, which
  // lets the user reopen "Custom..." to change the colour.
  connect(ColorBox, &QComboBox::activated, this, [this](int index) { colorActivated(index); });
  mapLayout->addWidget(ColorBox, 1, 1);
  Pages->addTab(mapPage, QStringLiteral("Map Background"));

  // Displayed Items.
  auto* itemsPage = new QWidget;
  auto* items = new QGridLayout(itemsPage);
  for (int i = 0; i < kLockIndicatorChecks; ++i) {
    LockChecks[i] = new QCheckBox(QString::fromUtf8(kLockCaptions[i]));
    LockChecks[i]->setObjectName(QString::fromLatin1(kLockNames[i]));
  }
  // The increment sits on the last widget of a grid row, so the widgets before it share that row.
  // Adding a widget at the end of a row means moving the increment to it.
  int row = 0;
  items->addWidget(OptionChecks[ndoHideIDs], row++, 0);
  items->addWidget(OptionChecks[ndoIntersectionExtents], row++, 0);
  items->addWidget(OptionChecks[ndoCycleLengths], row, 0);
  items->addWidget(LockChecks[0], row, 1);
  items->addWidget(LockChecks[1], row++, 2);
  items->addWidget(OptionChecks[ndoOffsets], row, 0);
  items->addWidget(LockChecks[2], row, 1);
  items->addWidget(LockChecks[3], row++, 2);
  items->addWidget(OptionChecks[ndoOffsetReferences], row++, 0);
  items->addWidget(OptionChecks[ndoSpeedColoredLinks], row++, 0);
  items->addWidget(OptionChecks[ndoHideTraces], row++, 0);
  items->addWidget(OptionChecks[ndoSpeedColoredPoints], row, 0);
  items->addWidget(OptionChecks[ndoSpeedLegend], row++, 1);
  items->addWidget(OptionChecks[ndoStops], row, 0);
  items->addWidget(OptionChecks[ndoStopLegend], row++, 1);
  auto* approachLabel = new QLabel(QStringLiteral("Show on the &Approaches"));
  approachLabel->setObjectName(QStringLiteral("ApproachLabel"));
  items->addWidget(approachLabel, row, 0);
  ApproachCombo = new QComboBox(itemsPage);
  ApproachCombo->setObjectName(QStringLiteral("ApproachCombo"));
  approachLabel->setBuddy(ApproachCombo);
  items->addWidget(ApproachCombo, row, 1);
  // These two share the row of the approach box, and updateApproachVisibility decides whether they
  // are seen.
  items->addWidget(LockChecks[4], row, 2);
  items->addWidget(LockChecks[5], row++, 3);
  CategoryLabel = new QLabel(QStringLiteral("Category:"));
  items->addWidget(CategoryLabel, row, 0);
  CategoryCombo = new QComboBox(itemsPage);
  CategoryCombo->setObjectName(QStringLiteral("CategoryCombo"));
  items->addWidget(CategoryCombo, row++, 1);
  Pages->addTab(itemsPage, QStringLiteral("Displayed Items"));

  // OK and Cancel reach done by way of the dialog's result, where the applying or taking back
  // happens. Apply calls its method directly and leaves the dialog open.
  layout->addLayout(DialogButtonRow(
      this, {{QStringLiteral("OK"), TDialogButtonRole::Accept},
             {QStringLiteral("Cancel"), TDialogButtonRole::Reject},
             {QStringLiteral("Apply"), TDialogButtonRole::Action, nullptr, "ApplyBtn", [this] { ApplyBtnClick(); }}}));

  FormCreate();
  // These are the options whose state decides whether other controls are enabled in
  // updateEnabling. A new dependency there needs its option added here as well.
  for (int bit : {int(ndoOverrideBackgroundColor), int(ndoCycleLengths), int(ndoOffsets), int(ndoSpeedColoredPoints),
                  int(ndoStops)})
    connect(OptionChecks[bit], &QCheckBox::toggled, this, [this] { updateEnabling(); });
  connect(ApproachCombo, &QComboBox::currentIndexChanged, this, [this] { updateApproachVisibility(); });
}

// Any number other than 1 opens the first page.
void TNetworkBackgroundForm::SetPage(int page) { Pages->setCurrentIndex(page == 1 ? 1 : 0); }

// Runs once, from the constructor. It appends the entries of the approach and category boxes, so a
// second call would list them twice.
void TNetworkBackgroundForm::FormCreate() {
  const TNetworkStaticRecord& r = NetworkRecord();
  ImageFileEdit->setText(GetBackgroundMapFile());
  // Puts the cursor at the end without selecting, so that a long path shows its file name rather
  // than its first folders.
  ImageFileEdit->end(false);
  ShowMapGroup->setChecked(!r.HideBackgroundMap);
  TransparencyBar->setValue(r.BackgroundMapTransparency);
  selectColor(ColorBox, r.BackgroundColor);
  // Remembered as the entry to return to if the user opens the colour dialog and cancels it.
  colorIndex_ = ColorBox->currentIndex();

  // Options with nothing to act on are disabled: some need a diagram, the extents also need at
  // least one GPS position, and the traces and coloured points need trip logs. A disabled box
  // still shows the stored setting, and Apply writes it back unchanged.
  const bool diagrams = !Diagrams().IsEmpty();
  for (int bit : {int(ndoHideIDs), int(ndoCycleLengths), int(ndoOffsets), int(ndoOffsetReferences)})
    OptionChecks[bit]->setEnabled(diagrams);
  OptionChecks[ndoIntersectionExtents]->setEnabled(diagrams && GPSPositionsAvailableCount() > 0);
  const bool tripLogs = NetworkViewHost().HasTripLogs();
  OptionChecks[ndoHideTraces]->setEnabled(tripLogs);
  OptionChecks[ndoSpeedColoredPoints]->setEnabled(tripLogs);
  OptionChecks[ndoSpeedColoredLinks]->setEnabled(NetworkHasColoredLinks());

  for (int bit = 0; bit < kNetworkOptionChecks; ++bit) {
    // A "hide" bit is turned round for display: if it is set, the box is unchecked. ApplyBtnClick
    // turns it back in the same way, so both must use invertedBit.
    const bool set = (r.NetworkDisplayOptions >> bit) & 1u;
    OptionChecks[bit]->setChecked(invertedBit(bit) ? !set : set);
  }
  for (int i = 0; i < kLockIndicatorChecks; ++i) LockChecks[i]->setChecked((r.ExtNetworkDisplayOptions >> i) & 1u);

  for (const char* c : kCategories) CategoryCombo->addItem(QString::fromLatin1(c));
  CategoryCombo->setCurrentIndex(0);
  // The entry's number goes along as item data, which updateApproachVisibility reads to decide
  // what to show.
  for (int e = 0; e < kApproachEntryCount; ++e)
    ApproachCombo->addItem(QString::fromUtf8(kApproachEntries[e]), kApproachEntryNumbers[e]);
  // The single stored option is split into an entry and, for entries that have one, a category.
  // Otherwise the category box stays at its first item.
  int entry = 0, category = 0;
  ApproachComboSelection(r.ApproachDisplayOption, entry, category);
  ApproachCombo->setCurrentIndex(entry);
  if (ApproachEntryHasCategory(entry)) CategoryCombo->setCurrentIndex(category);
  // Both updates are called directly, since their signals aren't connected yet at this point.
  updateEnabling();
  updateApproachVisibility();
}

// Sets the enabled state only. A dependent box keeps its check mark while disabled, so that
// setting is still saved and returns when its main option is checked again.
void TNetworkBackgroundForm::updateEnabling() {
  ColorBox->setEnabled(OptionChecks[ndoOverrideBackgroundColor]->isChecked());
  const bool cycles = OptionChecks[ndoCycleLengths]->isChecked(), offsets = OptionChecks[ndoOffsets]->isChecked();
  LockChecks[0]->setEnabled(cycles);
  LockChecks[1]->setEnabled(cycles);
  LockChecks[2]->setEnabled(offsets);
  LockChecks[3]->setEnabled(offsets);
  OptionChecks[ndoSpeedLegend]->setEnabled(OptionChecks[ndoSpeedColoredPoints]->isChecked());
  OptionChecks[ndoStopLegend]->setEnabled(OptionChecks[ndoStops]->isChecked());
}

// Handles a choice made by the user. colorIndex_ trails the box: it holds the last settled entry,
// even while "Custom..." is already selected and the colour dialog is open.
void TNetworkBackgroundForm::colorActivated(int index) {
  if (index != kCustomColorEntry) {
    colorIndex_ = index;
    return;
  }
  // The box has already moved to the custom entry, so the starting colour is taken from the entry
  // before it. Coming from "Red", the dialog opens on red.
  const TColor now = TColor(ColorBox->itemData(colorIndex_).toUInt());
  const QColor chosen = QColorDialog::getColor(ColorFromTColor(now), this);
  // An invalid colour means that the dialog was cancelled. The box goes back to the earlier entry,
  // as otherwise the custom entry's old colour would be applied.
  if (!chosen.isValid()) {
    ColorBox->setCurrentIndex(colorIndex_);
    return;
  }
  setCustomColor(ColorBox, TColorFromColor(chosen));
  ColorBox->setCurrentIndex(kCustomColorEntry);
  colorIndex_ = kCustomColorEntry;
}

// A negative number marks an entry with a category, and one above 23 an entry with lock
// indicators. So -1 shows the category box, 24 shows the two lock boxes and 23 shows neither.
// Hidden controls keep their state, and Apply still reads them.
void TNetworkBackgroundForm::updateApproachVisibility() {
  const int number = ApproachCombo->currentData().toInt();
  CategoryCombo->setVisible(number < 0);
  CategoryLabel->setVisible(number < 0);
  LockChecks[4]->setVisible(number > 23);
  LockChecks[5]->setVisible(number > 23);
}

void TNetworkBackgroundForm::ApplyBtnClick() {
  // Counts the undo steps added by this dialog. It must rise by one with each step added, because
  // done relies on it to know how many to take back.
  ++ApplicationCount;
  // The undo step is made before the first write, while the record still holds the old settings.
  DocumentUndoList().Add(MakeBackgroundMapUndo());
  TNetworkStaticRecord& r = NetworkRecord();
  // A relative path is resolved against the current directory, while an empty text stays empty and
  // means that no file is set. The stored relative form is cleared, so no old one remains beside
  // the new absolute path.
  const QString text = ImageFileEdit->text().trimmed();
  r.setBackgroundMapFileAbs(text.isEmpty() ? QString() : QFileInfo(text).absoluteFilePath());
  r.setBackgroundMapFileRel(QString());
  r.HideBackgroundMap = !ShowMapGroup->isChecked();
  r.BackgroundMapTransparency = uint8_t(TransparencyBar->value());
  // Taken from the selected entry, named or custom, and stored even when the override option is
  // off, so the choice is there when it is turned on.
  r.BackgroundColor = TColor(ColorBox->currentData().toUInt());
  uint16_t word = 0;
  for (int bit = 0; bit < kNetworkOptionChecks; ++bit) {
    const bool checked = OptionChecks[bit]->isChecked();
    // For an inverted bit, an unchecked box sets the bit and a checked one leaves it 0.
    if (invertedBit(bit) ? !checked : checked) word |= uint16_t(1u << bit);
  }
  r.NetworkDisplayOptions = word;
  // Clears the six lock bits and keeps the higher ones, which this dialog doesn't show. From
  // 0x0145 the mask leaves 0x0140, and checking boxes 0 and 3 then gives 0x0149. The mask has to
  // cover exactly the bits of the lock boxes.
  uint16_t ext = uint16_t(r.ExtNetworkDisplayOptions & ~0x3Fu);
  for (int i = 0; i < kLockIndicatorChecks; ++i)
    if (LockChecks[i]->isChecked()) ext |= uint16_t(1u << i);
  r.ExtNetworkDisplayOptions = ext;
  // Combines the entry and category indexes into the one stored value, the reverse of the split in
  // FormCreate.
  r.ApproachDisplayOption =
      TNetworkApproachDisplayOptions(ApproachOrdinalOf(ApproachCombo->currentIndex(), CategoryCombo->currentIndex()));
  DocumentContext::instance().DocumentSaved = false;
  // The network view may not be open, in which case the record alone is changed. Otherwise the
  // view drops its background map and is fitted again.
  if (TNetworkView* view = TNetworkView::NetworkView) {
    view->ResetBackgroundMap();
    view->FitToView();
  }
}

// OK applies even if Apply was just pressed, which adds another undo step. Both Cancel and the
// window's close button take the other branch.
void TNetworkBackgroundForm::done(int result) {
  if (result == QDialog::Accepted) {
    ApplyBtnClick();
  } else {
    TUndoList& undo = DocumentUndoList();
    // Takes back this dialog's own steps, newest first. After two uses of Apply, it undoes two
    // steps and stops at a count of 0, leaving older background steps alone. It also stops as soon
    // as the last operation is of another kind, so that unrelated work isn't undone.
    while (ApplicationCount > 0 && IsBackgroundMapUndo(undo.GetLastOperation())) {
      undo.UndoLastOperation();
      --ApplicationCount;
    }
  }
  QDialog::done(result);
}
