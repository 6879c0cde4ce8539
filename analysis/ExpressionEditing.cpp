// Routines of the formula language that serve editors: the lists an editor
// offers, insertion around a selection, and finding and renumbering column
// and table references in a formula text.
#include <QStringList>
#include <array>

#include "analysis/ExpressionEdit.h"
#include "analysis/RPNExpression.h"

namespace {

// The part before the tab is what gets inserted and the rest is only shown. InsertFunctionStr cuts
// at the tab, so an entry without one, such as "()", is inserted whole.
const char* const kOperatorHelp[] = {
    "+\tplus",
    "-\tminus",
    "*\tmultiply",
    "/\tdivide",
    "%\tremainder",
    "&\tand",
    "|\tor",
    "\\\txor",
    "=\tequal",
    "<\tless than",
    ">\tgreater than",
    "<>\tnot equal",
    "<=\tless or equal",
    ">=\tgreater or equal",
    "^\t(x^2 = x\u00b2)",
    "x!\tfactorial",
    "!x\tnot x",
    "()",
};
// Fails the build when a dropped comma joins two neighbouring strings into one entry.
static_assert(sizeof(kOperatorHelp) / sizeof(kOperatorHelp[0]) == 18);

// Indexed by function code, with slot 0 unused. The marks start false, so every function is
// offered until one is withdrawn, and the state is shared by the whole program.
std::array<bool, kFunctionCount + 1>& notOffered() {
  static std::array<bool, kFunctionCount + 1> marks{};
  return marks;
}

// One "#" reference found by the scan: its digits (0-based start and length),
// its number (-1 when it does not fit 32 bits) and whether it names a table.
struct Reference {
  int Start;
  int Length;
  int64_t Number;
  bool Table;
};

// Calls visit for every reference; visit may return replacement digits.
template <class Visit>
void scanReferences(QString& text, Visit visit) {
  int k = 0;
  while (k < text.size()) {
    if (text[k] != u'#') {
      ++k;
      continue;
    }
    // With "#12+1", col goes in as 1 and comes back as 4, just past the digits, which gives start
    // 1 and length 2.
    int32_t col = k + 1;  // 1-based, on the "#"
    const QString digits = TRPNExpression::ExtractInteger(text, col);
    if (digits.isEmpty()) {
      // col now stands on the first character that is neither blank nor digit. Resuming there lets
      // the second "#" of "##3" be found.
      k = col - 1;
      continue;
    }
    const int start = col - 1 - int(digits.size());
    // Blanks may stand before the ":" of a table reference, as the compiler reads it.
    int after = col - 1;
    while (after < text.size() && text[after].isSpace()) ++after;
    // The colon counts only when a character follows it, so "#2:" at the end of the text is a
    // column reference.
    const bool table = after + 1 < text.size() && text[after] == u':';
    bool ok = false;
    const qlonglong number = digits.toLongLong(&ok);
    Reference ref{start, int(digits.size()), ok && number <= INT32_MAX ? int64_t(number) : -1, table};
    QString replacement;
    if (visit(ref, replacement)) {
      text.replace(ref.Start, ref.Length, replacement);
      // Resume behind the new digits, since the replacement may be longer or shorter than the old
      // number.
      k = ref.Start + int(replacement.size());
    } else {
      k = ref.Start + ref.Length;
    }
  }
}

void increment(QString& text, int32_t delta, int32_t highestPreserved, bool tables) {
  if (delta == 0) return;
  scanReferences(text, [&](const Reference& ref, QString& replacement) {
    // Numbers up to highestPreserved stay. With delta 2 and 3 preserved, "#3+#4" becomes "#3+#6".
    if (ref.Table != tables || ref.Number < 0 || ref.Number <= highestPreserved) return false;
    // Added in 64 bits, so the sum cannot overflow before the range test. A result below 1 or
    // above INT32_MAX leaves the reference as it was.
    const int64_t renumbered = ref.Number + delta;
    if (renumbered <= 0 || renumbered > INT32_MAX) return false;
    replacement = QString::number(renumbered);
    return true;
  });
}

bool references(const QString& text, int32_t number, bool tables) {
  // The scan takes a modifiable text, hence the copy. The visitor returns false throughout, so
  // nothing is replaced.
  QString copy = text;
  bool found = false;
  scanReferences(copy, [&](const Reference& ref, QString&) {
    if (ref.Table == tables && ref.Number == number) found = true;
    return false;
  });
  return found;
}

}  // namespace

bool TRPNExpression::FunctionOffered(int Code) {
  return Code >= 1 && Code <= kFunctionCount && !notOffered()[size_t(Code)];
}

void TRPNExpression::SetFunctionOffered(int Code, bool Offered) {
  if (Code >= 1 && Code <= kFunctionCount) notOffered()[size_t(Code)] = !Offered;
}

// Only withdraws functions; one withdrawn earlier stays withdrawn even if it is listed.
void TRPNExpression::MarkUnlistedFunctionsNotOffered() {
  for (int f = 1; f <= kFunctionCount; ++f)
    if (!FormulaFunctions[size_t(f)].Listed) SetFunctionOffered(f, false);
}

void TRPNExpression::ResetFunctionOffered() { notOffered().fill(false); }

// Appends without clearing List: operators first, then the offered functions in code order as name
// plus template, the form InsertFunctionStr takes apart.
void TRPNExpression::FillFunctionList(QStringList& List) {
  for (const char* line : kOperatorHelp) List << QString::fromUtf8(line);
  for (int f = 1; f <= kFunctionCount; ++f)
    if (FunctionOffered(f))
      List << QString::fromUtf8(FormulaFunctions[size_t(f)].Name) +
                  QString::fromUtf8(FormulaFunctions[size_t(f)].Template);
}

void TRPNExpression::GetReservedWords(QStringList& List) {
  for (int f = 1; f <= kFunctionCount; ++f)
    if (FunctionOffered(f)) List << QString::fromUtf8(FormulaFunctions[size_t(f)].Name);
}

void TRPNExpression::InsertFunctionStr(TExpressionEdit* Target, const QString* SelectedItem) {
  if (!Target || !SelectedItem) return;
  QString text = *SelectedItem;
  // Read before the text is reduced, because "x!" and "!x" both end up as "!" and only this flag
  // still tells prefix from postfix.
  const bool notOperator = text.startsWith(u'!');
  if (const int tab = int(text.indexOf(u'\t')); tab >= 0) text.truncate(tab);
  if (const int blank = int(text.indexOf(u' ')); blank >= 0) text.truncate(blank);
  const QString selection = Target->GetSelText();
  const int paren = int(text.indexOf(u'('));
  if (paren >= 0) {
    // The selection takes the place of the first argument. "F(a,b)" around "#1" becomes "F(#1,b)",
    // and "()" becomes "(#1)".
    int end = int(text.indexOf(u',', paren + 1));
    if (end < 0) end = int(text.indexOf(u')', paren + 1));
    if (end < 0) end = int(text.size());
    text = text.left(paren + 1) + selection + text.mid(end);
    // After the character that follows the inserted argument: ")" or the first ",".
    const int32_t caret = Target->GetSelStart() + paren + 2 + Target->GetSelLength();
    // The caret was computed from the old selection, so it must be known before this call replaces
    // it.
    Target->SetSelText(text);
    Target->SetSelStart(caret);
    Target->SetSelLength(0);
  } else {
    if (text.contains(u'!')) text = QStringLiteral("!");
    // Around "#1" the prefix form gives "!(#1)", and other items follow the parenthesis, as in
    // "(#1)!" or "(#1)+".
    if (!selection.isEmpty()) text = notOperator ? text + u'(' + selection + u')' : u'(' + selection + u')' + text;
    Target->SetSelText(text);
  }
  Target->SetFocus();
}

// Skips the character at StartCol and any blanks, then collects ASCII digits. StartCol ends just
// past them, at size + 1 when the text is used up; without digits the result is empty.
QString TRPNExpression::ExtractInteger(const QString& MathExpr, int32_t& StartCol) {
  // StartCol is 1-based, as the text positions of the formula errors.
  int32_t k = StartCol + 1;
  while (k <= MathExpr.size() && MathExpr[k - 1].isSpace()) ++k;
  const int32_t first = k;
  while (k <= MathExpr.size() && IsAsciiDigit(MathExpr[k - 1])) ++k;
  StartCol = k;
  return MathExpr.mid(first - 1, k - first);
}

bool TRPNExpression::ReferencesColumn(const QString& MathExpr, int32_t Col) { return references(MathExpr, Col, false); }

bool TRPNExpression::ReferencesTable(const QString& MathExpr, int32_t Table) {
  return references(MathExpr, Table, true);
}

void TRPNExpression::IncrementColumnReferencesAbove(QString& MathExpr, int32_t DeltaCol, int32_t HighestPreservedCol) {
  increment(MathExpr, DeltaCol, HighestPreservedCol, false);
}

void TRPNExpression::IncrementColumnReferences(QString& MathExpr, int32_t DeltaCol) {
  // A preserved limit of -1 lies below every readable number, so none is held back.
  increment(MathExpr, DeltaCol, -1, false);
}

void TRPNExpression::IncrementTableReferencesAbove(QString& MathExpr, int32_t DeltaTable,
                                                   int32_t HighestPreservedTable) {
  increment(MathExpr, DeltaTable, HighestPreservedTable, true);
}

void TRPNExpression::IncrementTableReferences(QString& MathExpr, int32_t DeltaTable) {
  increment(MathExpr, DeltaTable, -1, true);
}
