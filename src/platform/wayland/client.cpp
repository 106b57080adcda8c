/*
 * Loads libwayland-client at run time and looks up the entry points the Wayland code calls
 * through. Connection holds one ClientLibrary and asks usable() before it touches any pointer.
 */
#include "platform/wayland/client.h"

namespace tembro::wayland {

ClientLibrary::ClientLibrary() : lib_("libwayland-client.so.0") {
  // decltype takes the signature from the header without evaluating the name, so no link-time
  // reference to the library arises.
  displayConnect = lib_.symbol<decltype(::wl_display_connect)>("wl_display_connect");
  displayConnectToFd = lib_.symbol<decltype(::wl_display_connect_to_fd)>("wl_display_connect_to_fd");
  displayDisconnect = lib_.symbol<decltype(::wl_display_disconnect)>("wl_display_disconnect");
  displayGetFd = lib_.symbol<decltype(::wl_display_get_fd)>("wl_display_get_fd");
  displayFlush = lib_.symbol<decltype(::wl_display_flush)>("wl_display_flush");
  displayPrepareRead = lib_.symbol<decltype(::wl_display_prepare_read)>("wl_display_prepare_read");
  displayCancelRead = lib_.symbol<decltype(::wl_display_cancel_read)>("wl_display_cancel_read");
  displayReadEvents = lib_.symbol<decltype(::wl_display_read_events)>("wl_display_read_events");
  displayDispatchPending = lib_.symbol<decltype(::wl_display_dispatch_pending)>("wl_display_dispatch_pending");
  displayGetError = lib_.symbol<decltype(::wl_display_get_error)>("wl_display_get_error");
  // This entry point came to the library later than the others, so an old installation can lack
  // it.
  marshal = lib_.symbol<decltype(::wl_proxy_marshal_array_flags)>("wl_proxy_marshal_array_flags");
  addListener = lib_.symbol<decltype(::wl_proxy_add_listener)>("wl_proxy_add_listener");
  proxyDestroy = lib_.symbol<decltype(::wl_proxy_destroy)>("wl_proxy_destroy");
  proxyVersion = lib_.symbol<decltype(::wl_proxy_get_version)>("wl_proxy_get_version");
  // All or nothing: with one symbol missing, usable() is false and Connection::open gives up
  // before calling through a null pointer.
  ok_ = displayConnect && displayConnectToFd && displayDisconnect && displayGetFd && displayFlush && displayPrepareRead &&
        displayCancelRead && displayReadEvents && displayDispatchPending && displayGetError && marshal &&
        addListener && proxyDestroy && proxyVersion;
}

}  // namespace tembro::wayland
