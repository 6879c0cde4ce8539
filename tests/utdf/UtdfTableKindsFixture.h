#pragma once
// What the tests of the UTDF table kinds share: a clean node list, unit state
// and error store per test, a message recorder, a folder for files, and the
// round trip of a hand-written fixture through a table's file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "appbase/ErrorMsgUtils.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "utdf/UtdfBasicTable.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfText.h"

class UtdfTableKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UtdfIntersections().Clear();
    ResetUtdfState();
    UtdfState().UtdfYellowTime = 4;
    UtdfState().UtdfAllRedTime = 1;
    ResetGlobalErrorStore();
    SetDisplayErrorMsgDlg(true);
    Doc().NetworkStatic.CurrentTimingPlan = 0;
  }
  void TearDown() override { UtdfIntersections().Clear(); }

  // Lines written "\n"-ended become the "\r\n"-ended bytes of a UTDF file.
  // Bytes are std::string so that a failed comparison shows them as text.
  static std::string Crlf(const char* text) { return QByteArray(text).replace("\n", "\r\n").toStdString(); }
  static QStringList LinesOf(const char* text) { return SplitUtdfLines(QString::fromLatin1(text)); }

  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QString WriteFile(const QString& name, const std::string& bytes) {
    return WriteFile(name, QByteArray::fromStdString(bytes));
  }
  QByteArray ReadFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    return f.readAll();
  }
  // Writes the table as a separate file of that name and gives its bytes.
  std::string SavedBytes(TUtdfBasicTable& table, const QString& name) {
    UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
    bool warn = false;
    const QString path = dir.filePath(name);
    EXPECT_TRUE(table.SaveToFile(path, warn));
    return ReadFile(path).toStdString();
  }
  // The combined file's section lines of the table, "\r\n"-ended.
  static std::string SectionBytes(TUtdfBasicTable& table) {
    UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
    QStringList lines;
    table.SaveTableToNewStringList(lines);
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toStdString();
  }
  // Reads the combined-file text into the table.
  static bool ReadSection(TUtdfBasicTable& table, const char* text) {
    UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
    return table.LoadFromNewStringList(LinesOf(text), QStringLiteral("fixture.csv"));
  }
  static TUtdfIntersection& Node(int id) {
    TUtdfIntersection* n = GetUTDFIntersectionWithID(id, false);
    if (!n) {
      ADD_FAILURE() << "no node " << id;
      n = GetUTDFIntersectionWithID(id, true);
    }
    return *n;
  }

  QTemporaryDir dir;
  RecordingMessageSink sink;
  ScopedMessageSink scopedSink{&sink};
};
