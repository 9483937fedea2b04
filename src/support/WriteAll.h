// Writing a whole byte string to a file descriptor (standard output, a temporary file).
#pragma once

#include <string_view>

namespace tarvik {

// Writes all of `bytes` to `fd`, going on after partial writes and writes interrupted by a
// signal. False on any other failure, with errno set; how much was written is then unknown.
bool write_all(int fd, std::string_view bytes);

} // namespace tarvik
