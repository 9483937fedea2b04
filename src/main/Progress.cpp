// The progress line of long runs: "label 120/2000" rewritten in place on a terminal.
#include <atomic>
#include <chrono>
#include <mutex>
#include <unistd.h>

#include "main/CommandLine.h"

namespace tarvik::cli {

// Shared by every worker that calls `step`; `done` is atomic, so each call is counted even when it
// draws nothing.
struct Progress::State {
  std::string label;
  size_t total = 0;
  bool terminal = false;
  std::chrono::steady_clock::time_point started;
  std::atomic<size_t> done{0};
  std::mutex mutex; // one writer of the line at a time
  std::chrono::steady_clock::time_point last_drawn;
  bool drawn = false;
};

Progress::Progress(std::string label, size_t total) : state_(std::make_unique<State>()) {
  state_->label = std::move(label);
  state_->total = total;
  state_->terminal = ::isatty(STDERR_FILENO) == 1;
  state_->started = std::chrono::steady_clock::now();
}

Progress::~Progress() {
  if (state_->drawn) {
    // Returns to the start of the line and clears it, so later output does not follow the counter.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
}

void Progress::step() {
  const size_t done = state_->done.fetch_add(1) + 1;
  if (!state_->terminal) {
    return;
  }
  using namespace std::chrono_literals;
  const auto now = std::chrono::steady_clock::now();
  // Nothing is drawn in the first second, so a short run prints no line at all.
  if (now - state_->started < 1s) {
    return;
  }
  // A worker that finds another one drawing skips the draw instead of waiting, and the line is
  // redrawn at most every 100 ms.
  std::unique_lock lock(state_->mutex, std::try_to_lock);
  if (!lock.owns_lock() || (state_->drawn && now - state_->last_drawn < 100ms)) {
    return;
  }
  std::fprintf(stderr, "\r\033[K%s %zu/%zu", state_->label.c_str(), done, state_->total);
  std::fflush(stderr);
  state_->last_drawn = now;
  state_->drawn = true;
}

} // namespace tarvik::cli
