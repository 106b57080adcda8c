// tembro-helper <command> [json]: performs one command and writes one JSON
// envelope and a line feed to standard output; the exit status is always 0.
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "cli/envelope.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto platform = tembro::makeSystemPlatform();
  tembro::writeEnvelope(tembro::run(*platform, std::move(args)));
  return 0;
}
