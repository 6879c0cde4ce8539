/*
 * Checks which key is opened for reading when settings may lie under the current version, the one
 * before it or a former product key. The parameterised test turns each FallbackCase into a new
 * memory store, runs OpenRegistryKeyReadOnlyWithData on it and compares the result, the open state
 * and the path. Separate tests cover a key that was open beforehand, the global store, and the
 * arithmetic of PreviousVersionKey. The cases share nothing but constant names, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "appbase/RegistryFallback.h"
#include "platform/Registry.h"

namespace {

// The leading backslash makes these paths absolute. PreviousVersionKey turns the first into the
// second; the third follows a different pattern and cannot be reached by lowering a number.
const QString kCurrent = QStringLiteral("\\Software\\Corvanta Software\\Corvanta\\11.0");
const QString kPrevious = QStringLiteral("\\Software\\Corvanta Software\\Corvanta\\10.0");
const QString kFormer = QStringLiteral("\\Software\\Halvetor\\Version 8.0");

struct KeySetup {
  QString key;
  // An empty list still creates the key. A key without the value and a missing key lead to
  // different results.
  QStringList values;  // value names present in the key
};

struct FallbackCase {
  // Becomes part of the test's name, so it must be unique and consist of letters, digits and
  // underscores.
  const char* name;
  std::vector<KeySetup> keys;
  // Appended below the version key; when empty, the version key itself is opened.
  QString subFolder;
  QString dataName;
  bool expectedResult;
  QString expectedKey;  // "" when no key is to be open
};

class RegistryFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(RegistryFallback, OpensTheKeyToReadFrom) {
  const FallbackCase& c = GetParam();
  auto store = makeMemorySettingsStore();
  for (const KeySetup& k : c.keys) {
    store->createKey(k.key);
    // The content is irrelevant, since the cases differ only in which names are present.
    for (const QString& v : k.values) store->setValue(k.key, v, RegValue{RegValueType::Binary, "x", 0});
  }
  TRegistry reg(store.get());
  EXPECT_EQ(OpenRegistryKeyReadOnlyWithData(reg, c.subFolder, c.dataName), c.expectedResult);
  EXPECT_EQ(reg.IsOpen(), !c.expectedKey.isEmpty());
  EXPECT_EQ(reg.CurrentPath(), c.expectedKey);
  // The read-only state is checked just for an open key, as some cases expect none.
  if (reg.IsOpen()) {
    EXPECT_TRUE(reg.ReadOnly());
  }
}

const QString kUnits = QStringLiteral("UnitsOfMeasure");
const QString kDesktop = QStringLiteral("Desktop");
const QString kColumns = QStringLiteral("TripLogListColumns");

// Together the cases fix this order: the current key if it holds the value, then the previous key
// if it exists, even without the value, then the former one on the same terms, and last the
// current key without the value. With a subfolder, the key including that subfolder must exist, so
// a bare version key does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryFallback,
    ::testing::Values(
        FallbackCase{"CurrentHoldsValue",
                     {{kCurrent, {kUnits}}, {kPrevious, {kUnits}}, {kFormer, {kUnits}}},
                     {},
                     kUnits,
                     true,
                     kCurrent},
        FallbackCase{
            "CurrentLacksValuePreviousHoldsIt", {{kCurrent, {}}, {kPrevious, {kUnits}}}, {}, kUnits, true, kPrevious},
        FallbackCase{
            "CurrentLacksValuePreviousLacksItToo", {{kCurrent, {}}, {kPrevious, {}}}, {}, kUnits, true, kPrevious},
        FallbackCase{"PreviousWithoutValueBeatsFormerWithIt",
                     {{kCurrent, {}}, {kPrevious, {}}, {kFormer, {kUnits}}},
                     {},
                     kUnits,
                     true,
                     kPrevious},
        FallbackCase{"OnlyFormerProductKey", {{kFormer, {kUnits}}}, {}, kUnits, true, kFormer},
        FallbackCase{"OnlyFormerProductKeyWithSubFolder",
                     {{kFormer + QStringLiteral("\\Desktop"), {kColumns}}},
                     kDesktop,
                     kColumns,
                     true,
                     kFormer + QStringLiteral("\\Desktop")},
        FallbackCase{"PreviousLacksSubFolderSoFormerIsTried",
                     {{kPrevious, {kUnits}}, {kFormer + QStringLiteral("\\Desktop"), {}}},
                     kDesktop,
                     kColumns,
                     true,
                     kFormer + QStringLiteral("\\Desktop")},
        FallbackCase{"SubFolderOfCurrentHoldsValue",
                     {{kCurrent + QStringLiteral("\\Desktop"), {kColumns}},
                      {kPrevious + QStringLiteral("\\Desktop"), {kColumns}}},
                     kDesktop,
                     kColumns,
                     true,
                     kCurrent + QStringLiteral("\\Desktop")},
        FallbackCase{"NothingAtAll", {}, {}, kUnits, false, {}},
        FallbackCase{"OnlyUnrelatedKeys",
                     {{QStringLiteral("\\Software\\Other"), {kUnits}}, {kCurrent, {}}},
                     kDesktop,
                     kColumns,
                     false,
                     {}},
        FallbackCase{"CurrentWithoutValueNoOlderKey", {{kCurrent, {}}}, {}, kUnits, true, kCurrent},
        FallbackCase{
            "NamesCompareCaseInsensitively",
            {{QStringLiteral("\\SOFTWARE\\corvanta software\\CORVANTA\\11.0"), {QStringLiteral("unitsofmeasure")}},
             {kPrevious, {kUnits}}},
            {},
            kUnits,
            true,
            kCurrent}),
    [](const auto& info) { return std::string(info.param.name); });

// On failure the caller is left with no open key, so later reads cannot come from the key it had
// open before.
TEST(RegistryFallbackState, FalseClosesAKeyTheCallerHadOpen) {
  auto store = makeMemorySettingsStore();
  store->createKey(QStringLiteral("Elsewhere"));
  TRegistry reg(store.get());
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Elsewhere"), false));
  EXPECT_FALSE(OpenRegistryKeyReadOnlyWithData(reg, {}, kUnits));
  EXPECT_FALSE(reg.IsOpen());
}

TEST(RegistryFallbackState, UsesTheGlobalStoreByDefault) {
  // The store comes first so that it outlives both the scope that makes it global and the
  // TRegistry that uses it.
  auto store = makeMemorySettingsStore();
  store->setValue(kPrevious, kUnits, RegValue{RegValueType::Binary, QByteArray(8, '\1'), 0});
  ScopedSettingsStore scope(store.get());
  TRegistry reg;
  ASSERT_TRUE(OpenRegistryKeyReadOnlyWithData(reg, {}, kUnits));
  EXPECT_EQ(reg.GetDataSize(kUnits), 8);
}

// The number is lowered as a whole and the part after the dot is kept, so 100.2 gives 99.2. The
// result is empty when the number is already 0, when there is no dot, or when the text before the
// dot is not a number, as in "v.1".
TEST(PreviousVersionKey, LowersTheMajorNumberBeforeTheLastDot) {
  struct Case {
    QString key;
    QString expected;
  } cases[] = {
      {kCurrent, kPrevious},
      {QStringLiteral("\\Software\\Corvanta Software\\Corvanta\\10.0"),
       QStringLiteral("\\Software\\Corvanta Software\\Corvanta\\9.0")},  // across a decade, not "1/.0"
      {QStringLiteral("\\Software\\P\\100.2"), QStringLiteral("\\Software\\P\\99.2")},
      {QStringLiteral("\\Software\\P\\1.5"), QStringLiteral("\\Software\\P\\0.5")},
      {QStringLiteral("\\Software\\P\\0.0"), QString()},
      {QStringLiteral("\\Software\\P\\Current"), QString()},
      {QStringLiteral("\\Software\\P\\v.1"), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(PreviousVersionKey(c.key), c.expected) << qPrintable(c.key);
}

}  // namespace
