// The intersection editor's offset and link-colour buttons, through the real
// main window on the sample's recorded drives: the offset button moves the
// offset so that the through band starts the measured travel time after the
// upstream neighbour's; the link-colour button picks the colour of the speed
// bin the measured speed falls into, against the posted limit or the design
// speed. Each is taken with the editor's OK as one undo step, and Undo gives
// every intersection back byte for byte.
#include <gtest/gtest.h>

#include "common/EveryIntersection.h"
#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>

#include "analysis/windows/TripSelectionForm.h"
#include "appbase/ErrorMsgUtils.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/OffsetReferences.h"
#include "network/IntersectionEditModel.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/MessageSink.h"
#include "shell/DocumentCommands.h"
#include "shell/MultiErrorMsgBox.h"
#include "shell/SmallDialogs.h"
#include "shell/TripLinkValueChoosers.h"
#include "tests/common/DialogAnswers.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"

namespace {

class EditorTripLogButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form, "SampleTrips.Dgm"));
    SetDisplayErrorMsgDlg(false);
    ASSERT_GT(TripLogCollection().GetTripLogCount(), 0);
    route = Diagrams().At(0);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    // The link the sample's drives measure: 1,320 ft from its previous
    // intersection, driven forward.
    for (IntersectionLink* n = route->FirstIntersect[0]->NextIntersect[0]; n; n = n->NextIntersect[0])
      if (std::fabs(n->IntersectionParameters->Static.IntersectionWide.Distance - 1320) < 0.5) measured = n;
    ASSERT_NE(measured, nullptr);
  }
  void TearDown() override {
    TestDialogs().Off<TEditIntersectionDlg>();
    TestDialogs().OffAny();
    TestDialogs().Off<TTripSelectionForm>();
    TripLogCollection().Clear();
    ResetTTandDOptions();
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  // Opens the editor on node as a double click does, runs work inside it and
  // closes it with OK when ok, else with Cancel.
  void InEditor(IntersectionLink* node, bool ok, const std::function<void(TEditIntersectionDlg&)>& work) {
    int opened = 0;
    findings.clear();
    TestDialogs().OnAny([this](QDialog& d) {
      if (auto* box = qobject_cast<TMultiErrorMsgBox*>(&d)) findings << box->StringList->toPlainText();
      return int(mrYes);
    });
    TestDialogs().On<TEditIntersectionDlg>([&](QDialog& d) {
      ++opened;
      work(static_cast<TEditIntersectionDlg&>(d));
      if (!ok) return int(QDialog::Rejected);
      d.accept();
      EXPECT_EQ(d.result(), int(QDialog::Accepted)) << "the editor refused its OK";
      return d.result();
    });
    route->SelectedIntersects = {node};
    window->SetSelectionState(SSIntersection);
    window->Intersection1Click();
    TestDialogs().Off<TEditIntersectionDlg>();
    TestDialogs().OffAny();
    EXPECT_EQ(opened, 1);
  }
  // The trip-log chooser checks every run and takes their average; what it
  // showed is kept.
  void ChooseEveryRun() {
    TestDialogs().On<TTripSelectionForm>([this](QDialog& d) {
      auto& f = static_cast<TTripSelectionForm&>(d);
      ++chooserRuns;
      chooserTitle = f.windowTitle();
      // As shown: the label names the list, so a single "&" marks a key and
      // "&&" shows one "&".
      chooserTable.clear();
      const QString text = f.TableLabel->text();
      for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
          if (i + 1 == text.size() || text[i + 1] != QLatin1Char('&')) continue;
          ++i;
        }
        chooserTable += text[i];
      }
      chooserRows = f.TripLogList->topLevelItemCount();
      f.CheckAll();
      chosen = f.GetSummarizedValue();
      return int(QDialog::Accepted);
    });
  }
  void UndoOnce() {
    form->FileActions->UpdateActions();
    ASSERT_TRUE(form->FileActions->EditUndo->isEnabled());
    form->FileActions->EditUndo->trigger();
  }
  static QString NameOf(IntersectionLink* n) { return n->IntersectionParameters->NameOfIntAndID(); }

  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramRoute* route = nullptr;
  TDiagramForm* window = nullptr;
  IntersectionLink* measured = nullptr;
  QStringList findings;  // what the editor's check on OK reported (answered Yes)
  int chooserRuns = 0;
  int chooserRows = 0;
  QString chooserTitle;
  QString chooserTable;
  double chosen = 0;
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

// Seconds from a to b around a cycle, in [0, cycle).
double AroundCycle(double a, double b, double cycle) {
  const double d = std::fmod(b - a, cycle);
  return d < 0 ? d + cycle : d;
}

}  // namespace

// The forward offset button of the intersection at the end of the measured
// link: locked, the button is disabled; unlocked, the drives' average travel
// time from the previous intersection sets the offset so that this through
// band begins that long after the previous one's.
TEST_F(EditorTripLogButtons, OffsetFollowsTheMeasuredTravelTimeFromTheUpstreamNeighbour) {
  IntersectionLink* upstream = measured->NextIntersect[1];
  const std::vector<QByteArray> before = everyIntersection();
  const int undo0 = DocumentUndoList().Count();
  ChooseEveryRun();
  double networkCycle = 0, localCycle = 0;
  InEditor(measured, true, [&](TEditIntersectionDlg& e) {
    auto* button = e.findChild<QPushButton*>(QStringLiteral("OffsetBtnRight"));
    auto* locked = e.findChild<QCheckBox*>(QStringLiteral("OffsetLocked"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(locked, nullptr);
    ASSERT_FALSE(locked->isChecked());
    EXPECT_TRUE(button->isEnabled());
    locked->setChecked(true);
    EXPECT_FALSE(button->isEnabled()) << "a locked offset is not measured";
    EXPECT_FALSE(e.findChild<QWidget*>(QStringLiteral("Offset"))->isEnabled());
    button->click();
    EXPECT_EQ(chooserRuns, 0);
    locked->setChecked(false);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    networkCycle = e.Model.NetworkCycleLength();
    localCycle = e.Model.LocalCycleLength();
  });
  ASSERT_EQ(chooserRuns, 1);
  EXPECT_GT(chooserRows, 0);
  EXPECT_EQ(chooserTitle, QStringLiteral("Travel Time to ") + NameOf(measured));
  EXPECT_TRUE(chooserTable.contains(NameOf(upstream))) << chooserTable.toStdString();
  // 1,320 ft at any speed a drive keeps between 10 and 80 mph.
  EXPECT_GT(chosen, 1320 / (80 * 1.4666666666666666));
  EXPECT_LT(chosen, 1320 / (10 * 1.4666666666666666));

  const ArterialRecord& art = route->ArterialParameters;
  const double upstreamBand = BeginThroughBandOffsetSec(art, upstream->IntersectionParameters->Static,
                                                        CurrentPlanOf(*upstream), networkCycle, DIRight);
  const double thisBand = BeginThroughBandOffsetSec(art, measured->IntersectionParameters->Static,
                                                    CurrentPlanOf(*measured), networkCycle, DIRight);
  const double gap = AroundCycle(upstreamBand, thisBand, localCycle);
  EXPECT_NEAR(std::min(std::fabs(gap - chosen), localCycle - std::fabs(gap - chosen)), 0, 0.01)
      << "band begins " << gap << " s after the upstream one's, travel time " << chosen << " s";
  EXPECT_FALSE(everyIntersection() == before);
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1);
  ASSERT_NO_FATAL_FAILURE(UndoOnce());
  const std::vector<QByteArray> after = everyIntersection();
  EXPECT_TRUE(after == before) << differing(after, before);
}

// The forward link-colour button of the intersection where the measured link
// begins: the colour of the bin the drives' speed falls into, as a share of
// the posted limit when the artery's forward flows use it, else of the design
// speed; a speed below the first bin leaves the colour as it was.
TEST_F(EditorTripLogButtons, LinkColourIsTheSpeedBinOfTheMeasuredSpeed) {
  IntersectionLink* node = measured->NextIntersect[1];
  // The measured speed first, with the speed button and Cancel.
  ChooseEveryRun();
  InEditor(node, false, [&](TEditIntersectionDlg& e) {
    auto* speed = e.findChild<QPushButton*>(QStringLiteral("SpeedTripLogBtnRight"));
    ASSERT_NE(speed, nullptr);
    ASSERT_TRUE(speed->isEnabled());
    speed->click();
  });
  ASSERT_EQ(chooserRuns, 1);
  const double speed = chosen;
  ASSERT_GT(speed, 5);

  // Bins from 50, 70, 90 and 120 % of the reference speed; no low-speed rule.
  const TColor bins[] = {0x112233, 0x445566, 0x778899, 0xAABBCC};
  const float bounds[] = {50, 70, 90, 120};
  TTandDOptions().SpeedColors.clear();
  for (int i = 0; i < 4; ++i) {
    TTripLogSpeedColor bin{};
    bin.LowerBinBound = bounds[i];
    bin.IconColor = bins[i];
    TTandDOptions().SpeedColors.push_back(bin);
  }
  TTandDOptions().KMLOptions.LowSpeedColorRule = 0;
  SaveTTandDOptions();
  constexpr TColor kOld = 0x0000FF;

  struct Case {
    const char* name;
    bool posted;         // the forward flows use the posted limit
    double postedShare;  // measured speed / posted limit
    double designShare;  // measured speed / design speed
    int bin;             // -1: the colour stays
  } cases[] = {
      {"design speed, second bin", false, 1.0, 0.8, 1},
      {"design speed, last bin", false, 0.8, 1.3, 3},
      {"design speed, below the first bin", false, 0.8, 0.4, -1},
      {"posted limit, second bin", true, 0.8, 0.4, 1},
      {"posted limit, third bin", true, 1.0, 0.4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    route->ArterialParameters.FlowVisibility[DIRight].FlowSpeedCategory = c.posted ? 1 : 0;
    TIntersectTimingPlanRecord& plan = CurrentPlanOf(*node);
    float* bandSpeed = plan.ApproachData[DIRight].ApproachWide.BandSpeed;
    bandSpeed[scPostedSpeedLimit] = float(speed / c.postedShare);
    bandSpeed[scDesignSpeed] = float(speed / c.designShare);
    plan.LinkDisplayStyle[DIRight].LinkColor = kOld;
    // Unchecked, so that checking it is a change even when no colour is taken.
    plan.LinkDisplayStyle[DIRight].LinkLineStyle &= uint8_t(~kLinkDrawnInLinkColor);
    const std::vector<QByteArray> before = everyIntersection();
    const int undo0 = DocumentUndoList().Count();
    chooserRuns = 0;
    InEditor(node, true, [&](TEditIntersectionDlg& e) {
      auto* group = e.findChild<QGroupBox*>(QStringLiteral("ColorLinkRightCheckBox"));
      auto* button = e.findChild<QPushButton*>(QStringLiteral("LinkColorButtonRight"));
      ASSERT_NE(group, nullptr);
      ASSERT_NE(button, nullptr);
      group->setChecked(false);
      EXPECT_FALSE(button->isEnabled()) << "enabled without its colour box";
      group->setChecked(true);
      ASSERT_TRUE(button->isEnabled());
      button->click();
    });
    ASSERT_EQ(chooserRuns, 1);
    EXPECT_EQ(chooserTitle, QStringLiteral("Travel Speed from ") + NameOf(node));
    EXPECT_TRUE(chooserTable.startsWith(QStringLiteral("Set travel speed-based link color to ")))
        << chooserTable.toStdString();
    EXPECT_NEAR(chosen, speed, 1e-9);
    const TIntersectTimingPlanRecord& stored = CurrentPlanOf(*node);
    EXPECT_EQ(stored.LinkDisplayStyle[DIRight].LinkColor, c.bin < 0 ? kOld : bins[c.bin]);
    EXPECT_TRUE(stored.LinkDisplayStyle[DIRight].LinkLineStyle & kLinkDrawnInLinkColor);
    ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1);
    ASSERT_NO_FATAL_FAILURE(UndoOnce());
    const std::vector<QByteArray> after = everyIntersection();
    EXPECT_TRUE(after == before) << differing(after, before);
  }
}
