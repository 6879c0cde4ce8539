/*
 * Turns the program's preferences into a run of tagged chunks and merges such a run back into the
 * running program. Saving takes the requested parts from the shared records in ascending order and
 * puts a short signature and version in front. Merging scans the chunk headers, asks the chooser,
 * reads the chosen parts into a throwaway copy, reads them again into the live records and then
 * stores the groups that changed. One reader serves the trial, the live pass and the option
 * sections, and the targets handed to it decide where each part lands. Writer, reader and scan all
 * depend on strictly rising subcategories, so a new part has to keep that order.
 */
#include "analysis/ConfigurationFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <cstring>
#include <optional>

#include "analysis/ReportExpression.h"
#include "analysis/ReportQuantities.h"
#include "appbase/RegistryFallback.h"
#include "appbase/StreamRecords.h"
#include "documents/AgencyLogo.h"
#include "gps/GPSParameters.h"
#include "model/PageLimits.h"
#include "platform/AtomicFile.h"
#include "platform/AviMovieSettings.h"
#include "platform/Registry.h"
#include "triplog/TandDOptions.h"

namespace {

constexpr uint8_t kCategory = kStreamCategoryConfiguration;

// Settings values of the option sections (as the travel time and delay
// options name them).
const QString kSpeedBinsSection = QStringLiteral("TripLogKMLOptions");
const QString kStopBinsSection = QStringLiteral("TripLogStopKMLOptions");
const QString kColumnSelectionsSection = QStringLiteral("TravelTimeAndDelayColumnSelections");

// The body is the whole of rec, while the header describes it as count elements of equal size. The
// size of rec must therefore be a multiple of count, or the header would announce fewer bytes than
// follow it.
template <class Record>
void writeRecordChunk(TStream& stream, int sub, const Record& rec, uint16_t count = 1) {
  WriteStreamRecordHeader(stream, kCategory, uint8_t(sub), count, uint32_t(sizeof(rec) / count));
  stream.WriteBuffer(&rec, int64_t(sizeof rec));
}

void writeBlobChunk(TStream& stream, int sub, const QByteArray& bytes) {
  WriteStreamRecordHeader(stream, kCategory, uint8_t(sub), 1, uint32_t(bytes.size()));
  stream.WriteBuffer(bytes.constData(), bytes.size());
}

// The chunk count has 16 bits, so a table is cut at 65535 bins. An empty table still gets a
// header, with count 0 and no body, and the reader leaves its target as it is for such a chunk.
void writeBins(TStream& stream, int sub, const TTripLogColorBinArray& bins) {
  const uint16_t n = uint16_t(std::min<size_t>(bins.size(), 65535));
  WriteStreamRecordHeader(stream, kCategory, uint8_t(sub), n, uint32_t(sizeof(TTripLogSpeedColor)));
  if (n) stream.WriteBuffer(bins.data(), int64_t(n) * int64_t(sizeof(TTripLogSpeedColor)));
}

QString reportColumnLines(const TTandDOptionsRecord& record) {
  QString text;
  for (int c = 0; c < kReportColumnCount; ++c)
    text += GetTTandDReportColumnLabel(c) + QLatin1Char('=') +
            (record.Columns[c] ? QStringLiteral("True") : QStringLiteral("False")) + QStringLiteral("\r\n");
  return text;
}

// A truth word or a number, as the report-column lines hold them.
std::optional<bool> toBoolean(const QString& value) {
  // Blanks around the value and letter case do not matter. "-1" and "0.5" give true and "0" gives
  // false, while "nan", "inf" and other words give no value, so the caller can leave its column
  // alone.
  const QString v = value.trimmed();
  if (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (ok && std::isfinite(d)) return d != 0;
  return std::nullopt;
}

// Works from the column labels, not from the lines: a column without a line keeps its present
// setting, and a line with an unknown label is ignored. The labels must be the ones
// reportColumnLines writes, matched with case and from the start of the line.
void readReportColumns(const QString& text, TTandDOptionsRecord& record) {
  const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
  for (int c = 0; c < kReportColumnCount; ++c) {
    // The equals sign is part of the key, so a label that begins another label does not pick up
    // the longer one's line.
    const QString key = GetTTandDReportColumnLabel(c) + QLatin1Char('=');
    for (const QString& line : lines) {
      if (!line.startsWith(key)) continue;
      if (const auto b = toBoolean(line.mid(key.size()))) record.Columns[c] = *b ? 1 : 0;
      // The first line with the label decides, even when its value cannot be understood; later
      // duplicates are not looked at.
      break;
    }
  }
}

void readBins(TStream& stream, const TStreamRecordHeader& h, TTripLogColorBinArray& bins) {
  if (h.Count == 0) return;
  // The body is checked before the table is sized from the count in the header. The new table
  // starts zeroed, so nothing of the old bins shows through.
  CheckChunkBody(stream, h);
  bins.assign(h.Count, TTripLogSpeedColor{});
  ReadChunkElements(stream, h, bins.data(), sizeof(TTripLogSpeedColor), h.Count);
}

// The movie settings live with the video settings dialog's record; a
// configuration file carries that record's 20 bytes as they are stored.
QByteArray readCompressorSettings() {
  LoadAVICompressorSettings();
  // The array owns a copy of the bytes, so a read into it leaves the shared record alone until
  // saveCompressorSettings puts it back.
  return QByteArray(reinterpret_cast<const char*>(&AVIMovieSettings()), sizeof(TAVIMovieCompressorSettings));
}

bool saveCompressorSettings(const QByteArray& bytes) {
  TAVIMovieCompressorSettings& s = AVIMovieSettings();
  // The smaller of the two sizes bounds the copy; a shorter array leaves the tail of the record as
  // it was.
  std::memcpy(&s, bytes.constData(), std::min<size_t>(size_t(bytes.size()), sizeof s));
  return SaveAVICompressorSettings();
}

// Part 25 gets the caption of the KML line it shares with 24. A number without a chooser line,
// such as 3, becomes "part 3".
QString partCaption(int sub) {
  const int line = ConfigLineOfPart(sub);
  if (line < 0) return QStringLiteral("part %1").arg(sub);
  return QString::fromLatin1(kConfigChooserLines[size_t(line)].Caption);
}

// The program's state that a merge may change, copied so that a file can be
// read into it once as a trial.
struct ProgramCopy {
  PreferenceRecords Prefs = Preferences();
  TTandDOptionSet TandD = TTandDOptions();
  TGPSConnectionRecord GPS = GPSConnection();
  QByteArray Compressor = readCompressorSettings();
  // Not filled from the program's collection, unlike the records above: the trial has to show that
  // the expressions can be read, not what the merged list would be.
  TReportExpressionCollection Expressions;
  TNetworkAgencyLogoHeadersAndFooters Logos;

  ProgramCopy() { Logos.Assign(DefaultAgencyLogoSet()); }
  // The pointers lead into this object, so it must outlive the read that uses them.
  // StoreLogoImages keeps its default of false, which stops the trial from asking for logo
  // pictures to be stored.
  TConfigurationTargets Targets() {
    TConfigurationTargets t;
    t.Prefs = &Prefs;
    t.TandD = &TandD;
    t.GPS = &GPS;
    t.CompressorSettings = &Compressor;
    t.Expressions = &Expressions;
    t.Logos = &Logos;
    return t;
  }
};

// Stores what changed in the settings.
void storeChangedParts(TConfigSubcategoryIndexSet changed) {
  // True when at least one of the listed parts changed. Each list below gathers the parts that
  // share one save routine, so several changed parts cost a single save.
  auto any = [&](std::initializer_list<int> subs) {
    for (int s : subs)
      if (HasConfigPart(changed, s)) return true;
    return false;
  };
  // Part 18 is in none of these lists because the reading overload that works on the program's
  // records has already saved it.
  if (any({2, 4, 6, 8, 20, 22, 30})) SaveConfiguration();
  if (any({10, 11, 14, 24, 25, 26})) SaveTTandDOptions();
  if (any({16})) {
    // The file's record names its port by number: that number is the port now.
    GPSDevicePath().clear();
    SaveGPSConnectionRecord();
  }
  if (any({12})) ReportExpressions().SaveReportExpressions();
  if (any({28})) SaveHeaderFooterOptions();
}

}  // namespace

TConfigSubcategoryIndexSet ConfigPartsOfLine(int line) {
  // A line outside the table yields the empty set, so a caller can combine results without
  // checking the index first.
  if (line < 0 || line >= int(kConfigChooserLines.size())) return 0;
  const int sub = kConfigChooserLines[size_t(line)].SubCategory;
  return sub == CSTripLogKMLColorsRecord ? ConfigPart(24) | ConfigPart(25) : ConfigPart(sub);
}

int ConfigLineOfPart(int subCategory) {
  if (subCategory == CSTripLogKMLOptionsRecord) subCategory = CSTripLogKMLColorsRecord;
  for (size_t i = 0; i < kConfigChooserLines.size(); ++i)
    if (kConfigChooserLines[i].SubCategory == subCategory) return int(i);
  return -1;
}

TConfigSubcategoryIndexSet RememberedConfigParts() {
  // Set before the lookup, so the default choice stands when no key with the remembered value can
  // be opened.
  TConfigSubcategoryIndexSet parts = kDefaultConfigParts;
  TRegistry reg;
  if (OpenRegistryKeyReadOnlyWithData(reg, QString(), QString::fromLatin1(kConfigFileParamSetValue)))
    SafeReadBinaryData(reg, QString::fromLatin1(kConfigFileParamSetValue), int(sizeof parts), &parts);
  return parts;
}

void SetRememberedConfigParts(TConfigSubcategoryIndexSet parts) {
  TRegistry reg;
  // The set is stored as its four raw bytes, the form RememberedConfigParts reads back.
  if (reg.OpenKey(kProgramKey, true))
    reg.WriteBinaryData(QString::fromLatin1(kConfigFileParamSetValue), &parts, int(sizeof parts));
}

// CompressorSettings stays null here, so part 18 is skipped unless the caller adds a buffer of its
// own.
TConfigurationTargets TConfigurationTargets::Program() {
  TConfigurationTargets t;
  t.Prefs = &Preferences();
  t.TandD = &TTandDOptions();
  t.GPS = &GPSConnection();
  t.Expressions = &ReportExpressions();
  t.Logos = &DefaultAgencyLogoSet();
  t.StoreLogoImages = true;
  return t;
}

// ---------------------------------------------------------------------------
// Writing

void SaveConfigurationToStream(TStream& stream, TConfigSubcategoryIndexSet parts, bool loadFromRegistry) {
  if (loadFromRegistry && (HasConfigPart(parts, 10) || HasConfigPart(parts, 14))) LoadTTandDOptions();
  const PreferenceRecords& prefs = Preferences();
  const TTandDOptionSet& tandd = TTandDOptions();
  // Counting upwards is what makes the output readable: the reader stops at the first chunk whose
  // subcategory is not above the one before it.
  for (int sub = 0; sub < 32; ++sub) {
    if (!HasConfigPart(parts, sub)) continue;
    switch (sub) {
      case CSUnitsOfMeasureRecord:
        writeRecordChunk(stream, sub, prefs.UnitsOfMeasure);
        break;
      case CSLayoutParamRecord: {
        // Works on a copy, so the sign change below never reaches the live preferences. With the
        // marks off, 5 seconds is written as -5, and the reader turns that back into 5 with the
        // marks off.
        LayoutParamRecord layout = prefs.LayoutParams;
        // Minor marks switched off travel as a negative count.
        if (!layout.ShowMinorMarker()) layout.SecondsPerMinorMark = -std::abs(layout.SecondsPerMinorMark);
        writeRecordChunk(stream, sub, layout);
        break;
      }
      case CSDiagramColorArray:
        writeRecordChunk(stream, sub, prefs.DiagramColors);
        break;
      case CSDefaultParamRecord: {
        DefaultParamRecord defaults = prefs.DefaultParams;
        // Recomputed on the copy so that the lost time agrees with the other three values in the
        // file: yellow 4, all-red 1 and extension 2 give 3.
        defaults.ClearanceLostTime = defaults.YellowTime + defaults.AllRedTime - defaults.GreenExtensionTime;
        writeRecordChunk(stream, sub, defaults);
        break;
      }
      case CSTTandDOptionsRecord: {
        TTandDOptionsRecord old{};
        // The options travel in their older record layout, and the reader converts them back with
        // GetNewTTandDOptionsRecord.
        GetOldTTandDOptionsRecord(tandd.Record, old);
        writeRecordChunk(stream, sub, old);
        break;
      }
      case CSTTandDReportColumns:
        WriteStringChunk(stream, kCategory, uint8_t(sub), reportColumnLines(tandd.Record));
        break;
      case CSUserExpressions: {
        // The expressions are first written to a stream of their own, because the chunk header has
        // to state the body's length before the body follows.
        TMemoryStream nested;
        ReportExpressions().SaveInStream(nested);
        writeBlobChunk(stream, sub, nested.Memory());
        break;
      }
      case CSAgencyTitle:
        WriteStringChunk(stream, kCategory, uint8_t(sub), tandd.AgencyTitle);
        break;
      case CSGPSConnectionRecord:
        writeRecordChunk(stream, sub, GPSConnection());
        break;
      case CSAVIMovieCompressorSettings:
        writeBlobChunk(stream, sub, readCompressorSettings());
        break;
      case CSDesktopRecord:
        writeRecordChunk(stream, sub, prefs.DesktopParams);
        break;
      case CSTripPlotFontRecord:
        writeRecordChunk(stream, sub, prefs.TripPlotFonts, kTripPlotFontLocationCount);
        break;
      case CSTripLogKMLColorsRecord:
        writeBins(stream, sub, tandd.SpeedColors);
        // Part 25 goes out here, whether or not its own bit is set, and directly after 24 to keep
        // the order rising. A request for 25 without 24 writes nothing.
        writeRecordChunk(stream, CSTripLogKMLOptionsRecord, tandd.KMLOptions);
        break;
      case CSTripLogStopKMLColorsRecord:
        writeBins(stream, sub, tandd.StopColors);
        break;
      case CSHeaderFooterLogos:
        writeBlobChunk(stream, sub, DefaultAgencyLogoSet().ToBytes(kCategory, true));
        break;
      case CSTTripLogPlotPenStyleRecord:
        writeRecordChunk(stream, sub, prefs.TripPlotPenStyles, kTripPlotPenLocationCount);
        break;
      default:
        break;  // reserved, and 25 (written after 24)
    }
  }
}

QByteArray ConfigurationFileBytes(TConfigSubcategoryIndexSet parts, bool loadFromRegistry) {
  TMemoryStream stream;
  // The version only records whether the colour part is present. The scan accepts both values, and
  // the reader tells older colour tables by their chunk size instead.
  const QByteArray header =
      QByteArray(kConfigFileSignature) + (HasConfigPart(parts, CSDiagramColorArray) ? "02" : "01");
  stream.WriteBuffer(header.constData(), header.size());
  SaveConfigurationToStream(stream, parts, loadFromRegistry);
  return stream.Memory();
}

bool SaveConfigurationFile(const QString& fileName, TConfigSubcategoryIndexSet parts, QString* error) {
  // The complete contents are built in memory before the target file is touched.
  const QByteArray bytes = ConfigurationFileBytes(parts);
  QString why;
  if (!WriteFileAtomically(fileName, bytes, &why)) {
    if (error) *error = QStringLiteral("Cannot write the configuration file \"%1\": %2").arg(fileName, why);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reading

TConfigSubcategoryIndexSet ReadConfigurationFromStream(TStream& stream, bool replaceColumns,
                                                       TConfigSubcategoryIndexSet partsToRead,
                                                       const TConfigurationTargets& t) {
  TConfigSubcategoryIndexSet changed = 0;
  // Starts below zero so that subcategory 0 would still count as rising.
  int previous = -1;
  while (stream.Remaining() > 0) {
    const int64_t headerStart = stream.Position();
    const TStreamRecordHeader h = ReadStreamRecordHeader(stream);
    // The test is strict, so a repeated part ends the read just as a lower one does: after 24, a
    // second 24 is left in the stream. Going back to the header's start lets the caller read on
    // from there.
    if (h.RecordCategory != kCategory || int(h.RecordSubCategory) <= previous) {
      stream.SetPosition(headerStart);  // not ours: the read ends here
      break;
    }
    previous = h.RecordSubCategory;
    // Applies to chunks that were not requested too, since passing over them relies on the stated
    // length. It stands outside the try below, so an error raised here keeps its own text.
    CheckChunkBody(stream, h);
    const int64_t bodyStart = stream.Position();
    const int sub = h.RecordSubCategory;
    // The test against 32 must come first, because shifting a 32-bit set by 32 or more is
    // undefined. A chunk with count 0 is passed over and does not count as changed.
    if (sub < 32 && HasConfigPart(partsToRead, sub) && h.Count > 0) try {
        PreferenceRecords* p = t.Prefs;
        TTandDOptionSet* o = t.TandD;
        switch (sub) {
          case CSUnitsOfMeasureRecord:
            if (!p) break;
            ReadChunkElement(stream, h, &p->UnitsOfMeasure, sizeof p->UnitsOfMeasure);
            ValidateUnitsOfMeasure(p->UnitsOfMeasure);
            break;
          case CSLayoutParamRecord: {
            if (!p) break;
            LayoutParamRecord& layout = p->LayoutParams;
            ReadChunkElement(stream, h, &layout, sizeof layout);
            if (layout.ContourSubIntervalCount <= 0) layout.ContourSubIntervalCount = 8;
            if (layout.SecondsPerMinorMark < 0) {
              layout.setShowMinorMarker(false);
              // The most negative count has no positive form: keep the largest.
              layout.SecondsPerMinorMark =
                  layout.SecondsPerMinorMark == INT32_MIN ? INT32_MAX : -layout.SecondsPerMinorMark;
            }
            break;
          }
          case CSDiagramColorArray: {
            if (!p) break;
            // The size stated in the file tells the layouts apart: 112 and 120 bytes are
            // rearranged by MapDiagramColors, while a full table of 46 colours (184 bytes) stays
            // as read.
            const int n = int(std::min<uint32_t>(h.RecordSize, sizeof p->DiagramColors));
            ReadChunkElement(stream, h, &p->DiagramColors, sizeof p->DiagramColors);
            MapDiagramColors(p->DiagramColors, n);
            break;
          }
          case CSDefaultParamRecord: {
            if (!p) break;
            DefaultParamRecord& d = p->DefaultParams;
            ReadChunkElement(stream, h, &d, sizeof d);
            // For records under 304 bytes the extension time is worked out from the lost time, the
            // writer's formula turned round: 4 + 1 - 3 gives 2.
            if (h.RecordSize < 304) d.GreenExtensionTime = d.YellowTime + d.AllRedTime - d.ClearanceLostTime;
            break;
          }
          case CSTTandDOptionsRecord: {
            if (!o) break;
            TTandDOptionsRecord old{};
            // Filled from the present options first, so fields beyond the end of a shorter record
            // hold the user's values and not zeros. The conversion below is also told how many
            // bytes the file supplied.
            GetOldTTandDOptionsRecord(o->Record, old);
            ReadChunkElement(stream, h, &old, sizeof old);
            TTandDOptionsRecord current{};
            GetNewTTandDOptionsRecord(old, int(std::min<uint32_t>(h.RecordSize, sizeof old)), current);
            // Bit 2 also switches on bit 14, and bit 3 switches on bit 24. A value of 0x4 becomes
            // 0x4004, and 0x8 becomes 0x1000008.
            if (current.SummaryStatistics & (1u << 2)) current.SummaryStatistics |= 1u << 14;
            if (current.SummaryStatistics & (1u << 3)) current.SummaryStatistics |= 1u << 24;
            // Replaces the whole record, Columns included. The column lines of part 11 are applied
            // to this same record afterwards, which works because 10 always comes before 11.
            o->Record = current;
            break;
          }
          case CSTTandDReportColumns:
            if (!o) break;
            readReportColumns(ReadStringChunk(stream, h), o->Record);
            break;
          case CSUserExpressions: {
            if (!t.Expressions) break;
            // The body gets a stream of its own, so the collection cannot read past its chunk into
            // the next part.
            TMemoryStream nested(ReadChunkBody(stream, h));
            t.Expressions->ReadFromStream(nested, replaceColumns);
            break;
          }
          case CSAgencyTitle:
            if (!o) break;
            o->AgencyTitle = ReadStringChunk(stream, h);
            break;
          case CSGPSConnectionRecord:
            if (!t.GPS) break;
            ReadChunkElement(stream, h, t.GPS, sizeof *t.GPS);
            break;
          case CSAVIMovieCompressorSettings: {
            if (!t.CompressorSettings) break;
            // Read into a zeroed array of the full size and handed over only once the read
            // succeeds. The target therefore always receives 20 bytes, with zeros where a shorter
            // chunk ended.
            QByteArray bytes(kAVICompressorSettingsSize, '\0');
            ReadChunkElement(stream, h, bytes.data(), size_t(bytes.size()));
            *t.CompressorSettings = bytes;
            break;
          }
          case CSDesktopRecord: {
            if (!p) break;
            DesktopRecord& d = p->DesktopParams;
            ReadChunkElement(stream, h, &d, sizeof d);
            ConvertLegacyWarnings(d);
            // The limit itself is included: 20 becomes 1000, while 21 is kept.
            if (d.TripLogBalloonPause <= 20) d.TripLogBalloonPause = 1000;
            break;
          }
          case CSTripPlotFontRecord: {
            if (!p) break;
            // Read aside: a size no font dialog gives would size every later plot.
            TripPlotFontRecordArray fonts = p->TripPlotFonts;
            ReadChunkElements(stream, h, fonts.Fonts, sizeof(TColorFontRecord), kTripPlotFontLocationCount);
            // One size out of range rejects all the fonts, and p keeps its old ones. The catch
            // below replaces this message with one that names the part.
            for (const TColorFontRecord& f : fonts.Fonts)
              if (!FontSizeInRange(f.Size)) throw EReadError("a font size is out of range");
            p->TripPlotFonts = fonts;
            break;
          }
          case CSTripLogKMLColorsRecord:
            if (!o) break;
            readBins(stream, h, o->SpeedColors);
            break;
          case CSTripLogKMLOptionsRecord:
            if (!o) break;
            ReadChunkElement(stream, h, &o->KMLOptions, sizeof o->KMLOptions);
            if (!(o->KMLOptions.IconScale > 0.001f)) o->KMLOptions.IconScale = 1;  // NaN too
            break;
          case CSTripLogStopKMLColorsRecord:
            if (!o) break;
            readBins(stream, h, o->StopColors);
            break;
          case CSHeaderFooterLogos: {
            if (!t.Logos) break;
            TMemoryStream nested(ReadChunkBody(stream, h));
            t.Logos->ReadFromStream(nested, kCategory, t.StoreLogoImages);
            break;
          }
          case CSTTripLogPlotPenStyleRecord:
            if (!p) break;
            ReadChunkElements(stream, h, p->TripPlotPenStyles.Pens, sizeof(TTripLogPlotPenStyle),
                              kTripPlotPenLocationCount);
            break;
          default:
            break;
        }
        // A case whose target is null leaves before reading, so an unmoved position means nothing
        // was taken. This keeps skipped parts out of the result without a flag in every case.
        if (stream.Position() != bodyStart) changed |= ConfigPart(sub);
      } catch (const EReadError&) {
        // Thrown again with the chooser's caption, because MergeConfigurationBytes puts this text
        // into the message for the user.
        throw EReadError(QStringLiteral("the part \"%1\" cannot be read").arg(partCaption(sub)).toUtf8().constData());
      }
    // Moves on from the chunk's start by its stated length, so the next header is found whether
    // the body was read in full, in part or not at all.
    SkipToChunkEnd(stream, bodyStart, h);
  }
  return changed;
}

TConfigSubcategoryIndexSet ReadConfigurationFromStream(TStream& stream, bool replaceColumns,
                                                       TConfigSubcategoryIndexSet partsToRead) {
  // The compressor settings live only in the settings store.
  QByteArray compressor = readCompressorSettings();
  TConfigurationTargets targets = TConfigurationTargets::Program();
  targets.CompressorSettings = &compressor;
  const TConfigSubcategoryIndexSet changed = ReadConfigurationFromStream(stream, replaceColumns, partsToRead, targets);
  // Saved only when the part was really read. An EReadError from any chunk leaves the function
  // before this point, and the stored settings stay as they were.
  if (HasConfigPart(changed, CSAVIMovieCompressorSettings)) saveCompressorSettings(compressor);
  return changed;
}

// Walks the chunk headers and jumps over the bodies, so it finds missing bytes but not bad values;
// those come to light in the trial read. Its stopping rule must match the reader's, or parts would
// be offered that the reader never reaches.
TConfigFileScan ScanConfigurationFile(const QByteArray& bytes) {
  TConfigFileScan scan;
  // The untouched result says there is no header, which the merge reports as a file of the wrong
  // kind.
  if (bytes.size() < kConfigFileHeaderSize || !bytes.startsWith(kConfigFileSignature)) return scan;
  const QByteArray version = bytes.mid(8, 2);
  if (version != "02" && version != "01") return scan;
  scan.HasHeader = true;
  TMemoryStream stream(bytes);
  stream.SetPosition(kConfigFileHeaderSize);
  int previous = -1;
  while (stream.Remaining() > 0) {
    // Leftover bytes too few for a chunk header count as damage, whereas a complete header of
    // another category just ends the scan.
    if (stream.Remaining() < int64_t(sizeof(TStreamRecordHeader))) {
      scan.Damage = QStringLiteral("the file ends inside a chunk header after \"%1\"")
                        .arg(previous < 0 ? QStringLiteral("the header") : partCaption(previous));
      return scan;
    }
    const TStreamRecordHeader h = ReadStreamRecordHeader(stream);
    if (h.RecordCategory != kCategory || int(h.RecordSubCategory) <= previous) break;
    // Compared before skipping, so a length that runs past the end is reported with the name of
    // its part.
    if (ChunkBodySize(h) > stream.Remaining()) {
      scan.Damage = QStringLiteral("the part \"%1\" is cut short").arg(partCaption(h.RecordSubCategory));
      return scan;
    }
    stream.Skip(ChunkBodySize(h));
    previous = h.RecordSubCategory;
    // Numbers from 32 up have no bit in the set. They still take part in the order check through
    // previous.
    if (previous < 32) scan.Present |= ConfigPart(previous);
  }
  return scan;
}

TConfigMergeResult MergeConfigurationBytes(const QByteArray& bytes, const QString& fileName,
                                           const TConfigPartChooser& choose) {
  TConfigMergeResult result;
  const TConfigFileScan scan = ScanConfigurationFile(bytes);
  if (!scan.HasHeader) {
    result.Error =
        QStringLiteral("\"%1\" is not a Corvanta configuration file.\nNo settings were changed.").arg(fileName);
    return result;
  }
  if (!scan.Damage.isEmpty()) {
    result.Error = QStringLiteral("The configuration file \"%1\" is damaged: %2.\nNo settings were changed.")
                       .arg(fileName, scan.Damage);
    return result;
  }
  // Without a chooser every part present is merged, and replaceColumns stays false.
  TConfigSubcategoryIndexSet chosen = scan.Present;
  bool replaceColumns = false;
  if (choose && !choose(scan.Present, chosen, replaceColumns)) {
    result.Cancelled = true;
    return result;
  }
  // Drops parts the chooser returned that the file does not hold.
  chosen &= scan.Present;

  // A trial read into copies first: a part that cannot be read leaves every
  // setting as it was.
  try {
    ProgramCopy copy;
    TMemoryStream stream(bytes);
    stream.SetPosition(kConfigFileHeaderSize);
    ReadConfigurationFromStream(stream, replaceColumns, chosen, copy.Targets());
  } catch (const EReadError& e) {
    result.Error = QStringLiteral("The configuration file \"%1\" is damaged: %2.\nNo settings were changed.")
                       .arg(fileName, QString::fromUtf8(e.what()));
    return result;
  }
  TMemoryStream stream(bytes);
  stream.SetPosition(kConfigFileHeaderSize);
  // Same bytes and same parts as the trial, but now into the live records, with storing of logo
  // pictures switched on and the compressor settings saved along the way.
  result.Changed = ReadConfigurationFromStream(stream, replaceColumns, chosen);

  // Files written before the stop bins existed left the lowest speed bin
  // implicit.
  TTandDOptionSet& o = TTandDOptions();
  // Goes by the parts present in the file, not by those chosen: a file that has stop bins keeps
  // its speed bins unshifted even when the user leaves the stop bins out.
  if (!HasConfigPart(scan.Present, 26) && HasConfigPart(result.Changed, 24) && !o.SpeedColors.empty() &&
      o.SpeedColors[0].LowerBinBound > 0) {
    // Shifts the bounds up one bin and starts the first at 0, so 10, 20, 30 become 0, 10, 20.
    // Running from the top down lets each bin take its neighbour's bound before that one is
    // overwritten.
    for (size_t i = o.SpeedColors.size(); i-- > 1;) o.SpeedColors[i].LowerBinBound = o.SpeedColors[i - 1].LowerBinBound;
    o.SpeedColors[0].LowerBinBound = 0;
  }
  // Comes after the shift, so the corrected bins are the ones stored.
  storeChangedParts(result.Changed);
  result.Merged = true;
  return result;
}

TConfigMergeResult MergeConfigurationFile(const QString& fileName, const TConfigPartChooser& choose) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    TConfigMergeResult result;
    result.Error = QStringLiteral("Cannot open the configuration file \"%1\": %2").arg(fileName, file.errorString());
    return result;
  }
  return MergeConfigurationBytes(file.readAll(), fileName, choose);
}

// ---------------------------------------------------------------------------
// Older colour tables

void MapDiagramColors(DiagramColorArray& colors, int bytesRead) {
  TColor* c = colors.Colors;
  // 112 bytes are 28 colours of 4 bytes. The first move opens a gap at index 10 and the second at
  // index 12; the second counts on the first being done. memmove is needed because source and
  // target overlap.
  if (bytesRead == 112) {
    // Without the reverse band fills: each forward fill gets a reverse copy.
    std::memmove(c + 10, c + 9, sizeof(TColor) * 35);
    c[DAVehGreenBandReverseFill] = c[DAVehGreenBandForwardFill];
    std::memmove(c + 12, c + 11, sizeof(TColor) * 34);
    c[DAVehLeftTurnGreenBandReverseFill] = c[DAVehLeftTurnGreenBandForwardFill];
    // With the two copies the table now has the 30-colour layout, so it goes on through the next
    // step as well.
    bytesRead = 120;
  }
  if (bytesRead != 120) return;
  // Thirty colours, without the other speed categories: the eighteen from
  // the clipped band on move behind the sixteen new fills.
  std::memmove(c + 28, c + 12, sizeof(TColor) * 18);
  // Entries 12 to 15 become copies of 8 to 11. This has to wait for the move above, which carries
  // the old entries 12 to 29 to 28 to 45.
  for (int k = 0; k < 4; ++k) c[12 + k] = c[8 + k];
  const TColor fills[6] = {0x00FFFF, 0x008080, 0xFFFF00, 0x808000, 0xFF00FF, 0x800080};
  // Each fill goes to two neighbouring entries: k = 0 sets 16 and 17, k = 5 sets 26 and 27, just
  // below the moved block.
  for (int k = 0; k < 6; ++k) c[16 + 2 * k] = c[17 + 2 * k] = fills[k];
}

// ---------------------------------------------------------------------------
// The option sections

namespace {

// The option values as configuration-file sections.
class ConfigurationOptionSections : public ITandDOptionSections {
 public:
  bool ReadSections(const QByteArray& bytes, TTandDOptionSet& options) override {
    TConfigurationTargets targets;
    // Reads into a copy, so options changes only when the whole value has been read. With no other
    // target set, only parts that belong to these options can take effect.
    TTandDOptionSet trial = options;
    targets.TandD = &trial;
    try {
      TMemoryStream stream(bytes);
      // An empty set means that no part was found, which counts as a failure just as damage does.
      if (!ReadConfigurationFromStream(stream, false, kAllConfigParts, targets)) return false;
    } catch (const EReadError&) {
      return false;  // a damaged value keeps what the options hold
    }
    options = trial;
    return true;
  }
  bool WriteSections(const QString& name, const TTandDOptionSet& options, QByteArray& bytes) override {
    TMemoryStream stream;
    // The name picks the chunks, which are written without the file header. Reading needs no name,
    // as each chunk carries its subcategory. A name not listed here gives empty bytes and still
    // returns true.
    if (name == kSpeedBinsSection) {
      writeBins(stream, CSTripLogKMLColorsRecord, options.SpeedColors);
      writeRecordChunk(stream, CSTripLogKMLOptionsRecord, options.KMLOptions);
    } else if (name == kStopBinsSection) {
      writeBins(stream, CSTripLogStopKMLColorsRecord, options.StopColors);
    } else if (name == kColumnSelectionsSection) {
      WriteStringChunk(stream, kCategory, CSTTandDReportColumns, reportColumnLines(options.Record));
    }
    bytes = stream.Memory();
    return true;
  }
};

}  // namespace

void InstallConfigurationFiles() {
  // Static, so the pointer handed over stays valid after this function returns.
  static ConfigurationOptionSections sections;
  SetTandDOptionsSections(&sections);
}
