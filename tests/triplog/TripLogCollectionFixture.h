#pragma once
// The trip-log collection with its undo operations going into a list of the
// test's own, and the collection's stored bytes for comparing after Undo.
#include <gtest/gtest.h>

#include <QByteArray>

#include "documents/UndoList.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "tests/documents/DocumentUndoScope.h"
#include "triplog/TripLogCollection.h"

// Every byte the collection holds of its trip logs, in order, without the
// writer's signature refresh: header, points, notes, plans and status.
inline QByteArray TripLogCollectionBytes() {
  QByteArray bytes;
  const TTripLogCollection& c = TripLogCollection();
  for (int i = 0; i < c.GetTripLogCount(); ++i) {
    const TTripLog& log = *c.GetTripLog(i);
    bytes.append(reinterpret_cast<const char*>(&log.Header), sizeof log.Header);
    bytes.append(reinterpret_cast<const char*>(log.Points.data()),
                 qsizetype(log.Points.size() * sizeof(TTripLogPoint)));
    bytes.append(log.Notes).append('|');
    for (int32_t plan : log.MyApplicableTimingPlans.SelectedTimingPlans)
      bytes.append(reinterpret_cast<const char*>(&plan), sizeof plan);
    bytes.append(char(log.DigitalSignatureStatus)).append('#');
  }
  return bytes;
}

class TripLogCollectionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTripLogCollectionHost(nullptr);
    InstallTripLogCollection();
  }
  void TearDown() override {
    undo.Clear();
    TripLogCollection().Clear();
    SetTripLogCollectionHost(nullptr);
    Diagrams().Clear();
    DocumentContext::instance().reset();
  }
  DocumentUndoScope undoScope;
  TUndoList& undo = DocumentUndoList();
};
