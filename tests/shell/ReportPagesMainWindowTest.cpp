// The printed timings reports and diagrams through the main window on the
// sample, read back from PDF: headings stay on the page of what they head,
// page ends do not cut table rows, headers and footers spell the document's
// path as the file system does, the header's date and time are whole, and a
// signal's cycle and splits are printed as the signal runs them.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QPrintPreviewWidget>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <map>
#include <set>

#include "appbase/PreferenceRecords.h"
#include "diagram/DiagramPrinting.h"
#include "diagram/ReportDocument.h"
#include "diagram/windows/ChooseDgmDlg.h"
#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/OffsetReferences.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/SelIntersectsForm.h"
#include "platform/DateTime.h"
#include "platform/FormatFixed.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/PrintCommands.h"
#include "shell/ProgressDlg.h"
#include "shell/ReportPreviewForm.h"
#include "shell/ScrollableWarning.h"
#include "shell/TimingsTableIntersectsForm.h"
#include "tests/analysis/ReportPdfText.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/IntersectionEditorRun.h"
#include "tests/common/PrintDialogAnswers.h"
#include "tests/common/TestSupport.h"
#include "tests/shell/QueuedFileChooser.h"
#include "tests/shell/SampleMainWindowFixture.h"
#include "tests/utdf/UtdfSmallCorridor.h"

namespace {

class ReportPagesMainWindow : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ResetAppPrinter();
  }
  void TearDown() override {
    ReportProgressDelayMs = 1000;
    closePreviews();
    TestDialogs().Off<QPrintDialog>();
    TestDialogs().Off<TChooseDgmDlg>();
    SetFileChooser(nullptr);
    TestDialogs().Off<TSelIntersectsForm>();
    ResetAppPrinter();
    MainWindowFixture::TearDown();
  }
  void closePreviews() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* preview = dynamic_cast<TReportPreviewForm*>(w)) delete preview;
  }
  void trigger(const char* name) {
    QAction* action = form->CommandSet->Action(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    form->CommandSet->UpdateActions();
    ASSERT_TRUE(action->isEnabled()) << name;
    action->trigger();
    QApplication::processEvents();
  }
  TReportPreviewForm* onlyPreview() {
    std::vector<TReportPreviewForm*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* preview = dynamic_cast<TReportPreviewForm*>(w)) found.push_back(preview);
    return found.size() == 1 ? found.front() : nullptr;
  }
  // View > Timings & Coordination Report of every diagram.
  TReportPreviewForm* timingsReport() {
    closePreviews();
    TestDialogs().On<TChooseDgmDlg>([](TChooseDgmDlg& d) {
      d.SelectAllBtnClick();
      d.done(QDialog::Accepted);
      return int(QDialog::Accepted);
    });
    trigger("ViewReport");
    return onlyPreview();
  }
  // The Timing Plan Tables of every intersection in every plan, with the diagrams.
  TReportPreviewForm* timingPlanTables() {
    closePreviews();
    TestDialogs().On<TSelIntersectsForm>([](TSelIntersectsForm& base) {
      auto& f = dynamic_cast<TTimingsTableIntersectsForm&>(base);
      f.NetworkCheckTreeView->topLevelItem(0)->setCheckState(0, Qt::Checked);
      for (int i = 0; i < f.TimingPlanCheckListBox->count(); ++i)
        f.TimingPlanCheckListBox->item(i)->setCheckState(Qt::Checked);
      f.IncludeDgm->setChecked(true);
      f.done(QDialog::Accepted);
      return f.result();
    });
    trigger("ViewTimingPlanTableReportAction");
    return onlyPreview();
  }
  // The preview's report exported through its Export button.
  void exportTo(TReportPreviewForm* preview, const QString& out) {
    exportChooser.answers = {{out, 1}};
    SetFileChooser(&exportChooser);
    preview->ExportBtn->click();
    EXPECT_TRUE(QFile::exists(out)) << out.toStdString();
  }
  // The same, read back from PDF; empty without pdftotext.
  QString exportedText(TReportPreviewForm* preview, const QString& name) {
    exportTo(preview, dir.filePath(name));
    return reportPdfText(dir.filePath(name)).value_or(QString());
  }
  QString documentPath() const { return QDir::toNativeSeparators(DocumentContext::instance().DocumentFileName); }
  void samePagesEitherWay(TReportPreviewForm* preview, const QString& name);
  // The window started with nothing open, then lake-havasu's UTDF file
  // opened through File Open (its import's warnings read and closed).
  void openCorridor() {
    ASSERT_NO_FATAL_FAILURE(StartEmpty(dir, QSize(1400, 900), startup, form));
    ASSERT_NO_FATAL_FAILURE(openUtdfCorridor(QStringLiteral("lake-havasu.csv")));
  }
  // The first intersection with a ring of at least three phases (the
  // sample's rings are a dual left turn, a through movement and the cross
  // street); seen lists the rings looked at.
  static void findRingOfThree(TDiagramRoute*& route, IntersectionLink*& node, QStringList& seen) {
    node = nullptr;
    for (int d = 0; d < Diagrams().Count() && !node; ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n && !node; n = n->NextIntersect[0]) {
        RingSequences r;
        const auto& p =
            n->IntersectionParameters->TimingPlan[size_t(DocumentContext::instance().currentTimingPlanIndex())];
        BuildRingSequences(Diagrams().At(d)->ArterialParameters, n->IntersectionParameters->Static, p, r);
        QStringList steps;
        for (const SequenceOfMovements& ring : r.Ring) {
          int normal = 0;
          for (const SequenceOfMovementsRecord& s : ring) {
            normal += s.SpecialCase != SCUnusedRed;
            steps << QStringLiteral("%1:%2:%3").arg(s.PhaseNumber).arg(int(s.SpecialCase)).arg(s.StageSplit);
          }
          if (normal >= 3 && !node) {
            route = Diagrams().At(d);
            node = n;
          }
          steps << QStringLiteral("|");
        }
        seen << steps.join(QLatin1Char(' '));
      }
  }

  QueuedFileChooser exportChooser;
};

// What the timings report shows of the intersection whose blocks' group
// ends in " / name": its split cells "(ϕ2) 31" as phase -> "31", and in
// field the value of the field of that label.
std::map<int, QString> timingsReportSplits(const TReport& report, const QString& name, const QString& label,
                                           QString& field) {
  const QRegularExpression splitCell(QStringLiteral("^\\(\u03D5(\\d+)\\) ([-0-9.]+)"));
  std::map<int, QString> splits;
  for (const ReportBlock& b : report.Blocks) {
    if (!b.Group.endsWith(QStringLiteral(" / ") + name)) continue;
    for (const auto& [fieldLabel, value] : b.Fields)
      if (fieldLabel == label) field = value;
    for (const auto& row : b.Rows)
      for (const ReportTableCell& cell : row) {
        const QRegularExpressionMatch m = splitCell.match(cell.Text);
        if (m.hasMatch()) splits[m.captured(1).toInt()] = m.captured(2);
      }
  }
  return splits;
}

// The timing plan table of a group (intersection / plan): the phases'
// splits as phase -> the cell's text ("31s"), and in value the cell under
// the column named label.
std::map<int, QString> planTableSplits(const TReport& report, const QString& group, const QString& label,
                                       QString& value) {
  std::map<int, QString> splits;
  for (const ReportBlock& b : report.Blocks) {
    if (b.Group != group || b.Type != ReportBlock::Kind::Table || b.Rows.size() != 2) continue;
    for (size_t c = 0; c < b.Rows[0].size() && c < b.Rows[1].size(); ++c) {
      const QString n = b.Rows[0][c].Text, v = b.Rows[1][c].Text;
      if (n == label) value = v;
      if (n.startsWith(QChar(0x03D5))) splits[n.mid(1).toInt()] = v;
    }
  }
  return splits;
}

bool havePdfText() { return reportPdfText(QString()).has_value(); }

// The body lines of each printed page: the page header (first line) and the
// footer (the line with the document's path) left out.
std::vector<QStringList> pageBodies(const QString& text, const QString& footer) {
  std::vector<QStringList> pages;
  for (const QString& page : text.split(QLatin1Char('\f'))) {
    QStringList lines;
    for (const QString& line : page.split(QLatin1Char('\n')))
      if (!line.trimmed().isEmpty()) lines << line.simplified();
    if (lines.isEmpty()) continue;
    lines.removeFirst();  // date, time and page number
    if (!lines.isEmpty() && lines.last().contains(footer)) lines.removeLast();
    pages.push_back(lines);
  }
  return pages;
}

// The diagrams on a page, told by the text they draw (they are drawings, so
// their text is on the page): a diagram's title row ("<caption> - <plan>").
int diagramsOnPage(const QStringList& body, const std::set<QString>& captions) {
  int pictures = 0;
  for (const QString& line : body)
    for (const QString& caption : captions)
      if (line.contains(caption + QStringLiteral(" - "))) ++pictures;
  return pictures;
}

// The split pictures on each page, told by their look (their text mixes with
// the diagrams' in the extracted text): the pages drawn at 30 dpi, each run
// of rows that are mostly green bars is one picture. Empty without pdftoppm.
std::vector<int> splitPicturesPerPage(const QString& pdf, int pages, const QString& folder) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  if (tool.isEmpty() || pages <= 0) return {};
  const QString stem = folder + QStringLiteral("/splits");
  QProcess p;
  p.start(tool, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("30"), pdf, stem});
  if (!p.waitForFinished(120000)) return {};
  std::vector<int> counts;
  for (int page = 1; page <= pages; ++page) {
    QImage image;
    for (int digits = 1; digits <= 3 && image.isNull(); ++digits)
      image = QImage(stem + QStringLiteral("-%1.png").arg(page, digits, 10, QLatin1Char('0')));
    if (image.isNull()) return {};
    int pictures = 0, gap = 99;
    for (int y = 0; y < image.height(); ++y) {
      int green = 0;
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        green += c.green() > 200 && c.red() < 90 && c.blue() < 90;
      }
      if (green * 4 >= image.width()) {
        if (gap > 2) ++pictures;  // rows of one picture's rings lie a row or two apart
        gap = 0;
      } else {
        ++gap;
      }
    }
    counts.push_back(pictures);
  }
  return counts;
}

int linesStartingWith(const QStringList& lines, const QString& start) {
  int n = 0;
  for (const QString& line : lines)
    if (line.startsWith(start)) ++n;
  return n;
}

// Faults of the printed pages: a page that ends with an intersection's
// header (its table follows on the next page), a heading whose picture is on
// another page (each page holds as many pictures as headings of pictures),
// and a split cell whose three lines ("(ϕ2) 30", "Y:... R:...",
// "Min:... W:... FDW:...") a page end cut apart.
QStringList pageFaults(const QString& pdf, const QString& footer, bool tables, const QString& folder) {
  QStringList faults;
  const std::vector<QStringList> pages = pageBodies(reportPdfText(pdf).value_or(QString()), footer);
  const std::vector<int> splits = splitPicturesPerPage(pdf, int(pages.size()), folder);
  std::set<QString> intersections, captions, plans;
  for (const auto& plan : DocumentContext::instance().NetworkTimingPlan)
    plans.insert(QString(plan.TimingPlanName.get()).simplified());
  for (int d = 0; d < Diagrams().Count(); ++d) {
    captions.insert(Diagrams().At(d)->GetCaption());
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      intersections.insert(n->IntersectionParameters->NameOfIntAndID());
      intersections.insert(n->IntersectionParameters->Static.IntersectionWide.NameOfInt.get());
    }
  }
  for (size_t p = 0; p < pages.size(); ++p) {
    const QStringList& body = pages[p];
    if (body.isEmpty()) continue;
    const QString last = body.last();
    bool headerLast = last.startsWith(QLatin1String("Offset")) || last.startsWith(QLatin1String("Cycle Length:"));
    // A diagram's row of names (several "(#") is drawing, not a header.
    if (last.count(QLatin1String("(#")) < 2)
      for (const QString& name : intersections)
        headerLast = headerLast || last == name || last.startsWith(name + QLatin1Char(' '));
    if (headerLast) faults << QStringLiteral("page %1 ends with \"%2\"").arg(p + 1).arg(last);
    // Headings of pictures: a diagram's fields ("Scale:") or, in the tables,
    // its caption on a line of its own; an intersection's or plan's fields.
    int headed = linesStartingWith(body, QStringLiteral("Offset Reference Point:"));
    if (tables) {
      // The plan's name heads each picture on a line of its own (the
      // caption beside it can mix with the drawing's labels).
      for (const QString& line : body) headed += int(plans.count(line));
    } else {
      headed += linesStartingWith(body, QStringLiteral("Scale:"));
    }
    const int pictures = diagramsOnPage(body, captions) + (splits.empty() ? 0 : splits[p]);
    if (!splits.empty() && pictures != headed)
      faults << QStringLiteral("page %1: %2 pictures under %3 headings:\n  %4")
                    .arg(p + 1)
                    .arg(pictures)
                    .arg(headed)
                    .arg(body.join(QStringLiteral("\n  ")));
    const QString page = body.join(QLatin1Char('\n'));
    // ϕ reads back as φ once the text is normalised.
    const int splits = int(page.count(QRegularExpression(QStringLiteral("\\((\u03D5|\u03C6)\\d+\\) [-0-9.]"))));
    const int yellow = int(page.count(QRegularExpression(QStringLiteral("Y:[0-9.]+ R:"))));
    const int minimum = int(page.count(QStringLiteral("Min:")));
    if (splits != yellow || splits != minimum)
      faults << QStringLiteral("page %1: %2 splits, %3 clearances, %4 minimums")
                    .arg(p + 1)
                    .arg(splits)
                    .arg(yellow)
                    .arg(minimum);
  }
  return faults;
}

}  // namespace

// Reports long enough to cross many pages, with notes of several lengths
// moving every page end: no page ends with a heading and no table row is cut.
TEST_F(ReportPagesMainWindow, HeadingsStayWithWhatTheyHeadAndPageEndsCutNoRow) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  if (!havePdfText()) GTEST_SKIP() << "pdftotext is not installed";
  int pagesSeen = 0;
  for (int noteLines : {0, 2, 5, 9, 14}) {
    SCOPED_TRACE(noteLines);
    QStringList notes;
    for (int i = 0; i < noteLines; ++i) notes << QStringLiteral("Note line %1").arg(i + 1);
    for (int d = 0; d < Diagrams().Count(); ++d) Diagrams().At(d)->DiagramNotes = notes.join(QLatin1Char('\n'));

    TReportPreviewForm* report = timingsReport();
    ASSERT_NE(report, nullptr);
    const QString timings = dir.filePath(QStringLiteral("timings%1.pdf").arg(noteLines));
    exportTo(report, timings);
    const QStringList t = pageFaults(timings, documentPath(), false, dir.path());
    EXPECT_TRUE(t.isEmpty()) << "timings report\n" << t.join(QLatin1Char('\n')).toStdString();
    pagesSeen += int(pageBodies(reportPdfText(timings).value_or(QString()), documentPath()).size());

    TReportPreviewForm* tables = timingPlanTables();
    ASSERT_NE(tables, nullptr);
    const QString tablesPdf = dir.filePath(QStringLiteral("tables%1.pdf").arg(noteLines));
    exportTo(tables, tablesPdf);
    const QStringList p = pageFaults(tablesPdf, documentPath(), true, dir.path());
    EXPECT_TRUE(p.isEmpty()) << "timing plan tables\n" << p.join(QLatin1Char('\n')).toStdString();
    pagesSeen += int(pageBodies(reportPdfText(tablesPdf).value_or(QString()), documentPath()).size());
  }
  EXPECT_GT(pagesSeen, 5 * 6) << "the reports cross pages";
}

// Headers and footers give the document's path as the file system spells it
// (a path in initial capitals names no file on a case-sensitive system), and
// the diagram print's header shows its date and time whole.
TEST_F(ReportPagesMainWindow, HeadersAndFootersSpellThePathAsTheFileSystemDoes) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  const QString path = documentPath();
  ASSERT_NE(path, path.toLower()) << "the sample's name has capitals";
  ASSERT_TRUE(path.contains(QDir::toNativeSeparators(QDir::tempPath()))) << path.toStdString();

  TReportPreviewForm* report = timingsReport();
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->Report().FooterText, path);
  const QString timings = exportedText(report, QStringLiteral("timings.pdf"));
  TReportPreviewForm* tables = timingPlanTables();
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(tables->Report().FooterText, path);
  const QString tablesText = exportedText(tables, QStringLiteral("tables.pdf"));

  // File > Print to a PDF file, portrait and landscape.
  for (int orientation : {0, 1}) {
    SCOPED_TRACE(orientation);
    Preferences().LayoutParams.Orientation = uint8_t(orientation);
    const QString pdf = dir.filePath(QStringLiteral("printed%1.pdf").arg(orientation));
    TestDialogs().On<TChooseDgmDlg>([](TChooseDgmDlg& d) {
      d.SelectAllBtnClick();
      d.done(QDialog::Accepted);
      return int(QDialog::Accepted);
    });
    AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int) {
      printer.setOutputFileName(pdf);
      printer.setPrintRange(QPrinter::AllPages);
      printer.setCopyCount(1);
      return true;
    });
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_NO_FATAL_FAILURE(trigger("FilePrint"));
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_TRUE(QFile::exists(pdf));
    if (!havePdfText()) continue;
    const QString printed = reportPdfText(pdf).value_or(QString());
    EXPECT_TRUE(printed.contains(path)) << printed.left(400).toStdString();
    // Some second of the job's run is printed whole.
    bool whole = false;
    for (QDateTime t = before.addSecs(-1); t <= after.addSecs(1); t = t.addSecs(1))
      whole = whole || printed.contains(PrintHeaderDateTime(t));
    EXPECT_TRUE(whole) << PrintHeaderDateTime(before).toStdString() << "\n" << printed.left(400).toStdString();
  }
  Preferences().LayoutParams.Orientation = 0;
  if (!havePdfText()) GTEST_SKIP() << "pdftotext is not installed";
  EXPECT_TRUE(timings.contains(path));
  EXPECT_TRUE(tablesText.contains(path));
}

// A signal with its own 120 s cycle whose splits, in whole seconds, do not
// round to a whole ring: the reports print the 120 s it runs, and each split
// as every other display rounds it (halves away from zero), though a ring's
// printed splits then miss the cycle by a second.
TEST_F(ReportPagesMainWindow, CycleAndSplitsArePrintedAsTheSignalRunsThem) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  QStringList seen;
  findRingOfThree(route, node, seen);
  ASSERT_NE(node, nullptr) << seen.join(QLatin1Char('\n')).toStdString();
  TIntersectStaticRecord& st = node->IntersectionParameters->Static;
  TIntersectTimingPlanRecord& plan =
      node->IntersectionParameters->TimingPlan[size_t(DocumentContext::instance().currentTimingPlanIndex())];
  st.IntersectionWide.IntersectionOverrides &= uint8_t(~kOverrideSplitUnit);
  Preferences().UnitsOfMeasure.SplitUnit = seconds;
  Preferences().UnitsOfMeasure.SplitDecimalPlaces = 0;
  plan.IntersectionWide.AdjustedCycle = UncoordinatedSpecifiedCL;
  plan.IntersectionWide.UserSpecifiedCycleLength = 120;
  // Along each ring every split but the last gets six tenths over a whole
  // second; the last takes what the ring had left.
  const ArterialRecord& art = route->ArterialParameters;
  RingSequences rings;
  BuildRingSequences(art, st, plan, rings);
  for (const SequenceOfMovements& ring : rings.Ring) {
    std::vector<const SequenceOfMovementsRecord*> steps;
    for (const SequenceOfMovementsRecord& s : ring)
      if (s.SpecialCase != SCUnusedRed) steps.push_back(&s);
    if (steps.size() < 3) continue;
    double total = 0, given = 0;
    for (const auto* s : steps) total += s->StageSplit * 1.2;
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
      const double secs = std::floor(steps[i]->StageSplit * 1.2) + 0.6;
      plan.ApproachData[steps[i]->Direction].MovementData[steps[i]->Movement].Split = float(secs / 1.2);
      given += secs;
    }
    plan.ApproachData[steps.back()->Direction].MovementData[steps.back()->Movement].Split =
        float((total - given) / 1.2);
  }
  // Each ring's phases with their exact seconds, of the rings that fill the cycle.
  BuildRingSequences(art, st, plan, rings);
  std::vector<std::map<int, double>> ringPhases;
  for (const SequenceOfMovements& ring : rings.Ring) {
    std::map<int, double> phases;
    double secs = 0;
    for (const SequenceOfMovementsRecord& s : ring) {
      const double split = plan.ApproachData[s.Direction].MovementData[s.Movement].Split * 1.2;
      secs += split;
      if (s.SpecialCase != SCUnusedRed) phases[s.PhaseNumber] = split;
    }
    if (std::fabs(secs - 120) < 0.01 && phases.size() >= 3) ringPhases.push_back(phases);
  }
  ASSERT_FALSE(ringPhases.empty()) << "a ring that fills the cycle\n" << seen.join(QLatin1Char('\n')).toStdString();
  // Every split but the last of the ring ends in .6 and prints the next
  // second up, so the ring's printed sum misses 120: the rule is not bent to
  // make it add up.
  auto expectSplitsAsHeld = [&](const std::map<int, double>& shown) {
    for (const auto& phases : ringPhases) {
      double sum = 0;
      for (const auto& [phase, exact] : phases) {
        ASSERT_TRUE(shown.count(phase)) << "phase " << phase;
        EXPECT_EQ(shown.at(phase), DisplayRounded(exact, 0)) << "phase " << phase << " of " << exact << " s";
        sum += shown.at(phase);
      }
      EXPECT_NE(sum, 120) << "each split rounded alone";
    }
  };

  // The timings report: "Uncoordinated, specified (= 120.0 seconds)" and the
  // split cells "(ϕ2) 31".
  TReportPreviewForm* report = timingsReport();
  ASSERT_NE(report, nullptr);
  const QString name = node->IntersectionParameters->NameOfIntAndID();
  std::map<int, double> shown;
  QString cycle;
  for (const auto& [phase, text] : timingsReportSplits(report->Report(), name, QStringLiteral("Cycle Length:"), cycle))
    shown[phase] = text.toDouble();
  EXPECT_EQ(cycle, QStringLiteral("Uncoordinated, specified (= 120.0 seconds)"));
  expectSplitsAsHeld(shown);
  if (havePdfText()) {
    const QString text = exportedText(report, QStringLiteral("timings.pdf"));
    EXPECT_TRUE(text.contains(QStringLiteral("Uncoordinated, specified (= 120.0 seconds)")));
  }

  // The timing plan tables: "CL" 120s and the splits of the phase rows.
  TReportPreviewForm* tables = timingPlanTables();
  ASSERT_NE(tables, nullptr);
  const QString group = st.IntersectionWide.NameOfInt.get() + QStringLiteral(" / ") +
                        DocumentContext::instance().currentTimingPlan().TimingPlanName.get();
  shown.clear();
  cycle.clear();
  for (const auto& [phase, text] : planTableSplits(tables->Report(), group, QStringLiteral("CL"), cycle))
    shown[phase] = text.chopped(1).toDouble();
  EXPECT_EQ(cycle, QStringLiteral("120s"));
  expectSplitsAsHeld(shown);
}

// Splits of 22.5, 37.5 and 40 s and an offset of 80.5 s at a signal of a
// 100 s cycle, shown in whole seconds: the intersection editor, the timings
// report's split cells and ring bars and the timing plan table show 23, 38,
// 40 and 81, one rule (halves away from zero) for each value alone.
TEST_F(ReportPagesMainWindow, EveryDisplayRoundsATimeByOneRule) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  QStringList seen;
  findRingOfThree(route, node, seen);
  ASSERT_NE(node, nullptr) << seen.join(QLatin1Char('\n')).toStdString();
  TIntersectStaticRecord& st = node->IntersectionParameters->Static;
  TIntersectTimingPlanRecord& plan =
      node->IntersectionParameters->TimingPlan[size_t(DocumentContext::instance().currentTimingPlanIndex())];
  st.IntersectionWide.IntersectionOverrides &= uint8_t(~(kOverrideSplitUnit | kOverrideOffsetUnit));
  UnitsOfMeasureRecord& units = Preferences().UnitsOfMeasure;
  units.SplitUnit = seconds;
  units.SplitDecimalPlaces = 0;
  units.OffsetUnit = seconds;
  units.OffsetDecimalPlaces = 0;
  plan.IntersectionWide.AdjustedCycle = UncoordinatedSpecifiedCL;
  plan.IntersectionWide.UserSpecifiedCycleLength = 100;
  plan.IntersectionWide.Offset = 80.5f;  // percent of 100 s: seconds
  // The ring's three phases take 22.5, 37.5 and 40 s.
  RingSequences rings;
  BuildRingSequences(route->ArterialParameters, st, plan, rings);
  struct Step {
    DirectionIndex direction;
    MovementIndex movement;
    int phase;
    float seconds;
    const char* shown;
  };
  std::vector<Step> steps;
  for (const SequenceOfMovements& ring : rings.Ring) {
    std::vector<const SequenceOfMovementsRecord*> normal;
    for (const SequenceOfMovementsRecord& s : ring)
      if (s.SpecialCase != SCUnusedRed) normal.push_back(&s);
    if (normal.size() != 3 || !steps.empty()) continue;
    const float seconds[] = {22.5f, 37.5f, 40.0f};
    const char* shown[] = {"23", "38", "40"};
    for (size_t i = 0; i < 3; ++i) {
      steps.push_back({normal[i]->Direction, normal[i]->Movement, int(normal[i]->PhaseNumber), seconds[i], shown[i]});
      plan.ApproachData[normal[i]->Direction].MovementData[normal[i]->Movement].Split = seconds[i];
    }
  }
  ASSERT_EQ(steps.size(), 3u) << seen.join(QLatin1Char('\n')).toStdString();
  {
    std::set<int> phases;
    for (const Step& s : steps) phases.insert(s.phase);
    ASSERT_EQ(phases.size(), 3u) << "three phases of their own";
  }

  // The intersection editor, opened as a click on the intersection opens it.
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
  ASSERT_NE(window, nullptr);
  std::map<int, QString> editor;
  QString editorOffset;
  const int opened = RunIntersectionEditor(route, node, [&](TEditIntersectionDlg& e) {
    for (const Step& s : steps)
      if (QDoubleSpinBox* edit = e.SplitEdit[s.direction][s.movement]) editor[s.phase] = edit->cleanText();
    editorOffset = e.OffsetEdit->cleanText();
    return int(QDialog::Rejected);
  });
  ASSERT_EQ(opened, 1);

  // The timings report: the split cells "(ϕ2) 23" and the offset field of
  // the intersection, and the pages as printed.
  TReportPreviewForm* report = timingsReport();
  ASSERT_NE(report, nullptr);
  const QString name = node->IntersectionParameters->NameOfIntAndID();
  QString reportOffset;
  std::map<int, QString> cells = timingsReportSplits(report->Report(), name, QStringLiteral("Offset:"), reportOffset);
  const QString timingsText = exportedText(report, QStringLiteral("timings.pdf"));

  // The timing plan table: "Ofs" and the phases' splits.
  TReportPreviewForm* tables = timingPlanTables();
  ASSERT_NE(tables, nullptr);
  const QString group = st.IntersectionWide.NameOfInt.get() + QStringLiteral(" / ") +
                        DocumentContext::instance().currentTimingPlan().TimingPlanName.get();
  QString tableOffset;
  std::map<int, QString> table = planTableSplits(tables->Report(), group, QStringLiteral("Ofs"), tableOffset);
  const QString tablesText = exportedText(tables, QStringLiteral("tables.pdf"));

  for (const Step& s : steps) {
    SCOPED_TRACE(s.phase);
    SCOPED_TRACE(s.seconds);
    const QString shown = QString::fromLatin1(s.shown);
    EXPECT_EQ(editor[s.phase], shown) << "the editor";
    EXPECT_EQ(cells[s.phase], shown) << "the timings report's split cell";
    EXPECT_EQ(table[s.phase], shown + QStringLiteral("s")) << "the timing plan table";
    if (timingsText.isEmpty()) continue;
    // ϕ reads back as φ once the text is normalised; the ring bar's text.
    const QRegularExpression bar(
        QStringLiteral("[\u03D5\u03C6]%1\\s+%2 sec\\. \\(%2%\\)").arg(s.phase).arg(shown));
    EXPECT_TRUE(timingsText.contains(bar)) << "the ring bar, " << bar.pattern().toStdString();
    const QRegularExpression printedCell(QStringLiteral("\\([\u03D5\u03C6]%1\\) %2\\b").arg(s.phase).arg(shown));
    EXPECT_TRUE(timingsText.contains(printedCell)) << "the printed split cell, " << printedCell.pattern().toStdString();
  }
  EXPECT_EQ(editorOffset, QStringLiteral("81"));
  EXPECT_EQ(reportOffset, QStringLiteral("81 seconds"));
  EXPECT_EQ(tableOffset, QStringLiteral("81s"));
  if (havePdfText()) {
    EXPECT_TRUE(timingsText.contains(QStringLiteral("81 seconds")));
    EXPECT_TRUE(tablesText.contains(QStringLiteral("81s")));
  }
}

namespace {

// dgmtool beside the test program; its message when it fails.
QString runDgmtool(const QStringList& args) {
  QProcess tool;
  tool.start(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tools/dgmtool")), args);
  if (!tool.waitForFinished(120000)) return QStringLiteral("dgmtool did not finish");
  return tool.exitCode() == 0 ? QString() : QString::fromLocal8Bit(tool.readAllStandardError());
}

// A report's page bodies without the lines that tell when it was made
// (the diagrams' title rows carry the date and time).
QStringList timelessLines(const QString& text, const QString& footer) {
  const QRegularExpression when(QStringLiteral("\\d{1,2}/\\d{1,2}/\\d{2,4}|\\d{1,2}:\\d{2}"));
  QStringList lines;
  for (const QStringList& page : pageBodies(text, footer))
    for (const QString& line : page)
      if (!line.contains(when)) lines << line;
  return lines;
}

}  // namespace

// With left-hand drive in the preferences, `dgmtool report` reading those
// settings words its pages as the window's report does ("Right turn" where
// the right-hand report says "Left turn"), not as for right-hand drive.
TEST_F(ReportPagesMainWindow, ToolReportFollowsTheLeftHandDrivePreference) {
  Preferences().LayoutParams.DriveRule = 1;
  ASSERT_TRUE(SaveConfiguration(Preferences(), settings.get()));
  const QString leftHand = dir.filePath(QStringLiteral("LeftHand.reg"));
  {
    std::unique_ptr<SettingsStore> store = makeFileSettingsStore(leftHand);
    ASSERT_TRUE(SaveConfiguration(Preferences(), store.get()));
  }
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  ASSERT_TRUE(DocumentContext::instance().LeftHandDrive) << "the window takes the rule";
  if (!havePdfText()) GTEST_SKIP() << "pdftotext is not installed";
  TReportPreviewForm* report = timingsReport();
  ASSERT_NE(report, nullptr);
  const QStringList window = timelessLines(exportedText(report, QStringLiteral("window.pdf")), documentPath());
  const QString document = DocumentContext::instance().DocumentFileName;
  const QString toolLeft = dir.filePath(QStringLiteral("tool-left.pdf"));
  const QString toolRight = dir.filePath(QStringLiteral("tool-right.pdf"));
  ASSERT_EQ(runDgmtool({QStringLiteral("report"), QStringLiteral("timings"), document, toolLeft,
                        QStringLiteral("--settings"), leftHand}),
            QString());
  ASSERT_EQ(runDgmtool({QStringLiteral("report"), QStringLiteral("timings"), document, toolRight}), QString());
  const QStringList left = timelessLines(reportPdfText(toolLeft).value_or(QString()), documentPath());
  const QStringList right = timelessLines(reportPdfText(toolRight).value_or(QString()), documentPath());
  ASSERT_GT(window.size(), 20);
  EXPECT_EQ(left.join(QLatin1Char('\n')).toStdString(), window.join(QLatin1Char('\n')).toStdString());
  EXPECT_NE(left, right) << "the rule words the pages";
}

// A report that takes its time: past the delay the progress box shows over
// the windows (which wait), and Cancel stops the preview's pages, the PDF
// export (no file, no message) and the print to a file (no file).
TEST_F(ReportPagesMainWindow, ProgressBoxShowsPastTheDelayAndCancelStops) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  // The box of the report's printing: application-modal, with the report's caption.
  auto printBox = [] {
    TProgressDlg* box = TProgressDlg::Current();
    return box && box->isVisible() && box->windowModality() == Qt::ApplicationModal &&
                   box->windowTitle() == QLatin1String("Preparing Arterial Diagram Report")
               ? box
               : nullptr;
  };
  // Cancel clicked once the box has shown `steps` steps.
  struct Canceller {
    int steps = 0, seen = 0, position = -1;
    bool clicked = false;
  };
  auto cancelAfter = [&](QTimer& poll, Canceller& c) {
    QObject::connect(&poll, &QTimer::timeout, [&] {
      TProgressDlg* box = printBox();
      if (!box || c.clicked) return;
      c.position = box->ProgressBar->value();
      if (++c.seen <= c.steps) return;
      c.clicked = true;
      box->CancelBtn->click();
    });
    poll.start(0);
  };

  // With the delay of the program, the sample's report is done before it.
  TReportPreviewForm* quick = timingsReport();
  ASSERT_NE(quick, nullptr);
  const int pages = quick->Report().PageCount();
  EXPECT_EQ(quick->Preview->pageCount(), pages);
  EXPECT_EQ(TProgressDlg::Current(), nullptr);

  ReportProgressDelayMs = 0;
  {
    QTimer poll;
    Canceller c;
    c.steps = 3;
    cancelAfter(poll, c);
    timingsReport();
    poll.stop();
    EXPECT_TRUE(c.clicked) << "the box showed";
    EXPECT_EQ(TProgressDlg::Current(), nullptr) << "the box goes with the work";
    // The preview stopped half-way is closed: no preview offers Print and
    // Export of pages it does not hold.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(onlyPreview(), nullptr) << "the stopped preview is closed";
  }
  ReportProgressDelayMs = 1000;
  TReportPreviewForm* preview = timingsReport();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->Preview->pageCount(), pages);
  ReportProgressDelayMs = 0;
  {
    QTimer poll;
    Canceller c;
    c.steps = 2;
    cancelAfter(poll, c);
    const QString out = dir.filePath(QStringLiteral("cancelled.pdf"));
    exportChooser.answers = {{out, 1}};
    SetFileChooser(&exportChooser);
    const size_t messages = rec.notified.size() + rec.asked.size();
    preview->ExportBtn->click();
    poll.stop();
    EXPECT_TRUE(c.clicked);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(rec.notified.size() + rec.asked.size(), messages) << "a cancel is no error";
  }
  {
    QTimer poll;
    Canceller c;
    c.steps = 2;
    cancelAfter(poll, c);
    const QString out = dir.filePath(QStringLiteral("printed.pdf"));
    AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int maxPage) {
      EXPECT_EQ(maxPage, pages);
      printer.setOutputFileName(out);
      printer.setPrintRange(QPrinter::AllPages);
      return true;
    });
    preview->PrintBtn->click();
    poll.stop();
    EXPECT_TRUE(c.clicked);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("printed*")}, QDir::Files | QDir::Hidden).isEmpty());
  }
  // Without a cancel the export is whole.
  ReportProgressDelayMs = 0;
  const QString whole = dir.filePath(QStringLiteral("whole.pdf"));
  exportTo(preview, whole);
}

namespace {

// Pages drawn by pdftoppm at dpi; empty without it.
std::vector<QImage> renderedPages(const QString& pdf, const QString& folder, int dpi) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  if (tool.isEmpty()) return {};
  const QString stem = folder + QStringLiteral("/") + QFileInfo(pdf).completeBaseName() + QStringLiteral("-page");
  QProcess p;
  p.start(tool, {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), pdf, stem});
  if (!p.waitForFinished(120000)) return {};
  std::vector<QImage> pages;
  for (int page = 1;; ++page) {
    QImage image;
    for (int digits = 1; digits <= 3 && image.isNull(); ++digits)
      image = QImage(stem + QStringLiteral("-%1.png").arg(page, digits, 10, QLatin1Char('0')));
    if (image.isNull()) break;
    pages.push_back(image.convertToFormat(QImage::Format_RGB32));
  }
  return pages;
}

// Pages with ink in the right or bottom margin (past the 10 mm margin less a
// little): a picture that runs off its place or over the footer.
QStringList inkInRightMargin(const std::vector<QImage>& pages, int dpi) {
  QStringList faults;
  const int margin = int(std::lround(8.0 / 25.4 * dpi));
  for (size_t p = 0; p < pages.size(); ++p) {
    const QImage& image = pages[p];
    int right = 0, bottom = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 200) {
          right += x >= image.width() - margin;
          bottom += y >= image.height() - margin;
        }
    if (right > 0) faults << QStringLiteral("page %1: %2 pixels in the right margin").arg(p + 1).arg(right);
    if (bottom > 0) faults << QStringLiteral("page %1: %2 pixels in the bottom margin").arg(p + 1).arg(bottom);
  }
  return faults;
}

// The diagrams' pictures of a report, by group.
std::map<QString, const ReportBlock*> diagramPictures(const TReport& report) {
  std::map<QString, const ReportBlock*> pictures;
  for (const ReportBlock& b : report.Blocks)
    if (b.Type == ReportBlock::Kind::Picture && !b.Drawing.IsEmpty() && b.Drawing.Size().height() > 100)
      pictures[b.Group] = &b;
  return pictures;
}

}  // namespace

// The diagrams' pictures of both reports are drawn at the size the diagram
// and the page give them, whether or not the diagram's window has been
// shown: the same before and after every window's tab was clicked, nothing
// drawn outside the picture, no ink in the page's right margin.
TEST_F(ReportPagesMainWindow, PicturesTakeTheirSizeFromTheDiagramNotFromItsWindow) {
  // The diagrams' title rows show the date and time: one moment for both reports.
  const ScopedClock clock(QDateTime(QDate(2020, 12, 15), QTime(10, 30)));
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  ASSERT_GE(DiagramFormList().size(), 2u);
  int hidden = 0;
  for (TDiagramForm* w : DiagramFormList()) hidden += !w->isVisible() || w->visibleRegion().isEmpty();
  ASSERT_GT(hidden, 0) << "a diagram whose window was never shown";

  struct Seen {
    std::map<QString, QByteArray> drawings;
    std::map<QString, QSize> sizes;
  };
  auto look = [&](TReportPreviewForm* preview, const QString& name, Seen& seen) {
    ASSERT_NE(preview, nullptr);
    for (const auto& [group, block] : diagramPictures(preview->Report())) {
      SCOPED_TRACE(group.toStdString());
      const QRect bounds = block->Drawing.boundingRect();
      const QRect own(QPoint(0, 0), block->Drawing.Size());
      EXPECT_TRUE(own.adjusted(-2, -2, 2, 2).contains(bounds))
          << "drawn over " << bounds.width() << "x" << bounds.height() << " in a picture of " << own.width() << "x"
          << own.height();
      seen.drawings[group] = QByteArray(block->Drawing.data(), qsizetype(block->Drawing.size()));
      seen.sizes[group] = block->Drawing.Size();
    }
    EXPECT_FALSE(seen.drawings.empty());
    const QString pdf = dir.filePath(name);
    exportTo(preview, pdf);
    const QStringList faults = inkInRightMargin(renderedPages(pdf, dir.path(), 40), 40);
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << "\n" << faults.join(QLatin1Char('\n')).toStdString();
  };
  Seen timingsBefore, tablesBefore, timingsAfter, tablesAfter;
  ASSERT_NO_FATAL_FAILURE(look(timingsReport(), QStringLiteral("timings-before.pdf"), timingsBefore));
  ASSERT_NO_FATAL_FAILURE(look(timingPlanTables(), QStringLiteral("tables-before.pdf"), tablesBefore));
  // Every diagram's tab clicked once.
  for (TDiagramForm* w : DiagramFormList()) {
    w->show();
    w->raise();
    QApplication::processEvents();
  }
  ASSERT_NO_FATAL_FAILURE(look(timingsReport(), QStringLiteral("timings-after.pdf"), timingsAfter));
  ASSERT_NO_FATAL_FAILURE(look(timingPlanTables(), QStringLiteral("tables-after.pdf"), tablesAfter));
  EXPECT_EQ(timingsBefore.sizes, timingsAfter.sizes);
  EXPECT_EQ(tablesBefore.sizes, tablesAfter.sizes);
  EXPECT_TRUE(timingsBefore.drawings == timingsAfter.drawings) << "the timings report's pictures";
  EXPECT_TRUE(tablesBefore.drawings == tablesAfter.drawings) << "the tables' pictures";
}

// The Tables dialog lists a plan without a name as "(unnamed)", as the
// timings report names it, never as a blank line.
TEST_F(ReportPagesMainWindow, TablesDialogNamesAnUnnamedPlan) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  auto& plans = DocumentContext::instance().NetworkTimingPlan;
  ASSERT_GE(plans.size(), 2u);
  const QString second = plans[1].TimingPlanName.get();
  plans[0].TimingPlanName.set(QString());
  QStringList listed;
  TestDialogs().On<TSelIntersectsForm>([&](TSelIntersectsForm& base) {
    auto& f = dynamic_cast<TTimingsTableIntersectsForm&>(base);
    for (int i = 0; i < f.TimingPlanCheckListBox->count(); ++i) listed << f.TimingPlanCheckListBox->item(i)->text();
    f.done(QDialog::Rejected);
    return f.result();
  });
  trigger("ViewTimingPlanTableReportAction");
  ASSERT_EQ(listed.size(), int(plans.size()));
  EXPECT_EQ(listed[0], QStringLiteral("(unnamed)"));
  EXPECT_EQ(listed[1], second);
}

// A corridor read from a UTDF file whose diagram pictures meet page ends in
// the Timing Plan Tables: a picture goes to the next page whole with its
// heading (no heading ends a page, nothing is drawn over the footer), and
// the timings report's tables that continue on a new page open with their
// direction heading row again.
TEST_F(ReportPagesMainWindow, CorridorPicturesAndContinuedTablesStayWhole) {
  ASSERT_NO_FATAL_FAILURE(openCorridor());
  ASSERT_GE(Diagrams().Count(), 2);
  std::set<QString> captions;
  for (int d = 0; d < Diagrams().Count(); ++d) captions.insert(Diagrams().At(d)->GetCaption());

  TReportPreviewForm* tables = timingPlanTables();
  ASSERT_NE(tables, nullptr);
  const QString tablesPdf = dir.filePath(QStringLiteral("corridor-tables.pdf"));
  exportTo(tables, tablesPdf);
  const QStringList margins = inkInRightMargin(renderedPages(tablesPdf, dir.path(), 40), 40);
  EXPECT_TRUE(margins.isEmpty()) << margins.join(QLatin1Char('\n')).toStdString();
  if (!havePdfText()) GTEST_SKIP() << "pdftotext is not installed";
  const std::vector<QStringList> pages = pageBodies(reportPdfText(tablesPdf).value_or(QString()), documentPath());
  ASSERT_GE(pages.size(), 3u);
  for (size_t p = 0; p < pages.size(); ++p)
    if (!pages[p].isEmpty())
      EXPECT_EQ(captions.count(pages[p].last()), 0u) << "page " << p + 1 << " ends with its heading \""
                                                      << pages[p].last().toStdString() << "\"";

  // The timings report: a table cut by a page end opens with its heading row again.
  TReportPreviewForm* timings = timingsReport();
  ASSERT_NE(timings, nullptr);
  const QString timingsPdf = dir.filePath(QStringLiteral("corridor-timings.pdf"));
  exportTo(timings, timingsPdf);
  const std::vector<QStringList> timingPages =
      pageBodies(reportPdfText(timingsPdf).value_or(QString()), documentPath());
  const QRegularExpression heading(QStringLiteral("^(North|South|East|West)bound\\b"));
  int continued = 0;
  for (size_t p = 0; p < timingPages.size(); ++p) {
    const QStringList& body = timingPages[p];
    if (body.isEmpty() || body.first().contains(QLatin1String(" from ")) || captions.count(body.first())) continue;
    // The page opens inside an intersection's table (not with a diagram or an intersection).
    if (!body.first().contains(QLatin1String("Split")) && !body.first().contains(QLatin1String("Phase")) &&
        !body.first().contains(QLatin1String("Speed")) && !body.first().contains(QLatin1String("Band")) &&
        !heading.match(body.first()).hasMatch())
      continue;
    ++continued;
    EXPECT_TRUE(heading.match(body.first()).hasMatch())
        << "page " << p + 1 << " continues a table without its heading row: " << body.first().toStdString();
  }
  EXPECT_GT(continued, 0) << "a table continues on a new page";
}

// The preview's report exported through its Export button twice: its page
// ends found from layouts that start at the last page end put in, and from
// each section laid out whole after every page end. The same pages: text and
// rendered pages (the header's time of day left out).
void ReportPagesMainWindow::samePagesEitherWay(TReportPreviewForm* preview, const QString& name) {
  ReportPagesMainWindow& t = *this;
  SCOPED_TRACE(name.toStdString());
  ASSERT_NE(preview, nullptr);
  const QRegularExpression headerTime(
      QStringLiteral("[A-Z][a-z]+day, [A-Z][a-z]+ \\d+, \\d{4}, \\d\\d:\\d\\d:\\d\\d [ap]m"));
  const int dpi = 40, headerRows = dpi * 6 / 10;
  const QString fast = t.dir.filePath(name + QStringLiteral("-fast.pdf"));
  const QString plain = t.dir.filePath(name + QStringLiteral("-plain.pdf"));
  t.exportTo(preview, fast);
  ReportPaginationLaysOutWholeSections = true;
  t.exportTo(preview, plain);
  ReportPaginationLaysOutWholeSections = false;
  const QString fastText = reportPdfText(fast).value_or(QString()).remove(headerTime);
  const QString plainText = reportPdfText(plain).value_or(QString()).remove(headerTime);
  EXPECT_GT(fastText.count(QLatin1Char('\f')), 1) << "more than one page";
  EXPECT_EQ(fastText.toStdString(), plainText.toStdString());
  const std::vector<QImage> fastPages = renderedPages(fast, t.dir.path(), dpi);
  const std::vector<QImage> plainPages = renderedPages(plain, t.dir.path(), dpi);
  ASSERT_EQ(fastPages.size(), plainPages.size());
  EXPECT_FALSE(fastPages.empty());
  for (size_t p = 0; p < fastPages.size(); ++p) {
    const QImage& a = fastPages[p];
    const QImage& b = plainPages[p];
    ASSERT_EQ(a.size(), b.size());
    int differing = 0;
    for (int y = headerRows; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
    EXPECT_EQ(differing, 0) << "page " << p + 1;
  }
}

TEST_F(ReportPagesMainWindow, SamplePagesAreTheSameWhicheverWayTheirEndsAreFound) {
  if (!havePdfText()) GTEST_SKIP() << "pdftotext is not installed";
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  samePagesEitherWay(timingsReport(), QStringLiteral("sample-timings"));
  samePagesEitherWay(timingPlanTables(), QStringLiteral("sample-tables"));
}

// A corridor read from a UTDF file through File Open.
TEST_F(ReportPagesMainWindow, CorridorPagesAreTheSameWhicheverWayTheirEndsAreFound) {
  if (!havePdfText()) GTEST_SKIP() << "pdftotext is not installed";
  ASSERT_NO_FATAL_FAILURE(openCorridor());
  samePagesEitherWay(timingsReport(), QStringLiteral("corridor-timings"));
  samePagesEitherWay(timingPlanTables(), QStringLiteral("corridor-tables"));
}

namespace {

// The pages of a PDF the program wrote: its page objects, counted in the
// object dictionaries, which are not compressed.
int pagesInPdf(const QString& pdf) {
  QFile f(pdf);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![A-Za-z])"));
  return int(QString::fromLatin1(f.readAll()).count(page));
}

}  // namespace

// The preview's Print of a range of pages prints those pages and no other,
// numbered as in the whole report; its print dialog offers no Selection, as
// a report has none.
TEST_F(ReportPagesMainWindow, PreviewPrintsTheChosenPagesOnly) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  TReportPreviewForm* preview = timingsReport();
  ASSERT_NE(preview, nullptr);
  const int pages = preview->Report().PageCount();
  ASSERT_GE(pages, 5);
  struct Case {
    const char* name;
    QPrinter::PrintRange range;
    int from, to, printed;
  };
  const Case cases[] = {
      {"pages 3-5", QPrinter::PageRange, 3, 5, 3},
      {"page 2 alone", QPrinter::PageRange, 2, 2, 1},
      {"the last page", QPrinter::PageRange, pages, pages, 1},
      {"all pages", QPrinter::AllPages, 1, pages, pages},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = dir.filePath(QStringLiteral("range-%1.pdf").arg(++n));
    bool selectionOffered = true;
    TestDialogs().On<QPrintDialog>([&](QPrintDialog& d) {
      selectionOffered = d.testOption(QAbstractPrintDialog::PrintSelection);
      QPrinter& printer = *d.printer();
      printer.setOutputFileName(out);
      printer.setPrintRange(c.range);
      printer.setFromTo(c.from, c.to);
      printer.setCopyCount(1);
      return int(QDialog::Accepted);
    });
    preview->PrintBtn->click();
    QApplication::processEvents();
    ASSERT_TRUE(QFile::exists(out));
    EXPECT_EQ(pagesInPdf(out), c.printed);
    EXPECT_FALSE(selectionOffered);
    if (!havePdfText()) continue;
    // The first sheet is the range's first page, numbered in the whole report.
    const QString text = reportPdfText(out).value_or(QString());
    EXPECT_TRUE(text.section(QChar(u'\f'), 0, 0).contains(QStringLiteral("%1 of %2").arg(c.from).arg(pages)))
        << text.left(300).toStdString();
  }
}

// A UTDF file whose import warns: the diagram the window draws while the
// warning is up, and keeps after it, is the one the document holds once
// open, so Window > Refresh with nothing edited changes no pixel of it.
TEST_F(ReportPagesMainWindow, DiagramAfterAWarnedUtdfOpenIsTheDocumentsOwn) {
  // The title row shows the time of day: a minute turning between the two
  // pictures is not a change of the diagram.
  const ScopedClock clock(QDateTime(QDate(2020, 12, 15), QTime(10, 30)));
  ASSERT_NO_FATAL_FAILURE(StartEmpty(dir, QSize(1400, 900), startup, form));
  // Four signals on Main Street, offsets apart; the fourth has no timing,
  // which the import warns of.
  utdfsmall::Corridor own{{utdfsmall::PlainSignal(1), utdfsmall::PlainSignal(2), utdfsmall::PlainSignal(3),
                           utdfsmall::PlainSignal(4)}};
  own.controllers[3].timed = false;
  QString ownText = own.text();
  ownText.replace(QStringLiteral("Offset,2,0\r\n"), QStringLiteral("Offset,2,25\r\n"))
      .replace(QStringLiteral("Offset,3,0\r\n"), QStringLiteral("Offset,3,50\r\n"));
  QFile field(QStringLiteral(CORVANTA_SOURCE_DIR "/tests/utdf/corridors/phoenix-i17-camelback.csv"));
  ASSERT_TRUE(field.open(QIODevice::ReadOnly));
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {{"own four signals", ownText.toLatin1()}, {"a corridor of the field", field.readAll()}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString csv = dir.filePath(QStringLiteral("warned-%1.csv").arg(++n));
    ASSERT_TRUE(testsupport::writeFile(csv, c.bytes));
    int warnings = 0;
    ASSERT_NO_FATAL_FAILURE(openAnswering(csv, [&](QDialog& d) {
      if (dynamic_cast<TScrollableWarning*>(&d)) ++warnings;
      // As under the dialog's own loop, the windows behind it paint.
      QApplication::processEvents();
      for (int k = 0; k < Diagrams().Count(); ++k)
        if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(k))) w->PaintNow();
      d.accept();
      return int(QDialog::Accepted);
    }));
    EXPECT_GE(warnings, 1) << "the import did not warn";
    ASSERT_GE(Diagrams().Count(), 1);
    for (int k = 0; k < Diagrams().Count(); ++k) {
      TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(k));
      ASSERT_NE(w, nullptr);
      SCOPED_TRACE(Diagrams().At(k)->GetCaption().toStdString());
      form->BringToFore(w);
      w->FormActivate();
      w->PaintNow();
      const QImage shown = w->PaintBox()->grab().toImage();
      ASSERT_NO_FATAL_FAILURE(trigger("WindowRefresh"));
      w->PaintNow();
      const QImage refreshed = w->PaintBox()->grab().toImage();
      ASSERT_EQ(shown.size(), refreshed.size());
      EXPECT_TRUE(shown == refreshed) << "Window > Refresh changed the diagram shown after the open";
    }
  }
}

// Every figure of the timings report is printed with its unit's decimals:
// single-precision values converted into any unit (a T-junction's default
// design speed of an imported corridor, a vehicle length) show no binary
// noise such as "27.97599983215".
TEST_F(ReportPagesMainWindow, TimingsReportFiguresHaveTheirUnitsDecimals) {
  ASSERT_NO_FATAL_FAILURE(openCorridor());
  ASSERT_GE(Diagrams().Count(), 2);
  // One diagram as a platoon-progression diagram, for its vehicle length.
  TDiagramRoute* platoon = Diagrams().At(1);
  platoon->DiagramStatic.TypeOfDiagram = PlatoonProgression;
  platoon->ArterialParameters.ArterialWide.FeetPerVehicle = 21.3f;
  UnitsOfMeasureRecord& units = Preferences().UnitsOfMeasure;
  const UnitsOfMeasureRecord saved = units;
  const QRegularExpression noise(QStringLiteral("\\d\\.\\d{5,}"));
  const QRegularExpression speed(QStringLiteral("^\\d+\\.\\d$"));
  const QRegularExpression cycle(QStringLiteral("^\\d+\\.\\d seconds$"));
  const QRegularExpression length(QStringLiteral("^\\d+\\.\\d(\\d{3})? [a-z]+$"));
  struct Units {
    SpeedUnitIndex speed;
    DistUnitIndex vehicle;
  } cases[] = {{SpeedUnitIndex::mph, DistUnitIndex::foot},
               {SpeedUnitIndex::kph, DistUnitIndex::meter},
               {SpeedUnitIndex::mps, DistUnitIndex::kmeter}};
  for (const Units& c : cases) {
    SCOPED_TRACE(int(c.speed));
    units.SpeedUnit = uint8_t(c.speed);
    units.VehicleLengthUnit = uint8_t(c.vehicle);
    TReportPreviewForm* preview = timingsReport();
    ASSERT_NE(preview, nullptr);
    QStringList faults;
    int speeds = 0, cycles = 0, lengths = 0;
    auto look = [&](const QString& where, const QString& text) {
      if (noise.match(text).hasMatch()) faults << where + QStringLiteral(": \"") + text + QLatin1Char('"');
    };
    for (const ReportBlock& b : preview->Report().Blocks) {
      look(b.Group, b.Text);
      for (const auto& [label, value] : b.Fields) {
        look(b.Group + QLatin1Char(' ') + label, value);
        if (label == QLatin1String("Cycle Length:") && value.endsWith(QLatin1String(" seconds")) &&
            !value.contains(QLatin1Char('='))) {
          ++cycles;
          if (!cycle.match(value).hasMatch()) faults << b.Group + QStringLiteral(" cycle length: ") + value;
        }
        if (label.startsWith(QLatin1String("Vehicle Length"))) {
          ++lengths;
          if (!length.match(value).hasMatch()) faults << b.Group + QStringLiteral(" vehicle length: ") + value;
        }
      }
      for (const auto& row : b.Rows) {
        for (const ReportTableCell& cell : row) look(b.Group, cell.Text);
        if (row.empty() || row.front().Text != QLatin1String("Design Speed:")) continue;
        for (size_t i = 1; i + 1 < row.size(); ++i) {
          if (row[i].Text.isEmpty()) continue;
          ++speeds;
          if (!speed.match(row[i].Text).hasMatch()) faults << b.Group + QStringLiteral(" speed: ") + row[i].Text;
        }
      }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(speeds, 8);
    EXPECT_EQ(cycles, Diagrams().Count());
    EXPECT_EQ(lengths, 1);
  }
  units = saved;
}

// A report preview shows the document it was made of: opening another
// document closes it.
TEST_F(ReportPagesMainWindow, PreviewsCloseWhenAnotherDocumentOpens) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  const QString other = dir.filePath(QStringLiteral("Other.Dgm"));
  ASSERT_TRUE(QFile::copy(DocumentContext::instance().DocumentFileName, other));
  QPointer<TReportPreviewForm> timings = timingsReport();
  ASSERT_FALSE(timings.isNull());
  DocumentContext::instance().DocumentSaved = true;
  ASSERT_TRUE(form->OpenDocumentFile(other)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(timings.isNull() || !timings->isVisible()) << "the preview of the closed document is still open";
}

// In the Timing Plan Tables of several plans every plan's timings are headed
// by their intersection, as the first plan's are: a later plan that starts a
// page does not lose its intersection's name, ID and artery.
TEST_F(ReportPagesMainWindow, EveryPlansTimingsAreHeadedByTheirIntersection) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  const auto& network = DocumentContext::instance().NetworkTimingPlan;
  ASSERT_GE(network.size(), 2u);
  std::set<QString> plans;
  for (const auto& plan : network) plans.insert(QString(plan.TimingPlanName.get()));
  TReportPreviewForm* tables = timingPlanTables();
  ASSERT_NE(tables, nullptr);
  const std::vector<ReportBlock>& blocks = tables->Report().Blocks;
  std::map<QString, int> headedPlans;  // intersection -> plans headed by it
  int planBlocks = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const ReportBlock& b = blocks[i];
    if (b.Type != ReportBlock::Kind::Fields || b.Fields.empty() || !plans.count(b.Fields.front().first)) continue;
    ++planBlocks;
    const QString group = b.Group.section(QStringLiteral(" / "), 0, 0);
    const ReportBlock* heading = i > 0 ? &blocks[i - 1] : nullptr;
    const bool headed = heading && heading->Type == ReportBlock::Kind::Table && heading->Rows.size() == 1 &&
                        !heading->Rows[0].empty() && heading->Rows[0][0].Text == group && heading->KeepWithNext;
    EXPECT_TRUE(headed) << b.Group.toStdString() << " has no heading of its intersection";
    if (headed) ++headedPlans[group];
  }
  // Each signal once (the shared one under one of its diagrams), in every plan.
  EXPECT_GE(headedPlans.size(), 8u);
  EXPECT_EQ(planBlocks, int(headedPlans.size() * network.size()));
  for (const auto& [intersection, count] : headedPlans)
    EXPECT_EQ(count, int(network.size())) << intersection.toStdString();
}

// The unit column of the timings report's split rows names the split's unit
// and that of the clearance and pedestrian times: "seconds" once when the
// split is in seconds too, never "seconds" twice.
TEST_F(ReportPagesMainWindow, SplitRowsNameEachUnitOnce) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      n->IntersectionParameters->Static.IntersectionWide.IntersectionOverrides &= uint8_t(~kOverrideSplitUnit);
  UnitsOfMeasureRecord& units = Preferences().UnitsOfMeasure;
  const UnitsOfMeasureRecord saved = units;
  const struct {
    CycFracUnitIndex unit;
    const char* cell;
  } cases[] = {{seconds, "seconds"}, {percent, "percent\nseconds"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    units.SplitUnit = c.unit;
    TReportPreviewForm* preview = timingsReport();
    ASSERT_NE(preview, nullptr);
    int rows = 0;
    for (const ReportBlock& b : preview->Report().Blocks)
      for (const auto& row : b.Rows)
        if (row.size() == 6 && row[0].Text.endsWith(QStringLiteral(" Split"))) {
          ++rows;
          EXPECT_EQ(row[5].Text.toStdString(), c.cell) << row[0].Text.toStdString();
        }
    EXPECT_GT(rows, 0);
  }
  units = saved;
}
