// The project configuration file, `tarvik.toml`: the one place that reads it, for the command
// line and the server alike.
//
//   [workspace]
//   exclude = ["build", "vendor/**", "**/generated/*.q"]   # relative to the file's directory
//
//   [lint]
//   globals = [".p.*", "pykw"]     # names (and "prefix.*" namespaces) that count as defined
//
//   [format]
//   namespaces = false             # also format the statements of `\d .ns` blocks
//   max-width = 100                # line width the layout keeps to
//   indent-width = 2               # spaces per level when the editor sends no tab size
//
//   [editor]
//   inlay-hints-parameters = true  # parameter names before the arguments of calls
//   inlay-hints-implicit = true    # the implicit parameters of a lambda without a list
//
// Unknown tables and keys are reported as warnings and otherwise ignored; a file that is not
// valid TOML, or whose known keys hold values of the wrong type, is an error with its line and
// reason, and then none of its settings apply.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Glob.h"

namespace tarvik {

inline constexpr std::string_view kProjectConfigName = "tarvik.toml";

struct ProjectConfig {
  // The file the settings come from; empty for the defaults.
  std::filesystem::path file;

  // [workspace] exclude, as written and compiled. Patterns are relative to the directory of
  // the file; a pattern that matches a directory excludes everything below it.
  std::vector<std::string> workspace_exclude;
  std::vector<GlobPattern> exclude_patterns;

  // [lint] globals, as written.
  std::vector<std::string> lint_globals;

  // [format]
  bool format_namespaces = false;
  std::optional<uint32_t> format_max_width;
  std::optional<uint32_t> format_indent_width;

  // [editor]
  bool inlay_hints_parameters = true;
  bool inlay_hints_implicit = true;

  // The directory the exclusion patterns are relative to.
  std::filesystem::path root() const { return file.parent_path(); }

  // True when `path` (absolute and lexically normal) lies below root() and it or one of its
  // directories below root() matches an exclusion pattern.
  bool excludes(const std::filesystem::path &path) const;
};

// A problem found in the file, at a 1-based line (0 when no line applies).
struct ConfigProblem {
  uint32_t line = 0;
  std::string reason;

  // "line 3: reason", or just the reason without a line.
  std::string describe() const;
};

struct ProjectConfigResult {
  // The settings read; the defaults (with `file` set) when there is an error.
  ProjectConfig config;
  std::vector<ConfigProblem> warnings;
  std::optional<ConfigProblem> error;
};

// Reads configuration text; `file` is recorded as the configuration's origin.
ProjectConfigResult parse_project_config(std::string_view text, const std::filesystem::path &file);

// Reads the file; an unreadable file is an error without a line.
ProjectConfigResult read_project_config(const std::filesystem::path &file);

// The `tarvik.toml` in the directory `start` (or in the directory holding `start`, when it is
// not a directory) or in the nearest of its parents; absent when there is none.
std::optional<std::filesystem::path> find_project_config(const std::filesystem::path &start);

} // namespace tarvik
