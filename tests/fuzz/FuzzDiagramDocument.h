// What the diagram-file fuzz targets share: a message sink and cycle chooser
// that never wait for a user, emptying the document between inputs, and the
// invariant every read must keep.
#pragma once

#include <cstdlib>

#include <QString>

#include "appbase/ErrorMsgUtils.h"
#include "documents/AgencyLogo.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "network/Annotation.h"
#include "platform/MessageSink.h"
#include "triplog/TripLogCollection.h"

namespace fuzzing {

class SilentSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

// Answers the merge's cycle question both ways in turn.
class AlternatingChooser : public TSelectCycleChooser {
 public:
  bool UseOldCycleLength(const QString&, double, double) override { return (++calls_ & 1) != 0; }

 private:
  unsigned calls_ = 0;
};

inline void resetDocument() {
  DocumentAgencyLogoSet().Clear();
  TripLogCollection().Clear();
  ClearNetworkAnnotationList();
  Diagrams().Clear();
  DocumentContext::instance().reset();
  ResetGlobalErrorStore();
}

// A read, failed or not, leaves every diagram and intersection with the
// network's number of timing plans.
inline void requireAgreeingPlanCounts() {
  const size_t plans = DocumentContext::instance().NetworkTimingPlan.size();
  for (int d = 0; d < Diagrams().Count(); ++d) {
    const TDiagramRoute* r = Diagrams().At(d);
    if (r->DiagramTimingPlan.size() != plans) std::abort();
    for (const IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (n->IntersectionParameters->TimingPlan.size() != plans) std::abort();
  }
}

}  // namespace fuzzing
