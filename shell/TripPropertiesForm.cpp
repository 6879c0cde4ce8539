/*
 * Shows and edits the properties of one trip log. The constructor fills the controls from the
 * log's header and from the document's timing plans, and small handlers keep dependent controls in
 * step. Nothing reaches the log until Apply, which checks the numbers, adds an undo step, writes
 * the fields back and announces the change; accepting the dialog goes through Apply too and closes
 * it on success. The log is edited in place, so it must outlive the dialog. Two text helpers for
 * the synch time and the origin can be used without the dialog.
 */
#include "shell/TripPropertiesForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "appbase/ChangeNotifier.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/Scales.h"
#include "documents/UndoList.h"
#include "model/DocumentContext.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"
#include "platform/widgets/DialogButtonRow.h"
#include "shell/SmallDialogs.h"
#include "shell/TripLogDialogs.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

// A plan entry matches a cycle start this close (days).
constexpr double kPlanMatchDays = 0.5 / kSecondsPerDay;
// Cycle starts before this (days) are no date-time of their own.
constexpr double kCustomTimeFloorDays = 1000.0;

// Indexed by the header's TripLogSource, so the order must not change. From index 2 on, an even
// index is a verified origin and the odd one after it the unverifiable counterpart: 8 is a
// verified GPX file, 9 an unverifiable one.
const char* const kTripLogSourceTexts[] = {
    "This trip log was recorded by Corvanta while monitoring a GPS receiver.",
    "This trip log was prerecorded by a GPS receiver then downloaded by Corvanta.",
    "This trip log was imported into Corvanta from a text file of verified origin.",
    "This trip log was imported into Corvanta from a text file of unverifiable origin.",
    "This trip log was imported into Corvanta from a shape file of verified origin.",
    "This trip log was imported into Corvanta from a shape file of unverifiable origin.",
    "This trip log was imported into Corvanta from a Google KML file of verified origin.",
    "This trip log was imported into Corvanta from a Google KML file of unverifiable origin.",
    "This trip log was imported into Corvanta from a GPS Exchange Format (GPX) file of verified origin.",
    "This trip log was imported into Corvanta from a GPS Exchange Format (GPX) file of unverifiable origin.",
    "This trip log was imported into Corvanta from an NMEA 0183 Format file of verified origin.",
    "This trip log was imported into Corvanta from an NMEA 0183 Format file of unverifiable origin."};

QString propertiesPlanText(const TNetworkTimingPlanRecord& plan) {
  return plan.TimingPlanName.get() + QString::asprintf(" (%.0f sec)", double(plan.CycleLength));
}

uint32_t propertiesTypeColor(int type) {
  // The four type colours lie next to each other from DATripLogNeither on. The clamp keeps the
  // index among them, so -1, which a button group gives when nothing is checked, becomes 0.
  return Preferences().DiagramColors[DATripLogNeither + std::clamp(type, 0, 3)];
}

// The local date-time a picker shows for a UTC value; false when it has none.
bool propertiesLocalOf(TDateTime utc, QDateTime& out) {
  double local = 0;
  // The output is untouched when this test fails, but can be an invalid date-time when the last
  // check does, so callers may use it only after a true result.
  if (!TTripLog::IsDateTimeCredible(utc) || !GpsGeodesy::GetLocalTimeFromUTC(utc, local)) return false;
  out = DateTimeToQDateTime(local);
  return out.isValid();
}

}  // namespace

QString GetSynchDateTimeStr(TDateTime DateTime) {
  double local = 0;
  // Both texts end in a space because the caller appends to them, as in "(not synched) (as
  // recorded)".
  if (!TTripLog::IsDateTimeCredible(DateTime) || !GpsGeodesy::GetLocalTimeFromUTC(DateTime, local))
    return QStringLiteral("(not synched) ");
  return FormatDateTime(QStringLiteral("dddddd, tt "), local);
}

QString TripLogOriginText(const TTripLog& TripLog) {
  const int source = TripLog.Header.TripLogSource;
  // A source number past the end of the table is described as a text file of unverifiable origin:
  // with 12 entries, source 12 shows text 3.
  QString text = source < int(std::size(kTripLogSourceTexts)) ? QString::fromLatin1(kTripLogSourceTexts[source])
                                                              : QString::fromLatin1(kTripLogSourceTexts[3]);
  switch (TripLog.DigitalSignatureStatus) {
    case DSInvalid:
      text += QStringLiteral(" Invalid Digital Signature");
      break;
    case DSNotSigned:
      text += QStringLiteral(" Not") + QStringLiteral(" Digitally Signed");
      break;
    case DSValid:
      text += QStringLiteral(" Digitally Signed");
      break;
  }
  return text;
}

// Initial values are set before most signals are connected, so filling the controls does not run
// the handlers. Where a handler's result is needed at the start, it is called by hand once the
// controls it touches exist.
TTripPropertiesForm::TTripPropertiesForm(QWidget* Owner, TTripLog& TripLog) : QDialog(Owner), log_(TripLog) {
  setObjectName(QStringLiteral("TripPropertiesForm"));
  setWindowTitle(QStringLiteral("Trip Log Properties"));
  const TTripLogHeader& h = log_.Header;
  const DocumentContext& doc = Doc();
  auto* layout = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  layout->addLayout(top);

  // Name, notes, type and period.
  auto* fields = new QFormLayout;
  NameEdit = new QLineEdit(h.Name.get(), this);
  NameEdit->setObjectName(QStringLiteral("NameEdit"));
  // Counts characters, while the header field holds 63 bytes. A name of 40 two-byte characters can
  // be typed here, but 31 of them, 62 bytes, are kept on Apply.
  NameEdit->setMaxLength(63);
  fields->addRow(QStringLiteral("&Name:"), NameEdit);
  NotesEdit = new QPlainTextEdit(QString::fromUtf8(log_.Notes), this);
  NotesEdit->setObjectName(QStringLiteral("NotesEdit"));
  fields->addRow(QStringLiteral("No&tes"), NotesEdit);
  PeriodBox = new QComboBox(this);
  PeriodBox->setObjectName(QStringLiteral("PeriodBox"));
  for (const char* name : kTripLogPeriodNames) PeriodBox->addItem(QString::fromLatin1(name));
  // A period number beyond the list shows the last entry instead of an empty box.
  PeriodBox->setCurrentIndex(std::min<int>(h.TripLogPeriod, kTripLogPeriodCount - 1));
  fields->addRow(QStringLiteral("&Period"), PeriodBox);
  TimeShift = new TScaledNumberEdit(this);
  TimeShift->setObjectName(QStringLiteral("TimeShift"));
  TimeShift->Decimals = 1;
  TimeShift->MinValue = -999;
  TimeShift->MaxValue = 999;
  TimeShift->SetValue(h.TimeAdvance);
  TimeShift->setToolTip(
      QStringLiteral("Shift in Time where Trajectories of this Trip Log are Drawn on the Arterial Timings Diagram (+ "
                     "or - seconds)"));
  fields->addRow(QStringLiteral("&Time Shift on Diagrams (sec):"), TimeShift);
  top->addLayout(fields, 0, 0);

  auto* typeBox = new QGroupBox(QStringLiteral("Type"), this);
  auto* typeLayout = new QVBoxLayout(typeBox);
  TypeGroup = new QButtonGroup(this);
  int id = 0;
  // The button ids 0 to 3 are stored as the trip log type, so the captions must stay in the order
  // of the types.
  for (const char* caption : {"N&either", "&Before", "&After", "Atypi&cal"}) {
    auto* b = new QRadioButton(QString::fromLatin1(caption), typeBox);
    TypeGroup->addButton(b, id++);
    typeLayout->addWidget(b);
  }
  TypeGroup->button(std::min<int>(h.TripLogType, 3))->setChecked(true);
  top->addWidget(typeBox, 0, 1);

  // Colour, line width, coloured points.
  OverrideColor = new QGroupBox(QStringLiteral("&Override the Default Color"), this);
  OverrideColor->setObjectName(QStringLiteral("OverrideColor"));
  OverrideColor->setCheckable(true);
  OverrideColor->setChecked(h.DisplayOptions & DOSpecialColor);
  auto* colorLayout = new QHBoxLayout(OverrideColor);
  ColorButton = new QPushButton(OverrideColor);
  ColorButton->setObjectName(QStringLiteral("ColorButton"));
  ColorButton->setMinimumWidth(60);
  colorLayout->addWidget(ColorButton);
  // Needs ColorButton to exist, since the colour is painted on it. Without an override the button
  // shows the colour of the log's type.
  SetChosenColor(OverrideColor->isChecked() ? uint32_t(h.SpecialColor) : propertiesTypeColor(h.TripLogType));
  connect(ColorButton, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(ColorFromTColor(color_), this);
    // A cancelled colour dialog gives an invalid colour, and the former one stays.
    if (c.isValid()) SetChosenColor(TColorFromColor(c));
  });
  connect(OverrideColor, &QGroupBox::toggled, this, [this](bool on) {
    // Switching the override off drops the chosen colour for the type's own. Switching it on keeps
    // the colour shown as the starting point.
    if (!on) SetChosenColor(propertiesTypeColor(TypeGroup->checkedId()));
  });
  connect(TypeGroup, &QButtonGroup::idClicked, this, [this] { typeClicked(); });
  top->addWidget(OverrideColor, 1, 0);

  OverrideLineWidth = new QGroupBox(QStringLiteral("Override the Default Line &Width"), this);
  OverrideLineWidth->setObjectName(QStringLiteral("OverrideLineWidth"));
  OverrideLineWidth->setCheckable(true);
  OverrideLineWidth->setChecked(h.DisplayOptions & DOSpecialLineWidth);
  auto* widthLayout = new QHBoxLayout(OverrideLineWidth);
  const int sizeUnit = Preferences().UnitsOfMeasure.DiagramSizeUnit == 1 ? 1 : 0;
  LineWidth = new TScaledNumberEdit(OverrideLineWidth);
  LineWidth->setObjectName(QStringLiteral("LineWidth"));
  LineWidth->ScaleFactor = 1 / SizeUnitFactor(sizeUnit);
  LineWidth->Decimals = 4;
  LineWidth->MinValue = 0;
  // Limits are in stored units and are multiplied by ScaleFactor for display, so the largest width
  // shown is 1.0 in either unit. With a factor of 0.5 the stored limit is 2, shown as 1.
  LineWidth->MaxValue = 1.0 / LineWidth->ScaleFactor;
  LineWidth->SetValue(h.SpecialLineWidth);
  widthLayout->addWidget(LineWidth);
  widthLayout->addWidget(new QLabel(SizeUnitName(sizeUnit), OverrideLineWidth));
  top->addWidget(OverrideLineWidth, 1, 1);

  ColoredPoints = new QCheckBox(QStringLiteral("Show Speed Color-coded Trip Log &Points"), this);
  ColoredPoints->setObjectName(QStringLiteral("ColoredPoints"));
  ColoredPoints->setChecked(h.DisplayOptions & DOSpeedColoredPoints);
  layout->addWidget(ColoredPoints);

  // Signal cycle start.
  auto* cycle = new QGroupBox(QStringLiteral("Signal &Cycle Start Time"), this);
  auto* cycleLayout = new QHBoxLayout(cycle);
  CycleStartBox = new QComboBox(cycle);
  CycleStartBox->setObjectName(QStringLiteral("CycleStartBox"));
  // Entry 0 is the recorded time, entries 1 onwards are the timing plans in order, and the last is
  // the custom time. With three plans the custom entry is 4. Apply and cycleStartChanged rely on
  // this layout.
  CycleStartBox->addItem(GetSynchDateTimeStr(h.RecordedStartCycleTime) + QStringLiteral("(as recorded)"));
  int chosen = 0;
  double closest = kPlanMatchDays;
  for (int p = 0; p < doc.timingPlanCount(); ++p) {
    const TNetworkTimingPlanRecord& plan = doc.NetworkTimingPlan[size_t(p)];
    CycleStartBox->addItem(GetSynchDateTimeStr(plan.SynchedDateTime) + QStringLiteral("- ") + propertiesPlanText(plan));
    const double gap = std::fabs(plan.SynchedDateTime - h.EffStartCycleTime);
    // Looks for the plan nearest to the overriding start, less than half a second away. Each match
    // narrows the limit: plans 0.3 and 0.1 seconds off select the second, and of two equally near
    // ones the first stays.
    if (h.OverrideStartCycleTime && h.EffStartCycleTime > kCustomTimeFloorDays && gap < closest) {
      closest = gap;
      chosen = p + 1;
    }
  }
  CycleStartBox->addItem(QStringLiteral("Custom time..."));
  // An overriding start that fits no plan can only be a custom time.
  if (h.OverrideStartCycleTime && chosen == 0) chosen = CycleStartBox->count() - 1;
  CycleStartBox->setCurrentIndex(chosen);
  CustomDate = new QDateEdit(cycle);
  CustomDate->setObjectName(QStringLiteral("CustomDate"));
  CustomDate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
  CustomTime = new QTimeEdit(cycle);
  CustomTime->setObjectName(QStringLiteral("CustomTime"));
  CustomTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  QDateTime shown;
  // The pickers start from the effective cycle start, else the recorded one, else the present
  // time. Each is tried only if it is above zero and converts to a valid local time.
  if (!(h.EffStartCycleTime > 0 && propertiesLocalOf(h.EffStartCycleTime, shown)) &&
      !(h.RecordedStartCycleTime > 0 && propertiesLocalOf(h.RecordedStartCycleTime, shown)))
    shown = QDateTime::currentDateTime();
  CustomDate->setDate(shown.date());
  CustomTime->setTime(shown.time());
  cycleLayout->addWidget(CycleStartBox, 1);
  cycleLayout->addWidget(CustomDate);
  cycleLayout->addWidget(CustomTime);
  connect(CycleStartBox, &QComboBox::currentIndexChanged, this, [this] { cycleStartChanged(); });
  // The index was set before the signal was connected, so the pickers' enabled state is set here.
  cycleStartChanged();
  layout->addWidget(cycle);

  // Visibility in timing plans.
  auto* visible = new QGroupBox(QStringLiteral("&Visible in Timing Plan"), this);
  auto* visibleLayout = new QVBoxLayout(visible);
  VisibleGroup = new QButtonGroup(this);
  id = 0;
  // The ids 0 to 2 are stored as IsVisibleInPlan, so this order is fixed as well.
  for (const char* caption : {"No Ti&ming Plans", "&All Timing Plans", "&Selected Timing Plans:"}) {
    auto* b = new QRadioButton(QString::fromLatin1(caption), visible);
    VisibleGroup->addButton(b, id++);
    visibleLayout->addWidget(b);
  }
  VisibleGroup->button(std::min<int>(h.IsVisibleInPlan, TPSelected))->setChecked(true);
  PlanList = new QListWidget(visible);
  PlanList->setObjectName(QStringLiteral("PlanList"));
  for (int p = 0; p < doc.timingPlanCount(); ++p) {
    auto* item = new QListWidgetItem(propertiesPlanText(doc.NetworkTimingPlan[size_t(p)]), PlanList);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    // Checked from the log whichever button is chosen, because Apply stores the checks in every
    // case; left blank, they would wipe the log's selection of plans.
    item->setCheckState(log_.MyApplicableTimingPlans.IncludesTimingPlan(p) ? Qt::Checked : Qt::Unchecked);
  }
  visibleLayout->addWidget(PlanList);
  connect(VisibleGroup, &QButtonGroup::idClicked, this, [this] { visibleClicked(); });
  visibleClicked();
  layout->addWidget(visible);

  // Origin.
  OriginLabel = new QLabel(TripLogOriginText(log_), this);
  OriginLabel->setObjectName(QStringLiteral("OriginLabel"));
  OriginLabel->setWordWrap(true);
  OriginLabel->setFrameShape(QFrame::Panel);
  // Needed for the yellow background below: a label does not otherwise paint its window colour.
  OriginLabel->setAutoFillBackground(true);
  if (!log_.IsSourceVerified()) {
    QPalette p = OriginLabel->palette();
    p.setColor(QPalette::Window, Qt::yellow);
    OriginLabel->setPalette(p);
  }
  layout->addWidget(OriginLabel);

  using R = TDialogButtonRole;
  layout->addLayout(
      DialogButtonRow(this,
                      {{QStringLiteral("OK"), R::Accept},
                       {QStringLiteral("Cancel"), R::Reject},
                       {QStringLiteral("Apply"), R::Action, &ApplyButton, "ApplyButton", [this] { Apply(); }},
                       {QStringLiteral("&Help"), R::Help}},
                      kTripLogPropertiesHelpContext));
  ApplyButton->setToolTip(QStringLiteral("Apply the Changes Now"));
}

void TTripPropertiesForm::SetChosenColor(uint32_t Color) {
  // color_ is the value Apply stores; the button's background merely shows it.
  color_ = Color;
  ColorButton->setStyleSheet(QStringLiteral("background-color: %1").arg(ColorFromTColor(Color).name()));
}

void TTripPropertiesForm::typeClicked() {
  // A colour chosen as an override survives a change of type.
  if (!OverrideColor->isChecked()) SetChosenColor(propertiesTypeColor(TypeGroup->checkedId()));
}

void TTripPropertiesForm::cycleStartChanged() {
  const bool custom = CycleStartBox->currentIndex() == CycleStartBox->count() - 1;
  CustomDate->setEnabled(custom);
  CustomTime->setEnabled(custom);
}

// The list is disabled but not cleared, so its checks are still there when the third button is
// chosen again.
void TTripPropertiesForm::visibleClicked() { PlanList->setEnabled(VisibleGroup->checkedId() == TPSelected); }

// Writes the controls to the log, or returns false with the log untouched when a number is out of
// range. Both numbers are checked before anything is written, so there is no half-applied state.
bool TTripPropertiesForm::Apply() {
  for (TScaledNumberEdit* e : {TimeShift, LineWidth}) {
    if (e->IsValidValue()) continue;
    MessageRequest request;
    request.title = windowTitle();
    request.text = QStringLiteral("%1 must be a number from %2 to %3.")
                       .arg(e == TimeShift ? QStringLiteral("The time shift") : QStringLiteral("The line width"),
                            TScaledNumberEdit::DisplayText(e->MinValue * e->ScaleFactor, e->Decimals),
                            TScaledNumberEdit::DisplayText(e->MaxValue * e->ScaleFactor, e->Decimals));
    request.type = mtError;
    request.buttons = mbOK;
    messageSink().notify(request);
    e->setFocus();
    return false;
  }
  // After the checks, so that a refused Apply leaves no undo step, and before the first write, so
  // that the step can hold the old values. Each successful Apply adds a step of its own.
  DocumentUndoList().Add(std::make_unique<TUndoChangeTripLog>(log_));
  TTripLogHeader& h = log_.Header;
  h.Name.set(NameEdit->text());  // cut to 63 bytes at a character boundary
  log_.Notes = NotesEdit->toPlainText().toUtf8();
  h.TripLogType = TTripLogType(std::clamp(TypeGroup->checkedId(), 0, 3));
  h.TripLogPeriod = uint8_t(std::clamp(PeriodBox->currentIndex(), 0, kTripLogPeriodCount - 1));
  h.TimeAdvance = float(TimeShift->Value());
  // The byte is built anew from the three boxes, so a further display option would need its own
  // term here to survive an Apply.
  h.DisplayOptions = uint8_t((OverrideColor->isChecked() ? DOSpecialColor : 0) |
                             (OverrideLineWidth->isChecked() ? DOSpecialLineWidth : 0) |
                             (ColoredPoints->isChecked() ? DOSpeedColoredPoints : 0));
  // Without the override the stored colour keeps its earlier value, whereas the line width below
  // is stored in either case.
  if (OverrideColor->isChecked()) h.SpecialColor = int32_t(color_);
  h.SpecialLineWidth = float(LineWidth->Value());

  const int entry = CycleStartBox->currentIndex();
  const bool custom = entry == CycleStartBox->count() - 1;
  h.OverrideStartCycleTime = entry != 0;
  // Entry 0 turns the override off, yet a start later than the floor is still written from the
  // pickers. The flag, not the value, tells whether the start is an override.
  if (custom || (entry == 0 && h.EffStartCycleTime > kCustomTimeFloorDays)) {
    // The pickers' local time; an earlier custom time stays when "(as
    // recorded)" is chosen, so that "Custom time..." shows it again.
    const QTime t = CustomTime->time();
    // Rebuilt from whole seconds: the pickers may carry milliseconds that their format does not
    // show, so 14:05:09.730 becomes 14:05:09.
    const TDateTime local = QDateTimeToDateTime(QDateTime(CustomDate->date(), QTime(t.hour(), t.minute(), t.second())));
    h.EffStartCycleTime = GpsGeodesy::GetUTCFromLocalTime(local);
  } else if (entry == 0) {
    // Nothing above the floor was set before, so there is no custom time to keep.
    h.EffStartCycleTime = 0;
  } else {
    // Plan entries start at 1 in the box and at 0 in the document: entry 2 takes the start of plan
    // 1.
    h.EffStartCycleTime = Doc().NetworkTimingPlan[size_t(entry - 1)].SynchedDateTime;
  }
  // Has to follow the writes above, because the seconds depend on the cycle start just settled.
  log_.SetSecondsFromCycleStartTime();
  h.IsVisibleInPlan = TTripLogTimingPlanIndex(std::clamp(VisibleGroup->checkedId(), 0, 2));
  // Emptied first, since the loop only adds plans; one that was unchecked would otherwise remain.
  log_.MyApplicableTimingPlans.SelectedTimingPlans.clear();
  for (int p = 0; p < PlanList->count(); ++p)
    if (PlanList->item(p)->checkState() == Qt::Checked) log_.MyApplicableTimingPlans.AddTimingPlan(p);

  // Sent once all fields are written, so that listeners reading the log find the new values.
  emit ChangeNotifier().TripLogChanged(&log_, TripLogChange::Row, nullptr);
  log_.InvalidateAffectedWindows(this, false);
  Doc().DocumentSaved = false;
  applied_ = true;
  return true;
}

void TTripPropertiesForm::accept() {
  // After a refused value the dialog stays open, with the focus on the field concerned.
  if (Apply()) QDialog::accept();
}
