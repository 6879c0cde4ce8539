/*
 * Reads the turning movement counts of one intersection and turns them into a list for choosing
 * periods and into hourly volumes. Loading splits the text into blocks of title, header lines,
 * label line and periods; header values are kept in the table, and each period is appended to the
 * table's own node with the header date current at that point. The list and the volumes are both
 * made from that node, so a file has to be loaded first. A row's period index ties the user's
 * choice back to its counts.
 */
#include "utdf/UtdfTMCVolumeTable.h"

#include <QFileInfo>
#include <algorithm>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/IntersectionRecords.h"
#include "model/DiagramRoute.h"
#include "model/LinkedSync.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfTableNames.h"
#include "utdf/UtdfText.h"

namespace {

// lineIndex counts from 0, while the message counts lines from 1.
void reportCountFileDamage(const QString& message, const QString& fileName, qsizetype lineIndex) {
  SetGlobalErrorMsg(message + QStringLiteral("\r\nUTDF file \"%1\", line %2.").arg(fileName).arg(lineIndex + 1),
                    QStringLiteral("TUtdfTMCVolumeTable"), kUtdfDamagedFileCode, kUtdfHelpContext, mtError);
}

// The artery direction whose compass heading is Compass, for an artery whose
// right-bound direction heads RightBound (both compass orientations).
DirectionIndex countsDirectionOf(ArtOrientationIndex rightBound, ArtOrientationIndex compass) {
  // Searches the table row of the artery's right-bound heading for the direction that points to
  // the wanted compass heading; without a match the right-bound direction is returned.
  for (int d = 0; d < kDirectionCount; ++d)
    if (CompassTable[rightBound][d] == compass) return DirectionIndex(d);
  return DIRight;
}

// Sum * 60 / Minutes to the nearest integer, halves away from zero, within
// what a volume field holds.
uint16_t hourlyVolume(int64_t sum, int64_t minutes) {
  // Minutes must be above 0. Adding half the divisor before dividing rounds to nearest: 50
  // vehicles in 45 minutes give (2 * 3000 + 45) / 90 = 67, where plain division would give 66. The
  // sign is taken off first because integer division cuts toward zero, and the clamp then turns a
  // negative result into 0.
  const int64_t num = sum * 60;
  int64_t q = (2 * (num < 0 ? -num : num) + minutes) / (2 * minutes);
  if (num < 0) q = -q;
  return uint16_t(std::clamp<int64_t>(q, 0, 65535));
}

}  // namespace

// Column 0 is the time and the lane groups start at 1, an order on which the loops over the
// columns rely. The column numbers are cleared because a column counts as present only once a
// label line has mapped it.
TUtdfTMCVolumeTable::TUtdfTMCVolumeTable() : UtdfIntersection(std::make_unique<TUtdfIntersection>(1)) {
  FileIsColumnAligned = true;
  HasLengthColumns = false;
  UTDFColumns[0].ColLabel = QStringLiteral("Time");  // no node-ID column: the file is one intersection's
  UTDFColumns[0].ColWidth = 5;
  AddUtdfLaneGroupColumns(UTDFColumns, 5);
  ClearUTDFColumnNumbers();
}

QString TUtdfTMCVolumeTable::GetFileName(const QString& BaseName, const TUTDFFileConfiguration&) {
  return ChooseUtdfFileName(BaseName);
}

QString TUtdfTMCVolumeTable::SetFileName(const QString& BaseName, TUTDFFileConfiguration&) {
  return ChooseUtdfFileName(BaseName);
}

// Tells whether a line belongs to the block's heading and stores its value on the way, so a later
// line of the same kind overwrites an earlier one. The order of the tests matters: a line is taken
// by the first text it contains. Title lines return early and so stay out of HeaderLines.
bool TUtdfTMCVolumeTable::IsHeaderLine(const QString& DataLine) {
  if (DataLine.contains(QStringLiteral("Turning Movement Count"))) return true;
  qsizetype at = DataLine.indexOf(QStringLiteral("Duration:"));
  if (at >= 0) {
    // The 9 skips the characters of "Duration:", and the 1 turns the index from 0 into a position
    // from 1.
    VolumeCountDuration = GetIntegerStartingAtPos(DataLine, int(at + 9 + 1));
  } else if (DataLine.contains(QStringLiteral(" Minute Counts"))) {
    VolumeCountDuration = GetIntegerStartingAtPos(DataLine, 1);
  } else if ((at = DataLine.indexOf(QStringLiteral("Collected By:"))) >= 0) {
    UtdfState().UtdfCollectedBy = DataLine.mid(at + 13);
  } else if ((at = DataLine.indexOf(QStringLiteral("Date"))) >= 0) {
    // The date starts right after the word, or after the line's first colon if that comes later,
    // so "Date: x" and "Date x" both leave "x" once trimmed.
    qsizetype from = at + 4;
    const qsizetype colon = DataLine.indexOf(u':');
    if (colon >= from) from = colon + 1;
    bool shown = false;  // a bad date is reported each time
    GetDateFromLabel(DataLine.mid(from).trimmed(), DateInHeader, shown, DateInHeader);
  } else if ((at = DataLine.indexOf(QStringLiteral("IntID"))) >= 0) {
    UtdfIntersection->IDNumber = GetIntegerStartingAtPos(DataLine, int(at + 5 + 2));
  } else {
    return false;
  }
  HeaderLines.append(DataLine);
  return true;
}

// The counts are emptied before anything can fail, so a file that cannot be read leaves none of
// the previous file's periods behind. An empty name counts as success with no counts.
bool TUtdfTMCVolumeTable::LoadFromFile(const QString& FileName) {
  UtdfIntersection->VolumeData.clear();
  if (FileName.isEmpty()) return true;
  QStringList lines;
  QString error;
  if (!QFileInfo::exists(FileName)) {
    MessageDlg(QStringLiteral("Cannot find the UTDF file\r\n\t\"%1\"\r\nSkipping file.").arg(FileName), mtConfirmation,
               btn(mbOK) | btn(mbHelp), kUtdfHelpContext);
    return false;
  }
  if (!ReadUtdfTextFile(FileName, lines, error)) {
    // The read fails alike for a file that will not open and for one above the size limit; the
    // size tells which, as only the latter is reported as damage.
    if (QFileInfo(FileName).size() > kMaxUtdfFileSize) {
      reportCountFileDamage(error, FileName, -1);
    } else {
      MessageDlg(QStringLiteral("Cannot open the UTDF file\r\n\t\"%1\"\r\nThe file may be in use by another "
                                "application.\r\nSkipping file.")
                     .arg(FileName),
                 mtConfirmation, btn(mbOK) | btn(mbHelp), kUtdfHelpContext);
    }
    return false;
  }
  return LoadFromCountLines(lines, FileName);
}

// Each pass of the outer loop reads one block, and the periods of all blocks gather in the same
// node, while the columns are mapped anew from each label line. On damage it returns false at
// once, and the periods read up to there stay in the node.
bool TUtdfTMCVolumeTable::LoadFromCountLines(const QStringList& Lines, const QString& FileName) {
  UtdfIntersection->VolumeData.clear();
  FileIsColumnAligned = true;
  TUtdfDataLineString line;
  qsizetype i = 0;
  QString text;
  const auto tooLong = [&](qsizetype at) {
    if (Lines.at(at).size() <= kMaxUtdfLineLength) return false;
    reportCountFileDamage(QStringLiteral("The line is longer than %1 characters.").arg(kMaxUtdfLineLength), FileName,
                          at);
    return true;
  };
  while (GetNextNonBlankLine(Lines, i, text)) {  // the title
    bool labelFound = false;
    while (GetNextNonBlankLine(Lines, i, text)) {
      // i already stands past the line just fetched, hence i - 1 here and in the report below.
      if (tooLong(i - 1)) return false;
      if (IsHeaderLine(text)) continue;
      labelFound = true;
      break;
    }
    // The text ended after a title or header lines, which is a normal end and not damage.
    if (!labelFound) break;
    MapUTDFColumnsFromLabels(text);
    // Lane-group columns may be absent, but without a time column the periods could not be told
    // apart in the list.
    if (UTDFColumns[0].ColNumber <= 0) {
      reportCountFileDamage(QStringLiteral("The label line of the count table has no \"Time\" column."), FileName,
                            i - 1);
      return false;
    }
    while (i < Lines.size()) {
      // i moves on before any test, so that skipping the underline cannot loop forever; at_ keeps
      // the line's index for the reports.
      at_ = i++;
      const QString& period = Lines.at(at_);
      // An empty line closes the block, and the outer loop then looks for the next title.
      if (period.isEmpty()) break;
      if (period.startsWith(u'=')) continue;  // the underline of the labels
      if (tooLong(at_)) return false;
      try {
        line.SetAsString(period);
        LoadFromDataLine(line, *UtdfIntersection);
      } catch (const EColumnInvalid& e) {
        QString where = e.message();
        if (e.ColumnNumber != 0)
          where += QStringLiteral("\r\nColumn \"%1\" (position %2).").arg(e.ColumnLabel).arg(e.ColumnNumber);
        reportCountFileDamage(where, FileName, at_);
        return false;
      }
    }
  }
  return true;
}

// Appends one period to the node. The limit is tested before appending, so exactly
// kMaxUtdfCountPeriods fit and the next one throws, which the reading loop reports as damage with
// its line.
void TUtdfTMCVolumeTable::LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& Node) {
  if (qsizetype(Node.VolumeData.size()) >= kMaxUtdfCountPeriods)
    throw EColumnInvalid(QStringLiteral("The file holds more than %1 count periods.").arg(kMaxUtdfCountPeriods));
  // SetData changes no volumes unless this bit is set.
  Node.FileTableLoaded |= TableBit(IsVolumeTableLoaded);
  TUtdfVolumeData count;
  count.Date = DateInHeader;
  bool overridden = false;
  UtdfDataLine.GetIntegerFromColumn(UTDFColumns[0], count.TimeMilitary, overridden);
  for (size_t c = 1; c < UTDFColumns.size(); ++c) {
    const TUTDFColumnRecord& col = UTDFColumns[c];
    if (col.ColNumber <= 0) continue;
    UtdfDataLine.GetIntegerFromColumn(col, count.Volume[col.ApproachLaneGroup][col.ApproachDirection], overridden);
  }
  Node.VolumeData.push_back(count);
}

bool TUtdfTMCVolumeTable::LoadFromNewStringList(const QStringList&, const QString&) {
  UtdfIntersection->VolumeData.clear();
  return true;
}

// Headings and row cells are produced by walking the same grouped columns, so cell n of a row
// belongs to heading n + 1, after the time. A direction with no mapped column must be skipped in
// both walks, or the cells would shift.
void TUtdfTMCVolumeTable::AddTMCsToListView(TUtdfCountsListView& CountsListView) const {
  CountsListView.Columns.clear();
  CountsListView.Items.clear();
  if (!UtdfIntersection) return;
  CountsListView.Columns.push_back({QStringLiteral("Time"), 60, 16, true});
  // The mapped lane-group columns of each direction, in lane-group order.
  std::array<std::vector<const TUTDFColumnRecord*>, kApproachDirectionCount> byDirection;
  for (size_t c = 1; c < UTDFColumns.size(); ++c)
    if (UTDFColumns[c].ColNumber > 0) byDirection[UTDFColumns[c].ApproachDirection].push_back(&UTDFColumns[c]);
  for (const auto& group : byDirection) {
    if (group.empty()) continue;
    for (const TUTDFColumnRecord* c : group) CountsListView.Columns.push_back({c->ColLabel, 40, 16, true});
    const QString& last = group.back()->ColLabel;
    // The direction's total is headed by its last label less one character: "NBR" gives "NB".
    CountsListView.Columns.push_back({last.left(last.size() - 1), 40, 16, true});
  }
  CountsListView.Columns.push_back({QStringLiteral("Total"), 60, 16, true});

  const QChar separator = FormatSettings.TimeSeparator;
  const std::vector<TUtdfVolumeData>& counts = UtdfIntersection->VolumeData;
  for (size_t p = 0; p < counts.size(); ++p) {
    const TUtdfVolumeData& count = counts[p];
    TUtdfCountsListItem item;
    item.DataKey = count.TimeMilitary;
    // The index, not the time, identifies the period, since two blocks may hold the same time.
    item.Period = int(p);
    // Padding to four digits puts the separator in the right place: 730 becomes "0730" and then
    // "07:30" with a colon as separator.
    item.Caption = Format(QStringLiteral("%.4d"), {count.TimeMilitary});
    item.Caption.insert(std::max<qsizetype>(item.Caption.size() - 2, 0), separator);
    int64_t total = 0;
    for (const auto& group : byDirection) {
      if (group.empty()) continue;
      int64_t direction = 0;
      for (const TUTDFColumnRecord* c : group) {
        const int32_t v = count.Volume[c->ApproachLaneGroup][c->ApproachDirection];
        item.SubItems.push_back({QString::number(v), v});
        direction += v;
      }
      item.SubItems.push_back({QString::number(direction), direction});
      total += direction;
    }
    item.SubItems.push_back({QString::number(total), total});
    CountsListView.Items.push_back(std::move(item));
  }
}

// Averages the checked periods for each compass approach and stores the result under the artery
// direction with that heading. A table without loaded counts returns true and changes nothing.
bool TUtdfTMCVolumeTable::SetData(const TUtdfCountsListView& CountsListView, const TDiagramRoute& ArtFrame,
                                  TIntersectTimingPlanRecord& IntersectTimingPlan,
                                  const TIntersectStaticRecord& IntersectStatic) const {
  if (!UtdfIntersection) return true;
  const ArtOrientationIndex rightBound = GetOrientationOfRightAt(ArtFrame.ArterialParameters, IntersectStatic);
  if (!IsCompassOrientation(rightBound)) return false;
  const TUtdfIntersection& node = *UtdfIntersection;
  if (!(node.FileTableLoaded & TableBit(IsVolumeTableLoaded))) return true;
  // Each row governs the period it was made for, whatever its time.
  std::vector<bool> checked(node.VolumeData.size(), false);
  // A period without a row stays unchecked, and a row whose index the node does not have is
  // ignored.
  for (const TUtdfCountsListItem& item : CountsListView.Items)
    if (item.Period >= 0 && size_t(item.Period) < checked.size()) checked[size_t(item.Period)] = item.Checked;
  for (int o = 0; o < 4; ++o) {
    const DirectionIndex d = countsDirectionOf(rightBound, ArtOrientationIndex(North + o));
    const TUtdfOrientationMapping& mapping = node.RectangularMapping[size_t(o)];
    for (int j = 0; j < kLaneGroupCount; ++j) {
      // The mapping names the file's lane group and approach that feed lane group j.
      const ApproachLaneGroupIndex g = mapping.ApproachLaneGroup[size_t(j)];
      int64_t sum = 0, minutes = 0;
      for (size_t p = 0; p < checked.size(); ++p)
        if (checked[p]) {
          sum += node.VolumeData[p].Volume[g][mapping.ApproachDirection];
          minutes += VolumeCountDuration;
        }
      // Two checked 15-minute periods of 20 and 25 give 45 * 60 / 30 = 90 an hour. With nothing
      // checked, or no duration read, minutes is 0: the old volume stays and no division by zero
      // occurs.
      if (minutes > 0) IntersectTimingPlan.ApproachData[d].LaneGroupData[j].Volume = hourlyVolume(sum, minutes);
    }
  }
  return true;
}
