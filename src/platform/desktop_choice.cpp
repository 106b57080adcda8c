// Which display server the desktop commands speak to, chosen at first use:
// a Wayland compositor listening on its socket, else the X server, else none (the X11
// desktop without a display answers as a desktop with no display does).
#include <cstdlib>

#include "platform/desktop.h"
#include "platform/wayland/desktop.h"

namespace tembro {

std::unique_ptr<Desktop> makeX11Desktop(Files& files, Clock& clock);

std::unique_ptr<Desktop> makeSystemDesktop(Files& files, Clock& clock) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    if (auto d = makeWaylandDesktop(files, clock)) return d;
  }
  return makeX11Desktop(files, clock);
}

}  // namespace tembro
