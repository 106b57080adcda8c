#include "platform/shared/process.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace tembro::x11 {

std::optional<std::string> processName(std::int32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> appFolderOf(std::int32_t pid) {
  std::string exe(4096, '\0');
  ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe.data(), exe.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) return std::nullopt;
  exe.resize(static_cast<std::size_t>(n));
  auto at = exe.rfind(".app/Contents/MacOS/");
  if (at == std::string::npos) return std::nullopt;
  return exe.substr(0, at + 4);
}

bool descendsFrom(pid_t pid, pid_t ancestor) {
  for (int i = 0; i < 8 && pid > 1; ++i) {
    if (pid == ancestor) return true;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    pid = parent;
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

}  // namespace tembro::x11
