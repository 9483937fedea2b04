// A seeded stream of document updates, queries and cancellations sent to the real executable
// without waiting for answers, the way a fast-typing editor does. Checks: every request is
// answered exactly once (a result, or -32800 when it was cancelled), nothing answers a
// notification, every updated document publishes diagnostics at least once and at most once per
// update (a text replaced by a newer one before its analysis is skipped), at most four handlers ran
// at once (from the server's trace log), a sample of answers equals what a fresh server gives for
// the same prefix of the stream, and the process exits 0 after shutdown and exit.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LspProcess.h"

namespace tarvik::testing {
namespace {

// splitmix64: the same stream on every platform and standard library.
class Random {
public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  template <typename T> const T &pick(const std::vector<T> &items) {
    return items[below(items.size())];
  }

private:
  uint64_t state_;
};

const std::vector<std::string> names = {"alpha", "beta", "gamma", "delta", "eps"};

// A small document in q or k that defines and calls names shared by all documents, so
// definitions, references and renames cross documents and change with every version.
std::string document_text(Random &random, bool k) {
  std::string text;
  const size_t lines = 2 + random.below(6);
  for (size_t i = 0; i < lines; ++i) {
    const auto &name = random.pick(names);
    const auto &other = random.pick(names);
    const auto n = std::to_string(random.below(100));
    switch (random.below(k ? 3 : 6)) {
    case 0:
      text += name + ":{[x;y] x+y*" + n + "}\n";
      break;
    case 1:
      text += other + "[" + n + ";" + name + "[1;2]]\n";
      break;
    case 2:
      text += k ? name + ":{x*y}\n" : name + ":{[a] " + other + "[a;" + n + "]}\n";
      break;
    case 3:
      text += "t" + n + ":([] s:`a`b; v:1 " + n + ")\n";
      break;
    case 4:
      text += "r:select v by s from t" + n + " where v>" + n + "\n";
      break;
    default:
      text += "/ note " + n + "\n" + name + ":{[p] $[p>" + n + ";p;neg p]}\n";
      break;
    }
  }
  return text;
}

struct Document {
  std::string uri;
  bool k;
  std::string text;
};

// One message of the stream, with what the test needs to check its answer.
struct Step {
  json message;
  bool updates = false;         // didOpen / didChange / didClose
  std::optional<int> id;        // requests
  std::optional<int> cancelled; // $/cancelRequest: the id it names
};

std::vector<Step> make_stream(uint64_t seed, size_t count) {
  Random random(seed);
  std::vector<Document> documents = {{"file:///stress/a.q", false, {}},
                                     {"file:///stress/b.q", false, {}},
                                     {"file:///stress/c.k", true, {}}};
  std::vector<Step> steps;
  int next_id = 1;
  auto notify = [&](const std::string &method, const json &params) {
    steps.push_back({{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}, true, {}, {}});
  };
  for (auto &document : documents) {
    document.text = document_text(random, document.k);
    notify("textDocument/didOpen", {{"textDocument",
                                     {{"uri", document.uri},
                                      {"languageId", document.k ? "k" : "q"},
                                      {"version", 1},
                                      {"text", document.text}}}});
  }
  while (steps.size() < count) {
    auto &document = documents[random.below(documents.size())];
    const json text_document = {{"uri", document.uri}};
    // A position on some line of the current text, sometimes past its end.
    size_t line = random.below(
        1 + static_cast<size_t>(std::count(document.text.begin(), document.text.end(), '\n')));
    const json position = {{"line", line}, {"character", random.below(24)}};
    const json at = {{"textDocument", text_document}, {"position", position}};
    const auto roll = random.below(100);
    if (roll < 14) {
      document.text = document_text(random, document.k);
      notify("textDocument/didChange", {{"textDocument", {{"uri", document.uri}, {"version", 2}}},
                                        {"contentChanges", {{{"text", document.text}}}}});
    } else if (roll < 17) {
      notify("textDocument/didClose", {{"textDocument", text_document}});
    } else if (roll < 20) {
      document.text = document_text(random, document.k);
      notify("textDocument/didOpen", {{"textDocument",
                                       {{"uri", document.uri},
                                        {"languageId", document.k ? "k" : "q"},
                                        {"version", 1},
                                        {"text", document.text}}}});
    } else if (roll < 30 && next_id > 1) {
      const int target = 1 + static_cast<int>(random.below(static_cast<size_t>(next_id - 1)));
      steps.push_back(
          {{{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", target}}}},
           false,
           {},
           target});
    } else {
      static const std::vector<std::string> at_position = {
          "textDocument/hover", "textDocument/completion", "textDocument/definition",
          "textDocument/references", "textDocument/rename"};
      json params;
      std::string method;
      switch (random.below(4)) {
      case 0:
      case 1:
        method = random.pick(at_position);
        params = at;
        if (method == "textDocument/rename") {
          params["newName"] = random.pick(names) + "2";
        }
        break;
      case 2:
        method = "textDocument/formatting";
        params = {{"textDocument", text_document},
                  {"options", {{"tabSize", 2 + random.below(3)}, {"insertSpaces", true}}}};
        break;
      default:
        method = "textDocument/semanticTokens/full";
        params = {{"textDocument", text_document}};
        break;
      }
      const int id = next_id++;
      steps.push_back({{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}},
                       false,
                       id,
                       {}});
    }
  }
  return steps;
}

// The largest count of the "handler started (N in flight)" trace records.
size_t largest_in_flight(const std::string &log) {
  static constexpr std::string_view marker = "handler started (";
  size_t largest = 0;
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    largest =
        std::max<size_t>(largest, std::strtoul(log.c_str() + at + marker.size(), nullptr, 10));
  }
  return largest;
}

TEST(Stress, InterleavedUpdatesQueriesAndCancellations) {
  uint64_t seed = 20261212;
  if (const char *override = std::getenv("TARVIK_STRESS_SEED")) {
    seed = std::strtoull(override, nullptr, 10);
  }
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set TARVIK_STRESS_SEED to replay another)");
  const auto steps = make_stream(seed, 400);

  std::set<int> requests, cancelled;
  std::map<std::string, int> updates_per_uri;
  for (const auto &step : steps) {
    if (step.id) {
      requests.insert(*step.id);
    }
    if (step.cancelled) {
      cancelled.insert(*step.cancelled);
    }
    if (step.updates) {
      ++updates_per_uri[step.message["params"]["textDocument"]["uri"].get<std::string>()];
    }
  }

  LspProcess server(LspProcess::Env{{"TARVIK_LOG", "tarvik::server=trace"}});
  server.initialize();
  std::thread writer([&] {
    for (const auto &step : steps) {
      server.send(step.message);
    }
  });

  // Read until every request is answered and every update has published its diagnostics.
  std::map<int, json> answers;
  std::map<std::string, int> published;
  const auto deadline = std::chrono::steady_clock::now() + 240s;
  // Once every request is answered, publications still due arrive within a quiet second.
  while (std::chrono::steady_clock::now() < deadline && published != updates_per_uri) {
    auto message = server.read(answers.size() < requests.size() ? 30s : 1s);
    if (!message) {
      break;
    }
    if (message->contains("method")) {
      if ((*message)["method"] == "textDocument/publishDiagnostics") {
        ++published[(*message)["params"]["uri"].get<std::string>()];
      }
      continue;
    }
    const auto &id = (*message)["id"];
    if (!id.is_number_integer() || !requests.count(id.get<int>())) {
      ADD_FAILURE() << "answer to no request: " << message->dump();
      continue;
    }
    EXPECT_TRUE(answers.emplace(id.get<int>(), *message).second)
        << "second answer: " << message->dump();
  }
  writer.join();

  EXPECT_EQ(answers.size(), requests.size()) << "requests left unanswered";
  size_t refused_as_cancelled = 0;
  std::set<int> renames;
  for (const auto &step : steps) {
    if (step.id && step.message["method"] == "textDocument/rename") {
      renames.insert(*step.id);
    }
  }
  for (const auto &[id, answer] : answers) {
    if (answer.contains("error") && answer["error"]["code"] == -32803) {
      // A rename to a name already taken where a reference stands is refused with a reason.
      EXPECT_TRUE(renames.count(id)) << answer.dump();
      EXPECT_FALSE(answer["error"]["message"].get<std::string>().empty());
    } else if (answer.contains("error")) {
      EXPECT_TRUE(cancelled.count(id)) << answer.dump();
      EXPECT_EQ(answer["error"]["code"], -32800) << answer.dump();
      ++refused_as_cancelled;
    } else {
      EXPECT_TRUE(answer.contains("result")) << answer.dump();
    }
  }
  RecordProperty("cancelled_answers", static_cast<int>(refused_as_cancelled));

  for (const auto &[uri, updates] : updates_per_uri) {
    EXPECT_GE(published[uri], 1) << uri << ": the newest text was not published";
    EXPECT_LE(published[uri], updates) << uri << ": more publications than updates";
  }
  EXPECT_EQ(published.size(), updates_per_uri.size()) << "publication for a document never updated";

  server.request(100000, "shutdown");
  const auto shut = server.response(100000, 30s);
  ASSERT_TRUE(shut);
  EXPECT_TRUE((*shut)["result"].is_null());
  server.notify("exit");
  EXPECT_EQ(server.wait(30s), 0);
  const auto log = server.stderr_text();
  const auto largest = largest_in_flight(log);
  EXPECT_GE(largest, 1u) << "no handler counter in the trace log";
  EXPECT_LE(largest, 4u);
  RecordProperty("largest_in_flight", static_cast<int>(largest));

  // A sample of answers, each recomputed by a fresh server that gets only the updates before
  // it in the stream: every query must see exactly the state left by the updates received
  // before it. The sample takes every fifth non-null answer that was not cancelled.
  size_t compared = 0, candidates = 0;
  for (size_t i = 0; i < steps.size() && compared < 6; ++i) {
    if (!steps[i].id || !answers.count(*steps[i].id) || cancelled.count(*steps[i].id)) {
      continue;
    }
    const auto &answer = answers[*steps[i].id];
    if (answer["result"].is_null() || candidates++ % 5 != 0) {
      continue;
    }
    LspProcess fresh;
    fresh.initialize();
    for (size_t j = 0; j < i; ++j) {
      if (steps[j].updates) {
        fresh.send(steps[j].message);
      }
    }
    fresh.send(steps[i].message);
    const auto again = fresh.response(*steps[i].id, 60s);
    ASSERT_TRUE(again) << steps[i].message.dump();
    // The result id of semantic tokens numbers the answers of one connection, not the state.
    auto without_result_id = [](json result) {
      if (result.is_object()) {
        result.erase("resultId");
      }
      return result;
    };
    EXPECT_EQ(without_result_id((*again)["result"]), without_result_id(answer["result"]))
        << steps[i].message.dump();
    ++compared;
  }
  EXPECT_GE(compared, 3u) << "too few answers to compare";
  RecordProperty("compared_with_fresh_server", static_cast<int>(compared));
}

} // namespace
} // namespace tarvik::testing
