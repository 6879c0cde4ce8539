// The trip selection dialogs offscreen: the summary rules, which rows a check
// command acts on, the echo rule, stored column widths, the remembered
// summary choice, sort order, and the travel time and delay dialog's
// subsection of the artery.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include "analysis/windows/TripSelectionForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/Registry.h"
#include "tests/tools/SampleNetwork.h"
#include "triplog/TripLogCollection.h"

namespace {

// A measuring child: the value of a row is given by the test; its own
// remembered summary choice.
class SelectionTestForm : public TTripSelectionForm {
 public:
  std::vector<double> values;
  double GetRunValue(int Row) override { return Row >= 0 && Row < int(values.size()) ? values[size_t(Row)] : 0; }
  QString GetSummaryText() override { return QString::number(GetSummarizedValue()); }
  int GetSummaryTypeIndex() override { return choice(); }
  void SetSummaryTypeIndex(int v) override { choice() = v; }
  static int& choice() {
    static int c = 0;
    return c;
  }
};

class TripSelectionFormTest : public ::testing::Test {
 protected:
  void TearDown() override {
    logs.clear();
    samplenet::ClearDocument();
    TripLogCollection().Clear();
    SetTripLogCrossedNodes(nullptr);
  }
  TTripLog* makeLog(const QString& name, TDateTime start, bool use) {
    logs.push_back(std::make_unique<TTripLog>());
    TTripLog* log = logs.back().get();
    log->Header.Name.set(name);
    log->Header.StartTime = start;
    log->UseForCalculation = use;
    return log;
  }
  // Rows of the given logs (several rows may share a log), with values.
  std::unique_ptr<SelectionTestForm> form(const std::vector<TTripLog*>& rowLogs, std::vector<double> values) {
    auto f = std::make_unique<SelectionTestForm>();
    std::vector<TTripLogListRow> rows;
    for (size_t i = 0; i < rowLogs.size(); ++i) {
      TTripLogListRow r = BasicCalculationRow(*rowLogs[i], int(i));
      r.Texts << QString::number(values[i]);
      rows.push_back(r);
    }
    f->values = std::move(values);
    f->SetRows(std::move(rows));
    f->FormCreate();
    return f;
  }
  void select(SelectionTestForm& f, std::initializer_list<int> rows) {
    f.TripLogList->clearSelection();
    for (int r : rows) f.ItemOfRow(r)->setSelected(true);
  }
  static bool checked(SelectionTestForm& f, int row) { return f.ItemOfRow(row)->checkState(0) == Qt::Checked; }

  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  std::vector<std::unique_ptr<TTripLog>> logs;
};

}  // namespace

TEST(TripSelectionSummary, SummarizedValueTable) {
  const QStringList names = SummaryTypeNames();
  ASSERT_EQ(names.size(), kSummaryTypeCount);
  EXPECT_EQ(names[0], QStringLiteral("Average"));
  EXPECT_EQ(names[1], QStringLiteral("Minimum"));
  EXPECT_EQ(names[2], QStringLiteral("5th Percentile"));
  EXPECT_EQ(names[11], QStringLiteral("Median"));
  EXPECT_EQ(names[20], QStringLiteral("95th Percentile"));
  EXPECT_EQ(names[21], QStringLiteral("Maximum"));
  struct Case {
    std::vector<double> values;
    int choice;
    double expected;
  };
  const Case cases[] = {
      {{4, 1, 3, 2}, 0, 2.5},
      {{4, 1, 3, 2}, 11, 3},
      {{4, 1, 3, 2}, 6, 2},
      {{4, 1, 3, 2}, 16, 3},
      {{4, 1, 3, 2}, 1, 1},
      {{4, 1, 3, 2}, 21, 4},
      {{7}, 0, 7},
      {{7}, 11, 7},
      {{7}, 21, 7},
      {{}, 0, 0},
      {{}, 11, 0},
      {{5, 9}, 11, 9},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(SummarizedValue(c.values, c.choice), c.expected) << c.values.size() << " " << c.choice;
}

TEST(TripSelectionSummary, StoredColumnWidths) {
  std::vector<int> widths{10, 20, 30, 40};
  const int32_t shorter[] = {1, 2};
  ApplyStoredColumnWidths(widths, QByteArray(reinterpret_cast<const char*>(shorter), sizeof(shorter)));
  EXPECT_EQ(widths, (std::vector<int>{1, 2, 30, 40}));
  const int32_t longer[] = {5, 6, 7, 8, 9, 10};
  ApplyStoredColumnWidths(widths, QByteArray(reinterpret_cast<const char*>(longer), sizeof(longer)));
  EXPECT_EQ(widths, (std::vector<int>{5, 6, 7, 8}));
  ApplyStoredColumnWidths(widths, QByteArray("abc"));  // less than one width
  EXPECT_EQ(widths, (std::vector<int>{5, 6, 7, 8}));
}

TEST_F(TripSelectionFormTest, SummaryLabelAndOkFollowTheChecks) {
  TTripLog* a = makeLog(QStringLiteral("a"), 46000, false);
  TTripLog* b = makeLog(QStringLiteral("b"), 46001, false);
  auto f = form({a, b}, {10, 30});
  EXPECT_FALSE(f->OKBtn->isEnabled());
  EXPECT_EQ(f->CurrentValueLabel->text(), QStringLiteral("of 0 selected trip logs:"));
  EXPECT_EQ(f->GetSummarizedValue(), 0);
  f->ItemOfRow(0)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(a->UseForCalculation);
  EXPECT_TRUE(f->OKBtn->isEnabled());
  EXPECT_EQ(f->CurrentValue->text(), QStringLiteral("10"));
  f->ItemOfRow(1)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(f->CurrentValue->text(), QStringLiteral("20"));
  EXPECT_EQ(f->CurrentValueLabel->text(), QStringLiteral("of 2 selected trip logs:"));
  f->SummaryType->setCurrentIndex(21);
  EXPECT_EQ(f->CurrentValue->text(), QStringLiteral("30"));
}

// Check All acts on every row unless two or more rows are selected; a click
// on a selected row's box acts on the selected rows.
TEST_F(TripSelectionFormTest, AffectedRows) {
  std::vector<TTripLog*> rowLogs;
  for (int i = 0; i < 4; ++i) rowLogs.push_back(makeLog(QStringLiteral("t%1").arg(i), 46000 + i, false));
  auto f = form(rowLogs, {1, 2, 3, 4});
  select(*f, {1});
  f->EditCheckAll->trigger();
  for (int r = 0; r < 4; ++r) EXPECT_TRUE(checked(*f, r)) << r;
  f->EditUncheckAll->trigger();
  select(*f, {1, 2});
  f->CheckAllBtn->click();
  EXPECT_FALSE(checked(*f, 0));
  EXPECT_TRUE(checked(*f, 1));
  EXPECT_TRUE(checked(*f, 2));
  EXPECT_FALSE(checked(*f, 3));
  EXPECT_TRUE(rowLogs[1]->UseForCalculation);
  EXPECT_FALSE(rowLogs[3]->UseForCalculation);
  // A click on the box of selected row 2 unchecks both selected rows.
  f->ItemOfRow(2)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(checked(*f, 1));
  EXPECT_FALSE(rowLogs[1]->UseForCalculation);
  // Toggle All with nothing selected flips every row.
  f->TripLogList->clearSelection();
  f->ItemOfRow(0)->setCheckState(0, Qt::Checked);
  f->ToggleAllAction->trigger();
  EXPECT_FALSE(checked(*f, 0));
  EXPECT_TRUE(checked(*f, 3));
  EXPECT_TRUE(rowLogs[3]->UseForCalculation);
  EXPECT_FALSE(rowLogs[0]->UseForCalculation);
}

// Two runs of one trip log: the flag follows the last effective change; the
// summary is recomputed from the rows' checks, also after an echo.
TEST_F(TripSelectionFormTest, EchoRuleWithTwoRunsOfOneTripLog) {
  TTripLog* a = makeLog(QStringLiteral("a"), 46000, true);
  auto f = form({a, a}, {10, 30});
  EXPECT_TRUE(checked(*f, 0));
  EXPECT_TRUE(checked(*f, 1));
  EXPECT_EQ(f->CurrentValue->text(), QStringLiteral("20"));
  f->ItemOfRow(0)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(a->UseForCalculation);
  EXPECT_EQ(f->GetSummarizedValue(), 30);
  EXPECT_EQ(f->CurrentValue->text(), QStringLiteral("30"));
  // Unchecking the second run equals the flag: an echo, yet the shown
  // summary is current.
  f->ItemOfRow(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(a->UseForCalculation);
  EXPECT_EQ(f->GetSummarizedValue(), 0);
  EXPECT_EQ(f->CurrentValue->text(), QStringLiteral("0"));
  EXPECT_FALSE(f->OKBtn->isEnabled());
}

// Opened without a stored position, every column shows whole; the trip-log
// column takes what the others leave as the dialog grows or shrinks.
TEST_F(TripSelectionFormTest, FirstColumnTakesTheExtraWidthAndNoColumnIsCut) {
  TTripLog* a = makeLog(QStringLiteral("a"), 46000, true);
  auto f = form({a}, {1});
  f->show();
  QApplication::processEvents();
  QTreeWidget* list = f->TripLogList;
  const int designed[kTripSelectionColumnCount] = {99, 60, 68, 40, 48, 56, 44, 128};
  auto sum = [&] {
    int total = 0;
    for (int c = 0; c < kTripSelectionColumnCount; ++c) total += list->columnWidth(c);
    return total;
  };
  for (int c = 0; c < kTripSelectionColumnCount; ++c) EXPECT_GE(list->columnWidth(c), designed[c]) << c;
  EXPECT_EQ(sum(), list->viewport()->width());
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  const int first = list->columnWidth(0);
  f->resize(f->width() + 150, f->height());
  QApplication::processEvents();
  EXPECT_EQ(list->columnWidth(0), first + 150);
  EXPECT_EQ(list->columnWidth(7), designed[7]);
  EXPECT_EQ(sum(), list->viewport()->width());
  f->resize(f->minimumWidth(), f->height());
  QApplication::processEvents();
  EXPECT_EQ(list->columnWidth(0), designed[0] / 2);  // never narrower: the list scrolls
  EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
}

// The summary choice is remembered per dialog class for the run of the
// program, never stored; the column widths are stored under "Desktop".
TEST_F(TripSelectionFormTest, RememberedChoiceAndStoredWidths) {
  TTripLog* a = makeLog(QStringLiteral("a"), 46000, true);
  SelectionTestForm::choice() = 0;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kProgramKey + QStringLiteral("\\Desktop"), true));
  const int32_t stored[] = {150, 61};
  reg.WriteBinaryData(QStringLiteral("TripLogListColumns"), stored, sizeof(stored));
  {
    auto f = form({a}, {1});
    EXPECT_EQ(f->TripLogList->columnWidth(0), 150);
    EXPECT_EQ(f->TripLogList->columnWidth(1), 61);
    f->SummaryType->setCurrentIndex(11);
    f->TripLogList->setColumnWidth(2, 77);
    f->reject();
  }
  EXPECT_EQ(SelectionTestForm::choice(), 11);
  const QByteArray widths = reg.ReadBinary(QStringLiteral("TripLogListColumns"));
  ASSERT_EQ(widths.size(), 4 * kTripSelectionColumnCount);
  int32_t third = 0;
  std::memcpy(&third, widths.constData() + 8, 4);
  EXPECT_EQ(third, 77);
  auto again = form({a}, {1});
  EXPECT_EQ(again->SummaryType->currentIndex(), 11);
  // The base class keeps its own choice; the settings hold no choice.
  TTripSelectionForm base;
  base.FormCreate();
  EXPECT_EQ(base.SummaryType->currentIndex(), base.GetSummaryTypeIndex());
  for (const QString& name : reg.GetValueNames()) EXPECT_FALSE(name.contains(QStringLiteral("Summary")));
  SelectionTestForm::choice() = 0;
}

TEST_F(TripSelectionFormTest, SortOrder) {
  TTripLog* b = makeLog(QStringLiteral("beta"), EncodeDateTime(2026, 6, 16, 7, 0, 0, 0), true);
  TTripLog* a = makeLog(QStringLiteral("Alpha"), EncodeDateTime(2026, 6, 17, 6, 0, 0, 0), true);
  TTripLog* c = makeLog(QStringLiteral("gamma"), EncodeDateTime(2026, 6, 15, 9, 0, 0, 0), true);
  b->Header.TripLogPeriod = 6;
  a->Header.TripLogPeriod = 2;
  c->Header.TripLogPeriod = 10;
  c->Header.TripLogType = TLAfter;
  auto f = form({b, a, c}, {5, -1, 3});
  EXPECT_EQ(f->CompareRows(0, 1, 0), 1);   // "beta" after "Alpha", whatever the case
  EXPECT_EQ(f->CompareRows(1, 2, 1), 1);   // 17 June after 15 June
  EXPECT_EQ(f->CompareRows(1, 0, 2), -1);  // 06:00 before 07:00
  EXPECT_EQ(f->CompareRows(2, 0, 3), -1);  // Monday before Tuesday
  EXPECT_EQ(f->CompareRows(2, 0, 4), -1);  // "After" before "Neither"
  EXPECT_EQ(f->CompareRows(1, 0, 5), -1);  // period 2 before 6
  EXPECT_EQ(f->CompareRows(2, 1, 6), 1);   // run index 2 after 1
  EXPECT_EQ(f->CompareRows(0, 2, 7), 1);   // value 5 after 3
  EXPECT_EQ(f->CompareRows(2, 2, 7), 0);
  f->TripLogList->sortItems(0, Qt::AscendingOrder);
  EXPECT_EQ(f->RowOfItem(f->TripLogList->topLevelItem(0)), 1);
  f->TripLogList->sortItems(7, Qt::AscendingOrder);
  EXPECT_EQ(f->RowOfItem(f->TripLogList->topLevelItem(0)), 1);
  EXPECT_EQ(f->RowOfItem(f->TripLogList->topLevelItem(2)), 0);
}

TEST(TripSelectionSubsection, NormalizationTable) {
  struct Case {
    int from, to, last;
    int expectFrom, expectTo;
  };
  const Case cases[] = {
      {2, 2, 5, 1, 3}, {0, 0, 5, 0, 1}, {5, 5, 5, 4, 5}, {4, 1, 5, 1, 4}, {1, 4, 5, 1, 4}, {0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const TSubsection s = NormalizeSubsection(c.from, c.to, c.last);
    EXPECT_EQ(s.From, c.expectFrom) << c.from << " " << c.to;
    EXPECT_EQ(s.To, c.expectTo) << c.from << " " << c.to;
  }
  // In view: nodes left of the drawing and beyond its width are left out.
  TSubsection v = NodesInView({-300, -20, 40, 300, 700, 1200}, 800);
  EXPECT_EQ(v.From, 2);
  EXPECT_EQ(v.To, 4);
  v = NodesInView({10, 300}, 800);
  EXPECT_EQ(v.From, 0);
  EXPECT_EQ(v.To, 1);
  // Stored positions beyond the list are clipped; equal ones mean none stored.
  TSubsection s = InitialSubsection(1, 9, {0, 3}, 4);
  EXPECT_EQ(s.From, 1);
  EXPECT_EQ(s.To, 4);
  s = InitialSubsection(2, 2, {0, 3}, 4);
  EXPECT_EQ(s.From, 0);
  EXPECT_EQ(s.To, 3);
}

// The travel time and delay dialog: trip logs but atypical ones, the nodes
// of the artery in both boxes, the subsection stored with the diagram.
TEST_F(TripSelectionFormTest, TravelTimeAndDelayDialog) {
  samplenet::ClearDocument();
  samplenet::SetTimingPlans({{"AM", 100.0f}});
  TDiagramRoute* d = samplenet::AddDiagram(QStringLiteral("Main"), North);
  for (int i = 0; i < 4; ++i) samplenet::AddIntersection(d, QStringLiteral("N%1").arg(i), i + 1, 900, 30, 30);
  std::vector<IntersectionLink*> nodes;
  for (IntersectionLink* n = d->FirstIntersect[0]; n; n = n->NextIntersect[0]) nodes.push_back(n);
  for (int t = 0; t < 4; ++t) {
    TTripLog& log = TripLogCollection().AppendNewLog();
    log.Header.Name.set(QStringLiteral("log%1").arg(t));
    log.Header.TripLogType = TTripLogType(t);
    log.UseForCalculation = t == 1;
  }
  struct FirstThreeNodes : ITripLogCrossedNodes {
    std::vector<const IntersectionLink*> nodes;
    bool CrossedNodes(TTripLog&, TDiagramRoute&, std::vector<const IntersectionLink*>& crossed) override {
      crossed = nodes;
      return true;
    }
  } crossings;
  crossings.nodes = {nodes[0], nodes[1], nodes[2]};
  SetTripLogCrossedNodes(&crossings);
  d->DgmState |= kDgmStateAnalyzeSubsection;
  d->SaveFirstAnalysisIntersect[0] = nodes[2];
  d->SaveFirstAnalysisIntersect[1] = nodes[2];
  {
    TTripTravelTimeAndDelayForm f(nullptr, d);
    f.SetCaption(nullptr);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Make Travel Time and Delay Report"));
    EXPECT_EQ(f.TableLabel->text(), QStringLiteral("Travel Time and Delay Report for Main"));
    EXPECT_FALSE(f.CurrentValuePanel->isVisibleTo(&f));
    ASSERT_EQ(f.TripLogList->topLevelItemCount(), 3);
    EXPECT_EQ(f.ItemOfRow(0)->text(7), QStringLiteral("North"));
    EXPECT_EQ(f.ItemOfRow(0)->text(6), QStringLiteral("1"));
    EXPECT_TRUE(f.OKBtn->isEnabled());
    ASSERT_EQ(f.FromIntersect->count(), 4);
    EXPECT_EQ(f.FromIntersect->itemText(0), nodes[0]->IntersectionParameters->NameOfIntAndID());
    EXPECT_TRUE(f.OverrideFirstAnalysisIntersect->isChecked());
    EXPECT_TRUE(f.ToIntersect->isEnabled());
    // The same node in both boxes widens by one node each side.
    f.FromIntersect->setCurrentIndex(3);
    f.ToIntersect->setCurrentIndex(3);
    f.OverrideFirstAnalysisIntersect->setChecked(false);
    EXPECT_FALSE(f.ToIntersect->isEnabled());
    f.accept();
    EXPECT_EQ(f.FromNode(), nodes[2]);
    EXPECT_EQ(f.ToNode(), nodes[3]);
  }
  EXPECT_EQ(d->SaveFirstAnalysisIntersect[0], nodes[2]);
  EXPECT_EQ(d->SaveFirstAnalysisIntersect[1], nodes[3]);
  EXPECT_FALSE(d->DgmState & kDgmStateAnalyzeSubsection);
  {
    TTripTravelTimeAndDelayForm f(nullptr, d);
    EXPECT_FALSE(f.OverrideFirstAnalysisIntersect->isChecked());
    EXPECT_EQ(f.FromIntersect->currentIndex(), 2);
    EXPECT_EQ(f.ToIntersect->currentIndex(), 3);
    f.OverrideFirstAnalysisIntersect->setChecked(true);
    f.FromIntersect->setCurrentIndex(3);
    f.ToIntersect->setCurrentIndex(0);
    f.reject();
  }
  EXPECT_EQ(d->SaveFirstAnalysisIntersect[0], nodes[0]);
  EXPECT_EQ(d->SaveFirstAnalysisIntersect[1], nodes[3]);
  EXPECT_TRUE(d->DgmState & kDgmStateAnalyzeSubsection);
}
