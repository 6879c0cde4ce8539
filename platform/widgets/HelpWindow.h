#pragma once
// The help window: one top-level text browser showing the program's help
// pages, with Back, Forward and Contents. Every help request opens its page
// here; the window is reused and raised.
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include "platform/Help.h"

class QTextBrowser;
class QPushButton;

class THelpWindow : public QWidget {
  Q_OBJECT
 public:
  // The one window; made on first use. Shown above a modal dialog when one
  // is open, so that it can be read and scrolled while the dialog waits.
  static THelpWindow* Instance();
  // nullptr until first used (and after it was closed and deleted).
  static THelpWindow* Existing();

  void ShowUrl(const QUrl& url);
  void ShowHtml(const QString& title, const QString& html);
  QTextBrowser* Browser() const { return browser_; }
  // The window the help was last asked from (not the help window itself);
  // null when it has gone.
  QWidget* Requester() const { return requester_; }

 private:
  THelpWindow();
  void raiseAboveModal();

  QTextBrowser* browser_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* forward_ = nullptr;
  QPushButton* contents_ = nullptr;
  QPointer<QWidget> requester_;
};

// The help opener of the program: the page in the help window.
bool OpenInHelpWindow(const QUrl& url);
class THelpWindowOpener : public IHelpOpener {
 public:
  bool Open(const QUrl& url) override { return OpenInHelpWindow(url); }
};
