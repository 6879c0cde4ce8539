/*
 * Checks a set of header and footer logos, one per anchor point: its chunked byte stream, the
 * choice between a logo and its default, the margins, and its passage through the settings value,
 * the diagram file and network undo. Small helpers assemble chunks, records and PNG data by hand,
 * so the expected streams are built independently of the writer under test. Sets are mostly
 * compared through ToBytes, where equal bytes stand for equal sets. The settings, diagram file and
 * undo tests change program-wide sets, so each of them creates a LogoSetsGuard before touching
 * one.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>

#include "documents/AgencyLogo.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoNetworkOperations.h"
#include "model/DocumentContext.h"
#include "platform/Registry.h"
#include "tests/documents/DocumentFixtures.h"

namespace {

// Builds an 8-byte header followed by the body: category at offset 0, subcategory at 1, element
// count at 2 and element size at 4, the last two in the host's byte order. The body should hold
// count times size bytes; nothing checks this, which lets a test announce more bytes than it
// supplies.
QByteArray chunk(uint8_t category, uint8_t sub, uint16_t count, uint32_t size, const QByteArray& body) {
  QByteArray out(8, '\0');
  out[0] = char(category);
  out[1] = char(sub);
  std::memcpy(out.data() + 2, &count, 2);
  std::memcpy(out.data() + 4, &size, 4);
  return out + body;
}

// The raw memory of the record is its stored form. The tests announce it as 9 bytes, two 4-byte
// floats and one option byte, so the struct has to stay free of padding.
QByteArray recordBytes(float w, float h, uint8_t options) {
  TAgencyLogoRecord r{w, h, options};
  return QByteArray(reinterpret_cast<const char*>(&r), sizeof r);
}

QByteArray pngOf(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Sets the three fields directly instead of calling SetFileName, so the name need not belong to an
// existing file and the size and options stay exactly as given.
void givePicture(TAgencyLogo& logo, const QByteArray& data, const char* name, float w, float h, uint8_t options) {
  logo.Logo = TLogoPicture::FromData(data);
  logo.FileName = name;
  logo.LogoParameters = {w, h, options};
}

// Restores the two program-wide sets a test changes.
struct LogoSetsGuard {
  // Takes the copies at construction, so the guard has to be created before the test's first
  // change to either set.
  LogoSetsGuard() {
    defaults.Assign(DefaultAgencyLogoSet());
    document.Assign(DocumentAgencyLogoSet());
  }
  // Runs on an early return from a failed ASSERT as well, so a failing test does not leave its
  // logos behind for the next one.
  ~LogoSetsGuard() {
    DefaultAgencyLogoSet().Assign(defaults);
    DocumentAgencyLogoSet().Assign(document);
  }
  TNetworkAgencyLogoHeadersAndFooters defaults, document;
};

// The expected stream has, for each anchor in order, a record chunk (subcategory 0), a name chunk
// (1) and, where there is a picture, a picture chunk (2).
TEST(AgencyLogoTest, SetStreamIsByteExactAndRoundTrips) {
  const QByteArray png = pngOf(1, 1, qRgb(10, 20, 30));
  TNetworkAgencyLogoHeadersAndFooters set;
  givePicture(set.NetworkAgencyLogos[APTopCenter], png, "C:\\Logos\\a.png", 1.5f, 0.75f, kLogoFromFile);
  set.NetworkAgencyLogos[APBottomRight].LogoParameters = {2.0f, 1.0f, kLogoHidden};
  set.NetworkAgencyLogos[APBottomRight].FileName = "gone.bmp";  // a name without a picture

  QByteArray expected;
  for (int anchor = 0; anchor < kAnchorPointCount; ++anchor) {
    const TAgencyLogo& l = set.NetworkAgencyLogos[size_t(anchor)];
    expected +=
        chunk(2, 0, 1, 9,
              recordBytes(l.LogoParameters.WidthInches, l.LogoParameters.HeightInches, l.LogoParameters.LogoOptions));
    // A name counts its characters with element size 1, whereas a picture is one element as large
    // as its data. An empty name still gets its chunk, with count 0 and no body.
    expected += chunk(2, 1, uint16_t(l.FileName.size()), 1, l.FileName);
    if (anchor == APTopCenter) expected += chunk(2, 2, 1, uint32_t(png.size()), png);
  }
  const QByteArray written = set.ToBytes(2, true);
  EXPECT_EQ(written.toHex(), expected.toHex());
  // Without pictures, the picture chunk goes.
  EXPECT_EQ(set.ToBytes(2, false).size(), expected.size() - 8 - png.size());

  TNetworkAgencyLogoHeadersAndFooters read;
  TMemoryStream in(written);
  read.ReadFromStream(in, 2, false);
  // The reader has to use up the whole stream; a leftover would be taken for the next chunk by
  // whoever reads on.
  EXPECT_EQ(in.Position(), in.Size());
  EXPECT_EQ(read.ToBytes(2, true), written);
  ASSERT_TRUE(read.NetworkAgencyLogos[APTopCenter].HasPicture());
  EXPECT_EQ(read.NetworkAgencyLogos[APTopCenter].Logo->Image.pixel(0, 0), qRgb(10, 20, 30));
  EXPECT_FALSE(read.NetworkAgencyLogos[APBottomRight].HasPicture());
}

TEST(AgencyLogoTest, ReadingToleratesOtherWriters) {
  // The explicit length keeps the embedded zero bytes; without it the array would end after the
  // "a".
  const QByteArray name16 = QByteArray("a\0b\0c\0", 6);  // "abc" as UTF-16
  struct Case {
    const char* what;
    QByteArray stream;
    int anchor;       // logo to look at
    QByteArray name;  // its file name
    float width;      // its width
    int64_t stopsAt;  // position after the read (-1: the end)
  };
  // Category 4 differs from the 7 the set is read with, which marks the end of the set.
  const QByteArray foreign = chunk(4, 0, 1, 2, "xy");
  const QByteArray logo0 = chunk(7, 0, 1, 9, recordBytes(1, 2, 0)) + chunk(7, 1, 1, 1, "n");
  QByteArray seven;
  // The widths run from 1 to 7, so the logo at index 5 must show 6. A 7 there would mean that the
  // surplus record had overwritten the last logo.
  for (int i = 0; i < 7; ++i) seven += chunk(7, 0, 1, 9, recordBytes(float(i + 1), 1, 0));
  const Case cases[] = {
      {"UTF-16 name: the low bytes", chunk(7, 0, 1, 9, recordBytes(3, 1, 0)) + chunk(7, 1, 3, 2, name16), 0, "abc", 3,
       -1},
      {"short record: the rest stays zero", chunk(7, 0, 1, 5, recordBytes(4, 9, 9).left(5)), 0, "", 4, -1},
      {"long record: its tail is skipped", chunk(7, 0, 1, 12, recordBytes(5, 1, 0) + "abc") + chunk(7, 1, 1, 1, "q"), 0,
       "q", 5, -1},
      {"foreign header after the set: left for the next reader", logo0 + foreign, 0, "n", 1, logo0.size()},
      {"next logo begins at a repeated subcategory", logo0 + chunk(7, 1, 1, 1, "m"), 1, "m", 0, -1},
      {"seven logos: the seventh is skipped", seven, 5, "", 6, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TNetworkAgencyLogoHeadersAndFooters set;
    TMemoryStream in(c.stream);
    set.ReadFromStream(in, 7, false);
    // For the foreign header the position must be 26, which is 8 + 9 for the record chunk and 8 +
    // 1 for the name chunk. The reader has to look at the next header without consuming it.
    EXPECT_EQ(in.Position(), c.stopsAt < 0 ? in.Size() : c.stopsAt);
    const TAgencyLogo& logo = set.NetworkAgencyLogos[size_t(c.anchor)];
    EXPECT_EQ(logo.FileName, c.name);
    EXPECT_FLOAT_EQ(logo.LogoParameters.WidthInches, c.width);
  }
}

// The document set covers one case per anchor: deferring to the default, plain, hidden, two
// footers of different height, and one without a picture.
TEST(AgencyLogoTest, DeferringLogosTakeTheDefaultSetsPictureAndHeight) {
  const QByteArray own = pngOf(2, 2, qRgb(255, 0, 0));
  const QByteArray preferred = pngOf(3, 3, qRgb(0, 0, 255));
  TNetworkAgencyLogoHeadersAndFooters defaults;
  // The default set names itself as its own default.
  defaults.MyDefaultAgencyLogoSet = &defaults;
  givePicture(defaults.NetworkAgencyLogos[APTopLeft], preferred, "pref.png", 1, 2.5f, 0);
  TNetworkAgencyLogoHeadersAndFooters doc(&defaults);
  givePicture(doc.NetworkAgencyLogos[APTopLeft], own, "own.png", 1, 0.5f, kLogoUseDefault);
  givePicture(doc.NetworkAgencyLogos[APTopRight], own, "r.png", 1, 1.25f, 0);
  givePicture(doc.NetworkAgencyLogos[APTopCenter], own, "c.png", 1, 9.0f, kLogoHidden);
  givePicture(doc.NetworkAgencyLogos[APBottomLeft], own, "f.png", 1, 0.25f, 0);
  givePicture(doc.NetworkAgencyLogos[APBottomRight], own, "g.png", 1, 0.5f, 0);
  doc.NetworkAgencyLogos[APBottomCenter].LogoParameters = {1, 7.0f, 0};  // no picture

  EXPECT_EQ(&doc.GetApplicableAgencyLogo(APTopLeft), &defaults.NetworkAgencyLogos[APTopLeft]);
  EXPECT_EQ(&doc.GetApplicableAgencyLogo(APTopRight), &doc.NetworkAgencyLogos[APTopRight]);
  // Starting from -1 shows that both results are really written, not left as they were.
  double top = -1, bottom = -1;
  doc.GetHeaderFooterMargins(top, bottom);
  EXPECT_DOUBLE_EQ(top, 2.5);     // the default's height, the tallest visible header; hidden 9 counts not
  EXPECT_DOUBLE_EQ(bottom, 0.5);  // the tallest footer, not the sum; the picture-less 7 counts not
  // The sum of both margins, 2.5 + 0.5.
  EXPECT_DOUBLE_EQ(doc.HeaderFooterVertSizeInch(), 3.0);

  // With pictures, the deferring logo carries the default's picture under its
  // own record and file name.
  TNetworkAgencyLogoHeadersAndFooters read(&defaults);
  TMemoryStream in(doc.ToBytes(2, true));
  read.ReadFromStream(in, 2, false);
  const TAgencyLogo& first = read.NetworkAgencyLogos[APTopLeft];
  EXPECT_EQ(first.FileName, QByteArray("own.png"));
  EXPECT_EQ(first.LogoParameters.LogoOptions, kLogoUseDefault);
  ASSERT_TRUE(first.HasPicture());
  EXPECT_EQ(first.Logo->Data, preferred);

  TNetworkAgencyLogoHeadersAndFooters none;
  // The variables still hold 2.5 and 0.5 here, so a set without pictures has to write zeros rather
  // than leave them.
  none.GetHeaderFooterMargins(top, bottom);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 0);
}

TEST(AgencyLogoTest, SetFileNameLinksTheLogoToAnExistingFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("logo.png"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(pngOf(192, 48, qRgb(1, 2, 3)));
  // Closing flushes the data to disk before SetFileName reads the picture.
  f.close();

  TAgencyLogo logo;
  // Size and flags start with values that a successful link must replace: 9 by 9 inches becomes 2
  // by 0.5, and both flags give way to kLogoFromFile alone.
  logo.LogoParameters = {9, 9, kLogoHidden | kLogoUseDefault};
  logo.SetFileName(dir.filePath(QStringLiteral("missing.png")));
  EXPECT_TRUE(logo.FileName.isEmpty());  // a missing file changes nothing
  EXPECT_EQ(logo.LogoParameters.LogoOptions, kLogoHidden | kLogoUseDefault);

  logo.SetFileName(path);
  EXPECT_EQ(logo.FileNameText(), path);
  EXPECT_EQ(logo.LogoParameters.LogoOptions, kLogoFromFile);
  EXPECT_FLOAT_EQ(logo.LogoParameters.WidthInches, 2.0f);  // 192 px at 96 per inch
  EXPECT_FLOAT_EQ(logo.LogoParameters.HeightInches, 0.5f);
  EXPECT_TRUE(logo.HasVisibleLogo());
}

TEST(AgencyLogoTest, StoreImageFilesWritesEachPictureToItsOwnFile) {
  QTemporaryDir data;
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  // Moves the logo image folder into the temporary directory, so the file count at the end sees
  // just this test's files. Restore puts the old value back on any exit, before the directory is
  // removed.
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  struct Restore {
    QByteArray value;
    ~Restore() { qputenv("XDG_DATA_HOME", value); }
  } restore{oldData};

  const QByteArray red = pngOf(1, 1, qRgb(255, 0, 0));
  const QByteArray green = pngOf(1, 1, qRgb(0, 255, 0));
  TNetworkAgencyLogoHeadersAndFooters a, b;
  // The dot in the folder name and the upper-case extension test how the suffix is derived: the
  // stored file must end in "png".
  givePicture(a.NetworkAgencyLogos[APTopRight], red, "D:\\old.dir\\Agency.PNG", 1, 1, 0);
  givePicture(a.NetworkAgencyLogos[APTopLeft], red, "", 1, 1, 0);  // no name: memory only
  givePicture(b.NetworkAgencyLogos[APTopRight], green, "x/y.png", 1, 1, 0);

  TNetworkAgencyLogoHeadersAndFooters readA, readB;
  TMemoryStream inA(a.ToBytes(32, true)), inB(b.ToBytes(32, true));
  // The last argument, true, makes the reader store the pictures as files and point the file names
  // at them; the other tests pass false.
  readA.ReadFromStream(inA, 32, true);
  readB.ReadFromStream(inB, 32, true);

  const QFileInfo fileA(readA.NetworkAgencyLogos[APTopRight].FileNameText());
  const QFileInfo fileB(readB.NetworkAgencyLogos[APTopRight].FileNameText());
  EXPECT_EQ(fileA.absolutePath(), LogoImageFolder());
  EXPECT_TRUE(LogoImageFolder().startsWith(data.path()));
  EXPECT_TRUE(fileA.fileName().startsWith(QStringLiteral("TopRightHeaderFooter"))) << fileA.fileName().toStdString();
  EXPECT_EQ(fileA.suffix(), QStringLiteral("png"));
  // A second set's picture at the same anchor does not overwrite the first.
  EXPECT_NE(fileA.filePath(), fileB.filePath());
  QFile ra(fileA.filePath()), rb(fileB.filePath());
  ASSERT_TRUE(ra.open(QIODevice::ReadOnly));
  ASSERT_TRUE(rb.open(QIODevice::ReadOnly));
  EXPECT_EQ(ra.readAll(), red);
  EXPECT_EQ(rb.readAll(), green);
  EXPECT_TRUE(readA.NetworkAgencyLogos[APTopLeft].FileName.isEmpty());
  EXPECT_TRUE(readA.NetworkAgencyLogos[APTopLeft].HasPicture());
  // Two named pictures give two files; the nameless one adds none.
  EXPECT_EQ(QDir(LogoImageFolder()).entryList(QDir::Files).size(), 2);
}

TEST(AgencyLogoTest, SettingsValueKeepsTheDefaultSet) {
  LogoSetsGuard guard;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
  DefaultAgencyLogoSet().Clear();
  DefaultAgencyLogoSet().NetworkAgencyLogos[APBottomCenter].LogoParameters = {1.5f, 0.5f, kLogoHidden};
  DefaultAgencyLogoSet().NetworkAgencyLogos[APBottomCenter].FileName = "logo.png";
  givePicture(DefaultAgencyLogoSet().NetworkAgencyLogos[APTopLeft], pngOf(1, 1, 0), "p.png", 1, 1, 0);
  // Saving writes the set under category 1 and without pictures, as the comparison with ToBytes(1,
  // false) shows.
  ASSERT_TRUE(SaveHeaderFooterOptions());
  const QByteArray stored = reg.ReadBinary(kHeaderFooterLogosValue);
  EXPECT_EQ(stored, DefaultAgencyLogoSet().ToBytes(1, false));  // no pictures

  DefaultAgencyLogoSet().Clear();
  LoadHeaderFooterOptions();
  EXPECT_EQ(DefaultAgencyLogoSet().NetworkAgencyLogos[APBottomCenter].FileName, QByteArray("logo.png"));
  EXPECT_FLOAT_EQ(DefaultAgencyLogoSet().NetworkAgencyLogos[APBottomCenter].LogoParameters.WidthInches, 1.5f);

  // A value of 7 bytes or less leaves the set alone.
  DefaultAgencyLogoSet().NetworkAgencyLogos[APTopRight].FileName = "keep.png";
  const QByteArray before = DefaultAgencyLogoSet().ToBytes(1, true);
  // One byte short of a complete chunk header. The length is passed explicitly because the data
  // contains zero bytes.
  ASSERT_TRUE(reg.WriteBinaryData(kHeaderFooterLogosValue, "\x01\x00\x01\x00\x09\x00\x00", 7));
  LoadHeaderFooterOptions();
  EXPECT_EQ(DefaultAgencyLogoSet().ToBytes(1, true), before);
  // A damaged value raises and leaves it alone too.
  const QByteArray damaged = chunk(1, 0, 1, 9, recordBytes(1, 1, 0)) + chunk(1, 2, 1, 500, "short");
  ASSERT_TRUE(reg.WriteBinaryData(kHeaderFooterLogosValue, damaged.constData(), int(damaged.size())));
  EXPECT_ANY_THROW(LoadHeaderFooterOptions());
  EXPECT_EQ(DefaultAgencyLogoSet().ToBytes(1, true), before);
  // Otherwise the damaged value would stay in the settings and make a later load throw.
  reg.DeleteValue(kHeaderFooterLogosValue);
}

TEST(AgencyLogoTest, DiagramFileCarriesTheDocumentSet) {
  LogoSetsGuard guard;
  // A fatal failure inside a helper only leaves the helper, so this wrapper is needed to end the
  // test as well.
  ASSERT_NO_FATAL_FAILURE(LoadSampleDocument());
  DocumentAgencyLogoSet().Clear();
  givePicture(DocumentAgencyLogoSet().NetworkAgencyLogos[APBottomLeft], pngOf(4, 2, qRgb(9, 9, 9)), "f.png", 2, 1, 0);
  DocumentAgencyLogoSet().NetworkAgencyLogos[APTopRight].LogoParameters = {1, 1, kLogoUseDefault};
  const QByteArray setBytes = DocumentAgencyLogoSet().ToBytes(2, true);
  const QByteArray file = WrittenDocumentBytes();
  // The set sits in network chunk 2 as one body.
  const QByteArray header = chunk(1, 2, 1, uint32_t(setBytes.size()), {});
  ASSERT_TRUE(file.contains(header + setBytes));

  // Reading the file as the document brings the set back byte for byte.
  DocumentAgencyLogoSet().Clear();
  // The document has to be empty for the file's logos to be taken over; the merge below shows the
  // opposite case.
  samplenet::ClearDocument();
  TDiagramLoadingParser parser;
  ASSERT_TRUE(ReadDiagramFileBytes(file, parser));
  EXPECT_EQ(DocumentAgencyLogoSet().ToBytes(2, true), setBytes);
  EXPECT_EQ(WrittenDocumentBytes(), file);

  // Merging a file into a document with diagrams keeps the document's logos.
  TNetworkAgencyLogoHeadersAndFooters other;
  givePicture(other.NetworkAgencyLogos[APTopLeft], pngOf(1, 1, 0), "o.png", 1, 1, 0);
  DocumentAgencyLogoSet().Assign(other);
  const QByteArray mine = DocumentAgencyLogoSet().ToBytes(2, true);
  TDiagramLoadingParser merge;
  // The document still holds the diagrams from the first read, so this read is a merge and the
  // logo set in the file must not replace the current one.
  ASSERT_TRUE(ReadDiagramFileBytes(file, merge));
  EXPECT_EQ(DocumentAgencyLogoSet().ToBytes(2, true), mine);
}

TEST(AgencyLogoTest, NetworkUndoGivesTheLogoSetBack) {
  LogoSetsGuard guard;
  DocumentAgencyLogoSet().Clear();
  givePicture(DocumentAgencyLogoSet().NetworkAgencyLogos[APTopLeft], pngOf(1, 1, 0), "a.png", 1, 1, 0);
  const QByteArray before = DocumentAgencyLogoSet().ToBytes(2, true);
  // The operation captures the state when it is constructed, so it has to be created before the
  // change it is to undo.
  TUndoNetworkOperation op;
  DocumentAgencyLogoSet().Clear();
  // Makes sure that clearing really changed the set; otherwise the final comparison would hold
  // even if undo did nothing.
  ASSERT_NE(DocumentAgencyLogoSet().ToBytes(2, true), before);
  EXPECT_TRUE(op.Execute());
  EXPECT_EQ(DocumentAgencyLogoSet().ToBytes(2, true), before);
}

}  // namespace
