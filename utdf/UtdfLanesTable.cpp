/*
 * Reads and writes the table that holds a node's lane group data, one record per line with the
 * lane groups of the directions as columns. On reading, the record name is turned into a field and
 * an index, and the mapped cells of the line go into the lane group, the link of its direction or
 * the node itself. On writing, a fixed list of records is walked twice over the lane groups: a
 * first scan decides whether the line is wanted, a second pass fills its cells. Both ways share
 * the helpers that map a field to its member in the lane data. The file flavor in the shared state
 * must be set beforehand, since it decides speed units on reading and which records are written.
 */
#include "utdf/UtdfLanesTable.h"

#include <algorithm>
#include <limits>

#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfTableNames.h"

namespace {

// The records, in the order they are written. Numbered records (Phase1 to
// Phase4, DetectPos1 to DetectPos6, ...) are one field with an index.
enum LanesField : uint8_t {
  lfLanes,
  lfShared,
  lfWidth,
  lfStorage,
  lfTaper,
  lfStLanes,
  lfGrade,
  lfSpeed,
  lfFirstDetect,
  lfLastDetect,
  lfController,
  lfPhase,
  lfPermPhase,
  lfDetectPhase,
  lfIdealFlow,
  lfLostTime,
  lfLostTimeAdjust,
  lfSatFlow,
  lfSatFlowPerm,
  lfAllowRTOR,
  lfSatFlowRTOR,
  lfHeadwayFact,
  lfVolume,
  lfPeds,
  lfBicycles,
  lfPHF,
  lfGrowth,
  lfHeavyVehicles,
  lfBusStops,
  lfParking,
  lfMidblock,
  lfDistance,
  lfTravelTime,
  // Up Node and Dest Node are recognised by name on reading, but their cells are not stored and
  // kLanesWritten has no entry for them.
  lfUpNode,
  lfDestNode,
  lfEnterBlocked,
  lfExtendPhase,
  lfSwitchPhase,
  lfRightChanneled,
  lfAlignment,
  lfCBD,
  lfRightRadius,
  lfAddLanes,
  lfTurningSpeed,
  lfNumDetects,
  lfDetectPos,
  lfDetectSize,
  lfDetectExtend,
  lfDetectType,
  lfDetectQueue1,
  lfDetectDelay1,
  lfFieldCount
};

// Ties a complete record name to its field. A numbered record belongs in kLanesStems instead,
// where the digit is split off.
struct LanesNamedRecord {
  const char* Name;
  LanesField Field;
};

// The names compared first, in the reader's order.
constexpr LanesNamedRecord kLanesNames[] = {
    {"Lanes", lfLanes},
    {"Shared", lfShared},
    {"StLanes", lfStLanes},
    {"Width", lfWidth},
    {"Storage", lfStorage},
    {"Grade", lfGrade},
    {"Speed", lfSpeed},
    {"FirstDetect", lfFirstDetect},
    {"LastDetect", lfLastDetect},
    {"Controller", lfController},
    {"IdealFlow", lfIdealFlow},
    {"LostTime", lfLostTime},
    {"SatFlow", lfSatFlow},
    {"SatFlowPerm", lfSatFlowPerm},
    {"SatFlowRTOR", lfSatFlowRTOR},
    {"HeadwayFact", lfHeadwayFact},
    {"Volume", lfVolume},
    {"Peds", lfPeds},
    {"Bicycles", lfBicycles},
    {"PHF", lfPHF},
    {"Growth", lfGrowth},
    {"HeavyVehicles", lfHeavyVehicles},
    {"BusStops", lfBusStops},
    {"Midblock", lfMidblock},
    {"Distance", lfDistance},
    {"TravelTime", lfTravelTime},
    {"Parking", lfParking},
    {"Up Node", lfUpNode},
    {"Dest Node", lfDestNode},
    {"Taper", lfTaper},
    {"Lost Time Adjust", lfLostTimeAdjust},
    {"Allow RTOR", lfAllowRTOR},
    {"Right Channeled", lfRightChanneled},
    {"Right Radius", lfRightRadius},
    {"Add Lanes", lfAddLanes},
    {"Alignment", lfAlignment},
    {"CBD", lfCBD},
    {"Enter Blocked", lfEnterBlocked},
    {"Turning Speed", lfTurningSpeed},
    {"ExtendPhase", lfExtendPhase},
    {"SwitchPhase", lfSwitchPhase},
    {"numDetects", lfNumDetects},
    {"DetectQueue1", lfDetectQueue1},
    {"DetectDelay1", lfDetectDelay1},
};

// A numbered record name without its last digit. The index counts from zero while the name counts
// from one, so with 4 entries "Phase4" is index 3 and still accepted.
struct LanesStem {
  const char* Stem;
  LanesField Field;
  // Has to match the length of the array behind the field, because the accessors index that array
  // with k without a check of their own.
  int Entries;  // the index must stay below this
};
// The reader takes its index limit from here and the writer its number of lines, so a changed
// count affects both. Stems are compared whole, so "PermPhase1" cannot be taken for "Phase".
constexpr LanesStem kLanesStems[] = {
    {"Phase", lfPhase, 4},
    {"PermPhase", lfPermPhase, 4},
    {"DetectPhase", lfDetectPhase, 4},
    {"DetectPos", lfDetectPos, kUtdfDetectors},
    {"DetectSize", lfDetectSize, kUtdfDetectors},
    {"DetectType", lfDetectType, kUtdfDetectors},
    {"DetectExtend", lfDetectExtend, kUtdfDetectors},
};

// The writer's order; combined-only records marked.
struct LanesWrittenRecord {
  // A field without an entry in this list is never written, even if the reader stores it, so a new
  // record needs an entry here as well as a name above.
  LanesField Field;
  bool CombinedOnly;
};
constexpr LanesWrittenRecord kLanesWritten[] = {
    {lfLanes, false},         {lfShared, false},      {lfWidth, false},       {lfStorage, false},
    {lfTaper, true},          {lfStLanes, false},     {lfGrade, false},       {lfSpeed, false},
    {lfFirstDetect, false},   {lfLastDetect, false},  {lfController, false},  {lfPhase, false},
    {lfPermPhase, false},     {lfDetectPhase, false}, {lfIdealFlow, false},   {lfLostTime, false},
    {lfLostTimeAdjust, true}, {lfSatFlow, false},     {lfSatFlowPerm, false}, {lfAllowRTOR, false},
    {lfSatFlowRTOR, false},   {lfHeadwayFact, false}, {lfVolume, false},      {lfPeds, false},
    {lfBicycles, false},      {lfPHF, false},         {lfGrowth, false},      {lfHeavyVehicles, false},
    {lfBusStops, false},      {lfParking, false},     {lfMidblock, false},    {lfDistance, false},
    {lfTravelTime, false},    {lfEnterBlocked, true}, {lfExtendPhase, true},  {lfSwitchPhase, true},
    {lfRightChanneled, true}, {lfAlignment, true},    {lfCBD, true},          {lfRightRadius, true},
    {lfAddLanes, true},       {lfTurningSpeed, true}, {lfNumDetects, true},   {lfDetectPos, true},
    {lfDetectSize, true},     {lfDetectExtend, true}, {lfDetectType, true},   {lfDetectQueue1, true},
    {lfDetectDelay1, true},
};

// The reverse of lanesFieldOf: index k counts from zero, so lfDetectPos with k = 5 gives
// "DetectPos6". For a plain record k is ignored.
QString lanesRecordName(LanesField f, int k) {
  for (const LanesStem& s : kLanesStems)
    if (s.Field == f) return QStringLiteral("%1%2").arg(QLatin1String(s.Stem)).arg(k + 1);
  for (const LanesNamedRecord& r : kLanesNames)
    if (r.Field == f) return QLatin1String(r.Name);
  // Reached by a field that has neither a stem nor a plain name.
  return QString();
}

// How many lines the record can take up for one node; a plain record has a single one.
int lanesEntries(LanesField f) {
  for (const LanesStem& s : kLanesStems)
    if (s.Field == f) return s.Entries;
  return 1;
}

// The field a record name reads; false for a name of no record, and for a
// numbered name whose index lies beyond the field's entries.
bool lanesFieldOf(const QString& name, LanesField& field, int& k) {
  // Plain names leave the index at zero, so callers can pass k on to the accessors without asking
  // which kind of record it is.
  k = 0;
  // Whole names go first, so "DetectQueue1" and "DetectDelay1" are found as plain records despite
  // their trailing digit.
  for (const LanesNamedRecord& r : kLanesNames)
    if (name.compare(QLatin1String(r.Name), Qt::CaseInsensitive) == 0) {
      field = r.Field;
      return true;
    }
  // The lines below take the last character, which an empty name does not have.
  if (name.isEmpty()) return false;
  const QString stem = name.left(name.size() - 1);
  // A single character is the index: "Phase3" gives 2, "Phase0" gives -1 and "Phase5" gives 4,
  // both refused below. "Phase12" leaves the stem "Phase1", which matches nothing.
  const int index = name.back().unicode() - u'1';
  for (const LanesStem& s : kLanesStems)
    if (stem.compare(QLatin1String(s.Stem), Qt::CaseInsensitive) == 0) {
      // Returning before field and k are set keeps an index outside the array from reaching the
      // accessors.
      if (index < 0 || index >= s.Entries) return false;
      field = s.Field;
      k = index;
      return true;
    }
  return false;
}

// Points into l at the 32-bit member of the field, or returns null if the field has none. This and
// the two accessors below claim separate fields, so callers may try them in turn. The pointer
// lasts no longer than l, and k must be below lanesEntries(f).
int32_t* lanesInteger(TUtdfLanesData& l, LanesField f, int k) {
  switch (f) {
    case lfLanes:
      return &l.Lanes;
    case lfShared:
      return &l.Shared;
    case lfStLanes:
      return &l.StLanes;
    case lfIdealFlow:
      return &l.IdealFlow;
    case lfSatFlow:
      return &l.SatFlow;
    case lfSatFlowPerm:
      return &l.SatFlowPerm;
    case lfSatFlowRTOR:
      return &l.SatFlowRTOR;
    case lfVolume:
      return &l.Volume;
    case lfPeds:
      return &l.Peds;
    case lfBicycles:
      return &l.Bicycles;
    case lfGrowth:
      return &l.Growth;
    case lfHeavyVehicles:
      return &l.HeavyVehicles;
    case lfBusStops:
      return &l.BusStops;
    case lfMidblock:
      return &l.Midblock;
    case lfAddLanes:
      return &l.AddLanes;
    case lfNumDetects:
      return &l.numDetects;
    case lfDetectType:
      return &l.DetectType[size_t(k)];
    // Also taken by fields that need handling of their own, such as lfParking, lfController and
    // the link values; the callers treat those before they try the accessors.
    default:
      return nullptr;
  }
}

// Lengths are converted by the length factor; speeds by the speed factor.
float* lanesSingle(TUtdfLanesData& l, LanesField f, int k, double& factor) {
  // Set for the lengths in the first switch, then replaced before the second one, which holds the
  // fields that are not lengths. A new length must go into the first switch or it loses its
  // conversion.
  factor = kMetresPerFoot;
  switch (f) {
    case lfWidth:
      return &l.Width;
    case lfStorage:
      return &l.Storage;
    case lfTaper:
      return &l.Taper;
    case lfFirstDetect:
      return &l.FirstDetect;
    case lfLastDetect:
      return &l.LastDetect;
    case lfRightRadius:
      return &l.RightRadius;
    case lfDetectPos:
      return &l.DetectPos[size_t(k)];
    case lfDetectSize:
      return &l.DetectSize[size_t(k)];
    default:
      break;
  }
  // Zero stands for no conversion. It is also what the caller gets along with a null result.
  factor = f == lfTurningSpeed ? kKilometresPerMile : 0;
  switch (f) {
    case lfTurningSpeed:
      return &l.TurningSpeed;
    case lfLostTime:
      return &l.LostTime;
    case lfLostTimeAdjust:
      return &l.LostTimeAdjust;
    case lfHeadwayFact:
      return &l.HeadwayFact;
    case lfPHF:
      return &l.PHF;
    case lfDetectExtend:
      return &l.DetectExtend[size_t(k)];
    case lfDetectQueue1:
      return &l.DetectQueue1;
    case lfDetectDelay1:
      return &l.DetectDelay1;
    default:
      return nullptr;
  }
}

// The counterpart of lanesInteger for members of one byte, with the same demands on k and on the
// lifetime of l.
uint8_t* lanesByte(TUtdfLanesData& l, LanesField f, int k) {
  switch (f) {
    case lfPhase:
      return &l.Phase[size_t(k)];
    case lfPermPhase:
      return &l.PermPhase[size_t(k)];
    case lfDetectPhase:
      return &l.DetectPhase[size_t(k)];
    case lfAllowRTOR:
      return &l.AllowRTOR;
    case lfEnterBlocked:
      return &l.EnterBlocked;
    case lfExtendPhase:
      return &l.ExtendPhase;
    case lfSwitchPhase:
      return &l.SwitchPhase;
    case lfRightChanneled:
      return &l.RightChanneled;
    case lfAlignment:
      return &l.Alignment;
    case lfCBD:
      return &l.CBD;
    default:
      return nullptr;
  }
}

// The override bit a "*" in the record's cell sets.
uint8_t lanesOverrideBit(LanesField f) {
  // The values are separate bits, so one lane group can hold several overrides: stars on SatFlow
  // and HeadwayFact give 1 + 8 = 9. Zero means that a star on the record is not remembered.
  switch (f) {
    case lfSatFlow:
      return 1;
    case lfSatFlowPerm:
      return 2;
    case lfSatFlowRTOR:
      return 4;
    case lfHeadwayFact:
      return 8;
    case lfDistance:
      return 16;
    case lfTravelTime:
      return 32;
    default:
      return 0;
  }
}

void readLanesCell(const TUtdfDataLine& line, const TUTDFColumnRecord& c, LanesField f, int k, TUtdfIntersection& node,
                   ApproachDirectionIndex d, ApproachLaneGroupIndex g) {
  // This is access for writing, which can make a lane group the node did not have yet, even if the
  // record turns out to belong to the link.
  TUtdfLanesData& l = node.LaneData[g][d];
  // The link is shared by the lane groups of a direction, so several cells of one line can aim at
  // the same Grade, Speed, Distance or TravelTime.
  TUtdfLinkData& link = node.LayoutData.LinkData[d];
  const uint8_t bit = lanesOverrideBit(f);
  bool star = false;
  switch (f) {
    case lfGrade:
      line.GetSingleFromColumn(c, link.Grade, true, 0);
      return;
    case lfSpeed:
      // Separate tables: as read, the import converts metric speeds
      // afterwards. The combined file's units are known before its tables,
      // and its links need not give the speeds again.
      line.GetSingleFromColumn(c, link.Speed, true,
                               UtdfState().UtdfFileFlavor == kUtdfCombinedFile ? kKilometresPerMile : 0);
      return;
    case lfDistance:
      // Leaves the switch instead of returning, so that a star reaches the test at the end. The
      // value goes to the link, but the override bit is kept with the lane group of this cell.
      star = line.GetSingleFromColumn(c, link.Distance, true, kMetresPerFoot);
      break;
    case lfTravelTime:
      star = line.GetSingleFromColumn(c, link.TravelTime, true, 0);
      break;
    case lfController: {
      int32_t id = 0;
      line.GetIntegerFromColumn(c, id, star);
      // An ID of zero or below leaves the node's controller as it was. The intersections are told
      // of the change after the new ID is in place.
      if (id > 0) {
        node.ControllerID = id;
        UtdfIntersections().PlansChanged();
      }
      return;
    }
    case lfParking: {
      bool decimal = false;
      const double v = line.GetNumberFromColumn(c, decimal, star);
      // Parking uses -1 for no parking lane, so a missing value and any negative number end up the
      // same, while 0 stays a value of its own.
      if (!UtdfValuePresent(v) || v < 0) {
        l.Parking = -1;
        return;
      }
      // Checked before the cast because converting a double beyond the range of the integer is
      // undefined: 2147483647 passes, 2147483648 throws with the column attached.
      if (v > double(std::numeric_limits<int32_t>::max()))
        throw EColumnInvalid(QStringLiteral("The number %1 is too large.").arg(FloatToStr(v)), c);
      l.Parking = int32_t(Round(v));
      return;
    }
    case lfUpNode:
    case lfDestNode:
      return;
    default:
      // The member's type picks the reading call, since the accessors answer null for fields that
      // are not theirs. Byte cells report no star, and no byte field has an override bit.
      if (int32_t* i = lanesInteger(l, f, k)) {
        line.GetIntegerFromColumn(c, *i, star);
      } else if (uint8_t* b = lanesByte(l, f, k)) {
        line.GetByteFromColumn(c, *b);
      } else {
        double factor = 0;
        if (float* s = lanesSingle(l, f, k, factor)) star = line.GetSingleFromColumn(c, *s, false, factor);
      }
      break;
  }
  // Bits are added and not removed here: a cell without a star leaves the lane group's earlier
  // overrides standing.
  if (star && bit) l.OverrideParameters |= bit;
}

// Whether a lane group with lanes asks for the record's line.
bool lanesConditionHolds(LanesField f, int k, const TUtdfLanesData& l, const TUtdfLinkData& link) {
  // The cases listed are link values, which the accessors do not know, or need a test of their
  // own; the remaining fields are judged by their value after the switch.
  switch (f) {
    case lfSpeed:
      return link.Speed > 0;
    case lfDistance:
      return link.Distance > 0;
    case lfTravelTime:
      return link.TravelTime > 0;
    case lfParking:
      return l.Parking > 0;
    case lfPhase:
      return l.Phase[size_t(k)] != 0;
    case lfPermPhase:
      return l.PermPhase[size_t(k)] != 0;
    case lfDetectPhase:
      return l.DetectPhase[size_t(k)] != 0;
    case lfLostTimeAdjust:
      // Compared with zero instead of tested for being positive, because an adjustment may be
      // negative: -1 asks for the line too.
      return l.LostTimeAdjust != 0;
    case lfDetectPos:
      // Detectors beyond the lane group's count do not ask for a line, even with values left in
      // the arrays. With numDetects = 2, DetectPos1 and DetectPos2 can be asked for, DetectPos3
      // not.
      return k < l.numDetects && l.DetectPos[size_t(k)] > 0;
    case lfDetectSize:
      return k < l.numDetects && l.DetectSize[size_t(k)] > 0;
    case lfDetectExtend:
      return k < l.numDetects && l.DetectExtend[size_t(k)] > 0;
    case lfDetectType:
      return k < l.numDetects && l.DetectType[size_t(k)] > 0;
    default:
      break;
  }
  // The accessors want a lane group they may change, and l is const. Their pointers aim into this
  // copy and are used while it lives.
  TUtdfLanesData copy = l;
  if (int32_t* i = lanesInteger(copy, f, k)) return *i > 0;
  if (uint8_t* b = lanesByte(copy, f, k)) return *b != 0;
  double factor = 0;
  if (float* s = lanesSingle(copy, f, k, factor)) return *s > 0;
  return false;
}

// Empties the three phase arrays of a node's lane groups and leaves the other lane data alone.
void clearLanePhases(TUtdfLaneTable& lanes) {
  const TUtdfLaneTable& read = lanes;  // a lane group not yet made stays unmade
  for (size_t g = 0; g < kApproachLaneGroupCount; ++g)
    for (size_t d = 0; d < kApproachDirectionCount; ++d) {
      const TUtdfLanesData& l = read[g][d];
      // Tested through the const view, so that the access for writing below happens just for lane
      // groups that hold a phase.
      if (IsByteArrayEmpty(l.Phase) && IsByteArrayEmpty(l.PermPhase) && IsByteArrayEmpty(l.DetectPhase)) continue;
      TUtdfLanesData& w = lanes[g][d];
      w.Phase = {};
      w.PermPhase = {};
      w.DetectPhase = {};
    }
}

}  // namespace

TUtdfLanesTable::TUtdfLanesTable() {
  DefaultFileNameAppendage = QStringLiteral("_Lanes");
  // Column 0 already comes from the base class. The record name must be added next and the lane
  // groups last, because kRecordName and kFirstLaneGroup address the columns by position.
  UTDFColumns[0].ColWidth = 5;
  TUTDFColumnRecord name;
  name.ColLabel = QStringLiteral("RecordName");
  name.ColWidth = 17;
  UTDFColumns.push_back(name);
  AddUtdfLaneGroupColumns(UTDFColumns, 5);
  ClearUTDFColumnNumbers();
}

QString TUtdfLanesTable::GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) {
  return GetUtdfTableFileName(*this, BaseName, FileNames.LanesTableFileName);
}

QString TUtdfLanesTable::SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) {
  return SetUtdfTableFileName(*this, BaseName, FileNames.LanesTableFileName);
}

// A line counts as header until the column titles with "RecordName" appear. Data lines lack that
// word as well, so the answer has meaning only up to the title line.
bool TUtdfLanesTable::IsHeaderLine(const QString& DataLine) {
  return !DataLine.contains(QStringLiteral("RecordName"), Qt::CaseInsensitive);
}

// The base class has to map the columns first, as the suppression is applied to the result.
void TUtdfLanesTable::MapUTDFColumnsFromDefault(int Index) {
  TUtdfBasicTable::MapUTDFColumnsFromDefault(Index);
  SuppressUTDFColumnsWithNoLaneGroups(true);
}

// Takes one line, which is one record of one node, so a node's data builds up over many calls.
void TUtdfLanesTable::LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& UtdfIntersection) {
  // The phases of a node's lanes are the file's, once it gives the node lanes:
  // a merge starts from the nodes of the last export, whose lane groups
  // without lanes may hold phases the writer never wrote.
  if (!(UtdfIntersection.FileTableLoaded & TableBit(IsLanesTableLoaded))) clearLanePhases(UtdfIntersection.LaneData);
  // Set after the test above, so that the phases are cleared at the node's first line alone.
  // Clearing at each line would let "Phase2" wipe what "Phase1" had just stored.
  UtdfIntersection.FileTableLoaded |= TableBit(IsLanesTableLoaded);
  LanesField field = lfLanes;
  int k = 0;
  // An unknown record name is passed over without an error, though the node already counts as
  // having lane data.
  if (!lanesFieldOf(UtdfDataLine.GetColumnText(UTDFColumns[kRecordName]), field, k)) return;
  // Direction by direction, lane groups in the order T, L, R, L2, R2, U (the
  // order of the columns): the first lane group of a direction with a link
  // value decides it.
  for (size_t i = kFirstLaneGroup; i < UTDFColumns.size(); ++i) {
    const TUTDFColumnRecord& c = UTDFColumns[i];
    // A column number of zero marks a column the file does not have, so its lane group keeps what
    // it holds.
    if (c.ColNumber == 0) continue;
    readLanesCell(UtdfDataLine, c, field, k, UtdfIntersection, c.ApproachDirection, c.ApproachLaneGroup);
  }
  // The lanes and phases the caches were built from may have changed.
  const uint8_t cached = UtdfIntFlag(ifCommonLaneDataMade) | UtdfIntFlag(ifUniquePhasesTested);
  // Resets the caches if the lane total or either flagged cache has been made, which spares the
  // reset on the following lines of the same node.
  if (UtdfIntersection.FGrandTotalLanes >= 0 || (UtdfIntersection.UtdfIntFlags & cached))
    UtdfIntersection.ResetCaches();
}

QString TUtdfLanesTable::GetHeader(int) { return QStringLiteral("Lane Group Data"); }

QString TUtdfLanesTable::GetTableStartString(int Index) { return Index == 0 ? QStringLiteral("[Lanes]") : QString(); }

// Collects the lines in a buffer of its own and appends them, so what Lines already holds is kept.
void TUtdfLanesTable::SaveToStringList(QStringList& Lines, TUtdfIntersection* UtdfIntersection, int Index) {
  TUtdfLineBuffer lines;
  SaveToLines(lines, UtdfIntersection, Index);
  Lines += lines.ToStringList();
}

// Writes the node's records in the order of kLanesWritten and drops a line that no lane group asks
// for. A null node writes nothing.
void TUtdfLanesTable::SaveToLines(TUtdfLineBuffer& Lines, TUtdfIntersection* UtdfIntersection, int Index) {
  if (!UtdfIntersection) return;
  TUtdfIntersection& node = *UtdfIntersection;
  const bool combined = UtdfState().UtdfFileFlavor == kUtdfCombinedFile;
  const TUtdfIntersection* controller = node.GetControllingIntersection();
  // Read only: a lane group the node lacks is not made by writing it.
  const TUtdfLaneTable& lanes = node.LaneData;
  // With this flag a zero becomes an empty cell. Records that must show their zeros pass 0 as
  // flags instead.
  const TUtdfFormatFlagSet empty = FormatFlag(FFSuppressZeroes);
  const TDecimalPointIndex lengthDecimals = UtdfLengthDecimals();
  for (const LanesWrittenRecord& record : kLanesWritten) {
    if (record.CombinedOnly && !combined) continue;
    const LanesField f = record.Field;
    // The lines of a numbered record are judged one by one, so Phase1 and Phase3 can appear
    // without Phase2 between them.
    for (int k = 0; k < lanesEntries(f); ++k) {
      bool wanted = false;
      if (f == lfController) {
        // A node that is its own controller, or has none, gets no Controller line.
        wanted = controller && controller != &node;
      } else if (f == lfAllowRTOR) {
        // The separate table carries it where a turn on red is allowed:
        // without it a set read back lost the right turns on red and the
        // phases they were permitted in.
        wanted = combined;
        for (int g = 0; g < kApproachLaneGroupCount && !wanted; ++g)
          for (int d = 0; d < kApproachDirectionCount && !wanted; ++d)
            wanted = lanes[size_t(g)][size_t(d)].AllowRTOR > 0;
      } else if (f == lfGrade) {
        // Looks at the through lane groups alone, as these are the ones whose Grade cells are
        // filled further down.
        for (int d = 0; d < kApproachDirectionCount && !wanted; ++d)
          wanted = lanes[ALThrough][size_t(d)].Lanes > 0 && node.LayoutData.LinkData[size_t(d)].Grade > 0;
      } else {
        for (int g = 0; g < kApproachLaneGroupCount && !wanted; ++g)
          for (int d = 0; d < kApproachDirectionCount && !wanted; ++d) {
            const TUtdfLanesData& l = lanes[size_t(g)][size_t(d)];
            // A phase line is wanted by every lane group whose cell it fills:
            // a turn counted without lanes of its own runs in its phase.
            const bool asks =
                l.Lanes > 0 ||
                ((f == lfPhase || f == lfPermPhase) &&
                 (node.HasLaneGroup(ApproachDirectionIndex(d), ApproachLaneGroupIndex(g)) || l.Volume > 0)) ||
                (f == lfPhase && node.MarksLeftOutLegPhase(ApproachDirectionIndex(d), ApproachLaneGroupIndex(g))) ||
                // Pedestrians crossing a turn without lanes of its own
                // conflict with it all the same: a merge of the file
                // without the line read them as none.
                (f == lfPeds && l.Peds > 0);
            // Take a turn with Lanes 0, Volume 120 and Phase[1] = 6: it asks for Phase2, but not
            // for Phase1, whose value is zero. It does not ask for the Volume line either, which
            // needs a lane group with lanes; if another one asks, the turn's 120 is written along.
            wanted = asks && lanesConditionHolds(f, k, l, node.LayoutData.LinkData[size_t(d)]);
          }
      }
      if (!wanted) continue;

      // The row is a member reused for all lines, so BeginRow must come before any cell is put.
      TUtdfRow& cells = row_;
      BeginRow(cells, node);
      PutString(cells, UTDFColumns[kRecordName], lanesRecordName(f, k));
      for (size_t i = kFirstLaneGroup; i < UTDFColumns.size(); ++i) {
        const TUTDFColumnRecord& c = UTDFColumns[i];
        if (!IsWritten(c)) continue;
        const ApproachDirectionIndex d = c.ApproachDirection;
        const ApproachLaneGroupIndex g = c.ApproachLaneGroup;
        // Copied because the accessors need a lane group they may change, while lanes is const so
        // that reading it makes no new ones.
        TUtdfLanesData l = lanes[g][d];
        const TUtdfLinkData& link = node.LayoutData.LinkData[d];
        // Wider than having lanes, and in line with the test for phases above: a turn that asked
        // for the line must also find its cell filled.
        const bool used = node.HasLaneGroup(d, g) || l.Volume > 0 || (f == lfPhase && node.MarksLeftOutLegPhase(d, g));
        // Puts a number into the current column and marks it as overridden if the lane group holds
        // the record's bit, so that the mark set on reading is carried through to the written
        // file.
        const auto put = [&](double factor, TUtdfFormatFlagSet flags, TDecimalPointIndex decimals, double v) {
          const uint8_t bit = lanesOverrideBit(f);
          if (bit && (l.OverrideParameters & bit)) flags |= FormatFlag(FFOverridden);
          PutNumber(cells, c, factor, flags, decimals, v);
        };
        switch (f) {
          case lfController:
            // The same ID goes into each written column, as the controller belongs to the node and
            // not to a lane group.
            put(0, empty, DPNever, controller ? controller->IDNumber : 0);
            break;
          case lfShared:
            put(0, empty, DPNever, l.Lanes >= 1 && l.Shared >= 1 ? l.Shared : 0);
            break;
          case lfStLanes:
            put(0, empty, DPNever, l.Lanes >= 1 ? l.StLanes : 0);
            break;
          case lfGrade:
            // Other lane groups put nothing, which leaves their cells as BeginRow made them.
            if (g == ALThrough) put(0, empty, DPNever, l.Lanes >= 1 ? link.Grade : 0);
            break;
          case lfSpeed:
            // Repeats the link's speed in the lane groups of the direction that have lanes.
            put(kKilometresPerMile, empty, DPSometimes, l.Lanes != 0 ? link.Speed : 0);
            break;
          case lfDistance:
            put(kMetresPerFoot, empty, lengthDecimals, l.Lanes != 0 ? link.Distance : 0);
            break;
          case lfTravelTime:
            if (used) put(0, empty, DPAlways, link.TravelTime);
            break;
          case lfPhase:
          case lfPermPhase:
            put(0, empty, DPNever, used ? *lanesByte(l, f, k) : 0);
            break;
          case lfDetectPhase:
            put(0, empty, DPNever, l.Lanes >= 1 ? l.DetectPhase[size_t(k)] : 0);
            break;
          // Zeros are suppressed for negative values alone: -1 is raised to 0 and comes out empty,
          // 0 is written as "0" and 3 as "3". Reading these cells gives -1, 0 and 3 again.
          case lfParking:
            // An empty cell is no parking lane; "0" a parking lane without manoeuvres.
            put(0, l.Parking < 0 ? empty : 0, DPNever, std::max(l.Parking, 0));
            break;
          case lfAllowRTOR:
          case lfLostTime:
          case lfLostTimeAdjust:
            put(0, empty, DPSometimes,
                f == lfAllowRTOR  ? l.AllowRTOR
                : f == lfLostTime ? l.LostTime
                                  : l.LostTimeAdjust);
            break;
          case lfHeadwayFact:
          case lfPHF:
            put(0, empty, DPHundredths, f == lfPHF ? l.PHF : l.HeadwayFact);
            break;
          case lfEnterBlocked:
          case lfExtendPhase:
          case lfSwitchPhase:
          case lfRightChanneled:
          case lfAlignment:
          case lfCBD:
            // Flags of 0 keep the zeros visible. This and the two cases below are combined-only
            // records, and their cells are filled for lane groups without lanes as well.
            put(0, 0, DPSometimes, *lanesByte(l, f, k));
            break;
          case lfAddLanes:
          case lfNumDetects:
            put(0, 0, DPSometimes, *lanesInteger(l, f, k));
            break;
          case lfDetectQueue1:
          case lfDetectDelay1:
            put(0, 0, DPSometimes, f == lfDetectQueue1 ? l.DetectQueue1 : l.DetectDelay1);
            break;
          case lfTurningSpeed:
            put(kKilometresPerMile, empty, lengthDecimals, l.Lanes != 0 ? l.TurningSpeed : 0);
            break;
          case lfDetectPos:
          case lfDetectSize:
          case lfDetectExtend:
          case lfDetectType:
            if (l.Lanes > 0) {
              if (f == lfDetectType) {
                put(0, empty, DPNever, l.DetectType[size_t(k)]);
              } else {
                double factor = 0;
                // The call also sets factor, so it has to be finished before put uses it: the
                // length factor for position and size, zero for DetectExtend.
                const float v = *lanesSingle(l, f, k, factor);
                put(factor, empty, f == lfDetectExtend ? DPNever : lengthDecimals, v);
              }
            }
            break;
          default:
            if (int32_t* n = lanesInteger(l, f, k)) {
              // Whole numbers such as volumes and flows are written whether or not the lane group
              // has lanes, with zeros left empty.
              put(0, empty, DPNever, *n);
            } else {
              // Lengths of lane groups without lanes are left out.
              double factor = 0;
              if (float* s = lanesSingle(l, f, k, factor)) put(factor, empty, lengthDecimals, l.Lanes != 0 ? *s : 0);
            }
            break;
        }
      }
      // Appended once the whole row is filled; a record that was not wanted never gets this far.
      cells.AppendTo(Lines);
    }
  }
}
