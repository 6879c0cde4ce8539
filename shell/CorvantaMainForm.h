#pragma once
// The main window: an ordinary top-level window whose dock areas hold every
// view. Diagram windows, the network view, the outline and the GPS view are
// QDockWidgets, docked as tab pages or floating, never MDI children; the
// central widget stays empty.
#include <QDockWidget>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

#include "model/ShellServices.h"
#include "shell/ActiveViews.h"
#include "shell/CommandEnabling.h"
#include "shell/MRUFileList.h"

class QAction;
class QLabel;
class QProxyStyle;
class QMenu;
class QToolBar;
class QToolButton;
class FileLockPromptDialogs;
class ScrollableWarningPresenter;
class TDiagramForm;
class TDiagramRoute;
struct DockPlace;
class TLoadingParserShell;
class TUndoList;
class TZoomComboBox;

// ---------------------------------------------------------------------------
// Placement rules of the default layout, kept free of windows.

// (client height - 2 frame - 2 caption) div 3 < 410.
bool IsShortMainWindow(int clientHeight, int sizingFrameHeight, int captionHeight);

// Left when the network is at least as tall as wide or the window is short, else top.
Qt::DockWidgetArea AuxiliaryViewsSide(double networkWidthFeet, double networkHeightFeet, bool shortMainWindow);
Qt::DockWidgetArea OppositeSide(Qt::DockWidgetArea side);

// One diagram window as the default layout sees it.
struct DiagramDockCandidate {
  QDockWidget* Window = nullptr;
  int IntCount = 0;  // intersections of its artery (TDgmLength)
  bool Visible = false;
  bool Minimized = false;
  bool Maximized = false;
  int StoredWindowState = 0;  // 2 = maximized
  int StoredDockState = 0;
};
struct DiagramDockChoice {
  std::vector<int> Visible;  // indexes into the candidates, in docking order
  std::vector<int> Hidden;
  int Front = -1;  // the window to bring to the front; -1: the last visible
};
// At most kMaxVisibleDockedDiagrams stay visible (the ones with most
// intersections); an empty visible list takes all hidden windows; with
// RetainVisibility the lists stay as they are.
inline constexpr int kMaxVisibleDockedDiagrams = 6;
DiagramDockChoice ChooseDiagramDocking(const std::vector<DiagramDockCandidate>& c, bool RetainVisibility);

// ---------------------------------------------------------------------------

class TCorvantaMainForm : public QMainWindow, public IMainFormServices {
  Q_OBJECT
 public:
  explicit TCorvantaMainForm(const QString& exeFolder, QWidget* parent = nullptr);
  ~TCorvantaMainForm() override;

  // IMainFormServices
  void UpdateMainCaption() override;
  void UpdateMRUList() override;
  void EnableDiagramButtons() override;
  void EnableIntersectionButtons(bool Enable) override;
  void EnableGeoCoordinatesCopying(bool Enable) override;
  void DiagramOrIntersectionsChange(bool DeletingOneItem, bool PreserveNodeExpansions) override;
  void SwitchToTimingPlan(int NewPlan, bool MakeUndoOperation) override;
  bool OKToRemoveDiagram() override;
  int GetFocusDiagram(bool NilOK) override;
  int GetZoomIndex(bool ScaleToFit, int ScalingFactor) override;
  void GetScaleFactor(int ScaleIndex, bool& ScaleToFit, int& ScalingFactor) override;
  void SetPositionStatusText(const QString& XPosText, const QString& YPosText) override;
  QString GetSampleFolder() override;

  // Opens a file as the document, or into it for the kinds that are read
  // into the open document: the document commands' open (the command line's
  // file). Errors stay in the store. True when read.
  bool OpenDocumentFile(const QString& FileName);

  // The window of a diagram; nullptr when it has none.
  static TDiagramForm* DiagramWindowOf(const TDiagramRoute* Route);
  // Makes the window of a new diagram; a promptly visible one is docked
  // beside the other diagrams and shown.
  TDiagramForm* CreateDiagramWindow(TDiagramRoute& Route, int Index, bool PromptlyVisible);

  // A command's actions follow its enabled state (the actions belong to
  // the command handlers).
  void BindCommand(TCommand Command, QAction* Action);
  // The clipboard's formats were read again (also on every change).
  void RefreshClipboardFlags();

  // Empties the document; tolerates views that are already gone.
  void CleanAllData(bool ResetFileName) override;

  // Docking.
  void BringToFore(QWidget* AForm);
  void AddAsTabDockPage(QDockWidget* ExistingForm, QDockWidget* NewPageForm);
  // The docking layout as a diagram file keeps it, with the tab each group
  // shows; and the windows of the diagrams at Indexes put back where such a
  // text places them (an undo that brings windows back).
  QString DockLayoutText();
  void RestoreDiagramWindowPlaces(const QString& Layout, const std::vector<int>& Indexes);
  // Opens the network view again at its place in Layout (DockLayoutText),
  // when it had one there and is closed now.
  void ReopenNetworkView(const QString& Layout);
  void ShowAuxiliaryViewsDocked(Qt::DockWidgetArea DocPanelAlign, bool ForceDock);
  // The pages the user brought to the front of their tab groups by a click
  // on their tabs (or that a file read put there), the latest last. A saved
  // layout keeps these in front, not a page a command raised.
  std::vector<QDockWidget*> ChosenFronts() const;
  void FrontChosen(QDockWidget* Page);
  void ForgetChosenFronts();
  // File > New: the new diagram's window fills the panel on side with two
  // thirds of the window, the auxiliary views the third opposite, as on a
  // fresh start.
  void DockNewDiagramWindow(QDockWidget* Window, Qt::DockWidgetArea Side);
  void DefaultDesktopDocking(int FirstDgmToDockIndex, bool RetainVisibility);
  // The same for the given diagram windows and network extent (width and
  // height in feet); DockViews docks the auxiliary views anew.
  void DefaultDesktopDocking(const std::vector<DiagramDockCandidate>& DiagramWindows, QSizeF NetworkFeet,
                             bool DockViews, bool RetainVisibility);
  // The side of the auxiliary views by the network's extent and the window's height.
  Qt::DockWidgetArea DefaultAuxiliaryViewsSide() const;
  bool IsShortMainWindow() const;
  // "Network &View...": shows the network view, docked beside the
  // diagrams when it is new.
  void ViewNetworkClick();

  const QString ExeFolder;
  QString HelpFile;
  QString OriginalCaption;
  QString DefaultFolder;  // where the Open, Save and merge dialogs start
  TMRUFileList MRUFileList;
  // The Undo command's caption and state as the undo list reports them.
  QString UndoCommandCaption;
  bool UndoCommandEnabled = false;

  ActiveViews Views;
  TimingPlanSwitcher PlanSwitcher;
  TCommandStates Commands;
  TClipboardFlags ClipboardFlags;

  QToolBar* MainToolBar = nullptr;
  QAction* ViewNetwork = nullptr;  // "Network &View..."
  // The File menu's commands and their actions (File, Edit and Help menus,
  // the file tool bar, dropped files).
  std::unique_ptr<class TDocumentCommands> DocumentCommandSet;
  class DocumentActions* FileActions = nullptr;
  // The Edit menu's network commands (cut, copy, paste, link, split, shift).
  class EditActions* EditCommandSet = nullptr;
  // The command table's actions, menus and tool bar; the diagram pop-up menu.
  class TMainCommands* CommandSet = nullptr;
  class TDiagramPopupMenu* DiagramPopup = nullptr;
  QLabel* ScaleLabel = nullptr;
  TZoomComboBox* ScaleBox = nullptr;
  QToolButton* TimingPlanButton = nullptr;  // "Choose Timing Plan"
  QMenu* TimingPlanPopupMenu = nullptr;
  QLabel* StatusPanels[3] = {};
  std::unique_ptr<TRichEditPopupMenu> RichEditPopupMenu;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // The tab bars of docked windows show their titles as written.
  void childEvent(QChildEvent* event) override;

 private:
  // A new diagram window shown beside the docked ones.
  void dockBesideDiagramWindows(TDiagramForm* Window);
  // Window put back at Place, one of Places (a dock layout text's).
  void restoreDockPlace(const std::vector<DockPlace>& Places, const DockPlace& Place, QDockWidget* Window);
  // Command states and the views listing diagrams follow the notices of the
  // libraries below.
  void listenForCommandStates();
  void DefaultTabDockDiagrams(const std::vector<DiagramDockCandidate>& c, Qt::DockWidgetArea Side,
                              bool RetainVisibility);
  QProxyStyle* tabTextStyle_ = nullptr;
  void dockInto(QDockWidget* dock, Qt::DockWidgetArea side);
  // Sizes the panel on side to numerator thirds of the window; both panels
  // are sized together once the window has its size.
  void sizePanel(QDockWidget* dock, Qt::DockWidgetArea side, int numerator);
  void applyPanelSizes();
  struct PanelSize {
    QPointer<QDockWidget> Dock;
    Qt::DockWidgetArea Side;
    int Numerator;
  };
  std::vector<PanelSize> pendingPanelSizes_;
  std::vector<QPointer<QDockWidget>> chosenFronts_;
  bool inDefaultDocking_ = false;
  void installServices();
  void installNetworkView();
  void installDocumentCommands();
  void uninstallServices();
  void applyCommands();
  std::vector<DiagramDockCandidate> diagramWindows(int first) const;
  IActiveView* focusedView() const;

  bool enablingDiagramButtons_ = false;
  std::vector<std::pair<TCommand, QAction*>> boundCommands_;
  std::unique_ptr<ScrollableWarningPresenter> scrollableWarning_;
  std::unique_ptr<FileLockPromptDialogs> lockPrompts_;
  std::unique_ptr<TLoadingParserShell> loadingShell_;
  std::unique_ptr<class TMainWindowHosts> hosts_;
  friend class TMainWindowHosts;
};

// The one main window while it exists; cleared first when it goes.
extern TCorvantaMainForm* CorvantaMainForm;

// The sample folder beside the program ("<exe>/Samples/").
QString SampleFolder(const QString& exeFolder);
// The folder the file dialogs start in: the first recent file's folder that
// lies outside the sample folder, else `documents`.
QString DefaultFolderFromMRU(const QStringList& mruItems, const QString& sampleFolder, const QString& documents);
