// Intersections and diagrams copied to the clipboard in one document and
// pasted into another: the pasted intersection keeps its timings, is turned
// to its new artery, unlinked and unplaced, and gets an ID of its own; blocks
// that are not ours or are cut short change nothing and say why.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "documents/DocumentUndoRecorder.h"
#include "documents/ClipboardStream.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/NetworkClipboard.h"
#include "documents/UndoList.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/NetworkEditing.h"
#include "model/RingChecker.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"
#include "tests/documents/UndoListWatch.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/tools/SampleNetwork.h"

using ringtest::Node;
using ringtest::Record;
using ringtest::RingsAreSound;

namespace {

using Pair = std::pair<int, int>;

// Diagram m's groups with the link records left out, and the bands at the artery's
// ends as a read starts them: what a copy of the artery keeps.
std::vector<QByteArray> clipGroupsWithoutLinks(int m) {
  std::vector<QByteArray> out;
  TDiagramRoute* r = Diagrams().At(m - 1);
  for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    TIntersectionParameters kept = *n->IntersectionParameters;
    for (int k = 0; k < kLinkTensionCount; ++k) n->Link(k) = IntersectLinkRecord{};
    for (TIntersectTimingPlanRecord& plan : n->IntersectionParameters->TimingPlan) {
      if (n == r->FirstIntersect[0]) plan.BandParameter[scDesignSpeed][DIRight][BSThrough].Action = BAStart;
      if (n == r->FirstIntersect[1]) plan.BandParameter[scDesignSpeed][DILeft][BSThrough].Action = BAStart;
    }
    out.push_back(IntersectionGroupBytes(r, n));
    *n->IntersectionParameters = kept;
  }
  return out;
}
QByteArray clipDocumentBytes() { return WrittenDocumentBytes(); }
void clipLoadSample() {
  ASSERT_NO_FATAL_FAILURE(LoadSampleDocument());
  Doc().DocumentSaved = true;
}
// Every intersection of diagram m is alone in each of its rings.
void clipExpectUnlinked(int m) {
  int p = 0;
  for (IntersectionLink* n = Diagrams().At(m - 1)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    ++p;
    for (int k = 0; k < kLinkTensionCount; ++k) {
      EXPECT_EQ(Record(m, p, LinkTensionIndex(k)), Pair(m, p)) << "intersection " << p << ", link kind " << k;
      EXPECT_EQ(n->NextLinkedIntPtr[k], n) << "intersection " << p << ", link kind " << k;
    }
  }
}

class NetworkClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(QGuiApplication::clipboard(), nullptr);
    QGuiApplication::clipboard()->clear();
    reset();
  }
  void TearDown() override { reset(); }
  static void reset() {
    SetNetworkEditingHost(nullptr);
    DocumentUndoList().Clear();
    samplenet::ClearDocument();
  }
  static TDiagramRoute* route(int m) { return Diagrams().At(m - 1); }
  static TIntersectionParameters& params(int m, int p) { return *Node(m, p)->IntersectionParameters; }
  static QStringList names(int m) {
    QStringList out;
    for (IntersectionLink* n = route(m)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      out << n->IntersectionParameters->Static.IntersectionWide.NameOfInt.get();
    return out;
  }
  // The second document: one eastbound artery of three intersections, IDs
  // 101..103 (the sample's Lakeshore IDs), its last linked to a crossing
  // artery, two timing plans.
  static void openSecondDocument() {
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Morning", 90.0f}, {"Evening", 110.0f}});
    TDiagramRoute* east = samplenet::AddDiagram(QStringLiteral("Second East"), East, QString());
    for (int i = 1; i <= 3; ++i)
      samplenet::AddIntersection(east, QStringLiteral("East %1").arg(i), 100 + i, 800, 30, 30);
    TDiagramRoute* north = samplenet::AddDiagram(QStringLiteral("Second North"), North, QString());
    for (int i = 1; i <= 2; ++i)
      samplenet::AddIntersection(north, QStringLiteral("North %1").arg(i), 200 + i, 800, 30, 30);
    ringtest::LinkRing(LTEverything, {{1, 3}, {2, 1}});
    ringtest::LinkRing(LTOffsetOnly, {{1, 2}, {2, 2}});
    DocumentContext::instance().DocumentSaved = true;
  }
  static std::vector<Pair> allRecords() {
    std::vector<Pair> out;
    for (int m = 1; m <= Diagrams().Count(); ++m)
      for (int p = 1; Node(m, p); ++p)
        for (int k = 0; k < kLinkTensionCount; ++k) out.push_back(Record(m, p, LinkTensionIndex(k)));
    return out;
  }
  static void putOnClipboard(const QString& format, const QByteArray& block) {
    auto* mime = new QMimeData;
    mime->setData(format, block);
    QGuiApplication::clipboard()->setMimeData(mime);
  }
  static QByteArray clipboardBlock(const QString& format) {
    return QGuiApplication::clipboard()->mimeData()->data(format);
  }
};

TEST_F(NetworkClipboardTest, IntersectionCopiedFromOneDocumentIsPastedIntoAnother) {
  samplenet::BuildSampleNetwork();
  // Lakeshore #2 (ID 102, eastbound artery): its timings in both plans.
  const TIntersectionParameters copied = params(1, 2);
  ASSERT_TRUE(CopyIntersectionToClipboard(route(1), Node(1, 2)));
  ASSERT_TRUE(TClipboardStream::ClipboardHasFormat(kClipboardFormatIntersection));

  openSecondDocument();
  UndoListWatch undoWatch;
  PasteFromClipboard(route(1), Node(1, 1));

  ASSERT_TRUE(RingsAreSound());
  EXPECT_EQ(names(1), (QStringList{"East 1", "Lakeshore Blvd & Oak Street", "East 2", "East 3"}));
  const TIntersectionParameters& pasted = params(1, 2);
  ASSERT_EQ(pasted.TimingPlan.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(pasted.TimingPlan[k].IntersectionWide.Offset, copied.TimingPlan[k].IntersectionWide.Offset);
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        EXPECT_EQ(pasted.TimingPlan[k].ApproachData[d].MovementData[m].Split,
                  copied.TimingPlan[k].ApproachData[d].MovementData[m].Split);
  }
  // ID 102 is taken in this document: the pasted one gets a free one.
  EXPECT_EQ(params(1, 3).Static.IntersectionWide.IDNumber, 102);
  EXPECT_EQ(pasted.Static.IntersectionWide.IDNumber, 1);
  for (int k = 0; k < kLinkTensionCount; ++k) EXPECT_EQ(Record(1, 2, LinkTensionIndex(k)), Pair(1, 2));
  EXPECT_TRUE(IsUnplaced(pasted.Static.IntersectionWide.XNtwrk));
  // The crossing artery's links follow the intersections that moved down.
  EXPECT_EQ(Record(2, 1, LTEverything), Pair(1, 4));
  EXPECT_EQ(Record(2, 2, LTOffsetOnly), Pair(1, 3));
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  EXPECT_EQ(undoWatch.Clears(), 1);
}

TEST_F(NetworkClipboardTest, IntersectionOfANorthArteryIsTurnedOntoAnEastArtery) {
  samplenet::BuildSampleNetwork();
  // Main Street #3 (northbound artery): mark its northbound approach.
  TIntersectionParameters& source = params(2, 3);
  source.Static.ApproachData[DIRight].ApproachWide.QueueLaneGroup = 2;
  source.TimingPlan[0].ApproachData[DIRight].MovementData[Through].Split = 41;
  source.TimingPlan[0].IntersectionWide.OffsetForSideStreet = 0;
  source.TimingPlan[1].IntersectionWide.OffsetForSideStreet = 1;
  ASSERT_TRUE(CopyIntersectionToClipboard(route(2), Node(2, 3)));

  openSecondDocument();
  PasteFromClipboard(route(1), Node(1, 3));

  ASSERT_TRUE(RingsAreSound());
  const TIntersectionParameters& pasted = params(1, 4);
  // One quarter turn: the northbound data are now the DIInto data.
  EXPECT_EQ(pasted.Static.ApproachData[DIInto].ApproachWide.QueueLaneGroup, 2);
  EXPECT_EQ(pasted.TimingPlan[0].ApproachData[DIInto].MovementData[Through].Split, 41.0f);
  EXPECT_EQ(pasted.TimingPlan[0].IntersectionWide.OffsetForSideStreet, 1);
  EXPECT_EQ(pasted.TimingPlan[1].IntersectionWide.OffsetForSideStreet, 0);
  EXPECT_EQ(pasted.Static.IntersectionWide.LocalOrientationOfRight, OrRight);
  // Pasted last: its left-bound band continues.
  EXPECT_EQ(pasted.TimingPlan[0].BandParameter[scDesignSpeed][DILeft][BSThrough].Action, BAContinue);
}

TEST_F(NetworkClipboardTest, BlocksThatAreNotOursOrCutShortChangeNothing) {
  samplenet::BuildSampleNetwork();
  ASSERT_TRUE(CopyIntersectionToClipboard(route(1), Node(1, 2)));
  const QByteArray good = clipboardBlock(kClipboardFormatIntersection);
  auto withTotal = [](QByteArray payload) {
    QByteArray block(4, '\0');
    qToLittleEndian<uint32_t>(uint32_t(payload.size() + 4), block.data());
    return block + payload;
  };
  const QByteArray payload = good.mid(4);
  QByteArray foreignHeader = payload;
  foreignHeader[0] = char(4);  // a diagram chunk, not an intersection group
  QByteArray claimsTooMuch = good;
  qToLittleEndian<uint32_t>(uint32_t(good.size() + 100), claimsTooMuch.data());
  struct Case {
    const char* name;
    QByteArray block;
    QString message;
  };
  const std::vector<Case> cases = {
      {"plain bytes", withTotal(QByteArray("hello, clipboard")), QString::fromLatin1(kNotAnIntersectionMessage)},
      {"another kind of chunk", withTotal(foreignHeader), QString::fromLatin1(kNotAnIntersectionMessage)},
      {"cut short", withTotal(payload.left(payload.size() - 7)), QString::fromLatin1(kDamagedIntersectionMessage)},
      {"cut far short", withTotal(payload.left(payload.size() - 300)),
       QString::fromLatin1(kDamagedIntersectionMessage)},
      {"total beyond the block", claimsTooMuch, QString::fromLatin1(kDamagedIntersectionMessage)},
      {"shorter than its total", QByteArray("\x02\x00", 2), QString::fromLatin1(kDamagedIntersectionMessage)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openSecondDocument();
    putOnClipboard(kClipboardFormatIntersection, c.block);
    const auto before = allRecords();
    const QStringList namesBefore = names(1);
    RecordingMessageSink sink;
    ScopedMessageSink scoped(&sink);

    PasteFromClipboard(route(1), Node(1, 1));

    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_EQ(sink.asked[0].text, c.message);
    EXPECT_EQ(names(1), namesBefore);
    EXPECT_EQ(allRecords(), before);
    EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
    EXPECT_TRUE(RingsAreSound());
  }
}

TEST_F(NetworkClipboardTest, PastingWithoutAnArterySaysSo) {
  samplenet::BuildSampleNetwork();
  ASSERT_TRUE(CopyIntersectionToClipboard(route(1), Node(1, 2)));
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  PasteFromClipboard(nullptr, nullptr);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, QString::fromLatin1(kNoArteryForPasteMessage));
  EXPECT_EQ(names(1).size(), 5);
}

TEST_F(NetworkClipboardTest, DiagramCopiedFromOneDocumentIsAddedToAnother) {
  samplenet::BuildSampleNetwork();
  ASSERT_TRUE(CopyDiagramToClipboard(route(2)));
  const QStringList mainStreet = names(2);

  openSecondDocument();
  PasteFromClipboard(nullptr, nullptr);

  ASSERT_EQ(Diagrams().Count(), 3);
  ASSERT_TRUE(RingsAreSound());
  EXPECT_EQ(names(3), mainStreet);
  EXPECT_EQ(names(1), (QStringList{"East 1", "East 2", "East 3"}));
  EXPECT_EQ(Record(1, 3, LTEverything), Pair(2, 1));
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
}

TEST_F(NetworkClipboardTest, DamagedDiagramBlockChangesNothing) {
  samplenet::BuildSampleNetwork();
  ASSERT_TRUE(CopyDiagramToClipboard(route(2)));
  const QByteArray good = clipboardBlock(kClipboardFormatDiagram);
  QByteArray cut = good.left(good.size() - 40);
  qToLittleEndian<uint32_t>(uint32_t(cut.size()), cut.data());
  QByteArray notOurs = good;
  notOurs[5] = 'X';  // the header's magic
  for (const auto& [block, message] : {std::pair{cut, QString::fromLatin1(kDamagedDiagramMessage)},
                                       std::pair{notOurs, QString::fromLatin1(kNotADiagramMessage)}}) {
    openSecondDocument();
    putOnClipboard(kClipboardFormatDiagram, block);
    RecordingMessageSink sink;
    ScopedMessageSink scoped(&sink);
    PasteFromClipboard(nullptr, nullptr);
    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_EQ(sink.asked[0].text, message);
    EXPECT_EQ(Diagrams().Count(), 2);
    EXPECT_TRUE(RingsAreSound());
  }
}

// Cycle values no editor gives, copied from a document that holds them (a
// network cycle of 1e30, an intersection's own cycle of 1e30), are refused
// on paste as damaged and change nothing.
TEST_F(NetworkClipboardTest, CyclesOutsideTheEditorsRangesAreRefusedOnPaste) {
  samplenet::BuildSampleNetwork();
  DocumentContext::instance().NetworkTimingPlan[0].CycleLength = 1e30f;
  ASSERT_TRUE(CopyDiagramToClipboard(route(2)));
  openSecondDocument();
  {
    RecordingMessageSink sink;
    ScopedMessageSink scoped(&sink);
    PasteFromClipboard(nullptr, nullptr);
    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_EQ(sink.asked[0].text, QString::fromLatin1(kDamagedDiagramMessage));
    EXPECT_EQ(Diagrams().Count(), 2);
    EXPECT_EQ(DocumentContext::instance().NetworkTimingPlan[0].CycleLength, 90.0f);
    EXPECT_TRUE(RingsAreSound());
  }

  samplenet::BuildSampleNetwork();
  TIntersectionWideTimingPlanRecord& wide = Node(1, 2)->IntersectionParameters->TimingPlan[0].IntersectionWide;
  wide.AdjustedCycle = UncoordinatedSpecifiedCL;
  wide.UserSpecifiedCycleLength = 1e30f;
  ASSERT_TRUE(CopyIntersectionToClipboard(route(1), Node(1, 2)));
  openSecondDocument();
  const auto before = allRecords();
  const QStringList namesBefore = names(1);
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  PasteFromClipboard(route(1), Node(1, 1));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, QString::fromLatin1(kDamagedIntersectionMessage));
  EXPECT_EQ(names(1), namesBefore);
  EXPECT_EQ(allRecords(), before);
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(NetworkClipboardTest, TemplateAndTextPastesSayTheyAreNotAvailableYet) {
  openSecondDocument();
  for (const auto& [format, bytes] : {std::pair{kClipboardFormatTemplate, QByteArray("\x08\x00\x00\x00"
                                                                                     "abcd",
                                                                                     8)},
                                      std::pair{QStringLiteral("text/plain"), QByteArray("1.0,2.0")}}) {
    putOnClipboard(format, bytes);
    RecordingMessageSink sink;
    ScopedMessageSink scoped(&sink);
    PasteFromClipboard(route(1), nullptr);
    ASSERT_EQ(sink.asked.size() + sink.notified.size(), 1u);
    const QString text = sink.asked.empty() ? sink.notified[0].text : sink.asked[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("not available"))) << text.toStdString();
  }
}

}  // namespace

namespace {

// The sample's Main Street shares its signal #103 with Lakeshore ("Everything").
int clipMainStreet() {
  for (int d = 1; d <= Diagrams().Count(); ++d)
    if (Diagrams().At(d - 1)->GetCaption().contains(QStringLiteral("Main"))) return d;
  return 0;
}
}  // namespace

TEST_F(NetworkClipboardTest, CopiedOrCutDiagramIsPastedWithoutLinksToOtherArteries) {
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "copy");
    clipLoadSample();
    ASSERT_EQ(Diagrams().Count(), 2);
    const int main = clipMainStreet();
    ASSERT_GT(main, 0);
    ASSERT_GT(ExternalLinkCount(main), 0);
    // Main Street's intersections are linked only to Lakeshore's, so its copy
    // has no links at all.
    for (int p = 1; Node(main, p); ++p)
      for (int k = 0; k < kLinkTensionCount; ++k) {
        const Pair r = Record(main, p, LinkTensionIndex(k));
        ASSERT_TRUE(r.first != main || r.second == p);
      }
    const IntersectionBytes before = IntersectionBytesOf();
    const std::vector<QByteArray> mainGroups = clipGroupsWithoutLinks(main);

    ASSERT_TRUE(CopyDiagramToClipboard(route(main)));
    EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), before), "") << "the copy changed the document";
    if (cut) {
      ASSERT_TRUE(RemoveArterialFrameLink(route(main), false));
    }
    const IntersectionBytes staying = IntersectionBytesOf();
    PasteFromClipboard(nullptr, nullptr);

    const int pasted = Diagrams().Count();
    ASSERT_EQ(pasted, cut ? 2 : 3);
    MakeIntersectionLinks();
    EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(1, pasted - 1), staying), "");
    clipExpectUnlinked(pasted);
    const std::vector<QByteArray> pastedGroups = clipGroupsWithoutLinks(pasted);
    ASSERT_EQ(pastedGroups.size(), mainGroups.size());
    for (size_t i = 0; i < mainGroups.size(); ++i) {
      qsizetype at = 0;
      while (at < mainGroups[i].size() && at < pastedGroups[i].size() && mainGroups[i][at] == pastedGroups[i][at]) ++at;
      EXPECT_EQ(pastedGroups[i], mainGroups[i]) << "intersection " << i + 1 << " differs from byte " << at;
    }
    EXPECT_TRUE(RingsAreSound());
  }
}

TEST_F(NetworkClipboardTest, PastedDiagramIsTakenBackInOneUndoStep) {
  clipLoadSample();
  TUndoList& list = DocumentUndoList();
  list.Clear();
  int earlierUndone = 0;
  list.Add(std::make_unique<EarlierChangeMarker>(&earlierUndone));
  ASSERT_TRUE(CopyDiagramToClipboard(route(clipMainStreet())));
  const QByteArray document = clipDocumentBytes();
  const IntersectionBytes before = IntersectionBytesOf();

  PasteFromClipboard(nullptr, nullptr);
  ASSERT_EQ(Diagrams().Count(), 3);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.MenuCaption(), QStringLiteral("&Undo Paste Diagram"));

  EXPECT_TRUE(list.UndoLastOperation());
  EXPECT_EQ(Diagrams().Count(), 2);
  EXPECT_EQ(earlierUndone, 0);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), before), "");
  EXPECT_EQ(clipDocumentBytes(), document);
  EXPECT_TRUE(RingsAreSound());
}

// Pasted into a document of fewer plans and another cycle length, whose
// diagrams follow the pasted cycle: undo gives back the plans and every
// rescaled intersection as well.
TEST_F(NetworkClipboardTest, UndoOfAPasteThatRescaledTheDocumentGivesItAllBack) {
  clipLoadSample();
  ASSERT_GT(Doc().timingPlanCount(), 1);
  ASSERT_TRUE(CopyDiagramToClipboard(route(clipMainStreet())));
  samplenet::ClearDocument();
  samplenet::SetTimingPlans({{"Midday", 80.0f}});
  for (int m = 1; m <= 2; ++m) {
    TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Here %1").arg(m), m == 1 ? East : North, QString());
    for (int i = 1; i <= 3; ++i)
      samplenet::AddIntersection(r, QStringLiteral("Here %1.%2").arg(m).arg(i), 10 * m + i, 800, 30, 30);
  }
  ringtest::LinkRing(LTEverything, {{1, 2}, {2, 2}});
  MakeIntersectionLinks();

  struct TakeNewCycle : TSelectCycleChooser {
    int asked = 0;
    bool UseOldCycleLength(const QString&, double, double) override {
      ++asked;
      return false;
    }
  } chooser;
  SetSelectCycleChooser(&chooser);
  TUndoList& list = DocumentUndoList();
  list.Clear();
  // Speed scalings recorded on their own, beside the paste's step.
  struct CountingRecorder : TDocumentUndoRecorder {
    int speedUndos = 0;
    bool BeforeEdit(const ModelEdit& edit) override {
      const int before = DocumentUndoList().Count();
      const bool recorded = TDocumentUndoRecorder::BeforeEdit(edit);
      if (std::holds_alternative<ModelEdit::ScaleSpeeds>(edit.What) && DocumentUndoList().Count() > before)
        ++speedUndos;
      return recorded;
    }
  } recorder;
  SetModelUndoRecorder(&recorder);
  int& speedUndos = recorder.speedUndos;
  RecordingMessageSink sink;
  sink.fallback = mrYes;  // scale the speeds too
  ScopedMessageSink scoped(&sink);
  const QByteArray document = clipDocumentBytes();
  const IntersectionBytes before = IntersectionBytesOf();

  PasteFromClipboard(nullptr, nullptr);
  SetSelectCycleChooser(nullptr);
  const bool speedsHookKept = !SpeedScalingUndoCovered();
  SetModelUndoRecorder(nullptr);
  ASSERT_EQ(Diagrams().Count(), 3);
  ASSERT_GT(chooser.asked, 0);
  ASSERT_GT(Doc().timingPlanCount(), 1);
  ASSERT_NE(IntersectionBytesOf(1, 2), before) << "the fixture should rescale the earlier diagrams";
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(speedUndos, 0);
  EXPECT_TRUE(speedsHookKept);

  EXPECT_TRUE(list.UndoLastOperation());
  EXPECT_EQ(Diagrams().Count(), 2);
  EXPECT_EQ(Doc().timingPlanCount(), 1);
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), before), "");
  EXPECT_EQ(clipDocumentBytes(), document);
}
