#pragma once
// Pictures of one diagram: BMP, PNG and enhanced metafile, all drawn by
// DrawDiagram as for the diagram's window (no margins, the header and footer
// logos above and below). No printer is needed.
#include <QImage>
#include <QString>

#include "diagram/ReportDocument.h"

class IFileFormat;
class QIODevice;
class QMimeData;
class TDiagramRoute;

// Picture size in pixels; 0 keeps the diagram's own size at the reference
// density. With a size, the density is chosen so that the whole diagram fits.
struct PictureSize {
  int Width = 0;
  int Height = 0;
};

enum class PictureKind { Bitmap, PNG, EnhancedMetafile, Unknown };
// By the file name's extension (case-insensitive: bmp, png, emf).
PictureKind PictureKindOf(const QString& fileName);

inline constexpr const char* kMetafileCreator = "Corvanta 11.0";
inline constexpr const char* kMetafileDescription = "Time-Space or Platoon-Progression Diagram";

// The diagram drawn on a new image filled with the background colour.
QImage RenderDiagramImage(TDiagramRoute& route, const PictureSize& size = {});

// The diagram as a recorded painting at ppi pixels per inch (its own size at
// that density), for reports that print it as vectors; empty when it has no
// size to draw.
TReportDrawing RecordDiagramDrawing(TDiagramRoute& route, int ppi);

// The diagram as scalable vector graphics, of the same size as the image;
// empty when it has no size to draw.
QByteArray RenderDiagramSvg(TDiagramRoute& route);

// MIME types of a copied diagram's pictures besides the image itself.
inline constexpr const char* kPngMimeType = "image/png";
inline constexpr const char* kSvgMimeType = "image/svg+xml";
inline constexpr const char* kEmfMimeType = "image/x-emf";
// Adds the diagram's pictures to clipboard data: the image (as the platform
// carries images, and as PNG), SVG and the enhanced metafile. A picture that
// cannot be drawn is left out.
void AddDiagramPictures(TDiagramRoute& route, QMimeData& data);

// Writes the picture of route by kind to a device open for writing. False,
// with the reason in error, when it cannot be drawn or written.
bool WriteDiagramPicture(TDiagramRoute& route, QIODevice& out, PictureKind kind, const PictureSize& size,
                         QString* error);
// The same into a file (replaced only when the whole picture was written).
bool SaveDiagramPicture(TDiagramRoute& route, const QString& fileName, PictureKind kind, const PictureSize& size,
                        QString* error);

// The pictures as a format of the save road (ExportEnhMetafileFile,
// ExportBitmapFile and Save As of the documents); a failed picture records
// its reason in the error store. InstallPictureWriters registers it, once at
// start-up.
IFileFormat& PictureFileFormat();
void InstallPictureWriters();
