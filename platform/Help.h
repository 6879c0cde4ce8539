#pragma once
// Help topics: the program's own HTML pages, held in its resources under
// ":/help". Each page names the help contexts it answers in a
// <meta name="help-contexts" content="18 19 43"> line, so a page and the
// contexts it explains are kept in one place. Without a page for a context
// the user is told so plainly through the message sink.
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

// Text shown when a context has no page.
inline constexpr const char* kHelpNotAvailable = "Help is not available for this topic.";

// Contexts of the table of contents, the command list and the frequent questions.
inline constexpr int kHelpContentsContext = 77;
inline constexpr int kHelpCommandsContext = 99;
inline constexpr int kHelpFrequentQuestionsContext = 133;

// The page file of a help context ("" when the context has none).
QString helpPageForContext(int helpContext);
// Every context some page answers, ascending.
QList<int> helpContextsWithPages();
// The page files in the order of the contents page's links, the contents first.
QStringList helpPagesInContentsOrder();

// Opens the topic of helpContext; returns whether a page was opened.
bool ShowHelpContext(int helpContext);
// The address of a page file in the help folder.
QUrl helpPageUrl(const QString& page);

// The user's manual: the body of every page in contents order, one after the
// other, as one HTML document.
QString helpManualHtml();

// Folder holding the pages; by default the resources' ":/help".
QString helpFolder();
void setHelpFolder(const QString& folder);  // "" restores the default

// How a page is opened; the program installs its help window, tests a recorder.
class IHelpOpener {
 public:
  virtual ~IHelpOpener() = default;
  // Whether the page could be shown.
  virtual bool Open(const QUrl& url) = 0;
};
void setHelpOpener(IHelpOpener* opener);  // not owned; nullptr restores the default
