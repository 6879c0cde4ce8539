/*
 * Keeps, stores and draws rich-text notes that lie on a diagram or on the network view. A note's
 * RTF is the source of its text; a laid-out document is built from it on first use and dropped
 * when the text is replaced. Positions are held as offsets from an origin that can move, so they
 * are turned into pixels for drawing and back into offsets after an edit. Both kinds of note are
 * painted by the same routine, which fills a pixel rectangle. Two document parts, registered by
 * InstallAnnotations, carry the notes through saving, loading and the splitting of a diagram. In
 * the list helpers a null route stands for the network's list.
 */
#include "network/Annotation.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "documents/DiagramFile.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/DocumentParts.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "network/NetworkGeometry.h"
#include "network/RichText.h"

namespace {

constexpr double kTwipsPerInch = 1440;
constexpr double kLayoutDpi = kAnnotationLayoutDpi;

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int roundEven(double v) { return int(std::nearbyint(v)); }

// TColor keeps red in its lowest byte, then green, then blue, so 0x0000FF is pure red.
QColor colorOf(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The height of the text drawn in a box `height` high. A line is drawn when
// its letters stand whole in the box, down to their baseline, as the in-place
// editor shows them; only the descent of the last line drawn may be cut, as
// the editor cuts it. Measured by its full height (ascent, descent and
// leading, in fractional pixels) a line the editor shows would be left out.
// A line whose baseline the box cuts is left out rather than drawn in half.
double wholeLinesHeight(QTextDocument& doc, double height) {
  // A baseline within a hair of the edge is inside.
  constexpr double kSlack = 1e-3;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    doc.documentLayout()->blockBoundingRect(b);  // lays the block out
    const QTextLayout* layout = b.layout();
    for (int i = 0; layout && i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const double top = layout->position().y() + line.y();
      // The top of the first line that fails may itself lie below the box, hence the minimum.
      if (top + line.ascent() > height + kSlack) return std::min(top, height);
    }
  }
  return height;
}

}  // namespace

// One pixel is enough because the image serves as a source of font metrics and is not painted on.
// QImage holds its density as whole dots per metre: 96 / 0.0254 = 3779.5 is stored as 3780.
std::unique_ptr<QImage> MakeAnnotationLayoutDevice() {
  auto device = std::make_unique<QImage>(1, 1, QImage::Format_ARGB32_Premultiplied);
  const int dotsPerMeter = int(std::lround(kLayoutDpi / 0.0254));
  device->setDotsPerMeterX(dotsPerMeter);
  device->setDotsPerMeterY(dotsPerMeter);
  return device;
}

// The document must measure its fonts on this device rather than on the screen, or line breaks
// would depend on the monitor. With no margin the text starts at the rectangle's edge, and a word
// wider than the note is broken instead of running out of it.
void PrepareAnnotationLayout(QTextDocument& doc, QPaintDevice* device) {
  doc.documentLayout()->setPaintDevice(device);
  doc.setDocumentMargin(0);
  // Starts from the document's own option so that its remaining settings survive.
  QTextOption option = doc.defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Rich text's default tab stop: every half inch.
  option.setTabStopDistance(kLayoutDpi / 2);
  doc.setDefaultTextOption(option);
}

// Rounds down, so 1440 twips give 96 and 1000 twips give 66. The minimum of 1 matters because Qt
// takes a negative text width as no width at all and would stop wrapping.
int AnnotationLayoutWidth(int32_t twips) {
  return std::max(1, int(std::floor(double(twips) * kLayoutDpi / kTwipsPerInch)));
}

int AnnotationLayoutWidthOfPixels(int pixels, double pixelsPerInch) {
  // Written as a negated comparison so that a NaN density is turned away along with zero and
  // negative ones.
  if (!(pixelsPerInch > 0)) return 1;
  return std::max(1, int(std::floor(pixels * kLayoutDpi / pixelsPerInch + 1e-6)));
}

// ---------------------------------------------------------------------------
// TBasicAnnotation

TBasicAnnotation::TBasicAnnotation() = default;
TBasicAnnotation::~TBasicAnnotation() = default;

// Dropping the document makes Document() build a new one on its next call. A reference obtained
// from Document() earlier is dangling after this; the layout device is kept.
void TBasicAnnotation::SetRtf(const QByteArray& rtf) {
  rtf_ = rtf;
  document_.reset();
}

// An empty selection counts as every plan, which also covers a note whose plan chunk was left out
// on saving because its set was empty. A value other than the two known ones hides the note.
bool TBasicAnnotation::IsVisibleInTimingPlan(int timPlan) const {
  if (AnnLocation.IsVisibleInPlan == ATPAll) return true;
  if (AnnLocation.IsVisibleInPlan != ATPSelected) return false;
  return MyApplicableTimingPlans.SelectedTimingPlans.empty() || MyApplicableTimingPlans.IncludesTimingPlan(timPlan);
}

// The three records must go out in rising subcategory order, since ReadFromStream ends the note at
// the first one that does not rise. The text header is written even for empty text, with size 0.
void TBasicAnnotation::SaveInStream(TStream& stream, uint8_t category) const {
  WriteStreamRecordHeader(stream, category, kAnnSubLocation, 1, sizeof AnnLocation);
  stream.WriteBuffer(&AnnLocation, sizeof AnnLocation);
  MyApplicableTimingPlans.SaveInStream(stream, category, kAnnSubPlans);
  WriteStreamRecordHeader(stream, category, kAnnSubText, 1, uint32_t(rtf_.size()));
  if (!rtf_.isEmpty()) stream.WriteBuffer(rtf_.constData(), rtf_.size());
}

void TBasicAnnotation::ReadFromStream(TStream& stream, int /*versionNum*/) {
  // Starts one below the first subcategory, so the first header may be any of the three. The
  // rising order also separates neighbouring notes: in the sequence 4, 6, 4, 5, 6 the second 4
  // does not exceed 6, so the first note ends there.
  int previous = kAnnSubLocation - 1;
  while (stream.Remaining() > 0) {
    const int64_t start = stream.Position();
    const TStreamRecordHeader h = ReadStreamRecordHeader(stream);
    const bool accepted = (h.RecordCategory == kStreamCategoryNetwork || h.RecordCategory == kStreamCategoryDiagram) &&
                          h.RecordSubCategory >= kAnnSubLocation && h.RecordSubCategory <= kAnnSubText &&
                          h.RecordSubCategory > previous;
    if (!accepted) {
      // The header has been consumed by now; the caller must find it unread to dispatch it.
      stream.SetPosition(start);
      return;
    }
    previous = h.RecordSubCategory;
    const int64_t bodyStart = stream.Position();
    // Checked before anything is allocated: a damaged length cannot claim more than the stream holds.
    CheckChunkBody(stream, h);
    switch (h.RecordSubCategory) {
      case kAnnSubLocation:
        // A record with no elements leaves the location as it was before the read.
        if (h.Count > 0) ReadChunkElement(stream, h, &AnnLocation, sizeof AnnLocation);
        break;
      case kAnnSubPlans:
        MyApplicableTimingPlans.ReadFromStream(stream, h);
        break;
      case kAnnSubText:
        // Keeps the first element's bytes alone; a count of 0 yields empty text.
        SetRtf(ReadChunkBody(stream, h).left(qsizetype(h.Count > 0 ? h.RecordSize : 0)));
        break;
      default:
        break;
    }
    // Moves on from the start of the body, whatever part of it the case above consumed, so the
    // next header is read from the right place.
    SkipToChunkEnd(stream, bodyStart, h);
  }
}

// The old layout holds just the first 18 bytes of the location: two coordinates, two sizes, and
// the visible and transparent flags. Background colour and timing plans are lost in this form, and
// the rest of the 36-byte block stays zero.
void TBasicAnnotation::SaveInOldStream(TStream& stream) const {
  char block[kAnnotationOldBlockSize] = {};
  std::memcpy(block, &AnnLocation, 18);
  block[18] = block[19] = 0;
  stream.WriteBuffer(block, sizeof block);
  const int32_t length = int32_t(rtf_.size());
  stream.WriteBuffer(&length, sizeof length);
  if (length > 0) stream.WriteBuffer(rtf_.constData(), length);
}

// The counterpart of SaveInOldStream. The location is copied after the length check, so a damaged
// length throws with the note unchanged.
void TBasicAnnotation::ReadFromOldStream(TStream& stream, int versionNum) {
  char block[kAnnotationOldBlockSize];
  stream.ReadBuffer(block, sizeof block);
  int32_t length = 0;
  stream.ReadBuffer(&length, sizeof length);
  if (length < 0 || length > stream.Remaining())
    throw EReadError("Damaged file: an annotation's text runs past its end");
  // The length has been checked against the remaining bytes, so the allocation cannot exceed what
  // the stream holds.
  QByteArray rtf(length, Qt::Uninitialized);
  stream.ReadBuffer(rtf.data(), length);
  std::memcpy(&AnnLocation, block, 18);
  // The block carries no values for these fields, so they get fixed ones: shown in every plan, on
  // white.
  AnnLocation.IsVisibleInPlan = ATPAll;
  AnnLocation.Reserved1 = 0;
  AnnLocation.BackgroundColor = 0xFFFFFF;
  // Up to version 12 the transparency byte is disregarded and the note is opaque.
  if (versionNum <= 12) AnnLocation.IsTransparent = 0;
  SetRtf(rtf);
}

// Builds the document on demand, which is why a const method changes mutable members. The device
// comes first because the layout refers to it, and it is reused for later documents. The reference
// holds until the next SetRtf.
QTextDocument& TBasicAnnotation::Document() const {
  if (!document_) {
    if (!layoutDevice_) layoutDevice_ = MakeAnnotationLayoutDevice();
    document_ = std::make_unique<QTextDocument>();
    ReadRtfIntoDocument(rtf_, *document_);
    PrepareAnnotationLayout(*document_, layoutDevice_.get());
  }
  return *document_;
}

void TBasicAnnotation::DrawInRect(Canvas& canvas, const QRect& rect, double pixelsPerInchX, double pixelsPerInchY,
                                  double mappingX, double mappingY) const {
  // These tests protect the divisions and the image allocation further down. The area limit is 64
  // << 20 pixels, so 8192 by 8192 still passes; at four bytes a pixel that is 256 MB. The product
  // is formed in 64 bits because it could overflow an int.
  if (rect.width() <= 0 || rect.height() <= 0 || pixelsPerInchX <= 0 || pixelsPerInchY <= 0) return;
  // A note larger than any page is damaged, not drawn.
  if (qint64(rect.width()) * rect.height() > qint64(64) << 20) return;
  QTextDocument& doc = Document();
  // Factors from layout units to device pixels: at 192 pixels per inch a layout made for 96 is
  // doubled.
  const double sx = pixelsPerInchX / kLayoutDpi, sy = pixelsPerInchY / kLayoutDpi;
  // The width comes from the stored twips and not from the rectangle, whose rounding to pixels
  // could move a line break.
  doc.setTextWidth(AnnotationLayoutWidth(AnnLocation.Width));
  if (mappingX <= 0 || mappingY <= 0) return;
  // In layout units, hence the divisions. It has to follow setTextWidth, because which lines fit
  // depends on how the text wraps.
  const QRectF text(0, 0, rect.width() / sx, wholeLinesHeight(doc, rect.height() / sy));
  // Undoes the canvas's mapping: the rectangle is in device pixels.
  const QTransform toCanvas(1 / mappingX, 0, 0, 1 / mappingY, rect.left() / mappingX, rect.top() / mappingY);

  // A printer, PDF or recorded picture takes the text as text (sharp, and
  // searchable in a PDF); a picture of pixels takes it as an image.
  auto* painterCanvas = dynamic_cast<PainterCanvas*>(&canvas);
  // Stays null for another kind of canvas or one without a device, which leads to the image path
  // below.
  QPainter* painter = painterCanvas && painterCanvas->HasDevice() ? painterCanvas->painter() : nullptr;
  if (painter && painter->paintEngine() && painter->paintEngine()->type() != QPaintEngine::Raster) {
    // The transform and the clip set here belong to this note alone; restore gives the caller its
    // painter back.
    painter->save();
    // Combined with the painter's present transform, not put in its place, so the caller's own
    // mapping still applies.
    painter->setTransform(toCanvas, true);
    const QRectF box(0, 0, rect.width(), rect.height());
    if (!AnnLocation.IsTransparent) painter->fillRect(box, colorOf(AnnLocation.BackgroundColor));
    // The box is in device pixels, so the fill and the clip must come before the scale to layout
    // units. Intersecting keeps a clip the caller has set.
    painter->setClipRect(box, Qt::IntersectClip);
    painter->scale(sx, sy);
    doc.drawContents(painter, text);
    painter->restore();
    return;
  }

  QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(AnnLocation.IsTransparent ? QColor(Qt::transparent) : colorOf(AnnLocation.BackgroundColor));
  {
    // The inner block ends the painter before the finished image is handed to the canvas.
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(sx, sy);
    doc.drawContents(&p, text);
  }
  canvas.DrawImage(image, toCanvas);
}

// ---------------------------------------------------------------------------
// TDiagramAnnotation

TDiagramAnnotation::TDiagramAnnotation(double hCoord, double vCoord, TDiagramRoute* artFrame) : ArtFrame(artFrame) {
  // Stores the offset from D0, so an absolute 500 feet with D0 at 300 becomes 200, and
  // GetDistanceFromLeftMargin adds the 300 back. Without a frame the value is stored as given.
  AnnLocation.HorzCoord = float(hCoord - (artFrame ? D0(*artFrame) : 0));
  AnnLocation.VertCoord = float(vCoord);
}

// With the first intersection at 1000 feet, 2 inches of label room and a scale of 200 feet per
// inch, D0 is 1000 - 400 = 600. It is 0 for a diagram without a first intersection.
double TDiagramAnnotation::D0(const TDiagramRoute& route) {
  const IntersectionLink* first = route.FirstIntersect[0];
  if (!first || !first->IntersectionParameters) return 0;
  const double inches = DiagramScales().HorizontalTextSpace(route);
  return first->IntersectionParameters->Static.IntersectionWide.Distance - inches * route.DiagramStatic.HScale;
}

double TDiagramAnnotation::GetDistanceFromLeftMargin() const {
  return AnnLocation.HorzCoord + (ArtFrame ? D0(*ArtFrame) : 0);
}

// Seconds grow upwards and pixels downwards, so the height in seconds is taken off the frame's
// bottom. Sizes follow the pixel density, not the scales: 1440 twips are 96 pixels at 96 per inch.
// Without a frame the empty rectangle makes DrawInRect do nothing.
QRect TDiagramAnnotation::GetBoundingRect() const {
  if (!ArtFrame) return {};
  const DrawingParameterRecord& p = ArtFrame->DrawingParameter;
  const int left = roundEven(GetDistanceFromLeftMargin() * p.PixelPerFoot) + p.GraphFrame.Left;
  const int top = p.TimeSpaceFrame.Bottom - roundEven(AnnLocation.VertCoord * p.PixelPerSecond);
  const int width = roundEven(AnnLocation.Width * double(p.HPixelPerInch) / kTwipsPerInch);
  const int height = roundEven(AnnLocation.Height * double(p.VPixelPerInch) / kTwipsPerInch);
  return QRect(left, top, width, height);
}

// Inverts GetBoundingRect and must change together with it. A value whose scale is not positive
// keeps its old setting, as the division would be meaningless.
void TDiagramAnnotation::OnEndEdit(const QRect& clientRect) {
  if (!ArtFrame) return;
  const DrawingParameterRecord& p = ArtFrame->DrawingParameter;
  if (p.PixelPerFoot > 0)
    AnnLocation.HorzCoord = float((clientRect.left() - p.GraphFrame.Left) / p.PixelPerFoot - D0(*ArtFrame));
  if (p.PixelPerSecond > 0)
    AnnLocation.VertCoord = float((p.TimeSpaceFrame.Bottom - clientRect.top()) / p.PixelPerSecond);
  if (p.HPixelPerInch > 0) AnnLocation.Width = roundEven(clientRect.width() * kTwipsPerInch / p.HPixelPerInch);
  if (p.VPixelPerInch > 0) AnnLocation.Height = roundEven(clientRect.height() * kTwipsPerInch / p.VPixelPerInch);
}

void TDiagramAnnotation::Draw(Canvas& canvas, int timPlan) const {
  if (!AnnLocation.IsVisible || Editing || !ArtFrame || !IsVisibleInTimingPlan(timPlan)) return;
  const DrawingParameterRecord& p = ArtFrame->DrawingParameter;
  // The drawing layer maps the canvas's own density to the drawing's.
  const double mx = double(p.HPixelPerInch) / std::max(1, canvas.LogicalDpiX());
  // A drawing at 600 pixels per inch on a canvas of 96 gives a mapping of 6.25, which DrawInRect
  // divides out again. The lower bound of 1 avoids dividing by zero.
  const double my = double(p.VPixelPerInch) / std::max(1, canvas.LogicalDpiY());
  DrawInRect(canvas, GetBoundingRect(), p.HPixelPerInch, p.VPixelPerInch, mx, my);
}

// ---------------------------------------------------------------------------
// TNetworkAnnotation

void NetworkCentroid(double& x, double& y) {
  x = y = 0;
  double sumX = 0, sumY = 0;
  int count = 0;
  // One intersection can have an instance in several diagrams; without this set it would weigh
  // more than once in the mean.
  std::set<const IntersectionLink*> seen;
  for (int k = 0; k < Diagrams().Count(); ++k)
    for (const IntersectionLink* n = Diagrams().At(k)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      if (seen.count(n)) continue;
      // Marks the whole ring, ending at a null link or on coming back to an instance already in
      // the set.
      for (const IntersectionLink* m = n; m && seen.insert(m).second; m = m->NextLinkedIntPtr[LTEverything]) {
      }
      // Tested after the ring is marked, so the other instances of an unplaced intersection are
      // passed over too.
      if (!IsPlaced(n)) continue;
      const auto& wide = n->IntersectionParameters->Static.IntersectionWide;
      sumX += wide.XNtwrk;
      sumY += wide.YNtwrk;
      ++count;
    }
  if (count > 0) x = sumX / count, y = sumY / count;
}

TNetworkAnnotation::TNetworkAnnotation(double xFeet, double yFeet) {
  // The centroid is worked out afresh on each call, so it reflects the intersections as they are
  // now; stored offsets therefore move with it when an intersection is added or shifted.
  double cx, cy;
  NetworkCentroid(cx, cy);
  AnnLocation.HorzCoord = float(xFeet - cx);
  AnnLocation.VertCoord = float(yFeet - cy);
  AnnLocation.IsTransparent = 1;
}

// The position follows the view's scale, but the size depends on the density alone, so a note does
// not grow when the view is zoomed in.
QRect TNetworkAnnotation::GetBoundingRect(const NetworkViewGeometry& g, int pixelsPerInchX, int pixelsPerInchY) const {
  double cx, cy;
  NetworkCentroid(cx, cy);
  const QPoint topLeft = g.FeetToPixels(cx + AnnLocation.HorzCoord, cy + AnnLocation.VertCoord);
  return QRect(topLeft, QSize(roundEven(AnnLocation.Width * pixelsPerInchX / kTwipsPerInch),
                              roundEven(AnnLocation.Height * pixelsPerInchY / kTwipsPerInch)));
}

// Inverts GetBoundingRect. Position and size are guarded separately, so a view without a scale
// still accepts a new size.
void TNetworkAnnotation::OnEndEdit(const QRect& clientRect, const NetworkViewGeometry& g, int pixelsPerInchX,
                                   int pixelsPerInchY) {
  double cx, cy, x = 0, y = 0;
  NetworkCentroid(cx, cy);
  if (g.Scale > 0) {
    g.PixelsToFeet(clientRect.left(), clientRect.top(), x, y);
    AnnLocation.HorzCoord = float(x - cx);
    AnnLocation.VertCoord = float(y - cy);
  }
  if (pixelsPerInchX > 0) AnnLocation.Width = roundEven(clientRect.width() * kTwipsPerInch / pixelsPerInchX);
  if (pixelsPerInchY > 0) AnnLocation.Height = roundEven(clientRect.height() * kTwipsPerInch / pixelsPerInchY);
}

void TNetworkAnnotation::Draw(Canvas& canvas, const NetworkViewGeometry& g, int timPlan) const {
  if (!AnnLocation.IsVisible || Editing || g.Scale <= 0 || !IsVisibleInTimingPlan(timPlan)) return;
  // The same densities serve the rectangle and the drawing; the mapping keeps its default of 1, so
  // canvas units count as device pixels here.
  const int dx = std::max(1, canvas.LogicalDpiX()), dy = std::max(1, canvas.LogicalDpiY());
  DrawInRect(canvas, GetBoundingRect(g, dx, dy), dx, dy);
}

// ---------------------------------------------------------------------------
// Lists

std::vector<std::unique_ptr<TNetworkAnnotation>>& NetworkAnnotations() {
  // Built on the first call, so the list exists whenever it is asked for.
  static std::vector<std::unique_ptr<TNetworkAnnotation>> list;
  return list;
}

// Freeing the list does not mark the document changed: it is emptied by new
// documents and replacing reads, which set the flag themselves.
void ClearNetworkAnnotationList() { NetworkAnnotations().clear(); }

// The index is a position in the whole list. An entry of another drawable kind also gives null, so
// a valid index is no promise of a result.
TDiagramAnnotation* DiagramAnnotationAt(TDiagramRoute& route, int index) {
  if (index < 0 || index >= int(route.AnnotationList.size())) return nullptr;
  return dynamic_cast<TDiagramAnnotation*>(route.AnnotationList[size_t(index)].get());
}

int DiagramAnnotationCount(const TDiagramRoute& route) { return int(route.AnnotationList.size()); }

int IndexOfAnnotation(const TDiagramRoute* route, const TBasicAnnotation* annotation) {
  if (route) {
    for (size_t k = 0; k < route->AnnotationList.size(); ++k)
      if (dynamic_cast<const TBasicAnnotation*>(route->AnnotationList[k].get()) == annotation) return int(k);
    return -1;
  }
  auto& list = NetworkAnnotations();
  for (size_t k = 0; k < list.size(); ++k)
    if (list[k].get() == annotation) return int(k);
  return -1;
}

// Erasing the owning pointer destroys the note, so the caller's pointer must not be used
// afterwards. A note that is not in the list is left alone.
void RemoveAnnotation(TDiagramRoute* route, const TBasicAnnotation* annotation) {
  const int index = IndexOfAnnotation(route, annotation);
  if (index < 0) return;
  if (route)
    route->AnnotationList.erase(route->AnnotationList.begin() + index);
  else
    NetworkAnnotations().erase(NetworkAnnotations().begin() + index);
}

void DrawNetworkAnnotations(Canvas& canvas, const NetworkViewGeometry& g) {
  const int plan = Doc().currentTimingPlanIndex();
  // Painted in list order, so a later note covers an earlier one where they overlap.
  for (const auto& a : NetworkAnnotations()) a->Draw(canvas, g, plan);
}

// ---------------------------------------------------------------------------
// Seams

namespace {

// The pointers are borrowed from the owning lists and hold until a note is removed. Entries of
// another drawable kind are left out.
std::vector<TBasicAnnotation*> annotationsOf(TDiagramRoute* route) {
  std::vector<TBasicAnnotation*> list;
  if (route) {
    for (auto& a : route->AnnotationList)
      if (auto* b = dynamic_cast<TBasicAnnotation*>(a.get())) list.push_back(b);
  } else {
    for (auto& a : NetworkAnnotations()) list.push_back(a.get());
  }
  return list;
}

// Points at the sets inside the notes, so a change made through the result reaches the notes
// themselves.
std::vector<TApplicableTimingPlans*> planSetsOf(TDiagramRoute* route) {
  std::vector<TApplicableTimingPlans*> sets;
  for (TBasicAnnotation* a : annotationsOf(route)) sets.push_back(&a->MyApplicableTimingPlans);
  return sets;
}

// One annotation's chunks: its location, plans and text.
bool isAnnotationChunk(uint8_t category, uint8_t subCategory) {
  if (category == kStreamCategoryNetwork)
    return subCategory >= kNetSubAnnotationLocation && subCategory <= kNetSubAnnotationText;
  if (category == kStreamCategoryDiagram)
    return subCategory >= kDgmSubAnnotationLocation && subCategory <= kDgmSubAnnotationText;
  return false;
}

// The network's notes: chunks of the network group; a timing-plan merge
// leaves them the document's. The older files do not hold them.
class NetworkAnnotationPart : public IDocumentPart {
 public:
  DocumentPartPlace Place() const override { return DocumentPartPlace::NetworkGroup; }
  bool ReadsChunk(uint8_t category, uint8_t subCategory) const override {
    // isAnnotationChunk accepts both groups, so the category has to be tested here as well.
    return category == kStreamCategoryNetwork && isAnnotationChunk(category, subCategory);
  }
  void Clear() override { ClearNetworkAnnotationList(); }
  // This part answers for a null route and the diagram part for a real one, so no set is reported
  // twice.
  std::vector<TApplicableTimingPlans*> PlanSets(TDiagramRoute* route) override {
    return route ? std::vector<TApplicableTimingPlans*>{} : planSetsOf(nullptr);
  }
  void SaveInStream(TStream& s, TDiagramRoute* route) override {
    if (!route)
      for (const auto& a : NetworkAnnotations()) a->SaveInStream(s, kStreamCategoryNetwork);
  }
  void ReadFromStream(TStream& s, int version, int, TDiagramRoute*) override {
    // Reads a single note, with the stream standing on its first header. The note joins the list
    // after the read has succeeded; an exception on the way frees it and leaves the list
    // unchanged.
    auto a = std::make_unique<TNetworkAnnotation>();
    a->ReadFromStream(s, version);
    NetworkAnnotations().push_back(std::move(a));
  }
  void SaveInOldStream(TStream&, TDiagramRoute*) override {}
  void ReadFromOldStream(TStream&, int, int, TDiagramRoute*) override {}
};

// The diagrams' notes: chunks of each diagram group, and in the older files
// a counted section after each diagram record. They go with their diagram.
class DiagramAnnotationPart : public IDocumentPart {
 public:
  DocumentPartPlace Place() const override { return DocumentPartPlace::DiagramGroup; }
  bool ReadsChunk(uint8_t category, uint8_t subCategory) const override {
    return category == kStreamCategoryDiagram && isAnnotationChunk(category, subCategory);
  }
  void Clear() override {}
  std::vector<TApplicableTimingPlans*> PlanSets(TDiagramRoute* route) override {
    return route ? planSetsOf(route) : std::vector<TApplicableTimingPlans*>{};
  }
  void SplitDiagram(TDiagramRoute& from, TDiagramRoute& to, double distance) override {
    auto& list = from.AnnotationList;
    for (auto it = list.begin(); it != list.end();) {
      auto* a = dynamic_cast<TDiagramAnnotation*>(it->get());
      // The stored offset is compared, strictly: for a distance of 1000, notes at 400 and 1000
      // stay and one at 1500 moves over and becomes 500.
      if (a && a->AnnLocation.HorzCoord > distance) {
        a->AnnLocation.HorzCoord = float(a->AnnLocation.HorzCoord - distance);
        // Drawing and measuring go through ArtFrame, so it must name the new owner.
        a->ArtFrame = &to;
        to.AnnotationList.push_back(std::move(*it));
        // The pointer has been moved out, so this removes an empty entry; erase returns the next
        // one, which is why the loop header does not advance.
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
  void SaveInStream(TStream& s, TDiagramRoute* route) override {
    if (route)
      for (TBasicAnnotation* a : annotationsOf(route)) a->SaveInStream(s, kStreamCategoryDiagram);
  }
  void ReadFromStream(TStream& s, int version, int, TDiagramRoute* route) override {
    if (!route) return;
    auto a = std::make_unique<TDiagramAnnotation>(0, 0, route);
    // The constructor has turned 0 into minus D0. Restoring the defaults keeps that offset out of
    // a note that has no location record.
    a->AnnLocation = TAnnotationLocation();
    a->ReadFromStream(s, version);
    route->AnnotationList.push_back(std::move(a));
  }
  void SaveInOldStream(TStream& s, TDiagramRoute* route) override {
    if (!route) return;
    const std::vector<TBasicAnnotation*> list = annotationsOf(route);
    // The count is stored in 16 bits. Throwing before anything is written avoids a count that
    // wraps round, such as 65536 saved as 0.
    if (list.size() > 0xFFFF) throw EWriteError("Too many annotations for one diagram");
    const uint16_t count = uint16_t(list.size());
    s.WriteBuffer(&count, sizeof count);
    for (TBasicAnnotation* a : list) a->SaveInOldStream(s);
  }
  void ReadFromOldStream(TStream& s, int version, int, TDiagramRoute* route) override {
    if (!route) return;
    auto a = std::make_unique<TDiagramAnnotation>(0, 0, route);
    // Sets the whole location, so no reset is needed first. The section's count is not read here:
    // the stream must already stand on the note's block.
    a->ReadFromOldStream(s, version);
    route->AnnotationList.push_back(std::move(a));
  }
};

}  // namespace

IDocumentPart& NetworkAnnotationsPart() {
  static NetworkAnnotationPart part;
  return part;
}

IDocumentPart& DiagramAnnotationsPart() {
  static DiagramAnnotationPart part;
  return part;
}

void InstallAnnotations() {
  DocumentParts().Register(NetworkAnnotationsPart());
  DocumentParts().Register(DiagramAnnotationsPart());
}
