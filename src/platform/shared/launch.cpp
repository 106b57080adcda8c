#include "platform/shared/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/shared/bundles.h"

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

}  // namespace tembro::x11
