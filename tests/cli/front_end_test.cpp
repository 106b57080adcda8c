// The front end through the built binary: exact bytes, exit status 0,
// nothing on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "support/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tembro::test {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string expected;  // the whole standard output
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

const std::string kNotObject = "{\"ok\":false,\"code\":\"invalid\",\"message\":\"arguments must be a JSON object\"}\n";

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

// Runs the helper with standard output as the host leaves it: a pipe whose
// reader has gone, or no descriptor at all. The broken-pipe signal has its
// default action, as a host started from a shell would pass it on. Returns
// the wait status and what reached standard error.
std::pair<int, std::string> runWithLostOutput(bool readerGone, const std::vector<std::string>& args,
                                              const std::string& home) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  ::close(out[0]);  // gone before the helper writes a byte
  std::string program = helperPath();
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings{"HOME=" + home};
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (!entry.starts_with("HOME=") && !entry.starts_with("DISPLAY=")) envStrings.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    if (readerGone) ::dup2(out[1], 1);
    else ::close(1);
    ::dup2(err[1], 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  std::string errors;
  char buffer[4096];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) errors.append(buffer, static_cast<size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {status, errors};
}

TEST(FrontEndOutput, AHostThatStopsReadingStillGetsStatusZero) {
  TempDir home;
  for (bool readerGone : {true, false}) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"nosuch"}, {"perm-status"}, {"messages-chats"}}) {
      auto [status, errors] = runWithLostOutput(readerGone, args, home.path());
      EXPECT_TRUE(WIFEXITED(status)) << args[0] << " ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << args[0];
      EXPECT_EQ(errors, "") << args[0];
    }
  }
}

TEST(FrontEndWords, EveryCommandWordIsKnown) {
  TempDir home;
  for (const char* word : {"info", "apps", "hit", "activate", "resolve", "open", "click", "scroll", "type", "key",
                           "perm-status", "perm-request", "calendar-list", "calendar-create", "reminders-list",
                           "reminders-create", "contacts-search", "messages-chats", "messages-history",
                           "messages-search", "messages-target"}) {
    ProcessResult r = runHelper({word, "{}"}, {.env = {{"HOME", home.path()}, {"DISPLAY", std::nullopt}}});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out.find("unknown command"), std::string::npos) << word << ": " << r.out;
    ASSERT_FALSE(r.out.empty()) << word;
    EXPECT_EQ(r.out.back(), '\n') << word;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << word;
    EXPECT_EQ(r.err, "") << word;
  }
}

}  // namespace
}  // namespace tembro::test
