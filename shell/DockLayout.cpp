/*
 * Turns the dock arrangement of a main window into one line of text and back. SaveDockLayoutText
 * gathers the docks into tab groups, measures and orders them, and writes one entry per view;
 * ParseDockLayoutText checks such a text strictly and yields DockPlace records; ApplyDockLayout
 * moves the live docks to those places. The page in front travels inside the tab numbers: the
 * writer skips a number before it, and the parser turns the gap back into a Front mark. No state
 * is kept between calls, so the caller supplies the docks and the history of chosen pages each
 * time.
 */
#include "shell/DockLayout.h"

#include <QLayout>
#include <QStringList>
#include <QTabBar>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <tuple>
#include <utility>

namespace {

// Texts of other programs (an older one kept its own dock tree here) do not
// start so.
const QString kLayoutTag = QStringLiteral("Corvanta dock layout 1");

// The parser refuses numbers beyond these limits. The writer clamps coordinates to the same bound,
// so a window placed far out does not make its own text unreadable.
constexpr int kMaxGroup = 63;
constexpr int kMaxTab = 255;
constexpr int kMaxCoordinate = 32767;
// Neighbouring groups overlap by their splitter at most.
constexpr int kSplitterSlack = 8;

// Whatever is not one of the four sides is written as F, which areaOf reads back as
// NoDockWidgetArea, a floating view.
QChar areaLetter(Qt::DockWidgetArea area) {
  switch (area) {
    case Qt::LeftDockWidgetArea:
      return QLatin1Char('L');
    case Qt::RightDockWidgetArea:
      return QLatin1Char('R');
    case Qt::TopDockWidgetArea:
      return QLatin1Char('T');
    case Qt::BottomDockWidgetArea:
      return QLatin1Char('B');
    default:
      return QLatin1Char('F');
  }
}

// An unknown letter gives nullopt rather than NoDockWidgetArea, so the parser can tell a damaged
// entry from a floating view.
std::optional<Qt::DockWidgetArea> areaOf(const QString& letter) {
  if (letter == QLatin1String("L")) return Qt::LeftDockWidgetArea;
  if (letter == QLatin1String("R")) return Qt::RightDockWidgetArea;
  if (letter == QLatin1String("T")) return Qt::TopDockWidgetArea;
  if (letter == QLatin1String("B")) return Qt::BottomDockWidgetArea;
  if (letter == QLatin1String("F")) return Qt::NoDockWidgetArea;
  return std::nullopt;
}

// Groups in the top and bottom areas normally stand in a row, those at the left and right in a
// column. This decides the sort axis when saving and the default split direction when restoring.
bool sideBySide(Qt::DockWidgetArea area) { return area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea; }

// A floating dock can still have an area in the main window to go back to, so floating is tested
// first. A hidden dock counts as docked.
bool isDocked(const QMainWindow& main, const QDockWidget* dock) {
  return !dock->isFloating() && main.dockWidgetArea(const_cast<QDockWidget*>(dock)) != Qt::NoDockWidgetArea;
}

// The page a tab group shows lies inside the main window; Qt parks the
// others outside it.
bool onTop(const QMainWindow& main, const QDockWidget* dock) {
  return !dock->isHidden() && main.rect().contains(dock->geometry().center());
}

// The tab bar that shows the dock's tab; nullptr when it has none.
QTabBar* tabBarOf(const QMainWindow& main, const QDockWidget* dock) {
  // Only direct children are searched, so a tab bar inside some view's own contents is not
  // mistaken for one of the main window's.
  for (QTabBar* bar : main.findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!bar->isVisibleTo(&main)) continue;
    for (int i = 0; i < bar->count(); ++i)
      if (bar->tabData(i).value<quintptr>() == quintptr(dock)) return bar;
  }
  return nullptr;
}

// The tab group's docks in tab order, passing windows included. Qt lists a
// dock's companions in tab order without the dock itself; where it stands
// among them its tab bar says.
std::vector<QDockWidget*> tabOrder(const QMainWindow& main, QDockWidget* shown) {
  const QList<QDockWidget*> others = main.tabifiedDockWidgets(shown);
  std::vector<QDockWidget*> order(others.begin(), others.end());
  QDockWidget* before = nullptr;
  // With tabs A, B, C and C shown, the neighbour before it is B, so C goes after B. The search
  // starts at tab 1 because the first tab has no neighbour before it.
  if (QTabBar* bar = tabBarOf(main, shown))
    for (int i = 1; i < bar->count(); ++i)
      if (bar->tabData(i).value<quintptr>() == quintptr(shown))
        before = reinterpret_cast<QDockWidget*>(bar->tabData(i - 1).value<quintptr>());
  // No tab bar, a first tab and a neighbour missing from the list all end here alike: the dock
  // goes to the head of the order.
  const auto after = before ? std::find(order.begin(), order.end(), before) : order.end();
  order.insert(after == order.end() ? order.begin() : after + 1, shown);
  return order;
}

// One tab group while the text is being made. Front counts places within Members, not docks, so it
// is only valid once Members has its final order.
struct Group {
  Qt::DockWidgetArea Area = Qt::NoDockWidgetArea;
  std::vector<int> Members;  // indexes into the docks, in tab order
  QRect Rect;
  int Front = -1;  // the place of the member marked to come back in front; -1: none
};

}  // namespace

// The answer comes from the current tab of the bar that holds the dock, so it may be another dock
// than the one asked about, even a passing window.
QDockWidget* DockInFront(const QMainWindow& main, QDockWidget* dock) {
  if (!dock || dock->isHidden() || !isDocked(main, dock)) return nullptr;
  if (QTabBar* bar = tabBarOf(main, dock); bar && bar->currentIndex() >= 0)
    return reinterpret_cast<QDockWidget*>(bar->tabData(bar->currentIndex()).value<quintptr>());
  return dock;
}

// A null pointer counts as closing too, so callers that filter with this need no test of their
// own.
bool DockIsClosing(const QDockWidget* dock) {
  // Views freed on close are hidden only on their way out.
  return !dock || (dock->testAttribute(Qt::WA_DeleteOnClose) && dock->isHidden());
}

// Works in passes: keep the live views, join them into groups, measure and order each group,
// number the groups within their area, then write the entries in the order the views were given.
// With no live view the text is the tag alone.
QString SaveDockLayoutText(const QMainWindow& main, const std::vector<NamedDock>& docks,
                           const std::vector<QDockWidget*>& chosenFronts) {
  // From here on a view is known by its index in this list; places, groups and the index map all
  // use it.
  std::vector<NamedDock> live;
  for (const NamedDock& d : docks)
    if (d.Dock && !DockIsClosing(d.Dock) && d.Dock->parentWidget() == &main) live.push_back(d);
  const int n = int(live.size());
  std::map<const QDockWidget*, int> index;
  for (int i = 0; i < n; ++i) index[live[size_t(i)].Dock] = i;

  // Tab groups: a hidden dock names no companions, its companions name it.
  std::vector<int> root(static_cast<size_t>(n));
  // Each view starts as its own group; the loop below joins the groups of views that Qt reports as
  // tabbed together.
  std::iota(root.begin(), root.end(), 0);
  // Follows the links to the group's representative and shortens the path on the way: for links 3
  // to 2 to 1 to 0, find(3) relinks 3 to 1 and returns 0.
  auto find = [&](int i) {
    while (root[size_t(i)] != i) i = root[size_t(i)] = root[size_t(root[size_t(i)])];
    return i;
  };
  for (int i = 0; i < n; ++i) {
    if (!isDocked(main, live[size_t(i)].Dock)) continue;
    for (QDockWidget* other : main.tabifiedDockWidgets(live[size_t(i)].Dock)) {
      const auto it = index.find(other);
      // One side naming the other is enough to join them, which is how a hidden page gets into the
      // group of its shown companions. Docks missing from the index are passing windows and are
      // skipped.
      if (it != index.end() && isDocked(main, other)) root[size_t(find(it->second))] = find(i);
    }
  }
  std::map<int, Group> byRoot;
  for (int i = 0; i < n; ++i)
    if (isDocked(main, live[size_t(i)].Dock)) {
      Group& g = byRoot[find(i)];
      g.Area = main.dockWidgetArea(live[size_t(i)].Dock);
      g.Members.push_back(i);
    }

  std::vector<Group> groups;
  for (auto& [r, g] : byRoot) {
    // The rectangle of the page on top (a passing window's page too).
    QDockWidget* shown = nullptr;
    // A lasting view on top takes precedence, even over a passing window found earlier; a passing
    // window is used only while nothing else was found.
    for (int m : g.Members) {
      QDockWidget* d = live[size_t(m)].Dock;
      if (onTop(main, d)) shown = d;
      for (QDockWidget* other : main.tabifiedDockWidgets(d))
        if (!shown && onTop(main, other)) shown = other;
    }
    // The first member not hidden, or the first member when all are hidden. It stands in when no
    // page is on top, and it is the one asked for the tab order.
    QDockWidget* any = live[size_t(g.Members.front())].Dock;
    for (int m : g.Members)
      if (!live[size_t(m)].Dock->isHidden()) {
        any = live[size_t(m)].Dock;
        break;
      }
    g.Rect = (shown ? shown : any)->geometry();
    // A panel's size takes in the tab bar along its edge (Qt leaves a tab
    // bar it no longer uses wherever it was).
    if (QTabBar* bar = tabBarOf(main, shown ? shown : any)) {
      // The bar counts only when it touches the page and is no wider. A page from y 30 with height
      // 200 ends at 229, so a bar starting at 230 with height 25 makes the rectangle 225 high.
      const QRect b = bar->geometry();
      if (main.rect().contains(b) && b.left() >= g.Rect.left() && b.right() <= g.Rect.right() &&
          (b.top() == g.Rect.bottom() + 1 || b.bottom() + 1 == g.Rect.top()))
        g.Rect = g.Rect.united(b);
    }
    // A hidden dock names no companions, so with all members hidden Qt's tab order cannot be asked
    // for and the list order stays.
    if (g.Members.size() > 1 && !any->isHidden()) {
      const std::vector<QDockWidget*> order = tabOrder(main, any);
      std::vector<int> sorted;
      for (QDockWidget* d : order)
        if (const auto it = index.find(d); it != index.end() && find(it->second) == r) sorted.push_back(it->second);
      // Every member once (a hidden one Qt left out keeps its list place).
      for (int m : g.Members)
        if (std::find(sorted.begin(), sorted.end(), m) == sorted.end()) sorted.push_back(m);
      g.Members = sorted;
    }
    // The page the user chose last among those shown. A reader shows the
    // first page shown anyway: that one needs no mark.
    if (g.Members.size() > 1 && int(g.Members.size()) <= kMaxTab) {
      // Searching from the back ranks a page by its latest choice: in the history A, B, A page A
      // gets 3 and B gets 2. A page not in the history gets -1 and cannot be chosen.
      int chosen = -1, latest = -1;
      for (size_t t = 0; t < g.Members.size(); ++t) {
        const QDockWidget* d = live[size_t(g.Members[t])].Dock;
        if (d->isHidden()) continue;
        const auto at = std::find(chosenFronts.rbegin(), chosenFronts.rend(), d);
        const int recency = at == chosenFronts.rend() ? -1 : int(chosenFronts.rend() - at);
        if (recency > latest) {
          latest = recency;
          chosen = int(t);
        }
      }
      int firstShown = -1;
      for (size_t t = 0; t < g.Members.size() && firstShown < 0; ++t)
        if (!live[size_t(g.Members[t])].Dock->isHidden()) firstShown = int(t);
      if (chosen >= 0 && chosen != firstShown) g.Front = chosen;
    }
    groups.push_back(g);
  }
  // Within an area the groups in reading order.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    // Rows compare left edges first, columns top edges first. Two groups of the bottom area at x 0
    // and x 400 thus become numbers 0 and 1, and ApplyDockLayout splits them off in that order.
    if (a.Area != b.Area) return a.Area < b.Area;
    const QPoint pa = a.Rect.topLeft(), pb = b.Rect.topLeft();
    return sideBySide(a.Area) ? std::pair(pa.x(), pa.y()) < std::pair(pb.x(), pb.y())
                              : std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
  });

  // Runs parallel to live. Floating views are in no group and so keep group 0 and tab 0.
  std::vector<DockPlace> places(static_cast<size_t>(n));
  std::map<Qt::DockWidgetArea, int> groupsInArea;
  for (const Group& g : groups) {
    const int number = groupsInArea[g.Area]++;
    for (size_t t = 0; t < g.Members.size(); ++t) {
      DockPlace& p = places[size_t(g.Members[t])];
      p.Area = g.Area;
      p.Group = number;
      // Pages from the front one onward move up by one: three pages with the second in front are
      // written as 0, 2, 3, without a front page as 0, 1, 2.
      p.Tab = int(t) + (g.Front >= 0 && int(t) >= g.Front ? 1 : 0);
      p.Front = int(t) == g.Front;
      p.Geometry = g.Rect;
    }
  }
  QStringList entries{kLayoutTag};
  for (int i = 0; i < n; ++i) {
    DockPlace& p = places[size_t(i)];
    const QDockWidget* d = live[size_t(i)].Dock;
    if (!isDocked(main, d)) {
      p.Area = Qt::NoDockWidgetArea;
      p.Geometry = d->geometry();
    }
    const QRect& g = p.Geometry;
    // After the name come area letter, group, tab, shown, x, y, width and height, such as
    // L,0,1,1,0,30,250,400. Names must contain neither a colon nor a semicolon, since the parser
    // splits at both.
    entries << QStringLiteral("%1:%2,%3,%4,%5,%6,%7,%8,%9")
                   .arg(live[size_t(i)].Name, QString(areaLetter(p.Area)))
                   .arg(p.Group)
                   .arg(p.Tab)
                   .arg(d->isHidden() ? 0 : 1)
                   .arg(std::clamp(g.x(), -kMaxCoordinate, kMaxCoordinate))
                   .arg(std::clamp(g.y(), -kMaxCoordinate, kMaxCoordinate))
                   .arg(std::clamp(g.width(), 0, kMaxCoordinate))
                   .arg(std::clamp(g.height(), 0, kMaxCoordinate));
  }
  return entries.join(QLatin1Char(';'));
}

// Places are handed over only after the whole text has passed, so a caller gets either a complete
// layout or an empty list.
ParsedDockLayout ParseDockLayoutText(const QString& text, const std::vector<QString>& knownNames) {
  ParsedDockLayout result;
  const QStringList entries = text.split(QLatin1Char(';'));
  // An empty text splits into one empty entry, so it ends here as Foreign, not Damaged.
  if (entries.isEmpty() || entries.front() != kLayoutTag) return result;
  result.Kind = DockLayoutTextKind::Damaged;
  std::set<QString> names;
  std::set<std::tuple<int, int, int>> spots;
  std::vector<DockPlace> places;
  // The tag alone is a valid layout without places. A trailing semicolon makes an empty entry,
  // which has no colon and so damages the text.
  for (qsizetype e = 1; e < entries.size(); ++e) {
    const QStringList nameAndValues = entries[e].split(QLatin1Char(':'));
    if (nameAndValues.size() != 2) return result;
    DockPlace p;
    p.Name = nameAndValues[0];
    if (std::find(knownNames.begin(), knownNames.end(), p.Name) == knownNames.end()) return result;
    if (!names.insert(p.Name).second) return result;
    const QStringList values = nameAndValues[1].split(QLatin1Char(','));
    if (values.size() != 8) return result;
    const std::optional<Qt::DockWidgetArea> area = areaOf(values[0]);
    if (!area) return result;
    p.Area = *area;
    // In order: group, tab, shown, x, y, width, height.
    int v[7];
    for (int k = 0; k < 7; ++k) {
      bool ok = false;
      v[k] = values[k + 1].toInt(&ok);
      if (!ok) return result;
    }
    const bool inRange = v[0] >= 0 && v[0] <= kMaxGroup && v[1] >= 0 && v[1] <= kMaxTab && (v[2] == 0 || v[2] == 1) &&
                         std::abs(v[3]) <= kMaxCoordinate && std::abs(v[4]) <= kMaxCoordinate && v[5] >= 0 &&
                         v[5] <= kMaxCoordinate && v[6] >= 0 && v[6] <= kMaxCoordinate;
    if (!inRange) return result;
    p.Group = v[0];
    p.Tab = v[1];
    p.Shown = v[2] == 1;
    p.Geometry = QRect(v[3], v[4], v[5], v[6]);
    // Two docked views cannot share a tab. Floating views are exempt because they are all written
    // with group 0 and tab 0.
    if (p.Area != Qt::NoDockWidgetArea && !spots.insert({int(p.Area), p.Group, p.Tab}).second) return result;
    places.push_back(p);
  }
  // In each tab group the first page whose tab number runs ahead of its
  // place is the one in front.
  std::map<std::pair<int, int>, std::vector<DockPlace*>> tabGroups;
  // The groups hold pointers into places, so nothing may be added to that list from here until the
  // marks are set.
  for (DockPlace& p : places)
    if (p.Area != Qt::NoDockWidgetArea) tabGroups[{int(p.Area), p.Group}].push_back(&p);
  for (auto& [key, pages] : tabGroups) {
    if (pages.size() < 2) continue;
    std::sort(pages.begin(), pages.end(), [](const DockPlace* a, const DockPlace* b) { return a->Tab < b->Tab; });
    // For tabs 0, 2, 3 the second page has number 2 at place 1 and gets the mark. The later pages
    // run ahead as well, so the search must stop at the first.
    for (size_t t = 0; t < pages.size(); ++t)
      if (pages[t]->Tab > int(t)) {
        pages[t]->Front = true;
        break;
      }
  }
  result.Kind = DockLayoutTextKind::Ours;
  result.Places = std::move(places);
  return result;
}

// The steps build on one another: dock and tab the groups, float the rest, set visibility, raise
// the front pages, set sizes, and last check the outcome.
bool ApplyDockLayout(QMainWindow& main, const std::vector<DockPlace>& places, const std::vector<NamedDock>& docks,
                     const QRect& screen) {
  std::map<QString, QDockWidget*> byName;
  for (const NamedDock& d : docks)
    if (d.Dock && !DockIsClosing(d.Dock)) byName[d.Name] = d.Dock;
  auto dockOf = [&](const DockPlace& p) -> QDockWidget* {
    const auto it = byName.find(p.Name);
    return it == byName.end() ? nullptr : it->second;
  };
  // The area is set before floating ends, so the view docks in the area wanted and not in the one
  // it last had.
  auto dockInto = [&](QDockWidget* d, Qt::DockWidgetArea area) {
    main.addDockWidget(area, d);
    if (d->isFloating()) d->setFloating(false);
  };

  // Groups area by area, each group's pages in tab order.
  std::map<std::pair<int, int>, std::vector<const DockPlace*>> groups;
  // The map's key order replays the groups by area and number. Places whose view is not there are
  // dropped, so a group may come back with fewer pages.
  for (const DockPlace& p : places)
    if (p.Area != Qt::NoDockWidgetArea && dockOf(p)) groups[{int(p.Area), p.Group}].push_back(&p);
  struct Placed {
    QDockWidget* First;
    QRect Rect;
    QDockWidget* Front;  // the page marked to be in front; nullptr: none
  };
  std::vector<Placed> placed;
  QDockWidget* previous = nullptr;
  QRect previousRect;
  int previousArea = -1;
  for (auto& [key, pages] : groups) {
    std::sort(pages.begin(), pages.end(), [](const DockPlace* a, const DockPlace* b) { return a->Tab < b->Tab; });
    const auto area = Qt::DockWidgetArea(key.first);
    QDockWidget* first = dockOf(*pages.front());
    const QRect rect = pages.front()->Geometry;
    dockInto(first, area);
    if (previous && previousArea == key.first) {
      // The saved rectangles overrule the area's usual direction. After a group at y 30 with
      // height 200 (bottom 229), one whose top is at least 221 goes below it; otherwise one whose
      // left edge clears the previous right edge, less the slack, goes beside it.
      Qt::Orientation o = sideBySide(area) ? Qt::Horizontal : Qt::Vertical;
      if (rect.top() >= previousRect.bottom() - kSplitterSlack)
        o = Qt::Vertical;
      else if (rect.left() >= previousRect.right() - kSplitterSlack)
        o = Qt::Horizontal;
      main.splitDockWidget(previous, first, o);
    }
    QDockWidget* front = pages.front()->Front ? first : nullptr;
    // Pages are tabbed onto the first one in rising tab order, which rebuilds the saved order.
    for (size_t t = 1; t < pages.size(); ++t) {
      QDockWidget* page = dockOf(*pages[t]);
      dockInto(page, area);
      main.tabifyDockWidget(first, page);
      if (pages[t]->Front) front = page;
    }
    placed.push_back({first, rect, front});
    previous = first;
    previousRect = rect;
    previousArea = key.first;
  }

  for (const DockPlace& p : places) {
    QDockWidget* d = dockOf(p);
    if (!d || p.Area != Qt::NoDockWidgetArea) continue;
    // A floating view keeps a place in the window to dock back into.
    if (main.dockWidgetArea(d) == Qt::NoDockWidgetArea) main.addDockWidget(Qt::RightDockWidgetArea, d);
    d->setFloating(true);
    QRect g = p.Geometry;
    if (g.width() <= 0 || g.height() <= 0) g.setSize(d->sizeHint());
    g.setWidth(std::min(g.width(), screen.width()));
    g.setHeight(std::min(g.height(), screen.height()));
    // Off the screen: pulled back as stored window positions are.
    if (g.left() >= screen.width()) g.moveLeft(screen.width() * 3 / 4);
    if (g.left() < 0) g.moveLeft(0);
    // On a screen 1080 high, a window stored at top 1500 comes back at 810.
    if (g.top() >= screen.height()) g.moveTop(screen.height() * 3 / 4);
    if (g.top() < 0) g.moveTop(0);
    d->setGeometry(g);
  }
  // Must follow the docking and precede the choice of front pages, which goes by what is hidden.
  for (const DockPlace& p : places)
    if (QDockWidget* d = dockOf(p)) d->setVisible(p.Shown);

  // Each group shows its page marked in front, else its first page shown;
  // the panels take their sizes.
  QList<QDockWidget*> sized;
  QList<int> widths, heights;
  for (const Placed& g : placed) {
    // A marked page that is hidden gives way to the group's first page, and that one, if hidden
    // too, to the first companion shown. A group with no page shown is neither raised nor sized.
    QDockWidget* front = g.Front && !g.Front->isHidden() ? g.Front : nullptr;
    if (!front && !g.First->isHidden()) front = g.First;
    for (QDockWidget* page : main.tabifiedDockWidgets(g.First))
      if (!front && !page->isHidden()) front = page;
    if (!front) continue;
    front->raise();
    if (g.Rect.width() > 0 && g.Rect.height() > 0) {
      sized.append(front);
      widths.append(g.Rect.width());
      heights.append(g.Rect.height());
    }
  }
  // Pending layout work is finished first, so that the sizes are applied to the new arrangement.
  // While the main window is not visible the sizes are left out.
  if (main.isVisible() && !sized.isEmpty()) {
    if (main.layout()) main.layout()->activate();
    main.resizeDocks(sized, widths, Qt::Horizontal);
    main.resizeDocks(sized, heights, Qt::Vertical);
  }

  // Only the area or the floating state is checked; differences in tab order, size or position do
  // not count as failure.
  for (const DockPlace& p : places) {
    QDockWidget* d = dockOf(p);
    if (!d) continue;
    const bool where =
        p.Area == Qt::NoDockWidgetArea ? d->isFloating() : !d->isFloating() && main.dockWidgetArea(d) == p.Area;
    if (!where) return false;
  }
  return true;
}
