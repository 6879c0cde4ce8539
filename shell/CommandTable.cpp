/*
 * Keeps the main window's commands as one table of rows and turns them into actions, menus,
 * tool-bar buttons, shortcuts and hints. TMainCommands::Build walks the table once, taking over
 * actions that command sets already made and creating the rest, whose triggers reach RunCommand by
 * id. Afterwards UpdateActions keeps applying CommandEnabled and CommandChecked to those actions,
 * on a timer and at moments that cannot wait for it. The command sets must exist before Build
 * runs, and rows must stand in TCommandId order, because a row is looked up with its id as the
 * index.
 */
#include "shell/CommandTable.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointer>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <optional>

#include "appbase/PreferenceRecords.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "documents/ViewInterfaces.h"
#include "gps/GPSSession.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "network/windows/ShiftOffsetsForm.h"
#include "shell/AboutBox.h"
#include "shell/CoordinateCommands.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DiagramPopupRules.h"
#include "shell/DocumentCommands.h"
#include "shell/EditCommands.h"
#include "shell/GPSTripList.h"
#include "shell/GPSCommands.h"
#include "shell/HelpCommands.h"
#include "shell/OptimizeCommands.h"
#include "shell/OptionsDlg.h"
#include "shell/OutlineSetup.h"
#include "shell/PrintCommands.h"
#include "shell/TTandDReportCommand.h"
#include "shell/TemplateCommands.h"
#include "shell/ToolBarLayout.h"
#include "platform/Help.h"
#include "platform/widgets/HelpWindow.h"
#include "appbase/ChangeNotifier.h"
#include "shell/TripLogPlayer.h"
#include "shell/TripLogPlotCommand.h"
#include "shell/TripLogPopupCommands.h"
#include "shell/TutorialBridge.h"
#include "shell/UpdateCheck.h"
#include "shell/UtdfSetup.h"
#include "shell/VoDataModule.h"
#include "shell/VoiceControl.h"
#include "triplog/TripLogCollection.h"

namespace {

// The form parameter is not used: the diagrams are reached through the global Diagrams(), so the
// answer does not depend on which view is active.
bool hasDiagrams(TCorvantaMainForm&) { return !Diagrams().IsEmpty(); }

// A cross-cast from the active view to its paging interface. The result is null both when there is
// no active view and when the active view has no pages, so callers need a single test.
IPageDividable* activePages(TCorvantaMainForm& f) {
  return dynamic_cast<IPageDividable*>(f.Views.GetActiveTopControl());
}

// Moves the active view by step pages, counting from 0. With 3 pages, step 1 from page 2 gives 3,
// which fails the test against the count, and step -1 from page 0 gives -1; in both cases the page
// stays as it is. The buttons are recomputed either way, so that Previous Page and Next Page match
// the page now shown.
void turnPage(TCorvantaMainForm& f, int step) {
  IPageDividable* pages = activePages(f);
  if (!pages) return;
  const int page = pages->GetPage() + step;
  if (page >= 0 && page < pages->GetPageCount()) pages->SetPage(page, true);
  f.EnableDiagramButtons();
}

// The active diagram window in the "intersection" state with a selection.
bool diagramEditing(TCorvantaMainForm& f) {
  // The window and the route come from two separate questions to Views, so they are also compared
  // with each other: the selection state belongs to the window and the selected list to the route,
  // and the two mean something together only when the window shows that route.
  auto* w = dynamic_cast<TDiagramForm*>(f.Views.ActiveDiagramWindow());
  TDiagramRoute* route = f.Views.ActiveDiagram();
  return w && route && w->Route() == route && w->SelectionState() == SSIntersection &&
         !route->SelectedIntersects.empty();
}

// Redraws the active view. A diagram window is painted with nothing selected and then gets its
// selection back; another view that is a widget is only asked to update, which Qt does when
// control returns to the event loop. Without an active view both casts give null and nothing
// happens.
void refreshActiveView(TCorvantaMainForm& f) {
  IActiveView* view = f.Views.GetActiveTopControl();
  if (auto* w = dynamic_cast<TDiagramForm*>(view)) {
    const SelectionStateIndex state = w->SelectionState();
    TDiagramRoute* route = w->Route();
    // A copy, not a reference: it has to outlast the change to SSNothing below, whatever that does
    // to the route's own list.
    const std::vector<IntersectionLink*> selected =
        route ? route->SelectedIntersects : std::vector<IntersectionLink*>();
    w->SetSelectionState(SSNothing);
    w->RedrawDiagram();
    w->PaintNow();
    // The list goes back before the state, so that the window enters its former state with the
    // selected intersections already in place. Reversing the two would set a selection state over
    // whatever list the unselected painting left behind.
    if (route) route->SelectedIntersects = selected;
    w->SetSelectionState(state);
  } else if (auto* widget = dynamic_cast<QWidget*>(view)) {
    widget->update();
  }
}

// Builds the rows in their final order. That order carries meaning three times over: a row's
// position must equal its TCommandId value, because ExistingCommandAction indexes the table by id;
// items appear in a menu in row order; and rows of one sub-menu must be neighbours within their
// menu, or Build makes a second sub-menu with the same title. A new command therefore needs its
// row at the place of its id.
std::vector<TCommandRow> makeCommandTable() {
  std::vector<TCommandRow> t;
  // Appends a row and returns a reference to it inside the vector. The next push_back may move the
  // storage, so a reference is good only until the next call; the braces around each row below
  // keep it from being used any longer.
  auto row = [&t](TCommandId id, const char* name, const char* caption, TMenuPlace menu) -> TCommandRow& {
    TCommandRow r;
    r.Id = id;
    r.Name = QString::fromLatin1(name);
    r.Caption = QString::fromLatin1(caption);
    r.Menu = menu;
    t.push_back(std::move(r));
    return t.back();
  };
  using M = TMenuPlace;
  using C = TCommandId;

  // File
  {
    TCommandRow& r = row(C::FileNew, "FileNew", "&New", M::File);
    r.Shortcut = QStringLiteral("Ctrl+N");
    // A hint has two parts around the bar: HintToolTip shows the first, here "New", and
    // HintStatusText shows what follows, here "Start a new diagram file".
    r.Hint = QStringLiteral("New|Start a new diagram file");
    r.Image = QStringLiteral("file-new.svg");
    r.ToolBarGroup = 0;
    r.HelpContext = 81;
  }
  {
    TCommandRow& r = row(C::FileOpen, "FileOpen", "&Open...", M::File);
    r.Shortcut = QStringLiteral("Ctrl+O");
    r.Hint = QStringLiteral("Open|Open a diagram file (the arrow lists the recent files)");
    r.Image = QStringLiteral("file-open.svg");
    r.ToolBarGroup = 0;
    r.HelpContext = 82;
  }
  for (auto [id, name, caption, help] : {std::tuple{C::FileDiagramMerge, "FileDiagramMerge", "as New &Diagrams...", 89},
                                         std::tuple{C::FileTimingPlanMerge, "FileTimingPlanMerge",
                                                    "as New &Timing Plans...", 89},
                                         std::tuple{C::FileUTDFMerge, "FileUTDFMerge", "from &UTDF 2006 file...", 89}}) {
    // These rows have no hint, so both tool tip and status text fall back to the caption without
    // its marks: "as New &Diagrams..." becomes "as New Diagrams".
    TCommandRow& r = row(id, name, caption, M::File);
    r.SubMenu = QStringLiteral("&Merge");
    r.HelpContext = help;
  }
  {
    // The action of this row is the one that opens the recent-files menu. Build leaves the text
    // and shortcut of an action with a menu alone, so the caption given here does not replace the
    // menu's own title; the hint is still applied.
    TCommandRow& r = row(C::FileReopen, "FileReopen", "&Reopen", M::File);
    r.SeparatorBefore = true;
    r.Hint = QStringLiteral("Reopen|Open one of the recently used diagram files");
  }
  {
    TCommandRow& r = row(C::FileSave, "FileSave", "&Save", M::File);
    r.SeparatorBefore = true;
    r.Shortcut = QStringLiteral("Ctrl+S");
    r.Hint = QStringLiteral("Save|Save the diagram file (the dot marks unsaved changes)");
    r.Image = QStringLiteral("file-save.svg");
    r.ToolBarGroup = 0;
    r.HelpContext = 83;
  }
  {
    TCommandRow& r = row(C::FileSaveAs, "FileSaveAs", "Save &As...", M::File);
    r.Shortcut = QStringLiteral("Ctrl+Alt+S");
    r.Hint = QStringLiteral("Save As|Save the diagram file under another name or kind");
    r.HelpContext = 85;
  }
  {
    TCommandRow& r = row(C::FileExtract, "FileExtract", "&Extract...", M::File);
    r.Hint = QStringLiteral("Extract|Save the selected arterial diagram as a file of its own");
    r.HelpContext = 88;
  }
  {
    TCommandRow& r = row(C::FileUTDFTransfer, "FileUTDFTransfer", "&Import/Export UTDF 2.1 ...", M::File);
    r.Hint = QStringLiteral("UTDF|Import, merge or export a set of UTDF 2.1 table files");
    r.HelpContext = 147;
  }
  {
    TCommandRow& r = row(C::FileClose, "FileClose", "&Close", M::File);
    r.SeparatorBefore = true;
    r.Hint = QStringLiteral("Close|Close the diagram file");
    r.HelpContext = 87;
  }
  {
    TCommandRow& r = row(C::FilePrint, "FilePrint", "&Print...", M::File);
    r.Image = QStringLiteral("file-print.svg");
    r.ToolBarGroup = 6;
    r.SeparatorBefore = true;
    r.Hint = QStringLiteral("Print|Print the diagrams, or the active network view or plot");
    r.HelpContext = kPrintHelpContext;
  }
  {
    TCommandRow& r = row(C::FilePrintSetup, "FilePrintSetup", "Pr&inter Setup...", M::File);
    r.Hint = QStringLiteral("Printer Setup|Choose the printer's paper and orientation");
    r.HelpContext = kPrinterSetupHelpContext;
  }
  {
    TCommandRow& r = row(C::FileExit, "FileExit", "E&xit", M::File);
    r.SeparatorBefore = true;
    r.Hint = QStringLiteral("Exit|Leave the program");
  }

  // Edit
  {
    TCommandRow& r = row(C::EditUndo, "EditUndo", "&Undo", M::Edit);
    r.Shortcut = QStringLiteral("Ctrl+Z");
    r.Hint = QStringLiteral("Undo|Undo the last change");
    r.Image = QStringLiteral("edit-undo.svg");
    r.HelpContext = 100;
  }
  for (auto [id, name, caption, sub, help] :
       {std::tuple{C::EditCutDiagram, "EditCutDiagram", "&Arterial Diagram", "Cu&t", 100},
        std::tuple{C::EditCutIntersection, "EditCutIntersection", "&Intersection", "Cu&t", 93},
        std::tuple{C::EditCopyDiagram, "EditCopyDiagram", "&Arterial Diagram", "&Copy", 92},
        std::tuple{C::EditCopyIntersection, "EditCopyIntersection", "&Intersection", "&Copy", 90}}) {
    TCommandRow& r = row(id, name, caption, M::Edit);
    r.SubMenu = QString::fromLatin1(sub);
    // Set for the first of the four rows only. Build reads the mark of a sub-menu row at the
    // moment it creates the sub-menu, so the separator lands in the Edit menu before "Cu&t", not
    // inside it.
    r.SeparatorBefore = id == C::EditCutDiagram;
    r.HelpContext = help;
  }
  {
    TCommandRow& r = row(C::EditCopyTemplate, "EditCopyTemplate", "&Template", M::Edit);
    // The same title, character for character, as in the loop above. Build compares titles to
    // decide whether the row joins the open sub-menu, so a different accelerator mark would start
    // another one.
    r.SubMenu = QStringLiteral("&Copy");
    r.Hint = QStringLiteral("Copy Template|Copy the diagram's fonts, page size and margins to the clipboard");
    r.HelpContext = 121;
  }
  for (auto [id, name, caption] :
       {std::tuple{C::EditCopyGeoCoordinatesTextTable, "EditCopyGeoCoordinatesTextTable",
                   "&Geographic Coordinates as &Text Table"},
        std::tuple{C::EditCopyGeoCoordinatesGpx, "EditCopyGeoCoordinatesGpx", "Geographic Coordinates as GP&X"},
        std::tuple{C::EditCopyGeoCoordinatesKml, "EditCopyGeoCoordinatesKml",
                   "Geographic Coordinates as Google &KML"}}) {
    TCommandRow& r = row(id, name, caption, M::Edit);
    r.SubMenu = QStringLiteral("&Copy");
    r.Hint = QStringLiteral(
        "Copy Geographic Coordinates|Copy the geographic coordinates of every intersection to the "
        "clipboard");
    r.HelpContext = 90;
  }
  {
    TCommandRow& r = row(C::EditPaste, "EditPaste", "&Paste", M::Edit);
    r.Shortcut = QStringLiteral("Ctrl+V");
    r.Hint = QStringLiteral("Paste|Paste the diagram or intersection on the clipboard");
    r.Image = QStringLiteral("edit-paste.svg");
  }
  {
    TCommandRow& r = row(C::EditPreviousPageAction, "EditPreviousPageAction", "&Previous Page", M::Edit);
    r.SeparatorBefore = true;
    // A plain key without a modifier. It is taken as a shortcut only while the action is enabled,
    // that is, while the PreviousPage state is on; otherwise the key is left to the widget with
    // the focus.
    r.Shortcut = QStringLiteral("PgUp");
    r.Hint = QStringLiteral("Previous Page|Show the previous page of the diagram");
    r.Image = QStringLiteral("page-previous.svg");
    r.ToolBarGroup = 3;
    r.HelpContext = 105;
  }
  {
    TCommandRow& r = row(C::EditNextPageAction, "EditNextPageAction", "&Next Page", M::Edit);
    r.Shortcut = QStringLiteral("PgDown");
    r.Hint = QStringLiteral("Next Page|Show the next page of the diagram");
    r.Image = QStringLiteral("page-next.svg");
    r.ToolBarGroup = 3;
    r.HelpContext = 105;
  }
  {
    TCommandRow& r = row(C::EditLinkIntersections, "EditLinkIntersections", "&Link Intersections...", M::Edit);
    r.SeparatorBefore = true;
    r.Hint = QStringLiteral("Link Intersections|Link the selected intersection with one selected on another artery");
  }
  {
    TCommandRow& r = row(C::EditLinkCommonIDs, "EditLinkCommonIDs", "Link Intersections with Common I&D", M::Edit);
    r.Hint = QStringLiteral("Link Intersections with Common ID|Link every instance of an intersection ID number");
  }
  {
    TCommandRow& r =
        row(C::EditSplitDiagramAction, "EditSplitDiagramAction", "Split Artery into two Diagrams", M::Edit);
    r.Hint = QStringLiteral("Split Artery|Split the artery at the selected intersection");
  }

  // View
  {
    TCommandRow& r = row(C::ViewNetworkParameters, "ViewNetworkParameters", "&Network Parameters...", M::View);
    r.Shortcut = QStringLiteral("F5");
    r.Hint = QStringLiteral("Network Parameters|Edit the network-wide settings of the timing plan");
    r.Image = QStringLiteral("network-parameters.svg");
    r.ToolBarGroup = 2;
    r.HelpContext = 18;
  }
  {
    TCommandRow& r = row(C::ViewDiagramParameters, "ViewDiagramParameters", "Arterial &Diagram...", M::View);
    r.Image = QStringLiteral("view-diagram.svg");
    r.Shortcut = QStringLiteral("F6");
    r.Hint = QStringLiteral("Arterial Diagram Parameters|Edit the parameters of the arterial diagram");
    r.ToolBarGroup = 2;
    r.HelpContext = 1;
  }
  {
    TCommandRow& r = row(C::ViewOutline, "ViewOutline", "&Outline View...", M::View);
    r.SeparatorBefore = true;
    r.Shortcut = QStringLiteral("F3");
    r.Hint = QStringLiteral("Arterial Outline|Show the diagrams and intersections as an outline");
    r.Image = QStringLiteral("view-outline.svg");
    r.ToolBarGroup = 4;
    r.HelpContext = 63;
  }
  {
    TCommandRow& r = row(C::ViewNetwork, "ViewNetwork", "Network &View...", M::View);
    r.Shortcut = QStringLiteral("F4");
    r.Hint = QStringLiteral("Network View|Show the whole network");
    r.Image = QStringLiteral("view-network.svg");
    r.ToolBarGroup = 4;
    r.HelpContext = 76;
  }
  {
    TCommandRow& r = row(C::ViewPlots, "ViewPlots", "&Plots from Trip Logs...", M::View);
    r.Image = QStringLiteral("view-plots.svg");
    r.ToolBarGroup = 4;
    r.Hint = QStringLiteral("Trip Log Plots|Plot the speeds or times of trip logs along the artery");
    r.HelpContext = kViewPlotsHelpContext;
  }
  {
    TCommandRow& r =
        row(C::ViewTimingPlanTableReportAction, "ViewTimingPlanTableReportAction", "Timing Plan Ta&bles...", M::View);
    // The only row of this sub-menu in the View menu, since the next row names none and so closes
    // it. The "Reports" drop-down on the tool bar is a separate menu that Build fills from three
    // commands.
    r.SubMenu = QStringLiteral("Reports");
    r.Hint = QStringLiteral("Timing Plan Tables|Report the timings of chosen intersections in chosen timing plans");
  }
  {
    TCommandRow& r = row(C::ViewReport, "ViewReport", "Timings && Coordination &Report...", M::View);
    r.Image = QStringLiteral("view-report.svg");
    r.ToolBarGroup = 4;
    r.Hint = QStringLiteral("Timings Report|Report the timings and coordination of the chosen diagrams");
    r.HelpContext = kReportHelpContext;
  }
  {
    TCommandRow& r = row(C::ViewTTandDReport, "ViewTTandDReport", "TT && D Report...", M::View);
    r.Hint = QStringLiteral(
        "Travel Time and Delay Report|Report travel times, delays and stops of trip logs along the "
        "artery");
    r.HelpContext = kTTandDReportCommandHelpContext;
  }
  {
    TCommandRow& r = row(C::ViewIntersectionParameters, "ViewIntersectionParameters", "&Intersection...", M::View);
    r.SeparatorBefore = true;
    r.Shortcut = QStringLiteral("F7");
    r.Hint = QStringLiteral("Intersection Parameters|Edit the selected intersection");
    r.Image = QStringLiteral("view-intersection.svg");
    r.ToolBarGroup = 2;
    r.HelpContext = 23;
  }
  {
    TCommandRow& r = row(C::ViewToolbar, "ViewToolbar", "&Tool Bar", M::View);
    r.SeparatorBefore = true;
    r.Hint = QStringLiteral("Tool Bar|Show or hide the tool bar");
    r.HelpContext = 79;
    // A checkable row gets its mark from CommandChecked, which reads the real state of the bar or
    // preference. The mark that Qt flips on a click is overwritten by the next UpdateActions.
    r.Checkable = true;
  }
  {
    TCommandRow& r = row(C::ViewStatusBar, "ViewStatusBar", "&Status Bar", M::View);
    r.Hint = QStringLiteral("Status Bar|Show or hide the status bar");
    r.HelpContext = 101;
    r.Checkable = true;
  }
  {
    TCommandRow& r = row(C::ViewHints, "ViewHints", "&Hints", M::View);
    r.Hint = QStringLiteral("Hints|Show or hide the tool tips of the tool bar and dialogs");
    r.HelpContext = 101;
    r.Checkable = true;
  }
  {
    TCommandRow& r = row(C::ViewTripLogBalloonHints, "ViewTripLogBalloonHints", "&Balloon Hints", M::View);
    r.Hint = QStringLiteral("Balloon Hints|Show or hide the balloon hints of trip-log points");
    r.HelpContext = 101;
    r.Checkable = true;
  }
  {
    TCommandRow& r = row(C::ViewCycleTimer, "ViewCycleTimer", "&Cycle Timer", M::View);
    r.Hint = QStringLiteral("Cycle Timer|Show or hide the line of the current time on the diagrams");
    r.HelpContext = 101;
    r.Checkable = true;
  }
  {
    TCommandRow& r = row(C::ViewGPS, "ViewGPS", "&GPS View...", M::View);
    r.SeparatorBefore = true;
    r.Shortcut = QStringLiteral("F8");
    r.Hint = QStringLiteral("GPS View|Show the GPS receiver, its position and the trip logs");
    r.Image = QStringLiteral("view-gps.svg");
    r.ToolBarGroup = 4;
    r.HelpContext = 196;
  }
  {
    TCommandRow& r = row(C::ViewOptions, "ViewOptions", "&Preferences...", M::View);
    r.Image = QStringLiteral("view-options.svg");
    r.ToolBarGroup = 4;
    r.Shortcut = QStringLiteral("F10");
    r.Hint = QStringLiteral("Preferences|Edit the program-wide preferences");
    r.HelpContext = 41;
  }
  // Tool-bar commands without a menu item.
  {
    // M::None keeps a command out of the menu bar but not off the keyboard: Build still adds the
    // action with its shortcut to the main window. CommandChecked has no answer for this command
    // or for trip logging, so their marks are left to whoever owns the actions.
    TCommandRow& r = row(C::ToggleGPSConnection, "ToggleGPSConnection", "&Start GPS Tracking", M::None);
    r.Shortcut = QStringLiteral("Ctrl+G");
    r.Hint = QStringLiteral("Start GPS Tracking|Connect to the GPS receiver, or disconnect from it");
    r.Image = QStringLiteral("gps-tracking.svg");
    r.ToolBarGroup = 5;
    r.HelpContext = 196;
    r.Checkable = true;
  }
  {
    TCommandRow& r = row(C::StartLoggingAction, "StartLoggingAction", "Start &Logging Trips", M::None);
    r.Shortcut = QStringLiteral("Ctrl+J");
    r.Hint = QStringLiteral("Start Logging Trips|Record the receiver's fixes as trip logs");
    r.Image = QStringLiteral("trip-logging.svg");
    r.ToolBarGroup = 5;
    r.HelpContext = 200;
    r.Checkable = true;
  }

  {
    TCommandRow& r =
        row(C::ToggleSpeechRecognition, "ToggleSpeechRecognition", "Toggle Speech Recognition Engine", M::None);
    r.Hint = QStringLiteral("Voice Commands|Listen for spoken commands, or stop listening");
    r.Image = QStringLiteral("voice-commands-off.svg");
    // The second picture of a command that looks different when on. Build shows Image while the
    // action is unchecked and CheckedImage while it is checked, and swaps them on the toggled
    // signal.
    r.CheckedImage = QStringLiteral("voice-commands-on.svg");
    r.ToolBarGroup = 5;
    r.Checkable = true;
  }

  // The diagram pop-up's "Trip &Log" commands, on the trip log the right
  // click selected.
  {
    // CommandEnabled judges these rows in two groups: the ones from here to the showing of points
    // need a trip log pointed at, and the four that disable, enable or split need a selected point
    // that can be disabled.
    TCommandRow& r = row(C::ViewTripLogPropertiesAction, "ViewTripLogPropertiesAction", "&Properties...", M::None);
    r.Hint = QStringLiteral("Trip Log Properties|Show the properties of the selected trip log");
    r.HelpContext = 227;
  }
  {
    TCommandRow& r = row(C::ViewTripLogDetailsAction, "ViewTripLogDetailsAction", "&View Details Table", M::None);
    r.Hint = QStringLiteral("View Details Table|List the points of the selected trip log");
  }
  {
    TCommandRow& r = row(C::EditCopyTripLogAsKMLAction, "EditCopyTripLogAsKMLAction", "Copy as Google &KML", M::None);
    r.Hint = QStringLiteral("Copy as Google KML|Copy the selected trip log as Google KML");
  }
  {
    TCommandRow& r = row(C::EditCopyTripLogAsGPXAction, "EditCopyTripLogAsGPXAction", "Copy as &GPX", M::None);
    r.Hint = QStringLiteral("Copy as GPX|Copy the selected trip log as GPS Exchange Format");
  }
  {
    TCommandRow& r = row(C::EditCopyTripLogStopsAsKMLAction, "EditCopyTripLogStopsAsKMLAction",
                         "Copy &Stops as Google KML", M::None);
    r.Hint = QStringLiteral("Copy Stops as Google KML|Copy the stops of the selected trip log as Google KML");
  }
  {
    TCommandRow& r = row(C::ViewTripLogPlaybackAction, "ViewTripLogPlaybackAction", "&Playback Trip Log", M::None);
    r.Hint = QStringLiteral("Playback Trip Log|Playback the currently selected trip log");
    r.HelpContext = 200;
  }
  {
    TCommandRow& r = row(C::EditHideTripLogAction, "EditHideTripLogAction", "&Hide this Trip Log", M::None);
    r.Hint = QStringLiteral("Hide this Trip Log|Hide the trip log in the current timing plan");
  }
  {
    TCommandRow& r =
        row(C::EditShowOnlyTripLogAction, "EditShowOnlyTripLogAction", "Show &Only this Trip Log", M::None);
    r.Hint = QStringLiteral("Show Only this Trip Log|Hide every other trip log in the current timing plan");
  }
  {
    TCommandRow& r = row(C::EditShowTripLogPointsAction, "EditShowTripLogPointsAction",
                         "Show Speed Color-coded &Points", M::None);
    r.Hint =
        QStringLiteral("Show Speed Color-coded Points|Color-code the trip log points according to their speed bin");
    r.Checkable = true;
  }
  {
    TCommandRow& r = row(C::EditDeleteTripLogPointAction, "EditDeleteTripLogPointAction",
                         "&Disable Point from Trip Log", M::None);
    r.Hint = QStringLiteral("Disable Point|Disable the selected point (or the highlighted points) of the trip log");
  }
  {
    TCommandRow& r = row(C::EditDeleteTripLogRunAction, "EditDeleteTripLogRunAction",
                         "Disable Entire &Run from Trip Log", M::None);
    r.Hint = QStringLiteral("Disable Run|Disable every point of the selected run of the trip log");
  }
  {
    TCommandRow& r = row(C::EditEnableOnlyTripLogRunAction, "EditEnableOnlyTripLogRunAction",
                         "&Enable Only this Run from Trip Log", M::None);
    r.Hint = QStringLiteral("Enable Only this Run|Disable every point of the trip log outside the selected run");
  }
  {
    TCommandRow& r =
        row(C::EditSplitTripLogAction, "EditSplitTripLogAction", "&Split Trip Log at this Point", M::None);
    r.Hint = QStringLiteral("Split Trip Log|Split the trip log in two at the selected point");
  }

  // Optimize
  // Template
  {
    TCommandRow& r = row(C::TemplateApplyOne, "TemplateApplyOne", "Apply to &One...", M::Template);
    r.Hint = QStringLiteral("Apply Template|Apply a template file to the diagram");
    r.HelpContext = 124;
  }
  {
    TCommandRow& r = row(C::TemplateApplyAll, "TemplateApplyAll", "&Apply to All...", M::Template);
    r.Hint = QStringLiteral("Apply Template to All|Apply a template file to every diagram");
    r.HelpContext = 124;
  }
  {
    TCommandRow& r = row(C::TemplateSave, "TemplateSave", "&Save...", M::Template);
    r.Hint = QStringLiteral("Save Template|Save the diagram's fonts, page size and margins as a template file");
    r.HelpContext = 124;
  }

  {
    TCommandRow& r = row(C::OptimizeOffsetsAction, "OptimizeOffsetsAction", "&Optimize Offsets, etc....", M::Optimize);
    r.Hint = QStringLiteral("Optimize Offsets|Optimize the offsets of the focus diagram to widen its green bands");
    r.HelpContext = 222;
  }
  {
    TCommandRow& r = row(C::OptimizeFineTuneAction, "OptimizeFineTuneAction", "&Fine Tune Offsets", M::Optimize);
    r.Hint = QStringLiteral("Fine Tune Offsets|Move single offsets of the focus diagram while its bands widen");
    r.HelpContext = 223;
  }
  {
    TCommandRow& r = row(C::OptimizePlanTransitionAction, "OptimizePlanTransitionAction",
                         "&Minimize Timing Plan Transition...", M::Optimize);
    r.Hint = QStringLiteral(
        "Minimize Timing Plan Transition|Shift every offset so that changing timing plans disturbs traffic least");
    r.HelpContext = 231;
  }
  {
    TCommandRow& r =
        row(C::OptimizeShiftOffsetsAction, "OptimizeShiftOffsetsAction", "&Shift All Offsets...", M::Optimize);
    r.Hint = QStringLiteral("Shift All Offsets|Shift the offsets of the chosen intersections by the same time");
    r.HelpContext = kShiftOffsetsHelpContext;
  }
  {
    TCommandRow& r =
        row(C::OptimizeLockTimingsAction, "OptimizeLockTimingsAction", "Lock/Unlock Timings...", M::Optimize);
    r.Hint = QStringLiteral("Lock/Unlock Timings|Lock or unlock the timings of the chosen intersections");
  }

  // Window
  {
    TCommandRow& r = row(C::WindowDockArrange, "WindowDockArrange", "&Dock in Default Layout", M::Window);
    r.Hint = QStringLiteral("Dock in Default Layout|Dock the views and diagram windows in their default places");
    r.Image = QStringLiteral("window-dock.svg");
    r.HelpContext = 102;
  }
  {
    TCommandRow& r = row(C::WindowRefresh, "WindowRefresh", "&Refresh", M::Window);
    r.Hint = QStringLiteral("Refresh|Draw the active view again");
    r.Image = QStringLiteral("window-refresh.svg");
    r.ToolBarGroup = 7;
    r.HelpContext = 84;
  }

  // Help
  for (auto [id, name, caption, hint, help, image] :
       {std::tuple{C::HelpContents, "HelpContents", "&Contents", "Help Contents|Show the table of contents of the help pages",
                   kHelpContentsContext, "help-contents.svg"},
        std::tuple{C::HelpCommands, "HelpCommands", "Co&mmands", "Commands|List every command with its key",
                   kHelpCommandsContext, ""},
        std::tuple{C::HelpFrequentQuestions, "HelpFrequentQuestions", "&Frequent Questions",
                   "Frequent Questions|Answers to frequent questions", kHelpFrequentQuestionsContext, ""},
        std::tuple{C::HelpUsersManualAction, "HelpUsersManualAction", "User's Manual",
                   "User's Manual|Read every help page as one manual", 0, ""}}) {
    TCommandRow& r = row(id, name, caption, M::Help);
    r.Hint = QString::fromLatin1(hint);
    r.HelpContext = help;
    r.Image = QString::fromLatin1(image);
    // Only the contents command gets a tool-bar group from this loop, recognised by its picture.
    // The other three rows carry an empty image name, for which Build sets no icon.
    if (r.Image == QLatin1String("help-contents.svg")) r.ToolBarGroup = 8;
  }
  {
    TCommandRow& r = row(C::HelpSampleDiagram, "HelpSampleDiagram", "&Sample Diagram File...", M::Help);
    r.Hint = QStringLiteral("Sample Diagram File|Open the sample diagram file");
    r.HelpContext = 103;
  }
  {
    // Shown only where the tutorial program is installed.
    TCommandRow& r = row(C::LessonaryAction, "LessonaryAction", "&Lessonary", M::Help);
    r.ToolBarGroup = 8;
    r.Hint = QStringLiteral("Lessonary|Work through a tutorial step by step");
  }
  {
    TCommandRow& r = row(C::HelpCheckVersionAction, "HelpCheckVersionAction", "Check for &Updates...", M::Help);
    r.Hint = QStringLiteral("Check for Updates|Look on the update server for a newer version of Corvanta");
  }
  {
    TCommandRow& r = row(C::HelpHomePage, "HelpHomePage", "Corvanta Home &Page", M::Help);
    r.Hint = QStringLiteral("Home Page|Open the Corvanta home page in the web browser");
    r.HelpContext = 103;
  }
  {
    TCommandRow& r = row(C::HelpUserForums, "HelpUserForums", "Corvanta User Forums", M::Help);
    r.Hint = QStringLiteral("User Forums|Open the Corvanta user forums in the web browser");
    r.HelpContext = 103;
  }
  {
    TCommandRow& r = row(C::HelpAbout1, "HelpAbout1", "&About...", M::Help);
    r.Hint = QStringLiteral("About|Program version and contact addresses");
    r.HelpContext = 103;
    r.SeparatorBefore = true;
  }

  // On the tool bar and the keyboard only.
  {
    // Without a menu item, the command is reached by its button and by Ctrl+T; it is enabled
    // whenever there is a focus diagram.
    TCommandRow& r = row(C::EditToggleDgmType, "EditToggleDgmType", "Toggle Diagram Type", M::None);
    r.Shortcut = QStringLiteral("Ctrl+T");
    r.Hint = QStringLiteral("Toggle Diagram Type|Time-Space, Platoon-Progression or Time-Location diagram");
    r.Image = QStringLiteral("diagram-type.svg");
    r.ToolBarGroup = 3;
    r.HelpContext = 2;
  }
  {
    TCommandRow& r = row(C::EditNextTimingPlanAction, "EditNextTimingPlanAction", "Next", M::None);
    r.Shortcut = QStringLiteral("Ctrl+PgDown");
    r.Hint = QStringLiteral("Next Timing Plan|Switch to the next timing plan");
  }
  {
    TCommandRow& r = row(C::EditPreviousTimingPlanAction, "EditPreviousTimingPlanAction", "Prev", M::None);
    r.Shortcut = QStringLiteral("Ctrl+PgUp");
    r.Hint = QStringLiteral("Previous Timing Plan|Switch to the previous timing plan");
  }

  // The network view's scroll to the neighbouring intersection (the vectors
  // are in scrollToNeighbor).
  for (auto [id, name, caption, key] :
       {std::tuple{C::NextIntersectNorthAction, "NextIntersectNorthAction", "Scroll to &North Neighbor", "Shift+Up"},
        std::tuple{C::NextIntersectSouthAction, "NextIntersectSouthAction", "Scroll to &South Neighbor", "Shift+Down"},
        std::tuple{C::NextIntersectEastAction, "NextIntersectEastAction", "Scroll to &East Neighbor", "Shift+Right"},
        std::tuple{C::NextIntersectWestAction, "NextIntersectWestAction", "Scroll to &West Neighbor", "Shift+Left"}}) {
    // No hint and no picture: these commands live on their keys. Their tool tip comes from the
    // caption, as in "Scroll to North Neighbor".
    TCommandRow& r = row(id, name, caption, M::None);
    r.Shortcut = QString::fromLatin1(key);
  }

  // The diagram pop-up's parent items, by their keys.
  for (auto [id, name, caption, key] :
       {std::tuple{C::PhaseSequenceKey, "PhaseSequenceKey", "&Phase Sequence", "Ctrl+P"},
        std::tuple{C::SideStreetPhaseKey, "SideStreetPhaseKey", "Si&de-Street Phase ", "Ctrl+D"},
        std::tuple{C::CycleLengthKey, "CycleLengthKey", "&Cycle Length", "Ctrl+L"},
        std::tuple{C::OffsetReferenceKey, "OffsetReferenceKey", "Offs&et Reference", "Ctrl+E"},
        std::tuple{C::ForwardBandOrQueueKey, "ForwardBandOrQueueKey", "&Forward Band or Queue", "Ctrl+F"},
        std::tuple{C::ReverseBandOrQueueKey, "ReverseBandOrQueueKey", "&Reverse Band or Queue", "Ctrl+R"}}) {
    TCommandRow& r = row(id, name, caption, M::None);
    r.Shortcut = QString::fromLatin1(key);
    // The rows of this loop are the only ones in the table marked for the diagram window.
    // CommandEnabled matches that by allowing them only while diagramEditing holds, so that the
    // keys do nothing without a selected intersection in the active diagram.
    r.Context = TShortcutContext::DiagramWindow;
  }
  return t;
}

// The network view's scroll to the neighbouring intersection: the vector is
// the way the picture moves.
QPoint scrollToNeighbor(TCommandId id) {
  // Qt's y axis points down, so (0, 1) moves the picture down and brings what lies north into
  // view; in the same way (-1, 0) moves it left for the eastern neighbour. The default stands for
  // west, so the function must be called with one of the four scroll ids only, as both callers do.
  switch (id) {
    case TCommandId::NextIntersectNorthAction:
      return QPoint(0, 1);
    case TCommandId::NextIntersectSouthAction:
      return QPoint(0, -1);
    case TCommandId::NextIntersectEastAction:
      return QPoint(-1, 0);
    default:
      return QPoint(1, 0);
  }
}

// Takes the axis from the scroll vector instead of naming the ids again: x is non-zero for east
// and west, zero for north and south. The view is asked per axis and not per direction, so the two
// opposite commands are enabled and greyed together. Without a network view or without diagrams
// the answer is no.
bool canScrollToNeighbor(TCommandId id) {
  const TNetworkView* v = TNetworkView::NetworkView;
  const bool horizontal = scrollToNeighbor(id).x() != 0;
  return v && !Diagrams().IsEmpty() && (horizontal ? v->CanScrollHorizontally() : v->CanScrollVertically());
}

// Why Plots from Trip Logs and the TT & D Report are grey where the
// window does not show it: trip logs exist, but none can show on the focus
// diagram for want of geographic coordinates. Empty for any other state.
QString tripLogCommandsGreyReason(TCorvantaMainForm& f) {
  // The tests run from the general to the particular, and each early return means there is nothing
  // special to explain: no trip logs at all, no focus diagram, or a diagram that can show them.
  // Only what remains gets the text with the diagram's caption in it.
  if (TripLogCollection().GetTripLogCount() == 0) return QString();
  const TDiagramRoute* route = f.Views.GetFocusDiagram(true);
  if (!route || DiagramCanShowTripLogs(*route)) return QString();
  return QStringLiteral(
             "Grey: no trip log shows on \"%1\", since no two neighbouring intersections there have geographic "
             "coordinates (Intersection Parameters, Coordinates...)")
      .arg(route->GetCaption());
}

// Names the commands whose hints UpdateActions rewrites when they are greyed. A command added here
// gets the trip-log explanation of tripLogCommandsGreyReason, so it should be grey for that same
// cause.
bool saysWhyWhenGrey(TCommandId id) { return id == TCommandId::ViewPlots || id == TCommandId::ViewTTandDReport; }

// Tells whether at least one item directly in the menu is an action of the table. The event filter
// sees menus of the whole application and uses this to leave the others alone. Sub-menus are not
// searched; they are menus themselves and are tested when their own events arrive.
bool holdsOwnCommand(const QMenu& menu, const std::vector<std::pair<const TCommandRow*, QAction*>>& commands) {
  for (QAction* a : menu.actions())
    for (const auto& [row, action] : commands)
      if (action == a) return true;
  return false;
}

// The greyed command whose status text the status bar shows (one pointer,
// one menu open at a time).
QPointer<QAction> greyPointedAt;

}  // namespace

// Built on the first call and never changed afterwards. Build stores pointers to the rows, which
// stay valid for that reason; a table that could grow or be rebuilt would leave them dangling.
const std::vector<TCommandRow>& CommandTable() {
  static const std::vector<TCommandRow> table = makeCommandTable();
  return table;
}

// A switch below that leaves out an id does not compile: every command is
// decided in each.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"

TCommandRoutine CommandRoutine(TCommandId id) {
  using C = TCommandId;
  // Decides who owns the action of a command. CommandSetAction means that a command set made it
  // and Build only looks it up; Own means that Build creates it and RunCommand must have a case
  // for it. Count, and a number outside the enumeration, fall through to Unhandled.
  switch (id) {
    case C::FileNew:
    case C::FileOpen:
    case C::FileDiagramMerge:
    case C::FileTimingPlanMerge:
    case C::FileUTDFMerge:
    case C::FileReopen:
    case C::FileSave:
    case C::FileSaveAs:
    case C::FileExtract:
    case C::FileClose:
    case C::EditUndo:
    case C::EditCutDiagram:
    case C::EditCutIntersection:
    case C::EditCopyDiagram:
    case C::EditCopyIntersection:
    case C::EditPaste:
    case C::EditLinkIntersections:
    case C::EditLinkCommonIDs:
    case C::EditSplitDiagramAction:
    case C::ViewNetwork:
    case C::ViewIntersectionParameters:
    case C::ViewGPS:
    case C::ToggleGPSConnection:
    case C::StartLoggingAction:
    case C::HelpSampleDiagram:
    case C::PhaseSequenceKey:
    case C::SideStreetPhaseKey:
    case C::CycleLengthKey:
    case C::OffsetReferenceKey:
    case C::ForwardBandOrQueueKey:
    case C::ReverseBandOrQueueKey:
      return TCommandRoutine::CommandSetAction;
    case C::FileUTDFTransfer:
    case C::FilePrint:
    case C::FilePrintSetup:
    case C::FileExit:
    case C::EditCopyTemplate:
    case C::EditCopyGeoCoordinatesTextTable:
    case C::EditCopyGeoCoordinatesGpx:
    case C::EditCopyGeoCoordinatesKml:
    case C::EditPreviousPageAction:
    case C::EditNextPageAction:
    case C::ViewNetworkParameters:
    case C::ViewDiagramParameters:
    case C::ViewOutline:
    case C::ViewPlots:
    case C::ViewTimingPlanTableReportAction:
    case C::ViewReport:
    case C::ViewTTandDReport:
    case C::ViewToolbar:
    case C::ViewStatusBar:
    case C::ViewHints:
    case C::ViewTripLogBalloonHints:
    case C::ViewCycleTimer:
    case C::ViewOptions:
    case C::ToggleSpeechRecognition:
    case C::ViewTripLogPropertiesAction:
    case C::ViewTripLogDetailsAction:
    case C::EditCopyTripLogAsKMLAction:
    case C::EditCopyTripLogAsGPXAction:
    case C::EditCopyTripLogStopsAsKMLAction:
    case C::ViewTripLogPlaybackAction:
    case C::EditHideTripLogAction:
    case C::EditShowOnlyTripLogAction:
    case C::EditShowTripLogPointsAction:
    case C::EditDeleteTripLogPointAction:
    case C::EditDeleteTripLogRunAction:
    case C::EditEnableOnlyTripLogRunAction:
    case C::EditSplitTripLogAction:
    case C::TemplateApplyOne:
    case C::TemplateApplyAll:
    case C::TemplateSave:
    case C::OptimizeOffsetsAction:
    case C::OptimizeFineTuneAction:
    case C::OptimizePlanTransitionAction:
    case C::OptimizeShiftOffsetsAction:
    case C::OptimizeLockTimingsAction:
    case C::WindowDockArrange:
    case C::WindowRefresh:
    case C::HelpContents:
    case C::HelpCommands:
    case C::HelpFrequentQuestions:
    case C::HelpUsersManualAction:
    case C::LessonaryAction:
    case C::HelpCheckVersionAction:
    case C::HelpHomePage:
    case C::HelpUserForums:
    case C::HelpAbout1:
    case C::EditToggleDgmType:
    case C::EditNextTimingPlanAction:
    case C::EditPreviousTimingPlanAction:
    case C::NextIntersectNorthAction:
    case C::NextIntersectSouthAction:
    case C::NextIntersectEastAction:
    case C::NextIntersectWestAction:
      return TCommandRoutine::Own;
    case C::Count:
      break;
  }
  return TCommandRoutine::Unhandled;
}

#pragma GCC diagnostic pop

// Runs a command made by Build. The result tells whether the id was dealt with, not whether
// anything happened: it is true after the beep, and true when a command finds no diagram to work
// on. During a job the beep comes before the id is looked at, so even Exit is refused then.
bool RunCommand(TCorvantaMainForm& f, TCommandId id) {
  using C = TCommandId;
  // No command runs under a job that works on the document.
  if (DocumentContext::instance().JobRunning()) {
    QApplication::beep();
    return true;
  }
  // Unlike the switch in CommandRoutine, this one has a default, so the compiler does not notice a
  // forgotten case. An id that CommandRoutine calls Own but that is missing here would give an
  // enabled action that does nothing.
  switch (id) {
    case C::FileUTDFTransfer:
      UtdfFilesTransferExecute(f);
      return true;
    case C::FilePrint:
      FilePrintClick(f);
      return true;
    case C::FilePrintSetup:
      FilePrintSetupClick(f);
      return true;
    case C::FileExit:
      // Closing the window, instead of quitting the application directly, sends it a close event,
      // which the window is able to refuse.
      f.close();
      return true;
    case C::EditCopyTemplate:
      CopyTemplateToClipboard(f.Views.GetFocusDiagram(true));
      return true;
    case C::EditCopyGeoCoordinatesTextTable:
      CopyGeographicCoordinates(CoordFile);
      return true;
    case C::EditCopyGeoCoordinatesGpx:
      CopyGeographicCoordinates(GpxFile);
      return true;
    case C::EditCopyGeoCoordinatesKml:
      CopyGeographicCoordinates(KmlFile);
      return true;
    case C::EditPreviousPageAction:
      turnPage(f, -1);
      return true;
    case C::EditNextPageAction:
      turnPage(f, 1);
      return true;
    case C::ViewNetworkParameters:
      ViewNetworkParametersClick(f);
      return true;
    case C::ViewDiagramParameters:
      // Having nothing to edit still counts as handled. The window of the focus diagram is looked
      // up separately, and without one the command does nothing.
      if (Diagrams().IsEmpty()) return true;
      if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(f.Views.GetFocusDiagram(true))) w->Diagram1Click();
      return true;
    case C::ViewOutline:
      ViewOutlineClick(f);
      return true;
    case C::ViewPlots:
      ShowTripLogPlots(f);
      return true;
    case C::ViewTimingPlanTableReportAction:
      ViewTimingPlanTableReportClick(f);
      return true;
    case C::ViewReport:
      ViewReportClick(f);
      return true;
    case C::ViewTTandDReport:
      ShowTTandDReport(f);
      return true;
    case C::ViewToolbar: {
      // isHidden speaks of the bar itself. The opposite of isVisible would not do, since that is
      // also false for a bar whose main window is not on the screen. The new state goes into the
      // preferences as 1 or 0 along with the change.
      const bool show = f.MainToolBar->isHidden();
      f.MainToolBar->setVisible(show);
      Preferences().DesktopParams.ShowToolbar = show ? 1 : 0;
      return true;
    }
    case C::ViewStatusBar: {
      const bool show = f.statusBar()->isHidden();
      f.statusBar()->setVisible(show);
      Preferences().DesktopParams.ShowStatusBar = show ? 1 : 0;
      return true;
    }
    case C::ViewHints: {
      DesktopRecord& desktop = Preferences().DesktopParams;
      desktop.ShowHints = desktop.ShowHints ? 0 : 1;
      // The event filter works from a copy of this preference, so the copy has to be renewed here;
      // otherwise tool tips would follow the old setting.
      if (f.CommandSet) f.CommandSet->ApplyShowHints();
      return true;
    }
    case C::ViewTripLogBalloonHints: {
      DesktopRecord& desktop = Preferences().DesktopParams;
      desktop.setShowTripLogBalloons(!desktop.ShowTripLogBalloons());
      return true;
    }
    case C::ViewCycleTimer: {
      DesktopRecord& desktop = Preferences().DesktopParams;
      desktop.ShowCycleTimer = desktop.ShowCycleTimer ? 0 : 1;
      // Only switching the timer off without a GPS connection needs work here: the lines already
      // drawn must be taken away. When it has just been switched on, or while the receiver is
      // connected, the displays are left as they are.
      if (desktop.ShowCycleTimer || GPSConnected()) return true;
      for (TDiagramForm* form : DiagramFormList())
        if (form && !form->isMinimized()) form->HideCycleTimerDisplays();
      return true;
    }
    case C::ViewOptions:
      ShowPreferencesDialog(&f);
      return true;
    case C::ToggleSpeechRecognition:
      if (VoiceControl()) VoiceControl()->ToggleRecognition();
      return true;
    case C::ViewTripLogPropertiesAction:
      ShowSelectedTripLogProperties();
      return true;
    case C::ViewTripLogDetailsAction:
      ShowSelectedTripLogDetails();
      return true;
    case C::EditCopyTripLogAsKMLAction:
      // The argument chooses the format: false copies the trip log as KML, true as GPX.
      CopySelectedTripLog(false);
      return true;
    case C::EditCopyTripLogAsGPXAction:
      CopySelectedTripLog(true);
      return true;
    case C::EditCopyTripLogStopsAsKMLAction:
      CopySelectedTripLogStops();
      return true;
    case C::ViewTripLogPlaybackAction:
      TogglePlaybackOfSelectedTripLog();
      return true;
    case C::EditHideTripLogAction:
      HideSelectedTripLog();
      return true;
    case C::EditShowOnlyTripLogAction:
      ShowOnlySelectedTripLog();
      return true;
    case C::EditShowTripLogPointsAction:
      // Asks for the opposite of the present state, the same state that CommandChecked shows as
      // the check mark.
      ShowSelectedTripLogPoints(!SelectedTripLogShowsPoints());
      return true;
    case C::EditDeleteTripLogPointAction:
      TripLogCollection().DeleteSelectedTripLogPoint();
      return true;
    case C::EditDeleteTripLogRunAction:
      if (!Diagrams().IsEmpty()) TripLogCollection().DeleteSelectedTripLogRun(f.Views.GetFocusDiagram(true));
      return true;
    case C::EditEnableOnlyTripLogRunAction:
      if (!Diagrams().IsEmpty()) TripLogCollection().EnableOnlySelectedTripLogRun(f.Views.GetFocusDiagram(true));
      return true;
    case C::EditSplitTripLogAction:
      TripLogCollection().SplitSelectedTripLog();
      return true;
    case C::TemplateApplyOne:
      // The test for null matters beyond the usual: a null route is how Apply to All, just below,
      // asks for every diagram. Passing on a missing focus diagram would turn "apply to one" into
      // "apply to all".
      if (TDiagramRoute* route = f.Views.GetFocusDiagram(true)) LoadApplyTemplate(route);
      return true;
    case C::TemplateApplyAll:
      LoadApplyTemplate(nullptr);
      return true;
    case C::TemplateSave:
      ExtractSaveTemplate(f.Views.GetFocusDiagram(true));
      return true;
    case C::OptimizeOffsetsAction:
      OptimizeOffsetsCommand(f);
      return true;
    case C::OptimizeFineTuneAction:
      FineTuneOffsetsCommand(f);
      return true;
    case C::OptimizePlanTransitionAction:
      OptimizeTimingPlanTransitionCommand(f);
      return true;
    case C::OptimizeShiftOffsetsAction:
      ShiftAllOffsetsCommand(&f);
      return true;
    case C::OptimizeLockTimingsAction:
      LockTimingsCommand(&f);
      return true;
    case C::WindowDockArrange:
      f.DefaultDesktopDocking(0, true);
      return true;
    case C::WindowRefresh:
      refreshActiveView(f);
      return true;
    case C::HelpContents:
      HelpContentsExecute();
      return true;
    case C::HelpCommands:
      HelpCommandsExecute();
      return true;
    case C::HelpFrequentQuestions:
      HelpFrequentQuestionsExecute();
      return true;
    case C::HelpUsersManualAction:
      HelpUsersManualExecute();
      return true;
    case C::LessonaryAction:
      // The bridge may be absent, and the command then does nothing but still counts as handled.
      if (TTutorialBridge* bridge = TutorialBridge()) bridge->LessonaryActionExecute();
      return true;
    case C::HelpCheckVersionAction:
      ShowVersionCheckForm(&f);
      return true;
    case C::HelpHomePage:
      // One routine serves both web pages: false opens the home page, true the user forums.
      HelpHomePageExecute(false);
      return true;
    case C::HelpUserForums:
      HelpHomePageExecute(true);
      return true;
    case C::HelpAbout1:
      HelpAboutExecute(&f);
      return true;
    case C::EditToggleDgmType:
      ToggleDiagramType(f.Views.GetFocusDiagram(true), -1);
      return true;
    case C::EditNextTimingPlanAction:
      f.PlanSwitcher.SelectNextPlan();
      return true;
    case C::EditPreviousTimingPlanAction:
      f.PlanSwitcher.SelectPreviousPlan();
      return true;
    case C::NextIntersectNorthAction:
    case C::NextIntersectSouthAction:
    case C::NextIntersectEastAction:
    case C::NextIntersectWestAction:
      if (TNetworkView* v = TNetworkView::NetworkView) v->ScrollToNeighbor(scrollToNeighbor(id));
      return true;
    default:
      // The command set's action carries the command (or the id is none).
      return false;
  }
}

// Finds an action that somebody else made, or returns null. Null has two meanings that Build tells
// apart with CommandRoutine: for an Own command the action is still to be made, for a command-set
// command its set is not there and the row is skipped.
QAction* ExistingCommandAction(TCorvantaMainForm& f, TCommandId id) {
  // Reopen comes first because its action is not found by name: it is the action belonging to the
  // recent-files menu.
  if (id == TCommandId::FileReopen) return f.FileActions ? f.FileActions->ReopenMenu->menuAction() : nullptr;
  if (CommandRoutine(id) != TCommandRoutine::CommandSetAction) return nullptr;
  // Found by name among the main window's.
  return f.findChild<QAction*>(CommandTable()[size_t(id)].Name);
}

// Decides whether a command is available now. Some answers are read from the states stored in
// f.Commands and are as fresh as their last computation; others are asked of the document, the
// views or the GPS at the moment of the call. It runs for the whole table several times a second,
// so a rule added here has to be cheap and must not change anything.
bool CommandEnabled(TCorvantaMainForm& f, TCommandId id) {
  using C = TCommandId;
  auto state = [&f](TCommand c) { return f.Commands.Enabled(c); };
  switch (id) {
    case C::FileDiagramMerge:
    case C::FileTimingPlanMerge:
    case C::FileUTDFMerge:
    case C::FileExtract:
    // The GPX copy is not switched with the other coordinate copies: it is
    // there whenever diagrams are.
    case C::EditCopyGeoCoordinatesGpx:
    case C::ViewTimingPlanTableReportAction:
    case C::OptimizeOffsetsAction:
    case C::OptimizeFineTuneAction:
    case C::OptimizePlanTransitionAction:
    case C::OptimizeShiftOffsetsAction:
    case C::OptimizeLockTimingsAction:
    case C::WindowDockArrange:
      return hasDiagrams(f);
    case C::FileSave:
      return state(TCommand::Save);
    case C::FileSaveAs:
      return state(TCommand::SaveAs);
    case C::FileClose:
      return state(TCommand::Close);
    case C::FilePrint:
    case C::ViewReport:
      // The timings report shares the condition of printing, so a change to CanPrint affects both
      // commands.
      return CanPrint(f);
    case C::EditUndo:
      return DocumentUndoList().MenuEnabled();
    case C::EditCutDiagram:
      return state(TCommand::CutDiagram);
    case C::EditCutIntersection:
      return state(TCommand::CutIntersection);
    case C::EditCopyDiagram:
      return state(TCommand::CopyDiagram);
    case C::EditCopyIntersection:
      return state(TCommand::CopyIntersection);
    case C::EditCopyTemplate:
      return state(TCommand::CopyTemplate);
    case C::EditCopyGeoCoordinatesTextTable:
      return state(TCommand::CopyCoordinatesText);
    case C::EditCopyGeoCoordinatesKml:
      return state(TCommand::CopyCoordinatesKML);
    case C::EditPaste:
      return state(TCommand::Paste);
    case C::EditPreviousPageAction:
      return state(TCommand::PreviousPage);
    case C::EditNextPageAction:
      return state(TCommand::NextPage);
    case C::EditLinkIntersections:
      return f.EditCommandSet && f.EditCommandSet->FocusIntersection();
    case C::EditLinkCommonIDs:
      // Linking needs at least two diagrams; with one or none there is no other artery that could
      // hold the same ID.
      return Diagrams().Count() > 1;
    case C::EditSplitDiagramAction: {
      TDiagramRoute* route = f.Views.GetFocusDiagram(true);
      IntersectionLink* node = f.EditCommandSet ? f.EditCommandSet->FocusIntersection() : nullptr;
      // The null tests come first because the route is looked into afterwards. An intersection
      // that is one of the route's two FirstIntersect entries is refused, so the split is offered
      // only at the others.
      return node && route && node != route->FirstIntersect[0] && node != route->FirstIntersect[1];
    }
    case C::ViewNetworkParameters:
      return state(TCommand::NetworkParameters);
    case C::ViewDiagramParameters: {
      if (!state(TCommand::DiagramParameters)) return false;
      // On the network view it edits the artery last clicked there.
      const IActiveView* active = f.Views.GetActiveTopControl();
      // The rule about the clicked artery applies to the network view alone. With no active view,
      // or with a view of another kind, the stored state decides by itself.
      return !active || active->ViewKind() != TViewKind::NetworkView || active->ViewDiagram() != nullptr;
    }
    case C::ViewPlots:
      // Two conditions in order: the stored state of the document first, and only if that is on,
      // the live question whether plots can be shown. The travel-time report below works the same
      // way.
      return state(TCommand::TripLogPlots) && CanShowTripLogPlots(f);
    case C::ViewTTandDReport:
      return state(TCommand::TravelTimeReport) && CanShowTTandDReport(f);
    case C::ViewIntersectionParameters:
      return state(TCommand::IntersectionParameters);
    case C::StartLoggingAction:
      return GPSTripLoggingAvailable();
    case C::ToggleSpeechRecognition:
      // Without the data module there is nothing to listen with, and the command is grey.
      return VoDataModule && VoDataModule->ToggleSpeechRecognitionEnabled;
    case C::ViewTripLogPropertiesAction:
    case C::ViewTripLogDetailsAction:
    case C::EditCopyTripLogAsKMLAction:
    case C::EditCopyTripLogAsGPXAction:
    case C::EditCopyTripLogStopsAsKMLAction:
    case C::ViewTripLogPlaybackAction:
    case C::EditHideTripLogAction:
    case C::EditShowOnlyTripLogAction:
    case C::EditShowTripLogPointsAction:
      return TripLogPointedAt();
    case C::EditDeleteTripLogPointAction:
    case C::EditDeleteTripLogRunAction:
    case C::EditEnableOnlyTripLogRunAction:
    case C::EditSplitTripLogAction:
      // The four commands that change points share this one condition, so they turn grey together
      // even though two of them act on a whole run.
      return CanDisableSelectedTripLogPoint();
    case C::TemplateApplyOne:
      return state(TCommand::ApplyTemplate);
    case C::TemplateApplyAll:
      return state(TCommand::OpenTemplate);
    case C::TemplateSave:
      return state(TCommand::SaveTemplate);
    case C::WindowRefresh:
      return f.Views.GetActiveTopControl() != nullptr;
    case C::HelpAbout1:
      return HelpAboutCommandEnabled;
    case C::EditToggleDgmType:
      return f.Views.GetFocusDiagram(true) != nullptr;
    case C::EditNextTimingPlanAction:
      return f.PlanSwitcher.CanSelectNextPlan();
    case C::EditPreviousTimingPlanAction:
      return f.PlanSwitcher.CanSelectPreviousPlan();
    case C::NextIntersectNorthAction:
    case C::NextIntersectSouthAction:
    case C::NextIntersectEastAction:
    case C::NextIntersectWestAction:
      return canScrollToNeighbor(id);
    case C::PhaseSequenceKey:
    case C::SideStreetPhaseKey:
    case C::CycleLengthKey:
    case C::OffsetReferenceKey:
    case C::ForwardBandOrQueueKey:
    case C::ReverseBandOrQueueKey:
      return diagramEditing(f);
    default:
      // Commands without a rule are always available, such as New, Open, Exit and the show-or-hide
      // commands. A new id therefore starts out enabled until it gets a case above.
      return true;
  }
}

// Returns the check mark a command should show, read from the state itself and not from the
// action. No value means that nothing is known here and UpdateActions must leave the mark alone;
// that is different from false, which clears it.
std::optional<bool> CommandChecked(TCorvantaMainForm& f, TCommandId id) {
  using C = TCommandId;
  switch (id) {
    case C::ViewToolbar:
      // Tests for a missing tool bar, which counts as hidden.
      return f.MainToolBar && !f.MainToolBar->isHidden();
    case C::ViewStatusBar:
      return !f.statusBar()->isHidden();
    case C::ViewHints:
      return Preferences().DesktopParams.ShowHints != 0;
    case C::ViewTripLogBalloonHints:
      return Preferences().DesktopParams.ShowTripLogBalloons();
    case C::ViewCycleTimer:
      return Preferences().DesktopParams.ShowCycleTimer != 0;
    case C::ToggleSpeechRecognition:
      return VoiceControl() && VoiceControl()->Active();
    case C::EditShowTripLogPointsAction:
      return SelectedTripLogShowsPoints();
    default:
      return std::nullopt;
  }
}

// The ampersand marks the accelerator key of the title. None has no title and gives an empty
// string; Build asks only for the seven places that form the menu bar.
QString MenuTitle(TMenuPlace menu) {
  switch (menu) {
    case TMenuPlace::File:
      return QStringLiteral("&File");
    case TMenuPlace::Edit:
      return QStringLiteral("&Edit");
    case TMenuPlace::View:
      return QStringLiteral("&View");
    case TMenuPlace::Template:
      return QStringLiteral("&Template");
    case TMenuPlace::Optimize:
      return QStringLiteral("&Optimize");
    case TMenuPlace::Window:
      return QStringLiteral("&Window");
    case TMenuPlace::Help:
      return QStringLiteral("&Help");
    case TMenuPlace::None:
      break;
  }
  return QString();
}

QString HintToolTip(const TCommandRow& row) {
  // Without a hint the caption serves, freed of the accelerator mark and the dots, which make
  // sense only in a menu.
  if (row.Hint.isEmpty()) return QString(row.Caption).remove(QLatin1Char('&')).remove(QStringLiteral("..."));
  return row.Hint.section(QLatin1Char('|'), 0, 0);
}

QString HintStatusText(const TCommandRow& row) {
  // Takes everything after the first bar, so a further bar in the text would be kept. A hint
  // without a bar, or no hint at all, gives the same text as the tool tip: the status bar does not
  // stay empty for such a command.
  return row.Hint.contains(QLatin1Char('|')) ? row.Hint.section(QLatin1Char('|'), 1) : HintToolTip(row);
}

// ---------------------------------------------------------------------------

TMainCommands::TMainCommands(TCorvantaMainForm& form) : QObject(&form), form_(form) {}

// Sets up everything once, in an order that later steps rely on: first the actions, then the menus
// and the tool bar that look them up, then the timer, the signal and the event filter that keep
// them current, and last a first update so that nothing starts in a wrong state.
void TMainCommands::Build(QMenuBar* menuBar, QToolBar* toolBar) {
  // Registers the compiled-in icons, so that the ":/icons/" paths used below can be found. It
  // therefore comes before any icon is made.
  Q_INIT_RESOURCE(CorvantaIcons);
  toolBar_ = toolBar;
  for (const TCommandRow& row : CommandTable()) {
    const TCommandRoutine routine = CommandRoutine(row.Id);
    QAction* a = ExistingCommandAction(form_, row.Id);
    if (!a) {
      if (routine != TCommandRoutine::Own) continue;  // its command set is not there
      a = MakeAction(&form_, row.Name, row.Caption);
      TCorvantaMainForm* form = &form_;
      const TCommandId id = row.Id;
      // Captures the form and the id by value, since the loop variables are gone when the action
      // is triggered. The update right after the command makes marks and greying follow at once
      // instead of at the next tick, and corrects the mark Qt flipped by itself if the command did
      // not change the state.
      connect(a, &QAction::triggered, this, [form, id] {
        RunCommand(*form, id);
        form->CommandSet->UpdateActions();
      });
    }
    // An action that opens a menu keeps the text and shortcut it came with.
    if (!a->menu()) {
      a->setText(row.Caption);
      // A row without a key clears the shortcut, so that for actions taken over from a command
      // set, too, the table alone says which keys exist.
      a->setShortcut(row.Shortcut.isEmpty() ? QKeySequence() : QKeySequence(row.Shortcut));
    }
    a->setToolTip(HintToolTip(row));
    a->setStatusTip(HintStatusText(row));
    if (!row.Image.isEmpty()) a->setIcon(QIcon(QStringLiteral(":/icons/") + row.Image));
    if (!row.CheckedImage.isEmpty()) {
      // Both icons are copied into the connection, which has the action itself as its context and
      // so ends with it. The picture is set once here for the present state, because toggled is
      // sent only when the state changes.
      const QIcon off(QStringLiteral(":/icons/") + row.Image), on(QStringLiteral(":/icons/") + row.CheckedImage);
      a->setIcon(a->isChecked() ? on : off);
      connect(a, &QAction::toggled, a, [a, on, off](bool checked) { a->setIcon(checked ? on : off); });
    }
    // Zero stands for no help topic, and the property is then left unset.
    if (row.HelpContext) a->setProperty("HelpContext", row.HelpContext);
    // Applies to actions taken over from command sets as well, so a command whose action needs a
    // mark must say so in its row.
    a->setCheckable(row.Checkable);
    // Shortcuts work wherever the focus is in the main window.
    if (!a->shortcut().isEmpty() && !form_.actions().contains(a)) form_.addAction(a);
    actions_.emplace_back(&row, a);
  }
  if (form_.FileActions) form_.FileActions->SetSaveIcon(QIcon(QStringLiteral(":/icons/file-save.svg")));

  // Menus in menu-bar order, sub-menus made on first use.
  for (TMenuPlace place : {TMenuPlace::File, TMenuPlace::Edit, TMenuPlace::View, TMenuPlace::Template,
                           TMenuPlace::Optimize, TMenuPlace::Window, TMenuPlace::Help}) {
    // The menu is made when its first row turns up, so a place without rows gets no empty title in
    // the menu bar. The sub pointer remembers the sub-menu the previous row went into.
    QMenu* menu = nullptr;
    QMenu* sub = nullptr;
    for (const auto& [row, action] : actions_) {
      if (row->Menu != place) continue;
      if (!menu) {
        menu = menuBar->addMenu(MenuTitle(place));
        menu->setToolTipsVisible(false);
        menus_.emplace_back(place, menu);
      }
      if (row->SubMenu.isEmpty()) {
        // An ordinary item ends the open sub-menu. A later row with the same sub-menu title would
        // start a new one, which is why such rows stand together in the table.
        sub = nullptr;
        // The test for an empty menu keeps a separator from becoming the first line, as it could
        // when the rows before this one were skipped for lack of their command set.
        if (row->SeparatorBefore && !menu->isEmpty()) menu->addSeparator();
        menu->addAction(action);
        continue;
      }
      if (!sub || sub->title() != row->SubMenu) {
        if (row->SeparatorBefore && !menu->isEmpty()) menu->addSeparator();
        sub = menu->addMenu(row->SubMenu);
      }
      sub->addAction(action);
    }
  }

  // A null tool bar is allowed: the actions, menus and keys work without it. The widgets are found
  // by object name, so they must already be children of the tool bar. The label and the box of the
  // zoom are stored under one item name and therefore move as a pair.
  if (toolBar) {
    // The main window's own widgets on the tool bar, placed by name.
    for (auto [item, name] : {std::pair{kToolBarTimingPlan, "TimingPlanButton"}, std::pair{kToolBarZoom, "ScaleLabel"},
                              std::pair{kToolBarZoom, "ScaleBox"}})
      if (auto* w = toolBar->findChild<QWidget*>(QString::fromLatin1(name)))
        toolBarWidgets_.emplace_back(item, toolBar->addWidget(w));
    // The "Reports" drop-down of the timings report button.
    reportsMenu_ = new QMenu(QStringLiteral("Reports"), toolBar);
    // Looked up among the actions collected above, so this must follow the first loop. A name that
    // was skipped there is left out of the drop-down.
    for (const char* name : {"ViewTimingPlanTableReportAction", "ViewReport", "ViewTTandDReport"})
      if (QAction* a = Action(QString::fromLatin1(name))) reportsMenu_->addAction(a);
    toolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolBar, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
      QMenu menu;
      menu.addAction(QStringLiteral("&Customize..."), this, &TMainCommands::CustomizeToolBar);
      // The request gives the position in the tool bar's coordinates, while a menu opens at screen
      // coordinates. The call returns only after the menu has closed, so the menu can live on the
      // stack.
      menu.exec(toolBar_->mapToGlobal(at));
    });
    ApplyToolBarLayout(StoredToolBarLayout());
  }
  // Static, so that the address handed over stays valid as long as the program runs.
  static THelpWindowOpener helpWindow;
  setHelpOpener(&helpWindow);

  auto* timer = new QTimer(this);
  // In milliseconds: the rules are applied between six and seven times a second, fast enough that
  // buttons seem to follow the state by themselves.
  timer->setInterval(150);
  connect(timer, &QTimer::timeout, this, &TMainCommands::UpdateActions);
  timer->start();
  // A view that selected a trip-log point before showing its pop-up (a plot)
  // needs the commands' states at once, not at the next tick.
  connect(&ChangeNotifier(), &TChangeNotifier::SelectionChanged, this, [this](SelectionChange what) {
    if (what == SelectionChange::TripLogPoints) UpdateActions();
  });
  // A key is matched against the commands' shortcuts only while they are
  // enabled: their rules are applied again before each key press is matched,
  // so a key pressed between two timer ticks meets the present state.
  QCoreApplication::instance()->installEventFilter(this);
  // Loads the copy of the hints preference that the event filter reads, which until now has no
  // value from the preferences.
  ApplyShowHints();
  UpdateActions();
}

// Rebuilds the tool bar from a list of item names: separators, the names of the main window's own
// widgets, and command names. It can be called again at any time, because the old contents are
// taken off first; the actions survive this, since removing them does not delete them.
void TMainCommands::ApplyToolBarLayout(const QStringList& layout) {
  if (!toolBar_) return;
  for (QAction* a : toolBar_->actions()) toolBar_->removeAction(a);
  // The tool bar drops the buttons it made for the removed actions, so the remembered ones no
  // longer stand for anything and are collected anew below.
  toolBarButtons_.clear();
  for (const QString& item : layout) {
    if (item == kToolBarSeparator) {
      toolBar_->addSeparator();
      continue;
    }
    bool widget = false;
    // The search goes on after a match on purpose: the zoom item stands for two entries, the label
    // and the box, and both have to be placed.
    for (const auto& [name, action] : toolBarWidgets_)
      if (name == item) {
        toolBar_->addAction(action);
        widget = true;
      }
    if (widget) continue;
    QAction* a = Action(item);
    // A name that has no action, for instance one whose command set is not there, is passed over
    // and the rest of the layout still appears.
    if (!a) continue;
    toolBar_->addAction(a);
    auto* button = qobject_cast<QToolButton*>(toolBar_->widgetForAction(a));
    if (!button) continue;
    // Remembered for the event filter, which withholds tool tips from exactly these buttons when
    // hints are off.
    toolBarButtons_.insert(button);
    if (item == QLatin1String("FileOpen") && form_.FileActions) {
      button->setMenu(form_.FileActions->ReopenMenu);
      // Splits the button: a click on its main part still opens a file, and only the arrow beside
      // it shows the recent files. The report button below is divided in the same way.
      button->setPopupMode(QToolButton::MenuButtonPopup);
    } else if (item == QLatin1String("ViewReport") && reportsMenu_) {
      button->setMenu(reportsMenu_);
      button->setPopupMode(QToolButton::MenuButtonPopup);
    }
  }
}

// Reads the present layout back from the tool bar, lets the user change it, and stores and applies
// the result. Cancelling leaves both the stored layout and the tool bar untouched.
void TMainCommands::CustomizeToolBar() {
  QStringList shown;
  for (QAction* a : toolBar_ ? toolBar_->actions() : QList<QAction*>()) {
    if (a->isSeparator()) {
      shown << kToolBarSeparator;
      continue;
    }
    // A command's item name is its action's object name. The actions that carry widgets are known
    // by the item name stored with them, which replaces the object name here.
    QString item = a->objectName();
    for (const auto& [name, action] : toolBarWidgets_)
      if (action == a) item = name;
    // Separators may repeat, other items may not: the label and the box of the zoom both give the
    // zoom name, which must appear in the dialog once.
    if (!shown.contains(item)) shown << item;
  }
  TToolBarCustomizeDlg dialog(&form_, shown);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList layout = dialog.Layout();
  StoreToolBarLayout(layout);
  // Applies what was read back from the store and not the dialog's list directly, so the tool bar
  // shows the same layout that Build will apply at the next start.
  ApplyToolBarLayout(StoredToolBarLayout());
}

// Applies the rules for availability and check marks to all collected actions. It is called from
// the timer, after commands, before key presses are matched and on a new trip-log point selection,
// so it must stay free of side effects on the document.
void TMainCommands::UpdateActions() {
  // Worked out at most once per pass and shared by the two commands that explain themselves. An
  // unset value means not asked yet, an empty string means asked and nothing to explain.
  std::optional<QString> greyReason;
  for (const auto& [row, action] : actions_) {
    const bool enabled = CommandEnabled(form_, row->Id);
    action->setEnabled(enabled);
    if (saysWhyWhenGrey(row->Id)) {
      if (!enabled && !greyReason) greyReason = tripLogCommandsGreyReason(form_);
      // The reason is read only for a greyed command, and for that one the line above has just
      // made sure it is set.
      const QString why = enabled ? QString() : *greyReason;
      // The tool tip keeps its title and gains the reason on a second line, while the status bar
      // shows the reason in place of the usual text. Once the command is available again, both
      // return to the texts of the row.
      const QString tip = why.isEmpty() ? HintToolTip(*row) : HintToolTip(*row) + QLatin1Char('\n') + why;
      const QString status = why.isEmpty() ? HintStatusText(*row) : why;
      // Written only when different, so that the frequent passes do not announce a change that is
      // none.
      if (action->toolTip() != tip) action->setToolTip(tip);
      if (action->statusTip() != status) action->setStatusTip(status);
    }
    if (!row->Checkable) continue;
    // setChecked sends toggled but not triggered, so correcting a mark swaps the icon where there
    // are two and does not run the command.
    if (const std::optional<bool> checked = CommandChecked(form_, row->Id)) action->setChecked(*checked);
  }
}

// Finds an action by the name in its row. Null means an unknown name or a row that Build skipped,
// so callers have to test the result.
QAction* TMainCommands::Action(const QString& name) const {
  for (const auto& [row, action] : actions_)
    if (row->Name == name) return action;
  return nullptr;
}

// Null for a place that got no menu, which includes None and the time before Build.
QMenu* TMainCommands::Menu(TMenuPlace place) const {
  for (const auto& [p, menu] : menus_)
    if (p == place) return menu;
  return nullptr;
}

void TMainCommands::ApplyShowHints() { showHints_ = Preferences().DesktopParams.ShowHints != 0; }

// Sees the events of the whole application, so each branch first narrows down whom it concerns.
// Returning true swallows the event, which happens only for a handled help key and for an unwanted
// tool tip; everything else goes on to its receiver after this has looked at it.
bool TMainCommands::eventFilter(QObject* watched, QEvent* event) {
  if (HandleHelpKey(watched, event)) return true;
  if (event->type() == QEvent::ShortcutOverride) {
    // Qt sends this event before it matches a key with the shortcuts, which makes it the last
    // chance to correct what is enabled. The event itself is passed on unchanged.
    if (isInMainWindow(watched)) UpdateActions();
    return QObject::eventFilter(watched, event);
  }
  // Without hints the tool bar's buttons show no tool tips.
  if (event->type() == QEvent::ToolTip && !showHints_ && toolBarButtons_.contains(watched)) return true;
  // A menu gives a greyed command's status text no room; the status bar
  // shows it while the pointer rests on the command, where it says why.
  if (event->type() == QEvent::MouseMove || event->type() == QEvent::Hide)
    if (auto* menu = qobject_cast<QMenu*>(watched); menu && holdsOwnCommand(*menu, actions_)) {
      if (event->type() == QEvent::MouseMove) {
        QAction* a = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // Counts only a disabled item that has something to say; enabled items, separators and the
        // space between items give null.
        QAction* grey = a && !a->isEnabled() && !a->statusTip().isEmpty() ? a : nullptr;
        // Acts when the pointer arrives on another greyed command, not at each small movement
        // within the same one.
        if (grey && grey != greyPointedAt) {
          // After the menu's own handling, which clears the text when the
          // pointer leaves an enabled command.
          QTimer::singleShot(0, this, [this, shown = QPointer<QAction>(grey)] {
            // By the time this runs the action may be gone or the pointer may have moved on, and
            // showing the text then would overwrite that of the command now pointed at.
            if (!shown || greyPointedAt != shown) return;
            QStatusTipEvent tip(shown->statusTip());
            QCoreApplication::sendEvent(&form_, &tip);
          });
        }
        // Set for every movement, also to null, so that coming back to the same greyed command
        // later shows its text again.
        greyPointedAt = grey;
      } else if (greyPointedAt) {
        // The menu has closed while a greyed command's text was showing. An empty status tip takes
        // it off the status bar; when no such text was up, the status bar is left alone.
        greyPointedAt = nullptr;
        QStatusTipEvent tip{QString()};
        QCoreApplication::sendEvent(&form_, &tip);
      }
    }
  return QObject::eventFilter(watched, event);
}

// Climbs from the object through its parent widgets, across window borders, so a dialog that has
// the main window as its parent counts as well. An object that is not a widget gives null at the
// first cast and the answer is no.
bool TMainCommands::isInMainWindow(QObject* object) const {
  // Floating docks are windows of their own whose parent is the main window.
  for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget())
    if (w == &form_) return true;
  return false;
}
