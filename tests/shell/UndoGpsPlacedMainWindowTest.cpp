// Undo through the real main window (network view open) on a document whose
// intersections all have geographic positions and whose arteries are not
// linked to each other, as a survey of several corridors gives it: every
// command that moves intersections or lays the network out anew, then
// Edit > Undo, gives back the whole saved file byte for byte, the other
// arteries' network positions included.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSpinBox>
#include <cmath>
#include <cstring>
#include <functional>

#include "appbase/StreamRecords.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/NetworkClipboard.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "network/OutlineEditing.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/NetworkEditorDialogs.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

// Where the two files first differ, and the chunk that holds it.
std::string differences(const QByteArray& a, const QByteArray& b) {
  qsizetype i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // The chunk that holds it.
  qsizetype p = kDiagramFileHeaderSize;
  std::string chunk;
  while (p + 8 <= a.size()) {
    TStreamRecordHeader h;
    std::memcpy(&h, a.constData() + p, sizeof h);
    const qsizetype end = p + 8 + qsizetype(ChunkBodySize(h));
    if (i < end) {
      chunk = " in chunk (" + std::to_string(h.RecordCategory) + ", " + std::to_string(h.RecordSubCategory) +
              ") at " + std::to_string(p);
      break;
    }
    p = end;
  }
  // The bytes there, in hex.
  auto around = [i](const QByteArray& f) { return f.mid(i, 8).toHex(' ').toStdString(); };
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
         std::to_string(i) + chunk + ": " + around(a) + " against " + around(b);
}

class UndoGpsPlaced : public SampleMainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SampleMainWindowTest::SetUp());
    ASSERT_TRUE(TNetworkView::NetworkView);
    // Every intersection surveyed, no artery linked to another.
    for (int d = 0; d < Diagrams().Count(); ++d) {
      int k = 0;
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
        ++k;
        TIntersectionParameters& p = *n->IntersectionParameters;
        for (IntersectLinkRecord& r : p.Static.NextLinkedInt) {
          r.NArtery = uint16_t(d + 1);
          r.NIntersect = uint16_t(k);
        }
        TGPSPositionMeasurement m{};
        // Corridors a few miles apart, blocks a tenth of a mile apart.
        m.Latitude = (45.50 + 0.05 * d + 0.0015 * k) * M_PI / 180;
        m.Longitude = (-122.60 + 0.03 * d + 0.0008 * k) * M_PI / 180;
        m.Altitude = 30;
        p.GPSPosition.assign(1, m);
      }
    }
    ASSERT_NO_FATAL_FAILURE(write(file));
    // The same survey with its first artery flipped, as saved after a flip.
    Diagrams().At(0)->FlipOrientation(false);
    ASSERT_NO_FATAL_FAILURE(write(flippedFile));
    DocumentContext::instance().DocumentSaved = true;
  }
  // The document as written by another program: the model alone, no window
  // state.
  void write(const QString& name) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(WrittenDocumentBytes());
    f.close();
  }
  // A copy of the document as File > Open gives it: each case saves into a
  // copy of its own and starts from the document as written.
  void open(const QString& name) {
    const QString copy = dir.filePath(QStringLiteral("Case%1-").arg(++cases_) + QFileInfo(name).fileName());
    ASSERT_TRUE(QFile::copy(name, copy));
    ASSERT_TRUE(form->OpenDocumentFile(copy)) << GetGlobalPlainErrorMsg().toStdString();
    DocumentUndoList().Clear();
    QApplication::processEvents();
    ASSERT_GE(Diagrams().Count(), 2);
  }
  // The whole file File > Save writes: the window state it stores (dock
  // layout, network view bounds and zoom, focus diagram) included.
  QByteArray saved() {
    action("FileSave")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(DocumentContext::instance().DocumentSaved) << GetGlobalPlainErrorMsg().toStdString();
    QFile f(DocumentContext::instance().DocumentFileName);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    return f.readAll();
  }
  // A command on the document as the user has it in front of them.
  struct Case {
    const char* name;
    std::function<void()> prepare;  // what the user shows or selects first; may be empty
    std::function<void()> change;   // the command: one undo step that changes the file
  };
  // Prepares, saves, makes the change, undoes it with Edit > Undo and saves
  // again: the same file.
  void expectUndoneToTheSameFile(const Case& c) {
    if (c.prepare) c.prepare();
    if (HasFatalFailure()) return;
    QApplication::processEvents();
    const QByteArray before = saved();
    const int undoBefore = DocumentUndoList().Count();
    c.change();
    if (HasFatalFailure()) return;
    QApplication::processEvents();
    ASSERT_EQ(DocumentUndoList().Count(), undoBefore + 1);
    EXPECT_NE(saved(), before);
    action("EditUndo")->trigger();
    QApplication::processEvents();
    const QByteArray after = saved();
    EXPECT_TRUE(after == before) << differences(after, before);
  }
  TDiagramOutlineDlg* outline() {
    action("ViewOutline")->trigger();
    QApplication::processEvents();
    return TDiagramOutlineDlg::Outline;
  }
  // The outline's selection: the diagram's node, or none (d < 0).
  void selectInOutline(int d) {
    TDiagramOutlineDlg* o = outline();
    ASSERT_TRUE(o);
    o->DiagramOutline->clearSelection();
    if (d < 0) return;
    QTreeWidgetItem* node = o->GetNodeWithData(Diagrams().At(d));
    ASSERT_TRUE(node);
    o->DiagramOutline->setCurrentItem(node);
    node->setSelected(true);
    o->DiagramOutlineChange();
  }
  // The outline's Add as the selection stands (none, or a diagram's folded
  // node): a new diagram of `count` intersections, as the dialog asking for
  // them is answered.
  void addDiagramInOutline(int count) {
    int asked = 0;
    TestDialogs().OnAny([&](QDialog& d) {
      auto* dlg = dynamic_cast<TNumOfIntersectsDlg*>(&d);
      if (!dlg) return int(QDialog::Rejected);
      ++asked;
      dlg->TheNumber->setValue(count);
      return int(QDialog::Accepted);
    });
    outline()->AddAction->trigger();
    TestDialogs().OffAny();
    ASSERT_EQ(asked, 1);
  }
  void show(int d) {
    form->Views.ViewDiagram(Diagrams().At(d), nullptr, false);
    QApplication::processEvents();
  }

  QString file = dir.filePath(QStringLiteral("Corridors.Dgm"));
  QString flippedFile = dir.filePath(QStringLiteral("Flipped.Dgm"));

 private:
  int cases_ = 0;
};

TEST_F(UndoGpsPlaced, EveryLayoutChangeIsUndoneToTheSameFile) {
  auto route = [](int d) { return Diagrams().At(d); };
  auto count = [](int d) { return NumberOfIntersects(Diagrams().At(d)->FirstIntersect[0]); };
  const Case cases[] = {
      {"flip the first artery", [&] { show(0); }, [&] { form->DiagramPopup->FlipDiagramOrientation->trigger(); }},
      {"flip the last artery", [&] { show(Diagrams().Count() - 1); },
       [&] { form->DiagramPopup->FlipDiagramOrientation->trigger(); }},
      {"add an intersection", {}, [&] { ASSERT_TRUE(AddIntersectionLink(route(1), count(1) + 1, true)); }},
      // As the outline inserts one before the first.
      {"insert a first intersection", {}, [&] { ASSERT_TRUE(AddOutlineIntersection(route(0), 1, 400)); }},
      {"cut an intersection", {}, [&] { ASSERT_TRUE(RemoveIntersectionLink(route(1), IntersectPointer(1, 2), true)); }},
      {"cut the first intersection", {},
       [&] { ASSERT_TRUE(RemoveIntersectionLink(route(0), IntersectPointer(0, 1), true)); }},
      {"move an intersection", {}, [&] { MoveIntersection(route(0), IntersectPointer(0, 2), nullptr, true); }},
      {"move the first intersection last", {},
       [&] { MoveIntersection(route(0), IntersectPointer(0, 1), nullptr, true); }},
      {"paste an intersection", {},
       [&] {
         TDiagramLoadingParser parser;
         parser.SetCurrentDiagram(route(0), IntersectPointer(0, 2));
         TMemoryStream stream;
         parser.SaveIntersectInStream(stream);
         stream.SetPosition(0);
         ASSERT_TRUE(PasteIntersection(stream, route(0), IntersectPointer(0, count(0)), true));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(open(file));
    ASSERT_NO_FATAL_FAILURE(expectUndoneToTheSameFile(c));
  }
}

// The outline's commands on diagrams (Add, which is New Diagram, Delete,
// Move Up and Down), each undone with Edit > Undo, on the survey as saved
// and on the survey saved with a flipped artery, with the views as a user
// has them (the diagram windows, the network view and the outline): the
// whole saved file comes back, the network positions of every other artery,
// the background map, the scales of the other diagrams, the network view's
// place and the docking layout included.
TEST_F(UndoGpsPlaced, EveryDiagramListChangeIsUndoneToTheSameFile) {
  auto select = [&](int d) { return [this, d] { ASSERT_NO_FATAL_FAILURE(selectInOutline(d)); }; };
  auto selectLast = [&] { ASSERT_NO_FATAL_FAILURE(selectInOutline(Diagrams().Count() - 1)); };
  const Case cases[] = {
      {"add a diagram", select(-1), [&] { ASSERT_NO_FATAL_FAILURE(addDiagramInOutline(2)); }},
      {"add a diagram with the last one selected",
       [&] {
         selectLast();
         outline()->DiagramOutline->currentItem()->setExpanded(false);
       },
       [&] { ASSERT_NO_FATAL_FAILURE(addDiagramInOutline(3)); }},
      {"delete the first diagram", select(0), [&] { outline()->DeleteAction->trigger(); }},
      {"delete the last diagram", selectLast, [&] { outline()->DeleteAction->trigger(); }},
      {"move the first diagram down", select(0), [&] { outline()->MoveDownAction->trigger(); }},
      {"move the last diagram up", selectLast, [&] { outline()->MoveUpAction->trigger(); }},
  };
  for (const QString& document : {file, flippedFile})
    for (const Case& c : cases) {
      SCOPED_TRACE(QFileInfo(document).fileName().toStdString() + ": " + c.name);
      ASSERT_NO_FATAL_FAILURE(open(document));
      ASSERT_NO_FATAL_FAILURE(outline());
      ASSERT_TRUE(TNetworkView::NetworkView);
      ASSERT_NO_FATAL_FAILURE(expectUndoneToTheSameFile(c));
    }
}

// On the sample as shipped: a new diagram from the outline, moved to the
// first place, Lakeshore flipped from the diagram pop-up, then another new
// diagram; Edit > Undo gives back the file as it was before the second one,
// Lakeshore and Main Street where their survey and the background map put
// them.
TEST_F(UndoGpsPlaced, UndoingANewDiagramAfterAFlipLeavesTheOtherArteries) {
  ASSERT_NO_FATAL_FAILURE(open(dir.filePath(QStringLiteral("Sample.Dgm"))));
  ASSERT_NO_FATAL_FAILURE(selectInOutline(-1));
  ASSERT_NO_FATAL_FAILURE(addDiagramInOutline(2));
  ASSERT_NO_FATAL_FAILURE(selectInOutline(Diagrams().Count() - 1));
  while (Diagrams().IndexOf(outline()->GetSelectedDiagram()) > 0) outline()->MoveUpAction->trigger();
  int lakeshore = -1;
  for (int d = 0; d < Diagrams().Count(); ++d)
    if (Diagrams().At(d)->GetCaption().contains(QStringLiteral("Lakeshore"), Qt::CaseInsensitive)) lakeshore = d;
  ASSERT_GE(lakeshore, 1);
  show(lakeshore);
  form->DiagramPopup->FlipDiagramOrientation->trigger();
  QApplication::processEvents();
  ASSERT_NO_FATAL_FAILURE(expectUndoneToTheSameFile({"add a diagram", [&] { selectInOutline(-1); }, [&] {
    ASSERT_NO_FATAL_FAILURE(addDiagramInOutline(2));
    ASSERT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo New Diagram"));
  }}));
}

}  // namespace
