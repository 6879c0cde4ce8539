/*
 * Defines four dialogs that summarise one measured quantity over a list of trip runs: start-up
 * lost time, link distance, travel time and link speed. Each constructor sets the direction, then
 * the texts, then the rows, and calls FormCreate last, with those already in place. The overrides
 * give the base form what differs between the dialogs: the intersection to name, the value of one
 * row, the wording of the summarised value and the remembered summary choice. Three of them read a
 * row's value from an array in its trip log through a shared bounds-checked helper, while the
 * speed dialog has it computed from the log.
 */
#include "analysis/windows/TripLinkValueForms.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTreeWidget>

#include "diagram/Scales.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/VoVars.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogLinkValues.h"

namespace {

// Gives an empty string when there is no node or the node has no parameters, so callers can pass
// on a missing neighbour unchecked.
QString nameOf(IntersectionLink* node) {
  return node && node->IntersectionParameters ? node->IntersectionParameters->NameOfIntAndID() : QString();
}

// Slot 0 of NextIntersect is the right neighbour and slot 1 the left; any other direction, like a
// null node, gives null.
IntersectionLink* neighbour(IntersectionLink* node, DirectionIndex direction) {
  if (!node) return nullptr;
  if (direction == DIRight) return node->NextIntersect[0];
  if (direction == DILeft) return node->NextIntersect[1];
  return nullptr;
}

// The element [run] of a row's trip log's array, 0 when it is not there.
template <class Array>
double element(const TTripSelectionForm& form, int Row, Array array) {
  // The negative test must come before the cast, since -1 as a size_t would become a huge index.
  // The run is checked the same way below, so a row without a log, without a run or past the
  // array's end counts as 0.
  if (Row < 0 || size_t(Row) >= form.Rows().size()) return 0;
  const TTripLogListRow& r = form.Rows()[size_t(Row)];
  const int run = RunOfRow(r);
  if (!r.Log || run < 0) return 0;
  const auto& values = array(*r.Log);
  return size_t(run) < values.size() ? double(values[size_t(run)]) : 0;
}

// Each dialog remembers its own summary choice for the session.
int& startUpChoice() {
  // Returned by reference so that the setter can assign through it. The value starts at 0 and is
  // shared by every instance of the dialog, so it outlives a closed window but not the program.
  static int c = 0;
  return c;
}
int& distanceChoice() {
  static int c = 0;
  return c;
}
int& offsetChoice() {
  static int c = 0;
  return c;
}
int& speedChoice() {
  static int c = 0;
  return c;
}

void setTexts(TTripSelectionForm& f, const char* caption, const char* valueLabel, const char* tableLabel,
              const char* column) {
  f.setWindowTitle(QString::fromLatin1(caption));
  f.CurrentValueLabel->setText(QString::fromLatin1(valueLabel));
  f.TableLabel->setText(QString::fromLatin1(tableLabel));
  // Only the last column's heading differs between the dialogs, hence the count less one.
  f.TripLogList->headerItem()->setText(kTripSelectionColumnCount - 1, QString::fromLatin1(column));
}

}  // namespace

// ---------------------------------------------------------------------------

TTripStartUpLostTimeForm::TTripStartUpLostTimeForm(QWidget* Owner, DirectionIndex Direction)
    : TTripSelectionForm(Owner) {
  setObjectName(QStringLiteral("TripStartUpLostTimeForm"));
  // Must be set before StartUpLostTimeRows reads it below.
  MyDirection = Direction;
  setTexts(*this, "Start Up Lost Time from ", "Start Up Lost Time of %d selected trip logs:",
           "Set Start Up Lost Time from x to the summary of these trips:", "Start Up Lost Time");
  // The longer label leaves the value less room.
  CurrentValue->setFixedWidth(115);
  HelpContext = 9;
  SetRows(StartUpLostTimeRows(MyDirection));
  FormCreate();
}
// Names the edited intersection itself, where the other three dialogs name a neighbour.
QString TTripStartUpLostTimeForm::GetTargetName(IntersectionLink* EditIntersect) { return nameOf(EditIntersect); }
QString TTripStartUpLostTimeForm::GetSummaryText() { return QString::asprintf("%.1f seconds", GetSummarizedValue()); }
double TTripStartUpLostTimeForm::GetRunValue(int Row) {
  // A direction beyond DILeft gives 0 here, before it can be used as an array index.
  if (MyDirection > DILeft) return 0;
  // The lambda's reference return type matters: with a plain auto the whole array would be copied
  // for each row read.
  return element(
      *this, Row, [this](const TTripLog& l) -> const auto& { return l.StartUpLostTime[MyDirection]; });
}
int TTripStartUpLostTimeForm::GetSummaryTypeIndex() { return startUpChoice(); }
void TTripStartUpLostTimeForm::SetSummaryTypeIndex(int Value) { startUpChoice() = Value; }

// ---------------------------------------------------------------------------

TTripDistanceForm::TTripDistanceForm(QWidget* Owner) : TTripSelectionForm(Owner) {
  setObjectName(QStringLiteral("TripDistanceForm"));
  // The direction is fixed because a run has a single distance along the link; the left neighbour
  // is the one named.
  MyDirection = DILeft;
  setTexts(*this, "Travel Distance to ", "travel distance of %d selected trip logs:",
           "Set travel distance from x to the summary of these trips:", "Travel distance");
  HelpContext = 25;
  SetRows(DistanceRows());
  FormCreate();
}
QString TTripDistanceForm::GetTargetName(IntersectionLink* EditIntersect) {
  return nameOf(neighbour(EditIntersect, DILeft));
}
QString TTripDistanceForm::GetSummaryText() {
  QString text;
  GetDistanceString(0, text, GetSummarizedValue());
  return text;
}
double TTripDistanceForm::GetRunValue(int Row) {
  return element(
      *this, Row, [](const TTripLog& l) -> const auto& { return l.DistanceAlongLink; });
}
int TTripDistanceForm::GetSummaryTypeIndex() { return distanceChoice(); }
void TTripDistanceForm::SetSummaryTypeIndex(int Value) { distanceChoice() = Value; }

// ---------------------------------------------------------------------------

TTripOffsetForm::TTripOffsetForm(QWidget* Owner, DirectionIndex Direction) : TTripSelectionForm(Owner) {
  setObjectName(QStringLiteral("TripOffsetForm"));
  MyDirection = Direction;
  setTexts(*this, "Travel Time to ", "travel time of %d selected trip logs:",
           "Set offset relative to x to the summary of these trips:", "Travel Time");
  HelpContext = 28;
  SetRows(OffsetRows(MyDirection));
  FormCreate();
}
QString TTripOffsetForm::GetTargetName(IntersectionLink* EditIntersect) {
  // Looks on the opposite side to MyDirection, whereas the speed dialog looks along MyDirection
  // itself.
  return nameOf(neighbour(EditIntersect, OppositeDirection[MyDirection]));
}
QString TTripOffsetForm::GetSummaryText() { return QString::asprintf("%.1f seconds", GetSummarizedValue()); }
double TTripOffsetForm::GetRunValue(int Row) {
  if (MyDirection > DILeft) return 0;
  // The log holds times as fractions of a day, and 86400 turns them into seconds: 0.0005 becomes
  // 43.2. A missing value stays 0.
  return 86400 * element(
                     *this, Row, [this](const TTripLog& l) -> const auto& { return l.TimeAlongLink[MyDirection]; });
}
int TTripOffsetForm::GetSummaryTypeIndex() { return offsetChoice(); }
void TTripOffsetForm::SetSummaryTypeIndex(int Value) { offsetChoice() = Value; }

// ---------------------------------------------------------------------------

TTripSpeedForm::TTripSpeedForm(QWidget* Owner, bool ForLinkColor, DirectionIndex Direction)
    : TTripSelectionForm(Owner) {
  setObjectName(QStringLiteral("TripSpeedForm"));
  MyDirection = Direction;
  setTexts(*this, "Travel Speed from ", "travel speed of %d selected trip logs:",
           "Set travel speed to x to the summary of these trips:", "Avg Link Speed");
  if (ForLinkColor) {
    // Rewords the label setTexts has just set, so it has to follow that call. Only the first match
    // is replaced: "Set travel speed to x" becomes "Set travel speed-based link color to x".
    QString label = TableLabel->text();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("speed"), QRegularExpression::CaseInsensitiveOption).match(label);
    if (m.hasMatch()) label.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("speed-based link color"));
    TableLabel->setText(label);
  }
  HelpContext = 33;
  SetRows(SpeedRows(MyDirection));
  FormCreate();
}
QString TTripSpeedForm::GetTargetName(IntersectionLink* EditIntersect) {
  return nameOf(neighbour(EditIntersect, MyDirection));
}
QString TTripSpeedForm::GetSummaryText() {
  QString text;
  GetSpeedString(text, GetSummarizedValue());
  return text;
}
double TTripSpeedForm::GetRunValue(int Row) {
  // The row is checked here because the speed comes from RunSpeedMph and not from an array that
  // element could read.
  if (Row < 0 || size_t(Row) >= Rows().size()) return 0;
  const TTripLogListRow& r = Rows()[size_t(Row)];
  return r.Log ? RunSpeedMph(*r.Log, MyDirection, RunOfRow(r)) : 0;
}
int TTripSpeedForm::GetSummaryTypeIndex() { return speedChoice(); }
void TTripSpeedForm::SetSummaryTypeIndex(int Value) { speedChoice() = Value; }
