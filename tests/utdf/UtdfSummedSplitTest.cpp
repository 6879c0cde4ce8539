// A split the file gives in parts (maximum green, yellow and all-red, or a
// start and an end) is the split the Timing table writes whole: the same
// float, to the last bit. Summed in single precision 36.7 + 5.8 + 1.8 is
// 44.3000031, not the 44.2999992 that "44.3" reads as, so a signal opened
// from the combined file and merged with its own UTDF 2.1 set moved.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "tests/utdf/UtdfImportFixture.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

namespace summedsplit {

struct SummedSplit {
  const char* what;
  uint8_t flavor;
  bool maxGreenRead;  // the Phasing data had a MaxGreen record
  float cycle;
  const char *maxGreen, *yellow, *allRed, *start, *end;
  const char* whole;  // the split as the Timing table writes it
};

const SummedSplit kCases[] = {
    {"combined file, green + yellow + all-red", kUtdfCombinedFile, true, 145, "36.7", "5.8", "1.8", "", "", "44.3"},
    {"set without split cells, green + yellow + all-red", kUtdfSeparateFiles, false, 145, "36.7", "5.8", "1.8", "", "",
     "44.3"},
    {"set without split cells, end less start", kUtdfSeparateFiles, false, 90, "", "", "", "78.1", "87", "8.9"},
    {"set without split cells, end less start across the cycle's start", kUtdfSeparateFiles, false, 90, "", "", "",
     "78.1", "0", "11.9"},
    {"set without split cells, end less start", kUtdfSeparateFiles, false, 145, "", "", "", "13.7", "47.6", "33.9"},
};

float read(const char* cell) { return QString::fromLatin1(cell).toFloat(); }

// To the last bit a float holds.
std::string exactly(float v) { return QString::number(double(v), 'g', 9).toStdString(); }

class UtdfSummedSplit : public UtdfExchangeTest {};

TEST_F(UtdfSummedSplit, IsTheSplitTheTimingTableWritesWhole) {
  for (const SummedSplit& c : kCases) {
    SCOPED_TRACE(c.what);
    TUtdfUnitState& state = UtdfState();
    state.UtdfFileFlavor = c.flavor;
    state.UtdfSplitsSource = kUtdfMaximumGreen;
    state.UtdfGreenSourcesFound = c.maxGreenRead ? uint8_t(1u << kUtdfMaximumGreen) : uint8_t(0);
    TUtdfIntersection node(5);
    node.PhasingData.resize(2);
    TUtdfPhaseData& ph = node.PhasingData[1];
    ph.MaxGreen = read(c.maxGreen);
    ph.Yellow = read(c.yellow);
    ph.AllRed = read(c.allRed);
    ph.PhaseStart = read(c.start);
    ph.PhaseEnd = read(c.end);
    TUtdfTimingPlan plan;
    plan.CycleLength = c.cycle;
    node.TimingPlan.push_back(plan);
    bool skipped = true;
    EXPECT_EQ(exactly(node.GetSplit(0, 1, skipped)), exactly(read(c.whole)));
    EXPECT_FALSE(skipped);
    // The same split given whole is taken as it is.
    node.TimingPlan[0].Split = {0, read(c.whole)};
    EXPECT_EQ(exactly(node.GetSplit(0, 1, skipped)), exactly(read(c.whole)));
  }
}

}  // namespace summedsplit
