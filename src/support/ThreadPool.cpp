#include "support/ThreadPool.h"

#include <algorithm>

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
