#pragma once
// "Travel Time & Delay Report": the five HTML documents of a report in tabs
// (the cumulative summary, a summary and the details per direction), each
// in a main browser under a top browser that follows its horizontal scroll.
// The two browsers of a page show one parsed document, and a page is parsed
// when it is first shown: a page of a quarter of a megabyte or more is parsed on a thread
// of its own while the window goes on working, and shown when it is ready.
// The details of many trips run to tens of megabytes, more than a text
// document lays out in good time and memory: a details page whose run tables
// came from the trip-log analysis shows them as rows of a view (only the rows
// in sight are drawn) under its head, legend and contents; its document is
// parsed only for a command that needs it (Print, and the tests).
// Save writes the shown document as an HTML file, Print prints it (or
// writes it as PDF through the printer) with every column on paper, Copy
// copies the selection or, with none, the whole document.
#include <QDockWidget>
#include <array>
#include <QPointer>
#include <functional>
#include <vector>

#include "analysis/TTandDReport.h"
#include "platform/AtomicFile.h"

class QAbstractItemView;
class QAction;
class QPrinter;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTextBrowser;
class QTextDocument;
class QThread;

inline constexpr const char* kTTandDReportWindowIdent = "TravelTimeAndDelay";
// Pages of this many characters of HTML and more are parsed off the GUI
// thread when their tab is shown (a quarter of a second's parsing or so).
inline constexpr qsizetype kTTandDPageReadInBackgroundFrom = 256 * 1024;

// Reads a page's HTML into the document its browsers show: its lines run on
// past the pane, which scrolls sideways, as wide tables need; only the
// report's notes wrap at the pane's width. (Safe on any thread that owns
// the document.)
void ReadReportPage(QTextDocument& Document, const QString& Html);

class TTravelTimeAndDelayForm : public QDockWidget {
  Q_OBJECT
 public:
  // Builds the report for the trip logs and the diagram and loads it. Only a
  // window that was made completely joins the open reports.
  TTravelTimeAndDelayForm(QWidget* Owner, const std::vector<TTripLog*>& TripLogs, TDiagramRoute* Diagram);
  ~TTravelTimeAndDelayForm() override;

  const TTandDReportResult& Report() const { return report_; }
  TDiagramRoute* MyDiagramForm() const { return diagram_; }
  // The browsers of a page: [page][0 main, 1 top], with the page loaded.
  QTextBrowser* Browser(int Page, int Which) const;
  // Whether the page is ready to be seen: its document in its browsers or
  // its run tables in their view.
  bool PageLoaded(int Page) const { return loaded_[size_t(Page)] || tablesShown_[size_t(Page)]; }
  // A details page's run tables on screen, and the browser above them with
  // the rest of the page; null for a page shown in its browsers.
  QAbstractItemView* ScreenTables(int Page) const;
  QTextBrowser* ScreenHead(int Page) const;
  // Whether the page is being parsed in the background.
  bool PageBeingRead(int Page) const { return !reading_[size_t(Page)].isNull(); }
  QTextBrowser* ActiveBrowser() const;
  int ActivePage() const;
  // The heights of the top panels, for the stored window position.
  std::vector<int> TopPanelHeights() const;
  void SetTopPanelHeights(const std::vector<int>& Heights);

  // The file name Save suggests for the shown page.
  QString SaveFileName() const;
  // The commands; each returns whether it did its work.
  bool SaveReport();
  // The folder Save Report starts in: the last one a report was saved in,
  // else the document's, else the Save dialog's default.
  static QString SaveFolder();
  static void ForgetSaveFolder();
  bool SaveReportTo(const QString& FileName, QString* Why = nullptr) const;
  bool PrintReport();
  void PrintTo(QPrinter& Printer) const;
  void CopyReport();

  QTabWidget* PageControl = nullptr;
  QPushButton* SaveBtn = nullptr;
  QPushButton* PrintBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QPushButton* CopyBtn = nullptr;
  QAction* SaveReportAction = nullptr;
  QAction* PrintReportAction = nullptr;
  QAction* HelpAction = nullptr;
  QAction* EditCopyReport = nullptr;
  QAction* SelectAllAction = nullptr;

 signals:
  // The window closes (its position is to be kept), before it goes.
  void Closing(TTravelTimeAndDelayForm* Form);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  // Parses the page's document into its main browser and shows it in the
  // top one too; a page being read in the background is waited for.
  void loadPage(int Page) const;
  // A page's tab is shown: a large page is parsed in the background, a small one at once.
  void showPage(int Page);
  // Puts a parsed document into the page's browsers (the main one owns it).
  void installPage(int Page, QTextDocument* Document) const;
  // The background parse of a page has ended: its document goes into the browsers.
  void pageRead(int Page) const;
  // Whether the page shows its run tables as rows of a view.
  bool tablesPage(int Page) const;
  // Fills the page's head browser and table view when it is first shown.
  void showTables(int Page) const;
  // A contents link of a page's head: the view goes to its table.
  void followHeadLink(int Page, const QUrl& Link) const;
  // The pane's context menu: Copy, then Save, Print and Help.
  void addReportMenu(QWidget& Pane);
  // Copy on a page of tables: the rows chosen, or the whole page.
  void copyTables(int Page) const;

  TTandDReportResult report_;
  TDiagramRoute* diagram_ = nullptr;
  std::array<std::array<QTextBrowser*, 2>, kReportDocumentCount> browsers_{};
  std::array<QSplitter*, kReportDocumentCount> splitters_{};
  // The run tables on screen (details pages), with the head above them.
  std::array<QAbstractItemView*, kReportDocumentCount> tables_{};
  std::array<QTextBrowser*, kReportDocumentCount> heads_{};
  mutable std::array<bool, kReportDocumentCount> tablesShown_{};
  // Keeps the browsers of pages shown as tables out of sight.
  QWidget* offscreen_ = nullptr;
  std::array<uint32_t, 3> typeColors_{};
  mutable std::array<bool, kReportDocumentCount> loaded_{};
  // A page's background parse: a child of its thread object (which deletes
  // itself on the GUI thread when done), holding the document it leaves.
  class PageReading;
  mutable std::array<QPointer<PageReading>, kReportDocumentCount> reading_{};
};

// The open report windows.
std::vector<TTravelTimeAndDelayForm*>& OpenTTandDReports();
