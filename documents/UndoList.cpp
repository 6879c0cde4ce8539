#include "documents/UndoList.h"

#include "model/DocumentContext.h"

namespace {
const QString kClearPrefix = QStringLiteral("TUndoList.Clear: ");
}

TUndoList::TUndoList(TUndoListLinks links) : links_(std::move(links)) {
  if (!links_.GetDocumentSaved) links_.GetDocumentSaved = [] { return DocumentContext::instance().DocumentSaved; };
  if (!links_.SetDocumentSaved)
    links_.SetDocumentSaved = [](bool saved) { DocumentContext::instance().DocumentSaved = saved; };
}

TUndoList::~TUndoList() {
  links_.UpdateUndoCommand = nullptr;  // the command goes away with its window
  addBreadcrumb(QStringLiteral("TUndoList.Destroy: Destroying UndoList."));
  addBreadcrumb(QStringLiteral("TUndoList.Destroy: Freeing UndoOperations."));
  Clear();
}

void TUndoList::addBreadcrumb(const QString& line) {
  if (links_.Supplement) links_.Supplement->Add(line);
}

void TUndoList::Add(std::unique_ptr<TUndoOperation> operation) {
  if (!operation) return;
  if (operations_.empty()) {
    includesAllChanges_ = links_.GetDocumentSaved();
  } else if (int(operations_.size()) >= kMaxUndoOperations) {
    operations_.erase(operations_.begin());
    includesAllChanges_ = false;
  }
  operations_.push_back(std::move(operation));
  UpdateMenuItem();
}

TUndoOperation* TUndoList::GetLastOperation() const { return operations_.empty() ? nullptr : operations_.back().get(); }

bool TUndoList::UndoLastOperation() {
  if (operations_.empty()) {
    UpdateMenuItem();
    return false;
  }
  std::unique_ptr<TUndoOperation> operation = std::move(operations_.back());
  operations_.pop_back();
  const bool restored = operation->Execute();
  operation.reset();
  // A restore that could not find its target leaves the document different
  // from every saved state, so neither this step nor the remaining ones can
  // bring it back to "saved".
  if (!restored) includesAllChanges_ = false;
  if (operations_.empty())
    links_.SetDocumentSaved(includesAllChanges_);
  else if (!includesAllChanges_)
    links_.SetDocumentSaved(false);
  UpdateMenuItem();
  return restored;
}

void TUndoList::Clear() {
  if (UserReportSupplement* s = links_.Supplement) {
    for (int i = s->Count() - 1; i >= 0; --i)
      if (s->Get(i).startsWith(kClearPrefix)) s->Delete(i);
  }
  addBreadcrumb(kClearPrefix + QStringLiteral("Clearing UndoList."));
  addBreadcrumb(kClearPrefix + QStringLiteral("%1 undo operations to clear.").arg(operations_.size()));
  for (auto& operation : operations_) {
    addBreadcrumb(kClearPrefix + QStringLiteral("Destroying %1.").arg(operation->GetMenuCaption()));
    operation.reset();
  }
  addBreadcrumb(kClearPrefix + QStringLiteral("Clearing list."));
  operations_.clear();
  addBreadcrumb(kClearPrefix + QStringLiteral("Updating menu."));
  UpdateMenuItem();
  addBreadcrumb(kClearPrefix + QStringLiteral("Finished clearing UndoList."));
}

QString TUndoList::MenuCaption() const {
  const QString caption = QStringLiteral("&Undo ");
  return operations_.empty() ? caption : caption + operations_.back()->GetMenuCaption();
}

void TUndoList::UpdateMenuItem() {
  if (links_.UpdateUndoCommand) links_.UpdateUndoCommand(MenuCaption(), MenuEnabled());
}
