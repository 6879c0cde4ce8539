#pragma once
// What the documents library asks of the program's windows beyond the open
// and save road: the pastes of later subsystems and the windows an undo
// brings back (installed by InstallDocuments).
#include "documents/NetworkClipboard.h"
#include "documents/UndoOperations.h"

class TShellClipboardPaste : public IClipboardPasteServices {
 public:
  bool PasteTemplate(TStream& stream, TDiagramRoute* route) override;
  // Pasted coordinates go to the document's intersections, or, in an empty
  // document, become dots to build arteries from.
  void PasteText(const QString& text, bool insubstantialDocument) override;
};

class TShellUndoOperationWindows : public IUndoOperationServices {
 public:
  void ShowOutlineOnTop() override;
  bool OutlineIsActiveView() override;
  QString DockLayout() override;
  void RestoreDiagramWindowPlaces(const QString& layout, const std::vector<int>& indexes) override;
  void ReopenNetworkView(const QString& layout) override;
  int FocusDiagram() override;
  void RestoreFocusDiagram(int index) override;
};

// Installs both, once.
void InstallDocumentWindowServices();
