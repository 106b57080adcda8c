#pragma once
// Windows and applications from sway's IPC (the i3 protocol over the
// socket that SWAYSOCK names): the layout tree, and commands that focus
// windows and take them out of the scratchpad.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/json.h"
#include "platform/desktop.h"

namespace tembro::wayland {

// One window (a view) of the tree.
struct View {
  std::int64_t id = 0;  // the container id that commands name
  std::optional<std::int32_t> pid;
  std::optional<std::string> appId;  // app_id, or the X class of an Xwayland window
  std::optional<std::string> title;
  Rect frame;            // with borders and title bar
  bool hasFrame = true;  // false where the compositor tells no bounds
  bool focused = false;
  bool scratchpad = false;   // hidden in the scratchpad
  bool onScreen = false;     // on a visible workspace
  int focusRank = 0;         // 0 for the most recently focused
};

struct Tree {
  std::vector<View> views;         // in tree order
  std::vector<std::size_t> frontToBack;  // indices of on-screen views
};

class SwayIpc {
 public:
  // nullptr when SWAYSOCK is unset or nothing answers there.
  static std::unique_ptr<SwayIpc> open();
  ~SwayIpc();
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  // The layout tree (readTree of GET_TREE's reply).
  std::optional<Tree> tree();
  // Runs one command; whether every part of it succeeded.
  bool command(const std::string& text);

 private:
  explicit SwayIpc(int fd) : fd_(fd) {}
  // The reply's payload; nullopt when the compositor does not answer in
  // time, or answers too much. ask() parses it, nullopt when not JSON.
  std::optional<std::string> reply(std::uint32_t type, const std::string& payload);
  std::optional<Json> ask(std::uint32_t type, const std::string& payload);
  int fd_;
};

// The views of GET_TREE's reply; nullopt when it is not JSON. Bounded: a
// tree deeper or wider than any real layout is cut short.
std::optional<Tree> readTree(std::string_view json);

}  // namespace tembro::wayland
