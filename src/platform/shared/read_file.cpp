/*
 * Reads a bounded prefix of a regular file into a string through a descriptor that closes itself
 * on every return. The type is checked on the open descriptor, not the path, so the file checked
 * is the file read.
 */
#include "platform/shared/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "terminal/unique_fd.h"

namespace tembro::x11 {

std::optional<std::string> readFileHead(const std::string& path, std::size_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // /proc files give no size, so the size only sets the first allocation.
  std::string data(st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) < limit ? static_cast<std::size_t>(st.st_size) + 1
                                                                                      : std::min<std::size_t>(limit, 4096),
                   '\0');
  std::size_t used = 0;
  while (used < limit) {
    // A 100-byte file starts with 101 bytes, so the read that reports the end needs no growth.
    // Growing before a full buffer is read also avoids a zero-length read, which would look like
    // the end.
    if (used == data.size()) data.resize(std::min(limit, data.size() * 2));
    const ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
  return data;
}

}  // namespace tembro::x11
