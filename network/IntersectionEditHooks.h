#pragma once
// What the intersection editor's validation and apply need of the program
// above them: geography of measured positions and dialogs.
// Each empty slot has the effect written beside it. The bands an apply
// changed go out as a notice (ChangeNotifier().DiagramChanged, Bands).
#include <QString>
#include <QStringList>
#include <functional>

#include "appbase/IntersectionRecords.h"

class TDiagramRoute;
struct IntersectionLink;

// The downstream copies of an apply, each with its own undo operation.
// Positions: every intersection's network position (an apply that lays the
// artery out again). Orientation: every intersection after the edited one,
// whole, with its linked instances. Artery: the diagram's own records (the
// arterial forward direction taken from the intersection).
enum class TDownstreamUndoKind { Speed, Lanes, DownStreamCapacity, Volumes, Positions, Orientation, Artery };

struct IntersectionEditHooks {
  // Recomputes node's average position, extent and tolerance; false when it
  // has no usable measurement. Empty: no intersection counts as measured.
  std::function<bool(const TDiagramRoute& route, IntersectionLink* node)> AverageGPSPosition;
  // The warning about other intersections with node's ID far away from it;
  // empty text for none. Empty slot: no warning.
  std::function<QString(TDiagramRoute* route, IntersectionLink* node)> CommonIDGeographicWarning;
  // The straight-line distance offers; false ends the validation. Empty: nothing offered.
  std::function<bool(TDiagramRoute* route, IntersectionLink* node, bool exiting)> CheckStraightLineDistances;
  // The list of findings with the question below it (Yes/No, Help with the
  // context); true on Yes. Empty: the message sink asks with the list as detail.
  std::function<bool(const QStringList& lines, const QString& question, int helpContext)> ShowFindings;
  // "Increment ID Downstream" with its text; true on Yes with the signed
  // step (negative for decreasing IDs). Empty: no numbering is offered.
  std::function<bool(const QString& text, int& signedStep)> AskIDIncrement;

  static constexpr int kSlotCount = 5;
  template <class V>
  void ForEachSlot(V&& v) const {
    v("AverageGPSPosition", AverageGPSPosition);
    v("CommonIDGeographicWarning", CommonIDGeographicWarning);
    v("CheckStraightLineDistances", CheckStraightLineDistances);
    v("ShowFindings", ShowFindings);
    v("AskIDIncrement", AskIDIncrement);
  }
};
IntersectionEditHooks& IntersectionEditServices();
