// The line editor and the multi-line formula editor behave the same through
// their adapters when a function or operator is inserted from the list.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "analysis/RPNExpression.h"
#include "analysis/windows/ExpressionEditAdapters.h"

namespace {

// SelStart and SelLength count characters before the insertion, Caret after it. A SelLength of 0
// is a bare caret at SelStart.
struct AdapterCase {
  const char* Item;
  const char* Text;
  int SelStart;
  int SelLength;
  const char* Result;
  int Caret;
};

// Only the part of an item before its tab is inserted. A selection becomes the first operand, and
// the caret stops where a second one is due: "a+b" with max(x,y) gives "max(a+b,y)" and caret 8,
// just after the comma.
const AdapterCase kCases[] = {
    {"sin(x)", "1+a+b", 2, 3, "1+sin(a+b)", 10}, {"max(x,y)", "a+b", 0, 3, "max(a+b,y)", 8},
    {"*\tmultiply", "a+b", 0, 3, "(a+b)*", 6},   {"!x\tnot x", "a+b", 0, 3, "!(a+b)", 6},
    {"max(x,y)", "", 0, 0, "max(,y)", 5},        {"()", "2*", 2, 0, "2*()", 4},
};

QListWidget* listWith(QListWidget& list, const char* item) {
  QStringList items;
  TRPNExpression::FillFunctionList(items);
  list.addItems(items);
  const auto found = list.findItems(QString::fromUtf8(item), Qt::MatchExactly);
  EXPECT_EQ(found.size(), 1) << item;
  // value(0) is null when nothing matched, which leaves no current item; the failed expectation
  // above does not end the test.
  list.setCurrentItem(found.value(0));
  return &list;
}

TEST(ExpressionEditAdapters, LineEditor) {
  for (const AdapterCase& c : kCases) {
    QLineEdit edit;
    edit.setText(QString::fromUtf8(c.Text));
    edit.setSelection(c.SelStart, c.SelLength);
    // With nothing selected the caret alone decides where the item goes: "()" enters "2*" at 2.
    if (c.SelLength == 0) edit.setCursorPosition(c.SelStart);
    QListWidget list;
    InsertFunctionStr(&edit, listWith(list, c.Item));
    EXPECT_EQ(edit.text(), QString::fromUtf8(c.Result)) << c.Item;
    EXPECT_EQ(edit.cursorPosition(), c.Caret) << c.Item;
  }
}

TEST(ExpressionEditAdapters, HighlightingEditor) {
  for (const AdapterCase& c : kCases) {
    QPlainTextEdit edit;
    edit.setPlainText(QString::fromUtf8(c.Text));
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(c.SelStart);
    // KeepAnchor leaves the anchor at SelStart, so the text between becomes the selection.
    cursor.setPosition(c.SelStart + c.SelLength, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    QListWidget list;
    InsertFunctionStr(&edit, listWith(list, c.Item));
    EXPECT_EQ(edit.toPlainText(), QString::fromUtf8(c.Result)) << c.Item;
    EXPECT_EQ(edit.textCursor().position(), c.Caret) << c.Item;
    EXPECT_FALSE(edit.textCursor().hasSelection()) << c.Item;
  }
}

TEST(ExpressionEditAdapters, NothingHappensWithoutAChosenItem) {
  QLineEdit edit;
  edit.setText(QStringLiteral("a+b"));
  QListWidget list;
  list.addItem(QStringLiteral("sin(x)"));
  InsertFunctionStr(&edit, &list);  // no current item
  InsertFunctionStr(&edit, nullptr);
  // The cast picks the line editor's overload, which a bare nullptr could not.
  InsertFunctionStr(static_cast<QLineEdit*>(nullptr), &list);
  EXPECT_EQ(edit.text(), QStringLiteral("a+b"));
  // A multi-line selection keeps its line break when wrapped in a function.
  QPlainTextEdit editor;
  editor.setPlainText(QStringLiteral("a\n+b"));
  editor.selectAll();
  TExpressionJvHLEditorEdit adapter(&editor);
  // QTextCursor::selectedText() marks a line break with U+2029, so the adapter has to give back a
  // plain newline.
  EXPECT_EQ(adapter.GetSelText(), QStringLiteral("a\n+b"));
  const QString item = QStringLiteral("abs(x)");
  TRPNExpression::InsertFunctionStr(&adapter, &item);
  EXPECT_EQ(editor.toPlainText(), QStringLiteral("abs(a\n+b)"));
}

}  // namespace
