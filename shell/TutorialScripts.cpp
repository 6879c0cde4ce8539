/*
 * Finds the installed tutorial scripts and pulls titles and a description out of them with plain
 * text searches instead of an HTML parser. StartScan runs ScanTutorialScripts on a worker thread,
 * which calls ReadTutorialScript for the files it keeps and stores the finished list in the
 * singleton. The listed_ flag hands that list over: the worker writes the list before setting the
 * flag, and readers test the flag before touching the list. The scanning_ flag admits one scan
 * until Reset clears both.
 */
#include "shell/TutorialScripts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {

// Goes through the text once and does not reread its own output, so an escaped ampersand followed
// by "lt;" stays the text "&lt;". Unknown names and numbers out of range are kept as written.
QString decodeEntities(const QString& text) {
  static const QRegularExpression entity(QStringLiteral("&(#x[0-9A-Fa-f]+|#[0-9]+|[A-Za-z]+);"));
  QString out;
  qsizetype last = 0;
  for (auto it = entity.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += text.mid(last, m.capturedStart() - last);
    const QString name = m.captured(1);
    QString replacement = m.captured(0);
    bool ok = false;
    uint code = 0;
    if (name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive))
      code = name.mid(2).toUInt(&ok, 16);
    else if (name.startsWith(QLatin1Char('#')))
      code = name.mid(1).toUInt(&ok, 10);
    // ok is false for named entities and for numbers too big for a uint; those go on to the name
    // tests and, unmatched, keep the original text. Both #65 and #x41 give "A".
    if (ok && code > 0 && code <= 0x10FFFF)
      replacement = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    else if (name == QLatin1String("amp"))
      replacement = QStringLiteral("&");
    else if (name == QLatin1String("lt"))
      replacement = QStringLiteral("<");
    else if (name == QLatin1String("gt"))
      replacement = QStringLiteral(">");
    else if (name == QLatin1String("quot"))
      replacement = QStringLiteral("\"");
    else if (name == QLatin1String("apos"))
      replacement = QStringLiteral("'");
    else if (name == QLatin1String("nbsp"))
      replacement = QStringLiteral(" ");
    out += replacement;
    last = m.capturedEnd();
  }
  return out + text.mid(last);
}

bool hasDescriptionClass(const QString& attributes) {
  // The second group takes a value in double quotes, single quotes or none. The quotes are still
  // part of the capture and are cut off below.
  static const QRegularExpression attribute(
      QStringLiteral("([A-Za-z_][\\w:.-]*)\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)"));
  for (auto it = attribute.globalMatch(attributes); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.captured(1).compare(QLatin1String("class"), Qt::CaseInsensitive) != 0) continue;
    QString value = m.captured(2);
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
      value = value.mid(1, value.size() - 2);
    // The whole value is compared, case included, so a list of several class names does not match.
    if (value == QLatin1String("description")) return true;
  }
  return false;
}

}  // namespace

QString CleanTutorialDescription(const QString& spanText) {
  // The order matters. Line breaks become blanks before the runs are shortened, which also
  // squeezes the blanks inside a br element to one. The br elements come last, as their CR LF
  // would otherwise be turned into blanks too.
  QString s = decodeEntities(spanText);
  s.replace(QLatin1Char('\r'), QLatin1Char(' '));
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  qsizetype length = -1;
  // Each round about halves a run: 5 blanks become 3, then 2, then 1, and a round without change
  // ends the loop.
  while (length != s.size()) {
    length = s.size();
    s.replace(QLatin1String("  "), QLatin1String(" "));
  }
  s.replace(QLatin1String("<br />"), QLatin1String("\r\n"));
  s.replace(QLatin1String("<br/>"), QLatin1String("\r\n"));
  return s;
}

bool ReadTutorialScript(const QString& fileName, TutorialScriptList& list) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QString text = QString::fromUtf8(file.readAll());
  // The title and span elements in file order, until the description. The
  // next of each is looked for again only once the reading has passed it:
  // a file of many titles before one span is read in one pass, not one
  // pass per title. -1: there is none further.
  qsizetype at = 0;
  // -2 means not searched for yet; as it lies below at, the first round looks for both.
  qsizetype title = -2, span = -2;
  while (at < text.size()) {
    if (title != -1 && title < at) title = text.indexOf(QLatin1String("<title>"), at, Qt::CaseInsensitive);
    if (span != -1 && span < at) span = text.indexOf(QLatin1String("<span"), at, Qt::CaseInsensitive);
    if (title < 0 && span < 0) break;
    // The nearer element is handled first, so titles behind the description are never reached. A
    // title element at 0 with a one-letter name has its text at 7 and its end tag at 8, and moves
    // at to 16.
    if (title >= 0 && (span < 0 || title < span)) {
      const qsizetype begin = title + 7;
      const qsizetype end = text.indexOf(QLatin1String("</title>"), begin, Qt::CaseInsensitive);
      // An element without its end tag ends the reading; what was added before stays in the list.
      if (end < 0) break;
      const QString name = decodeEntities(text.mid(begin, end - begin)).trimmed();
      if (!list.Titles.contains(name)) list.Titles.insert(name, fileName);
      at = end + 8;
      continue;
    }
    const QChar after = span + 5 < text.size() ? text.at(span + 5) : QChar();
    if (after != QLatin1Char('>') && !after.isSpace()) {  // "<spanner": no span
      at = span + 5;
      continue;
    }
    const qsizetype tagEnd = text.indexOf(QLatin1Char('>'), span);
    if (tagEnd < 0) break;
    const QString attributes = text.mid(span + 5, tagEnd - span - 5);
    const qsizetype close = text.indexOf(QLatin1String("</span>"), tagEnd, Qt::CaseInsensitive);
    if (close < 0) break;
    if (hasDescriptionClass(attributes)) {
      // Nothing else adds to Scripts, so a file without a description gets no entry there, while
      // its titles can still be looked up.
      list.Scripts.push_back({fileName, CleanTutorialDescription(text.mid(tagEnd + 1, close - tagEnd - 1))});
      break;
    }
    at = close + 7;
  }
  return true;
}

TutorialScriptList ScanTutorialScripts(const QString& folder) {
  TutorialScriptList list;
  list.Folder = folder;
  // An empty name or a missing folder gives a list without scripts, which still counts as a
  // finished scan.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return list;
  QStringList files;
  QDirIterator it(folder, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  // The same order on every file system.
  files.sort();
  // The sorted order also decides which file keeps a title that occurs twice, as
  // ReadTutorialScript keeps the first.
  for (const QString& f : files) {
    const QFileInfo info(f);
    // Hidden: a dot file, or one inside a dot folder below the scripts' folder.
    if (info.isHidden() || QDir(folder).relativeFilePath(f).contains(QLatin1String("/."))) continue;
    ReadTutorialScript(f, list);
  }
  return list;
}

QString TutorialScriptFolder() {
  const QString over = qEnvironmentVariable("CORVANTA_TUTORIAL_SCRIPTS");
  if (!over.isEmpty()) return over;
  // The program's path needs an application object; without one the fixed name below is used.
  const QString program =
      QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() : QString();
  const QString sub = (program.isEmpty() ? QStringLiteral("corvanta") : program) + QStringLiteral("/Tutorial Scripts");
  const QStringList found =
      QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, sub, QStandardPaths::LocateDirectory);
  return found.isEmpty() ? QString() : found.first();
}

TutorialScripts& TutorialScripts::instance() {
  static TutorialScripts scripts;
  return scripts;
}

void TutorialScripts::StartScan(const QString& folder, int delayMs) {
  // exchange claims the scan in one step, so of two callers only one starts a thread. scanning_
  // stays set after the scan, and later calls do nothing until Reset.
  if (listed_.load(std::memory_order_acquire) || scanning_.exchange(true)) return;
  QThread* thread = QThread::create([this, folder, delayMs] {
    if (delayMs > 0) QThread::msleep(ulong(delayMs));
    // The flag is set however the scan ends, so no reader waits for good.
    try {
      list_ = ScanTutorialScripts(folder);
    } catch (...) {
      list_ = TutorialScriptList();
    }
    // Must follow the assignment to list_: this release store pairs with the acquire load in
    // Listed(), so a reader that sees true also sees the complete list.
    listed_.store(true, std::memory_order_release);
  });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start(QThread::LowestPriority);
}

bool TutorialScripts::WaitListed(int timeoutMs) {
  // Events are handled during the wait, so other slots can run inside this call. The short sleep
  // keeps the loop from occupying a core. After a timeout the scan goes on and a later call can
  // still succeed; if no scan was started, the full time is spent.
  const QDeadlineTimer deadline(timeoutMs);
  while (!Listed() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  return Listed();
}

std::optional<QString> TutorialScripts::FileOfTitle(const QString& title) const {
  // Until the scan ends the hash belongs to the worker and must not be searched. Titles were
  // trimmed when stored and match exactly, case included.
  if (!Listed()) return std::nullopt;
  const auto it = list_.Titles.constFind(title);
  if (it == list_.Titles.constEnd()) return std::nullopt;
  return it.value();
}

void TutorialScripts::Reset() {
  // Waits for a scan under way, which writes the lists.
  while (scanning_.load() && !Listed()) QThread::msleep(5);
  // Emptied in place, so a reference obtained from List() stays valid but then shows an empty
  // list. The flags are cleared last, which holds off a new StartScan until the lists are clear.
  list_ = TutorialScriptList();
  LastTutorialScript.clear();
  listed_.store(false, std::memory_order_release);
  scanning_.store(false);
}
