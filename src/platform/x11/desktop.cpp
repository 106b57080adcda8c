#include "platform/desktop.h"

namespace tembro {
namespace {

// Until the X11 desktop lands: no display, so no applications and no events.
class NoDesktop final : public Desktop {
 public:
  std::vector<RunningApp> runningApplications() override { return {}; }
  std::optional<RunningApp> frontmostApplication() override { return std::nullopt; }
  std::optional<RunningApp> runningApplication(std::int32_t) override { return std::nullopt; }
  std::optional<std::string> applicationPathForBundleIdentifier(const std::string&) override {
    return std::nullopt;
  }
  void openApplication(const std::string&, const OpenOptions&,
                       std::function<void(std::optional<RunningApp>)> completion) override {
    completion(std::nullopt);
  }
  std::optional<int> automationConsent(const std::string&, bool) override { return -600; }
  std::unique_ptr<EventSource> createEventSource() override { return nullptr; }
};

}  // namespace

std::unique_ptr<Desktop> makeSystemDesktop(Files&, Clock&) { return std::make_unique<NoDesktop>(); }

}  // namespace tembro
