#include "modules/module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace tembro::modules {
namespace {

// The folder of the running executable, symbolic links resolved; "" when
// the kernel does not say.
std::string executableFolder() {
  std::array<char, 4096> buffer{};
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return "";
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Module::Module(const char* file) {
  std::string folder = executableFolder();
  if (folder.empty()) {
    error_ = "The helper couldn't find where it is installed, so it couldn't load " + std::string(file) + ".";
    return;
  }
  // Installed layout first, then the build tree's.
  std::string path;
  for (const char* relative : {"/../lib/tembro-helper/", "/lib/tembro-helper/"}) {
    std::string candidate = folder + relative + file;
    if (isRegularFile(candidate)) {
      path = std::move(candidate);
      break;
    }
  }
  if (path.empty()) {
    error_ = "The helper's " + std::string(file) + " isn't installed beside it in lib/tembro-helper.";
    return;
  }
  // RTLD_LOCAL keeps its symbols (and those of the libraries it brings, an
  // ICU of their own among them) out of everyone else's lookups.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    error_ = "The helper couldn't load " + path + (why ? ": " + std::string(why) : std::string()) + ".";
  }
}

void* Module::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace tembro::modules
