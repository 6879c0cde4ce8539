#pragma once
// What the screen shows of a widget, for tests that a repaint reached it.
#include <QImage>
#include <QPoint>
#include <QScreen>
#include <QWidget>

// The window's backing store as last painted, not a fresh rendering.
inline QImage ShownPixels(QWidget* w) {
  QWidget* top = w->window();
  const QPoint at = w->mapTo(top, QPoint(0, 0));
  return top->screen()
      ->grabWindow(top->winId(), at.x(), at.y(), w->width(), w->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// Pixels that differ; every pixel when the sizes differ.
inline int PixelsDiffering(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}
