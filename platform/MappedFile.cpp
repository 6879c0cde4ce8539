#include "platform/MappedFile.h"

#include <QFile>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

// The view the bus-error handler guards (at most one), read in the handler.
std::atomic<bool> viewClaimed{false};
std::atomic<char*> viewBegin{nullptr};
std::atomic<char*> viewEnd{nullptr};
volatile sig_atomic_t viewTruncated = 0;
uintptr_t mappedViewPageSize = 4096;
struct sigaction previousBusAction;

// A page of the view beyond the file's new end: a page of zeros takes its
// place and the read goes on (the view's owner refuses what was read). Any
// other bus error is left to the handler that was there before.
extern "C" void onBusError(int, siginfo_t* info, void*) {
  char* const address = static_cast<char*>(info->si_addr);
  char* const begin = viewBegin.load(std::memory_order_relaxed);
  char* const end = viewEnd.load(std::memory_order_relaxed);
  if (begin && address >= begin && address < end) {
    void* const page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(mappedViewPageSize - 1));
    if (mmap(page, mappedViewPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      viewTruncated = 1;
      return;
    }
  }
  // The faulting instruction runs again under the previous handling.
  sigaction(SIGBUS, &previousBusAction, nullptr);
}

}  // namespace
#endif

TMappedFileBytes::TMappedFileBytes(QFile& file) {
#ifdef Q_OS_UNIX
  const int fd = file.handle();
  if (fd < 0) return;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return;
  if (uint64_t(info.st_size) > uint64_t(std::numeric_limits<qsizetype>::max())) return;
  // The handler guards one view: a second one reads the file as before.
  if (viewClaimed.exchange(true)) return;
  void* const p = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    viewClaimed.store(false);
    return;
  }
  if (const long page = sysconf(_SC_PAGESIZE); page > 0) mappedViewPageSize = uintptr_t(page);
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  viewTruncated = 0;
  viewEnd.store(static_cast<char*>(p) + info.st_size);
  viewBegin.store(static_cast<char*>(p));
  if (sigaction(SIGBUS, &action, &previousBusAction) != 0) {
    munmap(p, size_t(info.st_size));
    viewBegin.store(nullptr);
    viewEnd.store(nullptr);
    viewClaimed.store(false);
    return;
  }
  // Read once from start to end: the system reads ahead and may drop what
  // was read first.
  madvise(p, size_t(info.st_size), MADV_SEQUENTIAL);
  begin_ = static_cast<char*>(p);
  size_ = qsizetype(info.st_size);
  bytes_ = QByteArray::fromRawData(begin_, size_);
#else
  Q_UNUSED(file);
#endif
}

TMappedFileBytes::~TMappedFileBytes() {
#ifdef Q_OS_UNIX
  if (!begin_) return;
  bytes_.clear();
  sigaction(SIGBUS, &previousBusAction, nullptr);
  viewBegin.store(nullptr);
  viewEnd.store(nullptr);
  munmap(begin_, size_t(size_));
  viewClaimed.store(false);
#endif
}

void TMappedFileBytes::ReadPast(int64_t position) {
#ifdef Q_OS_UNIX
  constexpr qsizetype kStep = qsizetype(4) << 20;
  if (!begin_ || position <= 0) return;
  const qsizetype done = qsizetype(std::min<int64_t>(position, size_)) & ~qsizetype(mappedViewPageSize - 1);
  if (done - released_ < kStep) return;
  madvise(begin_ + released_, size_t(done - released_), MADV_DONTNEED);
  released_ = done;
#else
  Q_UNUSED(position);
#endif
}

bool TMappedFileBytes::Truncated() const {
#ifdef Q_OS_UNIX
  return begin_ && viewTruncated != 0;
#else
  return false;
#endif
}
