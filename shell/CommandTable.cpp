#include "shell/CommandTable.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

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

// The command set's own actions, found by name among the main window's.
std::function<QAction*(TCorvantaMainForm&)> existingAction(const char* name) {
  const QString n = QString::fromLatin1(name);
  return [n](TCorvantaMainForm& f) { return f.findChild<QAction*>(n); };
}

std::function<bool(TCorvantaMainForm&)> commandState(TCommand c) {
  return [c](TCorvantaMainForm& f) { return f.Commands.Enabled(c); };
}

bool always(TCorvantaMainForm&) { return true; }
bool hasDiagrams(TCorvantaMainForm&) { return !Diagrams().IsEmpty(); }

IPageDividable* activePages(TCorvantaMainForm& f) {
  return dynamic_cast<IPageDividable*>(f.Views.GetActiveTopControl());
}

void turnPage(TCorvantaMainForm& f, int step) {
  IPageDividable* pages = activePages(f);
  if (!pages) return;
  const int page = pages->GetPage() + step;
  if (page >= 0 && page < pages->GetPageCount()) pages->SetPage(page, true);
  f.EnableDiagramButtons();
}

// The active diagram window in the "intersection" state with a selection.
bool diagramEditing(TCorvantaMainForm& f) {
  auto* w = dynamic_cast<TDiagramForm*>(f.Views.ActiveDiagramWindow());
  TDiagramRoute* route = f.Views.ActiveDiagram();
  return w && route && w->Route() == route && w->SelectionState() == SSIntersection &&
         !route->SelectedIntersects.empty();
}

void refreshActiveView(TCorvantaMainForm& f) {
  IActiveView* view = f.Views.GetActiveTopControl();
  if (auto* w = dynamic_cast<TDiagramForm*>(view)) {
    const SelectionStateIndex state = w->SelectionState();
    TDiagramRoute* route = w->Route();
    const std::vector<IntersectionLink*> selected =
        route ? route->SelectedIntersects : std::vector<IntersectionLink*>();
    w->SetSelectionState(SSNothing);
    w->RedrawDiagram();
    w->PaintNow();
    if (route) route->SelectedIntersects = selected;
    w->SetSelectionState(state);
  } else if (auto* widget = dynamic_cast<QWidget*>(view)) {
    widget->update();
  }
}

std::vector<TCommandRow> makeCommandTable() {
  std::vector<TCommandRow> t;
  auto row = [&t](const char* name, const char* caption, TMenuPlace menu) -> TCommandRow& {
    TCommandRow r;
    r.Name = QString::fromLatin1(name);
    r.Caption = QString::fromLatin1(caption);
    r.Menu = menu;
    r.Enabled = always;
    t.push_back(std::move(r));
    return t.back();
  };
  using M = TMenuPlace;

  // File
  {
    TCommandRow& r = row("FileNew", "&New", M::File);
    r.Shortcut = QStringLiteral("Ctrl+N");
    r.Hint = QStringLiteral("New|Start a new diagram file");
    r.Image = QStringLiteral("file-new.svg");
    r.ToolBarGroup = 0;
    r.HelpContext = 81;
    r.Existing = existingAction("FileNew");
  }
  {
    TCommandRow& r = row("FileOpen", "&Open...", M::File);
    r.Shortcut = QStringLiteral("Ctrl+O");
    r.Hint = QStringLiteral("Open|Open a diagram file (the arrow lists the recent files)");
    r.Image = QStringLiteral("file-open.svg");
    r.ToolBarGroup = 0;
    r.HelpContext = 82;
    r.Existing = existingAction("FileOpen");
  }
  for (auto [name, caption, help] : {std::tuple{"FileDiagramMerge", "as New &Diagrams...", 89},
                                     std::tuple{"FileTimingPlanMerge", "as New &Timing Plans...", 89},
                                     std::tuple{"FileUTDFMerge", "from &UTDF 2006 file...", 89}}) {
    TCommandRow& r = row(name, caption, M::File);
    r.SubMenu = QStringLiteral("&Merge");
    r.HelpContext = help;
    r.Enabled = hasDiagrams;
    r.Existing = existingAction(name);
  }
  {
    TCommandRow& r = row("FileReopen", "&Reopen", M::File);
    r.SeparatorBefore = true;
    r.Hint = QStringLiteral("Reopen|Open one of the recently used diagram files");
    r.Existing = [](TCorvantaMainForm& f) { return f.FileActions ? f.FileActions->ReopenMenu->menuAction() : nullptr; };
  }
  {
    TCommandRow& r = row("FileSave", "&Save", M::File);
    r.SeparatorBefore = true;
    r.Shortcut = QStringLiteral("Ctrl+S");
    r.Hint = QStringLiteral("Save|Save the diagram file (the dot marks unsaved changes)");
    r.Image = QStringLiteral("file-save.svg");
    r.ToolBarGroup = 0;
    r.HelpContext = 83;
    r.Existing = existingAction("FileSave");
  }
  {
    TCommandRow& r = row("FileSaveAs", "Save &As...", M::File);
    r.Shortcut = QStringLiteral("Ctrl+Alt+S");
    r.Hint = QStringLiteral("Save As|Save the diagram file under another name or kind");
    r.HelpContext = 85;
    r.Existing = existingAction("FileSaveAs");
  }
  {
    TCommandRow& r = row("FileExtract", "&Extract...", M::File);
    r.Hint = QStringLiteral("Extract|Save the selected arterial diagram as a file of its own");
    r.HelpContext = 88;
    r.Enabled = hasDiagrams;
    r.Existing = existingAction("FileExtract");
  }
  {
    TCommandRow& r = row("FileUTDFTransfer", "&Import/Export UTDF 2.1 ...", M::File);
    r.Hint = QStringLiteral("UTDF|Import, merge or export a set of UTDF 2.1 table files");
    r.HelpContext = 147;
    r.Execute = [](TCorvantaMainForm& f) { UtdfFilesTransferExecute(f); };
  }
  {
    TCommandRow& r = row("FileClose", "&Close", M::File);
    r.SeparatorBefore = true;
    r.Hint = QStringLiteral("Close|Close the diagram file");
    r.HelpContext = 87;
    r.Existing = existingAction("FileClose");
  }
  {
    TCommandRow& r = row("FilePrint", "&Print...", M::File);
    r.Image = QStringLiteral("file-print.svg");
    r.ToolBarGroup = 6;
    r.SeparatorBefore = true;
    r.Hint = QStringLiteral("Print|Print the diagrams, or the active network view or plot");
    r.HelpContext = kPrintHelpContext;
    r.Enabled = CanPrint;
    r.Execute = FilePrintClick;
  }
  {
    TCommandRow& r = row("FilePrintSetup", "Pr&inter Setup...", M::File);
    r.Hint = QStringLiteral("Printer Setup|Choose the printer's paper and orientation");
    r.HelpContext = kPrinterSetupHelpContext;
    r.Execute = FilePrintSetupClick;
  }
  {
    TCommandRow& r = row("FileExit", "E&xit", M::File);
    r.SeparatorBefore = true;
    r.Hint = QStringLiteral("Exit|Leave the program");
    r.Execute = [](TCorvantaMainForm& f) { f.close(); };
  }

  // Edit
  {
    TCommandRow& r = row("EditUndo", "&Undo", M::Edit);
    r.Shortcut = QStringLiteral("Ctrl+Z");
    r.Hint = QStringLiteral("Undo|Undo the last change");
    r.Image = QStringLiteral("edit-undo.svg");
    r.HelpContext = 100;
    r.Enabled = [](TCorvantaMainForm& f) { return DocumentUndoList().MenuEnabled(); };
    r.Existing = existingAction("EditUndo");
  }
  for (auto [name, caption, sub, command, help] :
       {std::tuple{"EditCutDiagram", "&Arterial Diagram", "Cu&t", TCommand::CutDiagram, 100},
        std::tuple{"EditCutIntersection", "&Intersection", "Cu&t", TCommand::CutIntersection, 93},
        std::tuple{"EditCopyDiagram", "&Arterial Diagram", "&Copy", TCommand::CopyDiagram, 92},
        std::tuple{"EditCopyIntersection", "&Intersection", "&Copy", TCommand::CopyIntersection, 90}}) {
    TCommandRow& r = row(name, caption, M::Edit);
    r.SubMenu = QString::fromLatin1(sub);
    r.SeparatorBefore = std::string_view(name) == "EditCutDiagram";
    r.HelpContext = help;
    r.Enabled = commandState(command);
    r.Existing = existingAction(name);
  }
  {
    TCommandRow& r = row("EditCopyTemplate", "&Template", M::Edit);
    r.SubMenu = QStringLiteral("&Copy");
    r.Hint = QStringLiteral("Copy Template|Copy the diagram's fonts, page size and margins to the clipboard");
    r.HelpContext = 121;
    r.Enabled = commandState(TCommand::CopyTemplate);
    r.Execute = [](TCorvantaMainForm& f) { CopyTemplateToClipboard(f.Views.GetFocusDiagram(true)); };
  }
  for (auto [name, caption, command, kind] :
       {std::tuple{"EditCopyGeoCoordinatesTextTable", "&Geographic Coordinates as &Text Table",
                   TCommand::CopyCoordinatesText, CoordFile},
        std::tuple{"EditCopyGeoCoordinatesGpx", "Geographic Coordinates as GP&X", TCommand::CopyCoordinatesGPX,
                   GpxFile},
        std::tuple{"EditCopyGeoCoordinatesKml", "Geographic Coordinates as Google &KML", TCommand::CopyCoordinatesKML,
                   KmlFile}}) {
    TCommandRow& r = row(name, caption, M::Edit);
    r.SubMenu = QStringLiteral("&Copy");
    r.Hint = QStringLiteral(
        "Copy Geographic Coordinates|Copy the geographic coordinates of every intersection to the "
        "clipboard");
    r.HelpContext = 90;
    // The GPX command is not switched with the others: it is there whenever
    // diagrams are.
    r.Enabled = command == TCommand::CopyCoordinatesGPX ? std::function<bool(TCorvantaMainForm&)>(hasDiagrams)
                                                        : commandState(command);
    const auto form = kind;  // clang 14 cannot capture a structured binding
    r.Execute = [form](TCorvantaMainForm&) { CopyGeographicCoordinates(form); };
  }
  {
    TCommandRow& r = row("EditPaste", "&Paste", M::Edit);
    r.Shortcut = QStringLiteral("Ctrl+V");
    r.Hint = QStringLiteral("Paste|Paste the diagram or intersection on the clipboard");
    r.Image = QStringLiteral("edit-paste.svg");
    r.Enabled = commandState(TCommand::Paste);
    r.Existing = existingAction("EditPaste");
  }
  {
    TCommandRow& r = row("EditPreviousPageAction", "&Previous Page", M::Edit);
    r.SeparatorBefore = true;
    r.Shortcut = QStringLiteral("PgUp");
    r.Hint = QStringLiteral("Previous Page|Show the previous page of the diagram");
    r.Image = QStringLiteral("page-previous.svg");
    r.ToolBarGroup = 3;
    r.HelpContext = 105;
    r.Enabled = commandState(TCommand::PreviousPage);
    r.Execute = [](TCorvantaMainForm& f) { turnPage(f, -1); };
  }
  {
    TCommandRow& r = row("EditNextPageAction", "&Next Page", M::Edit);
    r.Shortcut = QStringLiteral("PgDown");
    r.Hint = QStringLiteral("Next Page|Show the next page of the diagram");
    r.Image = QStringLiteral("page-next.svg");
    r.ToolBarGroup = 3;
    r.HelpContext = 105;
    r.Enabled = commandState(TCommand::NextPage);
    r.Execute = [](TCorvantaMainForm& f) { turnPage(f, 1); };
  }
  {
    TCommandRow& r = row("EditLinkIntersections", "&Link Intersections...", M::Edit);
    r.SeparatorBefore = true;
    r.Hint = QStringLiteral("Link Intersections|Link the selected intersection with one selected on another artery");
    r.Enabled = [](TCorvantaMainForm& f) { return f.EditCommandSet && f.EditCommandSet->FocusIntersection(); };
    r.Existing = existingAction("EditLinkIntersections");
  }
  {
    TCommandRow& r = row("EditLinkCommonIDs", "Link Intersections with Common I&D", M::Edit);
    r.Hint = QStringLiteral("Link Intersections with Common ID|Link every instance of an intersection ID number");
    r.Enabled = [](TCorvantaMainForm&) { return Diagrams().Count() > 1; };
    r.Existing = existingAction("EditLinkCommonIDs");
  }
  {
    TCommandRow& r = row("EditSplitDiagramAction", "Split Artery into two Diagrams", M::Edit);
    r.Hint = QStringLiteral("Split Artery|Split the artery at the selected intersection");
    r.Enabled = [](TCorvantaMainForm& f) {
      TDiagramRoute* route = f.Views.GetFocusDiagram(true);
      IntersectionLink* node = f.EditCommandSet ? f.EditCommandSet->FocusIntersection() : nullptr;
      return node && route && node != route->FirstIntersect[0] && node != route->FirstIntersect[1];
    };
    r.Existing = existingAction("EditSplitDiagramAction");
  }

  // View
  {
    TCommandRow& r = row("ViewNetworkParameters", "&Network Parameters...", M::View);
    r.Shortcut = QStringLiteral("F5");
    r.Hint = QStringLiteral("Network Parameters|Edit the network-wide settings of the timing plan");
    r.Image = QStringLiteral("network-parameters.svg");
    r.ToolBarGroup = 2;
    r.HelpContext = 18;
    r.Enabled = commandState(TCommand::NetworkParameters);
    r.Execute = [](TCorvantaMainForm& f) { ViewNetworkParametersClick(f); };
  }
  {
    TCommandRow& r = row("ViewDiagramParameters", "Arterial &Diagram...", M::View);
    r.Image = QStringLiteral("view-diagram.svg");
    r.Shortcut = QStringLiteral("F6");
    r.Hint = QStringLiteral("Arterial Diagram Parameters|Edit the parameters of the arterial diagram");
    r.ToolBarGroup = 2;
    r.HelpContext = 1;
    r.Enabled = [](TCorvantaMainForm& f) {
      if (!f.Commands.Enabled(TCommand::DiagramParameters)) return false;
      // On the network view it edits the artery last clicked there.
      const IActiveView* active = f.Views.GetActiveTopControl();
      return !active || active->ViewKind() != TViewKind::NetworkView || active->ViewDiagram() != nullptr;
    };
    r.Execute = [](TCorvantaMainForm& f) {
      if (Diagrams().IsEmpty()) return;
      if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(f.Views.GetFocusDiagram(true))) w->Diagram1Click();
    };
  }
  {
    TCommandRow& r = row("ViewOutline", "&Outline View...", M::View);
    r.SeparatorBefore = true;
    r.Shortcut = QStringLiteral("F3");
    r.Hint = QStringLiteral("Arterial Outline|Show the diagrams and intersections as an outline");
    r.Image = QStringLiteral("view-outline.svg");
    r.ToolBarGroup = 4;
    r.HelpContext = 63;
    r.Execute = [](TCorvantaMainForm& f) { ViewOutlineClick(f); };
  }
  {
    TCommandRow& r = row("ViewNetwork", "Network &View...", M::View);
    r.Shortcut = QStringLiteral("F4");
    r.Hint = QStringLiteral("Network View|Show the whole network");
    r.Image = QStringLiteral("view-network.svg");
    r.ToolBarGroup = 4;
    r.HelpContext = 76;
    r.Existing = existingAction("ViewNetwork");
  }
  {
    TCommandRow& r = row("ViewPlots", "&Plots from Trip Logs...", M::View);
    r.Image = QStringLiteral("view-plots.svg");
    r.ToolBarGroup = 4;
    r.Hint = QStringLiteral("Trip Log Plots|Plot the speeds or times of trip logs along the artery");
    r.HelpContext = kViewPlotsHelpContext;
    r.Enabled = [](TCorvantaMainForm& f) {
      return f.Commands.Enabled(TCommand::TripLogPlots) && CanShowTripLogPlots(f);
    };
    r.Execute = ShowTripLogPlots;
  }
  {
    TCommandRow& r = row("ViewTimingPlanTableReportAction", "Timing Plan Ta&bles...", M::View);
    r.SubMenu = QStringLiteral("Reports");
    r.Hint = QStringLiteral("Timing Plan Tables|Report the timings of chosen intersections in chosen timing plans");
    r.Enabled = hasDiagrams;
    r.Execute = ViewTimingPlanTableReportClick;
  }
  {
    TCommandRow& r = row("ViewReport", "Timings && Coordination &Report...", M::View);
    r.Image = QStringLiteral("view-report.svg");
    r.ToolBarGroup = 4;
    r.Hint = QStringLiteral("Timings Report|Report the timings and coordination of the chosen diagrams");
    r.HelpContext = kReportHelpContext;
    r.Enabled = CanPrint;
    r.Execute = ViewReportClick;
  }
  {
    TCommandRow& r = row("ViewTTandDReport", "TT && D Report...", M::View);
    r.Hint = QStringLiteral(
        "Travel Time and Delay Report|Report travel times, delays and stops of trip logs along the "
        "artery");
    r.HelpContext = kTTandDReportCommandHelpContext;
    r.Enabled = [](TCorvantaMainForm& f) {
      return f.Commands.Enabled(TCommand::TravelTimeReport) && CanShowTTandDReport(f);
    };
    r.Execute = ShowTTandDReport;
  }
  {
    TCommandRow& r = row("ViewIntersectionParameters", "&Intersection...", M::View);
    r.SeparatorBefore = true;
    r.Shortcut = QStringLiteral("F7");
    r.Hint = QStringLiteral("Intersection Parameters|Edit the selected intersection");
    r.Image = QStringLiteral("view-intersection.svg");
    r.ToolBarGroup = 2;
    r.HelpContext = 23;
    r.Enabled = commandState(TCommand::IntersectionParameters);
    r.Existing = existingAction("ViewIntersectionParameters");
  }
  {
    TCommandRow& r = row("ViewToolbar", "&Tool Bar", M::View);
    r.SeparatorBefore = true;
    r.Hint = QStringLiteral("Tool Bar|Show or hide the tool bar");
    r.HelpContext = 79;
    r.Checkable = true;
    r.Checked = [](TCorvantaMainForm& f) { return f.MainToolBar && !f.MainToolBar->isHidden(); };
    r.Execute = [](TCorvantaMainForm& f) {
      const bool show = f.MainToolBar->isHidden();
      f.MainToolBar->setVisible(show);
      Preferences().DesktopParams.ShowToolbar = show ? 1 : 0;
    };
  }
  {
    TCommandRow& r = row("ViewStatusBar", "&Status Bar", M::View);
    r.Hint = QStringLiteral("Status Bar|Show or hide the status bar");
    r.HelpContext = 101;
    r.Checkable = true;
    r.Checked = [](TCorvantaMainForm& f) { return !f.statusBar()->isHidden(); };
    r.Execute = [](TCorvantaMainForm& f) {
      const bool show = f.statusBar()->isHidden();
      f.statusBar()->setVisible(show);
      Preferences().DesktopParams.ShowStatusBar = show ? 1 : 0;
    };
  }
  {
    TCommandRow& r = row("ViewHints", "&Hints", M::View);
    r.Hint = QStringLiteral("Hints|Show or hide the tool tips of the tool bar and dialogs");
    r.HelpContext = 101;
    r.Checkable = true;
    r.Checked = [](TCorvantaMainForm&) { return Preferences().DesktopParams.ShowHints != 0; };
    r.Execute = [](TCorvantaMainForm& f) {
      DesktopRecord& desktop = Preferences().DesktopParams;
      desktop.ShowHints = desktop.ShowHints ? 0 : 1;
      if (f.CommandSet) f.CommandSet->ApplyShowHints();
    };
  }
  {
    TCommandRow& r = row("ViewTripLogBalloonHints", "&Balloon Hints", M::View);
    r.Hint = QStringLiteral("Balloon Hints|Show or hide the balloon hints of trip-log points");
    r.HelpContext = 101;
    r.Checkable = true;
    r.Checked = [](TCorvantaMainForm&) { return Preferences().DesktopParams.ShowTripLogBalloons(); };
    r.Execute = [](TCorvantaMainForm&) {
      DesktopRecord& desktop = Preferences().DesktopParams;
      desktop.setShowTripLogBalloons(!desktop.ShowTripLogBalloons());
    };
  }
  {
    TCommandRow& r = row("ViewCycleTimer", "&Cycle Timer", M::View);
    r.Hint = QStringLiteral("Cycle Timer|Show or hide the line of the current time on the diagrams");
    r.HelpContext = 101;
    r.Checkable = true;
    r.Checked = [](TCorvantaMainForm&) { return Preferences().DesktopParams.ShowCycleTimer != 0; };
    r.Execute = [](TCorvantaMainForm&) {
      DesktopRecord& desktop = Preferences().DesktopParams;
      desktop.ShowCycleTimer = desktop.ShowCycleTimer ? 0 : 1;
      if (desktop.ShowCycleTimer || GPSConnected()) return;
      for (TDiagramForm* form : DiagramFormList())
        if (form && !form->isMinimized()) form->HideCycleTimerDisplays();
    };
  }
  {
    TCommandRow& r = row("ViewGPS", "&GPS View...", M::View);
    r.SeparatorBefore = true;
    r.Shortcut = QStringLiteral("F8");
    r.Hint = QStringLiteral("GPS View|Show the GPS receiver, its position and the trip logs");
    r.Image = QStringLiteral("view-gps.svg");
    r.ToolBarGroup = 4;
    r.HelpContext = 196;
    r.Existing = existingAction("ViewGPS");
  }
  {
    TCommandRow& r = row("ViewOptions", "&Preferences...", M::View);
    r.Image = QStringLiteral("view-options.svg");
    r.ToolBarGroup = 4;
    r.Shortcut = QStringLiteral("F10");
    r.Hint = QStringLiteral("Preferences|Edit the program-wide preferences");
    r.HelpContext = 41;
    r.Execute = [](TCorvantaMainForm& f) { ShowPreferencesDialog(&f); };
  }
  // Tool-bar commands without a menu item.
  {
    TCommandRow& r = row("ToggleGPSConnection", "&Start GPS Tracking", M::None);
    r.Shortcut = QStringLiteral("Ctrl+G");
    r.Hint = QStringLiteral("Start GPS Tracking|Connect to the GPS receiver, or disconnect from it");
    r.Image = QStringLiteral("gps-tracking.svg");
    r.ToolBarGroup = 5;
    r.HelpContext = 196;
    r.Checkable = true;
    r.Existing = existingAction("ToggleGPSConnection");
  }
  {
    TCommandRow& r = row("StartLoggingAction", "Start &Logging Trips", M::None);
    r.Shortcut = QStringLiteral("Ctrl+J");
    r.Hint = QStringLiteral("Start Logging Trips|Record the receiver's fixes as trip logs");
    r.Image = QStringLiteral("trip-logging.svg");
    r.ToolBarGroup = 5;
    r.HelpContext = 200;
    r.Checkable = true;
    r.Enabled = [](TCorvantaMainForm&) { return GPSTripLoggingAvailable(); };
    r.Existing = existingAction("StartLoggingAction");
  }

  {
    TCommandRow& r = row("ToggleSpeechRecognition", "Toggle Speech Recognition Engine", M::None);
    r.Hint = QStringLiteral("Voice Commands|Listen for spoken commands, or stop listening");
    r.Image = QStringLiteral("voice-commands-off.svg");
    r.CheckedImage = QStringLiteral("voice-commands-on.svg");
    r.ToolBarGroup = 5;
    r.Checkable = true;
    r.Enabled = [](TCorvantaMainForm&) { return VoDataModule && VoDataModule->ToggleSpeechRecognitionEnabled; };
    r.Checked = [](TCorvantaMainForm&) { return VoiceControl() && VoiceControl()->Active(); };
    r.Execute = [](TCorvantaMainForm&) {
      if (VoiceControl()) VoiceControl()->ToggleRecognition();
    };
  }

  // The diagram pop-up's "Trip &Log" commands, on the trip log the right
  // click selected.
  {
    TCommandRow& r = row("ViewTripLogPropertiesAction", "&Properties...", M::None);
    r.Hint = QStringLiteral("Trip Log Properties|Show the properties of the selected trip log");
    r.HelpContext = 227;
    r.Enabled = [](TCorvantaMainForm&) { return TripLogPointedAt(); };
    r.Execute = [](TCorvantaMainForm&) { ShowSelectedTripLogProperties(); };
  }
  {
    TCommandRow& r = row("ViewTripLogDetailsAction", "&View Details Table", M::None);
    r.Hint = QStringLiteral("View Details Table|List the points of the selected trip log");
    r.Enabled = [](TCorvantaMainForm&) { return TripLogPointedAt(); };
    r.Execute = [](TCorvantaMainForm&) { ShowSelectedTripLogDetails(); };
  }
  {
    TCommandRow& r = row("EditCopyTripLogAsKMLAction", "Copy as Google &KML", M::None);
    r.Hint = QStringLiteral("Copy as Google KML|Copy the selected trip log as Google KML");
    r.Enabled = [](TCorvantaMainForm&) { return TripLogPointedAt(); };
    r.Execute = [](TCorvantaMainForm&) { CopySelectedTripLog(false); };
  }
  {
    TCommandRow& r = row("EditCopyTripLogAsGPXAction", "Copy as &GPX", M::None);
    r.Hint = QStringLiteral("Copy as GPX|Copy the selected trip log as GPS Exchange Format");
    r.Enabled = [](TCorvantaMainForm&) { return TripLogPointedAt(); };
    r.Execute = [](TCorvantaMainForm&) { CopySelectedTripLog(true); };
  }
  {
    TCommandRow& r = row("EditCopyTripLogStopsAsKMLAction", "Copy &Stops as Google KML", M::None);
    r.Hint = QStringLiteral("Copy Stops as Google KML|Copy the stops of the selected trip log as Google KML");
    r.Enabled = [](TCorvantaMainForm&) { return TripLogPointedAt(); };
    r.Execute = [](TCorvantaMainForm&) { CopySelectedTripLogStops(); };
  }
  {
    TCommandRow& r = row("ViewTripLogPlaybackAction", "&Playback Trip Log", M::None);
    r.Hint = QStringLiteral("Playback Trip Log|Playback the currently selected trip log");
    r.HelpContext = 200;
    r.Enabled = [](TCorvantaMainForm&) { return TripLogPointedAt(); };
    r.Execute = [](TCorvantaMainForm&) { TogglePlaybackOfSelectedTripLog(); };
  }
  {
    TCommandRow& r = row("EditHideTripLogAction", "&Hide this Trip Log", M::None);
    r.Hint = QStringLiteral("Hide this Trip Log|Hide the trip log in the current timing plan");
    r.Enabled = [](TCorvantaMainForm&) { return TripLogPointedAt(); };
    r.Execute = [](TCorvantaMainForm&) { HideSelectedTripLog(); };
  }
  {
    TCommandRow& r = row("EditShowOnlyTripLogAction", "Show &Only this Trip Log", M::None);
    r.Hint = QStringLiteral("Show Only this Trip Log|Hide every other trip log in the current timing plan");
    r.Enabled = [](TCorvantaMainForm&) { return TripLogPointedAt(); };
    r.Execute = [](TCorvantaMainForm&) { ShowOnlySelectedTripLog(); };
  }
  {
    TCommandRow& r = row("EditShowTripLogPointsAction", "Show Speed Color-coded &Points", M::None);
    r.Hint =
        QStringLiteral("Show Speed Color-coded Points|Color-code the trip log points according to their speed bin");
    r.Checkable = true;
    r.Enabled = [](TCorvantaMainForm&) { return TripLogPointedAt(); };
    r.Checked = [](TCorvantaMainForm&) { return SelectedTripLogShowsPoints(); };
    r.Execute = [](TCorvantaMainForm&) { ShowSelectedTripLogPoints(!SelectedTripLogShowsPoints()); };
  }
  {
    TCommandRow& r = row("EditDeleteTripLogPointAction", "&Disable Point from Trip Log", M::None);
    r.Hint = QStringLiteral("Disable Point|Disable the selected point (or the highlighted points) of the trip log");
    r.Enabled = [](TCorvantaMainForm&) { return CanDisableSelectedTripLogPoint(); };
    r.Execute = [](TCorvantaMainForm&) { TripLogCollection().DeleteSelectedTripLogPoint(); };
  }
  {
    TCommandRow& r = row("EditDeleteTripLogRunAction", "Disable Entire &Run from Trip Log", M::None);
    r.Hint = QStringLiteral("Disable Run|Disable every point of the selected run of the trip log");
    r.Enabled = [](TCorvantaMainForm&) { return CanDisableSelectedTripLogPoint(); };
    r.Execute = [](TCorvantaMainForm& f) {
      if (!Diagrams().IsEmpty()) TripLogCollection().DeleteSelectedTripLogRun(f.Views.GetFocusDiagram(true));
    };
  }
  {
    TCommandRow& r = row("EditEnableOnlyTripLogRunAction", "&Enable Only this Run from Trip Log", M::None);
    r.Hint = QStringLiteral("Enable Only this Run|Disable every point of the trip log outside the selected run");
    r.Enabled = [](TCorvantaMainForm&) { return CanDisableSelectedTripLogPoint(); };
    r.Execute = [](TCorvantaMainForm& f) {
      if (!Diagrams().IsEmpty()) TripLogCollection().EnableOnlySelectedTripLogRun(f.Views.GetFocusDiagram(true));
    };
  }
  {
    TCommandRow& r = row("EditSplitTripLogAction", "&Split Trip Log at this Point", M::None);
    r.Hint = QStringLiteral("Split Trip Log|Split the trip log in two at the selected point");
    r.Enabled = [](TCorvantaMainForm&) { return CanDisableSelectedTripLogPoint(); };
    r.Execute = [](TCorvantaMainForm&) { TripLogCollection().SplitSelectedTripLog(); };
  }

  // Optimize
  // Template
  {
    TCommandRow& r = row("TemplateApplyOne", "Apply to &One...", M::Template);
    r.Hint = QStringLiteral("Apply Template|Apply a template file to the diagram");
    r.HelpContext = 124;
    r.Enabled = commandState(TCommand::ApplyTemplate);
    r.Execute = [](TCorvantaMainForm& f) {
      if (TDiagramRoute* route = f.Views.GetFocusDiagram(true)) LoadApplyTemplate(route);
    };
  }
  {
    TCommandRow& r = row("TemplateApplyAll", "&Apply to All...", M::Template);
    r.Hint = QStringLiteral("Apply Template to All|Apply a template file to every diagram");
    r.HelpContext = 124;
    r.Enabled = commandState(TCommand::OpenTemplate);
    r.Execute = [](TCorvantaMainForm&) { LoadApplyTemplate(nullptr); };
  }
  {
    TCommandRow& r = row("TemplateSave", "&Save...", M::Template);
    r.Hint = QStringLiteral("Save Template|Save the diagram's fonts, page size and margins as a template file");
    r.HelpContext = 124;
    r.Enabled = commandState(TCommand::SaveTemplate);
    r.Execute = [](TCorvantaMainForm& f) { ExtractSaveTemplate(f.Views.GetFocusDiagram(true)); };
  }

  {
    TCommandRow& r = row("OptimizeOffsetsAction", "&Optimize Offsets, etc....", M::Optimize);
    r.Hint = QStringLiteral("Optimize Offsets|Optimize the offsets of the focus diagram to widen its green bands");
    r.HelpContext = 222;
    r.Enabled = hasDiagrams;
    r.Execute = OptimizeOffsetsCommand;
  }
  {
    TCommandRow& r = row("OptimizeFineTuneAction", "&Fine Tune Offsets", M::Optimize);
    r.Hint = QStringLiteral("Fine Tune Offsets|Move single offsets of the focus diagram while its bands widen");
    r.HelpContext = 223;
    r.Enabled = hasDiagrams;
    r.Execute = FineTuneOffsetsCommand;
  }
  {
    TCommandRow& r = row("OptimizePlanTransitionAction", "&Minimize Timing Plan Transition...", M::Optimize);
    r.Hint = QStringLiteral(
        "Minimize Timing Plan Transition|Shift every offset so that changing timing plans disturbs traffic least");
    r.HelpContext = 231;
    r.Enabled = hasDiagrams;
    r.Execute = OptimizeTimingPlanTransitionCommand;
  }
  {
    TCommandRow& r = row("OptimizeShiftOffsetsAction", "&Shift All Offsets...", M::Optimize);
    r.Hint = QStringLiteral("Shift All Offsets|Shift the offsets of the chosen intersections by the same time");
    r.HelpContext = kShiftOffsetsHelpContext;
    r.Enabled = hasDiagrams;
    r.Execute = [](TCorvantaMainForm& f) { ShiftAllOffsetsCommand(&f); };
  }
  {
    TCommandRow& r = row("OptimizeLockTimingsAction", "Lock/Unlock Timings...", M::Optimize);
    r.Hint = QStringLiteral("Lock/Unlock Timings|Lock or unlock the timings of the chosen intersections");
    r.Enabled = hasDiagrams;
    r.Execute = [](TCorvantaMainForm& f) { LockTimingsCommand(&f); };
  }

  // Window
  {
    TCommandRow& r = row("WindowDockArrange", "&Dock in Default Layout", M::Window);
    r.Hint = QStringLiteral("Dock in Default Layout|Dock the views and diagram windows in their default places");
    r.Image = QStringLiteral("window-dock.svg");
    r.HelpContext = 102;
    r.Enabled = hasDiagrams;
    r.Execute = [](TCorvantaMainForm& f) { f.DefaultDesktopDocking(0, true); };
  }
  {
    TCommandRow& r = row("WindowRefresh", "&Refresh", M::Window);
    r.Hint = QStringLiteral("Refresh|Draw the active view again");
    r.Image = QStringLiteral("window-refresh.svg");
    r.ToolBarGroup = 7;
    r.HelpContext = 84;
    r.Enabled = [](TCorvantaMainForm& f) { return f.Views.GetActiveTopControl() != nullptr; };
    r.Execute = refreshActiveView;
  }

  // Help
  for (auto [name, caption, hint, help, image, run] :
       {std::tuple{"HelpContents", "&Contents", "Help Contents|Show the table of contents of the help pages",
                   kHelpContentsContext, "help-contents.svg", &HelpContentsExecute},
        std::tuple{"HelpCommands", "Co&mmands", "Commands|List every command with its key", kHelpCommandsContext, "",
                   &HelpCommandsExecute},
        std::tuple{"HelpFrequentQuestions", "&Frequent Questions", "Frequent Questions|Answers to frequent questions",
                   kHelpFrequentQuestionsContext, "", &HelpFrequentQuestionsExecute},
        std::tuple{"HelpUsersManualAction", "User's Manual", "User's Manual|Read every help page as one manual", 0, "",
                   &HelpUsersManualExecute}}) {
    TCommandRow& r = row(name, caption, M::Help);
    r.Hint = QString::fromLatin1(hint);
    r.HelpContext = help;
    r.Image = QString::fromLatin1(image);
    if (r.Image == QLatin1String("help-contents.svg")) r.ToolBarGroup = 8;
    const auto execute = run;  // clang 14 cannot capture a structured binding
    r.Execute = [execute](TCorvantaMainForm&) { execute(); };
  }
  {
    TCommandRow& r = row("HelpSampleDiagram", "&Sample Diagram File...", M::Help);
    r.Hint = QStringLiteral("Sample Diagram File|Open the sample diagram file");
    r.HelpContext = 103;
    r.Existing = existingAction("HelpSampleDiagram");
  }
  {
    // Shown only where the tutorial program is installed.
    TCommandRow& r = row("LessonaryAction", "&Lessonary", M::Help);
    r.ToolBarGroup = 8;
    r.Hint = QStringLiteral("Lessonary|Work through a tutorial step by step");
    r.Execute = [](TCorvantaMainForm&) {
      if (TTutorialBridge* bridge = TutorialBridge()) bridge->LessonaryActionExecute();
    };
  }
  {
    TCommandRow& r = row("HelpCheckVersionAction", "Check for &Updates...", M::Help);
    r.Hint = QStringLiteral("Check for Updates|Look on the update server for a newer version of Corvanta");
    r.Enabled = always;
    r.Execute = [](TCorvantaMainForm& f) { ShowVersionCheckForm(&f); };
  }
  {
    TCommandRow& r = row("HelpHomePage", "Corvanta Home &Page", M::Help);
    r.Hint = QStringLiteral("Home Page|Open the Corvanta home page in the web browser");
    r.HelpContext = 103;
    r.Execute = [](TCorvantaMainForm&) { HelpHomePageExecute(false); };
  }
  {
    TCommandRow& r = row("HelpUserForums", "Corvanta User Forums", M::Help);
    r.Hint = QStringLiteral("User Forums|Open the Corvanta user forums in the web browser");
    r.HelpContext = 103;
    r.Execute = [](TCorvantaMainForm&) { HelpHomePageExecute(true); };
  }
  {
    TCommandRow& r = row("HelpAbout1", "&About...", M::Help);
    r.Hint = QStringLiteral("About|Program version and contact addresses");
    r.HelpContext = 103;
    r.SeparatorBefore = true;
    r.Enabled = [](TCorvantaMainForm&) { return HelpAboutCommandEnabled; };
    r.Execute = [](TCorvantaMainForm& f) { HelpAboutExecute(&f); };
  }

  // On the tool bar and the keyboard only.
  {
    TCommandRow& r = row("EditToggleDgmType", "Toggle Diagram Type", M::None);
    r.Shortcut = QStringLiteral("Ctrl+T");
    r.Hint = QStringLiteral("Toggle Diagram Type|Time-Space, Platoon-Progression or Time-Location diagram");
    r.Image = QStringLiteral("diagram-type.svg");
    r.ToolBarGroup = 3;
    r.HelpContext = 2;
    r.Enabled = [](TCorvantaMainForm& f) { return f.Views.GetFocusDiagram(true) != nullptr; };
    r.Execute = [](TCorvantaMainForm& f) { ToggleDiagramType(f.Views.GetFocusDiagram(true), -1); };
  }
  {
    TCommandRow& r = row("EditNextTimingPlanAction", "Next", M::None);
    r.Shortcut = QStringLiteral("Ctrl+PgDown");
    r.Hint = QStringLiteral("Next Timing Plan|Switch to the next timing plan");
    r.Enabled = [](TCorvantaMainForm& f) { return f.PlanSwitcher.CanSelectNextPlan(); };
    r.Execute = [](TCorvantaMainForm& f) { f.PlanSwitcher.SelectNextPlan(); };
  }
  {
    TCommandRow& r = row("EditPreviousTimingPlanAction", "Prev", M::None);
    r.Shortcut = QStringLiteral("Ctrl+PgUp");
    r.Hint = QStringLiteral("Previous Timing Plan|Switch to the previous timing plan");
    r.Enabled = [](TCorvantaMainForm& f) { return f.PlanSwitcher.CanSelectPreviousPlan(); };
    r.Execute = [](TCorvantaMainForm& f) { f.PlanSwitcher.SelectPreviousPlan(); };
  }

  // The network view's scroll to the neighbouring intersection: the vector
  // is the way the picture moves.
  for (auto [name, caption, key, dx, dy] :
       {std::tuple{"NextIntersectNorthAction", "Scroll to &North Neighbor", "Shift+Up", 0, 1},
        std::tuple{"NextIntersectSouthAction", "Scroll to &South Neighbor", "Shift+Down", 0, -1},
        std::tuple{"NextIntersectEastAction", "Scroll to &East Neighbor", "Shift+Right", -1, 0},
        std::tuple{"NextIntersectWestAction", "Scroll to &West Neighbor", "Shift+Left", 1, 0}}) {
    TCommandRow& r = row(name, caption, M::None);
    r.Shortcut = QString::fromLatin1(key);
    const bool horizontal = dx != 0;
    r.Enabled = [horizontal](TCorvantaMainForm&) {
      const TNetworkView* v = TNetworkView::NetworkView;
      return v && !Diagrams().IsEmpty() && (horizontal ? v->CanScrollHorizontally() : v->CanScrollVertically());
    };
    const QPoint d(dx, dy);
    r.Execute = [d](TCorvantaMainForm&) {
      if (TNetworkView* v = TNetworkView::NetworkView) v->ScrollToNeighbor(d);
    };
  }

  // The diagram pop-up's parent items, by their keys.
  for (auto [name, caption, key] : {std::tuple{"PhaseSequenceKey", "&Phase Sequence", "Ctrl+P"},
                                    std::tuple{"SideStreetPhaseKey", "Si&de-Street Phase ", "Ctrl+D"},
                                    std::tuple{"CycleLengthKey", "&Cycle Length", "Ctrl+L"},
                                    std::tuple{"OffsetReferenceKey", "Offs&et Reference", "Ctrl+E"},
                                    std::tuple{"ForwardBandOrQueueKey", "&Forward Band or Queue", "Ctrl+F"},
                                    std::tuple{"ReverseBandOrQueueKey", "&Reverse Band or Queue", "Ctrl+R"}}) {
    TCommandRow& r = row(name, caption, M::None);
    r.Shortcut = QString::fromLatin1(key);
    r.Context = TShortcutContext::DiagramWindow;
    r.Enabled = diagramEditing;
    r.Existing = existingAction(name);
  }
  return t;
}

}  // namespace

const std::vector<TCommandRow>& CommandTable() {
  static const std::vector<TCommandRow> table = makeCommandTable();
  return table;
}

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
  if (row.Hint.isEmpty()) return QString(row.Caption).remove(QLatin1Char('&')).remove(QStringLiteral("..."));
  return row.Hint.section(QLatin1Char('|'), 0, 0);
}

QString HintStatusText(const TCommandRow& row) {
  return row.Hint.contains(QLatin1Char('|')) ? row.Hint.section(QLatin1Char('|'), 1) : HintToolTip(row);
}

// ---------------------------------------------------------------------------

TMainCommands::TMainCommands(TCorvantaMainForm& form) : QObject(&form), form_(form) {}

void TMainCommands::Build(QMenuBar* menuBar, QToolBar* toolBar) {
  Q_INIT_RESOURCE(CorvantaIcons);
  toolBar_ = toolBar;
  for (const TCommandRow& row : CommandTable()) {
    QAction* a = row.Existing ? row.Existing(form_) : nullptr;
    if (!a) {
      if (row.Existing) continue;  // its command set is not there
      a = MakeAction(&form_, row.Name, row.Caption);
      TCorvantaMainForm* form = &form_;
      auto run = row.Execute;
      connect(a, &QAction::triggered, this, [form, run] {
        run(*form);
        form->CommandSet->UpdateActions();
      });
    }
    if (!a->menu()) {
      a->setText(row.Caption);
      a->setShortcut(row.Shortcut.isEmpty() ? QKeySequence() : QKeySequence(row.Shortcut));
    }
    a->setToolTip(HintToolTip(row));
    a->setStatusTip(HintStatusText(row));
    if (!row.Image.isEmpty()) a->setIcon(QIcon(QStringLiteral(":/icons/") + row.Image));
    if (!row.CheckedImage.isEmpty()) {
      const QIcon off(QStringLiteral(":/icons/") + row.Image), on(QStringLiteral(":/icons/") + row.CheckedImage);
      a->setIcon(a->isChecked() ? on : off);
      connect(a, &QAction::toggled, a, [a, on, off](bool checked) { a->setIcon(checked ? on : off); });
    }
    if (row.HelpContext) a->setProperty("HelpContext", row.HelpContext);
    a->setCheckable(row.Checkable);
    // Shortcuts work wherever the focus is in the main window.
    if (!a->shortcut().isEmpty() && !form_.actions().contains(a)) form_.addAction(a);
    actions_.emplace_back(&row, a);
  }
  if (form_.FileActions) form_.FileActions->SetSaveIcon(QIcon(QStringLiteral(":/icons/file-save.svg")));

  // Menus in menu-bar order, sub-menus made on first use.
  for (TMenuPlace place : {TMenuPlace::File, TMenuPlace::Edit, TMenuPlace::View, TMenuPlace::Template,
                           TMenuPlace::Optimize, TMenuPlace::Window, TMenuPlace::Help}) {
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
        sub = nullptr;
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

  if (toolBar) {
    // The main window's own widgets on the tool bar, placed by name.
    for (auto [item, name] : {std::pair{kToolBarTimingPlan, "TimingPlanButton"}, std::pair{kToolBarZoom, "ScaleLabel"},
                              std::pair{kToolBarZoom, "ScaleBox"}})
      if (auto* w = toolBar->findChild<QWidget*>(QString::fromLatin1(name)))
        toolBarWidgets_.emplace_back(item, toolBar->addWidget(w));
    // The "Reports" drop-down of the timings report button.
    reportsMenu_ = new QMenu(QStringLiteral("Reports"), toolBar);
    for (const char* name : {"ViewTimingPlanTableReportAction", "ViewReport", "ViewTTandDReport"})
      if (QAction* a = Action(QString::fromLatin1(name))) reportsMenu_->addAction(a);
    toolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolBar, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
      QMenu menu;
      menu.addAction(QStringLiteral("&Customize..."), this, &TMainCommands::CustomizeToolBar);
      menu.exec(toolBar_->mapToGlobal(at));
    });
    ApplyToolBarLayout(StoredToolBarLayout());
  }
  static THelpWindowOpener helpWindow;
  setHelpOpener(&helpWindow);

  auto* timer = new QTimer(this);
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
  ApplyShowHints();
  UpdateActions();
}

void TMainCommands::ApplyToolBarLayout(const QStringList& layout) {
  if (!toolBar_) return;
  for (QAction* a : toolBar_->actions()) toolBar_->removeAction(a);
  toolBarButtons_.clear();
  for (const QString& item : layout) {
    if (item == kToolBarSeparator) {
      toolBar_->addSeparator();
      continue;
    }
    bool widget = false;
    for (const auto& [name, action] : toolBarWidgets_)
      if (name == item) {
        toolBar_->addAction(action);
        widget = true;
      }
    if (widget) continue;
    QAction* a = Action(item);
    if (!a) continue;
    toolBar_->addAction(a);
    auto* button = qobject_cast<QToolButton*>(toolBar_->widgetForAction(a));
    if (!button) continue;
    toolBarButtons_.insert(button);
    if (item == QLatin1String("FileOpen") && form_.FileActions) {
      button->setMenu(form_.FileActions->ReopenMenu);
      button->setPopupMode(QToolButton::MenuButtonPopup);
    } else if (item == QLatin1String("ViewReport") && reportsMenu_) {
      button->setMenu(reportsMenu_);
      button->setPopupMode(QToolButton::MenuButtonPopup);
    }
  }
}

void TMainCommands::CustomizeToolBar() {
  QStringList shown;
  for (QAction* a : toolBar_ ? toolBar_->actions() : QList<QAction*>()) {
    if (a->isSeparator()) {
      shown << kToolBarSeparator;
      continue;
    }
    QString item = a->objectName();
    for (const auto& [name, action] : toolBarWidgets_)
      if (action == a) item = name;
    if (!shown.contains(item)) shown << item;
  }
  TToolBarCustomizeDlg dialog(&form_, shown);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList layout = dialog.Layout();
  StoreToolBarLayout(layout);
  ApplyToolBarLayout(StoredToolBarLayout());
}

void TMainCommands::UpdateActions() {
  for (const auto& [row, action] : actions_) {
    if (row->Enabled) action->setEnabled(row->Enabled(form_));
    if (row->Checkable && row->Checked) action->setChecked(row->Checked(form_));
  }
}

QAction* TMainCommands::Action(const QString& name) const {
  for (const auto& [row, action] : actions_)
    if (row->Name == name) return action;
  return nullptr;
}

QMenu* TMainCommands::Menu(TMenuPlace place) const {
  for (const auto& [p, menu] : menus_)
    if (p == place) return menu;
  return nullptr;
}

void TMainCommands::ApplyShowHints() { showHints_ = Preferences().DesktopParams.ShowHints != 0; }

bool TMainCommands::eventFilter(QObject* watched, QEvent* event) {
  if (HandleHelpKey(watched, event)) return true;
  if (event->type() == QEvent::ShortcutOverride) {
    if (isInMainWindow(watched)) UpdateActions();
    return QObject::eventFilter(watched, event);
  }
  // Without hints the tool bar's buttons show no tool tips.
  if (event->type() == QEvent::ToolTip && !showHints_ && toolBarButtons_.contains(watched)) return true;
  return QObject::eventFilter(watched, event);
}

bool TMainCommands::isInMainWindow(QObject* object) const {
  // Floating docks are windows of their own whose parent is the main window.
  for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget())
    if (w == &form_) return true;
  return false;
}
