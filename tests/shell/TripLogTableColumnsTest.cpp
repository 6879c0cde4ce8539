// The trip-log point table of the program keeps the column widths the user
// left: stored when it closes and applied when it opens again; stored
// widths that are out of range are refused with a word, the designed
// sharing of the width used instead.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>

#include "appbase/ErrorMsgUtils.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/ApplicationDataModule.h"
#include "shell/TripLogDetailsTableForm.h"
#include "triplog/TripLogCollection.h"

namespace {

// Each test opens the table, closes it and opens it again. Both openings use the same in-memory
// settings store, so what the first close saves is what the second one finds, and every test
// starts with an empty store.
class TripLogTableColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form, "SampleTrips.Dgm"));
    ASSERT_GT(TripLogCollection().GetTripLogCount(), 0);
  }
  void TearDown() override {
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  TTripLogDetailsTableForm* open() {
    auto* table = new TTripLogDetailsTableForm(form, *TripLogCollection().GetTripLog(0));
    table->setFloating(true);
    table->show();
    QApplication::processEvents();
    return table;
  }
  // Gives an empty list when the form has no table view, so a comparison with real widths fails
  // instead of crashing.
  static std::vector<int> widths(TTripLogDetailsTableForm* table) {
    auto* view = table->findChild<QTableView*>();
    std::vector<int> out;
    for (int c = 0; view && c < kTripLogPointColumnCount; ++c) out.push_back(view->columnWidth(c));
    return out;
  }
  void store(const QString& text) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kProgramKey + QLatin1Char('\\') + kDesktopSubKey, true));
    reg.WriteString(QString::fromLatin1(kTripLogDetailsTableIdent), text);
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  // Declared after the store it points to: members are destroyed in reverse order, so the scope
  // ends before the store goes. The message sink and its scope below follow the same order.
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

}  // namespace

TEST_F(TripLogTableColumns, WidthsLeftByTheUserComeBack) {
  TTripLogDetailsTableForm* table = open();
  auto* view = table->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  // One width per column, all different, so widths that came back in the wrong columns would show.
  const std::vector<int> chosen = {60, 140, 90, 95, 50, 55, 120, 130, 125};
  for (int c = 0; c < kTripLogPointColumnCount; ++c) view->setColumnWidth(c, chosen[size_t(c)]);
  table->close();
  QApplication::processEvents();

  TTripLogDetailsTableForm* again = open();
  EXPECT_EQ(widths(again), chosen);
  // A resize keeps them.
  again->resize(again->width() + 150, again->height());
  QApplication::processEvents();
  EXPECT_EQ(widths(again), chosen);
  EXPECT_TRUE(rec.notified.empty());
  again->close();
}

TEST_F(TripLogTableColumns, OutOfRangeWidthsAreRefusedWithAWord) {
  TTripLogDetailsTableForm* designed = open();
  const std::vector<int> shared = widths(designed);
  const QSize size = designed->size();
  designed->close();
  QApplication::processEvents();
  // Written only after the close has been processed, since closing stores widths too and would
  // replace this text. A1=-5 and A7=99999 are the bad values; W and H repeat the designed size so
  // that the shared widths can be compared.
  store(QStringLiteral("L=10,T=10,W=%1,H=%2,State=0,A0=72,A1=-5,A2=70,A3=70,A4=75,A5=79,A6=83,A7=99999,A8=85")
            .arg(size.width())
            .arg(size.height()));
  rec.notified.clear();
  TTripLogDetailsTableForm* table = open();
  // The seven widths in range are not applied either: one bad value refuses the whole set.
  EXPECT_EQ(widths(table), shared);
  // Two bad widths still give a single message.
  ASSERT_EQ(rec.notified.size(), 1u);
  EXPECT_TRUE(rec.notified[0].text.contains(QStringLiteral("out of range")));
  table->close();
}
