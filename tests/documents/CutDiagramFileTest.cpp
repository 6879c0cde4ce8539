// The shipped sample cut short, as an interrupted copy or download leaves it:
// a cut anywhere inside the network records, a diagram's records or an
// intersection's records (at a chunk boundary too, where every chunk read
// is whole) is refused as damaged and leaves no diagram. Only a cut that
// falls between two whole groups leaves a stream no reader can tell from a
// shorter document, and is not judged here; nor is a cut before the first
// intersection's bands of the later speed categories, which leaves that
// intersection as a writer before those categories wrote it.
#include <gtest/gtest.h>

#include <QFile>
#include <cstring>
#include <set>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "tests/tools/SampleNetwork.h"

namespace {

QByteArray sampleBytes() {
  QFile f(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

// Where each chunk of the file begins, read from the bytes themselves, and
// the offsets at which one group (the network records, a diagram, an
// intersection) ends and the next begins.
struct FileChunks {
  std::vector<qsizetype> starts;
  std::set<qsizetype> groupEnds;
  qsizetype firstLaterBands = -1;
};

FileChunks chunksOf(const QByteArray& bytes) {
  FileChunks out;
  qsizetype p = kDiagramFileHeaderSize;
  int previousCategory = -1, previousSub = -1;
  while (p + qsizetype(sizeof(TStreamRecordHeader)) <= bytes.size()) {
    TStreamRecordHeader h;
    std::memcpy(&h, bytes.constData() + p, sizeof h);
    // A new group: another category, or an intersection's first chunk.
    const bool newGroup = h.RecordCategory != previousCategory || (h.RecordCategory == 6 && h.RecordSubCategory == 0) ||
                          (h.RecordCategory == 4 && h.RecordSubCategory == 0 && previousSub != 0);
    if (newGroup && previousCategory >= 0) out.groupEnds.insert(p);
    if (out.firstLaterBands < 0 && h.RecordCategory == 6 && h.RecordSubCategory == 13) out.firstLaterBands = p;
    out.starts.push_back(p);
    previousCategory = h.RecordCategory;
    previousSub = h.RecordSubCategory;
    p += qsizetype(sizeof h) + qsizetype(ChunkBodySize(h));
  }
  EXPECT_EQ(p, bytes.size()) << "the sample is a whole chunk stream";
  out.groupEnds.insert(bytes.size());
  return out;
}

class CutDiagramFile : public ::testing::Test {
 protected:
  void SetUp() override { samplenet::ClearDocument(); }
  void TearDown() override {
    samplenet::ClearDocument();
    ResetGlobalErrorStore();
  }
  RecordingMessageSink sink_;
  ScopedMessageSink scope_{&sink_};
};

TEST_F(CutDiagramFile, EveryCutInsideAGroupIsRefusedAsDamaged) {
  const QByteArray whole = sampleBytes();
  ASSERT_GT(whole.size(), 40000);
  const FileChunks chunks = chunksOf(whole);
  ASSERT_EQ(chunks.starts.size(), 590u);
  // 1 network group, 2 diagrams, 9 intersections.
  ASSERT_EQ(chunks.groupEnds.size(), 12u);

  // Every chunk boundary, and a cut every 40 bytes in between.
  std::set<qsizetype> cuts(chunks.starts.begin(), chunks.starts.end());
  for (qsizetype n = 40; n < whole.size(); n += 40) cuts.insert(n);
  int judged = 0;
  for (qsizetype n : cuts) {
    if (chunks.groupEnds.count(n) || n == chunks.firstLaterBands) continue;
    SCOPED_TRACE(n);
    samplenet::ClearDocument();
    ResetGlobalErrorStore();
    TDiagramLoadingParser parser;
    EXPECT_FALSE(ReadDiagramFileBytes(whole.left(n), parser)) << "a cut at byte " << n << " was read in part";
    EXPECT_EQ(GetGlobalErrorCode(), 10002);
    EXPECT_TRUE(GetGlobalPlainErrorMsg().startsWith(QStringLiteral("Damaged file")))
        << GetGlobalPlainErrorMsg().toStdString();
    ++judged;
    if (HasFailure()) return;
  }
  EXPECT_GT(judged, 1500);

  // The whole file still reads.
  samplenet::ClearDocument();
  TDiagramLoadingParser parser;
  ASSERT_TRUE(ReadDiagramFileBytes(whole, parser)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(Diagrams().Count(), 2);
}

}  // namespace
