/*
 * Both imports load a modal form, and only when the user accepts it does its table go to
 * ReadCoordinatesTable; a false result means that call was never made.
 */
#include "shell/CoordinateImportDialogs.h"

#include "gps/WaypointList.h"
#include "shell/CorvantaMainForm.h"
#include "shell/ImportTripLogShpForm.h"
#include "shell/ImportTripLogTxtForm.h"

bool TShellCoordinateImportDialogs::ImportCoordinatesText(const QStringList& Lines, const QString& FileName) {
  TImportTripLogTxtForm form(true, CorvantaMainForm);
  if (!FileName.isEmpty()) form.setWindowTitle(form.windowTitle() + QStringLiteral(" - ") + FileName);
  form.LoadFromStrings(Lines);
  if (form.exec() != QDialog::Accepted) return false;
  ReadCoordinatesTable(form.Table(), QString::fromLatin1(kImportedFromCoordinateFile));
  return true;
}

bool TShellCoordinateImportDialogs::ImportCoordinatesShapeFile(const QString& FileName) {
  TImportTripLogShapeForm form(true, CorvantaMainForm);
  form.LoadFromFile(FileName);
  // Tested before the form is shown: without a shapefile name or any data rows, the import ends
  // with false and the user sees no dialog.
  if (form.ShapeTable().ShapeFileName.isEmpty() || form.ShapeTable().DataRowCount() == 0) return false;
  if (form.exec() != QDialog::Accepted) return false;
  ReadCoordinatesTable(form.Table(), QString::fromLatin1(kImportedFromShapeFile));
  return true;
}
