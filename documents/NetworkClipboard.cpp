#include "documents/NetworkClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "appbase/ChangeNotifier.h"
#include "appbase/ServiceSlot.h"
#include "documents/ClipboardStream.h"
#include "documents/DiagramFile.h"
#include "documents/DocumentUndoRecorder.h"
#include "documents/FileDispatch.h"
#include "documents/FileOldDiagram.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "documents/UndoPasteDiagram.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/ModelUndoRecorder.h"
#include "model/NetworkEditing.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"

namespace {

constexpr uint8_t kIntersectionCategory = 6;

void refuse(const char* text) { MessageDlg(QString::fromLatin1(text), mtError, btn(mbOK)); }

// Every chunk from the position on lies whole within the stream; false for a
// stream that ends inside a header or a body.
bool chunksAreWhole(TStream& stream, int64_t from) {
  const int64_t size = stream.Size();
  int64_t pos = from;
  while (pos < size) {
    if (size - pos < 8) return false;
    stream.SetPosition(pos);
    const TStreamRecordHeader h = ReadStreamRecordHeader(stream);
    const int64_t body = int64_t(h.Count) * int64_t(h.RecordSize);
    if (body > size - pos - 8) return false;
    pos += 8 + body;
  }
  return true;
}

// The first chunk opens an intersection group.
bool startsIntersectionGroup(TStream& stream) {
  if (stream.Size() < 8) return false;
  stream.SetPosition(0);
  const TStreamRecordHeader h = ReadStreamRecordHeader(stream);
  return h.RecordCategory == kIntersectionCategory && h.RecordSubCategory == kIntSubStatic;
}

// Turns an intersection's approaches a quarter clockwise: the new DIRight
// takes the old DIOutof, DIOutof the old DILeft, DILeft the old DIInto and
// DIInto the old DIRight.
template <class Approaches>
void turnQuarter(Approaches& a) {
  const auto right = a[DIRight];
  a[DIRight] = a[DIOutof];
  a[DIOutof] = a[DILeft];
  a[DILeft] = a[DIInto];
  a[DIInto] = right;
}

// The lowest positive ID number no intersection of the document carries.
int32_t freeIDNumber() {
  std::set<int32_t> used;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      used.insert(n->IntersectionParameters->Static.IntersectionWide.IDNumber);
  int32_t id = 1;
  while (used.count(id)) ++id;
  return id;
}

bool idInUse(int32_t id) {
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (n->IntersectionParameters->Static.IntersectionWide.IDNumber == id) return true;
  return false;
}

void clearUndoList() { DocumentUndoList().Clear(); }

// undoable: the paste's own undo operation was pushed, so older entries
// stay valid; otherwise positions they keep may have moved and the list is
// cleared.
void afterStructuralPaste(bool undoable) {
  Doc().DocumentSaved = false;
  Doc().IntersectionLinksChanged = true;
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  if (!undoable) clearUndoList();
}

// Whether a merge of plans would ask for a cycle length: then the earlier
// diagrams may be rescaled to the pasted one's.
bool cyclesDiffer(const std::vector<TNetworkTimingPlanRecord>& pasted) {
  const auto& plans = Doc().NetworkTimingPlan;
  for (size_t i = 0; i < std::min(pasted.size(), plans.size()); ++i)
    if (pasted[i].CycleLength != plans[i].CycleLength) return true;
  return false;
}

// The pasted diagrams (from index first on) keep only links among
// themselves: a record naming another diagram, or no intersection, makes
// its node unlinked for that kind.
void unlinkFromEarlierDiagrams(int first) {
  const int count = Diagrams().Count();
  for (int d = first; d < count; ++d) {
    int p = 0;
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      ++p;
      for (int k = 0; k < kLinkTensionCount; ++k) {
        const IntersectLinkRecord r = n->Link(k);
        if (r.NArtery <= first || r.NArtery > count || !IntersectPointer(r.NArtery - 1, r.NIntersect))
          n->Link(k) = MakeLinkRecord(d + 1, p);
      }
    }
  }
}

// A diagram of an older file version, read by the reader of its version
// straight into the document; a damaged one takes back what it added.
bool pasteOlderDiagram(TClipboardStream& stream, int version) {
  const int first = Diagrams().Count();
  const bool wasInsubstantial = InSubstantialDiagram();
  std::unique_ptr<TUndoPasteDiagram> undo;
  // The file's cycle is known only while reading: the earlier intersections
  // are kept for a rescale the cycle choice may make.
  if (!wasInsubstantial) undo = std::make_unique<TUndoPasteDiagram>(true);
  std::optional<TSpeedScalingUndoCovered> covered;
  if (undo) covered.emplace();
  TDiagramLoadingParser parser;
  stream.SetPosition(0);
  bool ok = false;
  try {
    ok = OldDiagramFileFormat().ReadDiagramStream(stream, version, parser);
  } catch (const std::exception&) {
    ok = false;
  }
  const bool replaced = parser.GetFileLoadingType() == FL_ReplacingAll;
  const int kept = replaced ? 0 : first;
  if (!ok || Diagrams().Count() == kept) {
    while (Diagrams().Count() > kept) RemoveArterialFrameLink(Diagrams().At(Diagrams().Count() - 1), false);
    refuse(kDamagedDiagramMessage);
    return false;
  }
  unlinkFromEarlierDiagrams(kept);
  RepairIntersectionLinks();
  if (undo) DocumentUndoList().Add(std::move(undo));
  afterStructuralPaste(!replaced);
  return true;
}

bool pasteDiagram(TClipboardStream& stream) {
  const QByteArray bytes = stream.Memory().left(qsizetype(std::min<int64_t>(stream.Size(), kDiagramFileHeaderSize)));
  const int version = DiagramFileHeaderVersion(bytes);
  if (version < 0) {
    refuse(kNotADiagramMessage);
    return false;
  }
  if (version > kDiagramFileVersion) {
    ShowNotAvailable(QStringLiteral("Pasting a diagram of file version %1").arg(version));
    return false;
  }
  if (version < kDiagramFileVersion) return pasteOlderDiagram(stream, version);
  // Read into a holding area first: a damaged stream must leave the
  // document as it was.
  TTimingPlanLoadingParser trial;
  try {
    if (!chunksAreWhole(stream, kDiagramFileHeaderSize)) throw EReadError("cut short");
    stream.SetPosition(0);
    trial.ReadNetworkFromStream(stream, version);
    if (trial.Diagrams.empty()) throw EReadError("no diagram");
  } catch (const std::exception&) {
    refuse(kDamagedDiagramMessage);
    return false;
  }
  const int first = Diagrams().Count();
  // Diagrams added to the document are taken back in one step; a document
  // that is replaced keeps nothing to undo. The paste's own operation covers
  // the speeds a cycle choice rescales.
  std::unique_ptr<TUndoPasteDiagram> undo;
  if (!InSubstantialDiagram())
    undo = std::make_unique<TUndoPasteDiagram>(cyclesDiffer(trial.MyNetworkTimingPlanParameters));
  std::optional<TSpeedScalingUndoCovered> covered;
  if (undo) covered.emplace();

  TDiagramLoadingParser parser;
  stream.SetPosition(0);
  bool ok = false;
  try {
    ok = ReadDiagramStream(stream, version, parser);
  } catch (const std::exception&) {
    refuse(kDamagedDiagramMessage);
  }
  const bool replaced = parser.GetFileLoadingType() == FL_ReplacingAll;
  unlinkFromEarlierDiagrams(replaced ? 0 : first);
  RepairIntersectionLinks();
  if (undo && Diagrams().Count() > first) DocumentUndoList().Add(std::move(undo));
  afterStructuralPaste(!replaced);
  return ok;
}

}  // namespace


bool IClipboardPasteServices::PasteTemplate(TStream&, TDiagramRoute*) {
  ShowNotAvailable(QStringLiteral("Pasting a diagram template"));
  return false;
}
void IClipboardPasteServices::PasteText(const QString&, bool) {
  ShowNotAvailable(QStringLiteral("Pasting coordinates as text"));
}
void IClipboardCopyServices::AddDiagramPictures(TDiagramRoute&, QMimeData&) {}

namespace {

constinit TServiceSlot<IClipboardPasteServices> g_pasteShell;
constinit TServiceSlot<IClipboardCopyServices> g_copyServices;

[[maybe_unused]] const bool kClipboardPasteShellListed =
    g_pasteShell.Register("IClipboardPasteServices", {"PasteTemplate", "PasteText"});
[[maybe_unused]] const bool kClipboardCopyServicesListed =
    g_copyServices.Register("IClipboardCopyServices", {"AddDiagramPictures"});

}  // namespace

IClipboardPasteServices& ClipboardPasteShell() { return g_pasteShell.Get(); }
void SetClipboardPasteShell(IClipboardPasteServices* services) { g_pasteShell.Set(services); }
bool ClipboardPasteShellInstalled() { return g_pasteShell.Installed(); }

IClipboardCopyServices& ClipboardCopyServices() { return g_copyServices.Get(); }
void SetClipboardCopyServices(IClipboardCopyServices* services) { g_copyServices.Set(services); }
bool ClipboardCopyServicesInstalled() { return g_copyServices.Installed(); }

// ---------------------------------------------------------------------------

bool CopyIntersectionToClipboard(TDiagramRoute* route, IntersectionLink* node) {
  if (!route || !node || IntersectNumber(route, node) == 0) return false;
  TDiagramLoadingParser parser;
  parser.SetCurrentDiagram(route, node);
  TClipboardStream stream;
  parser.SaveIntersectInStream(stream);
  stream.WriteToClipboard(kClipboardFormatIntersection);
  return true;
}

bool CopyDiagramToClipboard(TDiagramRoute* route) {
  if (!route || Diagrams().IndexOf(route) < 0) return false;
  TClipboardStream stream;
  {
    // The copy is a document of its own: links to other diagrams would name
    // whatever diagram has that number where it is pasted.
    SeverExternalLinks(route);
    struct Restore {
      TDiagramRoute* route;
      ~Restore() { RestoreExternalLinks(route); }
    } restore{route};
    SaveDiagramInStream(route, stream);
  }
  auto mime = std::make_unique<QMimeData>();
  mime->setData(kClipboardFormatDiagram, stream.ClipboardBlock());
  ClipboardCopyServices().AddDiagramPictures(*route, *mime);
  TClipboardStream::SetClipboardData(std::move(mime));
  return true;
}

bool PasteIntersection(TStream& stream, TDiagramRoute* route, IntersectionLink* after, bool makeUndoOperation) {
  const int index = Diagrams().IndexOf(route);
  if (!route || index < 0) {
    MessageDlg(QString::fromLatin1(kNoArteryForPasteMessage), mtError, btn(mbOK));
    return false;
  }
  if (!startsIntersectionGroup(stream)) {
    refuse(kNotAnIntersectionMessage);
    return false;
  }

  // Read into a node outside the document first: a stream that is cut short
  // or damaged must change nothing.
  const int p = after ? IntersectNumber(route, after) + 1 : 1;
  IntersectionLink scratch(std::make_unique<TIntersectionParameters>(
      std::span<const TNetworkTimingPlanRecord>(Doc().NetworkTimingPlan), route->ArterialParameters,
      std::span<const TDiagramTimingPlanRecord>(route->DiagramTimingPlan), index + 1, p));
  try {
    if (!chunksAreWhole(stream, 0)) throw EReadError("cut short");
    TDiagramLoadingParser parser;
    parser.SetCurrentDiagram(route, &scratch);
    stream.SetPosition(0);
    parser.ReadIntersectFromStream(stream, kDiagramFileVersion);
  } catch (const std::exception&) {
    refuse(kDamagedIntersectionMessage);
    return false;
  }

  const int32_t pastedID = scratch.IntersectionParameters->Static.IntersectionWide.IDNumber;
  const bool idTaken = pastedID > 0 && idInUse(pastedID);
  if (IntersectionLink* atP = IntersectPointer(index, p)) IncIntersectLinks(route, atP, +1);
  IntersectionLink* node = AddIntersectionLink(route, p, makeUndoOperation);
  if (!node) return false;
  node->IntersectionParameters = std::move(scratch.IntersectionParameters);
  TIntersectionParameters& params = *node->IntersectionParameters;
  TIntersectStaticRecord& st = params.Static;
  TIntersectionWideStaticRecord& wide = st.IntersectionWide;

  // Turned to the artery's orientation. Only compass orientations can be
  // turned into each other; any other pair stays as it is.
  const ArtOrientationIndex arteryOrientation = route->ArterialParameters.ArterialWide.OrientationOfRight;
  int quarters = 0;
  if (IsCompassOrientation(arteryOrientation) && IsCompassOrientation(wide.LocalOrientationOfRight)) {
    while (quarters < 3 && GetOrientationOfRightAt(route->ArterialParameters, st) != arteryOrientation) {
      turnQuarter(st.ApproachData);
      for (TIntersectTimingPlanRecord& plan : params.TimingPlan) turnQuarter(plan.ApproachData);
      wide.LocalOrientationOfRight = QuarterTurnOrientation[wide.LocalOrientationOfRight];
      ++quarters;
    }
  }
  wide.LocalOrientationOfRight = OrRight;
  for (size_t k = 0; k < params.TimingPlan.size(); ++k) {
    TIntersectTimingPlanRecord& plan = params.TimingPlan[k];
    if (quarters % 2 == 1) plan.IntersectionWide.OffsetForSideStreet = !plan.IntersectionWide.OffsetForSideStreet;
    if (quarters == 2) {
      for (auto& category : plan.BandParameter)
        for (int source = 0; source < kBandSourceCount; ++source)
          std::swap(category[DIRight][source], category[DILeft][source]);
    } else if (quarters % 2 == 1) {
      const float cycle = Doc().NetworkTimingPlan[std::min(k, Doc().NetworkTimingPlan.size() - 1)].CycleLength;
      for (DirectionIndex d : {DIRight, DILeft}) {
        ResetNewBandOff(route->ArterialParameters, st, plan, kAllSpeedCategories, d, cycle);
        ResetNewBandWidth(route->ArterialParameters, st, plan, kAllSpeedCategories, d, cycle);
      }
    }
  }

  // Unlinked and unplaced; an ID another intersection carries would make the
  // two one intersection.
  for (int k = 0; k < kLinkTensionCount; ++k) st.NextLinkedInt[k] = MakeLinkRecord(index + 1, p);
  wide.XNtwrk = kUnplacedPosition;
  wide.YNtwrk = kUnplacedPosition;
  if (idTaken) wide.IDNumber = freeIDNumber();
  route->PathShapeChanged();

  auto setThrough = [&](int direction) {
    for (TIntersectTimingPlanRecord& plan : params.TimingPlan)
      for (int c = 0; c < kSpeedCategoryCount; ++c) plan.BandParameter[c][direction][BSThrough].Action = BAContinue;
  };
  if (node == route->FirstIntersect[0]) {
    if (IntersectionLink* next = node->NextIntersect[0])
      next->IntersectionParameters->Static.IntersectionWide.Distance = kDefaultDistance;
    setThrough(DIRight);
  }
  if (node == route->FirstIntersect[1]) setThrough(DILeft);

  if (route->DiagramStatic.AutoHScale) {
    DiagramScales().ResetHScale(*route);
    DiagramScales().ResetFirstDistance(*route);
    DiagramScales().SynchronizeTheScales();
  }
  route->DgmState |= kDgmStateLayoutChanged;
  route->RedrawDiagram();
  Doc().IntersectionLinksChanged = true;
  return true;
}

void PasteFromClipboard(TDiagramRoute* route, IntersectionLink* node) {
  if (TClipboardStream::ClipboardHasFormat(kClipboardFormatDiagram)) {
    TClipboardStream stream;
    if (!stream.ReadFromClipboard(kClipboardFormatDiagram)) {
      refuse(kDamagedDiagramMessage);
      return;
    }
    if (stream.Size() == 0) return;
    pasteDiagram(stream);
    return;
  }
  if (TClipboardStream::ClipboardHasFormat(kClipboardFormatTemplate)) {
    TClipboardStream stream;
    if (!stream.ReadFromClipboard(kClipboardFormatTemplate) || stream.Size() == 0) return;
    if (ClipboardPasteShell().PasteTemplate(stream, route ? route : Diagrams().At(0))) Doc().DocumentSaved = false;
    return;
  }
  if (TClipboardStream::ClipboardHasFormat(kClipboardFormatIntersection)) {
    TClipboardStream stream;
    if (!stream.ReadFromClipboard(kClipboardFormatIntersection)) {
      refuse(kDamagedIntersectionMessage);
      return;
    }
    if (stream.Size() == 0) return;
    if (PasteIntersection(stream, route, node, true)) afterStructuralPaste(ModelUndoRecorderInstalled());
    return;
  }
  const QClipboard* board =
      qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
  const QMimeData* mime = board ? board->mimeData() : nullptr;
  if (mime && mime->hasText()) {
    ClipboardPasteShell().PasteText(mime->text(), InSubstantialDiagram());
  }
}
