#pragma once
// Windows and applications on wlroots compositors without an IPC of their
// own: the foreign-toplevel list that task bars use. It names each window's
// title, app id and state, and can activate and un-minimise it; it tells
// neither bounds nor process ids.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/connection.h"

namespace tembro::wayland {

struct Toplevel {
  wl_proxy* handle = nullptr;
  std::optional<std::string> title;
  std::optional<std::string> appId;
  bool activated = false;
  bool minimized = false;
  bool fullscreen = false;
};

class Toplevels {
 public:
  // nullptr when the compositor does not offer the list.
  static std::unique_ptr<Toplevels> read(Connection& c);
  ~Toplevels();
  Toplevels(const Toplevels&) = delete;
  Toplevels& operator=(const Toplevels&) = delete;

  const std::vector<std::unique_ptr<Toplevel>>& all() const { return list_; }
  void activate(const Toplevel& t, wl_proxy* seat);
  void unminimize(const Toplevel& t);

 private:
  explicit Toplevels(Connection& c) : c_(c) {}
  static void onToplevel(void* data, void* manager, wl_proxy* handle);
  Connection& c_;
  wl_proxy* manager_ = nullptr;
  std::vector<std::unique_ptr<Toplevel>> list_;
};

// The process that most likely runs an application known only by its app
// id: one whose name is the id, its last dot-separated part, or the
// program of its desktop entry. nullopt when none or several disagree.
std::optional<std::int32_t> guessPid(const std::vector<std::string>& names);

}  // namespace tembro::wayland
