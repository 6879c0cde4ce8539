// The diagram parameters' values without the dialog: what is loaded from the
// records, what the limits say in the user's units, and what an apply writes.
#include <gtest/gtest.h>

#include <cstring>

#include "appbase/PreferenceRecords.h"
#include "diagram/ArterialDiagramParameters.h"
#include "diagram/DiagramSetup.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "tests/tools/SampleNetwork.h"

namespace {

// Each test starts from reset preferences and a cleared document holding one diagram, so values a
// test writes into route don't reach the next one.
class ArterialDiagramParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPreferences();
    samplenet::ClearDocument();
    route = samplenet::AddDiagram(QStringLiteral("Elm"), North);
  }
  void TearDown() override { samplenet::ClearDocument(); }
  TDiagramRoute* route = nullptr;
};

TEST_F(ArterialDiagramParametersTest, LoadingMapsTheStoredChoices) {
  struct Case {
    ArtOrientationIndex orientation;
    DirectionIndex forbidden;
    uint8_t bandSpeed;
    int orientationChoice;
    bool rightOneWay, leftOneWay;
    int bandSpeedChoice;
  } cases[] = {
      {OrRight, DIInto, 0, 0, false, false, 0},
      {North, DILeft, 1, 1, true, false, 1},
      {West, DIRight, 7, 4, false, true, 0},     // a band speed beyond the list: "Design Speed"
      {OrLeft, DIOutof, 1, 0, false, false, 1},  // not a compass direction: "Rightbound"
  };
  // All cases share one route, so each writes all three stored fields before loading; a field left
  // out would keep the previous case's value.
  for (const Case& c : cases) {
    route->ArterialParameters.ArterialWide.OrientationOfRight = c.orientation;
    route->ArterialParameters.ArterialWide.OneWayForbiddenDirection = c.forbidden;
    route->ArterialParameters.FlowVisibility[DIRight].FlowSpeedCategory = c.bandSpeed;
    const ArterialDiagramValues v = LoadArterialDiagramValues(*route);
    EXPECT_EQ(v.Orientation, c.orientationChoice) << int(c.orientation);
    // The record stores the forbidden direction, so the flag appears on the opposite side:
    // forbidding DILeft makes DIRight one-way. DIInto and DIOutof forbid neither side and leave
    // both flags false.
    EXPECT_EQ(v.OneWay[DIRight], c.rightOneWay) << int(c.forbidden);
    EXPECT_EQ(v.OneWay[DILeft], c.leftOneWay) << int(c.forbidden);
    EXPECT_EQ(v.BandSpeed[DIRight], c.bandSpeedChoice) << int(c.bandSpeed);
  }
}

TEST_F(ArterialDiagramParametersTest, LimitsAreReportedInTheShownUnits) {
  ArterialDiagramValues v = LoadArterialDiagramValues(*route);
  v.Type = PlatoonProgression;
  v.Height = 96;  // at the limit: in range
  v.Width = 10;
  v.TopMargin = v.LeftMargin = 1;
  v.VScale = 20;
  v.HScale = 400;
  v.FeetPerVehicle = 20;
  v.DispersionFactor = 0.35;
  v.DispersionTime = 10;
  v.MinimumExtentFt = 50;
  // The values in v stay in inches and feet; these factors convert only what the messages show.
  ArterialDiagramUnits metric;
  metric.SizeUnit = QStringLiteral("cm");
  metric.SizePerInch = 2.54;
  metric.DistanceUnit = QStringLiteral("meters");
  metric.DistancePerFoot = 0.3048;
  metric.VehicleLengthUnit = QStringLiteral("meters");
  metric.VehicleLengthPerFoot = 0.3048;
  EXPECT_TRUE(CheckArterialDiagramValues(v, metric).isEmpty());

  // Each value now lies below its lower limit. Height 0.4 is under 0.5 inch, shown as 0.5 * 2.54 =
  // 1.270 cm, and the extent 0.05 is under 0.1 foot, shown as 0.0305 meters.
  v.Height = 0.4;
  // This is feet per inch, so it is 0.01 * 0.3048 / 2.54 = 0.0012 meters/cm, below the 0.01 in the
  // message. The upper limit converts the same way: 100000 * 0.12 = 12000.
  v.HScale = 0.01;
  v.MinimumExtentFt = 0.05;
  EXPECT_EQ(CheckArterialDiagramValues(v, metric),
            QStringList({QStringLiteral("Height must be between 1.270 and 243.840 cm."),
                         QStringLiteral("The horizontal scale must be between 0.01 and 12000.00 meters/cm."),
                         QStringLiteral("Minimum Intersection Extent must be between 0.0305 and 304.8000 meters.")}));
  // Centred diagrams have no margins to check; time-location no horizontal scale.
  v.Height = 5;
  v.MinimumExtentFt = 50;
  v.CenterOnPage = true;
  v.TopMargin = 0;
  // HScale still holds the refused 0.01, so the empty result shows that this type skips that
  // check.
  v.Type = TimeLocation;
  EXPECT_TRUE(CheckArterialDiagramValues(v, metric).isEmpty());
}

TEST_F(ArterialDiagramParametersTest, NotesAreCutAtACharacterBoundary) {
  ArterialDiagramValues v = LoadArterialDiagramValues(*route);
  const QString notes = QString(40, QChar(0x00E9));  // 80 bytes of UTF-8
  v.Notes = notes;
  // The full text goes to DiagramNotes, while ShortNotes gets only what fits its byte limit. A
  // 32nd character would need 64 bytes, so the cut falls back to 31 whole ones.
  ApplyArterialDiagramValues(*route, v, {});
  EXPECT_EQ(route->DiagramNotes, notes);
  const QString shortNotes = route->ArterialParameters.ArterialWide.ShortNotes.get();
  EXPECT_EQ(shortNotes, QString(31, QChar(0x00E9)));  // 62 bytes: the 32nd would split
}

TEST_F(ArterialDiagramParametersTest, NewDiagramsTakeThePreferredFonts) {
  // This has to come before fresh is constructed, since the fonts are read straight after
  // construction with no call in between to fill them.
  InstallDiagramDrawing();
  FontRecord expected[kFontLocationCount];
  PreferredDiagramFonts(expected);
  TDiagramRoute fresh;
  for (int i = 0; i < kFontLocationCount; ++i) {
    EXPECT_EQ(fresh.CharacterFont[i].Name.get(), QStringLiteral("Arial")) << i;
    EXPECT_GT(fresh.CharacterFont[i].Size, 0) << i;
    // A byte comparison also covers whatever follows the end of the name and any padding, so both
    // records must be filled identically, not just hold equal fields.
    EXPECT_EQ(std::memcmp(&fresh.CharacterFont[i], &expected[i], sizeof(FontRecord)), 0) << i;
  }
}

}  // namespace
