#pragma once
// What a save keeps of the open document's window arrangement: docked
// windows' pixels follow the main window's size, so while the user has not
// rearranged the windows the document keeps the places it was read with.
#include "appbase/NetworkRecords.h"

// The network view's bounds as the document held them, while the windows
// stand as the open placed them; false once they were rearranged, or when
// the main window reads no documents.
bool NetworkViewBoundsAsRead(TRect& bounds);
