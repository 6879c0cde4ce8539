#pragma once
// The lane-group data of the UTDF nodes: the separate "Lanes" table and the
// "[Lanes]" section of the combined file, one line per node and record, one
// column per approach direction and lane group ("NBT" to "NWU").
#include "utdf/UtdfBasicTable.h"

class TUtdfLanesTable : public TUtdfBasicTable {
 public:
  enum ColumnIndex { kRecordName = 1, kFirstLaneGroup };

  TUtdfLanesTable();

  QString GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) override;
  QString SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) override;
  bool IsHeaderLine(const QString& DataLine) override;
  // Lane groups no node uses are not written.
  void MapUTDFColumnsFromDefault(int Index) override;
  void LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& UtdfIntersection) override;
  QString GetHeader(int Index) override;
  QString GetTableStartString(int Index) override;
  void SaveToStringList(QStringList& Lines, TUtdfIntersection* UtdfIntersection, int Index) override;
  void SaveToLines(TUtdfLineBuffer& Lines, TUtdfIntersection* UtdfIntersection, int Index) override;
};
