#include "platform/shared/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <memory>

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

}  // namespace

std::optional<pid_t> spawnDetached(const std::vector<std::string>& argv) {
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
  if (posix_spawnp(&pid, args[0], &fa.actions, &at.attr, args.data(), environ) != 0) return std::nullopt;
  return pid;
}

}  // namespace tembro::x11
