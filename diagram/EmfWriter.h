#pragma once
// A canvas that records an enhanced metafile (EMF) through libUEMF, so that a
// diagram exported as a picture opens in the programs that read EMF. The
// logical units are the pixels of a reference device of the given density
// (the screen the diagram is drawn for); the frame is stored in 0.01 mm.
#include <memory>

#include <QString>

#include "diagram/Canvas.h"

struct EmfRecorder;

class QIODevice;

class EmfWriter : public Canvas {
 public:
  // A picture of widthPx x heightPx reference pixels at (ppiX, ppiY) pixels
  // per inch, with a frame of frameWidth x frameHeight hundredths of a
  // millimetre. description holds the creator and the title, as the EMF
  // header keeps them.
  EmfWriter(int widthPx, int heightPx, int ppiX, int ppiY, int frameWidth, int frameHeight, const QString& creator,
            const QString& description);
  ~EmfWriter() override;
  EmfWriter(const EmfWriter&) = delete;
  EmfWriter& operator=(const EmfWriter&) = delete;

  // Ends the recording and writes the file (through a temporary file in the
  // same folder, so a failed write leaves any old file as it was). False with
  // a message when the picture cannot be recorded or written.
  bool SaveToFile(const QString& fileName, QString* error = nullptr);
  // Ends the recording and writes the picture to a device open for writing.
  bool SaveToDevice(QIODevice& out, QString* error = nullptr);

  bool HasDevice() const override;
  CanvasDeviceFlags DeviceFlags() const override;
  int LogicalDpiX() const override { return ppiX_; }
  int LogicalDpiY() const override { return ppiY_; }
  QSize DeviceSize() const override { return QSize(width_, height_); }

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

  // Records written so far (tests).
  int RecordCount() const;

 protected:
  void DrawLine(const QPoint& from, const QPoint& to) override;

 private:
  void selectPen(bool visible);
  void selectBrush(bool visible);
  void selectFont();
  void setBackground();
  void restoreUnclipped();
  std::unique_ptr<EmfRecorder> rec_;
  int width_, height_, ppiX_, ppiY_;
};
