#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tembro {

// What a path names. `none` when nothing is there, or when the path cannot
// be looked up; then no open of it can reach a file either.
enum class FileKind { none, regular, directory, other };

// File-system services. Abstract so that it can be faked in tests.
class Files {
 public:
  virtual ~Files() = default;
  // The home directory: $HOME when set and absolute, else the password
  // database entry of the real user; "" when neither gives one.
  virtual std::string homeDirectory() = 0;
  // True when something exists at the path; symbolic links are followed.
  virtual bool exists(const std::string& path) = 0;
  // True when the process may read the path; symbolic links are followed.
  virtual bool isReadable(const std::string& path) = 0;
  // The kind of what is at the path, symbolic links followed. Looked up
  // without opening it, so a FIFO or a device never blocks the caller.
  virtual FileKind kind(const std::string& path) = 0;
  // The names of a directory's entries (not recursive, without "." and
  // ".."), in the order the listing returns them; nullopt when it cannot be
  // listed.
  virtual std::optional<std::vector<std::string>> listDirectory(const std::string& path) = 0;
};

std::unique_ptr<Files> makePosixFiles();

}  // namespace tembro
