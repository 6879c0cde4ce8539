// The network view's picture: background map file lookup and blending,
// label angles and texts, and the painted sample.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "diagram/Canvas.h"
#include "network/NetworkGeometry.h"
#include "network/NetworkPainting.h"
#include "platform/MessageSink.h"
#include "tests/network/NetworkFixture.h"

using namespace netfix;

namespace {

constexpr double kPaintingPi = std::numbers::pi;

class NetworkPaintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override { samplenet::ClearDocument(); }
  TNetworkStaticRecord& net() { return DocumentContext::instance().NetworkStatic; }
  QString path(const QString& name) const { return dir.filePath(name); }
  void writeMap(const QString& file, QColor color) {
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(color);
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(img.save(file, "PNG"));
  }
  QTemporaryDir dir;
  RecordingMessageSink messages;
  ScopedMessageSink sinkScope{&messages};
};

QString field(const char (&f)[kMapPathSize]) { return QString::fromUtf8(f, int(qstrnlen(f, kMapPathSize))); }

}  // namespace

// The map file under its absolute name, under the document's folder when the
// document moved with its map, or nowhere.
TEST_F(NetworkPaintingTest, BackgroundMapFileLookup) {
  writeMap(path(QStringLiteral("old/maps/city.png")), Qt::red);
  DocumentContext::instance().DocumentFileName = path(QStringLiteral("old/Net.Dgm"));
  net().setBackgroundMapFileAbs(path(QStringLiteral("old/maps/city.png")));
  // Absolute name exists: the relative field is written from it.
  EXPECT_EQ(GetBackgroundMapFile(), path(QStringLiteral("old/maps/city.png")));
  EXPECT_EQ(field(net().BackgroundMapFileRel), QStringLiteral("maps/city.png"));

  // The folder moved: the absolute name fails, the relative one finds it and
  // the absolute field follows.
  ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("old"), QStringLiteral("new")));
  DocumentContext::instance().DocumentFileName = path(QStringLiteral("new/Net.Dgm"));
  EXPECT_EQ(GetBackgroundMapFile(), path(QStringLiteral("new/maps/city.png")));
  EXPECT_EQ(field(net().BackgroundMapFileAbs), path(QStringLiteral("new/maps/city.png")));

  // Neither exists: empty, both fields as they were.
  ASSERT_TRUE(QFile::remove(path(QStringLiteral("new/maps/city.png"))));
  EXPECT_EQ(GetBackgroundMapFile(), QString());
  EXPECT_EQ(field(net().BackgroundMapFileAbs), path(QStringLiteral("new/maps/city.png")));
  EXPECT_EQ(field(net().BackgroundMapFileRel), QStringLiteral("maps/city.png"));
}

// Transparency 0 shows the map, 255 hides it under the background colour,
// 128 mixes them about half and half.
TEST_F(NetworkPaintingTest, MapBlendedWithBackground) {
  writeMap(path(QStringLiteral("m.png")), QColor(0, 0, 255));
  const TColor background = 0x0060D8D8;  // red D8, green D8, blue 60
  struct Case {
    uint8_t transparency;
    QColor want;
  };
  const Case cases[] = {{0, QColor(0, 0, 255)}, {255, QColor(0xD8, 0xD8, 0x60)}, {128, QColor(0x6C, 0x6C, 0xAF)}};
  for (const Case& c : cases) {
    QString error;
    const QImage img = BlendBackgroundMap(path(QStringLiteral("m.png")), background, c.transparency, &error);
    ASSERT_FALSE(img.isNull()) << error.toStdString();
    const QColor got = img.pixelColor(1, 1);
    EXPECT_NEAR(got.red(), c.want.red(), 1) << int(c.transparency);
    EXPECT_NEAR(got.green(), c.want.green(), 1) << int(c.transparency);
    EXPECT_NEAR(got.blue(), c.want.blue(), 1) << int(c.transparency);
  }
}

// A map that is missing or not a picture: one notice naming the file, the
// view painted without it, and no new attempt on every paint.
TEST_F(NetworkPaintingTest, MissingOrUnreadableMapIsReportedOnce) {
  samplenet::BuildSampleNetwork();
  net().HideBackgroundMap = 0;
  QFile junk(path(QStringLiteral("junk.png")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  struct Case {
    QString file;
    QString says;
  };
  const Case cases[] = {{path(QStringLiteral("gone.png")), QStringLiteral("cannot be found")},
                        {path(QStringLiteral("junk.png")), QStringLiteral("cannot be read as a picture")}};
  for (const Case& c : cases) {
    messages.notified.clear();
    net().setBackgroundMapFileAbs(c.file);
    BackgroundMap map;
    QImage first = RenderNetworkImage(QSize(400, 300), &map);
    QImage second = RenderNetworkImage(QSize(400, 300), &map);
    // Read anew (as after the properties dialog's Apply): still one notice.
    map.Clear();
    RenderNetworkImage(QSize(400, 300), &map);
    ASSERT_EQ(messages.notified.size(), 1u) << c.file.toStdString();
    EXPECT_TRUE(messages.notified[0].text.contains(c.says)) << messages.notified[0].text.toStdString();
    EXPECT_TRUE(messages.notified[0].text.contains(c.file));
    EXPECT_EQ(map.LastError(), messages.notified[0].text);
    // The network is drawn all the same: black link pixels exist.
    int black = 0;
    for (int y = 0; y < second.height(); ++y)
      for (int x = 0; x < second.width(); ++x) black += second.pixelColor(x, y) == QColor(Qt::black);
    EXPECT_GT(black, 300);
    EXPECT_TRUE(messages.asked.empty());
  }
}

// A readable map is drawn into its feet rectangle; painting never moves a
// placed map or drops its geographic anchor.
TEST_F(NetworkPaintingTest, PlacedMapDrawnWhereItBelongs) {
  samplenet::BuildSampleNetwork();
  writeMap(path(QStringLiteral("m.png")), QColor(0, 0, 255));
  net().setBackgroundMapFileAbs(path(QStringLiteral("m.png")));
  net().HideBackgroundMap = 0;
  // 4 pixels cover 400 ft: the map spans (0, 0) to (400, -400) feet.
  net().BackgroundMapXNtwrk = 0;
  net().BackgroundMapYNtwrk = 0;
  net().BackgroundMapPixPerFt = 0.01f;
  BackgroundMap map;
  const QImage img = RenderNetworkImage(QSize(800, 600), &map);
  const NetworkViewGeometry g = FitNetworkGeometry(NetworkLayout().NetworkExtent, QSize(800, 600), 100);
  const QPoint inside = g.FeetToPixels(200, -200);
  const QPoint outside = g.FeetToPixels(-300, 1500);
  EXPECT_EQ(img.pixelColor(inside), QColor(0, 0, 255));
  EXPECT_EQ(img.pixelColor(outside), QColor(0xD8, 0xD8, 0x60));

  // Far outside the network: not drawn, and the stored placement stays.
  net().BackgroundMapXNtwrk = 1e6f;
  net().BackgroundMapLonLatSet = 1;
  net().BackgroundMapLatitude = 0.7;
  map.Clear();
  RenderNetworkImage(QSize(800, 600), &map);
  EXPECT_FLOAT_EQ(net().BackgroundMapXNtwrk, 1e6f);
  EXPECT_FLOAT_EQ(net().BackgroundMapPixPerFt, 0.01f);
  EXPECT_EQ(net().BackgroundMapLonLatSet, 1);
  EXPECT_DOUBLE_EQ(net().BackgroundMapLatitude, 0.7);
}

TEST_F(NetworkPaintingTest, BackgroundColorOverride) {
  net().BackgroundColor = 0x00FF0000;
  net().NetworkDisplayOptions = 0;
  EXPECT_EQ(GetBackgroundColor(), 0x0060D8D8u);
  net().NetworkDisplayOptions = 1;
  EXPECT_EQ(GetBackgroundColor(), 0x00FF0000u);
}

// Label angles: opposite a dead end's only link then a quarter turn on;
// the largest gaps first; a street shared by two arteries counted once; a
// second instance of a labelled intersection gets none.
TEST_F(NetworkPaintingTest, LabelAngleTable) {
  struct Case {
    const char* what;
    std::vector<QPoint> neighbours;  // pixel positions of link ends around (100, 100)
    std::vector<double> want;
  };
  const Case cases[] = {
      {"dead end east", {{150, 100}}, {kPaintingPi, 1.5 * kPaintingPi, 2 * kPaintingPi}},
      {"dead end north", {{100, 40}}, {1.5 * kPaintingPi, 2 * kPaintingPi, 2.5 * kPaintingPi}},
      // East (0) and north (pi/2): the big gap from pi/2 to 2 pi first.
      {"corner", {{150, 100}, {100, 50}}, {1.25 * kPaintingPi, 0.25 * kPaintingPi}},
      // East, north, west: gaps pi/2, pi/2, pi; largest first, ties in angle order.
      {"tee", {{150, 100}, {100, 50}, {50, 100}}, {1.5 * kPaintingPi, 0.25 * kPaintingPi, 0.75 * kPaintingPi}},
      {"no links", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetAll();
    TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("A"), East);
    // The centre intersection and one neighbour per link end, on two arteries
    // when more than two are needed.
    std::vector<IntersectionLink*> nodes;
    samplenet::AddIntersection(r, QStringLiteral("c"), 1, 0, 40, 40);
    IntersectionLink* centre = r->FirstIntersect[0];
    centre->XPos = 100;
    centre->YPos = 100;
    int placed = 0;
    for (const QPoint& p : c.neighbours) {
      IntersectionLink* n = nullptr;
      if (placed == 0) {
        samplenet::AddIntersection(r, QStringLiteral("n"), 10, 100, 40, 40);
        n = r->FirstIntersect[1];
      } else {
        TDiagramRoute* r2 = samplenet::AddDiagram(QStringLiteral("B%1").arg(placed), North);
        samplenet::AddIntersection(r2, QStringLiteral("c"), 1, 0, 40, 40);
        samplenet::AddIntersection(r2, QStringLiteral("n"), 10 + placed, 100, 40, 40);
        r2->FirstIntersect[0]->XPos = 100;
        r2->FirstIntersect[0]->YPos = 100;
        n = r2->FirstIntersect[1];
        Link(1, 1, Diagrams().IndexOf(r2) + 1, 1);
      }
      n->XPos = p.x();
      n->YPos = p.y();
      n->IntersectionParameters->Static.IntersectionWide.XNtwrk = float(p.x());
      n->IntersectionParameters->Static.IntersectionWide.YNtwrk = float(p.y());
      ++placed;
    }
    // A three-artery ring: the second and third linked instances in one ring.
    if (c.neighbours.size() == 3) {
      Node(0, 1)->Link(LTEverything) = MakeLinkRecord(2, 1);
      Node(1, 1)->Link(LTEverything) = MakeLinkRecord(3, 1);
      Node(2, 1)->Link(LTEverything) = MakeLinkRecord(1, 1);
    }
    MakeIntersectionLinks();
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) n->LinkFlags = 0;
    std::vector<double> angles;
    ASSERT_TRUE(GetLabelAngles(r, centre, 2, angles));
    ASSERT_EQ(angles.size(), c.want.size());
    for (size_t i = 0; i < angles.size(); ++i) EXPECT_NEAR(angles[i], c.want[i], 1e-9) << i;
    if (Diagrams().Count() > 1) {
      EXPECT_FALSE(GetLabelAngles(Diagrams().At(1), Diagrams().At(1)->FirstIntersect[0], 2, angles));
      EXPECT_TRUE(angles.empty());
    }
  }
}

// Two arteries sharing a street (both neighbours at one place) count it once.
TEST_F(NetworkPaintingTest, SharedStreetCountedOnce) {
  AddArtery(QStringLiteral("A"), East, {0, 100}, 1);
  AddArtery(QStringLiteral("B"), East, {0, 100}, 1);
  Link(1, 1, 2, 1);
  Link(1, 2, 2, 2);
  MakeIntersectionPositions(true);
  ComputePixelPositions(FitNetworkGeometry(NetworkLayout().NetworkExtent, QSize(200, 200), 100));
  for (int d = 0; d < 2; ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) n->LinkFlags = 0;
  std::vector<double> angles;
  ASSERT_TRUE(GetLabelAngles(Diagrams().At(0), Node(0, 1), 2, angles));
  // One link end (east): the dead-end rule, three angles from west.
  ASSERT_EQ(angles.size(), 3u);
  EXPECT_NEAR(angles[0], kPaintingPi, 1e-9);
}

TEST_F(NetworkPaintingTest, OffsetReferencePrefixes) {
  const char* want[kOffsetReferenceCount] = {"G ", "G ", "G ", "Y ", "Y ", "Y ", "FDW ", "FDW ", "FDW ",
                                             "G ", "G ", "Y ", "Y ", "R ", "R ", "R ",   "R ",   "R "};
  for (int n = 0; n < kOffsetReferenceCount; ++n)
    EXPECT_EQ(OffsetReferencePrefix(n), QString::fromLatin1(want[n])) << n;
}

// The sample painted: both arteries as lines crossing at the shared
// intersection, whose square is maroon (linked for everything); the others
// black.
TEST_F(NetworkPaintingTest, SamplePicture) {
  samplenet::BuildSampleNetwork();
  const QImage img = RenderNetworkImage(QSize(1200, 900));
  const NetworkViewGeometry g = FitNetworkGeometry(NetworkLayout().NetworkExtent, QSize(1200, 900), 100);
  const QPoint shared = g.FeetToPixels(3960, 0);
  EXPECT_EQ(img.pixelColor(shared), QColor(0x80, 0, 0));
  EXPECT_EQ(img.pixelColor(g.FeetToPixels(0, 0)), QColor(Qt::black));
  // Link pixels halfway along each artery's links.
  EXPECT_EQ(img.pixelColor(g.FeetToPixels(2640, 0)), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(g.FeetToPixels(3960, 800)), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(g.FeetToPixels(3960, -500)), QColor(Qt::black));
  // The background elsewhere.
  EXPECT_EQ(img.pixelColor(g.FeetToPixels(1000, 3000)), QColor(0xD8, 0xD8, 0x60));
}

namespace {

// Where each text went, as its alignment puts it.
class TextRecordingCanvas : public PainterCanvas {
 public:
  using PainterCanvas::PainterCanvas;
  void TextOut(int x, int y, const QString& text) override {
    const QSize size(TextWidth(text), FontAscent() + FontDescent());
    int left = x, top = y;
    if (AlignH == TextAlignH::Center) left -= size.width() / 2;
    if (AlignH == TextAlignH::Right) left -= size.width();
    if (AlignV == TextAlignV::Bottom) top -= size.height();
    if (AlignV == TextAlignV::Baseline) top -= FontAscent();
    Texts.emplace_back(text, QRect(QPoint(left, top), size));
    PainterCanvas::TextOut(x, y, text);
  }
  std::vector<std::pair<QString, QRect>> Texts;
};

// The network laid out and painted fitted into an image of size, as the
// view paints it: every text drawn, with its rectangle.
std::vector<std::pair<QString, QRect>> textsFittedInto(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  MakeIntersectionPositions(false);
  NetworkPaintRequest request;
  request.Geometry = FitNetworkGeometry(NetworkLayout().NetworkExtent, size, 100);
  request.Visible = QRect(QPoint(0, 0), size);
  ComputePixelPositions(request.Geometry);
  QPainter painter(&image);
  TextRecordingCanvas canvas(&painter);
  PaintNetwork(canvas, request);
  painter.end();
  return canvas.Texts;
}

}  // namespace

// ID, cycle length and offset of every intersection, the crossing's among
// them, each printed clear of the others.
TEST_F(NetworkPaintingTest, IntersectionLabelsDoNotPrintOverEachOther) {
  samplenet::BuildSampleNetwork();
  net().NetworkDisplayOptions = uint16_t((1u << ndoCycleLengths) | (1u << ndoOffsets) | (1u << ndoOffsetReferences));
  net().ApproachDisplayOption = naNone;
  const std::vector<std::pair<QString, QRect>> texts = textsFittedInto(QSize(1200, 900));
  // Three labels for each real intersection.
  ASSERT_GE(texts.size(), 9u);
  for (size_t i = 0; i < texts.size(); ++i)
    for (size_t j = i + 1; j < texts.size(); ++j)
      EXPECT_FALSE(texts[i].second.intersects(texts[j].second))
          << texts[i].first.toStdString() << " over " << texts[j].first.toStdString();
}

// Fitted into a view as narrow as the docked third of a window, the labels and
// approach items of the outermost intersections stay inside it.
TEST_F(NetworkPaintingTest, LabelsOfTheOutermostIntersectionsStayInsideANarrowView) {
  samplenet::BuildSampleNetwork();
  net().NetworkDisplayOptions = uint16_t((1u << ndoCycleLengths) | (1u << ndoOffsets));
  for (auto [approaches, size] :
       {std::pair{naNone, QSize(460, 650)}, std::pair{naNone, QSize(300, 300)}, std::pair{naNone, QSize(1200, 900)},
        std::pair{naDisplayVolumes, QSize(460, 650)}, std::pair{naDisplaySplits, QSize(460, 650)}}) {
    SCOPED_TRACE(size.width());
    SCOPED_TRACE(int(approaches));
    net().ApproachDisplayOption = approaches;
    const std::vector<std::pair<QString, QRect>> texts = textsFittedInto(size);
    ASSERT_GE(texts.size(), 9u);
    for (const auto& [text, rect] : texts)
      EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(rect))
          << text.toStdString() << " at " << rect.x() << "," << rect.y();
  }
}

// Speed-coded links: each direction's colour on its own side of the street,
// the sides swapped under left-hand drive.
TEST_F(NetworkPaintingTest, SpeedColouredLinksBySide) {
  for (bool leftHand : {false, true}) {
    SCOPED_TRACE(leftHand);
    ResetAll();
    AddArtery(QStringLiteral("A"), East, {0, 1000}, 1);
    auto& first = Node(0, 1)->IntersectionParameters->TimingPlan[0].LinkDisplayStyle[0];
    first.LinkColor = 0x000000FF;  // red: eastbound, leaving the first
    first.LinkLineStyle = kLinkDrawnInLinkColor;
    auto& second = Node(0, 2)->IntersectionParameters->TimingPlan[0].LinkDisplayStyle[1];
    second.LinkColor = 0x00FF0000;  // blue: westbound
    second.LinkLineStyle = kLinkDrawnInLinkColor;
    DocumentContext::instance().NetworkStatic.NetworkDisplayOptions = 1u << ndoSpeedColoredLinks;
    DocumentContext::instance().LeftHandDrive = leftHand;
    const QImage img = RenderNetworkImage(QSize(400, 300));
    const NetworkViewGeometry g = FitNetworkGeometry(NetworkLayout().NetworkExtent, QSize(400, 300), 100);
    const QPoint mid = g.FeetToPixels(500, 0);
    const QColor south = img.pixelColor(mid + QPoint(0, 2)), north = img.pixelColor(mid - QPoint(0, 2));
    EXPECT_EQ(south, leftHand ? QColor(Qt::blue) : QColor(Qt::red));
    EXPECT_EQ(north, leftHand ? QColor(Qt::red) : QColor(Qt::blue));
  }
}

// Every label on, and the other display options in turn: the network drawn
// from the canvas's text caches is the picture drawn measuring and shaping
// each text anew, frame after frame.
TEST_F(NetworkPaintingTest, CachedTextsPaintTheUncachedPicture) {
  samplenet::BuildGeneratedNetwork(4, 6, 1);
  const QSize size(900, 600);
  MakeIntersectionPositions(false);
  NetworkPaintRequest request;
  request.Geometry = FitNetworkGeometry(NetworkLayout().NetworkExtent, size, 100);
  request.Visible = QRect(QPoint(0, 0), size);
  ComputePixelPositions(request.Geometry);
  auto paint = [&](bool caching) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PainterCanvas canvas(&painter);
    canvas.SetFastDrawing(caching);
    PaintNetwork(canvas, request);
    painter.end();
    return image;
  };
  const uint16_t labels = uint16_t((1u << ndoCycleLengths) | (1u << ndoOffsets) | (1u << ndoOffsetReferences));
  const uint16_t options[] = {0, labels, uint16_t(labels | (1u << ndoHideIDs)),
                              uint16_t(labels | (1u << ndoIntersectionExtents) | (1u << ndoSpeedColoredLinks))};
  for (uint16_t o : options) {
    net().NetworkDisplayOptions = o;
    const QImage before = paint(false);
    for (int frame = 0; frame < 2; ++frame)
      EXPECT_TRUE(paint(true) == before) << "options " << o << ", frame " << frame;
  }
  // The labels are in the picture: they change it.
  net().NetworkDisplayOptions = 0;
  const QImage ids = paint(true);
  net().NetworkDisplayOptions = labels;
  EXPECT_FALSE(paint(true) == ids);
}
