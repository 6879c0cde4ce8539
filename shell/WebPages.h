#pragma once
// Web pages the program opens in the desktop's browser (the about box's
// links, the downloads page). Tests install an opener of their own.
class QUrl;

class IWebPageOpener {
 public:
  virtual ~IWebPageOpener() = default;
  virtual bool OpenWebPage(const QUrl& url) = 0;
};

// Opens url with the installed opener, else the desktop's handler. A failing
// page is the desktop's business; the result only tells it.
bool OpenWebPage(const QUrl& url);
// nullptr puts the desktop's handler back.
void SetWebPageOpener(IWebPageOpener* opener);
