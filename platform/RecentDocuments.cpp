#include "platform/RecentDocuments.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "platform/AtomicFile.h"

namespace {

const QString kBookmarkNs = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString kMimeNs = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
// The list grows without bound otherwise; desktops keep a few hundred.
constexpr int kMaxRecentEntries = 500;
// A desktop's list nests six levels (xbel, bookmark, info, metadata,
// applications, application); one nested far deeper is no list of recent
// documents, and is left as it is.
constexpr int kMaxListDepth = 64;

QString stamp(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z")); }

void writeApplication(QXmlStreamWriter& w, const RecentDocumentEntry& e, const QString& when, int count) {
  w.writeEmptyElement(kBookmarkNs, QStringLiteral("application"));
  w.writeAttribute(QStringLiteral("name"), e.Application);
  w.writeAttribute(QStringLiteral("exec"), QLatin1Char('\'') + e.Exec + QLatin1Char('\''));
  w.writeAttribute(QStringLiteral("modified"), when);
  w.writeAttribute(QStringLiteral("count"), QString::number(count));
}

// The list is written as read, its own line breaks and indentation
// included, not formatted anew: indentation made afresh for every level of
// a deeply nested list grows with the square of its depth. What the program
// adds is indented by hand, `level` steps of two blanks deep.
void writeBreak(QXmlStreamWriter& w, int level) { w.writeCharacters(QLatin1Char('\n') + QString(2 * level, u' ')); }

void writeNewBookmark(QXmlStreamWriter& w, const RecentDocumentEntry& e, const QString& href, const QString& when) {
  writeBreak(w, 1);
  w.writeStartElement(QStringLiteral("bookmark"));
  w.writeAttribute(QStringLiteral("href"), href);
  w.writeAttribute(QStringLiteral("added"), when);
  w.writeAttribute(QStringLiteral("modified"), when);
  w.writeAttribute(QStringLiteral("visited"), when);
  writeBreak(w, 2);
  w.writeStartElement(QStringLiteral("info"));
  writeBreak(w, 3);
  w.writeStartElement(QStringLiteral("metadata"));
  w.writeAttribute(QStringLiteral("owner"), QStringLiteral("http://freedesktop.org"));
  writeBreak(w, 4);
  w.writeEmptyElement(kMimeNs, QStringLiteral("mime-type"));
  w.writeAttribute(QStringLiteral("type"), e.MimeType);
  writeBreak(w, 4);
  w.writeStartElement(kBookmarkNs, QStringLiteral("applications"));
  writeBreak(w, 5);
  writeApplication(w, e, when, 1);
  writeBreak(w, 4);
  w.writeEndElement();  // applications
  writeBreak(w, 3);
  w.writeEndElement();  // metadata
  writeBreak(w, 2);
  w.writeEndElement();  // info
  writeBreak(w, 1);
  w.writeEndElement();  // bookmark
}

// The writer escapes attribute values but, in some Qt versions, writes a
// name space's URI as it is given: a URI holding "&" or "<" (read from the
// list unescaped) would come out as text no reader accepts. Every URI handed
// to the writer goes through here, so that the writer's own bookkeeping of
// declared name spaces sees one spelling throughout.
bool writerEscapesNamespaces() {
  static const bool escapes = [] {
    QByteArray probe;
    QXmlStreamWriter w(&probe);
    w.writeStartElement(QStringLiteral("r"));
    w.writeNamespace(QStringLiteral("urn:a&b"), QStringLiteral("p"));
    w.writeEndElement();
    return probe.contains("urn:a&amp;b");
  }();
  return escapes;
}

QString nsForWriter(QStringView uri) {
  if (writerEscapesNamespaces()) return uri.toString();
  QString out;
  out.reserve(uri.size());
  for (const QChar c : uri) {
    switch (c.unicode()) {
      case '&':
        out += QLatin1String("&amp;");
        break;
      case '<':
        out += QLatin1String("&lt;");
        break;
      case '>':
        out += QLatin1String("&gt;");
        break;
      case '"':
        out += QLatin1String("&quot;");
        break;
      // White space other than the blank is kept as read, not normalised away.
      case '\t':
        out += QLatin1String("&#9;");
        break;
      case '\n':
        out += QLatin1String("&#10;");
        break;
      case '\r':
        out += QLatin1String("&#13;");
        break;
      default:
        out += c;
    }
  }
  return out;
}

void copyStartElement(QXmlStreamWriter& w, const QXmlStreamReader& r, const QXmlStreamAttributes& attributes) {
  w.writeStartElement(nsForWriter(r.namespaceUri()), r.name().toString());
  for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
    w.writeNamespace(nsForWriter(d.namespaceUri()), d.prefix().toString());
  for (const QXmlStreamAttribute& a : attributes) {
    if (a.namespaceUri().isEmpty())
      w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
    else
      w.writeAttribute(nsForWriter(a.namespaceUri()), a.name().toString(), a.value().toString());
  }
}

QXmlStreamAttributes withValues(const QXmlStreamAttributes& in, const QList<std::pair<QString, QString>>& set) {
  QXmlStreamAttributes out;
  QList<std::pair<QString, QString>> missing = set;
  for (const QXmlStreamAttribute& a : in) {
    bool replaced = false;
    for (qsizetype i = 0; i < missing.size(); ++i)
      if (a.namespaceUri().isEmpty() && a.name() == missing[i].first) {
        out.append(missing[i].first, missing[i].second);
        missing.removeAt(i);
        replaced = true;
        break;
      }
    if (!replaced) out.append(a);
  }
  for (const auto& [name, value] : missing) out.append(name, value);
  return out;
}

bool readsAsBookmarkList(const QByteArray& list) {
  QXmlStreamReader r(list);
  bool root = false;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement() && !root) {
      if (r.name() != QLatin1String("xbel")) return false;
      root = true;
    }
  }
  return root && !r.hasError();
}

}  // namespace

QString RecentlyUsedFileName() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty() || !QDir::isAbsolutePath(data)) data = QDir::homePath() + QStringLiteral("/.local/share");
  return QDir(data).filePath(QStringLiteral("recently-used.xbel"));
}

bool AddToRecentlyUsed(const RecentDocumentEntry& e, QString* error) {
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (e.FileName.isEmpty() || !QDir::isAbsolutePath(e.FileName)) return fail(QStringLiteral("No absolute file name."));
  const QString listFile = RecentlyUsedFileName();
  const QString href = QString::fromUtf8(QUrl::fromLocalFile(e.FileName).toEncoded());
  const QString when = stamp(e.When.isValid() ? e.When : QDateTime::currentDateTimeUtc());

  QByteArray old;
  QFile in(listFile);
  if (in.exists()) {
    if (!in.open(QIODevice::ReadOnly))
      return fail(QStringLiteral("Cannot read %1: %2").arg(listFile, in.errorString()));
    old = in.readAll();
    in.close();
  }

  QByteArray out;
  QXmlStreamWriter w(&out);
  w.writeStartDocument();
  w.writeCharacters(QStringLiteral("\n"));
  bool found = false;
  int bookmarks = 0;
  if (old.trimmed().isEmpty()) {
    w.writeStartElement(QStringLiteral("xbel"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    w.writeNamespace(kBookmarkNs, QStringLiteral("bookmark"));
    w.writeNamespace(kMimeNs, QStringLiteral("mime"));
    writeNewBookmark(w, e, href, when);
    w.writeCharacters(QStringLiteral("\n"));
    w.writeEndElement();
  } else {
    QXmlStreamReader r(old);
    int depth = 0;
    bool inOurs = false, appSeen = false, rootSeen = false;
    int skipDepth = -1;  // dropping the oldest entries beyond the limit
    // White space between elements, written with what follows it (and
    // dropped with an entry that is dropped).
    QString pendingSpace;
    auto flushSpace = [&] {
      if (!pendingSpace.isEmpty()) w.writeCharacters(pendingSpace);
      pendingSpace.clear();
    };
    while (!r.atEnd()) {
      r.readNext();
      if (r.hasError()) break;
      switch (r.tokenType()) {
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
          break;
        case QXmlStreamReader::DTD:
          // Entities a list declares would be written out expanded: what is
          // written could be many times what was read.
          if (!r.entityDeclarations().isEmpty())
            return fail(QStringLiteral("%1 declares entities; it is left as it is.").arg(listFile));
          break;
        case QXmlStreamReader::StartElement: {
          ++depth;
          if (depth > kMaxListDepth)
            return fail(QStringLiteral("%1 nests its elements more than %2 levels deep; it is left as it is.")
                            .arg(listFile)
                            .arg(kMaxListDepth));
          if (skipDepth >= 0) break;
          if (depth == 1) {
            if (r.name() != QLatin1String("xbel"))
              return fail(QStringLiteral("%1 is not a bookmark list.").arg(listFile));
            rootSeen = true;
            copyStartElement(w, r, r.attributes());
            // The prefixes of what this program writes, unless declared
            // already as they are. A prefix the list binds to another name
            // space is not declared twice on one element (which no reader
            // accepts): a free one is taken; and a prefix of the list's own
            // for these name spaces is not relied on, as the list may spell
            // one a reader forgives but no name may carry.
            const QXmlStreamNamespaceDeclarations declared = r.namespaceDeclarations();
            auto bound = [&declared](const QString& prefix) {
              for (const QXmlStreamNamespaceDeclaration& d : declared)
                if (d.prefix() == prefix) return true;
              return false;
            };
            for (const auto& [uri, prefix] :
                 {std::pair{kBookmarkNs, QStringLiteral("bookmark")}, std::pair{kMimeNs, QStringLiteral("mime")}}) {
              bool asIs = false;
              for (const QXmlStreamNamespaceDeclaration& d : declared)
                asIs = asIs || (d.namespaceUri() == uri && d.prefix() == prefix);
              if (asIs) continue;
              QString free = prefix;
              for (int n = 1; bound(free); ++n) free = prefix + QString::number(n);
              w.writeNamespace(uri, free);
            }
            break;
          }
          if (depth == 2 && r.name() == QLatin1String("bookmark")) {
            if (r.attributes().value(QStringLiteral("href")) == href) {
              inOurs = found = true;
              appSeen = false;
              flushSpace();
              copyStartElement(w, r, withValues(r.attributes(), {{"modified", when}, {"visited", when}}));
              break;
            }
            if (++bookmarks >= kMaxRecentEntries) {
              skipDepth = depth;
              pendingSpace.clear();
              break;
            }
          }
          flushSpace();
          if (inOurs && r.namespaceUri() == kBookmarkNs && r.name() == QLatin1String("application") &&
              r.attributes().value(QStringLiteral("name")) == e.Application) {
            appSeen = true;
            const int count = r.attributes().value(QStringLiteral("count")).toInt() + 1;
            copyStartElement(w, r,
                             withValues(r.attributes(), {{"modified", when},
                                                         {"count", QString::number(count)},
                                                         {"exec", QLatin1Char('\'') + e.Exec + QLatin1Char('\'')}}));
            break;
          }
          copyStartElement(w, r, r.attributes());
          break;
        }
        case QXmlStreamReader::EndElement:
          if (skipDepth >= 0) {
            if (depth == skipDepth) skipDepth = -1;
            --depth;
            break;
          }
          if (inOurs && r.namespaceUri() == kBookmarkNs && r.name() == QLatin1String("applications") && !appSeen) {
            // One step deeper than the end tag the white space leads to.
            if (!pendingSpace.isEmpty()) w.writeCharacters(pendingSpace + QStringLiteral("  "));
            writeApplication(w, e, when, 1);
            appSeen = true;
          }
          if (depth == 2 && inOurs) inOurs = false;
          if (depth == 1 && !found) {
            writeNewBookmark(w, e, href, when);
            if (pendingSpace.isEmpty()) pendingSpace = QStringLiteral("\n");
          }
          flushSpace();
          w.writeEndElement();
          --depth;
          break;
        case QXmlStreamReader::Characters:
          if (skipDepth >= 0 || depth == 0) break;
          if (r.isWhitespace() && !r.isCDATA()) {
            pendingSpace += r.text();
            break;
          }
          flushSpace();
          w.writeCurrentToken(r);
          break;
        default:
          if (skipDepth < 0 && depth > 0) {
            flushSpace();
            w.writeCurrentToken(r);
          }
          break;
      }
    }
    // Another program's file we cannot read as a list stays untouched.
    if (r.hasError() || !rootSeen)
      return fail(QStringLiteral("%1 is not a readable bookmark list: %2").arg(listFile, r.errorString()));
  }
  w.writeEndDocument();  // and a line break
  // The list is every program's: what does not read back as one (text the
  // list held that has no UTF-8 form, such as a lone surrogate its declared
  // encoding let in) is not written over it.
  if (w.hasError() || !readsAsBookmarkList(out))
    return fail(QStringLiteral("%1 holds text that cannot be written back as a bookmark list.").arg(listFile));

  if (!QDir().mkpath(QFileInfo(listFile).absolutePath()))
    return fail(QStringLiteral("Cannot create the folder of %1.").arg(listFile));
  QString why;
  if (!WriteFileAtomically(listFile, out, &why)) return fail(QStringLiteral("Cannot write %1: %2").arg(listFile, why));
  return true;
}
