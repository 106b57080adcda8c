// The desktop of a Wayland session. Windows and applications come from the
// compositor's IPC (sway's); the screen, privacy answers and input from
// Wayland globals.
#include "platform/wayland/desktop.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client-protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/error.h"
#include "platform/wayland/connection.h"
#include "platform/wayland/input.h"
#include "platform/wayland/outputs.h"
#include "platform/wayland/sway.h"
#include "platform/wayland/toplevels.h"
#include "platform/clock.h"
#include "platform/shared/process.h"
#include "platform/shared/app_names.h"
#include "platform/shared/bundles.h"
#include "platform/shared/launch.h"

namespace tembro {
namespace {

using namespace wayland;

class WaylandEventSource final : public EventSource {};

struct AppViews {
  RunningApp app;
  std::vector<const View*> views;  // most recently focused first
};

struct Snapshot {
  Tree tree;
  std::vector<AppViews> apps;
};

std::vector<AppViews> applications(const Tree& tree, x11::EntryIndex& entries) {
  std::vector<AppViews> apps;
  // By process; by app id where the compositor tells no process (pid 0).
  std::map<std::pair<std::int32_t, std::string>, std::size_t> byKey;
  for (const View& v : tree.views) {
    if (!v.pid && !v.appId) continue;
    auto key = v.pid ? std::pair{*v.pid, std::string()} : std::pair{0, *v.appId};
    auto [it, added] = byKey.emplace(key, apps.size());
    if (added) {
      apps.emplace_back();
      apps.back().app.pid = v.pid.value_or(0);
    }
    apps[it->second].views.push_back(&v);
  }
  for (AppViews& a : apps) {
    std::stable_sort(a.views.begin(), a.views.end(),
                     [](const View* x, const View* y) { return x->focusRank < y->focusRank; });
    RunningApp& app = a.app;
    std::optional<x11::DesktopEntry> entry;
    std::optional<std::string> appId;
    for (const View* v : a.views) {
      if (!v->appId) continue;
      if (!appId) appId = v->appId;
      if ((entry = entries.match({*v->appId}, {*v->appId}))) break;
    }
    x11::nameApplication(app, entry, appId);
    app.hidden = std::all_of(a.views.begin(), a.views.end(), [](const View* v) { return v->scratchpad; });
    app.active = std::any_of(a.views.begin(), a.views.end(), [](const View* v) { return v->focused; });
    app.activationPolicy = 0;
  }
  return apps;
}

class WaylandDesktop final : public Desktop {
 public:
  // `c` is null when the connection is to be opened at first need, over
  // `probed` when that is a socket already connected to the compositor.
  WaylandDesktop(Files& files, Clock& clock, std::unique_ptr<Connection> c, UniqueFd probed = {})
      : files_(files), clock_(clock), c_(std::move(c)), connectTried_(c_ != nullptr), probed_(std::move(probed)) {}
  ~WaylandDesktop() override {
    poster_.reset();
    snapshot_.reset();
    toplevels_.reset();
    if (c_) c_->destroy(seat_);
  }

  std::vector<RunningApp> runningApplications() override {
    std::vector<RunningApp> out;
    if (const Snapshot* s = snapshot()) {
      for (const AppViews& a : s->apps) out.push_back(a.app);
    }
    return out;
  }

  std::optional<RunningApp> frontmostApplication() override {
    if (const Snapshot* s = snapshot()) {
      for (const AppViews& a : s->apps) {
        if (a.app.active) return a.app;
      }
    }
    return std::nullopt;
  }

  std::optional<RunningApp> runningApplication(std::int32_t pid) override {
    if (const AppViews* a = find(pid)) return a->app;
    return std::nullopt;
  }

  std::optional<std::string> applicationPathForBundleIdentifier(const std::string& id) override {
    return x11::pathForBundleIdentifier(files_, id);
  }

  void openApplication(const std::string& path, const OpenOptions& options,
                       std::function<void(std::optional<RunningApp>)> completion) override {
    if (!snapshot()) return completion(std::nullopt);  // nothing could show its window
    for (const AppViews& a : snapshot()->apps) {
      if (!x11::samePath(a.app.bundlePath, path)) continue;
      RunningApp app = a.app;
      if (options.activates) {
        if (app.hidden) unhide(app.pid);
        activate(app.pid);
        if (auto now = runningApplication(app.pid)) app = *now;
      }
      return completion(app);
    }
    // Marked, so that the running copy is found again whatever its app_id.
    std::optional<pid_t> pid = x11::launchApplication(path);
    if (!pid) return completion(std::nullopt);
    pending_.add(*pid, path, options.activates, std::move(completion));
  }

  std::optional<int> automationConsent(const std::string& bundleIdentifier, bool) override {
    if (bundleIdentifier.empty()) return std::nullopt;
    for (const RunningApp& a : runningApplications()) {
      if (a.bundleIdentifier == bundleIdentifier) return -1;  // running; no consent service to ask
    }
    return -600;
  }

  std::unique_ptr<EventSource> createEventSource() override { return std::make_unique<WaylandEventSource>(); }

  std::vector<WindowInfo> windowList() override {
    std::vector<WindowInfo> out;
    const Snapshot* s = snapshot();
    if (!s) return out;
    for (std::size_t i : s->tree.frontToBack) {
      const View& v = s->tree.views[i];
      WindowInfo w;
      if (v.pid) {
        w.ownerPid = *v.pid;
        if (const AppViews* a = find(*v.pid)) w.ownerName = a->app.name;
      }
      if (!w.ownerName) w.ownerName = v.appId;
      w.layer = 0;
      if (v.hasFrame) w.bounds = v.frame;
      w.alpha = 1.0;
      w.name = v.title;
      out.push_back(std::move(w));
    }
    return out;
  }

  DisplayInfo mainDisplay() override {
    std::optional<Output> o = mainOutput(outputs());
    if (!o) return {};
    return {.bounds = o->logical, .pixelWidth = o->pixelWidth, .pixelHeight = o->pixelHeight};
  }

  bool accessibilityTrusted() override {
    Connection* c = connection();
    return c && c->global("zwlr_virtual_pointer_manager_v1") && c->global("zwp_virtual_keyboard_manager_v1");
  }

  bool screenCaptureAllowed() override {
    for (const char* name : {"zwlr_screencopy_manager_v1", "ext_image_copy_capture_manager_v1",
                             "zwlr_export_dmabuf_manager_v1"}) {
      if (connection() && c_->global(name)) return true;
    }
    return false;
  }

  // sway 1.7 tells no client whether the session is locked or input is
  // inhibited, and asking for an inhibitor to find out would take input
  // away from the person: false.
  bool secureInputEnabled() override { return false; }

  void unhide(std::int32_t pid) override {
    const AppViews* a = find(pid);
    if (!a) return;
    for (const View* v : a->views) {
      if (!v->scratchpad) continue;
      if (ipc_) ipc_->command("[con_id=" + std::to_string(v->id) + "] scratchpad show");
      else if (const Toplevel* t = toplevel(*v)) toplevels_->unminimize(*t);
    }
    snapshot_.reset();
  }

  void activate(std::int32_t pid) override {
    const AppViews* a = find(pid);
    if (!a || a->views.empty()) return;
    if (ipc_) {
      ipc_->command("[con_id=" + std::to_string(a->views.front()->id) + "] focus");
    } else if (const Toplevel* t = toplevel(*a->views.front())) {
      if (!seat_) seat_ = c_->bind(wl_seat_interface, 1);  // toplevels come from the connection
      toplevels_->activate(*t, seat_);
    }
    snapshot_.reset();
  }

  std::optional<BundleInfo> bundleAt(const std::string& path) override { return x11::bundleAt(path); }

  void deliverPending() override {
    snapshot_.reset();
    pending_.deliver(
        clock_.monotonic(), [this](pid_t pid, const std::string& path) { return launched(pid, path); },
        [this](const RunningApp& app) {
          if (app.active) return app;
          activate(app.pid);
          return runningApplication(app.pid).value_or(app);
        });
  }

  bool post(EventSource*, const InputEvent& event) override {
    if (!poster_) {
      // It accepted the connection but does not speak: as good as gone.
      if (!connection()) throw HelperError{"internal", "The Wayland compositor went away while input was being sent."};
      poster_.emplace(*c_, [this] { return layoutBounds(outputs()); });
    }
    snapshot_.reset();
    const bool made = poster_->post(event);
    // Not an event the platform could not make: everything after it is
    // lost too, and success would claim input that never arrived.
    if (c_->broken()) throw HelperError{"internal", "The Wayland compositor went away while input was being sent."};
    return made;
  }

  void willType(const std::vector<std::u16string>& characters) override {
    // Without a compositor the first event reports it.
    if (!poster_ && connection()) poster_.emplace(*c_, [this] { return layoutBounds(outputs()); });
    if (poster_) poster_->prepareText(characters);
  }

  std::optional<double> takePostSentAt() override { return poster_ ? poster_->takeSentAt() : std::nullopt; }

  void finishInput() override {
    if (poster_) poster_->finish();
  }

 private:
  // Opened at first need: windows and applications come from the IPC
  // socket alone, so apps and hit never load libwayland-client.
  Connection* connection() {
    if (!connectTried_) {
      connectTried_ = true;
      c_ = Connection::open(std::move(probed_));
    }
    return c_.get();
  }

  const std::vector<Output>& outputs() {
    if (!outputs_) outputs_ = connection() ? readOutputs(*c_) : std::vector<Output>{};
    return *outputs_;
  }

  const Snapshot* snapshot() {
    if (!ipcTried_) {
      ipcTried_ = true;
      ipc_ = SwayIpc::open();
    }
    if (!snapshot_) {
      // One index for the tree's guesses and the applications' names.
      x11::EntryIndex entries(files_);
      Tree tree;
      if (ipc_) {
        std::optional<Tree> read = ipc_->tree();
        if (!read) return nullptr;
        tree = std::move(*read);
      } else {
        toplevels_.reset();
        if (connection()) toplevels_ = Toplevels::read(*c_);
        if (!toplevels_) return nullptr;
        tree = fromToplevels(*toplevels_, entries);
      }
      snapshot_ = std::make_unique<Snapshot>();
      snapshot_->tree = std::move(tree);
      snapshot_->apps = applications(snapshot_->tree, entries);
    }
    return snapshot_.get();
  }

  // Without bounds, stacking or process ids: the active window first, then
  // the list's order; each window's process guessed from its app id.
  Tree fromToplevels(const Toplevels& list, x11::EntryIndex& entries) {
    Tree tree;
    std::map<std::string, std::optional<std::int32_t>> pids;
    for (std::size_t i = 0; i < list.all().size(); ++i) {
      const Toplevel& t = *list.all()[i];
      View v;
      v.id = static_cast<std::int64_t>(i);
      v.appId = t.appId;
      v.title = t.title;
      v.hasFrame = false;
      v.focused = t.activated;
      v.scratchpad = t.minimized;
      v.onScreen = !t.minimized;
      v.focusRank = t.activated ? 0 : static_cast<int>(i) + 1;
      if (t.appId) {
        auto it = pids.find(*t.appId);
        if (it == pids.end()) {
          std::vector<std::string> names = {*t.appId, t.appId->substr(t.appId->rfind('.') + 1)};
          if (auto e = entries.match({*t.appId}, {*t.appId}); e && e->exec) {
            if (auto argv = x11::splitExec(*e->exec); argv && !argv->empty()) {
              names.push_back(argv->front().substr(argv->front().rfind('/') + 1));
            }
          }
          it = pids.emplace(*t.appId, guessPid(names)).first;
        }
        v.pid = it->second;
      }
      tree.views.push_back(std::move(v));
    }
    for (std::size_t i = 0; i < tree.views.size(); ++i) {
      if (tree.views[i].onScreen) tree.frontToBack.push_back(i);
    }
    std::stable_sort(tree.frontToBack.begin(), tree.frontToBack.end(),
                     [&](std::size_t a, std::size_t b) { return tree.views[a].focusRank == 0 && tree.views[b].focusRank != 0; });
    return tree;
  }

  const Toplevel* toplevel(const View& v) const {
    if (!toplevels_ || v.id < 0 || static_cast<std::size_t>(v.id) >= toplevels_->all().size()) return nullptr;
    return toplevels_->all()[static_cast<std::size_t>(v.id)].get();
  }

  const AppViews* find(std::int32_t pid) {
    if (pid <= 0) return nullptr;
    if (const Snapshot* s = snapshot()) {
      for (const AppViews& a : s->apps) {
        if (a.app.pid == pid) return &a;
      }
    }
    return nullptr;
  }

  // The application a launch produced, once one of its windows is up.
  // The application of a launch once it shows a window.
  std::optional<RunningApp> launched(pid_t pid, const std::string& path) {
    const Snapshot* s = snapshot();
    if (!s) return std::nullopt;
    for (const AppViews& a : s->apps) {
      if (x11::descendsFrom(a.app.pid, pid) || x11::samePath(a.app.bundlePath, path)) return a.app;
    }
    return std::nullopt;
  }

  Files& files_;
  Clock& clock_;
  std::unique_ptr<Connection> c_;
  bool connectTried_;
  UniqueFd probed_;
  bool ipcTried_ = false;
  std::unique_ptr<SwayIpc> ipc_;
  std::unique_ptr<Toplevels> toplevels_;
  wl_proxy* seat_ = nullptr;
  std::unique_ptr<Snapshot> snapshot_;
  std::optional<std::vector<Output>> outputs_;
  std::optional<InputPoster> poster_;
  x11::PendingLaunches pending_;
};

}  // namespace

// Whether a compositor listens on the socket WAYLAND_DISPLAY names, found
// the way libwayland-client finds it, without loading that library: nullopt
// when none does, else the connected socket, kept for the connection (none
// when the compositor has yet to take it).
std::optional<UniqueFd> compositorListens() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return std::nullopt;
  std::string path = name;
  if (path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::nullopt;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (errno == EAGAIN) return UniqueFd();
  return std::nullopt;
}

std::unique_ptr<Desktop> makeWaylandDesktop(Files& files, Clock& clock) {
  // A socket handed down by the parent can be used only once: opened now.
  if (std::getenv("WAYLAND_SOCKET")) {
    std::unique_ptr<Connection> c = Connection::open();
    if (!c) return nullptr;
    return std::make_unique<WaylandDesktop>(files, clock, std::move(c));
  }
  std::optional<UniqueFd> probed = compositorListens();
  if (!probed) return nullptr;
  return std::make_unique<WaylandDesktop>(files, clock, nullptr, std::move(*probed));
}

}  // namespace tembro
