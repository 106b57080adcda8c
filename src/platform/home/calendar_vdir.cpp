// The vdir layout: calendars are the visible subfolders of a root, items the
// .ics files directly in them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/home/calendar_home.h"

namespace tembro::home {
namespace {

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

// Entry names of an open folder, sorted by bytes; empty when it cannot be
// read. The descriptor stays the caller's.
std::vector<std::string> sortedEntries(int folder) {
  std::vector<std::string> names;
  int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return names;
  DirPtr dir(::fdopendir(own));
  if (!dir) {
    ::close(own);
    return names;
  }
  while (dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;  // hidden, "." and ".." included
    names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

UniqueFd openFolder(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
}

std::vector<std::string> sortedEntries(const std::string& folder) {
  UniqueFd dir = openFolder(folder);
  if (!dir.valid()) return {};
  return sortedEntries(dir.get());
}

std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool UniqueFd::close() {
  int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

SilencedStderr::SilencedStderr() {
  saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  // When descriptor 2 was closed, the open takes it, and keeping it closed
  // until the destructor means no file opened meanwhile can become stderr.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null > 2) {
    ::dup2(null, 2);
    ::close(null);
  }
}

SilencedStderr::~SilencedStderr() {
  if (saved_ >= 0) {
    ::dup2(saved_, 2);
    ::close(saved_);
  } else {
    ::close(2);
  }
}

const char* rootName(EntityType type) {
  return type == EntityType::events ? "/Library/Calendars" : "/Library/Reminders";
}

int rootStatus(const std::string& home, EntityType type) {
  if (home.empty()) return 0;
  const std::string root = home + rootName(type);
  struct stat st{};
  if (::stat(root.c_str(), &st) != 0) return (errno == ENOENT || errno == ENOTDIR) ? 0 : 2;
  if (!S_ISDIR(st.st_mode)) return 2;
  if ((st.st_mode & 0444) == 0) return (st.st_mode & 0222) != 0 ? 4 : 2;
  if (!DirPtr(::opendir(root.c_str()))) return 2;
  return 3;
}

std::vector<Calendar> listCalendars(const std::string& root) {
  std::vector<Calendar> calendars;
  for (const std::string& name : sortedEntries(root)) {
    std::string path = root + "/" + name;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    Calendar c{path, name, (st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0};
    std::string displayName;
    // Only the first line is used; a title file bigger than this is no title.
    if (readWhole(path + "/displayname", displayName, 64 << 10)) {
      if (std::string line = firstLine(displayName); !line.empty()) c.title = std::move(line);
    }
    calendars.push_back(std::move(c));
  }
  return calendars;
}

ItemFolder::ItemFolder(const std::string& path) : fd_(openFolder(path)) {
  if (!fd_.valid()) return;
  for (std::string& name : sortedEntries(fd_.get())) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ics") == 0) names_.push_back(std::move(name));
  }
}

bool ItemFolder::read(const std::string& name, std::string& out) const {
  // A name from the folder's own listing has no slash, so it stays inside.
  return fd_.valid() && readWhole(fd_.get(), name.c_str(), out);
}

bool readWhole(int dir, const char* path, std::string& out, long long limit) {
  out.clear();
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer. Only regular files are read, so the flag changes nothing else.
  UniqueFd file(::openat(dir, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.valid()) return false;
  int fd = file.get();
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) return false;
  // The size fstat gave is enough: an item being replaced is renamed into
  // place whole, never grown where it lies.
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

}  // namespace tembro::home
