/*
 * Takes snapshots of trip logs on the main thread and turns them into files on one background
 * thread. Save queues a Request and starts the thread on first use; run drains the queue, patches
 * its own point arrays and calls write for each trip log in the batch. Outcomes collect until
 * deliver, reached through the event loop or through Flush, passes them on. The mutex guards the
 * queue, the outcomes and the two flags, while busy_ marks the time in which the thread works on
 * its copies unlocked.
 */
#include "triplog/TripLogAutoSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <map>

#include "appbase/StreamRecords.h"
#include "model/DocumentContext.h"
#include "platform/AtomicFile.h"
#include "triplog/TripLogSignature.h"

TTripLogAutoSaver& TTripLogAutoSaver::Instance() {
  static TTripLogAutoSaver* saver = new TTripLogAutoSaver;
  return *saver;
}

void TTripLogAutoSaver::Save(TTripLog& Log) {
  TTripLog::TAutoSaveMark& mark = Log.AutoSaveMark;
  // An unknown key, as on the first save or after Forget, starts a new mark, so all points are
  // handed over.
  if (!liveKeys_.count(mark.Key)) {
    mark = {};
    mark.Key = ++nextKey_;
    liveKeys_.insert(mark.Key);
  }
  Request request;
  request.Key = mark.Key;
  request.FileName = Log.GetTripLogFileName();
  request.TripLogName = Log.GetDisplayName();
  request.MakeFolder = Doc().DocumentFileName.isEmpty();
  request.Header = Log.Header;
  request.Resign = TripLogSignatureFollowsContent(Log);
  if (request.Resign) request.SignatureKey = TripLogStreamSignatureKey();
  request.PlansChunk = TripLogPlansChunk(Log);
  request.Notes = TripLogStoredNotes(Log);
  request.Count = Log.Points.size();
  // The last point taken is handed again: a standing vehicle overwrites it.
  request.From = std::min({mark.ChangedFrom, mark.Taken > 0 ? mark.Taken - 1 : 0, request.Count});
  // With 100 points taken, no earlier change and 105 now, From is 99 and six points are copied.
  request.Points.assign(Log.Points.begin() + qsizetype(request.From), Log.Points.end());
  mark.Taken = request.Count;
  mark.ChangedFrom = SIZE_MAX;

  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(request));
  if (!thread_) thread_ = std::make_unique<std::thread>([this] { run(); });
  wake_.notify_one();
}

void TTripLogAutoSaver::Flush() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: run empties it before it starts writing.
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }
  deliver();
}

void TTripLogAutoSaver::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!queue_.empty() || busy_) return;  // not idle: the copies are still needed
  copies_.clear();
  // Both go together: a key left here would make Save send only the tail to a writer without the
  // earlier points.
  liveKeys_.clear();
}

void TTripLogAutoSaver::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !queue_.empty(); });
    std::deque<Request> batch;
    batch.swap(queue_);
    busy_ = true;
    lock.unlock();

    // Every change is applied; each trip log is written once, as it is now.
    std::map<uint64_t, const Request*> newest;
    std::vector<uint64_t> order;
    for (const Request& r : batch) {
      std::vector<TTripLogPoint>& points = copies_[r.Key];
      // Requests must be applied in queue order: each one cuts or grows the copy to Count, then
      // overwrites it from From on.
      points.resize(r.Count);
      std::copy(r.Points.begin(), r.Points.end(), points.begin() + qsizetype(r.From));
      if (!newest.count(r.Key)) order.push_back(r.Key);
      newest[r.Key] = &r;
    }
    std::vector<TTripLogAutoSaveOutcome> done;
    for (uint64_t key : order) done.push_back(write(*newest[key], copies_[key]));

    lock.lock();
    outcomes_.insert(outcomes_.end(), done.begin(), done.end());
    busy_ = false;
    // One posted call fetches all outcomes gathered until it runs; without an application object
    // they wait for Flush.
    const bool post = !deliveryPosted_ && QCoreApplication::instance();
    deliveryPosted_ = deliveryPosted_ || post;
    idle_.notify_all();
    if (post)
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [] { Instance().deliver(); }, Qt::QueuedConnection);
  }
}

TTripLogAutoSaveOutcome TTripLogAutoSaver::write(const Request& request,
                                                 const std::vector<TTripLogPoint>& points) const {
  TTripLogAutoSaveOutcome outcome{request.FileName, request.TripLogName, {}};
  if (request.FileName.isEmpty()) {
    outcome.Error = QStringLiteral("there is no documents folder to save it in");
    return outcome;
  }
  TTripLogHeader header = request.Header;
  if (request.Resign)
    ComputeTripLogSignature(request.SignatureKey, header, points.data(), points.size(), header.RecordedSignature);
  TMemoryStream stream;
  WriteTripLogGroup(stream, header, points.data(), points.size(), request.PlansChunk, request.Notes);
  const QByteArray& bytes = stream.Memory();
  if (request.MakeFolder) QDir().mkpath(QFileInfo(request.FileName).absolutePath());
  // An empty Error means saved, so a failure without a text of its own gets a general one.
  if (!WriteFileAtomically(request.FileName, bytes, &outcome.Error) && outcome.Error.isEmpty())
    outcome.Error = QStringLiteral("the file could not be written");
  return outcome;
}

void TTripLogAutoSaver::deliver() {
  std::vector<TTripLogAutoSaveOutcome> told;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped out under the lock and told after it, so the collection is not called with the mutex
    // held.
    told.swap(outcomes_);
    deliveryPosted_ = false;
  }
  // Each outcome is told to the collection on the main thread.
  for (const TTripLogAutoSaveOutcome& outcome : told)
    TripLogCollection().TripLogAutoSaveFinished(outcome.TripLogName, outcome.FileName, outcome.Error);
}
