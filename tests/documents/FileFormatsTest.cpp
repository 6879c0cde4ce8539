// The registry of file formats and the road that asks it: a format registered
// for a kind is what Open and Save As reach, a kind of the road without one is
// refused as not available, and a format's own limits reach the backup check.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/DiagramFile.h"
#include "documents/DiagramFileFormat.h"
#include "documents/FileDispatch.h"
#include "documents/FileFormats.h"
#include "documents/FileLock.h"
#include "documents/FileOldDiagram.h"
#include "documents/LoadingParsers.h"
#include "documents/UtdfServices.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/ShellServices.h"
#include "platform/MessageSink.h"
#include "tests/documents/FakeFileFormat.h"
#include "tests/documents/UndoListWatch.h"
#include "tests/tools/SampleNetwork.h"

namespace {

using namespace samplenet;

QByteArray readFormatFile(const QString& p) {
  QFile f(p);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

void writeFormatFile(const QString& p, const QByteArray& content) {
  QDir().mkpath(QFileInfo(p).absolutePath());
  QFile f(p);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(content);
}

void setModified(const QString& p, const QDateTime& t) {
  QFile f(p);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  f.setFileTime(t, QFileDevice::FileModificationTime);
}

// The version-14 bytes of a one-diagram document.
QByteArray smallDiagramBytes(const char* title) {
  ClearDocument();
  SetTimingPlans({{"AM", 100.0f}});
  TDiagramRoute* r = AddDiagram(QString::fromUtf8(title), East);
  AddIntersection(r, QStringLiteral("A & 1st"), 11, 600, 40, 40);
  AddIntersection(r, QStringLiteral("A & 2nd"), 12, 1200, 40, 40);
  TDiagramLoadingParser parser;
  QByteArray bytes;
  EXPECT_TRUE(WriteDiagramFileBytes(parser, bytes));
  return bytes;
}

class FocusOnFirst : public IMainFormServices {
 public:
  int GetFocusDiagram(bool) override { return Diagrams().IsEmpty() ? -1 : 0; }
};

class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ClearDocument();
    ResetGlobalErrorStore();
    ResetPreferences();
    Preferences().DefaultParams.setBackupsOnOverwrite(true);
    Preferences().DefaultParams.BackupVersionCount = 3;
    Preferences().DefaultParams.setFileLocking(true);
    FileDialogs() = TFileDialogStates{};
    recentList.recent = &recent;
    SetFileDispatchShell(&recentList);
  }
  void TearDown() override {
    SetFileDispatchShell(nullptr);
    SetUtdfServices(nullptr);
    ClearDocument();
    ResetPreferences();
  }
  QString path(const QString& relative) const { return dir_.filePath(relative); }

  QTemporaryDir dir_;
  RecordingMessageSink sink;
  ScopedMessageSink scope{&sink};
  FocusOnFirst mainForm;
  ScopedMainFormServices mainScope{&mainForm};
  // The document's undo list as the file routines leave it.
  UndoListWatch undoWatch;
  int clearsBefore = 0;
  int undoCleared() const { return undoWatch.Clears() - clearsBefore; }
  int mergeUndoPushed() const { return undoWatch.MergeSteps(); }
  std::vector<QString> recent;
  // The desktop's recent-documents list.
  struct FormatsRecentList : IFileDispatchServices {
    std::vector<QString>* recent = nullptr;
    void AddToRecentDocuments(const QString& name) override { recent->push_back(name); }
  } recentList;
};

}  // namespace

TEST(FileFormatRegistry, TheLatestRegistrationServesAKindAndUnregisteringRestoresTheEarlier) {
  FileFormatRegistry& registry = FileFormats();
  // What the documents register themselves: the diagram file of version 14
  // and of the older versions, and UTDF only while an exchange is installed.
  EXPECT_EQ(registry.Reader(DgmFile, 14), &DiagramFileFormat());
  EXPECT_EQ(registry.Writer(DgmFile, 14), &DiagramFileFormat());
  EXPECT_EQ(registry.Reader(DgmFile, 13), &OldDiagramFileFormat());
  EXPECT_EQ(registry.Reader(DgmFile, 4), &OldDiagramFileFormat());
  EXPECT_EQ(registry.Writer(DgmFile, 10), &OldDiagramFileFormat());
  EXPECT_EQ(registry.Writer(DgmFile, 9), nullptr);
  EXPECT_EQ(registry.Reader(NewUTDFFile), nullptr);
  class Exchange : public IUtdfServices {
   public:
    bool Available() const override { return true; }
  } exchange;
  SetUtdfServices(&exchange);
  EXPECT_EQ(registry.Reader(NewUTDFFile), &UtdfFileFormat());
  EXPECT_EQ(registry.Writer(NewUTDFFile), &UtdfFileFormat());
  SetUtdfServices(nullptr);
  EXPECT_EQ(registry.Writer(NewUTDFFile), nullptr);

  FakeFileFormat first, second;
  first.kinds = second.kinds = {DgmFile};
  first.versions = second.versions = {13, 14};
  first.readDiagram = second.readDiagram = [](TStream&, int, TFileLoadingParser&) { return true; };
  {
    ScopedFileFormat a(first);
    ScopedFileFormat b(second);
    EXPECT_EQ(registry.Reader(DgmFile, 14), &second);
    EXPECT_EQ(registry.Reader(DgmFile, 13), &second);
    EXPECT_EQ(registry.Writer(DgmFile, 14), &DiagramFileFormat());  // the fakes write nothing
    registry.Register(first);                                       // again: to the front, not twice
    EXPECT_EQ(registry.Reader(DgmFile, 14), &first);
    registry.Unregister(first);
    EXPECT_EQ(registry.Reader(DgmFile, 14), &second);
    EXPECT_EQ(std::count(registry.Formats().begin(), registry.Formats().end(), &first), 0);
  }
  EXPECT_EQ(registry.Reader(DgmFile, 14), &DiagramFileFormat());
  EXPECT_EQ(registry.Reader(DgmFile, 13), &OldDiagramFileFormat());
}

// A later part adds the diagram text file by registering a format; Open and
// Save As reach it with nothing else changed, and refuse the kind clearly
// again once it is gone.
TEST_F(RoadTest, ARegisteredDiagramTextFormatIsReachedByOpenAndSaveAs) {
  const QString text = path(QStringLiteral("net.DgT"));
  writeFormatFile(text, QByteArray(kDiagramTextHeader) + "14\r\n" + QByteArray(200, ' '));
  const QString exported = path(QStringLiteral("out.DgT"));
  const QByteArray previous = QByteArray(kDiagramTextHeader) + "14\r\nan earlier export\r\n";
  const QString plan = path(QStringLiteral("Plan.Dgm"));

  FakeFileFormat dgt;
  dgt.kinds = {DgTFile};
  dgt.target = FileReadTarget::NewNetwork;
  std::vector<FileReadRequest> reads;
  std::vector<FileWriteRequest> writes;
  dgt.read = [&](const FileReadRequest& r) {
    reads.push_back(r);
    SetTimingPlans({{"AM", 90.0f}});
    AddIntersection(AddDiagram(QStringLiteral("From text"), North), QStringLiteral("T & 1st"), 7, 500, 40, 40);
    return true;
  };
  dgt.write = [&](const FileWriteRequest& r, QIODevice& out) {
    writes.push_back(r);
    return out.write(QByteArray(kDiagramTextHeader) + "14\r\nwritten\r\n") > 0;
  };

  const QString openRefusal =
      QStringLiteral("Opening a diagram text file is not available in this version of the program:\r\t\"%1\"\r\n")
          .arg(text);
  const QString saveRefusal =
      QStringLiteral("Saving as a diagram text file is not available in this version of the program:\r\t\"%1\"\r\n")
          .arg(exported);
  // Without a format, and again after it is unregistered: both roads refuse
  // and leave the document and the files as they were.
  auto expectRefused = [&](const char* when) {
    ClearDocument();
    smallDiagramBytes("Keep");
    DocumentContext& doc = DocumentContext::instance();
    doc.NetworkStatic.ZoomScale = 7;
    doc.DocumentFileName = plan;
    writeFormatFile(exported, previous);
    ResetGlobalErrorStore();
    EXPECT_FALSE(ReadUnknownFile(text, true, true)) << when;
    EXPECT_EQ(GetGlobalErrorCode(), 10003) << when;
    EXPECT_EQ(GetGlobalPlainErrorMsg(), openRefusal) << when;
    EXPECT_EQ(doc.NetworkStatic.ZoomScale, 7) << when;
    ASSERT_EQ(Diagrams().Count(), 1) << when;
    EXPECT_EQ(Diagrams().At(0)->GetCaption(), QStringLiteral("Keep")) << when;

    ResetGlobalErrorStore();
    FileDialogs().Save = TFileDialogState{exported, dir_.path(), 9};
    EXPECT_FALSE(SaveDiagramInFile(nullptr, false)) << when;
    EXPECT_EQ(GetGlobalErrorCode(), 10001) << when;
    EXPECT_EQ(GetGlobalPlainErrorMsg(), saveRefusal) << when;
    EXPECT_EQ(readFormatFile(exported), previous) << when;
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("~Backup~")))) << when;
    EXPECT_EQ(doc.DocumentFileName, plan) << when;
    EXPECT_EQ(undoCleared(), 0) << when;
  };
  expectRefused("before registering");
  ASSERT_TRUE(reads.empty());

  {
    ScopedFileFormat registered(dgt);
    DocumentContext& doc = DocumentContext::instance();
    ClearDocument();
    doc.NetworkStatic.ZoomScale = 7;
    doc.DocumentFileName = plan;
    ResetGlobalErrorStore();
    ASSERT_TRUE(ReadUnknownFile(text, true, true)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].FileName, text);
    EXPECT_EQ(reads[0].Kind, DgTFile);
    EXPECT_TRUE(reads[0].AsDocument);
    EXPECT_TRUE(reads[0].UseLock);
    // A text form that builds the network starts from the defaults, and the
    // road finishes the document it built.
    TNetworkStaticRecord defaults;
    SetNetworkStaticToDefault(defaults);
    EXPECT_EQ(doc.NetworkStatic.ZoomScale, defaults.ZoomScale);
    ASSERT_EQ(Diagrams().Count(), 1);
    EXPECT_EQ(Diagrams().At(0)->GetCaption(), QStringLiteral("From text"));
    EXPECT_EQ(undoCleared(), 1);
    EXPECT_FALSE(doc.IntersectionLinksChanged);
    // Only diagram files are locked and listed as recent documents.
    QString m, h;
    EXPECT_EQ(GetFileLockStatus(text, m, h), 0);
    EXPECT_TRUE(recent.empty());

    // Save As in the older text form (type 10): the writer gets the type,
    // the earlier file goes to the backups, the document keeps its name.
    writeFormatFile(exported, previous);
    setModified(exported, QDateTime::currentDateTimeUtc().addDays(-1));
    FileDialogs().Save = TFileDialogState{exported, dir_.path(), 10};
    ASSERT_TRUE(SaveDiagramInFile(nullptr, false)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].FileName, exported);
    EXPECT_EQ(writes[0].Kind, DgTFile);
    EXPECT_EQ(writes[0].TypeIndex, 10);
    EXPECT_EQ(writes[0].Route, nullptr);
    EXPECT_EQ(readFormatFile(exported), QByteArray(kDiagramTextHeader) + "14\r\nwritten\r\n");
    EXPECT_EQ(readFormatFile(path(QStringLiteral("~Backup~/out.DgT"))), previous);
    EXPECT_EQ(doc.DocumentFileName, plan);
    EXPECT_EQ(GetFileLockStatus(exported, m, h), 0);
    QDir(path(QStringLiteral("~Backup~"))).removeRecursively();
  }

  clearsBefore = undoWatch.Clears();
  expectRefused("after unregistering");
  EXPECT_EQ(reads.size(), 1u);
  EXPECT_EQ(writes.size(), 1u);
}

// Every kind Save As writes by a format of its own is refused without one,
// before anything on disk is touched.
TEST_F(RoadTest, SaveAsRefusesEveryKindWithoutAWriter) {
  struct Case {
    const char* file;
    int type;
    const char* what;
  };
  const std::vector<Case> cases = {
      {"d.Bmp", 1, "bitmap picture"},  {"d.EMF", 3, "enhanced metafile picture"},
      {"d.PNG", 4, "PNG picture"},     {"d.DgT", 9, "diagram text file"},
      {"d.CSV", 11, "UTDF 2006 file"}, {"d.Txt", 12, "coordinates text table"},
      {"d.gpx", 13, "GPX file"},       {"d.kml", 14, "KML file"},
      {"d.shp", 15, "shapefile"},
  };
  ASSERT_EQ(cases.size(), std::size(kSavedFileKinds));
  smallDiagramBytes("Keep");
  DocumentContext& doc = DocumentContext::instance();
  const QString plan = path(QStringLiteral("Plan.Dgm"));
  for (const Case& c : cases) {
    const QString name = path(QString::fromUtf8(c.file));
    ASSERT_TRUE(IsSavedFileKind(FileNameType(name, true))) << c.file;
    writeFormatFile(name, QByteArray(400, 'p'));
    doc.DocumentFileName = plan;
    ResetGlobalErrorStore();
    FileDialogs().Save = TFileDialogState{name, dir_.path(), c.type};
    EXPECT_FALSE(SaveDiagramInFile(nullptr, false)) << c.file;
    EXPECT_EQ(GetGlobalErrorCode(), 10001) << c.file;
    EXPECT_EQ(GetGlobalPlainErrorMsg(),
              QStringLiteral("Saving as a %1 is not available in this version of the program:\r\t\"%2\"\r\n")
                  .arg(QString::fromUtf8(c.what), name))
        << c.file;
    EXPECT_EQ(readFormatFile(name), QByteArray(400, 'p')) << c.file;
    EXPECT_EQ(doc.DocumentFileName, plan) << c.file;
  }
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("~Backup~"))));
  EXPECT_FALSE(QFileInfo::exists(plan));
}

// A format of several files (a shapefile and its index) writes them itself;
// the road neither writes the name given nor leaves a file of its own.
TEST_F(RoadTest, AFormatOfSeveralFilesWritesThemItself) {
  smallDiagramBytes("Keep");
  FakeFileFormat shapes;
  shapes.kinds = {ShapeFile};
  std::vector<FileWriteRequest> writes;
  shapes.writeFiles = [&](const FileWriteRequest& r) {
    writes.push_back(r);
    writeFormatFile(QString(r.FileName).replace(QStringLiteral(".shp"), QStringLiteral(".shx")), "index");
    writeFormatFile(r.FileName, QByteArray("shapes"));
    return true;
  };
  ScopedFileFormat registered(shapes);
  const QString name = path(QStringLiteral("roads.shp"));
  FileDialogs().Save = TFileDialogState{name, dir_.path(), 15};
  ASSERT_TRUE(SaveDiagramInFile(nullptr, false)) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Kind, ShapeFile);
  EXPECT_EQ(writes[0].TypeIndex, 15);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            QStringList({QStringLiteral("roads.shp"), QStringLiteral("roads.shx")}));
}

// An older diagram version is one registration: Open and Merge Timing Plans
// reach its reader with their own parsers, and the diagram road's steps
// (recent documents, dialog names, the merge's undo step) stay the road's.
TEST_F(RoadTest, AnOlderDiagramVersionIsReadThroughItsRegisteredReader) {
  QByteArray v13 = smallDiagramBytes("Old");
  v13[11] = '3';
  const QString old = path(QStringLiteral("Old.Dgm"));
  writeFormatFile(old, v13);

  FakeFileFormat older;
  older.kinds = {DgmFile};
  older.versions = {13};
  std::vector<int> versions;
  std::vector<bool> planMerges;
  older.readDiagram = [&](TStream& s, int version, TFileLoadingParser& parser) {
    versions.push_back(version);
    planMerges.push_back(dynamic_cast<TTimingPlanLoadingParser*>(&parser) != nullptr);
    EXPECT_EQ(s.Size(), v13.size());
    return true;
  };
  ScopedFileFormat registered(older);

  ASSERT_TRUE(ReadUnknownFile(old, true, false)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(recent, std::vector<QString>{old});
  EXPECT_EQ(FileDialogs().Save.FileName, QStringLiteral("Old"));
  ASSERT_TRUE(ReadTimingPlanFile(old)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(mergeUndoPushed(), 1);
  EXPECT_EQ(versions, (std::vector<int>{13, 13}));
  EXPECT_EQ(planMerges, (std::vector<bool>{false, true}));
}

// The writer's own smallest sound file is what the backup check holds the
// file about to be replaced against.
TEST_F(RoadTest, TheWritersSmallestSoundFileGuardsTheBackup) {
  smallDiagramBytes("Keep");
  const QString name = path(QStringLiteral("net.DgT"));
  const QString backup = path(QStringLiteral("~Backup~/net.DgT"));
  FakeFileFormat dgt;
  dgt.kinds = {DgTFile};
  dgt.write = [](const FileWriteRequest&, QIODevice& out) { return out.write("new text") > 0; };
  ScopedFileFormat registered(dgt);
  for (const int64_t minimum : {0, 1000}) {
    sink.asked.clear();
    dgt.minimumLength = minimum;
    writeFormatFile(backup, QByteArray(600, 'b'));
    setModified(backup, QDateTime::currentDateTimeUtc().addDays(-2));
    writeFormatFile(name, QByteArray(100, 't'));
    setModified(name, QDateTime::currentDateTimeUtc().addDays(-1));
    FileDialogs().Save = TFileDialogState{name, dir_.path(), 9};
    ASSERT_TRUE(SaveDiagramInFile(nullptr, false)) << minimum;  // the question is answered OK
    EXPECT_EQ(readFormatFile(name), QByteArray("new text")) << minimum;
    if (minimum == 0) {
      // 100 bytes is sound for the kind: it becomes the backup.
      EXPECT_TRUE(sink.asked.empty()) << minimum;
      EXPECT_EQ(readFormatFile(backup), QByteArray(100, 't'));
    } else {
      // Below the format's 1000 bytes and the older backup's size: suspect,
      // so the older backup is preserved after the question.
      ASSERT_EQ(sink.asked.size(), 1u);
      EXPECT_TRUE(sink.asked[0].text.contains(QStringLiteral("it's only 100 bytes in length")))
          << sink.asked[0].text.toStdString();
      EXPECT_EQ(readFormatFile(backup), QByteArray(600, 'b'));
    }
  }
}

// Whether a file can become the document is asked of its kind's format in the
// registry before anything is cleared (UTDF: the exchange's check); a refused
// file leaves the open document, an accepted one is read.
TEST_F(RoadTest, OpenAsksTheFormatBeforeTheDocumentIsCleared) {
  class Exchange : public IUtdfServices {
   public:
    bool Available() const override { return true; }
    bool CheckNewUTDFFile(const QString& f) override {
      asked.push_back(f);
      return accept;
    }
    bool ImportNewUTDFFile(const QString&, bool, bool, int) override {
      ++imports;
      return false;
    }
    std::vector<QString> asked;
    bool accept = false;
    int imports = 0;
  } exchange;
  SetUtdfServices(&exchange);
  smallDiagramBytes("Keep");
  DocumentContext& doc = DocumentContext::instance();
  const QString plan = path(QStringLiteral("Plan.Dgm"));
  doc.DocumentFileName = plan;
  const QString utdf = path(QStringLiteral("net.CSV"));
  writeFormatFile(utdf, "[Network]\r\nRECORDNAME,DATA\r\nNetwork Settings,1\r\n");

  const FileOpenResult refused = OpenFile(utdf);
  EXPECT_TRUE(refused.ReplacesDocument);
  EXPECT_TRUE(refused.Kept);
  EXPECT_FALSE(refused.Read);
  EXPECT_EQ(exchange.asked, std::vector<QString>{utdf});
  EXPECT_EQ(exchange.imports, 0);
  EXPECT_EQ(doc.DocumentFileName, plan);
  ASSERT_EQ(Diagrams().Count(), 1);
  EXPECT_EQ(Diagrams().At(0)->GetCaption(), QStringLiteral("Keep"));

  exchange.accept = true;
  const FileOpenResult accepted = OpenFile(utdf);
  EXPECT_FALSE(accepted.Kept);
  EXPECT_FALSE(accepted.Read);  // the exchange read nothing
  EXPECT_EQ(exchange.imports, 1);
  EXPECT_EQ(doc.DocumentFileName, QStringLiteral("NoName.Dgm"));
}
