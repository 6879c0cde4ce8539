// Files of every record-based version up to 10, in the shapes other writers
// left them (odd intersection counts, a diagram without intersections,
// names with "&", stale bytes after a name's length, values out of range),
// upgraded record by record and read into the document: the upgrade steps'
// output and the document written again must stay byte for byte what they
// were. The expected SHA-256 values and sizes are the bytes the offset-based
// upgrade wrote; the named fields checked by value say what they mean.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <QCryptographicHash>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileFormats.h"
#include "documents/FileOldDiagram.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/ShellServices.h"
#include "platform/MessageSink.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/documents/OldDiagramFixtures.h"
#include "tests/tools/SampleNetwork.h"

namespace oldupgrade {

using namespace oldfix;

// ---------------------------------------------------------------------------
// Odd files, layout by layout (offsets of the old layouts themselves)

// Bytes a careless writer left after a short name.
void staleAfter(Bytes& r, int at, int length) {
  // The pattern depends on the position, 0xA5, 0xA4, 0xA7 and so on, so a stale byte that is
  // copied, moved or cleared by an upgrade step changes that step's hash. A fill of plain zeros
  // would hide all three.
  for (int k = 0; k < length; ++k) r.u8(at + k, 0xA5 ^ k);
}

// Versions 4 and below (236 bytes).
QByteArray oddHeader4(int version, const char* name, int kind) {
  // The good header of the fixture comes first and the odd values are laid over it, so what this
  // function does not touch stays as header4 made it.
  Bytes h(0);
  h.b = header4(version);
  // The fill covers offsets 13 to 72, from just behind the name's first byte at 12 up to the kind
  // at 73. It has to run before the name is written, or it would overwrite the name's text.
  staleAfter(h, 12 + 1, 60);
  h.s(12, name);
  h.u8(73, kind);
  h.u8(74, 12);  // orientation out of range
  h.u8(75, 4);   // old end-of-green reference
  h.u8(76, 0x5A);
  h.u8(153, 9);  // flow visibility out of range
  h.u8(156, 3);
  // This covers offsets 159 to 235, 77 bytes up to the record's end. It starts behind the last
  // field set above, at 156, so it spoils none of the values under test.
  staleAfter(h, 159, 236 - 159);  // the tail the layout does not use
  return h.b;
}
// Takes the fixture's intersection and makes name, reference and lane count vary by caller, while
// the out-of-range codes are the same in each record. A reference such as 200 is thus met together
// with a bad cycle code and a bad sequence code.
QByteArray oddIntersection4(const char* name, int reference, float lanes) {
  Bytes r(0);
  r.b = intersection4(2);
  staleAfter(r, 2, 59);
  r.s(1, name);
  r.u8(62, reference);
  r.u8(63, 7);  // adjusted cycle out of range
  r.u8(72, 1);
  r.u8(73, 9);  // left-turn sequence out of range
  r.u8(108, 1);
  r.u8(160, 40);  // band action out of range
  // Offset 166, the second 16-bit value of the row that starts at 164, gets the largest value two
  // bytes hold, 65535. A step that reads it as signed would see -1.
  r.u16(164 + 2, 0xFFFF);
  r.f(212, lanes);
  r.u16(230, 900);
  return r.b;
}
// Seven records: a diagram with three intersections, one with none directly followed by the next
// header, and one with a single intersection. The other odd files keep this 3, 0, 1 shape, on
// which the counts of the second test rest.
QByteArray oddFile4(int version) {
  // The lane counts are chosen for their conversion: 2.5 lies halfway between two whole numbers,
  // -3 is negative, and 1e10 is beyond a 32-bit integer, whose largest value is 2147483647.
  return oddHeader4(version, "Bell & Howell Ave", 0) + oddIntersection4("Bell & 1st", 0, 2.5f) +
         oddIntersection4("&Second && Third", 200, -3.0f) + oddIntersection4("Bell & 4th", 4, 1e10f) +
         oddHeader4(version, "Empty & Alone", 1) + oddHeader4(version, "Third Ave", 3) +
         oddIntersection4("Third & Main", 3, 1.0f);
}

// Versions 5 to 7 (257 bytes).
QByteArray oddHeader7(int version, const char* name, int kind) {
  Bytes h(0);
  h.b = header7(version);
  // Here the name starts at 50, so the fill runs from 51 to 110 and ends just before the field at
  // 111. The kind now lies at 12, ahead of the name, not behind it as in the older layout.
  staleAfter(h, 51, 60);
  h.s(50, name);
  h.u8(12, kind);
  h.u8(13, 0x33);
  h.u8(16, 0xC3);  // third byte of a font triple
  h.u8(111, 9);
  h.u8(113, 0x77);
  h.u8(182, 2);
  h.u8(185, 8);
  // The tail is 71 bytes here, offsets 186 to 256, again starting right behind the last field set.
  staleAfter(h, 186, 257 - 186);
  return h.b;
}
// The link flag goes to the fixture's builder, while the name and reference are laid over its
// result. The values below mix plausible ones with the one out of range, so that both kinds pass
// through the same step.
QByteArray oddIntersection7(int n, const char* name, int linkedToPrevious, int reference) {
  Bytes r(0);
  r.b = intersection7(n, linkedToPrevious);
  staleAfter(r, 2, 59);
  r.s(1, name);
  r.u8(62, reference);
  r.u8(73, 1);
  r.u8(74, 2);
  r.u8(77, 6);  // pedestrian sequence out of range
  r.f(89, 33.0f);
  r.u8(129, 1);
  r.u8(181, 1);
  r.u8(184, 50);
  r.u16(187, 120);
  r.u16(211, 1600);
  r.f(237, 0.5f);
  r.u16(249, 1750);
  return r.b;
}
// The second and third intersections of the first diagram are linked to the one before; the first
// of each diagram is not, having none before it.
QByteArray oddFile7(int version) {
  return oddHeader7(version, "Seven & Eight", 1) + oddIntersection7(1, "S & 1st", 0, 4) +
         oddIntersection7(2, "S && 2nd", 1, 0) + oddIntersection7(3, "S & 3rd", 1, 90) +
         oddHeader7(version, "Nothing & Nobody", 5) + oddHeader7(version, "Last", 0) +
         oddIntersection7(1, "Last & Only", 0, 2);
}

// Versions 8 and 9 (260 bytes).
QByteArray oddHeader9(int version, const char* name, int kind, int window) {
  Bytes h(0);
  h.b = header9(kind, version);
  // The name starts at 57 in this layout, so offsets 58 to 117 are filled and the field at 118
  // stays free for the value set below.
  staleAfter(h, 58, 60);
  h.s(57, name);
  h.u8(16, 0x44);
  h.u8(18, 1);
  h.u8(20, window);
  h.u8(21, 7);  // a face neither "Arial" nor "Times New Roman"
  h.u8(23, 0xEE);
  h.u8(118, 30);
  h.u8(119, 11);
  h.u8(190, 6);
  staleAfter(h, 192, 260 - 192);
  return h.b;
}
// The left-turn volume is needed when the fixture builds the record; lane count and band action
// are set on top of it afterwards.
QByteArray oddIntersection9(int n, const char* name, uint16_t leftVolume, float lanes, int action) {
  Bytes r(0);
  r.b = intersection9(n, 0, leftVolume);
  staleAfter(r, 2, 59);
  r.s(1, name);
  r.u8(72, 3);  // a diagram the file does not hold
  r.u8(76, 1);
  r.u8(79, 8);
  r.u8(80 + 2, 1);
  // The sum is 116: the third 12-byte entry of a table starting at 84, and offset 8 within it.
  // Keeping the sum unfolded shows which entry is meant.
  r.f(84 + 12 * 2 + 8, 12.0f);
  r.u8(132 + 3, 1);
  r.u8(184, action);
  r.u8(186, 0);
  r.u16(192, 300);
  r.u16(216, 1600);
  // Offset 194, the fourth 16-bit value from 188. The callers pair this constant 1500 with
  // left-turn volumes of 80, 0, 400 and 10, so the upgrade meets the same opposing flow with very
  // different left turns.
  r.u16(188 + 6, 1500);  // heavy opposing through volume on DILeft
  r.f(236 + 4, lanes);
  // Offset 258, which is the last two bytes of the 260-byte record. A step that reads one field
  // too far or stops one short shows here.
  r.u16(252 + 6, 0xFFFF);
  return r.b;
}
// The headers also vary kind and window, with kind 9 and window 3 in the last diagram, and the
// intersections take band actions 1, 2, 99 and 0.
QByteArray oddFile9(int version) {
  return oddHeader9(version, "Nine & Ten", 0, 0) + oddIntersection9(1, "N & 1st", 80, 1.0f, 1) +
         oddIntersection9(2, "N & 2nd", 0, 3.5f, 2) + oddIntersection9(3, "N & 3rd", 400, 1e10f, 99) +
         oddHeader9(version, "Hollow & Void", 2, 1) + oddHeader9(version, "Far Side", 9, 3) +
         oddIntersection9(1, "Far & Away", 10, 2.0f, 0);
}

// Version 10 (288 bytes).
QByteArray oddHeader10(const char* name, int type, int window, int zoom) {
  Bytes h(0);
  h.b = header10(name);
  // The name was already given to header10, but this fill covers offsets 154 to 213 and wipes its
  // text, so the name must be written a second time below.
  staleAfter(h, 154, 60);
  h.s(153, name);
  h.u8(18, type);
  h.u8(19, window);
  // Offset 87: the second 35-byte font record counted from 20, and 32 within it. The value comes
  // back as the size of the FLIntersection font in the second test, which shows that a negative
  // size keeps its sign.
  h.i16(20 + 35 + 32, -5);
  h.u8(20 + 35 + 34, 0xFF);
  h.u8(150, 99);
  h.u8(152, zoom);
  h.u8(214, 20);
  h.u8(215, 30);
  h.f(256, 0.0f);  // one-way
  h.u8(284, 7);
  h.u8(286, 2);
  h.u8(287, 1);
  return h.b;
}
QByteArray oddIntersection10(int n, const char* name) {
  Bytes r(0);
  // The builder is asked for number 1 or 2 only. A third intersection starts as a copy of the
  // second and gets its own number at offset 81 below.
  r.b = intersection10(n <= 2 ? n : 2);
  staleAfter(r, 2, 59);
  r.s(1, name);
  r.u8(62, n == 2 ? 40 : 3);
  r.u8(63, 90);
  r.u8(81, n);
  r.u8(83, n == 3 ? 7 : n);  // an offset-only link to an intersection the diagram lacks
  r.u8(84 + 2, 15);
  r.u8(88 + 3, 9);
  r.u8(192 + 1, 30);
  r.u8(276 + 1, 0xFF);
  r.u8(280, 9);
  r.u8(282 + 3, 0xFF);
  r.u16(196 + 6 * 3, 0xFFFF);
  // Offset 268 gets 40000, which fits an unsigned 16-bit value but not a signed one, whose limit
  // is 32767.
  r.u16(252 + 6 * 2 + 4, 40000);
  return r.b;
}
// The zoom values 2, 250 and 5 pair one that the second test follows to its new number with one
// far out of range. The middle diagram also has an odd type and window.
QByteArray oddFile10() {
  return oddHeader10("Ten & Eleven", 0, 0, 2) + oddIntersection10(1, "T & 1st") + oddIntersection10(2, "T && 2nd") +
         oddIntersection10(3, "T & 3rd") + oddHeader10("Bare & Blank", 6, 9, 250) + oddHeader10("Tenth Last", 1, 2, 5) +
         oddIntersection10(1, "TL & One");
}

// ---------------------------------------------------------------------------
// What the upgrade gives

QByteArray sha(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }

// Each record through the steps its version passes, every step's whole
// output buffer in a row.
QByteArray stepOutputs(const QByteArray& file, int version) {
  // The record size depends on the version alone, and headers and intersections share it, so the
  // loop below can walk the file in equal strides without looking at what each record is.
  const int size = DiagramFileRecSize(version);
  QByteArray out;
  // One variable serves the whole file and is not reset per record, so the step from 9 to 10 is
  // handed the same one for a header and for the intersections that follow it.
  bool kindZero = false;
  // An incomplete record at the end would be passed over silently. The caller therefore first
  // asserts that the file's size is a multiple of the record size.
  for (qsizetype at = 0; at + size <= file.size(); at += size) {
    // Both buffers start zeroed for each record. The record fills only the front of the first one,
    // so the bytes behind it are zero and the hash does not depend on leftover memory.
    std::vector<uint8_t> a(kXferBufferSize, 0), b(kXferBufferSize, 0);
    std::memcpy(a.data(), file.constData() + at, size_t(size));
    // Keeps the whole output, then swaps so that it becomes the next step's input. The new output
    // buffer still holds the former input, so a byte the next step fails to write shows up as old
    // data in the hash.
    auto keep = [&] {
      out.append(reinterpret_cast<const char*>(b.data()), kXferBufferSize);
      std::swap(a, b);
    };
    // The three conditions chain, they do not exclude each other: version 3 passes all three
    // steps, version 6 the last two, version 9 the last one. Version 10 passes none and gives an
    // empty result.
    if (version <= 4) {
      MoveDgmFile4To5(a.data(), b.data(), version);
      keep();
    }
    if (version <= 7) {
      MoveDgmFile5To9(a.data(), b.data());
      keep();
    }
    if (version <= 9) {
      MoveDgmFile9To10(a.data(), b.data(), kindZero);
      keep();
    }
  }
  return out;
}

// Writes the document as it now stands in an older format. Nothing is passed in, so the caller
// must have read the file it wants to see written.
QByteArray written(int version) {
  TMemoryStream stream;
  IFileFormat* writer = FileFormats().Writer(DgmFile, version);
  // ASSERT_NE cannot be used in a function that returns a value. The failure is noted here, the
  // check below avoids the null call, and the empty result then fails the size comparison too.
  EXPECT_NE(writer, nullptr);
  if (writer) writer->WriteDiagramStream(nullptr, stream, version);
  return stream.Memory();
}

// Fixed answers for the preferences, so that the expected hashes do not depend on settings of the
// machine or of another test. Changing any value here may change the expected bytes.
class FixedPreferences : public IModelPreferences {
 public:
  ModelPreferenceValues Values() const override {
    ModelPreferenceValues v;
    v.YellowTime = 4.0f;
    v.AllRedTime = 1.5f;
    v.FlashingDontWalkTime = 0;
    v.StartUpLostTime = 2.0f;
    v.GreenExtensionTime = 2.0f;
    v.SpeedUnit = SpeedUnitIndex::mph;
    v.ZoomScale = 3;
    return v;
  }
};

// Sets the split font alone and leaves the other fonts as they are handed in. The unusual name
// makes it recognisable: the second test looks for "Arial Narrow" in diagrams read from versions
// 4, 7, 9 and 10.
class SplitFont : public IDiagramScales {
 public:
  void PreferredDiagramFonts(FontRecord (&fonts)[kFontLocationCount]) override {
    fonts[FLSplit].Name.set(QStringLiteral("Arial Narrow"));
    fonts[FLSplit].Size = 7;
    fonts[FLSplit].Style = 1;
  }
};

// Holds the replaced services as members and registers their addresses, so they live as long as
// the test body and each test starts from an empty document and an empty error store.
class OldDiagramUpgradeBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    SetModelPreferences(&prefs_);
    SetDiagramScales(&scales_);
    SetOldScreenMetrics(OldScreenMetrics{});
    samplenet::ClearDocument();
    ClearGlobalErrors();
  }
  void TearDown() override {
    samplenet::ClearDocument();
    // The registered pointers are taken back before the fixture's members are destroyed; otherwise
    // the program would keep pointing at objects that are gone.
    SetDiagramScales(nullptr);
    SetModelPreferences(nullptr);
  }
  FixedPreferences prefs_;
  SplitFont scales_;
  RecordingMessageSink sink_;
  // Must stay declared after the sink whose address it takes. Members are destroyed in reverse
  // order, so this one goes while the sink still exists.
  ScopedMessageSink scope_{&sink_};
};

// One file with the size and hash of each output. For "odd v4", 7 records of 3 steps at 1409 bytes
// give 29589, and 7 records of 288 bytes give 2016 in version 10. Versions 8 and 9 differ in their
// step outputs but share all document hashes, as do 0 and 1, and 5 and 6.
struct Golden {
  const char* name;
  int version;
  // A function and not the bytes themselves, so a file is built only when its row is run. The
  // lambdas in the table capture nothing and so convert to this plain pointer.
  QByteArray (*file)();
  int steps;  // bytes of the upgrade steps' output
  const char* stepsSha;
  int v10;
  const char* v10Sha;
  int v13;
  const char* v13Sha;
  int v14;
  const char* v14Sha;
};

// The bytes the offset-based upgrade and writers gave for these files.
// clang-format off
const Golden kGolden[] = {
    {"odd v0", 0, [] { return oddFile4(0); },
     29589, "cad2eead17349ce748a249c12adcb2f67a43b1c29f32434ed3c9603a3c9e57d8",
     2016, "427c536c6894008349700f09da27e2f2e0e7e737e8a247d9757251d3c4575f45",
     6908, "141f0b0db5d9b69ab2da776cf1db2583ac80a7c4c658e1b5ce732a9f0b0a30cd",
     24337, "11a5914ca52c6a47116291d016297fa282c4c824bffbda408af84d4495f7463c"},
    {"odd v1", 1, [] { return oddFile4(1); },
     29589, "7059e309b34b22c876234663df4cf1ab41a180d18a98a154aa34d6b952b5954c",
     2016, "427c536c6894008349700f09da27e2f2e0e7e737e8a247d9757251d3c4575f45",
     6908, "141f0b0db5d9b69ab2da776cf1db2583ac80a7c4c658e1b5ce732a9f0b0a30cd",
     24337, "11a5914ca52c6a47116291d016297fa282c4c824bffbda408af84d4495f7463c"},
    {"odd v3", 3, [] { return oddFile4(3); },
     29589, "e3f55c4a71ac056ff000071224a06c05ef1b4239572a769dc7dc89b33a7bec61",
     2016, "ebec4115bf232bfa86a5ee3ff9897dd9b2b49b62217a3fad75cec8cb255ff2f9",
     6908, "ec50e6dac115ea4949d45520159230f2c27317d1c2a1a9d7c99c0b30441ad82f",
     24337, "ad0681a23af0ca6f6b62e2419fea0f5d3cf3b3e94a764dfaaa31360043db3313"},
    {"odd v4", 4, [] { return oddFile4(4); },
     29589, "b3543704565e2c483a08b219ffbe193705eacdadbedf9398e712c64056b9d029",
     2016, "ae855b5efbb18b9d21f7eb83b317546775ca423225df721cf973f3a47c9d031f",
     6908, "6ec90209fa1930f75d51d45dac78f6f45124b2a2011a10f824970b97302ae74a",
     24337, "1913dd1623e7b74fcd31347f9f193cad77f58387f59e9ba7187b171e5d3f09c1"},
    {"odd v5", 5, [] { return oddFile7(5); },
     19726, "3add6124b915ac9f0d2d4ec3979e4c3c05c3dffb16a26f960a6186f772cbe5fe",
     2016, "b3fa9de098b23af21b860c7fff96e9beafe1c7130d9a0cfcb75775e30b32ab4a",
     6908, "793bf1af2dd07560623d885fd3dfb0a64a811f7af3170d7bdacb90937e120062",
     24325, "3aef8a366628d5e61db4e892175c36910420dcd2c5990b8f1a85036eaa553895"},
    {"odd v6", 6, [] { return oddFile7(6); },
     19726, "756619f5a03b81059c61d1404d44c17f6a5402a7b72b5a88ebbe387879afbd4a",
     2016, "b3fa9de098b23af21b860c7fff96e9beafe1c7130d9a0cfcb75775e30b32ab4a",
     6908, "793bf1af2dd07560623d885fd3dfb0a64a811f7af3170d7bdacb90937e120062",
     24325, "3aef8a366628d5e61db4e892175c36910420dcd2c5990b8f1a85036eaa553895"},
    {"odd v7", 7, [] { return oddFile7(7); },
     19726, "7d402bcda118c270d346d4ac20abb265801bcba2cf93a3b6b9f8ba60511d051c",
     2016, "cae122d30850f2035945eedd9e42a6f88505f2ee3af2932fcda1706ff9cb5635",
     6908, "904db48508a719a81ccb8a0bb2b9147f9c212fb176784ae1ace0d1e80ed0c561",
     24325, "2472076e9849112687a7b3b0571f76a287e99c52c3e9712a398c8acd4fd1495a"},
    {"odd v8", 8, [] { return oddFile9(8); },
     9863, "0cea4e8fb8180b838983c9bfc36b3bdd0cf7f341958301610ff648738e469545",
     2016, "87384354167eb40000a7640a488195af2acbbf95d84c4803b9a5d0a3013c609e",
     6908, "e368ae937f5123f3379c04b23179dc6a09623dd93a0ba6f9099f197c440b8373",
     24321, "588a1be1542759a2ecb9d7b32a8365ae102dd1ea90cad7e5790c4b3962f1d7a5"},
    {"odd v9", 9, [] { return oddFile9(9); },
     9863, "cc4a06c76b195310d59262c1765974c565a468c2abf926c7de09d881289a0688",
     2016, "87384354167eb40000a7640a488195af2acbbf95d84c4803b9a5d0a3013c609e",
     6908, "e368ae937f5123f3379c04b23179dc6a09623dd93a0ba6f9099f197c440b8373",
     24321, "588a1be1542759a2ecb9d7b32a8365ae102dd1ea90cad7e5790c4b3962f1d7a5"},
    {"odd v10", 10, [] { return oddFile10(); },
     0, "",
     2016, "22d6c19cc100b4fcc71a0df35616c5363da985755ef59bdb506ec1877c6960f3",
     6908, "23149296d1ec1d38c047f1daada77cbf4df18fe3e6330fdc1f2972c2644ec31d",
     24327, "dbbf15b10e3ed548e35ecad6a41c6c0f8c7390c3bfbec8dcb06a1affdbcafef0"},
    {"plain v1", 1, [] { return file4(1); },
     12681, "d69c0be13bee021ada782574b2261dcdf6151fa68c04fb9c50632a83d481157e",
     864, "9689c9d0ab6eb10d97b36c8d987e9107349f8f6697f2f3d0eb32280e9c4ff08a",
     3296, "2099303dd4978ba716e8b687f63a22a8c5b2578b45daf455f56260419297a05d",
     12057, "e2ea81c170713640663c3d06ce4ccdd0158c64dbbbd108fa9a3d42f1d949a9a5"},
    {"plain v4", 4, [] { return file4(4); },
     12681, "0355cdd256a6cf4d990b9a6b99b8c6d42c20510cb0e8082efd99845c40ddc898",
     864, "18f6d7eef956bbfb3d8d76e1fc3a70bde1c9c77aedac8cd98960233e582b1324",
     3296, "f6301a5d90875cb443a77e1eef9d98f7dc478037a333680a3668a826fe7fbe07",
     12057, "1f0f37fc092ce6518070c1be0d8ad0841afd1a1a9d51a7755ddb93a53ab8c218"},
    {"plain v7", 7, [] { return file7(7); },
     11272, "b0903bad1e4cb30862ca7b34daa14c3f86c6afa90978e4926ec7e9008182ce7d",
     1152, "72360ce5a44a54acc01030f9354b2058babadcdaa1584af1a39fd6e811591781",
     4706, "b0e7523c7eb526cbe6dc170ddefa2898354c983ba201cad7ea8b597e069a88d9",
     17029, "e3177bb324c6aa8ef8d69ca145045b468a53f5d534d39ad3d9365769fcd641a6"},
    {"plain v8 ring", 8, [] { return file8Ring(8); },
     4227, "699801cf82b5feea66e721f56aa5ef6f024100baa3d09bab4a458a5aa48db873",
     864, "0f9abfd37d0f57c3bb3eaa75af3111144bd47d7ecfd25ad39f7f8100b1d94019",
     3296, "aed6471ef4081988b3dd5cb766c174cabf837b7b62180da22c9840a80c3f3de3",
     12055, "940c044d6d5254dc2316453fd95afaca268bf2f9d4910e1744bdf87c145eeedb"},
    {"plain v9 kind 2", 9, [] { return file9(2); },
     4227, "ed3926dec8e0a5b34cdca42bd16d9cc427874b9ece66e378ff2f3cba425ef290",
     864, "9c91c6621b6d647ceb824d97100763aa5455bd63fbea514edcd8fb934f1736e8",
     3296, "09dcea7bfdf38447e9321dee2e44e9ad5307c8d08ef6f95825e418c7aa6c59e4",
     12055, "7d055fe5605c63a92ef590963a2ce2f11491c885124bc978301b2bb3ca06bb0d"},
    {"plain v10", 10, [] { return file10(); },
     0, "",
     864, "5872f9dae6c464b03a9940bbe328a4d409b2484abada3b0823c00a85607f4706",
     3296, "d85ee92477d28478b22268c6de85ca7b45d82ad6ca59250a50b4138db7a0ba09",
     12057, "8e691d244e11e4718b9802520bb14ade0983aa5bfdcc184bffb4ebc3af11d044"},
};
// clang-format on

TEST_F(OldDiagramUpgradeBytes, EveryVersionUpgradesAndWritesAsBefore) {
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.name);
    // SetUp runs once for the whole test, not once per row, so the document and errors of the row
    // before have to be cleared here.
    samplenet::ClearDocument();
    ClearGlobalErrors();
    const QByteArray file = g.file();
    ASSERT_EQ(file.size() % DiagramFileRecSize(g.version), 0);
    const QByteArray steps = stepOutputs(file, g.version);
    if (g.version < 10) {  // version 10 is read as it is
      // The size is compared first because it tells a lost or extra step, which shifts it by a
      // multiple of the buffer size, from a step that wrote different bytes.
      EXPECT_EQ(steps.size(), g.steps);
      EXPECT_EQ(sha(steps).toStdString(), g.stepsSha);
    }

    TDiagramLoadingParser parser;
    // The reader gets the original file, not the steps' output above, so the upgrade inside the
    // reader is checked on its own. A failed read ends the test, since the written bytes would
    // mean nothing.
    ASSERT_TRUE(ReadOldDiagramFileBytes(file, parser, QStringLiteral("fixture")))
        << GetGlobalPlainErrorMsg().toStdString();
    // All three versions are written from the same document, one after another, so a writer that
    // altered the document would show in the hashes of those after it.
    const QByteArray v10 = written(10), v13 = written(13), v14 = WrittenDocumentBytes();
    EXPECT_EQ(v10.size(), g.v10);
    EXPECT_EQ(sha(v10).toStdString(), g.v10Sha);
    EXPECT_EQ(v13.size(), g.v13);
    EXPECT_EQ(sha(v13).toStdString(), g.v13Sha);
    EXPECT_EQ(v14.size(), g.v14);
    EXPECT_EQ(sha(v14).toStdString(), g.v14Sha);
  }
}

int intersectionCount(int d) {
  int n = 0;
  // Follows the chain from the first intersection along index 0 until null. A diagram without
  // intersections has a null first link and counts 0, as the middle diagram of each odd file must.
  for (IntersectionLink* k = Diagrams().At(d)->FirstIntersect[0]; k; k = k->NextIntersect[0]) ++n;
  return n;
}

// A few fields of the upgraded documents by value: what the hashes stand for.
TEST_F(OldDiagramUpgradeBytes, OddFilesKeepTheirShapeAndNames) {
  // What one file must contain once read: the captions and intersection counts of its three
  // diagrams, and the name of the second intersection in the first.
  struct Case {
    const char* name;
    int version;
    QByteArray (*file)();
    const char* captions[3];
    int counts[3];
    const char* secondName;
  };
  const Case cases[] = {
      {"v4",
       4,
       [] { return oddFile4(4); },
       {"Bell & Howell Ave", "Empty & Alone", "Third Ave"},
       {3, 0, 1},
       "&Second && Third"},
      {"v7", 7, [] { return oddFile7(7); }, {"Seven & Eight", "Nothing & Nobody", "Last"}, {3, 0, 1}, "S && 2nd"},
      {"v9", 9, [] { return oddFile9(9); }, {"Nine & Ten", "Hollow & Void", "Far Side"}, {3, 0, 1}, "N & 2nd"},
      {"v10", 10, [] { return oddFile10(); }, {"Ten & Eleven", "Bare & Blank", "Tenth Last"}, {3, 0, 1}, "T && 2nd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    samplenet::ClearDocument();
    TDiagramLoadingParser parser;
    ASSERT_TRUE(ReadOldDiagramFileBytes(c.file(), parser, QStringLiteral("fixture")))
        << GetGlobalPlainErrorMsg().toStdString();
    // An assertion that stops the test, because the loop and the checks after it reach into
    // diagrams 0 to 2.
    ASSERT_EQ(Diagrams().Count(), 3);
    for (int d = 0; d < 3; ++d) {
      EXPECT_EQ(Diagrams().At(d)->GetCaption(), QString::fromLatin1(c.captions[d])) << d;
      EXPECT_EQ(intersectionCount(d), c.counts[d]) << d;
      // Out-of-range orientations read as the first one.
      EXPECT_LT(int(Diagrams().At(d)->ArterialParameters.ArterialWide.OrientationOfRight), kArtOrientationCount);
    }
    // The diagram is counted from 0 but the position from 1, so this is the second intersection of
    // the first diagram. Its name holds a double "&" in each file but version 9's, and neither
    // sign may be dropped or merged.
    const TIntersectionParameters& ip = *IntersectPointer(0, 2)->IntersectionParameters;
    EXPECT_EQ(ip.Static.IntersectionWide.NameOfInt.get(), QString::fromLatin1(c.secondName));
    EXPECT_EQ(Doc().NetworkTimingPlan[0].CycleLength, kCycle);
    EXPECT_EQ(Diagrams().At(0)->CharacterFont[FLSplit].Name.get(), QStringLiteral("Arial Narrow"));
  }
  // Version 10: the header's out-of-range orientation reads as the first,
  // the fonts keep their sizes, the zoom moves to the current numbering.
  samplenet::ClearDocument();
  TDiagramLoadingParser parser;
  ASSERT_TRUE(ReadOldDiagramFileBytes(oddFile10(), parser, QStringLiteral("fixture")));
  const TDiagramRoute& r = *Diagrams().At(0);
  EXPECT_EQ(r.ArterialParameters.ArterialWide.OrientationOfRight, 0);
  EXPECT_EQ(r.CharacterFont[FLIntersection].Size, -5);
  EXPECT_EQ(r.DiagramStatic.ZoomScale, 3);
  // The header's 0.0 at offset 256 is what makes the diagram one-way, and after reading it appears
  // as the left direction being forbidden.
  EXPECT_EQ(r.ArterialParameters.ArterialWide.OneWayForbiddenDirection, DILeft);
}

// The magic of every version: tag 1, then S[10] "VORNAgm" and three digits.
TEST(OldDiagramMagicBytes, EveryVersionSpellsItsNumberInThreeDigits) {
  // The range goes beyond the record-based versions, up to 14, so both one-digit and two-digit
  // numbers are checked for their leading zeros.
  for (int version = 0; version <= 14; ++version) {
    SCOPED_TRACE(version);
    EXPECT_EQ(OldDiagramMagic(version), magic(version));
  }
  // A literal spells out one case in full, independent of the fixture's own builder: the tag, the
  // length 0x0a for the ten characters of "VORNAgm007", then the text. The hex escape ends at "V",
  // which is not a hex digit.
  EXPECT_EQ(OldDiagramMagic(7), QByteArray("\x01\x0aVORNAgm007"));
}

}  // namespace oldupgrade
