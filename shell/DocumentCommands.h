#pragma once
// The commands of the File menu that replace, extend, save or close the
// document (New, Open, the three merges, Save, Save As, Extract, Close, the
// sample diagram), the recent-file list with its crash-report breadcrumbs,
// and files dropped on the main window.
//
// TDocumentCommands holds the command flows and is driven without windows:
// file dialogs go through an injectable FileChooser(), questions through the
// message sink, files are opened by the documents library's one open routine
// (which clears the document through the main window's services), and what
// else belongs to the main window (docking a new diagram, the active view)
// goes through the installed IDocumentCommandHost.
// DocumentActions makes the QActions of these commands for the main window's
// File and Edit menus and its tool bar, and takes dropped files.
#include <QIcon>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <span>

#include "appbase/IntersectionRecords.h"
#include "documents/FileKinds.h"
#include "documents/UndoList.h"

class QAction;
class QMenu;
class QToolBar;

// A command action named for tests and the command table.
QAction* MakeAction(QObject* parent, const QString& name, const QString& text, const QKeySequence& key = {});
class QWidget;
class QTimer;
class TDiagramRoute;
class TMRUFileList;

// ---------------------------------------------------------------------------
// Crash-report breadcrumbs

// The program-wide list of lines a crash report prints after the thread
// list. Writers tag their lines with a prefix and remove their own earlier
// lines before adding new ones.
class TReportSupplementList : public UserReportSupplement {
 public:
  int Count() const override { return lines_.size(); }
  QString Get(int index) const override { return lines_.value(index); }
  void Delete(int index) override {
    if (index >= 0 && index < lines_.size()) lines_.removeAt(index);
  }
  void Add(const QString& line) override { lines_.append(line); }
  const QStringList& Lines() const { return lines_; }
  void Clear() { lines_.clear(); }

 private:
  QStringList lines_;
};
TReportSupplementList& ReportSupplement();

// ---------------------------------------------------------------------------
// File dialogs

struct FileDialogRequest {
  bool Save = false;  // a Save dialog (asks before overwriting)
  QString Title;
  QStringList Filters;  // "Name (*.ext;*.ext2)"
  int FilterIndex = 1;  // 1-based; the chosen one on return
  QString InitialDir;
  QString FileName;       // proposed name; the chosen full name on return
  QString DefaultSuffix;  // without the dot
  QString AcceptLabel;    // empty: the dialog's own
  // An Open dialog that takes several files: FileNames receives them all
  // (FileName the first).
  bool MultipleFiles = false;
  QStringList FileNames;
  // The page F1 opens; 0: that of the window the dialog belongs to.
  int HelpContext = 0;
};

// Runs a file dialog; true on OK with FileName and FilterIndex filled in.
class IFileChooser {
 public:
  virtual ~IFileChooser() = default;
  virtual bool Run(FileDialogRequest& request) = 0;
};
// The chooser in use: the Qt dialog unless one is installed.
IFileChooser& FileChooser();
// Installs a chooser (not owned); nullptr restores the Qt dialog.
void SetFileChooser(IFileChooser* chooser);

// The pages F1 opens in the file dialogs of the File menu.
inline constexpr int kOpenHelpContext = 82;
inline constexpr int kSaveAsHelpContext = 85;
inline constexpr int kMergeHelpContext = 89;
// File > Save and its questions.
inline constexpr int kSaveHelpContext = 83;

// The dialogs' titles and file types.
inline const QString kOpenDialogTitle = QStringLiteral("Open Diagram File");
inline const QString kSaveDialogTitle = QStringLiteral("Save Diagram File");
inline const QString kMergeDiagramsTitle = QStringLiteral("Merge Diagram File as new Diagrams");
inline const QString kMergeTimingPlansTitle = QStringLiteral("Merge Diagram File as new Timing Plans");
inline const QString kMergeUTDFTitle = QStringLiteral("Merge UTDF 2006 File");
inline const QString kExtractDialogTitle = QStringLiteral("Save Selected Arterial Timings Diagram");
inline const QString kMergeButtonLabel = QStringLiteral("Merge");
QStringList OpenDialogFilters();
// The same over a table of kinds: one entry per place in place order, places
// no kind takes skipped.
QStringList OpenDialogFilters(std::span<const FileKindRow> rows);
QStringList SaveDialogFilters();

// ---------------------------------------------------------------------------

// False for the kinds read into the open document instead of replacing it.
bool KindReplacesDocument(const QString& FileName);

// The New command docks its diagram in the right panel (true) when the
// artery runs north-south or the main window is short, else at the bottom.
bool DockNewDiagramRight(ArtOrientationIndex orientationOfRight, int clientHeight, int sizingFrameHeight,
                         int captionHeight);

// What the commands need of the main window. The defaults answer for a
// program without one, with the effect stated.
class IDocumentCommandHost {
 public:
  virtual ~IDocumentCommandHost() = default;
  // The main window's active view became the active diagram. Default: nothing.
  virtual void ActiveDiagramChange() {}
  // Docks the new diagram's window (right panel or bottom), brings it to the
  // front and shows the auxiliary views on the other side. Default: nothing.
  virtual void DockNewDiagram(TDiagramRoute& /*route*/, bool /*rightPanel*/) {}
  // The "Merge Selected UTDF Data" dialog for a file: false on Cancel, else
  // the tables left out. Default: every table is merged.
  virtual bool ChooseUTDFTables(const QString& /*fileName*/, int& /*tablesPrecluded*/) { return true; }
  // The main window's caption back to its original text (Close).
  virtual void RestoreOriginalCaption() {}
  // The GPS receiver is disconnected before the machine sleeps.
  virtual void DisconnectGPS() {}
  // Main window client height for the docking rule.
  virtual int ClientHeight() const { return 0; }
};
// The installed host; a host that does nothing until one is installed.
IDocumentCommandHost& DocumentCommandServices();
// Installs a host (not owned); nullptr restores the one that does nothing.
void SetDocumentCommandServices(IDocumentCommandHost* host);

class TDocumentCommands {
 public:
  // mru: the main window's recent-file list (not owned; nullptr: none).
  explicit TDocumentCommands(TMRUFileList* mru = nullptr);

  // Save: under the document's name, or through the Save dialog for an
  // unnamed one. True when saved or nothing needs saving.
  bool SaveDiagram();
  // Asks the main window whether the document may go.
  bool OKToRemoveDiagram();
  void CleanAllData(bool ResetFileName);

  void FileOpenExecute();
  // Opens a file whose name is already chosen (command line, File Open,
  // recent-file entry, dropped file) through the one open routine, and shows
  // the outcome: recent files, caption, views, commands. The caller has asked
  // OKToRemoveDiagram and shows the errors left in the store. True when read.
  bool OpenChosenFile(const QString& FileName);
  void FileNewExecute();
  void FileDiagramMergeExecute();
  void FileTimingPlanMergeExecute();
  void FileUTDFMergeExecute();
  bool FileSaveExecute() { return SaveDiagram(); }
  void FileSaveAsExecute();
  void FileExtractExecute();
  void FileCloseExecute();
  void HelpSampleDiagramExecute();
  void MRUItemClick(const QString& FileName);
  // Files dropped on the main window, in the order given.
  void RecordDragDrop(const QStringList& Files);
  // Machine going to sleep (power events layer).
  void PowerSuspending();

  // Breadcrumbs, the document in front of the recent files, the caption.
  void UpdateMRUList();

  TMRUFileList* MRU() const { return mru_; }
  // The UTDF merge dialog's folder and file name (the other dialogs keep
  // theirs in FileDialogs()).
  struct UTDFDialogState {
    QString InitialDir;
    QString FileName;
  } UTDFDialog;

 private:
  bool runOpenDialog(const QString& title, const QString& acceptLabel, QString& name);

  TMRUFileList* mru_;
};

// The commands in use by the program (nullptr until the main window made them).
TDocumentCommands* DocumentCommands();
void SetDocumentCommands(TDocumentCommands* commands);

// ---------------------------------------------------------------------------
// Actions

class TUndoList;

class DocumentActions : public QObject {
  Q_OBJECT
 public:
  // window: the main window (dialog parent, drop target).
  DocumentActions(TDocumentCommands& commands, QWidget* window);
  ~DocumentActions() override;

  QAction* FileNew;
  QAction* FileOpen;
  QAction* FileDiagramMerge;
  QAction* FileTimingPlanMerge;
  QAction* FileUTDFMerge;
  QAction* FileSave;
  QAction* FileSaveAs;
  QAction* FileExtract;
  QAction* FileClose;
  QAction* HelpSampleDiagram;
  QAction* EditUndo;
  QMenu* MergeMenu;
  QMenu* ReopenMenu;

  // File menu with "&Merge" and "&Reopen", Undo in the Edit menu, the sample
  // command in the Help menu (each may be nullptr), and New, Open (with the
  // recent files) and Save on the tool bar.
  void Populate(QMenu* fileMenu, QMenu* editMenu, QMenu* helpMenu, QToolBar* toolBar);
  // The window takes dropped files.
  void AcceptDrops(QWidget* target);
  // The Save image, the Undo caption and the enabled states (run while idle).
  void UpdateActions();
  bool SaveShowsDirty() const { return saveDirty_; }
  // The Save image without unsaved changes (the style's until set).
  void SetSaveIcon(const QIcon& icon);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildReopenMenu();

  TDocumentCommands& commands_;
  QWidget* window_;
  QTimer* idle_;
  bool saveDirty_ = false;
  QIcon saveIcon_;
};
