// Arbitrary bytes from the editor's side of the connection: the base-protocol reader, the
// JSON-RPC dispatch and the real handlers behind them. Every input runs on a fresh connection
// that has answered `initialize` and has one q document open, so requests reach the analysis.
//
// The first byte chooses how the rest is fed:
//   bit 0 clear: the bytes go to the reader unchanged (headers, lengths and bodies are fuzzed);
//   bit 0 set:   the bytes are split at line feeds and each line is framed as one body (JSON has
//                no raw line feeds inside strings, so nothing expressible is lost). Then every
//                line that is a well-formed request must be answered exactly once, and no
//                answer may carry an id that no request had.
//   bits 1-4:    the size of the chunks the reader is given, 1 byte to 32 KB.
// In both modes every message we send must be framed correctly and carry valid JSON.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/Connection.h"
#include "server/Framing.h"
#include "server/Outgoing.h"
#include "server/Server.h"
#include "support/Log.h"
#include "support/ThreadPool.h"

namespace {

using tarvik::server::json;

[[noreturn]] void fail(const std::string &what, std::string_view output) {
  std::fprintf(stderr, "%s\n--- output\n%.*s\n", what.c_str(),
               static_cast<int>(std::min<size_t>(output.size(), 4096)), output.data());
  std::abort();
}

std::string framed(const json &message) { return tarvik::server::frame(message.dump()); }

constexpr std::string_view document_text = "/ statistics helpers\n"
                                           "mean:{[x] sum[x]%count x}\n"
                                           "dev:{[x;y] sqrt mean (x-y) xexp 2}\n"
                                           "t:([] sym:`a`b`c; px:1.5 2.5 3.5)\n"
                                           "r:select avg px by sym from t where px>1\n"
                                           "show dev[1 2 3;mean 1 2 3]\n";

// The messages every input starts with: initialize, then (once it is answered) initialized and
// the opening of one document.
std::string after_initialize() {
  return framed({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}}) +
         framed({{"jsonrpc", "2.0"},
                 {"method", "textDocument/didOpen"},
                 {"params",
                  {{"textDocument",
                    {{"uri", "file:///fuzz/a.q"},
                     {"languageId", "q"},
                     {"version", 1},
                     {"text", document_text}}}}}});
}

// Levels of arrays and objects in `value` (an object holding a number is 1 level deep). Brackets
// inside strings are no levels.
size_t depth_of(const json &value) {
  size_t deepest = 0;
  std::vector<std::pair<const json *, size_t>> stack{{&value, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (!node->is_structured()) {
      continue;
    }
    deepest = std::max(deepest, depth);
    for (const auto &child : *node) {
      stack.emplace_back(&child, depth + 1);
    }
  }
  return deepest;
}

// The id a message must be answered with, as JSON text: every object carrying a string or
// integer id is answered exactly once (with a result or an error), unless it is itself a
// response. Bodies nested deeper than 512 levels are refused as a whole, so they are left out.
std::optional<std::string> answerable_id(std::string_view line, bool &is_exit) {
  const json message = json::parse(line, nullptr, false);
  if (message.is_discarded() || !message.is_object() || depth_of(message) > 512) {
    return std::nullopt;
  }
  const auto version = message.find("jsonrpc");
  const bool v2 = version != message.end() && *version == "2.0";
  const auto method = message.find("method");
  const auto id = message.find("id");
  if (id == message.end()) {
    is_exit = v2 && method != message.end() && *method == "exit";
    return std::nullopt;
  }
  const bool is_response =
      v2 && method == message.end() && (message.contains("result") || message.contains("error"));
  if (!is_response && (id->is_string() || id->is_number_integer())) {
    return id->dump();
  }
  return std::nullopt;
}

// Splits the output into message bodies, failing on anything that is not framed correctly.
std::vector<json> read_output(const std::string &output) {
  std::vector<json> messages;
  size_t at = 0;
  static constexpr std::string_view header = "Content-Length: ";
  while (at < output.size()) {
    if (output.compare(at, header.size(), header) != 0) {
      fail("output message without a Content-Length header", output);
    }
    const size_t end = output.find("\r\n\r\n", at);
    if (end == std::string::npos) {
      fail("output header not ended by an empty line", output);
    }
    const size_t length = std::stoul(output.substr(at + header.size(), end - at));
    if (end + 4 + length > output.size()) {
      fail("output body shorter than its Content-Length", output);
    }
    auto body = json::parse(output.substr(end + 4, length), nullptr, false);
    if (body.is_discarded() || !body.is_object() || body.value("jsonrpc", "") != "2.0") {
      fail("output body is not a JSON-RPC 2.0 object", output);
    }
    messages.push_back(std::move(body));
    at = end + 4 + length;
  }
  return messages;
}

tarvik::ThreadPool &pool() {
  static tarvik::ThreadPool workers(4);
  return workers;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  tarvik::log::Filter quiet;
  quiet.default_level = tarvik::log::Level::off;
  tarvik::log::init(quiet, tarvik::log::Style::never);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace tarvik::server;
  if (size == 0) {
    return 0;
  }
  const uint8_t control = data[0];
  const bool split_lines = (control & 1) != 0;
  const size_t chunk = size_t{1} << ((control >> 1) & 15);
  const std::string_view input(reinterpret_cast<const char *>(data + 1), size - 1);

  // What the dispatch must answer, and the bytes the reader gets after the fixed start.
  std::map<std::string, int> expected;
  std::string stream;
  if (split_lines) {
    bool exited = false;
    size_t start = 0;
    while (start <= input.size() && !exited) {
      size_t end = input.find('\n', start);
      if (end == std::string_view::npos) {
        end = input.size();
      }
      const auto line = input.substr(start, end - start);
      stream += frame(line);
      if (auto id = answerable_id(line, exited)) {
        ++expected[*id];
      }
      start = end + 1;
    }
  } else {
    stream = input;
  }

  std::mutex mutex;
  std::condition_variable written;
  std::string output;
  auto outgoing = std::make_shared<Outgoing>([&](std::string_view bytes) {
    {
      std::lock_guard lock(mutex);
      output.append(bytes);
    }
    written.notify_all();
    return true;
  });
  Connection connection(outgoing, pool());
  register_handlers(connection, std::make_shared<Server>(ClientHandle(outgoing)));

  const std::string init = framed({{"jsonrpc", "2.0"},
                                   {"id", "fuzz-initialize"},
                                   {"method", "initialize"},
                                   {"params", {{"rootUri", nullptr}, {"capabilities", {}}}}});
  const std::string rest = after_initialize() + stream;
  int phase = 0;
  size_t offset = 0;
  MessageReader reader([&](char *buffer, size_t room) -> std::ptrdiff_t {
    if (phase == 0) {
      phase = 1;
      std::copy(init.begin(), init.end(), buffer); // the reader asks for 64 KB at a time
      return static_cast<std::ptrdiff_t>(init.size());
    }
    if (phase == 1) {
      // An editor waits for the answer to initialize before it sends anything else.
      phase = 2;
      std::unique_lock lock(mutex);
      // Once the answer is written the state is initialised for every later message.
      if (!written.wait_for(lock, std::chrono::seconds(10), [&] {
            return output.find("\"id\":\"fuzz-initialize\"") != std::string::npos;
          })) {
        fail("initialize was not answered", output);
      }
    }
    const size_t n = std::min({room, chunk, rest.size() - offset});
    std::copy_n(rest.data() + offset, n, buffer);
    offset += n;
    return static_cast<std::ptrdiff_t>(n);
  });
  connection.serve(reader);

  std::lock_guard lock(mutex);
  std::map<std::string, int> answered;
  for (const auto &message : read_output(output)) {
    if (message.contains("id") && !message.contains("method") && !message["id"].is_null()) {
      ++answered[message["id"].dump()];
    }
  }
  const std::string initialize_id = "\"fuzz-initialize\"";
  if (answered[initialize_id] < 1) {
    fail("initialize not answered", output);
  }
  if (split_lines) {
    ++expected[initialize_id];
    for (const auto &[id, count] : answered) {
      const auto found = expected.find(id);
      const int want = found == expected.end() ? 0 : found->second;
      if (count != want) {
        fail("request " + id + " answered " + std::to_string(count) + " times, expected " +
                 std::to_string(want),
             output);
      }
    }
    for (const auto &[id, count] : expected) {
      if (answered[id] != count) {
        fail("request " + id + " not answered", output);
      }
    }
  }
  return 0;
}
