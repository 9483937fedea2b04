// Document updates (opens, changes, closes) between the reader thread that receives them and
// the worker that applies them, one queue per document.
//
// Every open and change carries the whole text, so an analysis that has not started yet is
// stale as soon as a newer text of the same document arrives: the newer update takes its place
// and the stale text is never analysed or published. A close is never merged away (the
// document's analysis before it must still happen) and nothing is merged across it.
//
// One drain per document applies its updates in arrival order. `post` says when the caller has
// to start one; `next` ends it once the queue is empty. `wait_idle` lets a request wait until
// every update received before it has been applied.
//
// The queues are bounded: `post` waits while they hold `max_updates` updates, or while the new
// text would take their texts beyond `max_bytes` (a text of any size is taken into empty
// queues). The reader thread posts, so a client sending updates faster than they are applied
// is not read from until the drains make room.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "analyzer/Document.h"

namespace tarvik::server {

class DocumentUpdates {
public:
  enum class Kind { analyse, close };
  struct Update {
    Kind kind = Kind::analyse;
    std::string uri;
    SourceLanguage language = SourceLanguage::q; // for `analyse`
    std::string text;                            // for `analyse`
  };

  static constexpr size_t default_max_updates = 64;
  static constexpr size_t default_max_bytes = size_t{64} << 20;

  DocumentUpdates() : DocumentUpdates(default_max_updates, default_max_bytes) {}
  DocumentUpdates(size_t max_updates, size_t max_bytes);

  // Waits for room (see above), then queues `update` behind the earlier ones of its document,
  // replacing a queued analysis of the same document that is directly before it. True when no drain
  // runs for the document: the caller must then start one.
  bool post(Update update);

  // The next update of `uri` to apply, after the previous one has been applied completely. None
  // when the queue is empty, which ends the document's drain.
  std::optional<Update> next(const std::string &uri);

  // Waits until no drain runs, that is until every update posted so far has been applied.
  void wait_idle();

  // How many analyses were dropped because a newer text replaced them.
  size_t superseded() const;

private:
  struct Queue {
    std::deque<Update> updates;
    bool draining = false;
  };
  bool has_room_for(const Update &update) const;

  const size_t max_updates_;
  const size_t max_bytes_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::condition_variable room_;
  size_t queued_ = 0;       // updates in the queues, not counting those being applied
  size_t queued_bytes_ = 0; // the size of their texts
  std::unordered_map<std::string, Queue> queues_;
  size_t draining_ = 0;
  size_t superseded_ = 0;
};

} // namespace tarvik::server
