#pragma once
// "Merge Selected UTDF Data": which kinds of data of a combined UTDF file are
// merged into the open document. An item is enabled (and checked) only when
// the file holds the section that carries its data.
#include <QDialog>
#include <QString>

#include "utdf/UtdfDataLine.h"

class QListWidget;
class QPushButton;

class TUTDFMergedDataForm : public QDialog {
  Q_OBJECT
 public:
  // The items in their order.
  enum Item { TimingsItem, PhasingsItem, LanesItem, LayoutItem, VolumeItem, kItemCount };

  TUTDFMergedDataForm(QWidget* owner, const QString& FileName);

  QListWidget* UtdfDataCheckListBox;
  QPushButton* MergeBtn;
  QPushButton* CancelBtn;
  QString FFileName;
  // The result, set when the dialog closes.
  TFileTableLoadedSet FFileTablesPrecluded = 0;

  void FormCreate();
  void FormClose();
  void done(int r) override;
};

// The tables a chooser with these items checked (and enabled) precludes:
// unchecked or disabled items, and the node and link tables with the layout.
TFileTableLoadedSet PrecludedUtdfTables(const bool (&Usable)[TUTDFMergedDataForm::kItemCount]);
