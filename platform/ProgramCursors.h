#pragma once
// The program's own mouse cursors, in five numbered slots that the windows
// refer to: the link cursor of an intersection dragged onto another, the flat
// and the grabbing hand of moving a map or scrolling a view, the cross hairs
// of choosing an anchor and the pointing hand with a plus. They are drawn
// here and loaded once at start-up; until then each slot gives the nearest
// standard cursor.
#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QString>

enum TProgramCursor : int {
  crDragLink = 1,
  crHandFlat = 2,
  crHandGrab = 3,
  crAnchorCrossHairs = 4,
  crHandPointAdd = 5,
};
inline constexpr int kProgramCursorCount = 5;

// "Cur_DragLink", "Cur_HandFlat", "Cur_HandGrab", "Cur_AnchorCrossHairs",
// "Cur_HandPointAdd"; empty outside 1..5.
QString ProgramCursorName(int slot);

// The picture of a slot's cursor (32 x 32, transparent where the cursor is
// not) and its hot spot; a null image outside 1..5.
QImage DrawProgramCursor(int slot, QPoint& hotSpot);

// Draws the five cursors into their slots (needs the GUI application).
void LoadProgramCursors();
bool ProgramCursorLoaded(int slot);
// The slot's cursor; before loading, or outside 1..5, a standard one.
QCursor ProgramCursor(int slot);
// Forgets the loaded cursors (tests).
void ResetProgramCursors();
