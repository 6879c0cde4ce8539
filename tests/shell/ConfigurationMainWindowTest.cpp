// Configuration files through the real main window: File Open of a
// configuration file shows the part chooser with only the file's parts
// offered and merges the chosen ones into the settings, keeping the open
// document; a damaged file is refused with its reason and changes nothing;
// the save routine of the preferences writes the parts chosen in the chooser.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "analysis/ConfigurationFile.h"
#include "analysis/windows/FileConfigForm.h"
#include "appbase/ErrorMsgUtils.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "shell/CommandTable.h"
#include "shell/ConfigurationCommands.h"
#include "shell/DocumentCommands.h"
#include "triplog/TandDOptions.h"

namespace {

class ConfigFileChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    requests.push_back(r);
    if (answers.empty()) return false;
    r.FileName = answers.front();
    answers.pop_front();
    return true;
  }
  std::deque<QString> answers;
  std::vector<FileDialogRequest> requests;
};

// Answers the next part chooser: inspect runs on the shown form, then OK
// (or Cancel). Fails the test when no chooser comes up.
struct ConfigFormAnswer {
  std::function<void(TFileConfigForm&)> inspect;
  bool ok = true;
  bool shown = false;
  void arm() {
    QTimer::singleShot(0, [this] {
      auto* f = qobject_cast<TFileConfigForm*>(QApplication::activeModalWidget());
      if (!f) return;
      shown = true;
      if (inspect) inspect(*f);
      if (ok)
        f->accept();
      else
        f->reject();
    });
  }
};

QStringList EnabledLines(const TFileConfigForm& f) {
  QStringList lines;
  for (int i = 0; i < f.IncludeConfigParams()->count(); ++i)
    if (f.IncludeConfigParams()->item(i)->flags() & Qt::ItemIsEnabled)
      lines << f.IncludeConfigParams()->item(i)->text();
  return lines;
}

class ConfigurationMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ResetTTandDOptions();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
    SetFileChooser(&chooser);
  }
  void TearDown() override {
    SetFileChooser(nullptr);
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetPreferences();
    ResetTTandDOptions();
  }
  QString write(const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  ConfigFileChooser chooser;
};

}  // namespace

// A file with two parts: only their lines are offered; the merge changes
// those two groups and leaves the rest and the open document.
TEST_F(ConfigurationMainWindow, FileOpenMergesTheChosenParts) {
  Preferences().UnitsOfMeasure.DistanceUnit = 2;
  Preferences().TripPlotFonts[1].Size = 19;
  const QString path = write("two.CorvCfg", ConfigurationFileBytes(ConfigPart(2) | ConfigPart(22)));
  Preferences().UnitsOfMeasure.DistanceUnit = 0;
  Preferences().TripPlotFonts[1].Size = 8;
  Preferences().DiagramColors[DABackground] = 0x0000FF;
  Preferences().LayoutParams.SecondsPerMark = 12;
  const LayoutParamRecord layout = Preferences().LayoutParams;
  const int diagrams = Diagrams().Count();

  ConfigFormAnswer answer;
  answer.inspect = [](TFileConfigForm& f) {
    EXPECT_EQ(EnabledLines(f),
              (QStringList{QStringLiteral("Units of Measure"), QStringLiteral("Trip Log Plot Fonts")}));
    EXPECT_TRUE(f.UserColumnsMode()->isVisibleTo(&f));
    for (int i = 0; i < f.IncludeConfigParams()->count(); ++i)
      if (f.IncludeConfigParams()->item(i)->flags() & Qt::ItemIsEnabled)
        f.IncludeConfigParams()->item(i)->setCheckState(Qt::Checked);
  };
  answer.arm();
  EXPECT_TRUE(form->OpenDocumentFile(path)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_TRUE(answer.shown);
  EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, 2);
  EXPECT_EQ(Preferences().TripPlotFonts[1].Size, 19);
  EXPECT_EQ(Preferences().DiagramColors[DABackground], 0x0000FFu);
  EXPECT_EQ(std::memcmp(&Preferences().LayoutParams, &layout, sizeof layout), 0);
  EXPECT_EQ(Diagrams().Count(), diagrams);
  // The choice is remembered, the lines not offered left out.
  EXPECT_EQ(RememberedConfigParts(), ConfigPart(2) | ConfigPart(22));
}

// A damaged file is refused with the reason, through File > Open and through
// the merge routine; the settings and the document stay.
TEST_F(ConfigurationMainWindow, DamagedFileIsRefused) {
  Preferences().UnitsOfMeasure.DistanceUnit = 2;
  const QByteArray sound = ConfigurationFileBytes(ConfigPart(2) | ConfigPart(20));
  const QString path = write("cut.CorvCfg", sound.left(sound.size() - 4));
  Preferences().UnitsOfMeasure.DistanceUnit = 0;
  const DesktopRecord desktop = Preferences().DesktopParams;
  const int diagrams = Diagrams().Count();

  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  ConfigFormAnswer answer;
  answer.arm();
  chooser.answers = {path};
  form->CommandSet->UpdateActions();
  QAction* open = form->CommandSet->Action(QStringLiteral("FileOpen"));
  ASSERT_TRUE(open);
  open->trigger();  // File > Open
  QApplication::processEvents();
  EXPECT_FALSE(answer.shown);  // nothing to choose from a damaged file
  ASSERT_FALSE(sink.asked.empty());
  EXPECT_TRUE(sink.asked.back().text.contains(QStringLiteral("\"Desktop Options\" is cut short")))
      << sink.asked.back().text.toStdString();
  EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, 0);
  EXPECT_EQ(std::memcmp(&Preferences().DesktopParams, &desktop, sizeof desktop), 0);
  EXPECT_EQ(Diagrams().Count(), diagrams);

  sink.asked.clear();
  chooser.answers = {write("none.CorvCfg", QByteArray("not a configuration"))};
  EXPECT_FALSE(ReadConfigurationFromFile());
  EXPECT_EQ(chooser.requests.back().Title, QStringLiteral("Merge Corvanta Configuration"));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(sink.asked[0].text.contains(QStringLiteral("is not a Corvanta configuration file")));
  EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, 0);
}

// Save: the save dialog, then the chooser with every line offered and no
// column mode; the file holds the checked parts.
TEST_F(ConfigurationMainWindow, SaveWritesTheCheckedParts) {
  const QString path = dir.filePath(QStringLiteral("saved.CorvCfg"));
  chooser.answers = {path};
  ConfigFormAnswer answer;
  answer.inspect = [](TFileConfigForm& f) {
    EXPECT_EQ(EnabledLines(f).size(), 16);
    EXPECT_FALSE(f.UserColumnsMode()->isVisibleTo(&f));
    for (int i = 0; i < f.IncludeConfigParams()->count(); ++i)
      f.IncludeConfigParams()->item(i)->setCheckState(i == 0 || i == 7 ? Qt::Checked : Qt::Unchecked);
  };
  answer.arm();
  EXPECT_TRUE(SaveConfigurationInFile());
  EXPECT_TRUE(answer.shown);
  EXPECT_EQ(chooser.requests.back().Title, QStringLiteral("Save Corvanta Configuration"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_EQ(bytes.left(10), QByteArray("VornaCfg01"));
  EXPECT_EQ(ScanConfigurationFile(bytes).Present, ConfigPart(CSUnitsOfMeasureRecord) | ConfigPart(CSAgencyTitle));

  // Cancel in the chooser writes nothing.
  const QString other = dir.filePath(QStringLiteral("other.CorvCfg"));
  chooser.answers = {other};
  ConfigFormAnswer cancel;
  cancel.ok = false;
  cancel.arm();
  EXPECT_FALSE(SaveConfigurationInFile());
  EXPECT_TRUE(cancel.shown);
  EXPECT_FALSE(QFile::exists(other));
}
