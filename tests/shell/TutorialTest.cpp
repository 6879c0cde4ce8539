/*
 * Tests the tutorial support from the bytes up to the running main window. The first tests pin the
 * record layouts, the frame checks and the link targets that both ends of the connection must
 * agree on. The next ones scan script folders on disk and show the result in the list dialog, then
 * check where the highlight frame and the balloon are drawn. The last group starts the application
 * and lets a socket client play the tutorial program: it says hello, asks for a form, asks for a
 * control with the handle it got, highlights it and ends. TutorialScripts is one instance for the
 * whole process, so tests that use it reset it before and after.
 */
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QLabel>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QtEndian>
#include <atomic>
#include <ctime>
#include <memory>
#include <thread>

#include "appbase/DebugLog.h"
#include "gps/windows/GPSStatusForm.h"
#include "shell/CommandTable.h"
#include "shell/TutorialBridge.h"
#include "shell/TutorialHighlight.h"
#include "shell/TutorialListForm.h"
#include "shell/TutorialMessages.h"
#include "shell/TutorialScripts.h"
#include "tests/common/TestSupport.h"

namespace {

// The ASSERT needs a function that returns void, and when it fails it leaves only this helper. The
// failure is recorded, but the calling test runs on without the file.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

// Both texts go into the page unescaped, so a caller can pass entities such as &amp; and have the
// scan decode them. A null description leaves out the whole span, which gives a page with a title
// only.
QByteArray script(const char* title, const char* description) {
  QByteArray html = "<html><head><title>" + QByteArray(title) + "</title></head><body>\n";
  if (description) html += "<p><span id=\"d\" class=\"description\">" + QByteArray(description) + "</span></p>";
  return html + "</body></html>\n";
}

// The offset is in bytes, while the text is read in 16-bit units up to the first zero unit.
// Nothing bounds the loop by the size of the array, so the caller must point it at a terminated
// text inside the record.
QString utf16At(const QByteArray& b, int at) {
  QString s;
  for (int i = 0;; ++i) {
    const char16_t u = qFromLittleEndian<quint16>(b.constData() + at + 2 * i);
    if (!u) return s;
    s.append(QChar(u));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Records and frames

TEST(TutorialRecords, ControlIdentFieldsSitAtTheirOffsets) {
  // The offsets follow from arrays of 256 UTF-16 units, 512 bytes each: the names start at 0 and
  // 512, the caption flag is at 1024, and the caption starts on the next even byte, 1026. It ends
  // at 1538, so the 32-bit form handle is aligned to 1540. The two flags at 1544 and 1545 are then
  // filled up to 1548 bytes. Both ends rely on these numbers, so reordering a field breaks the
  // exchange.
  TControlIdent id;
  id.TheControlName = QStringLiteral("OKBtn");
  id.FormName = QStringLiteral("GPSReceiverView");
  id.SpecifiedByCaptionName = true;
  id.CaptionName = QStringLiteral("&Save");
  id.TheForm = 0x01020304;
  id.IsCommentStep = false;
  id.IsOptionalStep = true;
  const QByteArray b = EncodeControlIdent(id);
  ASSERT_EQ(b.size(), 1548);
  EXPECT_EQ(utf16At(b, 0), id.TheControlName);
  EXPECT_EQ(utf16At(b, 512), id.FormName);
  EXPECT_EQ(b.at(1024), 1);
  EXPECT_EQ(utf16At(b, 1026), id.CaptionName);
  EXPECT_EQ(qFromLittleEndian<quint32>(b.constData() + 1540), 0x01020304u);
  EXPECT_EQ(b.at(1544), 0);
  EXPECT_EQ(b.at(1545), 1);
  const auto back = DecodeControlIdent(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FormName, id.FormName);
  EXPECT_EQ(back->CaptionName, id.CaptionName);
  EXPECT_EQ(back->TheForm, id.TheForm);
  EXPECT_TRUE(back->SpecifiedByCaptionName);
  EXPECT_TRUE(back->IsOptionalStep);
  EXPECT_FALSE(back->IsCommentStep);

  // A name filling its whole array, without a terminator, ends there.
  QByteArray full(1548, '\0');
  // The two names lie back to back, so a decoder that went on looking for a terminator would run
  // from the letters into the z's and return more than 256 characters.
  for (int i = 0; i < 256; ++i) qToLittleEndian<quint16>(u'A' + i % 26, full.data() + 2 * i);
  for (int i = 0; i < 256; ++i) qToLittleEndian<quint16>(u'z', full.data() + 512 + 2 * i);
  const auto bounded = DecodeControlIdent(full);
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->TheControlName.size(), 256);
  EXPECT_EQ(bounded->FormName, QString(256, QLatin1Char('z')));
  // Any other size is no record.
  for (int size : {0, 1547, 1549, 640}) EXPECT_FALSE(DecodeControlIdent(QByteArray(size, '\0'))) << size;
}

TEST(TutorialRecords, HighlightParamsAndTexts) {
  // 32 handles of 4 bytes take the first 128 bytes, which puts the last one at 31 * 4 = 124 and
  // the text at 128. Setting the first and the last slot shows that the array is neither shifted
  // nor cut short.
  THighlightParams p;
  p.AComponent[0] = 7;
  p.AComponent[31] = 0xFFFFFFFF;
  p.ShortInstructions = QStringLiteral("Click Run");
  const QByteArray b = EncodeHighlightParams(p);
  ASSERT_EQ(b.size(), 640);
  EXPECT_EQ(qFromLittleEndian<quint32>(b.constData()), 7u);
  EXPECT_EQ(qFromLittleEndian<quint32>(b.constData() + 124), 0xFFFFFFFFu);
  EXPECT_EQ(utf16At(b, 128), p.ShortInstructions);
  const auto back = DecodeHighlightParams(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->AComponent, p.AComponent);
  EXPECT_EQ(back->ShortInstructions, p.ShortInstructions);
  EXPECT_FALSE(DecodeHighlightParams(QByteArray(639, '\0')));
  // An overlong text is cut to its array, terminator included.
  p.ShortInstructions = QString(300, QLatin1Char('x'));
  // The text array holds (640 - 128) / 2 = 256 units. The encoder keeps the last one for the
  // terminator, so 255 of the 300 characters remain.
  EXPECT_EQ(DecodeHighlightParams(EncodeHighlightParams(p))->ShortInstructions.size(), 255);

  // A text message has no fixed size: it is its characters and one zero unit, here 12 units or 24
  // bytes. Dropping the last 2 bytes leaves an even length, so that case fails for the missing
  // terminator alone and not for its size.
  const QByteArray text = EncodeTutorialText(QStringLiteral("file.htm#a3"));
  EXPECT_EQ(text.size(), (11 + 1) * 2);
  EXPECT_EQ(DecodeTutorialText(text), QStringLiteral("file.htm#a3"));
  EXPECT_FALSE(DecodeTutorialText(text.left(text.size() - 2))) << "no terminator";
  EXPECT_FALSE(DecodeTutorialText(text.left(5))) << "odd length";
}

// CheckTutorialFrame answers with the reason for a refusal, and an empty string means the frame is
// accepted. TakeTutorialFrame only cuts the byte stream into frames, so the size and content of a
// payload are judged in the separate check.
TEST(TutorialRecords, FramesAreCheckedBeforeUse) {
  namespace M = TutorialMessage;
  struct Case {
    uint32_t code;
    QByteArray payload;
    bool accepted;
  };
  // The sizes are either exact or just wrong: 1547 is one byte short of a step record, and 640 and
  // 1548 are each offered to the message that takes the other. A hello may be empty or carry 4
  // bytes. The "x\0y\0" payload is two whole units with no terminator, so its even length does not
  // save it.
  const Case cases[] = {
      {M::Hello, {}, true},
      {M::Hello, QByteArray(4, '\1'), true},
      {M::Hello, QByteArray(3, '\1'), false},
      {M::CloseBalloon, {}, true},
      {M::Ended, QByteArray(1, '\0'), false},
      {M::GetStepForm, QByteArray(1548, '\0'), true},
      {M::GetStepForm, QByteArray(1547, '\0'), false},
      {M::GetStepControl, QByteArray(640, '\0'), false},
      {M::Highlight, QByteArray(640, '\0'), true},
      {M::Highlight, QByteArray(1548, '\0'), false},
      {M::ClearHighlights, {}, true},
      {M::JumpToLink, EncodeTutorialText(QStringLiteral("x#y")), true},
      {M::JumpToLink, QByteArray("x\0y\0", 4), false},
      {M::JumpToLink, {}, false},
      {M::OpenScript, EncodeTutorialText(QStringLiteral("x")), false},  // ours, not the peer's
      {12345, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " with " << c.payload.size() << " bytes");
    const QString why = CheckTutorialFrame({c.code, c.payload});
    EXPECT_EQ(why.isEmpty(), c.accepted) << why.toStdString();
  }

  // Two frames and the start of a third in one read.
  QByteArray buffer = EncodeTutorialFrame(M::Hello) + EncodeTutorialResult(M::ReferenceX, -5) +
                      EncodeTutorialFrame(M::Highlight, QByteArray(640, '\0')).left(100);
  // A frame that is taken is removed from the front of the buffer, so repeated calls walk through
  // what one read delivered. An incomplete frame stays untouched, as the 100 bytes left at the end
  // show, and the next read can simply be appended.
  TutorialFrame f;
  ASSERT_EQ(TakeTutorialFrame(buffer, f), FrameRead::Frame);
  EXPECT_EQ(f.Code, M::Hello);
  EXPECT_TRUE(f.Payload.isEmpty());
  ASSERT_EQ(TakeTutorialFrame(buffer, f), FrameRead::Frame);
  EXPECT_EQ(f.Code, M::ReferenceX);
  EXPECT_EQ(qFromLittleEndian<qint32>(f.Payload.constData()), -5);
  EXPECT_EQ(TakeTutorialFrame(buffer, f), FrameRead::Incomplete);
  EXPECT_EQ(buffer.size(), 100);
  // The payload length is at byte 4 of the header. The buffer holds no payload at all, yet the
  // answer is TooLong and not Incomplete: the length is judged as soon as the header is there,
  // without first collecting the bytes it announces.
  QByteArray huge = EncodeTutorialFrame(M::Highlight);
  qToLittleEndian<quint32>(kMaxTutorialPayload + 1, huge.data() + 4);
  EXPECT_EQ(TakeTutorialFrame(huge, f), FrameRead::TooLong);
}

TEST(TutorialRecords, LinkTargets) {
  const auto known = [](const QString& title) -> std::optional<QString> {
    if (title == QLatin1String("My Title")) return QStringLiteral("file.htm");
    return std::nullopt;
  };
  const auto notListed = [](const QString&) -> std::optional<QString> { return std::nullopt; };
  struct Case {
    const char* target;
    bool listed;
    std::optional<QString> expected;
  };
  // In "prefix:My%20Title#a3" the part up to the first colon is dropped, %20 becomes a blank, the
  // title is looked up and the anchor is put behind the file name. A title without an anchor still
  // gets the "#", as in "file.htm#". A bare "#a3" names no title, so it needs no lookup and works
  // even when nothing is listed.
  const Case cases[] = {
      {"prefix:My%20Title#a3", true, QStringLiteral("file.htm#a3")},
      {"My Title", true, QStringLiteral("file.htm#")},
      {"#a3", true, QStringLiteral("#a3")},
      {"x:y:#a3", true, std::nullopt},  // only the first ":" cuts: "y:" is no title
      {"prefix:Unknown#a3", true, std::nullopt},
      {"", true, std::nullopt},
      {"prefix:My%20Title#a3", false, std::nullopt},
      {"#a3", false, QStringLiteral("#a3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const QString target = QString::fromLatin1(c.target);
    EXPECT_EQ(c.listed ? TutorialLinkTarget(target, known) : TutorialLinkTarget(target, notListed), c.expected);
  }
}

// ---------------------------------------------------------------------------
// The script list

TEST(TutorialScriptList, ScanReadsTitlesAndDescriptions) {
  // Each file tries one rule of the scan: either case of the extension, a name with a leading dot,
  // a missing description, a title used twice, a foreign extension, and a title that comes too
  // late.
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("Tutorial Scripts"));
  writeFile(root + "/Basics/Intro.HTML", script("Introduction", "The first steps."));
  writeFile(root + "/Basics/Timing/Offsets.html", script("Offsets", "Offsets &amp; splits"));
  writeFile(root + "/Basics/.Hidden.HTML", script("Hidden", "Not listed."));
  writeFile(root + "/NoDescription.HTML", script("Reference", nullptr));
  writeFile(root + "/Twin.HTML", script("Introduction", "A second file with the first title."));
  writeFile(root + "/Notes.txt", script("Text", "Not a script."));
  // A title after the description is not read; a span of another class is skipped.
  writeFile(root + "/Late.HTML",
            "<span class='note'>x</span><span class=\"description\">Late one.</span><title>Late</title>");

  const TutorialScriptList list = ScanTutorialScripts(root);
  QStringList files;
  for (const auto& s : list.Scripts) files << QDir(root).relativeFilePath(s.FileName);
  // Scripts and Titles are filled on different conditions. A file needs a description to be in
  // Scripts, so NoDescription.HTML is missing here although its title can still be linked to.
  // Late.HTML is the reverse case, listed without an entry in Titles. The order is part of the
  // check, since it also decides which file keeps a title that occurs twice.
  EXPECT_EQ(files, QStringList({"Basics/Intro.HTML", "Basics/Timing/Offsets.html", "Late.HTML", "Twin.HTML"}));
  ASSERT_EQ(list.Scripts.size(), 4u);
  EXPECT_EQ(list.Scripts[1].Description, QStringLiteral("Offsets & splits"));
  EXPECT_EQ(list.Scripts[2].Description, QStringLiteral("Late one."));
  EXPECT_EQ(list.Titles.value(QStringLiteral("Introduction")), root + "/Basics/Intro.HTML") << "the first file wins";
  EXPECT_EQ(list.Titles.value(QStringLiteral("Reference")), root + "/NoDescription.HTML");
  EXPECT_FALSE(list.Titles.contains(QStringLiteral("Hidden")));
  EXPECT_FALSE(list.Titles.contains(QStringLiteral("Late")));
  EXPECT_FALSE(list.Titles.contains(QStringLiteral("Text")));

  EXPECT_TRUE(ScanTutorialScripts(dir.filePath(QStringLiteral("absent"))).Scripts.empty());
}

// A script of many titles before its description is read in one pass: the
// scan, run on its own thread as after start-up, takes about a second of its
// thread's CPU (going back over the titles would take minutes). The bound is
// on that CPU time, so a loaded machine does not fail it; the wall bound only
// keeps a scan that never ends from holding the test.
TEST(TutorialScriptList, ManyTitlesBeforeTheDescriptionAreReadInTime) {
  QTemporaryDir dir;
  constexpr int kTitles = 200000;
  // Every title is different, T0 to T199999, so the size of Titles at the end proves that none was
  // skipped or merged.
  QByteArray text;
  for (int i = 0; i < kTitles; ++i) text += "<title>T" + QByteArray::number(i) + "</title>";
  text += "<span class=\"description\">At last.</span>";
  writeFile(dir.filePath("Many/Titles.HTML"), text);
  // The scan thread writes the list and the CPU time first and sets the atomic flag last. Whoever
  // sees the flag set may therefore read the other two without a lock, and nobody may read them
  // earlier.
  struct Result {
    std::atomic<bool> done{false};
    double cpuMs = 0;
    TutorialScriptList list;
  };
  // The thread and the test share ownership, because a detached scan can outlive a test that gave
  // up waiting. The folder path is copied into the thread for the same reason.
  auto result = std::make_shared<Result>();
  std::thread([result, folder = dir.path()] {
    // The clock counts the time of the thread that calls it, so both readings must be taken on the
    // scan thread, right around the scan.
    const auto threadCpuMs = [] {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double start = threadCpuMs();
    result->list = ScanTutorialScripts(folder);
    result->cpuMs = threadCpuMs() - start;
    result->done.store(true);
  }).detach();  // a scan that does not end must not hold the test
  QElapsedTimer timer;
  timer.start();
  const qint64 wallLimit = testsupport::timeLimitMs(300000);
  while (!result->done.load() && timer.elapsed() < wallLimit) QThread::msleep(5);
  ASSERT_TRUE(result->done.load()) << "the scan did not end within " << wallLimit << " ms";
  const double cpuLimit = double(testsupport::timeLimitMs(15000));
  EXPECT_LT(result->cpuMs, cpuLimit) << "the scan took " << result->cpuMs << " ms of CPU";
  EXPECT_EQ(result->list.Titles.size(), kTitles);
  ASSERT_EQ(result->list.Scripts.size(), 1u);
  EXPECT_EQ(result->list.Scripts[0].Description, QStringLiteral("At last."));
}

TEST(TutorialScriptList, DescriptionCleaning) {
  struct Case {
    const char* span;
    const char* expected;
  };
  // The cases fix the order of the steps. White space, line breaks of the source included, shrinks
  // to one blank before a br turns into \r\n, or the new breaks would be swallowed too. Entities
  // are decoded before the br is looked for, so "&lt;br /&gt;" also ends as a line break, while a
  // decoded <b> stays as text. Blanks at the ends are reduced to one, not trimmed away.
  const Case cases[] = {
      {"Step one.\r\n  Then  two.<br />Done", "Step one. Then two.\r\nDone"},
      {"a<br/>b", "a\r\nb"},
      {"Fish &amp; chips &lt;b&gt; &#65;&#x42;", "Fish & chips <b> AB"},
      {"     many      blanks     ", " many blanks "},
      {"&lt;br /&gt;", "\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CleanTutorialDescription(QString::fromLatin1(c.span)), QString::fromLatin1(c.expected)) << c.span;
}

TEST(TutorialScriptList, ThreadPublishesTheListWhenDone) {
  QTemporaryDir dir;
  writeFile(dir.filePath("A/One.HTML"), script("One", "First."));
  TutorialScripts& scripts = TutorialScripts::instance();
  // Scripts listed by an earlier test would otherwise still be there and could answer the lookup
  // that must fail before the scan.
  scripts.Reset();
  EXPECT_FALSE(scripts.FileOfTitle(QStringLiteral("One"))) << "not before the scan";
  scripts.StartScan(dir.path(), 0);
  ASSERT_TRUE(scripts.WaitListed(10000));
  EXPECT_EQ(scripts.FileOfTitle(QStringLiteral("One")), dir.filePath("A/One.HTML"));
  ASSERT_EQ(scripts.List().Scripts.size(), 1u);
  scripts.Reset();
}

// The folders hold a "Basics" at the top and another one under "A", so that a tree built by folder
// name alone instead of by the whole path would mix the two. The dialog gets its list directly
// from a scan made in SetUp, without the scan thread.
class TutorialListDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.filePath(QStringLiteral("Scripts"));
    writeFile(root + "/Basics/Intro.HTML", script("Intro", "Intro text"));
    writeFile(root + "/Basics/Timing/Offsets.HTML", script("Offsets", "Offsets text"));
    writeFile(root + "/A/Basics/x.HTML", script("X", "x text"));
    writeFile(root + "/Basics/y.HTML", script("Y", "y text"));
    list = ScanTutorialScripts(root);
    TutorialScripts::instance().Reset();
  }
  void TearDown() override { TutorialScripts::instance().Reset(); }
  // Writes one line per item, parents before children, with two blanks for each level, so that
  // nesting and order can be compared as a single string.
  static QString treeText(QTreeWidgetItem* item, int depth = 0) {
    QString s = QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QLatin1Char('\n');
    for (int i = 0; i < item->childCount(); ++i) s += treeText(item->child(i), depth + 1);
    return s;
  }
  QTemporaryDir dir;
  QString root;
  TutorialScriptList list;
};

TEST_F(TutorialListDialog, TreeSelectionAndButtons) {
  TTutorialListForm form(list);
  QString tree;
  for (int i = 0; i < form.TutorialFileView->topLevelItemCount(); ++i)
    tree += treeText(form.TutorialFileView->topLevelItem(i));
  // A/Basics/x does not draw Basics/y under A/Basics.
  EXPECT_EQ(tree, QStringLiteral("A\n  Basics\n    x\nBasics\n  Intro\n  Timing\n    Offsets\n  y\n"));
  // The first script in tree order is selected at first.
  EXPECT_EQ(form.TutorialFileView->currentItem()->text(0), QStringLiteral("x"));
  EXPECT_TRUE(form.OKBtn->isEnabled());
  EXPECT_EQ(form.DescriptionMemo->toPlainText(), QStringLiteral("x text"));

  // A folder: no description, no Run.
  form.TutorialFileView->setCurrentItem(form.TutorialFileView->topLevelItem(1));
  EXPECT_FALSE(form.OKBtn->isEnabled());
  EXPECT_TRUE(form.DescriptionMemo->isHidden());
  EXPECT_TRUE(form.GetSelectedFile().isEmpty());

  // Follows the tree checked above: top item 1 is Basics, its child 1 is Timing after Intro, and
  // the only child of that is Offsets.
  QTreeWidgetItem* offsets = form.TutorialFileView->topLevelItem(1)->child(1)->child(0);
  form.TutorialFileView->setCurrentItem(offsets);
  EXPECT_TRUE(form.OKBtn->isEnabled());
  EXPECT_FALSE(form.DescriptionMemo->isHidden());
  EXPECT_EQ(form.DescriptionMemo->toPlainText(), QStringLiteral("Offsets text"));
  EXPECT_EQ(form.GetSelectedFile(), root + "/Basics/Timing/Offsets.HTML");

  // Opened again: Offsets is selected.
  TTutorialListForm again(list);
  // The first form is still open and no button was pressed, so changing the selection is enough to
  // have it remembered.
  EXPECT_EQ(again.TutorialFileView->currentItem()->text(0), QStringLiteral("Offsets"));

  // No scripts: an empty tree, Run disabled.
  TTutorialListForm empty(ScanTutorialScripts(dir.filePath(QStringLiteral("absent"))));
  EXPECT_EQ(empty.TutorialFileView->topLevelItemCount(), 0);
  EXPECT_FALSE(empty.OKBtn->isEnabled());
}

// ---------------------------------------------------------------------------
// Highlighter and balloon

TEST(TutorialHighlighter, FramesUnionsAndForgetsDestroyedControls) {
  QWidget host;
  host.resize(400, 300);
  auto* a = new QWidget(&host);
  a->setGeometry(10, 20, 50, 30);
  auto* b = new QWidget(&host);
  b->setGeometry(100, 120, 40, 10);
  auto* inner = new QWidget(&host);
  inner->setGeometry(200, 100, 100, 100);
  auto* c = new QWidget(inner);
  c->setGeometry(5, 5, 10, 10);
  host.show();

  THighlighter h;
  h.SetFocusControl(a);
  EXPECT_EQ(h.parentWidget(), &host);
  // The frame is the control's rectangle grown by 4 pixels on every side: (10, 20) with 50 x 30
  // becomes (6, 16) with 58 x 38.
  EXPECT_EQ(h.geometry(), QRect(6, 16, 58, 38));
  EXPECT_TRUE(h.isVisible());
  h.AddFocusControl(a);
  EXPECT_EQ(h.FocusControls().size(), 1);
  EXPECT_EQ(h.geometry(), QRect(6, 16, 58, 38));
  h.AddFocusControl(b);
  // QRect built from two points includes the lower right one. Control b ends at pixel 100 + 40 - 1
  // = 139 and 120 + 10 - 1 = 129, and the margin of 4 makes that 143 and 133.
  EXPECT_EQ(h.geometry(), QRect(QPoint(6, 16), QPoint(143, 133)));
  // A control of another parent counts where it is within the highlighter's parent.
  h.AddFocusControl(c);
  // Seen from the host, c starts at (205, 105), the offset of its parent added to its own. Its
  // last column is 214, which gives 218 with the margin. Its bottom, 114 + 4 = 118, is above the
  // 133 of b, so only the right edge moves.
  EXPECT_EQ(h.geometry(), QRect(QPoint(6, 16), QPoint(218, 133)));

  delete b;
  EXPECT_EQ(h.FocusControls().size(), 2);
  h.repaint();  // no dangling control
  h.SetFocusControl(nullptr);
  EXPECT_TRUE(h.FocusControls().isEmpty());
  EXPECT_EQ(h.parentWidget(), nullptr);
}

TEST(TutorialHighlighter, BalloonPlacement) {
  const QRect work(0, 0, 800, 600);
  const QSize balloon(138, 53);
  struct Case {
    const char* what;
    QRect target;
    int height;
    QPoint topLeft;
    bool pointsRight;
  };
  // The balloon goes to the right of the target if it fits: 662 + 138 = 800 just does, while 750 +
  // 138 = 888 does not and puts it on the left. Its top centres the 14 pixel arrow on the given
  // height, 100 + (22 - 14) / 2 = 104. If it would run past the bottom it moves up to 600 - 53 =
  // 547, but not above the top of the target, so a target at 580 keeps it at 580.
  const Case cases[] = {
      {"room on the right", QRect(100, 100, 50, 30), 22, QPoint(150, 100 + (22 - 14) / 2), false},
      {"near the right edge", QRect(700, 100, 50, 30), 22, QPoint(700 - 138, 104), true},
      {"just fits", QRect(600, 100, 62, 30), 22, QPoint(662, 104), false},
      {"near the bottom", QRect(100, 580, 50, 30), 22, QPoint(150, 580), false},
      {"bottom, target higher up", QRect(100, 500, 50, 200), 192, QPoint(150, 600 - 53), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TutorialBalloonPlacement p = PlaceTutorialBalloon(c.target, c.height, balloon, 14, work);
    EXPECT_EQ(p.TopLeft, c.topLeft);
    EXPECT_EQ(p.PointsRight, c.pointsRight);
  }
}

namespace {

// Inked pixels in the first and the last quarter of a drawn arrow.
std::pair<int, int> inkAtEnds(const QImage& image) {
  int first = 0, last = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      // Pixels that are less than half opaque are left out, so the soft edges of a smoothly drawn
      // arrow do not count as ink.
      if (qAlpha(image.pixel(x, y)) < 128) continue;
      if (x < image.width() / 4) ++first;
      // Taking the rounded quarter off the width makes both ends equally wide. For a width of 14
      // these are columns 0 to 2 and 11 to 13.
      if (x >= image.width() - image.width() / 4) ++last;
    }
  return {first, last};
}

}  // namespace

// The arrow is drawn, not a character of some font: its head is at the end
// that points at the highlighted controls.
TEST(TutorialHighlighter, BalloonArrowIsDrawnPointingAtTheControls) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect work = screen->availableGeometry();
  QWidget host;
  // The balloon is placed within the screen's work area, so the host spans nearly all of its
  // width. The second target then ends 10 + width - 80 + 40 = width - 30 pixels from the left of
  // the work area, and the 30 pixels beside it are too few for a balloon.
  host.setGeometry(work.x() + 10, work.y() + 10, work.width() - 20, 200);
  const struct {
    const char* what;
    QRect bounds;
    bool pointsRight;
  } cases[] = {
      {"room on the right", QRect(10, 20, 40, 20), false},
      {"near the right edge", QRect(work.width() - 80, 20, 40, 20), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTutorialHighlightForm balloon;
    balloon.HighlightControl(c.bounds, &host, QStringLiteral("Click here"));
    EXPECT_TRUE(balloon.ArrowLabel->text().isEmpty());
    const QPixmap arrow = balloon.ArrowLabel->pixmap();
    ASSERT_FALSE(arrow.isNull());
    const auto [first, last] = inkAtEnds(arrow.toImage().convertToFormat(QImage::Format_ARGB32));
    EXPECT_GT(first, 0);
    EXPECT_GT(last, 0);
    // The shaft leaves ink at both ends, so ink alone does not tell the direction. The end with
    // the head must have more than twice as much as the other.
    if (c.pointsRight)
      EXPECT_GT(last, 2 * first);
    else
      EXPECT_GT(first, 2 * last);
    EXPECT_EQ(balloon.ArrowLabel->alignment() & Qt::AlignHorizontal_Mask,
              c.pointsRight ? Qt::AlignRight : Qt::AlignLeft);
  }
}

// ---------------------------------------------------------------------------
// Through the main window, with a stand-in for the tutorial program

namespace {

// Speaks the client side of the protocol over a real local socket, but in the same thread as the
// application under test. The bridge can therefore only answer while this class runs the event
// loop, which next() does for it.
class FakeTutorialProgram {
 public:
  bool connectTo(const QString& server) {
    socket.connectToServer(server);
    return socket.waitForConnected(5000);
  }
  void send(uint32_t code, const QByteArray& payload = QByteArray()) {
    socket.write(EncodeTutorialFrame(code, payload));
    socket.flush();
  }
  // The next frame the program sends, while its event loop runs.
  std::optional<TutorialFrame> next(int timeoutMs = 5000) {
    // Bytes behind the returned frame stay in the buffer for the next call, so several frames that
    // arrive together are handed out one by one and in order. The events must be processed inside
    // the loop, since waiting on the socket alone would not let the bridge write its answer.
    QElapsedTimer t;
    t.start();
    TutorialFrame f;
    while (t.elapsed() < timeoutMs) {
      if (TakeTutorialFrame(buffer, f) == FrameRead::Frame) return f;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      socket.waitForReadyRead(10);
      buffer += socket.readAll();
    }
    return std::nullopt;
  }
  // Takes the very next frame as the reply, which must repeat the code of the request and carry a
  // 4-byte result. It fits only requests that cause no other frame first, and every earlier reply
  // must have been read. Without a usable reply the result is -1.
  int32_t ask(uint32_t code, const QByteArray& payload = QByteArray()) {
    send(code, payload);
    const auto reply = next();
    EXPECT_TRUE(reply.has_value()) << "no reply to " << code;
    if (!reply) return -1;
    EXPECT_EQ(reply->Code, code);
    return reply->Payload.size() == 4 ? qFromLittleEndian<qint32>(reply->Payload.constData()) : -1;
  }
  QLocalSocket socket;
  QByteArray buffer;
};

class TutorialMainWindow : public ::testing::Test {
 protected:
  // All of this has to be in place before a test starts the application: the bare presence of
  // Lessonary.Exe in the folder makes the command visible, and the scan finds its scripts through
  // the environment variable.
  void SetUp() override {
    ResetForMainWindowTest();
    previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());  // the diagnostic log goes there
    ResetDebugLogRun();
    QFile program(dir.filePath(QStringLiteral("Lessonary.Exe")));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    writeFile(dir.filePath("Scripts/Basics/Intro.HTML"), script("Intro", "Intro text"));
    qputenv("CORVANTA_TUTORIAL_SCRIPTS", QFile::encodeName(dir.filePath(QStringLiteral("Scripts"))));
    TutorialScripts::instance().Reset();
  }
  // The application goes first, while its folder, the current directory and the environment are
  // still as it knew them. The old directory is restored before the temporary folder is removed
  // along with the fixture.
  void TearDown() override {
    startup.reset();
    LoggingStartup = false;
    QDir::setCurrent(previousDir);
    ResetDebugLogRun();
    qunsetenv("CORVANTA_TUTORIAL_SCRIPTS");
    TutorialScripts::instance().Reset();
  }
  QString log() const {
    QFile f(dir.filePath(QString::fromLatin1(kDebugLogFileName)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QTemporaryDir dir;
  QString previousDir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

}  // namespace

TEST_F(TutorialMainWindow, MessagesAreCheckedAndAWellFormedStepHighlightsItsControl) {
  // A failed ASSERT inside StartOnSample returns only from that function, so without this wrapper
  // the test would go on with a form that was never set.
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  TTutorialBridge* bridge = TutorialBridge();
  ASSERT_NE(bridge, nullptr);
  QAction* command = form->CommandSet->Action(QStringLiteral("LessonaryAction"));
  ASSERT_NE(command, nullptr);
  EXPECT_TRUE(command->isVisible());
  ASSERT_TRUE(TutorialScripts::instance().WaitListed(15000)) << "the scan runs after start-up";

  // The program is started with the server's name and the script; our
  // stand-in connects instead.
  QStringList arguments;
  QString program;
  FakeTutorialProgram lessonary;
  // Notes the start instead of starting; the bridge starts for itself again
  // once the test ends.
  struct NotedStart : ITutorialProcessStarter {
    QString& program;
    QStringList& arguments;
    TTutorialBridge* bridge;
    NotedStart(QString& p, QStringList& a, TTutorialBridge* b) : program(p), arguments(a), bridge(b) {
      bridge->SetProcessStarter(this);
    }
    // The starter is a local object, so it also unhooks itself when an ASSERT leaves the test
    // early. That happens before TearDown, and the bridge is never left with a pointer to a dead
    // starter.
    ~NotedStart() override { bridge->SetProcessStarter(nullptr); }
    bool StartDetached(const QString& p, const QStringList& a) override {
      program = p;
      arguments = a;
      return true;
    }
  } starter(program, arguments, bridge);
  const QString scriptFile = dir.filePath("Scripts/Basics/Intro.HTML");
  ASSERT_TRUE(bridge->StartTutorial(scriptFile));
  EXPECT_EQ(program, dir.filePath(QStringLiteral("Lessonary.Exe")));
  ASSERT_EQ(arguments.size(), 2);
  EXPECT_EQ(arguments[0], bridge->ServerName());
  EXPECT_EQ(arguments[1], scriptFile);
  ASSERT_TRUE(lessonary.connectTo(arguments[0]));

  // Nothing before the hello.
  TControlIdent step;
  step.FormName = QStringLiteral("GPSReceiverView");
  EXPECT_EQ(lessonary.ask(TutorialMessage::GetStepForm, EncodeControlIdent(step)), 0);
  EXPECT_FALSE(bridge->Connected());
  // The length is given because the payload contains zero bytes, and a plain C string would end at
  // the first of them. With one byte left the hello would be refused for its size.
  EXPECT_EQ(lessonary.ask(TutorialMessage::Hello, QByteArray("\x2a\0\0\0", 4)), 0);
  EXPECT_TRUE(bridge->Connected());

  // A second program may not join.
  QLocalSocket intruder;
  intruder.connectToServer(arguments[0]);
  intruder.waitForConnected(500);
  // The connection may succeed for a moment before the bridge drops it, so the events run for a
  // while and only the state after that is checked.
  QTest::qWait(50);
  EXPECT_NE(intruder.state(), QLocalSocket::ConnectedState);

  // A malformed record is refused and answered with 0; without a tracing
  // switch no diagnostic log is begun (nor its notice shown).
  QSignalSpy refused(bridge, &TTutorialBridge::MessageRefused);
  EXPECT_EQ(lessonary.ask(TutorialMessage::GetStepForm, EncodeControlIdent(step).left(1000)), 0);
  EXPECT_EQ(refused.count(), 1);
  EXPECT_TRUE(bridge->Refusals.join(u'\n').contains(QStringLiteral("a step record is 1548 bytes, not 1000")));
  EXPECT_EQ(DebugLogPath(), QString());
  EXPECT_FALSE(QFile::exists(dir.filePath(QString::fromLatin1(kDebugLogFileName))));
  // While tracing, refusals are logged.
  LoggingStartup = true;
  // An unknown code is still answered, with its own number and 0, so the other side does not wait
  // for ever. Tracing is on for this one request only.
  EXPECT_EQ(lessonary.ask(31337), 0);
  LoggingStartup = false;
  EXPECT_EQ(refused.count(), 2);
  EXPECT_TRUE(log().contains(QStringLiteral("refused message 31337: unknown message 31337"))) << log().toStdString();
  EXPECT_FALSE(log().contains(QStringLiteral("refused message 1195")));

  // The form of a step, found by its exact name.
  TControlIdent absent = step;
  absent.FormName = QStringLiteral("NoSuchForm");
  EXPECT_EQ(lessonary.ask(TutorialMessage::GetStepForm, EncodeControlIdent(absent)), 0);
  TGPSStatusForm* gps = TGPSStatusForm::ShowGPSDlg(true, form);
  ASSERT_NE(gps, nullptr);
  QApplication::processEvents();
  const int32_t formHandle = lessonary.ask(TutorialMessage::GetStepForm, EncodeControlIdent(step));
  EXPECT_NE(formHandle, 0);
  TControlIdent caseMatters = step;
  caseMatters.FormName = QStringLiteral("gpsreceiverview");
  EXPECT_EQ(lessonary.ask(TutorialMessage::GetStepForm, EncodeControlIdent(caseMatters)), 0);
  // The handle from the first answer goes back in the same record: the form is found by name, and
  // the control is then looked for inside the form that the handle stands for.
  step.TheForm = uint32_t(formHandle);
  step.TheControlName = QStringLiteral("PageControl");
  const int32_t controlHandle = lessonary.ask(TutorialMessage::GetStepControl, EncodeControlIdent(step));
  ASSERT_NE(controlHandle, 0);
  QWidget* pages = gps->findChild<QWidget*>(QStringLiteral("PageControl"));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(bridge->ObjectOf(uint32_t(controlHandle)), pages);

  // Highlight it with instructions.
  THighlightParams params;
  params.AComponent[0] = uint32_t(controlHandle);
  params.AComponent[1] = 999;  // unknown: none
  params.ShortInstructions = QStringLiteral("Choose a page");
  EXPECT_EQ(lessonary.ask(TutorialMessage::Highlight, EncodeHighlightParams(params)), 0);
  THighlighter* frame = gps->findChild<THighlighter*>();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->FocusControl(), pages);
  EXPECT_EQ(frame->Color(), QColor(Qt::red));
  // Both rectangles are in the coordinates of the page control's parent, because the highlighter
  // makes itself a child of that parent.
  EXPECT_EQ(frame->geometry(), pages->geometry().adjusted(-4, -4, 4, 4));
  ASSERT_NE(bridge->Balloon(), nullptr);
  EXPECT_TRUE(bridge->Balloon()->isVisible());
  EXPECT_EQ(bridge->Balloon()->ShortInstructionLabel->text(), QStringLiteral("Choose a page"));

  // A link to a known title opens that script at the anchor.
  lessonary.send(TutorialMessage::JumpToLink, EncodeTutorialText(QStringLiteral("tut:Intro#step2")));
  const auto open = lessonary.next();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->Code, TutorialMessage::OpenScript);
  EXPECT_EQ(DecodeTutorialText(open->Payload), scriptFile + QStringLiteral("#step2"));
  EXPECT_FALSE(frame->isVisible()) << "a link clears the highlights";
  // Left unread, this reply would be taken for the answer to the next request.
  lessonary.next();  // the link's own reply

  // The end clears everything and forgets the program.
  EXPECT_EQ(lessonary.ask(TutorialMessage::Highlight, EncodeHighlightParams(params)), 0);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(lessonary.ask(TutorialMessage::Ended), 0);
  EXPECT_FALSE(frame->isVisible());
  EXPECT_FALSE(bridge->Balloon()->isVisible());
  EXPECT_FALSE(bridge->Connected());
  // The spy counts from after the hello, so the two refusals are the short record and the unknown
  // code. The handle 999, the wrong form names and the link were well formed and did not add to
  // it.
  EXPECT_EQ(refused.count(), 2);
  // A new hello on the same connection is needed before the last two checks. Without it every step
  // request is answered with 0, and they would pass whether or not the form is gone.
  EXPECT_EQ(lessonary.ask(TutorialMessage::Hello), 0);

  // A closed form gives none for itself and its controls.
  gps->close();
  QApplication::processEvents();
  // The first request asks for the closed form by name, the second still carries the handle handed
  // out while it was open. Neither may lead to an object.
  TControlIdent formStep;
  formStep.FormName = step.FormName;
  EXPECT_EQ(lessonary.ask(TutorialMessage::GetStepForm, EncodeControlIdent(formStep)), 0);
  EXPECT_EQ(lessonary.ask(TutorialMessage::GetStepControl, EncodeControlIdent(step)), 0);
}

TEST_F(TutorialMainWindow, AProgramThatCannotStartIsSaidOnce) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  // The sink is put in place after the start, so only messages from the attempts below are
  // counted.
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  TTutorialBridge* bridge = TutorialBridge();
  ASSERT_NE(bridge, nullptr);
  // The real starter: "Lessonary.Exe" here is an empty file, not a program.
  EXPECT_FALSE(bridge->StartTutorial(dir.filePath("Scripts/Basics/Intro.HTML")));
  EXPECT_FALSE(bridge->StartTutorial(dir.filePath("Scripts/Basics/Intro.HTML")));
  // Both attempts fail and return false, but only the first one tells the user.
  ASSERT_EQ(sink.notified.size(), 1u);
  EXPECT_TRUE(sink.notified[0].text.contains(QStringLiteral("could not be started")));
  EXPECT_FALSE(bridge->Started());
}

// Uses no fixture, because TutorialMainWindow would create Lessonary.Exe in the folder. The folder
// is declared before the startup object and so outlives it.
TEST(TutorialCommand, HiddenWithoutTheTutorialProgram) {
  ResetForMainWindowTest();
  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  QAction* command = form->CommandSet->Action(QStringLiteral("LessonaryAction"));
  ASSERT_NE(command, nullptr);
  EXPECT_FALSE(command->isVisible());
  // Requests made while the command is hidden do nothing.
  TControlIdent step;
  // The main form's own name belongs to a form that does exist, so the 0 comes from the hidden
  // command and not from a failed search.
  step.FormName = form->objectName();
  EXPECT_EQ(TutorialBridge()->GetCurrentStepForm(step), 0u);
}
