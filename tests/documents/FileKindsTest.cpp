#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "documents/FileKinds.h"
#include "platform/Delphi.h"

namespace {

QByteArray bytes(const char* data, int size) { return QByteArray(data, size); }

QByteArray padded(QByteArray head, int size, char fill = 'x') {
  head.append(QByteArray(size - head.size(), fill));
  return head;
}

// UTF-16 with its byte-order mark.
QByteArray utf16(const QByteArray& latin1, bool bigEndian) {
  QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
  for (char c : latin1) {
    const char pair[2] = {bigEndian ? '\0' : c, bigEndian ? c : '\0'};
    out.append(pair, 2);
  }
  return out;
}

}  // namespace

TEST(FileKinds, KindsKeepTheirOrder) {
  EXPECT_EQ(DgmFile, 0);
  EXPECT_EQ(CoordFile, 5);
  EXPECT_EQ(NmeaFile, 11);
  EXPECT_EQ(NewUTDFFile, 13);
  EXPECT_EQ(UserReportColumnFile, 17);
}

TEST(FileKinds, KindByExtension) {
  struct Case {
    const char* name;
    FileTypeIndex plain;
    FileTypeIndex csvIsUtdf;
  };
  const Case cases[] = {
      {"Plan.Dgm", DgmFile, DgmFile},
      {"/data/PLAN.DGM", DgmFile, DgmFile},
      {"a.tpl", TplFile, TplFile},
      {"a.Emf", EnhMetafile, EnhMetafile},
      {"a.BMP", BmpFile, BmpFile},
      {"a.png", PNGFile, PNGFile},
      {"points.txt", CoordFile, CoordFile},
      {"log.nmea", NmeaFile, NmeaFile},
      {"a.KML", KmlFile, KmlFile},
      {"a.gpx", GpxFile, GpxFile},
      {"a.shp", ShapeFile, ShapeFile},
      {"a.SHX", ShapeFile, ShapeFile},
      {"a.dgt", DgTFile, DgTFile},
      {"a.csv", CsvFile, NewUTDFFile},
      {"a.Tsv", TsvFile, TsvFile},
      {"movie.avi", AviMovieFile, AviMovieFile},
      {"a.corvcfg", ConfigFile, ConfigFile},
      {"a.VornaCfg", ConfigFile, ConfigFile},
      {"a.CORVTRIP", TripLogFile, TripLogFile},
      {"a.VornaTrip", TripLogFile, TripLogFile},
      {"cols.urc", UserReportColumnFile, UserReportColumnFile},
      {"a.doc", OtherFile, OtherFile},
      {"archive.Dgm.bak", OtherFile, OtherFile},
      {"noextension", OtherFile, OtherFile},
      {"Plan.", OtherFile, OtherFile},
      {"folder.Dgm/file", OtherFile, OtherFile},
      {".Dgm", DgmFile, DgmFile},
      {"", OtherFile, OtherFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileNameType(QString::fromUtf8(c.name), false), c.plain) << c.name;
    EXPECT_EQ(FileNameType(QString::fromUtf8(c.name), true), c.csvIsUtdf) << c.name;
  }
}

TEST(FileKinds, KindFromContent) {
  const QByteArray utdf =
      "[Network]\r\nNetwork Settings\r\n\r\n[Nodes],,,,\r\nINTID,TYPE\r\n[Links],,\r\n[Lanes]\r\n"
      "[TIMEPLANS]\r\n[phases],,,,,,\r\n1,2,3\r\n";
  struct Case {
    const char* name;
    QByteArray content;
    FileTypeIndex kind;
    int version;  // -1: not set
  };
  const Case cases[] = {
      // Eleven bytes are too few, whatever they hold.
      {"eleven.Dgm", bytes("\x01\x00VORNAgm01", 11), OtherFile, -1},
      {"twelve.xyz", bytes("\x01\x00VORNAgm014", 12), DgmFile, 14},
      {"v10.bin", padded(bytes("\x01\x00VORNAgm010", 12), 400, '\0'), DgmFile, 10},
      // Version digits are read as Delphi reads an integer: "0x" is hexadecimal.
      {"hex.Dgm", padded(bytes("\x01\x00VORNAgm0x4", 12), 40), DgmFile, 4},
      // The marker counts only after byte 0 = 1.
      {"notdgm.Dgm", padded(bytes("\x02\x00VORNAgm014", 12), 40), OtherFile, -1},
      {"plan.Tpl", padded(bytes("\x03\x00VORNTmplte", 12), 60, '\0'), TplFile, 3},
      {"text.DgT", "Halvetor Diagram Text File ver. 800\r\n\r\nSyncVScales\r\n", DgTFile, -1},
      {"text.txt", "Halvetor Diagram Text File ver. 700\r\n", DgTFile, -1},
      // Exactly the header and no more: not enough to tell.
      {"short.DgT", "Halvetor Diagram Text File ver.", OtherFile, -1},
      // UTDF sections decide whatever the extension, as the import finds
      // them: a missing section is allowed, the byte-order mark names the
      // encoding.
      {"network.txt", utdf, NewUTDFFile, -1},
      {"network.Dgm", utdf, NewUTDFFile, -1},
      {"bom.csv", "\xEF\xBB\xBF" + utdf, NewUTDFFile, -1},
      {"fivesections.csv", QByteArray(utdf).replace("[Lanes]", "[Lane]"), NewUTDFFile, -1},
      {"nodesonly.csv", "[Nodes],,\r\nINTID,TYPE,X,Y\r\n1,0,0,0\r\n", NewUTDFFile, -1},
      {"utf16le.csv", utf16(utdf, false), NewUTDFFile, -1},
      {"utf16be.txt", utf16(utdf, true), NewUTDFFile, -1},
      {"utf16points.csv", utf16("Name,Latitude,Longitude\r\nA,40.1,-75.2\r\n", false), CsvFile, -1},
      {"nosection.csv", "[Node]\r\n[Links2]\r\nRecordName,Data\r\n", CsvFile, -1},
      {"points.csv", "Name,Latitude,Longitude\r\nMain & 1st,40.1,-75.2\r\n", CsvFile, -1},
      {"points.txt", "Name\tLatitude\tLongitude\r\nA\t40.1\t-75.2\r\n", CoordFile, -1},
      {"points.tsv", "Name\tLatitude\tLongitude\r\nA\t40.1\t-75.2\r\n", TsvFile, -1},
      {"places.kml", "<?xml version=\"1.0\"?><kml></kml>\n", KmlFile, -1},
      {"track.gpx", "<?xml version=\"1.0\"?><gpx></gpx>\n", GpxFile, -1},
      {"roads.shp", padded(bytes("\x00\x00\x27\x0a", 4), 100, '\0'), ShapeFile, -1},
      {"log.nmea", "$GPGGA,123519,4807.038,N\r\n$GPRMC,123519,A\r\n", OtherFile, -1},
      {"notes.doc", "Just some words that go on for a while.\n", OtherFile, -1},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Case& c : cases) {
    const QString path = dir.filePath(QString::fromUtf8(c.name));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(c.content);
    out.close();
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    in.seek(in.size());  // the kind does not depend on where the stream stood
    uint16_t version = 0xBEEF;
    FileTypeIndex kind = DgmFile;
    DetermineFileType(in, path, version, kind);
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(version, c.version < 0 ? 0xBEEF : c.version) << c.name;
  }
}

// Each kind the table marks as told by its header recognises a head of its
// own and no other kind's; every other kind recognises none (the dispatch
// asks only the header kinds, so a row and the recogniser must agree).
TEST(FileKinds, OnlyHeaderKindsRecogniseTheirOwnHeads) {
  struct Head {
    FileTypeIndex kind;
    QByteArray content;
    int version;  // -1: not set
  };
  const Head heads[] = {
      {DgmFile, padded(bytes("\x01\x00VORNAgm012", 12), 64, '\0'), 12},
      {TplFile, padded(bytes("\x04\x00VORNTmplte", 12), 64, '\0'), 4},
      {DgTFile, "Halvetor Diagram Text File ver. 800\r\n\r\nSyncVScales\r\n", -1},
      {NewUTDFFile, "[Network]\r\nNetwork Settings\r\n\r\n[Nodes],,,,\r\nINTID,TYPE\r\n1,0\r\n", -1},
  };
  for (int k = 0; k < kFileTypeCount; ++k) {
    const auto kind = FileTypeIndex(k);
    const bool byHeader = FileKind(kind).Sniff == FileKindSniff::Header;
    bool ownHeadSeen = false;
    for (const Head& h : heads) {
      QByteArray content = h.content;
      QBuffer stream(&content);
      ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
      uint16_t version = 0xBEEF;
      const bool own = h.kind == kind;
      ownHeadSeen = ownHeadSeen || own;
      EXPECT_EQ(RecogniseFileKind(kind, content.left(64), stream, version), own && byHeader)
          << FileKind(kind).Name << " on the head of " << FileKind(h.kind).Name;
      if (own && byHeader) EXPECT_EQ(version, h.version < 0 ? 0xBEEF : h.version) << FileKind(kind).Name;
    }
    // A kind told by its header comes with a head of its own in this table.
    EXPECT_EQ(ownHeadSeen, byHeader) << FileKind(kind).Name;
  }
}

TEST(FileKinds, BadVersionDigitsPropagate) {
  QBuffer buffer;
  buffer.setData(padded(bytes("\x01\x00VORNAgmA14", 12), 40));
  buffer.open(QIODevice::ReadOnly);
  uint16_t version = 0;
  FileTypeIndex kind = OtherFile;
  EXPECT_THROW(DetermineFileType(buffer, QStringLiteral("bad.Dgm"), version, kind), EConvertError);
}

TEST(FileKinds, UtdfSearchReadsABoundedPart) {
  // 5 MB without a line end, then 5 MB of short lines: neither is read through.
  const QByteArray sections = "[Network]\n[Nodes]\n[Links]\n[Lanes]\n[Timeplans]\n[Phases]\n";
  const QByteArray noLineEnds = QByteArray(5'000'000, 'a') + "\n" + sections;
  QByteArray shortLines;
  for (int i = 0; i < 500'000; ++i) shortLines += "$GPGGA,1\n";
  shortLines += sections;
  for (const QByteArray& content : {noLineEnds, shortLines}) {
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    uint16_t version = 0;
    FileTypeIndex kind = OtherFile;
    DetermineFileType(buffer, QStringLiteral("big.csv"), version, kind);
    EXPECT_EQ(kind, CsvFile);
    EXPECT_LT(buffer.pos(), 100'000);
  }
  // A real UTDF file names a section at its top and is read on to the last one.
  QByteArray longUtdf = "[Network]\r\n[Nodes]\r\n[Links]\r\n[Lanes]\r\n";
  for (int i = 0; i < 100'000; ++i) longUtdf += "1,2,3,4,5,6,7,8\r\n";
  longUtdf += "[Timeplans]\r\n[Phases]\r\n";
  QBuffer buffer;
  buffer.setData(longUtdf);
  buffer.open(QIODevice::ReadOnly);
  uint16_t version = 0;
  FileTypeIndex kind = OtherFile;
  DetermineFileType(buffer, QStringLiteral("big.csv"), version, kind);
  EXPECT_EQ(kind, NewUTDFFile);
}

TEST(FileKinds, NmeaData) {
  struct Case {
    QStringList lines;
    bool nmea;
  };
  const Case cases[] = {
      {{"$GPGGA,1", "$GPRMC,2", "x", "y"}, false},  // exactly half
      {{"$GPGGA,1", "$GPRMC,2", "x"}, true},
      // Leading blanks and surrounding quotes go; empty lines do not count.
      {{"  \"$GPGGA,1\"", "\"\"", "   ", "", "\t$GPRMC,2", "x"}, true},
      // Receivers of several satellite systems: the talker names the system.
      {{"$GNGGA,1", "$GNRMC,2"}, true},
      {{"$GNRMC,1", "$GLGSV,2", "$GAGSV,3", "$BDGSV,4", "$GBGSV,5", "$GQGSV,6", "x"}, true},
      // Any talker, as gpsd reads them: an integrated marine system (IN),
      // its instruments (II), proprietary sentences.
      {{"$INRMC,1", "$INGGA,2", "$IIVHW,3", "$PSRF103,4", "x"}, true},
      {{"$GNRMC,1", "$PUBX,2", "$XXGSV,3", "x"}, true},
      {{"$gpgga,1"}, false},
      {{"$1NRMC,1", "$G,2", "$GPR", "x"}, false},
      {{"$GPGGA"}, true},
      {{}, false},
      {{"", "  "}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNmeaDataType(c.lines), c.nmea) << c.lines.join('|').toStdString();

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("log.txt"));
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("$GPGGA,1\r\n\r\n$GPRMC,2\r\nnote\r\n\"$GPVTG,3\"");
  out.close();
  EXPECT_TRUE(IsNmeaFileType(path));
  EXPECT_FALSE(IsNmeaFileType(dir.filePath(QStringLiteral("missing.txt"))));
}

TEST(FileKinds, LegalFileNames) {
  struct Case {
    QString text;
    QString legal;
  };
  const Case cases[] = {
      {QStringLiteral("A/B:C"), QStringLiteral("A_B_C")},
      {QStringLiteral("a*b?c\"d<e>f|g\\h'i"), QStringLiteral("a_b_c_d_e_f_g_h_i")},
      {QStringLiteral("!#$%&()+,-.;=@[]^_{}~` ok"), QStringLiteral("!#$%&()+,-.;=@[]^_{}~` ok")},
      {QStringLiteral("Stra\u00DFe 5 \u6771\u4EAC \u0661\u0662"),
       QStringLiteral("Stra\u00DFe 5 \u6771\u4EAC \u0661\u0662")},
      {QStringLiteral("tab\there\r\n"), QStringLiteral("tab_here__")},
      {QStringLiteral("a") + QString::fromUcs4(U"\U0001F6A6") + QStringLiteral("b"), QStringLiteral("a_b")},
      {QStringLiteral("\u00A9 2024"), QStringLiteral("_ 2024")},
      // Names that would address a folder.
      {QStringLiteral(".."), QStringLiteral("__")},
      {QStringLiteral("."), QStringLiteral("_")},
      {QStringLiteral("..."), QStringLiteral("___")},
      {QStringLiteral("...a"), QStringLiteral("...a")},
      {QStringLiteral("./.."), QStringLiteral("._..")},
      {QString(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeLegalFileName(c.text), c.legal) << c.text.toStdString();
  EXPECT_TRUE(IsValidFileNameChar(U'#'));
  EXPECT_FALSE(IsValidKMLFileNameChar(U'#'));
  EXPECT_TRUE(IsValidKMLFileNameChar(U'a'));
  EXPECT_FALSE(IsValidKMLFileNameChar(U'/'));
}
