#pragma once
// The main window's command set as one table: each command's id, name,
// caption, shortcut, hint, image, place in the menus and on the tool bar and
// help context. The rows are data; what a command does, whether it is
// enabled and whether it is checked are answered per id by the functions
// below. The menus and the tool bar are built from the table, and one timer
// applies every enabling rule while the program runs.
//
// A command either has its routine here (RunCommand), or is carried by the
// action its command set already made (the document and edit commands):
// that action keeps its routine, and the table places it, gives it its image
// and applies its enabling rule.
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QString>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class TCorvantaMainForm;

// One per row of CommandTable(), in the table's order; named as the row's
// action.
enum class TCommandId : int {
  // File
  FileNew,
  FileOpen,
  FileDiagramMerge,
  FileTimingPlanMerge,
  FileUTDFMerge,
  FileReopen,
  FileSave,
  FileSaveAs,
  FileExtract,
  FileUTDFTransfer,
  FileClose,
  FilePrint,
  FilePrintSetup,
  FileExit,
  // Edit
  EditUndo,
  EditCutDiagram,
  EditCutIntersection,
  EditCopyDiagram,
  EditCopyIntersection,
  EditCopyTemplate,
  EditCopyGeoCoordinatesTextTable,
  EditCopyGeoCoordinatesGpx,
  EditCopyGeoCoordinatesKml,
  EditPaste,
  EditPreviousPageAction,
  EditNextPageAction,
  EditLinkIntersections,
  EditLinkCommonIDs,
  EditSplitDiagramAction,
  // View
  ViewNetworkParameters,
  ViewDiagramParameters,
  ViewOutline,
  ViewNetwork,
  ViewPlots,
  ViewTimingPlanTableReportAction,
  ViewReport,
  ViewTTandDReport,
  ViewIntersectionParameters,
  ViewToolbar,
  ViewStatusBar,
  ViewHints,
  ViewTripLogBalloonHints,
  ViewCycleTimer,
  ViewGPS,
  ViewOptions,
  // Tool bar only
  ToggleGPSConnection,
  StartLoggingAction,
  ToggleSpeechRecognition,
  // The diagram pop-up's trip-log commands
  ViewTripLogPropertiesAction,
  ViewTripLogDetailsAction,
  EditCopyTripLogAsKMLAction,
  EditCopyTripLogAsGPXAction,
  EditCopyTripLogStopsAsKMLAction,
  ViewTripLogPlaybackAction,
  EditHideTripLogAction,
  EditShowOnlyTripLogAction,
  EditShowTripLogPointsAction,
  EditDeleteTripLogPointAction,
  EditDeleteTripLogRunAction,
  EditEnableOnlyTripLogRunAction,
  EditSplitTripLogAction,
  // Template
  TemplateApplyOne,
  TemplateApplyAll,
  TemplateSave,
  // Optimize
  OptimizeOffsetsAction,
  OptimizeFineTuneAction,
  OptimizePlanTransitionAction,
  OptimizeShiftOffsetsAction,
  OptimizeLockTimingsAction,
  // Window
  WindowDockArrange,
  WindowRefresh,
  // Help
  HelpContents,
  HelpCommands,
  HelpFrequentQuestions,
  HelpUsersManualAction,
  HelpSampleDiagram,
  LessonaryAction,
  HelpCheckVersionAction,
  HelpHomePage,
  HelpUserForums,
  HelpAbout1,
  // Tool bar and keyboard only
  EditToggleDgmType,
  EditNextTimingPlanAction,
  EditPreviousTimingPlanAction,
  NextIntersectNorthAction,
  NextIntersectSouthAction,
  NextIntersectEastAction,
  NextIntersectWestAction,
  // The diagram pop-up's parent items, by their keys
  PhaseSequenceKey,
  SideStreetPhaseKey,
  CycleLengthKey,
  OffsetReferenceKey,
  ForwardBandOrQueueKey,
  ReverseBandOrQueueKey,
  Count
};
inline constexpr int kCommandIdCount = int(TCommandId::Count);

enum class TMenuPlace { None, File, Edit, View, Template, Optimize, Window, Help };
// Where a command's shortcut is live: anywhere in the main window, or only
// while a diagram window is the active view (the diagram pop-up's keys).
enum class TShortcutContext { MainWindow, DiagramWindow };

struct TCommandRow {
  TCommandId Id = TCommandId::Count;
  QString Name;      // the action's object name
  QString Caption;   // "&" marks the accelerator
  QString Shortcut;  // portable key text; empty: none
  QString Hint;      // "tool tip|status-bar text"; empty: the caption
  QString Image;     // file name under ":/icons/"; empty: none
  TMenuPlace Menu = TMenuPlace::None;
  QString SubMenu;  // title of the sub-menu it sits in; empty: the menu itself
  bool SeparatorBefore = false;
  int ToolBarGroup = -1;  // tool-bar group (separated from the next); -1: not on the tool bar
  int HelpContext = 0;
  TShortcutContext Context = TShortcutContext::MainWindow;
  bool Checkable = false;
  // The image while checked (a file under ":/icons/"); empty: Image either way.
  QString CheckedImage;
};

// Every command shown, in menu order within each menu; row i has id i.
const std::vector<TCommandRow>& CommandTable();

// Who carries a command out: RunCommand on an action the table makes, or the
// action its command set made. Unhandled: an id without a routine (a value
// outside the enumeration).
enum class TCommandRoutine { Unhandled, Own, CommandSetAction };
TCommandRoutine CommandRoutine(TCommandId id);
// Runs a command of the table's own; false, running nothing, for a command
// its command set's action carries.
bool RunCommand(TCorvantaMainForm& form, TCommandId id);
// The action a command set made for the command; nullptr for a command of
// the table's own, or while its command set is not there.
QAction* ExistingCommandAction(TCorvantaMainForm& form, TCommandId id);
// Whether the command is enabled in the window's present state.
bool CommandEnabled(TCorvantaMainForm& form, TCommandId id);
// The check mark of a checkable command; none where the action keeps its own
// (the GPS tracking and logging switches).
std::optional<bool> CommandChecked(TCorvantaMainForm& form, TCommandId id);
// The menus in menu-bar order with their titles.
QString MenuTitle(TMenuPlace menu);
// The tool tip and status-bar text of a hint.
QString HintToolTip(const TCommandRow& row);
QString HintStatusText(const TCommandRow& row);

class TMainCommands : public QObject {
  Q_OBJECT
 public:
  explicit TMainCommands(TCorvantaMainForm& form);

  // Makes or takes each row's action and fills the menu bar and the tool bar
  // (the stored layout; the main window's own widgets on it are found by
  // their names "TimingPlanButton", "ScaleLabel" and "ScaleBox").
  void Build(QMenuBar* menuBar, QToolBar* toolBar);
  // Puts the named items on the tool bar in this order (see ToolBarLayout.h).
  void ApplyToolBarLayout(const QStringList& layout);
  // The customizing dialog; OK applies and stores the layout.
  void CustomizeToolBar();
  // Applies every enabling rule and check mark (every 150 ms).
  void UpdateActions();
  // The action of a row; nullptr for an unknown name.
  QAction* Action(const QString& name) const;
  const std::vector<std::pair<const TCommandRow*, QAction*>>& Actions() const { return actions_; }
  QMenu* Menu(TMenuPlace place) const;
  // The "&Hints" switch applied to the tool bar.
  void ApplyShowHints();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool isInMainWindow(QObject* object) const;

  TCorvantaMainForm& form_;
  std::vector<std::pair<const TCommandRow*, QAction*>> actions_;
  std::vector<std::pair<TMenuPlace, QMenu*>> menus_;
  QToolBar* toolBar_ = nullptr;
  std::vector<std::pair<QString, QAction*>> toolBarWidgets_;
  QMenu* reportsMenu_ = nullptr;
  QSet<QObject*> toolBarButtons_;
  bool showHints_ = true;
};
