#pragma once
// Brisklet's copy of chosen intersection parameters from one diagram file
// (the source) into another (the target). Intersections are matched by ID
// number wherever they stand; approach, movement and lane-group values go
// to the target approach that faces the same compass heading, so a diagram
// drawn the other way along the street, or along the crossing street,
// receives the values of the approaches facing its way. Everything the
// chosen items do not name stays as the target had it, and the target is
// rewritten whole after a numbered backup.
//
// The source is held privately by its parser; the target is read into the
// program's document (as the main program opens a file), so that it is
// written back by the same writer with its annotations and trip logs. The
// source is therefore read first: its read also passes through the
// document's trip-log collection and network annotation list, which the
// target's read then replaces.
//
// Window-free: questions and messages go through the message sink.
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "documents/LoadingParsers.h"

class TIntersectionParameters;
struct PreferenceRecords;
class SettingsStore;

// ---------------------------------------------------------------------------
// The parameter items

// The check list: three group headers (texts beginning with a blank), each
// followed by its items.
inline constexpr int kTransferItemCount = 22;
extern const char* const kTransferItemTexts[kTransferItemCount];

// Positions of the three group headers in a list of item texts: Timing at
// 0, the next two at the following items that begin with a blank (or the
// end of the list).
struct TTransferGroupOffsets {
  int Timing = 0;
  int Geometric = 0;
  int Traffic = 0;
};
TTransferGroupOffsets FindTransferGroupOffsets(const QStringList& Items);

enum class TTransferGroup { Timing, Geometric, Traffic };

// Which positions of the check list are checked; an item is addressed as
// its group header's position plus its number within the group (1-based).
struct TTransferChoice {
  TTransferGroupOffsets Offsets;
  std::vector<bool> Checked;  // by position

  // The standard list with nothing checked.
  TTransferChoice();
  bool IsChecked(TTransferGroup Group, int Number) const;
  bool IsPositionChecked(int Position) const;
  // Any item after the Timing header up to the next header.
  bool AnyTimingItem() const;
  void Check(TTransferGroup Group, int Number, bool On = true);
};

// ---------------------------------------------------------------------------
// Compass mapping

// The compass heading the right-bound direction faces at an intersection:
// its own orientation, else its artery's. A relative local orientation is
// taken against the artery's compass orientation (OrLeft: the opposite,
// OrInto: 90 degrees counter-clockwise, OrOutOf: 90 degrees clockwise). An
// artery without a compass orientation gives OrRight (no heading).
ArtOrientationIndex CompassOrientationAt(const ArterialRecord& Art, const TIntersectStaticRecord& Static);
// North/South and East/West; a relative value gives itself.
ArtOrientationIndex OppositeOrientation(ArtOrientationIndex Orientation);
// The approach at orientation To that faces the heading Approach faces at From.
DirectionIndex SameHeadingApproach(DirectionIndex Approach, ArtOrientationIndex From, ArtOrientationIndex To);
// The approach that holds the pedestrian movement of Approach's pair.
DirectionIndex PedestrianApproach(DirectionIndex Approach);

// ---------------------------------------------------------------------------
// A read file, as the copy sees it

struct TDgmDiagramView {
  QString Title;
  ArterialRecord* Art = nullptr;
  std::vector<TIntersectionParameters*> Intersections;  // artery order
};

struct TDgmNetworkView {
  std::vector<TDgmDiagramView> Diagrams;
  const std::vector<TNetworkTimingPlanRecord>* NetworkTimingPlan = nullptr;
};

// The movement is used at the intersection in some timing plan (and its
// approach's through movement is served in one).
bool MovementIsUsed(const TDgmNetworkView& View, int Diagram, int Intersection, DirectionIndex Approach,
                    MovementIndex Movement);

// The three checks both files must pass; the first failure is shown as an
// error and gives false.
bool CanTransferParameters(const TDgmNetworkView& View, const QString& FileName, bool CheckPhaseNumbers);

// The source's parser: the whole file held privately.
class TTransferDgmLoadingParser : public TTimingPlanLoadingParser {
 public:
  TTransferDgmLoadingParser();
};

// ---------------------------------------------------------------------------
// The transfer

// Counts of one transfer, for the success message.
struct TTransferTotals {
  int Parameters = 0;
  int Intersections = 0;
  int Diagrams = 0;
};

// An unmatched intersection: 0-based diagram and intersection indices.
struct TUnmatchedIntersection {
  int Diagram = 0;
  int Intersection = 0;
};

// Shows the unmatched report ("There are unmatched intersections." with the
// lines); none given: a warning through the message sink.
class IUnmatchedReport {
 public:
  virtual ~IUnmatchedReport() = default;
  virtual void ShowUnmatched(const QString& Label, const QStringList& Lines) = 0;
};

class TDgmFile {
 public:
  enum class TRole { Source, Target };
  TDgmFile(const QString& FileName, TRole Role);
  ~TDgmFile();
  TDgmFile(const TDgmFile&) = delete;
  TDgmFile& operator=(const TDgmFile&) = delete;

  QString FileName;
  int VersionNum = 0;

  // Byte 1 and the version-14 magic; else the refusal message.
  bool VerifyFileType(const QByteArray& Head);
  // Reads the whole file and checks it (phase numbers when a Timing item is chosen).
  bool Read(const TTransferChoice& Choice);
  // Index of the first intersection of the diagram with the ID, -1 when none.
  int GetIntersectionWithID(int Diagram, int ID) const;
  // Copies the chosen items into Target's records; false: nothing may be saved.
  bool TransferParametersTo(TDgmFile& Target, const TTransferChoice& Choice, IUnmatchedReport* Show = nullptr);
  // Backup, then the whole file written anew (a failed write keeps the file
  // as it was); the totals are reported.
  bool Save();

  const TDgmNetworkView& View() const { return view_; }
  TDgmNetworkView& View() { return view_; }
  // The counts of the last transfer into this file.
  TTransferTotals Totals;

 private:
  void buildView();

  TRole role_;
  std::unique_ptr<TTransferDgmLoadingParser> parser_;  // the source's copy
  TDgmNetworkView view_;
};

// The report of one unmatched list: sorted by ID number (stable), one entry
// per ID, put back in diagram and intersection order; a heading line
// "%d unmatched \"%s\" intersections:" and one line per entry.
QStringList ReportUnmatchedIntersections(std::vector<TUnmatchedIntersection>& List, const TDgmNetworkView& View,
                                         const QString& Label);

// The whole transfer as the Copy button runs it; each step only after the
// one before succeeded. True when the target was written.
bool RunTransfer(const QString& FromFile, const QString& ToFile, const TTransferChoice& Choice,
                 IUnmatchedReport* Show = nullptr);

// ---------------------------------------------------------------------------
// Settings shared with the main program

// Reads "UnitsOfMeasure", "Defaults", "Layout", "Colors" and "Desktop" of the
// main program's key (each only when present, nothing repaired) into Prefs,
// and returns its most recent diagram file ("F0" of "MRU Items"); "" when
// unknown. Without the key nothing is read.
QString LoadBriskletSettings(PreferenceRecords& Prefs, SettingsStore* Store = nullptr);
