#pragma once
// The diagram file of version 14 (".Dgm"): a 12-byte header, then chunk
// groups (network, trip logs, one diagram group followed by its intersection
// groups per diagram). The same bytes are the "VORNA Diagram" clipboard
// payload and the undo snapshot of a diagram; one intersection group alone is
// the "VORNA Intersection" payload.
//
// The writer and reader are the stream methods of TFileLoadingParser
// (documents/LoadingParsers.h); this header holds the layout constants and a
// few whole-file conveniences. The annotations and trip logs the stream
// carries are written and read by the document's parts
// (model/DocumentParts.h).
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "appbase/StreamRecords.h"

#include "appbase/NetworkRecords.h"

class TFileLoadingParser;
class TDiagramRoute;

// After a diagram's records were read: font sizes, page size and margins no
// dialog gives (they size the drawing) are put back, the fonts to the sizes
// they had before the read, the page values to a new diagram's; returns what
// was wrong for a damaged-file message, empty when all was in range.
QString RepairDamagedPageLook(TFileLoadingParser& parser, const FontRecord (&fontsBefore)[kFontLocationCount],
                              const TColorFontRecord (&plotFontsBefore)[kTripPlotFontLocationCount]);

inline constexpr int kDiagramFileVersion = 14;
inline constexpr int kDiagramFileHeaderSize = 12;
inline constexpr uint8_t kDiagramFileFirstByte = 1;
inline constexpr const char kDiagramFileMagic[] = "VORNAgm014";  // stored as S[10]

// Network group (category 1).
enum : uint8_t {
  kNetSubStatic = 0,
  kNetSubTimingPlans = 1,
  kNetSubLogoSet = 2,
  kNetSubDesktopLayout = 3,
  kNetSubAnnotationLocation = 4,  // 4 to 6: one network annotation
  kNetSubAnnotationPlans = 5,
  kNetSubAnnotationText = 6,
};
// Diagram group (category 4).
enum : uint8_t {
  kDgmSubWindowPosition = 0,
  kDgmSubStatic = 1,
  kDgmSubTimingPlans = 2,
  kDgmSubFonts = 3,
  kDgmSubAnnotationLocation = 4,  // 4 to 6: one diagram annotation
  kDgmSubAnnotationPlans = 5,
  kDgmSubAnnotationText = 6,
  kDgmSubArterial = 7,
  kDgmSubFlowVisibility = 8,
  kDgmSubPlotFonts = 10,
  kDgmSubPlotTitle = 11,
  kDgmSubPlotStyles = 12,
  kDgmSubTitle = 13,
  kDgmSubNotes = 14,
  kDgmSubPens = 15,
};
// Intersection group (category 6).
enum : uint8_t {
  kIntSubStatic = 0,
  kIntSubTimingPlans = 1,
  kIntSubGPS = 2,
  kIntSubLinks = 3,
  kIntSubApproachStatic = 5,
  kIntSubApproachPlan = 6,
  kIntSubMovementStatic = 7,
  kIntSubMovementPlan = 8,
  kIntSubLaneGroupStatic = 9,
  kIntSubLaneGroupPlan = 10,
  kIntSubDesignBands = 11,
  kIntSubLinkStyles = 12,
  kIntSubPostedSpeedBands = 13,  // 13..16: posted speed, bus, light rail, bicycle
  // Phases of legs a UTDF import left out: written last, and only by an
  // intersection that keeps some (older readers skip it).
  kIntSubLeftOutPhases = 17,
  // The barrier and ring a UTDF import read for each phase of the
  // intersection's controller: only by an intersection that keeps some.
  kIntSubPhaseBarriers = 18,
};

// A read creates diagrams, intersections and their plan records for at most
// this many bytes plus a multiple of the stream's size: a complete stream
// holds every plan record it makes, so only a damaged one, whose few bytes
// claim many plans, reaches the bound (and is refused as damaged).
inline constexpr int64_t kReadMemoryFloor = int64_t(16) << 20;
inline constexpr int64_t kReadMemoryPerStreamByte = 16;

void WriteDiagramFileHeader(TStream& stream);
// True when the bytes begin with the version-14 header.
bool IsDiagramFileV14Header(const QByteArray& bytes);
// The version digits of a diagram header (byte 1, S[10] "VORNAgmNNN"); -1 when
// the bytes are no diagram header.
int DiagramFileHeaderVersion(const QByteArray& bytes);

// Reads version-14 bytes into the parser's target. Exceptions are caught and
// recorded in the error store (code 10002, location "ReadDiagramFile"); bytes
// that are no diagram header are refused with code 10003, another version
// (the older record-based readers are not here) with code 10004. Returns true
// on success.
bool ReadDiagramFileBytes(const QByteArray& bytes, TFileLoadingParser& parser, const QString& fileName = QString());
// Writes all diagrams of the parser's source; false with the error store's
// message (code 10001) when writing raised.
bool WriteDiagramFileBytes(TFileLoadingParser& parser, QByteArray& bytes);

// How many timing plans a read of the version-14 stream brings (a stream
// without a plan list brings one), found without reading anything else.
// Errors of a damaged stream propagate.
int DiagramStreamTimingPlanCount(TStream& stream);
