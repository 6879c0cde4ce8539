// Trip logs copied in the GPS view of one running program and pasted in the
// GPS view of another: two processes of this test program, each with its
// main window, share a private X display; the first owns the clipboard while
// the second pastes, compares and undoes.
#include <gtest/gtest.h>

#include <QFile>

#include "common/TwoProgramsHarness.h"
#include "documents/ClipboardStream.h"
#include "tests/shell/GPSMainWindowFixture.h"

namespace {

// One program: the main window on the sample with recorded drives, its GPS
// view open.
class TripClipboardChild : public GPSViewWindowTest {};

}  // namespace

// The two programs; run only by the test below (with the folder it gives).
TEST_F(TripClipboardChild, DISABLED_CopyingProgram) {
  ASSERT_FALSE(twoprograms::Folder().isEmpty());
  ASSERT_GE(list->topLevelItemCount(), 3);
  select({0, 2});
  ASSERT_NO_FATAL_FAILURE(run("TripCopyGPX"));
  // What the other program is to receive, byte for byte.
  for (int i : {0, 2}) {
    QFile out(twoprograms::Path(QStringLiteral("copied-%1").arg(i)));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(StoredTripLogBytes(*TripLogCollection().GetTripLog(i)));
  }
  EXPECT_TRUE(twoprograms::ServeUntilPasted(60000));
}

TEST_F(TripClipboardChild, DISABLED_PastingProgram) {
  ASSERT_FALSE(twoprograms::Folder().isEmpty());
  ASSERT_TRUE(
      twoprograms::WaitFor([] { return TClipboardStream::ClipboardHasFormat(kClipboardFormatTripLog); }, 20000));
  TTripLogCollection& trips = TripLogCollection();
  const int count = trips.GetTripLogCount();
  const std::vector<QByteArray> before = StoredTripLogCollection();
  ASSERT_NO_FATAL_FAILURE(run("TripPaste"));
  twoprograms::Mark(QStringLiteral("pasted"));
  ASSERT_EQ(trips.GetTripLogCount(), count + 2);
  EXPECT_EQ(list->topLevelItemCount(), count + 2);
  int k = count;
  for (int i : {0, 2}) {
    QFile in(twoprograms::Path(QStringLiteral("copied-%1").arg(i)));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(StoredTripLogBytes(*trips.GetTripLog(k++)), in.readAll()) << "the trip log as the other program holds it";
  }
  ASSERT_NO_FATAL_FAILURE(undo());
  ASSERT_EQ(trips.GetTripLogCount(), count);
  EXPECT_EQ(StoredTripLogCollection(), before);
  EXPECT_EQ(list->topLevelItemCount(), count);
}

TEST(TripLogsAcrossPrograms, CopiedInOneProgramPastedInAnotherAndUndone) {
  twoprograms::CopyInOneProgramPasteInAnother("TripClipboardChild", "CopyingProgram", "PastingProgram");
}
