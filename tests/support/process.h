#pragma once
// Runs the built tembro-helper as a process, for end-to-end tests.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tembro::test {

struct ProcessResult {
  int status = -1;       // exit status, or -1 when killed by a signal
  int signal = 0;        // the signal that ended it, if any
  std::string out;       // everything on standard output
  std::string err;       // everything on standard error
};

struct ProcessOptions {
  // Variables set (a value) or removed (nullopt) over the test's own
  // environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string input;            // written to standard input, then closed
  double timeoutSeconds = 60;   // killed after this long
};

// Runs `program` with `args` (argv[0] is the program itself).
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// Runs the built helper: `tembro-helper args...`.
ProcessResult runHelper(const std::vector<std::string>& args, const ProcessOptions& options = {});

// The path of the built helper.
std::string helperPath();

}  // namespace tembro::test
