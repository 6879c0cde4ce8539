#pragma once
// Bytes opened as File > Open opens a file, from a fresh document each time,
// with the messages recorded: for tests of what the readers refuse.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/FileDispatch.h"
#include "documents/FileFormats.h"
#include "platform/MessageSink.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/tools/SampleNetwork.h"

class ReadBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    samplenet::ClearDocument();
    ClearGlobalErrors();
  }
  void TearDown() override {
    samplenet::ClearDocument();
    ClearGlobalErrors();
  }
  // Opens bytes as File > Open does.
  bool open(const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("read.Dgm"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(bytes);
    f.close();
    samplenet::ClearDocument();
    ClearGlobalErrors();
    return ReadUnknownFile(path, true, false);
  }
  // The open document as the writer of that version writes it.
  static QByteArray written(int version) {
    if (version == 14) return WrittenDocumentBytes();
    TMemoryStream stream;
    IFileFormat* writer = FileFormats().Writer(DgmFile, version);
    EXPECT_NE(writer, nullptr);
    if (writer) writer->WriteDiagramStream(nullptr, stream, version);
    return stream.Memory();
  }

  QTemporaryDir dir;
  RecordingMessageSink sink;
  ScopedMessageSink scoped{&sink};
};
