#pragma once
// What the document tests build and compare: the sample read into the
// document as File > Open reads it, two intersections linked into a ring,
// and the bytes the diagram file writer makes of the document.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include "appbase/ErrorMsgUtils.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "tests/tools/SampleNetwork.h"

// Reads resources/samples/Sample.Dgm into an emptied document and links its
// intersections. Check with ASSERT_NO_FATAL_FAILURE.
inline void LoadSampleDocument() {
  samplenet::ClearDocument();
  QFile f(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  TDiagramLoadingParser parser;
  ASSERT_TRUE(ReadDiagramFileBytes(f.readAll(), parser, f.fileName())) << GetGlobalPlainErrorMsg().toStdString();
  Doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
}

// The version-14 bytes of the open document.
inline QByteArray WrittenDocumentBytes() {
  TDiagramLoadingParser parser;
  QByteArray bytes;
  EXPECT_TRUE(WriteDiagramFileBytes(parser, bytes)) << GetGlobalPlainErrorMsg().toStdString();
  return bytes;
}

// Links intersection posA of diagram diagramA (0-based) and posB of diagramB
// into one ring of kind, as a file stores it. Check with ASSERT_NO_FATAL_FAILURE.
inline void LinkPair(int diagramA, int posA, int diagramB, int posB, LinkTensionIndex kind) {
  IntersectionLink* a = IntersectPointer(diagramA, posA);
  IntersectionLink* b = IntersectPointer(diagramB, posB);
  ASSERT_TRUE(a && b);
  a->Link(kind) = MakeLinkRecord(diagramB + 1, posB);
  b->Link(kind) = MakeLinkRecord(diagramA + 1, posA);
}
