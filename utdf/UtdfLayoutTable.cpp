/*
 * Reads and writes the geometry of UTDF nodes, either as one row per node with its legs or as node
 * rows followed by link records with one column per direction. The constructor lays the columns
 * out in ColumnIndex order, and the mapping step then numbers those that the section at hand uses.
 * On reading, each line is sorted by its record name: a known one goes to loadLinkRecord, a line
 * that opens with a bare node ID to loadNodeRow. Both fill the LinkData of the same node, so legs
 * given as node columns and legs given as "Up ID" records end in one place. Saving link records
 * derives the upstream IDs from the legs' ConnectingIntID, so the legs must be final by then.
 */
#include "utdf/UtdfLayoutTable.h"

#include <limits>

#include "appbase/PreferenceRecords.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfTableNames.h"

namespace {

// The value is the index into kLayoutLinkNames and also the order in which saveLinkRecords writes
// the records. A new entry needs its name at the same place there, and either a field in
// layoutLinkSingle or cases of its own in loading and saving.
enum LayoutLinkRecord {
  llUpID,
  llLanes,
  llName,
  llDistance,
  llSpeed,
  llTime,
  llGrade,
  llMedian,
  llOffset,
  llTWLTL,
  llCrosswalkWidth,
  llMandatoryDistance,
  llMandatoryDistance2,
  llPositioningDistance,
  llPositioningDistance2,
  llCurvePtX,
  llCurvePtY,
  llCurvePtZ,
  llCount
};
// Matched without regard to letter case on reading and written exactly as spelled here.
constexpr const char* kLayoutLinkNames[llCount] = {"Up ID",
                                                   "Lanes",
                                                   "Name",
                                                   "Distance",
                                                   "Speed",
                                                   "Time",
                                                   "Grade",
                                                   "Median",
                                                   "Offset",
                                                   "TWLTL",
                                                   "Crosswalk Width",
                                                   "Mandatory Distance",
                                                   "Mandatory Distance2",
                                                   "Positioning Distance",
                                                   "Positioning Distance2",
                                                   "Curve Pt X",
                                                   "Curve Pt Y",
                                                   "Curve Pt Z"};

// The single of a link record and its unit factor; nullptr for the others.
float* layoutLinkSingle(TUtdfLinkData& l, int record, double& factor) {
  // The lengths and curve points of the first switch return with the foot factor; a record that
  // falls through gets its factor replaced below.
  factor = kMetresPerFoot;
  switch (record) {
    case llDistance:
      return &l.Distance;
    case llMedian:
      return &l.Median;
    case llCrosswalkWidth:
      return &l.CrosswalkWidth;
    case llMandatoryDistance:
      return &l.MandatoryDistance;
    case llMandatoryDistance2:
      return &l.MandatoryDistance2;
    case llPositioningDistance:
      return &l.PositioningDistance;
    case llPositioningDistance2:
      return &l.PositioningDistance2;
    case llCurvePtX:
      return &l.CurvePtX;
    case llCurvePtY:
      return &l.CurvePtY;
    case llCurvePtZ:
      return &l.CurvePtZ;
    default:
      break;
  }
  // Speed alone converts by miles. Time, grade and offset get 0, the factor the savers also pass
  // for plain counts such as the number of lanes.
  factor = record == llSpeed ? kKilometresPerMile : 0;
  switch (record) {
    case llSpeed:
      return &l.Speed;
    case llTime:
      return &l.TravelTime;
    case llGrade:
      return &l.Grade;
    case llOffset:
      return &l.LinkOffset;
    default:
      return nullptr;
  }
}

// Whether a direction's link asks for the record's line.
bool layoutLinkWanted(const TUtdfLinkData& l, int record) {
  // A record's line is written when at least one direction answers true here. Curve points are
  // tested for presence rather than for a positive value, since a coordinate may rightly be zero
  // or negative.
  switch (record) {
    case llUpID:
      return l.UpIntID > 0;
    case llLanes:
      return l.LinkLanes > 0;
    case llName:
      return !l.StreetName.isEmpty();
    case llTWLTL:
      return l.TWLTL != 0;
    case llCurvePtX:
      return UtdfValuePresent(l.CurvePtX);
    case llCurvePtY:
      return UtdfValuePresent(l.CurvePtY);
    case llCurvePtZ:
      return UtdfValuePresent(l.CurvePtZ);
    default: {
      // layoutLinkSingle takes a changeable link, hence the copy. The pointer it returns points
      // into that copy and must be read before the copy goes out of scope.
      TUtdfLinkData copy = l;
      double factor = 0;
      const float* v = layoutLinkSingle(copy, record, factor);
      return v && *v > 0;
    }
  }
}

// A row is a node row when its first field is a bare node ID.
bool isLayoutNodeID(const QString& field) {
  // Without this test an empty field would pass the loop below and count as a node ID. "12" is an
  // ID; " 12", "-3" and "12.0" are not, which is why the aligned reader trims the field first.
  if (field.isEmpty()) return false;
  for (QChar c : field)
    if (c < u'0' || c > u'9') return false;
  return true;
}

}  // namespace

bool CorvantaInUTDF() { return Preferences().DefaultParams.flag(DefaultParamRecord::CorvantaInUTDF); }

// The other methods index UTDFColumns by ColumnIndex, so the columns must be added in exactly the
// order of that enum. Column 0, the node ID, is there before the first add.
TUtdfLayoutTable::TUtdfLayoutTable() {
  DefaultFileNameAppendage = QStringLiteral("_Layout");
  UTDFColumns[0].ColWidth = 6;
  // The returned reference is used up before the next call, because growing the list may move its
  // elements.
  const auto add = [this](const QString& label, int width, ColumnScopeIndex scope) -> TUTDFColumnRecord& {
    TUTDFColumnRecord c;
    c.ColLabel = label;
    c.ColWidth = width;
    c.ColumnScope = scope;
    UTDFColumns.push_back(c);
    return UTDFColumns.back();
  };
  add(QStringLiteral("Type"), 5, CSUtdfBothVers);
  add(QStringLiteral("X"), 10, CSUtdfBothVers);
  add(QStringLiteral("Y"), 10, CSUtdfBothVers);
  add(QStringLiteral("Z"), 10, CSUtdf2006Only);
  add(QStringLiteral("IntName"), 5, CSUtdfBothVers);
  add(QStringLiteral("Description"), 5, CSUtdf2006Only);
  add(QStringLiteral("CBD"), 5, CSUtdf2006Only);
  add(QStringLiteral("Longitude"), 10, CSUtdfBothVers);
  add(QStringLiteral("Latitude"), 10, CSUtdfBothVers);
  add(QStringLiteral("RecordName"), 5, CSUtdf2006Only);
  // Each direction takes two columns, ID then name: direction d has its ID at kFirstLeg + 2 * d
  // and its name one further. For d = 1 these are kFirstLeg + 2 and kFirstLeg + 3. The loader and
  // saver rely on this arithmetic.
  for (int d = 0; d < kApproachDirectionCount; ++d)
    for (int name = 0; name <= 1; ++name) {
      TUTDFColumnRecord& c =
          add(QString::fromLatin1(name ? "%1Name" : "%1ID").arg(QLatin1String(UtdfDirectionLabels[d])), 5,
              name ? CSUtdf2_1Only : CSUtdfBothVers);
      c.ValidDirectionAndLane = true;
      c.ApproachDirection = ApproachDirectionIndex(d);
    }
  for (int d = 0; d < kApproachDirectionCount; ++d) {
    QString label = QLatin1String(UtdfDirectionLabels[d]);
    // One-letter directions become "NB" and the like, while two-letter ones such as "NW" stay as
    // they are.
    if (label.size() == 1) label += u'B';
    TUTDFColumnRecord& c = add(label, 5, CSUtdf2006Only);
    c.ValidDirectionAndLane = true;
    c.ApproachDirection = ApproachDirectionIndex(d);
  }
  ClearUTDFColumnNumbers();
}

QString TUtdfLayoutTable::GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) {
  return GetUtdfTableFileName(*this, BaseName, FileNames.LayoutTableFileName);
}

QString TUtdfLayoutTable::SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) {
  return SetUtdfTableFileName(*this, BaseName, FileNames.LayoutTableFileName);
}

bool TUtdfLayoutTable::IsHeaderLine(const QString& DataLine) {
  // True for a line that lacks "IntID", so the line of column labels is the first one to answer
  // false.
  return !DataLine.contains(QStringLiteral("IntID"), Qt::CaseInsensitive);
}

// Starts from the numbers of the base class and then takes columns out by setting their number to
// 0. The order matters: the swap at the end relies on the node ID having been given number 1 here.
void TUtdfLayoutTable::MapUTDFColumnsFromDefault(int Index) {
  TUtdfBasicTable::MapUTDFColumnsFromDefault(Index);
  UTDFColumns[0].ColNumber = 1;
  UTDFColumns[kType].ColNumber = 2;
  // Column-aligned files carry no names: this drops the intersection name, the record name and the
  // name of each leg.
  if (FileIsColumnAligned)
    for (TUTDFColumnRecord& c : UTDFColumns)
      if (c.ColLabel.endsWith(QStringLiteral("Name"))) c.ColNumber = 0;
  if (UtdfState().UtdfFileFlavor == kUtdfSeparateFiles) return;
  if (Index == 0) {
    UTDFColumns[kIntName].ColNumber = 0;
    // The node section ends before the coordinates, or just after them when the program's
    // parameters go into the export. Legs and link columns are dropped either way.
    for (size_t i = CorvantaInUTDF() ? kRecordName : kLongitude; i < UTDFColumns.size(); ++i)
      UTDFColumns[i].ColNumber = 0;
    return;
  }
  // The link section keeps the node ID, the record name and the direction columns.
  for (int i = kType; i <= kLatitude; ++i) UTDFColumns[size_t(i)].ColNumber = 0;
  for (int i = kFirstLeg; i < kFirstLink; ++i) UTDFColumns[size_t(i)].ColNumber = 0;
  // Link lines open with the record name: it takes number 1, and the node ID takes the number the
  // record name had.
  std::swap(UTDFColumns[0].ColNumber, UTDFColumns[kRecordName].ColNumber);
}

void TUtdfLayoutTable::LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& UtdfIntersection) {
  // Set for each line that arrives, even one that turns out below to be neither a link record nor
  // a node row and is passed over.
  UtdfIntersection.FileTableLoaded |= TableBit(IsLayoutTableLoaded);
  const QString name = UtdfDataLine.GetColumnText(UTDFColumns[kRecordName]);
  for (int r = 0; r < llCount; ++r)
    if (name.compare(QLatin1String(kLayoutLinkNames[r]), Qt::CaseInsensitive) == 0) {
      loadLinkRecord(UtdfDataLine, UtdfIntersection, r);
      return;
    }
  // The first field: a comma line's text up to its first comma; an aligned
  // line's first column, trimmed (its ID is padded with blanks).
  QString first;
  const TUTDFColumnRecord* atOne = nullptr;
  if (FileIsColumnAligned)
    for (const TUTDFColumnRecord& c : UTDFColumns)
      if (c.ColNumber == 1) atOne = &c;
  // An aligned table in which no column has number 1 is read like a comma line.
  if (atOne) {
    first = UtdfDataLine.GetColumnText(*atOne).trimmed();
  } else {
    const QString& line = UtdfDataLine.GetAsString();
    const qsizetype comma = line.indexOf(u',');
    // "12,0,500" gives "12"; a line without a comma is taken whole.
    first = comma < 0 ? line : line.left(comma);
  }
  if (isLayoutNodeID(first)) loadNodeRow(UtdfDataLine, UtdfIntersection);
}

// Reads one record for every direction. The record number comes from the match in
// LoadFromDataLine, so it is always below llCount.
void TUtdfLayoutTable::loadLinkRecord(TUtdfDataLine& Line, TUtdfIntersection& Node, int Record) {
  for (int d = 0; d < kApproachDirectionCount; ++d) {
    const int i = GetUTDFColumnWith(ApproachDirectionIndex(d), ALThrough);
    // An index past the end means that no column belongs to this direction.
    if (i >= int(UTDFColumns.size())) continue;
    const TUTDFColumnRecord& c = UTDFColumns[size_t(i)];
    TUtdfLinkData& link = Node.LayoutData.LinkData[size_t(d)];
    bool overridden = false;
    switch (Record) {
      case llUpID:
        // The node upstream of the d-bound link is the neighbour on the opposite side.
        Line.GetIntegerFromColumn(c, link.UpIntID, overridden);
        // An "Up ID" of 5 in the NB column makes 5 the ConnectingIntID of the southern leg, the
        // field that "SID" fills in a node row. saveLinkRecords takes the same step backwards.
        Node.LayoutData.LinkData[OppositeApproachDirection[d]].ConnectingIntID = link.UpIntID;
        break;
      case llLanes:
        Line.GetIntegerFromColumn(c, link.LinkLanes, overridden);
        break;
      case llName:
        // The single blank of an empty name is no name.
        link.StreetName = Line.GetColumnText(c).trimmed();
        break;
      case llTWLTL:
        Line.GetByteFromColumn(c, link.TWLTL);
        break;
      default: {
        double factor = 0;
        if (float* v = layoutLinkSingle(link, Record, factor)) Line.GetSingleFromColumn(c, *v, false, factor);
        // Only distance and speed records count as link data; a file that gives medians or curve
        // points alone does not set the bit.
        if (Record == llDistance || Record == llSpeed) Node.FileTableLoaded |= TableBit(IsLinksTableLoaded);
        break;
      }
    }
  }
}

bool TUtdfLayoutTable::LoadFromFile(const QString& FileName) {
  // The IDs belong to one read. Kept from an earlier one, they would make the first row of a file
  // read again look like a duplicate.
  nodeRows_.clear();
  return TUtdfBasicTable::LoadFromFile(FileName);
}

bool TUtdfLayoutTable::LoadFromNewStringList(const QStringList& Lines, const QString& FileName) {
  // This is a second way to start a read, so it needs the same fresh set as LoadFromFile.
  nodeRows_.clear();
  return TUtdfBasicTable::LoadFromNewStringList(Lines, FileName);
}

void TUtdfLayoutTable::loadNodeRow(TUtdfDataLine& Line, TUtdfIntersection& Node) {
  // The test on Scanning() comes first so that a scan records nothing; a row seen both in a scan
  // and in the load would otherwise be refused as its own duplicate. Link records never come here,
  // so they may repeat a node ID freely.
  if (!Scanning() && !nodeRows_.insert(Node.IDNumber).second)
    throw EColumnInvalid(QStringLiteral("The node ID %1 is given to a second node.").arg(Node.IDNumber),
                         UTDFColumns[0]);
  TUtdfLayoutData& layout = Node.LayoutData;
  const bool combined = UtdfState().UtdfFileFlavor == kUtdfCombinedFile;
  int32_t type = 0;
  bool overridden = false;
  Line.GetIntegerFromColumn(UTDFColumns[kType], type, overridden);
  // Later steps index tables by the node type. A roundabout (4, written by
  // other traffic tools) has no signal timing of its own here: it is read as
  // an unsignalised node, so that a network holding one can still be opened.
  if (type == kUtdfRoundaboutNodeType) type = UnsignalizedIntersection;
  // Must follow the roundabout replacement: a 4 has become an unsignalised node by now, while a 5
  // or a negative number throws. The cast below therefore only sees values between the two bounds.
  if (type < SignalizedIntersection || type > UnsignalizedIntersection)
    throw EColumnInvalid(QStringLiteral("The node type %1 is not one of 0 to 4.").arg(type), UTDFColumns[kType]);
  layout.NodeType = NodeTypeIndex(type);
  Line.GetSingleFromColumn(UTDFColumns[kX], layout.X, false, kMetresPerFoot);
  Line.GetSingleFromColumn(UTDFColumns[kY], layout.Y, false, kMetresPerFoot);
  // One coordinate alone does not place a node, so both must be present before the node data
  // counts as loaded.
  if (UtdfValuePresent(layout.X) && UtdfValuePresent(layout.Y)) Node.FileTableLoaded |= TableBit(IsNodesTableLoaded);
  // A row too short to reach the column leaves the field as it was instead of emptying it.
  const auto text = [&Line](const TUTDFColumnRecord& c, QString& field) {
    if (Line.IsColumnInBounds(c)) field = Line.GetColumnText(c);
  };
  text(UTDFColumns[kIntName], layout.Name);
  bool decimal = false;
  if (combined) {
    Line.GetSingleFromColumn(UTDFColumns[kZ], layout.Z, false, kMetresPerFoot);
    text(UTDFColumns[kDescription], layout.Description);
    const double cbd = Line.GetNumberFromColumn(UTDFColumns[kCBD], decimal, overridden);
    if (UtdfValuePresent(cbd)) {
      // Tested before the cast because converting a double outside the range of int32_t is
      // undefined: 3000000000 throws here rather than becoming an arbitrary number.
      if (std::fabs(cbd) > double(std::numeric_limits<int32_t>::max()))
        throw EColumnInvalid(QStringLiteral("The number %1 is too large.").arg(FloatToStr(cbd)), UTDFColumns[kCBD]);
      layout.CBD = int32_t(Round(cbd));
    }
    // Assigned whatever the row holds, unlike in the separate table below, where only a present
    // value replaces the old one.
    layout.Longitude = Line.GetNumberFromColumn(UTDFColumns[kLongitude], decimal, overridden);
    layout.Latitude = Line.GetNumberFromColumn(UTDFColumns[kLatitude], decimal, overridden);
    // Legs are not read from a combined node row; there they come from the link records.
    return;
  }
  // Coordinates this program wrote into a separate table come back with it.
  for (int i : {int(kLongitude), int(kLatitude)}) {
    const double v = Line.GetNumberFromColumn(UTDFColumns[size_t(i)], decimal, overridden);
    if (UtdfValuePresent(v)) (i == kLongitude ? layout.Longitude : layout.Latitude) = v;
  }
  for (int d = 0; d < kApproachDirectionCount; ++d) {
    TUtdfLinkData& link = layout.LinkData[size_t(d)];
    const TUTDFColumnRecord& id = UTDFColumns[size_t(kFirstLeg + 2 * d)];
    // An ID column that the mapping took out is skipped, so the leg keeps the neighbour it has.
    if (id.ColNumber > 0) Line.GetIntegerFromColumn(id, link.ConnectingIntID, overridden);
    text(UTDFColumns[size_t(kFirstLeg + 2 * d + 1)], link.StreetName);
  }
}

QString TUtdfLayoutTable::GetHeader(int Index) {
  if (UtdfState().UtdfFileFlavor == kUtdfSeparateFiles) return QStringLiteral("Layout Data");
  return Index == 0 ? QStringLiteral("Node Data") : QStringLiteral("Link Data");
}

QString TUtdfLayoutTable::GetTableStartString(int Index) {
  // An index past the two sections gives an empty string.
  return Index == 0 ? QStringLiteral("[Nodes]") : Index == 1 ? QStringLiteral("[Links]") : QString();
}

void TUtdfLayoutTable::SaveToStringList(QStringList& Lines, TUtdfIntersection* UtdfIntersection, int Index) {
  // Goes through SaveToLines, so both ways of saving give the same text.
  TUtdfLineBuffer lines;
  SaveToLines(lines, UtdfIntersection, Index);
  Lines += lines.ToStringList();
}

void TUtdfLayoutTable::SaveToLines(TUtdfLineBuffer& Lines, TUtdfIntersection* UtdfIntersection, int Index) {
  // A null intersection writes nothing. Any index other than 0 means link records.
  if (!UtdfIntersection) return;
  if (Index == 0)
    saveNodeRow(Lines, *UtdfIntersection);
  else
    saveLinkRecords(Lines, *UtdfIntersection);
}

void TUtdfLayoutTable::saveNodeRow(TUtdfLineBuffer& Lines, TUtdfIntersection& Node) {
  const TUtdfLayoutData& layout = Node.LayoutData;
  const TDecimalPointIndex lengthDecimals = UtdfLengthDecimals();
  // row_ is shared with saveLinkRecords; each row runs from BeginRow to AppendTo before the next
  // one begins.
  TUtdfRow& cells = row_;
  BeginRow(cells, Node);
  PutNumber(cells, UTDFColumns[kType], 0, 0, DPNever, layout.NodeType);
  PutNumber(cells, UTDFColumns[kX], kMetresPerFoot, 0, lengthDecimals, layout.X);
  PutNumber(cells, UTDFColumns[kY], kMetresPerFoot, 0, lengthDecimals, layout.Y);
  PutNumber(cells, UTDFColumns[kZ], kMetresPerFoot, 0, lengthDecimals, layout.Z);
  // A comma inside a name would start a new field in a comma line and shift every column after it.
  PutString(cells, UTDFColumns[kIntName], StripCommas(layout.Name));
  PutString(cells, UTDFColumns[kDescription], StripCommas(layout.Description));
  PutNumber(cells, UTDFColumns[kCBD], 0, 0, DPNever, layout.CBD);
  // Degrees need many decimals: 0.001 degree of latitude is already about 111 m on the ground,
  // hence the high precision whatever the length setting says.
  if (CorvantaInUTDF()) {
    const TUtdfFormatFlagSet precise = FormatFlag(FFHighPrecision);
    PutNumber(cells, UTDFColumns[kLongitude], 0, precise, DPAlways, layout.Longitude);
    PutNumber(cells, UTDFColumns[kLatitude], 0, precise, DPAlways, layout.Latitude);
  }
  for (int d = 0; d < kApproachDirectionCount; ++d) {
    const TUtdfLinkData& link = layout.LinkData[size_t(d)];
    // A leg without a neighbour holds 0, which must not be read back as a node number.
    PutNumber(cells, UTDFColumns[size_t(kFirstLeg + 2 * d)], 0, FormatFlag(FFSuppressZeroes), DPNever,
                          link.ConnectingIntID);
    PutString(cells, UTDFColumns[size_t(kFirstLeg + 2 * d + 1)], StripCommas(link.StreetName));
  }
  cells.AppendTo(Lines);
}

void TUtdfLayoutTable::saveLinkRecords(TUtdfLineBuffer& Lines, TUtdfIntersection& Node) {
  auto& links = Node.LayoutData.LinkData;
  // Changes the node itself, replacing any UpIntID read earlier. It has to finish before the loop
  // over the records, which asks for an "Up ID" line only where UpIntID is above 0. The order of
  // directions does not matter, since it reads one field and writes another.
  for (int d = 0; d < kApproachDirectionCount; ++d)
    links[size_t(d)].UpIntID = links[OppositeApproachDirection[d]].ConnectingIntID;
  const TDecimalPointIndex lengthDecimals = UtdfLengthDecimals();
  const TUtdfFormatFlagSet empty = FormatFlag(FFSuppressZeroes);
  for (int r = 0; r < llCount; ++r) {
    bool wanted = false;
    // One direction with a value is enough for a line; the other directions then get their column
    // too, blank or suppressed where they hold nothing.
    for (const TUtdfLinkData& l : links) wanted = wanted || layoutLinkWanted(l, r);
    if (!wanted) continue;
    TUtdfRow& cells = row_;
    BeginRow(cells, Node);
    PutString(cells, UTDFColumns[kRecordName], QLatin1String(kLayoutLinkNames[r]));
    for (int d = 0; d < kApproachDirectionCount; ++d) {
      const TUTDFColumnRecord& c = UTDFColumns[size_t(kFirstLink + d)];
      TUtdfLinkData l = links[size_t(d)];
      double factor = 0;
      // Null for the upstream ID, lanes, name and TWLTL records, whose cases below never use it. A
      // further record without a single needs its own case, because the default one dereferences
      // v.
      const float* v = layoutLinkSingle(l, r, factor);
      switch (r) {
        case llUpID:
          PutNumber(cells, c, 0, empty, DPNever, l.UpIntID);
          break;
        case llLanes:
          PutNumber(cells, c, 0, empty, DPNever, l.LinkLanes);
          break;
        case llName:
          // The single blank fills the column of an unnamed link; loadLinkRecord trims it back to
          // an empty name.
          PutString(cells, c, l.StreetName.isEmpty() ? QStringLiteral(" ") : StripCommas(l.StreetName));
          break;
        case llDistance:
          PutNumber(cells, c, factor, empty | FormatFlag(FFOverridden), lengthDecimals, *v);
          break;
        case llSpeed:
          // A speed read in km/h is no whole mph: written with its tenth, as
          // the Lanes table writes it, it reads back as the document holds it.
          PutNumber(cells, c, factor, empty, lengthDecimals == DPNever ? DPSometimes : lengthDecimals, *v);
          break;
        case llTime:
          PutNumber(cells, c, 0, empty, DPSometimes, *v);
          break;
        case llGrade:
          PutNumber(cells, c, 0, empty, DPNever, *v);
          break;
        case llOffset:
          if (*v <= 0)
            PutString(cells, c, QStringLiteral(" "));
          else
            PutNumber(cells, c, 0, 0, DPNever, *v);
          break;
        case llTWLTL:
          if (l.TWLTL == 0)
            PutString(cells, c, QStringLiteral(" "));
          else
            PutNumber(cells, c, 0, 0, DPNever, l.TWLTL);
          break;
        case llCurvePtX:
        case llCurvePtY:
        case llCurvePtZ:
          PutNumber(cells, c, factor, 0, lengthDecimals, *v);  // an absent point stays blank
          break;
        default:  // median, crosswalk, mandatory and positioning distances
          // Zero or less means not given for these lengths, so it is written as a blank and not as
          // a measured 0.
          if (*v <= 0)
            PutString(cells, c, QStringLiteral(" "));
          else
            PutNumber(cells, c, factor, 0, lengthDecimals, *v);
          break;
      }
    }
    // Inside the record loop: a node gives one line per wanted record, and none at all when no
    // direction holds anything.
    cells.AppendTo(Lines);
  }
}
