/*
 * Runs the helper's pty command over four pipes: input, output, error and a resize channel on
 * descriptor 3. The constructor sets up the child's descriptors, signals and limits before the
 * exec. pump moves whatever has arrived into two buffers, and waitFor and waitForMatch search the
 * output from a shared cursor, so each search starts where the last match ended. finish drains
 * both outputs and reaps the child; after it, the destructor only has descriptors to close.
 */
#include "terminal/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/process.h"

extern char** environ;

namespace tembro::test {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}

// Never below 0, because poll takes a negative timeout as waiting forever.
int msUntil(Clock::time_point deadline) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

// Takes the member by reference and leaves -1 in it, which marks the pipe as closed for pump,
// finish and later calls.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Changes win over inherited variables, and nullopt removes one.
std::vector<std::string> environment(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : changes) {
    if (value) env[key] = *value;
    else env.erase(key);
  }
  std::vector<std::string> out;
  for (const auto& [key, value] : env) out.push_back(key + "=" + value);
  return out;
}

}  // namespace

PtySession::PtySession(const PtyLaunch& launch) {
  int in[2], out[2], err[2], rz[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC) || ::pipe2(rz, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> envStrings = environment(launch.env);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = helperPath();
  std::string command = "pty";
  std::string args = launch.args;
  // launch.args travels as one argument, spaces included; nothing splits it.
  std::vector<char*> argv{program.data(), command.data(), args.data(), nullptr};
  // Both the soft and the hard limit are set, so an unprivileged helper can't raise it again.
  rlimit limit{static_cast<rlim_t>(launch.descriptorLimit), static_cast<rlim_t>(launch.descriptorLimit)};
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The pipes' own numbers may be 0 to 3: move everything up first.
    int moved[4] = {::fcntl(in[0], F_DUPFD_CLOEXEC, 10), ::fcntl(out[1], F_DUPFD_CLOEXEC, 10),
                    ::fcntl(err[1], F_DUPFD_CLOEXEC, 10), ::fcntl(rz[0], F_DUPFD_CLOEXEC, 10)};
    ::dup2(moved[0], 0);
    ::dup2(moved[1], 1);
    ::dup2(moved[2], 2);
    // Without a resize channel, 3 is closed so that the helper doesn't inherit something the test
    // process had open there.
    if (launch.resizeChannel) ::dup2(moved[3], 3);
    else ::close(3);
    // Ignored signals and the blocked mask survive execve, and descriptor 7 has no close-on-exec
    // flag, so the helper starts with all of them.
    if (launch.carelessHost) {
      int leak = ::open("/dev/null", O_RDONLY);
      ::dup2(leak, 7);
      ::signal(SIGPIPE, SIG_IGN);
      ::signal(SIGINT, SIG_IGN);
      ::signal(SIGQUIT, SIG_IGN);
      ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    } else {
      ::signal(SIGPIPE, SIG_DFL);  // the test process ignores it, see below
    }
    // The flag belongs to the read end, which the child uses. The test's write end is a separate
    // open file, so send still blocks.
    if (launch.nonBlockingInput) ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
    // Runs after the dup2 calls, so it can also take away 0, 1 or 2.
    for (int fd : launch.closedDescriptors) ::close(fd);
    // 126 tells a failed chdir from the 127 of a failed exec.
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
    // Must come after the descriptors are in place: under a limit of 10 or less, duplicating to 10
    // and up would fail. A limit of 0 keeps the inherited one.
    if (launch.descriptorLimit > 0) ::setrlimit(RLIMIT_NOFILE, &limit);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::close(rz[0]);
  in_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  resize_ = rz[1];
  // A helper that has exited must show as a failed write, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
}

PtySession::~PtySession() {
  // True only when finish has not run; the child is then killed and reaped so that it doesn't
  // outlive the test.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  closeFd(in_);
  closeFd(out_fd_);
  closeFd(err_fd_);
  closeFd(resize_);
}

void PtySession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the helper's input is closed");
    // A write may take only part: if 3 of 10 bytes go through, the other 7 are sent next.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Sent in a single write, with a partial one treated as a failure.
void PtySession::sendResize(std::string_view bytes) {
  if (::write(resize_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("resize write failed");
  }
}

// FIONREAD counts the bytes still unread in the pipe. Zero means the helper has taken them, not
// that it has acted on them yet.
bool PtySession::resizeChannelDrained(double seconds) {
  auto deadline = after(seconds);
  for (;;) {
    int pending = 0;
    if (::ioctl(resize_, FIONREAD, &pending) != 0) return false;
    if (pending == 0) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void PtySession::closeInput() { closeFd(in_); }
void PtySession::closeResizeChannel() { closeFd(resize_); }
// Leaves the helper's output without a reader, so its next write there fails. pump then follows
// only the error pipe.
void PtySession::closeOutput() { closeFd(out_fd_); }

bool PtySession::pump(int timeoutMs, size_t chunk) {
  pollfd fds[2];
  nfds_t n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  // False means that both outputs were already closed. A timeout or an interrupted poll returns
  // true, so callers keep their own deadline. A call that closes the last pipe also returns true,
  // which gives them one more search.
  if (n == 0) return false;
  int r = ::poll(fds, n, timeoutMs);
  if (r <= 0) return true;
  char buffer[65536];
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    bool isOut = fds[i].fd == out_fd_;
    ssize_t got = ::read(fds[i].fd, buffer, std::min(chunk, sizeof buffer));
    if (got > 0) {
      (isOut ? out_ : err_).append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      closeFd(isOut ? out_fd_ : err_fd_);
    }
  }
  return true;
}

// Searches before it looks at the clock, so text already read is found even with no time left. In
// "abab", looking for "ab" moves the cursor to 2 and a second call moves it to 4.
bool PtySession::waitFor(std::string_view needle, double seconds) {
  auto deadline = after(seconds);
  for (;;) {
    size_t at = out_.find(needle, cursor_);
    if (at != std::string::npos) {
      cursor_ = at + needle.size();
      return true;
    }
    if (Clock::now() > deadline || !pump(msUntil(deadline))) return false;
  }
}

// Matches against what has arrived so far, so a pattern ending in an open repeat can match before
// the rest is in.
std::optional<std::string> PtySession::waitForMatch(const std::regex& pattern, double seconds) {
  auto deadline = after(seconds);
  for (;;) {
    std::smatch m;
    // Made anew on each pass, because appending to out_ can invalidate iterators.
    auto from = out_.cbegin() + static_cast<std::ptrdiff_t>(cursor_);
    if (std::regex_search(from, out_.cend(), m, pattern)) {
      // The position counts from the cursor: with the cursor at 10, a match at 4 of length 3 moves
      // it to 17.
      cursor_ += static_cast<size_t>(m.position(0) + m.length(0));
      // The first group if the pattern has one, otherwise the whole match.
      return m.size() > 1 ? m[1].str() : m[0].str();
    }
    if (Clock::now() > deadline || !pump(msUntil(deadline))) return std::nullopt;
  }
}

PtyEnd PtySession::finish(double seconds, bool slow) {
  auto start = Clock::now();
  auto deadline = after(seconds);
  while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < deadline) {
    if (!slow) {
      pump(msUntil(deadline));
      continue;
    }
    // A slow reader takes at most 4096 bytes per pipe and then sleeps, so a fast helper finds its
    // pipe full.
    pump(msUntil(deadline), 4096);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  PtyEnd end;
  int status = 0;
  for (;;) {
    // Doesn't block, since a helper can close its outputs and still run; the deadline has to hold
    // for it too.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      end.exited = WIFEXITED(status);
      end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      // end keeps its default exit fields when the helper had to be killed.
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The process is reaped and its number may be reused, so the destructor must not signal it.
  pid_ = -1;
  end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return end;
}

}  // namespace tembro::test
