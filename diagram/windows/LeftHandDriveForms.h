#pragma once
// The left-hand-drive wording of forms: every text a form shows (captions,
// hints, list and combo-box items) names the turns as a left-hand-drive
// user knows them. Forms are written in right-hand-drive wording and pass
// themselves through here once, when they are built.
class QWidget;

// Mirrors the control's texts and those of every control inside it, by the
// document's drive rule (nothing changes under right-hand drive).
void AdjustChildrenForLeftHandDrive(QWidget* Control);

// The same for a whole form, when the document drives on the left.
void AdjustFormForLeftHandDriveIfNeeded(QWidget* Form);
