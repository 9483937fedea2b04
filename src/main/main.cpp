// tarvik: a language server for q and k. Without arguments (or with `--stdio`) it serves one
// Language Server Protocol connection on standard input and output and writes log records to
// standard error; TARVIK_LOG filters them and TARVIK_LOG_STYLE chooses colour. With a command
// (check, format, parse) it works on files and exits; see main/CommandLine.h.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "main/CommandLine.h"
#include "server/Connection.h"
#include "server/Framing.h"
#include "server/Outgoing.h"
#include "server/Server.h"
#include "support/Log.h"
#include "support/ThreadPool.h"

namespace {

int serve() {
  using namespace tarvik;
  // A closed standard output shows up as a failed write, which is logged, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);

  // Test hook: TARVIK_TEST_FAIL_WORKER=N makes starting worker N fail the way it does when the
  // system has no threads left, so tests can reach the start-up failure.
  ThreadPool::StartHook fail_worker;
  if (const char *n = std::getenv("TARVIK_TEST_FAIL_WORKER"); n != nullptr && *n != '\0') {
    fail_worker = [at = std::strtoul(n, nullptr, 10)](size_t index) {
      if (index == at) {
        throw std::system_error(EAGAIN, std::generic_category(), "thread start refused for a test");
      }
    };
  }
  std::unique_ptr<ThreadPool> pool;
  try {
    // Handlers block on the analysis lock instead of suspending, so every handler in flight
    // needs a thread of its own.
    pool = std::make_unique<ThreadPool>(
        std::max<size_t>(ThreadPool::default_size(), server::Connection::max_in_flight),
        fail_worker);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    return EXIT_FAILURE;
  }

  log::info("tarvik", "starting tarvik");
  auto outgoing = std::make_shared<server::Outgoing>(server::fd_sink(STDOUT_FILENO));
  server::Connection connection(outgoing, *pool);
  auto state = std::make_shared<server::Server>(server::ClientHandle(outgoing));
  server::register_handlers(connection, state);

  server::MessageReader reader([](char *buffer, size_t size) -> std::ptrdiff_t {
    for (;;) {
      const auto n = ::read(STDIN_FILENO, buffer, size);
      if (n >= 0 || errno != EINTR) {
        return n;
      }
    }
  });
  connection.serve(reader);
  return 0;
}

// True when `args` only say how the editor talks to the server: the flags LSP clients pass to a
// server they start (--stdio, --clientProcessId=PID or --clientProcessId PID). The server
// always serves standard input and output and needs no process id, so they change nothing.
bool serves_the_protocol(std::span<char *const> args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--stdio" || arg.starts_with("--clientProcessId=")) {
      continue;
    }
    if (arg == "--clientProcessId" && i + 1 < args.size()) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  using namespace tarvik;
  log::init_from_env();
  const std::span<char *const> args(argv + 1, argc > 1 ? static_cast<size_t>(argc - 1) : 0);
  if (serves_the_protocol(args)) {
    return serve();
  }
  const std::string_view first = args[0];
  const auto rest = args.subspan(1);
  try {
    if (first == "check") {
      return cli::run_check(rest);
    }
    if (first == "format") {
      return cli::run_format(rest);
    }
    if (first == "parse") {
      return cli::run_parse(rest);
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tarvik %.*s: error: %s\n", static_cast<int>(first.size()), first.data(),
                 e.what());
    return cli::kTrouble;
  }
  if (first == "-h" || first == "--help" || first == "help") {
    std::fputs(cli::kMainUsage, stdout);
    return cli::kSuccess;
  }
  if (first == "-V" || first == "--version") {
    std::printf("%s\n", cli::version_line().c_str());
    return cli::kSuccess;
  }
  const std::string what = first.starts_with('-') ? "unknown option" : "unknown command";
  std::fprintf(stderr, "tarvik: %s '%.*s'\n\n%s", what.c_str(), static_cast<int>(first.size()),
               first.data(), cli::kMainUsage);
  return cli::kTrouble;
}
