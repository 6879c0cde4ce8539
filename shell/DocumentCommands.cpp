/*
 * Carries out the file commands on the one open document, from New and Open through merging,
 * saving and extracting to recent files and dropped files. TDocumentCommands runs each command: it
 * gets a name from the installed file chooser, asks about unsaved changes where the document will
 * be replaced, leaves reading and writing to the document routines and then has the main window
 * refreshed. Errors collect in a global message that the commands show once the work is done.
 * DocumentActions holds the menu and tool bar actions, forwards their triggers to the commands and
 * polls the document to keep them up to date.
 */
#include "shell/DocumentCommands.h"

#include <QAction>
#include <QDateTime>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QRegularExpression>
#include <QSet>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <map>

#include "appbase/ErrorMsgUtils.h"
#include "documents/FileDispatch.h"
#include "documents/FileKinds.h"
#include "documents/UtdfServices.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "model/ShellServices.h"
#include "platform/MnemonicText.h"
#include "platform/widgets/DialogOwner.h"
#include "shell/MRUFileList.h"
#include "shell/SelectCycleDlg.h"
#include "platform/MessageSink.h"
#include "utdf/UtdfBasicTable.h"
#include "utdf/UtdfFiles.h"

namespace {

// Marks the lines UpdateMRUList leaves in the report supplement, so that its next run can find and
// replace them.
const QString kMRUPrefix = QStringLiteral("UpdateMRUList: ");

// The placeholder name counts as no name in whatever folder and case it appears.
bool isUnnamed(const QString& name) {
  return name.isEmpty() || QFileInfo(name).fileName().compare(kNoNameDiagramFile, Qt::CaseInsensitive) == 0;
}

// A Save dialog adds to a name typed without extension the one of the file
// type chosen when it is accepted, not one fixed before the user chose a
// type; a type of no single extension adds the request's default.
class TypedSaveFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  // Set by the caller before the dialog runs; accept() uses it when the chosen file type has no
  // single extension.
  QString FallbackSuffix;

  // The suffix must be set before the base class accepts, because that is where it completes the
  // typed name. An Open dialog keeps the suffix it was given.
  void accept() override {
    if (acceptMode() == QFileDialog::AcceptSave) {
      const QString extension = FilterExtension(selectedNameFilter());
      setDefaultSuffix(extension.isEmpty() ? FallbackSuffix : extension);
    }
    QFileDialog::accept();
  }
};

// The Qt dialog. Our own (not the platform's) so that the file types match
// names in any case, as they do on the systems the files come from.
class QtFileChooser : public IFileChooser {
 public:
  // Writes its results into the request only when the user accepts; after Cancel the request is as
  // it was.
  bool Run(FileDialogRequest& r) override {
    // A folder that is not there (no documents folder yet) would land in
    // the name box as a file name: the dialog starts in the nearest folder
    // that is.
    QString folder = r.InitialDir;
    // If neither the folder Plans nor its parent Docs exists, a start in /home/me/Docs/Plans
    // becomes /home/me.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
      const QString parent = QFileInfo(folder).absolutePath();
      // At the root the parent is the folder itself; the empty string then ends the loop, which
      // would otherwise go on forever, and leaves the starting folder to Qt.
      folder = parent == QFileInfo(folder).absoluteFilePath() ? QString() : parent;
    }
    TypedSaveFileDialog dialog(ActiveDialogOwner(), r.Title, folder);
    dialog.FallbackSuffix = r.DefaultSuffix;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(r.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(r.Save            ? QFileDialog::AnyFile
                       : r.MultipleFiles ? QFileDialog::ExistingFiles
                                         : QFileDialog::ExistingFile);
    dialog.setNameFilters(r.Filters);
    // FilterIndex counts from 1. A value outside the list leaves the dialog on its own first
    // choice.
    if (r.FilterIndex >= 1 && r.FilterIndex <= r.Filters.size()) dialog.selectNameFilter(r.Filters[r.FilterIndex - 1]);
    if (!r.DefaultSuffix.isEmpty()) dialog.setDefaultSuffix(r.DefaultSuffix);
    if (!r.AcceptLabel.isEmpty()) dialog.setLabelText(QFileDialog::Accept, r.AcceptLabel);
    if (!r.FileName.isEmpty()) dialog.selectFile(r.FileName);
    if (r.HelpContext > 0) dialog.setProperty("HelpContext", r.HelpContext);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    r.FileName = dialog.selectedFiles().first();
    r.FileNames = dialog.selectedFiles();
    // A filter not found gives -1 and so 0 here, which the next line raises to 1, keeping the
    // index valid for the next dialog.
    r.FilterIndex = int(r.Filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (r.FilterIndex < 1) r.FilterIndex = 1;
    return true;
  }
};

// Kept inside a function so that it exists at the first call, whatever the order in which the
// program's globals are set up. It returns a reference so that the setter can assign through it.
// The chooser is not owned: nothing here deletes it.
IFileChooser*& installedChooser() {
  static IFileChooser* chooser = nullptr;
  return chooser;
}

TDocumentCommands*& installedCommands() {
  static TDocumentCommands* commands = nullptr;
  return commands;
}

void activeDiagramChange() { DocumentCommandServices().ActiveDiagramChange(); }

// After a merge: report what went wrong, mark the document changed and
// refresh the views.
void refreshAfterMerge() {
  ShowGlobalErrorMessage();
  // Besides marking the changes as unsaved, this makes UpdateActions put the dot on the Save icon.
  Doc().DocumentSaved = false;
  activeDiagramChange();
  MainFormServices().DiagramOrIntersectionsChange(false, true);
}

// The Save dialog; its type and the chosen name are kept for the next time.
bool runSaveDialog(const QString& title, const QString& initialDir, const QString& fileName) {
  // Changed only after the user accepts. The chosen name reaches the rest of the program through
  // this state, since the function itself returns only whether there is one.
  TFileDialogState& state = FileDialogs().Save;
  FileDialogRequest r;
  r.Save = true;
  r.Title = title;
  r.Filters = SaveDialogFilters();
  r.FilterIndex = state.FilterIndex;
  r.InitialDir = initialDir;
  r.FileName = fileName;
  r.DefaultSuffix = QStringLiteral("Dgm");
  r.HelpContext = kSaveAsHelpContext;
  if (!FileChooser().Run(r)) return false;
  state.FileName = r.FileName;
  state.FilterIndex = r.FilterIndex;
  return true;
}

// A UTDF file as this program last wrote it, or as the user agreed to
// overwrite it: its next Save asks nothing. A file replaced on disk since
// is another program's again.
struct OwnUtdfFile {
  // Name, size and time together identify the file as it was; size -1 stands for a file that does
  // not exist.
  QString name;
  qint64 size = -1;
  QDateTime modified;
};

// The path is made absolute and cleaned, so that two spellings of one file, such as with and
// without a dot folder, compare equal.
OwnUtdfFile stampOf(const QString& name) {
  const QFileInfo info(name);
  return {QDir::cleanPath(info.absoluteFilePath()), info.exists() ? info.size() : -1,
          info.exists() ? info.lastModified() : QDateTime()};
}

// Only one file is remembered; saving another UTDF file replaces it, and going back to the first
// one can bring the question again.
OwnUtdfFile& ownUtdfFile() {
  static OwnUtdfFile file;
  return file;
}

// A missing file has size -1 and is refused at once, so the empty stamp the program starts with
// matches nothing.
bool isOwnUtdfFile(const QString& name) {
  const OwnUtdfFile now = stampOf(name), & own = ownUtdfFile();
  return now.size >= 0 && now.name == own.name && now.size == own.size && now.modified == own.modified;
}

enum class ForeignSave { Save, SaveAs, Cancel };

// File Save of a document opened from a UTDF file writes only what the
// document holds. Before it first overwrites a file that holds more (another
// program wrote it), the user learns what will not be kept and chooses:
// Save As a diagram file (the default), overwrite, or nothing.
ForeignSave askBeforeOverwritingForeignUtdf(const QString& name) {
  // No question for another kind of file, for one that does not exist yet, or for the one this
  // program wrote last.
  if (FileNameType(name, true) != NewUTDFFile || !QFileInfo::exists(name) || isOwnUtdfFile(name))
    return ForeignSave::Save;
  // When the save would leave nothing out, there is nothing to ask about, whoever wrote the file.
  const QStringList lost = UtdfDataSaveLeavesOut(name);
  if (lost.isEmpty()) return ForeignSave::Save;
  MessageRequest r;
  r.title = QStringLiteral("Confirm Save");
  r.type = mtConfirmation;
  r.text = QStringLiteral(
               "The file\r\t\"%1\"\rwas written by another program. Save writes only what this document holds, "
               "so the file will lose what it holds beyond that:\r%2\r\rSave the document as a diagram file "
               "instead?\r\rYes saves it as a diagram file (Save As); No overwrites the UTDF file.")
               .arg(QDir::toNativeSeparators(name), lost.join(QStringLiteral("\r")));
  r.buttons = mbYesNoCancel;
  r.defaultButton = mbYes;
  r.helpContext = kSaveHelpContext;
  // Only Yes and No lead to a save; any other answer counts as Cancel and nothing is written.
  switch (messageSink().ask(r)) {
    case mrYes:
      return ForeignSave::SaveAs;
    case mrNo:
      return ForeignSave::Save;
    default:
      return ForeignSave::Cancel;
  }
}

// A named document's own folder, else the one the Save dialog last used.
QString saveDialogFolder() {
  return isUnnamed(Doc().DocumentFileName) ? FileDialogs().Save.InitialDir
                                           : QFileInfo(Doc().DocumentFileName).absolutePath();
}

}  // namespace

TReportSupplementList& ReportSupplement() {
  static TReportSupplementList list;
  return list;
}

// A null installed chooser means the Qt dialog, so SetFileChooser(nullptr) goes back to it.
IFileChooser& FileChooser() {
  static QtFileChooser qt;
  return installedChooser() ? *installedChooser() : qt;
}
void SetFileChooser(IFileChooser* chooser) { installedChooser() = chooser; }

TDocumentCommands* DocumentCommands() { return installedCommands(); }
void SetDocumentCommands(TDocumentCommands* commands) { installedCommands() = commands; }

namespace {
IDocumentCommandHost*& installedDocumentHost() {
  static IDocumentCommandHost* host = nullptr;
  return host;
}
}  // namespace

// Without an installed host a plain object of the base class answers, so callers can use the
// result without testing it.
IDocumentCommandHost& DocumentCommandServices() {
  static IDocumentCommandHost none;
  return installedDocumentHost() ? *installedDocumentHost() : none;
}
void SetDocumentCommandServices(IDocumentCommandHost* host) { installedDocumentHost() = host; }

QStringList OpenDialogFilters() { return OpenDialogFilters(kFileKinds); }

// Rows without a filter text or with place 0 stay out of the dialog. When two rows share a place,
// the first one keeps it.
QStringList OpenDialogFilters(std::span<const FileKindRow> rows) {
  // Places need not follow one another: a kind taken out of the dialog
  // leaves a gap that must not end the list.
  std::map<int, QString> byPlace;
  for (const FileKindRow& row : rows)
    if (row.OpenFilterPlace > 0 && row.OpenFilter)
      byPlace.try_emplace(row.OpenFilterPlace, QString::fromLatin1(row.OpenFilter));
  // First the one entry that shows every file the dialog can open, each
  // pattern once (the dialog matches names in any case).
  QStringList patterns;
  QSet<QString> seen;
  for (const auto& [place, filter] : byPlace) {
    // The last pair of brackets holds the patterns, so brackets earlier in the description do no
    // harm. A filter without brackets adds nothing to the combined entry but is still listed
    // itself.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('(')), close = filter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open) continue;
    // Patterns may be separated by semicolons or white space: "Plans (*.dgm;*.DGM *.csv)" adds
    // *.dgm and *.csv, the second spelling being a repeat.
    for (const QString& p : filter.mid(open + 1, close - open - 1).split(QRegularExpression(QStringLiteral("[;\\s]+")),
                                                                      Qt::SkipEmptyParts))
      if (!seen.contains(p.toLower())) {
        seen.insert(p.toLower());
        patterns << p;
      }
  }
  QStringList out;
  // Standing first, this entry is filter 1, the one HelpSampleDiagramExecute selects.
  if (!patterns.isEmpty()) out << QStringLiteral("All supported files (%1)").arg(patterns.join(QLatin1Char(' ')));
  for (const auto& [place, filter] : byPlace) out << filter;
  return out;
}

// Keeps the order of the table, so a dialog's FilterIndex, which counts from 1, names the matching
// row.
QStringList SaveDialogFilters() {
  QStringList out;
  for (const TSaveDialogFileType& t : kSaveDialogFileTypes) out << QString::fromLatin1(t.DisplayName);
  return out;
}

bool KindReplacesDocument(const QString& FileName) { return ReplacesDocument(FileNameType(FileName, true)); }

// Takes two frames and two captions off the client height and asks whether a third of the rest is
// under 410. With frame 4 and caption 23 that is 54 off: height 1280 leaves 1226, a third is 408,
// and the answer is yes; height 1300 gives 415 and no, unless the orientation is North or South.
bool DockNewDiagramRight(ArtOrientationIndex orientationOfRight, int clientHeight, int sizingFrameHeight,
                         int captionHeight) {
  const int h = clientHeight - 2 * sizingFrameHeight - 2 * captionHeight;
  return orientationOfRight == North || orientationOfRight == South || h / 3 < 410;
}

// ---------------------------------------------------------------------------

TDocumentCommands::TDocumentCommands(TMRUFileList* mru) : mru_(mru) {}

bool TDocumentCommands::OKToRemoveDiagram() { return MainFormServices().OKToRemoveDiagram(); }

void TDocumentCommands::CleanAllData(bool ResetFileName) { ClearDocument(ResetFileName); }

// True means the caller may go on, because the document is saved or holds nothing worth saving;
// false means the user cancelled or the save failed.
bool TDocumentCommands::SaveDiagram() {
  if (InSubstantialDiagram()) return true;
  const QString name = Doc().DocumentFileName;
  bool saved = false;
  if (!isUnnamed(name)) {
    // Asked before anything is written, so Cancel leaves both the file and the document as they
    // were.
    switch (askBeforeOverwritingForeignUtdf(name)) {
      case ForeignSave::Cancel:
        return false;
      case ForeignSave::SaveAs: {
        // The Save dialog offers a diagram file of the document's name.
        TFileDialogState& state = FileDialogs().Save;
        // Set before the dialog runs, because runSaveDialog takes its starting file type from this
        // state.
        state.FilterIndex = kDiagramFileType;
        if (!runSaveDialog(kSaveDialogTitle, saveDialogFolder(), QFileInfo(name).completeBaseName())) return false;
        // The second argument is false wherever a Save dialog has just chosen the name, and true
        // where the document is saved under the name it already has.
        saved = SaveDiagramInFile(nullptr, false);
        ShowGlobalErrorMessage();
        return saved;
      }
      case ForeignSave::Save:
        break;
    }
    saved = SaveDiagramInFile(nullptr, true);
    // Stamped only after a successful write, so the stamp describes the new contents and the next
    // Save passes isOwnUtdfFile without a question.
    if (saved && FileNameType(name, true) == NewUTDFFile) ownUtdfFile() = stampOf(name);
  } else {
    // An unnamed document starts from the name last chosen in a Save dialog, or from the
    // placeholder if there was none.
    const TFileDialogState& state = FileDialogs().Save;
    if (!runSaveDialog(kSaveDialogTitle, state.InitialDir,
                       state.FileName.isEmpty() ? kNoNameDiagramFile : state.FileName))
      return false;
    saved = SaveDiagramInFile(nullptr, false);
  }
  // Save, its key and the save question on closing all end here: a failed
  // save is shown, whichever of them asked for it.
  ShowGlobalErrorMessage();
  return saved;
}

// Shared by Open and the diagram merge. Of the dialog's state only the file type is stored here;
// the chosen name goes to the caller and is set only on acceptance.
bool TDocumentCommands::runOpenDialog(const QString& title, const QString& acceptLabel, QString& name) {
  TFileDialogState& state = FileDialogs().Open;
  FileDialogRequest r;
  r.Title = title;
  r.AcceptLabel = acceptLabel;
  r.Filters = OpenDialogFilters();
  r.InitialDir = state.InitialDir;
  r.FileName = state.FileName;
  r.FilterIndex = state.FilterIndex;
  r.DefaultSuffix = QStringLiteral("Dgm");
  r.HelpContext = kOpenHelpContext;
  if (!FileChooser().Run(r)) return false;
  name = r.FileName;
  state.FilterIndex = r.FilterIndex;
  return true;
}

void TDocumentCommands::FileOpenExecute() {
  QString name;
  // The file dialog's Cancel comes before the save question.
  if (!runOpenDialog(kOpenDialogTitle, QString(), name)) return;
  // Refusing here leaves the current document untouched, as nothing has been read yet.
  if (!OKToRemoveDiagram()) return;
  OpenChosenFile(name);
  ShowGlobalErrorMessage();
}

// Does not ask about unsaved changes: callers must have called OKToRemoveDiagram when the file may
// replace the document. The result says whether the file was read, and showing the error message
// is left to the caller too.
bool TDocumentCommands::OpenChosenFile(const QString& FileName) {
  // Not under a job that works on the document (an open may come from the
  // desktop or another copy of the program while one runs).
  if (Doc().JobRunning()) {
    QApplication::beep();
    return false;
  }
  const FileOpenResult opened = OpenFile(FileName);
  // A file of a kind that leaves the document in place needs none of the refreshing below.
  if (!opened.ReplacesDocument) return opened.Read;
  // When the old document was kept, its name and views still hold, so the recent files, the
  // caption and the views are left alone.
  if (!opened.Kept) {
    UpdateMRUList();
    activeDiagramChange();
    MainFormServices().DiagramOrIntersectionsChange(false, false);
  }
  MainFormServices().EnableDiagramButtons();
  return opened.Read;
}

void TDocumentCommands::FileNewExecute() {
  if (!OKToRemoveDiagram()) return;
  CleanAllData(true);
  // The recorded operations belong to the document just cleared and must not be undone in the new
  // one.
  DocumentUndoList().Clear();
  TDiagramRoute* route = AddArterialFrameLink(true, false, true);
  if (!route) {
    // The old file is closed even when no artery is made: the title says so.
    UpdateMRUList();
    MainFormServices().DiagramOrIntersectionsChange(false, false);
    MainFormServices().EnableDiagramButtons();
    return;
  }
  IDocumentCommandHost& h = DocumentCommandServices();
  // Frame height 4 and caption height 23 are fixed here rather than asked of the window, so
  // DockNewDiagramRight takes 54 off the client height.
  h.DockNewDiagram(
      *route, DockNewDiagramRight(route->ArterialParameters.ArterialWide.OrientationOfRight, h.ClientHeight(), 4, 23));
  Doc().IntersectionLinksChanged = true;
  UpdateMRUList();
  activeDiagramChange();
  MainFormServices().DiagramOrIntersectionsChange(false, false);
  MainFormServices().EnableDiagramButtons();
}

// A merge adds to the open document, so there is no question about unsaved changes;
// refreshAfterMerge marks the document as changed instead.
void TDocumentCommands::FileDiagramMergeExecute() {
  QString name;
  if (runOpenDialog(kMergeDiagramsTitle, kMergeButtonLabel, name)) {
    // Stays alive through both the reading and the refresh, until the end of this block.
    SelectCycleDlgScope cycleQuestion;
    ReadUnknownFile(name, false, false);
    refreshAfterMerge();
  }
  MainFormServices().EnableDiagramButtons();
}

void TDocumentCommands::FileTimingPlanMergeExecute() {
  // UpdateActions greys the action without diagrams, but only when its timer runs, so the command
  // checks for itself.
  if (Diagrams().IsEmpty()) return;
  TFileDialogState& state = FileDialogs().MergeTimingPlans;
  FileDialogRequest r;
  r.Title = kMergeTimingPlansTitle;
  r.AcceptLabel = kMergeButtonLabel;
  r.HelpContext = kMergeHelpContext;
  r.Filters = {QString::fromLatin1(FileKind(DgmFile).OpenFilter)};
  r.InitialDir = state.InitialDir;
  r.FileName = state.FileName;
  r.DefaultSuffix = QStringLiteral("Dgm");
  if (FileChooser().Run(r)) {
    // Merging timing plans has its own dialog state, so the name chosen here does not turn up in
    // the Open dialog.
    state.FileName = r.FileName;
    ReadTimingPlanFile(r.FileName);
    refreshAfterMerge();
  }
  MainFormServices().EnableDiagramButtons();
}

// Runs in three steps: choose the file, choose the tables, then import. Cancelling either choice
// leaves the document unchanged and the remembered folder and name as they were.
void TDocumentCommands::FileUTDFMergeExecute() {
  if (Diagrams().IsEmpty()) return;
  FileDialogRequest r;
  r.Title = kMergeUTDFTitle;
  r.AcceptLabel = kMergeButtonLabel;
  r.HelpContext = kUtdfHelpContext;
  r.Filters = {QString::fromLatin1(FileKind(NewUTDFFile).OpenFilter)};
  r.InitialDir = UTDFDialog.InitialDir;
  r.FileName = UTDFDialog.FileName;
  r.DefaultSuffix = QStringLiteral("CSV");
  if (!FileChooser().Run(r)) return;
  // Filled in by the table choice and passed on unchanged to the import.
  int precluded = 0;
  if (!DocumentCommandServices().ChooseUTDFTables(r.FileName, precluded)) {
    MainFormServices().EnableDiagramButtons();
    return;
  }
  bool merged = false;
  // Without a reader the error is only recorded here; merged stays false, so the branch below
  // shows it.
  if (!UtdfServices().Available())
    SetGlobalErrorMsg(QStringLiteral("Cannot merge \"%1\": this build has no UTDF reader.").arg(r.FileName),
                      QStringLiteral("FileUTDFMergeExecute"), kOpenErrorCode, kFileDispatchHelpContext, mtError);
  else
    merged = UtdfServices().ImportNewUTDFFile(r.FileName, false, true, precluded);
  // A merge that was refused changed nothing: the document is not marked.
  if (merged)
    refreshAfterMerge();
  else
    ShowGlobalErrorMessage();
  // Kept after a failed import as well, so the next try starts at the same file. Folder and name
  // are stored apart because the request takes them apart.
  UTDFDialog.InitialDir = QFileInfo(r.FileName).absolutePath();
  UTDFDialog.FileName = QFileInfo(r.FileName).fileName();
  MainFormServices().EnableDiagramButtons();
}

void TDocumentCommands::FileSaveAsExecute() {
  // Nothing to save: no file is written and the document keeps its name.
  if (InSubstantialDiagram()) return;
  // The name is offered without its extension, so that accept() can add the one for the type
  // chosen: elm.csv is offered as elm and can become elm.dgm.
  if (!runSaveDialog(kSaveDialogTitle, saveDialogFolder(), QFileInfo(Doc().DocumentFileName).completeBaseName()))
    return;
  SaveDiagramInFile(nullptr, false);
  ShowGlobalErrorMessage();
}

void TDocumentCommands::FileExtractExecute() {
  TDiagramRoute* route = Diagrams().At(MainFormServices().GetFocusDiagram(false));
  // Without a diagram in focus there is nothing to extract, and no dialog appears.
  if (!route) return;
  if (!runSaveDialog(kExtractDialogTitle, saveDialogFolder(), QString())) return;
  // The links are cut only for the time of writing and restored whether or not the save succeeded.
  // A return added between these calls would leave the open document with its links cut.
  SeverExternalLinks(route);
  SaveDiagramInFile(route, false);
  RestoreExternalLinks(route);
  ShowGlobalErrorMessage();
}

void TDocumentCommands::FileCloseExecute() {
  if (Diagrams().IsEmpty()) return;
  if (!OKToRemoveDiagram()) return;
  // The file name is reset too, so a later Save asks for a name and does not write over the closed
  // file.
  CleanAllData(true);
  MainFormServices().DiagramOrIntersectionsChange(false, false);
  DocumentCommandServices().RestoreOriginalCaption();
  Doc().IntersectionLinksChanged = true;
  MainFormServices().EnableDiagramButtons();
}

void TDocumentCommands::HelpSampleDiagramExecute() {
  // A reference, because FileOpenExecute reads the same state: the sample folder is put in for one
  // run and the copy below restores the user's values.
  TFileDialogState& state = FileDialogs().Open;
  const TFileDialogState saved = state;
  state.InitialDir = MainFormServices().GetSampleFolder();
  state.FileName.clear();
  state.FilterIndex = 1;
  FileOpenExecute();
  // The Open dialog keeps its own folder, name and type.
  state.InitialDir = saved.InitialDir;
  state.FileName = saved.FileName;
  state.FilterIndex = saved.FilterIndex;
}

void TDocumentCommands::MRUItemClick(const QString& FileName) {
  // Asked first, since OpenChosenFile replaces the document without asking. The name comes from
  // the menu, so no dialog is needed.
  if (!OKToRemoveDiagram()) return;
  OpenChosenFile(FileName);
  ShowGlobalErrorMessage();
}

// Only the first file can replace the document; the others are merged into it, whatever their
// kind. Dropping two diagram files opens the first and merges the second.
void TDocumentCommands::RecordDragDrop(const QStringList& Files) {
  if (Doc().JobRunning()) {
    QApplication::beep();
    return;
  }
  bool merged = false;
  for (int i = 0; i < Files.size(); ++i) {
    const QString& file = Files[i];
    if (i == 0 && KindReplacesDocument(file)) {
      // Refusing to give up the document drops the whole list, not just this file.
      if (!OKToRemoveDiagram()) return;
      OpenChosenFile(file);
      ShowGlobalErrorMessage();
      continue;
    }
    // A new scope for each file, ending with its turn in the loop.
    SelectCycleDlgScope cycleQuestion;
    ReadUnknownFile(file, false, false);
    merged = true;
  }
  // One refresh for all merged files: each one re-lays the network out.
  if (merged) {
    ShowGlobalErrorMessage();
    MainFormServices().DiagramOrIntersectionsChange(false, false);
    MainFormServices().EnableDiagramButtons();
  }
}

void TDocumentCommands::PowerSuspending() { DocumentCommandServices().DisconnectGPS(); }

// Called after the document's name may have changed. The supplement keeps the lines of the latest
// run only.
void TDocumentCommands::UpdateMRUList() {
  TReportSupplementList& s = ReportSupplement();
  // Runs backwards because deleting an entry moves the later ones down; going forwards would skip
  // the entry after each one deleted.
  for (int i = s.Count() - 1; i >= 0; --i)
    if (s.Get(i).startsWith(kMRUPrefix)) s.Delete(i);
  s.Add(kMRUPrefix + QStringLiteral("Updating MRUFileList."));
  const QString name = Doc().DocumentFileName;
  if (!isUnnamed(name)) {
    s.Add(kMRUPrefix + QStringLiteral("Adding %1.").arg(name));
    // The commands also work without a list of recent files, in which case only the report lines
    // are written.
    if (mru_) mru_->AddItem(name);
  }
  s.Add(kMRUPrefix + QStringLiteral("Updating MainCaption."));
  // Done for unnamed documents too, so the title does not keep the name of the file before.
  MainFormServices().UpdateMainCaption();
}

// ---------------------------------------------------------------------------
// Actions

namespace {

// Draws a red dot, 9 units wide, in the lower right corner of the 24 by 24 icon. If the base has
// no picture, the dot stands alone on a transparent one.
QIcon dirtyIcon(const QIcon& base) {
  QPixmap pm = base.pixmap(24, 24);
  if (pm.isNull()) pm = QPixmap(24, 24), pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xd0, 0x20, 0x20));
  p.drawEllipse(QRectF(14, 14, 9, 9));
  return QIcon(pm);
}

}  // namespace

// Belongs to the window through the QObject parent and goes with it. The commands are held by
// reference, so they must outlive this object.
DocumentActions::DocumentActions(TDocumentCommands& commands, QWidget* window)
    : QObject(window), commands_(commands), window_(window) {
  QStyle* style = QApplication::style();
  FileNew = MakeAction(this, QStringLiteral("FileNew"), QStringLiteral("&New"), QKeySequence(QStringLiteral("Ctrl+N")));
  FileNew->setIcon(style->standardIcon(QStyle::SP_FileIcon));
  FileOpen =
      MakeAction(this, QStringLiteral("FileOpen"), QStringLiteral("&Open..."), QKeySequence(QStringLiteral("Ctrl+O")));
  FileOpen->setIcon(style->standardIcon(QStyle::SP_DialogOpenButton));
  FileDiagramMerge = MakeAction(this, QStringLiteral("FileDiagramMerge"), QStringLiteral("as New &Diagrams..."));
  FileTimingPlanMerge =
      MakeAction(this, QStringLiteral("FileTimingPlanMerge"), QStringLiteral("as New &Timing Plans..."));
  FileUTDFMerge = MakeAction(this, QStringLiteral("FileUTDFMerge"), QStringLiteral("from &UTDF 2006 file..."));
  FileSave =
      MakeAction(this, QStringLiteral("FileSave"), QStringLiteral("&Save"), QKeySequence(QStringLiteral("Ctrl+S")));
  // Kept without the dot, as the picture from which the marked icon is drawn each time.
  saveIcon_ = style->standardIcon(QStyle::SP_DialogSaveButton);
  FileSave->setIcon(saveIcon_);
  FileSaveAs = MakeAction(this, QStringLiteral("FileSaveAs"), QStringLiteral("Save &As..."),
                          QKeySequence(QStringLiteral("Ctrl+Alt+S")));
  FileExtract = MakeAction(this, QStringLiteral("FileExtract"), QStringLiteral("&Extract..."));
  FileClose = MakeAction(this, QStringLiteral("FileClose"), QStringLiteral("&Close"));
  HelpSampleDiagram = MakeAction(this, QStringLiteral("HelpSampleDiagram"), QStringLiteral("&Sample Diagram File..."));
  EditUndo =
      MakeAction(this, QStringLiteral("EditUndo"), QStringLiteral("&Undo"), QKeySequence(QStringLiteral("Ctrl+Z")));
  EditUndo->setToolTip(QStringLiteral("Undo"));
  EditUndo->setStatusTip(QStringLiteral("Undo the last change"));
  EditUndo->setEnabled(false);

  MergeMenu = new QMenu(QStringLiteral("&Merge"), window);
  MergeMenu->addAction(FileDiagramMerge);
  MergeMenu->addAction(FileTimingPlanMerge);
  MergeMenu->addAction(FileUTDFMerge);
  ReopenMenu = new QMenu(QStringLiteral("&Reopen"), window);
  // The menu is filled each time it opens, so it shows the recent files as they are then and
  // nothing needs to report changes to it.
  connect(ReopenMenu, &QMenu::aboutToShow, this, &DocumentActions::rebuildReopenMenu);
  // The recent files drop down from the tool bar's Open button; the action
  // itself carries no menu, or menus would show Open as a sub-menu.

  connect(FileNew, &QAction::triggered, this, [this] { commands_.FileNewExecute(); });
  connect(FileOpen, &QAction::triggered, this, [this] { commands_.FileOpenExecute(); });
  connect(FileDiagramMerge, &QAction::triggered, this, [this] { commands_.FileDiagramMergeExecute(); });
  connect(FileTimingPlanMerge, &QAction::triggered, this, [this] { commands_.FileTimingPlanMergeExecute(); });
  connect(FileUTDFMerge, &QAction::triggered, this, [this] { commands_.FileUTDFMergeExecute(); });
  connect(FileSave, &QAction::triggered, this, [this] { commands_.FileSaveExecute(); });
  connect(FileSaveAs, &QAction::triggered, this, [this] { commands_.FileSaveAsExecute(); });
  connect(FileExtract, &QAction::triggered, this, [this] { commands_.FileExtractExecute(); });
  connect(FileClose, &QAction::triggered, this, [this] { commands_.FileCloseExecute(); });
  connect(HelpSampleDiagram, &QAction::triggered, this, [this] { commands_.HelpSampleDiagramExecute(); });
  connect(EditUndo, &QAction::triggered, this, [this] {
    // Not under a job that works on the document.
    if (Doc().JobRunning()) {
      // The shortcut works during a job as well, so the refusal must be here; the beep tells the
      // user the key was noticed.
      QApplication::beep();
      return;
    }
    DocumentUndoList().UndoLastOperation();
    MainFormServices().EnableDiagramButtons();
    // Brings the menu text to the next operation at once, without waiting for the timer.
    UpdateActions();
  });

  idle_ = new QTimer(this);
  // The state is polled four times a second, so an action may lag behind the document by up to a
  // quarter second; the commands therefore keep their own checks.
  idle_->setInterval(250);
  connect(idle_, &QTimer::timeout, this, &DocumentActions::UpdateActions);
  idle_->start();
  // Sets the first state now that all the actions exist; the calls in UpdateActions need every one
  // of them.
  UpdateActions();
}

DocumentActions::~DocumentActions() = default;

// A menu or tool bar passed as null is left out. The same action objects go into menus and tool
// bar, so their text, icon and state change together.
void DocumentActions::Populate(QMenu* fileMenu, QMenu* editMenu, QMenu* helpMenu, QToolBar* toolBar) {
  if (fileMenu) {
    fileMenu->addAction(FileNew);
    fileMenu->addAction(FileOpen);
    fileMenu->addMenu(MergeMenu);
    fileMenu->addSeparator();
    fileMenu->addMenu(ReopenMenu);
    fileMenu->addSeparator();
    fileMenu->addAction(FileSave);
    fileMenu->addAction(FileSaveAs);
    fileMenu->addAction(FileExtract);
    fileMenu->addSeparator();
    fileMenu->addAction(FileClose);
  }
  if (editMenu) editMenu->addAction(EditUndo);
  if (helpMenu) helpMenu->addAction(HelpSampleDiagram);
  if (toolBar) {
    toolBar->addAction(FileNew);
    toolBar->addAction(FileOpen);
    // The tool bar makes the button when the action is added, so it can be looked up only after
    // that. With this popup mode the arrow opens the recent files while the button itself still
    // runs Open.
    if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(FileOpen))) {
      button->setMenu(ReopenMenu);
      button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    toolBar->addAction(FileSave);
  }
  // Shortcuts work wherever the focus is in the main window.
  if (window_)
    for (QAction* a : {FileNew, FileOpen, FileSave, FileSaveAs, EditUndo})
      if (!window_->actions().contains(a)) window_->addAction(a);
}

void DocumentActions::rebuildReopenMenu() {
  // Clearing also deletes the entries the menu owns, along with their connections, so repeated
  // opening does not pile them up.
  ReopenMenu->clear();
  TMRUFileList* mru = commands_.MRU();
  if (!mru) return;
  const QFontMetrics metrics(ReopenMenu->font());
  for (const QString& file : mru->Items()) {
    // The caption may be shortened; the tool tip and the click use the full path. The click
    // handler holds its own copy, since the list can change after the menu is built.
    QAction* a = ReopenMenu->addAction(LiteralMnemonicText(TMRUFileList::ShortenedCaption(file, metrics)));
    a->setToolTip(file);
    connect(a, &QAction::triggered, this, [this, file] { commands_.MRUItemClick(file); });
  }
}

void DocumentActions::UpdateActions() {
  const bool dirty = !Doc().DocumentSaved;
  // Runs on every timer tick, so the icon is drawn anew only when the state changes. saveDirty_
  // must match the icon being shown.
  if (dirty != saveDirty_) {
    saveDirty_ = dirty;
    FileSave->setIcon(dirty ? dirtyIcon(saveIcon_) : saveIcon_);
  }
  // Merging needs a diagram to merge into and extracting one to take out, so these four follow the
  // same condition.
  const bool hasDiagrams = !Diagrams().IsEmpty();
  FileDiagramMerge->setEnabled(hasDiagrams);
  FileTimingPlanMerge->setEnabled(hasDiagrams);
  FileUTDFMerge->setEnabled(hasDiagrams);
  FileExtract->setEnabled(hasDiagrams);
  // "&Undo " and the newest operation's caption; "&Undo " alone, greyed, on an
  // empty list.
  EditUndo->setEnabled(DocumentUndoList().MenuEnabled());
  EditUndo->setText(DocumentUndoList().MenuCaption());
}

// Keeps the dot if the document has unsaved changes, which UpdateActions would not redraw until
// the state changed.
void DocumentActions::SetSaveIcon(const QIcon& icon) {
  saveIcon_ = icon;
  FileSave->setIcon(saveDirty_ ? dirtyIcon(saveIcon_) : saveIcon_);
}

// The target's events pass through eventFilter of this object, so the widget needs no drop code of
// its own.
void DocumentActions::AcceptDrops(QWidget* target) {
  if (!target) return;
  target->setAcceptDrops(true);
  target->installEventFilter(this);
}

bool DocumentActions::eventFilter(QObject* watched, QEvent* event) {
  // Any URL is let in at this stage; whether it is a local file is decided at the drop.
  if (event->type() == QEvent::DragEnter) {
    auto* e = static_cast<QDragEnterEvent*>(event);
    if (e->mimeData()->hasUrls()) {
      e->acceptProposedAction();
      return true;
    }
  } else if (event->type() == QEvent::Drop) {
    auto* e = static_cast<QDropEvent*>(event);
    QStringList files;
    for (const QUrl& url : e->mimeData()->urls())
      if (url.isLocalFile()) files << url.toLocalFile();  // full paths, never cut short
    // A drop without local files goes on to the usual handling. The accepted one ends here, so the
    // widget does not handle it as well.
    if (!files.isEmpty()) {
      e->acceptProposedAction();
      // Out of the drop handler: the open may ask questions.
      QTimer::singleShot(0, this, [this, files] { commands_.RecordDragDrop(files); });
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

// The name becomes the object name, by which Qt can find the action again. The parent owns the
// action, and an empty key leaves it without a shortcut.
QAction* MakeAction(QObject* parent, const QString& name, const QString& text, const QKeySequence& key) {
  auto* a = new QAction(text, parent);
  a->setObjectName(name);
  if (!key.isEmpty()) a->setShortcut(key);
  return a;
}
