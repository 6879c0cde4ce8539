#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <functional>

#include "documents/UndoList.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "tests/triplog/TripLogCollectionFixture.h"
#include "triplog/TripLogCollection.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

constexpr double kUndoTripSecond = 1.0 / 86400;

// A trip log of `points` points one second and about 10 m apart, the third
// point disabled.
std::unique_ptr<TTripLog> undoTripLog(const QString& name, TDateTime start, int points) {
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(name);
  log->Header.StartTime = start;
  log->Header.ReferenceLatitude = 0.79;
  log->Header.ReferenceLongitude = -2.14;
  log->Header.IsVisibleInPlan = TPAll;
  log->Header.TripLogType = TLBefore;
  for (int i = 0; i < points; ++i)
    log->Points.push_back({float(i * kUndoTripSecond), 0.0f, float(i * 1.6e-6), 30.0f, 10.0f + i, 0.0f});
  if (points > 2) log->SetIsPointValid(2, false);
  log->Notes = name.toUtf8() + " notes";
  log->DigitalSignatureStatus = DSValid;
  return log;
}

// Joins the trip log at `second` onto the one at `first` as the join command
// does: the second's enabled points rebased onto the first's start, the
// first no longer signed, the second taken out and kept by the undo step.
void undoTripJoin(TUndoList& undo, int first, int second) {
  TTripLogCollection& c = TripLogCollection();
  TTripLog& a = *c.GetTripLog(first);
  TTripLog& b = *c.GetTripLog(second);
  auto op = std::make_unique<TUndoJoinTripLog>(a, b);
  for (int i = 0; i < b.PointCount(); ++i) {
    TTripLogPoint p = b.Points[size_t(i)];
    p.RelativeTime = float(b.Header.StartTime - a.Header.StartTime + b.PointTime(i));
    a.Points.push_back(p);
    a.SetIsPointValid(a.PointCount() - 1, b.IsPointValid(i));
  }
  a.DigitalSignatureStatus = DSInvalid;
  op->TakeSecond(c.DeleteTripLogSimply(&b, false, false));
  undo.Add(std::move(op));
}

class UndoTripLogOperations : public TripLogCollectionFixture {
 protected:
  void SetUp() override {
    TripLogCollectionFixture::SetUp();
    InstallTripLogFiles();
    TTripLogCollection& c = TripLogCollection();
    c.InsertLog(0, undoTripLog(QStringLiteral("North"), 46188.50, 8));
    c.InsertLog(1, undoTripLog(QStringLiteral("South"), 46188.52, 5));
    c.InsertLog(2, undoTripLog(QStringLiteral("East"), 46188.54, 6));
    c.GetTripLog(1)->MyApplicableTimingPlans.SelectedTimingPlans = {0, 2};
    c.GetTripLog(2)->Header.Name.set(QString(40, QChar(0x00E9)));  // two bytes each: cut within 63
  }
  RecordingMessageSink sink;
  ScopedMessageSink scopedSink{&sink};
};

}  // namespace

// Each change, made as its command makes it, pushes one step with its
// caption, and undoing it gives back every byte of every trip log.
TEST_F(UndoTripLogOperations, EachChangeUndoesToIdenticalBytes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* caption;
    std::function<void(TUndoList&)> change;
  };
  const Case cases[] = {
      {"Import Trip Log",
       [&](TUndoList&) {
         // A file of two tracks: both go on undo, not only the last.
         const QString file = dir.filePath(QStringLiteral("two.CorvTrip"));
         auto a = undoTripLog(QStringLiteral("Imported A"), 46190.1, 4);
         auto b = undoTripLog(QStringLiteral("Imported B"), 46190.2, 3);
         TripLogCollection().SaveToTripLogFile(file, {a.get(), b.get()});
         ASSERT_TRUE(TripLogCollection().ReadFromTripLogFile(file));
         ASSERT_EQ(TripLogCollection().GetTripLogCount(), 5);
       }},
      {"Paste Trip Log",
       [](TUndoList& u) {
         u.Add(std::make_unique<TUndoPasteTripLog>(TripLogCollection().GetTripLogCount()));
         for (int i = 0; i < 3; ++i) TripLogCollection().InsertLog(99, undoTripLog(QStringLiteral("Pasted"), 46191, 3));
       }},
      {"Join Trip Log", [](TUndoList& u) { undoTripJoin(u, 0, 1); }},
      // The second before the first: the first's index moves during the join.
      {"Join Trip Log", [](TUndoList& u) { undoTripJoin(u, 2, 0); }},
      {"Filter Trip Log",
       [](TUndoList& u) {
         TTripLog& log = *TripLogCollection().GetTripLog(0);
         u.Add(std::make_unique<TUndoFilterTripLog>(log));
         log.Points.erase(log.Points.begin() + 3, log.Points.begin() + 6);
         log.NumPointsChanged();
       }},
      {"Trip Log Rename",
       [](TUndoList& u) {
         TTripLog& log = *TripLogCollection().GetTripLog(2);
         u.Add(std::make_unique<TUndoRenameTripLog>(log));
         log.Header.Name.set(QStringLiteral("Renamed"));
       }},
      {"Trip Log Change",
       [](TUndoList& u) {
         TTripLog& log = *TripLogCollection().GetTripLog(2);
         u.Add(std::make_unique<TUndoChangeTripLog>(log));
         log.Header.TripLogType = TLAfter;
         log.Header.TimeAdvance = 12.5f;
         log.Header.StartTime += 0.25;
         log.Header.DisplayOptions = DOSpecialColor | DOSpecialLineWidth;
         log.Notes = QByteArray("changed \xE2\x82\xAC notes");
       }},
      {"Change to Trip Logs",
       [](TUndoList& u) {
         u.Add(std::make_unique<TUndoChangeMultiTripLogs>());
         for (int i = 0; i < TripLogCollection().GetTripLogCount(); ++i) {
           TTripLog& log = *TripLogCollection().GetTripLog(i);
           log.Header.TripLogPeriod = uint8_t(3 + i);
           log.Header.IsVisibleInPlan = TPNone;
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const QByteArray before = TripLogCollectionBytes();
    const int count = TripLogCollection().GetTripLogCount();
    c.change(undo);
    ASSERT_EQ(undo.Count(), 1);
    EXPECT_EQ(undo.GetLastOperation()->GetMenuCaption(), QString::fromLatin1(c.caption));
    EXPECT_NE(TripLogCollectionBytes(), before);
    EXPECT_TRUE(undo.UndoLastOperation());
    EXPECT_EQ(TripLogCollection().GetTripLogCount(), count);
    EXPECT_EQ(TripLogCollectionBytes(), before);
  }
}

TEST_F(UndoTripLogOperations, ChangeToTripLogsAfterAnotherWasAddedRestoresMatchingOnesAndFails) {
  const QByteArray before = TripLogCollectionBytes();
  undo.Add(std::make_unique<TUndoChangeMultiTripLogs>());
  TTripLogCollection& c = TripLogCollection();
  for (int i = 0; i < c.GetTripLogCount(); ++i) c.GetTripLog(i)->Header.TripLogType = TLATypical;
  c.InsertLog(99, undoTripLog(QStringLiteral("Added"), 46192, 3));
  c.GetTripLog(3)->Header.TripLogType = TLATypical;

  EXPECT_FALSE(undo.UndoLastOperation());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.GetTripLog(i)->Header.TripLogType, TLBefore) << i;
  EXPECT_EQ(c.GetTripLog(3)->Header.TripLogType, TLATypical);  // none saved for it
  c.DeleteTripLogSimply(c.GetTripLog(3), true, false);
  EXPECT_EQ(TripLogCollectionBytes(), before);

  // Fewer trip logs than saved: the remaining ones come back, still a failure.
  undo.Add(std::make_unique<TUndoChangeMultiTripLogs>());
  c.GetTripLog(0)->Header.TripLogPeriod = 9;
  c.DeleteTripLogSimply(c.GetTripLog(2), true, false);
  EXPECT_FALSE(undo.UndoLastOperation());
  EXPECT_EQ(c.GetTripLog(0)->Header.TripLogPeriod, 0);
}

// An undo step whose trip log went meanwhile restores nothing and says so.
TEST_F(UndoTripLogOperations, AStepWhoseTripLogIsGoneRestoresNothing) {
  TTripLogCollection& c = TripLogCollection();
  TTripLog& last = *c.GetTripLog(2);
  std::unique_ptr<TUndoOperation> steps[] = {std::make_unique<TUndoFilterTripLog>(last),
                                             std::make_unique<TUndoRenameTripLog>(last),
                                             std::make_unique<TUndoChangeTripLog>(last)};
  c.DeleteTripLogSimply(&last, true, false);
  const QByteArray before = TripLogCollectionBytes();
  for (auto& step : steps) {
    SCOPED_TRACE(step->GetMenuCaption().toStdString());
    EXPECT_FALSE(step->Execute());
    EXPECT_EQ(TripLogCollectionBytes(), before);
  }
  // A join whose second trip log was never handed over restores nothing.
  TUndoJoinTripLog join(*c.GetTripLog(0), *c.GetTripLog(1));
  c.GetTripLog(0)->Points.push_back(c.GetTripLog(0)->Points.back());
  const QByteArray joined = TripLogCollectionBytes();
  EXPECT_FALSE(join.Execute());
  EXPECT_EQ(TripLogCollectionBytes(), joined);
}

// Disabled points of a joined trip log stay disabled through the join and
// its undo (their times are negative in both logs' bases).
TEST_F(UndoTripLogOperations, JoinUndoKeepsDisabledPointsAndSignatureStatus) {
  TTripLogCollection& c = TripLogCollection();
  c.GetTripLog(1)->SetIsPointValid(4, false);
  const int firstCount = c.GetTripLog(0)->PointCount();
  undoTripJoin(undo, 0, 1);
  ASSERT_EQ(c.GetTripLogCount(), 2);
  EXPECT_EQ(c.GetTripLog(0)->PointCount(), firstCount + 5);
  EXPECT_FALSE(c.GetTripLog(0)->IsPointValid(firstCount + 4));
  ASSERT_TRUE(undo.UndoLastOperation());
  ASSERT_EQ(c.GetTripLogCount(), 3);
  EXPECT_EQ(c.GetTripLog(0)->PointCount(), firstCount);
  EXPECT_EQ(c.GetTripLog(0)->DigitalSignatureStatus, DSValid);
  EXPECT_EQ(c.GetTripLog(1)->Header.Name.get(), QStringLiteral("South"));
  EXPECT_FALSE(c.GetTripLog(1)->IsPointValid(4));
  EXPECT_FALSE(c.GetTripLog(1)->IsPointValid(2));
  EXPECT_NEAR(c.GetTripLog(1)->PointTime(3), 3 * kUndoTripSecond, 1e-9);
}
