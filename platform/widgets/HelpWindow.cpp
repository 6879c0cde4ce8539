#include "platform/widgets/HelpWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/Help.h"

namespace {

QPointer<THelpWindow>& theWindow() {
  static QPointer<THelpWindow> window;
  return window;
}

}  // namespace

THelpWindow::THelpWindow() : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Corvanta Help"));
  setAttribute(Qt::WA_DeleteOnClose);
  // It has no owner, yet the program ends with its main window, not with this one.
  setAttribute(Qt::WA_QuitOnClose, false);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  back_ = new QPushButton(QStringLiteral("&Back"), this);
  forward_ = new QPushButton(QStringLiteral("&Forward"), this);
  contents_ = new QPushButton(QStringLiteral("&Contents"), this);
  row->addWidget(back_);
  row->addWidget(forward_);
  row->addWidget(contents_);
  row->addStretch();
  layout->addLayout(row);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("HelpBrowser"));
  // Addresses outside the pages (the maker's site) go to the desktop's browser.
  browser_->setOpenExternalLinks(true);
  layout->addWidget(browser_);
  back_->setEnabled(false);
  forward_->setEnabled(false);
  connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
  connect(contents_, &QPushButton::clicked, this,
          [this] { ShowUrl(helpPageUrl(helpPageForContext(kHelpContentsContext))); });
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Corvanta Help") : QStringLiteral("Corvanta Help - ") + title);
  });
  resize(640, 560);
}

THelpWindow* THelpWindow::Instance() {
  if (!theWindow()) theWindow() = new THelpWindow;
  return theWindow();
}

THelpWindow* THelpWindow::Existing() { return theWindow(); }

void THelpWindow::raiseAboveModal() {
  if (QWidget* active = QApplication::activeWindow(); active && active != this) {
    bool ours = false;  // a window of the help window's own
    for (QWidget* w = active; w && !ours; w = w->parentWidget()) ours = w == this;
    if (!ours) requester_ = active;
  }
  // A window of a modal dialog's own is not blocked by it.
  QWidget* modal = QApplication::activeModalWidget();
  QWidget* owner = modal && modal != this ? modal : nullptr;
  // No window may become its own ancestor: above a dialog that belongs to
  // the help window it stays where it is (setParent would never return).
  for (QWidget* w = owner; w; w = w->parentWidget())
    if (w == this) {
      owner = parentWidget();
      break;
    }
  if (parentWidget() != owner) {
    const bool visible = isVisible();
    setParent(owner, Qt::Window);
    if (visible) show();
  }
  show();
  raise();
  activateWindow();
}

void THelpWindow::ShowUrl(const QUrl& url) {
  browser_->setSource(url);
  raiseAboveModal();
}

void THelpWindow::ShowHtml(const QString& title, const QString& html) {
  browser_->setHtml(html);
  setWindowTitle(QStringLiteral("Corvanta Help - ") + title);
  raiseAboveModal();
}

bool OpenInHelpWindow(const QUrl& url) {
  THelpWindow::Instance()->ShowUrl(url);
  return true;
}
