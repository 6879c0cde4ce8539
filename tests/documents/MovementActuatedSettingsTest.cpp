// The actuated settings a movement keeps for its phases (from a UTDF file)
// and the controller bytes of a plan are part of the stored records: a
// saved and reopened document, an undone edit or removal and a pasted copy
// of the intersection keep them, byte for byte.
#include <gtest/gtest.h>

#include <memory>

#include "documents/NetworkClipboard.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "model/LinkIntersections.h"
#include "tests/documents/SampleEditFixture.h"

namespace {

TIntersectionParameters& paramsOf(int diagram, int position) {
  return *IntersectPointer(diagram, position)->IntersectionParameters;
}

// The westbound through of the sample's second intersection keeps the
// settings of its phase and of one it runs in sequence; its first plan the
// controller's bytes.
void giveSettings() {
  TMovementStaticRecord& m = paramsOf(0, 2).Static.ApproachData[DILeft].MovementData[Through];
  m.SequencePhaseNumber[0] = 7;
  TActuatedPhaseStaticRecord& own = m.ActuatedPhase[0];
  own.VehicleExtension = 2.5f;
  own.MinGap = 0.2f;
  own.Recall = 3;
  own.PedCalls = 14;
  own.DualEntry = 1;
  own.InhibitMax = 1;
  own.Kept = 1;
  m.ActuatedPhase[1].TimeBeforeReduce = 10;
  m.ActuatedPhase[1].Kept = 1;
  TIntersectionWideTimingPlanRecord& w = paramsOf(0, 2).TimingPlan[0].IntersectionWide;
  w.UtdfLockTimings = 1;
  w.UtdfMaster = 1;
  w.UtdfYield = 2;
}

void expectSettings(const TIntersectionParameters& p) {
  const TMovementStaticRecord& m = p.Static.ApproachData[DILeft].MovementData[Through];
  EXPECT_EQ(m.ActuatedPhase[0].Kept, 1);
  EXPECT_FLOAT_EQ(m.ActuatedPhase[0].VehicleExtension, 2.5f);
  EXPECT_FLOAT_EQ(m.ActuatedPhase[0].PedCalls, 14.0f);
  EXPECT_EQ(m.ActuatedPhase[0].DualEntry, 1);
  EXPECT_EQ(m.ActuatedPhase[1].Kept, 1);
  EXPECT_FLOAT_EQ(m.ActuatedPhase[1].TimeBeforeReduce, 10.0f);
  EXPECT_EQ(p.TimingPlan[0].IntersectionWide.UtdfMaster, 1);
  EXPECT_EQ(p.TimingPlan[0].IntersectionWide.UtdfYield, 2);
}

class MovementActuatedSettings : public SampleEditFixture {
 protected:
  void prepare() override { giveSettings(); }
};

}  // namespace

TEST_F(MovementActuatedSettings, SavedAndReopenedTheSettingsAndTheFileAreTheSame) {
  const QByteArray saved = WrittenDocumentBytes();
  ASSERT_NO_FATAL_FAILURE(reopen(saved));
  expectSettings(paramsOf(0, 2));
  EXPECT_EQ(WrittenDocumentBytes(), saved);
}

TEST_F(MovementActuatedSettings, UndoingAnEditOrARemovalGivesTheSettingsBack) {
  const QByteArray before = WrittenDocumentBytes();
  list_->Add(std::make_unique<TUndoEditIntersection>(0, IntersectPointer(0, 2)));
  TIntersectionParameters& p = paramsOf(0, 2);
  for (TActuatedPhaseStaticRecord& q : p.Static.ApproachData[DILeft].MovementData[Through].ActuatedPhase) q.Clear();
  p.TimingPlan[0].IntersectionWide.UtdfMaster = 0;
  ASSERT_NE(WrittenDocumentBytes(), before);
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_EQ(WrittenDocumentBytes(), before);

  ASSERT_TRUE(RemoveIntersectionLink(Diagrams().At(0), IntersectPointer(0, 2), true));
  ASSERT_TRUE(list_->UndoLastOperation());
  expectSettings(paramsOf(0, 2));
  EXPECT_EQ(WrittenDocumentBytes(), before);
}

TEST_F(MovementActuatedSettings, APastedCopyOfTheIntersectionKeepsTheSettings) {
  ASSERT_TRUE(PasteCopyOfIntersection(0, 2, 3));
  expectSettings(paramsOf(0, 4));
}
