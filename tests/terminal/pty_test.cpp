// The pty command through the built binary, driving real shells.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "terminal/options.h"
#include "terminal/pty_session.h"

namespace tembro::test {
namespace {

const std::string kNoTerminal =
    "{\"ok\":false,\"code\":\"internal\",\"message\":\"couldn't open a terminal\"}\n";

// A home without start-up files of its own (an empty .zshrc keeps zsh from
// offering its first-run menu).
struct Home {
  TempDir dir;
  Home() { writeFile(dir / ".zshrc", ""); }
  std::string real() const {
    char* p = ::realpath(dir.path().c_str(), nullptr);
    std::string s(p);
    ::free(p);
    return s;
  }
};

PtyLaunch launchIn(const Home& home, std::string args) {
  PtyLaunch l;
  l.args = std::move(args);
  l.env = {{"HOME", home.dir.path()}, {"DISPLAY", std::nullopt}, {"ENV", std::nullopt}};
  return l;
}

// A shell command whose output, but not its echo, contains `tag` + "42".
std::string say(const std::string& tag, const std::string& expr = "") {
  return "echo \"" + tag + expr + "\"$((6*7))\n";
}

const std::regex kSize("S(\\d+ \\d+)Z");
const std::string kAskSize = "echo \"S$(stty size)Z\"\n";

// True when `output` holds what `seq 1 last` writes through a terminal,
// whole and in order.
bool hasNumbers(const std::string& output, int last) {
  std::string s;
  for (int i = 1; i <= last; ++i) s += std::to_string(i) + "\r\n";
  for (size_t at = output.find(s); at != std::string::npos; at = output.find(s, at + 1)) {
    if (at == 0 || !std::isdigit(static_cast<unsigned char>(output[at - 1]))) return true;
  }
  return false;
}

struct ShellCase {
  const char* name;
  std::string args;
  std::string argv0;  // the process's argument vector, NULs removed
  std::string exe;    // the program that runs
  friend void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }
};

class PtyShell : public ::testing::TestWithParam<ShellCase> {};

TEST_P(PtyShell, RunsTheLoginShellAndExitsZeroWhateverItsStatus) {
  const ShellCase& c = GetParam();
  Home home;
  PtySession s(launchIn(home, c.args));
  s.send("echo \"A$(tr -d '\\0' </proc/$$/cmdline)|$(readlink -f /proc/$$/exe)Z\"\n");
  auto seen = s.waitForMatch(std::regex("A(-[^|$\\r\\n]*\\|/[^Z$\\r\\n]*)Z"));
  ASSERT_TRUE(seen) << s.output();
  EXPECT_EQ(*seen, c.argv0 + "|" + c.exe);
  s.send("exit 3\n");
  PtyEnd end = s.finish();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(s.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Shells, PtyShell,
    ::testing::Values(ShellCase{"Default", "{}", "-zsh", "/usr/bin/zsh"},
                      ShellCase{"Bash", R"({"shell":"/bin/bash"})", "-bash", "/usr/bin/bash"},
                      ShellCase{"Sh", R"({"shell":"/bin/sh"})", "-sh", "/usr/bin/dash"},
                      ShellCase{"RelativeName", R"({"shell":"bash"})", "-zsh", "/usr/bin/zsh"},
                      ShellCase{"NotText", R"({"shell":7})", "-zsh", "/usr/bin/zsh"}));

TEST(PtyLoginName, IsTheLastNonEmptyComponent) {
  EXPECT_EQ(loginName("/bin/zsh"), "-zsh");
  EXPECT_EQ(loginName("/usr/local/bin/fish"), "-fish");
  EXPECT_EQ(loginName("/bin/bash/"), "-bash");
  EXPECT_EQ(loginName("//opt//sh//"), "-sh");
  EXPECT_EQ(loginName("/"), "-zsh");
  EXPECT_EQ(loginName("///"), "-zsh");
}

TEST(PtyEnvironment, SetsTheTerminalVariablesOverTheHostsAndKeepsTheRest) {
  Home home;
  PtyLaunch l = launchIn(home, R"({"shell":"/bin/bash"})");
  l.env["TERM"] = "dumb";
  l.env["COLORTERM"] = "no";
  l.env["TEMBRO_KEPT"] = "yes";
  PtySession s(l);
  s.send(say("E", "$TERM,$COLORTERM,$TEMBRO_KEPT,"));
  EXPECT_TRUE(s.waitFor("Exterm-256color,truecolor,yes,42")) << s.output();
  s.send("env | grep -c '^TERM=' | sed 's/^/N/'\n");
  EXPECT_TRUE(s.waitFor("N1\r\n")) << s.output();
}

TEST(PtyDirectory, StartsInCwdOrHomeOrWhereTheHelperRuns) {
  Home home;
  TempDir work, start;
  auto real = [](const std::string& p) {
    char* r = ::realpath(p.c_str(), nullptr);
    std::string s(r);
    ::free(r);
    return s;
  };
  struct {
    std::string args;
    std::string expected;
  } cases[] = {
      {R"({"shell":"/bin/bash","cwd":")" + work.path() + "\"}", real(work.path())},
      {R"({"shell":"/bin/bash"})", home.real()},
      {R"({"shell":"/bin/bash","cwd":5})", home.real()},
      {R"({"shell":"/bin/bash","cwd":"/no/such/place"})", real(start.path())},
  };
  for (const auto& c : cases) {
    PtyLaunch l = launchIn(home, c.args);
    l.cwd = start.path();
    PtySession s(l);
    s.send(say("D", "$(pwd -P)|"));
    EXPECT_TRUE(s.waitFor("D" + c.expected + "|42")) << c.args << "\n" << s.output();
  }
}

TEST(PtySize, StartsWithTheGivenSizeClampedAndRaisedToOne) {
  Home home;
  struct {
    std::string args;
    std::string expected;
  } cases[] = {
      {"{}", "24 80"},
      {R"({"rows":0,"cols":0})", "1 1"},
      {R"({"rows":70000,"cols":1e300})", "65535 65535"},
      {R"({"rows":"40","cols":null})", "24 80"},
      {R"({"rows":30.9,"cols":-5})", "30 1"},
      {R"({"rows":true,"cols":132})", "1 132"},
  };
  for (const auto& c : cases) {
    std::string args = c.args;
    args.insert(1, std::string(R"("shell":"/bin/sh")") + (args.size() > 2 ? "," : ""));
    PtySession s(launchIn(home, args));
    s.send(kAskSize);
    EXPECT_EQ(s.waitForMatch(kSize).value_or("none"), c.expected) << args;
  }
}

TEST(PtyResize, AppliesWellFormedLinesAndIgnoresTheRest) {
  Home home;
  PtySession s(launchIn(home, R"({"shell":"/bin/bash"})"));
  // The reader applies a line just after it takes the line's last byte
  // from the pipe, so an empty pipe does not yet mean a new size: ask again
  // for a while until the expected size shows.
  int asked = 0;
  auto sizeAfter = [&](const std::string& line, const std::string& expected) {
    s.sendResize(line);
    EXPECT_TRUE(s.resizeChannelDrained());
    std::string got;
    for (int attempt = 0; attempt < 300 && got != expected; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Each question carries its own tag, so that no answer is taken for
      // another's.
      std::string tag = "T" + std::to_string(++asked) + "E";
      s.send("echo \"S$(stty size)" + tag + "\"\n");
      got = s.waitForMatch(std::regex("S(\\d+ \\d+)" + tag)).value_or("none");
    }
    return got;
  };
  const std::string pad(26, ' ');
  struct {
    std::string line;
    std::string expected;
  } applied[] = {
      {"50 120\n", "50 120"},
      {"  51   121  \n", "51 121"},
      {"+52 0122\n", "52 122"},
      {"65535 65535\n", "65535 65535"},
      {"53 123" + pad + "          \n", "53 123"},  // 42 bytes: the tail is dropped
      {"54 124" + pad + "999\n", "54 124"},         // the third number lies past byte 32
      {"55 125\n56 126\n", "56 126"},
  };
  for (const auto& c : applied) EXPECT_EQ(sizeAfter(c.line, c.expected), c.expected) << c.line;

  // The line may arrive in pieces.
  s.sendResize("6");
  EXPECT_TRUE(s.resizeChannelDrained());
  EXPECT_EQ(sizeAfter("0 100\n", "60 100"), "60 100");

  const char* ignored[] = {
      "61\n",         "61 101 1\n",  "0 101\n",    "61 0\n",      "61 1o1\n", "x 101\n",
      "61\t101\n",    "61 101\r\n",  "-61 101\n",  "65536 101\n", "+ 101\n",  "\n",
      "61 \xef\xbc\x91\xef\xbc\x90\n",  // full-width digits
  };
  for (const char* line : ignored) EXPECT_EQ(sizeAfter(line, "60 100"), "60 100") << line;
  EXPECT_EQ(sizeAfter("61" + std::string(30, ' ') + " 101\n", "60 100"), "60 100");

  // A closed channel ends only the resize reader.
  s.closeResizeChannel();
  s.send(say("alive"));
  EXPECT_TRUE(s.waitFor("alive42"));
  s.send("exit\n");
  EXPECT_EQ(s.finish().status, 0);
  EXPECT_EQ(s.errors(), "");
}

TEST(PtyEnd, ClosingInputHangsTheShellUp) {
  Home home;
  for (const char* shell : {"/bin/bash", "/bin/sh", "/bin/zsh"}) {
    PtySession s(launchIn(home, std::string(R"({"shell":")") + shell + "\"}"));
    s.send(say("ready"));
    ASSERT_TRUE(s.waitFor("ready42")) << shell << s.output();
    s.closeInput();
    PtyEnd end = s.finish(20);
    EXPECT_TRUE(end.exited) << shell;
    EXPECT_EQ(end.status, 0) << shell;
    EXPECT_LT(end.seconds, 2.5) << shell;  // well inside the grace period
    EXPECT_EQ(s.errors(), "");
  }
}

TEST(PtyEnd, KillsAShellThatIgnoresTheHangUpAfterTheGracePeriod) {
  Home home;
  // Once because the host closed the input, once because it stopped reading.
  for (bool closeOutput : {false, true}) {
    PtySession s(launchIn(home, R"({"shell":"/bin/bash"})"));
    s.send("trap '' HUP; while :; do echo \"t$((1))ck\"; sleep 0.05; done\n");
    ASSERT_TRUE(s.waitFor("t1ck")) << s.output();
    if (closeOutput) s.closeOutput();
    else s.closeInput();
    PtyEnd end = s.finish(20);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_GT(end.seconds, 2.0);
    EXPECT_LT(end.seconds, 8.0);
    EXPECT_EQ(s.errors(), "");
  }
}

TEST(PtyEnd, EndsWithTheShellWhileABackgroundJobHoldsTheTerminal) {
  Home home;
  // A silent job, and one that never stops writing to a host that reads
  // slowly, so that the terminal always has more.
  for (const char* job : {"sleep 60", "yes"}) {
    bool flood = std::string(job) == "yes";
    PtySession s(launchIn(home, R"({"shell":"/bin/bash"})"));
    s.send("seq 1 30000; " + std::string(job) + " & echo \"J$!\"J; sleep 0.3; exit\n");
    auto pid = s.waitForMatch(std::regex("J(\\d+)J"));
    ASSERT_TRUE(pid) << s.output();
    PtyEnd end = s.finish(20, flood);
    ::kill(std::stoi(*pid), SIGKILL);
    EXPECT_TRUE(end.exited) << job;
    EXPECT_EQ(end.status, 0) << job;
    EXPECT_LT(end.seconds, 5.0) << job;
    EXPECT_TRUE(hasNumbers(s.output(), 30000)) << job << ": output lost";
  }
}

TEST(PtyOutput, ArrivesCompleteThroughStopsAndContinues) {
  Home home;
  PtySession s(launchIn(home, R"({"shell":"/bin/bash"})"));
  s.send("seq 1 5000000; exit\n");
  for (const char* mark : {"\r\n1000000\r\n", "\r\n3000000\r\n"}) {
    ASSERT_TRUE(s.waitFor(mark, 60));
    ::kill(s.pid(), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(s.pid(), SIGCONT);
  }
  PtyEnd end = s.finish(120);
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(hasNumbers(s.output(), 5000000)) << "output lost or corrupted";
  EXPECT_EQ(s.errors(), "");
}

TEST(PtyOutput, LosesNothingWhenDescriptorThreeIsAbsent) {
  Home home;
  PtyLaunch l = launchIn(home, R"({"shell":"/bin/bash"})");
  l.resizeChannel = false;
  PtySession s(l);
  s.send("seq 1 100000; exit\n");
  PtyEnd end = s.finish(60);
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(hasNumbers(s.output(), 100000)) << "output lost";
  EXPECT_EQ(s.errors(), "");
}

TEST(PtyIsolation, TheShellInheritsOnlyTheTerminalAndDefaultSignals) {
  Home home;
  PtyLaunch l = launchIn(home, R"({"shell":"/bin/bash"})");
  l.carelessHost = true;
  PtySession s(l);
  // The shell's own descriptors that are not the terminal.
  s.send("printf F:; for f in /proc/$$/fd/*; do [ -e \"$f\" ] && case $(readlink \"$f\") in /dev/pts/*) ;; "
         "*) printf \"%s,\" \"${f##*/}\";; esac; done; echo :F\n");
  EXPECT_EQ(s.waitForMatch(std::regex("F:([0-9,]*):F")).value_or("none"), "");
  s.send("grep -E '^Sig(Blk|Ign)' /proc/self/status | tr -d '\\t\\n'; echo\n");
  EXPECT_TRUE(s.waitFor("SigBlk:0000000000000000SigIgn:0000000000000000")) << s.output();
  // And a pipe whose reader leaves ends its writer, as it does nowhere else.
  s.send("yes | head -c 1 >/dev/null; echo \"Y${PIPESTATUS[0]}\"$((6*7))\n");
  EXPECT_TRUE(s.waitFor("Y14142")) << s.output();
}

// A host that starts the tool with standard output or error closed: the
// terminal must not take the free number, or the shell's output would be
// typed back into it. The shell reads what its parent, the tool, holds there.
TEST(PtyHost, AClosedOutputOrErrorDescriptorHoldsDevNull) {
  Home home;
  for (int fd : {1, 2}) {
    PtyLaunch l = launchIn(home, R"({"shell":"/bin/bash"})");
    l.closedDescriptors = {fd};
    PtySession s(l);
    const std::string file = home.dir / ("fd" + std::to_string(fd));
    s.send("readlink /proc/$PPID/fd/" + std::to_string(fd) + " >" + file + "; exit\n");
    PtyEnd end = s.finish(20);
    EXPECT_TRUE(end.exited) << fd;
    EXPECT_EQ(end.status, 0) << fd;
    EXPECT_EQ(readFile(file), "/dev/null\n") << fd;
    EXPECT_EQ(s.errors(), "") << fd;
  }
}

// Standard input closed reads as ended: the shell is hung up and the tool
// exits, as when the host closes it later.
TEST(PtyHost, AClosedInputDescriptorEndsTheSession) {
  Home home;
  PtyLaunch l = launchIn(home, R"({"shell":"/bin/bash"})");
  l.closedDescriptors = {0};
  PtySession s(l);
  PtyEnd end = s.finish(20);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_LT(end.seconds, 2.5);  // the hang-up ended it, not the kill after the grace period
  EXPECT_EQ(s.errors(), "");
}

TEST(PtyHost, ANonBlockingInputIsWaitedOn) {
  Home home;
  PtyLaunch l = launchIn(home, R"({"shell":"/bin/bash"})");
  l.nonBlockingInput = true;
  PtySession s(l);
  // Nothing to read for a while: each read meanwhile would fail with EAGAIN.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  s.send(say("nb"));
  EXPECT_TRUE(s.waitFor("nb42")) << s.output();
  s.send("exit\n");
  PtyEnd end = s.finish(20);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(s.errors(), "");
}

TEST(PtyFailure, AnUnrunnableShellEndsTheRunSilently) {
  Home home;
  PtySession s(launchIn(home, R"({"shell":"/no/such/shell"})"));
  PtyEnd end = s.finish(20);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(s.output(), "");
  EXPECT_EQ(s.errors(), "");
}

TEST(PtyFailure, NoRoomForATerminalGivesOneEnvelope) {
  Home home;
  // Descriptors 0 to 3 are taken; the limit leaves room for one more, and a
  // terminal needs two.
  for (bool resizeChannel : {true, false}) {
    PtyLaunch l = launchIn(home, "{}");
    l.resizeChannel = resizeChannel;
    l.descriptorLimit = resizeChannel ? 5 : 4;
    PtySession s(l);
    PtyEnd end = s.finish(20);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(s.output(), kNoTerminal);
    EXPECT_EQ(s.errors(), "");
  }
}

}  // namespace
}  // namespace tembro::test
