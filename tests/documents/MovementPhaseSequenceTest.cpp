// The phases a movement runs in sequence after its phase number are part of
// its stored record: a saved and reopened document, an undone edit and a
// pasted copy of the intersection keep them, byte for byte.
#include <gtest/gtest.h>

#include <memory>

#include "documents/NetworkClipboard.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "model/LinkIntersections.h"
#include "model/MovementSequences.h"
#include "tests/documents/SampleEditFixture.h"

namespace {

TMovementStaticRecord& movementOf(int diagram, int position, DirectionIndex d, MovementIndex m) {
  return IntersectPointer(diagram, position)->IntersectionParameters->Static.ApproachData[d].MovementData[m];
}

// The westbound through of the sample's second intersection runs phase 6,
// then 7 and 3.
void giveSequence() {
  TMovementStaticRecord& m = movementOf(0, 2, DILeft, Through);
  m.PhaseNumber = 6;
  m.SequencePhaseNumber[0] = 7;
  m.SequencePhaseNumber[1] = 3;
}

class MovementPhaseSequence : public SampleEditFixture {
 protected:
  void prepare() override { giveSequence(); }
};

}  // namespace

TEST_F(MovementPhaseSequence, SavedAndReopenedTheMovementRunsTheSamePhasesAndTheFileIsTheSame) {
  const QByteArray saved = WrittenDocumentBytes();
  ASSERT_NO_FATAL_FAILURE(reopen(saved));
  EXPECT_EQ(MovementPhases(movementOf(0, 2, DILeft, Through)), (std::vector<int>{6, 7, 3}));
  EXPECT_EQ(WrittenDocumentBytes(), saved);
}

TEST_F(MovementPhaseSequence, UndoingAnEditOrARemovalGivesTheSequenceBack) {
  const QByteArray before = WrittenDocumentBytes();
  IntersectionLink* n = IntersectPointer(0, 2);
  list_->Add(std::make_unique<TUndoEditIntersection>(0, n));
  TMovementStaticRecord& m = movementOf(0, 2, DILeft, Through);
  m.PhaseNumber = 2;
  m.SequencePhaseNumber[0] = m.SequencePhaseNumber[1] = 0;
  ASSERT_NE(WrittenDocumentBytes(), before);
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_EQ(WrittenDocumentBytes(), before);

  ASSERT_TRUE(RemoveIntersectionLink(Diagrams().At(0), IntersectPointer(0, 2), true));
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_EQ(MovementPhases(movementOf(0, 2, DILeft, Through)), (std::vector<int>{6, 7, 3}));
  EXPECT_EQ(WrittenDocumentBytes(), before);
}

TEST_F(MovementPhaseSequence, APastedCopyOfTheIntersectionRunsTheSamePhases) {
  ASSERT_TRUE(PasteCopyOfIntersection(0, 2, 3));
  EXPECT_EQ(MovementPhases(movementOf(0, 4, DILeft, Through)), (std::vector<int>{6, 7, 3}));
}
