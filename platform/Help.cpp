/*
 * Finds the HTML page that answers a help context, opens it, and joins the pages into one manual.
 * A map from context to page is built on first use from the pages in the resources; the single
 * lookup, the contents order and the manual all start from it. ShowHelpContext takes the page name
 * from this map but looks for the file in helpFolder(), so a folder override changes where a page
 * is opened from, not which page answers. When nothing opens, the user gets a message instead.
 */
#include "platform/Help.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include "platform/MessageSink.h"

// Resources of a static library are registered by hand, at global scope.
static void initHelpPages() { Q_INIT_RESOURCE(HelpPages); }

namespace {

QString& folderOverride() {
  static QString folder;
  return folder;
}

IHelpOpener*& openerOverride() {
  static IHelpOpener* opener = nullptr;
  return opener;
}

QString readPage(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// Context -> page file, read once from the pages' own declarations.
const QMap<int, QString>& contextPages() {
  static const QMap<int, QString> pages = [] {
    // Must come before the listing: with the resources unregistered the folder would list no
    // pages, and the empty map would stay for the rest of the run.
    initHelpPages();
    QMap<int, QString> map;
    static const QRegularExpression meta(
        QStringLiteral("<meta\\s+name=\"help-contexts\"\\s+content=\"([0-9 ]*)\"\\s*/?>"));
    const QDir dir(QStringLiteral(":/help"));
    for (const QString& file : dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
      const QRegularExpressionMatch m = meta.match(readPage(dir.filePath(file)));
      if (!m.hasMatch()) continue;
      // Files come in name order and insert replaces, so when two pages name context 18 the later
      // file name wins. Skipping empty parts keeps a double space from adding context 0.
      for (const QString& n : m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) map.insert(n.toInt(), file);
    }
    return map;
  }();
  return pages;
}

}  // namespace

QString helpPageForContext(int helpContext) { return contextPages().value(helpContext); }

QList<int> helpContextsWithPages() { return contextPages().keys(); }

QStringList helpPagesInContentsOrder() {
  const QString contents = helpPageForContext(kHelpContentsContext);
  QStringList pages{contents};
  static const QRegularExpression link(QStringLiteral("href=\"([a-z0-9-]+\\.html)\""));
  const QString text = readPage(QStringLiteral(":/help/") + contents);
  for (auto it = link.globalMatch(text); it.hasNext();) {
    const QString page = it.next().captured(1);
    // A page linked twice keeps its first place, and a link to a page the resources lack is
    // dropped.
    if (!pages.contains(page) && QFileInfo::exists(QStringLiteral(":/help/") + page)) pages << page;
  }
  return pages;
}

QString helpManualHtml() {
  static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                       QRegularExpression::DotMatchesEverythingOption);
  QString html = QStringLiteral("<html><head><title>Corvanta User's Manual</title></head><body>");
  for (const QString& page : helpPagesInContentsOrder()) {
    const QRegularExpressionMatch m = body.match(readPage(QStringLiteral(":/help/") + page));
    if (!m.hasMatch()) continue;
    // Links between pages become links within the manual.
    QString part = m.captured(1);
    // A link to "routes.html" becomes "#routes", which meets the anchor set below from the file's
    // base name.
    part.replace(QRegularExpression(QStringLiteral("href=\"([a-z0-9-]+)\\.html\"")), QStringLiteral("href=\"#\\1\""));
    html += QStringLiteral("<a name=\"%1\"></a>").arg(QFileInfo(page).baseName()) + part + QStringLiteral("<hr/>");
  }
  return html + QStringLiteral("</body></html>");
}

QString helpFolder() {
  if (!folderOverride().isEmpty()) return folderOverride();
  return QStringLiteral(":/help");
}

void setHelpFolder(const QString& folder) { folderOverride() = folder; }

void setHelpOpener(IHelpOpener* opener) { openerOverride() = opener; }

QUrl helpPageUrl(const QString& page) {
  const QString path = QDir(helpFolder()).filePath(page);
  // A resource path such as ":/help/a.html" becomes the URL "qrc:/help/a.html".
  if (path.startsWith(QLatin1Char(':'))) return QUrl(QStringLiteral("qrc") + path);
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

bool ShowHelpContext(int helpContext) {
  const QString page = helpPageForContext(helpContext);
  if (!page.isEmpty() && QFileInfo(QDir(helpFolder()).filePath(page)).isFile()) {
    const QUrl url = helpPageUrl(page);
    // Without a help window (a tool, a test) a page in the file system goes
    // to the desktop's handler; pages in the resources have no other reader.
    const bool opened = openerOverride()        ? openerOverride()->Open(url)
                        : url.isLocalFile()     ? QDesktopServices::openUrl(url)
                                                : false;
    if (opened) return true;
  }
  MessageDlg(QString::fromLatin1(kHelpNotAvailable), mtInformation, btn(mbOK));
  return false;
}
