#pragma once
// Application, window, display, input and privacy services of the desktop.
// Abstract so that the commands can be tested with a fake desktop; the
// implementation for this system speaks X11 (platform/x11).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tembro {

class Files;
class Clock;

// One running application as the workspace reports it.
struct RunningApp {
  std::int32_t pid = 0;
  std::optional<std::string> name;              // localized name
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> bundlePath;        // file-system path of its bundle
  bool active = false;
  bool hidden = false;
  int activationPolicy = 0;                     // 0: regular application with a user interface
};

// A rectangle in global display coordinates (points; the origin at the top
// left of the main display).
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool contains(double px, double py) const {
    return width > 0 && height > 0 && px >= x && px < x + width && py >= y && py < y + height;
  }
};

// One entry of the window list: on-screen windows, desktop elements left
// out, front to back. Members the platform does not report stay empty.
struct WindowInfo {
  std::optional<std::int64_t> ownerPid;
  std::optional<std::string> ownerName;
  std::optional<std::int64_t> layer;
  std::optional<Rect> bounds;
  std::optional<double> alpha;  // 0 transparent to 1 opaque
  std::optional<std::string> name;
};

struct DisplayInfo {
  Rect bounds;  // in points
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
};

// What an application bundle says about itself (its information dictionary).
struct BundleInfo {
  std::optional<std::string> displayName;   // CFBundleDisplayName
  std::optional<std::string> name;          // CFBundleName
  std::optional<std::string> identifier;    // CFBundleIdentifier
};

// One synthetic input event. Positions are global display coordinates;
// buttons 0 left, 1 right; key codes are the virtual key codes of the
// Apple keyboard (0 to 127); flags the modifier bits of the flag word.
struct InputEvent {
  enum class Type { MouseMoved, ButtonDown, ButtonUp, Scroll, KeyDown, KeyUp };
  Type type = Type::MouseMoved;
  double x = 0;
  double y = 0;
  int button = 0;
  int clickState = 0;
  std::int32_t wheelVertical = 0;    // pixels, positive scrolls up
  std::int32_t wheelHorizontal = 0;  // pixels, positive scrolls left
  int keyCode = 0;
  std::uint64_t flags = 0;
  std::u16string text;  // a key event that types these characters instead
};

// Modifier bits of InputEvent::flags.
inline constexpr std::uint64_t kFlagCommand = 0x100000;
inline constexpr std::uint64_t kFlagShift = 0x20000;
inline constexpr std::uint64_t kFlagAlternate = 0x80000;
inline constexpr std::uint64_t kFlagControl = 0x40000;
inline constexpr std::uint64_t kFlagFunction = 0x800000;

struct OpenOptions {
  bool activates = true;
  bool hides = false;
};

// The synthetic-event source created at start-up for every command. It
// opens nothing until an event is posted.
class EventSource {
 public:
  virtual ~EventSource() = default;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Every method is forwarded by the backend chosen on first use
  // (desktop_choice.cpp): one added here is added there too.

  // All running applications, in the platform's order.
  virtual std::vector<RunningApp> runningApplications() = 0;
  // The frontmost application, or nullopt.
  virtual std::optional<RunningApp> frontmostApplication() = 0;
  // The running application with that process identifier, or nullopt.
  virtual std::optional<RunningApp> runningApplication(std::int32_t pid) = 0;
  // The path of the installed application with that bundle identifier, or
  // nullopt when none is installed.
  virtual std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier) = 0;
  // Launches (or brings forward) the application at the path. The
  // completion is called once, possibly on another thread, with the running
  // application or nullopt when the launch failed.
  virtual void openApplication(const std::string& path, const OpenOptions& options,
                               std::function<void(std::optional<RunningApp>)> completion) = 0;

  // Automation consent for one target application. nullopt when no target
  // descriptor could be made; otherwise the platform's status code: 0
  // granted, -600 not running, -1743 denied, -1744 would need consent, any
  // other code unknown. `ask` lets the platform prompt the owner.
  virtual std::optional<int> automationConsent(const std::string& bundleIdentifier, bool ask) = 0;

  // The synthetic-event source of start-up; nullptr when none can be made.
  virtual std::unique_ptr<EventSource> createEventSource() = 0;

  // The services below answer as a desktop with no display would: no
  // windows, a screen of zeros, every privacy flag false, no event posted.

  // The on-screen windows, front to back, desktop elements excluded.
  virtual std::vector<WindowInfo> windowList() { return {}; }
  // The main display.
  virtual DisplayInfo mainDisplay() { return {}; }
  // Whether synthetic input reaches applications at all.
  virtual bool accessibilityTrusted() { return false; }
  // Whether the screen's contents may be read.
  virtual bool screenCaptureAllowed() { return false; }
  // Whether another program holds the keyboard to itself.
  virtual bool secureInputEnabled() { return false; }
  // Shows the application's hidden windows.
  virtual void unhide(std::int32_t /*pid*/) {}
  // Asks the application to come to the front with all its windows.
  virtual void activate(std::int32_t /*pid*/) {}
  // The information dictionary of the bundle at the path; nullopt when no
  // bundle can be opened there.
  virtual std::optional<BundleInfo> bundleAt(const std::string& /*path*/) { return std::nullopt; }
  // Delivers what arrived since the last call (window changes, launch
  // answers); one turn of the run loop, without waiting.
  virtual void deliverPending() {}
  // Creates and posts one event through the source (which may be null).
  // False when no event could be created; nothing was posted then.
  virtual bool post(EventSource* /*source*/, const InputEvent& /*event*/) { return false; }
  // The characters a command is about to post as text, in order, before
  // the first of them: a backend that must add keys for characters the
  // layout lacks adds them all at once rather than one keymap change each.
  virtual void willType(const std::vector<std::u16string>& /*characters*/) {}
  // Called once after the last event of a command: nothing may stay
  // pressed and any temporary keymap change is undone.
  virtual void finishInput() {}
  // When the events posted since the last call left for the display
  // server (the last of them), in Clock::monotonic() seconds; each time is
  // given once. nullopt when not known, when nothing left since (a post
  // may succeed without sending, as the key-up of typed text does), or
  // when the last post failed: a pause then counts from its own start.
  virtual std::optional<double> takePostSentAt() { return std::nullopt; }
};

// The desktop of this system: the X server that DISPLAY names, connected on
// first use.
std::unique_ptr<Desktop> makeSystemDesktop(Files& files, Clock& clock);

}  // namespace tembro
