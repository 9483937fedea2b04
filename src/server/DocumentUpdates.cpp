#include "server/DocumentUpdates.h"

#include <algorithm>

#include "support/Log.h"

namespace tarvik::server {

DocumentUpdates::DocumentUpdates(size_t max_updates, size_t max_bytes)
    : max_updates_(std::max<size_t>(max_updates, 1)), max_bytes_(max_bytes) {}

bool DocumentUpdates::has_room_for(const Update &update) const {
  return queued_ == 0 ||
         (queued_ < max_updates_ && queued_bytes_ + update.text.size() <= max_bytes_);
}

bool DocumentUpdates::post(Update update) {
  std::unique_lock lock(mutex_);
  if (!has_room_for(update)) {
    // Every queued update belongs to a running drain, so room is made without the caller.
    log::debug("tarvik::server", "{} document updates queued ({} bytes); waiting for room", queued_,
               queued_bytes_);
    room_.wait(lock, [&] { return has_room_for(update); });
  }
  Queue &queue = queues_[update.uri];
  if (update.kind == Kind::analyse && !queue.updates.empty() &&
      queue.updates.back().kind == Kind::analyse) {
    queued_bytes_ -= queue.updates.back().text.size();
    queued_bytes_ += update.text.size();
    queue.updates.back() = std::move(update);
    ++superseded_;
  } else {
    ++queued_;
    queued_bytes_ += update.text.size();
    queue.updates.push_back(std::move(update));
  }
  if (queue.draining) {
    return false;
  }
  queue.draining = true;
  ++draining_;
  return true;
}

std::optional<DocumentUpdates::Update> DocumentUpdates::next(const std::string &uri) {
  std::lock_guard lock(mutex_);
  auto found = queues_.find(uri);
  if (found == queues_.end()) {
    return std::nullopt;
  }
  Queue &queue = found->second;
  if (queue.updates.empty()) {
    if (queue.draining) {
      queue.draining = false;
      queues_.erase(found);
      if (--draining_ == 0) {
        idle_.notify_all();
      }
    }
    return std::nullopt;
  }
  Update update = std::move(queue.updates.front());
  queue.updates.pop_front();
  --queued_;
  queued_bytes_ -= update.text.size();
  room_.notify_all();
  return update;
}

void DocumentUpdates::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return draining_ == 0; });
}

size_t DocumentUpdates::superseded() const {
  std::lock_guard lock(mutex_);
  return superseded_;
}

} // namespace tarvik::server
