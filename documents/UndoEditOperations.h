#pragma once
// Undo operations of the diagram window's mouse and key edits (offset drags
// and nudges, band-edge drags, rescaling to a dragged range). The offset
// shifts they rest on are the model's (model/OffsetShifts.h).
//
// Operations keep positions (diagram number, intersection number), never
// pointers, and resolve them again when they execute.
#include <cstdint>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "documents/UndoList.h"
#include "documents/UndoOperations.h"
#include "model/OffsetShifts.h"

class TDiagramRoute;
struct IntersectionLink;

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
