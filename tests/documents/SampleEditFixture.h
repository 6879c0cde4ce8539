#pragma once
// The sample network open with the model's edits recorded onto the document's
// undo list, links answered and messages caught: the base of the tests that
// give an intersection a value, edit, undo and compare the saved file.
#include <gtest/gtest.h>

#include <QByteArray>

#include "platform/MessageSink.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/model/LinkTensionAnswer.h"

class SampleEditFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobalErrorStore();
    InstallDocumentUndoRecorder();
    list_ = &DocumentUndoList();
    SetLinkIntersectionHost(&linkAnswer_);
    ASSERT_NO_FATAL_FAILURE(LoadSampleDocument());
    ASSERT_NO_FATAL_FAILURE(prepare());
    list_->Clear();
  }
  void TearDown() override {
    SetLinkIntersectionHost(nullptr);
    list_ = nullptr;
    UninstallDocumentUndoRecorder();
    samplenet::ClearDocument();
  }
  // What the test gives the sample before its undo list starts empty.
  virtual void prepare() {}

  // The document as File > Open reads the bytes a save wrote.
  static void reopen(const QByteArray& bytes) {
    samplenet::ClearDocument();
    TDiagramLoadingParser parser;
    ASSERT_TRUE(ReadDiagramFileBytes(bytes, parser)) << GetGlobalPlainErrorMsg().toStdString();
    Doc().IntersectionLinksChanged = true;
    MakeIntersectionLinks();
  }

  TUndoList* list_ = nullptr;
  LinkTensionAnswer linkAnswer_;
  RecordingMessageSink sink_;
  ScopedMessageSink scopedSink_{&sink_};
};
