#pragma once
// The network geometry of the UTDF nodes: the separate "Layout" table (node
// rows with their legs) and the "[Nodes]" and "[Links]" sections of the
// combined file (node rows; link records, one column per direction of travel).
#include <cstdint>
#include <set>

#include "utdf/UtdfBasicTable.h"

class TUtdfLayoutTable : public TUtdfBasicTable {
 public:
  enum ColumnIndex {
    kType = 1,
    kX,
    kY,
    kZ,
    kIntName,
    kDescription,
    kCBD,
    kLongitude,
    kLatitude,
    kRecordName,
    kFirstLeg,                                            // "NID", "NName", "SID", ... "NWName"
    kFirstLink = kFirstLeg + 2 * kApproachDirectionCount  // "NB" to "NW"
  };

  TUtdfLayoutTable();

  QString GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) override;
  QString SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) override;
  bool IsHeaderLine(const QString& DataLine) override;
  void MapUTDFColumnsFromDefault(int Index) override;
  void LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& UtdfIntersection) override;
  QString GetHeader(int Index) override;
  QString GetTableStartString(int Index) override;
  // Index 0: the node row; Index 1: the link records, after every leg's
  // upstream node ID has been set from the opposite leg.
  void SaveToStringList(QStringList& Lines, TUtdfIntersection* UtdfIntersection, int Index) override;
  void SaveToLines(TUtdfLineBuffer& Lines, TUtdfIntersection* UtdfIntersection, int Index) override;
  bool LoadFromFile(const QString& FileName) override;
  bool LoadFromNewStringList(const QStringList& Lines, const QString& FileName = QString()) override;

 private:
  // The IDs of the node rows read: a second row of one ID is damage (two
  // nodes under one ID mix their legs, and the arteries rolled out of them
  // run in circles).
  std::set<int32_t> nodeRows_;

  void loadLinkRecord(TUtdfDataLine& Line, TUtdfIntersection& Node, int Record);
  void loadNodeRow(TUtdfDataLine& Line, TUtdfIntersection& Node);
  void saveNodeRow(TUtdfLineBuffer& Lines, TUtdfIntersection& Node);
  void saveLinkRecords(TUtdfLineBuffer& Lines, TUtdfIntersection& Node);
};

// Whether the program's parameters (coordinates among them) go into UTDF exports.
bool CorvantaInUTDF();
