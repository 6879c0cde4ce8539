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

// Geography of measured positions and the dialogs of the validation and
// apply: one interface the program installs at start-up. Until then the null
// object answers as stated.
class IIntersectionEditHost {
 public:
  virtual ~IIntersectionEditHost() = default;
  // Recomputes node's average position, extent and tolerance; false when it
  // has no usable measurement. Null: no intersection counts as measured.
  virtual bool AverageGPSPosition(const TDiagramRoute& route, IntersectionLink* node);
  // The warning about other intersections with node's ID far away from it;
  // empty text for none. Null: no warning.
  virtual QString CommonIDGeographicWarning(TDiagramRoute* route, IntersectionLink* node);
  // The straight-line distance offers; false ends the validation. Null:
  // nothing offered (true).
  virtual bool CheckStraightLineDistances(TDiagramRoute* route, IntersectionLink* node, bool exiting);
  // The list of findings with the question below it (Yes/No, Help with the
  // context); true on Yes. Null: the message sink asks with the list as detail.
  virtual bool ShowFindings(const QStringList& lines, const QString& question, int helpContext);
  // "Increment ID Downstream" with its text; true on Yes with the signed
  // step (negative for decreasing IDs). Null: no numbering is offered.
  virtual bool AskIDIncrement(const QString& text, int& signedStep);
};
IIntersectionEditHost& IntersectionEditHost();
// nullptr puts the null object back.
void SetIntersectionEditHost(IIntersectionEditHost* host);
bool IntersectionEditHostInstalled();
