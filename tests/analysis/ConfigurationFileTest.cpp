// Configuration files: the header and chunk order a save writes, merging
// chosen parts, refusing damaged files without changing anything, the
// conversions applied on reading and the older colour tables.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "analysis/ConfigurationFile.h"
#include "analysis/ReportExpression.h"
#include "analysis/ReportQuantities.h"
#include "appbase/StreamRecords.h"
#include "documents/AgencyLogo.h"
#include "gps/GPSParameters.h"
#include "platform/AviMovieSettings.h"
#include "platform/Registry.h"
#include "triplog/TandDOptions.h"

namespace {

template <class Record>
QByteArray ConfigBytesOf(const Record& r) {
  return QByteArray(reinterpret_cast<const char*>(&r), sizeof r);
}

// Every record a merge may touch, as hex bytes by name, to compare whole
// states and see which record differs.
std::map<std::string, std::string> ConfigProgramState() {
  const PreferenceRecords& p = Preferences();
  const TTandDOptionSet& o = TTandDOptions();
  std::map<std::string, std::string> m;
  auto put = [&](const char* name, const QByteArray& b) { m[name] = b.toHex().toStdString(); };
  put("units", ConfigBytesOf(p.UnitsOfMeasure));
  put("defaults", ConfigBytesOf(p.DefaultParams));
  put("layout", ConfigBytesOf(p.LayoutParams));
  put("colours", ConfigBytesOf(p.DiagramColors));
  put("desktop", ConfigBytesOf(p.DesktopParams));
  put("plot fonts", ConfigBytesOf(p.TripPlotFonts));
  put("pens", ConfigBytesOf(p.TripPlotPenStyles));
  put("tandd", ConfigBytesOf(o.Record));
  put("title", o.AgencyTitle.toUtf8());
  put("kml", ConfigBytesOf(o.KMLOptions));
  put("gps", ConfigBytesOf(GPSConnection()));
  put("movie", ConfigBytesOf(AVIMovieSettings()));
  QByteArray bins;
  for (const auto& bin : o.SpeedColors) bins += ConfigBytesOf(bin);
  put("speed bins", bins);
  bins.clear();
  for (const auto& bin : o.StopColors) bins += ConfigBytesOf(bin);
  put("stop bins", bins);
  TMemoryStream expressions;
  ReportExpressions().SaveInStream(expressions);
  put("expressions", expressions.Memory());
  return m;
}

// The subcategories of the chunks after the header, in file order.
std::vector<int> ConfigChunkOrder(const QByteArray& file) {
  std::vector<int> subs;
  TMemoryStream s(file);
  s.SetPosition(kConfigFileHeaderSize);
  while (s.Remaining() > 0) {
    const TStreamRecordHeader h = ReadStreamRecordHeader(s);
    EXPECT_EQ(h.RecordCategory, 32);
    subs.push_back(h.RecordSubCategory);
    s.Skip(ChunkBodySize(h));
  }
  return subs;
}

QByteArray ConfigChunk(int sub, const QByteArray& body, uint16_t count = 1) {
  TMemoryStream s;
  WriteStreamRecordHeader(s, 32, uint8_t(sub), count, uint32_t(count ? body.size() / count : 0));
  s.WriteBuffer(body.constData(), body.size());
  return s.Memory();
}

void AddReportExpression(const char* label, const char* formula) {
  auto e = std::make_unique<TReportExpression>();
  e->ShortLabel = label;
  e->Text = formula;
  ReportExpressions().AddExpressionToList(std::move(e));
}

// Chooses every present part (and whether columns are replaced); counts the calls.
struct ConfigChooserProbe {
  TConfigSubcategoryIndexSet Present = 0;
  TConfigSubcategoryIndexSet Choose = kAllConfigParts;
  bool Replace = false;
  int Calls = 0;
  TConfigPartChooser fn() {
    return [this](TConfigSubcategoryIndexSet present, TConfigSubcategoryIndexSet& chosen, bool& replace) {
      ++Calls;
      Present = present;
      chosen = Choose;
      replace = Replace;
      return true;
    };
  }
};

class ConfigurationFile : public ::testing::Test {
 protected:
  void SetUp() override {
    store = makeMemorySettingsStore();
    scoped = std::make_unique<ScopedSettingsStore>(store.get());
    ResetAll();
  }
  void TearDown() override {
    ResetAll();
    scoped.reset();
  }
  static void ResetAll() {
    ResetPreferences();
    ResetTTandDOptions();
    ResetGPSParameters();
    ReportExpressions().Clear();
    DefaultAgencyLogoSet().Clear();
    SetAVIMovieSettingsToDefaults(AVIMovieSettings());
  }
  QString Write(const QByteArray& bytes, const char* name = "c.CorvCfg") {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<ScopedSettingsStore> scoped;
};

}  // namespace

// The header says "02" exactly when the colour part is in the file; chunks
// follow in increasing subcategory order, 25 right after 24.
TEST_F(ConfigurationFile, HeaderVersionAndChunkOrder) {
  const QByteArray all = ConfigurationFileBytes(kAllConfigParts);
  EXPECT_EQ(all.left(10), QByteArray("VornaCfg02"));
  EXPECT_EQ(ConfigChunkOrder(all), (std::vector<int>{2, 4, 6, 8, 10, 11, 12, 14, 16, 18, 20, 22, 24, 25, 26, 28, 30}));

  const QByteArray noColours = ConfigurationFileBytes(ConfigPart(2) | ConfigPart(24));
  EXPECT_EQ(noColours.left(10), QByteArray("VornaCfg01"));
  EXPECT_EQ(ConfigChunkOrder(noColours), (std::vector<int>{2, 24, 25}));

  // The record parts carry the records' own sizes.
  TMemoryStream s(all);
  s.SetPosition(10);
  const TStreamRecordHeader units = ReadStreamRecordHeader(s);
  EXPECT_EQ(units.Count, 1);
  EXPECT_EQ(units.RecordSize, 8u);
}

// A configuration saved with two groups changes only those groups on merge.
TEST_F(ConfigurationFile, MergeChangesOnlyTheSavedGroups) {
  Preferences().UnitsOfMeasure.DistanceUnit = 2;
  Preferences().LayoutParams.SecondsPerMark = 7;
  const QString path =
      Write(ConfigurationFileBytes(ConfigPart(CSUnitsOfMeasureRecord) | ConfigPart(CSLayoutParamRecord)));

  // Everything changes afterwards, inside and outside the two groups.
  Preferences().UnitsOfMeasure.DistanceUnit = 0;
  Preferences().LayoutParams.SecondsPerMark = 30;
  Preferences().DiagramColors[DABackground] = 0x123456;
  Preferences().DefaultParams.YellowTime = 4.5f;
  TTandDOptions().AgencyTitle = QStringLiteral("Ours");
  const PreferenceRecords before = Preferences();

  ConfigChooserProbe chooser;
  const TConfigMergeResult r = MergeConfigurationFile(path, chooser.fn());
  ASSERT_TRUE(r.Merged) << r.Error.toStdString();
  EXPECT_EQ(chooser.Present, ConfigPart(2) | ConfigPart(4));
  EXPECT_EQ(r.Changed, ConfigPart(2) | ConfigPart(4));
  EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, 2);
  EXPECT_EQ(Preferences().LayoutParams.SecondsPerMark, 7);
  EXPECT_EQ(ConfigBytesOf(Preferences().DiagramColors), ConfigBytesOf(before.DiagramColors));
  EXPECT_EQ(ConfigBytesOf(Preferences().DefaultParams), ConfigBytesOf(before.DefaultParams));
  EXPECT_EQ(ConfigBytesOf(Preferences().DesktopParams), ConfigBytesOf(before.DesktopParams));
  EXPECT_EQ(TTandDOptions().AgencyTitle, QStringLiteral("Ours"));

  // What was merged is stored: a fresh load sees it.
  ResetPreferences();
  LoadConfiguration();
  EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, 2);
  EXPECT_EQ(Preferences().LayoutParams.SecondsPerMark, 7);
}

// A part left unchosen is not read even though it is in the file.
TEST_F(ConfigurationFile, UnchosenPartIsNotRead) {
  Preferences().UnitsOfMeasure.DistanceUnit = 2;
  TTandDOptions().AgencyTitle = QStringLiteral("Saved");
  const QString path = Write(ConfigurationFileBytes(ConfigPart(CSUnitsOfMeasureRecord) | ConfigPart(CSAgencyTitle)));
  ResetAll();
  ConfigChooserProbe chooser;
  chooser.Choose = ConfigPart(CSAgencyTitle);
  const TConfigMergeResult r = MergeConfigurationFile(path, chooser.fn());
  ASSERT_TRUE(r.Merged);
  EXPECT_EQ(r.Changed, ConfigPart(CSAgencyTitle));
  EXPECT_EQ(TTandDOptions().AgencyTitle, QStringLiteral("Saved"));
  EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, 0);
}

// Damaged files are refused with the reason and leave every setting as it
// was, also the parts that come before the damage.
TEST_F(ConfigurationFile, DamagedFilesChangeNothing) {
  Preferences().UnitsOfMeasure.DistanceUnit = 2;
  AddReportExpression("Spd", "Speed");
  const QByteArray sound = ConfigurationFileBytes(ConfigPart(CSUnitsOfMeasureRecord) | ConfigPart(CSUserExpressions) |
                                                  ConfigPart(CSDesktopRecord));
  // A plot font no font dialog gives would size every later plot.
  Preferences().TripPlotFonts[1].Size = 5000;
  const QByteArray hugeFont = ConfigurationFileBytes(ConfigPart(CSUnitsOfMeasureRecord) | ConfigPart(CSTripPlotFontRecord));
  ResetAll();
  const auto state = ConfigProgramState();

  // The expression collection's stream with its count raised past its items.
  QByteArray badNested = sound;
  {
    TMemoryStream s(sound);
    s.SetPosition(10);
    s.Skip(ChunkBodySize(ReadStreamRecordHeader(s)));
    ReadStreamRecordHeader(s);  // part 12; its body starts with the count
    const uint32_t count = 5;
    std::memcpy(badNested.data() + s.Position(), &count, 4);
  }
  struct Case {
    const char* what;
    QByteArray bytes;
    const char* says;
  } cases[] = {
      {"no header", QByteArray("Hello, world"), "is not a Corvanta configuration file"},
      {"unknown version", QByteArray("VornaCfg03") + sound.mid(10), "is not a Corvanta configuration file"},
      {"cut inside the desktop part", sound.left(sound.size() - 5), "\"Desktop Options\" is cut short"},
      {"cut inside a header", sound + QByteArray(3, '\x20'), "ends inside a chunk header"},
      {"damaged columns", badNested, "\"User-defined Report Columns\" cannot be read"},
      {"plot font of 5000 points", hugeFont, "\"Trip Log Plot Fonts\" cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigChooserProbe chooser;
    const TConfigMergeResult r = MergeConfigurationFile(Write(c.bytes), chooser.fn());
    EXPECT_FALSE(r.Merged);
    EXPECT_TRUE(r.Error.contains(QLatin1String(c.says))) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.contains(QLatin1String("No settings were changed"))) << r.Error.toStdString();
    EXPECT_EQ(ConfigProgramState(), state);
    // Nothing stored either.
    ResetAll();
    LoadConfiguration();
    EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, 0);
  }
  // The sound file itself merges.
  ConfigChooserProbe chooser;
  EXPECT_TRUE(MergeConfigurationFile(Write(sound), chooser.fn()).Merged);
  EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, 2);
  EXPECT_EQ(ReportExpressions().GetReportExpressionCount(false), 1);
}

// Chunks stop at the first one that does not ascend: the parts after it are
// neither offered nor read.
TEST_F(ConfigurationFile, ScanEndsAtDescendingChunk) {
  UnitsOfMeasureRecord units{};
  units.SpeedUnit = 1;
  QByteArray fonts(7 * 41, '\0');
  const QByteArray file = QByteArray("VornaCfg01") + ConfigChunk(2, ConfigBytesOf(units)) + ConfigChunk(22, fonts, 7) +
                          ConfigChunk(14, QByteArray("\x41\x00", 2));
  const TConfigFileScan scan = ScanConfigurationFile(file);
  EXPECT_TRUE(scan.HasHeader);
  EXPECT_TRUE(scan.Damage.isEmpty());
  EXPECT_EQ(scan.Present, ConfigPart(2) | ConfigPart(22));

  TTandDOptions().AgencyTitle = QStringLiteral("Kept");
  ConfigChooserProbe chooser;
  const TConfigMergeResult r = MergeConfigurationBytes(file, QStringLiteral("x"), chooser.fn());
  ASSERT_TRUE(r.Merged);
  EXPECT_EQ(r.Changed, ConfigPart(2) | ConfigPart(22));
  EXPECT_EQ(Preferences().UnitsOfMeasure.SpeedUnit, 1);
  EXPECT_EQ(TTandDOptions().AgencyTitle, QStringLiteral("Kept"));
}

// The conversions applied while reading, one part at a time.
TEST_F(ConfigurationFile, ConversionsOnReading) {
  struct Case {
    const char* what;
    int sub;
    std::function<QByteArray()> body;
    uint16_t count;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"negative minor marks switch them off", CSLayoutParamRecord,
       [] {
         LayoutParamRecord l = Preferences().LayoutParams;
         l.SecondsPerMinorMark = -5;
         l.setShowMinorMarker(true);
         return ConfigBytesOf(l);
       },
       1,
       [] {
         EXPECT_EQ(Preferences().LayoutParams.SecondsPerMinorMark, 5);
         EXPECT_FALSE(Preferences().LayoutParams.ShowMinorMarker());
       }},
      {"contour count 0 becomes 8", CSLayoutParamRecord,
       [] {
         LayoutParamRecord l = Preferences().LayoutParams;
         l.ContourSubIntervalCount = 0;
         return ConfigBytesOf(l);
       },
       1, [] { EXPECT_EQ(Preferences().LayoutParams.ContourSubIntervalCount, 8); }},
      {"short defaults get their green extension", CSDefaultParamRecord,
       [] {
         DefaultParamRecord d = Preferences().DefaultParams;
         d.YellowTime = 4;
         d.AllRedTime = 2;
         d.ClearanceLostTime = 3.5f;
         d.GreenExtensionTime = 99;
         return ConfigBytesOf(d).left(300);
       },
       1, [] { EXPECT_FLOAT_EQ(Preferences().DefaultParams.GreenExtensionTime, 2.5f); }},
      {"balloon pause 20 becomes 1000", CSDesktopRecord,
       [] {
         DesktopRecord d = Preferences().DesktopParams;
         d.TripLogBalloonPause = 20;
         return ConfigBytesOf(d);
       },
       1, [] { EXPECT_EQ(Preferences().DesktopParams.TripLogBalloonPause, 1000); }},
      {"older warning bytes become bits", CSDesktopRecord,
       [] {
         DesktopRecord d = Preferences().DesktopParams;
         d.SuppressedWarnings = 0;
         d.LegacyWarnings[3] = 1;
         return ConfigBytesOf(d);
       },
       1,
       [] {
         EXPECT_EQ(Preferences().DesktopParams.SuppressedWarnings, 1u << 3);
         EXPECT_EQ(Preferences().DesktopParams.LegacyWarnings[3], 0);
       }},
      {"icon scale 0 becomes 1", CSTripLogKMLOptionsRecord,
       [] {
         TTripLogKMLOptions k = TTandDOptions().KMLOptions;
         k.IconScale = 0;
         return ConfigBytesOf(k);
       },
       1, [] { EXPECT_FLOAT_EQ(TTandDOptions().KMLOptions.IconScale, 1.0f); }},
      {"a unit byte out of range falls back", CSUnitsOfMeasureRecord,
       [] {
         UnitsOfMeasureRecord u = Preferences().UnitsOfMeasure;
         u.SpeedUnit = 200;
         return ConfigBytesOf(u);
       },
       1, [] { EXPECT_LT(Preferences().UnitsOfMeasure.SpeedUnit, 200); }},
      {"report columns: truth words and numbers; other values leave the column", CSTTandDReportColumns,
       [] {
         const QString text = GetTTandDReportColumnLabel(0) + QStringLiteral("=False\r\n") +
                              GetTTandDReportColumnLabel(1) + QStringLiteral("=maybe\r\n") +
                              GetTTandDReportColumnLabel(2) + QStringLiteral("=1\r\n") + GetTTandDReportColumnLabel(3) +
                              QStringLiteral("=true\r\n");
         return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
       },
       0,
       [] {
         const TTandDOptionsRecord d = DefaultTTandDOptionsRecord();
         EXPECT_EQ(TTandDOptions().Record.Columns[0], 0);
         EXPECT_EQ(TTandDOptions().Record.Columns[1], d.Columns[1]);
         EXPECT_EQ(TTandDOptions().Record.Columns[2], 1);
         EXPECT_EQ(TTandDOptions().Record.Columns[3], 1);
         EXPECT_EQ(TTandDOptions().Record.Columns[10], d.Columns[10]);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetAll();
    const QByteArray body = c.body();
    const uint16_t count = c.count ? c.count : uint16_t(body.size() / 2);
    TMemoryStream s;
    WriteStreamRecordHeader(s, 32, uint8_t(c.sub), count, uint32_t(body.size() / count));
    s.WriteBuffer(body.constData(), body.size());
    s.SetPosition(0);
    EXPECT_EQ(ReadConfigurationFromStream(s, false, kAllConfigParts), ConfigPart(c.sub));
    c.check();
  }
}

// Save, reset, merge: every part comes back.
TEST_F(ConfigurationFile, EveryPartRoundTrips) {
  PreferenceRecords& p = Preferences();
  p.UnitsOfMeasure.SpeedUnit = 1;
  p.LayoutParams.SecondsPerMark = 11;
  p.LayoutParams.setShowMinorMarker(false);
  p.LayoutParams.SecondsPerMinorMark = 3;
  p.DiagramColors[DATripLogAtypical] = 0x010203;
  p.DefaultParams.YellowTime = 3.5f;
  // Derived, and written as derived.
  p.DefaultParams.ClearanceLostTime =
      p.DefaultParams.YellowTime + p.DefaultParams.AllRedTime - p.DefaultParams.GreenExtensionTime;
  p.DesktopParams.ShowCycleTimer = 1;
  p.TripPlotFonts[2].Size = 17;
  p.TripPlotPenStyles[4].Width = 3;
  TTandDOptionSet& o = TTandDOptions();
  o.Record.StopSpeed = 4;
  o.Record.Columns[5] = 0;
  o.Record.Columns[6] = 1;
  o.AgencyTitle = QStringLiteral("City of Lakes");
  o.SpeedColors = {{0, 1, 0, 0}, {25, 2, 0, 0}, {75, 3, 0, 0}};
  o.StopColors = {{0, 4, 0, 0}, {20, 5, 0, 0}};
  o.KMLOptions.IconScale = 2.5f;
  GPSConnection().BaudRate = 19200;
  // The movie settings travel as the video settings dialog stores them.
  SetAVICompressorCode(AVIMovieSettings(), QStringLiteral("DIB"));
  ASSERT_TRUE(SaveAVICompressorSettings());
  AddReportExpression("Tt", "TravelTime");
  AddReportExpression("Dl", "Delay");
  // The save reloads the options from the settings, in the current layout.
  SaveTTandDOptions();
  LoadTTandDOptions();
  const auto state = ConfigProgramState();
  const QString path = Write(ConfigurationFileBytes(kAllConfigParts));

  ResetAll();
  ASSERT_TRUE(SaveAVICompressorSettings());  // the stored movie settings back to their defaults too
  ASSERT_NE(ConfigProgramState(), state);
  ConfigChooserProbe chooser;
  chooser.Replace = true;
  const TConfigMergeResult r = MergeConfigurationFile(path, chooser.fn());
  ASSERT_TRUE(r.Merged) << r.Error.toStdString();
  EXPECT_EQ(r.Changed, kAllConfigParts);
  for (const auto& [name, bytes] : ConfigProgramState()) EXPECT_EQ(bytes, state.at(name)) << name;
  SetAVIMovieSettingsToDefaults(AVIMovieSettings());
  LoadAVICompressorSettings();
  EXPECT_EQ(AVICompressorCode(AVIMovieSettings()), QStringLiteral("DIB"));
  EXPECT_FALSE(Preferences().LayoutParams.ShowMinorMarker());
  EXPECT_EQ(Preferences().LayoutParams.SecondsPerMinorMark, 3);

  // Merging the columns again appends them; replacing does not.
  EXPECT_TRUE(MergeConfigurationFile(path, chooser.fn()).Merged);
  EXPECT_EQ(ReportExpressions().GetReportExpressionCount(false), 2);
  chooser.Replace = false;
  EXPECT_TRUE(MergeConfigurationFile(path, chooser.fn()).Merged);
  EXPECT_EQ(ReportExpressions().GetReportExpressionCount(false), 4);
}

// A file without stop bins left the lowest speed bin implicit: the bounds
// move up a bin and the first starts at 0.
TEST_F(ConfigurationFile, SpeedBinsOfFilesWithoutStopBins) {
  TTandDOptions().SpeedColors = {{20, 1, 0, 0}, {50, 2, 0, 0}, {90, 3, 0, 0}};
  const QByteArray withoutStops = ConfigurationFileBytes(ConfigPart(24), false);
  const QByteArray withStops = ConfigurationFileBytes(ConfigPart(24) | ConfigPart(26), false);
  ConfigChooserProbe chooser;
  ResetAll();
  ASSERT_TRUE(MergeConfigurationBytes(withoutStops, QStringLiteral("a"), chooser.fn()).Merged);
  const auto& bins = TTandDOptions().SpeedColors;
  ASSERT_EQ(bins.size(), 3u);
  EXPECT_EQ(bins[0].LowerBinBound, 0);
  EXPECT_EQ(bins[1].LowerBinBound, 20);
  EXPECT_EQ(bins[2].LowerBinBound, 50);
  EXPECT_EQ(bins[2].IconColor, 3u);

  ResetAll();
  ASSERT_TRUE(MergeConfigurationBytes(withStops, QStringLiteral("b"), chooser.fn()).Merged);
  EXPECT_EQ(TTandDOptions().SpeedColors[0].LowerBinBound, 20);
}

// Older colour tables: 30 colours (120 bytes) gain the other speed
// categories' fills; 28 (112 bytes) first gain the reverse fills.
TEST_F(ConfigurationFile, OlderColourTables) {
  DiagramColorArray c;
  for (int i = 0; i < 30; ++i) c[i] = TColor(100 + i);
  MapDiagramColors(c, 120);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(c[i], TColor(100 + i)) << i;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(c[12 + k], TColor(108 + k)) << k;  // posted-speed fills = vehicle fills
  EXPECT_EQ(c[DABusGreenBandForwardFill], 0x00FFFFu);
  EXPECT_EQ(c[DABusGreenBandReverseFill], 0x00FFFFu);
  EXPECT_EQ(c[DABusLeftTurnGreenBandReverseFill], 0x008080u);
  EXPECT_EQ(c[DALiteRailGreenBandForwardFill], 0xFFFF00u);
  EXPECT_EQ(c[DALiteRailLeftTurnGreenBandForwardFill], 0x808000u);
  EXPECT_EQ(c[DABikeGreenBandReverseFill], 0xFF00FFu);
  EXPECT_EQ(c[DABikeLeftTurnGreenBandForwardFill], 0x800080u);
  // All eighteen colours from the clipped band on keep their meaning, the
  // last (atypical trip logs) included.
  for (int i = 12; i < 30; ++i) EXPECT_EQ(c[i + 16], TColor(100 + i)) << i;

  DiagramColorArray old;
  for (int i = 0; i < 28; ++i) old[i] = TColor(200 + i);
  MapDiagramColors(old, 112);
  EXPECT_EQ(old[DAVehGreenBandForwardFill], 208u);
  EXPECT_EQ(old[DAVehGreenBandReverseFill], 208u);
  EXPECT_EQ(old[DAVehLeftTurnGreenBandForwardFill], 209u);
  EXPECT_EQ(old[DAVehLeftTurnGreenBandReverseFill], 209u);
  EXPECT_EQ(old[DAAllClippedGreenBand], 210u);
  EXPECT_EQ(old[DATripLogAtypical], 227u);

  DiagramColorArray current;
  current.SetToDefaults();
  const QByteArray before = ConfigBytesOf(current);
  MapDiagramColors(current, 184);
  EXPECT_EQ(ConfigBytesOf(current), before);
}

// The travel time and delay options keep their bins, KML options and column
// choices in settings values made of these chunks.
TEST_F(ConfigurationFile, OptionSectionsInTheSettings) {
  InstallConfigurationFiles();
  TTandDOptionSet& o = TTandDOptions();
  o.SpeedColors = {{0, 7, 0, 0}, {40, 8, 0, 0}};
  o.StopColors = {{0, 9, 0, 0}, {15, 10, 0, 0}, {45, 11, 0, 0}};
  o.KMLOptions.IconScale = 3;
  o.Record.Columns[7] = 0;
  SaveTTandDOptions();
  ResetTTandDOptions();
  LoadTTandDOptions();
  ASSERT_EQ(o.SpeedColors.size(), 2u);
  EXPECT_EQ(o.SpeedColors[1].LowerBinBound, 40);
  ASSERT_EQ(o.StopColors.size(), 3u);
  EXPECT_EQ(o.StopColors[2].IconColor, 11u);
  EXPECT_FLOAT_EQ(o.KMLOptions.IconScale, 3);
  EXPECT_EQ(o.Record.Columns[7], 0);

  // A damaged value keeps what the options hold.
  TTandDOptionSet kept = o;
  EXPECT_FALSE(TandDOptionsSections().ReadSections(ConfigChunk(26, QByteArray(40, '\1'), 4).left(30), o));
  EXPECT_EQ(o.StopColors.size(), kept.StopColors.size());
  SetTandDOptionsSections(nullptr);
}

// The remembered choice: the default set until one is stored.
TEST_F(ConfigurationFile, RememberedChoice) {
  EXPECT_EQ(RememberedConfigParts(), kDefaultConfigParts);
  SetRememberedConfigParts(ConfigPart(2) | ConfigPart(30));
  EXPECT_EQ(RememberedConfigParts(), ConfigPart(2) | ConfigPart(30));
  EXPECT_EQ(ConfigPartsOfLine(ConfigLineOfPart(25)), ConfigPart(24) | ConfigPart(25));
}

// A file's GPS settings name the receiver's port by number; merging them
// makes that number the port, instead of a device path chosen here before.
TEST_F(ConfigurationFile, GPSSettingsOfAFileEndADevicePath) {
  GPSConnection().SetToDefaults();
  GPSConnection().PortNumber = 4;
  const QString path = Write(ConfigurationFileBytes(ConfigPart(16)));
  GPSConnection().PortNumber = 1;
  GPSDevicePath() = QStringLiteral("/dev/rfcomm0");
  ASSERT_TRUE(SaveGPSConnectionRecord());

  ConfigChooserProbe chooser;
  const TConfigMergeResult r = MergeConfigurationFile(path, chooser.fn());
  ASSERT_TRUE(r.Merged) << r.Error.toStdString();
  EXPECT_EQ(GPSConnection().PortNumber, 4);
  EXPECT_TRUE(GPSDevicePath().isEmpty());
  ResetGPSParameters();
  ReadGPSConnectionRecord();
  EXPECT_EQ(GPSConnection().PortNumber, 4);
  EXPECT_TRUE(GPSDevicePath().isEmpty()) << "the stored path is gone too";
}
