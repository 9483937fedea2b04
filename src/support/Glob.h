// Glob patterns over '/'-separated paths and a directory walk that lists the files matching one.
//
// Syntax: "*" matches any run of characters within one path component, "?" one character, "[...]"
// one character of a set ("[!...]" or "[^...]" negates; "a-z" is a range; a "]" right after the
// opening bracket is literal), "**" as a whole component matches any number of components (zero
// included). Every other character matches itself. A pattern is matched against the whole path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class GlobPattern {
public:
  // Compiles `pattern`; absent when it is malformed ("**" glued to other characters, "***", an
  // unclosed "[").
  static std::optional<GlobPattern> compile(std::string_view pattern);

  // True when the whole of `path` matches.
  bool matches(std::string_view path) const;

  // True when some path strictly below the directory `dir` could match, so a walk needs to enter
  // it. An empty `dir` stands for the directory the relative paths start from.
  bool may_match_below(std::string_view dir) const;

  struct Item {
    enum class Type { literal, any, star, set };
    Type type = Type::literal;
    int32_t ch = 0;                                  // literal
    bool negated = false;                            // set
    std::vector<std::pair<int32_t, int32_t>> ranges; // set, inclusive
  };
  struct Segment {
    bool recursive = false;  // "**"
    std::vector<Item> items; // otherwise
  };

private:
  // States are segment indices: i means segments [0, i) have matched the components so far.
  std::vector<uint8_t> start_states() const;
  void close(std::vector<uint8_t> &states) const;
  std::vector<uint8_t> step(const std::vector<uint8_t> &states, std::string_view component) const;
  std::vector<uint8_t> run(std::string_view path) const;

  std::vector<Segment> segments_;
};

// Walks the directory tree below `root` and calls `visit` with the path of every regular file
// whose path relative to `root` matches `pattern`, as `root` + "/" + relative path. Entries of a
// directory are visited in byte order of their names, a subdirectory as soon as it is reached.
// Symbolic links are followed, but a directory already entered (same device and inode) is not
// entered again, so link loops end. Entries that cannot be read are passed over. Directories that
// no match can lie below are not entered.
void walk_glob(const std::filesystem::path &root, const GlobPattern &pattern,
               const std::function<void(const std::string &path)> &visit);

} // namespace tarvik
