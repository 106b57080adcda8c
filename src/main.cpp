// tembro-helper <command> [json]: performs one command and writes one JSON
// envelope and a line feed to standard output; the exit status is always 0.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/dispatch.h"

namespace {

// A host may start the tool with 0, 1 or 2 closed. The next descriptor
// opened would take the free number: a terminal master or a file would then
// be written as if it were standard output, or read as standard input.
// /dev/null holds each free number before anything else is opened.
void occupyStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free number is this one, since all below it are open.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);  // no /dev/null to be had: leave it free
  }
}

}  // namespace

// The C++ library's default terminate handler, replaced: it names the
// uncaught exception's type on standard error, where nothing of ours may
// go, and for that it links the whole demangler, whose tables are
// relocated (written) at every start. An error that escapes everything is
// a fault to end at once, as the default handler also does.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int main(int argc, char** argv) {
  occupyStandardDescriptors();
  // A host that stops reading must not kill the run: the write of the
  // envelope fails instead, and the run still ends with status 0.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  auto platform = tembro::makeSystemPlatform();
  tembro::runAndWriteEnvelope(*platform, std::move(args));
  return 0;
}
