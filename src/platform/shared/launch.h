#pragma once
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace tembro::x11 {

// Starts a program detached from us: its own session, standard streams on
// /dev/null, no other descriptor inherited, no shell in between. A program
// name without a slash is looked up in PATH. The process id, or nullopt
// when it could not be started.
std::optional<pid_t> spawnDetached(const std::vector<std::string>& argv);

// The variable that marks a launched program with the canonical path of the
// bundle or desktop entry it came from; /proc/<pid>/environ shows it
// whatever the program does to its environment later.
inline constexpr char kLaunchMark[] = "TEMBRO_LAUNCHED_FROM=";

// Starts the application at a bundle or desktop-entry path as spawnDetached
// does, marked with that path; nullopt when it has no command or could not
// be started.
std::optional<pid_t> launchApplication(const std::string& path);

// Launches that wait for a window of their application, answered the same
// way by every display backend.
class PendingLaunches {
 public:
  using Completion = std::function<void(std::optional<RunningApp>)>;
  // The application of a launch (its pid and path) once it shows a window.
  using Finder = std::function<std::optional<RunningApp>(pid_t pid, const std::string& path)>;
  // Brings a found application forward; answers it as it is now.
  using Activator = std::function<RunningApp(const RunningApp&)>;

  void add(pid_t pid, std::string path, bool activates, Completion done);
  // Answers every launch whose application shows a window, and every one
  // that will show none: its program failed, or exited cleanly leaving no
  // process with its mark and no window came within kHandOverWait.
  // `now` is monotonic seconds.
  void deliver(double now, const Finder& shown, const Activator& activate);

  // How long a window is awaited after the program exited cleanly and left
  // nothing behind: a running copy handed the request answers within
  // milliseconds, a service that D-Bus starts within a second or two.
  static constexpr double kHandOverWait = 2.0;

 private:
  struct Launch {
    pid_t pid;
    std::string path;
    bool activates;
    Completion done;
    bool exited = false;
    bool failed = false;            // exited with a failure
    std::optional<double> emptyAt;  // exited cleanly, leaving nothing
  };
  std::vector<Launch> launches_;
};

}  // namespace tembro::x11
