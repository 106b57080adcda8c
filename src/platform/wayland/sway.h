#pragma once
// Windows and applications from sway's IPC (the i3 protocol over the
// socket that SWAYSOCK names): the layout tree, and commands that focus
// windows and take them out of the scratchpad.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop.h"

namespace tembro::wayland {

// Replies are only read, never written out again: member order does not
// matter, and a sorted object builds faster than an insertion-ordered one.
using IpcJson = nlohmann::json;

class SwayIpc {
 public:
  // nullptr when SWAYSOCK is unset or nothing answers there.
  static std::unique_ptr<SwayIpc> open();
  ~SwayIpc();
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  // The reply's payload, parsed; nullopt when the compositor does not
  // answer in time, answers too much, or not in JSON.
  std::optional<IpcJson> ask(std::uint32_t type, const std::string& payload = "");
  std::optional<IpcJson> tree() { return ask(4); }
  // Runs one command; whether every part of it succeeded.
  bool command(const std::string& text);

 private:
  explicit SwayIpc(int fd) : fd_(fd) {}
  int fd_;
};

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

// Bounded: a tree deeper or wider than any real layout is cut short.
Tree readTree(const IpcJson& root);

}  // namespace tembro::wayland
