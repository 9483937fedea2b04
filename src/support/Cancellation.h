// Calling off long work. Whoever may call the work off keeps a CancellationSource; the work gets a
// CancellationToken of it and asks `cancelled()` where stopping costs nothing (between documents,
// between statements), then returns what it has, which the caller throws away.
//
// A token is one shared flag: copying it, and asking it, are cheap enough for every turn of a
// loop. A default-constructed token is never cancelled, so functions take one as a trailing
// parameter defaulting to `{}`.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace tarvik {

class CancellationToken {
public:
  // Never cancelled.
  CancellationToken() = default;

  bool cancelled() const { return flag_ != nullptr && flag_->load(std::memory_order_relaxed); }

private:
  friend class CancellationSource;
  explicit CancellationToken(std::shared_ptr<const std::atomic<bool>> flag)
      : flag_(std::move(flag)) {}

  // Relaxed loads and stores suffice: the flag publishes no data, and work that misses a store
  // sees it at its next check.
  std::shared_ptr<const std::atomic<bool>> flag_;
};

class CancellationSource {
public:
  CancellationSource() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  // A token that becomes cancelled when `cancel` is called on this source (or a copy of it).
  CancellationToken token() const { return CancellationToken(flag_); }
  void cancel() { flag_->store(true, std::memory_order_relaxed); }
  bool cancelled() const { return flag_->load(std::memory_order_relaxed); }

private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace tarvik
