#pragma once
// Undo operations bound to one arterial diagram: its parameters and trip-plot
// styles, adding, deleting, moving, paging, renaming, flipping, its type,
// flow display and link colours, optimisation and fine tuning.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>

#include "appbase/NetworkRecords.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoNetworkOperations.h"
#include "documents/UndoOperations.h"

// "Diagram Change": the diagram's static record, current-plan record, four
// character fonts and arterial parameters.
class TUndoEditDiagram : public TUndoDiagramOperation {
 public:
  // WithIntersections: also every intersection of the diagram and the other
  // members of their rings, for an edit that reaches into them (the
  // parameters dialog's one-way, offset-reference and layer changes).
  explicit TUndoEditDiagram(int DgmRteIndex, bool WithIntersections = false);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Diagram Change"); }

  TDiagramStaticRecord DgmStatic;
  TDiagramTimingPlanRecord DgmTimingPlan;
  FontRecord DgmFont[kFontLocationCount];
  ArterialRecord ArterialParameters;
  QString Caption;
  QString Notes;
  bool SavedIntersections = false;
  TIntersectionSnapshots Instances;
};

// "Trip Plot Change": the seven trip-plot fonts and both directions' pens.
class TUndoEditTripLogPlot : public TUndoDiagramOperation {
 public:
  explicit TUndoEditTripLogPlot(int DgmRteIndex);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Trip Plot Change"); }

  TColorFontRecord TripPlotFont[kTripPlotFontLocationCount];
  TTripLogPlotPenStyle TripPlotPenStyle[2][kTripPlotPenLocationCount];
};

// "Apply Template": every diagram's page records, timing-plan records and
// fonts, and the first intersection of each (its distance follows the
// horizontal scale), since the scales are synchronised across diagrams.
class TUndoApplyTemplate : public TUndoOperation {
 public:
  TUndoApplyTemplate();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Apply Template"); }

  struct Kept {
    TDiagramStaticRecord Static;
    std::vector<TDiagramTimingPlanRecord> Plans;
    FontRecord Fonts[kFontLocationCount];
    TColorFontRecord TripPlotFonts[kTripPlotFontLocationCount];
  };
  std::vector<Kept> Diagrams;
  TIntersectionSnapshots FirstIntersections;
};

// "New Diagram": made as soon as the diagram was appended, before it has a
// window or its scales were brought in step with the others; undo removes it.
class TUndoAddDiagram : public TUndoDiagramOperation {
 public:
  explicit TUndoAddDiagram(int DgmRteIndex) : TUndoDiagramOperation(DgmRteIndex) {}
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("New Diagram"); }

  // Numbered without the new diagram, which is the last one.
  TUnplacedIntersections Unplaced;
  // Taken before the diagram was added (the operation is made then).
  TDocumentPlaces Places;
};

// "Delete Diagram": the diagram written as a diagram stream, every
// intersection's stored link records, and the timing plans' synchronisation
// references (which may name the deleted diagram).
class TUndoDeleteDiagram : public TUndoDiagramOperation {
 public:
  explicit TUndoDeleteDiagram(int DgmRteIndex);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Delete Diagram"); }

  // The stored link records of every intersection of the document, in the
  // whole-network order.
  void StoreLinks();
  void RestoreLinks();
  // Reads the stream back as a new diagram at its old place; false when the
  // stream could not be read (what was read is removed again).
  bool RestoreDiagram();

  QByteArray DiagramStream;
  std::vector<std::array<IntersectLinkRecord, kLinkTensionCount>> IntersectionLinks;
  std::vector<TNetworkTimingPlanRecord> SavedNetworkTimingPlans;
  bool OutlineOnTop = false;
  // Where the windows stood: the restored window goes back to its panel,
  // tab group and tab, or its floating place, shown or hidden as it was.
  QString DockLayout;
  TUnplacedIntersections Unplaced;
  TDocumentPlaces Places;
};

// "Concatenate Diagrams": both diagrams as they were before the join (taken
// when the join pushes the operation, before it flips or drops anything),
// every stored link record and the plans' synchronisation references. Undo
// reads both back at their places and removes the joined one.
class TUndoConcatenateDgm : public TUndoDiagramOperation {
 public:
  // DgmRteIndex: the diagram the join starts from; OtherDgmRteIndex: the
  // one it is joined to. FlipDiagram: the join flips the first one (the
  // snapshot is taken before, so the undo needs no flip of its own).
  TUndoConcatenateDgm(int DgmRteIndex, bool FlipDiagram, int OtherDgmRteIndex);
  // Which diagram keeps its place (Dgm1) and which is absorbed (Dgm2);
  // called before the absorbed one leaves the list.
  void SaveConcatenationInfo(TDiagramRoute* Dgm1, TDiagramRoute* Dgm2);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Concatenate Diagrams"); }

  int32_t Diagram1Number = 0;  // the diagram the join starts from
  int32_t Diagram2Number = 0;
  int32_t KeptNumber = 0;  // the joined diagram's number after the join
  QByteArray Diagram1Stream;
  QByteArray Diagram2Stream;
  std::vector<std::array<IntersectLinkRecord, kLinkTensionCount>> IntersectionLinks;
  std::vector<TNetworkTimingPlanRecord> SavedNetworkTimingPlans;
  bool Flipped = false;
  // Where the windows stood before the join: both go back there.
  QString DockLayout;
  TUnplacedIntersections Unplaced;
  TDocumentPlaces Places;
};

// "Split Diagram": the diagram as it was before the split, every stored link
// record and the plans' synchronisation references. Undo removes the
// cut-off part (the last diagram) and the shortened diagram and reads the
// whole one back at its place.
class TUndoSplitDgm : public TUndoDiagramOperation {
 public:
  explicit TUndoSplitDgm(int DgmRteIndex);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Split Diagram"); }

  float SaveHScale = 0;
  float SaveFirstDistance = 0;
  QByteArray DiagramStream;
  std::vector<std::array<IntersectLinkRecord, kLinkTensionCount>> IntersectionLinks;
  std::vector<TNetworkTimingPlanRecord> SavedNetworkTimingPlans;
  int SavedDiagramCount = 0;
  // Where the windows stood before the split: the whole diagram's window
  // goes back there.
  QString DockLayout;
  TUnplacedIntersections Unplaced;
  TDocumentPlaces Places;
};

// "Move Diagram".
class TUndoMoveDiagramOperation : public TUndoDiagramOperation {
 public:
  TUndoMoveDiagramOperation(int SrcDgmIndex, int TgtDgmIndex)
      : TUndoDiagramOperation(SrcDgmIndex), TgtDiagramIndex(TgtDgmIndex) {}
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Move Diagram"); }

  int32_t TgtDiagramIndex;
  TDocumentPlaces Places;
};

// "Diagram Page Change": the first intersection's distance (the page start).
class TUndoPageDiagram : public TUndoDiagramOperation {
 public:
  explicit TUndoPageDiagram(int DgmRteIndex);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Diagram Page Change"); }

  float OldDistance = 0;
};

// "Diagram Rename".
class TUndoRenameDiagram : public TUndoDiagramOperation {
 public:
  explicit TUndoRenameDiagram(int DgmRteIndex);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Diagram Rename"); }

  QString OldName;
};

// "Orientation Flip": flips back and gives every intersection of the
// diagram, and every member of their rings, its records back (a flip is not
// its own inverse: the pedestrian sequences and section ends are carried
// one way, and the first intersection may lose its network position). The
// flip of an artery placed by geographic positions lays the whole network
// out anew from another reference point, so every intersection's network
// position, and the background map's, go back too.
class TUndoFlipOrientation : public TUndoDiagramOperation {
 public:
  explicit TUndoFlipOrientation(int DgmRteIndex);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Orientation Flip"); }

  uint8_t SaveEndOfOptimizeSection[2] = {0, 0};
  TIntersectionSnapshots Instances;
  TUndoNetworkLayout Layout;
  float BackgroundMapXNtwrk = 0, BackgroundMapYNtwrk = 0;
};

// "Diagram Type Toggle".
class TUndoToggleDgmType : public TUndoDiagramOperation {
 public:
  explicit TUndoToggleDgmType(int DgmRteIndex);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Diagram Type Toggle"); }

  DiagramTypeIndex TypeOfDiagram = TimeSpace;
  float FirstDistance = 0;
};

// "Show Flow Change": one direction's flow display choice.
class TUndoShowFlow : public TUndoDiagramOperation {
 public:
  TUndoShowFlow(int DgmRteIndex, DirectionIndex Direction);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Show Flow Change"); }

  DirectionIndex FlowDirection;
  ShowFlowIndex ShowFlow = AllCycles;
};

// "Link Display Color": the network view's option sets and one direction's
// current-plan link style of every intersection of the diagram.
class TUndoLinkDisplayStyle : public TUndoDiagramOperation {
 public:
  TUndoLinkDisplayStyle(int DgmRteIndex, DirectionIndex Direction);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Link Display Color"); }

  DirectionIndex ColorDirection;
  std::vector<TLinkStyleRecord> SaveLinkDisplayStyle;
  uint16_t OldNetworkDisplayOptions = 0;
  uint16_t ExtNetworkDisplayOptions = 0;
};

// In memory only.
struct TOptimizableParameter {
  float Offset;
  SequenceIndex LeftPhaseSeq[kDirectionCount];
  SequenceIndex PedPhaseSeq[kDirectionCount];
  uint8_t EndOfOptimizeSection;
  float Split[kDirectionCount][kMovementCount];
};

// "Optimization" ("Optimization Options" when only the settings were saved):
// the optimisation settings of the diagram and, unless only those, every
// intersection's optimisable values in the current plan; with a cycle-length
// optimisation a nested network snapshot as well.
class TUndoOptimizeDgm : public TUndoDiagramOperation {
 public:
  TUndoOptimizeDgm(int DgmRteIndex, bool OptimizeCycleLength, bool OptionsOnly);
  bool Execute() override;
  QString GetMenuCaption() const override;

  std::vector<TOptimizableParameter> SavedOptimizables;
  // Unless only the settings: every intersection's current-plan record of
  // every diagram, by diagram and position, put back last so that the bytes
  // are as before (band settings, linked instances and rescaled splits too).
  std::vector<std::vector<TIntersectTimingPlanRecord>> SavedPlanRecords;
  int SavedPlanIndex = -1;
  // Everything the optimizer dialog stores, options only or not: the
  // arterial record, the diagram's and the network's current plan records
  // and every intersection's section boundary.
  TArterialWideRecord SavedArterialWide{};
  TDiagramTimingPlanRecord SavedDiagramPlan{};
  TNetworkTimingPlanRecord SavedNetworkPlan{};
  int SavedOptionsPlanIndex = -1;
  std::vector<uint8_t> SavedSectionEnds;
  uint16_t StableOffsetInt = 0;
  TOptimizationRangeIndex OptimizationRange{};
  uint8_t OptimizationOptions = 0;
  uint16_t SignalsPerGroup = 0;
  std::unique_ptr<TUndoNetworkOperation> UndoNetworkOperation;

 private:
  void restoreSavedPlanRecords();
  void restoreSavedOptions(bool found);
};

// "Fine Tuning".
class TUndoFineTuneDgm : public TUndoOptimizeDgm {
 public:
  explicit TUndoFineTuneDgm(int DgmRteIndex) : TUndoOptimizeDgm(DgmRteIndex, false, false) {}
  QString GetMenuCaption() const override { return QStringLiteral("Fine Tuning"); }
};
