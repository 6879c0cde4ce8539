#pragma once
// Help topics: a help context names a page of the program's help folder.
// Without such a page the user is told so plainly through the message sink.
#include <QString>
#include <QUrl>
#include <functional>

// Text shown when a context has no page.
inline constexpr const char* kHelpNotAvailable = "Help is not available for this topic.";

// The page file of a help context ("" when the context has none).
QString helpPageForContext(int helpContext);

// Opens the topic of helpContext; returns whether a page was opened.
bool ShowHelpContext(int helpContext);

// Folder holding the pages; by default "Help" beside the executable.
QString helpFolder();
void setHelpFolder(const QString& folder);  // "" restores the default

// How a page is opened; by default the desktop's handler for the URL.
using HelpOpener = std::function<bool(const QUrl&)>;
void setHelpOpener(HelpOpener opener);  // nullptr restores the default
