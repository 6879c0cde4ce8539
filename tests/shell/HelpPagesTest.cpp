// The help pages and the Help menu through the real main window: Contents,
// Commands, Frequent Questions, the manual built from the pages, the home
// page and forums from the settings, F1 in windows and dialogs, and every
// help context used in the code matched with a page that names its dialog's
// controls and its messages.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"
#include "tests/shell/SampleMainWindowFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "diagram/windows/DiagramForm.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/DiagramRoute.h"
#include "network/windows/NetworkView.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "platform/widgets/HelpWindow.h"
#include "shell/CommandTable.h"
#include "shell/HelpCommands.h"
#include "shell/ActiveViews.h"
#include "model/NetworkEditing.h"
#include "diagram/DiagramTemplate.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfBasicTable.h"
#include "shell/SmallDialogs.h"
#include "shell/PrintCommands.h"
#include "diagram/windows/ChooseDgmDlg.h"
#include "shell/SelectCycleDlg.h"
#include "documents/LoadingParsers.h"
#include "shell/ConfirmOverwriteDlg.h"
#include "shell/NetworkEditorDialogs.h"
#include "model/LinkIntersections.h"
#include "triplog/TripLogCollection.h"
#include "shell/ToolBarLayout.h"
#include "analysis/TTandDReport.h"
#include "analysis/windows/TripLogPlotForm.h"
#include "network/IntersectionLinkRows.h"
#include "network/OutlineEditing.h"
#include "network/VolumesFile.h"
#include "gps/ClockSynchronisation.h"
#include "gps/GPSReceiverEvents.h"
#include "shell/GPSTripListEdits.h"
#include "shell/TripLogDialogs.h"
#include "shell/TripLogFilterForm.h"
#include "triplog/TripLogListEdits.h"
#include "analysis/windows/ReportExpressionForm.h"
#include "analysis/windows/TripLinkValueForms.h"
#include "analysis/windows/TripPlotsForm.h"
#include "analysis/windows/TripSelectionForm.h"
#include "gps/windows/GPSStatusForm.h"
#include "gps/windows/GeographicPosForm.h"
#include "model/IntersectionLink.h"
#include "network/IntersectionEditModel.h"
#include "network/windows/MovementParametersForm.h"
#include "model/GreenBands.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetShifts.h"
#include "network/IntersectionTimings.h"
#include "network/NetworkLayout.h"
#include "network/TripLogValues.h"
#include "network/windows/OptimizeForm.h"
#include "shell/CommandEnabling.h"
#include "shell/ImportTripLogShpForm.h"
#include "shell/OptionsDlg.h"
#include "shell/ImportTripLogTxtForm.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/ScrollableWarning.h"
#include "shell/WaypointListForm.h"
#include "network/windows/LockTimingsForm.h"
#include "platform/widgets/QtMessageSink.h"
#include "shell/ScrollableWarning.h"
#include "shell/DocumentCommands.h"
#include "shell/TimingsTableIntersectsForm.h"
#include "utdf/windows/UTDFMergedDataForm.h"
#include <QFileDialog>
#include <QMessageBox>
#include <QPageSetupDialog>

namespace {

// The plain text of a page, as the help window shows it.
QString pageText(const QString& page) {
  QFile f(QStringLiteral(":/help/") + page);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QTextDocument doc;
  doc.setHtml(QString::fromUtf8(f.readAll()));
  return doc.toPlainText().simplified();
}

// A caption as the user reads it: mnemonics gone ("&&" is one "&").
QString readable(QString caption) {
  caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  caption.remove(QLatin1Char('&'));
  caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return caption.simplified();
}

// Every caption of a dialog's live widgets: labels, buttons, group boxes and tabs.
QStringList controlCaptions(QWidget* dialog) {
  QStringList captions{dialog->windowTitle()};
  QStringList plain;  // a label without a buddy shows its "&" as written
  for (QLabel* l : dialog->findChildren<QLabel*>())
    if (l->objectName() != QLatin1String("data") && l->pixmap().isNull() && !l->text().trimmed().isEmpty())
      (l->buddy() ? captions : plain) << l->text();
  // A button the dialog hid for good (not one on a page behind a tab) is none of its controls.
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
    if (!b->text().trimmed().isEmpty() && b->objectName() != QLatin1String("data") && !b->isHidden())
      captions << b->text();
  for (QGroupBox* g : dialog->findChildren<QGroupBox*>())
    if (!g->title().isEmpty()) captions << g->title();
  for (QTabWidget* t : dialog->findChildren<QTabWidget*>())
    for (int i = 0; i < t->count(); ++i) captions << t->tabText(i);
  QStringList out;
  for (const QString& c : captions)
    if (const QString r = readable(c); !r.isEmpty() && !out.contains(r)) out << r;
  for (const QString& c : plain)
    if (const QString r = c.simplified(); !out.contains(r)) out << r;
  return out;
}

// Every help context the program's sources name, with a file where each is named.
std::map<int, QString> contextsInTheCode() {
  std::map<int, QString> found;
  static const QRegularExpression assigned(
      QStringLiteral("\\b(?:k\\w*Help\\w*|\\w*HelpContext|helpContext)\\s*=\\s*(\\d+)\\s*;"));
  static const QRegularExpression property(QStringLiteral("\"HelpContext\",\\s*(\\d+)\\)"));
  const QDir root(QStringLiteral(CORVANTA_SOURCE_DIR));
  for (const char* folder : {"platform", "appbase", "model", "documents", "diagram", "network", "utdf", "gps",
                             "triplog", "analysis", "shell"}) {
    QDirIterator it(root.filePath(QString::fromLatin1(folder)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      if (!f.open(QIODevice::ReadOnly)) continue;
      const QString text = QString::fromUtf8(f.readAll());
      for (const QRegularExpression* re : {&assigned, &property})
        for (auto m = re->globalMatch(text); m.hasNext();) {
          const int context = m.next().captured(1).toInt();
          if (context > 0) found.emplace(context, root.relativeFilePath(f.fileName()));
        }
    }
  }
  return found;
}

// The desktop's handler for web addresses, recording instead of opening.
class HelpUrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void record(const QUrl& url) { opened << url; }
};

class HelpPages : public MainWindowFixture {
 protected:
  HelpPages() : MainWindowFixture("Corvanta.reg") {}
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &urls, "record");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "record");
  }
  void TearDown() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    delete THelpWindow::Existing();
    MainWindowFixture::TearDown();
  }
  // The page the help window shows, "" when it shows none.
  static QString shownPage() {
    THelpWindow* w = THelpWindow::Existing();
    if (!w || !w->isVisible()) return {};
    return w->Browser()->source().fileName();
  }
  static void pressF1(QWidget* at) {
    if (THelpWindow* w = THelpWindow::Existing()) w->hide();
    QTest::keyClick(at, Qt::Key_F1);
    QApplication::processEvents();
  }
  // Runs open, which shows a dialog: F1 there, the page the help window
  // then shows, and the dialog closed. seen counts the dialogs met.
  static QString f1PageOfTheDialogOf(const std::function<void()>& open, int& seen) {
    QString f1Page;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      poll.stop();
      ++seen;
      pressF1(d->focusWidget() ? d->focusWidget() : d);
      f1Page = shownPage();
      d->reject();
    });
    poll.start();
    open();
    poll.stop();
    return f1Page;
  }

  HelpUrlRecorder urls;
};

}  // namespace

TEST_F(HelpPages, MenuCommandsOpenTheirPagesInTheHelpWindow) {
  for (auto [name, context] : {std::pair{"HelpContents", kHelpContentsContext},
                               std::pair{"HelpCommands", kHelpCommandsContext},
                               std::pair{"HelpFrequentQuestions", kHelpFrequentQuestionsContext}}) {
    SCOPED_TRACE(name);
    const QString page = helpPageForContext(context);
    ASSERT_FALSE(page.isEmpty());
    ASSERT_NE(action(name), nullptr);
    action(name)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(shownPage(), page);
    EXPECT_FALSE(THelpWindow::Existing()->Browser()->toPlainText().trimmed().isEmpty());
  }
  EXPECT_TRUE(rec.asked.empty());

  // The command list names every command with its key.
  const QString commands = pageText(helpPageForContext(kHelpCommandsContext));
  for (const TCommandRow& row : CommandTable()) {
    if (row.Name == QLatin1String("LessonaryAction")) continue;  // only with the tutorial program
    SCOPED_TRACE(row.Name.toStdString());
    EXPECT_TRUE(commands.contains(readable(row.Caption))) << readable(row.Caption).toStdString();
    if (!row.Shortcut.isEmpty()) {
      const QString key = QKeySequence(row.Shortcut).toString(QKeySequence::PortableText);
      EXPECT_TRUE(commands.contains(readable(row.Caption) + QStringLiteral(" ") + key) ||
                  commands.contains(readable(row.Caption) + QStringLiteral(" (") + key))
          << key.toStdString();
    }
  }

  // The manual holds every page of the contents, in their order.
  action("HelpUsersManualAction")->trigger();
  QApplication::processEvents();
  const QString manual = THelpWindow::Existing()->Browser()->toPlainText().simplified();
  const QStringList pages = helpPagesInContentsOrder();
  ASSERT_GE(pages.size(), 4);
  qsizetype at = -1;
  for (const QString& page : pages) {
    const QString first = pageText(page).left(40);
    const qsizetype found = manual.indexOf(first, at + 1);
    EXPECT_GT(found, at) << page.toStdString();
    at = std::max(at, found);
  }
}

TEST_F(HelpPages, HomePageAndForumsOpenTheAddressOfTheSettingsOrSaySoWithoutOne) {
  action("HelpHomePage")->trigger();
  action("HelpUserForums")->trigger();
  EXPECT_TRUE(urls.opened.isEmpty());
  ASSERT_EQ(rec.asked.size(), 2u);
  for (const auto& r : rec.asked) EXPECT_EQ(r.text, QString::fromLatin1(kNoHomePageText));

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kProgramKey + QLatin1Char('\\') + kHelpSubKey, true));
  // A setting that names no web address opens nothing either.
  reg.WriteString(kHomePageValue, QStringLiteral("file:///usr/bin/xterm"));
  rec.asked.clear();
  action("HelpHomePage")->trigger();
  EXPECT_TRUE(urls.opened.isEmpty());
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_TRUE(rec.asked[0].text.contains(QStringLiteral("file:///usr/bin/xterm")));

  reg.WriteString(kHomePageValue, QStringLiteral("https://corvanta.example.org/"));
  rec.asked.clear();
  action("HelpHomePage")->trigger();
  action("HelpUserForums")->trigger();
  EXPECT_TRUE(rec.asked.empty());
  QStringList opened;
  for (const QUrl& u : urls.opened) opened << u.toString();
  EXPECT_EQ(opened.join(QLatin1Char(' ')).toStdString(),
            "https://corvanta.example.org https://corvanta.example.org/forums/index.php");
}

// F1 in the main window's views opens the page of the view's context.
TEST_F(HelpPages, F1OnTheMainWindowsViews) {
  action("ViewNetwork")->trigger();
  QApplication::processEvents();
  ASSERT_NE(TNetworkView::NetworkView, nullptr);
  pressF1(TNetworkView::NetworkView);
  EXPECT_EQ(shownPage(), helpPageForContext(kNetworkViewHelpContext));
  EXPECT_FALSE(shownPage().isEmpty());

  // Elsewhere in the main window: the contents.
  pressF1(form);
  EXPECT_EQ(shownPage(), helpPageForContext(kHelpContentsContext));
}

// Whether a page names a message: every fixed part of its text, around the
// values it is filled with.
bool namesMessage(const QString& page, const QString& message) {
  static const QRegularExpression placeholder(QStringLiteral("%(\\d|s|d|\\.\\d*f)"));
  for (QString part : message.split(placeholder)) {
    part.replace(QStringLiteral("\r"), QStringLiteral(" ")).replace(QStringLiteral("\n"), QStringLiteral(" "));
    part = part.simplified();
    if (!part.isEmpty() && !page.contains(part)) return false;
  }
  return true;
}

// Each dialog with a help context, opened by its command or made as its
// command makes it: F1 and its Help button open its page, and the page names
// every control of the live dialog and the messages of its context.
TEST_F(HelpPages, DialogsPagesNameTheirControlsAndMessages) {
  struct Case {
    const char* command;  // or nullptr and make
    std::function<QDialog*()> make;
    int context;
    std::vector<const char*> messages;
    // Controls whose text is data (a range, a mark) rather than a caption;
    // each entry a pattern of object names.
    QStringList dataControls;
    // Run before the command, to give it what it works on.
    std::function<void()> before = {};
    // The title is data (the name of what the dialog edits).
    bool titleIsData = false;
    // F1 only: the dialog has no Help button.
    bool helpButton = true;
  };
  auto selectFirstIntersection = [this] {
    TDiagramRoute* route = Diagrams().At(0);
    ASSERT_NE(route, nullptr);
    TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    route->SelectedIntersects = {route->FirstIntersect[0]->NextIntersect[0]};
    // The command works on the view holding the focus, not the help window.
    if (THelpWindow* help = THelpWindow::Existing()) help->hide();
    QApplication::setActiveWindow(form);
    form->BringToFore(window);
    window->FormActivate();
    window->SetSelectionState(SSIntersection);
    window->setFocus();
  };
  // The values a trip-log dialog shows and the names it fills in are data.
  auto tripValues = [](TTripSelectionForm* d) {
    for (QWidget* w : {static_cast<QWidget*>(d->TableLabel), static_cast<QWidget*>(d->CurrentValueLabel),
                       static_cast<QWidget*>(d->CurrentValue)})
      w->setObjectName(QStringLiteral("data"));
    return d;
  };
  IntersectionLink* node = IntersectPointer(0, 1);
  ASSERT_NE(node, nullptr);
  TPseudoStaticIntersectRecord work;
  work.IntersectStatic = node->IntersectionParameters->Static;
  work.IntersectTimingPlan = CurrentPlanOf(*node);
  const Case cases[] = {
      {"ViewNetworkParameters",
       {},
       18,
       {"The logo height must be between 0.000 and 96.000 inch."},
       {"LogoPagePosition0", "LogoPagePosition1", "LogoPagePosition2", "LogoPagePosition3", "LogoPagePosition4",
        "LogoPagePosition5"}},
      {"ViewDiagramParameters",
       {},
       7,
       {"This artery is linked to other arteries.\r\nLeaving the \"Forward\" direction unspecified may have "
        "undesirable effects.\r\nExit anyway?",
        "This artery is linked to other arteries.\r\nChanging the \"Forward\" direction may have undesirable "
        "effects.\r\nExit anyway?",
        "You've changed the arterial Offset Reference Point.\r\nWould you like to apply this change to the Offset "
        "Reference Points of all intersections along this artery?",
        "You've changed the Offset Reference Points for all intersections along this artery.\r\nWould you like all "
        "offsets adjusted so the phases are effectively \"frozen\" in the cycle?",
        "%1 must be between %2 and %3"},
       {"OrientationLabel", "SampleFontLabel"},
       {},
       true},
      {"ViewIntersectionParameters",
       {},
       23,
       {"The offset now references the cross-street movement.\r\nWould you like to set the Offset and Reference "
        "Point to those given in the diagram for the crossing artery?\r\n(Offset: %s, Reference Point: %s)",
        "Splits' sum is not equal to the cycle length.",
        "You have changed the number of %sbound through lanes to %d.\r\nWould you like to set all through lanes "
        "further downstream to the new number?",
        "You have changed the %sbound downstream saturation flow to %d vph.\r\nWould you like to set all downstream "
        "saturation flows further downstream to the new number?",
        "You have changed the %sbound through volume to %d.\r\nWould you like to set all through volumes further "
        "downstream to the new number?",
        kVolumesOrientationMessage, "Column #%1 does not exist in line",
        "Invalid character \"%1\".\r\nCannot convert to number.",
        "The volume %s in line \r\n\t%s\r\nis not between 0 and %d vehicles per hour.",
        "The volumes file ends before the line for %1.\r\nIt needs one line for each of North, East, South and "
        "West, in that order."},
       {"FromLabel", "Latitude", "Longitude", "DistanceUnitLabel", "OffsetUnitLabel", "ApproachLabel.*", "SplitArrow.*",
        "PhaseTableLabel.*", "SpeedLabel.*", "EffSatFlow.*"},
       selectFirstIntersection,
       true},
      {nullptr,
       [this] {
         auto* d = new TFilterForm(form);
         d->NoteLabel->setObjectName(QStringLiteral("NoteLabel"));
         return d;
       },
       kTripLogFilterHelpContext,
       {"%1 must be a number from %2 to %3."},
       {"NoteLabel"}},
      {"OptimizeShiftOffsetsAction", {}, 284, {}, {"AcceptRange"}},
      {"OptimizePlanTransitionAction", {}, 231, {}, {}},
      {"FileUTDFTransfer",
       {},
       kUtdfHelpContext,
       {kUtdfNoCommonPlanText, kUtdfNoLayoutFormat, kUtdfVolumeRangeFormat,
        "The UTDF file\r\n\t\"%1\"\r\nalready exists.\r\nOverwrite existing file?"},
       {}},
      {nullptr,
       [this] { return new TLinkIntsDlg(form); },
       kLinkIntsHelpContext,
       {kInvalidArteryMessage, kNoIntersectionsMessage, kInvalidIntersectionMessage, kNoDirectionOfTravelMessage,
        kAlreadyLinkedMessage, kBreakLinkFirstMessage, kSameArteryMessage, kAlreadyIntersectMessage},
       {}},
      {nullptr,
       [this] { return new TNumOfIntersectsDlg(form); },
       kNumOfIntersectsHelpContext,
       {kCreateNewFileQuestion},
       {}},
      {nullptr, [this] { return new TChooseDgmDlg(form, kPrintHelpContext); }, kPrintHelpContext, {}, {}},
      {nullptr, [this] { return new TChooseDgmDlg(form, kReportHelpContext); }, kReportHelpContext, {}, {}},
      {nullptr,
       [this] { return new TIDIncrForm(form); },
       kIDIncrHelpContext,
       {kUnlinkedCommonIDQuestion, kFarApartCommonIDMessage,
        "The ID number for %s and downstream intersections is being left at 0 because decrementing them would "
        "otherwise result in negative ID numbers.",
        "You have changed the ID number to %d.\r\nWould you like to set all unset ID numbers further downstream to "
        "this new number incremented (or decremented) at each intersection?"},
       {}},
      {nullptr,
       [this] { return new TSelectCycleDlg(form); },
       kSelectCycleHelpContext,
       {"The cycle length in timing plan \"%s\" of the arterial timings diagram(s) being pasted or merged is not the "
        "same as the current cycle length.\r\nWhich cycle length would you like to use?"},
       {}},
      {nullptr,
       [this] {
         auto* d = new TConfirmOverwriteDlg(form);
         d->SetHelpContext(83);
         return d;
       },
       83,
       {"Save changes to diagram file?",
        "Override the lock and save the file anyway, at the risk of overwriting someone else's changes?"},
       {"TextLabel"}},
      {nullptr, [this, tripValues] { return tripValues(new TTripStartUpLostTimeForm(form, DIRight)); }, 9, {}, {}},
      {nullptr, [this, tripValues] { return tripValues(new TTripDistanceForm(form)); }, 25, {}, {}},
      {nullptr, [this, tripValues] { return tripValues(new TTripOffsetForm(form, DIRight)); }, 28, {}, {}},
      {nullptr, [this, tripValues] { return tripValues(new TTripSpeedForm(form, true, DILeft)); }, 33, {}, {}},
      {nullptr,
       [this] {
         auto* d = new TGetNumberDlg(form);
         d->Apply(DistanceDialogSetup(DistUnitIndex(0), QStringLiteral("Main St"), 500));
         d->Prompt->setObjectName(QStringLiteral("data"));
         d->AcceptRange->setObjectName(QStringLiteral("data"));
         return d;
       },
       kNewIntersectionDistanceHelpContext,
       {},
       {}},
      {nullptr, [this] { return new TGetNumberDlg(form); }, kGetNumberHelpContext, {}, {}},
      {nullptr,
       [&] { return new TMovementParametersForm(form, Through, DIRight, work, node, Diagrams().At(0)); },
       kMovementParametersHelpContext,
       {"You have changed the phase number to %d, and the applicability settings will apply this change to %s, "
        "changing the phase number there as well.\n\nMake the change anyway?",
        "The clearance time would not fit the split of these movements, which keep their times:"},
       {},
       {},
       true},
      {nullptr,
       [this] {
         auto* d = new TScrollableWarning(form);
         d->WarningLabel->setObjectName(QStringLiteral("data"));
         return d;
       },
       kScrollableWarningHelpContext,
       {},
       {}},
      {nullptr,
       [this] { return new TGeographicPosForm(form); },
       kGeographicPosHelpContext,
       {"The longitude must lie within 180\u00B0 east or west of Greenwich.",
        "The latitude must lie within 90\u00B0 north or south of the equator."},
       {"ElevationUnitLabel"}},
      {nullptr,
       [this] { return new TIntersectGPSPositionForm(form); },
       kGPSPositionHelpContext,
       {"Delete these measurements?", "The position measurements on the clipboard are damaged."},
       {"CurrentLocation", "TableLabel"}},
      {nullptr, [this] { return new TWaypointListForm(form); }, kNoDiagramForCoordinatesHelp, {}, {}},
      {nullptr,
       [this] { return new TReportExpressionForm(form); },
       kReportExpressionHelpContext,
       {"There is already a column with that Column Label.\nPlease use a different Column Label.",
        "The Column Label may not be blank.", "The Column Label must begin with a letter, not a digit.",
        "The Formula may not be blank."},
       {}},
      {nullptr,
       [this] { return new TImportTripLogTxtForm(false, form); },
       200,
       {"Cannot import trip log from file.\nOne column must be assigned to the %1.",
        "Cannot convert \"%s\" to a number on line %d, column %d for the %s."},
       {}},
      {nullptr, [this] { return new TImportTripLogShapeForm(false, form); }, 200, {}, {}},
      {"ViewOptions", {}, 41, {}, {}},
      {"OptimizeOffsetsAction", {}, kOptimizeOffsetsHelpContext, {}, {"WeightColumnLabel.*"}},
      {"OptimizeLockTimingsAction", {}, kLockTimingsHelpContext, {}, {}},
      {"ViewTimingPlanTableReportAction", {}, kTimingPlanTablesHelpContext, {}, {}},
      {nullptr,
       [this] { return new TUTDFMergedDataForm(form, dir.filePath(QStringLiteral("none.csv"))); },
       kUtdfHelpContext,
       {},
       {},
       {},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command ? c.command : "made");
    const QString page = helpPageForContext(c.context);
    ASSERT_FALSE(page.isEmpty()) << c.context;
    const QString text = pageText(page);
    int seen = 0;
    QStringList missing;
    QString f1Page, buttonPage;
    auto inspect = [&](QDialog* d) {
      ++seen;
      EXPECT_EQ(d->property("HelpContext").toInt(), c.context);
      for (const QString& name : c.dataControls)
        for (QWidget* w : d->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^(%1)$").arg(name))))
          w->setObjectName(QStringLiteral("data"));
      QStringList captions = controlCaptions(d);
      if (c.titleIsData) captions.removeAll(readable(d->windowTitle()));
      for (const QString& caption : captions)
        if (!text.contains(caption)) missing << caption;
      QWidget* focus = d->focusWidget() ? d->focusWidget() : d;
      pressF1(focus);
      f1Page = shownPage();
      for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
        if (readable(b->text()) == QLatin1String("Help")) {
          THelpWindow::Existing()->hide();
          b->click();
          QApplication::processEvents();
          buttonPage = shownPage();
        }
    };
    if (c.make) {
      std::unique_ptr<QDialog> d(c.make());
      d->show();
      QApplication::processEvents();
      inspect(d.get());
    } else {
      QTimer poll;
      poll.setInterval(20);
      QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        poll.stop();
        inspect(d);
        d->reject();
      });
      poll.start();
      if (c.before) c.before();
      form->CommandSet->UpdateActions();
      ASSERT_TRUE(action(c.command)->isEnabled());
      action(c.command)->trigger();
      poll.stop();
    }
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(missing.isEmpty()) << page.toStdString() << " lacks: " << missing.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(f1Page, page);
    EXPECT_EQ(buttonPage, c.helpButton ? page : QString());
    for (const char* m : c.messages) EXPECT_TRUE(namesMessage(text, QString::fromUtf8(m))) << m;
  }
}

// A message box opens the page of its Help button with F1 too.
TEST_F(HelpPages, F1InAMessageBoxOpensTheHelpButtonsPage) {
  QtMessageSink boxes;
  ScopedMessageSink real(&boxes);
  DocumentContext::instance().DocumentSaved = false;
  QString f1Page, buttonPage, text;
  int shown = 0;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (++shown == 1) {
      text = box->text();
      pressF1(box->focusWidget() ? box->focusWidget() : box);
      f1Page = shownPage();
      THelpWindow::Existing()->hide();
      box->button(QMessageBox::Help)->click();
      return;  // Help opens its page and asks again
    }
    poll.stop();
    buttonPage = shownPage();
    box->button(QMessageBox::Cancel)->click();
  });
  poll.start();
  form->CommandSet->UpdateActions();
  action("FileClose")->trigger();
  poll.stop();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(text, QStringLiteral("Save changes to diagram file?"));
  EXPECT_FALSE(Diagrams().IsEmpty());  // Cancel kept the document
  EXPECT_EQ(buttonPage, helpPageForContext(83));
  EXPECT_EQ(f1Page, buttonPage);
}

// Standard dialogs the commands open (page setup, the template and document
// file dialogs): F1 opens the page of the command, not the contents.
TEST_F(HelpPages, F1InTheCommandsFileAndPageSetupDialogs) {
  struct Case {
    const char* command;
    int context;
  } cases[] = {{"FilePrintSetup", kPrintHelpContext},
               {"TemplateApplyOne", kTemplateHelpContext},
               {"TemplateSave", kTemplateHelpContext},
               {"FileOpen", kOpenHelpContext},
               {"FileSaveAs", kSaveAsHelpContext},
               {"FileTimingPlanMerge", kMergeHelpContext},
               {"FileUTDFMerge", kUtdfHelpContext}};
  SetFileChooser(nullptr);
  DocumentContext::instance().DocumentSaved = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const QString page = helpPageForContext(c.context);
    ASSERT_FALSE(page.isEmpty());
    int seen = 0;
    if (THelpWindow* help = THelpWindow::Existing()) help->hide();
    QApplication::setActiveWindow(form);
    if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0))) {
      form->BringToFore(w);
      w->FormActivate();
    }
    form->CommandSet->UpdateActions();
    ASSERT_TRUE(action(c.command)->isEnabled());
    const QString f1Page = f1PageOfTheDialogOf([&] { action(c.command)->trigger(); }, seen);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(f1Page, page);
  }
}

// F1 on the main window leaves the help window active; File > Extract...
// then opens its dialog, and F1 there raises the help above it. The dialog
// belongs to the main window, not to the help window (raising the help
// above a dialog of its own made it its own ancestor and hung the program),
// and no window becomes its own ancestor.
TEST_F(HelpPages, F1InADialogOpenedWhileTheHelpWindowIsActive) {
  SetFileChooser(nullptr);
  DocumentContext::instance().DocumentSaved = true;
  if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0))) {
    form->BringToFore(w);
    w->FormActivate();
  }
  QApplication::setActiveWindow(form);
  pressF1(form);
  ASSERT_EQ(shownPage(), helpPageForContext(kHelpContentsContext));
  THelpWindow* help = THelpWindow::Existing();
  QApplication::setActiveWindow(help);  // as the help window leaves it
  ASSERT_EQ(QApplication::activeWindow(), help);

  int seen = 0;
  bool helpOwnsDialog = true;
  QWidget* dialogOwner = nullptr;
  QString f1Page;
  int ownAncestors = 0;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d || !d->isVisible()) return;
    poll.stop();
    ++seen;
    dialogOwner = d->parentWidget() ? d->parentWidget()->window() : nullptr;
    helpOwnsDialog = false;
    for (QWidget* w = d; w; w = w->parentWidget()) helpOwnsDialog = helpOwnsDialog || w == help;
    // F1 only where it cannot hang the test.
    if (!helpOwnsDialog) {
      QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_F1);
      QApplication::processEvents();
      f1Page = shownPage();
      QList<QWidget*> windows = QApplication::topLevelWidgets();
      windows << d << THelpWindow::Existing();
      for (QWidget* window : windows) {
        if (!window) continue;
        int steps = 0;
        for (QWidget* w = window->parentWidget(); w && steps < 100; w = w->parentWidget(), ++steps)
          if (w == window) ++ownAncestors;
      }
    }
    d->reject();
  });
  poll.start();
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(action("FileExtract")->isEnabled());
  action("FileExtract")->trigger();
  poll.stop();
  ASSERT_EQ(seen, 1);
  EXPECT_FALSE(helpOwnsDialog);
  EXPECT_EQ(dialogOwner, form);
  EXPECT_EQ(f1Page, helpPageForContext(kSaveAsHelpContext));
  EXPECT_EQ(ownAncestors, 0);
}

// F1 on each page of the Preferences opens a page that names it (the
// travel time and delay report's pages open the report's page); Defaults
// opened "Network Parameters".
TEST_F(HelpPages, F1OnEveryPreferencesPageOpensAPageNamingIt) {
  TOptionsDlg dialog(form);
  dialog.show();
  QApplication::processEvents();
  for (int node = 0; node < kPreferenceNodeCount; ++node) {
    const QString caption = PreferenceNodeCaption(node);  // shown as written, "&" and all
    SCOPED_TRACE(caption.toStdString());
    dialog.SelectNode(node);
    pressF1(dialog.SettingsTree);
    const QString text = pageText(shownPage());
    const bool report = node >= 10 && node <= 13;  // "TT & D Report" and its pages
    EXPECT_TRUE(text.contains(report ? QStringLiteral("Travel Time") : caption)) << shownPage().toStdString();
  }
  // The commands' page says what Printer Setup does: paper, orientation and
  // margins; the printer is chosen when printing.
  const QString commands = pageText(helpPageForContext(kHelpCommandsContext));
  const qsizetype row = commands.indexOf(QStringLiteral("Printer Setup..."));
  ASSERT_GE(row, 0);
  const QString described = commands.mid(row, commands.indexOf(QStringLiteral("Print..."), row + 20) - row);
  for (const char* word : {"paper", "orientation", "margins"})
    EXPECT_TRUE(described.contains(QLatin1String(word))) << described.toStdString();
  EXPECT_FALSE(described.contains(QStringLiteral("Chooses the printer"))) << described.toStdString();
}

// The warning after a cycle-length step (Ctrl+L) that leaves a split below
// its minimum: its Help button and F1 open the page of the timing checks.
TEST_F(HelpPages, ClearanceWarningAfterCtrlLHasItsPage) {
  TDiagramRoute* route = Diagrams().At(0);
  IntersectionLink* node = route->FirstIntersect[0]->NextIntersect[0];
  node->IntersectionParameters->Static.ApproachData[DIRight].MovementData[Through].MinimumSplit = 99;
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
  ASSERT_TRUE(window);
  route->SelectedIntersects = {node};
  QApplication::setActiveWindow(form);
  form->BringToFore(window);
  window->FormActivate();
  window->SetSelectionState(SSIntersection);
  window->PaintBox()->setFocus();
  form->CommandSet->UpdateActions();
  QString f1Page, buttonPage;
  int seen = 0;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    auto* d = dynamic_cast<TScrollableWarning*>(modal);
    if (!d) {  // not the warning: say which, and go on
      ADD_FAILURE() << modal->metaObject()->className() << " " << modal->windowTitle().toStdString();
      if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
      return;
    }
    // Each pass of the check may show a box; the first one is looked at.
    if (seen++ == 0) {
      pressF1(d->focusWidget() ? d->focusWidget() : d);
      f1Page = shownPage();
      if (THelpWindow* help = THelpWindow::Existing()) help->hide();
      d->HelpBtn->click();
      QApplication::processEvents();
      buttonPage = shownPage();
    }
    d->reject();
  });
  poll.start();
  QTest::keyClick(window->PaintBox(), Qt::Key_L, Qt::ControlModifier);
  poll.stop();
  ASSERT_GE(seen, 1);
  const QString page = helpPageForContext(kScrollableWarningHelpContext);
  ASSERT_FALSE(page.isEmpty());
  EXPECT_EQ(buttonPage, page);
  EXPECT_EQ(f1Page, page);
  EXPECT_TRUE(rec.asked.empty() && rec.notified.empty());
}

// The View menu's switches hold for the session and are saved with the
// preferences, as their page says.
TEST_F(HelpPages, ViewSwitchesHoldForTheSessionAsTheirPageSays) {
  const QString text = pageText(QStringLiteral("view-and-window.html"));
  EXPECT_FALSE(text.contains(QStringLiteral("kept with the preferences for the next start"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("A switch holds until the program ends."))) << text.toStdString();
  const uint8_t hints = Preferences().DesktopParams.ShowHints;
  action("ViewHints")->trigger();
  EXPECT_NE(Preferences().DesktopParams.ShowHints, hints);
  // Started again without saving the preferences: the stored value.
  closeProgram();
  ResetPreferences();
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  EXPECT_EQ(Preferences().DesktopParams.ShowHints, hints);
}

// Every "Caption (Key)" a page names is a command, pop-up item or window
// action of that caption bound to that key: a renamed item or a moved key
// leaves a page telling the user to press what does nothing.
TEST_F(HelpPages, EveryKeyAPageNamesIsBoundToTheItemItNames) {
  // The docked views and the coordinates window carry keys of their own.
  action("ViewOutline")->trigger();
  action("ViewGPS")->trigger();
  QApplication::processEvents();
  std::unique_ptr<QDialog> coordinates(new TIntersectGPSPositionForm(form));
  std::vector<std::pair<QString, QKeySequence>> bindings;
  auto bind = [&bindings](QString caption, const QList<QKeySequence>& keys) {
    caption = readable(caption.section(QLatin1Char('\t'), 0, 0));
    if (!caption.isEmpty())
      for (const QKeySequence& k : keys) bindings.emplace_back(caption, k);
  };
  for (QObject* owner : {static_cast<QObject*>(form), static_cast<QObject*>(coordinates.get())}) {
    for (QAction* a : owner->findChildren<QAction*>()) bind(a->text(), a->shortcuts());
    for (QMenu* m : owner->findChildren<QMenu*>())
      if (m->title().contains(QLatin1Char('\t')))
        bind(m->title(), {QKeySequence(m->title().section(QLatin1Char('\t'), 1), QKeySequence::NativeText)});
  }
  ASSERT_GT(bindings.size(), 30u);

  static const QRegularExpression claim(QStringLiteral(
      "\\(((?:(?:Ctrl|Shift|Alt)\\+)*(?:F\\d+|[A-Z]|PgUp|PgDown|PgDn|Del|Ins|Up|Down|Left|Right|Enter|Esc))\\)"));
  int claims = 0;
  QStringList wrong;
  for (const QString& page : QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")})) {
    // The Connect Dots window needs grouped waypoints to exist; it is not opened here.
    if (page == QLatin1String("connect-dots.html")) continue;
    const QString text = pageText(page);
    for (auto m = claim.globalMatch(text); m.hasNext();) {
      const QRegularExpressionMatch at = m.next();
      QString keyText = at.captured(1);
      keyText.replace(QStringLiteral("PgDn"), QStringLiteral("PgDown"));  // as the windows' hints spell it
      const QKeySequence key(keyText, QKeySequence::PortableText);
      const QString before = text.left(at.capturedStart()).trimmed();
      ++claims;
      const bool bound = std::any_of(bindings.begin(), bindings.end(), [&](const auto& b) {
        return b.second == key && before.endsWith(b.first);
      });
      if (!bound) wrong << page + QStringLiteral(": ...") + before.right(40) + QStringLiteral(" (") + keyText + ")";
    }
  }
  EXPECT_GT(claims, 25);
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral("\n")).toStdString();
}

// The outline is a docked window: F1 and its Help button open its page, and
// the page names its buttons, legend and list headings.
TEST_F(HelpPages, OutlinePageNamesItsButtonsAndHeadings) {
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(action("ViewOutline")->isEnabled());
  action("ViewOutline")->trigger();
  QApplication::processEvents();
  auto* outline = form->findChild<QDockWidget*>(QStringLiteral("OutlineView"));
  ASSERT_NE(outline, nullptr);
  ASSERT_TRUE(outline->isVisible());
  EXPECT_EQ(outline->property("HelpContext").toInt(), kOutlineHelpContext);
  const QString page = helpPageForContext(kOutlineHelpContext);
  ASSERT_FALSE(page.isEmpty());
  const QString text = pageText(page);
  QStringList captions = controlCaptions(outline);
  auto* links = outline->findChild<QTreeWidget*>(QStringLiteral("LinksListView"));
  ASSERT_NE(links, nullptr);
  for (int i = 0; i < links->columnCount(); ++i) captions << links->headerItem()->text(i);
  for (QAction* a : links->actions())
    if (!a->isSeparator()) captions << readable(a->text());
  QStringList missing;
  for (const QString& caption : captions)
    if (!text.contains(caption.trimmed())) missing << caption;
  EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(" | ")).toStdString();
  EXPECT_GT(captions.size(), 15);
  pressF1(links);
  EXPECT_EQ(shownPage(), page);
  for (QAbstractButton* b : outline->findChildren<QAbstractButton*>())
    if (readable(b->text()) == QLatin1String("Help")) {
      THelpWindow::Existing()->hide();
      b->click();
      QApplication::processEvents();
      EXPECT_EQ(shownPage(), page);
    }
  outline->close();
}

// F1 in the GPS view and in the trip-log dialogs of the diagram opens their
// pages; the note pop-up's Help item opens the notes' page. The GPS view's page
// names its pages, buttons and boxes.
TEST_F(HelpPages, F1InTheGPSViewTheTripLogDialogsAndTheNotePopup) {
  action("ViewGPS")->trigger();
  QApplication::processEvents();
  ASSERT_NE(TGPSStatusForm::Instance, nullptr);
  TGPSStatusForm* gps = TGPSStatusForm::Instance;
  const QString gpsPage = helpPageForContext(196);
  ASSERT_FALSE(gpsPage.isEmpty());
  auto* tabs = gps->findChild<QTabWidget*>(QStringLiteral("PageControl"));
  ASSERT_NE(tabs, nullptr);
  QWidget* inside = tabs->currentWidget()->findChild<QAbstractButton*>();
  ASSERT_NE(inside, nullptr);
  pressF1(inside);
  EXPECT_EQ(shownPage(), gpsPage);
  const QString text = pageText(gpsPage);
  QStringList missing;
  for (const QString& caption : controlCaptions(gps))
    if (!text.contains(caption)) missing << caption;
  EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(" | ")).toStdString();

  TDiagramRoute* route = Diagrams().At(0);
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
  ASSERT_NE(window, nullptr);
  const std::pair<std::function<QDialog*()>, int> dialogs[] = {
      {[&] { return new TTripTripPlotsForm(window, route); }, kMakeTripPlotsHelpContext},
      {[&] { return new TTripTravelTimeAndDelayForm(window, route); }, kTTandDSelectionHelpContext},
  };
  for (const auto& [make, context] : dialogs) {
    std::unique_ptr<QDialog> d(make());
    SCOPED_TRACE(d->windowTitle().toStdString());
    d->show();
    QApplication::processEvents();
    auto* list = d->findChild<QTreeWidget*>(QStringLiteral("TripLogList"));
    ASSERT_NE(list, nullptr);
    pressF1(list);
    EXPECT_EQ(shownPage(), helpPageForContext(context));
    EXPECT_FALSE(shownPage().isEmpty());
  }

  if (THelpWindow* w = THelpWindow::Existing()) w->hide();
  ASSERT_TRUE(form->RichEditPopupMenu);
  form->RichEditPopupMenu->Help->trigger();
  QApplication::processEvents();
  EXPECT_EQ(shownPage(), helpPageForContext(205));
  EXPECT_FALSE(shownPage().isEmpty());
  EXPECT_TRUE(rec.asked.empty());
}

// Every help context named in the sources has a page, and every page's
// contexts are used; the contexts still without a page are exactly these.
TEST_F(HelpPages, EveryContextInTheCodeHasAPage) {
  std::map<int, QString> used = contextsInTheCode();
  // The command table's contexts, as its actions carry them.
  for (const auto& [row, a] : form->CommandSet->Actions())
    if (row->HelpContext > 0) used.emplace(row->HelpContext, QStringLiteral("shell/CommandTable.cpp"));
  // The Preferences' pages each name theirs.
  for (int node = 0; node < kPreferenceNodeCount; ++node)
    used.emplace(PreferenceHelpContextOfNode(node), QStringLiteral("shell/OptionsDlg.cpp"));
  ASSERT_GT(used.size(), 40u);
  ASSERT_TRUE(used.count(kNetworkViewHelpContext));
  std::set<int> without;
  for (const auto& [context, file] : used)
    if (helpPageForContext(context).isEmpty()) without.insert(context);
  EXPECT_EQ(without, std::set<int>{});
  for (int context : helpContextsWithPages()) {
    SCOPED_TRACE(context);
    EXPECT_TRUE(used.count(context) || context == kHelpCommandsContext || context == kHelpFrequentQuestionsContext);
    EXPECT_FALSE(pageText(helpPageForContext(context)).isEmpty());
  }
  // Contexts of messages only: their pages name the messages.
  const TAddTimingPlanQuestion added = AddTimingPlanQuestion();
  const std::pair<int, QStringList> messageOnly[] = {
      {kTimingPlanHelpContext,
       {QStringLiteral("Are you sure you want to delete timing plan #%d, \"%s\"?"), added.Title, added.ClearChoice,
        QStringLiteral("The document already holds %d timing plans, the most a document can hold.\rDelete a timing "
                       "plan before adding another.")}},
      {kTooFewIntersectionsHelpContext, {QString::fromLatin1(kTooFewIntersectionsMessage)}},
      {195,
       {QStringLiteral("Make Trip Log Plots"), QStringLiteral("Make Travel Time and Delay Report"),
        QStringLiteral("Analyze a subsection of the artery"), QString::fromLatin1(kTTandDReportCaption),
        QStringLiteral("Cannot save the report as \"%1\".")}},
      {203, {kStoppedRecordingText + kCableAdvice, kLullText + kCableAdvice}},
      {kClocksHelpContext,
       {QStringLiteral("You must specify the arterial orientation (North, South, etc.) for %s before you can "
                       "synchronize to the clock of a signal along that artery."),
        QStringLiteral("There is no %s phase at %s of \"%s\".\r\nSynchronizing to the network-wide reference time "
                       "(the zero-offset point) instead."),
        QStringLiteral("Option (a):  I already know the Signal Cycle Start Time:"),
        QStringLiteral("It is recommended that you wait to click the Synchronize Now button until after the GPS "
                       "receiver is connected and tracking, unless you're sure the computer's clock is accurate.")}},
      {310,
       {QStringLiteral("Follow instructions carefully."),
        QStringLiteral("When working through tutorials, the Lessonary can sometimes appear to get stuck on a step."),
        QStringLiteral("To avoid this problem, please follow the tutorial instructions carefully.")}},
      {kTripLogListHelpContext,
       {QString::fromLatin1(kDeleteTripLogsQuestion),
        QStringLiteral("These trip logs cannot be joined as they overlap in time (by %.0f seconds)."),
        QStringLiteral("Joining these trip logs would likely be misleading."),
        QStringLiteral("Joining these trip logs may be misleading."),
        QStringLiteral("The time shift must be a number from"),
        QStringLiteral("The line width must be a number from")}},
      {kDuplicateDiagramHelpContext,
       {QString::fromLatin1(kCannotDuplicateMessage), QString::fromLatin1(kLinkAllDuplicatesQuestion),
        QString::fromLatin1(kCopyExternalLinksQuestion), QString::fromLatin1(kBreakLinkQuestion)}},
      {kTemplateHelpContext,
       {QStringLiteral("No artery/diagram selected.\r\nCannot copy diagram template to clipboard."),
        QStringLiteral("Not a template file.\nTemplate not applied.")}},
      {22,
       {QString::fromLatin1(kOrientationWarning),
        QStringLiteral("Cannot export UTDF files.\r\nThe arterial diagram\r\n\t\"%1\"\r\ndoes not have a definite "
                       "\"forward\" direction (e.g., Northbound, Southbound, Eastbound, or Westbound).\r\nTo create "
                       "UTDF files, you must first declare the \"forward\" direction for each artery."),
        QStringLiteral("You have changed the forward direction to %s.\r\nWould you like to set the forward direction "
                       "at all intersections further downstream to match?")}},
      {26,
       {QString::fromUtf8(kUncoordinatedCyclesWarning),
        QStringLiteral("You have changed the network-wide cycle length.\r\nWould you like to make a compensating "
                       "change to all local cycle lengths to preserve their current values?")}},
      {91,
       {QStringLiteral("Cannot hold splits fixed.\r\nThe sum of the fixed splits at\n  \"%s\"\nof\n  \"%s\"\nexceeds the "
                       "new cycle length.")}},
      {94,
       {QStringLiteral("You have changed the cycle length.\r\nWould you like to change all speeds proportionately to "
                       "preserve coordination?")}},
      {kDownstreamBandActionHelpContext, {QString::fromLatin1(kDownstreamBandActionQuestion)}},
      {kDownstreamQueueLaneGroupHelpContext, {QString::fromLatin1(kDownstreamQueueLaneGroupQuestion)}},
      {98,
       {QStringLiteral("Stiffening the grid will undo any manual network positioning you may have done, relying only "
                       "on geographic coordinates (where available) or distances between intersections.\r\nAre you "
                       "sure you want to stiffen the grid?"),
        QStringLiteral("Assign geographic coordinates to these intersections using their current x-y layout?")}},
      {204,
       {QString::fromLatin1(kExtrapolatedPositionsWarning), QString::fromLatin1(kNoDiagramForCoordinatesText)}},
      {25, {QString::fromLatin1(kStraightLineQuestion)}},
      {kOverrideOffsetLocksHelpContext, {QString::fromLatin1(kOverrideOffsetLocksQuestion)}},
      {14, {QString::fromLatin1(kMovingPhasesQuestion), QString::fromLatin1(kDefaultClearanceWarning)}},
      {200,
       {QString::fromLatin1(kInvalidTripLogFileMessage), QString::fromLatin1(kConfirmDeletionFooter),
        QString::fromLatin1(kTripLogNotSavedMessage),
        QStringLiteral("Finished creating movie of Trip Log playback.")}},
  };
  for (const auto& [context, messages] : messageOnly) {
    const QString text = pageText(helpPageForContext(context));
    for (const QString& m : messages) EXPECT_TRUE(namesMessage(text, m)) << context << ": " << m.toStdString();
  }
  // Each page is reachable from the contents.
  const QStringList listed = helpPagesInContentsOrder();
  for (const QString& page : QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")}))
    EXPECT_TRUE(listed.contains(page)) << page.toStdString();
}

// The tool bar: show, hide and order its buttons; kept as "ToolBar" and
// restored at the next start.
TEST_F(HelpPages, ToolBarCustomizedStoredAndRestored) {
  QStringList chosen;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<TToolBarCustomizeDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    // Hide Print, move Help Contents to the top.
    for (int i = 0; i < d->Items->count(); ++i) {
      QListWidgetItem* item = d->Items->item(i);
      if (item->data(Qt::UserRole).toString() == QLatin1String("FilePrint")) item->setCheckState(Qt::Unchecked);
    }
    for (int i = 0; i < d->Items->count(); ++i)
      if (d->Items->item(i)->data(Qt::UserRole).toString() == QLatin1String("HelpContents")) d->Items->setCurrentRow(i);
    while (d->Items->currentRow() > 0) d->UpBtn->click();
    chosen = d->Layout();
    d->accept();
  });
  form->CommandSet->CustomizeToolBar();
  ASSERT_FALSE(chosen.isEmpty());
  EXPECT_EQ(chosen.first(), QStringLiteral("HelpContents"));
  EXPECT_FALSE(chosen.contains(QStringLiteral("FilePrint")));
  const QList<QAction*> bar = form->MainToolBar->actions();
  EXPECT_EQ(bar.first(), action("HelpContents"));
  EXPECT_FALSE(bar.contains(action("FilePrint")));
  EXPECT_TRUE(bar.contains(action("FileNew")));

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\Desktop")));
  EXPECT_EQ(reg.ReadString(QStringLiteral("ToolBar")), chosen.join(QLatin1Char(',')));

  // The next start shows the stored tool bar.
  startup.reset();
  Diagrams().reset();
  DocumentContext::instance().reset();
  ResetForMainWindowTest();
  QTemporaryDir again;
  ASSERT_NO_FATAL_FAILURE(StartOnSample(again, QSize(1200, 800), startup, form));
  const QList<QAction*> restored = form->MainToolBar->actions();
  ASSERT_FALSE(restored.isEmpty());
  EXPECT_EQ(restored.first(), action("HelpContents"));
  EXPECT_FALSE(restored.contains(action("FilePrint")));

  // A damaged value: its unknown names are dropped; nothing usable gives the designed bar.
  EXPECT_TRUE(reg.OpenKey(kProgramKey + QStringLiteral("\\Desktop"), true));
  reg.WriteString(QStringLiteral("ToolBar"), QStringLiteral("NoSuchCommand,|,|,FileSave,FileSave"));
  EXPECT_EQ(StoredToolBarLayout(), QStringList({"FileSave"}));
  reg.WriteString(QStringLiteral("ToolBar"), QStringLiteral("\x7f\x01garbage"));
  EXPECT_EQ(StoredToolBarLayout(), DefaultToolBarLayout());
}

#include "HelpPagesTest.moc"

// File > Exit with the help window open: the program's message loop ends with
// the main window, and the help window goes with it.
TEST_F(HelpPages, ExitWithTheHelpWindowOpenEndsTheProgram) {
  action("HelpContents")->trigger();
  QApplication::processEvents();
  QPointer<THelpWindow> help = THelpWindow::Existing();
  ASSERT_TRUE(help && help->isVisible());
  ASSERT_TRUE(form->isVisible());
  ASSERT_TRUE(DocumentContext::instance().DocumentSaved);
  QTimer::singleShot(0, form, [this] { action("FileExit")->trigger(); });
  // A loop that outlives the main window by many times an exit's time has
  // not ended with it; the guard ends it then.
  bool outlived = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    outlived = true;
    if (help) help->close();
    QCoreApplication::quit();
  });
  guard.start(10000);
  RunMessageLoop(*qApp);
  guard.stop();
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(outlived) << "the program ran on after its main window closed";
  EXPECT_TRUE(!help || !help->isVisible());
}

// A trip-log plot's Print (its pop-up menu) opens the printer dialog, and
// F1 there opens the printing page, as in File > Print's printer dialog,
// not the contents.
TEST_F(HelpPages, F1InTheTripLogPlotsPrinterDialogOpensThePrintingPage) {
  auto* plot = new TPlotForm(form, Diagrams().At(0), 2, {});
  form->addDockWidget(Qt::RightDockWidgetArea, plot);
  plot->show();
  QApplication::processEvents();
  const QString page = helpPageForContext(kPrintHelpContext);
  ASSERT_FALSE(page.isEmpty());
  int seen = 0;
  const QString f1Page = f1PageOfTheDialogOf([&] { plot->PrintAction->trigger(); }, seen);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(f1Page, page) << "F1 opened " << f1Page.toStdString();
  delete plot;
}
