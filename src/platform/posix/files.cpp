/*
 * Answers questions about paths with one direct system call or directory read each time, so
 * changes on disk show at once. The home directory is the exception: it is looked up on first
 * request and then kept, even when the result is empty.
 */
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace tembro {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

class PosixFiles final : public Files {
 public:
  std::string homeDirectory() override {
    if (!resolved_) {
      home_ = lookUpHome();
      resolved_ = true;
    }
    return home_;
  }

  // A failure of any kind counts as absent, including a parent folder that may not be searched.
  bool exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  bool isReadable(const std::string& path) override { return ::access(path.c_str(), R_OK) == 0; }

  FileKind kind(const std::string& path) override {
    struct stat st;
    // stat follows symbolic links: a link to a folder is a directory, and a dangling link is none.
    if (::stat(path.c_str(), &st) != 0) return FileKind::none;
    if (S_ISREG(st.st_mode)) return FileKind::regular;
    if (S_ISDIR(st.st_mode)) return FileKind::directory;
    return FileKind::other;
  }

  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    // A folder that cannot be opened gives nullopt, while an empty one gives an empty list.
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir.get())) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
    return names;
  }

 private:
  static std::string lookUpHome() {
    const char* env = std::getenv("HOME");
    // A relative or empty HOME is passed over in favour of the user database.
    if (env != nullptr && env[0] == '/') return env;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no size to suggest. The strings of entry are stored in this
    // buffer, so pw_dir is copied into the result before the buffer goes.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      return found->pw_dir;
    }
    return "";
  }

  bool resolved_ = false;
  std::string home_;
};

}  // namespace

std::unique_ptr<Files> makePosixFiles() { return std::make_unique<PosixFiles>(); }

}  // namespace tembro
