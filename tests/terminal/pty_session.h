#pragma once
// Drives the built helper's pty command interactively: pipes on descriptors
// 0, 1 and 2, the reading end of a pipe on descriptor 3, and every wait
// bounded so that no test can hang.
#include <sys/types.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace tembro::test {

struct PtyLaunch {
  std::string args = "{}";  // the JSON argument text
  bool resizeChannel = true;  // descriptor 3 open; else it is closed
  // Variables set (a value) or removed (nullopt) over the test's own
  // environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string cwd;          // the helper's directory; "" keeps the test's
  int descriptorLimit = 0;  // RLIMIT_NOFILE when > 0
  // The host leaks descriptor 7, ignores SIGPIPE, SIGINT and SIGQUIT, and
  // blocks SIGUSR1 and SIGTERM.
  bool carelessHost = false;
  // Standard descriptors (0 to 2) the host leaves closed.
  std::vector<int> closedDescriptors;
  // Standard input handed over with O_NONBLOCK set.
  bool nonBlockingInput = false;
};

struct PtyEnd {
  bool exited = false;  // false: it had to be killed at the deadline
  int status = -1;
  double seconds = 0;  // from finish() to the helper's exit
};

class PtySession {
 public:
  explicit PtySession(const PtyLaunch& launch);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void send(std::string_view bytes);
  void sendResize(std::string_view bytes);
  // Waits until the helper has read everything sent on descriptor 3.
  bool resizeChannelDrained(double seconds = 10);
  void closeInput();
  void closeResizeChannel();
  // Stops reading standard output, as a host that went away.
  void closeOutput();

  // Reads until `needle` appears after the previous match; false on
  // timeout.
  bool waitFor(std::string_view needle, double seconds = 20);
  // The same for a pattern: its first group, or nullopt.
  std::optional<std::string> waitForMatch(const std::regex& pattern, double seconds = 20);
  // Reads to the end of output and waits for the exit; kills the helper at
  // the deadline. `slow` reads 4 KiB a millisecond, as a host that cannot
  // keep up.
  PtyEnd finish(double seconds = 30, bool slow = false);

  const std::string& output() const { return out_; }
  const std::string& errors() const { return err_; }
  pid_t pid() const { return pid_; }

 private:
  // One poll round over standard output and error; false once both ended.
  bool pump(int timeoutMs, size_t chunk = 65536);

  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1, resize_ = -1;
  std::string out_, err_;
  size_t cursor_ = 0;
};

}  // namespace tembro::test
