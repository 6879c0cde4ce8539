/*
 * Shows a travel time and delay report in a dock window with one tab per report page, and saves,
 * prints or copies the page in front. The constructor builds the report from the diagram and the
 * trip logs; a page's panes are then filled at first need and flagged as done. A page is either
 * HTML, one document shared by two browsers and parsed on a worker thread when long, or, for
 * details pages with screen rows, a head browser above a tree view fed by a table model. Saving
 * and printing start again from the report's HTML, not from the panes. Widgets are touched on the
 * GUI thread alone.
 */
#include "analysis/windows/TravelTimeAndDelayForm.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextCursor>
#include <QTextBlock>
#include <QThread>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include "analysis/windows/PositionMsgDlg.h"
#include "analysis/windows/ReportExpressionForm.h"
#include "analysis/windows/ReportPrinting.h"
#include "appbase/ChangeNotifier.h"
#include "appbase/PreferenceRecords.h"
#include "documents/FileDispatch.h"
#include "documents/FileKinds.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/Splits.h"
#include "platform/AtomicFile.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogRunner.h"

// The open report windows. The pointers own nothing: the constructor adds a window, and both
// closeEvent and the destructor take it out.
std::vector<TTravelTimeAndDelayForm*>& OpenTTandDReports() {
  static std::vector<TTravelTimeAndDelayForm*> reports;
  return reports;
}

namespace {

// Marks the report's notes (Qt keeps no class of a paragraph).
constexpr int kReportNoteState = 1;
// Qt's HTML import stores this property as the user state of the paragraph's block, where
// ReadReportPage looks for it. The number here has to equal kReportNoteState.
const QString kReportNoteStyle = QStringLiteral("p.rptnote { -qt-user-state: 1 }");

// The trip-log type colours of the colour preferences, for the report's styles.
TTandDReportOptions reportOptionsWithColors() {
  // The three colours are read from consecutive preference entries starting at DATripLogNeither,
  // so the trip-log type is the offset.
  TTandDReportOptions o = CurrentTTandDReportOptions();
  for (int t = 0; t < 3; ++t) o.TypeColors[size_t(t)] = Preferences().DiagramColors[DATripLogNeither + t];
  const QFont hint = QToolTip::font();
  // pixelSize() is -1 for a font set in points; the size is then converted at 96 dots per inch and
  // rounded, so 9 points give int(12.5) = 12 pixels.
  o.HintFontPixels = hint.pixelSize() > 0 ? hint.pixelSize() : std::max(1, int(hint.pointSizeF() * 96 / 72 + 0.5));
  o.HintFontName = hint.family();
  return o;
}

// The column widths the report measures with Arial 9 (whatever font stands in).
void measureColumns(TTandDReportOptions& o, TDiagramRoute& diagram) {
  const QFontMetrics fm(QFont(QStringLiteral("Arial"), 9));
  o.LabelColumnWidth = fm.horizontalAdvance(QStringLiteral("Average Neither (n=100) "));
  o.TimeColumnWidth = fm.horizontalAdvance(QStringLiteral("13:33:33 AM"));
  int widest = 0;
  int guard = 0;
  // Walks the links of direction 0 from its first intersection up to and including the first one
  // of direction 1, which is the far end. The guard ends the walk after 100000 nodes should the
  // links form a ring that misses that end.
  for (IntersectionLink* n = diagram.FirstAnalysisIntersect[0]; n && guard < 100000; n = n->NextIntersect[0], ++guard) {
    if (n->IntersectionParameters)
      widest = std::max(widest, fm.horizontalAdvance(n->IntersectionParameters->NameOfIntAndID()));
    if (n == diagram.FirstAnalysisIntersect[1]) break;
  }
  // Without any named intersection the widest is 0; the column still gets a width of 4.
  o.NodeColumnWidth = std::max(widest, 4);
}

// The run tables of a details page as rows of a view: captions across the
// row, header labels and values in the report's columns, each table in its
// trip-log type's colour.
class TTandDTablesModel : public QAbstractTableModel {
 public:
  // Keeps a reference to the rows, not a copy: they must outlive the model and stay unchanged
  // while a view shows it.
  TTandDTablesModel(const TTandDScreenRows& Rows, const std::array<uint32_t, 3>& Colors, QObject* Parent)
      : QAbstractTableModel(Parent), rows_(Rows) {
    // The colours hold red in the lowest byte, then green, then blue: 0xFF8000 becomes red 0,
    // green 128, blue 255.
    for (size_t t = 0; t < colors_.size(); ++t)
      colors_[t] = QColor(int(Colors[t] & 0xFF), int(Colors[t] >> 8 & 0xFF), int(Colors[t] >> 16 & 0xFF));
    // Rows that span the table have one text only and say nothing about the column count, so
    // header and value rows alone decide it.
    for (const TTandDScreenRow& row : rows_)
      if (!spansRow(row)) columns_ = std::max(columns_, int(row.size()));
    // A table of captions alone still needs one column to show them in.
    columns_ = std::max(columns_, 1);
  }
  static bool spansRow(const TTandDScreenRow& Row) {
    return Row.Kind != TTandDScreenRow::HeaderRow && Row.Kind != TTandDScreenRow::ValueRow;
  }
  const TTandDScreenRow& row(int Row) const { return rows_[size_t(Row)]; }
  // No index has children: the tree view shows a flat list, and a valid parent therefore answers 0
  // rows.
  int rowCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : int(rows_.size()); }
  int columnCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : columns_; }
  QVariant data(const QModelIndex& Index, int Role) const override {
    if (!Index.isValid() || Index.row() >= int(rows_.size())) return {};
    const TTandDScreenRow& r = rows_[size_t(Index.row())];
    const bool across = spansRow(r);
    switch (Role) {
      case Qt::DisplayRole:
        // The view stretches the first column over a spanning row, so the text is given there and
        // the other columns stay blank.
        if (across) return Index.column() == 0 ? r.text(0) : QString();
        return r.text(Index.column());
      case Qt::ForegroundRole:
        // An invalid QVariant leaves the view's own text colour in place. The range check also
        // keeps an unexpected trip-log type from indexing past the three colours.
        if (r.Kind == TTandDScreenRow::SectionHeading || r.TripLogType >= colors_.size()) return {};
        return colors_[r.TripLogType];
      case Qt::FontRole:
        if (r.Kind == TTandDScreenRow::TripCaption || r.Kind == TTandDScreenRow::HeaderRow ||
            r.Kind == TTandDScreenRow::SectionHeading) {
          QFont bold;
          bold.setBold(true);
          return bold;
        }
        return {};
      case Qt::TextAlignmentRole:
        if (!across && Index.column() > 0) return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
      default:
        return {};
    }
  }

 private:
  const TTandDScreenRows& rows_;
  std::array<QColor, 3> colors_;
  int columns_ = 0;
};

}  // namespace

// The HTML and font a page is parsed with off the GUI thread, and the
// document the parse leaves (moved to the GUI thread); it goes with its
// thread object, on the GUI thread, unless a page took the document.
class TTravelTimeAndDelayForm::PageReading : public QObject {
 public:
  PageReading(QString Html, QFont Font) : html(std::move(Html)), font(std::move(Font)) {}
  // Deletes a document nobody took; pageRead sets the pointer to null when it takes one, so a
  // document in use is not deleted here.
  ~PageReading() override { delete document; }
  // Valid only once showPage has made the thread the parent of this object.
  QThread* worker() const { return static_cast<QThread*>(parent()); }

  const QString html;
  const QFont font;
  // Needs no lock: the GUI thread reads it after the thread has finished, either after wait() or
  // on the finished signal.
  QTextDocument* document = nullptr;  // set by the parsing thread before it finishes
};

// The order matters: the panes exist before the report is built, the report decides which pages
// become tables, and the page in front is filled before tab changes are listened to. Without a
// diagram no report is built and the window keeps its plain caption.
TTravelTimeAndDelayForm::TTravelTimeAndDelayForm(QWidget* Owner, const std::vector<TTripLog*>& TripLogs,
                                                 TDiagramRoute* Diagram)
    : QDockWidget(Owner), diagram_(Diagram) {
  setObjectName(QString::fromLatin1(kTTandDReportWindowIdent));
  // Closing destroys the window, so a pointer to it must not be kept beyond the Closing signal.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kTTandDReportCaption));
  auto* body = new QWidget(this);
  auto* outer = new QVBoxLayout(body);
  PageControl = new QTabWidget(body);
  outer->addWidget(PageControl, 1);
  auto* buttonPanel = new QHBoxLayout();
  SaveBtn = new QPushButton(QStringLiteral("&Save"), body);
  PrintBtn = new QPushButton(QStringLiteral("&Print"), body);
  HelpBtn = new QPushButton(QStringLiteral("Help"), body);
  CopyBtn = new QPushButton(QStringLiteral("&Copy"), body);
  buttonPanel->addStretch(1);
  for (QPushButton* b : {SaveBtn, PrintBtn, CopyBtn, HelpBtn}) buttonPanel->addWidget(b);
  outer->addLayout(buttonPanel);
  setWidget(body);

  SaveReportAction = new QAction(QStringLiteral("&Save"), this);
  SaveReportAction->setToolTip(QStringLiteral("Save travel time and delay report to file"));
  PrintReportAction = new QAction(QStringLiteral("&Print"), this);
  PrintReportAction->setToolTip(QStringLiteral("Print travel time and delay report"));
  HelpAction = new QAction(QStringLiteral("Help"), this);
  HelpAction->setToolTip(QStringLiteral("Get online help"));
  EditCopyReport = new QAction(QStringLiteral("&Copy"), this);
  EditCopyReport->setToolTip(QStringLiteral("Copy selection to clipboard"));
  SelectAllAction = new QAction(QStringLiteral("&Select All"), this);
  SaveBtn->setToolTip(SaveReportAction->toolTip());
  PrintBtn->setToolTip(PrintReportAction->toolTip());
  HelpBtn->setToolTip(HelpAction->toolTip());
  CopyBtn->setToolTip(EditCopyReport->toolTip());
  connect(SaveReportAction, &QAction::triggered, this, [this] { SaveReport(); });
  connect(PrintReportAction, &QAction::triggered, this, [this] { PrintReport(); });
  connect(HelpAction, &QAction::triggered, this, [] { ShowHelpContext(kTTandDReportHelpContext); });
  connect(EditCopyReport, &QAction::triggered, this, [this] { CopyReport(); });
  connect(SelectAllAction, &QAction::triggered, this, [this] {
    // On a tables page the HTML browsers are hidden, so the selection has to go to the view;
    // ScreenTables fills it first if needed.
    if (tablesPage(ActivePage()))
      ScreenTables(ActivePage())->selectAll();
    else if (QTextBrowser* b = ActiveBrowser())
      b->selectAll();
  });
  // The buttons only trigger the actions, so a button and the matching context menu entry run the
  // same code.
  connect(SaveBtn, &QPushButton::clicked, SaveReportAction, &QAction::trigger);
  connect(PrintBtn, &QPushButton::clicked, PrintReportAction, &QAction::trigger);
  connect(HelpBtn, &QPushButton::clicked, HelpAction, &QAction::trigger);
  connect(CopyBtn, &QPushButton::clicked, EditCopyReport, &QAction::trigger);

  for (int p = 0; p < kReportDocumentCount; ++p) {
    auto* splitter = new QSplitter(Qt::Vertical, PageControl);
    splitters_[size_t(p)] = splitter;
    auto* top = new QTextBrowser(splitter);
    auto* main = new QTextBrowser(splitter);
    for (QTextBrowser* b : {top, main}) {
      b->setOpenLinks(true);
      b->setOpenExternalLinks(false);
      b->setContextMenuPolicy(Qt::ActionsContextMenu);
      // Wide tables keep their width and scroll sideways; the notes wrap at
      // the pane's width (ReadReportPage says which lines may break).
      b->setLineWrapMode(QTextEdit::WidgetWidth);
    }
    addReportMenu(*main);
    splitter->addWidget(top);
    splitter->addWidget(main);
    splitter->setSizes({60, 400});
    // Index 0 is the main browser and index 1 the top one, the reverse of their order on screen.
    browsers_[size_t(p)] = {main, top};
    // The top browser follows the main one sideways and keeps its own height.
    connect(main->horizontalScrollBar(), &QScrollBar::valueChanged, top->horizontalScrollBar(), &QScrollBar::setValue);
    // The captions come with the report, which is not built yet; they are set further down.
    PageControl->addTab(splitter, QString());
  }

  if (Diagram) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TTandDReportOptions options = reportOptionsWithColors();
    measureColumns(options, *Diagram);
    report_ = BuildTTandDReport(*Diagram, TripLogs, options, Now(), true);
    QApplication::restoreOverrideCursor();
    setWindowTitle(QString::fromLatin1(kTTandDReportCaption) + QStringLiteral(" for ") + Diagram->GetCaption());
    // The wait cursor is already restored here, because these messages wait for the user.
    if (report_.ExpressionError) {
      TPositionMsgDlg dlg(this);
      dlg.SetLabels(report_.ExpressionMessage, report_.ExpressionText, report_.ExpressionPosition,
                    report_.ExpressionPointNumber);
      ExecDialog(dlg);
    }
    if (!report_.DistanceWarnings.isEmpty())
      ScrollableWarning().ShowModal(report_.DistanceWarningText, report_.DistanceWarnings,
                                    kDesignDistanceWarningHelpContext);
  }
  for (int p = 0; p < kReportDocumentCount; ++p) PageControl->setTabText(p, report_.TabCaptions[size_t(p)]);
  // Pages shown as tables: the head and the view take the browsers' places.
  offscreen_ = new QWidget(this);
  // The replaced browsers are parked in a hidden widget, not deleted: browsers_ still points to
  // them, Browser can still load a page into them, and PrintTo takes its default font from them.
  offscreen_->hide();
  for (int p = 0; p < kReportDocumentCount; ++p) {
    if (!tablesPage(p)) continue;
    QSplitter* splitter = splitters_[size_t(p)];
    for (QTextBrowser* b : browsers_[size_t(p)]) b->setParent(offscreen_);
    auto* head = new QTextBrowser(splitter);
    // A link of the head may lead to a row of the view, which the browser cannot find by itself,
    // so clicks go to followHeadLink.
    head->setOpenLinks(false);
    head->setLineWrapMode(QTextEdit::NoWrap);
    connect(head, &QTextBrowser::anchorClicked, this, [this, p](const QUrl& link) { followHeadLink(p, link); });
    auto* view = new QTreeView(splitter);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    // Lets the view measure one row and use its height for all, which keeps long reports quick to
    // lay out and scroll.
    view->setUniformRowHeights(true);
    view->setHeaderHidden(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTextElideMode(Qt::ElideNone);
    for (QWidget* w : {static_cast<QWidget*>(head), static_cast<QWidget*>(view)}) {
      addReportMenu(*w);
    }
    splitter->addWidget(head);
    splitter->addWidget(view);
    splitter->setSizes({60, 400});
    heads_[size_t(p)] = head;
    tables_[size_t(p)] = view;
  }
  // Has to come before the first showTables, which hands these colours to the model.
  for (size_t t = 0; t < typeColors_.size(); ++t) typeColors_[t] = Preferences().DiagramColors[DATripLogNeither + int(t)];
  // The page in front is filled directly, not through showPage, so it is parsed on the GUI thread
  // whatever its length and is ready when the constructor returns.
  if (tablesPage(PageControl->currentIndex()))
    showTables(PageControl->currentIndex());
  else
    loadPage(PageControl->currentIndex());
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int page) { showPage(page); });
  OpenTTandDReports().push_back(this);
  // The report belongs to its diagram's document: it goes with the diagram.
  connect(&ChangeNotifier(), &TChangeNotifier::DiagramChanged, this, [this](TDiagramRoute* route, DiagramChange what) {
    // A removal that names no route closes the report as well. close() leads to a deferred delete,
    // so the window survives the rest of this signal.
    if (what == DiagramChange::Removed && (!route || route == diagram_)) close();
  });
}

// Fills Document from Html for display in a pane. It also runs on the worker thread of showPage,
// so it may touch nothing but the document it is given.
void ReadReportPage(QTextDocument& Document, const QString& Html) {
  // A default style sheet applies only to HTML set after it, so it must precede setHtml.
  Document.setDefaultStyleSheet(kReportNoteStyle);
  Document.setHtml(Html);
  // Qt reads no "nowrap" of a cell: every line is kept unbroken, but the notes'.
  const bool undo = Document.isUndoRedoEnabled();
  // Keeps the formatting below out of the undo history, which would otherwise grow with every
  // block; the former setting is put back at the end.
  Document.setUndoRedoEnabled(false);
  QTextCursor all(&Document);
  all.select(QTextCursor::Document);
  QTextBlockFormat unbroken;
  unbroken.setNonBreakableLines(true);
  all.mergeBlockFormat(unbroken);
  // Second pass: the whole document was made unbreakable above, and the blocks marked as notes get
  // their wrapping back.
  for (QTextBlock b = Document.begin(); b.isValid(); b = b.next())
    if (b.userState() == kReportNoteState) {
      QTextBlockFormat wraps;
      wraps.setNonBreakableLines(false);
      QTextCursor(b).mergeBlockFormat(wraps);
    }
  Document.setUndoRedoEnabled(undo);
}

// Also takes the window off the list, since it may be deleted without a close event, for instance
// along with its owner. After a close this finds nothing to remove.
TTravelTimeAndDelayForm::~TTravelTimeAndDelayForm() {
  auto& open = OpenTTandDReports();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  // The main browser owns the shared document: the top one lets go of it first.
  for (int p = 0; p < kReportDocumentCount; ++p)
    if (loaded_[size_t(p)]) browsers_[size_t(p)][1]->setDocument(nullptr);
}

// Fills the browsers of an HTML page before returning; a loaded page or a page out of range is
// left alone.
void TTravelTimeAndDelayForm::loadPage(int Page) const {
  if (Page < 0 || Page >= kReportDocumentCount || loaded_[size_t(Page)]) return;
  // The page is already being parsed in the background: wait for that instead of parsing it twice.
  // pageRead installs the result now, and the finished signal that arrives later finds the slot
  // empty and does nothing.
  if (PageReading* reading = reading_[size_t(Page)]) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    reading->worker()->wait();
    pageRead(Page);
    QApplication::restoreOverrideCursor();
    return;
  }
  loaded_[size_t(Page)] = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QTextBrowser* main = browsers_[size_t(Page)][0];
  QTextBrowser* top = browsers_[size_t(Page)][1];
  ReadReportPage(*main->document(), report_.Document(Page));
  // Both panes show one document, so the page is parsed once; the top pane stays at the legend
  // while the main one scrolls.
  top->setDocument(main->document());
  for (QTextBrowser* b : {main, top}) b->scrollToAnchor(QStringLiteral("EndOfLegend"));
  QApplication::restoreOverrideCursor();
}

bool TTravelTimeAndDelayForm::tablesPage(int Page) const {
  return report_.HasScreenTables && (Page == RDRightDetails || Page == RDLeftDetails);
}

// Hands out the view with its rows already in place, or null for a page shown as HTML.
QAbstractItemView* TTravelTimeAndDelayForm::ScreenTables(int Page) const {
  if (!tablesPage(Page)) return nullptr;
  showTables(Page);
  return tables_[size_t(Page)];
}

QTextBrowser* TTravelTimeAndDelayForm::ScreenHead(int Page) const {
  if (!tablesPage(Page)) return nullptr;
  showTables(Page);
  return heads_[size_t(Page)];
}

// Fills the head and the view of a details page once; later calls return at once.
void TTravelTimeAndDelayForm::showTables(int Page) const {
  if (!tablesPage(Page) || tablesShown_[size_t(Page)]) return;
  tablesShown_[size_t(Page)] = true;
  // The heads and rows are stored for the details pages alone, so the index counts from
  // RDRightDetails.
  const size_t d = size_t(Page - RDRightDetails);
  QTextBrowser* head = heads_[size_t(Page)];
  head->setHtml(report_.ScreenHeads[d]);
  head->scrollToAnchor(QStringLiteral("EndOfLegend"));
  auto* view = static_cast<QTreeView*>(tables_[size_t(Page)]);
  // The view is the model's parent and deletes it; the rows stay in report_.
  auto* model = new TTandDTablesModel(report_.ScreenRows[d], typeColors_, view);
  view->setModel(model);
  // Each column as wide as its widest text; the longest text stands for it.
  QFont bold = view->font();
  // Header rows are drawn bold, so measuring in bold leaves room for them and for the plain
  // values.
  bold.setBold(true);
  const QFontMetrics fm(bold);
  // Font metrics are slow over a large report, so the texts are compared by length and one text a
  // column is measured: 5000 rows of 20 columns take 20 measurements, not 100000. A row of -1
  // marks a column without text, which gets the padding alone.
  std::vector<std::pair<int, int>> longest(size_t(model->columnCount()), {-1, -1});  // row, length
  for (int r = 0; r < model->rowCount(); ++r) {
    const TTandDScreenRow& row = model->row(r);
    if (TTandDTablesModel::spansRow(row)) {
      // Must follow setModel, because the view keeps its spans for the current model and drops
      // them when a model is set.
      view->setFirstColumnSpanned(r, QModelIndex(), true);
      continue;
    }
    // The index stays within longest because the model's column count is the largest size among
    // these rows.
    for (qsizetype c = 0; c < row.size(); ++c)
      if (row.length(c) > longest[size_t(c)].second) longest[size_t(c)] = {r, row.length(c)};
  }
  for (size_t c = 0; c < longest.size(); ++c) {
    const int r = longest[c].first;
    view->setColumnWidth(int(c), (r >= 0 ? fm.horizontalAdvance(model->row(r).text(qsizetype(c))) : 0) +
                                     3 * fm.averageCharWidth());
  }
}

// The actions belong to the form and are shared by the panes; the separator is made anew and
// belongs to its pane.
void TTravelTimeAndDelayForm::addReportMenu(QWidget& Pane) {
  Pane.setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* separator = new QAction(&Pane);
  separator->setSeparator(true);
  Pane.addActions({EditCopyReport, separator, SaveReportAction, PrintReportAction, HelpAction});
}

// Sends a link of the head to the right pane: "#TripLog12" scrolls the view to the caption whose
// TripIndex is 12, "#CumulativeReport" to the first section heading, and any other anchor is
// looked up in the head itself.
void TTravelTimeAndDelayForm::followHeadLink(int Page, const QUrl& Link) const {
  const QString target = Link.fragment();
  if (target.isEmpty()) return;
  static const QRegularExpression trip(QStringLiteral("^TripLog(\\d+)$"));
  const QRegularExpressionMatch m = trip.match(target);
  auto* view = tables_[size_t(Page)];
  auto* model = view ? static_cast<const TTandDTablesModel*>(view->model()) : nullptr;
  if (model && (m.hasMatch() || target == QLatin1String("CumulativeReport"))) {
    const int index = m.hasMatch() ? m.captured(1).toInt() : -1;
    for (int r = 0; r < model->rowCount(); ++r) {
      const TTandDScreenRow& row = model->row(r);
      if ((m.hasMatch() && row.Kind == TTandDScreenRow::TripCaption && row.TripIndex == index) ||
          (!m.hasMatch() && row.Kind == TTandDScreenRow::SectionHeading)) {
        view->scrollTo(model->index(r, 0), QAbstractItemView::PositionAtTop);
        return;
      }
    }
    // A trip or section without a row scrolls nothing; the head is not searched for it.
    return;
  }
  heads_[size_t(Page)]->scrollToAnchor(target);
}

// Copies the selected rows as tab-separated text, or the whole page as text and HTML when nothing
// is selected. showTables must have run, since without a model nothing is copied.
void TTravelTimeAndDelayForm::copyTables(int Page) const {
  auto* view = tables_[size_t(Page)];
  auto* model = static_cast<const TTandDTablesModel*>(view->model());
  if (!model) return;
  auto rowText = [&](int r) {
    const TTandDScreenRow& row = model->row(r);
    QStringList cells;
    for (qsizetype c = 0; c < row.size(); ++c) cells << row.text(c);
    return cells.join(u'\t');
  };
  QStringList lines;
  const QModelIndexList chosen = view->selectionModel() ? view->selectionModel()->selectedRows() : QModelIndexList();
  auto* data = new QMimeData;
  if (!chosen.isEmpty()) {
    std::vector<int> rows;
    for (const QModelIndex& i : chosen) rows.push_back(i.row());
    // The selection lists rows in the order they were picked; sorting restores the order of the
    // report.
    std::sort(rows.begin(), rows.end());
    for (int r : rows) lines << rowText(r);
  } else {
    // The whole page: its HTML as it is saved, and its text.
    QTextDocument head;
    head.setHtml(report_.ScreenHeads[size_t(Page - RDRightDetails)]);
    lines << head.toPlainText();
    for (int r = 0; r < model->rowCount(); ++r) lines << rowText(r);
    data->setHtml(report_.Document(Page));
  }
  data->setText(lines.join(u'\n'));
  // The clipboard takes ownership of the data object.
  QGuiApplication::clipboard()->setMimeData(data);
}

// Fills a page when its tab comes to the front. Short HTML is parsed at once; from
// kTTandDPageReadInBackgroundFrom characters on it goes to a worker thread and the panes stay
// empty until pageRead.
void TTravelTimeAndDelayForm::showPage(int Page) {
  if (tablesPage(Page)) {
    showTables(Page);
    return;
  }
  if (Page < 0 || Page >= kReportDocumentCount || loaded_[size_t(Page)] || reading_[size_t(Page)]) return;
  const QString html = report_.Document(Page);
  if (html.size() < kTTandDPageReadInBackgroundFrom) {
    loadPage(Page);
    return;
  }
  // Qt's text documents are reentrant: one made and filled on another thread
  // is handed to the GUI thread before any layout (and with it any font
  // metrics) is made for it; its layout is then made here, step by step.
  QThread* const gui = thread();
  // The font is copied here because the browser may be asked only on the GUI thread.
  auto* reading = new PageReading(html, browsers_[size_t(Page)][0]->document()->defaultFont());
  // The lambda captures no pointer to the form, so the window may be closed while the parse is
  // still running.
  QThread* worker = QThread::create([reading, gui] {
    auto* document = new QTextDocument;
    document->setDefaultFont(reading->font);
    ReadReportPage(*document, reading->html);
    // An object can be moved only from the thread it lives in, so the worker has to push the
    // document over before it ends.
    document->moveToThread(gui);
    reading->document = document;
  });
  // The reading goes with its thread object, which outlives the run.
  reading->setParent(worker);
  // Recorded before the thread starts, so that loadPage can wait for it and a second visit to the
  // tab starts no second parse.
  reading_[size_t(Page)] = reading;
  // With the form as context the call runs on the GUI thread and is dropped if the form is gone.
  // It is connected ahead of deleteLater, so the result is collected before the thread object and
  // its reading are deleted.
  connect(worker, &QThread::finished, this, [this, Page] { pageRead(Page); });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  // A program that quits lets a parse end before Qt goes.
  connect(qApp, &QCoreApplication::aboutToQuit, worker, [worker] { worker->wait(); });
  worker->start();
}

// Reached from the finished signal and from loadPage, whichever is first; clearing the slot makes
// the other call harmless.
void TTravelTimeAndDelayForm::pageRead(int Page) const {
  PageReading* reading = reading_[size_t(Page)];
  reading_[size_t(Page)] = nullptr;
  if (!reading || loaded_[size_t(Page)]) return;
  // Taking the pointer out of the reading passes the ownership on, otherwise its destructor would
  // delete the document being shown.
  if (QTextDocument* document = std::exchange(reading->document, nullptr)) installPage(Page, document);
}

void TTravelTimeAndDelayForm::installPage(int Page, QTextDocument* Document) const {
  loaded_[size_t(Page)] = true;
  QTextBrowser* main = browsers_[size_t(Page)][0];
  QTextBrowser* top = browsers_[size_t(Page)][1];
  // The main browser becomes the owner and the top one merely shares the document, which is the
  // arrangement the destructor relies on.
  Document->setParent(main);
  main->setDocument(Document);
  top->setDocument(Document);
  for (QTextBrowser* b : {main, top}) b->scrollToAnchor(QStringLiteral("EndOfLegend"));
}

// Loads the page if necessary, waiting for a background parse. Page and Which must be in range:
// loadPage ignores a wrong page, but the lookup after it does not check.
QTextBrowser* TTravelTimeAndDelayForm::Browser(int Page, int Which) const {
  loadPage(Page);
  return browsers_[size_t(Page)][size_t(Which)];
}

void TTravelTimeAndDelayForm::closeEvent(QCloseEvent* e) {
  auto& open = OpenTTandDReports();
  // Taken off the list before Closing is emitted, so a listener that goes through the list sees
  // the remaining reports only.
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  emit Closing(this);
  setFloating(true);
  QDockWidget::closeEvent(e);
}

int TTravelTimeAndDelayForm::ActivePage() const { return PageControl->currentIndex(); }

QTextBrowser* TTravelTimeAndDelayForm::ActiveBrowser() const {
  const int p = ActivePage();
  return p >= 0 && p < kReportDocumentCount ? Browser(p, 0) : nullptr;
}

// Gives six heights, three for each direction: summary, direction summary, details. The one
// summary page thus appears twice, at index 0 and index 3.
std::vector<int> TTravelTimeAndDelayForm::TopPanelHeights() const {
  std::vector<int> heights;
  // [direction][report type]: the summary page counts for both directions.
  for (int d = 0; d < 2; ++d)
    for (int page : {int(RDSummary), int(RDRightSummary) + d, int(RDRightDetails) + d})
      heights.push_back(splitters_[size_t(page)]->sizes().value(0));
  return heights;
}

// Takes the list in the order of TopPanelHeights. A missing entry or one that is not positive
// leaves its pane as it is; for the summary page, visited twice, the later positive value wins.
void TTravelTimeAndDelayForm::SetTopPanelHeights(const std::vector<int>& Heights) {
  size_t i = 0;
  for (int d = 0; d < 2; ++d)
    for (int page : {int(RDSummary), int(RDRightSummary) + d, int(RDRightDetails) + d}) {
      if (i < Heights.size() && Heights[i] > 0) {
        QList<int> sizes = splitters_[size_t(page)]->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        // The lower pane gets the rest of the present height: of 460, a top of 100 leaves 360. At
        // least 1 is kept, because a size of 0 would collapse the pane.
        splitters_[size_t(page)]->setSizes({Heights[i], std::max(1, total - Heights[i])});
      }
      ++i;
    }
}

QString TTravelTimeAndDelayForm::SaveFileName() const {
  const int p = std::max(ActivePage(), 0);
  // The title is HTML; a throwaway document turns it into the plain text a file name needs.
  QTextDocument title;
  title.setHtml(report_.Title);
  return ReportSaveFileName(title.toPlainText(), report_.TabCaptions[size_t(p)]);
}

// Writes the HTML of the page in front as UTF-8. Without a page or a name it returns false and
// leaves Why untouched.
bool TTravelTimeAndDelayForm::SaveReportTo(const QString& FileName, QString* Why) const {
  const int p = ActivePage();
  if (p < 0 || FileName.isEmpty()) return false;
  return WriteFileAtomically(FileName, report_.Document(p).toUtf8(), Why);
}

namespace {

// The folder a report was last saved in, for the next Save of any report.
QString& lastReportFolder() {
  static QString folder;
  return folder;
}

}  // namespace

// Tries the folder of the last save if it still exists, then the folder of the open document
// unless that still bears the kNoNameDiagramFile name, then the initial folder of the save dialog.
// The result may be empty, and SaveReport then suggests a bare file name.
QString TTravelTimeAndDelayForm::SaveFolder() {
  if (!lastReportFolder().isEmpty() && QFileInfo(lastReportFolder()).isDir()) return lastReportFolder();
  const QString document = DocumentContext::instance().DocumentFileName;
  const QFileInfo info(document);
  if (!document.isEmpty() && info.fileName().compare(kNoNameDiagramFile, Qt::CaseInsensitive) != 0 &&
      info.absoluteDir().exists())
    return info.absolutePath();
  return FileDialogs().Save.InitialDir;
}

void TTravelTimeAndDelayForm::ForgetSaveFolder() { lastReportFolder().clear(); }

bool TTravelTimeAndDelayForm::SaveReport() {
  // Never the folder the program was started from: the last one a report
  // went to, else the document's own.
  const QString folder = SaveFolder();
  const QString suggested = SaveFileName() + QStringLiteral(".htm");
  QFileDialog dialog(this, QStringLiteral("Save Report"),
                     folder.isEmpty() ? suggested : QDir(folder).filePath(suggested),
                     QStringLiteral("Web pages (*.htm *.html);;All files (*)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const QString name = ExecFileDialog(dialog);
  if (name.isEmpty()) return false;
  // Remembered before the file is written, so a retry after a failed save starts in the folder
  // just chosen.
  lastReportFolder() = QFileInfo(name).absolutePath();
  QString why;
  if (SaveReportTo(name, &why)) return true;
  MessageDlg(QStringLiteral("Cannot save the report as \"%1\".").arg(name) +
                 (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why),
             mtError, btn(mbOK));
  return false;
}

// Prints the page in front, a tables page included, since its complete HTML is in the report too.
void TTravelTimeAndDelayForm::PrintTo(QPrinter& Printer) const {
  const int p = ActivePage();
  std::unique_ptr<QTextDocument> paper;
  const QTextDocument* document = nullptr;
  if (p >= 0 && p < kReportDocumentCount) {
    // The page is read in for the paper alone, without the browser's own
    // style (its cells unbroken for the pane), and let go again.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Read from browsers_ directly and not through Browser, which would first parse the page into
    // the panes just to get at the font.
    const QTextDocument* shown = browsers_[size_t(p)][0]->document();
    paper = std::make_unique<QTextDocument>();
    paper->setDefaultFont(shown->defaultFont());
    paper->setHtml(report_.Document(p));
    document = paper.get();
    QApplication::restoreOverrideCursor();
  }
  if (!document) return;
  QString error;
  // No progress object is passed, so a false result means the file could not be written and error
  // holds the message.
  if (!PrintOrWriteFile(
          Printer, [&](QPagedPaintDevice& device) { PrintReportDocument(*document, device); }, &error))
    MessageDlg(error, mtError, btn(mbOK));
}

bool TTravelTimeAndDelayForm::PrintReport() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(SaveFileName());
  // The tables are wide: landscape unless the user chooses otherwise.
  printer.setPageOrientation(QPageLayout::Landscape);
  bool go = false;
  {
    // The inner block destroys the dialog before the printing starts.
    QPrintDialog dialog(&printer, this);
    go = ExecDialog(dialog) == QDialog::Accepted;
  }
  if (go) PrintTo(printer);
  // Tells whether the user accepted the dialog, not whether the print succeeded; PrintTo reports a
  // failure itself.
  return go;
}

void TTravelTimeAndDelayForm::CopyReport() {
  if (tablesPage(ActivePage())) {
    // copyTables needs the model that showTables creates.
    showTables(ActivePage());
    copyTables(ActivePage());
    return;
  }
  QTextBrowser* b = ActiveBrowser();
  if (!b) return;
  if (b->textCursor().hasSelection()) {
    b->copy();
    return;
  }
  // With nothing selected the whole page is copied by selecting it for a moment; the selection is
  // cleared again so that the next copy does not take it for the user's own.
  b->selectAll();
  b->copy();
  QTextCursor c = b->textCursor();
  c.clearSelection();
  b->setTextCursor(c);
}
