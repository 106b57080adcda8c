#include "platform/shared/launch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <signal.h>
#include <spawn.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/shared/bundles.h"
#include "platform/shared/process.h"

extern char** environ;

namespace tembro::x11 {
namespace {

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Attributes {
  posix_spawnattr_t attr;
  Attributes() { posix_spawnattr_init(&attr); }
  ~Attributes() { posix_spawnattr_destroy(&attr); }
};

std::optional<pid_t> spawn(const std::vector<std::string>& argv, char* const* env) {
  if (argv.empty() || argv[0].empty()) return std::nullopt;
  FileActions fa;
  for (int fd = 0; fd < 3; ++fd) {
    if (posix_spawn_file_actions_addopen(&fa.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) != 0) {
      return std::nullopt;
    }
  }
  if (posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3) != 0) return std::nullopt;
  Attributes at;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&at.attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&at.attr, &all);
  posix_spawnattr_setflags(&at.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &fa.actions, &at.attr, args.data(), env) != 0) return std::nullopt;
  return pid;
}

}  // namespace

std::optional<pid_t> spawnDetached(const std::vector<std::string>& argv) { return spawn(argv, environ); }

std::optional<pid_t> launchApplication(const std::string& path) {
  std::vector<std::string> argv = launchCommand(path);
  if (argv.empty()) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.c_str(), nullptr), &std::free);
  std::string mark = std::string(kLaunchMark) + (canonical ? canonical.get() : path.c_str());
  // One inherited from a program we launched earlier goes.
  std::vector<char*> env = {mark.data()};
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, kLaunchMark, sizeof kLaunchMark - 1) != 0) env.push_back(*e);
  }
  env.push_back(nullptr);
  return spawn(argv, env.data());
}

void PendingLaunches::add(pid_t pid, std::string path, bool activates, Completion done) {
  launches_.push_back({pid, std::move(path), activates, std::move(done)});
}

void PendingLaunches::deliver(double now, const Finder& shown, const Activator& activate) {
  for (auto it = launches_.begin(); it != launches_.end();) {
    // A program that failed will show no window: answered now, not after
    // the whole wait. One that exited cleanly may have left a process of
    // its own behind (it carries the launch's mark), or handed over to a
    // copy already running or started by D-Bus, which shows a window of the
    // app soon; with neither, nothing will come.
    int status = 0;
    if (!it->exited && ::waitpid(it->pid, &status, WNOHANG) == it->pid) {
      it->exited = true;
      it->failed = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      if (!it->failed && !anyLaunchedFrom(it->path)) it->emptyAt = now;
    }
    std::optional<RunningApp> app = it->failed ? std::nullopt : shown(it->pid, it->path);
    if (!app && !it->failed && !(it->emptyAt && now - *it->emptyAt >= kHandOverWait)) {
      ++it;
      continue;
    }
    if (app && it->activates) app = activate(*app);
    Completion done = std::move(it->done);
    it = launches_.erase(it);
    done(app);
  }
}

}  // namespace tembro::x11
