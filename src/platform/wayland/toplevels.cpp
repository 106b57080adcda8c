/*
 * Lists windows through the wlroots foreign-toplevel protocol and guesses the process behind an
 * application name. Toplevels::read binds the manager; its listener creates a Toplevel for each
 * announced handle, and the handle's own listener fills that in during the round trips. The list
 * is then stopped, and the handles stay alive for activate and unminimize until the destructor
 * gives them back. guessPid stands apart and looks only at /proc.
 */
#include "platform/wayland/toplevels.h"

#include <dirent.h>
#include <wayland-client-protocol.h>

#include <cstdlib>
#include <memory>

#include "platform/shared/read_file.h"
#include "text/text.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace tembro::wayland {
namespace {

// More windows than this are not a desktop's.
constexpr std::size_t kMaxToplevels = 4096;
constexpr std::size_t kMaxText = 4096;
constexpr int kMaxProcesses = 65536;

std::string cut(const char* s) { return std::string(s ? s : "").substr(0, kMaxText); }

void onTitle(void* d, zwlr_foreign_toplevel_handle_v1*, const char* t) { static_cast<Toplevel*>(d)->title = cut(t); }
void onAppId(void* d, zwlr_foreign_toplevel_handle_v1*, const char* a) { static_cast<Toplevel*>(d)->appId = cut(a); }
void onOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onState(void* d, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
  auto* t = static_cast<Toplevel*>(d);
  // Each state event carries the complete set, so a state that is missing from it has ended and
  // its flag must be cleared.
  t->activated = t->minimized = t->fullscreen = false;
  // wl_array counts its size in bytes, not in elements.
  const std::size_t n = states ? states->size / sizeof(std::uint32_t) : 0;
  for (std::size_t i = 0; i < n; ++i) {
    switch (static_cast<const std::uint32_t*>(states->data)[i]) {
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED: t->activated = true; break;
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED: t->minimized = true; break;
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN: t->fullscreen = true; break;
      default: break;
    }
  }
}
void onDone(void*, zwlr_foreign_toplevel_handle_v1*) {}
void onClosed(void* d, zwlr_foreign_toplevel_handle_v1*) { static_cast<Toplevel*>(d)->title.reset(); }
void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
constexpr zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    onTitle, onAppId, onOutputEnter, onOutputLeave, onState, onDone, onClosed, onParent};

struct ManagerData {
  Connection* c;
  std::vector<std::unique_ptr<Toplevel>>* list;
};

void onManagerToplevel(void* d, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* m = static_cast<ManagerData*>(d);
  auto* proxy = reinterpret_cast<wl_proxy*>(handle);
  if (m->list->size() >= kMaxToplevels) {
    // Past the limit the handle is given back at once and never gets a listener.
    m->c->request(proxy, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_DESTROY, nullptr, {}, true);
    return;
  }
  // Allocated one by one because the listener keeps the Toplevel's address, which must survive the
  // growth of the vector.
  m->list->push_back(std::make_unique<Toplevel>());
  m->list->back()->handle = proxy;
  m->c->listen(proxy, &kHandleListener, m->list->back().get());
}
void onFinished(void*, zwlr_foreign_toplevel_manager_v1*) {}
constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {onManagerToplevel, onFinished};

std::optional<std::string> comm(const std::string& pid) {
  // The file may already be gone when the process has ended since the directory was read; that
  // gives nullopt here.
  const auto comm = x11::readFileHead("/proc/" + pid + "/comm", 4096);
  if (!comm || comm->empty()) return std::nullopt;
  return comm->substr(0, comm->find('\n'));
}

}  // namespace

std::unique_ptr<Toplevels> Toplevels::read(Connection& c) {
  std::unique_ptr<Toplevels> t(new Toplevels(c));
  t->manager_ = c.bind(zwlr_foreign_toplevel_manager_v1_interface, 3);
  if (!t->manager_) return nullptr;
  ManagerData data{&c, &t->list_};
  c.listen(t->manager_, &kManagerListener, &data);
  // The handles arrive with the bind, their details right after them.
  c.roundtrip();
  c.roundtrip();
  // Stop the list: nothing after this may reach `data`.
  c.request(t->manager_, ZWLR_FOREIGN_TOPLEVEL_MANAGER_V1_STOP, nullptr, {});
  // `data` lives on this stack frame, so events sent before the compositor saw the stop have to be
  // handled now, while it still exists.
  c.roundtrip();
  // A handle that has received neither title nor app id cannot be matched to anything, so it is
  // given back and dropped.
  std::erase_if(t->list_, [&](const std::unique_ptr<Toplevel>& x) {
    if (x->title || x->appId) return false;
    c.request(x->handle, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_DESTROY, nullptr, {}, true);
    return true;
  });
  return t;
}

Toplevels::~Toplevels() {
  // The connection is held by reference and must outlive this object. The final flush sends the
  // queued requests, as no round trip follows.
  for (auto& t : list_) c_.request(t->handle, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_DESTROY, nullptr, {}, true);
  c_.destroy(manager_);
  c_.flush();
}

void Toplevels::activate(const Toplevel& t, wl_proxy* seat) {
  if (!seat) return;
  c_.request(t.handle, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_ACTIVATE, nullptr, {Arg::o(seat)});
  // On return the compositor has processed the request, which does not promise that the window got
  // the focus.
  c_.roundtrip();
}

void Toplevels::unminimize(const Toplevel& t) {
  c_.request(t.handle, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_UNSET_MINIMIZED, nullptr, {});
  c_.roundtrip();
}

std::optional<std::int32_t> guessPid(const std::vector<std::string>& names) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
  if (!dir || names.empty()) return std::nullopt;
  std::optional<std::int32_t> found;
  int seen = 0;
  while (dirent* e = readdir(dir.get())) {
    if (++seen > kMaxProcesses) break;
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Only entries that are numbers throughout name a process; "self", for example, stops strtol
    // at its first letter.
    if (*end != '\0' || pid <= 0 || pid > INT32_MAX) continue;
    std::optional<std::string> name = comm(e->d_name);
    if (!name) continue;
    for (const std::string& n : names) {
      // comm holds at most 15 bytes of the name.
      if (n.empty() || text::toLower(n.substr(0, 15)) != text::toLower(*name)) continue;
      // A second process with a matching name makes the answer ambiguous, so none is given. The
      // same process matching several names is fine.
      if (found && *found != pid) return std::nullopt;
      found = static_cast<std::int32_t>(pid);
    }
  }
  return found;
}

}  // namespace tembro::wayland
