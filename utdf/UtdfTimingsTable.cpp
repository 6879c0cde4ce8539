/*
 * Loads and saves the signal timing plans of the nodes in two text forms. In the separate form one
 * line is a whole plan; in the combined form one line is one named value, and a node's lines
 * together fill a single plan. UtdfFileFlavor picks the form when columns are mapped and lines are
 * saved, while loading goes by whether the RecordName column has a number, so the columns must be
 * mapped before data lines are read. Both load entries empty the plan lists first, because the
 * line readers only add to what a node holds.
 */
#include "utdf/UtdfTimingsTable.h"

#include <QFileInfo>
#include <algorithm>

#include "model/CycleLengths.h"
#include "model/DocumentContext.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfTableNames.h"

namespace {

// Must stay equal to the 32 places between kS1 and kRecordName in ColumnIndex: the constructor
// adds this many split columns, and another count would move RecordName and Data away from their
// indexes.
constexpr int kTimingsMaxSplits = 32;

// The records of "[Timeplans]", in the order they are compared and written.
enum TimingsRecord {
  // Each value is also the index of its name in kTimingsRecordNames, so a new record needs the
  // same place in both lists. trCount doubles as "no such record" in loadCombinedLine.
  trControlType,
  trCycleLength,
  trLockTimings,
  trReferencedTo,
  trReferencePhase,
  trOffset,
  trMaster,
  trYield,
  trCount
};
constexpr const char* kTimingsRecordNames[trCount] = {
    "Control Type", "Cycle Length", "Lock Timings", "Referenced To", "Reference Phase", "Offset", "Master", "Yield"};

// An enumeration byte of the file; a value the enumeration does not have
// ends the reading with the column named.
uint8_t timingsEnumByte(const TUtdfDataLine& line, const TUTDFColumnRecord& column, int last, const char* what) {
  // Read whole first: a negative value would come back from the byte as 0.
  int32_t value = 0;
  bool overridden = false;
  line.GetIntegerFromColumn(column, value, overridden);
  // The upper end is allowed, so callers pass the last enumerator itself, such as ActdCoordinated
  // or ref170. They cast the returned byte to the enumeration without another check.
  if (value < 0 || value > last)
    throw EColumnInvalid(
        QStringLiteral("The %1 %2 is not one of 0 to %3.").arg(QLatin1String(what)).arg(value).arg(last), column);
  uint8_t b = 0;
  line.GetByteFromColumn(column, b);
  return b;
}

// A byte of the controller kept and written back as read: a negative one
// would come back as 0, so it ends the reading with the column named.
uint8_t timingsKeptByte(const TUtdfDataLine& line, const TUTDFColumnRecord& column, const char* what) {
  int32_t value = 0;
  bool overridden = false;
  line.GetIntegerFromColumn(column, value, overridden);
  if (value < 0)
    throw EColumnInvalid(QStringLiteral("The %1 %2 is negative.").arg(QLatin1String(what)).arg(value), column);
  uint8_t b = 0;
  line.GetByteFromColumn(column, b);
  return b;
}

}  // namespace

void ClearUtdfTimingPlans() {
  for (const auto& node : UtdfIntersections()) node->TimingPlan.clear();
  // Called once after the loop, when every list is already empty, not once per node.
  UtdfIntersections().PlansChanged();
}

TUtdfTimingsTable::TUtdfTimingsTable() {
  DefaultFileNameAppendage = QStringLiteral("_Timing");
  HasLengthColumns = false;  // seconds and counts only
  // Column 0 is there already from the base class. The columns added below must come in the order
  // of ColumnIndex, because the other methods reach them by those indexes: PlanID is added first
  // and gets index 1, S1 gets kS1 and S32 gets kS1 + 31.
  UTDFColumns[0].ColWidth = 5;
  const auto add = [this](const QString& label, int width) {
    TUTDFColumnRecord c;
    c.ColLabel = label;
    c.ColWidth = width;
    UTDFColumns.push_back(c);
  };
  add(QStringLiteral("PlanID"), 11);
  add(QStringLiteral("CL"), 5);
  add(QStringLiteral("Off"), 5);
  add(QStringLiteral("LD"), -8);  // measured from the label line when reading an aligned table
  add(QStringLiteral("Ref"), 5);
  add(QStringLiteral("Clr"), 5);
  for (int s = 1; s <= kTimingsMaxSplits; ++s) add(QStringLiteral("S%1").arg(s), 5);
  add(QStringLiteral("RecordName"), 5);
  add(QStringLiteral("Data"), 5);
  ClearUTDFColumnNumbers();
}

QString TUtdfTimingsTable::GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) {
  return GetUtdfTableFileName(*this, BaseName, FileNames.TimingsTableFileName);
}

QString TUtdfTimingsTable::SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) {
  const QString name = SetUtdfTableFileName(*this, BaseName, FileNames.TimingsTableFileName);
  // saveSeparate goes by this flag when it either cuts a plan ID to its column or strips its
  // commas, so the name has to be set before saving.
  FileIsColumnAligned = IsColumnAlignedUtdfFileName(name);
  return name;
}

bool TUtdfTimingsTable::IsHeaderLine(const QString& DataLine) {
  return !DataLine.contains(QStringLiteral("IntID"), Qt::CaseInsensitive);
}

void TUtdfTimingsTable::MapUTDFColumnsFromDefault(int Index) {
  TUtdfBasicTable::MapUTDFColumnsFromDefault(Index);
  const int phases = std::clamp(GetMaximumNumberOfPhases(), 0, kTimingsMaxSplits);
  // The splits start at file column 3, so CL to Clr move up by the number of phases to make room.
  // With 8 phases S1 to S8 get the numbers 3 to 10, and S9 to S32 get 0, which marks a column the
  // file does not have.
  for (int c = kCL; c <= kClr; ++c) UTDFColumns[size_t(c)].ColNumber += phases;
  for (int s = 0; s < kTimingsMaxSplits; ++s) UTDFColumns[size_t(kS1 + s)].ColNumber = s < phases ? 3 + s : 0;
  if (UtdfState().UtdfFileFlavor == kUtdfSeparateFiles) {
    UTDFColumns[kRecordName].ColNumber = 0;
    UTDFColumns[kData].ColNumber = 0;
    return;
  }
  // A combined line holds just the record name, the node and the value, so the numbers given above
  // to PlanID through S32 are taken back. The swap then gives RecordName the place of the node
  // column, and the node column the place RecordName had.
  for (int c = kPlanID; c < kRecordName; ++c) UTDFColumns[size_t(c)].ColNumber = 0;
  std::swap(UTDFColumns[kRecordName].ColNumber, UTDFColumns[0].ColNumber);
}

void TUtdfTimingsTable::LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& UtdfIntersection) {
  UtdfIntersection.FileTableLoaded |= TableBit(IsTimingsTableLoaded);
  if (UTDFColumns[kRecordName].ColNumber > 0)
    loadCombinedLine(UtdfDataLine, UtdfIntersection);
  else
    loadSeparateLine(UtdfDataLine, UtdfIntersection);
}

namespace {

// A node's cycle: 0 (none given: the splits make it), else what the editor
// allows; any other value would size the diagram's cycle walks.
void checkCycleLength(float cycle, const TUTDFColumnRecord& column) {
  // A NaN fails all of these comparisons and is therefore refused as well.
  if (cycle == 0 || (cycle >= kMinCycleLengthSeconds && cycle <= kMaxCycleLengthSeconds)) return;
  throw EColumnInvalid(QStringLiteral("The cycle length %1 is not between %2 and %3 seconds.")
                           .arg(QString::number(cycle, 'g', 7))
                           .arg(kMinCycleLengthSeconds)
                           .arg(kMaxCycleLengthSeconds),
                       column);
}

}  // namespace

void TUtdfTimingsTable::loadSeparateLine(TUtdfDataLine& Line, TUtdfIntersection& Node) {
  // Filled apart from the node and moved into its list at the end, so a column that throws on the
  // way leaves the list as it was.
  TUtdfTimingPlan plan;
  plan.PlanID = Line.GetColumnText(UTDFColumns[kPlanID]);  // an aligned line's cells come trimmed
  Line.GetSingleFromColumn(UTDFColumns[kCL], plan.CycleLength, false, 0);
  checkCycleLength(plan.CycleLength, UTDFColumns[kCL]);
  Line.GetSingleFromColumn(UTDFColumns[kOff], plan.Offset, false, 0);
  TSignIndex sign = SINoSign;
  Line.GetByteArrayFromColumn(UTDFColumns[kLD], plan.LeadingPhases, sign);
  Line.GetByteArrayFromColumn(UTDFColumns[kRef], plan.ReferencePhases, sign);
  // The sign carries the style, as saveSeparate writes it: negative is EndOfPhase, positive is
  // BeginOfFirstPhase. Without a sign the phases decide: 2 and 6 give BeginOfSecondPhase, 2 alone
  // gives BeginOfPhase, and no phase at all gives BeginOfFirstPhase.
  if (sign == SINegative)
    plan.ReferenceStyle = EndOfPhase;
  else if (sign == SIPositive || plan.ReferencePhases[0] == 0)
    plan.ReferenceStyle = BeginOfFirstPhase;
  else
    plan.ReferenceStyle = plan.ReferencePhases[1] != 0 ? BeginOfSecondPhase : BeginOfPhase;
  Line.GetSingleFromColumn(UTDFColumns[kClr], plan.ClearanceTime, false, 0);
  for (int s = 0; s < kTimingsMaxSplits; ++s) {
    const TUTDFColumnRecord& c = UTDFColumns[size_t(kS1 + s)];
    // A column without a number adds no entry, so the length of Split is the number of split
    // columns mapped, not a fixed 32.
    if (c.ColNumber <= 0) continue;
    float split = 0;
    Line.GetSingleFromColumn(c, split, false, 0);
    plan.Split.push_back(split);
  }
  Node.TimingPlan.push_back(std::move(plan));
}

void TUtdfTimingsTable::loadCombinedLine(TUtdfDataLine& Line, TUtdfIntersection& Node) {
  // A node's first line creates its plan and the following lines fill the same one, in whatever
  // order the records come.
  if (Node.TimingPlan.empty()) Node.TimingPlan.emplace_back();
  TUtdfTimingPlan& plan = Node.TimingPlan.back();
  const QString name = Line.GetColumnText(UTDFColumns[kRecordName]);
  const TUTDFColumnRecord& data = UTDFColumns[kData];
  int record = 0;
  // Without a match this stops at trCount, which leads to the default case and on to the "Node k"
  // test below the switch. The known records return from their own case and do not get there.
  while (record < trCount && name.compare(QLatin1String(kTimingsRecordNames[record]), Qt::CaseInsensitive) != 0)
    ++record;
  bool overridden = false;
  switch (record) {
    case trControlType:
      plan.ControlType = ControlTypeIndex(timingsEnumByte(Line, data, ActdCoordinated, "control type"));
      return;
    case trCycleLength:
      Line.GetSingleFromColumn(data, plan.CycleLength, false, 0);
      checkCycleLength(plan.CycleLength, data);
      return;
    case trLockTimings:
      plan.LockTimings = timingsKeptByte(Line, data, "lock timings");
      return;
    case trReferencedTo:
      plan.ReferencedTo = ReferencedToStyleIndex(timingsEnumByte(Line, data, ref170, "reference point"));
      return;
    case trReferencePhase: {
      int32_t n = 0;
      Line.GetIntegerFromColumn(data, n, overridden);
      // Two phases as first * 100 + second; each phase must fit its byte.
      if (n < 0 || n / 100 > 255)
        throw EColumnInvalid(QStringLiteral("The reference phase %1 is not a phase number.").arg(n), data);
      // Both phases are cleared first, so that a single phase leaves no second one from before.
      // 206 gives phases 2 and 6, and 6 gives phase 6 with a second phase of 0. The largest value
      // accepted is 25599, for 255 and 99.
      plan.ReferencePhases = {};
      if (n >= 100) {
        plan.ReferencePhases[0] = uint8_t(n / 100);
        plan.ReferencePhases[1] = uint8_t(n % 100);
      } else {
        plan.ReferencePhases[0] = uint8_t(n % 100);
      }
      return;
    }
    case trOffset:
      Line.GetSingleFromColumn(data, plan.Offset, false, 0);
      return;
    case trMaster:
      plan.Master = timingsKeptByte(Line, data, "master");
      return;
    case trYield:
      plan.Yield = timingsKeptByte(Line, data, "yield");
      return;
    default:
      break;
  }
  // "Node k" names entry k of the eight; any other character names none.
  if (name.size() == 6 && name.startsWith(QStringLiteral("Node "), Qt::CaseInsensitive)) {
    const int k = name.at(5).unicode() - u'0';
    if (k >= 0 && k < kUtdfNodeEntries) Line.GetIntegerFromColumn(data, plan.Node[size_t(k)], overridden);
  }
}

bool TUtdfTimingsTable::LoadFromFile(const QString& FileName) {
  // Without this a second load would append its plans after the old ones. It comes before the file
  // is read, so the old plans are gone even when the reading fails.
  ClearUtdfTimingPlans();
  return TUtdfBasicTable::LoadFromFile(FileName);
}

bool TUtdfTimingsTable::LoadFromNewStringList(const QStringList& Lines, const QString& FileName) {
  ClearUtdfTimingPlans();
  return TUtdfBasicTable::LoadFromNewStringList(Lines, FileName);
}

QString TUtdfTimingsTable::GetHeader(int) {
  return UtdfState().UtdfFileFlavor == kUtdfSeparateFiles ? QStringLiteral("Timing Plans")
                                                          : QStringLiteral("Timing Plan Settings");
}

QString TUtdfTimingsTable::GetTableStartString(int Index) {
  return Index == 0 ? QStringLiteral("[Timeplans]") : QString();
}

void TUtdfTimingsTable::SaveToStringList(QStringList& Lines, TUtdfIntersection* UtdfIntersection, int Index) {
  // Built by SaveToLines, so that both ways of saving give the same lines.
  TUtdfLineBuffer lines;
  SaveToLines(lines, UtdfIntersection, Index);
  Lines += lines.ToStringList();
}

void TUtdfTimingsTable::SaveToLines(TUtdfLineBuffer& Lines, TUtdfIntersection* UtdfIntersection, int Index) {
  if (!UtdfIntersection || UtdfIntersection->TimingPlan.empty()) return;
  // A node run by another node's controller is written with that controller.
  if (UtdfIntersection->GetControllingIntersection() != UtdfIntersection) return;
  if (UtdfState().UtdfFileFlavor == kUtdfSeparateFiles)
    saveSeparate(Lines, *UtdfIntersection);
  else
    saveCombined(Lines, *UtdfIntersection);
  (void)Index;
}

void TUtdfTimingsTable::saveSeparate(TUtdfLineBuffer& Lines, TUtdfIntersection& Node) {
  const TUtdfFormatFlagSet empty = FormatFlag(FFSuppressZeroes);
  for (const TUtdfTimingPlan& plan : Node.TimingPlan) {
    TUtdfRow& cells = row_;
    BeginRow(cells, Node);
    // A comma in the ID would split the line; an aligned ID keeps to its column.
    const QString id = plan.PlanID.toUpper();
    // A column width can be negative, as that of LD is, hence the absolute value. With the width
    // of 11 an aligned ID keeps its first 11 characters.
    PutString(cells, UTDFColumns[kPlanID],
                          FileIsColumnAligned ? id.left(std::abs(UTDFColumns[kPlanID].ColWidth)) : StripCommas(id));
    PutNumber(cells, UTDFColumns[kCL], 0, 0, DPSometimes, plan.CycleLength);
    PutNumber(cells, UTDFColumns[kOff], 0, 0, DPSometimes, plan.Offset);
    PutByteArray(cells, UTDFColumns[kLD], SINoSign, plan.LeadingPhases);
    // The reverse of the choice in loadSeparateLine. BeginOfPhase and BeginOfSecondPhase both go
    // without a sign, since the reader tells them apart by whether there is a second phase.
    const TSignIndex sign = plan.ReferenceStyle == EndOfPhase          ? SINegative
                            : plan.ReferenceStyle == BeginOfFirstPhase ? SIPositive
                                                                       : SINoSign;
    PutByteArray(cells, UTDFColumns[kRef], sign, plan.ReferencePhases);
    PutNumber(cells, UTDFColumns[kClr], 0, empty, DPSometimes, plan.ClearanceTime);
    // A split beyond the 32nd would land on the RecordName column, which follows S32 directly.
    const size_t splits = std::min<size_t>(plan.Split.size(), kTimingsMaxSplits);
    for (size_t s = 0; s < splits; ++s)
      PutNumber(cells, UTDFColumns[kS1 + s], 0, empty, DPSometimes, plan.Split[s]);
    cells.AppendTo(Lines);
  }
}

void TUtdfTimingsTable::saveCombined(TUtdfLineBuffer& Lines, TUtdfIntersection& Node) {
  // The plan of the document's current timing plan; a node with fewer plans
  // has none to give.
  const int32_t current = Doc().NetworkStatic.CurrentTimingPlan;
  // The current plan is an index from 0: for a node with two plans, 0 and 1 write a plan and 2
  // writes nothing.
  if (current < 0 || size_t(current) >= Node.TimingPlan.size()) return;
  const TUtdfTimingPlan& plan = Node.TimingPlan[size_t(current)];
  const auto line = [&](const QString& name, TUtdfFormatFlagSet flags, TDecimalPointIndex decimals, double value) {
    TUtdfRow& cells = row_;
    BeginRow(cells, Node);
    PutString(cells, UTDFColumns[kRecordName], name);
    PutNumber(cells, UTDFColumns[kData], 0, flags, decimals, value);
    cells.AppendTo(Lines);
  };
  const auto named = [](TimingsRecord r) { return QLatin1String(kTimingsRecordNames[r]); };
  line(named(trControlType), FormatFlag(FFSuppressZeroes), DPNever, plan.ControlType);
  // A cycle of half a second is written with its tenth: a whole second
  // would be another cycle on the next import.
  if (plan.CycleLength > 0) line(named(trCycleLength), 0, DPSometimes, plan.CycleLength);
  line(named(trLockTimings), 0, DPNever, plan.LockTimings);
  line(named(trReferencedTo), 0, DPNever, plan.ReferencedTo);
  const int first = plan.ReferencePhases[0], second = plan.ReferencePhases[1];
  // Packed as loadCombinedLine unpacks it: phases 2 and 6 become 206, phase 6 alone stays 6.
  line(named(trReferencePhase), 0, DPNever, second != 0 ? first * 100 + second : first);
  line(named(trOffset), 0, DPSometimes, plan.Offset);
  line(named(trMaster), 0, DPNever, plan.Master);
  line(named(trYield), 0, DPNever, plan.Yield);
  for (int k = 0; k < kUtdfNodeEntries; ++k) {
    // An entry is written only while the one before it is at least 1, and entry 0 is always
    // written. Entries 5, 7, 0, 0 give the lines Node 0 to Node 2, the last with the value 0.
    if (k > 0 && plan.Node[size_t(k - 1)] < 1) break;
    line(QStringLiteral("Node %1").arg(k), 0, DPNever, plan.Node[size_t(k)]);
  }
}
