#include "diagram/TimingLabels.h"
#include "diagram/LayerHelpers.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>

#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/MovementArrow.h"
#include "model/DiagramRoute.h"
#include "platform/Delphi.h"

namespace {

Canvas* g_measureCanvas = nullptr;

int fontLocationIndex(FontLocationIndex loc) { return std::clamp<int>(loc, 0, kFontLocationCount - 1); }

// The label's font on the canvas: the diagram font of its location, its own
// size when set, its escapement and colour.
void applyLabelFont(Canvas& canvas, const TDiagramRoute& route, const TTimingsLabels& label) {
  SetCharFontParameters(canvas, route, FontLocationIndex(fontLocationIndex(label.FontLocation)), label.InForeground);
  if (label.FontSize > 0) canvas.Font.Size = label.FontSize;
  canvas.Font.Escapement = label.Escapement;
  canvas.Font.Color = DiagramColor(label.InForeground ? label.FontColorSource : DABackground);
}

// The text's extent along its baseline from the reference point, by the
// horizontal alignment.
void textRun(int width, int textAlign, double& u0, double& u1) {
  u0 = 0;
  u1 = width;
  if ((textAlign & kTA_Center) == kTA_Center) {
    u0 = -width / 2.0;
    u1 = width / 2.0;
  } else if (TextAlignIsRight(textAlign)) {
    u0 = -width;
    u1 = 0;
  }
}

}  // namespace

QString BandArrowText(char16_t glyph) {
  if (glyph == kBandArrowLeft) return QString(QChar(0x2190));
  if (glyph == kBandArrowRight) return QString(QChar(0x2192));
  return QString();
}

bool TextAlignIsRight(int textAlign) { return (textAlign & kTA_Center) == kTA_Right; }

void ApplyTextAlign(Canvas& canvas, int textAlign) {
  switch (textAlign & kTA_Center) {
    case kTA_Right:
      canvas.AlignH = TextAlignH::Right;
      break;
    case kTA_Center:
      canvas.AlignH = TextAlignH::Center;
      break;
    default:
      canvas.AlignH = TextAlignH::Left;
      break;
  }
  switch (textAlign & kTA_Baseline) {
    case kTA_Baseline:
      canvas.AlignV = TextAlignV::Baseline;
      break;
    case kTA_Bottom:
      canvas.AlignV = TextAlignV::Bottom;
      break;
    default:
      canvas.AlignV = TextAlignV::Top;
      break;
  }
}

TTimingsLabels::TTimingsLabels(int xPixel, int phaseNo, const QString& text, int yPixel)
    : x(xPixel), y(yPixel), Text(text), ClipRegionRect(DrawState().LabelClipRect) {
  if (phaseNo > 0 && Preferences().LayoutParams.flag(LayoutParamRecord::ShowSplitPhaseNumbers))
    Text = Format(QString::fromUtf16(kPhasePrefixFormat), {phaseNo}) + Text;
}

int TTimingsLabels::Height(const TDiagramRoute& route) const {
  const int size = FontSize > 0 ? FontSize : route.CharacterFont[fontLocationIndex(FontLocation)].Size;
  return std::max(0, MulDiv(size, route.DrawingParameter.VPixelPerInch, 72));
}

int TTimingsLabels::Width(Canvas& canvas, const TDiagramRoute& route) const {
  const CanvasFont saved = canvas.Font;
  applyLabelFont(canvas, route, *this);
  canvas.Font.Escapement = 0;
  int w = canvas.TextWidth(PadlockImageState != piNone ? Text + QLatin1Char('W') : Text);
  if (MySplitArrow) w += std::max(0, DrawState().SplitArrowBoxSize);
  canvas.Font = saved;
  return w;
}

int TTimingsLabels::RunWidth(Canvas& canvas, const TDiagramRoute& route) const {
  int w = Width(canvas, route);
  const QString glyph = BandArrowText(BandArrow);
  if (!glyph.isEmpty()) {
    const CanvasFont saved = canvas.Font;
    applyLabelFont(canvas, route, *this);
    canvas.Font.Escapement = 0;
    w += canvas.TextWidth(glyph);
    canvas.Font = saved;
  }
  return w;
}

QRect TTimingsLabels::LayoutRect(Canvas& canvas, const TDiagramRoute& route) const {
  if (Escapement == 0) {
    const int w = Width(canvas, route);
    int left = x;
    if ((TextAlign & kTA_Center) == kTA_Center)
      left = x - w / 2;
    else if (TextAlignIsRight(TextAlign))
      left = x - w;
    return QRect(QPoint(left, Top(route)), QPoint(left + w - 1, Bottom(route) - 1));
  }
  const int w = RunWidth(canvas, route), h = Height(route);
  const LabelSpan span = RotatedLabelSpan(y, h, w, Escapement, TextAlign, Immobile);
  double u0 = 0, u1 = 0;
  textRun(w, TextAlign, u0, u1);
  const double a = Escapement / 10.0 * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
  double lo = INFINITY, hi = -INFINITY;
  for (double u : {u0, u1})
    for (double v : {-h / 2.0, h / 2.0}) {
      const double px = x + u * c + v * sn;
      lo = std::min(lo, px);
      hi = std::max(hi, px);
    }
  return QRect(QPoint(int(std::floor(lo)), span.top()), QPoint(int(std::ceil(hi)) - 1, span.bottom() - 1));
}

LabelSpan RotatedLabelSpan(int y, int height, int runWidth, int escapement, int textAlign, bool immobile) {
  LabelSpan s{y, height, immobile};
  if (escapement == 0) return s;
  double u0 = 0, u1 = 0;
  textRun(std::max(0, runWidth), textAlign, u0, u1);
  const double a = escapement / 10.0 * M_PI / 180.0;
  const double up0 = u0 * std::sin(a), up1 = u1 * std::sin(a);  // height above y at the run's ends
  s.height = int(std::lround(std::max(0, height) * std::fabs(std::cos(a))));
  s.rise = int(std::lround(std::max({0.0, up0, up1})));
  s.drop = int(std::lround(std::max({0.0, -up0, -up1})));
  return s;
}

bool CompareTimingsLabels(const TTimingsLabels& a, const TTimingsLabels& b) { return a.y > b.y; }

namespace {

// A run of movable labels [first, last] that still overlaps after the two
// passes (labels at one height overlap both neighbours and never move there,
// nor does an end label): when it fits between the immobile labels around
// it, it is stacked upwards from where it is, then pushed down from the
// immobile label above where the stack reached it. Labels that already
// clear their neighbours keep their place.
void separateRun(std::vector<LabelSpan>& spans, size_t first, size_t last) {
  const size_t n = spans.size();
  const bool floor = first > 0, ceiling = last + 1 < n;  // immobile neighbours
  bool overlaps = floor && spans[first].bottom() > spans[first - 1].top();
  overlaps = overlaps || (ceiling && spans[last + 1].bottom() > spans[last].top());
  for (size_t i = first; i < last && !overlaps; ++i) overlaps = spans[i].bottom() > spans[i + 1].top();
  if (!overlaps) return;
  if (floor && ceiling) {
    int64_t needed = 0;
    for (size_t i = first; i <= last; ++i) needed += spans[i].bottom() - spans[i].top();
    if (int64_t(spans[first - 1].top()) - spans[last + 1].bottom() < needed) return;  // no room: left as laid out
  }
  if (floor || first < last) {
    int64_t limit = floor ? spans[first - 1].top() : spans[first].bottom();
    for (size_t i = first; i <= last; ++i) {
      LabelSpan& s = spans[i];
      if (s.bottom() > limit) s.y -= int(s.bottom() - limit);
      limit = s.top();
    }
  }
  if (ceiling) {
    int64_t limit = spans[last + 1].bottom();
    for (size_t i = last + 1; i-- > first;) {
      LabelSpan& s = spans[i];
      if (s.top() < limit) s.y += int(limit - s.top());
      limit = s.bottom();
    }
  }
}

}  // namespace

void LayOutLabelSpans(std::vector<LabelSpan>& spans) {
  const size_t n = spans.size();
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < n; ++i) {
      LabelSpan& s = spans[i];
      if (s.immobile) continue;
      const int below = i > 0 ? s.bottom() - spans[i - 1].top() : 0;
      const int above = i + 1 < n ? spans[i + 1].bottom() - s.top() : 0;
      if (below > 0 && above < 0)
        s.y -= below;
      else if (below < 0 && above > 0)
        s.y += above;
    }
  for (size_t i = 0; i < n;) {
    if (spans[i].immobile) {
      ++i;
      continue;
    }
    size_t last = i;
    while (last + 1 < n && !spans[last + 1].immobile) ++last;
    separateRun(spans, i, last);
    i = last + 1;
  }
}

TTimingsLabels& AddTimingsLabel(TimingsLabelList& list, int xPixel, int phaseNo, const QString& text, int yPixel) {
  auto label = std::make_unique<TTimingsLabels>(xPixel, phaseNo, text, yPixel);
  TTimingsLabels& ref = *label;
  list.push_back(std::move(label));
  return ref;
}

namespace {

// The labels of a list in layout order (other kinds of label are dropped).
std::vector<TTimingsLabels*> sortedLabels(TimingsLabelList& list) {
  std::vector<TTimingsLabels*> labels;
  labels.reserve(list.size());
  for (auto& l : list)
    if (auto* t = dynamic_cast<TTimingsLabels*>(l.get())) labels.push_back(t);
  std::stable_sort(labels.begin(), labels.end(),
                   [](const TTimingsLabels* a, const TTimingsLabels* b) { return CompareTimingsLabels(*a, *b); });
  return labels;
}

// Text width in the label's font without a canvas: the font's own metrics.
int fontTextWidth(const TTimingsLabels& l, const TDiagramRoute& route, const QString& text) {
  CanvasFont f = FontFromRecord(route.CharacterFont[fontLocationIndex(l.FontLocation)],
                                route.DrawingParameter.VPixelPerInch, Qt::black);
  if (l.FontSize > 0) f.Size = l.FontSize;
  return int(std::ceil(QFontMetricsF(MakeQFont(f)).horizontalAdvance(text)));
}

// Rotated labels (band labels following their band) are measured along
// their run, on the canvas being drawn when there is one.
int rotatedRunWidth(const TTimingsLabels& l, const TDiagramRoute& route, Canvas* canvas) {
  if (canvas) return l.RunWidth(*canvas, route);
  int w = fontTextWidth(l, route, l.PadlockImageState != piNone ? l.Text + QLatin1Char('W') : l.Text);
  if (l.MySplitArrow) w += std::max(0, DrawState().SplitArrowBoxSize);
  const QString glyph = BandArrowText(l.BandArrow);
  if (!glyph.isEmpty()) w += fontTextWidth(l, route, glyph);
  return w;
}

void layOut(std::vector<TTimingsLabels*>& labels, const TDiagramRoute& route, Canvas* canvas) {
  std::vector<LabelSpan> spans;
  spans.reserve(labels.size());
  for (const TTimingsLabels* l : labels) {
    const int run = l->Escapement != 0 ? rotatedRunWidth(*l, route, canvas) : 0;
    spans.push_back(RotatedLabelSpan(l->y, l->Height(route), run, l->Escapement, l->TextAlign, l->Immobile));
  }
  LayOutLabelSpans(spans);
  for (size_t i = 0; i < labels.size(); ++i) labels[i]->y = spans[i].y;
}

// A movable, unrotated label that the edge of its clip would cut (a split
// label in the middle of a green running off the top of the frame) moves
// inside, whole; the movable labels below it (above it at the bottom edge)
// make room. A label wholly outside its clip stays out of sight. Labels are
// in layout order, lowest first; the text's extent is the canvas's font's.
void keepWholeInClip(Canvas& canvas, const TDiagramRoute& route, std::vector<TTimingsLabels*>& labels) {
  const CanvasFont saved = canvas.Font;
  auto movable = [](const TTimingsLabels* l) { return !l->Immobile && l->Escapement == 0; };
  const std::ptrdiff_t n = std::ptrdiff_t(labels.size());
  auto push = [&](std::ptrdiff_t from, int step) {  // step -1: the labels below, +1: those above
    for (std::ptrdiff_t i = from; i + step >= 0 && i + step < n; i += step) {
      const TTimingsLabels* moved = labels[size_t(i)];
      TTimingsLabels* next = labels[size_t(i + step)];
      if (!movable(next)) return;
      const int overlap =
          step < 0 ? moved->Bottom(route) - next->Top(route) : next->Bottom(route) - moved->Top(route);
      if (overlap <= 0) return;
      next->y += step < 0 ? overlap : -overlap;
    }
  };
  for (std::ptrdiff_t i = n - 1; i >= 0; --i) {
    TTimingsLabels* l = labels[size_t(i)];
    if (!movable(l) || l->ClipRegionRect.isNull()) continue;
    applyLabelFont(canvas, route, *l);
    const int ascent = canvas.FontAscent(), descent = canvas.FontDescent();
    int above = ascent, below = descent;  // of the text around y
    if ((l->TextAlign & kTA_Baseline) == kTA_Bottom)
      above = ascent + descent, below = 0;
    else if ((l->TextAlign & kTA_Baseline) != kTA_Baseline)
      above = 0, below = ascent + descent;
    // A split label's arrow stands on the reference line.
    if (l->MySplitArrow) above = std::max(above, DrawState().SplitArrowBoxSize);
    const QRect& clip = l->ClipRegionRect;
    if (above + below > clip.height()) continue;
    const int top = l->y - above, bottom = l->y + below;  // bottom: the row after the text
    if (top < clip.top() && bottom > clip.top()) {
      l->y += clip.top() - top;
      push(i, -1);
    } else if (bottom > clip.bottom() + 1 && top <= clip.bottom()) {
      l->y -= bottom - (clip.bottom() + 1);
      push(i, +1);
    }
  }
  canvas.Font = saved;
}

}  // namespace

void LayOutTimingsLabels(TimingsLabelList& list, const TDiagramRoute& route, Canvas* measure) {
  std::vector<TTimingsLabels*> labels = sortedLabels(list);
  layOut(labels, route, measure);
}

void DrawAllTimingsLabels(Canvas& canvas, TDiagramRoute& route, TimingsLabelList& list) {
  std::vector<TTimingsLabels*> labels = sortedLabels(list);
  layOut(labels, route, &canvas);
  keepWholeInClip(canvas, route, labels);

  const DrawingState& st = DrawState();
  const int box = std::max(0, st.SplitArrowBoxSize);
  canvas.Pen.Style = Qt::SolidLine;
  canvas.Brush.Style = CanvasBrushStyle::Clear;
  for (TTimingsLabels* l : labels) {
    if (l->ClipRegionRect.isNull())
      canvas.ClearClip();
    else
      canvas.SetClipRect(l->ClipRegionRect);
    applyLabelFont(canvas, route, *l);
    ApplyTextAlign(canvas, l->TextAlign);
    canvas.Brush.Color = Qt::white;
    canvas.Brush.Style = CanvasBrushStyle::Clear;
    canvas.TransparentBackground = true;

    int x = l->x;
    const int y = l->y;
    const bool right = TextAlignIsRight(l->TextAlign);
    if (l->MySplitArrow) {
      if (right) x -= box;
      if (l->MyOverlappingSplitArrow) l->MyOverlappingSplitArrow->DrawAppropriately(canvas, x, y - box);
      l->MySplitArrow->DrawAppropriately(canvas, x, y - box);
      if (!right) x += box;
    }
    canvas.MoveTo(x, y);
    if (l->PadlockImageState != piNone)
      TGraphicsDataModule::instance().TextOutAndPadlockImage(canvas, x, l->PadlockImageState, l->Text, y);
    else
      canvas.TextOut(x, y, l->Text);

    const QString glyph = BandArrowText(l->BandArrow);
    if (!glyph.isEmpty()) {
      // The glyph follows the text along its angle: after its end for left
      // alignment, before its start (the text's far end) for right alignment.
      const int w = canvas.TextWidth(l->Text);
      const double a = l->Escapement / 10.0 * M_PI / 180.0;
      const int sign = right ? -1 : 1;
      const int gx = x + int(std::lround(sign * w * std::cos(a)));
      const int gy = y - int(std::lround(sign * w * std::sin(a)));
      canvas.TextOut(gx, gy, glyph);
      canvas.MoveTo(gx, gy);
    }
  }
  canvas.Font.Escapement = 0;
  list.clear();
}

void SetLabelMeasureCanvas(Canvas* canvas) { g_measureCanvas = canvas; }

int TimingsLabelWidth(const ITimingsLabel& label) {
  const auto* l = dynamic_cast<const TTimingsLabels*>(&label);
  TDiagramRoute* route = DrawState().Route;
  if (!l || !route) return 0;
  if (g_measureCanvas) return l->Width(*g_measureCanvas, *route);
  // No canvas known: the font's own metrics.
  int w = fontTextWidth(*l, *route, l->PadlockImageState != piNone ? l->Text + QLatin1Char('W') : l->Text);
  if (l->MySplitArrow) w += std::max(0, DrawState().SplitArrowBoxSize);
  return w;
}
