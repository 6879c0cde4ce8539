#pragma once
// "User-defined Report Columns": edits one user formula column of the travel
// time and delay report (label, description, options and formula). OK checks
// the label against the functions and the other columns and compiles the
// formula against the names of its domain; a compile error is shown in the
// position message dialog and the dialog stays open.
#include <QDialog>
#include <QPlainTextEdit>
#include <QStringList>
#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QRadioButton;
class QSplitter;
class QTabWidget;
class TReportExpression;

inline constexpr const char* kReportExpressionFormCaption = "User-defined Report Columns";
inline constexpr const char* kReportExpressionFormIdent = "UserDefinedColumns";
inline constexpr int kReportExpressionHelpContext = 245;


// One entry of a column list: a text " label : description", or a user
// column (the previous entry holding the same column makes this one its
// explicit running total).
struct TColumnListItem {
  QString Text;
  TReportExpression* Expression = nullptr;
};
// The columns a node formula may use: the built-in quantities, then the
// user columns of the global collection.
std::vector<TColumnListItem> DefaultNodeColumns();

class TReportExpressionForm;

// The formula editor: accepts drops only from the sources its form names
// (none without a form).
class TFormulaTextEdit : public QPlainTextEdit {
 public:
  explicit TFormulaTextEdit(TReportExpressionForm* form = nullptr) : form_(form) {}

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  bool accepts(QObject* source) const;
  TReportExpressionForm* form_;
};

class TReportExpressionForm : public QDialog {
 public:
  explicit TReportExpressionForm(QWidget* owner = nullptr);
  ~TReportExpressionForm() override;

  void SetDialogData(TReportExpression& ReportExpr);
  void GetDialogData(TReportExpression& ReportExpr) const;
  // The list the opener fills before SetDialogData.
  std::vector<TColumnListItem> NodeColumns;
  std::vector<TColumnListItem> GPSPointColumns;
  QStringList ReservedWords;

  // The OK check: the first failing rule's message (focusing its page and
  // control), or a compile error in the position message; true when the
  // column may be taken.
  bool ValidateColumn();
  void ExpressionDomainTypeClick();
  // The symbol an entry of the column list stands for.
  QString ColumnSymbol(int row) const;
  // Double click or drop of an entry of either list into the formula.
  void InsertColumn(int row);
  void InsertFunction(int row);
  bool AcceptsDropFrom(QObject* source) const;
  void DropFrom(QObject* source);

  void accept() override;
  void done(int result) override;

  TReportExpression* MyReportExpression = nullptr;
  QTabWidget* Pages = nullptr;
  QWidget* DescriptionTabSheet = nullptr;
  QWidget* FormulaTabSheet = nullptr;
  QPlainTextEdit* DescriptionText = nullptr;
  QLineEdit* ExpressionName = nullptr;
  QLineEdit* NPrecisionDigits = nullptr;
  QGroupBox* AccumulationType = nullptr;
  std::vector<QRadioButton*> AccumulationItems;
  QCheckBox* DisplayResultAsLetter = nullptr;
  QCheckBox* PercentChangeNotApplicable = nullptr;
  std::vector<QRadioButton*> AverageCalculationItems;
  std::vector<QRadioButton*> ExpressionDomainItems;
  QGroupBox* GPSPointToPointDisposition = nullptr;
  std::vector<QRadioButton*> DispositionItems;
  TFormulaTextEdit* ExpressionText = nullptr;
  QListWidget* FunctionListBox = nullptr;
  QListWidget* ColumnsList = nullptr;
  QSplitter* FormulaSplitter = nullptr;

 private:
  void labelChanged(const QString& label);
  void fillColumnsList(const std::vector<TColumnListItem>& items);
  void showProblem(const QString& message, QWidget* page, QWidget* control);
  void matchBrackets();
  static int checkedIndex(const std::vector<QRadioButton*>& items);
  static void check(const std::vector<QRadioButton*>& items, int index);

  uint8_t otherDispositionBits_ = 0;
  std::vector<TColumnListItem> shown_;
};

// The openers of the preferences dialog's report-column page. Edits the
// column in the form (true on OK, the column then changed).
bool EditReportExpression(QWidget* owner, TReportExpression& ReportExpr,
                          const std::vector<TColumnListItem>& NodeColumns);
// A new column: added to the global collection on OK; nullptr on Cancel.
TReportExpression* NewReportExpression(QWidget* owner, const std::vector<TColumnListItem>& NodeColumns);
