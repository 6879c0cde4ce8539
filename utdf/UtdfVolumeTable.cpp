/*
 * Loads and saves dated traffic counts, one line per node and count. While a file is read,
 * IsHeaderLine does more than sort lines: it stores the count duration, the collector and a date
 * found in the header, and LoadFromDataLine starts from that date, so header lines must be passed
 * through it before the data lines. Each count widens the first and last dates in the shared unit
 * state, but only those inside the volume window are kept. Reading and writing share
 * FormatSettings, so that dates written here can be read back.
 */
#include "utdf/UtdfVolumeTable.h"

#include <QLocale>

#include "appbase/ErrorMsgUtils.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfTableNames.h"

namespace {

// Delphi's StrToTime for "h:mm": hours 0 to 23, minutes 0 to 59.
bool volumeTimeOfDay(const QString& text, QChar separator, TDateTime& time) {
  const QStringList parts = text.trimmed().split(separator);
  if (parts.size() != 2) return false;
  int values[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const QString p = parts.at(i);
    // One or two digits a part. With the digit test below this keeps out signs, blanks and empty
    // parts, which leaves only the ranges to TryEncodeTime.
    if (p.isEmpty() || p.size() > 2) return false;
    for (QChar c : p)
      if (c < u'0' || c > u'9') return false;
    values[i] = p.toInt();
  }
  return TryEncodeTime(values[0], values[1], 0, 0, time);
}

}  // namespace

void ClearUtdfVolumeCounts() {
  for (const auto& node : UtdfIntersections()) node->VolumeData.clear();
}

bool UtdfMilitaryTimeOfDay(const QString& Text, QChar Separator, TDateTime& Time) {
  QString t = Text.trimmed();
  // The last two characters are the minutes. With ":" as separator "730" becomes "7:30", "45"
  // becomes ":45" and is then padded to "0:45", and "5" ends as "00:5", five minutes past
  // midnight. An empty text ends as "000:" and is refused.
  t.insert(std::max<qsizetype>(t.size() - 2, 0), Separator);
  return volumeTimeOfDay(t.rightJustified(4, u'0'), Separator, Time);
}

TUtdfVolumeTable::TUtdfVolumeTable() {
  DefaultFileNameAppendage = QStringLiteral("_Volume");
  HasLengthColumns = false;  // seconds and counts only
  FormatSettings = FormatSettings::fromLocale(QLocale());
  FormatSettings.DecimalSeparator = u'.';  // numbers in files always carry "."
  FormatSettings.ThousandSeparator = u',';
  // Count dates are numbers in the locale's order. A locale whose short date
  // names the month or the day (the C locale's "d MMM yyyy") would write
  // dates the reader cannot take back: it gets month/day/year, the form UTDF
  // count files are commonly written in.
  const QString shortDate = FormatSettings.ShortDateFormat.toLower();
  const QChar separator = FormatSettings.DateSeparator;
  // A letter, digit or space as separator also brings the month/day/year form, even when the short
  // date itself is all numbers.
  if (shortDate.contains(QStringLiteral("mmm")) || shortDate.contains(QStringLiteral("ddd")) ||
      separator.isLetterOrNumber() || separator.isSpace()) {
    FormatSettings.ShortDateFormat = QStringLiteral("m/d/yyyy");
    FormatSettings.DateSeparator = u'/';
  }
  UTDFColumns[0].ColWidth = 6;
  // Date, Time and then the lane groups must be added in the order of ColumnIndex: the loops over
  // the volumes run from kFirstLaneGroup to the last column.
  TUTDFColumnRecord date;
  date.ColLabel = QStringLiteral("Date");
  date.ColWidth = 10;
  UTDFColumns.push_back(date);
  TUTDFColumnRecord time;
  time.ColLabel = QStringLiteral("Time");
  time.ColWidth = 5;
  UTDFColumns.push_back(time);
  AddUtdfLaneGroupColumns(UTDFColumns, 5);
  ClearUTDFColumnNumbers();
}

QString TUtdfVolumeTable::GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) {
  return GetUtdfTableFileName(*this, BaseName, FileNames.VolumeTableFileName);
}

QString TUtdfVolumeTable::SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) {
  return SetUtdfTableFileName(*this, BaseName, FileNames.VolumeTableFileName);
}

bool TUtdfVolumeTable::IsHeaderLine(const QString& DataLine) {
  TUtdfUnitState& state = UtdfState();
  qsizetype at = DataLine.indexOf(QStringLiteral("Duration:"));
  if (at >= 0) {
    // The position counts from 1: "Duration:" has 9 characters, and the extra 1 leads to the
    // character after the colon.
    state.UtdfCountDurationMinutes = GetIntegerStartingAtPos(DataLine, int(at + 9 + 1));
    return true;
  }
  if (DataLine.contains(QStringLiteral(" Minute Counts"))) {
    state.UtdfCountDurationMinutes = GetIntegerStartingAtPos(DataLine, 1);
    return true;
  }
  at = DataLine.indexOf(QStringLiteral("Collected By:"));
  if (at >= 0) {
    // Kept untrimmed, since GetHeader puts it straight after the colon again.
    state.UtdfCollectedBy = DataLine.mid(at + 13);
    return true;
  }
  const bool labels = DataLine.contains(QStringLiteral("IntID"), Qt::CaseInsensitive);
  at = DataLine.indexOf(QStringLiteral("Date"));
  // The label line names its "Date" column: it is no date header, and must
  // not discard the date a header gave.
  if (at >= 0 && !labels) {
    // Reading starts after the colon if one follows "Date", else right after the word. A colon
    // earlier in the line is ignored.
    qsizetype from = at + 4;
    const qsizetype colon = DataLine.indexOf(u':');
    if (colon >= from) from = colon + 1;
    try {
      DateInHeader =
          UtdfStrToDate(DataLine.mid(from).trimmed(), FormatSettings.ShortDateFormat, FormatSettings.DateSeparator);
      return true;
    } catch (const EConvertError&) {
      // Drops the date of an earlier header too. The line still counts as a header, because it is
      // not the label line.
      DateInHeader = 0;
    }
  }
  return !labels;
}

void TUtdfVolumeTable::MapUTDFColumnsFromDefault(int Index) {
  TUtdfBasicTable::MapUTDFColumnsFromDefault(Index);
  UTDFColumns[0].ColNumber = 3;
  UTDFColumns[kTime].ColNumber = 2;
  SuppressUTDFColumnsWithNoLaneGroups();
}

void TUtdfVolumeTable::LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& UtdfIntersection) {
  // Set before the window is tested, so a node is marked even when none of its counts is kept.
  UtdfIntersection.FileTableLoaded |= TableBit(IsVolumeTableLoaded);
  TUtdfVolumeData count;
  count.Date = DateInHeader;
  const QString date = UtdfDataLine.GetColumnText(UTDFColumns[kDate]).trimmed();
  if (!date.isEmpty()) GetDateFromLabel(date, count.Date, ShowedConvertErrMsg, DateInHeader);
  bool overridden = false;
  // A time that is no number ("x") is told below as a time, with the others.
  try {
    UtdfDataLine.GetIntegerFromColumn(UTDFColumns[kTime], count.TimeMilitary, overridden);
  } catch (const EColumnInvalid&) {
    count.TimeMilitary = 0;
  }
  // A TDateTime counts days, with the time as a fraction: 6:00 adds 0.25. A time that cannot be
  // read adds nothing, so the count is then placed at the start of its day and not dropped.
  TDateTime countTime = count.Date;
  TDateTime timeOfDay = 0;
  const QString time = UtdfDataLine.GetColumnText(UTDFColumns[kTime]);
  if (UtdfMilitaryTimeOfDay(time, FormatSettings.TimeSeparator, timeOfDay)) {
    countTime += timeOfDay;
  } else {
    QString shown = time.trimmed();
    shown.insert(std::max<qsizetype>(shown.size() - 2, 0), FormatSettings.TimeSeparator);
    SetGlobalErrorMsg(QStringLiteral("'%1' is not a valid time").arg(shown.rightJustified(4, u'0')),
                      QStringLiteral("TUtdfVolumeTable"), kUtdfDateErrorCode, kUtdfHelpContext, mtError);
    if (!ShowedConvertErrMsg) {
      ShowGlobalErrorMessage();
      ShowedConvertErrMsg = true;
    }
  }
  TUtdfUnitState& state = UtdfState();
  // 0 stands for no date yet. Both dates are updated before the window test, so they also cover
  // the counts it leaves out.
  if (state.UtdfVolumeCountsFirstDate == 0 || state.UtdfVolumeCountsFirstDate > countTime)
    state.UtdfVolumeCountsFirstDate = countTime;
  if (state.UtdfVolumeCountsLastDate == 0 || state.UtdfVolumeCountsLastDate < countTime)
    state.UtdfVolumeCountsLastDate = countTime;
  if (countTime < state.UtdfVolumeFromDate || countTime > state.UtdfVolumeToDate) return;
  state.UtdfVolumeCountsInRange = true;
  for (size_t i = kFirstLaneGroup; i < UTDFColumns.size(); ++i) {
    const TUTDFColumnRecord& c = UTDFColumns[i];
    if (c.ColNumber <= 0) continue;
    UtdfDataLine.GetIntegerFromColumn(c, count.Volume[c.ApproachLaneGroup][c.ApproachDirection], overridden);
  }
  // Counts the kept lines of all nodes together. The 1000000th is still stored; the next one
  // throws before it is added.
  if (++counts_ > kMaxUtdfVolumeCounts)
    throw EColumnInvalid(QStringLiteral("The table holds more than %1 counts.").arg(kMaxUtdfVolumeCounts));
  UtdfIntersection.VolumeData.push_back(count);
}

bool TUtdfVolumeTable::LoadFromFile(const QString& FileName) {
  ClearUtdfVolumeCounts();
  // Without this reset the counts of earlier files would use up the limit for this one.
  counts_ = 0;
  return TUtdfBasicTable::LoadFromFile(FileName);
}

bool TUtdfVolumeTable::LoadFromNewStringList(const QStringList&, const QString&) {
  ClearUtdfVolumeCounts();
  return true;
}

QString TUtdfVolumeTable::GetHeader(int) {
  const TUtdfUnitState& state = UtdfState();
  return QStringLiteral("Turning Movement Count\r\nCollected By:%1\r\n%2 Minute Counts")
      .arg(state.UtdfCollectedBy)
      .arg(state.UtdfCountDurationMinutes);
}

QString TUtdfVolumeTable::GetTableStartString(int) { return QString(); }

void TUtdfVolumeTable::SaveToStringList(QStringList& Lines, TUtdfIntersection* UtdfIntersection, int Index) {
  if (!UtdfIntersection) return;
  QString dateFormat = FormatSettings.ShortDateFormat;
  // Years are written with four digits so that the century is kept: "m/d/yy" becomes "m/d/yyyy". A
  // format that has "yyyy" already must be left alone, as each "yy" in it would be doubled.
  if (!dateFormat.contains(QStringLiteral("yyyy"), Qt::CaseInsensitive))
    dateFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"), Qt::CaseInsensitive);
  for (const TUtdfVolumeData& count : UtdfIntersection->VolumeData) {
    QStringList cells;
    TUtdfBasicTable::SaveToStringList(cells, UtdfIntersection, Index);
    PutStringInStringList(cells, UTDFColumns[kDate], FormatDateTime(dateFormat, count.Date, FormatSettings));
    // At least three digits, so 45 is written as "045" and 730 as "730"; UtdfMilitaryTimeOfDay
    // reads them back as 0:45 and 7:30.
    PutStringInStringList(cells, UTDFColumns[kTime], Format(QStringLiteral("%.3d"), {count.TimeMilitary}));
    for (size_t i = kFirstLaneGroup; i < UTDFColumns.size(); ++i) {
      const TUTDFColumnRecord& c = UTDFColumns[i];
      PutNumberInStringList(cells, c, 0, FormatFlag(FFSuppressZeroes), DPNever,
                            count.Volume[c.ApproachLaneGroup][c.ApproachDirection]);
    }
    // Joined with nothing between them, so the cells have to bring their own commas or padding.
    Lines.append(cells.join(QString()));
  }
}
