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
};

// The desktop of this system: the X server that DISPLAY names, connected on
// first use.
std::unique_ptr<Desktop> makeSystemDesktop(Files& files, Clock& clock);

}  // namespace tembro
