// Base-protocol framing: every message is a header block ("Name: value" lines ended by CR LF,
// then an empty line) followed by a body of exactly Content-Length bytes.
//
// The reader never trusts the declared length for memory: the body is read in bounded chunks
// and grows only with the bytes that actually arrive. Header names are case-insensitive and
// every header other than Content-Length is accepted and ignored.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tarvik::server {

class MessageReader {
public:
  // Reads up to `size` bytes into `buffer`; returns the count, 0 at end of input and a
  // negative number on a read error (treated like end of input).
  using Source = std::function<std::ptrdiff_t(char *buffer, size_t size)>;

  // Bodies larger than this are read and discarded instead of kept.
  static constexpr size_t max_body_size = size_t{256} << 20;
  // Header lines longer than this are discarded.
  static constexpr size_t max_header_line = size_t{64} << 10;

  explicit MessageReader(Source source);

  enum class Status { message, end };
  struct Result {
    Status status;
    std::string body; // the message body when status is `message`
  };

  // The next message body. Malformed header blocks (no Content-Length, a length that is
  // negative, not a number or too large) are logged and skipped, and reading goes on with the
  // bytes that follow. Input that ends inside a message is logged and reported as the end.
  Result next();

private:
  enum class Line { ok, end, too_long };
  bool fill();
  Line read_line(std::string &line);

  Source source_;
  std::string buffer_;
  size_t position_ = 0;
  bool at_end_ = false;
};

// A body framed for sending: "Content-Length: N\r\n\r\n" followed by the body.
std::string frame(std::string_view body);
// The header alone, for a body of `length` bytes written separately.
std::string frame_header(size_t length);

} // namespace tarvik::server
