// Copy, cut and paste of a whole diagram through the Edit menu of the real
// main window on the sample: the copy leaves the document as it was, the
// pasted artery keeps no links to the others and touches none of them, one
// Undo takes the paste back, and the clipboard also carries the diagram's
// pictures for other programs.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtEndian>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/ClipboardStream.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/RingChecker.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "tests/documents/DocumentFixtures.h"

namespace {

// Diagram m's groups with the link records left out, the bands at the
// artery's ends as a read starts them, and without the network view's
// positions (a pasted artery is laid out beside the others).
std::vector<QByteArray> clipGroupsWithoutLinks(int m) {
  std::vector<QByteArray> out;
  TDiagramRoute* r = Diagrams().At(m - 1);
  for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    TIntersectionParameters kept = *n->IntersectionParameters;
    for (int k = 0; k < kLinkTensionCount; ++k) n->Link(k) = IntersectLinkRecord{};
    n->IntersectionParameters->Static.IntersectionWide.XNtwrk = 0;
    n->IntersectionParameters->Static.IntersectionWide.YNtwrk = 0;
    for (TIntersectTimingPlanRecord& plan : n->IntersectionParameters->TimingPlan) {
      if (n == r->FirstIntersect[0]) plan.BandParameter[scDesignSpeed][DIRight][BSThrough].Action = BAStart;
      if (n == r->FirstIntersect[1]) plan.BandParameter[scDesignSpeed][DILeft][BSThrough].Action = BAStart;
    }
    out.push_back(IntersectionGroupBytes(r, n));
    *n->IntersectionParameters = kept;
  }
  return out;
}

class DiagramClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
    QGuiApplication::clipboard()->clear();
    ASSERT_EQ(Diagrams().Count(), 2);
    for (int d = 1; d <= 2; ++d)
      if (Diagrams().At(d - 1)->GetCaption().contains(QStringLiteral("Main"))) mainStreet = d;
    ASSERT_GT(mainStreet, 0);
    // The fixture shows the fault only while Main Street is linked to Lakeshore.
    ASSERT_GT(ExternalLinkCount(mainStreet), 0);
  }
  void TearDown() override {
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  void focus(int m) {
    TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(m - 1));
    ASSERT_TRUE(w);
    form->BringToFore(w);
    w->FormActivate();
    QApplication::processEvents();
    ASSERT_EQ(form->Views.GetFocusDiagram(true), Diagrams().At(m - 1));
  }
  void trigger(const char* name) {
    form->CommandSet->UpdateActions();  // as when the menu opens
    QAction* a = form->CommandSet->Action(QString::fromLatin1(name));
    ASSERT_TRUE(a) << name;
    ASSERT_TRUE(a->isEnabled()) << name;
    a->trigger();
    QApplication::processEvents();
  }
  void pasteAndUndo(bool cut);
  void undo() {
    form->FileActions->UpdateActions();
    ASSERT_TRUE(form->FileActions->EditUndo->isEnabled());
    form->FileActions->EditUndo->trigger();
    QApplication::processEvents();
  }

  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  int mainStreet = 0;
};

}  // namespace

// Copy (or Cut) Main Street, paste it with Lakeshore in focus, then Undo.
void DiagramClipboard::pasteAndUndo(bool cut) {
  const IntersectionBytes opened = IntersectionBytesOf(1, 2);
  const std::vector<QByteArray> mainGroups = clipGroupsWithoutLinks(mainStreet);
  int earlierUndone = 0;
  DocumentUndoList().Add(std::make_unique<EarlierChangeMarker>(&earlierUndone));

  ASSERT_NO_FATAL_FAILURE(focus(mainStreet));
  ASSERT_NO_FATAL_FAILURE(trigger(cut ? "EditCutDiagram" : "EditCopyDiagram"));
  ASSERT_TRUE(TClipboardStream::ClipboardHasFormat(kClipboardFormatDiagram));
  if (!cut) {
    EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(1, 2), opened), "") << "the copy changed the document";
  }
  ASSERT_EQ(Diagrams().Count(), cut ? 1 : 2);
  const int staying = Diagrams().Count();
  const IntersectionBytes before = IntersectionBytesOf(1, staying);
  const int undoCount = DocumentUndoList().Count();

  ASSERT_NO_FATAL_FAILURE(focus(1));
  ASSERT_NO_FATAL_FAILURE(trigger("EditPaste"));
  ASSERT_EQ(Diagrams().Count(), staying + 1);
  const int pasted = staying + 1;
  MakeIntersectionLinks();
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(1, staying), before), "");
  EXPECT_EQ(ExternalLinkCount(pasted), 0);
  const std::vector<QByteArray> pastedGroups = clipGroupsWithoutLinks(pasted);
  ASSERT_EQ(pastedGroups.size(), mainGroups.size());
  for (size_t i = 0; i < mainGroups.size(); ++i) {
    qsizetype at = 0;
    while (at < mainGroups[i].size() && at < pastedGroups[i].size() && mainGroups[i][at] == pastedGroups[i][at]) ++at;
    EXPECT_TRUE(pastedGroups[i] == mainGroups[i]) << "intersection " << i + 1 << " differs from byte " << at;
  }
  EXPECT_TRUE(ringtest::RingsAreSound());
  EXPECT_TRUE(TCorvantaMainForm::DiagramWindowOf(Diagrams().At(pasted - 1)));

  // One step, and only the paste.
  EXPECT_EQ(DocumentUndoList().Count(), undoCount + 1);
  form->FileActions->UpdateActions();
  EXPECT_EQ(form->FileActions->EditUndo->text(), QStringLiteral("&Undo Paste Diagram"));
  ASSERT_NO_FATAL_FAILURE(undo());
  EXPECT_EQ(Diagrams().Count(), staying);
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(1, staying), before), "");
  EXPECT_EQ(DocumentUndoList().Count(), undoCount);
  if (cut) {
    // Undoing the cut too brings Main Street back as it was.
    ASSERT_NO_FATAL_FAILURE(undo());
    ASSERT_EQ(Diagrams().Count(), 2);
    EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(1, 2), opened), "");
  }
  EXPECT_EQ(earlierUndone, 0);
}

TEST_F(DiagramClipboard, CopyAndPasteOfMainStreetLeavesTheOtherArteriesAndUndoesInOneStep) { pasteAndUndo(false); }

TEST_F(DiagramClipboard, CutAndPasteOfMainStreetLeavesTheOtherArteriesAndUndoesInOneStep) { pasteAndUndo(true); }

TEST_F(DiagramClipboard, CopiedDiagramCarriesItsPicturesForOtherPrograms) {
  ASSERT_NO_FATAL_FAILURE(focus(mainStreet));
  ASSERT_NO_FATAL_FAILURE(trigger("EditCopyDiagram"));
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime);
  EXPECT_TRUE(mime->hasFormat(kClipboardFormatDiagram));
  for (const char* type : {"image/png", "image/svg+xml", "image/x-emf"})
    EXPECT_TRUE(mime->hasFormat(QString::fromLatin1(type))) << type;
  EXPECT_TRUE(mime->hasImage());

  TDiagramRoute* route = Diagrams().At(mainStreet - 1);
  const int ppi = route->PixelsPerInch();
  const TRect r = route->GetRect(ppi, ppi);
  const QSize size(r.Right - r.Left, r.Bottom - r.Top);
  ASSERT_TRUE(size.width() > 100 && size.height() > 100);
  const QImage png = QImage::fromData(mime->data(QStringLiteral("image/png")), "PNG");
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), size);
  // The diagram is drawn on it, not a plain background.
  std::set<QRgb> colours;
  for (int y = 0; y < png.height() && colours.size() < 4; y += 3)
    for (int x = 0; x < png.width() && colours.size() < 4; x += 3) colours.insert(png.pixel(x, y));
  EXPECT_GE(colours.size(), 4u);

  QSvgRenderer svg(mime->data(QStringLiteral("image/svg+xml")));
  ASSERT_TRUE(svg.isValid());
  EXPECT_EQ(svg.viewBox(), QRect(QPoint(0, 0), size));

  // An enhanced metafile: its header record and signature.
  const QByteArray emf = mime->data(QStringLiteral("image/x-emf"));
  ASSERT_GT(emf.size(), 88);
  EXPECT_EQ(qFromLittleEndian<quint32>(emf.constData()), 1u);
  EXPECT_EQ(emf.mid(40, 4), QByteArray(" EMF"));
}
