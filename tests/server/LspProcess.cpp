#include "LspProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace tarvik::testing {
namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ADD_FAILURE() << "writing to the server failed: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

} // namespace

LspProcess::LspProcess(const Env &env) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  std::vector<std::string> env_strings;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto name = entry.substr(0, entry.find('='));
    if (!env.count(name) && name != "TARVIK_LOG" && name != "TARVIK_LOG_STYLE") {
      env_strings.push_back(entry);
    }
  }
  for (const auto &[name, value] : env) {
    env_strings.push_back(name + "=" + value);
  }
  std::vector<char *> envp;
  for (auto &s : env_strings) {
    envp.push_back(s.data());
  }
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      ::close(fd);
    }
    char *argv[] = {const_cast<char *>(TARVIK_EXE), nullptr};
    ::execve(TARVIK_EXE, argv, envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  ::fcntl(in_, F_SETFD, FD_CLOEXEC);
  ::fcntl(out_, F_SETFD, FD_CLOEXEC);
  ::fcntl(err_, F_SETFD, FD_CLOEXEC);
  stderr_reader_ = std::thread([this] {
    char chunk[4096];
    for (;;) {
      const auto n = ::read(err_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return;
      }
      {
        std::lock_guard lock(stderr_mutex_);
        stderr_.append(chunk, static_cast<size_t>(n));
      }
      stderr_grew_.notify_all();
    }
  });
}

LspProcess::~LspProcess() {
  close_stdin();
  if (!exited_ && pid_ > 0) {
    if (!wait(5s)) {
      ADD_FAILURE() << "server did not exit";
    }
  }
  if (stderr_reader_.joinable()) {
    stderr_reader_.join();
  }
  for (int fd : {out_, err_}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

void LspProcess::send_raw(const std::string &bytes) { write_all(in_, bytes); }

void LspProcess::send(const json &message) {
  const auto body = message.dump();
  send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void LspProcess::request(int id, const std::string &method, const json &params) {
  json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) {
    message["params"] = params;
  }
  send(message);
}

void LspProcess::notify(const std::string &method, const json &params) {
  json message = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) {
    message["params"] = params;
  }
  send(message);
}

void LspProcess::close_stdin() {
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
}

bool LspProcess::read_bytes(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    return false;
  }
  pollfd fd{out_, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
    return false;
  }
  char chunk[65536];
  const auto n = ::read(out_, chunk, sizeof chunk);
  if (n <= 0) {
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::optional<json> LspProcess::take_message() {
  const auto end = buffer_.find("\r\n\r\n");
  if (end == std::string::npos) {
    return std::nullopt;
  }
  const auto header = buffer_.substr(0, end);
  const auto at = header.find("Content-Length: ");
  EXPECT_NE(at, std::string::npos) << "header without Content-Length: " << header;
  if (at == std::string::npos) {
    return std::nullopt;
  }
  const size_t length = std::stoul(header.substr(at + 16));
  if (buffer_.size() < end + 4 + length) {
    return std::nullopt;
  }
  auto body = json::parse(buffer_.substr(end + 4, length));
  buffer_.erase(0, end + 4 + length);
  return body;
}

std::optional<json> LspProcess::read(std::chrono::milliseconds timeout) {
  if (!held_.empty()) {
    auto message = std::move(held_.front());
    held_.erase(held_.begin());
    return message;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto message = take_message()) {
      return message;
    }
    if (!read_bytes(deadline)) {
      return std::nullopt;
    }
  }
}

std::optional<json> LspProcess::response(const json &id, std::chrono::milliseconds timeout) {
  for (size_t i = 0; i < held_.size(); ++i) {
    if (!held_[i].contains("method") && held_[i].value("id", json()) == id) {
      auto message = std::move(held_[i]);
      held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
      return message;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (auto message = take_message()) {
      if (!message->contains("method") && message->value("id", json()) == id) {
        return message;
      }
      held_.push_back(std::move(*message));
    }
    if (!read_bytes(deadline)) {
      return std::nullopt;
    }
  }
}

std::optional<json> LspProcess::notification(const std::string &method,
                                             std::chrono::milliseconds timeout) {
  for (size_t i = 0; i < held_.size(); ++i) {
    if (held_[i].value("method", "") == method) {
      auto message = std::move(held_[i]);
      held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
      return message;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (auto message = take_message()) {
      if (message->value("method", "") == method) {
        return message;
      }
      held_.push_back(std::move(*message));
    }
    if (!read_bytes(deadline)) {
      return std::nullopt;
    }
  }
}

json LspProcess::initialize(const json &root_uri, const json &capabilities) {
  request(0, "initialize",
          {{"processId", nullptr}, {"rootUri", root_uri}, {"capabilities", capabilities}});
  auto answer = response(0, 120s);
  EXPECT_TRUE(answer) << "no initialize response";
  // The greeting sent before the answer is not what the callers are after.
  EXPECT_TRUE(notification("window/logMessage", 0ms));
  notify("initialized", json::object());
  return answer ? *answer : json();
}

std::optional<int> LspProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const auto done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      if (stderr_reader_.joinable()) {
        stderr_reader_.join();
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      exited_ = true;
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
}

std::string LspProcess::stderr_text() {
  EXPECT_TRUE(exited_) << "standard error is only complete once the server has exited";
  std::lock_guard lock(stderr_mutex_);
  return exited_ ? stderr_ : std::string();
}

bool LspProcess::wait_for_stderr(const std::string &text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(stderr_mutex_);
  return stderr_grew_.wait_for(lock, timeout,
                               [&] { return stderr_.find(text) != std::string::npos; });
}

json text_document(const std::string &uri) { return {{"uri", uri}}; }

json position_params(const std::string &uri, uint32_t line, uint32_t character) {
  return {{"textDocument", text_document(uri)},
          {"position", {{"line", line}, {"character", character}}}};
}

} // namespace tarvik::testing
