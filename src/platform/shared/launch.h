#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tembro::x11 {

// Starts a program detached from us: its own session, standard streams on
// /dev/null, no other descriptor inherited, no shell in between. A program
// name without a slash is looked up in PATH. The process id, or nullopt
// when it could not be started.
std::optional<pid_t> spawnDetached(const std::vector<std::string>& argv);

}  // namespace tembro::x11
