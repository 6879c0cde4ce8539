#pragma once
// "Evaluation Error": a formula error with an arrow under the character
// where it was found. The formula is shown on one line, split at the error
// so that the failing character stands at the centre, right above the arrow.
#include <QDialog>

class QLabel;

// What the dialog shows: the message (with "Point #n" for an evaluation at
// a point) and the formula before and from the error position.
struct TPositionMessageTexts {
  QString Message;
  QString Left;
  QString Right;
};
// ErrorPos is 1-based; CR, LF and tabs are taken out of Reference and the
// position moved back for each one taken out at or before it. The right
// part holds at most 256 characters.
TPositionMessageTexts PositionMessageLabels(const QString& Msg, const QString& Reference, int32_t ErrorPos,
                                            int32_t PointNum);

class TPositionMsgDlg : public QDialog {
 public:
  explicit TPositionMsgDlg(QWidget* owner = nullptr);
  void SetLabels(const QString& Msg, const QString& Reference, int32_t ErrorPos, int32_t PointNum);

  QLabel* LeftSideLabel = nullptr;
  QLabel* RightSideLabel = nullptr;
  QLabel* ArrowLabel = nullptr;
  QLabel* MsgLabel = nullptr;
};
