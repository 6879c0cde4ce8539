#pragma once
// The trip-log collection with its undo operations going into a list of the
// test's own, the collection's stored bytes for comparing after Undo, and a
// simulated drive replayed into it as an NMEA import.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <vector>

#include "documents/UndoList.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "tests/documents/DocumentUndoScope.h"
#include "tests/tools/GpsDrive.h"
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

// The drive's NMEA text written to path and replayed through the receiver
// into a new trip log of the collection, as an NMEA import does.
inline TTripLog& ReplayAsNmeaImport(const QString& path, const std::vector<DrivePoint>& points) {
  QFile out(path);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(DriveSentences(points));
  out.close();
  TTripLogCollection& c = TripLogCollection();
  c.StartTripLogDownload();
  TTripLog& log = *c.GetTripLog(c.GetTripLogCount() - 1);
  log.Header.TripLogSource = TLUnverifiedNmeaFileImport;
  TNMEAStandardGPSReceiver receiver;
  QObject::connect(&receiver, &TGPSReceiver::GeodeticPositionReceived,
                   [](TGPSReceiver* sender) { TripLogCollection().UpdateGPSPosition(sender); });
  QString error;
  EXPECT_TRUE(receiver.LoadFromFile(path, &error)) << error.toStdString();
  return log;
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
