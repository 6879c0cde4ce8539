#pragma once
// Program-wide holder of the padlock pictures that mark locked, unlocked and
// half-locked values next to their texts, and the routine that writes such a
// text with its padlock: scaled to the text, turned with it, coloured like it.
#include <cstdint>

#include <QImage>
#include <QPointF>
#include <QString>
#include <QTransform>

#include "diagram/Canvas.h"

enum TPadlockImageStateIndex : uint8_t { piNone, piUnlocked, piLocked, piLockedButAjar };

// Recolours a picture drawn in black: black pixels become color, other
// pixels that are not white are tinted (c' = c + k - c k / 255 per channel,
// k the colour's channel), white stays white; alpha is kept.
void BlackToColorRGB(QImage& bitmap, const QColor& color);

// Where a text and its padlock go.
struct PadlockPlacement {
  bool Small = false;  // the small picture was chosen
  double Scale = 0;    // picture pixels -> canvas pixels
  QPoint TextPoint;    // reference point of the text (canvas alignment kept)
  QTransform PictureToCanvas;
  QImage Picture;  // the chosen picture, recoloured to the font colour
};

class TGraphicsDataModule {
 public:
  // The one instance; its pictures are loaded when it is first used.
  static TGraphicsDataModule& instance();

  // Loads the six pictures.
  void DataModuleCreate();

  // Indexed by state - piUnlocked.
  QImage PadlockImage[3];
  QImage SmallPadlockImage[3];

  // Writes text at (x, y) with the canvas's font and alignment on a
  // transparent background; for a state other than piNone the state's
  // padlock beside it.
  void TextOutAndPadlockImage(Canvas& canvas, int x, TPadlockImageStateIndex state, const QString& text, int y);
  PadlockPlacement PlacePadlock(Canvas& canvas, int x, TPadlockImageStateIndex state, const QString& text, int y);

 private:
  TGraphicsDataModule();
  bool loaded_ = false;
};
