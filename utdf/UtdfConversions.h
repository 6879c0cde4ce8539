#pragma once
// UTDF nodes turned into a new document of arterial diagrams, merged into
// the open one by intersection ID, or built from the document before an
// export; with the timing plans all nodes share, the network cycle length of
// a plan, the second plan of a second green source, the averaged volume
// counts and the average link length.
#include <QString>
#include <QStringList>
#include <functional>

#include "utdf/UtdfIntersection.h"

// What the conversions ask of the windows above them.
class IUtdfConversionHost {
 public:
  virtual ~IUtdfConversionHost() = default;
  // "Choose a source for the Splits": Source gets 0, 1 or 2; false on
  // Cancel. Null: Source stays (the Maximum Green times), true.
  virtual bool SetSplitsSource(uint8_t& Source);
  // The main window's default docking of the diagram windows. Null: the
  // windows keep where the new document puts them.
  virtual void DefaultDesktopDocking();
  // Lays the network out as a strictly rectangular grid, as one undoable
  // step; false when it was not done. Null: says a strictly rectangular grid
  // is not available (the export goes on with the positions as they are).
  virtual bool LayoutTheGrid();
  // Shows the warnings of a conversion: Label above the list of Lines; false
  // when nothing could show them (they then go to the error store). Null: false.
  virtual bool ShowWarnings(const QString& Label, const QStringList& Lines);
};
IUtdfConversionHost& UtdfConversionHost();
// nullptr puts the null object back.
void SetUtdfConversionHost(IUtdfConversionHost* host);
bool UtdfConversionHostInstalled();

bool SetSplitsSource();
void BuildCommonTimingPlanIDList();
// Held > 0 (a merge): the cycle the plan ran before, kept where the nodes'
// cycle lengths leave it among those most of them run.
void PickBestNetworkCycleLength(int TimingPlan, double Held = 0);
// The cycle length PickBestNetworkCycleLength chooses from the nodes' cycle
// lengths (0 = none found).
double BestCycleLengthOf(const std::vector<double>& CycleLengths);
void AddActualGreenTimingPlan();
// False, with the open document untouched, when the nodes make no artery.
bool RealizeUTDFDataAsDiagram();
bool IsCompleteSetOfIntersections(TFileTableLoadedSet Tables);
void MergeUTDFDataAsDiagram(TFileTableLoadedSet FileTablesPrecluded);
// Tell = false builds the nodes without the export's warnings (a merge builds
// them to read a table set onto; what an export would warn of is no word of
// the merge).
// Ask = false asks nothing about unlinked intersections sharing an ID
// (they are written as they are): a look at what a save would write.
bool CreateUTDFDataFromDiagram(bool StiffenGrid, bool Tell = true, bool Ask = true);
// UtdfAvgLinkLength from the shorter half of the document's links (0 without links).
void GetAvgLinkLength();
// The text of the averaged-counts message; empty when there is nothing to say.
QString VolumeTablesAveragedText();
void ReportVolumeTablesAveraged();
bool CompareIntersectionIDs(const TUtdfIntersection& A, const TUtdfIntersection& B);

inline constexpr int kUtdfRealizeWarningCode = 15001;
inline constexpr int kUtdfCreateWarningCode = 15002;
inline constexpr int kUtdfInvalidIDCode = 20010;
inline constexpr int kUtdfInvalidIDHelpContext = 151;
// An export that needs more nodes than one UTDF data set may hold (what the
// import would refuse) writes nothing.
inline constexpr int kUtdfTooManyNodesCode = 20011;
inline constexpr const char* kUtdfTooManyNodesMessage =
    "Cannot export UTDF files.\r\nThe network needs more than %1 UTDF nodes (intersections and the external nodes "
    "at open artery ends); UTDF files read back by this program hold at most %1.";
inline constexpr int kUtdfForwardDirectionHelpContext = 22;
