#pragma once
// Termination signals while input is being posted. A host that gives up on
// a command (SIGTERM on a timeout, SIGINT, SIGHUP, a closed pipe) must not
// leave a key or button pressed or the keymap changed: the signal is only
// noted, the command stops at its next event or pause, undoes what it did,
// and then the process ends by that signal as it would have.
#include <csignal>

namespace tembro::desktop {

// The signal ended the command; nothing above the input session sees it.
struct Interrupted {
  int signal;
};

class InterruptCatcher {
 public:
  // Catches the four signals, except those the process was told to ignore.
  InterruptCatcher();
  // Puts back the previous handlers; when a signal was caught, ends the
  // process with it (the default action).
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

  // The signal caught since the catcher was made; 0 when none.
  static int caught();
  // Throws Interrupted when a signal was caught.
  static void check();

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
  struct sigaction previous_[4];
  bool installed_[4] = {};
};

}  // namespace tembro::desktop
