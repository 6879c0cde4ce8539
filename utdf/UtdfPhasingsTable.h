#pragma once
// The per-phase controller settings of the UTDF nodes: the separate "Phasing"
// table and the "[Phases]" section of the combined file, alike in layout: one
// line per node and setting, one column per phase ("D1" to "D32").
#include "utdf/UtdfBasicTable.h"

class TUtdfPhasingsTable : public TUtdfBasicTable {
 public:
  enum ColumnIndex { kRecordName = 1, kD1 };

  TUtdfPhasingsTable();

  QString GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) override;
  QString SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) override;
  bool IsHeaderLine(const QString& DataLine) override;
  void MapUTDFColumnsFromDefault(int Index) override;
  // Lengthens the node's phase list to every mapped phase column; a blank
  // cell leaves its value. Records whether maximum and actuated greens came.
  void LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& UtdfIntersection) override;
  QString GetHeader(int Index) override;
  QString GetTableStartString(int Index) override;
  void SaveToStringList(QStringList& Lines, TUtdfIntersection* UtdfIntersection, int Index) override;
  void SaveToLines(TUtdfLineBuffer& Lines, TUtdfIntersection* UtdfIntersection, int Index) override;
};
