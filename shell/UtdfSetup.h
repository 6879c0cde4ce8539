#pragma once
// The UTDF dialogs wired into the program: the file-set dialog's command, the
// merge chooser of the UTDF merge, the count chooser of the intersection
// editor; the conversions' questions and warnings are the UTDF conversion host's.
#include <QString>

class QWidget;
class TCorvantaMainForm;
class TDiagramRoute;
struct TPseudoStaticIntersectRecord;

// The UTDF merge's "Merge Selected UTDF Data" dialog over the main window:
// false on Cancel, else the tables left out. Without the main window nothing
// is asked: every table is merged.
bool ChooseUTDFTables(const QString& fileName, int& tablesPrecluded);
// The intersection editor's count chooser of a turning-movement-count file:
// lists its counts and, on OK, sets the working copy's volumes from the
// checked ones; false when the file cannot be read.
bool ReadTurningMovementCounts(QWidget* owner, const QString& fileName, TDiagramRoute* route,
                               TPseudoStaticIntersectRecord& workingCopy);
// File > "&Import/Export UTDF 2.1 ...": the file-set dialog, modal.
void UtdfFilesTransferExecute(TCorvantaMainForm& form);
