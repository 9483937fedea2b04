// Hostile volumes through the real executable: a document of several megabytes, hundreds of
// documents, a flood of requests from a client that stops reading the answers, a flood of
// document updates behind a slow analysis, and a worker pool that cannot start. Each checks that
// everything sent is answered and that the server holds back instead of queueing without end.
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LspProcess.h"

namespace tarvik::testing {
namespace {

// About 200 bytes of q in the shape of real scripts, with names distinct per `n`; the last line
// defines last<n>.
std::string block(size_t n) {
  const auto i = std::to_string(n);
  return "/ part " + i + "\n" + "scale" + i + ":{[x;factor] r:x*factor; r+1}\n" + "t" + i +
         ":([] sym:`a`b`c; px:1.5 2.5 3.5; size:100 200 300)\n" + "v" + i + ":exec px from t" + i +
         " where size>150\n" + "run" + i + ":{[a;b] res:a+b\n  res*2}\n" + "last" + i + ":scale" +
         i + "[3;4]\n";
}

size_t lines_of(const std::string &text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

json did_open(const std::string &uri, const std::string &text) {
  return {
      {"jsonrpc", "2.0"},
      {"method", "textDocument/didOpen"},
      {"params",
       {{"textDocument", {{"uri", uri}, {"languageId", "q"}, {"version", 1}, {"text", text}}}}}};
}

json did_close(const std::string &uri) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didClose"},
          {"params", {{"textDocument", text_document(uri)}}}};
}

// A field of /proc/<pid>/status in kB (VmRSS, VmHWM), or 0.
size_t status_kb(int pid, const std::string &field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::stoul(line.substr(field.size() + 1));
    }
  }
  return 0;
}

std::optional<json> publication_for(LspProcess &server, const std::string &uri,
                                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto message = server.notification("textDocument/publishDiagnostics",
                                       std::chrono::duration_cast<std::chrono::milliseconds>(
                                           deadline - std::chrono::steady_clock::now()));
    if (!message) {
      return std::nullopt;
    }
    if ((*message)["params"]["uri"] == uri) {
      return message;
    }
  }
  return std::nullopt;
}

// Sends messages from a thread of its own, so the test can read (or stop reading) while they
// go out and a server that stops reading its input blocks the sender, not the test.
class Sender {
public:
  Sender(LspProcess &server, std::vector<json> messages)
      : server_(server), messages_(std::move(messages)) {
    thread_ = std::thread([this] {
      for (const auto &message : messages_) {
        if (stop_) {
          break;
        }
        server_.send(message);
        ++sent_;
      }
    });
  }
  // Joined by the test on success; still running here means the test failed while the server
  // may be blocked, so the server is killed to release a blocked send.
  ~Sender() {
    stop_ = true;
    if (thread_.joinable()) {
      server_.wait(0ms);
      thread_.join();
    }
  }
  size_t sent() const { return sent_; }
  // Waits until nothing has been sent for `quiet`; false when everything was sent first.
  bool stalls(std::chrono::milliseconds quiet) const {
    size_t last = sent_;
    auto since = std::chrono::steady_clock::now();
    while (sent_ < messages_.size()) {
      std::this_thread::sleep_for(quiet / 10);
      if (sent_ != last) {
        last = sent_;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since >= quiet) {
        return true;
      }
    }
    return false;
  }
  void join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }

private:
  LspProcess &server_;
  const std::vector<json> messages_;
  std::atomic<size_t> sent_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A document of a few megabytes is analysed whole and answered: its diagnostics reach its last
// lines and a query afterwards sees its last definition. (The time and memory of a 50 MB
// document are measured by bench/resource_limits.py, not here.)
TEST(Limits, LargeDocumentIsAnalysedAndAnswered) {
  std::string text;
  size_t blocks = 0;
  while (text.size() < (size_t{3} << 20)) {
    text += block(blocks++);
  }
  LspProcess server;
  server.initialize();
  const std::string uri = "file:///limits/large.q";
  server.send(did_open(uri, text));
  const auto published = publication_for(server, uri, 600s);
  ASSERT_TRUE(published) << "no diagnostics for a " << text.size() << "-byte document";
  const auto &diagnostics = (*published)["params"]["diagnostics"];
  ASSERT_TRUE(diagnostics.is_array());
  ASSERT_FALSE(diagnostics.empty());
  size_t last_line = 0;
  for (const auto &diagnostic : diagnostics) {
    last_line = std::max(last_line, diagnostic["range"]["end"]["line"].get<size_t>());
  }
  EXPECT_GT(last_line, lines_of(text) - lines_of(block(blocks - 1)) - 1);
  EXPECT_LT(last_line, lines_of(text));

  const auto name = "last" + std::to_string(blocks - 1);
  server.request(2, "workspace/symbol", {{"query", name}});
  const auto symbols = server.response(2, 120s);
  ASSERT_TRUE(symbols);
  ASSERT_TRUE((*symbols)["result"].is_array()) << symbols->dump();
  ASSERT_FALSE((*symbols)["result"].empty()) << "no symbol " << name;
  EXPECT_EQ((*symbols)["result"][0]["location"]["range"]["start"]["line"], lines_of(text) - 1);

  server.request(3, "shutdown");
  EXPECT_TRUE(server.response(3, 60s));
  server.notify("exit");
  EXPECT_EQ(server.wait(60s), 0);
}

// Hundreds of documents opened without waiting: each is analysed and published once, and all of
// them are in the workspace afterwards. (Memory per document for 10,000 is in the benchmark.)
TEST(Limits, ManyDocumentsAreEachPublishedOnce) {
  constexpr size_t count = 400;
  LspProcess server;
  server.initialize();
  std::vector<json> opens;
  for (size_t i = 0; i < count; ++i) {
    opens.push_back(did_open("file:///limits/many/d" + std::to_string(i) + ".q", block(i)));
  }
  Sender sender(server, std::move(opens));
  std::map<std::string, int> published;
  for (size_t i = 0; i < count; ++i) {
    const auto message = server.notification("textDocument/publishDiagnostics", 120s);
    ASSERT_TRUE(message) << "only " << i << " of " << count << " documents were published";
    ++published[(*message)["params"]["uri"].get<std::string>()];
  }
  sender.join();
  EXPECT_EQ(published.size(), count);
  for (const auto &[uri, times] : published) {
    EXPECT_EQ(times, 1) << uri;
  }
  server.request(2, "workspace/symbol", {{"query", "last"}});
  const auto symbols = server.response(2, 60s);
  ASSERT_TRUE(symbols);
  EXPECT_EQ((*symbols)["result"].size(), count);
  server.notify("exit");
  EXPECT_EQ(server.wait(60s), 0);
}

// A client that sends requests without reading any answer: the server's writes block once the
// pipe is full, its handlers wait in them, and the reader stops reading after the few requests in
// flight, so the client's own writes block. Memory stays flat meanwhile, and once the client
// reads again every request is answered exactly once.
TEST(Limits, ClientThatStopsReadingIsHeldBackAndThenAnsweredInFull) {
  constexpr int count = 20000;
  LspProcess server;
  server.initialize();
  server.send(did_open("file:///limits/flood.q", "count:1\n"));
  ASSERT_TRUE(publication_for(server, "file:///limits/flood.q", 60s));

  std::vector<json> requests;
  for (int id = 1; id <= count; ++id) {
    // Cheap requests, half of them through the analysis lock.
    json message = {{"jsonrpc", "2.0"}, {"id", id}};
    if (id % 2 == 0) {
      message["method"] = "completionItem/resolve";
      message["params"] = {{"label", "count"}};
    } else {
      message["method"] = "textDocument/hover";
      message["params"] = position_params("file:///limits/flood.q", 0, 1);
    }
    requests.push_back(std::move(message));
  }
  Sender flood(server, std::move(requests));
  ASSERT_TRUE(flood.stalls(2s)) << "all " << count << " requests were taken without reading";
  const size_t held_at = flood.sent();
  // Pipes, the reader's buffer and four handlers hold a few hundred small requests at most.
  EXPECT_LT(held_at, size_t{count} / 4);
  const size_t rss_held = status_kb(server.pid(), "VmRSS");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(flood.sent(), held_at) << "the server read on without its answers being read";
  EXPECT_LT(status_kb(server.pid(), "VmRSS"), rss_held + 4096) << "memory grew while held";

  std::map<int, int> answers;
  while (answers.size() < static_cast<size_t>(count)) {
    const auto message = server.read(120s);
    ASSERT_TRUE(message) << answers.size() << " of " << count << " answered";
    if (message->contains("id")) {
      EXPECT_TRUE(message->contains("result")) << message->dump();
      ++answers[(*message)["id"].get<int>()];
    }
  }
  flood.join();
  for (int id = 1; id <= count; ++id) {
    ASSERT_EQ(answers[id], 1) << "request " << id;
  }
  server.notify("exit");
  EXPECT_EQ(server.wait(60s), 0);
}

// While one large document is analysed (holding the analysis exclusively), a flood of opens and
// closes of another document fills the update queue: the reader waits for room (logged), the
// queue never holds more than its bound, and every update is still applied in order.
TEST(Limits, DocumentUpdateFloodWaitsForRoom) {
  constexpr int pairs = 300;
  constexpr int bound = 64; // DocumentUpdates::default_max_updates
  LspProcess server(LspProcess::Env{{"TARVIK_LOG", "tarvik::server=debug"}});
  server.initialize();
  std::string large;
  for (size_t i = 0; large.size() < (size_t{1} << 20); ++i) {
    large += block(i);
  }
  const std::string uri = "file:///limits/flooded.q";
  std::vector<json> updates = {did_open("file:///limits/slow.q", large)};
  for (int i = 0; i < pairs; ++i) {
    updates.push_back(did_open(uri, "a" + std::to_string(i) + ":1\n"));
    updates.push_back(did_close(uri));
  }
  Sender sender(server, std::move(updates));
  // Each open publishes its diagnostics and each close an empty list, alternately.
  std::vector<bool> empty;
  bool slow_published = false;
  while (empty.size() < 2 * pairs || !slow_published) {
    const auto message = server.notification("textDocument/publishDiagnostics", 300s);
    ASSERT_TRUE(message) << empty.size() << " of " << 2 * pairs << " updates were applied";
    if ((*message)["params"]["uri"] == uri) {
      empty.push_back((*message)["params"]["diagnostics"].empty());
    } else {
      slow_published = true;
    }
  }
  ASSERT_EQ(empty.size(), 2 * size_t{pairs});
  for (size_t i = 0; i < empty.size(); ++i) {
    EXPECT_EQ(empty[i], i % 2 == 1) << "update " << i;
  }
  sender.join();
  server.notify("exit");
  EXPECT_EQ(server.wait(60s), 0);

  const auto log = server.stderr_text();
  // Records "<n> document updates queued (<bytes> bytes); waiting for room".
  const std::string record = " document updates queued (";
  int waits = 0;
  for (auto at = log.find(record); at != std::string::npos; at = log.find(record, at + 1)) {
    const auto start = log.find_last_not_of("0123456789", at - 1) + 1;
    ASSERT_LT(start, at) << "no count before the record";
    ++waits;
    EXPECT_LE(std::stoi(log.substr(start, at - start)), bound);
  }
  EXPECT_GT(waits, 0) << "the flood never filled the queue";
}

// A worker that cannot be started ends the server at once with status 1 and a message, after
// joining the workers already started; nothing is written to standard output.
TEST(Limits, WorkerPoolStartFailureEndsTheServer) {
  for (const char *failing : {"0", "2"}) {
    SCOPED_TRACE(failing);
    LspProcess server(LspProcess::Env{{"TARVIK_TEST_FAIL_WORKER", failing}});
    EXPECT_EQ(server.wait(30s), 1);
    EXPECT_NE(server.stderr_text().find("Failed building the Runtime: thread start refused"),
              std::string::npos)
        << server.stderr_text();
    EXPECT_FALSE(server.read(1s));
  }
}

} // namespace
} // namespace tarvik::testing
