/*
 * Turns the open document into a stream of chunks behind a short header, and reads such a stream
 * back to replace a document or to merge into one. Writing runs top down: the network chunks, then
 * each diagram followed by its intersections. Reading mirrors this: the network reader walks the
 * chunks and hands the start of a diagram or intersection to a group reader, which consumes the
 * whole group. Which approach, direction or plan a chunk belongs to follows mostly from its
 * position, so the writing order and the reading counters must change together. The network's plan
 * list has to come before any group, because it sets the plan count the group readers count by.
 */
#include "documents/DiagramFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "appbase/ErrorMsgUtils.h"
#include "documents/LoadingParsers.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/DocumentParts.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/NetworkEditing.h"
#include "model/PageLimits.h"
#include "model/VoVars.h"
#include "platform/MappedFile.h"

namespace {

constexpr uint8_t kNet = kStreamCategoryNetwork;
constexpr uint8_t kDgm = kStreamCategoryDiagram;
constexpr uint8_t kInt = kStreamCategoryIntersection;

}  // namespace

// Hands a chunk to the part of place that reads it, at the chunk's header; a
// chunk no part reads is passed over.
void TFileLoadingParser::ReadPartChunk(TChunkReader& reader, TStream& s, const TStreamRecordHeader& h,
                                       DocumentPartPlace place, int VersionNum, TDiagramRoute* route) {
  IDocumentPart* part = DocumentParts().ReadingChunk(place, h.RecordCategory, h.RecordSubCategory);
  // A timing-plan merge takes plans, and only the parts that name them.
  if (!part || (FileLoadingType == FL_MergingTimingPlans && !part->ReadWhenMergingTimingPlans())) return;
  reader.SeekBackToHeader();
  part->ReadFromStream(s, VersionNum, GetNetworkStaticPtr()->CurrentTimingPlan, route);
}

namespace {

// The record count in a chunk header has 16 bits. Without this check 65536 records would be
// announced as 0 and 65537 as 1, and the reader would lose its place in the stream.
uint16_t checkedCount(size_t count, const char* what) {
  if (count > 0xFFFF) throw EWriteError(what);
  return uint16_t(count);
}

// The size is that of one record, and the body must hold count times size contiguous bytes. A
// count of 0 still writes the header, which the reader counts as a chunk met, and leaves the body
// untouched, so an empty vector's data pointer will do. The product is taken in 64 bits because
// 65535 records of a large size would not fit in 32.
void writeChunk(TStream& s, uint8_t category, uint8_t sub, size_t count, uint32_t size, const void* body) {
  const uint16_t n = checkedCount(count, "Too many records for one chunk");
  WriteStreamRecordHeader(s, category, sub, n, size);
  if (n > 0) s.WriteBuffer(body, int64_t(n) * size);
}

// One element of a chunk whose header was just read; nothing for Count 0.
void readOne(TStream& s, const TStreamRecordHeader& h, void* record, size_t known) {
  if (h.Count > 0) ReadChunkElement(s, h, record, known);
}

// Posted speed limit derived from the design speed: design + 1.5 mph rounded
// to a multiple of 5 in the user's speed unit.
float postedSpeedFromDesign(float design) {
  // With a factor of 1, a design speed of 48 gives 49.5 / 5 = 9.9, rounded to 10, so 50. A tie
  // goes to the even multiple: 41 gives 8.5 and so 40, while 46 gives 9.5 and so 50. The last
  // division by the factor turns the rounded speed back into the unit of the design speed.
  const double f = SpeedFactorOf(ModelPreferences().Values().SpeedUnit);
  const double x = (double(design) + 1.5) * f / 5.0;
  // The design speed can come straight from a file, so it may be NaN, infinite or absurdly large.
  // Such a value yields 0 instead of being carried into the plan.
  if (!std::isfinite(x) || std::fabs(x) > 1e15) return 0.0f;
  return float(std::nearbyint(x) * 5.0 / f);  // ties to even (default rounding mode)
}

// The parts of a plan record as the intersection group carries them; they
// make up the whole record.
constexpr uint32_t kPartWide = 1u << 0;
// One bit stands for each part: bit 0 the intersection-wide part, 1 to 4 the approaches, 5 to 8
// their movements, 9 to 12 their lane groups, 13 to 22 the bands, 23 the link styles. The band
// bits run by series and then direction, so series 4, direction 1 is 13 + 8 + 1 = 22. The four
// bits of one kind must stay adjacent, since the reader reaches approach a by shifting the first
// of them left by a.
constexpr uint32_t partApproach(int a) { return 1u << (1 + a); }
constexpr uint32_t partMovements(int a) { return 1u << (5 + a); }
constexpr uint32_t partLaneGroups(int a) { return 1u << (9 + a); }
constexpr uint32_t partBands(int series, int dir) { return 1u << (13 + 2 * series + dir); }
constexpr uint32_t kPartStyles = 1u << 23;
constexpr uint32_t kAllParts = (1u << 24) - 1;
// These counts are built into the shifts above. A fifth approach, for instance, would share its
// bit with the movements of approach 0.
static_assert(kDirectionCount == 4 && kSpeedCategoryCount == 5 && kArterialDirectionCount == 2);
// A field added to the plan record outside these parts would be copied by none of them and would
// stay zero in an intersection whose defaults were deferred. Comparing the sizes stops the build
// in that case.
static_assert(sizeof(TIntersectTimingPlanRecord) ==
                  sizeof(TIntersectionWideTimingPlanRecord) + sizeof(TApproachTimingPlanRecord::ApproachWide) * 4 +
                      sizeof(TApproachTimingPlanRecord::MovementData) * 4 +
                      sizeof(TApproachTimingPlanRecord::LaneGroupData) * 4 + sizeof(TBandParameterArray) +
                      sizeof(TIntersectTimingPlanRecord::LinkDisplayStyle),
              "the parts cover the plan record");

// Copies just the parts whose bits are set and leaves the rest of the target alone. This is what
// allows defaults to be laid around parts that were already read from the stream.
void copyParts(TIntersectTimingPlanRecord& to, const TIntersectTimingPlanRecord& from, uint32_t parts) {
  auto copy = [](auto& t, const auto& f) { std::memcpy(static_cast<void*>(&t), &f, sizeof t); };
  if (parts & kPartWide) copy(to.IntersectionWide, from.IntersectionWide);
  for (int a = 0; a < kDirectionCount; ++a) {
    if (parts & partApproach(a)) copy(to.ApproachData[a].ApproachWide, from.ApproachData[a].ApproachWide);
    if (parts & partMovements(a)) copy(to.ApproachData[a].MovementData, from.ApproachData[a].MovementData);
    if (parts & partLaneGroups(a)) copy(to.ApproachData[a].LaneGroupData, from.ApproachData[a].LaneGroupData);
  }
  for (int c = 0; c < kSpeedCategoryCount; ++c)
    for (int d = 0; d < kArterialDirectionCount; ++d)
      if (parts & partBands(c, d)) copy(to.BandParameter[c][d], from.BandParameter[c][d]);
  if (parts & kPartStyles) copy(to.LinkDisplayStyle, from.LinkDisplayStyle);
}

}  // namespace

// ---------------------------------------------------------------------------
// Plan records of an intersection the reader adds

std::unique_ptr<TIntersectionParameters> TFileLoadingParser::NewIntersectionParameters(
    std::span<const TNetworkTimingPlanRecord> networkTimingPlans, const ArterialRecord& artRec,
    std::span<const TDiagramTimingPlanRecord> dgmTimingPlan, int artNum, int intersection) {
  const ModelPreferenceValues& prefs = ModelPreferences().Values();
  // Outside a stream read the plan records get their defaults in the constructor. During one, most
  // of them are about to be overwritten, so they start zero and the work is put off until a part
  // turns out to need it.
  if (!deferPlanDefaults_)
    return std::make_unique<TIntersectionParameters>(networkTimingPlans, artRec, dgmTimingPlan, artNum, intersection,
                                                     prefs);
  auto params = std::make_unique<TIntersectionParameters>(TDeferPlanDefaults{}, networkTimingPlans, artRec,
                                                          dgmTimingPlan, artNum, intersection, prefs);
  // The caller's spans may be gone by the time a default is needed, so every input of the default
  // plan is copied here. Target is a plain pointer without ownership: the caller gets the object,
  // and may destroy it before the read goes on. Made tells whether an entry of Defaults belongs to
  // this intersection, since Defaults itself is not cleared.
  TPendingPlanDefaults& d = pendingDefaults_;
  d.Target = params.get();
  d.NewStatic = params->Static;
  d.Art = artRec;
  d.NetworkPlans.assign(networkTimingPlans.begin(), networkTimingPlans.end());
  d.DiagramPlans.assign(dgmTimingPlan.begin(), dgmTimingPlan.end());
  d.Prefs = prefs;
  d.Settled.assign(networkTimingPlans.size(), 0);
  d.Made.assign(networkTimingPlans.size(), false);
  return params;
}

// Gives plan k its defaults for those requested parts that are still open, and marks them settled.
// A settled part is left alone, so data already read cannot be overwritten: with bit 0 settled, a
// request for all parts copies bits 1 to 23. The default plan is built at the first open part and
// reused for the later ones, so a plan that the stream covers completely never has one built.
void TFileLoadingParser::TPendingPlanDefaults::Settle(size_t k, uint32_t parts) {
  if (!Target || k >= Settled.size() || k >= Target->TimingPlan.size()) return;
  const uint32_t open = parts & ~Settled[k];
  if (!open) return;
  if (Defaults.size() < Settled.size()) Defaults.resize(Settled.size());
  if (!Made[k]) {
    // There may be fewer diagram plans than network plans. A plan without a partner is passed as
    // null rather than read past the end of the vector.
    TIntersectionParameters::DefaultTimingPlan(Defaults[k], NewStatic, Art, NetworkPlans[k],
                                               k < DiagramPlans.size() ? &DiagramPlans[k] : nullptr, Prefs);
    Made[k] = true;
  }
  copyParts(Target->TimingPlan[k], Defaults[k], open);
  Settled[k] |= open;
}

// Settles whatever is still open in every plan and then forgets the target, which turns later
// Settle calls into no-ops. The target is compared with the current intersection before it is
// dereferenced, because it may no longer exist.
void TFileLoadingParser::FinishPendingPlanDefaults(TIntersectionParameters* current) {
  TPendingPlanDefaults& d = pendingDefaults_;
  // Not current: the add failed before the intersection was kept.
  if (d.Target && d.Target == current)
    for (size_t k = 0; k < d.Settled.size(); ++k) d.Settle(k, kAllParts);
  d.Target = nullptr;
}

// ---------------------------------------------------------------------------
// Header

void WriteDiagramFileHeader(TStream& stream) {
  // The layout is a marker byte, the number 10, and then ten characters of magic text. The reader
  // takes the last three of those characters, bytes 9 to 11, as the decimal version.
  uint8_t header[kDiagramFileHeaderSize];
  header[0] = kDiagramFileFirstByte;
  header[1] = 10;
  std::memcpy(header + 2, kDiagramFileMagic, 10);
  stream.WriteBuffer(header, sizeof header);
}

// Returns the version number, or -1 when the bytes are too few, the fixed text differs or one of
// the three version characters is no digit. The digits 0, 1, 4 build up as 0, 1, 14. Whether a
// version is supported is left to the callers, so that they can tell a foreign file from a diagram
// file of another version.
int DiagramFileHeaderVersion(const QByteArray& bytes) {
  if (bytes.size() < kDiagramFileHeaderSize || uint8_t(bytes[0]) != kDiagramFileFirstByte || uint8_t(bytes[1]) != 10 ||
      !bytes.mid(2, 7).startsWith("VORNAgm"))
    return -1;
  int v = 0;
  for (int i = 9; i < 12; ++i) {
    const char c = bytes[i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool IsDiagramFileV14Header(const QByteArray& bytes) { return DiagramFileHeaderVersion(bytes) == kDiagramFileVersion; }

// Returns false with the global error message set, under a separate number for an unknown format,
// an unsupported version and a failed read. The document is not rolled back after a failed read:
// what was applied before the damage was met stays in it.
bool ReadDiagramFileBytes(const QByteArray& bytes, TFileLoadingParser& parser, const QString& fileName) {
  const int version = DiagramFileHeaderVersion(bytes);
  if (version < 0) {
    SetGlobalErrorMsg(QStringLiteral("File has an unrecognized format:\r\t\"%1\"").arg(fileName),
                      QStringLiteral("ReadDiagramFile"), 10003, 0, mtError);
    return false;
  }
  if (version != kDiagramFileVersion) {
    SetGlobalErrorMsg(QStringLiteral("Diagram file version not supported:\r\t\"%1\"").arg(fileName),
                      QStringLiteral("ReadDiagramFile"), 10004, 0, mtError);
    return false;
  }
  try {
    TMemoryStream stream(bytes);
    parser.ReadNetworkFromStream(stream, version);
    return true;
  } catch (const EReadError& e) {
    // The stream's own error says only that it ended: say that the file is
    // damaged, as every other damage is told.
    if (std::strcmp(e.what(), EReadError().what()) == 0) {
      SetGlobalErrorMsg(EReadError(QStringLiteral("Damaged file: it is cut off inside a record (it ends at byte %1)")
                                       .arg(bytes.size())
                                       .toUtf8()
                                       .constData()),
                        10002, 0);
      return false;
    }
    SetGlobalErrorMsg(e, 10002, 0);
    return false;
  } catch (const std::exception& e) {
    SetGlobalErrorMsg(e, 10002, 0);
    return false;
  }
}

// The caller's array is assigned only after the whole document has been written, so a refused or
// failed save leaves its old contents in place.
bool WriteDiagramFileBytes(TFileLoadingParser& parser, QByteArray& bytes) {
  try {
    TMemoryStream stream;
    parser.SaveNetworkInStream(true, stream);
    bytes = stream.Memory();
    return true;
  } catch (const std::exception& e) {
    SetGlobalErrorMsg(e, 10001, 0);
    return false;
  }
}

// ---------------------------------------------------------------------------
// Writing

// A diagram or intersection whose plan count is not the network's would be
// read back with the wrong plans: such a document is refused, not written.
void TFileLoadingParser::CheckPlanCountsBeforeWrite(bool AllArtFrames) {
  const size_t plans = GetNetworkTimingPlan().size();
  // The reader refuses a file of more plans as damaged: writing it would
  // lose the document at the next open.
  if (plans > size_t(kMaxTimingPlans))
    throw EWriteError(QStringLiteral("The document holds %1 timing plans, more than the %2 a diagram file can hold. "
                                     "It was not written.")
                          .arg(plans)
                          .arg(kMaxTimingPlans)
                          .toUtf8()
                          .constData());
  // This throws, so nothing after a call to it runs, and the first mismatch found ends the check.
  auto refuse = [&](const QString& what, size_t held) {
    throw EWriteError(QStringLiteral("The document is inconsistent: %1 holds %2 timing plans, the network %3. "
                                     "It was not written.")
                          .arg(what)
                          .arg(held)
                          .arg(plans)
                          .toUtf8()
                          .constData());
  };
  // Checks the current diagram and its intersections by moving the parser's own intersection loop,
  // whose position is not put back afterwards. Without a current diagram there is nothing to
  // check, and SaveDiagramInStream writes nothing in that case either.
  auto checkDiagram = [&] {
    if (!GetDiagramStaticPtr()) return;
    const QString diagram = QStringLiteral("diagram \"%1\"").arg(GetDiagramTitle());
    if (GetDiagramTimingPlan().size() != plans) refuse(diagram, GetDiagramTimingPlan().size());
    InitializeInterectionLoop();
    while (const TIntersectionParameters* p = GetIntersectionParameters()) {
      if (p->TimingPlan.size() != plans)
        refuse(QStringLiteral("intersection \"%1\" of %2").arg(p->Static.IntersectionWide.NameOfInt.get(), diagram),
               p->TimingPlan.size());
      if (!IncInterectionLoop()) break;
    }
  };
  if (!AllArtFrames) {
    checkDiagram();
  } else if (InitializeDiagramLoop()) {
    // InitializeDiagramLoop already stands on the first diagram, so the check has to run before
    // the loop is advanced. A do loop keeps that first diagram from being skipped.
    do checkDiagram();
    while (IncDiagramLoop());
  }
}

void TFileLoadingParser::SaveNetworkInStream(bool AllArtFrames, TStream& s) {
  // This comes before the first byte is written, so a document that is refused here leaves the
  // stream as it was.
  CheckPlanCountsBeforeWrite(AllArtFrames);
  SavingAllArtFrames = AllArtFrames;
  BeforeSaveNetwork();
  WriteDiagramFileHeader(s);
  writeChunk(s, kNet, kNetSubStatic, 1, sizeof(TNetworkStaticRecord), GetNetworkStaticPtr());
  const auto& plans = GetNetworkTimingPlan();
  writeChunk(s, kNet, kNetSubTimingPlans, plans.size(), sizeof(TNetworkTimingPlanRecord), plans.data());
  // The logo set travels as a single element whose record size is the length of the whole
  // serialised set. The reader therefore takes the chunk body as one block and parses it
  // separately.
  if (const TNetworkAgencyLogoHeadersAndFooters* logos = GetNetworkAgencyLogoSet()) {
    const QByteArray body = logos->ToBytes(kLogoCategoryDiagramFile, true);
    writeChunk(s, kNet, kNetSubLogoSet, 1, uint32_t(body.size()), body.constData());
  }
  WriteStringChunk(s, kNet, kNetSubDesktopLayout, DesktopLayoutString);
  // The network annotations and trip logs belong to the document, not to a
  // diagram: a stream of one diagram (clipboard, undo snapshot, extract)
  // leaves them out, so that pasting or restoring a diagram does not add
  // them a second time.
  if (AllArtFrames)
    for (DocumentPartPlace place : {DocumentPartPlace::NetworkGroup, DocumentPartPlace::OwnGroup})
      for (IDocumentPart* part : DocumentParts().Parts())
        if (part->Place() == place) part->SaveInStream(s, nullptr);
  if (AllArtFrames) {
    if (InitializeDiagramLoop()) {
      do SaveDiagramInStream(s);
      while (IncDiagramLoop());
    }
  } else {
    SaveDiagramInStream(s);
  }
}

// Writes the current diagram and directly after it all of its intersections. The reader adds an
// intersection without naming a diagram, so this position in the stream is what ties the two
// together.
void TFileLoadingParser::SaveDiagramInStream(TStream& s) {
  if (!GetDiagramStaticPtr()) return;  // no current diagram
  // The hooks run before the matching record is written, so whatever they update in it reaches the
  // stream. Moving one below its chunk would save the earlier state.
  BeforeSaveWindowPosition();
  writeChunk(s, kDgm, kDgmSubWindowPosition, 1, sizeof(TWindowPosition), GetWindowPositionPtr());
  BeforeSaveDiagramStatic();
  writeChunk(s, kDgm, kDgmSubStatic, 1, sizeof(TDiagramStaticRecord), GetDiagramStaticPtr());
  const auto& plans = GetDiagramTimingPlan();
  writeChunk(s, kDgm, kDgmSubTimingPlans, plans.size(), sizeof(TDiagramTimingPlanRecord), plans.data());
  writeChunk(s, kDgm, kDgmSubFonts, kFontLocationCount, sizeof(FontRecord), GetCharacterFontPtr());
  if (TDiagramRoute* route = GetArterialDiagram())
    for (IDocumentPart* part : DocumentParts().Parts())
      if (part->Place() == DocumentPartPlace::DiagramGroup) part->SaveInStream(s, route);
  // Arterial record with the short forms of title and notes (the live record
  // is left as it is).
  const ArterialRecord& art = *GetArterialParametersPtr();
  TArterialWideRecord wide = art.ArterialWide;
  const QString title = GetDiagramTitle();
  const QString notes = GetDiagramNotes();
  wide.ShortNameOfDiagram.set(title);
  wide.ShortNotes.set(notes);
  writeChunk(s, kDgm, kDgmSubArterial, 1, sizeof wide, &wide);
  writeChunk(s, kDgm, kDgmSubFlowVisibility, kDirectionCount, sizeof(FlowVisibilityEntry), art.FlowVisibility);
  writeChunk(s, kDgm, kDgmSubPlotFonts, kTripPlotFontLocationCount, sizeof(TColorFontRecord), GetTripPlotCharFontPtr());
  // Both titles use the same subcategory and carry no direction, so only their order tells them
  // apart: on reading, the first becomes index 0 and the second index 1. The two pen chunks
  // further down depend on their order in the same way.
  WriteStringChunk(s, kDgm, kDgmSubPlotTitle, GetTripLogPlotTitle(DIRight));
  WriteStringChunk(s, kDgm, kDgmSubPlotTitle, GetTripLogPlotTitle(DILeft));
  const uint16_t style = GetTripLogPlotStyle();
  // The 16-bit style goes out as two one-byte records, low byte first: 0x0102 is written as 02 and
  // then 01. The reader puts them together in the same order.
  const uint8_t styles[2] = {uint8_t(style & 0xFF), uint8_t(style >> 8)};
  writeChunk(s, kDgm, kDgmSubPlotStyles, 2, 1, styles);
  // The full texts must follow the arterial record. On reading, that record sets title and notes
  // from its short forms, and these later chunks then replace them with the complete ones.
  WriteStringChunk(s, kDgm, kDgmSubTitle, title);
  WriteStringChunk(s, kDgm, kDgmSubNotes, notes);
  writeChunk(s, kDgm, kDgmSubPens, kTripPlotPenLocationCount, sizeof(TTripLogPlotPenStyle),
             GetTripPlotPenStylePtr(DIRight));
  writeChunk(s, kDgm, kDgmSubPens, kTripPlotPenLocationCount, sizeof(TTripLogPlotPenStyle),
             GetTripPlotPenStylePtr(DILeft));
  InitializeInterectionLoop();
  while (GetIntersectionParameters()) {
    SaveIntersectInStream(s);
    if (!IncInterectionLoop()) break;
  }
}

// Writes the current intersection as one group. Apart from the chunk that holds all
// intersection-wide plan records, each plan-dependent part is a chunk of its own without a plan,
// approach or direction number, so the nesting of the loops below is part of the file format.
void TFileLoadingParser::SaveIntersectInStream(TStream& s) {
  TIntersectionParameters* p = GetIntersectionParameters();
  if (!p) return;
  const ArterialRecord* artPtr = GetArterialParametersPtr();
  const ArterialRecord art = artPtr ? *artPtr : ArterialRecord{};
  const size_t n = p->TimingPlan.size();
  // Both counts are checked before the group's first chunk, so one that does not fit 16 bits is
  // refused before any of this intersection is written.
  const uint16_t nPlans = checkedCount(n, "Too many timing plans");
  checkedCount(p->GPSPosition.size(), "Too many geographic positions for one intersection");

  // This is a reference to the live record, so the two offset fields set below change in the
  // document as well. The local orientation is set only in the copy that goes to the stream.
  TIntersectStaticRecord& st = p->Static;
  if (n > 0) {
    // Older readers take the offset reference from the static record.
    st.IntersectionWide.StaticOffsetReference = p->TimingPlan[0].IntersectionWide.OffsetReference;
    st.IntersectionWide.StaticOffsetForSideStreet = p->TimingPlan[0].IntersectionWide.OffsetForSideStreet;
  }
  // The file carries the orientation GetOrientationOfRightAt works out for this intersection, not
  // the value stored in the document. The reader turns it back into OrRight when it agrees with
  // the diagram's.
  TIntersectionWideStaticRecord wide = st.IntersectionWide;
  wide.LocalOrientationOfRight = GetOrientationOfRightAt(art, st);
  writeChunk(s, kInt, kIntSubStatic, 1, sizeof wide, &wide);

  // The intersection-wide parts are not contiguous in memory, since each sits inside a larger plan
  // record. One header is therefore written by hand and the parts follow one at a time. The count
  // in this header is also what the reader uses to judge whether the group is complete.
  WriteStreamRecordHeader(s, kInt, kIntSubTimingPlans, nPlans, sizeof(TIntersectionWideTimingPlanRecord));
  for (const TIntersectTimingPlanRecord& plan : p->TimingPlan)
    s.WriteBuffer(&plan.IntersectionWide, sizeof plan.IntersectionWide);

  writeChunk(s, kInt, kIntSubGPS, p->GPSPosition.size(), sizeof(TGPSPositionMeasurement), p->GPSPosition.data());
  writeChunk(s, kInt, kIntSubLinks, kLinkTensionCount, sizeof(IntersectLinkRecord), st.NextLinkedInt);

  // Each approach is a run of three chunks, and the approach chunk has to lead: the reader moves
  // on to the next approach when it meets one, and assigns the following movements and lane groups
  // to it.
  for (int d = 0; d < kDirectionCount; ++d) {
    const TApproachStaticRecord& a = st.ApproachData[d];
    TApproachWideStaticRecord aw = a.ApproachWide;
    // The design speed of plan 0 is repeated in the static record. The reader starts each plan's
    // design speed from it, so a plan record too short to hold the speed still ends up with one.
    if (n > 0) aw.Reserved1 = p->TimingPlan[0].ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed];
    writeChunk(s, kInt, kIntSubApproachStatic, 1, sizeof aw, &aw);
    TMovementStaticRecord mv[kMovementCount];
    std::memcpy(static_cast<void*>(mv), a.MovementData, sizeof mv);
    // The old field is derived from the times that replaced it: yellow 4, all-red 1.5 and green
    // extension 2 give a lost time of 3.5. It is set in a local copy, so the document's movements
    // are not touched.
    for (TMovementStaticRecord& m : mv)
      m._deprecated_ClearanceLostTime = m.YellowTime + m.AllRedTime - m.GreenExtensionTime;
    writeChunk(s, kInt, kIntSubMovementStatic, kMovementCount, sizeof(TMovementStaticRecord), mv);
    writeChunk(s, kInt, kIntSubLaneGroupStatic, kLaneGroupCount, sizeof(TLaneGroupStaticRecord), a.LaneGroupData);
  }
  // The approach is the outer loop and the plan the inner one. With two plans the order is
  // approach 0 plan 0, approach 0 plan 1, approach 1 plan 0 and so on, which is how the reader's
  // counters step.
  for (int d = 0; d < kDirectionCount; ++d) {
    for (const TIntersectTimingPlanRecord& plan : p->TimingPlan) {
      const TApproachTimingPlanRecord& a = plan.ApproachData[d];
      writeChunk(s, kInt, kIntSubApproachPlan, 1, sizeof a.ApproachWide, &a.ApproachWide);
      writeChunk(s, kInt, kIntSubMovementPlan, kMovementCount, sizeof(TMovementTimingPlanRecord), a.MovementData);
      writeChunk(s, kInt, kIntSubLaneGroupPlan, kLaneGroupCount, sizeof(TLaneGroupTimingPlanRecord), a.LaneGroupData);
    }
  }
  for (int dir = 0; dir < kArterialDirectionCount; ++dir)
    for (const TIntersectTimingPlanRecord& plan : p->TimingPlan)
      writeChunk(s, kInt, kIntSubDesignBands, kBandSourceCount, sizeof(BandSourceRecord),
                 plan.BandParameter[scDesignSpeed][dir]);
  for (const TIntersectTimingPlanRecord& plan : p->TimingPlan)
    writeChunk(s, kInt, kIntSubLinkStyles, kArterialDirectionCount, sizeof(TLinkStyleRecord), plan.LinkDisplayStyle);
  // Each remaining speed category has a subcategory of its own, from 13 for category 1 to 16 for
  // category 4. The reader goes back from subcategory to category by subtracting 12. Within a
  // category the direction is again outside the plan.
  for (int c = scPostedSpeedLimit; c < kSpeedCategoryCount; ++c)
    for (int dir = 0; dir < kArterialDirectionCount; ++dir)
      for (const TIntersectTimingPlanRecord& plan : p->TimingPlan)
        writeChunk(s, kInt, uint8_t(kIntSubPostedSpeedBands + c - 1), kBandSourceCount, sizeof(BandSourceRecord),
                   plan.BandParameter[c][dir]);
  // An empty list writes no chunk at all. The reader clears this list and the barriers when it
  // meets the static record, so a missing chunk is read as none and does not leave old entries
  // behind.
  if (!p->LeftOutPhase.empty())
    writeChunk(s, kInt, kIntSubLeftOutPhases,
               std::min<size_t>(p->LeftOutPhase.size(), size_t(kLeftOutPhaseMax)), sizeof(TLeftOutPhaseRecord),
               p->LeftOutPhase.data());
  if (!p->FileBarrier.empty())
    writeChunk(s, kInt, kIntSubPhaseBarriers, std::min<size_t>(p->FileBarrier.size(), size_t(kPhaseBarrierMax)),
               sizeof(TPhaseBarrierRecord), p->FileBarrier.data());
}

// ---------------------------------------------------------------------------
// Reading

bool TFileLoadingParser::ReadNetworkFromStream(TStream& s, int VersionNum) {
  if (!s.AsMemoryStream()) {
    // A file or device: its bytes are read once and walked in memory (one
    // device call per element costs many times the read itself). The stream
    // is left where the walk ended, as if it had been read directly.
    s.SetPosition(0);
    QByteArray bytes(qsizetype(s.Remaining()), Qt::Uninitialized);
    s.ReadBuffer(bytes.data(), bytes.size());
    // The nested call gets a memory stream and so passes this branch by. The copy starts at byte
    // 0, which makes positions in it equal to positions in the original stream, both on success
    // and when a read error is passed on.
    TMemoryStream memory(std::move(bytes));
    try {
      ReadNetworkFromStream(memory, VersionNum);
    } catch (...) {
      s.SetPosition(memory.Position());
      throw;
    }
    s.SetPosition(memory.Position());
    return true;
  }
  // These two lists describe the plans of one read, by their index in the file. They are emptied
  // first so that a stream without a plan list does not leave the answers of an earlier merge in
  // force.
  OldNewCycleRatio.clear();
  UseOldCycle.clear();
  // Replacing the document removes its network annotations and trip logs.
  if (FileLoadingType == FL_ReplacingAll) DocumentParts().Clear();
  s.SetPosition(0);
  s.Skip(kDiagramFileHeaderSize);

  // What a read may create (diagrams, intersections and their plan
  // records) is bounded by the bytes it reads, whatever counts they claim.
  recordBudget_ = kReadMemoryFloor + kReadMemoryPerStreamByte * s.Size();
  // The destructor sets the budget back to -1 however the read ends, by return or by exception. A
  // negative budget means that no stream is being read, and ChargeReadRecords then charges
  // nothing.
  struct BudgetEnd {
    int64_t& budget;
    ~BudgetEnd() { budget = -1; }
  } budgetEnd{recordBudget_};
  bool planChunkRead = false;
  bool groupRead = false;

  TChunkReader reader(s, kNet);
  TStreamRecordHeader h;
  // The network chunks met (an empty logo set or layout is a chunk without
  // a body).
  TStreamSubCategorySet networkChunks;
  while (reader.Next(h)) {
    if (h.RecordCategory == kNet) networkChunks.Include(h.RecordSubCategory);
    if (h.RecordCategory == kNet) {
      switch (h.RecordSubCategory) {
        case kNetSubStatic: {
          if (h.Count == 0) break;
          // The record is laid over defaults, so a shorter one from an older writer leaves
          // sensible values in the fields it lacks. A merge reads the record but keeps the
          // document's own.
          TNetworkStaticRecord buffer;
          SetNetworkStaticToDefault(buffer);
          ReadChunkElement(s, h, &buffer, sizeof buffer);
          if (FileLoadingType == FL_ReplacingAll) {
            *GetNetworkStaticPtr() = buffer;
            AfterReadNetworkStatic();
          }
          break;
        }
        case kNetSubTimingPlans: {
          // No document holds more (a stream claiming more is damaged, and
          // would make every intersection allocate that many plans).
          if (h.Count > kMaxTimingPlans) throw EReadError("Damaged file: too many timing plans");
          // The diagrams and intersections were made with the plans read
          // first: a second list would leave them holding another number.
          if (planChunkRead) throw EReadError("Damaged file: the network timing plans are repeated");
          if (groupRead) throw EReadError("Damaged file: the network timing plans come after the diagrams");
          // Records without bytes are no plans (and would make every
          // intersection hold that many).
          if (h.Count > 0 && h.RecordSize == 0) throw EReadError("Damaged file: timing plans without their records");
          planChunkRead = true;
          const int count = h.Count;
          // This is the number of plans the file carries, which in a merge can be smaller than the
          // document's. The group readers use it to tell where a series of plan chunks ends and
          // which plans have to be filled from plan 0.
          TimingPlanCount = count;
          // Taken before the document grows. In a merge, plans from this index on were made only
          // to match the file. With 2 plans in the document and 4 in the file, the loop below
          // duplicates twice, and plans 2 and 3 start from the file's records instead of the
          // copies.
          const int before = int(GetNetworkTimingPlan().size());
          if (FileLoadingType == FL_MergingDiagrams) {
            while (int(GetNetworkTimingPlan().size()) < count) DuplicateTheCurrentTimingPlan();
          } else {
            SetLengthNetworkTimingPlan(std::max(count, 1));  // a document keeps at least one plan
          }
          UseOldCycle.assign(size_t(count), false);
          OldNewCycleRatio.assign(size_t(count), 1.0f);
          for (int i = 0; i < count; ++i) {
            TNetworkTimingPlanRecord buffer;
            SetNetworkTimingPlanToDefault(buffer);
            ReadChunkElement(s, h, &buffer, sizeof buffer);
            CheckNetworkCycleValuesRead(buffer);
            if (buffer.FirstCycleDisplayed < 0 || buffer.FirstCycleDisplayed >= kFirstCycleDisplayedLimit)
              buffer.FirstCycleDisplayed = 0;
            auto& plans = GetNetworkTimingPlan();
            if (i >= int(plans.size())) continue;
            if (FileLoadingType != FL_MergingDiagrams) {
              plans[size_t(i)] = buffer;
              continue;
            }
            // An existing plan keeps the document's record unless its cycle length differs and the
            // chooser decides for the file's, in which case the file's whole record replaces it.
            // The ratio is file over document: 90 against 120 gives 0.75, with 1 standing in when
            // the document's cycle is 0. Both the choice and the ratio are kept in the two lists
            // cleared at the start.
            TNetworkTimingPlanRecord result = i >= before ? buffer : plans[size_t(i)];
            const TNetworkTimingPlanRecord& doc = plans[size_t(i)];
            if (doc.CycleLength != buffer.CycleLength) {
              result.CycleLength = doc.CycleLength;
              result.MinCycleLength = doc.MinCycleLength;
              result.MaxCycleLength = doc.MaxCycleLength;
              const bool useOld = SelectCycleChooser().UseOldCycleLength(result.TimingPlanName.get(),
                                                                         buffer.CycleLength, doc.CycleLength);
              UseOldCycle[size_t(i)] = useOld;
              OldNewCycleRatio[size_t(i)] = doc.CycleLength != 0 ? buffer.CycleLength / doc.CycleLength : 1.0f;
              if (!useOld) result = buffer;
            }
            plans[size_t(i)] = result;
          }
          break;
        }
        case kNetSubDesktopLayout:
          DesktopLayoutString = ReadStringChunk(s, h);
          break;
        case kNetSubLogoSet: {
          // A merge keeps the document's logos: only a read that replaces
          // the document (or fills a holding parser's own set) takes them.
          TNetworkAgencyLogoHeadersAndFooters* logos = GetNetworkAgencyLogoSet();
          if (!logos || ChunkBodySize(h) == 0) break;
          if (FileLoadingType != FL_ReplacingAll && logos == &DocumentAgencyLogoSet()) break;
          // The logo reader works on a copy of this chunk's body, so lengths claimed inside it
          // cannot lead it into the chunks that follow.
          TMemoryStream body(ReadChunkBody(s, h));
          logos->ReadFromStream(body, kLogoCategoryDiagramFile, false);
          break;
        }
        default:
          ReadPartChunk(reader, s, h, DocumentPartPlace::NetworkGroup, VersionNum, nullptr);
          break;
      }
    } else if (h.RecordCategory == kDgm) {
      groupRead = true;
      reader.SeekBackToHeader();
      // The charge comes before ReadDiagramFromStream, which creates the diagram as its first
      // step. A stream made of many tiny groups is thus stopped before the memory for the next one
      // is taken. Intersections are charged in the same way further down.
      ChargeReadRecords(sizeof(TDiagramRoute), sizeof(TDiagramTimingPlanRecord));
      ReadDiagramFromStream(s, VersionNum);
    } else if (h.RecordCategory == kInt) {
      groupRead = true;
      reader.SeekBackToHeader();
      ChargeReadRecords(sizeof(IntersectionLink) + sizeof(TIntersectionParameters), sizeof(TIntersectTimingPlanRecord));
      try {
        // The flag covers only the creation of the intersection. It is cleared before the group is
        // read, and in the handler as well, so that an intersection made at another time gets its
        // defaults from the constructor at once.
        deferPlanDefaults_ = true;
        AddIntersection();
        deferPlanDefaults_ = false;
        ReadIntersectFromStream(s, VersionNum);
      } catch (...) {
        // What was read stays; the rest of the records get their defaults.
        deferPlanDefaults_ = false;
        FinishPendingPlanDefaults(GetIntersectionParameters());
        throw;
      }
    } else {
      ReadPartChunk(reader, s, h, DocumentPartPlace::OwnGroup, VersionNum, nullptr);
    }
    if (ReadPastView) ReadPastView->ReadPast(s.Position());
  }
  for (int sub = 0; sub <= 7; ++sub)
    if (reader.Present().Contains(sub)) NetworkSubcategories.Include(sub);
  // Before any diagram a writer has written all of these: a stream that ends
  // without one of them was cut inside the network records.
  if (!groupRead)
    for (int sub : {kNetSubStatic, kNetSubTimingPlans, kNetSubLogoSet, kNetSubDesktopLayout})
      if (!networkChunks.Contains(sub))
        throw EReadError(QStringLiteral("Damaged file: it ends inside the network records (at byte %1)")
                             .arg(s.Position())
                             .toUtf8()
                             .constData());
  // The hook is reached only when the whole stream was read without an error. A throw anywhere
  // above skips it, even though chunks may already have been applied.
  AfterReadNetwork();
  return true;
}

void TFileLoadingParser::ChargeReadRecords(size_t fixedBytes, size_t planBytes) {
  if (recordBudget_ < 0) return;  // not inside a stream read
  // The cost grows with the number of network plans, because each diagram and intersection holds a
  // record for every one of them: 100 fixed bytes and 3 plans of 50 bytes cost 250. At least one
  // plan is counted.
  const int64_t plans = std::max<int64_t>(int64_t(GetNetworkTimingPlan().size()), 1);
  const int64_t cost = int64_t(fixedBytes) + plans * int64_t(planBytes);
  // The comparison precedes the subtraction, so the budget may reach 0 but cannot go below it. A
  // negative value would be taken for the state outside a read and would switch the limit off.
  if (cost > recordBudget_)
    throw EReadError("Damaged file: it claims more diagrams, intersections and timing plans than it holds");
  recordBudget_ -= cost;
}

// Replaces font sizes, page sizes and margins that are out of range, and returns a text for the
// first problem met, or an empty one. Later problems are still repaired, though not reported. A
// font size goes back to what the diagram had before the read, while page values go back to the
// defaults.
QString RepairDamagedPageLook(TFileLoadingParser& parser, const FontRecord (&fontsBefore)[kFontLocationCount],
                              const TColorFontRecord (&plotFontsBefore)[kTripPlotFontLocationCount]) {
  QString problem;
  // By value: the records are packed.
  auto checkedSize = [&](int size, int before) {
    if (FontSizeInRange(size)) return size;
    if (problem.isEmpty()) problem = QStringLiteral("a font size of the diagram (%1) is out of range").arg(size);
    return before;
  };
  if (FontRecord* fonts = parser.GetCharacterFontPtr())
    for (int i = 0; i < kFontLocationCount; ++i) fonts[i].Size = checkedSize(fonts[i].Size, fontsBefore[i].Size);
  if (TColorFontRecord* fonts = parser.GetTripPlotCharFontPtr())
    for (int i = 0; i < kTripPlotFontLocationCount; ++i)
      fonts[i].Size = checkedSize(fonts[i].Size, plotFontsBefore[i].Size);
  TDiagramStaticRecord* st = parser.GetDiagramStaticPtr();
  if (!st) return problem;
  // Only the width, the left margin, the height and the top margin are ever taken from these two
  // default records. Their other fields do not reach the document.
  TDiagramStaticRecord defaults;
  SetDiagramStaticToDefault(defaults, DistUnitIndex::foot, 0);
  TDiagramTimingPlanRecord planDefaults;
  SetDiagramTimingPlanToDefault(planDefaults);
  // Width and left margin belong to the diagram and are shared by all plans, while height and top
  // margin are set per plan. Once a bad width is replaced on the first pass, the remaining plans
  // are checked against the repaired one.
  for (TDiagramTimingPlanRecord& plan : parser.GetDiagramTimingPlan()) {
    const QString page =
        DiagramPageProblem(plan.Height, st->Width, plan.TopMargin, st->LeftMargin, st->CenterDiagramOnPage != 0);
    if (page.isEmpty()) continue;
    if (problem.isEmpty()) problem = page;
    if (!InShownRange(st->Width, kMinPageInches, kMaxPageInches, 3)) st->Width = defaults.Width;
    if (!InShownRange(st->LeftMargin, kMinMarginInches, kMaxMarginInches, 2)) st->LeftMargin = defaults.LeftMargin;
    if (!InShownRange(plan.Height, kMinPageInches, kMaxPageInches, 3)) plan.Height = planDefaults.Height;
    if (!InShownRange(plan.TopMargin, kMinMarginInches, kMaxMarginInches, 2)) plan.TopMargin = planDefaults.TopMargin;
  }
  return problem;
}

// Adds a diagram and fills it from the chunks up to the end of its group. If no diagram could be
// added, the chunks are still walked and counted, so the stream ends up behind the group and a
// cut-off file is still noticed.
void TFileLoadingParser::ReadDiagramFromStream(TStream& s, int VersionNum) {
  const bool target = AddArterialDiagram();
  // What the new diagram had, for a font size the file damaged.
  FontRecord fontsBefore[kFontLocationCount] = {};
  TColorFontRecord plotFontsBefore[kTripPlotFontLocationCount] = {};
  if (target && GetCharacterFontPtr()) std::copy_n(GetCharacterFontPtr(), kFontLocationCount, fontsBefore);
  if (target && GetTripPlotCharFontPtr())
    std::copy_n(GetTripPlotCharFontPtr(), kTripPlotFontLocationCount, plotFontsBefore);
  int titleIndex = 0;
  int penIndex = 0;
  TChunkGroupRules rules;
  rules.Category = kDgm;
  // One diagram has two plot titles and two sets of pens, so these subcategories must be allowed
  // to occur more than once within its group.
  rules.Repeatable = {4, 5, 6, kDgmSubPlotTitle, kDgmSubPens};
  TChunkReader group(s, rules);
  TStreamRecordHeader h;
  // Chunks of each subcategory (an empty text is a chunk without a body).
  int chunks[16] = {};
  while (group.Next(h)) {
    if (h.RecordSubCategory < std::size(chunks)) ++chunks[h.RecordSubCategory];
    if (!target) continue;
    ArterialRecord& art = *GetArterialParametersPtr();
    switch (h.RecordSubCategory) {
      case kDgmSubWindowPosition:
        readOne(s, h, GetWindowPositionPtr(), sizeof(TWindowPosition));
        AfterReadWindowPosition();
        break;
      case kDgmSubStatic:
        readOne(s, h, GetDiagramStaticPtr(), sizeof(TDiagramStaticRecord));
        break;
      case kDgmSubTimingPlans: {
        // A count below 1 means that no network plan list has set it, so the diagram's own chunk
        // supplies it. The intersection reader falls back in the same way on its intersection-wide
        // plan chunk.
        if (TimingPlanCount < 1) TimingPlanCount = std::min<int>(h.Count, kMaxTimingPlans);
        auto& plans = GetDiagramTimingPlan();
        const int n = std::min({int(plans.size()), int(h.Count), TimingPlanCount});
        for (int k = 0; k < n; ++k) {
          // This is set before the record is laid over it. A record too short to reach the offset
          // reference keeps the diagram's value, and a longer one overwrites it.
          plans[size_t(k)].OffsetReference = art.ArterialWide.StaticOffsetReference;
          ReadChunkElement(s, h, &plans[size_t(k)], sizeof(TDiagramTimingPlanRecord));
        }
        // Plans the file does not carry take the values of plan 0. With 4 plans in the document
        // and 2 in the file, plans 2 and 3 are copies. The start is at least 1, so plan 0 is never
        // copied onto itself.
        for (size_t k = size_t(std::max(TimingPlanCount, 1)); k < plans.size(); ++k) plans[k] = plans[0];
        break;
      }
      case kDgmSubFonts:
        ReadChunkElements(s, h, GetCharacterFontPtr(), sizeof(FontRecord), kFontLocationCount);
        break;
      case kDgmSubArterial:
        if (h.Count == 0) break;
        ReadChunkElement(s, h, &art.ArterialWide, sizeof(TArterialWideRecord));
        // The short forms stand only until the full title and notes chunks are met. A stream
        // without those chunks keeps what is set here.
        SetDiagramTitle(art.ArterialWide.ShortNameOfDiagram.get());
        SetDiagramNotes(art.ArterialWide.ShortNotes.get());
        AfterReadArterialParameters();
        break;
      case kDgmSubFlowVisibility:
        ReadChunkElements(s, h, art.FlowVisibility, sizeof(FlowVisibilityEntry), kDirectionCount);
        break;
      case kDgmSubPlotFonts:
        ReadChunkElements(s, h, GetTripPlotCharFontPtr(), sizeof(TColorFontRecord), kTripPlotFontLocationCount);
        break;
      case kDgmSubPlotTitle: {
        const QString title = ReadStringChunk(s, h);
        // Only two directions exist. A further title is read, so that the stream moves on, but it
        // is not stored.
        if (titleIndex < 2) SetTripLogPlotTitle(titleIndex, title);
        ++titleIndex;
        break;
      }
      case kDgmSubPlotStyles: {
        // The bytes start at zero, so a chunk with a single record gives a style whose high byte
        // is 0.
        uint8_t styles[2] = {0, 0};
        ReadChunkElements(s, h, styles, 1, 2);
        SetTripLogPlotStyle(uint16_t(styles[0] | (styles[1] << 8)));
        break;
      }
      case kDgmSubTitle:
        SetDiagramTitle(ReadStringChunk(s, h));
        break;
      case kDgmSubNotes:
        SetDiagramNotes(ReadStringChunk(s, h));
        break;
      case kDgmSubPens:
        if (penIndex < 2)
          ReadChunkElements(s, h, GetTripPlotPenStylePtr(penIndex), sizeof(TTripLogPlotPenStyle),
                            kTripPlotPenLocationCount);
        ++penIndex;
        break;
      default:  // the parts' chunks, 9 and anything newer
        if (TDiagramRoute* route = GetArterialDiagram())
          ReadPartChunk(group, s, h, DocumentPartPlace::DiagramGroup, VersionNum, route);
        break;
    }
  }
  for (int sub = 0; sub <= 15; ++sub)
    if (group.Present().Contains(sub)) ArterialDiagramSubcategories.Include(sub);
  // A stream that ends inside the group was cut: a written diagram always
  // carries all of these.
  if (!group.EndedAtForeignHeader())
    for (int sub : {kDgmSubWindowPosition, kDgmSubStatic, kDgmSubTimingPlans, kDgmSubFonts, kDgmSubArterial,
                    kDgmSubFlowVisibility, kDgmSubPlotFonts, kDgmSubPlotTitle, kDgmSubPlotStyles, kDgmSubTitle,
                    kDgmSubNotes, kDgmSubPens})
      if (chunks[sub] < (sub == kDgmSubPlotTitle || sub == kDgmSubPens ? 2 : 1))
        throw EReadError(QStringLiteral("Damaged file: it ends inside a diagram (its records end at byte %1)")
                             .arg(s.Position())
                             .toUtf8()
                             .constData());
  if (!target) return;
  // The repair comes before the throw because the diagram is not taken out again here. What
  // remains in the document after the error then has page and font values within their ranges.
  if (const QString problem = RepairDamagedPageLook(*this, fontsBefore, plotFontsBefore); !problem.isEmpty())
    throw EReadError((QStringLiteral("Damaged file: ") + problem).toUtf8().constData());
}

namespace {

// With 2 plans a full group has 4 chunks of each static approach kind, 8 of each plan-dependent
// approach kind, 4 of design bands and 2 of link styles. The plan number is the one the group
// itself announced, not the number of plans in the document.
bool intersectGroupComplete(const int (&chunks)[17], int plans, bool laterBandsWritten) {
  // What every writer of the group writes: the records before the
  // approaches once, each approach's static records and, per plan, its
  // plan records, the design-speed bands of both directions per plan and
  // the link styles per plan. The other speed categories' bands came later:
  // a group carries none of them or all four (all four when an earlier
  // group of the stream did).
  for (int sub : {kIntSubStatic, kIntSubTimingPlans, kIntSubGPS, kIntSubLinks})
    if (chunks[sub] != 1) return false;
  const int approaches = kDirectionCount;
  for (int sub : {kIntSubApproachStatic, kIntSubMovementStatic, kIntSubLaneGroupStatic})
    if (chunks[sub] != approaches) return false;
  for (int sub : {kIntSubApproachPlan, kIntSubMovementPlan, kIntSubLaneGroupPlan})
    if (chunks[sub] != approaches * plans) return false;
  if (chunks[kIntSubDesignBands] != kArterialDirectionCount * plans || chunks[kIntSubLinkStyles] != plans) return false;
  // Counting this group's chunks alone is not enough. A stream cut just before the first of these
  // bands has none of them and would look like the work of an older writer, and only the earlier
  // groups show that they were due.
  const bool laterBands = laterBandsWritten || chunks[13] + chunks[14] + chunks[15] + chunks[16] > 0;
  for (int sub = 13; sub <= 16; ++sub)
    if (laterBands && chunks[sub] != kArterialDirectionCount * plans) return false;
  return true;
}

// Counters of one intersection group.
struct TIntersectReadState {
  // The counters start at -1 because a chunk advances its counter before using it, so the first
  // one lands on 0. The approach numbers by subcategory start at 0 instead, since they advance
  // only when the plan counter wraps round.
  int approach579 = -1;
  int planCounter[17];  // by subcategory (1, 6, 8, 10, 12 used)
  int approach[17];     // by subcategory (6, 8, 10 used)
  int bandCounter[kSpeedCategoryCount];
  // All speed categories share this one direction, and it is reset when a category's first chunk
  // arrives. The chunks of one category therefore have to come together and not mixed with those
  // of another.
  int bandDirection = 0;
  TIntersectReadState() {
    std::fill(std::begin(planCounter), std::end(planCounter), -1);
    std::fill(std::begin(approach), std::end(approach), 0);
    std::fill(std::begin(bandCounter), std::end(bandCounter), -1);
  }
};

}  // namespace

// Fills the current intersection from the chunks of one group, working out approach, direction and
// plan by counting chunks. Without an intersection, or with one that has no plans, the chunks are
// only counted and passed over. Plans the stream lacks are copied from plan 0, and deferred
// defaults fill what is then still open.
void TFileLoadingParser::ReadIntersectFromStream(TStream& s, int /*VersionNum*/) {
  TIntersectionParameters* p = GetIntersectionParameters();
  const ArterialRecord* artPtr = GetArterialParametersPtr();
  const ArterialRecord art = artPtr ? *artPtr : ArterialRecord{};
  TIntersectReadState st;
  const int lastPlan = p ? int(p->TimingPlan.size()) - 1 : -1;
  auto plan = [&](int k) -> TIntersectTimingPlanRecord& { return p->TimingPlan[size_t(k)]; };
  // A new intersection's plan records start zero (NewIntersectionParameters):
  // a part that is not overwritten whole gets its default first, and what
  // the group leaves open gets it at the end.
  TPendingPlanDefaults* pending = nullptr;
  // Deferred defaults apply only if they were prepared for this very intersection. Otherwise the
  // two helpers below do nothing, and what the record already holds serves as the base for short
  // records.
  if (p && pendingDefaults_.Target == p) {
    if (pendingDefaults_.Settled.size() == p->TimingPlan.size())
      pending = &pendingDefaults_;
    else
      FinishPendingPlanDefaults(p);  // not as it was made: defaults at once
  }
  // Call this before reading a part. The flag may be true only if the coming read sets every byte
  // of the part: the part counts as settled afterwards, so any gap would remain zero.
  auto before = [&](int k, uint32_t part, bool whole) {
    if (pending && !whole) pending->Settle(size_t(k), part);
  };
  // Call this once a part has its values. Without the mark, the final pass would lay the defaults
  // over what was just read.
  auto after = [&](int k, uint32_t part) {
    if (pending) pending->Settled[size_t(k)] |= part;
  };
  // Plans the stream does not carry (the document has more) take plan 0's
  // records. Done as soon as the last carried plan of a series is read, so
  // the last approach and direction are filled as well as the others.
  auto fillFrom0 = [&](uint32_t part, auto&& copy) {
    // With 2 plans in the file and 4 in the document, this copies to plans 2 and 3. If the
    // document has no more plans than the file, it returns without doing anything.
    const int first = std::max(TimingPlanCount, 1);
    if (first > lastPlan) return;
    // Plan 0 may not have received this part from the stream. Its defaults are settled first, so
    // that the other plans do not copy zeros.
    before(0, part, false);
    for (int k = first; k <= lastPlan; ++k) {
      copy(plan(k), plan(0));
      after(k, part);
    }
  };

  TChunkGroupRules rules;
  rules.Category = kInt;
  rules.Repeatable = {5, 6, 11, 12, 13, 14, 15, 16};
  TChunkReader group(s, rules);
  TStreamRecordHeader h;
  // Chunks of each subcategory, and the plans the group says it carries.
  int chunks[17] = {};
  int groupPlans = 0;
  while (group.Next(h)) {
    if (h.RecordSubCategory < std::size(chunks)) ++chunks[h.RecordSubCategory];
    // Noted before the intersection is looked at, because the completeness check at the end needs
    // the number even when nothing is being filled.
    if (h.RecordSubCategory == kIntSubTimingPlans) groupPlans = h.Count;
    if (!p || lastPlan < 0) continue;
    const int sub = h.RecordSubCategory;
    TIntersectStaticRecord& stat = p->Static;
    switch (sub) {
      case kIntSubStatic:
        // A group without the left-out legs' chunk keeps none.
        p->LeftOutPhase.clear();
        p->FileBarrier.clear();
        std::fill(std::begin(st.bandCounter), std::end(st.bandCounter), -1);
        st.planCounter[1] = st.planCounter[12] = -1;
        readOne(s, h, &stat.IntersectionWide, sizeof(TIntersectionWideStaticRecord));
        // This undoes the conversion made when saving: an intersection that agrees with its
        // diagram holds OrRight instead of the direction itself.
        if (art.ArterialWide.OrientationOfRight == GetOrientationOfRightAt(art, stat))
          stat.IntersectionWide.LocalOrientationOfRight = OrRight;
        break;
      case kIntSubTimingPlans: {
        if (TimingPlanCount < 1) TimingPlanCount = std::min<int>(h.Count, kMaxTimingPlans);
        const int limit = std::min(lastPlan, TimingPlanCount - 1);
        // Records beyond the file's plan count or the document's last plan are not read. With 4
        // records and a document of 2 plans, the loop stops after plan 1.
        for (int read = 0; read < h.Count && st.planCounter[1] + 1 <= limit; ++read) {
          const int k = ++st.planCounter[1];
          TIntersectionWideTimingPlanRecord& w = plan(k).IntersectionWide;
          // A record that reaches as far as the UTDF bytes counts as whole although it may lack
          // them, because those bytes are set to zero explicitly below.
          before(k, kPartWide, h.RecordSize >= offsetof(TIntersectionWideTimingPlanRecord, UtdfLockTimings));
          // The static record's offsets serve as the starting values, for plan records too short
          // to carry their own.
          w.OffsetReference = stat.IntersectionWide.StaticOffsetReference;
          w.OffsetForSideStreet = stat.IntersectionWide.StaticOffsetForSideStreet;
          ReadChunkElement(s, h, &w, sizeof w);
          // An older writer's record has no UTDF controller bytes: none,
          // whatever the target held before.
          if (h.RecordSize < sizeof w) w.UtdfLockTimings = w.UtdfMaster = w.UtdfYield = w.UtdfControllerMember = 0;
          after(k, kPartWide);
          // The value is copied before the record is cleared, so CheckUserCycleLengthRead still
          // gets what the file held.
          if (const float cycle = w.UserSpecifiedCycleLength; !UserCycleLengthProblem(cycle).isEmpty()) {
            w.UserSpecifiedCycleLength = 0;  // what stays of the read holds no such value
            CheckUserCycleLengthRead(cycle);
          }
        }
        fillFrom0(kPartWide, [](auto& to, auto& from) { to.IntersectionWide = from.IntersectionWide; });
        // Plans that are still open get their defaults here, so that the loop below looks at real
        // values of AdjustedCycle and not at the zeros of a new record.
        for (int k = 0; k <= lastPlan; ++k) before(k, kPartWide, false);
        for (TIntersectTimingPlanRecord& r : p->TimingPlan)
          if (r.IntersectionWide.AdjustedCycle >= kAdjustCycLenCount) {
            // An index outside the known settings would be carried along as an invalid choice. It
            // becomes Full, and the flag records that the document now differs from the file.
            r.IntersectionWide.AdjustedCycle = Full;
            RemappedAdjustCycLenIndex = true;
          }
        break;
      }
      case kIntSubGPS: {
        // Elements without bytes carry nothing and are not created.
        const int n = h.RecordSize > 0 ? h.Count : 0;
        p->GPSPosition.assign(size_t(n), TGPSPositionMeasurement{});
        ReadChunkElements(s, h, p->GPSPosition.data(), sizeof(TGPSPositionMeasurement), n);
        break;
      }
      case kIntSubLinks: {
        ReadChunkElements(s, h, stat.NextLinkedInt, sizeof(IntersectLinkRecord), kLinkTensionCount);
        // Merged diagrams are numbered after the document's at once: their
        // intersections may be laid out and synchronised along their links
        // (a new diagram window does) before the read ends.
        const int offset =
            FileLoadingType == FL_MergingDiagrams ? Diagrams().IndexOf(GetFirstLoadedArterialDiagram()) : 0;
        // With three diagrams already in the document the offset is 3, so a link to the file's
        // diagram 0 becomes 3 and one to its diagram 2 becomes 5. The flag records that the
        // numbers were shifted here, since shifting them a second time would point the links at
        // other diagrams.
        if (offset > 0) {
          for (IntersectLinkRecord& r : stat.NextLinkedInt) r.NArtery = uint16_t(r.NArtery + offset);
          LinksRenumberedOnRead = true;
        }
        break;
      }
      case kIntSubApproachStatic:
        ++st.approach579;
        if (st.approach579 <= 3)
          readOne(s, h, &stat.ApproachData[st.approach579].ApproachWide, sizeof(TApproachWideStaticRecord));
        st.planCounter[6] = -1;
        break;
      case kIntSubMovementStatic:
        // The movements belong to the approach whose chunk came last. If none has come yet, or
        // more than four have, the chunk is passed over instead of being written outside the
        // array.
        if (st.approach579 >= 0 && st.approach579 <= 3) {
          TMovementStaticRecord* mv = stat.ApproachData[st.approach579].MovementData;
          const int n = std::min<int>(h.Count, kMovementCount);
          for (int k = 0; k < n; ++k) {
            ReadChunkElement(s, h, &mv[k], sizeof(TMovementStaticRecord));
            // A record that ends before the green extension still has the old lost time, from
            // which the extension follows: yellow 3.5, all-red 1 and lost time 4 give 0.5. This is
            // the reverse of the sum made when saving.
            if (h.RecordSize < offsetof(TMovementStaticRecord, GreenExtensionTime) + sizeof(float))
              mv[k].GreenExtensionTime = mv[k].YellowTime + mv[k].AllRedTime - mv[k]._deprecated_ClearanceLostTime;
            // An older writer's record has no minimum green: none, whatever
            // the target held before.
            if (h.RecordSize < offsetof(TMovementStaticRecord, SequencePhase)) mv[k].MinimumGreen = 0;
            if (h.RecordSize < offsetof(TMovementStaticRecord, ActuatedPhase))
              for (TSequencePhaseStaticRecord& q : mv[k].SequencePhase) q.Clear();
            if (h.RecordSize < sizeof(TMovementStaticRecord))
              for (TActuatedPhaseStaticRecord& q : mv[k].ActuatedPhase) q.Clear();
          }
        }
        st.planCounter[8] = -1;
        break;
      case kIntSubLaneGroupStatic:
        if (st.approach579 >= 0 && st.approach579 <= 3) {
          TLaneGroupStaticRecord* lg = stat.ApproachData[st.approach579].LaneGroupData;
          const int n = std::min<int>(h.Count, kLaneGroupCount);
          for (int k = 0; k < n; ++k) {
            ReadChunkElement(s, h, &lg[k], sizeof(TLaneGroupStaticRecord));
            // The comparison is negated on purpose. NaN fails every comparison, so it is replaced
            // by 0 together with the hugely negative values, which a plain less-than test would
            // not do.
            if (!(lg[k].Grade >= -10000000000.0f)) lg[k].Grade = 0;
          }
        }
        st.planCounter[10] = -1;
        break;
      case kIntSubApproachPlan:
      case kIntSubMovementPlan:
      case kIntSubLaneGroupPlan: {
        // Each of the three kinds keeps its own plan and approach counters, because their chunks
        // alternate in the stream. A shared counter would advance three times per plan.
        int& counter = st.planCounter[sub];
        int& appr = st.approach[sub];
        const uint32_t part0 = sub == kIntSubApproachPlan   ? partApproach(0)
                               : sub == kIntSubMovementPlan ? partMovements(0)
                                                            : partLaneGroups(0);
        auto copyApproach = [&](int a) {
          fillFrom0(part0 << a, [&](TIntersectTimingPlanRecord& to, const TIntersectTimingPlanRecord& from) {
            if (sub == kIntSubApproachPlan)
              to.ApproachData[a].ApproachWide = from.ApproachData[a].ApproachWide;
            else if (sub == kIntSubMovementPlan)
              std::memcpy(static_cast<void*>(to.ApproachData[a].MovementData), from.ApproachData[a].MovementData,
                          sizeof to.ApproachData[a].MovementData);
            else
              std::memcpy(static_cast<void*>(to.ApproachData[a].LaneGroupData), from.ApproachData[a].LaneGroupData,
                          sizeof to.ApproachData[a].LaneGroupData);
          });
        };
        // With 2 plans the chunks of one kind step like this: the first is plan 0, the second plan
        // 1, and the third would be plan 2, so the counter returns to 0 and the approach moves on
        // to 1.
        ++counter;
        if (counter > TimingPlanCount - 1) {
          if (appr <= 3) copyApproach(appr);
          counter = 0;
          ++appr;
        }
        // A file may carry more plans than the document holds. Their chunks are counted but not
        // stored, which keeps the chunks after them matched to the right plan and approach.
        if (counter <= lastPlan && appr <= 3) {
          TApproachTimingPlanRecord& a = plan(counter).ApproachData[appr];
          // Judges whether the chunk covers the part completely, so that no defaults are needed
          // beneath it. Movement records are measured only up to the sequence splits, because
          // these are set to zero below when the record lacks them.
          const bool whole =
              sub == kIntSubApproachPlan ? h.Count > 0 && h.RecordSize >= sizeof(TApproachWideTimingPlanRecord)
              : sub == kIntSubMovementPlan
                  ? h.Count >= kMovementCount && h.RecordSize >= offsetof(TMovementTimingPlanRecord, SequenceSplit)
                  : h.Count >= kLaneGroupCount && h.RecordSize >= sizeof(TLaneGroupTimingPlanRecord);
          before(counter, part0 << appr, whole);
          if (sub == kIntSubApproachPlan) {
            // Starting values for short records: the design speed comes from the static record of
            // the approach, and the posted speed is 0, which the test after the read takes as
            // missing.
            a.ApproachWide.BandSpeed[scDesignSpeed] = stat.ApproachData[appr].ApproachWide.Reserved1;
            a.ApproachWide.BandSpeed[scPostedSpeedLimit] = 0;
            readOne(s, h, &a.ApproachWide, sizeof(TApproachWideTimingPlanRecord));
            // A posted speed below 0.1 counts as not given and is derived from the design speed,
            // whether the record was too short or held a zero.
            if (a.ApproachWide.BandSpeed[scPostedSpeedLimit] < 0.1f)
              a.ApproachWide.BandSpeed[scPostedSpeedLimit] =
                  postedSpeedFromDesign(a.ApproachWide.BandSpeed[scDesignSpeed]);
          } else if (sub == kIntSubMovementPlan) {
            const int n = ReadChunkElements(s, h, a.MovementData, sizeof(TMovementTimingPlanRecord), kMovementCount);
            // An older writer's record has no splits of phases in sequence:
            // none, whatever the target held before.
            if (h.RecordSize < sizeof(TMovementTimingPlanRecord))
              for (int k = 0; k < n; ++k) a.MovementData[k].SequenceSplit[0] = a.MovementData[k].SequenceSplit[1] = 0;
          } else {
            ReadChunkElements(s, h, a.LaneGroupData, sizeof(TLaneGroupTimingPlanRecord), kLaneGroupCount);
          }
          after(counter, part0 << appr);
          if (counter == TimingPlanCount - 1) copyApproach(appr);
        }
        break;
      }
      case kIntSubDesignBands:
      case 13:
      case 14:
      case 15:
      case 16: {
        const int series = sub == kIntSubDesignBands ? 0 : sub - 12;
        int& counter = st.bandCounter[series];
        auto copyBands = [&](int dir) {
          fillFrom0(partBands(series, dir),
                    [&](TIntersectTimingPlanRecord& to, const TIntersectTimingPlanRecord& from) {
                      std::memcpy(static_cast<void*>(to.BandParameter[series][dir]), from.BandParameter[series][dir],
                                  sizeof to.BandParameter[series][dir]);
                    });
        };
        // The first chunk of a category starts again at direction 0. With 2 plans, four chunks
        // then fill direction 0 plan 0, direction 0 plan 1, direction 1 plan 0 and direction 1
        // plan 1.
        if (counter < 0) st.bandDirection = 0;
        ++counter;
        if (counter > TimingPlanCount - 1) {
          if (st.bandDirection <= 1) copyBands(st.bandDirection);
          counter = 0;
          st.bandDirection = st.bandDirection == 0 ? 1 : 0;
        }
        if (counter <= lastPlan && st.bandDirection <= 1) {
          const uint32_t part = partBands(series, st.bandDirection);
          before(counter, part, h.Count >= kBandSourceCount && h.RecordSize >= sizeof(BandSourceRecord));
          ReadChunkElements(s, h, plan(counter).BandParameter[series][st.bandDirection], sizeof(BandSourceRecord),
                            kBandSourceCount);
          after(counter, part);
          if (counter == TimingPlanCount - 1) copyBands(st.bandDirection);
        }
        break;
      }
      case kIntSubLinkStyles: {
        int& counter = st.planCounter[12];
        auto copyStyles = [&] {
          fillFrom0(kPartStyles, [](TIntersectTimingPlanRecord& to, const TIntersectTimingPlanRecord& from) {
            std::memcpy(static_cast<void*>(to.LinkDisplayStyle), from.LinkDisplayStyle, sizeof to.LinkDisplayStyle);
          });
        };
        ++counter;
        if (counter > TimingPlanCount - 1) {
          copyStyles();
          counter = 0;
        }
        // Link styles have neither approach nor direction at chunk level: each chunk holds both
        // directions of one plan, so the plan counter alone finds its place.
        if (counter <= lastPlan) {
          before(counter, kPartStyles, h.Count >= kArterialDirectionCount && h.RecordSize >= sizeof(TLinkStyleRecord));
          ReadChunkElements(s, h, plan(counter).LinkDisplayStyle, sizeof(TLinkStyleRecord), kArterialDirectionCount);
          after(counter, kPartStyles);
          if (counter == TimingPlanCount - 1) copyStyles();
        }
        break;
      }
      case kIntSubLeftOutPhases: {
        // Elements without bytes carry nothing and are not created.
        const int n = h.RecordSize > 0 ? std::min<int>(h.Count, kLeftOutPhaseMax) : 0;
        // Assigning replaces the list rather than adding to it, and the count was capped before,
        // so the chunk cannot make it longer than the writer's own limit.
        p->LeftOutPhase.assign(size_t(n), TLeftOutPhaseRecord{});
        ReadChunkElements(s, h, p->LeftOutPhase.data(), sizeof(TLeftOutPhaseRecord), n);
        // A record without a phase number is none.
        std::erase_if(p->LeftOutPhase, [](const TLeftOutPhaseRecord& r) { return r.PhaseNumber == 0; });
        break;
      }
      case kIntSubPhaseBarriers: {
        const int n = h.RecordSize > 0 ? std::min<int>(h.Count, kPhaseBarrierMax) : 0;
        p->FileBarrier.assign(size_t(n), TPhaseBarrierRecord{});
        ReadChunkElements(s, h, p->FileBarrier.data(), sizeof(TPhaseBarrierRecord), n);
        // A record without a phase number is none; a phase's codes are one
        // digit each, as the UTDF file gave them, and steer how the
        // controller's barriers are read.
        std::erase_if(p->FileBarrier, [](const TPhaseBarrierRecord& r) { return r.PhaseNumber == 0; });
        for (const TPhaseBarrierRecord& r : p->FileBarrier)
          if (r.Barrier < 1 || r.Barrier > 9 || r.Ring < 1 || r.Ring > 9)
            throw EReadError(QStringLiteral("Damaged file: phase %1 of an intersection has barrier %2 and ring %3 "
                                            "(at byte %4)")
                                 .arg(r.PhaseNumber)
                                 .arg(r.Barrier)
                                 .arg(r.Ring)
                                 .arg(s.Position())
                                 .toUtf8()
                                 .constData());
        break;
      }
      default:  // 4 and anything newer
        break;
    }
  }
  // A writer that gave an earlier intersection the other speed categories'
  // bands gives them to every one.
  const bool laterBandsWritten = IntersectionSubcategories.Contains(kIntSubPostedSpeedBands);
  for (int sub = 0; sub <= 23; ++sub)
    if (group.Present().Contains(sub)) IntersectionSubcategories.Include(sub);
  // The remaining defaults are laid down before the check that may throw, so an intersection cut
  // off by the end of the file still has complete plan records.
  if (pending) FinishPendingPlanDefaults(p);
  // Chunks are counted only when the stream ended within the group. A group that stopped at a
  // header of something else is accepted as it is, even if chunks are missing.
  if (!group.EndedAtForeignHeader() && !intersectGroupComplete(chunks, groupPlans, laterBandsWritten))
    throw EReadError(QStringLiteral("Damaged file: it ends inside an intersection (its records end at byte %1)")
                         .arg(s.Position())
                         .toUtf8()
                         .constData());
}

// Finds the plan count without loading anything, by walking the chunks to the first network plan
// list. A count of 0 and a stream without such a list both give 1, matching the rule that a
// document has at least one plan. The header is skipped unchecked and the stream position is left
// wherever the search stopped.
int DiagramStreamTimingPlanCount(TStream& stream) {
  stream.SetPosition(kDiagramFileHeaderSize);
  TChunkReader reader(stream);
  TStreamRecordHeader h;
  while (reader.Next(h))
    if (h.RecordCategory == kStreamCategoryNetwork && h.RecordSubCategory == kNetSubTimingPlans)
      return std::max<int>(h.Count, 1);
  return 1;
}
