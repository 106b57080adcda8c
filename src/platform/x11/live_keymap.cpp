#include "platform/x11/live_keymap.h"

#include <dlfcn.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "platform/keyboard/xkb.h"

namespace tembro::x11 {
namespace {

// libxkbcommon-x11 speaks through the shared libxcb, while the helper links
// its own copy statically. Each copy numbers extensions by itself, so one
// connection must not be shared between them: the keymap is read on a
// connection of the shared copy's own, made and closed here. The library
// stays loaded for the rest of the process, as libxkbcommon does.
struct X11Api {
  decltype(&xcb_connect) connect;
  decltype(&xcb_connection_has_error) has_error;
  decltype(&xcb_disconnect) disconnect;
  decltype(&xkb_x11_setup_xkb_extension) setup;
  decltype(&xkb_x11_get_core_keyboard_device_id) core_device;
  decltype(&xkb_x11_keymap_new_from_device) keymap_new;
  decltype(&xkb_x11_state_new_from_device) state_new;
};

template <typename F>
bool find(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

const X11Api* api() {
  static const X11Api* loaded = []() -> const X11Api* {
    void* lib = dlopen("libxkbcommon-x11.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return nullptr;
    static X11Api a;
    // dlsym on the handle also searches the libraries it depends on, so
    // xcb_connect is the shared libxcb's.
    if (find(lib, "xcb_connect", a.connect) && find(lib, "xcb_connection_has_error", a.has_error) &&
        find(lib, "xcb_disconnect", a.disconnect) && find(lib, "xkb_x11_setup_xkb_extension", a.setup) &&
        find(lib, "xkb_x11_get_core_keyboard_device_id", a.core_device) &&
        find(lib, "xkb_x11_keymap_new_from_device", a.keymap_new) &&
        find(lib, "xkb_x11_state_new_from_device", a.state_new)) {
      return &a;
    }
    dlclose(lib);
    return nullptr;
  }();
  return loaded;
}

}  // namespace

std::optional<LiveKeyboard> readLiveKeyboard() {
  const keyboard::Xkb* x = keyboard::Xkb::get();
  const X11Api* a = x ? api() : nullptr;
  if (!a) return std::nullopt;
  xcb_connection_t* c = a->connect(nullptr, nullptr);
  struct Closer {
    const X11Api* a;
    xcb_connection_t* c;
    ~Closer() { a->disconnect(c); }
  } closer{a, c};
  if (a->has_error(c)) return std::nullopt;
  if (!a->setup(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                nullptr, nullptr, nullptr, nullptr)) {
    return std::nullopt;
  }
  const std::int32_t device = a->core_device(c);
  if (device < 0) return std::nullopt;
  xkb_context* ctx = x->context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (!ctx) return std::nullopt;
  xkb_keymap* km = a->keymap_new(ctx, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  x->context_unref(ctx);  // the keymap keeps the context alive
  if (!km) return std::nullopt;
  LiveKeyboard live{keyboard::Keymap::adopt(km), {}};
  if (xkb_state* st = a->state_new(km, c, device)) {
    live.lock.group = x->state_serialize_layout(st, XKB_STATE_LAYOUT_EFFECTIVE);
    live.lock.lockedMods = x->state_serialize_mods(st, XKB_STATE_MODS_LOCKED);
    x->state_unref(st);
  }
  return live;
}

}  // namespace tembro::x11
