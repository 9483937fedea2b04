/*
 * Runs tasks on a fixed set of worker threads that share one mutex-guarded deque. submit appends a
 * task and wakes one worker, and each worker's run loop pops from the front until stopping_ is set
 * and the queue is empty. The destructor and a failed constructor both set stopping_, wake every
 * worker and join them, so tasks already queued still run. for_each_index builds a parallel loop
 * on submit by handing out indices from an atomic counter.
 */
#include "support/ThreadPool.h"

#include <algorithm>
#include <atomic>

namespace tarvik {

ThreadPool::ThreadPool(size_t threads, const StartHook &before_start) {
  try {
    for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) {
      if (before_start) {
        before_start(i);
      }
      workers_.emplace_back([this] { run(); });
    }
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto &worker : workers_) {
      worker.join();
    }
    throw;
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto &worker : workers_) {
    worker.join();
  }
}

void ThreadPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void ThreadPool::for_each_index(size_t count, const std::function<void(size_t)> &body) {
  if (count == 0) {
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex done_mutex;
  std::condition_variable all_done;
  size_t running = std::min(count, size());
  const size_t runners = running;
  for (size_t r = 0; r < runners; ++r) {
    // The runners capture these locals by reference; the wait at the end keeps them alive until
    // the last runner has decremented running.
    submit([&] {
      for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
        body(i);
      }
      std::lock_guard lock(done_mutex);
      if (--running == 0) {
        all_done.notify_one();
      }
    });
  }
  std::unique_lock lock(done_mutex);
  all_done.wait(lock, [&] { return running == 0; });
}

size_t ThreadPool::default_size() {
  return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

void ThreadPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) {
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

} // namespace tarvik
