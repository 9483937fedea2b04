#include "server/Framing.h"

#include <algorithm>
#include <optional>

#include "support/Log.h"
#include "support/Unicode.h"

namespace tarvik::server {
namespace {

constexpr const char *target = "tarvik::server";
constexpr size_t chunk_size = size_t{64} * 1024;

// A header value without the optional white space around it (the line's CR is already gone, but
// a stray one before the line end is tolerated).
std::string_view trim_header_value(std::string_view value) {
  return trim_ascii_end(trim_ascii_start(value, " \t"), " \t\r");
}

// Offset of "content-length" in `line` (any case), or npos.
size_t find_content_length(std::string_view line) {
  static constexpr std::string_view name = "content-length";
  if (line.size() < name.size()) {
    return std::string_view::npos;
  }
  for (size_t i = 0; i + name.size() <= line.size(); ++i) {
    if (equals_ignoring_ascii_case(line.substr(i, name.size()), name)) {
      return i;
    }
  }
  return std::string_view::npos;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A decimal length without sign; nullopt when malformed or beyond the size type.
std::optional<size_t> parse_length(std::string_view text) {
  if (text.empty() || text.size() > 19) {
    return std::nullopt;
  }
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  return value;
}

} // namespace

MessageReader::MessageReader(Source source) : source_(std::move(source)) {}

bool MessageReader::fill() {
  if (at_end_) {
    return false;
  }
  if (position_ > 0) {
    buffer_.erase(0, position_);
    position_ = 0;
  }
  const size_t old_size = buffer_.size();
  buffer_.resize(old_size + chunk_size);
  std::ptrdiff_t n = source_(buffer_.data() + old_size, chunk_size);
  buffer_.resize(old_size + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n <= 0) {
    if (n < 0) {
      log::error(target, "reading standard input failed; treating it as the end of input");
    }
    at_end_ = true;
    return false;
  }
  return true;
}

MessageReader::Line MessageReader::read_line(std::string &line) {
  line.clear();
  bool too_long = false;
  for (;;) {
    const auto newline = buffer_.find('\n', position_);
    const size_t end = newline == std::string::npos ? buffer_.size() : newline;
    if (!too_long) {
      const size_t room = max_header_line + 1 - line.size();
      line.append(buffer_, position_, std::min(end - position_, room));
      if (line.size() > max_header_line) {
        too_long = true;
        line.clear();
      }
    }
    if (newline != std::string::npos) {
      position_ = newline + 1;
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      return too_long ? Line::too_long : Line::ok;
    }
    position_ = buffer_.size();
    if (!fill()) {
      return Line::end;
    }
  }
}

MessageReader::Result MessageReader::next() {
  std::string line;
  for (;;) {
    // Header block.
    std::optional<size_t> length;
    bool invalid_length = false;
    bool any_header = false;
    for (;;) {
      const auto status = read_line(line);
      if (status == Line::end) {
        if (any_header || !line.empty()) {
          log::error(target, "input ended inside a message header");
        }
        return {Status::end, {}};
      }
      if (status == Line::too_long) {
        log::error(target, "discarded a header line longer than {} bytes", max_header_line);
        any_header = true;
        continue;
      }
      if (line.empty()) {
        if (!any_header) {
          continue; // blank lines between messages
        }
        break;
      }
      any_header = true;
      std::string_view view = line;
      auto colon = view.find(':');
      auto name = colon == std::string_view::npos ? view : view.substr(0, colon);
      if (!std::all_of(name.begin(), name.end(), is_token_char)) {
        // Leftovers of a message that could not be framed: pick up a Content-Length header
        // that follows them on the same line.
        const auto at = find_content_length(view);
        if (at == std::string_view::npos) {
          log::warn(target, "ignoring malformed header line");
          continue;
        }
        view = view.substr(at);
        colon = view.find(':');
        name = colon == std::string_view::npos ? view : view.substr(0, colon);
      }
      if (colon == std::string_view::npos) {
        log::warn(target, "ignoring malformed header line");
        continue;
      }
      if (equals_ignoring_ascii_case(name, "content-length")) {
        const auto value = trim_header_value(view.substr(colon + 1));
        length = parse_length(value);
        invalid_length = !length;
        if (invalid_length) {
          log::error(target, "invalid Content-Length \"{}\"", value.substr(0, 64));
        }
      }
    }
    if (!length) {
      if (!invalid_length) {
        log::error(target, "message header without Content-Length; skipping it");
      }
      continue;
    }

    // Body, in chunks: memory grows with what arrives, never with the declared length.
    const bool keep = *length <= max_body_size;
    if (!keep) {
      log::error(target, "discarding a message body of {} bytes (more than {})", *length,
                 max_body_size);
    }
    std::string body;
    size_t remaining = *length;
    while (remaining > 0) {
      if (position_ == buffer_.size() && !fill()) {
        log::error(target, "input ended inside a message body ({} of {} bytes received)",
                   *length - remaining, *length);
        return {Status::end, {}};
      }
      const size_t take = std::min(remaining, buffer_.size() - position_);
      if (keep) {
        body.append(buffer_, position_, take);
      }
      position_ += take;
      remaining -= take;
    }
    if (keep) {
      return {Status::message, std::move(body)};
    }
  }
}

std::string frame_header(size_t length) {
  return "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string frame(std::string_view body) {
  std::string out = frame_header(body.size());
  out += body;
  return out;
}

} // namespace tarvik::server
