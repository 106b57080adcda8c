#pragma once
#include <sys/ioctl.h>

#include <optional>
#include <string>
#include <string_view>

#include "cli/json.h"

namespace tembro {

// What the pty command starts: the shell, the name it runs under, its
// working directory and the terminal's first size.
struct PtyOptions {
  std::string shell;
  std::string loginName;
  std::string cwd;
  winsize size{};
};

// "-" and the last non-empty path component; "zsh" when there is none.
std::string loginName(std::string_view shellPath);

// Reads "shell", "cwd", "rows" and "cols" leniently; `home` is the working
// directory when "cwd" is not text.
PtyOptions readPtyOptions(const Json& args, const std::string& home);

// A resize line (without its line feed): two counts of 1 to 65535 separated
// by spaces; nullopt for anything else.
std::optional<winsize> parseResizeLine(std::string_view line);

}  // namespace tembro
