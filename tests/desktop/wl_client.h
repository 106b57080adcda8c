#pragma once
// The test Wayland client as a child process: started with its window
// descriptions (or as stand-in seat devices), read one JSON line at a
// time, killed when dropped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/json.h"

namespace tembro::test {

inline std::string wlclientPath() { return std::string(TEMBRO_BUILD_DIR) + "/tembro-wlclient"; }

class WlClient {
 public:
  explicit WlClient(const std::vector<std::string>& args, const std::string& program = wlclientPath()) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<std::string> all = {program};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (std::size_t i = 0; i < args.size(); ++i) windows_ += args[i] == "--window";
    if (windows_ == 0 && (args.empty() || args[0] != "--devices")) windows_ = 1;
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    for (;;) {
      auto line = readLine(10);
      if (!line) throw std::runtime_error("the test Wayland client did not start");
      if (line->contains("ready")) {
        clientPid = (*line)["pid"].get<int>();
        break;
      }
      if (!laidOut(*line)) early_.push_back(*line);
    }
  }
  // Windows, each described as key=value,...
  static std::vector<std::string> windows(const std::vector<std::string>& specs) {
    std::vector<std::string> args;
    for (const auto& s : specs) args.insert(args.end(), {"--window", s});
    return args;
  }
  ~WlClient() { stop(); }
  WlClient(const WlClient&) = delete;
  WlClient& operator=(const WlClient&) = delete;

  // The next JSON line (what came before "ready" first), or nullopt after
  // `seconds` without one.
  std::optional<Json> next(double seconds = 2) {
    if (!early_.empty()) {
      Json j = early_.front();
      early_.erase(early_.begin());
      return j;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
      auto j = readLine(std::max(left, 0.0));
      if (!j || !laidOut(*j)) return j;
    }
  }
  // Every line that arrives until `quiet` seconds pass without one.
  std::vector<Json> drain(double quiet = 0.4) {
    std::vector<Json> out;
    while (auto j = next(quiet)) out.push_back(*j);
    return out;
  }

  // Whether the compositor has given each window its size within
  // `seconds`; the lines read meanwhile are kept for next().
  bool waitLaidOut(double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (laidOut_.size() < windows_) {
      double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      if (auto j = readLine(left); j && !laidOut(*j)) early_.push_back(*j);
    }
    return true;
  }

  // As stand-in devices: taps Shift, which makes their keyboard the
  // seat's current one.
  void tapShift() {
    if (::write(stdin_, "t", 1) != 1) throw std::runtime_error("the stand-in devices are gone");
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(stdin_);
    close(stdout_);
    // Makes a second call, such as the destructor's after an explicit stop, do nothing.
    pid_ = -1;
  }

  int clientPid = 0;

 private:
  // Notes a window given its size; such lines are no events of the tests'.
  bool laidOut(const Json& line) {
    if (line.value("event", "") != "laid_out") return false;
    laidOut_.insert(line["window"].get<std::string>());
    return true;
  }

  std::optional<Json> readLine(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      // Looked at before the deadline, so lines that came together in one read are returned
      // without waiting: "a\nb\n" gives a now and b on the next call.
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return Json::parse(line);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{stdout_, POLLIN, 0};
      // A timeout and an interrupted poll both loop back, where the deadline decides.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(stdout_, buf, sizeof buf);
      // End of file looks the same to the caller as a timeout.
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
  std::vector<Json> early_;
  std::size_t windows_ = 0;
  std::set<std::string> laidOut_;
};

}  // namespace tembro::test
