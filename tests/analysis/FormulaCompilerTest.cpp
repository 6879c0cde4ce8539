// The formula compiler: precedence, errors and their positions, the program
// it produces and the bounds on what a user may type.
#include <gtest/gtest.h>

#include <cmath>

#include "FormulaTestSupport.h"
#include "analysis/RPNExpression.h"
#include "analysis/VariableList.h"

namespace {

struct ValueCase {
  const char* Text;
  double Value;
};

TEST(FormulaCompiler, PrecedenceAndAssociativity) {
  const ValueCase cases[] = {
      {"2^3^2", 64},    // every binary operator groups left to right, ^ too
      {"-2^2", 4},      // prefix minus binds tighter than ^
      {"2^-1", 0.5},    //
      {"--3", 3},       // prefix operators group right to left
      {"- -3", 3},      //
      {"2*3!", 12},     // postfix ! takes what binds at 8 or more
      {"2^3!", 40320},  // (2^3)!
      {"3!^2", 36},     //
      {"max(1;2)", 2},  // ";" is a comma
      {"max(1,2)", 2},  //
      {"1+2*3", 7},     //
      {"(1+2)*3", 9},   //
      {"7-2-1", 4},     //
      {"8/4/2", 1},     //
      {"2*-3", -6},     //
      {"2+-3", -1},     //
      {"+3", 3},        // prefix plus is dropped
      {"1<2=1", 1},     // < binds tighter than =
      {"2=2<1", 0},     // 2 = (2<1)
      {"1|0&0", 1},     // & binds tighter than |
      {"1\\1", 0},      // xor
      {"1\\0|0", 1},    //
      {"!0", 1},        //
      {"!-1", 0},       // the not of -1
      {"-!0", -1},      //
      {"!1+1", 1},      // (!1)+1
      {"2<>3", 1},      //
      {"2<=2", 1},      //
      {"3>=4", 0},      //
      {"3>2", 1},       //
      {"-3%2", -1},     // (-3)%2
      {"1E5", 100000},  //
      {"1e-2", 0.01},   //
      {".5", 0.5},      //
      {"  1 // a comment", 1},
      {"1 // one\n+ 2", 3},  // a comment runs to the end of its line
      {"COS(0)", 1},         // function names ignore case
      {"Point#", 1},         //
      {"if(1,2,3)", 2},      //
      {"if(0,2,3)", 3},      //
      {"if(if(0,1,0),5,if(1,6,7))", 6},
      {"~2*~-3", -6},    // parameters with their signs
      {"( ( 4 ) )", 4},  //
  };
  // The factorial is the gamma function, good to about 2e-10.
  for (const ValueCase& c : cases)
    EXPECT_NEAR(evaluateOnce(QString::fromUtf8(c.Text)), c.Value, 1e-9 * std::max(1.0, std::fabs(c.Value))) << c.Text;
  EXPECT_DOUBLE_EQ(evaluateOnce(QStringLiteral("pi")), M_PI);
}

struct ErrorCase {
  const char* Text;
  const char* Message;
  int Position;
};

TEST(FormulaCompiler, EachErrorAtItsPosition) {
  const QStringList names = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("CTT")};
  const ErrorCase cases[] = {
      {"1+$", "Unknown symbol.", 3},
      {"#3:", "Unknown symbol.", 3},  // ":" needs one more character
      {"x ? 1", "Unknown symbol.", 3},
      {"pi()", "Operator expected.", 3},
      {"1.2.3", "Operator expected.", 4},
      {"x 2", "Operator expected.", 3},
      {"2 x", "Operator expected.", 3},
      {"1 #2", "Operator expected.", 3},
      {"1 (2)", "Operator expected.", 3},
      {"1 2", "Operator expected.", 3},
      {"1+(2,3)", "Operator expected.", 8},  // two values at the end: one past it
      {"2+*3", "Operator not expected.", 3},
      {"*3", "Operator not expected.", 1},
      {"!", "Unexpected end of line.", 2},
      {".", "Invalid constant.", 1},
      {"~x", "Invalid constant.", 2},
      {"1e+", "Invalid constant.", 2},
      {"RunAvg(x, y)", "Invalid constant.", 11},
      {"RunAvg(x,0)", "Invalid constant.", 10},
      {"RunAvg(x,3.5)", "Invalid constant.", 10},
      {"Smooth(x,20001)", "Invalid constant.", 10},  // weights beyond the extended range
      {"#1E2", "Unexpected exponent.", 3},
      {"1E5E3", "Unexpected exponent.", 4},
      {"RunAvg(x,3E2)", "Unexpected exponent.", 11},
      {"#", "Invalid column number.", 2},
      {"#x", "Invalid column number.", 2},
      {"#2:x", "Invalid column number.", 4},
      {"#256", "Invalid column number.", 2},
      {"#2:256", "Invalid column number.", 4},
      {"#99999999999:1", "Invalid column number.", 2},
      {"foo", "Unknown function.", 1},
      {"sin x", "\"(\" expected.", 5},
      {"x+sin", "\"(\" expected.", 6},
      {"sin(", "Unexpected end of line.", 4},
      {"sin()", "Unexpected end of line.", 6},
      {"1+", "Unexpected end of line.", 3},
      {"", "Unexpected end of line.", 1},
      {"   // only a comment", "Unexpected end of line.", 21},
      {"()", "Unexpected end of line.", 3},
      {"1)", "Unexpected \")\".", 2},
      {"(1", "\")\" expected.", 3},
      {"max(1,2", "\")\" expected.", 8},
      {"RunAvg(x,3", "\")\" expected.", 11},
      {"RunAvg(x,3 4)", "\")\" expected.", 12},
      {"if(1,2)", "Comma \",\" expected.", 7},
      {"max(1)", "Comma \",\" expected.", 6},
      {"RunAvg(x)", "Comma \",\" expected.", 9},
      {"(1,2)", "Unexpected comma \",\".", 3},
      {"1,2", "Unexpected comma \",\".", 2},
      {"sin(1,2)", "Unexpected comma \",\".", 6},
      {"if(1,2,3,4)", "Unexpected comma \",\".", 9},
      {"max(,2)", "Unexpected comma \",\".", 5},
      // An empty argument the final count misses is still refused.
      {"sin()+(1,2)", "Operand expected.", 3},
  };
  for (const ErrorCase& c : cases) {
    const QString text = QString::fromUtf8(c.Text);
    const auto failure = compileFailure(text, &names);
    ASSERT_TRUE(failure.has_value()) << c.Text;
    EXPECT_EQ(failure->Message, QString::fromUtf8(c.Message)) << c.Text;
    EXPECT_EQ(failure->Position, c.Position) << c.Text;
    EXPECT_EQ(failure->PointNumber, 0) << c.Text;
    EXPECT_EQ(failure->Expression, text) << c.Text;
  }
}

TEST(FormulaCompiler, TrailingBlanksAreRemovedBeforeCompiling) {
  TRPNExpression e;
  e.Compile(QStringLiteral("  1+2 \t \n"));
  EXPECT_EQ(e.ExpressionStr, QStringLiteral("  1+2"));
  const auto failure = compileFailure(QStringLiteral("1+ \t "));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Expression, QStringLiteral("1+"));
  EXPECT_EQ(failure->Position, 3);
}

TEST(FormulaCompiler, IfCompilesToJumpsAroundItsBranches) {
  TRPNExpression e;
  e.Compile(QStringLiteral("if(#1,2,3)"));
  const std::vector<int32_t> expected = {CKVariable, 1, CKJumpIfZero, 7, CKConst, 0, CKJumpAlways, 9, CKConst, 1};
  EXPECT_EQ(e.Key, expected);
  // Each jump records the position of its comma.
  EXPECT_EQ(e.ReferenceChar[2], 6);
  EXPECT_EQ(e.ReferenceChar[6], 8);
}

TEST(FormulaCompiler, ProgramShape) {
  {
    TRPNExpression e;
    e.Compile(QStringLiteral("12+3*12"));
    EXPECT_EQ(e.Key, (std::vector<int32_t>{CKConst, 0, CKConst, 1, CKConst, 0, CKTimes, CKPlus}));
    EXPECT_EQ(e.Constant, (std::vector<long double>{12, 3}));  // equal literals share one constant
    // A number at its last character, an operator at its own.
    EXPECT_EQ(e.ReferenceChar, (std::vector<int32_t>{2, 2, 4, 4, 7, 7, 5, 3}));
  }
  {
    TRPNExpression e;
    e.Compile(QStringLiteral("~1+~1+~-1"));
    EXPECT_EQ(e.Parameter, (std::vector<double>{1, -1}));
    EXPECT_EQ(e.Key, (std::vector<int32_t>{CKParam, 0, CKParam, 0, CKPlus, CKParam, 1, CKPlus}));
  }
  {
    TRPNExpression e;
    e.Compile(QStringLiteral("#7:1+#3:2+#7:4"));
    EXPECT_EQ(e.VariableSet, (std::vector<int32_t>{7, 3}));  // order of first reference
    EXPECT_EQ(e.Key,
              (std::vector<int32_t>{CKExtVariable, 0, 1, CKExtVariable, 1, 2, CKPlus, CKExtVariable, 0, 4, CKPlus}));
  }
  {
    TRPNExpression e;
    e.Compile(QStringLiteral("# 3 : 2"));
    EXPECT_EQ(e.Key, (std::vector<int32_t>{CKExtVariable, 0, 2}));
    EXPECT_EQ(e.VariableSet, (std::vector<int32_t>{3}));
  }
  {
    TRPNExpression e;
    e.Compile(QStringLiteral("sin(#2)"));
    EXPECT_EQ(e.Key, (std::vector<int32_t>{CKVariable, 2, CKSin}));
    EXPECT_EQ(e.ReferenceChar.back(), 3);  // a function at the last character of its name
  }
}

TEST(FormulaCompiler, RunningFunctionsGetTheirOwnRecords) {
  TRPNExpression e;
  e.Compile(QStringLiteral("delta(#1)+RunSum(#1)+RunAvg(#1, 3 )+Smooth(#1,4)"));
  ASSERT_EQ(e.RunningAverage.size(), 4u);
  EXPECT_EQ(e.RunningAverage[0].RunningSum.size(), 1u);
  EXPECT_EQ(e.RunningAverage[1].RunningSum.size(), 1u);
  EXPECT_EQ(e.RunningAverage[2].RunningSum.size(), 3u);
  EXPECT_TRUE(e.RunningAverage[2].Weight.empty());
  // Smooth's window is odd: 4 gives 5, with binomial weights.
  const RunningAverageRecord& smooth = e.RunningAverage[3];
  ASSERT_EQ(smooth.RunningSum.size(), 5u);
  const double weights[] = {1.0 / 16, 4.0 / 16, 6.0 / 16, 4.0 / 16, 1.0 / 16};
  ASSERT_EQ(smooth.Weight.size(), 5u);
  for (int h = 0; h < 5; ++h) EXPECT_NEAR(double(smooth.Weight[h]), weights[h], 1e-15) << h;
  for (const RunningAverageRecord& r : e.RunningAverage) EXPECT_FALSE(r.Initialized);
  // Record numbers are 1-based, in the order the call sites complete.
  const std::vector<int32_t> expected = {CKVariable, 1,      CKDelta,    1, CKVariable,   1, CKRunningSum,
                                         2,          CKPlus, CKVariable, 1, CKRunningAvg, 3, CKPlus,
                                         CKVariable, 1,      CKSmooth,   4, CKPlus};
  EXPECT_EQ(e.Key, expected);
  // delta's record number sits at its ")", RunAvg's at the ")" after the window.
  EXPECT_EQ(e.ReferenceChar[3], 9);
  EXPECT_EQ(e.ReferenceChar[12], 35);
}

TEST(FormulaCompiler, NamesFunctionsBeforeVariables) {
  const QStringList names = {QStringLiteral("speed"), QStringLiteral("COS"), QStringLiteral("Delay")};
  TRPNExpression e;
  e.Compile(QStringLiteral("cos(0)+SPEED*delay"), &names);
  EXPECT_EQ(e.Key, (std::vector<int32_t>{CKConst, 0, CKCos, CKVariable, 1, CKVariable, 3, CKTimes, CKPlus}));
  const auto failure = compileFailure(QStringLiteral("speed"));  // no names: an unknown function
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Message, QStringLiteral("Unknown function."));
  const QStringList odd = {QStringLiteral("ctt_2'X#")};
  EXPECT_DOUBLE_EQ(evaluateOnce(QStringLiteral("CTT_2'x#"), {7}, &odd), 7);
}

TEST(FormulaCompiler, EightBitOperandsAreRefusedNotWrapped) {
  // Columns: 255 is the last one.
  EXPECT_FALSE(compileFailure(QStringLiteral("#255")));
  EXPECT_EQ(compileFailure(QStringLiteral("#256"))->Message, QStringLiteral("Invalid column number."));
  QStringList names;
  for (int i = 1; i <= 256; ++i) names << QStringLiteral("v%1").arg(i);
  EXPECT_FALSE(compileFailure(QStringLiteral("v255"), &names));
  EXPECT_EQ(compileFailure(QStringLiteral("v256"), &names)->Message, QStringLiteral("Invalid column number."));
  // Table numbers are full integers.
  EXPECT_FALSE(compileFailure(QStringLiteral("#70000:1")));

  // Constants: 256 distinct ones fit, the 257th is refused.
  QString constants = QStringLiteral("0");
  for (int i = 1; i < 256; ++i) constants += QStringLiteral("+%1").arg(i);
  EXPECT_FALSE(compileFailure(constants));
  const auto tooMany = compileFailure(constants + QStringLiteral("+256"));
  ASSERT_TRUE(tooMany);
  EXPECT_EQ(tooMany->Message, QStringLiteral("Too many constants."));
  EXPECT_EQ(tooMany->Position, constants.size() + 2);
  EXPECT_FALSE(compileFailure(constants + QStringLiteral("+255")));  // a repeated one is shared

  QString parameters = QStringLiteral("~0");
  for (int i = 1; i < 256; ++i) parameters += QStringLiteral("+~%1").arg(i);
  EXPECT_FALSE(compileFailure(parameters));
  EXPECT_EQ(compileFailure(parameters + QStringLiteral("+~256"))->Message, QStringLiteral("Too many parameters."));

  // Running-state records: 255 call sites, the 256th is refused.
  QString running = QStringLiteral("delta(1)");
  for (int i = 1; i < 255; ++i) running += QStringLiteral("+delta(1)");
  EXPECT_FALSE(compileFailure(running));
  EXPECT_EQ(compileFailure(running + QStringLiteral("+RunSum(1)"))->Message,
            QStringLiteral("Too many running functions."));

  // The windows' memory: 64 windows of 65,535 values fit (1 MB each), the
  // 65th is refused before it is allocated; a Smooth window
  // counts twice (its weights). Errors of a function stand at the end of its name.
  QString windows = QStringLiteral("0");
  for (int i = 0; i < 64; ++i) windows += QStringLiteral("+RunAvg(1,65535)");
  EXPECT_FALSE(compileFailure(windows));
  const auto tooWide = compileFailure(windows + QStringLiteral("+RunAvg(1,65535)"));
  ASSERT_TRUE(tooWide);
  EXPECT_EQ(tooWide->Message, QStringLiteral("The windows of the running functions need too much memory."));
  EXPECT_EQ(tooWide->Position, windows.size() + 7);
  QString smooth = QStringLiteral("0");
  for (int i = 0; i < 129; ++i) smooth += QStringLiteral("+Smooth(1,16383)");  // 512 KB each
  const auto tooSmooth = compileFailure(smooth);
  ASSERT_TRUE(tooSmooth);
  EXPECT_EQ(tooSmooth->Position, smooth.size() - 9);
}

TEST(FormulaCompiler, UserTextIsBoundedInLengthAndDepth) {
  // Long but shallow: fine up to the length bound.
  QString sum = QStringLiteral("1");
  while (sum.size() + 2 <= kMaxExpressionLength) sum += QStringLiteral("+1");
  EXPECT_FALSE(compileFailure(sum));
  const auto tooLong = compileFailure(sum + QStringLiteral("+1"));
  ASSERT_TRUE(tooLong);
  EXPECT_EQ(tooLong->Message, QStringLiteral("Expression too long."));
  EXPECT_EQ(tooLong->Position, kMaxExpressionLength + 1);

  // Values waiting on the stack: 64 fit, 65 are refused at compile time.
  auto nested = [](int depth) {
    QString text;
    for (int i = 1; i < depth; ++i) text += QStringLiteral("1+(");
    text += QStringLiteral("1");
    for (int i = 1; i < depth; ++i) text += QStringLiteral(")");
    return text;
  };
  EXPECT_DOUBLE_EQ(evaluateOnce(nested(64)), 64);
  const auto deep = compileFailure(nested(65));
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->Message, QStringLiteral("Expression too complex."));

  // Deep parentheses around one value hold nothing on the value stack.
  const QString parens = QString(30000, u'(') + QStringLiteral("2") + QString(30000, u')');
  EXPECT_DOUBLE_EQ(evaluateOnce(parens), 2);
  EXPECT_EQ(compileFailure(QString(60000, u'(') + QStringLiteral("2"))->Message, QStringLiteral("\")\" expected."));
}

TEST(FormulaCompiler, ParametersCanBeSetBetweenEvaluations) {
  TRPNExpression e;
  e.Compile(QStringLiteral("~2*#1+~-1"));
  TDoubleArray values = {10};
  TDoubleArrayVariableList list(values);
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 19);
  double value = 0;
  ASSERT_TRUE(e.GetParameter(1, value));
  EXPECT_EQ(value, -1);
  EXPECT_FALSE(e.GetParameter(2, value));
  EXPECT_FALSE(e.GetParameter(-1, value));
  e.SetParameter(0, 3);
  e.SetParameter(2, 100);  // outside: nothing happens
  e.SetParameter(-1, 100);
  EXPECT_DOUBLE_EQ(e.Evaluate(list), 29);
  EXPECT_EQ(e.Parameter, (std::vector<double>{3, -1}));
}

TEST(FormulaCompiler, NumbersIgnoreTheUserLocale) {
  const char* previous = setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  // A locale with a decimal comma where the system has one; the test holds either way.
  setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_DOUBLE_EQ(evaluateOnce(QStringLiteral("1.5*2")), 3);
  setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
