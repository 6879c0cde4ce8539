/*
 * Translates a formula from text into integer keys in postfix order, each paired with a 1-based
 * text position for error reports. Compile trims the text and sends a Compiler over it once, left
 * to right: operands go straight to the key list, while operators and functions wait on a stack
 * until precedence, a comma or a parenthesis releases them. Constants, parameters and
 * running-window records go into tables of the expression, and the keys carry indexes into them.
 * Last, the finished list is walked with a count of values, and a formula that does not balance is
 * refused by an exception.
 */
#include "analysis/RPNExpression.h"

#include <locale.h>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "analysis/ExpressionMessages.h"
#include "analysis/MathFunctions.h"

// The row number is the key code of the function: name() stores the row it matched, and other code
// indexes this table by key. A row moved or inserted here must move the CK constants with it. Row
// 0 is a filler that the name search skips.
const std::array<TFormulaFunction, kFunctionCount + 1> FormulaFunctions = {{
    {"", 0, "", false},
    {"abs", 1, "(x)", true},
    {"AiryAi", 1, "(x)", false},
    {"AiryBi", 1, "(x)", false},
    {"AiryAi'", 1, "(x)", false},
    {"AiryBi'", 1, "(x)", false},
    {"arccos", 1, "(x)", true},
    {"arccosh", 1, "(x)", false},
    {"arcsin", 1, "(x)", true},
    {"arcsinh", 1, "(x)", false},
    {"arctan", 1, "(x)", true},
    {"arctan2", 2, "(y,x)", true},
    {"arctanh", 1, "(x)", false},
    {"BesselI", 2, "(v,x)", false},
    {"BesselJ", 2, "(v,x)", false},
    {"BesselK", 2, "(v,x)", false},
    {"BesselY", 2, "(v,x)", false},
    {"BesselI'", 2, "(v,x)", false},
    {"BesselJ'", 2, "(v,x)", false},
    {"BesselK'", 2, "(v,x)", false},
    {"BesselY'", 2, "(v,x)", false},
    {"Beta", 2, "(x,w)", false},
    {"BetaInc", 3, "(x,a,b)", false},
    {"BinomCof", 2, "(n,k)", false},
    {"Ceil", 1, "(x)", true},
    {"Chi2Prob", 2, "(X\u00b2,N)", false},
    {"Ci", 1, "(x)", false},
    {"cos", 1, "(x)", true},
    {"cosh", 1, "(x)", false},
    {"CumulBin", 3, "(p,k,N)", false},
    {"delta", 1, "(x)", true},
    {"erf", 1, "(x)", false},
    {"erfc", 1, "(x)", false},
    {"exp", 1, "(x)", true},
    {"exp10", 1, "(x)", true},
    {"ExpIntgl", 2, "(n,x)", false},
    {"Ei", 1, "(x)", false},
    {"FDistrib", 3, "(F,v1,v2)", false},
    {"Floor", 1, "(x)", true},
    {"Frac", 1, "(x)", true},
    {"FresnelC", 1, "(x)", false},
    {"FresnelS", 1, "(x)", false},
    {"Gamma", 1, "(x)", false},
    {"IGammaP", 2, "(a,x)", false},
    {"if", 3, "(x?,t,f)", true},
    {"LegndrP", 3, "(l,m,x)", false},
    {"log", 1, "(x)", true},
    {"log10", 1, "(x)", true},
    {"max", 2, "(x,y)", true},
    {"min", 2, "(x,y)", true},
    {"PeekBack", 0, "", true},
    {"PeekFront", 0, "", true},
    {"pi", 0, "", true},
    {"Point#", 0, "", false},
    {"PopBack", 0, "", true},
    {"PopFront", 0, "", true},
    {"PushBack", 1, "(x)", true},
    {"PushFront", 1, "(x)", true},
    {"Random", 0, "", false},
    {"Round", 1, "(x)", true},
    {"RunAvg", 2, "(x,N)", true},
    {"RunSum", 1, "(x)", true},
    {"Si", 1, "(x)", false},
    {"sin", 1, "(x)", true},
    {"sinh", 1, "(x)", false},
    {"Smooth", 2, "(x,2N+1)", true},
    {"SphBsslJ", 2, "(n,x)", false},
    {"SphBsslY", 2, "(n,x)", false},
    {"SphBslJ'", 2, "(n,x)", false},
    {"SphBslY'", 2, "(n,x)", false},
    {"Sqr", 1, "(x)", true},
    {"Sqrt", 1, "(x)", true},
    {"Student", 2, "(t,v)", false},
    {"tan", 1, "(x)", true},
    {"tanh", 1, "(x)", false},
    {"Trunc", 1, "(x)", true},
}};

namespace {

bool isFunction(int32_t op) { return op >= CKAbs && op <= CKTrunc; }
bool isRunningFunction(int32_t op) {
  return op == CKDelta || op == CKRunningSum || op == CKRunningAvg || op == CKSmooth;
}

// A higher number binds tighter. In 1+2*3 the waiting + (6) is below * (7) and stays on the stack,
// which gives 1 2 3 * +. The signs and "not" stand above the power, so -2^2 is (-2)^2.
int precedence(int32_t op) {
  switch (op) {
    case CKOr:
    case CKXor:
      return 2;
    case CKAnd:
      return 3;
    case CKEqual:
    case CKNotEqual:
      return 4;
    case CKLessThan:
    case CKGreaterThan:
    case CKLessEqual:
    case CKGreaterEqual:
      return 5;
    case CKPlus:
    case CKMinus:
      return 6;
    case CKTimes:
    case CKDivide:
    case CKModulo:
      return 7;
    case CKPower:
    case CKFact:
      return 8;
    case CKNot:
    case CKUnaryPos:
    case CKUnaryNeg:
      return 9;
    default:
      return 10;  // "(" and ","
  }
}

bool isBlank(QChar c) { return c.isSpace(); }
bool isExponent(QChar c) { return c == u'E' || c == u'e'; }
bool isNameStart(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
// The apostrophe and # are needed for names such as AiryAi' and Point#; neither can start a name,
// so a leading # remains a column reference.
bool isNameChar(QChar c) { return c.isLetter() || IsAsciiDigit(c) || c == u'#' || c == u'\'' || c == u'_'; }

// Decimal text to an extended real, "." always (not the user's locale).
bool convertNumber(const QString& text, long double& value, int& consumed) {
  // Made once and kept for the life of the program, so that each literal does not pay for a new
  // locale.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const QByteArray bytes = text.toLatin1();
  char* end = nullptr;
  errno = 0;
  value = strtold_l(bytes.constData(), &end, cLocale);
  consumed = int(end - bytes.constData());
  if (consumed != bytes.size()) return false;
  // ERANGE is also set on underflow; only overflow is refused, and a literal too small for the
  // type is taken as the tiny value or zero that strtold_l returns.
  if (errno == ERANGE && std::isinf(value)) return false;
  return std::isfinite(value);
}

// One pass over one formula. operand_ tells whether a complete value has just been read; ops_
// holds the operators, parentheses, commas and function names still open; jumps_ holds the key
// indexes of jump destinations yet to be filled in.
class Compiler {
 public:
  Compiler(TRPNExpression& e, const QStringList* names)
      : e_(e), s_(e.ExpressionStr), n_(int(s_.size())), names_(names) {}

  // Each token handler returns the index of the last character it used, and the loop goes on after
  // it. i_ stays at the start of the token meanwhile, so handlers can report errors there.
  void run() {
    if (n_ > kMaxExpressionLength) error(ExprMsg::ExpressionTooLong(), kMaxExpressionLength);
    i_ = skipBlanks(0);
    while (i_ < n_) {
      const QChar c = s_[i_];
      int last;
      if (IsAsciiDigit(c) || c == u'.')
        last = number();
      else if (c == u'~')
        last = parameter();
      else if (c == u'#')
        last = reference();
      else if (isNameStart(c))
        last = name();
      else
        last = operatorToken();
      i_ = skipBlanks(last + 1);
    }
    finish();
    check();
  }

  int position() const { return i_; }

 private:
  struct Pending {
    int32_t Op;
    int Pos;  // 0-based
  };

  [[noreturn]] void error(const QString& message, int at) const { throw EExpressionException(message, s_, at + 1, 0); }
  void appendKey(int32_t key, int at) { e_.AppendKey(key, at + 1); }
  int skipBlanks(int k) const {
    while (k < n_ && isBlank(s_[k])) ++k;
    return k;
  }
  // Called before any operand is read: two values in a row, as in "2 3", have no operator between
  // them.
  void requireNoOperand() const {
    if (operand_) error(ExprMsg::OperatorExpected(), i_);
  }

  // Digits, at most one ".", an optional exponent. Returns the index past it.
  int scanNumber(int k) const {
    bool dot = false;
    // A second dot ends the number, so "1.2.3" is read as 1.2 and then .3, and the latter is
    // refused by requireNoOperand.
    while (k < n_ && (IsAsciiDigit(s_[k]) || (s_[k] == u'.' && !dot))) {
      if (s_[k] == u'.') dot = true;
      ++k;
    }
    if (k + 1 < n_ && isExponent(s_[k])) {
      ++k;
      // A sign straight after the exponent letter belongs to the number: 1e-3 is one literal, not
      // a subtraction.
      if (s_[k] == u'+' || s_[k] == u'-') ++k;
      while (k < n_ && IsAsciiDigit(s_[k])) ++k;
      if (k + 1 < n_ && isExponent(s_[k])) error(ExprMsg::UnexpectedExponent(), k);
    }
    return k;
  }

  long double convert(int start, int end) const {
    long double value = 0;
    int consumed = 0;
    if (!convertNumber(s_.mid(start, end - start), value, consumed))
      error(ExprMsg::InvalidConstant(), start + std::min(consumed, end - start - 1));
    return value;
  }

  int number() {
    requireNoOperand();
    const int start = i_, end = scanNumber(i_);
    const long double value = convert(start, end);
    // The evaluator computes in doubles; a literal beyond their range never evaluates.
    if (!std::isfinite(double(value))) error(ExprMsg::InvalidConstant(), start);
    int index = -1;
    // Equal literals share one entry: 2*#1+2 stores the constant 2 once, and both keys carry its
    // index.
    for (size_t k = 0; k < e_.Constant.size(); ++k)
      if (e_.Constant[k] == value) {
        index = int(k);
        break;
      }
    if (index < 0) {
      if (int(e_.Constant.size()) > kMaxOperandNumber) error(ExprMsg::TooManyConstants(), start);
      index = int(e_.Constant.size());
      e_.Constant.push_back(value);
    }
    appendKey(CKConst, end - 1);
    appendKey(index, end - 1);
    operand_ = true;
    return end - 1;
  }

  // A literal marked with ~ whose value can be changed after compiling through SetParameter. The
  // sign after ~ is part of the stored value, so ~-3 holds -3 and makes no negation key.
  int parameter() {
    requireNoOperand();
    int k = i_ + 1;
    bool negative = false;
    if (k < n_ && (s_[k] == u'+' || s_[k] == u'-')) {
      negative = s_[k] == u'-';
      ++k;
    }
    if (k >= n_ || !(IsAsciiDigit(s_[k]) || s_[k] == u'.')) error(ExprMsg::InvalidConstant(), std::min(k, n_));
    const int end = scanNumber(k);
    const long double magnitude = convert(k, end);
    const double value = double(negative ? -magnitude : magnitude);
    if (!std::isfinite(value)) error(ExprMsg::InvalidConstant(), k);
    int index = -1;
    // Parameters are numbered from 0 in order of first appearance, and equal start values share a
    // number. In ~1*#1+~1 there is one parameter, so SetParameter changes both places.
    for (size_t p = 0; p < e_.Parameter.size(); ++p)
      if (e_.Parameter[p] == value) {
        index = int(p);
        break;
      }
    if (index < 0) {
      if (int(e_.Parameter.size()) > kMaxOperandNumber) error(ExprMsg::TooManyParameters(), i_);
      index = int(e_.Parameter.size());
      e_.Parameter.push_back(value);
    }
    appendKey(CKParam, end - 1);
    appendKey(index, end - 1);
    operand_ = true;
    return end - 1;
  }

  // A whole number of digits starting at k (after blanks); its value is
  // refused above limit. Returns the index of its last digit.
  int wholeNumber(int k, int64_t limit, int64_t& value) const {
    if (k >= n_ || !IsAsciiDigit(s_[k])) error(ExprMsg::InvalidColumnNumber(), k);
    const int start = k;
    value = 0;
    while (k < n_ && IsAsciiDigit(s_[k])) {
      value = value * 10 + (s_[k].unicode() - u'0');
      // Tested after every digit, so a long row of digits is refused before value can overflow its
      // 64 bits; the limits passed in do not exceed INT32_MAX.
      if (value > limit) error(ExprMsg::InvalidColumnNumber(), start);
      ++k;
    }
    if (k + 1 < n_ && isExponent(s_[k])) error(ExprMsg::UnexpectedExponent(), k);
    return k - 1;
  }

  // Reads "#c" or "#s:c", with blanks allowed between the parts. The first form gives two keys,
  // CKVariable and the column. The second gives three: CKExtVariable, the slot of s in
  // VariableSet, and the column. step() relies on these lengths.
  int reference() {
    requireNoOperand();
    int64_t first = 0;
    const int firstEnd = wholeNumber(skipBlanks(i_ + 1), INT32_MAX, first);
    const int colon = skipBlanks(firstEnd + 1);
    if (colon + 1 < n_ && s_[colon] == u':') {
      int64_t column = 0;
      const int end = wholeNumber(skipBlanks(colon + 1), kMaxOperandNumber, column);
      int slot = -1;
      // The number before the colon may be as large as INT32_MAX, so the key gets its slot in
      // VariableSet instead; repeated numbers share a slot.
      for (size_t t = 0; t < e_.VariableSet.size(); ++t)
        if (e_.VariableSet[t] == first) {
          slot = int(t);
          break;
        }
      if (slot < 0) {
        slot = int(e_.VariableSet.size());
        e_.VariableSet.push_back(int32_t(first));
      }
      appendKey(CKExtVariable, firstEnd);
      appendKey(slot, firstEnd);
      appendKey(int32_t(column), firstEnd);
      operand_ = true;
      return end;
    }
    // The first number was read with the wide limit because the colon had not been seen yet; as a
    // plain column it must meet the narrower one.
    if (first > kMaxOperandNumber) error(ExprMsg::InvalidColumnNumber(), skipBlanks(i_ + 1));
    appendKey(CKVariable, firstEnd);
    appendKey(int32_t(first), firstEnd);
    operand_ = true;
    return firstEnd;
  }

  int name() {
    requireNoOperand();
    int end = i_ + 1;
    while (end < n_ && isNameChar(s_[end])) ++end;
    const QString text = s_.mid(i_, end - i_);
    const int last = end - 1;
    int32_t code = CKUnknown;
    // Functions are looked up before variable names count, without regard to case, so a variable
    // called "Sin" cannot be reached by name.
    for (int f = 1; f <= kFunctionCount; ++f)
      if (text.compare(QLatin1String(FormulaFunctions[f].Name), Qt::CaseInsensitive) == 0) {
        code = f;
        break;
      }
    int variable = -1;
    if (names_)
      for (qsizetype k = 0; k < names_->size() && variable < 0; ++k)
        if (names_->at(k).compare(text, Qt::CaseInsensitive) == 0) variable = int(k);
    if (code == CKUnknown) {
      if (variable < 0) error(ExprMsg::UnknownFunction(), i_);
      if (variable + 1 > kMaxOperandNumber) error(ExprMsg::InvalidColumnNumber(), i_);
      appendKey(CKVariable, last);
      // Names are counted from 0 in the list but columns from 1.
      appendKey(variable + 1, last);
      operand_ = true;
      return last;
    }
    if (FormulaFunctions[code].ArgumentCount == 0) {
      appendKey(code, last);
      operand_ = true;
      return last;
    }
    // With a single character left after the name, as in "sin(", no argument can follow, so the
    // end of the line is reported.
    if (variable < 0 && last + 2 == n_) error(ExprMsg::UnexpectedEndOfLine(), n_ - 1);
    // The function waits below its "(" and is written by closeParen() or window() after its
    // arguments, as postfix order requires.
    ops_.push_back({code, last});
    const int next = skipBlanks(last + 1);
    if (next >= n_ || s_[next] != u'(') error(ExprMsg::LeftParenExpected(), next);
    operand_ = false;
    return last;
  }

  int operatorToken() {
    const QChar c = s_[i_];
    const QChar next = i_ + 1 < n_ ? s_[i_ + 1] : QChar();
    int last = i_;
    int32_t op;
    switch (c.unicode()) {
      case u'/':
        if (next == u'/') {
          // The rest of the line after // is a remark. The line break itself counts as a blank, so
          // the formula may go on in the next line.
          int k = i_ + 2;
          while (k < n_ && s_[k] != u'\r' && s_[k] != u'\n') ++k;
          return k;
        }
        op = CKDivide;
        break;
      case u',':
      case u';':
        return comma();
      case u')':
        return closeParen();
      case u'|':
        op = CKOr;
        break;
      case u'\\':
        op = CKXor;
        break;
      case u'&':
        op = CKAnd;
        break;
      case u'=':
        op = CKEqual;
        break;
      case u'<':
        if (next == u'>') {
          op = CKNotEqual;
          last = i_ + 1;
        } else if (next == u'=') {
          op = CKLessEqual;
          last = i_ + 1;
        } else {
          op = CKLessThan;
        }
        break;
      case u'>':
        if (next == u'=') {
          op = CKGreaterEqual;
          last = i_ + 1;
        } else {
          op = CKGreaterThan;
        }
        break;
      case u'+':
        // The same sign has two meanings, and operand_ decides: after a value it joins two
        // operands, otherwise it is a prefix. "!" is split the same way into factorial and "not".
        op = operand_ ? CKPlus : CKUnaryPos;
        break;
      case u'-':
        op = operand_ ? CKMinus : CKUnaryNeg;
        break;
      case u'*':
        op = CKTimes;
        break;
      case u'%':
        op = CKModulo;
        break;
      case u'^':
        op = CKPower;
        break;
      case u'!':
        op = operand_ ? CKFact : CKNot;
        break;
      case u'(':
        op = CKLeftParen;
        break;
      default:
        error(ExprMsg::UnknownSymbol(), i_);
    }
    const bool prefix = op == CKNot || op == CKUnaryPos || op == CKUnaryNeg;
    if ((prefix || op == CKLeftParen) && operand_) error(ExprMsg::OperatorExpected(), i_);
    if (!prefix && op != CKLeftParen && !operand_) error(ExprMsg::OperatorNotExpected(), i_);
    const int prec = precedence(op);
    while (!ops_.empty() && isPlainOperator(ops_.back().Op)) {
      const int top = precedence(ops_.back().Op);
      // Equal precedence releases the waiting operator, so operators group from the left: 2^3^2 is
      // (2^3)^2. A prefix has no left operand yet and must not release an operator that still
      // waits for its right one, as ^ does in 2^-3. "(" has precedence 10 and releases nothing
      // either.
      if (prefix ? top <= prec : top < prec) break;
      appendKey(ops_.back().Op, ops_.back().Pos);
      ops_.pop_back();
    }
    // A factorial follows its operand and can be written at once. A unary plus changes nothing, so
    // no key is made and operand_ stays false.
    if (op == CKFact) {
      appendKey(op, i_);
      operand_ = true;
    } else if (op != CKUnaryPos) {
      ops_.push_back({op, i_});
      operand_ = false;
    }
    return last;
  }

  static bool isPlainOperator(int32_t op) {
    return op >= CKPlus && op <= CKRightParen && op != CKLeftParen && op != CKComma;
  }
  static bool isGroup(int32_t op) { return op == CKLeftParen || op == CKComma; }

  void popOperatorsToGroup() {
    while (!ops_.empty() && !isGroup(ops_.back().Op) && !isFunction(ops_.back().Op)) {
      appendKey(ops_.back().Op, ops_.back().Pos);
      ops_.pop_back();
    }
  }

  int comma() {
    popOperatorsToGroup();
    if (ops_.empty()) error(ExprMsg::UnexpectedComma(), i_);
    // Counts the "(" and commas on top of the stack, which is the number of arguments begun so
    // far. At the second comma of max(1,2,3) run is 2, which already meets the argument count of
    // max, so that comma is refused.
    int run = 0;
    while (run < int(ops_.size()) && isGroup(ops_[ops_.size() - 1 - run].Op)) ++run;
    const int below = int(ops_.size()) - 1 - run;
    if (below >= 0 && (ops_[below].Op == CKRunningAvg || ops_[below].Op == CKSmooth) && run == 1) return window();
    if (!operand_ || below < 0 || run == 0 ||
        (isFunction(ops_[below].Op) && FormulaFunctions[ops_[below].Op].ArgumentCount <= run))
      error(ExprMsg::UnexpectedComma(), i_);
    // "if" gets no key of its own but jumps around its branches. if(#1,2,3) becomes CKVariable 1
    // CKJumpIfZero 7 CKConst 0 CKJumpAlways 9 CKConst 1, at indexes 0 to 9. A destination is the
    // index of the last entry to be passed over, not of the next one to run.
    if (ops_[below].Op == CKIf) {
      if (run == 1) {
        appendKey(CKJumpIfZero, i_);
        appendKey(0, i_);
        jumps_.push_back(int(e_.Key.size()) - 1);
      } else {
        appendKey(CKJumpAlways, i_);
        appendKey(0, i_);
        if (jumps_.empty()) error(ExprMsg::UnknownJumpDestination(), i_);
        const int placeholder = int(e_.Key.size()) - 1;
        // The true branch ends here, so the first jump gets its destination, and the slot in
        // jumps_ then stands for the second jump until closeParen(). Nested ifs work because the
        // innermost is on top.
        e_.Key[jumps_.back()] = placeholder;
        jumps_.back() = placeholder;
      }
    }
    ops_.push_back({CKComma, i_});
    operand_ = false;
    return i_;
  }

  // The comma after the first argument of RunAvg or Smooth: the window
  // length follows as a whole number, then ")".
  int window() {
    // Takes the whole rest of the call, up to and including ")", so closeParen() never sees this
    // parenthesis and both stack entries must go here.
    ops_.pop_back();  // "("
    const Pending function = ops_.back();
    ops_.pop_back();
    appendKey(function.Op, function.Pos);
    const int start = skipBlanks(i_ + 1);
    if (start >= n_ || !IsAsciiDigit(s_[start])) error(ExprMsg::InvalidConstant(), start);
    int k = start;
    int64_t length = 0;
    while (k < n_ && IsAsciiDigit(s_[k])) {
      // Held at one above the bound, so that any number of digits neither overflows nor slips
      // under the test below.
      length = std::min<int64_t>(length * 10 + (s_[k].unicode() - u'0'), int64_t(kMaxRunningWindow) + 1);
      ++k;
    }
    if (k < n_ && s_[k] == u'.') error(ExprMsg::InvalidConstant(), start);
    if (k + 1 < n_ && isExponent(s_[k])) error(ExprMsg::UnexpectedExponent(), k);
    // A window of no values averages nothing; one beyond the bound would
    // hold more values than any run has points.
    if (length < 1 || length > kMaxRunningWindow) error(ExprMsg::InvalidConstant(), start);
    const int close = skipBlanks(k);
    if (close >= n_ || s_[close] != u')') error(ExprMsg::RightParenExpected(), close);
    // Checked before anything is allocated: a formula may hold many wide windows.
    const size_t values = size_t(function.Op == CKRunningAvg ? length : (length | 1));
    const size_t bytes = values * sizeof(long double) * (function.Op == CKRunningAvg ? 1 : 2);
    if (runningBytes_ + bytes > e_.RunningStateLimit) error(ExprMsg::RunningWindowsTooLarge(), function.Pos);
    runningBytes_ += bytes;
    RunningAverageRecord record;
    if (function.Op == CKRunningAvg) {
      record.RunningSum.assign(size_t(length), 0);
    } else {
      const int l = int(length | 1);
      record.RunningSum.assign(size_t(l), 0);
      record.Weight.resize(size_t(l));
      // The binomial coefficients of a row add up to 2^(l-1), so this factor makes the weights add
      // up to 1. For l = 5 it is 1/16 and the weights are 1, 4, 6, 4, 1 sixteenths.
      const long double w0 = std::exp((l - 1) * std::log(0.5L));
      for (int h = 0; h < l; ++h) {
        record.Weight[h] = BinomialCoefficientExt(uint16_t(l - 1), uint16_t(h)) * w0;
        // Windows so wide that their weights leave the extended range are refused.
        if (!std::isfinite(record.Weight[h]) || !(record.Weight[h] > 0)) error(ExprMsg::InvalidConstant(), start);
      }
    }
    addRecord(std::move(record), function.Pos, close);
    operand_ = true;
    return close;
  }

  // Must run directly after the function key is written, since step() skips the entry behind it as
  // the record number. Records are numbered from 1: the size is taken after the push.
  void addRecord(RunningAverageRecord record, int functionPos, int at) {
    if (int(e_.RunningAverage.size()) >= kMaxRunningStateRecords)
      error(ExprMsg::TooManyRunningFunctions(), functionPos);
    e_.RunningAverage.push_back(std::move(record));
    appendKey(int32_t(e_.RunningAverage.size()), at);
  }

  int closeParen() {
    popOperatorsToGroup();
    if (ops_.empty()) error(ExprMsg::UnexpectedRightParen(), i_);
    int commas = 0;
    while (!ops_.empty() && ops_.back().Op == CKComma) {
      ops_.pop_back();
      ++commas;
    }
    if (ops_.empty() || ops_.back().Op != CKLeftParen) error(ExprMsg::UnexpectedRightParen(), i_);
    ops_.pop_back();
    const int args = commas + 1;
    if (!ops_.empty() && isFunction(ops_.back().Op)) {
      const Pending function = ops_.back();
      // Here the count must match exactly; comma() has only kept it from growing too large. RunAvg
      // and Smooth get here only without their comma and so fail as too short.
      const int count = FormulaFunctions[function.Op].ArgumentCount;
      if (args < count) error(ExprMsg::CommaExpected(), i_);
      if (args > count) error(ExprMsg::TooManyArguments(), i_);
      if (function.Op == CKIf) {
        if (jumps_.empty()) error(ExprMsg::UnknownJumpDestination(), i_);
        // The false branch ends with the last key written, which is where the jump over it must
        // point.
        e_.Key[jumps_.back()] = int32_t(e_.Key.size()) - 1;
        jumps_.pop_back();
      } else {
        appendKey(function.Op, function.Pos);
        if (function.Op == CKDelta || function.Op == CKRunningSum) {
          RunningAverageRecord record;
          // delta and RunSum need a single stored value, whatever the length of the data.
          record.RunningSum.assign(1, 0);
          runningBytes_ += sizeof(long double);
          addRecord(std::move(record), function.Pos, i_);
        }
      }
      ops_.pop_back();
    }
    operand_ = true;
    return i_;
  }

  void finish() {
    while (!ops_.empty()) {
      const int32_t op = ops_.back().Op;
      // What is still open at the end of the text lacks its ")".
      if (isGroup(op) || isFunction(op)) error(ExprMsg::RightParenExpected(), n_);
      appendKey(op, ops_.back().Pos);
      ops_.pop_back();
    }
  }

  // The final count: one value must remain. Then a walk as the evaluator
  // will run it: every operation must find its operands (the count misses
  // an empty argument balanced elsewhere) and no more than the value stack
  // holds may wait at once.
  void check() const {
    const std::vector<int32_t>& key = e_.Key;
    int count = 0;
    for (size_t k = 0; k < key.size(); ++k) count += step(k).second;
    if (count > 1) error(ExprMsg::OperatorExpected(), n_);
    if (count < 1) error(ExprMsg::UnexpectedEndOfLine(), n_);
    int depth = 0;
    for (size_t k = 0; k < key.size(); ++k) {
      // Read before step(), which moves k past the inline operands.
      const int at = e_.ReferenceChar[k] - 1;
      const auto [needs, change] = step(k);
      if (depth < needs) error(ExprMsg::OperandExpected(), at);
      depth += change;
      if (depth > kValueStackSize) error(ExprMsg::ExpressionTooComplex(), at);
    }
  }

  // The values entry k takes and the change it makes to their count; moves
  // k past its inline operands.
  std::pair<int, int> step(size_t& k) const {
    const int32_t op = e_.Key[k];
    if (op == CKConst || op == CKParam || op == CKVariable) {
      ++k;
      return {0, 1};
    }
    if (op == CKExtVariable) {
      k += 2;
      return {0, 1};
    }
    if (isFunction(op)) {
      // The table counts the window length of RunAvg and Smooth as an argument, but it lives in
      // the record, so only one value is taken from the stack.
      const int needs = isRunningFunction(op) ? 1 : FormulaFunctions[size_t(op)].ArgumentCount;
      if (isRunningFunction(op)) ++k;
      return {needs, 1 - needs};
    }
    if (op == CKJumpIfZero || op == CKJumpAlways) {
      ++k;
      // Both branches of an "if" stand in the list but only one runs. The -1 of CKJumpAlways takes
      // the value of the true branch out of the count before the false branch adds its own, so
      // if(#1,2,3) counts 1-1+1-1+1 = 1.
      return {op == CKJumpIfZero ? 1 : 0, -1};
    }
    if (op == CKFact || op == CKNot || op == CKUnaryNeg || op == CKUnaryPos) return {1, 0};
    return {2, -1};
  }

  TRPNExpression& e_;
  const QString& s_;
  const int n_;
  const QStringList* names_;
  int i_ = 0;
  bool operand_ = false;
  std::vector<Pending> ops_;
  std::vector<int> jumps_;
  size_t runningBytes_ = 0;  // of the records made so far
};

}  // namespace

size_t TRPNExpression::RunningStateBytes() const {
  size_t bytes = 0;
  for (const RunningAverageRecord& r : RunningAverage)
    bytes += (r.RunningSum.size() + r.Weight.size()) * sizeof(long double);
  return bytes;
}

// Throws EExpressionException on any formula it refuses. Keys and tables are added to, not
// emptied, so the expression should hold none on entry; after a throw, those written so far
// remain.
void TRPNExpression::Compile(const QString& MathExpr, const QStringList* VariableNames) {
  int end = int(MathExpr.size());
  while (end > 0 && isBlank(MathExpr[end - 1])) --end;
  // Must be set before the Compiler is built, which refers to this string and takes its length in
  // the constructor.
  ExpressionStr = MathExpr.left(end);
  prepared_ = false;
  Compiler compiler(*this, VariableNames);
  try {
    compiler.run();
  } catch (const EExpressionException&) {
    throw;
  } catch (const std::exception&) {
    // Other standard exceptions, such as a failed allocation, reach the caller as the same type,
    // with the place the compiler had got to.
    throw EExpressionException(ExprMsg::CompileEvaluateError(), ExpressionStr, compiler.position() + 1, 0);
  }
}

// A number outside the table is ignored without notice; GetParameter returns false for it and
// leaves Value as it was.
void TRPNExpression::SetParameter(int32_t ParamNumber, double Value) {
  if (ParamNumber >= 0 && ParamNumber < int32_t(Parameter.size())) Parameter[size_t(ParamNumber)] = Value;
}

bool TRPNExpression::GetParameter(int32_t ParamNumber, double& Value) const {
  if (ParamNumber < 0 || ParamNumber >= int32_t(Parameter.size())) return false;
  Value = Parameter[size_t(ParamNumber)];
  return true;
}

// The only place where keys are added: both lists grow together, so one index serves for a key and
// its text position.
void TRPNExpression::AppendKey(int32_t CalcKey, int32_t RefPos) {
  Key.push_back(CalcKey);
  ReferenceChar.push_back(RefPos);
  prepared_ = false;
}
