/*
 * Reads and writes a table of signal phase data in which each row holds one kind of value and each
 * column from D1 on holds one phase. A single list of records pairs each row name with the phase
 * field it fills, and both directions run from it: loading looks up the row's name and stores its
 * cells in the node's phases, and saving walks the list in order and writes a row wherever some
 * phase has something to say. Columns must be mapped before a line is loaded, because unmapped
 * ones are skipped. Loading also marks in the shared UTDF state which green times were found, and
 * saving compares yellow and all-red with the defaults held there.
 */
#include "utdf/UtdfPhasingsTable.h"

#include <algorithm>

#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfTableNames.h"

namespace {

// Bounds the D columns, so phases past this number are neither loaded nor given a cell.
constexpr int kPhasingsMaxPhases = 32;

// Selects how a cell is parsed, when its row is worth writing and how a zero is shown. Yellow,
// AllRed and StartEnd load exactly as Seconds does and differ only when saved.
enum class PhasingKind { BRP, Seconds, Byte, StartEnd, Yellow, AllRed };

// Seconds and Byte are pointers to members of the phase. A record sets the one that fits its Kind,
// and BRP sets neither, so code that does not switch on Kind first must test them for null.
struct PhasingRecord {
  const char* Name;
  PhasingKind Kind;
  float TUtdfPhaseData::*Seconds;
  uint8_t TUtdfPhaseData::*Byte;
  // An actuated setting kept and written back as read, named so in a
  // message: a negative value, or a flag other than 0 or 1, is reported
  // (taken as another value, it would come back changed).
  const char* Setting = nullptr;
};

// In the order they are compared and written.
const PhasingRecord kPhasingRecords[] = {
    {"BRP", PhasingKind::BRP, nullptr, nullptr},
    {"MinGreen", PhasingKind::Seconds, &TUtdfPhaseData::MinGreen, nullptr},
    {"MaxGreen", PhasingKind::Seconds, &TUtdfPhaseData::MaxGreen, nullptr},
    {"VehExt", PhasingKind::Seconds, &TUtdfPhaseData::VehicleExtension, nullptr, "vehicle extension"},
    {"TimeBeforeReduce", PhasingKind::Seconds, &TUtdfPhaseData::TimeBeforeReduce, nullptr, "time before reduce"},
    {"TimeToReduce", PhasingKind::Seconds, &TUtdfPhaseData::TimeToReduce, nullptr, "time to reduce"},
    {"MinGap", PhasingKind::Seconds, &TUtdfPhaseData::MinGap, nullptr, "minimum gap"},
    {"Yellow", PhasingKind::Yellow, &TUtdfPhaseData::Yellow, nullptr},
    {"AllRed", PhasingKind::AllRed, &TUtdfPhaseData::AllRed, nullptr},
    {"Recall", PhasingKind::Seconds, &TUtdfPhaseData::Recall, nullptr, "recall"},
    {"Walk", PhasingKind::Seconds, &TUtdfPhaseData::Walk, nullptr},
    {"DontWalk", PhasingKind::Seconds, &TUtdfPhaseData::DontWalk, nullptr},
    {"PedCalls", PhasingKind::Seconds, &TUtdfPhaseData::PedCalls, nullptr, "pedestrian calls"},
    {"MinSplit", PhasingKind::Seconds, &TUtdfPhaseData::MinSplit, nullptr},
    {"DualEntry", PhasingKind::Byte, nullptr, &TUtdfPhaseData::DualEntry, "dual entry"},
    {"InhibitMax", PhasingKind::Byte, nullptr, &TUtdfPhaseData::InhibitMax, "inhibit max"},
    {"Start", PhasingKind::StartEnd, &TUtdfPhaseData::PhaseStart, nullptr},
    {"End", PhasingKind::StartEnd, &TUtdfPhaseData::PhaseEnd, nullptr},
    {"Yield", PhasingKind::Seconds, &TUtdfPhaseData::Yield, nullptr},
    {"Yield170", PhasingKind::Seconds, &TUtdfPhaseData::Yield170, nullptr},
    {"LocalStart", PhasingKind::Seconds, &TUtdfPhaseData::LocalStart, nullptr},
    {"LocalYield", PhasingKind::Seconds, &TUtdfPhaseData::LocalYield, nullptr},
    {"LocalYield170", PhasingKind::Seconds, &TUtdfPhaseData::LocalYield170, nullptr},
    {"ActGreen", PhasingKind::Seconds, &TUtdfPhaseData::ActGreen, nullptr},
};
// These two are positions in kPhasingRecords counted from 0 (BRP is 0, MinGreen 1, MaxGreen 2).
// Inserting or moving a row above them means changing them too.
constexpr int kPhasingMaxGreenRecord = 2;
constexpr int kPhasingActGreenRecord = 23;

// The network default a yellow or all-red record compares with.
float phasingDefault(PhasingKind kind) {
  // Any kind but Yellow gets the all-red default, so call it for those two kinds only.
  return kind == PhasingKind::Yellow ? UtdfState().UtdfYellowTime : UtdfState().UtdfAllRedTime;
}

// Tells whether one phase justifies writing the row. A yellow or all-red of 0 still counts when
// the default is not 0: with a default of 1, leaving the row out would lose the 0.
bool phasingWritten(const PhasingRecord& r, const TUtdfPhaseData& ph) {
  switch (r.Kind) {
    case PhasingKind::BRP:
      return ph.BarrierRingPosition[0] != 0 || ph.BarrierRingPosition[1] != 0;
    case PhasingKind::Byte:
      return ph.*r.Byte != 0;
    case PhasingKind::Yellow:
    case PhasingKind::AllRed:
      return ph.*r.Seconds > 0 || ph.*r.Seconds != phasingDefault(r.Kind);
    default:
      return ph.*r.Seconds > 0;
  }
}

// An entry without a ring position or any value stands for a phase the
// signal does not have (its number lies between phases it has); it gets no
// cells, so that a reader does not take a zero ring position and zero times
// for a phase.
bool phaseAbsent(const TUtdfPhaseData& ph) {
  if (!IsByteArrayEmpty(ph.BarrierRingPosition)) return false;
  for (const PhasingRecord& r : kPhasingRecords) {
    // Any nonzero value keeps the phase, even a negative one, and a yellow time alone is enough.
    if (r.Seconds && ph.*r.Seconds != 0) return false;
    if (r.Byte && ph.*r.Byte != 0) return false;
  }
  return true;
}

}  // namespace

TUtdfPhasingsTable::TUtdfPhasingsTable() {
  DefaultFileNameAppendage = QStringLiteral("_Phasing");
  HasLengthColumns = false;  // seconds and counts only
  UTDFColumns[0].ColWidth = 5;
  TUTDFColumnRecord name;
  name.ColLabel = QStringLiteral("RecordName");
  name.ColWidth = 17;
  // The push order fixes the positions that kRecordName and kD1 + k index, so the name column has
  // to come before the phase columns.
  UTDFColumns.push_back(name);
  for (int k = 1; k <= kPhasingsMaxPhases; ++k) {
    TUTDFColumnRecord c;
    c.ColLabel = QStringLiteral("D%1").arg(k);
    c.ColWidth = 5;
    UTDFColumns.push_back(c);
  }
  ClearUTDFColumnNumbers();
}

QString TUtdfPhasingsTable::GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) {
  return GetUtdfTableFileName(*this, BaseName, FileNames.PhasingsTableFileName);
}

QString TUtdfPhasingsTable::SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) {
  return SetUtdfTableFileName(*this, BaseName, FileNames.PhasingsTableFileName);
}

// The test is inverted: every line counts as header until the one that carries the RecordName
// label, which is the row of column labels.
bool TUtdfPhasingsTable::IsHeaderLine(const QString& DataLine) {
  return !DataLine.contains(QStringLiteral("RecordName"), Qt::CaseInsensitive);
}

void TUtdfPhasingsTable::MapUTDFColumnsFromDefault(int Index) {
  TUtdfBasicTable::MapUTDFColumnsFromDefault(Index);
  // With a maximum of 8 phases, D9 to D32 get column number 0, which loading treats as unmapped,
  // so no phases are created for them. The clamp keeps the index inside the columns.
  const int phases = std::clamp(GetMaximumNumberOfPhases(), 0, kPhasingsMaxPhases);
  for (int k = phases; k < kPhasingsMaxPhases; ++k) UTDFColumns[size_t(kD1 + k)].ColNumber = 0;
}

void TUtdfPhasingsTable::LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& UtdfIntersection) {
  // Set before the name is looked up, so even a row with an unknown name marks the table as
  // loaded; the rest of such a row is ignored.
  UtdfIntersection.FileTableLoaded |= TableBit(IsPhasingsTableLoaded);
  const QString name = UtdfDataLine.GetColumnText(UTDFColumns[kRecordName]);
  int record = 0;
  const int records = int(std::size(kPhasingRecords));
  while (record < records && name.compare(QLatin1String(kPhasingRecords[record].Name), Qt::CaseInsensitive) != 0)
    ++record;
  if (record >= records) return;
  const PhasingRecord& r = kPhasingRecords[record];
  if (r.Seconds == &TUtdfPhaseData::PhaseStart) UtdfIntersection.PhaseStartsRead = true;
  TUtdfUnitState& state = UtdfState();
  for (int k = 0; k < kPhasingsMaxPhases; ++k) {
    const TUTDFColumnRecord& c = UTDFColumns[size_t(kD1 + k)];
    if (c.ColNumber <= 0) continue;
    // A mapped column is enough to report the green source, even if its cell is blank. The bits
    // are only added here, so they build up over all nodes read.
    if (record == kPhasingMaxGreenRecord) state.UtdfGreenSourcesFound |= 1u << kUtdfMaximumGreen;
    if (record == kPhasingActGreenRecord) state.UtdfGreenSourcesFound |= 1u << kUtdfActuatedEffectiveGreen;
    // A mapped column makes its phase, even with a blank cell.
    if (UtdfIntersection.PhasingData.size() < size_t(k + 1)) UtdfIntersection.PhasingData.resize(size_t(k + 1));
    // Taken after the resize, which may move the phases in memory; a reference from an earlier
    // pass must not be kept.
    TUtdfPhaseData& ph = UtdfIntersection.PhasingData[size_t(k)];
    const bool blank = UtdfDataLine.GetColumnView(c).trimmed().isEmpty();
    switch (r.Kind) {
      case PhasingKind::BRP:
        if (!blank) {
          TSignIndex sign = SINoSign;
          UtdfDataLine.GetByteArrayFromColumn(c, ph.BarrierRingPosition, sign);
        }
        UtdfIntersection.CleanRingOfBRPs();
        break;
      case PhasingKind::Byte:
        if (blank) break;
        if (r.Setting) {
          // Read as a full integer first, so that values such as -1 or 256 are judged before
          // anything is narrowed to a byte.
          int32_t flag = 0;
          bool overridden = false;
          UtdfDataLine.GetIntegerFromColumn(c, flag, overridden);
          if (flag < 0 || flag > 1)
            throw EColumnInvalid(
                QStringLiteral("The %1 %2 is not one of 0 to 1.").arg(QLatin1String(r.Setting)).arg(flag), c);
        }
        UtdfDataLine.GetByteFromColumn(c, ph.*r.Byte);
        break;
      default:
        // Stored first and checked afterwards. Records without a Setting, such as Yellow or Start,
        // take a negative value without a message.
        UtdfDataLine.GetSingleFromColumn(c, ph.*r.Seconds, false, 0);
        if (r.Setting && UtdfValuePresent(ph.*r.Seconds) && ph.*r.Seconds < 0)
          throw EColumnInvalid(QStringLiteral("The %1 %2 is negative.")
                                   .arg(QLatin1String(r.Setting), QString::number(ph.*r.Seconds, 'g', 7)),
                               c);
        break;
    }
  }
}

QString TUtdfPhasingsTable::GetHeader(int) { return QStringLiteral("Phasing Data"); }

QString TUtdfPhasingsTable::GetTableStartString(int Index) {
  return Index == 0 ? QStringLiteral("[Phases]") : QString();
}

void TUtdfPhasingsTable::SaveToStringList(QStringList& Lines, TUtdfIntersection* UtdfIntersection, int Index) {
  TUtdfLineBuffer lines;
  SaveToLines(lines, UtdfIntersection, Index);
  Lines += lines.ToStringList();
}

void TUtdfPhasingsTable::SaveToLines(TUtdfLineBuffer& Lines, TUtdfIntersection* UtdfIntersection, int Index) {
  if (!UtdfIntersection || UtdfIntersection->PhasingData.empty()) return;
  // A node run by another node's controller writes nothing; the phases appear once, under the
  // controlling node.
  if (UtdfIntersection->GetControllingIntersection() != UtdfIntersection) return;
  const std::vector<TUtdfPhaseData>& phases = UtdfIntersection->PhasingData;
  const size_t written = std::min<size_t>(phases.size(), kPhasingsMaxPhases);
  for (const PhasingRecord& r : kPhasingRecords) {
    if (std::none_of(phases.begin(), phases.end(),
                     [&r](const TUtdfPhaseData& ph) { return !phaseAbsent(ph) && phasingWritten(r, ph); }))
      continue;
    // The row buffer is a member reused for every row, so two saves must not run on the same table
    // object at once.
    TUtdfRow& cells = row_;
    BeginRow(cells, *UtdfIntersection);
    PutString(cells, UTDFColumns[kRecordName], QLatin1String(r.Name));
    for (size_t k = 0; k < written; ++k) {
      const TUTDFColumnRecord& c = UTDFColumns[kD1 + k];
      const TUtdfPhaseData& ph = phases[k];
      // Cells are placed by column, so a gap shifts nothing: with phases 1, 2 and 4, D3 stays
      // empty and phase 4 is still in D4.
      if (phaseAbsent(ph)) continue;
      switch (r.Kind) {
        case PhasingKind::BRP:
          PutByteArray(cells, c, SINoSign, ph.BarrierRingPosition);
          break;
        case PhasingKind::Byte:
          PutNumber(cells, c, 0, FormatFlag(FFSuppressZeroes), DPNever, ph.*r.Byte);
          break;
        case PhasingKind::StartEnd:
          // Zeros are not suppressed, since 0 is a real point in the cycle for a phase to start or
          // end.
          PutNumber(cells, c, 0, 0, DPSometimes, ph.*r.Seconds);
          break;
        case PhasingKind::Yellow:
        case PhasingKind::AllRed: {
          // An empty cell stands for the network default, not for zero.
          const float v = ph.*r.Seconds;
          // With a default of 1, a value of 0 is written as 0; with a default of 0 it is left
          // empty. A nonzero value is written even when it equals the default.
          PutNumber(cells, c, 0, v == phasingDefault(r.Kind) ? FormatFlag(FFSuppressZeroes) : 0,
                                DPSometimes, v);
          break;
        }
        default:
          PutNumber(cells, c, 0, FormatFlag(FFSuppressZeroes), DPSometimes, ph.*r.Seconds);
          break;
      }
    }
    cells.AppendTo(Lines);
  }
}
