// The travel time and delay report's HTML: the documents' heads and closing
// lines, legends, contents, summary and difference rows by the options, the
// both-way summary, the design-distance warning, formula errors, the agency
// title, file names, and the escaping of outside texts.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "analysis/RPNExpression.h"
#include "analysis/ReportExpression.h"
#include "analysis/TTandDReport.h"
#include "analysis/TripLogAccumulator.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "tests/analysis/TTandDReportFixture.h"
#include "tests/tools/SampleNetwork.h"
#include "triplog/TripLogTexts.h"

namespace {

// The tests use this with endsWith, so a document may have nothing after it, not even a line
// break.
const QString kReportTestClosing = QStringLiteral("</body></html>");

// Each table closed is one opened, in order.
::testing::AssertionResult tablesBalanced(const QString& doc) {
  // The group captures the slash of a closing tag and is empty for an opening one; the word
  // boundary lets attributes follow the name, as in a table with a class.
  static const QRegularExpression tag(QStringLiteral("<(/?)table\\b"));
  int open = 0;
  for (auto it = tag.globalMatch(doc); it.hasNext();) {
    open += it.next().captured(1).isEmpty() ? 1 : -1;
    // Checked at every tag because the total alone can't show order: a closing tag followed by an
    // opening one sums to 0 but fails here at -1.
    if (open < 0) return ::testing::AssertionFailure() << "a table closed that was never opened";
  }
  // Negative depths have already returned, so what is left here is a count of tables still open.
  if (open != 0) return ::testing::AssertionFailure() << open << " tables left open";
  return ::testing::AssertionSuccess();
}

}  // namespace

// Without a chosen trip log each document is its head and closing lines.
TEST_F(TTandDReportTest, NoTripLogGivesHeadsAndClosingLinesOnly) {
  // Both logs are noted as driven both ways and both are handed to the build, which has to drop
  // them itself: this one for its type alone, since addLog ticks every log.
  TTripLog* atypical = addLog(TLATypical, "RL");
  TTripLog* unticked = addLog(TLBefore, "RL");
  // Of type Before, so the cleared tick is the only reason to leave it out.
  unticked->UseForCalculation = false;
  (void)atypical;
  const TTandDReportResult r = build();
  EXPECT_EQ(r.TabCaptions[RDRightSummary], QStringLiteral("Eastbound Summary"));
  EXPECT_EQ(r.TabCaptions[RDLeftDetails], QStringLiteral("Westbound Details"));
  // The title comes back already escaped, which is why it can stand between the title tags below
  // as it is.
  EXPECT_EQ(r.Title, QStringLiteral("Travel Time &amp; Delay Report for Main &amp; 1st"));
  for (const QString& doc : r.Documents) {
    EXPECT_TRUE(doc.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")));
    EXPECT_TRUE(doc.contains(QStringLiteral("<title>") + r.Title + QStringLiteral("</title>")));
    EXPECT_TRUE(doc.endsWith(kReportTestClosing));
    // "table>" matches the closing tag too, so a table opened with attributes is still caught when
    // it closes.
    for (const char* absent : {"Legend:", "Contents:", "Summary of runs", "Cumulative Reports", "<tr", "table>"})
      EXPECT_FALSE(doc.contains(QLatin1String(absent))) << absent;
  }
  EXPECT_TRUE(r.DistanceWarnings.isEmpty());
  EXPECT_TRUE(r.Documents[RDRightDetails].contains(QStringLiteral("<body onload=\"tablesInit()\">")));
  EXPECT_TRUE(r.Documents[RDSummary].contains(QStringLiteral("<body>")));
  // The build hangs accumulators on the diagram's nodes while it works; none may stay behind on
  // the document's own objects.
  for (IntersectionLink* n = diagram->FirstIntersect[0]; n; n = n->NextIntersect[0])
    EXPECT_FALSE(n->TripLogAccumulator);
}

// Before and after runs both ways: one legend per document, contents
// entries between "Contents:" and the "Collapse All" link, the running
// totals, summary rows by the statistics chosen, differences with percent.
TEST_F(TTandDReportTest, BeforeAndAfterRunsBothWays) {
  // Trip 1 and Trip 2, named by addLog in this order and starting an hour apart.
  addLog(TLBefore, "RL");
  addLog(TLAfter, "RL");
  // Three bits for three statistics: rows for Average, Median and Std Dev are expected below, and
  // none for Std Err.
  options.SummaryStatistics = 1u | (1u << 14) | (1u << 2);
  // Asks for the percent rows. Bit 2 stays clear, so types without runs get no rows, and bits 4
  // and 8 stay clear, so legend and contents remain.
  options.SummaryFlags = 1;
  const TTandDReportResult r = build();
  for (int doc : {RDSummary, RDRightSummary, RDLeftSummary, RDRightDetails, RDLeftDetails})
    EXPECT_EQ(count(r.Documents[size_t(doc)], QStringLiteral("<strong>Legend:</strong>")), 1) << doc;

  const QString& details = r.Documents[RDRightDetails];
  // indexOf gives -1 for a missing text. The assertion that this position is above 0, followed by
  // the chain of less-than checks, therefore also proves that every later entry was found.
  const int contents = int(details.indexOf(QStringLiteral("Contents:")));
  const int collapse = int(details.indexOf(QStringLiteral("Collapse All</div></a>")));
  const int entry1 = int(details.indexOf(QStringLiteral(">Trip 1</a>, ")));
  const int entry2 = int(details.indexOf(QStringLiteral(">Trip 2</a>, ")));
  const int cumulativeEntry =
      int(details.indexOf(QStringLiteral("<a href=\"#CumulativeReport\">Cumulative Reports</a>")));
  ASSERT_GT(contents, 0);
  EXPECT_LT(contents, entry1);
  EXPECT_LT(entry1, entry2);
  EXPECT_LT(entry2, cumulativeEntry);
  EXPECT_LT(cumulativeEntry, collapse);
  EXPECT_EQ(count(details, QStringLiteral("<tr><td>total</td></tr>")), 2);
  // Looks for the heading in its strong tags, not the link of the same words in the contents, so
  // it must come after the "Collapse All" link.
  EXPECT_GT(int(details.indexOf(QStringLiteral("<strong>Cumulative Reports</strong>"))), collapse);

  const QString& east = r.Documents[RDRightSummary];
  EXPECT_EQ(count(east, QStringLiteral("Summary of runs Eastbound from Oak")), 1);
  EXPECT_EQ(count(east, QStringLiteral("<p class=\"rptsect\">to Elm")), 1);
  EXPECT_EQ(count(east, QStringLiteral("<p class=\"rptsect\">to Ash")), 1);
  // Oak starts the eastbound run, so no link leads into it and it gets no block.
  EXPECT_FALSE(east.contains(QStringLiteral("<p class=\"rptsect\">to Oak")));
  // Counts of 2 here and below are one row in the block to Elm and one in the block to Ash; n=1
  // because a single log of each type drove eastbound.
  EXPECT_EQ(count(east, QStringLiteral(">Average Before (n=1) ")), 2);
  EXPECT_EQ(count(east, QStringLiteral(">Median Before (n=1) ")), 2);
  EXPECT_EQ(count(east, QStringLiteral(">Std Dev After (n=1) ")), 2);
  EXPECT_FALSE(east.contains(QStringLiteral("Std Err ")));
  EXPECT_FALSE(east.contains(QStringLiteral("Neither (n=")));
  // The leading ">" keeps the "% Difference" rows out of this count, and the "<" after the space
  // keeps out the Median rows.
  EXPECT_EQ(count(east, QStringLiteral(">Difference <")), 2);
  EXPECT_EQ(count(east, QStringLiteral(">Difference Median<")), 2);
  EXPECT_EQ(count(east, QStringLiteral(">% Difference <")), 2);
  EXPECT_TRUE(east.contains(QStringLiteral("SubCaptionBefore\">1 Before-type runs, collected"))) << east.toStdString();

  // The cumulative page keeps only the last node's block per direction and
  // the both-way table of the whole artery.
  const QString& summary = r.Documents[RDSummary];
  EXPECT_EQ(count(summary, QStringLiteral("Cumulative Summary of runs Eastbound from Oak")), 1);
  // The opposite direction starts at the other end of the artery, so it is named from Ash.
  EXPECT_EQ(count(summary, QStringLiteral("Cumulative Summary of runs Westbound from Ash")), 1);
  EXPECT_FALSE(summary.contains(QStringLiteral("<p class=\"rptsect\">to Elm")));
  EXPECT_TRUE(summary.contains(QStringLiteral("Cumulative Summary of all runs, either direction through artery")));
  EXPECT_TRUE(summary.contains(QStringLiteral("<p class=\"rptsect\">to End of Artery</p>")));
  // The one Before log drove both ways and counts once per direction: 1 + 1 = 2.
  EXPECT_TRUE(summary.contains(QStringLiteral(">Average Before (n=2) ")));
  EXPECT_TRUE(summary.contains(QStringLiteral("2 Before-type runs")));
  for (IntersectionLink* n = diagram->FirstIntersect[0]; n; n = n->NextIntersect[0])
    EXPECT_FALSE(n->TripLogAccumulator);
}

// The before and after percent: travel time 70 s before, 90 s after.
TEST_F(TTandDReportTest, PercentDifferenceOfTravelTime) {
  addLog(TLBefore, "R");
  addLog(TLAfter, "R");
  // With a single value column left, each row is a label cell, one value cell and the row's end,
  // so the checks below can match whole rows.
  options.Columns.fill(false);
  // Numeric columns follow the text columns; number 3 is the value the fixture fills with the
  // travel time.
  options.Columns[kTextColumnCount + 3] = true;  // TT
  const TTandDReportResult r = build();
  const QString& east = r.Documents[RDRightSummary];
  // 90 s after less 70 s before gives 20.
  EXPECT_TRUE(east.contains(QStringLiteral(">Difference </td><td nowrap=\"nowrap\">20</td></tr>")))
      << east.toStdString();
  // The percent is relative to the before value: 20 / 70 = 28.6, shown as 29%. Relative to the
  // after value it would be 22%.
  EXPECT_TRUE(east.contains(QStringLiteral(">% Difference </td><td nowrap=\"nowrap\">29%</td></tr>")));
  EXPECT_TRUE(east.contains(QStringLiteral(">Average After (n=1) </td><td nowrap=\"nowrap\">90</td></tr>")));
  // The same runs without flag 1 lose the percent rows.
  options.SummaryFlags = 0;
  EXPECT_FALSE(build().Documents[RDRightSummary].contains(QStringLiteral("% Difference")));
}

// Differences need runs of both types unless empty rows are asked for; one
// direction alone gives no both-way summary.
TEST_F(TTandDReportTest, DifferencesAndEmptyRowsAndOneDirection) {
  // One type and one direction only: nothing to subtract from, and nothing to combine with a
  // westbound run.
  addLog(TLBefore, "R");
  TTandDReportResult r = build();
  EXPECT_FALSE(r.Documents[RDRightSummary].contains(QStringLiteral(">Difference ")));
  EXPECT_FALSE(r.Documents[RDRightSummary].contains(QStringLiteral("After (n=")));
  EXPECT_FALSE(r.Documents[RDSummary].contains(QStringLiteral("either direction")));
  EXPECT_FALSE(r.Documents[RDLeftSummary].contains(QStringLiteral("Summary of runs")));
  // The direction without runs closes no table it did not open.
  for (const QString& doc : r.Documents) EXPECT_TRUE(tablesBalanced(doc));
  // Flag 2 asks for the empty rows, added to the default flags. After and Neither then appear with
  // n=0, and so does the difference.
  options.SummaryFlags |= 2;
  r = build();
  for (const QString& doc : r.Documents) EXPECT_TRUE(tablesBalanced(doc));
  EXPECT_TRUE(r.Documents[RDRightSummary].contains(QStringLiteral(">Difference ")));
  EXPECT_TRUE(r.Documents[RDRightSummary].contains(QStringLiteral(">Average After (n=0) ")));
  EXPECT_TRUE(r.Documents[RDRightSummary].contains(QStringLiteral(">Average Neither (n=0) ")));
}

// A subsection is the "End of Arterial Section"; runs of unverifiable
// origin are counted apart; no legend and no contents when switched off.
TEST_F(TTandDReportTest, SubsectionUnverifiableAndSwitchedOffParts) {
  // Both logs carry a valid signature status; only the source differs, and that alone makes one of
  // them count as unverifiable.
  addLog(TLNeither, "RL", TLUnverifiedTableFileImport);
  addLog(TLNeither, "RL");
  IntersectionLink* oak = diagram->FirstIntersect[0];
  IntersectionLink* elm = oak->NextIntersect[0];
  // Each direction's first node is also where the other direction ends, so this pair limits the
  // analysis to Oak and Elm and leaves Ash outside.
  diagram->FirstAnalysisIntersect[0] = oak;
  diagram->FirstAnalysisIntersect[1] = elm;
  // Together these two flags switch off the legend and the contents.
  options.SummaryFlags = 4 | 8;
  const TTandDReportResult r = build();
  EXPECT_TRUE(r.Documents[RDSummary].contains(QStringLiteral("<p class=\"rptsect\">to End of Arterial Section</p>")));
  EXPECT_TRUE(r.Documents[RDRightSummary].contains(QStringLiteral("2 Neither-type runs, 1 of unverifiable origin")));
  EXPECT_FALSE(r.Documents[RDRightSummary].contains(QStringLiteral("to Ash")));
  for (const QString& doc : r.Documents) {
    EXPECT_FALSE(doc.contains(QStringLiteral("Legend:")));
    EXPECT_FALSE(doc.contains(QStringLiteral("Contents:")));
  }
  // The section itself stays; only the contents that link to it are gone.
  EXPECT_TRUE(r.Documents[RDRightDetails].contains(QStringLiteral("Cumulative Reports")));
  diagram->ResetAnalysisRange();
}

// Measured 1000 ft against a declared 500 ft (the default) is listed once
// per link with the default note; 1000 against 1000 is not.
TEST_F(TTandDReportTest, DesignDistanceWarning) {
  addLog(TLNeither, "RL");
  // The first node of the opposite direction is the eastbound end, Ash, which holds the declared
  // distance of the link from Elm.
  IntersectionLink* ash = diagram->FirstIntersect[1];
  ash->IntersectionParameters->Static.IntersectionWide.Distance = 500;
  const TTandDReportResult r = build();
  // The link was driven both ways, yet it is listed once. Oak to Elm is declared as 1000 ft, as
  // measured, and gives no entry.
  ASSERT_EQ(r.DistanceWarnings.size(), 1);
  EXPECT_EQ(r.DistanceWarnings[0],
            QStringLiteral("Elm (#2) to Ash (#3)\r\n\tUser-declared: 500 feet (which is still the default),  average "
                           "measured: 1000 feet\r\n"))
      << r.DistanceWarnings[0].toStdString();
  EXPECT_TRUE(r.DistanceWarningText.contains(QStringLiteral("still set to its default value (500 feet)")));
  // 1000 measured against 960 declared is 40 ft off, about 4 %.
  ash->IntersectionParameters->Static.IntersectionWide.Distance = 960;
  EXPECT_TRUE(build().DistanceWarnings.isEmpty());  // within 7.5 %
}

// A formula that does not compile stops the build; the accumulators and
// compiled formulas are freed all the same.
TEST_F(TTandDReportTest, FormulaErrorStopsAndFreesEverything) {
  addLog(TLBefore, "RL");
  auto column = std::make_unique<TReportExpression>();
  column->ShortLabel = "Bad";
  // The plus has no right operand, so compiling must fail.
  column->Text = "TT + ";
  column->ColumnOptions.BasicEnabled = 1;
  // Taken before the move, since the list owns the column afterwards; it stays valid until
  // TearDown clears the list.
  TReportExpression* bad = column.get();
  ReportExpressions().AddExpressionToList(std::move(column));
  const TTandDReportResult r = build();
  EXPECT_TRUE(r.ExpressionError);
  EXPECT_FALSE(r.ExpressionMessage.isEmpty());
  EXPECT_TRUE(r.ExpressionText.startsWith(QStringLiteral("TT +")));
  EXPECT_FALSE(bad->CompiledExpression);
  for (IntersectionLink* n = diagram->FirstIntersect[0]; n; n = n->NextIntersect[0])
    EXPECT_FALSE(n->TripLogAccumulator);
  // Even a stopped build must hand back documents that are properly closed, though without
  // summaries.
  for (const QString& doc : r.Documents) EXPECT_TRUE(doc.endsWith(kReportTestClosing));
  EXPECT_FALSE(r.Documents[RDRightSummary].contains(QStringLiteral("Summary of runs")));
}

// Outside texts cannot break out of their HTML or script context.
TEST_F(TTandDReportTest, UserColumnTextsAreEscapedForTheirContext) {
  auto column = std::make_unique<TReportExpression>();
  column->ShortLabel = "X<b>";
  // The part after the slashes is a formula comment. The legend below shows it in a span of its
  // own, without the slashes and the line break.
  column->Text = "TT * 2 // twice\r\n";
  column->Description = "it's <script>alert(1)</script>";
  column->ColumnOptions.BasicEnabled = 1;
  ReportExpressions().AddExpressionToList(std::move(column));
  int columns = 0;
  const QString header = GetTTandDReportTableHeader(options, RTDetails, true, columns);
  EXPECT_FALSE(header.contains(QStringLiteral("<script>")));
  EXPECT_FALSE(header.contains(QStringLiteral("X<b>")));
  EXPECT_TRUE(header.contains(QStringLiteral(">X&lt;b&gt;</a></th>")));
  // In the attribute the apostrophe is a script escape, then an entity.
  EXPECT_TRUE(header.contains(QStringLiteral("showhint('it\\&#39;s \\x3Cscript&gt;")));
  // Finds a hint whose first bare apostrophe after the opening one isn't followed by a comma,
  // meaning that the text ended the script string early.
  EXPECT_FALSE(header.contains(QRegularExpression(QStringLiteral("showhint\\('[^']*'[^,]"))));
  QStringList legend;
  GetTTandDReportLegend(legend, options, false, RTDetails);
  const QString text = legend.join(u'\n');
  EXPECT_FALSE(text.contains(QStringLiteral("<script>")));
  EXPECT_TRUE(
      text.contains(QStringLiteral("it&#39;s &lt;script&gt;alert(1)&lt;/script&gt; (= TT * 2 "
                                   "<span class=formulacomment> twice</span> )")))
      << text.toStdString();
  // Nothing may follow the end anchor, even with a user column in the list.
  EXPECT_TRUE(text.endsWith(QStringLiteral("</dl><a name=\"EndOfLegend\" />")));
  // The stop sentences with the thresholds.
  EXPECT_TRUE(
      text.contains(QStringLiteral("A \"Stop\" is counted when the speed drops below 5 mph after exceeding 15 mph")));
}

TEST_F(TTandDReportTest, TableHeaderColumnsByReportType) {
  options.Columns.fill(false);
  // The first two text columns; all others are off.
  options.Columns[0] = options.Columns[1] = true;
  options.Columns[kTextColumnCount + 3] = true;  // TT
  options.Columns[kTextColumnCount + 4] = true;  // CTT
  int columns = 0;
  const QString details = GetTTandDReportTableHeader(options, RTDetails, true, columns);
  // The node column, the two text columns, TT and CTT make 5.
  EXPECT_EQ(columns, 5);
  EXPECT_TRUE(details.contains(QStringLiteral("<colgroup width=\"100\" align=\"center\"/>")));
  EXPECT_TRUE(details.contains(QStringLiteral("<colgroup align=\"center\" span=\"3\"/>")));
  EXPECT_TRUE(details.contains(QStringLiteral("<th>Node</th>")));
  const QString overall = GetTTandDReportTableHeader(options, RTOverallSummary, false, columns);
  // The count is set afresh by each call, not added to: it falls from 5 to 2, the unnamed first
  // column and CTT.
  EXPECT_EQ(columns, 2);  // only the running total
  EXPECT_TRUE(overall.contains(QStringLiteral("<th></th>")));
  EXPECT_TRUE(overall.contains(QStringLiteral(">CTT</a>")));
  EXPECT_FALSE(overall.contains(QStringLiteral(">TT</a>")));
  GetTTandDReportTableHeader(options, RTDirectionalSummary, false, columns);
  EXPECT_EQ(columns, 4);  // Dir, TT, CTT
}

// The run tables' header routine hands out each header it wrote before: on
// every call, in any order, the header written afresh, for column choices
// with a user column among them.
TEST_F(TTandDReportTest, RunTableHeadersAreTheHeadersWrittenAfresh) {
  auto column = std::make_unique<TReportExpression>();
  column->ShortLabel = "Late";
  column->Text = "TT*2";
  column->ColumnOptions.BasicEnabled = 1;
  ReportExpressions().AddExpressionToList(std::move(column));
  // The default columns, a sparse choice and everything switched on with an unusual node width, so
  // that a header kept for one choice would not fit another.
  std::vector<TTandDReportOptions> choices{options, options, options};
  choices[1].Columns.fill(false);
  choices[1].Columns[0] = choices[1].Columns[kTextColumnCount + 4] = true;
  choices[2].Columns.fill(true);
  choices[2].NodeColumnWidth = 321;
  for (const TTandDReportOptions& o : choices) {
    // One object serves both rounds, so the second round, and the repeated RTDetails within a
    // round, ask for headers it has already handed out.
    const TTandDReportTables table = TTandDReportTableFor(o);
    for (int round = 0; round < 2; ++round)
      for (TReportType type : {RTDetails, RTOverallSummary, RTDirectionalSummary, RTDetails})
        for (bool crossTime : {true, false}) {
          int columns = 0;
          EXPECT_EQ(table.TableHeader(type, crossTime), GetTTandDReportTableHeader(o, type, crossTime, columns))
              << type << " " << crossTime;
        }
  }
}

TEST(TTandDReportPieces, AgencyTitleAndFileNames) {
  const TDateTime now = EncodeDateTime(2026, 7, 1, 9, 5, 0, 0);
  // Expected texts go through the same formatter, so the checks don't depend on the machine's date
  // format.
  const QString date = FormatDateTime(QStringLiteral("dddd ddddd"), now);
  EXPECT_EQ(GetAgencyTitle(QStringLiteral("&[Date] Report"), now), date + QStringLiteral(" Report"));
  EXPECT_EQ(GetAgencyTitle(QStringLiteral("at &[time]!"), now),
            QStringLiteral("at ") + FormatDateTime(QStringLiteral("tt"), now) + u'!');
  // Without a placeholder the date and time are appended in a right-aligned block. The quotes, "d"
  // and "yy" must survive, so the title itself may not be read as a date format.
  EXPECT_EQ(GetAgencyTitle(QStringLiteral("<center>City \"d\" yy</center>"), now),
            QStringLiteral("<div style=\"text-align:center\">City \"d\" yy</div><div style=\"text-align:right\">") +
                FormatDateTime(QStringLiteral("dddd ddddd tt"), now) + QStringLiteral("</div>"));
  // The first 33 characters end inside the closing tag, before the appended date and time.
  EXPECT_EQ(GetAgencyTitle(QStringLiteral("<div align=\"left\">A</div>"), now).left(33),
            QStringLiteral("<div style=\"text-align:left\">A</d"));
  // Slash and colon become "~", the dot becomes "_", and a space joins title and tab caption.
  EXPECT_EQ(ReportSaveFileName(QStringLiteral("Report for A/B: v1.2"), QStringLiteral("Eastbound Summary")),
            QStringLiteral("Report for A~B~ v1_2 Eastbound Summary"));
  // An empty caption still leaves the joining space at the end.
  EXPECT_EQ(ReportSaveFileName(QStringLiteral("a*b?c\"d<e>f|g\\h"), QString()), QStringLiteral("a~b~c~d~e~f~g~h "));
  // The lowest byte is red: 0x01, 0x80 and 0xFF read upwards give 1, 128 and 255.
  EXPECT_EQ(GetHTMLColorAttribute(0x00FF8001), QStringLiteral(" color: rgb(1,128,255)"));
  EXPECT_TRUE(GetStyleEntry(QStringLiteral("After"), 0x000000FF)
                  .startsWith(QStringLiteral("\ttable.After { font-size: 9pt; color: rgb(255,0,0) }\n")));
}
