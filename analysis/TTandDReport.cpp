/*
 * Turns the runs of a route into a set of XHTML pages: one cumulative summary plus a summary and a
 * details page for each direction of travel. BuildTTandDReport drives it: node accumulators are
 * created, each qualifying trip log is reported into them and into the details pages, and then the
 * summaries are read back from the accumulators. The column list from shownColumns feeds header,
 * legend and cells alike, which keeps them aligned. Table pieces are left open on purpose and
 * closed by their callers. Shared state lies in the accumulators hung on the diagram's nodes, the
 * global auxiliary accumulator and the replaceable travel time routine.
 */
#include "analysis/TTandDReport.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "analysis/RPNExpression.h"
#include "analysis/ReportExpression.h"
#include "analysis/TripLogAccumulator.h"
#include "diagram/Scales.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/NetworkRepairs.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogTexts.h"

namespace {

// Bounds the loops over run types. BuildTTandDReport drops TLATypical logs before they are
// reported, so the loops need no turn for that type, although typeName can still name index 3.
constexpr int kReportTripTypeCount = 3;  // Neither, Before, After

// The name doubles as a CSS class and must match the classes GetStyleEntry defines. An index
// outside 0 to 3 is clamped to the nearest name instead of reading past the array.
QString typeName(int type) { return QString::fromLatin1(kTripLogTypeNames[std::clamp(type, 0, 3)]); }

// A text inside a single-quoted script string of an attribute value: the
// script sees the attribute's decoded text, so quotes and backslashes are
// escaped for the script first, then the whole for the attribute.
QString scriptStringInAttribute(const QString& text) {
  // One pass over the source text, so a backslash added for the script is not itself escaped
  // again. A line break becomes the two characters \n, since a raw one would end the script
  // string.
  QString js;
  for (QChar c : text) {
    if (c == u'\\' || c == u'\'' || c == u'"')
      js += u'\\', js += c;
    else if (c == u'\n' || c == u'\r')
      js += QLatin1String("\\n");
    else if (c == u'<')
      js += QLatin1String("\\x3C");
    else
      js += c;
  }
  // This has to come last: escaping for the attribute first would leave its entities to be decoded
  // into bare quotes before the script reads them.
  return XmlEscaped(js);
}

// One column of a table, in one of two forms: built-in, with Column at 0 or more and no
// Expression, or user-defined, with Column at -1 and Expression set. Expression is borrowed from
// the list in ReportExpressions(), so it must not be used after that list drops it.
struct ShownColumn {
  int Column = -1;  // built-in column, or -1 for a user column
  TReportExpression* Expression = nullptr;
  bool Explicit = false;  // the explicit running total of a user column
  // Index the accumulator is asked for. It stays -1 for the leading text columns, which have no
  // quantity to look up.
  int Quantity = -1;
};

bool textColumnShown(const TTandDReportOptions& o, int column, TReportType type, bool includeNodeCrossTime) {
  // The user's choice comes first, then the table type. Column 0 needs a crossing time or a
  // details table; the other text columns appear in details and directional summaries but not in
  // the overall summary.
  if (!o.Columns[size_t(column)]) return false;
  if (column == 0) return includeNodeCrossTime || type == RTDetails;
  return type == RTDetails || type == RTDirectionalSummary;
}

// The columns a table of the report type shows, in order.
std::vector<ShownColumn> shownColumns(const TTandDReportOptions& o, TReportType type, bool includeNodeCrossTime) {
  std::vector<ShownColumn> cols;
  for (int c = 0; c < kTextColumnCount; ++c)
    if (textColumnShown(o, c, type, includeNodeCrossTime)) cols.push_back({c, nullptr, false, -1});
  // Quantities are numbered from the first column after the text columns, so column
  // kTextColumnCount + 7 has quantity 7.
  for (int c = kTextColumnCount; c < kReportColumnCount; ++c) {
    if (!o.Columns[size_t(c)]) continue;
    if (type == RTOverallSummary && !ShownInOverallSummary(c)) continue;
    cols.push_back({c, nullptr, false, c - kTextColumnCount});
  }
  // User quantities follow the built-in ones. The counter advances for hidden expressions too,
  // because the numbering depends on the list of expressions and not on what is shown: if the
  // first expression is explicit, the second one starts at kBuiltInQuantityCount + 2 even when
  // neither column of the first appears.
  int q = kBuiltInQuantityCount;
  for (const auto& e : ReportExpressions().ListOfExpressions()) {
    const TReportExpressionOptions& eo = e->ColumnOptions;
    // The overall summary takes a basic user column only if it is a cumulation. The explicit
    // running total below has no such condition and depends on its own option alone.
    if (eo.BasicEnabled && (eo.AccumulationType == ATIsACumulation || type != RTOverallSummary))
      cols.push_back({-1, e.get(), false, q});
    ++q;
    if (e->IsExplicit()) {
      if (eo.ExplicitCumulativeEnabled) cols.push_back({-1, e.get(), true, q});
      ++q;
    }
  }
  return cols;
}

// The explicit running total of a user column gets a leading C, so a column labelled X is followed
// by CX.
QString columnLabel(const ShownColumn& c) {
  if (c.Column >= 0) return GetTTandDReportColumnLabel(c.Column);
  return (c.Explicit ? QStringLiteral("C") : QString()) + c.Expression->Label();
}

QString columnDescription(const ShownColumn& c, const TTandDReportOptions& o) {
  if (c.Column >= 0)
    return InsertTTandDReportColumnDescriptionExtraText(
        c.Column, QString::fromLatin1(ReportColumns[size_t(c.Column)].Description), o.Units);
  // The legend text may carry a label part in front of a tab, colon and space. Those three
  // characters and all before them are cut, as the label is printed separately; without the
  // separator the text is kept whole.
  QString d = c.Expression->LegendDescription(false, c.Explicit, false, true);
  const int colon = int(d.indexOf(QStringLiteral("\t: ")));
  if (colon >= 0) d = d.mid(colon + 3);
  return d.trimmed();
}

QString speedText(double mph, const TReportUnits& units) {
  // Rounded to one decimal and then printed in the short format, which drops a trailing zero: 5.04
  // becomes 5 and 7.46 becomes 7.5.
  return QString::number(RoundToDecimals(mph * units.SpeedPerMph(), 1), 'g', 6) + u' ' +
         SpeedUnitAbbreviation(units.Speed);
}

QString tableStart(const QString& cls, int number, const QString& caption) {
  // Leaves both the caption and its MainCaption span open, so that callers can add subcaptions
  // before closing them. The T after the number matters to the script, which removes the last
  // character of a table name to find its links: TripLog4T belongs to links named TripLog4. The
  // caption is joined on after the substitutions, so a percent sign in it stays as written, but it
  // must already be escaped.
  return QStringLiteral(
             "<br /><table class=\"%1\" border=\"1\" frame=\"border\" rules=\"all\" cellspacing=\"1\" "
             "cellpadding=\"2\" name=\"TripLog%2T\"><caption><span class=\"MainCaption\">")
             .arg(cls)
             .arg(number) +
         caption;
}

// Needs a node with IntersectionParameters; nodeName is the one that copes with a null node or
// missing parameters.
const TIntersectStaticRecord& staticOf(const IntersectionLink* node) { return node->IntersectionParameters->Static; }

QString nodeName(const IntersectionLink* node) {
  return node && node->IntersectionParameters ? node->IntersectionParameters->NameOfIntAndID() : QString();
}

// The nodes of the analysed section in a direction of travel, bounded.
std::vector<IntersectionLink*> sectionNodes(const TDiagramRoute& d, int direction) {
  std::vector<IntersectionLink*> nodes;
  // Without a chosen section the walk starts at the end of the route that belongs to this
  // direction. The end below is found the same way for the opposite direction, so where one
  // direction starts the other stops.
  IntersectionLink* n = d.FirstAnalysisIntersect[direction] ? d.FirstAnalysisIntersect[direction]
                                                            : d.FirstIntersect[direction == DIRight ? 0 : 1];
  IntersectionLink* end = d.FirstAnalysisIntersect[1 - direction] ? d.FirstAnalysisIntersect[1 - direction]
                                                                  : d.FirstIntersect[direction == DIRight ? 1 : 0];
  // Stops after the end node has been added, or at the end of the chain if that node is not met.
  // The guard bounds the walk should the links form a ring.
  for (int guard = 0; n && guard < 100000; ++guard) {
    nodes.push_back(n);
    // Tested after the push, so the end node is included and a section of one node gives a list of
    // one.
    if (n == end) break;
    n = n->NextIntersect[direction];
  }
  return nodes;
}

// Opens the html and head elements, which documentHead closes.
const char* const kDocumentHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n<head>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n";

// Placeholder 1 takes the font size in pixels and 2 the font family. The id has to match the one
// the script's hintBox looks up or creates.
const char* const kHintBoxRule =
    "\t#hintbox { position: absolute; top: 0; left: 0; width: 200px; visibility: hidden; "
    "background-color: lightyellow; border: 1px solid black; border-right-width: 2px; border-bottom-width: 2px; "
    "padding: 2px; font-size: %1px; font-family: %2; z-index: 100 }\n";

// Relies on names written elsewhere in the pages: the classes tabletoggle, MainCaption, Before,
// After and Neither, the id toggleAllTables and the table names from tableStart. tablesInit adds
// the [-] marks and reveals the collapse link, so without scripting neither is seen. ToggleAll
// goes by class and therefore leaves tables of class Summary alone. ToggleVisible takes the new
// state from the first table of a name and applies it to all tables that share it.
const char* const kReportScript = R"JS(<script type="text/javascript">
<!--
var allTablesShown = true;
function getTablesWithName(name) {
  var result = [];
  var tables = document.getElementsByTagName("table");
  for (var i = 0; i < tables.length; i++)
    if (tables[i].getAttribute("name") == name) result.push(tables[i]);
  return result;
}
function captionSpan(link) {
  var spans = link.getElementsByTagName("span");
  for (var i = 0; i < spans.length; i++)
    if (spans[i].className == "MainCaption") return spans[i];
  return null;
}
function tablesInit() {
  var links = document.getElementsByTagName("a");
  for (var i = 0; i < links.length; i++) {
    if (links[i].className != "tabletoggle") continue;
    links[i].href = "javascript:void(1)";
    var span = captionSpan(links[i]);
    if (span) span.innerHTML = "[-]&nbsp;" + span.innerHTML;
  }
  var all = document.getElementById("toggleAllTables");
  if (all) all.style.display = "block";
  if (window.location.hash) ToggleVisible(window.location.hash.substring(1), true);
}
function ToggleAll() {
  allTablesShown = !allTablesShown;
  var tables = document.getElementsByTagName("table");
  for (var i = 0; i < tables.length; i++) {
    var c = tables[i].className;
    if (c == "Before" || c == "After" || c == "Neither") tables[i].style.display = allTablesShown ? "block" : "none";
  }
  var all = document.getElementById("toggleAllTables");
  if (all) all.innerHTML = allTablesShown ? "[-]&nbsp;Collapse All" : "[+]&nbsp;Expand All";
}
function ToggleVisible(name, onOff) {
  var tables = getTablesWithName(name);
  if (tables.length == 0) return;
  var show = (onOff === undefined) ? (tables[0].style.display == "none") : onOff;
  for (var i = 0; i < tables.length; i++) tables[i].style.display = show ? "block" : "none";
  var links = document.getElementsByName(name.substring(0, name.length - 1));
  for (var j = 0; j < links.length; j++) {
    var span = captionSpan(links[j]);
    if (span) span.innerHTML = span.innerHTML.replace(/^\[[-+]\]/, show ? "[-]" : "[+]");
  }
}
function assignScrollX() {
  var field = document.getElementById("scrollLeft");
  if (field) field.value = window.pageXOffset || document.documentElement.scrollLeft || 0;
}
function hintBox() {
  var box = document.getElementById("hintbox");
  if (!box) {
    box = document.createElement("div");
    box.id = "hintbox";
    document.body.appendChild(box);
  }
  return box;
}
function showhint(text, link, e, width) {
  var box = hintBox();
  box.textContent = text;
  box.style.width = width;
  var r = link.getBoundingClientRect();
  box.style.left = (r.left + window.pageXOffset) + "px";
  box.style.top = (r.bottom + window.pageYOffset + 2) + "px";
  box.style.visibility = "visible";
  link.onmouseout = hidetip;
}
function hidetip() {
  var box = document.getElementById("hintbox");
  if (box) box.style.visibility = "hidden";
}
window.onscroll = assignScrollX;
//-->
</script>
<form action="about:blank"><input type="hidden" id="scrollLeft" name="scrollLeft" value="0" /></form>)JS";

QString documentHead(const QString& title, const QString& styles, bool details, const QString& agency,
                     const TTandDReportOptions& o) {
  // The hint rule is filled in before the type styles are added, so its substitutions cannot touch
  // them.
  const QString allStyles =
      QStringLiteral(
          "body { font-family: arial, helvetica, sans-serif; font-size: 9pt; background-color: white }\n"
          "\th3 {text-align: center}\n\tp.rptsect {font-size: 11pt; font-weight: bold }\n"
          "\tspan.MainCaption {font-size: 11pt; font-weight: bold}\n") +
      QStringLiteral(
          "\tspan.formulacomment { font-family: arial, helvetica, sans-serif; font-size: 8pt; font-style: italic; "
          "color: olive; background-color: white }\n") +
      QString::fromLatin1(kHintBoxRule).arg(o.HintFontPixels).arg(XmlEscaped(o.HintFontName)) + styles;
  // Title, styles and script are substituted in one call, which does not rescan inserted text: a
  // title containing %2 comes out unchanged. The title must arrive escaped, while the agency text
  // goes in as markup.
  return QString::fromLatin1(kDocumentHead) +
         QStringLiteral("<title>%1</title>\n<style type=\"text/css\">\n\t%2</style>\n%3\n</head>")
             .arg(title, allStyles, GetTTandDReportScript()) +
         QStringLiteral("\n\n<body%1>\n%2\n<h3>%3</h3>")
             .arg(details ? QStringLiteral(" onload=\"tablesInit()\"") : QString(), agency, title);
}

}  // namespace

// ---------------------------------------------------------------------------
// Options

TTandDReportOptions DefaultTTandDReportOptions() {
  TTandDReportOptions o;
  o.Columns.fill(true);
  // Everything is switched on first and these six columns are then switched off by index, so the
  // list has to follow if columns are inserted or reordered.
  for (int c : {1, 2, 3, 4, 73, 74}) o.Columns[size_t(c)] = false;
  return o;
}

TTandDReportOptions CurrentTTandDReportOptions() {
  const TTandDOptionSet& set = TTandDOptions();
  const TTandDOptionsRecord& r = set.Record;
  // Fields not assigned below, such as the type colors, the column widths and the hint font, keep
  // the defaults of TTandDReportOptions.
  TTandDReportOptions o;
  for (int c = 0; c < kReportColumnCount; ++c) o.Columns[size_t(c)] = r.Columns[c] != 0;
  o.SummaryStatistics = r.SummaryStatistics;
  o.SummaryFlags = r.SummaryFlags;
  o.ReportFlags = r.ReportFlags;
  o.IncludeDateRange = r.IncludeDateRange != 0;
  o.IncludeDaysOfWeek = r.IncludeDaysOfWeek != 0;
  o.IncludeStartTimeRange = r.IncludeStartTimeRange != 0;
  o.StopSpeed = r.StopSpeed;
  o.ResumeSpeed = r.ResumeSpeed;
  o.AgencyTitle = set.AgencyTitle;
  o.Units = CurrentReportUnits();
  // Must follow the line above, which replaces Units as a whole and would overwrite these two
  // speeds.
  o.Units.BelowSpeed = {r.BelowSpeed[0], r.BelowSpeed[1]};
  return o;
}

// ---------------------------------------------------------------------------
// Pieces

QString GetHTMLColorAttribute(uint32_t Color) {
  // Red is in the lowest byte and blue in the third: 0x00FF8000 gives rgb(0,128,255). The leading
  // space lets the result follow an opening brace or another property.
  return QStringLiteral(" color: rgb(%1,%2,%3)").arg(Color & 0xFF).arg((Color >> 8) & 0xFF).arg((Color >> 16) & 0xFF);
}

QString GetStyleEntry(const QString& Name, uint32_t Color) {
  const QString c = GetHTMLColorAttribute(Color);
  // Defines the classes the rest of the report uses for one type: the table and its rows, the
  // SubCaption spans of GetCollectionDateSummaryString, and the italic StdDev rows of
  // GetStatisticRows and GetDifferenceRows.
  return QStringLiteral(
             "\ttable.%1 { font-size: 9pt;%2 }\n\tspan.%1 {%2 }\n\tspan.SubCaption%1 {font-size: 9pt; font-weight: "
             "normal;%2 }\n\ttr.%1 {%2 }\n\ttr.StdDev%1 {%2; font-style: italic }\n")
      .arg(Name, c);
}

QString GetAgencyTitle(const QString& Stored, TDateTime Now) {
  QString t = Stored;
  // Older centring and alignment markup in the stored title is turned into styles. For the align
  // attribute only the part up to the opening quote is replaced, so the original value and closing
  // quote complete the new one: align="right" ends as style="text-align:right".
  t.replace(QStringLiteral("<center>"), QStringLiteral("<div style=\"text-align:center\">"), Qt::CaseInsensitive);
  t.replace(QStringLiteral("</center>"), QStringLiteral("</div>"), Qt::CaseInsensitive);
  t.replace(QStringLiteral("<div align=\""), QStringLiteral("<div style=\"text-align:"), Qt::CaseInsensitive);
  static const QRegularExpression placeholder(QStringLiteral("&\\[(Date|Time)\\]"),
                                              QRegularExpression::CaseInsensitiveOption);
  // A title that places neither date nor time itself gets both, right-aligned, after its text.
  if (!t.contains(placeholder))
    return t + QStringLiteral("<div style=\"text-align:right\">%1</div>")
                   .arg(FormatDateTime(QStringLiteral("dddd ddddd tt"), Now));
  // The literal parts stay as written; each placeholder becomes its date or time.
  QString out;
  // End of the last placeholder copied. For "A &[Date] B" the loop emits "A " and the date and
  // leaves this at the final " B", which the return adds.
  int from = 0;
  auto it = placeholder.globalMatch(t);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += t.mid(from, m.capturedStart() - from);
    // Compared without case because the pattern also matches without case; &[DATE] would otherwise
    // be taken for the time.
    const bool date = m.captured(1).compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0;
    out += FormatDateTime(date ? QStringLiteral("dddd ddddd") : QStringLiteral("tt"), Now);
    from = int(m.capturedEnd());
  }
  return out + t.mid(from);
}

QString GetTTandDReportScript() { return QString::fromLatin1(kReportScript); }

QString GetTTandDReportTableHeader(const TTandDReportOptions& Options, TReportType ReportType,
                                   bool IncludeNodeCrossTime, int& ColumnCount) {
  // The same list that appendCells receives for the rows, so each heading stands over its own
  // values.
  const std::vector<ShownColumn> cols = shownColumns(Options, ReportType, IncludeNodeCrossTime);
  // Summary tables start with a row label such as an average or percentile, so they use the label
  // width for the first column instead of the node width.
  const bool summaryLabel = ReportType != RTDetails && !IncludeNodeCrossTime;
  QString s = QStringLiteral("\t<colgroup width=\"%1\"/>\n")
                  .arg(summaryLabel ? Options.LabelColumnWidth : Options.NodeColumnWidth);
  // The crossing time can only be the first entry, since shownColumns adds column 0 before the
  // others.
  const bool timeShown = !cols.empty() && cols.front().Column == 0;
  if (ReportType == RTDetails && timeShown)
    s += QStringLiteral("\t<colgroup width=\"%1\" align=\"center\"/>\n").arg(Options.TimeColumnWidth);
  // In a details table the time column has its own colgroup and must not be counted in the span
  // again. With the time and nine more columns shown, the span is 9 and ColumnCount is 11.
  const int values = int(cols.size()) - (ReportType == RTDetails && timeShown ? 1 : 0);
  s += QStringLiteral("\t<colgroup align=\"center\" span=\"%1\"/>\n").arg(values);
  const bool emptyNode = ReportType == RTOverallSummary && !IncludeNodeCrossTime;
  s += QStringLiteral("<tbody>\n\t<tr><th>%1</th>").arg(emptyNode ? QString() : QStringLiteral("Node"));
  for (const ShownColumn& c : cols) {
    const QString label = XmlEscaped(columnLabel(c));
    // The link target is the anchor GetTTandDReportLegend writes for the same label, so both must
    // build the label alike. The description is used as a script string and needs the double
    // escaping; the label needs only the XML one.
    s += QStringLiteral("<th><a href=\"#%1\" onmouseover=\"showhint('%2', this, event, '200px')\">%1</a></th>")
             .arg(label, scriptStringInAttribute(columnDescription(c, Options)));
  }
  s += QStringLiteral("</tr>");
  // One more than the listed columns, for the leading node or label cell. Callers use it as the
  // colspan of their heading rows. The table body is still open at this point.
  ColumnCount = int(cols.size()) + 1;
  return s;
}

namespace {

// The cells of a row as HTML appended to Out and, with Texts, as the plain
// texts the screen shows. Each cell is formatted once, straight into Out;
// the screen's text is the same characters unless the HTML escapes them.
// Decimals, when given, holds each built-in column's decimals for the row.
void appendCells(QString& Out, const std::vector<ShownColumn>& cols, const int* Decimals,
                 const TTripLogAccumulator& Accumulator, const TTandDReportOptions& Options,
                 const QString& CrossingTimeStr, TTripLogStatisticType StatisticType, bool AddSecondaryAccumulator,
                 TTandDScreenRow* Texts) {
  // Each cell begins by closing the one before it. A caller therefore opens the row and its first
  // cell beforehand and closes the last cell and the row afterwards.
  static const QLatin1String cell("</td><td nowrap=\"nowrap\">");
  const bool statisticRow = StatisticType != SMostRecentTripLog;
  // A statistic over no runs gets blank cells, one per column, to keep the table's grid. With the
  // secondary accumulator included this is skipped, because the runs may all be there.
  if (statisticRow && Accumulator.GetAccumulationCount() == 0 && !AddSecondaryAccumulator) {
    for (size_t i = 0; i < cols.size(); ++i) Out += cell;
    if (Texts)
      for (size_t i = 0; i < cols.size(); ++i) Texts->append(QString());
    return;
  }
  // Room is set aside for about eight characters per cell, an estimate that only saves
  // reallocations.
  if (Texts) {
    Texts->Ends.reserve(Texts->Ends.size() + cols.size());
    Texts->Text.reserve(Texts->Text.size() + qsizetype(8 * cols.size()));
  }
  for (size_t i = 0; i < cols.size(); ++i) {
    const ShownColumn& c = cols[i];
    Out += cell;
    // Marks where this cell's content begins, so the screen text can be read back from Out instead
    // of being formatted twice.
    const qsizetype from = Out.size();
    if (c.Column == 0) {
      Out += XmlEscaped(CrossingTimeStr);
      if (Texts) Texts->append(CrossingTimeStr);
    } else if (c.Column == 1) {
      // The first letter of the direction's name followed by B, with the index held within the
      // first four names.
      Out += QChar::fromLatin1(DirectionNames[std::min<int>(Accumulator.MyDirection, 3)][0]);
      Out += u'B';
      // The view is taken after the last append to Out, as growing the string can move its buffer
      // and invalidate earlier views.
      if (Texts) Texts->append(QStringView(Out).mid(from));
    } else if (c.Column >= kTextColumnCount) {
      // Indexed by position in cols and not by column number, so a given Decimals array must run
      // parallel to cols. Without one the decimals are looked up for every cell.
      const int decimals = Decimals ? Decimals[i] : ReportColumnDecimals(c.Column, Options.Units, statisticRow);
      Accumulator.AppendReportQuantity(Out, decimals, c.Quantity, StatisticType, AddSecondaryAccumulator);
      if (Texts) Texts->append(QStringView(Out).mid(from));
    } else {
      // User columns use the precision set for the expression. Their text is escaped for the page
      // but handed to the screen unescaped.
      const QString text =
          Accumulator.GetReportQuantityString(QString(), true, c.Expression->ColumnOptions.NPrecisionDigits,
                                              c.Quantity, c.Expression, StatisticType, AddSecondaryAccumulator);
      Out += XmlEscaped(text);
      if (Texts) Texts->append(text);
    }
  }
}

void appendReportCells(QString& Out, const TTripLogAccumulator& Accumulator, const TTandDReportOptions& Options,
                       const QString& CrossingTimeStr, TTripLogStatisticType StatisticType, TReportType ReportType,
                       bool IncludeNodeCrossTime, bool AddSecondaryAccumulator, TTandDScreenRow* Texts) {
  // Works out the column list on every call and passes no decimals.
  // TTandDReportTables::AppendRowCells keeps both for the many rows of the run tables.
  appendCells(Out, shownColumns(Options, ReportType, IncludeNodeCrossTime), nullptr, Accumulator, Options,
              CrossingTimeStr, StatisticType, AddSecondaryAccumulator, Texts);
}

QString reportCells(const TTripLogAccumulator& Accumulator, const TTandDReportOptions& Options,
                    const QString& CrossingTimeStr, TTripLogStatisticType StatisticType, TReportType ReportType,
                    bool IncludeNodeCrossTime, bool AddSecondaryAccumulator, TTandDScreenRow* Texts) {
  QString s;
  appendReportCells(s, Accumulator, Options, CrossingTimeStr, StatisticType, ReportType, IncludeNodeCrossTime,
                    AddSecondaryAccumulator, Texts);
  return s;
}

}  // namespace

QString GetTTandDReportString(const TTripLogAccumulator& Accumulator, const TTandDReportOptions& Options,
                              const QString& CrossingTimeStr, const TIntersectStaticRecord& IntersectStatic,
                              TTripLogStatisticType StatisticType, TReportType ReportType, bool IncludeNodeCrossTime,
                              bool AddSecondaryAccumulator) {
  (void)IntersectStatic;
  // Yields HTML only. The result starts with a closing td tag and ends inside the last cell, so it
  // fits only between an opened first cell and the end of a row.
  return reportCells(Accumulator, Options, CrossingTimeStr, StatisticType, ReportType, IncludeNodeCrossTime,
                     AddSecondaryAccumulator, nullptr);
}

QStringList GetTTandDReportHeaderTexts(const TTandDReportOptions& Options, TReportType ReportType,
                                       bool IncludeNodeCrossTime) {
  const bool emptyNode = ReportType == RTOverallSummary && !IncludeNodeCrossTime;
  // The first label stands for the node or row-label column that shownColumns does not list, which
  // keeps the count equal to the header's ColumnCount.
  QStringList labels{emptyNode ? QString() : QStringLiteral("Node")};
  for (const ShownColumn& c : shownColumns(Options, ReportType, IncludeNodeCrossTime)) labels << columnLabel(c);
  return labels;
}

QString GetCollectionDateSummaryString(const TTripLogAccumulator& Accumulator, const TTandDReportOptions& Options,
                                       DirectionIndex Direction, bool AddSecondaryAccumulator,
                                       const TTripLogAccumulator& CollectionCountAccumulator) {
  // Stays null unless the caller asks for both directions, and every use below tests it. The
  // auxiliary accumulator describes the opposite direction, hence the separate index for its
  // cells.
  const TTripLogAccumulator* aux = AddSecondaryAccumulator ? AuxiliaryAccumulator() : nullptr;
  const int d = std::min<int>(Direction, 1);
  const int other = 1 - d;
  QString s;
  for (int t = 0; t < kReportTripTypeCount; ++t) {
    // Numbers of runs come from CollectionCountAccumulator, while dates, days and times come from
    // Accumulator. Callers use this to show how many runs reached the far end beside the
    // collection range of the first node.
    const TTripLogRunProperties& count = CollectionCountAccumulator.Properties[size_t(d)][size_t(t)];
    int runs = count.RunCount;
    int unverifiable = count.UnverifiableCount;
    if (aux) {
      runs += aux->Properties[size_t(other)][size_t(t)].RunCount;
      unverifiable += aux->Properties[size_t(other)][size_t(t)].UnverifiableCount;
    }
    // A type without runs adds no subcaption, so the result can be empty.
    if (runs < 1) continue;
    // The ranges of both cells; the other's when one has no runs.
    TTripLogRunProperties range = Accumulator.Properties[size_t(d)][size_t(t)];
    if (aux) {
      const TTripLogRunProperties& a = aux->Properties[size_t(other)][size_t(t)];
      // A cell without runs has no meaningful range, so it must not take part in the minimum and
      // maximum; the other cell's range is then used alone.
      if (range.RunCount < 1) {
        range = a;
      } else if (a.RunCount > 0) {
        range.FirstDate = std::min(range.FirstDate, a.FirstDate);
        range.LastDate = std::max(range.LastDate, a.LastDate);
        range.EarliestTime = std::min(range.EarliestTime, a.EarliestTime);
        range.LatestTime = std::max(range.LatestTime, a.LatestTime);
        // A day is listed if either direction has a run on it.
        for (size_t w = 0; w < 7; ++w) range.DaysOfWeek[w] = range.DaysOfWeek[w] || a.DaysOfWeek[w];
      }
    }
    QString details;
    if (unverifiable > 0) details += QStringLiteral(", %1 of unverifiable origin").arg(unverifiable);
    if (Options.IncludeDateRange)
      details += QStringLiteral(", collected %1 to %2")
                     .arg(FormatDateTime(QStringLiteral("dddd ddddd"), range.FirstDate),
                          FormatDateTime(QStringLiteral("dddd ddddd"), range.LastDate));
    if (Options.IncludeDaysOfWeek) {
      QStringList days;
      // Days are stored with index 0 for Sunday, whereas QLocale counts Monday as 1 and Sunday as
      // 7. Index 3 therefore gives Wed and index 0 is mapped to 7.
      for (int w = 0; w < 7; ++w)
        if (range.DaysOfWeek[size_t(w)]) days << QLocale::c().dayName(w == 0 ? 7 : w, QLocale::ShortFormat);
      details += QStringLiteral(", over day(s) ") + days.join(QStringLiteral(", "));
    }
    if (Options.IncludeStartTimeRange)
      details += QStringLiteral(", with starting times during %1 to %2")
                     .arg(FormatDateTime(QStringLiteral("tt"), range.EarliestTime),
                          FormatDateTime(QStringLiteral("tt"), range.LatestTime));
    // Closes the span left open before it and opens its own, so one closing span tag by the caller
    // fits whether there are no subcaptions or several.
    s += QStringLiteral("</span><br /><span class=\"SubCaption%1\">%2 %1-type runs%3")
             .arg(typeName(t))
             .arg(runs)
             .arg(details);
  }
  return s;
}

QString ReformatLegendEntry(const QString& Description) {
  // Everything from the first "(=" onwards is treated as a formula. Comment marks are converted
  // only there, so a double slash in the ordinary description stays as it is.
  const int formula = int(Description.indexOf(QStringLiteral("(=")));
  const QString before = formula < 0 ? Description : Description.left(formula);
  QString after = formula < 0 ? QString() : XmlEscaped(Description.mid(formula));
  // Two slashes open a comment span and two backslashes close it. This is done after escaping, as
  // the inserted tags would otherwise be escaped too.
  after.replace(QStringLiteral("//"), QStringLiteral("<span class=formulacomment>"));
  after.replace(QStringLiteral("\\\\"), QStringLiteral("</span>"));
  return XmlEscaped(before) + after;
}

void GetTTandDReportLegend(QStringList& Lines, const TTandDReportOptions& Options, bool PlainText,
                           TReportType ReportType) {
  // Lowest built-in column the legend explains: details start at 0, the directional summary skips
  // column 0, and the overall summary skips 0 and 1.
  const int first = ReportType == RTDetails ? 0 : ReportType == RTDirectionalSummary ? 1 : 2;
  const QString summarized = ReportType == RTDetails ? QString() : QStringLiteral("Summarized ");
  // Adds the speed thresholds to the columns that depend on them. Matching goes by label, so
  // renaming one of these columns without changing the lists here silently drops its sentence.
  auto stopSentence = [&](int column) -> QString {
    const QString label = GetTTandDReportColumnLabel(column);
    const QString stop = speedText(Options.StopSpeed, Options.Units);
    const QString resume = speedText(Options.ResumeSpeed, Options.Units);
    if (label == QLatin1String("StopD") || label == QLatin1String("CStopD"))
      return QStringLiteral(
                 ". The \"Stopped Delay\" is counted from when the speed drops below %1 after exceeding %2 until it "
                 "exceeds %2 once again")
          .arg(stop, resume);
    // Built once and shared by later calls, which works because the labels do not depend on the
    // options.
    static const QStringList stops = {QStringLiteral("Stops"), QStringLiteral("CStops"), QStringLiteral("GST"),
                                      QStringLiteral("CGST"),  QStringLiteral("QDL"),    QStringLiteral("CQDL")};
    if (stops.contains(label))
      return QStringLiteral(". A \"Stop\" is counted when the speed drops below %1 after exceeding %2")
          .arg(stop, resume);
    return QString();
  };
  if (PlainText) {
    std::vector<TReportColumnHeader> labels;
    QStringList descriptions;
    // The plain text form covers all the headers returned here, not just the columns switched on
    // in Options. An entry without an Expression is built-in, and its position serves as the
    // column index.
    GetTTandDReportColumnHeaders(labels, descriptions, false, Options.Units);
    for (size_t i = 0; i < labels.size(); ++i) {
      QString d = descriptions[qsizetype(i)];
      if (!labels[i].Expression) d += stopSentence(int(i));
      Lines << QStringLiteral(" ") + labels[i].Label + QStringLiteral(" :") + d;
    }
    return;
  }
  // Crossing time is requested for every report type, and the next line then removes the text
  // columns this type does not explain. User columns have index -1 and pass that test.
  for (const ShownColumn& c : shownColumns(Options, ReportType, true)) {
    if (c.Column >= 0 && c.Column < first) continue;
    const QString label = XmlEscaped(columnLabel(c));
    QString description = ReformatLegendEntry(columnDescription(c, Options));
    if (c.Column >= 0) description += stopSentence(c.Column);
    // The anchor carries the label itself as its name, which is what the links in the table
    // headings point to.
    Lines << QStringLiteral("<dt><strong><a name=\"%1\">%1</a>:</strong></dt>\n<dd>").arg(label) + summarized +
                 description + QStringLiteral("</dd>");
  }
  // Closes the dl element that BuildTTandDReport opens just before calling this.
  Lines << QStringLiteral("</dl><a name=\"EndOfLegend\" />");
}

QString GetStatisticRows(const TTripLogAccumulator& Accumulator, const TTandDReportOptions& Options,
                         const TIntersectStaticRecord& IntersectStatic, DirectionIndex Direction, TTripLogType Type,
                         TReportType ReportType, bool AddSecondaryAccumulator) {
  // The accumulator is const for callers but still remembers which direction and type it reports.
  // That choice outlasts this call, so code that reads the accumulator directly has to set its own
  // source first.
  auto& acc = const_cast<TTripLogAccumulator&>(Accumulator);
  acc.SetReportSource(Direction, Type);
  // Read after SetReportSource, because the count is that of the selected direction and type.
  int runs = Accumulator.GetAccumulationCount();
  if (AddSecondaryAccumulator && AuxiliaryAccumulator()) {
    const TTripLogAccumulator* aux = AuxiliaryAccumulator();
    // Runs of the other direction are added, so n covers both: 6 runs here and 4 in the auxiliary
    // accumulator print as n=10.
    runs += aux->Properties[size_t(1 - std::min<int>(Direction, 1))][size_t(std::min<int>(Type, 2))].RunCount;
  }
  const QString name = typeName(Type);
  const QString count = QStringLiteral("%1 (n=%2) ").arg(name).arg(runs);
  // The label fills the cell that the following cells expect to be open. The row class sets the
  // type's color.
  auto row = [&](const QString& cls, const QString& label, TTripLogStatisticType s) {
    return QStringLiteral("<tr class=\"%1\"><td>%2").arg(cls, label + count) +
           GetTTandDReportString(Accumulator, Options, QString(), IntersectStatic, s, ReportType, false,
                                 AddSecondaryAccumulator) +
           QStringLiteral("</td></tr>\n");
  };
  // The average has no option bit and is written whatever statistics are chosen.
  QString s = row(name, QStringLiteral("Average "), SAverage);
  // Bits 4 to 24 stand for the percentiles 0 to 100 in steps of five. Bit 14 gives p = 10, the
  // 50th percentile, and the statistic ten places after S0thPercentile, so those enumerators have
  // to stay consecutive.
  for (int p = 0; p <= 20; ++p)
    if (Options.SummaryStatistics & (1u << (4 + p)))
      s += row(name, GetNthPercentileStr(p * 5) + u' ', TTripLogStatisticType(S0thPercentile + p));
  // Bit 0 selects the standard deviation and bit 1 the standard error. Both use the StdDev class,
  // which sets them in italics.
  if (Options.SummaryStatistics & 1u)
    s += row(QStringLiteral("StdDev") + name, QStringLiteral("Std Dev "), SStandardDeviation);
  if (Options.SummaryStatistics & 2u)
    s += row(QStringLiteral("StdDev") + name, QStringLiteral("Std Err "), SStandardError);
  return s;
}

QString GetDifferenceRows(const TTripLogAccumulator& Accumulator, const TTandDReportOptions& Options,
                          const TIntersectStaticRecord& IntersectStatic, DirectionIndex Direction,
                          TReportType ReportType, bool AddSecondaryAccumulator) {
  auto& acc = const_cast<TTripLogAccumulator&>(Accumulator);
  // Difference rows are read with the After runs as the selected source. As in GetStatisticRows,
  // this selection stays on the accumulator afterwards.
  acc.SetReportSource(Direction, TLAfter);
  // Passes true for the secondary accumulator in every row, so the blank-cell shortcut of
  // appendCells, which looks at one type's run count, does not apply to differences.
  auto row = [&](const QString& cls, const QString& label, TTripLogStatisticType s) {
    return QStringLiteral("<tr class=\"%1\"><td>%2").arg(cls, label) +
           GetTTandDReportString(Accumulator, Options, QString(), IntersectStatic, s, ReportType, false, true) +
           QStringLiteral("</td></tr>\n");
  };
  (void)AddSecondaryAccumulator;
  const QString diff = QStringLiteral("Difference ");
  const QString cls = QStringLiteral("Difference");
  QString s = row(cls, diff, SDifferenceAverage);
  // The same option bits as in GetStatisticRows choose the percentiles, so each percentile row
  // there has its counterpart here.
  for (int p = 0; p <= 20; ++p)
    if (Options.SummaryStatistics & (1u << (4 + p)))
      s += row(cls, diff + GetNthPercentileStr(p * 5), TTripLogStatisticType(SDifference0thPercentile + p));
  if (Options.SummaryStatistics & 1u)
    s += row(QStringLiteral("StdDevDifference"), QStringLiteral("Std Dev ") + diff, SDifferenceStandardDeviation);
  if (Options.SummaryStatistics & 2u)
    s += row(QStringLiteral("StdDevDifference"), QStringLiteral("Std Err ") + diff, SDifferenceStandardError);
  // The percentage row depends on its own option and not on the statistics bits.
  if (Options.PercentDifferences()) s += row(cls, QStringLiteral("% ") + diff, SDifferenceAveragePercent);
  return s;
}

QString ReportSaveFileName(const QString& Title, const QString& TabCaption) {
  // Replaces character by character, so the length stays the same. Control characters and those
  // Windows forbids in file names become a tilde, and dots become underscores so that no part of
  // the title reads as an extension: "A/B v1.2" with tab "X" gives "A~B v1_2 X".
  QString name = Title + u' ' + TabCaption;
  for (QChar& c : name) {
    const char16_t u = c.unicode();
    if (u < 32 || u == u'\\' || u == u'/' || u == u':' || u == u'*' || u == u'?' || u == u'"' || u == u'<' ||
        u == u'>' || u == u'|')
      c = u'~';
    else if (u == u'.')
      c = u'_';
  }
  return name;
}

QString CompassWordOf(const TDiagramRoute& Diagram, DirectionIndex Direction) {
  // The orientation is limited to the last valid table row before it is used as an index;
  // Direction is used as given and must be a valid one.
  const ArtOrientationIndex right = Diagram.ArterialParameters.ArterialWide.OrientationOfRight;
  return QString::fromLatin1(
      ArtOrientationNames[OrientationOfDirection[std::min<int>(right, kArtOrientationCount - 1)][Direction]]);
}

QString RunsStartElsewhereText(const TDiagramRoute& Diagram, DirectionIndex Direction, const IntersectionLink* First,
                               const std::vector<const IntersectionLink*>& Starts, const QString& What) {
  const QString word = CompassWordOf(Diagram, Direction);
  QStringList names;
  for (const IntersectionLink* n : Starts) names << nodeName(n);
  // Joins the names as in "A, B and C". A single name stands alone, and an empty list gives an
  // empty text because value(0) tolerates it.
  const QString starts = names.size() > 1 ? names.mid(0, names.size() - 1).join(QStringLiteral(", ")) +
                                                QStringLiteral(" and ") + names.back()
                                          : names.value(0);
  // Plain text, which the caller must escape before putting it in a page. All four parts are
  // inserted in one call, so a percent sign in an intersection name is not taken for a
  // placeholder.
  return QStringLiteral(
             "No %1bound run starts at %2, the first intersection of the section: %3 only runs that start there. "
             "The %1bound runs start at %4: choose the section from there (\"Analyze a subsection of the artery\" "
             "when making the Travel Time and Delay Report) to see them.")
      .arg(word, nodeName(First), What, starts);
}

QString DesignDistanceWarningText(bool DefaultDistanceSeen, const TReportUnits& Units) {
  QString s = QStringLiteral(
      "There's a large difference between the user-declared design distance and the average of the measured actual "
      "travel distances between the following intersections.\nThis usually indicates that either"
      "\n  - The design distance is entered incorrectly,\n  - The geographic coordinates are incorrect for one or "
      "both intersections, or\n  - One or more of the trip logs have some noisy readings.");
  if (DefaultDistanceSeen) {
    // Uses the same column's decimals as the individual warnings in BuildTTandDReport, so the
    // default distance looks the same in both places.
    const int decimals = ReportColumnDecimals(kTextColumnCount + 7, Units, false);
    s += QStringLiteral(
             "\nWhere indicated, the design distance is still set to its default value (%1 %2), so it probably "
             "hasn't been entered correctly yet.")
             .arg(QString::number(500 * Units.DistancePerFoot(), 'f', decimals), DistanceUnitName(0, Units.Distance));
  }
  s += QStringLiteral(
      "\nYou'll probably want to correct the discrepancy, as it affects the accuracy of the reported delay and running "
      "time.");
  return s;
}

// ---------------------------------------------------------------------------
// The whole report

namespace {
// Null selects the built-in ReportTravelTimeForDiagram. The pointer is not owned, so whoever sets
// it must keep the object alive until it is replaced or reset to null.
IReportTravelTimeRoutine* replacedTravelTimeRoutine = nullptr;
}  // namespace

// Applies to every report built afterwards. With a routine in place the result has no screen
// tables, and its details pages are not deferred.
void SetReportTravelTimeRoutine(IReportTravelTimeRoutine* routine) { replacedTravelTimeRoutine = routine; }

TTandDReportTables::TTandDReportTables(const TTandDReportOptions& Options) : options_(Options) {
  OmitContentsLinks = Options.NoContents();
}

QString TTandDReportTables::TableHeader(TReportType ReportType, bool IncludeNodeCrossTime) const {
  // Headers are cached by table type and crossing-time flag, since many run tables share one.
  // try_emplace reports whether the entry is new, so the text is built on the first request only;
  // later changes to the options would not reach it.
  const auto [it, added] = headers_.try_emplace({int(ReportType), IncludeNodeCrossTime});
  if (added) {
    int columns = 0;
    it->second = GetTTandDReportTableHeader(options_, ReportType, IncludeNodeCrossTime, columns);
  }
  return it->second;
}

QString TTandDReportTables::RowCells(const TTripLogAccumulator& Node, const QString& CrossingTimeStr,
                                     const TIntersectStaticRecord& Static, TReportType ReportType,
                                     bool IncludeNodeCrossTime) const {
  // Formats the cells of a single run, not a statistic, so the blank row for a count of zero does
  // not arise.
  return GetTTandDReportString(Node, options_, CrossingTimeStr, Static, SMostRecentTripLog, ReportType,
                               IncludeNodeCrossTime, false);
}

QStringList TTandDReportTables::HeaderTexts(TReportType ReportType, bool IncludeNodeCrossTime) const {
  // Cached in the same way and under the same key as TableHeader, so the two describe the same
  // columns.
  const auto [it, added] = headerTexts_.try_emplace({int(ReportType), IncludeNodeCrossTime});
  if (added) it->second = GetTTandDReportHeaderTexts(options_, ReportType, IncludeNodeCrossTime);
  return it->second;
}

QString TTandDReportTables::RowCellsAndTexts(const TTripLogAccumulator& Node, const QString& CrossingTimeStr,
                                             const TIntersectStaticRecord& /*Static*/, TReportType ReportType,
                                             bool IncludeNodeCrossTime, TTandDScreenRow& Texts) const {
  // Produces the HTML and the screen texts in a single pass, so the two cannot differ in their
  // numbers.
  return reportCells(Node, options_, CrossingTimeStr, SMostRecentTripLog, ReportType, IncludeNodeCrossTime, false,
                     &Texts);
}

// The columns of a run table and their decimals, worked out once per table type.
struct TTandDReportColumns {
  // The two vectors run in parallel: Decimals[i] belongs to Columns[i], and appendCells depends on
  // that.
  std::vector<ShownColumn> Columns;
  std::vector<int> Decimals;
};

void TTandDReportTables::AppendRowCells(QString& Out, const TTripLogAccumulator& Node, const QString& CrossingTimeStr,
                                        const TIntersectStaticRecord& /*Static*/, TReportType ReportType,
                                        bool IncludeNodeCrossTime, TTandDScreenRow* Texts) const {
  // The lookup creates an empty entry for a new key, which is filled just below. Cached columns
  // hold plain pointers to user expressions, so this object must not be used after the expression
  // list has changed.
  auto& columns = columns_[{int(ReportType), IncludeNodeCrossTime}];
  if (!columns) {
    columns = std::make_shared<TTandDReportColumns>();
    columns->Columns = shownColumns(options_, ReportType, IncludeNodeCrossTime);
    // Text and user columns get 0 only to keep the positions aligned; appendCells does not read
    // their entry. The decimals are those of run rows, so this cache must not serve statistic
    // rows.
    for (const ShownColumn& c : columns->Columns)
      columns->Decimals.push_back(c.Column >= kTextColumnCount ? ReportColumnDecimals(c.Column, options_.Units, false)
                                                               : 0);
  }
  appendCells(Out, columns->Columns, columns->Decimals.data(), Node, options_, CrossingTimeStr, SMostRecentTripLog,
              false, Texts);
}

namespace {

// Frees the node accumulators and compiled formulas however the build ends.
class ReportBuildResources {
 public:
  // Keeps a reference only, so the diagram must outlive this object.
  explicit ReportBuildResources(TDiagramRoute& d) : diagram_(d) {}
  // Covers the entire route from one end, not just the analysed section, and drops every
  // accumulator found there. Nothing may keep a pointer to a node accumulator after the build
  // returns.
  ~ReportBuildResources() {
    ReportExpressions().FreeCompiledExpressions();
    int guard = 0;
    for (IntersectionLink* n = diagram_.FirstIntersect[0]; n && guard < 100000; n = n->NextIntersect[0], ++guard)
      n->TripLogAccumulator.reset();
  }

 private:
  TDiagramRoute& diagram_;
};

// The link into a node in a direction and its design distance (feet).
double designDistanceFeet(const IntersectionLink* from, const IntersectionLink* to) {
  // The distance of the right-bound downstream node is the link's.
  if (from && from->NextIntersect[DIRight] == to) return to->IntersectionParameters->Static.IntersectionWide.Distance;
  // For left-bound travel the roles are swapped: the node being left is the downstream one in
  // right-bound order and so carries the distance. Nodes that are not neighbours give 0.
  if (to && to->NextIntersect[DIRight] == from) return from->IntersectionParameters->Static.IntersectionWide.Distance;
  return 0;
}

}  // namespace

QString TTandDReportResult::Document(int Page) const {
  // A page number out of range yields an empty text and not an error.
  if (Page < 0 || Page >= kReportDocumentCount) return {};
  // Only the two details pages can be deferred; the other pages were joined when the report was
  // built.
  if (!DetailsDeferred || (Page != RDRightDetails && Page != RDLeftDetails)) return Documents[size_t(Page)];
  // Index 0 is the right-bound details page and 1 the left-bound one, in the lines and screen rows
  // alike.
  const size_t d = size_t(Page - RDRightDetails);
  const QStringList& lines = DeferredDetails[d];
  const TTandDScreenRows& rows = ScreenRows[d];
  const QString& marker = TTandDRowMarker();
  // An estimate with 32 characters of markup per cell. It only avoids repeated growth of a long
  // string, so a wrong guess does no harm to the result.
  qsizetype size = 0;
  for (const QString& line : lines) size += line.size() + 1;
  for (const TTandDScreenRow& row : rows) size += row.Text.size() + 32 * (row.size() + 1);
  QString html;
  html.reserve(size);
  size_t next = 0;  // the screen row of the next marker: the value rows in order
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // A break goes between lines and not after the last one, which matches the join used for pages
    // that are not deferred.
    if (i > 0) html += u'\n';
    // Each marker line stands for one node row left out during the build. The rows are taken in
    // order, so markers and value rows must have been recorded in the same sequence.
    if (lines[i] != marker) {
      html += lines[i];
      continue;
    }
    while (next < rows.size() && rows[next].Kind != TTandDScreenRow::ValueRow) ++next;
    // Headings and other row kinds were skipped just above, as the stored lines already contain
    // their HTML. If the rows run out, the marker produces nothing.
    if (next < rows.size()) AppendTTandDNodeRowHtml(html, rows[next++]);
  }
  return html;
}

TTandDReportResult BuildTTandDReport(TDiagramRoute& Diagram, const std::vector<TTripLog*>& TripLogs,
                                     const TTandDReportOptions& Options, TDateTime Now, bool DeferDetails) {
  TTandDReportResult r;
  MakeOrientationsExplicit();
  // Escaped once here; documentHead inserts the title into the page unchanged.
  r.Title = XmlEscaped(QString::fromLatin1(kTTandDReportCaption) + QStringLiteral(" for ") + Diagram.GetCaption());
  for (int d = 0; d < 2; ++d) {
    const QString word = CompassWordOf(Diagram, DirectionIndex(d));
    r.TabCaptions[size_t(RDRightSummary + d)] = word + QStringLiteral("bound Summary");
    r.TabCaptions[size_t(RDRightDetails + d)] = word + QStringLiteral("bound Details");
  }
  r.TabCaptions[RDSummary] = QStringLiteral("Cumulative Summary");

  // Styles per trip-log type and for the differences.
  QString styles = QStringLiteral("\ttable.Summary { font-size: 9pt }\n");
  for (int t = 0; t < kReportTripTypeCount; ++t) styles += GetStyleEntry(typeName(t), Options.TypeColors[size_t(t)]);
  // Color 0 is black, so differences stand apart from the colored types.
  styles += GetStyleEntry(QStringLiteral("Difference"), 0);
  const QString agency = GetAgencyTitle(Options.AgencyTitle, Now);

  // Pages are kept as lists of lines until the end, because contents entries have to be inserted
  // into text already written.
  std::array<QStringList, kReportDocumentCount> docs;
  for (int i = 0; i < kReportDocumentCount; ++i)
    docs[size_t(i)] << documentHead(r.Title, styles, i >= RDRightDetails, agency, Options);
  auto summaryDoc = [](int d) { return size_t(RDRightSummary + d); };
  auto detailsDoc = [](int d) { return size_t(RDRightDetails + d); };
  // Index of the line before which the next contents entry goes, or -1 while the page has no
  // contents block.
  std::array<int, 2> contentsAt{-1, -1};
  // Running totals are collected log by log and added to the details page only after all run
  // tables.
  std::array<QStringList, 2> runningTotals;
  std::array<TTandDScreenRows, 2> runningTotalRows;
  std::array<int, 2> tablesFrom{-1, -1};  // the details pages' first line after the head
  // A replaced routine delivers only HTML lines, so there are no rows from which the screen could
  // draw tables.
  r.HasScreenTables = !replacedTravelTimeRoutine;
  QStringList bothWay;
  std::array<bool, 2> summaryTableOpen{false, false};
  std::array<std::vector<const IntersectionLink*>, 2> startsElsewhere;

  // Declared outside the try block so that the accumulators stay alive for everything inside it
  // and are released however the function is left.
  ReportBuildResources resources(Diagram);
  // One instance for all logs, so that headers and column lists are worked out once per table
  // type.
  const TTandDReportTables table(Options);
  try {
    // Throws on a faulty formula; no run has been read by then, and the pages end up with little
    // more than head and closing tags.
    ReportExpressions().CompileExpressions();
    // Both directions are walked, and a node met in both keeps the accumulator made the first
    // time, so the two directions share one per node.
    for (int d = 0; d < 2; ++d)
      for (IntersectionLink* n : sectionNodes(Diagram, d))
        if (!n->TripLogAccumulator)
          n->TripLogAccumulator = std::make_unique<TTripLogAccumulator>(Options.Units, Options.SummaryStatistics);

    std::array<bool, 2> started{false, false};
    // The cumulative summary belongs to both directions, so without this flag it would receive its
    // legend twice.
    std::array<bool, kReportDocumentCount> legendDone{};
    for (TTripLog* log : TripLogs) {
      if (!log || !log->UseForCalculation || log->Header.TripLogType == TLATypical) continue;
      // Comes before the lookup below, which depends on the diagram's list of visible logs.
      log->ClassifyVisibilityOnDiagram(&Diagram);
      if (std::find(Diagram.VisibleTripLogs.begin(), Diagram.VisibleTripLogs.end(), log) ==
          Diagram.VisibleTripLogs.end())
        continue;
      for (int d = 0; d < 2; ++d) {
        // Legend and contents are written when the first usable log turns up, so a report without
        // runs has neither.
        if (started[size_t(d)]) continue;
        started[size_t(d)] = true;
        if (!Options.NoLegend()) {
          for (size_t doc : {size_t(RDSummary), summaryDoc(d), detailsDoc(d)}) {
            if (legendDone[doc]) continue;
            legendDone[doc] = true;
            const TReportType type = doc == RDSummary       ? RTOverallSummary
                                     : doc == summaryDoc(d) ? RTDirectionalSummary
                                                            : RTDetails;
            docs[doc] << QStringLiteral(
                "\n<p class=\"rptsect\"><br /><a name=\"StartOfLegend\" /><strong>Legend:</strong></p>\n<dl>");
            GetTTandDReportLegend(docs[doc], Options, false, type);
          }
        }
        if (!Options.NoContents()) {
          docs[detailsDoc(d)]
              << QStringLiteral("<br /><p class=\"rptsect\"><a name=\"Contents\"><strong>Contents:</strong></a></p>")
              << QStringLiteral(
                     "<a style=\"text-decoration:none;\" href=\"javascript:void(1)\" "
                     "onclick=\"ToggleAll()\"><div id=\"toggleAllTables\" style=\"display:none;\" "
                     "align=\"right\">[-]&nbsp;Collapse All</div></a>");
          contentsAt[size_t(d)] = int(docs[detailsDoc(d)].size()) - 1;
        }
      }
      std::array<QStringList, 2> lines, cumulative;
      TTandDScreenTables screen;
      // When the details are deferred, the routine is told to deliver rows only, and Document
      // writes their HTML later.
      screen.RowsOnly = DeferDetails;
      if (replacedTravelTimeRoutine)
        replacedTravelTimeRoutine->ReportTravelTimeForDiagram(*log, Diagram, lines, cumulative);
      else
        ReportTravelTimeForDiagram(*log, Diagram, TripLogCollection().GetTripLogIndex(log), lines, cumulative, table,
                                   Options.Units, &screen);
      for (int d = 0; d < 2; ++d) {
        QStringList& l = lines[size_t(d)];
        if (l.isEmpty()) continue;
        // The first line of each direction is the contents entry and not part of the table. It is
        // removed even when no contents are wanted, as it would otherwise land in the page body.
        const QString entry = l.takeFirst();
        if (!Options.NoContents() && contentsAt[size_t(d)] >= 0) {
          docs[detailsDoc(d)].insert(contentsAt[size_t(d)], entry);
          ++contentsAt[size_t(d)];
          // The insertion lies ahead of the tables, so the remembered first table line moves down
          // by one.
          if (tablesFrom[size_t(d)] >= 0) ++tablesFrom[size_t(d)];
        }
        // Set once, at the first log with lines for this direction. Everything before it later
        // forms the screen head.
        if (tablesFrom[size_t(d)] < 0) tablesFrom[size_t(d)] = int(docs[detailsDoc(d)].size());
        docs[detailsDoc(d)] << l;
        // Several logs can start at the same node; each is kept once, in the order first met.
        for (const IntersectionLink* n : screen.StartsElsewhere[size_t(d)])
          if (std::find(startsElsewhere[size_t(d)].begin(), startsElsewhere[size_t(d)].end(), n) ==
              startsElsewhere[size_t(d)].end())
            startsElsewhere[size_t(d)].push_back(n);
        // With only a contents entry there is no open table to close and there are no totals to
        // keep.
        if (!l.isEmpty()) {
          docs[detailsDoc(d)] << QStringLiteral("</tbody></table>");
          runningTotals[size_t(d)] << cumulative[size_t(d)] << QStringLiteral("</tbody></table>");
          auto& rows = r.ScreenRows[size_t(d)];
          // Rows are moved out, so the screen object of this log must not be read for them
          // afterwards. They are appended in the same order as the lines, which Document relies
          // on.
          rows.insert(rows.end(), std::make_move_iterator(screen.Runs[size_t(d)].begin()),
                      std::make_move_iterator(screen.Runs[size_t(d)].end()));
          runningTotalRows[size_t(d)].insert(runningTotalRows[size_t(d)].end(),
                                             std::make_move_iterator(screen.RunningTotals[size_t(d)].begin()),
                                             std::make_move_iterator(screen.RunningTotals[size_t(d)].end()));
        }
      }
    }

    // Summaries per direction.
    const TTripLogTypeSet anyType = TripLogTypeBit(TLNeither) | TripLogTypeBit(TLBefore) | TripLogTypeBit(TLAfter);
    std::array<IntersectionLink*, 2> firstSummarised{}, lastSummarised{};
    // Shared by both directions, so a node examined right-bound is not examined again left-bound.
    QSet<const IntersectionLink*> warned;
    bool defaultDistanceSeen = false;
    for (int d = 0; d < 2; ++d) {
      const DirectionIndex dir = DirectionIndex(d);
      const std::vector<IntersectionLink*> nodes = sectionNodes(Diagram, d);
      if (nodes.empty()) continue;
      // Accumulator of the last node in this direction, used below for the number of runs that got
      // that far.
      TTripLogAccumulator* farEnd = NodeAccumulator(nodes.back());
      QStringList overallBlock;
      bool directionHeading = false;
      const QString from = XmlEscaped(nodeName(nodes.front()));
      for (size_t i = 0; i < nodes.size(); ++i) {
        IntersectionLink* node = nodes[i];
        TTripLogAccumulator* acc = NodeAccumulator(node);
        // Nodes without data in this direction get no rows and do not count as first or last
        // summarised.
        if (!acc || !acc->IsSummarized(dir, anyType)) continue;
        if (!firstSummarised[size_t(d)]) firstSummarised[size_t(d)] = node;
        lastSummarised[size_t(d)] = node;
        TTripLogAccumulator* firstAcc = NodeAccumulator(firstSummarised[size_t(d)]);
        const QString word = CompassWordOf(Diagram, dir);
        int overallColumns = 0, directionColumns = 0;
        // Cumulative summary: only the last node's block stays.
        overallBlock.clear();
        // Rebuilt for each summarised node, so after the loop only the farthest node's block is
        // left. Dates come from the first summarised node and run counts from the far end.
        overallBlock << QStringLiteral("\n<br /><hr />\n") +
                            tableStart(QStringLiteral("Summary"), d,
                                       QStringLiteral("Cumulative Summary of runs %1bound from %2").arg(word, from)) +
                            GetCollectionDateSummaryString(*firstAcc, Options, dir, false, farEnd ? *farEnd : *acc) +
                            QStringLiteral("</span></caption>") +
                            GetTTandDReportTableHeader(Options, RTOverallSummary, false, overallColumns);
        // The directional summary is a single table: its heading is written at the first
        // summarised node, and later nodes only add rows. It stays open until the closing lines at
        // the end.
        if (!directionHeading) {
          directionHeading = true;
          summaryTableOpen[size_t(d)] = true;
          docs[summaryDoc(d)] << QStringLiteral("\n<br /><hr />\n") +
                                     tableStart(QStringLiteral("Summary"), d,
                                                QStringLiteral("Summary of runs %1bound from %2").arg(word, from)) +
                                     GetCollectionDateSummaryString(*firstAcc, Options, dir, false, *firstAcc) +
                                     QStringLiteral("</span></caption>") +
                                     GetTTandDReportTableHeader(Options, RTDirectionalSummary, false, directionColumns);
        } else {
          // Called only for the column count, which the node's heading row needs as its colspan;
          // the returned text is dropped.
          GetTTandDReportTableHeader(Options, RTDirectionalSummary, false, directionColumns);
        }
        // The design distance against the measured one, once per node.
        if (!warned.contains(node) && i > 0) {
          // The first node of the section is left out because no measured link leads to it.
          warned.insert(node);
          acc->SetReportSource(dir, TLNeither);
          double measured = kNoReportData;
          // Takes the average from the first type that has runs, in the order of the type values,
          // and stops there. The source has to be selected before the quantity is read.
          for (int t = 0; t < kReportTripTypeCount && measured == kNoReportData; ++t)
            if (acc->IsSummarized(dir, TripLogTypeBit(TTripLogType(t)))) {
              acc->SetReportSource(dir, TTripLogType(t));
              measured = acc->GetReportQuantity(5, SAverage, false);
            }
          IntersectionLink* prev = nodes[i - 1];
          double designFeet = designDistanceFeet(prev, node);
          const double perFoot = Options.Units.DistancePerFoot();
          IntersectionLink* linkFrom = prev;
          IntersectionLink* linkTo = node;
          // The distance may fit the link after the node better than the one before it. The link
          // closer to the measured value is used, so a warning appears only if neither fits, and
          // it names the better one.
          if (i + 1 < nodes.size()) {
            const double nextFeet = designDistanceFeet(node, nodes[i + 1]);
            if (std::fabs(nextFeet * perFoot - measured) < std::fabs(designFeet * perFoot - measured)) {
              designFeet = nextFeet;
              linkFrom = node;
              linkTo = nodes[i + 1];
            }
          }
          const double design = designFeet * perFoot;
          // The tolerance is 7.5 percent of the design distance but at least 50 feet. At 1000 feet
          // it is 75, so a measured 1080 warns and 1070 does not; at 400 feet the percentage gives
          // 30 and the minimum of 50 applies.
          const double limit = std::max(50 * perFoot, 0.075 * design);
          if (measured != kNoReportData && std::fabs(measured - design) > limit) {
            // Compared in feet, before conversion, so that the result does not depend on the
            // chosen units.
            const bool isDefault = std::fabs(designFeet - 500) <= 0.5;
            defaultDistanceSeen = defaultDistanceSeen || isDefault;
            const int decimals = ReportColumnDecimals(kTextColumnCount + 7, Options.Units, false);
            r.DistanceWarnings << QStringLiteral("%1 to %2\r\n\tUser-declared: %3 %4%5,  average measured: %6 %4\r\n")
                                      .arg(nodeName(linkFrom), nodeName(linkTo), QString::number(design, 'f', decimals),
                                           DistanceUnitName(0, Options.Units.Distance),
                                           isDefault ? QStringLiteral(" (which is still the default)") : QString(),
                                           QString::number(measured, 'f', decimals));
          }
        }
        // The rows of each type with runs, then the differences.
        auto typeRows = [&](QStringList& out, TReportType type, int columns) {
          // The "to" heading is written only ahead of the first type that really gets rows, so a
          // node without rows leaves no lone heading.
          bool first = true;
          const bool any = acc->IsSummarized(dir, anyType);
          for (int t = 0; t < kReportTripTypeCount; ++t) {
            const bool has = acc->IsSummarized(dir, TripLogTypeBit(TTripLogType(t)));
            // Types without runs are skipped unless empty rows are wanted, and even then only if
            // the node has runs of some type.
            if (!has && !(Options.EmptyRows() && any)) continue;
            if (first) {
              out << QStringLiteral("<tr><td colspan=\"%1\"><p class=\"rptsect\">to %2</p></td></tr>")
                         .arg(columns)
                         .arg(XmlEscaped(nodeName(node)));
              first = false;
            }
            out << GetStatisticRows(*acc, Options, staticOf(node), dir, TTripLogType(t), type, false);
          }
          // A difference needs runs of both types. With empty rows wanted, it is also written when
          // only one of them is there.
          const bool both =
              acc->IsSummarized(dir, TripLogTypeBit(TLBefore)) && acc->IsSummarized(dir, TripLogTypeBit(TLAfter));
          if (both || (any && Options.EmptyRows()))
            out << GetDifferenceRows(*acc, Options, staticOf(node), dir, type, false);
        };
        typeRows(overallBlock, RTOverallSummary, overallColumns);
        if (overallBlock.last().contains(QStringLiteral("</tr>"))) overallBlock << QStringLiteral("</tbody></table>");
        typeRows(docs[summaryDoc(d)], RTDirectionalSummary, directionColumns);
      }
      // Adds the block of the last summarised node; it is empty if no node qualified.
      docs[RDSummary] << overallBlock;
      // Runs reported in the details, none summarised: the summaries say
      // why, and where the runs start, rather than show the legend alone.
      if (!firstSummarised[size_t(d)] && !startsElsewhere[size_t(d)].empty()) {
        const QString note =
            QStringLiteral("\n<br /><hr />\n<p class=\"rptsect rptnote\">%1</p>")
                .arg(XmlEscaped(RunsStartElsewhereText(Diagram, dir, nodes.front(), startsElsewhere[size_t(d)],
                                                       QStringLiteral("the summaries count"))));
        docs[RDSummary] << note;
        docs[summaryDoc(d)] << note;
      }
    }

    // Both ways, when the two directions cover the same section.
    IntersectionLink* rFirst = firstSummarised[0];
    IntersectionLink* rLast = lastSummarised[0];
    IntersectionLink* lFirst = firstSummarised[1];
    IntersectionLink* lLast = lastSummarised[1];
    // True if either node follows the other directly, in whichever direction; a null node is never
    // a neighbour.
    auto neighbours = [](const IntersectionLink* a, const IntersectionLink* b) {
      return a && b && (a->NextIntersect[0] == b || a->NextIntersect[1] == b);
    };
    // A direction's summary need not include its starting node, so the ends are compared as
    // neighbours and not for equality. With nodes A to D, right-bound summaries from B to D and
    // left-bound ones from C to A meet the condition: D is next to C, and A is next to B.
    if (neighbours(rLast, lFirst) && neighbours(lLast, rFirst)) {
      TTripLogAccumulator* left = NodeAccumulator(lLast);
      TTripLogAccumulator* right = NodeAccumulator(rLast);
      // From here on, calls that ask for the secondary accumulator read the right-bound data
      // through AuxiliaryAccumulator(). It has to be attached before the caption and rows are
      // built.
      left->IncludeAuxiliaryAccumulator(right);
      int columns = 0;
      const bool wholeArtery = Diagram.FirstAnalysisIntersect[0] == Diagram.FirstIntersect[0] &&
                               Diagram.FirstAnalysisIntersect[1] == Diagram.FirstIntersect[1];
      // Number 10 keeps this table's name apart from those of the two directions, which use 0 and
      // 1.
      bothWay << QStringLiteral("\n<br /><hr />\n") +
                     tableStart(QStringLiteral("Summary"), 10,
                                QStringLiteral("Cumulative Summary of all runs, either direction through artery")) +
                     GetCollectionDateSummaryString(*left, Options, DILeft, true, *left) +
                     QStringLiteral("</span></caption>") +
                     GetTTandDReportTableHeader(Options, RTOverallSummary, false, columns);
      bothWay << QStringLiteral("<tr><td colspan=\"%1\"><p class=\"rptsect\">to %2</p></td></tr>")
                     .arg(columns)
                     .arg(QStringLiteral("End of Arter") +
                          (wholeArtery ? QStringLiteral("y") : QStringLiteral("ial Section")));
      // Worked out in a separate pass, because the rows of the first type already need to know
      // whether any later type has runs.
      bool any = false, before = false, after = false;
      for (int t = 0; t < kReportTripTypeCount; ++t) {
        const bool has = left->IsSummarized(DILeft, TripLogTypeBit(TTripLogType(t))) ||
                         right->IsSummarized(DIRight, TripLogTypeBit(TTripLogType(t)));
        any = any || has;
        if (t == TLBefore) before = has;
        if (t == TLAfter) after = has;
      }
      for (int t = 0; t < kReportTripTypeCount; ++t) {
        const bool has = left->IsSummarized(DILeft, TripLogTypeBit(TTripLogType(t))) ||
                         right->IsSummarized(DIRight, TripLogTypeBit(TTripLogType(t)));
        if (!has && !(Options.EmptyRows() && any)) continue;
        bothWay << GetStatisticRows(*left, Options, staticOf(lLast), DILeft, TTripLogType(t), RTOverallSummary, true);
      }
      if ((before && after) || (any && Options.EmptyRows()))
        bothWay << GetDifferenceRows(*left, Options, staticOf(lLast), DILeft, RTOverallSummary, true);
      bothWay << QStringLiteral("</tbody></table>");
      // Detached again so that later calls do not add the right-bound runs, and so that no pointer
      // remains once the node accumulators are freed.
      left->IncludeAuxiliaryAccumulator(nullptr);
      docs[RDSummary] << bothWay;
    }
    if (!r.DistanceWarnings.isEmpty())
      r.DistanceWarningText = DesignDistanceWarningText(defaultDistanceSeen, Options.Units);
  } catch (const EExpressionException& e) {
    // A formula error is handed back as data with its text and position. The pages written so far
    // are still closed below and returned; exceptions of other types pass on to the caller.
    r.ExpressionError = true;
    r.ExpressionMessage = QString::fromUtf8(e.what());
    r.ExpressionText = e.ProblematicExpression;
    r.ExpressionPosition = e.ProblemPosition;
    r.ExpressionPointNumber = e.PointNumber;
  }

  // Closing lines.
  docs[RDSummary] << QStringLiteral("</body></html>");
  for (int d = 0; d < 2; ++d) {
    // Only a direction with at least one summarised node has an open table here.
    if (summaryTableOpen[size_t(d)]) docs[summaryDoc(d)] << QStringLiteral("</tbody></table>");
    docs[summaryDoc(d)] << QStringLiteral("</body></html>");
    QStringList& details = docs[detailsDoc(d)];
    if (!runningTotals[size_t(d)].isEmpty()) {
      if (!Options.NoContents() && contentsAt[size_t(d)] >= 0) {
        // Placed after the entries of the single runs, and like them it pushes the first table
        // line down by one.
        details.insert(contentsAt[size_t(d)], QStringLiteral("<a href=\"#CumulativeReport\">Cumulative Reports</a>"));
        if (tablesFrom[size_t(d)] >= 0) ++tablesFrom[size_t(d)];
      }
      if (tablesFrom[size_t(d)] < 0) tablesFrom[size_t(d)] = int(details.size());
      details << QStringLiteral("<hr /><h4><a name=\"CumulativeReport\"><strong>Cumulative Reports</strong></a></h4>")
              << runningTotals[size_t(d)];
      auto& rows = r.ScreenRows[size_t(d)];
      // The screen shows the same heading as the page. Not being a value row, it is passed over
      // when Document fills the markers.
      rows.push_back({TTandDScreenRow::SectionHeading, 0, -1, {}, {}});
      rows.back().append(QStringLiteral("Cumulative Reports"));
      rows.insert(rows.end(), std::make_move_iterator(runningTotalRows[size_t(d)].begin()),
                  std::make_move_iterator(runningTotalRows[size_t(d)].end()));
    }
    details << QStringLiteral("</body></html>");
    // The screen draws its tables from ScreenRows, so its head is the page up to the first table,
    // closed again. A page without tables is used whole, as it already has its closing tags.
    r.ScreenHeads[size_t(d)] =
        tablesFrom[size_t(d)] < 0
            ? details.join(u'\n')
            : QStringList(details.begin(), details.begin() + tablesFrom[size_t(d)]).join(u'\n') +
                  QStringLiteral("\n</body></html>");
  }
  // Deferring needs the screen rows as the source of the missing HTML, so it is refused when a
  // replaced routine supplied only lines.
  r.DetailsDeferred = DeferDetails && r.HasScreenTables;
  for (int i = 0; i < kReportDocumentCount; ++i) {
    // The lines are moved out unjoined, markers included, and Document puts the page together on
    // request.
    if (r.DetailsDeferred && (i == RDRightDetails || i == RDLeftDetails))
      r.DeferredDetails[size_t(i - RDRightDetails)] = std::move(docs[size_t(i)]);
    else
      r.Documents[size_t(i)] = docs[size_t(i)].join(u'\n');
  }
  return r;
}
