#pragma once
// The text flavour of the tabular import window: delimited text from a
// file or pasted, with the header count, separator, title line and start
// line controls; and its positions flavour, "Import Geographic Positions",
// which has no time controls.
#include <QString>

#include "shell/ImportTripLogBaseForm.h"
#include "triplog/TripLogTextTable.h"

class QLabel;
class QSpinBox;

class TImportTripLogTxtForm : public TImportTripLogBaseForm {
  Q_OBJECT
 public:
  explicit TImportTripLogTxtForm(bool Positions = false, QWidget* parent = nullptr);

  TTripLogTextImportTable& TextTable() { return static_cast<TTripLogTextImportTable&>(Table()); }

  // Loads the file and appends its name to the caption; a file that cannot
  // be read is reported in a warning box and leaves the window empty.
  void LoadFromFile(const QString& FileName) override;
  void LoadFromStrings(const QStringList& Lines);
  void LoadFromString(const QString& Text);

  QSpinBox* HeaderLineCount = nullptr;
  QComboBox* SeparatorChar = nullptr;
  QSpinBox* TripLogTitleLine = nullptr;
  QSpinBox* TripLogStartDateTimeLine = nullptr;

 protected:
  void SyncControlsFromTable() override;
  // Focus on a header line box shows its header row; leaving it clears that.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void HeaderLineCountChange(int Count);
  void SeparatorCharChange(int Index);
  void HeaderLineChange(QSpinBox* Box, int Value);
  void SelectHeaderRow(int Line);
  void loaded();

  QLabel* titleLabel_ = nullptr;
  QLabel* startLabel_ = nullptr;
  bool syncing_ = false;
};

// Shows the text import window for the file; on OK appends the trip log it
// gives (split at long pauses) with one undo step. The trip logs added; 0
// when cancelled or when no row could be read.
int ReadTripLogFromTableFile(const QString& FileName, QWidget* Parent = nullptr);
// The same for pasted text.
int ReadTripLogFromString(const QString& Text, QWidget* Parent = nullptr);
