/*
 * Checks that TClipboardStream carries its bytes unchanged through the clipboard and through the
 * registry. A clipboard block starts with a 4-byte little-endian total that counts itself, while a
 * registry value holds the payload alone. A successful read from either appends to the stream and
 * rewinds it; a failed one leaves it as it was. The clipboard is shared by the whole process, so
 * each clipboard test first puts its own content there.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "documents/ClipboardStream.h"
#include "platform/Registry.h"

namespace {

const QByteArray kPayload = QByteArray::fromHex(
    "0400000001000000"
    "abcd");  // a chunk header and two bytes

// Bypasses WriteToClipboard, so a block can carry a wrong total. The clipboard takes ownership of
// mime, which is why it is not deleted here.
void putOnClipboard(const QString& format, const QByteArray& block) {
  auto* mime = new QMimeData;
  mime->setData(format, block);
  QGuiApplication::clipboard()->setMimeData(mime);
}

TEST(ClipboardStreamTest, ClipboardRoundTrip) {
  TClipboardStream out(kPayload);
  out.SetPosition(3);  // the whole stream goes, whatever the position
  out.WriteToClipboard(kClipboardFormatIntersection);
  ASSERT_TRUE(TClipboardStream::ClipboardHasFormat(kClipboardFormatIntersection));
  EXPECT_FALSE(TClipboardStream::ClipboardHasFormat(kClipboardFormatDiagram));
  // The block: u32 total (10 + 4 = 14), then the payload.
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("VORNA Intersection")),
            QByteArray::fromHex("0e000000") + kPayload);

  TClipboardStream in;
  ASSERT_TRUE(in.ReadFromClipboard(kClipboardFormatIntersection));
  EXPECT_EQ(in.Memory(), kPayload);
  EXPECT_EQ(in.Position(), 0);

  // Reading appends to what the stream holds, and rewinds.
  TClipboardStream more(QByteArray("xy"));
  // Position 1 lies between the two bytes, which shows that reading appends at the end and does
  // not insert at the position.
  more.SetPosition(1);
  ASSERT_TRUE(more.ReadFromClipboard(kClipboardFormatIntersection));
  EXPECT_EQ(more.Memory(), QByteArray("xy") + kPayload);
  EXPECT_EQ(more.Position(), 0);
}

TEST(ClipboardStreamTest, NothingIsWrittenForAnEmptyStreamOrFormat) {
  // This text is the witness: any write would replace the clipboard's whole content.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  TClipboardStream empty;
  empty.WriteToClipboard(kClipboardFormatDiagram);
  TClipboardStream full(kPayload);
  full.WriteToClipboard(QString());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
  EXPECT_FALSE(TClipboardStream::ClipboardHasFormat(kClipboardFormatDiagram));

  TClipboardStream in(QByteArray("keep"));
  // After the failed read the position must still be 2; only a successful read rewinds.
  in.SetPosition(2);
  EXPECT_FALSE(in.ReadFromClipboard(kClipboardFormatDiagram));
  EXPECT_EQ(in.Memory(), QByteArray("keep"));
  EXPECT_EQ(in.Position(), 2);
}

// Blocks put there by another program are trusted only within their size.
TEST(ClipboardStreamTest, ForeignBlocks) {
  struct Case {
    const char* name;
    QByteArray block;
    bool accepted;
    QByteArray payload;
  };
  // A total counts its own 4 bytes, so 2 is impossible and 9 exceeds a block of 6. In the padded
  // block a total of 6 leaves 2 bytes of payload and the rest is ignored. A total of exactly 4 is
  // accepted with an empty payload.
  const Case cases[] = {
      {"total below 4", QByteArray::fromHex("02000000abcd"), false, {}},
      {"total beyond the block", QByteArray::fromHex("09000000abcd"), false, {}},
      {"huge total", QByteArray::fromHex("ffffffffabcd"), false, {}},
      {"block shorter than the total field", QByteArray::fromHex("0600"), false, {}},
      {"padded block", QByteArray::fromHex("06000000abcd0000"), true, QByteArray::fromHex("abcd")},
      {"just the total", QByteArray::fromHex("04000000"), true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    putOnClipboard(kClipboardFormatTemplate, c.block);
    TClipboardStream in;
    EXPECT_EQ(in.ReadFromClipboard(kClipboardFormatTemplate), c.accepted);
    EXPECT_EQ(in.Memory(), c.payload);
  }
}

TEST(ClipboardStreamTest, RegistryRoundTrip) {
  auto store = makeMemorySettingsStore();
  TRegistry reg(store.get());
  ASSERT_TRUE(reg.OpenKey(kProgramKey, true));

  TClipboardStream out(kPayload);
  out.SetPosition(5);
  EXPECT_TRUE(out.WriteToRegistry(reg, QStringLiteral("HeaderFooterLogos")));
  EXPECT_EQ(reg.ReadBinary(QStringLiteral("HeaderFooterLogos")), kPayload);  // the payload alone

  TClipboardStream in(QByteArray("xy"));
  ASSERT_TRUE(in.ReadFromRegistry(reg, QStringLiteral("HeaderFooterLogos")));
  EXPECT_EQ(in.Memory(), QByteArray("xy") + kPayload);
  EXPECT_EQ(in.Position(), 0);

  // An empty stream writes nothing; a missing or empty value reads nothing.
  TClipboardStream empty;
  // Returns true although nothing is stored: an empty stream is not a failure.
  EXPECT_TRUE(empty.WriteToRegistry(reg, QStringLiteral("TripLogKMLOptions")));
  EXPECT_FALSE(reg.ValueExists(QStringLiteral("TripLogKMLOptions")));
  EXPECT_FALSE(empty.ReadFromRegistry(reg, QStringLiteral("TripLogKMLOptions")));
  // The value exists here but has no bytes, and reading it fails just as for a missing one.
  ASSERT_TRUE(reg.WriteBinaryData(QStringLiteral("TripLogStopKMLOptions"), "", 0));
  EXPECT_FALSE(empty.ReadFromRegistry(reg, QStringLiteral("TripLogStopKMLOptions")));
  EXPECT_EQ(empty.Size(), 0);

  // Without an open key the write fails and says so.
  TRegistry closed(store.get());
  EXPECT_FALSE(out.WriteToRegistry(closed, QStringLiteral("HeaderFooterLogos")));
}

}  // namespace
