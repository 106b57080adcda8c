#pragma once
// A desktop whose applications are whatever the test puts there.
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace tembro::test {

class FakeDesktop : public Desktop {
 public:
  std::vector<RunningApp> runningApplications() override { return apps; }
  std::optional<RunningApp> frontmostApplication() override {
    for (const auto& a : apps) {
      if (a.pid == frontmostPid) return a;
    }
    return std::nullopt;
  }
  std::optional<RunningApp> runningApplication(std::int32_t pid) override {
    for (const auto& a : apps) {
      if (a.pid == pid) return a;
    }
    return std::nullopt;
  }
  std::optional<std::string> applicationPathForBundleIdentifier(const std::string& id) override {
    for (const auto& [bundle, path] : installed) {
      if (bundle == id) return path;
    }
    return std::nullopt;
  }
  void openApplication(const std::string& path, const OpenOptions& options,
                       std::function<void(std::optional<RunningApp>)> completion) override {
    opened.push_back({path, options});
    if (answerOpen) completion(openResult);
  }
  std::optional<int> automationConsent(const std::string& bundle, bool ask) override {
    consentChecks.push_back({bundle, ask});
    if (!descriptorWorks) return std::nullopt;
    for (const auto& a : apps) {
      if (a.bundleIdentifier == bundle) return consentCode;
    }
    return -600;
  }
  std::unique_ptr<EventSource> createEventSource() override { return nullptr; }

  std::vector<RunningApp> apps;
  std::int32_t frontmostPid = 0;
  std::vector<std::pair<std::string, std::string>> installed;  // bundle id, path
  bool answerOpen = true;
  std::optional<RunningApp> openResult;
  bool descriptorWorks = true;
  int consentCode = 1;  // an answer of no known meaning: "unknown"
  std::vector<std::pair<std::string, OpenOptions>> opened;
  std::vector<std::pair<std::string, bool>> consentChecks;
};

}  // namespace tembro::test
