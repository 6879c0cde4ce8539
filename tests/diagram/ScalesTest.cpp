// Standard scales, scale resets and synchronisation, margins and unit texts.
#include <gtest/gtest.h>

#include "diagram/Scales.h"
#include "model/IntersectionLink.h"
#include "tests/diagram/DiagramFixture.h"

using namespace drawtest;

namespace {
// Checks the diagram scaling routines against hand-computed results, from rounding to standard
// scales up to the texts shown for scales, distances and speeds. Most tests change the shared
// preferences, build a small diagram through the fixture, call a routine and compare the value it
// wrote or returned. The text rows and label room checked first are what the reset routines
// subtract from the diagram's height and width before dividing. Later steps within a test often
// build on the scales and flags left by earlier ones, so their order matters.
class ScalesTest : public ::testing::Test, public DrawingTest {};
}  // namespace

// n := round_half_even(|scale / power| + 0.5), 7..9 -> the next power of ten;
// the mantissa is taken as the decimal number it stands for (0.3 / 0.1 is 3).
TEST_F(ScalesTest, ChooseStandardScale) {
  struct Case {
    double in, out;
  } cases[] = {
      {0.45, 0.5},   {1.2, 2},     {6.6, 10},    {9.2, 10},  {3, 4},       {5, 6},     {10, 20},
      {100, 200},    {1000, 2000}, {1, 1},       {2, 2},     {4, 4},       {6, 6},     {0.1, 0.1},
      {0.3, 0.4},    {0.5, 0.6},   {30, 40},     {500, 600}, {254.8, 300}, {37.2, 40}, {-3, -4},
      {-0.45, -0.5}, {-1.2, -2},   {1e-5, 1e-5}, {7.5, 10},  {0.07, 0.1},
  };
  // Ties decide the exact mantissas: 3 gives 3.5 and rounds to the even 4, while 2 gives 2.5 and
  // stays 2. For 6.6 the sum 7.1 rounds to 7, which moves up to 10.
  for (const Case& c : cases) {
    double s = c.in;
    ChooseStandardScale(s);
    EXPECT_DOUBLE_EQ(s, c.out) << c.in;
    // Float input needs its own check: 0.1f widened to double lies slightly above 0.1, and a
    // mantissa just over 1 would round to 2 and give 0.2 instead of 0.1.
    float f = float(c.in);
    ChooseStandardScale(f);
    EXPECT_FLOAT_EQ(f, float(c.out)) << c.in;
  }
}

TEST_F(ScalesTest, PowerOfTenOfZeroOrNonFiniteValues) {
  for (double v : {0.0, std::nan(""), HUGE_VAL}) {
    // Both outputs start at 7, so the zeros expected below must have been written by the call.
    int e = 7;
    double p = 7;
    GetClosestPowerOfTen(e, p, v);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(p, 0);
    double s = v;
    ChooseStandardScale(s);
    if (std::isfinite(v))
      EXPECT_EQ(s, 0);
    else
      EXPECT_FALSE(std::isfinite(s));
  }
  int e = 0;
  double p = 0;
  // The power carries the sign of the value while the exponent comes from its magnitude: 250 lies
  // between 100 and 1000, hence 2 and -100.
  GetClosestPowerOfTen(e, p, -250);
  EXPECT_EQ(e, 2);
  EXPECT_EQ(p, -100);
  GetClosestPowerOfTen(e, p, 0.5);  // l < 0: one below the integer part
  EXPECT_EQ(e, -1);
  EXPECT_DOUBLE_EQ(p, 0.1);
  // The logarithm of 1 is 0, yet it also goes one below. The mantissa is then 10, and 10.5 rounds
  // to the even 10, so 1 stays 1 whereas 10, with mantissa 1, becomes 20.
  GetClosestPowerOfTen(e, p, 1);
  EXPECT_EQ(e, -1);
}

TEST_F(ScalesTest, TextRowsAndAxisHeight) {
  LayoutParamRecord& l = Preferences().LayoutParams;
  // Each kind of row gets a different line count, so the totals reveal which kinds were counted.
  // Only the names rows count at first.
  l.IntnNamesLines = 2;
  l.OffsetLines = 1;
  l.DistanceLines = 3;
  l.TravelTimeLines = 4;
  l.CycleLengthLines = 5;
  EXPECT_EQ(TextRowsBelowDiagram(l), 2);
  l.setLabelIntersectName(false);
  EXPECT_EQ(TextRowsBelowDiagram(l), 2) << "the ID still labels the names rows";
  l.setLabelIntersectID(false);
  EXPECT_EQ(TextRowsBelowDiagram(l), 0);
  l.OffsetDisplay = 1;
  l.setFlag(LayoutParamRecord::ShowDistances, true);
  l.setFlag(LayoutParamRecord::ShowTravelTimes, true);
  l.setFlag(LayoutParamRecord::ShowCycleLengths, true);
  EXPECT_EQ(TextRowsBelowDiagram(l), 1 + 3 + 4 + 5);
  l.OffsetDisplay = 2;  // next to the reference points: no row
  EXPECT_EQ(TextRowsBelowDiagram(l), 3 + 4 + 5);

  PlainLayout();
  TDiagramRoute* r = SmallDiagram();
  // 6 - 12/48 - 2 x 9/48.
  EXPECT_DOUBLE_EQ(NonTextSpaceHeight(r->DiagramTimingPlan[0], r->CharacterFont), 5.375);
  // The text takes 0.625 inches, so a height of 0.5 would leave -0.125; the routine returns 6.5
  // instead of a negative height.
  r->DiagramTimingPlan[0].Height = 0.5;
  EXPECT_DOUBLE_EQ(NonTextSpaceHeight(r->DiagramTimingPlan[0], r->CharacterFont), 6.5);
  r->DiagramTimingPlan[0].Height = 0.625;  // exactly no room
  EXPECT_DOUBLE_EQ(NonTextSpaceHeight(r->DiagramTimingPlan[0], r->CharacterFont), 6.5);
}

TEST_F(ScalesTest, LabelRoom) {
  TDiagramRoute* r = SmallDiagram();
  EXPECT_DOUBLE_EQ(HorizontalTextSpace(*r, r->CharacterFont), 0.075);

  LayoutParamRecord& l = Preferences().LayoutParams;
  l.setFlag(LayoutParamRecord::ShowSplits, true);
  const double plain = HorizontalTextSpace(*r, r->CharacterFont);
  // The split label must add more than 0.1 inch to the 0.075 that is kept even without labels.
  EXPECT_GT(plain, 0.075 + 0.1);
  l.setFlag(LayoutParamRecord::ShowMinimumSplits, true);
  // Minimum splits add a second label of the same width, but the 0.075 base counts once: 0.3 for
  // one label would become 0.525 for two.
  EXPECT_DOUBLE_EQ(HorizontalTextSpace(*r, r->CharacterFont), 2 * plain - 0.075);
  l.setFlag(LayoutParamRecord::ShowMinimumSplits, false);
  // Longer sample labels take more room.
  l.SplitsLabel = 2;
  l.setFlag(LayoutParamRecord::ShowSplitUnits, true);
  EXPECT_GT(HorizontalTextSpace(*r, r->CharacterFont), plain);
  // A larger split font takes more room.
  l.SplitsLabel = 0;
  l.setFlag(LayoutParamRecord::ShowSplitUnits, false);
  r->CharacterFont[FLSplit].Size *= 2;
  // Only the label part grows with the font, so the base is taken off before scaling. The factor
  // 1.8 leaves slack below an exact doubling.
  EXPECT_GT(HorizontalTextSpace(*r, r->CharacterFont), 1.8 * (plain - 0.075) + 0.075);

  // Time-mark labels only: never below 0.075; a vertical scale of 0 does not
  // divide by zero.
  PlainLayout();
  Preferences().LayoutParams.setFlag(LayoutParamRecord::ShowTimeMarkLabels, true);
  Preferences().LayoutParams.SecondsPerMark = 10;
  const double marks = HorizontalTextSpace(*r, r->CharacterFont);
  EXPECT_GE(marks, 0.075);
  r->DiagramTimingPlan[0].VScale = 0;
  EXPECT_TRUE(std::isfinite(HorizontalTextSpace(*r, r->CharacterFont)));
}

TEST_F(ScalesTest, ResetHScale) {
  TDiagramRoute* r = SmallDiagram();  // distances after the first: 800 + 1200
  // Cleared first, so that the flag checked below can only come from this reset.
  r->DgmState = 0;
  ResetHScale(*r, r->CharacterFont, r->DiagramStatic);
  // Label room is taken off both sides: 2000 feet over 7.85 inches is about 254.8 feet per inch.
  EXPECT_FLOAT_EQ(r->DiagramStatic.HScale, float(2000 / (8 - 2 * 0.075)));
  EXPECT_TRUE(r->DgmState & kDgmStateLayoutChanged);

  Preferences().LayoutParams.StandardHScale = 1;
  ResetHScale(*r, r->CharacterFont, r->DiagramStatic);
  EXPECT_FLOAT_EQ(r->DiagramStatic.HScale, 300);  // 254.8 -> 3 x 100

  // Unchanged: labels wider than the diagram, no distance, no intersection.
  r->DiagramStatic.Width = 0.1f;
  // A width of 0.1 less 0.15 of label room is negative, so the previous scale stays.
  ResetHScale(*r, r->CharacterFont, r->DiagramStatic);
  EXPECT_FLOAT_EQ(r->DiagramStatic.HScale, 300);
  // A single intersection has no distance after the first, so there is nothing to fit; neither the
  // scale nor the state flags may change.
  TDiagramRoute* one = SmallDiagram(1);
  one->DgmState = 0;
  ResetHScale(*one, one->CharacterFont, one->DiagramStatic);
  EXPECT_FLOAT_EQ(one->DiagramStatic.HScale, 400);
  EXPECT_EQ(one->DgmState, 0);
  TDiagramRoute* none = SmallDiagram(0);
  ResetHScale(*none, none->CharacterFont, none->DiagramStatic);
  EXPECT_FLOAT_EQ(none->DiagramStatic.HScale, 400);
}

TEST_F(ScalesTest, ResetVScaleAndFirstDistance) {
  TDiagramRoute* r = SmallDiagram();
  TDiagramTimingPlanRecord& plan = r->DiagramTimingPlan[0];
  plan.AutoVScale = AV2Cycles;
  ResetVScale(plan, r->CharacterFont, 100);
  // Two cycles of 100 seconds over 5.375 inches give about 37.2 seconds per inch.
  EXPECT_FLOAT_EQ(plan.VScale, float(2 * 100 / 5.375));
  plan.AutoVScale = AV5Cycles;
  Preferences().LayoutParams.StandardVScale = 1;
  ResetVScale(plan, r->CharacterFont, 100);
  EXPECT_FLOAT_EQ(plan.VScale, 100);  // 93.0 -> 1 x 100
  ResetVScale(plan, r->CharacterFont, 0);
  EXPECT_FLOAT_EQ(plan.VScale, 100) << "a cycle of 0 keeps the scale";

  ResetFirstDistance(*r);
  // The label room is converted to feet by the horizontal scale: 0.075 inch at 400 feet per inch
  // puts the first intersection at 30 feet.
  EXPECT_FLOAT_EQ(r->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance, 0.075f * 400);

  // The installed hooks reach the same routines.
  InstallScalesInDiagramRoutes();
  // Standard scales must be off here, or 37.2 would be rounded to 40.
  Preferences().LayoutParams.StandardVScale = 0;
  plan.AutoVScale = AV2Cycles;
  // Stops the test if the hooks are absent, since the calls below go through them.
  ASSERT_TRUE(DiagramScalesInstalled());
  const std::optional<float> vscale = DiagramScales().ResetVScale(*r, 0, 100);
  ASSERT_TRUE(vscale.has_value());
  EXPECT_FLOAT_EQ(*vscale, float(200 / 5.375));
  EXPECT_DOUBLE_EQ(DiagramScales().HorizontalTextSpace(*r), 0.075);
  EXPECT_DOUBLE_EQ(DiagramScales().HeaderFooterHeightInches(), 0);
  PlantLogos([](int anchor, TAgencyLogo& logo) {
    logo.LogoParameters.HeightInches = anchor == 2 ? 0.75f : 0.5f;
    if (anchor == 5) logo.LogoParameters.LogoOptions = kLogoHidden;
  });
  // The total is 1.25, one height of 0.75 plus one of 0.5, so the logo heights are not simply all
  // added up.
  EXPECT_DOUBLE_EQ(DiagramScales().HeaderFooterHeightInches(), 0.75 + 0.5);
}

TEST_F(ScalesTest, SynchronizeTheScales) {
  TDiagramRoute* a = SmallDiagram();
  samplenet::SetTimingPlans({{"A", 100.0f}, {"B", 90.0f}});
  // Gives the first diagram an entry for the second timing plan, copied from its first, because
  // index 1 is used below.
  for (auto* route : {a}) route->DiagramTimingPlan.resize(2, a->DiagramTimingPlan[0]);
  TDiagramRoute* b = samplenet::AddDiagram(QStringLiteral("B"), North);
  TDiagramRoute* c = samplenet::AddDiagram(QStringLiteral("C"), North);
  samplenet::AddIntersection(b, QStringLiteral("B1"), 1, 100, 30, 30);
  samplenet::AddIntersection(c, QStringLiteral("C1"), 2, 100, 30, 30);
  a->DiagramStatic.HScale = 400;
  b->DiagramStatic.HScale = 600;
  c->DiagramStatic.HScale = 600;
  // The largest scale belongs to c in plan 0 but to b in plan 1, so mixing up the plans would
  // show.
  a->DiagramTimingPlan[0].VScale = 50;
  b->DiagramTimingPlan[0].VScale = 20;
  c->DiagramTimingPlan[0].VScale = 70;
  a->DiagramTimingPlan[1].VScale = 10;
  b->DiagramTimingPlan[1].VScale = 30;
  c->DiagramTimingPlan[1].VScale = 25;
  for (auto* r : {a, b, c}) r->DgmState = 0;
  DocumentContext& doc = DocumentContext::instance();

  // Nothing synchronised: nothing changes.
  SynchronizeTheScales(nullptr);
  EXPECT_FLOAT_EQ(a->DiagramStatic.HScale, 400);
  EXPECT_FLOAT_EQ(a->DiagramTimingPlan[0].VScale, 50);

  // Largest horizontal scale, the first of equals (b); a changed and gets its
  // first distance from the label room.
  doc.NetworkStatic.SyncHScales = 1;
  doc.NetworkTimingPlan[1].SyncVScales = 1;
  SynchronizeTheScales(nullptr);
  for (auto* r : {a, b, c}) EXPECT_FLOAT_EQ(r->DiagramStatic.HScale, 600);
  EXPECT_FLOAT_EQ(a->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance, 0.075f * 600);
  EXPECT_TRUE(a->DgmState & kDgmStateLayoutChanged);
  EXPECT_FALSE(b->DgmState & kDgmStateLayoutChanged);
  // The reference diagram is not touched: its first distance stays 100 instead of becoming 0.075 x
  // 600 = 45.
  EXPECT_FLOAT_EQ(b->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance, 100);
  // Only plan 1 synchronises its vertical scales, to its largest (b).
  EXPECT_FLOAT_EQ(a->DiagramTimingPlan[0].VScale, 50);
  EXPECT_FLOAT_EQ(c->DiagramTimingPlan[0].VScale, 70);
  for (auto* r : {a, b, c}) EXPECT_FLOAT_EQ(r->DiagramTimingPlan[1].VScale, 30);

  // A given diagram is the reference.
  doc.NetworkTimingPlan[0].SyncVScales = 1;
  // The given diagram wins even though its 50 is smaller than the 70 of c.
  SynchronizeTheScales(a);
  for (auto* r : {a, b, c}) EXPECT_FLOAT_EQ(r->DiagramTimingPlan[0].VScale, 50);
  a->DiagramStatic.HScale = 250;
  SynchronizeTheScales(a);
  for (auto* r : {a, b, c}) EXPECT_FLOAT_EQ(r->DiagramStatic.HScale, 250);
}

TEST_F(ScalesTest, CenteringMargins) {
  TDiagramRoute* r = SmallDiagram();  // 8 x 6 inches
  double left = -1, top = -1;
  Preferences().LayoutParams.Orientation = 0;
  GetCenteringMargins(*r, left, top);
  // The margins are half the space left on an 8.5 by 11 page: (8.5 - 8) / 2 and (11 - 6) / 2.
  EXPECT_DOUBLE_EQ(left, 0.25);
  EXPECT_DOUBLE_EQ(top, 2.5);
  struct SmallPagePrinter : IDiagramPrinterServices {
    bool PageSize(double& w, double& h) override {
      w = 7;
      h = 5;
      return true;
    }
  } printer;
  // The printer is a local object, so the pointer must be reset before the test returns or later
  // calls would use a dead object.
  SetDiagramPrinterServices(&printer);
  GetCenteringMargins(*r, left, top);
  SetDiagramPrinterServices(nullptr);
  // A 7 by 5 page is an inch too small each way; the margins stop at 0 rather than becoming -0.5.
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
}

TEST_F(ScalesTest, DistanceTexts) {
  struct Case {
    uint8_t unit;
    QString full, abbreviated;
  } cases[] = {
      {0, "1320 feet", "1320 ft"},           {1, "440 yards", "440 yd"},
      {2, "0.2500 miles", "0.2500 mi"},      {3, "402 meters", "402 m"},
      {4, "0.4023 kilometers", "0.4023 km"},
  };
  // 1320 feet is a quarter mile. Feet, yards and meters are shown as whole numbers, miles and
  // kilometers with four decimals. A first argument of 0 gives the full unit name, 10 the short
  // one.
  for (const Case& c : cases) {
    Preferences().UnitsOfMeasure.DistanceUnit = c.unit;
    QString s;
    GetDistanceString(0, s, 1320);
    EXPECT_EQ(s, c.full);
    GetDistanceString(10, s, 1320);
    EXPECT_EQ(s, c.abbreviated);
  }
}

TEST_F(ScalesTest, SpeedTexts) {
  struct Case {
    uint8_t unit;
    double mph;
    QString text;
  } cases[] = {
      {2, 30, "30 mph"},   {2, 30.5, "30.5 mph"}, {2, 30.04, "30 mph"}, {2, 30.05, "30.1 mph"}, {0, 30, "44 f/s"},
      {1, 30, "14.7 y/s"}, {3, 30, "13.4 m/s"},   {4, 30, "48.3 kph"},  {2, 0, "0 mph"},
  };
  // Speeds are converted from mph and shown with at most one decimal, and a zero decimal is
  // dropped: 30.04 becomes 30, and 30 mph is 44 f/s.
  for (const Case& c : cases) {
    Preferences().UnitsOfMeasure.SpeedUnit = c.unit;
    QString s;
    GetSpeedString(s, c.mph);
    EXPECT_EQ(s, c.text) << c.mph;
  }
}

TEST_F(ScalesTest, ScaleTexts) {
  TDiagramTimingPlanRecord plan;
  plan.VScale = 50;
  TDiagramStaticRecord st;
  st.HScale = 400;
  QString v, h;
  VerticalScaleString(plan, v);
  HorizontalScaleString(st, h);
  EXPECT_EQ(v, "50.00 seconds/inch");
  EXPECT_EQ(h, "400.00 feet/inch");
  Preferences().UnitsOfMeasure.DiagramSizeUnit = 1;
  Preferences().UnitsOfMeasure.DistanceUnit = 3;
  VerticalScaleString(plan, v);
  HorizontalScaleString(st, h);
  // Per centimeter the value is divided by 2.54: 50 / 2.54 = 19.69. The distance unit affects only
  // the horizontal text.
  EXPECT_EQ(v, "19.69 seconds/cm");
  EXPECT_EQ(h, "48.00 meters/cm");  // 400 ft = 121.92 m per inch
  st.TypeOfDiagram = TimeLocation;
  HorizontalScaleString(st, h);
  // The string still held the previous text, so the call must clear it for this diagram type.
  EXPECT_TRUE(h.isEmpty());
}
