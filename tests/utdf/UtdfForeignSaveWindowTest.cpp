// File > Save of a document opened from a UTDF file another program wrote
// writes only what the document holds. Before the first Save overwrites
// such a file the user is asked once, told what the file holds that will
// not be kept, with Save As a diagram file as the default answer; a file
// this program wrote, or a second Save, asks nothing. Through the real main
// window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <deque>
#include <utility>
#include <vector>

#include "documents/FileDispatch.h"
#include "model/DocumentContext.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/widgets/HelpWindow.h"
#include "platform/widgets/QtMessageSink.h"
#include "shell/DocumentCommands.h"
#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfText.h"

namespace foreignsave {

// Answers file dialogs in turn and keeps what each was asked.
class RecordingChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    requests.push_back(r);
    if (answers.empty()) return false;
    r.FileName = answers.front().first;
    r.FilterIndex = answers.front().second;
    answers.pop_front();
    return true;
  }
  std::deque<std::pair<QString, int>> answers;
  std::vector<FileDialogRequest> requests;
};

class UtdfForeignSave : public utdfwindow::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    answerWarningsAndSplits();
    ASSERT_NO_FATAL_FAILURE(start());
    SetFileChooser(&files);
    Doc().DocumentSaved = true;
  }
  // A copy of the corridor in the test's folder, opened with File > Open.
  QString openCopy(const char* corridor, const QString& name) {
    const QString file = dir.filePath(name);
    EXPECT_TRUE(QFile::copy(utdfcorridor::Path(corridor), file));
    files.answers = {{file, 1}};
    action("FileOpen")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(Doc().DocumentFileName, file) << said().toStdString();
    said();
    files.requests.clear();
    return file;
  }
  void save() {
    action("FileSave")->trigger();
    QApplication::processEvents();
  }
  RecordingChooser files;
};

TEST_F(UtdfForeignSave, FirstSaveOfAnAgencyFileAsksWhatItLosesWithSaveAsFirst) {
  const QString file = openCopy("payson.csv", QStringLiteral("payson.csv"));
  const QByteArray agency = testsupport::readFile(file);

  // Cancel: nothing is written.
  rec.answers = {mrCancel};
  save();
  ASSERT_EQ(rec.asked.size(), 1u);
  const MessageRequest q = rec.asked.front();
  EXPECT_EQ(q.buttons, mbYesNoCancel);
  EXPECT_EQ(q.defaultButton, mbYes);
  EXPECT_TRUE(q.text.contains(QStringLiteral("payson.csv")));
  // What the agency's file holds beyond the document, by kind.
  for (const char* lost : {"[Network]: ", "UTDFVERSION", "[Lanes]: ", "Storage", "DetectSize1", "nodes: ", "bend"})
    EXPECT_TRUE(q.text.contains(QLatin1String(lost))) << lost << "\n" << q.text.toStdString();
  EXPECT_EQ(testsupport::readFile(file), agency);
  EXPECT_TRUE(files.requests.empty());
  said();

  // The default answer: Save As, the dialog offering a diagram file.
  const QString dgm = dir.filePath(QStringLiteral("payson.Dgm"));
  files.answers = {{dgm, kDiagramFileType}};
  rec.answers = {mrYes};
  save();
  ASSERT_EQ(rec.asked.size(), 1u);
  ASSERT_EQ(files.requests.size(), 1u);
  EXPECT_TRUE(files.requests[0].Save);
  EXPECT_EQ(files.requests[0].FilterIndex, kDiagramFileType);
  EXPECT_EQ(QFileInfo(files.requests[0].FileName).completeBaseName(), QStringLiteral("payson"));
  EXPECT_EQ(Doc().DocumentFileName, dgm);
  EXPECT_TRUE(QFileInfo::exists(dgm));
  EXPECT_EQ(testsupport::readFile(file), agency);
  said();

  // Saved as a diagram file, the document's Save asks nothing more.
  Doc().DocumentSaved = false;
  save();
  EXPECT_TRUE(rec.asked.empty());
  EXPECT_TRUE(Doc().DocumentSaved);
}

TEST_F(UtdfForeignSave, OverwrittenOnceTheNextSaveAsksNothing) {
  const QString file = openCopy("grand-ave-bonus-md.csv", QStringLiteral("grand.csv"));
  const QByteArray agency = testsupport::readFile(file);
  rec.answers = {mrNo};
  save();
  ASSERT_EQ(rec.asked.size(), 1u);
  const QByteArray first = testsupport::readFile(file);
  EXPECT_NE(first, agency);
  EXPECT_EQ(Doc().DocumentFileName, file);
  said();

  // A second Save writes the same file and asks nothing.
  Doc().DocumentSaved = false;
  save();
  EXPECT_TRUE(rec.asked.empty()) << rec.asked.front().text.toStdString();
  EXPECT_EQ(testsupport::readFile(file), first);
  EXPECT_TRUE(files.requests.empty());
}

TEST_F(UtdfForeignSave, AFileThisProgramWroteAsksNothing) {
  // The document written by Save As as a UTDF file, opened again and saved.
  openCopy("kingman.csv", QStringLiteral("kingman.csv"));
  const QString ours = dir.filePath(QStringLiteral("ours.csv"));
  files.answers = {{ours, 11}};
  action("FileSaveAs")->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(QFileInfo::exists(ours)) << said().toStdString();
  const QByteArray written = testsupport::readFile(ours);
  files.answers = {{ours, 1}};
  action("FileOpen")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(Doc().DocumentFileName, ours) << said().toStdString();
  said();
  Doc().DocumentSaved = false;
  save();
  EXPECT_TRUE(rec.asked.empty()) << rec.asked.front().text.toStdString();
  EXPECT_EQ(testsupport::readFile(ours), written);
}

// The question before the first Save over an agency's file names the values
// the save does not keep: the network's default yellow and all-red, the
// file's external node numbers, the lengths of the signals' legs to nodes
// the document does not hold and the names of side legs. Grand Avenue's
// file gives 3.5 s and 1.0 s, which its signals do not run (the save writes
// those they hold most), and lengths on 70 signal legs, 32 of them to the
// external nodes the save invents anew.
TEST_F(UtdfForeignSave, TheQuestionNamesTheValuesTheSaveDoesNotKeep) {
  const QString file = openCopy("grand-ave-bonus-md.csv", QStringLiteral("grand.csv"));
  const QByteArray agency = testsupport::readFile(file);
  rec.answers = {mrCancel};
  save();
  ASSERT_EQ(rec.asked.size(), 1u);
  const QString q = rec.asked.front().text;
  for (const char* lost : {"[Network] values: yellowTime 3.5 (written 3.0), allRedTime 1.0 (written 3.3)",
                           "external node numbers: ", "[Links]: the Distance of 32 of 70 signal legs",
                           "[Links]: the Name of "})
    EXPECT_TRUE(q.contains(QLatin1String(lost))) << lost << "\n" << q.toStdString();
  EXPECT_EQ(testsupport::readFile(file), agency);
}

// F1 on the question opens the page that explains it, not the contents.
TEST_F(UtdfForeignSave, F1OnTheQuestionOpensItsPage) {
  const QString file = openCopy("payson.csv", QStringLiteral("payson.csv"));
  const QByteArray agency = testsupport::readFile(file);
  QtMessageSink boxes;
  ScopedMessageSink real(&boxes);
  QString title, f1Page;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll.stop();
    title = box->windowTitle();
    if (THelpWindow* help = THelpWindow::Existing()) help->hide();
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_F1);
    QApplication::processEvents();
    if (THelpWindow* help = THelpWindow::Existing(); help && help->isVisible())
      f1Page = help->Browser()->source().fileName();
    box->button(QMessageBox::Cancel)->click();
  });
  poll.start();
  save();
  poll.stop();
  EXPECT_EQ(title, QStringLiteral("Confirm Save"));
  EXPECT_EQ(f1Page, helpPageForContext(kSaveHelpContext));
  EXPECT_NE(f1Page, helpPageForContext(kHelpContentsContext));
  QFile page(QStringLiteral(":/help/") + f1Page);
  ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << f1Page.toStdString();
  EXPECT_TRUE(page.readAll().contains("<h2>Confirm Save</h2>"));
  EXPECT_EQ(testsupport::readFile(file), agency);
  delete THelpWindow::Existing();
}

// What a written file lacks of another, by kind; nothing for the same kinds.
TEST(UtdfDataLeftOut, NamesKindsNotValues) {
  const QStringList agency = SplitUtdfLines(QStringLiteral(
      "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nHV,0.02\r\n\r\n"
      "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius\r\n1,0,0,0,0,,,\r\n2,2,5,0,0,,,\r\n"
      "3,4,9,0,0,,,40\r\n\r\n[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT\r\nLanes,1,1,2\r\n"
      "Storage,1,150,\r\nTaper,1,,\r\nPeds,1,0,0.0\r\nLink Is Hidden,1,false,\r\n\r\n[Detectors]\r\nDetector Data\r\nRECORDNAME,INTID,D1\r\nX,1,1\r\n"));
  const QStringList ours = SplitUtdfLines(QStringLiteral(
      "[Network]\r\nNetwork Settings\r\nRecordName,Data\r\nMetric,1\r\n\r\n"
      "[Nodes]\r\nNode Data\r\nIntID,Type,X,Y,Z\r\n1,0,3,0,0\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\nRecordName,IntID,NBL,NBT\r\nLanes,1,2,2\r\n"));
  const QStringList lost = UtdfDataLeftOut(agency, ours);
  EXPECT_EQ(lost, (QStringList{QStringLiteral("\tnodes: 1 bend, 1 roundabout"),
                               QStringLiteral("\t[Network]: UTDFVERSION, HV"),
                               QStringLiteral("\t[Nodes]: Inside Radius"),
                               QStringLiteral("\t[Lanes]: Storage"),
                               QStringLiteral("\tthe section [Detectors]")}));
  EXPECT_TRUE(UtdfDataLeftOut(ours, ours).isEmpty());
  EXPECT_TRUE(UtdfDataLeftOut(agency, agency).isEmpty());
}

// What a written file keeps of the values of another where both hold the
// record: the network's yellow and all-red, the numbers of external nodes,
// the lengths and names of the legs of the signals both write. A blank, a
// zero or a unit change ("Metric") says nothing lost; the same values say
// nothing at all.
TEST(UtdfDataLeftOut, NamesValuesTheWrittenFileDoesNotKeep) {
  const QStringList agency = SplitUtdfLines(QStringLiteral(
      "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,3.5\r\n"
      "allRedTime,1.0\r\n\r\n[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z\r\n1,0,0,0,0\r\n2,0,1320,0,0\r\n"
      "10,1,-700,0,0\r\n11,1,0,700,0\r\n12,1,2020,0,0\r\n35,1,1320,700,0\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB\r\n"
      "Up ID,1,,11,10,2\r\nName,1,,First Avenue,Main Street,Main Street\r\nDistance,1,,700,700,1320\r\n"
      "Up ID,2,,35,1,12\r\nName,2,,Second Avenue,Main Street,Main Street\r\nDistance,2,,0,1320,700\r\n"));
  const QStringList ours = SplitUtdfLines(QStringLiteral(
      "[Network]\r\nNetwork Settings\r\nRecordName,Data\r\nMetric,1\r\nYellowTime,3.0\r\nAllRedTime,2.0\r\n\r\n"
      "[Nodes]\r\nNode Data\r\nIntID,Type,X,Y,Z\r\n1,0,0,0,0\r\n2,0,1320,0,0\r\n709,1,-700,0,0\r\n"
      "710,1,0,700,0\r\n711,1,2020,0,0\r\n12,1,1320,700,0\r\n\r\n"
      "[Links]\r\nLink Data\r\nRecordName,IntID,NB,SB,EB,WB\r\n"
      "Up ID,1,,710,709,2\r\nName,1,,Main Street,Main Street,Main Street\r\nDistance,1,,,,*1320\r\n"
      "Up ID,2,,12,1,711\r\nName,2,,Second Avenue,Main Street,Main Street\r\nDistance,2,,,*1320,\r\n"));
  EXPECT_EQ(UtdfDataLeftOut(agency, ours),
            (QStringList{QStringLiteral("\t[Network]: UTDFVERSION"),
                         QStringLiteral("\t[Network] values: yellowTime 3.5 (written 3.0), allRedTime 1.0 (written 2.0)"),
                         QStringLiteral("\texternal node numbers: 10-11, 35 (written 709-711)"),
                         QStringLiteral("\t[Links]: the Distance of 3 of 5 signal legs"),
                         QStringLiteral("\t[Links]: the Name of 1 signal leg")}));
  EXPECT_TRUE(UtdfDataLeftOut(ours, ours).isEmpty());
  EXPECT_TRUE(UtdfDataLeftOut(agency, agency).isEmpty());
}

}  // namespace foreignsave
