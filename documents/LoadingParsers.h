#pragma once
// Loading parsers: one reader and one writer of the version-14 diagram stream
// (documents/DiagramFile.cpp) serve opening, merging, pasting, undo snapshots
// and the timing-plan merge. What differs is where the records come from and
// go to; that lives here, behind the parser's accessors and hooks.
//
//   TFileLoadingParser       abstract: hooks, accessors, the six stream methods
//   TDiagramLoadingParser    bound to the open document (Diagrams(), DocumentContext)
//   TTimingPlanLoadingParser bound to a private holding area; MergeTimingPlans
//                            then appends the held plans as new timing plans
//
// No widget code: questions go through the message sink or the cycle chooser
// below, window and docking work through TLoadingParserShell.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <QString>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "appbase/StreamRecords.h"
#include "documents/AgencyLogo.h"
#include "model/IntersectionParameters.h"

class TMappedFileBytes;

class TDiagramRoute;
struct IntersectionLink;
enum class DocumentPartPlace;

enum TFileLoadingTypeIndex : uint8_t { FL_ReplacingAll, FL_MergingDiagrams, FL_MergingTimingPlans };

// ---------------------------------------------------------------------------
// Seams to parts of the program that stand elsewhere or later. Each is empty
// (null) until installed; the empty behaviour is stated.

// Which cycle length to keep when merged diagrams bring a plan of another
// cycle length ("Select cycle length"). The default asks through the message
// sink: Yes keeps the existing diagram's cycle, No takes the merged one.
class TSelectCycleChooser {
 public:
  virtual ~TSelectCycleChooser() = default;
  // True: keep the document's (old) cycle length.
  virtual bool UseOldCycleLength(const QString& timingPlanName, double newCycle, double oldCycle);
};
// Installs a chooser (not owned); nullptr restores the default.
void SetSelectCycleChooser(TSelectCycleChooser* chooser);
TSelectCycleChooser& SelectCycleChooser();

// The texts of the select-cycle dialog for one question.
struct TSelectCycleDlgTexts {
  QString Caption;     // "Select cycle length"
  QString QueryLabel;  // with the plan name in place of "%s"
  QString RadioGroup;  // "Use Cycle Length of"
  QString Item0;       // "60 sec (existing diagram)"
  QString Item1;       // "90 sec (merged or pasted diagram)"
};
inline constexpr int kSelectCycleHelpContext = 19;
TSelectCycleDlgTexts SelectCycleDlgTexts(const QString& timingPlanName, double newCycle, double oldCycle);

// What the document parser needs of the main window, the dock layout, the
// network view and the undo list. The null object has no main window: no
// layout text is saved or applied, windows keep the positions as read, no
// undo operation is pushed.
class TLoadingParserShell {
 public:
  virtual ~TLoadingParserShell() = default;
  virtual bool HasMainWindow() { return false; }
  // The main window's dock tree as text (saved before writing network chunk 3
  // of a stream that holds every diagram).
  virtual QString SaveDockLayout() { return QString(); }
  // After a read: show the tool windows named in the text and load the dock
  // tree (the text comes from a file: any text must be tolerated); then the
  // diagram windows from firstLoadedIndex on are shown or docked by default.
  virtual void ApplyDockLayout(const QString& /*layout*/, int /*firstLoadedIndex*/) {}
  // The network view takes its place from the network record.
  virtual void NetworkStaticRead(const TNetworkStaticRecord& /*rec*/) {}
  // Window position exchanged with the file; the default keeps the diagram's
  // stored fields (done by the parser itself).
  virtual bool SaveWindowPosition(TDiagramRoute& /*route*/, TWindowPosition& /*pos*/) { return false; }
  virtual bool ApplyWindowPosition(TDiagramRoute& /*route*/, const TWindowPosition& /*pos*/) { return false; }
  // Zoom box index of the diagram's window; -1 when it has none.
  virtual int ZoomIndexOf(TDiagramRoute& /*route*/) { return -1; }
  // A diagram or an intersection was added by a read (undoable when asked):
  // the diagram window is created, the add operation pushed. A read's new
  // intersection is announced before its records are read: its plan records
  // are not filled yet.
  virtual void DiagramAdded(TDiagramRoute& /*route*/, int /*index*/, bool /*makeUndoOperation*/) {}
  virtual void IntersectionAdded(TDiagramRoute& /*route*/, int /*position*/, bool /*makeUndoOperation*/) {}
};
void SetLoadingParserShell(TLoadingParserShell* shell);
TLoadingParserShell& LoadingParserShell();
bool LoadingParserShellInstalled();  // not the null object

// ---------------------------------------------------------------------------

// The minimum size of an existing version-14 file before a backup treats it as suspect.
inline constexpr int64_t kMinimumDiagramFileLength = 6276;

class TFileLoadingParser {
 public:
  explicit TFileLoadingParser(bool ReplaceAllFrames);
  virtual ~TFileLoadingParser();
  TFileLoadingParser(const TFileLoadingParser&) = delete;
  TFileLoadingParser& operator=(const TFileLoadingParser&) = delete;

  TFileLoadingTypeIndex FileLoadingType = FL_ReplacingAll;
  int IntersectNum = 0;  // 1-based current intersection of the diagram being read
  QString DesktopLayoutString;
  // The stream being written holds every diagram (a file), not just one
  // (clipboard, undo snapshot).
  bool SavingAllArtFrames = false;
  bool RemappedAdjustCycLenIndex = false;
  // The file view a read goes through, if any: told, as the read goes on,
  // the position before which it needs none of the file's bytes again.
  TMappedFileBytes* ReadPastView = nullptr;
  TStreamSubCategorySet NetworkSubcategories;          // 0..7
  TStreamSubCategorySet ArterialDiagramSubcategories;  // 0..15
  TStreamSubCategorySet IntersectionSubcategories;     // 0..23
  std::vector<bool> UseOldCycle;
  std::vector<float> OldNewCycleRatio;
  bool MakeUndoOperations = false;
  int TimingPlanCount = 0;
  // The link records of merged diagrams were given the document's diagram
  // numbers as they were read (nothing is left to renumber afterwards).
  bool LinksRenumberedOnRead = false;

  // ---- hooks
  virtual void BeforeSaveNetwork() {}
  // Base: clears the target logo set.
  virtual void AfterReadNetworkStatic();
  // Create the target diagram / intersection; false when there is nowhere to
  // put it (then the group is read over without a target).
  virtual bool DoAddArterialDiagram() = 0;
  virtual bool DoAddIntersection() = 0;
  virtual void BeforeSaveWindowPosition() {}
  virtual void AfterReadWindowPosition() {}
  virtual void BeforeSaveDiagramStatic();
  virtual void AfterReadArterialParameters();
  virtual void AfterReadNetwork();
  // After a record-based file of an older version was read: its diagrams
  // carry no dock layout, so their windows are placed by default.
  virtual void AfterReadOlderVersion() {}

  // ---- accessors
  virtual TNetworkStaticRecord* GetNetworkStaticPtr() = 0;
  // The logo set written and read with the network; nullptr: none (the
  // stream carries no logo chunk, and one read is skipped).
  virtual TNetworkAgencyLogoHeadersAndFooters* GetNetworkAgencyLogoSet() { return nullptr; }
  virtual std::vector<TNetworkTimingPlanRecord>& GetNetworkTimingPlan() = 0;
  virtual void SetLengthNetworkTimingPlan(int count) = 0;
  virtual void DuplicateTheCurrentTimingPlan() = 0;
  // Current diagram (valid after a successful DoAddArterialDiagram or inside
  // the diagram loop).
  virtual TDiagramStaticRecord* GetDiagramStaticPtr() = 0;
  virtual std::vector<TDiagramTimingPlanRecord>& GetDiagramTimingPlan() = 0;
  virtual QString GetDiagramTitle() = 0;
  virtual QString GetDiagramNotes() = 0;
  virtual FontRecord* GetCharacterFontPtr() = 0;           // kFontLocationCount records
  virtual TColorFontRecord* GetTripPlotCharFontPtr() = 0;  // kTripPlotFontLocationCount records
  virtual QString GetTripLogPlotTitle(int direction) = 0;
  virtual uint16_t GetTripLogPlotStyle() = 0;                               // low byte DIRight, high byte DILeft
  virtual TTripLogPlotPenStyle* GetTripPlotPenStylePtr(int direction) = 0;  // kTripPlotPenLocationCount
  virtual ArterialRecord* GetArterialParametersPtr() = 0;
  virtual TWindowPosition* GetWindowPositionPtr() = 0;
  virtual TDiagramRoute* GetArterialDiagram() { return nullptr; }
  virtual TDiagramRoute* GetFirstLoadedArterialDiagram() { return nullptr; }
  // False when there is no diagram to start at.
  virtual bool InitializeDiagramLoop() = 0;
  virtual bool IncDiagramLoop() = 0;
  virtual void SetDiagramTitle(const QString& title) = 0;
  virtual void SetDiagramNotes(const QString& notes) = 0;
  virtual void SetTripLogPlotTitle(int direction, const QString& title) = 0;
  virtual void SetTripLogPlotStyle(uint16_t style) = 0;
  virtual TIntersectionParameters* GetIntersectionParameters() = 0;
  virtual void InitializeInterectionLoop() = 0;
  virtual bool IncInterectionLoop() = 0;

  // ---- non-virtual
  TFileLoadingTypeIndex GetFileLoadingType() const { return FileLoadingType; }
  static int64_t GetMinimumFileLength() { return kMinimumDiagramFileLength; }
  bool AddArterialDiagram();
  bool AddIntersection();

  // ---- the version-14 stream (documents/DiagramFile.cpp)
  // AllArtFrames: every diagram, else only the current one. A count that does
  // not fit its 16-bit field raises EWriteError.
  // A diagram or intersection that does not hold the network's number of
  // timing plans raises EWriteError naming it before anything is written.
  void SaveNetworkInStream(bool AllArtFrames, TStream& DgmStream);
  void SaveDiagramInStream(TStream& Stream);
  void SaveIntersectInStream(TStream& Stream);
  // Reads a whole stream from its start (header included); raises EReadError
  // on a stream that ends inside a chunk (what was read stays in the target).
  bool ReadNetworkFromStream(TStream& DgmStream, int VersionNum);
  void ReadDiagramFromStream(TStream& Stream, int VersionNum);
  // Into the current intersection (none: the group is read over).
  void ReadIntersectFromStream(TStream& Stream, int VersionNum);

 protected:
  // Diagram/intersection walk used by AfterReadNetwork and the writer.
  void DefaultBandsForMissingCategories();

  // Takes what the next diagram or intersection with one record of planBytes
  // per plan costs from what the current read may still create; raises
  // EReadError when the stream does not hold that much.
  void ChargeReadRecords(size_t fixedBytes, size_t planBytes);
  void CheckPlanCountsBeforeWrite(bool AllArtFrames);

  // A new intersection with its defaults, for DoAddIntersection. When the
  // stream reader adds it, its plan records are left zero and the reader
  // gives the defaults only to what the stream does not fill: a file fills
  // them all, and computing them first cost more than the read.
  std::unique_ptr<TIntersectionParameters> NewIntersectionParameters(
      std::span<const TNetworkTimingPlanRecord> networkTimingPlans, const ArterialRecord& artRec,
      std::span<const TDiagramTimingPlanRecord> dgmTimingPlan, int artNum, int intersection);

 private:
  // The intersection the reader has just added with zero plan records, what
  // its defaults are made of, and per plan the parts (DiagramFile.cpp) that
  // hold their value already (read, copied or defaulted).
  struct TPendingPlanDefaults {
    TIntersectionParameters* Target = nullptr;
    TIntersectStaticRecord NewStatic;
    ArterialRecord Art;
    std::vector<TNetworkTimingPlanRecord> NetworkPlans;
    std::vector<TDiagramTimingPlanRecord> DiagramPlans;
    ModelPreferenceValues Prefs;
    std::vector<uint32_t> Settled;
    std::vector<TIntersectTimingPlanRecord> Defaults;  // made on first need
    std::vector<bool> Made;
    // Gives plan k's parts that do not hold their value yet the defaults.
    void Settle(size_t k, uint32_t parts);
  };
  TPendingPlanDefaults pendingDefaults_;
  bool deferPlanDefaults_ = false;
  int64_t recordBudget_ = -1;  // bytes a stream read may still create; -1 outside one
  // Defaults for every part still open, when current is the pending
  // intersection (after its group, also when the read failed); then none is
  // pending.
  void FinishPendingPlanDefaults(TIntersectionParameters* current);
  // Hands a chunk of the network group, a group of its own or a diagram
  // group to the document's part that reads it (none: passed over).
  void ReadPartChunk(TChunkReader& reader, TStream& s, const TStreamRecordHeader& h, DocumentPartPlace place,
                     int VersionNum, TDiagramRoute* route);
};

// ---------------------------------------------------------------------------

class TDiagramLoadingParser : public TFileLoadingParser {
 public:
  // Replaces the document when it is insubstantial, else merges; the caller's
  // wish is not consulted.
  TDiagramLoadingParser();

  TWindowPosition WindowPosition;
  int FirstLoadedArtFrameIndex = -1;
  int ArterialDiagramIndex = 0;
  TDiagramRoute* FirstLoadedArtFrame = nullptr;
  TDiagramRoute* ArterialDiagram = nullptr;
  IntersectionLink* Intersect = nullptr;

  // Makes route (a diagram of the document) the current one, for writing one
  // diagram or reading an intersection into it.
  void SetCurrentDiagram(TDiagramRoute* route, IntersectionLink* intersect = nullptr);

  void BeforeSaveNetwork() override;
  void AfterReadNetworkStatic() override;
  bool DoAddArterialDiagram() override;
  bool DoAddIntersection() override;
  void BeforeSaveWindowPosition() override;
  void AfterReadWindowPosition() override;
  void BeforeSaveDiagramStatic() override;
  void AfterReadNetwork() override;
  void AfterReadOlderVersion() override;

  TNetworkStaticRecord* GetNetworkStaticPtr() override;
  TNetworkAgencyLogoHeadersAndFooters* GetNetworkAgencyLogoSet() override;
  std::vector<TNetworkTimingPlanRecord>& GetNetworkTimingPlan() override;
  void SetLengthNetworkTimingPlan(int count) override;
  void DuplicateTheCurrentTimingPlan() override;
  TDiagramStaticRecord* GetDiagramStaticPtr() override;
  std::vector<TDiagramTimingPlanRecord>& GetDiagramTimingPlan() override;
  QString GetDiagramTitle() override;
  QString GetDiagramNotes() override;
  FontRecord* GetCharacterFontPtr() override;
  TColorFontRecord* GetTripPlotCharFontPtr() override;
  QString GetTripLogPlotTitle(int direction) override;
  uint16_t GetTripLogPlotStyle() override;
  TTripLogPlotPenStyle* GetTripPlotPenStylePtr(int direction) override;
  ArterialRecord* GetArterialParametersPtr() override;
  TWindowPosition* GetWindowPositionPtr() override { return &WindowPosition; }
  TDiagramRoute* GetArterialDiagram() override { return ArterialDiagram; }
  TDiagramRoute* GetFirstLoadedArterialDiagram() override { return FirstLoadedArtFrame; }
  bool InitializeDiagramLoop() override;
  bool IncDiagramLoop() override;
  void SetDiagramTitle(const QString& title) override;
  void SetDiagramNotes(const QString& notes) override;
  void SetTripLogPlotTitle(int direction, const QString& title) override;
  void SetTripLogPlotStyle(uint16_t style) override;
  TIntersectionParameters* GetIntersectionParameters() override;
  void InitializeInterectionLoop() override;
  bool IncInterectionLoop() override;

 private:
  std::vector<TDiagramTimingPlanRecord> noPlans_;  // accessor target without a current diagram
  // The node this parser added last, where and at which 1-based position: a
  // read adds each node after it, at the end, without walking the diagram.
  IntersectionLink* lastAdded_ = nullptr;
  TDiagramRoute* lastAddedRoute_ = nullptr;
  int lastAddedNum_ = 0;
};

// ---------------------------------------------------------------------------

// One held diagram of the timing-plan merge (in memory only).
struct TDiagramArterial {
  TWindowPosition WindowPosition;
  TDiagramStaticRecord DiagramStatic;
  std::vector<TDiagramTimingPlanRecord> DiagramTimingPlan;
  FontRecord CharacterFont[kFontLocationCount];
  TColorFontRecord TripPlotCharFont[kTripPlotFontLocationCount];
  QString TripLogPlotTitle[2];
  TTripLogPlotStyle TripLogPlotStyle[2];
  TTripLogPlotPenStyle TripLogPlotPenStyle[2][kTripPlotPenLocationCount];
  ArterialRecord ArterialParameters;
  QString DiagramTitle;
  QString DiagramNotes;
  std::vector<std::unique_ptr<TIntersectionParameters>> Intersection;
};

class TTimingPlanLoadingParser : public TFileLoadingParser {
 public:
  TTimingPlanLoadingParser();

  int DiagramNumber = -1;
  int InitialNtwrkAnnotationCount = 0;
  int InitialDiagramCount = 0;
  // The items each document part had before the read (DocumentParts().ItemCounts()).
  std::vector<int> InitialPartItemCounts;
  TNetworkStaticRecord MyNetworkStaticParameters;
  std::unique_ptr<TNetworkAgencyLogoHeadersAndFooters> MyNetworkAgencyLogo;
  std::vector<TNetworkTimingPlanRecord> MyNetworkTimingPlanParameters;
  std::vector<TDiagramArterial> Diagrams;

  // Appends the held plans to the document as new plans (after a read).
  // Skipped diagrams and intersections are reported as lines of one warning
  // (through the message sink with a main window, else the error store, code
  // 21014). Returns the number of skip lines.
  int MergeTimingPlans();

  bool DoAddArterialDiagram() override;
  bool DoAddIntersection() override;

  TNetworkStaticRecord* GetNetworkStaticPtr() override { return &MyNetworkStaticParameters; }
  TNetworkAgencyLogoHeadersAndFooters* GetNetworkAgencyLogoSet() override { return MyNetworkAgencyLogo.get(); }
  std::vector<TNetworkTimingPlanRecord>& GetNetworkTimingPlan() override { return MyNetworkTimingPlanParameters; }
  void SetLengthNetworkTimingPlan(int count) override;
  void DuplicateTheCurrentTimingPlan() override;
  TDiagramStaticRecord* GetDiagramStaticPtr() override;
  std::vector<TDiagramTimingPlanRecord>& GetDiagramTimingPlan() override;
  QString GetDiagramTitle() override;
  QString GetDiagramNotes() override;
  FontRecord* GetCharacterFontPtr() override;
  TColorFontRecord* GetTripPlotCharFontPtr() override;
  QString GetTripLogPlotTitle(int direction) override;
  uint16_t GetTripLogPlotStyle() override;
  TTripLogPlotPenStyle* GetTripPlotPenStylePtr(int direction) override;
  ArterialRecord* GetArterialParametersPtr() override;
  TWindowPosition* GetWindowPositionPtr() override;
  bool InitializeDiagramLoop() override;
  bool IncDiagramLoop() override;
  void SetDiagramTitle(const QString& title) override;
  void SetDiagramNotes(const QString& notes) override;
  void SetTripLogPlotTitle(int direction, const QString& title) override;
  void SetTripLogPlotStyle(uint16_t style) override;
  TIntersectionParameters* GetIntersectionParameters() override;
  void InitializeInterectionLoop() override;
  bool IncInterectionLoop() override;

 private:
  TDiagramArterial& current();
  TDiagramArterial scratch_;  // target of a read with no held diagram
};
