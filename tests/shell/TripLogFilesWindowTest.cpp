// File > Open of the real main window reads a trip-log file into the open
// document, and File > Save and Open keep the trip logs in the diagram file.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <deque>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/FileDispatch.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/StartupTrace.h"
#include "triplog/TripLogCollection.h"
#include "tests/shell/QueuedFileChooser.h"

namespace {

using TripFilesWindowChooser = QueuedFileChooser;

// Runs the real main window against an in-memory settings store, a recorded message sink and a
// queue of prepared file-chooser answers. Members are built in declaration order and destroyed in
// reverse, so each scope object must stay below the store or sink it points to.
class TripLogFilesWindow : public ::testing::Test {
 protected:
  // The settings scope and message sink are already in place here, because members are constructed
  // before SetUp runs; the preferences are therefore reset with the in-memory store active.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ResetGlobalErrorStore();
    ResetPreferences();
    DocumentContext::instance().reset();
    Diagrams().reset();
    SetFileChooser(&chooser);
  }
  void TearDown() override {
    // The chooser is a member of the fixture, so the global pointer to it has to be cleared before
    // the fixture is destroyed.
    SetFileChooser(nullptr);
    // The collection is shared by the whole process, and the tests compare exact counts, so a trip
    // log left behind would upset the next one.
    TripLogCollection().Clear();
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  // Calling back() on an empty container is undefined, hence the empty string when nothing has
  // been shown.
  QString lastShown() const { return rec.asked.empty() ? QString() : rec.asked.back().text; }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  TripFilesWindowChooser chooser;
};

}  // namespace

TEST_F(TripLogFilesWindow, OpenReadsATripLogFileAndTheDiagramFileKeepsIt) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  // The startup object owns the form. Being local to the test body, it is destroyed before
  // TearDown resets the document.
  TCorvantaMainForm* form = s.MainForm.get();
  QAction* open = form->findChild<QAction*>(QStringLiteral("FileOpen"));
  QAction* save = form->findChild<QAction*>(QStringLiteral("FileSave"));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(save, nullptr);

  const QString sample = dir.filePath(QStringLiteral("Sample.Dgm"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), sample));
  // QFile::copy carries the permissions over, so a read-only source tree would give a copy that
  // the save further down could not write.
  QFile(sample).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  chooser.answers = {{sample, 1}};
  open->trigger();
  ASSERT_EQ(Diagrams().Count(), 2) << lastShown().toStdString();

  // A trip-log file written by the collection, opened with File > Open.
  TTripLog log;
  log.Header.Name.set(QStringLiteral("Morning run"));
  log.Header.StartTime = 46188.5;
  log.Header.ReferenceLatitude = 0.79;
  log.Header.ReferenceLongitude = -2.14;
  log.Points.push_back({0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 1.0f});
  log.Points.push_back({1.0f / 86400, 1e-6f, 0.0f, 0.0f, 10.0f, 1.0f});
  log.DigitalSignatureStatus = DSValid;  // as recording leaves it
  const QString tripFile = dir.filePath(QStringLiteral("Morning.CorvTrip"));
  // The log lives on the stack and is only lent to the writer. The count of 1 after opening
  // therefore comes from the file alone.
  TripLogCollection().SaveToTripLogFile(tripFile, {&log});
  chooser.answers = {{tripFile, 2}};
  open->trigger();
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 1) << lastShown().toStdString();
  EXPECT_EQ(Diagrams().Count(), 2);  // added to the open document
  EXPECT_EQ(TripLogCollection().GetTripLog(0)->DigitalSignatureStatus, DSValid);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);

  // Saved with the document and read again with it.
  save->trigger();
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved) << lastShown().toStdString();
  // With the collection emptied, the trip log found after reopening can only have come from the
  // diagram file.
  TripLogCollection().Clear();
  chooser.answers = {{sample, 1}};
  open->trigger();
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 1) << lastShown().toStdString();
  EXPECT_EQ(TripLogCollection().GetTripLog(0)->Header.Name.get(), QStringLiteral("Morning run"));
  EXPECT_EQ(TripLogCollection().GetTripLog(0)->PointCount(), 2);
  EXPECT_EQ(TripLogCollection().GetTripLog(0)->DigitalSignatureStatus, DSValid);
}

// File > Open of a damaged trip-log file tells which trip log is damaged and
// how, and adds nothing; one whose reference latitude is not a number is
// left out with a message naming it, and the others are read.
TEST_F(TripLogFilesWindow, DamagedTripLogFilesAreToldOfByTripLogAndDamage) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  TCorvantaMainForm* form = s.MainForm.get();
  QAction* open = form->findChild<QAction*>(QStringLiteral("FileOpen"));
  ASSERT_NE(open, nullptr);
  auto makeLog = [](const QString& name) {
    auto log = std::make_unique<TTripLog>();
    log->Header.Name.set(name);
    log->Header.StartTime = 46188.5;
    log->Header.ReferenceLatitude = 0.79;
    log->Header.ReferenceLongitude = -2.14;
    log->Points.push_back({0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 1.0f});
    // The first value is a time in days: 1/86400 is one second after the point before it.
    log->Points.push_back({1.0f / 86400, 1e-6f, 0.0f, 0.0f, 10.0f, 1.0f});
    return log;
  };
  auto first = makeLog(QStringLiteral("Morning run"));
  auto second = makeLog(QStringLiteral("Evening run"));

  const QString cut = dir.filePath(QStringLiteral("Cut.CorvTrip"));
  TripLogCollection().SaveToTripLogFile(cut, {first.get(), second.get()});
  QFile file(cut);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.resize(file.size() - 20);  // the second one's notes and plans are cut off
  file.close();
  // Without this, a message from an earlier step could satisfy the checks if the open showed none.
  rec.asked.clear();
  chooser.answers = {{cut, 2}};
  open->trigger();
  // The first trip log lies whole ahead of the cut, yet it is not added either: a truncated file
  // is refused as a unit.
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 0);
  EXPECT_TRUE(lastShown().contains(QStringLiteral("trip log #2 \"Evening run\" of \"%1\"").arg(cut)))
      << lastShown().toStdString();
  EXPECT_TRUE(lastShown().contains(QLatin1String("cut off in its"))) << lastShown().toStdString();
  EXPECT_FALSE(lastShown().contains(QLatin1String("Stream read error"))) << lastShown().toStdString();

  const QString nan = dir.filePath(QStringLiteral("NaN.CorvTrip"));
  // Cutting the earlier file left the logs in memory untouched, so this file is complete and
  // differs only in the one bad value.
  second->Header.ReferenceLatitude = std::nan("");
  TripLogCollection().SaveToTripLogFile(nan, {first.get(), second.get()});
  rec.asked.clear();
  chooser.answers = {{nan, 2}};
  open->trigger();
  // One of two remains: unlike truncation, a bad value costs only the trip log that holds it.
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 1);
  EXPECT_EQ(TripLogCollection().GetTripLog(0)->Header.Name.get(), QStringLiteral("Morning run"));
  ASSERT_FALSE(rec.asked.empty());
  // Looks at the first message since the list was cleared, so later ones do not matter.
  EXPECT_TRUE(rec.asked.front().text.contains(
      QStringLiteral("The trip log #2 \"Evening run\" was left out: its reference latitude is not a number.")))
      << rec.asked.front().text.toStdString();
}
