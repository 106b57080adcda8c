/*
 * Runs a program as a child process with pipes on its standard input, output and error, and
 * collects what it prints. The environment and argument arrays are built before the fork. A single
 * poll loop then feeds the input and reads both outputs until both have ended or the deadline
 * passes, after which the child is reaped and its exit status or signal recorded.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace tembro::test {
namespace {

// Owns one descriptor and closes it when it goes. Copying is deleted because two owners would
// close the same number twice.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    // The -1 makes a second reset do nothing, and it tells the poll loop that this pipe is
    // finished.
    fd = -1;
  }
};

void makePipe(Fd& readEnd, Fd& writeEnd) {
  int p[2];
  // Close-on-exec drops the original pipe ends in the child, leaving the dup2 copies, which don't
  // carry the flag. Otherwise the child would hold a write end of its own input and never see it
  // end.
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  readEnd.fd = p[0];
  writeEnd.fd = p[1];
}

// Starts from the test's own environment and applies the changes. Entries split at the first '=',
// so A=b=c is A with the value b=c; entries without one are dropped.
std::vector<std::string> buildEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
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

std::string helperPath() { return TEMBRO_HELPER_BIN; }

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
  makePipe(inRead, inWrite);
  makePipe(outRead, outWrite);
  makePipe(errRead, errWrite);

  std::vector<std::string> envStrings = buildEnvironment(options.env);
  std::vector<char*> envp;
  // These pointers lead into envStrings, which must stay unchanged until the exec. The same holds
  // for argv and argStrings.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = args;
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(inRead.fd, 0);
    ::dup2(outWrite.fd, 1);
    ::dup2(errWrite.fd, 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent must let go of the child's ends. While it held a write end, reading the outputs
  // would never reach end of file.
  inRead.reset();
  outWrite.reset();
  errWrite.reset();

  ProcessResult result;
  std::size_t written = 0;
  // With nothing to send, the child sees the end of its input at once.
  if (options.input.empty()) inWrite.reset();
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long long>(options.timeoutSeconds * 1000));
  char buffer[65536];
  // Only the two outputs keep the loop going; input not yet written doesn't.
  while (outRead.fd >= 0 || errRead.fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outRead.fd >= 0) fds[n++] = {outRead.fd, POLLIN, 0};
    if (errRead.fd >= 0) fds[n++] = {errRead.fd, POLLIN, 0};
    if (inWrite.fd >= 0) fds[n++] = {inWrite.fd, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      // What was read so far is kept. The wait below then reports SIGKILL as the signal, and
      // status stays at -1.
      break;
    }
    int r = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inWrite.fd) {
        ssize_t w = ::write(inWrite.fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Closing after the last byte gives the child its end of input. A failed write also closes
        // the pipe, and reading goes on.
        if (w <= 0 || written == options.input.size()) inWrite.reset();
        continue;
      }
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (fds[i].fd == outRead.fd ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        if (fds[i].fd == outRead.fd) outRead.reset();
        else errRead.reset();
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program that could not be executed shows up here as 127.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProcessResult runHelper(const std::vector<std::string>& args, const ProcessOptions& options) {
  // runProcess hands args to execve as they are, so the program's own name has to be put first
  // here.
  std::vector<std::string> argv{helperPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(helperPath(), argv, options);
}

}  // namespace tembro::test
