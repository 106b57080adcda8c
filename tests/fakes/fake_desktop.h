/*
 * Answers desktop queries from public fields and logs requested actions in order, so a test can
 * set up a situation and then check what was asked. Application lookups, unhide and activate share
 * one list and one frontmost pid, so those two actions change what later queries return. Opening
 * an application only logs the request and does not add it to the list.
 */
#pragma once
// A desktop whose applications are whatever the test puts there.
#include <map>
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
      // A frontmostPid without an entry in apps yields nullopt, so a test has to set both.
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
    // The completion runs before this call returns. With answerOpen false it is dropped, though
    // the request is already logged.
    if (answerOpen) completion(openResult);
  }
  std::optional<int> automationConsent(const std::string& bundle, bool ask) override {
    consentChecks.push_back({bundle, ask});
    if (!descriptorWorks) return std::nullopt;
    // One consentCode serves all listed apps. With only "a" running, asking about "b" gives -600
    // whatever that code is.
    for (const auto& a : apps) {
      if (a.bundleIdentifier == bundle) return consentCode;
    }
    return -600;
  }
  // post ignores its source argument, so a null source does not stop events from being recorded.
  std::unique_ptr<EventSource> createEventSource() override { return nullptr; }

  std::vector<WindowInfo> windowList() override { return windows; }
  DisplayInfo mainDisplay() override { return display; }
  bool accessibilityTrusted() override { return accessibility; }
  bool screenCaptureAllowed() override { return screenRecording; }
  bool secureInputEnabled() override { return secureInput; }
  void unhide(std::int32_t pid) override {
    unhidden.push_back(pid);
    for (auto& a : apps) {
      if (a.pid == pid) a.hidden = false;
    }
  }
  void activate(std::int32_t pid) override {
    activated.push_back(pid);
    // The pid is not checked against apps: activating an unlisted one leaves frontmostApplication
    // with no answer.
    if (activationWorks) frontmostPid = pid;
  }
  std::optional<BundleInfo> bundleAt(const std::string& path) override {
    auto it = bundles.find(path);
    if (it == bundles.end()) return std::nullopt;
    return it->second;
  }
  void deliverPending() override { ++deliveries; }
  bool post(EventSource*, const InputEvent& event) override {
    posted.push_back(event);
    return true;
  }
  void finishInput() override { ++inputFinished; }

  std::vector<RunningApp> apps;
  std::int32_t frontmostPid = 0;
  std::vector<std::pair<std::string, std::string>> installed;  // bundle id, path
  bool answerOpen = true;
  std::optional<RunningApp> openResult;
  bool descriptorWorks = true;
  int consentCode = 1;  // an answer of no known meaning: "unknown"
  std::vector<std::pair<std::string, OpenOptions>> opened;
  std::vector<std::pair<std::string, bool>> consentChecks;

  std::vector<WindowInfo> windows;
  DisplayInfo display;
  bool accessibility = false;
  bool screenRecording = false;
  bool secureInput = false;
  bool activationWorks = true;  // activate() brings the app to the front
  std::map<std::string, BundleInfo> bundles;  // path → information dictionary
  std::vector<std::int32_t> unhidden;
  std::vector<std::int32_t> activated;
  std::vector<InputEvent> posted;
  int deliveries = 0;
  int inputFinished = 0;
};

}  // namespace tembro::test
