#pragma once
// What the document tests build and compare: the sample read into the
// document as File > Open reads it, two intersections linked into a ring,
// and the bytes the diagram file writer makes of the document.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <map>
#include <string>
#include <utility>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/DocumentUndoRecorder.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/NetworkClipboard.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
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

// Every intersection's stored bytes (its group as the diagram file writes
// it), by diagram caption and position.
using IntersectionBytes = std::map<std::pair<QString, int>, QByteArray>;

inline QByteArray IntersectionGroupBytes(TDiagramRoute* route, IntersectionLink* node) {
  TDiagramLoadingParser parser;
  parser.SetCurrentDiagram(route, node);
  TMemoryStream stream;
  parser.SaveIntersectInStream(stream);
  return stream.Memory();
}

// Copies intersection `from` of a diagram (0-based) as the clipboard does
// and pastes it after intersection `after`, as an undoable edit.
inline bool PasteCopyOfIntersection(int diagram, int from, int after) {
  TDiagramRoute* r = Diagrams().At(diagram);
  TDiagramLoadingParser parser;
  parser.SetCurrentDiagram(r, IntersectPointer(diagram, from));
  TMemoryStream stream;
  parser.SaveIntersectInStream(stream);
  stream.SetPosition(0);
  return PasteIntersection(stream, r, IntersectPointer(diagram, after), true);
}

// Of diagrams firstDiagram to lastDiagram (1-based; -1: the last).
inline IntersectionBytes IntersectionBytesOf(int firstDiagram = 1, int lastDiagram = -1) {
  IntersectionBytes out;
  const int last = lastDiagram < 0 ? Diagrams().Count() : lastDiagram;
  for (int m = firstDiagram; m <= last; ++m) {
    TDiagramRoute* r = Diagrams().At(m - 1);
    int p = 0;
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
      out[{r->GetCaption(), ++p}] = IntersectionGroupBytes(r, n);
  }
  return out;
}

// Empty when a and b are the same, else the first intersection that differs
// (gtest's print of whole maps of bytes is unreadable).
inline std::string FirstIntersectionDifference(const IntersectionBytes& a, const IntersectionBytes& b) {
  if (a.size() != b.size()) return "the intersections differ in number";
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first) return "other intersections: " + i->first.first.toStdString();
    if (i->second == j->second) continue;
    qsizetype at = 0;
    while (at < i->second.size() && at < j->second.size() && i->second[at] == j->second[at]) ++at;
    return i->first.first.toStdString() + " #" + std::to_string(i->first.second) + " differs from byte " +
           std::to_string(at);
  }
  return {};
}

// The model's edits recorded as the program's start-up has them, onto the
// document's undo list, which starts empty.
inline void InstallDocumentUndoRecorder() {
  DocumentUndoList().Clear();
  SetModelUndoRecorder(&DocumentUndoRecorder());
}
inline void UninstallDocumentUndoRecorder() {
  SetModelUndoRecorder(nullptr);
  DocumentUndoList().Clear();
}

// How many link records of diagram m's intersections (1-based) name another diagram.
inline int ExternalLinkCount(int m) {
  int n = 0;
  for (IntersectionLink* i = Diagrams().At(m - 1)->FirstIntersect[0]; i; i = i->NextIntersect[0])
    for (int k = 0; k < kLinkTensionCount; ++k) n += i->Link(k).NArtery != m;
  return n;
}

// An unrelated change already on the undo list: counts its undos.
class EarlierChangeMarker : public TUndoOperation {
 public:
  explicit EarlierChangeMarker(int* executed) : executed_(executed) {}
  bool Execute() override {
    ++*executed_;
    return true;
  }
  QString GetMenuCaption() const override { return QStringLiteral("Earlier Change"); }

 private:
  int* executed_;
};
