#pragma once
// The sample document loaded without a window, its bytes as the diagram file
// writes them, and a clean slate for the editor's hooks.
#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <memory>
#include <vector>

#include "appbase/ChangeNotifier.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoGroup.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoNetworkOperations.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "network/IntersectionEditHooks.h"
#include "network/IntersectionEditModel.h"
#include "platform/MessageSink.h"
#include "tests/documents/UndoListWatch.h"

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

// Records the undo operations an apply adds to the document's list (each
// part of a grouped step as it joins), and whether the list was cleared.
struct UndoRecorder {
  int Edits = 0;
  std::vector<TDownstreamUndoKind> Downstream;
  int GPSMoves = 0;
  void Install() {
    watch_ = std::make_unique<UndoListWatch>();
    count_ = DocumentUndoList().Count();
    newest_ = newestPart();
    QObject::connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, &context_, [this](DocumentChange what) {
      if (what != DocumentChange::UndoListChanged) return;
      const int count = DocumentUndoList().Count();
      const TUndoOperation* newest = newestPart();
      // An undo or a clear takes steps away; a new step or part comes on top.
      if (newest && (count > count_ || (count == count_ && newest != newest_))) record(*newest);
      count_ = count;
      newest_ = newest;
    });
  }
  ~UndoRecorder() { QObject::disconnect(&ChangeNotifier(), nullptr, &context_, nullptr); }
  // How often the document's undo list was cleared since Install.
  int Clears() const { return watch_ ? watch_->Clears() : 0; }

 private:
  static const TUndoOperation* newestPart() {
    const TUndoOperation* last = DocumentUndoList().GetLastOperation();
    if (const auto* step = dynamic_cast<const TUndoGroupStep*>(last))
      return step->Parts().empty() ? nullptr : step->Parts().back().get();
    return last;
  }
  void record(const TUndoOperation& op) {
    if (dynamic_cast<const TUndoEditIntersection*>(&op)) ++Edits;
    if (dynamic_cast<const TUndoEditIntersectionGPSPosition*>(&op)) ++GPSMoves;
    if (dynamic_cast<const TUndoDownstreamSpeedAction*>(&op)) Downstream.push_back(TDownstreamUndoKind::Speed);
    if (dynamic_cast<const TUndoDownstreamLanesAction*>(&op)) Downstream.push_back(TDownstreamUndoKind::Lanes);
    if (dynamic_cast<const TUndoDownstreamDownStreamCapacityAction*>(&op))
      Downstream.push_back(TDownstreamUndoKind::DownStreamCapacity);
    if (dynamic_cast<const TUndoDownstreamVolumesAction*>(&op)) Downstream.push_back(TDownstreamUndoKind::Volumes);
    if (dynamic_cast<const TUndoNetworkLayout*>(&op)) Downstream.push_back(TDownstreamUndoKind::Positions);
    if (dynamic_cast<const TUndoDownstreamOrientation*>(&op)) Downstream.push_back(TDownstreamUndoKind::Orientation);
    if (dynamic_cast<const TUndoEditDiagram*>(&op)) Downstream.push_back(TDownstreamUndoKind::Artery);
  }

  std::unique_ptr<UndoListWatch> watch_;
  QObject context_;
  int count_ = 0;
  const TUndoOperation* newest_ = nullptr;
};

class EditorTest : public ::testing::Test {
 public:
  void SetUp() override {
    ResetPreferences();
    SetIntersectionEditHost(nullptr);
    SetNetworkEditingHost(nullptr);
    ASSERT_TRUE(LoadSample());
  }
  void TearDown() override {
    SetIntersectionEditHost(nullptr);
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
