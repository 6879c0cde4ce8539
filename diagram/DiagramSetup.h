#pragma once
#include "appbase/NetworkRecords.h"

// Fills every seam the diagram library offers: the model's scale hooks (also
// those network edits use), the drawing layers, the save dispatch's picture
// writers and the pictures of a copied diagram. Called once by each program
// (and tool) that draws.
void InstallDiagramDrawing();

// The fonts a new diagram starts with. The preference records keep no
// diagram fonts, so these are built in.
void PreferredDiagramFonts(FontRecord (&fonts)[kFontLocationCount]);
