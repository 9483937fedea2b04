#include "server/DocumentUpdates.h"

namespace tarvik::server {

bool DocumentUpdates::post(Update update) {
  std::lock_guard lock(mutex_);
  Queue &queue = queues_[update.uri];
  if (update.kind == Kind::analyse && !queue.updates.empty() &&
      queue.updates.back().kind == Kind::analyse) {
    queue.updates.back() = std::move(update);
    ++superseded_;
  } else {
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
