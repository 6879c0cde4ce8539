// dgmtool optimize IN OUT [--diagram N] [--plan P] [--splits R|off] [--one-way right|left] [--lock ID,...]
//   Opens a diagram file the way File > Open does, optimizes diagram N
//   (1-based, default 1) in timing plan P (1-based, default the file's
//   current plan) with the options stored in it, and writes the document to
//   OUT (the file's current plan unchanged). --splits is the dialog's
//   "Optimize Splits for Critical V/C Ratio": R (0.001 to 10) checks it with
//   that ratio, "off" unchecks it; the diagram stores the choice as the
//   dialog does. A cycle search, where the plan asks for one, takes the best
//   row of the cycle-length table. Prints the bands before and after (as
//   `bands` does); signals whose splits the split step kept are named on
//   standard error. --one-way makes the diagram one-way in that direction of
//   travel (as the arterial settings do) before the run; --lock locks the
//   offsets of the intersections with those ID numbers in the plan.
// dgmtool bands FILE [--diagram N] [--plan P]
//   Prints "score=S right=R left=L": the whole artery's band score and the
//   width of the primary category's through band arriving at each far end,
//   seconds, under the band settings the optimizer scores with.
// dgmtool optimize-reference [--seeds K] [--sample K]
//   The reference table: seeded arteries of 2 to 5 intersections (seeds
//   1..K, default 8) and K scrambles of the sample's first artery (default
//   3), each searched exhaustively on the offset grid, optimized and fine
//   tuned; then the largest shortfalls.
// Exit 0 on success, 2 on a refused file or diagram, 1 on a usage error; the
// reference exits 3 when a case ends below its start.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/FileDispatch.h"
#include "documents/FileKinds.h"
#include "model/BandSetRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/OffsetOptimizer.h"
#include "model/OptimizeUtils.h"
#include "platform/AtomicFile.h"
#include "tests/model/OptimizerReference.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/tools/ToolDocument.h"

namespace {

int usage() {
  std::fputs(
      "usage: dgmtool optimize IN OUT [--diagram N] [--plan P] [--splits R|off] [--one-way right|left] [--lock ID,...]\n"
      "       dgmtool bands FILE [--diagram N] [--plan P]\n"
      "       dgmtool optimize-reference [--seeds K] [--sample K]\n",
      stderr);
  return 1;
}

int refused(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  return 2;
}

// Options after the positional arguments: "--name value" pairs of positive
// integers among names.
bool readOptions(const QStringList& args, int from, const QStringList& names, QList<int>& values) {
  for (int i = from; i < args.size(); i += 2) {
    const int k = names.indexOf(args[i]);
    if (k < 0 || i + 1 >= args.size()) return false;
    bool ok = false;
    values[k] = args[i + 1].toInt(&ok);
    if (!ok || values[k] < 1) return false;
  }
  return true;
}

// Opens file as File > Open does and makes plan (1-based, 0: the file's) the
// current one. Empty on success, else the message.
QString open(const QString& file, int plan) {
  samplenet::ClearDocument();
  if (FileNameType(file, true) != DgmFile) return QStringLiteral("Not a diagram file: \"%1\"").arg(file);
  ToolPrepareAsProgram();
  if (!ReadUnknownFile(file, true, false)) return GetGlobalPlainErrorMsg();
  DocumentContext& doc = DocumentContext::instance();
  if (plan > doc.timingPlanCount()) return QStringLiteral("No timing plan %1 in \"%2\"").arg(plan).arg(file);
  if (plan > 0) doc.NetworkStatic.CurrentTimingPlan = plan - 1;
  return {};
}

// Width of the through band of category arriving at the far end of
// direction, seconds: the bands computed under the optimizer's settings.
QString bandsText(TDiagramRoute* route) {
  TTemporaryThroughBandActions temporary(route);
  TBandQuality quality;
  const double score = GetBandWidthQuality(route, nullptr, nullptr, quality);
  const TSpeedCategoryIndex category = GetPrimarySpeedCategory(route);
  double width[kArterialDirectionCount] = {};
  for (int d = 0; d < kArterialDirectionCount; ++d) {
    double startTrim = 0, endTrim = 0;
    GetGreenBandSet(route, d, BTUserSpecified, category, startTrim, endTrim);
    // The far end in d is the first intersection of the other direction.
    for (const TSubBandParmRecord& b : route->FirstIntersect[1 - d]->BandSetParm[BTUserSpecified][category][d].BandParm)
      width[d] += b.WidthOfBand;
  }
  return QString::asprintf("score=%.4f right=%.1f left=%.1f", score, width[0], width[1]);
}

// The cycle-length table answered as its marked best row.
class BestCycleRow : public IOptimizerServices {
 public:
  bool Implements(const char* member) const override { return std::strcmp(member, "ChooseCycleLength") == 0; }
  int ChooseCycleLength(const TCycleLengthTable& table) override {
    int best = 0;
    for (int k = 1; k <= table.LastIndex; ++k)
      if (table.Scores[size_t(k)].TotalBandQuality[scPostedSpeedLimit] >
          table.Scores[size_t(best)].TotalBandQuality[scPostedSpeedLimit])
        best = k;
    return table.LastIndex >= 0 ? best : -1;
  }
};

bool writeDocument(const QString& name) {
  QByteArray bytes;
  try {
    TMemoryStream stream;
    SaveDiagramInStream(nullptr, stream);
    bytes = stream.Memory();
  } catch (const std::exception& e) {
    SetGlobalErrorMsg(e, 10001, 0);
    return false;
  }
  QString why;
  if (!WriteFileAtomically(name, bytes, &why)) {
    SetGlobalErrorMsg(QStringLiteral("%1: %2").arg(name, why), QStringLiteral("dgmtool"), 10001, 0, mtError);
    return false;
  }
  return true;
}

// The split choice of "--splits R|off" among the options, taken out of args:
// the ratio, 0 for off, -1 when not given; false when it is malformed.
bool takeSplitsOption(QStringList& args, double& ratio) {
  ratio = -1;
  for (int i = 4; i < args.size(); ++i) {
    if (args[i] != QLatin1String("--splits")) continue;
    if (i + 1 >= args.size() || ratio >= 0) return false;
    const QString value = args[i + 1];
    bool ok = value == QLatin1String("off");
    ratio = 0;
    if (!ok) ratio = value.toDouble(&ok);
    // The dialog's range, to its three decimals.
    if (!ok || !std::isfinite(ratio) || (ratio != 0 && (ratio < 0.001 || ratio > 10))) return false;
    args.remove(i, 2);
    --i;
  }
  return true;
}

// "--name value" taken out of args (after the positional ones): the value,
// empty when not given; false when given twice or without a value.
bool takeOption(QStringList& args, const QString& name, QString& value) {
  value.clear();
  for (int i = 4; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 >= args.size() || !value.isEmpty() || args[i + 1].isEmpty()) return false;
    value = args[i + 1];
    args.remove(i, 2);
    --i;
  }
  return true;
}

int optimize(QStringList args) {
  QList<int> values{1, 0};
  double splitRatio = -1;
  QString oneWay, locks;
  if (args.size() < 4 || !takeSplitsOption(args, splitRatio) ||
      !takeOption(args, QStringLiteral("--one-way"), oneWay) || !takeOption(args, QStringLiteral("--lock"), locks) ||
      (!oneWay.isEmpty() && oneWay != QLatin1String("right") && oneWay != QLatin1String("left")) ||
      !readOptions(args, 4, {QStringLiteral("--diagram"), QStringLiteral("--plan")}, values))
    return usage();
  const QString in = args[2], out = args[3];
  if (const QString error = open(in, 0); !error.isEmpty()) return refused(error);
  DocumentContext& doc = DocumentContext::instance();
  const int filePlan = doc.NetworkStatic.CurrentTimingPlan;
  if (values[1] > doc.timingPlanCount()) return refused(QStringLiteral("No timing plan %1").arg(values[1]));
  if (values[1] > 0) doc.NetworkStatic.CurrentTimingPlan = values[1] - 1;
  TDiagramRoute* route = Diagrams().At(values[0] - 1);
  if (!route) return refused(QStringLiteral("No diagram %1 in \"%2\"").arg(values[0]).arg(in));
  if (!route->FirstIntersect[0]) return refused(QStringLiteral("Diagram %1 has no intersection").arg(values[0]));
  if (splitRatio >= 0) {
    // As the dialog stores its choice before it runs the optimizer.
    TArterialWideRecord& wide = route->ArterialParameters.ArterialWide;
    wide.OptimizationOptions = uint8_t(splitRatio > 0 ? wide.OptimizationOptions | 2u : wide.OptimizationOptions & ~2u);
    if (splitRatio > 0) route->CurrentPlanRecord().OptimalCriticalVCRatio = float(splitRatio);
  }
  if (!oneWay.isEmpty()) {
    // Travel one way only: the other direction is forbidden.
    route->ArterialParameters.ArterialWide.OneWayForbiddenDirection = oneWay == QLatin1String("right") ? DILeft : DIRight;
    route->PathShapeChanged();
  }
  for (const QString& id : locks.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int number = id.toInt(&ok);
    if (!ok || number < 1) return usage();
    bool found = false;
    for (int k = 0; k < Diagrams().Count(); ++k)
      for (IntersectionLink* n = Diagrams().At(k)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        if (n->IntersectionParameters->Static.IntersectionWide.IDNumber == number && CurrentPlanOf(n)) {
          CurrentPlanOf(n)->IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
          found = true;
        }
    if (!found) return refused(QStringLiteral("No intersection #%1").arg(number));
  }
  std::printf("before %s\n", bandsText(route).toUtf8().constData());
  BestCycleRow chooser;
  ScopedOptimizerServices installed(&chooser);
  ClearGlobalErrors();
  if (DoOptimization(values[0] - 1) != TOptimizationOutcome::Done)
    return refused(QStringLiteral("Diagram %1 was not optimized").arg(values[0]));
  // The yellow-trap notes land in the error store without a main window.
  if (const QString notes = GetGlobalPlainErrorMsg(); !notes.isEmpty())
    std::fprintf(stderr, "%s\n", notes.toLocal8Bit().constData());
  std::printf("after  %s\n", bandsText(route).toUtf8().constData());
  doc.NetworkStatic.CurrentTimingPlan = filePlan;
  if (!writeDocument(out)) return refused(GetGlobalPlainErrorMsg());
  return 0;
}

int bands(const QStringList& args) {
  QList<int> values{1, 0};
  if (args.size() < 3 || !readOptions(args, 3, {QStringLiteral("--diagram"), QStringLiteral("--plan")}, values))
    return usage();
  if (const QString error = open(args[2], values[1]); !error.isEmpty()) return refused(error);
  TDiagramRoute* route = Diagrams().At(values[0] - 1);
  if (!route) return refused(QStringLiteral("No diagram %1 in \"%2\"").arg(values[0]).arg(args[2]));
  if (!route->FirstIntersect[0]) return refused(QStringLiteral("Diagram %1 has no intersection").arg(values[0]));
  std::printf("%s\n", bandsText(route).toUtf8().constData());
  return 0;
}

int reference(const QStringList& args) {
  QList<int> values{8, 3};
  if (!readOptions(args, 2, {QStringLiteral("--seeds"), QStringLiteral("--sample")}, values)) return usage();
  std::vector<optimizerreference::Row> rows;
  auto print = [&](const optimizerreference::Row& row) {
    rows.push_back(row);
    std::printf("%s\n", qPrintable(optimizerreference::Format(row)));
    std::fflush(stdout);
  };
  std::printf("%s\n", qPrintable(optimizerreference::Header()));
  for (int count = 2; count <= 5; ++count)
    for (int seed = 1; seed <= values[0]; ++seed) print(optimizerreference::RunCase(uint64_t(seed), count));
  for (int seed = 1; seed <= values[1]; ++seed) print(optimizerreference::RunScrambledSample(uint64_t(seed)));
  samplenet::ClearDocument();

  // The largest shortfalls, in score and as a share of the optimum.
  const optimizerreference::Row* worst = nullptr;
  const optimizerreference::Row* worstShare = nullptr;
  int belowStart = 0, reached = 0;
  for (const optimizerreference::Row& r : rows) {
    if (!worst || r.Gap() > worst->Gap()) worst = &r;
    if (r.Optimum > 0 && (!worstShare || r.Gap() / r.Optimum > worstShare->Gap() / worstShare->Optimum))
      worstShare = &r;
    if (r.Optimizer < r.Start - 1e-9) ++belowStart;
    if (r.Gap() <= 1e-3) ++reached;
  }
  if (!worst) return 0;
  std::printf("cases %zu, optimum reached (within 0.001) %d, ended below the start %d\n", rows.size(), reached,
              belowStart);
  std::printf("largest gap %.4f (%s, n=%d); largest share of the optimum %.1f %% (%s, n=%d)\n", worst->Gap(),
              qPrintable(worst->Name), worst->Count, worstShare ? 100.0 * worstShare->Gap() / worstShare->Optimum : 0.0,
              worstShare ? qPrintable(worstShare->Name) : "-", worstShare ? worstShare->Count : 0);
  return belowStart ? 3 : 0;
}

}  // namespace

int DgmtoolOptimize(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args[1] == QLatin1String("optimize")) return optimize(args);
  if (args[1] == QLatin1String("bands")) return bands(args);
  return reference(args);
}
