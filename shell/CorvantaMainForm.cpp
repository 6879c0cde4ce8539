#include "shell/CorvantaMainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStatusBar>
#include <algorithm>

#include "documents/FileLock.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "shell/ApplicationDataModule.h"
#include "shell/ErrorMsgUtils.h"
#include "shell/PreferenceRecords.h"
#include "shell/StartupTrace.h"
#include "shell/VoDataModule.h"

TCorvantaMainForm* CorvantaMainForm = nullptr;

namespace {

const QString kNoNameDgm = QStringLiteral("NoName.Dgm");
const QString kMainWindowIdent = QStringLiteral("MainWindow");
constexpr int kSaveChangesHelpContext = 83;

QDockWidget* view(const std::function<QDockWidget*(bool)>& get, bool create) { return get ? get(create) : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Placement rules

bool IsShortMainWindow(int clientHeight, int sizingFrameHeight, int captionHeight) {
  return (clientHeight - 2 * sizingFrameHeight - 2 * captionHeight) / 3 < 410;
}

Qt::DockWidgetArea AuxiliaryViewsSide(double networkWidthFeet, double networkHeightFeet, bool shortMainWindow) {
  return networkHeightFeet >= networkWidthFeet || shortMainWindow ? Qt::LeftDockWidgetArea : Qt::TopDockWidgetArea;
}

Qt::DockWidgetArea OppositeSide(Qt::DockWidgetArea side) {
  switch (side) {
    case Qt::LeftDockWidgetArea: return Qt::RightDockWidgetArea;
    case Qt::RightDockWidgetArea: return Qt::LeftDockWidgetArea;
    case Qt::TopDockWidgetArea: return Qt::BottomDockWidgetArea;
    default: return Qt::TopDockWidgetArea;
  }
}

DiagramDockChoice ChooseDiagramDocking(const std::vector<DiagramDockCandidate>& c, bool RetainVisibility) {
  DiagramDockChoice r;
  for (int i = 0; i < int(c.size()); ++i) {
    if (c[i].Visible && !c[i].Minimized) {
      r.Visible.push_back(i);
      if (c[i].Maximized) r.Front = i;
    } else {
      r.Hidden.push_back(i);
      if (c[i].StoredWindowState == wsMaximized && c[i].StoredDockState == 0) r.Front = i;
    }
  }
  if (!RetainVisibility) {
    if (r.Visible.empty()) {
      r.Visible = r.Hidden;
      r.Hidden.clear();
    } else if (int(r.Visible.size()) > kMaxVisibleDockedDiagrams) {
      std::vector<int> ranked = r.Visible;
      std::stable_sort(ranked.begin(), ranked.end(), [&](int a, int b) { return c[a].IntCount < c[b].IntCount; });
      const std::vector<int> shortest(ranked.begin(), ranked.end() - kMaxVisibleDockedDiagrams);
      for (int i : shortest) {
        r.Hidden.push_back(i);
        r.Visible.erase(std::find(r.Visible.begin(), r.Visible.end(), i));
      }
    }
  }
  return r;
}

QString SampleFolder(const QString& exeFolder) { return QDir(exeFolder).filePath(QStringLiteral("Samples")) + QLatin1Char('/'); }

QString DefaultFolderFromMRU(const QStringList& mruItems, const QString& sampleFolder, const QString& documents) {
  for (const QString& item : mruItems) {
    const QString folder = item.left(item.lastIndexOf(QLatin1Char('/')) + 1);
    if (!folder.isEmpty() && !folder.contains(sampleFolder, Qt::CaseInsensitive)) return folder;
  }
  return documents;
}

MainFormHooks& MainFormServicesHooks() {
  static MainFormHooks hooks;
  return hooks;
}

// ---------------------------------------------------------------------------

TCorvantaMainForm::TCorvantaMainForm(const QString& exeFolder, QWidget* parent)
    : QMainWindow(parent), ExeFolder(exeFolder) {
  CorvantaMainForm = this;
  setObjectName(QStringLiteral("CorvantaMainForm"));
  setWindowTitle(QStringLiteral("Corvanta"));
  TraceStartup(QStringLiteral("Arrived in TCorvantaMainForm.FormCreate ver. B."));
  HelpFile = QDir(exeFolder).filePath(QStringLiteral("Corvanta.chm"));
  // Views live in the dock areas only.
  setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
  resize(1024, 720);

  MRUFileList.Load();
  TraceStartup(QStringLiteral("Calling MRUFileList.RemoveObsoleteItems."));
  MRUFileList.RemoveObsoleteItems();

  DefaultParamRecord& defaults = Preferences().DefaultParams;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  DefaultFolder = documents;
  if (defaults.SpecifiedFolder.get().isEmpty()) defaults.SpecifiedFolder.set(documents);

  TraceStartup(QStringLiteral("Initializing DefaultFolder."));
  const QString recent = DefaultFolderFromMRU(MRUFileList.Items(), GetSampleFolder(), QString());
  if (!recent.isEmpty()) {
    DefaultFolder = recent;
    if (defaults.SpecifiedFolder.get().isEmpty()) defaults.SpecifiedFolder.set(recent);
  }

  TraceStartup(QStringLiteral("Calling GetWindowPosition."));
  if (ApplicationDataModule) {
    std::vector<int> none;
    ApplicationDataModule->GetWindowPosition(kMainWindowIdent, this, none);
  }

  UndoList = std::make_unique<TUndoList>();
  OriginalCaption = windowTitle();

  TraceStartup(QStringLiteral("Calling LoadConfiguration."));
  LoadConfiguration();
  const DefaultParamRecord& loaded = Preferences().DefaultParams;
  if (loaded.flag(DefaultParamRecord::UseSpecifiedFolder) && !loaded.SpecifiedFolder.get().isEmpty())
    DefaultFolder = loaded.SpecifiedFolder.get();

  DesktopRecord& desktop = Preferences().DesktopParams;
  statusBar()->setVisible(desktop.ShowStatusBar != 0);
  if (desktop.TripLogToolbarIcon != 37) desktop.TripLogToolbarIcon = 59;

  DocumentContext& doc = DocumentContext::instance();
  doc.DocumentFileName = kNoNameDgm;
  TraceStartup(QStringLiteral("Calling ClearOnlyDiagram."));
  if (MainFormServicesHooks().ClearOnlyDiagram) MainFormServicesHooks().ClearOnlyDiagram();
  TraceStartup(QStringLiteral("Calling TNetworkStaticRecord.Initialize."));
  SetNetworkStaticToDefault(doc.NetworkStatic);

  SetMainFormServices(this);
  TraceStartup(QStringLiteral("Finished TCorvantaMainForm.FormCreate."));
  // Messages recorded until now were kept; from here on they are shown.
  SetDisplayErrorMsgDlg(true);
}

TCorvantaMainForm::~TCorvantaMainForm() {
  // Routines that reach the main window through the global do nothing from here on.
  if (CorvantaMainForm == this) CorvantaMainForm = nullptr;
  if (&MainFormServices() == this) SetMainFormServices(nullptr);
  SetDisplayErrorMsgDlg(false);
  CleanAllData(true);
  UndoList.reset();
}

QString TCorvantaMainForm::GetSampleFolder() { return SampleFolder(ExeFolder); }

bool TCorvantaMainForm::OKToRemoveDiagram() {
  if (InSubstantialDiagram() || DocumentContext::instance().DocumentSaved) return true;
  switch (MessageDlg(QStringLiteral("Save changes to diagram file?"), mtConfirmation, mbYesNoCancel | btn(mbHelp),
                     kSaveChangesHelpContext)) {
    case mrYes:
      // Without a save command nothing can be saved, and the changes stay.
      return MainFormServicesHooks().SaveDiagram ? MainFormServicesHooks().SaveDiagram() : false;
    case mrNo:
      return true;
    default:
      return false;
  }
}

void TCorvantaMainForm::CleanAllData(bool ResetFileName) {
  const MainFormHooks& h = MainFormServicesHooks();
  if (VoDataModule) VoDataModule->TripLogPointTimer.stop();
  if (h.ClearOutline && view(h.Outline, false)) h.ClearOutline();
  DocumentContext& doc = DocumentContext::instance();
  doc.ClearTimingPlans();
  SetNetworkStaticToDefault(doc.NetworkStatic);
  if (!Diagrams().IsEmpty() && h.ClearOnlyDiagram) h.ClearOnlyDiagram();
  if (h.CleanUTDFData) h.CleanUTDFData();
  if (h.ForgetNetworkViewDiagram && view(h.NetworkView, false)) h.ForgetNetworkViewDiagram();
  if (ResetFileName) {
    if (!doc.DocumentFileName.isEmpty() && doc.DocumentFileName.compare(kNoNameDgm, Qt::CaseInsensitive) != 0)
      UnlockFile(doc.DocumentFileName);
    doc.DocumentFileName = kNoNameDgm;
  }
}

void TCorvantaMainForm::closeEvent(QCloseEvent* event) {
  TraceStartup(QStringLiteral("Arrived in TCorvantaMainForm.FormCloseQuery"));
  const bool mayClose = OKToRemoveDiagram();
  TraceStartup(QStringLiteral("Leaving TCorvantaMainForm.FormCloseQuery"));
  if (!mayClose) {
    event->ignore();
    return;
  }
  TraceStartup(QStringLiteral("Arrived in TCorvantaMainForm.FormClose"));
  if (VoDataModule) VoDataModule->SetTripLogInfoPoint(nullptr, QPoint());
  if (ApplicationDataModule) ApplicationDataModule->SaveWindowPosition(kMainWindowIdent, this);
  const MainFormHooks& h = MainFormServicesHooks();
  if (QDockWidget* outline = view(h.Outline, false)) outline->close();
  CleanAllData(true);
  if (QDockWidget* gps = view(h.GPSView, false)) gps->close();
  if (QDockWidget* network = view(h.NetworkView, false)) network->close();
  TraceStartup(QStringLiteral("Leaving TCorvantaMainForm.FormClose"));
  event->accept();
}

// ---------------------------------------------------------------------------
// Docking

bool TCorvantaMainForm::IsShortMainWindow() const {
  const ScreenMetrics m = CurrentScreenMetrics();
  return ::IsShortMainWindow(height(), m.SizingFrameHeight, m.CaptionHeight);
}

void TCorvantaMainForm::BringToFore(QWidget* AForm) {
  if (!AForm) return;
  if (AForm->isMinimized()) AForm->setWindowState(AForm->windowState() & ~Qt::WindowMinimized);
  AForm->show();
  AForm->raise();
  if (AForm->isWindow()) {
    const ScreenMetrics m = CurrentScreenMetrics();
    QRect g = AForm->frameGeometry();
    if (g.top() + g.height() <= 0) g.moveTop(2 * (m.SizingFrameHeight + m.CaptionHeight) - g.height());
    if (g.left() + g.width() <= 0) g.moveLeft(2 * (m.SizingFrameWidth + m.VScrollWidth) - g.width());
    if (g.topLeft() != AForm->frameGeometry().topLeft()) AForm->move(g.topLeft());
    AForm->activateWindow();
  }
  // Raising a tabbed dock widget selects its tab.
  if (auto* dock = qobject_cast<QDockWidget*>(AForm)) dock->raise();
}

void TCorvantaMainForm::AddAsTabDockPage(QDockWidget* ExistingForm, QDockWidget* NewPageForm) {
  if (!ExistingForm || !NewPageForm || ExistingForm == NewPageForm) return;
  const Qt::DockWidgetArea area = dockWidgetArea(ExistingForm);
  if (area == Qt::NoDockWidgetArea) return;  // not one of this window's docks
  if (ExistingForm->isFloating()) ExistingForm->setFloating(false);
  if (dockWidgetArea(NewPageForm) == Qt::NoDockWidgetArea) addDockWidget(area, NewPageForm);
  if (NewPageForm->isFloating()) NewPageForm->setFloating(false);
  tabifyDockWidget(ExistingForm, NewPageForm);
}

void TCorvantaMainForm::dockInto(QDockWidget* dock, Qt::DockWidgetArea side) {
  if (!dock) return;
  // A floating dock widget stays floating through addDockWidget.
  addDockWidget(side, dock);
  if (dock->isFloating()) dock->setFloating(false);
}

void TCorvantaMainForm::sizePanel(QDockWidget* dock, Qt::DockWidgetArea side, int numerator) {
  if (!dock) return;
  const ScreenMetrics m = CurrentScreenMetrics();
  if (side == Qt::LeftDockWidgetArea || side == Qt::RightDockWidgetArea)
    resizeDocks({dock}, {numerator * (width() - 2 * m.SizingFrameWidth) / 3}, Qt::Horizontal);
  else
    resizeDocks({dock}, {numerator * (height() - 2 * m.SizingFrameHeight - 2 * m.CaptionHeight) / 3}, Qt::Vertical);
}

void TCorvantaMainForm::ShowAuxiliaryViewsDocked(Qt::DockWidgetArea DocPanelAlign, bool ForceDock) {
  const MainFormHooks& h = MainFormServicesHooks();
  const bool hadNetwork = view(h.NetworkView, false) != nullptr;
  const bool hadOutline = view(h.Outline, false) != nullptr;
  const bool hadGPS = view(h.GPSView, false) != nullptr;
  QDockWidget* network = view(h.NetworkView, true);
  QDockWidget* outline = view(h.Outline, true);
  QDockWidget* gps = view(h.GPSView, true);

  if ((!hadNetwork && !hadOutline) || ForceDock) {
    dockInto(outline, DocPanelAlign);
    dockInto(network, DocPanelAlign);
    if (outline && network) tabifyDockWidget(outline, network);
    sizePanel(outline ? outline : network, DocPanelAlign, 1);
  } else if (hadNetwork && !hadOutline) {
    AddAsTabDockPage(network, outline);
  } else if (hadOutline && !hadNetwork) {
    AddAsTabDockPage(outline, network);
  }
  if (!hadGPS || ForceDock) {
    if (QDockWidget* beside = outline ? outline : network) AddAsTabDockPage(beside, gps);
    else dockInto(gps, DocPanelAlign);
  }
  for (QDockWidget* d : {network, outline, gps})
    if (d) d->show();
}

void TCorvantaMainForm::DefaultDesktopDocking(int FirstDgmToDockIndex, bool RetainVisibility) {
  const MainFormHooks& h = MainFormServicesHooks();
  const QSizeF extent = h.NetworkSizeFeet ? h.NetworkSizeFeet() : QSizeF();
  const Qt::DockWidgetArea side = AuxiliaryViewsSide(extent.width(), extent.height(), IsShortMainWindow());
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  struct RestoreCursor {
    ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
  } restore;
  ShowAuxiliaryViewsDocked(side, FirstDgmToDockIndex == 0);
  DefaultTabDockDiagrams(FirstDgmToDockIndex, OppositeSide(side), RetainVisibility);
}

void TCorvantaMainForm::DefaultTabDockDiagrams(int FirstDgmToDockIndex, Qt::DockWidgetArea Side,
                                               bool RetainVisibility) {
  const MainFormHooks& h = MainFormServicesHooks();
  const std::vector<DiagramDockCandidate> c =
      h.DiagramWindows ? h.DiagramWindows(FirstDgmToDockIndex) : std::vector<DiagramDockCandidate>();
  QDockWidget* anchor = nullptr;
  for (const DiagramDockCandidate& d : c)
    if (d.Window && !d.Window->isFloating() && dockWidgetArea(d.Window) == Side) {
      anchor = d.Window;
      break;
    }
  const DiagramDockChoice choice = ChooseDiagramDocking(c, RetainVisibility);

  auto dockList = [&](const std::vector<int>& list, bool visible) {
    size_t i = 0;
    if (!anchor && list.size() == 1) {
      anchor = c[list[0]].Window;
      dockInto(anchor, Side);
      sizePanel(anchor, Side, 2);
      anchor->setVisible(visible);
      return;
    }
    while (i < list.size()) {
      QDockWidget* w = c[list[i]].Window;
      if (!anchor && i + 1 < list.size()) {
        QDockWidget* second = c[list[i + 1]].Window;
        dockInto(w, Side);
        dockInto(second, Side);
        tabifyDockWidget(w, second);
        sizePanel(w, Side, 2);
        w->setVisible(visible);
        second->setVisible(visible);
        anchor = w;
        i += 2;
        continue;
      }
      if (!anchor) {  // the last of an odd list without an anchor cannot happen; docked alone for safety
        dockInto(w, Side);
        anchor = w;
      } else {
        AddAsTabDockPage(anchor, w);
      }
      w->setVisible(visible);
      ++i;
    }
  };
  dockList(choice.Visible, true);
  dockList(choice.Hidden, false);

  QDockWidget* front = choice.Front >= 0 ? c[choice.Front].Window
                                          : (choice.Visible.empty() ? nullptr : c[choice.Visible.back()].Window);
  BringToFore(front);
}
