// File > Open and File > Save As of the real main window reach the formats
// registered at start-up and by later parts, and show the refusal of a kind
// that has none.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstring>
#include <deque>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/FileDispatch.h"
#include "documents/FileFormats.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/StartupTrace.h"
#include "tests/documents/FakeFileFormat.h"
#include "tests/tools/SampleNetwork.h"

namespace {

// Answers the file dialogs with a queue of names and file types.
class ChoosingDialogs : public IFileChooser {
 public:
  struct Answer {
    QString FileName;
    // This index is copied into the request and shows up again as the writer's TypeIndex: the save
    // answered with 9 below is recorded with TypeIndex 9.
    int FilterIndex;
  };
  // Each dialog uses up one answer from the front of the queue. An empty queue returns false and
  // leaves the request untouched, so a dialog the test did not plan for gets no file name.
  bool Run(FileDialogRequest& r) override {
    if (answers.empty()) return false;
    r.FileName = answers.front().FileName;
    r.FilterIndex = answers.front().FilterIndex;
    answers.pop_front();
    return true;
  }
  std::deque<Answer> answers;
};

class FileFormatsWindow : public ::testing::Test {
 protected:
  // The fixture's members are built before this runs, so the preferences are reset with the
  // in-memory settings store already in place. The global document state is cleared too, because
  // other tests in the same process share it.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ResetGlobalErrorStore();
    ResetPreferences();
    DocumentContext::instance().reset();
    Diagrams().reset();
    SetFileChooser(&chooser);
  }
  void TearDown() override {
    // The chooser is a member of the fixture, so the global pointer to it has to go before the
    // fixture is destroyed.
    SetFileChooser(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  // Gives the failure messages below the last text the program showed, or an empty string when it
  // showed none.
  QString lastShown() const { return rec.asked.empty() ? QString() : rec.asked.back().text; }

  QTemporaryDir dir;
  // Declared before the scope that takes its raw pointer, so it is destroyed after that scope has
  // ended; the message sink and its scope follow the same order.
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  ChoosingDialogs chooser;
};

}  // namespace

TEST_F(FileFormatsWindow, OpenAndSaveAsReachTheRegisteredFormats) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  TCorvantaMainForm* form = s.MainForm.get();
  QAction* open = form->findChild<QAction*>(QStringLiteral("FileOpen"));
  QAction* saveAs = form->findChild<QAction*>(QStringLiteral("FileSaveAs"));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(saveAs, nullptr);

  // The diagram file the documents register.
  const QString sample = path(QStringLiteral("Sample.Dgm"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), sample));
  // QFile::copy carries the source's permissions over, so a copy from a read-only source tree
  // would be read-only as well.
  QFile(sample).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  chooser.answers = {{sample, 1}};
  open->trigger();
  ASSERT_EQ(Diagrams().Count(), 2) << lastShown().toStdString();
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, sample);

  // The pictures the diagram library registered at start-up.
  const QString picture = path(QStringLiteral("Lakeshore.PNG"));
  chooser.answers = {{picture, 4}};
  saveAs->trigger();
  QImageReader reader(picture);
  EXPECT_EQ(reader.format(), QByteArray("png")) << lastShown().toStdString();
  EXPECT_GT(reader.size().width(), 0);
  // Exporting a picture must not rename the open document.
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, sample);

  // The diagram text file the UTDF library registered at start-up: the text
  // and its UTDF 2006 file.
  const QString text = path(QStringLiteral("Arteries.DgT"));
  // Drops earlier messages so that a failure quotes only what this save showed.
  rec.asked.clear();
  chooser.answers = {{text, 9}};
  saveAs->trigger();
  QFile written(text);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << lastShown().toStdString();
  EXPECT_TRUE(written.readLine().startsWith(kDiagramTextHeader));
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Arteries.CSV"))));
  written.close();
  // With the library's text file gone, the one measured below can only come from the fake format.
  QFile::remove(text);

  // A format registered later takes its place; the same commands reach it.
  FakeFileFormat dgt;
  dgt.kinds = {DgTFile};
  dgt.target = FileReadTarget::NewNetwork;
  std::vector<FileWriteRequest> writes;
  std::vector<FileReadRequest> reads;
  // The lambdas hold references to the two vectors, which are declared before the registration and
  // so outlive it.
  dgt.write = [&](const FileWriteRequest& r, QIODevice& out) {
    writes.push_back(r);
    return out.write(QByteArray(kDiagramTextHeader) + "14\r\n" + QByteArray::number(Diagrams().Count())) > 0;
  };
  dgt.read = [&](const FileReadRequest& r) {
    reads.push_back(r);
    samplenet::SetTimingPlans({{"AM", 90.0f}});
    samplenet::AddIntersection(samplenet::AddDiagram(QStringLiteral("From text"), North), QStringLiteral("T & 1st"), 7,
                               500, 40, 40);
    return true;
  };
  ScopedFileFormat registered(dgt);
  rec.asked.clear();
  chooser.answers = {{text, 9}};
  saveAs->trigger();
  ASSERT_EQ(writes.size(), 1u) << lastShown().toStdString();
  EXPECT_EQ(writes[0].TypeIndex, 9);
  // The five bytes after the header are "14", CR, LF and the digit 2, the count of diagrams still
  // open from the sample.
  EXPECT_EQ(QFileInfo(text).size(), qint64(std::strlen(kDiagramTextHeader) + 5));
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, sample);

  // Index 1 also opened the .Dgm sample; with a .DgT name it reaches the fake reader.
  chooser.answers = {{text, 1}};
  open->trigger();
  ASSERT_EQ(reads.size(), 1u) << lastShown().toStdString();
  EXPECT_EQ(reads[0].FileName, text);
  EXPECT_TRUE(reads[0].AsDocument);
  // One diagram, not three: the network read replaces the sample's two instead of joining them.
  ASSERT_EQ(Diagrams().Count(), 1);
  EXPECT_EQ(Diagrams().At(0)->GetCaption(), QStringLiteral("From text"));
  // Unlike the saves above, opening the text file as a document does change the document's name.
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, text);
}
