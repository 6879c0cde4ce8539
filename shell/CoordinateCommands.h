#pragma once
// Edit > Copy > Geographic Coordinates: the positions of every intersection
// as a text table, GPX or KML on the clipboard.
#include "documents/FileKinds.h"

// Puts the coordinate lines of Kind (CoordFile, GpxFile or KmlFile) on the
// clipboard as text, the KML named after the document.
void CopyGeographicCoordinates(FileTypeIndex Kind);
