#include "analysis/windows/ReportPrinting.h"

#include <QAbstractTextDocumentLayout>
#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextOption>
#include <QTextTable>
#include <algorithm>
#include <vector>

#include "diagram/ReportDocument.h"
#include "platform/AtomicFile.h"

namespace {

// Layout units of a document per inch (CSS pixels).
constexpr double kDocumentUnitsPerInch = 96;
// Laid out this wide, no table of a report is narrowed by the page.
constexpr double kUnboundedWidth = 1e6;

std::vector<QTextTable*> topLevelTables(QTextDocument& doc) {
  std::vector<QTextTable*> tables;
  for (QTextFrame* f : doc.rootFrame()->childFrames())
    if (auto* t = qobject_cast<QTextTable*>(f)) tables.push_back(t);
  return tables;
}

// The left edges of the table's columns and its right edge (columns + 1
// values), from the first row whose cells span one column each; empty when
// there is none.
std::vector<double> columnEdges(QTextDocument& doc, QTextTable& table) {
  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  for (int r = 0; r < table.rows(); ++r) {
    bool plain = true;
    for (int c = 0; c < table.columns() && plain; ++c) plain = table.cellAt(r, c).columnSpan() == 1;
    if (!plain) continue;
    std::vector<double> edges;
    const QRectF frame = layout->frameBoundingRect(&table);
    edges.push_back(frame.left());
    for (int c = 1; c < table.columns(); ++c)
      edges.push_back(layout->blockBoundingRect(table.cellAt(r, c).firstCursorPosition().block()).left());
    edges.push_back(frame.right());
    return edges;
  }
  return {};
}

// Bands of value columns [first, end) that fit Width beside the row labels.
std::vector<std::pair<int, int>> columnBands(const std::vector<double>& edges, double width) {
  std::vector<std::pair<int, int>> bands;
  const int columns = int(edges.size()) - 1;
  const double labels = edges[1] - edges[0];
  for (int s = 1; s < columns;) {
    int e = s + 1;  // at least one column a band, even one too wide
    while (e < columns && labels + edges[size_t(e + 1)] - edges[size_t(s)] <= width) ++e;
    bands.emplace_back(s, e);
    s = e;
  }
  return bands;
}

// Continues Table below itself: one copy a band, each keeping the row labels
// and its band's columns.
void splitTable(QTextDocument& doc, QTextTable* table, const std::vector<std::pair<int, int>>& bands) {
  QTextCursor whole(&doc);
  whole.setPosition(table->firstPosition() - 1);
  whole.setPosition(table->lastPosition() + 1, QTextCursor::KeepAnchor);
  const QTextDocumentFragment copy = whole.selection();
  const int columns = table->columns();
  std::vector<QTextTable*> parts{table};
  for (size_t b = 1; b < bands.size(); ++b) {
    QTextCursor after(&doc);
    after.setPosition(parts.back()->lastPosition() + 1);
    after.movePosition(QTextCursor::NextBlock);
    const int at = after.position();
    after.insertFragment(copy);
    QTextTable* inserted = nullptr;
    for (QTextTable* t : topLevelTables(doc))
      if (t->firstPosition() > at && (!inserted || t->firstPosition() < inserted->firstPosition())) inserted = t;
    if (!inserted || inserted->columns() != columns) return;  // the copy failed: print what there is
    parts.push_back(inserted);
  }
  for (size_t b = 0; b < bands.size(); ++b) {
    const auto [first, end] = bands[b];
    if (end < columns) parts[b]->removeColumns(end, columns - end);
    if (first > 1) parts[b]->removeColumns(1, first - 1);
  }
}

}  // namespace

std::unique_ptr<QTextDocument> ReportDocumentForPaper(const QTextDocument& Document, QSizeF PaperInches) {
  std::unique_ptr<QTextDocument> doc(Document.clone());
  // A browser keeps wide tables unwrapped and so its text; on paper the text
  // wraps at the page's width, or a long line runs off the edge. The tables'
  // cells keep their own no-wrap, and a table wider than the page is split
  // below.
  QTextOption wrapped = doc->defaultTextOption();
  wrapped.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  doc->setDefaultTextOption(wrapped);
  const double paperWidth = PaperInches.width() * kDocumentUnitsPerInch;
  doc->setPageSize(QSizeF(kUnboundedWidth, -1));
  const double margins = 2 * doc->rootFrame()->frameFormat().margin();
  double widest = paperWidth;
  for (QTextTable* t : topLevelTables(*doc))
    widest = std::max(widest, doc->documentLayout()->frameBoundingRect(t).width() + margins);
  const double width = std::min(widest, paperWidth / kMinReportPrintScale);
  // Largest tables first is not needed: each split only moves the tables after it.
  for (QTextTable* t : topLevelTables(*doc)) {
    if (doc->documentLayout()->frameBoundingRect(t).width() + margins <= width) continue;
    const std::vector<double> edges = columnEdges(*doc, *t);
    if (edges.size() < 3) continue;
    const std::vector<std::pair<int, int>> bands = columnBands(edges, width - margins);
    if (bands.size() > 1) splitTable(*doc, t, bands);
  }
  doc->setPageSize(QSizeF(width, width * PaperInches.height() / PaperInches.width()));
  return doc;
}

void PrintReportDocument(const QTextDocument& Document, QPagedPaintDevice& Printer) {
  const QSizeF paper = Printer.pageLayout().paintRect(QPageLayout::Inch).size();
  if (paper.isEmpty()) return;
  ReportDocumentForPaper(Document, paper)->print(&Printer);
}

bool PrintOrWriteFile(QPrinter& Printer, const std::function<void(QPagedPaintDevice&)>& Paint, QString* Error,
                      const ReportPrintProgress* Progress) {
  const QString name = Printer.outputFileName();
  if (name.isEmpty()) {
    Paint(Printer);
    return true;
  }
  // Printed to a file, Qt would write straight over the old one and not
  // notice a full disk.
  AtomicFile file(name);
  if (!file.open(QIODevice::WriteOnly)) {
    if (Error) *Error = QStringLiteral("Cannot write \"%1\": %2").arg(name, file.errorString());
    return false;
  }
  {
    QPdfWriter pdf(&file);
    pdf.setCreator(QStringLiteral("Corvanta"));
    pdf.setTitle(Printer.docName());
    pdf.setResolution(Printer.resolution());
    pdf.setPageLayout(Printer.pageLayout());
    Paint(pdf);
  }
  if (Progress && Progress->Cancelled()) {
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    if (Error) *Error = QStringLiteral("Cannot write \"%1\": %2").arg(name, file.errorString());
    return false;
  }
  return true;
}
