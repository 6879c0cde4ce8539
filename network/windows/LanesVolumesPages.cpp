// The intersection editor's "&Lanes" and "&Volumes" pages: lanes, shared
// turn lanes, queues, saturation flows and volumes, with the volumes files.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/MovementNames.h"
#include "model/SaturationFlow.h"
#include "network/LaneGroupParameters.h"
#include "network/VolumesFile.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/LanesPaintBox.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogRunner.h"

namespace {

// Read in two ways: by lane group for object names, and by place for the captions. Under left-hand
// drive the two part ways: the row captioned "Left" holds the controls whose names begin with
// "Right".
constexpr const char* kLaneGroupWordsOfPages[kLaneGroupCount] = {"Through", "Left", "Right"};
// Indexed by the codes QueueButtonCodes returns, not by the position of a button in the row.
constexpr const char* kQueueCaptionsOfPages[4] = {"Through", "Left", "Right", "Max"};

// Builds names such as "ThroughLanes" followed by the approach. The word follows the model's group
// rather than the caption, so a control keeps its name under either drive rule.
QString lanesPageName(const char* stem, LaneGroupIndex g, DirectionIndex d) {
  return QString::fromLatin1(kLaneGroupWordsOfPages[g]) + QString::fromLatin1(stem) +
         QString::fromLatin1(DirectionNames[d]);
}

// Read afresh on each call. The rows and queue captions are laid out once, when the pages are
// built, while loading and saving ask again. The rule must therefore stay the same while the
// editor is open, or the queue codes no longer fit their buttons.
bool lanesLeftHandDrive() { return DocumentContext::instance().LeftHandDrive; }

// Where a lane group stands on the pages, in the reading order Through, Left,
// Right of the captions (and which group stands at a place: the exchange is
// its own inverse). The model's left-turn group is the turn across traffic, a
// right turn under left-hand drive, so the two turns trade places.
int shownPlaceOfGroup(LaneGroupIndex g, bool leftHandDrive) {
  // Place 1 gives 2 and place 2 gives 1 under left-hand drive. Because it works both ways, the
  // page builders can pass in a row number and get back the group to show there.
  if (!leftHandDrive || g == Thru) return int(g);
  return g == LftTrn ? int(RghtTrn) : int(LftTrn);
}

// The colour carries red in its lowest byte and blue in its highest, as the Red and Blue entries
// of the table show. A value written in the usual RRGGBB order would come out with the two
// exchanged.
struct LinkColorOfPages {
  const char* name;
  TColor color;
};
constexpr LinkColorOfPages kLinkColorsOfPages[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};

// Selects a colour, adding it as "Custom" when it is none of the named ones.
void selectLinkColorOfPages(QComboBox* box, TColor color) {
  // The search compares stored item data, so the value is wrapped as uint here exactly as where
  // the items are added.
  int index = box->findData(QVariant::fromValue<uint>(color));
  if (index < 0) {
    // At most one "Custom" entry exists: the old one goes before the new one is appended, so
    // loading many unnamed colours does not lengthen the list.
    const int custom = box->findText(QStringLiteral("Custom"));
    if (custom >= 0) box->removeItem(custom);
    box->addItem(QStringLiteral("Custom"), QVariant::fromValue<uint>(color));
    index = box->count() - 1;
  }
  // Here index is either the entry found or the last one, just appended. An unused "Custom" entry
  // stays in the list until another unnamed colour replaces it.
  box->setCurrentIndex(index);
}

}  // namespace

// ---------------------------------------------------------------------------
// The lanes picture

QImage LaneArrowImage(DirectionIndex approach, int image) {
  const int s = TLanesPaintBox::kArrowSize;
  QImage img(s, s, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter p(&img);
  // Without smoothing each pixel is pure black or pure white, which is what the OR in Render
  // needs: black leaves the ground as it is and white sets it, with no grey mixtures.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::white, 2));
  // Drawn for travel upwards, then turned to the approach's travel.
  QPainterPath path;
  // The shaft starts at the bottom centre, at (7.5, 14) for the 15 pixel square.
  path.moveTo(s / 2.0, s - 1);
  if (image == 0) {
    path.lineTo(s / 2.0, 2);
    p.drawPath(path);
    p.drawLine(QPointF(s / 2.0, 1), QPointF(s / 2.0 - 4, 5));
    p.drawLine(QPointF(s / 2.0, 1), QPointF(s / 2.0 + 4, 5));
  } else {
    // Image 1 bends left and any value other than 0 and 1 bends right. For a left turn the tip
    // lies at x = 7.5 - 5 = 2.5 and the barbs end at x = 7.5 - 2 = 5.5, four pixels above and
    // below the arm.
    const double dx = image == 1 ? -5 : 5;
    path.lineTo(s / 2.0, s / 2.0);
    path.lineTo(s / 2.0 + dx, s / 2.0);
    p.drawPath(path);
    p.drawLine(QPointF(s / 2.0 + dx, s / 2.0), QPointF(s / 2.0 + dx * 0.4, s / 2.0 - 4));
    p.drawLine(QPointF(s / 2.0 + dx, s / 2.0), QPointF(s / 2.0 + dx * 0.4, s / 2.0 + 4));
  }
  p.end();
  // DIRight travels right, DILeft left, DIInto up, DIOutof down.
  const int degrees[kDirectionCount] = {90, -90, 0, 180};
  // Positive angles turn clockwise on the picture, so the upward arrow points right after 90
  // degrees. Quarter turns keep the square at its size, which the placements rely on.
  return img.transformed(QTransform().rotate(degrees[approach]));
}

// The editor is held by reference and asked for its arrows at every paint, so it must outlive this
// widget.
TLanesPaintBox::TLanesPaintBox(TEditIntersectionDlg& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
  setObjectName(QStringLiteral("LanesPaintBox"));
  setMinimumSize(150, 150);
}

// Nothing is cached: each call asks the editor for the placements at the given size and draws them
// on a fresh black ground. A change in the model therefore shows as soon as the widget is updated.
QImage TLanesPaintBox::Render(QSize size) const {
  QImage img(size, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter p(&img);
  // With ordinary drawing, the black square around a later arrow would wipe out an arrow already
  // at the same place. ORing keeps the white of both, and it is done in an image because raster
  // operations are not supported on every paint device.
  p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
  for (const TLaneArrowPlacement& a : editor_.LaneArrows(size.width(), size.height(), kArrowSize, kArrowSize))
    p.drawImage(a.X, a.Y, LaneArrowImage(a.Approach, a.Image));
  return img;
}

void TLanesPaintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Render(size()));
}

// ---------------------------------------------------------------------------
// Pages

std::vector<TLaneArrowPlacement> TEditIntersectionDlg::LaneArrows(int width, int height, int arrowWidth,
                                                                  int arrowHeight) {
  // Without a route and a node there is nothing to ask, and every approach gets designation 0.
  int designation[kDirectionCount];
  for (int d = 0; d < kDirectionCount; ++d)
    designation[d] = Model.Route() && Model.Node() ? Model.GetApproachDesignation(DirectionIndex(d)) : 0;
  // The arrows come from Model.Values, not from the spin boxes, so a number being typed does not
  // move them until it has been stored in the model.
  return LaneArrowPlacements(Model.Values, designation, lanesLeftHandDrive(), width, height, arrowWidth, arrowHeight);
}

// Creates the controls of the page and files them in the member arrays by direction and model lane
// group. Loading, saving and the reactions find them there, so the arrays must be filled before
// any of those run.
void TEditIntersectionDlg::buildLanesPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("LanesPage"));
  auto* top = new QHBoxLayout(page);
  auto* grid = new QGridLayout;
  top->addLayout(grid, 1);
  // The "..." buttons are created either way and only hidden when the host has no lane group
  // dialog, so the button arrays have no gaps.
  const bool laneGroupDialog = EditIntersectionDlgHost().OffersLaneGroupParameters();
  for (int di = 0; di < kDirectionCount; ++di) {
    const auto d = DirectionIndex(di);
    auto* box = new QGroupBox(QString::fromLatin1(DirectionNames[d]), page);
    box->setObjectName(QStringLiteral("LanesGroup") + QString::fromLatin1(DirectionNames[d]));
    auto* g = new QGridLayout(box);
    // Row by row in reading order; each row's caption names the turn of the
    // group shown in it under the document's drive rule.
    for (int row = 0; row < kLaneGroupCount; ++row) {
      // From here on lg is the model's group and row only the place on screen. The connections
      // capture lg, so the reactions need no knowledge of the drive rule.
      const auto lg = LaneGroupIndex(shownPlaceOfGroup(LaneGroupIndex(row), lanesLeftHandDrive()));
      g->addWidget(new QLabel(QString::fromLatin1(kLaneGroupWordsOfPages[row]), box), row, 0);
      auto* lanes = new QSpinBox(box);
      lanes->setObjectName(lanesPageName("Lanes", lg, d));
      lanes->setRange(0, 20);
      // editingFinished comes from the user's editing and not from setValue, so LoadLanesControls
      // can fill the box without setting off LanesExit.
      connect(lanes, &QSpinBox::editingFinished, this, [this, d, lg] { LanesExit(d, lg); });
      NumLanesEdit[d][lg] = lanes;
      g->addWidget(lanes, row, 1);
      // The through group has no box, so its LanesShared entry is not set here. Load and save test
      // the pointer for that reason.
      if (lg != Thru) {
        auto* shared = new QCheckBox(QStringLiteral("Shared"), box);
        shared->setObjectName(lanesPageName("Shared", lg, d));
        // clicked, unlike toggled, is not sent by setChecked, so loading the model's values stays
        // silent. The extra true tells LanesExit to act although the lane number is unchanged.
        connect(shared, &QCheckBox::clicked, this, [this, d, lg] { LanesExit(d, lg, true); });
        LanesShared[d][lg] = shared;
        g->addWidget(shared, row, 2);
      }
      auto* capacity = new QSpinBox(box);
      capacity->setObjectName(lanesPageName("Capacity", lg, d));
      capacity->setRange(0, 30000);
      // Only the through flow enters the downstream saturation, so only its box needs a reaction.
      // The turn flows are picked up when SaveLanesControls next reads the controls.
      if (lg == Thru) connect(capacity, &QSpinBox::editingFinished, this, [this, d] { ThroughCapacityExit(d); });
      CapacityEdit[d][lg] = capacity;
      g->addWidget(capacity, row, 3);
      auto* eff = new QLabel(box);
      eff->setObjectName(QStringLiteral("EffSatFlow") + lanesPageName("", lg, d));
      EffSatFlow[d][lg] = eff;
      g->addWidget(eff, row, 4);
      auto* arrow = new QToolButton(box);
      arrow->setObjectName(lanesPageName("Arrow", lg, d) + QStringLiteral("Btn"));
      arrow->setText(QStringLiteral("..."));
      arrow->setVisible(laneGroupDialog);
      connect(arrow, &QToolButton::clicked, this, [this, d, lg] { SatFlowAdjustArrowBtnClick(d, lg); });
      SatFlowArrowBtn[d][lg] = arrow;
      g->addWidget(arrow, row, 5);
    }
    // Downstream saturation and queue choice exist for the arterial directions alone. Other code
    // must make the same test before touching these controls.
    if (d < kArterialDirectionCount) {
      auto* down = new QSpinBox(box);
      down->setObjectName(QStringLiteral("DownStreamSaturation") + QString::fromLatin1(DirectionNames[d]));
      down->setRange(0, 50000);
      DownStreamCapacityEdit[d] = down;
      g->addWidget(new QLabel(QStringLiteral("Downstream saturation:"), box), 3, 0, 1, 3);
      g->addWidget(down, 3, 3);
      auto* queue = new QGroupBox(QStringLiteral("Queue"), box);
      queue->setObjectName(QStringLiteral("ShowQueue") + QString::fromLatin1(DirectionNames[d]));
      auto* ql = new QHBoxLayout(queue);
      auto* buttons = new QButtonGroup(queue);
      // Button i stands for lane group codes[i]. LoadLanesControls and SaveLanesControls ask for
      // the same codes to translate between button and stored group.
      const auto codes = QueueButtonCodes(d, lanesLeftHandDrive());
      for (int i = 0; i < 4; ++i) {
        auto* b =
            new QRadioButton(LeftHandDriveString(QString::fromLatin1(kQueueCaptionsOfPages[codes[i]]), true), queue);
        b->setObjectName(QStringLiteral("Queue%1%2").arg(QString::fromLatin1(DirectionNames[d])).arg(i));
        buttons->addButton(b, i);
        ql->addWidget(b);
        QueueButton[d][i] = b;
      }
      ShowQueue[d] = queue;
      g->addWidget(queue, 4, 0, 1, 6);
    }
    // Two boxes to a row: approach 3 lands in row 1, column 1.
    grid->addWidget(box, di / 2, di % 2);
  }
  auto* right = new QVBoxLayout;
  auto* satBox = new QGroupBox(QStringLiteral("Saturation flow"), page);
  satBox->setObjectName(QStringLiteral("ShowSatFlow"));
  auto* sl = new QVBoxLayout(satBox);
  ShowSatFlowIdeal = new QRadioButton(QStringLiteral("&Ideal, Per-lane"), satBox);
  ShowSatFlowIdeal->setObjectName(QStringLiteral("ShowSatFlowIdeal"));
  ShowSatFlowActual = new QRadioButton(QStringLiteral("A&ctual, Total"), satBox);
  ShowSatFlowActual->setObjectName(QStringLiteral("ShowSatFlowActual"));
  // The choice of the preferences' desktop, kept while the editor is open.
  (Preferences().DesktopParams.ShowSatFlow == 1 ? ShowSatFlowActual : ShowSatFlowIdeal)->setChecked(true);
  sl->addWidget(ShowSatFlowIdeal);
  sl->addWidget(ShowSatFlowActual);
  // One connection covers both buttons, since choosing either one toggles the other. It is made
  // after the initial setChecked, so that call does not reach the handler.
  connect(ShowSatFlowIdeal, &QRadioButton::toggled, this, [this] { ShowSatFlowClick(); });
  right->addWidget(satBox);
  LanesPaintBox = new TLanesPaintBox(*this, page);
  right->addWidget(LanesPaintBox, 1);
  top->addLayout(right);
  PageControl->addTab(page, QStringLiteral("&Lanes"));
  // Applies the initial choice, which was set before the handler was connected; until this call
  // both the flow boxes and the effective flow labels would be shown.
  ShowSatFlowClick();
}

// Lays out one row per approach and two columns per lane group, one for the number and one for its
// "..." button. As on the lanes page, the headings go by place and the controls are filed by model
// group.
void TEditIntersectionDlg::buildVolumesPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("VolumesPage"));
  auto* top = new QVBoxLayout(page);
  auto* grid = new QGridLayout;
  // Volumes are counts per hour: the unit heads the approach column.
  auto* unit = new QLabel(QStringLiteral("veh/h"), page);
  unit->setObjectName(QStringLiteral("VolumeUnitLabel"));
  grid->addWidget(unit, 0, 0);
  for (int gi = 0; gi < kLaneGroupCount; ++gi)
    grid->addWidget(new QLabel(QString::fromLatin1(kLaneGroupWordsOfPages[gi]), page), 0, gi * 2 + 1);
  const bool laneGroupDialog = EditIntersectionDlgHost().OffersLaneGroupParameters();
  for (int di = 0; di < kDirectionCount; ++di) {
    const auto d = DirectionIndex(di);
    // Named as the timings page names it (OrientationOfRightChange).
    auto* approach = new QLabel(QString::fromLatin1(DirectionNames[d]), page);
    approach->setObjectName(QStringLiteral("VolumeApproachLabel") + QString::fromLatin1(DirectionNames[d]));
    grid->addWidget(approach, di + 1, 0);
    for (int place = 0; place < kLaneGroupCount; ++place) {
      const auto lg = LaneGroupIndex(shownPlaceOfGroup(LaneGroupIndex(place), lanesLeftHandDrive()));
      auto* volume = new QSpinBox(page);
      volume->setObjectName(lanesPageName("Volume", lg, d));
      volume->setRange(0, 30000);
      connect(volume, &QSpinBox::editingFinished, this, [this, d, lg] { VolumeExit(d, lg); });
      VolumeEdit[d][lg] = volume;
      // Places 0, 1 and 2 take columns 1, 3 and 5, under their headings; the button fills the
      // column after each.
      const int column = place * 2 + 1;
      grid->addWidget(volume, di + 1, column);
      auto* arrow = new QToolButton(page);
      arrow->setObjectName(lanesPageName("VolumeArrow", lg, d) + QStringLiteral("Btn"));
      arrow->setText(QStringLiteral("..."));
      arrow->setVisible(laneGroupDialog);
      // The same handler as on the lanes page, so both buttons of a group open the same dialog.
      connect(arrow, &QToolButton::clicked, this, [this, d, lg] { SatFlowAdjustArrowBtnClick(d, lg); });
      VolumeArrowBtn[d][lg] = arrow;
      grid->addWidget(arrow, di + 1, column + 1);
    }
  }
  top->addLayout(grid);
  auto* files = new QHBoxLayout;
  LoadVolumesBtn = new QPushButton(QStringLiteral("&Read"), page);
  LoadVolumesBtn->setObjectName(QStringLiteral("LoadVolumesBtn"));
  SaveVolumesBtn = new QPushButton(QStringLiteral("Sav&e"), page);
  SaveVolumesBtn->setObjectName(QStringLiteral("SaveVolumesBtn"));
  connect(LoadVolumesBtn, &QPushButton::clicked, this, [this] { LoadVolumesBtnClick(); });
  connect(SaveVolumesBtn, &QPushButton::clicked, this, [this] { SaveVolumesBtnClick(); });
  files->addWidget(LoadVolumesBtn);
  files->addWidget(SaveVolumesBtn);
  files->addStretch();
  top->addLayout(files);
  top->addStretch();
  PageControl->addTab(page, QStringLiteral("&Volumes"));
}

// Builds a checkable box for each arterial direction. The tick is the ColorLink flag and the combo
// box holds the colour, and the two are stored separately, so a colour survives while its box is
// unticked.
void TEditIntersectionDlg::buildLinkColorPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("LinkColorPage"));
  auto* top = new QVBoxLayout(page);
  const char* captions[kArterialDirectionCount] = {"&Color Downstream Link on Network View",
                                                   "Color Downstream &Link on Network View"};
  for (int di = 0; di < kArterialDirectionCount; ++di) {
    const auto d = DirectionIndex(di);
    auto* box = new QGroupBox(QString::fromLatin1(captions[d]), page);
    box->setObjectName(QStringLiteral("ColorLink") + QString::fromLatin1(DirectionNames[d]) +
                       QStringLiteral("CheckBox"));
    // A checkable group box disables its children while it is unticked, so the colour can be
    // changed only when colouring is on.
    box->setCheckable(true);
    auto* l = new QHBoxLayout(box);
    auto* colors = new QComboBox(box);
    colors->setObjectName(QStringLiteral("LinkColor") + QString::fromLatin1(DirectionNames[d]));
    for (const LinkColorOfPages& c : kLinkColorsOfPages)
      colors->addItem(QString::fromLatin1(c.name), QVariant::fromValue<uint>(c.color));
    l->addWidget(new QLabel(QString::fromLatin1(DirectionNames[d]) + QStringLiteral(":"), box));
    l->addWidget(colors, 1);
    // The colour of the speed the trip logs measure on the link.
    auto* fromTrips = new QPushButton(QStringLiteral("..."), box);
    fromTrips->setObjectName(QStringLiteral("LinkColorButton") + QString::fromLatin1(DirectionNames[d]));
    fromTrips->setToolTip(QStringLiteral("Color the link by the speed of Trip Logs"));
    // Disabled explicitly, because ticking the group box re-enables only those children that were
    // not disabled on their own.
    fromTrips->setEnabled(false);
    l->addWidget(fromTrips);
    connect(fromTrips, &QPushButton::clicked, this, [this, d] { SpeedTripLogBtnClick(d, true); });
    connect(box, &QGroupBox::toggled, this, [this] { UpdateLinkColorButtons(); });
    ColorLinkBox[d] = box;
    LinkColorBox[d] = colors;
    LinkColorTripLogBtn[d] = fromTrips;
    top->addWidget(box);
  }
  top->addStretch();
  PageControl->addTab(page, QStringLiteral("Lin&k Color "));
}

// Copies the model's values into the controls; SaveLanesControls is the way back. Spin boxes clamp
// to their range, so a stored lane number of 25 would show as 20 and be written back as 20 at the
// next save.
void TEditIntersectionDlg::LoadLanesControls() {
  const TIntersectionEditValues& v = Model.Values;
  const bool leftHand = lanesLeftHandDrive();
  for (int d = 0; d < kDirectionCount; ++d) {
    for (int g = 0; g < kLaneGroupCount; ++g) {
      NumLanesEdit[d][g]->setValue(v.NumOfLanes[d][g]);
      if (LanesShared[d][g]) LanesShared[d][g]->setChecked(v.Shared[d][g]);
      CapacityEdit[d][g]->setValue(v.IdealSaturationFlow[d][g]);
      VolumeEdit[d][g]->setValue(v.Volume[d][g]);
    }
    if (d < kArterialDirectionCount) {
      ColorLinkBox[d]->setChecked(v.ColorLink[d]);
      selectLinkColorOfPages(LinkColorBox[d], v.LinkColor[d]);
      DownStreamCapacityEdit[d]->setValue(v.DownStreamCapacity[d]);
      const auto codes = QueueButtonCodes(DirectionIndex(d), leftHand);
      // A stored queue group that matches none of the four codes leaves the buttons as they were.
      for (int i = 0; i < 4; ++i)
        if (codes[i] == v.QueueLaneGroup[d]) QueueButton[d][i]->setChecked(true);
    }
  }
  // The effective flows are computed from the model rather than from the boxes just filled, so
  // Model.Values must already be up to date here.
  UpdateEffectiveSatFlows();
  if (LanesPaintBox) LanesPaintBox->update();
}

// Writes every control back to Model.Values without looking for changes. The casts lose nothing,
// because the widest spin box range ends at 50000 and a 16-bit field holds up to 65535.
void TEditIntersectionDlg::SaveLanesControls() {
  TIntersectionEditValues& v = Model.Values;
  const bool leftHand = lanesLeftHandDrive();
  for (int d = 0; d < kDirectionCount; ++d) {
    for (int g = 0; g < kLaneGroupCount; ++g) {
      v.NumOfLanes[d][g] = uint16_t(NumLanesEdit[d][g]->value());
      if (LanesShared[d][g]) v.Shared[d][g] = LanesShared[d][g]->isChecked();
      v.IdealSaturationFlow[d][g] = uint16_t(CapacityEdit[d][g]->value());
      v.Volume[d][g] = uint16_t(VolumeEdit[d][g]->value());
    }
    if (d < kArterialDirectionCount) {
      v.ColorLink[d] = ColorLinkBox[d]->isChecked();
      // Reads the colour from the item data, so the "Custom" entry is saved like a named one.
      v.LinkColor[d] = TColor(LinkColorBox[d]->currentData().toUInt());
      v.DownStreamCapacity[d] = uint16_t(DownStreamCapacityEdit[d]->value());
      const auto codes = QueueButtonCodes(DirectionIndex(d), leftHand);
      // With no button checked the stored queue group is kept.
      for (int i = 0; i < 4; ++i)
        if (QueueButton[d][i]->isChecked()) v.QueueLaneGroup[d] = codes[i];
    }
  }
}

// Works on a copy built from the model, so the calculation cannot alter the values being edited.
// Without a route or node the labels keep their old text.
void TEditIntersectionDlg::UpdateEffectiveSatFlows() {
  if (!Model.Route() || !Model.Node()) return;
  const TPseudoStaticIntersectRecord copy = Model.MakeWorkingCopy();
  for (int d = 0; d < kDirectionCount; ++d) {
    // Zeroed anew for each approach, so no figure carries over from the previous one.
    LaneGroupValues sat{};
    GetSatFlows(Model.Route()->ArterialParameters, copy.IntersectStatic, copy.IntersectTimingPlan,
                Model.NetworkCycleLength(), DirectionIndex(d), sat, true, false);
    for (int g = 0; g < kLaneGroupCount; ++g) EffSatFlow[d][g]->setText(QString::number(sat[g]));
  }
}

// Shows either the editable ideal flows or the computed labels. The hidden boxes keep their
// values, and SaveLanesControls still reads them.
void TEditIntersectionDlg::ShowSatFlowClick() {
  const bool ideal = ShowSatFlowIdeal->isChecked();
  for (int d = 0; d < kDirectionCount; ++d)
    for (int g = 0; g < kLaneGroupCount; ++g) {
      CapacityEdit[d][g]->setVisible(ideal);
      EffSatFlow[d][g]->setVisible(!ideal);
    }
}

// ---------------------------------------------------------------------------
// Reactions

namespace {

// The approach's downstream saturation: its through ideal flow x its through lanes.
void resetDownstreamSaturationOfPages(TPseudoStaticIntersectRecord& c, DirectionIndex d) {
  // An ideal flow of 1900 on 2 lanes gives 3800. The largest entries the page accepts, 30000 on 20
  // lanes, would give 600000; the cap of 50000 matches the range of the downstream box and fits
  // the 16-bit field.
  const auto& through = c.IntersectStatic.ApproachData[d].LaneGroupData[Thru];
  c.IntersectStatic.ApproachData[d].ApproachWide.DownStreamCapacity =
      uint16_t(std::min(50000, int(through.IdealSaturationFlow) * int(through.NumOfLanes)));
}

}  // namespace

// Reacts to a new lane number or a click on a shared box. Only a changed through number on an
// arterial approach also resets the downstream saturation, which replaces a figure the user may
// have typed there.
void TEditIntersectionDlg::LanesExit(DirectionIndex direction, LaneGroupIndex laneGroup, bool sharedBox) {
  // editingFinished also comes when the box merely loses focus. Comparing with the stored value
  // keeps such a visit from counting as an edit and from resetting the downstream figure.
  const bool changed = NumLanesEdit[direction][laneGroup]->value() != Model.Values.NumOfLanes[direction][laneGroup];
  if (!changed && !sharedBox) return;
  const bool throughChanged = changed && laneGroup == Thru && direction < kArterialDirectionCount;
  EditWorkingCopy([&](TPseudoStaticIntersectRecord& c) {
    if (throughChanged) resetDownstreamSaturationOfPages(c, direction);
  });
}

// Keeps the downstream saturation in step with the through flow, as LanesExit does for the number
// of lanes. The other approaches have no downstream box, so they return at once.
void TEditIntersectionDlg::ThroughCapacityExit(DirectionIndex direction) {
  if (direction >= kArterialDirectionCount) return;
  if (CapacityEdit[direction][Thru]->value() == Model.Values.IdealSaturationFlow[direction][Thru]) return;
  EditWorkingCopy([&](TPseudoStaticIntersectRecord& c) { resetDownstreamSaturationOfPages(c, direction); });
}

void TEditIntersectionDlg::VolumeExit(DirectionIndex direction, LaneGroupIndex laneGroup) {
  if (VolumeEdit[direction][laneGroup]->value() == Model.Values.Volume[direction][laneGroup]) return;
  // The callback adds no change of its own, as no other field is derived from a volume here.
  EditWorkingCopy([](TPseudoStaticIntersectRecord&) {});
}

// Opens the lane group dialog at the clicked group and lets its Next and Previous results walk
// through all groups of all approaches, wrapping at both ends, until it is accepted or cancelled.
void TEditIntersectionDlg::SatFlowAdjustArrowBtnClick(DirectionIndex direction, LaneGroupIndex laneGroup) {
  IEditIntersectionDlgHost& host = EditIntersectionDlgHost();
  if (!host.OffersLaneGroupParameters() || !Model.Node()) return;
  // Lane groups in drive-side order, approaches Right, OutOf, Left, Into.
  const auto order = DriveSideLaneGroups(lanesLeftHandDrive());
  constexpr DirectionIndex kApproachOrder[kDirectionCount] = {DIRight, DIOutof, DILeft, DIInto};
  // Turns the clicked approach and group into positions in the two orders, so that stepping is
  // plain index arithmetic.
  int a = int(std::find(std::begin(kApproachOrder), std::end(kApproachOrder), direction) - std::begin(kApproachOrder));
  int i = int(std::find(order.begin(), order.end(), laneGroup) - order.begin());
  while (true) {
    // Each round stores the controls and takes a fresh copy, so the dialog starts from what the
    // rounds before it changed.
    SaveControls();
    TPseudoStaticIntersectRecord copy = Model.MakeWorkingCopy();
    const int result = host.LaneGroupParameters(this, order[i], kApproachOrder[a], copy, Model.Node(), Model.Route());
    // Any other result, such as Cancel, drops only the copy of this round. Groups already left by
    // Next or Previous keep their changes.
    if (result != QDialog::Accepted && result != kLaneGroupParametersNext && result != kLaneGroupParametersPrevious)
      break;
    Model.ReloadFromWorkingCopy(copy);
    LoadControls();
    if (result == kLaneGroupParametersNext) {
      // After the third group comes the first group of the next approach; after the last approach,
      // DIInto, the walk goes on with DIRight.
      if (++i == 3) i = 0, a = (a + 1) % kDirectionCount;
    } else if (result == kLaneGroupParametersPrevious) {
      // Adding kDirectionCount before the modulo keeps the index from going negative: from
      // approach 0 it gives (0 + 4 - 1) % 4 = 3.
      if (--i < 0) i = 2, a = (a + kDirectionCount - 1) % kDirectionCount;
    } else {
      break;
    }
  }
}

// Volumes files are tied to compass directions, so reading and saving both need an orientation
// first. On false the user has been told and forward is left untouched.
bool TEditIntersectionDlg::volumesOrientation(ArtOrientationIndex& forward) {
  const int item = OrientationOfRight->currentIndex();
  // Refuses the first entry as well as -1, which a combo box reports when nothing is selected.
  if (item <= 0) {
    MessageDlg(QString::fromLatin1(kVolumesOrientationMessage), mtError, btn(mbOK) | btn(mbHelp),
               kVolumesOrientationHelp);
    return false;
  }
  // The entries must stand in the order of ArtOrientationIndex: item 1 becomes value 4, item 2
  // value 5.
  forward = ArtOrientationIndex(item + 3);
  return true;
}

// Reads volumes into a working copy and hands it to the model only when the whole read succeeded.
// The first line decides between the host's turning movement count reader and the plain volumes
// format.
void TEditIntersectionDlg::LoadVolumesBtnClick() {
  ArtOrientationIndex forward = North;
  if (!volumesOrientation(forward)) return;
  QFileDialog dialog(this, QStringLiteral("Read Volumes"), QString(), QStringLiteral("All files (*)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QString fileName = ExecFileDialog(dialog);
  if (fileName.isEmpty()) return;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    MessageDlg(file.errorString(), mtError, btn(mbOK));
    return;
  }
  // Takes up what is still only in the controls. Otherwise LoadControls at the end would overwrite
  // those entries with older model values.
  SaveControls();
  TPseudoStaticIntersectRecord copy = Model.MakeWorkingCopy();
  // The length limit keeps a file without line breaks from being read whole just to look at its
  // first line.
  const QString firstLine = QString::fromUtf8(file.readLine(kMaxVolumesLineLength));
  bool read = false;
  if (IsTurningMovementCountLine(firstLine)) {
    // The host is given the file name and not this open file, so the file is closed first.
    file.close();
    IEditIntersectionDlgHost& host = EditIntersectionDlgHost();
    if (!host.OffersTurningMovementCounts()) {
      MessageDlg(QStringLiteral("Turning movement counts are not available in this version."), mtInformation,
                 btn(mbOK));
      return;
    }
    read = host.ReadTurningMovementCountFile(this, fileName, Model.Route(), copy);
  } else {
    // Back to the start, because the line read for the test belongs to the data that
    // ReadVolumesText has to parse.
    file.seek(0);
    QString error;
    read = ReadVolumesText(file, forward, lanesLeftHandDrive(), copy.IntersectTimingPlan, error);
    if (!read) MessageDlg(error, mtError, btn(mbOK) | btn(mbHelp), kVolumesColumnHelp);
  }
  // A failed read drops the working copy: the controls keep their values.
  if (!read) return;
  // The model must take the copy before the controls are loaded, since they are filled from the
  // model.
  Model.ReloadFromWorkingCopy(copy);
  LoadControls();
}

void TEditIntersectionDlg::SaveVolumesBtnClick() {
  ArtOrientationIndex forward = North;
  if (!volumesOrientation(forward)) return;
  QFileDialog dialog(this, QStringLiteral("Save Volumes"), QString(), QStringLiteral("All files (*)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const QString fileName = ExecFileDialog(dialog);
  if (fileName.isEmpty()) return;
  // Stores the controls first, so the file holds the numbers on screen, including those not yet
  // taken into the model.
  SaveControls();
  const TPseudoStaticIntersectRecord copy = Model.MakeWorkingCopy();
  // Written beside the old file and put in its place only once complete: a
  // full disk leaves the old file whole.
  const QByteArray bytes = WriteVolumesText(copy.IntersectTimingPlan, forward, lanesLeftHandDrive());
  QString why;
  if (!WriteFileAtomically(fileName, bytes, &why))
    MessageDlg(QStringLiteral("Cannot save volumes file \"%1\": %2").arg(fileName, why), mtError, btn(mbOK));
}
