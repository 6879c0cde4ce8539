#pragma once
// Printing arterial diagrams page by page on any paged device (a printer or
// a PDF writer): which sheets a print job holds for the chosen diagrams, its
// range and copies, the header and scale texts, and the print loop itself.
// Window-free: the print dialog, the progress box and the printer belong to
// the shell, which hands their answers in.
#include <QDateTime>
#include <QPageSize>
#include <QString>
#include <functional>
#include <vector>

class QFontMetrics;
class QPagedPaintDevice;
class TDiagramRoute;

// One diagram that takes part in a job: the chosen diagrams with
// intersections, in the order of the document. The dialog's page numbers,
// the progress count and the loop all read this one list, so a diagram is
// either counted and printed or neither.
struct PrintDiagramEntry {
  int PageCount = 1;    // at least 1
  int CurrentPage = 0;  // 0-based
  int IntersectionCount = 0;
  bool RightBoundDrawn = true;  // the direction is not forbidden by a one-way artery
  bool LeftBoundDrawn = true;
};

enum class PrintRangeKind { AllPages, Selection, PageRange };

struct PrintJobChoice {
  PrintRangeKind Range = PrintRangeKind::AllPages;
  int FromPage = 1;  // 1-based global page numbers, for PageRange
  int ToPage = 1;
  int Copies = 1;
  bool Collate = false;
  bool PrinterMakesCopies = false;  // the device repeats the job itself
};

struct PrintSheet {
  int Diagram = 0;  // index into the entry list
  int Page = 0;     // 0-based page of that diagram
  bool operator==(const PrintSheet&) const = default;
};

// The sum of the entries' page counts: the last global page number.
int PrintMaximumPage(const std::vector<PrintDiagramEntry>& entries);

// Outer (collated) and inner (uncollated) repetitions of a choice.
void PrintCopyCounts(const PrintJobChoice& choice, int& outer, int& inner);

// Every sheet of the job in printing order, copies included.
std::vector<PrintSheet> PlanPrintSheets(const std::vector<PrintDiagramEntry>& entries, const PrintJobChoice& choice);

// The progress box's maximum: per diagram p pages still to print plus
// (n - 1) x p per drawn direction (the band and flow drawing advance once per
// intersection link), times the copies, plus one for the end of the job.
int PrintProgressMaximum(const std::vector<PrintDiagramEntry>& entries, const PrintJobChoice& choice);

// "H: ..." and/or "V: ..." as the printout preferences ask; no horizontal
// scale for a time-location diagram.
QString PrintScaleText(const TDiagramRoute& route, bool showHorizontal, bool showVertical);

// A path shortened to maxWidth by replacing folders with an ellipsis, from
// the first folder on; the file name itself is elided last.
QString ShortenPathToWidth(const QString& path, const QFontMetrics& metrics, int maxWidth);

// The header's date and time: the long date, a comma and a blank, the long time;
// empty for an invalid time.
QString PrintHeaderDateTime(const QDateTime& when);

// Told after each sheet of a job; false stops the job before the next sheet.
class IPrintSheetProgress {
 public:
  virtual ~IPrintSheetProgress() = default;
  virtual bool SheetDone() = 0;
};

struct DiagramPrintJob {
  std::vector<TDiagramRoute*> Routes;  // parallel to the entries the sheets index
  std::vector<PrintSheet> Sheets;
  bool Selection = false;  // each diagram at its current page, without paging
  bool ShowHeader = false;
  bool ShowHorizontalScale = false;
  bool ShowVerticalScale = false;
  bool Landscape = false;
  QString DocumentFileName;
  QDateTime When;
  // Told after each sheet; none: the job runs to its end.
  IPrintSheetProgress* Progress = nullptr;
};

// Presets every diagram's chosen flag: all of them when the document has one
// diagram or none is named, else only the named one. False when the document
// has nothing to print (no diagram, or one without intersections).
bool PresetChosenDiagrams(const TDiagramRoute* named);
bool AnyDiagramChosen();

// The chosen diagrams with intersections and their entries.
void CollectPrintDiagrams(std::vector<TDiagramRoute*>& routes, std::vector<PrintDiagramEntry>& entries);

// Prints the sheets on device (a painter is opened on it). Each diagram's
// first intersection distance and the document's saved state are put back
// after its pages, and every diagram is set up for its window again.
// Returns the sheets printed; fewer than planned when Progress stopped it.
int PrintDiagramSheets(QPagedPaintDevice& device, const DiagramPrintJob& job);

// The job as a PDF file on a page (Letter unless given) of the job's orientation,
// without margins, so the diagrams' own margins place them as on paper. The
// file is replaced only when every sheet was written: a stopped or failed job
// leaves no file behind. Returns the sheets written, -1 with error on failure,
// and sets stopped when Progress ended the job.
int PrintDiagramsToPdf(const QString& fileName, const DiagramPrintJob& job, QString* error, bool* stopped = nullptr,
                       const QPageSize& pageSize = QPageSize(QPageSize::Letter));
