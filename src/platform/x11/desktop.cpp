// The desktop of this system: the X server that DISPLAY names. Nothing is
// opened until a command asks; without a display every answer is empty.
#include "platform/desktop.h"

#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <utility>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/x11/apps.h"
#include "platform/shared/bundles.h"
#include "platform/x11/connection.h"
#include "platform/x11/input.h"
#include "platform/shared/launch.h"
#include "platform/shared/process.h"
#include "platform/x11/windows.h"

namespace tembro {
namespace {

using namespace x11;

// Carries no state: post() ignores the source it is handed, so this exists to satisfy the
// interface.
class X11EventSource final : public EventSource {};

// The reply belongs to xcb's per-connection cache, so it must not be freed. The first call for an
// extension may wait for the server.
bool present(xcb_connection_t* c, xcb_extension_t* ext) {
  const xcb_query_extension_reply_t* r = xcb_get_extension_data(c, ext);
  return r && r->present;
}

// One reading of the desktop. The applications are worked out from the tree and hold their windows
// as pointers, so both halves are filled and dropped together.
struct Snapshot {
  WindowTree tree;
  std::vector<AppWindows> apps;
};

// Queries share one cached Snapshot, and whatever may change the windows (unhide, activate, post,
// deliverPending) drops it, so the next query reads the server again. Two requests may also be in
// flight between calls: mainDisplay() sends them, and secureInputEnabled() and
// frontmostApplication() collect the answers.
class X11Desktop final : public Desktop {
 public:
  X11Desktop(Files& files, Clock& clock) : files_(files), clock_(clock) {}
  ~X11Desktop() override {
    poster_.reset();  // releases keys and restores the keymap while connected
    if (x_) {
      // Answers asked for ahead and not wanted after all.
      if (saverAsked_) xcb_discard_reply(x_->get(), saverAsked_->sequence);
      if (frontAsked_) {
        for (auto k : {frontAsked_->wmCheck, frontAsked_->stacking, frontAsked_->active}) {
          xcb_discard_reply(x_->get(), k.sequence);
        }
      }
    }
  }

  std::vector<RunningApp> runningApplications() override {
    std::vector<RunningApp> out;
    if (const Snapshot* s = snapshot()) {
      for (const AppWindows& a : s->apps) out.push_back(a.app);
    }
    return out;
  }

  std::optional<RunningApp> frontmostApplication() override {
    // Without a reading of the tree at hand, the window manager's lists
    // answer with a few requests instead of a walk over every window.
    if (!snapshot_ && connection()) {
      // The exchange empties the member, so the same cookies are neither read twice nor discarded
      // again by the destructor.
      FrontRequest asked = frontAsked_ ? *std::exchange(frontAsked_, std::nullopt) : askFrontWindows(*x_);
      if (auto front = readFrontmost(*x_, files_, asked)) return *front;
    }
    // Reached when a snapshot already exists or the short way gave no answer. Without a display,
    // snapshot() is null and the result is empty.
    if (const Snapshot* s = snapshot()) {
      for (const AppWindows& a : s->apps) {
        if (a.app.active) return a.app;
      }
    }
    return std::nullopt;
  }

  std::optional<RunningApp> runningApplication(std::int32_t pid) override {
    if (const AppWindows* a = find(pid)) return a->app;
    return std::nullopt;
  }

  std::optional<std::string> applicationPathForBundleIdentifier(const std::string& id) override {
    return pathForBundleIdentifier(files_, id);
  }

  void openApplication(const std::string& path, const OpenOptions& options,
                       std::function<void(std::optional<RunningApp>)> completion) override {
    if (!connection()) return completion(std::nullopt);  // nothing could show its window
    if (const Snapshot* s = snapshot()) {
      for (const AppWindows& a : s->apps) {
        if (!samePath(a.app.bundlePath, path)) continue;
        // A copy, because unhide() and activate() drop the snapshot that `a` points into. The
        // return below also ends the loop before it could step through freed memory.
        RunningApp app = a.app;
        if (options.activates) {
          if (app.hidden) unhide(app.pid);
          activate(app.pid);
        }
        return completion(app);
      }
    }
    std::optional<pid_t> pid = launchApplication(path);
    if (!pid) return completion(std::nullopt);
    // From here the completion waits in pending_ until deliverPending() settles it; the other
    // paths through this method call it before returning.
    pending_.add(*pid, path, options.activates, std::move(completion));
  }

  // Empty identifier: nullopt. Identifier of a running application: -1. Otherwise: -600. The flag
  // is ignored, as there is nobody to prompt.
  std::optional<int> automationConsent(const std::string& bundleIdentifier, bool) override {
    if (bundleIdentifier.empty()) return std::nullopt;
    for (const RunningApp& a : runningApplications()) {
      if (a.bundleIdentifier == bundleIdentifier) return -1;  // running; no consent service to ask
    }
    return -600;
  }

  std::unique_ptr<EventSource> createEventSource() override { return std::make_unique<X11EventSource>(); }

  std::vector<WindowInfo> windowList() override {
    std::vector<WindowInfo> out;
    const Snapshot* s = snapshot();
    if (!s) return out;
    // The result keeps the tree's front-to-back order. Calling find() inside the loop is fine
    // because the snapshot exists by now and is reused, so `t` stays valid.
    for (const TopLevel& t : s->tree.frontToBack) {
      if (!t.viewable || t.inputOnly || isDesktopWindow(*x_, t)) continue;
      WindowInfo w;
      // A window without a known pid is still listed, with its owner fields left at their
      // defaults.
      if (t.pid) {
        w.ownerPid = *t.pid;
        if (const AppWindows* a = find(*t.pid)) w.ownerName = a->app.name;
      }
      w.layer = layerOf(*x_, t);
      w.bounds = t.bounds;
      // A window that sets no opacity counts as fully opaque.
      w.alpha = t.opacity.value_or(1.0);
      w.name = t.name;
      out.push_back(std::move(w));
    }
    return out;
  }

  DisplayInfo mainDisplay() override {
    Connection* x = connection();
    if (!x) return {};
    xcb_connection_t* c = x->get();
    DisplayInfo d;
    // The whole X screen, which may span several monitors, is the answer whenever RandR cannot
    // narrow it down to one.
    d.bounds = {0, 0, static_cast<double>(x->screen().width_in_pixels), static_cast<double>(x->screen().height_in_pixels)};
    d.pixelWidth = x->screen().width_in_pixels;
    d.pixelHeight = x->screen().height_in_pixels;
    // info asks for the display, the screen saver and the frontmost
    // application in turn: their first requests go out together.
    if (!saverAsked_ && present(c, &xcb_screensaver_id)) saverAsked_ = xcb_screensaver_query_info(c, x->root());
    // With a snapshot at hand frontmostApplication() would not use this answer, so nothing is
    // asked.
    if (!frontAsked_ && !snapshot_) frontAsked_ = askFrontWindows(*x);
    if (!present(c, &xcb_randr_id)) return d;
    // The version is announced first, but nothing waits for its answer
    // before asking the rest.
    auto versionCookie = xcb_randr_query_version(c, 1, 5);
    // The last argument limits the list to active monitors.
    auto monitorsCookie = xcb_randr_get_monitors(c, x->root(), 1);
    auto resCookie = xcb_randr_get_screen_resources_current(c, x->root());
    auto primaryCookie = xcb_randr_get_output_primary(c, x->root());
    Reply<xcb_randr_query_version_reply_t> v(xcb_randr_query_version_reply(c, versionCookie, nullptr));
    // RandR 1.5 lists the monitors with their bounds in one answer; older
    // servers need the outputs and CRTCs asked for in a second round.
    Reply<xcb_randr_get_monitors_reply_t> monitors(xcb_randr_get_monitors_reply(c, monitorsCookie, nullptr));
    // Version 1.5 or 2.0 takes this branch; 1.4 goes on to the CRTCs, as does a list with no
    // monitor of nonzero size.
    if (v && (v->major_version > 1 || v->minor_version >= 5) && monitors) {
      std::optional<Rect> chosen;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& m = *it.data;
        if (m.width == 0 || m.height == 0) continue;
        // The first usable monitor stands in until the primary turns up. With a plain 1920x1080 at
        // x=0 followed by a primary 2560x1440 at x=1920, the second replaces the first and the
        // loop stops.
        if (!chosen || m.primary) chosen = Rect{double(m.x), double(m.y), double(m.width), double(m.height)};
        if (m.primary) break;
      }
      if (chosen) {
        // These two were sent before the version was known. Unread replies would otherwise pile up
        // in xcb for as long as the connection lives.
        xcb_discard_reply(c, resCookie.sequence);
        xcb_discard_reply(c, primaryCookie.sequence);
        d.bounds = *chosen;
        d.pixelWidth = static_cast<std::int64_t>(chosen->width);
        d.pixelHeight = static_cast<std::int64_t>(chosen->height);
        return d;
      }
    }
    Reply<xcb_randr_get_screen_resources_current_reply_t> res(
        xcb_randr_get_screen_resources_current_reply(c, resCookie, nullptr));
    Reply<xcb_randr_get_output_primary_reply_t> primary(xcb_randr_get_output_primary_reply(c, primaryCookie, nullptr));
    // The "current" resources and primary output requests came with RandR 1.3, so a 1.2 server
    // leaves the whole screen as the answer.
    if (!v || (v->major_version == 1 && v->minor_version < 3) || !res) return d;
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
    const int crtcCount = xcb_randr_get_screen_resources_current_crtcs_length(res.get());
    std::optional<xcb_randr_get_output_info_cookie_t> outputCookie;
    if (primary && primary->output != XCB_NONE) {
      outputCookie = xcb_randr_get_output_info(c, primary->output, res->config_timestamp);
    }
    std::vector<xcb_randr_get_crtc_info_cookie_t> crtcCookies;
    // The requests go out together and are read in the same order below, so four CRTCs cost one
    // wait rather than four.
    for (int i = 0; i < crtcCount; ++i) crtcCookies.push_back(xcb_randr_get_crtc_info(c, crtcs[i], res->config_timestamp));
    xcb_randr_crtc_t primaryCrtc = XCB_NONE;
    if (outputCookie) {
      Reply<xcb_randr_get_output_info_reply_t> out(xcb_randr_get_output_info_reply(c, *outputCookie, nullptr));
      if (out) primaryCrtc = out->crtc;
    }
    std::optional<Rect> chosen, firstActive;
    for (int i = 0; i < crtcCount; ++i) {
      Reply<xcb_randr_get_crtc_info_reply_t> r(xcb_randr_get_crtc_info_reply(c, crtcCookies[i], nullptr));
      // A CRTC without a mode drives no output, so it can be neither the primary nor the fallback.
      if (!r || r->mode == XCB_NONE || r->width == 0 || r->height == 0) continue;
      Rect rect{static_cast<double>(r->x), static_cast<double>(r->y), static_cast<double>(r->width),
                static_cast<double>(r->height)};
      if (crtcs[i] == primaryCrtc) chosen = rect;
      if (!firstActive) firstActive = rect;
    }
    // No primary output, or one whose CRTC is off: the first CRTC that shows a picture is used.
    if (!chosen) chosen = firstActive;
    if (chosen) {
      d.bounds = *chosen;
      d.pixelWidth = static_cast<std::int64_t>(chosen->width);
      d.pixelHeight = static_cast<std::int64_t>(chosen->height);
    }
    return d;
  }

  // Posting input needs nothing but XTEST here, so its presence stands for the permission.
  // InputPoster::post() refuses events on the same test.
  bool accessibilityTrusted() override {
    Connection* x = connection();
    if (!x) return false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x->get(), &xcb_test_id);
    return ext && ext->present;
  }

  bool screenCaptureAllowed() override { return connection() != nullptr; }

  // True while the screen saver is on: screen lockers run then and hold
  // the keyboard. A grab by any other program goes unseen, since the only
  // test for one (grabbing the keyboard ourselves) takes keystrokes away
  // from whoever is typing at that moment.
  bool secureInputEnabled() override {
    Connection* x = connection();
    if (!x) return false;
    xcb_connection_t* c = x->get();
    // A request already in flight proves that the extension is there, since mainDisplay() checks
    // before sending.
    if (!saverAsked_ && !present(c, &xcb_screensaver_id)) return false;
    // Taking the cookie out makes a later call send a fresh query. A failed reply counts as "off".
    auto cookie = saverAsked_ ? *std::exchange(saverAsked_, std::nullopt) : xcb_screensaver_query_info(c, x->root());
    Reply<xcb_screensaver_query_info_reply_t> r(xcb_screensaver_query_info_reply(c, cookie, nullptr));
    return r && r->state == XCB_SCREENSAVER_STATE_ON;
  }

  void unhide(std::int32_t pid) override {
    const AppWindows* a = find(pid);
    if (!a) return;
    xcb_connection_t* c = x_->get();
    for (const TopLevel* w : a->windows) {
      if (!isHidden(*x_, *w)) continue;
      // Mapping an iconic client is how ICCCM asks for its normal state.
      xcb_map_window(c, w->client != XCB_WINDOW_NONE ? w->client : w->frame);
      if (x_->hasWindowManager()) requestActive(*w);
    }
    xcb_flush(c);
    // The hidden states just read are out of date. This also frees what `a` and its windows point
    // to, so it has to come last.
    snapshot_.reset();
  }

  void activate(std::int32_t pid) override {
    const AppWindows* a = find(pid);
    if (!a || a->windows.empty()) return;
    // The first viewable window is preferred; if none is viewable, the first in the list is still
    // offered to the window manager.
    const TopLevel* top = a->windows.front();
    for (const TopLevel* w : a->windows) {
      if (w->viewable) {
        top = w;
        break;
      }
    }
    xcb_connection_t* c = x_->get();
    if (x_->hasWindowManager()) {
      // With a window manager, stacking and focus are its decision, so it is asked. Without one we
      // raise and focus the window ourselves, but only a viewable one: the server answers
      // SetInputFocus on any other with an error.
      requestActive(*top);
    } else if (top->viewable) {
      const std::uint32_t above = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(c, top->frame, XCB_CONFIG_WINDOW_STACK_MODE, &above);
      xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, top->client != XCB_WINDOW_NONE ? top->client : top->frame,
                          XCB_CURRENT_TIME);
    }
    xcb_flush(c);
    snapshot_.reset();
  }

  std::optional<BundleInfo> bundleAt(const std::string& path) override { return x11::bundleAt(path); }

  void deliverPending() override {
    snapshot_.reset();
    // No launch can be waiting without a connection, because openApplication() completes at once
    // in that case.
    if (!x_) return;
    // Nothing is selected on our connection, but the server still sends
    // keymap changes; they are not ours to keep.
    while (Reply<xcb_generic_event_t> e{xcb_poll_for_event(x_->get())}) {
    }
    // The first callback tells whether a launch has shown a window yet; the second brings the
    // application to the front.
    pending_.deliver(
        clock_.monotonic(), [this](pid_t pid, const std::string& path) { return launched(pid, path); },
        [this](const RunningApp& app) {
          activate(app.pid);
          return app;
        });
  }

  bool post(EventSource*, const InputEvent& event) override {
    const bool key = event.type == InputEvent::Type::KeyDown || event.type == InputEvent::Type::KeyUp;
    // A mouse event asks for XTEST alone, which spares it the keyboard extension and the atoms.
    Connection* x = connection(key ? Uses::Keyboard : Uses::Pointer);
    if (!x) return false;
    // One poster serves the whole run, since it remembers which keys and buttons are down between
    // events.
    if (!poster_) poster_.emplace(*x);
    snapshot_.reset();
    return poster_->post(event);
  }

  void finishInput() override {
    if (poster_) poster_->finish();
  }

 private:
  // The connection, with what `uses` needs asked for.
  Connection* connection(Uses uses = Uses::Desktop) {
    // Opening is tried once: after a failure x_ stays null and later calls return null without
    // trying again.
    if (!tried_) {
      tried_ = true;
      x_ = Connection::open(uses);
    } else if (x_) {
      x_->prepare(uses);
    }
    return x_.get();
  }

  // The result, and pointers into it such as those from find(), last until the next reset of
  // snapshot_. Copy what must outlive a call to unhide(), activate(), post() or deliverPending().
  const Snapshot* snapshot() {
    Connection* x = connection();
    if (!x) return nullptr;
    if (!snapshot_) {
      snapshot_ = std::make_unique<Snapshot>();
      // The tree is read into its final place first, because the applications are built from it
      // there.
      snapshot_->tree = readWindowTree(*x);
      snapshot_->apps = readApplications(*x, files_, snapshot_->tree);
    }
    return snapshot_.get();
  }

  const AppWindows* find(std::int32_t pid) {
    // Zero and negative numbers name no single process, so they are turned away before a snapshot
    // is read.
    if (pid <= 0) return nullptr;
    if (const Snapshot* s = snapshot()) {
      for (const AppWindows& a : s->apps) {
        if (a.app.pid == pid) return &a;
      }
    }
    return nullptr;
  }

  void requestActive(const TopLevel& w) {
    xcb_client_message_event_t ev;
    // The event is sent as raw bytes, so the fields not set below must be zero rather than stack
    // contents.
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w.client != XCB_WINDOW_NONE ? w.client : w.frame;
    ev.type = x_->atom(Atom::NetActiveWindow);
    ev.data.data32[0] = 2;  // the request comes from a pager: honour it
    ev.data.data32[1] = XCB_CURRENT_TIME;
    // EWMH wants this message sent to the root window with these two masks, which is how the
    // window manager receives it. Nothing is flushed here; both callers do that.
    xcb_send_event(x_->get(), 0, x_->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
  }

  // The application a launch produced, once one of its windows is mapped.
  // The application of a launch once it shows a window.
  std::optional<RunningApp> launched(pid_t pid, const std::string& path) {
    const Snapshot* s = snapshot();
    if (!s) return std::nullopt;
    for (const AppWindows& a : s->apps) {
      // Ancestry catches a launcher script that starts the real program as a child; the path
      // catches a program that ends up outside the launched process's descendants.
      bool ours = descendsFrom(a.app.pid, pid) || samePath(a.app.bundlePath, path);
      bool shown = std::any_of(a.windows.begin(), a.windows.end(), [](const TopLevel* w) { return w->viewable; });
      if (ours && shown) return a.app;
    }
    return std::nullopt;
  }

  Files& files_;
  Clock& clock_;
  bool tried_ = false;
  // Declared before poster_, which uses this connection, so that members destroyed in reverse
  // order let go of the poster first.
  std::unique_ptr<Connection> x_;
  std::unique_ptr<Snapshot> snapshot_;
  std::optional<InputPoster> poster_;
  // Set while a reply is outstanding. Whoever takes the cookie must read or discard its reply
  // exactly once; the same holds for frontAsked_.
  std::optional<xcb_screensaver_query_info_cookie_t> saverAsked_;
  std::optional<FrontRequest> frontAsked_;
  PendingLaunches pending_;
};

}  // namespace

// The desktop keeps references to both arguments, so they must outlive it. No connection is opened
// here.
std::unique_ptr<Desktop> makeX11Desktop(Files& files, Clock& clock) { return std::make_unique<X11Desktop>(files, clock); }

}  // namespace tembro
