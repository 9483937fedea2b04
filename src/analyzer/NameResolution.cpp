/*
 * Tests names against q's system namespaces and a project's declared external names, and finds the
 * namespace chain open at a byte by binary search over the spans.
 */
#include "analyzer/NameResolution.h"

#include <algorithm>

namespace tarvik {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

bool is_system_name(std::string_view name) {
  // ".Q" and ".z.p" pass; ".zz" and "Q" fail.
  return name.size() >= 2 && name[0] == '.' && is_ascii_letter(name[1]) &&
         (name.size() == 2 || name[2] == '.');
}

ExternalNames::ExternalNames(const std::vector<std::string> &declared) {
  for (const auto &entry : declared) {
    if (entry.ends_with(".*")) {
      std::string prefix = entry.substr(0, entry.size() - 1); // keeps the "."
      // The entry ".*" leaves only the prefix ".", which is dropped, so that entry matches
      // nothing.
      if (prefix.size() > 1) {
        prefixes_.push_back(std::move(prefix));
      }
    } else if (!entry.empty()) {
      names_.insert(entry);
    }
  }
}

bool ExternalNames::matches(std::string_view name) const {
  if (names_.find(name) != names_.end()) {
    return true;
  }
  return std::any_of(prefixes_.begin(), prefixes_.end(), [&](const std::string &prefix) {
    // Only names longer than the prefix match, so ".p.*" accepts ".p.x" but not ".p." itself.
    return name.size() > prefix.size() && name.starts_with(prefix);
  });
}

const NamespaceChain &namespaces_at(const NamespaceMap &map, uint32_t byte) {
  static const NamespaceChain none;
  auto after = std::upper_bound(map.begin(), map.end(), byte,
                                [](uint32_t b, const auto &span) { return b < span.start_byte; });
  // upper_bound finds the first span starting after `byte`, so the span before it holds `byte`;
  // before the first span the static empty chain is returned, so the reference stays valid.
  return after == map.begin() ? none : std::prev(after)->open;
}

} // namespace tarvik
