// What a user reads of a trip log in lists and hints: the "(imported) "
// mark, notes, durations, start times in three time zones, the point and
// stop texts, visibility in plans, and the runs and directions of the travel
// time and delay list.
#include <gtest/gtest.h>

#include <memory>

#include "appbase/PreferenceRecords.h"
#include "diagram/Scales.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "tests/model/LocalTimeZones.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogTexts.h"

namespace {

constexpr double kTextsTestDay = 86400.0;

std::unique_ptr<TTripLog> textsTestLog(TTripLogSourceIndex source, TDigitalSignatureStatus status) {
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(QStringLiteral("Drive A"));
  log->Header.TripLogSource = source;
  log->DigitalSignatureStatus = status;
  return log;
}

class TripLogTexts : public ::testing::Test {
 protected:
  void SetUp() override { ResetPreferences(); }
  void TearDown() override {
    ResetPreferences();
    TripLogCollection().Clear();
    Diagrams().Clear();
    DocumentContext::instance().reset();
  }
};

}  // namespace

// Only a valid signature of a verifiable source vouches for it. An unsigned
// text import is marked until the warning about unverifiable sources is
// switched off; a recorded trip log never is, even with an invalid
// signature, and a verified import with a valid one is not.
TEST_F(TripLogTexts, ImportedMarkFollowsSourceSignatureAndWarning) {
  struct Case {
    TTripLogSourceIndex source;
    TDigitalSignatureStatus status;
    bool verified;
    bool marked;
  };
  const Case cases[] = {
      {TLUnverifiedTableFileImport, DSNotSigned, false, true},
      {TLUnverifiedNmeaFileImport, DSValid, false, true},
      {TLRecorded, DSInvalid, false, false},
      {TLRecorded, DSNotSigned, false, false},
      {TLVerifiedTableFileImport, DSInvalid, false, true},
      {TLVerifiedGpxFileImport, DSValid, true, false},
      {TLPrerecordedDownload, DSInvalid, false, true},
  };
  for (const Case& c : cases) {
    auto log = textsTestLog(c.source, c.status);
    EXPECT_EQ(log->IsSourceVerified(), c.verified) << int(c.source) << " " << int(c.status);
    EXPECT_EQ(log->GetDisplayName(), c.marked ? QStringLiteral("(imported) Drive A") : QStringLiteral("Drive A"))
        << int(c.source);
  }
  Preferences().DesktopParams.setShowWarning(SWUnverifiableTripLogs, false);
  EXPECT_EQ(textsTestLog(TLUnverifiedTableFileImport, DSNotSigned)->GetDisplayName(), QStringLiteral("Drive A"));
}

TEST_F(TripLogTexts, DurationNotesAndVisibility) {
  auto log = textsTestLog(TLRecorded, DSValid);
  EXPECT_EQ(log->GetDurationString(), QStringLiteral("0"));
  TTripLogPoint p{};
  log->Points.push_back(p);
  p.RelativeTime = float(25 * 3600 / kTextsTestDay);
  log->Points.push_back(p);
  EXPECT_EQ(log->GetDurationString(), QStringLiteral("25:00:00"));

  EXPECT_EQ(log->GetDisplayNotes(), QString());
  log->Notes = QByteArray("Rain & <fog>\r\n\r\nslow \"lane\"\nend");
  EXPECT_EQ(log->GetDisplayNotes(), QStringLiteral("<br />Rain &amp; &lt;fog&gt;<br />slow &quot;lane&quot;<br />end"));

  log->Header.IsVisibleInPlan = TPSelected;
  for (int plan = 0; plan < 4; ++plan) EXPECT_FALSE(log->IsVisibleInTimingPlan(plan));
  log->Header.IsVisibleInPlan = TPAll;
  EXPECT_TRUE(log->IsVisibleInTimingPlan(3));
}

TEST_F(TripLogTexts, ColorOfTypeOrSpecial) {
  auto log = textsTestLog(TLRecorded, DSValid);
  log->Header.TripLogType = TLAfter;
  EXPECT_EQ(log->GetColor(), Preferences().DiagramColors[DATripLogAfter]);
  log->Header.DisplayOptions = DOSpecialColor;
  log->Header.SpecialColor = 0x00123456;
  EXPECT_EQ(log->GetColor(), 0x00123456u);
}

class TripLogTextsZones : public ::testing::TestWithParam<const char*>, protected localzones::InZone {
 protected:
  TripLogTextsZones() : InZone(GetParam()) {}
  void TearDown() override { TripLogCollection().Clear(); }
};

// The start time and the point texts are shown in local time; the point
// text follows its pattern with the notes, type, period, point number,
// seconds, local time of day and speed.
TEST_P(TripLogTextsZones, StartTimeAndPointTextInLocalTime) {
  ASSERT_NO_FATAL_FAILURE(expectProcessFollowsTheZone());
  auto log = textsTestLog(TLRecorded, DSValid);
  log->Header.StartTime = utcOf(2026, 6, 15, 8, 30, 0);
  log->Header.TripLogType = TLBefore;
  log->Header.TripLogPeriod = 2;
  TTripLogPoint p{};
  log->Points.push_back(p);
  p.RelativeTime = float(12.5 / kTextsTestDay);
  p.Speed = 0.44704f * 30;
  log->Points.push_back(p);
  const TDateTime local = localzones::toDateTime(instantOf(2026, 6, 15, 8, 30, 0));
  EXPECT_EQ(log->GetStartingTimeString(true), FormatDateTime(QStringLiteral("dddd ddddd tt"), local));
  EXPECT_EQ(log->GetStartingTimeString(false), FormatDateTime(QStringLiteral("c"), local).toLower());
  EXPECT_NEAR(LocalStartTime(*log), local, 1e-8);

  QString header, label;
  log->GetTripLogPointText(1, header, label);
  EXPECT_EQ(header, QStringLiteral("Trip Log \"Drive A\""));
  const QString timeOfDay = FormatDateTime(QStringLiteral("tt"), local + 12.5 / kTextsTestDay).toLower();
  const SpeedUnitIndex unit = ModelPreferences().Values().SpeedUnit;
  const QString speed = QString::asprintf("%.1f ", 30 * SpeedFactorOf(unit)) + SpeedUnitAbbreviation(unit);
  EXPECT_EQ(label, QStringLiteral("\"Before\" type\rAM-period, Started %1\rPoint #2, at 12.5 seconds (%2), %3")
                       .arg(log->GetStartingTimeString(false), timeOfDay, speed));
  log->Notes = QByteArray("Dry");
  log->GetTripLogPointText(1, header, label);
  EXPECT_TRUE(label.startsWith(QStringLiteral("Dry\r\"Before\" type\r")));
  log->GetTripLogPointText(2, header, label);
  EXPECT_TRUE(label.isEmpty());
  EXPECT_EQ(header, QStringLiteral("Trip Log \"Drive A\""));

  auto stop = std::make_unique<TTripLogStop>();
  stop->StoppedAtIndex = 1;
  stop->StoppedAtTime = 12.5 / kTextsTestDay;
  stop->ResumedAtTime = 40 / kTextsTestDay;
  log->TripLogStops.push_back(std::move(stop));
  log->GetTripLogStopText(0, header, label);
  EXPECT_TRUE(label.endsWith(speed + QStringLiteral("\nStopped for 27.5 sec"))) << label.toStdString();
  log->GetTripLogStopText(1, header, label);
  EXPECT_TRUE(label.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Zones, TripLogTextsZones, ::testing::ValuesIn(localzones::kZones), localzones::zoneName);

// Runs: one more than the most repeats of any pair of consecutive crossings,
// in either order; directions by the neighbour each pair goes to.
TEST_F(TripLogTexts, TravelTimeAndDelayRunsAndDirections) {
  IntersectionLink a, b, c;
  a.NextIntersect[0] = &b;
  b.NextIntersect[0] = &c;
  b.NextIntersect[1] = &a;
  c.NextIntersect[1] = &b;
  struct Case {
    std::vector<const IntersectionLink*> nodes;
    int runs;
    bool right, left;
  };
  const Case cases[] = {
      {{&a, &b, &c, &a, &b, &c, &a, &b, &c, &a, &b, &c}, 4, true, false},
      {{&a, &b, &a, &b}, 3, true, true},
      {{&c, &b, &a}, 1, false, true},
      {{&a}, 1, false, false},
      {{}, 1, false, false},
  };
  for (const Case& k : cases) {
    const TTravelTimeAndDelayRuns r = CountTravelTimeAndDelayRuns(k.nodes);
    EXPECT_EQ(r.Runs, k.runs) << k.nodes.size();
    EXPECT_EQ(r.Direction[0], k.right);
    EXPECT_EQ(r.Direction[1], k.left);
  }

  TDiagramRoute route;
  route.ArterialParameters.ArterialWide.OrientationOfRight = East;
  auto log = textsTestLog(TLRecorded, DSValid);
  log->UseForCalculation = true;
  log->Header.TripLogPeriod = 6;
  TTripLogListRow row = TravelTimeAndDelayRow(*log, route, {&c, &b, &a});
  EXPECT_EQ(row.Caption, QStringLiteral("Drive A"));
  EXPECT_TRUE(row.Checked);
  ASSERT_EQ(row.Texts.size(), 7);
  EXPECT_EQ(row.Texts[3], QStringLiteral("Neither"));
  EXPECT_EQ(row.Texts[4], QStringLiteral("PM"));
  EXPECT_EQ(row.Keys[4], 6);
  EXPECT_EQ(row.Texts[5], QStringLiteral("1"));
  EXPECT_EQ(row.Texts[6], QStringLiteral("West"));
  EXPECT_EQ(row.Keys[6], 1);
  row = TravelTimeAndDelayRow(*log, route, {&a, &b, &a, &b});
  EXPECT_EQ(row.Texts[5], QStringLiteral("3"));
  EXPECT_EQ(row.Texts[6], QStringLiteral("Both"));
  EXPECT_EQ(row.Keys[6], 2);
}
