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
#include <vector>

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

// A set of files that belong together (a shapefile's .shp, .shx and .dbf,
// the tables of a UTDF set) is written beside the targets and moved into
// place on commit(), each file whole: all of them new, or, when one cannot
// be written or moved, all of them as they were. Files of a set may lie in
// different folders and on different file systems.
//
// A move that fails after others were made undoes those: each old file was
// swapped with its new content in one step where the file system can (else
// kept under a second name while the new one moves in), so it is put back
// as it was. Only a failure to put one back leaves the set mixed; the
// message then names that file.
class AtomicFileSet {
 public:
  // A set whose files are named later, each with its folder (writeTo).
  AtomicFileSet();
  // Files of the set named without a folder go into `folder` on commit();
  // they are written meanwhile into a hidden folder beside their targets.
  explicit AtomicFileSet(const QString& folder);
  // An uncommitted set is discarded.
  ~AtomicFileSet();
  AtomicFileSet(const AtomicFileSet&) = delete;
  AtomicFileSet& operator=(const AtomicFileSet&) = delete;

  // False, with the reason in errorString(), when the hidden folder cannot
  // be made.
  bool isValid() const { return valid_; }
  // The folder the set's files go into (absolute); empty without one.
  QString folder() const { return folder_; }
  // The reason a step failed, with the file at fault in parentheses where
  // the failure was one target's.
  QString errorString() const { return error_; }
  // The system's reason alone.
  QString reason() const { return reason_; }
  // The file at fault, as it was named to the set; empty when the failure
  // was no one file's.
  QString failedFile() const { return failedFile_; }
  // Whether a failed commit could not put an old file back (errorString()
  // names it and where its old content is).
  bool leftMixed() const { return !keep_.isEmpty(); }
  // Where the file called `name` (no folder) is to be written meanwhile (a
  // set with a folder).
  QString stagedPath(const QString& name) const;
  // Writes bytes as the whole of the set's file `name`; false with the
  // system's reason in errorString() otherwise (the set then commits
  // nothing).
  bool write(const QString& name, const QByteArray& bytes);
  // Writes bytes as the whole new content of fileName, in any folder: it
  // waits in a hidden file beside the file it replaces (a link's target),
  // keeping the old file's permissions. Writing a file again replaces what
  // was written for it. False with the reason as for write(); a file the
  // user may not write, or a folder of that name, is refused here.
  bool writeTo(const QString& fileName, const QByteArray& bytes);
  // Makes every file of the set whole on disk, then moves each into place.
  // False with the reason in errorString() (and the file at fault in
  // failedFile()) when a file cannot be made whole or a target cannot take
  // its file; the old files then stay.
  bool commit();
  void discard();

  // Whether the old files are swapped out in one step where the file system
  // can (on by default); off, every old file is kept under a second name
  // while the new one moves in, as on file systems that cannot swap.
  static void setSwapping(bool on);

 private:
  struct Entry {
    QString given;   // as named to the set
    QString target;  // the file replaced: a link's target, not the link
    QString staged;  // the new content meanwhile
  };
  bool fail(int error, const QString& given = QString(), const QString& target = QString());

  bool valid_ = false;
  QString folder_;
  QString stage_;
  std::vector<Entry> apart_;  // written with writeTo, in order
  QStringList swept_;         // folders already rid of stale temporaries
  QStringList keep_;          // old content a failed commit could not put back
  QString error_;
  QString reason_;
  QString failedFile_;
  bool failed_ = false;
};

// The system's text for an errno value.
QString SystemErrorText(int error);
