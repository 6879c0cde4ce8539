#pragma once
// Diagram files before the chunked version 14. Versions 11 to 13 are one
// stream of fixed records (network, then per diagram a window, diagram,
// arterial and intersection records) holding the current timing plan only.
// Versions 10 and below are equal-sized records tagged as a diagram header
// or an intersection; reading upgrades each record step by step to the
// version-13 layouts and repairs the model afterwards so that old documents
// keep their meaning under the current rules.
//
// A file that ends inside a record is refused (EReadError, "Damaged file"):
// the diagrams read so far stay, their links renumbered, but the document is
// not reported as read.
//
// The trip logs and diagram annotations of versions 12 and 13 are the
// sections of the document's parts (model/DocumentParts.h): without a part
// at their place, the trip logs must be none when read (a count of 0 is
// written) and the annotations are read over (none are written).
#include <cstdint>

#include <QByteArray>
#include <QString>

class IFileFormat;
class TDiagramRoute;
class TFileLoadingParser;
class TStream;

// ---------------------------------------------------------------------------
// Layouts

inline constexpr int kOldMagicSize = 12;
inline constexpr int kOldNetworkRecordSize = 28;
inline constexpr int kOldNetworkRecordSize11 = 12;
inline constexpr int kOldNetworkPlanRecordSize = 36;
inline constexpr int kOldWindowRecordSize = 20;
inline constexpr int kOldDiagramRecordSize = 212;
inline constexpr int kOldDiagramRecordSize11 = 196;
inline constexpr int kOldArterialRecordSize = 160;
inline constexpr int kOldArterialRecordSize11 = 144;
inline constexpr int kOldIntersectionRecordSize = 1408;
inline constexpr int kOldIntersectionRecordSize11 = 1388;
inline constexpr int kOldApproachBlockSize = 284;
inline constexpr int kOldMovementBlockSize = 32;
inline constexpr int kOldLaneGroupBlockSize = 48;
inline constexpr int kOldBandBlockSize = 48;
inline constexpr int kOldGpsRecordSize = 56;
// The old annotation layout: a fixed block, an i32 text length, the text.
inline constexpr int kOldAnnotationBlockSize = 36;

// Transfer record: tag, then the version-13 layouts.
inline constexpr int kXferBufferSize = 1409;
inline constexpr int kXferNetwork = 12;
inline constexpr int kXferDiagram = 40;
inline constexpr int kXferArterial = 252;

// The 12 magic bytes of a version: byte 1, S[10] "VORNAgm0nn".
QByteArray OldDiagramMagic(int version);
// The smallest sound file of a version (0 for versions without one).
int64_t GetMinimumOldFileLength(int version);
// Record size of a file of version 10 or below (1409 above).
int DiagramFileRecSize(int version);

// ---------------------------------------------------------------------------
// Versions 11 to 13

// Reads a whole stream (magic included) into the parser.
bool ReadDiagram11Stream(TStream& stream, int versionNum, TFileLoadingParser& parser);
// Writes the document (route nullptr) or the network part and one diagram;
// returns the 0-based index after the last diagram written.
uint16_t SaveDiagramIn11Stream(TDiagramRoute* route, TStream& stream, int versionNum);

// ---------------------------------------------------------------------------
// Version 10 and below

bool ReadOldDiagramStream(TStream& stream, int versionNum, TFileLoadingParser& parser);
void SaveDiagramInOldStream(TDiagramRoute* route, TStream& stream);

// The upgrade steps, on buffers of at least kXferBufferSize bytes; each
// zero-fills its target first and keeps the tag byte.
void MoveDgmFile4To5(const uint8_t* from, uint8_t* to, int fileVersion);
void MoveDgmFile5To9(const uint8_t* from, uint8_t* to);
// headerKindZero: set by a header of diagram kind 0, read by the
// intersections that follow (their left-turn bands stop).
void MoveDgmFile9To10(const uint8_t* from, uint8_t* to, bool& headerKindZero);

// Lost times of every intersection copied to its linked instances on
// crossing arteries (the compass-matched approach), whose bands are then
// recomputed; old files held the lost times per artery.
void SyncLostTimes();

// Bit n of a byte.
bool SharesALane(uint8_t bits, int laneGroup);
void SetLanesShared(uint8_t& bits, int laneGroup, bool shared);
bool IsSplitFixed(uint8_t bits, int movement);
void SetSplitFixed(uint8_t& bits, int movement, bool fixed);

// Lane estimation of the upgrade to version 10 for one approach: the lane
// counts of through, left and right, and which groups share a lane.
struct TOldLaneEstimate {
  int Lanes[3] = {};
  bool LeftShared = false;
  bool RightShared = false;
};
// v: volumes through, left, right; s: old saturation flows; oldLanes: the
// old lane count; split: the through split; leftPhase: the approach has a
// left-turn phase; opposingThrough: the opposing approach's through volume.
TOldLaneEstimate EstimateOldLanes(const uint16_t (&v)[3], const uint16_t (&s)[3], float oldLanes, float split,
                                  bool leftPhase, uint16_t opposingThrough);

// The screen the automatic scales of versions before 5 were computed for:
// a scale within 1 % of what that screen gave is taken as automatic and
// recomputed. Tests fix it; the default is a 96-dpi 1920 x 1080 screen.
struct OldScreenMetrics {
  int LogPixelsX = 96;
  int LogPixelsY = 96;
  int HorzRes = 1920;
  int VertRes = 1080;
};
void SetOldScreenMetrics(const OldScreenMetrics& metrics);

// Versions 13 down to 10 and below as a format of the open and save road
// (reads every version up to 13, writes 13, 12, 11 and 10).
IFileFormat& OldDiagramFileFormat();

// Reads bytes of any older version (the version from its magic) into the
// parser, as File Open does; false with the error recorded (10002, 10003).
bool ReadOldDiagramFileBytes(const QByteArray& bytes, TFileLoadingParser& parser, const QString& fileName);
