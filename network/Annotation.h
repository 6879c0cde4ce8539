#pragma once
// Annotations: free rich-text notes on a diagram (TDiagramAnnotation, one
// list per diagram, TDiagramRoute::AnnotationList) or on the network view
// (TNetworkAnnotation, NetworkAnnotations()). Each holds its text as RTF
// (network/RichText.h), a position and size, a background, a visibility flag
// and the timing plans in which it shows.
//
// A diagram annotation is stored relative to the diagram's D0 (the first
// intersection's distance less the label room), so it keeps its place beside
// the first intersection when distances or scales change; a network
// annotation relative to the centroid of the placed intersections.
//
// They are drawn on any canvas, a window or not (prints and pictures of a
// diagram whose window is closed show them too), and edited in place by the
// windows (shell/AnnotationEditing.h).
#include <QByteArray>
#include <QRect>
#include <cstdint>
#include <memory>
#include <vector>

#include "appbase/NetworkRecords.h"
#include "diagram/DrawableAnnotation.h"
#include "model/ApplicableTimingPlans.h"
#include "model/DiagramRoute.h"

class Canvas;
class QImage;
class QPaintDevice;
class QTextDocument;
struct NetworkViewGeometry;
class IDocumentPart;

enum TAnnotationTimingPlanIndex : uint8_t { ATPAll = 0, ATPSelected = 1 };

#pragma pack(push, 1)
struct TAnnotationLocation {
  float HorzCoord = 0;   // diagram: feet from D0; network: feet east of the centroid
  float VertCoord = 0;   // diagram: seconds above the frame's bottom; network: feet north of the centroid
  int32_t Width = 1440;  // twips
  int32_t Height = 720;
  uint8_t IsVisible = 1;
  uint8_t IsTransparent = 0;
  uint8_t IsVisibleInPlan = ATPAll;
  uint8_t Reserved1 = 0;
  TColor BackgroundColor = 0xFFFFFF;
};
#pragma pack(pop)
static_assert(sizeof(TAnnotationLocation) == 24);
static_assert(offsetof(TAnnotationLocation, IsVisible) == 16);
static_assert(offsetof(TAnnotationLocation, BackgroundColor) == 20);

// Chunk subcategories of one annotation (category 1 network, 4 diagram).
enum : uint8_t { kAnnSubLocation = 4, kAnnSubPlans = 5, kAnnSubText = 6 };
inline constexpr int kAnnotationOldBlockSize = 36;

// A note's text is laid out alike wherever it shows: on a device of this
// density, a whole number of its pixels wide, with the same tab stops; each
// picture (a zoomed window, paper, the in-place editor) scales that one
// layout to its own density, so every line breaks at the same word.
inline constexpr double kAnnotationLayoutDpi = 96;
std::unique_ptr<QImage> MakeAnnotationLayoutDevice();
// Lays doc out on device (which must outlive doc's layout) with the notes'
// margin and tab stops.
void PrepareAnnotationLayout(QTextDocument& doc, QPaintDevice* device);
// The layout width of a note `twips` wide (whatever the zoom), and of a text
// area `pixels` wide at pixelsPerInch (an editor being sized).
int AnnotationLayoutWidth(int32_t twips);
int AnnotationLayoutWidthOfPixels(int pixels, double pixelsPerInch);

class TBasicAnnotation {
 public:
  TBasicAnnotation();
  virtual ~TBasicAnnotation();
  TBasicAnnotation(const TBasicAnnotation&) = delete;
  TBasicAnnotation& operator=(const TBasicAnnotation&) = delete;

  TAnnotationLocation AnnLocation;
  TApplicableTimingPlans MyApplicableTimingPlans;
  // While the in-place editor shows the annotation, drawing leaves it out.
  bool Editing = false;

  const QByteArray& Rtf() const { return rtf_; }
  void SetRtf(const QByteArray& rtf);

  bool IsVisibleInTimingPlan(int timPlan) const;

  // Chunk form: location (4), plans (5, nothing for an empty set), text (6).
  void SaveInStream(TStream& stream, uint8_t category) const;
  // Reads the chunks of one annotation from the position: subcategories 4 to
  // 6, strictly increasing, of category 1 or 4; stops at the first other
  // header with the stream back on it.
  void ReadFromStream(TStream& stream, int versionNum);
  // Diagram files of versions 12 and 13.
  void SaveInOldStream(TStream& stream) const;
  void ReadFromOldStream(TStream& stream, int versionNum);

  // The text laid out (kept until the text changes), at a fixed density.
  QTextDocument& Document() const;
  // Draws background and text into rect (device pixels) at the given pixels
  // per inch, on a canvas whose logical coordinates are mapped by (mappingX,
  // mappingY) to device pixels.
  void DrawInRect(Canvas& canvas, const QRect& rect, double pixelsPerInchX, double pixelsPerInchY, double mappingX = 1,
                  double mappingY = 1) const;

 private:
  QByteArray rtf_;
  // The device the text is laid out on. The document's layout keeps using it
  // after a drawing (a long text is laid out in steps from a timer), so it
  // lives as long as the annotation and is declared before the document,
  // which goes first.
  mutable std::unique_ptr<QImage> layoutDevice_;
  mutable std::unique_ptr<QTextDocument> document_;
};

class TDiagramAnnotation : public TBasicAnnotation, public IDrawableAnnotation {
 public:
  // feet from the diagram's left margin (absolute), seconds above the frame's bottom.
  TDiagramAnnotation(double hCoord, double vCoord, TDiagramRoute* artFrame);
  TDiagramRoute* ArtFrame;

  // Feet from the left margin at which the stored position is measured.
  static double D0(const TDiagramRoute& route);
  double GetDistanceFromLeftMargin() const;
  // In pixels of the diagram's drawing parameters.
  QRect GetBoundingRect() const;
  // The editor's client rectangle (same pixels) becomes the position and size.
  void OnEndEdit(const QRect& clientRect);
  void Draw(Canvas& canvas, int timPlan) const override;
};

class TNetworkAnnotation : public TBasicAnnotation {
 public:
  // Network feet (absolute); a new network annotation is transparent.
  TNetworkAnnotation(double xFeet, double yFeet);
  TNetworkAnnotation() = default;

  QRect GetBoundingRect(const NetworkViewGeometry& g, int pixelsPerInchX, int pixelsPerInchY) const;
  void OnEndEdit(const QRect& clientRect, const NetworkViewGeometry& g, int pixelsPerInchX, int pixelsPerInchY);
  void Draw(Canvas& canvas, const NetworkViewGeometry& g, int timPlan) const;
};

// Mean network position of the placed intersections, each ring of linked
// instances once; (0, 0) without any.
void NetworkCentroid(double& x, double& y);

// The document's network annotations (owned).
std::vector<std::unique_ptr<TNetworkAnnotation>>& NetworkAnnotations();
void ClearNetworkAnnotationList();
// The diagram's annotation at index; null outside the list.
TDiagramAnnotation* DiagramAnnotationAt(TDiagramRoute& route, int index);
int DiagramAnnotationCount(const TDiagramRoute& route);
// Index of the annotation in its list; -1 when absent.
int IndexOfAnnotation(const TDiagramRoute* route, const TBasicAnnotation* annotation);
// Removes the annotation from its list and frees it.
void RemoveAnnotation(TDiagramRoute* route, const TBasicAnnotation* annotation);

// Draws the network annotations visible in the current plan.
void DrawNetworkAnnotations(Canvas& canvas, const NetworkViewGeometry& g);

// The network's and the diagrams' annotations as parts of the document
// (model/DocumentParts.h).
IDocumentPart& NetworkAnnotationsPart();
IDocumentPart& DiagramAnnotationsPart();
// Registers both parts and fills the drawing layer's annotation slot.
void InstallAnnotations();
