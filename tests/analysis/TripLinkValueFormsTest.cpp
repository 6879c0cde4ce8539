// The four choosers of a link value from trip logs: one row per measured
// run, each row's value read at its run index, the speed of a run and its
// zero for a time that is not positive, the neighbour each one names, the
// link-colour wording of the speed chooser, and the summary texts.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>

#include "analysis/windows/TripLinkValueForms.h"
#include "diagram/Scales.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "tests/model/ArteryFixture.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogLinkValues.h"

namespace {

class TripLinkValueFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two trip logs: the first drove the link twice, the second once.
    TTripLog& a = TripLogCollection().AppendNewLog();
    a.Header.Name.set(QStringLiteral("A"));
    a.DistanceAlongLink = {1300, 1340};
    a.DownstreamDistanceAlongLink[DIRight] = {1320, 1320};
    a.TimeAlongLink[DIRight] = {30.0 / 86400, 0};
    a.StartUpLostTime[DILeft] = {2.5, 3.5};
    TTripLog& b = TripLogCollection().AppendNewLog();
    b.Header.Name.set(QStringLiteral("B"));
    b.DistanceAlongLink = {1320};
    b.DownstreamDistanceAlongLink[DIRight] = {660};
    b.TimeAlongLink[DIRight] = {15.0 / 86400};
    b.StartUpLostTime[DILeft] = {1.0};
  }
  void TearDown() override {
    TripLogCollection().Clear();
    Diagrams().reset();
    DocumentContext::instance().reset();
  }
  static std::vector<double> values(TTripSelectionForm& f) {
    std::vector<double> out;
    for (int r = 0; r < int(f.Rows().size()); ++r) out.push_back(f.GetRunValue(r));
    return out;
  }
};

}  // namespace

// Rows follow the trip logs and their runs; the third row is the second
// trip log's first run, not its third.
TEST_F(TripLinkValueFormsTest, RowValuesAreTheRunsOfEachTripLog) {
  TTripDistanceForm distance(nullptr);
  EXPECT_EQ(values(distance), (std::vector<double>{1300, 1340, 1320}));
  TTripStartUpLostTimeForm startUp(nullptr, DILeft);
  EXPECT_EQ(values(startUp), (std::vector<double>{2.5, 3.5, 1.0}));
  TTripOffsetForm offset(nullptr, DIRight);
  const std::vector<double> times = values(offset);
  ASSERT_EQ(times.size(), 3u);
  EXPECT_NEAR(times[0], 30, 1e-9);
  EXPECT_EQ(times[1], 0);
  EXPECT_NEAR(times[2], 15, 1e-9);
  // Speeds: 1320 ft in 30 s is 30 mph; a run of no time counts 0.
  TTripSpeedForm speed(nullptr, false, DIRight);
  const std::vector<double> mph = values(speed);
  ASSERT_EQ(mph.size(), 3u);
  EXPECT_NEAR(mph[0], 30, 1e-9);
  EXPECT_EQ(mph[1], 0);
  EXPECT_NEAR(mph[2], 30, 1e-9);
  // The other direction has no runs.
  EXPECT_TRUE(TTripSpeedForm(nullptr, false, DILeft).Rows().empty());

  // The average of the checked runs, zeros included.
  speed.CheckAll();
  EXPECT_NEAR(speed.GetSummarizedValue(), 20, 1e-9);
  distance.CheckAll();
  EXPECT_NEAR(distance.GetSummarizedValue(), (1300 + 1340 + 1320) / 3.0, 1e-9);
  QString text;
  GetDistanceString(0, text, distance.GetSummarizedValue());
  EXPECT_EQ(distance.GetSummaryText(), text);
  startUp.CheckAll();
  EXPECT_EQ(startUp.GetSummaryText(), QStringLiteral("%1 seconds").arg(QString::asprintf("%.1f", 7.0 / 3)));
}

TEST_F(TripLinkValueFormsTest, RunSpeedIsZeroWithoutTime) {
  TTripLog& a = *TripLogCollection().GetTripLog(0);
  struct Case {
    double feet, seconds, mph;
  };
  for (const Case& c : {Case{1320, 30, 30}, Case{88, 1, 60}, Case{500, 0, 0}, Case{500, -3, 0}}) {
    a.DownstreamDistanceAlongLink[DILeft] = {c.feet};
    a.TimeAlongLink[DILeft] = {c.seconds / 86400};
    EXPECT_NEAR(RunSpeedMph(a, DILeft, 0), c.mph, 1e-9) << c.feet << " in " << c.seconds;
  }
  EXPECT_EQ(RunSpeedMph(a, DILeft, 1), 0);
  EXPECT_EQ(RunSpeedMph(a, DILeft, -1), 0);
}

// Whom each chooser names in its table label and caption: the offset
// chooser the upstream neighbour, the distance chooser always the previous
// one, the speed chooser the neighbour it drives to.
TEST_F(TripLinkValueFormsTest, TargetNamesAndLabels) {
  TDiagramRoute* route = arterytest::Artery(East, 3);
  IntersectionLink* middle = route->FirstIntersect[0]->NextIntersect[0];
  const QString left = middle->NextIntersect[1]->IntersectionParameters->NameOfIntAndID();
  const QString right = middle->NextIntersect[0]->IntersectionParameters->NameOfIntAndID();
  struct Case {
    std::function<TTripSelectionForm*()> make;
    QString title, label;
  };
  const QString own = middle->IntersectionParameters->NameOfIntAndID();
  const std::vector<Case> cases = {
      {[] { return new TTripOffsetForm(nullptr, DIRight); }, QStringLiteral("Travel Time to ") + own,
       QStringLiteral("Set offset relative to %1 to the summary of these trips:").arg(left)},
      {[] { return new TTripOffsetForm(nullptr, DILeft); }, QStringLiteral("Travel Time to ") + own,
       QStringLiteral("Set offset relative to %1 to the summary of these trips:").arg(right)},
      {[] { return new TTripDistanceForm(nullptr); }, QStringLiteral("Travel Distance to ") + own,
       QStringLiteral("Set travel distance from %1 to the summary of these trips:").arg(left)},
      {[] { return new TTripSpeedForm(nullptr, false, DIRight); }, QStringLiteral("Travel Speed from ") + own,
       QStringLiteral("Set travel speed to %1 to the summary of these trips:").arg(right)},
      {[] { return new TTripSpeedForm(nullptr, true, DILeft); }, QStringLiteral("Travel Speed from ") + own,
       QStringLiteral("Set travel speed-based link color to %1 to the summary of these trips:").arg(left)},
      {[] { return new TTripStartUpLostTimeForm(nullptr, DIRight); }, QStringLiteral("Start Up Lost Time from ") + own,
       QStringLiteral("Set Start Up Lost Time from %1 to the summary of these trips:").arg(own)},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TTripSelectionForm> f(c.make());
    f->SetCaption(middle);
    EXPECT_EQ(f->windowTitle(), c.title);
    EXPECT_EQ(f->TableLabel->text(), c.label);
  }
}
