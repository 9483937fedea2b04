// tarvik: a language server for q and k. It serves one Language Server Protocol connection on
// standard input and output and writes log records to standard error; TARVIK_LOG filters them
// and TARVIK_LOG_STYLE chooses colour.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "server/Connection.h"
#include "server/Framing.h"
#include "server/Outgoing.h"
#include "server/Server.h"
#include "support/Log.h"
#include "support/ThreadPool.h"

int main() {
  using namespace tarvik;
  log::init_from_env();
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
