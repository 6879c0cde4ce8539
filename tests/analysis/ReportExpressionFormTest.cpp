// The column dialog and the position message, offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "analysis/RPNExpression.h"
#include "analysis/ReportExpression.h"
#include "analysis/windows/PositionMsgDlg.h"
#include "analysis/windows/ReportExpressionForm.h"
#include "platform/MessageSink.h"
#include "tests/common/DialogAnswers.h"

namespace {

// The pointer is taken before the move because the collection owns the column afterwards. It stays
// good until the column is removed or the collection is cleared, as the fixture does.
TReportExpression* addFormColumn(const QString& label, const QString& formula, uint8_t accumulation = 0,
                                 uint8_t domain = edNodeToNode) {
  auto e = std::make_unique<TReportExpression>();
  e->ShortLabel = label.toUtf8();
  e->Text = formula.toUtf8();
  e->ColumnOptions.AccumulationType = accumulation;
  e->ColumnOptions.ExpressionDomainType = domain;
  TReportExpression* raw = e.get();
  ReportExpressions().AddExpressionToList(std::move(e));
  return raw;
}

// ASSERT_TRUE leaves just this helper: with the button missing the test is marked as failed, but
// its caller still runs on.
void clickReportFormOk(TReportExpressionForm& form) {
  auto* ok = form.findChild<QPushButton*>(QStringLiteral("OKBtn"));
  ASSERT_TRUE(ok);
  QTest::mouseClick(ok, Qt::LeftButton);
}

// The columns and the dialog answers are global, so both are reset before a test as well as after
// it, and a test that stops halfway leaves nothing for the next one.
class ReportFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReportExpressions().Clear();
    TestDialogs().Off<TReportExpressionForm, TPositionMsgDlg>();
  }
  void TearDown() override {
    // The answer set in the formula error test captures that test's locals by reference; left in
    // place it would point at variables that are gone.
    TestDialogs().Off<TReportExpressionForm, TPositionMsgDlg>();
    ReportExpressions().Clear();
    TRPNExpression::ResetFunctionOffered();  // the form marks the unlisted functions
  }
  RecordingMessageSink sink;
  // Declared after the sink because its initializer takes the sink's address, and members are
  // destroyed in reverse order, so the sink outlives it.
  ScopedMessageSink scopedSink{&sink};
};

}  // namespace

TEST(PositionMessage, LabelsSplitAtTheErrorOnOneLine) {
  // Positions count from 1 and name the first character right of the arrow: 4 in "TT+*ET" leaves
  // three characters on the left. A point of 0 adds no second line to the message, 3 adds "Point
  // #3".
  struct Case {
    const char* reference;
    int position;
    int point;
    const char* left;
    const char* right;
    const char* message;
  };
  // Line ends and tabs are taken out of both halves, and those up to and including the position
  // are subtracted from it. In the second case \r, \n and the tab turn 8 into 5, so four
  // characters stay left; in the last one the \n at 3 turns 3 into 2, so one does.
  const Case cases[] = {
      {"TT+*ET", 4, 0, "TT+", "*ET", "Operator not expected."},
      // A line end and a tab before the error move the arrow back by two.
      {"TT +\r\n\t* ET", 8, 0, "TT +", "* ET", "Operator not expected."},
      // One after it leaves the arrow where it is.
      {"a&b+)\r\nc", 5, 3, "a&b+", ")c", "Operator not expected.\nPoint #3"},
      // A removed character at the position itself: the arrow goes to the one before.
      {"ab\ncd", 3, 0, "a", "bcd", "Operator not expected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const TPositionMessageTexts t = PositionMessageLabels(QStringLiteral("Operator not expected."),
                                                          QString::fromLatin1(c.reference), c.position, c.point);
    EXPECT_EQ(t.Left, QString::fromLatin1(c.left));
    EXPECT_EQ(t.Right, QString::fromLatin1(c.right));
    EXPECT_EQ(t.Message, QString::fromLatin1(c.message));
  }
  // At most 256 characters right of the arrow.
  const TPositionMessageTexts longOne = PositionMessageLabels("x", QString(400, u'a'), 11, 0);
  EXPECT_EQ(longOne.Left.size(), 10);
  EXPECT_EQ(longOne.Right.size(), 256);

  TPositionMsgDlg dlg;
  dlg.SetLabels("Unknown function.", "A&B+Zed", 5, 0);
  EXPECT_EQ(dlg.windowTitle(), "Evaluation Error");
  EXPECT_EQ(dlg.size(), QSize(313, 188));
  // The ampersand shows once, as itself.
  EXPECT_EQ(dlg.LeftSideLabel->text(), "A&B+");
  EXPECT_EQ(dlg.LeftSideLabel->textFormat(), Qt::PlainText);
  EXPECT_EQ(dlg.RightSideLabel->text(), "Zed");
  EXPECT_EQ(dlg.ArrowLabel->text(), QString(QChar(0x2191)));
  // QRect's right() is the last pixel inside, x plus width minus 1, hence the added 1. Both halves
  // meet at the arrow's left edge.
  EXPECT_EQ(dlg.LeftSideLabel->geometry().right() + 1, dlg.ArrowLabel->x());
  EXPECT_EQ(dlg.RightSideLabel->x(), dlg.ArrowLabel->x());
}

TEST_F(ReportFormTest, LabelChecksInTheirOrder) {
  // The edited column is itself in the collection, so the check for a repeated label has to pass
  // over it, as the "Mine" case shows.
  TReportExpression* own = addFormColumn("Mine", "TT");
  // An explicitly accumulated column takes two names, here Other and COther, and both are refused
  // as labels below.
  addFormColumn("Other", "TT", ATAccumulateExplicitly);
  struct Case {
    const char* label;
    int accumulation;
    const char* formula;
    const char* message;  // "" when accepted
    bool formulaPage;
  };
  const char* function =
      "There is a function with the same name as the Column Label.\nPlease use a different Column Label.";
  const char* column = "There is already a column with that Column Label.\nPlease use a different Column Label.";
  // Names are compared without regard to case. With accumulation 2 the label with a C in front
  // must be free as well: "os" gives COs, which is Cos, and "D" gives CD. With accumulation 1 no
  // second name arises, so "D" passes.
  const Case cases[] = {
      {"sin", 0, "TT", function, false},
      {"SIN", 0, "TT", function, false},
      {"os", 2, "TT", function, false},  // Cos
      {"TT", 0, "TT", column, false},
      {"nct", 0, "TT", column, false},
      {"D", 2, "TT", column, false},  // CD is built in
      {"D", 1, "TT", "", false},
      {"COther", 0, "TT", column, false},
      {"other", 0, "TT", column, false},
      {"Mine", 2, "TT", "", false},  // its own label
      {"", 0, "TT", "The Column Label may not be blank.", false},
      {"2Fast", 0, "TT", "The Column Label must begin with a letter, not a digit.", false},
      {"Fast", 0, "  \n ", "The Formula may not be blank.", true},
      {"Fast", 0, "TT/CTT+Mine+COther", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.accumulation));
    sink.asked.clear();
    TReportExpressionForm form;
    form.SetDialogData(*own);
    form.ExpressionName->setText(QString::fromLatin1(c.label));
    form.AccumulationItems[size_t(c.accumulation)]->setChecked(true);
    form.ExpressionText->setPlainText(QString::fromLatin1(c.formula));
    form.Pages->setCurrentIndex(c.formulaPage ? 0 : 1);
    const bool accepted = form.ValidateColumn();
    EXPECT_EQ(accepted, !*c.message);
    if (*c.message) {
      // Exactly one message means that the checks stop at the first failure. ASSERT also keeps
      // asked[0] from being read when nothing was recorded.
      ASSERT_EQ(sink.asked.size(), 1u);
      EXPECT_EQ(sink.asked[0].text, QString::fromLatin1(c.message));
      EXPECT_EQ(sink.asked[0].type, mtError);
      EXPECT_EQ(form.Pages->currentWidget(), c.formulaPage ? form.FormulaTabSheet : form.DescriptionTabSheet);
    } else {
      EXPECT_TRUE(sink.asked.empty());
    }
  }
  // The label edit takes only what a formula name may hold.
  TReportExpressionForm form;
  // Keys are typed because setText is not held to a line edit's validator. The space and the plus
  // drop out, leaving 7 characters, so 17 of the 30 x still fit into 24.
  QTest::keyClicks(form.ExpressionName, "a b+c#'_9");
  EXPECT_EQ(form.ExpressionName->text(), "abc#'_9");
  QTest::keyClicks(form.ExpressionName, QString(30, u'x'));
  EXPECT_EQ(form.ExpressionName->text().size(), 24);
}

TEST_F(ReportFormTest, CaptionAndThirdItemFollowTheLabel) {
  TReportExpression e;
  TReportExpressionForm form;
  form.SetDialogData(e);
  // Checked before the label is typed, to show further down that renaming the item leaves its
  // state alone.
  form.AccumulationItems[2]->setChecked(true);
  QTest::keyClicks(form.ExpressionName, "Delay2");
  EXPECT_EQ(form.windowTitle(), "User-defined Report Columns: Delay2");
  EXPECT_EQ(form.AccumulationItems[2]->text(), "Accumulate this formula in a separate column (CDelay2)");
  EXPECT_TRUE(form.AccumulationItems[2]->isChecked());
  form.ExpressionName->clear();
  EXPECT_EQ(form.windowTitle(), "User-defined Report Columns: ");
  EXPECT_EQ(form.AccumulationItems[2]->text(), "Accumulate this formula in a separate column (C)");
}

TEST_F(ReportFormTest, DomainSwapsTheColumnsAndEnablesTheDisposition) {
  TReportExpression* point = addFormColumn("Acc", "(FS-IS)/DT", ATAccumulateExplicitly, edPointToPoint);
  addFormColumn("Node", "TT");
  TReportExpression e;
  TReportExpressionForm form;
  form.NodeColumns = DefaultNodeColumns();
  form.SetDialogData(e);
  // The 73 built-in quantities are followed by the user columns in collection order, a C name
  // straight after its own column: Acc at 73, CAcc at 74, Node at 75. Point-to-point columns are
  // offered to node formulas too.
  ASSERT_EQ(form.ColumnsList->count(), 73 + 3);
  EXPECT_EQ(form.ColumnsList->item(0)->text().left(11), " NID : Node");
  EXPECT_EQ(form.ColumnSymbol(0), "NID");
  EXPECT_EQ(form.ColumnSymbol(74), "CAcc");
  EXPECT_EQ(form.ColumnSymbol(75), "Node");
  EXPECT_FALSE(form.GPSPointToPointDisposition->isEnabled());

  form.ExpressionDomainItems[1]->setChecked(true);
  // The point list has 8 built-in names and then just the point-to-point columns, so Node is left
  // out and Acc and CAcc come at rows 8 and 9.
  ASSERT_EQ(form.ColumnsList->count(), 8 + 2);
  EXPECT_EQ(form.ColumnsList->item(0)->text(), " DT : Time elapsed from previous GPS location (s)");
  EXPECT_EQ(form.ColumnSymbol(7), "FH");
  EXPECT_EQ(form.ColumnsList->item(8)->text(), point->LegendDescription(true, false, true, false));
  EXPECT_EQ(form.ColumnsList->item(9)->text(), point->LegendDescription(true, true, true, false));
  EXPECT_EQ(form.ColumnSymbol(9), "CAcc");
  EXPECT_TRUE(form.GPSPointToPointDisposition->isEnabled());
  form.ExpressionDomainItems[0]->setChecked(true);
  EXPECT_EQ(form.ColumnsList->count(), 76);
  EXPECT_FALSE(form.GPSPointToPointDisposition->isEnabled());
}

TEST_F(ReportFormTest, InsertionFromBothListsAndDropsFromElsewhereRefused) {
  TReportExpression e;
  TReportExpressionForm form;
  form.NodeColumns = DefaultNodeColumns();
  form.SetDialogData(e);
  form.ExpressionText->setPlainText("x");
  // textCursor() hands out a copy, so the selection takes effect only once it is set back with
  // setTextCursor.
  QTextCursor c = form.ExpressionText->textCursor();
  c.select(QTextCursor::Document);
  form.ExpressionText->setTextCursor(c);
  // A column replaces the selection by its symbol.
  form.InsertColumn(3);  // TT
  EXPECT_EQ(form.ExpressionText->toPlainText(), "TT");
  // A function wraps the selection.
  c.select(QTextCursor::Document);
  form.ExpressionText->setTextCursor(c);
  int sqrtRow = -1;
  for (int i = 0; i < form.FunctionListBox->count(); ++i)
    if (form.FunctionListBox->item(i)->text().startsWith("Sqrt(")) sqrtRow = i;
  ASSERT_GE(sqrtRow, 0);
  form.InsertFunction(sqrtRow);
  EXPECT_EQ(form.ExpressionText->toPlainText(), "Sqrt(TT)");

  EXPECT_TRUE(form.AcceptsDropFrom(form.ColumnsList));
  EXPECT_TRUE(form.AcceptsDropFrom(form.FunctionListBox));
  QListWidget elsewhere;
  // A drop is judged by the widget it starts from: the form's two lists will do, but not another
  // list and not even another field of this form. Qt gives a null source for a drag from another
  // application.
  EXPECT_FALSE(form.AcceptsDropFrom(&elsewhere));
  EXPECT_FALSE(form.AcceptsDropFrom(form.DescriptionText));
  EXPECT_FALSE(form.AcceptsDropFrom(nullptr));
  // Insertion happens at the cursor, so it is moved behind the closing bracket first. DropFrom
  // takes the current row of the source list.
  form.ExpressionText->moveCursor(QTextCursor::End);
  form.ColumnsList->setCurrentRow(5);  // TL
  form.DropFrom(form.ColumnsList);
  form.DropFrom(&elsewhere);
  EXPECT_EQ(form.ExpressionText->toPlainText(), "Sqrt(TT)TL");
  EXPECT_TRUE(form.ReservedWords.contains("sqrt", Qt::CaseInsensitive));
}

TEST_F(ReportFormTest, DialogDataRoundTripKeepsTheOtherDispositionBits) {
  TReportExpression e;
  e.ShortLabel = "Grade";
  e.Text = "if(TT>60,2,1)\r\n// two grades";
  e.Description = "Level";
  e.ColumnOptions.NPrecisionDigits = 3;
  e.ColumnOptions.AccumulationType = ATIsACumulation;
  e.ColumnOptions.AverageCalculationType = ACExpressionOfAverages;
  // The form has no control for the bit 0x40; it is expected to be lost, unlike the extra bits of
  // the disposition below.
  e.ColumnOptions.ExpressionFormatOptions = kFormatResultAsLetter | 0x40;
  e.ColumnOptions.ExpressionDomainType = edPointToPoint;
  e.ColumnOptions.GPSPointToPointDisposition = 0x30 | kDispositionInstantaneousOnly;
  e.ColumnOptions.Reserved4 = 77;
  TReportExpressionForm form;
  form.SetDialogData(e);
  EXPECT_EQ(form.NPrecisionDigits->text(), "3");
  EXPECT_TRUE(form.AccumulationItems[1]->isChecked());
  EXPECT_TRUE(form.DisplayResultAsLetter->isChecked());
  EXPECT_FALSE(form.PercentChangeNotApplicable->isChecked());
  EXPECT_TRUE(form.DispositionItems[1]->isChecked());

  TReportExpression out;
  // GetDialogData sets or clears one bit of the disposition and keeps the rest of what the target
  // holds, so this fresh column must carry 0x30 beforehand.
  out.ColumnOptions.GPSPointToPointDisposition = 0x30 | kDispositionInstantaneousOnly;
  form.GetDialogData(out);
  EXPECT_EQ(out.ShortLabel, QByteArray("Grade"));
  EXPECT_EQ(QString::fromUtf8(out.Text), "if(TT>60,2,1)\n// two grades");
  EXPECT_EQ(out.Description, QByteArray("Level"));
  EXPECT_EQ(out.ColumnOptions.NPrecisionDigits, 3);
  EXPECT_EQ(out.ColumnOptions.AccumulationType, ATIsACumulation);
  EXPECT_EQ(out.ColumnOptions.AverageCalculationType, ACExpressionOfAverages);
  EXPECT_EQ(out.ColumnOptions.ExpressionDomainType, edPointToPoint);
  // The format's other bits are written as 0.
  EXPECT_EQ(out.ColumnOptions.ExpressionFormatOptions, kFormatResultAsLetter);
  EXPECT_EQ(out.ColumnOptions.GPSPointToPointDisposition, 0x31);

  form.DispositionItems[0]->setChecked(true);
  form.PercentChangeNotApplicable->setChecked(true);
  form.NPrecisionDigits->setText("8");
  form.GetDialogData(out);
  EXPECT_EQ(out.ColumnOptions.GPSPointToPointDisposition, 0x30);
  EXPECT_EQ(out.ColumnOptions.ExpressionFormatOptions, kFormatResultAsLetter | kFormatPercentChangeNotApplicable);
  EXPECT_EQ(out.ColumnOptions.NPrecisionDigits, 8);
}

TEST_F(ReportFormTest, AFormulaErrorIsShownAtItsPositionAndACorrectOneIsStored) {
  addFormColumn("First", "TT");
  TPositionMessageTexts shown;
  int positionDialogs = 0;
  bool stillOpenAfterError = false;
  QString pageAfterError;
  // One answer serves both dialogs and is entered again while it runs: the first click on OK in
  // the form's branch opens the position dialog, which lands in the branch above it.
  TestDialogs().On<TReportExpressionForm, TPositionMsgDlg>([&](QDialog& dialog) -> int {
    if (auto* position = dynamic_cast<TPositionMsgDlg*>(&dialog)) {
      ++positionDialogs;
      shown = {position->MsgLabel->text(), position->LeftSideLabel->text(), position->RightSideLabel->text()};
      return QDialog::Accepted;
    }
    auto* form = dynamic_cast<TReportExpressionForm*>(&dialog);
    EXPECT_TRUE(form);
    // ASSERT cannot be used here, as its bare return does not fit a lambda that returns int.
    if (!form) return QDialog::Rejected;
    form->show();
    QTest::keyClicks(form->ExpressionName, "Delay2");
    QTest::keyClicks(form->DescriptionText, "Time lost");
    form->Pages->setCurrentWidget(form->FormulaTabSheet);
    QTest::keyClicks(form->ExpressionText, "TT +");
    QTest::keyClick(form->ExpressionText, Qt::Key_Return);
    QTest::keyClicks(form->ExpressionText, "* ET");
    // Leaves the formula page, so that being back on it after OK has to come from the error.
    form->Pages->setCurrentWidget(form->DescriptionTabSheet);
    clickReportFormOk(*form);
    // Rejected is 0, which is also a dialog's result before it is closed, so the result alone
    // would not tell an open form from a cancelled one.
    stillOpenAfterError = form->isVisible() && form->result() == QDialog::Rejected;
    pageAfterError = form->Pages->currentWidget()->objectName();
    form->ExpressionText->selectAll();
    QTest::keyClicks(form->ExpressionText, "TT - ET // over the expected time");
    clickReportFormOk(*form);
    return form->result();
  });
  TReportExpression* added = NewReportExpression(nullptr, DefaultNodeColumns());
  // One position dialog over two clicks on OK means that the second formula raised no error.
  EXPECT_EQ(positionDialogs, 1);
  EXPECT_EQ(shown.Message, "Operator not expected.");
  EXPECT_EQ(shown.Left, "TT +");
  EXPECT_EQ(shown.Right, "* ET");
  EXPECT_TRUE(stillOpenAfterError);
  EXPECT_EQ(pageAfterError, "FormulaTabSheet");
  ASSERT_TRUE(added);
  ASSERT_EQ(ReportExpressions().GetReportExpressionCount(false), 2);
  EXPECT_EQ(ReportExpressions().GetReportExpression(1), added);
  EXPECT_EQ(added->Label(), "Delay2");
  EXPECT_EQ(added->Formula(), "TT - ET // over the expected time");
  EXPECT_EQ(added->Description, QByteArray("Time lost"));

  // Cancel adds nothing.
  TestDialogs().On<TReportExpressionForm, TPositionMsgDlg>([](QDialog&) { return int(QDialog::Rejected); });
  EXPECT_EQ(NewReportExpression(nullptr, DefaultNodeColumns()), nullptr);
  EXPECT_EQ(ReportExpressions().GetReportExpressionCount(false), 2);
}
