#pragma once
// Offset shifts: one intersection's offset moved by seconds of its local
// cycle, every or every chosen intersection moved at once (honouring offset
// locks unless told otherwise), and a shift carried to every instance linked
// to one by an offset-carrying ring, each exactly once. Plus the diagnostic
// logging that watches linked offsets and offset references for creep
// (switches "-LOGLINKEDOFFSETS" and "-LOGOFFSETREFERENCES").
//
// A shift of every or the chosen intersections is recorded for undo
// (model/ModelUndoRecorder.h).
#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

#include "appbase/IntersectionRecords.h"

class TDiagramRoute;
struct IntersectionLink;


inline constexpr int kOverrideOffsetLocksHelpContext = 28;
inline constexpr const char* kOverrideOffsetLocksQuestion =
    "This shift will definitely override the Offset Locks at one or more intersections, changing offsets at all "
    "selected intersections.\nChange the offsets anyway?";

// When true a shifted diagram is redrawn whole (and the display of splits,
// volumes and offsets is off while a propagation runs); the diagram window
// clears it while it shifts its selection itself, redrawing one
// intersection at a time.
extern bool FullRedrawOnOffsetShift;

// Moves node's current-plan offset by Seconds of its local cycle, and every
// unlocked band offset of that plan with it; nothing when the offset is
// locked and Force is false. Offsets stay in [0, 100).
void IncOffset(TDiagramRoute* route, IntersectionLink* node, bool Force, double Seconds);

// Shifts every intersection (AllIntersections) or every one whose
// ShiftOffsetExcluded flag is clear in the current plan by Seconds; locked
// offsets stay unless OverrideLocks, which asks first when a lock would be
// overridden. False when the user refused (nothing changed).
bool IncAllOffsetsBy(bool AllIntersections, bool OverrideLocks, double Seconds);

// Shifts node (unless ShiftStart is false) and every intersection reachable
// from it through rings of LTEverything, LTTimings and LTOffsetOnly, directly
// or through other rings, by Seconds, each once and whatever its lock.
void IncLinkedOffsets(IntersectionLink* node, TDiagramRoute* route, bool ShiftStart, double Seconds);

// Node and every instance IncLinkedOffsets moves with it, node first.
std::vector<IntersectionLink*> OffsetLinkedInstances(IntersectionLink* node);

// ---------------------------------------------------------------------------
// Diagnostic logging of linked offsets and offset references

struct TLinkedOffsetsRecord {
  IntersectionLink* Int1 = nullptr;
  IntersectionLink* Int2 = nullptr;
  float Offset1Sec = 0;  // offsets in seconds of their local cycles
  float Offset2Sec = 0;
  float Cycle1 = 0;  // local cycles, seconds
  float Cycle2 = 0;
  float OffsetDiff = 0;  // offset of Int2 minus offset of Int1, percent
};
using TLinkedOffsetsArray = std::vector<TLinkedOffsetsRecord>;

struct TOffsetRefsRecord {
  IntersectionLink* Int = nullptr;
  float OffsetSec = 0;
  float Cycle = 0;
  OffsetReferenceIndex OffsetReference = BeginThrough;
  bool OffsetForSideStreet = false;
};
using TOffsetRefsRecordArray = std::vector<TOffsetRefsRecord>;

// A snapshot of every linked pair (each pair once from each side) in the
// current plan; the caption is kept to be logged with the first creep.
// False (and nothing kept) without diagrams, with the switch off or without
// any linked pair.
bool GetOffsetDiffs(TLinkedOffsetsArray& Diffs, const QString& Caption, bool ClearCaptions);
// Logs every pair whose offset gap changed by more than 0.02 and less than
// 99.9 percent between the two snapshots.
void CompareOffsetDiffs(const TLinkedOffsetsArray& Before, const TLinkedOffsetsArray& After);
// A snapshot of every intersection's offset and offset reference.
bool GetOffsetRefs(TOffsetRefsRecordArray& Refs, const QString& Caption, bool ClearCaptions);
// Logs every intersection whose offset reference or side-street choice
// changed, named with diagram's arterial record.
void CompareOffsetRefs(const TOffsetRefsRecordArray& Before, const TOffsetRefsRecordArray& After,
                       TDiagramRoute* Diagram);
// The captions waiting to be logged (tests).
const QStringList& PendingLinkedOffsetsCaptions();
const QStringList& PendingOffsetRefsCaptions();
