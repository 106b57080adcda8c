#include "desktop/interrupt.h"

#include <unistd.h>

namespace tembro::desktop {
namespace {

// A handler may only set a flag; the one process-wide value it needs.
volatile std::sig_atomic_t gCaught = 0;

extern "C" void noteSignal(int signal) {
  if (gCaught == 0) gCaught = signal;
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  gCaught = 0;
  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // interrupt blocking calls rather than restart them
  for (int i = 0; i < 4; ++i) {
    if (sigaction(kSignals[i], nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN) continue;
    installed_[i] = sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

InterruptCatcher::~InterruptCatcher() {
  for (int i = 0; i < 4; ++i) {
    if (installed_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  const int s = gCaught;
  if (s == 0) return;
  // Ended as the signal would have ended it, now that nothing is held.
  std::signal(s, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, s);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(s);
  _exit(128 + s);
}

int InterruptCatcher::caught() { return gCaught; }

void InterruptCatcher::check() {
  if (const int s = gCaught) throw Interrupted{s};
}

}  // namespace tembro::desktop
