#pragma once
// The formula language of the report's user columns. A formula text compiles
// once into a reverse Polish program held by a TRPNExpression; Evaluate runs
// that program many times against a TVariableList.
//
// Formulas come from users, so both halves are bounded: a formula is at most
// kMaxExpressionLength characters, every operand number fits its 8-bit
// field, a program needs at most kValueStackSize values at once, and jumps
// only go forward. Whatever the text, compiling and evaluating end in a
// value or an EExpressionException.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/Exceptions.h"

// 0-9 only, whatever the user's locale calls a digit.
inline bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

class TVariableList;
class TExpressionEdit;

// Opcodes. The order is fixed: function codes index the function table.
enum TCalcKeyIndex : int32_t {
  CKUnknown,
  CKAbs,
  CKAiryAi,
  CKAiryBi,
  CKDAiryAi,
  CKDAiryBi,
  CKArcCos,
  CKArcCosh,
  CKArcSin,
  CKArcSinh,
  CKArcTan,
  CKArcTan2,
  CKArcTanh,
  CKBesselI,
  CKBesselJ,
  CKBesselK,
  CKBesselY,
  CKDBesselI,
  CKDBesselJ,
  CKDBesselK,
  CKDBesselY,
  CKBeta,
  CKBetaIncI,
  CKBinomial,
  CKCeil,
  CKChiSqrPrb,
  CKCi,
  CKCos,
  CKCosh,
  CKCumulBinProb,
  CKDelta,
  CKErrorFunc,
  CKErrorFuncC,
  CKExp,
  CKExp10,
  CKExpntIntgrl,
  CKExpIntEi,
  CKF_Distrib,
  CKFloor,
  CKFrac,
  CKFresnelC,
  CKFresnelS,
  CKGamma,
  CKGammaIncP,
  CKIf,
  CKLegendreP,
  CKLog,
  CKLog10,
  CKMax,
  CKMin,
  CKPeekBack,
  CKPeekFront,
  CKPi,
  CKPointNum,
  CKPopBack,
  CKPopFront,
  CKPushBack,
  CKPushFront,
  CKRandom,
  CKRound,
  CKRunningAvg,
  CKRunningSum,
  CKSi,
  CKSin,
  CKSinh,
  CKSmooth,
  CKSphrBessJ,
  CKSphrBessY,
  CKDSphrBessJ,
  CKDSphrBessY,
  CKSqr,
  CKSqrt,
  CKStudentsDist,
  CKTan,
  CKTanh,
  CKTrunc,
  CKPlus,
  CKMinus,
  CKTimes,
  CKDivide,
  CKModulo,
  CKPower,
  CKFact,
  CKNot,
  CKAnd,
  CKOr,
  CKXor,
  CKEqual,
  CKNotEqual,
  CKLessThan,
  CKGreaterThan,
  CKLessEqual,
  CKGreaterEqual,
  CKUnaryPos,
  CKUnaryNeg,
  CKLeftParen,
  CKComma,
  CKRightParen,
  CKJumpAlways,
  CKJumpIfZero,
  CKConst,
  CKParam,
  CKVariable,
  CKExtVariable,
};
static_assert(CKTrunc == 75 && CKPlus == 76 && CKRightParen == 97 && CKExtVariable == 103);

constexpr int kFunctionCount = 75;

struct TFormulaFunction {
  const char* Name;  // at most 9 characters
  int ArgumentCount;
  const char* Template;  // for listing only: "(x)", "(y,x)", ...
  bool Listed;           // offered by the formula dialog
};
// Indexed by function code 1 to 75; entry 0 is empty.
extern const std::array<TFormulaFunction, kFunctionCount + 1> FormulaFunctions;

// Limits that keep a user's formula bounded in memory and time.
constexpr int kMaxExpressionLength = 65536;  // characters, after trailing blanks are removed
constexpr int kValueStackSize = 64;
constexpr int kMaxOperandNumber = 255;        // constants, parameters, columns: 8-bit operands
constexpr int kMaxRunningStateRecords = 255;  // 1-based 8-bit numbers
constexpr int kMaxRunningWindow = 65535;
constexpr int kMaxUserStack = 1 << 20;
// The windows of RunAvg and Smooth of one formula, or of all the formulas of
// a report together, in bytes.
constexpr size_t kMaxRunningStateBytes = size_t(64) << 20;

class EExpressionException : public ECorvantaError {
 public:
  EExpressionException(const QString& message, const QString& expression = QString(), int32_t position = 0,
                       int32_t pointNumber = 0)
      : ECorvantaError(message),
        ProblematicExpression(expression),
        ProblemPosition(position),
        PointNumber(pointNumber) {}

  QString ProblematicExpression;
  int32_t ProblemPosition = 0;  // 1-based index into ProblematicExpression
  int32_t PointNumber = 0;      // the evaluation that failed; 0 while compiling
};

struct RunningAverageRecord {
  std::vector<long double> RunningSum;  // window of values, or the running total / previous value
  std::vector<long double> Weight;      // Smooth only
  bool Initialized = false;
};

class TRPNExpression {
 public:
  TRPNExpression() = default;

  // Compiles the text (a new text needs a new object). VariableNames, when
  // given, names the columns: index i is column i + 1; names compare without
  // regard to case. Throws EExpressionException on the first error.
  void Compile(const QString& MathExpr, const QStringList* VariableNames = nullptr);

  // Runs the program once; throws EExpressionException on error. The object
  // stays usable after an error.
  double Evaluate(TVariableList& VariableList);
  // Empties the user stack and the table numbers and restarts the evaluation
  // count. The running-state records stay as they are: the previous value of
  // delta, the total of RunSum and the window of Smooth carry over into the
  // next run.
  void Reset();

  void SetParameter(int32_t ParamNumber, double Value);
  bool GetParameter(int32_t ParamNumber, double& Value) const;
  // Appends one program entry (an opcode or an inline operand) and its text position.
  void AppendKey(int32_t CalcKey, int32_t RefPos);

  // Editing routines; they need no compiled program.
  static void FillFunctionList(QStringList& List);
  static void GetReservedWords(QStringList& List);
  // Inserts the chosen list item around the target's selection; nothing
  // happens without a target or an item.
  static void InsertFunctionStr(TExpressionEdit* Target, const QString* SelectedItem);
  static QString ExtractInteger(const QString& MathExpr, int32_t& StartCol);
  static bool ReferencesColumn(const QString& MathExpr, int32_t Col);
  static bool ReferencesTable(const QString& MathExpr, int32_t Table);
  static void IncrementColumnReferencesAbove(QString& MathExpr, int32_t DeltaCol, int32_t HighestPreservedCol);
  static void IncrementColumnReferences(QString& MathExpr, int32_t DeltaCol);
  static void IncrementTableReferencesAbove(QString& MathExpr, int32_t DeltaTable, int32_t HighestPreservedTable);
  static void IncrementTableReferences(QString& MathExpr, int32_t DeltaTable);
  // Whether the formula dialog offers a function (all are, until it marks the
  // unlisted ones); marked functions still compile and evaluate.
  static bool FunctionOffered(int Code);
  static void SetFunctionOffered(int Code, bool Offered);
  static void MarkUnlistedFunctionsNotOffered();
  static void ResetFunctionOffered();  // for tests

  QString ExpressionStr;
  std::vector<int32_t> Key;
  std::vector<int32_t> ReferenceChar;
  std::vector<long double> Constant;
  std::vector<double> Parameter;
  std::vector<int32_t> VariableSet;
  int32_t NEvaluations = 0;
  std::vector<RunningAverageRecord> RunningAverage;
  std::deque<double> UserStack;
  // Compile refuses windows beyond this many bytes of running state
  // ("The windows of the running functions need too much memory.").
  size_t RunningStateLimit = kMaxRunningStateBytes;
  // The bytes the running-state records hold.
  size_t RunningStateBytes() const;
  // False: every entry runs on its own and every function through the
  // general call, as the fast paths must match bit for bit (tests compare).
  bool FastPaths = true;

 private:
  struct Instruction {
    int32_t Op;
    int32_t A;             // constant, parameter, record index, jump target, variable slot
    int32_t Position;      // of the entry, reported with its errors
    int32_t Operand;       // the position of a fused operand
    int32_t B = 0;         // the second variable slot of two fused variables
    int32_t OperandB = 0;  // and its position
    int32_t Index = 0;     // of a variable in a plain array: its column - 1
    int32_t IndexB = 0;    // and of the second
  };
  void prepare();
  [[noreturn]] void fail(const QString& message, int32_t position) const;
  template <bool Direct, bool Checked = true>
  double run(TVariableList& list);
  double fetch(TVariableList& list, int32_t slot, int32_t position);
  double fetchDirect(const std::vector<double>& data, int32_t slot, int32_t position) const;
  double callFunction(const Instruction& in, double* args);
  double running(const Instruction& in, double x);

  // The program decoded and checked once, rebuilt after the program changes.
  bool prepared_ = false;
  bool preparedFast_ = true;
  std::array<size_t, 3> preparedSizes_{};
  std::vector<Instruction> code_;
  std::vector<double> constants_;
  std::vector<std::pair<int32_t, int32_t>> variables_;  // (row, column) of each variable slot
  // Every variable names row 0 or 1 and a column from 1: a plain array of
  // at least maxColumn_ values holds them all, unchecked.
  bool plainColumns_ = true;
  uint32_t maxColumn_ = 0;
  // Per-evaluation variable cache, one entry per slot.
  std::vector<double> cacheValue_;
  std::vector<uint64_t> cacheStamp_;
  uint64_t stamp_ = 0;
};

// The generator of the formula function Random, seeded from the clock at
// program start; tests seed it.
void SetFormulaRandomSeed(uint64_t seed);
