// The intersection editor of the real main window under both drive rules:
// every page names each lane group by the same turn. Under left-hand drive
// the model's left-turn group (the turn across traffic) is a right turn on
// the Timings, Green Bands, Lanes and Volumes pages alike, and the curb-side
// group a left turn.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QToolButton>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include "common/IntersectionEditorRun.h"
#include "common/MainWindowTestSetup.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/DocumentContext.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/common/DialogAnswers.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

// Row and column of a control in a grid, also when it sits in a cell's own layout.
bool placeIn(QGridLayout* grid, QWidget* w, int& row, int& column) {
  if (!grid) return false;
  for (int i = 0; i < grid->count(); ++i) {
    QLayoutItem* item = grid->itemAt(i);
    if (item->widget() == w || (item->layout() && item->layout()->indexOf(w) >= 0)) {
      int rs = 0, cs = 0;
      grid->getItemPosition(i, &row, &column, &rs, &cs);
      return true;
    }
  }
  return false;
}

QString labelAt(QGridLayout* grid, int row, int column) {
  if (QLayoutItem* item = grid ? grid->itemAtPosition(row, column) : nullptr)
    if (auto* label = qobject_cast<QLabel*>(item->widget())) return label->text();
  return QStringLiteral("(no caption)");
}

// The grid a control stands in, among its parent's layouts.
QGridLayout* gridOf(QWidget* w) {
  if (!w || !w->parentWidget()) return nullptr;
  int row = 0, column = 0;
  for (QGridLayout* grid : w->parentWidget()->findChildren<QGridLayout*>())
    if (placeIn(grid, w, row, column)) return grid;
  return nullptr;
}

// The caption of the row a control stands in.
QString rowCaption(QWidget* w) {
  int row = -1, column = -1;
  QGridLayout* grid = gridOf(w);
  return placeIn(grid, w, row, column) ? labelAt(grid, row, 0) : QStringLiteral("(not in a grid)");
}

// The caption heading the column a control stands in.
QString columnCaption(QWidget* w) {
  int row = -1, column = -1;
  QGridLayout* grid = gridOf(w);
  return placeIn(grid, w, row, column) ? labelAt(grid, 0, column) : QStringLiteral("(not in a grid)");
}

// The turn a caption names: "left", "right" or "" (none or both).
QString turnOf(const QString& caption) {
  QString text = caption.toLower();
  text.remove(QLatin1Char('&'));
  if (text == QLatin1String("rtor")) return QStringLiteral("right");
  if (text == QLatin1String("ltor")) return QStringLiteral("left");
  const bool left = text.contains(QLatin1String("left")), right = text.contains(QLatin1String("right"));
  return left == right ? QString() : left ? QStringLiteral("left") : QStringLiteral("right");
}

class EditorDriveRuleCaptions : public MainWindowFixture {
 protected:
  void TearDown() override {
    TestDialogs().Off<TEditIntersectionDlg>();
    MainWindowFixture::TearDown();
    ResetPreferences();
  }
};

}  // namespace

TEST_F(EditorDriveRuleCaptions, EveryPageNamesEachLaneGroupByTheSameTurn) {
  for (const bool leftHand : {false, true}) {
    SCOPED_TRACE(leftHand ? "left-hand drive" : "right-hand drive");
    Preferences().LayoutParams.DriveRule = leftHand ? 1 : 0;
    ASSERT_TRUE(SaveConfiguration(Preferences(), settings.get()));
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
    ASSERT_EQ(DocumentContext::instance().LeftHandDrive, leftHand);
    // The turn across traffic, and the curb-side turn, under this rule.
    const QString across = leftHand ? QStringLiteral("right") : QStringLiteral("left");
    const QString curb = leftHand ? QStringLiteral("left") : QStringLiteral("right");
    int checked = 0;
    TestDialogs().On<TEditIntersectionDlg>([&](QDialog& d) {
      auto& e = static_cast<TEditIntersectionDlg&>(d);
      for (int page : {TEditIntersectionDlg::kTimingsPage, TEditIntersectionDlg::kBandsPage,
                       TEditIntersectionDlg::kLanesPage, TEditIntersectionDlg::kVolumesPage})
        e.PageControl->setCurrentIndex(page);  // every page opened
      auto expect = [&](const QString& caption, const QString& turn, const char* where, int approach) {
        ++checked;
        EXPECT_EQ(turnOf(caption), turn) << where << " of approach " << approach << ": \"" << caption.toStdString()
                                         << "\"";
      };
      for (int a = 0; a < kDirectionCount; ++a) {
        // Timings page.
        if (e.SplitEdit[a][LeftTurn]) expect(rowCaption(e.SplitEdit[a][LeftTurn]), across, "Timings split row", a);
        if (e.LeftPhaseComboBox[a]) expect(rowCaption(e.LeftPhaseComboBox[a]), across, "Timings phase row", a);
        if (e.LeftTurnPermitted[a]) expect(e.LeftTurnPermitted[a]->text(), across, "Timings permitted box", a);
        if (e.RightTurnOnRed[a]) expect(e.RightTurnOnRed[a]->text(), curb, "Timings turn-on-red box", a);
        // Lanes page.
        expect(rowCaption(e.NumLanesEdit[a][LftTrn]), across, "Lanes row", a);
        expect(rowCaption(e.NumLanesEdit[a][RghtTrn]), curb, "Lanes row", a);
        // Volumes page.
        expect(columnCaption(e.VolumeEdit[a][LftTrn]), across, "Volumes column", a);
        expect(columnCaption(e.VolumeEdit[a][RghtTrn]), curb, "Volumes column", a);
      }
      for (int a = 0; a < kArterialDirectionCount; ++a) {
        // Green Bands page.
        expect(e.BandSourceLabel[a][BSLeftTurn]->text(), across, "Green Bands source", a);
        expect(e.BandSourceLabel[a][BSRightTurn]->text(), curb, "Green Bands source", a);
        // The queue buttons, left to right: the forward approach shows the
        // group across traffic first, the reverse approach the curb-side
        // one, each read from the approach's own side.
        const bool acrossFirst = (a == DIRight) != leftHand;
        expect(e.QueueButton[a][0]->text(), acrossFirst ? across : curb, "Lanes queue button 1", a);
        expect(e.QueueButton[a][2]->text(), acrossFirst ? curb : across, "Lanes queue button 3", a);
      }
      return int(QDialog::Rejected);
    });
    TDiagramRoute* route = Diagrams().At(0);
    ShowIntersectionEditor(*route, *route->FirstIntersect[0], form);
    TestDialogs().Off<TEditIntersectionDlg>();
    EXPECT_GE(checked, 40);
    closeProgram();
  }
}

namespace {

class EditorSplitFields : public MainWindowFixture {
 protected:
  void TearDown() override {
    TestDialogs().Off<TEditIntersectionDlg>();
    MainWindowFixture::TearDown();
  }
};

}  // namespace

// A split takes input only where its movement has a phase: the left turn
// without a left-turn sequence, the lagging left turn without Lead+Lag and
// the crossing without a pedestrian phase have their split fields disabled
// as the editor opens, at every intersection of the sample.
TEST_F(EditorSplitFields, SplitsOfMovementsWithoutAPhaseTakeNoInput) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  int phaseless = 0, phased = 0, opened = 0;
  QStringList faults;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const auto& plan =
          n->IntersectionParameters->TimingPlan[size_t(DocumentContext::instance().currentTimingPlanIndex())];
      opened += RunIntersectionEditor(Diagrams().At(d), n, [&](TEditIntersectionDlg& dlg) {
        for (int a = 0; a < kDirectionCount; ++a) {
          const SequenceIndex left = plan.ApproachData[a].ApproachWide.LeftPhaseSeq;
          // The pedestrian sequence is kept on the axis's first approach.
          const SequenceIndex ped = plan.ApproachData[a].ApproachWide.PedPhaseSeq;
          const bool hasPhase[kMovementCount] = {true, left != None, left == LeadPlusLag, ped != None};
          for (int m = 0; m < kMovementCount; ++m) {
            QDoubleSpinBox* edit = dlg.SplitEdit[a][m];
            if (!edit) continue;
            const QString where = n->IntersectionParameters->NameOfIntAndID() +
                                  QStringLiteral(" approach %1 movement %2").arg(a).arg(m);
            if (!hasPhase[m]) {
              ++phaseless;
              if (edit->isEnabled() || dlg.SplitArrowBtn[a][m]->isEnabled())
                faults << where + QStringLiteral(" takes input without a phase");
            } else if (m == Through && edit->isEnabled()) {
              ++phased;
            }
          }
        }
        return int(QDialog::Rejected);
      });
    }
  EXPECT_EQ(opened, 9);
  EXPECT_GT(phaseless, 9);
  EXPECT_GT(phased, 9);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}
