/*
 * Turns the diagrams chosen for printing into a flat list of sheets and paints those on a paged
 * device or into a PDF file. Chosen diagrams are collected as two parallel lists, routes and page
 * entries; the plan made from the entries names each sheet by its index in them and a 0-based
 * page. Painting walks the plan in order, pages each diagram in place and draws it through a
 * canvas on the shared painter. Since this works on the live diagrams, the page position, state
 * flags and the document's saved mark are put back afterwards. The lists and the plan must
 * therefore come from the same collection, with no diagram removed in between.
 */
#include "diagram/DiagramPrinting.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/Scales.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "platform/AtomicFile.h"
#include "platform/DateTime.h"

// A diagram that reports no pages still counts as one, here as in the sheet plan, so that the page
// numbers of both agree.
int PrintMaximumPage(const std::vector<PrintDiagramEntry>& entries) {
  int sum = 0;
  for (const PrintDiagramEntry& e : entries) sum += std::max(1, e.PageCount);
  return sum;
}

// Outer repeats the whole job, inner each page in place. Three copies of two pages come out as 1 2
// 1 2 1 2 collated and 1 1 1 2 2 2 otherwise; both counts stay 1 when the printer makes the
// copies, or they would multiply.
void PrintCopyCounts(const PrintJobChoice& choice, int& outer, int& inner) {
  const int copies = std::max(1, choice.Copies);
  outer = inner = 1;
  if (choice.PrinterMakesCopies) return;
  (choice.Collate ? outer : inner) = copies;
}

namespace {

// 0-based global First and Last of a page choice.
void printGlobalRange(const std::vector<PrintDiagramEntry>& entries, const PrintJobChoice& choice, int& first,
                      int& last) {
  const int max = PrintMaximumPage(entries);
  first = 0;
  last = max - 1;
  if (choice.Range == PrintRangeKind::PageRange) {
    // The choice is 1-based and runs through all diagrams. A ToPage before FromPage yields the
    // single page FromPage: of 7 pages, 4 to 2 gives first = last = 3.
    first = std::clamp(choice.FromPage, 1, std::max(1, max)) - 1;
    last = std::clamp(choice.ToPage, first + 1, std::max(1, max)) - 1;
  }
}

}  // namespace

std::vector<PrintSheet> PlanPrintSheets(const std::vector<PrintDiagramEntry>& entries, const PrintJobChoice& choice) {
  std::vector<PrintSheet> sheets;
  if (entries.empty()) return sheets;
  int outer = 1, inner = 1;
  PrintCopyCounts(choice, outer, inner);
  int first = 0, last = 0;
  printGlobalRange(entries, choice, first, last);
  for (int copy = 0; copy < outer; ++copy) {
    // Start and end are relative to the diagram at hand. With diagrams of 3 and 4 pages and global
    // pages 3 to 5 they begin as 2 and 4, giving page 2 of the first; then they become 0 and 1,
    // giving pages 0 and 1 of the second.
    int start = first, end = last;
    for (int d = 0; d < int(entries.size()); ++d) {
      const int count = std::max(1, entries[size_t(d)].PageCount);
      if (choice.Range == PrintRangeKind::Selection) {
        // A selection prints the current page of each diagram and ignores the page range; the
        // clamp keeps a stale page number within the diagram.
        for (int i = 0; i < inner; ++i) sheets.push_back({d, std::clamp(entries[size_t(d)].CurrentPage, 0, count - 1)});
        continue;
      }
      for (int q = start; q <= std::min(end, count - 1); ++q)
        for (int i = 0; i < inner; ++i) sheets.push_back({d, q});
      // The next diagram's pages count from its own first page.
      start = std::max(0, start - count);
      // Once the range is used up, end is negative and the loop above adds nothing for the
      // remaining diagrams.
      end -= count;
    }
  }
  return sheets;
}

int PrintProgressMaximum(const std::vector<PrintDiagramEntry>& entries, const PrintJobChoice& choice) {
  int outer = 1, inner = 1;
  PrintCopyCounts(choice, outer, inner);
  int first = 0, last = 0;
  printGlobalRange(entries, choice, first, last);
  int remaining = last - first + 1;
  long long w = 0;
  for (const PrintDiagramEntry& e : entries) {
    const int count = std::max(1, e.PageCount);
    const int p = choice.Range == PrintRangeKind::Selection ? 1 : std::clamp(remaining, 0, count);
    remaining -= count;
    // Links lie between neighbouring intersections, so n intersections have n - 1. Two pages with
    // four intersections and both directions drawn weigh 2 + 3 * 2 + 3 * 2 = 14.
    const int links = std::max(0, e.IntersectionCount - 1);
    w += p + (e.RightBoundDrawn ? links * p : 0) + (e.LeftBoundDrawn ? links * p : 0);
  }
  // Summed in 64 bits and capped, so that many copies cannot overflow the int. The extra 1 keeps
  // the maximum above zero even without entries.
  return int(std::min<long long>(w * outer * inner + 1, 1 << 30));
}

QString PrintScaleText(const TDiagramRoute& route, bool showHorizontal, bool showVertical) {
  QString text;
  if (showHorizontal && route.DiagramStatic.TypeOfDiagram != TimeLocation) {
    QString h;
    HorizontalScaleString(route.DiagramStatic, h);
    text = QStringLiteral("H: ") + h;
  }
  if (showVertical) {
    if (!text.isEmpty()) text += QStringLiteral(",    ");
    QString v;
    VerticalScaleString(const_cast<TDiagramRoute&>(route).CurrentPlanRecord(), v);
    text += QStringLiteral("V: ") + v;
  }
  return text;
}

// Drops folders from the left, one more each round, and keeps the root and the file name:
// C:\a\b\c.txt becomes C:\...\b\c.txt, then C:\...\c.txt. Only when that is still too wide is the
// file name itself elided.
QString ShortenPathToWidth(const QString& path, const QFontMetrics& metrics, int maxWidth) {
  if (metrics.horizontalAdvance(path) <= maxWidth) return path;
  const QChar sep = path.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
  QStringList parts = path.split(sep);
  // Without a folder between root and file name there is nothing to drop.
  if (parts.size() < 3) return metrics.elidedText(path, Qt::ElideMiddle, maxWidth);
  // parts: root ("" for an absolute path), folders..., file name.
  const QString ellipsis = QStringLiteral("...");
  for (int dropped = 1; dropped <= parts.size() - 2; ++dropped) {
    QStringList shown;
    shown << parts.first() << ellipsis;
    for (int i = 1 + dropped; i < parts.size(); ++i) shown << parts[i];
    const QString candidate = shown.join(sep);
    if (metrics.horizontalAdvance(candidate) <= maxWidth) return candidate;
  }
  const QString prefix = parts.first() + sep + ellipsis + sep;
  return prefix +
         metrics.elidedText(parts.last(), Qt::ElideMiddle, std::max(0, maxWidth - metrics.horizontalAdvance(prefix)));
}

QString PrintHeaderDateTime(const QDateTime& when) {
  if (!when.isValid()) return QString();
  return FormatDateTime(QStringLiteral("dddddd, tt"), QDateTimeToDateTime(when));
}

// Marks which diagrams a print job starts with: the named one, or all of them when named is null
// or only one exists. The marks of the others are cleared. False means there is nothing to choose
// from, and the marks stay as they were.
bool PresetChosenDiagrams(const TDiagramRoute* named) {
  if (InSubstantialDiagram()) return false;
  const bool one = Diagrams().Count() == 1;
  for (int i = 0; i < Diagrams().Count(); ++i) {
    TDiagramRoute* route = Diagrams().At(i);
    const bool chosen = one || !named || route == named;
    route->DgmState = uint8_t(chosen ? route->DgmState | kDgmStateChosen : route->DgmState & ~kDgmStateChosen);
  }
  return true;
}

bool AnyDiagramChosen() {
  for (int i = 0; i < Diagrams().Count(); ++i)
    if (Diagrams().At(i)->DgmState & kDgmStateChosen) return true;
  return false;
}

void CollectPrintDiagrams(std::vector<TDiagramRoute*>& routes, std::vector<PrintDiagramEntry>& entries) {
  routes.clear();
  entries.clear();
  for (int i = 0; i < Diagrams().Count(); ++i) {
    TDiagramRoute* route = Diagrams().At(i);
    // A route without a first intersection is left out; paging and its restore read that
    // intersection without a check.
    if (!(route->DgmState & kDgmStateChosen) || !route->FirstIntersect[0]) continue;
    PrintDiagramEntry e;
    e.PageCount = route->GetPageCount();
    e.CurrentPage = route->GetPage();
    for (IntersectionLink* x = route->FirstIntersect[0]; x; x = x->NextIntersect[0]) ++e.IntersectionCount;
    const DirectionIndex forbidden = route->ArterialParameters.ArterialWide.OneWayForbiddenDirection;
    e.RightBoundDrawn = forbidden != DIRight;
    e.LeftBoundDrawn = forbidden != DILeft;
    // Both lists grow together, because a sheet's Diagram index is used for either.
    routes.push_back(route);
    entries.push_back(e);
  }
}

namespace {

constexpr double kHeaderPoints = 9.0;

QFont printHeaderFont(int dpiY) {
  QFont font(QStringLiteral("Arial"));
  // Nine points at 600 dpi are 75 pixels. A pixel size ties the height to the density passed in,
  // and the floor of 1 keeps it valid for setPixelSize.
  font.setPixelSize(std::max(1, int(std::lround(kHeaderPoints * dpiY / 72.0))));
  return font;
}

void printDrawHeader(QPainter& painter, const DiagramPrintJob& job, const QSize& page, int dpiY) {
  const QFont font = printHeaderFont(dpiY);
  painter.save();
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QFontMetrics metrics(font, painter.device());
  // Along the edge the header runs on: the top edge, or the left edge upwards.
  const int along = job.Landscape ? page.height() : page.width();
  const QString when = PrintHeaderDateTime(job.When);
  // A blank's width in from the corners: a glyph's ink may reach past its
  // advance, and on a page printed to the edge the corner would cut it off.
  const int inset = metrics.horizontalAdvance(QLatin1Char(' '));
  // The path as the file system spells it, shortened so that it leaves the
  // date and time their room.
  const int gap = metrics.horizontalAdvance(QStringLiteral("    "));
  const int room =
      std::min(int(std::lround(0.7 * page.height())), along - 2 * inset - metrics.horizontalAdvance(when) - gap);
  const QString name = ShortenPathToWidth(QDir::toNativeSeparators(job.DocumentFileName), metrics, std::max(0, room));
  if (job.Landscape) {
    // From the bottom left corner, a quarter turn left makes x run up the page and y run to the
    // right, so the same rectangle serves both orientations.
    painter.translate(0, page.height());
    painter.rotate(-90);
  }
  const QRect line(inset, 0, along - 2 * inset, metrics.height());
  painter.drawText(line, Qt::AlignLeft | Qt::AlignTop, name);
  painter.drawText(line, Qt::AlignRight | Qt::AlignTop, when);
  painter.restore();
}

void printDrawScaleText(QPainter& painter, const QString& text, int x, int midY, int dpiY) {
  painter.save();
  const QFont font = printHeaderFont(dpiY);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QFontMetrics metrics(font, painter.device());
  // Turned a quarter left: the text runs upwards with its foot on the edge.
  painter.translate(x, midY);
  painter.rotate(-90);
  const int w = metrics.horizontalAdvance(text);
  // After the turn, negative y lies to the left of the edge, which keeps the text on the page. The
  // two spare pixels absorb the halving of an odd width.
  painter.drawText(QRect(-w / 2 - 1, -metrics.height(), w + 2, metrics.height()), Qt::AlignCenter, text);
  painter.restore();
}

void printOneSheet(QPainter& painter, TDiagramRoute& route, const DiagramPrintJob& job, const QSize& page, int dpiX,
                   int dpiY) {
  if (job.ShowHeader) printDrawHeader(painter, job, page, dpiY);
  double left = route.DiagramStatic.LeftMargin, top = route.CurrentPlanRecord().TopMargin;
  if (route.DiagramStatic.CenterDiagramOnPage) GetCenteringMargins(route, left, top);
  const double width = route.DiagramStatic.Width, height = route.CurrentPlanRecord().Height;
  // Both edges are rounded from inches and the last pixel is excluded: a left margin of 0.5 and a
  // width of 10 at 600 dpi cover the pixels 300 to 6299.
  const QRect area(QPoint(int(std::lround(left * dpiX)), int(std::lround(top * dpiY))),
                   QPoint(int(std::lround((width + left) * dpiX)) - 1, int(std::lround((height + top) * dpiY)) - 1));
  painter.fillRect(area, ColorFromTColor(Preferences().DiagramColors[DABackground]));
  const QString scale = PrintScaleText(route, job.ShowHorizontalScale, job.ShowVerticalScale);
  if (!scale.isEmpty())
    printDrawScaleText(painter, scale, page.width(), int(std::lround((height / 2 + top) * dpiY)), dpiY);
  // The flags tell the drawing code that it works for paper. They are swapped back after each
  // sheet, since the same route also serves the screen.
  route.DgmState = uint8_t((route.DgmState | kDgmStatePrinting) & ~kDgmStateScreenDrawing);
  {
    PainterCanvas canvas(&painter);
    DrawDiagram(route, canvas);
  }
  route.DgmState = uint8_t((route.DgmState | kDgmStateScreenDrawing) & ~kDgmStatePrinting);
}

// Puts back what paging a diagram for the printer changed.
struct PrintPagedDiagram {
  TDiagramRoute* Route = nullptr;
  float FirstDistance = 0;
  void remember(TDiagramRoute* route) {
    Route = route;
    FirstDistance = route->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance;
  }
  void restore() {
    if (!Route) return;
    Route->DgmState = uint8_t((Route->DgmState | kDgmStateScreenDrawing) & ~kDgmStatePrinting);
    auto& distance = Route->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance;
    // An exact comparison is enough, as the remembered value is a plain copy. Only a real
    // difference marks the layout as changed, and that must happen before the redraw below.
    if (distance != FirstDistance) {
      distance = FirstDistance;
      Route->DgmState |= kDgmStateLayoutChanged;
    }
    Route->RedrawDiagram();
    // Makes a second restore harmless: the sheet loop restores at each change of diagram, and once
    // more after the end.
    Route = nullptr;
  }
};

}  // namespace

int PrintDiagramSheets(QPagedPaintDevice& device, const DiagramPrintJob& job) {
  DocumentContext& doc = DocumentContext::instance();
  // Taken before any paging and written back after the last restore, so that neither leaves the
  // document marked as modified.
  const bool saved = doc.DocumentSaved;
  int printed = 0;
  PrintPagedDiagram paged;
  {
    QPainter painter;
    if (!job.Sheets.empty() && painter.begin(&device)) {
      const int dpiX = std::max(1, device.logicalDpiX()), dpiY = std::max(1, device.logicalDpiY());
      const QSize page(device.width(), device.height());
      for (const PrintSheet& sheet : job.Sheets) {
        if (sheet.Diagram < 0 || sheet.Diagram >= int(job.Routes.size())) continue;
        TDiagramRoute* route = job.Routes[size_t(sheet.Diagram)];
        // Consecutive sheets of one diagram share a single remembered state. Collated copies
        // return to a diagram later, and then it is remembered afresh.
        if (paged.Route != route) {
          paged.restore();
          paged.remember(route);
        }
        // A selection prints the page as it is shown, so the diagram is not moved at all.
        if (!job.Selection && route->GetPage() != sheet.Page) route->SetPage(sheet.Page, false);
        // The device starts on its first page; a new one is begun only between sheets, which
        // avoids a blank sheet at the end.
        if (printed > 0) device.newPage();
        printOneSheet(painter, *route, job, page, dpiX, dpiY);
        ++printed;
        // Progress is asked after the sheet is counted, so a stop keeps the finished sheet in the
        // result.
        if (job.Progress && !job.Progress->SheetDone()) break;
      }
      painter.end();
    }
  }
  paged.restore();
  // Printing pages a diagram only for the paper: the document is as it was.
  doc.DocumentSaved = saved;
  for (int i = 0; i < Diagrams().Count(); ++i)
    if (IDiagramWindow* window = Diagrams().At(i)->DiagramForm()) {
      Diagrams().At(i)->DgmState |= kDgmStateScreenDrawing;
      window->RedrawDiagram();
      window->UpdateWindow();
    }
  return printed;
}

// Returns the number of sheets, or -1 with error filled in. A run that ends early returns its
// smaller count, sets stopped and gives up the file.
int PrintDiagramsToPdf(const QString& fileName, const DiagramPrintJob& job, QString* error, bool* stopped,
                       const QPageSize& pageSize) {
  if (stopped) *stopped = false;
  if (job.Sheets.empty()) {
    if (error) *error = QStringLiteral("No diagram page to print.");
    return -1;
  }
  AtomicFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString());
    return -1;
  }
  int printed = 0;
  {
    // The writer lives in its own block so that it is gone before the file is committed or
    // cancelled.
    QPdfWriter pdf(&file);
    pdf.setCreator(QStringLiteral("Corvanta"));
    pdf.setTitle(QFileInfo(job.DocumentFileName).fileName());
    pdf.setResolution(600);
    pdf.setPageSize(pageSize);
    pdf.setPageOrientation(job.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // Without margins the device's width and height span the whole sheet, which the header and the
    // diagram margins are measured from.
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    printed = PrintDiagramSheets(pdf, job);
  }
  if (printed < int(job.Sheets.size())) {
    file.cancelWriting();
    if (stopped) *stopped = true;
    return printed;
  }
  if (!file.commit()) {
    if (error) *error = QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString());
    return -1;
  }
  return printed;
}
