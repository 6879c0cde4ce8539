// The trip-log plot style dialog on a plot of a small artery: what Apply
// stores in the diagram (title, style byte, pens) with one undo step that
// gives every record back, which records become the program's defaults, the
// font region switch and the size choice of a family.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QValueAxis>
#include <cstring>
#include <memory>

#include "analysis/windows/TripLogPlotForm.h"
#include "analysis/windows/TripPlotStyleForm.h"
#include "appbase/PreferenceRecords.h"
#include "documents/UndoDiagramOperations.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/NeighbourServices.h"
#include "tests/documents/DocumentUndoScope.h"
#include "tests/tools/SampleNetwork.h"
#include "triplog/TandDOptions.h"

namespace {

// Each test using this fixture opens a style dialog on a plot of a two-intersection artery, edits
// the dialog's widgets or working fonts, and then compares the diagram's records, the program
// preferences and the collected undo steps. The preferences and the document are global state, so
// both are reset before and after each test. The dialog works on the plot and the diagram
// together, which is why both must outlive it.
class TripPlotStyleFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPreferences();
    ResetTTandDOptions();
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"AM", 100.0f}});
    diagram = samplenet::AddDiagram(QStringLiteral("Main Street"), East);
    samplenet::AddIntersection(diagram, QStringLiteral("Oak"), 1, 0, 30, 35);
    samplenet::AddIntersection(diagram, QStringLiteral("Elm"), 2, 1000, 30, 35);
    diagram->ResetAnalysisRange();
    // The services are in place before the plot is built and are withdrawn only after it is
    // destroyed.
    SetPlotWindowServices(&TripLogPlotWindowServices());
    plot = std::make_unique<TPlotForm>(nullptr, diagram, DIRight, std::vector<TTripLog*>{});
  }
  void TearDown() override {
    // The plot holds a plain pointer to the diagram, so it goes first, then the undo steps, and
    // only then the diagrams themselves.
    plot.reset();
    undo.clear();
    SetPlotWindowServices(nullptr);
    Diagrams().reset();
    samplenet::ClearDocument();
    ResetPreferences();
    ResetTTandDOptions();
  }

  // Packs all font and pen records into one byte string, so a single comparison covers every field
  // of them. Both members must stay true arrays, since sizeof on a pointer would copy just a few
  // bytes. The title and the style byte are not included.
  QByteArray plotRecords() const {
    QByteArray b(reinterpret_cast<const char*>(diagram->TripPlotCharFont), sizeof diagram->TripPlotCharFont);
    b.append(reinterpret_cast<const char*>(diagram->TripLogPlotPenStyle), sizeof diagram->TripLogPlotPenStyle);
    return b;
  }

  // Not owned here; it is invalid once TearDown resets the diagrams.
  TDiagramRoute* diagram = nullptr;
  std::unique_ptr<TPlotForm> plot;
  // The steps the plot adds to the document's undo list.
  DocumentUndoSteps undo;
};

}  // namespace

TEST_F(TripPlotStyleFormTest, ApplyStoresTitlePensAndFontsAsOneUndoStep) {
  const QByteArray before = plotRecords();
  TTripPlotStyleForm dialog(plot.get(), diagram);
  EXPECT_EQ(dialog.AutomaticTitle->toPlainText(), plot->AutomaticPlotTitle());
  // A custom title equal to the automatic one is stored empty; the plot shows it.
  dialog.UseCustomTitle->setChecked(true);
  dialog.CustomTitle->setPlainText(plot->AutomaticPlotTitle());
  dialog.ShowLegend->setChecked(false);
  dialog.TimeVsDistance->setChecked(true);
  dialog.Show[TPBottomAxisMinorGrid]->setChecked(false);
  dialog.Show[TPLeftAxisGrid]->setChecked(true);
  dialog.PenWidth[TPLeftAxis]->setValue(3);
  dialog.PenLength[TPLeftAxisTicks]->setValue(9);
  // Written straight into the dialog's working copy. The legend is not the region on display when
  // the dialog opens, so the font widgets still show the title's values.
  dialog.TextFont[TFLegend].Size = 17;
  dialog.Apply();
  EXPECT_EQ(diagram->TripLogPlotTitle[0], QString());
  // Comparing the whole value rather than one bit also shows that no other option is set while the
  // legend is off.
  EXPECT_EQ(diagram->TripLogPlotStyle[0].PlotStyleOptions, 1);
  EXPECT_EQ(plot->PlotTitle(), plot->AutomaticPlotTitle());
  EXPECT_FALSE(plot->Chart()->legend()->isVisible());
  EXPECT_TRUE(plot->Model().TimePlot);
  const TTripLogPlotPenStyle* pens = diagram->TripLogPlotPenStyle[0];
  // A shown pen reads 3 and the unchecked minor grid reads 1, so the Show box accounts for the bit
  // worth 2. The bottom axis was not edited and keeps 3.
  EXPECT_EQ(pens[TPBottomAxis].PenProperty, 3);
  EXPECT_EQ(pens[TPLeftAxis].PenProperty, 3);
  EXPECT_EQ(pens[TPLeftAxis].Width, 3);
  EXPECT_EQ(pens[TPLeftAxisGrid].PenProperty, 3);
  EXPECT_EQ(pens[TPBottomAxisMinorGrid].PenProperty, 1);
  EXPECT_EQ(pens[TPLeftAxisTicks].Length, 9);
  EXPECT_EQ(diagram->TripPlotCharFont[TFLegend].Size, 17);
  // The plot took the pens at once.
  EXPECT_EQ(plot->LeftAxis()->linePen().width(), 3);
  EXPECT_FALSE(plot->BottomAxis()->isMinorGridLineVisible());

  // Another title, different from the automatic one, is kept as typed.
  dialog.CustomTitle->setPlainText(QStringLiteral("Main Street, June drives"));
  dialog.Apply();
  EXPECT_EQ(diagram->TripLogPlotTitle[0], QStringLiteral("Main Street, June drives"));
  EXPECT_EQ(plot->PlotTitle(), QStringLiteral("Main Street, June drives"));

  // One step for each Apply; the test stops here on another count because the lines below index
  // both.
  ASSERT_EQ(undo.size(), 2u);
  EXPECT_EQ(undo[0]->GetMenuCaption(), QStringLiteral("Trip Plot Change"));
  // Newest first: undo[1] returns to the state after the first Apply, and undo[0] then returns to
  // the state before it.
  undo[1]->Execute();
  undo[0]->Execute();
  EXPECT_EQ(plotRecords(), before);
}

TEST_F(TripPlotStyleFormTest, DefaultsTakeFontsAxisLinesAndGridsButNeverTicks) {
  // A copy, not a reference, so it keeps the old values when accept changes the preferences.
  const TTripLogPlotPenStyleArray defaults = Preferences().TripPlotPenStyles;
  TTripPlotStyleForm dialog(plot.get(), diagram);
  for (int i = 0; i < kTripPlotPenLocationCount; ++i) {
    // Each location gets its own number, width 20 + i and length 40 + i, so a value stored under
    // the wrong location shows up.
    dialog.PenWidth[size_t(i)]->setValue(20 + i);
    // Some locations may have no length box, and their pointer is then null.
    if (dialog.PenLength[size_t(i)]) dialog.PenLength[size_t(i)]->setValue(40 + i);
  }
  dialog.SaveLeftAxisAsDefault->setChecked(true);
  dialog.SaveFontsAsDefault->setChecked(true);
  // The title's font is the one shown: its size is chosen in the list.
  const QList<QListWidgetItem*> size = dialog.FontSizes->findItems(QStringLiteral("24"), Qt::MatchExactly);
  ASSERT_FALSE(size.isEmpty());
  dialog.FontSizes->setCurrentItem(size.front());
  dialog.accept();
  const TTripLogPlotPenStyleArray& now = Preferences().TripPlotPenStyles;
  for (int i = 0; i < kTripPlotPenLocationCount; ++i) {
    // This relies on the enum order: the left axis records that become defaults are one unbroken
    // range.
    const bool taken = i >= TPLeftAxis && i <= TPLeftAxisMinorGrid;
    EXPECT_EQ(now[i].Width, taken ? 20 + i : defaults[i].Width) << i;
    // Lengths are expected to stay at the old defaults for every location, even though 40 + i was
    // entered wherever a box exists.
    EXPECT_EQ(now[i].Length, defaults[i].Length) << i;
  }
  EXPECT_EQ(Preferences().TripPlotFonts.Fonts[TFTitle].Size, 24);
  EXPECT_EQ(diagram->TripPlotCharFont[TFTitle].Size, 24);
  // The diagram took the tick lengths all the same.
  EXPECT_EQ(diagram->TripLogPlotPenStyle[0][TPLeftAxisTicks].Length, 40 + TPLeftAxisTicks);
}

TEST_F(TripPlotStyleFormTest, ChoosingARegionKeepsTheEditedFont) {
  TTripPlotStyleForm dialog(plot.get(), diagram);
  ASSERT_EQ(dialog.CurrentFontLocation(), TFTitle);
  // With a single entry, picking the last row could not change the size.
  ASSERT_GT(dialog.FontSizes->count(), 1);
  dialog.FontSizes->setCurrentRow(dialog.FontSizes->count() - 1);
  // Read back from the list, because the sizes on offer can depend on the font family.
  const int chosen = dialog.FontSizes->currentItem()->text().toInt();
  dialog.StyleButtons[0]->setChecked(true);
  // After the switch the title's working copy must hold what the widgets showed, while the widgets
  // now show the legend's values.
  dialog.SetCurrentFontLocation(TFLegend);
  EXPECT_EQ(dialog.TextFont[TFTitle].Size, chosen);
  // The first style button stands for the lowest bit; the mask ignores other styles the title may
  // have.
  EXPECT_EQ(dialog.TextFont[TFTitle].Style & 1, 1);
  EXPECT_EQ(dialog.TextFont[TFTitle].Color, diagram->TripPlotCharFont[TFTitle].Color);
  EXPECT_FALSE(dialog.StyleButtons[0]->isChecked());  // the legend's own style
  // Cancel leaves the diagram alone.
  const QByteArray fonts(reinterpret_cast<const char*>(diagram->TripPlotCharFont), sizeof diagram->TripPlotCharFont);
  // The edits so far live only in the dialog, so the font bytes must match and no undo step may
  // appear.
  dialog.reject();
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(diagram->TripPlotCharFont), sizeof diagram->TripPlotCharFont),
            fonts);
  EXPECT_TRUE(undo.empty());
}

TEST(TripPlotFontSizes, FirstListedSizeNotBelowTheCurrent) {
  const QStringList scalable{"08", "09", "10", "11", "12", "14", "16", "18", "20"};
  // The function returns an index, not a size: 13 gives index 5, which holds "14". An exact match
  // is kept, and 99, above every entry, falls back to the last one.
  EXPECT_EQ(scalable[PickTripPlotFontSize(scalable, 13)], QStringLiteral("14"));
  EXPECT_EQ(scalable[PickTripPlotFontSize(scalable, 12)], QStringLiteral("12"));
  EXPECT_EQ(scalable[PickTripPlotFontSize(scalable, 1)], QStringLiteral("08"));
  EXPECT_EQ(scalable[PickTripPlotFontSize(scalable, 99)], QStringLiteral("20"));
  // A family that scales offers the fixed list, whatever fonts are installed.
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isSmoothlyScalable(family)) continue;
    bool isScalable = false;
    const QStringList sizes = TripPlotFontSizes(family, isScalable);
    EXPECT_TRUE(isScalable);
    // The count is asserted first because the next checks index into the list.
    ASSERT_EQ(sizes.size(), 17);
    EXPECT_EQ(sizes.front(), QStringLiteral("08"));
    EXPECT_EQ(sizes[5], QStringLiteral("14"));
    EXPECT_EQ(sizes.back(), QStringLiteral("72"));
    // One scalable family is enough, since the list does not vary between them.
    break;
  }
}
