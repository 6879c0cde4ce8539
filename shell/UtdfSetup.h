#pragma once
// The UTDF dialogs wired into the program: the file-set dialog's command, the
// merge chooser of the UTDF merge, the count chooser of the intersection
// editor and the conversions' questions and warnings.
#include <QString>

class TCorvantaMainForm;

// Part of the UTDF install: reaches the main window when called.
void InstallUtdfWindows();
// The UTDF merge's "Merge Selected UTDF Data" dialog over the main window:
// false on Cancel, else the tables left out. Without the main window nothing
// is asked: every table is merged.
bool ChooseUTDFTables(const QString& fileName, int& tablesPrecluded);
// File > "&Import/Export UTDF 2.1 ...": the file-set dialog, modal.
void UtdfFilesTransferExecute(TCorvantaMainForm& form);
