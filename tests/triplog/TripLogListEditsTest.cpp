#include "triplog/TripLogListEdits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "documents/UndoList.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "tests/triplog/TripLogCollectionFixture.h"
#include "triplog/TripLogCollection.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

constexpr double kListEditSecond = 1.0 / 86400;

// Points one second apart from StartSecond (of a fixed day), about 10 m apart.
std::unique_ptr<TTripLog> listEditLog(const QString& name, double startSecond, int points) {
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(name);
  log->Header.StartTime = 46188.5 + startSecond * kListEditSecond;
  log->Header.ReferenceLatitude = 0.79;
  log->Header.ReferenceLongitude = -2.14;
  log->Header.IsVisibleInPlan = TPAll;
  for (int i = 0; i < points; ++i)
    log->Points.push_back({float(i * kListEditSecond), 0.0f, float(i * 1.6e-6), 0.0f, 10.0f, 0.0f});
  log->DigitalSignatureStatus = DSValid;
  return log;
}

class TripLogListEdits : public TripLogCollectionFixture {
 protected:
  // Two trip logs: the first of 11 points from second 0, the second of 5
  // from StartOfSecond; the collection holds them in that order.
  void TwoLogs(double startOfSecond) {
    TTripLogCollection& c = TripLogCollection();
    c.InsertLog(0, listEditLog(QStringLiteral("A"), 0, 11));
    c.InsertLog(1, listEditLog(QStringLiteral("B"), startOfSecond, 5));
  }
  RecordingMessageSink sink;
  ScopedMessageSink scopedSink{&sink};
};

}  // namespace

// The gap decides: joined silently, asked (and declined or accepted),
// refused as misleading or as an overlap; either list order gives the same
// result; nothing changes unless joined.
TEST_F(TripLogListEdits, JoinGapRules) {
  struct Case {
    double secondStart;  // the first log ends at 10 s
    bool secondListedFirst;
    int answer;  // to a question, when one is asked
    int questions;
    bool joined;
    const char* message;  // start of the one message, "" for none
  };
  const Case cases[] = {
      {20, false, mrYes, 0, true, ""},
      {20, true, mrYes, 0, true, ""},
      {30, false, mrNo, 1, false,
       "Joining these trip logs may be misleading.\r\nThe gap in time from the end of the "
       "previous trip log to the start of the next is 20 seconds.\r\n"},
      {30, false, mrYes, 1, true, "Joining these trip logs may be misleading."},
      {410, false, mrYes, 1, false,
       "Joining these trip logs would likely be misleading.\r\nThe gap in time from the "
       "end of the previous trip log to the start of the next is 400 seconds."},
      {10.2, false, mrYes, 1, false, "These trip logs cannot be joined as they overlap in time (by -0 seconds)."},
      {5, true, mrYes, 1, false, "These trip logs cannot be joined as they overlap in time (by 5 seconds)."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.secondStart);
    SCOPED_TRACE(k.secondListedFirst);
    TripLogCollection().Clear();
    undo.Clear();
    sink.asked.clear();
    sink.answers = {k.answer};
    TwoLogs(k.secondStart);
    TTripLogCollection& c = TripLogCollection();
    const QByteArray before = TripLogCollectionBytes();
    TTripLog& a = *c.GetTripLog(0);
    TTripLog& b = *c.GetTripLog(1);
    const bool joined = k.secondListedFirst ? JoinTripLogsAsking(b, a) : JoinTripLogsAsking(a, b);
    EXPECT_EQ(joined, k.joined);
    ASSERT_EQ(int(sink.asked.size()), k.questions);
    if (k.questions) {
      EXPECT_TRUE(sink.asked[0].text.startsWith(QLatin1String(k.message))) << sink.asked[0].text.toStdString();
      EXPECT_EQ(sink.asked[0].helpContext, 227);
    }
    if (!k.joined) {
      EXPECT_EQ(TripLogCollectionBytes(), before);
      EXPECT_FALSE(undo.MenuEnabled());
      continue;
    }
    ASSERT_EQ(c.GetTripLogCount(), 1);
    const TTripLog& joinedLog = *c.GetTripLog(0);
    ASSERT_EQ(joinedLog.PointCount(), 16);
    EXPECT_EQ(joinedLog.Header.Name.get(), QStringLiteral("A"));
    EXPECT_NEAR(joinedLog.PointTime(11), k.secondStart * kListEditSecond, 1e-9);
    EXPECT_NEAR(joinedLog.PointTime(15), (k.secondStart + 4) * kListEditSecond, 1e-9);
    ASSERT_TRUE(undo.UndoLastOperation());
    EXPECT_EQ(TripLogCollectionBytes(), before);
  }
}

// A disabled last point counts at its own time: the gap is not lengthened
// by twice that time into a question or a refusal.
TEST_F(TripLogListEdits, DisabledLastPointCountsAtItsTime) {
  TwoLogs(20);
  TTripLog& a = *TripLogCollection().GetTripLog(0);
  a.SetIsPointValid(10, false);
  EXPECT_NEAR(TripLogJoinOrder(a, *TripLogCollection().GetTripLog(1)).GapSeconds, 10, 1e-3);
  sink.answers = {mrNo};
  ASSERT_TRUE(JoinTripLogsAsking(a, *TripLogCollection().GetTripLog(1)));
  EXPECT_TRUE(sink.asked.empty());
  EXPECT_FALSE(TripLogCollection().GetTripLog(0)->IsPointValid(10));
}

// Points keep their enabled state and their place on the earth when the
// second log has another reference; the signature states merge.
TEST_F(TripLogListEdits, JoinKeepsPositionsAndDisabledPointsAndMergesSignatures) {
  TwoLogs(12);
  TTripLogCollection& c = TripLogCollection();
  TTripLog& a = *c.GetTripLog(0);
  TTripLog& b = *c.GetTripLog(1);
  b.Header.ReferenceLatitude += 1e-4;
  b.Header.ReferenceLongitude -= 2e-4;
  b.Header.ReferenceAltitude = 30;
  b.SetIsPointValid(2, false);
  std::vector<std::array<double, 3>> where;
  for (int i = 0; i < b.PointCount(); ++i) {
    const TTripLogPoint& p = b.Points[size_t(i)];
    where.push_back({b.Header.ReferenceLatitude + p.RelativeLatitude, b.Header.ReferenceLongitude + p.RelativeLongitude,
                     b.Header.ReferenceAltitude + p.RelativeAltitude});
  }
  JoinTripLogs(a, b);
  ASSERT_EQ(a.PointCount(), 16);
  for (int i = 0; i < 5; ++i) {
    const TTripLogPoint& p = a.Points[size_t(11 + i)];
    EXPECT_NEAR(a.Header.ReferenceLatitude + p.RelativeLatitude, where[size_t(i)][0], 1e-7) << i;
    EXPECT_NEAR(a.Header.ReferenceLongitude + p.RelativeLongitude, where[size_t(i)][1], 1e-7) << i;
    EXPECT_NEAR(a.Header.ReferenceAltitude + p.RelativeAltitude, where[size_t(i)][2], 1e-4) << i;
    EXPECT_EQ(a.IsPointValid(11 + i), i != 2) << i;
  }

  struct Sig {
    TDigitalSignatureStatus a, b, joined;
  };
  const Sig sigs[] = {{DSValid, DSValid, DSValid},         {DSValid, DSNotSigned, DSNotSigned},
                      {DSNotSigned, DSValid, DSNotSigned}, {DSInvalid, DSValid, DSInvalid},
                      {DSValid, DSInvalid, DSInvalid},     {DSNotSigned, DSInvalid, DSInvalid}};
  for (const Sig& s : sigs) EXPECT_EQ(JoinedSignatureStatus(s.a, s.b), s.joined) << int(s.a) << int(s.b);
}

// Two trip logs either side of the 180th meridian join without a jump of
// the world's width: the second's points keep their positions exactly.
TEST_F(TripLogListEdits, JoinAcrossTheAntimeridianKeepsPositionsAndSteps) {
  TwoLogs(12);
  TTripLogCollection& c = TripLogCollection();
  TTripLog& a = *c.GetTripLog(0);
  TTripLog& b = *c.GetTripLog(1);
  a.Header.ReferenceLongitude = M_PI - 3e-6;
  b.Header.ReferenceLongitude = -M_PI + 1e-6;
  a.Initialize(false);
  b.Initialize(false);
  std::vector<double> lon;
  for (const TTripLogPoint& p : b.Points) lon.push_back(b.Header.ReferenceLongitude + double(p.RelativeLongitude));
  JoinTripLogs(a, b);
  ASSERT_EQ(a.PointCount(), 16);
  for (int i = 0; i < 5; ++i) {
    const TTripLogPoint& p = a.Points[size_t(11 + i)];
    EXPECT_NEAR(std::remainder(a.Header.ReferenceLongitude + double(p.RelativeLongitude) - lon[size_t(i)], 2 * M_PI),
                0, 1e-9)
        << i;
  }
  // From the last point of the first (1.6e-5 rad north of the reference) to
  // the first of the second: 4e-6 rad east across the meridian.
  const double north = -1.6e-5 * a.RadiusOfCurvatureInMeridian;
  const double east = 4e-6 * a.RadiusOfCurvatureInPrimeVertical * double(a.CosLatitude);
  EXPECT_NEAR(a.GetArcDistanceMeters(a.Points[10], a.Points[11]), std::hypot(north, east), 0.05);
}

// Delete All takes every trip log in one step; undoing gives back every byte
// in the same order.
TEST_F(TripLogListEdits, DeleteAllUndoesToIdenticalBytes) {
  TwoLogs(100);
  TripLogCollection().InsertLog(2, listEditLog(QStringLiteral("C"), 300, 7));
  TripLogCollection().GetTripLog(1)->SetIsPointValid(3, false);
  const QByteArray before = TripLogCollectionBytes();
  ASSERT_TRUE(DeleteAllTripLogs());
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 0);
  EXPECT_FALSE(DeleteAllTripLogs()) << "nothing left to delete";
  EXPECT_EQ(undo.Count(), 1);
  EXPECT_EQ(undo.GetLastOperation()->GetMenuCaption(), QStringLiteral("Delete All Trip Logs"));
  ASSERT_TRUE(undo.UndoLastOperation());
  EXPECT_EQ(TripLogCollectionBytes(), before);
}

// Renaming keeps at most 63 bytes without splitting a character; the same
// name is no change; undo gives back the stored bytes.
TEST_F(TripLogListEdits, RenameCutsAt63BytesAndUndoes) {
  TwoLogs(100);
  TTripLog& a = *TripLogCollection().GetTripLog(0);
  const QByteArray before = TripLogCollectionBytes();
  EXPECT_FALSE(RenameTripLog(a, QStringLiteral("A")));
  EXPECT_FALSE(undo.MenuEnabled());
  ASSERT_TRUE(RenameTripLog(a, QString(70, QLatin1Char('x'))));
  EXPECT_EQ(a.Header.Name.get(), QString(63, QLatin1Char('x')));
  ASSERT_TRUE(undo.UndoLastOperation());
  EXPECT_EQ(TripLogCollectionBytes(), before);
  ASSERT_TRUE(RenameTripLog(a, QStringLiteral("x") + QString(40, QChar(0x00E9))));
  EXPECT_EQ(a.Header.Name.get(), QStringLiteral("x") + QString(31, QChar(0x00E9)))
      << "63 bytes would split a character";
  EXPECT_EQ(a.Header.Name.length(), 63);
}

// Type, period and cycle start of several logs, one undo step each; the
// cycle-start item they share.
TEST_F(TripLogListEdits, HeaderEditsOfSeveralLogsAndTheirCommonCycleStart) {
  TwoLogs(100);
  TripLogCollection().InsertLog(2, listEditLog(QStringLiteral("C"), 300, 7));
  Doc().NetworkTimingPlan.resize(3);
  Doc().NetworkTimingPlan[0].SynchedDateTime = 46100.25;
  Doc().NetworkTimingPlan[1].SynchedDateTime = 46101.5;
  Doc().NetworkTimingPlan[2].SynchedDateTime = 46101.5;
  TTripLogCollection& c = TripLogCollection();
  const std::vector<TTripLog*> two = {c.GetTripLog(0), c.GetTripLog(2)};
  const QByteArray before = TripLogCollectionBytes();

  SetTripLogsType(two, TLAfter);
  SetTripLogsPeriod(two, 20);
  EXPECT_EQ(c.GetTripLog(0)->Header.TripLogType, TLAfter);
  EXPECT_EQ(c.GetTripLog(1)->Header.TripLogType, TLNeither);
  EXPECT_EQ(c.GetTripLog(2)->Header.TripLogPeriod, 20);
  EXPECT_EQ(CommonCycleStartItem(two), 0) << "both as recorded";

  SetTripLogsCycleStart(two, 0);
  EXPECT_EQ(c.GetTripLog(2)->Header.OverrideStartCycleTime, 1);
  EXPECT_EQ(c.GetTripLog(2)->Header.EffStartCycleTime, 46100.25);
  EXPECT_EQ(CommonCycleStartItem(two), 1);
  SetTripLogsCycleStart({c.GetTripLog(0)}, 1);
  EXPECT_EQ(CommonCycleStartItem({c.GetTripLog(0)}), 3) << "the last plan with that time";
  EXPECT_EQ(CommonCycleStartItem(two), -1) << "they disagree";
  c.GetTripLog(0)->Header.EffStartCycleTime = 1;
  EXPECT_EQ(CommonCycleStartItem({c.GetTripLog(0)}), -1) << "an override of no plan";

  for (int i = 0; i < 4; ++i) ASSERT_TRUE(undo.UndoLastOperation()) << i;
  EXPECT_EQ(TripLogCollectionBytes(), before);
}
