#pragma once
// Saving without ever losing the old file. The new content is written beside
// the target and takes its place only on commit(): a failure, a kill or a
// full disk at any moment leaves the old file as it was.
//
// Writes are gathered in a buffer of our own and handed to the system in
// large pieces (a save of many small writes would otherwise cost a system
// call each). The buffer goes out when full, before a seek, a read and the
// dating of the file, and on commit(); every one of those writes is
// checked, and a write that a full disk or a file size limit cuts short fails
// the file with the system's reason: later writes return -1 and commit()
// refuses. A write the buffer took may so fail only at commit().
//
// Where the file system allows it the new content has no name until commit
// (an unnamed temporary file); elsewhere it is a hidden file of ours in the
// target's folder. Such files left by a process that ended mid-save are
// removed by the next save into that folder.
#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include "platform/AtomicFile.h"

class AtomicFile : public QIODevice {
 public:
  explicit AtomicFile(const QString& fileName);
  // An uncommitted file is discarded.
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  QString fileName() const { return fileName_; }

  // WriteOnly or ReadWrite; the new content always starts empty. False with
  // the reason in errorString() when no file can be made beside the target.
  bool open(OpenMode mode) override;
  // Puts the content written in place of the target. False, with the
  // reason in errorString() and the target untouched, when any write failed
  // or the content cannot be made whole on disk.
  bool commit();
  // Discards what was written; the target stays untouched.
  void cancelWriting();
  // Whether a write has failed since open().
  bool failed() const { return failed_; }
  // Dates the new content (before commit, so the file never appears with
  // another date).
  bool setModificationTime(const QDateTime& when);

  // The buffer size of files opened from now on; 0 hands every write to the
  // system as it comes (the way saves once went, kept for measuring).
  static void setBufferSize(qint64 bytes);
  static qint64 bufferSize();

  bool isSequential() const override { return false; }
  qint64 size() const override;
  bool seek(qint64 pos) override;
  // Closing without commit() discards, as the destructor does.
  void close() override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char* data, qint64 size) override;

 private:
  bool fail(int error);
  void discard();
  // Hands what the buffer holds to the system; false (the file failed) when
  // the system does not take all of it.
  bool flushBuffer();

  QString fileName_;  // as given
  QString target_;    // the file replaced: a link's target, not the link
  QString staged_;    // the named temporary, when there is one
  int fd_ = -1;
  bool unnamed_ = false;
  bool failed_ = false;
  QByteArray buffer_;  // written, not yet handed to the system
  qint64 capacity_ = 0;
};

// Writes bytes as the whole new content of fileName, atomically. False with
// the system's reason in *why (when given) otherwise; the old file is then
// kept as it was.
bool WriteFileAtomically(const QString& fileName, const QByteArray& bytes, QString* why = nullptr);

// A set of files that belong together (a shapefile's .shp, .shx and .dbf) is
// written into a hidden folder beside the targets and moved into place on
// commit(), each file whole; a failed or abandoned set leaves the old files
// as they were.
class AtomicFileSet {
 public:
  // Files of the set go into `folder` on commit().
  explicit AtomicFileSet(const QString& folder);
  // An uncommitted set is discarded.
  ~AtomicFileSet();
  AtomicFileSet(const AtomicFileSet&) = delete;
  AtomicFileSet& operator=(const AtomicFileSet&) = delete;

  // False, with the reason in errorString(), when the hidden folder cannot
  // be made.
  bool isValid() const { return !stage_.isEmpty(); }
  // The folder the set's files go into (absolute).
  QString folder() const { return folder_; }
  QString errorString() const { return error_; }
  // Where the file called `name` (no folder) is to be written meanwhile.
  QString stagedPath(const QString& name) const;
  // Writes bytes as the whole of the set's file `name`; false with the
  // system's reason in errorString() otherwise (the set then commits
  // nothing).
  bool write(const QString& name, const QByteArray& bytes);
  // Makes every file of the set whole on disk, then moves each into place.
  // False with the reason in errorString() (and the message naming the file
  // at fault) when a file cannot be made whole or a target cannot take its
  // file; the old files then stay.
  bool commit();
  void discard();

 private:
  QString folder_;
  QString stage_;
  QString error_;
  bool failed_ = false;
};

// The system's text for an errno value.
QString SystemErrorText(int error);
