// Picture exports of a diagram: PNG, BMP and a real EMF read back by emf2svg.
#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>

#include "appbase/ErrorMsgUtils.h"
#include "diagram/EmfWriter.h"
#include "diagram/PictureExport.h"
#include "documents/FileDispatch.h"
#include "documents/FileFormats.h"
#include "model/IntersectionLink.h"
#include "tests/common/TestSupport.h"
#include "tests/diagram/DiagramFixture.h"

using namespace drawtest;

namespace {

// Fixture that puts the picture writers and a drawing layer of its own into program-wide places,
// and takes them out again so that no later test draws through them.
class PictureExportTest : public ::testing::Test, public DrawingTest {
 protected:
  PictureExportTest() {
    InstallPictureWriters();
    // Over the program's layers, in the trip logs' place: a line, a box and
    // a text at each intersection.
    SetDiagramLayerServices(&marks_);
  }
  // This body runs before marks_ is destroyed, so the layer pointer is cleared while its target
  // still exists.
  ~PictureExportTest() override {
    SetDiagramLayerServices(nullptr);
    FileFormats().Unregister(PictureFileFormat());
  }
  QString path(const QString& name) { return testsupport::tempRoot() + "/" + name; }

 private:
  // Gives the exports known content: the bitmap test looks for the green line, the emf2svg test
  // for line, rectangle and text records and for an intersection's name.
  struct PictureExportMarks : IDiagramLayerServices {
    void DrawEachTripLog(Canvas& c, TDiagramRoute& r) override {
      const DrawingParameterRecord& p = r.DrawingParameter;
      for (IntersectionLink* n = r.FirstIntersect[0]; n; n = n->NextIntersect[0]) {
        // Pen, brush and alignment stay set on the canvas between calls, so each is given before
        // use instead of relying on what an earlier layer left.
        c.Pen.Color = Qt::darkGreen;
        c.Pen.Width = p.VLineWidth;
        c.MoveTo(n->Position, p.TimeSpaceFrame.Top);
        c.LineTo(n->Position, p.TimeSpaceFrame.Bottom);
        c.Brush.Style = CanvasBrushStyle::Solid;
        c.Brush.Color = Qt::red;
        c.FillRect(QRect(n->Position + p.InterStripGap, p.TimeSpaceFrame.Top, p.InterStripWidth, 50));
        c.AlignH = TextAlignH::Left;
        c.AlignV = TextAlignV::Baseline;
        c.TextOut(n->Position + 5, p.TimeSpaceFrame.Top + 20,
                  n->IntersectionParameters->Static.IntersectionWide.NameOfInt.get());
      }
    }
  } marks_;
};

}  // namespace

// Upper and lower case are alike, and only the file name's own extension counts: the dot in
// "dir.x" is passed over, and "emf" without a dot is no extension.
TEST_F(PictureExportTest, KindByExtension) {
  EXPECT_EQ(PictureKindOf("a.PNG"), PictureKind::PNG);
  EXPECT_EQ(PictureKindOf("dir.x/a.bmp"), PictureKind::Bitmap);
  EXPECT_EQ(PictureKindOf("a.Emf"), PictureKind::EnhancedMetafile);
  EXPECT_EQ(PictureKindOf("a.svg"), PictureKind::Unknown);
  EXPECT_EQ(PictureKindOf("emf"), PictureKind::Unknown);
}

TEST_F(PictureExportTest, BitmapsOfTheDiagramsRectangle) {
  TDiagramRoute* r = SmallDiagram();
  // The program's layers in the background's colour: what shows is the test's own layer.
  for (TColor& color : Preferences().DiagramColors.Colors) color = 0xE0E0E0;
  // The last argument picks the format, true for PNG and false for BMP.
  ASSERT_TRUE(ExportBitmapFile(r, path("d.png"), true));
  ASSERT_TRUE(ExportBitmapFile(r, path("d.bmp"), false));
  for (const char* name : {"d.png", "d.bmp"}) {
    QImageReader reader(path(name));
    // The format is reported in lower case, just as the last three letters of these names.
    EXPECT_EQ(QString(reader.format()), QString(name).right(3));
    const QImage img = reader.read();
    ASSERT_FALSE(img.isNull()) << name;
    // 8 x 6 inches at the screen's 96 pixels per inch.
    EXPECT_EQ(img.size(), QSize(768, 576)) << name;
    // All three channels are equal, so the order of red and blue in a TColor cannot affect this
    // check.
    EXPECT_EQ(img.pixel(700, 10), qRgb(0xE0, 0xE0, 0xE0));
    // The first intersection's line at x = 48.
    EXPECT_EQ(img.pixel(48, 300), QColor(Qt::darkGreen).rgb()) << name;
  }
  // Exporting must leave the route marked for drawing on the screen.
  EXPECT_TRUE(r->DgmState & kDgmStateScreenDrawing);
}

TEST_F(PictureExportTest, RequestedSizeFitsTheWholeDiagram) {
  TDiagramRoute* r = SmallDiagram();
  ASSERT_TRUE(SaveDiagramPicture(*r, path("s.png"), PictureKind::PNG, {1000, 1000}, nullptr));
  const QImage img(path("s.png"));
  EXPECT_EQ(img.size(), QSize(1000, 1000));
  // 125 pixels per inch: 8 inches fill the width.
  EXPECT_EQ(r->DrawingParameter.HPixelPerInch, 125);
  // The smaller density wins: 1000 / 8 = 125 across against 1000 / 6 = 166 down, which would need
  // 8 x 166 = 1328 pixels of width. At 125 the height is 6 x 125 = 750, so the lowest 250 rows
  // stay outside the frame.
  EXPECT_EQ(r->DrawingParameter.GraphFrame.Right, 1000);
  EXPECT_EQ(r->DrawingParameter.GraphFrame.Bottom, 750);
}

TEST_F(PictureExportTest, RefusedWithAReason) {
  // The error store is global and could still hold a code from earlier work.
  ClearGlobalErrors();
  QString error;
  TDiagramRoute* r = SmallDiagram();
  EXPECT_FALSE(SaveDiagramPicture(*r, path("x.svg"), PictureKind::Unknown, {}, &error));
  EXPECT_FALSE(error.isEmpty());
  // The zero width stays in force for the dispatch call further down too.
  r->DiagramStatic.Width = 0;
  error.clear();
  EXPECT_FALSE(SaveDiagramPicture(*r, path("x.png"), PictureKind::PNG, {}, &error));
  EXPECT_FALSE(error.isEmpty());
  // Through the save dispatch: the reason reaches the error store.
  EXPECT_FALSE(ExportBitmapFile(r, path("x.png"), true));
  EXPECT_EQ(GetGlobalErrorCode(), 10001);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains("no size")) << GetGlobalPlainErrorMsg().toStdString();
  // With a valid size again, the next refusal can only come from the missing folder; clearing the
  // store keeps the previous code from satisfying the check.
  r->DiagramStatic.Width = 8;
  ClearGlobalErrors();
  EXPECT_FALSE(ExportBitmapFile(r, path("no/such/folder/x.png"), true));
  EXPECT_EQ(GetGlobalErrorCode(), 10001);
  EXPECT_FALSE(ExportEnhMetafileFile(nullptr, path("x.emf"))) << "no focus diagram";
}

// A size no pixel density fits (two billion pixels over half an inch) is
// refused with the reason, bitmap and metafile alike.
TEST_F(PictureExportTest, SizeBeyondAnyDensityIsRefused) {
  TDiagramRoute* r = SmallDiagram();
  // Both sides have to shrink, since the smaller density decides. Half an inch gives 2000000000 /
  // 0.5 = 4 billion pixels per inch, beyond a 32-bit int, while a height left at 6 inches would
  // give about 333 million, which still fits.
  r->DiagramStatic.Width = 0.5f;
  r->CurrentPlanRecord().Height = 0.5f;
  for (PictureKind kind : {PictureKind::PNG, PictureKind::EnhancedMetafile}) {
    QString error;
    EXPECT_FALSE(SaveDiagramPicture(*r, path("huge.pic"), kind, {2000000000, 2000000000}, &error));
    EXPECT_EQ(error, QStringLiteral("The diagram has no size to draw."));
  }
}

TEST_F(PictureExportTest, EmfHeaderAndRecords) {
  TDiagramRoute* r = SmallDiagram();
  ASSERT_TRUE(ExportEnhMetafileFile(r, path("d.emf")));
  const QByteArray emf = testsupport::readFile(path("d.emf"));
  // The fixed part of the header is 88 bytes, so the fields read below lie inside the file.
  ASSERT_GT(emf.size(), 88);
  // memcpy avoids an unaligned read. The bytes are taken in the machine's own order, which matches
  // the little-endian file only on a little-endian machine.
  auto u32 = [&](int at) {
    uint32_t v;
    memcpy(&v, emf.constData() + at, 4);
    return v;
  };
  auto i32 = [&](int at) { return int32_t(u32(at)); };
  EXPECT_EQ(u32(0), 1u);            // EMR_HEADER
  EXPECT_EQ(u32(40), 0x464D4520u);  // " EMF"
  EXPECT_EQ(u32(48), uint32_t(emf.size())) << "nBytes";
  // Frame in 0.01 mm: 8 x 6 inches.
  EXPECT_EQ(i32(24), 0);
  // The header's rectangles include their last row and column, hence the minus one: 8 x 2540 - 1 =
  // 20319 here, and 8 x 96 - 1 = 767 and 6 x 96 - 1 = 575 in pixels below.
  EXPECT_EQ(i32(32), 8 * 2540 - 1);
  EXPECT_EQ(i32(36), 6 * 2540 - 1);
  // Bounds in reference pixels at 96 per inch.
  EXPECT_EQ(i32(16), 767);
  EXPECT_EQ(i32(20), 575);
  // Description: creator, NUL, title, NUL, NUL in UTF-16.
  const uint32_t nDesc = u32(60), offDesc = u32(64);
  // nDesc counts UTF-16 units, not bytes, hence the factor 2; both closing NULs are included.
  ASSERT_LT(offDesc + nDesc * 2, uint32_t(emf.size()));
  const QString desc = QString::fromUtf16(reinterpret_cast<const char16_t*>(emf.constData() + offDesc), nDesc);
  EXPECT_EQ(desc, QStringLiteral("Corvanta 11.0") + QChar(0) + "Time-Space or Platoon-Progression Diagram" + QChar(0) +
                      QChar(0));
  // The last record is EMR_EOF.
  EXPECT_EQ(u32(emf.size() - 20), 14u);
}

TEST_F(PictureExportTest, EmfReadBackByEmf2Svg) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("emf2svg-conv"));
  if (tool.isEmpty()) GTEST_SKIP() << "emf2svg-conv is not installed";
  TDiagramRoute* r = SmallDiagram();
  ASSERT_TRUE(ExportEnhMetafileFile(r, path("d.emf")));
  QProcess p;
  // With -v the tool prints the records it reads, and the checks below search that output.
  p.start(tool, {QStringLiteral("-v"), QStringLiteral("-i"), path("d.emf"), QStringLiteral("-o"), path("d.svg")});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0);
  // Both streams are joined, so it does not matter which one the tool writes to.
  const QString log = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
  EXPECT_TRUE(log.contains(QStringLiteral("Time-Space or Platoon-Progression Diagram")))
      << log.left(2000).toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Corvanta 11.0")));
  for (const char* record : {"EMR_HEADER", "EMR_LINETO", "EMR_RECTANGLE", "EMR_EXTTEXTOUTW", "EMR_EOF"})
    EXPECT_TRUE(log.contains(QLatin1String(record))) << record;
  const QString svg = QString::fromUtf8(testsupport::readFile(path("d.svg")));
  EXPECT_TRUE(svg.contains(QStringLiteral("<svg")));
  EXPECT_TRUE(svg.contains(QStringLiteral("Signal 2"))) << "text records read back";
}

// A clip drawn by another program (emf2svg, then librsvg): what lies beyond
// the clip stays off the picture, and after the clip is cleared the whole
// picture is drawn on again.
TEST_F(PictureExportTest, EmfClipHoldsInReadersWithoutRegions) {
  const QString emf2svg = QStandardPaths::findExecutable(QStringLiteral("emf2svg-conv"));
  const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
  if (emf2svg.isEmpty() || rsvg.isEmpty()) GTEST_SKIP() << "emf2svg-conv or rsvg-convert is not installed";
  {
    // 100 pixels at 96 per inch are 100 / 96 x 2540 = 2646 hundredths of a millimetre.
    EmfWriter emf(100, 100, 96, 96, 2646, 2646, QStringLiteral("test"), QStringLiteral("clip"));
    emf.Brush.Style = CanvasBrushStyle::Solid;
    emf.Brush.Color = Qt::red;
    emf.SetClipRect(QRect(0, 0, 50, 50));
    // Asks for the whole picture; only the upper left quarter may turn red.
    emf.FillRect(QRect(0, 0, 100, 100));
    emf.ClearClip();
    emf.Brush.Color = Qt::blue;
    // Lies wholly outside the first clip, so it shows only if ClearClip took effect.
    emf.FillRect(QRect(60, 60, 40, 40));
    emf.SetClipRect(QRect(0, 60, 30, 40));
    emf.Brush.Color = Qt::green;
    // Asks for the full width from row 50 down, but only x 0 to 29 from row 60 may turn green. If
    // the second clip were ignored, this would also cover the blue square.
    emf.FillRect(QRect(0, 50, 100, 50));
    ASSERT_TRUE(emf.SaveToFile(path("clip.emf")));
  }
  QProcess conv;
  conv.start(emf2svg, {QStringLiteral("-i"), path("clip.emf"), QStringLiteral("-o"), path("clip.svg")});
  ASSERT_TRUE(conv.waitForFinished(60000));
  ASSERT_EQ(conv.exitCode(), 0);
  QProcess draw;
  // The fixed 100 x 100 output keeps the picture's own coordinates, and the white background makes
  // unpainted pixels white instead of transparent.
  draw.start(rsvg,
             {QStringLiteral("-w"), QStringLiteral("100"), QStringLiteral("-h"), QStringLiteral("100"),
              QStringLiteral("-b"), QStringLiteral("white"), QStringLiteral("-o"), path("clip.png"), path("clip.svg")});
  ASSERT_TRUE(draw.waitForFinished(60000));
  ASSERT_EQ(draw.exitCode(), 0);
  const QImage img = QImage(path("clip.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(img.size(), QSize(100, 100));
  // The sampled points lie well away from the clip edges, where smoothing could blend colours.
  EXPECT_EQ(img.pixel(25, 25), qRgb(255, 0, 0)) << "inside the first clip";
  EXPECT_EQ(img.pixel(75, 25), qRgb(255, 255, 255)) << "beyond the first clip";
  EXPECT_EQ(img.pixel(90, 90), qRgb(0, 0, 255)) << "drawn after the clip was cleared";
  EXPECT_EQ(img.pixel(15, 80), qRgb(0, 255, 0)) << "inside the second clip";
  EXPECT_EQ(img.pixel(45, 80), qRgb(255, 255, 255)) << "beyond the second clip";
}
