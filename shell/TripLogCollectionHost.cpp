/*
 * Passes the recording's requests on to the main window and its document commands; without a main
 * window, saving reports failure and the new-file and status requests do nothing.
 */
#include "shell/TripLogCollectionHost.h"

#include <QStatusBar>

#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/GPSCommands.h"

bool TShellTripLogCollectionHost::SaveDiagram() {
  return CorvantaMainForm && CorvantaMainForm->DocumentCommandSet &&
         CorvantaMainForm->DocumentCommandSet->SaveDiagram();
}

void TShellTripLogCollectionHost::FileNew() {
  if (CorvantaMainForm && CorvantaMainForm->DocumentCommandSet) CorvantaMainForm->DocumentCommandSet->FileNewExecute();
}

void TShellTripLogCollectionHost::ShowTripLogSaveProblem(const QString& text) {
  if (!CorvantaMainForm) return;
  // The message has no timeout, so it stays until an empty text clears it or another replaces it.
  if (text.isEmpty())
    CorvantaMainForm->statusBar()->clearMessage();
  else
    CorvantaMainForm->statusBar()->showMessage(text);
}

void TShellTripLogCollectionHost::AnimateLoggingIcon() { AnimateTripLoggingIcon(); }
