// libFuzzer target: the formula compiler and evaluator. The first input byte
// picks the road: a formula text compiled without or with variable names and
// evaluated a few times (with a reset between), or a program built entry by
// entry from the bytes and evaluated. Every road must end in a value or an
// EExpressionException, within the time and memory limits. The editing
// routines renumber the references of every text as well.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256 -timeout=10.
#include <cstddef>
#include <cstdint>

#include <QString>
#include <QStringList>

#include "analysis/RPNExpression.h"
#include "analysis/VariableList.h"

namespace {

void evaluateSome(TRPNExpression& e) {
  static const TDoubleArray rows[] = {{1.5, -2, 0, 3, 1e300}, {0, 0, 0, 0, 0}, {-7, 4.25, 1e-300, -0.5, 2}};
  for (const TDoubleArray& values : rows) {
    TDoubleArrayVariableList list(values);
    try {
      e.Evaluate(list);
    } catch (const EExpressionException&) {
    }
  }
}

void compileAndEvaluate(const QString& text, bool withNames) {
  static const QStringList names = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("speed"),
                                    QStringLiteral("cos"), QStringLiteral("CTT")};
  TRPNExpression e;
  try {
    e.Compile(text, withNames ? &names : nullptr);
  } catch (const EExpressionException&) {
    return;
  }
  evaluateSome(e);
  e.Reset();
  evaluateSome(e);
}

void handBuilt(const uint8_t* data, size_t size) {
  TRPNExpression e;
  e.Constant = {0, 1, 2.5L, -3};
  e.Parameter = {-1, 0.5};
  RunningAverageRecord single;
  single.RunningSum.assign(1, 0);
  RunningAverageRecord window;
  window.RunningSum.assign(3, 0);
  window.Weight = {0.25L, 0.5L, 0.25L};
  e.RunningAverage = {single, window};
  for (size_t k = 0; k < size; ++k) e.AppendKey(int8_t(data[k]), int32_t(k) + 1);
  evaluateSome(e);
}

void edit(const QString& text) {
  QString copy = text;
  TRPNExpression::IncrementColumnReferencesAbove(copy, 3, 1);
  TRPNExpression::IncrementTableReferences(copy, -2);
  TRPNExpression::ReferencesColumn(copy, 4);
  TRPNExpression::ReferencesTable(copy, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t road = data[0] % 3;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  if (road == 2)
    handBuilt(data + 1, size - 1);
  else
    compileAndEvaluate(text, road == 1);
  edit(text);
  return 0;
}
