#include "terminal/relay.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "terminal/options.h"

namespace tembro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBufferSize = 65536;
constexpr size_t kResizeLineLimit = 32;
constexpr int kResizeChannel = 3;
constexpr unsigned kReadsPerShellCheck = 64;

int toPollTimeout(std::chrono::nanoseconds d) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

// poll() on one descriptor: its revents, or 0 on timeout. Interruptions do
// not end the wait early.
short waitFor(int fd, short events, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r > 0) return p.revents;
    if (r == 0) return 0;
    if (errno != EINTR) return POLLERR;  // let the caller's read or write see the error
    if (timeoutMs >= 0) timeoutMs = toPollTimeout(deadline - Clock::now());
  }
}

// Writes all of the bytes, through partial writes and descriptors that are
// non-blocking (the master, or an output the host made so). False when the
// other end is gone or a write fails.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waitFor(fd, POLLOUT, -1);
    } else {
      return false;
    }
  }
  return true;
}

void signalShell(Shell shell, int sig) { ::pidfd_send_signal(shell.pidfd, sig, nullptr, 0); }

void reap(Shell shell) {
  int status = 0;
  while (::waitpid(shell.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The hang-up, then the kill if the grace period passes first.
void hangUp(Shell shell) {
  auto deadline = Clock::now() + kHangupGrace;
  for (;;) {
    signalShell(shell, SIGHUP);
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    if (waitFor(shell.pidfd, POLLIN, toPollTimeout(std::min<Clock::duration>(left, kHangupRepeat))) != 0) return;
  }
  signalShell(shell, SIGKILL);
}

// What is left on the master once the shell has gone. A hang-up on the
// master means nobody else holds the terminal: then everything is read up
// to its end, however long the host takes; otherwise the quiet period and
// the limit apply.
void drain(int master, char* buffer) {
  auto limit = Clock::now() + kDrainLimit;
  bool heldElsewhere = true;
  for (;;) {
    int timeout = -1;
    if (heldElsewhere) {
      auto left = limit - Clock::now();
      if (left <= Clock::duration::zero()) return;
      timeout = toPollTimeout(std::min<Clock::duration>(left, kDrainQuiet));
    }
    short revents = waitFor(master, POLLIN, timeout);
    if (revents == 0) return;
    if ((revents & POLLHUP) != 0) heldElsewhere = false;
    ssize_t n = ::read(master, buffer, kBufferSize);
    if (n > 0) {
      if (!writeAll(STDOUT_FILENO, buffer, static_cast<size_t>(n))) return;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      return;  // EIO: nobody holds the terminal any more
    }
  }
}

}  // namespace

void pumpInput(int master, Shell shell) {
  std::array<char, kBufferSize> buffer;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The host handed over its input non-blocking; the flag belongs to
      // the host's side too, so it is waited on rather than changed.
      waitFor(STDIN_FILENO, POLLIN, -1);
      continue;
    }
    if (n <= 0) break;
    if (!writeAll(master, buffer.data(), static_cast<size_t>(n))) break;
  }
  hangUp(shell);
}

void readResizes(int master) {
  std::string line;
  line.reserve(kResizeLineLimit);
  for (;;) {
    char c = 0;
    ssize_t n = ::read(kResizeChannel, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return;
    if (c != '\n') {
      if (line.size() < kResizeLineLimit) line.push_back(c);
      continue;
    }
    if (std::optional<winsize> size = parseResizeLine(line)) ::ioctl(master, TIOCSWINSZ, &*size);
    line.clear();
  }
}

void pumpOutput(int master, Shell shell) {
  std::array<char, kBufferSize> buffer;
  bool shellGone = false;
  unsigned reads = 0;
  for (;;) {
    ssize_t n = ::read(master, buffer.data(), buffer.size());
    if (n > 0) {
      if (!writeAll(STDOUT_FILENO, buffer.data(), static_cast<size_t>(n))) break;
      // A job that outlives the shell and never stops writing would keep
      // the loop below from ever waiting: look for the shell's end now and
      // then (a terminal read brings at most a few KiB).
      if (++reads % kReadsPerShellCheck == 0 && waitFor(shell.pidfd, POLLIN, 0) != 0) {
        shellGone = true;
        break;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Nothing to read: sleep until there is, or until the shell ends (a
      // background job holding the terminal would keep the master open).
      pollfd fds[2] = {{master, POLLIN, 0}, {shell.pidfd, POLLIN, 0}};
      if (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) != 0) {
        shellGone = true;
        break;
      }
      continue;
    }
    break;  // EIO: the terminal's last user has gone
  }
  if (shellGone) {
    reap(shell);
    drain(master, buffer.data());
  } else {
    hangUp(shell);
    reap(shell);
  }
  ::_exit(0);
}

}  // namespace tembro
