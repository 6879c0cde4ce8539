/*
 * Edits the arterial network from its outline: renaming, inserting an intersection, duplicating a
 * diagram, and listing the link kinds possible between two intersections. Intersections form a
 * chain walked through NextIntersect, with index 0 leading forward and index 1 back. Links between
 * them are stored as records of 1-based artery and intersection numbers that form rings, so an
 * insertion or a copy has to keep those numbers and rings consistent. Inserting and duplicating
 * change the records first, then set the flags for changed links and an unsaved document.
 */
#include "network/OutlineEditing.h"

#include <algorithm>
#include <cstring>

#include "documents/UndoDiagramOperations.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkIntersections.h"
#include "model/LinkedSync.h"
#include "model/NetworkEditing.h"
#include "model/VoVars.h"
#include "platform/ShortString.h"

namespace {

// Distance is measured from the previous intersection, so an insertion has to split the value held
// by the next one. The reference allows writing; node must have its parameters.
float& outlineDistanceOf(IntersectionLink* node) {
  return node->IntersectionParameters->Static.IntersectionWide.Distance;
}

// Changes the through band of the design speed in every timing plan; the other speed categories
// keep their action.
void setDesignThroughAction(IntersectionLink* node, DirectionIndex direction, BandActionIndex action) {
  for (TIntersectTimingPlanRecord& plan : node->IntersectionParameters->TimingPlan)
    plan.BandParameter[scDesignSpeed][direction][BSThrough].Action = action;
}

// The band speeds of one arterial direction, every plan, from source.
void copyBandSpeeds(IntersectionLink* target, const IntersectionLink* source, DirectionIndex direction) {
  // The plan lists may differ in length; the loop stops at the shorter, and further target plans
  // keep their speeds.
  std::vector<TIntersectTimingPlanRecord>& to = target->IntersectionParameters->TimingPlan;
  const std::vector<TIntersectTimingPlanRecord>& from = source->IntersectionParameters->TimingPlan;
  // Packed records: the speeds are copied as bytes, never through references.
  for (size_t k = 0; k < to.size() && k < from.size(); ++k)
    std::memcpy(static_cast<void*>(to[k].ApproachData[direction].ApproachWide.BandSpeed),
                static_cast<const void*>(from[k].ApproachData[direction].ApproachWide.BandSpeed),
                sizeof to[k].ApproachData[direction].ApproachWide.BandSpeed);
}

// Relies on the compass values lying together in the enumeration from North to West.
bool isCompass(ArtOrientationIndex o) { return o >= North && o <= West; }

}  // namespace

QString OutlineDiagramText(const TDiagramRoute* route) { return route ? route->GetCaption() : QString(); }

QString OutlineIntersectionText(const IntersectionLink* node) {
  if (!node || !node->IntersectionParameters) return QString();
  const TIntersectionWideStaticRecord& wide = node->IntersectionParameters->Static.IntersectionWide;
  const QString name = wide.NameOfInt.get();
  // The name is filled in last, so a percent sign in it cannot be taken for a place marker. ID 12
  // with the name Main gives "12: Main"; ID 0 gives just "Main".
  return wide.IDNumber > 0 ? QStringLiteral("%1: %2").arg(wide.IDNumber).arg(name) : name;
}

// The limit counts bytes, not characters: 62 plain letters followed by an accented letter of two
// bytes make 64, so the accented letter is dropped whole.
QString CutToNameBytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return QString::fromUtf8(utf8.left(shortstring::cutLength(utf8, kOutlineNameBytes)));
}

bool RenameOutlineIntersection(int diagramIndex, IntersectionLink* node, const QString& name) {
  if (!node || !node->IntersectionParameters) return false;
  auto& stored = node->IntersectionParameters->Static.IntersectionWide.NameOfInt;
  // The comparison uses the cut name, so a longer name whose first 63 bytes match the stored one
  // adds no undo step.
  const QString cut = CutToNameBytes(name);
  if (stored.get() == cut) return false;
  DocumentUndoList().Add(std::make_unique<TUndoRenameIntersection>(diagramIndex, node));
  stored.set(cut);
  Doc().DocumentSaved = false;
  return true;
}

bool RenameOutlineDiagram(int diagramIndex, const QString& name) {
  TDiagramRoute* route = Diagrams().At(diagramIndex);
  if (!route) return false;
  const QString cut = CutToNameBytes(name);
  // Both the caption and the short name must already match; if the two differ from each other, the
  // rename goes ahead.
  if (route->GetCaption() == cut && route->ArterialParameters.ArterialWide.ShortNameOfDiagram.get() == cut)
    return false;
  DocumentUndoList().Add(std::make_unique<TUndoRenameDiagram>(diagramIndex));
  route->SetCaption(cut);
  Doc().DocumentSaved = false;
  return true;
}

bool ClampNewIntersectionDistance(double gapFeet, double& distanceFeet) {
  const double upper = gapFeet - kMinimumOutlineDistanceFeet;
  // The negated test also rejects a gap that is not a number. A gap of 0.15 leaves an upper limit
  // of 0.05 and returns false.
  if (!(upper >= kMinimumOutlineDistanceFeet)) return false;
  // A NaN distance ends up at the minimum as well. With a gap of 100, a request of 150 becomes
  // 99.9 and one of 0 becomes 0.1.
  if (!(distanceFeet >= kMinimumOutlineDistanceFeet)) distanceFeet = kMinimumOutlineDistanceFeet;
  distanceFeet = std::min(distanceFeet, upper);
  return true;
}

IntersectionLink* AddOutlineIntersection(TDiagramRoute* route, int position, double distanceFeet) {
  const int index = Diagrams().IndexOf(route);
  if (index < 0) return nullptr;
  const int count = NumberOfIntersects(route->FirstIntersect[0]);
  position = std::clamp(position, 1, count + 1);
  // Must run before the node is added, while the lookup by position still finds the intersection
  // that will move up. Appending at count + 1 moves none, so nothing is renumbered.
  if (count >= position) IncIntersectLinks(route, IntersectPointer(index, position), 1);
  IntersectionLink* node = AddIntersectionLink(route, position, true);
  if (!node) return nullptr;

  IntersectionLink* prev = node->NextIntersect[1];
  IntersectionLink* next = node->NextIntersect[0];
  // Right-bound travel comes from the previous intersection, left-bound from the next.
  if (IntersectionLink* upstream = prev ? prev : next) copyBandSpeeds(node, upstream, DIRight);
  if (IntersectionLink* upstream = next ? next : prev) copyBandSpeeds(node, upstream, DILeft);

  if (prev && next) {
    // The total length is kept: with 500 ft before the next intersection and 200 requested, the
    // new one gets 200 and the next keeps 300. Where the gap is too small to clamp, it is halved.
    // distanceFeet matters only in this middle case.
    double d = distanceFeet;
    if (!ClampNewIntersectionDistance(outlineDistanceOf(next), d)) d = outlineDistanceOf(next) / 2;
    outlineDistanceOf(node) = float(d);
    outlineDistanceOf(next) -= float(d);
  } else if (next) {
    // The old first intersection now has a predecessor, so its distance is overwritten with the
    // fixed spacing rather than split.
    outlineDistanceOf(next) = kNewFirstIntersectionSpacingFeet;
    setDesignThroughAction(node, DIRight, BAContinue);
  } else if (prev) {
    setDesignThroughAction(node, DILeft, BAContinue);
  }

  // The spacing has changed, so an automatic horizontal scale is fitted again; a diagram without
  // that setting keeps its own.
  if (route->DiagramStatic.AutoHScale) {
    IDiagramScales& scales = DiagramScales();
    scales.ResetHScale(*route);
    scales.ResetFirstDistance(*route);
    scales.SynchronizeTheScales();
  }
  route->DgmState |= kDgmStateLayoutChanged;
  route->PathShapeChanged();
  route->RedrawDiagram();
  Doc().IntersectionLinksChanged = true;
  Doc().DocumentSaved = false;
  return node;
}

bool ArteryHasAnyExternalLinks(const TDiagramRoute* route) {
  for (int k = 0; k < kLinkTensionCount; ++k)
    if (ArteryHasExternalLinks(route, LinkTensionIndex(k))) return true;
  return false;
}

// Copies the diagram's records first, then walks the source chain and adds one counterpart per
// intersection. Links can be changed on both sides: joining a ring means rewriting the source's
// record too.
TDiagramRoute* DuplicateOutlineDiagram(TDiagramRoute* route, bool linkAll, bool copyExternalLinks) {
  const int sourceIndex = Diagrams().IndexOf(route);
  if (sourceIndex < 0) return nullptr;
  TDiagramRoute* copy = AddArterialFrameLink(false, true, true);
  if (!copy) return nullptr;
  // Link records number arteries from 1, while IndexOf counts from 0.
  const int source = sourceIndex + 1;
  const int target = Diagrams().IndexOf(copy) + 1;
  copy->DiagramStatic = route->DiagramStatic;
  copy->DiagramTimingPlan = route->DiagramTimingPlan;
  std::copy(std::begin(route->CharacterFont), std::end(route->CharacterFont), std::begin(copy->CharacterFont));
  copy->ArterialParameters = route->ArterialParameters;
  copy->SetCaption(route->GetCaption());

  int n = 0;
  for (IntersectionLink* s = route->FirstIntersect[0]; s; s = s->NextIntersect[0]) {
    ++n;
    IntersectionLink* c = AddIntersectionLink(copy, n, false);
    if (!c) break;
    TIntersectionParameters& to = *c->IntersectionParameters;
    const TIntersectionParameters& from = *s->IntersectionParameters;
    to.Static = from.Static;
    to.TimingPlan = from.TimingPlan;
    to.GPSPosition = from.GPSPosition;
    to.LeftOutPhase = from.LeftOutPhase;
    for (int k = 0; k < kLinkTensionCount; ++k) {
      // Taken by value, because the source's record may be overwritten a few lines below.
      const IntersectLinkRecord rec = s->Link(k);
      if (rec.NArtery == source) {
        // With source 2 and target 5, a record of artery 2, intersection 3 becomes artery 5,
        // intersection 3.
        c->Link(k) = MakeLinkRecord(target, rec.NIntersect);  // a ring within the artery stays within the copy
      } else if ((linkAll && k == LTEverything) || (!linkAll && copyExternalLinks)) {
        // Splices the copy in after its source. If source intersection 1 pointed to artery 3,
        // intersection 4, the copy now points there and the source points to the copy.
        c->Link(k) = rec;  // the copy follows its source in that ring
        s->Link(k) = MakeLinkRecord(target, n);
      } else {
        // A record naming its own intersection is a ring of one, meaning unlinked.
        c->Link(k) = MakeLinkRecord(target, n);
      }
    }
    // Linking all puts the copy after its source even in an everything ring
    // that stayed within the source artery (self-links included).
    if (linkAll && s->Link(LTEverything).NArtery == source) {
      // The copy takes over the old successor before the source is redirected; the other order
      // would leave the copy pointing at itself. A ring already spliced in the loop names the
      // target by now, so it is not spliced twice.
      c->Link(LTEverything) = s->Link(LTEverything);
      s->Link(LTEverything) = MakeLinkRecord(target, n);
    }
  }
  copy->ResetAnalysisRange();
  copy->DgmState |= kDgmStateLayoutChanged;
  Doc().IntersectionLinksChanged = true;
  // Waits until the whole chain is copied, since a record can name a later intersection of the
  // copy that did not exist when it was written.
  MakeIntersectionLinks();
  copy->RedrawDiagram();
  Doc().DocumentSaved = false;
  return copy;
}

// ---------------------------------------------------------------------------

std::vector<TLinkTypeEntry> LinkTypeEntries(IntersectionLink* from, IntersectionLink* to, TDiagramRoute* fromRoute,
                                            TDiagramRoute* toRoute) {
  // Candidates are collected in display order, and those that fail their test are removed at the
  // end. With a node, route or parameter set missing, just these three remain.
  std::vector<TLinkTypeEntry> entries = {{QStringLiteral("Offsets Only"), LTOffsetOnly},
                                         {QStringLiteral("All Timings"), LTTimings},
                                         {QStringLiteral("Everything"), LTEverything}};
  const bool complete =
      from && to && fromRoute && toRoute && from->IntersectionParameters && to->IntersectionParameters;
  if (complete) {
    const ArtOrientationIndex fromO =
        GetOrientationOfRightAt(fromRoute->ArterialParameters, from->IntersectionParameters->Static);
    const ArtOrientationIndex toO =
        GetOrientationOfRightAt(toRoute->ArterialParameters, to->IntersectionParameters->Static);
    // Bands can match only along one axis: crossing arteries and orientations outside the compass
    // get no band entries.
    if (isCompass(fromO) && isCompass(toO) && (fromO == toO || fromO == OppositeOrientation[toO])) {
      const bool same = fromO == toO;
      auto bandEntry = [](ArtOrientationIndex travel, LinkTensionIndex kind) {
        return TLinkTypeEntry{QString::fromLatin1(ArtOrientationNames[travel]) + QStringLiteral("bound Bands"), kind};
      };
      // The text follows the To artery's travel, the kind follows the From artery's side. If both
      // have East on the right, the East entry is the right band; if From has West there, the East
      // entry is its left band.
      entries.push_back(bandEntry(toO, same ? LTBandPrimaryRight : LTBandPrimaryLeft));
      entries.push_back(bandEntry(OppositeOrientation[toO], same ? LTBandPrimaryLeft : LTBandPrimaryRight));
    }
  }
  entries.push_back({QStringLiteral("Arteries (Joining to make One Diagram) "), kJoinArteriesKind});

  for (LinkTensionIndex kind : {LTBandPrimaryRight, LTBandPrimaryLeft}) {
    auto it = std::find_if(entries.begin(), entries.end(), [kind](const TLinkTypeEntry& e) { return e.Kind == kind; });
    if (it != entries.end() && !CanLinkBands(from, to, fromRoute, kind, toRoute)) entries.erase(it);
  }
  // CanConcatenateArteries is called only with a complete set of arguments, because the first test
  // short-circuits.
  if (!complete || !CanConcatenateArteries(from, to, fromRoute, toRoute)) {
    // The joining kind is the one value above the band kinds, so this finds that entry.
    auto it = std::find_if(entries.begin(), entries.end(),
                           [](const TLinkTypeEntry& e) { return e.Kind > LTBandPrimaryLeft; });
    if (it != entries.end()) entries.erase(it);
  }
  return entries;
}
