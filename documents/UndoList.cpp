/*
 * Keeps the undo steps of the open document in order, newest last, and tracks whether undoing them
 * leads back to the saved state. A caller pushes an operation before making its change; undoing
 * takes the newest one off, executes it and destroys it. The first push onto an empty list records
 * the saved flag and a digest of the document, and the undo that empties the list checks against
 * both. Changes to the list are announced through the change notifier, and clearing leaves a
 * breadcrumb trail.
 */
#include "documents/UndoList.h"

#include <algorithm>

#include <QCryptographicHash>

#include "appbase/ChangeNotifier.h"
#include "appbase/StreamRecords.h"
#include "documents/LoadingParsers.h"
#include "model/DocumentContext.h"

namespace {
const QString kClearPrefix = QStringLiteral("TUndoList.Clear: ");

// The document as the file writer writes it, without the window layout
// (which an undo does not restore and a save question does not ask about).
class TDigestParser : public TDiagramLoadingParser {
 public:
  void BeforeSaveNetwork() override {}
};

QByteArray documentDigest() {
  TDigestParser parser;
  TMemoryStream stream;
  try {
    parser.SaveNetworkInStream(true, stream);
  } catch (const std::exception&) {
    // An empty digest means the document could not be written; UndoLastOperation counts it as no
    // match, so two failures never pass for equal states.
    return {};
  }
  return QCryptographicHash::hash(stream.Memory(), QCryptographicHash::Sha256);
}
}  // namespace

bool IUndoListDocument::Saved() const { return DocumentContext::instance().DocumentSaved; }
void IUndoListDocument::SetSaved(bool saved) { DocumentContext::instance().DocumentSaved = saved; }
QByteArray IUndoListDocument::Digest() const { return documentDigest(); }

namespace {
IUndoListDocument openDocument;
}  // namespace

TUndoList::TUndoList(UserReportSupplement* breadcrumbs, IUndoListDocument* document)
    : breadcrumbs_(breadcrumbs), document_(document ? document : &openDocument) {}

TUndoList::~TUndoList() { freeQuietly(); }

// While destroying_ is set, UpdateMenuItem emits nothing, so Clear can run during teardown without
// notifying listeners.
void TUndoList::freeQuietly() {
  destroying_ = true;
  addBreadcrumb(QStringLiteral("TUndoList.Destroy: Destroying UndoList."));
  addBreadcrumb(QStringLiteral("TUndoList.Destroy: Freeing UndoOperations."));
  Clear();
  destroying_ = false;
}

void TUndoList::AttachWindow(UserReportSupplement* breadcrumbs) {
  operations_.clear();
  includesAllChanges_ = false;
  savedDigest_.clear();
  breadcrumbs_ = breadcrumbs;
}

void TUndoList::DetachWindow() {
  freeQuietly();
  includesAllChanges_ = false;
  savedDigest_.clear();
  // Dropped last, because freeQuietly still writes its lines through this pointer.
  breadcrumbs_ = nullptr;
}

TUndoList& DocumentUndoList() {
  static TUndoList list;
  return list;
}

void TUndoList::addBreadcrumb(const QString& line) {
  if (breadcrumbs_) breadcrumbs_->Add(line);
}

void TUndoList::Add(std::unique_ptr<TUndoOperation> operation) {
  if (!operation) return;
  if (operations_.empty()) {
    includesAllChanges_ = document_->Saved();
    // Taken before the change, which the caller makes after the push.
    savedDigest_ = includesAllChanges_ ? document_->Digest() : QByteArray();
  } else if (int(operations_.size()) >= kMaxUndoOperations) {
    // At the limit the oldest step gives way to the new one. Undoing the rest then stops short of
    // the starting state, so the list can no longer lead back to "saved".
    operations_.erase(operations_.begin());
    includesAllChanges_ = false;
  }
  operations_.push_back(std::move(operation));
  UpdateMenuItem();
}

// The list keeps ownership: the pointer dangles once that operation is undone, cleared or pushed
// out.
TUndoOperation* TUndoList::GetLastOperation() const { return operations_.empty() ? nullptr : operations_.back().get(); }

bool TUndoList::UndoLastOperation() {
  if (operations_.empty()) {
    UpdateMenuItem();
    return false;
  }
  std::unique_ptr<TUndoOperation> operation = std::move(operations_.back());
  // Off the list before it executes, so the emptiness tests below count only the steps still left.
  operations_.pop_back();
  const bool restored = operation->Execute();
  operation.reset();
  // A restore that could not find its target leaves the document different
  // from every saved state, so neither this step nor the remaining ones can
  // bring it back to "saved".
  if (!restored) includesAllChanges_ = false;
  if (operations_.empty() && includesAllChanges_) {
    const QByteArray now = document_->Digest();
    if (now.isEmpty() || now != savedDigest_) includesAllChanges_ = false;
  }
  // With steps left and the chain intact, the saved flag stays as it is. After two edits to a
  // saved document, the first undo leaves it alone and the second, if the digests match, sets it
  // to true.
  if (operations_.empty())
    document_->SetSaved(includesAllChanges_);
  else if (!includesAllChanges_)
    document_->SetSaved(false);
  UpdateMenuItem();
  return restored;
}

void TUndoList::Clear() {
  if (UserReportSupplement* s = breadcrumbs_) {
    // Removes the lines of earlier clears so they don't pile up; runs backwards so a deletion
    // doesn't shift the indices still to visit.
    for (int i = s->Count() - 1; i >= 0; --i)
      if (s->Get(i).startsWith(kClearPrefix)) s->Delete(i);
  }
  addBreadcrumb(kClearPrefix + QStringLiteral("Clearing UndoList."));
  addBreadcrumb(kClearPrefix + QStringLiteral("%1 undo operations to clear.").arg(operations_.size()));
  for (auto& operation : operations_) {
    // Written before the reset, while the caption can still be read, so the trail names the
    // operation being destroyed if its destructor fails.
    addBreadcrumb(kClearPrefix + QStringLiteral("Destroying %1.").arg(operation->GetMenuCaption()));
    operation.reset();
  }
  addBreadcrumb(kClearPrefix + QStringLiteral("Clearing list."));
  operations_.clear();
  addBreadcrumb(kClearPrefix + QStringLiteral("Updating menu."));
  UpdateMenuItem();
  addBreadcrumb(kClearPrefix + QStringLiteral("Finished clearing UndoList."));
}

void TUndoList::RemoveOperationsOfWindow(const void* window) {
  // A null window would otherwise match operations whose OwnerWindow() is null.
  if (!window) return;
  const auto kept = std::remove_if(operations_.begin(), operations_.end(),
                                   [window](const auto& operation) { return operation->OwnerWindow() == window; });
  if (kept == operations_.end()) return;
  operations_.erase(kept, operations_.end());
  UpdateMenuItem();
}

QString TUndoList::MenuCaption() const {
  const QString caption = QStringLiteral("&Undo ");
  return operations_.empty() ? caption : caption + operations_.back()->GetMenuCaption();
}

void TUndoList::UpdateMenuItem() {
  if (!destroying_) emit ChangeNotifier().DocumentChanged(DocumentChange::UndoListChanged);
}
