// The version-14 diagram stream: byte layout, read-back, read-time fix-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "tests/tools/SampleNetwork.h"

namespace {

using namespace samplenet;

// ---------------------------------------------------------------------------
// A chunk stream taken apart and put together again by the test itself.

struct Chunk {
  uint8_t cat = 0;
  uint8_t sub = 0;
  uint16_t count = 0;
  uint32_t size = 0;
  QByteArray body;
  int64_t offset = 0;  // of the header in the stream
};

template <class T>
T at(const QByteArray& b, int offset) {
  T v;
  std::memcpy(&v, b.constData() + offset, sizeof v);
  return v;
}
template <class T>
void put(QByteArray& b, int offset, T v) {
  std::memcpy(b.data() + offset, &v, sizeof v);
}

std::vector<Chunk> splitChunks(const QByteArray& bytes) {
  std::vector<Chunk> out;
  int64_t pos = kDiagramFileHeaderSize;
  while (pos < bytes.size()) {
    Chunk c;
    c.offset = pos;
    c.cat = uint8_t(bytes[qsizetype(pos)]);
    c.sub = uint8_t(bytes[qsizetype(pos + 1)]);
    c.count = at<uint16_t>(bytes, int(pos + 2));
    c.size = at<uint32_t>(bytes, int(pos + 4));
    const int64_t len = int64_t(c.count) * c.size;
    c.body = bytes.mid(pos + 8, len);
    EXPECT_EQ(c.body.size(), len) << "chunk body runs past the end at " << pos;
    out.push_back(c);
    pos += 8 + len;
  }
  return out;
}

QByteArray joinChunks(const QByteArray& header, const std::vector<Chunk>& chunks) {
  QByteArray out = header;
  for (const Chunk& c : chunks) {
    QByteArray h(8, '\0');
    h[0] = char(c.cat);
    h[1] = char(c.sub);
    put<uint16_t>(h, 2, c.count);
    put<uint32_t>(h, 4, c.size);
    out += h + c.body;
  }
  return out;
}

// Each element of a chunk cut or padded to newSize (padding with 0xEE).
void resizeElements(Chunk& c, uint32_t newSize) {
  QByteArray body;
  for (int k = 0; k < c.count; ++k) {
    QByteArray e = c.body.mid(qsizetype(k) * c.size, c.size);
    e = e.left(newSize);
    while (e.size() < qsizetype(newSize)) e.append(char(0xEE));
    body += e;
  }
  c.body = body;
  c.size = newSize;
}

class DiagramFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDocument();
    ResetGlobalErrorStore();
    sink_ = std::make_unique<ScopedMessageSink>(&recorder_);
  }
  void TearDown() override {
    ClearDocument();
    SetSelectCycleChooser(nullptr);
  }

  // Two plans, one diagram (East), two intersections.
  static void BuildGolden() {
    ClearDocument();
    SetTimingPlans({{"AM", 100.0f}, {"PM", 120.0f}});
    auto& doc = DocumentContext::instance();
    doc.NetworkTimingPlan[0].FirstCycleDisplayed = 7;
    doc.NetworkTimingPlan[1].SynchedDateTime = 45000.25;
    doc.NetworkStatic.CurrentTimingPlan = 1;
    doc.NetworkStatic.ZoomScale = 3;
    TDiagramRoute* r = AddDiagram(QStringLiteral("Elm Av"), East, QStringLiteral("N1"));
    r->DiagramTimingPlan[1].ModalDirectionalBandWeight[scDesignSpeed][DIRight] = 0.75f;
    r->DiagramTimingPlan[1].ModalDirectionalBandWeight[scDesignSpeed][DILeft] = 0.25f;
    r->DiagramTimingPlan[0].OffsetReference = EndGreen;
    TIntersectionParameters& a = AddIntersection(r, QStringLiteral("Elm & 1st"), 11, 600, 40, 40);
    TIntersectionParameters& b = AddIntersection(r, QStringLiteral("Elm & 2nd"), 12, 1320, 35, 35);
    SetPhasing(a, 0, 10, 48, 12);
    SetPhasing(a, 1, 20, 50, 14);
    SetPhasing(b, 0, 30, 46, 10);
    SetPhasing(b, 1, 40, 48, 11);
    a.TimingPlan[0].IntersectionWide.OffsetReference = EndGreen;
    a.TimingPlan[1].BandParameter[scBicycle][DILeft][BSRightTurn].BandWidth = 7.5f;
    a.TimingPlan[1].LinkDisplayStyle[DILeft].LinkColor = 0x00FF00;
    TGPSPositionMeasurement g;
    g.Name.set(QStringLiteral("GPS"));
    g.Latitude = 0.5;
    g.Longitude = -1.25;
    g.Altitude = 100;
    a.GPSPosition.push_back(g);
    b.Static.IntersectionWide.LocalOrientationOfRight = North;  // a cross-oriented instance
    b.Static.ApproachData[DIInto].LaneGroupData[Thru].Grade = -2.5f;
  }

  static QByteArray Save() {
    TDiagramLoadingParser parser;
    TMemoryStream s;
    parser.SaveNetworkInStream(true, s);
    return s.Memory();
  }

  // Into an empty document.
  // A caller that keeps the parser clears the document before making it.
  static bool Load(const QByteArray& bytes, TDiagramLoadingParser* keep = nullptr) {
    if (!keep) ClearDocument();
    TDiagramLoadingParser own;
    TDiagramLoadingParser& parser = keep ? *keep : own;
    return ReadDiagramFileBytes(bytes, parser);
  }

  static TIntersectionParameters& Int(int diagram, int n) {
    return *IntersectPointer(diagram, n)->IntersectionParameters;
  }

  RecordingMessageSink recorder_;
  std::unique_ptr<ScopedMessageSink> sink_;
};

struct Expected {
  uint8_t cat, sub;
  uint16_t count;
  uint32_t size;
};

// The chunk sequence the tables give for n plans and the golden network.
std::vector<Expected> goldenSequence() {
  const uint16_t n = 2;
  // The empty logo set: six logos of a record and an empty name each.
  std::vector<Expected> e = {{1, 0, 1, 591}, {1, 1, n, 168}, {1, 2, 1, 150}, {1, 3, 0, 1},  // empty layout text
                             {4, 0, 1, 18},  {4, 1, 1, 18},  {4, 2, n, 65},  {4, 3, 4, 37},
                             {4, 7, 1, 200}, {4, 8, 4, 3},   {4, 10, 7, 41}};
  const uint16_t t0 = uint16_t(QStringLiteral("Elm Av forward").size());
  const uint16_t t1 = uint16_t(QStringLiteral("Elm Av reverse").size());
  e.insert(
      e.end(),
      {{4, 11, t0, 2}, {4, 11, t1, 2}, {4, 12, 2, 1}, {4, 13, 6, 2}, {4, 14, 2, 2}, {4, 15, 10, 14}, {4, 15, 10, 14}});
  for (int i = 0; i < 2; ++i) {
    e.insert(e.end(), {{6, 0, 1, 168}, {6, 1, n, 20}, {6, 2, uint16_t(i == 0 ? 1 : 0), 56}, {6, 3, 5, 4}});
    for (int d = 0; d < 4; ++d) e.insert(e.end(), {{6, 5, 1, 10}, {6, 7, 4, 168}, {6, 9, 3, 16}});
    for (int d = 0; d < 4; ++d)
      for (int p = 0; p < n; ++p) e.insert(e.end(), {{6, 6, 1, 24}, {6, 8, 4, 14}, {6, 10, 3, 30}});
    for (int k = 0; k < 2 * n; ++k) e.push_back({6, 11, 4, 21});
    for (int k = 0; k < n; ++k) e.push_back({6, 12, 2, 5});
    for (uint8_t c = 13; c <= 16; ++c)
      for (int k = 0; k < 2 * n; ++k) e.push_back({6, c, 4, 21});
  }
  return e;
}

TEST_F(DiagramFileTest, GoldenStreamChunkByChunkAndFieldByField) {
  BuildGolden();
  const QByteArray bytes = Save();

  // Header: byte 1, then S[10] "VORNAgm014".
  ASSERT_GE(bytes.size(), 12);
  EXPECT_EQ(uint8_t(bytes[0]), 1);
  EXPECT_EQ(uint8_t(bytes[1]), 10);
  EXPECT_EQ(bytes.mid(2, 10), QByteArray("VORNAgm014"));

  const std::vector<Chunk> chunks = splitChunks(bytes);
  const std::vector<Expected> seq = goldenSequence();
  ASSERT_EQ(chunks.size(), seq.size());
  int64_t expectedLength = 12;
  for (size_t i = 0; i < seq.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "chunk " << i);
    EXPECT_EQ(chunks[i].cat, seq[i].cat);
    EXPECT_EQ(chunks[i].sub, seq[i].sub);
    EXPECT_EQ(chunks[i].count, seq[i].count);
    EXPECT_EQ(chunks[i].size, seq[i].size);
    expectedLength += 8 + int64_t(seq[i].count) * seq[i].size;
  }
  EXPECT_EQ(bytes.size(), expectedLength);

  // Network static: CurrentTimingPlan at 4, ZoomScale at 574.
  EXPECT_EQ(at<int32_t>(chunks[0].body, 4), 1);
  EXPECT_EQ(uint8_t(chunks[0].body[574]), 3);
  // Plans: name S[63] at 0, CycleLength at 128, FirstCycleDisplayed at 132, SynchedDateTime at 148.
  const QByteArray& plans = chunks[1].body;
  EXPECT_EQ(uint8_t(plans[0]), 2);
  EXPECT_EQ(plans.mid(1, 2), QByteArray("AM"));
  EXPECT_EQ(at<float>(plans, 128), 100.0f);
  EXPECT_EQ(at<int32_t>(plans, 132), 7);
  EXPECT_EQ(at<float>(plans, 168 + 128), 120.0f);
  EXPECT_EQ(at<double>(plans, 168 + 148), 45000.25);

  // Window position: Left 20, Top 10, Width 900, Height 640.
  EXPECT_EQ(at<int32_t>(chunks[4].body, 0), 20);
  EXPECT_EQ(at<int32_t>(chunks[4].body, 12), 640);
  // Diagram static: Width at 4 = 9 in, HScale at 12 = 300.
  EXPECT_EQ(at<float>(chunks[5].body, 4), 9.0f);
  EXPECT_EQ(at<float>(chunks[5].body, 12), 300.0f);
  // Diagram plans: Height at 0; _deprecated_ForwardWeight at 16 = sum of the
  // right-bound weights (0.5, then 0.75); OffsetReference at 20; weights at 25.
  const QByteArray& dplans = chunks[6].body;
  EXPECT_EQ(at<float>(dplans, 0), 6.5f);
  EXPECT_EQ(at<float>(dplans, 16), 0.5f);
  EXPECT_EQ(at<float>(dplans, 65 + 16), 0.75f);
  EXPECT_EQ(uint8_t(dplans[20]), EndGreen);
  EXPECT_EQ(at<float>(dplans, 65 + 25), 0.75f);
  EXPECT_EQ(at<float>(dplans, 65 + 29), 0.25f);
  // Fonts: name S[31], Size at 32, Style at 36.
  EXPECT_EQ(chunks[7].body.mid(1, 11), QByteArray("DejaVu Sans"));
  EXPECT_EQ(at<int32_t>(chunks[7].body, 32), 10);
  EXPECT_EQ(uint8_t(chunks[7].body[36]), 1);
  // Arterial: short title and notes, OrientationOfRight at 128 (East = 6),
  // StaticOffsetReference at 129 from plan 0, deprecated modal weights at 168:
  // (0.5 + 0.5 + 0.75 + 0.25) / 2 = 1 for design speed, 0 for the others.
  const QByteArray& art = chunks[8].body;
  EXPECT_EQ(uint8_t(art[0]), 6);
  EXPECT_EQ(art.mid(1, 6), QByteArray("Elm Av"));
  EXPECT_EQ(art.mid(64, 3), QByteArray("\x02N1", 3));
  EXPECT_EQ(uint8_t(art[128]), East);
  EXPECT_EQ(uint8_t(art[129]), EndGreen);
  EXPECT_EQ(at<float>(art, 168), 1.0f);
  EXPECT_EQ(at<float>(art, 172), 0.0f);
  // Flow visibility: ShowFlow alternating in each of 4 directions.
  EXPECT_EQ(chunks[9].body, QByteArray("\x01\0\0\x01\0\0\x01\0\0\x01\0\0", 12));
  // Plot title string chunk in UTF-16LE; styles one byte each; title, notes.
  EXPECT_EQ(chunks[11].body.left(4), QByteArray("E\0l\0", 4));
  EXPECT_EQ(chunks[13].body, QByteArray("\x02\x02", 2));
  EXPECT_EQ(chunks[14].body, QByteArray("E\0l\0m\0 \0A\0v\0", 12));
  EXPECT_EQ(chunks[15].body, QByteArray("N\0"
                                        "1\0",
                                        4));
  // Pens: Color at 0, Width at 4, Length at 8, Style at 12, PenProperty at 13.
  EXPECT_EQ(at<uint32_t>(chunks[16].body, 14), 0x808081u);
  EXPECT_EQ(uint8_t(chunks[16].body[14 + 12]), psDot);
  EXPECT_EQ(uint8_t(chunks[17].body[13]), 1);  // the DILeft chunk

  // First intersection group at chunk 18.
  const size_t i0 = 18;
  const QByteArray& wide = chunks[i0].body;
  EXPECT_EQ(wide.mid(0, 10), QByteArray("\x09"
                                        "Elm & 1st"));
  EXPECT_EQ(at<int32_t>(wide, 128), 11);
  EXPECT_EQ(uint8_t(wide[132]), East);      // written as the orientation that applies
  EXPECT_EQ(uint8_t(wide[133]), EndGreen);  // StaticOffsetReference from plan 0
  EXPECT_EQ(at<float>(wide, 136), 600.0f);
  // Intersection-wide plans: Offset at 0, OffsetReference at 7.
  EXPECT_EQ(at<float>(chunks[i0 + 1].body, 0), 10.0f);
  EXPECT_EQ(uint8_t(chunks[i0 + 1].body[7]), EndGreen);
  EXPECT_EQ(at<float>(chunks[i0 + 1].body, 20), 20.0f);
  // GPS: Latitude at 32, Longitude at 40, Altitude at 48.
  EXPECT_EQ(at<double>(chunks[i0 + 2].body, 32), 0.5);
  EXPECT_EQ(at<double>(chunks[i0 + 2].body, 40), -1.25);
  // Links: itself (diagram 1, position 1) in all five rings.
  EXPECT_EQ(chunks[i0 + 3].body, QByteArray("\x01\0\x01\0\x01\0\x01\0\x01\0\x01\0\x01\0\x01\0\x01\0\x01\0", 20));
  // Approach static of DIRight: Reserved1 at 4 = plan 0's design speed (40).
  EXPECT_EQ(at<float>(chunks[i0 + 4].body, 4), 40.0f);
  // Movements: Yellow at 8, AllRed at 12, _deprecated_ClearanceLostTime at 20
  // = 4 + 1.5 - 2, PhaseNumber at 24 (DIRight through: 2), GreenExtension at 36.
  const QByteArray& mv = chunks[i0 + 5].body;
  EXPECT_EQ(at<float>(mv, 8), 4.0f);
  EXPECT_EQ(at<float>(mv, 20), 3.5f);
  EXPECT_EQ(at<uint16_t>(mv, 24), 2);
  EXPECT_EQ(at<float>(mv, 36), 2.0f);
  // Lane groups: NumOfLanes at 2.
  EXPECT_EQ(at<uint16_t>(chunks[i0 + 6].body, 2), 2);
  // Per approach per plan: DIRight plan 0, then plan 1. LeftPhaseSeq at 0,
  // BandSpeed[5] at 4; movement Split at 0; lane group Volume at 0.
  const size_t ap = i0 + 4 + 12;
  EXPECT_EQ(uint8_t(chunks[ap].body[0]), Lead);
  EXPECT_EQ(at<float>(chunks[ap].body, 4), 40.0f);
  EXPECT_EQ(at<float>(chunks[ap].body, 8), 40.0f);
  EXPECT_EQ(at<float>(chunks[ap + 1].body, 0), 48.0f);
  EXPECT_EQ(at<float>(chunks[ap + 1].body, 14), 12.0f);  // the left turn's, one 14-byte record on
  EXPECT_EQ(at<uint16_t>(chunks[ap + 2].body, 0), 850);
  EXPECT_EQ(at<float>(chunks[ap + 3 + 1].body, 0), 50.0f);  // plan 1 through split
  EXPECT_EQ(at<uint16_t>(chunks[ap + 3 + 2].body, 0), 900);
  // Bands: series 0 DIRight plan 0, plan 1, DILeft plan 0, plan 1; then link
  // styles per plan; then series 1..4. Bicycle (16) DILeft plan 1 right-turn
  // source: BandWidth at 4 of the fourth record.
  const size_t bands = ap + 24;
  EXPECT_EQ(chunks[bands].sub, 11);
  const size_t styles = bands + 4;
  EXPECT_EQ(at<uint32_t>(chunks[styles + 1].body, 5), 0x00FF00u);
  const size_t bicycleLeftPlan1 = styles + 2 + 3 * 4 + 3;
  EXPECT_EQ(chunks[bicycleLeftPlan1].sub, 16);
  EXPECT_EQ(at<float>(chunks[bicycleLeftPlan1].body, 3 * 21 + 4), 7.5f);

  // The second intersection: its own orientation North is written as it is.
  const size_t i1 = i0 + (seq.size() - i0) / 2;
  EXPECT_EQ(uint8_t(chunks[i1].body[132]), North);
  EXPECT_EQ(chunks[i1 + 2].count, 0);                               // no positions: header only
  EXPECT_EQ(at<float>(chunks[i1 + 4 + 2 * 3 + 2].body, 8), -2.5f);  // DIInto lane group Grade

  // Writing left the model as it was, except what a save refreshes.
  TIntersectionParameters& a = Int(0, 1);
  EXPECT_EQ(a.Static.IntersectionWide.LocalOrientationOfRight, OrRight);
  EXPECT_EQ(a.Static.IntersectionWide.StaticOffsetReference, EndGreen);
}

TEST_F(DiagramFileTest, GoldenReadsBackEqualAndWritesAgainIdentically) {
  BuildGolden();
  const QByteArray first = Save();
  // Snapshot of the written model.
  const auto& doc = DocumentContext::instance();
  const TNetworkStaticRecord net = doc.NetworkStatic;
  const auto plans = doc.NetworkTimingPlan;
  TDiagramRoute* r0 = Diagrams().At(0);
  const TDiagramStaticRecord dstat = r0->DiagramStatic;
  const auto dplans = r0->DiagramTimingPlan;
  const ArterialRecord art = r0->ArterialParameters;
  std::vector<TIntersectStaticRecord> statics;
  std::vector<std::vector<TIntersectTimingPlanRecord>> iplans;
  for (int n = 1; n <= 2; ++n) {
    statics.push_back(Int(0, n).Static);
    iplans.push_back(Int(0, n).TimingPlan);
  }

  ASSERT_TRUE(Load(first)) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(Diagrams().Count(), 1);
  EXPECT_EQ(std::memcmp(&doc.NetworkStatic, &net, sizeof net), 0);
  ASSERT_EQ(doc.NetworkTimingPlan.size(), 2u);
  EXPECT_EQ(std::memcmp(doc.NetworkTimingPlan.data(), plans.data(), 2 * sizeof(TNetworkTimingPlanRecord)), 0);
  TDiagramRoute* r = Diagrams().At(0);
  EXPECT_EQ(r->GetCaption(), QStringLiteral("Elm Av"));
  EXPECT_EQ(r->DiagramNotes, QStringLiteral("N1"));
  EXPECT_EQ(std::memcmp(&r->DiagramStatic, &dstat, sizeof dstat), 0);
  ASSERT_EQ(r->DiagramTimingPlan.size(), 2u);
  EXPECT_EQ(std::memcmp(r->DiagramTimingPlan.data(), dplans.data(), 2 * sizeof(TDiagramTimingPlanRecord)), 0);
  EXPECT_EQ(std::memcmp(&r->ArterialParameters, &art, sizeof art), 0);
  EXPECT_EQ(r->TripLogPlotTitle[1], QStringLiteral("Elm Av reverse"));
  EXPECT_EQ(r->TripLogPlotPenStyle[1][0].PenProperty, 1);
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    TIntersectionParameters& p = Int(0, n);
    EXPECT_EQ(std::memcmp(&p.Static, &statics[size_t(n - 1)], sizeof p.Static), 0);
    ASSERT_EQ(p.TimingPlan.size(), 2u);
    EXPECT_EQ(std::memcmp(p.TimingPlan.data(), iplans[size_t(n - 1)].data(), 2 * sizeof(TIntersectTimingPlanRecord)),
              0);
  }
  EXPECT_EQ(Int(0, 1).GPSPosition.size(), 1u);
  EXPECT_TRUE(recorder_.asked.empty());

  EXPECT_EQ(Save(), first);
}

// A stream that is no memory stream (as a file is), counting its reads.
class DeviceLikeStream : public TStream {
 public:
  explicit DeviceLikeStream(QByteArray bytes) : bytes_(std::move(bytes)) {}
  int64_t Read(void* buffer, int64_t count) override {
    ++reads;
    const int64_t n = std::clamp<int64_t>(Size() - pos_, 0, std::max<int64_t>(count, 0));
    if (n > 0) std::memcpy(buffer, bytes_.constData() + pos_, size_t(n));
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Size();
    if (offset < -base) throw EReadError();
    return pos_ = base + offset;
  }
  int64_t Size() const override { return bytes_.size(); }
  int64_t Position() const override { return pos_; }
  int reads = 0;

 private:
  QByteArray bytes_;
  int64_t pos_ = 0;
};

TEST_F(DiagramFileTest, AFileStreamIsReadOnceAndGivesTheSameDocument) {
  BuildGolden();
  const QByteArray first = Save();
  ClearDocument();
  DeviceLikeStream device(first);
  TDiagramLoadingParser parser;
  ASSERT_TRUE(parser.ReadNetworkFromStream(device, kDiagramFileVersion));
  EXPECT_EQ(device.reads, 1);
  EXPECT_EQ(device.Position(), device.Size());
  ASSERT_EQ(Diagrams().Count(), 1);
  EXPECT_EQ(Save(), first);

  // Damaged: the error comes as from a direct read.
  ClearDocument();
  DeviceLikeStream cut(first.left(first.size() - 3));
  TDiagramLoadingParser again;
  EXPECT_THROW(again.ReadNetworkFromStream(cut, kDiagramFileVersion), EReadError);
}

TEST_F(DiagramFileTest, OneDiagramWithoutIntersectionsRoundTrips) {
  SetTimingPlans({{"Only", 90.0f}});
  AddDiagram(QStringLiteral("Empty"), West);
  const QByteArray first = Save();
  const auto chunks = splitChunks(first);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.back().cat, 4);
  EXPECT_EQ(chunks.back().sub, 15);
  ASSERT_TRUE(Load(first)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(Diagrams().Count(), 1);
  EXPECT_EQ(Save(), first);
}

TEST_F(DiagramFileTest, NoDiagramWritesNetworkGroupOnly) {
  ClearDocument();
  const QByteArray bytes = Save();
  const auto chunks = splitChunks(bytes);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[2].sub, 2);  // the logo set
  EXPECT_EQ(chunks[3].sub, 3);
}

TEST_F(DiagramFileTest, CountsBeyondSixteenBitsFailTheSaveLoudly) {
  BuildGolden();
  Int(0, 2).GPSPosition.resize(65536);
  QByteArray bytes;
  TDiagramLoadingParser parser;
  EXPECT_FALSE(WriteDiagramFileBytes(parser, bytes));
  EXPECT_EQ(GetGlobalErrorCode(), 10001);
  Int(0, 2).GPSPosition.resize(65535);
  ResetGlobalErrorStore();
  EXPECT_TRUE(WriteDiagramFileBytes(parser, bytes));
}

// ---------------------------------------------------------------------------
// Fix-ups, each on a stream edited from the golden one.

class DiagramFileFixups : public DiagramFileTest {
 protected:
  void SetUp() override {
    DiagramFileTest::SetUp();
    BuildGolden();
    bytes_ = Save();
    chunks_ = splitChunks(bytes_);
  }
  QByteArray edited() const { return joinChunks(bytes_.left(12), chunks_); }
  // Index of the k-th chunk (0-based) with that category and subcategory.
  size_t find(uint8_t cat, uint8_t sub, int k = 0) const {
    for (size_t i = 0; i < chunks_.size(); ++i)
      if (chunks_[i].cat == cat && chunks_[i].sub == sub && k-- == 0) return i;
    ADD_FAILURE() << "no chunk " << int(cat) << "," << int(sub);
    return 0;
  }
  void remove(uint8_t cat, uint8_t sub) {
    std::erase_if(chunks_, [&](const Chunk& c) { return c.cat == cat && c.sub == sub; });
  }
  QByteArray bytes_;
  std::vector<Chunk> chunks_;
};

struct PostedSpeedCase {
  SpeedUnitIndex unit;
  float design;    // mph
  float expected;  // mph
};

class FixedSpeedUnit : public IModelPreferences {
 public:
  explicit FixedSpeedUnit(SpeedUnitIndex u) : unit(u) {}
  ModelPreferenceValues Values() const override {
    ModelPreferenceValues v;
    v.SpeedUnit = unit;
    return v;
  }
  SpeedUnitIndex unit;
};

TEST_F(DiagramFileFixups, PostedSpeedZeroIsDerivedFromTheDesignSpeed) {
  // round((design + 1.5) x f / 5) x 5 / f, worked by hand.
  const PostedSpeedCase cases[] = {
      {SpeedUnitIndex::mph, 32.5f, 35.0f},                 // 34 / 5 = 6.8 -> 7
      {SpeedUnitIndex::mph, 36.0f, 40.0f},                 // 37.5 / 5 = 7.5 -> 8 (tie to even)
      {SpeedUnitIndex::mph, 41.0f, 40.0f},                 // 42.5 / 5 = 8.5 -> 8 (tie to even)
      {SpeedUnitIndex::kph, 30.0f, float(50 / 1.609344)},  // 50.69 km/h / 5 = 10.14 -> 10
  };
  for (const PostedSpeedCase& c : cases) {
    SCOPED_TRACE(c.design);
    FixedSpeedUnit prefs(c.unit);
    ScopedModelPreferences scoped(&prefs);
    // First sub-6 chunk of the first intersection: DIRight, plan 0. The
    // static Reserved1 presets the design speed; set both, posted 0.
    std::vector<Chunk> saved = chunks_;
    Chunk& st = chunks_[find(6, 5)];
    put<float>(st.body, 4, c.design);
    Chunk& ap = chunks_[find(6, 6)];
    put<float>(ap.body, 4, c.design);
    put<float>(ap.body, 8, 0.0f);
    // A short element (4 bytes): the design speed comes from Reserved1.
    Chunk& ap2 = chunks_[find(6, 6, 1)];
    resizeElements(ap2, 4);
    put<float>(chunks_[find(6, 5)].body, 4, c.design);
    ASSERT_TRUE(Load(edited()));
    const auto& plans = Int(0, 1).TimingPlan;
    EXPECT_FLOAT_EQ(plans[0].ApproachData[DIRight].ApproachWide.BandSpeed[scPostedSpeedLimit], c.expected);
    EXPECT_FLOAT_EQ(plans[1].ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed], c.design);
    EXPECT_FLOAT_EQ(plans[1].ApproachData[DIRight].ApproachWide.BandSpeed[scPostedSpeedLimit], c.expected);
    chunks_ = saved;
  }
}

TEST_F(DiagramFileFixups, FirstCycleDisplayedOutOfRangeBecomesZero) {
  const int32_t cases[][2] = {{43200, 0}, {-1, 0}, {43199, 43199}, {0, 0}};
  for (auto [stored, expected] : cases) {
    put<int32_t>(chunks_[find(1, 1)].body, 168 + 132, stored);
    ASSERT_TRUE(Load(edited()));
    EXPECT_EQ(DocumentContext::instance().NetworkTimingPlan[1].FirstCycleDisplayed, expected) << stored;
  }
}

TEST_F(DiagramFileFixups, AdjustedCycleAboveTwelveIsResetAndReportedOnce) {
  put<uint8_t>(chunks_[find(6, 1)].body, 20 + 4, 13);     // first intersection, plan 1
  put<uint8_t>(chunks_[find(6, 1, 1)].body, 4, 200);      // second intersection, plan 0
  put<uint8_t>(chunks_[find(6, 1, 1)].body, 20 + 4, 12);  // known: kept
  ClearDocument();
  TDiagramLoadingParser parser;
  ASSERT_TRUE(Load(edited(), &parser));
  EXPECT_TRUE(parser.RemappedAdjustCycLenIndex);
  EXPECT_EQ(Int(0, 1).TimingPlan[1].IntersectionWide.AdjustedCycle, Full);
  EXPECT_EQ(Int(0, 2).TimingPlan[0].IntersectionWide.AdjustedCycle, Full);
  EXPECT_EQ(Int(0, 2).TimingPlan[1].IntersectionWide.AdjustedCycle, UncoordinatedSpecifiedCL);
  ASSERT_EQ(recorder_.asked.size(), 1u);
  EXPECT_EQ(recorder_.asked[0].helpContext, 26);
  EXPECT_TRUE(recorder_.asked[0].text.startsWith("One or more of the intersections use an adjusted cycle length"));
}

TEST_F(DiagramFileFixups, NonNumericOrHugeNegativeGradeBecomesZero) {
  const float cases[][2] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                            {-2e10f, 0.0f},
                            {-1e10f, -1e10f},
                            {-std::numeric_limits<float>::infinity(), 0.0f},
                            {3.0f, 3.0f}};
  for (auto [stored, expected] : cases) {
    put<float>(chunks_[find(6, 9)].body, 16 + 8, stored);  // DIRight, left-turn lane group
    ASSERT_TRUE(Load(edited()));
    EXPECT_EQ(Int(0, 1).Static.ApproachData[DIRight].LaneGroupData[LftTrn].Grade, expected) << stored;
  }
}

TEST_F(DiagramFileFixups, ShortMovementRecordsRecomputeGreenExtension) {
  // 36-byte movement records (no GreenExtensionTime): Yellow + AllRed -
  // the stored clearance lost time. DIRight through: 4 + 1.5 - 2.5 = 3.
  Chunk& mv = chunks_[find(6, 7)];
  put<float>(mv.body, 20, 2.5f);
  resizeElements(mv, 36);
  ASSERT_TRUE(Load(edited()));
  const auto& m = Int(0, 1).Static.ApproachData[DIRight].MovementData;
  EXPECT_FLOAT_EQ(m[Through].GreenExtensionTime, 3.0f);
  EXPECT_FLOAT_EQ(m[LeftTurn].GreenExtensionTime, 2.0f);  // 4 + 1.5 - 3.5
  // Full-size records keep the stored value.
  EXPECT_FLOAT_EQ(Int(0, 1).Static.ApproachData[DILeft].MovementData[Through].GreenExtensionTime, 2.0f);
}

TEST_F(DiagramFileFixups, MovementRecordsOfEachSizeReadTheirOwnFieldsAndNoMore) {
  // The DIRight movements of the first intersection: the through keeps a
  // minimum green of 5 s from a UTDF file, and a clearance lost time that
  // disagrees with its green extension (only a record without a green
  // extension takes the extension from it).
  // It runs a second phase in sequence whose all red the file gave, and
  // keeps the actuated settings of its own phase and of that one.
  struct Case {
    uint32_t size;  // of each stored element
    float minimumGreen;
    bool sequencePhaseKept;
    bool actuatedKept;
  };
  const Case cases[] = {{40, 0.0f, false, false},   // an older writer: no minimum green
                        {44, 5.0f, false, false},   // an older writer: no times of phases in sequence
                        {84, 5.0f, true, false},    // an older writer: no actuated settings
                        {168, 5.0f, true, true},    // this one
                        {172, 5.0f, true, true}};   // a newer writer: its tail skipped per element
  const std::vector<Chunk> saved = chunks_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    chunks_ = saved;
    Chunk& mv = chunks_[find(6, 7)];
    ASSERT_EQ(mv.size, 168u);
    put<float>(mv.body, 36, 2.25f);  // GreenExtensionTime
    put<float>(mv.body, 20, 9.0f);   // _deprecated_ClearanceLostTime
    put<float>(mv.body, 40, 5.0f);   // MinimumGreen
    put<float>(mv.body, 52, 4.8f);   // SequencePhase[0].AllRedTime
    mv.body[60] = 1;                 // SequencePhase[0].Kept
    put<float>(mv.body, 84, 2.5f);   // ActuatedPhase[0].VehicleExtension
    mv.body[84 + 24] = 1;            // ActuatedPhase[0].DualEntry
    mv.body[84 + 26] = 1;            // ActuatedPhase[0].Kept
    put<float>(mv.body, 112 + 16, 3.0f);  // ActuatedPhase[1].Recall
    mv.body[112 + 26] = 1;                // ActuatedPhase[1].Kept
    resizeElements(mv, c.size);
    ASSERT_TRUE(Load(edited()));
    const auto& m = Int(0, 1).Static.ApproachData[DIRight].MovementData;
    EXPECT_FLOAT_EQ(m[Through].MinimumGreen, c.minimumGreen);
    EXPECT_FLOAT_EQ(m[Through].GreenExtensionTime, 2.25f);
    for (int k = 1; k < kMovementCount; ++k) EXPECT_FLOAT_EQ(m[k].MinimumGreen, 0.0f) << k;
    EXPECT_EQ(m[Through].SequencePhase[0].Kept, c.sequencePhaseKept ? 1 : 0);
    EXPECT_FLOAT_EQ(m[Through].SequencePhase[0].AllRedTime, c.sequencePhaseKept ? 4.8f : 0.0f);
    EXPECT_EQ(m[Through].ActuatedPhase[0].Kept, c.actuatedKept ? 1 : 0);
    EXPECT_FLOAT_EQ(m[Through].ActuatedPhase[0].VehicleExtension, c.actuatedKept ? 2.5f : 0.0f);
    EXPECT_EQ(m[Through].ActuatedPhase[0].DualEntry, c.actuatedKept ? 1 : 0);
    EXPECT_EQ(m[Through].ActuatedPhase[1].Kept, c.actuatedKept ? 1 : 0);
    EXPECT_FLOAT_EQ(m[Through].ActuatedPhase[1].Recall, c.actuatedKept ? 3.0f : 0.0f);
    for (int k = 1; k < kMovementCount; ++k)
      for (const TActuatedPhaseStaticRecord& q : m[k].ActuatedPhase) EXPECT_EQ(q.Kept, 0) << k;
    // The next element started where this one's stored size ends.
    EXPECT_EQ(m[LeftTurn].PhaseNumber, 5);
    EXPECT_EQ(m[Pedestrian].PhaseNumber, 10);
    // What follows the chunk read as written.
    EXPECT_EQ(Int(0, 1).Static.ApproachData[DILeft].MovementData[Through].PhaseNumber, 6);
  }
}

// A movement's plan record of each size: an older writer's (6 bytes) has no
// splits of the phases the movement runs in sequence; a newer writer's tail
// is skipped per element.
TEST_F(DiagramFileFixups, MovementPlanRecordsOfEachSizeReadTheirOwnFieldsAndNoMore) {
  ASSERT_TRUE(Load(edited()));
  const TApproachTimingPlanRecord written = Int(0, 1).TimingPlan[0].ApproachData[DIRight];
  struct Case {
    uint32_t size;
    float sequenceSplit;
  };
  const Case cases[] = {{6, 0.0f}, {14, 12.5f}, {22, 12.5f}};
  const std::vector<Chunk> saved = chunks_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    chunks_ = saved;
    Chunk& mv = chunks_[find(6, 8)];
    ASSERT_EQ(mv.size, 14u);
    put<float>(mv.body, 6, 12.5f);  // the through's SequenceSplit[0]
    resizeElements(mv, c.size);
    ASSERT_TRUE(Load(edited()));
    const TApproachTimingPlanRecord& a = Int(0, 1).TimingPlan[0].ApproachData[DIRight];
    EXPECT_FLOAT_EQ(a.MovementData[Through].SequenceSplit[0], c.sequenceSplit);
    for (int k = 0; k < kMovementCount; ++k) {
      EXPECT_FLOAT_EQ(a.MovementData[k].Split, written.MovementData[k].Split) << k;
      EXPECT_EQ(a.MovementData[k].SplitFlexibility, written.MovementData[k].SplitFlexibility) << k;
    }
    for (int k = 1; k < kMovementCount; ++k) EXPECT_FLOAT_EQ(a.MovementData[k].SequenceSplit[0], 0.0f) << k;
  }
}

// An intersection-wide plan record of each size: an older writer's (16
// bytes) has no UTDF controller bytes; a newer writer's tail is skipped per
// element.
TEST_F(DiagramFileFixups, IntersectionWidePlanRecordsOfEachSizeReadTheirOwnFieldsAndNoMore) {
  struct Case {
    uint32_t size;
    uint8_t lock, master, yield;
  };
  const Case cases[] = {{16, 0, 0, 0}, {20, 1, 1, 2}, {24, 1, 1, 2}};
  const std::vector<Chunk> saved = chunks_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    chunks_ = saved;
    Chunk& w = chunks_[find(6, 1)];
    ASSERT_EQ(w.size, 20u);
    for (int k = 0; k < 2; ++k) {  // both plans
      w.body[20 * k + 16] = 1;     // UtdfLockTimings
      w.body[20 * k + 17] = 1;     // UtdfMaster
      w.body[20 * k + 18] = 2;     // UtdfYield
    }
    resizeElements(w, c.size);
    ASSERT_TRUE(Load(edited()));
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k);
      const TIntersectionWideTimingPlanRecord& r = Int(0, 1).TimingPlan[size_t(k)].IntersectionWide;
      EXPECT_EQ(r.UtdfLockTimings, c.lock);
      EXPECT_EQ(r.UtdfMaster, c.master);
      EXPECT_EQ(r.UtdfYield, c.yield);
      EXPECT_EQ(r.UtdfControllerMember, 0);
    }
    // The second plan started where the first one's stored size ends.
    EXPECT_FLOAT_EQ(Int(0, 1).TimingPlan[1].IntersectionWide.Offset, 20.0f);
    // The second intersection's records read as written.
    EXPECT_EQ(Int(0, 2).TimingPlan[0].IntersectionWide.UtdfMaster, 0);
  }
}

TEST_F(DiagramFileFixups, LongerPlanRecordsKeepTheirKnownPrefix) {
  Chunk& plans = chunks_[find(1, 1)];
  resizeElements(plans, 170);
  ASSERT_TRUE(Load(edited()));
  const auto& p = DocumentContext::instance().NetworkTimingPlan;
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].CycleLength, 100.0f);
  EXPECT_EQ(p[1].CycleLength, 120.0f);  // started 170 bytes after the first
  EXPECT_EQ(p[1].TimingPlanName.get(), QStringLiteral("PM"));
  EXPECT_EQ(Diagrams().Count(), 1);
}

TEST_F(DiagramFileFixups, LongerFontAndPenElementsAreSkippedPerElement) {
  resizeElements(chunks_[find(4, 3)], 40);
  resizeElements(chunks_[find(4, 15, 1)], 20);
  ASSERT_TRUE(Load(edited()));
  TDiagramRoute* r = Diagrams().At(0);
  EXPECT_EQ(r->CharacterFont[FLSplit].Name.get(), QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(r->TripLogPlotPenStyle[DILeft][9].Color, 0x808089u);
}

TEST_F(DiagramFileFixups, UnknownSubcategoryInsideGroupsIsSkipped) {
  Chunk extra;
  extra.cat = 4;
  extra.sub = 9;
  extra.count = 3;
  extra.size = 5;
  extra.body = QByteArray(15, '\x7F');
  chunks_.insert(chunks_.begin() + long(find(4, 10)), extra);
  extra.cat = 6;
  extra.sub = 4;
  chunks_.insert(chunks_.begin() + long(find(6, 5)), extra);
  ASSERT_TRUE(Load(edited()));
  ASSERT_EQ(Diagrams().Count(), 1);
  EXPECT_EQ(Int(0, 2).Static.IntersectionWide.IDNumber, 12);
  EXPECT_EQ(Diagrams().At(0)->TripPlotCharFont[0].Size, 12);
}

TEST_F(DiagramFileFixups, MissingSpeedCategoryChunksGiveDefaultBands) {
  for (uint8_t s = 13; s <= 16; ++s) remove(6, s);
  // Flow speed category byte (third of each direction): DIRight 1, DILeft 0.
  Chunk& fv = chunks_[find(4, 8)];
  fv.body[2] = 1;
  fv.body[5] = 0;
  ClearDocument();
  TDiagramLoadingParser parser;
  ASSERT_TRUE(Load(edited(), &parser));
  EXPECT_FALSE(parser.IntersectionSubcategories.Contains(13));
  for (int plan = 0; plan < 2; ++plan) {
    SCOPED_TRACE(plan);
    const auto& first = Int(0, 1).TimingPlan[size_t(plan)].BandParameter;
    const auto& last = Int(0, 2).TimingPlan[size_t(plan)].BandParameter;
    // Posted speed: the last intersection's entries are copies of the
    // design-speed ones (after the reset) ...
    for (int dir = 0; dir < kArterialDirectionCount; ++dir)
      for (int src = 0; src < kBandSourceCount; ++src) {
        EXPECT_EQ(last[scPostedSpeedLimit][dir][src].BandOffset, last[scDesignSpeed][dir][src].BandOffset);
        EXPECT_EQ(last[scPostedSpeedLimit][dir][src].BandWidth, last[scDesignSpeed][dir][src].BandWidth);
      }
    // ... the first one's are reset from its timings: the right-bound through
    // band is the through split less start-up 2 + yellow 4 + all red 1.5 -
    // extension 2 s (48 % of 100 s, 50 % of 120 s).
    const float throughWidth[2] = {48.0f - 5.5f, 60.0f - 5.5f};
    EXPECT_FLOAT_EQ(first[scPostedSpeedLimit][DIRight][BSThrough].BandWidth, throughWidth[plan]);
    // First intersection starts the right-bound band (flow byte 1), the last
    // stops the left-bound one (flow byte 0); first has DrawLayer 1.
    EXPECT_EQ(first[scPostedSpeedLimit][DIRight][BSThrough].Action, BAStart);
    EXPECT_EQ(first[scPostedSpeedLimit][DILeft][BSLeftTurn].Action, BAStop);
    EXPECT_EQ(first[scPostedSpeedLimit][DILeft][BSLeftTurn].DrawLayer, 1);
    EXPECT_EQ(last[scPostedSpeedLimit][DILeft][BSThrough].Action, BAStop);
    // Bus, light rail, bicycle: the end through bands stop.
    for (int c = scBusSpeed; c <= scBicycle; ++c) {
      EXPECT_EQ(first[c][DIRight][BSThrough].Action, BAStop);
      EXPECT_EQ(last[c][DILeft][BSThrough].Action, BAStop);
    }
  }
}

TEST_F(DiagramFileFixups, ExtraDocumentPlansAreFilledFromPlanZeroIncludingTheLastApproach) {
  // A document of three plans merges a two-plan stream: the merged diagram's
  // intersections get plan 2 from plan 0 in every approach and direction.
  const QByteArray twoPlans = edited();
  ClearDocument();
  SetTimingPlans({{"AM", 100.0f}, {"PM", 120.0f}, {"Night", 100.0f}});
  TDiagramRoute* r = AddDiagram(QStringLiteral("Existing"), North);
  AddIntersection(r, QStringLiteral("X"), 90, 500, 30, 30);
  TDiagramLoadingParser parser;
  ASSERT_EQ(parser.FileLoadingType, FL_MergingDiagrams);
  ASSERT_TRUE(ReadDiagramFileBytes(twoPlans, parser));
  ASSERT_EQ(Diagrams().Count(), 2);
  TIntersectionParameters& p = Int(1, 1);
  ASSERT_EQ(p.TimingPlan.size(), 3u);
  for (int d = 0; d < kDirectionCount; ++d) {
    EXPECT_EQ(std::memcmp(&p.TimingPlan[2].ApproachData[d], &p.TimingPlan[0].ApproachData[d],
                          sizeof(TApproachTimingPlanRecord)),
              0)
        << d;
  }
  EXPECT_EQ(std::memcmp(p.TimingPlan[2].BandParameter, p.TimingPlan[0].BandParameter, sizeof(TBandParameterArray)), 0);
  EXPECT_EQ(std::memcmp(p.TimingPlan[2].LinkDisplayStyle, p.TimingPlan[0].LinkDisplayStyle,
                        sizeof p.TimingPlan[0].LinkDisplayStyle),
            0);
}

// A part of a plan record the stream does not fill holds what a new
// intersection gets (the reader gives defaults only where it needs them);
// what the stream does fill holds the written value.
struct OpenPartCase {
  const char* name;
  void (*edit)(DiagramFileFixups&);
  // Bytes [offset, offset + length) of intersection 1's plan record `plan`
  // must equal the new-intersection default; the bytes before, from `offset -
  // fromFile` on, come from the file.
  int plan;
  size_t offset;
  size_t length;
  size_t fromFile;
};

class DiagramFileOpenParts : public DiagramFileFixups, public ::testing::WithParamInterface<OpenPartCase> {
 public:
  void SetUp() override { DiagramFileFixups::SetUp(); }
  void Cut(uint8_t sub, uint16_t count) {
    Chunk& c = chunks_[find(6, sub)];
    c.body = c.body.left(qsizetype(count) * c.size);
    c.count = count;
  }
  void Shorten(uint8_t sub, uint32_t size) { resizeElements(chunks_[find(6, sub)], size); }
  // From every intersection but the last: a stream that ends inside an
  // intersection's records is a cut file, refused whole.
  void Drop(uint8_t sub) {
    size_t last = 0;
    for (size_t i = 0; i < chunks_.size(); ++i)
      if (chunks_[i].cat == 6 && chunks_[i].sub == 0) last = i;
    for (size_t i = last; i-- > 0;)
      if (chunks_[i].cat == 6 && chunks_[i].sub == sub) chunks_.erase(chunks_.begin() + std::ptrdiff_t(i));
  }
};

constexpr size_t kApproach0 = offsetof(TIntersectTimingPlanRecord, ApproachData);
constexpr size_t kLaneGroups0 = kApproach0 + offsetof(TApproachTimingPlanRecord, LaneGroupData);
constexpr size_t kBands = offsetof(TIntersectTimingPlanRecord, BandParameter);

TEST_P(DiagramFileOpenParts, HoldTheNewIntersectionDefaults) {
  const OpenPartCase& c = GetParam();
  const TIntersectTimingPlanRecord written = Int(0, 1).TimingPlan[size_t(c.plan)];
  c.edit(*this);
  ASSERT_TRUE(Load(edited()));
  TDiagramRoute* r = Diagrams().At(0);
  // The defaults of a new first intersection of this diagram, made the usual way.
  const TIntersectionParameters fresh(DocumentContext::instance().NetworkTimingPlan, r->ArterialParameters,
                                      r->DiagramTimingPlan, 1, 1);
  const auto* got = reinterpret_cast<const char*>(&Int(0, 1).TimingPlan[size_t(c.plan)]);
  const auto* def = reinterpret_cast<const char*>(&fresh.TimingPlan[size_t(c.plan)]);
  const auto* file = reinterpret_cast<const char*>(&written);
  EXPECT_EQ(std::memcmp(got + c.offset, def + c.offset, c.length), 0) << "open bytes are not the defaults";
  EXPECT_NE(std::memcmp(def + c.offset, file + c.offset, c.length), 0) << "the case cannot tell them apart";
  EXPECT_EQ(std::memcmp(got + c.offset - c.fromFile, file + c.offset - c.fromFile, c.fromFile), 0)
      << "bytes the stream carries";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiagramFileOpenParts,
    ::testing::Values(
        // No approach plan chunks at all: the last approach of the last plan.
        OpenPartCase{"NoApproachPlanRecords",
                     [](DiagramFileFixups& f) { static_cast<DiagramFileOpenParts&>(f).Drop(6); }, 1,
                     kApproach0 + 3 * sizeof(TApproachTimingPlanRecord), sizeof(TApproachWideTimingPlanRecord), 0},
        // The plan chunk carries plan 0 only: plan 1's intersection-wide record.
        OpenPartCase{"OnePlanRecord", [](DiagramFileFixups& f) { static_cast<DiagramFileOpenParts&>(f).Cut(1, 1); }, 1,
                     0, sizeof(TIntersectionWideTimingPlanRecord), 0},
        // Two of four band sources of plan 0, design speed, DIRight.
        OpenPartCase{"TwoBandSources", [](DiagramFileFixups& f) { static_cast<DiagramFileOpenParts&>(f).Cut(11, 2); },
                     0, kBands + 2 * sizeof(BandSourceRecord), 2 * sizeof(BandSourceRecord),
                     2 * sizeof(BandSourceRecord)},
        // Lane-group elements of 10 bytes: the tail of the first one.
        OpenPartCase{"ShortLaneGroups",
                     [](DiagramFileFixups& f) { static_cast<DiagramFileOpenParts&>(f).Shorten(10, 10); }, 0,
                     kLaneGroups0 + 10, sizeof(TLaneGroupTimingPlanRecord) - 10, 10}),
    [](const ::testing::TestParamInfo<OpenPartCase>& i) { return std::string(i.param.name); });

TEST_F(DiagramFileFixups, ReadFailingInsideAnIntersectionLeavesDefaultsInWhatItDidNotRead) {
  const TIntersectTimingPlanRecord written = Int(0, 2).TimingPlan[1];
  // Cut inside the second intersection's last design-speed band chunk.
  const size_t i = find(6, 11, 7);
  const QByteArray whole = edited();
  ASSERT_FALSE(Load(whole.left(qsizetype(chunks_[i].offset) + 8 + 5)));
  EXPECT_EQ(GetGlobalErrorCode(), 10002);
  ASSERT_NE(IntersectPointer(0, 2), nullptr);
  TDiagramRoute* r = Diagrams().At(0);
  const TIntersectionParameters fresh(DocumentContext::instance().NetworkTimingPlan, r->ArterialParameters,
                                      r->DiagramTimingPlan, 1, 2);
  const TIntersectTimingPlanRecord& got = Int(0, 2).TimingPlan[1];
  EXPECT_EQ(std::memcmp(&got.IntersectionWide, &written.IntersectionWide, sizeof got.IntersectionWide), 0);
  EXPECT_EQ(std::memcmp(got.BandParameter[scDesignSpeed][DIRight], written.BandParameter[scDesignSpeed][DIRight],
                        sizeof got.BandParameter[scDesignSpeed][DIRight]),
            0);
  EXPECT_EQ(std::memcmp(got.LinkDisplayStyle, fresh.TimingPlan[1].LinkDisplayStyle, sizeof got.LinkDisplayStyle), 0);
  EXPECT_EQ(std::memcmp(got.BandParameter[scBicycle], fresh.TimingPlan[1].BandParameter[scBicycle],
                        sizeof got.BandParameter[scBicycle]),
            0);
}

TEST_F(DiagramFileFixups, TruncatedStreamRaisesAndIsReported) {
  const QByteArray whole = edited();
  for (int cut : {5, 30, int(whole.size()) - 3}) {
    ResetGlobalErrorStore();
    EXPECT_FALSE(Load(whole.left(cut))) << cut;
    EXPECT_EQ(GetGlobalErrorCode(), cut < 12 ? 10003 : 10002) << cut;
  }
}

TEST_F(DiagramFileFixups, OtherVersionIsRefused) {
  QByteArray v15 = edited();
  v15[11] = '5';
  EXPECT_FALSE(Load(v15));
  EXPECT_EQ(GetGlobalErrorCode(), 10004);
}

// ---------------------------------------------------------------------------
// Damaged streams: what a read creates stays bounded by what the stream
// holds, and no read or write leaves plan counts that disagree.

// Plan records the document holds, diagrams and intersections together.
int64_t planRecordBytes() {
  int64_t bytes = 0;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    const TDiagramRoute* r = Diagrams().At(d);
    bytes += int64_t(r->DiagramTimingPlan.size()) * int64_t(sizeof(TDiagramTimingPlanRecord));
    for (const IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
      bytes += int64_t(n->IntersectionParameters->TimingPlan.size()) * int64_t(sizeof(TIntersectTimingPlanRecord));
  }
  return bytes;
}

QByteArray chunkBytes(uint8_t cat, uint8_t sub, uint16_t count, uint32_t size, const QByteArray& body = {}) {
  Chunk c;
  c.cat = cat;
  c.sub = sub;
  c.count = count;
  c.size = size;
  c.body = body;
  return joinChunks(QByteArray(), {c});
}

QByteArray v14Header() {
  TMemoryStream s;
  WriteDiagramFileHeader(s);
  return s.Memory();
}

TEST_F(DiagramFileTest, FewBytesClaimingManyPlansPerIntersectionAreRefusedWithinTheBound) {
  // 255 one-byte plans, then a diagram and 200 intersection groups of 16
  // bytes each: every intersection would hold 255 records of 1,418 bytes.
  QByteArray bytes = v14Header() + chunkBytes(1, 1, 255, 1, QByteArray(255, '\0')) + chunkBytes(4, 0, 0, 0);
  for (int k = 0; k < 200; ++k) bytes += chunkBytes(6, 0, 0, 0) + chunkBytes(6, 1, 0, 0);
  EXPECT_FALSE(Load(bytes));
  EXPECT_EQ(GetGlobalErrorCode(), 10002);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().startsWith(QStringLiteral("Damaged file")))
      << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_LE(planRecordBytes(), kReadMemoryFloor + kReadMemoryPerStreamByte * bytes.size());
}

TEST_F(DiagramFileTest, PlanRecordsWithoutBytesAreNoPlans) {
  const QByteArray bytes = v14Header() + chunkBytes(1, 1, 255, 0) + chunkBytes(4, 0, 0, 0) + chunkBytes(6, 0, 0, 0);
  EXPECT_FALSE(Load(bytes));
  EXPECT_EQ(GetGlobalErrorCode(), 10002);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().startsWith(QStringLiteral("Damaged file: timing plans without their records")))
      << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_LE(planRecordBytes(), int64_t(sizeof(TIntersectTimingPlanRecord) + sizeof(TDiagramTimingPlanRecord)));
}

TEST_F(DiagramFileTest, ACompleteFileOfTheLargestPlanCountStillReads) {
  BuildGolden();
  while (DocumentContext::instance().timingPlanCount() < 255) DuplicateTimingPlan(false);
  const QByteArray bytes = Save();
  ASSERT_TRUE(Load(bytes)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(DocumentContext::instance().timingPlanCount(), 255);
  EXPECT_EQ(Int(0, 2).TimingPlan.size(), 255u);
  EXPECT_EQ(Save(), bytes);
}

struct MisplacedPlansCase {
  const char* name;
  bool keepFirst;      // the plan chunk stays where the writer put it
  int insertAt;        // where its copy goes: -1 at the end (after the diagrams), else after that chunk index
  uint16_t copyCount;  // plans in the copy
  const char* message;
};

class DiagramFileMisplacedPlans : public DiagramFileFixups, public ::testing::WithParamInterface<MisplacedPlansCase> {};

TEST_P(DiagramFileMisplacedPlans, AreRefusedAndNameTheDamage) {
  const MisplacedPlansCase& c = GetParam();
  const size_t i = find(1, 1);
  Chunk copy = chunks_[i];
  copy.body = copy.body.left(int(copy.size)).repeated(c.copyCount);
  copy.count = c.copyCount;
  if (!c.keepFirst) chunks_.erase(chunks_.begin() + qsizetype(i));
  if (c.insertAt < 0)
    chunks_.push_back(copy);
  else
    chunks_.insert(chunks_.begin() + c.insertAt, copy);
  EXPECT_FALSE(Load(edited()));
  EXPECT_EQ(GetGlobalErrorCode(), 10002);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().startsWith(QString::fromUtf8(c.message)))
      << GetGlobalPlainErrorMsg().toStdString();
  // What the failed read left still agrees with itself.
  const size_t plans = DocumentContext::instance().NetworkTimingPlan.size();
  for (int d = 0; d < Diagrams().Count(); ++d) {
    EXPECT_EQ(Diagrams().At(d)->DiagramTimingPlan.size(), plans);
    for (const IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      EXPECT_EQ(n->IntersectionParameters->TimingPlan.size(), plans);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DiagramFileMisplacedPlans,
                         ::testing::Values(MisplacedPlansCase{"RepeatedAfterTheDiagramsWithMorePlans", true, -1, 3,
                                                              "Damaged file: the network timing plans are repeated"},
                                           MisplacedPlansCase{"RepeatedAfterTheDiagramsWithFewerPlans", true, -1, 1,
                                                              "Damaged file: the network timing plans are repeated"},
                                           MisplacedPlansCase{"RepeatedBeforeTheDiagrams", true, 2, 2,
                                                              "Damaged file: the network timing plans are repeated"},
                                           MisplacedPlansCase{
                                               "OnlyAfterTheDiagrams", false, -1, 3,
                                               "Damaged file: the network timing plans come after the diagrams"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DisagreeingCountCase {
  const char* name;
  bool intersection;  // else the diagram
  size_t plans;
  const char* named;
};

class DiagramFileDisagreeingCounts : public DiagramFileTest,
                                     public ::testing::WithParamInterface<DisagreeingCountCase> {};

TEST_P(DiagramFileDisagreeingCounts, AreNotWritten) {
  const DisagreeingCountCase& c = GetParam();
  BuildGolden();
  if (c.intersection)
    Int(0, 2).TimingPlan.resize(c.plans);
  else
    Diagrams().At(0)->DiagramTimingPlan.resize(c.plans);
  QByteArray bytes;
  TDiagramLoadingParser parser;
  EXPECT_FALSE(WriteDiagramFileBytes(parser, bytes));
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_EQ(GetGlobalErrorCode(), 10001);
  const QString expected = QStringLiteral("The document is inconsistent: %1 holds %2 timing plans, the network 2.")
                               .arg(QString::fromUtf8(c.named))
                               .arg(c.plans);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().startsWith(expected)) << GetGlobalPlainErrorMsg().toStdString();
  // One diagram alone (clipboard, undo snapshot) is checked as well.
  TDiagramLoadingParser one;
  one.SetCurrentDiagram(Diagrams().At(0));
  TMemoryStream s;
  EXPECT_THROW(one.SaveNetworkInStream(false, s), EWriteError);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiagramFileDisagreeingCounts,
                         ::testing::Values(DisagreeingCountCase{"IntersectionWithMore", true, 3,
                                                                "intersection \"Elm & 2nd\" of diagram \"Elm Av\""},
                                           DisagreeingCountCase{"IntersectionWithFewer", true, 1,
                                                                "intersection \"Elm & 2nd\" of diagram \"Elm Av\""},
                                           DisagreeingCountCase{"DiagramWithFewer", false, 1, "diagram \"Elm Av\""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
