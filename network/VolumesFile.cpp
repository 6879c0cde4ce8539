/*
 * Converts between a plan's approach volumes and a small text file, and works out button codes and
 * arrow positions for the lanes page. Writer and reader go through the same side-to-approach and
 * column-to-group mapping, so a file written under one orientation and drive rule reads back into
 * the same lane groups under the same settings. Reading passes each line through a filter for
 * blanks and comments, then a parser that checks the numbers, and touches the plan only after all
 * four sides have succeeded.
 */
#include "network/VolumesFile.h"

#include <QFileDevice>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "model/VoVars.h"
#include "network/IntersectionEditModel.h"
#include "platform/Delphi.h"

namespace {

constexpr const char* kVolumesSideNames[4] = {"North", "East", "South", "West"};
// Keeps each accepted count well inside the uint16_t it is stored in.
constexpr double kMaxVolumeInFile = 30000;

// The next line that is neither empty nor a comment, and its number
// (counted from 1); false at the end.
bool nextVolumesLine(QIODevice& in, bool& first, QString& line, int& number) {
  while (!in.atEnd()) {
    // Blank and comment lines are counted as well, so the number in a message is the line's place
    // in the file.
    ++number;
    QByteArray bytes = in.readLine(kMaxVolumesLineLength + 1);
    // The rest of an overlong line is passed over, not read as lines.
    while (!bytes.endsWith('\n') && !in.atEnd()) {
      const QByteArray rest = in.readLine(kMaxVolumesLineLength + 1);
      if (rest.endsWith('\n')) break;
    }
    // The mark can stand only at the start of the file; left in place, it would hide a leading
    // asterisk from the comment test.
    if (first && bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    first = false;
    while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
    // Side names are ignored and numbers are ASCII, so one codec serves
    // files with and without a byte-order mark.
    const QString text = QString::fromUtf8(bytes);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'*')) continue;
    line = text;
    return true;
  }
  return false;
}

QString volumesColumnMissing(int column, const QString& line) {
  return QStringLiteral("Column #%1 does not exist in line \r\n\t%2").arg(column).arg(line.left(75));
}

// Columns 2..4 of a data line as whole vehicles; false with the message.
bool volumesLineValues(const QString& line, int32_t values[3], QString& error) {
  // Runs of blanks, tabs and commas count as one separator, so "North, 120  450 80" gives four
  // columns, and column 2 is 120. Column 1, the side's name, is never checked: the order of the
  // lines alone decides the side.
  static const QRegularExpression separators(QStringLiteral("[ \\t,]+"));
  const QStringList columns = line.split(separators, Qt::SkipEmptyParts);
  for (int c = 0; c < 3; ++c) {
    const int column = c + 2;
    if (columns.size() < column) {
      error = volumesColumnMissing(column, line);
      return false;
    }
    const QString& text = columns.at(column - 1);
    QString number = text;
    // A D is accepted as the exponent letter, so 1D2 reads as 100. The unchanged text is kept for
    // the messages.
    number.replace(u'D', u'E').replace(u'd', u'E');
    double v = 0;
    if (!TryStrToFloat(number, v) || !std::isfinite(v)) {
      error = QStringLiteral("Invalid character \"%1\".\r\nCannot convert to number.").arg(text);
      return false;
    }
    // A count beyond what a lane group holds is a damaged file, not a value
    // to be cut down to fit.
    if (v < 0 || v > kMaxVolumeInFile + 0.5 || Round(v) > kMaxVolumeInFile) {
      error = Format(QStringLiteral("The volume %s in line \r\n\t%s\r\nis not between 0 and %d vehicles per hour."),
                     {text, line.trimmed().left(75), int(kMaxVolumeInFile)});
      return false;
    }
    values[c] = int32_t(Round(v));
  }
  return true;
}

}  // namespace

DirectionIndex ApproachFromSide(ArtOrientationIndex forward, ArtOrientationIndex side) {
  // Traffic arriving from the north heads south, so the approach sought is the one whose heading
  // is opposite to the side.
  const ArtOrientationIndex travel = OppositeOrientation[side];
  for (int d = 0; d < kDirectionCount; ++d)
    if (CompassTable[forward][d] == travel) return DirectionIndex(d);
  return DIRight;  // forward is not a compass orientation
}

LaneGroupIndex FileLeftColumnGroup(bool leftHandDrive) { return leftHandDrive ? RghtTrn : LftTrn; }
LaneGroupIndex FileRightColumnGroup(bool leftHandDrive) { return leftHandDrive ? LftTrn : RghtTrn; }

QByteArray WriteVolumesText(const TIntersectTimingPlanRecord& plan, ArtOrientationIndex forward, bool leftHandDrive) {
  // The reader strips this mark again before it looks at the first line.
  QByteArray out("\xEF\xBB\xBF");
  out += kVolumesFileHeader;
  out += "\r\n";
  for (int i = 0; i < 4; ++i) {
    const auto& groups = plan.ApproachData[ApproachFromSide(forward, kVolumesFileSides[i])].LaneGroupData;
    const QString line =
        Format(QStringLiteral("%-5s %8d %7d %5d"),
               {QString::fromLatin1(kVolumesSideNames[i]), int(groups[FileLeftColumnGroup(leftHandDrive)].Volume),
                int(groups[Thru].Volume), int(groups[FileRightColumnGroup(leftHandDrive)].Volume)});
    out += line.toUtf8();
    out += "\r\n";
  }
  return out;
}

bool IsTurningMovementCountLine(const QString& firstLine) {
  QString line = firstLine;
  // In decoded text the byte-order mark is a single character, which would make the comparison
  // fail.
  if (line.startsWith(QChar(0xFEFF))) line.remove(0, 1);
  while (line.endsWith(u'\r') || line.endsWith(u'\n')) line.chop(1);
  return line.compare(QLatin1String(kTurningMovementCountFirstLine), Qt::CaseInsensitive) == 0;
}

bool ReadVolumesText(QIODevice& in, ArtOrientationIndex forward, bool leftHandDrive, TIntersectTimingPlanRecord& plan,
                     QString& error) {
  bool first = true;
  QString line;
  int number = 0;
  // Where the fault is: the line, and the file when the device is one.
  auto where = [&in, &number](bool atLine) {
    const auto* file = qobject_cast<const QFileDevice*>(&in);
    const QString name = file ? file->fileName() : QString();
    if (name.isEmpty()) return atLine ? QStringLiteral("\r\n(line %1)").arg(number) : QString();
    return atLine ? QStringLiteral("\r\n(line %1 of \"%2\")").arg(number).arg(name)
                  : QStringLiteral("\r\n(file \"%1\")").arg(name);
  };
  // The first line that counts is taken as the header whatever it says; a file without one would
  // lose its North line here.
  if (!nextVolumesLine(in, first, line, number)) return true;  // no header
  if (in.atEnd()) return true;                                 // the header alone
  // All four lines are taken before anything is stored, so a failure leaves
  // the plan as it was.
  int32_t values[4][3] = {};
  for (int i = 0; i < 4; ++i) {
    if (!nextVolumesLine(in, first, line, number)) {
      error = QStringLiteral("The volumes file ends before the line for %1.\r\nIt needs one line for each of North, "
                             "East, South and West, in that order.")
                  .arg(QString::fromLatin1(kVolumesSideNames[i])) +
              where(false);
      return false;
    }
    if (!volumesLineValues(line, values[i], error)) {
      error += where(true);
      return false;
    }
  }
  for (int i = 0; i < 4; ++i) {
    auto& groups = plan.ApproachData[ApproachFromSide(forward, kVolumesFileSides[i])].LaneGroupData;
    groups[FileLeftColumnGroup(leftHandDrive)].Volume = uint16_t(values[i][0]);
    groups[Thru].Volume = uint16_t(values[i][1]);
    groups[FileRightColumnGroup(leftHandDrive)].Volume = uint16_t(values[i][2]);
  }
  return true;
}

std::array<int, 4> QueueButtonCodes(DirectionIndex direction, bool leftHandDrive) {
  // Left-hand drive swaps the two directions: forward under right-hand drive and reverse under
  // left-hand drive both give 1, 0, 2, 3.
  const bool forwardOrder = (direction == DIRight) != leftHandDrive;
  return forwardOrder ? std::array<int, 4>{1, 0, 2, 3} : std::array<int, 4>{2, 0, 1, 3};
}

std::array<LaneGroupIndex, 3> DriveSideLaneGroups(bool leftHandDrive) {
  return leftHandDrive ? std::array<LaneGroupIndex, 3>{LftTrn, Thru, RghtTrn}
                       : std::array<LaneGroupIndex, 3>{RghtTrn, Thru, LftTrn};
}

std::vector<TLaneArrowPlacement> LaneArrowPlacements(const TIntersectionEditValues& values,
                                                     const int approachDesignation[kDirectionCount], bool leftHandDrive,
                                                     int width, int height, int arrowWidth, int arrowHeight) {
  std::vector<TLaneArrowPlacement> arrows;
  const auto order = DriveSideLaneGroups(leftHandDrive);
  // The image follows the place in the drive-side order, not the lane group, so changing the drive
  // rule swaps the turn groups but not the pictures.
  constexpr int kImageOfPosition[3] = {2, 0, 1};
  for (int d = 0; d < kDirectionCount; ++d) {
    const auto& lanes = values.NumOfLanes[d];
    const int n = int(lanes[Thru]) + int(lanes[LftTrn]) + int(lanes[RghtTrn]);
    if (n <= 0 || approachDesignation[d] == 1) continue;
    // Top left corner of lane k, with the n lanes centred on the approach's edge of the picture.
    // For DIRight, height 100, arrow height 10 and n = 3 give y = 55, 45, 35, filling 35 to 65
    // around the middle. DILeft counts down from the top instead, and DIInto and the remaining
    // direction mirror each other in x.
    const auto at = [&](int k) -> std::pair<int, int> {
      switch (DirectionIndex(d)) {
        case DIRight:
          return {0, (height + arrowHeight * (n - 2)) / 2 - k * arrowHeight};
        case DILeft:
          return {width - arrowWidth, (height - n * arrowHeight) / 2 + k * arrowHeight};
        case DIInto:
          return {(width + (n - 2) * arrowWidth) / 2 - k * arrowWidth, height - arrowHeight};
        default:
          return {(width - n * arrowWidth) / 2 + k * arrowWidth, 0};
      }
    };
    const auto shared = [&](LaneGroupIndex g) { return g != Thru && values.Shared[d][g]; };
    int k = 0;
    for (int i = 0; i < 3; ++i) {
      const LaneGroupIndex g = order[i];
      // A shared turn adds an arrow but no lane. With no lane of its own for the first group,
      // which is shared, two through lanes and one for the last group, n is 3 and four arrows are
      // drawn: at 0, then 0 and 1, then 2. Stepping k back puts the turn arrow on the adjoining
      // through lane; the floor of 0 covers an approach where nothing was drawn yet.
      const int count = int(lanes[g]) + (shared(g) ? 1 : 0);
      for (int j = 0; j < count; ++j, ++k) {
        const auto [x, y] = at(k);
        arrows.push_back({DirectionIndex(d), kImageOfPosition[i], x, y});
      }
      // A shared lane's arrow overlaps its neighbour's.
      if ((i == 0 && shared(g)) || (i == 1 && shared(order[2]))) k = std::max(0, k - 1);
    }
  }
  return arrows;
}
