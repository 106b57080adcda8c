#include <chrono>
#include <cmath>
#include <semaphore>
#include <thread>

#include "platform/clock.h"

namespace tembro {
namespace {

using Steady = std::chrono::steady_clock;

// Converts seconds to a duration without overflowing on absurd limits.
Steady::duration toDuration(double seconds) {
  if (!(seconds > 0)) return Steady::duration::zero();
  constexpr double kMax = 1e9;  // about 31 years
  return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(std::fmin(seconds, kMax)));
}

class SystemClock final : public Clock {
 public:
  double now() override {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }

  double monotonic() override { return std::chrono::duration<double>(Steady::now().time_since_epoch()).count(); }

  void sleep(double seconds) override { std::this_thread::sleep_for(toDuration(seconds)); }

  bool wait(double limit, const std::function<void(std::function<void()> done)>& body) override {
    // Shared with the callback: a completion that comes after the timeout
    // still finds a live semaphore to signal.
    auto semaphore = std::make_shared<std::counting_semaphore<>>(0);
    body([semaphore] { semaphore->release(); });
    return semaphore->try_acquire_until(Steady::now() + toDuration(limit));
  }
};

}  // namespace

std::unique_ptr<Clock> makeSystemClock() { return std::make_unique<SystemClock>(); }

}  // namespace tembro
