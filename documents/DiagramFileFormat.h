#pragma once
// The diagram file of version 14 as a format of the open and save road: read
// through ReadDiagramStream, written through SaveDiagramInStream. Older
// versions are formats of their own.
class IFileFormat;

IFileFormat& DiagramFileFormat();
