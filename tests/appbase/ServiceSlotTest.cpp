// The slot a library keeps a service's implementation in: the null object
// until one is installed, back to it on nullptr or on the null object itself
// (what a scoped install restores), and its members listed with the start-up
// check as installed or not.
#include <gtest/gtest.h>

#include "appbase/HookSlots.h"
#include "appbase/ServiceSlot.h"

namespace {

struct IAnswers {
  virtual ~IAnswers() = default;
  virtual int Answer() { return -1; }  // null: -1
};
struct Real : IAnswers {
  explicit Real(int value) : value_(value) {}
  int Answer() override { return value_; }
  int value_;
};

struct IPure {
  virtual ~IPure() = default;
  virtual int Answer() = 0;
};
struct PureNull : IPure {
  int Answer() override { return 0; }
};

constinit TServiceSlot<IAnswers> g_answers;
[[maybe_unused]] const bool kAnswersListed = g_answers.Register("ISlotTestAnswers", {"Answer", "Other"});
constinit TServiceSlot<IPure, PureNull> g_pure;

std::vector<HookSlotState> listed(const char* owner) {
  for (const SlotSourceReport& s : AllSlotSources())
    if (s.Owner == QString::fromLatin1(owner)) return s.Slots;
  return {};
}

}  // namespace

TEST(ServiceSlot, TheNullObjectAnswersUntilAnImplementationIsInstalled) {
  EXPECT_FALSE(g_answers.Installed());
  EXPECT_EQ(g_answers.Get().Answer(), -1);
  EXPECT_EQ(g_pure.Get().Answer(), 0);
  Real seven(7), nine(9);
  g_answers.Set(&seven);
  EXPECT_TRUE(g_answers.Installed());
  EXPECT_EQ(&g_answers.Get(), &seven);
  g_answers.Set(&nine);
  EXPECT_EQ(g_answers.Get().Answer(), 9);
  g_answers.Set(nullptr);
  EXPECT_FALSE(g_answers.Installed());
  EXPECT_EQ(g_answers.Get().Answer(), -1);
}

// A scoped install remembers &Get() and sets it back: the null object itself
// must leave the slot not installed.
TEST(ServiceSlot, SettingTheNullObjectBackIsNotAnInstall) {
  IAnswers& null = g_answers.Get();
  Real seven(7);
  g_answers.Set(&seven);
  g_answers.Set(&null);
  EXPECT_FALSE(g_answers.Installed());
  EXPECT_EQ(&g_answers.Get(), &null);
}

TEST(ServiceSlot, TheCheckSeesEveryMemberAsTheSlotStands) {
  struct Case {
    bool install;
    bool expected;
  };
  Real seven(7);
  for (const Case c : {Case{false, false}, Case{true, true}, Case{false, false}}) {
    g_answers.Set(c.install ? &seven : nullptr);
    const std::vector<HookSlotState> members = listed("ISlotTestAnswers");
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].Name, QStringLiteral("ISlotTestAnswers.Answer"));
    EXPECT_EQ(members[1].Name, QStringLiteral("ISlotTestAnswers.Other"));
    for (const HookSlotState& s : members) EXPECT_EQ(s.Installed, c.expected) << qPrintable(s.Name);
  }
}
