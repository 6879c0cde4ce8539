#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/TimingBars.h"
#include "model/IntersectionLink.h"
#include "model/OffsetReferences.h"
#include "tests/diagram/DiagramFixture.h"

namespace {

using drawtest::DrawingTest;
using drawtest::RecordingCanvas;

// The recorder with the brush colour of every fill.
class FillRecorder : public RecordingCanvas {
 public:
  struct Fill {
    QRect Rect;
    QColor Color;
  };
  std::vector<Fill> Fills;
  void FillRect(const QRect& r) override {
    RecordingCanvas::FillRect(r);
    Fills.push_back({r, Brush.Color});
  }
  std::vector<QRect> FillsIn(const QColor& c, int top) const {
    std::vector<QRect> r;
    for (const Fill& f : Fills)
      if (f.Color == c && f.Rect.top() == top) r.push_back(f.Rect);
    return r;
  }
};

const QColor kBarLime(0, 255, 0), kBarYellow(255, 255, 0), kBarRed(255, 0, 0), kBarNavy(0, 0, 128);

// Ring 1 (right-bound and out of): the left-bound left turn leads, then the
// right-bound through, then the cross street's through; ring 2 the
// opposites. Phases 1-4 in ring 1, 5-8 in ring 2; yellow 3 s and all-red 1 s
// everywhere; splits in percent.
void Phasing(TIntersectionParameters& p, float r1Left, float r1Thru, float r2Left, float r2Thru, float cross) {
  TIntersectTimingPlanRecord& t = p.TimingPlan[0];
  t.IntersectionWide.Offset = 0;
  for (int d = 0; d < kDirectionCount; ++d) {
    const bool artery = d == DIRight || d == DILeft;
    TApproachTimingPlanRecord& a = t.ApproachData[d];
    a.ApproachWide.LeftPhaseSeq = artery ? Lead : None;
    a.ApproachWide.PedPhaseSeq = None;
    for (auto& m : a.MovementData) {
      m.Split = 0;
      m.SplitFlexibility = SFScaledWithExcess;
    }
    a.MovementData[Through].Split = artery ? (d == DIRight ? r1Thru : r2Thru) : cross;
    if (artery) a.MovementData[LeftTurn].Split = d == DIRight ? r2Left : r1Left;
    TApproachStaticRecord& s = p.Static.ApproachData[d];
    s.ApproachWide.PermittedLeftTurn = 0;
    for (auto& m : s.MovementData) {
      m.YellowTime = 3;
      m.AllRedTime = 1;
    }
  }
  auto phase = [&](DirectionIndex d, MovementIndex m, int n) {
    p.Static.ApproachData[d].MovementData[m].PhaseNumber = n;
  };
  phase(DILeft, LeftTurn, 1);
  phase(DIRight, Through, 2);
  phase(DIInto, LeftTurn, 3);
  phase(DIOutof, Through, 4);
  phase(DIRight, LeftTurn, 5);
  phase(DILeft, Through, 6);
  phase(DIOutof, LeftTurn, 7);
  phase(DIInto, Through, 8);
}

class TimingBarsTest : public ::testing::Test, public DrawingTest {
 protected:
  TimingBarsTest() {
    route = drawtest::SmallDiagram(1);
    params = route->FirstIntersect[0]->IntersectionParameters.get();
    Phasing(*params, 10, 50, 20, 40, 40);
    Preferences().UnitsOfMeasure.SplitDecimalPlaces = 0;
  }

  void draw(Canvas& canvas, const QRect& rect, int options = 0, double cycle = 100) {
    DrawDualRingSplitsImage(canvas, rect, route->ArterialParameters, scale, hotSpots, options, cycle,
                            params->TimingPlan[0], params->Static);
  }

  QImage render(const QRect& rect, int options = 0) {
    QImage img = drawtest::ImageAt(96, 360, 80);
    QPainter painter(&img);
    PainterCanvas canvas(&painter);
    canvas.Font.Size = 7;
    draw(canvas, rect, options);
    return img;
  }

  TDiagramRoute* route = nullptr;
  TIntersectionParameters* params = nullptr;
  TimingBarScaleRecord scale;
  TMovementHotSpotsArray hotSpots;
};

// -- The arrow image table ---------------------------------------------------

// Sections of the picture list: through 0-3, left turn 4-7, lag left turn
// 8-11 by letter; pedestrian 12 along the artery, 13 across; left-hand-drive
// turns 14-21; through with a permitted left 22-25, 26-29 left-hand drive.
TEST_F(TimingBarsTest, ArrowImageIndexTable) {
  struct Row {
    MovementIndex movement;
    bool permitted;
    bool lhd;
    int expected[4];  // letters 0 to 3
  } rows[] = {
      {Through, false, false, {0, 1, 2, 3}},        {Through, true, false, {22, 23, 24, 25}},
      {Through, false, true, {0, 1, 2, 3}},         {Through, true, true, {26, 27, 28, 29}},
      {LeftTurn, false, false, {4, 5, 6, 7}},       {LeftTurn, true, false, {4, 5, 6, 7}},
      {LeftTurn, false, true, {14, 15, 16, 17}},    {LeftTurn, true, true, {14, 15, 16, 17}},
      {LagLeftTurn, false, false, {8, 9, 10, 11}},  {LagLeftTurn, true, false, {8, 9, 10, 11}},
      {LagLeftTurn, false, true, {18, 19, 20, 21}}, {LagLeftTurn, true, true, {18, 19, 20, 21}},
      {Pedestrian, false, false, {12, 12, 13, 13}}, {Pedestrian, true, false, {12, 12, 13, 13}},
      {Pedestrian, false, true, {12, 12, 13, 13}},  {Pedestrian, true, true, {12, 12, 13, 13}},
  };
  std::set<int> used;
  for (const Row& r : rows)
    for (int letter = 0; letter < 4; ++letter) {
      const int e = GetArrowImageIndex(letter, r.movement, r.permitted, r.lhd);
      EXPECT_EQ(e, r.expected[letter]) << "movement " << int(r.movement) << " permitted " << r.permitted << " lhd "
                                       << r.lhd << " letter " << letter;
      used.insert(e);
    }
  EXPECT_EQ(used.size(), size_t(kArrowImageCount)) << "every picture is used";
  EXPECT_EQ(*used.rbegin(), kArrowImageCount - 1);
  EXPECT_EQ(GetArrowImageIndex(-1, Through, false, false), -1);
  EXPECT_EQ(GetArrowImageIndex(4, Through, false, false), -1);
  EXPECT_EQ(GetArrowImageIndex(0, MovementIndex(4), false, false), -1);
  // The document's drive rule.
  DocumentContext::instance().LeftHandDrive = true;
  EXPECT_EQ(GetArrowImageIndex(1, LeftTurn, false), 15);
  DocumentContext::instance().LeftHandDrive = false;
  EXPECT_EQ(GetArrowImageIndex(1, LeftTurn, false), 5);
}

// Letters: the direction, or by heading East/Right 0, West/Left 1,
// North/Into 2, South/OutOf 3 (headings from the compass table).
TEST_F(TimingBarsTest, DirectionLetterByDirectionOrHeading) {
  struct Case {
    bool byHeading;
    ArtOrientationIndex orientation;
    int expected[4];  // DIRight, DILeft, DIInto, DIOutof
  } cases[] = {
      {false, North, {0, 1, 2, 3}},
      {true, East, {0, 1, 2, 3}},
      {true, North, {2, 3, 1, 0}},  // north, south, west, east
      {true, South, {3, 2, 0, 1}},  // south, north, east, west
      {true, West, {1, 0, 3, 2}},   // west, east, south, north
      {true, OrRight, {0, 1, 2, 3}},
      {true, OrInto, {2, 3, 1, 0}},                    // into, outof, left, right
      {true, ArtOrientationIndex(200), {0, 1, 2, 3}},  // a damaged byte reads as OrRight
  };
  for (const Case& c : cases)
    for (int d = 0; d < kDirectionCount; ++d)
      EXPECT_EQ(ArrowDirectionLetter(DirectionIndex(d), c.byHeading, c.orientation), c.expected[d])
          << "orientation " << int(c.orientation) << " direction " << d;
  EXPECT_EQ(ArrowDirectionLetter(DirectionIndex(7), false, East), -1);
}

// The pictures point where their letter says: the ink's centre of mass lies
// towards the head.
TEST_F(TimingBarsTest, ArrowPicturesPointByLetter) {
  const std::vector<QImage>& list = ArrowImageList();
  ASSERT_EQ(list.size(), size_t(kArrowImageCount));
  struct Ink {
    double cx = 0, cy = 0;
    QRect box;
    bool opaqueGrey = false;
  };
  auto inkOf = [](const QImage& img) {
    Ink k;
    double w = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        if (c.alpha() == 0) continue;
        w += c.alphaF();
        k.cx += x * c.alphaF();
        k.cy += y * c.alphaF();
        k.box |= QRect(x, y, 1, 1);
        if (c.alpha() == 255 && c.red() > 80 && c.red() < 130) k.opaqueGrey = true;
      }
    if (w > 0) {
      k.cx /= w;
      k.cy /= w;
    }
    return k;
  };
  const double mid = (kArrowImageSize - 1) / 2.0;
  for (int i = 0; i < kArrowImageCount; ++i) {
    ASSERT_EQ(list[size_t(i)].size(), QSize(kArrowImageSize, kArrowImageSize)) << i;
    EXPECT_FALSE(inkOf(list[size_t(i)]).box.isEmpty()) << i;
  }
  for (int base : {0, 4, 8}) {  // through, left and lag left turns: the head pulls the ink
    EXPECT_GT(inkOf(list[size_t(base)]).cx, mid) << base << " points right";
    EXPECT_LT(inkOf(list[size_t(base + 1)]).cx, mid) << base + 1 << " points left";
    EXPECT_LT(inkOf(list[size_t(base + 2)]).cy, mid) << base + 2 << " points up";
    EXPECT_GT(inkOf(list[size_t(base + 3)]).cy, mid) << base + 3 << " points down";
  }
  EXPECT_GT(inkOf(list[0]).cx, mid + 0.5);
  // A right-bound left turn bends up; under left-hand drive it bends down.
  EXPECT_LT(inkOf(list[4]).cy, mid);
  EXPECT_GT(inkOf(list[14]).cy, mid);
  // Pedestrian pictures: one lies along the artery, one across.
  EXPECT_GT(inkOf(list[12]).box.width(), inkOf(list[12]).box.height());
  EXPECT_GT(inkOf(list[13]).box.height(), inkOf(list[13]).box.width());
  // The permitted left turn is faded (grey), the plain through is not.
  EXPECT_TRUE(inkOf(list[22]).opaqueGrey);
  EXPECT_FALSE(inkOf(list[0]).opaqueGrey);
}

// -- The bars ------------------------------------------------------------------

// 333 pixels for a 100 s cycle: 3.33 pixels per percent and per second.
// Cell edges by hand: ring 1 at 10 % -> 33, 60 % -> 199.8 -> 200, 100 % ->
// 333; ring 2 at 20 % -> 66.6 -> 67, 60 % -> 200. Clearance 4 s -> 13 px,
// all-red 1 s -> 3 px. Rows: e = (60 - 32) / 3 = 9, ring 1 at 5 + 9, ring 2
// at 5 + 16 + 18.
TEST_F(TimingBarsTest, CellsFollowTheSplitsAndBarriersLineUp) {
  FillRecorder canvas;
  draw(canvas, QRect(10, 5, 333, 60));
  EXPECT_DOUBLE_EQ(scale.LocalCycleLength, 100);
  EXPECT_DOUBLE_EQ(scale.PercentPerSecond, 1);
  EXPECT_DOUBLE_EQ(scale.PixelsPerSecond, 3.33);
  EXPECT_DOUBLE_EQ(scale.PixelsPerPercent, 3.33);

  const std::vector<QRect> lime1 = canvas.FillsIn(kBarLime, 14), lime2 = canvas.FillsIn(kBarLime, 39);
  ASSERT_EQ(lime1.size(), 3u);
  ASSERT_EQ(lime2.size(), 3u);
  const int ring1[] = {10, 43, 210, 343}, ring2[] = {10, 77, 210, 343};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lime1[size_t(i)], QRect(QPoint(ring1[i], 14), QPoint(ring1[i + 1] - 1, 29))) << "ring 1 cell " << i;
    EXPECT_EQ(lime2[size_t(i)], QRect(QPoint(ring2[i], 39), QPoint(ring2[i + 1] - 1, 54))) << "ring 2 cell " << i;
  }
  // Each cell ends yellow (13 px) and red (3 px).
  const std::vector<QRect> yellow1 = canvas.FillsIn(kBarYellow, 14), red1 = canvas.FillsIn(kBarRed, 14);
  ASSERT_EQ(yellow1.size(), 3u);
  ASSERT_EQ(red1.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(yellow1[size_t(i)], QRect(ring1[i + 1] - 13, 14, 13, 16)) << i;
    EXPECT_EQ(red1[size_t(i)], QRect(ring1[i + 1] - 3, 14, 3, 16)) << i;
  }

  // Hot spots at the ends of every cell but the last of each ring.
  struct Expected {
    TRect rect;
    DirectionIndex subRing, cross, direction;
    MovementIndex movement;
    HotSpotTypeIndex type;
  } expected[] = {
      {drawtest::Rect(30, 14, 43, 30), DIRight, DIOutof, DILeft, LeftTurn, HSThruLeftBoundary},
      {drawtest::Rect(197, 14, 210, 30), DIRight, DIOutof, DIRight, Through, HSBarrier},
      {drawtest::Rect(64, 39, 77, 55), DILeft, DIInto, DIRight, LeftTurn, HSThruLeftBoundary},
      {drawtest::Rect(197, 39, 210, 55), DILeft, DIInto, DILeft, Through, HSBarrier},
  };
  ASSERT_EQ(hotSpots.size(), std::size(expected));
  for (size_t i = 0; i < hotSpots.size(); ++i) {
    const MovementHotSpotsRecord& h = hotSpots[i];
    EXPECT_TRUE(drawtest::SameRect(h.Rect, expected[i].rect)) << i << ": " << h.Rect;
    EXPECT_EQ(int(h.SubRingDir), int(expected[i].subRing)) << i;
    EXPECT_EQ(int(h.SubRingCrossDir), int(expected[i].cross)) << i;
    EXPECT_EQ(int(h.Direction), int(expected[i].direction)) << i;
    EXPECT_EQ(int(h.Movement), int(expected[i].movement)) << i;
    EXPECT_EQ(int(h.HotSpotType), int(expected[i].type)) << i;
  }

  // One arrow picture and one phase number per cell, pictures at the cell's left edge.
  EXPECT_EQ(canvas.Count("DrawImage"), 6);
  std::vector<QString> texts;
  for (const auto& op : canvas.Ops) {
    if (op.Kind == "DrawImage") {
      EXPECT_TRUE(op.Rect.left() == 10 || op.Rect.left() == 43 || op.Rect.left() == 77 || op.Rect.left() == 210)
          << op.Rect.left();
    }
    if (op.Kind == "TextOut") texts.push_back(op.Text);
  }
  const QString phi = QString(QChar(0x03D5));
  EXPECT_EQ(texts, (std::vector<QString>{phi + "1", phi + "2", phi + "4", phi + "5", phi + "6", phi + "8"}));
}

// The offset line (navy) stands at the offset reference's place in the ring,
// drawn 3 pixels wide under the rows and 1 pixel wide over them.
TEST_F(TimingBarsTest, OffsetLineAtTheReferencePoint) {
  // Begin of the right-bound through: after the 10 % leading left turn,
  // whatever the offset; 3 pixels per percent.
  params->TimingPlan[0].IntersectionWide.OffsetReference = BeginThrough;
  params->TimingPlan[0].IntersectionWide.Offset = 30;
  const int x = 10 + 30;
  FillRecorder canvas;
  draw(canvas, QRect(10, 5, 300, 60));
  std::vector<QRect> navy;
  for (const auto& f : canvas.Fills)
    if (f.Color == kBarNavy) navy.push_back(f.Rect);
  ASSERT_EQ(navy.size(), 2u);
  EXPECT_EQ(navy[0], QRect(x - 1, 5, 3, 60));
  EXPECT_EQ(navy[1], QRect(x, 5, 1, 60));
  EXPECT_EQ(canvas.Fills.back().Color, kBarNavy) << "the thin line is drawn last";
}

// Half-second splits shown without decimals: the offset line stands on the
// edge of the cells as drawn (from the splits as held), not where the shown
// splits would put it. 10 pixels per percent and per second; ring 1 runs
// the leading left 22.5 s, the through 37.5 s, the cross street 40 s.
TEST_F(TimingBarsTest, OffsetLineOnTheCellEdgeWithHalfSecondSplits) {
  Phasing(*params, 22.5f, 37.5f, 22.5f, 37.5f, 40);
  struct Row {
    const char* label;
    OffsetReferenceIndex reference;
    int decimals;
    bool atYellow;  // the edge is the start of the through's yellow, else of its green
  } rows[] = {
      {"start of the through, no decimals", BeginThrough, 0, false},
      {"start of the through's yellow, no decimals", EndGreen, 0, true},
      {"start of the through, one decimal", BeginThrough, 1, false},
      {"start of the through's yellow, one decimal", EndGreen, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Preferences().UnitsOfMeasure.SplitDecimalPlaces = uint8_t(row.decimals);
    for (float offset : {0.0f, 37.0f}) {
      params->TimingPlan[0].IntersectionWide.OffsetReference = row.reference;
      params->TimingPlan[0].IntersectionWide.Offset = offset;
      FillRecorder canvas;
      draw(canvas, QRect(10, 5, 1000, 60));
      // Ring 1's through is its second cell; its top row is at 5 + e.
      const int top = 5 + (60 - 2 * kArrowImageSize) / 3;
      const std::vector<QRect> lime = canvas.FillsIn(kBarLime, top), yellow = canvas.FillsIn(kBarYellow, top);
      ASSERT_EQ(lime.size(), 3u);
      ASSERT_EQ(yellow.size(), 3u);
      const int edge = row.atYellow ? yellow[1].left() : lime[1].left();
      std::vector<QRect> navy;
      for (const auto& f : canvas.Fills)
        if (f.Color == kBarNavy) navy.push_back(f.Rect);
      ASSERT_EQ(navy.size(), 2u);
      EXPECT_EQ(navy[1].left(), edge) << "offset " << offset;
    }
  }
}

// On an image: the colours where the cells say, and nothing outside the
// rectangle.
TEST_F(TimingBarsTest, RenderedBarsStayInTheirRectangle) {
  const QRect rect(10, 5, 333, 60);
  const QImage img = render(rect);
  EXPECT_EQ(img.pixelColor(150, 20), kBarLime);    // ring 1, right-bound through
  EXPECT_EQ(img.pixelColor(200, 20), kBarYellow);  // its yellow, 197..206
  EXPECT_EQ(img.pixelColor(208, 20), kBarRed);     // its all-red, 207..209
  EXPECT_EQ(img.pixelColor(300, 50), kBarLime);    // ring 2, cross street
  int outside = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (!rect.contains(x, y) && img.pixelColor(x, y) != QColor(Qt::white)) ++outside;
  EXPECT_EQ(outside, 0);
}

// An unused red cell (ring 2's artery is 10 % shorter) is plain grey: no
// yellow or red end, no picture, no text and no hot spot of its own.
TEST_F(TimingBarsTest, UnusedRedCellIsPlainGrey) {
  Phasing(*params, 10, 50, 10, 40, 40);
  FillRecorder canvas;
  const QRect rect(10, 5, 400, 60);  // 4 px per percent
  draw(canvas, rect);
  // Ring 2: right-bound left turn [10, 50), left-bound through [50, 210),
  // unused red [210, 250), cross street [250, 410).
  const std::vector<QRect> grey = canvas.FillsIn(ButtonFaceColor(), 39);
  ASSERT_EQ(grey.size(), 1u);
  EXPECT_EQ(grey[0], QRect(QPoint(210, 39), QPoint(249, 54)));
  for (const auto& f : canvas.Fills)
    if (f.Rect.top() == 39 && f.Color != ButtonFaceColor()) {
      EXPECT_FALSE(f.Rect.intersects(grey[0])) << "nothing else in the grey cell";
    }
  EXPECT_EQ(canvas.Count("DrawImage"), 6);
  EXPECT_EQ(canvas.Count("TextOut"), 6);
  for (const auto& op : canvas.Ops)
    if (op.Kind == "DrawImage" || op.Kind == "TextOut") {
      EXPECT_FALSE(grey[0].contains(op.Rect.topLeft()));
    }
  // The through before the idle time ends at a boundary; the idle cell has none.
  ASSERT_EQ(hotSpots.size(), 4u);
  const MovementHotSpotsRecord& h = hotSpots[3];
  EXPECT_EQ(h.Direction, DILeft);
  EXPECT_EQ(h.Movement, Through);
  EXPECT_EQ(h.Rect.Right, 210);
  for (const auto& s : hotSpots) EXPECT_FALSE(s.Rect.Left >= 210 && s.Rect.Right <= 250 && s.Rect.Top == 39);

  const QImage img = render(rect);
  EXPECT_EQ(img.pixelColor(230, 50), ButtonFaceColor());
}

// Split texts, the padlock of a fixed split and the arrow of a through with
// a permitted left turn.
TEST_F(TimingBarsTest, SplitTextsAndPadlocks) {
  Preferences().UnitsOfMeasure.SplitDecimalPlaces = 1;
  params->TimingPlan[0].ApproachData[DIRight].MovementData[Through].SplitFlexibility = SFFixedSeconds;
  FillRecorder canvas;
  draw(canvas, QRect(0, 0, 400, 60), kDualRingSplitTexts);
  const QString phi = QString(QChar(0x03D5));
  bool found = false;
  for (const auto& op : canvas.Ops)
    if (op.Kind == "TextOut" && op.Text == phi + "2  50.0 sec. (50.0%)") found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(canvas.Count("DrawImage"), 7) << "six arrows and one padlock";
}

// Damaged or odd timings draw nothing outside the rectangle and never hang;
// an unusable cycle or rectangle draws nothing at all.
TEST_F(TimingBarsTest, DegenerateSplitsDrawNothingWrong) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float r1Left, r1Thru, r2Left, r2Thru, cross;
    double cycle;
    QRect rect;
    bool drawsCells;
  } cases[] = {
      {"NaN split", 10, nan, 20, 40, 40, 100, QRect(10, 5, 400, 60), true},
      {"infinite split", 10, inf, 20, 40, 40, 100, QRect(10, 5, 400, 60), true},
      {"rings add to 150", 10, 100, 20, 90, 40, 100, QRect(10, 5, 400, 60), true},
      {"rings add to 70", 10, 20, 10, 20, 40, 100, QRect(10, 5, 400, 60), true},
      {"negative split", 10, -30, 20, 40, 40, 100, QRect(10, 5, 400, 60), true},
      {"all zero", 0, 0, 0, 0, 0, 100, QRect(10, 5, 400, 60), false},
      {"zero cycle", 10, 50, 20, 40, 40, 0, QRect(10, 5, 400, 60), false},
      {"NaN cycle", 10, 50, 20, 40, 40, std::nan(""), QRect(10, 5, 400, 60), false},
      {"empty rectangle", 10, 50, 20, 40, 40, 100, QRect(10, 5, 0, 60), false},
      {"rectangle lower than the rows", 10, 50, 20, 40, 40, 100, QRect(10, 5, 400, 20), false},
  };
  for (const Case& c : cases) {
    Phasing(*params, c.r1Left, c.r1Thru, c.r2Left, c.r2Thru, c.cross);
    FillRecorder canvas;
    hotSpots.assign(3, MovementHotSpotsRecord{});
    draw(canvas, c.rect, kDualRingSplitTexts, c.cycle);
    for (const auto& op : canvas.Ops)
      if (op.Kind != "TextOut") {
        EXPECT_TRUE(c.rect.contains(op.Rect)) << c.what << ": " << op.Kind;
      }
    for (const auto& h : hotSpots) {
      EXPECT_TRUE(h.Rect.Left <= h.Rect.Right && h.Rect.Top < h.Rect.Bottom) << c.what;
      EXPECT_TRUE(h.Rect.Left >= c.rect.left() && h.Rect.Right <= c.rect.left() + c.rect.width() &&
                  h.Rect.Top >= c.rect.top() && h.Rect.Bottom <= c.rect.top() + c.rect.height())
          << c.what << ": " << h.Rect;
    }
    EXPECT_EQ(canvas.Count("DrawImage") > 0, c.drawsCells) << c.what;
    if (!c.rect.isEmpty() && c.cycle > 0) continue;
    EXPECT_TRUE(canvas.Ops.empty()) << c.what;
    EXPECT_TRUE(hotSpots.empty()) << c.what;
    EXPECT_EQ(scale.LocalCycleLength, 0) << c.what;
  }
}

}  // namespace
