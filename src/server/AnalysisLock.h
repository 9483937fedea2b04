// The analysis lock: the one Analyzer behind a readers-writer lock. Queries hold it shared,
// document updates, workspace indexing and formatting hold it exclusively.
//
// Ordering. Every request that uses the Analyzer reserves a turn on the reader thread, in
// arrival order, after reading its params and before it is handed to the worker pool. Turns are
// taken in the order they were reserved: a request first waits until every earlier turn holds
// the lock (or was given up), then until every queued document update has been applied, and
// then takes the lock. Document updates are queued by the reader thread too (`post`), which
// first waits until every reserved turn has been taken; one drain per document applies them in
// arrival order and skips texts that a newer one has replaced. So every request sees all
// updates received before it and none received after it, while consecutive queries still hold
// the lock side by side.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>

#include "analyzer/Analyzer.h"
#include "server/DocumentUpdates.h"

namespace tarvik::server {

// Made with std::make_shared: a turn keeps the lock alive.
class AnalysisLock : public std::enable_shared_from_this<AnalysisLock> {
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

  // A request's place in line. Copies share the one place, which is used once, by `read` or
  // `write`; a place never used is given up when the last copy goes, so later turns do not wait
  // for it.
  class Turn {
  public:
    // Waits for the turn (see above), then holds the lock shared or exclusively.
    Read read();
    Write write();
    // Only waits for the turn, taking no lock; `read` or `write` then takes it without waiting
    // for anything but the lock itself (no update can be queued while the turn is not taken).
    void wait();

  private:
    friend class AnalysisLock;
    struct Place;
    explicit Turn(std::shared_ptr<Place> place) : place_(std::move(place)) {}
    std::shared_ptr<Place> place_;
  };

  // On the reader thread, in arrival order: the next turn.
  Turn reserve();

  // On the reader thread: waits until every reserved turn has been taken, then queues `update`
  // (see DocumentUpdates::post). True when the caller must start the document's drain.
  bool post(DocumentUpdates::Update update);

  // One step of a document's drain: holds the lock exclusively and takes the document's next
  // update under it, so a text that arrived while the drain waited has already replaced a
  // stale one. No update once the queue is empty, which ends the drain.
  struct Applying {
    Write analysis;
    std::optional<DocumentUpdates::Update> update;
  };
  Applying apply_next(const std::string &uri);

private:
  // Waits until `number` is the next turn and every queued update has been applied.
  void wait_for_turn(uint64_t number);
  // Marks `number` as taken (or given up) and moves on past every turn already given up.
  void pass(uint64_t number);

  std::shared_mutex mutex_;
  std::unique_ptr<Analyzer> analyzer_;
  DocumentUpdates updates_;

  std::mutex turns_mutex_;
  std::condition_variable turns_changed_;
  uint64_t reserved_ = 0;       // turns handed out
  uint64_t taken_ = 0;          // every turn below this has been taken or given up
  std::set<uint64_t> given_up_; // turns beyond `taken_` given up before their time
};

} // namespace tarvik::server
