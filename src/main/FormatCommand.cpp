// `tarvik format`: the editor's "Format Document" for a tree of files or standard input.
//
// A file is rewritten by writing the new text to a temporary file in the same directory, giving
// it the old file's permissions and renaming it over the old one, so a reader sees either the
// old text or the new one, never a mix. A file whose text would not change is not touched.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "formatter/FormatDocument.h"
#include "main/CommandLine.h"
#include "support/ThreadPool.h"
#include "support/Unicode.h"
#include "support/WriteAll.h"
#include "syntax/Parse.h"

namespace tarvik::cli {
namespace {

struct Options {
  bool check = false;
  bool diff = false;
};

// The formatted text of `text`, or nothing when it is not valid UTF-8 (reason in `error`);
// `left` receives how many statements the formatter left as written.
std::optional<std::string> formatted(const std::string &text, SourceLanguage language,
                                     const FormatSettings &settings, uint64_t &left,
                                     std::string &error) {
  if (!is_valid_utf8(text)) {
    error = "not valid UTF-8; left unchanged";
    return std::nullopt;
  }
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    error = "too large to parse; left unchanged";
    return std::nullopt;
  }
  const TreePtr tree = parse(language, text);
  if (!tree) {
    error = "could not be parsed; left unchanged";
    return std::nullopt;
  }
  FormatReport report;
  const auto edits = format_text(text, tree.get(), settings, &report);
  left = report.statements_left;
  return apply_text_edits(text, edits);
}

// Replaces the file at `path` with `text` through a temporary file beside it, keeping the mode
// bits; answers the reason on failure (and leaves the file as it was).
std::optional<std::string> replace_file(const std::string &path, std::string_view text) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::strerror(errno);
  }
  // A file the user may not write stays as it is, even where the directory would allow the
  // rename; so does a file without any write permission, even for the superuser.
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return "the file is read-only";
  }
  if (::access(path.c_str(), W_OK) != 0) {
    return std::strerror(errno);
  }
  // Renaming over a symbolic link would replace the link; write through to its target instead.
  std::error_code ec;
  const auto target = std::filesystem::canonical(path, ec);
  const std::string real = ec ? path : target.string();
  const auto slash = real.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : real.substr(0, slash);
  const std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
  std::string temporary = directory + "/." + name + ".tarvik-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    return std::strerror(errno);
  }
  const auto fail = [&](int error) -> std::optional<std::string> {
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::strerror(error);
  };
  if (!write_all(fd, text)) {
    return fail(errno);
  }
  if (::fchmod(fd, status.st_mode & 07777) != 0) {
    return fail(errno);
  }
  if (::fsync(fd) != 0) {
    return fail(errno);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::strerror(error);
  }
  if (::rename(temporary.c_str(), real.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::strerror(error);
  }
  return std::nullopt;
}

// What happened to one file.
struct Outcome {
  bool changed = false; // the formatted text differs (and was written, unless only checking)
  std::string diff;
  std::string error; // the file could not be read, formatted or written
  uint64_t left = 0;
};

int format_stdin(const FormatSettings &settings) {
  std::string error;
  const auto text = read_stdin(error);
  if (!text) {
    std::fprintf(stderr, "-: error: %s\n", error.c_str());
    return kTrouble;
  }
  uint64_t left = 0;
  const auto result = formatted(*text, SourceLanguage::q, settings, left, error);
  if (!result) {
    // The input goes back as it came, so an editor or hook piping through loses nothing.
    std::fwrite(text->data(), 1, text->size(), stdout);
    std::fprintf(stderr, "-: error: %s\n", error.c_str());
    return kTrouble;
  }
  if (left > 0) {
    std::fprintf(stderr, "-: note: %llu statements left as written\n",
                 static_cast<unsigned long long>(left));
  }
  std::fwrite(result->data(), 1, result->size(), stdout);
  return kSuccess;
}

} // namespace

int run_format(std::span<char *const> args) {
  Arguments arguments(args, "format", kFormatUsage);
  Options options;
  while (auto option = arguments.next_option()) {
    if (*option == "-h" || *option == "--help") {
      std::fputs(kFormatUsage, stdout);
      return kSuccess;
    }
    if (arguments.has_inline_value()) {
      return arguments.usage_error("option '" + *option + "' takes no value");
    }
    if (*option == "--check") {
      options.check = true;
    } else if (*option == "--diff") {
      options.diff = true;
    } else {
      return arguments.unknown_option(*option);
    }
  }
  std::vector<std::string> paths = arguments.operands();
  const bool from_stdin = std::find(paths.begin(), paths.end(), "-") != paths.end();
  if (from_stdin && paths.size() > 1) {
    return arguments.usage_error("'-' (standard input) cannot be combined with other paths");
  }
  if (from_stdin && (options.check || options.diff)) {
    return arguments.usage_error("--check and --diff work on files, not on standard input");
  }
  if (paths.empty()) {
    paths.emplace_back(".");
  }
  const auto config = load_config(from_stdin ? std::vector<std::string>{} : paths);
  if (!config) {
    return kTrouble;
  }
  const FormatSettings settings = format_settings(*config, 0);
  if (from_stdin) {
    return format_stdin(settings);
  }

  bool trouble = false;
  const auto files = collect_files(paths, *config, trouble);
  const bool write = !options.check && !options.diff;
  std::vector<Outcome> outcomes(files.size());
  {
    ThreadPool pool(ThreadPool::default_size());
    Progress progress("formatting", files.size());
    pool.for_each_index(files.size(), [&](size_t i) {
      Outcome &outcome = outcomes[i];
      const std::string &path = files[i];
      const auto text = read_file(path, outcome.error);
      if (text) {
        const auto language = language_of_path(path);
        const auto result = formatted(*text, language, settings, outcome.left, outcome.error);
        if (result && *result != *text) {
          outcome.changed = true;
          if (options.diff) {
            outcome.diff = unified_diff(*text, *result, path, path);
          }
          if (write) {
            if (auto failure = replace_file(path, *result)) {
              outcome.error = "not written: " + *failure;
            }
          }
        }
      }
      progress.step();
    });
  }

  size_t changed = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const Outcome &outcome = outcomes[i];
    if (outcome.left > 0) {
      std::fprintf(stderr, "%s: note: %llu statements left as written\n", files[i].c_str(),
                   static_cast<unsigned long long>(outcome.left));
    }
    if (!outcome.error.empty()) {
      std::fprintf(stderr, "%s: error: %s\n", files[i].c_str(), outcome.error.c_str());
      trouble = true;
      continue;
    }
    if (!outcome.changed) {
      continue;
    }
    ++changed;
    if (options.diff) {
      std::fwrite(outcome.diff.data(), 1, outcome.diff.size(), stdout);
    } else if (options.check) {
      std::printf("would reformat %s\n", files[i].c_str());
    }
  }
  const char *verb = write ? "reformatted" : "would be reformatted";
  std::fprintf(stderr, "%zu of %zu %s %s\n", changed, files.size(),
               files.size() == 1 ? "file" : "files", verb);
  std::fflush(stdout);
  if (trouble) {
    return kTrouble;
  }
  return !write && changed > 0 ? kFound : kSuccess;
}

} // namespace tarvik::cli
