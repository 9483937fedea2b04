// The order in which requests take the analysis lock and document updates are applied: turns
// reserved on arrival are taken in that order, a turn never used does not hold up later ones,
// queries hold the lock side by side, and updates fall between the requests they arrived
// between.
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "server/AnalysisLock.h"

namespace tarvik::server {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<AnalysisLock> make_lock() {
  return std::make_shared<AnalysisLock>(std::make_unique<Analyzer>());
}

DocumentUpdates::Update change(const std::string &uri) {
  return {DocumentUpdates::Kind::analyse, uri, SourceLanguage::q, "a:1\n"};
}

// Work on a thread of its own. A thread that never finishes is left behind with what it
// captured (by value), so a lock that waits for something that never comes fails the test
// instead of hanging it.
class Background {
public:
  template <typename Work> explicit Background(Work work) {
    auto done = std::make_shared<std::promise<void>>();
    done_ = done->get_future();
    std::thread([work = std::move(work), done]() mutable {
      {
        // What the work holds is released before the test goes on.
        auto running = std::move(work);
        running();
      }
      done->set_value();
    }).detach();
  }

  bool finished(std::chrono::milliseconds within = 10s) {
    return done_.wait_for(within) == std::future_status::ready;
  }

private:
  std::future<void> done_;
};

TEST(AnalysisLock, TurnsAreTakenInTheOrderTheyWereReserved) {
  auto lock = make_lock();
  auto first = lock->reserve();
  Background second([turn = lock->reserve()]() mutable { auto analysis = turn.read(); });
  EXPECT_FALSE(second.finished(50ms)) << "the second turn went ahead of the first";
  {
    auto analysis = first.write();
    EXPECT_FALSE(second.finished(50ms)) << "a query held the lock beside a writer";
  }
  EXPECT_TRUE(second.finished());
}

TEST(AnalysisLock, QueriesHoldTheLockSideBySide) {
  auto lock = make_lock();
  auto first = lock->reserve();
  auto held = first.read();
  Background beside([turn = lock->reserve()]() mutable { auto analysis = turn.read(); });
  EXPECT_TRUE(beside.finished());
}

// A request that never takes the lock (initialize without a workspace, a handler that failed)
// gives its turn up when it is dropped, in or out of order.
TEST(AnalysisLock, TurnsNeverUsedDoNotHoldUpLaterOnes) {
  auto lock = make_lock();
  auto first = std::make_unique<AnalysisLock::Turn>(lock->reserve());
  auto second = std::make_unique<AnalysisLock::Turn>(lock->reserve());
  auto third = lock->reserve();
  second.reset(); // given up before the turn ahead of it
  first.reset();
  Background last([third]() mutable { auto analysis = third.write(); });
  EXPECT_TRUE(last.finished());

  // An update behind them is queued at once.
  Background post([lock] { lock->post(change("file:///a.q")); });
  EXPECT_TRUE(post.finished());
}

// Waiting for a turn (what a request does before it starts, so that one cancelled meanwhile need
// not start) takes no lock, and the turn can still be given up after it.
TEST(AnalysisLock, WaitingForATurnTakesNoLock) {
  auto lock = make_lock();
  auto first = lock->reserve();
  auto second = std::make_shared<AnalysisLock::Turn>(lock->reserve());
  Background waiting([second] { second->wait(); });
  EXPECT_FALSE(waiting.finished(50ms)) << "the wait went past an earlier turn";
  {
    auto analysis = first.write();
    EXPECT_TRUE(waiting.finished()) << "the wait needed the lock";
  }
  second.reset(); // given up
  Background third([turn = lock->reserve()]() mutable { auto analysis = turn.read(); });
  EXPECT_TRUE(third.finished());
}

// An update queued behind a request waits until the request holds the lock, so the request does
// not see it; a request arriving after the update waits until it has been applied.
TEST(AnalysisLock, UpdatesFallBetweenTheRequestsTheyArrivedBetween) {
  auto lock = make_lock();
  const std::string uri = "file:///a.q";
  auto before = lock->reserve();
  Background post([lock, uri] { lock->post(change(uri)); });
  ASSERT_FALSE(post.finished(50ms))
      << "an update was queued before an earlier request took its turn";

  std::optional<Background> drain;
  {
    auto analysis = before.read();
    ASSERT_TRUE(post.finished());
    drain.emplace([lock, uri] { EXPECT_TRUE(lock->apply_next(uri).update); });
    EXPECT_FALSE(drain->finished(50ms))
        << "an update was applied while an earlier request held the lock";
  }
  ASSERT_TRUE(drain->finished());

  // The update has been taken but its drain has not ended: a later request waits for that.
  Background after([turn = lock->reserve()]() mutable { auto analysis = turn.read(); });
  EXPECT_FALSE(after.finished(50ms)) << "a request went ahead of an update that arrived before it";
  EXPECT_FALSE(lock->apply_next(uri).update); // ends the drain
  EXPECT_TRUE(after.finished());
}

} // namespace
} // namespace tarvik::server
