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

// The variable that marks a launched program with the canonical path of the
// bundle or desktop entry it came from; /proc/<pid>/environ shows it
// whatever the program does to its environment later.
inline constexpr char kLaunchMark[] = "TEMBRO_LAUNCHED_FROM=";

// Starts the application at a bundle or desktop-entry path as spawnDetached
// does, marked with that path; nullopt when it has no command or could not
// be started.
std::optional<pid_t> launchApplication(const std::string& path);

}  // namespace tembro::x11
