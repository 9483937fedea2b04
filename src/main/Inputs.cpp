// What the commands read: the project configuration, the files under the given paths, and the
// bytes of a file or of standard input.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "analyzer/Analyzer.h"
#include "main/CommandLine.h"

namespace tarvik::cli {
namespace {

// A path as the user wrote it, without trailing slashes ("dir/" and "dir" walk alike).
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// The bytes behind a stream that is already open.
std::optional<std::string> read_all(int fd, std::string &error) {
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return content;
    } else if (errno != EINTR) {
      error = std::strerror(errno);
      return std::nullopt;
    }
  }
}

} // namespace

std::optional<ProjectConfig> load_config(const std::vector<std::string> &paths) {
  const std::filesystem::path start = paths.empty() || paths.front() == "-"
                                          ? std::filesystem::path(".")
                                          : std::filesystem::path(paths.front());
  const auto file = find_project_config(start);
  if (!file) {
    return ProjectConfig{};
  }
  auto result = read_project_config(*file);
  for (const auto &warning : result.warnings) {
    std::fprintf(stderr, "%s: warning: %s\n", file->c_str(), warning.describe().c_str());
  }
  if (result.error) {
    std::fprintf(stderr, "%s: error: %s\n", file->c_str(), result.error->describe().c_str());
    return std::nullopt;
  }
  return std::move(result.config);
}

std::vector<std::string> collect_files(const std::vector<std::string> &paths,
                                       const ProjectConfig &config, bool &missing) {
  // The analyzer knows the workspace rules; it is only asked for the file list here.
  Analyzer rules;
  rules.set_project_config(config);
  std::vector<std::string> files;
  for (const auto &given : paths) {
    const std::string path = without_trailing_slashes(given);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      std::fprintf(stderr, "%s: error: %s\n", path.c_str(),
                   ec ? ec.message().c_str() : "No such file or directory");
      missing = true;
      continue;
    }
    for (auto &file : rules.workspace_files(path)) {
      std::string_view shown = file;
      while (shown.starts_with("./")) {
        shown.remove_prefix(2);
      }
      files.emplace_back(shown);
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

std::optional<std::string> read_file(const std::string &path, std::string &error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  auto content = read_all(fd, error);
  ::close(fd);
  return content;
}

std::optional<std::string> read_stdin(std::string &error) { return read_all(STDIN_FILENO, error); }

} // namespace tarvik::cli
