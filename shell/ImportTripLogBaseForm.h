#pragma once
// The common window of the tabular imports: the format lists, the header
// and data grids, the field menu on the data grid's captions, the presets
// list and the check on OK. It shows a TTripLogImportTable that a loader
// subclass fills; the readers use the table after OK.
#include <QDialog>
#include <memory>

#include "triplog/TripLogImportTable.h"

class QComboBox;
class QHBoxLayout;
class QMenu;
class QTableView;
class QSplitter;
class QAction;
class TImportHeaderModel;
class TImportDataModel;

class TImportTripLogBaseForm : public QDialog {
  Q_OBJECT
 public:
  // Takes the table; restores the stored settings of its kind (the window
  // position and the mapping) and builds the field menu.
  explicit TImportTripLogBaseForm(std::unique_ptr<TTripLogImportTable> table, QWidget* parent = nullptr);
  ~TImportTripLogBaseForm() override;

  TTripLogImportTable& Table() { return *Table_; }
  const TTripLogImportTable& Table() const { return *Table_; }

  // Appends ": " and the file name without folder to the caption. A loader
  // subclass loads first, then calls this.
  virtual void LoadFromFile(const QString& FileName);

  // Call after the table's rows, header rows or mapping changed: resets
  // both grids and rewrites the captions (codes not offered are dropped).
  void RefreshGrids();
  // Rewrites the caption row from the mapping and sizes the columns.
  void UpdateColumnCaptions();
  // Selects "Custom" unless a preset is being applied.
  void MarkCustomPreset();

  // Widgets, for subclasses and tests.
  QComboBox* DateFormat = nullptr;
  QComboBox* TimeFormat = nullptr;
  QComboBox* TripLogTimeZone = nullptr;
  QComboBox* PresetConfiguration = nullptr;
  QTableView* HeaderGrid = nullptr;
  QTableView* DataFileGrid = nullptr;
  QMenu* TripLogPointFieldMenu = nullptr;
  // The top panel's row of controls; subclasses add theirs.
  QHBoxLayout* FileFormatControls = nullptr;

  // Opens the field menu of data column `column` (0-based) at its caption
  // and gives the menu; choosing an item maps the column.
  QMenu* OpenFieldMenu(int column);
  // The menu's item of a code, nullptr when hidden or absent.
  QAction* FieldMenuAction(int code) const;

 protected:
  // After a preset was applied: the subclass copies the table's values into
  // its own controls. The base sets the format and zone lists.
  virtual void SyncControlsFromTable();
  void done(int result) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildFieldMenu();
  void ChooseField(int code);
  void PresetConfigurationChange(int index);
  bool ConfirmMapping();
  void SaveSettings();
  void RestoreSettings();
  QString ColumnNamesValue() const;

  std::unique_ptr<TTripLogImportTable> Table_;
  TImportHeaderModel* HeaderModel_ = nullptr;
  TImportDataModel* DataModel_ = nullptr;
  QSplitter* GridSplitter_ = nullptr;
  int PopupCol_ = -1;
  bool Saved_ = false;
  bool Syncing_ = false;
};
