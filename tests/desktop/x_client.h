#pragma once
// The test X client as a child process: started with its window
// descriptions, read one JSON line at a time, killed when dropped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/json.h"
#include "support/process.h"

namespace tembro::test {

inline std::string xclientPath() { return std::string(TEMBRO_BUILD_DIR) + "/tembro-xclient"; }

// Whether the X tests run with a window manager (scripts/test says).
inline bool withWindowManager() {
  const char* wm = std::getenv("TEMBRO_TEST_WM");
  return wm && std::string(wm) != "none";
}

class XClient {
 public:
  // `delayMs` above 0: a busy client that takes that long per event;
  // `readDelayMs` above 0: a slow one that waits that long before it reads
  // (and looks up) each event.
  explicit XClient(const std::vector<std::string>& windows, int delayMs = 0, int readDelayMs = 0) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<std::string> args = {xclientPath()};
      if (delayMs > 0) args.insert(args.end(), {"--delay-ms", std::to_string(delayMs)});
      if (readDelayMs > 0) args.insert(args.end(), {"--read-delay-ms", std::to_string(readDelayMs)});
      for (const auto& w : windows) args.insert(args.end(), {"--window", w});
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    auto ready = next(10);
    if (!ready || !ready->contains("ready")) throw std::runtime_error("the test X client did not start");
    clientPid = (*ready)["pid"].get<int>();
    for (const Json& w : (*ready)["windows"]) windows_.push_back(w.get<std::uint32_t>());
  }
  ~XClient() { stop(); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // The next JSON line, or nullopt after `seconds` without one.
  std::optional<Json> next(double seconds = 2) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return Json::parse(line);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(stdout_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Every event line that arrives until `quiet` seconds pass without one
  // (a window manager may hold a click back while it decides on focus).
  std::vector<Json> drain(double quiet = 0.6) {
    std::vector<Json> out;
    while (auto j = next(quiet)) out.push_back(*j);
    return out;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(stdin_);
    close(stdout_);
    pid_ = -1;
    // The window manager lets go of the windows (and their frames) a little
    // later; the next test must not find them still there.
    if (!withWindowManager()) return;
    for (int i = 0; i < 60; ++i) {
      std::string list = runProcess("/usr/bin/xprop", {"xprop", "-root", "_NET_CLIENT_LIST"}).out;
      bool listed = false;
      for (std::uint32_t w : windows_) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%x", w);
        for (std::size_t at = list.find(id); at != std::string::npos; at = list.find(id, at + 1)) {
          char after = at + std::strlen(id) < list.size() ? list[at + std::strlen(id)] : ',';
          if (!std::isxdigit(static_cast<unsigned char>(after))) listed = true;
        }
      }
      if (!listed) return;
      usleep(50'000);
    }
  }

  int clientPid = 0;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
  std::vector<std::uint32_t> windows_;
};

}  // namespace tembro::test
