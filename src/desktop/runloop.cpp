// The bounded waits of the application commands.
#include <atomic>
#include <memory>
#include <mutex>

#include "desktop/records.h"

namespace tembro::desktop {
namespace {
constexpr double kSlice = 0.03;
constexpr double kLaunchAnswerLimit = 10;
}  // namespace

void runLoopSlice(Context& ctx) {
  ctx.platform.clock().sleep(kSlice);
  ctx.platform.desktop().deliverPending();
}

void spin(Context& ctx, double seconds, const std::function<bool()>& test) {
  Clock& clock = ctx.platform.clock();
  const double deadline = clock.monotonic() + seconds;
  while (!test() && clock.monotonic() < deadline) runLoopSlice(ctx);
}

bool isFrontmost(Desktop& desktop, std::int32_t pid) {
  auto front = desktop.frontmostApplication();
  return front && front->pid == pid;
}

std::optional<RunningApp> openApp(Context& ctx, const std::string& path) {
  // The completion may run on another thread and after we gave up; it owns
  // its share of the hand-over, and the app is stored before the mark.
  struct Answer {
    std::mutex lock;
    std::optional<RunningApp> app;
    std::atomic<bool> answered{false};
  };
  auto answer = std::make_shared<Answer>();
  Clock& clock = ctx.platform.clock();
  ctx.platform.desktop().openApplication(path, OpenOptions{.activates = true},
                                         [answer](std::optional<RunningApp> app) {
                                           {
                                             std::lock_guard<std::mutex> g(answer->lock);
                                             answer->app = std::move(app);
                                           }
                                           answer->answered.store(true, std::memory_order_release);
                                         });
  const double start = clock.monotonic();
  while (!answer->answered.load(std::memory_order_acquire)) {
    if (clock.monotonic() - start >= kLaunchAnswerLimit) return std::nullopt;
    runLoopSlice(ctx);
  }
  std::lock_guard<std::mutex> g(answer->lock);
  return answer->app;
}

}  // namespace tembro::desktop
