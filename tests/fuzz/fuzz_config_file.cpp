// libFuzzer target: arbitrary bytes as a configuration file. The scan and a
// read of every part go into copies of the program's records (no settings
// are stored and no logo picture is written); the scan of a file it calls
// sound must hold only the parts it reports present, and reading must
// either finish or raise EReadError.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "analysis/ConfigurationFile.h"
#include "analysis/ReportExpression.h"
#include "appbase/StreamRecords.h"
#include "documents/AgencyLogo.h"
#include "gps/GPSParameters.h"
#include "triplog/TandDOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const TConfigFileScan scan = ScanConfigurationFile(bytes);
  if (!scan.HasHeader) return 0;
  PreferenceRecords prefs;
  prefs.SetToDefaults();
  TTandDOptionSet tandd = TTandDOptions();
  TGPSConnectionRecord gps{};
  QByteArray compressor;
  TReportExpressionCollection expressions;
  TNetworkAgencyLogoHeadersAndFooters logos;
  TConfigurationTargets targets;
  targets.Prefs = &prefs;
  targets.TandD = &tandd;
  targets.GPS = &gps;
  targets.CompressorSettings = &compressor;
  targets.Expressions = &expressions;
  targets.Logos = &logos;
  TMemoryStream stream(bytes);
  stream.SetPosition(kConfigFileHeaderSize);
  try {
    const TConfigSubcategoryIndexSet read = ReadConfigurationFromStream(stream, (size & 1) != 0, ~0u, targets);
    if (scan.Damage.isEmpty() && (read & ~scan.Present) != 0) std::abort();
  } catch (const EReadError&) {
  }
  MapDiagramColors(prefs.DiagramColors, int(size % 200));
  return 0;
}
