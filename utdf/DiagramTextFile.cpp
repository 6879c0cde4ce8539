#include "utdf/DiagramTextFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <cmath>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Scales.h"
#include "documents/DelimitedColumns.h"
#include "documents/FileDispatch.h"
#include "documents/FileFormats.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "network/NetworkPainting.h"
#include "platform/AtomicFile.h"
#include "platform/Delphi.h"
#include "platform/Exceptions.h"
#include "platform/GpsGeodesy.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfState.h"

namespace {

// Each value is printed as wide as its label plus the space before it, so numbers sit
// right-aligned under their labels. The parser goes by position and does not look at the label
// lines, so the order here must match the order of the values.
const QString kNetworkLabels = QStringLiteral(
    "SyncVScales SyncHScales SatFlowBase MapImageNWX MapImageNWY MapImageUnitPerPixel MapImageTransparency "
    "NtwrkVwBkgndRed NtwrkVwBkgndGreen NtwrkVwBkgndBlue");
const QString kDiagramLabels = QStringLiteral(
    "DgmType AutoVScale AutoHScale ShowFlowCycleFwrd ShowFlowCycleRvrs ShowClipBandFwrd ShowClipBandRvrs");

// Only the last extension is replaced: "a.b.DgT" gives "a.b.CSV" in the same folder.
QString csvNameOf(const QString& fileName) {
  const QFileInfo fi(fileName);
  return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".CSV"));
}

// Files are written as UTF-8, but each line that is not valid UTF-8 is taken as Latin-1, which
// accepts any byte. The choice is made per line, so one odd path does not change how the others
// are read.
QString decodeLine(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  return text;
}

[[noreturn]] void fail(const QString& fileName, int line, const QString& why) {
  throw ECorvantaError(QStringLiteral("Diagram text file \"%1\", line %2: %3").arg(fileName).arg(line).arg(why));
}

// The integer of column (1-based) of a line, within lo..hi.
int integerCell(const QString& fileName, int lineNo, const QString& line, int column, int lo, int hi) {
  double v = 0;
  try {
    GetNumberFromColumn(line, column, v);
  } catch (const EDelimitedColumnInvalid& e) {
    fail(fileName, lineNo, QStringLiteral("column %1: %2").arg(column).arg(e.message()));
  }
  // The range is tested on the double, before the cast, so a huge number cannot overflow the int.
  // 12.5 fails the whole-number test, and so does NaN, which never equals itself.
  if (v != std::floor(v) || v < lo || v > hi)
    fail(fileName, lineNo,
         QStringLiteral("column %1: %2 is not a whole number from %3 to %4.").arg(column).arg(v).arg(lo).arg(hi));
  return int(v);
}

// The UTDF name of a slot: as written, or the same name in the text file's
// folder when only that one exists.
QString relocated(const QString& name, const QString& fileName) {
  if (name.isEmpty() || QFileInfo::exists(name)) return name;
  // Backslashes become slashes first so that QFileInfo finds the last part of a Windows path on
  // every platform: "C:\jobs\a.csv" is looked for as "a.csv" beside the text. If that is missing
  // too, the name stays as written.
  const QString local = QFileInfo(fileName).dir().filePath(QFileInfo(QString(name).replace(u'\\', u'/')).fileName());
  return QFileInfo::exists(local) ? local : name;
}

class DiagramTextFormat : public IFileFormat {
 public:
  bool Reads(FileTypeIndex kind, int) const override { return kind == DgTFile; }
  bool Writes(FileTypeIndex kind, int) const override { return kind == DgTFile; }
  bool WritesItsOwnFiles() const override { return true; }
  int64_t MinimumFileLength(FileTypeIndex, int) const override { return kDiagramTextMinimumLength; }
  // The text is read whole before the open document goes: a bad cell keeps it.
  bool CanBecomeDocument(const QString& fileName) override {
    try {
      QFile f(fileName);
      if (!f.open(QIODevice::ReadOnly))
        throw ECorvantaError(QStringLiteral("Cannot open \"%1\": %2").arg(fileName, f.errorString()));
      const TDiagramTextOptions o = ParseDiagramText(f.readAll(), fileName);
      // This is the exact opposite of the test in ReadDiagramTextFile, so the file checked here is
      // the one that would be imported there. Keep the two conditions in step.
      if (o.Version > 790 ||
          !(o.Names.LanesTableFileName[0] || o.Names.TimingsTableFileName[0] || o.Names.PhasingsTableFileName[0]))
        return UtdfServices().CheckNewUTDFFile(DiagramTextCsvFile(o, fileName));
      return true;
    } catch (const std::exception& e) {
      // A parse error arrives as an exception; here it becomes a recorded message and a plain
      // refusal.
      SetGlobalErrorMsg(e, kUnspecificErrorCode, 0);
      return false;
    }
  }
  bool ReadFile(const FileReadRequest& request) override { return ReadDiagramTextFile(request.FileName); }
  bool WriteFiles(const FileWriteRequest& request) override {
    QString error;
    // The second of the kind's two Save As types writes UTDF 2.1 tables.
    const bool tables = request.TypeIndex == 10;
    if (SaveDiagramInDiagramTextFile(request.FileName, tables, &error)) return true;
    SetGlobalErrorMsg(error, QStringLiteral("SaveDiagramInDiagramTextFile"), kUnspecificErrorCode, 0, mtError);
    return false;
  }
};

}  // namespace

QByteArray DiagramTextBytes(const QString& fileName, bool useUtdfTables, const TUTDFFileConfiguration& names) {
  DocumentContext& doc = Doc();
  const TNetworkStaticRecord& net = doc.NetworkStatic;
  TDiagramRoute* first = Diagrams().At(0);
  const QString mapFile = GetBackgroundMapFile();
  const bool metric = Preferences().UnitsOfMeasure.DistanceUnit == uint8_t(DistUnitIndex::meter) ||
                      Preferences().UnitsOfMeasure.DistanceUnit == uint8_t(DistUnitIndex::kmeter);
  const double k = !mapFile.isEmpty() && metric ? kMetresPerFoot : 1;
  const int precision = k != 1 ? 1 : 0;
  const bool mapValues = !mapFile.isEmpty() && net.BackgroundMapPixPerFt > 0;
  // Bit 1 of the display options says that the background colour is shown. When it is not, the
  // three colours are written as -1, which ApplyDiagramTextOptions rejects as out of range.
  const bool colour = mapValues && (net.NetworkDisplayOptions & 1);
  const TColor bg = net.BackgroundColor;

  QStringList lines;
  // The two versions fall on either side of the reader's limit of 790, so 700 leads back to the
  // table import and 800 to the single CSV.
  lines << QString::fromLatin1(kDiagramTextHeader) + (useUtdfTables ? QStringLiteral(" 700") : QStringLiteral(" 800"));
  lines << QString() << kNetworkLabels;
  // The scale is inverted on writing: 2 pixels per foot become 0.5 feet per pixel, or 0.3048 / 2 =
  // 0.1524 metres per pixel. Reading divides k by the value and gets 2 again.
  lines << Format(
      QStringLiteral("%11d%12d%12d%12.*f%12.*f%21.4f%21d%16d%18d%17d"),
      {int(doc.currentTimingPlan().SyncVScales), int(net.SyncHScales), int(doc.currentTimingPlan().SaturationFlowBase),
       precision, mapValues ? net.BackgroundMapXNtwrk * k : 0.0, precision,
       mapValues ? net.BackgroundMapYNtwrk * k : 0.0, mapValues ? k / net.BackgroundMapPixPerFt : 0.0,
       mapValues ? int(net.BackgroundMapTransparency) : 0, colour ? int(bg & 0xFF) : -1,
       colour ? int((bg >> 8) & 0xFF) : -1, colour ? int((bg >> 16) & 0xFF) : -1});
  // Bare when the map lies beside the text file.
  QString mapText = mapFile;
  if (!mapFile.isEmpty() &&
      QFileInfo(mapFile).absolutePath().compare(QFileInfo(fileName).absolutePath(), Qt::CaseInsensitive) == 0)
    mapText = QFileInfo(mapFile).fileName();
  lines << mapText << kDiagramLabels;
  const FlowVisibilityEntry* fv = first->ArterialParameters.FlowVisibility;
  lines << Format(QStringLiteral("%7d%11d%11d%18d%18d%17d%17d"),
                  {int(first->DiagramStatic.TypeOfDiagram), int(first->CurrentPlanRecord().AutoVScale),
                   int(first->DiagramStatic.AutoHScale), int(fv[0].ShowFlow), int(fv[1].ShowFlow),
                   int(fv[0].ShowAllClippedBand), int(fv[1].ShowAllClippedBand)});
  lines << QString() << QString::fromLatin1(kDiagramTextUtdfSection);
  if (useUtdfTables) {
    // The slot order must match nameSlots in ParseDiagramText, which assigns the names by line.
    for (const auto* slot : {&names.LayoutTableFileName, &names.LanesTableFileName, &names.TimingsTableFileName,
                             &names.PhasingsTableFileName, &names.VolumeTableFileName})
      lines << GetUTDFFileName(*slot);
  } else {
    lines << csvNameOf(fileName);
  }
  return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

bool SaveDiagramInDiagramTextFile(const QString& fileName, bool useUtdfTables, QString* error) {
  auto failed = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  // Line 7 comes from the first diagram.
  if (Diagrams().IsEmpty())
    return failed(QStringLiteral("There is no arterial diagram to save as a diagram text file."));
  TUTDFFileConfiguration names;
  // The text and the UTDF files it names are one set: all new, or, when one
  // cannot be written, all as they were.
  AtomicFileSet set(QFileInfo(fileName).absolutePath());
  // The export comes before DiagramTextBytes because the text lists the names held in this
  // configuration.
  if (useUtdfTables) {
    QString why;
    if (!set.isValid() || !UtdfServices().ExportUTDFFiles(fileName, names, &why, &set)) {
      if (why.isEmpty()) why = set.errorString();
      const QString failure = QStringLiteral("The UTDF 2.1 files of \"%1\" could not be written").arg(fileName);
      return failed(why.isEmpty() ? failure + QLatin1Char('.') : failure + QStringLiteral(": ") + why);
    }
    // The commit runs only when the text was staged as well, so a failed write leaves the whole
    // set uncommitted.
    if (!set.write(QFileInfo(fileName).fileName(), DiagramTextBytes(fileName, useUtdfTables, names)) || !set.commit())
      return failed(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, set.errorString()));
    return true;
  }
  const QString csvName = csvNameOf(fileName);
  QByteArray csv;
  // The CSV is built in memory, so a failed export ends the save before anything is staged.
  QBuffer buffer(&csv);
  buffer.open(QIODevice::WriteOnly);
  if (!UtdfServices().ExportNewUTDFFile(csvName, buffer))
    return failed(QStringLiteral("The UTDF file \"%1\" could not be written.").arg(csvName));
  if (!set.isValid() || !set.write(QFileInfo(csvName).fileName(), csv))
    return failed(QStringLiteral("The UTDF file \"%1\" could not be written: %2").arg(csvName, set.errorString()));
  if (!set.write(QFileInfo(fileName).fileName(), DiagramTextBytes(fileName, useUtdfTables, names)) || !set.commit())
    return failed(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, set.errorString()));
  return true;
}

TDiagramTextOptions ParseDiagramText(const QByteArray& bytes, const QString& fileName) {
  QList<QByteArray> raw = bytes.split('\n');
  QStringList lines;
  for (QByteArray& l : raw) {
    if (l.endsWith('\r')) l.chop(1);
    lines << decodeLine(l);
  }
  // A final newline makes split return one more, empty item, which is not a line of the file.
  if (bytes.endsWith('\n')) lines.removeLast();
  auto line = [&](int n) -> const QString& {
    if (n > lines.size()) fail(fileName, n, QStringLiteral("the line is missing."));
    return lines[n - 1];
  };

  TDiagramTextOptions o;
  const QString header = QString::fromLatin1(kDiagramTextHeader);
  // Without the header the version stays 0: the later fields keep their defaults, no UTDF names
  // are read, and the CSV named after the text file is imported.
  const qsizetype at = line(1).indexOf(header);
  if (at >= 0) {
    bool ok = false;
    const QString rest = line(1).mid(at + header.size()).trimmed().section(QLatin1Char(' '), 0, 0);
    o.Version = rest.toInt(&ok);
    if (!ok) fail(fileName, 1, QStringLiteral("the version \"%1\" is not a number.").arg(rest));
  }
  const int V = o.Version;
  const QString& l4 = line(4);
  o.SyncVScales = integerCell(fileName, 4, l4, 1, 0, 1);
  o.SyncHScales = integerCell(fileName, 4, l4, 2, 0, 1);
  int fields = 2;
  if (V > 600) {
    o.SatFlowBase = integerCell(fileName, 4, l4, 3, 0, kSaturationFlowBaseCount - 1);
    fields = 3;
  }
  if (V > 602) {
    // The rest of the line after the integers.
    QString rest = l4;
    for (int f = 0; f < fields; ++f) {
      rest = rest.trimmed();
      const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[\\s,]")));
      rest = end < 0 ? QString() : rest.mid(end + 1);
    }
    if (!rest.trimmed().isEmpty()) {
      // More than one decimal point in the map columns means metres, the counterpart of the
      // precision chosen in DiagramTextBytes.
      o.UnitFactor = rest.indexOf(u'.') != rest.lastIndexOf(u'.') ? kMetresPerFoot : 1;
      double* cells[] = {&o.MapX, &o.MapY, &o.MapUnitPerPixel, &o.Transparency, &o.Red, &o.Green, &o.Blue};
      // MapColumns counts the unbroken run of columns read. "100 200 x" gives 2, so X and Y are
      // applied and the rest of the view is left as it is.
      for (int c = 0; c < 7; ++c) {
        double v = 0;
        try {
          GetNumberFromColumn(rest, c + 1, v);
        } catch (const EDelimitedColumnInvalid&) {
          break;  // a missing or unreadable map column ends the map values, keeping what was read
        }
        *cells[c] = v;
        o.MapColumns = c + 1;
      }
    }
  }
  o.MapFile = line(5).trimmed();
  const QString& l7 = line(7);
  o.DgmType = integerCell(fileName, 7, l7, 1, 0, TimeLocation);
  o.AutoVScale = integerCell(fileName, 7, l7, 2, 0, kAutoVScaleCount - 1);
  o.AutoHScale = integerCell(fileName, 7, l7, 3, 0, 1);
  // Older versions lack these columns, so they are not asked for and the defaults of
  // TDiagramTextOptions stand.
  if (V >= 601) {
    o.ShowFlowCycle[0] = integerCell(fileName, 7, l7, 4, 0, kShowFlowCount - 1);
    o.ShowFlowCycle[1] = integerCell(fileName, 7, l7, 5, 0, kShowFlowCount - 1);
  }
  if (V > 601) {
    o.ShowClipBand[0] = integerCell(fileName, 7, l7, 6, 0, 1);
    o.ShowClipBand[1] = integerCell(fileName, 7, l7, 7, 0, 1);
  }
  if (V >= 600) {
    char(*nameSlots[])[kUTDFFileNameSize] = {&o.Names.LayoutTableFileName, &o.Names.LanesTableFileName,
                                             &o.Names.TimingsTableFileName, &o.Names.PhasingsTableFileName,
                                             &o.Names.VolumeTableFileName};
    // Name lines may be missing, so the loop stops at the end of the file instead of going through
    // line(), which would raise an error.
    for (int s = 0; s < 5 && 10 + s <= lines.size(); ++s)
      SetUTDFFileName(*nameSlots[s], relocated(lines[9 + s].trimmed(), fileName));
  }
  return o;
}

QString DiagramTextCsvFile(const TDiagramTextOptions& o, const QString& fileName) {
  const QString layout = GetUTDFFileName(o.Names.LayoutTableFileName);
  // Versions from 800 on carry the CSV path in the layout slot. An empty or vanished path falls
  // back to the CSV named after the text file.
  if (!layout.isEmpty() && QFileInfo::exists(layout)) return layout;
  return relocated(csvNameOf(fileName), fileName);
}

void ApplyDiagramTextOptions(const TDiagramTextOptions& o) {
  DocumentContext& doc = Doc();
  TNetworkStaticRecord& net = doc.NetworkStatic;
  net.SyncHScales = uint8_t(o.SyncHScales);
  // The text holds one value, taken from the current plan when saved, so every timing plan
  // receives it.
  for (TNetworkTimingPlanRecord& plan : doc.NetworkTimingPlan) {
    plan.SyncVScales = uint8_t(o.SyncVScales);
    plan.SaturationFlowBase = SaturationFlowBaseIndex(o.SatFlowBase);
  }
  {
    const double k = o.UnitFactor;
    const int n = o.MapColumns;
    // Dividing by k returns to feet: 304.8 metres become 1000. Each test on n keeps a column that
    // was not read from overwriting the document with a default.
    if (n >= 1) net.BackgroundMapXNtwrk = float(o.MapX / k);
    if (n >= 2) net.BackgroundMapYNtwrk = float(o.MapY / k);
    // A zero, as written when there is no map, would divide by zero, so the present scale is kept.
    if (n >= 3 && o.MapUnitPerPixel > 0) net.BackgroundMapPixPerFt = float(k / o.MapUnitPerPixel);
    auto inRange = [](double v) { return v >= 0 && v <= 255.1; };
    if (n >= 4 && inRange(o.Transparency))
      net.BackgroundMapTransparency = uint8_t(std::min<int64_t>(Round(o.Transparency), 255));
    // The colour is set only when all three parts are valid; the -1 of a hidden colour leaves both
    // the colour and its display bit alone.
    if (n >= 7 && inRange(o.Red) && inRange(o.Green) && inRange(o.Blue)) {
      auto byte = [](double v) { return TColor(std::min<int64_t>(Round(v), 255)); };
      // Red is the low byte: 255, 128, 0 packs to 255 + 128 * 256 = 33023.
      net.BackgroundColor = byte(o.Red) | (byte(o.Green) << 8) | (byte(o.Blue) << 16);
      // The colour is shown; the view's other display options stay as they were.
      net.NetworkDisplayOptions |= 1;
    }
  }
  if (!o.MapFile.isEmpty()) {
    net.setBackgroundMapFileAbs(o.MapFile);
    net.setBackgroundMapFileRel(o.MapFile);
    net.HideBackgroundMap = 0;
  }
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* r = Diagrams().At(d);
    r->DiagramStatic.TypeOfDiagram = DiagramTypeIndex(o.DgmType);
    for (TDiagramTimingPlanRecord& plan : r->DiagramTimingPlan) plan.AutoVScale = AutoVScaleIndex(o.AutoVScale);
    r->DiagramStatic.AutoHScale = uint8_t(o.AutoHScale);
    // The file describes only the first two directions; any others get flow setting 1 and no
    // clipped band.
    for (int dir = 0; dir < kDirectionCount; ++dir) {
      r->ArterialParameters.FlowVisibility[dir].ShowFlow = ShowFlowIndex(dir < 2 ? o.ShowFlowCycle[dir] : 1);
      r->ArterialParameters.FlowVisibility[dir].ShowAllClippedBand = uint8_t(dir < 2 ? o.ShowClipBand[dir] : 0);
    }
    // The resets follow the assignments above because they work on a diagram whose type and
    // automatic scale settings are already the new ones.
    ResetHScale(*r, r->CharacterFont, r->DiagramStatic);
    ResetFirstDistance(*r);
    // Diagram plans and network plans are paired by index for the cycle length, so the loop stops
    // at the shorter list.
    for (size_t p = 0; p < r->DiagramTimingPlan.size() && p < doc.NetworkTimingPlan.size(); ++p)
      ResetVScale(r->DiagramTimingPlan[p], r->CharacterFont, doc.NetworkTimingPlan[p].CycleLength);
    r->DgmState |= kDgmStateLayoutChanged;
  }
  // Runs after the loop, when every diagram has its new scales.
  SynchronizeTheScales(nullptr);
}

bool ReadDiagramTextFile(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    throw ECorvantaError(QStringLiteral("Cannot open \"%1\": %2").arg(fileName, f.errorString()));
  // Parsing comes before the import, so a bad cell raises its error while the document is still
  // unchanged.
  const TDiagramTextOptions o = ParseDiagramText(f.readAll(), fileName);
  f.close();
  bool imported;
  // The UTDF file beside the text is the document's own export.
  struct ReadForDiagramText {
    // The destructor clears the flag on every way out, including an exception from the import. The
    // object lives to the end of the function, so the flag is also set while the options are
    // applied.
    ReadForDiagramText() { UtdfState().UtdfReadForDiagramText = true; }
    ~ReadForDiagramText() { UtdfState().UtdfReadForDiagramText = false; }
  } reading;
  // The layout slot is not tested, because it may hold a CSV path rather than a table. A version
  // 700 text with a lanes table imports the tables; version 800 takes the CSV whatever its slots
  // hold.
  if (o.Version <= 790 &&
      (o.Names.LanesTableFileName[0] || o.Names.TimingsTableFileName[0] || o.Names.PhasingsTableFileName[0]))
    imported = UtdfServices().ImportUTDFFiles(fileName, o.Names);
  else
    imported = UtdfServices().ImportNewUTDFFile(DiagramTextCsvFile(o, fileName), true, false, 0);
  if (!imported || Diagrams().IsEmpty()) return false;
  // Must follow the import, since it changes the plans and diagrams that exist by then.
  ApplyDiagramTextOptions(o);
  if (Diagrams().Count() == 1) FileDispatchShell().MaximizeSoleView(*Diagrams().At(0));
  return true;
}

void InstallDiagramTextFiles() {
  // Static, so that the registered object outlives this call.
  static DiagramTextFormat format;
  FileFormats().Register(format);
}
