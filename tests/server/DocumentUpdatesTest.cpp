// The queue of document updates between the reader thread and each document's drain: which
// texts are analysed, in which order, and when a request may go ahead.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/DocumentUpdates.h"

namespace tarvik::server {
namespace {

using Kind = DocumentUpdates::Kind;

DocumentUpdates::Update change(const std::string &uri, const std::string &text) {
  return {Kind::analyse, uri, SourceLanguage::q, text};
}

DocumentUpdates::Update close(const std::string &uri) { return {Kind::close, uri, {}, {}}; }

// What the drain of `uri` applies until it ends: "text" for an analysis, "close" for a close.
std::vector<std::string> drain(DocumentUpdates &updates, const std::string &uri) {
  std::vector<std::string> applied;
  while (auto update = updates.next(uri)) {
    applied.push_back(update->kind == Kind::close ? "close" : update->text);
  }
  return applied;
}

TEST(DocumentUpdates, OnlyTheNewestQueuedTextIsAnalysed) {
  DocumentUpdates updates;
  EXPECT_TRUE(
      updates.post({Kind::analyse, "a", SourceLanguage::k, "1"})); // the caller starts the drain
  EXPECT_FALSE(updates.post(change("a", "2")));                    // the running drain takes it
  EXPECT_FALSE(updates.post(change("a", "3")));
  auto first = updates.next("a");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "3");
  EXPECT_EQ(first->language, SourceLanguage::q); // the change replaced the open as a whole
  EXPECT_EQ(updates.superseded(), 2u);
  // An update already taken is being applied: a newer text queues behind it.
  EXPECT_FALSE(updates.post(change("a", "4")));
  EXPECT_EQ(drain(updates, "a"), (std::vector<std::string>{"4"}));
  // The drain has ended; the next update needs a new one.
  EXPECT_TRUE(updates.post(change("a", "5")));
  EXPECT_EQ(drain(updates, "a"), (std::vector<std::string>{"5"}));
}

TEST(DocumentUpdates, NothingIsMergedAcrossACloseAndDocumentsAreIndependent) {
  DocumentUpdates updates;
  EXPECT_TRUE(updates.post(change("a", "1")));
  EXPECT_TRUE(updates.post(change("b", "x")));
  EXPECT_FALSE(updates.post(close("a")));
  EXPECT_FALSE(updates.post(close("a")));
  EXPECT_FALSE(updates.post(change("a", "2")));
  EXPECT_FALSE(updates.post(change("a", "3")));
  EXPECT_EQ(drain(updates, "a"), (std::vector<std::string>{"1", "close", "close", "3"}));
  EXPECT_EQ(drain(updates, "b"), (std::vector<std::string>{"x"}));
  EXPECT_FALSE(updates.next("never-posted"));
}

TEST(DocumentUpdates, RequestsWaitUntilEveryDrainHasEnded) {
  DocumentUpdates updates;
  updates.wait_idle(); // nothing queued: returns at once

  ASSERT_TRUE(updates.post(change("a", "1")));
  ASSERT_TRUE(updates.post(change("b", "1")));
  std::atomic<bool> released{false};
  std::thread request([&] {
    updates.wait_idle();
    released = true;
  });
  EXPECT_EQ(drain(updates, "a"), (std::vector<std::string>{"1"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released); // b is still draining
  EXPECT_EQ(drain(updates, "b"), (std::vector<std::string>{"1"}));
  request.join();
  EXPECT_TRUE(released);
}

// The reader thread posts: a full queue holds it back until a drain takes an update, counted in
// updates and in bytes of text, and a text larger than the whole budget still gets through.
TEST(DocumentUpdates, PostWaitsForRoomWhenTheQueuesAreFull) {
  struct Case {
    const char *name;
    std::vector<DocumentUpdates::Update> queued;
    DocumentUpdates::Update blocked;
  };
  const std::vector<Case> cases = {
      {"three updates", {change("a", "1"), close("a"), change("a", "2")}, close("a")},
      {"bytes", {change("a", "12345678")}, change("b", "123")},
      // A text that would replace a queued one waits too: both are held until it does.
      {"replacing text", {change("a", "12345678")}, change("a", "9ab")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DocumentUpdates updates(3, 10);
    for (const auto &update : c.queued) {
      updates.post(update);
    }
    std::atomic<bool> posted{false};
    std::thread reader([&] {
      updates.post(c.blocked);
      posted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(posted);
    EXPECT_TRUE(updates.next("a")); // makes room
    reader.join();
    EXPECT_TRUE(posted);
  }

  DocumentUpdates updates(3, 10);
  EXPECT_TRUE(updates.post(change("a", std::string(100, 'x')))); // empty queues take any text
  EXPECT_EQ(drain(updates, "a"), (std::vector<std::string>{std::string(100, 'x')}));
}

} // namespace
} // namespace tarvik::server
