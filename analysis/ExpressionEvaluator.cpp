// The evaluator of TRPNExpression: a stack machine over the compiled program.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <typeinfo>

#include "analysis/ExpressionMessages.h"
#include "analysis/MathFunctions.h"
#include "analysis/RPNExpression.h"
#include "analysis/VariableList.h"

namespace {

// Internal codes after the program's own: decoded entries that cannot run
// (they raise their error when reached), the end, and operators fused with
// the constant or variable that is their right operand (one dispatch for two
// entries).
constexpr int32_t kOpBroken = CKExtVariable + 1;  // a missing or out-of-range operand, a jump that is no forward jump
constexpr int32_t kOpUnknownCommand = kOpBroken + 1;  // an opcode that may not appear in a program
// A running function whose record number is outside RunningAverage or whose window is empty.
constexpr int32_t kOpBadRunningState = kOpBroken + 2;
// Appended once behind the program by prepare; its handler leaves the dispatch loop.
constexpr int32_t kOpEnd = kOpBroken + 3;
// The position in this list is the offset within each fused block, so the three label lists in run
// must keep the same order.
constexpr int32_t kFusedOps[] = {CKPlus,        CKMinus,     CKTimes,        CKDivide, CKLessThan,
                                 CKGreaterThan, CKLessEqual, CKGreaterEqual, CKEqual,  CKNotEqual};
constexpr int32_t kFusedCount = 10;
// Each block of codes starts where the previous one ends, so a new internal code must shift the
// bases behind it.
constexpr int32_t kOpFusedConst = kOpBroken + 4;
constexpr int32_t kOpFusedVariable = kOpFusedConst + kFusedCount;
// Two variables and the operator that takes them.
constexpr int32_t kOpFusedVariables = kOpFusedVariable + kFusedCount;
// Functions with a handler of their own instead of the general call (the
// same computation and the same errors).
constexpr int32_t kDirectFunctions[] = {CKSin,   CKCos,  CKTan,   CKArcTan, CKExp, CKMax, CKMin,  CKRound,
                                        CKFloor, CKCeil, CKTrunc, CKFrac,   CKSqr, CKLog, CKLog10};
constexpr int32_t kDirectCount = 15;
constexpr int32_t kOpDirect = kOpFusedVariables + kFusedCount;
// Size of the jump table in run, one slot for each code.
constexpr int32_t kOpCount = kOpDirect + kDirectCount;

// The result is both the offset from kOpDirect and the place in directLabels of run. The linear
// search runs only while a program is prepared.
int directIndex(int32_t op) {
  for (int k = 0; k < kDirectCount; ++k)
    if (kDirectFunctions[k] == op) return k;
  return -1;
}

int fusedIndex(int32_t op) {
  for (int k = 0; k < kFusedCount; ++k)
    if (kFusedOps[k] == op) return k;
  return -1;
}

// Twice the smallest positive double, so a magnitude below it is 0 or that smallest value. Applied
// to 1 - x it holds only for x equal to 1.
const double kPowerEpsilon = std::ldexp(1.0, -1073);
constexpr long double kPiL = 3.141592653589793238462643383279502884L;
// Just inside the limits of the exponential in double: e^-744.4 is still a nonzero subnormal, and
// e^709.7 is still finite.
constexpr double kExpLow = -744.4;
constexpr double kExpHigh = 709.7;

// 10^n correctly rounded, for the whole n whose power is neither 0 nor beyond
// the double range (-323 to 308).
double wholePowerOfTen(int n) {
  // Slot i holds 10^(i - 323), so 323 + 1 + 308 = 632 slots; 10^0 is in slot 323 and 1000 in slot
  // 326. Built on the first call, each from its decimal text, to avoid the rounding of repeated
  // products.
  static const std::array<double, 632> powers = [] {
    std::array<double, 632> p{};
    for (int i = 0; i < 632; ++i) p[size_t(i)] = std::strtod(("1e" + std::to_string(i - 323)).c_str(), nullptr);
    return p;
  }();
  return powers[size_t(std::clamp(n, -323, 308) + 323)];
}

// One engine for all expressions, seeded from two clocks at first use unless SetFormulaRandomSeed
// then reseeds it.
std::mt19937_64& generator() {
  static std::mt19937_64 g(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           uint64_t(std::chrono::system_clock::now().time_since_epoch().count()));
  return g;
}

// Nearest whole number, halves to even; false beyond lo..hi.
bool wholeArgument(double x, double lo, double hi, int32_t& out) {
  const double r = std::nearbyint(x);
  // Written as a negation so that NaN is refused too. The test must come before the cast, which is
  // undefined for values outside int32_t.
  if (!(r >= lo && r <= hi)) return false;
  out = int32_t(r);
  return true;
}

}  // namespace

// The same seed repeats the same sequence of random values, across all expressions, as they draw
// from one engine.
void SetFormulaRandomSeed(uint64_t seed) { generator().seed(seed); }

// The next Evaluate counts as number 1 again. The windows in RunningAverage and the decoded
// program are left as they are.
void TRPNExpression::Reset() {
  UserStack.clear();
  VariableSet.clear();
  NEvaluations = 0;
}

// Does not return. Callers rely on that and go on without a return of their own, as when fetch
// leaves its value unset in a catch block.
void TRPNExpression::fail(const QString& message, int32_t position) const {
  throw EExpressionException(message, ExpressionStr, position, NEvaluations);
}

// Translates Key into code_ in steps: split it into entries, resolve the jumps, fuse neighbours,
// then renumber the jump targets. Faulty entries become error codes instead of failing here, so a
// formula fails only if evaluation reaches them.
void TRPNExpression::prepare() {
  code_.clear();
  constants_.clear();
  variables_.clear();
  for (long double c : Constant) constants_.push_back(double(c));
  // Maps each word of Key to the entry that starts there, with -1 for operand words. The program
  // constant 0, constant 1, plus takes five words and gives 0, -1, 1, -1, 2, then 3 for the end.
  std::vector<int32_t> starts(Key.size() + 1, -1);
  std::vector<Instruction> decoded;
  // Returns false when the program ends before the operand.
  auto operand = [&](size_t at, int32_t& out) {
    if (at >= Key.size()) return false;
    out = Key[at];
    return true;
  };
  size_t i = 0;
  while (i < Key.size()) {
    const int32_t op = Key[i];
    const int32_t position = i < ReferenceChar.size() ? ReferenceChar[i] : 0;
    // Position and Operand both start as the entry's own text position. They part when entries are
    // fused: Position is then the operator's and Operand the operand's.
    Instruction in{op, 0, position, position};
    starts[i] = int32_t(decoded.size());
    switch (op) {
      case CKConst:
      case CKParam: {
        const size_t count = op == CKConst ? Constant.size() : Parameter.size();
        // Checked here once, so the handlers in run index the tables without a test. That holds
        // only while the tables keep their sizes, which Evaluate compares.
        if (!operand(i + 1, in.A) || in.A < 0 || size_t(in.A) >= count) in.Op = kOpBroken;
        i += 2;
        break;
      }
      case CKVariable:
      case CKExtVariable: {
        const bool ext = op == CKExtVariable;
        int32_t row = 0, column = 0;
        // A plain variable has only a column and gets row 0; the extended form gives row, then
        // column.
        const bool ok = ext ? operand(i + 1, row) && operand(i + 2, column) && row >= 0 : operand(i + 1, column);
        if (!ok) {
          in.Op = kOpBroken;
        } else {
          in.Op = CKVariable;
          // A column below 1 gets index 0 only as a placeholder. It also clears plainColumns_, so
          // the checked path refuses it before the index is used.
          in.Index = column > 0 ? column - 1 : 0;
          const auto keyOf = std::make_pair(row, column);
          // Equal row and column pairs share one slot, so a variable that occurs several times is
          // read from a general list once per evaluation.
          auto found = std::find(variables_.begin(), variables_.end(), keyOf);
          in.A = int32_t(found - variables_.begin());
          if (found == variables_.end()) variables_.push_back(keyOf);
        }
        i += ext ? 3 : 2;
        break;
      }
      case CKDelta:
      case CKRunningSum:
      case CKRunningAvg:
      case CKSmooth: {
        int32_t record = 0;
        if (!operand(i + 1, record)) {
          // Records are numbered from 1 in the program and from 0 in the decoded entry. An empty
          // window is refused as well, since its length serves as a divisor.
          in.Op = kOpBroken;
        } else if (record < 1 || size_t(record) > RunningAverage.size() ||
                   RunningAverage[size_t(record) - 1].RunningSum.empty()) {
          in.Op = kOpBadRunningState;
          // Points the error at the record operand rather than at the function.
          if (i + 1 < ReferenceChar.size()) in.Position = ReferenceChar[i + 1];
        } else {
          in.A = record - 1;
        }
        i += 2;
        break;
      }
      case CKJumpAlways:
      case CKJumpIfZero:
        if (!operand(i + 1, in.A)) in.Op = kOpBroken;
        // Holds the jump's own place in Key for a while, so that the direction can be checked once
        // all entries are known.
        in.Operand = int32_t(i);  // resolved below
        i += 2;
        break;
      default:
        // Codes that only structure the formula text, and numbers outside the program's range,
        // must not reach the jump table as they are.
        if (op == CKUnknown || op == CKLeftParen || op == CKComma || op == CKRightParen || op < 0 || op > CKExtVariable)
          in.Op = kOpUnknownCommand;
        i += 1;
        break;
    }
    decoded.push_back(in);
  }
  starts[Key.size()] = int32_t(decoded.size());
  // Together with maxColumn_ this lets Evaluate choose the run without bounds checks: each
  // variable must have row 0 or 1 and a column of at least 1.
  plainColumns_ = true;
  maxColumn_ = 0;
  for (const auto& [row, column] : variables_) {
    if (uint32_t(row) > 1 || column < 1) plainColumns_ = false;
    maxColumn_ = std::max(maxColumn_, uint32_t(column));
  }
  // A jump resumes at the entry after its target; only forward jumps onto the
  // start of an entry are sound (a backward one could loop for ever).
  std::vector<bool> target(decoded.size() + 1, false);
  for (Instruction& in : decoded) {
    if (in.Op != CKJumpAlways && in.Op != CKJumpIfZero) continue;
    // A jump at word 2 takes words 2 and 3, so it must resume at word 4 or later. A target of 6
    // resumes at 7, which has to be the first word of an entry; at or past the end of Key it goes
    // to the end entry.
    const int64_t resume = int64_t(in.A) + 1;
    if (resume >= int64_t(Key.size()))
      in.A = int32_t(decoded.size());
    else if (resume > int64_t(in.Operand) + 1 && starts[size_t(resume)] >= 0)
      in.A = starts[size_t(resume)];
    else
      in.Op = kOpBroken;
    // Marked so that no fusion swallows an entry that a jump lands on.
    if (in.Op != kOpBroken) target[size_t(in.A)] = true;
    // The Key index has served its purpose; the field becomes a text position again.
    in.Operand = in.Position;
  }
  // Fuse a constant or variable with the operator that takes it, unless a
  // jump lands between them; two variables with theirs likewise.
  std::vector<int32_t> moved(decoded.size() + 1);
  for (size_t k = 0; k < decoded.size(); ++k) {
    moved[k] = int32_t(code_.size());
    Instruction in = decoded[k];
    // Without fast paths the entries are kept one to one, and each runs through its unfused
    // handler.
    if (!FastPaths) {
      code_.push_back(in);
      continue;
    }
    if (const int d = directIndex(in.Op); d >= 0) in.Op = kOpDirect + d;
    // The triple is tried before the pair. In variable, variable, variable, times, plus, the first
    // variable stays alone, the next two fuse with times, and plus remains a plain operator.
    if (k + 2 < decoded.size() && in.Op == CKVariable && decoded[k + 1].Op == CKVariable && !target[k + 1] &&
        !target[k + 2]) {
      const int f = fusedIndex(decoded[k + 2].Op);
      if (f >= 0) {
        // Each operand keeps its own text position, so an error points at the same character as it
        // would without fusion.
        code_.push_back({kOpFusedVariables + f, in.A, decoded[k + 2].Position, in.Position, decoded[k + 1].A,
                         decoded[k + 1].Position, in.Index, decoded[k + 1].Index});
        moved[k + 1] = moved[k + 2] = moved[k];
        k += 2;
        continue;
      }
    }
    // The left operand is already on the stack here. For "#1+2" the variable is pushed, and the
    // constant and plus become one entry.
    if (k + 1 < decoded.size() && (in.Op == CKConst || in.Op == CKVariable) && !target[k + 1]) {
      const int f = fusedIndex(decoded[k + 1].Op);
      if (f >= 0) {
        code_.push_back({(in.Op == CKConst ? kOpFusedConst : kOpFusedVariable) + f, in.A, decoded[k + 1].Position,
                         in.Position, 0, 0, in.Index, 0});
        moved[k + 1] = moved[k];
        ++k;
        continue;
      }
    }
    code_.push_back(in);
  }
  // A jump to the end of the program has to find the end entry, so this slot is set before that
  // entry is appended.
  moved[decoded.size()] = int32_t(code_.size());
  code_.push_back({kOpEnd, 0, ReferenceChar.empty() ? 0 : ReferenceChar.back(), 0});
  // Last step, because the targets still count entries of decoded and moved is complete only now.
  for (Instruction& in : code_)
    if (in.Op == CKJumpAlways || in.Op == CKJumpIfZero) in.A = moved[size_t(in.A)];
  cacheValue_.assign(variables_.size(), 0);
  // Evaluate raises stamp_ before a run over a general list, so a stamp of 0 marks every slot as
  // not yet read.
  cacheStamp_.assign(variables_.size(), 0);
  stamp_ = 0;
  prepared_ = true;
  preparedFast_ = FastPaths;
  // Evaluate prepares again when one of these sizes changes. A constant changed in place is not
  // noticed, since its double was copied into constants_.
  preparedSizes_ = {Constant.size(), Parameter.size(), RunningAverage.size()};
}

// Reads a slot from the list at most once per evaluation; repeated uses get the cached value. A
// failed read throws before the stamp is set, so nothing is cached for it.
double TRPNExpression::fetch(TVariableList& list, int32_t slot, int32_t position) {
  if (cacheStamp_[size_t(slot)] == stamp_) return cacheValue_[size_t(slot)];
  const auto [row, column] = variables_[size_t(slot)];
  double value;
  try {
    value = list.GetNumber(uint32_t(column), uint32_t(row));
  } catch (const EExpressionException& e) {
    // The list's message is kept, and the formula and the variable's position are added.
    fail(e.message(), position);
  } catch (const std::exception&) {
    fail(ExprMsg::CompileEvaluateError(), position);
  }
  cacheValue_[size_t(slot)] = value;
  cacheStamp_[size_t(slot)] = stamp_;
  return value;
}

// The error of a plain array's value (the list raises the same).
double TRPNExpression::fetchDirect(const TDoubleArray& data, int32_t slot, int32_t position) const {
  // run calls this after its inline test has found the row or column out of range, to raise the
  // matching error there. As unsigned numbers, negative rows and columns fail the same tests.
  const auto [row, column] = variables_[size_t(slot)];
  if (uint32_t(row) > 1) [[unlikely]]
    fail(ExprMsg::NonexistentRow().arg(uint32_t(row)), position);
  if (column == 0 || uint32_t(column) > data.size()) [[unlikely]]
    fail(ExprMsg::NonexistentColumn().arg(uint32_t(column)), position);
  return data[size_t(column) - 1];
}

// Updates the window of one record and returns the new result. The state outlives the evaluation,
// so the value depends on how often and with what arguments it has run.
double TRPNExpression::running(const Instruction& in, double x) {
  RunningAverageRecord& r = RunningAverage[size_t(in.A)];
  std::vector<long double>& window = r.RunningSum;
  // The number of this evaluation, 1 for the first after Reset.
  const uint32_t k = uint32_t(NEvaluations);
  const uint32_t length = uint32_t(window.size());
  if (length == 0) fail(ExprMsg::UnknownRunningAveragePointer(), in.Position);
  switch (in.Op) {
    // window[0] keeps the previous argument. Arguments 5, 8, 6 give 0, 3, -2, as the first call
    // has nothing to compare with.
    case CKDelta: {
      double value = 0;
      if (r.Initialized)
        value = double(x - window[0]);
      else
        r.Initialized = true;
      window[0] = x;
      return value;
    }
    case CKRunningSum:
      if (!r.Initialized) {
        window[0] = 0;
        r.Initialized = true;
      }
      window[0] += x;
      return double(window[0]);
    case CKRunningAvg: {
      // The window is a ring: with length 3, evaluations 1 to 4 write slots 0, 1, 2, 0.
      window[(k - 1u) % length] = x;
      // Until the ring is full, only the slots written so far count: 1, 2, 3, 4 with length 3 give
      // 1, 1.5, 2, 3. A counter that has wrapped round to 0 means a full window.
      const uint32_t c = k == 0 ? length : std::min(k, length);
      long double sum = 0;
      for (uint32_t s = 0; s < c; ++s) sum += window[s];
      return double(sum / c);
    }
    default: {  // CKSmooth
      const uint32_t newest = (k - 1u) % length;
      window[newest] = x;
      if (!r.Initialized) {
        // The window starts filled with the first value, wherever it landed.
        for (long double& s : window) s = x;
        r.Initialized = true;
      }
      long double sum = 0;
      const size_t weights = std::min<size_t>(r.Weight.size(), length);
      // Slot k % length holds the oldest value, so the first weight goes to the oldest. For length
      // 3 and k = 4 the order is slots 1, 2, 0, with slot 0 the newest. The sum is not divided by
      // the weights, and the 64-bit index keeps k + h from wrapping.
      for (uint32_t h = 0; h < weights; ++h) sum += r.Weight[h] * window[(uint64_t(k) + h) % length];
      return double(sum);
    }
  }
}

// Computes one function from its arguments a[0], a[1] and so on, which lie in order on the value
// stack; a is null for functions without arguments. Errors are raised at the function's position,
// and only a finite result is returned.
double TRPNExpression::callFunction(const Instruction& in, double* a) {
  const double x = a ? a[0] : 0;
  const int32_t at = in.Position;
  auto outOfRange = [&]() { fail(ExprMsg::ArgumentOutOfRange(), at); };
  auto general = [&]() { fail(ExprMsg::CompileEvaluateError(), at); };
  // The argument, and with it the library call, is evaluated before the body runs, so the
  // indicator read here belongs to that call.
  auto gammaChecked = [&](double v) {
    if (GammaError()) outOfRange();
    return v;
  };
  // One routine yields both kinds and both derivatives: which is 0 for J or I, 1 for Y or K, and 2
  // and 3 for their derivatives.
  auto bessel = [&](bool jy, int which) {
    double r[4];
    bool err = false;
    if (jy)
      BesselJY(a[0], a[1], r[0], r[1], r[2], r[3], err);
    else
      BesselIK(a[0], a[1], r[0], r[1], r[2], r[3], err);
    if (err) outOfRange();
    return r[which];
  };
  // The order a[0] is rounded to a whole number and must lie within kMaxBesselOrder on either side
  // of 0; a[1] is the argument.
  auto sphericalBessel = [&](int which) {
    int32_t n = 0;
    if (!wholeArgument(a[0], -kMaxBesselOrder, kMaxBesselOrder, n)) outOfRange();
    double r[4];
    bool err = false;
    SphericalBesselJY(n, r[0], r[1], a[1], r[2], r[3], err);
    if (err) outOfRange();
    return r[which];
  };
  auto airy = [&](bool derivative, int which) {
    double r[2];
    bool err = false;
    if (derivative)
      dAiryAiBi_dx(r[0], r[1], err, x);
    else
      AiryAiBi(r[0], r[1], err, x);
    if (err) outOfRange();
    return r[which];
  };
  // Too small an exponent quietly gives 0, too large a one is an error.
  auto exponential = [&](double r) {
    if (r < kExpLow) return 0.0;
    if (r > kExpHigh) fail(ExprMsg::ExpressionOverflows(), at);
    return std::exp(r);
  };
  // Only checks that the value fits 32 bits; it stays a double. The negated test refuses NaN as
  // well.
  auto toInt32 = [&](double v) {
    if (!(v >= double(INT32_MIN) && v <= double(INT32_MAX))) general();
    return v;
  };
  // Returns the value it stored, so a push can stand inside a larger formula. The limit is tested
  // first, and a refused push leaves the stack unchanged.
  auto push = [&](bool back, double v) {
    if (UserStack.size() >= size_t(kMaxUserStack)) fail(ExprMsg::UserStackOverflows(), at);
    if (back)
      UserStack.push_back(v);
    else
      UserStack.push_front(v);
    return v;
  };

  GammaError();  // the indicator is read after each call, never left over from another
  double v = 0;
  switch (in.Op) {
    case CKAbs:
      v = std::fabs(x);
      break;
    case CKAiryAi:
      v = airy(false, 0);
      break;
    case CKAiryBi:
      v = airy(false, 1);
      break;
    case CKDAiryAi:
      v = airy(true, 0);
      break;
    case CKDAiryBi:
      v = airy(true, 1);
      break;
    case CKArcCos:
      if (std::fabs(x) > 1) general();
      v = std::fabs(x) < kPowerEpsilon ? double(kPiL / 2) : std::acos(x);
      break;
    case CKArcCosh:
      // Refuses 1 itself as well as anything below it.
      if (!(x > 1)) fail(ExprMsg::GreaterThanOneExpected(), at);
      // The square is formed in long double to lose less precision, and where that type is wider a
      // large x does not overflow.
      v = double(std::log(x + std::sqrt((long double)x * x - 1)));
      break;
    case CKArcSin:
      if (std::fabs(x) > 1) general();
      // The two ends are answered directly, because the general formula would divide by zero
      // there.
      if (std::fabs(1 - x) < kPowerEpsilon)
        v = double(kPiL / 2);
      else if (std::fabs(1 + x) < kPowerEpsilon)
        v = -double(kPiL / 2);
      else
        v = double(std::atan(x / std::sqrt(1 - (long double)x * x)));
      break;
    case CKArcSinh:
      v = std::asinh(x);  // keeps its precision near 0, where the logarithm form gives 0
      break;
    case CKArcTan:
      v = std::atan(x);
      break;
    case CKArcTan2:
      v = std::atan2(a[0], a[1]);
      break;
    case CKArcTanh:
      if (x <= -1 || x == 1) outOfRange();
      if (x > 1) general();
      v = std::atanh(x);
      break;
    case CKBesselI:
      v = bessel(false, 0);
      break;
    case CKBesselJ:
      v = bessel(true, 0);
      break;
    case CKBesselK:
      v = bessel(false, 1);
      break;
    case CKBesselY:
      v = bessel(true, 1);
      break;
    case CKDBesselI:
      v = bessel(false, 2);
      break;
    case CKDBesselJ:
      v = bessel(true, 2);
      break;
    case CKDBesselK:
      v = bessel(false, 3);
      break;
    case CKDBesselY:
      v = bessel(true, 3);
      break;
    case CKBeta:
      v = gammaChecked(Beta(a[0], a[1]));
      break;
    case CKBetaIncI:
      v = gammaChecked(IncompleteBeta(a[0], a[1], a[2]));
      break;
    case CKBinomial: {
      int32_t n = 0, k = 0;
      // The bounds are those of uint16_t, so the casts below lose nothing.
      if (!wholeArgument(a[0], 0, 65535, n) || !wholeArgument(a[1], 0, 65535, k)) outOfRange();
      v = BinomialCoefficient(uint16_t(n), uint16_t(k));
      break;
    }
    case CKCeil:
      v = toInt32(std::ceil(x)) + 0.0;  // + 0.0 turns -0 into 0
      break;
    case CKChiSqrPrb:
      v = gammaChecked(ChiSquareProbability(a[0], a[1]));
      break;
    case CKCi: {
      double si, ci;
      SineCosineIntegral(si, ci, x);
      v = ci;
      break;
    }
    case CKCos:
      v = std::cos(x);
      break;
    case CKCosh:
      v = double(std::cosh((long double)x));
      break;
    case CKCumulBinProb:
      v = gammaChecked(CumulativeBinomialProbability(a[0], a[1], a[2]));
      break;
    case CKErrorFunc:
      v = gammaChecked(erfErrorFunction(x));
      break;
    case CKErrorFuncC:
      v = gammaChecked(erfcErrorFunctionComplement(x));
      break;
    case CKExp:
      v = exponential(x);
      break;
    case CKExp10: {
      // Whole exponents give the power of ten itself: e^(x ln 10) misses 1000
      // by a unit in the last place, and Trunc or Ceil then miss by one.
      const double r = double(x * std::log(10.0L));
      v = exponential(r);
      // A power that came out as 0 stays 0. Otherwise the limits of exponential confine x to -323
      // to 308, just what the table covers.
      if (v != 0 && x == std::trunc(x)) v = wholePowerOfTen(int(x));
      break;
    }
    case CKExpntIntgrl: {
      int32_t n = 0;
      if (!wholeArgument(a[0], 0, 65535, n)) outOfRange();
      v = gammaChecked(ExponentialIntegral(uint16_t(n), a[1]));
      break;
    }
    case CKExpIntEi:
      v = gammaChecked(ExponentialIntegralEi(x));
      break;
    case CKF_Distrib:
      v = gammaChecked(F_Distribution(a[0], a[1], a[2]));
      break;
    case CKFloor:
      v = toInt32(std::floor(x)) + 0.0;
      break;
    case CKFrac:
      v = x - std::trunc(x);
      break;
    case CKFresnelC:
    case CKFresnelS: {
      double s, c;
      FresnelIntegralSC(s, c, x);
      v = in.Op == CKFresnelC ? c : s;
      break;
    }
    case CKGamma:
      v = gammaChecked(Gamma(x));
      break;
    case CKGammaIncP:
      v = gammaChecked(IncompleteGamma(a[0], a[1]));
      break;
    case CKIf:
      // All three values are already on the stack when this code is reached; it only selects one
      // of them.
      v = a[0] != 0 ? a[1] : a[2];
      break;
    case CKLegendreP: {
      int32_t l = 0, m = 0;
      // Degree and order are used without their sign, so -2 counts as 2.
      if (!wholeArgument(std::fabs(a[0]), 0, 65535, l) || !wholeArgument(std::fabs(a[1]), 0, 65535, m)) outOfRange();
      bool err = false;
      v = PLegendre(uint16_t(l), uint16_t(m), err, a[2]);
      if (err) outOfRange();
      break;
    }
    case CKLog:
      if (!(x > 0)) fail(ExprMsg::PositiveExpected(), at);
      v = std::log(x);
      break;
    case CKLog10:
      if (!(x > 0)) fail(ExprMsg::PositiveExpected(), at);
      v = std::log10(x);
      break;
    case CKMax:
      v = a[1] > a[0] ? a[1] : a[0];
      break;
    case CKMin:
      v = a[1] < a[0] ? a[1] : a[0];
      break;
    case CKPeekBack:
      // An empty user stack reads as 0. The pops do the same, as v is still 0 when they find
      // nothing.
      v = UserStack.empty() ? 0 : UserStack.back();
      break;
    case CKPeekFront:
      v = UserStack.empty() ? 0 : UserStack.front();
      break;
    case CKPi:
      v = double(kPiL);
      break;
    case CKPointNum:
      // The number of the current evaluation, since Evaluate counts before it runs.
      v = NEvaluations;
      break;
    case CKPopBack:
      if (!UserStack.empty()) {
        v = UserStack.back();
        UserStack.pop_back();
      }
      break;
    case CKPopFront:
      if (!UserStack.empty()) {
        v = UserStack.front();
        UserStack.pop_front();
      }
      break;
    case CKPushBack:
      v = push(true, x);
      break;
    case CKPushFront:
      v = push(false, x);
      break;
    case CKRandom:
      // Keeps the upper 53 bits, as many as a double holds, and scales them by 2^-53. The result
      // is at least 0 and at most 1 - 2^-53.
      v = double(generator()() >> 11) * 0x1.0p-53;
      break;
    case CKRound:
      // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Unlike Floor and Ceil there is no
      // 32-bit limit.
      v = std::round(x) + 0.0;
      break;
    case CKSi: {
      double si, ci;
      SineCosineIntegral(si, ci, x);
      v = si;
      break;
    }
    case CKSin:
      v = std::sin(x);
      break;
    case CKSinh:
      v = double(std::sinh((long double)x));
      break;
    case CKSphrBessJ:
      v = sphericalBessel(0);
      break;
    case CKSphrBessY:
      v = sphericalBessel(1);
      break;
    case CKDSphrBessJ:
      v = sphericalBessel(2);
      break;
    case CKDSphrBessY:
      v = sphericalBessel(3);
      break;
    case CKSqr:
      v = x * x;
      break;
    case CKSqrt:
      if (x < 0) fail(ExprMsg::NonnegativeExpected(), at);
      v = std::sqrt(x);
      break;
    case CKStudentsDist:
      v = gammaChecked(StudentsDistribution(a[0], a[1]));
      break;
    case CKTan:
      v = std::tan(x);
      break;
    case CKTanh:
      // Beyond the range of e^x this fails as the exponential form does; within it
      // the library's tanh keeps its precision near 0.
      if (!std::isfinite(std::exp(std::fabs(x)))) general();
      v = std::tanh(x);
      break;
    case CKTrunc:
      v = std::trunc(x) + 0.0;
      break;
    default:
      fail(ExprMsg::UnknownCommand(), at);
  }
  // Catches an infinity or NaN from whichever function ran, so that neither gets onto the value
  // stack.
  if (!std::isfinite(v)) general();
  return v;
}

namespace {

// A whole n in the double range is multiplied out (exact up to 22!, correctly
// rounded products beyond); other values go through the gamma function.
double factorial(double x) {
  // 170! is about 7.3e306; 171! no longer fits a double.
  constexpr double kLargestFactorial = 170;
  if (x >= 0 && x <= kLargestFactorial && x == std::floor(x)) {
    long double product = 1;
    for (int i = 2; i <= int(x); ++i) product *= i;
    return double(product);
  }
  // Fractions, negative numbers and larger values come here. The caller has to read GammaError
  // afterwards.
  return Gamma(x + 1);
}

// Has no text position and so raises nothing itself. It reports through divideByZero or message,
// and the power handler turns either into an error; the returned 0 is then meaningless.
double powerRules(double a, double b, bool& divideByZero, const QString*& message) {
  message = nullptr;
  // The base is tested before the exponent, so 0 to the power 0 gives 0, while another base to the
  // power 0 gives 1.
  if (std::fabs(a) < kPowerEpsilon) {
    // 0 to a negative power is a division by zero, not 0.
    if (b < 0 && !(std::fabs(b) < kPowerEpsilon)) divideByZero = true;
    return 0;
  }
  if (std::fabs(b) < kPowerEpsilon) return 1;
  // Static, because message still points at these texts after the return; they are built only
  // once.
  static const QString overflows = ExprMsg::ExpressionOverflows();
  static const QString underflows = ExprMsg::ExpressionUnderflows();
  static const QString positive = ExprMsg::PositiveExpected();
  if (a > 0) {
    // Works through the logarithm: 2^10 becomes e^(10 ln 2), whose exponent is about 6.93. Testing
    // the exponent first separates underflow to 0 from overflow.
    const long double r = (long double)b * std::log((long double)a);
    if (r < kExpLow) return 0;
    if (r > kExpHigh) {
      message = &overflows;
      return 0;
    }
    return double(std::exp(r));
  }
  const double f = std::fabs(b - std::trunc(b));
  // Either remainder may vanish, below or above the whole number. A negative base needs a whole
  // exponent, since other powers are not real.
  const bool whole = f < kPowerEpsilon || 1 - f < kPowerEpsilon;
  if (!whole || std::fabs(b) >= 2147483647.0) {
    message = &positive;
    return 0;
  }
  const long double r = (long double)b * std::log(-(long double)a);
  // With a negative base, underflow is reported as an error instead of giving 0.
  if (r < kExpLow) {
    message = &underflows;
    return 0;
  }
  if (r > kExpHigh) {
    message = &overflows;
    return 0;
  }
  const double v = double(std::exp(r));
  // The power of the magnitude gets its sign from the parity of b: (-2)^3 is computed as 8, and 3
  // is odd, so the result is -8.
  return (int64_t(std::round(b)) & 1) ? -v : v;
}

}  // namespace

// Counts the evaluation, brings the decoded program up to date and picks the run that suits the
// list. The count rises even if the evaluation then fails, and the running functions and the point
// number depend on it.
double TRPNExpression::Evaluate(TVariableList& VariableList) {
  // Added as unsigned, because signed overflow would be undefined.
  NEvaluations = int32_t(uint32_t(NEvaluations) + 1u);
  // The decoded program stands while the program and the tables it indexes keep their sizes.
  // Compared one by one: the array's operator calls memcmp.
  if (!prepared_ || preparedFast_ != FastPaths || preparedSizes_[0] != Constant.size() ||
      preparedSizes_[1] != Parameter.size() || preparedSizes_[2] != RunningAverage.size()) [[unlikely]]
    prepare();
  // The type's identity by address: comparing the names costs more than a
  // short formula, and a miss only takes the general path.
  if (&typeid(VariableList) == &typeid(TDoubleArrayVariableList)) {
    // One comparison for the whole formula replaces a bounds check at each variable. It is made at
    // each evaluation, since Data may have changed size.
    if (plainColumns_ && maxColumn_ <= static_cast<TDoubleArrayVariableList&>(VariableList).Data.size())
      return run<true, false>(VariableList);
    return run<true>(VariableList);
  }
  // Makes all cached values stale at once, without clearing them.
  ++stamp_;
  return run<false>(VariableList);
}

// The stack machine, threaded: every handler ends in its own jump to the
// next, which the processor predicts far better than one shared switch.
template <bool Direct, bool Checked>
double TRPNExpression::run(TVariableList& list) {
  const TDoubleArray* data = Direct ? &static_cast<TDoubleArrayVariableList&>(list).Data : nullptr;
  const double* values = Direct ? data->data() : nullptr;
  const uint32_t dataSize = Direct ? uint32_t(std::min<size_t>(data->size(), UINT32_MAX)) : 0;
  const std::pair<int32_t, int32_t>* variables = variables_.data();
  // Not initialised; sp counts the values held and the top is st[sp - 1]. NEED has to stand before
  // each read so that no unset slot is used.
  double st[kValueStackSize];
  std::ptrdiff_t sp = 0;  // pointer-wide: no sign extension on every access
  const Instruction* const code = code_.data();
  // Always one entry ahead of the running handler, because the dispatch advances it before
  // jumping.
  const Instruction* in = code;

  // Filled on the first run (label addresses exist only in here).
  static void* table[kOpCount];
  static bool filled = false;
  if (!filled) [[unlikely]] {
    // Every code first leads to the general function call, and those with a handler of their own
    // are then overwritten. A function added without a handler therefore still works through
    // callFunction.
    for (int32_t k = 0; k < kOpCount; ++k) table[k] = &&function;
    table[CKUnknown] = &&unknownCommand;
    table[CKConst] = &&constant;
    table[CKParam] = &&parameter;
    table[CKVariable] = &&variable;
    table[CKJumpIfZero] = &&jumpIfZero;
    table[CKJumpAlways] = &&jumpAlways;
    table[CKPlus] = &&plus;
    table[CKMinus] = &&minus;
    table[CKTimes] = &&times;
    table[CKDivide] = &&divide;
    table[CKModulo] = &&modulo;
    table[CKPower] = &&power;
    table[CKFact] = &&fact;
    table[CKNot] = &&logicalNot;
    table[CKAnd] = &&logicalAnd;
    table[CKOr] = &&logicalOr;
    table[CKXor] = &&logicalXor;
    table[CKEqual] = &&equal;
    table[CKNotEqual] = &&notEqual;
    table[CKLessThan] = &&lessThan;
    table[CKGreaterThan] = &&greaterThan;
    table[CKLessEqual] = &&lessEqual;
    table[CKGreaterEqual] = &&greaterEqual;
    // A unary plus changes nothing, so it goes straight on to the next entry.
    table[CKUnaryPos] = &&next;
    table[CKUnaryNeg] = &&negate;
    table[CKAbs] = &&absolute;
    table[CKSqrt] = &&squareRoot;
    table[CKDelta] = &&runningFunction;
    table[CKRunningSum] = &&runningFunction;
    table[CKRunningAvg] = &&runningFunction;
    table[CKSmooth] = &&runningFunction;
    table[kOpBroken] = &&broken;
    table[kOpUnknownCommand] = &&unknownCommand;
    table[kOpBadRunningState] = &&badRunningState;
    table[kOpEnd] = &&end;
    void* const constantLabels[kFusedCount] = {
        &&constantPlus,        &&constantMinus,     &&constantTimes,        &&constantDivide, &&constantLessThan,
        &&constantGreaterThan, &&constantLessEqual, &&constantGreaterEqual, &&constantEqual,  &&constantNotEqual};
    void* const variableLabels[kFusedCount] = {
        &&variablePlus,        &&variableMinus,     &&variableTimes,        &&variableDivide, &&variableLessThan,
        &&variableGreaterThan, &&variableLessEqual, &&variableGreaterEqual, &&variableEqual,  &&variableNotEqual};
    void* const variablesLabels[kFusedCount] = {
        &&variablesPlus,        &&variablesMinus,     &&variablesTimes,        &&variablesDivide, &&variablesLessThan,
        &&variablesGreaterThan, &&variablesLessEqual, &&variablesGreaterEqual, &&variablesEqual,  &&variablesNotEqual};
    // Offset k means the same operator in all three blocks, the one at kFusedOps[k].
    for (int32_t k = 0; k < kFusedCount; ++k) {
      table[kOpFusedConst + k] = constantLabels[k];
      table[kOpFusedVariable + k] = variableLabels[k];
      table[kOpFusedVariables + k] = variablesLabels[k];
    }
    void* const directLabels[kDirectCount] = {&&sine,     &&cosine,   &&tangent,       &&arcTangent, &&exponential,
                                              &&maximum,  &&minimum,  &&roundHalfAway, &&floorInt,   &&ceilInt,
                                              &&truncate, &&fraction, &&square,        &&logarithm,  &&logarithm10};
    for (int32_t k = 0; k < kDirectCount; ++k) table[kOpDirect + k] = directLabels[k];
    for (int32_t op : {CKLeftParen, CKComma, CKRightParen, CKExtVariable}) table[op] = &&unknownCommand;
    filled = true;
  }

  // Carries the right operand into the labels ending in Right, which plain and fused operators
  // share.
  double right = 0;

#define DISPATCH() goto* table[(in++)->Op]
#define CURRENT (in[-1])
#define NEED(k)              \
  if (sp < (k)) [[unlikely]] \
    fail(ExprMsg::OperandExpected(), CURRENT.Position);
// The value is computed before the depth is tested, so an error in reading a variable comes ahead
// of one about complexity.
#define PUSH(v)                                                \
  do {                                                         \
    const double v_ = (v);                                     \
    if (sp >= kValueStackSize) [[unlikely]]                    \
      fail(ExprMsg::ExpressionTooComplex(), CURRENT.Position); \
    st[sp++] = v_;                                             \
  } while (0)
// Overwrites the top of the stack, and only with a finite number.
#define SET_CHECKED(v)                                         \
  do {                                                         \
    const double r_ = (v);                                     \
    if (!std::isfinite(r_)) [[unlikely]]                       \
      fail(ExprMsg::CompileEvaluateError(), CURRENT.Position); \
    st[sp - 1] = r_;                                           \
  } while (0)
// A plain array's value needs no cache: reading it has no effect.
// Unchecked when every variable was found within the array before the run.
#define FETCH_DIRECT(slot, index, position)                                                        \
  ({                                                                                               \
    if constexpr (Checked) {                                                                       \
      const std::pair<int32_t, int32_t>& v_ = variables[slot];                                     \
      if (uint32_t(v_.first) > 1 || v_.second == 0 || uint32_t(v_.second) > dataSize) [[unlikely]] \
        fetchDirect(*data, slot, position);                                                        \
    }                                                                                              \
    values[index];                                                                                 \
  })
// Takes the right operand off and leaves the left one on top, where the result will replace it.
#define BINARY() \
  NEED(2);       \
  right = st[--sp];

  try {
  next:
    DISPATCH();
  constant:
    // The double copies made by prepare.
    PUSH(constants_[size_t(CURRENT.A)]);
    DISPATCH();
  parameter:
    // Read from Parameter itself at each run, so a new value takes effect without preparing again.
    PUSH(Parameter[size_t(CURRENT.A)]);
    DISPATCH();
  variable:
    PUSH(Direct ? FETCH_DIRECT(CURRENT.A, CURRENT.Index, CURRENT.Position) : fetch(list, CURRENT.A, CURRENT.Position));
    DISPATCH();
  jumpIfZero:
    NEED(1);
    // The condition is taken off the stack whether or not the jump is made.
    if (st[--sp] == 0) in = code + CURRENT.A;
    DISPATCH();
  jumpAlways:
    in = code + CURRENT.A;
    DISPATCH();
// The left operand is on the stack already, so one value is enough, and the right one never goes
// there. Control enters the operator behind its BINARY step: for "#1+2" the top is #1, right is 2,
// and plusRight adds them.
#define FUSED(name, target)                                                                                           \
  constant##name : NEED(1);                                                                                           \
  right = constants_[size_t(CURRENT.A)];                                                                              \
  goto target;                                                                                                        \
  variable##name : NEED(1);                                                                                           \
  right = Direct ? FETCH_DIRECT(CURRENT.A, CURRENT.Index, CURRENT.Operand) : fetch(list, CURRENT.A, CURRENT.Operand); \
  goto target;
    FUSED(Plus, plusRight)
    FUSED(Minus, minusRight)
    FUSED(Times, timesRight)
    FUSED(Divide, divideRight)
    FUSED(LessThan, lessThanRight)
    FUSED(GreaterThan, greaterThanRight)
    FUSED(LessEqual, lessEqualRight)
    FUSED(GreaterEqual, greaterEqualRight)
    FUSED(Equal, equalRight)
    FUSED(NotEqual, notEqualRight)
#undef FUSED
// As the variable entry, then the fused variable and operator, would run.
#define FUSED2(name, target)                                                                                           \
  variables##name : {                                                                                                  \
    const double left_ =                                                                                               \
        Direct ? FETCH_DIRECT(CURRENT.A, CURRENT.Index, CURRENT.Operand) : fetch(list, CURRENT.A, CURRENT.Operand);    \
    if (sp >= kValueStackSize) [[unlikely]]                                                                            \
      fail(ExprMsg::ExpressionTooComplex(), CURRENT.Operand);                                                          \
    st[sp++] = left_;                                                                                                  \
    right =                                                                                                            \
        Direct ? FETCH_DIRECT(CURRENT.B, CURRENT.IndexB, CURRENT.OperandB) : fetch(list, CURRENT.B, CURRENT.OperandB); \
    goto target;                                                                                                       \
  }
    FUSED2(Plus, plusRight)
    FUSED2(Minus, minusRight)
    FUSED2(Times, timesRight)
    FUSED2(Divide, divideRight)
    FUSED2(LessThan, lessThanRight)
    FUSED2(GreaterThan, greaterThanRight)
    FUSED2(LessEqual, lessEqualRight)
    FUSED2(GreaterEqual, greaterEqualRight)
    FUSED2(Equal, equalRight)
    FUSED2(NotEqual, notEqualRight)
#undef FUSED2
  plus:
    // Falls through into the shared part, as the other operators with a Right label do.
    BINARY();
  plusRight:
    SET_CHECKED(st[sp - 1] + right);
    DISPATCH();
  minus:
    BINARY();
  minusRight:
    SET_CHECKED(st[sp - 1] - right);
    DISPATCH();
  times:
    BINARY();
  timesRight:
    SET_CHECKED(st[sp - 1] * right);
    DISPATCH();
  divide:
    BINARY();
  divideRight:
    // Tested first to give the specific message; the quotient alone would only fail the general
    // check for a finite result.
    if (right == 0) fail(ExprMsg::DivideByZero(), CURRENT.Position);
    SET_CHECKED(st[sp - 1] / right);
    DISPATCH();
  modulo:
    BINARY();
    if (right == 0) fail(ExprMsg::DivideByZero(), CURRENT.Position);
    // The result has the sign of the left operand: -7 % 3 gives -1.
    SET_CHECKED(std::fmod(st[sp - 1], right));
    DISPATCH();
  power : {
    BINARY();
    bool divideByZero = false;
    const QString* message = nullptr;
    const double v = powerRules(st[sp - 1], right, divideByZero, message);
    if (divideByZero) fail(ExprMsg::DivideByZero(), CURRENT.Position);
    if (message) fail(*message, CURRENT.Position);
    SET_CHECKED(v);
    DISPATCH();
  }
  fact : {
    NEED(1);
    // Reading the indicator here discards what an earlier call left, so the test after the
    // computation concerns this factorial alone.
    GammaError();
    const double v = factorial(st[sp - 1]);
    if (GammaError()) fail(ExprMsg::ArgumentOutOfRange(), CURRENT.Position);
    SET_CHECKED(v);
    DISPATCH();
  }
  logicalNot:
    NEED(1);
    st[sp - 1] = st[sp - 1] == 0 ? 1 : 0;
    DISPATCH();
  logicalAnd:
    BINARY();
    // Any nonzero value counts as true, and the result is 1 or 0. Both operands have been computed
    // by now.
    st[sp - 1] = (st[sp - 1] != 0 && right != 0) ? 1 : 0;
    DISPATCH();
  logicalOr:
    BINARY();
    st[sp - 1] = (st[sp - 1] != 0 || right != 0) ? 1 : 0;
    DISPATCH();
  logicalXor:
    BINARY();
    st[sp - 1] = ((st[sp - 1] != 0) != (right != 0)) ? 1 : 0;
    DISPATCH();
  equal:
    BINARY();
  equalRight:
    // Compares exactly, without a tolerance, so 0.1 + 0.2 does not equal 0.3.
    st[sp - 1] = st[sp - 1] == right ? 1 : 0;
    DISPATCH();
  notEqual:
    BINARY();
  notEqualRight:
    st[sp - 1] = st[sp - 1] != right ? 1 : 0;
    DISPATCH();
  lessThan:
    BINARY();
  lessThanRight:
    st[sp - 1] = st[sp - 1] < right ? 1 : 0;
    DISPATCH();
  greaterThan:
    BINARY();
  greaterThanRight:
    st[sp - 1] = st[sp - 1] > right ? 1 : 0;
    DISPATCH();
  lessEqual:
    BINARY();
  lessEqualRight:
    st[sp - 1] = st[sp - 1] <= right ? 1 : 0;
    DISPATCH();
  greaterEqual:
    BINARY();
  greaterEqualRight:
    st[sp - 1] = st[sp - 1] >= right ? 1 : 0;
    DISPATCH();
  negate:
    NEED(1);
    // Needs no check of the result, since the negative of a finite number is finite.
    st[sp - 1] = -st[sp - 1];
    DISPATCH();
  absolute:
    NEED(1);
    st[sp - 1] = std::fabs(st[sp - 1]);
    DISPATCH();
  squareRoot:
    NEED(1);
    if (st[sp - 1] < 0) fail(ExprMsg::NonnegativeExpected(), CURRENT.Position);
    st[sp - 1] = std::sqrt(st[sp - 1]);
    DISPATCH();
    // The functions with handlers of their own, computed as the general call does.
#define UNARY_CHECKED(label, expression) \
  label : {                              \
    NEED(1);                             \
    const double x = st[sp - 1];         \
    SET_CHECKED(expression);             \
    DISPATCH();                          \
  }
    UNARY_CHECKED(sine, std::sin(x))
    UNARY_CHECKED(cosine, std::cos(x))
    UNARY_CHECKED(tangent, std::tan(x))
    UNARY_CHECKED(arcTangent, std::atan(x))
    // Whole numbers come out as 0, never -0.
    UNARY_CHECKED(roundHalfAway, std::round(x) + 0.0)
    UNARY_CHECKED(truncate, std::trunc(x) + 0.0)
    UNARY_CHECKED(fraction, x - std::trunc(x))
    UNARY_CHECKED(square, x * x)
#undef UNARY_CHECKED
  exponential : {
    NEED(1);
    const double x = st[sp - 1];
    // The same limits and the same error as exponential in callFunction; the two must be changed
    // together.
    if (x > kExpHigh) [[unlikely]]
      fail(ExprMsg::ExpressionOverflows(), CURRENT.Position);
    SET_CHECKED(x < kExpLow ? 0.0 : std::exp(x));
    DISPATCH();
  }
  maximum:
    BINARY();
    SET_CHECKED(right > st[sp - 1] ? right : st[sp - 1]);
    DISPATCH();
  minimum:
    BINARY();
    SET_CHECKED(right < st[sp - 1] ? right : st[sp - 1]);
    DISPATCH();
  floorInt : {
    NEED(1);
    const double v = std::floor(st[sp - 1]);
    // Also stands in for the finite check, so the result is stored directly.
    if (!(v >= double(INT32_MIN) && v <= double(INT32_MAX))) [[unlikely]]
      fail(ExprMsg::CompileEvaluateError(), CURRENT.Position);
    st[sp - 1] = v + 0.0;
    DISPATCH();
  }
  ceilInt : {
    NEED(1);
    const double v = std::ceil(st[sp - 1]);
    if (!(v >= double(INT32_MIN) && v <= double(INT32_MAX))) [[unlikely]]
      fail(ExprMsg::CompileEvaluateError(), CURRENT.Position);
    st[sp - 1] = v + 0.0;
    DISPATCH();
  }
  logarithm:
    NEED(1);
    // Refuses 0 as well as negative numbers, since the logarithm has no finite value there.
    if (!(st[sp - 1] > 0)) [[unlikely]]
      fail(ExprMsg::PositiveExpected(), CURRENT.Position);
    SET_CHECKED(std::log(st[sp - 1]));
    DISPATCH();
  logarithm10:
    NEED(1);
    if (!(st[sp - 1] > 0)) [[unlikely]]
      fail(ExprMsg::PositiveExpected(), CURRENT.Position);
    SET_CHECKED(std::log10(st[sp - 1]));
    DISPATCH();
  runningFunction:
    NEED(1);
    // CURRENT carries the record index, and the argument on top is replaced by the result.
    SET_CHECKED(running(CURRENT, st[sp - 1]));
    DISPATCH();
  function : {
    // The other functions, from their code in the table.
    const int32_t op = CURRENT.Op;
    // Codes outside the function range count as having no arguments and end as an unknown command
    // in callFunction.
    const int count = op >= CKAbs && op <= CKTrunc ? FormulaFunctions[size_t(op)].ArgumentCount : 0;
    NEED(count);
    if (count == 0) {
      PUSH(callFunction(CURRENT, nullptr));
    } else {
      // With three arguments and sp at 5, they are st[2] to st[4]. The result goes into st[2] and
      // sp becomes 3.
      const double v = callFunction(CURRENT, st + sp - count);
      sp -= count - 1;
      st[sp - 1] = v;
    }
    DISPATCH();
  }
  broken:
    // The entries that prepare marked as faulty raise their errors here, when they are reached.
    fail(ExprMsg::CompileEvaluateError(), CURRENT.Position);
  unknownCommand:
    fail(ExprMsg::UnknownCommand(), CURRENT.Position);
  badRunningState:
    fail(ExprMsg::UnknownRunningAveragePointer(), CURRENT.Position);
  end:;
  } catch (const EExpressionException&) {
    // Formula errors already carry their message and position and pass through unchanged; this
    // handler has to come before the general one.
    throw;
  } catch (const std::exception&) {
    // Before the first dispatch there is no current entry, and in[-1] would lie in front of the
    // code.
    fail(ExprMsg::CompileEvaluateError(), in > code ? CURRENT.Position : 0);
  }
#undef DISPATCH
#undef CURRENT
#undef NEED
#undef PUSH
#undef SET_CHECKED
#undef BINARY
#undef FETCH_DIRECT
  const int32_t lastPosition = ReferenceChar.empty() ? 0 : ReferenceChar.back();
  // A complete formula leaves exactly one value. More than one means an operator was lacking
  // between operands; none means there was nothing to evaluate, as with an empty program.
  if (sp > 1) fail(ExprMsg::OperatorExpected(), lastPosition);
  if (sp < 1) fail(ExprMsg::UnexpectedEndOfLine(), lastPosition);
  return st[0];
}

// The row makes no difference, as the array is a single row.
uint32_t TDoubleArrayVariableList::GetColumnCount(uint32_t) { return uint32_t(Data.size()); }

double TDoubleArrayVariableList::GetNumber(uint32_t ColNum, uint32_t RowNum) {
  // Rows 0 and 1 both mean the array itself, and columns count from 1. These errors have no
  // position; fetch adds it when the call comes from a formula.
  if (RowNum > 1) throw EExpressionException(ExprMsg::NonexistentRow().arg(RowNum));
  if (ColNum == 0 || ColNum > Data.size()) throw EExpressionException(ExprMsg::NonexistentColumn().arg(ColNum));
  return Data[ColNum - 1];
}
