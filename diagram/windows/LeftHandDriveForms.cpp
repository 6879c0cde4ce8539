/*
 * Passes the texts of a widget tree through LeftHandDriveString when the document drives on the
 * left; otherwise both functions return before touching a widget.
 */
#include "diagram/windows/LeftHandDriveForms.h"

#include "model/DocumentContext.h"
#include "model/MovementNames.h"
#include "platform/widgets/TextMirroring.h"

void AdjustChildrenForLeftHandDrive(QWidget* Control) {
  const bool leftHand = DocumentContext::instance().LeftHandDrive;
  if (!leftHand) return;
  AdjustChildrenTexts(Control, [](const QString& text) { return LeftHandDriveString(text, false, true); });
}

void AdjustFormForLeftHandDriveIfNeeded(QWidget* Form) {
  if (DocumentContext::instance().LeftHandDrive) AdjustChildrenForLeftHandDrive(Form);
}
