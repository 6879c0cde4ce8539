/*
 * Shows a formula error with the formula cut in two at the failing character.
 * PositionMessageLabels does the text work without touching a widget, and SetLabels puts its three
 * results into the labels. The constructor places those labels by fixed geometry, so the cut
 * between the halves falls on the arrow's left edge.
 */
#include "analysis/windows/PositionMsgDlg.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kPositionDlgWidth = 313;
constexpr int kPositionDlgHeight = 188;
constexpr int kArrowX = 152;  // the left edge of the right part and of the arrow
constexpr int kMaxRightCharacters = 256;

}  // namespace

TPositionMessageTexts PositionMessageLabels(const QString& Msg, const QString& Reference, int32_t ErrorPos,
                                            int32_t PointNum) {
  QString reference = Reference;
  int32_t position = ErrorPos;
  // Walks from the end so that a removal does not shift the characters still to be visited; i is
  // 1-based like the position. For "a", CR, LF, "+b" with ErrorPos 4, removing LF at 3 gives 3 and
  // removing CR at 2 gives 2, which is still the "+" of "a+b".
  for (int i = int(reference.size()); i >= 1; --i) {
    const QChar c = reference[i - 1];
    if (c != u'\r' && c != u'\n' && c != u'\t') continue;
    reference.remove(i - 1, 1);
    if (i <= position) --position;
  }
  // One past the end is allowed for an error found after the last character; Right is then empty.
  // An empty formula gives position 1.
  position = std::clamp<int32_t>(position, 1, int32_t(reference.size()) + 1);
  TPositionMessageTexts texts;
  texts.Message = Msg;
  if (PointNum > 0) texts.Message += QStringLiteral("\nPoint #%1").arg(PointNum);
  texts.Left = reference.left(position - 1);
  texts.Right = reference.mid(position - 1, kMaxRightCharacters);
  return texts;
}

TPositionMsgDlg::TPositionMsgDlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("PositionMsgDlg"));
  setWindowTitle(QStringLiteral("Evaluation Error"));
  setFixedSize(kPositionDlgWidth, kPositionDlgHeight);
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setGeometry(8, 8, kPositionDlgWidth - 16, kPositionDlgHeight - 56);
  // Labels placed by hand: the two halves of the formula meet at the arrow.
  LeftSideLabel = new QLabel(this);
  LeftSideLabel->setObjectName(QStringLiteral("LeftSideLabel"));
  LeftSideLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Right-aligned up to kArrowX, while the other half starts there left-aligned, so the cut stays
  // put whatever the lengths are.
  LeftSideLabel->setGeometry(0, 20, kArrowX, 20);
  RightSideLabel = new QLabel(this);
  RightSideLabel->setObjectName(QStringLiteral("RightSideLabel"));
  RightSideLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  RightSideLabel->setGeometry(kArrowX, 20, kPositionDlgWidth - kArrowX, 20);
  // Plain text keeps a "<" in a formula from being read as markup.
  for (QLabel* l : {LeftSideLabel, RightSideLabel}) l->setTextFormat(Qt::PlainText);
  ArrowLabel = new QLabel(QString(QChar(0x2191)), this);
  ArrowLabel->setObjectName(QStringLiteral("ArrowLabel"));
  ArrowLabel->setGeometry(kArrowX, 40, 20, 20);
  MsgLabel = new QLabel(this);
  MsgLabel->setObjectName(QStringLiteral("MsgLabel"));
  MsgLabel->setTextFormat(Qt::PlainText);
  MsgLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  MsgLabel->setWordWrap(true);
  MsgLabel->setGeometry(16, 66, kPositionDlgWidth - 32, kPositionDlgHeight - 122);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OKBtn"));
  ok->setDefault(true);
  ok->setGeometry((kPositionDlgWidth - 75) / 2, kPositionDlgHeight - 38, 75, 25);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TPositionMsgDlg::SetLabels(const QString& Msg, const QString& Reference, int32_t ErrorPos, int32_t PointNum) {
  const TPositionMessageTexts texts = PositionMessageLabels(Msg, Reference, ErrorPos, PointNum);
  // Plain text: an "&" of the formula shows as itself.
  MsgLabel->setText(texts.Message);
  LeftSideLabel->setText(texts.Left);
  RightSideLabel->setText(texts.Right);
}
