#pragma once
// What the data modules need of the running program, as the program
// answers it (installed by StartCorvanta unless a test installed its own).
#include "shell/ApplicationDataModule.h"
#include "shell/VoDataModule.h"

class TShellDataModuleHost : public IVoDataModuleHost {
 public:
  bool TimerViewOn() override;
  bool GPSActive() override;
  bool PlayingBack() override;
  // Rebuilt on each walk: the pointers last until the next one.
  std::vector<ICycleTimerWindow*> DiagramWindows() override;
  ICycleTimerWindow* IntersectionEditor() override;
  // The main window opens the file as the document.
  bool FileOpenExecute(const QString& fileName) override;
  // The voice toggle is enabled only where a recognizer and its model exist.
  bool SpeechEngineProbe() override;
  bool SelectTripLogPointHint(IActiveView& view, QWidget* control, QPoint cursor, QString& header, QString& label,
                              QRect& at) override;
};

// The program's one instance.
TShellDataModuleHost& ShellDataModuleHost();

// The tutorial program as the program runs it.
class TShellApplicationHost : public IApplicationDataModuleHost {
 public:
  void StartTutorialScriptListThread() override;
  void CloseTutorialProgram() override;
};
TShellApplicationHost& ShellApplicationHost();
