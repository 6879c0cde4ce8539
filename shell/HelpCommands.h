#pragma once
// The Help menu's page commands, the maker's addresses and the F1 key.
//
// The home page address is a setting ("HomePage" under the program's "Help"
// key); the forums are that address followed by "/forums/index.php". Without
// an address the commands say so and open nothing.
#include <QString>

class QObject;
class QEvent;
class QWidget;

inline const QString kHelpSubKey = QStringLiteral("Help");
inline const QString kHomePageValue = QStringLiteral("HomePage");
inline constexpr const char* kNoHomePageText =
    "No address of the Corvanta home page is set.\r\nAdd it as \"HomePage\" under the \"Help\" key of the settings.";
inline constexpr const char* kBadHomePageText = "The home page address \"%1\" is not an http or https address.";

void HelpContentsExecute();
void HelpCommandsExecute();
void HelpFrequentQuestionsExecute();
void HelpUsersManualExecute();
// forums: the user forums below the home page.
void HelpHomePageExecute(bool forums);

// The help context for a widget: its own, or the nearest of its parents'
// (dialogs, dock widgets and controls carry a "HelpContext" property); 0 if none.
int HelpContextOf(const QWidget* widget);
// F1: opens the page of the focused widget's context, or the contents.
// True when the event was an F1 key press and was handled.
bool HandleHelpKey(QObject* watched, QEvent* event);
