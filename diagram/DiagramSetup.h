#pragma once
// Fills every seam the diagram library offers: the model's scale hooks (also
// those network edits use), the drawing layers and the save dispatch's
// picture writers. Called once by each program (and tool) that draws.
void InstallDiagramDrawing();
