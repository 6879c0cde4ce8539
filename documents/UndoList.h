#pragma once
// The undo list: a stack of at most 64 snapshots of what a change altered,
// without redo. Operations refer to the document by positions and resolve
// them again when they execute.
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class TUndoOperation {
 public:
  virtual ~TUndoOperation() = default;
  // Puts the saved state back; false when the target can no longer be found.
  virtual bool Execute() { return true; }
  // The words shown after "&Undo " in the Edit menu.
  virtual QString GetMenuCaption() const = 0;
  // The window whose own edits the operation takes back, when they are not
  // the document's (they go with that window); nullptr for the document's.
  virtual const void* OwnerWindow() const { return nullptr; }
};

// The crash report's list of breadcrumb lines (kept by the application shell).
class UserReportSupplement {
 public:
  virtual ~UserReportSupplement() = default;
  virtual int Count() const = 0;
  virtual QString Get(int index) const = 0;
  virtual void Delete(int index) = 0;
  virtual void Add(const QString& line) = 0;
};

// What the list asks of the document whose changes it holds. The base
// answers from the open document (DocumentContext); a test plants its own.
class IUndoListDocument {
 public:
  virtual ~IUndoListDocument() = default;
  // The document's saved flag.
  virtual bool Saved() const;
  virtual void SetSaved(bool saved);
  // What the document holds, for telling whether an undo brought it back to
  // the saved state: a digest of the document as the file writer writes it
  // (without the window layout). Empty result: cannot be told.
  virtual QByteArray Digest() const;
};

inline constexpr int kMaxUndoOperations = 64;

class TUndoList {
 public:
  // breadcrumbs receives the lines of Clear and of destruction (the crash
  // report's list; not owned, may be null). document: null for the open
  // document (not owned).
  explicit TUndoList(UserReportSupplement* breadcrumbs = nullptr, IUndoListDocument* document = nullptr);
  ~TUndoList();
  TUndoList(const TUndoList&) = delete;
  TUndoList& operator=(const TUndoList&) = delete;

  // Pushes; the list owns the operation from now on. At 64 operations the
  // oldest is dropped and the list no longer covers every change.
  void Add(std::unique_ptr<TUndoOperation> operation);
  // The newest operation, or nullptr.
  TUndoOperation* GetLastOperation() const;
  // Pops, executes and frees the newest operation. Returns what Execute
  // returned (false also for an empty list).
  bool UndoLastOperation();
  void Clear();
  // The window that shows the Undo command comes (with its crash report's
  // breadcrumbs, not owned) or goes (nullptr): the list starts empty for it,
  // and when it goes the operations are freed as at the list's end, without
  // notices.
  void AttachWindow(UserReportSupplement* breadcrumbs);
  void DetachWindow();
  // Drops, unexecuted, the operations of a window that is closing.
  void RemoveOperationsOfWindow(const void* window);

  bool IncludesAllChanges() const { return includesAllChanges_; }
  void SetIncludesAllChanges(bool value) { includesAllChanges_ = value; }

  int Count() const { return int(operations_.size()); }
  // "&Undo " followed by the newest operation's caption; enabled when not empty.
  QString MenuCaption() const;
  bool MenuEnabled() const { return !operations_.empty(); }
  // Says that the caption or the enabled state may have changed
  // (DocumentChange::UndoListChanged): the window that shows the Undo
  // command reads them from its list.
  void UpdateMenuItem();

 private:
  void addBreadcrumb(const QString& line);
  void freeQuietly();

  UserReportSupplement* breadcrumbs_;
  IUndoListDocument* document_;
  bool destroying_ = false;                                  // the Undo command goes away with its window: no notices
  std::vector<std::unique_ptr<TUndoOperation>> operations_;  // oldest first
  bool includesAllChanges_ = false;
  // The document's digest when the first operation was added to a saved
  // document: undoing every operation marks it saved only when it holds that
  // again (a restore that missed a record, or a change that pushed nothing,
  // leaves it unsaved).
  QByteArray savedDigest_;
};

// The open document's undo list. Every change of the document that can be
// taken back adds its operation here, where the change is made.
TUndoList& DocumentUndoList();
