/*
 * Sends each page to a borrowed opener, which must stay alive until replaced, or to
 * QDesktopServices.
 */
#include "shell/WebPages.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
IWebPageOpener* theOpener = nullptr;
}  // namespace

bool OpenWebPage(const QUrl& url) { return theOpener ? theOpener->OpenWebPage(url) : QDesktopServices::openUrl(url); }

void SetWebPageOpener(IWebPageOpener* opener) { theOpener = opener; }
