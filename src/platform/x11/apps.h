#pragma once
// Running applications: the X clients with top-level windows, one per
// process, named from their desktop entry or bundle.
#include <map>
#include <vector>

#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/shared/process.h"
#include "platform/x11/windows.h"

namespace tembro::x11 {

struct AppWindows {
  RunningApp app;
  std::vector<const TopLevel*> windows;  // front to back
};

// The applications in the window manager's order; pointers refer into `tree`.
std::vector<AppWindows> readApplications(Connection& x, Files& files, const WindowTree& tree);
// The frontmost application alone, as readApplications would describe it,
// without reading the tree (see readFrontWindows): nullopt when it cannot
// tell, else the application or none.
std::optional<std::optional<RunningApp>> readFrontmost(Connection& x, Files& files, const FrontRequest& asked);

}  // namespace tembro::x11
