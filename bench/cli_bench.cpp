// The command line on the generated 2,000-file workspace, in wall time, against indexing the
// same files on one thread in the same process and run:
//
//   BM_CheckOverIndex     `tarvik check` (a whole process: start, discovery, reading, parallel
//                         analysis, output) over `index_workspace` on one thread; the counter
//                         `ratio` is check time over index time (aim: 0.7 or less on 2 cores)
//   BM_FormatCheckOverIndex  `tarvik format --check` over the same baseline
//
// Both sides run in every iteration, so a busy machine slows both alike. The CPU time of both
// sides is reported too (`command_cpu_ms`: user and system time of the child process;
// `index_cpu_ms`: the indexing thread's), so on a machine busy with other work, where a second
// core is not really free and the wall ratio says little, the cost of the command's parallel
// work can still be compared with the single-threaded index.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>

#include "GeneratedWorkspace.h"
#include "analyzer/Analyzer.h"
#include "support/ThreadPool.h"
#include "support/Url.h"

extern char **environ;

namespace {

using tarvik::bench::workspaces;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = -1; // negative when the run failed
  double cpu = 0;
};

// One single-threaded index of the workspace.
Timing index_once(const tarvik::bench::Workspace &ws) {
  auto analyzer = std::make_unique<tarvik::Analyzer>();
  analyzer->set_root_uri(tarvik::path_to_file_url(ws.root.string()));
  const auto start = Clock::now();
  const double cpu_start = thread_cpu_seconds();
  analyzer->index_workspace();
  Timing timing{seconds_since(start), thread_cpu_seconds() - cpu_start};
  if (analyzer->workspace().documents.size() != ws.files.size()) {
    timing.wall = -1;
  }
  return timing;
}

// One run of the executable with `args`, its output discarded; failed when it could not run or
// exited with a status above 1 (1 only means it found something).
Timing run_once(const std::vector<std::string> &args) {
  std::vector<char *> argv{const_cast<char *>(TARVIK_EXE)};
  for (const auto &arg : args) {
    argv.push_back(const_cast<char *>(arg.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, TARVIK_EXE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return {};
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    return {};
  }
  const auto seconds = [](const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return {seconds_since(start), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

void over_index(benchmark::State &state, const std::vector<std::string> &args) {
  const auto &ws = workspaces().get(2000);
  Timing command{0, 0};
  Timing index{0, 0};
  for (auto _ : state) {
    const Timing indexed = index_once(ws);
    const Timing ran = run_once(args);
    if (indexed.wall < 0 || ran.wall < 0) {
      state.SkipWithError("the index or the command failed");
      return;
    }
    index.wall += indexed.wall;
    index.cpu += indexed.cpu;
    command.wall += ran.wall;
    command.cpu += ran.cpu;
    state.SetIterationTime(indexed.wall + ran.wall);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["command_ms"] = command.wall / n * 1e3;
  state.counters["index_ms"] = index.wall / n * 1e3;
  state.counters["ratio"] = command.wall / index.wall;
  state.counters["command_cpu_ms"] = command.cpu / n * 1e3;
  state.counters["index_cpu_ms"] = index.cpu / n * 1e3;
  state.counters["cores"] = static_cast<double>(tarvik::ThreadPool::default_size());
}

void BM_CheckOverIndex(benchmark::State &state) {
  over_index(state, {"check", workspaces().get(2000).root.string()});
}

void BM_FormatCheckOverIndex(benchmark::State &state) {
  over_index(state, {"format", "--check", workspaces().get(2000).root.string()});
}

BENCHMARK(BM_CheckOverIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FormatCheckOverIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
