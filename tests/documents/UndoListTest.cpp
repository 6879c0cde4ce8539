/*
 * Drives an undo list and its groups with fake operations, and checks what is executed, what is
 * freed, when the document counts as saved, what the Undo command shows and which lines go to the
 * report supplement. Operations write their captions into a journal, so a test reads the order of
 * undoing and destruction from there. The fake document gives the list a saved flag and a digest,
 * and a listener copies the command's caption and state into it on each change notice. Journal and
 * document are declared before the list, because operations freed by its destructor still write to
 * the journal.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <memory>

#include "appbase/ChangeNotifier.h"
#include "documents/UndoGroup.h"
#include "documents/UndoList.h"
#include "model/DocumentContext.h"

namespace {

// Holds captions in the order of the calls. Operations keep a reference to it, so it must outlive
// every list that owns one.
struct Journal {
  QStringList executed;
  QStringList freed;
};

class FakeOperation : public TUndoOperation {
 public:
  FakeOperation(Journal& journal, QString caption, bool found = true)
      : journal_(journal), caption_(std::move(caption)), found_(found) {}
  // Runs whenever the list lets go of the operation, so an entry here without one in executed
  // means it was dropped and not undone.
  ~FakeOperation() override { journal_.freed << caption_; }
  bool Execute() override {
    journal_.executed << caption_;
    // False plays an operation whose target is gone. The call is journaled either way, so a failed
    // undo can still be seen to have run.
    return found_;
  }
  QString GetMenuCaption() const override { return caption_; }

 private:
  Journal& journal_;
  QString caption_;
  bool found_;
};

class ListSupplement : public UserReportSupplement {
 public:
  QStringList lines;
  int Count() const override { return int(lines.size()); }
  QString Get(int index) const override { return lines.at(index); }
  void Delete(int index) override { lines.removeAt(index); }
  void Add(const QString& line) override { lines << line; }
};

// The document side: its saved flag, its digest and the Undo command.
struct Document : IUndoListDocument {
  bool saved = true;
  QString caption = QStringLiteral("&Undo");
  bool enabled = false;
  ListSupplement supplement;
  // FakeOperation changes no document data, so tests that leave this empty decide the saved flag
  // by the flag and the list's own history, not by a difference in content.
  std::function<QByteArray()> digest;  // empty: the open document's digest

  bool Saved() const override { return saved; }
  void SetSaved(bool value) override { saved = value; }
  QByteArray Digest() const override { return digest ? digest() : IUndoListDocument::Digest(); }

  // An edit pushes its operation, then changes the document.
  void edit(TUndoList& list, Journal& journal, const QString& caption, bool found = true) {
    // Add comes first: while it runs, the saved flag still describes the document before the edit,
    // which is the state an undo leads back to.
    list.Add(std::make_unique<FakeOperation>(journal, caption, found));
    saved = false;
  }
  void save(TUndoList& list) {
    saved = true;
    // After a save, undoing everything leads to a state older than the saved one, so an emptied
    // list must no longer count as saved.
    list.SetIncludesAllChanges(false);
  }
};

// A list of the document's changes and the window that shows its Undo
// command; the window's connection ends with it.
struct ListWithCommand {
  // The lambda holds this and doc by reference. With command as the context object, Qt drops the
  // connection when command is destroyed.
  explicit ListWithCommand(Document& doc) : list(&doc.supplement, &doc) {
    QObject::connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, &command, [this, &doc](DocumentChange what) {
      if (what != DocumentChange::UndoListChanged) return;
      doc.caption = list.MenuCaption();
      doc.enabled = list.MenuEnabled();
    });
  }
  TUndoList list;
  // Declared after list and so destroyed before it: the connection is gone by the time the list's
  // destructor clears the operations, and the lambda cannot reach a half-destroyed list.
  QObject command;
};

// The list holds 64 operations. The 65th push frees Op 1 without executing it, and from then on
// the list no longer includes all changes. The 64 undos run from Op 65 down to Op 2 and empty the
// list, yet the document must stay unsaved.
TEST(UndoListTest, SixtyFifthPushDropsTheOldest) {
  Document doc;
  Journal journal;
  ListWithCommand owned(doc);
  TUndoList& list = owned.list;
  for (int i = 1; i <= 65; ++i) doc.edit(list, journal, QStringLiteral("Op %1").arg(i));
  EXPECT_EQ(list.Count(), 64);
  EXPECT_EQ(journal.freed, QStringList{QStringLiteral("Op 1")});
  EXPECT_EQ(doc.caption, QStringLiteral("&Undo Op 65"));
  EXPECT_FALSE(list.IncludesAllChanges());

  while (list.Count() > 0) list.UndoLastOperation();
  EXPECT_EQ(journal.executed.size(), 64);
  EXPECT_EQ(journal.executed.first(), QStringLiteral("Op 65"));
  EXPECT_EQ(journal.executed.last(), QStringLiteral("Op 2"));
  EXPECT_FALSE(doc.saved);  // Op 1's change is still in the document
  // One freed by the overflow plus 64 freed by their undos: an undone operation does not stay in
  // the list.
  EXPECT_EQ(journal.freed.size(), 65);
}

TEST(UndoListTest, DocumentSavedFlagAfterUndo) {
  struct Step {
    char action;  // e edit, s save, u undo
    bool savedAfter;
  };
  struct Case {
    const char* name;
    bool savedAtStart;
    std::vector<Step> steps;
  };
  // Each step names the flag expected right after it. In "edits, save, undo" the flag goes false,
  // false, true with the save, then false on both undos: the second empties the list, but the
  // saved file contains both edits. In "changed, edit, undo" the document was already unsaved
  // before the push, so undoing the only edit cannot make it saved.
  const Case cases[] = {
      {"saved, edit, undo", true, {{'e', false}, {'u', true}}},
      {"changed, edit, undo", false, {{'e', false}, {'u', false}}},
      {"saved, two edits, undo both", true, {{'e', false}, {'e', false}, {'u', false}, {'u', true}}},
      {"edits, save, undo", true, {{'e', false}, {'e', false}, {'s', true}, {'u', false}, {'u', false}}},
      {"undo on an empty list", true, {{'u', true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Document, journal and list are new for each case, so no flag or operation carries over from
    // the one before.
    Document doc;
    doc.saved = c.savedAtStart;
    Journal journal;
    ListWithCommand owned(doc);
    TUndoList& list = owned.list;
    for (const Step& step : c.steps) {
      if (step.action == 'e') doc.edit(list, journal, QStringLiteral("Edit"));
      if (step.action == 's') doc.save(list);
      if (step.action == 'u') list.UndoLastOperation();
      EXPECT_EQ(doc.saved, step.savedAfter) << step.action;
    }
  }
}

// An operation that puts one value of the document back, or (a restore that
// misses a record) leaves it.
class ValueOperation : public TUndoOperation {
 public:
  // The value is copied at construction, so the operation must be built before the edit it is to
  // take back.
  ValueOperation(int& value, bool restores) : value_(value), saved_(value), restores_(restores) {}
  bool Execute() override {
    if (restores_) value_ = saved_;
    // True even when nothing was restored: the list cannot learn of the missed record from the
    // result, only by comparing digests.
    return true;
  }
  QString GetMenuCaption() const override { return QStringLiteral("Value"); }

 private:
  int& value_;
  int saved_;
  bool restores_;
};

// Undoing every operation marks the document saved only when it holds what
// it held when it was saved: not after a restore that missed a record, nor
// over a change that pushed no operation.
TEST(UndoListTest, UndoingEverythingMarksSavedOnlyWhenTheDocumentIsAsSaved) {
  struct Case {
    const char* name;
    bool restores;
    bool changeWithoutOperation;
    bool savedAfter;
  };
  const Case cases[] = {
      {"restored whole", true, false, true},
      {"a record missed", false, false, false},
      {"a change that pushed nothing", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    int edited = 0, other = 0;
    // Saved, the digest is "0/0", and the edit makes it "5/0". After the undo it is "0/0" when
    // restored whole, "5/0" when the record was missed and "0/7" when the other value changed too,
    // so only the first matches. The slash keeps pairs such as 1, 12 and 11, 2 apart.
    doc.digest = [&] { return QByteArray::number(edited) + "/" + QByteArray::number(other); };
    ListWithCommand owned(doc);
    TUndoList& list = owned.list;
    list.Add(std::make_unique<ValueOperation>(edited, c.restores));
    edited = 5;
    doc.saved = false;
    if (c.changeWithoutOperation) other = 7;
    EXPECT_TRUE(list.UndoLastOperation());
    EXPECT_EQ(doc.saved, c.savedAfter);
  }
}

// A failed operation still leaves the list, so the next undo reaches "Kept" and succeeds. That
// success empties the list but must not hide the earlier failure: part of the edits may still be
// in the document.
TEST(UndoListTest, FailedRestoreNeverMarksTheDocumentSaved) {
  Document doc;
  Journal journal;
  ListWithCommand owned(doc);
  TUndoList& list = owned.list;
  doc.edit(list, journal, QStringLiteral("Kept"));
  doc.edit(list, journal, QStringLiteral("Target gone"), /*found=*/false);
  EXPECT_FALSE(list.UndoLastOperation());
  EXPECT_TRUE(list.UndoLastOperation());
  EXPECT_FALSE(doc.saved);
  EXPECT_EQ(journal.freed, (QStringList{QStringLiteral("Target gone"), QStringLiteral("Kept")}));
}

TEST(UndoListTest, UndoCommandCaptionAndState) {
  Document doc;
  Journal journal;
  ListWithCommand owned(doc);
  TUndoList& list = owned.list;
  EXPECT_EQ(list.GetLastOperation(), nullptr);
  doc.edit(list, journal, QStringLiteral("Offset Change"));
  doc.edit(list, journal, QStringLiteral("Band Action Change"));
  EXPECT_EQ(doc.caption, QStringLiteral("&Undo Band Action Change"));
  EXPECT_TRUE(doc.enabled);
  EXPECT_EQ(list.GetLastOperation()->GetMenuCaption(), QStringLiteral("Band Action Change"));
  list.UndoLastOperation();
  EXPECT_EQ(doc.caption, QStringLiteral("&Undo Offset Change"));
  list.Clear();
  // With nothing to undo the caption is the bare prefix, trailing space included.
  EXPECT_EQ(doc.caption, QStringLiteral("&Undo "));
  EXPECT_FALSE(doc.enabled);
  EXPECT_EQ(journal.executed, QStringList{QStringLiteral("Band Action Change")});  // Clear does not undo
  // Blanked so that the last check can tell a refresh by the empty undo from the text Clear left
  // behind.
  doc.caption.clear();
  list.UndoLastOperation();  // empty: only the command is refreshed
  EXPECT_EQ(doc.caption, QStringLiteral("&Undo "));
}

// An operation that takes back an edit of a window, not of the document.
class WindowOperation : public FakeOperation {
 public:
  // The window pointer serves as an identity only and is not dereferenced here, so a test can pass
  // the address of any object.
  WindowOperation(Journal& journal, QString caption, const void* window)
      : FakeOperation(journal, std::move(caption)), window_(window) {}
  const void* OwnerWindow() const override { return window_; }

 private:
  const void* window_;
};

// A closing window's operations leave the list unexecuted, wherever they
// lie; the document's and another window's stay in their order.
TEST(UndoListTest, AClosingWindowsOperationsLeaveTheList) {
  Document doc;
  Journal journal;
  ListWithCommand owned(doc);
  TUndoList& list = owned.list;
  // Two separate variables, since only their addresses tell the windows apart; their equal values
  // don't matter.
  const int closing = 0, other = 0;
  list.Add(std::make_unique<WindowOperation>(journal, QStringLiteral("Route 1"), &closing));
  doc.edit(list, journal, QStringLiteral("Offset Change"));
  list.Add(std::make_unique<WindowOperation>(journal, QStringLiteral("Route 2"), &other));
  list.Add(std::make_unique<WindowOperation>(journal, QStringLiteral("Route 3"), &closing));
  EXPECT_EQ(doc.caption, QStringLiteral("&Undo Route 3"));

  // A null window matches nothing: the document's own "Offset Change" must not be taken for an
  // operation of a window being closed.
  list.RemoveOperationsOfWindow(nullptr);
  EXPECT_EQ(list.Count(), 4);
  // Takes out the oldest and the newest of the four. "Route 2" becomes the top, so the command's
  // caption has to follow even though nothing was undone.
  list.RemoveOperationsOfWindow(&closing);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_TRUE(journal.executed.isEmpty());
  EXPECT_EQ(journal.freed, (QStringList{QStringLiteral("Route 1"), QStringLiteral("Route 3")}));
  EXPECT_EQ(doc.caption, QStringLiteral("&Undo Route 2"));
  while (list.Count() > 0) list.UndoLastOperation();
  EXPECT_EQ(journal.executed, (QStringList{QStringLiteral("Route 2"), QStringLiteral("Offset Change")}));
}

// Each clearing first takes away the lines of the clearing before it and leaves other lines alone.
// "Opened file." was added after the first clearing's lines, yet ends up directly below
// "Started.".
TEST(UndoListTest, ClearLeavesOnlyTheNewestBreadcrumbs) {
  Document doc;
  Journal journal;
  doc.supplement.lines << QStringLiteral("Started.");
  {
    // The inner block ends the list's life before the final check, while the supplement in doc
    // stays readable.
    ListWithCommand owned(doc);
    TUndoList& list = owned.list;
    doc.edit(list, journal, QStringLiteral("First"));
    list.Clear();
    doc.supplement.lines << QStringLiteral("Opened file.");
    doc.edit(list, journal, QStringLiteral("A"));
    doc.edit(list, journal, QStringLiteral("B"));
    list.Clear();
    const QStringList expected = {
        QStringLiteral("Started."),
        QStringLiteral("Opened file."),
        QStringLiteral("TUndoList.Clear: Clearing UndoList."),
        QStringLiteral("TUndoList.Clear: 2 undo operations to clear."),
        QStringLiteral("TUndoList.Clear: Destroying A."),
        QStringLiteral("TUndoList.Clear: Destroying B."),
        QStringLiteral("TUndoList.Clear: Clearing list."),
        QStringLiteral("TUndoList.Clear: Updating menu."),
        QStringLiteral("TUndoList.Clear: Finished clearing UndoList."),
    };
    EXPECT_EQ(doc.supplement.lines, expected);
    // Clear frees from the oldest to the newest, the reverse of undoing.
    EXPECT_EQ(journal.freed, (QStringList{QStringLiteral("First"), QStringLiteral("A"), QStringLiteral("B")}));
    // Leaves one operation in the list, so its destructor has something to report and free.
    doc.edit(list, journal, QStringLiteral("C"));
  }
  // Destruction reports itself, then clears (replacing the earlier clearing lines).
  const QStringList expected = {
      QStringLiteral("Started."),
      QStringLiteral("Opened file."),
      QStringLiteral("TUndoList.Destroy: Destroying UndoList."),
      QStringLiteral("TUndoList.Destroy: Freeing UndoOperations."),
      QStringLiteral("TUndoList.Clear: Clearing UndoList."),
      QStringLiteral("TUndoList.Clear: 1 undo operations to clear."),
      QStringLiteral("TUndoList.Clear: Destroying C."),
      QStringLiteral("TUndoList.Clear: Clearing list."),
      QStringLiteral("TUndoList.Clear: Updating menu."),
      QStringLiteral("TUndoList.Clear: Finished clearing UndoList."),
  };
  EXPECT_EQ(doc.supplement.lines, expected);
  EXPECT_EQ(journal.freed.last(), QStringLiteral("C"));
}

// The Undo command goes away with its window, which destroys the list: the
// list's own clearing on the way out says nothing.
TEST(UndoListTest, AListGoingAwaySaysNothing) {
  Document doc;
  Journal journal;
  int notices = 0;
  // Outlives the list, unlike the command in ListWithCommand, so the connection is still live
  // during the destructor and a notice sent from there would be counted.
  QObject command;
  QObject::connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, &command,
                   [&](DocumentChange what) { notices += what == DocumentChange::UndoListChanged; });
  {
    TUndoList list(&doc.supplement, &doc);
    doc.edit(list, journal, QStringLiteral("A"));
    // The push sends exactly one notice; the unchanged count after the block shows that
    // destruction added none.
    EXPECT_EQ(notices, 1);
  }
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(journal.freed, QStringList{QStringLiteral("A")});
}

TEST(UndoListTest, UsesTheDocumentsSavedFlagByDefault) {
  DocumentContext& doc = DocumentContext::instance();
  // The context is shared by the whole process, so it is reset here to start from a known state
  // and again at the end for the tests that follow.
  doc.reset();
  Journal journal;
  TUndoList list;
  list.Add(std::make_unique<FakeOperation>(journal, QStringLiteral("X")));
  // Set after Add, in the order of a real edit. The undo below must turn it back to true through
  // the context itself, as the list was given no document.
  doc.DocumentSaved = false;
  EXPECT_TRUE(list.IncludesAllChanges());
  EXPECT_EQ(list.MenuCaption(), QStringLiteral("&Undo X"));
  EXPECT_TRUE(list.UndoLastOperation());
  EXPECT_TRUE(doc.DocumentSaved);
  EXPECT_FALSE(list.MenuEnabled());
  doc.reset();
}

// A group's parts make one step, named after the first, undone newest first;
// the step's result fails when any part cannot find its target.
TEST(UndoGroupTest, PartsMakeOneStepUndoneNewestFirst) {
  Document doc;
  Journal journal;
  ListWithCommand owned(doc);
  TUndoList& list = owned.list;
  doc.edit(list, journal, QStringLiteral("Before"));
  {
    TUndoGroup group(list);
    for (const char* part : {"Edit", "Speeds downstream", "Lanes downstream"}) {
      // Only "Speeds downstream" starts with S, so it alone reports a missing target.
      group.Add(std::make_unique<FakeOperation>(journal, QString::fromLatin1(part), part[0] != 'S'));
      doc.saved = false;
    }
  }
  // "Before" and the group: three parts count as one operation.
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(doc.caption, QStringLiteral("&Undo Edit"));
  EXPECT_FALSE(list.UndoLastOperation());  // the speeds' target was gone
  // The failure in the middle doesn't stop the step: "Edit" is still undone after it, and the step
  // leaves the list although its result is false.
  EXPECT_EQ(journal.executed, (QStringList{QStringLiteral("Lanes downstream"), QStringLiteral("Speeds downstream"),
                                           QStringLiteral("Edit")}));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(doc.caption, QStringLiteral("&Undo Before"));
}

// Once another step lies on top, or the list was cleared, a later part
// stands on its own: it never joins a step it cannot see.
TEST(UndoGroupTest, APartAfterAnotherStepOrAClearStandsAlone) {
  Document doc;
  Journal journal;
  ListWithCommand owned(doc);
  TUndoList& list = owned.list;
  TUndoGroup group(list);
  group.Add(std::make_unique<FakeOperation>(journal, QStringLiteral("Edit")));
  doc.edit(list, journal, QStringLiteral("Other"));
  // Joining the "Edit" step now would put this part beneath "Other", and it would be undone after
  // an older change. It becomes a third operation instead, and one undo runs it alone.
  group.Add(std::make_unique<FakeOperation>(journal, QStringLiteral("Late part")));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(doc.caption, QStringLiteral("&Undo Late part"));
  EXPECT_TRUE(list.UndoLastOperation());
  EXPECT_EQ(journal.executed, QStringList{QStringLiteral("Late part")});

  // Clearing frees the step the group had begun while the group itself lives on. The next part
  // must therefore open a new step and not reach for the freed one.
  list.Clear();
  group.Add(std::make_unique<FakeOperation>(journal, QStringLiteral("After clear")));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(doc.caption, QStringLiteral("&Undo After clear"));
}

}  // namespace
