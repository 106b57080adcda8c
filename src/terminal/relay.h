#pragma once
#include <sys/types.h>

#include <chrono>

namespace tembro {

// After a hang-up, how long the shell has to end before it is killed. A shell
// that honours the hang-up is gone in milliseconds (jobs signalled, history
// saved); one that ignores it would otherwise hold the tool forever.
inline constexpr std::chrono::milliseconds kHangupGrace{3000};
// The hang-up is repeated this often meanwhile: a shell may take it just
// before it blocks to read a line (bash does), note it and sleep on; the
// next one wakes it.
inline constexpr std::chrono::milliseconds kHangupRepeat{100};

// Once the shell has been reaped, a background job may still hold the
// terminal open, so its end never shows on the master. What the shell wrote
// last may still be on its way through the terminal's buffers: read until
// the terminal has been quiet this long...
inline constexpr std::chrono::milliseconds kDrainQuiet{200};
// ...but no longer than this in all, so a job that keeps writing cannot
// keep the tool alive.
inline constexpr std::chrono::milliseconds kDrainLimit{2000};

// The running shell: its pid and a pidfd, through which it is signalled so
// that a reaped pid reused by another process can never be hit.
struct Shell {
  pid_t pid;
  int pidfd;
};

// Descriptor 0 to the master until either ends; then hangs the shell up,
// and kills it if it is still there after the grace period.
void pumpInput(int master, Shell shell);

// Resize lines from descriptor 3 applied to the master, until the channel
// ends.
void readResizes(int master);

// The master to descriptor 1 until the output or the shell ends; then ends
// the shell, reaps it and exits the process with status 0.
[[noreturn]] void pumpOutput(int master, Shell shell);

}  // namespace tembro
