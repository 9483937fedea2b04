// The analysis lock: the one Analyzer behind a readers-writer lock. Queries hold it shared,
// document updates, workspace indexing and formatting hold it exclusively.
//
// Ordering: document updates are queued by the reader thread (`updates`) and applied in
// arrival order by one drain per document, which skips texts that a newer one has replaced.
// For a request that takes this lock the connection waits until the handler holds it before
// reading the next message; a handler signals that through the LockHandoff of its thread,
// which acquiring the lock does automatically. Before a request takes the lock it waits until
// every queued update has been applied. So every request sees all updates received before it
// and none received after it, while queries still run side by side.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "analyzer/Analyzer.h"
#include "server/DocumentUpdates.h"

namespace tarvik::server {

// A one-shot signal from a handler to the reader thread: "I hold the lock, or I am done".
class LockHandoff {
public:
  void signal();
  void wait();

  // The handoff of the handler running on this thread, if any.
  static void set_current(LockHandoff *handoff);
  static void signal_current();

private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool done_ = false;
};

class AnalysisLock {
public:
  explicit AnalysisLock(std::unique_ptr<Analyzer> analyzer);

  class Read {
  public:
    const Analyzer &operator*() const { return *analyzer_; }
    const Analyzer *operator->() const { return analyzer_; }

  private:
    friend class AnalysisLock;
    Read(std::shared_mutex &mutex, const Analyzer *analyzer) : lock_(mutex), analyzer_(analyzer) {}
    std::shared_lock<std::shared_mutex> lock_;
    const Analyzer *analyzer_;
  };

  class Write {
  public:
    Analyzer &operator*() const { return *analyzer_; }
    Analyzer *operator->() const { return analyzer_; }

  private:
    friend class AnalysisLock;
    Write(std::shared_mutex &mutex, Analyzer *analyzer) : lock_(mutex), analyzer_(analyzer) {}
    std::unique_lock<std::shared_mutex> lock_;
    Analyzer *analyzer_;
  };

  // For requests: both wait until every queued document update has been applied, then until
  // the lock is available.
  Read read();
  Write write();
  // For the drain of document updates: exclusive, without waiting for the queue.
  Write apply();

  DocumentUpdates updates;

private:
  std::shared_mutex mutex_;
  std::unique_ptr<Analyzer> analyzer_;
};

} // namespace tarvik::server
