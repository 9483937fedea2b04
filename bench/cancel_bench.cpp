// Cancellation through the protocol: the real server over pipes, on the generated 2,000-file
// workspace (indexed at initialize), answering `workspace/symbol`.
//
//   BM_CancelledOverAnswered   100 requests, each sent in one write with its `$/cancelRequest`
//                              and waited for, against the same 100 requests uncancelled; the
//                              counter `ratio` is cancelled time over answered time (aim: 0.10
//                              or less: a cancelled request costs little more than its round
//                              trip). `cancelled` counts the -32800 answers of the 100.
//
// Both sides run in every iteration against the same server, so a busy machine slows both alike.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "GeneratedWorkspace.h"
#include "support/Url.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The server as a child process, talked to over its standard input and output.
class Server {
public:
  Server() {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      char *argv[] = {const_cast<char *>(TARVIK_EXE), nullptr};
      ::execv(TARVIK_EXE, argv);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Server() {
    ::close(in_);
    ::close(out_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  void write(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const auto n = ::write(in_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        throw std::runtime_error("writing to the server failed");
      }
      done += static_cast<size_t>(n);
    }
  }

  static std::string frame(const json &message) {
    const auto body = message.dump();
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // Reads messages until the response to `id`.
  json response(int id) {
    for (;;) {
      json message = next();
      if (message.contains("id") && message["id"] == id && !message.contains("method")) {
        return message;
      }
    }
  }

private:
  json next() {
    for (;;) {
      const auto end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const auto at = buffer_.find("Content-Length: ");
        const size_t length = std::stoul(buffer_.substr(at + 16, end - at - 16));
        if (buffer_.size() >= end + 4 + length) {
          json message = json::parse(buffer_.substr(end + 4, length));
          buffer_.erase(0, end + 4 + length);
          return message;
        }
      }
      char chunk[65536];
      const auto n = ::read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        throw std::runtime_error("the server closed its output");
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

json request(int id, const std::string &method, const json &params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

constexpr int kRequests = 100;
// A query an editor sends while the user types a name: every symbol of the workspace is looked
// at, about a thousand match.
const json kQuery = {{"query", "p1"}};

void BM_CancelledOverAnswered(benchmark::State &state) {
  const auto &ws = tarvik::bench::workspaces().get(2000);
  Server server;
  server.write(Server::frame(request(0, "initialize",
                                     {{"processId", nullptr},
                                      {"rootUri", tarvik::path_to_file_url(ws.root.string())},
                                      {"capabilities", json::object()}})));
  server.response(0);
  server.write(Server::frame({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", {}}}));
  int id = 1;
  server.write(Server::frame(request(id, "workspace/symbol", kQuery)));
  const json first = server.response(id);
  if (!first.contains("result") || first["result"].size() < 100) {
    state.SkipWithError("workspace/symbol found too little: is the workspace indexed?");
    return;
  }

  double answered_seconds = 0;
  double cancelled_seconds = 0;
  int cancelled = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kRequests; ++i) {
      ++id;
      server.write(Server::frame(request(id, "workspace/symbol", kQuery)));
      if (!server.response(id).contains("result")) {
        state.SkipWithError("an uncancelled request was not answered with a result");
        return;
      }
    }
    const double answered = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (int i = 0; i < kRequests; ++i) {
      ++id;
      server.write(
          Server::frame(request(id, "workspace/symbol", kQuery)) +
          Server::frame(
              {{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", id}}}}));
      const json answer = server.response(id);
      cancelled += answer.contains("error") && answer["error"]["code"] == -32800 ? 1 : 0;
    }
    const double cancelled_time = std::chrono::duration<double>(Clock::now() - start).count();
    answered_seconds += answered;
    cancelled_seconds += cancelled_time;
    state.SetIterationTime(answered + cancelled_time);
  }
  server.write(Server::frame(request(++id, "shutdown", nullptr)));
  server.response(id);
  server.write(Server::frame({{"jsonrpc", "2.0"}, {"method", "exit"}}));

  const auto n = static_cast<double>(state.iterations());
  state.counters["answered_ms"] = answered_seconds / n * 1e3;
  state.counters["cancelled_ms"] = cancelled_seconds / n * 1e3;
  state.counters["ratio"] = cancelled_seconds / answered_seconds;
  state.counters["cancelled"] = cancelled / n;
}

BENCHMARK(BM_CancelledOverAnswered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
