#pragma once
// Two small table kinds over the frame, as the real ones are built: a plan
// table with one section and a node table with two.
#include "utdf/UtdfBasicTable.h"
#include "utdf/UtdfIntersection.h"

// IntID, PlanID, CL, OFFSET, LEAD and a combined-file-only MASTER.
class TTestPlanTable : public TUtdfBasicTable {
 public:
  enum { kIntID, kPlanID, kCL, kOffset, kLead, kMaster };
  TTestPlanTable() {
    DefaultFileNameAppendage = QStringLiteral("_Timing");
    add("PlanID", 8, CSUtdfBothVers);
    add("CL", 6, CSUtdfBothVers);
    add("OFFSET", 8, CSUtdfBothVers);
    add("LEAD", 6, CSUtdfBothVers);
    add("MASTER", 4, CSUtdf2006Only);
    UTDFColumns[kIntID].ColWidth = 6;
  }
  QString GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) override {
    const QString own = GetUTDFFileName(FileNames.TimingsTableFileName);
    return own.isEmpty() ? ChooseUtdfFileName(BaseName) : own;
  }
  QString SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) override {
    const QString name = ChooseUtdfFileName(BaseName);
    SetUTDFFileName(FileNames.TimingsTableFileName, name);
    return name;
  }
  bool IsHeaderLine(const QString& Line) override {
    return Line == QStringLiteral("Timing Plan Settings") || Line.startsWith(QStringLiteral("Note:"));
  }
  QString GetHeader(int) override { return QStringLiteral("Timing Plan Settings"); }
  QString GetTableStartString(int Index) override { return Index == 0 ? QStringLiteral("[Timeplans]") : QString(); }

  void LoadFromDataLine(TUtdfDataLine& Line, TUtdfIntersection& Node) override {
    const QString id = Line.GetColumnText(UTDFColumns[kPlanID]).trimmed();
    const int p = Node.GetTimingPlanWithID(id, false);
    if (p == int(Node.TimingPlan.size())) {
      Node.TimingPlan.emplace_back();
      Node.TimingPlan.back().PlanID = id;
    }
    TUtdfTimingPlan& plan = Node.TimingPlan[size_t(p)];
    Line.GetSingleFromColumn(UTDFColumns[kCL], plan.CycleLength, false, 0);
    plan.LockTimings = Line.GetSingleFromColumn(UTDFColumns[kOffset], plan.Offset, false, 0) ? 1 : 0;
    TSignIndex sign = SINoSign;
    Line.GetByteArrayFromColumn(UTDFColumns[kLead], plan.LeadingPhases, sign);
    Line.GetByteFromColumn(UTDFColumns[kMaster], plan.Master);
    Node.FileTableLoaded |= TableBit(IsTimingsTableLoaded);
  }

  void SaveToStringList(QStringList& Lines, TUtdfIntersection* Node, int Index) override {
    QStringList cells;
    TUtdfBasicTable::SaveToStringList(cells, Node, Index);
    if (!Node || Node->TimingPlan.empty()) return;
    const TUtdfTimingPlan& plan = Node->TimingPlan.front();
    PutStringInStringList(cells, UTDFColumns[kPlanID], plan.PlanID);
    PutNumberInStringList(cells, UTDFColumns[kCL], 0, FormatFlag(FFSuppressZeroes), DPSometimes, plan.CycleLength);
    PutNumberInStringList(cells, UTDFColumns[kOffset], 0, plan.LockTimings ? FormatFlag(FFOverridden) : 0, DPAlways,
                          plan.Offset);
    PutByteArrayInStringList(cells, UTDFColumns[kLead], SINoSign, plan.LeadingPhases);
    PutNumberInStringList(cells, UTDFColumns[kMaster], 0, FormatFlag(FFSuppressZeroes), DPNever, plan.Master);
    Lines.append(cells.join(QString()));
  }

 private:
  void add(const char* label, int width, ColumnScopeIndex scope) {
    TUTDFColumnRecord c;
    c.ColLabel = QString::fromLatin1(label);
    c.ColWidth = width;
    c.ColumnScope = scope;
    UTDFColumns.push_back(c);
  }
};

// IntID, NAME, X in section 0 ("[Nodes]"), IntID and STREET (the north leg's
// street) in section 1 ("[Links]").
class TTestNodeTable : public TUtdfBasicTable {
 public:
  enum { kIntID, kName, kX, kStreet };
  TTestNodeTable() {
    for (const char* label : {"NAME", "X", "STREET"}) {
      TUTDFColumnRecord c;
      c.ColLabel = QString::fromLatin1(label);
      c.ColWidth = 10;
      UTDFColumns.push_back(c);
    }
  }
  QString GetFileName(const QString& BaseName, const TUTDFFileConfiguration&) override {
    return ChooseUtdfFileName(BaseName);
  }
  QString SetFileName(const QString& BaseName, TUTDFFileConfiguration&) override {
    return ChooseUtdfFileName(BaseName);
  }
  bool IsHeaderLine(const QString& Line) override { return Line.startsWith(QStringLiteral("Node Data")); }
  QString GetHeader(int Index) override {
    return Index == 0 ? QStringLiteral("Node Data") : QStringLiteral("Node Data 2");
  }
  QString GetTableStartString(int Index) override {
    return Index == 0 ? QStringLiteral("[Nodes]") : Index == 1 ? QStringLiteral("[Links]") : QString();
  }
  void MapUTDFColumnsFromDefault(int Index) override {
    TUtdfBasicTable::MapUTDFColumnsFromDefault(Index);
    if (Index == 0) {
      UTDFColumns[kIntID].ColNumber = 1, UTDFColumns[kName].ColNumber = 2, UTDFColumns[kX].ColNumber = 3;
      UTDFColumns[kStreet].ColNumber = 0;
    } else {
      UTDFColumns[kIntID].ColNumber = 1, UTDFColumns[kStreet].ColNumber = 2;
      UTDFColumns[kName].ColNumber = UTDFColumns[kX].ColNumber = 0;
    }
  }
  void LoadFromDataLine(TUtdfDataLine& Line, TUtdfIntersection& Node) override {
    if (UTDFColumns[kName].ColNumber > 0) Node.LayoutData.Name = Line.GetLabelFromColumn(UTDFColumns[kName]);
    Line.GetSingleFromColumn(UTDFColumns[kX], Node.LayoutData.X, false, 0.3048);
    if (UTDFColumns[kStreet].ColNumber > 0)
      Node.LayoutData.LinkData[ADNorth].StreetName = Line.GetLabelFromColumn(UTDFColumns[kStreet]);
    Node.FileTableLoaded |= TableBit(UTDFColumns[kStreet].ColNumber > 0 ? IsLinksTableLoaded : IsNodesTableLoaded);
  }
  void SaveToStringList(QStringList& Lines, TUtdfIntersection* Node, int Index) override {
    QStringList cells;
    TUtdfBasicTable::SaveToStringList(cells, Node, Index);
    if (!Node) return;
    PutStringInStringList(cells, UTDFColumns[kName], StripCommas(Node->LayoutData.Name));
    PutNumberInStringList(cells, UTDFColumns[kX], 0.3048, 0, DPSometimes, Node->LayoutData.X);
    PutStringInStringList(cells, UTDFColumns[kStreet], Node->LayoutData.LinkData[ADNorth].StreetName);
    Lines.append(cells.join(QString()));
  }
};
