/*
 * Imports a shapefile as a trip log: a modal window shows its rows under their field names, and OK
 * passes the filled table on to the trip-log reader. Loading fills the table first, then redraws
 * the grids, copies the table's choices into the controls and last extends the caption. The header
 * grid follows the data grid's scrolling and column widths through signals, not the other way
 * round.
 */
#include "shell/ImportTripLogShpForm.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>

#include "platform/MessageSink.h"
#include "triplog/TripLogTableImport.h"

namespace {
constexpr int kShapeImportHelpContext = 200;
}

TImportTripLogShapeForm::TImportTripLogShapeForm(bool Positions, QWidget* parent)
    : TImportTripLogBaseForm(std::make_unique<TTripLogShapeImportTable>(Positions), parent) {
  if (Positions) {
    setWindowTitle(QStringLiteral("Import Geographic Positions"));
    for (QLabel* l : findChildren<QLabel*>())
      if (l->buddy() == DateFormat || l->buddy() == TimeFormat || l->buddy() == TripLogTimeZone) l->hide();
    // The lists themselves are members, but their captions are not, so the captions are found
    // through the buddy each label points to.
    for (QWidget* w : std::initializer_list<QWidget*>{DateFormat, TimeFormat, TripLogTimeZone}) w->hide();
  }
  // The field names stay above their data columns.
  connect(DataFileGrid->horizontalScrollBar(), &QScrollBar::valueChanged, HeaderGrid->horizontalScrollBar(),
          &QScrollBar::setValue);
  connect(DataFileGrid->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int width) { HeaderGrid->setColumnWidth(column, width); });
}

void TImportTripLogShapeForm::LoadFromFile(const QString& FileName) {
  QString error;
  if (!ShapeTable().LoadFromFile(FileName, error)) {
    MessageRequest request;
    request.text = error;
    request.type = mtError;
    request.buttons = btn(mbOK) | btn(mbHelp);
    request.helpContext = kShapeImportHelpContext;
    messageSink().ask(request);
    return;
  }
  RefreshGrids();
  // The automatic mapping may have chosen the zone and the date format.
  SyncControlsFromTable();
  // The widths are copied outright once here. The smaller column count bounds the loop because the
  // two models need not agree on it.
  for (int c = 0; c < DataFileGrid->model()->columnCount() && c < HeaderGrid->model()->columnCount(); ++c)
    HeaderGrid->setColumnWidth(c, DataFileGrid->columnWidth(c));
  TImportTripLogBaseForm::LoadFromFile(FileName);
}

int ReadTripLogFromShapeFile(const QString& FileName, QWidget* Parent) {
  TImportTripLogShapeForm form(false, Parent);
  form.LoadFromFile(FileName);
  // LoadFromFile returns nothing, so a failed load is recognised by the state of the table, and
  // the window is then not shown.
  if (form.ShapeTable().ShapeFileName.isEmpty() || form.ShapeTable().DataRowCount() == 0) return 0;
  if (form.exec() != QDialog::Accepted) return 0;
  return ImportTripLogFromTable(form.ShapeTable(), TLUnverifiedShapeFileImport, QFileInfo(FileName).completeBaseName());
}
