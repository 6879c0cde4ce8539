#include "utdf/UtdfFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "appbase/ChangeNotifier.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/NetworkRecords.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/RegistryFallback.h"
#include "documents/AgencyLogo.h"
#include "documents/FileDispatch.h"
#include "model/CycleLengths.h"
#include "model/DocumentContext.h"
#include "model/LinkIntersections.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "platform/AtomicFile.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "utdf/UtdfArteries.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfDiagramIntersection.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfLanesTable.h"
#include "utdf/UtdfLayoutTable.h"
#include "utdf/UtdfPhasingsTable.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfTableNames.h"
#include "utdf/UtdfText.h"
#include "utdf/UtdfTimingsTable.h"
#include "utdf/UtdfVolumeTable.h"

namespace {

// The kept UTDF data as they were before an import, put back when the import
// cannot be used.
class UtdfFilesSnapshot {
 public:
  UtdfFilesSnapshot() : state_(UtdfState()) {
    for (const auto& n : UtdfIntersections()) nodes_.push_back(*n);
  }
  void Restore() {
    UtdfIntersections().Clear();
    for (const TUtdfIntersection& n : nodes_) UtdfIntersections().Add(std::make_unique<TUtdfIntersection>(n));
    UtdfState() = state_;
  }

 private:
  std::vector<TUtdfIntersection> nodes_;
  TUtdfUnitState state_;
};

// Name before the first comma, trimmed and upper-cased, and the text after it.
bool recordOf(const QString& line, QString& name, QString& value) {
  const qsizetype comma = line.indexOf(QLatin1Char(','));
  if (comma < 0) return false;
  name = line.left(comma).trimmed();
  value = line.mid(comma + 1);
  return true;
}

bool numberOf(const QString& text, double& v) {
  bool ok = false;
  v = text.trimmed().toDouble(&ok);
  return ok;
}

void tell(const QString& text, const char* location, int code) {
  SetGlobalErrorMsg(text, QString::fromLatin1(location), code, kUtdfHelpContext, mtError);
  ShowGlobalErrorMessage();
}

bool metricVehicleLength() {
  const auto unit = DistUnitIndex(Preferences().UnitsOfMeasure.VehicleLengthUnit);
  return unit == DistUnitIndex::meter || unit == DistUnitIndex::kmeter;
}

QString resolvedIn(const QString& folder, const QString& name) {
  if (name.isEmpty() || QFileInfo(name).isAbsolute()) return name;
  return QDir(folder).filePath(name);
}

// Whether the document, once the import is built, holds no more timing
// plans than a document can; when it would, says so (nothing is built then).
bool importedPlansFit(bool merge, bool bothGreens, const char* location) {
  const QStringList& ids = UtdfState().UtdfCommonTimingPlanIDs;
  const int held = Doc().timingPlanCount();
  int plans = std::max<int>(1, int(ids.size())) + (bothGreens ? 1 : 0);
  if (merge) {
    plans = held;
    for (const QString& id : ids)
      if (GetVORNATimingPlanWithName(id, ids.size() == 1) >= held) ++plans;
  }
  if (plans <= kMaxTimingPlans) return true;
  tell(QStringLiteral("Unable to import UTDF data.\r\nThe document would hold %1 timing plans, more than the %2 "
                      "timing plans a document can hold. Nothing was imported.")
           .arg(plans)
           .arg(kMaxTimingPlans),
       location, kUtdfTooManyPlansCode);
  return false;
}

int signalizedNodeCount() {
  int n = 0;
  for (const auto& node : UtdfIntersections())
    if (node->LayoutData.NodeType == SignalizedIntersection) ++n;
  return n;
}

// Whether the nodes read would make a diagram, prepared as the import
// prepares them (again when it runs).
bool nodesMakeAnArtery() {
  for (const auto& n : UtdfIntersections()) n->InitImport(nullptr, 0);
  return UtdfNodesMakeAnArtery();
}

// Said when the nodes read make no arterial diagram. Signals the file gives
// no timing run no signal: where fewer than two are timed, that is the
// reason, and they are named (the first few of a long list).
void tellNoArtery(const QString& fileName, const char* location) {
  int timed = 0;
  QStringList untimed;
  constexpr int kNamed = 12;
  int more = 0;
  for (const auto& node : UtdfIntersections()) {
    if (node->LayoutData.NodeType != SignalizedIntersection) continue;
    if (node->IsSignalizedIntersection())
      ++timed;
    else if (untimed.size() < kNamed)
      untimed.append(QStringLiteral("Node #%1").arg(node->IDNumber));
    else
      ++more;
  }
  QString text;
  if (signalizedNodeCount() <= 1) {
    text = QString::fromLatin1(kUtdfSingleSignalFormat).arg(fileName);
  } else if (timed <= 1 && !untimed.isEmpty()) {
    QString names = untimed.join(QStringLiteral(", "));
    if (more > 0) names += QStringLiteral(" and %1 more").arg(more);
    text = QString::fromLatin1(kUtdfUntimedSignalsFormat)
               .arg(fileName, QString::number(signalizedNodeCount()),
                    timed == 0 ? QStringLiteral("none of them") : QStringLiteral("only one of them"), names);
  } else {
    text = QString::fromLatin1(kUtdfNoArteryFormat).arg(fileName);
  }
  tell(text, location, kUtdfNoArteryCode);
}

// The yellow or all-red most phases of the exported signals have (the
// lower on ties); the default when no phase is placed in a ring.
float mostCommonPhaseTime(float TUtdfPhaseData::*Field, float Default) {
  std::vector<std::pair<float, int>> counts;
  for (const auto& n : UtdfIntersections()) {
    // A node run by another's controller writes no phases of its own.
    if (n->ControllerID > 0 && n->ControllerID != n->IDNumber) continue;
    for (const TUtdfPhaseData& ph : n->PhasingData) {
      if (IsByteArrayEmpty(ph.BarrierRingPosition)) continue;
      const float v = ph.*Field;
      auto it = std::find_if(counts.begin(), counts.end(), [v](const auto& c) { return c.first == v; });
      if (it == counts.end())
        counts.emplace_back(v, 1);
      else
        ++it->second;
    }
  }
  float best = Default;
  int most = 0;
  for (const auto& [v, k] : counts)
    if (k > most || (k == most && v < best)) best = v, most = k;
  return best;
}

// Nodes kept from an import or an earlier export keep their geometry (the
// approach labels the file gave), but their phases, plans and lanes are the
// document's alone: phases an imported file listed that no signal runs kept
// their ring positions in the set written without a split, and a lane group
// no movement of the document is written to (a second right-turn group, the
// approach of a leg left out) was written beside the movement the import
// had added its lanes and vehicles to, so the set counted them twice.
void forgetKeptTimings() {
  for (const auto& n : UtdfIntersections()) {
    n->PhasingData.clear();
    n->TimingPlan.clear();
    if (n->LayoutData.NodeType != SignalizedIntersection) continue;
    std::array<std::array<bool, kApproachDirectionCount>, kApproachLaneGroupCount> written{};
    for (const TUtdfOrientationMapping& m : n->RectangularMapping)
      for (ApproachLaneGroupIndex g : m.ApproachLaneGroup) {
        // A hard turn without lanes is written to the plain turn.
        const ApproachLaneGroupIndex plain = g == ALHardRightTurn ? ALRightTurn : g == ALHardLeftTurn ? ALLeftTurn : g;
        written[size_t(g)][size_t(m.ApproachDirection)] = written[size_t(plain)][size_t(m.ApproachDirection)] = true;
      }
    for (size_t g = 0; g < kApproachLaneGroupCount; ++g)
      for (size_t d = 0; d < kApproachDirectionCount; ++d)
        if (!written[g][d]) n->LaneData[g][d] = TUtdfLanesData{};
  }
  for (const auto& n : UtdfIntersections()) n->ResetCaches();
  UtdfIntersections().PlansChanged();
}

// The separate Timing table has no Node records: which nodes a controller
// runs is told by the Lanes table's Controller records alone. The plans of
// each controller name them, as the combined file's do, so that a diamond
// read from a set is the same controller as read from the combined file
// (its nodes' phases are then told apart, not pooled).
void nameNodesRunByEachController() {
  TUtdfIntersectionList& nodes = UtdfIntersections();
  for (const auto& n : nodes) {
    if (n->ControllerID == n->IDNumber || n->ControllerID <= 0) continue;
    TUtdfIntersection* controller = nodes.Find(n->ControllerID);
    if (!controller || controller == n.get()) continue;
    for (TUtdfTimingPlan& plan : controller->TimingPlan) {
      if (std::find(plan.Node.begin(), plan.Node.end(), n->IDNumber) != plan.Node.end()) continue;
      if (plan.Node[0] == 0) plan.Node[0] = controller->IDNumber;
      const auto free = std::find(plan.Node.begin() + 1, plan.Node.end(), 0);
      if (free != plan.Node.end()) *free = n->IDNumber;
    }
  }
  nodes.PlansChanged();
  for (const auto& n : nodes) n->ResetCaches();
}

// The sections of a combined file (trailing commas removed) that are not
// read as the file meant them, each recorded in the error store as a
// warning with its line: a section no table knows (a renamed one), a known
// one given more than once (only the first is read) and, for a file that
// becomes the document, a missing [Timeplans] or [Phases] (its signals get
// no timing from the file; a merge may carry some tables only).
void reportSections(const QStringList& Lines, const QString& FileName, bool Whole) {
  static const QStringList known = {QStringLiteral("[Network]"), QStringLiteral("[Nodes]"),
                                    QStringLiteral("[Links]"),   QStringLiteral("[Lanes]"),
                                    QStringLiteral("[Timeplans]"), QStringLiteral("[Phases]")};
  ReportUnknownUtdfSections(Lines, known, FileName);
  std::vector<std::vector<qsizetype>> at(size_t(known.size()));
  for (qsizetype i = 0; i < Lines.size(); ++i) {
    const QString& line = Lines.at(i);
    if (!line.startsWith(u'[') && !line.trimmed().startsWith(u'[')) continue;
    const QString name = line.trimmed();
    for (qsizetype k = 0; k < known.size(); ++k)
      if (name.compare(known[k], Qt::CaseInsensitive) == 0) at[size_t(k)].push_back(i);
  }
  const auto warn = [&FileName](const QString& text) {
    SetGlobalErrorMsg(text + QStringLiteral("\r\nUTDF file \"%1\".").arg(FileName), QStringLiteral("ImportNewUTDFStrings"),
                      kUtdfDamagedFileCode, kUtdfHelpContext, mtWarning);
  };
  for (qsizetype k = 0; k < known.size(); ++k) {
    const std::vector<qsizetype>& lines = at[size_t(k)];
    if (lines.size() > 1) {
      QStringList numbers;
      for (qsizetype i : lines) numbers << QString::number(i + 1);
      warn(QStringLiteral("The section %1 is given %2 times (lines %3); only the first is read.")
               .arg(known[k])
               .arg(lines.size())
               .arg(numbers.join(QStringLiteral(", "))));
    } else if (lines.empty() && Whole && k >= 4) {  // [Timeplans], [Phases]
      warn(QStringLiteral("The file has no %1 section: its signals get no timing from it.").arg(known[k]));
    }
  }
}

// An import that built nothing left the document as it was.
void finishImport(bool built) {
  if (built) emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
}

}  // namespace

QString WithoutTrailingCommas(const QString& Line) {
  qsizetype n = Line.size();
  while (n > 0 && Line.at(n - 1) == QLatin1Char(',')) --n;
  return Line.left(n);
}

void DetermineUnitsOfMeasure(const QStringList& Lines) {
  TUtdfUnitState& s = UtdfState();
  s.UtdfMetricUnits = false;
  qsizetype start = -1;
  for (qsizetype i = 0; i < Lines.size() && start < 0; ++i)
    if (Lines.at(i).trimmed().compare(QLatin1String("[Network]"), Qt::CaseInsensitive) == 0) start = i;
  s.UtdfYellowTime = DefaultUtdfYellowTime();
  s.UtdfAllRedTime = DefaultUtdfAllRedTime();
  s.UtdfNetworkCycleLength = 0;
  if (start < 0) return;
  bool metric = false, yellow = false, allRed = false, cycle = false;
  for (qsizetype i = start; i < Lines.size(); ++i) {
    QString name, value;
    if (!recordOf(Lines.at(i), name, value)) continue;
    const QString upper = name.toUpper();
    double v = 0;
    if (!metric && upper == QLatin1String("METRIC")) {
      metric = true;
      bool ok = false;
      const int flag = value.trimmed().toInt(&ok);
      if (ok) s.UtdfMetricUnits = flag == 1;
    } else if (!yellow && upper == QLatin1String("YELLOWTIME")) {
      yellow = true;
      if (numberOf(value, v)) s.UtdfYellowTime = float(v);
    } else if (!allRed && upper == QLatin1String("ALLREDTIME")) {
      allRed = true;
      if (numberOf(value, v)) s.UtdfAllRedTime = float(v);
    } else if (!cycle && name.compare(QLatin1String(kUtdfCycleLengthRecord), Qt::CaseInsensitive) == 0) {
      cycle = true;
      s.UtdfNetworkCycleLength = numberOf(value, v) ? float(v) : 0.0f;
    }
  }
}

void WriteUnitsOfMeasure(QStringList& Lines) {
  const TUtdfUnitState& s = UtdfState();
  Lines.append(QStringLiteral("[Network]"));
  Lines.append(QStringLiteral("Network Settings"));
  Lines.append(QStringLiteral("RecordName,Data"));
  Lines.append(QStringLiteral("Metric,%1").arg(s.UtdfMetricUnits ? 1 : 0));
  Lines.append(QStringLiteral("YellowTime,") + QString::number(s.UtdfYellowTime, 'f', 1));
  Lines.append(QStringLiteral("AllRedTime,") + QString::number(s.UtdfAllRedTime, 'f', 1));
  if (CorvantaInUTDF())
    Lines.append(QLatin1String(kUtdfCycleLengthRecord) + QLatin1Char(',') +
                 QString::number(Doc().currentTimingPlan().CycleLength, 'f', 1));
}

void AdjustUTDFDataUnitsOfMeasure() {
  const TUtdfUnitState& s = UtdfState();
  if (s.UtdfFileFlavor != kUtdfSeparateFiles || !s.UtdfMetricUnits) return;
  for (const auto& n : UtdfIntersections())
    for (TUtdfLinkData& l : n->LayoutData.LinkData)
      if (UtdfValuePresent(l.Speed)) l.Speed = float(l.Speed / kKilometresPerMile);
}

bool ImportUTDFFiles(const QString& FileName, const TUTDFFileConfiguration& FileNames) {
  TUtdfUnitState& s = UtdfState();
  s.UtdfFileFlavor = kUtdfSeparateFiles;
  s.UtdfGreenSourcesFound = 0;
  s.UtdfSplitsSource = kUtdfMaximumGreen;
  TUtdfTimingsTable timings;
  TUtdfPhasingsTable phasings;
  TUtdfLanesTable lanes;
  TUtdfLayoutTable layout;
  TUtdfVolumeTable volume;
  const QString folder = QFileInfo(FileName).absolutePath();
  const QString layoutName = resolvedIn(folder, layout.GetFileName(FileName, FileNames));
  if (layoutName.isEmpty() || !QFileInfo::exists(layoutName)) {
    SetGlobalErrorMsg(QString::fromLatin1(kUtdfNoLayoutFormat).arg(layoutName), QStringLiteral("ImportUTDFFiles"),
                      kUtdfNoLayoutCode, kUtdfHelpContext, mtError);
    ShowGlobalErrorMessage();
    return false;
  }
  UtdfFilesSnapshot before;
  s.UtdfVolumeCountsFirstDate = s.UtdfVolumeCountsLastDate = 0;
  s.UtdfVolumeCountsInRange = false;
  CleanUTDFData();
  bool sound = true;
  for (TUtdfBasicTable* t : std::initializer_list<TUtdfBasicTable*>{&timings, &phasings, &lanes, &layout}) {
    const QString name = resolvedIn(folder, t->GetFileName(FileName, FileNames));
    if (QFileInfo::exists(name) && !t->LoadFromFile(name)) sound = false;
  }
  const QString volumeName = resolvedIn(folder, volume.GetFileName(FileName, FileNames));
  if (QFileInfo::exists(volumeName)) {
    volume.LoadFromFile(volumeName);
    if (!s.UtdfVolumeCountsInRange && s.UtdfVolumeCountsFirstDate != 0) {
      const QString text = QString::fromLatin1(kUtdfVolumeRangeFormat)
                               .arg(FormatDateTime(QStringLiteral("tt, dddddd"), s.UtdfVolumeCountsFirstDate),
                                    FormatDateTime(QStringLiteral("tt, dddddd"), s.UtdfVolumeCountsLastDate));
      if (MessageDlg(text, mtConfirmation, mbYesNo | btn(mbHelp), kUtdfHelpContext) == mrYes) {
        s.UtdfVolumeFromDate = s.UtdfVolumeCountsFirstDate;
        s.UtdfVolumeToDate = s.UtdfVolumeCountsLastDate;
        volume.LoadFromFile(volumeName);
      }
    }
  }
  if (!sound) {
    // A damaged table was reported where it was found; nothing is built.
    before.Restore();
    finishImport(false);
    return false;
  }
  AdjustUTDFDataUnitsOfMeasure();
  nameNodesRunByEachController();
  BuildCommonTimingPlanIDList();
  if (s.UtdfCommonTimingPlanIDs.isEmpty()) {
    before.Restore();
    tell(QString::fromLatin1(kUtdfNoCommonPlanText), "ImportUTDFFiles", kUtdfNoCommonPlanCode);
    finishImport(false);
    return false;
  }
  if (!importedPlansFit(false, false, "ImportUTDFFiles")) {
    before.Restore();
    finishImport(false);
    return false;
  }
  if (!RealizeUTDFDataAsDiagram()) {
    tellNoArtery(layoutName, "ImportUTDFFiles");
    before.Restore();
    finishImport(false);
    return false;
  }
  finishImport(true);
  return true;
}

bool ImportNewUTDFFile(const QString& FileName, bool Exclusive, bool Merge, TFileTableLoadedSet FileTablesPrecluded) {
  (void)Exclusive;  // no mandatory share locks here; the road's lock file stands for them
  if (!QFileInfo::exists(FileName)) {
    tell(QStringLiteral("File not found:\r\t\"%1\"").arg(FileName), "ImportNewUTDFFile", kUtdfFileNotFoundCode);
    return false;
  }
  QStringList lines;
  QString error;
  if (!ReadUtdfTextFile(FileName, lines, error)) {
    tell(error, "ImportNewUTDFFile", kUtdfDamagedFileCode);
    return false;
  }
  return ImportNewUTDFStrings(lines, Merge, FileTablesPrecluded, kUtdfMaximumGreen, FileName);
}

bool ImportNewUTDFStrings(QStringList Lines, bool Merge, TFileTableLoadedSet FileTablesPrecluded, uint8_t SplitsSource,
                          const QString& FileName) {
  TUtdfUnitState& s = UtdfState();
  const bool answered = !Merge && !FileName.isEmpty() && s.UtdfCheckedFileName == FileName;
  s.UtdfCheckedFileName.clear();
  UtdfFilesSnapshot before;
  s.UtdfFileFlavor = kUtdfCombinedFile;
  s.UtdfGreenSourcesFound = 0;
  s.UtdfSplitsSource = Merge && SplitsSource == kUtdfBothGreens ? kUtdfMaximumGreen : SplitsSource;
  TUtdfTimingsTable timings;
  TUtdfPhasingsTable phasings;
  TUtdfLanesTable lanes;
  TUtdfLayoutTable layout;
  if (!Merge) {
    CleanUTDFData();
  } else {
    for (const auto& n : UtdfIntersections()) n->InitMerge();
  }
  for (QString& l : Lines) l = WithoutTrailingCommas(l);
  reportSections(Lines, FileName, !Merge);
  DetermineUnitsOfMeasure(Lines);
  // A network cycle no editor gives would size every diagram's cycle walks.
  if (const float cycle = s.UtdfNetworkCycleLength;
      cycle != 0 && !(cycle >= kMinCycleLengthSeconds && cycle <= kMaxCycleLengthSeconds)) {
    SetGlobalErrorMsg(
        QStringLiteral("The network cycle length %1 is not between %2 and %3 seconds.\r\nUTDF file \"%4\".")
            .arg(QString::number(cycle, 'g', 7))
            .arg(kMinCycleLengthSeconds)
            .arg(kMaxCycleLengthSeconds)
            .arg(FileName),
        QStringLiteral("ImportNewUTDFStrings"), kUtdfDamagedFileCode, kUtdfHelpContext, mtError);
    before.Restore();
    ShowGlobalErrorMessage();
    finishImport(false);
    return false;
  }
  bool sound = true;
  for (TUtdfBasicTable* t : std::initializer_list<TUtdfBasicTable*>{&timings, &phasings, &lanes, &layout})
    if (!t->LoadFromNewStringList(Lines, FileName)) sound = false;
  if (!sound) {
    // The damage is in the error store, with the line where it was found.
    before.Restore();
    ShowGlobalErrorMessage();
    finishImport(false);
    return false;
  }
  const uint8_t found = s.UtdfGreenSourcesFound;
  const bool both = (found & (1u << kUtdfMaximumGreen)) && (found & (1u << kUtdfActuatedEffectiveGreen));
  if (both && answered) {
    s.UtdfSplitsSource = s.UtdfCheckedSplitsSource;
  } else if (both && !(FileTablesPrecluded & TableBit(IsPhasingsTableLoaded))) {
    if (!SetSplitsSource()) {
      // Cancelled: nothing is built, and the kept data are as they were.
      before.Restore();
      finishImport(false);
      return false;
    }
    if (Merge && s.UtdfSplitsSource == kUtdfBothGreens) s.UtdfSplitsSource = kUtdfMaximumGreen;
  } else if (found == (1u << kUtdfMaximumGreen)) {
    s.UtdfSplitsSource = kUtdfMaximumGreen;
  } else if (found == (1u << kUtdfActuatedEffectiveGreen)) {
    s.UtdfSplitsSource = kUtdfActuatedEffectiveGreen;
  }
  BuildCommonTimingPlanIDList();
  if (s.UtdfCommonTimingPlanIDs.isEmpty() && !Merge) {
    before.Restore();
    tell(QString::fromLatin1(kUtdfNoCommonPlanText), "ImportNewUTDFStrings", kUtdfNoCommonPlanCode);
    finishImport(false);
    return false;
  }
  if (!importedPlansFit(Merge, s.UtdfSplitsSource == kUtdfBothGreens, "ImportNewUTDFStrings")) {
    before.Restore();
    finishImport(false);
    return false;
  }
  if (Merge) {
    MergeUTDFDataAsDiagram(FileTablesPrecluded);
  } else if (!RealizeUTDFDataAsDiagram()) {
    tellNoArtery(FileName, "ImportNewUTDFStrings");
    before.Restore();
    finishImport(false);
    return false;
  }
  finishImport(true);
  return true;
}

bool CheckNewUTDFFile(const QString& FileName) {
  if (!QFileInfo::exists(FileName)) {
    tell(QStringLiteral("File not found:\r\t\"%1\"").arg(FileName), "ImportNewUTDFFile", kUtdfFileNotFoundCode);
    return false;
  }
  QStringList lines;
  QString error;
  if (!ReadUtdfTextFile(FileName, lines, error)) {
    tell(error, "ImportNewUTDFFile", kUtdfDamagedFileCode);
    return false;
  }
  UtdfFilesSnapshot before;
  CleanUTDFData();
  UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
  UtdfState().UtdfGreenSourcesFound = 0;
  for (QString& l : lines) l = WithoutTrailingCommas(l);
  bool sound = true;
  {
    TUtdfTimingsTable timings;
    TUtdfPhasingsTable phasings;
    TUtdfLanesTable lanes;
    TUtdfLayoutTable layout;
    for (TUtdfBasicTable* t : std::initializer_list<TUtdfBasicTable*>{&timings, &phasings, &lanes, &layout})
      if (!t->LoadFromNewStringList(lines, FileName)) sound = false;
  }
  bool common = false;
  bool artery = false;
  if (sound) {
    BuildCommonTimingPlanIDList();
    common = !UtdfState().UtdfCommonTimingPlanIDs.isEmpty();
  }
  if (sound && common) {
    artery = nodesMakeAnArtery();
    if (!artery) tellNoArtery(FileName, "ImportNewUTDFFile");
  }
  // The splits question is asked here, while the open document can still
  // stay: a Cancel after it was cleared would leave nothing.
  bool chosen = true;
  uint8_t source = kUtdfMaximumGreen;
  const uint8_t found = UtdfState().UtdfGreenSourcesFound;
  const bool both = (found & (1u << kUtdfMaximumGreen)) && (found & (1u << kUtdfActuatedEffectiveGreen));
  if (sound && common && artery && both) {
    chosen = SetSplitsSource();
    source = UtdfState().UtdfSplitsSource;
  }
  before.Restore();
  if (sound && common && artery && both && chosen) {
    UtdfState().UtdfCheckedFileName = FileName;
    UtdfState().UtdfCheckedSplitsSource = source;
  }
  if (!chosen) return false;
  if (!sound) {
    ShowGlobalErrorMessage();
    return false;
  }
  if (!common) {
    // Said with the refusal: a file whose timing sections are missing or
    // renamed has no plan for any signal.
    reportSections(lines, FileName, true);
    tell(QString::fromLatin1(kUtdfNoCommonPlanText), "ImportNewUTDFStrings", kUtdfNoCommonPlanCode);
    return false;
  }
  return artery;
}

bool ExportUTDFFiles(const QString& BaseName, TUTDFFileConfiguration& FileNames, QString* Why, AtomicFileSet* Set) {
  CheckDuplicateIntersectIDs();
  TUtdfUnitState& s = UtdfState();
  s.UtdfFileFlavor = kUtdfSeparateFiles;
  TUtdfTimingsTable timings;
  TUtdfPhasingsTable phasings;
  TUtdfLanesTable lanes;
  TUtdfLayoutTable layout;
  TUtdfVolumeTable volume;
  TUTDFFileConfiguration probe = FileNames;
  timings.SetFileName(BaseName, probe);
  s.UtdfColumnAlignedExport = timings.IsFileColumnAligned();
  s.UtdfMetricUnits = metricVehicleLength();
  forgetKeptTimings();
  if (!CreateUTDFDataFromDiagram(false)) return false;
  // A full disk fails every table alike: said for the first, once.
  for (TUtdfBasicTable* t : std::initializer_list<TUtdfBasicTable*>{&timings, &phasings, &lanes, &layout, &volume}) {
    bool warn = false;
    const QString name = t->SetFileName(BaseName, FileNames);
    const QFileInfo info(name);
    if (Set && info.absolutePath() == Set->folder()) {
      if (Set->write(info.fileName(), t->FileBytes(name))) continue;
      const QString why = QStringLiteral("\"%1\": %2").arg(name, Set->errorString());
      if (!Why) tell(QStringLiteral("Cannot write the UTDF file\r\n\t%1.").arg(why), "ExportUTDFFiles", 10001);
      if (Why) *Why = why;
      return false;
    }
    if (!t->SaveToFile(name, warn, Why)) return false;
  }
  return true;
}

bool SaveNewUTDFToLines(TUtdfLineBuffer& Lines, bool Quiet) {
  if (!Quiet) CheckDuplicateIntersectIDs();
  // The combined file is written from the document alone, as for a document
  // opened from its diagram file: nodes an import left behind (phases the
  // file listed that no signal runs, a yellow of 0 for them, nodes no
  // diagram holds) made File Save of an opened UTDF file write other data
  // than the same document saved and exported.
  CleanUTDFData();
  TUtdfUnitState& s = UtdfState();
  s.UtdfGreenSourcesFound = 0;
  s.UtdfFileFlavor = kUtdfCombinedFile;
  s.UtdfColumnAlignedExport = false;
  s.UtdfMetricUnits = metricVehicleLength();
  if (!CreateUTDFDataFromDiagram(false, !Quiet, !Quiet)) return false;
  // The network's yellow and all-red are those the signals hold, not the
  // program's defaults: another tool fills its blank cells with them.
  s.UtdfYellowTime = mostCommonPhaseTime(&TUtdfPhaseData::Yellow, s.UtdfYellowTime);
  s.UtdfAllRedTime = mostCommonPhaseTime(&TUtdfPhaseData::AllRed, s.UtdfAllRedTime);
  TUtdfLayoutTable layout;
  TUtdfLanesTable lanes;
  TUtdfTimingsTable timings;
  TUtdfPhasingsTable phasings;
  // About what a signal's rows of all tables take.
  Lines.Reserve(UtdfIntersections().Count() * 1536, UtdfIntersections().Count() * 48);
  QStringList units;
  WriteUnitsOfMeasure(units);
  for (const QString& l : units) Lines.Append(l);
  for (TUtdfBasicTable* t : std::initializer_list<TUtdfBasicTable*>{&layout, &lanes, &timings, &phasings})
    t->SaveTableToNewLines(Lines);
  return true;
}

namespace {

// One combined file's kinds of data: per section (lower case), the record
// names (or, for [Nodes], the columns) that hold a value, and the node rows
// per type.
struct UtdfFileKinds {
  std::vector<QString> sections;  // in file order, as written
  std::map<QString, std::vector<QString>> held;  // section -> names in file order
  std::map<QString, std::set<QString>> heldLower;
  std::map<int, int> nodesOfType;
  std::map<int, int> typeOfNode;  // node ID -> type
  // [Network] records with their values, in file order: lower-case name,
  // name, value.
  std::vector<std::array<QString, 3>> network;
  // Per node, its [Links] cells of a record (lower-case record name), in
  // column order, trimmed.
  std::map<int, std::map<QString, QStringList>> links;
};

// A cell that says something: not empty, not a zero and not "false" (a
// writer may leave those cells empty, which says the same).
bool holdsValue(const QString& cell) {
  const QString t = cell.trimmed();
  if (t.isEmpty() || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  bool number = false;
  const double v = t.toDouble(&number);
  return !number || v != 0;
}

UtdfFileKinds kindsOf(const QStringList& Lines) {
  UtdfFileKinds k;
  QString section;
  QStringList labels;
  bool labelNext = false;
  int skip = 0;  // the title line after a section line
  const auto hold = [&k](const QString& section, const QString& name) {
    const QString lower = name.trimmed().toLower();
    if (lower.isEmpty() || !k.heldLower[section].insert(lower).second) return;
    k.held[section].push_back(name.trimmed());
  };
  for (const QString& raw : Lines) {
    const QString line = WithoutTrailingCommas(raw).trimmed();
    if (line.isEmpty()) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      section = line.toLower();
      if (std::find(k.sections.begin(), k.sections.end(), line) == k.sections.end()) k.sections.push_back(line);
      skip = 1;
      labelNext = true;
      continue;
    }
    if (section.isEmpty()) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    const QStringList cells = line.split(u',');
    if (labelNext) {
      labels = cells;
      labelNext = false;
      continue;
    }
    if (section == QLatin1String("[nodes]")) {
      bool ok = false, numbered = false;
      const int type = cells.value(1).trimmed().toInt(&ok);
      const int id = cells.value(0).trimmed().toInt(&numbered);
      if (ok) ++k.nodesOfType[type];
      if (ok && numbered) k.typeOfNode[id] = type;
      for (qsizetype c = 2; c < cells.size() && c < labels.size(); ++c)
        if (holdsValue(cells[c])) hold(section, labels[c]);
      continue;
    }
    if (section == QLatin1String("[network]") && cells.size() > 1 && !cells[0].trimmed().isEmpty())
      k.network.push_back({cells[0].trimmed().toLower(), cells[0].trimmed(), cells[1].trimmed()});
    if (section == QLatin1String("[links]") && cells.size() > 2) {
      bool numbered = false;
      const int id = cells[1].trimmed().toInt(&numbered);
      if (numbered) {
        QStringList& values = k.links[id][cells[0].trimmed().toLower()];
        values.clear();
        for (qsizetype c = 2; c < cells.size(); ++c) values << cells[c].trimmed();
      }
    }
    // A record's name, then the node ID (none in [Network]), then values.
    const qsizetype first = section == QLatin1String("[network]") ? 1 : 2;
    for (qsizetype c = first; c < cells.size(); ++c)
      if (holdsValue(cells[c])) {
        hold(section, cells[0]);
        break;
      }
  }
  return k;
}

QString nodeTypeWords(int type, int count) {
  switch (type) {
    case 0:
      return count == 1 ? QStringLiteral("signal") : QStringLiteral("signals");
    case 1:
      return count == 1 ? QStringLiteral("external node") : QStringLiteral("external nodes");
    case 2:
      return count == 1 ? QStringLiteral("bend") : QStringLiteral("bends");
    case 3:
      return count == 1 ? QStringLiteral("unsignalized intersection") : QStringLiteral("unsignalized intersections");
    case 4:
      return count == 1 ? QStringLiteral("roundabout") : QStringLiteral("roundabouts");
    default:
      return QStringLiteral("nodes of type %1").arg(type);
  }
}

// IDs as runs: "10-35, 40".
QString idRuns(const std::vector<int>& ids) {
  QStringList runs;
  for (size_t k = 0; k < ids.size();) {
    size_t e = k;
    while (e + 1 < ids.size() && ids[e + 1] == ids[e] + 1) ++e;
    runs << (e == k ? QString::number(ids[k]) : QStringLiteral("%1-%2").arg(ids[k]).arg(ids[e]));
    k = e + 1;
  }
  return runs.join(QStringLiteral(", "));
}

// A length cell that holds a length (the overridden mark aside).
bool holdsLength(const QString& cell) {
  QString t = cell;
  t.remove(u'*');
  return holdsValue(t);
}

// What the written file holds of the file's values where both have the
// record: the network's values (units aside: lengths are converted, not
// lost), the numbers of external nodes, and the lengths and names of the
// legs of the signals both write.
QStringList valuesLeftOut(const UtdfFileKinds& file, const UtdfFileKinds& saved) {
  QStringList out;
  QStringList network;
  for (const auto& [lower, name, value] : file.network) {
    if (lower == QLatin1String("metric") || lower == QLatin1String("utdfversion") || value.isEmpty()) continue;
    const QString& key = lower;  // clang before 16 cannot capture a structured binding
    const auto it = std::find_if(saved.network.begin(), saved.network.end(),
                                 [&key](const std::array<QString, 3>& r) { return r[0] == key; });
    if (it == saved.network.end()) continue;
    const QString& written = (*it)[2];
    bool a = false, b = false;
    const double x = value.toDouble(&a), y = written.toDouble(&b);
    if (a && b ? std::fabs(x - y) < 1e-6 : value == written) continue;
    network << QStringLiteral("%1 %2 (written %3)").arg(name, value, written);
  }
  if (!network.isEmpty()) out << QStringLiteral("\t[Network] values: ") + network.join(QStringLiteral(", "));

  std::vector<int> gone, given;
  for (const auto& [id, type] : file.typeOfNode)
    if (type == 1 && !saved.typeOfNode.count(id)) gone.push_back(id);
  for (const auto& [id, type] : saved.typeOfNode)
    if (type == 1 && !file.typeOfNode.count(id)) given.push_back(id);
  if (!gone.empty())
    out << QStringLiteral("\texternal node numbers: %1%2")
               .arg(idRuns(gone), given.empty() ? QString() : QStringLiteral(" (written %1)").arg(idRuns(given)));

  int legs = 0, lengthsLost = 0, namesLost = 0;
  for (const auto& [id, type] : file.typeOfNode) {
    if (type != 0 || !saved.typeOfNode.count(id)) continue;
    const auto fileLinks = file.links.find(id);
    if (fileLinks == file.links.end()) continue;
    const auto savedLinks = saved.links.find(id);
    const auto cellsOf = [](const std::map<QString, QStringList>* records, const char* record) {
      if (!records) return QStringList();
      const auto it = records->find(QString::fromLatin1(record));
      return it == records->end() ? QStringList() : it->second;
    };
    const std::map<QString, QStringList>* written = savedLinks == saved.links.end() ? nullptr : &savedLinks->second;
    // Lengths by count (a leg's label may differ), names by text.
    int had = 0, kept = 0;
    for (const QString& c : cellsOf(&fileLinks->second, "distance")) had += holdsLength(c) ? 1 : 0;
    for (const QString& c : cellsOf(written, "distance")) kept += holdsLength(c) ? 1 : 0;
    legs += had;
    lengthsLost += std::max(0, had - kept);
    std::set<QString> names;
    for (const QString& c : cellsOf(written, "name")) names.insert(c.toLower());
    for (const QString& c : cellsOf(&fileLinks->second, "name"))
      if (!c.isEmpty() && !names.count(c.toLower())) ++namesLost;
  }
  if (lengthsLost > 0)
    out << QStringLiteral("\t[Links]: the Distance of %1 of %2 signal legs").arg(lengthsLost).arg(legs);
  if (namesLost > 0)
    out << QStringLiteral("\t[Links]: the Name of %1 signal %2").arg(namesLost).arg(namesLost == 1 ? "leg" : "legs");
  return out;
}

}  // namespace

QStringList UtdfDataLeftOut(const QStringList& FileLines, const QStringList& SavedLines) {
  const UtdfFileKinds file = kindsOf(FileLines), saved = kindsOf(SavedLines);
  QStringList out;
  QStringList nodes;
  for (const auto& [type, count] : file.nodesOfType) {
    const auto it = saved.nodesOfType.find(type);
    const int lost = count - (it == saved.nodesOfType.end() ? 0 : it->second);
    if (lost > 0) nodes << QStringLiteral("%1 %2").arg(lost).arg(nodeTypeWords(type, lost));
  }
  if (!nodes.isEmpty()) out << QStringLiteral("\tnodes: ") + nodes.join(QStringLiteral(", "));
  for (const QString& section : file.sections) {
    const QString lower = section.toLower();
    if (!saved.heldLower.count(lower) && std::find_if(saved.sections.begin(), saved.sections.end(), [&](const QString& s) {
                                           return s.toLower() == lower;
                                         }) == saved.sections.end()) {
      out << QStringLiteral("\tthe section %1").arg(section);
      continue;
    }
    const auto held = file.held.find(lower);
    if (held == file.held.end()) continue;
    const auto keptIt = saved.heldLower.find(lower);
    QStringList lost;
    for (const QString& name : held->second)
      if (keptIt == saved.heldLower.end() || !keptIt->second.count(name.toLower())) lost << name;
    if (!lost.isEmpty()) out << QStringLiteral("\t%1: %2").arg(section, lost.join(QStringLiteral(", ")));
  }
  return out + valuesLeftOut(file, saved);
}

QStringList UtdfDataSaveLeavesOut(const QString& FileName) {
  QStringList fileLines;
  QString error;
  if (!ReadUtdfTextFile(FileName, fileLines, error)) return {};
  // The look leaves the kept UTDF data as the save itself would.
  UtdfFilesSnapshot before;
  TUtdfLineBuffer lines;
  const bool written = SaveNewUTDFToLines(lines, true);
  before.Restore();
  if (!written) return {};
  return UtdfDataLeftOut(fileLines, lines.ToStringList());
}

bool SaveNewUTDFToStrings(QStringList& Lines) {
  TUtdfLineBuffer lines;
  if (!SaveNewUTDFToLines(lines)) return false;
  Lines += lines.ToStringList();
  return true;
}

bool ExportNewUTDFFile(const QString& FileName, QIODevice& Out) {
  TUtdfLineBuffer lines;
  if (!SaveNewUTDFToLines(lines)) return false;
  // The owner of Out says why a write failed (it also knows of failures
  // only its commit shows): said here too it would be said twice.
  const QByteArray bytes = lines.ToWindows1252();
  return Out.write(bytes) == bytes.size();
}

bool ExportNewUTDFFile(const QString& FileName) {
  TUtdfLineBuffer lines;
  if (!SaveNewUTDFToLines(lines)) return false;
  QString why;
  if (!WriteFileAtomically(FileName, lines.ToWindows1252(), &why)) {
    tell(QStringLiteral("Cannot write file:\r\t\"%1\"\r%2").arg(FileName, why), "ExportNewUTDFFile", 10001);
    return false;
  }
  return true;
}

TUTDFFileConfiguration DefaultUTDFFileConfiguration() {
  TUTDFFileConfiguration c;
  SetUTDFFileName(c.TimingsTableFileName, QStringLiteral("Timing.CSV"));
  SetUTDFFileName(c.PhasingsTableFileName, QStringLiteral("Phasing.CSV"));
  SetUTDFFileName(c.LanesTableFileName, QStringLiteral("Lanes.CSV"));
  SetUTDFFileName(c.LayoutTableFileName, QStringLiteral("Layout.CSV"));
  SetUTDFFileName(c.VolumeTableFileName, QStringLiteral("Volume.CSV"));
  c.UseAutoSetFileNames = 1;
  c.StiffenGrid = 0;
  return c;
}

TUTDFFileConfiguration ReadUTDFFileConfiguration() {
  TUTDFFileConfiguration c = DefaultUTDFFileConfiguration();
  TRegistry reg;
  const QString name = QString::fromLatin1(kUTDFFileNamesValue);
  if (OpenRegistryKeyReadOnlyWithData(reg, QString(), name) && reg.ValueExists(name)) {
    const QByteArray bytes = reg.ReadBinary(name);
    std::memcpy(static_cast<void*>(&c), bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), sizeof c)));
  }
  return c;
}

void WriteUTDFFileConfiguration(const TUTDFFileConfiguration& FileNames) {
  TRegistry reg;
  if (reg.OpenKey(kProgramKey, true))
    reg.WriteBinaryData(QString::fromLatin1(kUTDFFileNamesValue), &FileNames, int(sizeof FileNames));
}

bool ImportUtdfFileSet(const TUTDFFileConfiguration& Names, bool Merge) {
  TUtdfUnitState& s = UtdfState();
  const QString layoutName = GetUTDFFileName(Names.LayoutTableFileName);
  if (!Merge && layoutName.isEmpty()) {
    MessageDlg(QString::fromLatin1(kUtdfNoLayoutFormat).arg(layoutName), mtError, btn(mbOK) | btn(mbHelp),
               kUtdfHelpContext);
    return false;
  }
  UtdfFilesSnapshot before;
  s.UtdfFileFlavor = kUtdfSeparateFiles;
  // The file's plan IDs are matched against those the export of a Timing
  // table of its kind writes, whatever was exported before.
  s.UtdfColumnAlignedExport = IsColumnAlignedUtdfFileName(GetUTDFFileName(Names.TimingsTableFileName));
  s.UtdfGreenSourcesFound = 0;
  s.UtdfVolumeCountsFirstDate = s.UtdfVolumeCountsLastDate = 0;
  s.UtdfVolumeCountsInRange = false;
  // The tables tell their units as they are read; an earlier export's units do not hold.
  s.UtdfMetricUnits = false;
  std::map<const TUtdfIntersection*, std::vector<float>> exportedSpeeds;
  if (Merge) {
    // The tables merge onto the nodes of the open document; the merge tells
    // only of what it reads.
    if (!CreateUTDFDataFromDiagram(false, false)) return false;
    s.UtdfFileFlavor = kUtdfSeparateFiles;
    // The set carries a link's speed only beside the lanes entering on it;
    // the speeds the export just put on the nodes are not the set's, and
    // taken as read they moved the posted limit of approaches without lanes.
    for (const auto& n : UtdfIntersections())
      for (TUtdfLinkData& l : n->LayoutData.LinkData) {
        exportedSpeeds[n.get()].push_back(l.Speed);
        l.Speed = float(kUtdfNoValue);
      }
  } else {
    CleanUTDFData();
  }
  TUtdfTimingsTable timings;
  TUtdfPhasingsTable phasings;
  TUtdfLanesTable lanes;
  TUtdfLayoutTable layout;
  TUtdfVolumeTable volume;
  const std::pair<TUtdfBasicTable*, QString> files[] = {{&timings, GetUTDFFileName(Names.TimingsTableFileName)},
                                                        {&phasings, GetUTDFFileName(Names.PhasingsTableFileName)},
                                                        {&lanes, GetUTDFFileName(Names.LanesTableFileName)},
                                                        {&layout, layoutName},
                                                        {&volume, GetUTDFFileName(Names.VolumeTableFileName)}};
  bool sound = true;
  for (const auto& [table, name] : files)
    if (!name.isEmpty() && !table->LoadFromFile(name) && QFileInfo::exists(name)) sound = false;
  const QString volumeName = GetUTDFFileName(Names.VolumeTableFileName);
  if (sound && !s.UtdfVolumeCountsInRange && s.UtdfVolumeCountsFirstDate != 0) {
    const QString text = QString::fromLatin1(kUtdfVolumeRangeFormat)
                             .arg(FormatDateTime(QStringLiteral("tt, dddddd"), s.UtdfVolumeCountsFirstDate),
                                  FormatDateTime(QStringLiteral("tt, dddddd"), s.UtdfVolumeCountsLastDate));
    if (MessageDlg(text, mtConfirmation, mbYesNo | btn(mbHelp), kUtdfHelpContext) == mrYes) {
      s.UtdfVolumeFromDate = s.UtdfVolumeCountsFirstDate;
      s.UtdfVolumeToDate = s.UtdfVolumeCountsLastDate;
      volume.LoadFromFile(volumeName);
    }
  }
  if (!sound) {
    before.Restore();
    finishImport(false);
    return false;
  }
  // A merge reads speeds only where the open document had none, so only a
  // new document's speeds come from the files.
  if (!Merge) AdjustUTDFDataUnitsOfMeasure();
  nameNodesRunByEachController();
  BuildCommonTimingPlanIDList();
  if (s.UtdfCommonTimingPlanIDs.isEmpty() && !Merge) {
    before.Restore();
    MessageDlg(QString::fromLatin1(kUtdfNoCommonPlanText), mtError, btn(mbOK) | btn(mbHelp), kUtdfHelpContext);
    finishImport(false);
    return false;
  }
  if (!importedPlansFit(Merge, false, "ImportUtdfFileSet")) {
    before.Restore();
    finishImport(false);
    return false;
  }
  if (Merge) {
    MergeUTDFDataAsDiagram(0);
    // The nodes are kept for the next export: the speeds the set did not
    // carry are again those the document gave them.
    for (const auto& n : UtdfIntersections()) {
      const auto kept = exportedSpeeds.find(n.get());
      if (kept == exportedSpeeds.end()) continue;
      for (size_t k = 0; k < n->LayoutData.LinkData.size() && k < kept->second.size(); ++k)
        if (!UtdfValuePresent(n->LayoutData.LinkData[k].Speed)) n->LayoutData.LinkData[k].Speed = kept->second[k];
    }
  } else {
    if (!nodesMakeAnArtery()) {
      tellNoArtery(layoutName, "ImportUtdfFileSet");
      before.Restore();
      finishImport(false);
      return false;
    }
    SetNetworkStaticToDefault(Doc().NetworkStatic);
    ResetDocumentLogoSet();
    RealizeUTDFDataAsDiagram();
  }
  Doc().DocumentSaved = false;
  finishImport(true);
  return true;
}

bool ExportUtdfFileSet(const TUTDFFileConfiguration& Names, bool StiffenGrid) {
  TUtdfUnitState& s = UtdfState();
  s.UtdfFileFlavor = kUtdfSeparateFiles;
  // Plan IDs that fit a column-aligned Timing table, so a merge finds them.
  s.UtdfColumnAlignedExport = IsColumnAlignedUtdfFileName(GetUTDFFileName(Names.TimingsTableFileName));
  s.UtdfMetricUnits = metricVehicleLength();
  TUtdfTimingsTable timings;
  TUtdfPhasingsTable phasings;
  TUtdfLanesTable lanes;
  TUtdfLayoutTable layout;
  TUtdfVolumeTable volume;
  forgetKeptTimings();
  if (!CreateUTDFDataFromDiagram(StiffenGrid)) return false;
  const std::pair<TUtdfBasicTable*, QString> files[] = {{&timings, GetUTDFFileName(Names.TimingsTableFileName)},
                                                        {&phasings, GetUTDFFileName(Names.PhasingsTableFileName)},
                                                        {&lanes, GetUTDFFileName(Names.LanesTableFileName)},
                                                        {&layout, GetUTDFFileName(Names.LayoutTableFileName)},
                                                        {&volume, GetUTDFFileName(Names.VolumeTableFileName)}};
  // The user's word on every existing file first; the tables are then one
  // set, wherever each lies: all new, or, when one cannot be written, all as
  // they were (another program must never read some new and some old).
  bool warn = true;
  std::vector<std::pair<TUtdfBasicTable*, QString>> chosen;
  for (const auto& [table, name] : files)
    if (!name.isEmpty() && TUtdfBasicTable::MayOverwrite(name, warn)) chosen.emplace_back(table, name);
  if (chosen.empty()) return false;
  AtomicFileSet set;
  for (const auto& [table, name] : chosen)
    if (!set.writeTo(name, table->FileBytes(name))) break;
  if (set.commit()) return true;
  const QString failed = set.failedFile().isEmpty() ? chosen.front().second : set.failedFile();
  // Only a file that could not be put back after a failed move leaves the
  // set mixed; the reason then names it.
  const QString after = set.leftMixed() ? QString()
                                        : QStringLiteral(
                                              "\r\nNo UTDF file of the set was written; the files already "
                                              "there are unchanged.");
  tell(QStringLiteral("Cannot write the UTDF file\r\n\t\"%1\"\r\n%2.%3")
           .arg(QDir::toNativeSeparators(failed), set.leftMixed() ? set.errorString() : set.reason(), after),
       "ExportUtdfFileSet", 10001);
  return false;
}
