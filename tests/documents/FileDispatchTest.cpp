// The open and save road: kinds and versions dispatched, errors recorded with
// their codes, the document finished after a read, saves that never lose the
// previous content, and the UTDF name record.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileDispatch.h"
#include "documents/FileFormats.h"
#include "documents/FileLock.h"
#include "documents/FileOldDiagram.h"
#include "documents/LoadingParsers.h"
#include "documents/UtdfServices.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/ShellServices.h"
#include "platform/MappedFile.h"
#include "platform/MessageSink.h"
#include "tests/documents/UndoListWatch.h"
#include "tests/documents/FakeFileFormat.h"
#include "tests/tools/SampleNetwork.h"

namespace {

// The older diagram versions' format taken out of the registry for a scope.
struct OlderVersionsUnregistered {
  // The registry is shared by the whole test program. Putting the format back in the destructor
  // restores it even when a failed ASSERT returns from the test early; otherwise later tests would
  // run without the older versions.
  OlderVersionsUnregistered() { FileFormats().Unregister(OldDiagramFileFormat()); }
  ~OlderVersionsUnregistered() { FileFormats().Register(OldDiagramFileFormat()); }
};

using namespace samplenet;

QByteArray readFile(const QString& p) {
  QFile f(p);
  // The marker text keeps a missing file apart from an empty one: a comparison with expected
  // content then fails and prints <absent> instead of an empty array.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

void writeFile(const QString& p, const QByteArray& content) {
  // The folder is made first, so a test can write straight into ~Backup~ before a save has created
  // it. A failed ASSERT below leaves this helper but not the test that called it.
  QDir().mkpath(QFileInfo(p).absolutePath());
  QFile f(p);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(content);
}

// The version-14 bytes of the open document.
QByteArray documentBytes() {
  TDiagramLoadingParser parser;
  QByteArray bytes;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot stand in a
  // function that returns bytes.
  EXPECT_TRUE(WriteDiagramFileBytes(parser, bytes));
  return bytes;
}

// One diagram, plans AM and PM, two intersections whose offsets differ by plan.
void BuildSmallNetwork(const char* title = "Elm Av") {
  // The old document goes first, so the helper can be called again for each round of a loop. The
  // timing plans come before the intersections because SetPhasing addresses them by index. Its
  // third argument is the offset: 10 and 20 for the first intersection, 30 and 40 for the second,
  // so a mixed-up plan or intersection shows.
  ClearDocument();
  SetTimingPlans({{"AM", 100.0f}, {"PM", 100.0f}});
  TDiagramRoute* r = AddDiagram(QString::fromUtf8(title), East);
  TIntersectionParameters& a = AddIntersection(r, QStringLiteral("Elm & 1st"), 11, 600, 40, 40);
  TIntersectionParameters& b = AddIntersection(r, QStringLiteral("Elm & 2nd"), 12, 1320, 35, 35);
  SetPhasing(a, 0, 10, 48, 12);
  SetPhasing(a, 1, 20, 50, 14);
  SetPhasing(b, 0, 30, 46, 10);
  SetPhasing(b, 1, 40, 44, 12);
}

// Takes the main window's place for the save road. Tests read how often the recent files list was
// updated, and set focus to the 0-based diagram a picture is made of; -1 means that no diagram has
// the focus.
class CountingMainForm : public IMainFormServices {
 public:
  void UpdateMRUList() override { ++mruUpdates; }
  int GetFocusDiagram(bool) override { return focus; }
  int mruUpdates = 0;
  int focus = -1;
};

// Takes the place of the UTDF exchange and keeps the arguments of the last import, so a test can
// check what the open road passed on without a real import.
class RecordingUtdf : public IUtdfServices {
 public:
  bool Available() const override { return true; }
  bool ImportNewUTDFFile(const QString& FileName, bool ExclusiveRead, bool Merge, int Precluded) override {
    imported = FileName;
    exclusive = ExclusiveRead;
    merge = Merge;
    precluded = Precluded;
    return true;
  }
  bool ExportNewUTDFFile(const QString&, QIODevice& out) override { return out.write("[Network]\r\n") > 0; }
  void CleanUTDFData() override { ++cleaned; }
  QString imported;
  // The starting values are the opposite of what the import test expects (true, false and 0), so
  // an import that was not called, or did not store its arguments, cannot pass by accident.
  bool exclusive = false, merge = true;
  int precluded = -1, cleaned = 0;
};

class FileDispatchTest : public ::testing::Test {
 protected:
  // Preferences, dialog states, the error store and the document are global and outlive a test, so
  // each test of the fixture starts by resetting them.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Any name the road resolves against the working folder stays in here.
    previousCurrent_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    ClearDocument();
    ResetGlobalErrorStore();
    ResetPreferences();
    // Backups, their number and locking are set here because the save tests count on them: they
    // look for ~Backup~ and .lock entries by name. A test that wants no backups turns them off
    // itself.
    Preferences().DefaultParams.setBackupsOnOverwrite(true);
    Preferences().DefaultParams.BackupVersionCount = 3;
    Preferences().DefaultParams.setFileLocking(true);
    FileDialogs() = TFileDialogStates{};
  }
  // The service pointers lead to objects local to a test's body, which no longer exist here, so
  // they are reset before the document is cleared. The working folder is changed back before dir_
  // is destroyed, since its destructor removes the folder.
  void TearDown() override {
    SetFileDispatchShell(nullptr);
    SetUtdfServices(nullptr);
    SetSelectCycleChooser(nullptr);
    ClearDocument();
    ResetPreferences();
    QDir::setCurrent(previousCurrent_);
  }

  QString path(const QString& relative) const { return dir_.filePath(relative); }
  QStringList entries(const QString& folder) const {
    // Files and folders come in one list sorted by name, hidden ones included, so a temporary file
    // left behind by a save makes the comparison fail. Expected lists have to be written in the
    // same order.
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  }

  QTemporaryDir dir_;
  QString previousCurrent_;
  RecordingMessageSink sink;
  // Declared after sink, whose address it takes: members are destroyed in reverse order, so the
  // scope ends while the sink still exists. mainForm and mainScope depend on their order in the
  // same way.
  ScopedMessageSink scope{&sink};
  CountingMainForm mainForm;
  ScopedMainFormServices mainScope{&mainForm};
  // The document's undo list as the file routines leave it.
  UndoListWatch undoWatch;
  // In these tests the count goes up by one when a file has been read as the document, and stays
  // as it was after a merge, a failed read, or a reader whose target is the open document.
  int undoCleared() const { return undoWatch.Clears(); }
  // Goes up with a save in version 14 and stays unchanged for the older versions, which the
  // older-version test checks from both sides.
  int undoLostAll() const { return undoWatch.LostAll(); }
  int mergeUndoPushed() const { return undoWatch.MergeSteps(); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Opening

TEST_F(FileDispatchTest, OpenWithoutExtensionReadsTheDgmFileAndFinishesTheDocument) {
  BuildSampleNetwork();
  const QString plan = path(QStringLiteral("Plan.Dgm"));
  writeFile(plan, documentBytes());
  ClearDocument();
  // Set to false so that the true expected further down can come from nothing but the read.
  DocumentContext::instance().DocumentSaved = false;

  // The second argument reads the file as the document; false merges it into the open one. The
  // third asks for the file's lock, and stays false here so that no lock file is made.
  ASSERT_TRUE(ReadUnknownFile(path(QStringLiteral("Plan")), true, false)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(GetGlobalErrorCode(), 0) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(Diagrams().Count(), 2);
  EXPECT_EQ(Diagrams().At(0)->GetCaption(), QStringLiteral("Lakeshore Boulevard"));
  EXPECT_EQ(Diagrams().At(1)->GetCaption(), QStringLiteral("Main Street"));
  EXPECT_EQ(DocumentContext::instance().timingPlanCount(), 2);
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  // The clean-up after a document read: undo list emptied, rings sound.
  EXPECT_EQ(undoCleared(), 1);
  EXPECT_FALSE(DocumentContext::instance().IntersectionLinksChanged);
  // IntersectPointer takes a 0-based diagram but a 1-based position. The third intersection of the
  // first diagram and the second of the second diagram are one crossing, so after the read the
  // ring must lead from one to the other.
  IntersectionLink* shared = IntersectPointer(0, 3);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->NextLinkedIntPtr[LTEverything], IntersectPointer(1, 2));
  // The dialogs now propose the file's name without extension in its folder.
  EXPECT_EQ(FileDialogs().Save.FileName, QStringLiteral("Plan"));
  EXPECT_EQ(FileDialogs().Save.InitialDir, QFileInfo(plan).absolutePath());
  EXPECT_EQ(FileDialogs().Open.InitialDir, QFileInfo(plan).absolutePath());
  EXPECT_EQ(FileDialogs().MergeTimingPlans.FileName, QStringLiteral("Plan"));
}

TEST_F(FileDispatchTest, OpenFailuresAreRecordedWithTheirCodeAndLeaveTheDocument) {
  BuildSampleNetwork();
  const QByteArray good = documentBytes();
  QByteArray v15 = good;
  // The ten characters of the version text fill bytes 2 to 11, so byte 11 is its last digit and
  // 014 becomes 015. The rest of the file stays a good diagram, which leaves the version as the
  // sole reason to refuse it.
  v15[11] = '5';  // "VORNAgm015"
  QByteArray tpl(456, '\0');
  tpl[0] = 3;
  tpl[1] = 10;
  // Exactly ten characters are copied to byte 2, without the literal's terminator, the same place
  // where a diagram file has its version text.
  std::memcpy(tpl.data() + 2, "VORNTmplte", 10);

  struct Case {
    const char* file;
    QByteArray content;  // empty: the file does not exist
    int code;
    const char* text;  // message before the quoted name
  };
  const std::vector<Case> cases = {
      {"Missing.Dgm", {}, 10010, "File not found:\r\t\""},
      {"Newer.Dgm", v15, 10004, "Diagram file version not supported:\r\t\""},
      {"Layout.Tpl", tpl, 10003, "File has an unrecognized format:\r\t\""},
      {"Tiny.Dgm", QByteArray("VORNAgm014\0", 11), 10003, "File has an unrecognized format:\r\t\""},
      {"Movie.AVI", QByteArray(200, 'x'), 10003, "File has an unrecognized format:\r\t\""},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that the checks on caption, plan count and saved flag show what
    // this refusal left behind and not what an earlier one did.
    BuildSmallNetwork("Keep");
    DocumentContext::instance().DocumentSaved = false;
    // Without the reset, the code and text of the previous case could satisfy the checks: three of
    // the five cases expect the same 10003.
    ResetGlobalErrorStore();
    const QString name = path(QString::fromUtf8(c.file));
    // The case with empty content writes no file, which is what makes it the "File not found"
    // case.
    if (!c.content.isEmpty()) writeFile(name, c.content);

    EXPECT_FALSE(ReadUnknownFile(name, true, false)) << c.file;
    EXPECT_EQ(GetGlobalErrorCode(), c.code) << c.file;
    // The expected text is put together as the message start, the full path, a closing quote and a
    // line end, so Missing.Dgm gives: File not found:, a return and a tab, then the quoted path.
    EXPECT_EQ(GetGlobalPlainErrorMsg(), QString::fromUtf8(c.text) + name + QStringLiteral("\"\r\n")) << c.file;
    EXPECT_EQ(GetGlobalErrorLocation(), QStringLiteral("ReadUnknownFile")) << c.file;
    EXPECT_EQ(GetGlobalMsgType(), mtError) << c.file;
    ASSERT_EQ(Diagrams().Count(), 1) << c.file;
    EXPECT_EQ(Diagrams().At(0)->GetCaption(), QStringLiteral("Keep")) << c.file;
    EXPECT_EQ(DocumentContext::instance().timingPlanCount(), 2) << c.file;
    EXPECT_FALSE(DocumentContext::instance().DocumentSaved) << c.file;
    EXPECT_EQ(undoCleared(), 0) << c.file;
  }
}

TEST_F(FileDispatchTest, TruncatedFileReportsReadErrorAndKeepsWhatWasRead) {
  BuildSampleNetwork();
  QByteArray bytes = documentBytes();
  bytes.chop(100);  // ends inside the last intersection's chunks
  const QString name = path(QStringLiteral("Cut.Dgm"));
  writeFile(name, bytes);
  ClearDocument();

  // The header is good, so the file passes recognition and the document is already being filled
  // when the data runs out. That is why the code is 10002, a read error, and why the diagrams read
  // so far stay, unlike with the files refused before reading.
  EXPECT_FALSE(ReadUnknownFile(name, true, false));
  EXPECT_EQ(GetGlobalErrorCode(), 10002);
  EXPECT_FALSE(GetGlobalPlainErrorMsg().isEmpty());
  ASSERT_EQ(Diagrams().Count(), 2);  // both diagram groups were begun
  EXPECT_EQ(Diagrams().At(0)->GetCaption(), QStringLiteral("Lakeshore Boulevard"));
  EXPECT_EQ(undoCleared(), 0);  // no clean-up after a failed read
}

TEST_F(FileDispatchTest, KindsWithoutAReaderAreRefusedClearly) {
  QByteArray dgt = QByteArray(kDiagramTextHeader) + "14\r\n" + QByteArray(200, ' ');
  // This file and points.csv below share their extension, yet the messages name them a UTDF 2006
  // file and a CSV coordinates file. Telling them apart therefore rests on the content, here the
  // section headings.
  QByteArray utdf = "[Network]\r\n[Timeplans]\r\n[Phases]\r\n[Lanes]\r\n[Nodes]\r\n[Links]\r\n";
  BuildSampleNetwork();
  QByteArray v13 = documentBytes();
  // Just the version digit changes; the body keeps the version-14 layout. That does no harm,
  // because the refusal comes before a body is read.
  v13[11] = '3';
  struct Case {
    const char* file;
    QByteArray content;
    const char* what;
  };
  const std::vector<Case> cases = {
      {"points.txt", "1,2,3\r\n4,5,6\r\n7,8,9\r\n10,11,12\r\n13,14,15\r\n", "coordinates text table"},
      {"route.kml", QByteArray(100, ' '), "KML file"},
      {"points.csv", "Name,Latitude,Longitude\r\nA,42.1,-88.2\r\n", "CSV coordinates file"},
      {"roads.shp", QByteArray(200, '\x01'), "shapefile"},
      {"net.DgT", dgt, "diagram text file"},
      {"net.csv", utdf, "UTDF 2006 file"},
      {"setup.CorvCfg", "x", "configuration file"},
      {"run.CorvTrip", "x", "trip log"},
      {"cols.URC", "x", "user-defined report columns"},
      {"Old.Dgm", v13, "diagram file of version 13"},
  };
  // The road's refusal when no format reads a version (the older versions'
  // own format is taken out for it).
  OlderVersionsUnregistered noOlder;
  for (const Case& c : cases) {
    BuildSmallNetwork("Keep");
    // A marker value. Reading a file as the document sets the network record back to its defaults,
    // so a 7 that is still there afterwards shows that the refusal came before the reset.
    DocumentContext::instance().NetworkStatic.ZoomScale = 7;
    ResetGlobalErrorStore();
    const QString name = path(QString::fromUtf8(c.file));
    writeFile(name, c.content);
    EXPECT_FALSE(ReadUnknownFile(name, true, false)) << c.file;
    EXPECT_EQ(GetGlobalErrorCode(), 10003) << c.file;
    // Both values go into one arg call, which replaces %1 and %2 in a single pass; with two
    // chained calls a percent sign and digit inside the first value could be taken for a place
    // marker.
    EXPECT_EQ(GetGlobalPlainErrorMsg(),
              QStringLiteral("Opening a %1 is not available in this version of the program:\r\t\"%2\"\r\n")
                  .arg(QString::fromUtf8(c.what), name))
        << c.file;
    EXPECT_EQ(DocumentContext::instance().NetworkStatic.ZoomScale, 7) << c.file;  // nothing reset
    ASSERT_EQ(Diagrams().Count(), 1) << c.file;
    EXPECT_EQ(undoCleared(), 0) << c.file;
  }
}

TEST_F(FileDispatchTest, ReadersOfOtherPartsAreCalledByKindAndTheDocumentFinished) {
  // Follows four files through the road: two coordinate files, a UTDF file and a report column
  // file. The expected counts build on each other (undo list cleared once, then twice, then still
  // twice), so the order of the reads matters.
  RecordingUtdf utdf;
  SetUtdfServices(&utdf);
  std::vector<FileTypeIndex> coordKinds;
  FakeFileFormat coordinates;
  coordinates.kinds = {CoordFile, KmlFile, GpxFile, CsvFile, TsvFile};
  coordinates.read = [&](const FileReadRequest& r) {
    // Keeps the kind that the road recognised, in order of the calls, so the check below covers
    // both the recognition and the number of calls.
    coordKinds.push_back(r.Kind);
    return true;
  };
  ScopedFileFormat coordinatesRegistered(coordinates);
  QString mergedColumns;
  FakeFileFormat columns;
  columns.kinds = {UserReportColumnFile};
  // This target tells the road that the file goes into the open document. It therefore skips the
  // clean-up even though the file is opened with the second argument true.
  columns.target = FileReadTarget::OpenDocument;
  columns.read = [&](const FileReadRequest& r) {
    mergedColumns = r.FileName;
    return true;
  };
  ScopedFileFormat columnsRegistered(columns);

  writeFile(path(QStringLiteral("points.txt")), "Name,Latitude,Longitude\r\nA,42.1,-88.2\r\n");
  // A hundred spaces hold nothing that marks a GPX file, so the kind GpxFile expected below has to
  // come from the extension.
  writeFile(path(QStringLiteral("route.gpx")), QByteArray(100, ' '));
  ASSERT_TRUE(ReadUnknownFile(path(QStringLiteral("points.txt")), true, false));
  ASSERT_TRUE(ReadUnknownFile(path(QStringLiteral("route.gpx")), false, false));
  EXPECT_EQ(coordKinds, (std::vector<FileTypeIndex>{CoordFile, GpxFile}));
  EXPECT_EQ(utdf.cleaned, 1);  // only the read as document forgets UTDF data
  EXPECT_EQ(undoCleared(), 1);

  // A combined UTDF file as the document: network record reset, read
  // exclusively without the lock, UTDF data kept.
  DocumentContext::instance().NetworkStatic.ZoomScale = 7;
  const QString net = path(QStringLiteral("net.csv"));
  writeFile(net, "[Network]\r\n[Timeplans]\r\n[Phases]\r\n[Lanes]\r\n[Nodes]\r\n[Links]\r\n");
  ASSERT_TRUE(ReadUnknownFile(net, true, false));
  EXPECT_EQ(utdf.imported, net);
  EXPECT_TRUE(utdf.exclusive);
  EXPECT_FALSE(utdf.merge);
  EXPECT_EQ(utdf.precluded, 0);
  EXPECT_EQ(utdf.cleaned, 1);
  EXPECT_EQ(undoCleared(), 2);
  // The expected scale is taken from a freshly defaulted record instead of a fixed number, so the
  // check keeps working when the default changes.
  TNetworkStaticRecord defaults;
  SetNetworkStaticToDefault(defaults);
  EXPECT_EQ(DocumentContext::instance().NetworkStatic.ZoomScale, defaults.ZoomScale);

  // Report columns merge into the document without its clean-up, with the notice.
  const QString urc = path(QStringLiteral("cols.URC"));
  writeFile(urc, "x");
  ASSERT_TRUE(ReadUnknownFile(urc, true, false));
  EXPECT_EQ(mergedColumns, urc);
  EXPECT_EQ(undoCleared(), 2);
  // A count of one also shows that the reads before this one asked nothing.
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text,
            QStringLiteral("Merged user-defined T T and D report columns from file:\r\t\"%1\"").arg(urc));
  EXPECT_EQ(sink.asked[0].helpContext, 195);
}

TEST_F(FileDispatchTest, MergingAOnePlanFileIntoThreePlansFillsTheMergedDiagramsFromPlanZero) {
  // The file: one plan, one diagram.
  ClearDocument();
  // The file has a single plan, so the two further plans of the document have nothing in it to be
  // read from and must be filled in by the merge.
  SetTimingPlans({{"AM", 100.0f}});
  TDiagramRoute* r = AddDiagram(QStringLiteral("Oak St"), North);
  TIntersectionParameters& a = AddIntersection(r, QStringLiteral("Oak & 1st"), 21, 500, 40, 40);
  AddIntersection(r, QStringLiteral("Oak & 2nd"), 22, 900, 40, 40);
  SetPhasing(a, 0, 33, 48, 12);
  const QString file = path(QStringLiteral("Oak.Dgm"));
  writeFile(file, documentBytes());

  // The document: three plans of the same first cycle, one diagram.
  ClearDocument();
  // The AM cycle of 100 equals the file's, so no cycle has to be chosen and no speeds change;
  // MergedCycleRatioScalesTheDiagramsThatChangeCycle covers cycles that differ.
  SetTimingPlans({{"AM", 100.0f}, {"MD", 90.0f}, {"PM", 120.0f}});
  TDiagramRoute* elm = AddDiagram(QStringLiteral("Elm Av"), East);
  TIntersectionParameters& e = AddIntersection(elm, QStringLiteral("Elm & 1st"), 11, 600, 40, 40);
  AddIntersection(elm, QStringLiteral("Elm & 2nd"), 12, 900, 40, 40);
  // Offsets 10, 20 and 30 differ from each other and from the file's 33, so a fill that reached
  // the wrong diagram or plan would show.
  SetPhasing(e, 0, 10, 48, 12);
  SetPhasing(e, 1, 20, 48, 12);
  SetPhasing(e, 2, 30, 48, 12);

  ASSERT_TRUE(ReadUnknownFile(file, false, false)) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(Diagrams().Count(), 2);
  ASSERT_EQ(DocumentContext::instance().timingPlanCount(), 3);
  IntersectionLink* merged = IntersectPointer(1, 1);
  ASSERT_NE(merged, nullptr);
  const auto& plans = merged->IntersectionParameters->TimingPlan;
  ASSERT_EQ(plans.size(), 3u);
  // Starts at plan 1, because plan 0 is the one that came from the file. The offset check gives a
  // readable failure; memcmp then compares the whole record, so fields not named here must match
  // as well.
  for (int p = 1; p < 3; ++p) {
    EXPECT_FLOAT_EQ(plans[size_t(p)].IntersectionWide.Offset, 33.0f) << p;
    EXPECT_EQ(std::memcmp(&plans[size_t(p)], &plans[0], sizeof plans[0]), 0) << p;
  }
  // The earlier diagram keeps its own plans.
  const auto& own = IntersectPointer(0, 1)->IntersectionParameters->TimingPlan;
  EXPECT_FLOAT_EQ(own[1].IntersectionWide.Offset, 20.0f);
  EXPECT_FLOAT_EQ(own[2].IntersectionWide.Offset, 30.0f);
  // Its link records, numbered from 1 in the file, now name diagram 2.
  for (int pos = 1; pos <= 2; ++pos)
    for (int k = 0; k < kLinkTensionCount; ++k) {
      // One diagram was open before the merge, so the file's diagram 1 becomes 1 + 1 = 2.
      // Positions count within their diagram and stay as they were. A number left at 1 would link
      // Oak St to Elm Av.
      EXPECT_EQ(IntersectPointer(1, pos)->Link(k).NArtery, 2) << pos << " " << k;
      EXPECT_EQ(IntersectPointer(1, pos)->Link(k).NIntersect, pos) << pos << " " << k;
    }
  EXPECT_EQ(undoCleared(), 0);  // a merge keeps the undo list
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
}

TEST_F(FileDispatchTest, ForeignLockOpensReadOnlyWithWarning) {
  BuildSmallNetwork();
  const QString plan = path(QStringLiteral("Plan.Dgm"));
  writeFile(plan, documentBytes());
  // The lock file holds one item per line, beginning with the user, the time and the computer; the
  // warning is made from these.
  writeFile(plan + QStringLiteral(".lock"), "alice\r\nMonday, March 4, 2024, 9:15:00 AM\r\nWS-17\r\n123456\r\n");
  ClearDocument();

  ASSERT_TRUE(ReadUnknownFile(plan, true, true));
  EXPECT_EQ(Diagrams().Count(), 1);
  // The read returns true and still leaves a code in the error store: a file opened read-only is a
  // success with a warning. A caller that looks at the return value alone would miss it.
  EXPECT_EQ(GetGlobalErrorCode(), 10020);
  EXPECT_EQ(GetGlobalMsgType(), mtWarning);
  const QString msg = GetGlobalPlainErrorMsg();
  EXPECT_TRUE(
      msg.startsWith(QStringLiteral("File is open for read-only.  The file\r\t\"%1\"\rwas locked by alice").arg(plan)))
      << msg.toStdString();
  EXPECT_TRUE(
      msg.contains(QStringLiteral("\rTo override the lock, save the file and choose \"Overwrite the locked file\".")))
      << msg.toStdString();
  // The foreign lock is left alone.
  EXPECT_TRUE(readFile(plan + QStringLiteral(".lock")).startsWith("alice"));

  // Without a foreign lock the open takes the lock.
  QFile::remove(plan + QStringLiteral(".lock"));
  ClearDocument();
  ResetGlobalErrorStore();
  ASSERT_TRUE(ReadUnknownFile(plan, true, true));
  EXPECT_EQ(GetGlobalErrorCode(), 0);
  QString m, h;
  // The status is 1 for a lock of our own, 2 for someone else's and 0 for no lock, as the checks
  // in the other tests show.
  EXPECT_EQ(GetFileLockStatus(plan, m, h), 1);
  UnlockFile(plan);
}

TEST_F(FileDispatchTest, TimingPlanMerge) {
  // Nothing to merge into.
  EXPECT_FALSE(ReadTimingPlanFile(path(QStringLiteral("x"))));
  // With no diagram open the merge is refused silently: it returns false and records no error,
  // unlike the two bad files below.
  EXPECT_EQ(GetGlobalErrorCode(), 0);

  BuildSmallNetwork();
  const QString plan = path(QStringLiteral("Plan.Dgm"));
  writeFile(plan, documentBytes());
  QByteArray tpl(456, '\0');
  tpl[0] = 3;
  tpl[1] = 10;
  std::memcpy(tpl.data() + 2, "VORNTmplte", 10);
  writeFile(path(QStringLiteral("Layout.Tpl")), tpl);

  struct Case {
    const char* file;
    int code;
  };
  for (const Case& c : {Case{"Missing", 10010}, Case{"Layout.Tpl", 10003}}) {
    ResetGlobalErrorStore();
    EXPECT_FALSE(ReadTimingPlanFile(path(QString::fromUtf8(c.file)))) << c.file;
    EXPECT_EQ(GetGlobalErrorCode(), c.code) << c.file;
    EXPECT_EQ(GetGlobalErrorLocation(), QStringLiteral("ReadTimingPlanFile")) << c.file;
  }
  // The undo step belongs to a merge that goes ahead. Pushed before the file was checked, it would
  // leave the user a step that undoes nothing.
  EXPECT_EQ(mergeUndoPushed(), 0);  // no undo step for a merge that did not happen
  EXPECT_EQ(DocumentContext::instance().timingPlanCount(), 2);

  ResetGlobalErrorStore();
  // The name has no extension, so this also covers the default .Dgm being added on the merge road.
  ASSERT_TRUE(ReadTimingPlanFile(path(QStringLiteral("Plan")))) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(mergeUndoPushed(), 1);
  // The document's two plans and the file's two make four. The file's diagram is the one already
  // open, so its plans are added to it and the diagram count stays at 1.
  EXPECT_EQ(DocumentContext::instance().timingPlanCount(), 4);
  EXPECT_EQ(Diagrams().Count(), 1);
}

// ---------------------------------------------------------------------------
// Saving

TEST_F(FileDispatchTest, SaveThenOpenGivesTheSameDocument) {
  BuildSampleNetwork();
  const QString plan = path(QStringLiteral("Plan.Dgm"));
  DocumentContext::instance().DocumentFileName = plan;
  DocumentContext::instance().DocumentSaved = false;
  // A null route saves the whole document, and true saves it under DocumentFileName. With false
  // the name and the type come from the Save dialog's state.
  ASSERT_TRUE(SaveDiagramInFile(nullptr, true)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  EXPECT_EQ(undoLostAll(), 1);
  EXPECT_EQ(mainForm.mruUpdates, 1);
  const QByteArray written = readFile(plan);
  EXPECT_TRUE(IsDiagramFileV14Header(written));
  // Written again after the save, the document gives the same bytes, so saving did not change the
  // document itself.
  EXPECT_EQ(written, documentBytes());
  // The save took the lock, hence the .lock file. There is no ~Backup~ folder because there was no
  // earlier file to keep.
  EXPECT_EQ(entries(dir_.path()), QStringList({QStringLiteral("Plan.Dgm"), QStringLiteral("Plan.Dgm.lock")}));
  UnlockFile(plan);

  // Holds the action before the save, to make sure that it is neither start nor stop yet.
  // Otherwise the BAStart expected after the read could have come from the file and would prove
  // nothing about the read.
  const BandActionIndex before = IntersectPointer(0, 1)
                                     ->IntersectionParameters->TimingPlan[0]
                                     .BandParameter[scDesignSpeed][DIRight][BSThrough]
                                     .Action;
  ASSERT_NE(before, BAStart);
  ASSERT_NE(before, BAStop);

  ClearDocument();
  ASSERT_TRUE(ReadUnknownFile(plan, true, false)) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(Diagrams().Count(), 2);
  EXPECT_EQ(Diagrams().At(0)->GetCaption(), QStringLiteral("Lakeshore Boulevard"));
  int count = 0;
  for (IntersectionLink* n = Diagrams().At(0)->FirstIntersect[0]; n; n = n->NextIntersect[0]) ++count;
  EXPECT_EQ(count, 5);
  EXPECT_EQ(IntersectPointer(0, 2)->IntersectionParameters->Static.IntersectionWide.IDNumber, 102);
  // Oak Street lies 5370 ft west of Harbor Drive: 91.5 s at 40 mph for the PM
  // Peak's westbound progression, 76 % of its 120 s; the offset is the start
  // of the 14 % leading lefts before that.
  EXPECT_FLOAT_EQ(IntersectPointer(0, 2)->IntersectionParameters->TimingPlan[1].IntersectionWide.Offset, 62.0f);
  EXPECT_EQ(DocumentContext::instance().NetworkTimingPlan[1].TimingPlanName.get(), QStringLiteral("PM Peak"));
  // A read starts the right-bound through band at the artery's first intersection.
  EXPECT_EQ(IntersectPointer(0, 1)
                ->IntersectionParameters->TimingPlan[0]
                .BandParameter[scDesignSpeed][DIRight][BSThrough]
                .Action,
            BAStart);

  // The read finishes the document (bands, linked instances), so the first
  // file is not a fixed point; a document read back is.
  DocumentContext::instance().DocumentFileName = plan;
  ASSERT_TRUE(SaveDiagramInFile(nullptr, true)) << GetGlobalPlainErrorMsg().toStdString();
  const QByteArray second = readFile(plan);
  // The second save overwrote the first file, so the backup must hold exactly the bytes of the
  // first one.
  EXPECT_EQ(readFile(path(QStringLiteral("~Backup~/Plan.Dgm"))), written);
  UnlockFile(plan);
  ClearDocument();
  ASSERT_TRUE(ReadUnknownFile(plan, true, false)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(documentBytes(), second);
}

namespace {

// Diagrams long enough that their file runs to megabytes (two plans).
void BuildLongArteries(int diagrams, int signalsEach) {
  ClearDocument();
  SetTimingPlans({{"AM", 90.0f}, {"PM", 110.0f}});
  for (int d = 0; d < diagrams; ++d) {
    TDiagramRoute* r = AddDiagram(QStringLiteral("Artery %1").arg(d + 1), d % 2 ? North : East);
    for (int i = 0; i < signalsEach; ++i) {
      // Numbers run on across the diagrams: with 450 signals each, the third diagram starts at 2 *
      // 450 + 0 + 1 = 901. The order check in the test below relies on this.
      const int id = d * signalsEach + i + 1;
      TIntersectionParameters& p = AddIntersection(r, QStringLiteral("Signal %1").arg(id), id,
                                                   float(i == 0 ? 0 : 500 + (id * 37) % 900), 35, 40);
      // The remainders keep each offset below its plan's cycle, 0 to 89 for 90 and 0 to 109 for
      // 110, while varying from signal to signal. Signal 8, for example, gets 104 % 90 = 14.
      SetPhasing(p, 0, float((id * 13) % 90), 44, 12);
      SetPhasing(p, 1, float((id * 29) % 110), 52, 10);
    }
  }
}

// A shell that cuts the file being read when the read adds one chosen node.
class CuttingShell : public TLoadingParserShell {
 public:
  void IntersectionAdded(TDiagramRoute&, int, bool) override {
    // The counter goes up before the comparison, so cutAt = 3 cuts when the third node has been
    // added, and it happens once because the count keeps growing. With cutAt left at 0 the file is
    // not cut.
    if (++added == cutAt) EXPECT_TRUE(QFile::resize(file, keep));
  }
  QString file;
  qint64 keep = 0;
  int cutAt = 0;
  int added = 0;
};

}  // namespace

// File Open reads the current format in place from the mapped file. What it
// reads is what the file's bytes read through the device, which the open
// falls back to while another file is mapped: the documents saved after
// either open are the same, byte for byte.
TEST_F(FileDispatchTest, OpeningTheFileInPlaceReadsWhatReadingItThroughTheDeviceReads) {
  struct Case {
    const char* name;
    // Creates the case's file at the path it is given and returns false when that fails, which the
    // loop turns into a fatal failure before anything is opened.
    std::function<bool(const QString&)> make;
  };
  // Turns a function that builds a document into one that also writes the document to a file.
  // build is captured by value because the returned function is stored in the case list and runs
  // after saved has returned.
  auto saved = [&](auto build) {
    return [build](const QString& file) {
      build();
      TDiagramLoadingParser parser;
      QByteArray bytes;
      if (!WriteDiagramFileBytes(parser, bytes)) return false;
      QFile out(file);
      return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
  };
  auto shipped = [](const char* sample) {
    return [sample](const QString& file) {
      // QFile::copy does not overwrite, so it needs a path that is still free; the loop gives each
      // case its own numbered name.
      return QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/") + QLatin1String(sample), file);
    };
  };
  const std::vector<Case> cases = {
      {"Sample.Dgm", shipped("Sample.Dgm")},
      {"SampleTrips.Dgm", shipped("SampleTrips.Dgm")},
      {"built sample network", saved([] { BuildSampleNetwork(); })},
      {"three long arteries (megabytes)", saved([] { BuildLongArteries(3, 450); })},
  };
  const QString other = path(QStringLiteral("other.bin"));
  writeFile(other, QByteArray(100, 'x'));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const QString file = path(QStringLiteral("case%1.Dgm").arg(i));
    ASSERT_TRUE(c.make(file)) << c.name;
    ClearDocument();
    ResetGlobalErrorStore();
    QByteArray throughDevice;
    {
      // While this other file is mapped, the open below has to take the way through the device.
      // The block's end releases the view first and then the file, in reverse order of
      // declaration, so the second open can map again.
      QFile held(other);
      ASSERT_TRUE(held.open(QIODevice::ReadOnly));
      TMappedFileBytes heldView(held);
      // If this view were not mapped, both opens could take the same way and the comparison would
      // prove nothing, so the test stops here.
      ASSERT_TRUE(heldView.Mapped());
      ASSERT_TRUE(ReadUnknownFile(file, true, false)) << c.name << ": " << GetGlobalPlainErrorMsg().toStdString();
      throughDevice = documentBytes();
    }
    ClearDocument();
    ASSERT_TRUE(ReadUnknownFile(file, true, false)) << c.name << ": " << GetGlobalPlainErrorMsg().toStdString();
    const QByteArray inPlace = documentBytes();
    EXPECT_GT(Diagrams().Count(), 0) << c.name;
    // The sizes are compared first because they print as two short numbers. The bytes are compared
    // inside EXPECT_TRUE, since EXPECT_EQ would print megabytes when they differ.
    EXPECT_EQ(inPlace.size(), throughDevice.size()) << c.name;
    EXPECT_TRUE(inPlace == throughDevice) << c.name;
  }
  // The long arteries' nodes come back in their order.
  int position = 0;
  // Works on the document that the last case left open, so the long arteries have to stay last in
  // the list. The third diagram must show the numbers 901 to 1350. After a first mismatch the &&
  // no longer evaluates its right side, so position stops at the node that broke the order.
  bool inOrder = true;
  for (IntersectionLink* n = Diagrams().At(2)->FirstIntersect[0]; n; n = n->NextIntersect[0])
    inOrder = inOrder && n->IntersectionParameters->Static.IntersectionWide.IDNumber == 2 * 450 + ++position;
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(position, 450);
}

// Another program cuts the file while it is read: the open stops with the
// reason instead of the program stopping, and the next open of a whole file
// reads it.
TEST_F(FileDispatchTest, AFileCutWhileItIsReadIsRefusedWithTheReason) {
  BuildLongArteries(2, 300);
  const QString file = path(QStringLiteral("Cut.Dgm"));
  const QByteArray whole = documentBytes();
  writeFile(file, whole);
  CuttingShell shell;
  shell.file = file;
  // Two arteries of 300 signals make 600 nodes. Cutting to a third of the file when the third node
  // is added leaves the read far ahead of its current place still to go, so it is sure to run past
  // the cut.
  shell.keep = whole.size() / 3;
  shell.cutAt = 3;
  SetLoadingParserShell(&shell);
  ClearDocument();
  ResetGlobalErrorStore();
  // The result is stored and checked later, so that the shell, a local object, is taken out again
  // before any check can end the test.
  const bool read = ReadUnknownFile(file, true, false);
  SetLoadingParserShell(nullptr);
  // Past the cut the file reads as zeros: no further node.
  EXPECT_GE(shell.added, 3);
  EXPECT_LT(shell.added, 600);
  EXPECT_FALSE(read);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("got shorter while it was read")))
      << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(file)) << GetGlobalPlainErrorMsg().toStdString();

  // Writing the whole content again shows that the failed read left nothing behind that would
  // disturb the next one.
  writeFile(file, whole);
  ClearDocument();
  ResetGlobalErrorStore();
  ASSERT_TRUE(ReadUnknownFile(file, true, false)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(Diagrams().Count(), 2);
}

TEST_F(FileDispatchTest, SaveAsTakesTheDialogsNameAndExtractDoesNot) {
  BuildSmallNetwork();
  DocumentContext& doc = DocumentContext::instance();
  doc.DocumentFileName = kNoNameDiagramFile;
  doc.DocumentSaved = false;
  // The save road takes its name from here, as if the dialog had just been confirmed. After a save
  // the state holds the name without folder and extension, New in this case, so a test has to set
  // the full path again before the next save.
  FileDialogs().Save.FileName = path(QStringLiteral("New.Dgm"));
  FileDialogs().Save.FilterIndex = 2;
  ASSERT_TRUE(SaveDiagramInFile(nullptr, false)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(doc.DocumentFileName, path(QStringLiteral("New.Dgm")));
  EXPECT_TRUE(doc.DocumentSaved);
  EXPECT_EQ(FileDialogs().Save.FileName, QStringLiteral("New"));
  EXPECT_EQ(mainForm.mruUpdates, 1);

  // Extract the only diagram of a two-diagram document into another file.
  AddDiagram(QStringLiteral("Second"), North);
  AddIntersection(Diagrams().At(1), QStringLiteral("S & 1st"), 31, 500, 40, 40);
  // Set to true so that the false expected below is the extract's doing: one diagram written
  // elsewhere does not make the whole document saved.
  doc.DocumentSaved = true;
  FileDialogs().Save.FileName = path(QStringLiteral("One.Dgm"));
  // Passing a route writes that diagram alone. The document keeps its own file name, and the
  // recent files list is not updated, which is why the count stays at 1.
  ASSERT_TRUE(SaveDiagramInFile(Diagrams().At(1), false)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(doc.DocumentFileName, path(QStringLiteral("New.Dgm")));
  EXPECT_FALSE(doc.DocumentSaved);
  EXPECT_EQ(mainForm.mruUpdates, 1);
  // The document keeps its own lock; the extracted file carries none.
  QString m, h;
  EXPECT_EQ(GetFileLockStatus(path(QStringLiteral("New.Dgm")), m, h), 1);
  EXPECT_EQ(GetFileLockStatus(path(QStringLiteral("One.Dgm")), m, h), 0);

  // Opening the extracted file is the proof of what went into it: one diagram, the second one, not
  // the document it was taken from.
  ClearDocument();
  ASSERT_TRUE(ReadUnknownFile(path(QStringLiteral("One.Dgm")), true, false));
  ASSERT_EQ(Diagrams().Count(), 1);
  EXPECT_EQ(Diagrams().At(0)->GetCaption(), QStringLiteral("Second"));
  UnlockFile(path(QStringLiteral("New.Dgm")));
}

TEST_F(FileDispatchTest, OlderVersionsGoThroughTheirWriterOrAreRefusedUntouched) {
  BuildSmallNetwork();
  DocumentContext& doc = DocumentContext::instance();
  const QString plan = path(QStringLiteral("Plan.Dgm"));
  writeFile(plan, "previous content");
  doc.DocumentFileName = plan;
  doc.DocumentSaved = false;
  FileDialogs().Save.FileName = plan;

  // No version-10 writer: refused before anything is touched.
  auto noOlder = std::make_unique<OlderVersionsUnregistered>();
  // Type 8 stands for version 10, whose writer has just been taken out of the registry.
  FileDialogs().Save.FilterIndex = 8;
  EXPECT_FALSE(SaveDiagramInFile(nullptr, false));
  EXPECT_EQ(GetGlobalErrorCode(), 10001);
  EXPECT_EQ(GetGlobalPlainErrorMsg(),
            QStringLiteral("Saving as a diagram file of version 10 is not available in this version of the "
                           "program:\r\t\"%1\"\r\n")
                .arg(plan));
  EXPECT_EQ(readFile(plan), QByteArray("previous content"));
  // The folder holds the old file and nothing else: neither a lock nor a backup was made, so the
  // refusal came before these steps.
  EXPECT_EQ(entries(dir_.path()), QStringList({QStringLiteral("Plan.Dgm")}));
  EXPECT_FALSE(doc.DocumentSaved);
  // The program's own older format returns to the registry here, not at the end of the test, so
  // the fake that follows has to be chosen over it.
  noOlder.reset();

  // Types 5 to 8 pick writer indexes 1 to 4 (versions 13 to 10); the undo
  // list keeps its all-changes state for them.
  std::vector<int> versions;
  FakeFileFormat older;
  older.kinds = {DgmFile};
  older.versions = {13, 12, 11, 10};
  older.writeDiagram = [&](TDiagramRoute* route, TStream& s, int version) {
    // A null route is how the writer is told to write the whole document.
    EXPECT_EQ(route, nullptr);
    versions.push_back(version);
    // Version 10 writes a text of its own, and type 8 is saved last, so the file must end up as
    // V10.
    s.WriteBuffer(version == 10 ? "V10" : "V1x", 3);
  };
  ScopedFileFormat olderRegistered(older);
  for (int type = 5; type <= 8; ++type) {
    FileDialogs().Save.FileName = plan;  // as the dialog returns it
    FileDialogs().Save.FilterIndex = type;
    doc.DocumentSaved = false;
    ASSERT_TRUE(SaveDiagramInFile(nullptr, false)) << type;
    EXPECT_TRUE(doc.DocumentSaved) << type;
  }
  EXPECT_EQ(versions, (std::vector<int>{13, 12, 11, 10}));

  EXPECT_EQ(readFile(plan), QByteArray("V10"));
  // Four saves in older versions have not touched the undo list's state; the version-14 save that
  // follows raises the count to 1.
  EXPECT_EQ(undoLostAll(), 0);
  FileDialogs().Save.FileName = plan;
  FileDialogs().Save.FilterIndex = 2;
  ASSERT_TRUE(SaveDiagramInFile(nullptr, false));
  EXPECT_EQ(undoLostAll(), 1);
  UnlockFile(plan);
}

// A write that fails halfway must report failure, keep the document marked
// unsaved and leave the previous content whole.
TEST_F(FileDispatchTest, FailedWriteKeepsThePreviousContent) {
  const QByteArray previous = QByteArray("previous diagram ") + QByteArray(8000, 'p');
  FakeFileFormat failing;
  failing.kinds = {DgmFile};
  failing.versions = {13};
  failing.writeDiagram = [](TDiagramRoute*, TStream& s, int) {
    // Sends 5000 bytes before failing, so the new content is partly out when the error comes. The
    // old content is longer and made of another letter, so a partial overwrite could not go
    // unseen.
    s.WriteBuffer(QByteArray(5000, 'n').constData(), 5000);
    throw EWriteError("Disk full while writing");
  };
  ScopedFileFormat failingRegistered(failing);
  struct Case {
    bool backups;
    bool savedBefore;
  };
  // The last round starts with the document marked saved, which shows that a failed save sets the
  // mark to false and does not merely leave it alone.
  for (const Case c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
    // A folder of its own for each round, so the exact list of entries is not disturbed by the
    // backup or lock file of the round before.
    QTemporaryDir dir;
    BuildSmallNetwork();
    ResetGlobalErrorStore();
    Preferences().DefaultParams.setBackupsOnOverwrite(c.backups);
    DocumentContext& doc = DocumentContext::instance();
    const QString plan = dir.filePath(QStringLiteral("Plan.Dgm"));
    writeFile(plan, previous);
    doc.DocumentFileName = plan;
    doc.DocumentSaved = c.savedBefore;
    FileDialogs().Save.FileName = plan;
    FileDialogs().Save.FilterIndex = 5;

    EXPECT_FALSE(SaveDiagramInFile(nullptr, false)) << c.backups;
    EXPECT_EQ(GetGlobalErrorCode(), 10001) << c.backups;
    // The text of the writer's exception becomes the recorded message, with a line end added.
    EXPECT_EQ(GetGlobalPlainErrorMsg(), QStringLiteral("Disk full while writing\r\n")) << c.backups;
    EXPECT_FALSE(doc.DocumentSaved) << c.backups;
    EXPECT_EQ(doc.DocumentFileName, plan);
    // The file stays at its path, whole; no temporary file is left behind.
    EXPECT_EQ(readFile(plan), previous) << c.backups;
    if (c.backups) {
      // The backup is made before the new content is written, so it exists even though the save
      // failed. The file itself still has to be at its path as well: it is copied to the backups,
      // not moved away.
      EXPECT_EQ(readFile(dir.filePath(QStringLiteral("~Backup~/Plan.Dgm"))), previous);
      EXPECT_EQ(entries(dir.path()),
                QStringList({QStringLiteral("Plan.Dgm"), QStringLiteral("Plan.Dgm.lock"), QStringLiteral("~Backup~")}));
    } else {
      EXPECT_EQ(entries(dir.path()), QStringList({QStringLiteral("Plan.Dgm"), QStringLiteral("Plan.Dgm.lock")}));
    }
    UnlockFile(plan);
  }

  // The folder of the target replaced by a file: the version-14 write fails.
  BuildSmallNetwork();
  ResetGlobalErrorStore();
  writeFile(path(QStringLiteral("sub")), "a file, not a folder");
  // sub is a file, so no file can be created below it. This covers the failure of the program's
  // own version-14 writing, where the rounds above used a writer that throws.
  DocumentContext::instance().DocumentFileName = path(QStringLiteral("sub/Plan.Dgm"));
  DocumentContext::instance().DocumentSaved = false;
  EXPECT_FALSE(SaveDiagramInFile(nullptr, true));
  EXPECT_EQ(GetGlobalErrorCode(), 10001);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  EXPECT_EQ(readFile(path(QStringLiteral("sub"))), QByteArray("a file, not a folder"));
}

// Retrying a save that keeps failing costs the backups nothing more than one
// save would, and the save that finally succeeds is not refused because of
// the backup the failed ones made.
TEST_F(FileDispatchTest, RetriedFailedSavesKeepTheOlderBackups) {
  BuildSmallNetwork();
  DocumentContext& doc = DocumentContext::instance();
  const QString plan = path(QStringLiteral("Plan.Dgm"));
  const QDateTime t0(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
  auto writeDated = [](const QString& p, const QByteArray& content, const QDateTime& t) {
    writeFile(p, content);
    // The file is opened again after writeFile has closed it, because writing out buffered content
    // on close would set the modification time to now and undo the date set here.
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(t, QFileDevice::FileModificationTime);
  };
  const QByteArray current = QByteArray("current ") + QByteArray(7000, 'c');
  // The dates fall by a day from the file to its backups. A backup newer than the file would make
  // the save refuse with "Skipping backup file.", which is tested separately.
  writeDated(path(QStringLiteral("~Backup~/Plan.Dgm")), QByteArray("older ") + QByteArray(7000, 'o'), t0.addDays(-1));
  writeDated(path(QStringLiteral("~Backup~/Plan.Dgm.~1~")), QByteArray("oldest ") + QByteArray(7000, 'e'),
             t0.addDays(-2));
  writeDated(plan, current, t0);
  doc.DocumentFileName = plan;
  bool failing = true;
  FakeFileFormat version13;
  version13.kinds = {DgmFile};
  version13.versions = {13};
  version13.writeDiagram = [&](TDiagramRoute*, TStream& s, int) {
    // failing is captured by reference, so the same registered writer can be switched from failing
    // to working later in the test.
    if (failing) throw EWriteError("Disk full while writing");
    s.WriteBuffer("V13", 3);
  };
  ScopedFileFormat version13Registered(version13);
  FileDialogs().Save.FileName = plan;
  FileDialogs().Save.FilterIndex = 5;
  // The first attempt moves the backups one place: current becomes Plan.Dgm, older moves to .~1~
  // and oldest to .~2~. The next two must not move them again; with three versions kept, repeated
  // copies of current would push the older ones out.
  for (int attempt = 0; attempt < 3; ++attempt) {
    doc.DocumentSaved = false;
    ResetGlobalErrorStore();
    EXPECT_FALSE(SaveDiagramInFile(nullptr, false)) << attempt;
    EXPECT_EQ(GetGlobalErrorCode(), 10001) << attempt;
  }
  EXPECT_EQ(readFile(plan), current);
  EXPECT_EQ(readFile(path(QStringLiteral("~Backup~/Plan.Dgm"))), current);
  EXPECT_TRUE(readFile(path(QStringLiteral("~Backup~/Plan.Dgm.~1~"))).startsWith("older "));
  EXPECT_TRUE(readFile(path(QStringLiteral("~Backup~/Plan.Dgm.~2~"))).startsWith("oldest "));

  failing = false;
  ASSERT_TRUE(SaveDiagramInFile(nullptr, false)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_TRUE(doc.DocumentSaved);
  EXPECT_EQ(readFile(plan), QByteArray("V13"));
  // The successful save finds that the newest backup already equals the file being replaced, so
  // the chain stays as the first failed attempt left it.
  EXPECT_EQ(readFile(path(QStringLiteral("~Backup~/Plan.Dgm"))), current);
  EXPECT_TRUE(readFile(path(QStringLiteral("~Backup~/Plan.Dgm.~2~"))).startsWith("oldest "));
  EXPECT_TRUE(sink.asked.empty());  // no "Skipping backup file." on the way
  UnlockFile(plan);
}

// A writer that gives up without a word still makes the save fail aloud.
TEST_F(FileDispatchTest, WriterFailingWithoutAReasonIsReported) {
  BuildSmallNetwork();
  const QString plan = path(QStringLiteral("Plan.Dgm"));
  writeFile(plan, "previous");
  DocumentContext::instance().DocumentFileName = plan;
  FakeFileFormat silent;
  silent.kinds = {DgTFile};
  // Returns false without throwing and without recording an error, so the message expected below
  // has to come from the save road itself.
  silent.write = [](const FileWriteRequest&, QIODevice&) { return false; };
  ScopedFileFormat silentRegistered(silent);
  FileDialogs().Save.FileName = path(QStringLiteral("Plan.DgT"));
  FileDialogs().Save.FilterIndex = 9;
  EXPECT_FALSE(SaveDiagramInFile(nullptr, false));
  EXPECT_EQ(GetGlobalErrorCode(), 10001);
  EXPECT_EQ(GetGlobalPlainErrorMsg(),
            QStringLiteral("Cannot save file:\r\t\"%1\"\r\n").arg(path(QStringLiteral("Plan.DgT"))));
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Plan.DgT"))));
  EXPECT_EQ(readFile(plan), QByteArray("previous"));
  // The dialog's new name becomes the document's name after a successful save; here it must stay
  // the old one, or the next plain save would go to the wrong file.
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, plan);
}

// A small file is held in the write buffer until the end: a disk that fills
// then must still fail the save and leave the old file, not put the short
// new one in its place.
TEST_F(FileDispatchTest, SmallFileOnAFullDiskLeavesTheOldFile) {
  BuildSmallNetwork();
  const QString plan = path(QStringLiteral("Plan.DgT"));
  writeFile(plan, "the previous text");
  FakeFileFormat text;
  text.kinds = {DgTFile};
  text.write = [](const FileWriteRequest&, QIODevice& out) {
    const QByteArray bytes(400, 't');
    return out.write(bytes) == bytes.size();
  };
  ScopedFileFormat registered(text);
  FileDialogs().Save.FileName = plan;
  FileDialogs().Save.FilterIndex = 9;
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write fails with an error instead, much as it would on a full disk.
  const auto previousSignal = signal(SIGXFSZ, SIG_IGN);
  rlimit full = previous;
  // Sixty-four bytes have room for a copy of the 17-byte old text but not for the new 400 bytes.
  // Just the soft limit is lowered, because a process may raise that again up to the hard limit
  // without special rights.
  full.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &full);
  // The limit holds for the whole process, so the result is stored and both limit and signal are
  // restored before a check can write output.
  const bool saved = SaveDiagramInFile(nullptr, false);
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousSignal);
  EXPECT_FALSE(saved);
  EXPECT_EQ(GetGlobalErrorCode(), 10001);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().startsWith(QStringLiteral("Cannot write file \"%1\"").arg(plan)))
      << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(readFile(plan), QByteArray("the previous text"));
}

TEST_F(FileDispatchTest, RefusedBackupSkipsTheSave) {
  BuildSmallNetwork();
  DocumentContext& doc = DocumentContext::instance();
  const QString plan = path(QStringLiteral("Plan.Dgm"));
  const QString backup = path(QStringLiteral("~Backup~/Plan.Dgm"));
  const QDateTime older(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
  // Reports whether a GPS receiver is recording, which decides how the save road may speak:
  // through a question that waits for an answer, or through a notice that does not.
  struct RecordingReceiver : IFileDispatchServices {
    bool recording = false;
    bool GpsReceiverActive() override { return recording; }
  } receiver;
  SetFileDispatchShell(&receiver);
  for (const bool gpsRecording : {false, true}) {
    sink.asked.clear();
    sink.notified.clear();
    receiver.recording = gpsRecording;
    writeFile(plan, "the file");
    writeFile(backup, "a newer backup");
    {
      QFile f(plan);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      // Dates the file to 2024 while the backup keeps the time it was just written, so the backup
      // is the newer of the two. Making a fresh backup would replace newer content with older, and
      // that is the refusal tested here.
      f.setFileTime(older, QFileDevice::FileModificationTime);
    }
    doc.DocumentFileName = plan;
    doc.DocumentSaved = false;
    EXPECT_FALSE(SaveDiagramInFile(nullptr, true)) << gpsRecording;
    // Without a backup the save is given up altogether: both files keep their content, and the
    // document stays unsaved.
    EXPECT_EQ(readFile(plan), QByteArray("the file")) << gpsRecording;
    EXPECT_EQ(readFile(backup), QByteArray("a newer backup")) << gpsRecording;
    EXPECT_FALSE(doc.DocumentSaved);
    std::vector<QString> asked;
    for (const MessageRequest& r : sink.asked) asked.push_back(r.text);
    if (gpsRecording) {
      EXPECT_TRUE(asked.empty());  // nothing blocks while the receiver records
      ASSERT_EQ(sink.notified.size(), 1u);
      EXPECT_TRUE(sink.notified[0].text.startsWith(QStringLiteral("Skipping backup file.")));
    } else {
      // One message, which says why and that the file was not saved.
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Skipping backup file.")));
      EXPECT_TRUE(asked[0].endsWith(QStringLiteral("\r\rThe file was not saved.")));
    }
  }
  UnlockFile(plan);
}

TEST_F(FileDispatchTest, DeclinedOverrideOfAForeignLockLeavesEverythingInPlace) {
  BuildSmallNetwork();
  DocumentContext& doc = DocumentContext::instance();
  const QString own = path(QStringLiteral("Own.Dgm"));
  const QString theirs = path(QStringLiteral("Theirs.Dgm"));
  // The document has a file and a lock of its own, so the test can tell whether a refused save to
  // another name gives them up.
  doc.DocumentFileName = own;
  QString m, h;
  LockFile(own, h, m);
  ASSERT_EQ(GetFileLockStatus(own, m, h), 1);
  writeFile(theirs, "their diagram");
  writeFile(theirs + QStringLiteral(".lock"), "alice\r\nMonday\r\nWS-17\r\n123456\r\n");

  // No prompts installed: the override is declined, and said so.
  FileDialogs().Save.FileName = theirs;
  FileDialogs().Save.FilterIndex = 2;
  EXPECT_FALSE(SaveDiagramInFile(nullptr, false));
  EXPECT_EQ(GetGlobalErrorCode(), 10001);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("was locked by alice Monday on computer WS-17.")))
      << GetGlobalPlainErrorMsg().toStdString();
  // Nobody can answer an override question here, so none is pointed to.
  EXPECT_FALSE(GetGlobalPlainErrorMsg().contains(QStringLiteral("override"))) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(readFile(theirs), QByteArray("their diagram"));
  // No backup folder was made, so the refusal came before the save began to touch the other file.
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("~Backup~"))));
  EXPECT_EQ(doc.DocumentFileName, own);
  // The own lock must outlast the refusal, since the document still belongs to its old file; the
  // other lock still counts as someone else's.
  EXPECT_EQ(GetFileLockStatus(own, m, h), 1);
  EXPECT_EQ(GetFileLockStatus(theirs, m, h), 2);
  UnlockFile(own);
}

TEST_F(FileDispatchTest, PicturesGoThroughTheRegisteredWriters) {
  BuildSmallNetwork();
  DocumentContext& doc = DocumentContext::instance();
  doc.DocumentFileName = path(QStringLiteral("Plan.Dgm"));
  FileDialogs().Save.FileName = path(QStringLiteral("Pic.PNG"));
  FileDialogs().Save.FilterIndex = 4;

  // No writer for PNG is registered yet, so the save fails with the save error and leaves no empty
  // picture file.
  EXPECT_FALSE(SaveDiagramInFile(nullptr, false));
  EXPECT_EQ(GetGlobalErrorCode(), 10001);
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Pic.PNG"))));
  // Without a route and without a focus diagram there is nothing to draw.
  FakeFileFormat pictures;
  pictures.kinds = {EnhMetafile, BmpFile, PNGFile};
  pictures.oneDiagram = true;
  pictures.write = [](const FileWriteRequest& r, QIODevice& out) {
    if (r.Kind == EnhMetafile) {
      // Clears the screen drawing flag on the diagram as a metafile writer may do while it draws.
      // The save road has to set it again afterwards, which the check at the end of the test looks
      // for.
      r.Route->DgmState &= uint8_t(~kDgmStateScreenDrawing);
      return out.write("EMF") > 0;
    }
    return out.write((r.Kind == PNGFile ? "PNG:" : "BMP:") + r.Route->GetCaption().toUtf8()) > 0;
  };
  ScopedFileFormat picturesRegistered(pictures);
  EXPECT_FALSE(ExportBitmapFile(nullptr, path(QStringLiteral("x.png")), true));
  // With no route given, the picture is made of the diagram that has the focus, here the first,
  // whose caption the fake writes into the file.
  mainForm.focus = 0;
  ResetGlobalErrorStore();
  ASSERT_TRUE(SaveDiagramInFile(nullptr, false));
  EXPECT_EQ(readFile(path(QStringLiteral("Pic.PNG"))), QByteArray("PNG:Elm Av"));
  // A picture is an export: the document keeps its name, and the picture gets no lock file.
  EXPECT_EQ(doc.DocumentFileName, path(QStringLiteral("Plan.Dgm")));
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Pic.PNG.lock"))));

  FileDialogs().Save.FileName = path(QStringLiteral("Pic.EMF"));
  FileDialogs().Save.FilterIndex = 3;
  ASSERT_TRUE(SaveDiagramInFile(nullptr, false));
  EXPECT_EQ(readFile(path(QStringLiteral("Pic.EMF"))), QByteArray("EMF"));
  EXPECT_TRUE(Diagrams().At(0)->DgmState & kDgmStateScreenDrawing);
  EXPECT_EQ(doc.DocumentFileName, path(QStringLiteral("Plan.Dgm")));
}

TEST(FileDispatch, SaveDialogTypesPickTheWriter) {
  // Types 5 to 8 are the older diagram versions 13, 12, 11 and 10.
  const int expected[kSaveDialogFileTypeCount] = {0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0};
  // File types count from 1, as the dialog's filter index does, while the table counts from 0,
  // hence type - 1.
  for (int type = 1; type <= kSaveDialogFileTypeCount; ++type)
    EXPECT_EQ(WriterIndexOfFileType(type), expected[type - 1]) << type;
  // Type 8 gives writer index 4 and so version 10; type 5 gives index 1 and version 13. This ties
  // the two tables together, so that a reordering of one of them shows.
  EXPECT_EQ(kDiagramVersions[WriterIndexOfFileType(8)], 10);
  EXPECT_EQ(kDiagramVersions[WriterIndexOfFileType(5)], 13);
  EXPECT_STREQ(kSaveDialogFileTypes[kDiagramFileType - 1].DisplayName, "Diagram Files (*.Dgm)");
}

TEST(FileDispatch, DefaultExtensionAndDialogNames) {
  EXPECT_EQ(WithDefaultDiagramExtension(QStringLiteral("/d/Plan")), QStringLiteral("/d/Plan.Dgm"));
  EXPECT_EQ(WithDefaultDiagramExtension(QStringLiteral("/d/Plan.txt")), QStringLiteral("/d/Plan.txt"));
  // The dot belongs to the folder v2, not to the file name, so the extension is still added.
  // Looking for the last dot in the whole path would get this wrong.
  EXPECT_EQ(WithDefaultDiagramExtension(QStringLiteral("/d.v2/Plan")), QStringLiteral("/d.v2/Plan.Dgm"));
  FileDialogs() = TFileDialogStates{};
  EXPECT_EQ(FileDialogs().Save.FileName, QStringLiteral("NoName.Dgm"));
  EXPECT_EQ(FileDialogs().Save.FilterIndex, 2);
  UpdateDialogFileNames(QStringLiteral("/work/plans/Plan.v2.Dgm"));
  // Just the last extension goes: Plan.v2.Dgm becomes Plan.v2, with the earlier dot kept as part
  // of the name.
  EXPECT_EQ(FileDialogs().Save.FileName, QStringLiteral("Plan.v2"));
  EXPECT_EQ(FileDialogs().Save.InitialDir, QStringLiteral("/work/plans"));
  EXPECT_EQ(FileDialogs().Open.FileName, QStringLiteral("Plan.v2"));
  EXPECT_EQ(FileDialogs().MergeTimingPlans.InitialDir, QStringLiteral("/work/plans"));
  // The dialog states are global and this test has no fixture to reset them, so it puts the
  // defaults back itself.
  FileDialogs() = TFileDialogStates{};
}

// ---------------------------------------------------------------------------
// UTDF seams

TEST(UtdfServices, FileNameSlotsCutOnACharacterBoundary) {
  TUTDFFileConfiguration cfg;
  SetUTDFFileName(cfg.TimingsTableFileName, QString(300, QLatin1Char('a')));
  // The slot has 260 bytes and the last is kept for the terminator, so 259 of the 300 letters
  // remain.
  EXPECT_EQ(GetUTDFFileName(cfg.TimingsTableFileName), QString(259, QLatin1Char('a')));
  EXPECT_EQ(cfg.TimingsTableFileName[259], '\0');
  EXPECT_EQ(cfg.PhasingsTableFileName[0], '\0');  // the neighbour is untouched

  // 258 ASCII bytes then a two-byte letter: it does not fit in 259 bytes.
  const QString name = QString(258, QLatin1Char('b')) + QChar(0x00E9);
  // The accented letter takes two bytes in UTF-8, which makes 258 + 2 = 260, one more than fits.
  // It is dropped whole, since half of it would not be valid text.
  SetUTDFFileName(cfg.LanesTableFileName, name);
  EXPECT_EQ(GetUTDFFileName(cfg.LanesTableFileName), QString(258, QLatin1Char('b')));
  SetUTDFFileName(cfg.LanesTableFileName, QStringLiteral("Lan\u00e9s.csv"));
  EXPECT_EQ(GetUTDFFileName(cfg.LanesTableFileName), QStringLiteral("Lan\u00e9s.csv"));
  // The name takes ten bytes, nine characters with one of them two bytes long, so byte 10 is the
  // first after it. It held a b from the longer name before.
  EXPECT_EQ(cfg.LanesTableFileName[10], '\0');  // shorter name: the old tail is cleared

  // A damaged record without a terminator reads its 260 bytes and no more.
  std::memset(cfg.VolumeTableFileName, 'v', sizeof cfg.VolumeTableFileName);
  cfg.UseAutoSetFileNames = 1;
  EXPECT_EQ(GetUTDFFileName(cfg.VolumeTableFileName), QString(260, QLatin1Char('v')));
}

TEST(UtdfServices, WithoutTheExchangeImportsAndExportsAreReportedNotDone) {
  ResetGlobalErrorStore();
  // No exchange is set here, so UtdfServices() returns its stand-by object. That object can be
  // called like a real one, and it records an error instead of doing nothing silently: 10003 for
  // an import, 10001 for an export.
  EXPECT_FALSE(UtdfServices().Available());
  EXPECT_FALSE(UtdfServices().ImportNewUTDFFile(QStringLiteral("/d/net.csv"), true, false, 0));
  EXPECT_EQ(GetGlobalErrorCode(), 10003);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("\"/d/net.csv\"")));
  ResetGlobalErrorStore();
  TUTDFFileConfiguration cfg;
  EXPECT_FALSE(UtdfServices().ExportUTDFFiles(QStringLiteral("/d/net"), cfg));
  EXPECT_EQ(GetGlobalErrorCode(), 10001);
  ResetGlobalErrorStore();
}

// A merged file whose plan has another cycle length: with the document's
// cycle kept, the merged diagrams follow by r = new / old; with the merged
// cycle taken, the earlier diagrams follow by 1 / r.
TEST_F(FileDispatchTest, MergedCycleRatioScalesTheDiagramsThatChangeCycle) {
  class FixedChoice : public TSelectCycleChooser {
   public:
    explicit FixedChoice(bool keepOld) : keepOld_(keepOld) {}
    // Answers the question of which cycle to keep with a fixed choice, so both outcomes can be
    // tested without a dialog.
    bool UseOldCycleLength(const QString&, double, double) override { return keepOld_; }

   private:
    bool keepOld_;
  };
  ClearDocument();
  SetTimingPlans({{"AM", 150.0f}});
  TDiagramRoute* oak = AddDiagram(QStringLiteral("Oak St"), North);
  AddIntersection(oak, QStringLiteral("Oak & 1st"), 21, 500, 40, 40);
  AddIntersection(oak, QStringLiteral("Oak & 2nd"), 22, 900, 40, 40);
  const QString file = path(QStringLiteral("Oak.Dgm"));
  writeFile(file, documentBytes());

  auto designSpeed = [](int diagram) {
    return IntersectPointer(diagram, 1)
        ->IntersectionParameters->TimingPlan[0]
        .ApproachData[DIRight]
        .ApproachWide.BandSpeed[scDesignSpeed];
  };
  sink.fallback = mrYes;  // "change all speeds proportionately"
  for (const bool keepOld : {true, false}) {
    FixedChoice choice(keepOld);
    SetSelectCycleChooser(&choice);
    BuildSmallNetwork();
    // The small network has two plans but the merged file has one, so the document is cut to one
    // as well. The network, the intersections and the diagram each hold a plan list, and these
    // must keep the same length.
    DocumentContext::instance().NetworkTimingPlan.resize(1);
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        n->IntersectionParameters->TimingPlan.resize(1);
    Diagrams().At(0)->DiagramTimingPlan.resize(1);
    ASSERT_FLOAT_EQ(designSpeed(0), 40.0f);

    ASSERT_TRUE(ReadUnknownFile(file, false, false)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_EQ(Diagrams().Count(), 2);
    if (keepOld) {
      EXPECT_FLOAT_EQ(DocumentContext::instance().NetworkTimingPlan[0].CycleLength, 100.0f);
      EXPECT_FLOAT_EQ(designSpeed(0), 40.0f);
      // The merged diagram goes from a cycle of 150 to 100, so r = 100 / 150. Travel times shrink
      // by that ratio and the speed grows by its inverse: 40 * 1.5 = 60.
      EXPECT_NEAR(designSpeed(1), 60.0f, 1e-4);
    } else {
      EXPECT_FLOAT_EQ(DocumentContext::instance().NetworkTimingPlan[0].CycleLength, 150.0f);
      // Here the earlier diagram goes from 100 to 150, so its speed falls to 40 / 1.5, about
      // 26.67, while the merged one already has the cycle that was taken and keeps its 40.
      EXPECT_NEAR(designSpeed(0), 40.0f / 1.5f, 1e-4);
      EXPECT_FLOAT_EQ(designSpeed(1), 40.0f);
    }
    // choice lives for one round of the loop, so the global pointer to it is cleared before it
    // goes out of scope.
    SetSelectCycleChooser(nullptr);
  }
}

// "Save with a new file name..." in the override: the document is saved and
// locked under the new name; the locked file stays where it is.
TEST_F(FileDispatchTest, OverrideWithANewNameSavesAndLocksThatName) {
  class NewNamePrompts : public FileLockPrompts {
   public:
    explicit NewNamePrompts(QString name) : name_(std::move(name)) {}
    // Picks the new name and leaves locking on, so the new file must get a lock.
    Choice askOverride(const QString&, int, bool& turnOffLocking) override {
      turnOffLocking = false;
      return SaveWithNewName;
    }
    QString askSaveFileName(const QString&, const QString&, const QString&, const QString&, const QString&) override {
      return name_;
    }

   private:
    QString name_;
  };
  BuildSmallNetwork();
  DocumentContext& doc = DocumentContext::instance();
  const QString theirs = path(QStringLiteral("Theirs.Dgm"));
  const QString mine = path(QStringLiteral("Mine.Dgm"));
  writeFile(theirs, "their diagram");
  writeFile(theirs + QStringLiteral(".lock"), "alice\r\nMonday\r\nWS-17\r\n123456\r\n");
  writeFile(mine, QByteArray(7000, 'm'));  // an older file of that name goes to the backups
  NewNamePrompts prompts(mine);
  setFileLockPrompts(&prompts);
  doc.DocumentFileName = kNoNameDiagramFile;
  doc.DocumentSaved = false;
  FileDialogs().Save.FileName = theirs;
  FileDialogs().Save.FilterIndex = 2;

  // The result is stored first, so that the prompts, a local object, are taken out before the
  // ASSERT can end the test.
  const bool saved = SaveDiagramInFile(nullptr, false);
  setFileLockPrompts(nullptr);
  ASSERT_TRUE(saved) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(doc.DocumentFileName, mine);
  EXPECT_TRUE(doc.DocumentSaved);
  EXPECT_TRUE(IsDiagramFileV14Header(readFile(mine)));
  // The backup is made for the name finally used, not for the one first chosen in the dialog.
  EXPECT_EQ(readFile(path(QStringLiteral("~Backup~/Mine.Dgm"))), QByteArray(7000, 'm'));
  EXPECT_EQ(readFile(theirs), QByteArray("their diagram"));
  QString m, h;
  EXPECT_EQ(GetFileLockStatus(mine, m, h), 1);
  EXPECT_EQ(GetFileLockStatus(theirs, m, h), 2);
  EXPECT_EQ(FileDialogs().Save.FileName, QStringLiteral("Mine"));
  UnlockFile(mine);
}
