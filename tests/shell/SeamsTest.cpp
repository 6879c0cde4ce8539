/*
 * Checks that the hook slots through which parts of the program call each other are filled at
 * start-up, or else are listed as seams with a subsystem and a reason. AllSlotSources reports the
 * slots by owner, Seams gives the listed gaps, and CheckHookSlots compares the two and returns a
 * text for each fault. The tests apply this to the started program and to tables spoiled on
 * purpose. Installation is global and lasts as long as the CorvantaStartup object, so a test that
 * needs the program running keeps that object in scope while it looks. The last test clicks
 * through a diagram window and counts the dialogs that open.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QSet>
#include <QSpinBox>
#include <QTemporaryDir>

#include "analysis/windows/TripLogPlotForm.h"
#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/ArterialDiagramDlg.h"
#include "diagram/windows/DiagramForm.h"
#include "diagram/windows/WindowPositions.h"
#include "documents/FileDispatch.h"
#include "documents/FileFormats.h"
#include "documents/LoadingParsers.h"
#include "documents/UtdfServices.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/GPSSession.h"
#include "model/Diagrams.h"
#include "model/NeighbourServices.h"
#include "model/LinkIntersections.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetOptimizer.h"
#include "model/ShellServices.h"
#include "model/Splits.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CorvantaMainForm.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/OptionsDlg.h"
#include "shell/Seams.h"
#include "shell/SmallDialogs.h"
#include "shell/StartupTrace.h"
#include "tests/common/DialogAnswers.h"
#include "triplog/TripLogCollection.h"
#include "utdf/UtdfConversions.h"

namespace {

// Runs each test against an in-memory settings store and a recording message sink. The members are
// destroyed in reverse order, so each scope must be declared after the object it points to and
// ends before that object does.
class HookSlots : public ::testing::Test {
 protected:
  // Without this, a catch-all answer set by one test would go on answering dialogs in later ones.
  void TearDown() override { TestDialogs().OffAny(); }
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

// A set makes the comparison independent of the order in which the sources are reported.
QSet<QString> owners() {
  QSet<QString> out;
  for (const SlotSourceReport& s : AllSlotSources()) out.insert(s.Owner);
  return out;
}

// The slot and the wording must occur in the same fault, so a matching fault about another slot
// does not count.
bool mentions(const QStringList& faults, const QString& slot, const QString& what) {
  for (const QString& f : faults)
    if (f.contains(slot) && f.contains(what)) return true;
  return false;
}

// A reason that says something does not exist, or a slot whose routine is
// known, with a look at whether it exists in the running program.
struct AbsenceClaim {
  const char* Phrase;  // in the reason; or a slot name when Slot is set
  bool Slot;
  // Asked of the started main form, so the answer reflects what the program has at that moment.
  std::function<bool(TCorvantaMainForm&)> Exists;
};

std::vector<AbsenceClaim> absenceClaims() {
  // Builds a test for a menu action by its object name. The name is captured as a pointer, which
  // is fine for the string literals passed below because they live as long as the program.
  auto action = [](const char* name) {
    return [name](TCorvantaMainForm& f) { return f.findChild<QAction*>(QString::fromLatin1(name)) != nullptr; };
  };
  // A claim with Slot false looks for its phrase inside a seam's reason. A claim with Slot true
  // matches the slot name, and so catches that seam whatever its reason says.
  return {
      {"linking intersections is not built", false, action("EditLinkIntersections")},
      {"INetworkViewHost.LinkIntersections", true, action("EditLinkIntersections")},
      {"there are no trip logs", false,
       [](TCorvantaMainForm&) { return FileFormats().Reader(TripLogFile) != nullptr; }},
      {"no trip-log plot windows exist", false, [](TCorvantaMainForm&) { return PlotWindowServicesInstalled(); }},
      // The model holds the warning about instances with one ID far apart.
      {"IIntersectionEditHost.CommonIDGeographicWarning", true, [](TCorvantaMainForm&) { return true; }},
  };
}

// One line per seam whose reason or slot names something that exists now.
QStringList staleSeams(const std::vector<SeamEntry>& seams, TCorvantaMainForm& form) {
  QStringList faults;
  for (const SeamEntry& seam : seams)
    for (const AbsenceClaim& claim : absenceClaims()) {
      const QString phrase = QString::fromLatin1(claim.Phrase);
      // Slot names must match exactly, while a reason only has to contain the phrase: "there are
      // no trip logs to draw" matches "there are no trip logs".
      const bool names =
          claim.Slot ? phrase == QString::fromLatin1(seam.Slot) : QString::fromLatin1(seam.Reason).contains(phrase);
      // Exists is called only for a claim that matches the seam. A seam that matches several
      // claims gets a line for each one that holds.
      if (names && claim.Exists(form))
        faults << QStringLiteral("seam %1: \"%2\" exists now").arg(QString::fromLatin1(seam.Slot), phrase);
    }
  return faults;
}

}  // namespace

// The program's own set-up leaves no slot empty unless it is a listed seam.
TEST_F(HookSlots, EverySlotIsInstalledAtStartUpOrListedAsASeam) {
  // The result must stay in a named variable: the slots are uninstalled when it is destroyed.
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  const QStringList faults = CheckHookSlots();
  EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(QLatin1Char('\n')));

  int slotCount = 0, installed = 0;
  for (const SlotSourceReport& source : AllSlotSources())
    for (const HookSlotState& slot : source.Slots) {
      ++slotCount;
      // The flag counts as 0 or 1.
      installed += slot.Installed;
    }
  // Holds only if the number of empty slots equals the number of seams, which also guards against
  // a check that reports no faults because it missed something. With 100 slots and 3 seams, 97
  // would have to be installed.
  EXPECT_EQ(slotCount, installed + int(Seams().size()));
  // The counts go into the test report as properties and do not affect the result.
  RecordProperty("slots", slotCount);
  RecordProperty("installed", installed);
  RecordProperty("seams", int(Seams().size()));
}

// No seam waits for a routine the program has: a reason that says something
// is missing is checked against the running program where it can be.
TEST_F(HookSlots, NoSeamWaitsForWhatExistsNow) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  // The form is dereferenced next, so a null one has to end the test here.
  ASSERT_TRUE(s.MainForm);
  const QStringList faults = staleSeams(Seams(), *s.MainForm);
  EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(QLatin1Char('\n')));
  // The look catches a stale reason and a slot whose routine exists.
  const std::vector<SeamEntry> stale = {
      {"INetworkPaintLayers.DrawTripLogs", "triplog", "there are no trip logs to draw"},
      {"IIntersectionEditHost.CommonIDGeographicWarning", "triplog", "comes with the trip logs"},
      {"IDiagramFormServices.ShowDiagramParameters", "network", "linking intersections is not built"},
  };
  // The first and third entries are caught by their reasons. The second is caught by its slot
  // name, although its reason matches no phrase.
  EXPECT_EQ(staleSeams(stale, *s.MainForm).size(), 3);
}

// Every service interface and registry takes part in the check.
TEST_F(HookSlots, EveryHookStructAndServiceIsRegistered) {
  // The names are written out so that an owner that drops out of the check, or a new one that
  // joins it, fails the comparison until this list is changed as well.
  const QSet<QString> expected = {"ICoordinateImportDialogs",
                                  "ILinkIntersectionHost",
                                  "INetworkRepairHost",
                                  "IPreferenceLoadHost",
                                  "ITripLogCollectionHost",
                                  "ITripLogFileSaver",
                                  "ITandDOptionSections",
                                  "ITripLogImportProgress",
                                  "IOpenDiagramWindows",
                                  "IReportColumnListener",
                                  "IPlotFormHost",
                                  "IUtdfConversionHost",
                                  "FileFormats",
                                  "DocumentParts",
                                  "IGPSSessionHost",
                                  "IGPSReceiverEventHost",
                                  "IGPSTripRecorder",
                                  "IIntersectionGeometry",
                                  "IGPSSoundPlayer",
                                  "IMainFormServices",
                                  "IDataModuleServices",
                                  "IModelPreferences",
                                  "IModelUndoRecorder",
                                  "IOptimizerServices",
                                  "INetworkViewServices",
                                  "INetworkViewHost",
                                  "IDiagramOutlineHost",
                                  "INetworkEditingHost",
                                  "IDiagramScales",
                                  "INetworkPaintLayers",
                                  "IIntersectionEditHost",
                                  "IConnectDotsViewHost",
                                  "IEditIntersectionDlgHost",
                                  "INetworkLayoutHost",
                                  "IGeographicPositions",
                                  "IOutlineServices",
                                  "ITripLogCollectionServices",
                                  "IPlotWindowServices",
                                  "IUtdfServices",
                                  "IFileDispatchServices",
                                  "IWindowPositions",
                                  "IDiagramFormServices",
                                  "IDiagramEditingServices",
                                  "IDiagramLayerServices",
                                  "IClipboardPasteServices",
                                  "IClipboardCopyServices",
                                  "IUndoOperationServices",
                                  "IDiagramPrinterServices",
                                  "IVoDataModuleHost",
                                  "IApplicationDataModuleHost",
                                  "IScrollableWarning",
                                  "TLoadingParserShell"};
  EXPECT_EQ(owners(), expected);
  // An owner can be present and still report too few or too many slots, so the size of each list
  // is compared with the count its source states. The program is not started here, as slots are
  // reported whether filled or not.
  for (const SlotSourceReport& source : AllSlotSources())
    EXPECT_EQ(int(source.Slots.size()), source.ExpectedCount) << qPrintable(source.Owner);
}

TEST_F(HookSlots, ServicesReportWhetherARealImplementationIsInstalled) {
  // Nothing is installed before start-up. This also relies on earlier tests in the same process
  // having let go of their installations.
  EXPECT_FALSE(MainFormServicesInstalled());
  EXPECT_FALSE(LoadingParserShellInstalled());
  EXPECT_FALSE(ScrollableWarningInstalled());
  {
    // The inner block ends the program's life before the checks that follow it, which expect the
    // services to be gone again.
    CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
    EXPECT_TRUE(MainFormServicesInstalled());
    EXPECT_TRUE(DataModuleServicesInstalled());
    EXPECT_TRUE(ModelPreferencesInstalled());
    EXPECT_TRUE(OptimizerServicesInstalled());
    EXPECT_TRUE(LoadingParserShellInstalled());
    EXPECT_TRUE(ScrollableWarningInstalled());
    EXPECT_TRUE(NetworkViewServicesInstalled());
    EXPECT_TRUE(UtdfServicesInstalled());
    EXPECT_TRUE(TripLogCollectionServicesInstalled());
    EXPECT_TRUE(OutlineServicesInstalled());
    EXPECT_TRUE(PlotWindowServicesInstalled());
    EXPECT_TRUE(FileDispatchShellInstalled());
    EXPECT_TRUE(WindowPositionsInstalled());
    EXPECT_TRUE(PlotFormHostInstalled());
    EXPECT_TRUE(UtdfConversionHostInstalled());
    EXPECT_TRUE(GPSSessionHostInstalled());
    EXPECT_TRUE(GPSReceiverEventHostInstalled());
    EXPECT_TRUE(TripLogCollectionHostInstalled());
    EXPECT_TRUE(TripLogFileSaverInstalled());
    EXPECT_TRUE(PreferenceLoadHostInstalled());
    EXPECT_TRUE(LinkIntersectionHostInstalled());
    EXPECT_TRUE(NetworkRepairHostInstalled());
  }
  EXPECT_FALSE(MainFormServicesInstalled());
  // A plain IMainFormServices object counts as installed, since what matters is that something was
  // set. It is a local, so the pointer is set back to null before it goes out of scope.
  IMainFormServices real;
  SetMainFormServices(&real);
  EXPECT_TRUE(MainFormServicesInstalled());
  SetMainFormServices(nullptr);
  EXPECT_FALSE(MainFormServicesInstalled());
}

// The check catches each kind of fault in a seam table.
TEST_F(HookSlots, CheckCatchesEmptyStaleMissingAndUnnamedEntries) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  // Slots emptied and listed as they should be are no fault, whether or not
  // the program has seams left: the null object stands behind a service.
  ScopedServiceInstall<INetworkEditingHost, &SetNetworkEditingHost, &NetworkEditingHost> emptied(nullptr);
  // A copy, so the entries added below do not reach the program's own table.
  std::vector<SeamEntry> seams = Seams();
  // The slots emptied above have to be listed, or the check that expects no faults would report
  // them as neither installed nor listed.
  for (const char* slot : {"INetworkEditingHost.AskNumberOfIntersections", "INetworkEditingHost.ConfirmRemoveOnlyDiagram",
                           "INetworkEditingHost.CreateDiagramWindow", "INetworkEditingHost.ZoomDiagramToFit",
                           "INetworkEditingHost.ActivateDiagramWindow"})
    seams.push_back({slot, "network", "emptied for the test"});
  EXPECT_TRUE(CheckHookSlots(seams).isEmpty()) << qPrintable(CheckHookSlots(seams).join(QLatin1Char('\n')));
  // From here on each added entry brings in a fault of its own: a slot that is in fact installed,
  // then a name that belongs to no slot.
  seams.push_back({"INetworkViewHost.ViewDiagram", "network", "installed after all"});
  seams.push_back({"NoSuchHooks.Nothing", "network", "names no slot"});
  // A listed seam listed once more.
  const QString twice = QStringLiteral("INetworkEditingHost.ZoomDiagramToFit");
  // This one entry yields two faults, because "printing" without its folder is not a known
  // subsystem either.
  seams.push_back({"INetworkEditingHost.ZoomDiagramToFit", "printing", "listed twice, unknown subsystem"});
  seams.push_back({"IDiagramPrinterServices.PageSize", "shell: printing", ""});
  // The faults are searched by slot and wording instead of being counted, so an entry may cause
  // more than one without upsetting the test.
  const QStringList faults = CheckHookSlots(seams);
  EXPECT_TRUE(mentions(faults, "INetworkViewHost.ViewDiagram", "is installed"));
  EXPECT_TRUE(mentions(faults, "NoSuchHooks.Nothing", "names no slot"));
  EXPECT_TRUE(mentions(faults, twice, "listed twice"));
  EXPECT_TRUE(mentions(faults, twice, "no known subsystem"));
  EXPECT_TRUE(mentions(faults, "IDiagramPrinterServices.PageSize", "no reason"));

  // A slot left empty that no seam names.
  EXPECT_TRUE(mentions(CheckHookSlots(), "INetworkEditingHost.CreateDiagramWindow", "neither installed"));
}

TEST(SeamTable, SubsystemsAreFoldersOrNamedLaterParts) {
  // A name is either a listed folder or a folder followed by a colon and a named part. So "shell:
  // printing" passes, while "shell" alone and "shell: " with nothing after it do not, and
  // "Network" fails on its capital letter.
  for (const char* good : {"network", "utdf", "gps", "triplog", "analysis", "shell: printing", "diagram: logos",
                           "documents: diagram text files"})
    EXPECT_TRUE(IsKnownSubsystem(QString::fromLatin1(good))) << good;
  for (const char* bad : {"", "printing", "shell", "shell: ", "Network", "later"})
    EXPECT_FALSE(IsKnownSubsystem(QString::fromLatin1(bad))) << bad;
}

// A click that reaches a seam says so instead of doing nothing.
TEST_F(HookSlots, DiagramWindowClicksOpenTheirDialogs) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  s.MainForm->show();
  // Accepts whatever dialog comes up, after entering 3 as the number of intersections for the new
  // diagram. The typed answers set further down take over for their own dialogs while they are
  // registered.
  TestDialogs().OnAny([](QDialog& d) {
    if (auto* dlg = dynamic_cast<TNumOfIntersectsDlg*>(&d)) dlg->TheNumber->setValue(3);
    return int(QDialog::Accepted);
  });
  s.MainForm->findChild<QAction*>(QStringLiteral("FileNew"))->trigger();
  // The code below uses the diagram at index 0, so the test stops here if none was created.
  ASSERT_EQ(Diagrams().Count(), 1);
  auto* window = dynamic_cast<TDiagramForm*>(Diagrams().At(0)->DiagramForm());
  ASSERT_TRUE(window);
  // Messages from creating the diagram are dropped, so the check at the end covers the clicks
  // alone.
  rec.notified.clear();
  rec.asked.clear();
  // The diagram parameters dialog is built: the click opens it.
  int parameterDialogs = 0;
  // The comma expression counts the call and then returns Rejected, which closes the dialog as if
  // it had been cancelled.
  TestDialogs().On<TArterialDiagramDlg>([&](QDialog&) { return ++parameterDialogs, int(QDialog::Rejected); });
  window->Diagram1Click();
  // The answer holds a reference to a local counter, so it is taken off before that counter goes
  // out of scope.
  TestDialogs().Off<TArterialDiagramDlg>();
  EXPECT_EQ(parameterDialogs, 1);
  // The preferences dialog is built: the click opens it at the node asked for.
  int preferencePage = -1;
  TestDialogs().On<TOptionsDlg>([&](QDialog& d) {
    preferencePage = static_cast<TOptionsDlg&>(d).ActivePage();
    return int(QDialog::Rejected);
  });
  // The argument is a node number, not a page index: node 8 leads to page 7, and
  // PreferencePageOfNode does the conversion.
  window->ShowPreferencePage(8);
  TestDialogs().Off<TOptionsDlg>();
  EXPECT_EQ(preferencePage, PreferencePageOfNode(8));
  EXPECT_EQ(preferencePage, 7);  // "Miscellaneous"
  // The intersection editor is built: the click opens it.
  int editors = 0;
  TestDialogs().On<TEditIntersectionDlg>([&](QDialog&) { return ++editors, int(QDialog::Rejected); });
  // The click acts on the current selection, so both the list of selected links and the selection
  // state are set up first.
  Diagrams().At(0)->SelectedIntersects = {Diagrams().At(0)->FirstIntersect[0]};
  window->SetSelectionState(SSIntersection);
  window->Intersection1Click();
  TestDialogs().Off<TEditIntersectionDlg>();
  EXPECT_EQ(editors, 1);
  // Gathers questions and notices alike, so a click that ended in a message, whatever its wording,
  // makes the test fail and shows the text.
  QStringList texts;
  for (const MessageRequest& m : rec.asked) texts << m.text;
  for (const MessageRequest& m : rec.notified) texts << m.text;
  EXPECT_TRUE(texts.isEmpty()) << texts.join(QLatin1Char('\n')).toStdString();
  // The subject is passed in and the rest of the sentence is fixed, so the argument has to read
  // well as its beginning.
  EXPECT_EQ(NotAvailableText(QStringLiteral("The user's manual")),
            QStringLiteral("The user's manual is not available in this version of the program."));
}
