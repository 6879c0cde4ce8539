#pragma once
// What linking intersections asks of the main window, as the program answers
// it (installed by InstallModel): the "Link Intersections" dialog over the
// main window; cancelled, as the null object answers, when there is none.
#include "model/LinkIntersections.h"

class TShellLinkIntersectionHost : public ILinkIntersectionHost {
 public:
  bool AskLinkTension(IntersectionLink* fromInt, IntersectionLink* toInt, TDiagramRoute* fromArtery,
                      TDiagramRoute* toArtery, int& kind) override;
};
