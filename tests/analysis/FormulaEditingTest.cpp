// The editing routines of the formula language: the offered lists,
// insertion around a selection and renumbering of references.
#include <gtest/gtest.h>

#include <QStringList>

#include "analysis/ExpressionEdit.h"
#include "analysis/RPNExpression.h"

namespace {

// An edit control in memory: text, selection and a focus count.
class FakeEdit : public TExpressionEdit {
 public:
  FakeEdit(const QString& text, int start, int length) : text_(text), start_(start), length_(length) {}
  int32_t GetSelStart() override { return start_; }
  // Moving the start drops the selection, so a caller has to set the start first and the length
  // second; in the other order the length is lost.
  void SetSelStart(int32_t s) override {
    start_ = s;
    length_ = 0;
  }
  void SetSelLength(int32_t l) override { length_ = l; }
  int32_t GetSelLength() override { return length_; }
  QString GetSelText() override { return text_.mid(start_, length_); }
  // The caret ends behind the new text with nothing selected: replacing "a" in "1+a*2" by "pi"
  // moves start_ from 2 to 4.
  void SetSelText(const QString& v) override {
    text_.replace(start_, length_, v);
    start_ += int(v.size());
    length_ = 0;
  }
  void SetFocus() override { ++focused_; }

  QString text_;
  int start_;
  int length_;
  int focused_ = 0;
};

// An item may carry a description behind a tab, and After shows that only the part before the tab
// reaches the text.
struct InsertCase {
  const char* Item;
  const char* Before;  // the selection is marked with [ and ]
  const char* After;   // the caret is marked with |
};

// A selection becomes the first argument or the operand, and an operator puts parentheses around
// it. The caret then goes to the second argument if there is one, otherwise behind the inserted
// text. With nothing selected an operator adds no parentheses, so "c" and "<>" give "c<>".
TEST(FormulaEditing, InsertFunctionStrAroundTheSelection) {
  const InsertCase cases[] = {
      {"sin(x)", "[a+b]", "sin(a+b)|"},
      {"max(x,y)", "[a+b]", "max(a+b,|y)"},
      {"RunAvg(x,N)", "1+[a]*2", "1+RunAvg(a,|N)*2"},
      {"*\tmultiply", "[a+b]", "(a+b)*|"},
      {"!x\tnot x", "[a+b]", "!(a+b)|"},
      {"x!\tfactorial", "[a+b]", "(a+b)!|"},
      {"^\t(x^2 = x\u00b2)", "[a+b]", "(a+b)^|"},
      {"<>\tnot equal", "c[]", "c<>|"},
      {"max(x,y)", "[]", "max(,|y)"},
      {"()", "[]", "()|"},
      {"()", "[a]", "(a)|"},
      {"pi", "2*[]", "2*pi|"},
  };
  for (const InsertCase& c : cases) {
    QString before = QString::fromUtf8(c.Before);
    const int start = int(before.indexOf(u'['));
    const int end = int(before.indexOf(u']'));
    // The closing bracket is removed first because removing the opening one would shift it. For
    // "1+[a]*2" start is 2 and end is 4, which leaves "1+a*2" with one character selected.
    before.remove(end, 1).remove(start, 1);
    FakeEdit edit(before, start, end - start - 1);
    const QString item = QString::fromUtf8(c.Item);
    TRPNExpression::InsertFunctionStr(&edit, &item);
    QString shown = edit.text_;
    shown.insert(edit.start_, u'|');
    EXPECT_EQ(shown, QString::fromUtf8(c.After)) << c.Item << " into " << c.Before;
    EXPECT_EQ(edit.focused_, 1) << c.Item;
  }
  // Nothing happens without a target or without a chosen item.
  FakeEdit edit(QStringLiteral("a"), 0, 1);
  TRPNExpression::InsertFunctionStr(&edit, nullptr);
  const QString item = QStringLiteral("sin(x)");
  TRPNExpression::InsertFunctionStr(nullptr, &item);
  EXPECT_EQ(edit.text_, QStringLiteral("a"));
  EXPECT_EQ(edit.focused_, 0);
}

TEST(FormulaEditing, FunctionListAndReservedWords) {
  // The offered flags belong to the shared function table, not to an expression, so the test
  // starts from a known state and restores it at the end.
  TRPNExpression::ResetFunctionOffered();
  QStringList all;
  TRPNExpression::FillFunctionList(all);
  // The 18 operator entries fill indices 0 to 17 and the functions follow from 18. A wrong size
  // stops the test here, before the fixed indices are read.
  ASSERT_EQ(all.size(), 18 + kFunctionCount);
  EXPECT_EQ(all.first(), QStringLiteral("+\tplus"));
  EXPECT_EQ(all[7], QStringLiteral("\\\txor"));
  EXPECT_EQ(all[17], QStringLiteral("()"));
  EXPECT_EQ(all[18], QStringLiteral("abs(x)"));

  TRPNExpression::MarkUnlistedFunctionsNotOffered();
  QStringList offered;
  TRPNExpression::FillFunctionList(offered);
  EXPECT_TRUE(offered.contains(QStringLiteral("arctan2(y,x)")));
  EXPECT_TRUE(offered.contains(QStringLiteral("pi")));
  EXPECT_TRUE(offered.contains(QStringLiteral("RunAvg(x,N)")));
  EXPECT_TRUE(offered.contains(QStringLiteral("Smooth(x,2N+1)")));
  EXPECT_TRUE(offered.contains(QStringLiteral("if(x?,t,f)")));
  EXPECT_FALSE(offered.contains(QStringLiteral("Gamma(x)")));
  int listed = 0;
  // The function table counts from 1, so the loop includes kFunctionCount itself.
  for (int f = 1; f <= kFunctionCount; ++f) listed += FormulaFunctions[size_t(f)].Listed ? 1 : 0;
  EXPECT_EQ(offered.size(), 18 + listed);

  QStringList words;
  TRPNExpression::GetReservedWords(words);
  // Reserved words are bare names of listed functions, without templates and without the 18
  // operators.
  EXPECT_EQ(words.size(), listed);
  EXPECT_TRUE(words.contains(QStringLiteral("Sqrt")));
  EXPECT_FALSE(words.contains(QStringLiteral("BesselJ")));
  // Not offered still compiles.
  TRPNExpression e;
  EXPECT_NO_THROW(e.Compile(QStringLiteral("Gamma(3)")));
  TRPNExpression::ResetFunctionOffered();
}

TEST(FormulaEditing, FunctionTableShape) {
  for (int f = 1; f <= kFunctionCount; ++f) {
    const TFormulaFunction& fn = FormulaFunctions[size_t(f)];
    EXPECT_LE(QString::fromUtf8(fn.Name).size(), 9) << fn.Name;
    const QString templ = QString::fromUtf8(fn.Template);
    // A template names its arguments separated by commas, so one comma must go with an
    // ArgumentCount of 2.
    if (fn.ArgumentCount == 0)
      EXPECT_TRUE(templ.isEmpty()) << fn.Name;
    else
      EXPECT_EQ(templ.count(u',') + 1, fn.ArgumentCount) << fn.Name;
  }
  // Looking up a few names by their code catches an entry added to the codes but not at the same
  // place in the table.
  EXPECT_STREQ(FormulaFunctions[CKSphrBessY].Name, "SphBsslY");
  EXPECT_STREQ(FormulaFunctions[CKDAiryAi].Name, "AiryAi'");
  EXPECT_STREQ(FormulaFunctions[CKTrunc].Name, "Trunc");
}

TEST(FormulaEditing, ExtractInteger) {
  // The position counts from 1 and starts on the "#". Blanks behind it are skipped, and the
  // position is left on the first character after the digits, or one past the end if the text runs
  // out.
  int32_t col = 1;
  EXPECT_EQ(TRPNExpression::ExtractInteger(QStringLiteral("#  42+1"), col), QStringLiteral("42"));
  EXPECT_EQ(col, 6);  // on the "+"
  col = 4;
  EXPECT_EQ(TRPNExpression::ExtractInteger(QStringLiteral("1+ #"), col), QString());
  EXPECT_EQ(col, 5);
}

TEST(FormulaEditing, FindingReferences) {
  // A number directly before a ":" is a table, and the number behind the ":" belongs to that
  // reference. So neither 12 nor 4 counts as a column reference here; only the 3 does.
  const QString text = QStringLiteral("#3+#12:4+# 7 :2");
  EXPECT_TRUE(TRPNExpression::ReferencesColumn(text, 3));
  EXPECT_FALSE(TRPNExpression::ReferencesColumn(text, 12));
  EXPECT_FALSE(TRPNExpression::ReferencesColumn(text, 4));
  EXPECT_TRUE(TRPNExpression::ReferencesTable(text, 12));
  EXPECT_FALSE(TRPNExpression::ReferencesTable(text, 3));
  // Blanks before the ":" make a table reference, as the compiler reads it.
  EXPECT_TRUE(TRPNExpression::ReferencesTable(text, 7));
  EXPECT_FALSE(TRPNExpression::ReferencesColumn(text, 7));
  EXPECT_FALSE(TRPNExpression::ReferencesColumn(QStringLiteral("#+1"), 1));
}

// A negative Bound selects the routine that takes no bound, because 0 is a bound in its own right.
struct RenumberCase {
  const char* Text;
  bool Tables;
  int Delta;
  int Bound;  // highest preserved number
  const char* Result;
};

TEST(FormulaEditing, RenumberingReferences) {
  // Numbers are changed one by one, and one that would drop below 1 keeps its value. Column
  // renumbering skips both parts of a table reference: in "#9+#10:9+# 12" only 9 and 12 grow.
  // Table renumbering leaves plain columns and the part behind the ":" alone, so with bound 2 only
  // the 4 of "#2:1+#4:2+#2" changes.
  const RenumberCase cases[] = {
      {"#2*#5", false, 1, 3, "#2*#6"},    {"#2*#5", false, -5, 0, "#2*#5"},  // new numbers would not be positive
      {"#2*#5", false, -2, 0, "#2*#3"},                                      // #2 would become 0: left as it is
      {"#2*#5", false, 0, -1, "#2*#5"},   {"#9+#10:9+# 12", false, 1, -1, "#10+#10:9+# 13"},
      {"#2:1", true, 3, -1, "#5:1"},      {"#2:1+#4:2+#2", true, 10, 2, "#2:1+#14:2+#2"},
      {"#99:1", true, 900, -1, "#999:1"}, {"#3 :1", true, -1, -1, "#2 :1"},
  };
  for (const RenumberCase& c : cases) {
    QString text = QString::fromUtf8(c.Text);
    if (c.Tables) {
      if (c.Bound < 0)
        TRPNExpression::IncrementTableReferences(text, c.Delta);
      else
        TRPNExpression::IncrementTableReferencesAbove(text, c.Delta, c.Bound);
    } else {
      if (c.Bound < 0)
        TRPNExpression::IncrementColumnReferences(text, c.Delta);
      else
        TRPNExpression::IncrementColumnReferencesAbove(text, c.Delta, c.Bound);
    }
    EXPECT_EQ(text, QString::fromUtf8(c.Result)) << c.Text << " by " << c.Delta;
  }
}

}  // namespace
