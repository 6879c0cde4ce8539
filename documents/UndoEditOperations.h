#pragma once
// Undo operations of the diagram window's mouse and key edits (offset drags
// and nudges, band-edge drags, rescaling to a dragged range), and the offset
// shifts they rest on: one intersection's offset moved by seconds, and the
// same shift carried to every instance linked to it by an offset-carrying
// ring, each exactly once.
//
// Operations keep positions (diagram number, intersection number), never
// pointers, and resolve them again when they execute.
#include <cstdint>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "documents/UndoOperations.h"

class TDiagramRoute;
struct IntersectionLink;

// ---------------------------------------------------------------------------
// Offset shifts

// When true a shifted diagram is redrawn whole; the diagram window clears it
// while it shifts its selection itself, redrawing one intersection at a time.
extern bool FullRedrawOnOffsetShift;

// Moves node's current-plan offset by Seconds of its local cycle, and every
// unlocked band offset of that plan with it; nothing when the offset is
// locked and Force is false. Offsets stay in [0, 100).
void IncOffset(TDiagramRoute* route, IntersectionLink* node, bool Force, double Seconds);

// Shifts node (unless ShiftStart is false) and every intersection reachable
// from it through rings of LTEverything, LTTimings and LTOffsetOnly, directly
// or through other rings, by Seconds, each once and whatever its lock.
void IncLinkedOffsets(IntersectionLink* node, TDiagramRoute* route, bool ShiftStart, double Seconds);

// ---------------------------------------------------------------------------
// Operations

// "Offset Shift": the current-plan offsets of the given intersections of one
// diagram (the window's selection without the instances linked to a selected
// one). Undo writes each back and moves the instances linked to it alike.
class TUndoOffset : public TUndoMultiIntersectionOperation {
 public:
  TUndoOffset(int DgmRteIndex, const std::vector<IntersectionLink*>& Ints);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Offset Shift"); }

  std::vector<float> OldOffsets;  // percent, one per saved intersection number
};

// "Band Limit Drag": offset and width of one band entry of one intersection.
class TUndoBandLimits : public TUndoIntersectionOperation {
 public:
  TUndoBandLimits(int DgmRteIndex, IntersectionLink* Int, TSpeedCategoryIndex Category, DirectionIndex Direction,
                  BandSourceIndex BandSource);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Band Limit Drag"); }

  float BandOffset = 0;
  float BandWidth = 0;
  DirectionIndex BandDirection;
  BandSourceIndex BandSource;
  TSpeedCategoryIndex SpeedCategory;
};

// "Zoom Scale": every diagram's horizontal scale and its first
// intersection's distance (the label offset that places it on the page).
class TUndoRescaleOperation : public TUndoOperation {
 public:
  TUndoRescaleOperation();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Zoom Scale"); }

  struct TSavedTwoVector {
    float HScale;
    float FirstDistance;
  };
  std::vector<TSavedTwoVector> SavedScales;
};
