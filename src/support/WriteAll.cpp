/*
 * Repeats write, dropping each written prefix, until no bytes remain; an empty string returns true
 * without writing.
 */
#include "support/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace tarvik {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // Errno is left as the failed write set it.
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

} // namespace tarvik
