// One-time analysis of every q and k file below the workspace root.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "analyzer/Analyzer.h"
#include "support/Glob.h"
#include "support/Log.h"
#include "support/Url.h"
#include "syntax/SourceCode.h"

namespace tarvik {
namespace {

constexpr std::string_view log_target = "tarvik::analyzer";

// Reads the whole file as UTF-8 text; on failure returns false with the reason in `error`.
bool read_utf8_file(const std::string &path, std::string &text, std::string &error) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  text.clear();
  char buffer[1 << 16];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, n);
  }
  bool failed = std::ferror(file) != 0;
  int saved = errno;
  std::fclose(file);
  if (failed) {
    error = std::strerror(saved);
    return false;
  }
  if (!is_valid_utf8(text)) {
    error = "stream did not contain valid UTF-8";
    return false;
  }
  return true;
}

} // namespace

SourceLanguage language_of_path(const std::string &path) {
  return std::filesystem::path(path).extension() == ".k" ? SourceLanguage::k : SourceLanguage::q;
}

std::vector<std::string> Analyzer::workspace_files(const std::filesystem::path &root) const {
  std::vector<GlobPattern> excludes;
  for (const auto &pattern : kWorkspaceExcludeGlobs) {
    if (auto glob = GlobPattern::compile(pattern)) {
      excludes.push_back(std::move(*glob));
    }
  }
  std::vector<std::string> files;
  const auto keep = [&](const std::string &path) {
    for (const auto &exclude : excludes) {
      if (exclude.matches(path)) {
        return;
      }
    }
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    if (!ec && project_config_.excludes(absolute.lexically_normal())) {
      return;
    }
    files.push_back(path);
  };
  std::error_code ec;
  if (std::filesystem::is_regular_file(root, ec)) {
    keep(root.string());
    return files;
  }
  // The root is taken literally (a directory name may hold glob characters); the inclusion
  // patterns are matched below it, the exclusion patterns against the whole path.
  for (const auto &pattern : kWorkspaceIncludeGlobs) {
    if (auto glob = GlobPattern::compile(pattern)) {
      walk_glob(root, *glob, keep);
    }
  }
  return files;
}

void Analyzer::index_workspace() {
  if (!root_uri_) {
    return;
  }
  auto root = file_url_to_path(*root_uri_);
  if (!root || !root->starts_with('/')) {
    return;
  }
  std::error_code ec;
  if (!std::filesystem::exists(*root, ec)) {
    return;
  }
  log::info(log_target, "analyzing workspace at {}", *root);
  for (const auto &path : workspace_files(*root)) {
    std::string text;
    std::string error;
    if (!read_utf8_file(path, text, error)) {
      log::warn(log_target, "Failed to read {}: {}", path, error);
      continue;
    }
    analyze(path_to_file_url(path), language_of_path(path), std::move(text));
  }
}

} // namespace tarvik
