/*
 * Turns the text of a project configuration file into a ProjectConfig in stages. A character scan
 * first rejects over-deep nesting before the TOML reader sees the text, and the reader's
 * exceptions become a ConfigProblem with a line and a shortened reason. A Reader then walks the
 * known tables in sorted key order, keeping the first error and every warning. When an error was
 * recorded, the settings are reset to defaults with `file` kept. read_project_config supplies the
 * bytes, find_project_config locates the file upward from a start path, and excludes matches path
 * prefixes against the compiled patterns.
 */
#include "support/ProjectConfig.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <toml.hpp>

namespace tarvik {
namespace {

// The TOML reader recurses once per level of nested arrays, inline tables and dotted key parts,
// so a hostile file could exhaust the stack; real configuration files nest a few levels.
constexpr uint32_t kMaxNesting = 64;

// Finds the first place where brackets or dotted keys nest deeper than kMaxNesting, skipping
// strings and comments. Returns its 1-based line, or 0 when there is none.
uint32_t find_excess_nesting(std::string_view text) {
  // `depth` counts open brackets and braces; `dots` counts dots in one dotted key. For `a.b.c =
  // [[1]]`, dots reaches 2 before `=` resets it, and depth reaches 2 inside the value.
  uint32_t line = 1;
  uint32_t depth = 0;
  uint32_t dots = 0; // dots since the last bracket, comma, equals sign or line end
  size_t i = 0;
  // substr clamps at the end of the text, so near the end a token simply fails to match.
  const auto starts = [&](std::string_view token) { return text.substr(i, token.size()) == token; };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      dots = 0;
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') {
        ++i;
      }
    } else if (c == '"' || c == '\'') {
      // A triple quote opens a multi-line string, whose closing delimiter is the same three
      // characters. Otherwise the single quote character is the delimiter.
      const std::string_view quote =
          starts(c == '"' ? "\"\"\"" : "'''") ? text.substr(i, 3) : text.substr(i, 1);
      const bool multiline = quote.size() == 3;
      i += quote.size();
      // Only double-quoted strings have escapes. Skipping the character after a backslash keeps
      // `\"` from ending the string. A backslash before a newline is not skipped, so the newline
      // is still counted.
      while (i < text.size() && !starts(quote)) {
        if (text[i] == '\n') {
          if (!multiline) {
            break; // an unterminated string; the reader reports it
          }
          ++line;
        } else if (text[i] == '\\' && c == '"' && i + 1 < text.size() && text[i + 1] != '\n') {
          ++i;
        }
        ++i;
      }
      // The closing delimiter is stepped over only when the loop found it. An unterminated
      // single-line string stops on its newline, which the next iteration counts.
      if (i < text.size() && text[i] != '\n') {
        i += quote.size();
      }
    } else {
      if (c == '[' || c == '{') {
        ++depth;
        dots = 0;
      } else if (c == ']' || c == '}') {
        // Clamping at zero keeps a stray closing bracket from wrapping the unsigned depth.
        depth = depth > 0 ? depth - 1 : 0;
        dots = 0;
      } else if (c == ',' || c == '=') {
        dots = 0;
      } else if (c == '.') {
        ++dots;
      }
      // The check runs after each counted character, so the line reported is the one where the
      // limit is first passed.
      if (depth > kMaxNesting || dots > kMaxNesting) {
        return line;
      }
      ++i;
    }
  }
  return 0;
}

// The first line of a reader message without its "[error]" tag and the name of the reader
// function that raised it: "[error] toml::parse_array: missing array separator" gives
// "missing array separator".
std::string reason_of(std::string_view what) {
  // Only the first line of the message is used.
  what = what.substr(0, what.find('\n'));
  if (what.starts_with("[error] ")) {
    what.remove_prefix(8);
  }
  const auto colon = what.find(": ");
  if (colon != std::string_view::npos) {
    const auto head = what.substr(0, colon);
    // The head is stripped only when it looks like a qualified name. In `missing value: got x` the
    // head holds a space, so the whole text is kept.
    const bool is_function_name =
        !head.empty() && std::all_of(head.begin(), head.end(), [](char ch) {
          return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '_' || ch == ':';
        });
    if (is_function_name) {
      what.remove_prefix(colon + 2);
    }
  }
  return std::string(what);
}

uint32_t line_of(const toml::value &value) {
  return static_cast<uint32_t>(value.location().line());
}

// A settings reader keeps the first error: later ones are often caused by it.
struct Reader {
  ProjectConfigResult &result;

  // Only the first failure is stored; later ones are dropped.
  void fail(const toml::value &at, std::string reason) {
    if (!result.error) {
      result.error = ConfigProblem{line_of(at), std::move(reason)};
    }
  }
  void warn(const toml::value &at, std::string reason) {
    result.warnings.push_back(ConfigProblem{line_of(at), std::move(reason)});
  }

  // Keys of a table in a stable order (the reader's table is unordered).
  static std::vector<std::string> keys_of(const toml::table &table) {
    std::vector<std::string> keys;
    keys.reserve(table.size());
    for (const auto &[key, value] : table) {
      keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // One non-string item rejects the whole list at that item's line. An empty array is accepted as
  // an empty list.
  std::optional<std::vector<std::string>> strings(const toml::value &value,
                                                  const std::string &name) {
    if (!value.is_array()) {
      fail(value, "`" + name + "` must be an array of strings");
      return std::nullopt;
    }
    std::vector<std::string> out;
    for (const auto &item : value.as_array()) {
      if (!item.is_string()) {
        fail(item, "`" + name + "` must be an array of strings");
        return std::nullopt;
      }
      out.push_back(item.as_string().str);
    }
    return out;
  }

  // Bounds are inclusive. A `format.max-width` of 1001 fails with "`format.max-width` must be an
  // integer from 20 to 1000".
  std::optional<uint32_t> integer(const toml::value &value, const std::string &name, int64_t low,
                                  int64_t high) {
    if (!value.is_integer() || value.as_integer() < low || value.as_integer() > high) {
      fail(value, "`" + name + "` must be an integer from " + std::to_string(low) + " to " +
                      std::to_string(high));
      return std::nullopt;
    }
    return static_cast<uint32_t>(value.as_integer());
  }

  // On a wrong type `out` keeps its previous value.
  void boolean(const toml::value &value, const std::string &name, bool &out) {
    if (!value.is_boolean()) {
      fail(value, "`" + name + "` must be true or false");
    } else {
      out = value.as_boolean();
    }
  }

  // Each pattern is made relative: leading `./` and `/` are stripped repeatedly, then trailing
  // slashes, so `./build/` becomes `build`. A pattern left empty, such as `/`, or one that fails
  // to compile only warns, and the other patterns still apply. The written and compiled lists grow
  // together, so their indices correspond.
  void exclude_patterns(const toml::value &value, std::vector<std::string> patterns) {
    auto &config = result.config;
    for (auto &pattern : patterns) {
      std::string_view relative = pattern;
      while (relative.starts_with("./")) {
        relative.remove_prefix(2);
      }
      while (relative.starts_with('/')) {
        relative.remove_prefix(1);
      }
      while (relative.size() > 1 && relative.ends_with('/')) {
        relative.remove_suffix(1);
      }
      auto glob = GlobPattern::compile(relative);
      if (!glob || relative.empty()) {
        warn(value, "invalid pattern `" + pattern + "` in `workspace.exclude` is ignored");
        continue;
      }
      config.exclude_patterns.push_back(std::move(*glob));
      config.workspace_exclude.push_back(std::move(pattern));
    }
  }

  // A non-table value such as `workspace = 1` is an error. Each key is dispatched on its full
  // dotted name, which also appears in messages.
  void read_table(const std::string &table_name, const toml::value &table) {
    auto &config = result.config;
    if (!table.is_table()) {
      fail(table, "`" + table_name + "` must be a table");
      return;
    }
    for (const auto &key : keys_of(table.as_table())) {
      const auto &value = table.as_table().at(key);
      std::string name = table_name;
      name += '.';
      name += key;
      if (name == "workspace.exclude") {
        if (auto patterns = strings(value, name)) {
          exclude_patterns(value, std::move(*patterns));
        }
      } else if (name == "lint.globals") {
        if (auto globals = strings(value, name)) {
          config.lint_globals = std::move(*globals);
        }
      } else if (name == "format.namespaces") {
        boolean(value, name, config.format_namespaces);
      } else if (name == "editor.inlay-hints-parameters") {
        boolean(value, name, config.inlay_hints_parameters);
      } else if (name == "editor.inlay-hints-implicit") {
        boolean(value, name, config.inlay_hints_implicit);
      } else if (name == "format.max-width") {
        // A failed check stores nullopt, leaving the setting unset.
        config.format_max_width = integer(value, name, 20, 1000);
      } else if (name == "format.indent-width") {
        config.format_indent_width = integer(value, name, 1, 16);
      } else {
        warn(value, "unknown key `" + name + "`");
      }
    }
  }
};

} // namespace

std::string ConfigProblem::describe() const {
  return line == 0 ? reason : "line " + std::to_string(line) + ": " + reason;
}

// With no patterns or no file (the defaults) nothing is excluded.
bool ProjectConfig::excludes(const std::filesystem::path &path) const {
  if (exclude_patterns.empty() || file.empty()) {
    return false;
  }
  const auto relative = path.lexically_relative(root());
  // A path outside root() gives a relative form starting with `..`, and the same path gives an
  // empty one; neither is excluded.
  if (relative.empty() || *relative.begin() == "..") {
    return false;
  }
  std::string prefix;
  // Prefixes grow one component at a time, joined with `/`. For `src/gen/a.q` the patterns are
  // tried on `src`, `src/gen` and `src/gen/a.q`, so a pattern matching a directory excludes
  // everything below it.
  for (const auto &component : relative) {
    if (!prefix.empty()) {
      prefix += '/';
    }
    prefix += component.string();
    for (const auto &pattern : exclude_patterns) {
      if (pattern.matches(prefix)) {
        return true;
      }
    }
  }
  return false;
}

ProjectConfigResult parse_project_config(std::string_view text, const std::filesystem::path &file) {
  ProjectConfigResult result;
  result.config.file = file;
  // The scan runs first so the recursive reader never sees deeply nested input.
  if (const auto line = find_excess_nesting(text); line != 0) {
    result.error =
        ConfigProblem{line, "nested more than " + std::to_string(kMaxNesting) + " levels deep"};
    return result;
  }

  toml::value document;
  try {
    std::istringstream stream{std::string(text)};
    // The configuration file name is the name the reader uses in its messages.
    document = toml::parse(stream, std::string(kProjectConfigName));
  } catch (const toml::exception &e) {
    result.error = ConfigProblem{static_cast<uint32_t>(e.location().line()), reason_of(e.what())};
    return result;
  } catch (const std::exception &e) {
    result.error = ConfigProblem{0, reason_of(e.what())};
    return result;
  }

  Reader reader{result};
  const auto &root = document.as_table();
  for (const auto &key : Reader::keys_of(root)) {
    const auto &value = root.at(key);
    if (key == "workspace" || key == "lint" || key == "format" || key == "editor") {
      reader.read_table(key, value);
    } else {
      reader.warn(value, "unknown key `" + key + "`");
    }
  }
  if (result.error) {
    // None of the settings of a file with an error apply.
    result.config = ProjectConfig{};
    result.config.file = file;
  }
  return result;
}

ProjectConfigResult read_project_config(const std::filesystem::path &file) {
  std::string content;
  int error = 0;
  // The file is read in binary mode in 16 KiB chunks. A failed open reports errno. A read error
  // reports errno, or EIO when errno is unset. The result holds the default settings with `file`
  // set.
  if (std::FILE *stream = std::fopen(file.c_str(), "rb")) {
    char buffer[1 << 14];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
      content.append(buffer, n);
    }
    if (std::ferror(stream) != 0) {
      error = errno != 0 ? errno : EIO;
    }
    std::fclose(stream);
  } else {
    error = errno;
  }
  if (error != 0) {
    ProjectConfigResult result;
    result.config.file = file;
    result.error = ConfigProblem{0, std::strerror(error)};
    return result;
  }
  return parse_project_config(content, file);
}

std::optional<std::filesystem::path> find_project_config(const std::filesystem::path &start) {
  // If the path cannot be made absolute, the search gives up and returns absent.
  std::error_code ec;
  auto dir = std::filesystem::absolute(start, ec).lexically_normal();
  if (ec) {
    return std::nullopt;
  }
  if (!dir.has_filename() && dir.has_relative_path()) {
    dir = dir.parent_path(); // "/a/b/" from "/a/b/."
  }
  // A file, or a path that does not exist, starts the search in its parent directory.
  if (!std::filesystem::is_directory(dir, ec)) {
    dir = dir.parent_path();
  }
  // Each directory from the start up to the filesystem root is tried in turn, and the first
  // existing candidate is returned. The root has no relative path, which ends the loop.
  for (;;) {
    auto candidate = dir / kProjectConfigName;
    if (std::filesystem::exists(candidate, ec)) {
      return candidate;
    }
    if (!dir.has_relative_path()) {
      return std::nullopt;
    }
    dir = dir.parent_path();
  }
}

} // namespace tarvik
