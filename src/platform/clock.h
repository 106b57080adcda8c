#pragma once
#include <functional>
#include <memory>

namespace tembro {

// Time, pauses and bounded waits. Abstract so that tests can run the paced
// and waiting commands without waiting.
class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock seconds since 1970-01-01T00:00:00Z.
  virtual double now() = 0;
  // Seconds on a monotonic clock with an arbitrary origin.
  virtual double monotonic() = 0;
  // Blocks the calling thread for the given seconds (0 or less: no pause).
  virtual void sleep(double seconds) = 0;
  // A counting semaphore with a deadline: calls `body` with a callback that
  // signals it, then blocks until the callback came or `limit` seconds on
  // the monotonic clock passed since `body` returned. True when the callback
  // came in time. A late callback only signals; nothing waits for it.
  virtual bool wait(double limit, const std::function<void(std::function<void()> done)>& body) = 0;
};

std::unique_ptr<Clock> makeSystemClock();

}  // namespace tembro
