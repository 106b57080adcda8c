#include <sys/prctl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace tembro {
namespace {

using Steady = std::chrono::steady_clock;

// Converts seconds to a duration without overflowing on absurd limits.
Steady::duration toDuration(double seconds) {
  if (!(seconds > 0)) return Steady::duration::zero();
  constexpr double kMax = 1e9;  // about 31 years
  // A comparison, not std::fmin: fmin is a libm call, and libm is loaded on
  // first use, which would cost every paced input command a library load.
  return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds < kMax ? seconds : kMax));
}

class SystemClock final : public Clock {
 public:
  double now() override {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }

  double monotonic() override { return std::chrono::duration<double>(Steady::now().time_since_epoch()).count(); }

  void sleep(double seconds) override {
    if (!precise_) {
      // The pauses pace input and add up to most of a command's time: the
      // default 50 us of slack let each end that much later than asked.
      precise_ = true;
      ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
    std::this_thread::sleep_for(toDuration(seconds));
  }

  bool wait(double limit, const std::function<void(std::function<void()> done)>& body) override {
    // Shared with the callback: a completion that comes after the timeout
    // still finds a live signal to set. A condition variable rather than
    // std::counting_semaphore: libstdc++'s timed semaphore wait backs off
    // with sleeps of up to half the time already waited, which added tens of
    // milliseconds to a fetch that took a few.
    struct Signal {
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false;
    };
    auto signal = std::make_shared<Signal>();
    body([signal] {
      std::lock_guard lock(signal->mutex);
      signal->done = true;
      signal->cv.notify_all();
    });
    std::unique_lock lock(signal->mutex);
    return signal->cv.wait_until(lock, Steady::now() + toDuration(limit), [&] { return signal->done; });
  }

 private:
  bool precise_ = false;
};

}  // namespace

std::unique_ptr<Clock> makeSystemClock() { return std::make_unique<SystemClock>(); }

}  // namespace tembro
