#include "platform/RecentDocuments.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <map>

namespace {

struct Listed {
  QString mime;
  std::map<QString, int> counts;  // application -> count
  QString modified;
};

// href -> what the list says of it; empty when the file is no valid list.
std::map<QString, Listed> readList(const QString& file) {
  std::map<QString, Listed> out;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return out;
  QXmlStreamReader r(&f);
  QString href;
  while (!r.atEnd()) {
    r.readNext();
    if (!r.isStartElement()) continue;
    if (r.name() == QLatin1String("bookmark") && r.namespaceUri().isEmpty()) {
      href = r.attributes().value(QStringLiteral("href")).toString();
      out[href].modified = r.attributes().value(QStringLiteral("modified")).toString();
    } else if (r.name() == QLatin1String("mime-type")) {
      out[href].mime = r.attributes().value(QStringLiteral("type")).toString();
    } else if (r.name() == QLatin1String("application")) {
      out[href].counts[r.attributes().value(QStringLiteral("name")).toString()] =
          r.attributes().value(QStringLiteral("count")).toInt();
    }
  }
  if (r.hasError()) return {};
  return out;
}

class RecentDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
  }
  void TearDown() override {
    if (previous.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", previous);
  }
  RecentDocumentEntry entry(const QString& file, int minute = 0) const {
    return {file, QStringLiteral("application/x-corvanta-diagram"), QStringLiteral("Corvanta"),
            QStringLiteral("corvanta %u"), QDateTime(QDate(2026, 3, 1), QTime(10, minute), Qt::UTC)};
  }
  void write(const QByteArray& bytes) {
    QFile f(RecentlyUsedFileName());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(f).path()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QTemporaryDir dir;
  QByteArray previous;
};

const QByteArray kOtherPrograms = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file:///home/u/letter.odt" added="2025-01-01T00:00:00.000000Z" modified="2025-01-01T00:00:00.000000Z" visited="2025-01-01T00:00:00.000000Z">
    <title>A letter &amp; more</title>
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/vnd.oasis.opendocument.text"/>
        <bookmark:applications>
          <bookmark:application name="LibreOffice" exec="&apos;soffice %u&apos;" modified="2025-01-01T00:00:00.000000Z" count="4"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
  <bookmark href="file:///data/Main%20Street.Dgm" added="2025-01-01T00:00:00.000000Z" modified="2025-01-01T00:00:00.000000Z" visited="2025-01-01T00:00:00.000000Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/x-corvanta-diagram"/>
        <bookmark:applications>
          <bookmark:application name="gedit" exec="&apos;gedit %u&apos;" modified="2025-01-01T00:00:00.000000Z" count="2"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
)";

}  // namespace

TEST_F(RecentDocuments, ListIsMadeInTheUsersDataFolder) {
  EXPECT_EQ(RecentlyUsedFileName(), dir.filePath(QStringLiteral("data/recently-used.xbel")));
  QString error;
  ASSERT_TRUE(AddToRecentlyUsed(entry(QStringLiteral("/data/Sample One.Dgm")), &error)) << error.toStdString();
  auto list = readList(RecentlyUsedFileName());
  ASSERT_EQ(list.size(), 1u);
  const Listed& l = list[QStringLiteral("file:///data/Sample%20One.Dgm")];
  EXPECT_EQ(l.mime, QStringLiteral("application/x-corvanta-diagram"));
  EXPECT_EQ(l.counts, (std::map<QString, int>{{QStringLiteral("Corvanta"), 1}}));
  EXPECT_EQ(l.modified, QStringLiteral("2026-03-01T10:00:00.000000Z"));

  // Used again: counted, not listed twice.
  ASSERT_TRUE(AddToRecentlyUsed(entry(QStringLiteral("/data/Sample One.Dgm"), 5)));
  list = readList(RecentlyUsedFileName());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.begin()->second.counts.at(QStringLiteral("Corvanta")), 2);
  EXPECT_EQ(list.begin()->second.modified, QStringLiteral("2026-03-01T10:05:00.000000Z"));
}

TEST_F(RecentDocuments, OtherProgramsEntriesAreKept) {
  write(kOtherPrograms);
  ASSERT_TRUE(AddToRecentlyUsed(entry(QStringLiteral("/data/Main Street.Dgm"))));
  ASSERT_TRUE(AddToRecentlyUsed(entry(QStringLiteral("/data/New.Dgm"))));
  auto list = readList(RecentlyUsedFileName());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[QStringLiteral("file:///home/u/letter.odt")].counts,
            (std::map<QString, int>{{QStringLiteral("LibreOffice"), 4}}));
  EXPECT_EQ(list[QStringLiteral("file:///home/u/letter.odt")].modified, QStringLiteral("2025-01-01T00:00:00.000000Z"));
  EXPECT_EQ(list[QStringLiteral("file:///data/Main%20Street.Dgm")].counts,
            (std::map<QString, int>{{QStringLiteral("gedit"), 2}, {QStringLiteral("Corvanta"), 1}}));
  EXPECT_EQ(list[QStringLiteral("file:///data/New.Dgm")].counts,
            (std::map<QString, int>{{QStringLiteral("Corvanta"), 1}}));
  QFile f(RecentlyUsedFileName());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  EXPECT_TRUE(text.contains("A letter &amp; more")) << text.constData();
}

TEST_F(RecentDocuments, WhatCannotBeReadIsLeftAlone) {
  struct Case {
    const char* what;
    QByteArray content;
  };
  const Case cases[] = {
      {"not XML", "this is not a bookmark list"},
      {"cut short", kOtherPrograms.left(kOtherPrograms.size() / 2)},
      {"another root", "<?xml version=\"1.0\"?><html><body/></html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.content);
    QString error;
    EXPECT_FALSE(AddToRecentlyUsed(entry(QStringLiteral("/data/x.Dgm")), &error));
    EXPECT_FALSE(error.isEmpty());
    QFile f(RecentlyUsedFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), c.content);
  }
  EXPECT_FALSE(AddToRecentlyUsed(entry(QStringLiteral("relative/x.Dgm"))));
}

// A list that binds the prefixes this program writes ("bookmark", "mime") to
// other name spaces, or spells its own prefix for them in a way a reader
// forgives but no name may carry, still reads after the program added to
// it, twice: no prefix is declared twice on one element, its own entries
// stay, and the document is found again and counted.
TEST_F(RecentDocuments, PrefixesTheListBindsOtherwiseAreNotDeclaredTwice) {
  struct Case {
    const char* what;
    const char* root;
  } cases[] = {
      {"mime elsewhere", R"(xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="urn:x")"},
      {"bookmark elsewhere", R"(xmlns:bookmark="urn:x" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info")"},
      {"both elsewhere", R"(xmlns:bookmark="urn:x" xmlns:mime="urn:y" xmlns:bm="http://www.freedesktop.org/standards/desktop-bookmarks")"},
      {"no name", R"(xmlns:bookmar`k="http://www.freedesktop.org/standards/desktop-bookmarks")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" )") + c.root + R"(>
  <bookmark href="file:///home/u/letter.odt" added="2025-01-01T00:00:00.000000Z" modified="2025-01-01T00:00:00.000000Z" visited="2025-01-01T00:00:00.000000Z">
    <title>A letter</title>
  </bookmark>
</xbel>
)");
    QString error;
    ASSERT_TRUE(AddToRecentlyUsed(entry(QStringLiteral("/data/Main Street.Dgm")), &error)) << error.toStdString();
    ASSERT_TRUE(AddToRecentlyUsed(entry(QStringLiteral("/data/Main Street.Dgm"), 5), &error)) << error.toStdString();
    QFile f(RecentlyUsedFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    const QByteArray root = text.mid(text.indexOf("<xbel"), text.indexOf('>', text.indexOf("<xbel")) - text.indexOf("<xbel"));
    for (const char* prefix : {" xmlns:bookmark=", " xmlns:mime="})
      EXPECT_LE(root.count(prefix), 1) << root.constData();
    auto list = readList(RecentlyUsedFileName());
    ASSERT_EQ(list.size(), 2u) << text.constData();
    EXPECT_EQ(list.count(QStringLiteral("file:///home/u/letter.odt")), 1u);
    EXPECT_EQ(list[QStringLiteral("file:///data/Main%20Street.Dgm")].counts,
              (std::map<QString, int>{{QStringLiteral("Corvanta"), 2}}));
  }
}

// Name spaces of other programs are written back as they were read, their
// URIs escaped: a URI holding "&", "<", a quote or a tab (each escaped in the
// list) names the same name space after the program added its document, with
// the elements and attributes of other programs in it, and the list still
// reads as one. Added twice, the document is there once.
TEST_F(RecentDocuments, NameSpaceUrisAreWrittenEscapedAsRead) {
  struct Case {
    const char* what;
    const char* escaped;  // as the list spells it
    QString uri;          // what it means
  } cases[] = {
      {"ampersand", "http://example.com/ns?a=1&amp;b=2", QStringLiteral("http://example.com/ns?a=1&b=2")},
      {"less-than and greater-than", "urn:x:&lt;a&gt;", QStringLiteral("urn:x:<a>")},
      {"quote", "urn:x:&quot;q&quot;", QStringLiteral("urn:x:\"q\"")},
      {"tab and line feed", "urn:x:a&#9;b&#10;c", QStringLiteral("urn:x:a\tb\nc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info" xmlns:x=")") +
          c.escaped + R"(">
  <bookmark href="file:///home/u/letter.odt" added="2025-01-01T00:00:00.000000Z" modified="2025-01-01T00:00:00.000000Z" visited="2025-01-01T00:00:00.000000Z" x:rank="1 &amp; 2">
    <info>
      <metadata owner="http://example.com/">
        <x:tag xmlns:y=")" +
          c.escaped + R"(" y:note="n">kept</x:tag>
        <mime:mime-type type="application/vnd.oasis.opendocument.text"/>
        <bookmark:applications>
          <bookmark:application name="LibreOffice" exec="&apos;soffice %u&apos;" modified="2025-01-01T00:00:00.000000Z" count="4"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
)");
    for (int minute : {0, 5}) {
      QString error;
      ASSERT_TRUE(AddToRecentlyUsed(entry(QStringLiteral("/data/Main Street.Dgm"), minute), &error))
          << error.toStdString();
    }
    QFile f(RecentlyUsedFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QXmlStreamReader r(text);
    QStringList inNameSpace;  // what the other program put in its name space
    int roots = 0;
    while (!r.atEnd()) {
      r.readNext();
      if (!r.isStartElement()) continue;
      if (r.name() == QLatin1String("xbel")) {
        ++roots;
        bool declared = false;
        for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
          declared = declared || (d.prefix() == QLatin1String("x") && d.namespaceUri() == c.uri);
        EXPECT_TRUE(declared) << text.constData();
      }
      for (const QXmlStreamAttribute& a : r.attributes())
        if (a.namespaceUri() == c.uri) inNameSpace << a.name().toString() + QLatin1Char('=') + a.value().toString();
      if (r.namespaceUri() == c.uri) inNameSpace << r.name().toString() + QLatin1Char('=') + r.readElementText();
    }
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString() << "\n" << text.constData();
    EXPECT_EQ(roots, 1);
    EXPECT_EQ(inNameSpace,
              (QStringList{QStringLiteral("rank=1 & 2"), QStringLiteral("note=n"), QStringLiteral("tag=kept")}))
        << text.constData();
    auto list = readList(RecentlyUsedFileName());
    ASSERT_EQ(list.size(), 2u) << text.constData();
    EXPECT_EQ(list[QStringLiteral("file:///home/u/letter.odt")].counts,
              (std::map<QString, int>{{QStringLiteral("LibreOffice"), 4}}));
    EXPECT_EQ(list[QStringLiteral("file:///data/Main%20Street.Dgm")].counts,
              (std::map<QString, int>{{QStringLiteral("Corvanta"), 2}}));
  }
}

// A list whose declared encoding lets in text with no UTF-8 form (UTF-7's
// "+2AA-" is a lone surrogate) cannot be written back as it was read: it is
// left as it is, with a reason, rather than replaced by a list no program
// reads.
TEST_F(RecentDocuments, TextWithoutAUtf8FormLeavesTheListAlone) {
  const QByteArray list = R"(<?xml version="1.0" encoding="UTF-7"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">
  <bookmark href="file:///home/u/a.txt" added="2025-01-01T00:00:00Z" modified="2025-01-01T00:00:00Z" visited="2025-01-01T00:00:00Z">
    <title>a+2AA-b</title>
  </bookmark>
</xbel>
)";
  write(list);
  QString error;
  const bool added = AddToRecentlyUsed(entry(QStringLiteral("/data/x.Dgm")), &error);
  QFile f(RecentlyUsedFileName());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray after = f.readAll();
  if (added) {
    // Where the system's decoder has no UTF-7 the list reads without it.
    EXPECT_EQ(readList(RecentlyUsedFileName()).size(), 2u) << after.constData();
  } else {
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(after, list);
  }
}

// A list nested deeper than any desktop writes one is no list of recent
// documents: it is left as it is, with a reason. One nested as deep as that
// limit still takes the document.
TEST_F(RecentDocuments, AListNestedDeeperThanAnyRealOneIsLeftAlone) {
  auto nested = [](int levels) {
    QByteArray list = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"><bookmark href="file:///home/u/a.txt" added="2025-01-01T00:00:00Z" modified="2025-01-01T00:00:00Z" visited="2025-01-01T00:00:00Z">)";
    // The root and the bookmark are two levels.
    list += QByteArray("<info>").repeated(levels - 2) + QByteArray("</info>").repeated(levels - 2);
    return list + "</bookmark></xbel>\n";
  };
  struct Case {
    int levels;
    bool added;
  } cases[] = {{64, true}, {65, false}, {2000, false}, {16000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    const QByteArray list = nested(c.levels);
    write(list);
    QString error;
    EXPECT_EQ(AddToRecentlyUsed(entry(QStringLiteral("/data/x.Dgm")), &error), c.added) << error.toStdString();
    QFile f(RecentlyUsedFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    if (c.added) {
      EXPECT_EQ(readList(RecentlyUsedFileName()).size(), 2u);
      // Nothing of the other program's entry written anew.
      EXPECT_LT(after.size(), list.size() + 1024);
    } else {
      EXPECT_EQ(after, list);
      EXPECT_TRUE(error.contains(QStringLiteral("64 levels deep"))) << error.toStdString();
    }
  }
}

// The list is written back as it was read, its line breaks and indentation
// too: only the document's entry is new, so what is written grows with what
// was read and no faster. A list that declares entities (which would be
// written out expanded) is left as it is.
TEST_F(RecentDocuments, TheListIsWrittenBackAsReadWithTheDocumentAdded) {
  // Indented with tabs, as another program wrote it.
  const QByteArray tabbed = QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
	<bookmark href="file:///home/u/a.txt" added="2025-01-01T00:00:00Z" modified="2025-01-01T00:00:00Z" visited="2025-01-01T00:00:00Z">
		<title> spaced  title </title>
		<info><metadata owner="http://freedesktop.org"><mime:mime-type type="text/plain"/></metadata></info>
	</bookmark>
</xbel>
)");
  write(tabbed);
  ASSERT_TRUE(AddToRecentlyUsed(entry(QStringLiteral("/data/x.Dgm"))));
  QFile f(RecentlyUsedFileName());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray after = f.readAll();
  // From the root's start tag (whose declarations the writer puts first) to
  // its end tag, byte for byte.
  const qsizetype from = tabbed.indexOf('>', tabbed.indexOf("<xbel"));
  const qsizetype end = tabbed.indexOf("</xbel>");
  const qsizetype fromAfter = after.indexOf('>', after.indexOf("<xbel"));
  EXPECT_EQ(after.mid(fromAfter, end - from), tabbed.mid(from, end - from)) << after.constData();
  EXPECT_TRUE(after.endsWith("</bookmark>\n</xbel>\n")) << after.constData();
  EXPECT_EQ(readList(RecentlyUsedFileName()).size(), 2u);

  // Unindented entries nested 40 deep: indentation made afresh would be
  // many times the list's size.
  QByteArray deep = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0">)";
  for (int i = 0; i < 200; ++i)
    deep += QByteArray(R"(<bookmark href="file:///home/u/)") + QByteArray::number(i) + R"(.txt">)" +
            QByteArray("<info>").repeated(38) + QByteArray("</info>").repeated(38) + "</bookmark>";
  deep += "</xbel>\n";
  write(deep);
  ASSERT_TRUE(AddToRecentlyUsed(entry(QStringLiteral("/data/x.Dgm"))));
  ASSERT_TRUE(AddToRecentlyUsed(entry(QStringLiteral("/data/x.Dgm"), 5)));
  f.close();
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray again = f.readAll();
  EXPECT_LT(again.size(), deep.size() + 1024);
  EXPECT_EQ(readList(RecentlyUsedFileName()).size(), 201u);

  const QByteArray entities = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE xbel [<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">]>
<xbel version="1.0"><bookmark href="file:///home/u/a.txt"><title>&a;&a;&a;&a;&a;&a;&a;&a;</title></bookmark></xbel>
)";
  write(entities);
  QString error;
  EXPECT_FALSE(AddToRecentlyUsed(entry(QStringLiteral("/data/x.Dgm")), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("entities"))) << error.toStdString();
  f.close();
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), entities);
}
