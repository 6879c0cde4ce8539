// The older diagram-file fuzz targets' run: read the bytes into the
// document (a second read merging diagrams, or a read into the timing-plan
// holding area then merged), write the result in its own version and as
// version 14, and read the version-14 bytes back.
#pragma once

#include <algorithm>

#include <QByteArray>

#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileFormats.h"
#include "documents/FileOldDiagram.h"

#include "FuzzDiagramDocument.h"

namespace fuzzing {

inline void RunOldDiagramInput(const QByteArray& bytes, int version, bool mergeAgain, bool mergePlans) {
  resetDocument();
  {
    TDiagramLoadingParser parser;
    const bool read = ReadOldDiagramFileBytes(bytes, parser, QString());
    requireAgreeingPlanCounts();
    if (read && mergeAgain) {
      TDiagramLoadingParser merging;
      ReadOldDiagramFileBytes(bytes, merging, QString());
      requireAgreeingPlanCounts();
    }
  }
  if (mergePlans) {
    TTimingPlanLoadingParser plans;
    if (ReadOldDiagramFileBytes(bytes, plans, QString())) plans.MergeTimingPlans();
    requireAgreeingPlanCounts();
  }
  // Written in its own version (exceptions are write errors of the stream only).
  try {
    TMemoryStream old;
    FileFormats().Writer(DgmFile, std::max(version, 10))->WriteDiagramStream(nullptr, old, std::max(version, 10));
  } catch (const EWriteError&) {
  }
  QByteArray again;
  TDiagramLoadingParser writer;
  if (WriteDiagramFileBytes(writer, again)) {
    resetDocument();
    TDiagramLoadingParser reader;
    if (!ReadDiagramFileBytes(again, reader)) std::abort();
    requireAgreeingPlanCounts();
  }
  resetDocument();
}

}  // namespace fuzzing
