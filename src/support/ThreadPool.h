// A fixed set of worker threads running queued tasks in submission order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvik {

class ThreadPool {
public:
  // Starts `threads` workers (at least one); throws std::system_error when a thread cannot be
  // started, after joining the workers already started.
  explicit ThreadPool(size_t threads) : ThreadPool(threads, {}) {}
  // The same, calling `before_start(i)` before starting worker i: an exception it throws ends
  // the construction as a failed thread start does. Lets tests reach that path.
  using StartHook = std::function<void(size_t index)>;
  ThreadPool(size_t threads, const StartHook &before_start);
  ~ThreadPool(); // runs the queued tasks to the end, then joins the workers
  ThreadPool(const ThreadPool &) = delete;
  ThreadPool &operator=(const ThreadPool &) = delete;

  void submit(std::function<void()> task);
  size_t size() const { return workers_.size(); }

  // Calls `body(i)` for every i in [0, count) on the workers, each index once, taking the next
  // index as a worker becomes free, and returns when all calls have returned. Must not be called
  // from one of this pool's own tasks. `body` must not throw.
  void for_each_index(size_t count, const std::function<void(size_t)> &body);

  // The number of workers the machine supports.
  static size_t default_size();

private:
  void run();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

} // namespace tarvik
