/*
 * Builds, fills and sizes a dialog made of a message label above a read-only list of lines. The
 * checks test a movement's time against its split and, when it does not fit, append the movement
 * under a heading that names its intersection. The last heading is remembered, so entries in a row
 * share one. The label's height depends on the width, so it is worked out in the show and resize
 * events. The finished content goes to a modal box or to the global error store.
 */
#include "shell/ScrollableWarning.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "appbase/ErrorMsgUtils.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "platform/Delphi.h"
#include "platform/Help.h"
#include "platform/widgets/DialogButtonRow.h"

namespace {

// The layout margin of TopPanel; sizeLabelArea takes it off the width twice and adds it to the
// height twice, so both uses must agree.
constexpr int kTopPanelBorder = 2;

// A missing route gets an empty record. It is static because a reference to it is returned and
// must outlive the call.
const ArterialRecord& arterialOf(const TDiagramRoute* route) {
  static const ArterialRecord none{};
  return route ? route->ArterialParameters : none;
}

QString captionOf(const TDiagramRoute* route) { return route ? route->GetCaption() : QString(); }

bool validMovement(DirectionIndex d, MovementIndex m) { return int(d) < kDirectionCount && int(m) < kMovementCount; }

}  // namespace

int WrappedLabelHeight(const std::vector<MeasuredTextLine>& Lines, int LabelWidth) {
  int height = 0;
  if (LabelWidth > 0)
    for (const MeasuredTextLine& line : Lines) {
      // Rounds up: a width of 100 gives 199 / 100 = 1 row, 101 gives 200 / 100 = 2. A blank line
      // is 0 wide and gets no row, yet still counts in n below.
      const int rows = (std::max(line.Width, 0) + LabelWidth - 1) / LabelWidth;
      height += rows * line.Height;
    }
  const int n = int(Lines.size());
  if (n > 1) height = MulDiv(height, n, n - 1);
  return height;
}

int WrappedLabelHeight(const QString& Text, const QFont& Font, int LabelWidth) {
  const QFontMetrics metrics(Font);
  std::vector<MeasuredTextLine> lines;
  for (const QString& line : Text.split(QLatin1Char('\n')))
    lines.push_back({metrics.horizontalAdvance(line), metrics.height()});
  return WrappedLabelHeight(lines, LabelWidth);
}

// ---------------------------------------------------------------------------

TScrollableWarning::TScrollableWarning(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Warning"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setMinimumWidth(200);

  TopPanel = new QFrame(this);
  TopPanel->setObjectName(QStringLiteral("TopPanel"));
  auto* top = new QVBoxLayout(TopPanel);
  top->setContentsMargins(kTopPanelBorder, kTopPanelBorder, kTopPanelBorder, kTopPanelBorder);
  WarningLabel = new QLabel(QString::fromLatin1(kDefaultClearanceWarning), TopPanel);
  WarningLabel->setObjectName(QStringLiteral("WarningLabel"));
  WarningLabel->setAlignment(Qt::AlignCenter);
  WarningLabel->setWordWrap(true);
  top->addWidget(WarningLabel);

  StringList = new QPlainTextEdit(this);
  StringList->setObjectName(QStringLiteral("StringList"));
  StringList->setReadOnly(true);
  StringList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  BottomPanel = new QFrame(this);
  // The row sets OKBtn and HelpBtn through these pointers, so it must be built before OKBtn takes
  // the focus. Help reads helpContext_ when clicked and so follows a later SetHelpContext.
  BottomPanel->setLayout(
      DialogButtonRow(this,
                      {{QStringLiteral("OK"), TDialogButtonRole::Accept, &OKBtn, nullptr, [this] { done(mrOk); }},
                       {QStringLiteral("&Help"), TDialogButtonRole::Help, &HelpBtn, nullptr,
                        [this] { ShowHelpContext(helpContext_); }}},
                      0, TDialogButtonAlign::Centre));
  // The member already holds this value; the call is needed for the HelpContext property, which
  // the member's initializer does not set.
  SetHelpContext(helpContext_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(TopPanel);
  layout->addWidget(StringList, 1);
  layout->addWidget(BottomPanel);
  SetWordWrap(true);
  OKBtn->setFocus();
}

void TScrollableWarning::SetWordWrap(bool Wrap) {
  wordWrap_ = Wrap;
  StringList->setLineWrapMode(Wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TScrollableWarning::AddLine(const QString& Line) { StringList->appendPlainText(Line); }

QStringList TScrollableWarning::Lines() const {
  // Splitting an empty text would give one empty string instead of an empty list.
  if (ListIsEmpty()) return {};
  return StringList->toPlainText().split(QLatin1Char('\n'));
}

bool TScrollableWarning::ListIsEmpty() const { return StringList->document()->isEmpty(); }

void TScrollableWarning::ClearList() { StringList->clear(); }

// Emptying the list leaves the remembered headings as they were. They are dropped here, before the
// next entry, so that a refilled list starts with a heading again.
void TScrollableWarning::forgetHeadingsWhenEmpty() {
  if (!ListIsEmpty()) return;
  LastPrintedInt = nullptr;
  LastPrintedNode.reset();
}

void TScrollableWarning::ConnectingNodeNumberNotFound(int ExistingNode, int MissingConnectingNode) {
  forgetHeadingsWhenEmpty();
  // Missing nodes 7 and 9 reported in a row for node 5 share one heading. Returning to node 5
  // after another node prints it again.
  if (LastPrintedNode != ExistingNode)
    AddLine(Format(QStringLiteral("Node #%d connects to missing nodes(s):"), {ExistingNode}));
  AddLine(Format(QStringLiteral("\t#%d"), {MissingConnectingNode}));
  LastPrintedNode = ExistingNode;
}

void TScrollableWarning::listMovement(const QString& IntersectionName, TDiagramRoute* ArtFrame,
                                      IntersectionLink* Intersect, const TIntersectStaticRecord& Static,
                                      DirectionIndex Direction, MovementIndex Movement) {
  // The test for an empty list matters when Intersect is null: it then equals the reset
  // LastPrintedInt, and the movement would be listed without a heading.
  if (Intersect != LastPrintedInt || ListIsEmpty())
    AddLine(Format(QStringLiteral("\"%s\" of \"%s\""), {IntersectionName, captionOf(ArtFrame)}));
  AddLine(QStringLiteral("\t") + FullMovementName(arterialOf(ArtFrame), Static, Direction, Movement, true));
  LastPrintedInt = Intersect;
}

// Tests the records passed in, not those stored in the intersection. A clearance of 5 s with a
// DeltaTime of 1.5 is tested as 6.5 s. A direction or movement out of range passes and lists
// nothing.
bool TScrollableWarning::ClearanceTimeChangeOK(float DeltaTime, TDiagramRoute* ArtFrame, IntersectionLink* Intersect,
                                               const TIntersectStaticRecord& EditIntStaticParam,
                                               const TIntersectTimingPlanRecord& EditIntTimingPlanParam,
                                               DirectionIndex Direction, MovementIndex Movement) {
  forgetHeadingsWhenEmpty();
  if (!validMovement(Direction, Movement)) return true;
  const double clearance =
      MovementClearanceTime(EditIntStaticParam.ApproachData[Direction].MovementData[Movement]) + DeltaTime;
  const double cycle = DocumentContext::instance().currentTimingPlan().CycleLength;
  const bool overridden = EditIntTimingPlanParam.ApproachData[Direction].MovementData[Movement].MovementTimingOptions &
                          kMovementOptionClearanceOverrides;
  if (overridden || ClearanceTimeOK(GetCrossingInstance(ArtFrame, Intersect), arterialOf(ArtFrame), EditIntStaticParam,
                                    cycle, EditIntTimingPlanParam, Direction, Movement, clearance))
    return true;
  listMovement(EditIntStaticParam.IntersectionWide.NameOfInt.get(), ArtFrame, Intersect, EditIntStaticParam, Direction,
               Movement);
  return false;
}

bool TScrollableWarning::SplitsChangeOK(float DeltaTime, TDiagramRoute* ArtFrame, IntersectionLink* Intersect,
                                        DirectionIndex Direction, MovementIndex Movement) {
  forgetHeadingsWhenEmpty();
  if (!validMovement(Direction, Movement) || !Intersect || !Intersect->IntersectionParameters) return true;
  const TIntersectionParameters& ip = *Intersect->IntersectionParameters;
  const DocumentContext& d = DocumentContext::instance();
  // A negative index becomes a huge size_t, so the bound check that follows catches it too.
  const size_t plan = size_t(d.currentTimingPlanIndex());
  // An intersection without a record for the plan has no split to exceed.
  if (plan >= ip.TimingPlan.size()) return true;
  const TIntersectTimingPlanRecord& rec = ip.TimingPlan[plan];
  // The lengthened minimum split goes through the same test as a clearance time: 20 s with a
  // DeltaTime of 2.5 is tested as 22.5 s.
  const double time = double(ip.Static.ApproachData[Direction].MovementData[Movement].MinimumSplit) + DeltaTime;
  const bool overridden =
      rec.ApproachData[Direction].MovementData[Movement].MovementTimingOptions & kMovementOptionMinimumSplitOverrides;
  if (overridden || ClearanceTimeOK(GetCrossingInstance(ArtFrame, Intersect), arterialOf(ArtFrame), ip.Static,
                                    d.currentTimingPlan().CycleLength, rec, Direction, Movement, time))
    return true;
  listMovement(ip.Static.IntersectionWide.NameOfInt.get(), ArtFrame, Intersect, ip.Static, Direction, Movement);
  return false;
}

// Tests no times: the caller decides that the movement belongs in the list. An entry that follows
// one of the same intersection goes under the heading already there, whichever method wrote it.
void TScrollableWarning::SplitsForUnusedMovement(TDiagramRoute* ArtFrame, IntersectionLink* Intersect,
                                                 DirectionIndex Direction, MovementIndex Movement) {
  forgetHeadingsWhenEmpty();
  if (!validMovement(Direction, Movement) || !Intersect || !Intersect->IntersectionParameters) return;
  const TIntersectionParameters& ip = *Intersect->IntersectionParameters;
  listMovement(ip.NameOfIntAndID(), ArtFrame, Intersect, ip.Static, Direction, Movement);
}

// The member hides the free function of the same name, hence the :: on both calls. An empty label
// is left out, but the list is stored in any case.
void TScrollableWarning::SetGlobalErrorMsg(const QString& Location, int Code) {
  if (!WarningLabel->text().isEmpty())
    ::SetGlobalErrorMsg(WarningLabel->text(), Location, kUnspecificErrorCode, helpContext_, mtWarning);
  ::SetGlobalErrorMsg(StringList->toPlainText(), Location, -Code, helpContext_, mtWarning);
}

void TScrollableWarning::showEvent(QShowEvent* event) {
  // Decided at each show, because SetWordWrap changes only the wrap mode and not the scroll bar.
  StringList->setHorizontalScrollBarPolicy(wordWrap_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
  TopPanel->setVisible(!WarningLabel->text().isEmpty());
  QDialog::showEvent(event);
  sizeLabelArea();
  // The list opens at its first line, however its lines were added (each
  // added line scrolls a list that shows its end).
  StringList->moveCursor(QTextCursor::Start);
  StringList->ensureCursorVisible();
  StringList->verticalScrollBar()->setValue(StringList->verticalScrollBar()->minimum());
}

void TScrollableWarning::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  sizeLabelArea();
}

void TScrollableWarning::sizeLabelArea() {
  if (TopPanel->isHidden()) return;
  const int labelWidth = TopPanel->width() - 2 * kTopPanelBorder;
  const int height = WrappedLabelHeight(WarningLabel->text(), WarningLabel->font(), labelWidth);
  // A height of 0, from an empty text or a panel no wider than its margins, leaves the panel's
  // height as it was.
  if (height > 0) TopPanel->setFixedHeight(height + 2 * kTopPanelBorder);
}

// ---------------------------------------------------------------------------

bool ScrollableWarningPresenter::ShowModal(const QString& Label, const QStringList& Lines, int HelpContext) {
  if (!mainWindow_) return false;
  TScrollableWarning box(mainWindow_);
  for (const QString& line : Lines) box.AddLine(line);
  box.StringList->moveCursor(QTextCursor::Start);
  box.WarningLabel->setText(Label);
  // A caller without a page of its own keeps the box's: its Help never says
  // that no help is available.
  if (HelpContext > 0) box.SetHelpContext(HelpContext);
  // How the box was closed is not looked at: the result true only means that it was shown.
  box.exec();
  return true;
}
