// The entry of one position measurement: degrees and minutes with hemisphere
// choices, the name cut to the record's 31 bytes, the elevation in the
// user's unit, and the hemispheres a new entry starts in.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <numbers>

#include "appbase/PreferenceRecords.h"
#include "gps/windows/GeographicPosForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"
#include "tests/model/ArteryFixture.h"

namespace {

constexpr double kEntryRadPerDeg = std::numbers::pi / 180;

TGPSPositionMeasurement entryRecord(double latDeg, double lonDeg, double alt = 0) {
  TGPSPositionMeasurement m;
  m.Name.set(QStringLiteral("corner"));
  m.Latitude = latDeg * kEntryRadPerDeg;
  m.Longitude = lonDeg * kEntryRadPerDeg;
  m.Altitude = alt;
  return m;
}

class GeographicPosFormTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetPreferences();
  }
};

}  // namespace

// Loading splits each angle into whole degrees and minutes with its
// hemisphere; reading back unchanged gives the same radians.
TEST_F(GeographicPosFormTest, LoadsAndReadsBackDegreesAndMinutes) {
  struct Case {
    double lat, lon;
    const char *ns, *ew;
    double latDeg, latMin, lonDeg, lonMin;
  };
  for (const Case& c :
       {Case{-33.5, 151.25, "South", "East", 33, 30, 151, 15}, Case{45.75, -122.6, "North", "West", 45, 45, 122, 36},
        Case{0, 0, "North", "East", 0, 0, 0, 0}}) {
    TGeographicPosForm f;
    f.SetGPSPositionMeasurement(entryRecord(c.lat, c.lon, 12.5));
    EXPECT_EQ(f.LatitudeSign->currentText(), QString::fromLatin1(c.ns)) << c.lat;
    EXPECT_EQ(f.LongitudeSign->currentText(), QString::fromLatin1(c.ew)) << c.lon;
    EXPECT_NEAR(f.LatitudeDeg->value(), c.latDeg, 1e-9);
    EXPECT_NEAR(f.LatitudeMin->value(), c.latMin, 1e-6);
    EXPECT_NEAR(f.LongitudeDeg->value(), c.lonDeg, 1e-9);
    EXPECT_NEAR(f.LongitudeMin->value(), c.lonMin, 1e-6);
    EXPECT_EQ(f.AddBtn->text(), QStringLiteral("&OK"));
    const TGPSPositionMeasurement back = f.GetGPSPositionMeasurement();
    EXPECT_NEAR(back.Latitude, c.lat * kEntryRadPerDeg, 1e-9);
    EXPECT_NEAR(back.Longitude, c.lon * kEntryRadPerDeg, 1e-9);
    EXPECT_NEAR(back.Altitude, 12.5, 0.05);
    EXPECT_EQ(back.Name.get(), QStringLiteral("corner"));
  }
}

// Decimal degrees with 0 minutes equal whole degrees with decimal minutes.
TEST_F(GeographicPosFormTest, DegreesAndMinutesAdd) {
  TGeographicPosForm a, b;
  a.LatitudeDeg->setValue(40.5);
  a.LatitudeMin->setValue(0);
  b.LatitudeDeg->setValue(40);
  b.LatitudeMin->setValue(30);
  EXPECT_NEAR(a.GetGPSPositionMeasurement().Latitude, 40.5 * kEntryRadPerDeg, 1e-12);
  EXPECT_NEAR(a.GetGPSPositionMeasurement().Latitude, b.GetGPSPositionMeasurement().Latitude, 1e-12);
  a.LatitudeSign->setCurrentIndex(1);
  EXPECT_NEAR(a.GetGPSPositionMeasurement().Latitude, -40.5 * kEntryRadPerDeg, 1e-12);
}

// The name edit takes 33 characters; the record keeps 31 bytes of them.
TEST_F(GeographicPosFormTest, NameIsCutToTheRecord) {
  TGeographicPosForm f;
  EXPECT_EQ(f.NameEdit->text(), QStringLiteral("Manually entered position"));
  f.NameEdit->setText(QString(40, QLatin1Char('a')));
  EXPECT_EQ(f.NameEdit->text().size(), 33);
  EXPECT_EQ(f.GetGPSPositionMeasurement().Name.get(), QString(31, QLatin1Char('a')));
}

// Stored metres are shown in the user's unit and labelled with it.
TEST_F(GeographicPosFormTest, ElevationInTheUsersUnit) {
  struct Case {
    DistUnitIndex unit;
    double shown;
  };
  for (const Case& c : {Case{DistUnitIndex::foot, 100 / 0.3048}, Case{DistUnitIndex::meter, 100}}) {
    Preferences().UnitsOfMeasure.DistanceUnit = uint8_t(c.unit);
    TGeographicPosForm f;
    f.SetGPSPositionMeasurement(entryRecord(1, 1, 100));
    EXPECT_NEAR(f.Elevation->value(), c.shown, 0.06) << int(c.unit);
    EXPECT_NEAR(f.GetGPSPositionMeasurement().Altitude, 100, 0.02);
  }
}

// A document whose measurements lie west and north starts new entries there;
// one measurement east of Greenwich, or south of the equator, moves them.
TEST_F(GeographicPosFormTest, HemispheresFollowTheDocument) {
  IntersectionLink* first = arterytest::Artery(East, 3)->FirstIntersect[0];
  first->IntersectionParameters->GPSPosition = {entryRecord(45, -122)};
  {
    TGeographicPosForm f;
    EXPECT_EQ(f.LongitudeSign->currentText(), QStringLiteral("West"));
    EXPECT_EQ(f.LatitudeSign->currentText(), QStringLiteral("North"));
  }
  first->NextIntersect[0]->IntersectionParameters->GPSPosition = {entryRecord(-1, 2)};
  TGeographicPosForm f;
  EXPECT_EQ(f.LongitudeSign->currentText(), QStringLiteral("East"));
  EXPECT_EQ(f.LatitudeSign->currentText(), QStringLiteral("South"));
}

// Degrees and minutes are each within their edit's range, yet together may
// pass the pole or the date line: OK then keeps the dialog open with a
// message naming the angle; anything up to 90 and 180 degrees is accepted,
// and a sum at the limit is stored as the limit itself.
TEST_F(GeographicPosFormTest, OKRefusesDegreesAndMinutesBeyondThePoleOrTheDateLine) {
  struct Case {
    bool latitude;
    double degrees, minutes;
    bool accepted;
  };
  const Case cases[] = {
      {true, 90, 0, true},      {true, 89, 60, true},     {true, 89.5, 30, true},   {true, 90, 59, false},
      {true, 90, 0.001, false}, {true, 89.5, 31, false},  {false, 180, 0, true},    {false, 179, 60, true},
      {false, 180, 59, false},  {false, 179.9, 7, false}, {false, 179.5, 30, true},
  };
  for (const Case& c : cases) {
    for (int sign : {0, 1}) {
      SCOPED_TRACE(testing::Message() << (c.latitude ? "latitude " : "longitude ") << c.degrees << " " << c.minutes
                                      << (sign ? " S/W" : " N/E"));
      RecordingMessageSink sink;
      ScopedMessageSink scope(&sink);
      TGeographicPosForm f;
      f.LatitudeDeg->setValue(42);
      f.LongitudeDeg->setValue(88);
      TScaledSpinEdit* deg = c.latitude ? f.LatitudeDeg : f.LongitudeDeg;
      TScaledSpinEdit* min = c.latitude ? f.LatitudeMin : f.LongitudeMin;
      (c.latitude ? f.LatitudeSign : f.LongitudeSign)->setCurrentIndex(sign);
      deg->setValue(c.degrees);
      min->setValue(c.minutes);
      ASSERT_EQ(deg->value(), c.degrees);
      ASSERT_EQ(min->value(), c.minutes);
      f.show();
      f.AddBtn->click();
      if (!c.accepted) {
        EXPECT_NE(f.result(), QDialog::Accepted);
        EXPECT_TRUE(f.isVisible());
        ASSERT_EQ(sink.asked.size(), 1u);
        EXPECT_TRUE(sink.asked[0].text.contains(c.latitude ? QStringLiteral("latitude") : QStringLiteral("longitude")))
            << sink.asked[0].text.toStdString();
        EXPECT_EQ(sink.asked[0].type, mtError);
        // Nothing was changed behind the user's back.
        EXPECT_EQ(min->value(), c.minutes);
        continue;
      }
      EXPECT_EQ(f.result(), QDialog::Accepted);
      EXPECT_TRUE(sink.asked.empty());
      const TGPSPositionMeasurement m = f.GetGPSPositionMeasurement();
      const double angle = std::fabs(c.latitude ? m.Latitude : m.Longitude);
      const double limit = c.latitude ? std::numbers::pi / 2 : std::numbers::pi;
      EXPECT_LE(angle, limit);
      EXPECT_NEAR(angle, (c.degrees + c.minutes / 60) * kEntryRadPerDeg, 1e-12);
      EXPECT_EQ(std::signbit(c.latitude ? m.Latitude : m.Longitude), sign == 1);
    }
  }
}

// A longitude read from a file as 0..360 degrees east is loaded as the same
// meridian within 180 degrees (the edits cannot show more), not cut to 180.
TEST_F(GeographicPosFormTest, LongitudeBeyondTheDateLineLoadsAsTheSameMeridian) {
  struct Case {
    double lon;
    const char* ew;
    double deg, min;
  };
  for (const Case& c : {Case{200.5, "West", 159, 30}, Case{359.75, "West", 0, 15}, Case{-190.25, "East", 169, 45},
                        Case{180, "East", 180, 0}}) {
    TGeographicPosForm f;
    f.SetGPSPositionMeasurement(entryRecord(42, c.lon));
    EXPECT_EQ(f.LongitudeSign->currentText(), QString::fromLatin1(c.ew)) << c.lon;
    EXPECT_NEAR(f.LongitudeDeg->value(), c.deg, 1e-9) << c.lon;
    EXPECT_NEAR(f.LongitudeMin->value(), c.min, 1e-6) << c.lon;
    const double back = f.GetGPSPositionMeasurement().Longitude / kEntryRadPerDeg;
    EXPECT_NEAR(std::remainder(back - c.lon, 360), 0, 1e-7) << c.lon;
  }
}
