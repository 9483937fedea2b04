/*
 * Parses URL strings into Url values with a byte-by-byte state machine, resolves relative
 * references against an optional base, and serializes Url values back to strings. It also converts
 * between file URLs and local paths. parse_url first cleans the input with preprocess; then each
 * state appends to a shared buffer or to fields of the Url, and can move the read position back so
 * the next state reads the same byte again. parse_host limits hosts to ASCII domains and opaque
 * hosts, and append_encoded escapes bytes using one of the percent-encode set predicates.
 */
#include "support/Url.h"

#include <array>
#include <cstdlib>
#include <unistd.h>

#include "support/Unicode.h"

namespace tarvik {
namespace {

// Stands for the position past the end of input, so every state tests for end of input like any
// other byte value.
constexpr int eof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only after is_hex: OR-ing 0x20 folds A-F onto a-f, so 'B' (0x42) becomes 'b' and yields
// 11.
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") {
    return 80;
  }
  if (scheme == "https" || scheme == "wss") {
    return 443;
  }
  if (scheme == "ftp") {
    return 21;
  }
  return std::nullopt;
}

// Percent-encode sets, as predicates on one byte. Every non-ASCII byte is in every set.
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7e; }
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
// The sets nest: the special query set and the path set extend the query set, and the userinfo set
// extends the path set.
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

// An escaped byte becomes % and two upper-case hex digits, so a space becomes "%20"; a byte
// outside the set is copied as is.
void append_encoded(std::string &out, unsigned char c, bool (*in_set)(unsigned char)) {
  if (in_set(c)) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 0xf];
  } else {
    out += static_cast<char>(c);
  }
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a % followed by two hex digits decodes, so "%41" gives 'A', while "%4" or "%zz" is
    // copied literally.
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
// "C:/x" and "c|" start with a drive letter, but "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
    return false;
  }
  if (s.size() == 2) {
    return true;
  }
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// ascii_lower makes "%2E" and "%2e" both count as an encoded dot.
bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  const auto l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// ---- Hosts ----------------------------------------------------------------------------------

bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
  case 0:
  case '\t':
  case '\n':
  case '\r':
  case ' ':
  case '#':
  case '/':
  case ':':
  case '<':
  case '>':
  case '?':
  case '@':
  case '[':
  case '\\':
  case ']':
  case '^':
  case '|':
    return true;
  default:
    return false;
  }
}
bool is_forbidden_domain_char(unsigned char c) {
  // This check runs after percent-decoding, so "%25" in a host turns into a forbidden %.
  return is_forbidden_host_char(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// True when the last label of a domain (a trailing empty label aside) is a number in IPv4
// notation: decimal, "0x" hexadecimal or "0" octal.
bool ends_in_a_number(std::string_view domain) {
  // A trailing dot is dropped first, so "a.1." ends in a number, "a.0x1F" does too, and
  // "example.com" does not.
  if (domain.ends_with('.')) {
    domain.remove_suffix(1);
  }
  const auto dot = domain.rfind('.');
  auto last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) {
    return false;
  }
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    last.remove_prefix(2);
    return last.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  }
  return last.find_first_not_of("0123456789") == std::string_view::npos;
}

// Hosts. Editors name documents by path, so the hosts that reach the server are at most plain
// ASCII domains such as the server of a UNC path. IP address hosts (which the standard rewrites
// into a canonical form) and international domain names (which it maps to Punycode) are
// rejected, so such a URL is reported as invalid instead of being given a second spelling.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    return std::nullopt; // IPv6 address
  }
  // Hosts of non-special schemes keep their case and their escapes; only control and non-ASCII
  // bytes get percent-encoded.
  if (is_opaque) {
    std::string out;
    for (unsigned char c : input) {
      if (is_forbidden_host_char(c)) {
        return std::nullopt;
      }
      append_encoded(out, c, in_c0_control_set);
    }
    return out;
  }
  // Special hosts are decoded and then lower-cased, so "Ex%41mple" becomes "example".
  auto domain = ascii_lower(percent_decode(input));
  if (domain.empty() || ends_in_a_number(domain)) {
    return std::nullopt;
  }
  for (unsigned char c : domain) {
    if (c >= 0x80 || is_forbidden_domain_char(c)) {
      return std::nullopt;
    }
  }
  return domain;
}

// ---- The basic URL parser ------------------------------------------------------------------

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// A lone normalized drive letter of a file URL is never removed, so ".." cannot climb above "C:";
// an empty path stays empty.
void shorten_path(Url &url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) {
    url.path.pop_back();
  }
}

std::string preprocess(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go, and so do all tabs and newlines.
  size_t begin = 0;
  size_t end = raw.size();
  // Bytes up to 0x20 cover the C0 controls and the space, so leading spaces and a trailing newline
  // are cut away.
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) {
    ++begin;
  }
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) {
    --end;
  }
  std::string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    // Tabs and newlines inside the URL are dropped, so "ht", a tab, then "tp" reads as "http".
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') {
      out += raw[i];
    }
  }
  return out;
}

} // namespace

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::pathname() const {
  if (opaque_path) {
    // An opaque path is one string kept in path[0]; a hierarchical path puts a slash before each
    // segment, so {"a", "b"} gives "/a/b".
    return path.empty() ? std::string() : path[0];
  }
  std::string out;
  for (const auto &segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ":" + password;
      }
      out += '@';
    }
    out += *host;
    // port is set only when it differs from the scheme's default, so nothing is removed here.
    if (port) {
      out += ":" + std::to_string(*port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query) {
    out += "?" + *query;
  }
  if (fragment) {
    out += "#" + *fragment;
  }
  return out;
}

std::optional<Url> parse_url(std::string_view raw, const Url *base) {
  const std::string input = preprocess(raw);
  Url url;
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const auto size = static_cast<std::ptrdiff_t>(input.size());

  for (std::ptrdiff_t p = 0;; ++p) {
    // c is the byte at p or eof. A state writes --p to have the next state read the same byte
    // again, ++p to skip one more byte, and p = -1 to restart from the first byte.
    const int c = p < size ? static_cast<unsigned char>(input[static_cast<size_t>(p)]) : eof;
    // remaining is the input after the current byte; rest_from_here is the input starting at it.
    auto remaining = [&]() -> std::string_view {
      return p + 1 < size ? std::string_view(input).substr(static_cast<size_t>(p + 1))
                          : std::string_view{};
    };
    auto rest_from_here = [&]() -> std::string_view {
      return p < size ? std::string_view(input).substr(static_cast<size_t>(p)) : std::string_view{};
    };
    switch (state) {
    case State::scheme_start:
      if (is_alpha(c)) {
        buffer += ascii_lower(static_cast<char>(c));
        state = State::scheme;
      } else {
        state = State::no_scheme;
        // With no leading letter, no_scheme reads the first byte again.
        --p;
      }
      break;

    case State::scheme:
      if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer += ascii_lower(static_cast<char>(c));
      } else if (c == ':') {
        url.scheme = std::move(buffer);
        buffer.clear();
        if (url.scheme == "file") {
          state = State::file;
        } else if (url.is_special() && base && base->scheme == url.scheme) {
          state = State::special_relative_or_authority;
        } else if (url.is_special()) {
          state = State::special_authority_slashes;
        } else if (remaining().starts_with("/")) {
          state = State::path_or_authority;
          // ++p skips the slash already seen, so path_or_authority looks at the byte after it.
          ++p;
        } else {
          // Anything else, such as "mailto:x", gets a single-string opaque path.
          url.opaque_path = true;
          url.path = {""};
          state = State::opaque_path;
        }
      } else {
        buffer.clear();
        state = State::no_scheme;
        // Setting p to -1 (the loop's ++p makes it 0) reads the whole input again as a reference
        // with no scheme.
        p = -1;
      }
      break;

    case State::no_scheme:
      // Without a base nothing can resolve, and an opaque base resolves only a reference that is
      // just a fragment.
      if (!base || (base->opaque_path && c != '#')) {
        return std::nullopt;
      }
      if (base->opaque_path) {
        url.scheme = base->scheme;
        url.opaque_path = true;
        url.path = base->path;
        url.query = base->query;
        url.fragment = "";
        state = State::fragment;
      } else if (base->scheme != "file") {
        state = State::relative;
        --p;
      } else {
        state = State::file;
        --p;
      }
      break;

    case State::special_relative_or_authority:
      if (c == '/' && remaining().starts_with("/")) {
        state = State::special_authority_ignore_slashes;
        ++p;
      } else {
        state = State::relative;
        --p;
      }
      break;

    case State::path_or_authority:
      if (c == '/') {
        state = State::authority;
      } else {
        state = State::path;
        --p;
      }
      break;

    case State::relative:
      url.scheme = base->scheme;
      if (c == '/' || (url.is_special() && c == '\\')) {
        state = State::relative_slash;
      } else {
        url.username = base->username;
        url.password = base->password;
        url.host = base->host;
        url.port = base->port;
        url.path = base->path;
        url.query = base->query;
        if (c == '?') {
          url.query = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != eof) {
          url.query.reset();
          shorten_path(url);
          state = State::path;
          --p;
        }
      }
      break;

    case State::relative_slash:
      if (url.is_special() && (c == '/' || c == '\\')) {
        state = State::special_authority_ignore_slashes;
      } else if (c == '/') {
        state = State::authority;
      } else {
        // A single slash keeps the base's authority but starts a fresh path.
        url.username = base->username;
        url.password = base->password;
        url.host = base->host;
        url.port = base->port;
        state = State::path;
        --p;
      }
      break;

    case State::special_authority_slashes:
      state = State::special_authority_ignore_slashes;
      // Exactly "//" is skipped here; any other start is read again, and the next state swallows
      // every further slash or backslash.
      if (c == '/' && remaining().starts_with("/")) {
        ++p;
      } else {
        --p;
      }
      break;

    case State::special_authority_ignore_slashes:
      if (c != '/' && c != '\\') {
        state = State::authority;
        --p;
      }
      break;

    case State::authority:
      // Each @ moves the buffer into userinfo, with an earlier @ kept as "%40". Only the first ':'
      // splits the username from the password, so "a:b:c@h" gives username "a" and password
      // "b%3Ac".
      if (c == '@') {
        if (at_sign_seen) {
          buffer.insert(0, "%40");
        }
        at_sign_seen = true;
        for (unsigned char b : buffer) {
          if (b == ':' && !password_token_seen) {
            password_token_seen = true;
            continue;
          }
          append_encoded(password_token_seen ? url.password : url.username, b, in_userinfo_set);
        }
        buffer.clear();
      } else if (c == eof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
        // An @ with nothing after it, as in "u@/", leaves no host.
        if (at_sign_seen && buffer.empty()) {
          return std::nullopt;
        }
        // Rewinds to just before the bytes that follow the last @, so the host state parses them
        // again: for "u@h/" at the slash, p goes back two to the @.
        p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
        buffer.clear();
        state = State::host;
      } else {
        buffer += static_cast<char>(c);
      }
      break;

    case State::host:
      // A colon between brackets is part of the host, not the port separator.
      if (c == ':' && !inside_brackets) {
        if (buffer.empty()) {
          return std::nullopt;
        }
        // Only special schemes get domain parsing; the others use the opaque host rules.
        auto host = parse_host(buffer, !url.is_special());
        if (!host) {
          return std::nullopt;
        }
        url.host = std::move(*host);
        buffer.clear();
        state = State::port;
      } else if (c == eof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
        // --p hands the delimiter to path_start.
        --p;
        if (url.is_special() && buffer.empty()) {
          return std::nullopt;
        }
        auto host = parse_host(buffer, !url.is_special());
        if (!host) {
          return std::nullopt;
        }
        url.host = std::move(*host);
        buffer.clear();
        state = State::path_start;
      } else {
        if (c == '[') {
          inside_brackets = true;
        } else if (c == ']') {
          inside_brackets = false;
        }
        buffer += static_cast<char>(c);
      }
      break;

    case State::port:
      if (is_digit(c)) {
        buffer += static_cast<char>(c);
      } else if (c == eof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
        if (!buffer.empty()) {
          uint32_t port = 0;
          for (char d : buffer) {
            // The bound is checked after every digit, so "65536" fails on its last digit and a
            // long run of digits cannot wrap. Leading zeros pass, so "0080" on http is 80 and is
            // dropped as the default.
            port = port * 10 + static_cast<uint32_t>(d - '0');
            if (port > 65535) {
              return std::nullopt;
            }
          }
          if (default_port(url.scheme) == port) {
            url.port.reset();
          } else {
            url.port = static_cast<uint16_t>(port);
          }
          buffer.clear();
        }
        state = State::path_start;
        --p;
      } else {
        // Any other byte, as in "h:8x", makes the URL invalid.
        return std::nullopt;
      }
      break;

    case State::file:
      url.scheme = "file";
      // A file URL starts with an empty host, which a parsed host or the base's host may replace.
      url.host = "";
      if (c == '/' || c == '\\') {
        state = State::file_slash;
      } else if (base && base->scheme == "file") {
        url.host = base->host;
        url.path = base->path;
        url.query = base->query;
        if (c == '?') {
          url.query = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != eof) {
          url.query.reset();
          // A reference that starts with a drive letter replaces the base path; anything else
          // drops the base's last segment first.
          if (!starts_with_windows_drive_letter(rest_from_here())) {
            shorten_path(url);
          } else {
            url.path.clear();
          }
          state = State::path;
          --p;
        }
      } else {
        state = State::path;
        --p;
      }
      break;

    case State::file_slash:
      if (c == '/' || c == '\\') {
        state = State::file_host;
      } else {
        if (base && base->scheme == "file") {
          url.host = base->host;
          if (!starts_with_windows_drive_letter(rest_from_here()) && !base->path.empty() &&
              is_normalized_windows_drive_letter(base->path[0])) {
            url.path.push_back(base->path[0]);
          }
        }
        state = State::path;
        --p;
      }
      break;

    case State::file_host:
      if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --p;
        if (is_windows_drive_letter(buffer)) {
          // The buffer is kept: the path state takes it as the first segment.
          state = State::path;
        } else if (buffer.empty()) {
          url.host = "";
          state = State::path_start;
        } else {
          auto host = parse_host(buffer, false);
          if (!host) {
            return std::nullopt;
          }
          url.host = *host == "localhost" ? "" : std::move(*host);
          buffer.clear();
          state = State::path_start;
        }
      } else {
        buffer += static_cast<char>(c);
      }
      break;

    case State::path_start:
      // In special URLs this state consumes one leading slash or backslash, treating a backslash
      // as a slash.
      if (url.is_special()) {
        state = State::path;
        if (c != '/' && c != '\\') {
          --p;
        }
      } else if (c == '?') {
        url.query = "";
        state = State::query;
      } else if (c == '#') {
        url.fragment = "";
        state = State::fragment;
      } else if (c != eof) {
        state = State::path;
        if (c != '/') {
          --p;
        }
      }
      break;

    case State::path:
      if (c == eof || c == '/' || (url.is_special() && c == '\\') || c == '?' || c == '#') {
        const bool slash = c == '/' || (url.is_special() && c == '\\');
        // ".." removes the last segment. At the end of the path, with no slash after it, an empty
        // segment is added, so "/a/b/.." ends as "/a/".
        if (is_double_dot(buffer)) {
          shorten_path(url);
          if (!slash) {
            url.path.emplace_back();
          }
        } else if (is_single_dot(buffer) && !slash) {
          url.path.emplace_back();
        } else if (!is_single_dot(buffer)) {
          if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
            // The first segment of a file path is a drive letter written with ':', so "C|" becomes
            // "C:".
            buffer[1] = ':';
          }
          url.path.push_back(buffer);
        }
        buffer.clear();
        if (c == '?') {
          url.query = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        }
      } else {
        // '%' is not in the path set, so existing escapes pass through unchanged.
        append_encoded(buffer, static_cast<unsigned char>(c), in_path_set);
      }
      break;

    case State::opaque_path:
      if (c == '?') {
        url.query = "";
        state = State::query;
      } else if (c == '#') {
        url.fragment = "";
        state = State::fragment;
      } else if (c != eof) {
        // Opaque paths escape only control and non-ASCII bytes.
        append_encoded(url.path[0], static_cast<unsigned char>(c), in_c0_control_set);
      }
      break;

    case State::query:
      if (c == '#') {
        url.fragment = "";
        state = State::fragment;
      } else if (c != eof) {
        // Special schemes also escape the apostrophe in the query.
        append_encoded(*url.query, static_cast<unsigned char>(c),
                       url.is_special() ? in_special_query_set : in_query_set);
      }
      break;

    case State::fragment:
      if (c != eof) {
        append_encoded(*url.fragment, static_cast<unsigned char>(c), in_fragment_set);
      }
      break;
    }
    // The loop ends only after a pass at eof that did not step p back; a state that reads eof
    // again gets another pass.
    if (c == eof && p >= size) {
      break;
    }
  }
  return url;
}

std::optional<std::string> file_url_to_path(const Url &url) {
  // Only a file URL with an empty host, which includes localhost, names a local file.
  if (url.scheme != "file" || !url.host || !url.host->empty()) {
    return std::nullopt;
  }
  const auto pathname = url.pathname();
  // An escaped slash (%2F or %2f) would decode into a separator inside one segment, so such URLs
  // are refused.
  for (size_t i = 0; i + 2 < pathname.size(); ++i) {
    if (pathname[i] == '%' && pathname[i + 1] == '2' && (pathname[i + 2] | 0x20) == 'f') {
      return std::nullopt;
    }
  }
  return percent_decode(pathname);
}

std::optional<std::string> file_url_to_path(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) {
    return std::nullopt;
  }
  return file_url_to_path(*parsed);
}

std::string path_to_file_url(std::string_view path) {
  std::string absolute;
  // A relative path, or an empty one, is resolved against the working directory.
  if (path.empty() || path.front() != '/') {
    std::string cwd(4096, '\0');
    // Each failed getcwd doubles the buffer; once a buffer over 1 MiB has also failed, "/" is used
    // instead.
    while (!getcwd(cwd.data(), cwd.size())) {
      if (cwd.size() > (1u << 20)) {
        cwd = "/";
        break;
      }
      cwd.resize(cwd.size() * 2);
    }
    // Cut the buffer at the terminating NUL that getcwd wrote.
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    absolute = cwd + "/";
  }
  absolute += path;

  // Normalise: drop empty and "." segments, let ".." remove its parent; keep a trailing slash.
  std::vector<std::string_view> segments;
  std::string_view rest = absolute;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") {
      continue;
    }
    if (segment == "..") {
      if (!segments.empty()) {
        segments.pop_back();
      }
      continue;
    }
    segments.push_back(segment);
  }
  const bool trailing_slash = absolute.size() > 1 && absolute.back() == '/' && !segments.empty();

  std::string out = "file://";
  if (segments.empty()) {
    out += '/';
  }
  for (auto segment : segments) {
    out += '/';
    for (unsigned char c : segment) {
      // "%" and "\" would otherwise be read back as an escape or a separator; the brackets,
      // "^" and "|" are encoded as Node and editors do.
      append_encoded(out, c, [](unsigned char b) {
        return in_path_set(b) || b == '%' || b == '\\' || b == '[' || b == ']' || b == '^' ||
               b == '|';
      });
    }
  }
  if (trailing_slash) {
    out += '/';
  }
  return out;
}

} // namespace tarvik
