// The workspace: what the features read of it, and the one-time analysis of every q and k file
// below its root.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "analyzer/Analyzer.h"
#include "analyzer/Workspace.h"
#include "support/Glob.h"
#include "support/Log.h"
#include "support/ThreadPool.h"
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
    if (!ec && workspace_.config.excludes(absolute.lexically_normal())) {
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
  if (!workspace_.root_uri) {
    return;
  }
  auto root = file_url_to_path(*workspace_.root_uri);
  if (!root || !root->starts_with('/')) {
    return;
  }
  std::error_code ec;
  if (!std::filesystem::exists(*root, ec)) {
    return;
  }
  log::info(log_target, "analyzing workspace at {}", *root);
  std::vector<std::string> files = workspace_files(*root);
  ThreadPool pool(ThreadPool::default_size());
  // Read on the workers too; a file that cannot be read is left out.
  std::vector<std::optional<SourceDocument>> read(files.size());
  pool.for_each_index(files.size(), [&](size_t i) {
    std::string text;
    std::string error;
    if (!read_utf8_file(files[i], text, error)) {
      log::warn(log_target, "Failed to read {}: {}", files[i], error);
      return;
    }
    read[i] =
        SourceDocument{path_to_file_url(files[i]), language_of_path(files[i]), std::move(text)};
  });
  std::vector<SourceDocument> documents;
  documents.reserve(files.size());
  for (auto &document : read) {
    if (document) {
      documents.push_back(std::move(*document));
    }
  }
  analyze_together(std::move(documents), pool);
}

const Document *Workspace::document(const std::string &uri) const {
  auto found = documents.find(uri);
  return found == documents.end() ? nullptr : &found->second;
}

std::vector<const Document *> Workspace::sorted_documents() const {
  std::vector<const Document *> sorted;
  sorted.reserve(documents.size());
  for (const auto &[uri, document] : documents) {
    sorted.push_back(&document);
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const Document *a, const Document *b) { return a->uri < b->uri; });
  return sorted;
}

std::string Workspace::resolve(const NamespaceChain &open, std::string_view name) const {
  return resolve_name(name, open,
                      [&](std::string_view candidate) { return names.contains(candidate); });
}

std::string Workspace::resolve(const Document &document, uint32_t byte,
                               std::string_view name) const {
  return resolve(namespaces_at(document.namespaces, byte), name);
}

const lsp::SignatureHelp *recorded_signature(const Document &document, std::string_view name) {
  if (!document.definitions.contains(name)) {
    return nullptr;
  }
  const auto &signatures = document.top_level.results.signatures;
  for (auto it = signatures.rbegin(); it != signatures.rend(); ++it) {
    if (it->first == name) {
      return &it->second;
    }
  }
  return nullptr;
}

const lsp::SignatureHelp *Workspace::signature(std::string_view name, const Document *near) const {
  if (near != nullptr) {
    if (const auto *found = recorded_signature(*near, name)) {
      return found;
    }
  }
  // The name index says whether any document defines the name; only then are they asked, and
  // the first in URL order answers.
  if (names.contains(name)) {
    const lsp::SignatureHelp *first = nullptr;
    const std::string *first_uri = nullptr;
    for (const auto &[uri, document] : documents) {
      if (first_uri != nullptr && uri > *first_uri) {
        continue;
      }
      if (const auto *found = recorded_signature(document, name)) {
        first = found;
        first_uri = &uri;
      }
    }
    if (first != nullptr) {
      return first;
    }
  }
  auto builtin = builtin_signatures.find(std::string(name));
  return builtin == builtin_signatures.end() ? nullptr : &builtin->second;
}

bool Workspace::is_builtin(std::string_view name) const {
  return std::any_of(builtins.begin(), builtins.end(),
                     [&](const CatalogEntry &entry) { return entry.label == name; });
}

std::string Workspace::shown_path(const std::string &uri) const {
  if (root_uri) {
    std::string root = *root_uri;
    if (!root.ends_with('/')) {
      root += '/';
    }
    if (uri.starts_with(root) && uri.size() > root.size()) {
      return uri.substr(root.size());
    }
  }
  return uri;
}

} // namespace tarvik
