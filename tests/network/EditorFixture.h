#pragma once
// The sample document loaded without a window, its bytes as the diagram file
// writes them, and a clean slate for the editor's hooks.
#include <gtest/gtest.h>

#include <QFile>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "network/IntersectionEditHooks.h"
#include "network/IntersectionEditModel.h"
#include "platform/MessageSink.h"

namespace editortest {

inline void ClearDocument() {
  Diagrams().reset();
  DocumentContext::instance().reset();
  ResetGlobalErrorStore();
}

inline ::testing::AssertionResult LoadSample() {
  ClearDocument();
  QFile f(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"));
  if (!f.open(QIODevice::ReadOnly)) return ::testing::AssertionFailure() << "no sample";
  TDiagramLoadingParser parser;
  if (!ReadDiagramFileBytes(f.readAll(), parser, f.fileName()))
    return ::testing::AssertionFailure() << GetGlobalPlainErrorMsg().toStdString();
  MakeIntersectionLinks();
  return ::testing::AssertionSuccess();
}

// The whole document as the version-14 file stores it.
inline QByteArray DocumentBytes() {
  TDiagramLoadingParser parser;
  TMemoryStream s;
  parser.SaveNetworkInStream(true, s);
  return s.Memory();
}

inline QByteArray RecordBytes(const void* p, size_t n) { return QByteArray(static_cast<const char*>(p), qsizetype(n)); }

// Every intersection of the document in diagram and artery order.
inline std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> AllIntersections() {
  std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> out;
  for (int r = 0; r < Diagrams().Count(); ++r)
    for (IntersectionLink* n = Diagrams().At(r)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      out.emplace_back(Diagrams().At(r), n);
  return out;
}

// Records the undo operations an apply asks for, and whether the list was cleared.
struct UndoRecorder {
  int Edits = 0;
  std::vector<TDownstreamUndoKind> Downstream;
  int GPSMoves = 0;
  int Clears = 0;
  void Install() {
    IntersectionEditHooks& h = IntersectionEditServices();
    h.PushEditIntersectionUndo = [this](int, IntersectionLink*) { ++Edits; };
    h.PushDownstreamUndo = [this](TDownstreamUndoKind k, int, TSpeedCategoryIndex, DirectionIndex, IntersectionLink*) {
      Downstream.push_back(k);
    };
    h.PushGPSPositionUndo = [this](int, IntersectionLink*) { ++GPSMoves; };
    NetworkEditingServices().ClearUndoList = [this] { ++Clears; };
  }
};

class EditorTest : public ::testing::Test {
 public:
  void SetUp() override {
    ResetPreferences();
    IntersectionEditServices() = {};
    SetIntersectionEditHost(nullptr);
    NetworkEditingServices() = {};
    SetNetworkEditingHost(nullptr);
    ASSERT_TRUE(LoadSample());
  }
  void TearDown() override {
    IntersectionEditServices() = {};
    SetIntersectionEditHost(nullptr);
    NetworkEditingServices() = {};
    SetNetworkEditingHost(nullptr);
    ClearDocument();
  }
  // The model on intersection p (1-based) of diagram m (1-based), loaded.
  TIntersectionEditModel& Edit(int m, int p) {
    model.SetIntersection(Diagrams().At(m - 1), IntersectPointer(m - 1, p), TIntersectionEditUnits::FromPreferences());
    model.LoadIntersection();
    return model;
  }
  TIntersectionEditModel model;
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace editortest
