// Diagram commands act on the diagram shown. A click on a diagram's tab
// leaves the keyboard in the page it puts behind, and an opened file of
// several arteries shows its last one in front: either way each command of
// the table acts on the diagram in front, as the user sees it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMimeData>
#include <QTabBar>
#include <QTest>
#include <functional>
#include <vector>

#include "analysis/windows/TripSelectionForm.h"
#include "diagram/windows/ArterialDiagramDlg.h"
#include "diagram/windows/ChooseDgmDlg.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/ClipboardStream.h"
#include "documents/NetworkClipboard.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "triplog/TripLogCollection.h"
#include "network/windows/OptimizeForm.h"
#include "shell/DocumentCommands.h"
#include "shell/EditCommands.h"
#include "tests/shell/QueuedFileChooser.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

class DiagramInFront : public MainWindowFixture {
 protected:
  void TearDown() override {
    SetFileChooser(nullptr);
    TestDialogs().OffAny();
    TestDialogs().Off<TOptimizeForm, TArterialDiagramDlg, TChooseDgmDlg, TTripTravelTimeAndDelayForm>();
    MainWindowFixture::TearDown();
  }

  static QString captionOf(const TDiagramRoute* route) { return route ? route->GetCaption() : QStringLiteral("(none)"); }
  static int intersectionCount(const TDiagramRoute* r) {
    int n = 0;
    for (IntersectionLink* k = r->FirstIntersect[0]; k; k = k->NextIntersect[0]) ++n;
    return n;
  }
  // What a command acting on route gives: its caption; for the travel time
  // report grey when route has no trip log to report; no split of an artery
  // of two intersections (its second is its end).
  static std::string expectedOf(const char* name, TDiagramRoute* route) {
    if (std::string(name) == "ViewTTandDReport" && !hasTripLogs(route)) return "(grey)";
    if (std::string(name) == "EditSplitDiagramAction" && intersectionCount(route) < 3) return "";
    return captionOf(route).toStdString();
  }
  static bool hasTripLogs(TDiagramRoute* route);
  TDiagramForm* window(int d) const { return TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d)); }

  // The diagram whose window the user sees in front; a failure when the
  // windows show more or fewer than one.
  TDiagramRoute* shownDiagram() const {
    TDiagramRoute* shown = nullptr;
    for (int d = 0; d < Diagrams().Count(); ++d)
      if (TDiagramForm* w = window(d); w && PageOnTop(*form, w) == w) {
        EXPECT_EQ(shown, nullptr) << "two diagrams in front";
        shown = Diagrams().At(d);
      }
    EXPECT_NE(shown, nullptr) << "no diagram in front";
    return shown;
  }

  // A click on the tab that shows window.
  void clickTabOf(QDockWidget* dock) {
    for (QTabBar* bar : form->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!bar->isVisible()) continue;
      for (int i = 0; i < bar->count(); ++i)
        if (bar->tabData(i).value<quintptr>() == quintptr(dock)) {
          QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
          QApplication::processEvents();
          return;
        }
    }
    ADD_FAILURE() << "no tab shows " << dock->windowTitle().toStdString();
  }

  QAction* command(const char* name) const {
    QAction* a = form->findChild<QAction*>(QString::fromLatin1(name));
    if (!a) ADD_FAILURE() << "no command " << name;
    return a;
  }
  // Runs the command as its menu item does; false when it is grey.
  bool run(const char* name) {
    form->CommandSet->UpdateActions();
    form->FileActions->UpdateActions();
    QAction* a = command(name);
    if (!a || !a->isEnabled()) return false;
    a->trigger();
    QApplication::processEvents();
    return true;
  }

  // One diagram command and how to tell which diagram it acted on (its
  // caption; empty when it did nothing).
  struct DiagramCommand {
    const char* name;
    std::function<QString(DiagramInFront&)> actOn;
  };
  static std::vector<DiagramCommand> commands() {
    // The diagrams the report or print chooser comes up with checked.
    auto chooserChecks = [](const char* name) {
      return [name](DiagramInFront& t) {
        QStringList checked;
        TestDialogs().On<TChooseDgmDlg>([&](TChooseDgmDlg& d) {
          for (int i = 0; i < d.IncludedDgmList->count(); ++i)
            if (d.IncludedDgmList->item(i)->checkState() == Qt::Checked) checked << d.IncludedDgmList->item(i)->text();
          return int(QDialog::Rejected);
        });
        t.run(name);
        TestDialogs().Off<TChooseDgmDlg>();
        return checked.join(QStringLiteral(", "));
      };
    };
    return {
        {"OptimizeOffsetsAction",
         [](DiagramInFront& t) {
           QString listed;
           TestDialogs().On<TOptimizeForm>([&](TOptimizeForm& f) {
             listed = captionOf(f.OptimizeArtFrame);
             return int(QDialog::Rejected);
           });
           t.run("OptimizeOffsetsAction");
           TestDialogs().Off<TOptimizeForm>();
           return listed;
         }},
        {"ViewDiagramParameters",
         [](DiagramInFront& t) {
           QString edited;
           TestDialogs().On<TArterialDiagramDlg>([&](TArterialDiagramDlg& d) {
             edited = captionOf(d.EditArtFrame);
             return int(QDialog::Rejected);
           });
           t.run("ViewDiagramParameters");
           TestDialogs().Off<TArterialDiagramDlg>();
           return edited;
         }},
        {"EditToggleDgmType",
         [](DiagramInFront& t) {
           std::vector<int> before;
           for (int d = 0; d < Diagrams().Count(); ++d) before.push_back(Diagrams().At(d)->DiagramStatic.TypeOfDiagram);
           t.run("EditToggleDgmType");
           QStringList changed;
           for (int d = 0; d < Diagrams().Count(); ++d)
             if (Diagrams().At(d)->DiagramStatic.TypeOfDiagram != before[size_t(d)])
               changed << Diagrams().At(d)->GetCaption();
           return changed.join(QStringLiteral(", "));
         }},
        {"ViewReport", chooserChecks("ViewReport")},
        {"FilePrint", chooserChecks("FilePrint")},
        {"EditCopyDiagram",
         [](DiagramInFront& t) {
           if (!t.run("EditCopyDiagram")) return QString();
           const QMimeData* mime = QApplication::clipboard()->mimeData();
           const QByteArray copied = mime ? mime->data(kClipboardFormatDiagram) : QByteArray();
           // The stream each diagram gives when copied by name.
           QStringList same;
           for (int d = 0; d < Diagrams().Count(); ++d) {
             EXPECT_TRUE(CopyDiagramToClipboard(Diagrams().At(d)));
             const QMimeData* own = QApplication::clipboard()->mimeData();
             if (!copied.isEmpty() && own && own->data(kClipboardFormatDiagram) == copied)
               same << Diagrams().At(d)->GetCaption();
           }
           return same.join(QStringLiteral(", "));
         }},
        {"EditCutDiagram",
         [](DiagramInFront& t) {
           QStringList before;
           for (int d = 0; d < Diagrams().Count(); ++d) before << Diagrams().At(d)->GetCaption();
           t.run("EditCutDiagram");
           for (int d = 0; d < Diagrams().Count(); ++d) before.removeOne(Diagrams().At(d)->GetCaption());
           return before.join(QStringLiteral(", "));
         }},
        {"EditSplitDiagramAction",
         [](DiagramInFront& t) {
           // Each diagram with its second intersection selected, as a click
           // in each left it: the split cuts the diagram it acts on.
           std::vector<int> before;
           for (int d = 0; d < Diagrams().Count(); ++d) {
             TDiagramRoute* r = Diagrams().At(d);
             r->SelectedIntersects.assign(1, r->FirstIntersect[0]->NextIntersect[0]);
             before.push_back(intersectionCount(r));
           }
           t.run("EditSplitDiagramAction");
           QStringList cut;
           for (int d = 0; d < int(before.size()); ++d)
             if (intersectionCount(Diagrams().At(d)) < before[size_t(d)]) cut << Diagrams().At(d)->GetCaption();
           return cut.join(QStringLiteral(", "));
         }},
        {"ViewTTandDReport",
         [](DiagramInFront& t) {
           QString offered;
           TestDialogs().On<TTripTravelTimeAndDelayForm>([&](TTripTravelTimeAndDelayForm& d) {
             offered = captionOf(d.MyDiagramForm);
             return int(QDialog::Rejected);
           });
           // Grey when the diagram it would report on has no trip shown.
           if (!t.run("ViewTTandDReport")) offered = QStringLiteral("(grey)");
           TestDialogs().Off<TTripTravelTimeAndDelayForm>();
           return offered;
         }},
        {"FileExtract",
         [](DiagramInFront& t) {
           QueuedFileChooser chooser;
           const QString extracted = t.dir.filePath(QStringLiteral("extracted.dgm"));
           chooser.answers.push_back({extracted, 0});
           SetFileChooser(&chooser);
           const bool ran = t.run("FileExtract");
           SetFileChooser(nullptr);
           if (!ran || !QFile::exists(extracted)) return QString();
           // What the extracted file holds, opened as a document.
           if (!t.form->OpenDocumentFile(extracted) || Diagrams().Count() != 1) return QStringLiteral("(unreadable)");
           return Diagrams().At(0)->GetCaption();
         }},
    };
  }
};

bool DiagramInFront::hasTripLogs(TDiagramRoute* route) { return route && !route->VisibleTripLogs.empty(); }

// A sample of two diagrams sharing a tab group: a click inside one diagram,
// then a click on the other one's tab. Both samples, both ways round (the
// one with drives has trip logs to report).
TEST_F(DiagramInFront, AfterATabClickCommandsActOnTheDiagramShown) {
  struct Way {
    const char* sample;
    int clicked, shown;
  };
  for (const Way& way : {Way{"Sample.Dgm", 0, 1}, Way{"Sample.Dgm", 1, 0}, Way{"SampleTrips.Dgm", 0, 1},
                         Way{"SampleTrips.Dgm", 1, 0}})
    for (const DiagramCommand& c : commands()) {
      SCOPED_TRACE(std::string(way.sample) + " diagram " + std::to_string(way.clicked + 1) + " clicked, tab of " +
                   std::to_string(way.shown + 1) + ": " + c.name);
      ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 860), startup, form, way.sample));
      SetDisplayErrorMsgDlg(false);
      ASSERT_EQ(Diagrams().Count(), 2);
      TDiagramForm* clicked = window(way.clicked);
      TDiagramForm* shown = window(way.shown);
      ASSERT_TRUE(clicked && shown);
      ASSERT_TRUE(form->tabifiedDockWidgets(clicked).contains(shown)) << "the sample's diagrams share a tab group";
      form->BringToFore(clicked);
      QApplication::processEvents();
      const TRect& frame = Diagrams().At(way.clicked)->DrawingParameter.TimeSpaceFrame;
      QTest::mouseClick(clicked->PaintBox(), Qt::LeftButton, Qt::NoModifier,
                        QPoint((frame.Left + frame.Right) / 2, (frame.Top + frame.Bottom) / 2));
      QApplication::processEvents();
      ASSERT_NO_FATAL_FAILURE(clickTabOf(shown));
      TDiagramRoute* route = Diagrams().At(way.shown);
      ASSERT_EQ(captionOf(shownDiagram()), captionOf(route));
      const std::string expected = expectedOf(c.name, route);
      EXPECT_EQ(c.actOn(*this).toStdString(), expected);
      closeProgram();
      QFile::remove(dir.filePath(QString::fromLatin1(way.sample)));
      QFile::remove(dir.filePath(QStringLiteral("extracted.dgm")));
    }
}

// A UTDF file of several arteries opened, nothing clicked: the one in front,
// the report chooser's check among them.
TEST_F(DiagramInFront, AfterAnOpenCommandsActOnTheDiagramShown) {
  for (const char* corridor : {"lake-havasu.csv", "kingman.csv", "payson.csv"})
    for (const DiagramCommand& c : commands()) {
      SCOPED_TRACE(std::string(corridor) + ": " + c.name);
      ASSERT_NO_FATAL_FAILURE(StartEmpty(dir, QSize(1280, 860), startup, form));
      SetDisplayErrorMsgDlg(false);
      ASSERT_NO_FATAL_FAILURE(openUtdfCorridor(QString::fromLatin1(corridor)));
      ASSERT_GE(Diagrams().Count(), 2);
      TDiagramRoute* shown = shownDiagram();
      ASSERT_NE(shown, nullptr);
      const std::string expected = expectedOf(c.name, shown);
      EXPECT_EQ(c.actOn(*this).toStdString(), expected);
      closeProgram();
      QFile::remove(dir.filePath(QString::fromLatin1(corridor)));
      QFile::remove(dir.filePath(QStringLiteral("extracted.dgm")));
    }
}

}  // namespace
