#pragma once
// The world a UTDF import or export test starts from and leaves behind:
// no document, no UTDF nodes or state, the exchange installed for the test.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "appbase/ErrorMsgUtils.h"
#include "documents/FileDispatch.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

class UtdfExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetWorld();
    InstallUtdfExchange();
  }
  void TearDown() override {
    UninstallUtdfExchange();
    resetWorld();
  }
  // Opens the file as File > Open reads it; Told gets what the user was
  // told on the way (questions, notices and the error store's message).
  static bool openTelling(const QString& file, QString& told) {
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    const bool ok = ReadUnknownFile(file, true, false) && !Diagrams().IsEmpty();
    told.clear();
    for (const auto* list : {&rec.asked, &rec.notified})
      for (const MessageRequest& m : *list) told += m.text + QLatin1Char('\n');
    told += GetGlobalPlainErrorMsg();
    return ok;
  }
  // A file shape of the test's own written into dir as name, its lines ended
  // by CR LF as the producers' files have them; the path, or empty when it
  // could not be written whole.
  static QString writeShape(const QTemporaryDir& dir, const QString& name, const char* text) {
    const QString path = dir.filePath(name);
    const QByteArray bytes = QByteArray(text).replace("\r\n", "\n").replace("\n", "\r\n");
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path : QString();
  }
  // A temporary folder of the test's own with a file shape written into it
  // as writeShape writes it; path is empty when either could not be made.
  struct ShapeFile {
    ShapeFile(const QString& name, const char* text) : path(dir.isValid() ? writeShape(dir, name, text) : QString()) {}
    QTemporaryDir dir;
    QString path;
  };
  static void resetWorld() {
    SetNetworkEditingHost(nullptr);
    SetUtdfConversionHost(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
    UtdfIntersections().Clear();
    ResetUtdfState();
    UtdfAvgLinkLength() = 0;
    ResetGlobalErrorStore();
  }
};
