// The most timing plans a document holds, through the real main window: a
// merge of timing plans, or a UTDF 2.1 import or merge, that would pass it is
// refused before it changes anything, and says the limit; what reaches the
// limit is saved and opened again; adding a plan past it is refused, and a
// document past it is not written.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <deque>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileDispatch.h"
#include "documents/UndoList.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/ActiveViews.h"
#include "shell/DocumentCommands.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/common/TestSupport.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/windows/UtdfFilesDlg.h"

namespace {

// Answers file dialogs from a queue of names ("" = Cancel).
class QueueChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    const QString answer = answers.empty() ? QString() : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (answer.isEmpty()) return false;
    r.FileName = answer;
    r.FilterIndex = r.Filters.size() > 1 ? kDiagramFileType : 1;
    return true;
  }
  std::deque<QString> answers;
};

QByteArray streamedDocumentBytes() {
  TMemoryStream stream;
  SaveDiagramInStream(nullptr, stream);
  return stream.Memory();
}

// Plans appended until the document holds `count`, each with a name of its
// own (copies of copies would end alike).
void growPlansTo(int count) {
  DocumentContext& d = Doc();
  while (d.timingPlanCount() < count) {
    DuplicateTimingPlan(false);
    d.NetworkTimingPlan.back().TimingPlanName.set(QStringLiteral("P%1").arg(d.timingPlanCount()));
  }
  d.DocumentSaved = false;
}

class TimingPlanLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ResetUtdfState();
    UtdfIntersections().Clear();
    FileDialogs() = {};
    SetFileChooser(&chooser);
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
    Preferences().DefaultParams.setBackupsOnOverwrite(false);
    sample = dir.filePath(QStringLiteral("Sample.Dgm"));
    rec.asked.clear();
  }
  void TearDown() override {
    Doc().DocumentSaved = true;
    startup.reset();
    TestDialogs().OffAny();
    SetFileChooser(nullptr);
    UtdfIntersections().Clear();
    ResetUtdfState();
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetPreferences();
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  void saveAs(const QString& name) {
    chooser.answers = {name};
    form->FileActions->FileSaveAs->trigger();
    ASSERT_TRUE(QFile::exists(name)) << GetGlobalPlainErrorMsg().toStdString();
  }
  std::vector<QString> asked() const {
    std::vector<QString> out;
    for (const MessageRequest& r : rec.asked) out.push_back(r.text);
    return out;
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  QueueChooser chooser;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  QString sample;
};

}  // namespace

TEST_F(TimingPlanLimit, MergingTimingPlansPastTheLimitIsRefusedAndUpToItSavedAndOpened) {
  ASSERT_LT(Doc().timingPlanCount(), 105);
  growPlansTo(105);
  const QString plans105 = path(QStringLiteral("P105.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(plans105));
  growPlansTo(150);
  const QString plans150 = path(QStringLiteral("P150.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(plans150));
  const QByteArray saved150 = testsupport::readFile(plans150);

  // 150 more into 150: refused, the document and its undo list as they were.
  const QByteArray before = streamedDocumentBytes();
  const int undoSteps = DocumentUndoList().Count();
  rec.asked.clear();
  chooser.answers = {plans150};
  form->FileActions->FileTimingPlanMerge->trigger();
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].type, mtError);
  EXPECT_TRUE(rec.asked[0].text.startsWith(
      QStringLiteral("Cannot merge the timing plans of\r\t\"%1\"\rThe document holds 150 timing plans and the file "
                     "150: together more than the 255 timing plans a document can hold.")
          .arg(plans150)))
      << rec.asked[0].text.toStdString();
  EXPECT_EQ(Doc().timingPlanCount(), 150);
  EXPECT_EQ(streamedDocumentBytes(), before);
  EXPECT_EQ(DocumentUndoList().Count(), undoSteps);

  // 105 more: exactly the limit. Saved, and the program opens its own file.
  rec.asked.clear();
  chooser.answers = {plans105};
  form->FileActions->FileTimingPlanMerge->trigger();
  EXPECT_EQ(Doc().timingPlanCount(), kMaxTimingPlans) << GetGlobalPlainErrorMsg().toStdString();
  form->FileActions->FileSave->trigger();
  EXPECT_TRUE(Doc().DocumentSaved) << asked().back().toStdString();
  EXPECT_NE(testsupport::readFile(plans150), saved150);
  QStringList names;
  for (const TNetworkTimingPlanRecord& p : Doc().NetworkTimingPlan) names << p.TimingPlanName.get();
  form->FileActions->FileClose->trigger();
  ASSERT_TRUE(form->OpenDocumentFile(plans150)) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(Doc().timingPlanCount(), kMaxTimingPlans);
  for (int p = 0; p < kMaxTimingPlans; ++p)
    EXPECT_EQ(Doc().NetworkTimingPlan[size_t(p)].TimingPlanName.get(), names[p]) << p;

  // No plan is added past it.
  rec.asked.clear();
  struct CopyVolumes : ITimingPlanQuestions {
    TNewPlanVolumes AskNewPlanVolumes(const TAddTimingPlanQuestion&) override { return TNewPlanVolumes::Copy; }
  } copyVolumes;
  ITimingPlanQuestions* const formQuestions = form->PlanSwitcher.Questions();
  form->PlanSwitcher.SetQuestions(&copyVolumes);
  EXPECT_FALSE(form->PlanSwitcher.AddTimingPlanClick());
  form->PlanSwitcher.SetQuestions(formQuestions);
  EXPECT_EQ(Doc().timingPlanCount(), kMaxTimingPlans);
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_TRUE(rec.asked[0].text.startsWith(
      QStringLiteral("The document already holds 255 timing plans, the most a document can hold.")));

  // A document past it anyway is refused by the writer, and its file kept.
  const QByteArray onDisk = testsupport::readFile(plans150);
  DuplicateTimingPlan(false);
  rec.asked.clear();
  form->FileActions->FileSave->trigger();
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_TRUE(rec.asked[0].text.startsWith(
      QStringLiteral("The document holds 256 timing plans, more than the 255 a diagram file can hold. It was not "
                     "written.")))
      << rec.asked[0].text.toStdString();
  EXPECT_EQ(testsupport::readFile(plans150), onDisk);
  EXPECT_FALSE(Doc().DocumentSaved);
}

// A UTDF 2.1 table set of 300 plan IDs, imported or merged through its
// dialog: refused before the document changes.
TEST_F(TimingPlanLimit, AUtdfTableSetOfMorePlansThanADocumentHoldsIsRefused) {
  growPlansTo(300);
  const QString base = path(QStringLiteral("Big_"));
  QPushButton* TUtdfFilesDlg::*button = &TUtdfFilesDlg::ExportBtn;
  TestDialogs().OnAny([&](QDialog& d) {
    auto* files = dynamic_cast<TUtdfFilesDlg*>(&d);
    if (!files) return int(QDialog::Rejected);
    files->UseAutoSetFileNames->setChecked(true);
    files->FileEdit[3]->setText(base + QStringLiteral("Timing.CSV"));
    (files->*button)->click();
    files->accept();
    return int(QDialog::Accepted);
  });
  QAction* transfer = form->findChild<QAction*>(QStringLiteral("FileUTDFTransfer"));
  ASSERT_NE(transfer, nullptr);
  transfer->trigger();
  ASSERT_TRUE(testsupport::readFile(base + QStringLiteral("Timing.CSV")).contains("P300"));
  // Back to the sample as the open document (the grown one is dropped).
  Doc().DocumentSaved = true;
  form->FileActions->FileClose->trigger();
  ASSERT_TRUE(form->OpenDocumentFile(sample)) << GetGlobalPlainErrorMsg().toStdString();
  const QByteArray before = streamedDocumentBytes();
  const int plans = Doc().timingPlanCount();

  struct Case {
    const char* how;
    QPushButton* TUtdfFilesDlg::*button;
    int wouldHold;
  };
  const Case cases[] = {
      {"Import", &TUtdfFilesDlg::ImportBtn, 300},
      // The sample's own plans are matched by name; the others are new.
      {"Merge", &TUtdfFilesDlg::MergeBtn, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    button = c.button;
    rec.asked.clear();
    transfer->trigger();
    // Said once, last (the tables may have had their own things to say).
    const QString limit = QStringLiteral(
                              "The document would hold %1 timing plans, more than the 255 timing plans a document "
                              "can hold. Nothing was imported.")
                              .arg(c.wouldHold);
    const std::vector<QString> texts = asked();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const QString& t) { return t.contains(QStringLiteral("a document can hold")); }),
              1);
    EXPECT_TRUE(texts.back().contains(limit)) << texts.back().toStdString();
    EXPECT_EQ(rec.asked.back().type, mtError);
    EXPECT_EQ(Doc().DocumentFileName, sample);
    EXPECT_EQ(Doc().timingPlanCount(), plans);
    EXPECT_EQ(streamedDocumentBytes(), before);
  }
}
