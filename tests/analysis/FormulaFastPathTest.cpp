// The evaluator's fast paths (fused variables and operators, functions with
// handlers of their own) against the plain program, in which every entry
// runs on its own and every function goes through the general call: the same
// value bit for bit, or the same error at the same place, row after row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "FormulaTestSupport.h"
#include "analysis/RPNExpression.h"
#include "analysis/VariableList.h"

namespace {

// Columns read through the general variable list, not the plain array.
class RowList : public TVariableList {
 public:
  explicit RowList(const TDoubleArray& row) : row_(row) {}
  uint32_t GetColumnCount(uint32_t) override { return uint32_t(row_.size()); }
  double GetNumber(uint32_t col, uint32_t row) override {
    if (row > 1 || col == 0 || col > row_.size()) throw EExpressionException(QStringLiteral("no such value"));
    return row_[col - 1];
  }

 private:
  const TDoubleArray& row_;
};

struct Outcome {
  bool Failed = false;
  double Value = 0;
  QString Message;
  int32_t Position = 0, PointNumber = 0;
};

Outcome evaluate(TRPNExpression& e, TVariableList& list) {
  Outcome o;
  try {
    o.Value = e.Evaluate(list);
  } catch (const EExpressionException& x) {
    o.Failed = true;
    o.Message = x.message();
    o.Position = x.ProblemPosition;
    o.PointNumber = x.PointNumber;
  }
  return o;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows that reach every branch: ordinary values, halves (Round), signs,
// zeros, values beyond exp's and int32's range, an infinity and a NaN.
const std::vector<TDoubleArray> kRows = {
    {1.5, 2.5, 3, 4, 0.25},
    {2.5, -1.5, -3, 4e-3, -0.75},
    {-0.5, 0.5, 0, -0, 7},
    {710, -745, 3e9, -3e9, 1e300},
    {1e-310, 5e-324, 44, -2, 0.5},
    {kInf, 1, 2, 3, 4},
    {kNaN, 1, 2, 3, 4},
    {0, 0, 0, 0, 0},
    {-7.25, 3.75, 12.5, -12.5, 1},
    {100, 99.999, 1e15, -1e15, 2},
    {3, 3, 3, 3, 3},
    {-1e308, 1e308, 1e-5, 1e5, -1},
};

const char* const kFormulas[] = {
    "if(#1 > #2, Sqrt(#3*#3 + #4*#4), abs(#1 - #2)) * 0.5 + #1",
    "if(#1 > #2, max(#3*#3, #4*#4), Round(#1 - #2)) * 0.5 + #1",
    "sin(#1) * cos(#2) + exp(#3 / 50) - cos(#4)",
    "tan(#1) + arctan(#2) - #3/#4 + (#1 < #2) + (#1 >= #2) * 2 + (#3 <= #4) + (#3 = #4) - (#1 <> #2)",
    "exp(#1) + exp(#2) + exp(#5)",
    "Floor(#3) + Ceil(#4) + Trunc(#1) + Frac(#2)",
    "Round(#1) - Round(#2) + Round(#5) + Sqr(#3)",
    "log(#1) + log10(#2)",
    "min(#1, #2) - max(#2, #1) + min(#5, #5)",
    "#1*#1 - #2/#2 + #3 - #4 + #1 + #5",
    "if(#1 = #2, #3 + #4, if(#1 <> #2, #3 - #4, #3 * #4))",
    "if(#1 >= #2, #1, #2) + if(#1 <= #2, 1, 0)",
    "Sqr(1e200) + #1",
    "sin(#1)*sin(#1) + cos(#1)*cos(#1) - 1",
    "RunAvg(#1 - #2, 3) + delta(#3) * 3.6 + RunSum(#4*#4)",
    "Smooth(sin(#1), 5) + PushBack(#2*#2) - PopFront",
    "-#1 * -#2 + !#3 + 2^#5 + (#1 & #2) + (#3 | #4) + (#1 \\ #2)",
    "#1 % #2 + Gamma(#5) + arcsin(#5 / 10)",
    "if(#1 > #2, 1, 0)",
    "#9 + #1",
    "#1 * #9",
};

}  // namespace

TEST(FormulaFastPaths, GiveTheSameValuesAndErrorsAsThePlainProgram) {
  for (const char* text : kFormulas) {
    for (bool arrayList : {true, false}) {
      SCOPED_TRACE(::testing::Message() << text << (arrayList ? " (array)" : " (list)"));
      TRPNExpression fast, plain;
      fast.Compile(QString::fromLatin1(text));
      plain.Compile(QString::fromLatin1(text));
      plain.FastPaths = false;
      TDoubleArray row(5);
      TDoubleArrayVariableList array(row);
      RowList general(row);
      TVariableList& list = arrayList ? static_cast<TVariableList&>(array) : general;
      // Twice over the rows: running state carries on from one row to the next.
      for (int pass = 0; pass < 2; ++pass)
        for (size_t r = 0; r < kRows.size(); ++r) {
          SCOPED_TRACE(r);
          row = kRows[r];
          const Outcome a = evaluate(fast, list), b = evaluate(plain, list);
          ASSERT_EQ(a.Failed, b.Failed);
          if (a.Failed) {
            EXPECT_EQ(a.Message, b.Message);
            EXPECT_EQ(a.Position, b.Position);
            EXPECT_EQ(a.PointNumber, b.PointNumber);
          } else {
            EXPECT_TRUE(sameBits(a.Value, b.Value)) << a.Value << " " << b.Value;
          }
        }
    }
  }
}

// The plain program is what the evaluator ran before the fast paths: a fused
// program gives the values the formulas are known to give.
TEST(FormulaFastPaths, KnownValues) {
  const TDoubleArray row = {3, 2, 3, 4};
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast);
    auto value = [&](const char* text) {
      TRPNExpression e;
      e.Compile(QString::fromLatin1(text));
      e.FastPaths = fast;
      TDoubleArrayVariableList list(row);
      return e.Evaluate(list);
    };
    EXPECT_EQ(value("if(#1 > #2, Sqrt(#3*#3 + #4*#4), abs(#1 - #2)) * 0.5 + #1"), 5.5);
    EXPECT_EQ(value("if(#1 < #2, Sqrt(#3*#3 + #4*#4), abs(#1 - #2)) * 0.5 + #1"), 3.5);
    EXPECT_EQ(value("if(#1 > #2, max(#3*#3, #4*#4), Round(#1 - #2)) * 0.5 + #1"), 11);
    EXPECT_EQ(value("Round(-2.5) + Round(2.5) + Floor(-0.5) + Ceil(-0.5)"), -1);
    EXPECT_EQ(value("min(#1, #2) * 10 + max(#3, #4)"), 24);
  }
}
