#pragma once
// A whole file read in place: its bytes mapped read-only into memory, so that
// a reader walks them without a copy on the heap (a large document opens
// without holding its file twice, and without touching fresh memory for it).
//
// Another program may cut the file while it is mapped. Reading a page past
// the new end would stop the process (SIGBUS); while a view is alive such a
// page reads as zeros instead and Truncated() says so, so that the reader
// refuses what it read.
#include <QByteArray>
#include <cstdint>

class QFile;

class TMappedFileBytes {
 public:
  // Maps the whole of an open file; nothing is mapped for an empty file, a
  // device that is no plain file, or where the system cannot map it (the
  // caller then reads the file as before). One view at a time.
  explicit TMappedFileBytes(QFile& file);
  ~TMappedFileBytes();
  TMappedFileBytes(const TMappedFileBytes&) = delete;
  TMappedFileBytes& operator=(const TMappedFileBytes&) = delete;

  bool Mapped() const { return begin_ != nullptr; }
  // The file's bytes, not owned: valid while the view is alive (copies of
  // the array share the mapping, so none may outlive it).
  const QByteArray& Bytes() const { return bytes_; }
  // A page of the view could not be read because the file got shorter.
  bool Truncated() const;
  // The reader is past position: the pages before it leave the process's
  // memory (a later read of them reads the file again). Done in steps of
  // some megabytes.
  void ReadPast(int64_t position);

 private:
  char* begin_ = nullptr;
  qsizetype size_ = 0;
  qsizetype released_ = 0;
  QByteArray bytes_;
};
