#include "shell/MultiErrorMsgBox.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "appbase/ErrorMsgUtils.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogButtonRow.h"
#include "shell/ScrollableWarning.h"

namespace {
constexpr int kBottomPanelBorder = 2;
}

TMultiErrorMsgBox::TMultiErrorMsgBox(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Confirmation"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setMinimumWidth(264);

  StringList = new QPlainTextEdit(this);
  StringList->setObjectName(QStringLiteral("StringList"));
  StringList->setReadOnly(true);
  StringList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  BottomPanel = new QFrame(this);
  auto* bottom = new QVBoxLayout(BottomPanel);
  bottom->setContentsMargins(kBottomPanelBorder, kBottomPanelBorder, kBottomPanelBorder, kBottomPanelBorder);
  ConfirmationQueryLabel = new QLabel(QString::fromLatin1(kDefaultConfirmationQuery), BottomPanel);
  ConfirmationQueryLabel->setObjectName(QStringLiteral("ConfirmationQueryLabel"));
  ConfirmationQueryLabel->setWordWrap(true);
  ConfirmationQueryLabel->setAlignment(Qt::AlignCenter);
  bottom->addWidget(ConfirmationQueryLabel);
  using R = TDialogButtonRole;
  bottom->addLayout(DialogButtonRow(
      this,
      {{QStringLiteral("&Yes"), R::Accept, &YesBtn, nullptr, [this] { done(isWarning_ ? mrOk : mrYes); }},
       {QStringLiteral("&No"), R::Reject, &NoBtn, nullptr, [this] { done(mrNo); }},
       {QStringLiteral("&Help"), R::Help, &HelpBtn, nullptr, [this] { ShowHelpContext(helpContext_); }}},
      0, TDialogButtonAlign::Centre));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StringList, 1);
  layout->addWidget(BottomPanel);

  OneLineLabelHeight = ConfirmationQueryLabel->fontMetrics().height();
  OneLinePanelHeight = BottomPanel->sizeHint().height();
  YesBtn->setFocus();
}

void TMultiErrorMsgBox::AddLine(const QString& Line) { StringList->appendPlainText(Line); }

void TMultiErrorMsgBox::ChangeToWarning() {
  // Nothing is left to confirm: the caption names the box for what it now
  // is, as the other list box of warnings does.
  setWindowTitle(QStringLiteral("Warning"));
  StringList->moveCursor(QTextCursor::Start);
  YesBtn->setText(QStringLiteral("OK"));
  isWarning_ = true;
  // The layout moves Help into No's place.
  NoBtn->hide();
  ConfirmationQueryLabel->hide();
}

void TMultiErrorMsgBox::SetGlobalErrorMsg(const QString& Location, int Code) {
  ::SetGlobalErrorMsg(StringList->toPlainText(), Location, Code, helpContext_, isWarning_ ? mtWarning : mtError);
}

void TMultiErrorMsgBox::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (ConfirmationQueryLabel->isHidden()) return;
  // The bottom panel follows from the label: its designed one-line height
  // less one line plus the text's height.
  const int width = BottomPanel->width() - 2 * kBottomPanelBorder;
  // Words wrap at blanks, so the text may need more lines than its length
  // alone says: the label's own wrapping has the last word.
  const int height = std::max(WrappedLabelHeight(ConfirmationQueryLabel->text(), ConfirmationQueryLabel->font(), width),
                              ConfirmationQueryLabel->heightForWidth(width));
  if (height > 0) ConfirmationQueryLabel->setFixedHeight(height);
}
