// Annotations: their chunks byte for byte and the reader's tolerance, the
// old form, visibility per plan, placement on the diagram and the network,
// the diagram file carrying them, drawing without a window, their undo steps
// and what deleting and restoring a timing plan does to their plan sets.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <algorithm>
#include <cstring>

#include "diagram/Canvas.h"
#include "diagram/DiagramSetup.h"
#include "diagram/DrawDiagram.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoNetworkOperations.h"
#include "model/DocumentParts.h"
#include "model/NetworkEditing.h"
#include "network/Annotation.h"
#include "network/NetworkGeometry.h"
#include "network/NetworkPainting.h"
#include "network/RichText.h"
#include "network/UndoAnnotations.h"
#include "tests/network/NetworkFixture.h"

namespace {

// Serves both as a payload compared byte for byte and as a pattern searched for in whole files, so
// the writer has to store the text unaltered.
const QByteArray kNoteRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Main St\\par}";

// Takes the header from the production writer, so the expectations below fix the header's field
// values and the order of chunks. It is 8 bytes long, which is why a reader that stops after one
// 24-byte location stands at 32.
QByteArray header(uint8_t cat, uint8_t sub, uint16_t count, uint32_t size) {
  TMemoryStream s;
  WriteStreamRecordHeader(s, cat, sub, count, size);
  return s.Memory();
}

// Copies the value's memory as it stands, in the machine's byte order. T must be trivially
// copyable and free of padding, or the expected bytes would hold pointers or undefined filler.
template <class T>
QByteArray bytesOf(const T& v) {
  return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}

// Builds the 24-byte location payload by hand: four 4-byte numbers make 16, three flag bytes and a
// zero filler make 20, and the colour makes 24. The colour comes last, so cutting the payload to
// 20 bytes drops exactly the colour.
QByteArray locationBytes(float h, float v, int32_t w, int32_t ht, uint8_t visible, uint8_t transparent, uint8_t plans,
                         uint32_t color) {
  return bytesOf(h) + bytesOf(v) + bytesOf(w) + bytesOf(ht) + QByteArray(1, char(visible)) +
         QByteArray(1, char(transparent)) + QByteArray(1, char(plans)) + QByteArray(1, '\0') + bytesOf(color);
}

// Saves the whole current document. The tests use the result as a fingerprint: equal bytes before
// and after an operation mean that nothing the file stores has changed. A failed write marks the
// test as failed but still returns what was produced.
QByteArray documentBytes() {
  TDiagramLoadingParser parser;
  QByteArray bytes;
  EXPECT_TRUE(WriteDiagramFileBytes(parser, bytes)) << GetGlobalPlainErrorMsg().toStdString();
  return bytes;
}

class AnnotationFixture : public ::testing::Test {
 protected:
  // The network notes live in a list shared by the whole program, so it is emptied both here and
  // in TearDown; otherwise one test's notes would turn up in the next test's files and counts.
  void SetUp() override {
    netfix::ResetAll();
    ClearNetworkAnnotationList();
    InstallDiagramDrawing();
    InstallAnnotations();
  }
  void TearDown() override {
    ClearNetworkAnnotationList();
    samplenet::ClearDocument();
  }
  // One artery of three intersections (first label offset 200 ft), placed.
  TDiagramRoute* artery() {
    TDiagramRoute* r = netfix::AddArtery(QStringLiteral("Main"), North, {200, 600, 900}, 1);
    // The y coordinates add up the spacings: 0, then 600, then 600 + 900 = 1500. The leading 200
    // is the offset before the first intersection and takes no part in the positions. Place counts
    // diagrams from 0 and intersections from 1.
    netfix::Place(0, 1, 0, 0);
    netfix::Place(0, 2, 0, 600);
    netfix::Place(0, 3, 0, 1500);
    return r;
  }
};

}  // namespace

TEST_F(AnnotationFixture, ChunksByteForByte) {
  TBasicAnnotation a;
  // Every coordinate and size differs from the others, so two fields written in swapped order
  // would show up in the bytes.
  a.AnnLocation = {12.5f, -3.25f, 2880, 1440, 1, 0, ATPSelected, 0, 0x00C0FFEE};
  // Added as 2, then 0, while the expected chunk lists 0, then 2: the plan set is kept in
  // ascending order whatever the order of adding.
  a.MyApplicableTimingPlans.AddTimingPlan(2);
  a.MyApplicableTimingPlans.AddTimingPlan(0);
  a.SetRtf(kNoteRtf);
  TMemoryStream s;
  a.SaveInStream(s, kStreamCategoryDiagram);
  // Three chunks in fixed order: location (4), plans (5), text (6). The plan chunk's header gives
  // the number of plans and the size of one, 2 and 4, while the text chunk gives a count of 1 and
  // the text's length.
  const QByteArray expected = header(4, 4, 1, 24) + locationBytes(12.5f, -3.25f, 2880, 1440, 1, 0, 1, 0x00C0FFEE) +
                              header(4, 5, 2, 4) + bytesOf(int32_t(0)) + bytesOf(int32_t(2)) +
                              header(4, 6, 1, uint32_t(kNoteRtf.size())) + kNoteRtf;
  EXPECT_EQ(s.Memory().toHex(), expected.toHex());

  TBasicAnnotation b;
  TMemoryStream in(s.Memory());
  b.ReadFromStream(in, kDiagramFileVersion);
  // The reader must consume all three chunks exactly, because whatever follows a note in a file is
  // read from this position.
  EXPECT_EQ(in.Position(), in.Size());
  TMemoryStream again;
  b.SaveInStream(again, kStreamCategoryDiagram);
  // Saving the copy again checks all stored fields at once, including any that are added to the
  // format later.
  EXPECT_EQ(again.Memory(), s.Memory());

  // Empty text: the text chunk's header alone; an empty plan set writes nothing.
  TBasicAnnotation empty;
  TMemoryStream e;
  // The same note saved under the network category differs in the first header byte, 1 instead of
  // 4. The expected location also pins the defaults: 1440 by 720, visible, opaque and white.
  empty.SaveInStream(e, kStreamCategoryNetwork);
  EXPECT_EQ(e.Memory().toHex(),
            (header(1, 4, 1, 24) + locationBytes(0, 0, 1440, 720, 1, 0, 0, 0xFFFFFF) + header(1, 6, 1, 0)).toHex());
  TBasicAnnotation readEmpty;
  // Starts with a text so that the check below proves a text chunk of length zero clears it, and
  // not merely that nothing was read.
  readEmpty.SetRtf("x");
  TMemoryStream ein(e.Memory());
  readEmpty.ReadFromStream(ein, kDiagramFileVersion);
  EXPECT_TRUE(readEmpty.Rtf().isEmpty());
}

TEST_F(AnnotationFixture, ReaderTolerance) {
  // Width 100 and colour 0x0000FF differ from the values a note starts with in the loop, so each
  // case shows whether the location was really taken over.
  const QByteArray loc24 = locationBytes(1, 2, 100, 200, 1, 1, 0, 0x0000FF);
  const QByteArray text = header(4, 6, 1, 3) + "abc";
  const QByteArray foreign = header(6, 0, 0, 0);
  // Each row feeds one sequence of chunks to a fresh note. Chunk numbers must rise: 4 then 6 is
  // fine, a second 4 ends the note. The header that ends it is left unread for the next reader,
  // and fields without a chunk keep their earlier values, such as the default width 1440.
  struct Case {
    const char* name;
    QByteArray bytes;
    uint32_t color;     // BackgroundColor afterwards (starts 0x123456)
    int32_t width;      // Width afterwards
    QByteArray rtf;     // text afterwards
    // -1 stands for the end of the input. 32 is one 8-byte header plus a 24-byte location, and 0
    // means that even the first header was handed back.
    qsizetype stopsAt;  // position afterwards
  } cases[] = {
      {"20-byte location keeps the colour", header(4, 4, 1, 20) + loc24.left(20) + text, 0x123456, 100, "abc", -1},
      {"30-byte location: 6 bytes skipped", header(4, 4, 1, 30) + loc24 + QByteArray(6, 'z') + text, 0x0000FF, 100,
       "abc", -1},
      {"4 then 6 without plans", header(4, 4, 1, 24) + loc24 + text, 0x0000FF, 100, "abc", -1},
      {"4, 4 stops at the second", header(4, 4, 1, 24) + loc24 + header(4, 4, 1, 24) + loc24, 0x0000FF, 100, "", 32},
      {"foreign header: back on it", header(1, 4, 1, 24) + loc24 + foreign + text, 0x0000FF, 100, "", 32},
      {"5 first is accepted", header(4, 5, 0, 4) + text, 0x123456, 1440, "abc", -1},
      {"3 is no annotation chunk", header(4, 3, 0, 0) + text, 0x123456, 1440, "", 0},
  };
  for (const Case& c : cases) {
    TBasicAnnotation a;
    // A colour that no input contains, so finding it afterwards proves the reader left the field
    // alone.
    a.AnnLocation.BackgroundColor = 0x123456;
    TMemoryStream s(c.bytes);
    a.ReadFromStream(s, kDiagramFileVersion);
    EXPECT_EQ(a.AnnLocation.BackgroundColor, c.color) << c.name;
    EXPECT_EQ(a.AnnLocation.Width, c.width) << c.name;
    EXPECT_EQ(a.Rtf(), c.rtf) << c.name;
    EXPECT_EQ(s.Position(), c.stopsAt < 0 ? c.bytes.size() : c.stopsAt) << c.name;
  }
  // A text longer than the stream is refused before anything is allocated.
  TBasicAnnotation damaged;
  // The header announces 2147483647 bytes of text, but 3 follow. The length has to be checked
  // against what the stream still holds.
  TMemoryStream s(header(4, 6, 1, 0x7FFFFFFF) + "abc");
  EXPECT_THROW(damaged.ReadFromStream(s, kDiagramFileVersion), EReadError);
}

TEST_F(AnnotationFixture, OldFormByVersion) {
  TBasicAnnotation a;
  // The visibility mode and the colour are set to values the old form does not bring back, so the
  // checks below can tell fixed defaults from values that were read.
  a.AnnLocation = {5, 6, 700, 800, 1, 1, ATPSelected, 0, 0x00FF00};
  a.SetRtf(kNoteRtf);
  TMemoryStream s;
  a.SaveInOldStream(s);
  // The old form is a block of fixed size, a 4-byte length and the text, with no chunk headers.
  // The test stops here if the size is off, since the reads below depend on it.
  ASSERT_EQ(s.Size(), kAnnotationOldBlockSize + 4 + kNoteRtf.size());
  // The same bytes are read under both versions. The transparency flag is taken over from version
  // 13 on; under 12 the note comes out opaque although the byte is set.
  for (int version : {12, 13}) {
    TBasicAnnotation b;
    TMemoryStream in(s.Memory());
    b.ReadFromOldStream(in, version);
    EXPECT_EQ(b.AnnLocation.Width, 700);
    EXPECT_EQ(b.AnnLocation.IsTransparent, version == 13 ? 1 : 0) << version;
    EXPECT_EQ(b.AnnLocation.BackgroundColor, 0xFFFFFFu);
    EXPECT_EQ(b.AnnLocation.IsVisibleInPlan, ATPAll);
    EXPECT_EQ(b.Rtf(), kNoteRtf);
  }
}

TEST_F(AnnotationFixture, VisibleInTimingPlan) {
  // ATPAll ignores the set, so {1} still shows in plan 0. Under ATPSelected an empty set restricts
  // nothing, while {1, 2} hides plan 0. An unknown mode such as 7 hides the note.
  struct Case {
    uint8_t mode;
    std::vector<int32_t> plans;
    int plan;
    bool visible;
  } cases[] = {
      {ATPAll, {1}, 0, true},          {ATPSelected, {}, 3, true}, {ATPSelected, {1, 2}, 2, true},
      {ATPSelected, {1, 2}, 0, false}, {7, {}, 0, false},
  };
  for (const Case& c : cases) {
    TBasicAnnotation a;
    a.AnnLocation.IsVisibleInPlan = c.mode;
    a.MyApplicableTimingPlans.SelectedTimingPlans = c.plans;
    EXPECT_EQ(a.IsVisibleInTimingPlan(c.plan), c.visible) << int(c.mode) << " plan " << c.plan;
  }
}

TEST_F(AnnotationFixture, DiagramPlacementRoundTripsAndFollowsTheFirstIntersection) {
  TDiagramRoute* r = artery();
  DrawingParameterRecord& p = r->DrawingParameter;
  // Round scales keep the expected pixels exact: 400 ft * 0.25 = 100 pixels from the frame's left
  // edge, and 60 s * 4 = 240 pixels up from its bottom.
  p.PixelPerFoot = 0.25;
  p.PixelPerSecond = 4;
  p.GraphFrame.Left = 30;
  p.TimeSpaceFrame.Bottom = 500;
  p.HPixelPerInch = p.VPixelPerInch = 96;
  TDiagramAnnotation a(400, 60, r);
  const double d0 = TDiagramAnnotation::D0(*r);
  // The note stores its distance from the first intersection, not from the margin, so D0 is
  // subtracted on creation and added back for drawing.
  EXPECT_FLOAT_EQ(a.AnnLocation.HorzCoord, float(400 - d0));
  const QRect rect = a.GetBoundingRect();
  // Sizes are stored at 1440 units to the inch: at 96 pixels per inch 1440 gives 96 pixels and 720
  // gives 48. The top edge is 500 - 240 = 260.
  EXPECT_EQ(rect, QRect(30 + 100, 500 - 240, 96, 48));

  // Starts at 0, 0, so the position checked below can come only from turning the rectangle back
  // into feet and seconds.
  TDiagramAnnotation back(0, 0, r);
  back.OnEndEdit(rect);
  EXPECT_NEAR(back.AnnLocation.HorzCoord, a.AnnLocation.HorzCoord, 1e-3);
  EXPECT_NEAR(back.AnnLocation.VertCoord, 60, 1e-3);
  EXPECT_EQ(back.AnnLocation.Width, 1440);
  EXPECT_EQ(back.AnnLocation.Height, 720);

  // A longer label offset moves the intersections and the note alike.
  const double before = a.GetDistanceFromLeftMargin();
  // The stored coordinate stays as it is; D0 grows by 100 ft and the position is worked out anew
  // at each call. In pixels that is 100 * 0.25 = 25.
  r->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance += 100;
  EXPECT_NEAR(a.GetDistanceFromLeftMargin() - before, 100, 1e-3);
  EXPECT_EQ(a.GetBoundingRect().left() - rect.left(), 25);
}

TEST_F(AnnotationFixture, NetworkPlacementIsRelativeToTheCentroidOfRings) {
  artery();
  TDiagramRoute* cross = netfix::AddArtery(QStringLiteral("Cross"), East, {200, 600}, 10);
  netfix::Place(1, 1, 0, 600);  // the same place as Main's second
  netfix::Place(1, 2, 600, 600);
  // Link counts diagrams from 1, unlike Place: this joins Main's second intersection to Cross's
  // first. MakeIntersectionLinks has to follow before the centroid is taken, or the shared place
  // would not be known as one.
  netfix::Link(1, 2, 2, 1);
  MakeIntersectionLinks();
  double cx, cy;
  NetworkCentroid(cx, cy);
  // Main's three and Cross's second; the linked pair counted once.
  EXPECT_DOUBLE_EQ(cx, 600.0 / 4);
  EXPECT_DOUBLE_EQ(cy, (0 + 600 + 1500 + 600) / 4.0);
  (void)cross;

  TNetworkAnnotation a(1000, 2000);
  // A network note created at a position starts transparent, unlike the plain annotation, whose
  // default is opaque.
  EXPECT_TRUE(a.AnnLocation.IsTransparent);
  EXPECT_FLOAT_EQ(a.AnnLocation.HorzCoord, float(1000 - cx));
  NetworkViewGeometry g;
  // At 0.1 pixel per foot the 4000 ft between -1000 and 3000 fill the 400-pixel box exactly.
  g.Scale = 0.1;
  g.Extent = {-1000, -1000, 3000, 3000};
  g.PaintBox = QSize(400, 400);
  const QRect rect = a.GetBoundingRect(g, 96, 96);
  EXPECT_EQ(rect.topLeft(), g.FeetToPixels(1000, 2000));
  EXPECT_EQ(rect.size(), QSize(96, 48));
  TNetworkAnnotation back;
  back.OnEndEdit(rect, g, 96, 96);
  // A rectangle holds whole pixels, and one pixel is 1 / 0.1 = 10 ft here, so the way back can be
  // no more exact than that.
  EXPECT_NEAR(back.AnnLocation.HorzCoord, a.AnnLocation.HorzCoord, 1 / g.Scale);
  EXPECT_NEAR(back.AnnLocation.VertCoord, a.AnnLocation.VertCoord, 1 / g.Scale);
}

// The diagram file carries both kinds; a write after a read gives the same bytes.
TEST_F(AnnotationFixture, DiagramFileRoundTripIsByteExact) {
  // Two plans must exist, because the note below is assigned to plan 1.
  samplenet::SetTimingPlans({{"AM", 90}, {"PM", 100}});
  TDiagramRoute* r = artery();
  auto d = std::make_unique<TDiagramAnnotation>(300, 40, r);
  d->SetRtf(kNoteRtf);
  d->MyApplicableTimingPlans.AddTimingPlan(1);
  d->AnnLocation.IsVisibleInPlan = ATPSelected;
  r->AnnotationList.push_back(std::move(d));
  auto blank = std::make_unique<TDiagramAnnotation>(100, 10, r);  // no text: read back empty
  r->AnnotationList.push_back(std::move(blank));
  auto n = std::make_unique<TNetworkAnnotation>(50, 60);
  n->SetRtf("{\\rtf1 network}");
  NetworkAnnotations().push_back(std::move(n));
  NetworkAnnotations().push_back(std::make_unique<TNetworkAnnotation>(70, 80));

  const QByteArray first = documentBytes();
  ASSERT_TRUE(first.contains(kNoteRtf));
  ASSERT_TRUE(first.contains("{\\rtf1 network}"));
  // Both the document and the separate network list are emptied, so what is found after reading
  // must come from the bytes. The pointer r is not used beyond this point.
  samplenet::ClearDocument();
  ClearNetworkAnnotationList();
  {
    TDiagramLoadingParser parser;
    ASSERT_TRUE(ReadDiagramFileBytes(first, parser)) << GetGlobalPlainErrorMsg().toStdString();
  }
  ASSERT_EQ(Diagrams().Count(), 1);
  ASSERT_EQ(DiagramAnnotationCount(*Diagrams().At(0)), 2);
  EXPECT_TRUE(DiagramAnnotationAt(*Diagrams().At(0), 1)->Rtf().isEmpty());
  TDiagramAnnotation* read = DiagramAnnotationAt(*Diagrams().At(0), 0);
  EXPECT_EQ(read->Rtf(), kNoteRtf);
  // The note's link to its diagram has to be set on reading: it must point to the diagram just
  // created, since the one it was saved from is gone.
  EXPECT_EQ(read->ArtFrame, Diagrams().At(0));
  EXPECT_EQ(read->MyApplicableTimingPlans.SelectedTimingPlans, std::vector<int32_t>{1});
  ASSERT_EQ(NetworkAnnotations().size(), 2u);
  EXPECT_TRUE(NetworkAnnotations()[1]->Rtf().isEmpty());
  // Notes without text are kept: the same bytes again.
  const QByteArray second = documentBytes();
  EXPECT_EQ(second.toHex(), first.toHex());

  // Replacing the document removes the network annotations it had.
  samplenet::ClearDocument();
  TDiagramLoadingParser again;
  // The test does not empty the network list itself this time. If replacing merely appended, notes
  // left in the list would be joined by the two from the file and the count would exceed 2.
  again.FileLoadingType = FL_ReplacingAll;
  ASSERT_TRUE(ReadDiagramFileBytes(second, again));
  ASSERT_EQ(NetworkAnnotations().size(), 2u);
  EXPECT_EQ(documentBytes().toHex(), second.toHex());
}

TEST_F(AnnotationFixture, DrawnWithoutAWindowInItsPlansOnly) {
  samplenet::SetTimingPlans({{"AM", 90}, {"PM", 100}});
  TDiagramRoute* r = artery();
  auto a = std::make_unique<TDiagramAnnotation>(400, 60, r);
  a->SetRtf(kNoteRtf);
  // Colours keep red in the lowest byte, the reverse of Qt's order.
  a->AnnLocation.BackgroundColor = 0x0000FF;  // red
  a->AnnLocation.IsVisibleInPlan = ATPSelected;
  a->MyApplicableTimingPlans.AddTimingPlan(0);
  // Taken before the move. Moving the owning pointer into the list leaves the note at the same
  // address, so this stays valid as long as the list keeps it.
  TDiagramAnnotation* note = a.get();
  r->AnnotationList.push_back(std::move(a));
  auto draw = [&] {
    QImage image(1400, 1000, QImage::Format_RGB32);
    // 3780 dots per metre is 96 dots per inch, which turns the default 1440 by 720 note into 96 by
    // 48 pixels.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.fill(Qt::white);
    QPainter painter(&image);
    PainterCanvas canvas(&painter);
    DrawDiagram(*r, canvas);
    return image;
  };
  Doc().NetworkStatic.CurrentTimingPlan = 0;
  QImage shown = draw();
  // Asked for after drawing, because the rectangle depends on the diagram's scale and frame, which
  // this test does not set itself.
  const QRect rect = note->GetBoundingRect();
  ASSERT_TRUE(QRect(0, 0, 1400, 1000).contains(rect)) << rect.x() << "," << rect.y();
  // Background red in a corner, some darker text pixels inside.
  EXPECT_EQ(shown.pixelColor(rect.topLeft() + QPoint(1, rect.height() - 2)), QColor(Qt::red));
  int dark = 0;
  for (int y = rect.top(); y < rect.bottom(); ++y)
    for (int x = rect.left(); x < rect.right(); ++x)
      if (qGray(shown.pixel(x, y)) < 60) ++dark;
  EXPECT_GT(dark, 5);

  Doc().NetworkStatic.CurrentTimingPlan = 1;
  QImage hidden = draw();
  EXPECT_NE(hidden.pixelColor(rect.topLeft() + QPoint(1, rect.height() - 2)), QColor(Qt::red));
}

namespace {

// Draws the note on a picture of its own, gone when this returns.
[[gnu::noinline]] void drawOnce(const TBasicAnnotation& note, const QRect& rect) {
  // Large enough to hold the rectangle with a margin on the right and below. The picture, painter
  // and canvas all end with this call, so a note that kept a pointer to any of them would be left
  // with a dead one.
  QImage image(rect.right() + 10, rect.bottom() + 10, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PainterCanvas canvas(&painter);
  note.DrawInRect(canvas, rect, 96, 96);
}

// Overwrites the stack below the caller: whatever a finished call left there
// is gone, as it is once the program has gone on to other work.
[[gnu::noinline]] void overwriteStack() {
  // volatile keeps the compiler from dropping writes whose results are never read. 256 KiB is
  // meant to cover the frames that drawOnce and the calls under it used.
  volatile unsigned char bytes[256 * 1024];
  for (size_t k = 0; k < sizeof bytes; ++k) bytes[k] = 0;
}

}  // namespace

// A long note is laid out in steps: what a drawing leaves undone is laid out
// later (from a timer, or when its size is asked), on the device and at the
// density the drawing gave, which must still exist then. Diagram and network
// notes share the routine.
TEST_F(AnnotationFixture, ALongNoteIsLaidOutLaterOnADeviceThatStillExists) {
  QString text;
  // Grows the text past 9216 characters, so that it is far longer than the small rectangle can
  // show and a drawing has reason to leave part of it for later.
  for (int line = 0; text.size() < 9 * 1024; ++line)
    text += QStringLiteral("Line %1: offsets checked against the field counts, splits kept.\n").arg(line);
  QTextDocument typed;
  typed.setPlainText(text);
  const QByteArray rtf = WriteDocumentAsRtf(typed);
  const QRect rect(10, 10, 192, 96);

  // The whole note laid out at once on a device that outlives it.
  QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  device.setDotsPerMeterX(3780);
  device.setDotsPerMeterY(3780);
  QTextDocument whole;
  // The device is set before the text is read, so the reference is measured at the same 96 dots
  // per inch as the notes.
  whole.documentLayout()->setPaintDevice(&device);
  ReadRtfIntoDocument(rtf, whole);
  whole.setDocumentMargin(0);
  whole.setTextWidth(rect.width());
  // Asking for the size completes the layout, so this is the full height and not that of the part
  // laid out so far.
  const QSizeF expected = whole.size();
  // Requires more than 960 pixels of height for a 96-pixel rectangle. Without that much left over,
  // the test could pass with no layout postponed.
  ASSERT_GT(expected.height(), 10 * rect.height());

  TDiagramAnnotation diagramNote(0, 0, nullptr);
  TNetworkAnnotation networkNote;
  for (TBasicAnnotation* note :
       {static_cast<TBasicAnnotation*>(&diagramNote), static_cast<TBasicAnnotation*>(&networkNote)}) {
    note->SetRtf(rtf);
    // As wide as the rectangle it is drawn into at 96 pixels per inch.
    note->AnnLocation.Width = rect.width() * 1440 / 96;
    // The order matters: the drawing starts the layout, its device disappears, the stack is
    // overwritten, and then size() below resumes the layout. A pointer to the old device would now
    // lead to zeroed memory.
    drawOnce(*note, rect);
    overwriteStack();
    EXPECT_EQ(note->Document().size(), expected);
    EXPECT_EQ(note->Document().toPlainText(), text);
  }
}

TEST_F(AnnotationFixture, UndoStepsRestoreTheList) {
  TDiagramRoute* r = artery();
  for (const char* text : {"{\\rtf1 one}", "{\\rtf1 two}", "{\\rtf1 three}"}) {
    auto a = std::make_unique<TDiagramAnnotation>(300, 40, r);
    a->SetRtf(text);
    r->AnnotationList.push_back(std::move(a));
  }
  const QByteArray before = documentBytes();

  // Deleting the middle one, then undoing, gives it back at its index.
  TDiagramAnnotation* middle = DiagramAnnotationAt(*r, 1);
  // The step must be created before the change, because it takes its copy of the note and its
  // index from the list as it is now. true stands for a deletion, false for a change.
  TUndoEditAnnotation del(r, *middle, true);
  EXPECT_EQ(del.GetMenuCaption(), QStringLiteral("Annotation Delete"));
  // This destroys the note, so middle must not be used afterwards; the undo step works from its
  // own copy.
  RemoveAnnotation(r, middle);
  ASSERT_TRUE(del.Execute());
  EXPECT_EQ(documentBytes().toHex(), before.toHex());

  // A change (moved, recoloured, other plans) is undone.
  TDiagramAnnotation* last = DiagramAnnotationAt(*r, 2);
  TUndoEditAnnotation change(r, *last, false);
  last->AnnLocation.HorzCoord += 50;
  last->AnnLocation.BackgroundColor = 0x00FF00;
  last->MyApplicableTimingPlans.AddTimingPlan(0);
  last->SetRtf("{\\rtf1 changed}");
  // Makes sure the edits reach the file's bytes at all; otherwise the comparison after undoing
  // would prove nothing.
  ASSERT_NE(documentBytes(), before);
  ASSERT_TRUE(change.Execute());
  EXPECT_EQ(documentBytes().toHex(), before.toHex());

  // Adding: undone by removing the one at the index it took.
  TUndoAddAnnotation add(r);
  EXPECT_EQ(add.AnnotationNumber, 3);
  auto extra = std::make_unique<TDiagramAnnotation>(10, 10, r);
  extra->SetRtf("{\\rtf1 extra}");
  r->AnnotationList.push_back(std::move(extra));
  ASSERT_TRUE(add.Execute());
  EXPECT_EQ(documentBytes().toHex(), before.toHex());
  // Outside the list: nothing is touched.
  EXPECT_FALSE(add.Execute());
  EXPECT_EQ(DiagramAnnotationCount(*r), 3);

  // A network annotation's deletion.
  auto n = std::make_unique<TNetworkAnnotation>(5, 5);
  n->SetRtf("{\\rtf1 net}");
  NetworkAnnotations().push_back(std::move(n));
  const QByteArray withNetwork = documentBytes();
  // A null diagram selects the network list, both for the undo step and for RemoveAnnotation.
  TUndoEditAnnotation delNet(nullptr, *NetworkAnnotations()[0], true);
  RemoveAnnotation(nullptr, NetworkAnnotations()[0].get());
  ASSERT_TRUE(delNet.Execute());
  EXPECT_EQ(documentBytes().toHex(), withNetwork.toHex());
}

TEST_F(AnnotationFixture, DeletingAndRestoringAPlanRenumbersTheirSets) {
  samplenet::SetTimingPlans({{"AM", 90}, {"MD", 80}, {"PM", 100}});
  TDiagramRoute* r = artery();
  auto d = std::make_unique<TDiagramAnnotation>(300, 40, r);
  d->SetRtf("{\\rtf1 d}");
  d->MyApplicableTimingPlans.SelectedTimingPlans = {1, 2};
  r->AnnotationList.push_back(std::move(d));
  auto n = std::make_unique<TNetworkAnnotation>(5, 5);
  n->SetRtf("{\\rtf1 n}");
  n->MyApplicableTimingPlans.SelectedTimingPlans = {0, 2};
  NetworkAnnotations().push_back(std::move(n));
  const QByteArray before = documentBytes();

  // Has to exist before the deletion: afterwards a set {1} could have come from {2} or from {1,
  // 2}, so the earlier sets cannot be worked out from the new ones.
  TUndoDeleteTimingPlan undo(1);
  DeleteTimingPlan(1, false);
  // Plan 1 leaves the set and plan 2 moves down to 1, so {1, 2} becomes {1}. The network note's
  // {0, 2} becomes {0, 1} in the same way.
  EXPECT_EQ(DiagramAnnotationAt(*r, 0)->MyApplicableTimingPlans.SelectedTimingPlans, std::vector<int32_t>{1});
  EXPECT_EQ(NetworkAnnotations()[0]->MyApplicableTimingPlans.SelectedTimingPlans, (std::vector<int32_t>{0, 1}));
  undo.Execute();
  EXPECT_EQ(DiagramAnnotationAt(*r, 0)->MyApplicableTimingPlans.SelectedTimingPlans, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(NetworkAnnotations()[0]->MyApplicableTimingPlans.SelectedTimingPlans, (std::vector<int32_t>{0, 2}));
  // Fixes the current plan, so that the comparison does not depend on which one deleting and
  // restoring left selected.
  Doc().NetworkStatic.CurrentTimingPlan = 0;
  EXPECT_EQ(documentBytes().toHex(), before.toHex());
}

// Splitting an artery: notes beyond the split move to the new diagram, kept
// where they were along the street.
TEST_F(AnnotationFixture, NotesBeyondASplitMoveToTheNewDiagram) {
  TDiagramRoute* from = artery();
  // The new diagram begins at Main's second intersection, 600 ft along, and keeps the remaining
  // spacing of 900 ft.
  TDiagramRoute* to = netfix::AddArtery(QStringLiteral("Split"), North, {0, 900}, 20);
  for (float h : {100.f, 1000.f}) {
    auto a = std::make_unique<TDiagramAnnotation>(0, 0, from);
    // Set directly, so the values are distances from the first intersection whatever D0 is: one
    // note before the split at 600 and one beyond it.
    a->AnnLocation.HorzCoord = h;
    from->AnnotationList.push_back(std::move(a));
  }
  // SplitDiagram reaches the notes through the registered document parts, so the test first makes
  // sure that the annotations are among them.
  ASSERT_TRUE(std::count(DocumentParts().Parts().begin(), DocumentParts().Parts().end(), &DiagramAnnotationsPart()));
  DocumentParts().SplitDiagram(*from, *to, 600);
  ASSERT_EQ(DiagramAnnotationCount(*from), 1);
  EXPECT_FLOAT_EQ(DiagramAnnotationAt(*from, 0)->AnnLocation.HorzCoord, 100);
  ASSERT_EQ(DiagramAnnotationCount(*to), 1);
  // Measured from the new first intersection the note stands at 1000 - 600 = 400, the same place
  // along the street.
  EXPECT_FLOAT_EQ(DiagramAnnotationAt(*to, 0)->AnnLocation.HorzCoord, 400);
  EXPECT_EQ(DiagramAnnotationAt(*to, 0)->ArtFrame, to);
}

// The network view's paint draws the network notes of the current plan.
TEST_F(AnnotationFixture, NetworkViewPaintShowsNotesOfThePlan) {
  samplenet::SetTimingPlans({{"AM", 90}, {"PM", 100}});
  artery();
  auto n = std::make_unique<TNetworkAnnotation>(0, 700);
  n->SetRtf("{\\rtf1 Detour}");
  // Network notes start transparent; without this no background would be painted and the pixel
  // checks could not find the blue.
  n->AnnLocation.IsTransparent = 0;
  n->AnnLocation.BackgroundColor = 0xFF0000;  // blue
  n->AnnLocation.IsVisibleInPlan = ATPSelected;
  n->MyApplicableTimingPlans.AddTimingPlan(1);
  TNetworkAnnotation* note = n.get();
  NetworkAnnotations().push_back(std::move(n));

  const QSize size(500, 500);
  auto paint = [&](int plan, QRect& rect) {
    Doc().NetworkStatic.CurrentTimingPlan = plan;
    QImage image(size, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    // The steps build on each other: the positions come first, the geometry is fitted to the
    // network's extent, and the pixel positions are computed from that geometry before painting.
    MakeIntersectionPositions(false);
    NetworkPaintRequest request;
    request.Geometry = FitNetworkGeometry(NetworkLayout().NetworkExtent, size, 100);
    request.Visible = QRect(QPoint(0, 0), size);
    ComputePixelPositions(request.Geometry);
    QPainter painter(&image);
    PainterCanvas canvas(&painter);
    PaintNetwork(canvas, request);
    // Ends the painting before the image is returned, so that no painter is still active on it.
    painter.end();
    // Uses the geometry just painted with, so the caller's rectangle matches the pixels in the
    // returned image.
    rect = note->GetBoundingRect(request.Geometry, 96, 96);
    return image;
  };
  QRect rect;
  const QImage shown = paint(1, rect);
  ASSERT_TRUE(QRect(QPoint(0, 0), size).contains(rect.topLeft() + QPoint(2, 2)));
  EXPECT_EQ(shown.pixelColor(rect.topLeft() + QPoint(2, rect.height() - 3)), QColor(Qt::blue));
  // Plan 0 is not in the note's set, so the same spot must not be blue. This also shows that the
  // blue above came from the note and not from the network drawing.
  const QImage hidden = paint(0, rect);
  EXPECT_NE(hidden.pixelColor(rect.topLeft() + QPoint(2, rect.height() - 3)), QColor(Qt::blue));
}
