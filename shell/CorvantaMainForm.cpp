#include "shell/CorvantaMainForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProxyStyle>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "appbase/ChangeNotifier.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "triplog/TripLogCollection.h"
#include "documents/AgencyLogo.h"
#include "documents/FileDispatch.h"
#include "documents/FileKinds.h"
#include "documents/FileLock.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/NeighbourServices.h"
#include "model/NetworkEditing.h"
#include "model/Splits.h"
#include "network/NetworkLayout.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/ProgramCursors.h"
#include "platform/widgets/HelpWindow.h"
#include "shell/ActiveViewsWidgets.h"
#include "shell/ApplicationDataModule.h"
#include "shell/ArrangementAsRead.h"
#include "shell/CommandTable.h"
#include "shell/ConfirmOverwriteDlg.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/DockLayout.h"
#include "shell/DocumentCommands.h"
#include "shell/EditCommands.h"
#include "shell/GPSCommands.h"
#include "shell/GPSTripList.h"
#include "shell/IntersectionEditorSetup.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowHosts.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/ReportColumnsSetup.h"
#include "shell/ReportPreviewForm.h"
#include "shell/ScrollableWarning.h"
#include "shell/StartupSteps.h"
#include "shell/TripLogPlayer.h"
#include "shell/VoDataModule.h"
#include "utdf/UtdfExchange.h"

TCorvantaMainForm* CorvantaMainForm = nullptr;

QWidget* MainWindowWidget() { return CorvantaMainForm; }

namespace {

const QString kMainWindowIdent = QStringLiteral("MainWindow");
constexpr int kSaveChangesHelpContext = 83;

// The auxiliary views' dock widgets; with `create`, made when absent (shown
// without focus). nullptr when absent and not created.
QDockWidget* networkView(bool create, QWidget* owner) {
  if (!create) return TNetworkView::NetworkView;
  if (TNetworkView* existing = TNetworkView::NetworkView) {
    existing->RebuildNetwork(true);
    return existing;
  }
  return TNetworkView::ShowNetworkView(false, owner);
}
QDockWidget* outlineView(bool create, QWidget* owner) {
  if (!create) return TDiagramOutlineDlg::Outline;
  return TDiagramOutlineDlg::ShowOutlineDlg(false, owner);
}
QDockWidget* gpsView(bool create, QWidget* owner) {
  if (!create) return TGPSStatusForm::Instance;
  return ShowGPSViewWithTripLogs(false, owner);
}

// Design widths of the status bar's cursor-position panels.
constexpr int kPositionPanelWidth = 140;

// The names the dock layout gives the lasting views.
const QString kNetworkViewName = QStringLiteral("NetworkView");
const QString kOutlineName = QStringLiteral("DiagramOutlineDlg");
const QString kGPSViewName = QStringLiteral("GPSStatusForm");
QString diagramWindowName(int index) { return QStringLiteral("Diagram%1").arg(index + 1); }

// The views a dock layout places: every diagram's window, then the network
// view, the outline and the GPS view where they exist.
std::vector<NamedDock> layoutDocks(QWidget* owner) {
  std::vector<NamedDock> docks;
  for (int d = 0; d < Diagrams().Count(); ++d)
    if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d)))
      docks.push_back({diagramWindowName(d), w});
  docks.push_back({kNetworkViewName, networkView(false, owner)});
  docks.push_back({kOutlineName, outlineView(false, owner)});
  docks.push_back({kGPSViewName, gpsView(false, owner)});
  return docks;
}

// Calls back when a press on the main window ends with a docked panel of
// another size: a separator dragged by hand. Every press reaches the window
// (a click in a view, on the status bar or the tool bar that the widget
// leaves unhandled travels up to it), so the press itself proves nothing;
// the panels' sizes do. The layout may follow the separator on a timer: the
// sizes are compared once more after the release's events.
class SeparatorDragWatch : public QObject {
 public:
  SeparatorDragWatch(QMainWindow& window, std::function<void()> dragged)
      : window_(window), dragged_(std::move(dragged)) {
    window_.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    if (event->type() == QEvent::MouseButtonPress && !pressed_) {
      pressed_ = true;
      sizesAtPress_ = dockedSizes();
    } else if (event->type() == QEvent::MouseButtonRelease && pressed_) {
      pressed_ = false;
      if (dockedSizes() != sizesAtPress_) {
        dragged_();
      } else {
        QTimer::singleShot(0, this, [this, sizes = sizesAtPress_] {
          if (!pressed_ && dockedSizes() != sizes) dragged_();
        });
      }
    }
    return false;
  }

 private:
  // Each docked panel and its rectangle.
  std::vector<std::pair<const QDockWidget*, QRect>> dockedSizes() const {
    std::vector<std::pair<const QDockWidget*, QRect>> sizes;
    for (const QDockWidget* d : window_.findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (!d->isHidden() && !d->isFloating()) sizes.emplace_back(d, d->geometry());
    return sizes;
  }

  QMainWindow& window_;
  std::function<void()> dragged_;
  bool pressed_ = false;
  std::vector<std::pair<const QDockWidget*, QRect>> sizesAtPress_;
};

// What the document parser needs of the main window.
class MainWindowLoadingShell : public TLoadingParserShell {
 public:
  explicit MainWindowLoadingShell(TCorvantaMainForm& form)
      : form_(form), separatorDrag_(form, [this] { WindowsRearranged(); }) {
    closed_ =
        QObject::connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, &form_, [this](DocumentChange what) {
          if (what != DocumentChange::Closed) return;
          asRead_.reset();
          positionsRead_.clear();
          form_.ForgetChosenFronts();
        });
  }
  ~MainWindowLoadingShell() override { QObject::disconnect(closed_); }
  bool HasMainWindow() override { return true; }
  void WindowsRearranged() {
    if (asRead_ && asRead_->Settled) asRead_.reset();
  }
  QString SaveDockLayout() override {
    return keepsArrangementAsRead() ? asRead_->Layout
                                    : SaveDockLayoutText(form_, layoutDocks(&form_), form_.ChosenFronts());
  }
  // A document read whole is placed as its layout says; a merge keeps the
  // window's layout and docks the new diagrams by default.
  void ApplyDockLayout(const QString& layout, int firstLoadedIndex) override {
    if (firstLoadedIndex <= 0) form_.ForgetChosenFronts();
    if (firstLoadedIndex > 0 || layout.isEmpty() || !applyStoredLayout(layout))
      form_.DefaultDesktopDocking(std::max(firstLoadedIndex, 0), false);
    rememberArrangementAsRead(layout, firstLoadedIndex);
  }
  void NetworkStaticRead(const TNetworkStaticRecord& rec) override { boundsRead_ = rec.NetworkViewBounds; }
  bool NetworkViewBoundsAsRead(TRect& bounds) {
    if (!keepsArrangementAsRead()) return false;
    bounds = asRead_->NetworkViewBounds;
    return true;
  }
  bool ApplyWindowPosition(TDiagramRoute& route, const TWindowPosition& pos) override {
    positionsRead_[&route] = pos;
    return false;
  }
  bool SaveWindowPosition(TDiagramRoute& route, TWindowPosition& pos) override {
    if (keepsArrangementAsRead()) {
      const int d = Diagrams().IndexOf(&route);
      if (d >= 0 && size_t(d) < asRead_->Positions.size()) {
        pos = asRead_->Positions[size_t(d)];
        return true;
      }
    }
    return currentWindowPosition(route, pos);
  }
  int ZoomIndexOf(TDiagramRoute& route) override {
    const TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(&route);
    return w ? form_.Views.ZoomBox().GetZoomIndex(w->GetScaleToFit(), w->GetScalingFactor()) : -1;
  }
  void DiagramAdded(TDiagramRoute& route, int index, bool) override { form_.CreateDiagramWindow(route, index, false); }

 private:
  static constexpr uint8_t kDockStateDocked = 1;
  static constexpr uint8_t kDockStateFloating = 2;
  static constexpr uint8_t kDockStateHidden = 255;

  // The window records and layout text of the document as read, and how
  // the windows stood once placed. A docked window's pixels follow the main
  // window's size and its panel's: while the user has not rearranged the
  // windows (docked, floated, moved or resized a floating one, hidden,
  // shown, maximized, tabbed, brought a tab to the front), a save writes
  // what was read, so an unedited document is saved as it was whatever the
  // size of the main window.
  struct ArrangementAsRead {
    QString Layout;
    std::vector<TWindowPosition> Positions;
    TRect NetworkViewBounds;
    QString Key;
    bool Settled = false;
  };
  std::optional<ArrangementAsRead> asRead_;
  QMetaObject::Connection closed_;
  QObject settled_;  // the context of the settling call, gone with the shell
  std::map<const TDiagramRoute*, TWindowPosition> positionsRead_;
  TRect boundsRead_{};

  void rememberArrangementAsRead(const QString& layout, int firstLoadedIndex) {
    std::map<const TDiagramRoute*, TWindowPosition> read;
    read.swap(positionsRead_);
    asRead_.reset();
    if (firstLoadedIndex > 0) return;  // a merge: the windows are arranged anew
    ArrangementAsRead a;
    a.Layout = layout;
    a.NetworkViewBounds = boundsRead_;
    for (int d = 0; d < Diagrams().Count(); ++d) {
      const TDiagramRoute* route = Diagrams().At(d);
      const auto it = read.find(route);
      if (it == read.end()) return;
      a.Positions.push_back(it->second);
    }
    asRead_ = std::move(a);
    // The tab groups settle once the open's events are handled: how the
    // windows stand is taken then (or at a save before it).
    QTimer::singleShot(0, &settled_, [this] { settleArrangementAsRead(); });
  }
  void settleArrangementAsRead() {
    if (asRead_ && !asRead_->Settled) {
      asRead_->Key = arrangementKey();
      asRead_->Settled = true;
    }
  }

  // Once the windows stand otherwise than the open placed them, they are
  // saved where they are until the next open.
  bool keepsArrangementAsRead() {
    if (!asRead_) return false;
    settleArrangementAsRead();
    if (size_t(Diagrams().Count()) != asRead_->Positions.size() || arrangementKey() != asRead_->Key) asRead_.reset();
    return asRead_.has_value();
  }

  // How the windows stand, without the pixels of docked ones: each view's
  // area, tab group, tab and visibility (a floating one's geometry too), the
  // pages in front, each diagram window's state.
  QString arrangementKey() {
    std::vector<QString> names{kNetworkViewName, kOutlineName, kGPSViewName};
    for (int d = 0; d < Diagrams().Count(); ++d) names.push_back(diagramWindowName(d));
    const ParsedDockLayout parsed = ParseDockLayoutText(SaveDockLayoutText(form_, layoutDocks(&form_)), names);
    QStringList key;
    // The page each tab group shows in front.
    for (const NamedDock& d : layoutDocks(&form_))
      if (d.Dock && DockInFront(form_, d.Dock) == d.Dock) key << QStringLiteral("front:") + d.Name;
    for (const DockPlace& p : parsed.Places) {
      key << QStringLiteral("%1:%2,%3,%4,%5").arg(p.Name).arg(int(p.Area)).arg(p.Group).arg(p.Tab).arg(int(p.Shown));
      if (p.Area == Qt::NoDockWidgetArea)
        key.last() += QStringLiteral(",%1,%2,%3,%4")
                          .arg(p.Geometry.x())
                          .arg(p.Geometry.y())
                          .arg(p.Geometry.width())
                          .arg(p.Geometry.height());
    }
    for (int d = 0; d < Diagrams().Count(); ++d) {
      TWindowPosition pos{};
      TDiagramRoute* route = Diagrams().At(d);
      if (!currentWindowPosition(*route, pos)) continue;
      key << QStringLiteral("%1:%2,%3").arg(d).arg(int(pos.InitialWindowState)).arg(int(pos.DockState));
      if (pos.DockState == kDockStateFloating)
        key.last() += QStringLiteral(",%1,%2,%3,%4").arg(pos.Left).arg(pos.Top).arg(pos.Width).arg(pos.Height);
    }
    return key.join(QLatin1Char(';'));
  }

  // The window record tells how the window stands: docked (1), floating (2),
  // or hidden (255, minimized).
  bool currentWindowPosition(TDiagramRoute& route, TWindowPosition& pos) {
    const TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(&route);
    if (!w) return false;
    pos.InitialWindowState = route.GetWindowState();
    pos.Left = std::max(route.GetLeft(), 0);
    pos.Top = std::max(route.GetTop(), 0);
    pos.Width = route.GetWidth();
    pos.Height = route.GetHeight();
    if (w->isHidden()) {
      pos.InitialWindowState = wsMinimized;
      pos.DockState = kDockStateHidden;
    } else {
      pos.DockState = w->isFloating() ? kDockStateFloating : kDockStateDocked;
      if (pos.InitialWindowState == wsMinimized) pos.InitialWindowState = wsNormal;
    }
    return true;
  }

  // False when the windows are better docked by default: a text of another
  // program, a damaged one (said so), or one that leaves a diagram window
  // without its place.
  bool applyStoredLayout(const QString& layout) {
    std::vector<QString> names{kNetworkViewName, kOutlineName, kGPSViewName};
    for (int d = 0; d < Diagrams().Count(); ++d) names.push_back(diagramWindowName(d));
    const ParsedDockLayout parsed = ParseDockLayoutText(layout, names);
    if (parsed.Kind == DockLayoutTextKind::Damaged) {
      MessageRequest r;
      r.text = QStringLiteral(
          "The window layout stored in the diagram file is damaged; the windows are arranged in the default "
          "layout.");
      r.type = mtWarning;
      messageSink().notify(r);
    }
    if (parsed.Kind != DockLayoutTextKind::Ours) return false;
    std::set<QString> named;
    for (const DockPlace& p : parsed.Places) named.insert(p.Name);
    for (int d = 0; d < Diagrams().Count(); ++d)
      if (TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d)) && !named.count(diagramWindowName(d))) return false;
    // The views it names are shown (a view hidden is one closed).
    using ViewMaker = QDockWidget* (*)(bool, QWidget*);
    const std::pair<QString, ViewMaker> views[] = {
        {kNetworkViewName, networkView}, {kOutlineName, outlineView}, {kGPSViewName, gpsView}};
    for (const auto& [name, view] : views)
      if (named.count(name))
        if (QDockWidget* d = view(true, &form_); d && d->isHidden()) d->show();
    if (!::ApplyDockLayout(form_, parsed.Places, layoutDocks(&form_), CurrentScreenMetrics().Screen)) return false;
    // The pages the file keeps in front stay so until the user picks others.
    for (const NamedDock& d : layoutDocks(&form_))
      for (const DockPlace& p : parsed.Places)
        if (p.Front && p.Name == d.Name && d.Dock) form_.FrontChosen(d.Dock);
    // A window its record calls docked must not float.
    for (int d = 0; d < Diagrams().Count(); ++d) {
      TDiagramRoute* route = Diagrams().At(d);
      const TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(route);
      if (w && route->GetDockState() == kDockStateDocked && w->isFloating()) return false;
    }
    for (int d = 0; d < Diagrams().Count(); ++d) {
      TDiagramRoute* route = Diagrams().At(d);
      if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(route))
        w->setVisible(route->GetWindowState() != wsMinimized && route->GetDockState() != kDockStateHidden);
    }
    return true;
  }

  TCorvantaMainForm& form_;
  SeparatorDragWatch separatorDrag_;
};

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
    case Qt::LeftDockWidgetArea:
      return Qt::RightDockWidgetArea;
    case Qt::RightDockWidgetArea:
      return Qt::LeftDockWidgetArea;
    case Qt::TopDockWidgetArea:
      return Qt::BottomDockWidgetArea;
    default:
      return Qt::TopDockWidgetArea;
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

QString SampleFolder(const QString& exeFolder) {
  return QDir(exeFolder).filePath(QStringLiteral("Samples")) + QLatin1Char('/');
}

QString DefaultFolderFromMRU(const QStringList& mruItems, const QString& sampleFolder, const QString& documents) {
  for (const QString& item : mruItems) {
    const QString folder = item.left(item.lastIndexOf(QLatin1Char('/')) + 1);
    if (!folder.isEmpty() && !folder.contains(sampleFolder, Qt::CaseInsensitive)) return folder;
  }
  return documents;
}

// ---------------------------------------------------------------------------

namespace {

// A docked window's tab shows its title as written: "Travel Time & Delay
// Report" keeps its "&" (a tab bar takes it for a mnemonic and shows an
// underlined letter).
class LiteralTabTextStyle : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_TabBarTabLabel)
      if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
        QStyleOptionTab literal(*tab);
        literal.text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QProxyStyle::drawControl(element, &literal, painter, widget);
        return;
      }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  // The tab is measured without the "&" it now shows.
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_TabBarTab)
      if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option))
        result.rwidth() +=
            int(tab->text.count(QLatin1Char('&'))) * option->fontMetrics.horizontalAdvance(QLatin1Char('&'));
    return result;
  }
};

}  // namespace

void TCorvantaMainForm::childEvent(QChildEvent* event) {
  QMainWindow::childEvent(event);
  if (!event->polished()) return;
  if (auto* tabs = qobject_cast<QTabBar*>(event->child())) {
    if (!tabTextStyle_) {
      tabTextStyle_ = new LiteralTabTextStyle;
      tabTextStyle_->setParent(this);
    }
    if (tabs->style() != tabTextStyle_) {
      tabs->setStyle(tabTextStyle_);
      // A click on a tab is the user's choice of the page in front (Qt
      // keeps the dock of each tab in its data).
      connect(tabs, &QTabBar::tabBarClicked, this, [this, tabs](int index) {
        if (index < 0) return;
        const auto page = reinterpret_cast<QDockWidget*>(tabs->tabData(index).value<quintptr>());
        for (QDockWidget* d : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
          if (d == page) FrontChosen(d);
      });
    }
  }
}

TCorvantaMainForm::TCorvantaMainForm(const QString& exeFolder, QWidget* parent)
    : QMainWindow(parent), ExeFolder(exeFolder), RichEditPopupMenu(std::make_unique<TRichEditPopupMenu>(this)) {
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
    const bool stored = ApplicationDataModule->HasWindowPosition(kMainWindowIdent);
    // A first start takes most of the screen: the diagrams need the room.
    const QRect work = CurrentScreenMetrics().WorkArea;
    ApplicationDataModule->GetWindowPosition(kMainWindowIdent, this, none, work.width() * 7 / 8, work.height() * 7 / 8);
    if (!stored && work.isValid()) move(work.center() - rect().center());
  }

  DocumentUndoList().AttachWindow(&ReportSupplement());
  connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, this, [this](DocumentChange what) {
    if (what != DocumentChange::UndoListChanged) return;
    UndoCommandCaption = DocumentUndoList().MenuCaption();
    UndoCommandEnabled = DocumentUndoList().MenuEnabled();
    // The Undo command names the change at once, before any rule enables it.
    if (FileActions) FileActions->UpdateActions();
  });
  OriginalCaption = windowTitle();

  // The tool bar: the zoom box and the timing-plan chooser.
  // The tool bar: the commands (placed from the command table), the
  // timing-plan chooser and the zoom box.
  MainToolBar = addToolBar(QStringLiteral("Tool Bar"));
  MainToolBar->setObjectName(QStringLiteral("MainToolBar"));
  MainToolBar->setIconSize(QSize(24, 24));
  ScaleLabel = new QLabel(MainToolBar);
  ScaleLabel->setObjectName(QStringLiteral("ScaleLabel"));
  ScaleBox = new TZoomComboBox(MainToolBar);
  ScaleBox->setObjectName(QStringLiteral("ScaleBox"));
  ScaleBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  BindZoomBox(Views, ScaleBox, ScaleLabel);
  TimingPlanPopupMenu = new QMenu(this);
  TimingPlanButton = new QToolButton(MainToolBar);
  TimingPlanButton->setObjectName(QStringLiteral("TimingPlanButton"));
  TimingPlanButton->setText(QStringLiteral("Choose Timing Plan"));
  TimingPlanButton->setToolTip(QStringLiteral("Choose Timing Plan"));
  TimingPlanButton->setStatusTip(QStringLiteral("Choose the timing plan shown and edited"));
  TimingPlanButton->setIcon(QIcon(QStringLiteral(":/icons/timing-plan.svg")));
  TimingPlanButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  TimingPlanButton->setPopupMode(QToolButton::InstantPopup);
  TimingPlanButton->setMenu(TimingPlanPopupMenu);
  connect(TimingPlanPopupMenu, &QMenu::aboutToShow, this,
          [this] { FillTimingPlanMenu(TimingPlanPopupMenu, PlanSwitcher); });

  // Status bar: selection, then the cursor position's two texts.
  for (int i = 0; i < 3; ++i) {
    StatusPanels[i] = new QLabel(this);
    StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
  }
  statusBar()->addWidget(StatusPanels[0], 1);
  for (int i = 1; i < 3; ++i) {
    StatusPanels[i]->setMinimumWidth(kPositionPanelWidth);
    statusBar()->addPermanentWidget(StatusPanels[i]);
  }
  installServices();
  installNetworkView();
  installDocumentCommands();

  LoadProgramCursors();
  TraceStartup(QStringLiteral("Creating static brushes."));
  // The flow and dual-left patterns are constant data of the drawing code;
  // there is nothing to create.
  TraceStartup(QStringLiteral("Calling LoadConfiguration."));
  LoadConfiguration();
  // The drawing code reads the drive rule from the document context; a stored
  // left-hand rule must reach it before anything is drawn.
  Doc().LeftHandDrive = Preferences().LayoutParams.LeftHandDrive();
  const DefaultParamRecord& loaded = Preferences().DefaultParams;
  if (loaded.flag(DefaultParamRecord::UseSpecifiedFolder) && !loaded.SpecifiedFolder.get().isEmpty())
    DefaultFolder = loaded.SpecifiedFolder.get();
  // Where the Open, Save and timing-plan merge dialogs start until a file is
  // opened or saved (never the folder the program was started from).
  for (TFileDialogState* dialog : {&FileDialogs().Open, &FileDialogs().Save, &FileDialogs().MergeTimingPlans})
    dialog->InitialDir = DefaultFolder;

  DesktopRecord& desktop = Preferences().DesktopParams;
  statusBar()->setVisible(desktop.ShowStatusBar != 0);
  MainToolBar->setVisible(desktop.ShowToolbar != 0);
  if (CommandSet) CommandSet->ApplyShowHints();
  if (desktop.TripLogToolbarIcon != 37) desktop.TripLogToolbarIcon = 59;
  SetTripLoggingIconSet(desktop.TripLogToolbarIcon);
  TraceStartup(QStringLiteral("Calling LoadHeaderFooterOptions."));
  try {
    LoadHeaderFooterOptions();
  } catch (const std::exception& e) {
    SetGlobalErrorMsg(e, kUnspecificErrorCode, 0);
  }
  TraceStartup(QStringLiteral("Calling TReportExpressionCollection.LoadReportExpressions."));
  LoadReportColumns();

  DocumentContext& doc = DocumentContext::instance();
  doc.DocumentFileName = kNoNameDiagramFile;
  TraceStartup(QStringLiteral("Calling ClearOnlyDiagram."));
  ::ClearOnlyDiagram();
  TraceStartup(QStringLiteral("Calling TNetworkStaticRecord.Initialize."));
  SetNetworkStaticToDefault(doc.NetworkStatic);
  ResetDocumentLogoSet();

  SetMainFormServices(this);
  listenForCommandStates();
  // A diagram window that becomes active is the active view; the one before it is left.
  connect(&ChangeNotifier(), &TChangeNotifier::DiagramChanged, this, [this](TDiagramRoute* route, DiagramChange what) {
    TDiagramForm* window = what == DiagramChange::Activated ? DiagramWindowOf(route) : nullptr;
    if (!window) return;
    auto* previous = dynamic_cast<TDiagramForm*>(Views.ActiveDiagramWindow());
    Views.ActiveDiagramChange(window);
    if (previous && previous != window) previous->FormDeactivate();
  });
  RefreshClipboardFlags();
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    RefreshClipboardFlags();
    // Whether an intersection on the clipboard can be pasted is the
    // selection's answer: asked again with the selection as it stands.
    EnableIntersectionButtons(Commands.Enabled(TCommand::CopyIntersection));
    EnableDiagramButtons();
  });
  EnableDiagramButtons();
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
  // The windows of the views go with the base class; nothing may reach the
  // bookkeeping of this object from them.
  uninstallServices();
  // Its actions are bound to commands of this object: they go while it is whole.
  delete CommandSet;
  CommandSet = nullptr;
  delete DiagramPopup;
  DiagramPopup = nullptr;
  delete EditCommandSet;
  EditCommandSet = nullptr;
  // Actions that outlive this body (children of the window's base) must not
  // report their end to a half-destroyed window.
  for (const auto& bound : boundCommands_) disconnect(bound.second, &QObject::destroyed, this, nullptr);
  boundCommands_.clear();
  // Notices that arrive from here on find the bookkeeping gone.
  disconnect(&ChangeNotifier(), nullptr, this, nullptr);
  for (TDiagramForm* f : std::vector<TDiagramForm*>(DiagramFormList()))
    if (f->parent() == this) delete f;
  for (TDiagramForm* f : DiagramFormList()) disconnect(f, nullptr, this, nullptr);
  // The network view handles pending events when it loses the focus; that
  // must happen while this object is whole, not from the base's destructor.
  if (TNetworkView* view = TNetworkView::NetworkView; view && view->parent() == this) delete view;
  DocumentUndoList().DetachWindow();
}

QString TCorvantaMainForm::GetSampleFolder() { return SampleFolder(ExeFolder); }

bool TCorvantaMainForm::OKToRemoveDiagram() {
  // A job working on the document (its box is modal, but a request may come
  // from elsewhere: the desktop, another copy of the program) keeps it.
  if (DocumentContext::instance().JobRunning()) {
    QApplication::beep();
    return false;
  }
  if (InSubstantialDiagram() || DocumentContext::instance().DocumentSaved) return true;
  switch (MessageDlg(QStringLiteral("Save changes to diagram file?"), mtConfirmation, mbYesNoCancel | btn(mbHelp),
                     kSaveChangesHelpContext)) {
    case mrYes:
      // Without a save command nothing can be saved, and the changes stay.
      return DocumentCommandSet && DocumentCommandSet->SaveDiagram();
    case mrNo:
      return true;
    default:
      return false;
  }
}

void TCorvantaMainForm::CleanAllData(bool ResetFileName) {
  if (VoDataModule) VoDataModule->TripLogPointTimer.stop();
  // A report preview shows the document it was made of: it goes with it.
  for (TReportPreviewForm* preview : findChildren<TReportPreviewForm*>()) preview->close();
  if (TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline) outline->ClearOutline();
  DocumentContext& doc = DocumentContext::instance();
  doc.ClearTimingPlans();
  SetNetworkStaticToDefault(doc.NetworkStatic);
  ResetDocumentLogoSet();
  if (!Diagrams().IsEmpty()) ::ClearOnlyDiagram();
  UtdfServices().CleanUTDFData();
  if (TNetworkView* network = TNetworkView::NetworkView) network->ForgetDiagram();
  if (ResetFileName) {
    if (!doc.DocumentFileName.isEmpty() && doc.DocumentFileName.compare(kNoNameDiagramFile, Qt::CaseInsensitive) != 0)
      UnlockFile(doc.DocumentFileName);
    doc.DocumentFileName = kNoNameDiagramFile;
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
  if (QDockWidget* outline = outlineView(false, this)) outline->close();
  CleanAllData(true);
  if (QDockWidget* gps = gpsView(false, this)) gps->close();
  if (QDockWidget* network = networkView(false, this)) network->close();
  if (THelpWindow* help = THelpWindow::Existing()) help->close();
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
  // A window brought forward once the document stands open is the user's
  // arrangement: it is saved as it stands.
  if (auto* shell = dynamic_cast<MainWindowLoadingShell*>(loadingShell_.get())) shell->WindowsRearranged();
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

QString TCorvantaMainForm::DockLayoutText() {
  // The text keeps no tab on top; it follows after a line break.
  QStringList onTop;
  for (const NamedDock& d : layoutDocks(this))
    if (d.Dock && !d.Dock->isHidden() && !d.Dock->isFloating() && d.Dock->parentWidget() == this &&
        rect().contains(d.Dock->geometry().center()))
      onTop << d.Name;
  return SaveDockLayoutText(*this, layoutDocks(this), ChosenFronts()) + QLatin1Char('\n') +
         onTop.join(QLatin1Char(';'));
}

std::vector<QDockWidget*> TCorvantaMainForm::ChosenFronts() const {
  std::vector<QDockWidget*> pages;
  for (const QPointer<QDockWidget>& d : chosenFronts_)
    if (d) pages.push_back(d);
  return pages;
}

void TCorvantaMainForm::FrontChosen(QDockWidget* Page) {
  chosenFronts_.erase(std::remove_if(chosenFronts_.begin(), chosenFronts_.end(),
                                     [Page](const QPointer<QDockWidget>& d) { return !d || d == Page; }),
                      chosenFronts_.end());
  if (Page) chosenFronts_.emplace_back(Page);
}

void TCorvantaMainForm::ForgetChosenFronts() { chosenFronts_.clear(); }

void TCorvantaMainForm::RestoreDiagramWindowPlaces(const QString& Layout, const std::vector<int>& Indexes) {
  const QStringList parts = Layout.split(QLatin1Char('\n'));
  std::vector<QString> names{kNetworkViewName, kOutlineName, kGPSViewName};
  for (int d = 0; d < Diagrams().Count(); ++d) names.push_back(diagramWindowName(d));
  const ParsedDockLayout parsed =
      parts.size() == 2 ? ParseDockLayoutText(parts[0], names) : ParsedDockLayout{};
  struct Restored {
    TDiagramForm* Window;
    const DockPlace* Place;  // nullptr: no place to go back to
  };
  std::vector<Restored> windows;
  for (int index : Indexes) {
    TDiagramForm* window = index >= 0 && index < Diagrams().Count() ? DiagramWindowOf(Diagrams().At(index)) : nullptr;
    if (!window) continue;
    const QString name = diagramWindowName(index);
    const auto place = std::find_if(parsed.Places.begin(), parsed.Places.end(),
                                    [&](const DockPlace& p) { return p.Name == name; });
    const bool known = parsed.Kind == DockLayoutTextKind::Ours && place != parsed.Places.end();
    windows.push_back({window, known ? &*place : nullptr});
  }
  // In the order of their places, so that each finds the pages before it.
  auto order = [](const DockPlace* p) {
    return p ? std::tuple(0, int(p->Area), p->Group, p->Tab) : std::tuple(1, 0, 0, 0);
  };
  std::stable_sort(windows.begin(), windows.end(),
                   [&](const Restored& a, const Restored& b) { return order(a.Place) < order(b.Place); });
  for (const Restored& r : windows) {
    if (!r.Place) {
      // No place to go back to: beside the other diagram windows.
      if (dockWidgetArea(r.Window) == Qt::NoDockWidgetArea) dockBesideDiagramWindows(r.Window);
    } else {
      restoreDockPlace(parsed.Places, *r.Place, r.Window);
      if (r.Place->Front) FrontChosen(r.Window);
    }
  }
  // Each tab group shows the page it showed.
  if (parts.size() != 2) return;
  const QStringList onTop = parts[1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (const NamedDock& d : layoutDocks(this))
    if (d.Dock && !DockIsClosing(d.Dock) && onTop.contains(d.Name) && !d.Dock->isHidden()) d.Dock->raise();
}

void TCorvantaMainForm::ReopenNetworkView(const QString& Layout) {
  if (TNetworkView::NetworkView || Diagrams().IsEmpty()) return;
  const QStringList parts = Layout.split(QLatin1Char('\n'));
  std::vector<QString> names{kNetworkViewName, kOutlineName, kGPSViewName};
  for (int d = 0; d < Diagrams().Count(); ++d) names.push_back(diagramWindowName(d));
  const ParsedDockLayout parsed = parts.size() == 2 ? ParseDockLayoutText(parts[0], names) : ParsedDockLayout{};
  if (parsed.Kind != DockLayoutTextKind::Ours) return;
  const auto place = std::find_if(parsed.Places.begin(), parsed.Places.end(),
                                  [](const DockPlace& p) { return p.Name == kNetworkViewName; });
  if (place == parsed.Places.end()) return;
  QDockWidget* view = networkView(true, this);
  if (!view) return;
  restoreDockPlace(parsed.Places, *place, view);
  if (place->Front) FrontChosen(view);
  if (parts[1].split(QLatin1Char(';'), Qt::SkipEmptyParts).contains(kNetworkViewName)) view->raise();
}

void TCorvantaMainForm::restoreDockPlace(const std::vector<DockPlace>& Places, const DockPlace& Place,
                                         QDockWidget* Window) {
  // Only this window moves, and the groups after it in its panel when it
  // stood alone: placing the others anew would move Qt's parked tab pages.
  std::map<QString, QDockWidget*> byName;
  for (const NamedDock& d : layoutDocks(this))
    if (d.Dock && !DockIsClosing(d.Dock)) byName[d.Name] = d.Dock;
  if (Place.Area == Qt::NoDockWidgetArea) {
    // Its floating place, shown or not.
    ::ApplyDockLayout(*this, {Place}, {{Place.Name, Window}}, CurrentScreenMetrics().Screen);
    return;
  }
  auto standsThere = [&](const DockPlace& p) {
    const auto it = byName.find(p.Name);
    return it != byName.end() && it->second != Window && !it->second->isFloating() &&
           dockWidgetArea(it->second) == p.Area;
  };
  // Its tab group's pages in tab order, as far as they stand in that panel.
  std::vector<const DockPlace*> group;
  for (const DockPlace& p : Places)
    if (p.Area == Place.Area && p.Group == Place.Group && (p.Name == Place.Name || standsThere(p)))
      group.push_back(&p);
  std::sort(group.begin(), group.end(), [](const DockPlace* a, const DockPlace* b) { return a->Tab < b->Tab; });
  if (Window->isFloating()) Window->setFloating(false);
  if (group.size() < 2) {
    // A group of its own: added at the panel's end, then the groups that
    // stood after it are docked anew after it, each with its pages in tab
    // order, and the panel's groups take their sizes again.
    const Qt::Orientation along = Place.Area == Qt::TopDockWidgetArea || Place.Area == Qt::BottomDockWidgetArea
                                      ? Qt::Horizontal
                                      : Qt::Vertical;
    // Below or beside the group before it, as the groups' rectangles stood
    // (neighbours overlap by their splitter at most).
    auto split = [along](const QRect& earlier, const QRect& later) {
      constexpr int kSplitterSlack = 8;
      if (later.top() >= earlier.bottom() - kSplitterSlack) return Qt::Vertical;
      if (later.left() >= earlier.right() - kSplitterSlack) return Qt::Horizontal;
      return along;
    };
    const DockPlace* previous = nullptr;
    std::map<int, std::vector<const DockPlace*>> after;
    for (const DockPlace& p : Places) {
      if (p.Area != Place.Area || !standsThere(p)) continue;
      if (p.Group > Place.Group) after[p.Group].push_back(&p);
      if (p.Group < Place.Group && (!previous || p.Group > previous->Group)) previous = &p;
    }
    Qt::Orientation o = along;
    if (previous)
      o = split(previous->Geometry, Place.Geometry);
    else if (!after.empty())
      o = split(Place.Geometry, after.begin()->second.front()->Geometry);
    addDockWidget(Place.Area, Window, o);
    QRect last = Place.Geometry;
    for (auto& [number, pages] : after) {
      std::sort(pages.begin(), pages.end(), [](const DockPlace* a, const DockPlace* b) { return a->Tab < b->Tab; });
      QDockWidget* first = byName[pages.front()->Name];
      addDockWidget(Place.Area, first, split(last, pages.front()->Geometry));
      for (size_t t = 1; t < pages.size(); ++t) tabifyDockWidget(first, byName[pages[t]->Name]);
      last = pages.front()->Geometry;
    }
    Window->setVisible(Place.Shown);
    QList<QDockWidget*> sized;
    QList<int> widths, heights;
    std::set<int> groups;
    for (const DockPlace& p : Places) {
      if (p.Area != Place.Area || p.Geometry.isEmpty() || groups.count(p.Group)) continue;
      const auto it = byName.find(p.Name);
      if (it == byName.end() || it->second->isHidden() || it->second->isFloating() ||
          dockWidgetArea(it->second) != p.Area)
        continue;
      groups.insert(p.Group);
      sized.append(it->second);
      widths.append(p.Geometry.width());
      heights.append(p.Geometry.height());
    }
    if (isVisible() && !sized.isEmpty()) {
      if (layout()) layout()->activate();
      resizeDocks(sized, widths, Qt::Horizontal);
      resizeDocks(sized, heights, Qt::Vertical);
    }
    return;
  }
  // Each page re-tabbed moves to the group's end: the window and the pages
  // after it are tabbed again in order.
  QDockWidget* first = group.front()->Name == Place.Name ? Window : byName[group.front()->Name];
  size_t from = 1;
  while (from < group.size() && group[from]->Name != Place.Name) ++from;
  if (first == Window) {
    tabifyDockWidget(byName[group[1]->Name], Window);
    for (size_t t = 1; t < group.size(); ++t) tabifyDockWidget(Window, byName[group[t]->Name]);
  } else {
    for (size_t t = from; t < group.size(); ++t)
      tabifyDockWidget(first, group[t]->Name == Place.Name ? Window : byName[group[t]->Name]);
  }
  Window->setVisible(Place.Shown);
}

void TCorvantaMainForm::AddAsTabDockPage(QDockWidget* ExistingForm, QDockWidget* NewPageForm) {
  if (!ExistingForm || !NewPageForm || ExistingForm == NewPageForm) return;
  const Qt::DockWidgetArea area = dockWidgetArea(ExistingForm);
  if (area == Qt::NoDockWidgetArea) return;  // not one of this window's docks
  if (dockWidgetArea(NewPageForm) == Qt::NoDockWidgetArea) addDockWidget(area, NewPageForm);
  // A window the user floated stays where it is: the page floats over it.
  if (ExistingForm->isFloating()) {
    NewPageForm->setFloating(true);
    NewPageForm->setGeometry(ExistingForm->geometry());
    return;
  }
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
  pendingPanelSizes_.erase(std::remove_if(pendingPanelSizes_.begin(), pendingPanelSizes_.end(),
                                          [side](const PanelSize& p) { return p.Side == side; }),
                           pendingPanelSizes_.end());
  pendingPanelSizes_.push_back({dock, side, numerator});
  // Before the window is shown its dock areas have no size to share out.
  if (isVisible() && !inDefaultDocking_) applyPanelSizes();
}

void TCorvantaMainForm::applyPanelSizes() {
  const ScreenMetrics m = CurrentScreenMetrics();
  // Sizes apply to docks the layout has already placed.
  if (layout()) layout()->activate();
  // Both panels in one call: sized one at a time, the second takes the room
  // the first asked for.
  for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
    QList<QDockWidget*> docks;
    QList<int> sizes;
    for (const PanelSize& p : pendingPanelSizes_) {
      const bool horizontal = p.Side == Qt::LeftDockWidgetArea || p.Side == Qt::RightDockWidgetArea;
      if (!p.Dock || horizontal != (o == Qt::Horizontal) || dockWidgetArea(p.Dock) != p.Side) continue;
      const int room =
          horizontal ? width() - 2 * m.SizingFrameWidth : height() - 2 * m.SizingFrameHeight - 2 * m.CaptionHeight;
      // Qt sizes a tab group through the page on top.
      QDockWidget* shown = p.Dock;
      for (QDockWidget* page : tabifiedDockWidgets(p.Dock))
        if (!page->visibleRegion().isEmpty()) shown = page;
      docks.append(shown);
      sizes.append(p.Numerator * room / 3);
    }
    if (!docks.isEmpty()) resizeDocks(docks, sizes, o);
  }
  pendingPanelSizes_.clear();
}

void TCorvantaMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!pendingPanelSizes_.empty())
    QTimer::singleShot(0, this, [this] {
      if (!pendingPanelSizes_.empty()) applyPanelSizes();
    });
}

bool NetworkViewBoundsAsRead(TRect& bounds) {
  auto* shell = dynamic_cast<MainWindowLoadingShell*>(&LoadingParserShell());
  return shell && shell->NetworkViewBoundsAsRead(bounds);
}

void TCorvantaMainForm::ShowAuxiliaryViewsDocked(Qt::DockWidgetArea DocPanelAlign, bool ForceDock) {
  const bool hadNetwork = networkView(false, this) != nullptr;
  const bool hadOutline = outlineView(false, this) != nullptr;
  const bool hadGPS = gpsView(false, this) != nullptr;
  // Docking them again brings none forward: the view the user has in front
  // of their tab group stays there.
  QDockWidget* front = nullptr;
  for (QDockWidget* view : {networkView(false, this), outlineView(false, this), gpsView(false, this)})
    if (view && !front && DockInFront(*this, view) == view) front = view;
  QDockWidget* network = networkView(true, this);
  QDockWidget* outline = outlineView(true, this);
  QDockWidget* gps = gpsView(true, this);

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
    if (QDockWidget* beside = outline ? outline : network)
      AddAsTabDockPage(beside, gps);
    else
      dockInto(gps, DocPanelAlign);
  }
  for (QDockWidget* d : {network, outline, gps})
    if (d) d->show();
  if (front && !front->isFloating()) front->raise();
}

void TCorvantaMainForm::DockNewDiagramWindow(QDockWidget* Window, Qt::DockWidgetArea Side) {
  if (!Window) return;
  const Qt::DockWidgetArea opposite = OppositeSide(Side);
  // Views the last document left on another side (or the new diagram's)
  // go back opposite it; views the user floated stay where they are.
  bool misplaced = false;
  for (QDockWidget* view : {networkView(false, this), outlineView(false, this), gpsView(false, this)})
    if (view && !view->isFloating() && dockWidgetArea(view) != opposite) misplaced = true;
  // Both panels are sized in one go once everything is docked: sized one
  // after the other, the second takes the room the first asked for.
  inDefaultDocking_ = true;
  dockInto(Window, Side);
  Window->show();
  sizePanel(Window, Side, 2);
  BringToFore(Window);
  ShowAuxiliaryViewsDocked(opposite, misplaced);
  QDockWidget* views = outlineView(false, this) ? outlineView(false, this) : networkView(false, this);
  if (views && !views->isFloating() && dockWidgetArea(views) == opposite) sizePanel(views, opposite, 1);
  inDefaultDocking_ = false;
  if (isVisible()) applyPanelSizes();
}

Qt::DockWidgetArea TCorvantaMainForm::DefaultAuxiliaryViewsSide() const {
  const QSize extent = GetNetworkSizeFeet();
  return AuxiliaryViewsSide(extent.width(), extent.height(), IsShortMainWindow());
}

void TCorvantaMainForm::DefaultDesktopDocking(int FirstDgmToDockIndex, bool RetainVisibility) {
  DefaultDesktopDocking(diagramWindows(FirstDgmToDockIndex), QSizeF(GetNetworkSizeFeet()), FirstDgmToDockIndex == 0,
                        RetainVisibility);
}

void TCorvantaMainForm::DefaultDesktopDocking(const std::vector<DiagramDockCandidate>& DiagramWindows,
                                              QSizeF NetworkFeet, bool DockViews, bool RetainVisibility) {
  const Qt::DockWidgetArea side = AuxiliaryViewsSide(NetworkFeet.width(), NetworkFeet.height(), IsShortMainWindow());
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  struct RestoreCursor {
    bool& docking;
    ~RestoreCursor() {
      docking = false;
      QGuiApplication::restoreOverrideCursor();
    }
  } restore{inDefaultDocking_};
  inDefaultDocking_ = true;
  ShowAuxiliaryViewsDocked(side, DockViews);
  DefaultTabDockDiagrams(DiagramWindows, OppositeSide(side), RetainVisibility);
  inDefaultDocking_ = false;
  if (isVisible()) applyPanelSizes();
}

void TCorvantaMainForm::DefaultTabDockDiagrams(const std::vector<DiagramDockCandidate>& c, Qt::DockWidgetArea Side,
                                               bool RetainVisibility) {
  // The anchor is any diagram window already docked on that side, not only
  // one of those being placed: pasted and merged diagrams join the others
  // as tabs rather than splitting a strip off the panel.
  QDockWidget* anchor = nullptr;
  for (int i = 0; i < Diagrams().Count() && !anchor; ++i)
    if (TDiagramForm* w = DiagramWindowOf(Diagrams().At(i));
        w && w->parent() == this && !w->isFloating() && dockWidgetArea(w) == Side)
      anchor = w;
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

  QDockWidget* front =
      choice.Front >= 0 ? c[choice.Front].Window : (choice.Visible.empty() ? nullptr : c[choice.Visible.back()].Window);
  BringToFore(front);
}

// ---------------------------------------------------------------------------
// Services of the main window to the rest of the program

void TCorvantaMainForm::installServices() {
  hosts_ = std::make_unique<TMainWindowHosts>(*this);
  Views.SetHost(hosts_.get());
  PlanSwitcher.SetQuestions(hosts_.get());

  // A diagram's window follows its diagram's place in the list; a diagram
  // that goes (null: all of them) stops being the active one.
  connect(&ChangeNotifier(), &TChangeNotifier::DiagramChanged, this, [this](TDiagramRoute* route, DiagramChange what) {
    if (what == DiagramChange::IndexChanged) {
      if (TDiagramForm* w = DiagramWindowOf(route)) w->RouteIndex = Diagrams().IndexOf(route);
    } else if (what == DiagramChange::Removed) {
      Views.ForgetActiveDiagram(route);
    }
  });

  // The parser's view of the main window and the scrollable warning box
  // live with the window: they are installed only while it exists.
  loadingShell_ = std::make_unique<MainWindowLoadingShell>(*this);
  SetLoadingParserShell(loadingShell_.get());
  scrollableWarning_ = std::make_unique<ScrollableWarningPresenter>(this);
  SetScrollableWarning(scrollableWarning_.get());
  // A save that meets someone else's lock asks here what to do.
  lockPrompts_ = std::make_unique<FileLockPromptDialogs>(this);
  setFileLockPrompts(lockPrompts_.get());
}

void TCorvantaMainForm::installDocumentCommands() {
  DocumentCommandSet = std::make_unique<TDocumentCommands>(&MRUFileList);
  SetDocumentCommands(DocumentCommandSet.get());
  SetDocumentCommandServices(hosts_.get());

  FileActions = new DocumentActions(*DocumentCommandSet, this);
  ViewNetwork = new QAction(QStringLiteral("Network &View..."), this);
  ViewNetwork->setObjectName(QStringLiteral("ViewNetwork"));
  connect(ViewNetwork, &QAction::triggered, this, [this] { ViewNetworkClick(); });
  AddViewIntersectionCommand(*this, nullptr);
  InstallGPSCommands(*this);
  EditCommandSet = new EditActions(this, Views);
  BindCommand(TCommand::CutDiagram, EditCommandSet->EditCutDiagram);
  BindCommand(TCommand::CopyDiagram, EditCommandSet->EditCopyDiagram);
  BindCommand(TCommand::CutIntersection, EditCommandSet->EditCutIntersection);
  BindCommand(TCommand::CopyIntersection, EditCommandSet->EditCopyIntersection);
  BindCommand(TCommand::Paste, EditCommandSet->EditPaste);
  // Save, Save As and Close follow the document at once, not only when a
  // menu or a key next asks.
  BindCommand(TCommand::Save, FileActions->FileSave);
  BindCommand(TCommand::SaveAs, FileActions->FileSaveAs);
  BindCommand(TCommand::Close, FileActions->FileClose);
  DiagramPopup = new TDiagramPopupMenu(*this);
  InstallDiagramPopupMenu(*DiagramPopup);
  InstallTripLogPlayer(*this);

  // Menus and tool bar from the command table.
  CommandSet = new TMainCommands(*this);
  CommandSet->Build(menuBar(), MainToolBar);
  FileActions->AcceptDrops(this);
}

void TCorvantaMainForm::uninstallServices() {
  UninstallGPSCommands();
  UninstallTripLogPlayer();
  if (&DocumentCommandServices() == hosts_.get()) SetDocumentCommandServices(nullptr);
  if (DocumentCommands() == DocumentCommandSet.get()) SetDocumentCommands(nullptr);
  if (&LoadingParserShell() == loadingShell_.get()) SetLoadingParserShell(nullptr);
  SetScrollableWarning(nullptr);
  if (fileLockPrompts() == lockPrompts_.get()) setFileLockPrompts(nullptr);
  Views.SetHost(nullptr);
  PlanSwitcher.SetQuestions(nullptr);
  PlanSwitcher.Host() = {};
}

void TCorvantaMainForm::ViewNetworkClick() {
  if (TNetworkView::NetworkView) {
    TNetworkView::ShowNetworkView(true, this);
    return;
  }
  ShowAuxiliaryViewsDocked(DefaultAuxiliaryViewsSide(), false);
  if (TNetworkView::NetworkView) BringToFore(TNetworkView::NetworkView);
}

void TCorvantaMainForm::installNetworkView() {
  // Views without a diagram of their own (the network view) say when they
  // become active or stop being a view to fall back to. Not while this
  // window goes: its views are freed after its bookkeeping.
  connect(&ChangeNotifier(), &TChangeNotifier::ViewActivated, this, [this](IActiveView* view, bool active) {
    if (CorvantaMainForm != this) return;
    if (active)
      Views.ActiveDiagramChange(view);
    else
      Views.NotifyActiveFormList(view, afDeactivate);
  });
}

IActiveView* TCorvantaMainForm::focusedView() const {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (auto* view = dynamic_cast<IActiveView*>(w)) return view;
  return nullptr;
}

TDiagramForm* TCorvantaMainForm::DiagramWindowOf(const TDiagramRoute* Route) {
  return Route ? dynamic_cast<TDiagramForm*>(Route->DiagramForm()) : nullptr;
}

TDiagramForm* TCorvantaMainForm::CreateDiagramWindow(TDiagramRoute& Route, int Index, bool PromptlyVisible) {
  if (TDiagramForm* existing = DiagramWindowOf(&Route)) return existing;
  auto* form = new TDiagramForm(this, Index, false);
  Views.RegisterView(form);
  PlanSwitcher.RegisterSelector(form);
  AttachDiagramEditor(*form);
  connect(form, &TDiagramForm::Deactivating, this,
          [this](TDiagramForm* window) { Views.NotifyActiveFormList(window, afDeactivate); });
  connect(form, &TDiagramForm::Leaving, this, [this](TDiagramForm* window) {
    Views.UnregisterView(window);
    PlanSwitcher.UnregisterSelector(window);
  });
  if (PromptlyVisible) dockBesideDiagramWindows(form);
  return form;
}

void TCorvantaMainForm::dockBesideDiagramWindows(TDiagramForm* Window) {
  // Beside the first diagram's window already docked, in the document's
  // order (not the order the windows were made in, which an undo changes),
  // else in the diagram side.
  QDockWidget* anchor = nullptr;
  for (int d = 0; d < Diagrams().Count() && !anchor; ++d)
    if (TDiagramForm* other = DiagramWindowOf(Diagrams().At(d)))
      if (other != Window && other->parent() == this && !other->isFloating() &&
          dockWidgetArea(other) != Qt::NoDockWidgetArea)
        anchor = other;
  if (anchor) {
    AddAsTabDockPage(anchor, Window);
  } else {
    addDockWidget(Qt::RightDockWidgetArea, Window);
  }
  Window->show();
  Window->raise();
}

std::vector<DiagramDockCandidate> TCorvantaMainForm::diagramWindows(int first) const {
  std::vector<DiagramDockCandidate> c;
  for (int i = std::max(first, 0); i < Diagrams().Count(); ++i) {
    TDiagramRoute* route = Diagrams().At(i);
    TDiagramForm* w = DiagramWindowOf(route);
    if (!w) continue;
    DiagramDockCandidate d;
    d.Window = w;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) ++d.IntCount;
    d.Visible = w->isVisible();
    d.StoredWindowState = route->GetWindowState();
    d.StoredDockState = route->GetDockState();
    c.push_back(d);
  }
  return c;
}

bool TCorvantaMainForm::OpenDocumentFile(const QString& FileName) {
  return DocumentCommandSet && DocumentCommandSet->OpenChosenFile(FileName);
}

// ---------------------------------------------------------------------------
// IMainFormServices

void TCorvantaMainForm::UpdateMainCaption() { setWindowTitle(MainCaption(OriginalCaption)); }

void TCorvantaMainForm::UpdateMRUList() {
  if (DocumentCommandSet) {
    DocumentCommandSet->UpdateMRUList();  // also leaves the crash report's breadcrumbs
    return;
  }
  const QString name = DocumentContext::instance().DocumentFileName;
  if (!name.isEmpty() && QFileInfo(name).fileName().compare(kNoNameDiagramFile, Qt::CaseInsensitive) != 0)
    MRUFileList.AddItem(name);
  UpdateMainCaption();
}

void TCorvantaMainForm::RefreshClipboardFlags() {
  ClipboardFlags = {};
  const QMimeData* data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
  if (!data) return;
  ClipboardFlags.Text = data->hasText();
  ClipboardFlags.Diagram = data->hasFormat(kCF_VORNADGM);
  ClipboardFlags.Template = data->hasFormat(kCF_VORNATPL);
  ClipboardFlags.Intersection = data->hasFormat(kCF_VORNAINT);
}

void TCorvantaMainForm::BindCommand(TCommand Command, QAction* Action) {
  if (!Action) return;
  boundCommands_.emplace_back(Command, Action);
  connect(Action, &QObject::destroyed, this, [this, Action] {
    boundCommands_.erase(std::remove_if(boundCommands_.begin(), boundCommands_.end(),
                                        [Action](const auto& b) { return b.second == Action; }),
                         boundCommands_.end());
  });
  Action->setEnabled(Commands.Enabled(Command));
}

void TCorvantaMainForm::applyCommands() {
  for (const auto& [command, action] : boundCommands_) action->setEnabled(Commands.Enabled(command));
  if (TimingPlanButton) TimingPlanButton->setEnabled(Commands.Enabled(TCommand::ChooseTimingPlan));
  if (StatusPanels[0]) StatusPanels[0]->setText(Commands.StatusPanel0);
}

void TCorvantaMainForm::EnableDiagramButtons() {
  // Asking the views can activate windows that ask again.
  if (enablingDiagramButtons_) return;
  enablingDiagramButtons_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{enablingDiagramButtons_};
  TDiagramButtonsInput in;
  in.Clipboard = ClipboardFlags;
  in.HasDiagrams = !Diagrams().IsEmpty();
  in.Insubstantial = InSubstantialDiagram();
  if (TDiagramRoute* focus = Views.GetFocusDiagram(true)) {
    // The trip logs are sorted onto the diagram as it draws them; a path
    // changed since (coordinates given) is sorted here, before the window
    // draws again.
    if (focus->VisibleTripLogs.empty())
      for (int i = 0; i < TripLogCollection().GetTripLogCount(); ++i)
        if (TTripLog* log = TripLogCollection().GetTripLog(i)) log->ClassifyVisibilityOnDiagram(focus);
    in.FocusHasVisibleTripLogs = !focus->VisibleTripLogs.empty();
  }
  in.ActivePages = dynamic_cast<IPageDividable*>(Views.GetActiveTopControl());
  ComputeDiagramButtons(in, Commands);
  applyCommands();
}

void TCorvantaMainForm::listenForCommandStates() {
  // Only the installed main window answers: not one that is being taken down
  // (its destructor clears the document) nor one a test has put aside.
  auto installed = [this] { return &MainFormServices() == this; };
  connect(&ChangeNotifier(), &TChangeNotifier::IntersectionChanged, this,
          [this, installed](TDiagramRoute* route, int, IntersectionChange what) {
            if (!installed()) return;
            if (what == IntersectionChange::Edited) {
              // A changed path (the coordinates of its intersections) lists
              // nothing anew: its trip logs are drawn again, and what the
              // commands may do follows.
              for (int d = 0; d < Diagrams().Count(); ++d)
                if (!route || Diagrams().At(d) == route)
                  if (TDiagramForm* window = DiagramWindowOf(Diagrams().At(d))) window->RefreshPicture();
            } else {
              DiagramOrIntersectionsChange(what == IntersectionChange::ListedByOutline, true);
            }
            EnableDiagramButtons();
          });
  connect(&ChangeNotifier(), &TChangeNotifier::DiagramChanged, this,
          [this, installed](TDiagramRoute*, DiagramChange what) {
            if (installed() && (what == DiagramChange::Page || what == DiagramChange::Scaling)) EnableDiagramButtons();
          });
  connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, this, [this, installed](DocumentChange what) {
    if (installed() && what == DocumentChange::Closed) EnableDiagramButtons();
  });
  connect(&ChangeNotifier(), &TChangeNotifier::TimingPlanChanged, this, [this, installed](TimingPlanChange) {
    if (installed()) EnableDiagramButtons();
  });
  connect(&ChangeNotifier(), &TChangeNotifier::SelectionChanged, this, [this, installed](SelectionChange what) {
    if (installed() && what == SelectionChange::Intersections) EnableDiagramButtons();
  });
  // A trip log that comes, goes or is sorted onto the diagrams anew (a
  // recording that ended) changes what the trip-log commands may do.
  connect(&ChangeNotifier(), &TChangeNotifier::TripLogChanged, this,
          [this, installed](TTripLog*, TripLogChange what, const void*) {
            if (installed() && (what == TripLogChange::Added || what == TripLogChange::AddedShown ||
                                what == TripLogChange::Removed || what == TripLogChange::CheckedPoints))
              EnableDiagramButtons();
          });
}

void TCorvantaMainForm::EnableIntersectionButtons(bool Enable) {
  TIntersectionButtonsInput in;
  in.Enable = Enable;
  in.Clipboard = ClipboardFlags;
  in.HasDiagrams = !Diagrams().IsEmpty();
  in.ActiveDiagram = Views.ActiveDiagram();
  ComputeIntersectionButtons(in, Commands);
  applyCommands();
}

void TCorvantaMainForm::EnableGeoCoordinatesCopying(bool Enable) {
  ComputeGeoCoordinatesCopying(Enable, Commands);
  applyCommands();
}

void TCorvantaMainForm::DiagramOrIntersectionsChange(bool DeletingOneItem, bool PreserveNodeExpansions) {
  Views.DiagramOrIntersectionsChange(DeletingOneItem, PreserveNodeExpansions);
}

void TCorvantaMainForm::SwitchToTimingPlan(int NewPlan, bool MakeUndoOperation) {
  PlanSwitcher.SwitchToTimingPlan(NewPlan, MakeUndoOperation);
}

int TCorvantaMainForm::GetFocusDiagram(bool NilOK) { return Diagrams().IndexOf(Views.GetFocusDiagram(NilOK)); }

int TCorvantaMainForm::GetZoomIndex(bool ScaleToFit, int ScalingFactor) {
  return Views.ZoomBox().GetZoomIndex(ScaleToFit, ScalingFactor);
}

void TCorvantaMainForm::GetScaleFactor(int ScaleIndex, bool& ScaleToFit, int& ScalingFactor) {
  Views.ZoomBox().GetScaleFactor(ScaleIndex, ScaleToFit, ScalingFactor);
}

void TCorvantaMainForm::SetPositionStatusText(const QString& XPosText, const QString& YPosText) {
  const QFontMetrics fm(StatusPanels[1]->font());
  StatusPanelWidths current;
  for (int i = 0; i < 3; ++i) current.Width[i] = StatusPanels[i]->width();
  const StatusPanelWidths w =
      PositionPanelWidths(current, kPositionPanelWidth, kPositionPanelWidth, fm.horizontalAdvance(XPosText),
                          fm.horizontalAdvance(YPosText), 2, statusBar()->height());
  StatusPanels[1]->setMinimumWidth(w.Width[1]);
  StatusPanels[2]->setMinimumWidth(w.Width[2]);
  StatusPanels[1]->setText(XPosText);
  StatusPanels[2]->setText(YPosText);
}
