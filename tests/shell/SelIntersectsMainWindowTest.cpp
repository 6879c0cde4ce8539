// The Optimize menu's selection dialogs through the real main window on the
// sample: the check tree and its spreading along link rings, what Apply
// stores, the offset shift and the timing locks, each undone in one step
// back to every intersection's bytes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "appbase/StreamRecords.h"
#include "common/MainWindowTestSetup.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/Splits.h"
#include "network/windows/LockTimingsForm.h"
#include "network/windows/SelIntersectsForm.h"
#include "network/windows/ShiftOffsetsForm.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "tests/common/DialogAnswers.h"

namespace {

// Every intersection of the document as the file writes it (all its plans).
std::vector<QByteArray> selDocumentBytes() {
  // Each intersection gets an entry of its own, in walk order: diagram by diagram, and within a
  // diagram along link 0 from the first intersection. selDiffering pairs entries by that position,
  // so both must walk the same way.
  std::vector<QByteArray> out;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      // A fresh parser and stream for each intersection keep its bytes apart from its neighbour's,
      // so a difference can be traced to one name.
      TDiagramLoadingParser parser;
      parser.SetCurrentDiagram(route, n);
      TMemoryStream stream;
      parser.SaveIntersectInStream(stream);
      out.push_back(stream.Memory());
    }
  }
  return out;
}

// Gives an empty string when both snapshots agree, otherwise the names of the intersections that
// differ. Names come from the document as it stands now, so both snapshots must belong to its
// present chain of intersections.
std::string selDiffering(const std::vector<QByteArray>& a, const std::vector<QByteArray>& b) {
  // Checked before the walk, because a[i] and b[i] are read without any bounds check below.
  if (a.size() != b.size()) return "the intersection counts differ";
  std::string out;
  size_t i = 0;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i)
      if (a[i] != b[i]) out += n->IntersectionParameters->NameOfIntAndID().toStdString() + "; ";
  return out;
}

IntersectionLink* nodeAt(int d, int p) { return IntersectPointer(d, p); }

// The plan index counts from 0, so the plan the tests call "plan 2" is index 1. The result is a
// reference, through which tests write straight into the document without making an undo step.
TIntersectTimingPlanRecord& planOfNode(IntersectionLink* n, int plan) {
  return n->IntersectionParameters->TimingPlan[size_t(plan)];
}

// The flag is a bit number, not a mask, hence the shift. A set bit means left out, which the
// dialogs show as an unchecked intersection.
bool isExcluded(IntersectionLink* n, int plan, TIntersectionExclusionFlags flag) {
  return planOfNode(n, plan).IntersectionWide.ExclusionFlags & (1u << flag);
}

// Closes members into one stored ring of that kind (in the given order).
void makeRing(LinkTensionIndex kind, std::vector<IntersectionLink*> members) {
  // The modulo closes the ring: with three members, 0 points to 1, 1 to 2 and 2 back to 0. A
  // single member would point to itself.
  for (size_t i = 0; i < members.size(); ++i) {
    IntersectionLink* next = members[(i + 1) % members.size()];
    // Finds the diagram that holds the next member. A number of 0 means "not on this diagram", so
    // the search goes on while p is 0 and stops at the first hit.
    int d = 0, p = 0;
    for (int k = 0; k < Diagrams().Count() && !p; ++k)
      if ((p = IntersectNumber(Diagrams().At(k), next))) d = k;
    // A link record counts diagrams from 1 while k and d count from 0, hence d + 1.
    members[i]->Link(kind) = MakeLinkRecord(d + 1, p);
  }
  // The links were written straight into the nodes, so the document's mark for changed links is
  // set by hand.
  Doc().IntersectionLinksChanged = true;
}

Qt::CheckState checkOf(TSelIntersectsForm& f, IntersectionLink* n) { return f.ItemOf(n)->checkState(0); }

// Starts the real program on the sample for each test, with settings held in memory and messages
// answered by a recorder. Member order matters: each scope object takes a pointer to the member
// declared before it, and destruction runs in reverse, so a scope ends before the object it points
// to.
class SelIntersectsMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    // A fatal failure inside the helper would only leave the helper; the macro passes it on, so
    // that no test body runs without a main window.
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
    // The tests address diagrams 0 and 1 and plans 0 and 1 directly, so a sample with other
    // contents has to stop them here.
    ASSERT_EQ(Diagrams().Count(), 2);
    ASSERT_GE(Doc().timingPlanCount(), 2);
  }
  void TearDown() override {
    // Removes the answer that run() registered, so that it does not reach into the next test.
    TestDialogs().Off<TSelIntersectsForm>();
    startup.reset();
    Diagrams().reset();
    DocumentContext::instance().reset();
  }
  QAction* action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
  // Triggers the command; run sees the dialog and returns its result.
  void run(const char* command, std::function<int(TSelIntersectsForm&)> run) {
    // Set by the handler and checked after the trigger, so a command that opens no dialog fails
    // instead of passing with none of its checks run.
    bool ran = false;
    TestDialogs().On<TSelIntersectsForm>([&](TSelIntersectsForm& f) {
      ran = true;
      return run(f);
    });
    // Brings the enabled states up to date with what the test has just done to the document, since
    // the next lines rely on them.
    form->CommandSet->UpdateActions();
    QAction* a = action(command);
    // A fatal failure here returns from run() only; the calling test carries on with its own
    // checks.
    ASSERT_TRUE(a && a->isEnabled()) << command;
    a->trigger();
    EXPECT_TRUE(ran) << command;
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

TEST_F(SelIntersectsMainWindow, OptimizeMenuOpensEachDialogOverTheWholeNetwork) {
  QMenu* optimize = nullptr;
  for (QAction* a : form->menuBar()->actions())
    if (a->text() == QStringLiteral("&Optimize")) optimize = a->menu();
  ASSERT_TRUE(optimize);
  QStringList texts;
  for (QAction* a : optimize->actions()) texts << a->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("&Shift All Offsets...")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Lock/Unlock Timings...")));

  // The tree shows the flags of the current plan: plan 2 leaves out one
  // intersection of each diagram, plan 1 none.
  Doc().NetworkStatic.CurrentTimingPlan = 1;
  // The two flags go to different intersections, so each dialog should show exactly one unchecked,
  // and a dialog reading the other's bit would be caught.
  planOfNode(nodeAt(0, 2), 1).IntersectionWide.ExclusionFlags = 1u << ShiftOffsetExcluded;
  planOfNode(nodeAt(1, 1), 1).IntersectionWide.ExclusionFlags = 1u << LockTimingsExcluded;
  auto* second = dynamic_cast<TDiagramForm*>(Diagrams().At(1)->DiagramForm());
  ASSERT_TRUE(second);
  // Set once but expected in both cases below: the lock dialog uses the same collapsed state as
  // the shift dialog.
  second->ShiftOffsetCollapsed = true;

  struct Case {
    const char* command;
    const char* title;
    IntersectionLink* left;  // the one unchecked
  } cases[] = {{"OptimizeShiftOffsetsAction", "Shift Offsets", nodeAt(0, 2)},
               {"OptimizeLockTimingsAction", "Lock/Unlock Selected Timings", nodeAt(1, 1)}};
  for (const Case& c : cases) {
    run(c.command, [&](TSelIntersectsForm& f) {
      EXPECT_EQ(f.windowTitle(), QString::fromLatin1(c.title));
      QTreeWidgetItem* root = f.NetworkCheckTreeView->topLevelItem(0);
      EXPECT_EQ(f.NetworkCheckTreeView->topLevelItemCount(), 1);
      EXPECT_EQ(root->text(0), QStringLiteral("Network"));
      // The root stays checked although one intersection below it is not, unlike a diagram's node,
      // which follows its intersections.
      EXPECT_EQ(root->checkState(0), Qt::Checked);
      EXPECT_TRUE(root->isExpanded());
      EXPECT_EQ(root->childCount(), 2);
      for (int d = 0; d < Diagrams().Count(); ++d) {
        QTreeWidgetItem* dgm = f.DiagramItemOf(Diagrams().At(d));
        EXPECT_EQ(dgm, root->child(d));
        EXPECT_EQ(dgm->text(0), Diagrams().At(d)->GetCaption());
        // The collapsed state is the window's.
        EXPECT_EQ(dgm->isExpanded(), d == 0);
        // A diagram is checked only when all its intersections are; one left out makes it
        // unchecked, not partially checked. In the shift case, that gives diagram 0 unchecked and
        // diagram 1 checked.
        bool all = true;
        // Counts children from 0, whereas nodeAt numbers the intersections of a diagram from 1.
        int p = 0;
        for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0], ++p) {
          EXPECT_EQ(f.ItemOf(n), dgm->child(p));
          EXPECT_EQ(dgm->child(p)->text(0), n->IntersectionParameters->NameOfIntAndID());
          EXPECT_EQ(checkOf(f, n), n == c.left ? Qt::Unchecked : Qt::Checked) << c.command;
          all = all && n != c.left;
        }
        EXPECT_EQ(dgm->checkState(0), all ? Qt::Checked : Qt::Unchecked) << c.command << " diagram " << d;
      }
      EXPECT_TRUE(f.OKBtn->isEnabled());
      // Rejecting stores nothing, so the second dialog opens on the same flags.
      return int(QDialog::Rejected);
    });
  }
}

TEST_F(SelIntersectsMainWindow, ChecksSpreadAlongTheDialogsRings) {
  // One real intersection on three arteries: two instances of Lakeshore's
  // second tied to Main Street's first by the kind under test; and a chain
  // that changes kind on the way (timings, then offsets only).
  struct Case {
    // Each row names a kind of link and whether a check should follow it in each dialog.
    // Offset-only links matter to the shift but not to the locks, and the band link matters to
    // neither.
    LinkTensionIndex kind;
    bool spreadsInShift;
    bool spreadsInLock;
  } cases[] = {{LTEverything, true, true},
               {LTTimings, true, true},
               {LTOffsetOnly, true, false},
               {LTBandPrimaryRight, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    // Points each intersection at itself in every kind of link, a ring of one. This removes the
    // sample's own rings and those of the previous case, so that only the ring made next can
    // spread a check.
    for (int k = 0; k < kLinkTensionCount; ++k)
      for (int d = 0; d < Diagrams().Count(); ++d)
        for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
          n->Link(k) = MakeLinkRecord(d + 1, IntersectNumber(Diagrams().At(d), n));
    makeRing(c.kind, {nodeAt(0, 2), nodeAt(1, 1), nodeAt(1, 3)});
    for (const char* command : {"OptimizeShiftOffsetsAction", "OptimizeLockTimingsAction"}) {
      const bool spreads = std::string(command) == "OptimizeShiftOffsetsAction" ? c.spreadsInShift : c.spreadsInLock;
      run(command, [&](TSelIntersectsForm& f) {
        // Starts from the middle member, so the change has to reach members on both diagrams.
        f.ItemOf(nodeAt(1, 1))->setCheckState(0, Qt::Unchecked);
        const Qt::CheckState linked = spreads ? Qt::Unchecked : Qt::Checked;
        EXPECT_EQ(checkOf(f, nodeAt(0, 2)), linked) << command;
        EXPECT_EQ(checkOf(f, nodeAt(1, 3)), linked) << command;
        // An intersection outside the ring must keep its check, or the spreading would simply be
        // unchecking everything.
        EXPECT_EQ(checkOf(f, nodeAt(0, 1)), Qt::Checked) << command;
        // Checking again brings the ring back.
        f.ItemOf(nodeAt(0, 2))->setCheckState(0, Qt::Checked);
        // Where nothing spreads, this one was unchecked by hand above and nothing has brought it
        // back, so it stays unchecked.
        EXPECT_EQ(checkOf(f, nodeAt(1, 1)), spreads ? Qt::Checked : Qt::Unchecked) << command;
        return int(QDialog::Rejected);
      });
    }
  }

  // Timings ring {L2, M1}, offsets-only ring {M1, M3}: the shift dialog
  // walks on through M1, the lock dialog stops there.
  for (int k = 0; k < kLinkTensionCount; ++k)
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        n->Link(k) = MakeLinkRecord(d + 1, IntersectNumber(Diagrams().At(d), n));
  makeRing(LTTimings, {nodeAt(0, 2), nodeAt(1, 1)});
  // nodeAt(1, 1) sits in both rings and is the only bridge between them, so nodeAt(1, 3) can be
  // reached from nodeAt(0, 2) only by changing the kind of link there.
  makeRing(LTOffsetOnly, {nodeAt(1, 1), nodeAt(1, 3)});
  run("OptimizeShiftOffsetsAction", [&](TSelIntersectsForm& f) {
    f.ItemOf(nodeAt(0, 2))->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(checkOf(f, nodeAt(1, 1)), Qt::Unchecked);
    EXPECT_EQ(checkOf(f, nodeAt(1, 3)), Qt::Unchecked);
    return int(QDialog::Rejected);
  });
  run("OptimizeLockTimingsAction", [&](TSelIntersectsForm& f) {
    f.ItemOf(nodeAt(0, 2))->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(checkOf(f, nodeAt(1, 1)), Qt::Unchecked);
    EXPECT_EQ(checkOf(f, nodeAt(1, 3)), Qt::Checked);
    return int(QDialog::Rejected);
  });
  // A diagram node carries its intersections and their rings.
  run("OptimizeShiftOffsetsAction", [&](TSelIntersectsForm& f) {
    // Lakeshore's second is among the diagram's intersections, so its rings take the first and
    // third of Main Street along, while Main Street's second stays checked.
    f.DiagramItemOf(Diagrams().At(0))->setCheckState(0, Qt::Unchecked);
    for (IntersectionLink* n = Diagrams().At(0)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      EXPECT_EQ(checkOf(f, n), Qt::Unchecked);
    EXPECT_EQ(checkOf(f, nodeAt(1, 1)), Qt::Unchecked);
    EXPECT_EQ(checkOf(f, nodeAt(1, 3)), Qt::Unchecked);
    EXPECT_EQ(checkOf(f, nodeAt(1, 2)), Qt::Checked);
    // Nobody touched this node: it turned unchecked because two of its intersections did.
    EXPECT_EQ(f.DiagramItemOf(Diagrams().At(1))->checkState(0), Qt::Unchecked);
    return int(QDialog::Rejected);
  });
}

TEST_F(SelIntersectsMainWindow, NothingCheckedKeepsTheDialogOpenAndChangesNothing) {
  const std::vector<QByteArray> before = selDocumentBytes();
  run("OptimizeShiftOffsetsAction", [&](TSelIntersectsForm& f) {
    // Unchecks the intersections one at a time, not through the root, so the buttons must follow
    // the last single change.
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        f.ItemOf(n)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(f.AnyIntersectionChecked());
    EXPECT_FALSE(f.OKBtn->isEnabled());
    EXPECT_FALSE(f.ApplyBtn->isEnabled());
    f.show();
    // The OK button is disabled, so a click would prove nothing. Calling done directly shows that
    // the dialog itself refuses to accept; it was shown first so that isVisible can tell whether
    // it closed.
    f.done(QDialog::Accepted);
    EXPECT_TRUE(f.isVisible()) << "closed with nothing checked";
    // One checked intersection is enough to enable both buttons again.
    f.ItemOf(nodeAt(1, 2))->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(f.OKBtn->isEnabled());
    EXPECT_TRUE(f.ApplyBtn->isEnabled());
    f.CancelBtn->click();
    EXPECT_FALSE(f.isVisible());
    return f.result();
  });
  EXPECT_EQ(selDiffering(before, selDocumentBytes()), "") << "cancel changed the document";
  // Comparing bytes alone would miss an undo step that was recorded for no change.
  EXPECT_EQ(DocumentUndoList().Count(), 0);
}

TEST_F(SelIntersectsMainWindow, ShiftMovesTheChosenOffsetsAndOneUndoRestoresEveryByte) {
  // Lakeshore's second keeps its offset by its lock unless locks are defied.
  planOfNode(nodeAt(0, 2), 0).IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
  // The lock was put into plan index 0, and the dialog works on the current plan, so the two must
  // be the same.
  ASSERT_EQ(Doc().currentTimingPlanIndex(), 0);
  struct Case {
    const char* name;
    bool mainStreetChosen;
    bool defyLocks;
    double seconds;
    const char* undoCaption;
  } cases[] = {{"everything, locks kept", true, false, 10, "&Undo Overall Offset Shift"},
               {"everything, locks defied", true, true, -7.5, "&Undo Overall Offset Shift"},
               {"without Main Street", false, false, 13, "&Undo Selective Offset Shift"},
               {"without Main Street, locks defied", false, true, 33, "&Undo Selective Offset Shift"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Yes to overriding the lock.
    rec.answers = {mrYes};
    // The number of questions is checked for each case, so those of the case before must go.
    rec.asked.clear();
    const std::vector<QByteArray> before = selDocumentBytes();
    // The offsets before the shift, in walk order; the check below reads them back with the same
    // walk and a running index.
    std::vector<float> offsets;
    for (int d = 0; d < 2; ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        offsets.push_back(CurrentPlanOf(n)->IntersectionWide.Offset);
    std::set<IntersectionLink*> chosen;
    run("OptimizeShiftOffsetsAction", [&](TSelIntersectsForm& f) {
      auto& shift = static_cast<TShiftOffsetsForm&>(f);
      EXPECT_TRUE(shift.IgnoreOffsetLocks->isChecked()) << "the default";
      shift.IgnoreOffsetLocks->setChecked(c.defyLocks);
      if (!c.mainStreetChosen) {
        f.DiagramItemOf(Diagrams().At(1))->setCheckState(0, Qt::Unchecked);
        // Main Street's instance on Lakeshore goes with it.
        EXPECT_EQ(checkOf(f, nodeAt(0, 3)), Qt::Unchecked);
      }
      // Reads the choice from the tree, not from the case, so that intersections unchecked through
      // a ring count as left out too.
      for (int d = 0; d < 2; ++d)
        for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
          if (checkOf(f, n) == Qt::Checked) chosen.insert(n);
      shift.OffsetShift->setValue(c.seconds);
      f.OKBtn->click();
      return f.result();
    });
    size_t i = 0;
    for (int d = 0; d < 2; ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i) {
        // Lakeshore's second carries the only lock set by this test, so it moves only when locks
        // are defied; the others move whenever chosen.
        const bool moved = chosen.count(n) && (c.defyLocks || n != nodeAt(0, 2));
        // The intersection's own cycle length is used, as it need not equal the plan's.
        const double cycle =
            GetLocalCycleLength(Diagrams().At(d)->ArterialParameters, n->IntersectionParameters->Static,
                                *CurrentPlanOf(n), Doc().currentTimingPlan().CycleLength);
        // Offsets are stored as a percentage of the cycle, while the dialog takes seconds: 10
        // seconds on an 80-second cycle add 12.5.
        double expected = offsets[i] + (moved ? c.seconds * 100 / cycle : 0);
        // Brings the result into the range from 0 up to but not including 100. The 200 is added
        // because fmod keeps the sign of its argument: -7.5 becomes 192.5 and then 92.5.
        expected = std::fmod(expected + 200, 100);
        SCOPED_TRACE(n->IntersectionParameters->NameOfIntAndID().toStdString());
        EXPECT_NEAR(CurrentPlanOf(n)->IntersectionWide.Offset, expected, 1e-3) << offsets[i] << " cycle " << cycle;
        // The choice is stored along with the shift, whether or not a lock kept the offset in
        // place.
        EXPECT_EQ(isExcluded(n, 0, ShiftOffsetExcluded), !chosen.count(n));
      }
    // One question for the whole shift when locks are defied, and none when they are kept.
    EXPECT_EQ(rec.asked.size(), c.defyLocks ? 1u : 0u);
    form->FileActions->UpdateActions();
    EXPECT_EQ(form->FileActions->EditUndo->text().toStdString(), c.undoCaption);
    // The count must drop by exactly one while every byte comes back, which shows that the offsets
    // and the stored choice share a single step. It also gives the next case the same document to
    // start from.
    const int count = DocumentUndoList().Count();
    form->FileActions->EditUndo->trigger();
    EXPECT_EQ(DocumentUndoList().Count(), count - 1);
    EXPECT_EQ(selDiffering(before, selDocumentBytes()), "");
  }
}

TEST_F(SelIntersectsMainWindow, EveryDialogOfTheKindKeepsOnePosition) {
  // Reads the stored position afresh at each call. The key carries the shift dialog's name,
  // although the lock dialog is the one that writes it here.
  auto stored = [this] {
    TRegistry reg(settings.get());
    reg.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\Desktop"));
    return reg.ReadString(QStringLiteral("ShiftOffsetsDlg"));
  };
  run("OptimizeLockTimingsAction", [&](TSelIntersectsForm& f) {
    f.show();
    // An unusual size, so that finding it again in the other dialog cannot be a coincidence with a
    // default.
    f.setGeometry(130, 140, 720, 530);
    f.CancelBtn->click();
    return f.result();
  });
  const QString kept = stored();
  EXPECT_TRUE(kept.contains(QStringLiteral("W=720"))) << kept.toStdString();
  run("OptimizeShiftOffsetsAction", [&](TSelIntersectsForm& f) {
    EXPECT_EQ(f.size(), QSize(720, 530));
    return int(QDialog::Rejected);
  });
}

TEST_F(SelIntersectsMainWindow, ApplyStoresTheCurrentPlansFlagsAndTheCollapsedDiagrams) {
  // Plan 2 has its own choice, which a change in plan 1 leaves alone.
  planOfNode(nodeAt(0, 1), 1).IntersectionWide.ExclusionFlags = 1u << ShiftOffsetExcluded;
  auto* second = dynamic_cast<TDiagramForm*>(Diagrams().At(1)->DiagramForm());
  ASSERT_TRUE(second);
  second->ShiftOffsetCollapsed = true;
  run("OptimizeShiftOffsetsAction", [&](TSelIntersectsForm& f) {
    // The limits are one second short of the longest cycle in either direction, with one decimal:
    // a longest cycle of 200 would read "[-199.0 ... 199.0] seconds".
    EXPECT_EQ(static_cast<TShiftOffsetsForm&>(f).AcceptRange->text(),
              Format(QStringLiteral("[%.*f ... %.*f] %s"),
                     {1, -(GetMaxCycleLength() - 1), 1, GetMaxCycleLength() - 1, QStringLiteral("seconds")}));
    f.ItemOf(nodeAt(0, 2))->setCheckState(0, Qt::Unchecked);
    // Both diagrams change to the opposite state, so that storing a collapse and storing an
    // expansion are each tested.
    f.DiagramItemOf(Diagrams().At(0))->setExpanded(false);
    f.DiagramItemOf(Diagrams().At(1))->setExpanded(true);
    f.ApplyBtn->click();
    // Apply keeps the dialog open; Cancel then leaves what Apply stored.
    f.CancelBtn->click();
    return f.result();
  });
  // The four checks cross two intersections with two plans: each plan must hold its own exclusion
  // and not the other's.
  EXPECT_TRUE(isExcluded(nodeAt(0, 2), 0, ShiftOffsetExcluded));
  EXPECT_FALSE(isExcluded(nodeAt(0, 1), 0, ShiftOffsetExcluded));
  EXPECT_FALSE(isExcluded(nodeAt(0, 2), 1, ShiftOffsetExcluded));
  EXPECT_TRUE(isExcluded(nodeAt(0, 1), 1, ShiftOffsetExcluded));
  for (int d = 0; d < 2; ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      // The shift dialog may write its own flag only; the flags of the other selection dialogs
      // share the same field.
      EXPECT_FALSE(isExcluded(n, 0, LockTimingsExcluded));
      EXPECT_FALSE(isExcluded(n, 0, TransitionOptimizeExcluded));
    }
  auto* first = dynamic_cast<TDiagramForm*>(Diagrams().At(0)->DiagramForm());
  EXPECT_TRUE(first->ShiftOffsetCollapsed);
  EXPECT_FALSE(second->ShiftOffsetCollapsed);
}

TEST_F(SelIntersectsMainWindow, LockAndUnlockTheChosenTimingsAndOneUndoRestoresEveryByte) {
  // Every plan starts with the cycle locked, restricted sequences and mixed
  // split types; the intersections count splits in seconds and in percent
  // by turns, whatever the preference.
  for (int d = 0; d < 2; ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      for (TIntersectTimingPlanRecord& plan : n->IntersectionParameters->TimingPlan) {
        // A plain assignment, so that an offset lock in the sample is cleared and every record
        // starts from one known value.
        plan.IntersectionWide.TimingOptions = kTimingOptionCycleLengthLocked;
        for (int dir = 0; dir < kDirectionCount; ++dir) {
          plan.ApproachData[dir].ApproachWide.PhaseSequenceLock = PL_RestrictedCombosOnly;
          for (int m = 0; m < kMovementCount; ++m)
            plan.ApproachData[dir].MovementData[m].SplitFlexibility =
                (dir + m) % 2 ? SFFixedSeconds : SFScaledWithExcess;
        }
      }
  std::map<IntersectionLink*, CycFracUnitIndex> splitUnit;
  int index = 0;
  for (int d = 0; d < 2; ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0], ++index) {
      // The index runs on across both diagrams: 0 counts in seconds, 1 in percent, 2 in seconds
      // again.
      splitUnit[n] = index % 2 ? percent : seconds;
      // The override bit makes the intersection's own unit count; the unit alone would leave the
      // preference in charge.
      n->IntersectionParameters->Static.IntersectionWide.IntersectionOverrides |= kOverrideSplitUnit;
      n->IntersectionParameters->Static.IntersectionWide.OverridingSplitUnit = splitUnit[n];
    }
  // The two plans start with opposite network locks, so a change to the wrong plan shows up.
  Doc().NetworkTimingPlan[0].NetworkCycleOptions = 0;
  Doc().NetworkTimingPlan[1].NetworkCycleOptions = 1u << coCycleLengthLocked;

  // What a touched split should become: unchanged, fixed in the intersection's own unit, or scaled
  // with the excess.
  enum SplitsAfter { Kept, ByUnit, Scaled };
  struct Case {
    const char* name;
    bool items[TLockTimingsForm::kTimingsItemCount];  // cycles, offsets, sequences, splits
    bool lock;
    std::vector<int> plans;
    uint8_t options;  // TimingOptions of a touched record
    TPhaseSequenceLockIndex sequences;
    SplitsAfter splits;
    // Expected for both plans, touched or not. Locking cycles in plan 1 sets its bit, unlocking
    // sequences leaves the starting 0 and locked, and unlocking cycles in plan 2 clears its bit.
    uint8_t networkOptions[2];
  } cases[] = {
      {"lock everything in plan 1",
       {true, true, true, true},
       true,
       {0},
       kTimingOptionCycleLengthLocked | kTimingOptionOffsetLocked,
       PL_AllCombosLocked,
       ByUnit,
       {1u << coCycleLengthLocked, 1u << coCycleLengthLocked}},
      {"unlock only the sequences of both plans",
       {false, false, true, false},
       false,
       {0, 1},
       kTimingOptionCycleLengthLocked,
       PL_AllCombosUnlocked,
       Kept,
       {0, 1u << coCycleLengthLocked}},
      {"unlock cycles and splits of plan 2",
       {true, false, false, true},
       false,
       {1},
       0,
       PL_RestrictedCombosOnly,
       Scaled,
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<QByteArray> before = selDocumentBytes();
    // Copies of the records, since the document's own are about to change; plans are nested inside
    // intersections, the order in which r counts below.
    std::vector<TIntersectTimingPlanRecord> records;
    for (int d = 0; d < 2; ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        for (const TIntersectTimingPlanRecord& plan : n->IntersectionParameters->TimingPlan) records.push_back(plan);
    std::set<IntersectionLink*> chosen;
    run("OptimizeLockTimingsAction", [&](TSelIntersectsForm& f) {
      auto& lock = static_cast<TLockTimingsForm&>(f);
      // isHidden is asked because the dialog is not on screen yet, where isVisible would be false
      // for every button.
      EXPECT_TRUE(lock.ApplyBtn->isHidden());
      EXPECT_TRUE(lock.UnlockBtn->isDefault());
      // The ASSERT macros return void and cannot be used in a lambda that returns int, so the
      // failure is added by hand before leaving.
      if (lock.TimingsCheckListBox->count() != 4) {
        ADD_FAILURE() << "timings list";
        return int(QDialog::Rejected);
      }
      // Pins the order of the list, on which the positions in the case's items depend.
      EXPECT_EQ(lock.TimingsCheckListBox->item(2)->text(), QStringLiteral("Phase Sequences"));
      if (lock.TimingPlanCheckListBox->count() != Doc().timingPlanCount()) {
        ADD_FAILURE() << "plan list";
        return int(QDialog::Rejected);
      }
      for (int p = 0; p < Doc().timingPlanCount(); ++p) {
        EXPECT_EQ(lock.TimingPlanCheckListBox->item(p)->text(),
                  QString(Doc().NetworkTimingPlan[size_t(p)].TimingPlanName.get()));
        // Only the current plan is checked when the dialog opens.
        EXPECT_EQ(lock.TimingPlanCheckListBox->item(p)->checkState(), p == 0 ? Qt::Checked : Qt::Unchecked);
      }
      // Both buttons need a checked item in each list.
      for (int i = 0; i < 4; ++i) lock.TimingsCheckListBox->item(i)->setCheckState(Qt::Unchecked);
      EXPECT_FALSE(lock.OKBtn->isEnabled());
      EXPECT_FALSE(lock.UnlockBtn->isEnabled());
      // A click on a disabled button does nothing, so the result must not have become the one for
      // unlocking.
      lock.UnlockBtn->click();
      EXPECT_TRUE(f.result() != kUnlockTimingsResult) << "closed with no timings checked";
      for (int i = 0; i < 4; ++i)
        lock.TimingsCheckListBox->item(i)->setCheckState(c.items[i] ? Qt::Checked : Qt::Unchecked);
      for (int p = 0; p < Doc().timingPlanCount(); ++p)
        lock.TimingPlanCheckListBox->item(p)->setCheckState(
            std::count(c.plans.begin(), c.plans.end(), p) ? Qt::Checked : Qt::Unchecked);
      EXPECT_TRUE(lock.OKBtn->isEnabled());
      EXPECT_TRUE(lock.UnlockBtn->isEnabled());
      // Leaves one intersection out, so that each case has records that must stay untouched.
      f.ItemOf(nodeAt(1, 2))->setCheckState(0, Qt::Unchecked);
      for (int d = 0; d < 2; ++d)
        for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
          if (checkOf(f, n) == Qt::Checked) chosen.insert(n);
      (c.lock ? lock.OKBtn : lock.UnlockBtn)->click();
      return f.result();
    });
    // Makes sure that there are both touched and untouched records, as otherwise half of the
    // checks below would have nothing to test.
    ASSERT_FALSE(chosen.count(nodeAt(1, 2)));
    ASSERT_TRUE(chosen.count(nodeAt(0, 1)) && chosen.count(nodeAt(0, 2)));
    size_t r = 0;
    for (int d = 0; d < 2; ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        for (int p = 0; p < int(n->IntersectionParameters->TimingPlan.size()); ++p, ++r) {
          const TIntersectTimingPlanRecord& now = planOfNode(n, p);
          const TIntersectTimingPlanRecord& was = records[r];
          const bool touched = chosen.count(n) && std::count(c.plans.begin(), c.plans.end(), p);
          SCOPED_TRACE(n->IntersectionParameters->NameOfIntAndID().toStdString() + " plan " + std::to_string(p));
          EXPECT_EQ(now.IntersectionWide.TimingOptions, touched ? c.options : was.IntersectionWide.TimingOptions);
          // Locking an offset only fixes it; its value must not move.
          EXPECT_EQ(now.IntersectionWide.Offset, was.IntersectionWide.Offset);
          for (int dir = 0; dir < kDirectionCount; ++dir) {
            EXPECT_EQ(now.ApproachData[dir].ApproachWide.PhaseSequenceLock,
                      touched ? c.sequences : was.ApproachData[dir].ApproachWide.PhaseSequenceLock);
            for (int m = 0; m < kMovementCount; ++m) {
              // Starts from the split type before the dialog, which stands for untouched records
              // and for cases that leave splits alone.
              TSplitFlexibilityIndex expected = was.ApproachData[dir].MovementData[m].SplitFlexibility;
              if (touched && c.splits == Scaled) expected = SFScaledWithExcess;
              if (touched && c.splits == ByUnit)
                expected = splitUnit[n] == seconds ? SFFixedSeconds : SFFixedPercentage;
              EXPECT_EQ(now.ApproachData[dir].MovementData[m].SplitFlexibility, expected) << dir << "/" << m;
            }
          }
        }
    EXPECT_EQ(Doc().NetworkTimingPlan[0].NetworkCycleOptions, c.networkOptions[0]);
    EXPECT_EQ(Doc().NetworkTimingPlan[1].NetworkCycleOptions, c.networkOptions[1]);

    form->FileActions->UpdateActions();
    EXPECT_EQ(form->FileActions->EditUndo->text(), QStringLiteral("&Undo Lock/Unlock Timings"));
    form->FileActions->EditUndo->trigger();
    EXPECT_EQ(selDiffering(before, selDocumentBytes()), "");
    // The byte snapshots cover intersections only, so the network's own options need separate
    // checks to show that the same undo restored them.
    EXPECT_EQ(Doc().NetworkTimingPlan[0].NetworkCycleOptions, 0);
    EXPECT_EQ(Doc().NetworkTimingPlan[1].NetworkCycleOptions, 1u << coCycleLengthLocked);
  }
}

}  // namespace

// A long intersection name is shown whole: the tree's column is as wide as
// its widest row (a scroll bar takes over where the dialog is narrower).
TEST_F(SelIntersectsMainWindow, LongNamesAreShownWhole) {
  IntersectionLink* n = nodeAt(0, 1);
  n->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(
      QStringLiteral("Martin Luther King Jr. Boulevard & Northwest Expressway Ramps"));
  run("OptimizeShiftOffsetsAction", [&](TSelIntersectsForm& f) {
    f.show();
    // Lets the layout run, since column and row sizes mean little before the shown dialog has been
    // laid out.
    QApplication::processEvents();
    QTreeWidget* tree = f.NetworkCheckTreeView;
    QTreeWidgetItem* item = f.ItemOf(n);
    // Only the beginning is compared, because the row's text also carries the ID after the name.
    EXPECT_TRUE(
        item->text(0).startsWith(QStringLiteral("Martin Luther King Jr. Boulevard & Northwest Expressway Ramps")));
    // Two levels of indentation and the check box come before the text.
    const int textWidth = QFontMetrics(tree->font()).horizontalAdvance(item->text(0));
    EXPECT_GE(tree->columnWidth(0), 2 * tree->indentation() + textWidth);
    // A row under a collapsed parent would give an empty rectangle, so this also shows that the
    // row is laid out.
    const QRect shown = tree->visualItemRect(item);
    EXPECT_GE(shown.width(), textWidth);
    f.hide();
    return int(QDialog::Rejected);
  });
}

// The lists of "Lock/Unlock Selected Timings" show each entry whole ("Cycle
// Lengths", not "Cycle Le"; a plan's name, not "AM Pea"), measured with the
// font the lists draw in: the program's, a larger one, another family, and a
// font given to the open dialog.
TEST_F(SelIntersectsMainWindow, LockTimingsListsShowTheirWholeEntries) {
  // Much longer than a usual plan name, so that a list of fixed width would cut it off.
  Doc().NetworkTimingPlan[1].TimingPlanName.set(QStringLiteral("Saturday Midday Shopping Peak"));
  // The font belongs to the whole program, so it is kept here and put back at the end for the
  // tests that follow.
  const QFont programFont = QApplication::font();
  QString otherFamily;
  for (const QString& f : QFontDatabase::families())
    if (f.compare(programFont.family(), Qt::CaseInsensitive) != 0 && QFontDatabase::isScalable(f)) {
      // Takes the first scalable family that is not the program's. If there is none, the name
      // stays empty and the case differs in size alone.
      otherFamily = f;
      break;
    }
  struct Case {
    const char* name;
    QFont program;        // the program's font when the dialog opens
    QFont givenWhenOpen;  // set on the open dialog; the program's when equal
  };
  QFont larger = programFont, other = programFont, bold = programFont;
  // Sizes are relative to the program's font: 10 points become 16 here.
  larger.setPointSizeF(programFont.pointSizeF() * 1.6);
  if (!otherFamily.isEmpty()) other.setFamily(otherFamily);
  other.setPointSizeF(programFont.pointSizeF() * 1.2);
  bold.setBold(true);
  bold.setPointSizeF(programFont.pointSizeF() * 1.4);
  const Case cases[] = {{"the program's font", programFont, programFont},
                        {"a larger font", larger, larger},
                        {"another family", other, other},
                        {"a font given to the open dialog", programFont, bold}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the command runs, so that the dialog is built with this font.
    QApplication::setFont(c.program);
    run("OptimizeLockTimingsAction", [&](TSelIntersectsForm& f) {
      auto& lock = static_cast<TLockTimingsForm&>(f);
      // Given to the dialog only; the lists have to inherit it and widen after they were already
      // built.
      if (c.givenWhenOpen != c.program) lock.setFont(c.givenWhenOpen);
      lock.show();
      QApplication::processEvents();
      for (QListWidget* list : {lock.TimingsCheckListBox, lock.TimingPlanCheckListBox}) {
        EXPECT_EQ(list->font(), c.givenWhenOpen);
        // An empty list would pass the loop below without a single check.
        EXPECT_GT(list->count(), 0);
        for (int i = 0; i < list->count(); ++i) {
          QListWidgetItem* item = list->item(i);
          // The entry as its list draws it (check box, margins, text), and
          // its text alone in the list's font.
          const int entry = list->sizeHintForIndex(list->model()->index(i, 0)).width();
          const int text = QFontMetrics(list->font()).horizontalAdvance(item->text());
          // The viewport leaves out the frame and any scroll bar, so this is the width in which an
          // entry is really drawn.
          EXPECT_GE(list->viewport()->width(), entry) << item->text().toStdString();
          // The hint includes the check box and margins, so it must exceed the bare text; a hint
          // measured with a smaller font could fall short and make the check above worthless.
          EXPECT_GT(entry, text) << item->text().toStdString();
        }
      }
      lock.hide();
      return int(QDialog::Rejected);
    });
  }
  QApplication::setFont(programFont);
}
