/*
 * Asks what to do about a locked file and, if need be, for another file name. The dialog keeps its
 * answer in chosen_, which each command link sets before it ends the dialog, so the answer can be
 * read once exec() returns. FileLockPromptDialogs makes a new dialog for each question, fills in
 * text, help context and check box, and carries the answers back to the caller.
 */
#include "shell/ConfirmOverwriteDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/Help.h"
#include "platform/widgets/DialogButtonRow.h"
#include "platform/widgets/DialogOwner.h"
#include "shell/DocumentCommands.h"

namespace {

const QString kConfirmOverwrite = QStringLiteral("Confirm Overwrite");

}  // namespace

TConfirmOverwriteDlg::TConfirmOverwriteDlg(QWidget* Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("ConfirmOverwriteDlg"));
  setWindowTitle(kConfirmOverwrite);
  // The flags are listed in full so that the window has a title, a system menu and a close button,
  // and nothing to minimize or maximize it.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  IconLabel = new QLabel(this);
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  IconLabel->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSize, iconSize));
  IconLabel->setAlignment(Qt::AlignTop);

  CaptionLabel = new QLabel(kConfirmOverwrite, this);
  CaptionLabel->setObjectName(QStringLiteral("CaptionLabel"));
  QFont captionFont = CaptionLabel->font();
  // A quarter larger than the dialog's own font: 10 points become 12.5.
  captionFont.setPointSizeF(captionFont.pointSizeF() * 1.25);
  captionFont.setBold(true);
  CaptionLabel->setFont(captionFont);

  TextLabel = new QLabel(this);
  TextLabel->setObjectName(QStringLiteral("TextLabel"));
  TextLabel->setWordWrap(true);
  // Plain text, so that a "<" or "&" in the message is shown as it is and not read as markup.
  TextLabel->setTextFormat(Qt::PlainText);
  TextLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

  NewNameBtn = new QCommandLinkButton(QStringLiteral("Save with a new file name..."), this);
  NewNameBtn->setObjectName(QStringLiteral("NewNameBtn"));
  OverwriteBtn = new QCommandLinkButton(QStringLiteral("Overwrite the locked file"), this);
  OverwriteBtn->setObjectName(QStringLiteral("OverwriteBtn"));
  // Enter takes the new name. Overwriting has auto-default off, so moving the focus to it does not
  // make it the button that Enter presses.
  NewNameBtn->setDefault(true);
  NewNameBtn->setAutoDefault(true);
  OverwriteBtn->setAutoDefault(false);

  TurnOffLockingBox = new QCheckBox(
      QStringLiteral("Turn off file-locking, as I'm not sharing files over a network with other users"), this);
  TurnOffLockingBox->setObjectName(QStringLiteral("TurnOffLockingBox"));

  connect(NewNameBtn, &QPushButton::clicked, this, [this] {
    // Set before accept(), which ends exec(); askOverride reads the choice right after that.
    chosen_ = FileLockPrompts::SaveWithNewName;
    accept();
  });
  connect(OverwriteBtn, &QPushButton::clicked, this, [this] {
    chosen_ = FileLockPrompts::OverwriteLocked;
    accept();
  });
  // Closing the dialog leaves the safe choice.
  connect(this, &QDialog::rejected, this, [this] { chosen_ = FileLockPrompts::SaveWithNewName; });

  auto* content = new QVBoxLayout;
  content->addWidget(CaptionLabel);
  content->addWidget(TextLabel);
  content->addSpacing(6);
  content->addWidget(NewNameBtn);
  content->addWidget(OverwriteBtn);
  auto* top = new QHBoxLayout;
  top->addWidget(IconLabel);
  top->addLayout(content, 1);
  QHBoxLayout* bottom = DialogButtonRow(this, {{QStringLiteral("&Help"), TDialogButtonRole::Help, &HelpBtn, nullptr,
                                                [this] { ShowHelpContext(helpContext_); }}});
  // DialogButtonRow fills HelpBtn through the pointer passed to it, so this line must follow that
  // call.
  HelpBtn->setAutoDefault(false);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  layout->addLayout(top);
  layout->addSpacing(6);
  layout->addWidget(TurnOffLockingBox);
  layout->addLayout(bottom);
  setMinimumWidth(480);
  NewNameBtn->setFocus();
}

void TConfirmOverwriteDlg::SetText(const QString& Text) {
  // The lock texts break lines with CR alone, as message boxes took them.
  QString shown = Text;
  // The pairs go first: replacing single CRs first would turn each CR LF into two line ends.
  // "a\r\nb\rc" becomes three lines.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  TextLabel->setText(shown);
}

FileLockPrompts::Choice FileLockPromptDialogs::askOverride(const QString& text, int helpContext, bool& turnOffLocking) {
  TConfirmOverwriteDlg dialog(owner_ ? owner_->window() : ActiveDialogOwner());
  dialog.SetText(text);
  dialog.SetHelpContext(helpContext);
  dialog.TurnOffLockingBox->setChecked(turnOffLocking);
  dialog.exec();
  // Read back however the dialog ended, so the box counts even when the dialog is closed without
  // picking a link.
  turnOffLocking = dialog.TurnOffLockingBox->isChecked();
  return dialog.Chosen();
}

QString FileLockPromptDialogs::askSaveFileName(const QString& title, const QString& filter,
                                               const QString& defaultExtension, const QString& folder,
                                               const QString& fileName) {
  FileDialogRequest request;
  request.Save = true;
  request.Title = title;
  request.Filters = {filter};
  request.InitialDir = folder;
  request.FileName = fileName;
  request.DefaultSuffix = defaultExtension;
  // An empty name tells the caller that the dialog was cancelled.
  return FileChooser().Run(request) ? request.FileName : QString();
}
