#pragma once
// Answers the "Link Intersections" dialog of the linking command: the kind a
// test chooses, or cancelled. The test installs it (SetLinkIntersectionHost)
// and puts the null object back.
#include "appbase/IntersectionRecords.h"
#include "model/LinkIntersections.h"

struct LinkTensionAnswer : ILinkIntersectionHost {
  int Kind = LTOffsetOnly;
  bool Accept = true;
  int Asked = 0;
  bool AskLinkTension(IntersectionLink*, IntersectionLink*, TDiagramRoute*, TDiagramRoute*, int& kind) override {
    ++Asked;
    if (!Accept) return false;
    kind = Kind;
    return true;
  }
};
