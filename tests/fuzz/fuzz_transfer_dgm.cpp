// libFuzzer target: arbitrary bytes after a version-14 header as the source
// file of Brisklet's parameter copy, the sample network as its target: the
// source read by the copy's own parser, both files checked, the items the
// first byte picks copied, and the target written again and read back. The
// copy may refuse the source; nothing may crash, hang or hold memory out of
// proportion, and a target it copied into must still be written and read.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "FuzzDiagramDocument.h"
#include "FuzzScratchFolder.h"
#include "appbase/StreamRecords.h"
#include "brisklet/TransferDgm.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "tools/SampleNetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::SilentSink sink;
  static const QByteArray target = [] {
    setMessageSink(&sink);
    InstallTripLogCollection();
    InstallTripLogFiles();
    InstallAnnotations();
    fuzzing::resetDocument();
    samplenet::BuildSampleNetwork();
    QByteArray bytes;
    TDiagramLoadingParser parser;
    if (!WriteDiagramFileBytes(parser, bytes)) std::abort();
    return bytes;
  }();
  if (size < 1) return 0;
  const QString folder = fuzzing::scratchFolder("transfer");
  const QString from = folder + QStringLiteral("/From.Dgm");
  const QString to = folder + QStringLiteral("/To.Dgm");
  TMemoryStream header;
  WriteDiagramFileHeader(header);
  const QByteArray source = header.Memory() + QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  fuzzing::writeScratchFile(from, source.constData(), size_t(source.size()));
  fuzzing::writeScratchFile(to, target.constData(), size_t(target.size()));

  TTransferChoice choice;
  for (int i = 0; i < int(choice.Checked.size()); ++i) choice.Checked[size_t(i)] = ((data[0] >> (i % 8)) & 1) != 0;
  fuzzing::resetDocument();
  TDgmFile sourceFile(from, TDgmFile::TRole::Source);
  TDgmFile targetFile(to, TDgmFile::TRole::Target);
  if (!sourceFile.Read(choice) || !targetFile.Read(choice)) return 0;
  struct NoReport : IUnmatchedReport {
    void ShowUnmatched(const QString&, const QStringList&) override {}
  } quiet;
  if (!sourceFile.TransferParametersTo(targetFile, choice, &quiet)) return 0;
  fuzzing::requireAgreeingPlanCounts();
  QByteArray written;
  TDiagramLoadingParser writer;
  if (!WriteDiagramFileBytes(writer, written)) std::abort();
  fuzzing::resetDocument();
  TDiagramLoadingParser reader;
  if (!ReadDiagramFileBytes(written, reader)) std::abort();  // what the copy gave reads again
  return 0;
}
