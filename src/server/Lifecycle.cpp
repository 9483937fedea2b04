#include <filesystem>

#include "analyzer/SemanticHighlighting.h"
#include "server/Server.h"
#include "support/Log.h"
#include "support/ProjectConfig.h"
#include "support/Url.h"

namespace tarvik::server {
namespace {

// The settings of tarvik.toml at the workspace root, if there is one. A file that cannot be
// read or is malformed is reported once and ignored; the defaults apply.
std::optional<ProjectConfig> workspace_config(ClientHandle &client, const std::string &root_uri) {
  const auto root = file_url_to_path(root_uri);
  std::error_code ec;
  if (!root || !root->starts_with('/') ||
      !std::filesystem::exists(std::filesystem::path(*root) / kProjectConfigName, ec)) {
    return std::nullopt;
  }
  auto result = read_project_config(std::filesystem::path(*root) / kProjectConfigName);
  if (result.error) {
    const auto message =
        fmt::format("Failed to read {}: {}", kProjectConfigName, result.error->describe());
    log::warn("tarvik::server", "{}", message);
    client.notify_log_message(MessageType::Warning, message);
    return std::nullopt;
  }
  for (const auto &warning : result.warnings) {
    const auto message = fmt::format("{}: {}", kProjectConfigName, warning.describe());
    log::warn("tarvik::server", "{}", message);
    client.notify_log_message(MessageType::Warning, message);
  }
  return std::move(result.config);
}

} // namespace

json server_capabilities() {
  return {
      {"textDocumentSync", 1},
      {"hoverProvider", true},
      {"completionProvider", {{"triggerCharacters", {"\""}}, {"resolveProvider", true}}},
      {"signatureHelpProvider", {{"triggerCharacters", {"[", ";"}}}},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"documentHighlightProvider", true},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
      {"documentFormattingProvider", true},
      {"renameProvider", {{"prepareProvider", true}}},
      {"semanticTokensProvider",
       {{"legend", {{"tokenTypes", semantic_token_types}, {"tokenModifiers", json::array()}}},
        {"full", true}}},
      {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}},
  };
}

json Server::initialize(const std::optional<std::string> &root_uri) {
  // Sent while the request is still unanswered, so the editor sees it before the response.
  client.notify_log_message(MessageType::Info, "tarvik initialized!");
  if (root_uri) {
    auto config = workspace_config(client, *root_uri);
    auto analysis = analyzer->write();
    analysis->set_root_uri(*root_uri);
    if (config) {
      analysis->set_project_config(std::move(*config));
    }
    try {
      analysis->index_workspace();
    } catch (const std::exception &e) {
      // The editor still gets the capabilities; the workspace is just not indexed.
      log::error("tarvik::server", "indexing the workspace at {} failed: {}", *root_uri, e.what());
    }
  }
  return {{"capabilities", server_capabilities()}};
}

json Server::shutdown() {
  log::info("tarvik::server", "shutting down tarvik");
  return nullptr;
}

} // namespace tarvik::server
