/*
 * Edits one user-defined report column: its label, options and formula. EditReportExpression fills
 * the form with SetDialogData, runs it, and copies the widgets back with GetDialogData only after
 * OK, which accept() lets through only when ValidateColumn finds no problem. Radio groups are kept
 * as vectors whose order is the stored option value, so checkedIndex and check convert between the
 * two. Double clicks and drops from the two lists both end in InsertColumn or InsertFunction,
 * which write at the editor's caret.
 */
#include "analysis/windows/ReportExpressionForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QSyntaxHighlighter>
#include <QTabWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include "analysis/RPNExpression.h"
#include "analysis/ReportExpression.h"
#include "analysis/ReportQuantities.h"
#include "analysis/windows/ExpressionEditAdapters.h"
#include "analysis/windows/PositionMsgDlg.h"
#include "appbase/HookSlots.h"
#include "diagram/windows/WindowPositions.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogButtonRow.h"
#include "platform/widgets/DialogRunner.h"

namespace {

constexpr int kSuggestedWidth = 468;
constexpr int kSuggestedHeight = 458;
// The row's text is a description, so the symbol to insert is kept beside it under this role.
constexpr int kSymbolRole = Qt::UserRole + 1;

// The page shown last, for the next opening while the program runs.
int& rememberedPage() {
  static int page = 0;
  return page;
}

int runReportModal(QDialog& dialog) { return ExecDialog(dialog); }

// Comments olive italic, numbers navy, symbols blue, reserved words bold.
class FormulaHighlighter : public QSyntaxHighlighter {
 public:
  FormulaHighlighter(QTextDocument* document, const QStringList& reserved)
      : QSyntaxHighlighter(document), reserved_(reserved) {
    comment_.setForeground(QColor(128, 128, 0));
    comment_.setFontItalic(true);
    number_.setForeground(QColor(0, 0, 128));
    symbol_.setForeground(QColor(0, 0, 255));
    reservedWord_.setFontWeight(QFont::Bold);
  }

 protected:
  // Qt calls this for one line of the formula at a time. No state is carried between lines, so
  // each is coloured on its own. Every branch either returns or moves i forward, which is what
  // ends the loop.
  void highlightBlock(const QString& text) override {
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
      const QChar c = text[i];
      // Tested before the symbols, or the slashes would be coloured as two operators. The rest of
      // the line is comment, so scanning stops.
      if (c == u'/' && i + 1 < n && text[i + 1] == u'/') {
        setFormat(i, n - i, comment_);
        return;
      }
      // A point starts a number only when a digit follows, so ".5" is a number and a lone "."
      // falls through to the symbols.
      if (IsAsciiDigit(c) || (c == u'.' && i + 1 < n && IsAsciiDigit(text[i + 1]))) {
        int k = i;
        while (k < n && (IsAsciiDigit(text[k]) || text[k] == u'.')) ++k;
        // The exponent joins the number only if a digit follows the letter and its optional sign.
        // "2e+3" is one number, while in "2e+x" only "2" is, and scanning resumes at "e" as a
        // word.
        if (k < n && (text[k] == u'E' || text[k] == u'e')) {
          int e = k + 1;
          if (e < n && (text[e] == u'+' || text[e] == u'-')) ++e;
          if (e < n && IsAsciiDigit(text[e])) {
            k = e;
            while (k < n && IsAsciiDigit(text[k])) ++k;
          }
        }
        setFormat(i, k - i, number_);
        i = k;
      } else if (c.isLetter() || c == u'_') {
        // Takes the whole word, with digits, "#" and "'" inside it, before looking it up. A
        // reserved word within a longer name is therefore not bold, and the digit of "A1" is not
        // coloured as a number.
        int k = i;
        while (k < n && (text[k].isLetterOrNumber() || text[k] == u'_' || text[k] == u'#' || text[k] == u'\'')) ++k;
        if (reserved_.contains(text.mid(i, k - i), Qt::CaseInsensitive)) setFormat(i, k - i, reservedWord_);
        i = k;
      } else {
        if (!c.isSpace()) setFormat(i, 1, symbol_);
        ++i;
      }
    }
  }

 private:
  QStringList reserved_;
  QTextCharFormat comment_, number_, symbol_, reservedWord_;
};

// Callers collect the returned buttons in a vector, and a button's place there is the value stored
// for the option. Reordering the calls would change the meaning of saved columns.
QRadioButton* addRadio(QVBoxLayout* layout, QButtonGroup* group, const QString& text, const QString& name) {
  auto* r = new QRadioButton(text);
  r->setObjectName(name);
  group->addButton(r);
  layout->addWidget(r);
  return r;
}

}  // namespace


// Builds the list for formulas calculated at nodes: the fixed report columns from kTextColumnCount
// on, then the user-defined ones. Formula entries hold plain pointers to expressions owned by
// ReportExpressions(), so the result must not be used after one of them is deleted.
std::vector<TColumnListItem> DefaultNodeColumns() {
  std::vector<TColumnListItem> items;
  const TReportUnits units = CurrentReportUnits();
  // The " label : description" shape matters: fillColumnsList cuts the symbol out of it at the
  // first colon.
  for (int c = kTextColumnCount; c < kReportColumnCount; ++c)
    items.push_back({QStringLiteral(" ") + GetTTandDReportColumnLabel(c) + QStringLiteral(" : ") +
                         InsertTTandDReportColumnDescriptionExtraText(
                             c, QString::fromLatin1(ReportColumns[size_t(c)].Description), units),
                     nullptr});
  for (const auto& e : ReportExpressions().ListOfExpressions()) {
    // A column with an explicit accumulation gets a second entry for its running total. The two
    // must stay neighbours, as fillColumnsList tells the second by its having the same pointer as
    // the one before.
    items.push_back({QString(), e.get()});
    if (e->IsExplicit()) items.push_back({QString(), e.get()});
  }
  return items;
}

// ---------------------------------------------------------------------------
// The formula editor's drops

bool TFormulaTextEdit::accepts(QObject* source) const { return form_ && form_->AcceptsDropFrom(source); }

// The source is null for a drag that began in another program, so such a drag is refused here, as
// is one from another widget.
void TFormulaTextEdit::dragEnterEvent(QDragEnterEvent* e) {
  if (accepts(e->source()))
    e->acceptProposedAction();
  else
    e->ignore();
}

// The same test is needed on each move, since the base class would decide by the dragged data
// instead of by where it came from.
void TFormulaTextEdit::dragMoveEvent(QDragMoveEvent* e) {
  if (accepts(e->source()))
    e->acceptProposedAction();
  else
    e->ignore();
}

// The dragged data itself is not read. The form inserts the source list's current row, and it does
// so at the caret, not at the point where the mouse was released.
void TFormulaTextEdit::dropEvent(QDropEvent* e) {
  if (!accepts(e->source())) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
  form_->DropFrom(e->source());
}

// ---------------------------------------------------------------------------
// The form

TReportExpressionForm::TReportExpressionForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("ReportExpressionForm"));
  setWindowTitle(QString::fromLatin1(kReportExpressionFormCaption));
  setSizeGripEnabled(true);

  // The function names and reserved words are gathered first because the list box and the
  // highlighter are given them while the pages are built.
  TRPNExpression::MarkUnlistedFunctionsNotOffered();
  QStringList functions;
  TRPNExpression::FillFunctionList(functions);
  TRPNExpression::GetReservedWords(ReservedWords);

  auto* top = new QVBoxLayout(this);
  Pages = new QTabWidget;
  Pages->setObjectName(QStringLiteral("Pages"));
  Pages->setMinimumSize(435, 370);
  top->addWidget(Pages);

  // Options page
  DescriptionTabSheet = new QWidget;
  DescriptionTabSheet->setObjectName(QStringLiteral("DescriptionTabSheet"));
  auto* options = new QVBoxLayout(DescriptionTabSheet);
  auto* descriptionLabel = new QLabel(QStringLiteral("&Description"));
  DescriptionText = new QPlainTextEdit;
  DescriptionText->setObjectName(QStringLiteral("DescriptionText"));
  DescriptionText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  descriptionLabel->setBuddy(DescriptionText);
  options->addWidget(descriptionLabel);
  options->addWidget(DescriptionText);

  auto* nameRow = new QHBoxLayout;
  auto* nameLabel = new QLabel(QStringLiteral("&Column Symbol"));
  ExpressionName = new QLineEdit;
  ExpressionName->setObjectName(QStringLiteral("ExpressionName"));
  ExpressionName->setMaxLength(24);
  // Only what a formula name may hold.
  ExpressionName->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\p{L}0-9#'_]*")), ExpressionName));
  nameLabel->setBuddy(ExpressionName);
  auto* digitsLabel = new QLabel(QStringLiteral("&Number of Decimal Places"));
  NPrecisionDigits = new QLineEdit;
  NPrecisionDigits->setObjectName(QStringLiteral("NPrecisionDigits"));
  NPrecisionDigits->setMaxLength(4);
  // The validator still lets the field be left empty; GetDialogData turns that into 0.
  NPrecisionDigits->setValidator(new QIntValidator(0, 8, NPrecisionDigits));
  digitsLabel->setBuddy(NPrecisionDigits);
  nameRow->addWidget(nameLabel);
  nameRow->addWidget(ExpressionName);
  nameRow->addWidget(digitsLabel);
  nameRow->addWidget(NPrecisionDigits);
  options->addLayout(nameRow);

  AccumulationType = new QGroupBox(QStringLiteral("&Accumulation Type (*) "));
  AccumulationType->setObjectName(QStringLiteral("AccumulationType"));
  auto* accumulation = new QVBoxLayout(AccumulationType);
  auto* accumulationGroup = new QButtonGroup(this);
  // The order must match the AccumulationType values, and labelChanged and ValidateColumn use
  // ATAccumulateExplicitly as an index into it.
  AccumulationItems = {
      addRadio(accumulation, accumulationGroup, QStringLiteral("Don't accumulate this formula"),
               QStringLiteral("AccumulationType0")),
      addRadio(accumulation, accumulationGroup, QStringLiteral("This formula is already an accumulation implicitly"),
               QStringLiteral("AccumulationType1")),
      addRadio(accumulation, accumulationGroup, QStringLiteral("Accumulate this formula in a separate column ()"),
               QStringLiteral("AccumulationType2"))};
  options->addWidget(AccumulationType);
  options->addWidget(new QLabel(
      QStringLiteral("(*) Only \"accumulated\" columns appear in the cumulative summary of the TT&D report.")));
  DisplayResultAsLetter =
      new QCheckBox(QStringLiteral("Display the Calculation Result as a &Letter (1='A', 2='B', etc.)"));
  DisplayResultAsLetter->setObjectName(QStringLiteral("DisplayResultAsLetter"));
  PercentChangeNotApplicable =
      new QCheckBox(QStringLiteral("On the Comparative Summary, for the &Percent Change just show \"N/A\""));
  PercentChangeNotApplicable->setObjectName(QStringLiteral("PercentChangeNotApplicable"));
  options->addWidget(DisplayResultAsLetter);
  options->addWidget(PercentChangeNotApplicable);
  auto* average = new QGroupBox(QStringLiteral("For the &Summary, Report the"));
  average->setObjectName(QStringLiteral("AverageCalculationType"));
  auto* averageLayout = new QVBoxLayout(average);
  auto* averageGroup = new QButtonGroup(this);
  AverageCalculationItems = {
      addRadio(averageLayout, averageGroup,
               QStringLiteral("Average of the calculation results for all trip log runs  (most common)"),
               QStringLiteral("AverageCalculationType0")),
      addRadio(averageLayout, averageGroup, QStringLiteral("Calculation result at the averages for all trip log runs"),
               QStringLiteral("AverageCalculationType1"))};
  options->addWidget(average);
  Pages->addTab(DescriptionTabSheet, QStringLiteral("Options"));

  // Formula page
  FormulaTabSheet = new QWidget;
  FormulaTabSheet->setObjectName(QStringLiteral("FormulaTabSheet"));
  auto* formula = new QVBoxLayout(FormulaTabSheet);
  auto* choices = new QHBoxLayout;
  auto* domain = new QGroupBox(QStringLiteral("Calculate at Each"));
  domain->setObjectName(QStringLiteral("ExpressionDomainType"));
  auto* domainLayout = new QVBoxLayout(domain);
  auto* domainGroup = new QButtonGroup(this);
  ExpressionDomainItems = {addRadio(domainLayout, domainGroup, QStringLiteral("&Node along the Route"),
                                    QStringLiteral("ExpressionDomainType0")),
                           addRadio(domainLayout, domainGroup, QStringLiteral("&GPS Point along the Link"),
                                    QStringLiteral("ExpressionDomainType1"))};
  GPSPointToPointDisposition = new QGroupBox(QStringLiteral("Evaluate at Each GPS Point and"));
  GPSPointToPointDisposition->setObjectName(QStringLiteral("GPSPointToPointDisposition"));
  auto* dispositionLayout = new QVBoxLayout(GPSPointToPointDisposition);
  auto* dispositionGroup = new QButtonGroup(this);
  // The second button stands for kDispositionInstantaneousOnly; the first means that the flag is
  // clear.
  DispositionItems = {
      addRadio(dispositionLayout, dispositionGroup, QStringLiteral("&Add to the Value at the Previous GPS Point"),
               QStringLiteral("GPSPointToPointDisposition0")),
      addRadio(dispositionLayout, dispositionGroup, QStringLiteral("&Use as an Instantaneous Reference Only"),
               QStringLiteral("GPSPointToPointDisposition1"))};
  choices->addWidget(domain);
  choices->addWidget(GPSPointToPointDisposition);
  formula->addLayout(choices);

  FormulaSplitter = new QSplitter(Qt::Vertical);
  FormulaSplitter->setObjectName(QStringLiteral("FormulaSplitter"));
  auto* editorPanel = new QWidget;
  auto* editorLayout = new QVBoxLayout(editorPanel);
  editorLayout->setContentsMargins(0, 0, 0, 0);
  auto* formulaLabel = new QLabel(QStringLiteral("&Formula"));
  ExpressionText = new TFormulaTextEdit(this);
  ExpressionText->setObjectName(QStringLiteral("ExpressionText"));
  QFont courier(QStringLiteral("Courier New"));
  courier.setStyleHint(QFont::TypeWriter);
  courier.setPointSizeF(font().pointSizeF() + 1);
  ExpressionText->setFont(courier);
  ExpressionText->setAcceptDrops(true);
  // No pointer is kept because the highlighter becomes a child of the document and is deleted with
  // it.
  new FormulaHighlighter(ExpressionText->document(), ReservedWords);
  connect(ExpressionText, &QPlainTextEdit::cursorPositionChanged, this, [this] { matchBrackets(); });
  formulaLabel->setBuddy(ExpressionText);
  editorLayout->addWidget(formulaLabel);
  editorLayout->addWidget(ExpressionText);
  FormulaSplitter->addWidget(editorPanel);

  auto* listsPanel = new QWidget;
  auto* listsLayout = new QHBoxLayout(listsPanel);
  listsLayout->setContentsMargins(0, 0, 0, 0);
  auto* functionsColumn = new QVBoxLayout;
  auto* functionsLabel = new QLabel(QStringLiteral("&Operators and Functions"));
  FunctionListBox = new QListWidget;
  FunctionListBox->setObjectName(QStringLiteral("FunctionListBox"));
  QFont listFont = font();
  listFont.setPointSizeF(font().pointSizeF() + 1);
  FunctionListBox->setFont(listFont);
  FunctionListBox->addItems(functions);
  functionsLabel->setBuddy(FunctionListBox);
  functionsColumn->addWidget(functionsLabel);
  functionsColumn->addWidget(FunctionListBox);
  auto* columnsColumn = new QVBoxLayout;
  auto* columnsLabel = new QLabel(QStringLiteral("&Columns  (double click or drag to the formula)"));
  ColumnsList = new QListWidget;
  ColumnsList->setObjectName(QStringLiteral("ColumnsList"));
  columnsLabel->setBuddy(ColumnsList);
  columnsColumn->addWidget(columnsLabel);
  columnsColumn->addWidget(ColumnsList);
  // The lists only give out rows; nothing can be dropped on them or reordered, so a row number
  // stays the index of its entry.
  for (QListWidget* list : {FunctionListBox, ColumnsList}) {
    list->setDragEnabled(true);
    list->setDragDropMode(QAbstractItemView::DragOnly);
  }
  listsLayout->addLayout(functionsColumn);
  listsLayout->addLayout(columnsColumn, 1);
  FormulaSplitter->addWidget(listsPanel);
  formula->addWidget(FormulaSplitter, 1);
  Pages->addTab(FormulaTabSheet, QStringLiteral("Formula"));
  // At least the size the pages' rows need, whatever the font: a fixed
  // minimum below it let the Options page's rows overlap.
  Pages->setMinimumSize(Pages->minimumSizeHint().expandedTo(QSize(435, 370)));

  top->addLayout(DialogButtonRow(this,
                                 {{QStringLiteral("OK"), TDialogButtonRole::Accept, nullptr, "OKBtn"},
                                  {QStringLiteral("Cancel"), TDialogButtonRole::Reject},
                                  {QStringLiteral("Help"), TDialogButtonRole::Help}},
                                 kReportExpressionHelpContext));

  connect(ExpressionName, &QLineEdit::textChanged, this, [this](const QString& label) { labelChanged(label); });
  // A change of choice toggles two buttons, one off and one on. Reacting only to the one switched
  // on refills the columns list once.
  for (QRadioButton* r : ExpressionDomainItems)
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) ExpressionDomainTypeClick();
    });
  connect(ColumnsList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { InsertColumn(ColumnsList->row(item)); });
  connect(FunctionListBox, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { InsertFunction(FunctionListBox->row(item)); });

  // The point columns: the eight point values, then the point formulas.
  for (const TPointVariableDef& v : PointVariables)
    GPSPointColumns.push_back({QStringLiteral(" ") + QString::fromLatin1(v.Label) + QStringLiteral(" : ") +
                                   QString::fromLatin1(v.Description),
                               nullptr});
  // Only formulas calculated at GPS points can be offered here. As in DefaultNodeColumns, an
  // explicitly accumulated one is entered twice in a row, the second time for its running total.
  for (const auto& e : ReportExpressions().ListOfExpressions()) {
    if (!e->IsPointToPoint()) continue;
    GPSPointColumns.push_back({QString(), e.get()});
    if (e->IsExplicit()) GPSPointColumns.push_back({QString(), e.get()});
  }

  // Gives each group a checked button, so that checkedIndex has a real answer before SetDialogData
  // runs. The domain buttons are already connected, so checking one also fills the columns list,
  // at this point from a still empty NodeColumns.
  check(AccumulationItems, 0);
  check(AverageCalculationItems, 0);
  check(ExpressionDomainItems, 0);
  check(DispositionItems, 0);
  GPSPointToPointDisposition->setEnabled(false);

  // One extra number travels with the window position: the height of the upper splitter pane, as
  // done() saves it. The starting 0 means that there is none.
  std::vector<int> extras(1, 0);
  resize(QSize(kSuggestedWidth, kSuggestedHeight).expandedTo(minimumSizeHint()));
  WindowPositions().Restore(*this, QString::fromLatin1(kReportExpressionFormIdent), extras, kSuggestedWidth,
                            kSuggestedHeight);
  if (!extras.empty() && extras[0] > 1) {
    // The saved height goes to the editor pane and the rest to the lists, with at least 1 left for
    // them. With panes of 200 and 150 and a saved 250, the new sizes are 250 and 100.
    const int total = FormulaSplitter->sizes().value(0) + FormulaSplitter->sizes().value(1);
    FormulaSplitter->setSizes({extras[0], std::max(total - extras[0], 1)});
  }
  Pages->setCurrentIndex(std::clamp(rememberedPage(), 0, Pages->count() - 1));
}

TReportExpressionForm::~TReportExpressionForm() = default;

// OK, Cancel and closing the window all pass through here, so the page, position and splitter are
// remembered even when the edit is dropped. A refused OK does not get this far.
void TReportExpressionForm::done(int result) {
  rememberedPage() = Pages->currentIndex();
  WindowPositions().Save(*this, QString::fromLatin1(kReportExpressionFormIdent), {FormulaSplitter->sizes().value(0)});
  QDialog::done(result);
}

// Gives the option value for a group, with 0 as the answer if no button is checked.
int TReportExpressionForm::checkedIndex(const std::vector<QRadioButton*>& items) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i]->isChecked()) return int(i);
  return 0;
}

// A stored value outside the group is pulled to the nearest button: 7 in a group of three checks
// the last one. The group must not be empty.
void TReportExpressionForm::check(const std::vector<QRadioButton*>& items, int index) {
  items[size_t(std::clamp(index, 0, int(items.size()) - 1))]->setChecked(true);
}

// Runs on every change of the label and shows it in two places. Each text is first cut at its
// marker, ": " in the caption and "(" on the button, so that typing does not pile up labels. With
// the label "Fuel" the button ends in "(CFuel)". The fixed part of either text must not contain
// its marker.
void TReportExpressionForm::labelChanged(const QString& label) {
  QString caption = windowTitle();
  const int colon = int(caption.indexOf(QStringLiteral(": ")));
  if (colon >= 0) caption.truncate(colon);
  setWindowTitle(caption + QStringLiteral(": ") + label);
  QRadioButton* third = AccumulationItems[ATAccumulateExplicitly];
  QString text = third->text();
  const int paren = int(text.indexOf(u'('));
  if (paren >= 0) text.truncate(paren);
  third->setText(text + QStringLiteral("(C") + label + u')');
}

// Loads the column into the widgets. The address is kept so that ValidateColumn can leave this
// column out of its search for duplicates, so ReportExpr must outlive the form's run. NodeColumns
// has to be set before this call, as the columns list is filled from it here.
void TReportExpressionForm::SetDialogData(TReportExpression& ReportExpr) {
  MyReportExpression = &ReportExpr;
  const TReportExpressionOptions& o = ReportExpr.ColumnOptions;
  ExpressionName->setText(ReportExpr.Label());
  // Called directly because textChanged is not sent when the text stays the same, as with the
  // empty label of a new column.
  labelChanged(ReportExpr.Label());
  ExpressionText->setPlainText(ReportExpr.Formula());
  DescriptionText->setPlainText(QString::fromUtf8(ReportExpr.Description));
  NPrecisionDigits->setText(QString::number(o.NPrecisionDigits));
  check(AccumulationItems, o.AccumulationType);
  DisplayResultAsLetter->setChecked(o.ExpressionFormatOptions & kFormatResultAsLetter);
  PercentChangeNotApplicable->setChecked(o.ExpressionFormatOptions & kFormatPercentChangeNotApplicable);
  check(AverageCalculationItems, o.AverageCalculationType);
  check(ExpressionDomainItems, o.ExpressionDomainType);
  check(DispositionItems, (o.GPSPointToPointDisposition & kDispositionInstantaneousOnly) ? 1 : 0);
  otherDispositionBits_ = uint8_t(o.GPSPointToPointDisposition & ~kDispositionInstantaneousOnly);
  // Called directly because checking a button that is already checked sends no signal. For a node
  // formula the constructor has checked it, and the list would stay as it was filled then, without
  // NodeColumns.
  ExpressionDomainTypeClick();
}

// Copies the widgets into the column without checking them, so it belongs after an accepted run.
// Texts are stored as UTF-8.
void TReportExpressionForm::GetDialogData(TReportExpression& ReportExpr) const {
  ReportExpr.ShortLabel = ExpressionName->text().toUtf8();
  ReportExpr.Text = ExpressionText->toPlainText().toUtf8();
  ReportExpr.Description = DescriptionText->toPlainText().toUtf8();
  TReportExpressionOptions& o = ReportExpr.ColumnOptions;
  // toInt() gives 0 for an empty field, and the clamp holds the result to the range the validator
  // allows.
  o.NPrecisionDigits = std::clamp(NPrecisionDigits->text().toInt(), 0, 8);
  o.AccumulationType = uint8_t(checkedIndex(AccumulationItems));
  o.AverageCalculationType = uint8_t(checkedIndex(AverageCalculationItems));
  o.ExpressionDomainType = uint8_t(checkedIndex(ExpressionDomainItems));
  o.ExpressionFormatOptions =
      uint8_t((PercentChangeNotApplicable->isChecked() ? kFormatPercentChangeNotApplicable : 0) |
              (DisplayResultAsLetter->isChecked() ? kFormatResultAsLetter : 0));
  // The disposition's other bits are kept as the column had them.
  const uint8_t kept = uint8_t(o.GPSPointToPointDisposition & ~kDispositionInstantaneousOnly);
  o.GPSPointToPointDisposition =
      uint8_t(kept | (checkedIndex(DispositionItems) == 1 ? kDispositionInstantaneousOnly : 0));
}

// Swaps the list of usable columns to suit the domain and enables the GPS group only for point
// formulas. Text already in the formula is left alone; ValidateColumn later compiles it against
// the names of the domain then chosen.
void TReportExpressionForm::ExpressionDomainTypeClick() {
  const bool point = checkedIndex(ExpressionDomainItems) == edPointToPoint;
  fillColumnsList(point ? GPSPointColumns : NodeColumns);
  GPSPointToPointDisposition->setEnabled(point);
}

void TReportExpressionForm::fillColumnsList(const std::vector<TColumnListItem>& items) {
  shown_ = items;
  ColumnsList->clear();
  for (size_t i = 0; i < items.size(); ++i) {
    const TColumnListItem& item = items[i];
    QString text = item.Text, symbol;
    if (item.Expression) {
      // The second entry of the same column is its explicit running total.
      const bool running = i > 0 && items[i - 1].Expression == item.Expression;
      text = item.Expression->LegendDescription(true, running, true, false);
      // A running total is named by "C" before the label, the same form that ValidateColumn keeps
      // free of clashes.
      symbol = (running ? QStringLiteral("C") : QString()) + item.Expression->Label();
    } else {
      // Takes what stands before the first colon, without spaces: " Abc : some text" gives "Abc".
      symbol = item.Text.section(u':', 0, 0).trimmed();
    }
    auto* row = new QListWidgetItem(text, ColumnsList);
    row->setData(kSymbolRole, symbol);
  }
}

// A row outside the list, including the -1 of a list without a current row, gives an empty string,
// which InsertColumn treats as nothing to do.
QString TReportExpressionForm::ColumnSymbol(int row) const {
  const QListWidgetItem* item = ColumnsList->item(row);
  return item ? item->data(kSymbolRole).toString() : QString();
}

void TReportExpressionForm::InsertColumn(int row) {
  const QString symbol = ColumnSymbol(row);
  if (symbol.isEmpty()) return;
  // Replaces the selected text, if there is any. The focus then returns to the editor so that
  // typing can go on after the symbol.
  ExpressionText->insertPlainText(symbol);
  ExpressionText->setFocus();
}

void TReportExpressionForm::InsertFunction(int row) {
  const QListWidgetItem* item = FunctionListBox->item(row);
  if (!item) return;
  // The local adapter gives TRPNExpression access to the editor's selection, so the insertion
  // rules for functions are the same here as for the other formula editors.
  TExpressionJvHLEditorEdit target(ExpressionText);
  const QString text = item->text();
  TRPNExpression::InsertFunctionStr(&target, &text);
}

// Compares identities, so only this form's own two lists qualify, not lists of the same kind
// elsewhere.
bool TReportExpressionForm::AcceptsDropFrom(QObject* source) const {
  return source && (source == FunctionListBox || source == ColumnsList);
}

// Uses the list's current row, which is the one the drag was started on. Without a current row the
// insert methods find no item and do nothing.
void TReportExpressionForm::DropFrom(QObject* source) {
  if (source == ColumnsList)
    InsertColumn(ColumnsList->currentRow());
  else if (source == FunctionListBox)
    InsertFunction(FunctionListBox->currentRow());
}

// Marks the bracket at the caret and its partner. The marks are extra selections, which leave the
// document's text and its undo history untouched.
void TReportExpressionForm::matchBrackets() {
  QList<QTextEdit::ExtraSelection> marks;
  const QString text = ExpressionText->toPlainText();
  const int cursor = ExpressionText->textCursor().position();
  // The bracket at the caret, else the one before it.
  int at = -1;
  // The character after the caret is tried first. In "(a+b)" with the caret at the end, position 5
  // is outside the text, so the ")" at 4 is taken.
  for (int k : {cursor, cursor - 1})
    if (k >= 0 && k < text.size() && (text[k] == u'(' || text[k] == u')')) {
      at = k;
      break;
    }
  if (at >= 0) {
    // An opening bracket is searched forwards from, a closing one backwards.
    const int step = text[at] == u'(' ? 1 : -1;
    int depth = 0, match = -1;
    for (int k = at; k >= 0 && k < text.size(); k += step) {
      // Brackets of the starting kind add one and the other kind takes one off. From the first
      // bracket of "((a)b)" the depth runs 1, 2, then 1 at position 3 and 0 at position 5, which
      // is the partner. The starting bracket itself counts first, so 0 cannot be met too early.
      if (text[k] == u'(' || text[k] == u')') depth += (text[k] == u'(') == (step == 1) ? 1 : -1;
      if (depth == 0) {
        match = k;
        break;
      }
    }
    for (int k : {at, match}) {
      // Without a partner, match is still -1 and the bracket is marked alone.
      if (k < 0) continue;
      QTextEdit::ExtraSelection mark;
      mark.format.setBackground(QColor(192, 220, 255));
      mark.cursor = QTextCursor(ExpressionText->document());
      mark.cursor.setPosition(k);
      mark.cursor.setPosition(k + 1, QTextCursor::KeepAnchor);
      marks << mark;
    }
  }
  // Set even when the list is empty, which removes the marks of the previous caret position.
  ExpressionText->setExtraSelections(marks);
}

// The page is turned first, so that the control in question is visible behind the message and has
// the focus once it is closed.
void TReportExpressionForm::showProblem(const QString& message, QWidget* page, QWidget* control) {
  Pages->setCurrentWidget(page);
  control->setFocus();
  MessageDlg(message, mtError, btn(mbOK));
}

// Tests the label, then the formula, and stops at the first problem, which it reports itself. It
// changes nothing in the edited column.
bool TReportExpressionForm::ValidateColumn() {
  const QString name = ExpressionName->text();
  // An explicitly accumulated column takes up two names, its label and "C" plus the label, so both
  // must be free. For the other types the two are equal and the second pass of the loops repeats
  // the first.
  const QString nameC = checkedIndex(AccumulationItems) == ATAccumulateExplicitly ? QStringLiteral("C") + name : name;
  auto same = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };

  for (const QString& n : {name, nameC})
    for (int f = 1; f <= kFunctionCount; ++f)
      if (same(n, QString::fromLatin1(FormulaFunctions[size_t(f)].Name))) {
        showProblem(
            QStringLiteral("There is a function with the same name as the Column Label.\nPlease use a different Column "
                           "Label."),
            DescriptionTabSheet, ExpressionName);
        return false;
      }
  QStringList columns;
  for (int c = 0; c < kReportColumnCount; ++c) columns << GetTTandDReportColumnLabel(c);
  for (const auto& e : ReportExpressions().ListOfExpressions()) {
    // Without this, a column from the list could not be saved under its own unchanged label.
    if (e.get() == MyReportExpression) continue;
    columns << e->Label();
    // The running totals of other columns count as taken names too. If "Fuel" is explicitly
    // accumulated, a new column may not be called "CFuel".
    if (e->IsExplicit()) columns << QStringLiteral("C") + e->Label();
  }
  // An empty label is left to the next test, which has its own message for it.
  for (const QString& n : {name, nameC})
    if (!n.isEmpty() && columns.contains(n, Qt::CaseInsensitive)) {
      showProblem(
          QStringLiteral("There is already a column with that Column Label.\nPlease use a different Column Label."),
          DescriptionTabSheet, ExpressionName);
      return false;
    }
  if (name.isEmpty()) {
    showProblem(QStringLiteral("The Column Label may not be blank."), DescriptionTabSheet, ExpressionName);
    return false;
  }
  // Reading the first character relies on the empty label having been turned away just above.
  if (IsAsciiDigit(name[0])) {
    showProblem(QStringLiteral("The Column Label must begin with a letter, not a digit."), DescriptionTabSheet,
                ExpressionName);
    return false;
  }
  const QString formula = ExpressionText->toPlainText();
  if (formula.trimmed().isEmpty()) {
    showProblem(QStringLiteral("The Formula may not be blank."), FormulaTabSheet, ExpressionText);
    return false;
  }

  // The names a formula may use depend on the domain, so one that compiles for nodes can fail for
  // GPS points.
  const bool point = checkedIndex(ExpressionDomainItems) == edPointToPoint;
  const QStringList names = point ? ReportPointVariableNames() : ReportNodeVariableNames();
  // The compiled result is thrown away; only the exception for a bad formula is of interest.
  TRPNExpression scratch;
  try {
    scratch.Compile(formula, &names);
  } catch (const EExpressionException& x) {
    TPositionMsgDlg position(this);
    // The formula is passed exactly as it was compiled, so that ProblemPosition points into it;
    // line breaks are taken out later by the dialog. Point number 0 leaves out the "Point #" line.
    position.SetLabels(x.message(), formula, x.ProblemPosition, 0);
    runReportModal(position);
    Pages->setCurrentWidget(FormulaTabSheet);
    ExpressionText->setFocus();
    return false;
  }
  return true;
}

// When a test fails, QDialog::accept() is not reached, and the form stays open with the entries as
// they are.
void TReportExpressionForm::accept() {
  if (ValidateColumn()) QDialog::accept();
}

// ---------------------------------------------------------------------------
// Openers

bool EditReportExpression(QWidget* owner, TReportExpression& ReportExpr,
                          const std::vector<TColumnListItem>& NodeColumns) {
  TReportExpressionForm form(owner);
  // Must come before SetDialogData, which fills the columns list from it.
  form.NodeColumns = NodeColumns;
  form.SetDialogData(ReportExpr);
  // On Cancel the caller's column is left untouched, because the form works on its widgets until
  // GetDialogData.
  if (runReportModal(form) != QDialog::Accepted) return false;
  form.GetDialogData(ReportExpr);
  return true;
}

// The new column joins the list only after OK. On Cancel the unique_ptr deletes it and the result
// is null.
TReportExpression* NewReportExpression(QWidget* owner, const std::vector<TColumnListItem>& NodeColumns) {
  auto expr = std::make_unique<TReportExpression>();
  if (!EditReportExpression(owner, *expr, NodeColumns)) return nullptr;
  // The address is taken before the move empties expr. The list owns the object from then on, so
  // the caller must not delete the returned pointer.
  TReportExpression* added = expr.get();
  ReportExpressions().AddExpressionToList(std::move(expr));
  return added;
}
