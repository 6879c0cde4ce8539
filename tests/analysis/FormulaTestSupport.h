#pragma once
// Small helpers for the formula tests: compile and evaluate a text, or
// catch the error it raises.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <optional>

#include "analysis/RPNExpression.h"
#include "analysis/VariableList.h"

struct FormulaFailure {
  QString Message;
  int32_t Position = 0;
  int32_t PointNumber = 0;
  QString Expression;
};

inline std::optional<FormulaFailure> compileFailure(const QString& text, const QStringList* names = nullptr) {
  TRPNExpression e;
  try {
    e.Compile(text, names);
  } catch (const EExpressionException& x) {
    return FormulaFailure{x.message(), x.ProblemPosition, x.PointNumber, x.ProblematicExpression};
  }
  return std::nullopt;
}

inline std::optional<FormulaFailure> evaluationFailure(TRPNExpression& e, TVariableList& list) {
  try {
    e.Evaluate(list);
  } catch (const EExpressionException& x) {
    return FormulaFailure{x.message(), x.ProblemPosition, x.PointNumber, x.ProblematicExpression};
  }
  return std::nullopt;
}

// The value of a formula evaluated once over the given column values.
inline double evaluateOnce(const QString& text, const TDoubleArray& values = {}, const QStringList* names = nullptr) {
  TRPNExpression e;
  e.Compile(text, names);
  TDoubleArrayVariableList list(values);
  return e.Evaluate(list);
}

// The error of evaluating a formula once (compiling must succeed).
inline std::optional<FormulaFailure> evaluateFailure(const QString& text, const TDoubleArray& values = {}) {
  TRPNExpression e;
  e.Compile(text);
  TDoubleArrayVariableList list(values);
  return evaluationFailure(e, list);
}
