#include "support/Glob.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "support/Unicode.h"

namespace tarvik {
namespace {

// Decodes the character at text[i]; a byte that does not start a valid UTF-8 sequence stands for
// itself, mapped outside the Unicode range so that it only ever equals the same byte.
int32_t decode(std::string_view text, size_t &i) {
  const auto c = decode_utf8(text, i);
  if (c.codepoint < 0) {
    return 0x110000 + static_cast<unsigned char>(text[i++]);
  }
  i += c.bytes;
  return c.codepoint;
}

std::vector<int32_t> decode_all(std::string_view text) {
  std::vector<int32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    out.push_back(decode(text, i));
  }
  return out;
}

// Splits a path into components. A leading "/" gives a leading empty component so that absolute
// and relative paths never match each other by accident; repeated separators count as one.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) {
    parts.emplace_back();
  }
  size_t i = 0;
  while (i < path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) {
      slash = path.size();
    }
    if (slash > i) {
      parts.push_back(path.substr(i, slash - i));
    }
    i = slash + 1;
  }
  return parts;
}

bool item_matches(const GlobPattern::Item &item, int32_t ch) {
  using Type = GlobPattern::Item::Type;
  switch (item.type) {
  case Type::literal:
    return item.ch == ch;
  case Type::any:
    return true;
  case Type::set: {
    bool in = std::any_of(item.ranges.begin(), item.ranges.end(),
                          [&](const auto &r) { return r.first <= ch && ch <= r.second; });
    return in != item.negated;
  }
  case Type::star:
    break;
  }
  return false;
}

// Wildcard match of one component: a star takes any run of characters; on a mismatch the last
// star takes one more character and matching resumes after it. Linear space, no recursion.
bool component_matches(const std::vector<GlobPattern::Item> &items, std::string_view component) {
  auto text = decode_all(component);
  size_t p = 0, t = 0;
  size_t star = SIZE_MAX, star_t = 0;
  while (t < text.size()) {
    if (p < items.size() && items[p].type == GlobPattern::Item::Type::star) {
      star = p++;
      star_t = t;
    } else if (p < items.size() && item_matches(items[p], text[t])) {
      ++p;
      ++t;
    } else if (star != SIZE_MAX) {
      p = star + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < items.size() && items[p].type == GlobPattern::Item::Type::star) {
    ++p;
  }
  return p == items.size();
}

std::optional<std::vector<GlobPattern::Item>> compile_component(std::string_view text) {
  using Item = GlobPattern::Item;
  std::vector<Item> items;
  auto chars = decode_all(text);
  for (size_t i = 0; i < chars.size(); ++i) {
    int32_t c = chars[i];
    if (c == '*') {
      if (i + 1 < chars.size() && chars[i + 1] == '*') {
        return std::nullopt; // "**" only stands as a whole component
      }
      items.push_back({Item::Type::star, 0, false, {}});
    } else if (c == '?') {
      items.push_back({Item::Type::any, 0, false, {}});
    } else if (c == '[') {
      Item set{Item::Type::set, 0, false, {}};
      size_t j = i + 1;
      if (j < chars.size() && (chars[j] == '!' || chars[j] == '^')) {
        set.negated = true;
        ++j;
      }
      bool first = true;
      bool closed = false;
      while (j < chars.size()) {
        if (chars[j] == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        int32_t lo = chars[j];
        if (j + 2 < chars.size() && chars[j + 1] == '-' && chars[j + 2] != ']') {
          set.ranges.emplace_back(lo, chars[j + 2]);
          j += 3;
        } else {
          set.ranges.emplace_back(lo, lo);
          ++j;
        }
      }
      if (!closed) {
        return std::nullopt;
      }
      items.push_back(std::move(set));
      i = j;
    } else {
      items.push_back({Item::Type::literal, c, false, {}});
    }
  }
  return items;
}

} // namespace

std::optional<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  GlobPattern glob;
  for (auto part : split(pattern)) {
    Segment segment;
    if (part == "**") {
      segment.recursive = true;
    } else {
      auto items = compile_component(part);
      if (!items) {
        return std::nullopt;
      }
      segment.items = std::move(*items);
    }
    glob.segments_.push_back(std::move(segment));
  }
  return glob;
}

std::vector<uint8_t> GlobPattern::start_states() const {
  std::vector<uint8_t> states(segments_.size() + 1, 0);
  states[0] = 1;
  close(states);
  return states;
}

// A "**" may match no component at all: whoever reaches it also reaches the segment after it.
void GlobPattern::close(std::vector<uint8_t> &states) const {
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (states[i] && segments_[i].recursive) {
      states[i + 1] = 1;
    }
  }
}

std::vector<uint8_t> GlobPattern::step(const std::vector<uint8_t> &states,
                                       std::string_view component) const {
  std::vector<uint8_t> next(states.size(), 0);
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (!states[i]) {
      continue;
    }
    if (segments_[i].recursive) {
      next[i] = 1; // "**" takes this component and may take more
    } else if (component_matches(segments_[i].items, component)) {
      next[i + 1] = 1;
    }
  }
  close(next);
  return next;
}

std::vector<uint8_t> GlobPattern::run(std::string_view path) const {
  auto states = start_states();
  for (auto component : split(path)) {
    states = step(states, component);
  }
  return states;
}

bool GlobPattern::matches(std::string_view path) const { return run(path).back() != 0; }

bool GlobPattern::may_match_below(std::string_view dir) const {
  auto states = run(dir);
  // A path below `dir` has at least one more component, which some unfinished segment must take.
  return std::any_of(states.begin(), states.end() - 1, [](uint8_t s) { return s != 0; });
}

void walk_glob(const std::filesystem::path &root, const GlobPattern &pattern,
               const std::function<void(const std::string &path)> &visit) {
  namespace fs = std::filesystem;
  std::set<std::pair<dev_t, ino_t>> entered;
  auto enter = [&](const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return false;
    }
    return entered.emplace(info.st_dev, info.st_ino).second;
  };

  struct Entry {
    std::string name;
    std::string path;
  };
  struct Frame {
    std::string relative; // "" for the root
    std::vector<Entry> entries;
    size_t next = 0;
  };
  auto list = [](const std::string &dir) {
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().string();
      entries.push_back({name, it->path().string()});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return entries;
  };

  std::string base = root.string();
  while (base.size() > 1 && base.back() == '/') {
    base.pop_back();
  }
  if (!enter(base) || !pattern.may_match_below("")) {
    return;
  }
  std::vector<Frame> stack;
  stack.push_back({"", list(base), 0});
  while (!stack.empty()) {
    Frame &frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    Entry entry = std::move(frame.entries[frame.next++]);
    std::string relative = frame.relative.empty() ? entry.name : frame.relative + "/" + entry.name;
    std::error_code ec;
    auto status = fs::status(entry.path, ec); // follows symbolic links
    if (ec) {
      continue; // dangling link or no permission to look
    }
    if (fs::is_directory(status)) {
      if (pattern.may_match_below(relative) && enter(entry.path)) {
        auto entries = list(entry.path);
        stack.push_back({std::move(relative), std::move(entries), 0});
      }
    } else if (fs::is_regular_file(status) && pattern.matches(relative)) {
      visit(entry.path);
    }
  }
}

} // namespace tarvik
