#pragma once
// The UTDF dialogs wired into the program: the file-set dialog's command, the
// merge chooser of the UTDF merge, the count chooser of the intersection
// editor and the conversions' questions and warnings.
class TCorvantaMainForm;

// Part of the UTDF install: reaches the main window when called.
void InstallUtdfWindows();
// File > "&Import/Export UTDF 2.1 ...": the file-set dialog, modal.
void UtdfFilesTransferExecute(TCorvantaMainForm& form);
