// The preferences dialog's rules without its widgets: check-list bits,
// what an Apply rescales and repaints, the KML colour-bin grids and the
// agency title's format buttons.
#include <gtest/gtest.h>

#include "network/NetworkPainting.h"
#include "shell/PreferenceRules.h"

namespace {

TEST(PreferenceWarnings, ItemsMapToTheirBits) {
  // The list is not in bit order. Item 5 holds bit 13, so items 6 to 13 sit one bit lower than
  // their row (item 6 is bit 5, item 13 is bit 12), and item 14 is back on bit 14. Reordering the
  // check list without this mapping would make stored settings suppress other warnings.
  const int expected[kWarningItemCount] = {0, 1, 2, 3, 4, 13, 5, 6, 7, 8, 9, 10, 11, 12, 14};
  for (int item = 0; item < kWarningItemCount; ++item) {
    EXPECT_EQ(WarningBitOfItem(item), expected[item]) << item;
    // Unchecking one item sets exactly its bit; loading that shows only it unchecked.
    std::array<bool, kWarningItemCount> checks;
    // A check means the warning is shown, while a set bit means it is suppressed. Starting from
    // all checked therefore gives a word of zero, and the one box cleared below is the only source
    // of a bit.
    checks.fill(true);
    checks[size_t(item)] = false;
    const uint16_t bits = SuppressedWarningsFromChecks(checks);
    EXPECT_EQ(bits, 1u << expected[item]) << item;
    EXPECT_EQ(WarningChecks(bits), checks) << item;
  }
  // The empty braces make every element false, so all items are unchecked and bits 0 to 14 are set
  // together, which is 0x7FFF.
  std::array<bool, kWarningItemCount> all{};
  EXPECT_EQ(SuppressedWarningsFromChecks(all), 0x7FFF);
  // Bit 15 is unused: it shows no item and is dropped on storing.
  EXPECT_EQ(SuppressedWarningsFromChecks(WarningChecks(0x8000)), 0);
}

// Stores each check-list item alone and compares the whole record, so an item that wrote into a
// neighbour's bit or Boolean would fail as surely as one that wrote nothing.
TEST(PreferenceSummary, EveryItemStoresItsOwnBit) {
  struct Case {
    int item;
    uint32_t stats;
    uint8_t flags;
    int boolean;  // 0..2 the three Booleans, -1 none
  };
  // The first seven items follow no formula: 0 to 2 go to the three Booleans, 3 and 6 to bits 1
  // and 0 of SummaryFlags, and 4 and 5 to bits 0 and 1 of SummaryStatistics.
  std::vector<Case> cases = {{0, 0, 0, 0},        {1, 0, 0, 1},        {2, 0, 0, 2}, {3, 0, 2, -1},
                             {4, 1u << 0, 0, -1}, {5, 1u << 1, 0, -1}, {6, 0, 1, -1}};
  for (int item = 7; item < kSummaryItemCount; ++item) {
    // From item 7 on, the bit is the item less 3: item 7 gives bit 4 and item 17 gives bit 14.
    // Items 17 and 27 carry a second bit besides, so item 17 is expected as bits 14 and 2
    // together.
    uint32_t stats = 1u << (item - 3);
    if (item == 17) stats |= 1u << 2;  // median
    if (item == 27) stats |= 1u << 3;  // maximum
    cases.push_back({item, stats, 0, -1});
  }
  // Ties the table to the list's length. An item added to the dialog without a row here stops the
  // test before the loop.
  ASSERT_EQ(cases.size(), size_t(kSummaryItemCount));
  for (const Case& c : cases) {
    TTandDOptionsRecord r{};
    r.SummaryStatistics = 0xFFFFFFFF;  // storing starts from an empty set
    // Legend and ContentsLinks keep their defaults here. Both are stored inverted, so they must
    // default to checked; otherwise flags 4 and 8 would turn up in every expected SummaryFlags
    // value.
    SummaryChecks checks;
    checks.Items[size_t(c.item)] = true;
    StoreSummaryChecks(checks, r);
    EXPECT_EQ(r.SummaryStatistics, c.stats) << c.item;
    EXPECT_EQ(r.SummaryFlags, c.flags) << c.item;
    // Exactly one of the three Booleans is expected to be 1 for items 0 to 2. With -1 none of the
    // comparisons matches, so all three must be 0.
    EXPECT_EQ(r.IncludeDateRange, c.boolean == 0 ? 1 : 0) << c.item;
    EXPECT_EQ(r.IncludeDaysOfWeek, c.boolean == 1 ? 1 : 0) << c.item;
    EXPECT_EQ(r.IncludeStartTimeRange, c.boolean == 2 ? 1 : 0) << c.item;
    // Loading shows the one item again: bits 2 and 3 show nothing of their own.
    EXPECT_EQ(SummaryChecksFromRecord(r).Items, checks.Items) << c.item;
  }
}

// Covers what the single-item table cannot: clearing an item that owns two bits, reading those
// second bits on their own, and the two boxes whose stored bit means unchecked.
TEST(PreferenceSummary, MedianPairAndInvertedBoxes) {
  TTandDOptionsRecord r{};
  SummaryChecks checks;
  checks.Items[17] = true;
  StoreSummaryChecks(checks, r);
  EXPECT_EQ(r.SummaryStatistics, (1u << 14) | (1u << 2));
  // Unchecking has to take bit 2 away along with bit 14. A leftover bit 2 would be invisible in
  // the dialog, since loading shows no item for it.
  checks.Items[17] = false;
  StoreSummaryChecks(checks, r);
  EXPECT_EQ(r.SummaryStatistics, 0u);
  // A stored bit 2 or 3 alone checks nothing.
  r.SummaryStatistics = (1u << 2) | (1u << 3);
  const SummaryChecks loaded = SummaryChecksFromRecord(r);
  EXPECT_EQ(std::count(loaded.Items.begin(), loaded.Items.end(), true), 0);
  // The legend and contents-link boxes are stored inverted.
  checks = SummaryChecks{};
  checks.Legend = false;
  StoreSummaryChecks(checks, r);
  EXPECT_EQ(r.SummaryFlags, 4);
  // The same record is stored into again, so the expected 8 also proves that flag 4 from the
  // previous store is cleared and not merged with the new value.
  checks.Legend = true;
  checks.ContentsLinks = false;
  StoreSummaryChecks(checks, r);
  EXPECT_EQ(r.SummaryFlags, 8);
  EXPECT_FALSE(SummaryChecksFromRecord(r).ContentsLinks);
  EXPECT_TRUE(SummaryChecksFromRecord(r).Legend);
}

TEST(PreferenceColors, SchemesAndIcons) {
  const auto grey = SatFlowSchemeColors(SatFlowScheme::Grayscale);
  // The levels are 5/6 down to 1/6 of 255. The middle one is a half as well, 127.5 becoming 128.
  // Multiplying by 0x010101 copies a level into all three colour bytes: 213 is 0xD5 and gives
  // 0xD5D5D5, a grey whatever the byte order.
  const uint32_t levels[5] = {213, 170, 128, 85, 43};  // halves round up: 212.5 and 42.5
  for (int i = 0; i < 5; ++i) EXPECT_EQ(grey[size_t(i)], levels[i] * 0x010101u) << i;
  EXPECT_EQ(SatFlowSchemeColors(SatFlowScheme::Default),
            (std::array<TColor, 5>{0x00FFFF, 0x000080, 0x0000FF, 0xFFFF00, 0xFF0000}));
  EXPECT_EQ(SatFlowSchemeColors(SatFlowScheme::Rainbow),
            (std::array<TColor, 5>{0x00FFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x000000}));
  // The same frame of the other icon set.
  EXPECT_EQ(TripLogIconImageIndex(37, 47), 25);
  // The two sets lie 22 images apart (59 - 37). Choosing 37 moves image 47 down to 25, and
  // choosing 59 moves 25 up to 47. An image already in the chosen set, such as 59 under 59, stays
  // where it is, so applying the mapping twice does no harm.
  EXPECT_EQ(TripLogIconImageIndex(59, 25), 47);
  EXPECT_EQ(TripLogIconImageIndex(59, 59), 59);
}

TEST(PreferenceChangesTable, DecideRescalingAndRepainting) {
  using L = LayoutParamRecord;
  PreferenceRecords base;
  base.SetToDefaults();
  struct Case {
    const char* what;
    // Puts both copies into the state a rule depends on, such as splits shown or hidden; change
    // then edits the second copy only. Either may be null, meaning that the defaults are used or
    // that nothing is edited.
    std::function<void(PreferenceRecords&)> before;
    std::function<void(PreferenceRecords&)> change;
    bool v, h, newH;
  };
  // Most edits flip or increment the current value instead of setting a constant, so those rows
  // keep making a real change if a default is altered. Where a rule depends on another setting
  // there is a row for each side: split arrows matter to the horizontal text with splits shown and
  // not with splits hidden.
  const std::vector<Case> cases = {
      {"nothing", nullptr, nullptr, false, false, false},
      {"vertical standard scale newly checked", [](auto& p) { p.LayoutParams.StandardVScale = 0; },
       [](auto& p) { p.LayoutParams.StandardVScale = 1; }, true, false, false},
      {"vertical standard scale unchecked", [](auto& p) { p.LayoutParams.StandardVScale = 1; },
       [](auto& p) { p.LayoutParams.StandardVScale = 0; }, false, false, false},
      {"name label alone", nullptr,
       [](auto& p) { p.LayoutParams.setLabelIntersectName(!p.LayoutParams.LabelIntersectName()); }, false, false,
       false},
      {"name and ID labels together", nullptr,
       [](auto& p) {
         // Swapping the name label alone leaves the vertical text alone, as the row above expects.
         // Once the ID label changes in the same Apply, the vertical text counts as changed.
         p.LayoutParams.setLabelIntersectName(!p.LayoutParams.LabelIntersectName());
         p.LayoutParams.setLabelIntersectID(!p.LayoutParams.LabelIntersectID());
       },
       true, false, false},
      {"label lines", nullptr,
       [](auto& p) { p.LayoutParams.IntnNamesLines = uint16_t(p.LayoutParams.IntnNamesLines + 1); }, true, false,
       false},
      {"offset lines while offsets go elsewhere", [](auto& p) { p.LayoutParams.OffsetDisplay = 2; },
       [](auto& p) { p.LayoutParams.OffsetLines = uint16_t(p.LayoutParams.OffsetLines + 1); }, false, false, false},
      {"offset lines below the names", [](auto& p) { p.LayoutParams.OffsetDisplay = 1; },
       [](auto& p) { p.LayoutParams.OffsetLines = uint16_t(p.LayoutParams.OffsetLines + 1); }, true, false, false},
      {"offsets moved below the names", [](auto& p) { p.LayoutParams.OffsetDisplay = 0; },
       [](auto& p) { p.LayoutParams.OffsetDisplay = 1; }, true, false, false},
      {"distances switch", nullptr,
       [](auto& p) { p.LayoutParams.setFlag(L::ShowDistances, !p.LayoutParams.flag(L::ShowDistances)); }, true, false,
       false},
      {"splits switch", nullptr,
       [](auto& p) { p.LayoutParams.setFlag(L::ShowSplits, !p.LayoutParams.flag(L::ShowSplits)); }, false, true, false},
      {"split arrows with splits shown", [](auto& p) { p.LayoutParams.setFlag(L::ShowSplits, true); },
       [](auto& p) { p.LayoutParams.setShowSplitArrows(!p.LayoutParams.ShowSplitArrows()); }, false, true, false},
      {"split arrows with splits hidden", [](auto& p) { p.LayoutParams.setFlag(L::ShowSplits, false); },
       [](auto& p) { p.LayoutParams.setShowSplitArrows(!p.LayoutParams.ShowSplitArrows()); }, false, false, false},
      {"split unit with splits shown", [](auto& p) { p.LayoutParams.setFlag(L::ShowSplits, true); },
       [](auto& p) { p.UnitsOfMeasure.SplitUnit = p.UnitsOfMeasure.SplitUnit ? 0 : 1; }, false, true, false},
      {"time-mark labels with neither splits nor volumes",
       [](auto& p) {
         // Both switches must be off here. Time-mark labels affect the horizontal text only when
         // neither splits nor volumes are drawn; the next row shows splits and expects no change
         // from the same edit.
         p.LayoutParams.setFlag(L::ShowSplits, false);
         p.LayoutParams.setFlag(L::ShowVolumes, false);
       },
       [](auto& p) { p.LayoutParams.setFlag(L::ShowTimeMarkLabels, !p.LayoutParams.flag(L::ShowTimeMarkLabels)); },
       false, true, false},
      {"time-mark labels with splits shown", [](auto& p) { p.LayoutParams.setFlag(L::ShowSplits, true); },
       [](auto& p) { p.LayoutParams.setFlag(L::ShowTimeMarkLabels, !p.LayoutParams.flag(L::ShowTimeMarkLabels)); },
       false, false, false},
      {"volume arrows with volumes shown", [](auto& p) { p.LayoutParams.setFlag(L::ShowVolumes, true); },
       [](auto& p) { p.LayoutParams.setShowVolumeArrows(!p.LayoutParams.ShowVolumeArrows()); }, false, true, false},
      {"horizontal standard scale newly checked", [](auto& p) { p.LayoutParams.StandardHScale = 0; },
       [](auto& p) { p.LayoutParams.StandardHScale = 1; }, false, false, true},
  };
  for (const Case& c : cases) {
    PreferenceRecords before = base;
    // Calling an empty std::function throws, hence the tests for null. The copy into after has to
    // come once before has run, or the prepared state itself would be detected as a change.
    if (c.before) c.before(before);
    PreferenceRecords after = before;
    if (c.change) c.change(after);
    const PreferenceChanges got = DetectPreferenceChanges(before, after);
    EXPECT_EQ(got.VerticalText, c.v) << c.what;
    EXPECT_EQ(got.HorizontalText, c.h) << c.what;
    EXPECT_EQ(got.NewStandardHScale, c.newH) << c.what;
    // Rescale is expected to be the plain OR of the three results, so a kind of change added to
    // PreferenceChanges needs its own column here.
    EXPECT_EQ(got.Rescale(), c.v || c.h || c.newH) << c.what;
  }
  PreferenceRecords after = base;
  // Two unrelated edits in one Apply must each be reported, and the units left alone must stay
  // false, so that views without the changed unit are not repainted for nothing.
  after.LayoutParams.DriveRule = 1;
  after.UnitsOfMeasure.SpeedUnit = uint8_t(SpeedUnitIndex::kph);
  const PreferenceChanges units = DetectPreferenceChanges(base, after);
  EXPECT_TRUE(units.DriveRule);
  EXPECT_TRUE(units.SpeedUnit);
  EXPECT_FALSE(units.DistanceUnit || units.SplitUnit || units.OffsetUnit);
}

TEST(PreferenceChangesTable, NetworkViewRepaint) {
  struct Case {
    const char* what;
    PreferenceChanges changes;
    bool speedBins, stopBins;
    // The four values are, in order, speed-coloured points, stops, the approach display option and
    // offsets.
    NetworkViewShows shows;
    bool repaint;
  };
  PreferenceChanges speed;
  speed.SpeedUnit = true;
  PreferenceChanges distance;
  distance.DistanceUnit = true;
  PreferenceChanges split;
  split.SplitUnit = true;
  PreferenceChanges offset;
  offset.OffsetUnit = true;
  PreferenceChanges drive;
  drive.DriveRule = true;
  // A changed unit asks for a repaint only if the view shows a value in that unit: a new speed
  // unit matters to posted speeds but not to lanes or travel times. The drive rule repaints even a
  // view that shows nothing, and changed bins matter only to the points or stops they colour.
  const std::vector<Case> cases = {
      {"speed unit, posted speeds", speed, false, false, {false, false, naDisplayPostedSpeedLimit, false}, true},
      {"speed unit, bicycle speeds", speed, false, false, {false, false, naDisplayBicycleSpeed, false}, true},
      {"speed unit, lanes", speed, false, false, {false, false, naDisplayLanes, false}, false},
      {"speed unit, travel times", speed, false, false, {false, false, naDisplayDesignTravTime, false}, false},
      {"distance unit, distances", distance, false, false, {false, false, naDisplayDistances, false}, true},
      {"distance unit, splits", distance, false, false, {false, false, naDisplaySplits, false}, false},
      {"split unit, splits", split, false, false, {false, false, naDisplaySplits, false}, true},
      {"offset unit, offsets shown", offset, false, false, {false, false, naNone, true}, true},
      {"offset unit, no offsets", offset, false, false, {false, false, naNone, false}, false},
      {"drive rule", drive, false, false, {}, true},
      {"speed bins, coloured points", {}, true, false, {true, false, naNone, false}, true},
      {"speed bins, no coloured points", {}, true, false, {false, true, naNone, false}, false},
      {"stop bins, stops", {}, false, true, {false, true, naNone, false}, true},
      {"nothing changed", {}, false, false, {true, true, naDisplayDistances, true}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NetworkViewNeedsRepaint(c.changes, c.speedBins, c.stopBins, c.shows), c.repaint) << c.what;

  TNetworkStaticRecord network{};
  // The display options are a bit set indexed by the ndo constants. The stops bit is left clear so
  // that one of the three switches is seen to read false.
  network.NetworkDisplayOptions = uint16_t((1u << ndoSpeedColoredPoints) | (1u << ndoOffsets));
  network.ApproachDisplayOption = naDisplaySplits;
  const NetworkViewShows shows = NetworkViewShowsFrom(network);
  EXPECT_TRUE(shows.SpeedColoredPoints);
  EXPECT_FALSE(shows.Stops);
  EXPECT_TRUE(shows.Offsets);
  EXPECT_EQ(shows.Approach, naDisplaySplits);
}

TEST(PreferenceColorBins, ReadColorBinGridTable) {
  const QLocale c = QLocale::c();
  auto bins = [](std::initializer_list<std::pair<float, uint32_t>> list) {
    TTripLogColorBinArray a;
    // Only the bound and the colour matter to these tests; the other two fields of a bin stay
    // zero.
    for (auto [bound, color] : list) a.push_back({bound, color, 0, 0});
    return a;
  };
  struct Case {
    const char* what;
    TTripLogColorBinArray old;
    std::vector<ColorBinRow> rows;
    TTripLogColorBinArray expected;
    bool changed;
  };
  // A row whose text is empty or blank removes its bin: 5, blank, 10, 20 leaves three bins, and
  // the colours stay with their own bounds. Text that is no number keeps the row's old bound and
  // so is not a change by itself.
  const std::vector<Case> cases = {
      {"empty row dropped",
       bins({{5, 1}, {7, 2}, {10, 3}, {20, 4}}),
       {{"5", 1}, {" ", 2}, {"10", 3}, {"20", 4}},
       bins({{5, 1}, {10, 3}, {20, 4}}),
       true},
      {"nothing changed", bins({{5, 1}, {10, 2}}), {{"5", 1}, {"10", 2}}, bins({{5, 1}, {10, 2}}), false},
      // A row still showing its stored bound to three decimals keeps every digit.
      {"unedited finer bound", bins({{33.333332f, 1}}), {{"33.333", 1}}, bins({{33.333332f, 1}}), false},
      {"edited finer bound", bins({{33.333332f, 1}}), {{"33.334", 1}}, bins({{33.334f, 1}}), true},
      {"bound changed", bins({{5, 1}, {10, 2}}), {{"5", 1}, {"12.5", 2}}, bins({{5, 1}, {12.5f, 2}}), true},
      {"colour changed", bins({{5, 1}, {10, 2}}), {{"5", 1}, {"10", 9}}, bins({{5, 1}, {10, 9}}), true},
      {"longer", bins({{5, 1}}), {{"5", 1}, {"10", 2}}, bins({{5, 1}, {10, 2}}), true},
      {"abc keeps the bound", bins({{5, 1}, {10, 2}}), {{"5", 1}, {"abc", 2}}, bins({{5, 1}, {10, 2}}), false},
      // After a dropped row the row's own old bound, not the bin's at its new place.
      {"abc after a dropped row",
       bins({{5, 1}, {7, 2}, {10, 3}}),
       {{"5", 1}, {"", 2}, {"abc", 3}},
       bins({{5, 1}, {10, 3}}),
       true},
      // Every bound emptied: the exports still need a bin.
      {"all empty", bins({{5, 1}, {10, 2}}), {{"", 1}, {" ", 2}}, bins({{5, 1}, {10, 2}}), false},
  };
  for (const Case& k : cases) {
    // The array is both input and output: it enters with the stored bins, which supply the bounds
    // for unreadable or unedited rows, and leaves with the new ones. The return value tells
    // whether the two differ.
    TTripLogColorBinArray got = k.old;
    EXPECT_EQ(ReadColorBinGrid(k.rows, got, c), k.changed) << k.what;
    // A size mismatch must stop here, because the loop below indexes the expected bins by the size
    // of the result.
    ASSERT_EQ(got.size(), k.expected.size()) << k.what;
    for (size_t i = 0; i < got.size(); ++i) {
      // The floats are compared exactly on purpose. A tolerance would hide 33.333332 being cut to
      // the displayed 33.333.
      EXPECT_EQ(got[i].LowerBinBound, k.expected[i].LowerBinBound) << k.what << " " << i;
      EXPECT_EQ(got[i].IconColor, k.expected[i].IconColor) << k.what << " " << i;
    }
  }
  // The system locale's decimal comma.
  TTripLogColorBinArray german = bins({{1, 0}});
  EXPECT_TRUE(ReadColorBinGrid({{"2,5", 0}}, german, QLocale(QLocale::German)));
  EXPECT_EQ(german[0].LowerBinBound, 2.5f);
}

TEST(PreferenceColorBins, BoundsShowUpToThreeDecimals) {
  // Bounds are rounded to three places and trailing zeros are dropped, so 1234.5678 shows as
  // 1234.568 and 0.0004 as plain 0. No thousands separator appears at 10000.
  const std::pair<double, const char*> c[] = {
      {5, "5"}, {12.5, "12.5"}, {1234.5678, "1234.568"}, {0.0004, "0"}, {10000, "10000"}};
  for (auto [value, text] : c) EXPECT_EQ(FormatBinBound(value, QLocale::c()), QString::fromLatin1(text)) << value;
  // German would normally group this as 12.345,25. The text keeps the locale's decimal comma but
  // leaves the grouping out.
  EXPECT_EQ(FormatBinBound(12345.25, QLocale(QLocale::German)), QStringLiteral("12345,25"));
}

TEST(PreferenceColorBins, SpeedSettingsChanged) {
  struct Case {
    const char* what;
    // The values are the rule, the start speed and the user speed. The start speed counts under
    // rule 1 only, the user speed under rule 2 only, and under rule 0 neither does.
    LowSpeedSettings before, after;
    bool bins, changed;
  };
  // The speeds are held in mph, so a step of 0.001 km/h is 0.001 / 1.609344, about 0.00062 mph. A
  // looser comparison would throw such an edit away. Changed bins count whatever the rule and
  // speeds say.
  const std::vector<Case> cases = {
      {"start speed by 0.002 under rule 1", {1, 15, 0}, {1, 15.002, 0}, false, true},
      // One step of a km/h edit with three places: a change, not a rounding.
      {"start speed by 0.00062 under rule 1", {1, 15, 0}, {1, 15.00062, 0}, false, true},
      {"start speed as it was under rule 1", {1, 15, 0}, {1, 15, 0}, false, false},
      {"user speed by 0.00062 under rule 2", {2, 15, 3}, {2, 15, 3.00062}, false, true},
      {"start speed under rule 0", {0, 15, 0}, {0, 20, 0}, false, false},
      {"rule changed", {0, 15, 0}, {2, 15, 0}, false, true},
      {"user speed under rule 2", {2, 15, 3}, {2, 15, 4}, false, true},
      {"user speed under rule 1", {1, 15, 3}, {1, 15, 4}, false, false},
      {"bins changed", {0, 15, 0}, {0, 15, 0}, true, true},
  };
  for (const Case& c : cases) EXPECT_EQ(SpeedSettingsChanged(c.before, c.after, c.bins), c.changed) << c.what;
}

TEST(PreferenceTitle, FormatButtons) {
  struct Case {
    TitleFormat format;
    const char* selection;
    const char* result;
  };
  // Alignment replaces the style of a div already in the selection instead of nesting a second
  // one, and text before that div is kept. A line break goes after the selection, while the date
  // and time fields go before it. An empty selection still gets its pair of tags.
  const Case cases[] = {
      {TitleFormat::Bold, "abc", "<b>abc</b>"},
      {TitleFormat::Underline, "abc", "<ins>abc</ins>"},
      {TitleFormat::Superscript, "", "<sup></sup>"},
      {TitleFormat::Center, "abc", "<div style=\"text-align:center\">abc</div>"},
      {TitleFormat::Center, "<div style=\"text-align:left\">abc</div>", "<div style=\"text-align:center\">abc</div>"},
      {TitleFormat::Right, "x <div style=\"text-align:center\">abc</div>",
       "x <div style=\"text-align:right\">abc</div>"},
      {TitleFormat::LineBreak, "abc", "abc<br />"},
      {TitleFormat::Date, "abc", "&[Date]abc"},
      {TitleFormat::Time, "", "&[Time]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatTitleSelection(c.format, QString::fromUtf8(c.selection)), QString::fromUtf8(c.result))
        << c.selection;
  // The closing tag is made from the tag's name alone, without its attributes. A field such as
  // &[Date] is no element and yields an empty string.
  EXPECT_EQ(ClosingTitleTag(QStringLiteral("<div style=\"text-align:left\">")), QStringLiteral("</div>"));
  EXPECT_EQ(ClosingTitleTag(QStringLiteral("&[Date]")), QString());

  EXPECT_EQ(FormatTitleSelection(TitleFormat::GraphicsFile, QStringLiteral("T"), QStringLiteral("/home/a/logo.png")),
            QStringLiteral("T<img style=\"clear:left;\"\n src=\"file:///home/a/logo.png\"\n alt=\"The agency logo\" "
                           "longdesc=\"logo.png\" />"));
  // A quote in the name cannot end an attribute.
  const QString quoted = FormatTitleSelection(TitleFormat::GraphicsFile, QString(), QStringLiteral("/tmp/a\"b.png"));
  // The same quote needs two escapes: %22 inside the file URL and &quot; in the plain attribute
  // text.
  EXPECT_TRUE(quoted.contains(QStringLiteral("src=\"file:///tmp/a%22b.png\""))) << quoted.toStdString();
  EXPECT_TRUE(quoted.contains(QStringLiteral("longdesc=\"a&quot;b.png\""))) << quoted.toStdString();
  // No picture chosen: nothing changes.
  EXPECT_EQ(FormatTitleSelection(TitleFormat::GraphicsFile, QStringLiteral("T")), QStringLiteral("T"));
}

// Equal means the same when shown: a change of one shown step is a change.
TEST(PreferenceScaledValues, EqualOnlyWhenTheyShowTheSame) {
  // The limit follows the decimals shown. With four places 25.0 and 25.00004 both read 25.0000 and
  // are equal, while 25.0001 is one step away and differs. The float row makes sure that
  // single-precision storage of 0.1 does not count as an edit.
  struct Case {
    double a, b;
    int decimals;
    bool equal;
  } cases[] = {
      {25.0, 25.00004, 4, true},  {25.0, 25.0001, 4, false}, {25.0, 25.0002, 4, false},
      {3.0, 3.4, 0, true},        {3.0, 4.0, 0, false},      {10.0, 11.0, 0, false},
      {3.0, 3.1, 1, false},       {3.0, 3.04, 1, true},      {0.25, 0.251, 3, false},
      {float(0.1), 0.1, 3, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaledValuesEqual(c.a, c.b, c.decimals), c.equal) << c.a << " " << c.b << " " << c.decimals;
}

}  // namespace
