#pragma once
// A turning-movement-count file: the counts of one intersection in periods of
// a fixed number of minutes, one column-aligned line per period, read into a
// node of the table's own. The table fills the count chooser's list of
// periods and turns the average of the checked ones into hourly volumes of
// an intersection. It is only read, never written.
#include <QStringList>
#include <memory>
#include <vector>

#include "utdf/UtdfBasicTable.h"

class TDiagramRoute;
struct TIntersectTimingPlanRecord;
struct TIntersectStaticRecord;

// At most this many periods are read from one file; more mark it as damaged.
inline constexpr qsizetype kMaxUtdfCountPeriods = 100000;

// What the count chooser's list view shows, without the window: columns and
// one row per period, each row checked or not.
struct TUtdfCountsListColumn {
  QString Caption;
  int Width = 0;
  int MinWidth = 0;
  bool Centred = true;
};
struct TUtdfCountsListSubItem {
  QString Text;
  int64_t Value = 0;  // the integer the column sorts by
};
struct TUtdfCountsListItem {
  QString Caption;
  int32_t DataKey = 0;  // the period's time of day, hhmm
  int Period = 0;       // the period's index in the node's counts
  bool Checked = true;
  std::vector<TUtdfCountsListSubItem> SubItems;
};
struct TUtdfCountsListView {
  std::vector<TUtdfCountsListColumn> Columns;
  std::vector<TUtdfCountsListItem> Items;
};

class TUtdfTMCVolumeTable : public TUtdfBasicTable {
 public:
  TUtdfTMCVolumeTable();

  TDateTime DateInHeader = 0;
  int32_t VolumeCountDuration = 0;  // minutes per period
  std::unique_ptr<TUtdfIntersection> UtdfIntersection;
  QStringList HeaderLines;  // in file order, without the title lines

  QString GetFileName(const QString& BaseName, const TUTDFFileConfiguration& FileNames) override;
  QString SetFileName(const QString& BaseName, TUTDFFileConfiguration& FileNames) override;
  bool IsHeaderLine(const QString& DataLine) override;
  // Always read column-aligned, whatever the extension. False when the file
  // was missing, locked or damaged (each reported).
  bool LoadFromFile(const QString& FileName) override;
  // The reading of LoadFromFile over lines already read.
  bool LoadFromCountLines(const QStringList& Lines, const QString& FileName);
  void LoadFromDataLine(TUtdfDataLine& UtdfDataLine, TUtdfIntersection& UtdfIntersection) override;
  // Only empties the own node's counts.
  bool LoadFromNewStringList(const QStringList& Lines, const QString& FileName = QString()) override;
  QString GetHeader(int Index) override { return QString(); }
  QString GetTableStartString(int Index) override { return QString(); }

  // One column per mapped lane group, direction totals and the total; one
  // checked row per period in the order read.
  void AddTMCsToListView(TUtdfCountsListView& CountsListView) const;
  // Sets the volumes of IntersectTimingPlan to the hourly average of the
  // checked periods (each row governs the period it was made for). False,
  // changing nothing, when the intersection's artery has no compass
  // orientation to place the file's directions by.
  bool SetData(const TUtdfCountsListView& CountsListView, const TDiagramRoute& ArtFrame,
               TIntersectTimingPlanRecord& IntersectTimingPlan, const TIntersectStaticRecord& IntersectStatic) const;

 private:
  qsizetype at_ = 0;
};
