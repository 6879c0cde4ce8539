// A file read in place: the view holds the file's bytes, lets go of the pages
// read past and reads them again from the file, and a file cut while mapped
// reads as zeros past its new end instead of stopping the program.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/MappedFile.h"

namespace {

// Bytes that differ page by page, so that a page read from elsewhere shows.
QByteArray patterned(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 4096) % 251 + 1);
  return bytes;
}

QString written(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  EXPECT_EQ(file.write(content), content.size());
  return path;
}

}  // namespace

TEST(MappedFile, HoldsTheFilesBytesAndReadsAgainWhatItLetGo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Past two release steps, ending inside a page.
  const QByteArray content = patterned((qsizetype(9) << 20) + 1234);
  QFile file(written(dir, QStringLiteral("big.bin"), content));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  TMappedFileBytes view(file);
  ASSERT_TRUE(view.Mapped());
  ASSERT_EQ(view.Bytes().size(), content.size());
  EXPECT_EQ(view.Bytes(), content);
  for (int64_t past : {int64_t(1) << 20, int64_t(5) << 20, int64_t(content.size()), int64_t(content.size()) + 4096})
    view.ReadPast(past);
  EXPECT_EQ(view.Bytes(), content);
  EXPECT_FALSE(view.Truncated());
}

TEST(MappedFile, WhatCannotBeMappedIsLeftToTheCaller) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile empty(written(dir, QStringLiteral("empty.bin"), QByteArray()));
  ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
  EXPECT_FALSE(TMappedFileBytes(empty).Mapped());

  QFile device(QStringLiteral("/dev/zero"));
  if (device.open(QIODevice::ReadOnly)) EXPECT_FALSE(TMappedFileBytes(device).Mapped());

  QFile notOpen(dir.filePath(QStringLiteral("absent.bin")));
  EXPECT_FALSE(TMappedFileBytes(notOpen).Mapped());

  // One view at a time: a second file is read by other means meanwhile.
  QFile first(written(dir, QStringLiteral("first.bin"), patterned(10000)));
  QFile second(written(dir, QStringLiteral("second.bin"), patterned(20000)));
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  {
    TMappedFileBytes one(first);
    ASSERT_TRUE(one.Mapped());
    EXPECT_FALSE(TMappedFileBytes(second).Mapped());
  }
  TMappedFileBytes again(second);
  ASSERT_TRUE(again.Mapped());
  EXPECT_EQ(again.Bytes(), patterned(20000));
}

TEST(MappedFile, AFileCutWhileMappedReadsZerosPastItsNewEndAndSaysSo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const qsizetype size = 64 * 4096 + 100;
  const QByteArray content = patterned(size);
  const QString path = written(dir, QStringLiteral("cut.bin"), content);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  TMappedFileBytes view(file);
  ASSERT_TRUE(view.Mapped());
  EXPECT_EQ(view.Bytes().left(5 * 4096), content.left(5 * 4096));
  view.ReadPast(size);  // what was read goes: it is read from the file again

  // Another program cuts the file to a page and a half.
  const qsizetype kept = 4096 + 2048;
  ASSERT_TRUE(QFile::resize(path, kept));
  const QByteArray seen(view.Bytes().constData(), view.Bytes().size());  // a read of every page
  ASSERT_EQ(seen.size(), size);
  EXPECT_EQ(seen.left(kept), content.left(kept));
  EXPECT_EQ(seen.mid(kept), QByteArray(size - kept, '\0'));
  EXPECT_TRUE(view.Truncated());
}
