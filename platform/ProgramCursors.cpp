/*
 * Paints the program's own mouse cursors in code and keeps them ready by slot number.
 * LoadProgramCursors draws each slot into an image and stores it as a cursor; ProgramCursor hands
 * out the stored one, or a standard Qt shape while the slot is empty. Slots count from 1 while the
 * storage counts from 0, so access goes through validSlot and slot - 1. Loading makes pixmaps and
 * therefore needs a running GUI application.
 */
#include "platform/ProgramCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <optional>

namespace {

// The coordinates below are written for this 32 by 32 grid; a new size would not scale the
// drawings.
constexpr int kSize = 32;

// An empty entry means not loaded. Being local to the function, the array is built on first use
// and not at program start.
std::array<std::optional<QCursor>, kProgramCursorCount>& cursorSlots() {
  static std::array<std::optional<QCursor>, kProgramCursorCount> cursors;
  return cursors;
}

bool validSlot(int slot) { return slot >= 1 && slot <= kProgramCursorCount; }

// Outline in black, filled in white: readable on light and dark diagrams.
void outlined(QPainter& p, const QPainterPath& path) {
  p.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::white);
  p.drawPath(path);
}

// The tip lies at (1, 1), the hot spot of crDragLink; move both together.
QPainterPath arrowPath() {
  QPainterPath a;
  a.moveTo(1, 1);
  a.lineTo(1, 19);
  a.lineTo(5.5, 14.5);
  a.lineTo(9, 22);
  a.lineTo(12, 20.5);
  a.lineTo(8.5, 13.5);
  a.lineTo(14.5, 13.5);
  a.closeSubpath();
  return a;
}

// A palm with four fingers of the given length and a thumb at its left.
QPainterPath handPath(double fingerLength, bool thumbOut) {
  QPainterPath hand;
  hand.addRoundedRect(QRectF(8, 14, 16, 13), 4, 4);
  // Finger f starts at x = 8.5 + 4f and is 3.5 wide, leaving gaps of 0.5. Its lower end stays at y
  // = 18 for any length, inside the palm that begins at 14; length 9 puts the tip at 6, length 3
  // at 12.
  for (int f = 0; f < 4; ++f)
    hand.addRoundedRect(QRectF(8.5 + 4 * f, 15 - fingerLength, 3.5, fingerLength + 3), 1.7, 1.7);
  if (thumbOut) {
    QPainterPath thumb;
    thumb.moveTo(9, 23);
    thumb.lineTo(3, 16);
    thumb.lineTo(5, 14);
    thumb.lineTo(10, 18);
    thumb.closeSubpath();
    hand.addPath(thumb);
  } else {
    hand.addRoundedRect(QRectF(5, 17, 6, 4), 2, 2);
  }
  // Merges the overlapping shapes into one outline. Otherwise their inner edges would be drawn,
  // and the default odd-even fill would leave holes where two overlap.
  return hand.simplified();
}

void plus(QPainter& p, QPointF centre) {
  // The wide black strokes go first; the thinner, shorter white ones on top leave a black border.
  p.setPen(QPen(Qt::black, 4));
  p.drawLine(centre + QPointF(-4, 0), centre + QPointF(4, 0));
  p.drawLine(centre + QPointF(0, -4), centre + QPointF(0, 4));
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(centre + QPointF(-3, 0), centre + QPointF(3, 0));
  p.drawLine(centre + QPointF(0, -3), centre + QPointF(0, 3));
}

}  // namespace

QString ProgramCursorName(int slot) {
  static const char* const names[kProgramCursorCount] = {"Cur_DragLink", "Cur_HandFlat", "Cur_HandGrab",
                                                         "Cur_AnchorCrossHairs", "Cur_HandPointAdd"};
  return validSlot(slot) ? QString::fromLatin1(names[slot - 1]) : QString();
}

QImage DrawProgramCursor(int slot, QPoint& hotSpot) {
  // An invalid slot gives a null image and leaves hotSpot untouched.
  if (!validSlot(slot)) return QImage();
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be cleared before painting.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  switch (slot) {
    case crDragLink: {
      // The arrow with two links of a chain.
      hotSpot = QPoint(1, 1);
      outlined(p, arrowPath());
      p.setBrush(Qt::NoBrush);
      for (const QRectF& r : {QRectF(14, 20, 10, 6), QRectF(20, 23, 10, 6)}) {
        // White 3.5 under black 1.5 leaves a light rim of 1 on each side, for dark backgrounds.
        p.setPen(QPen(Qt::white, 3.5));
        p.drawRoundedRect(r, 3, 3);
        p.setPen(QPen(Qt::black, 1.5));
        p.drawRoundedRect(r, 3, 3);
      }
      break;
    }
    case crHandFlat:
      hotSpot = QPoint(16, 16);
      outlined(p, handPath(9, true));
      break;
    case crHandGrab:
      hotSpot = QPoint(16, 18);
      outlined(p, handPath(3, false));
      p.setPen(QPen(Qt::black, 1));
      // The lines fall in the middle of the gaps: finger 0 ends at 12, finger 1 starts at 12.5,
      // and the first line is at 12.25. They carry the division on into the palm.
      for (int f = 1; f < 4; ++f) p.drawLine(QPointF(8.5 + 4 * f - 0.25, 13), QPointF(8.5 + 4 * f - 0.25, 17));
      break;
    case crAnchorCrossHairs: {
      hotSpot = QPoint(15, 15);
      for (auto [pen, width] : {std::pair{Qt::white, 3.0}, std::pair{Qt::black, 1.0}}) {
        // The arms stop at 12 and start again at 19, leaving the centre open; 15.5 is the middle
        // of hot spot pixel 15.
        p.setPen(QPen(pen, width));
        p.drawLine(QPointF(15.5, 1), QPointF(15.5, 12));
        p.drawLine(QPointF(15.5, 19), QPointF(15.5, 30));
        p.drawLine(QPointF(1, 15.5), QPointF(12, 15.5));
        p.drawLine(QPointF(19, 15.5), QPointF(30, 15.5));
      }
      // A small anchor below right of the centre.
      QPainterPath anchor;
      anchor.addEllipse(QPointF(25, 19.5), 1.8, 1.8);
      anchor.moveTo(25, 21);
      anchor.lineTo(25, 30);
      anchor.moveTo(21, 27);
      anchor.quadTo(25, 32, 29, 27);
      anchor.moveTo(22.5, 23.5);
      anchor.lineTo(27.5, 23.5);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(Qt::white, 3.2));
      p.drawPath(anchor);
      p.setPen(QPen(Qt::black, 1.3));
      p.drawPath(anchor);
      break;
    }
    case crHandPointAdd: {
      // A hand with the index finger up, and a plus.
      hotSpot = QPoint(10, 1);
      QPainterPath hand;
      hand.addRoundedRect(QRectF(8, 1, 4.5, 16), 2.2, 2.2);
      hand.addRoundedRect(QRectF(8, 12, 14, 12), 4, 4);
      // Starts at 1 because the raised index finger takes the first place.
      for (int f = 1; f < 4; ++f) hand.addRoundedRect(QRectF(8.5 + 3.6 * f, 10.5, 3.4, 6), 1.6, 1.6);
      hand.addRoundedRect(QRectF(4, 15, 6, 4), 2, 2);
      outlined(p, hand.simplified());
      plus(p, QPointF(25.5, 25.5));
      break;
    }
    default:
      break;
  }
  return image;
}

void LoadProgramCursors() {
  for (int slot = 1; slot <= kProgramCursorCount; ++slot) {
    QPoint hot;
    const QImage image = DrawProgramCursor(slot, hot);
    cursorSlots()[size_t(slot - 1)] = QCursor(QPixmap::fromImage(image), hot.x(), hot.y());
  }
}

bool ProgramCursorLoaded(int slot) { return validSlot(slot) && cursorSlots()[size_t(slot - 1)].has_value(); }

QCursor ProgramCursor(int slot) {
  // Slots out of range also fail this test and end at the arrow below.
  if (ProgramCursorLoaded(slot)) return *cursorSlots()[size_t(slot - 1)];
  switch (slot) {
    case crDragLink:
      return QCursor(Qt::DragLinkCursor);
    case crHandFlat:
      return QCursor(Qt::OpenHandCursor);
    case crHandGrab:
      return QCursor(Qt::ClosedHandCursor);
    case crAnchorCrossHairs:
      return QCursor(Qt::CrossCursor);
    case crHandPointAdd:
      return QCursor(Qt::PointingHandCursor);
    default:
      return QCursor(Qt::ArrowCursor);
  }
}

void ResetProgramCursors() {
  // Cursors already handed out are copies and stay valid; later requests get the standard shapes
  // until the next load.
  for (auto& c : cursorSlots()) c.reset();
}
