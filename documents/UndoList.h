#pragma once
// The undo list: a stack of at most 64 snapshots of what a change altered,
// without redo. Operations refer to the document by positions and resolve
// them again when they execute.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TUndoOperation {
 public:
  virtual ~TUndoOperation() = default;
  // Puts the saved state back; false when the target can no longer be found.
  virtual bool Execute() { return true; }
  // The words shown after "&Undo " in the Edit menu.
  virtual QString GetMenuCaption() const = 0;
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

// What the list needs from its surroundings; each is optional.
struct TUndoListLinks {
  // The document's saved flag; by default DocumentContext's DocumentSaved.
  std::function<bool()> GetDocumentSaved;
  std::function<void(bool)> SetDocumentSaved;
  // What the document holds, for telling whether an undo brought it back to
  // the saved state; by default a digest of the document as the file writer
  // writes it (without the window layout). Empty result: cannot be told.
  std::function<QByteArray()> DocumentDigest;
  // Called whenever the Undo command's caption or enabled state may change.
  std::function<void(const QString& caption, bool enabled)> UpdateUndoCommand;
  // Receives the breadcrumbs of Clear and of destruction (not owned).
  UserReportSupplement* Supplement = nullptr;
};

inline constexpr int kMaxUndoOperations = 64;

class TUndoList {
 public:
  explicit TUndoList(TUndoListLinks links = {});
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

  bool IncludesAllChanges() const { return includesAllChanges_; }
  void SetIncludesAllChanges(bool value) { includesAllChanges_ = value; }

  int Count() const { return int(operations_.size()); }
  // "&Undo " followed by the newest operation's caption; enabled when not empty.
  QString MenuCaption() const;
  bool MenuEnabled() const { return !operations_.empty(); }
  void UpdateMenuItem();

 private:
  void addBreadcrumb(const QString& line);

  TUndoListLinks links_;
  std::vector<std::unique_ptr<TUndoOperation>> operations_;  // oldest first
  bool includesAllChanges_ = false;
  // The document's digest when the first operation was added to a saved
  // document: undoing every operation marks it saved only when it holds that
  // again (a restore that missed a record, or a change that pushed nothing,
  // leaves it unsaved).
  QByteArray savedDigest_;
};
