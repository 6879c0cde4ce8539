#pragma once
// State shared by the UTDF readers, writers and entry points for one import
// or export, and kept until the next one replaces it.
#include <QSet>
#include <QStringList>
#include <cstdint>
#include <map>

#include "platform/DateTime.h"

inline constexpr uint8_t kUtdfSeparateFiles = 0;  // UtdfFileFlavor: the UTDF 2.1 table files
inline constexpr uint8_t kUtdfCombinedFile = 1;   // the combined UTDF 2006 file

// UtdfSplitsSource and the bits of UtdfGreenSourcesFound.
inline constexpr uint8_t kUtdfMaximumGreen = 0;
inline constexpr uint8_t kUtdfActuatedEffectiveGreen = 1;
inline constexpr uint8_t kUtdfBothGreens = 2;

// The most nodes the tables of one data set may name: every node holds about
// 24 KB, so a file of bare node IDs must not make millions of them.
inline constexpr int32_t kMaxUtdfNodes = 25000;

// Warning lines gathered during one conversion. Each line is told once:
// what was told is kept in a set beside the list, so that a conversion of
// many signals, each with its own line, does not scan every earlier line.
class TUtdfWarningLines {
 public:
  void append(const QString& Line) {
    lines_.append(Line);
    told_.insert(Line);
  }
  void push_back(const QString& Line) { append(Line); }
  TUtdfWarningLines& operator+=(const QStringList& Lines) {
    for (const QString& l : Lines) append(l);
    return *this;
  }
  // Appends Line unless the same line was told; whether it was appended.
  bool appendOnce(const QString& Line) {
    if (told_.contains(Line)) return false;
    append(Line);
    return true;
  }
  // Appends Line unless a line was told for Key already (one line for a
  // signal met on two arteries, however its lines read).
  bool appendOnceFor(const QString& Key, const QString& Line) {
    if (keys_.contains(Key)) return false;
    keys_.insert(Key);
    append(Line);
    return true;
  }
  bool contains(const QString& Line) const { return told_.contains(Line); }
  void clear() {
    lines_.clear();
    told_.clear();
    keys_.clear();
  }
  bool isEmpty() const { return lines_.isEmpty(); }
  qsizetype size() const { return lines_.size(); }
  const QString& front() const { return lines_.front(); }
  const QStringList& lines() const { return lines_; }
  operator const QStringList&() const { return lines_; }
  QStringList::const_iterator begin() const { return lines_.begin(); }
  QStringList::const_iterator end() const { return lines_.end(); }
  bool operator==(const QStringList& Other) const { return lines_ == Other; }

 private:
  QStringList lines_;
  QSet<QString> told_;
  QSet<QString> keys_;
};

struct TUtdfUnitState {
  uint8_t UtdfFileFlavor = kUtdfCombinedFile;
  bool UtdfMetricUnits = false;
  float UtdfYellowTime = 0;  // seconds, the [Network] values
  float UtdfAllRedTime = 0;
  float UtdfNetworkCycleLength = 0;  // 0 = none
  QStringList UtdfCommonTimingPlanIDs;
  TUtdfWarningLines UtdfWarnings;
  TUtdfWarningLines UtdfRingWarnings;         // signals whose rings an export cannot write as they run
  TUtdfWarningLines UtdfSequenceWarnings;     // phases of movements' sequences an export cannot time
  TUtdfWarningLines UtdfControlTypeWarnings;  // signals whose control type no UTDF file has
  std::map<int32_t, QStringList> UtdfPhasesNotWritten;  // controller -> its nodes' phases no ring of it could take
  TDateTime UtdfVolumeFromDate = 0;
  TDateTime UtdfVolumeToDate = 0;
  // The table set's Timing table is column aligned: the plan IDs are those it
  // can hold (set by the set's export, and by its import or merge, which
  // match the file's IDs against them).
  bool UtdfColumnAlignedExport = false;
  int32_t UtdfCountDurationMinutes = 0;
  QString UtdfCollectedBy;
  // Import state of one import.
  uint8_t UtdfSplitsSource = kUtdfMaximumGreen;
  uint8_t UtdfGreenSourcesFound = 0;  // bit n: green source n was read
  // What the Volume table saw: a count inside the volume window, and the
  // earliest and latest count times (0 = none).
  bool UtdfVolumeCountsInRange = false;
  TDateTime UtdfVolumeCountsFirstDate = 0;
  TDateTime UtdfVolumeCountsLastDate = 0;
  int32_t UtdfNodeLimit = kMaxUtdfNodes;
  // An export needed more nodes than UtdfNodeLimit.
  bool UtdfNodeLimitReached = false;
  // The splits source chosen while a combined file was checked before File
  // Open cleared the document: the import of that file that follows takes
  // it instead of asking again (empty name: none chosen).
  QString UtdfCheckedFileName;
  uint8_t UtdfCheckedSplitsSource = kUtdfMaximumGreen;
  // The UTDF data read are those a diagram text file's save wrote beside
  // it, the document's own export, not a file another program wrote.
  bool UtdfReadForDiagramText = false;

  // Whether the chosen splits source is one that was read.
  bool SplitsSourceFound() const {
    return UtdfSplitsSource < 8 && (UtdfGreenSourcesFound & (1u << UtdfSplitsSource)) != 0;
  }
};

TUtdfUnitState& UtdfState();
// The state at program start: combined flavour, the program's default yellow
// and all-red times, the volume window the last seven days up to now.
void ResetUtdfState();
// The program's default yellow and all-red times, from the preferences.
float DefaultUtdfYellowTime();
float DefaultUtdfAllRedTime();
