#pragma once
// What /proc tells about a running program, for both display backends.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tembro::x11 {

// The process's name (its comm); nullopt when it has gone.
std::optional<std::string> processName(std::int32_t pid);
// The .app folder a program runs from, if any.
std::optional<std::string> appFolderOf(std::int32_t pid);
// Whether `pid` is `ancestor` or one of its near descendants.
bool descendsFrom(pid_t pid, pid_t ancestor);
// Whether two paths name the same file: a home folder reached through a
// symbolic link names a bundle differently from /proc, which is canonical.
bool samePath(const std::optional<std::string>& a, const std::string& b);
// The bundle or desktop entry the helper launched this process from (the
// mark of launchApplication), when the process is the one launched or left
// on its own by it; nullopt for one whose parent carries the same mark,
// such as a program started from a terminal that we launched.
std::optional<std::string> launchedFrom(std::int32_t pid);
// Whether any process still carries the mark of a launch from this path.
bool anyLaunchedFrom(const std::string& path);

}  // namespace tembro::x11
