#include "documents/UndoList.h"

#include <QCryptographicHash>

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
    return {};
  }
  return QCryptographicHash::hash(stream.Memory(), QCryptographicHash::Sha256);
}
}  // namespace

TUndoList::TUndoList(TUndoListLinks links) : links_(std::move(links)) {
  if (!links_.GetDocumentSaved) links_.GetDocumentSaved = [] { return DocumentContext::instance().DocumentSaved; };
  if (!links_.SetDocumentSaved)
    links_.SetDocumentSaved = [](bool saved) { DocumentContext::instance().DocumentSaved = saved; };
  if (!links_.DocumentDigest) links_.DocumentDigest = documentDigest;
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
    // Taken before the change, which the caller makes after the push.
    savedDigest_ = includesAllChanges_ ? links_.DocumentDigest() : QByteArray();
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
  if (operations_.empty() && includesAllChanges_) {
    const QByteArray now = links_.DocumentDigest();
    if (now.isEmpty() || now != savedDigest_) includesAllChanges_ = false;
  }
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
