#pragma once
#include <memory>

#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/files.h"

namespace tembro {

// The desktop of the Wayland session that WAYLAND_DISPLAY names; nullptr
// when no compositor listens there.
std::unique_ptr<Desktop> makeWaylandDesktop(Files& files, Clock& clock);

}  // namespace tembro
