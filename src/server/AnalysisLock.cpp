#include "server/AnalysisLock.h"

namespace tarvik::server {
namespace {
thread_local LockHandoff *current_handoff = nullptr;
} // namespace

void LockHandoff::signal() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  signalled_.notify_all();
}

void LockHandoff::wait() {
  std::unique_lock lock(mutex_);
  signalled_.wait(lock, [this] { return done_; });
}

void LockHandoff::set_current(LockHandoff *handoff) { current_handoff = handoff; }

void LockHandoff::signal_current() {
  if (current_handoff) {
    current_handoff->signal();
  }
}

AnalysisLock::AnalysisLock(std::unique_ptr<Analyzer> analyzer) : analyzer_(std::move(analyzer)) {}

AnalysisLock::Read AnalysisLock::read() {
  updates.wait_idle();
  Read guard(mutex_, analyzer_.get());
  LockHandoff::signal_current();
  return guard;
}

AnalysisLock::Write AnalysisLock::write() {
  updates.wait_idle();
  Write guard(mutex_, analyzer_.get());
  LockHandoff::signal_current();
  return guard;
}

AnalysisLock::Write AnalysisLock::apply() {
  Write guard(mutex_, analyzer_.get());
  LockHandoff::signal_current();
  return guard;
}

} // namespace tarvik::server
