#pragma once
#include <memory>

#include "platform/desktop.h"
#include "platform/files.h"

namespace tembro {

// The desktop of the Wayland session that WAYLAND_DISPLAY names; nullptr
// when no compositor answers there.
std::unique_ptr<Desktop> makeWaylandDesktop(Files& files);

}  // namespace tembro
