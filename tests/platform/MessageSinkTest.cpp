/*
 * Checks how questions and notices reach the user: through a default sink that answers by itself,
 * a recording sink with scripted answers, and a widget sink that shows real message boxes, along
 * with the help pages a box can lead to. The sink in use is global, so tests install theirs
 * through a scope object that puts the previous one back. Asking blocks in the box's own event
 * loop, so the tests that ask through the widget sink queue a handler with onEachModalBox first
 * and call ask afterwards; the handler then acts on the box and lets ask return.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <thread>

#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/widgets/QtMessageSink.h"

namespace {

// A default of -1 names no button and leaves the choice to the sink.
MessageRequest request(TMsgDlgButtons buttons, int defaultButton = -1) {
  MessageRequest r;
  r.text = QStringLiteral("Question?");
  r.buttons = buttons;
  r.defaultButton = defaultButton;
  return r;
}

// Runs `handle` on each modal message box as it appears, from the event loop
// of the box itself; `handle` returns false once it wants no further boxes.
void onEachModalBox(std::function<bool(QMessageBox*)> handle) {
  // The pending timer holds the routine; it refers to itself weakly, so
  // that it is freed once no timer is pending.
  auto poll = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> self = poll;
  *poll = [handle, self] {
    // The locked pointer is what the next timer captures, so ownership passes from timer to timer;
    // a return that starts no timer ends the polling and frees the routine.
    const auto me = self.lock();
    if (!me) return;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box && box->isVisible()) {
      if (!handle(box)) return;
      // The next look may find the same box still open or a new one; either is handed to `handle`
      // again.
      QTimer::singleShot(0, [me] { (*me)(); });
      return;
    }
    // No visible message box yet, or another kind of modal widget is on top: look again in 5 ms.
    QTimer::singleShot(5, [me] { (*me)(); });
  };
  // Fires only once an event loop runs, so this must be called before the blocking ask(), whose
  // loop then starts the polling.
  QTimer::singleShot(0, [poll] { (*poll)(); });
}

}  // namespace

TEST(DefaultMessageSink, AnswersTheDefaultOrFirstButton) {
  struct Case {
    TMsgDlgButtons buttons;
    int defaultButton;
    int expected;
  } cases[] = {
      {mbYesNoCancel, -1, mrYes},
      {mbYesNoCancel, mbNo, mrNo},
      {mbYesNoCancel, mbCancel, mrCancel},
      {mbOKCancel, mbYes, mrOk},  // a default outside the set is ignored
      {btn(mbOK) | btn(mbHelp), -1, mrOk},
      {btn(mbHelp) | btn(mbRetry), -1, mrRetry},  // Help is never the answer
      {btn(mbAll) | btn(mbNoToAll), mbNoToAll, mrNoToAll},
  };
  // Null brings back the default sink, whatever an earlier test installed.
  setMessageSink(nullptr);
  for (const Case& c : cases)
    EXPECT_EQ(messageSink().ask(request(c.buttons, c.defaultButton)), c.expected)
        << "buttons " << c.buttons << " default " << c.defaultButton;
}

TEST(RecordingMessageSink, RecordsAndAnswersFromQueueThenFallback) {
  RecordingMessageSink rec;
  // Answers are used up in order, so the third question below finds the queue empty and gets the
  // fallback.
  rec.answers = {mrNo, mrCancel};
  rec.fallback = mrYes;
  ScopedMessageSink scope(&rec);
  EXPECT_EQ(MessageDlg(QStringLiteral("one"), mtConfirmation, mbYesNoCancel, 83), mrNo);
  EXPECT_EQ(MessageDlg(QStringLiteral("two"), mtWarning, btn(mbOK)), mrCancel);
  // The fallback mrYes comes back although only OK was offered: the recorder does not match
  // answers to buttons.
  EXPECT_EQ(MessageDlg(QStringLiteral("three"), mtError, btn(mbOK)), mrYes);
  // A notice is kept in its own list and leaves the count of questions at three.
  messageSink().notify(request(btn(mbOK)));
  ASSERT_EQ(rec.asked.size(), 3u);
  EXPECT_EQ(rec.asked[0].text, QStringLiteral("one"));
  EXPECT_EQ(rec.asked[0].type, mtConfirmation);
  EXPECT_EQ(rec.asked[0].buttons, mbYesNoCancel);
  EXPECT_EQ(rec.asked[0].helpContext, 83);
  EXPECT_EQ(rec.asked[1].type, mtWarning);
  EXPECT_EQ(rec.notified.size(), 1u);
}

// Each scope restores the sink it found, so scopes have to end in the reverse order of their
// start, as nested blocks do.
TEST(ScopedMessageSink, NestsAndRestores) {
  RecordingMessageSink outer, inner;
  {
    ScopedMessageSink a(&outer);
    {
      ScopedMessageSink b(&inner);
      EXPECT_EQ(&messageSink(), &inner);
    }
    EXPECT_EQ(&messageSink(), &outer);
  }
  EXPECT_NE(&messageSink(), &outer);
  EXPECT_EQ(messageSink().ask(request(mbYesNo)), mrYes);  // the default sink again
}

TEST(ApplicationTitle, DefaultsToCorvantaAndCanChange) {
  EXPECT_EQ(applicationTitle(), QStringLiteral("Corvanta"));
  setApplicationTitle(QStringLiteral("Brisklet"));
  EXPECT_EQ(applicationTitle(), QStringLiteral("Brisklet"));
  // The title is shared by the whole process, and tests below compare box titles with this one.
  setApplicationTitle(QStringLiteral("Corvanta"));
}

TEST(QtMessageSink, ShowsAModalBoxAndReturnsTheClickedButton) {
  QtMessageSink sink;
  MessageRequest r = request(mbYesNoCancel, mbNo);
  r.type = mtConfirmation;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  // The box may be gone once ask() returns, so its properties are copied out in the handler; the
  // two button pointers are only compared with each other, never followed.
  QAbstractButton* defaultButton = nullptr;
  QAbstractButton* noButton = nullptr;
  onEachModalBox([&](QMessageBox* box) {
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
    defaultButton = box->defaultButton();
    noButton = box->button(QMessageBox::No);
    box->button(QMessageBox::No)->click();
    return false;
  });
  EXPECT_EQ(sink.ask(r), mrNo);
  EXPECT_EQ(title, QStringLiteral("Corvanta"));
  EXPECT_EQ(text, QStringLiteral("Question?"));
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(defaultButton, noButton);
}

// The widget sink is called directly while the recorder is the global sink. The empty help folder
// makes the help layer report a missing page, and that report lands in the recorder instead of
// opening a second box over the question.
TEST(QtMessageSink, HelpShowsTheTopicAndKeepsTheQuestionOpen) {
  QTemporaryDir emptyHelp;
  setHelpFolder(emptyHelp.path());
  RecordingMessageSink rec;  // receives the help layer's own message
  ScopedMessageSink scope(&rec);
  QtMessageSink sink;
  MessageRequest r = request(btn(mbOK) | btn(mbHelp));
  r.type = mtError;
  r.helpContext = 147;
  int boxesSeen = 0;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  onEachModalBox([&](QMessageBox* box) {
    ++boxesSeen;
    icon = box->icon();
    // Help on the first look must not end the question; only OK on the second look does, which is
    // why two looks are expected for one call of ask().
    box->button(boxesSeen == 1 ? QMessageBox::Help : QMessageBox::Ok)->click();
    return boxesSeen < 2;
  });
  EXPECT_EQ(sink.ask(r), mrOk);
  EXPECT_EQ(boxesSeen, 2);
  EXPECT_EQ(icon, QMessageBox::Critical);
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].text, QStringLiteral("Help is not available for this topic."));
}

TEST(QtMessageSink, LongTextGoesIntoTheScrollableDetail) {
  QtMessageSink sink;
  QStringList lines;
  for (int i = 1; i <= 100; ++i) lines << QStringLiteral("line %1").arg(i);
  MessageRequest r = request(btn(mbOK));
  r.text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
  QString shown, detail;
  onEachModalBox([&](QMessageBox* box) {
    shown = box->text();
    detail = box->detailedText();
    box->button(QMessageBox::Ok)->click();
    return false;
  });
  EXPECT_EQ(sink.ask(r), mrOk);
  EXPECT_TRUE(shown.contains(QStringLiteral("line 40\n")));
  EXPECT_FALSE(shown.contains(QStringLiteral("line 41")));
  EXPECT_FALSE(shown.contains(QLatin1Char('\r')));
  EXPECT_TRUE(detail.contains(QStringLiteral("line 1\n")));
  EXPECT_TRUE(detail.contains(QStringLiteral("line 100")));
}

TEST(QtMessageSink, NoticeFromAWorkerThreadNeverBlocksAndShowsOnTheGuiThread) {
  QtMessageSink sink;
  MessageRequest r = request(btn(mbOK));
  r.text = QStringLiteral("Just so you know");
  std::thread worker([&] { sink.notify(r); });
  // Were notify() to wait for the GUI thread, this join would never end, since no events are
  // processed before it.
  worker.join();  // returns although the GUI thread has not run yet

  QMessageBox* shown = nullptr;
  // The box appears only as the GUI thread handles events, so up to 50 rounds are given for it.
  for (int i = 0; i < 50 && !shown; ++i) {
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box && box->isVisible() && box->text() == r.text) shown = box;
    }
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->thread(), qApp->thread());
  EXPECT_FALSE(shown->isModal());
  EXPECT_EQ(shown->windowTitle(), QStringLiteral("Corvanta"));
  shown->close();
}

// While a modal dialog is open a notice comes over it, where it can be read
// and closed; the caller is not blocked.
TEST(QtMessageSink, NoticeDuringAModalDialogComesOverIt) {
  QtMessageSink sink;
  QDialog dialog;
  dialog.setModal(true);
  dialog.show();
  QCoreApplication::processEvents();
  // The dialog has to be the active modal widget before the notice, or the test would show nothing
  // about stacking.
  ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
  MessageRequest r = request(btn(mbOK));
  r.text = QStringLiteral("The map cannot be read");
  sink.notify(r);
  QMessageBox* shown = nullptr;
  // No events are processed after notify(): called on the GUI thread, it must have shown the box
  // by the time it returns.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible() && box->text() == r.text) shown = box;
  }
  ASSERT_NE(shown, nullptr);
  // A box that is not modal would be blocked by the open dialog and could not be closed by the
  // user.
  EXPECT_EQ(shown->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(QApplication::activeModalWidget(), shown);
  shown->close();
  QCoreApplication::processEvents();
  dialog.close();
}

// A question asked while a splash is the active window belongs to the
// window under the splash: the splash closes and frees itself on its timer
// while the question waits, and the question stays until it is answered.
TEST(QtMessageSink, QuestionAskedOverASplashOutlivesIt) {
  QtMessageSink sink;
  QWidget main;
  main.resize(400, 300);
  main.show();
  // The guarded pointer turns null when the splash is deleted, which is checked at the end.
  QPointer<QWidget> splash = new QWidget(&main, Qt::SplashScreen | Qt::FramelessWindowHint);
  splash->resize(200, 100);
  splash->show();
  splash->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(splash.data()));
  ASSERT_EQ(QApplication::activeWindow(), splash.data());
  QWidget* owner = nullptr;
  int seen = 0;
  onEachModalBox([&](QMessageBox* box) {
    ++seen;
    // Read before the splash goes. Were the splash the parent, deleting it would delete the box
    // too, and the click below would reach a dead object.
    owner = box->parentWidget();
    delete splash.data();  // its time is up
    QCoreApplication::processEvents();
    box->button(QMessageBox::Yes)->click();
    return false;
  });
  EXPECT_EQ(sink.ask(request(mbYesNo)), mrYes);
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(splash.isNull());
  EXPECT_EQ(owner, &main);
}

// A window that goes while its question waits takes the question with it:
// the answer is Cancel, never a crash.
TEST(QtMessageSink, QuestionWhoseWindowGoesCountsAsCancelled) {
  QtMessageSink sink;
  QPointer<QWidget> window = new QWidget;
  window->resize(300, 200);
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
  int seen = 0;
  onEachModalBox([&](QMessageBox* box) {
    ++seen;
    EXPECT_EQ(box->parentWidget(), window.data());
    // The window is deleted from the box's event loop, after this handler has returned, and takes
    // the box with it as its child.
    window->deleteLater();
    return false;
  });
  // Cancel is the answer even though the question offered only Yes and No, so callers must expect
  // it from any set of buttons.
  EXPECT_EQ(sink.ask(request(mbYesNo)), mrCancel);
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(window.isNull());
}

TEST(Help, OpensThePageOfAKnownContextOrSaysItIsNotAvailable) {
  QTemporaryDir help;
  setHelpFolder(help.path());
  const QString page = helpPageForContext(83);
  ASSERT_FALSE(page.isEmpty());
  // An empty file is enough: the page only has to exist under the name given for context 83.
  QFile f(QDir(help.path()).filePath(page));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  QList<QUrl> opened;
  struct Recorder : IHelpOpener {
    QList<QUrl>* opened = nullptr;
    // Notes the address and reports success, so no real viewer starts.
    bool Open(const QUrl& url) override {
      *opened << url;
      return true;
    }
  } recorder;
  recorder.opened = &opened;
  setHelpOpener(&recorder);
  RecordingMessageSink rec;
  ScopedMessageSink scope(&rec);

  EXPECT_TRUE(ShowHelpContext(83));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QFileInfo(f).absoluteFilePath()));
  EXPECT_TRUE(rec.asked.empty());

  // 147 has a page name but no page in the folder; 0 and 12345 have none.
  for (int context : {147, 0, 12345}) {
    // Cleared each round, so that exactly one message is counted per context.
    rec.asked.clear();
    EXPECT_FALSE(ShowHelpContext(context)) << context;
    ASSERT_EQ(rec.asked.size(), 1u) << context;
    EXPECT_EQ(rec.asked[0].text, QStringLiteral("Help is not available for this topic."));
    EXPECT_EQ(rec.asked[0].type, mtInformation);
  }
  EXPECT_EQ(opened.size(), 1);
  // The opener is a local object held globally by pointer, so it is taken out before it goes out
  // of scope.
  setHelpOpener(nullptr);
}
