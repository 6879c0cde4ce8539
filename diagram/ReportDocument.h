#pragma once
// The program's report layer: a report is a list of blocks (headings, label
// and value lines, tables, pictures, page breaks) grouped by what they
// describe. It is laid out on Letter pages with 10 mm margins through
// QTextDocument and painted with QPainter on any paged device (printer, PDF
// writer) under a page header (date and time, "Page x of y", the header
// logos) and a page footer (the footer text and logos). The same blocks give
// the HTML, plain-text, CSV and ODT exports and page images. Window-free.
#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QPicture>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QTextDocument;

// A picture kept as the painting that makes it (recorded at a density of
// its own), so that a printer or PDF receives lines, shapes and text rather
// than pixels.
class TReportDrawing : public QPicture {
 public:
  TReportDrawing() = default;
  // An empty recording of size pixels at dotsPerInch; paint it with a
  // QPainter opened on it.
  TReportDrawing(QSize size, int dotsPerInch);
  QSize Size() const { return size_; }
  int DotsPerInch() const { return dpi_; }
  bool IsEmpty() const { return size_.isEmpty(); }
  // Draws the picture scaled into target (logical units of painter); with a
  // source, only that part of it (its pixels), scaled into target.
  void PaintInto(QPainter& painter, const QRectF& target) const;
  void PaintInto(QPainter& painter, const QRectF& target, const QRectF& source) const;
  // The picture in pixels at its own density (made once).
  QImage ToImage() const;

 protected:
  int metric(PaintDeviceMetric m) const override;

 private:
  QSize size_;
  int dpi_ = 96;
  mutable QImage image_;
};
Q_DECLARE_METATYPE(TReportDrawing)

struct ReportTableCell {
  QString Text;
  bool Bold = false;
  Qt::Alignment Align = Qt::AlignLeft;
};

struct ReportBlock {
  enum class Kind { Heading, Line, Fields, Table, Picture, PageBreak };
  Kind Type = Kind::Line;
  QString Text;  // heading or line
  bool Bold = false;
  Qt::Alignment Align = Qt::AlignLeft;
  std::vector<std::pair<QString, QString>> Fields;  // label, value
  std::vector<std::vector<ReportTableCell>> Rows;   // a table's rows
  std::vector<double> ColumnWidthsMm;               // empty: even columns
  int HeadingRows = 0;  // a table's first rows, printed again where it continues on a new page
  QImage Picture;                                   // a picture of pixels, or
  TReportDrawing Drawing;                           // one drawn as vectors
  double PictureWidthMm = 0, PictureHeightMm = 0;
  QString Group;  // what the block describes ("Diagram / Intersection"), for CSV
  // Printed on the page of the block after it (a heading with what it heads).
  bool KeepWithNext = false;
};

struct TReportPagination;

class TReport {
 public:
  QString Name;          // shown in the preview's title
  QString Title;         // PDF title and the HTML page title
  QString Subject;       // PDF subject
  QString FooterText;    // every page's footer
  QString CurrentGroup;  // set by the builder; stamped on each block added
  std::vector<ReportBlock> Blocks;

  void AddHeading(const QString& text, Qt::Alignment align = Qt::AlignLeft);
  void AddLine(const QString& text, bool bold = false, Qt::Alignment align = Qt::AlignLeft);
  void AddFields(std::vector<std::pair<QString, QString>> fields);
  void AddTable(std::vector<std::vector<ReportTableCell>> rows, std::vector<double> widthsMm = {},
                int headingRows = 0);
  void AddPicture(const QImage& picture, double widthMm, double heightMm);
  void AddPicture(const TReportDrawing& drawing, double widthMm, double heightMm);
  void AddPageBreak();
  // The block added last starts no page foot: it moves to the next page with
  // the block that follows it.
  void KeepLastWithNext();

  QString ToHtml() const;
  QString ToPlainText() const;
  // One line per table row and per field, with the group in front; the
  // separator is ",".
  QString ToCsv() const;

  // Lays the report out on Letter pages with 10 mm margins; the document
  // holds the pictures as resources (drawings as images too, for the
  // exports that take images) and paints drawings as vectors. Its page size
  // is in 1/96 inch. A page ends with no block kept with the next one, and a
  // table row that fits on a page is not cut by a page end (the table
  // continues on the next page).
  void Layout(QTextDocument& document) const;
  int PageCount() const;

  // Paints every page on device (a painter is opened on it), each laid out
  // with the part of the report it shows; with fromPage and toPage (1-based,
  // both inclusive, 0 for all) only those pages, numbered as in the whole
  // report. Returns the pages painted (0 when a ReportPrintProgress stopped
  // it before the first).
  int Print(QPagedPaintDevice& device, int fromPage = 0, int toPage = 0) const;
  // Page `page` (0-based) as an image at dpi.
  QImage PageImage(int page, int dpi) const;

 private:
  QByteArray paginationKey() const;
  std::shared_ptr<const TReportPagination> paginated() const;
  mutable std::shared_ptr<const TReportPagination> pages_;
  mutable QByteArray pagesKey_;
};

// A report's pages are found by laying out, after each page end put in, the
// blocks from there on, a few pages' worth at a time. Set, every section is
// laid out whole again after each page end put in instead: much slower, the
// same pages (a check of the other way).
extern bool ReportPaginationLaysOutWholeSections;

// The progress of the report's printing and PDF export: while one lives,
// TReport::Print (and the PDF export through it) tells it how far it is, in
// thousandths (the first half while the pages are made, the second while
// they are painted), and stops where OnStep answers false. The newest one is
// told; they nest.
class ReportPrintProgress {
 public:
  ReportPrintProgress();
  virtual ~ReportPrintProgress();
  ReportPrintProgress(const ReportPrintProgress&) = delete;
  ReportPrintProgress& operator=(const ReportPrintProgress&) = delete;
  static ReportPrintProgress* Current();
  // False once OnStep has answered false.
  bool Step(int done, int total);
  bool Cancelled() const { return cancelled_; }

 protected:
  // How far the work is; false stops it.
  virtual bool OnStep(int done, int total) = 0;

 private:
  ReportPrintProgress* previous_ = nullptr;
  bool cancelled_ = false;
};

// The export file types the report offers, as file-dialog filters, and the
// type of a chosen filter or file name. Types the platform cannot write say
// so when chosen.
struct ReportExportType {
  const char* Filter;
  const char* Extension;  // without the dot; "" when it cannot be written
};
const std::vector<ReportExportType>& ReportExportTypes();

// Writes the report to fileName by its extension (pdf, html, htm, txt, csv,
// odt, png, jpg, jpeg, tif, tiff, bmp; an image holds the first page, the
// later pages go beside it as "name-2.png" and so on). The file is replaced
// only when it was written whole. False with the reason in error.
bool ExportReport(const TReport& report, const QString& fileName, QString* error);
