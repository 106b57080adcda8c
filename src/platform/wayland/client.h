#pragma once
// libwayland-client, loaded when a Wayland session is first used: linked in,
// it and libffi would be loaded at every start of every command. Requests go
// through wl_proxy_marshal_array_flags with argument arrays built here, so
// none of the generated inline request wrappers (which call the library's
// variadic entry point directly) are used.
#include <wayland-client-core.h>

#include <cstdint>
#include <initializer_list>

#include "platform/shared/library.h"

namespace tembro::wayland {

struct ClientLibrary {
  ClientLibrary();
  bool usable() const { return ok_; }

  decltype(::wl_display_connect)* displayConnect = nullptr;
  decltype(::wl_display_connect_to_fd)* displayConnectToFd = nullptr;
  decltype(::wl_display_disconnect)* displayDisconnect = nullptr;
  decltype(::wl_display_get_fd)* displayGetFd = nullptr;
  decltype(::wl_display_flush)* displayFlush = nullptr;
  decltype(::wl_display_prepare_read)* displayPrepareRead = nullptr;
  decltype(::wl_display_cancel_read)* displayCancelRead = nullptr;
  decltype(::wl_display_read_events)* displayReadEvents = nullptr;
  decltype(::wl_display_dispatch_pending)* displayDispatchPending = nullptr;
  decltype(::wl_display_get_error)* displayGetError = nullptr;
  decltype(::wl_proxy_marshal_array_flags)* marshal = nullptr;
  decltype(::wl_proxy_add_listener)* addListener = nullptr;
  decltype(::wl_proxy_destroy)* proxyDestroy = nullptr;
  decltype(::wl_proxy_get_version)* proxyVersion = nullptr;

 private:
  x11::Library lib_;
  bool ok_ = false;
};

// One request argument, in the library's wire representation.
struct Arg {
  wl_argument a{};
  static Arg u(std::uint32_t v) { Arg r; r.a.u = v; return r; }
  static Arg i(std::int32_t v) { Arg r; r.a.i = v; return r; }
  static Arg s(const char* v) { Arg r; r.a.s = v; return r; }
  static Arg o(const void* proxy) { Arg r; r.a.o = static_cast<wl_object*>(const_cast<void*>(proxy)); return r; }
  static Arg h(int fd) { Arg r; r.a.h = fd; return r; }
  static Arg fixed(double v) { Arg r; r.a.f = static_cast<wl_fixed_t>(v * 256.0); return r; }
  // The slot of a new object, which the library fills in.
  static Arg newId() { return o(nullptr); }
};

}  // namespace tembro::wayland
