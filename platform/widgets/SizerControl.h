#pragma once
// The sizing frame: eight handles around a control that size it, the frame
// itself moves it. Used for the in-place editors of the diagram windows and
// the network view.
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>

// Windows-style rectangle: right and bottom are outside.
struct SizerHandleRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  bool operator==(const SizerHandleRect&) const = default;
};

enum TSizerHandle { shTopLeft, shTop, shTopRight, shRight, shBottomRight, shBottom, shBottomLeft, shLeft };

inline constexpr int kSizerBorder = 2;
inline constexpr int kSizerHandleSize = 5;

// The eight handles of a frame w x h, in TSizerHandle order.
std::array<SizerHandleRect, 8> SizerHandleRects(int w, int h);
// The last handle containing the point, -1 when none (move the frame).
int SizerHitTest(const std::array<SizerHandleRect, 8>& Handles, int x, int y);

// A frame 2 pixels around a control with eight handles: dragging a handle
// sizes the control, dragging elsewhere moves it. The frame frees itself when
// it loses the focus; Destroying is emitted before anything is freed.
class TDdhSizerControl : public QWidget {
  Q_OBJECT
 public:
  TDdhSizerControl(QWidget* AControl);
  ~TDdhSizerControl() override;

  QWidget* Control() const { return control_; }

 signals:
  void Destroying(TDdhSizerControl* Sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void placeControl();

  QPointer<QWidget> control_;
  std::array<SizerHandleRect, 8> handles_{};
  int dragHandle_ = -1;  // -1 moving
  bool dragging_ = false;
  QPoint dragStart_;  // in the parent's coordinates
  QRect startGeometry_;
};
