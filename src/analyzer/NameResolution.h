// How a name written in q source finds what it names.
//
// q resolves a name when the code runs: a name that does not start with "." is looked up first in
// the namespace the function was defined in and then at the root, so inside `\d .lib` the call
// `util.add` reaches `.lib.util.add`. The scope check, go-to-definition and references all use
// the lookup below, so navigation agrees with what the check accepts.
//
// Definitions are counted in a `NameIndex` (how many documents define each qualified name), so a
// lookup is a few hash probes and never a pass over the documents.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarvik {

// Hashes strings and string views alike, so tables keyed by std::string can be probed with a
// view without building a string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using NameTable = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// How many documents define each qualified name. Each document adds its names once after its
// analysis and takes them out again before the next one, so during an analysis the index holds
// the names of every other document.
class NameIndex {
public:
  // `names` is any range of the document's qualified names (each once), such as the keys of its
  // definitions map.
  template <typename Names> void add(const Names &names) {
    for (const auto &entry : names) {
      ++counts_[key_of(entry)];
    }
  }
  template <typename Names> void remove(const Names &names) {
    for (const auto &entry : names) {
      auto it = counts_.find(key_of(entry));
      if (it != counts_.end() && --it->second == 0) {
        counts_.erase(it);
      }
    }
  }
  bool contains(std::string_view name) const { return counts_.find(name) != counts_.end(); }
  uint32_t count(std::string_view name) const {
    auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
  }

private:
  template <typename Entry> static const std::string &key_of(const Entry &entry) {
    if constexpr (std::is_convertible_v<const Entry &, const std::string &>) {
      return entry;
    } else {
      return entry.first; // a map entry: its key
    }
  }
  std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> counts_;
};

// True for the names of q's reserved system namespaces: "." and one letter, alone or followed by
// "." (".Q", ".z.p", ".h.htc"). They are built in whether or not the catalogue lists them.
bool is_system_name(std::string_view name);

// Names that a project declares as defined outside its sources: exact names ("pykw") and whole
// namespaces written as a prefix followed by ".*" (".p.*" accepts ".p.import", ".p.a.b").
class ExternalNames {
public:
  ExternalNames() = default;
  explicit ExternalNames(const std::vector<std::string> &declared);
  bool matches(std::string_view name) const;
  bool empty() const { return names_.empty() && prefixes_.empty(); }

private:
  NameTable names_;
  std::vector<std::string> prefixes_; // each ends in "."
};

// The namespaces open at a point of a document, outermost first. The innermost one is where the
// definitions at that point go.
using NamespaceChain = std::vector<std::string>;

// The namespaces open in each part of one document: from `start_byte` on, `open` holds until the
// next span begins. Before the first span no namespace is open.
struct NamespaceSpan {
  uint32_t start_byte = 0;
  NamespaceChain open;
};
using NamespaceMap = std::vector<NamespaceSpan>; // ascending start_byte

// The namespaces open at `byte` (empty when none is).
const NamespaceChain &namespaces_at(const NamespaceMap &map, uint32_t byte);

// The qualified names that `name`, written where `namespaces` are open, may refer to, in lookup
// order: the name inside the innermost namespace, then inside each enclosing one, then the name
// as written. A name starting with "." is absolute and is its only candidate. Answers whether
// `defined(candidate)` holds for any of them, stopping at the first that does; `buffer` is
// scratch space the caller reuses between lookups and ends up holding that candidate.
template <typename Defined>
bool any_candidate(std::string_view name, const NamespaceChain &namespaces, std::string &buffer,
                   Defined &&defined) {
  if (!name.starts_with('.')) {
    for (auto it = namespaces.rbegin(); it != namespaces.rend(); ++it) {
      buffer.assign(*it);
      buffer += '.';
      buffer += name;
      if (defined(std::string_view(buffer))) {
        return true;
      }
    }
  }
  buffer.assign(name);
  return defined(std::string_view(buffer));
}

// The first candidate of `name` that `defined` accepts, or the name as written when none does:
// what the name refers to.
template <typename Defined>
std::string resolve_name(std::string_view name, const NamespaceChain &namespaces,
                         Defined &&defined) {
  std::string buffer;
  if (!any_candidate(name, namespaces, buffer, defined)) {
    buffer.assign(name);
  }
  return buffer;
}

} // namespace tarvik
