#pragma once
// The dated traffic counts of the UTDF nodes: the separate "Volume" table,
// one line per node and count with its date, time and one column per
// approach direction and lane group. Only counts inside the volume window
// (UtdfVolumeFromDate to UtdfVolumeToDate) are kept. The combined file has
// no volume section.
//
// Dates and times are read and written in the user's short date format and
// time separator (FormatSettings, taken from the locale at creation; numbers
// keep "." as their decimal point).
#include "utdf/UtdfBasicTable.h"

// At most this many counts are kept from one file; more mark it as damaged.
inline constexpr qsizetype kMaxUtdfVolumeCounts = 1000000;

class TUtdfVolumeTable : public TUtdfBasicTable {
 public:
  enum ColumnIndex { kDate = 1, kTime, kFirstLaneGroup };

  TUtdfVolumeTable();

  bool ShowedConvertErrMsg = false;
  TDateTime DateInHeader = 0;

  QString GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) override;
  QString SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) override;
  bool IsHeaderLine(const QString& DataLine) override;
  void MapUTDFColumnsFromDefault(int Index) override;
  void LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& UtdfIntersection) override;
  // Empties every node's counts first: a file replaces all counts.
  bool LoadFromFile(const QString& FileName) override;
  // Only empties every node's counts: the combined file has none.
  bool LoadFromNewStringList(const QStringList& Lines, const QString& FileName = QString()) override;
  QString GetHeader(int Index) override;
  QString GetTableStartString(int Index) override;
  void SaveToStringList(QStringList& Lines, TUtdfIntersection* UtdfIntersection, int Index) override;

 private:
  qsizetype counts_ = 0;
};

// Empties the counts of every node.
void ClearUtdfVolumeCounts();
// "hhmm" (or "hmm", "mm") as a time of day, with Separator between hours and
// minutes as the count files are read; false when it is none.
bool UtdfMilitaryTimeOfDay(const QString& Text, QChar Separator, TDateTime& Time);
