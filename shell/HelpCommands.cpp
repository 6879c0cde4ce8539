/*
 * Opens the help pages, the manual and the maker's web pages, and answers F1. The page commands
 * and the key both end in ShowHelpContext, the key after a search up the widget's parents for a
 * context number. The web command reads its address from the settings at each call and hands it to
 * the desktop after checking its scheme and host.
 */
#include "shell/HelpCommands.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QUrl>
#include <QWidget>

#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "platform/widgets/HelpWindow.h"

void HelpContentsExecute() { ShowHelpContext(kHelpContentsContext); }

void HelpCommandsExecute() { ShowHelpContext(kHelpCommandsContext); }

void HelpFrequentQuestionsExecute() { ShowHelpContext(kHelpFrequentQuestionsContext); }

void HelpUsersManualExecute() { THelpWindow::Instance()->ShowHtml(QStringLiteral("User's Manual"), helpManualHtml()); }

void HelpHomePageExecute(bool forums) {
  TRegistry reg;
  QString address;
  if (reg.OpenKeyReadOnly(kProgramKey + QLatin1Char('\\') + kHelpSubKey))
    address = reg.ReadString(kHomePageValue).trimmed();
  if (address.isEmpty()) {
    MessageDlg(QString::fromLatin1(kNoHomePageText), mtInformation, btn(mbOK));
    return;
  }
  // Only a web address is handed to the desktop: a setting must not start a program.
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
    MessageDlg(QString::fromLatin1(kBadHomePageText).arg(address), mtWarning, btn(mbOK));
    return;
  }
  // Trailing slashes go first because the forum path begins with its own; otherwise the joined
  // address would hold a double slash.
  QString text = url.toString();
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  if (forums) text += QStringLiteral("/forums/index.php");
  QDesktopServices::openUrl(QUrl(text));
}

// A missing or non-numeric property reads as 0, so such a widget is passed over and its parent
// asked.
int HelpContextOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const int context = w->property("HelpContext").toInt();
    if (context > 0) return context;
  }
  return 0;
}

bool HandleHelpKey(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
  if (static_cast<QKeyEvent*>(event)->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
    return false;
  // The key goes first to the focused widget (or its window): answer it there
  // and keep it from travelling up the parents.
  auto* focus = qobject_cast<QWidget*>(watched);
  // Objects that are not widgets let the key pass, so that it still reaches the focused widget.
  if (!focus) return false;
  const int context = HelpContextOf(focus);
  ShowHelpContext(context ? context : kHelpContentsContext);
  return true;
}
