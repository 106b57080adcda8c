/*
 * Connects to the compositor, collects the globals it announces, queues requests and waits a
 * limited time for answers. Requests wait in the library's buffer until flush(), which waitFor()
 * also runs before it sleeps. Events are dispatched here only by waitFor(), on the caller's
 * thread, and that is when listeners fill globals_ or set a done flag. A failed flush, read or
 * dispatch, or a timeout, sets broken_, which is not cleared again.
 */
#include "platform/wayland/connection.h"

#include <poll.h>
#include <wayland-client-protocol.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <utility>

namespace tembro::wayland {
namespace {

// A registry bigger than this is not a compositor's.
constexpr std::size_t kMaxGlobals = 1024;

void onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto* globals = static_cast<std::vector<Global>*>(data);
  if (globals->size() < kMaxGlobals && interface) globals->push_back({name, interface, version});
}

void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto* globals = static_cast<std::vector<Global>*>(data);
  std::erase_if(*globals, [&](const Global& g) { return g.name == name; });
}

// The library keeps the pointer to this table, so it needs static lifetime; handlers stand in the
// order of the protocol's events.
constexpr wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void onDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
constexpr wl_callback_listener kCallbackListener = {onDone};

}  // namespace

// Only the low 32 bits are kept, so the value wraps after about 49.7 days. 2 s and 345678901 ns
// give 2345.
std::uint32_t timestamp() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

std::unique_ptr<Connection> Connection::open(UniqueFd socket) {
  std::unique_ptr<Connection> c(new Connection());
  if (!c->lib_.usable()) return nullptr;
  // The library owns the socket from here, and closes it on failure too.
  c->display_ = socket ? c->lib_.displayConnectToFd(socket.release()) : c->lib_.displayConnect(nullptr);
  if (!c->display_) return nullptr;
  c->registry_ = c->request(reinterpret_cast<wl_proxy*>(c->display_), WL_DISPLAY_GET_REGISTRY,
                            &wl_registry_interface, {Arg::newId()});
  if (!c->registry_) return nullptr;
  c->listen(c->registry_, &kRegistryListener, &c->globals_);
  // The compositor answers requests in order, so once this sync is answered the initial list of
  // globals is complete.
  if (!c->roundtrip(2000)) return nullptr;
  return c;
}

// Without a display the library's pointers may be null, so nothing is called. Proxies go before
// the disconnect, which frees the display they belong to.
Connection::~Connection() {
  if (!display_) return;
  if (sync_) lib_.proxyDestroy(sync_);
  if (registry_) lib_.proxyDestroy(registry_);
  lib_.displayDisconnect(display_);
}

// The pointer leads into globals_, so it holds only until events are next dispatched: a global
// that comes or goes can move the entries.
const Global* Connection::global(std::string_view interface) const {
  for (const Global& g : globals_) {
    if (g.interface == interface) return &g;
  }
  return nullptr;
}

wl_proxy* Connection::bind(const wl_interface& interface, std::uint32_t version) {
  const Global* g = global(interface.name);
  return g ? bind(*g, interface, version) : nullptr;
}

wl_proxy* Connection::bind(const Global& g, const wl_interface& interface, std::uint32_t version) {
  // Binding above the announced version is a protocol error: asked for 5 where 3 is offered, this
  // binds 3.
  const std::uint32_t v = std::min(version, g.version);
  if (broken_ || v == 0) return nullptr;
  wl_argument a[] = {Arg::u(g.name).a, Arg::s(interface.name).a, Arg::u(v).a, Arg::newId().a};
  return lib_.marshal(registry_, WL_REGISTRY_BIND, &interface, v, 0, a);
}

wl_proxy* Connection::request(wl_proxy* proxy, std::uint32_t opcode, const wl_interface* created,
                              std::initializer_list<Arg> args, bool destroys) {
  // Lets a caller pass on the result of a failed bind unchecked.
  if (!proxy) return nullptr;
  if (broken_) {
    // Nothing goes out any more, but the proxy the request would end is
    // still ours to free.
    if (destroys) lib_.proxyDestroy(proxy);
    return nullptr;
  }
  ++requests_;
  wl_argument a[8] = {};
  std::size_t n = 0;
  for (const Arg& arg : args) {
    if (n < 8) a[n++] = arg.a;
  }
  // With the destroy flag the library frees the proxy in this same call, so the caller must drop
  // its pointer.
  return lib_.marshal(proxy, opcode, created, lib_.proxyVersion(proxy), destroys ? WL_MARSHAL_FLAG_DESTROY : 0, a);
}

// Neither listener nor data is copied: both must outlive the proxy.
void Connection::listen(wl_proxy* proxy, const void* listener, void* data) {
  if (proxy) lib_.addListener(proxy, reinterpret_cast<void (**)(void)>(const_cast<void*>(listener)), data);
}

void Connection::destroy(wl_proxy* proxy) {
  if (proxy) lib_.proxyDestroy(proxy);
}

bool Connection::flush() {
  if (broken_) return false;
  for (int tries = 0; tries < 100; ++tries) {
    if (lib_.displayFlush(display_) >= 0) return true;
    // EAGAIN means the socket's buffer is full. Waiting for room takes at most 100 turns of 50 ms,
    // about 5 s, whatever timeout the caller gave.
    if (errno != EAGAIN) break;
    pollfd p{lib_.displayGetFd(display_), POLLOUT, 0};
    if (poll(&p, 1, 50) < 0 && errno != EINTR) break;
  }
  broken_ = true;
  return false;
}

bool Connection::roundtrip(int timeoutMs) {
  if (broken_) return false;
  bool done = false;
  wl_proxy* cb = request(reinterpret_cast<wl_proxy*>(display_), WL_DISPLAY_SYNC, &wl_callback_interface,
                         {Arg::newId()});
  if (!cb) return false;
  listen(cb, &kCallbackListener, &done);
  bool ok = waitFor(done, timeoutMs);
  // The callback's listener points at a local variable, so the proxy must go before this returns,
  // answered or not.
  lib_.proxyDestroy(cb);
  return ok;
}

void Connection::askSync() {
  if (broken_) return;
  // Destroyed before the flag is reset, so a late answer to the old sync cannot pass for the new
  // one.
  if (sync_) lib_.proxyDestroy(sync_);  // its answer, if it comes, is dropped
  *syncDone_ = false;
  sync_ = request(reinterpret_cast<wl_proxy*>(display_), WL_DISPLAY_SYNC, &wl_callback_interface, {Arg::newId()});
  if (sync_) listen(sync_, &kCallbackListener, syncDone_.get());
  // Read after the sync was counted: 7 requests before it give 8, and requests() equals this until
  // another is made.
  requestsAtSync_ = requests_;
}

bool Connection::awaitSync(int timeoutMs) {
  if (!sync_ || broken_) return false;
  const bool ok = waitFor(*syncDone_, timeoutMs);
  // Dropped on either outcome, so a second call without a new askSync returns false.
  lib_.proxyDestroy(std::exchange(sync_, nullptr));
  return ok;
}

bool Connection::waitFor(const bool& done, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done) {
    // Preparing fails while events are still queued, so those are dispatched first.
    while (lib_.displayPrepareRead(display_) != 0) {
      if (lib_.displayDispatchPending(display_) < 0) return !(broken_ = true);
    }
    if (!flush()) {
      // A prepared read must end in a read or a cancel.
      lib_.displayCancelRead(display_);
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{lib_.displayGetFd(display_), POLLIN, 0};
    int r = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    if (r <= 0) {
      lib_.displayCancelRead(display_);
      // A signal only restarts the loop; the deadline stays where it was.
      if (r < 0 && errno == EINTR) continue;
      // Running out of time breaks the connection as an error does, so later calls return at once
      // instead of waiting again.
      return !(broken_ = true);
    }
    if (lib_.displayReadEvents(display_) < 0 || lib_.displayDispatchPending(display_) < 0) return !(broken_ = true);
  }
  return true;
}

}  // namespace tembro::wayland
