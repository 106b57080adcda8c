#pragma once
// Fake files and clock: files are the real file system under a chosen home;
// the clock records pauses and waits instead of taking them.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"

namespace tembro::test {

class FakeFiles : public Files {
 public:
  explicit FakeFiles(std::string home = "/nonexistent-home") : home(std::move(home)) {}
  std::string homeDirectory() override { return home; }
  bool exists(const std::string& path) override { return real_->exists(path); }
  bool isReadable(const std::string& path) override { return real_->isReadable(path); }
  FileKind kind(const std::string& path) override { return real_->kind(path); }
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override {
    return real_->listDirectory(path);
  }
  std::string home;

 private:
  std::unique_ptr<Files> real_ = makePosixFiles();
};

class FakeClock : public Clock {
 public:
  double now() override { return time; }
  double monotonic() override { return time; }
  void sleep(double seconds) override {
    sleeps.push_back(seconds);
    if (seconds > 0) time += seconds;
  }
  // The body's callback counts only when it is called before the body
  // returns; otherwise the wait times out at once, after advancing the
  // clock by the limit.
  bool wait(double limit, const std::function<void(std::function<void()> done)>& body) override {
    waits.push_back(limit);
    // Shared with the callback, so that a real service answering late from
    // its own thread finds live memory.
    auto signalled = std::make_shared<std::atomic<bool>>(false);
    body([signalled] { signalled->store(true); });
    if (!signalled->load()) time += limit;
    return signalled->load();
  }

  double time = 1'700'000'000.0;
  std::vector<double> sleeps;
  std::vector<double> waits;
};

}  // namespace tembro::test
