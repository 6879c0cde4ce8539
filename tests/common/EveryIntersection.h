#pragma once
// Every intersection of the document as the diagram file writes it, for
// tests that check an undo gives back each one byte for byte.
#include <QByteArray>
#include <string>
#include <vector>

#include "appbase/StreamRecords.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"

// Every intersection's static and timing plan records, in diagram and
// artery order: what a command that must change no timing compares.
inline QByteArray intersectionRecordBytes() {
  QByteArray bytes;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const TIntersectionParameters& p = *n->IntersectionParameters;
      bytes.append(reinterpret_cast<const char*>(&p.Static), sizeof p.Static);
      for (const TIntersectTimingPlanRecord& plan : p.TimingPlan)
        bytes.append(reinterpret_cast<const char*>(&plan), sizeof plan);
    }
  return bytes;
}

// In diagram and artery order.
inline std::vector<QByteArray> everyIntersection() {
  std::vector<QByteArray> out;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      TDiagramLoadingParser parser;
      parser.SetCurrentDiagram(route, n);
      TMemoryStream stream;
      parser.SaveIntersectInStream(stream);
      out.push_back(stream.Memory());
    }
  }
  return out;
}

// The names of the intersections whose bytes differ, for the failure message.
inline std::string differing(const std::vector<QByteArray>& a, const std::vector<QByteArray>& b) {
  if (a.size() != b.size()) return "the intersection counts differ";
  std::string out;
  size_t i = 0;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i)
      if (a[i] != b[i])
        out += (Diagrams().At(d)->GetCaption() + QStringLiteral(" ") + n->IntersectionParameters->NameOfIntAndID() +
                QStringLiteral("; "))
                   .toStdString();
  return out;
}
