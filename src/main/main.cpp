// tarvik: a language server for q and k. It serves one Language Server Protocol connection on
// standard input and output and writes log records to standard error; TARVIK_LOG filters them
// and TARVIK_LOG_STYLE chooses colour.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

  std::unique_ptr<ThreadPool> pool;
  try {
    // Handlers block on the analysis lock instead of suspending, so every handler in flight
    // needs a thread of its own.
    pool = std::make_unique<ThreadPool>(
        std::max<size_t>(ThreadPool::default_size(), server::Connection::max_in_flight));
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
