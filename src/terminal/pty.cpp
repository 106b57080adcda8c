#include "terminal/pty.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/error.h"
#include "terminal/options.h"
#include "terminal/relay.h"
#include "terminal/unique_fd.h"

extern char** environ;

namespace tembro {
namespace {

// Looked at before anything in the process can open a descriptor: were 3
// free, a connection made at start-up or the master itself could take the
// number, and the resize reader would eat what it carries.
const bool kResizeChannelAtStart = ::fcntl(3, F_GETFD) != -1;

// Everything the child uses, made before the fork: between fork and exec
// only async-signal-safe calls may run.
struct ChildPlan {
  std::string shell;
  std::string loginName;
  std::string cwd;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
  struct sigaction defaultAction {};
  sigset_t emptyMask{};
  int descriptorLimit = 0;
};

bool isTerminalVariable(const char* entry) {
  std::string_view e(entry);
  return e.starts_with("TERM=") || e.starts_with("COLORTERM=");
}

void makePlan(const PtyOptions& o, ChildPlan& plan) {
  plan.shell = o.shell;
  plan.loginName = o.loginName;
  plan.cwd = o.cwd;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!isTerminalVariable(*e)) plan.environment.emplace_back(*e);
  }
  plan.environment.emplace_back("TERM=xterm-256color");
  plan.environment.emplace_back("COLORTERM=truecolor");
  for (std::string& s : plan.environment) plan.envp.push_back(s.data());
  plan.envp.push_back(nullptr);
  plan.argv = {plan.loginName.data(), nullptr};
  plan.defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&plan.defaultAction.sa_mask);
  sigemptyset(&plan.emptyMask);
  rlimit limit{};
  plan.descriptorLimit = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < (1u << 20)
                             ? static_cast<int>(limit.rlim_cur)
                             : (1 << 20);
}

[[noreturn]] void execShell(const ChildPlan& plan) {
  // The shell owes nothing to the host's process: an ignored SIGPIPE or
  // SIGINT would survive exec and reach every job it runs, and a descriptor
  // the host leaked would stay open for as long as the session lasts.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &plan.defaultAction, nullptr);
  ::sigprocmask(SIG_SETMASK, &plan.emptyMask, nullptr);
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < plan.descriptorLimit; ++fd) ::close(fd);
  }
  if (::chdir(plan.cwd.c_str()) != 0) {
    // Start in the inherited directory.
  }
  ::execve(plan.shell.c_str(), plan.argv.data(), plan.envp.data());
  ::_exit(127);
}

// Ends a shell that the relay will not serve. It has not been waited for,
// so its pid cannot have been reused.
void abandon(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void runPTY(Context& ctx) {
  PtyOptions options = readPtyOptions(ctx.args, ctx.platform.files().homeDirectory());
  ChildPlan plan;
  makePlan(options, plan);
  bool resizeChannel = kResizeChannelAtStart && ::fcntl(3, F_GETFD) != -1;

  int masterFd = -1;
  pid_t pid = ::forkpty(&masterFd, nullptr, nullptr, &options.size);
  if (pid < 0) throw HelperError{"internal", "couldn't open a terminal"};
  if (pid == 0) execShell(plan);

  UniqueFd master(masterFd);
  UniqueFd pidfd(::pidfd_open(pid, 0));
  // Non-blocking so that the output pump can notice the shell's end while a
  // background job still holds the terminal open.
  int flags = ::fcntl(master.get(), F_GETFL);
  if (!pidfd || flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::fcntl(master.get(), F_SETFD, FD_CLOEXEC) != 0) {
    abandon(pid);
    throw HelperError{"internal", "couldn't open a terminal"};
  }

  ::signal(SIGPIPE, SIG_IGN);
  Shell shell{pid, pidfd.get()};
  try {
    std::thread(pumpInput, master.get(), shell).detach();
    if (resizeChannel) std::thread(readResizes, master.get()).detach();
  } catch (const std::system_error&) {
    abandon(pid);
    throw HelperError{"internal", "couldn't open a terminal"};
  }
  pumpOutput(master.get(), shell);
}

}  // namespace tembro
