// Cycle values a diagram file holds are checked as they are read, in every
// version, against the ranges the editors allow: a network cycle of 1e30,
// 0, -90 or NaN, an optimizer range up to 1e9 or an intersection's own cycle
// beyond the editor's maximum refuse the file as damaged (the drawing's cycle
// walks and the optimizer's search are sized by them), while a user cycle of
// 0 or below still reads as "not given".
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "appbase/ErrorMsgUtils.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "tests/documents/OldDiagramFixtures.h"
#include "tests/documents/ReadBytesFixture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class CycleValuesOnRead : public ReadBytesTest {
 protected:
  void expectDamaged(const char* what) {
    EXPECT_EQ(GetGlobalErrorCode(), 10002);
    EXPECT_TRUE(GetGlobalPlainErrorMsg().startsWith(QStringLiteral("Damaged file: ") + QString::fromLatin1(what)))
        << GetGlobalPlainErrorMsg().toStdString();
    // Nothing of the damaged value stays in the document.
    for (const TNetworkTimingPlanRecord& p : Doc().NetworkTimingPlan) {
      EXPECT_TRUE(p.CycleLength >= 1 && p.CycleLength <= 10000) << p.CycleLength;
      EXPECT_FALSE(p.MaxCycleLength > 9999);
    }
  }
};

// Network cycles out of range in the versions the program writes (14 and
// 13 to 10); the editor's limits themselves read.
TEST_F(CycleValuesOnRead, NetworkCycleOutsideTheEditorsRangeRefusesTheFile) {
  const int versions[] = {14, 13, 12, 11, 10};
  const float bad[] = {1e30f, 0.0f, -90.0f, kNaN, 0.5f, 10000.5f};
  const float good[] = {1.0f, 10000.0f, 95.5f};
  for (int version : versions) {
    for (float cycle : bad) {
      SCOPED_TRACE(testing::Message() << "version " << version << ", cycle " << cycle);
      ASSERT_NO_FATAL_FAILURE(LoadSampleDocument());
      Doc().currentTimingPlan().CycleLength = cycle;
      const QByteArray bytes = written(version);
      EXPECT_FALSE(open(bytes));
      expectDamaged("the cycle length of timing plan");
    }
    for (float cycle : good) {
      SCOPED_TRACE(testing::Message() << "version " << version << ", cycle " << cycle);
      ASSERT_NO_FATAL_FAILURE(LoadSampleDocument());
      Doc().currentTimingPlan().CycleLength = cycle;
      const QByteArray bytes = written(version);
      ASSERT_TRUE(open(bytes)) << GetGlobalPlainErrorMsg().toStdString();
      EXPECT_EQ(Doc().currentTimingPlan().CycleLength, cycle);
    }
  }
}

// The optimizer's cycle range: unset (0 or below) reads, the dialog's
// bounds read, beyond them the file is refused.
TEST_F(CycleValuesOnRead, OptimizerCycleRangeBeyondTheDialogsRefusesTheFile) {
  struct Case {
    float min, max;
    bool reads;
  } cases[] = {{0, 0, true},      {-1, -1, true},     {0.5f, 9999, true}, {60, 1e9f, false},
               {60, 1e6f, false}, {kNaN, 120, false}, {1e30f, 0, false},  {60, 10000, false}};
  for (int version : {14, 13, 12}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "version " << version << ", range " << c.min << " to " << c.max);
      ASSERT_NO_FATAL_FAILURE(LoadSampleDocument());
      Doc().currentTimingPlan().MinCycleLength = c.min;
      Doc().currentTimingPlan().MaxCycleLength = c.max;
      EXPECT_EQ(open(written(version)), c.reads) << GetGlobalPlainErrorMsg().toStdString();
      if (!c.reads) expectDamaged("the cycle length range of timing plan");
    }
  }
}

// An intersection's own cycle: 0 and below mean "not given" and read; one
// given beyond the editor's range, or not a number, refuses the file and
// leaves no such value in what was read.
TEST_F(CycleValuesOnRead, IntersectionsOwnCycleOutsideTheEditorsRangeRefusesTheFile) {
  struct Case {
    float cycle;
    bool reads;
  } cases[] = {{0, true},   {-90, true},    {0.9f, true},   {1, true},      {10000, true},
               {150, true}, {1e30f, false}, {10001, false}, {0.95f, false}, {kNaN, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycle);
    ASSERT_NO_FATAL_FAILURE(LoadSampleDocument());
    TIntersectionWideTimingPlanRecord& wide =
        Diagrams().At(0)->FirstIntersect[0]->NextIntersect[0]->IntersectionParameters->TimingPlan[0].IntersectionWide;
    wide.AdjustedCycle = UncoordinatedSpecifiedCL;
    wide.UserSpecifiedCycleLength = c.cycle;
    EXPECT_EQ(open(WrittenDocumentBytes()), c.reads) << GetGlobalPlainErrorMsg().toStdString();
    if (c.reads) continue;
    expectDamaged("an intersection's own cycle length");
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        for (const TIntersectTimingPlanRecord& p : n->IntersectionParameters->TimingPlan) {
          const float v = p.IntersectionWide.UserSpecifiedCycleLength;
          EXPECT_TRUE(v <= 0.9f || (v >= 1 && v <= 10000)) << v;
        }
  }
}

// The record-based fixtures of every layout (put together byte by byte):
// the cycle where each layout keeps it, patched.
TEST_F(CycleValuesOnRead, OlderLayoutsRefuseACycleOutOfRange) {
  struct Fixture {
    const char* name;
    QByteArray bytes;
  } fixtures[] = {{"v13", oldfix::stream13(13)}, {"v11", oldfix::stream13(11)}, {"v10", oldfix::file10()},
                  {"v9", oldfix::file9()},       {"v7", oldfix::file7(7)},      {"v4", oldfix::file4(4)}};
  const float cycle = oldfix::kCycle;
  const QByteArray cycleBytes(reinterpret_cast<const char*>(&cycle), sizeof cycle);
  auto patched = [&](QByteArray bytes, float value) {
    const qsizetype at = bytes.indexOf(cycleBytes);
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    ASSERT_GE(f.bytes.indexOf(cycleBytes), 0);
    // The patched place is the cycle: a legal value there is what is read.
    ASSERT_TRUE(open(patched(f.bytes, 90.0f))) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_EQ(Doc().currentTimingPlan().CycleLength, 90.0f);
    for (float bad : {1e30f, 0.0f, -90.0f, kNaN}) {
      SCOPED_TRACE(bad);
      EXPECT_FALSE(open(patched(f.bytes, bad)));
      expectDamaged("the cycle length of timing plan");
    }
  }
}

}  // namespace
