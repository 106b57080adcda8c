// The front end through the built binary: exact bytes, exit status 0,
// nothing on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/process.h"
#include "support/temp_dir.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace tembro::test {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string expected;  // the whole standard output
  // GoogleTest finds this by argument-dependent lookup and prints the case name in reports,
  // instead of a dump of the struct's bytes.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class FrontEnd : public ::testing::TestWithParam<Case> {};

TEST_P(FrontEnd, WritesExactlyOneEnvelope) {
  TempDir home;
  const Case& c = GetParam();
  ProcessResult r = runHelper(c.args, {.env = {{"HOME", home.path()}, {"DISPLAY", std::nullopt}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, c.expected);
  EXPECT_EQ(r.err, "");
}

// One answer serves both text that does not parse and valid JSON whose top level is not an object.
const std::string kNotObject = "{\"ok\":false,\"code\":\"invalid\",\"message\":\"arguments must be a JSON object\"}\n";

// The last argument turns each case name into the test's suffix, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontEnd,
    ::testing::Values(
        Case{"NoCommand", {}, "{\"ok\":false,\"code\":\"invalid\",\"message\":\"usage: tembro-helper <command> [json]\"}\n"},
        Case{"Array", {"info", "[]"}, kNotObject},
        Case{"EmptyText", {"info", ""}, kNotObject},
        Case{"Null", {"info", "null"}, kNotObject},
        Case{"NumberTop", {"info", "5"}, kNotObject},
        Case{"StringTop", {"info", "\"x\""}, kNotObject},
        Case{"Comment", {"info", "{/*c*/}"}, kNotObject},
        Case{"LineComment", {"info", "{}//c"}, kNotObject},
        Case{"TrailingComma", {"info", "{\"a\":1,}"}, kNotObject},
        Case{"SingleQuotes", {"info", "{'a':1}"}, kNotObject},
        Case{"Unquoted", {"info", "{a:1}"}, kNotObject},
        Case{"TwoValues", {"info", "{}{}"}, kNotObject},
        Case{"NaN", {"info", "{\"a\":NaN}"}, kNotObject},
        Case{"InvalidUtf8InString", {"info", "{\"a\":\"\xC3\x28\"}"}, kNotObject},
        Case{"InvalidUtf8Outside", {"info", "{\"a\":1}\xFF"}, kNotObject},
        Case{"Overlong", {"info", "{\"a\":\"\xC0\xAF\"}"}, kNotObject},
        Case{"BadJsonBeatsUnknownWord", {"nosuch", "{"}, kNotObject},
        Case{"UnknownWord", {"nosuch", "{}"}, "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command nosuch\"}\n"},
        Case{"CapitalWord", {"Info"}, "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command Info\"}\n"},
        Case{"EmptyWord", {"", "{}"}, "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command \"}\n"},
        Case{"WordWithUnicode", {"caf\xC3\xA9\xE2\x86\x92"},
             "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command caf\xC3\xA9\xE2\x86\x92\"}\n"},
        Case{"InvalidUtf8WordRepaired", {"a\xFFz"},
             "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command a\xEF\xBF\xBDz\"}\n"},
        Case{"FourthArgumentIgnored", {"nosuch", "{}", "[not json"},
             "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command nosuch\"}\n"},
        Case{"PermRequestNoKind", {"perm-request"},
             "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown permission \"}\n"},
        Case{"PermRequestNumberKind", {"perm-request", "{\"kind\":5}"},
             "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown permission \"}\n"},
        Case{"PermRequestCaseSensitive", {"perm-request", "{\"kind\":\"Calendar\"}"},
             "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown permission Calendar\"}\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// How the host hands over standard output.
enum class Output { readerGone, closed, nonBlocking };

struct Outcome {
  // Still encoded as waitpid gives it, so it has to go through WIFEXITED and WEXITSTATUS before it
  // is compared with an exit code.
  int status = 0;  // the wait status
  std::string out, err;
};

// Runs the helper with standard output as the host leaves it: a pipe whose
// reader has gone before the first byte, no descriptor at all, or a pipe
// made non-blocking that is read only after a pause. The broken-pipe signal
// has its default action, as a host started from a shell would pass it on.
Outcome runWithOutput(Output mode, const std::vector<std::string>& args, const std::string& home) {
  int out[2], err[2];
  // Close-on-exec drops the child's copies of all four pipe ends at execve. The duplicates made on
  // descriptors 1 and 2 do not inherit the flag and stay open.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Closed before the fork, so that no process holds a read end and the helper's first write
  // already meets a broken pipe.
  if (mode == Output::readerGone) ::close(out[0]);
  // The flag belongs to the open file description, which fork and dup2 share, so it is also in
  // force on the child's descriptor 1.
  if (mode == Output::nonBlocking) ::fcntl(out[1], F_SETFL, O_NONBLOCK);
  std::string program = helperPath();
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  // Holds pointers into argStrings, so it is filled only once that vector has stopped growing.
  // Both pointer arrays are ready before the fork, which leaves the child nothing but plain system
  // calls.
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings{"HOME=" + home};
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    // HOME was already set to the test's folder, and a second entry would make the result depend
    // on which one is found first. DISPLAY is dropped so that the outcome does not depend on the
    // desktop running the tests.
    if (!entry.starts_with("HOME=") && !entry.starts_with("DISPLAY=")) envStrings.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    // Leaves the helper with no descriptor 1 at all, so writing there fails instead of reaching a
    // pipe.
    if (mode == Output::closed) ::close(1);
    else ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Outcome run;
  // Reads until end of file or an error, then closes the descriptor. End of file comes only when
  // no write end is left, which is why the parent has closed its own copies first.
  auto drain = [](int fd, std::string& into) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) into.append(buffer, static_cast<size_t>(n));
    ::close(fd);
  };
  // With the reader gone, out[0] is already closed, and its number may have been reused. With
  // closed output this reads nothing and ends once execve has dropped the child's last write end.
  if (mode != Output::readerGone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the pipe fill up
    drain(out[0], run.out);
  }
  // Both pipes are emptied before waitpid, because a helper blocked on a full pipe would never
  // exit.
  drain(err[0], run.err);
  ::waitpid(pid, &run.status, 0);
  return run;
}

TEST(FrontEndOutput, AHostThatStopsReadingStillGetsStatusZero) {
  TempDir home;
  for (Output mode : {Output::readerGone, Output::closed}) {
    // An unknown word, a permission query and a database command, so that the output is tried
    // behind different paths through the helper.
    for (const auto& args : std::vector<std::vector<std::string>>{{"nosuch"}, {"perm-status"}, {"messages-chats"}}) {
      Outcome r = runWithOutput(mode, args, home.path());
      EXPECT_TRUE(WIFEXITED(r.status)) << args[0] << " ended by signal "
                                       << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0);
      // -1 stands for an end by signal, which can then never pass for exit status 0.
      EXPECT_EQ(WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1, 0) << args[0];
      EXPECT_EQ(r.err, "") << args[0];
    }
  }
}

// An envelope larger than a pipe holds, through an output the host made
// non-blocking, arrives whole.
TEST(FrontEndOutput, ANonBlockingOutputGetsTheWholeEnvelope) {
  TempDir home;
  // Larger than the usual 64 KiB Linux pipe buffer, so the writer meets a full pipe during the
  // pause, yet below the 128 KiB Linux allows for a single argument. The unknown-command message
  // echoes the word, which makes the envelope just as long.
  const std::string word(120000, 'w');
  Outcome r = runWithOutput(Output::nonBlocking, {word}, home.path());
  EXPECT_EQ(r.out, "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command " + word + "\"}\n");
  EXPECT_EQ(WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1, 0);
  EXPECT_EQ(r.err, "");
}

TEST(FrontEndWords, EveryCommandWordIsKnown) {
  TempDir home;
  // A command may well fail here, with empty arguments and an empty home. What counts is that the
  // word is recognised and that the answer keeps its form.
  for (const char* word : {"info", "apps", "hit", "activate", "resolve", "open", "click", "scroll", "type", "key",
                           "perm-status", "perm-request", "calendar-list", "calendar-create", "reminders-list",
                           "reminders-create", "contacts-search", "messages-chats", "messages-history",
                           "messages-search", "messages-target"}) {
    ProcessResult r = runHelper({word, "{}"}, {.env = {{"HOME", home.path()}, {"DISPLAY", std::nullopt}}});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out.find("unknown command"), std::string::npos) << word << ": " << r.out;
    // Stops the test here on empty output, since back() on an empty string is undefined.
    ASSERT_FALSE(r.out.empty()) << word;
    EXPECT_EQ(r.out.back(), '\n') << word;
    // The first newline is also the last byte, so the envelope is exactly one line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << word;
    EXPECT_EQ(r.err, "") << word;
  }
}

}  // namespace
}  // namespace tembro::test
