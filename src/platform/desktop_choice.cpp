// Which display server the desktop commands speak to, chosen at first use:
// a Wayland compositor listening on its socket, else the X server, else none (the X11
// desktop without a display answers as a desktop with no display does).
#include <cstdlib>

#include "platform/desktop.h"
#include "platform/wayland/desktop.h"

namespace tembro {

std::unique_ptr<Desktop> makeX11Desktop(Files& files, Clock& clock);

namespace {

std::unique_ptr<Desktop> chooseDesktop(Files& files, Clock& clock) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    if (auto d = makeWaylandDesktop(files, clock)) return d;
  }
  return makeX11Desktop(files, clock);
}

// Every command makes the event source at start-up, and most never touch
// the desktop: the source is made without one, and the backend is chosen
// (on Wayland, the compositor's socket probed) by the first call that needs
// it. The backends' sources carry nothing, and their post() ignores which
// source it is given.
class ChosenOnFirstUse final : public Desktop {
 public:
  ChosenOnFirstUse(Files& files, Clock& clock) : files_(files), clock_(clock) {}

  std::unique_ptr<EventSource> createEventSource() override { return std::make_unique<EventSource>(); }

  std::vector<RunningApp> runningApplications() override { return chosen().runningApplications(); }
  std::optional<RunningApp> frontmostApplication() override { return chosen().frontmostApplication(); }
  std::optional<RunningApp> runningApplication(std::int32_t pid) override { return chosen().runningApplication(pid); }
  std::optional<std::string> applicationPathForBundleIdentifier(const std::string& id) override {
    return chosen().applicationPathForBundleIdentifier(id);
  }
  void openApplication(const std::string& path, const OpenOptions& options,
                       std::function<void(std::optional<RunningApp>)> completion) override {
    chosen().openApplication(path, options, std::move(completion));
  }
  std::optional<int> automationConsent(const std::string& id, bool ask) override {
    return chosen().automationConsent(id, ask);
  }
  std::vector<WindowInfo> windowList() override { return chosen().windowList(); }
  DisplayInfo mainDisplay() override { return chosen().mainDisplay(); }
  bool accessibilityTrusted() override { return chosen().accessibilityTrusted(); }
  bool screenCaptureAllowed() override { return chosen().screenCaptureAllowed(); }
  bool secureInputEnabled() override { return chosen().secureInputEnabled(); }
  void unhide(std::int32_t pid) override { chosen().unhide(pid); }
  void activate(std::int32_t pid) override { chosen().activate(pid); }
  std::optional<BundleInfo> bundleAt(const std::string& path) override { return chosen().bundleAt(path); }
  void deliverPending() override { chosen().deliverPending(); }
  bool post(EventSource* source, const InputEvent& event) override { return chosen().post(source, event); }
  void willType(const std::vector<std::u16string>& characters) override { chosen().willType(characters); }
  // Nothing was posted through a backend never chosen.
  std::optional<double> takePostSentAt() override { return desktop_ ? desktop_->takePostSentAt() : std::nullopt; }
  void finishInput() override {
    if (desktop_) desktop_->finishInput();
  }

 private:
  Desktop& chosen() {
    if (!desktop_) desktop_ = chooseDesktop(files_, clock_);
    return *desktop_;
  }

  Files& files_;
  Clock& clock_;
  std::unique_ptr<Desktop> desktop_;
};

}  // namespace

std::unique_ptr<Desktop> makeSystemDesktop(Files& files, Clock& clock) {
  return std::make_unique<ChosenOnFirstUse>(files, clock);
}

}  // namespace tembro
