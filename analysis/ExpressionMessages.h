/*
 * Holds the texts that report a formula's failure, from a wrong symbol at compile time to a
 * division by zero during evaluation. Each static function returns one fixed string, so there is
 * no state and no order of calls. Three of the texts, the two about nonexistent data and the one
 * about a whole report, carry numbered place markers that the caller has to fill before showing
 * them.
 */
#pragma once
// The error texts of the formula compiler and evaluator.
#include <QString>

// Functions rather than QString constants mean that nothing is constructed at program start, so
// static initialisers elsewhere can call them too. QStringLiteral lays the characters down at
// compile time.
struct ExprMsg {
  static QString UnknownSymbol() { return QStringLiteral("Unknown symbol."); }
  static QString OperatorExpected() { return QStringLiteral("Operator expected."); }
  static QString OperatorNotExpected() { return QStringLiteral("Operator not expected."); }
  static QString InvalidConstant() { return QStringLiteral("Invalid constant."); }
  static QString UnexpectedExponent() { return QStringLiteral("Unexpected exponent."); }
  static QString InvalidColumnNumber() { return QStringLiteral("Invalid column number."); }
  static QString UnknownFunction() { return QStringLiteral("Unknown function."); }
  static QString LeftParenExpected() { return QStringLiteral("\"(\" expected."); }
  static QString UnexpectedEndOfLine() { return QStringLiteral("Unexpected end of line."); }
  static QString UnexpectedRightParen() { return QStringLiteral("Unexpected \")\"."); }
  static QString RightParenExpected() { return QStringLiteral("\")\" expected."); }
  static QString CommaExpected() { return QStringLiteral("Comma \",\" expected."); }
  static QString TooManyArguments() { return QStringLiteral("Too many arguments."); }
  static QString UnexpectedComma() { return QStringLiteral("Unexpected comma \",\"."); }
  static QString UnknownJumpDestination() { return QStringLiteral("Unknown destination for jump command."); }
  static QString CompileEvaluateError() { return QStringLiteral("Compile/Evaluate error."); }

  static QString DivideByZero() { return QStringLiteral("Divide by zero."); }
  static QString ArgumentOutOfRange() { return QStringLiteral("Argument out of range."); }
  static QString ExpressionOverflows() { return QStringLiteral("Expression overflows."); }
  static QString ExpressionUnderflows() { return QStringLiteral("Expression underflows."); }
  static QString GreaterThanOneExpected() { return QStringLiteral("Expression greater than 1 expected."); }
  static QString PositiveExpected() { return QStringLiteral("Positive expression expected."); }
  static QString NonnegativeExpected() { return QStringLiteral("Nonnegative expression expected."); }
  static QString UnknownRunningAveragePointer() { return QStringLiteral("Unknown running average pointer."); }
  static QString UnknownCommand() { return QStringLiteral("Unknown command."); }
  // The caller fills %1 with QString::arg: NonexistentRow().arg(12) reads "Nonexistent data row
  // number: #12." Without that call the user sees the marker itself.
  static QString NonexistentRow() { return QStringLiteral("Nonexistent data row number: #%1."); }
  static QString NonexistentColumn() { return QStringLiteral("Nonexistent data column number: #%1."); }

  // The bounds on a user's formula.
  static QString ExpressionTooLong() { return QStringLiteral("Expression too long."); }
  static QString ExpressionTooComplex() { return QStringLiteral("Expression too complex."); }
  static QString OperandExpected() { return QStringLiteral("Operand expected."); }
  static QString TooManyConstants() { return QStringLiteral("Too many constants."); }
  static QString TooManyParameters() { return QStringLiteral("Too many parameters."); }
  static QString TooManyRunningFunctions() { return QStringLiteral("Too many running functions."); }
  static QString RunningWindowsTooLarge() {
    return QStringLiteral("The windows of the running functions need too much memory.");
  }
  // A report's formulas together: the column whose windows pass the bound.
  static QString ReportWindowsTooLarge() {
    // %1 takes the column's name and %2 the limit in megabytes. Chained arg() calls fill the
    // lowest marker first, so the name has to come first, and a name that itself contains "%2"
    // would then be altered by the second call. Passing two strings to a single arg(name, limit)
    // replaces both markers in one pass.
    return QStringLiteral(
        "Column \"%1\": the windows of the running functions (RunAvg, Smooth) of the report's columns together need "
        "more than %2 MB of memory. Use narrower windows or fewer running functions.");
  }
  static QString UserStackOverflows() { return QStringLiteral("User stack overflows."); }
};
