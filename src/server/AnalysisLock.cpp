/*
 * Implements the turn queue around the shared Analyzer. `reserve` hands out consecutive numbers,
 * each held by one shared Place. `read` and `write` wait until their number is next, then take the
 * mutex, then pass the turn on. `pass` moves `taken_` past numbers already given up, which `post`
 * relies on when it waits for `taken_` to reach `reserved_`.
 */
#include "server/AnalysisLock.h"

#include <stdexcept>

namespace tarvik::server {

struct AnalysisLock::Turn::Place {
  Place(std::shared_ptr<AnalysisLock> owner, uint64_t place)
      : lock(std::move(owner)), number(place) {}
  Place(const Place &) = delete;
  Place &operator=(const Place &) = delete;
  // A place dropped unused gives up its number, so later turns are not left waiting for it
  // forever.
  ~Place() {
    if (!taken) {
      lock->pass(number);
    }
  }

  // Waits for the turn; `take` follows once the lock is held.
  void wait() {
    if (taken) {
      throw std::logic_error("an analysis turn is used once");
    }
    lock->wait_for_turn(number);
  }
  void take() {
    taken = true;
    lock->pass(number);
  }

  const std::shared_ptr<AnalysisLock> lock;
  const uint64_t number;
  bool taken = false;
};

AnalysisLock::AnalysisLock(std::unique_ptr<Analyzer> analyzer) : analyzer_(std::move(analyzer)) {}

AnalysisLock::Turn AnalysisLock::reserve() {
  std::lock_guard lock(turns_mutex_);
  return Turn(std::make_shared<Turn::Place>(shared_from_this(), reserved_++));
}

AnalysisLock::Read AnalysisLock::Turn::read() {
  place_->wait();
  // The mutex is acquired before the turn is passed, so the next turn cannot go ahead and grab the
  // lock ahead of this one.
  Read guard(place_->lock->mutex_, place_->lock->analyzer_.get());
  place_->take();
  return guard;
}

AnalysisLock::Write AnalysisLock::Turn::write() {
  place_->wait();
  Write guard(place_->lock->mutex_, place_->lock->analyzer_.get());
  place_->take();
  return guard;
}

void AnalysisLock::Turn::wait() { place_->wait(); }

void AnalysisLock::wait_for_turn(uint64_t number) {
  {
    std::unique_lock lock(turns_mutex_);
    turns_changed_.wait(lock, [&] { return taken_ == number; });
  }
  // No update can be posted before this turn is taken, so this waits only for earlier ones.
  updates_.wait_idle();
}

void AnalysisLock::pass(uint64_t number) {
  {
    std::lock_guard lock(turns_mutex_);
    // For example, with `taken_` at 2 and turn 3 given up early, 3 is stored here; when 2 passes,
    // `taken_` becomes 3, 3 is erased, and `taken_` moves on to 4.
    if (number != taken_) {
      given_up_.insert(number);
      return;
    }
    ++taken_;
    while (given_up_.erase(taken_) != 0) {
      ++taken_;
    }
  }
  turns_changed_.notify_all();
}

bool AnalysisLock::post(DocumentUpdates::Update update) {
  {
    std::unique_lock lock(turns_mutex_);
    turns_changed_.wait(lock, [this] { return taken_ == reserved_; });
  }
  return updates_.post(std::move(update));
}

AnalysisLock::Applying AnalysisLock::apply_next(const std::string &uri) {
  Write analysis(mutex_, analyzer_.get());
  auto update = updates_.next(uri);
  return {std::move(analysis), std::move(update)};
}

} // namespace tarvik::server
