/*
 * Turns the pty command's arguments and the later resize lines into the values a terminal is
 * given. The two inputs are treated differently: readPtyOptions replaces an unusable argument with
 * a default, while parseResizeLine rejects the whole line if any piece is wrong.
 */
#include "terminal/options.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cli/args.h"

namespace tembro {
namespace {

constexpr std::string_view kDefaultShell = "/bin/zsh";

uint16_t sizeArgument(const Json& args, std::string_view key, uint16_t fallback) {
  std::optional<double> value = num(args, key);
  uint16_t n = value ? truncClamp<uint16_t>(*value) : fallback;
  return std::max<uint16_t>(n, 1);  // a terminal of no rows or columns confuses every program
}

// Decimal digits with an optional leading "+", 1 to 65535.
std::optional<uint16_t> parseCount(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after every digit, so value never exceeds 655359 and cannot overflow. Leading zeros
    // pass: "007" is 7.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

// Shells take a leading "-" in their own name as the sign of a login shell. Empty components are
// skipped, so "/bin/zsh/" still gives "-zsh".
std::string loginName(std::string_view shellPath) {
  std::string_view last;
  size_t pos = 0;
  while (pos <= shellPath.size()) {
    size_t slash = shellPath.find('/', pos);
    if (slash == std::string_view::npos) slash = shellPath.size();
    if (slash > pos) last = shellPath.substr(pos, slash - pos);
    pos = slash + 1;
  }
  return "-" + std::string(last.empty() ? std::string_view("zsh") : last);
}

PtyOptions readPtyOptions(const Json& args, const std::string& home) {
  PtyOptions o;
  std::optional<std::string> shell = str(args, "shell");
  // Only an absolute path is accepted; "zsh" alone gives the default shell.
  o.shell = shell && shell->starts_with('/') ? *shell : std::string(kDefaultShell);
  o.loginName = loginName(o.shell);
  o.cwd = str(args, "cwd").value_or(home);
  o.size.ws_row = sizeArgument(args, "rows", 24);
  o.size.ws_col = sizeArgument(args, "cols", 80);
  return o;
}

std::optional<winsize> parseResizeLine(std::string_view line) {
  // Only spaces separate; a tab or a carriage return makes a piece invalid.
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t space = line.find(' ', pos);
    if (space == std::string_view::npos) space = line.size();
    if (space > pos) pieces.push_back(line.substr(pos, space - pos));
    pos = space + 1;
  }
  // Runs of spaces leave no empty pieces: "24  80" is accepted, "24 80 1" is not.
  if (pieces.size() != 2) return std::nullopt;
  std::optional<uint16_t> rows = parseCount(pieces[0]);
  std::optional<uint16_t> cols = parseCount(pieces[1]);
  if (!rows || !cols) return std::nullopt;
  winsize size{};
  size.ws_row = *rows;
  size.ws_col = *cols;
  return size;
}

}  // namespace tembro
