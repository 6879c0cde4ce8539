#include "platform/Help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "platform/MessageSink.h"

namespace {

struct HelpTopic {
  int context;
  const char* page;
};

// Contexts used by the program's messages and dialogs.
constexpr HelpTopic kTopics[] = {
    {83, "save-changes.html"},              // "Save changes to diagram file?"
    {147, "utdf-common-timing-plan.html"},  // UTDF import without a common timing plan
};

QString& folderOverride() {
  static QString folder;
  return folder;
}

HelpOpener& openerOverride() {
  static HelpOpener opener;
  return opener;
}

}  // namespace

QString helpPageForContext(int helpContext) {
  for (const HelpTopic& t : kTopics)
    if (t.context == helpContext) return QString::fromLatin1(t.page);
  return {};
}

QString helpFolder() {
  if (!folderOverride().isEmpty()) return folderOverride();
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Help"));
}

void setHelpFolder(const QString& folder) { folderOverride() = folder; }

void setHelpOpener(HelpOpener opener) { openerOverride() = std::move(opener); }

bool ShowHelpContext(int helpContext) {
  const QString page = helpPageForContext(helpContext);
  if (!page.isEmpty()) {
    const QFileInfo file(QDir(helpFolder()).filePath(page));
    if (file.isFile()) {
      const QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
      const bool opened = openerOverride() ? openerOverride()(url) : QDesktopServices::openUrl(url);
      if (opened) return true;
    }
  }
  MessageDlg(QString::fromLatin1(kHelpNotAvailable), mtInformation, btn(mbOK));
  return false;
}
