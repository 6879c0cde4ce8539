// The older diagram versions through the real main window: Save As with the
// Save dialog's types 5 to 8, File Open and Merge as New Diagrams of what was
// written, and a diagram of an older version pasted from the clipboard.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/ClipboardStream.h"
#include "documents/DiagramFile.h"
#include "documents/FileOldDiagram.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/RingChecker.h"
#include "network/Annotation.h"
#include "platform/DateTime.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/documents/OldDiagramFixtures.h"
#include "tests/shell/QueuedFileChooser.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

namespace {

using ChoosingDialogs = QueuedFileChooser;

// What every written version keeps of an intersection: the current plan's
// values an engineer reads off the diagram.
struct Kept {
  // The caption is the diagram's, repeated for each of its intersections; the name and all the
  // values after it belong to the intersection. An intersection that ended up in another diagram
  // therefore shows as a difference too.
  QString caption, name;
  float distance, offset, split, speed;
  int reference, leftSequence, lanes;
  // The offset alone is compared with a tolerance, a thousandth; distance, split and speed have to
  // come back exactly as they were, like the texts and the whole numbers.
  bool operator==(const Kept& o) const {
    return caption == o.caption && name == o.name && distance == o.distance && std::abs(offset - o.offset) < 1e-3 &&
           split == o.split && speed == o.speed && reference == o.reference && leftSequence == o.leftSequence &&
           lanes == o.lanes;
  }
};

// Walks the diagrams in document order and each one's chain from its first intersection on, so two
// results can be compared index by index. Only the current plan is read, because a file of an
// older version opens with a single plan.
std::vector<Kept> keptOfDocument() {
  std::vector<Kept> out;
  // Asked for on each call: the plan that is current in the sample need not have the same index
  // once the file is open again with one plan.
  const int plan = Doc().currentTimingPlanIndex();
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* r = Diagrams().At(d);
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const TIntersectStaticRecord& s = n->IntersectionParameters->Static;
      const TIntersectTimingPlanRecord& p = n->IntersectionParameters->TimingPlan[size_t(plan)];
      // The braces fill Kept by position, so the values have to stay in the order its fields are
      // declared in. They come from different approaches on purpose: split, left sequence and
      // lanes would not reveal a loss in the speeds, which are read from DILeft.
      out.push_back({r->GetCaption(), s.IntersectionWide.NameOfInt.get(), s.IntersectionWide.Distance,
                     p.IntersectionWide.Offset, p.ApproachData[DIRight].MovementData[Through].Split,
                     p.ApproachData[DILeft].ApproachWide.BandSpeed[scDesignSpeed], p.IntersectionWide.OffsetReference,
                     p.ApproachData[DIRight].ApproachWide.LeftPhaseSeq,
                     s.ApproachData[DIInto].LaneGroupData[Thru].NumOfLanes});
    }
  }
  return out;
}

// What a user sees of a trip log, and what it is.
struct OldFileTripLogSeen {
  // The stored name and the name as shown are kept apart, so that a mark which belongs to the
  // display alone is noticed when it gets into the stored name.
  QString name, display;
  int source;
  bool verified;
  bool operator==(const OldFileTripLogSeen&) const = default;
  // googletest finds this by argument lookup and prints failed comparisons of whole vectors with
  // it, as readable text instead of raw bytes.
  friend void PrintTo(const OldFileTripLogSeen& s, std::ostream* os) {
    *os << '"' << s.name.toStdString() << "\" shown \"" << s.display.toStdString() << "\" source " << s.source
        << (s.verified ? " verified" : " unverified");
  }
};

// A version-14 file read without the windows and written again, with where
// its windows and network view stood on the screen cleared.
QByteArray documentWithoutScreenPlaces(const QString& name) {
  // Reads into the global document, diagrams and trip logs, dropping whatever they held. Call it
  // only once the main window is gone. Any failure, in opening, parsing or writing, gives an empty
  // array; two failures would compare equal, so a caller should check one result for emptiness
  // before comparing.
  Diagrams().reset();
  DocumentContext::instance().reset();
  TripLogCollection().Clear();
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  TDiagramLoadingParser reader;
  if (!ReadDiagramFileBytes(f.readAll(), reader, name)) return QByteArray();
  // What is cleared here is cleared in the document just read, before it is written again. Both
  // sides of a comparison go through the same steps, so any difference left is one of content.
  TNetworkStaticRecord& network = Doc().NetworkStatic;
  network.NetworkViewBounds = TRect();
  network.ZoomScale = 0;
  network.NetworkViewState = wsNormal;
  for (int d = 0; d < Diagrams().Count(); ++d) Diagrams().At(d)->FWindowPosition.Clear();
  QByteArray bytes;
  TDiagramLoadingParser writer;
  return WriteDiagramFileBytes(writer, bytes) ? bytes : QByteArray();
}

// The path is taken from the directory of the test program, not from the working directory, so the
// test can be started from anywhere as long as the build keeps the tools directory beside it.
QString dgmtool() {
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tools/dgmtool"));
}

// Runs dgmtool; "" when it succeeded, else what it said.
std::string runDgmtool(const QStringList& args, QByteArray* out = nullptr) {
  // Every failing path returns some text, so callers compare the result with "" and a failed check
  // prints the reason by itself.
  QProcess p;
  p.start(dgmtool(), args);
  // The wait is at most 60 seconds. It also returns false when the process could not be started,
  // so "no end" covers a missing program as well as one that hangs.
  if (!p.waitForFinished(60000)) return "no end";
  // Handed over before the exit code is looked at, so the caller has the output of a failed run
  // too.
  if (out) *out = p.readAllStandardOutput();
  if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return std::string();
  // An exit code means something only after a normal exit; a crash is therefore named instead of
  // numbered.
  const std::string how = p.exitStatus() == QProcess::CrashExit ? std::string("crashed")
                                                                : "exit code " + std::to_string(p.exitCode());
  return how + ": " + p.readAllStandardError().toStdString() + " ";
}

// Where two written documents part: the offset and the bytes around it,
// so a difference seen on another machine can be traced to its record.
std::string whereDocumentsPart(const QByteArray& a, const QByteArray& b) {
  // Stops at the first unequal byte or at the end of the shorter array. When one document is the
  // beginning of the other, the offset is the shorter one's size.
  qsizetype at = 0;
  while (at < std::min(a.size(), b.size()) && a[at] == b[at]) ++at;
  // Shows up to 16 bytes before the difference and 48 in all: a difference at byte 100 prints
  // bytes 84 to 131, one at byte 5 starts at byte 0 instead of a negative offset.
  const qsizetype from = std::max<qsizetype>(0, at - 16);
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
         std::to_string(at) + ":\n  " + a.mid(from, 48).toHex(' ').toStdString() + "\n  " +
         b.mid(from, 48).toHex(' ').toStdString();
}

// Runs the real main window on a copy of the sample, with the file chooser, the dialogs and the
// messages answered or recorded by the test. A test puts its answer into chooser, fires a menu
// command through trigger() and then looks at the global document, which the window and the checks
// share.
class OldDiagramFilesWindow : public ::testing::Test {
 protected:
  // The chooser and the dialog answer are installed before the window starts, since opening a
  // document may already show a dialog and nobody is there to close it.
  void SetUp() override {
    ResetForMainWindowTest();
    SetFileChooser(&chooser);
    // The select-cycle dialog closes as shown: the document's cycle is kept.
    TestDialogs().OnAny([](QDialog&) { return int(QDialog::Rejected); });
    // A fatal failure inside the helper only leaves the helper; the wrapping macro ends SetUp as
    // well, so nothing below works with a form that was never set.
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
    // The clipboard belongs to the application, not to the fixture, and could still hold a diagram
    // that an earlier test copied.
    QGuiApplication::clipboard()->clear();
  }
  // The window goes first, while the document it shows still exists; the global diagrams and
  // document are reset after it. The answers and the chooser stay in place until then, in case
  // closing asks something.
  void TearDown() override {
    startup.reset();
    TestDialogs().OffAny();
    SetFileChooser(nullptr);
    // Takes back the metrics a test may have installed, so the next test does not measure with
    // them.
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  // Runs a menu command as a click would. The enabled state is refreshed first, as it depends on
  // the document and the clipboard at that moment, and a disabled action fails the test instead of
  // doing nothing. It asserts, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop with it.
  void trigger(const char* name) {
    form->CommandSet->UpdateActions();
    QAction* a = form->CommandSet->Action(QString::fromLatin1(name));
    ASSERT_TRUE(a) << name;
    ASSERT_TRUE(a->isEnabled()) << name;
    a->trigger();
    // Lets work that the command posted to the event queue finish before the caller checks the
    // result.
    QApplication::processEvents();
  }
  // The first diagram's window brought to the front: the program's save
  // records the diagram shown as the active one, the tool (no windows) the
  // first.
  void showFirstDiagram() {
    ASSERT_GT(Diagrams().Count(), 0);
    TDiagramForm* first = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0));
    ASSERT_TRUE(first);
    form->BringToFore(first);
    QApplication::processEvents();
    // Confirms that the program itself now takes the first diagram for the active one; being in
    // front is not enough for the save that follows.
    ASSERT_EQ(form->Views.GetFocusDiagram(true), Diagrams().At(0));
  }
  // The text for a failed check: the last question or message put to the user, or the global error
  // text when none was. Messages pile up in rec over a test, so the last one may come from an
  // earlier step.
  QString shown() const { return rec.asked.empty() ? GetGlobalPlainErrorMsg() : rec.asked.back().text; }

  QTemporaryDir dir;
  // Declared before sinkScope, which holds its address: members are destroyed in reverse order, so
  // the sink is taken out of use while the recorder still exists.
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  ChoosingDialogs chooser;
  std::unique_ptr<CorvantaStartup> startup;
  // Set by StartOnSample and not owned here; it must not be used after startup.reset().
  TCorvantaMainForm* form = nullptr;
};

}  // namespace

// Each round saves the sample in one older version, opens the result, compares the intersections
// and then merges the same file into itself.
TEST_F(OldDiagramFilesWindow, SaveAsOlderVersionsThenOpenAndMergeThem) {
  const std::vector<Kept> before = keptOfDocument();
  ASSERT_FALSE(before.empty());
  struct Type {
    int filterIndex, version;
  };
  // The filter index and the version add up to 18 in each pair: type 5 is version 13 and type 8 is
  // version 10.
  for (const Type& t : {Type{5, 13}, Type{6, 12}, Type{7, 11}, Type{8, 10}}) {
    SCOPED_TRACE(t.version);
    // The sample is opened anew each time, because the round before ends with four diagrams and an
    // older file as the document.
    ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
    const QString name = dir.filePath(QStringLiteral("Old%1.Dgm").arg(t.version));
    // One queued answer serves one command: the chosen file name and the index of the chosen file
    // type, which decides the version written.
    chooser.answers = {{name, t.filterIndex}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));
    QFile f(name);
    // A Save As that was refused leaves no file, so the message it gave is printed here.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << shown().toStdString();
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.left(12), OldDiagramMagic(t.version));
    EXPECT_GE(bytes.size(), GetMinimumOldFileLength(t.version));
    // Saving in an older version still makes that file the document and counts as saved, with no
    // return to the sample's name.
    EXPECT_EQ(Doc().DocumentFileName, name);
    EXPECT_TRUE(Doc().DocumentSaved);

    chooser.answers = {{name, 1}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileOpen"));
    ASSERT_EQ(Diagrams().Count(), 2) << shown().toStdString();
    EXPECT_EQ(Doc().timingPlanCount(), 1);
    const std::vector<Kept> after = keptOfDocument();
    // Has to be fatal: the loop below indexes both vectors with the same i.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(after[i] == before[i]) << after[i].name.toStdString();
    EXPECT_TRUE(ringtest::RingsAreSound());

    // Merged as new diagrams: the file's rings name the new diagrams.
    chooser.answers = {{name, 1}};
    // The document already holds the two diagrams of this file, so merging it again gives four,
    // with every intersection there twice.
    ASSERT_NO_FATAL_FAILURE(trigger("FileDiagramMerge"));
    ASSERT_EQ(Diagrams().Count(), 4) << shown().toStdString();
    EXPECT_EQ(keptOfDocument().size(), 2 * before.size());
    for (int m = 3; m <= 4; ++m)
      for (IntersectionLink* n = Diagrams().At(m - 1)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        EXPECT_GE(n->Link(LTEverything).NArtery, 3);
    // The links were checked with artery numbers that count from 1: the merged diagrams, At(2) and
    // At(3), are arteries 3 and 4. A link to 1 or 2 would tie a merged intersection to the
    // diagrams it was copied from.
    EXPECT_TRUE(ringtest::RingsAreSound());
  }
}

TEST_F(OldDiagramFilesWindow, PastingAnOlderDiagramAddsItAndUndoTakesItBack) {
  // Taken before anything is pasted and used after each undo and after the damaged paste, so a
  // change inside an existing intersection is found even when the number of diagrams is right.
  const IntersectionBytes before = IntersectionBytesOf();
  // One case is a version-12 stream, the other the fixture's version-10 file. Each round ends with
  // the undo, so the next one starts from two diagrams again.
  for (const QByteArray& old : {oldfix::stream13(12), oldfix::file10()}) {
    TClipboardStream stream;
    stream.WriteBuffer(old.constData(), old.size());
    // Put on the clipboard in the program's own diagram format, so Edit > Paste goes the same way
    // as for a diagram copied inside the program.
    stream.WriteToClipboard(kClipboardFormatDiagram);
    ASSERT_NO_FATAL_FAILURE(trigger("EditPaste"));
    ASSERT_EQ(Diagrams().Count(), 3) << shown().toStdString();
    EXPECT_EQ(Diagrams().At(2)->GetCaption(), QStringLiteral("Main Street"));
    EXPECT_EQ(IntersectPointer(2, 2)->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(),
              QStringLiteral("Main & 2nd"));
    EXPECT_TRUE(ringtest::RingsAreSound());
    // Undo is an action of FileActions and not looked up in CommandSet, so trigger() does not
    // serve here and its state is refreshed separately.
    form->FileActions->UpdateActions();
    ASSERT_TRUE(form->FileActions->EditUndo->isEnabled());
    form->FileActions->EditUndo->trigger();
    QApplication::processEvents();
    ASSERT_EQ(Diagrams().Count(), 2);
    EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), before), "");
  }
  // A damaged one adds nothing and says so.
  TClipboardStream cut;
  // The first 900 bytes only, so the data starts like a sound diagram and breaks off while it is
  // being read.
  const QByteArray part = oldfix::stream13(13).left(900);
  cut.WriteBuffer(part.constData(), part.size());
  cut.WriteToClipboard(kClipboardFormatDiagram);
  // Removes questions recorded by the pastes above, which could otherwise pass for the message
  // about the damaged diagram.
  rec.asked.clear();
  ASSERT_NO_FATAL_FAILURE(trigger("EditPaste"));
  EXPECT_EQ(Diagrams().Count(), 2);
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), before), "");
  // The program may tell the user by a question or by a notice; either will do, silence will not.
  EXPECT_FALSE(rec.asked.empty() && rec.notified.empty());
}

TEST_F(OldDiagramFilesWindow, Versions12And13KeepTripLogsAnnotationsAndPositions) {
  const QString trips = dir.filePath(QStringLiteral("SampleTrips.Dgm"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/SampleTrips.Dgm"), trips));
  // QFile::copy takes over the permissions of its source, which may be read-only in a source tree;
  // the copy is made writable.
  QFile(trips).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  for (int version : {13, 12}) {
    SCOPED_TRACE(version);
    // Reopening the file drops the note and the position added in the previous round, so the
    // counts below hold for both versions.
    ASSERT_TRUE(form->OpenDocumentFile(trips)) << shown().toStdString();
    const int tripLogs = TripLogCollection().GetTripLogCount();
    ASSERT_GT(tripLogs, 0);
    TDiagramRoute* route = Diagrams().At(0);
    auto note = std::make_unique<TDiagramAnnotation>(250.0, 30.0, route);
    note->SetRtf(QByteArray("{\\rtf1\\ansi Old-version note}"));
    // The route owns the note from here on, and the local pointer is empty.
    route->AnnotationList.push_back(std::move(note));
    TGPSPositionMeasurement fix;
    fix.Name.set(QStringLiteral("survey"));
    // This value and the longitude have exact binary forms, so they can be compared for equality
    // whatever floating-point width they were stored in.
    fix.Latitude = 0.75;
    fix.Longitude = -1.5;
    // Replaces all positions of this intersection with the one above, which is why exactly one is
    // expected after reading.
    IntersectPointer(0, 5)->IntersectionParameters->GPSPosition = {fix};
    // Flattens the positions of all intersections in document order, so a position that moved to
    // another place in that order is found as well as one that was lost.
    auto positions = [] {
      std::vector<std::pair<double, double>> out;
      for (int d = 0; d < Diagrams().Count(); ++d)
        for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
          for (const TGPSPositionMeasurement& m : n->IntersectionParameters->GPSPosition)
            out.push_back({m.Latitude, m.Longitude});
      return out;
    };

    const QString name = dir.filePath(QStringLiteral("Trips%1.Dgm").arg(version));
    chooser.answers = {{name, version == 13 ? 5 : 6}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));
    // Taken after Save As, not before: the file is compared with the document as the save left it.
    const auto saved = positions();
    chooser.answers = {{name, 1}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileOpen"));
    ASSERT_EQ(Diagrams().Count(), 2) << shown().toStdString();
    EXPECT_EQ(positions(), saved);
    EXPECT_EQ(TripLogCollection().GetTripLogCount(), tripLogs);
    ASSERT_EQ(Diagrams().At(0)->AnnotationList.size(), 1u);
    // The list holds annotations through a base class. The cast yields null for another kind,
    // which the next check catches before the text is read.
    auto* read = dynamic_cast<TDiagramAnnotation*>(Diagrams().At(0)->AnnotationList[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Rtf(), QByteArray("{\\rtf1\\ansi Old-version note}"));
    const auto& kept = IntersectPointer(0, 5)->IntersectionParameters->GPSPosition;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].Longitude, -1.5);
  }
}

// Save As version 13 or 12 and opening the file again keeps each trip log's
// source, name and standing; no "(imported) " mark becomes part of a stored
// name, and carried on into the current version nothing changes either.
TEST_F(OldDiagramFilesWindow, Versions12And13KeepEachTripLogsSourceAndName) {
  const QString trips = dir.filePath(QStringLiteral("SampleTrips.Dgm"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/SampleTrips.Dgm"), trips));
  QFile(trips).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  // Handed out in turn, so log 0 and log 5 both get TLRecorded. The list mixes verified and
  // unverified sources, which the checks on the number of verified logs below rely on.
  const TTripLogSourceIndex sources[] = {TLRecorded, TLPrerecordedDownload, TLUnverifiedTableFileImport,
                                         TLVerifiedKmlFileImport, TLUnverifiedGpxFileImport};
  // The index in the result is the log's place in the collection, so comparing two results also
  // finds logs that were lost, added or reordered.
  auto seen = [] {
    std::vector<OldFileTripLogSeen> out;
    for (int i = 0; i < TripLogCollection().GetTripLogCount(); ++i) {
      const TTripLog& log = *TripLogCollection().GetTripLog(i);
      out.push_back(
          {log.Header.Name.get(), log.GetDisplayName(), int(log.Header.TripLogSource), log.IsSourceVerified()});
    }
    return out;
  };
  for (int version : {13, 12}) {
    SCOPED_TRACE(version);
    ASSERT_TRUE(form->OpenDocumentFile(trips)) << shown().toStdString();
    const int count = TripLogCollection().GetTripLogCount();
    ASSERT_GE(count, 2);
    for (int i = 0; i < count; ++i) {
      // As recording, a download or an import leaves a trip log.
      TTripLog& log = *TripLogCollection().GetTripLog(i);
      log.Header.TripLogSource = sources[size_t(i) % std::size(sources)];
      // The signature follows the source: a log from an unverified source is unsigned, the others
      // count as validly signed. Without this the display name and the standing would reflect what
      // the sample file happened to hold.
      log.DigitalSignatureStatus = IsUnverifiedTripLogSource(log.Header.TripLogSource) ? DSNotSigned : DSValid;
    }
    const std::vector<OldFileTripLogSeen> before = seen();
    int verified = 0;
    for (const OldFileTripLogSeen& b : before) {
      verified += b.verified;
      // The mark is shown for an unverified log unless it was recorded: a recorded log has none
      // whatever its standing.
      EXPECT_EQ(b.display.startsWith(QStringLiteral("(imported) ")), !b.verified && b.source != TLRecorded);
    }
    EXPECT_GT(verified, 0);
    // Together with the check above this makes sure both standings occur; with only one of them, a
    // reader that gave every log the same standing would pass.
    EXPECT_LT(verified, count);

    const QString name = dir.filePath(QStringLiteral("Trips%1.Dgm").arg(version));
    chooser.answers = {{name, version == 13 ? 5 : 6}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << shown().toStdString();
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.left(12), OldDiagramMagic(version));
    // Looks at the raw bytes, so the mark is found wherever it was written and not only in the
    // field the reader takes the name from.
    EXPECT_FALSE(bytes.contains("(imported)"));

    chooser.answers = {{name, 1}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileOpen"));
    EXPECT_EQ(Doc().DocumentFileName, name);
    EXPECT_EQ(seen(), before);

    // On into the current version and back.
    const QString current = dir.filePath(QStringLiteral("Trips%1 again.Dgm").arg(version));
    // File type 2 writes the current version. The comparison afterwards is still with the state
    // before the first save, so errors of both conversions would add up.
    chooser.answers = {{current, 2}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));
    chooser.answers = {{current, 1}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileOpen"));
    EXPECT_EQ(Doc().DocumentFileName, current);
    EXPECT_EQ(seen(), before);
  }
}

// A window stored beyond the main window's client area opens inside it; a
// maximised one keeps its stored place.
TEST_F(OldDiagramFilesWindow, StoredWindowBeyondTheMainWindowIsPlacedInside) {
  // The provider is set by address and stays installed until TearDown, after this function has
  // returned, hence static.
  static ScreenMetrics metrics;
  metrics = CurrentScreenMetrics();
  metrics.SizingFrameWidth = 7;
  metrics.SizingFrameHeight = 5;
  metrics.CaptionHeight = 31;
  SetScreenMetricsProvider(&metrics);
  const QSize client = form->size();
  // The furthest place that still leaves the frame and the caption inside: in a client area of
  // 1200 x 800 that is left 1193 and top 800 - 5 - 31 = 764.
  const int maxLeft = client.width() - 7, maxTop = client.height() - 5 - 31;
  struct Case {
    const char* what;
    // The place written into the file and the place expected after opening. Each edge is limited
    // by itself, so a window beyond the right edge keeps its stored top of 40.
    int version, left, top, state, wantLeft, wantTop;
  } cases[] = {
      {"beyond both edges", 13, 5000, 6000, 0, maxLeft, maxTop},
      {"beyond the right edge", 11, 5000, 40, 0, maxLeft, 40},
      {"beyond the bottom edge", 12, 30, 6000, 0, 30, maxTop},
      {"negative", 13, -50, -60, 0, 0, 0},
      {"inside", 13, 30, 40, 0, 30, 40},
      {"maximised", 13, 5000, 6000, 2, 5000, 6000},
  };
  // The window record follows the magic, the network record, its plan and
  // the trip-log count.
  auto windowAt = [](int version) { return 12 + (version == 11 ? 12 : 28) + (version >= 12 ? 40 : 0); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray bytes = oldfix::stream13(c.version);
    // Version 11 puts the record at 12 + 12 = 24, versions 12 and 13 at 12 + 28 + 40 = 80.
    const int at = windowAt(c.version);
    // Proves that the offset hits the window record before anything is overwritten; a wrong offset
    // would damage other fields and give a misleading failure later.
    ASSERT_EQ(qFromLittleEndian<int32_t>(bytes.constData() + at + 8), 640);  // the stored width
    // The record starts with left, top, width and height, four bytes each in little-endian order
    // whatever the machine, and the state is the single byte at 16.
    qToLittleEndian<int32_t>(c.left, bytes.data() + at);
    qToLittleEndian<int32_t>(c.top, bytes.data() + at + 4);
    bytes[at + 16] = char(c.state);
    const QString name = dir.filePath(QStringLiteral("Placed.Dgm"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    chooser.answers = {{name, 1}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileOpen"));
    ASSERT_EQ(Diagrams().Count(), 1) << shown().toStdString();
    TDiagramRoute* route = Diagrams().At(0);
    // The limits are applied when a window is made for the diagram; without one the stored numbers
    // would prove nothing.
    ASSERT_NE(route->DiagramForm(), nullptr);
    EXPECT_EQ(route->GetLeft(), c.wantLeft);
    EXPECT_EQ(route->GetTop(), c.wantTop);
  }
}

// An older file's window opens docked; the size its record stores (640 x
// 480) is kept while the window is docked or hidden and is the size the
// window takes when it is floated. A size that makes no sense is not applied.
TEST_F(OldDiagramFilesWindow, StoredSizeIsAppliedWhenTheWindowIsFloated) {
  struct Case {
    const char* what;
    int width, height;
    bool applied;
  } cases[] = {
      {"sound", 640, 480, true},
      {"too small", 100, 89, false},
      {"beyond the screen", 5000, 480, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray bytes = oldfix::stream13(13);
    const int at = 12 + 28 + 40;  // the window record
    // As in the test above, the known width confirms the offset of 80 before the size is
    // overwritten.
    ASSERT_EQ(qFromLittleEndian<int32_t>(bytes.constData() + at + 8), 640);
    qToLittleEndian<int32_t>(c.width, bytes.data() + at + 8);
    qToLittleEndian<int32_t>(c.height, bytes.data() + at + 12);
    const QString name = dir.filePath(QStringLiteral("Sized.Dgm"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    chooser.answers = {{name, 1}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileOpen"));
    ASSERT_EQ(Diagrams().Count(), 1) << shown().toStdString();
    TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0));
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->isFloating());
    const QSize docked = w->size();
    // If the docked size happened to equal the stored one, floating could not show which of the
    // two was used.
    ASSERT_NE(docked, QSize(c.width, c.height));
    w->hide();
    // The stored numbers are reported even when they are not fit to be applied: the check on the
    // size works at floating time and does not alter the record.
    EXPECT_EQ(Diagrams().At(0)->GetWidth(), c.width);
    EXPECT_EQ(Diagrams().At(0)->GetHeight(), c.height);
    w->show();
    w->setFloating(true);
    QApplication::processEvents();
    // A size that is refused leaves the window floating at the size it had when docked.
    if (c.applied)
      EXPECT_EQ(w->size(), QSize(c.width, c.height));
    else
      EXPECT_EQ(w->size(), docked);
    // Docked and floated again, it takes the size it last had floating.
    if (c.applied) {
      // The stored size counts for the first floating only. Had it been applied again, the window
      // would come back at 640 x 480 and not at 700 x 500.
      w->resize(700, 500);
      w->setFloating(false);
      QApplication::processEvents();
      w->setFloating(true);
      QApplication::processEvents();
      EXPECT_EQ(w->size(), QSize(700, 500));
    }
  }
}

// A file of every older version family, written by this program, opens with
// each diagram's window docked where a current file's windows go; the zoom
// that versions 11 to 13 store is kept, and written back.
TEST_F(OldDiagramFilesWindow, OlderVersionsOpenWithEveryDiagramWindowDocked) {
  // A diagram without a window gets an entry as well, with exists false, so the entries stay in
  // step with the diagrams.
  struct Placed {
    bool exists, floating, shown;
    Qt::DockWidgetArea area;
    bool operator==(const Placed&) const = default;
  };
  auto placement = [this] {
    std::vector<Placed> out;
    for (int d = 0; d < Diagrams().Count(); ++d) {
      TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d));
      // isVisibleTo asks whether the window would be visible if the form is, so the answer does
      // not depend on the form being on the screen.
      out.push_back(w ? Placed{true, w->isFloating(), w->isVisibleTo(form), form->dockWidgetArea(w)}
                      : Placed{false, false, false, Qt::NoDockWidgetArea});
    }
    return out;
  };
  // Gives -1 for a diagram without a window, which equals neither of the zoom indexes used here.
  auto zoomOf = [this](int d) {
    TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d));
    return w ? form->Views.ZoomBox().GetZoomIndex(w->GetScaleToFit(), w->GetScalingFactor()) : -1;
  };
  const QString sample = dir.filePath(QStringLiteral("Sample.Dgm"));
  // The sample, a current file, sets the arrangement that each older file has to reproduce. The
  // checks that follow make sure it is a docked one, with at least one window shown.
  const std::vector<Placed> current = placement();
  ASSERT_EQ(current.size(), 2u);
  int shownCurrent = 0;
  for (const Placed& p : current) {
    EXPECT_TRUE(p.exists);
    EXPECT_FALSE(p.floating);
    EXPECT_NE(p.area, Qt::NoDockWidgetArea);
    shownCurrent += p.shown;
  }
  ASSERT_GT(shownCurrent, 0);

  struct Type {
    int filterIndex, version;
  };
  // Two different indexes, so a zoom stored for the wrong diagram is noticed.
  const int zooms[] = {5, 9};
  for (const Type& t : {Type{5, 13}, Type{6, 12}, Type{7, 11}, Type{8, 10}}) {
    SCOPED_TRACE(t.version);
    ASSERT_TRUE(form->OpenDocumentFile(sample));
    for (int d = 0; d < 2; ++d) {
      TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d));
      ASSERT_NE(w, nullptr);
      // The zoom is set in the diagram's record and then taken over by the window; the check after
      // it reads it back from the window, so the save starts from a known state.
      Diagrams().At(d)->DiagramStatic.ZoomScale = uint8_t(zooms[d]);
      w->SetScaleFactor(false);
      ASSERT_EQ(zoomOf(d), zooms[d]);
    }
    const QString name = dir.filePath(QStringLiteral("Docked%1.Dgm").arg(t.version));
    chooser.answers = {{name, t.filterIndex}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));
    chooser.answers = {{name, 1}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileOpen"));
    ASSERT_EQ(Diagrams().Count(), 2) << shown().toStdString();
    EXPECT_TRUE(placement() == current);
    if (t.version >= 11)
      for (int d = 0; d < 2; ++d) EXPECT_EQ(zoomOf(d), zooms[d]) << d;

    // Saved again in its own version: the window records hold the windows'
    // sizes as they are, and the zoom stays.
    chooser.answers = {{name, t.filterIndex}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));
    // Version 10 is left out here as above, since it stores no zoom.
    if (t.version >= 11) {
      chooser.answers = {{name, 1}};
      ASSERT_NO_FATAL_FAILURE(trigger("FileOpen"));
      for (int d = 0; d < 2; ++d) EXPECT_EQ(zoomOf(d), zooms[d]) << d;
    }

    // Docked in the default layout, every window is back where it was.
    for (int d = 0; d < 2; ++d)
      if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d))) w->setFloating(true);
    // The windows were floated just before, so the command has something to bring back. Afterwards
    // any dock area will do; the exact arrangement was compared earlier.
    ASSERT_NO_FATAL_FAILURE(trigger("WindowDockArrange"));
    for (const Placed& p : placement()) {
      EXPECT_TRUE(p.exists);
      EXPECT_FALSE(p.floating);
      EXPECT_NE(p.area, Qt::NoDockWidgetArea);
    }
  }
}

// The test tool reads a file as File > Open does: its version-14 copy of an
// older file holds the document the program's Save As of that file holds
// (where the windows and the network view stood on the screen aside), and
// it reads versions 12 and 13 with their trip logs.
TEST_F(OldDiagramFilesWindow, ToolCopyOfAnOlderFileIsTheProgramsSaveAs) {
  // Checked first, so a tool that was not built is reported by its path and not as a series of
  // failed runs.
  ASSERT_TRUE(QFile::exists(dgmtool())) << dgmtool().toStdString();
  auto run = [](const QStringList& args, QByteArray* out = nullptr) { return runDgmtool(args, out); };
  const QString trips = dir.filePath(QStringLiteral("SampleTrips.Dgm"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/SampleTrips.Dgm"), trips));
  QFile(trips).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  struct Type {
    int filterIndex, version;
  };
  const Type types[] = {{8, 10}, {7, 11}, {6, 12}, {5, 13}};
  for (const Type& t : types) {
    SCOPED_TRACE(t.version);
    ASSERT_TRUE(form->OpenDocumentFile(trips)) << shown().toStdString();
    const QString old = dir.filePath(QStringLiteral("Old%1.Dgm").arg(t.version));
    chooser.answers = {{old, t.filterIndex}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));
    ASSERT_TRUE(QFile::exists(old)) << shown().toStdString();
    chooser.answers = {{old, 1}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileOpen"));
    // Versions 10 and 11 are not asked for trip logs; for them the comparison covers the document
    // without that check.
    if (t.version >= 12) EXPECT_GT(TripLogCollection().GetTripLogCount(), 0);
    ASSERT_NO_FATAL_FAILURE(showFirstDiagram());
    // The program's side of the comparison: the older file as it was just opened, saved with type
    // 2, the current version.
    chooser.answers = {{dir.filePath(QStringLiteral("Program%1.Dgm").arg(t.version)), 2}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));

    // The tool makes its copy straight from the same older file, not from the program's version of
    // it, so the two conversions are independent.
    EXPECT_EQ(run({QStringLiteral("copy"), old, dir.filePath(QStringLiteral("Tool%1.Dgm").arg(t.version))}), "");
    QByteArray info;
    EXPECT_EQ(run({QStringLiteral("info"), old}, &info), "");
    EXPECT_TRUE(info.startsWith("diagrams=2 ")) << info.toStdString();
    // Only the success of drawing is checked here, not the picture.
    EXPECT_EQ(run({QStringLiteral("render"), old, dir.filePath(QStringLiteral("Old%1.png").arg(t.version))}), "");
  }

  // Both read again without the windows, their screen places cleared.
  Doc().DocumentSaved = true;
  // The window must be gone before the reads below, which reset the global document it shows.
  startup.reset();

  for (const Type& t : types) {
    SCOPED_TRACE(t.version);
    // Both files pass through the same reading and writing in this process, so what is compared is
    // their content and not who wrote them.
    const QByteArray program =
        documentWithoutScreenPlaces(dir.filePath(QStringLiteral("Program%1.Dgm").arg(t.version)));
    const QByteArray copied = documentWithoutScreenPlaces(dir.filePath(QStringLiteral("Tool%1.Dgm").arg(t.version)));
    ASSERT_FALSE(program.isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_TRUE(copied == program) << whereDocumentsPart(program, copied);
  }
}

// Named with --settings, the tool reads with that settings file's
// preferences, as the program does with them.
TEST_F(OldDiagramFilesWindow, ToolReadsWithTheNamedSettingsFile) {
  // A reference to the preferences in use: the values set here apply to the program from now on
  // and are then saved for the tool.
  DefaultParamRecord& d = Preferences().DefaultParams;
  d.YellowTime = 5.5f;
  d.AllRedTime = 2.5f;
  const QString settingsFile = dir.filePath(QStringLiteral("Named.reg"));
  {
    // The block ends the store's life before the tool, a separate process, reads the file.
    std::unique_ptr<SettingsStore> store = makeFileSettingsStore(settingsFile);
    ASSERT_TRUE(SaveConfiguration(Preferences(), store.get()));
  }
  const QString old = dir.filePath(QStringLiteral("Old10.Dgm"));
  // Type 8, version 10. The yellow and all-red times set above have an effect when such a file is
  // read, which the last check of this test confirms.
  chooser.answers = {{old, 8}};
  ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));
  chooser.answers = {{old, 1}};
  ASSERT_NO_FATAL_FAILURE(trigger("FileOpen"));
  ASSERT_NO_FATAL_FAILURE(showFirstDiagram());
  chooser.answers = {{dir.filePath(QStringLiteral("Program.Dgm")), 2}};
  ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));
  EXPECT_EQ(runDgmtool({QStringLiteral("copy"), old, dir.filePath(QStringLiteral("Named.Dgm")),
                        QStringLiteral("--settings"), settingsFile}),
            "");
  // The same copy without --settings, for the counter-check at the end.
  EXPECT_EQ(runDgmtool({QStringLiteral("copy"), old, dir.filePath(QStringLiteral("Fresh.Dgm"))}), "");
  Doc().DocumentSaved = true;
  startup.reset();
  const QByteArray program = documentWithoutScreenPlaces(dir.filePath(QStringLiteral("Program.Dgm")));
  ASSERT_FALSE(program.isEmpty());
  // The program's bytes were checked not to be empty, so a failed read of the tool's copy cannot
  // pass as equal.
  EXPECT_TRUE(documentWithoutScreenPlaces(dir.filePath(QStringLiteral("Named.Dgm"))) == program);
  // The counter-check: without the settings file the result differs. If it did not, the equality
  // above would say nothing about the settings being used.
  EXPECT_FALSE(documentWithoutScreenPlaces(dir.filePath(QStringLiteral("Fresh.Dgm"))) == program);
}

// A document without a synchronisation reference opened after one with it
// keeps none: Save As writes what the opened file holds, not the reference
// the GPS view showed for the previous document.
TEST_F(OldDiagramFilesWindow, AnOpenedDocumentKeepsItsOwnSynchronisationReference) {
  // The starting point the test depends on: 0 stands for no reference, and the file saved next is
  // the one without it.
  ASSERT_EQ(Doc().currentTimingPlan().SynchedDateTime, 0.0);
  const QString plain = dir.filePath(QStringLiteral("Plain.Dgm"));
  chooser.answers = {{plain, 2}};
  ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));

  const double reference = EncodeDateTime(2026, 3, 10, 13, 0, 0, 0);
  // Written as a file from elsewhere would be: the reference set on every plan.
  for (TNetworkTimingPlanRecord& plan : Doc().NetworkTimingPlan) plan.SynchedDateTime = reference;
  const QString synched = dir.filePath(QStringLiteral("Synched.Dgm"));
  {
    // Written directly and not by Save As, so the open document keeps its name and no window takes
    // part in it. The block closes the file, and so flushes it, before it is opened below.
    QByteArray bytes;
    TDiagramLoadingParser writer;
    ASSERT_TRUE(WriteDiagramFileBytes(writer, bytes));
    QFile f(synched);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
  }
  chooser.answers = {{synched, 1}};
  ASSERT_NO_FATAL_FAILURE(trigger("FileOpen"));
  // Makes sure the reference really was loaded; otherwise its absence after the next opening would
  // prove nothing.
  ASSERT_EQ(Doc().currentTimingPlan().SynchedDateTime, reference);

  chooser.answers = {{plain, 1}};
  ASSERT_NO_FATAL_FAILURE(trigger("FileOpen"));
  const QString again = dir.filePath(QStringLiteral("PlainAgain.Dgm"));
  // Saved under another name, so that the first plain file stays as it was for the comparison.
  chooser.answers = {{again, 2}};
  ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));
  // Looks at all plans, not only the current one, as the reference had been set on all of them.
  for (const TNetworkTimingPlanRecord& plan : Doc().NetworkTimingPlan) EXPECT_EQ(plan.SynchedDateTime, 0.0);
  Doc().DocumentSaved = true;
  startup.reset();
  const QByteArray plainBytes = documentWithoutScreenPlaces(plain);
  const QByteArray againBytes = documentWithoutScreenPlaces(again);
  // Goes beyond the reference: apart from the screen places, opening the other document in between
  // must leave no trace in the saved file.
  EXPECT_TRUE(againBytes == plainBytes) << whereDocumentsPart(plainBytes, againBytes);
}
