#pragma once
// The timing plans of the UTDF nodes: the separate "Timing" table (one line
// per node and plan) and the "[Timeplans]" section of the combined file (one
// line per node and value, one plan per node).
#include "utdf/UtdfBasicTable.h"

class TUtdfTimingsTable : public TUtdfBasicTable {
 public:
  enum ColumnIndex { kPlanID = 1, kCL, kOff, kLD, kRef, kClr, kS1, kRecordName = kS1 + 32, kData };

  TUtdfTimingsTable();

  int32_t RecordNameCol = kRecordName;

  QString GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) override;
  // Also takes the file's form from its extension.
  QString SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) override;
  bool IsHeaderLine(const QString& DataLine) override;
  void MapUTDFColumnsFromDefault(int Index) override;
  void LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& UtdfIntersection) override;
  // Both empty every node's plan list first: a table replaces all plans.
  bool LoadFromFile(const QString& FileName) override;
  bool LoadFromNewStringList(const QStringList& Lines, const QString& FileName = QString()) override;
  QString GetHeader(int Index) override;
  QString GetTableStartString(int Index) override;
  void SaveToStringList(QStringList& Lines, TUtdfIntersection* UtdfIntersection, int Index) override;
  void SaveToLines(TUtdfLineBuffer& Lines, TUtdfIntersection* UtdfIntersection, int Index) override;

 private:
  void loadSeparateLine(TUtdfDataLine& Line, TUtdfIntersection& Node);
  void loadCombinedLine(TUtdfDataLine& Line, TUtdfIntersection& Node);
  void saveSeparate(TUtdfLineBuffer& Lines, TUtdfIntersection& Node);
  void saveCombined(TUtdfLineBuffer& Lines, TUtdfIntersection& Node);
};

// Empties the plan list of every node.
void ClearUtdfTimingPlans();
