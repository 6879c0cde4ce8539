#pragma once
// The automatic per-trip save while logging. Each save hands a writer thread
// only what changed since the trip log's last save (the new points, the
// header, plans and notes); the writer keeps its own copy of the points and
// writes the whole file through a temporary file that replaces the old one
// only once it is complete. So the main thread's cost of a save does not
// grow with the trip, and a write that fails or is cut off leaves the last
// good file in place. The outcome of each write comes back on the main
// thread.
#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

class TStream;

// One trip log's chunk group from its parts: the header as given (its
// signature already brought up to date), the points, the plans chunk as
// written (empty: none) and the notes (at most the notes chunk's limit).
void WriteTripLogGroup(TStream& Stream, const TTripLogHeader& Header, const TTripLogPoint* Points, size_t Count,
                       const QByteArray& PlansChunk, const QByteArray& Notes);
// Whether writing Log brings its stored signature up to date.
bool TripLogSignatureFollowsContent(const TTripLog& Log);
// The plans chunk of Log as written (empty without applicable plans).
QByteArray TripLogPlansChunk(const TTripLog& Log);
// The notes of Log as the notes chunk holds them.
QByteArray TripLogStoredNotes(const TTripLog& Log);

struct TTripLogAutoSaveOutcome {
  QString FileName;
  QString TripLogName;
  QString Error;  // empty: saved
};

class TTripLogAutoSaver : public ITripLogFileSaver {
 public:
  // The program's one writer, never destroyed (its thread may still run
  // while the program ends; an unfinished write leaves the old file whole).
  static TTripLogAutoSaver& Instance();

  // Main thread: hands over what changed in Log since its last save.
  void Save(TTripLog& Log);
  // Main thread: waits until every handed save is written, then tells the
  // outcomes not yet told.
  void Flush();
  // Main thread, after Flush: drops the writer's copies (logging stopped);
  // a later save of any trip log hands over all of it.
  void Forget();
  void SaveToTripLogFile(TTripLog& Log) override { Save(Log); }

 private:
  struct Request {
    uint64_t Key = 0;
    QString FileName;
    QString TripLogName;
    bool MakeFolder = false;
    TTripLogHeader Header{};
    bool Resign = false;
    QByteArray SignatureKey;
    QByteArray PlansChunk;
    QByteArray Notes;
    size_t Count = 0;
    size_t From = 0;
    std::vector<TTripLogPoint> Points;  // those from From to Count
  };

  TTripLogAutoSaver() = default;
  void run();
  TTripLogAutoSaveOutcome write(const Request& request, const std::vector<TTripLogPoint>& points) const;
  void deliver();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Request> queue_;
  bool busy_ = false;
  bool deliveryPosted_ = false;
  std::vector<TTripLogAutoSaveOutcome> outcomes_;
  std::unique_ptr<std::thread> thread_;
  // The writer's copies of the points, by key (touched by the writer only
  // while it works, and by Forget while it is idle).
  std::unordered_map<uint64_t, std::vector<TTripLogPoint>> copies_;
  // Main thread: the keys the writer has a copy of.
  std::set<uint64_t> liveKeys_;
  uint64_t nextKey_ = 0;
};
