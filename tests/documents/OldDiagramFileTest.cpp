// Diagram files of the record-based versions: the fixtures of every layout
// read into the expected document, the versions the program writes give
// their fixture back byte for byte, and the mappings the older layouts force.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileFormats.h"
#include "documents/FileOldDiagram.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/OffsetReferences.h"
#include "model/ShellServices.h"
#include "platform/MessageSink.h"
#include "tests/common/TestSupport.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/documents/OldDiagramFixtures.h"
#include "tests/model/DiagramScalesDoubles.h"
#include "tests/tools/SampleNetwork.h"

namespace {

using namespace oldfix;

// The parser comes from the caller, so a test can ask it for its loading type first or merge
// timing plans from it afterwards. The literal is just a display name; the bytes come from memory.
bool readInto(const QByteArray& bytes, TFileLoadingParser& parser) {
  return ReadOldDiagramFileBytes(bytes, parser, QStringLiteral("fixture"));
}

// Each call uses a fresh diagram parser, but the parser does not empty the document: a read into a
// document with content is a merge and adds a second diagram. Tests that read more than once
// therefore clear the document in between.
bool readDocument(const QByteArray& bytes) {
  TDiagramLoadingParser parser;
  return readInto(bytes, parser);
}

// With no route the whole document is written; with one, the network part and that diagram alone.
// EXPECT_NE does not leave the function, so the pointer is tested again before use, and an unknown
// version yields empty bytes after the recorded failure.
QByteArray written(int version, TDiagramRoute* route = nullptr) {
  TMemoryStream stream;
  IFileFormat* writer = FileFormats().Writer(DgmFile, version);
  EXPECT_NE(writer, nullptr);
  if (writer) writer->WriteDiagramStream(route, stream, version);
  return stream.Memory();
}

template <class T>
T at(const QByteArray& b, qsizetype offset) {
  // memcpy is used because fields in the byte stream need not be aligned for T. The value is taken
  // in the host's byte order and nothing checks the range, so offset + sizeof(T) must lie within
  // b.
  T v;
  std::memcpy(&v, b.constData() + offset, sizeof v);
  return v;
}

// The diagram index d counts from 0, the intersection number n from 1, so staticOf(0, 1) is the
// first intersection of the first diagram. The intersection must exist. The reference points into
// the live document and dangles once ClearDocument has run.
const TIntersectStaticRecord& staticOf(int d, int n) { return IntersectPointer(d, n)->IntersectionParameters->Static; }
// Returned without const because several tests edit the plan in place before writing it out. Index
// 0 is the document's first timing plan; plans added by a merge are reached through
// IntersectPointer directly.
TIntersectTimingPlanRecord& planOf(int d, int n) {
  return IntersectPointer(d, n)->IntersectionParameters->TimingPlan[0];
}

// The program's movement defaults, which the upgrade to version 11 gives
// every used movement.
class MovementDefaults : public IModelPreferences {
 public:
  // The yellow time is the constant the stream fixtures are checked against, so one expected value
  // serves all stream versions, whether the time was stored in the file or filled in from here.
  ModelPreferenceValues Values() const override {
    ModelPreferenceValues v;
    v.YellowTime = kYellow;
    v.AllRedTime = kAllRed;
    v.SpeedUnit = SpeedUnitIndex::mph;
    return v;
  }
};

class OldDiagramFileTest : public ::testing::Test {
 protected:
  // The preferences go in before the first read, since the upgrade takes its movement times from
  // them. Errors left by an earlier test are cleared so that an error code checked later belongs
  // to this test.
  void SetUp() override {
    SetModelPreferences(&prefs_);
    samplenet::ClearDocument();
    ClearGlobalErrors();
  }
  // The document is emptied while the preferences are still installed; then the global pointer is
  // reset, because prefs_ dies with the fixture object and the pointer would outlive it.
  void TearDown() override {
    samplenet::ClearDocument();
    SetModelPreferences(nullptr);
  }
  MovementDefaults prefs_;
  RecordingMessageSink sink_;
  // Declared after sink_ on purpose: members are destroyed in reverse order, so the scope ends
  // before the sink it points to goes away.
  ScopedMessageSink scope_{&sink_};
};

// ---------------------------------------------------------------------------
// Versions 11 to 13

TEST_F(OldDiagramFileTest, StreamVersionsReadIntoTheDocumentFieldByField) {
  // One set of expectations covers three layouts. Where a version holds the field the fixture's
  // value is expected, otherwise the default the reader supplies, which is why many lines choose
  // by version.
  for (int version : {13, 12, 11}) {
    SCOPED_TRACE(version);
    samplenet::ClearDocument();
    ASSERT_TRUE(readDocument(stream13(version))) << GetGlobalPlainErrorMsg().toStdString();
    // Marks the fields that first appear in version 13. A second group, such as the
    // synchronisation time, the maximum cycle and the GPS positions, is already present in version
    // 12 and is chosen by version >= 12.
    const bool v13 = version == 13;
    ASSERT_EQ(Diagrams().Count(), 1);
    TDiagramRoute& r = *Diagrams().At(0);
    const TNetworkTimingPlanRecord& np = Doc().NetworkTimingPlan[0];
    const TNetworkStaticRecord& ns = Doc().NetworkStatic;
    EXPECT_EQ(Doc().timingPlanCount(), 1);
    EXPECT_EQ(np.CycleLength, kCycle);
    EXPECT_EQ(ns.ZoomScale, v13 ? 3 : 0);
    EXPECT_EQ(ns.NetworkViewState, v13 ? wsMaximized : wsNormal);
    EXPECT_EQ(ns.NetworkViewBounds.Bottom, v13 ? 40 : 0);
    EXPECT_EQ(np.SynchedDateTime, version >= 12 ? 45000.5 : 0.0);
    EXPECT_EQ(np.SynchedArtOrientation, version >= 12 ? North : North);
    EXPECT_EQ(np.SaturationFlowBase, v13 ? ArterialMaximumSatFlow : LinkSatFlow);
    EXPECT_EQ(np.MaxCycleLength, version >= 12 ? 120.0f : 0.0f);
    EXPECT_EQ(r.GetCaption(), QStringLiteral("Main Street"));
    EXPECT_EQ(r.DiagramNotes, QStringLiteral("Arterial notes"));
    EXPECT_EQ(r.GetLeft(), 30);
    EXPECT_EQ(r.GetHeight(), 480);
    EXPECT_EQ(r.DiagramStatic.TypeOfDiagram, PlatoonProgression);
    EXPECT_EQ(r.DiagramStatic.BothRingsAllCycles, v13 ? 1 : 0);
    EXPECT_EQ(r.CharacterFont[FLSplit].Name.get(), QStringLiteral("Courier New"));
    EXPECT_EQ(r.CharacterFont[FLIntersection].Style, 1);
    EXPECT_EQ(r.DiagramTimingPlan[0].VScale, 50.0f);
    EXPECT_EQ(r.DiagramStatic.HScale, 600.0f);
    EXPECT_EQ(r.DiagramStatic.LeftMargin, 0.75f);
    const TArterialWideRecord& w = r.ArterialParameters.ArterialWide;
    EXPECT_EQ(w.OrientationOfRight, East);
    EXPECT_EQ(w.DispersionTime, 20.0f);
    EXPECT_EQ(w.StableOffsetInt, v13 ? 2 : 0);
    // The default for files without this field is 10, not 0, so a reader that merely zeroed the
    // missing fields would fail here.
    EXPECT_EQ(w.SignalsPerGroup, v13 ? 6 : 10);
    EXPECT_EQ(w.OptimizationOptions & 1, v13 ? 1 : 0);
    EXPECT_EQ(r.ArterialParameters.FlowVisibility[DILeft].ShowFlow, AlternatingCycles);
    EXPECT_EQ(r.ArterialParameters.FlowVisibility[DIRight].ShowAllClippedBand, v13 ? 1 : 0);

    const TIntersectStaticRecord& s2 = staticOf(0, 2);
    const TIntersectTimingPlanRecord& p2 = planOf(0, 2);
    EXPECT_EQ(staticOf(0, 1).IntersectionWide.NameOfInt.get(), QStringLiteral("Main & 1st"));
    EXPECT_EQ(staticOf(0, 1).IntersectionWide.Notes.get(), QStringLiteral("first notes"));
    EXPECT_EQ(s2.IntersectionWide.IDNumber, kId2);
    EXPECT_EQ(s2.IntersectionWide.Distance, kDistance2);
    EXPECT_EQ(s2.IntersectionWide.XNtwrk, 1820.0f);
    EXPECT_EQ(p2.IntersectionWide.Offset, kOffset2);
    EXPECT_EQ(p2.IntersectionWide.OffsetReference, BeginGreen);
    EXPECT_EQ(p2.IntersectionWide.AdjustedCycle, Half);
    EXPECT_EQ(s2.IntersectionWide.LocalOrientationOfRight, v13 ? South : OrRight);
    EXPECT_EQ(staticOf(0, 1).IntersectionWide.EndOfOptimizeSection, v13 ? 1 : 0);
    // Links are stored as artery and intersection numbers that both count from 1. Intersection 2
    // of artery 1 pointing at (1, 2) is a ring of one: it is linked to nothing but itself.
    EXPECT_EQ(s2.NextLinkedInt[LTOffsetOnly].NArtery, 1);
    EXPECT_EQ(s2.NextLinkedInt[LTOffsetOnly].NIntersect, 2);
    EXPECT_EQ(p2.ApproachData[DIRight].ApproachWide.LeftPhaseSeq, Lead);
    EXPECT_EQ(p2.ApproachData[DILeft].ApproachWide.LeftPhaseSeq, Lag);
    EXPECT_EQ(p2.ApproachData[DIRight].ApproachWide.PhaseSequenceLock, v13 ? PL_AllCombosLocked : PL_AllCombosUnlocked);
    EXPECT_EQ(s2.ApproachData[DIInto].ApproachWide.RightTurnOnRed, 1);
    EXPECT_EQ(s2.ApproachData[DIOutof].ApproachWide.PermittedLeftTurn, 1);
    const TMovementStaticRecord& ms = s2.ApproachData[DIRight].MovementData[Through];
    EXPECT_EQ(ms.YellowTime, kYellow);
    // The file stores a clearance lost time while the document keeps a green extension, so the
    // reader converts: extension = yellow + all-red - clearance. With 4 s yellow, 1 s all-red and
    // 3 s clearance the extension would be 2 s.
    EXPECT_EQ(ms.GreenExtensionTime, kYellow + kAllRed - kClearance);
    EXPECT_EQ(ms.MinimumSplit, 10.0f);
    EXPECT_EQ(s2.ApproachData[DIOutof].MovementData[Pedestrian].PhaseNumber, 12);
    EXPECT_EQ(p2.ApproachData[DIRight].MovementData[Through].Split, 40.0f);
    EXPECT_EQ(p2.ApproachData[DIRight].MovementData[LeftTurn].SplitFlexibility, SFFixedSeconds);
    EXPECT_EQ(p2.ApproachData[DIRight].MovementData[Through].SplitFlexibility, SFScaledWithExcess);
    EXPECT_EQ(p2.ApproachData[DIInto].ApproachWide.BandSpeed[scDesignSpeed], kDesignSpeed);
    const TLaneGroupStaticRecord& g = s2.ApproachData[DIInto].LaneGroupData[RghtTrn];
    EXPECT_EQ(g.Shared, 1);
    EXPECT_EQ(g.IdealSaturationFlow, kSatFlow);
    EXPECT_EQ(p2.ApproachData[DIInto].LaneGroupData[Thru].Volume, kVolume);
    EXPECT_EQ(p2.ApproachData[DIInto].LaneGroupData[Thru].ConflictingPeds, 30);
    EXPECT_EQ(p2.ApproachData[DIInto].LaneGroupData[Thru].PeakHourFactor, 0.875f);
    EXPECT_EQ(s2.ApproachData[DILeft].ApproachWide.DownStreamCapacity, 1800);
    EXPECT_EQ(s2.ApproachData[DILeft].ApproachWide.QueueLaneGroup, 3);
    const BandSourceRecord& band = p2.BandParameter[scDesignSpeed][DIRight][BSThrough];
    EXPECT_EQ(band.BandWidth, kBandWidth);
    EXPECT_EQ(band.Action, BAContinue);
    EXPECT_EQ(p2.BandParameter[scDesignSpeed][DILeft][BSThrough].Action, BAStart);
    // The GPS list exists from version 12 on. For version 11 it must be empty, so the element is
    // looked at only when the size check can expect one.
    EXPECT_EQ(IntersectPointer(0, 1)->IntersectionParameters->GPSPosition.size(), version >= 12 ? 1u : 0u);
    if (version >= 12) EXPECT_EQ(IntersectPointer(0, 1)->IntersectionParameters->GPSPosition[0].Longitude, -1.5);
    // Filling the document from a file must not leave it marked as changed.
    EXPECT_TRUE(Doc().DocumentSaved);
  }
}

// A read followed by a write in the same version must lose nothing, including bytes that no other
// test looks at. Version 10 has its own fixture builder because its layout differs from the stream
// versions.
TEST_F(OldDiagramFileTest, WrittenVersionsGiveTheirFixtureBackByteForByte) {
  for (int version : {13, 12, 11, 10}) {
    SCOPED_TRACE(version);
    samplenet::ClearDocument();
    const QByteArray fixture = version == 10 ? file10() : stream13(version);
    ASSERT_TRUE(readDocument(fixture)) << GetGlobalPlainErrorMsg().toStdString();
    const QByteArray out = written(version);
    // firstDifference describes the first place where the two arrays part, so an empty text means
    // they are equal and a failure shows where to look.
    EXPECT_EQ(testsupport::firstDifference(out, fixture), "");
    EXPECT_GE(out.size(), GetMinimumOldFileLength(version) - 16);
  }
}

// The round trip above would still pass if fixture and writer shared a wrong layout idea, so this
// test pins a few fields to offsets worked out by hand.
TEST_F(OldDiagramFileTest, SampleFieldsLieAtTheirOffsets) {
  samplenet::ClearDocument();
  ASSERT_TRUE(readDocument(stream13(13)));
  const QByteArray out = written(13);
  // magic, network, plan, trip-log count, window, diagram, annotations, arterial, count
  const qsizetype first = 12 + 28 + 36 + 4 + 20 + 212 + 2 + 160 + 2;
  // Byte 0 is skipped; the comparison starts at the length byte, 0x0a, which counts the ten
  // characters after it. Together that makes the 12 bytes of the magic.
  EXPECT_EQ(out.mid(1, 11), QByteArray("\x0aVORNAgm013"));
  // The sum above gives first = 476: 12 + 28 + 36 + 4 = 80 for the network part, then 20 + 212 + 2
  // + 160 = 394 for the diagram, then the two-byte intersection count.
  EXPECT_EQ(at<int32_t>(out, first + 140), kId1);
  // An intersection begins with 156 bytes of its own, followed by four approach records of 284
  // bytes. Within an approach, 4 bytes and four movements of 32 bytes come first, so the band
  // speed lies at 4 + 4 * 32 = 132.
  EXPECT_EQ(at<float>(out, first + 156 + 132), kDesignSpeed);
  // The fourth movement of the fourth approach: 156 + 3 * 284 = 1008 reaches the approach, + 4 + 3
  // * 32 = 1108 the movement, + 24 = 1132 its clearance time. A wrong record size anywhere before
  // it would shift this value.
  EXPECT_EQ(at<float>(out, first + 156 + 284 * 3 + 4 + 32 * 3 + 24), kClearance);
  EXPECT_EQ(at<uint16_t>(out, first + 1408), 1);  // one GPS measurement
}

// The document is given values that version 11 has no code for, written as version 11 and checked
// byte by byte. Reading the result back then shows that the replacements are values the reader
// accepts as they are.
TEST_F(OldDiagramFileTest, OlderLayoutsMapWhatTheyCannotHold) {
  samplenet::ClearDocument();
  ASSERT_TRUE(readDocument(stream13(13)));
  TIntersectTimingPlanRecord& p = planOf(0, 1);
  p.IntersectionWide.AdjustedCycle = TwoThirdsCL;
  // Version 11 cannot store that an offset belongs to the side street. The writer must therefore
  // restate the offset against the begin of green, which changes the number as well as the
  // reference.
  p.IntersectionWide.OffsetForSideStreet = 1;
  p.ApproachData[DILeft].ApproachWide.LeftPhaseSeq = SplitLag;
  Diagrams().At(0)->DiagramTimingPlan[0].AutoVScale = AV7Cycles;
  Diagrams().At(0)->DiagramStatic.TypeOfDiagram = TimeLocation;
  const TDiagramRoute& r = *Diagrams().At(0);
  // Computed before anything is written or cleared, and kept as a plain float: p and r refer into
  // the document and are gone after ClearDocument below, while this value is still needed for the
  // last check.
  const float beginGreen = float(BeginGreenOffset(r.ArterialParameters, staticOf(0, 1), p, kCycle, DIRight, false));
  const QByteArray v11 = written(11);
  // The version 11 records are shorter than those of version 13, and there is no plan record,
  // trip-log count or annotation count. The first intersection starts at 12 + 12 + 20 + 196 + 144
  // + 2 = 386.
  const qsizetype first11 = 12 + 12 + 20 + 196 + 144 + 2;
  // A two-thirds cycle has no code in version 11 and becomes a half cycle. The offset reference
  // sits in the byte before it, and the offset itself 13 bytes further on.
  EXPECT_EQ(uint8_t(v11[first11 + 123]), Half);
  EXPECT_EQ(uint8_t(v11[first11 + 122]), BeginGreen);
  EXPECT_EQ(at<float>(v11, first11 + 136), beginGreen);
  // 156 + 284 is the start of the second approach, DILeft, whose first byte is the left-turn
  // sequence. SplitLag falls back to Lag, so the lagging side of the choice survives.
  EXPECT_EQ(uint8_t(v11[first11 + 156 + 284]), Lag);
  EXPECT_EQ(uint8_t(v11[12 + 12 + 20 + 192]), AV4Cycles);
  EXPECT_EQ(uint8_t(v11[12 + 12 + 20 + 0]), TimeSpace);

  samplenet::ClearDocument();
  ASSERT_TRUE(readDocument(v11));
  EXPECT_EQ(planOf(0, 1).IntersectionWide.AdjustedCycle, Half);
  // The flag comes back as 0 while the offset keeps its begin-of-green value, so the timing is
  // preserved although the way it was expressed is not.
  EXPECT_EQ(planOf(0, 1).IntersectionWide.OffsetForSideStreet, 0);
  EXPECT_EQ(planOf(0, 1).IntersectionWide.OffsetReference, BeginGreen);
  EXPECT_EQ(planOf(0, 1).IntersectionWide.Offset, beginGreen);
}

// Versions 12 and 13 share the same record sizes, so bytes that mean something in version 13 also
// exist in a version 12 file. The reader must go by the version number and give defaults, whatever
// those bytes hold.
TEST_F(OldDiagramFileTest, Version12IgnoresBytesOfNewerFields) {
  QByteArray bytes = stream13(12);
  // Non-zero bytes where version 13 keeps its own fields.
  const qsizetype art = 12 + 28 + 36 + 4 + 20 + 212 + 2;
  // The sums give art = 314 for the arterial record and first = 476 for the first intersection,
  // the same places as in version 13.
  const qsizetype first = art + 160 + 2;
  bytes[12 + 10] = 7;                    // network zoom
  bytes[12 + 28 + 11] = 2;               // saturation-flow base
  bytes[12 + 28 + 36 + 4 + 20 + 1] = 1;  // both rings
  bytes[art + 125] = 9;                  // stable offset
  bytes[art + 149] = 4;                  // signals per group
  // The two bytes at 1389 and 1390 lie behind the four approach records, which end at 156 + 4 *
  // 284 = 1292. The next line sets byte 283, the last one of the first approach record.
  bytes[first + 1389] = 5;
  bytes[first + 1390] = 1;
  bytes[first + 156 + 283] = 1;
  ASSERT_TRUE(readDocument(bytes)) << GetGlobalPlainErrorMsg().toStdString();
  TDiagramRoute& r = *Diagrams().At(0);
  EXPECT_EQ(Doc().NetworkStatic.ZoomScale, 0);
  EXPECT_EQ(Doc().NetworkTimingPlan[0].SaturationFlowBase, LinkSatFlow);
  EXPECT_EQ(r.DiagramStatic.BothRingsAllCycles, 0);
  EXPECT_EQ(r.ArterialParameters.ArterialWide.StableOffsetInt, 0);
  // The stored 4 must not come through, and neither must a 0: the default for older files is 10.
  EXPECT_EQ(r.ArterialParameters.ArterialWide.SignalsPerGroup, 10);
  EXPECT_EQ(staticOf(0, 1).IntersectionWide.LocalOrientationOfRight, OrRight);
  EXPECT_EQ(staticOf(0, 1).IntersectionWide.EndOfOptimizeSection, 0);
  EXPECT_EQ(planOf(0, 1).ApproachData[DIRight].ApproachWide.PhaseSequenceLock, PL_AllCombosUnlocked);
}

TEST_F(OldDiagramFileTest, SavingOneDiagramWritesTheNetworkPartAndThatDiagram) {
  samplenet::ClearDocument();
  ASSERT_TRUE(readDocument(stream13(13)));
  // The document already has content, so this parser merges: the same fixture is added as a second
  // diagram instead of replacing the first.
  TDiagramLoadingParser merge;  // a second diagram
  ASSERT_TRUE(readInto(stream13(13), merge));
  ASSERT_EQ(Diagrams().Count(), 2);
  // Both diagrams come from one fixture, so a new caption is needed to tell which of them was
  // written.
  Diagrams().At(1)->SetCaption(QStringLiteral("Second"));
  const QByteArray one = written(13, Diagrams().At(1));
  const QByteArray all = written(13);
  const qsizetype networkPart = 12 + 28 + 36 + 4;
  EXPECT_EQ(one.left(networkPart), all.left(networkPart));
  // Caption and other texts take a fixed width in the records, so renaming does not change the
  // length. Both diagrams take equally many bytes, and one of them is exactly half of what follows
  // the network part.
  EXPECT_EQ(one.size() - networkPart, (all.size() - networkPart) / 2);
  // The arterial record starts after window, diagram and annotation count, 20 + 212 + 2 bytes into
  // the diagram. The extra 1 steps over the length byte in front of the caption.
  EXPECT_EQ(one.mid(networkPart + 20 + 212 + 2 + 1, 6), QByteArray("Second"));
}

// ---------------------------------------------------------------------------
// Merging into a document with content

class FakeCycleChooser : public TSelectCycleChooser {
 public:
  // Stands in for the question put to the user. True keeps the document's cycle length, false
  // takes that of the file; both values are recorded in the order new, old so a test can check
  // what was asked.
  bool UseOldCycleLength(const QString&, double newCycle, double oldCycle) override {
    asked.push_back({newCycle, oldCycle});
    return keepOld;
  }
  bool keepOld = true;
  std::vector<std::pair<double, double>> asked;
};

// The file numbers its artery 1, but in a document that already has one it becomes artery 2. The
// links stored in the file must follow that change, and those of the diagram already there must
// stay at 1.
TEST_F(OldDiagramFileTest, MergingRenumbersTheFileRingsOnly) {
  for (int version : {13, 10}) {
    SCOPED_TRACE(version);
    samplenet::ClearDocument();
    const QByteArray fixture = version == 10 ? file10() : stream13(version);
    ASSERT_TRUE(readDocument(fixture));
    FakeCycleChooser chooser;
    // Installed after the first read, so a recorded question can only come from the merge.
    SetSelectCycleChooser(&chooser);
    TDiagramLoadingParser merge;
    ASSERT_EQ(merge.GetFileLoadingType(), FL_MergingDiagrams);
    const bool ok = readInto(fixture, merge);
    // The chooser is a local object behind a global pointer. It is taken out before the ASSERT
    // below, because a failing ASSERT returns from the test at once and would leave the pointer
    // dangling.
    SetSelectCycleChooser(nullptr);
    ASSERT_TRUE(ok) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_TRUE(chooser.asked.empty());  // same cycle: nothing asked
    ASSERT_EQ(Diagrams().Count(), 2);
    for (int n = 1; n <= 2; ++n) {
      const TIntersectStaticRecord& s = staticOf(1, n);
      EXPECT_EQ(s.NextLinkedInt[LTEverything].NArtery, 2);
      EXPECT_EQ(s.NextLinkedInt[LTOffsetOnly].NArtery, 2);
      // Made by the document with the diagram's own number.
      EXPECT_EQ(s.NextLinkedInt[LTBandPrimaryRight].NArtery, 2);
      EXPECT_EQ(s.NextLinkedInt[LTBandPrimaryLeft].NArtery, 2);
      EXPECT_EQ(staticOf(0, n).NextLinkedInt[LTEverything].NArtery, 1);
    }
  }
}

// When the cycles differ, one side must adapt. Keeping the document's cycle scales the splits of
// the incoming diagram; taking the file's cycle scales those already in the document.
TEST_F(OldDiagramFileTest, MergingAnotherCycleScalesTheChosenSide) {
  struct Case {
    bool keepOld;
    float documentCycle;  // after the merge
    int scaledDiagram;    // whose non-fixed splits change
  };
  for (const Case& c : {Case{true, 100.0f, 1}, Case{false, kCycle, 0}}) {
    SCOPED_TRACE(c.keepOld);
    samplenet::ClearDocument();
    ASSERT_TRUE(readDocument(stream13(13)));
    // Set by hand after the read so that the document and the fixture, which came from the same
    // bytes, no longer agree on the cycle. Without this no question would be asked.
    Doc().NetworkTimingPlan[0].CycleLength = 100.0f;
    const float before = planOf(0, 1).ApproachData[DIRight].MovementData[Through].Split;
    FakeCycleChooser chooser;
    chooser.keepOld = c.keepOld;
    SetSelectCycleChooser(&chooser);
    TDiagramLoadingParser merge;
    const bool ok = readInto(stream13(13), merge);
    SetSelectCycleChooser(nullptr);
    ASSERT_TRUE(ok);
    // One question for the whole file, not one for each intersection or split.
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].first, kCycle);
    EXPECT_EQ(chooser.asked[0].second, 100.0);
    EXPECT_EQ(Doc().NetworkTimingPlan[0].CycleLength, c.documentCycle);
    const float scaled = planOf(c.scaledDiagram, 1).ApproachData[DIRight].MovementData[Through].Split;
    // The two diagrams have indices 0 and 1, so 1 - scaledDiagram is the other one. With keepOld,
    // diagram 1 is scaled and diagram 0 must still hold the split it had before.
    const float kept = planOf(1 - c.scaledDiagram, 1).ApproachData[DIRight].MovementData[Through].Split;
    EXPECT_EQ(kept, before);
    EXPECT_NE(scaled, before);
  }
}

// ---------------------------------------------------------------------------
// Damaged files

TEST_F(OldDiagramFileTest, FilesCutShortAreRefusedWithTheOpenError) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // Cuts are placed inside different records of each layout. A version 13 intersection is longer
  // than 1408 bytes, so taking 900 off the end lands within the last one. Surplus bytes after the
  // last record count as damage too, even though everything before them can be read.
  const Case cases[] = {
      {"v13 inside the network record", stream13(13).left(30)},
      {"v13 inside the second intersection", stream13(13).left(stream13(13).size() - 900)},
      {"v13 trailing bytes", stream13(13) + QByteArray(5, '\1')},
      {"v11 inside the diagram record", stream13(11).left(100)},
      {"v10 inside an intersection", file10().left(700)},
      {"v9 inside the header", file9().left(100)},
      {"v4 inside an intersection", file4(4).left(300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    samplenet::ClearDocument();
    // The error state is global, so it is cleared for each case; otherwise the code from the
    // previous case could make this one pass.
    ClearGlobalErrors();
    EXPECT_FALSE(readDocument(c.bytes));
    EXPECT_EQ(GetGlobalErrorCode(), 10002);
    EXPECT_TRUE(GetGlobalPlainErrorMsg().startsWith(QStringLiteral("Damaged file")))
        << GetGlobalPlainErrorMsg().toStdString();
  }
}

TEST_F(OldDiagramFileTest, ClaimedCountsBeyondTheFileAreRefusedBeforeAnythingIsMade) {
  QByteArray bytes = stream13(13);
  // The two-byte intersection count follows directly after the arterial record, at offset 474.
  // Setting both bytes to 0xFF claims 65535 intersections, far more than the file has bytes for.
  const qsizetype count = 12 + 28 + 36 + 4 + 20 + 212 + 2 + 160;
  bytes[count] = char(0xFF);
  bytes[count + 1] = char(0xFF);
  EXPECT_FALSE(readDocument(bytes));
  EXPECT_EQ(GetGlobalErrorCode(), 10002);
  // The diagram itself was read before the count and remains, but it has no first intersection:
  // the count is checked against the file's length before any intersection is created.
  ASSERT_EQ(Diagrams().Count(), 1);
  EXPECT_EQ(Diagrams().At(0)->FirstIntersect[0], nullptr);
}

// ---------------------------------------------------------------------------
// Version 10 and below

TEST_F(OldDiagramFileTest, Version10ReadsIntoTheDocument) {
  ASSERT_TRUE(readDocument(file10())) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(Diagrams().Count(), 1);
  TDiagramRoute& r = *Diagrams().At(0);
  EXPECT_EQ(Doc().NetworkTimingPlan[0].CycleLength, kCycle);
  EXPECT_EQ(r.GetCaption(), QStringLiteral("Main Street"));
  EXPECT_EQ(r.DiagramStatic.ZoomScale, 3);  // old numbering 2
  EXPECT_EQ(r.CharacterFont[FLIntersection].Name.get(), QStringLiteral("Times New Roman"));
  EXPECT_EQ(r.CharacterFont[FLIntersection].Size, 10);
  EXPECT_EQ(r.ArterialParameters.ArterialWide.OneWayForbiddenDirection, DIInto);  // both band speeds set
  EXPECT_EQ(r.ArterialParameters.ArterialWide.SignalsPerGroup, 10);
  EXPECT_EQ(r.ArterialParameters.ArterialWide.DispersionTime, 20.0f);
  const TIntersectStaticRecord& s = staticOf(0, 2);
  const TIntersectTimingPlanRecord& p = planOf(0, 2);
  EXPECT_EQ(s.IntersectionWide.NameOfInt.get(), QStringLiteral("Main & 2nd"));
  EXPECT_EQ(s.IntersectionWide.IDNumber, 0);
  EXPECT_EQ(p.IntersectionWide.Offset, kOffset2);
  EXPECT_EQ(p.IntersectionWide.AdjustedCycle, Half);
  EXPECT_EQ(s.NextLinkedInt[LTOffsetOnly].NIntersect, 2);
  EXPECT_EQ(p.ApproachData[DILeft].ApproachWide.LeftPhaseSeq, Lag);
  EXPECT_EQ(s.ApproachData[DIInto].ApproachWide.PermittedLeftTurn, 0);   // no left volume
  EXPECT_EQ(s.ApproachData[DIRight].ApproachWide.PermittedLeftTurn, 0);  // a left-turn phase
  EXPECT_EQ(p.ApproachData[DIRight].MovementData[Pedestrian].Split, 25.0f);
  EXPECT_EQ(p.ApproachData[DIRight].MovementData[LeftTurn].SplitFlexibility, SFFixedSeconds);
  const TMovementStaticRecord& m = s.ApproachData[DIRight].MovementData[Through];
  EXPECT_EQ(m.StartUpLostTime, kHeaderStartUp);
  // The reverse of the conversion to green extension: version 10 keeps one clearance time in its
  // header, and each movement's yellow and all-red minus its extension must give it back.
  EXPECT_EQ(m.YellowTime + m.AllRedTime - m.GreenExtensionTime, kHeaderClearance);
  EXPECT_EQ(s.ApproachData[DILeft].MovementData[LeftTurn].PhaseNumber, 1);
  EXPECT_EQ(s.ApproachData[DIRight].LaneGroupData[RghtTrn].Shared, 1);
  EXPECT_EQ(s.ApproachData[DIRight].LaneGroupData[Thru].AverageWidth, 12.0f);
  EXPECT_EQ(s.ApproachData[DIRight].LaneGroupData[Thru].NumOfLanes, 2);
  EXPECT_EQ(p.BandParameter[scDesignSpeed][DIRight][BSLagLeftTurn].Action, BAStop);
  EXPECT_EQ(p.BandParameter[scDesignSpeed][DILeft][BSThrough].Action, BAStart);  // first of its direction
  EXPECT_EQ(p.BandParameter[scDesignSpeed][DIRight][BSThrough].Action, BAContinue);
  EXPECT_EQ(p.BandParameter[scDesignSpeed][DILeft][BSThrough].BandOffset, 50.0f);
  // This fixture needs no change the user should hear about, so the read must stay silent. The
  // test that writes version 10 shows a file for which a message does appear.
  EXPECT_TRUE(sink_.asked.empty() && sink_.notified.empty());
}

// Older files are brought up to date one layout step at a time, so each block starts from an older
// version and passes through more steps. A fault in a late step can therefore show in several
// blocks at once.
TEST_F(OldDiagramFileTest, OlderLayoutsUpgradeThroughEveryStep) {
  // Versions 8 and 9: the diagram kind decides the type and the left-turn bands.
  ASSERT_TRUE(readDocument(file9(0))) << GetGlobalPlainErrorMsg().toStdString();
  TDiagramRoute* r = Diagrams().At(0);
  EXPECT_EQ(r->GetCaption(), QStringLiteral("Old Street"));
  EXPECT_EQ(r->DiagramStatic.TypeOfDiagram, TimeSpace);
  EXPECT_EQ(Doc().NetworkTimingPlan[0].SyncVScales, 1);
  EXPECT_EQ(r->ArterialParameters.ArterialWide.OneWayForbiddenDirection, DILeft);
  EXPECT_EQ(r->ArterialParameters.ArterialWide.OrientationOfRight, North);
  EXPECT_EQ(r->CharacterFont[FLDiagram].Name.get(), QStringLiteral("Arial"));
  EXPECT_EQ(r->CharacterFont[FLIntersection].Name.get(), QStringLiteral("Times New Roman"));
  EXPECT_EQ(r->CharacterFont[FLBandSpeed].Size, 11);
  EXPECT_EQ(r->DiagramTimingPlan[0].VScale, 50.0f);
  EXPECT_EQ(staticOf(0, 2).IntersectionWide.XNtwrk, 2.0e33f);
  // Diagram kind 0 has no left-turn bands, so they are stopped at both intersections and in both
  // directions. The file of kind 2 read next keeps them running and turns into a platoon diagram.
  for (int n = 1; n <= 2; ++n)
    for (int d : {DIRight, DILeft})
      EXPECT_EQ(planOf(0, n).BandParameter[scDesignSpeed][d][BSLeftTurn].Action, BAStop) << n << d;
  // Lanes estimated from the old saturation flows: three through lanes, the
  // left turn in a shared lane, every flow the ideal 1800.
  const TApproachStaticRecord& a = staticOf(0, 1).ApproachData[DIInto];
  EXPECT_EQ(a.LaneGroupData[Thru].NumOfLanes, 3);
  EXPECT_EQ(a.LaneGroupData[LftTrn].NumOfLanes, 0);
  EXPECT_EQ(a.LaneGroupData[LftTrn].Shared, 1);
  EXPECT_EQ(a.LaneGroupData[Thru].IdealSaturationFlow, 1800);
  EXPECT_EQ(staticOf(0, 1).ApproachData[DIRight].ApproachWide.QueueLaneGroup, 3);
  EXPECT_EQ(a.ApproachWide.DownStreamCapacity, 1700);
  // Intersection 2 links to itself, so it is not joined to another one.
  EXPECT_EQ(staticOf(0, 2).NextLinkedInt[LTEverything].NIntersect, 2);

  samplenet::ClearDocument();
  ASSERT_TRUE(readDocument(file9(2)));
  EXPECT_EQ(Diagrams().At(0)->DiagramStatic.TypeOfDiagram, PlatoonProgression);
  EXPECT_EQ(planOf(0, 2).BandParameter[scDesignSpeed][DIRight][BSLeftTurn].Action, BAContinue);

  // Versions 5 to 7: the cycle moved, flows of the old "none" value, the
  // offset-only ring rebuilt from the mark "linked with the previous one".
  for (int version : {5, 7}) {
    SCOPED_TRACE(version);
    samplenet::ClearDocument();
    sink_.notified.clear();
    sink_.asked.clear();
    ASSERT_TRUE(readDocument(file7(version))) << GetGlobalPlainErrorMsg().toStdString();
    r = Diagrams().At(0);
    EXPECT_EQ(Doc().NetworkTimingPlan[0].CycleLength, kCycle);
    EXPECT_EQ(r->GetCaption(), QStringLiteral("Seven Street"));
    EXPECT_EQ(r->DiagramStatic.TypeOfDiagram, PlatoonProgression);
    EXPECT_EQ(r->ArterialParameters.ArterialWide.DispersionTime, 999.9f);
    // The old "none" (2) is renumbered for files before version 7 only.
    EXPECT_EQ(r->ArterialParameters.FlowVisibility[DIRight].ShowFlow, version < 7 ? NoCycles : 2);
    EXPECT_EQ(r->ArterialParameters.FlowVisibility[DILeft].ShowFlow, AlternatingCycles);
    EXPECT_EQ(r->DiagramTimingPlan[0].OffsetReference, EndGreen);
    const IntersectLinkRecord l1 = staticOf(0, 1).NextLinkedInt[LTOffsetOnly];
    const IntersectLinkRecord l2 = staticOf(0, 2).NextLinkedInt[LTOffsetOnly];
    const IntersectLinkRecord l3 = staticOf(0, 3).NextLinkedInt[LTOffsetOnly];
    // Intersections 1 and 2 point at each other and so form a closed ring, while 3 is marked as
    // not linked and points at itself. The ring that links everything is separate: there each
    // intersection stays alone.
    EXPECT_EQ(l1.NIntersect, 2);
    EXPECT_EQ(l2.NIntersect, 1);
    EXPECT_EQ(l3.NIntersect, 3);
    EXPECT_EQ(l3.NArtery, 1);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(staticOf(0, n).NextLinkedInt[LTEverything].NIntersect, n);
  }

  // Versions 4 and below: fonts and page values the old files did not hold.
  for (int version : {4, 1}) {
    SCOPED_TRACE(version);
    samplenet::ClearDocument();
    ASSERT_TRUE(readDocument(file4(version))) << GetGlobalPlainErrorMsg().toStdString();
    r = Diagrams().At(0);
    EXPECT_EQ(Doc().NetworkTimingPlan[0].CycleLength, kCycle);
    EXPECT_EQ(r->GetCaption(), QStringLiteral("Four Street"));
    EXPECT_EQ(r->CharacterFont[FLDiagram].Size, 14);
    EXPECT_EQ(r->DiagramTimingPlan[0].Height, 6.5f);
    EXPECT_EQ(r->DiagramStatic.Width, 9.0f);
    // Versions 0 and 1 did not store a choice of automatic scales, so the upgrade turns them on. A
    // version 4 file holds the choice itself.
    EXPECT_EQ(r->DiagramStatic.AutoHScale, version <= 1 ? 1 : 0);
    EXPECT_EQ(staticOf(0, 2).IntersectionWide.NameOfInt.get(), QStringLiteral("Four & 2nd"));
    EXPECT_EQ(planOf(0, 2).IntersectionWide.Offset, kOffset2);
    EXPECT_EQ(planOf(0, 1).ApproachData[DIInto].MovementData[Pedestrian].Split, 0.0f);
    EXPECT_EQ(planOf(0, 1).BandParameter[scDesignSpeed][DIRight][BSLeftTurn].Action, BAStop);  // kind 0
    // The diagram-wide band speeds of the header reach both ends of the artery.
    for (int n = 1; n <= 2; ++n) {
      EXPECT_EQ(planOf(0, n).ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed], kHeaderSpeedRight) << n;
      EXPECT_EQ(planOf(0, n).ApproachData[DILeft].ApproachWide.BandSpeed[scDesignSpeed], kHeaderSpeedLeft) << n;
      EXPECT_EQ(planOf(0, n).ApproachData[DIRight].ApproachWide.BandSpeed[scPostedSpeedLimit], 40.0f) << n;
    }
  }

  // Version 8 closes an offset-only ring left open; version 9 keeps it as stored.
  for (int version : {8, 9}) {
    SCOPED_TRACE(version);
    samplenet::ClearDocument();
    ASSERT_TRUE(readDocument(file8Ring(version))) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_EQ(staticOf(0, 2).NextLinkedInt[LTOffsetOnly].NIntersect, 1);
    // In the fixture, 2 points at 1 while 1 points at itself, so following the links from 1 never
    // reaches 2. Version 8 files get the missing link from 1 to 2; for version 9 the stored 1 is
    // left alone.
    EXPECT_EQ(staticOf(0, 1).NextLinkedInt[LTOffsetOnly].NIntersect, version == 8 ? 2 : 1);
  }
}

// Each step copies fields from one raw record to another at shifted offsets. The table lists the
// runs that must arrive unchanged, and the blocks after the loop cover bytes that a step sets or
// renumbers.
TEST_F(OldDiagramFileTest, UpgradeStepsMoveTheirBytes) {
  struct Move {
    const char* step;
    bool header;
    int from, to, size;
  };
  // Each row names the step, whether it applies to the header or to an intersection, and source,
  // target and length. The second row stops after 3 bytes because the fourth, 77 to 114, is
  // overwritten by the run starting at 85; the overlap is checked separately below.
  const Move moves[] = {
      {"4To5", true, 12, 50, 61},    {"4To5", true, 74, 111, 3},     {"4To5", true, 85, 114, 72},
      {"4To5", true, 77, 40, 8},     {"4To5", false, 1, 1, 71},      {"4To5", false, 72, 73, 4},
      {"4To5", false, 84, 93, 8},    {"4To5", false, 108, 129, 128}, {"5To9", true, 114, 12, 4},
      {"5To9", true, 14, 21, 9},     {"5To9", true, 50, 57, 62},     {"5To9", true, 118, 120, 16},
      {"5To9", true, 134, 140, 52},  {"5To9", false, 72, 75, 1},     {"5To9", false, 73, 76, 110},
      {"9To10", true, 30, 125, 27},  {"9To10", true, 57, 153, 135},  {"9To10", false, 1, 1, 67},
      {"9To10", false, 68, 76, 144},  // the saturation flows after it are replaced
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(std::string(m.step) + " " + std::to_string(m.from));
    // The target is filled with 0xEE so that a run the step never copied shows up instead of
    // looking like a copied zero.
    std::vector<uint8_t> from(kXferBufferSize), to(kXferBufferSize, 0xEE);
    // Since 7 and 256 have no common factor, the byte values repeat only after 256 positions. A
    // run copied from a place a few bytes off therefore cannot match by chance.
    for (size_t i = 0; i < from.size(); ++i) from[i] = uint8_t(i * 7 + 3);
    // Byte 0 tells the steps which kind of record they have: 1 for the header, 0 for an
    // intersection. It must also survive the step, which is checked after the run.
    from[0] = m.header ? 1 : 0;
    from[19] = 9;  // a diagram kind neither step changes
    bool kindZero = false;
    if (std::string(m.step) == "4To5")
      MoveDgmFile4To5(from.data(), to.data(), 4);
    else if (std::string(m.step) == "5To9")
      MoveDgmFile5To9(from.data(), to.data());
    else
      MoveDgmFile9To10(from.data(), to.data(), kindZero);
    for (int k = 0; k < m.size; ++k) EXPECT_EQ(to[size_t(m.to + k)], from[size_t(m.from + k)]) << k;
    EXPECT_EQ(to[0], from[0]);
  }
  // The two header moves of 4To5 overlap at 114: the second one wins.
  std::vector<uint8_t> from(kXferBufferSize, 0), to(kXferBufferSize);
  // Bytes 77 and 85 both map to target 114, once as 111 + 3 and once as the start of the run at
  // 114. Different values show which copy was made last.
  from[0] = 1;
  from[77] = 0xAA;
  from[85] = 0xBB;
  MoveDgmFile4To5(from.data(), to.data(), 0);
  EXPECT_EQ(to[114], 0xBB);
  EXPECT_EQ(to[48], 1);  // automatic scales of versions 0 and 1
  EXPECT_EQ(to[13], 1);
  // 5To9 renumbers the old end-of-green reference and marks platoon diagrams.
  from.assign(kXferBufferSize, 0);
  from[0] = 1;
  from[12] = 1;
  from[112] = 4;
  MoveDgmFile5To9(from.data(), to.data());
  EXPECT_EQ(to[19], 2);
  // Byte 112 follows the same shift of seven as the run from 50 to 111, but its value is
  // translated from 4 to 5 on the way, so it cannot be part of that run in the table.
  EXPECT_EQ(to[119], 5);
  EXPECT_EQ(to[20], 1);
  from.assign(kXferBufferSize, 0);
  // With byte 0 at zero this is an intersection record. The run from 73 ends at target 185, so 186
  // and 187 have no source in the old record and are filled in by the step.
  MoveDgmFile5To9(from.data(), to.data());
  EXPECT_EQ(to[186], BAStop);
  EXPECT_EQ(to[187], BAStop);
}

// Old files hold volumes, saturation flows and one lane count per approach, whereas the document
// needs lanes for each group. The arrays are in the order through, left, right, as the checks at
// the end show.
TEST_F(OldDiagramFileTest, LaneEstimation) {
  struct Case {
    const char* name;
    uint16_t v[3], s[3];
    float lanes, split;
    bool leftPhase;
    uint16_t opposing;
    int through, left, right;
    bool leftShared, rightShared;
  };
  // Compare neighbouring rows to see what decides. A permitted left turn keeps its own lane
  // against 500 opposing vehicles but shares one against 1500, and that lane is then counted with
  // the through lanes, 2 + 1 = 3. A light right turn of 200 is treated alike, while 900 keeps a
  // lane of its own.
  const Case cases[] = {
      {"no left volume", {600, 0, 0}, {3400, 0, 0}, 2, 40, false, 500, 2, 0, 0, false, false},
      {"left phase", {600, 100, 0}, {3400, 1600, 0}, 2, 40, true, 500, 2, 1, 0, false, false},
      {"permitted left, light opposition", {300, 100, 0}, {3400, 1600, 0}, 2, 40, false, 500, 2, 1, 0, false, false},
      {"permitted left, heavy opposition", {1400, 100, 0}, {3400, 1600, 0}, 2, 40, false, 1500, 3, 0, 0, true, false},
      {"right turn demoted to shared", {600, 0, 200}, {3400, 0, 1600}, 2, 40, false, 500, 3, 0, 0, false, true},
      {"right turn kept", {600, 0, 900}, {3400, 0, 1600}, 2, 40, false, 500, 2, 0, 1, false, false},
      // More right lanes than through lanes: no negative count.
      {"right lanes above through", {0, 0, 900}, {0, 0, 16000}, 0, 0, false, 0, 0, 0, 10, false, false},
      // round(L + 0.5) with ties to even: one old lane gives two.
      {"odd old lane count", {100, 0, 0}, {0, 0, 0}, 1, 40, false, 0, 2, 0, 0, false, false},
      // A damaged lane count far beyond any integer is bounded, not converted blindly.
      {"damaged old lane count", {100, 80, 0}, {0, 0, 0}, 1e10f, 40, false, 1500, 1000000000, 1, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TOldLaneEstimate e = EstimateOldLanes(c.v, c.s, c.lanes, c.split, c.leftPhase, c.opposing);
    // Rounding is to the nearest even number on ties: one old lane gives 1.5 and so 2, two old
    // lanes give 2.5 and stay at 2. The bound matters because converting a float beyond the range
    // of int is undefined in C++.
    EXPECT_EQ(e.Lanes[0], c.through);
    EXPECT_EQ(e.Lanes[1], c.left);
    EXPECT_EQ(e.Lanes[2], c.right);
    EXPECT_EQ(e.LeftShared, c.leftShared);
    EXPECT_EQ(e.RightShared, c.rightShared);
  }
}

// The writer must replace left-turn sequences and offset references unknown to version 10, and
// shift the offsets because the end-of-through reference meant another moment then. The second
// half reads the result and expects the shift undone.
TEST_F(OldDiagramFileTest, Version10WritesWhatItCannotHoldAsItsNearestForm) {
  ASSERT_TRUE(readDocument(file10()));
  TIntersectTimingPlanRecord& p = planOf(0, 1);
  p.ApproachData[DIRight].ApproachWide.LeftPhaseSeq = LeadPlusLag;
  p.ApproachData[DIInto].ApproachWide.LeftPhaseSeq = LeadPlusLag;
  p.ApproachData[DILeft].ApproachWide.LeftPhaseSeq = SplitLag;
  p.IntersectionWide.OffsetReference = EndThrough;
  planOf(0, 2).IntersectionWide.OffsetReference = EndThroughWalk;
  const TDiagramRoute& r = *Diagrams().At(0);
  // The difference between the two meanings of the reference for intersection n: the same offset
  // is converted to begin of green once with the old meaning and once with the current one. It is
  // taken before writing, while the edited plans still exist.
  auto shift = [&](int n) {
    const TIntersectTimingPlanRecord& q = planOf(0, n);
    return BeginGreenOffset(r.ArterialParameters, staticOf(0, n), q, kCycle, DIRight, true) -
           BeginGreenOffset(r.ArterialParameters, staticOf(0, n), q, kCycle, DIRight, false);
  };
  const double shift1 = shift(1), shift2 = shift(2);
  // Guards the test itself. The offsets are compared to within 0.001, so with a shift near zero
  // the checks would pass even if the writer moved nothing.
  ASSERT_GT(std::fabs(shift1), 0.1);
  ASSERT_GT(std::fabs(shift2), 0.1);
  // Brings a value into the range from 0 up to 100. fmod keeps the sign of its first argument,
  // hence the second round: -5 becomes 95, and 105 becomes 5.
  auto normal = [](double v) { return std::fmod(std::fmod(v, 100.0) + 100.0, 100.0); };
  const QByteArray out = written(10);
  // Two approaches were set to LeadPlusLag and each gives a message. Replacing SplitLag and the
  // two offset references adds none.
  EXPECT_EQ(sink_.asked.size() + sink_.notified.size(), 2u);  // one warning per approach
  // Version 10 consists of records of 288 bytes with the header first, so intersection n starts at
  // n * 288.
  const qsizetype i1 = 288, i2 = 576;
  EXPECT_EQ(uint8_t(out[i1 + 84]), Lead);
  EXPECT_EQ(uint8_t(out[i1 + 86]), Lead);
  // The sequence bytes run in approach order, right, left, into, so the left approach lies between
  // the other two. Its SplitLag becomes Lag.
  EXPECT_EQ(uint8_t(out[i1 + 85]), Lag);
  EXPECT_EQ(uint8_t(out[i1 + 62]), EndThrough);
  EXPECT_NEAR(at<float>(out, i1 + 76), normal(kOffset1 - shift1), 1e-3);
  // Both references end up with one code: EndThroughWalk has no form of its own in version 10 and
  // is written as EndThrough, with the offset shifted by its own amount.
  EXPECT_EQ(uint8_t(out[i2 + 62]), EndThrough);
  EXPECT_NEAR(at<float>(out, i2 + 76), normal(kOffset2 - shift2), 1e-3);

  // Read back: lead, and the offsets moved to the current meaning again with one message.
  samplenet::ClearDocument();
  // The sink still holds the two warnings from writing, so it is emptied before the messages of
  // the read are counted.
  sink_.asked.clear();
  sink_.notified.clear();
  ASSERT_TRUE(readDocument(out));
  EXPECT_EQ(planOf(0, 1).ApproachData[DIRight].ApproachWide.LeftPhaseSeq, Lead);
  EXPECT_EQ(planOf(0, 1).IntersectionWide.OffsetReference, EndThrough);
  EXPECT_NEAR(planOf(0, 1).IntersectionWide.Offset, kOffset1, 1e-3);
  // Both intersections had their offsets moved, yet the user is told once for the whole file. The
  // message may arrive as a question or as a notice, so both lists are counted.
  ASSERT_EQ(sink_.asked.size() + sink_.notified.size(), 1u);
  const MessageRequest& m = sink_.asked.empty() ? sink_.notified[0] : sink_.asked[0];
  EXPECT_TRUE(m.text.contains(QStringLiteral("beginning of the yellow clearance")));
  EXPECT_EQ(m.helpContext, 176);
}

// An intersection where two arteries cross exists once in each diagram. Each copy owns the lost
// times of its own artery's right and left approaches, and the synchronisation hands them to the
// other copy's cross-street approaches by compass direction.
TEST_F(OldDiagramFileTest, LostTimesReachTheCompassMatchedApproachOfTheCrossingInstance) {
  samplenet::BuildSampleNetwork();
  // The search below follows NextLinkedRoute and NextLinkedIntPtr, so the links are made before
  // it.
  MakeIntersectionLinks();
  TDiagramRoute* lake = Diagrams().At(0);
  TDiagramRoute* main = Diagrams().At(1);
  ASSERT_EQ(lake->ArterialParameters.ArterialWide.OrientationOfRight, East);
  ASSERT_EQ(main->ArterialParameters.ArterialWide.OrientationOfRight, North);
  IntersectionLink* shared = nullptr;
  for (IntersectionLink* n = lake->FirstIntersect[0]; n && !shared; n = n->NextIntersect[0])
    if (n->NextLinkedRoute[LTEverything] == main) shared = n;
  ASSERT_NE(shared, nullptr);
  IntersectionLink* crossing = shared->NextLinkedIntPtr[LTEverything];
  // Gives all movements of an approach the same pair of times. The four calls use different
  // numbers, so a value that lands on the wrong approach can be traced to its source.
  auto set = [](IntersectionLink* n, int approach, float startUp, float extension) {
    for (TMovementStaticRecord& m : n->IntersectionParameters->Static.ApproachData[approach].MovementData) {
      m.StartUpLostTime = startUp;
      m.GreenExtensionTime = extension;
    }
  };
  set(shared, DIRight, 3.25f, 1.75f);
  set(shared, DILeft, 2.5f, 0.5f);
  set(crossing, DIRight, 1.25f, 0.25f);
  set(crossing, DILeft, 4.5f, 2.0f);
  SyncLostTimes();
  auto startUp = [](IntersectionLink* n, int approach, int movement) {
    return n->IntersectionParameters->Static.ApproachData[approach].MovementData[movement].StartUpLostTime;
  };
  // Eastbound artery's right (east) and left (west) onto the northbound
  // artery's approaches that face the same way.
  for (int mv = 0; mv < kMovementCount; ++mv) {
    // On the artery whose right is north, east is DIOutof and west is DIInto. The eastbound
    // artery's right approach, with 3.25, therefore arrives at DIOutof and its left, with 2.5, at
    // DIInto.
    EXPECT_EQ(startUp(crossing, DIOutof, mv), 3.25f) << mv;
    EXPECT_EQ(startUp(crossing, DIInto, mv), 2.5f) << mv;
    // In the other direction the turn is reversed: where right is east, north is DIInto and south
    // is DIOutof. The crossing's right gives 1.25 to the first and its left 4.5 to the second.
    EXPECT_EQ(startUp(shared, DIInto, mv), 1.25f) << mv;
    EXPECT_EQ(startUp(shared, DIOutof, mv), 4.5f) << mv;
    // The artery's own approach is a source and must not be overwritten by the values coming back
    // from the crossing.
    EXPECT_EQ(startUp(shared, DIRight, mv), 3.25f) << mv;
    EXPECT_EQ(crossing->IntersectionParameters->Static.ApproachData[DIOutof].MovementData[mv].GreenExtensionTime,
              1.75f);
  }
}

// Here the old file supplies a timing plan for the diagram already in the document, not another
// diagram. Plan 0 must stay as it was and the file's values must appear in plan 1.
TEST_F(OldDiagramFileTest, TimingPlanMergeTakesTheOldFilesPlanAsANewOne) {
  struct Case {
    const char* name;
    QByteArray fixture;
    float mergedOffset;  // of intersection 2 in the new plan
    bool skipped;        // version 10 holds no intersection IDs to match by
  };
  for (const Case& c : {Case{"v13", stream13(13), kOffset2, false}, Case{"v10", file10(), 5.0f, true}}) {
    SCOPED_TRACE(c.name);
    samplenet::ClearDocument();
    ASSERT_TRUE(readDocument(stream13(13)));
    // The document is changed after the read so that its plan differs from the file's in cycle and
    // offset. Otherwise a swap of the two plans would go unnoticed.
    Doc().NetworkTimingPlan[0].CycleLength = 100.0f;
    planOf(0, 2).IntersectionWide.Offset = 5.0f;
    TTimingPlanLoadingParser plans;
    ASSERT_TRUE(readInto(c.fixture, plans)) << GetGlobalPlainErrorMsg().toStdString();
    // Reading only fills the parser; this call puts the plan into the document. A result above
    // zero reports intersections that found no partner, which is the case for version 10, where no
    // IDs are stored.
    EXPECT_EQ(plans.MergeTimingPlans() > 0, c.skipped);
    ASSERT_EQ(Doc().timingPlanCount(), 2);
    EXPECT_EQ(Doc().NetworkTimingPlan[0].CycleLength, 100.0f);
    EXPECT_EQ(Doc().NetworkTimingPlan[1].CycleLength, kCycle);
    EXPECT_EQ(Diagrams().Count(), 1);
    EXPECT_EQ(IntersectPointer(0, 2)->IntersectionParameters->TimingPlan[0].IntersectionWide.Offset, 5.0f);
    // With IDs, intersection 2 takes the offset from the file. Without a match the new plan shows
    // 5, the same as the document's own plan, although its cycle length still comes from the file.
    EXPECT_EQ(IntersectPointer(0, 2)->IntersectionParameters->TimingPlan[1].IntersectionWide.Offset, c.mergedOffset);
  }
}

// A stored scale does not say whether the program or the user chose it. The reader works out what
// the old program would have computed for the screen and treats a close match as automatic.
TEST_F(OldDiagramFileTest, ScalesTheOldProgramComputedAreComputedAgain) {
  // The old automatic vertical scale of a 96-dpi screen 1080 pixels high.
  SetOldScreenMetrics(OldScreenMetrics{96, 96, 1920, 1080});
  // Repeats the old formula: dots per inch times slightly more than two cycles, divided by the
  // screen height less 21 pixels. A cycle of 100 would give 96 * 200.1 / 1059, about 18.14.
  const float automatic = float(96 * (kCycle * 2.001) / (1080 - 21));
  // Answers every request for a new vertical scale with 77, a value planted here so that a
  // recomputed scale can be told from a stored one.
  struct FixedVScale : IDiagramScales {
    std::optional<float> ResetVScale(TDiagramRoute&, int, double) override { return 77.0f; }
  } scales;
  ScopedDiagramScales planted(&scales);
  struct Case {
    int version;
    float stored, expected;
  };
  // Within 1 % of the old automatic scale: recomputed; otherwise the user's own.
  // Versions 0 and 1 had no choice: their scales are automatic and always recomputed.
  for (const Case& c : {Case{4, automatic * 1.005f, 77.0f}, Case{4, automatic * 1.05f, automatic * 1.05f},
                        Case{4, 50.0f, 50.0f}, Case{1, 70.0f, 77.0f}}) {
    SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.stored));
    samplenet::ClearDocument();
    const QByteArray bytes = file4(c.version, c.stored);
    ASSERT_TRUE(readDocument(bytes)) << GetGlobalPlainErrorMsg().toStdString();
    // A scale 0.5 % off the automatic one is replaced by 77, one 5 % off is kept. For version 1
    // even the clearly different 70 is replaced.
    EXPECT_FLOAT_EQ(Diagrams().At(0)->DiagramTimingPlan[0].VScale, c.expected);
  }
}

}  // namespace
