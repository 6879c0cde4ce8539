/*
 * Lets the user edit the look of one trip-log plot: plot type, title, legend, the fonts of its
 * text regions and the pens of its two axes. The constructor copies the diagram's fonts and the
 * pens of the plotted direction into TextFont and Pens and fills the widgets from them. Font edits
 * go through sampleFont_ and sampleColor_, which hold just the region on show and are stored back
 * when another region is chosen, while pen edits stay in their widgets until Apply reads them.
 * Apply writes to the diagram and the plot, and closing the dialog also saves the ticked defaults
 * to the preferences.
 */
#include "analysis/windows/TripPlotStyleForm.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>

#include "analysis/windows/TripLogPlotForm.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "documents/UndoDiagramOperations.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "platform/widgets/DialogRunner.h"

namespace {

// The position in this table is also the button id in TextRegion and the index into TextFont, so
// the order must match that of the font records.
const char* const kRegionNames[kTripPlotFontLocationCount] = {"&Title",
                                                              "&Legend",
                                                              "Left &Axis Title",
                                                              "Left A&xis Tick Labels",
                                                              "B&ottom Axis Title",
                                                              "Bottom Axis Tick La&bels",
                                                              "&Intersection Labels"};
// Offered for scalable families, which have no fixed sizes of their own. The order must stay
// ascending, because PickTripPlotFontSize stops at the first entry that is large enough.
const char* const kScalableSizes[] = {"08", "09", "10", "11", "12", "14", "16", "18", "20",
                                      "22", "24", "26", "28", "36", "48", "66", "72"};
// Pens 0-4 of the bottom axis, 5-9 of the left: line, grid, minor grid, ticks, minor ticks.
const char* const kPenGroups[5] = {nullptr, "&Show Major Grid", "Show &Minor Grid", "Show &Ticks", "Show &Minor Ticks"};
// Stems of the widgets' object names, indexed by pen: entry 8 gives LAxisTickPenWidth,
// LAxisTickPenColor, LAxisTickPenStyle, LAxisTickLength and ShowLAxisTick.
const char* const kPenPrefixes[kTripPlotPenLocationCount] = {
    "BAxis", "BAxisMajGrid", "BAxisMinGrid", "BAxisTick", "BAxisMinTick",
    "LAxis", "LAxisMajGrid", "LAxisMinGrid", "LAxisTick", "LAxisMinTick"};
// The style dialog's page when one was last closed in this run.
int g_lastStylePage = 0;

// Maps a stored pen style, which is also the row in the style combo box, to Qt's style. Values
// outside 0 to 4 are clamped, so 7 gives the dash-dot-dot line.
Qt::PenStyle stylePen(int style) {
  static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
  return styles[std::clamp(style, 0, 4)];
}

// The button itself carries the chosen colour in a dynamic property, and the style sheet just
// shows it. Neither step emits a signal that redraws the previews, so callers refresh them
// afterwards.
void setButtonColor(QPushButton* b, const QColor& c) {
  b->setProperty("color", c);
  b->setStyleSheet(QStringLiteral("background-color: %1").arg(c.name()));
}

// Gives an invalid colour while setButtonColor has not yet run for the button; refreshPenPreview
// draws black in that case.
QColor buttonColor(const QPushButton* b) { return b->property("color").value<QColor>(); }

}  // namespace

// Returns the sizes to offer for a family as text of at least two digits (8 becomes 08) and
// reports through Scalable whether they are free choices. The list is never empty.
QStringList TripPlotFontSizes(const QString& Family, bool& Scalable) {
  Scalable = QFontDatabase::isSmoothlyScalable(Family);
  QStringList sizes;
  if (!Scalable)
    for (int s : QFontDatabase::pointSizes(Family)) sizes << QString::asprintf("%.2d", s);
  // A family that is not scalable but reports no sizes, such as one that is not installed, is
  // treated as scalable so that there is something to pick.
  if (sizes.isEmpty()) {
    Scalable = true;
    for (const char* s : kScalableSizes) sizes << QString::fromLatin1(s);
  }
  return sizes;
}

// Takes the first size not below Current, which relies on ascending Sizes. With the scalable list,
// 13 gives row 5 (14) and 80 gives the last row, 16 (72). An empty list gives -1, which the caller
// must check before selecting a row.
int PickTripPlotFontSize(const QStringList& Sizes, int Current) {
  for (int i = 0; i < Sizes.size(); ++i)
    if (Sizes[i].toInt() >= Current) return i;
  return int(Sizes.size()) - 1;
}

// Builds all pages first and loads the values last, because the loading code needs the widgets and
// pen slots that the page code creates. Plot and Diagram may each be null: without a diagram the
// font and pen records are not loaded from anywhere, and without a plot the direction is left as
// it was initialised.
TTripPlotStyleForm::TTripPlotStyleForm(TPlotForm* Plot, TDiagramRoute* Diagram)
    : QDialog(Plot), plot_(Plot), diagram_(Diagram) {
  setWindowTitle(QStringLiteral("Trip Log Plot Style"));
  // Title, title option and pens are kept per direction and picked by this index, 1 for left and 0
  // otherwise. The fonts are shared by both directions.
  if (plot_) direction_ = plot_->Model().HonoredDirection() == DILeft ? 1 : 0;
  if (diagram_) {
    std::copy(std::begin(diagram_->TripPlotCharFont), std::end(diagram_->TripPlotCharFont), TextFont);
    std::copy(std::begin(diagram_->TripLogPlotPenStyle[direction_]),
              std::end(diagram_->TripLogPlotPenStyle[direction_]), Pens);
  }
  auto* outer = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  outer->addWidget(PageControl, 1);

  // General
  auto* general = new QWidget;
  auto* g = new QVBoxLayout(general);
  auto* typeBox = new QGroupBox(QStringLiteral("Plot Type"));
  auto* typeRow = new QHBoxLayout(typeBox);
  SpeedVsDistance = new QRadioButton(QStringLiteral("&Speed vs. Distance"));
  TimeVsDistance = new QRadioButton(QStringLiteral("&Time vs. Distance"));
  typeRow->addWidget(SpeedVsDistance);
  typeRow->addWidget(TimeVsDistance);
  g->addWidget(typeBox);
  // The title choices need a group box apart from the plot type's, since Qt makes radio buttons
  // exclusive among those with the same parent.
  auto* titleBox = new QGroupBox(QStringLiteral("Plot Title"));
  auto* t = new QVBoxLayout(titleBox);
  UseAutomaticTitle = new QRadioButton(QStringLiteral("Use &Automatic Plot Title:"));
  AutomaticTitle = new QPlainTextEdit;
  AutomaticTitle->setReadOnly(true);
  UseCustomTitle = new QRadioButton(QStringLiteral("Use &Custom Plot Title:"));
  CustomTitle = new QPlainTextEdit;
  for (QWidget* w : {static_cast<QWidget*>(UseAutomaticTitle), static_cast<QWidget*>(AutomaticTitle),
                     static_cast<QWidget*>(UseCustomTitle), static_cast<QWidget*>(CustomTitle)})
    t->addWidget(w);
  g->addWidget(titleBox, 1);
  ShowLegend = new QCheckBox(QStringLiteral("Show &Legend"));
  g->addWidget(ShowLegend);
  PageControl->addTab(general, QStringLiteral("General"));
  connect(UseCustomTitle, &QRadioButton::toggled, CustomTitle, &QWidget::setEnabled);

  // Fonts
  auto* fonts = new QWidget;
  auto* f = new QHBoxLayout(fonts);
  auto* regionBox = new QGroupBox(QStringLiteral("Text &Region"));
  auto* r = new QVBoxLayout(regionBox);
  TextRegion = new QButtonGroup(this);
  for (int i = 0; i < kTripPlotFontLocationCount; ++i) {
    auto* b = new QRadioButton(QString::fromLatin1(kRegionNames[i]));
    TextRegion->addButton(b, i);
    r->addWidget(b);
  }
  f->addWidget(regionBox);
  auto* right = new QGridLayout;
  FontNames = new QListWidget;
  QStringList families = QFontDatabase::families();
  families.sort(Qt::CaseInsensitive);
  FontNames->addItems(families);
  FontSizes = new QListWidget;
  FontSizes->setMaximumWidth(60);
  right->addWidget(FontNames, 0, 0, 1, 4);
  right->addWidget(FontSizes, 0, 4);
  const char* styleTexts[4] = {"B", "I", "U", "S"};
  for (int i = 0; i < 4; ++i) {
    StyleButtons[i] = new QToolButton;
    StyleButtons[i]->setText(QString::fromLatin1(styleTexts[i]));
    StyleButtons[i]->setCheckable(true);
    right->addWidget(StyleButtons[i], 1, i);
    connect(StyleButtons[i], &QToolButton::toggled, this, [this] { updateSample(); });
  }
  FontColor = new QPushButton(QStringLiteral("Color..."));
  right->addWidget(FontColor, 1, 4);
  Sample = new QLabel(QStringLiteral("AaBb & Cc "));
  Sample->setAutoFillBackground(true);
  Sample->setStyleSheet(QStringLiteral("background: white"));
  Sample->setMinimumHeight(60);
  right->addWidget(Sample, 2, 0, 1, 4);
  TrueTypeMark = new QLabel(QStringLiteral("TrueType"));
  right->addWidget(TrueTypeMark, 2, 4);
  SaveFontsAsDefault = new QCheckBox(QStringLiteral("Save as &Default"));
  right->addWidget(SaveFontsAsDefault, 3, 0, 1, 5);
  f->addLayout(right, 1);
  PageControl->addTab(fonts, QStringLiteral("Fonts"));
  // idClicked is emitted for user clicks only, so the setChecked call inside
  // SetCurrentFontLocation does not come back here.
  connect(TextRegion, &QButtonGroup::idClicked, this, [this](int id) { SetCurrentFontLocation(id); });
  connect(FontNames, &QListWidget::currentTextChanged, this, [this](const QString&) { fillSizes(); });
  connect(FontSizes, &QListWidget::currentTextChanged, this, [this](const QString&) { updateSample(); });
  connect(FontColor, &QPushButton::clicked, this, [this] {
    QColor c = sampleColor_;
    if (ExecColorDialog(this, c)) {
      sampleColor_ = c;
      setButtonColor(FontColor, c);
      updateSample();
    }
  });

  // The first argument is the page's first pen index: 0 to 4 belong to the bottom axis and 5 to 9
  // to the left.
  PageControl->addTab(axisPage(0, QStringLiteral("B")), QStringLiteral("Bottom Axis"));
  PageControl->addTab(axisPage(5, QStringLiteral("L")), QStringLiteral("Left Axis"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  OKBtn = new QPushButton(QStringLiteral("OK"));
  ApplyBtn = new QPushButton(QStringLiteral("Apply"));
  ApplyBtn->setToolTip(QStringLiteral("Apply the Changes Now"));
  CancelBtn = new QPushButton(QStringLiteral("Cancel"));
  OKBtn->setDefault(true);
  for (QPushButton* b : {OKBtn, ApplyBtn, CancelBtn}) buttons->addWidget(b);
  outer->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ApplyBtn, &QPushButton::clicked, this, [this] { Apply(); });

  // The plot's own state.
  const bool timePlot = plot_ && plot_->Model().TimePlot;
  (timePlot ? TimeVsDistance : SpeedVsDistance)->setChecked(true);
  ShowLegend->setChecked(!plot_ || plot_->LegendVisible());
  AutomaticTitle->setPlainText(plot_ ? plot_->AutomaticPlotTitle() : QString());
  const QString custom = diagram_ ? diagram_->TripLogPlotTitle[direction_] : QString();
  // An empty stored title means that none differs from the automatic one, as Apply stores it; the
  // box then starts with the title the plot shows.
  CustomTitle->setPlainText(!custom.isEmpty() ? custom : plot_ ? plot_->PlotTitle() : QString());
  const bool useCustom = diagram_ && (diagram_->TripLogPlotStyle[direction_].PlotStyleOptions & 1);
  (useCustom ? UseCustomTitle : UseAutomaticTitle)->setChecked(true);
  // The toggled connection does not fire when the automatic title is chosen, as the custom button
  // was unchecked from the start, so the state is set here as well.
  CustomTitle->setEnabled(useCustom);
  for (int i = 0; i < kTripPlotPenLocationCount; ++i) {
    PenWidth[size_t(i)]->setValue(Pens[i].Width);
    setButtonColor(PenColor[size_t(i)], ColorFromTColor(Pens[i].Color));
    PenStyle[size_t(i)]->setCurrentIndex(std::clamp(int(Pens[i].Style), 0, 4));
    if (PenLength[size_t(i)]) PenLength[size_t(i)]->setValue(Pens[i].Length);
    if (Show[size_t(i)]) Show[size_t(i)]->setChecked(Pens[i].PenProperty & kPenPropertyShown);
    // Needed although setValue can already trigger a refresh: a width equal to the spin box's
    // current value emits nothing, and the colour is set after the width.
    refreshPenPreview(i);
  }
  TextRegion->button(0)->setChecked(true);
  // Checking the button in code does not emit idClicked, so the first region is loaded explicitly.
  // No region is current yet, hence storeSampleFont has nothing to save.
  SetCurrentFontLocation(0);
  PageControl->setCurrentIndex(g_lastStylePage);
}

TTripPlotStyleForm::~TTripPlotStyleForm() = default;

// Builds the page for five consecutive pens starting at first and records each widget under its
// pen index, where the constructor, Apply and refreshPenPreview find it. The constructor fills in
// the values later.
QWidget* TTripPlotStyleForm::axisPage(int first, const QString& prefix) {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  for (int k = 0; k < 5; ++k) {
    const int i = first + k;
    auto* row = new QHBoxLayout;
    auto* width = new QSpinBox;
    width->setRange(0, 9999);
    width->setObjectName(QString::fromLatin1(kPenPrefixes[i]) + QStringLiteral("PenWidth"));
    auto* color = new QPushButton(QStringLiteral("Color..."));
    color->setObjectName(QString::fromLatin1(kPenPrefixes[i]) + QStringLiteral("PenColor"));
    auto* style = new QComboBox;
    style->setObjectName(QString::fromLatin1(kPenPrefixes[i]) + QStringLiteral("PenStyle"));
    style->setIconSize(QSize(60, 8));
    // The entries have no text; refreshPenPreview gives each one an icon of its line.
    for (int s = 0; s < 5; ++s) style->addItem(QString());
    row->addWidget(new QLabel(QStringLiteral("Thickness")));
    row->addWidget(width);
    row->addWidget(color);
    row->addWidget(style);
    PenWidth[size_t(i)] = width;
    PenColor[size_t(i)] = color;
    PenStyle[size_t(i)] = style;
    // Only ticks and minor ticks have a length. For the other pens PenLength stays null, and users
    // of the slot must test it.
    if (k == 3 || k == 4) {
      auto* length = new QSpinBox;
      length->setRange(0, 9999);
      length->setObjectName(QString::fromLatin1(kPenPrefixes[i]) + QStringLiteral("Length"));
      row->addWidget(new QLabel(QStringLiteral("Length")));
      row->addWidget(length);
      PenLength[size_t(i)] = length;
    }
    // The axis line gets a plain box without a check mark, so its Show slot stays null and Apply
    // counts it as shown. This is also why the first entry of kPenGroups can be null.
    if (k == 0) {
      auto* box =
          new QGroupBox(prefix == QStringLiteral("B") ? QStringLiteral("Bottom Axis") : QStringLiteral("Left Axis"));
      box->setLayout(row);
      v->addWidget(box);
    } else {
      auto* box = new QGroupBox(QString::fromLatin1(kPenGroups[k]));
      box->setCheckable(true);
      box->setObjectName(QStringLiteral("Show") + QString::fromLatin1(kPenPrefixes[i]));
      box->setLayout(row);
      v->addWidget(box);
      Show[size_t(i)] = box;
    }
    // The slots for width, colour and style must be filled before this signal can fire, since the
    // refresh reads all three.
    connect(width, &QSpinBox::valueChanged, this, [this, i] { refreshPenPreview(i); });
    connect(color, &QPushButton::clicked, this, [this, i] {
      QColor c = buttonColor(PenColor[size_t(i)]);
      if (ExecColorDialog(this, c)) {
        setButtonColor(PenColor[size_t(i)], c);
        refreshPenPreview(i);
      }
    });
  }
  auto* save = new QCheckBox(QStringLiteral("Save as &Default"));
  (first == 0 ? SaveBottomAxisAsDefault : SaveLeftAxisAsDefault) = save;
  v->addWidget(save);
  v->addStretch(1);
  return page;
}

void TTripPlotStyleForm::refreshPenPreview(int i) {
  // Each style drawn as the line it gives, in the group's width and colour.
  QComboBox* box = PenStyle[size_t(i)];
  const QColor color = buttonColor(PenColor[size_t(i)]);
  for (int s = 0; s < 5; ++s) {
    QPixmap pm(box->iconSize());
    pm.fill(Qt::white);
    QPainter p(&pm);
    // The width is limited to 1 to 6 for the icon, which is only 8 pixels high; the spin box keeps
    // the real value, so 20 is drawn as 6 but applied as 20.
    QPen pen(color.isValid() ? color : QColor(Qt::black), std::clamp(PenWidth[size_t(i)]->value(), 1, 6));
    pen.setStyle(stylePen(s));
    p.setPen(pen);
    p.drawLine(0, pm.height() / 2, pm.width(), pm.height() / 2);
    // The painter has to finish before the pixmap is copied into the icon.
    p.end();
    box->setItemIcon(s, QIcon(pm));
  }
}

// Writes the sample's font and colour back to the record of the current region. Edits exist only
// in the sample until this runs, so it must come before the region changes or TextFont is used. A
// negative current_ means that no region has been loaded.
void TTripPlotStyleForm::storeSampleFont() {
  if (current_ < 0) return;
  TColorFontRecord& r = TextFont[current_];
  r.Name.set(sampleFont_.family());  // cut to whole characters within the 31 bytes
  r.Size = sampleFont_.pointSize();
  // Style is a bit set in the order of the style buttons: bold 1, italic 2, underline 4,
  // strike-out 8. Bold and underlined text is stored as 5.
  r.Style = uint8_t((sampleFont_.bold() ? 1 : 0) | (sampleFont_.italic() ? 2 : 0) | (sampleFont_.underline() ? 4 : 0) |
                    (sampleFont_.strikeOut() ? 8 : 0));
  r.Color = TColorFromColor(sampleColor_);
}

// Stores the region being left, then loads region R into the sample and the font controls. Asking
// for the current region returns at once and stores nothing, which Apply has to work around.
void TTripPlotStyleForm::SetCurrentFontLocation(int R) {
  if (R == current_) return;
  storeSampleFont();
  current_ = R;
  const TColorFontRecord& r = TextFont[R];
  sampleFont_ = QFont(r.Name.get());
  // QFont requires a point size above zero, so a record with none falls back to 8.
  sampleFont_.setPointSize(r.Size > 0 ? r.Size : 8);
  sampleColor_ = ColorFromTColor(r.Color);
  setButtonColor(FontColor, sampleColor_);
  const bool styles[4] = {bool(r.Style & 1), bool(r.Style & 2), bool(r.Style & 4), bool(r.Style & 8)};
  for (int i = 0; i < 4; ++i) {
    // Without the blocker, the first changed button would run updateSample, which reads all four
    // buttons and the size list while they still show the previous region and would overwrite the
    // font just loaded.
    const QSignalBlocker block(StyleButtons[i]);
    StyleButtons[i]->setChecked(styles[i]);
  }
  if (QAbstractButton* b = TextRegion->button(R)) b->setChecked(true);
  const QList<QListWidgetItem*> found = FontNames->findItems(r.Name.get(), Qt::MatchFixedString);
  if (!found.isEmpty()) {
    // Selecting the family would otherwise run fillSizes through its signal and then again below.
    const QSignalBlocker block(FontNames);
    FontNames->setCurrentItem(found.front());
    FontNames->scrollToItem(found.front());
  }
  fillSizes();
}

// Rebuilds the size list for the chosen family and selects the nearest fitting size. updateSample
// then takes the size from that row, so a 13 point font in a scalable family becomes 14 in the
// sample.
void TTripPlotStyleForm::fillSizes() {
  if (QListWidgetItem* item = FontNames->currentItem()) sampleFont_.setFamily(item->text());
  bool scalable = false;
  const QStringList sizes = TripPlotFontSizes(sampleFont_.family(), scalable);
  TrueTypeMark->setText(scalable ? QStringLiteral("TrueType") : QStringLiteral("<s>TrueType</s>"));
  // Clearing and refilling would call updateSample for passing selections; it is called once at
  // the end instead.
  const QSignalBlocker block(FontSizes);
  FontSizes->clear();
  FontSizes->addItems(sizes);
  const int pick = PickTripPlotFontSize(sizes, sampleFont_.pointSize());
  if (pick >= 0) FontSizes->setCurrentRow(pick);
  updateSample();
}

// Takes size and styles from the controls into sampleFont_ and shows the result. The family comes
// from fillSizes and the colour from the colour button's handler. With no size selected the
// present size is kept.
void TTripPlotStyleForm::updateSample() {
  if (QListWidgetItem* size = FontSizes->currentItem()) sampleFont_.setPointSize(std::max(1, size->text().toInt()));
  sampleFont_.setBold(StyleButtons[0]->isChecked());
  sampleFont_.setItalic(StyleButtons[1]->isChecked());
  sampleFont_.setUnderline(StyleButtons[2]->isChecked());
  sampleFont_.setStrikeOut(StyleButtons[3]->isChecked());
  Sample->setFont(sampleFont_);
  Sample->setStyleSheet(QStringLiteral("background: white; color: %1").arg(sampleColor_.name()));
}

// Stays usable while the dialog is open, and done calls it for OK, so Apply followed by OK pushes
// two undo steps.
void TTripPlotStyleForm::Apply() {
  // Moving to another region is what stores the current one, as asking for the same region does
  // nothing. The region on show therefore advances by one, and the last wraps round to 0.
  SetCurrentFontLocation((current_ + 1) % kTripPlotFontLocationCount);
  if (!diagram_) return;
  // The undo step goes in ahead of the first change to the diagram; keep it there when adding
  // settings.
  if (plot_) plot_->PushUndo(std::make_unique<TUndoEditTripLogPlot>(Diagrams().IndexOf(diagram_)));
  diagram_->SetTripLogPlotsFonts(TextFont);
  if (!plot_) return;
  plot_->SetTimePlot(TimeVsDistance->isChecked());
  const bool custom = UseCustomTitle->isChecked();
  const QString automatic = AutomaticTitle->toPlainText();
  const QString text = CustomTitle->toPlainText();
  // Text equal to the automatic title is stored as empty, while the choice between the two titles
  // is kept separately in the style option.
  diagram_->TripLogPlotTitle[direction_] = text == automatic ? QString() : text;
  diagram_->TripLogPlotStyle[direction_].PlotStyleOptions = custom ? 1 : 0;
  plot_->SetPlotTitle(custom ? text : automatic);
  plot_->SetLegendVisible(ShowLegend->isChecked());
  for (int i = 0; i < kTripPlotPenLocationCount; ++i) {
    TTripLogPlotPenStyle& p = Pens[i];
    p.Width = PenWidth[size_t(i)]->value();
    p.Color = TColorFromColor(buttonColor(PenColor[size_t(i)]));
    p.Style = TPenStyle(PenStyle[size_t(i)]->currentIndex());
    if (PenLength[size_t(i)]) p.Length = PenLength[size_t(i)]->value();
    // A pen without a Show box is an axis line and always counts as shown.
    const bool shown = !Show[size_t(i)] || Show[size_t(i)]->isChecked();
    p.PenProperty = uint8_t(kPenPropertyApplied | (shown ? kPenPropertyShown : 0));
  }
  diagram_->SetTripLogPlotPenStyle(direction_, Pens);
}

// Accept and reject both end here, so the page is remembered however the dialog is closed. Apply
// must run first, because it moves the pen widgets' values into Pens, from which the defaults are
// copied.
void TTripPlotStyleForm::done(int r) {
  if (r == QDialog::Accepted) Apply();
  bool changed = false;
  PreferenceRecords& prefs = Preferences();
  if (SaveFontsAsDefault->isChecked()) {
    // The region on show may have edits that are not yet in TextFont.
    storeSampleFont();
    std::copy(std::begin(TextFont), std::end(TextFont), prefs.TripPlotFonts.Fonts);
    changed = true;
  }
  // The axis lines and grids become defaults; tick lengths stay the plot's own.
  for (int first : {0, 5}) {
    if (!(first == 0 ? SaveBottomAxisAsDefault : SaveLeftAxisAsDefault)->isChecked()) continue;
    // Copies pens 0 to 2 or 5 to 7, that is line, grid and minor grid; the tick pens 3, 4, 8 and 9
    // are left out.
    for (int i = first; i < first + 3; ++i) prefs.TripPlotPenStyles[i] = Pens[i];
    changed = true;
  }
  if (changed) SaveConfiguration();
  g_lastStylePage = PageControl->currentIndex();
  QDialog::done(r);
}
