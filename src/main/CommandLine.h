// The command line of tarvik: `tarvik` alone (or with `--stdio`) serves the Language Server
// Protocol; `tarvik check`, `tarvik format` and `tarvik parse` work on files and exit.
//
// Exit status of the commands: 0 when all is well, 1 when the command found what it looks for
// (a diagnostic at the failing level, a file that would change, a syntax error), 2 on a usage
// error or input that cannot be read.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/ProjectConfig.h"

namespace tarvik::cli {

enum Exit : int { kSuccess = 0, kFound = 1, kTrouble = 2 };

// The usage texts printed by --help.
extern const char *const kMainUsage;
extern const char *const kCheckUsage;
extern const char *const kFormatUsage;
extern const char *const kParseUsage;

// The version line printed by --version.
std::string version_line();

// The arguments of one command, split into options and operands. Options are written
// `--name value`, `--name=value` or `--flag`; `--` ends the options; a lone `-` is an operand.
class Arguments {
public:
  Arguments(std::span<char *const> args, std::string_view command, const char *usage);

  // The next option's name ("--check"), or nothing once the options are done; operands met on
  // the way are kept.
  std::optional<std::string> next_option();
  // The value of the option just returned; prints a usage error and answers nothing when it has
  // none.
  std::optional<std::string> value();
  // Prints "tarvik COMMAND: MESSAGE" and the command's usage to standard error, and answers the
  // usage exit status.
  int usage_error(std::string_view message) const;
  int unknown_option(std::string_view option) const {
    return usage_error("unknown option '" + std::string(option) + "'");
  }
  // Whether the option just returned carried a value (`--flag=x` for a flag is an error).
  bool has_inline_value() const { return inline_value_.has_value(); }

  const std::vector<std::string> &operands() const { return operands_; }

private:
  std::span<char *const> args_;
  std::string command_;
  const char *usage_;
  size_t next_ = 0;
  bool options_done_ = false;
  std::optional<std::string> inline_value_;
  std::vector<std::string> operands_;
};

// The project configuration for a run over `paths`: the tarvik.toml found from the first path's
// directory upwards (the working directory when there is no path). Warnings go to standard
// error; a malformed file is reported there and answers nothing.
std::optional<ProjectConfig> load_config(const std::vector<std::string> &paths);

// The files under `paths` (directories are searched with the workspace rules and the
// configuration's exclusions, a file is taken as named unless excluded), sorted and without
// duplicates, written as they are reached from the paths given ("./" dropped). A path that does
// not exist is reported on standard error and sets `missing`.
std::vector<std::string> collect_files(const std::vector<std::string> &paths,
                                       const ProjectConfig &config, bool &missing);

// A whole file's bytes; on failure answers nothing and leaves the reason in `error`.
std::optional<std::string> read_file(const std::string &path, std::string &error);
// All of standard input.
std::optional<std::string> read_stdin(std::string &error);

// A "files done / total" line on standard error while a long run works, only when standard
// error is a terminal and only after the first second. Safe to step from many threads.
class Progress {
public:
  Progress(std::string label, size_t total);
  ~Progress(); // clears the line
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;
  void step();

private:
  struct State;
  std::unique_ptr<State> state_;
};

// A unified diff of two texts by lines, with three lines of context, headed by `from_name` and
// `to_name`; empty when the texts are equal.
std::string unified_diff(std::string_view before, std::string_view after,
                         std::string_view from_name, std::string_view to_name);

// The commands; `args` are the words after the command name.
int run_check(std::span<char *const> args);
int run_format(std::span<char *const> args);
int run_parse(std::span<char *const> args);

} // namespace tarvik::cli
