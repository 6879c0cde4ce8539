/*
 * Moves diagram templates between routes, files and the clipboard. Both outgoing paths serialize a
 * route through SaveTemplateInStream, and both incoming paths reduce their source to a byte array
 * of at most kTemplateSize and hand it to ApplyTemplate, which alone records the undo step and
 * refreshes the diagram buttons.
 */
#include "shell/TemplateCommands.h"

#include <QFile>
#include <QFileInfo>

#include "appbase/StreamRecords.h"
#include "diagram/DiagramTemplate.h"
#include "documents/ClipboardStream.h"
#include "documents/NetworkClipboard.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoList.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/ShellServices.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "shell/DocumentCommands.h"
#include "shell/MainWindow.h"

namespace {

// Empty for a document without a name, so the file dialogs get no starting folder.
QString documentFolder() {
  const QString name = Doc().DocumentFileName;
  return name.isEmpty() ? QString() : QFileInfo(name).absolutePath();
}

}  // namespace

// Unlike the file commands, which return silently, this one tells the user when there is no
// diagram.
void CopyTemplateToClipboard(TDiagramRoute* route) {
  if (!route) {
    MessageDlg(QStringLiteral("No artery/diagram selected.\r\nCannot copy diagram template to clipboard."), mtError,
               btn(mbOK) | btn(mbHelp), kTemplateHelpContext);
    return;
  }
  TClipboardStream stream;
  SaveTemplateInStream(route, stream);
  stream.WriteToClipboard(kClipboardFormatTemplate);
}

bool ApplyTemplate(const QByteArray& bytes, TDiagramRoute* route) {
  if (Diagrams().IsEmpty()) return false;
  // Taken before the change; kept only when the template was applied.
  auto undo = std::make_unique<TUndoApplyTemplate>();
  if (!ReadTemplateStream(bytes, route)) return false;
  DocumentUndoList().Add(std::move(undo));
  MainFormServices().EnableDiagramButtons();
  return true;
}

// A null route is legal and is passed on, meaning every diagram.
void LoadApplyTemplate(TDiagramRoute* route) {
  if (Diagrams().IsEmpty()) return;
  FileDialogRequest request;
  request.Title = kApplyTemplateDialogTitle;
  request.HelpContext = kTemplateHelpContext;
  request.Filters = {kTemplateFilter};
  request.InitialDir = documentFolder();
  request.DefaultSuffix = QStringLiteral("Tpl");
  request.AcceptLabel = QStringLiteral("Apply Template");
  if (!FileChooser().Run(request)) return;
  QFile file(request.FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    MessageDlg(QStringLiteral("Cannot open the template \"%1\": %2").arg(request.FileName, file.errorString()), mtError,
               btn(mbOK));
    return;
  }
  // A longer file is cut at kTemplateSize; a shorter one gives fewer bytes, and ReadTemplateStream
  // decides whether they will do.
  ApplyTemplate(file.read(kTemplateSize), route);
}

void ExtractSaveTemplate(TDiagramRoute* route) {
  if (Diagrams().IsEmpty() || !route) return;
  FileDialogRequest request;
  request.Save = true;
  request.Title = kSaveTemplateDialogTitle;
  request.HelpContext = kTemplateHelpContext;
  request.Filters = {kTemplateFilter};
  request.InitialDir = documentFolder();
  const QString document = Doc().DocumentFileName;
  // Only the last suffix is replaced: "Main.St.abc" suggests "Main.St.Tpl".
  if (!document.isEmpty()) request.FileName = QFileInfo(document).completeBaseName() + QStringLiteral(".Tpl");
  request.DefaultSuffix = QStringLiteral("Tpl");
  request.AcceptLabel = QStringLiteral("Save Template");
  if (!FileChooser().Run(request)) return;
  // The template is complete in memory before the chosen file is written.
  TMemoryStream stream;
  SaveTemplateInStream(route, stream);
  QString why;
  if (!WriteFileAtomically(request.FileName, stream.Memory(), &why))
    MessageDlg(QStringLiteral("Cannot write the template \"%1\": %2").arg(request.FileName, why), mtError, btn(mbOK));
}

void PasteTemplateStream(TStream& stream, TDiagramRoute* route) {
  // Reading starts at the beginning wherever the stream was left.
  stream.SetPosition(0);
  // Sized to the smaller of stream and template, so ReadBuffer is not asked for more than the
  // stream holds.
  QByteArray bytes(qsizetype(std::min<int64_t>(stream.Size(), kTemplateSize)), '\0');
  stream.ReadBuffer(bytes.data(), bytes.size());
  ApplyTemplate(bytes, route);
}
