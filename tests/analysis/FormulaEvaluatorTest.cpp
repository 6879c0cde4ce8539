// The formula evaluator: operator rules, the function library and its
// domain errors, running functions, the user stack, variable fetching and
// programs that must fail cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include "FormulaTestSupport.h"
#include "analysis/MathFunctions.h"
#include "analysis/RPNExpression.h"
#include "analysis/VariableList.h"

namespace {

struct EvaluatedValueCase {
  const char* Text;
  double Value;
};

// Position counts characters from 1, and 0 means that the position is not compared.
struct EvaluationErrorCase {
  const char* Text;
  const char* Message;
  int Position;
};

// The assertion returns from this helper only: a formula that unexpectedly succeeds skips the
// remaining cases of its list, but the calling test goes on.
void expectErrors(const std::vector<EvaluationErrorCase>& cases) {
  for (const EvaluationErrorCase& c : cases) {
    const auto failure = evaluateFailure(QString::fromUtf8(c.Text));
    ASSERT_TRUE(failure.has_value()) << c.Text;
    EXPECT_EQ(failure->Message, QString::fromUtf8(c.Message)) << c.Text;
    if (c.Position) {
      EXPECT_EQ(failure->Position, c.Position) << c.Text;
    }
    // The failing evaluation is the first one of its expression, and it is already counted when
    // the error is built.
    EXPECT_EQ(failure->PointNumber, 1) << c.Text;
  }
}

// The value 0 for 0^0 is a rule of this formula language; std::pow would give 1. A negative base
// is accepted when the exponent is whole, even if it is computed, as in (-8)^(3-2).
TEST(FormulaEvaluator, PowerRules) {
  const EvaluatedValueCase values[] = {
      {"0^0", 0},     {"5^0", 1},   {"(-2)^3", -8},    {"(-2)^2", 4}, {"10^-400", 0},
      {"2^10", 1024}, {"4^0.5", 2}, {"(-2)^-1", -0.5}, {"0^3", 0},    {"(-8)^(3-2)", -8},
  };
  for (const EvaluatedValueCase& c : values)
    EXPECT_DOUBLE_EQ(evaluateOnce(QString::fromUtf8(c.Text)), c.Value) << c.Text;
  // An exponent of 2147483648 is whole but one beyond the 32-bit signed range, so a negative base
  // rejects it like a fraction. A result too small to hold is an error for a negative base, while
  // 10^-400 quietly gives 0. The positions point at the "^".
  expectErrors({
      {"(-8)^(1/3)", "Positive expression expected.", 5},
      {"(-2)^2147483648", "Positive expression expected.", 5},
      {"10^400", "Expression overflows.", 3},
      {"(-10)^-400", "Expression underflows.", 6},
      {"(-10)^401", "Expression overflows.", 6},
      // Zero to a negative power divides by zero; it does not give 0.
      {"0^-1", "Divide by zero.", 2},
  });
}

// The remainder takes the sign of the dividend, as std::fmod does: -7 % 2 is -1 and 7 % -2 is 1.
// Fractions are allowed on both sides.
TEST(FormulaEvaluator, DivisionAndModulo) {
  const EvaluatedValueCase values[] = {
      {"7 % -2", 1}, {"-7 % 2", -1}, {"5.5 % 2", 1.5}, {"-5.5 % -2", -1.5}, {"1e300 % 7", std::fmod(1e300, 7)},
      {"7/2", 3.5},
  };
  for (const EvaluatedValueCase& c : values)
    EXPECT_DOUBLE_EQ(evaluateOnce(QString::fromUtf8(c.Text)), c.Value) << c.Text;
  expectErrors({
      {"1/0", "Divide by zero.", 2},
      {"1 % 0", "Divide by zero.", 3},
      {"1e300*1e300", "Compile/Evaluate error.", 6},  // overflow is reported, not an infinity
      {"1e300/1e-300", "Compile/Evaluate error.", 6},
  });
}

TEST(FormulaEvaluator, FunctionValues) {
  // Some rows sit at a numerical edge. Squaring 1e300 inside arcsinh would overflow although the
  // result is small, and exp(-800) underflows to 0 without an error. BinomCof(2.5,1) becomes 2
  // over 1, which is 2. LegndrP(-2,0,0.5) is taken with degree 2, so (3*0.25-1)/2 gives -0.125.
  const EvaluatedValueCase values[] = {
      {"abs(-2)", 2},
      {"arccos(-0.5)", 2 * M_PI / 3},
      {"arccos(0)", M_PI / 2},
      {"arcsin(1)", M_PI / 2},
      {"arcsin(-1)", -M_PI / 2},
      {"arcsin(0.5)", M_PI / 6},
      {"arccosh(2)", std::acosh(2.0)},
      {"arcsinh(-1)", std::asinh(-1.0)},
      {"arcsinh(1e300)", std::asinh(1e300)},
      {"arctan(1)", M_PI / 4},
      {"arctan2(1,-1)", 3 * M_PI / 4},
      {"arctan2(0,-1)", M_PI},
      {"arctanh(0.5)", std::atanh(0.5)},
      {"arctanh(-0.5)", std::atanh(-0.5)},
      {"BinomCof(10,3)", 120},
      {"BinomCof(2.5,1)", 2},  // halves to even
      {"BinomCof(3,5)", 0},
      {"Frac(-1.25)", -0.25},
      {"max(1,2)", 2},
      {"min(1,2)", 1},
      {"exp(1)", M_E},
      {"exp(-800)", 0},
      {"log(1)", 0},
      {"log10(1000)", 3},
      {"Sqr(3)", 9},
      {"Sqrt(2)", M_SQRT2},
      {"sin(pi/2)", 1},
      {"cos(0)", 1},
      {"tan(0)", 0},
      {"cosh(1)", std::cosh(1.0)},
      {"sinh(1)", std::sinh(1.0)},
      {"tanh(1)", std::tanh(1.0)},
      {"3!", 6},
      {"0.5!", std::sqrt(M_PI) / 2},
      {"Gamma(5)", 24},
      {"LegndrP(-2,0,0.5)", -0.125},  // rounded absolute values
      {"LegndrP(1,2,0.5)", 0},
      {"Chi2Prob(0,2)", 0},
      {"erf(0)", 0},
      {"erfc(0)", 1},
      {"Si(0)", 0},
      {"if(1,5,1/0)", 5},
      {"if(0,1/0,5)", 5},  // only the chosen branch runs
  };
  // The tolerance is relative for results above 1 and a fixed 1e-9 below, so that expected zeros
  // can be compared too.
  for (const EvaluatedValueCase& c : values)
    EXPECT_NEAR(evaluateOnce(QString::fromUtf8(c.Text)), c.Value, 1e-9 * std::max(1.0, std::fabs(c.Value))) << c.Text;
}

// Whole-number results are compared bit for bit, sign of zero included, on
// the fused program and on the general call alike: a power of ten that comes
// out a hair below 1000 truncates to 999, and a -0 turns arctan2 to -pi.
TEST(FormulaEvaluator, WholeNumberResultsAreExact) {
  // Round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3, unlike the rounding of
  // BinomCof arguments. The row for exp10(-323) lies below the smallest normal double, where few
  // digits remain.
  const EvaluatedValueCase values[] = {
      {"Ceil(1.2)", 2},
      {"Ceil(-1.2)", -1},
      {"Floor(-1.5)", -2},
      {"Round(2.5)", 3},
      {"Round(-2.5)", -3},
      {"Round(1.4)", 1},
      {"Trunc(-1.7)", -1},
      {"Ceil(-0.5)", 0},
      {"Trunc(-0.7)", 0},
      {"Round(-0.4)", 0},
      {"Floor(-0)", 0},
      {"Ceil(-0)", 0},
      {"exp10(0)", 1},
      {"exp10(1)", 10},
      {"exp10(2)", 100},
      {"exp10(3)", 1000},
      {"exp10(15)", 1e15},
      {"exp10(22)", 1e22},
      {"exp10(100)", 1e100},
      {"exp10(308)", 1e308},
      {"exp10(-1)", 0.1},
      {"exp10(-3)", 1e-3},
      {"exp10(-300)", 1e-300},
      {"exp10(-323)", 1e-323},
      {"Trunc(exp10(3))", 1000},
      {"Ceil(exp10(1))", 10},
      {"Floor(exp10(6))", 1e6},
      {"Floor(log10(exp10(9)))", 9},
      {"arctan2(Ceil(-0.5), -1)", M_PI},
      {"arctan2(Trunc(-0.5), -1)", M_PI},
      {"arctan2(Round(-0.2), -1)", M_PI},
  };
  // Each formula runs through both ways of evaluating, so a change made to just one of them shows
  // up as a difference here.
  for (bool fast : {true, false}) {
    for (const EvaluatedValueCase& c : values) {
      TRPNExpression e;
      e.Compile(QString::fromUtf8(c.Text));
      e.FastPaths = fast;
      // The list refers to the caller's array instead of copying it, so the array needs a name and
      // has to outlive the list.
      const TDoubleArray noData;
      TDoubleArrayVariableList list(noData);
      const double v = e.Evaluate(list);
      EXPECT_EQ(v, c.Value) << c.Text << (fast ? " (fast)" : " (general)");
      // The comparison above treats -0 and 0 as equal, so the sign needs its own check.
      EXPECT_EQ(std::signbit(v), std::signbit(c.Value)) << c.Text << (fast ? " (fast)" : " (general)");
    }
  }
  // A fractional exponent still follows the exponential closely.
  EXPECT_NEAR(evaluateOnce(QStringLiteral("exp10(0.5)")), std::sqrt(10.0), 4e-16 * std::sqrt(10.0));
  // The allowed error of 4e-16 relative to the result is less than two steps of double precision.
  EXPECT_NEAR(evaluateOnce(QStringLiteral("exp10(-2.5)")), std::pow(10.0, -2.5), 4e-16 * std::pow(10.0, -2.5));
}

TEST(FormulaEvaluator, HyperbolicFunctionsNearZeroAndWholeFactorialsAreExact) {
  // Near 0 the exponential and logarithm forms lose every digit (tanh(1e-17) gave 0).
  const EvaluatedValueCase nearZero[] = {
      {"tanh(1e-17)", 1e-17},
      {"tanh(-3e-200)", -3e-200},
      {"arcsinh(1e-17)", 1e-17},
      {"arcsinh(-2e-300)", -2e-300},
      {"arctanh(1e-17)", 1e-17},
      {"arctanh(-4e-250)", -4e-250},
      {"tanh(1e-8)", std::tanh(1e-8)},
      {"arcsinh(1e-8)", std::asinh(1e-8)},
      {"arctanh(1e-8)", std::atanh(1e-8)},
      {"tanh(700)", 1},
      {"tanh(-700)", -1},
  };
  // This comparison allows a few units in the last place, so it scales with the value. A fixed
  // tolerance would accept 0 for 1e-17 and miss the lost digits.
  for (const EvaluatedValueCase& c : nearZero)
    EXPECT_DOUBLE_EQ(evaluateOnce(QString::fromUtf8(c.Text)), c.Value) << c.Text;
  // Whole factorials are products, not a rounded gamma function: equal, not near.
  const EvaluatedValueCase factorials[] = {
      {"0!", 1},
      {"1!", 1},
      {"4!", 24},
      {"10!", 3628800},
      {"18!", 6402373705728000.0},
      {"20!", 2432902008176640000.0},
      {"22!", 1124000727777607680000.0},  // the largest factorial a double holds exactly
      {"2*3!", 12},
  };
  for (const EvaluatedValueCase& c : factorials) EXPECT_EQ(evaluateOnce(QString::fromUtf8(c.Text)), c.Value) << c.Text;
  // 170 is the largest whole number whose factorial fits a double; the next one has to be reported
  // instead of returning an infinity.
  EXPECT_DOUBLE_EQ(evaluateOnce(QStringLiteral("170!")), 7.257415615307998967e306);
  EXPECT_NEAR(evaluateOnce(QStringLiteral("2.5!")), 3.323350970447843, 1e-9);
  expectErrors({{"171!", "Compile/Evaluate error.", 4}, {"(-3)!", "Argument out of range.", 5}});
}

// One function can fail with different messages. The poles of arctanh at 1 and -1 are out of
// range, while 2 gives the general error; ExpIntgl likewise separates a negative argument from 0.
TEST(FormulaEvaluator, FunctionDomainErrors) {
  // A function's error position is the last character of its name: 6 for arccos, and 8 for
  // BesselY' because the apostrophe counts. For "(-1)!" it is the "!". Several rows lie just past
  // a limit: exp overflows above about 709.78, exp10 above about 308.25, and Ceil and Floor reject
  // 3e9 because it exceeds the 32-bit range.
  expectErrors({
      {"arccos(2)", "Compile/Evaluate error.", 6},
      {"arcsin(-1.5)", "Compile/Evaluate error.", 6},
      {"arccosh(1)", "Expression greater than 1 expected.", 7},
      {"arctanh(1)", "Argument out of range.", 7},
      {"arctanh(-1)", "Argument out of range.", 7},
      {"arctanh(2)", "Compile/Evaluate error.", 7},
      {"BesselJ(0,0)", "Argument out of range.", 7},
      {"BesselK(1,-1)", "Argument out of range.", 7},
      {"BesselY'(1,0)", "Argument out of range.", 8},
      {"BesselJ(20000,1)", "Argument out of range.", 7},
      {"SphBsslJ(1,0)", "Argument out of range.", 8},
      {"Beta(0,1)", "Argument out of range.", 4},
      {"Beta(1.5,-2)", "Argument out of range.", 4},
      {"BetaInc(0.5,0,1)", "Argument out of range.", 7},
      {"BetaInc(2,1,1)", "Compile/Evaluate error.", 7},
      {"BetaInc(-0.5,1,1)", "Compile/Evaluate error.", 7},
      {"BinomCof(70000,1)", "Argument out of range.", 8},
      {"BinomCof(-1,1)", "Argument out of range.", 8},
      {"Ceil(3e9)", "Compile/Evaluate error.", 4},
      {"Floor(-3e9)", "Compile/Evaluate error.", 5},
      {"Chi2Prob(-1,2)", "Argument out of range.", 8},
      {"Chi2Prob(1,0)", "Argument out of range.", 8},
      {"cosh(1000)", "Compile/Evaluate error.", 4},
      {"sinh(-1000)", "Compile/Evaluate error.", 4},
      {"tanh(800)", "Compile/Evaluate error.", 4},
      {"exp(710)", "Expression overflows.", 3},
      {"exp10(309)", "Expression overflows.", 5},
      {"ExpIntgl(1,-1)", "Argument out of range.", 8},
      {"ExpIntgl(1,0)", "Compile/Evaluate error.", 8},
      {"ExpIntgl(0,0)", "Compile/Evaluate error.", 8},
      {"Ei(0)", "Argument out of range.", 2},
      {"Gamma(0)", "Argument out of range.", 5},
      {"Gamma(-2)", "Argument out of range.", 5},
      {"Gamma(200)", "Compile/Evaluate error.", 5},
      {"(-1)!", "Argument out of range.", 5},
      {"IGammaP(0,1)", "Argument out of range.", 7},
      {"IGammaP(1,-1)", "Argument out of range.", 7},
      {"LegndrP(1,0,2)", "Argument out of range.", 7},
      {"log(0)", "Positive expression expected.", 3},
      {"log10(-1)", "Positive expression expected.", 5},
      {"Sqrt(-1)", "Nonnegative expression expected.", 4},
      {"Sqr(1e200)", "Compile/Evaluate error.", 3},
      {"Student(1,0)", "Argument out of range.", 7},
      {"FDistrib(1,0,1)", "Argument out of range.", 8},
      {"CumulBin(0.5,0,3)", "Argument out of range.", 8},
  });
}

TEST(FormulaEvaluator, ErrorIndicatorOfOneCallDoesNotLeakIntoTheNext) {
  // An indicator left set by a caller outside the evaluator is not read as this call's fault.
  Gamma(0);
  EXPECT_NEAR(evaluateOnce(QStringLiteral("IGammaP(1,1)")), 1 - std::exp(-1.0), 1e-7);
  // The direct call above set the indicator, so finding it clear shows that the evaluation reset
  // it.
  EXPECT_FALSE(GammaError());
  // And a failing call leaves nothing behind for the next.
  EXPECT_TRUE(evaluateFailure(QStringLiteral("Gamma(0)")));
  EXPECT_FALSE(GammaError());
}

// Inputs and Outputs run in parallel and need the same length, since the loop over the inputs also
// indexes the outputs.
struct RunningCase {
  const char* Text;
  std::vector<double> Inputs;
  std::vector<double> Outputs;
};

TEST(FormulaEvaluator, RunningFunctionsOverSequences) {
  // RunAvg divides by the values seen so far until its window is full: 1, then 3/2, then 6/3, then
  // (2+3+4)/3. Smooth fills its window with the first value and weights it 1/4, 1/2, 1/4: from
  // 4,4,4 it goes to 4,4,8, which gives 5, and to 4,8,4, which gives 6. delta gives 0 at the first
  // point because there is no previous value.
  const RunningCase cases[] = {
      {"delta(#1)", {5, 7, 4}, {0, 2, -3}},
      {"RunSum(#1)", {5, 7, 4}, {5, 12, 16}},
      {"RunAvg(#1,3)", {1, 2, 3, 4}, {1, 1.5, 2, 3}},
      {"RunAvg(#1,1)", {1, 2, 3}, {1, 2, 3}},
      {"Smooth(#1,3)", {4, 8, 4}, {4, 5, 6}},
      {"Smooth(#1,2)", {4, 8, 4}, {4, 5, 6}},  // 2 gives the odd window 3
      {"Smooth(#1,1)", {4, 8, 4}, {4, 8, 4}},
      {"Point#", {0, 0, 0}, {1, 2, 3}},
      {"delta(#1)+delta(2*#1)", {1, 2, 4}, {0, 3, 6}},  // each call site keeps its own state
  };
  for (const RunningCase& c : cases) {
    // A new expression for each case keeps running state from one sequence out of the next.
    TRPNExpression e;
    e.Compile(QString::fromUtf8(c.Text));
    TDoubleArray values(1);
    TDoubleArrayVariableList list(values);
    for (size_t k = 0; k < c.Inputs.size(); ++k) {
      // The list sees this write because it reads the array itself. Each evaluation moves the
      // running state on by one point, so there has to be exactly one per input.
      values[0] = c.Inputs[k];
      EXPECT_DOUBLE_EQ(e.Evaluate(list), c.Outputs[k]) << c.Text << " at " << k;
    }
  }
}

TEST(FormulaEvaluator, ResetRestartsTheCountButRunningStateCarriesOver) {
  TRPNExpression e;
  // The factors keep the three parts apart in one number: millions for the point count, thousands
  // for the sum and units for the difference. After the reset an input of 4 gives count 1, sum
  // 12+4 and difference 4-7.
  e.Compile(QStringLiteral("Point#*1000000 + RunSum(#1)*1000 + delta(#1)"));
  TDoubleArray values = {5};
  TDoubleArrayVariableList list(values);
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 1000000 + 5000 + 0);
  values[0] = 7;
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 2000000 + 12000 + 2);
  e.Reset();
  EXPECT_EQ(e.NEvaluations, 0);
  values[0] = 4;
  // Point# starts again at 1; the RunSum total and delta's previous value carry over.
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 1000000 + 16000 - 3);
}

TEST(FormulaEvaluator, RunAvgRefillsFromTheFirstSlotAfterReset) {
  TRPNExpression e;
  e.Compile(QStringLiteral("RunAvg(#1,2)"));
  TDoubleArray values = {10};
  TDoubleArrayVariableList list(values);
  e.Evaluate(list);
  values[0] = 20;
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 15);
  // Unlike the total of RunSum, the window of RunAvg starts over here. If the old value stayed in
  // it, the next result would be (20+40)/2, which is 30.
  e.Reset();
  values[0] = 40;
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 40);  // the average covers the values since the reset
}

TEST(FormulaEvaluator, SmoothFirstReachedLaterStartsFromThatValue) {
  // The call site runs only from the third evaluation on; its window starts
  // filled with the value it first sees, not with zeros.
  TRPNExpression e;
  // Point# exceeds 2 at the third evaluation, and before that the branch with Smooth is skipped,
  // so its state must not be prepared by the first two points.
  e.Compile(QStringLiteral("if(Point#>2, Smooth(#1,3), -1)"));
  TDoubleArray values = {8};
  TDoubleArrayVariableList list(values);
  EXPECT_DOUBLE_EQ(e.Evaluate(list), -1);
  EXPECT_DOUBLE_EQ(e.Evaluate(list), -1);
  // A window filled with zeros would give 8/4, which is 2.
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 8);
  values[0] = 16;
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 10);  // weights 1/4, 1/2, 1/4 over 8, 8, 16
}

TEST(FormulaEvaluator, UserStack) {
  TRPNExpression e;
  // Multiplying by 0 keeps the pushes out of the sum while their effect on the stack remains. The
  // terms have to run from left to right: PopBack takes the 2 for 200, PopFront the 1 for 10, and
  // the last PopFront finds nothing.
  e.Compile(QStringLiteral("PushBack(1)*0 + PushBack(2)*0 + PopBack*100 + PopFront*10 + PopFront"));
  TDoubleArray none;
  TDoubleArrayVariableList list(none);
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 210);  // 2, then 1, then 0 from the empty stack
  EXPECT_TRUE(e.UserStack.empty());

  TRPNExpression f;
  // The first evaluation leaves 3,1 and gives 3*10+1. The second adds 2 at the back and another 3
  // at the front, so the front is still 3 and the back is 2.
  f.Compile(QStringLiteral("PushBack(Point#)*0 + PushFront(3)*0 + PeekFront*10 + PeekBack"));
  EXPECT_DOUBLE_EQ(f.Evaluate(list), 31);
  EXPECT_DOUBLE_EQ(f.Evaluate(list), 32);  // the stack survives between evaluations
  EXPECT_EQ(f.UserStack, (std::deque<double>{3, 3, 1, 2}));
  // The user stack is emptied by a reset, whereas the running totals survive it.
  f.Reset();
  EXPECT_TRUE(f.UserStack.empty());

  TRPNExpression g;
  // Reading or popping an empty stack gives 0 and is not an error.
  g.Compile(QStringLiteral("PeekBack+PeekFront+PopBack+PopFront"));
  EXPECT_DOUBLE_EQ(g.Evaluate(list), 0);
}

TEST(FormulaEvaluator, UserStackIsBounded) {
  TRPNExpression e;
  e.Compile(QStringLiteral("PushBack(1)"));
  TDoubleArray none;
  TDoubleArrayVariableList list(none);
  // Each evaluation leaves one value behind, so this loop fills the stack exactly to its limit and
  // the next push is the first that must fail.
  for (int i = 0; i < kMaxUserStack; ++i) e.Evaluate(list);
  const auto failure = evaluationFailure(e, list);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Message, QStringLiteral("User stack overflows."));
  // The refused push has not changed the stack.
  EXPECT_EQ(e.UserStack.size(), size_t(kMaxUserStack));
}

// Counts every fetch; row r holds the values 100*r + column.
class CountingList : public TVariableList {
 public:
  uint32_t GetColumnCount(uint32_t) override { return 10; }
  // The key is row first and column second, the reverse of the parameters. The fetch is counted
  // before the row is checked, so a failing one is recorded too. Row 9 throws a plain standard
  // exception, not a formula error.
  double GetNumber(uint32_t col, uint32_t row) override {
    ++fetches[{row, col}];
    if (row == 9) throw std::runtime_error("broken source");
    return 100.0 * row + col;
  }
  std::map<std::pair<uint32_t, uint32_t>, int> fetches;
};

TEST(FormulaEvaluator, EachVariableIsFetchedOncePerEvaluation) {
  TRPNExpression e;
  // Tables become rows in the order of their first appearance, whatever their number: table 5 is
  // row 0 and table 7 is row 1. A plain column reads row 0.
  e.Compile(QStringLiteral("#1+#1*#2+#5:1+#7:3+#5:1"));
  CountingList list;
  // #5:1 is row 0 column 1, the same as #1; #7:3 is row 1.
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 1 + 1 * 2 + 1 + 103 + 1);
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 108);
  // Every count is 2 after two evaluations: a value is reused within one evaluation but fetched
  // again in the next, so changed data is seen.
  const std::map<std::pair<uint32_t, uint32_t>, int> expected = {{{0, 1}, 2}, {{0, 2}, 2}, {{1, 3}, 2}};
  EXPECT_EQ(list.fetches, expected);
}

TEST(FormulaEvaluator, FailingVariableSourceIsReported) {
  TRPNExpression e;
  // Tables 1 to 10: the tenth reference reads row 9, which fails.
  QString text = QStringLiteral("#1:1");
  for (int t = 2; t <= 10; ++t) text += QStringLiteral("+#%1:1").arg(t);
  e.Compile(text);
  CountingList list;
  // The exception thrown by the list must arrive as a formula error, so that callers have one kind
  // of failure to handle.
  const auto failure = evaluationFailure(e, list);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Message, QStringLiteral("Compile/Evaluate error."));
  // The text ends in "#10:1", so this is the last digit of the table number and not the column
  // behind the ":".
  EXPECT_EQ(failure->Position, text.size() - 2);
}

TEST(FormulaEvaluator, DoubleArrayVariableList) {
  TDoubleArray values = {1, 2, 3};
  TDoubleArrayVariableList list(values);
  EXPECT_EQ(list.GetRowCount(), 1u);
  // The column count does not depend on the row asked for; the single row decides it even for row
  // 7.
  EXPECT_EQ(list.GetColumnCount(7), 3u);
  struct Case {
    const char* Text;
    const char* Message;
    int Position;
  };
  // Columns count from 1, so both 0 and 4 lie outside an array of three. In the last case table 9
  // is the third one and becomes row 2, and the position is its digit.
  const Case cases[] = {
      {"#4", "Nonexistent data column number: #4.", 2},
      {"#0", "Nonexistent data column number: #0.", 2},
      {"#5:1+#7:1+#9:1", "Nonexistent data row number: #2.", 12},
  };
  for (const Case& c : cases) {
    TRPNExpression e;
    // The compiler does not know the data, so these references compile and the error appears only
    // when a list is supplied.
    e.Compile(QString::fromUtf8(c.Text));
    const auto failure = evaluationFailure(e, list);
    ASSERT_TRUE(failure) << c.Text;
    EXPECT_EQ(failure->Message, QString::fromUtf8(c.Message)) << c.Text;
    EXPECT_EQ(failure->Position, c.Position) << c.Text;
  }
  // Rows 0 and 1 both mean the one row; values written later are seen.
  TRPNExpression e;
  e.Compile(QStringLiteral("#5:1*10+#7:3"));
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 13);
  values[0] = 4;
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 43);
}

TEST(FormulaEvaluator, ErrorCarriesThePointNumberAndTheExpressionStaysUsable) {
  TRPNExpression e;
  // The division comes before RunSum, so the point that fails at the "/" never reaches the sum. It
  // stays at 1 and becomes 2 at the third point, which gives 10/2+2.
  e.Compile(QStringLiteral("10/#1 + RunSum(1)"));
  TDoubleArray values = {1};
  TDoubleArrayVariableList list(values);
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 11);
  values[0] = 0;
  const auto failure = evaluationFailure(e, list);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Message, QStringLiteral("Divide by zero."));
  EXPECT_EQ(failure->Position, 3);
  // Points count from 1 and the successful evaluation was the first.
  EXPECT_EQ(failure->PointNumber, 2);
  EXPECT_EQ(failure->Expression, QStringLiteral("10/#1 + RunSum(1)"));
  values[0] = 2;
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 5 + 2);
  // The failed evaluation is counted as well.
  EXPECT_EQ(e.NEvaluations, 3);
}

TEST(FormulaEvaluator, NotANumberFromTheSourceIsReported) {
  TRPNExpression e;
  e.Compile(QStringLiteral("#1+1"));
  // An addition passes NaN on unnoticed, so the evaluator itself has to detect it and report it
  // instead of returning it.
  TDoubleArray values = {std::numeric_limits<double>::quiet_NaN()};
  TDoubleArrayVariableList list(values);
  const auto failure = evaluationFailure(e, list);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Message, QStringLiteral("Compile/Evaluate error."));
}

// Programs built entry by entry, as no compiled formula looks.
struct ProgramCase {
  const char* Name;
  // Codes and their operands share one sequence: CKConst is followed by an index into Constant,
  // and a jump by its target.
  std::vector<int32_t> Key;
  const char* Message;
};

TEST(FormulaEvaluator, IllFormedProgramsFailCleanly) {
  // The cases cover four kinds of damage: too few or too many values on the stack, operands that
  // are absent or out of range, jumps to places where no later command starts, and codes the
  // evaluator does not run. Each must end in an error, without reading outside a table or looping
  // forever.
  const ProgramCase cases[] = {
      {"binary operator with one operand", {CKConst, 0, CKPlus}, "Operand expected."},
      {"operator alone", {CKTimes}, "Operand expected."},
      {"function without argument", {CKSin}, "Operand expected."},
      {"three-argument function with two", {CKConst, 0, CKConst, 0, CKBetaIncI}, "Operand expected."},
      {"jump without condition", {CKJumpIfZero, 1}, "Operand expected."},
      {"empty program", {}, "Unexpected end of line."},
      {"two values", {CKConst, 0, CKConst, 0}, "Operator expected."},
      {"constant without its number", {CKConst}, "Compile/Evaluate error."},
      {"constant out of range", {CKConst, 5}, "Compile/Evaluate error."},
      {"parameter out of range", {CKParam, 0}, "Compile/Evaluate error."},
      {"backward jump", {CKConst, 0, CKJumpAlways, 0}, "Compile/Evaluate error."},
      {"jump into an operand", {CKJumpAlways, 2, CKConst, 0}, "Compile/Evaluate error."},
      {"jump onto itself", {CKConst, 0, CKJumpAlways, 2}, "Compile/Evaluate error."},
      {"negative table slot", {CKExtVariable, -1, 1}, "Compile/Evaluate error."},
      {"grouping code", {CKLeftParen}, "Unknown command."},
      {"comma code", {CKComma}, "Unknown command."},
      {"unknown code", {CKUnknown}, "Unknown command."},
      {"code beyond the table", {200}, "Unknown command."},
      {"negative code", {-7}, "Unknown command."},
      {"running state without record", {CKConst, 0, CKDelta, 1}, "Unknown running average pointer."},
      {"running state number 0", {CKConst, 0, CKRunningSum, 0}, "Unknown running average pointer."},
  };
  for (const ProgramCase& c : cases) {
    TRPNExpression e;
    // One constant makes index 0 valid and index 5 invalid. Parameters and running states stay
    // empty, so the entries that refer to them must fail.
    e.Constant.push_back(1);
    for (size_t k = 0; k < c.Key.size(); ++k) e.AppendKey(c.Key[k], int32_t(k) + 1);
    TDoubleArray values = {1};
    TDoubleArrayVariableList list(values);
    const auto failure = evaluationFailure(e, list);
    ASSERT_TRUE(failure) << c.Name;
    EXPECT_EQ(failure->Message, QString::fromUtf8(c.Message)) << c.Name;
    // And it fails the same way again.
    const auto again = evaluationFailure(e, list);
    ASSERT_TRUE(again) << c.Name;
    EXPECT_EQ(again->Message, failure->Message) << c.Name;
    // The first failure was counted as a point, so the repeated one is the second.
    EXPECT_EQ(again->PointNumber, 2) << c.Name;
  }
}

TEST(FormulaEvaluator, HandBuiltProgramsRun) {
  // A forward jump past the end ends the program; CKIf picks without jumping.
  TRPNExpression e;
  // The three constants are the condition and the two choices, pushed in that order. The condition
  // is 0, so CKIf leaves the last one, 9.
  e.Constant = {0, 7, 9};
  for (int32_t k : std::vector<int32_t>{CKConst, 0, CKConst, 1, CKConst, 2, CKIf}) e.AppendKey(k, 1);
  TDoubleArray none;
  TDoubleArrayVariableList list(none);
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 9);
  // The second argument of AppendKey is the position in the text, so the jump target is the 100
  // appended next, far past the nine entries. The 9 left on the stack remains the result.
  e.AppendKey(CKJumpAlways, 1);
  e.AppendKey(100, 1);
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 9);
}

TEST(FormulaEvaluator, TablesEmptiedAfterCompilingFailCleanly) {
  TRPNExpression e;
  // The terms are 1, the parameter value 2 and the average 3, so the sum is 6 while the tables are
  // intact.
  e.Compile(QStringLiteral("1 + ~2 + RunAvg(3, 2)"));
  TDoubleArray none;
  TDoubleArrayVariableList list(none);
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 6);
  e.Parameter.clear();
  EXPECT_EQ(evaluationFailure(e, list)->Message, QStringLiteral("Compile/Evaluate error."));
  // The parameter is put back first because it is read before RunAvg; its error would hide the one
  // wanted next.
  e.Parameter = {2};
  // Here the record exists but its buffer is empty; further down the record itself is gone. Both
  // have to be noticed before the buffer is accessed.
  e.RunningAverage[0].RunningSum.clear();
  EXPECT_EQ(evaluationFailure(e, list)->Message, QStringLiteral("Unknown running average pointer."));
  e.RunningAverage.clear();
  EXPECT_EQ(evaluationFailure(e, list)->Message, QStringLiteral("Unknown running average pointer."));
}

TEST(FormulaEvaluator, ValueStackNeverOverflows) {
  TRPNExpression e;
  e.Constant.push_back(1);
  // One more constant is pushed than the stack holds. A constant and its index share a position,
  // so the position tells which push failed.
  for (int k = 0; k < kValueStackSize + 1; ++k) {
    e.AppendKey(CKConst, k + 1);
    e.AppendKey(0, k + 1);
  }
  e.AppendKey(CKNot, 1);  // so that no operator takes the last value straight from the program
  // These additions would reduce the values to a single one, so depth is the only thing wrong with
  // the program.
  for (int k = 0; k < kValueStackSize; ++k) e.AppendKey(CKPlus, 1);
  TDoubleArray none;
  TDoubleArrayVariableList list(none);
  const auto failure = evaluationFailure(e, list);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Message, QStringLiteral("Expression too complex."));
  // Positions start at 1, so this is the last constant, the first that no longer fits.
  EXPECT_EQ(failure->Position, kValueStackSize + 1);
}

TEST(FormulaEvaluator, RandomIsSeededAndInRange) {
  TRPNExpression e;
  e.Compile(QStringLiteral("Random"));
  TDoubleArray none;
  TDoubleArrayVariableList list(none);
  // The seed is set by a free function and not through the expression. Setting it again restarts
  // the sequence, and the same expression must then repeat its 100 values exactly.
  SetFormulaRandomSeed(42);
  std::vector<double> first;
  for (int i = 0; i < 100; ++i) first.push_back(e.Evaluate(list));
  SetFormulaRandomSeed(42);
  for (int i = 0; i < 100; ++i) {
    const double v = e.Evaluate(list);
    EXPECT_EQ(v, first[size_t(i)]);
    // 0 is a possible value but 1 is not.
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 1);
  }
  // A generator stuck on one number would pass the checks above, so two neighbouring values are
  // compared as well.
  EXPECT_NE(first[0], first[1]);
}

}  // namespace
