// The barrier and ring a UTDF file gave each phase of a controller running
// several nodes are kept in a chunk of the intersection's group, written
// only where held; reopened they come back byte for byte. Their codes steer
// how the controller's barriers are read, so a code out of range refuses
// the file as damaged rather than being dropped unseen.
#include <gtest/gtest.h>

#include <cstring>

#include "appbase/ErrorMsgUtils.h"
#include "documents/DiagramFile.h"
#include "tests/documents/SampleEditFixture.h"

namespace phasebarriersstored {

TIntersectionParameters& storedParamsOf(int diagram, int position) {
  return *IntersectPointer(diagram, position)->IntersectionParameters;
}

std::vector<TPhaseBarrierRecord> someCodes() {
  const uint8_t codes[][3] = {{1, 1, 1}, {2, 1, 1}, {5, 1, 2}, {6, 1, 2}, {4, 2, 1}, {8, 2, 2}};
  std::vector<TPhaseBarrierRecord> out;
  for (const auto& c : codes) {
    TPhaseBarrierRecord r;
    r.PhaseNumber = c[0];
    r.Barrier = c[1];
    r.Ring = c[2];
    out.push_back(r);
  }
  return out;
}

bool sameRecords(const std::vector<TPhaseBarrierRecord>& a, const std::vector<TPhaseBarrierRecord>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TPhaseBarrierRecord)) == 0;
}

class PhaseBarriersStored : public SampleEditFixture {
 protected:
  void prepare() override {
    plain_ = WrittenDocumentBytes();
    storedParamsOf(0, 2).FileBarrier = someCodes();
  }
  // Where the chunk starts in `with`, which holds it and otherwise is `plain_`.
  qsizetype chunkAt(const QByteArray& with, qsizetype chunk) const {
    if (with.size() != plain_.size() + chunk) return -1;
    qsizetype first = 0;
    while (first < plain_.size() && with[first] == plain_[first]) ++first;
    for (qsizetype at = std::max<qsizetype>(0, first - chunk); at <= first; ++at)
      if (uint8_t(with[at]) == kStreamCategoryIntersection && uint8_t(with[at + 1]) == kIntSubPhaseBarriers &&
          with.left(at) + with.mid(at + chunk) == plain_)
        return at;
    return -1;
  }
  QByteArray plain_;
};

}  // namespace phasebarriersstored

using namespace phasebarriersstored;

TEST_F(PhaseBarriersStored, OnlyTheIntersectionHoldingThemWritesThemAndReopenedKeepsThem) {
  const QByteArray with = WrittenDocumentBytes();
  const std::vector<TPhaseBarrierRecord> kept = storedParamsOf(0, 2).FileBarrier;
  const qsizetype chunk = 8 + qsizetype(kept.size() * sizeof(TPhaseBarrierRecord));
  const qsizetype at = chunkAt(with, chunk);
  ASSERT_GE(at, 0) << "not one chunk added";
  EXPECT_EQ(std::memcmp(with.constData() + at + 8, kept.data(), kept.size() * sizeof(TPhaseBarrierRecord)), 0);

  ASSERT_NO_FATAL_FAILURE(reopen(with));
  EXPECT_TRUE(sameRecords(storedParamsOf(0, 2).FileBarrier, kept));
  EXPECT_TRUE(storedParamsOf(0, 1).FileBarrier.empty());
  EXPECT_TRUE(storedParamsOf(0, 3).FileBarrier.empty());
  EXPECT_EQ(WrittenDocumentBytes(), with);

  storedParamsOf(0, 2).FileBarrier.clear();
  EXPECT_EQ(WrittenDocumentBytes(), plain_);
}

// A record without a phase is none; a barrier or ring of 0 or beyond one
// digit refuses the file with where it lies.
TEST_F(PhaseBarriersStored, CodesOutOfRangeRefuseTheFileAsDamaged) {
  const QByteArray with = WrittenDocumentBytes();
  const std::vector<TPhaseBarrierRecord> kept = storedParamsOf(0, 2).FileBarrier;
  const qsizetype chunk = 8 + qsizetype(kept.size() * sizeof(TPhaseBarrierRecord));
  const qsizetype at = chunkAt(with, chunk);
  ASSERT_GE(at, 0);
  const qsizetype third = at + 8 + 2 * qsizetype(sizeof(TPhaseBarrierRecord));

  QByteArray noPhase = with;
  noPhase[third] = '\0';
  ASSERT_NO_FATAL_FAILURE(reopen(noPhase));
  std::vector<TPhaseBarrierRecord> without = kept;
  without.erase(without.begin() + 2);
  EXPECT_TRUE(sameRecords(storedParamsOf(0, 2).FileBarrier, without));

  struct Case {
    int field;  // 1 barrier, 2 ring
    uint8_t value;
  } cases[] = {{1, 0}, {1, 10}, {1, 255}, {2, 0}, {2, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << " = " << int(c.value));
    QByteArray bad = with;
    bad[third + c.field] = char(c.value);
    samplenet::ClearDocument();
    ResetGlobalErrorStore();
    TDiagramLoadingParser parser;
    EXPECT_FALSE(ReadDiagramFileBytes(bad, parser));
    EXPECT_TRUE(GetGlobalPlainErrorMsg().startsWith(QStringLiteral("Damaged file: phase 5 of an intersection")))
        << GetGlobalPlainErrorMsg().toStdString();
  }
}
