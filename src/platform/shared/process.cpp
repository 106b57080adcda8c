/*
 * Reads /proc to answer what a process is called, which app folder it runs from, who its ancestors
 * are and which launch it came from. The launch questions rest on the kLaunchMark variable that
 * launchApplication puts in a program's environment: markOf extracts it, launchedFrom compares it
 * with the parent's, and anyLaunchedFrom scans all numbered processes for it. A process may vanish
 * between two reads, so a failed read counts as no answer rather than as an error.
 */
#include "platform/shared/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <algorithm>

#include "platform/shared/launch.h"
#include "platform/shared/read_file.h"

namespace tembro::x11 {
namespace {

// The launch mark's path in the process's environment. Shells and other
// programs in between rebuild the environment in an order of their own, so
// the whole block is searched, up to a bound far above real environments.
std::optional<std::string> markOf(pid_t pid) {
  constexpr std::size_t kLimit = 256 * 1024;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string env;
  char buf[16384];
  while (env.size() < kLimit) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) break;
    env.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  const std::string_view mark = kLaunchMark;
  for (std::size_t at = 0; at < env.size();) {
    // The last entry may lack its NUL when reading stopped at the limit; find then gives npos, and
    // the minimum ends the entry at the block's end.
    const std::size_t end = std::min(env.find('\0', at), env.size());
    std::string_view entry(env.data() + at, end - at);
    if (entry.starts_with(mark) && entry.size() > mark.size()) return std::string(entry.substr(mark.size()));
    at = end + 1;
  }
  return std::nullopt;
}

pid_t parentOf(pid_t pid) {
  const std::string stat = readFileHead("/proc/" + std::to_string(pid) + "/stat", 4096).value_or("");
  // The name in parentheses may itself hold spaces or parentheses, so fields are counted from the
  // last one: in "42 (a) b) S 7", parsing starts at "S" and gives 7.
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  char state;
  pid_t parent = 0;
  if (std::sscanf(stat.c_str() + close + 2, " %c %d", &state, &parent) != 2) return 0;
  return parent;
}

}  // namespace

std::optional<std::string> processName(std::int32_t pid) {
  const auto comm = readFileHead("/proc/" + std::to_string(pid) + "/comm", 4096);
  if (!comm) return std::nullopt;
  std::string name = comm->substr(0, comm->find('\n'));
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> appFolderOf(std::int32_t pid) {
  std::string exe(4096, '\0');
  ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe.data(), exe.size());
  // readlink adds no NUL and cuts silently, so a result that fills the buffer may be incomplete
  // and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) return std::nullopt;
  exe.resize(static_cast<std::size_t>(n));
  auto at = exe.rfind(".app/Contents/MacOS/");
  if (at == std::string::npos) return std::nullopt;
  // The 4 keeps ".app": "/opt/A.app/Contents/MacOS/a" matches at 6 and gives "/opt/A.app".
  return exe.substr(0, at + 4);
}

bool descendsFrom(pid_t pid, pid_t ancestor) {
  // Checks the process itself and at most seven ancestors; a parent of 0, meaning unknown, ends
  // the walk too.
  for (int i = 0; i < 8 && pid > 1; ++i) {
    if (pid == ancestor) return true;
    pid = parentOf(pid);
  }
  return false;
}

bool samePath(const std::optional<std::string>& a, const std::string& b) {
  if (!a) return false;
  if (*a == b) return true;
  std::unique_ptr<char, decltype(&std::free)> ra(::realpath(a->c_str(), nullptr), &std::free);
  std::unique_ptr<char, decltype(&std::free)> rb(::realpath(b.c_str(), nullptr), &std::free);
  return ra && rb && std::strcmp(ra.get(), rb.get()) == 0;
}

std::optional<std::string> launchedFrom(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto mark = markOf(pid);
  if (!mark) return std::nullopt;
  const pid_t parent = parentOf(pid);
  if (parent > 0 && markOf(parent) == mark) return std::nullopt;
  return mark;
}

bool anyLaunchedFrom(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.c_str(), nullptr), &std::free);
  // Resolved as launchApplication resolves it for the mark, so plain string comparison suffices.
  const std::string wanted = canonical ? canonical.get() : path;
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, Closer> proc(::opendir("/proc"));
  if (!proc) return false;
  while (const dirent* d = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(d->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (markOf(static_cast<pid_t>(pid)) == wanted) return true;
  }
  return false;
}

}  // namespace tembro::x11
