/*
 * Builds three modal dialogs and does the work behind them: limits and texts for a new
 * intersection's distance, the recalculation of stored distances, and a signed ID step. Distances
 * are held in feet throughout; TScaledNumberEdit alone converts between feet and the unit on
 * screen. DistanceDialogSetup() computes the limits, Apply() loads them into the dialog, and the
 * result is read back only after the dialog is accepted and the entry is valid. The recalculation
 * gathers its changes before it writes the first one, so that one undo snapshot can hold the old
 * state.
 */
#include "shell/SmallDialogs.h"

#include <QCheckBox>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"
#include "platform/Help.h"
#include "platform/widgets/DialogButtonRow.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/MainWindow.h"
#include "triplog/GeographUtils.h"

namespace {

// Indexed by the integer value of DistUnitIndex, so the order here must follow that enum.
const char* const kDistanceUnitNames[kDistUnitCount] = {"feet", "yards", "miles", "meters", "kilometers"};

int runModal(QDialog& dialog) { return ExecDialog(dialog); }

QWidget* mainWindow(QWidget* owner) { return owner ? owner : MainWindowWidget(); }

// Returns a reference, so callers can assign through it; they must first make sure that
// IntersectionParameters is not null.
float& distanceOf(IntersectionLink* n) { return n->IntersectionParameters->Static.IntersectionWide.Distance; }

}  // namespace

// ---------------------------------------------------------------------------
// Scaled numeric edit

TScaledNumberEdit::TScaledNumberEdit(QWidget* parent) : QLineEdit(parent) {
  auto* v = new QDoubleValidator(this);
  v->setNotation(QDoubleValidator::StandardNotation);
  // The C locale makes the point the decimal sign, as in DisplayText() and Value(); under a locale
  // with a decimal comma the edit's own text could be refused. The validator gets no range, which
  // is left to IsValidValue().
  v->setLocale(QLocale::c());
  setValidator(v);
}

QString TScaledNumberEdit::DisplayText(double shown, int decimals) {
  QString s = QString::number(shown, 'f', std::max(decimals, 0));
  // Only text with a point is trimmed: 12.50 becomes 12.5 and 100.0 becomes 100, but 100 shown
  // with no decimals must not shrink to 1.
  if (s.contains(QLatin1Char('.'))) {
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  }
  return s;
}

// The text holds the rounded number, so Value() may return slightly less or more: with a factor of
// 1/5280 and 4 decimals, 100 is shown as 0.0189 and reads back as about 99.79.
void TScaledNumberEdit::SetValue(double baseValue) { setText(DisplayText(baseValue * ScaleFactor, Decimals)); }

double TScaledNumberEdit::Value() const {
  bool ok = false;
  const double shown = QLocale::c().toDouble(text().trimmed(), &ok);
  // A zero factor also gives 0 instead of a division by zero. As 0 can be a real entry too,
  // IsValidValue() is what tells the two apart.
  return ok && ScaleFactor != 0 ? shown / ScaleFactor : 0.0;
}

bool TScaledNumberEdit::IsValidValue() const {
  bool ok = false;
  QLocale::c().toDouble(text().trimmed(), &ok);
  if (!ok) return false;
  const double v = Value();
  // The shown text is rounded to the decimals: compare at that precision.
  const double slack = 0.5 * std::pow(10.0, -Decimals) / (ScaleFactor != 0 ? ScaleFactor : 1.0);
  // The slack is half of the last shown digit, in base units. With one decimal and a factor of 1
  // it is 0.05, so a maximum of 99.96, shown as 100, still accepts 100. The last test refuses an
  // empty range that the slack would otherwise open: limits 0.1 and 0.08 would let 0.1 through.
  return std::isfinite(v) && v >= MinValue - slack && v <= MaxValue + slack && MinValue <= MaxValue;
}

// ---------------------------------------------------------------------------
// Distance of a new intersection

TDistanceDialogSetup DistanceDialogSetup(DistUnitIndex unit, const QString& leftNameAndID, double rightDistanceFeet) {
  TDistanceDialogSetup s;
  // An index at or past the end of the table falls back to 0, feet.
  const int u = int(unit) < kDistUnitCount ? int(unit) : 0;
  const QString unitName = QString::fromLatin1(kDistanceUnitNames[u]);
  s.ScaleFactor = DistanceFactorOf(DistUnitIndex(u));
  // One decimal of a mile is a step of 528 feet, too coarse for a street; four decimals bring it
  // down to about half a foot.
  s.Decimals = (DistUnitIndex(u) == DistUnitIndex::mile || DistUnitIndex(u) == DistUnitIndex::kmeter) ? 4 : 1;
  s.Prompt = Format(QStringLiteral("Distance (%s) from \"%s\":"), {unitName, leftNameAndID});
  // The right intersection keeps at least the least distance: the box offers
  // only what the new intersection can be given.
  s.MaxFeet = rightDistanceFeet - kMinimumIntersectionDistanceFeet;
  // A right distance of 500 feet gives a maximum of 499.9, a first offer of 250 and, in feet, the
  // text "[0.1 ... 499.9] feet". Each * in the format takes the decimals passed just before its
  // number.
  s.InitialFeet = rightDistanceFeet / 2;
  s.RangeText = Format(QStringLiteral("[%.*f ... %.*f] %s"),
                       {s.Decimals, s.MinFeet * s.ScaleFactor, s.Decimals, s.MaxFeet * s.ScaleFactor, unitName});
  // A right distance of 0 gives a maximum of -0.1 and so no usable range. Apply() does not read
  // this flag; the edit refuses such a range by comparing its own limits.
  s.RangeUsable = std::isfinite(rightDistanceFeet) && s.MaxFeet >= s.MinFeet;
  return s;
}

TGetNumberDlg::TGetNumberDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Enter Distance"));
  setObjectName(QStringLiteral("GetNumberDlg"));
  auto* layout = new QVBoxLayout(this);
  Prompt = new QLabel(this);
  Prompt->setWordWrap(true);
  AcceptRange = new QLabel(this);
  TheNumber = new TScaledNumberEdit(this);
  TheNumber->setMaxLength(7);
  layout->addWidget(Prompt);
  layout->addWidget(TheNumber);
  layout->addWidget(AcceptRange);
  using R = TDialogButtonRole;
  layout->addLayout(DialogButtonRow(
      this, {{QStringLiteral("OK"), R::Accept, &OKBtn, nullptr,
              [this] {
                if (TheNumber->IsValidValue()) accept();
              }},
             {QStringLiteral("Cancel"), R::Reject, &CancelBtn},
             {QStringLiteral("&Help"), R::Help, &HelpBtn, nullptr, [this] { ShowHelpContext(HelpContext); }}}));
  // Connected after the button row has filled OKBtn, which updateOK() dereferences.
  connect(TheNumber, &QLineEdit::textChanged, this, [this] { updateOK(); });
  setProperty("HelpContext", HelpContext);  // for F1
}

void TGetNumberDlg::updateOK() { OKBtn->setEnabled(TheNumber->IsValidValue()); }

void TGetNumberDlg::Apply(const TDistanceDialogSetup& s) {
  // The Help button reads the member and F1 the property, so both have to change together.
  HelpContext = kNewIntersectionDistanceHelpContext;
  setProperty("HelpContext", HelpContext);
  Prompt->setText(s.Prompt);
  AcceptRange->setText(s.RangeText);
  // Factor, decimals and limits go in before SetValue(), which formats with the first two and,
  // through textChanged, has the entry checked against the limits.
  TheNumber->ScaleFactor = s.ScaleFactor;
  TheNumber->Decimals = s.Decimals;
  TheNumber->MinValue = s.MinFeet;
  TheNumber->MaxValue = s.MaxFeet;
  TheNumber->SetValue(s.InitialFeet);
  // Needed even after SetValue(): textChanged is not sent when the new text equals the old, while
  // the limits may have changed.
  updateOK();
}

bool TGetNumberDlg::GetNewIntersectionDistance(IntersectionLink* LeftIntersect, IntersectionLink* RightIntersect,
                                               float& NewDistance, QWidget* owner) {
  // Must come before distanceOf(), which follows these pointers without a check.
  if (!LeftIntersect || !RightIntersect || !LeftIntersect->IntersectionParameters ||
      !RightIntersect->IntersectionParameters)
    return false;
  TGetNumberDlg dialog(mainWindow(owner));
  const DistUnitIndex unit = DistUnitIndex(Preferences().UnitsOfMeasure.DistanceUnit);
  dialog.Apply(
      DistanceDialogSetup(unit, LeftIntersect->IntersectionParameters->NameOfIntAndID(), distanceOf(RightIntersect)));
  // A value outside the range (also the empty range of two intersections at
  // one place) cannot be confirmed.
  if (runModal(dialog) != QDialog::Accepted || !dialog.TheNumber->IsValidValue()) return false;
  NewDistance = float(dialog.TheNumber->Value());
  return true;
}

// ---------------------------------------------------------------------------
// Recalculating all distances

double TGeographicDistances::Distance(const TDiagramRoute& route1, const TDiagramRoute& route2, IntersectionLink& node1,
                                      IntersectionLink& node2) {
  return GetGPSDistance(route1, route2, node1, node2);
}

IIntersectionDistances& GeographicDistances() {
  static TGeographicDistances distances;
  return distances;
}

// Works in two passes: the first walks the diagrams and only notes what would change, the second
// writes. Until the undo snapshot is taken no distance has been touched, and a run without changes
// leaves the undo list and the saved state alone.
int ResetAllDistances(bool limitRecalculation, TUndoList* undo, IIntersectionDistances& distances) {
  struct Change {
    IntersectionLink* Node;
    float Distance;
  };
  std::vector<Change> changes;
  std::vector<TDiagramRoute*> touched;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    IntersectionLink* first = route->FirstIntersect[0];
    if (!first) continue;
    // Starts at the second intersection because a distance is stored at the intersection it leads
    // to, measured from the one before; the first has none before it.
    for (IntersectionLink* n = first->NextIntersect[0]; n; n = n->NextIntersect[0]) {
      IntersectionLink* prev = n->NextIntersect[1];
      if (!prev || !n->IntersectionParameters) continue;
      const double distance = distances.Distance(*route, *route, *prev, *n);
      // Written as a negated test so that NaN is skipped too; distance <= 0 would let it pass.
      if (!(distance > 0) || !std::isfinite(distance)) continue;
      // With 500 stored, a computed 480 is skipped, as a bend makes the street longer than the
      // straight line, while 520 replaces it. Without the limit a result equal to the stored one
      // is also noted and counted.
      if (limitRecalculation && !(distance > distanceOf(n))) continue;
      changes.push_back({n, float(distance)});
      // Routes are walked one after another, so comparing with the last entry is enough to list
      // each one once per visit.
      if (touched.empty() || touched.back() != route) touched.push_back(route);
    }
  }
  if (changes.empty()) return 0;
  // One snapshot of every distance restores the whole recalculation; one per
  // changed intersection would push the user's earlier undo steps (and the
  // first snapshots themselves) off the bounded list.
  if (undo) undo->Add(std::make_unique<TUndoResetDistances>());
  for (const Change& c : changes) distanceOf(c.Node) = c.Distance;
  DocumentContext::instance().DocumentSaved = false;
  for (TDiagramRoute* route : touched) route->DgmState |= kDgmStateLayoutChanged;
  return int(changes.size());
}

TResetDistanceForm::TResetDistanceForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Recalculate All Distances"));
  setObjectName(QStringLiteral("ResetDistanceForm"));
  auto* layout = new QVBoxLayout(this);
  ExplanationLabel = new QLabel(
      QStringLiteral("You have changed the geographic coordinates of multiple intersections.\n\nWould you like to "
                     "recalculate all the distances between intersections using these geographic coordinates?\n\n"
                     "Click \"Yes\" if you're confident that these geographic coordinates are correct and applied to "
                     "the appropriate intersections."),
      this);
  ExplanationLabel->setWordWrap(true);
  LimitRecalculation = new QCheckBox(
      QStringLiteral("Reset distances only where the calculated straight-line distance is greater than the distance "
                     "already specified"),
      this);
  // Starts checked, so a plain Yes can raise distances but not lower them.
  LimitRecalculation->setChecked(true);
  LimitRecalculationLabel = new QLabel(
      QStringLiteral("(Check this box if you've specified distances for streets with bends.  Uncheck this box if you "
                     "haven't specified any distances yet or if all your streets are straight.)"),
      this);
  LimitRecalculationLabel->setWordWrap(true);
  layout->addWidget(ExplanationLabel);
  layout->addWidget(LimitRecalculation);
  layout->addWidget(LimitRecalculationLabel);
  layout->addLayout(DialogButtonRow(this, {{QStringLiteral("&Yes"), TDialogButtonRole::Accept, &YesBtn},
                                           {QStringLiteral("&No"), TDialogButtonRole::Reject, &NoBtn}}));
}

int OfferToResetAllDistances(QWidget* owner, TUndoList* undo, IIntersectionDistances& distances) {
  if (Diagrams().IsEmpty()) return 0;
  TResetDistanceForm dialog(mainWindow(owner));
  if (runModal(dialog) != QDialog::Accepted) return 0;
  // A null list means the document's own here, whereas ResetAllDistances() takes null as no undo
  // at all.
  if (!undo) undo = &DocumentUndoList();
  const int changed = ResetAllDistances(dialog.LimitRecalculation->isChecked(), undo, distances);
  // The recalculation changes only data and flags, so the drawings are brought up to date here.
  for (int d = 0; d < Diagrams().Count(); ++d) Diagrams().At(d)->RedrawDiagram();
  return changed;
}

// ---------------------------------------------------------------------------
// Increment ID downstream

TIDIncrForm::TIDIncrForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Increment ID Downstream"));
  setObjectName(QStringLiteral("IDIncrForm"));
  auto* layout = new QVBoxLayout(this);
  MessageLabel = new QLabel(this);
  MessageLabel->setWordWrap(true);
  layout->addWidget(MessageLabel);
  auto* group = new QGroupBox(QStringLiteral("Increment Style"), this);
  auto* groupLayout = new QVBoxLayout(group);
  Increasing = new QRadioButton(QStringLiteral("&Increasing ID Numbers"), group);
  Decreasing = new QRadioButton(QStringLiteral("&Decreasing ID Numbers"), group);
  // Both buttons share the group box as parent, which makes them exclusive; SignedStep() therefore
  // needs to ask only one of them.
  Increasing->setChecked(true);
  groupLayout->addWidget(Increasing);
  groupLayout->addWidget(Decreasing);
  layout->addWidget(group);
  auto* stepRow = new QHBoxLayout;
  auto* stepLabel = new QLabel(QStringLiteral("Step Size:"), this);
  StepSize = new QSpinBox(this);
  StepSize->setRange(1, 5000);
  StepSize->setToolTip(QStringLiteral("Size of increment"));
  StepSize->setValue(1);
  stepLabel->setBuddy(StepSize);
  stepRow->addWidget(stepLabel);
  stepRow->addWidget(StepSize);
  stepRow->addStretch();
  layout->addLayout(stepRow);
  using R = TDialogButtonRole;
  layout->addLayout(DialogButtonRow(this,
                                    {{QStringLiteral("&Yes"), R::Accept, &YesBtn, nullptr,
                                      [this] {
                                        // Checks again at the click, so an empty or out-of-range
                                        // step cannot be confirmed even if the button is enabled.
                                        if (StepSize->hasAcceptableInput()) accept();
                                      }},
                                     {QStringLiteral("&No"), R::Reject, &NoBtn},
                                     {QStringLiteral("&Help"), R::Help, &HelpBtn}},
                                    kIDIncrHelpContext));
  // Yes only for a step in range; at most four digits can be typed.
  if (auto* edit = StepSize->findChild<QLineEdit*>()) {
    edit->setMaxLength(4);
    // Follows the text and not the value, so that emptying the field disables Yes at once.
    connect(edit, &QLineEdit::textChanged, this, [this] { YesBtn->setEnabled(StepSize->hasAcceptableInput()); });
  }
}

// A step of 5 gives 5 or, with Decreasing chosen, -5; it cannot be 0, as the box starts at 1.
int TIDIncrForm::SignedStep() const { return Decreasing->isChecked() ? -StepSize->value() : StepSize->value(); }
