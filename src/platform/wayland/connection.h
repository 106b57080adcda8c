#pragma once
// One connection to the Wayland compositor and the globals it offers. Every
// wait on the compositor is bounded: a compositor that stops answering (or
// goes away) breaks the connection, and everything after that is a no-op.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/client.h"
#include "terminal/unique_fd.h"

struct wl_display;
struct wl_proxy;
struct wl_interface;

namespace tembro::wayland {

struct Global {
  std::uint32_t name = 0;
  std::string interface;
  std::uint32_t version = 0;
};

class Connection {
 public:
  // nullptr when the library is missing, no socket answers, or the first
  // round trip does not come back in time. Over `socket` when it is one
  // already connected to the compositor, else the one libwayland finds.
  static std::unique_ptr<Connection> open(UniqueFd socket = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const ClientLibrary& lib() const { return lib_; }
  bool broken() const { return broken_; }
  const std::vector<Global>& globals() const { return globals_; }
  const Global* global(std::string_view interface) const;
  // Binds the first global of that interface at no more than `version`.
  wl_proxy* bind(const wl_interface& interface, std::uint32_t version);
  wl_proxy* bind(const Global& g, const wl_interface& interface, std::uint32_t version);

  // Sends one request; `created` is the interface of the object it makes, if
  // any. Returns that object (or the proxy itself), nullptr once broken.
  wl_proxy* request(wl_proxy* proxy, std::uint32_t opcode, const wl_interface* created,
                    std::initializer_list<Arg> args, bool destroys = false);
  void listen(wl_proxy* proxy, const void* listener, void* data);
  void destroy(wl_proxy* proxy);

  // Sends what is queued and waits until the compositor has handled it and
  // every event it sent back was dispatched. False once broken.
  bool roundtrip(int timeoutMs = 3000);
  // Sends what is queued without waiting for an answer.
  bool flush();
  // A round trip asked for now and waited for later: its answer proves
  // that the compositor took every request made before it. A new one
  // replaces the one before.
  void askSync();
  // Waits for the answer to the last askSync; false when none was asked,
  // or once broken.
  bool awaitSync(int timeoutMs = 3000);
  // Requests made up to the last askSync, the sync itself included.
  std::uint64_t requestsAtSync() const { return requestsAtSync_; }
  // Requests made so far, sent or queued.
  std::uint64_t requests() const { return requests_; }

 private:
  Connection() = default;
  bool waitFor(const bool& done, int timeoutMs);

  ClientLibrary lib_;
  wl_display* display_ = nullptr;
  wl_proxy* registry_ = nullptr;
  std::vector<Global> globals_;
  bool broken_ = false;
  std::uint64_t requests_ = 0;
  wl_proxy* sync_ = nullptr;
  std::unique_ptr<bool> syncDone_ = std::make_unique<bool>(false);  // where its listener writes
  std::uint64_t requestsAtSync_ = 0;
};

// Milliseconds of the monotonic clock, as input event time stamps.
std::uint32_t timestamp();

}  // namespace tembro::wayland
