#pragma once
// One reading of the window tree: every top-level window with what the
// desktop reports about it, taken with a few pipelined round trips.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/x11/connection.h"

namespace tembro::x11 {

struct TopLevel {
  xcb_window_t frame = XCB_WINDOW_NONE;   // the child of the root
  xcb_window_t client = XCB_WINDOW_NONE;  // the window its program made; none for the manager's own
  bool viewable = false;
  bool overrideRedirect = false;
  bool inputOnly = false;
  Rect bounds;
  std::optional<std::int32_t> pid;
  std::optional<std::string> wmClass;     // the class part of WM_CLASS
  std::optional<std::string> wmInstance;  // the instance part
  std::optional<std::string> name;
  std::optional<std::string> applicationId;  // _GTK_APPLICATION_ID
  std::optional<double> opacity;
  std::vector<xcb_atom_t> types;
  std::vector<xcb_atom_t> states;
  std::optional<std::uint32_t> wmState;  // 1 normal, 3 iconic
};

struct WindowTree {
  std::vector<TopLevel> frontToBack;
  // Clients in the window manager's order (the tree's order without one).
  std::vector<xcb_window_t> clients;
  // The active window (the input focus without a window manager).
  xcb_window_t active = XCB_WINDOW_NONE;
};

WindowTree readWindowTree(Connection& x);

// The frontmost application's windows alone, read from the window
// manager's client lists instead of the whole tree: a few requests, however
// many windows there are. `known` is false when this way cannot answer
// exactly as the tree would (no window manager, a client that does not
// give its pid), and the caller reads the tree.
struct FrontWindows {
  bool known = false;
  std::vector<TopLevel> windows;  // front to back; empty: no frontmost window
};
// The first requests of readFrontWindows, to send along with others.
struct FrontRequest {
  xcb_get_property_cookie_t wmCheck, stacking, active;
};
FrontRequest askFrontWindows(Connection& x);
FrontWindows readFrontWindows(Connection& x, const FrontRequest& asked);

// The layer a window would have on the Apple desktop: 0 for normal
// windows, higher for the ones kept above them.
std::int64_t layerOf(const Connection& x, const TopLevel& w);
bool isDesktopWindow(const Connection& x, const TopLevel& w);
bool isHidden(const Connection& x, const TopLevel& w);

}  // namespace tembro::x11
