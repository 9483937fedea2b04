// URLs as the WHATWG URL Standard parses and serializes them, for the schemes editors send:
// `file:` and non-special ones such as `untitled:`; the other special schemes (http(s), ws(s),
// ftp) follow the same path rules.
//
// A document is identified by the serialized form of its parsed URI, so two spellings of the
// same URL (upper-case scheme, `file://localhost/`, dot segments, unencoded spaces) name one
// document. Conversions between file URLs and local paths follow Node's `url.fileURLToPath` and
// `url.pathToFileURL` on POSIX systems.
//
// Hosts are limited to what document URIs use: plain ASCII domains (a UNC server, say) and the
// opaque hosts of non-special schemes. IP address hosts and international domain names are
// refused as invalid rather than normalised.
//
// Input is taken as UTF-8. Bytes that are not part of valid UTF-8 are percent-encoded as they
// are instead of being replaced by U+FFFD first; protocol strings are always valid UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host; // serialized: ASCII domain or opaque host
  std::optional<uint16_t> port;    // absent when it is the scheme's default port
  bool opaque_path = false;        // true for URLs such as `mailto:x` or `untitled:Untitled-1`
  std::vector<std::string> path;   // segments; the one opaque path string when opaque_path
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  // The path as serialized, e.g. "/a/b%20c" (the URL's `pathname`).
  std::string pathname() const;
  // The serialized URL (its `href`).
  std::string serialize() const;
};

// Parses `input`, resolving it against `base` when given; nullopt when the URL is invalid.
std::optional<Url> parse_url(std::string_view input, const Url *base = nullptr);

// The local path a file URL names, percent-decoded; nullopt for other schemes, for a host
// other than empty or "localhost" and for a path holding an encoded "/".
std::optional<std::string> file_url_to_path(const Url &url);
std::optional<std::string> file_url_to_path(std::string_view url);

// The serialized file URL for a local path; a relative path is resolved against the current
// directory, and "." and ".." segments are removed.
std::string path_to_file_url(std::string_view path);

} // namespace tarvik
