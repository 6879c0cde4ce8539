// The views' docking layout kept with the document: arranged in the real
// main window, saved, the program closed and started again, the file opened:
// every view is back in its area, tab group and tab, or floating where it
// was. Passing windows (plots, point tables) are no part of the layout, so
// opening and closing them leaves the saved file as it was.
#include <gtest/gtest.h>

#include "tests/common/DialogAnswers.h"
#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/windows/TripLogPlotForm.h"
#include "analysis/windows/TripPlotsForm.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/NetworkRecords.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/NetworkEditing.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/DocumentCommands.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/ScrollableWarning.h"
#include "shell/SmallDialogs.h"
#include "shell/TripLogDetailsTableForm.h"
#include "shell/TripLogDialogs.h"
#include "tests/common/TestSupport.h"
#include "tests/shell/QueuedFileChooser.h"
#include "triplog/TripLogCollection.h"

namespace {

// How one view stands in the main window.
struct Standing {
  QString what;
  bool exists = false;
  bool floating = false;
  bool shown = false;
  Qt::DockWidgetArea area = Qt::NoDockWidgetArea;
  QStringList tabs;  // the titles of its tab group in tab order; empty when alone
  int groupInArea = -1;  // its group's place among the shown groups of its panel, in reading order
  QRect floatingGeometry;
  bool operator==(const Standing&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Standing& s) {
  return os << s.what.toStdString() << (s.exists ? "" : " (none)") << " area " << int(s.area)
            << (s.floating ? " floating" : "") << (s.shown ? " shown" : " hidden") << " tabs ["
            << s.tabs.join(QLatin1Char('|')).toStdString() << "] group " << s.groupInArea << " "
            << s.floatingGeometry.x() << ","
            << s.floatingGeometry.y() << " " << s.floatingGeometry.width() << "x" << s.floatingGeometry.height();
}

class DockLayoutWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    SetFileChooser(&chooser);
  }
  void TearDown() override {
    for (TPlotForm* p : std::vector<TPlotForm*>(OpenTripLogPlots())) delete p;
    TestDialogs().OffAny();
    TripLogCollection().Clear();
    startup.reset();
    SetFileChooser(nullptr);
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  void start(const char* sample = "Sample.Dgm") {
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form, sample));
  }
  // The program closed and started again on no document.
  void restart() {
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    startup.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Diagrams().reset();
    DocumentContext::instance().reset();
    startup = std::make_unique<CorvantaStartup>(StartCorvanta({QStringLiteral("corvanta")}, dir.path()));
    form = startup->MainForm.get();
    form->resize(1400, 900);
    form->show();
    QApplication::processEvents();
  }
  void trigger(const char* name) {
    form->CommandSet->UpdateActions();
    QAction* a = form->CommandSet->Action(QString::fromLatin1(name));
    ASSERT_TRUE(a && a->isEnabled()) << name;
    a->trigger();
    QApplication::processEvents();
  }
  void saveAs(const QString& name) {
    chooser.answers = {{name, 2}};
    ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));
    ASSERT_TRUE(QFile::exists(name)) << GetGlobalPlainErrorMsg().toStdString();
  }
  TDiagramForm* window(int d) const { return TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d)); }
  // The views the layout keeps: the diagram windows, the network view, the
  // outline and the GPS view.
  std::vector<QDockWidget*> layoutViews() const {
    std::vector<QDockWidget*> views;
    for (int d = 0; d < Diagrams().Count(); ++d) views.push_back(window(d));
    views.insert(views.end(), {TNetworkView::NetworkView, TDiagramOutlineDlg::Outline, TGPSStatusForm::Instance});
    return views;
  }

  QStringList tabGroupOf(QDockWidget* dock) const {
    QStringList titles;
    for (QTabBar* bar : form->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!bar->isVisibleTo(form)) continue;
      bool mine = false;
      QStringList all;
      for (int i = 0; i < bar->count(); ++i) {
        all << bar->tabText(i);
        mine = mine || bar->tabData(i).value<quintptr>() == quintptr(dock);
      }
      if (mine) titles = all;
    }
    return titles;
  }
  int groupInArea(QDockWidget* dock) const {
    QDockWidget* top = dock->isFloating() ? nullptr : PageOnTop(*form, dock);
    if (!top) return -1;
    const Qt::DockWidgetArea area = form->dockWidgetArea(dock);
    const bool sideBySide = area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
    auto key = [sideBySide](const QRect& r) {
      return sideBySide ? std::pair(r.x(), r.y()) : std::pair(r.y(), r.x());
    };
    int before = 0;
    for (QDockWidget* other : form->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (other != top && !other->isFloating() && form->dockWidgetArea(other) == area &&
          PageOnTop(*form, other) == other && key(other->geometry()) < key(top->geometry()))
        ++before;
    return before;
  }
  Standing standing(const QString& what, QDockWidget* dock) const {
    Standing s{what};
    if (!dock) return s;
    s.exists = true;
    s.floating = dock->isFloating();
    s.shown = !dock->isHidden();
    s.area = s.floating ? Qt::NoDockWidgetArea : form->dockWidgetArea(dock);
    s.tabs = tabGroupOf(dock);
    s.groupInArea = groupInArea(dock);
    if (s.floating) s.floatingGeometry = dock->geometry();
    return s;
  }
  std::vector<Standing> arrangement() const {
    std::vector<Standing> out;
    for (int d = 0; d < Diagrams().Count(); ++d)
      out.push_back(standing(QStringLiteral("diagram %1").arg(d), window(d)));
    out.push_back(standing(QStringLiteral("network view"), TNetworkView::NetworkView));
    out.push_back(standing(QStringLiteral("outline"), TDiagramOutlineDlg::Outline));
    out.push_back(standing(QStringLiteral("GPS view"), TGPSStatusForm::Instance));
    return out;
  }

  // View > Plots with every trip checked; the new plot.
  TPlotForm* makePlot() {
    const size_t before = OpenTripLogPlots().size();
    TestDialogs().OnAny([](QDialog& d) {
      if (dynamic_cast<TScrollableWarning*>(&d)) return int(QDialog::Accepted);
      auto* dialog = dynamic_cast<TTripTripPlotsForm*>(&d);
      if (!dialog) return int(QDialog::Rejected);
      dialog->CheckAllBtn->click();
      dialog->OKBtn->click();
      return dialog->result();
    });
    trigger("ViewPlots");
    TestDialogs().OffAny();
    return OpenTripLogPlots().size() > before ? OpenTripLogPlots().back() : nullptr;
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  QueuedFileChooser chooser;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

}  // namespace

// Diagram 1 floated to a place of its own, the outline a tab before
// diagram 2, the GPS view alone in the bottom panel, the network view
// closed: saved, the program closed and started again, the file opened.
TEST_F(DockLayoutWindow, ArrangedViewsComeBackWhenTheFileIsOpenedAgain) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(Diagrams().Count(), 2);
  ASSERT_TRUE(TNetworkView::NetworkView && TDiagramOutlineDlg::Outline && TGPSStatusForm::Instance);

  TDiagramForm* first = window(0);
  first->setFloating(true);
  first->setGeometry(150, 120, 640, 420);
  QDockWidget* outline = TDiagramOutlineDlg::Outline;
  QDockWidget* gps = TGPSStatusForm::Instance;
  form->addDockWidget(Qt::RightDockWidgetArea, outline);
  form->addDockWidget(Qt::RightDockWidgetArea, window(1));
  form->tabifyDockWidget(outline, window(1));
  form->addDockWidget(Qt::BottomDockWidgetArea, gps);
  TNetworkView::NetworkView->close();
  QApplication::processEvents();
  const std::vector<Standing> arranged = arrangement();
  ASSERT_TRUE(arranged[0].floating);
  ASSERT_EQ(arranged[1].area, Qt::RightDockWidgetArea);
  ASSERT_EQ(arranged[1].tabs, QStringList({outline->windowTitle(), window(1)->windowTitle()}));
  ASSERT_EQ(arranged[4].area, Qt::BottomDockWidgetArea);
  ASSERT_FALSE(arranged[2].exists);

  const QString kept = dir.filePath(QStringLiteral("Arranged.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(kept));
  restart();
  ASSERT_TRUE(form->OpenDocumentFile(kept)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  const std::vector<Standing> reopened = arrangement();
  ASSERT_EQ(reopened.size(), arranged.size());
  for (size_t i = 0; i < arranged.size(); ++i) EXPECT_EQ(reopened[i], arranged[i]);
  EXPECT_TRUE(rec.notified.empty()) << rec.notified.front().text.toStdString();

  // Saved again unchanged, the same file.
  const QString again = dir.filePath(QStringLiteral("Again.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(again));
  EXPECT_EQ(testsupport::firstDifference(testsupport::readFile(again), testsupport::readFile(kept)), "");
}

// Tabs come back in their order; a closed diagram window stays closed.
TEST_F(DockLayoutWindow, TabOrderAndHiddenWindowsComeBack) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(Diagrams().Count(), 2);
  // Diagram 2 before diagram 1 in the diagrams' tab group.
  form->tabifyDockWidget(window(1), window(0));
  QApplication::processEvents();
  const std::vector<Standing> arranged = arrangement();
  ASSERT_EQ(arranged[0].tabs, QStringList({window(1)->windowTitle(), window(0)->windowTitle()}));

  const QString kept = dir.filePath(QStringLiteral("Tabs.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(kept));
  // Another document in between, docked by default.
  ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
  ASSERT_TRUE(form->OpenDocumentFile(kept)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  const std::vector<Standing> reopened = arrangement();
  for (size_t i = 0; i < arranged.size(); ++i) EXPECT_EQ(reopened[i], arranged[i]);

  // A diagram window closed by the user stays closed.
  window(0)->close();
  QApplication::processEvents();
  ASSERT_NO_FATAL_FAILURE(saveAs(kept));
  restart();
  ASSERT_TRUE(form->OpenDocumentFile(kept)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  ASSERT_NE(window(0), nullptr);
  EXPECT_TRUE(window(0)->isHidden());
  EXPECT_FALSE(window(1)->isHidden());
  EXPECT_FALSE(window(0)->isFloating());
  EXPECT_EQ(form->dockWidgetArea(window(0)), form->dockWidgetArea(window(1)));
}

// Plots and a trip log's point table opened and closed between an edit and
// its undo: the saved file is the file saved before the edit, byte for
// byte; an open plot is no part of it either.
TEST_F(DockLayoutWindow, PassingWindowsLeaveTheSavedFileAsItWas) {
  ASSERT_NO_FATAL_FAILURE(start("SampleTrips.Dgm"));
  ASSERT_GT(TripLogCollection().GetTripLogCount(), 0);
  TGPSStatusForm::Instance->setFloating(true);  // a layout of its own, not the default one
  // Diagram 1, whose trip logs are plotted, stays the focus diagram.
  auto focusFirst = [this] {
    form->BringToFore(window(0));
    window(0)->FormActivate();
    QApplication::processEvents();
  };
  focusFirst();
  // A diagram whose plot settings wait for a reset takes the defaults at its
  // first plot: a change of the document of its own, made before.
  TPlotForm* first = makePlot();
  ASSERT_NE(first, nullptr);
  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  focusFirst();
  const QString before = dir.filePath(QStringLiteral("Before.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(before));
  const QByteArray saved = testsupport::readFile(before);
  const QString tag = QStringLiteral("Corvanta dock layout");
  ASSERT_TRUE(saved.contains(QByteArray(reinterpret_cast<const char*>(tag.utf16()), tag.size() * 2)))
      << "no layout kept";

  form->Views.ViewDiagram(Diagrams().At(1), nullptr, false);
  QApplication::processEvents();
  ASSERT_TRUE(form->DiagramPopup->FlipDiagramOrientation);
  form->DiagramPopup->FlipDiagramOrientation->trigger();
  QApplication::processEvents();
  const int steps = DocumentUndoList().Count();
  ASSERT_GT(steps, 0);

  // A plot tabbed beside its diagram, one floating, a point table below.
  focusFirst();
  TPlotForm* docked = makePlot();
  ASSERT_NE(docked, nullptr);
  EXPECT_FALSE(docked->isFloating());
  Preferences().LayoutParams.setFlag(LayoutParamRecord::PlotNotInitiallyDocked, true);
  TPlotForm* floating = makePlot();
  Preferences().LayoutParams.setFlag(LayoutParamRecord::PlotNotInitiallyDocked, false);
  ASSERT_NE(floating, nullptr);
  ShowTripLogDetails(*TripLogCollection().GetTripLog(0));
  QApplication::processEvents();
  ASSERT_FALSE(TTripLogDetailsTableForm::OpenTables().empty());

  docked->close();
  TTripLogDetailsTableForm::OpenTables().front()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  ASSERT_EQ(DocumentUndoList().Count(), steps);
  ASSERT_NO_FATAL_FAILURE(trigger("EditUndo"));
  focusFirst();

  // Saved with the floating plot still open.
  const QString after = dir.filePath(QStringLiteral("After.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(after));
  EXPECT_EQ(testsupport::firstDifference(testsupport::readFile(after), saved), "");
  floating->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  ASSERT_NO_FATAL_FAILURE(saveAs(after));
  EXPECT_EQ(testsupport::firstDifference(testsupport::readFile(after), saved), "");
}

// A layout text of another program, one of ours that is damaged or holds a
// value out of range: the windows are docked by default; only a layout of
// ours is reported as damaged.
TEST_F(DockLayoutWindow, ALayoutThatCannotBeTrustedLeavesTheDefaultDocking) {
  ASSERT_NO_FATAL_FAILURE(start());
  window(0)->setFloating(true);
  QApplication::processEvents();
  const QString kept = dir.filePath(QStringLiteral("Layout.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(kept));
  const QByteArray bytes = testsupport::readFile(kept);
  // The layout is kept as UTF-16 text; its first entry names diagram 1.
  auto utf16 = [](const QString& s) { return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2); };
  const qsizetype at = bytes.indexOf(utf16(QStringLiteral("Corvanta dock layout 1;Diagram1:F,")));
  ASSERT_GE(at, 0);
  const qsizetype entry = at + utf16(QStringLiteral("Corvanta dock layout 1;")).size();
  const struct {
    const char* what;
    qsizetype offset;  // from the first entry
    QString text;      // written over the text there, as long as what it covers
    bool reported;
  } cases[] = {
      {"another program's text", -utf16(QStringLiteral("Corvanta dock layout 1;")).size(),
       QStringLiteral("TJvDockVSNetStyle %%%%%%%%%%"), false},
      {"an unknown window", 0, QStringLiteral("Diagram9"), true},
      {"an area letter of no area", utf16(QStringLiteral("Diagram1:")).size(), QStringLiteral("X"), true},
      {"a number that is no number", utf16(QStringLiteral("Diagram1:F,")).size(), QStringLiteral("?"), true},
      {"a shown flag out of range", utf16(QStringLiteral("Diagram1:F,0,0,")).size(), QStringLiteral("7"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray damaged = bytes;
    damaged.replace(entry + c.offset, utf16(c.text).size(), utf16(c.text));
    const QString name = dir.filePath(QStringLiteral("Damaged.Dgm"));
    QFile out(name);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(damaged);
    out.close();
    ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
    window(0)->setFloating(true);
    window(1)->setFloating(true);
    rec.notified.clear();
    ASSERT_TRUE(form->OpenDocumentFile(name)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_EQ(Diagrams().Count(), 2);
    for (int d = 0; d < 2; ++d) {
      EXPECT_FALSE(window(d)->isFloating()) << d;
      EXPECT_NE(form->dockWidgetArea(window(d)), Qt::NoDockWidgetArea) << d;
    }
    bool said = false;
    for (const auto& m : rec.notified) said = said || m.text.contains(QStringLiteral("window layout"));
    EXPECT_EQ(said, c.reported);
  }
}

// Delete Diagram (the outline's Delete, Edit > Cut Arterial Diagram), then
// Edit > Undo: the window comes back to its panel, tab group and tab, or its
// floating place, shown or closed as it was, so the saved file is the file
// saved before the deletion, byte for byte.
TEST_F(DockLayoutWindow, UndoOfADiagramDeletionPutsItsWindowBack) {
  struct Case {
    const char* name;
    int deleted;
    bool cut;  // else the outline's Delete
    std::function<void()> arrange;
  };
  auto tabWithOutline = [this] {
    QDockWidget* outline = TDiagramOutlineDlg::Outline;
    form->addDockWidget(Qt::RightDockWidgetArea, outline);
    form->addDockWidget(Qt::RightDockWidgetArea, window(1));
    form->tabifyDockWidget(outline, window(1));
  };
  const Case cases[] = {
      {"first diagram, default layout", 0, false, [] {}},
      {"last diagram, default layout", 1, false, [] {}},
      {"second tab of its group", 0, false, [this] { form->tabifyDockWidget(window(1), window(0)); }},
      {"floating",
       0, false,
       [this] {
         window(0)->setFloating(true);
         window(0)->setGeometry(150, 120, 640, 420);
       }},
      {"tab beside the outline in the other panel", 1, false, tabWithOutline},
      {"closed window", 0, false, [this] { window(0)->close(); }},
      {"top tab of a group above another in its panel", 0, false,
       [this] {
         form->addDockWidget(Qt::RightDockWidgetArea, TDiagramOutlineDlg::Outline, Qt::Vertical);
         window(0)->raise();
       }},
      {"alone in the first of two groups of its panel", 0, false,
       [this] {
         form->tabifyDockWidget(TNetworkView::NetworkView, window(1));
         form->addDockWidget(Qt::RightDockWidgetArea, TDiagramOutlineDlg::Outline, Qt::Vertical);
         form->tabifyDockWidget(TDiagramOutlineDlg::Outline, TGPSStatusForm::Instance);
       }},
      {"alone left of another group in its panel", 0, false,
       [this] {
         form->tabifyDockWidget(TNetworkView::NetworkView, window(1));
         form->addDockWidget(Qt::RightDockWidgetArea, TDiagramOutlineDlg::Outline, Qt::Horizontal);
       }},
      {"cut, default layout", 1, true, [] {}},
      {"cut, floating", 0, true, [this] {
         window(0)->setFloating(true);
         window(0)->setGeometry(150, 120, 640, 420);
       }},
  };
  ASSERT_NO_FATAL_FAILURE(start());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))))
        << GetGlobalPlainErrorMsg().toStdString();
    QApplication::processEvents();
    ASSERT_EQ(Diagrams().Count(), 2);
    ASSERT_TRUE(TDiagramOutlineDlg::Outline);
    c.arrange();
    // The outline's Delete is used with the outline in view, Edit > Cut on
    // the diagram in view.
    TDiagramRoute* route = Diagrams().At(c.deleted);
    if (c.cut)
      form->Views.ViewDiagram(route, nullptr, false);
    else
      form->BringToFore(TDiagramOutlineDlg::Outline);
    QApplication::processEvents();
    const std::vector<Standing> arranged = arrangement();
    const QString before = dir.filePath(QStringLiteral("Before%1.Dgm").arg(n));
    const QString after = dir.filePath(QStringLiteral("After%1.Dgm").arg(n++));
    ASSERT_NO_FATAL_FAILURE(saveAs(before));

    if (c.cut) {
      ASSERT_NO_FATAL_FAILURE(trigger("EditCutDiagram"));
    } else {
      TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
      QTreeWidgetItem* node = outline->GetNodeWithData(route);
      ASSERT_NE(node, nullptr);
      outline->DiagramOutline->clearSelection();
      outline->DiagramOutline->setCurrentItem(node);
      node->setSelected(true);
      outline->DiagramOutlineChange();
      ASSERT_TRUE(outline->DeleteAction->isEnabled());
      outline->DeleteAction->trigger();
      QApplication::processEvents();
    }
    ASSERT_EQ(Diagrams().Count(), 1);
    ASSERT_NO_FATAL_FAILURE(trigger("EditUndo"));
    ASSERT_EQ(Diagrams().Count(), 2);
    const std::vector<Standing> undone = arrangement();
    ASSERT_EQ(undone.size(), arranged.size());
    for (size_t i = 0; i < arranged.size(); ++i) EXPECT_EQ(undone[i], arranged[i]);
    ASSERT_NO_FATAL_FAILURE(saveAs(after));
    EXPECT_EQ(testsupport::firstDifference(testsupport::readFile(after), testsupport::readFile(before)), "");
  }
}

// Concatenate Diagrams (Edit > Link Intersections, "Arteries (Joining to
// make One Diagram)") and Split Artery into two Diagrams, chosen on the
// outline, then Edit > Undo: the windows come back where they stood and the
// saved file is the file saved before, byte for byte. The command made
// again gives the layout it gave the first time.
TEST_F(DockLayoutWindow, UndoOfAJoinOrASplitPutsTheWindowsBack) {
  enum class Command { Join, Split };
  struct Case {
    const char* name;
    Command command;
    std::function<void()> arrange;
  };
  auto floatFirst = [this] {
    window(0)->setFloating(true);
    window(0)->setGeometry(150, 120, 640, 420);
  };
  auto secondTabFirst = [this] { form->tabifyDockWidget(window(1), window(0)); };
  auto firstBesideOutline = [this] {
    form->addDockWidget(Qt::LeftDockWidgetArea, window(0));
    form->tabifyDockWidget(TDiagramOutlineDlg::Outline, window(0));
  };
  auto aloneAboveAGroup = [this] {
    form->tabifyDockWidget(TNetworkView::NetworkView, window(1));
    form->addDockWidget(Qt::RightDockWidgetArea, TGPSStatusForm::Instance, Qt::Vertical);
  };
  auto closeFirst = [this] { window(0)->close(); };
  const Case cases[] = {
      {"join, default layout", Command::Join, [] {}},
      {"join, floating", Command::Join, floatFirst},
      {"join, second tab", Command::Join, secondTabFirst},
      {"join, other panel", Command::Join, firstBesideOutline},
      {"join, alone above a group", Command::Join, aloneAboveAGroup},
      {"join, closed", Command::Join, closeFirst},
      {"split, default layout", Command::Split, [] {}},
      {"split, floating", Command::Split, floatFirst},
      {"split, second tab", Command::Split, secondTabFirst},
      {"split, other panel", Command::Split, firstBesideOutline},
      {"split, alone above a group", Command::Split, aloneAboveAGroup},
      {"split, closed", Command::Split, closeFirst},
  };
  // An intersection chosen in the outline, as a click on it.
  auto choose = [this](int d, int p) {
    TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
    ASSERT_TRUE(outline);
    QTreeWidgetItem* node = outline->GetNodeWithData(IntersectPointer(d, p));
    ASSERT_NE(node, nullptr);
    // The click gives the outline the keyboard: it is the view in use.
    outline->DiagramOutline->setFocus(Qt::MouseFocusReason);
    outline->DiagramOutline->clearSelection();
    outline->DiagramOutline->setCurrentItem(node);
    node->setSelected(true);
    outline->DiagramOutlineChange();
  };
  auto split = [&] {
    form->BringToFore(TDiagramOutlineDlg::Outline);
    QApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(choose(0, 2));
    ASSERT_NO_FATAL_FAILURE(trigger("EditSplitDiagramAction"));
  };
  // The sample's first artery split in two, saved: the two parts join again.
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(Diagrams().Count(), 2);
  ASSERT_NO_FATAL_FAILURE(split());
  ASSERT_EQ(Diagrams().Count(), 3);
  const QString parts = dir.filePath(QStringLiteral("Parts.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(parts));
  // The ends that join: (diagram, position).
  std::pair<int, int> joinFrom{-1, 0}, joinTo{-1, 0};
  for (int from = 0; from < 3; ++from)
    for (int to = 0; to < 3; ++to)
      for (int p : {1, NumberOfIntersects(Diagrams().At(from)->FirstIntersect[0])})
        for (int q : {1, NumberOfIntersects(Diagrams().At(to)->FirstIntersect[0])})
          if (joinFrom.first < 0 && from != to &&
              CanConcatenateArteries(IntersectPointer(from, p), IntersectPointer(to, q), Diagrams().At(from),
                                     Diagrams().At(to))) {
            joinFrom = {from, p};
            joinTo = {to, q};
          }
  ASSERT_GE(joinFrom.first, 0) << "the parts do not join";

  // The intersections the command starts from, chosen in the outline.
  auto select = [&](Command which) {
    form->BringToFore(TDiagramOutlineDlg::Outline);
    QApplication::processEvents();
    if (which == Command::Split) {
      ASSERT_NO_FATAL_FAILURE(choose(0, 2));
      return;
    }
    ASSERT_NO_FATAL_FAILURE(choose(joinTo.first, joinTo.second));
    ASSERT_NO_FATAL_FAILURE(choose(joinFrom.first, joinFrom.second));
  };
  // The command on them.
  auto run = [&](Command which) {
    if (which == Command::Split) {
      ASSERT_NO_FATAL_FAILURE(trigger("EditSplitDiagramAction"));
      return;
    }
    int asked = 0;
    TestDialogs().OnAny([&](QDialog& d) {
      auto* dialog = dynamic_cast<TLinkIntsDlg*>(&d);
      if (!dialog) return int(QDialog::Rejected);
      ++asked;
      dialog->LinkTypeComboBox->setCurrentIndex(dialog->LinkTypeComboBox->findData(kJoinArteriesKind));
      return dialog->LinkTypeComboBox->currentIndex() >= 0 ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    ASSERT_NO_FATAL_FAILURE(trigger("EditLinkIntersections"));
    TestDialogs().OffAny();
    ASSERT_EQ(asked, 1);
  };
  auto command = [&](Command which) {
    ASSERT_NO_FATAL_FAILURE(select(which));
    ASSERT_NO_FATAL_FAILURE(run(which));
  };

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    const bool join = c.command == Command::Join;
    ASSERT_TRUE(form->OpenDocumentFile(join ? parts : dir.filePath(QStringLiteral("Sample.Dgm"))))
        << GetGlobalPlainErrorMsg().toStdString();
    QApplication::processEvents();
    const int count = Diagrams().Count();
    ASSERT_EQ(count, join ? 3 : 2);
    c.arrange();
    QApplication::processEvents();
    const QString before = dir.filePath(QStringLiteral("Before%1.Dgm").arg(n));
    const QString done = dir.filePath(QStringLiteral("Done%1.Dgm").arg(n));
    const QString undone = dir.filePath(QStringLiteral("Undone%1.Dgm").arg(n));
    const QString redone = dir.filePath(QStringLiteral("Redone%1.Dgm").arg(n++));
    form->BringToFore(TDiagramOutlineDlg::Outline);
    QApplication::processEvents();
    const std::vector<Standing> arranged = arrangement();
    // Saved as the command finds the document: its intersections chosen
    // (the outline in use names the diagram the file records as active).
    ASSERT_NO_FATAL_FAILURE(select(c.command));
    ASSERT_NO_FATAL_FAILURE(saveAs(before));

    const int diagrams = join ? count - 1 : count + 1;
    ASSERT_NO_FATAL_FAILURE(run(c.command));
    ASSERT_EQ(Diagrams().Count(), diagrams);
    const std::vector<Standing> afterCommand = arrangement();
    ASSERT_NO_FATAL_FAILURE(saveAs(done));

    ASSERT_NO_FATAL_FAILURE(trigger("EditUndo"));
    ASSERT_EQ(Diagrams().Count(), count);
    form->BringToFore(TDiagramOutlineDlg::Outline);
    QApplication::processEvents();
    const std::vector<Standing> back = arrangement();
    ASSERT_EQ(back.size(), arranged.size());
    for (size_t i = 0; i < arranged.size(); ++i) EXPECT_EQ(back[i], arranged[i]);
    ASSERT_NO_FATAL_FAILURE(saveAs(undone));
    EXPECT_EQ(testsupport::firstDifference(testsupport::readFile(undone), testsupport::readFile(before)), "");

    // Made again, as after the first time.
    ASSERT_NO_FATAL_FAILURE(command(c.command));
    ASSERT_EQ(Diagrams().Count(), diagrams);
    const std::vector<Standing> again = arrangement();
    ASSERT_EQ(again.size(), afterCommand.size());
    for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i], afterCommand[i]);
    ASSERT_NO_FATAL_FAILURE(saveAs(redone));
    EXPECT_EQ(testsupport::firstDifference(testsupport::readFile(redone), testsupport::readFile(done)), "");
  }
}

// The network view a tab behind the outline's: Qt parks it outside the main
// window, but the file keeps the bounds it has when its tab is chosen, the
// same as saved with it in front; the file opens to the same arrangement.
TEST_F(DockLayoutWindow, ANetworkViewBehindAnotherTabKeepsTheBoundsItHasWhenShown) {
  ASSERT_NO_FATAL_FAILURE(start());
  TNetworkView* view = TNetworkView::NetworkView;
  QDockWidget* outline = TDiagramOutlineDlg::Outline;
  ASSERT_TRUE(view && outline);
  ASSERT_TRUE(form->tabifiedDockWidgets(view).contains(outline));
  // The record's bounds as the file keeps them: the network chunk comes
  // first after the 12-byte file header and its 8-byte chunk header.
  auto storedBounds = [](const QByteArray& file) -> QRect {
    const qsizetype at = 12 + 8 + qsizetype(offsetof(TNetworkStaticRecord, NetworkViewBounds));
    if (file.size() < at + 16 || file[12] != 1 || file[13] != 0) return {};
    int32_t v[4];
    std::memcpy(v, file.constData() + at, sizeof v);
    return QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
  };

  // Its tab chosen, then the outline's.
  form->BringToFore(view);
  QApplication::processEvents();
  ASSERT_EQ(PageOnTop(*form, view), view);
  const QRect shown = view->geometry();
  const QString front = dir.filePath(QStringLiteral("Front.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(front));
  EXPECT_EQ(storedBounds(testsupport::readFile(front)), shown);

  form->BringToFore(outline);
  QApplication::processEvents();
  ASSERT_EQ(PageOnTop(*form, view), outline);
  ASSERT_FALSE(form->rect().contains(view->geometry().center())) << "the view is not parked";
  const std::vector<Standing> arranged = arrangement();
  const QString behind = dir.filePath(QStringLiteral("Behind.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(behind));
  const QByteArray saved = testsupport::readFile(behind);
  EXPECT_EQ(storedBounds(saved), shown);

  restart();
  ASSERT_TRUE(form->OpenDocumentFile(behind)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  const std::vector<Standing> reopened = arrangement();
  ASSERT_EQ(reopened.size(), arranged.size());
  for (size_t i = 0; i < arranged.size(); ++i) EXPECT_EQ(reopened[i], arranged[i]);
  ASSERT_TRUE(TNetworkView::NetworkView);
  EXPECT_EQ(PageOnTop(*form, TNetworkView::NetworkView), TDiagramOutlineDlg::Outline);
  const QString again = dir.filePath(QStringLiteral("Again.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(again));
  EXPECT_EQ(testsupport::firstDifference(testsupport::readFile(again), saved), "");
}

namespace {

// A click on page's tab, where its tab group shows it. Check with
// ASSERT_NO_FATAL_FAILURE.
void clickTabOf(TCorvantaMainForm& form, QDockWidget* page) {
  for (QTabBar* bar : form.findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!bar->isVisibleTo(&form)) continue;
    for (int i = 0; i < bar->count(); ++i)
      if (bar->tabData(i).value<quintptr>() == quintptr(page)) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        QApplication::processEvents();
        return;
      }
  }
  FAIL() << page->windowTitle().toStdString() << " has no tab";
}

}  // namespace

// The page a user brings to the front by its tab comes back in front: in
// the views' tab group and in the diagrams', a page behind the first
// clicked, saved, the program started again and the file opened. The text
// stays one an older reader takes (a shown flag of 0 or 1, tab numbers up to
// 255, each place once). A command that raises another page (a new
// diagram's window) and its Undo leave the saved file as it was, so do the
// clicked diagram's deletion and its Undo, and so does a save of the file as
// opened; the first pages clicked again come back so.
TEST_F(DockLayoutWindow, ThePageWhoseTabWasClickedComesBackInFront) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(Diagrams().Count(), 2);
  QDockWidget* outline = TDiagramOutlineDlg::Outline;
  ASSERT_TRUE(outline && TNetworkView::NetworkView && TGPSStatusForm::Instance);
  ASSERT_TRUE(form->tabifiedDockWidgets(outline).contains(TNetworkView::NetworkView));
  ASSERT_TRUE(form->tabifiedDockWidgets(window(0)).contains(window(1)));
  // Of each group the last page behind the one in front.
  auto behind = [this](const std::vector<QDockWidget*>& pages) {
    QDockWidget* page = nullptr;
    for (QDockWidget* d : pages)
      if (PageOnTop(*form, d) != d && form->tabifiedDockWidgets(pages.front()).contains(d)) page = d;
    return page;
  };
  QDockWidget* view = behind({outline, TNetworkView::NetworkView, TGPSStatusForm::Instance});
  QDockWidget* diagram = behind({window(0), window(1)});
  ASSERT_TRUE(view && diagram);
  const QString viewTitle = view->windowTitle(), diagramTitle = diagram->windowTitle();
  const QStringList firstPages{tabGroupOf(outline).front(), tabGroupOf(window(0)).front()};
  for (QDockWidget* page : {view, diagram}) {
    ASSERT_NO_FATAL_FAILURE(clickTabOf(*form, page));
    ASSERT_EQ(PageOnTop(*form, page), page) << page->windowTitle().toStdString();
  }

  // What an older reader checks of each entry "name:area,group,tab,shown,x,y,w,h".
  const QStringList entries = form->DockLayoutText().split(QLatin1Char('\n')).front().split(QLatin1Char(';'));
  ASSERT_EQ(entries.front(), QStringLiteral("Corvanta dock layout 1"));
  std::set<QString> spots;
  for (qsizetype e = 1; e < entries.size(); ++e) {
    const QStringList values = entries[e].section(QLatin1Char(':'), 1).split(QLatin1Char(','));
    ASSERT_EQ(values.size(), 8) << entries[e].toStdString();
    EXPECT_TRUE(values[3] == QLatin1String("0") || values[3] == QLatin1String("1")) << entries[e].toStdString();
    const int tab = values[2].toInt();
    EXPECT_TRUE(tab >= 0 && tab <= 255) << entries[e].toStdString();
    if (values[0] != QLatin1String("F"))
      EXPECT_TRUE(spots.insert(values[0] + u',' + values[1] + u',' + values[2]).second) << entries[e].toStdString();
  }

  const QString kept = dir.filePath(QStringLiteral("Clicked.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(kept));
  // A new diagram from the outline comes to the front of the diagrams'
  // group; undone, the file is the same.
  TDiagramOutlineDlg::Outline->DiagramOutline->clearSelection();
  TestDialogs().OnAny([](QDialog& d) {
    auto* count = dynamic_cast<TNumOfIntersectsDlg*>(&d);
    if (!count) return int(QDialog::Rejected);
    count->TheNumber->setValue(2);
    return int(QDialog::Accepted);
  });
  TDiagramOutlineDlg::Outline->AddAction->trigger();
  TestDialogs().OffAny();
  QApplication::processEvents();
  ASSERT_EQ(Diagrams().Count(), 3);
  ASSERT_EQ(PageOnTop(*form, window(0)), window(2)) << "the new diagram is not in front";
  ASSERT_NO_FATAL_FAILURE(trigger("EditUndo"));
  ASSERT_EQ(Diagrams().Count(), 2);
  const QString undone = dir.filePath(QStringLiteral("Undone.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(undone));
  EXPECT_EQ(testsupport::firstDifference(testsupport::readFile(undone), testsupport::readFile(kept)), "");
  // The clicked diagram deleted from the outline and its window brought
  // back by Undo: in front again, the file the same.
  const int clicked = diagram == window(0) ? 0 : 1;
  QTreeWidgetItem* node = TDiagramOutlineDlg::Outline->GetNodeWithData(Diagrams().At(clicked));
  ASSERT_NE(node, nullptr);
  TDiagramOutlineDlg::Outline->DiagramOutline->clearSelection();
  TDiagramOutlineDlg::Outline->DiagramOutline->setCurrentItem(node);
  node->setSelected(true);
  TDiagramOutlineDlg::Outline->DiagramOutlineChange();
  ASSERT_TRUE(TDiagramOutlineDlg::Outline->DeleteAction->isEnabled());
  TDiagramOutlineDlg::Outline->DeleteAction->trigger();
  QApplication::processEvents();
  ASSERT_EQ(Diagrams().Count(), 1);
  ASSERT_NO_FATAL_FAILURE(trigger("EditUndo"));
  ASSERT_EQ(Diagrams().Count(), 2);
  const QString restored = dir.filePath(QStringLiteral("Restored.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(restored));
  EXPECT_EQ(testsupport::firstDifference(testsupport::readFile(restored), testsupport::readFile(kept)), "");

  auto titleInFront = [this](QDockWidget* d) {
    QDockWidget* top = d ? PageOnTop(*form, d) : nullptr;
    return top ? top->windowTitle().toStdString() : std::string("(none)");
  };
  restart();
  ASSERT_TRUE(form->OpenDocumentFile(kept)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  ASSERT_TRUE(TDiagramOutlineDlg::Outline);
  EXPECT_TRUE(rec.notified.empty()) << rec.notified.front().text.toStdString();
  EXPECT_EQ(titleInFront(TDiagramOutlineDlg::Outline), viewTitle.toStdString());
  EXPECT_EQ(titleInFront(window(0)), diagramTitle.toStdString());
  const QString again = dir.filePath(QStringLiteral("ClickedAgain.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(again));
  EXPECT_EQ(testsupport::firstDifference(testsupport::readFile(again), testsupport::readFile(kept)), "");

  // The first pages clicked again.
  for (QDockWidget* d : layoutViews())
    if (d && firstPages.contains(d->windowTitle())) ASSERT_NO_FATAL_FAILURE(clickTabOf(*form, d));
  const QString firsts = dir.filePath(QStringLiteral("Firsts.Dgm"));
  ASSERT_NO_FATAL_FAILURE(saveAs(firsts));
  restart();
  ASSERT_TRUE(form->OpenDocumentFile(firsts)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  EXPECT_EQ(titleInFront(TDiagramOutlineDlg::Outline), firstPages[0].toStdString());
  EXPECT_EQ(titleInFront(window(0)), firstPages[1].toStdString());
}
