#pragma once
// The real main window on a copy of a sample, for the tests that drive its
// GPS view and trip logs: settings, messages and a folder of the test's own,
// file dialogs answered from a queue, the trip logs compared as they are
// stored. Header-only.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTreeWidget>
#include <deque>
#include <initializer_list>
#include <vector>

#include "appbase/StreamRecords.h"
#include "common/MainWindowTestSetup.h"
#include "gps/GPSParameters.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

// A trip log as it is stored.
inline QByteArray StoredTripLogBytes(TTripLog& Log) {
  TMemoryStream stream;
  Log.SaveInStream(stream);
  return stream.Memory();
}

// Every trip log as it is stored, in collection order.
inline std::vector<QByteArray> StoredTripLogCollection() {
  std::vector<QByteArray> out;
  for (int i = 0; i < TripLogCollection().GetTripLogCount(); ++i)
    out.push_back(StoredTripLogBytes(*TripLogCollection().GetTripLog(i)));
  return out;
}

// Answers file dialogs from a queue, keeping each request as it was asked;
// no answer left is Cancel.
class QueuedFileAnswers : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    requests.push_back(r);
    if (!several.isEmpty() && r.MultipleFiles) {
      r.FileNames = several;
      r.FileName = several.front();
      several.clear();
      return true;
    }
    if (answers.empty()) return false;
    r.FileName = answers.front();
    answers.pop_front();
    return true;
  }
  std::deque<QString> answers;
  QStringList several;  // for a dialog that takes several files
  std::vector<FileDialogRequest> requests;
};

// The main window at 1280 x 800 on a copy of Sample (the one with recorded
// drives unless a fixture names another).
class GPSMainWindowTest : public ::testing::Test {
 protected:
  explicit GPSMainWindowTest(const char* Sample = "SampleTrips.Dgm") : sample_(Sample) {}
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  QueuedFileAnswers chooser;
  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  void SetUp() override {
    ResetForMainWindowTest();
    ResetGPSParameters();
    SetFileChooser(&chooser);
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 800), startup, form, sample_));
  }
  void TearDown() override {
    SetFileChooser(nullptr);
    TripLogCollection().Clear();
    startup.reset();
    ResetGPSParameters();
    DocumentContext::instance().reset();
  }
  // View > GPS; its trip list, null when it did not open.
  QTreeWidget* OpenGPSView() {
    QAction* view = form->findChild<QAction*>(QStringLiteral("ViewGPS"));
    if (!view) return nullptr;
    view->trigger();
    QApplication::processEvents();
    return TGPSStatusForm::Instance ? TGPSStatusForm::Instance->TripList : nullptr;
  }
  void undo() {
    QAction* undo = form->findChild<QAction*>(QStringLiteral("EditUndo"));
    ASSERT_TRUE(undo);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    QApplication::processEvents();
  }

 private:
  const char* sample_;
};

// The same with the GPS view open on its trip list.
class GPSViewWindowTest : public GPSMainWindowTest {
 protected:
  QTreeWidget* list = nullptr;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GPSMainWindowTest::SetUp());
    list = OpenGPSView();
    ASSERT_TRUE(list);
  }
  // Runs a command of the trip list's pop-up, which is to be enabled.
  void run(const char* name) {
    QAction* action = list->findChild<QAction*>(QLatin1String(name));
    ASSERT_TRUE(action) << name;
    ASSERT_TRUE(action->isEnabled()) << name;
    action->trigger();
    QApplication::processEvents();
  }
  void select(std::initializer_list<int> rows) {
    list->clearSelection();
    for (int r : rows) list->topLevelItem(r)->setSelected(true);
  }
};
