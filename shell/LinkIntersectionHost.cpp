/*
 * Passes the model's question about the link kind to the modal dialog, leaving kind untouched when
 * there is no main window.
 */
#include "shell/LinkIntersectionHost.h"

#include "shell/CorvantaMainForm.h"
#include "shell/NetworkEditorDialogs.h"

bool TShellLinkIntersectionHost::AskLinkTension(IntersectionLink* fromInt, IntersectionLink* toInt,
                                                TDiagramRoute* fromArtery, TDiagramRoute* toArtery, int& kind) {
  return CorvantaMainForm && ::AskLinkTension(fromInt, toInt, fromArtery, toArtery, kind, CorvantaMainForm);
}
