// The phases of legs a UTDF import left out are kept in a chunk of their own
// in the intersection's group, written only by an intersection that holds
// some: every other file stays byte for byte as it was. A saved and reopened
// document, an undone edit or removal and a pasted copy of the intersection
// keep them, byte for byte; a newer writer's longer records read their known
// part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "documents/DiagramFile.h"
#include "documents/NetworkClipboard.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "model/LinkIntersections.h"
#include "tests/documents/SampleEditFixture.h"

namespace leftoutphasesstored {

TIntersectionParameters& storedParamsOf(int diagram, int position) {
  return *IntersectPointer(diagram, position)->IntersectionParameters;
}

// Two phases of left-out legs, every field set.
std::vector<TLeftOutPhaseRecord> someLeftOutPhases() {
  std::vector<TLeftOutPhaseRecord> out(2);
  for (size_t i = 0; i < out.size(); ++i) {
    TLeftOutPhaseRecord& k = out[i];
    const float f = float(i + 1);
    k.PhaseNumber = uint8_t(9 + i);
    k.Anchor = uint8_t(2 + 4 * i);
    k.Flags = uint8_t(i == 1 ? kLeftOutPhaseBeforeAnchor : 0);
    k.Barrier = uint8_t(2);
    k.Ring = uint8_t(1 + i);
    k.Reserved[0] = uint8_t(4 + i);  // kept as read
    k.Split = 12.5f * f;
    k.YellowTime = 3.5f + f;
    k.AllRedTime = 1.0f + f;
    k.MinimumSplit = 15 + f;
    k.MinimumGreen = 4 + f;
    k.WalkTime = 6 + f;
    k.FlashingDontWalkTime = 10 + f;
    k.ActuatedPhase.VehicleExtension = 2.5f + f;
    k.ActuatedPhase.Recall = f;
    k.ActuatedPhase.PedCalls = 20 + f;
    k.ActuatedPhase.DualEntry = 1;
    k.ActuatedPhase.Kept = 1;
  }
  return out;
}

bool sameRecords(const std::vector<TLeftOutPhaseRecord>& a, const std::vector<TLeftOutPhaseRecord>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TLeftOutPhaseRecord)) == 0;
}

// Where `with` holds a chunk of `chunk` bytes, headed (6, 17), more than
// `plain` and is otherwise the same; -1 when it does not.
qsizetype insertedAt(const QByteArray& with, const QByteArray& plain, qsizetype chunk) {
  if (with.size() != plain.size() + chunk) return -1;
  qsizetype first = 0;
  while (first < plain.size() && with[first] == plain[first]) ++first;
  // The bytes before the first difference may end the added chunk as well
  // as the chunk before it.
  for (qsizetype at = std::max<qsizetype>(0, first - chunk); at <= first; ++at)
    if (uint8_t(with[at]) == kStreamCategoryIntersection && uint8_t(with[at + 1]) == kIntSubLeftOutPhases &&
        with.left(at) + with.mid(at + chunk) == plain)
      return at;
  return -1;
}

class LeftOutPhasesStored : public SampleEditFixture {
 protected:
  void prepare() override {
    plain_ = WrittenDocumentBytes();
    storedParamsOf(0, 2).LeftOutPhase = someLeftOutPhases();
  }
  QByteArray plain_;  // the document as saved before it kept any
};

}  // namespace leftoutphasesstored

using namespace leftoutphasesstored;

// The saved file is the one without them with a single chunk (6, 17) of the
// two 64-byte records added after the rest of that intersection's group;
// reopened, the intersection keeps them and no other does, and it saves the
// same bytes again. Without them again, the file is the one before.
TEST_F(LeftOutPhasesStored, OnlyTheIntersectionKeepingThemWritesTheirChunkAndReopenedKeepsThem) {
  const QByteArray with = WrittenDocumentBytes();
  const std::vector<TLeftOutPhaseRecord> kept = storedParamsOf(0, 2).LeftOutPhase;
  const qsizetype chunk = 8 + 2 * qsizetype(sizeof(TLeftOutPhaseRecord));
  const qsizetype at = insertedAt(with, plain_, chunk);
  ASSERT_GE(at, 0) << "not one chunk added";
  const QByteArray header = with.mid(at, 8);
  ASSERT_EQ(header.size(), 8);
  EXPECT_EQ(uint8_t(header[0]), kStreamCategoryIntersection);
  EXPECT_EQ(uint8_t(header[1]), kIntSubLeftOutPhases);
  uint16_t count = 0;
  uint32_t size = 0;
  std::memcpy(&count, header.constData() + 2, 2);
  std::memcpy(&size, header.constData() + 4, 4);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size, sizeof(TLeftOutPhaseRecord));
  EXPECT_EQ(std::memcmp(with.constData() + at + 8, kept.data(), 2 * sizeof(TLeftOutPhaseRecord)), 0);
  // The next intersection's group starts right after it.
  ASSERT_GT(with.size(), at + chunk + 1);
  EXPECT_EQ(uint8_t(with[at + chunk]), kStreamCategoryIntersection);
  EXPECT_EQ(uint8_t(with[at + chunk + 1]), kIntSubStatic);

  ASSERT_NO_FATAL_FAILURE(reopen(with));
  EXPECT_TRUE(sameRecords(storedParamsOf(0, 2).LeftOutPhase, kept));
  EXPECT_TRUE(storedParamsOf(0, 1).LeftOutPhase.empty());
  EXPECT_TRUE(storedParamsOf(0, 3).LeftOutPhase.empty());
  EXPECT_EQ(WrittenDocumentBytes(), with);

  storedParamsOf(0, 2).LeftOutPhase.clear();
  EXPECT_EQ(WrittenDocumentBytes(), plain_);
}

// A newer writer's records of 70 bytes read their first 64; one without a
// phase number is none.
TEST_F(LeftOutPhasesStored, LongerRecordsReadTheirKnownPartAndRecordsWithoutAPhaseAreNone) {
  const QByteArray with = WrittenDocumentBytes();
  const std::vector<TLeftOutPhaseRecord> kept = storedParamsOf(0, 2).LeftOutPhase;
  const qsizetype known = qsizetype(sizeof(TLeftOutPhaseRecord));
  const qsizetype at = insertedAt(with, plain_, 8 + 2 * known);
  ASSERT_GE(at, 0);
  QByteArray longer = with.left(at);
  QByteArray header = with.mid(at, 8);
  const uint16_t three = 3;
  const uint32_t size = 70;
  std::memcpy(header.data() + 2, &three, 2);
  std::memcpy(header.data() + 4, &size, 4);
  longer += header;
  for (int k = 0; k < 2; ++k) longer += with.mid(at + 8 + k * known, known) + QByteArray(6, '\x5A');
  longer += QByteArray(70, '\0');  // a third record without a phase number
  longer += with.mid(at + 8 + 2 * known);

  ASSERT_NO_FATAL_FAILURE(reopen(longer));
  EXPECT_TRUE(sameRecords(storedParamsOf(0, 2).LeftOutPhase, kept));
  EXPECT_EQ(WrittenDocumentBytes(), with);
}

// An edit giving an intersection that kept none such phases, and one taking
// them from the one that kept them, are undone byte for byte; so is the
// removal of the intersection.
TEST_F(LeftOutPhasesStored, UndoingAnEditOrARemovalGivesThemBack) {
  const QByteArray before = WrittenDocumentBytes();
  list_->Add(std::make_unique<TUndoEditIntersection>(0, IntersectPointer(0, 3)));
  storedParamsOf(0, 3).LeftOutPhase = someLeftOutPhases();
  ASSERT_NE(WrittenDocumentBytes(), before);
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_TRUE(storedParamsOf(0, 3).LeftOutPhase.empty());
  EXPECT_EQ(WrittenDocumentBytes(), before);

  list_->Add(std::make_unique<TUndoEditIntersection>(0, IntersectPointer(0, 2)));
  storedParamsOf(0, 2).LeftOutPhase.clear();
  ASSERT_NE(WrittenDocumentBytes(), before);
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_EQ(WrittenDocumentBytes(), before);

  ASSERT_TRUE(RemoveIntersectionLink(Diagrams().At(0), IntersectPointer(0, 2), true));
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_TRUE(sameRecords(storedParamsOf(0, 2).LeftOutPhase, someLeftOutPhases()));
  EXPECT_EQ(WrittenDocumentBytes(), before);
}

TEST_F(LeftOutPhasesStored, APastedCopyOfTheIntersectionKeepsThem) {
  ASSERT_TRUE(PasteCopyOfIntersection(0, 2, 3));
  EXPECT_TRUE(sameRecords(storedParamsOf(0, 4).LeftOutPhase, someLeftOutPhases()));
}
