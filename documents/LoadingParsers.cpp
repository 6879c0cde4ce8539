/*
 * Gives file readers and writers one interface for storing and fetching diagram records, whichever
 * store lies behind it. The base class numbers the intersections and converts between old and
 * current fields around a save or read. One derived parser works directly on the open document;
 * the other collects a file in its own records, and MergeTimingPlans then copies their timing
 * plans into the document. Both keep a cursor of current diagram and current intersection: the
 * Add, Initialize and Inc calls move it, the getters and setters act on it, so a diagram must be
 * current before its intersections are touched.
 */
#include "documents/LoadingParsers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QStringList>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/ServiceSlot.h"
#include "documents/DiagramFile.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/DocumentParts.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/NetworkEditing.h"
#include "model/OffsetReferences.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"

namespace {

// Used while no other chooser is installed, so SelectCycleChooser has an object to return from the
// start.
TSelectCycleChooser defaultChooser;
TSelectCycleChooser* installedChooser = nullptr;
// Constant initialisation makes the slot ready before any dynamic initialiser runs, which the
// Register call in a static initialiser below depends on.
constinit TServiceSlot<TLoadingParserShell> installedShell;

// Into [0, 100); NaN and infinities give 0.
float normalizedPercent(double v) {
  // NaN and infinities would pass through fmod as NaN, so they are turned into 0 first.
  if (!std::isfinite(v)) return 0;
  // fmod keeps the sign of its first operand: 250 gives 50, but -30 gives -30 and needs the added
  // 100 to become 70.
  v = std::fmod(v, 100.0);
  if (v < 0) v += 100.0;
  // A tiny negative such as -1e-20 plus 100 rounds to exactly 100.0, which has to wrap to 0.
  return v >= 100.0 ? 0.0f : float(v);
}

QString copyOfName(const NameString& name) { return QString::fromLatin1(kCopyOfPrefix) + name.get(); }

// categories is a bit set with bit s standing for speed category s; offset and width are reset for
// the same set, direction and cycle so that they belong together.
void resetBands(const ArterialRecord& art, const TIntersectStaticRecord& st, TIntersectTimingPlanRecord& plan,
                uint8_t categories, DirectionIndex dir, float cycle) {
  ResetNewBandOff(art, st, plan, categories, dir, cycle);
  ResetNewBandWidth(art, st, plan, categories, dir, cycle);
}

}  // namespace

// ---------------------------------------------------------------------------
// Seams

bool TSelectCycleChooser::UseOldCycleLength(const QString& timingPlanName, double newCycle, double oldCycle) {
  // True means the existing diagram's cycle length is kept. Yes is tied to Item0, the old cycle,
  // and No to Item1, the new one, so the order of the texts and the result must change together.
  const TSelectCycleDlgTexts t = SelectCycleDlgTexts(timingPlanName, newCycle, oldCycle);
  MessageRequest r;
  r.title = t.Caption;
  r.text = t.QueryLabel;
  r.detail = t.RadioGroup + QStringLiteral(":\nYes: ") + t.Item0 + QStringLiteral("\nNo: ") + t.Item1;
  r.type = mtConfirmation;
  r.buttons = mbYesNo | btn(mbHelp);
  r.helpContext = kSelectCycleHelpContext;
  r.defaultButton = mbYes;
  // Any answer but No keeps the existing cycle length, which is also what the default button does.
  return messageSink().ask(r) != mrNo;
}

// The pointer is borrowed, so the chooser must outlive its installation; nullptr brings the
// default chooser back.
void SetSelectCycleChooser(TSelectCycleChooser* chooser) { installedChooser = chooser; }
TSelectCycleChooser& SelectCycleChooser() { return installedChooser ? *installedChooser : defaultChooser; }

// The new cycle comes first in the parameters, but the old one fills the first choice. Both are
// shown in whole seconds, so 89.6 reads "90 sec".
TSelectCycleDlgTexts SelectCycleDlgTexts(const QString& timingPlanName, double newCycle, double oldCycle) {
  TSelectCycleDlgTexts t;
  t.Caption = QStringLiteral("Select cycle length");
  QString label = QStringLiteral(
      "The cycle length in timing plan \"%s\" of the arterial timings diagram(s) being pasted or merged is not the "
      "same as the current cycle length.\r\nWhich cycle length would you like to use?");
  // The name is put in by position instead of through a format call, so percent signs within a
  // plan name stay as they are.
  const qsizetype at = label.indexOf(QStringLiteral("%s"), 0, Qt::CaseInsensitive);
  if (at >= 0) label.replace(at, 2, timingPlanName);
  t.QueryLabel = label;
  t.RadioGroup = QStringLiteral("Use Cycle Length of");
  t.Item0 = Format(QStringLiteral("%.0f sec"), {oldCycle}) + QStringLiteral(" (existing diagram)");
  t.Item1 = Format(QStringLiteral("%.0f sec"), {newCycle}) + QStringLiteral(" (merged or pasted diagram)");
  return t;
}

void SetLoadingParserShell(TLoadingParserShell* shell) { installedShell.Set(shell); }
TLoadingParserShell& LoadingParserShell() { return installedShell.Get(); }
bool LoadingParserShellInstalled() { return installedShell.Installed(); }
// The constant exists to have an initialiser that runs at program start and registers the slot;
// its value is not used.
[[maybe_unused]] static const bool kLoadingParserShellListed =
    installedShell.Register("TLoadingParserShell", {"HasMainWindow", "SaveDockLayout", "ApplyDockLayout",
                                                    "NetworkStaticRead", "SaveWindowPosition", "ApplyWindowPosition",
                                                    "ZoomIndexOf", "DiagramAdded", "IntersectionAdded"});

// ---------------------------------------------------------------------------
// TFileLoadingParser

TFileLoadingParser::TFileLoadingParser(bool ReplaceAllFrames)
    : FileLoadingType(ReplaceAllFrames ? FL_ReplacingAll : FL_MergingDiagrams), MakeUndoOperations(!ReplaceAllFrames) {}

TFileLoadingParser::~TFileLoadingParser() = default;

// The number restarts for each diagram, so the first AddIntersection that follows gives 1.
bool TFileLoadingParser::AddArterialDiagram() {
  IntersectNum = 0;
  return DoAddArterialDiagram();
}

// The number is raised before the hook runs, so DoAddIntersection sees the 1-based place of the
// new intersection.
bool TFileLoadingParser::AddIntersection() {
  ++IntersectNum;
  return DoAddIntersection();
}

void TFileLoadingParser::BeforeSaveDiagramStatic() {
  ArterialRecord* art = GetArterialParametersPtr();
  auto& plans = GetDiagramTimingPlan();
  if (!art || plans.empty()) return;
  TArterialWideRecord& wide = art->ArterialWide;
  // The static record has room for one reference, so the first plan's stands for them all; the
  // check for empty plans above also covers this access.
  wide.StaticOffsetReference = plans[0].OffsetReference;
  for (TDiagramTimingPlanRecord& p : plans) {
    double sum = 0;
    for (int c = 0; c < kSpeedCategoryCount; ++c) sum += p.ModalDirectionalBandWeight[c][DIRight];
    p._deprecated_ForwardWeight = float(sum);
  }
  // Each category weight is the sum of both directions averaged over the plans, so differences
  // between plans are not kept in this field.
  for (int c = 0; c < kSpeedCategoryCount; ++c) {
    double sum = 0;
    for (const TDiagramTimingPlanRecord& p : plans)
      sum += double(p.ModalDirectionalBandWeight[c][DIRight]) + double(p.ModalDirectionalBandWeight[c][DILeft]);
    wide._deprecated_ModalBandWeight[c] = float(sum / double(plans.size()));
  }
}

// Rebuilds the directional weights from the old summary fields, but just when every plan still
// holds the default pattern. A single differing value means real weights are present, and then
// nothing is changed.
void TFileLoadingParser::AfterReadArterialParameters() {
  ArterialRecord* art = GetArterialParametersPtr();
  auto& plans = GetDiagramTimingPlan();
  if (!art || plans.empty()) return;
  for (const TDiagramTimingPlanRecord& p : plans)
    for (int c = 0; c < kSpeedCategoryCount; ++c) {
      // 0.5 and 0 are exact in binary, so comparing floats for equality works here.
      const float expected = c == scDesignSpeed ? 0.5f : 0.0f;
      if (p.ModalDirectionalBandWeight[c][DIRight] != expected || p.ModalDirectionalBandWeight[c][DILeft] != expected)
        return;
    }
  const TArterialWideRecord& wide = art->ArterialWide;
  // The category weight is split by the plan's forward share: 0.8 with a share of 0.25 gives 0.2
  // to the right and 0.6 to the left.
  for (TDiagramTimingPlanRecord& p : plans)
    for (int c = 0; c < kSpeedCategoryCount; ++c) {
      p.ModalDirectionalBandWeight[c][DIRight] = wide._deprecated_ModalBandWeight[c] * p._deprecated_ForwardWeight;
      p.ModalDirectionalBandWeight[c][DILeft] = (1 - p._deprecated_ForwardWeight) * wide._deprecated_ModalBandWeight[c];
    }
}

// Drops whatever logos the set held before; a parser without a logo set returns null and is passed
// over.
void TFileLoadingParser::AfterReadNetworkStatic() {
  if (TNetworkAgencyLogoHeadersAndFooters* logos = GetNetworkAgencyLogoSet()) logos->Clear();
}

// Has to run after all diagrams and intersections are in, because the band defaults are built by
// walking them.
void TFileLoadingParser::AfterReadNetwork() {
  DefaultBandsForMissingCategories();
  if (RemappedAdjustCycLenIndex)
    MessageDlg(QStringLiteral("One or more of the intersections use an adjusted cycle length not recognized in this "
                              "version of Corvanta.\r\nThese have been reset to the network-wide cycle length."),
               mtWarning, btn(mbOK) | btn(mbHelp), 26);
}

// Builds bands for the speed categories, from the posted speed limit up, that the file did not
// bring. It moves the diagram and intersection cursor, so no caller may count on the current
// diagram afterwards.
void TFileLoadingParser::DefaultBandsForMissingCategories() {
  const auto& network = GetNetworkTimingPlan();
  // A plan index beyond the network plans gives a cycle of 0 instead of an access past the end.
  auto cycleOf = [&](size_t p) { return p < network.size() ? network[p].CycleLength : 0.0f; };
  for (int s = scPostedSpeedLimit; s < kSpeedCategoryCount; ++s) {
    // Category s is listed as subcategory 12 + s; a listed one keeps the bands it has.
    if (IntersectionSubcategories.Contains(12 + s)) continue;
    if (!InitializeDiagramLoop()) continue;
    // Diagrams ahead of the first loaded one were in the document before the read, so the walk
    // moves past them unchanged. If the first loaded one is not met, the category is left out.
    bool found = true;
    while (GetArterialDiagram() != GetFirstLoadedArterialDiagram())
      if (!IncDiagramLoop()) {
        found = false;
        break;
      }
    if (!found) continue;
    const bool posted = s == scPostedSpeedLimit;
    const uint8_t category = uint8_t(1u << s);
    do {
      const ArterialRecord* artPtr = GetArterialParametersPtr();
      // In a do-while loop, continue goes to the condition, so IncDiagramLoop still advances and
      // the loop cannot stick on this diagram.
      if (!artPtr) continue;
      const ArterialRecord& art = *artPtr;
      // Collecting the pointers first gives direct access to both end intersections, which get
      // special treatment before and after the main loop.
      std::vector<TIntersectionParameters*> nodes;
      InitializeInterectionLoop();
      while (TIntersectionParameters* p = GetIntersectionParameters()) {
        nodes.push_back(p);
        if (!IncInterectionLoop()) break;
      }
      if (nodes.empty()) continue;
      auto flowByte = [&](int dir) { return art.FlowVisibility[dir].FlowSpeedCategory; };
      // Sets the band actions at an end of the diagram. startDir is the direction that enters
      // there: right at the first intersection, left at the last. Other categories just stop the
      // through band of that direction; the posted one also takes over all design-speed entries as
      // stopped.
      auto endEntries = [&](TIntersectTimingPlanRecord& plan, int startDir, bool drawLayer1) {
        plan.BandParameter[s][startDir][BSThrough].Action = BAStop;
        if (!posted) return;
        for (int dir = 0; dir < kArterialDirectionCount; ++dir)
          for (int src = 0; src < kBandSourceCount; ++src) {
            BandSourceRecord e = plan.BandParameter[scDesignSpeed][dir][src];
            e.Action = BAStop;
            if (drawLayer1) e.DrawLayer = 1;
            plan.BandParameter[s][dir][src] = e;
          }
        // A flow byte of 1 or 2 lets the through band start here; with any other value it stays
        // stopped.
        const uint8_t f = flowByte(startDir);
        if (f == 1 || f == 2)
          plan.BandParameter[s][startDir][BSThrough].Action = BAStart;
        else if (f == 0)
          plan.BandParameter[s][startDir][BSThrough].Action = BAStop;
      };
      // The first intersection can be prepared ahead of the loop because the posted-speed copy
      // below leaves index 0 out.
      for (TIntersectTimingPlanRecord& plan : nodes.front()->TimingPlan) endEntries(plan, DIRight, true);
      for (size_t i = 0; i < nodes.size(); ++i) {
        TIntersectionParameters& n = *nodes[i];
        for (int dir = 0; dir < kArterialDirectionCount; ++dir)
          for (size_t p = 0; p < n.TimingPlan.size(); ++p) {
            TIntersectTimingPlanRecord& plan = n.TimingPlan[p];
            resetBands(art, n.Static, plan, category, DirectionIndex(dir), cycleOf(p));
            // From the second intersection on, posted-speed entries are copies of the design-speed
            // ones and replace what resetBands gave them. A flow byte of 0 stops every source in
            // that direction.
            if (posted && i > 0) {
              for (int src = 0; src < kBandSourceCount; ++src) {
                plan.BandParameter[s][dir][src] = plan.BandParameter[scDesignSpeed][dir][src];
                if (flowByte(dir) == 0) plan.BandParameter[s][dir][src].Action = BAStop;
              }
            }
          }
      }
      // Must follow the loop, whose copy would otherwise overwrite the end actions of the last
      // intersection.
      for (TIntersectTimingPlanRecord& plan : nodes.back()->TimingPlan) endEntries(plan, DILeft, false);
    } while (IncDiagramLoop());
  }
}

// ---------------------------------------------------------------------------
// TDiagramLoadingParser

TDiagramLoadingParser::TDiagramLoadingParser() : TFileLoadingParser(false) {
  // The base was told to merge, so undo operations stay on even when the loading type changes to
  // replacing here.
  if (InSubstantialDiagram()) FileLoadingType = FL_ReplacingAll;
}

// Index and pointer are set together because IncDiagramLoop goes on from the index, not from the
// pointer.
void TDiagramLoadingParser::SetCurrentDiagram(TDiagramRoute* route, IntersectionLink* intersect) {
  ArterialDiagram = route;
  ArterialDiagramIndex = Diagrams().IndexOf(route);
  Intersect = intersect;
}

void TDiagramLoadingParser::BeforeSaveNetwork() {
  TLoadingParserShell& shell = LoadingParserShell();
  // One diagram's stream carries no layout: where it is pasted or read back
  // the other windows are not the ones the layout names.
  DesktopLayoutString = shell.HasMainWindow() && SavingAllArtFrames ? shell.SaveDockLayout() : QString();
}

// The shell is told after the base step, when the record it receives is already the document's
// own.
void TDiagramLoadingParser::AfterReadNetworkStatic() {
  TFileLoadingParser::AfterReadNetworkStatic();
  LoadingParserShell().NetworkStaticRead(DocumentContext::instance().NetworkStatic);
}

// The list takes ownership of the new route and the parser keeps a plain pointer. The route
// becomes current before the shell hears of it.
bool TDiagramLoadingParser::DoAddArterialDiagram() {
  auto route = std::make_unique<TDiagramRoute>();
  TDiagramRoute* r = Diagrams().Add(std::move(route));
  const int index = Diagrams().IndexOf(r);
  // The count already includes the new route, so the first diagram is called #1. SetDiagramTitle
  // replaces this caption if the file has a title.
  r->SetCaption(QStringLiteral("Arterial/Diagram Window #%1").arg(Diagrams().Count()));
  ArterialDiagram = r;
  ArterialDiagramIndex = index;
  Intersect = nullptr;
  // Set once per parser; the dock layout and the default bands take this diagram as the start of
  // what was loaded.
  if (!FirstLoadedArtFrame) {
    FirstLoadedArtFrame = r;
    FirstLoadedArtFrameIndex = index;
  }
  DocumentContext::instance().IntersectionLinksChanged = true;
  LoadingParserShell().DiagramAdded(*r, index, MakeUndoOperations);
  return true;
}

// Inserts a new intersection at the 1-based place IntersectNum of the current diagram. In the
// chain, NextIntersect[0] leads forward and [1] back, while FirstIntersect[0] is the head and [1]
// the tail.
bool TDiagramLoadingParser::DoAddIntersection() {
  // Cleared first, so that a failed add leaves no earlier intersection as the current one.
  Intersect = nullptr;
  TDiagramRoute* r = ArterialDiagram;
  if (!r) return false;
  const int index = Diagrams().IndexOf(r);
  const auto& plans = DocumentContext::instance().NetworkTimingPlan;
  auto params = NewIntersectionParameters(plans, r->ArterialParameters, r->DiagramTimingPlan, index + 1, IntersectNum);
  auto* node = new IntersectionLink(std::move(params));
  // Insert before the node now at IntersectNum (reads append at the end).
  // The node added last at IntersectNum - 1 and still the last one: there is
  // none at IntersectNum, and a walk from the first would cost the whole
  // diagram for every node read.
  const bool appending = lastAdded_ && lastAddedRoute_ == r && lastAddedNum_ == IntersectNum - 1 &&
                         r->FirstIntersect[1] == lastAdded_ && !lastAdded_->NextIntersect[0];
  IntersectionLink* before = appending ? nullptr : r->FirstIntersect[0];
  // For IntersectNum 3 the walk takes two steps and stops at the third node, before which the new
  // one goes. A shorter chain ends in null, which means append.
  for (int k = 1; before && k < IntersectNum; ++k) before = before->NextIntersect[0];
  // Without a node to insert before, the predecessor is the tail, which is null for an empty
  // diagram.
  IntersectionLink* after = before ? before->NextIntersect[1] : r->FirstIntersect[1];
  node->NextIntersect[0] = before;
  node->NextIntersect[1] = after;
  // Both neighbours must be linked to the node; where one is missing, the head or tail of the
  // route takes its place.
  if (after)
    after->NextIntersect[0] = node;
  else
    r->FirstIntersect[0] = node;
  if (before)
    before->NextIntersect[1] = node;
  else
    r->FirstIntersect[1] = node;
  r->DgmState |= kDgmStateLayoutChanged;
  r->ResetAnalysisRange();
  DocumentContext::instance().IntersectionLinksChanged = true;
  Intersect = node;
  // These three values let the next add skip the walk. They are a hint only: the node is looked
  // into just after it proves to be the route's present tail.
  lastAdded_ = node;
  lastAddedRoute_ = r;
  lastAddedNum_ = IntersectNum;
  LoadingParserShell().IntersectionAdded(*r, IntersectNum, MakeUndoOperations);
  return true;
}

// The shell has first say and, when it returns true, its WindowPosition stands. Otherwise the
// route's own values are saved, with a negative left or top stored as 0.
void TDiagramLoadingParser::BeforeSaveWindowPosition() {
  TDiagramRoute* r = ArterialDiagram;
  if (!r) return;
  if (LoadingParserShell().SaveWindowPosition(*r, WindowPosition)) return;
  WindowPosition.InitialWindowState = r->GetWindowState();
  WindowPosition.DockState = r->GetDockState();
  WindowPosition.Left = std::max(r->GetLeft(), 0);
  WindowPosition.Top = std::max(r->GetTop(), 0);
  WindowPosition.Width = r->GetWidth();
  WindowPosition.Height = r->GetHeight();
}

// Counterpart of BeforeSaveWindowPosition: the route's fields are set just when the shell does not
// place the window itself.
void TDiagramLoadingParser::AfterReadWindowPosition() {
  TDiagramRoute* r = ArterialDiagram;
  if (!r) return;
  if (LoadingParserShell().ApplyWindowPosition(*r, WindowPosition)) return;
  r->SetWindowState(WindowPosition.InitialWindowState);
  r->SetDockState(WindowPosition.DockState);
  r->SetLeft(WindowPosition.Left);
  r->SetTop(WindowPosition.Top);
  r->SetWidth(WindowPosition.Width);
  r->SetHeight(WindowPosition.Height);
}

void TDiagramLoadingParser::BeforeSaveDiagramStatic() {
  TFileLoadingParser::BeforeSaveDiagramStatic();
  if (!ArterialDiagram) return;
  // A negative index means the shell has no zoom to give, and the stored scale is kept.
  const int zoom = LoadingParserShell().ZoomIndexOf(*ArterialDiagram);
  if (zoom >= 0) ArterialDiagram->DiagramStatic.ZoomScale = uint8_t(zoom);
}

// The layout is applied before the base step, which can stop at a message box.
void TDiagramLoadingParser::AfterReadNetwork() {
  TLoadingParserShell& shell = LoadingParserShell();
  if (shell.HasMainWindow()) shell.ApplyDockLayout(DesktopLayoutString, FirstLoadedArtFrameIndex);
  TFileLoadingParser::AfterReadNetwork();
}

// An empty layout string is passed, and only if at least one diagram was added; until then the
// index is negative.
void TDiagramLoadingParser::AfterReadOlderVersion() {
  TLoadingParserShell& shell = LoadingParserShell();
  if (shell.HasMainWindow() && FirstLoadedArtFrameIndex >= 0)
    shell.ApplyDockLayout(QString(), FirstLoadedArtFrameIndex);
}

TNetworkAgencyLogoHeadersAndFooters* TDiagramLoadingParser::GetNetworkAgencyLogoSet() {
  return &DocumentAgencyLogoSet();
}

// This and the neighbouring getters hand out the document's own records, so whatever a reader
// writes takes effect at once, with no later commit.
TNetworkStaticRecord* TDiagramLoadingParser::GetNetworkStaticPtr() {
  return &DocumentContext::instance().NetworkStatic;
}

std::vector<TNetworkTimingPlanRecord>& TDiagramLoadingParser::GetNetworkTimingPlan() {
  return DocumentContext::instance().NetworkTimingPlan;
}

// Plans that remain keep their values and just the added ones get defaults: going from 2 to 5
// fills indexes 2, 3 and 4. A negative count counts as 0.
void TDiagramLoadingParser::SetLengthNetworkTimingPlan(int count) {
  auto& plans = DocumentContext::instance().NetworkTimingPlan;
  const size_t old = plans.size();
  plans.resize(size_t(std::max(count, 0)));
  for (size_t k = old; k < plans.size(); ++k) SetNetworkTimingPlanToDefault(plans[k]);
}

void TDiagramLoadingParser::DuplicateTheCurrentTimingPlan() { DuplicateTimingPlan(false); }

TDiagramStaticRecord* TDiagramLoadingParser::GetDiagramStaticPtr() {
  return ArterialDiagram ? &ArterialDiagram->DiagramStatic : nullptr;
}
// Without a current diagram an empty list is returned, which the save and read steps of the base
// take as nothing to do.
std::vector<TDiagramTimingPlanRecord>& TDiagramLoadingParser::GetDiagramTimingPlan() {
  return ArterialDiagram ? ArterialDiagram->DiagramTimingPlan : noPlans_;
}
QString TDiagramLoadingParser::GetDiagramTitle() { return ArterialDiagram ? ArterialDiagram->GetCaption() : QString(); }
QString TDiagramLoadingParser::GetDiagramNotes() { return ArterialDiagram ? ArterialDiagram->DiagramNotes : QString(); }
// A diagram must be current here, as for the trip plot getters below; unlike the title and notes
// they have no fallback.
FontRecord* TDiagramLoadingParser::GetCharacterFontPtr() { return ArterialDiagram->CharacterFont; }
TColorFontRecord* TDiagramLoadingParser::GetTripPlotCharFontPtr() { return ArterialDiagram->TripPlotCharFont; }
QString TDiagramLoadingParser::GetTripLogPlotTitle(int direction) {
  return direction == 0 || direction == 1 ? ArterialDiagram->TripLogPlotTitle[direction] : QString();
}
// Packs two option bytes into one word, direction 0 low and direction 1 high: options 2 and 1 give
// 0x0102. SetTripLogPlotStyle takes it apart again.
uint16_t TDiagramLoadingParser::GetTripLogPlotStyle() {
  return uint16_t(ArterialDiagram->TripLogPlotStyle[0].PlotStyleOptions |
                  (ArterialDiagram->TripLogPlotStyle[1].PlotStyleOptions << 8));
}
TTripLogPlotPenStyle* TDiagramLoadingParser::GetTripPlotPenStylePtr(int direction) {
  return ArterialDiagram->TripLogPlotPenStyle[direction == 1 ? 1 : 0];
}
ArterialRecord* TDiagramLoadingParser::GetArterialParametersPtr() {
  return ArterialDiagram ? &ArterialDiagram->ArterialParameters : nullptr;
}

bool TDiagramLoadingParser::InitializeDiagramLoop() {
  ArterialDiagramIndex = 0;
  ArterialDiagram = Diagrams().At(0);
  Intersect = nullptr;
  return ArterialDiagram != nullptr;
}

// The end of the list shows as a null pointer from At. The current intersection is dropped because
// it belonged to the diagram just left.
bool TDiagramLoadingParser::IncDiagramLoop() {
  if (!ArterialDiagram) return false;
  ArterialDiagram = Diagrams().At(++ArterialDiagramIndex);
  Intersect = nullptr;
  return ArterialDiagram != nullptr;
}

// An empty title leaves the numbered caption from DoAddArterialDiagram in place.
void TDiagramLoadingParser::SetDiagramTitle(const QString& title) {
  if (ArterialDiagram && !title.isEmpty()) ArterialDiagram->SetCaption(title);
}

// The notes are held twice, in full on the route and in the ShortNotes field of the arterial
// record, so both have to be set together.
void TDiagramLoadingParser::SetDiagramNotes(const QString& notes) {
  if (!ArterialDiagram || notes.isEmpty()) return;
  ArterialDiagram->DiagramNotes = notes;
  ArterialDiagram->ArterialParameters.ArterialWide.ShortNotes.set(notes);
}

void TDiagramLoadingParser::SetTripLogPlotTitle(int direction, const QString& title) {
  if (ArterialDiagram && (direction == 0 || direction == 1)) ArterialDiagram->TripLogPlotTitle[direction] = title;
}

void TDiagramLoadingParser::SetTripLogPlotStyle(uint16_t style) {
  if (!ArterialDiagram) return;
  ArterialDiagram->TripLogPlotStyle[0].PlotStyleOptions = uint8_t(style & 0xFF);
  ArterialDiagram->TripLogPlotStyle[1].PlotStyleOptions = uint8_t(style >> 8);
}

TIntersectionParameters* TDiagramLoadingParser::GetIntersectionParameters() {
  return Intersect ? Intersect->IntersectionParameters.get() : nullptr;
}

void TDiagramLoadingParser::InitializeInterectionLoop() {
  Intersect = ArterialDiagram ? ArterialDiagram->FirstIntersect[0] : nullptr;
}

bool TDiagramLoadingParser::IncInterectionLoop() {
  Intersect = Intersect ? Intersect->NextIntersect[0] : nullptr;
  return Intersect != nullptr;
}

// ---------------------------------------------------------------------------
// TTimingPlanLoadingParser

TTimingPlanLoadingParser::TTimingPlanLoadingParser()
    : TFileLoadingParser(false), MyNetworkAgencyLogo(std::make_unique<TNetworkAgencyLogoHeadersAndFooters>()) {
  // Replaces the merging type the base constructor chose.
  FileLoadingType = FL_MergingTimingPlans;
  // Starting with one plan gives diagrams added before any length is set a plan to work with.
  MyNetworkTimingPlanParameters.resize(1);
  // Network annotations are not read into the document yet, so their
  // initial count stays 0 and nothing of theirs is renumbered.
  InitialDiagramCount = 0;
  // Taken before reading, so that MergeTimingPlans can tell the items the read adds from those
  // already present. The parser must therefore be created before the file is read.
  InitialPartItemCounts = DocumentParts().ItemCounts();
}

// With no valid current diagram the scratch record is returned, so setters write to something that
// is never merged.
TDiagramArterial& TTimingPlanLoadingParser::current() {
  return DiagramNumber >= 0 && DiagramNumber < int(Diagrams.size()) ? Diagrams[size_t(DiagramNumber)] : scratch_;
}

// The plan list is sized from the network plans at this moment, so their number has to be set
// before diagrams are added.
bool TTimingPlanLoadingParser::DoAddArterialDiagram() {
  Diagrams.emplace_back();
  Diagrams.back().DiagramTimingPlan.resize(MyNetworkTimingPlanParameters.size());
  DiagramNumber = int(Diagrams.size()) - 1;
  return true;
}

bool TTimingPlanLoadingParser::DoAddIntersection() {
  if (DiagramNumber < 0 || DiagramNumber >= int(Diagrams.size())) return false;
  TDiagramArterial& d = Diagrams[size_t(DiagramNumber)];
  d.Intersection.push_back(NewIntersectionParameters(MyNetworkTimingPlanParameters, d.ArterialParameters,
                                                     d.DiagramTimingPlan, DiagramNumber + 1, IntersectNum));
  // Intersections are appended whatever number was asked for, so the number is brought back to the
  // real place of the new one.
  IntersectNum = int(d.Intersection.size());
  return true;
}

void TTimingPlanLoadingParser::SetLengthNetworkTimingPlan(int count) {
  MyNetworkTimingPlanParameters.resize(size_t(std::max(count, 0)));
}

// Works on the parser's own plans, not the document's.
void TTimingPlanLoadingParser::DuplicateTheCurrentTimingPlan() {
  auto& plans = MyNetworkTimingPlanParameters;
  if (plans.empty()) plans.resize(1);
  // The stored plan number may lie outside the list; clamp needs an upper bound of at least 0,
  // which the resize above provides.
  const int cur = std::clamp<int>(MyNetworkStaticParameters.CurrentTimingPlan, 0, int(plans.size()) - 1);
  // Copied out first, because growing the list can move the plan being copied.
  TNetworkTimingPlanRecord copy = plans[size_t(cur)];
  copy.TimingPlanName.set(copyOfName(plans[size_t(cur)].TimingPlanName));
  plans.push_back(copy);
}

TDiagramStaticRecord* TTimingPlanLoadingParser::GetDiagramStaticPtr() {
  return Diagrams.empty() ? nullptr : &current().DiagramStatic;
}
std::vector<TDiagramTimingPlanRecord>& TTimingPlanLoadingParser::GetDiagramTimingPlan() {
  return current().DiagramTimingPlan;
}
QString TTimingPlanLoadingParser::GetDiagramTitle() { return current().DiagramTitle; }
QString TTimingPlanLoadingParser::GetDiagramNotes() { return current().DiagramNotes; }
FontRecord* TTimingPlanLoadingParser::GetCharacterFontPtr() { return current().CharacterFont; }
TColorFontRecord* TTimingPlanLoadingParser::GetTripPlotCharFontPtr() { return current().TripPlotCharFont; }
QString TTimingPlanLoadingParser::GetTripLogPlotTitle(int direction) {
  return direction == 0 || direction == 1 ? current().TripLogPlotTitle[direction] : QString();
}
uint16_t TTimingPlanLoadingParser::GetTripLogPlotStyle() {
  return uint16_t(current().TripLogPlotStyle[0].PlotStyleOptions |
                  (current().TripLogPlotStyle[1].PlotStyleOptions << 8));
}
TTripLogPlotPenStyle* TTimingPlanLoadingParser::GetTripPlotPenStylePtr(int direction) {
  return current().TripLogPlotPenStyle[direction == 1 ? 1 : 0];
}
ArterialRecord* TTimingPlanLoadingParser::GetArterialParametersPtr() {
  return Diagrams.empty() ? nullptr : &current().ArterialParameters;
}
TWindowPosition* TTimingPlanLoadingParser::GetWindowPositionPtr() { return &current().WindowPosition; }

// Number 0 means no intersection is current; InitializeInterectionLoop moves to the first.
bool TTimingPlanLoadingParser::InitializeDiagramLoop() {
  DiagramNumber = 0;
  IntersectNum = 0;
  return !Diagrams.empty();
}

bool TTimingPlanLoadingParser::IncDiagramLoop() {
  ++DiagramNumber;
  IntersectNum = 0;
  return DiagramNumber < int(Diagrams.size());
}

// The title also goes into ShortNameOfDiagram, which MergeTimingPlans uses as the name in its
// messages when the title is empty.
void TTimingPlanLoadingParser::SetDiagramTitle(const QString& title) {
  if (title.isEmpty()) return;
  current().DiagramTitle = title;
  current().ArterialParameters.ArterialWide.ShortNameOfDiagram.set(title);
}

void TTimingPlanLoadingParser::SetDiagramNotes(const QString& notes) {
  if (notes.isEmpty()) return;
  current().DiagramNotes = notes;
  current().ArterialParameters.ArterialWide.ShortNotes.set(notes);
}

void TTimingPlanLoadingParser::SetTripLogPlotTitle(int direction, const QString& title) {
  if (direction == 0 || direction == 1) current().TripLogPlotTitle[direction] = title;
}

void TTimingPlanLoadingParser::SetTripLogPlotStyle(uint16_t style) {
  current().TripLogPlotStyle[0].PlotStyleOptions = uint8_t(style & 0xFF);
  current().TripLogPlotStyle[1].PlotStyleOptions = uint8_t(style >> 8);
}

// IntersectNum is 1-based, so 1 is index 0; both 0 and a number past the end give null, which ends
// the loops.
TIntersectionParameters* TTimingPlanLoadingParser::GetIntersectionParameters() {
  if (DiagramNumber < 0 || DiagramNumber >= int(Diagrams.size())) return nullptr;
  auto& list = Diagrams[size_t(DiagramNumber)].Intersection;
  return IntersectNum >= 1 && IntersectNum <= int(list.size()) ? list[size_t(IntersectNum - 1)].get() : nullptr;
}

// The first intersection need not exist; callers find out by testing GetIntersectionParameters for
// null.
void TTimingPlanLoadingParser::InitializeInterectionLoop() { IntersectNum = 1; }

bool TTimingPlanLoadingParser::IncInterectionLoop() {
  ++IntersectNum;
  return GetIntersectionParameters() != nullptr;
}

// Appends the held plans to the document, then copies timings to every document intersection with
// the same ID, turned to that diagram's orientation. The result is the number of diagrams and
// intersections skipped with a message; a skipped diagram counts once, whatever it holds.
int TTimingPlanLoadingParser::MergeTimingPlans() {
  DocumentContext& doc = DocumentContext::instance();
  // The leading colons are needed because the member Diagrams hides the function of that name.
  DiagramList& list = ::Diagrams();
  if (list.IsEmpty() && MyNetworkTimingPlanParameters.empty()) return 0;

  // Held plan q becomes document plan P + q: with 2 plans present and 3 held, P is 2 and the new
  // plans are 2, 3 and 4.
  const size_t P = doc.NetworkTimingPlan.size();
  // The plans are made by duplication first, so the slots exist before values are put in.
  // Intersections without a match keep what duplication gave them.
  for (size_t q = 0; q < MyNetworkTimingPlanParameters.size(); ++q) DuplicateTimingPlan(false);
  // The trip logs the read added name the file's plans, which now follow P.
  DocumentParts().ShiftPlansOfAddedItems(InitialPartItemCounts, int(P));
  for (size_t q = 0; q < MyNetworkTimingPlanParameters.size(); ++q)
    doc.NetworkTimingPlan[P + q] = MyNetworkTimingPlanParameters[q];
  const size_t last = doc.NetworkTimingPlan.size();

  QStringList lines;
  for (TDiagramArterial& held : this->Diagrams) {
    const ArterialRecord& heldArt = held.ArterialParameters;
    const QString title =
        !held.DiagramTitle.isEmpty() ? held.DiagramTitle : heldArt.ArterialWide.ShortNameOfDiagram.get();
    // Approaches are matched by compass, so a diagram without an orientation cannot be mapped.
    if (!IsCompassOrientation(heldArt.ArterialWide.OrientationOfRight)) {
      lines << QStringLiteral(
                   "Skipping diagram \"%1\"\nThe \"forward direction\" (North, South, East, West) for this diagram "
                   "has not been declared.\nOpen the file with the timing plans, set the orientation of this "
                   "diagram, save the file, then try again.")
                   .arg(title);
      continue;
    }
    for (const auto& heldIntPtr : held.Intersection) {
      const TIntersectionParameters& h = *heldIntPtr;
      // An ID below 1 counts as not set; comparing it would match unrelated intersections that
      // have none either.
      if (h.Static.IntersectionWide.IDNumber < 1) {
        lines << QStringLiteral(
                     "Skipping intersection \"%1\" of diagram \"%2\"\nThe intersection ID has not been set.\nOpen "
                     "the file with the timing plans, set the intersection ID, save the file, then try again.")
                     .arg(h.Static.IntersectionWide.NameOfInt.get(), title);
        continue;
      }
      const ArtOrientationIndex ho = GetOrientationOfRightAt(heldArt, h.Static);
      // The search goes on after a match, because one intersection can appear in several diagrams.
      for (int d = 0; d < list.Count(); ++d) {
        TDiagramRoute* route = list.At(d);
        const ArterialRecord& art = route->ArterialParameters;
        for (IntersectionLink* node = route->FirstIntersect[0]; node; node = node->NextIntersect[0]) {
          TIntersectionParameters& n = *node->IntersectionParameters;
          if (n.Static.IntersectionWide.IDNumber != h.Static.IntersectionWide.IDNumber) continue;
          const ArtOrientationIndex o = GetOrientationOfRightAt(art, n.Static);
          // Unlike the held side, a document instance without an orientation is passed over with
          // no message and does not count in the result.
          if (!IsCompassOrientation(o)) continue;
          // Neither same nor opposite means the document's artery crosses the held one at this
          // intersection.
          const bool same = o == ho;
          const bool opposite = o == OppositeOrientation[ho];
          for (size_t p = P; p < last; ++p) {
            const size_t q = p - P;
            if (p >= n.TimingPlan.size() || q >= h.TimingPlan.size()) break;
            // Diagram-wide plan data fit just when both arteries run along the same axis; on a
            // crossing artery they stay as duplicated.
            if ((same || opposite) && p < route->DiagramTimingPlan.size() && q < held.DiagramTimingPlan.size())
              route->DiagramTimingPlan[p] = held.DiagramTimingPlan[q];
            TIntersectTimingPlanRecord& target = n.TimingPlan[p];
            const TIntersectTimingPlanRecord& source = h.TimingPlan[q];
            // Must come before the offset step, which works out the green offset from the approach
            // data now in target.
            for (int a = 0; a < kDirectionCount; ++a)
              target.ApproachData[LinkedArteryDirection(a, o, ho)] = source.ApproachData[a];
            // Offset of the held plan expressed for the document's phasing and
            // reference; a copy, so a second matching instance starts afresh.
            TIntersectionWideTimingPlanRecord wide = source.IntersectionWide;
            const double cycle = doc.NetworkTimingPlan[p].CycleLength;
            // Offsets are converted when both plans agree on whether the offset is for the side
            // street; otherwise the held offset is taken as it is.
            if (target.IntersectionWide.OffsetForSideStreet == wide.OffsetForSideStreet) {
              // On a crossing artery the held artery is the document's side street, so the
              // side-street green is the one to compare. H still depends on target's duplicated
              // offset, so target.IntersectionWide may not be replaced before this.
              const double H = (same || opposite) ? NormalGreenOffset(art, n.Static, target, cycle)
                                                  : NormalSideStGreenOffset(art, n.Static, target, cycle);
              const double v =
                  NormalGreenOffset(heldArt, h.Static, source, cycle) + (double(target.IntersectionWide.Offset) - H);
              // The held green offset is moved by the distance between target's offset and its
              // green. With held green 30, target offset 10 and H 95, v is 30 + (10 - 95) = -55,
              // stored as 45.
              wide.Offset = normalizedPercent(v);
            }
            target.IntersectionWide = wide;
            // Bands belong to an artery: on the same axis they are copied, with right and left
            // exchanged if the diagrams run opposite ways, and a crossing artery keeps its own.
            for (int b = 0; b < kArterialDirectionCount; ++b)
              for (int c = 0; c < kSpeedCategoryCount; ++c) {
                if (same)
                  std::memcpy(static_cast<void*>(target.BandParameter[c][b]), source.BandParameter[c][b],
                              sizeof target.BandParameter[c][b]);
                else if (opposite)
                  std::memcpy(static_cast<void*>(target.BandParameter[c][b]),
                              source.BandParameter[c][OppositeDirection[b]], sizeof target.BandParameter[c][b]);
              }
            // Pedestrian data are kept on the primary direction of each axis. The approach copy
            // above may have turned them to the other end, so they are written again where
            // AxisPrimary points.
            for (int a : {DIRight, DIInto}) {
              const DirectionIndex t = AxisPrimary[LinkedArteryDirection(a, o, ho)];
              target.ApproachData[t].MovementData[Pedestrian] = source.ApproachData[a].MovementData[Pedestrian];
            }
          }
        }
      }
    }
  }

  if (!lines.isEmpty()) {
    const QString text = lines.join(QStringLiteral("\n\n"));
    // With a main window the skipped items are shown in a message; without one the same text is
    // recorded as the global error.
    if (LoadingParserShell().HasMainWindow()) {
      MessageRequest r;
      r.title = QStringLiteral("Confirmation");
      r.text = text;
      r.type = mtWarning;
      r.buttons = btn(mbOK) | btn(mbHelp);
      r.helpContext = 14;
      messageSink().ask(r);
    } else {
      SetGlobalErrorMsg(text, QStringLiteral("TTimingPlanLoadingParser.MergeTimingPlans"), 21014, 14, mtWarning);
    }
  }
  return int(lines.size());
}
