#include "diagram/ReportDocument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextFormat>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>

#include "diagram/DrawDiagram.h"
#include "diagram/ReportPictureHandler.h"
#include "platform/AtomicFile.h"
#include "platform/DateTime.h"

namespace {

// Layout units: 1/96 inch. Letter paper with 10 mm margins.
constexpr double kUnitsPerInch = 96.0;
constexpr double kPageWidth = 8.5 * kUnitsPerInch;
constexpr double kPageHeight = 11.0 * kUnitsPerInch;
constexpr double kMargin = 10.0 / 25.4 * kUnitsPerInch;
constexpr int kTextPixels = 12;  // 9 points
constexpr int kChromeGap = 6;

double reportMm(double v) { return v / 25.4 * kUnitsPerInch; }

// Block state of a block's paragraph or of the first cell of a table row.
constexpr int kTagRows = 4096;
int reportTag(int block, int row) { return block * kTagRows + std::min(row, kTagRows - 1); }

QString reportEsc(const QString& s) { return s.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); }

QString reportAlignAttr(Qt::Alignment a) {
  if (a & Qt::AlignHCenter) return QStringLiteral(" align=\"center\"");
  if (a & Qt::AlignRight) return QStringLiteral(" align=\"right\"");
  return QString();
}

QFont reportFont(int pixels, bool bold = false) {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// The picture of a block as pixels (a drawing at its own density).
QImage reportBlockImage(const ReportBlock& b) { return b.Drawing.IsEmpty() ? b.Picture : b.Drawing.ToImage(); }

QByteArray reportPngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Heights of the header and footer logos, layout units.
void reportLogoHeights(double& top, double& bottom) {
  double t = 0, b = 0;
  GetHeaderFooterMargins(t, b);
  top = t * kUnitsPerInch;
  bottom = b * kUnitsPerInch;
}

double reportHeaderHeight() {
  double top = 0, bottom = 0;
  reportLogoHeights(top, bottom);
  return top + kTextPixels + kChromeGap;
}

double reportFooterHeight() {
  double top = 0, bottom = 0;
  reportLogoHeights(top, bottom);
  return bottom + kTextPixels + kChromeGap;
}

QSizeF reportBodySize() {
  return QSizeF(kPageWidth - 2 * kMargin, kPageHeight - 2 * kMargin - reportHeaderHeight() - reportFooterHeight());
}

QString reportPageHeaderDate(const QDateTime& when) {
  const TDateTime t = QDateTimeToDateTime(when);
  return FormatDateTime(QStringLiteral("dddd, mmmm dd, yyyy"), t) + QStringLiteral(", ") +
         FormatDateTime(QStringLiteral("hh:mm:ss am/pm"), t);
}

void reportDrawLogos(QPainter& painter, bool header, double y) {
  for (int anchor = header ? 0 : 1; anchor < 6; anchor += 2) {
    HeaderFooterLogo logo;
    if (!ApplicableVisibleLogo(anchor, logo) || logo.Picture.isNull()) continue;
    const double w = logo.WidthInches * kUnitsPerInch, h = logo.HeightInches * kUnitsPerInch;
    const double left = kMargin, right = kPageWidth - kMargin;
    const double x = anchor < 2 ? left : anchor < 4 ? (left + right - w) / 2 : right - w;
    painter.drawImage(QRectF(x, y, w, h), logo.Picture);
  }
}

// Page `page` of `total` of the report, its body page `docPage` of doc.
void reportPaintPage(QPainter& painter, QTextDocument& doc, int docPage, int page, int total, const QString& footer,
                     const QDateTime& when) {
  double logoTop = 0, logoBottom = 0;
  reportLogoHeights(logoTop, logoBottom);
  const QSizeF body = doc.pageSize();
  painter.save();
  // Header: logos, then the date and time and the page number.
  reportDrawLogos(painter, true, kMargin);
  painter.setFont(reportFont(kTextPixels));
  painter.setPen(Qt::black);
  const QRectF headerLine(kMargin, kMargin + logoTop, kPageWidth - 2 * kMargin, kTextPixels + 4);
  painter.drawText(headerLine, Qt::AlignLeft | Qt::AlignTop, reportPageHeaderDate(when));
  painter.drawText(headerLine, Qt::AlignRight | Qt::AlignTop, QStringLiteral("%1 of %2").arg(page + 1).arg(total));
  // Footer: the footer text, then the logos.
  const double footerTop = kPageHeight - kMargin - reportFooterHeight() + kChromeGap;
  painter.drawText(QRectF(kMargin, footerTop, kPageWidth - 2 * kMargin, kTextPixels + 4), Qt::AlignLeft | Qt::AlignTop,
                   footer);
  reportDrawLogos(painter, false, footerTop + kTextPixels + 2);
  // Body.
  const double bodyTop = kMargin + reportHeaderHeight();
  // The body lies where the whole report puts it: the layout's pages are
  // multiples of the page height in 64ths of a unit, and the report's page
  // `page` is painted from `page` times the exact height; a section laid out
  // alone is shifted by the whole report's pages before its own.
  const double layoutHeight = std::round(body.height() * 64) / 64;
  const double shift = (page - docPage) * layoutHeight;
  painter.translate(kMargin, bodyTop - page * body.height() + shift);
  const QRectF clip(0, page * body.height() - shift, body.width(), body.height());
  painter.setClipRect(clip);
  doc.drawContents(&painter, clip);
  painter.restore();
}

void reportPaintPage(QPainter& painter, QTextDocument& doc, int page, int total, const QString& footer,
                     const QDateTime& when) {
  reportPaintPage(painter, doc, page, page, total, footer, when);
}

}  // namespace

void TReport::AddHeading(const QString& text, Qt::Alignment align) {
  ReportBlock b;
  b.Type = ReportBlock::Kind::Heading;
  b.Text = text;
  b.Bold = true;
  b.Align = align;
  b.Group = CurrentGroup;
  Blocks.push_back(std::move(b));
}

void TReport::AddLine(const QString& text, bool bold, Qt::Alignment align) {
  ReportBlock b;
  b.Type = ReportBlock::Kind::Line;
  b.Text = text;
  b.Bold = bold;
  b.Align = align;
  b.Group = CurrentGroup;
  Blocks.push_back(std::move(b));
}

void TReport::AddFields(std::vector<std::pair<QString, QString>> fields) {
  ReportBlock b;
  b.Type = ReportBlock::Kind::Fields;
  b.Fields = std::move(fields);
  b.Group = CurrentGroup;
  Blocks.push_back(std::move(b));
}

void TReport::AddTable(std::vector<std::vector<ReportTableCell>> rows, std::vector<double> widthsMm, int headingRows) {
  ReportBlock b;
  b.Type = ReportBlock::Kind::Table;
  b.Rows = std::move(rows);
  b.ColumnWidthsMm = std::move(widthsMm);
  b.HeadingRows = std::clamp(headingRows, 0, int(b.Rows.size()));
  b.Group = CurrentGroup;
  Blocks.push_back(std::move(b));
}

void TReport::AddPicture(const QImage& picture, double widthMm, double heightMm) {
  ReportBlock b;
  b.Type = ReportBlock::Kind::Picture;
  b.Picture = picture;
  b.PictureWidthMm = widthMm;
  b.PictureHeightMm = heightMm;
  b.Group = CurrentGroup;
  Blocks.push_back(std::move(b));
}

void TReport::KeepLastWithNext() {
  if (!Blocks.empty()) Blocks.back().KeepWithNext = true;
}

void TReport::AddPicture(const TReportDrawing& drawing, double widthMm, double heightMm) {
  ReportBlock b;
  b.Type = ReportBlock::Kind::Picture;
  b.Drawing = drawing;
  b.PictureWidthMm = widthMm;
  b.PictureHeightMm = heightMm;
  b.Group = CurrentGroup;
  Blocks.push_back(std::move(b));
}

void TReport::AddPageBreak() {
  ReportBlock b;
  b.Type = ReportBlock::Kind::PageBreak;
  Blocks.push_back(std::move(b));
}

namespace {

std::vector<const ReportBlock*> reportPointers(const std::vector<ReportBlock>& blocks) {
  std::vector<const ReportBlock*> v;
  v.reserve(blocks.size());
  for (const ReportBlock& b : blocks) v.push_back(&b);
  return v;
}

// The blocks as HTML; pictures as resources of the layout ("report:N") or
// embedded for a file of its own. Tagged, every paragraph and the first cell
// of every table row carry the block's index and the row as their block
// state (reportTag), so that the laid-out document can be measured block by
// block.
QString reportBlocksHtml(const std::vector<const ReportBlock*>& blocks, const QString& title, bool embedPictures,
                         bool tagged = false) {
  QString h;
  h += QStringLiteral(
           "<html><head><meta charset=\"utf-8\"><title>%1</title></head>"
           "<body style=\"font-family: Arial, 'Liberation Sans', sans-serif; font-size: %2px;\">\n")
           .arg(reportEsc(title))
           .arg(kTextPixels);
  bool breakNext = false;
  int picture = 0;
  for (size_t index = 0; index < blocks.size(); ++index) {
    const ReportBlock& b = *blocks[index];
    const QString brk = breakNext ? QStringLiteral("page-break-before: always; ") : QString();
    if (b.Type != ReportBlock::Kind::PageBreak) breakNext = false;
    auto state = [&](int row) {
      return tagged ? QStringLiteral("-qt-user-state: %1; ").arg(reportTag(int(index), row)) : QString();
    };
    // A cell's text, tagged in the first cell of each row.
    auto cellText = [&](const QString& html, int row, bool first, Qt::Alignment align = Qt::AlignLeft) {
      if (!tagged || !first) return html;
      return QStringLiteral("<div%1 style=\"%2\">%3</div>").arg(reportAlignAttr(align), state(row), html);
    };
    switch (b.Type) {
      case ReportBlock::Kind::PageBreak:
        breakNext = true;
        break;
      case ReportBlock::Kind::Heading:
        h += QStringLiteral("<p%1 style=\"%2%3font-size: 16px; margin-top: 8px;\"><b>%4</b></p>\n")
                 .arg(reportAlignAttr(b.Align), brk, state(0), reportEsc(b.Text));
        break;
      case ReportBlock::Kind::Line:
        h += QStringLiteral("<p%1 style=\"%2%3\">%4</p>\n")
                 .arg(reportAlignAttr(b.Align), brk, state(0),
                      b.Bold ? QStringLiteral("<b>") + reportEsc(b.Text) + "</b>" : reportEsc(b.Text));
        break;
      case ReportBlock::Kind::Fields: {
        h += QStringLiteral("<table style=\"%1\" cellspacing=\"0\" cellpadding=\"1\">\n").arg(brk);
        int row = 0;
        for (const auto& [label, value] : b.Fields) {
          h += QStringLiteral("<tr><td>%1</td><td>&nbsp;&nbsp;%2</td></tr>\n")
                   .arg(cellText(reportEsc(label), row, true), reportEsc(value));
          ++row;
        }
        h += QStringLiteral("</table>\n");
        break;
      }
      case ReportBlock::Kind::Table: {
        h += QStringLiteral(
                 "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                 "style=\"%1border-collapse: collapse; margin-top: 4px;\">\n")
                 .arg(brk);
        int r = 0;
        // Heading rows the layout repeats on each page the table continues on.
        const int headingRows = std::clamp(b.HeadingRows, 0, int(b.Rows.size()));
        if (headingRows > 0) h += QStringLiteral("<thead>");
        for (const auto& row : b.Rows) {
          if (headingRows > 0 && r == headingRows) h += QStringLiteral("</thead><tbody>");
          h += QStringLiteral("<tr>");
          for (size_t c = 0; c < row.size(); ++c) {
            const ReportTableCell& cell = row[c];
            QString width;
            if (c < b.ColumnWidthsMm.size())
              width = QStringLiteral(" width=\"%1\"").arg(int(std::lround(reportMm(b.ColumnWidthsMm[c]))));
            h += QStringLiteral("<td%1%2>%3</td>")
                     .arg(width, reportAlignAttr(cell.Align),
                          cellText(
                              cell.Bold ? QStringLiteral("<b>") + reportEsc(cell.Text) + "</b>" : reportEsc(cell.Text),
                              r, c == 0, cell.Align));
          }
          h += QStringLiteral("</tr>\n");
          ++r;
        }
        if (headingRows > 0) h += r > headingRows ? QStringLiteral("</tbody>") : QStringLiteral("</thead>");
        h += QStringLiteral("</table>\n");
        break;
      }
      case ReportBlock::Kind::Picture: {
        const QString src = embedPictures ? QStringLiteral("data:image/png;base64,") +
                                                QString::fromLatin1(reportPngBytes(reportBlockImage(b)).toBase64())
                                          : QStringLiteral("report:%1").arg(picture);
        ++picture;
        h += QStringLiteral("<p align=\"center\" style=\"%1%2\"><img src=\"%3\" width=\"%4\" height=\"%5\"></p>\n")
                 .arg(brk, state(0), src)
                 .arg(int(std::lround(reportMm(b.PictureWidthMm))))
                 .arg(int(std::lround(reportMm(b.PictureHeightMm))));
        break;
      }
    }
  }
  h += QStringLiteral("</body></html>\n");
  return h;
}

QString reportCsvField(const QString& s) {
  if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n'))) return s;
  QString q = s;
  q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

}  // namespace

QString TReport::ToHtml() const { return reportBlocksHtml(reportPointers(Blocks), Title, true); }

QString TReport::ToPlainText() const {
  QString t;
  for (const ReportBlock& b : Blocks) {
    switch (b.Type) {
      case ReportBlock::Kind::PageBreak:
        t += QLatin1Char('\f');
        break;
      case ReportBlock::Kind::Heading:
      case ReportBlock::Kind::Line:
        t += b.Text + QLatin1Char('\n');
        break;
      case ReportBlock::Kind::Fields:
        for (const auto& [label, value] : b.Fields) t += label + QLatin1Char(' ') + value + QLatin1Char('\n');
        break;
      case ReportBlock::Kind::Table: {
        // Columns padded to their widest cell.
        std::vector<int> widths;
        for (const auto& row : b.Rows)
          for (size_t c = 0; c < row.size(); ++c) {
            if (widths.size() <= c) widths.resize(c + 1, 0);
            widths[c] = std::max(widths[c], int(row[c].Text.size()));
          }
        for (const auto& row : b.Rows) {
          QString line;
          for (size_t c = 0; c < row.size(); ++c) {
            const QString& s = row[c].Text;
            line += (row[c].Align & Qt::AlignRight) ? s.rightJustified(widths[c]) : s.leftJustified(widths[c]);
            if (c + 1 < row.size()) line += QStringLiteral("  ");
          }
          while (line.endsWith(QLatin1Char(' '))) line.chop(1);
          t += line + QLatin1Char('\n');
        }
        break;
      }
      case ReportBlock::Kind::Picture:
        break;
    }
  }
  return t;
}

QString TReport::ToCsv() const {
  QString t;
  for (const ReportBlock& b : Blocks) {
    const QString group = reportCsvField(b.Group);
    switch (b.Type) {
      case ReportBlock::Kind::Heading:
      case ReportBlock::Kind::Line:
        t += group + QLatin1Char(',') + reportCsvField(b.Text) + QLatin1Char('\n');
        break;
      case ReportBlock::Kind::Fields:
        for (const auto& [label, value] : b.Fields)
          t += group + QLatin1Char(',') + reportCsvField(label) + QLatin1Char(',') + reportCsvField(value) +
               QLatin1Char('\n');
        break;
      case ReportBlock::Kind::Table:
        for (const auto& row : b.Rows) {
          t += group;
          for (const ReportTableCell& cell : row) t += QLatin1Char(',') + reportCsvField(cell.Text);
          t += QLatin1Char('\n');
        }
        break;
      default:
        break;
    }
  }
  return t;
}

namespace {

// Where a laid-out block lies, layout units from the top of the first page.
struct ReportPlacement {
  double Top = -1, Bottom = -1;
  struct Row {
    double Top = -1, Bottom = -1;
  };
  std::vector<Row> Rows;  // a table's rows
  bool placed() const { return Top >= 0; }
};

// The layout of blocks. Drawings are painted as vectors by the picture
// handler; only with drawingImages do they get images of their own as well
// (for the writers that take the document's images), which the layout and
// the painting never need.
void reportLayoutHtml(QTextDocument& document, const std::vector<const ReportBlock*>& blocks, const QString& title,
                      bool drawingImages) {
  document.setDefaultFont(reportFont(kTextPixels));
  document.setDocumentMargin(0);
  int picture = 0;
  auto* drawings = new TReportPictureHandler(&document);
  for (const ReportBlock* b : blocks)
    if (b->Type == ReportBlock::Kind::Picture) {
      const QString name = QStringLiteral("report:%1").arg(picture++);
      if (b->Drawing.IsEmpty() || drawingImages)
        document.addResource(QTextDocument::ImageResource, QUrl(name), reportBlockImage(*b));
      if (!b->Drawing.IsEmpty()) drawings->Drawings.insert(name, b->Drawing);
    }
  document.documentLayout()->registerHandler(QTextFormat::ImageObject, drawings);
  // No layout while the text goes in (the default page size lays it all out
  // at no width); the page size lays it out afresh, as far as it is asked for.
  document.setPageSize(QSizeF(0, 0));
  document.setHtml(reportBlocksHtml(blocks, title, false, true));
  document.setPageSize(reportBodySize());
}

// The places of the blocks and table rows of a tagged layout, found in the
// order of the blocks as they are asked for: the document is laid out only
// as far as the blocks asked for (its layout goes on lazily).
class ReportPlacer {
 public:
  ReportPlacer(QTextDocument& document, size_t count)
      : layout_(document.documentLayout()), places_(count), block_(document.begin()) {}
  const ReportPlacement& operator[](size_t index) {
    placeUpTo(index);
    return places_[index];
  }

 private:
  static void extend(double& top, double& bottom, const QRectF& r) {
    top = top < 0 ? r.top() : std::min(top, r.top());
    bottom = std::max(bottom, r.bottom());
  }
  // The lines of a block, without the margins around them.
  QRectF linesRect(const QTextBlock& block) const {
    const QRectF r = layout_->blockBoundingRect(block);
    const QTextLayout* lines = block.layout();
    if (!lines || lines->lineCount() == 0) return r;
    const QTextLine first = lines->lineAt(0), last = lines->lineAt(lines->lineCount() - 1);
    return QRectF(r.left(), r.top() + first.y(), r.width(), last.y() + last.height() - first.y());
  }
  // Places every tagged block up to index (the tags grow down the document).
  void placeUpTo(size_t index) {
    for (; block_.isValid(); block_ = block_.next()) {
      const int state = block_.userState();
      if (state < 0) continue;
      const size_t tagged = size_t(state / kTagRows);
      if (tagged > index) return;
      const int row = state % kTagRows;
      if (tagged >= places_.size()) continue;
      ReportPlacement& place = places_[tagged];
      QTextCursor cursor(block_);
      QTextTable* table = cursor.currentTable();
      if (!table) {
        extend(place.Top, place.Bottom, linesRect(block_));
        continue;
      }
      if (int(place.Rows.size()) <= row) place.Rows.resize(size_t(row) + 1);
      ReportPlacement::Row& r = place.Rows[size_t(row)];
      const int tableRow = table->cellAt(cursor).row();
      for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell cell = table->cellAt(tableRow, c);
        if (!cell.isValid()) continue;
        for (QTextBlock b = cell.firstCursorPosition().block(); b.isValid(); b = b.next()) {
          extend(r.Top, r.Bottom, linesRect(b));
          if (b.position() + b.length() > cell.lastCursorPosition().position()) break;
        }
      }
      extend(place.Top, place.Bottom, QRectF(0, r.Top, 1, r.Bottom - r.Top));
    }
  }

  QAbstractTextDocumentLayout* layout_;
  std::vector<ReportPlacement> places_;
  QTextBlock block_;  // the next block to place
};

}  // namespace

struct ReportSection {
  size_t First = 0, End = 0;  // its blocks in the paginated list
  int FirstPage = 0;          // the report's page of its first page
  int Pages = 0;
};

struct TReportPagination {
  std::vector<ReportBlock> Blocks;  // with the page breaks and table cuts pagination put in
  std::vector<ReportSection> Sections;
  int PageCount = 1;
  bool Cancelled = false;  // a ReportPrintProgress stopped it
};

namespace {

// Whether a block shows in the layout (an empty table does not).
bool reportPlaceable(const ReportBlock& b) {
  switch (b.Type) {
    case ReportBlock::Kind::PageBreak:
      return false;
    case ReportBlock::Kind::Fields:
      return !b.Fields.empty();
    case ReportBlock::Kind::Table:
      return !b.Rows.empty();
    default:
      return true;
  }
}

// Blocks a pagination pass lays out at first, before it knows how many a
// page holds, and the fewest it lays out.
constexpr size_t kReportPaginationWindow = 48;
constexpr size_t kReportPaginationLeastWindow = 8;

ReportBlock reportPageBreak() {
  ReportBlock b;
  b.Type = ReportBlock::Kind::PageBreak;
  return b;
}

// A run of blocks that starts on a page of its own (after a page break, or at
// the report's start). It is laid out alone, after stand-ins of the block
// before its break, one a page: its first block then meets a block of the
// same form before the break (their margins meet as in the whole report),
// and it starts on a page whose place is the whole report's page's to a
// 64th of a unit (the layout rounds positions to those), so that each page
// is laid out and painted with its own section only, as the whole report
// would have it.
// A block of the form of b that fits on one page: a table's or field list's
// last row, a line or heading of one word, the picture itself.
ReportBlock reportStandIn(const ReportBlock& b) {
  ReportBlock s;
  s.Type = b.Type;
  s.Bold = b.Bold;
  s.Align = b.Align;
  switch (b.Type) {
    case ReportBlock::Kind::Heading:
    case ReportBlock::Kind::Line:
      s.Text = QStringLiteral("x");
      break;
    case ReportBlock::Kind::Fields:
      if (!b.Fields.empty()) s.Fields.push_back(b.Fields.back());
      break;
    case ReportBlock::Kind::Table:
      if (!b.Rows.empty()) s.Rows.push_back(b.Rows.back());
      s.ColumnWidthsMm = b.ColumnWidthsMm;
      break;
    case ReportBlock::Kind::Picture:
      s.Picture = b.Picture;
      s.Drawing = b.Drawing;
      s.PictureWidthMm = b.PictureWidthMm;
      s.PictureHeightMm = std::min(b.PictureHeightMm, 100.0);
      break;
    case ReportBlock::Kind::PageBreak:
      break;
  }
  return s;
}

// Positions repeat every 64 pages (a page's height is a whole number of
// 64ths of a unit).
constexpr int kReportPagePeriod = 64;

// What the layout of a section holds: stand-ins of the block before its
// break, each with a break after it, the section, and after it a break and
// the next section's first block (whose page tells where the section ends).
struct ReportSectionLayout {
  std::vector<const ReportBlock*> Blocks;
  size_t Offset = 0;  // index of the section's first block
  size_t Count = 0;   // the section's blocks
  int FirstPage = 0;  // the layout's page of the section's first page
  bool Next = false;  // the next section's first block is laid out after it
};

// standIn: nullptr at the report's start (or a stand-in of the block before
// the section); page: the report's page the section starts on.
ReportSectionLayout reportSectionBlocks(const ReportBlock* standIn, bool breakBefore, int page,
                                        const std::vector<ReportBlock>& section, size_t first, size_t end,
                                        const ReportBlock* next, const ReportBlock& pageBreak) {
  ReportSectionLayout l;
  if (standIn) {
    // Only the page before the section's needs the stand-in; the pages
    // before that need only be there, each with a word on it.
    static const ReportBlock filler = reportStandIn(ReportBlock());
    const int count = (page + kReportPagePeriod - 1) % kReportPagePeriod + 1;
    for (int k = 0; k < count; ++k) {
      l.Blocks.push_back(k + 1 < count ? &filler : standIn);
      l.Blocks.push_back(&pageBreak);
    }
    l.FirstPage = count;
  } else if (breakBefore) {
    l.Blocks.push_back(&pageBreak);
  }
  l.Offset = l.Blocks.size();
  for (size_t i = first; i < end; ++i) l.Blocks.push_back(&section[i]);
  l.Count = end - first;
  if (next) {
    l.Blocks.push_back(&pageBreak);
    l.Blocks.push_back(next);
    l.Next = true;
  }
  return l;
}

// Pages of a laid-out section: the page of its first block (the layout's
// pages before it hold the stand-ins) and how many it covers.
void reportSectionPages(QTextDocument& document, const ReportSectionLayout& l, ReportPlacer& places,
                        double pageHeight, int& firstPage, int& pages) {
  auto pageOf = [&](double top) { return int(std::floor((top + 0.5) / pageHeight)); };
  firstPage = -1;
  for (size_t k = l.Offset; k < l.Offset + l.Count && firstPage < 0; ++k)
    if (places[k].placed()) firstPage = pageOf(places[k].Top);
  if (firstPage < 0) {
    pages = 0;
    firstPage = 0;
    return;
  }
  const size_t nextIndex = l.Blocks.size() - 1;
  if (l.Next && places[nextIndex].placed())
    pages = pageOf(places[nextIndex].Top) - firstPage;
  else
    pages = std::max(1, document.pageCount()) - firstPage;
  pages = std::max(pages, 0);
}

// Page breaks put into the blocks until no page ends with a block that is
// kept with the next one and no page end cuts a table row that fits on one
// page. The report is taken section by section (a page break starts a new
// page whatever precedes it); in a section one fault is mended per pass, the
// first down the pages.
TReportPagination reportPaginated(const std::vector<ReportBlock>& source, const QString& title) {
  const bool wholeSections = ReportPaginationLaysOutWholeSections;
  TReportPagination out;
  const double pageHeight = reportBodySize().height();
  // The layout keeps positions in 1/64 of a unit: a line moved to a page's
  // top may lie that much above it, and a row may end that much below its page.
  auto pageOf = [&](double top) { return int(std::floor((top + 0.5) / pageHeight)); };
  auto pageOfBottom = [&](double bottom) { return int(std::floor((bottom - 0.5) / pageHeight)); };
  const ReportBlock pageBreak = reportPageBreak();
  const size_t n = source.size();
  // anchorFrom[k]: a block at k or later shows and is not kept with the next,
  // so a run of kept blocks that reaches a section's end ends on a later page.
  std::vector<char> anchorFrom(n + 1, 0);
  for (size_t k = n; k-- > 0;)
    anchorFrom[k] = anchorFrom[k + 1] || (reportPlaceable(source[k]) && !source[k].KeepWithNext);
  int page = 0;
  size_t window = kReportPaginationWindow;  // blocks a pass lays out
  ReportBlock standIn;  // of the last block of the sections done
  bool haveBefore = false;
  ReportPrintProgress* progress = ReportPrintProgress::Current();
  size_t i = 0;
  while (i < n) {
    if (progress && !progress->Step(int(500 * i / n), 1000)) {
      out.Cancelled = true;
      return out;
    }
    const size_t startOfBreaks = i;
    while (i < n && source[i].Type == ReportBlock::Kind::PageBreak) ++i;
    if (i == n) break;
    const bool breakBefore = i > startOfBreaks || haveBefore;
    size_t end = i;
    while (end < n && source[end].Type != ReportBlock::Kind::PageBreak) ++end;
    const ReportBlock* next = nullptr;
    for (size_t k = end; k < n && !next; ++k)
      if (reportPlaceable(source[k])) next = &source[k];
    std::vector<ReportBlock> blocks(source.begin() + std::ptrdiff_t(i), source.begin() + std::ptrdiff_t(end));
    // Blocks before `from` are done: blocks[from - 1] is a break a mend put
    // in, after which nothing before it can change. A pass lays out from
    // there a window of blocks, about two pages' worth (as many as the last
    // page end moved past, twice), widened while it holds no fault; so each
    // page is laid out about twice whatever the section's length.
    int firstPage = 0, pages = 0;
    size_t from = 0;
    int fromPage = page;  // the report's page of blocks[from]
    ReportBlock front;    // stand-in of blocks[from - 2]
    if (wholeSections) window = std::numeric_limits<size_t>::max();
    for (int pass = 0; pass < 100000; ++pass) {
      const size_t stop = blocks.size() - from <= window ? blocks.size() : from + window;
      const bool whole = stop == blocks.size();
      const ReportBlock* frontBlock = from > 0 ? &front : haveBefore ? &standIn : nullptr;
      const ReportSectionLayout l = reportSectionBlocks(frontBlock, from > 0 || breakBefore, fromPage, blocks, from,
                                                        stop, whole ? next : nullptr, pageBreak);
      QTextDocument document;
      reportLayoutHtml(document, l.Blocks, title, false);
      ReportPlacer all(document, l.Blocks.size());
      const auto places = [&](size_t k) -> const ReportPlacement& { return all[l.Offset + k - from]; };
      // Whether block k already opens its page (nothing of the page before it).
      auto opensPage = [&](size_t k) {
        for (size_t m = k; m-- > from;) {
          if (blocks[m].Type == ReportBlock::Kind::PageBreak) return true;
          if (places(m).placed()) return pageOfBottom(places(m).Bottom) < pageOf(places(k).Top);
        }
        return true;
      };
      double faultAt = -1;
      size_t faultBlock = 0;
      int faultRow = -1;  // -1: break before the block; else split the table before that row
      auto note = [&](double y, size_t block, int row) {
        if (faultAt < 0 || y < faultAt) {
          faultAt = y;
          faultBlock = block;
          faultRow = row;
        }
      };
      for (size_t k = from; k < stop; ++k) {
        if (!places(k).placed()) continue;
        // Every fault a block shows lies at or below its top: past the first
        // fault found nothing is to be looked at (or laid out).
        if (faultAt >= 0 && places(k).Top > faultAt) break;
        // A run of blocks kept with the next one starts on the page of the
        // block that ends it.
        // A kept block left out of the layout (an empty line) before it
        // does not end the run.
        auto runStart = [&](size_t k) {
          for (size_t m = k; m-- > from;) {
            if (blocks[m].Type == ReportBlock::Kind::PageBreak) return true;
            if (places(m).placed()) return !blocks[m].KeepWithNext;
            if (!blocks[m].KeepWithNext) return true;
          }
          return true;
        };
        if (blocks[k].KeepWithNext && runStart(k)) {
          size_t j = k;
          while (j < stop && (blocks[j].KeepWithNext || !places(j).placed())) ++j;
          if (j == stop && !whole) break;  // the run's end lies past the window
          const bool endsLater = j < stop ? pageOf(places(j).Top) != pageOf(places(k).Top) : anchorFrom[end] != 0;
          if (endsLater && !opensPage(k)) note(places(k).Top, k, -1);
        }
        // A picture that fits on a page is not cut by a page end: it goes
        // to the next page whole, with the run of blocks kept with it.
        if (blocks[k].Type == ReportBlock::Kind::Picture && places(k).Bottom - places(k).Top <= pageHeight &&
            pageOf(places(k).Top) != pageOfBottom(places(k).Bottom) && !opensPage(k)) {
          size_t head = k;
          while (head > from && blocks[head - 1].KeepWithNext && blocks[head - 1].Type != ReportBlock::Kind::PageBreak)
            --head;
          note(places(k).Top, head < k && !opensPage(head) ? head : k, -1);
        }
        const auto& rows = places(k).Rows;
        // Rows a table repeats where it continues are not cut from it.
        const size_t headingRows = size_t(std::max(0, blocks[k].HeadingRows));
        for (size_t r = 0; r < rows.size(); ++r) {
          if (rows[r].Top < 0 || rows[r].Bottom - rows[r].Top > pageHeight) continue;
          if (pageOf(rows[r].Top) == pageOfBottom(rows[r].Bottom)) continue;
          if (r <= headingRows) {
            if (!opensPage(k)) note(rows[0].Top >= 0 ? rows[0].Top : rows[r].Top, k, -1);
          } else {
            note(rows[r].Top, k, int(r));
          }
        }
      }
      if (faultAt < 0) {
        if (!whole) {
          window *= 2;
          continue;
        }
        reportSectionPages(document, l, all, pageHeight, firstPage, pages);
        // The pages before this pass's are the section's too.
        if (from > 0) pages += fromPage - page + firstPage - l.FirstPage;
        break;
      }
      // A mend that moves no block before it lets the next pass start after
      // it; one that may (a run of kept blocks before the fault now ends on
      // a later page) lays out from where this pass did.
      bool settled = false;
      const size_t passFrom = from;
      // The page after the last page of what precedes the new break (the
      // break before faultBlock, or after its head).
      auto pageAfter = [&](size_t last) {
        for (size_t k = last + 1; k-- > from;)
          if (places(k).placed()) return fromPage + pageOfBottom(places(k).Bottom) - l.FirstPage + 1;
        return fromPage + 1;
      };
      if (faultRow < 0) {
        settled = !wholeSections && !blocks[faultBlock - 1].KeepWithNext;
        if (settled) fromPage = pageAfter(faultBlock - 1);
        blocks.insert(blocks.begin() + std::ptrdiff_t(faultBlock), pageBreak);
        if (settled) {
          from = faultBlock + 1;
          front = reportStandIn(blocks[from - 2]);
        }
      } else {
        // The rows from the cut on continue as a table of their own on the next page.
        ReportBlock rest = blocks[faultBlock];
        ReportBlock& head = blocks[faultBlock];
        settled = !wholeSections && !head.KeepWithNext;
        // The rest starts on the page after the one the cut row starts on
        // (not after the whole table's end).
        if (settled) fromPage += pageOf(places(faultBlock).Rows[size_t(faultRow)].Top) - l.FirstPage + 1;
        if (head.Type == ReportBlock::Kind::Fields) {
          rest.Fields.erase(rest.Fields.begin(), rest.Fields.begin() + faultRow);
          head.Fields.resize(size_t(faultRow));
        } else {
          // The continued table opens with the heading rows again.
          const int headingRows = std::clamp(head.HeadingRows, 0, faultRow);
          rest.Rows.erase(rest.Rows.begin() + headingRows, rest.Rows.begin() + faultRow);
          head.Rows.resize(size_t(faultRow));
        }
        head.KeepWithNext = false;
        blocks.insert(blocks.begin() + std::ptrdiff_t(faultBlock) + 1, {pageBreak, std::move(rest)});
        if (settled) {
          from = faultBlock + 2;
          front = reportStandIn(blocks[from - 2]);
        }
      }
      if (settled) window = std::max(kReportPaginationLeastWindow, 2 * (from - passFrom));
    }
    if (breakBefore) out.Blocks.push_back(pageBreak);
    ReportSection section;
    section.First = out.Blocks.size();
    section.End = section.First + blocks.size();
    section.FirstPage = page;
    section.Pages = pages;
    out.Sections.push_back(section);
    page += pages;
    standIn = reportStandIn(blocks.back());
    haveBefore = true;
    for (ReportBlock& b : blocks) out.Blocks.push_back(std::move(b));
    i = end;
  }
  out.PageCount = std::max(1, page);
  return out;
}

// Lays out a section of the paginated report; firstPage is the layout's page
// of its first page.
void reportLayoutSection(QTextDocument& document, const TReportPagination& p, size_t s, const QString& title,
                         int& firstPage) {
  const ReportSection& section = p.Sections[s];
  const ReportBlock pageBreak = reportPageBreak();
  std::optional<ReportBlock> standIn;
  for (size_t k = section.First; k-- > 0 && !standIn;)
    if (p.Blocks[k].Type != ReportBlock::Kind::PageBreak) standIn = reportStandIn(p.Blocks[k]);
  const bool breakBefore = section.First > 0;
  const ReportSectionLayout l = reportSectionBlocks(standIn ? &*standIn : nullptr, breakBefore, section.FirstPage,
                                                    p.Blocks, section.First, section.End, nullptr, pageBreak);
  reportLayoutHtml(document, l.Blocks, title, false);
  int pages = 0;
  ReportPlacer places(document, l.Blocks.size());
  reportSectionPages(document, l, places, reportBodySize().height(), firstPage, pages);
}

// Paints the report's pages in order, each section laid out once, while
// paint(page) says to go on; drawing of one section at a time is held.
template <class PaintPage>
void reportPaintPages(const TReportPagination& p, const QString& title, int firstWanted, int lastWanted,
                      PaintPage paint) {
  if (p.Sections.empty()) {
    // An empty report prints one page with its header and footer.
    if (firstWanted <= 0 && lastWanted >= 0) {
      QTextDocument document;
      reportLayoutHtml(document, {}, title, false);
      paint(document, 0, 0);
    }
    return;
  }
  for (size_t s = 0; s < p.Sections.size(); ++s) {
    const ReportSection& section = p.Sections[s];
    if (section.Pages <= 0 || section.FirstPage + section.Pages <= firstWanted) continue;
    if (section.FirstPage > lastWanted) break;
    QTextDocument document;
    int firstPage = 0;
    reportLayoutSection(document, p, s, title, firstPage);
    for (int q = 0; q < section.Pages; ++q) {
      const int page = section.FirstPage + q;
      if (page < firstWanted) continue;
      if (page > lastWanted) return;
      if (!paint(document, firstPage + q, page)) return;
    }
  }
}

}  // namespace

bool ReportPaginationLaysOutWholeSections = false;

namespace {
ReportPrintProgress* g_reportProgress = nullptr;
}  // namespace

ReportPrintProgress::ReportPrintProgress() : previous_(g_reportProgress) { g_reportProgress = this; }

ReportPrintProgress::~ReportPrintProgress() { g_reportProgress = previous_; }

ReportPrintProgress* ReportPrintProgress::Current() { return g_reportProgress; }

bool ReportPrintProgress::Step(int done, int total) {
  if (!cancelled_ && !OnStep(done, total)) cancelled_ = true;
  return !cancelled_;
}

// What the pages depend on: the blocks as laid out and the height of a
// page's body (the header and footer logos take from it).
QByteArray TReport::paginationKey() const {
  QCryptographicHash h(QCryptographicHash::Sha1);
  auto add = [&h](const void* data, qsizetype size) { h.addData(QByteArrayView(static_cast<const char*>(data), size)); };
  auto addText = [&](const QString& t) {
    const qsizetype n = t.size();
    add(&n, sizeof n);
    add(t.constData(), n * qsizetype(sizeof(QChar)));
  };
  const double body = reportBodySize().height();
  add(&body, sizeof body);
  add(&ReportPaginationLaysOutWholeSections, sizeof ReportPaginationLaysOutWholeSections);
  for (const ReportBlock& b : Blocks) {
    const int head[] = {int(b.Type), int(b.Bold), int(b.Align), int(b.KeepWithNext)};
    add(head, sizeof head);
    addText(b.Text);
    for (const auto& [label, value] : b.Fields) {
      addText(label);
      addText(value);
    }
    for (const auto& row : b.Rows) {
      const qsizetype cells = qsizetype(row.size());
      add(&cells, sizeof cells);
      for (const ReportTableCell& c : row) {
        addText(c.Text);
        const int style[] = {int(c.Bold), int(c.Align)};
        add(style, sizeof style);
      }
    }
    add(b.ColumnWidthsMm.data(), qsizetype(b.ColumnWidthsMm.size() * sizeof(double)));
    add(&b.HeadingRows, sizeof b.HeadingRows);
    const double size[] = {b.PictureWidthMm, b.PictureHeightMm};
    add(size, sizeof size);
    const qint64 picture[] = {b.Picture.cacheKey(), b.Drawing.Size().width(), b.Drawing.Size().height(),
                              b.Drawing.DotsPerInch(), b.Drawing.size()};
    add(picture, sizeof picture);
    add(b.Drawing.data(), qsizetype(b.Drawing.size()));
  }
  return h.result();
}

// The pages of the blocks, made again only when what they depend on changed
// (a print after the page count, a second export).
std::shared_ptr<const TReportPagination> TReport::paginated() const {
  QByteArray key = paginationKey();
  if (pages_ && key == pagesKey_) return pages_;
  auto pages = std::make_shared<TReportPagination>(reportPaginated(Blocks, Title));
  if (pages->Cancelled) return pages;
  pages_ = pages;
  pagesKey_ = std::move(key);
  return pages;
}

void TReport::Layout(QTextDocument& document) const {
  reportLayoutHtml(document, reportPointers(paginated()->Blocks), Title, true);
}

int TReport::PageCount() const { return paginated()->PageCount; }

int TReport::Print(QPagedPaintDevice& device, int fromPage, int toPage) const {
  const std::shared_ptr<const TReportPagination> paginated = this->paginated();
  const TReportPagination& pages = *paginated;
  if (pages.Cancelled) return 0;
  const int total = pages.PageCount;
  // 0 for either end is the report's own end; a range beyond the report is
  // cut to it.
  const int first = fromPage > 0 ? std::min(fromPage, std::max(1, total)) - 1 : 0;
  const int last = toPage > 0 ? std::min(toPage, std::max(1, total)) - 1 : std::max(0, total - 1);
  if (last < first) return 0;
  const int wanted = last - first + 1;
  device.setPageSize(QPageSize(QPageSize::Letter));
  device.setPageOrientation(QPageLayout::Portrait);
  device.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter;
  if (!painter.begin(&device)) return 0;
  const QDateTime when = QDateTime::currentDateTime();
  const double sx = device.logicalDpiX() / kUnitsPerInch, sy = device.logicalDpiY() / kUnitsPerInch;
  int printed = 0;
  ReportPrintProgress* progress = ReportPrintProgress::Current();
  reportPaintPages(pages, Title, first, last, [&](QTextDocument& doc, int docPage, int page) {
    if (progress && !progress->Step(500 + 500 * printed / wanted, 1000)) return false;
    if (printed > 0 && !device.newPage()) return false;
    painter.save();
    painter.scale(sx, sy);
    reportPaintPage(painter, doc, docPage, page, total, FooterText, when);
    painter.restore();
    ++printed;
    return true;
  });
  if (progress && printed == wanted) progress->Step(1000, 1000);
  painter.end();
  return printed;
}

// ---------------------------------------------------------------------------

TReportDrawing::TReportDrawing(QSize size, int dotsPerInch) : size_(size), dpi_(std::max(1, dotsPerInch)) {}

int TReportDrawing::metric(PaintDeviceMetric m) const {
  switch (m) {
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
      return dpi_;
    case PdmWidth:
      return size_.width();
    case PdmHeight:
      return size_.height();
    default:
      return QPicture::metric(m);
  }
}

void TReportDrawing::PaintInto(QPainter& painter, const QRectF& target) const {
  PaintInto(painter, target, QRectF(QPointF(0, 0), QSizeF(size_)));
}

void TReportDrawing::PaintInto(QPainter& painter, const QRectF& target, const QRectF& source) const {
  if (IsEmpty() || target.isEmpty() || source.isEmpty() || !painter.device()) return;
  // The recording sets clips of its own, which replace the painter's as it
  // plays: a picture outside the painter's clip (one on the next page of a
  // laid-out report) is not played, and one partly inside is drawn as pixels
  // cut to the clip.
  if (painter.hasClipping()) {
    const QRectF clip = painter.clipBoundingRect();
    const QRectF shown = clip.intersected(target);
    if (shown.isEmpty()) return;
    if (shown != target) {
      const QImage image = ToImage();
      const double sx = source.width() / target.width(), sy = source.height() / target.height();
      const QRectF part(source.left() + (shown.left() - target.left()) * sx,
                        source.top() + (shown.top() - target.top()) * sy, shown.width() * sx, shown.height() * sy);
      painter.drawImage(shown, image, part);
      return;
    }
  }
  // A picture plays back scaled by the device's density over the default
  // one; that is taken out again, so the picture fills the target exactly.
  const double playX = painter.device()->logicalDpiX() / double(std::max(1, QPicture().logicalDpiX()));
  const double playY = painter.device()->logicalDpiY() / double(std::max(1, QPicture().logicalDpiY()));
  painter.save();
  painter.setClipRect(target, Qt::IntersectClip);
  painter.translate(target.topLeft());
  const double sx = target.width() / source.width(), sy = target.height() / source.height();
  painter.scale(sx / playX, sy / playY);
  painter.translate(-source.left() * playX, -source.top() * playY);
  painter.drawPicture(0, 0, *this);
  painter.restore();
}

QImage TReportDrawing::ToImage() const {
  if (IsEmpty() || !image_.isNull()) return image_;
  QImage image(size_, QImage::Format_RGB32);
  image.setDotsPerMeterX(int(std::lround(dpi_ / 0.0254)));
  image.setDotsPerMeterY(int(std::lround(dpi_ / 0.0254)));
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    PaintInto(painter, QRectF(QPointF(0, 0), QSizeF(size_)));
  }
  image_ = image;
  return image_;
}

TReportPictureHandler::TReportPictureHandler(QObject* parent) : QObject(parent) {}

QSizeF TReportPictureHandler::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
  const QTextImageFormat f = format.toImageFormat();
  return QSizeF(f.width(), f.height());
}

void TReportPictureHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                                       const QTextFormat& format) {
  const QString name = format.toImageFormat().name();
  const auto it = Drawings.constFind(name);
  if (it != Drawings.constEnd()) {
    it->PaintInto(*painter, rect);
    return;
  }
  const QImage image = doc->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
  if (!image.isNull()) painter->drawImage(rect, image);
}

namespace {

QImage reportPageImage(QTextDocument& doc, int page, int dpi, const QString& footer) {
  const int total = std::max(1, doc.pageCount());
  if (page < 0 || page >= total || dpi <= 0) return QImage();
  QImage image(int(std::lround(8.5 * dpi)), int(std::lround(11.0 * dpi)), QImage::Format_RGB32);
  image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
  image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(dpi / kUnitsPerInch, dpi / kUnitsPerInch);
  reportPaintPage(painter, doc, page, total, footer, QDateTime::currentDateTime());
  return image;
}

}  // namespace

QImage TReport::PageImage(int page, int dpi) const {
  const std::shared_ptr<const TReportPagination> paginated = this->paginated();
  const TReportPagination& pages = *paginated;
  if (page < 0 || page >= pages.PageCount || dpi <= 0) return QImage();
  QImage image;
  reportPaintPages(pages, Title, page, page, [&](QTextDocument& doc, int docPage, int) {
    image = QImage(int(std::lround(8.5 * dpi)), int(std::lround(11.0 * dpi)), QImage::Format_RGB32);
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(dpi / kUnitsPerInch, dpi / kUnitsPerInch);
    reportPaintPage(painter, doc, docPage, page, pages.PageCount, FooterText, QDateTime::currentDateTime());
    return false;
  });
  return image;
}

const std::vector<ReportExportType>& ReportExportTypes() {
  static const std::vector<ReportExportType> types = {
      {"Adobe Acrobat PDF (*.pdf)", "pdf"}, {"HTML file (*.html)", "html"},        {"Text file (*.txt)", "txt"},
      {"CSV file (*.csv)", "csv"},          {"Open Document Text (*.odt)", "odt"}, {"PNG image (*.png)", "png"},
      {"JPEG image (*.jpg)", "jpg"},        {"TIFF image (*.tif)", "tif"},         {"Bitmap image (*.bmp)", "bmp"},
  };
  return types;
}

namespace {

bool reportSaveBytes(const QString& fileName, const QByteArray& bytes, QString* error) {
  QString why;
  if (WriteFileAtomically(fileName, bytes, &why)) return true;
  if (error) *error = QStringLiteral("Cannot write \"%1\": %2").arg(fileName, why);
  return false;
}

}  // namespace

bool ExportReport(const TReport& report, const QString& fileName, QString* error) {
  const QString ext = QFileInfo(fileName).suffix().toLower();
  if (ext == QLatin1String("pdf")) {
    AtomicFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
      if (error) *error = QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString());
      return false;
    }
    int printed = 0;
    {
      QPdfWriter pdf(&file);
      pdf.setResolution(300);
      pdf.setTitle(report.Title);
      pdf.setCreator(QStringLiteral("Corvanta"));
      printed = report.Print(pdf);
    }
    const ReportPrintProgress* progress = ReportPrintProgress::Current();
    if (progress && progress->Cancelled()) {
      file.cancelWriting();
      if (error) *error = QStringLiteral("The export of \"%1\" was cancelled.").arg(fileName);
      return false;
    }
    if (printed == 0 || !file.commit()) {
      const QString why = file.failed() ? file.errorString() : QStringLiteral("no page was printed");
      file.cancelWriting();
      if (error) *error = QStringLiteral("Cannot write \"%1\": %2").arg(fileName, why);
      return false;
    }
    return true;
  }
  if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
    return reportSaveBytes(fileName, report.ToHtml().toUtf8(), error);
  if (ext == QLatin1String("txt")) return reportSaveBytes(fileName, report.ToPlainText().toUtf8(), error);
  if (ext == QLatin1String("csv")) return reportSaveBytes(fileName, report.ToCsv().toUtf8(), error);
  if (ext == QLatin1String("odt")) {
    QTextDocument doc;
    report.Layout(doc);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QTextDocumentWriter writer(&buffer, "odf");
    if (!writer.write(&doc)) {
      if (error) *error = QStringLiteral("Cannot write \"%1\" as Open Document Text.").arg(fileName);
      return false;
    }
    return reportSaveBytes(fileName, bytes, error);
  }
  const QByteArray format = ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")   ? QByteArray("JPEG")
                            : ext == QLatin1String("tif") || ext == QLatin1String("tiff") ? QByteArray("TIFF")
                            : ext == QLatin1String("png")                                 ? QByteArray("PNG")
                            : ext == QLatin1String("bmp")                                 ? QByteArray("BMP")
                                                                                          : QByteArray();
  if (format.isEmpty()) {
    if (error)
      *error = QStringLiteral(
                   "The report cannot be written as a \".%1\" file; choose PDF, HTML, text, CSV, ODT or "
                   "an image.")
                   .arg(ext);
    return false;
  }
  QTextDocument doc;
  report.Layout(doc);
  const int pages = std::max(1, doc.pageCount());
  const QFileInfo info(fileName);
  // The pages are one set: all of them new, or, when one cannot be written,
  // all of them as they were.
  AtomicFileSet set(info.absolutePath());
  if (!set.isValid()) {
    if (error) *error = QStringLiteral("Cannot write \"%1\": %2").arg(fileName, set.errorString());
    return false;
  }
  for (int page = 0; page < pages; ++page) {
    const QString base =
        page == 0 ? info.fileName() : QStringLiteral("%1-%2.%3").arg(info.completeBaseName()).arg(page + 1).arg(ext);
    const QString name = page == 0 ? fileName : info.dir().filePath(base);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!reportPageImage(doc, page, 150, report.FooterText).save(&buffer, format.constData())) {
      if (error) *error = QStringLiteral("Cannot write \"%1\" as a %2 image.").arg(name, QString::fromLatin1(format));
      return false;
    }
    if (!set.write(base, bytes)) {
      if (error) *error = QStringLiteral("Cannot write \"%1\": %2").arg(name, set.errorString());
      return false;
    }
  }
  if (!set.commit()) {
    if (error) *error = QStringLiteral("Cannot write \"%1\": %2").arg(fileName, set.errorString());
    return false;
  }
  return true;
}
