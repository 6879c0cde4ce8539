#pragma once
// The drawing surface every diagram layer paints on: a small GDI-like canvas
// (pen position with move-to/line-to, text with a reference point, alignment
// and escapement, pen/brush/font records, clip, mapping) over whatever device
// is at hand. PainterCanvas draws through QPainter (QImage, widget, printer,
// PDF, SVG); the EMF writer and the tests' recorder implement the same
// interface. Coordinates are device pixels of the canvas, y downwards.
#include <cstdint>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTransform>
#include <QVector>

#include "appbase/NetworkRecords.h"

class QPainter;
class QPaintDevice;

// Device properties the drawing asks about (GDI's technology and object
// type questions).
struct CanvasDeviceFlags {
  bool Metafile = false;       // an enhanced-metafile recording
  bool RasterDisplay = false;  // screen-compatible raster (window or screen bitmap)
  bool WindowContext = false;  // the device is a window, not a memory bitmap
  bool Plotter = false;        // never true for a Qt device; settable for tests
  bool BitBlt = true;          // pixels can be copied within the device
  bool WideStyledLines = true;
};

enum class CanvasPenMode : uint8_t { Copy, Xor, NotXor };
enum class CanvasBrushStyle : uint8_t { Solid, Clear, Pattern };

struct CanvasPen {
  QColor Color = Qt::black;
  int Width = 1;
  Qt::PenStyle Style = Qt::SolidLine;
  CanvasPenMode Mode = CanvasPenMode::Copy;
  // Square ends cover the end points themselves (trip-log trajectories).
  Qt::PenCapStyle Cap = Qt::FlatCap;
};

struct CanvasBrush {
  QColor Color = Qt::white;
  CanvasBrushStyle Style = CanvasBrushStyle::Solid;
  // 8 x 8 monochrome pattern for CanvasBrushStyle::Pattern: set bits show the
  // background colour, clear bits the brush colour.
  uint8_t Pattern[8] = {};
};

// A font as the stored diagram records describe it.
struct CanvasFont {
  QString Name;
  int Size = 10;      // points; negative: pixels
  uint8_t Style = 0;  // set of TFontStyle
  QColor Color = Qt::black;
  int PixelsPerInch = 96;
  int Escapement = 0;  // tenths of a degree, counter-clockwise
};

// Reference-point alignment of text, as GDI's text-align flags.
enum class TextAlignH : uint8_t { Left, Right, Center };
enum class TextAlignV : uint8_t { Top, Baseline, Bottom };

// Pixel height of a font's em square on a device of the font's density.
int FontPixelSize(const CanvasFont& font);
// The QFont for a font record (family, pixel size, bold/italic/underline/strike-out).
QFont MakeQFont(const CanvasFont& font);
// Font of a stored record at a pixel density, in a colour.
CanvasFont FontFromRecord(const FontRecord& rec, int pixelsPerInch, QColor color);
// TColor (0x00BBGGRR) to QColor and back.
QColor ColorFromTColor(TColor c);
TColor TColorFromColor(const QColor& c);
inline QRect ToQRect(const TRect& r) { return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)); }

class Canvas {
 public:
  virtual ~Canvas() = default;

  // False when there is nothing to draw on (GDI: no device context).
  virtual bool HasDevice() const = 0;
  virtual CanvasDeviceFlags DeviceFlags() const = 0;
  virtual int LogicalDpiX() const = 0;
  virtual int LogicalDpiY() const = 0;
  // The device's size in pixels; empty when unknown.
  virtual QSize DeviceSize() const = 0;

  // State records; the next primitive uses them.
  CanvasPen Pen;
  CanvasBrush Brush;
  CanvasFont Font;
  TextAlignH AlignH = TextAlignH::Left;
  TextAlignV AlignV = TextAlignV::Top;
  bool TransparentBackground = false;  // text and styled lines leave the background
  QColor BackgroundColor = Qt::white;

  QPoint PenPos() const { return penPos_; }
  void MoveTo(int x, int y) { penPos_ = QPoint(x, y); }
  // A line with the pen from the pen position to (x, y), which becomes the pen position.
  void LineTo(int x, int y);

  // Outline with the pen, interior with the brush; right and bottom excluded.
  virtual void Rectangle(const QRect& r) = 0;
  // Interior only, with the brush.
  virtual void FillRect(const QRect& r) = 0;
  virtual void Polygon(const QVector<QPoint>& points) = 0;
  virtual void Polyline(const QVector<QPoint>& points) = 0;
  virtual void Ellipse(const QRect& r) = 0;
  // Text at a reference point with the alignment, escapement, font and
  // background mode of the canvas.
  virtual void TextOut(int x, int y, const QString& text) = 0;
  // An image through a transformation from image pixels to canvas pixels,
  // blended by its alpha.
  virtual void DrawImage(const QImage& image, const QTransform& toCanvas) = 0;
  void StretchDraw(const QRect& target, const QImage& image);

  // Text extent in pixels with the current font.
  virtual QSize TextExtent(const QString& text) = 0;
  int TextWidth(const QString& text) { return TextExtent(text).width(); }
  int TextHeight(const QString& text) { return TextExtent(text).height(); }
  virtual int FontAscent() = 0;
  virtual int FontDescent() = 0;

  // Clip to a rectangle in device pixels, whatever mapping is in force.
  virtual void SetClipRect(const QRect& r) = 0;
  virtual void ClearClip() = 0;
  // Anisotropic mapping: logical coordinates times (sx, sy). Reset restores
  // the identity ("text" mapping).
  virtual void SetMappingScale(double sx, double sy) = 0;
  virtual void ResetMapping() = 0;

 protected:
  virtual void DrawLine(const QPoint& from, const QPoint& to) = 0;

 private:
  QPoint penPos_;
};

// Canvas over a QPainter that is active on a device. The painter stays the
// caller's; the canvas changes its state while drawing.
class PainterCanvas : public Canvas {
 public:
  // painter may be null or inactive: the canvas then has no device.
  explicit PainterCanvas(QPainter* painter);

  bool HasDevice() const override;
  CanvasDeviceFlags DeviceFlags() const override;
  int LogicalDpiX() const override;
  int LogicalDpiY() const override;
  QSize DeviceSize() const override;
  // Tests set flags the Qt devices never have (plotter, no bit-blt).
  void OverrideDeviceFlags(const CanvasDeviceFlags& flags);
  // Off: every text measured and shaped anew and every rectangle filled, as
  // before the caches and the culling; the tests compare both pictures.
  void SetFastDrawing(bool on) { fastDrawing_ = on; }

  void Rectangle(const QRect& r) override;
  void FillRect(const QRect& r) override;
  void Polygon(const QVector<QPoint>& points) override;
  void Polyline(const QVector<QPoint>& points) override;
  void Ellipse(const QRect& r) override;
  void TextOut(int x, int y, const QString& text) override;
  void DrawImage(const QImage& image, const QTransform& toCanvas) override;
  QSize TextExtent(const QString& text) override;
  int FontAscent() override;
  int FontDescent() override;
  void SetClipRect(const QRect& r) override;
  void ClearClip() override;
  void SetMappingScale(double sx, double sy) override;
  void ResetMapping() override;

  QPainter* painter() const { return painter_; }

 protected:
  void DrawLine(const QPoint& from, const QPoint& to) override;

 private:
  void applyPen();
  void applyBrush();
  void applyFont();
  QPainter* painter_;
  QPaintDevice* device_;
  bool hasOverride_ = false;
  CanvasDeviceFlags override_;
  bool fastDrawing_ = true;
  bool rasterDevice_ = false;
  // The last pen, background and solid brush made, with what they were made from.
  QPen pen_;
  QColor penColor_;
  int penWidth_ = 0;
  Qt::PenStyle penStyle_ = Qt::NoPen;
  Qt::PenCapStyle penCap_ = Qt::FlatCap;
  bool hasPen_ = false;
  QBrush background_, solidBrush_;
  // The last pattern brush made, with what it was made from.
  QBrush patternBrush_;
  QColor patternColor_, patternBackground_;
  uint8_t patternBits_[8] = {};
  bool hasPatternBrush_ = false;
};

// Flags of a Qt paint device by its type.
CanvasDeviceFlags DeviceFlagsOf(const QPaintDevice* device);

// Reference point of text drawn with an alignment: the left end of its
// baseline, given the text width, ascent, descent and escapement.
QPointF TextBaselineOrigin(int x, int y, TextAlignH h, TextAlignV v, double width, double ascent, double descent,
                           int escapement);
