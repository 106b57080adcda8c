// The desktop commands through the built binary under a real X server
// (scripts/test starts one, with and without a window manager), driving
// the test X client.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <chrono>
#include <thread>

#include "desktop/x_client.h"
#include "platform/keyboard/positions.h"
#include "platform/x11/connection.h"
#include "platform/x11/live_keymap.h"
#include "platform/x11/server_keymap.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

class DesktopX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) {
      if (std::getenv("TEMBRO_REQUIRE_DISPLAY")) FAIL() << "scripts/test promised an X server, but DISPLAY is unset";
      GTEST_SKIP() << "no X server (scripts/test provides one)";
    }
  }

  Json helper(const std::string& command, const Json& args = Json::object()) {
    ProcessResult r = runHelper({command, args.dump()}, {.env = {{"HOME", home.path()}}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    return Json::parse(r.out);
  }

  // Waits until the window manager has finished bringing the client's
  // windows up: it reports the client in front twice in a row. A window
  // manager still working through a test's keymap changes (it grabs its
  // keys again after each) may take seconds on a loaded machine.
  void settle(const XClient& c) {
    int seen = 0;
    for (int i = 0; i < 120 && seen < 2; ++i) {
      Json front = helper("info")["frontmost"];
      seen = front.is_object() && front["pid"] == c.clientPid ? seen + 1 : 0;
      if (seen < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(seen, 2) << "the test client never came to the front";
    // info reads the frontmost application its own short way, apps from
    // the whole tree: both describe it alike.
    EXPECT_EQ(helper("info")["frontmost"], helper("apps")["frontmost"]);
  }

  Json find(const Json& windows, const std::string& title) {
    for (const Json& w : windows) {
      if (w.value("title", "") == title) return w;
    }
    return nullptr;
  }

  std::vector<Json> events(XClient& c, const char* type) {
    std::vector<Json> out;
    for (Json& e : c.drain()) {
      if (e["event"] == type) out.push_back(std::move(e));
    }
    return out;
  }

  TempDir home;
};

TEST_F(DesktopX11, AppsListsWindowsWithFrameBoundsAndLeavesOutFiltered) {
  XClient c({"name=Listed,x=100,y=120,w=300,h=200", "name=Anonymous,pid=no,x=500,y=100",
             "name=Dock,type=dock,x=0,y=760,w=1280,h=40", "name=Wallpaper,type=desktop,x=0,y=0,w=1280,h=800",
             // "café Привет!☃" as COMPOUND_TEXT: Latin-1, ISO 8859-5, a UTF-8 segment.
             "ctname=636166e9201b2d4cbfe0d8d2d5e21b2d41211b2547e298831b2540,x=700,y=300,w=200,h=150"});
  settle(c);
  Json r = helper("apps");
  EXPECT_TRUE(find(r["windows"], "caf\u00e9 \u041f\u0440\u0438\u0432\u0435\u0442!\u2603").is_object()) << r.dump();
  ASSERT_EQ(r["ok"], true);
  Json listed = find(r["windows"], "Listed");
  ASSERT_TRUE(listed.is_object()) << r.dump();
  EXPECT_EQ(listed["pid"], c.clientPid);
  EXPECT_EQ(listed["owner"], "TembroTest");
  EXPECT_EQ(listed["layer"], 0);
  EXPECT_FALSE(listed.contains("bundle"));
  if (withWindowManager()) {
    // The frame holds the client's rectangle and its decorations.
    EXPECT_LE(listed["x"].get<int>(), 100);
    EXPECT_LE(listed["y"].get<int>(), 120);
    EXPECT_GE(listed["x"].get<int>() + listed["width"].get<int>(), 400);
    EXPECT_GE(listed["y"].get<int>() + listed["height"].get<int>(), 320);
  } else {
    EXPECT_EQ(listed["x"], 100);
    EXPECT_EQ(listed["y"], 120);
    EXPECT_EQ(listed["width"], 300);
    EXPECT_EQ(listed["height"], 200);
  }
  // Without _NET_WM_PID the server names the owner.
  EXPECT_EQ(find(r["windows"], "Anonymous")["pid"], c.clientPid);
  EXPECT_TRUE(find(r["windows"], "Dock").is_null());       // layer 20
  EXPECT_TRUE(find(r["windows"], "Wallpaper").is_null());  // desktop element
  Json ours = nullptr;
  for (const Json& a : r["apps"]) {
    if (a["pid"] == c.clientPid) ours = a;
  }
  ASSERT_TRUE(ours.is_object()) << r.dump();
  EXPECT_EQ(ours["name"], "TembroTest");
  EXPECT_EQ(ours["hidden"], false);
  EXPECT_EQ(r["frontmost"]["pid"], c.clientPid);
  EXPECT_EQ(r["frontmost"]["active"], true);

  Json info = helper("info");
  EXPECT_EQ(info["screen"], Json({{"width", 1280}, {"height", 800}, {"pixelWidth", 1280}, {"pixelHeight", 800}}));
  EXPECT_EQ(info["accessibility"], true);
  EXPECT_EQ(info["screenRecording"], true);
  EXPECT_EQ(info["secureInput"], false);
  // A monitor the user defined (RandR 1.5), made primary: the main display.
  ASSERT_EQ(runProcess("/usr/bin/xrandr", {"xrandr", "--setmonitor", "*left", "640/160x700/100+0+100", "none"}).status, 0);
  EXPECT_EQ(helper("info")["screen"], Json({{"width", 640}, {"height", 700}, {"pixelWidth", 640}, {"pixelHeight", 700}}));
  runProcess("/usr/bin/xrandr", {"xrandr", "--delmonitor", "left"});
  EXPECT_EQ(helper("info")["screen"]["width"], 1280);
  EXPECT_EQ(info["frontmost"]["pid"], c.clientPid);
}

TEST_F(DesktopX11, HitGivesTheFrontSixteenAndSkipsTransparentWindows) {
  std::vector<std::string> windows;
  for (int i = 0; i < 20; ++i) windows.push_back("name=W" + std::to_string(i) + ",x=300,y=300,w=200,h=200");
  windows.push_back("name=Clear,opacity=0,x=300,y=300,w=200,h=200");
  XClient c(windows);
  Json stack = helper("hit", {{"x", 400}, {"y", 400.5}})["stack"];
  ASSERT_EQ(stack.size(), 16u) << stack.dump();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(stack[i]["title"], "W" + std::to_string(19 - i));
  EXPECT_EQ(helper("hit", {{"x", 1279}, {"y", 0}})["stack"].size(), 0u);
  EXPECT_EQ(helper("hit", {{"x", 1}})["message"], "x and y are required");
}

TEST_F(DesktopX11, ClickCountsAndButtons) {
  XClient c({"name=Target,x=100,y=100,w=400,h=300"});
  settle(c);
  struct Case {
    Json args;
    int clicks;
    int button;
  };
  for (const Case& k : {Case{{{"count", 0}}, 1, 1}, Case{{{"count", 2.7}}, 2, 1}, Case{{{"count", 10}}, 3, 1},
                        Case{{{"button", "right"}}, 1, 3}, Case{{{"button", "Right"}}, 1, 1}}) {
    SCOPED_TRACE(k.args.dump());
    Json args = k.args;
    args["x"] = 250;
    args["y"] = 260.7;
    EXPECT_EQ(helper("click", args).dump(), R"({"ok":true})");
    std::vector<Json> got = c.drain();
    EXPECT_EQ(got.size(), 2u * k.clicks);
    for (int i = 0; i < 2 * k.clicks && i < static_cast<int>(got.size()); ++i) {
      EXPECT_EQ(got[i]["event"], i % 2 ? "button_release" : "button_press");
      EXPECT_EQ(got[i]["button"], k.button);
      EXPECT_EQ(got[i]["x"], 250);
      EXPECT_EQ(got[i]["y"], 260);
    }
  }
}

TEST_F(DesktopX11, ScrollArrivesAsWheelClicksThatAddUp) {
  XClient c({"name=Target,x=100,y=100,w=400,h=300"});
  settle(c);
  struct Case {
    Json args;
    int button;
    std::size_t clicks;
  };
  // Sixty pixels a click, halves away from zero, counted over the six
  // events so that they add up; at most 40 clicks an event.
  for (const Case& k : {Case{{{"dx", 100}}, 6, 2}, Case{{{"dy", -7}}, 0, 0}, Case{{{"dy", -30}}, 5, 1},
                        Case{{{"dy", 34}}, 4, 1}, Case{{{"dx", -200}}, 7, 3}, Case{{{"dy", 1e12}}, 4, 240},
                        Case{{{"dx", -1e12}}, 7, 240}}) {
    SCOPED_TRACE(k.args.dump());
    Json args = k.args;
    args["x"] = 200;
    args["y"] = 200;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(helper("scroll", args).dump(), R"({"ok":true})");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    std::vector<Json> all = c.drain();
    std::size_t presses = 0, releases = 0;
    for (const Json& e : all) {
      if (e["event"] == "button_press") {
        ++presses;
        EXPECT_EQ(e["button"], k.button);
      }
      if (e["event"] == "button_release") ++releases;
    }
    EXPECT_EQ(presses, k.clicks);
    EXPECT_EQ(releases, k.clicks) << "a wheel button stayed down";
  }
}

std::string keymapDigest() {
  ProcessResult r = runProcess(xclientPath(), {xclientPath(), "--keymap"});
  return r.out;
}

TEST_F(DesktopX11, TypeArrivesAsKeysymsAndLeavesTheKeymapAsItWas) {
  XClient c({"name=Editor,x=100,y=100,w=400,h=300"});
  settle(c);
  const std::string before = keymapDigest();
  ASSERT_NE(before, "");
  EXPECT_EQ(helper("type", {{"text", "a\r\nb\t\u00e9e\u0301\U0001F600Z"}}).dump(), R"({"ok":true})");
  std::vector<Json> all = c.drain();
  std::vector<std::uint32_t> pressed;
  int down = 0;
  for (const Json& e : all) {
    if (e["event"] == "key_press") {
      ++down;
      if (e["keysym"] != 0xffe1) pressed.push_back(e["keysym"].get<std::uint32_t>());  // Shift for Z
    } else if (e["event"] == "key_release") {
      --down;
    }
  }
  EXPECT_EQ(pressed, (std::vector<std::uint32_t>{'a', 0xff0d, 'b', 0xff09, 0xe9, 'e', 0x1000301, 0x101F600, 'Z'}));
  EXPECT_EQ(down, 0) << "a key stayed pressed";
  EXPECT_EQ(keymapDigest(), before);
}

TEST_F(DesktopX11, KeyPressesPositionsWithModifiersAround) {
  XClient c({"name=Editor,x=100,y=100,w=400,h=300"});
  settle(c);
  auto presses = [&](const Json& args) {
    EXPECT_EQ(helper("key", args).dump(), R"({"ok":true})");
    std::vector<std::uint32_t> syms;
    int down = 0;
    for (const Json& e : c.drain()) {
      if (e["event"] == "key_press") {
        syms.push_back(e["keysym"].get<std::uint32_t>());
        ++down;
      } else {
        --down;
      }
    }
    EXPECT_EQ(down, 0);
    return syms;
  };
  EXPECT_EQ(presses({{"code", 0}}), std::vector<std::uint32_t>{'a'});
  EXPECT_EQ(presses({{"code", 126.9}}), std::vector<std::uint32_t>{0xff52});  // Up
  EXPECT_EQ(presses({{"code", 127.9}}), std::vector<std::uint32_t>{});        // no key there
  EXPECT_EQ(presses({{"code", 12}, {"cmd", true}, {"shift", true}}),
            (std::vector<std::uint32_t>{0xffeb, 0xffe1, 'Q'}));  // Super_L, Shift_L, then the key
  EXPECT_EQ(presses({{"code", 36}, {"ctrl", true}, {"alt", true}, {"fn", true}}),
            (std::vector<std::uint32_t>{0xffe9, 0xffe3, 0xff0d}));
  EXPECT_EQ(helper("key", {{"code", 128}})["message"], "code is required");
}

// Input paced by pauses needs nothing beyond what the helper starts with:
// a library loaded on the way (libm for a sleep's arithmetic, the keymap
// compiler for plain text) costs every such command more than its work.
TEST_F(DesktopX11, PacedInputLoadsNoLibraryOnTheWay) {
  XClient c({"name=Editor,x=100,y=100,w=400,h=300"});
  settle(c);
  const std::pair<const char*, Json> commands[] = {
      {"key", {{"code", 0}, {"shift", true}}},
      {"click", {{"x", 200}, {"y", 200}}},
      {"scroll", {{"x", 200}, {"y", 200}, {"dy", -30}}},
      {"type", {{"text", "Ab c"}}},
  };
  for (const auto& [command, args] : commands) {
    ProcessResult r = runHelper({command, args.dump()}, {.env = {{"HOME", home.path()}, {"LD_DEBUG", "files"}}});
    EXPECT_EQ(r.out, "{\"ok\":true}\n") << command;
    EXPECT_NE(r.err.find("file=libc.so.6"), std::string::npos) << command << ": no loader trace";
    EXPECT_EQ(r.err.find("dynamically loaded by"), std::string::npos) << command << "\n" << r.err;
  }
}

TEST_F(DesktopX11, ActivateBringsAppsForwardAndReportsVanishedOnes) {
  XClient first({"name=First,x=100,y=100"});
  XClient second({"name=Second,x=200,y=200"});
  EXPECT_EQ(helper("info")["frontmost"]["pid"], second.clientPid);
  EXPECT_EQ(helper("activate", {{"pid", first.clientPid}})["frontmost"]["pid"], first.clientPid);
  EXPECT_EQ(helper("activate", {{"pid", second.clientPid + 0.5}})["frontmost"]["pid"], second.clientPid);

  const int gone = first.clientPid;
  first.stop();
  EXPECT_EQ(helper("activate", {{"pid", gone}}).dump(),
            R"({"ok":false,"code":"not_found","message":"That app isn't running any more."})");
  EXPECT_EQ(helper("activate").dump(),
            R"({"ok":false,"code":"not_found","message":"That app isn't running any more."})");

  if (!withWindowManager()) return;  // nothing keeps a window minimised without one
  XClient hidden({"name=Hidden,iconic=1"});
  // Listed by the window manager a little after it is managed.
  Json before;
  bool wasHidden = false;
  for (int i = 0; i < 40 && !wasHidden; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    before = helper("apps");
    for (const Json& a : before["apps"]) {
      if (a["pid"] == hidden.clientPid) wasHidden = a["hidden"];
    }
  }
  EXPECT_TRUE(wasHidden) << before.dump();
  Json r = helper("activate", {{"pid", hidden.clientPid}});
  EXPECT_EQ(r["frontmost"]["pid"], hidden.clientPid);
  EXPECT_EQ(r["frontmost"]["hidden"], false);
}

void writeInfoPlist(const std::string& bundle, const std::string& entries) {
  writeFile(bundle + "/Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries + "</dict></plist>\n");
}

TEST_F(DesktopX11, NeverMappedLeaderWindowsAreNoApplication) {
  XClient leader({"name=Leader,unmapped=1,x=10,y=10,w=1,h=1"});
  const Json apps = helper("apps");  // a range-for over a temporary's member reads freed memory
  for (const Json& a : apps["apps"]) EXPECT_NE(a["pid"], leader.clientPid) << a.dump();
  EXPECT_EQ(helper("activate", {{"pid", leader.clientPid}})["code"], "not_found");
  std::string state = runProcess("/usr/bin/xwininfo", {"xwininfo", "-name", "Leader"}).out;
  EXPECT_NE(state.find("IsUnMapped"), std::string::npos) << state;
}

TEST_F(DesktopX11, ResolveByPathIdentifierFolderAndRunningName) {
  const std::string tool = home / "Applications/My Tool.app";
  writeInfoPlist(tool, "<key>CFBundleName</key><string>Tool</string>"
                       "<key>CFBundleIdentifier</key><string>org.example.tool</string>");
  makeDirs(home / "Applications/Bare.app");
  writeFile(home / ".local/share/applications/tembrotest.desktop",
            "[Desktop Entry]\nType=Application\nName=Test Runner\nExec=tembro-xclient %U\n");
  const Json toolAnswer = {{"ok", true}, {"name", "Tool"}, {"path", tool}, {"bundle", "org.example.tool"}};
  for (const char* name : {"my tool", "MY TOOL.APP", "org.example.tool"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(helper("resolve", {{"app", name}}), toolAnswer);
  }
  EXPECT_EQ(helper("resolve", {{"app", tool}}), toolAnswer);
  EXPECT_EQ(helper("resolve", {{"app", "bare"}}),
            Json({{"ok", true}, {"name", "Bare"}, {"path", home / "Applications/Bare.app"}}));

  XClient running({"name=Runner"});
  EXPECT_EQ(helper("resolve", {{"app", "test runner"}}),
            Json({{"ok", true}, {"name", "Test Runner"}, {"path", home / ".local/share/applications/tembrotest.desktop"},
                  {"bundle", "tembrotest"}}));
  for (const std::string& name : {std::string("Nothing"), tool.substr(0, tool.size() - 4), std::string("/no/Such.app")}) {
    EXPECT_EQ(helper("resolve", {{"app", name}}),
              Json({{"ok", false}, {"code", "not_found"},
                    {"message", "There's no app called \u201c" + name + "\u201d on this Mac."}}));
  }
  EXPECT_EQ(helper("resolve", {{"app", ""}})["message"], "app is required");
}

TEST_F(DesktopX11, OpenLaunchesABundleAndGivesUpOnOneThatNeverAnswers) {
  const std::string launcher = home / "Applications/Launcher.app";
  writeInfoPlist(launcher, "<key>CFBundleName</key><string>Launcher</string>"
                           "<key>CFBundleIdentifier</key><string>org.example.launcher</string>"
                           "<key>CFBundleExecutable</key><string>launcher</string>");
  writeFile(launcher + "/Contents/MacOS/launcher", readFile(xclientPath()));
  chmod((launcher + "/Contents/MacOS/launcher").c_str(), 0755);
  Json r = helper("open", {{"app", "Launcher"}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  const int pid = r["app"]["pid"];
  EXPECT_GT(pid, 0);
  EXPECT_EQ(r["app"]["name"], "Launcher");
  EXPECT_EQ(r["app"]["bundle"], "org.example.launcher");
  EXPECT_EQ(r["frontmost"]["pid"], pid);
  // Open again: the running instance answers, nothing new starts; also
  // when the home folder is reached through a symbolic link.
  EXPECT_EQ(helper("open", {{"app", "org.example.launcher"}})["app"]["pid"], pid);
  TempDir other;
  ASSERT_EQ(symlink(home.path().c_str(), (other / "home").c_str()), 0);
  ProcessResult viaLink = runHelper({"open", R"({"app":"Launcher"})"}, {.env = {{"HOME", other / "home"}}});
  EXPECT_EQ(Json::parse(viaLink.out)["app"]["pid"], pid) << viaLink.out;
  kill(pid, SIGKILL);

  // A program that fails at once is answered at once.
  const std::string crasher = home / "Applications/Crasher.app";
  writeInfoPlist(crasher, "<key>CFBundleExecutable</key><string>run</string>");
  writeFile(crasher + "/Contents/MacOS/run", "#!/bin/sh\nexit 3\n");
  chmod((crasher + "/Contents/MacOS/run").c_str(), 0755);
  auto failed = std::chrono::steady_clock::now();
  EXPECT_EQ(helper("open", {{"app", "Crasher"}}).dump(),
            R"({"ok":false,"code":"internal","message":"macOS couldn't open Crasher."})");
  EXPECT_LT(std::chrono::steady_clock::now() - failed, std::chrono::seconds(2));

  const std::string sleeper = home / "Applications/Sleeper.app";
  writeInfoPlist(sleeper, "<key>CFBundleExecutable</key><string>run</string>");
  writeFile(sleeper + "/Contents/MacOS/run", "#!/bin/sh\nexec sleep 12\n");
  chmod((sleeper + "/Contents/MacOS/run").c_str(), 0755);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(helper("open", {{"app", "sleeper"}}).dump(),
            R"({"ok":false,"code":"internal","message":"macOS couldn't open Sleeper."})");
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 10);
  EXPECT_LT(took, 12);
}

// Processes whose environment holds the launch mark for `path`.
std::vector<int> launchedFrom(const std::string& path) {
  std::vector<int> out;
  const std::string mark = std::string("TEMBRO_LAUNCHED_FROM=") + path + '\0';
  std::error_code ec;
  for (const auto& d : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string line = d.path().filename();
    if (line.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string env = '\0' + readFile("/proc/" + line + "/environ");
    if (env.find('\0' + mark) != std::string::npos) out.push_back(std::stoi(line));
  }
  return out;
}

TEST_F(DesktopX11, OpenRecognisesItsOwnLaunchWhateverTheWindowClass) {
  // The window class names no entry, so only the launch can tell.
  const std::string entry = home / ".local/share/applications/org.example.Notes.desktop";
  writeFile(entry, "[Desktop Entry]\nType=Application\nName=Notes\nExec=" + xclientPath() +
                       " --window name=Notes,class=NotesBin,instance=notesbin\n");
  const Json first = helper("open", {{"app", "org.example.Notes"}});
  ASSERT_EQ(first["ok"], true) << first.dump();
  const int pid = first["app"]["pid"];
  EXPECT_EQ(first["app"]["name"], "Notes");
  EXPECT_EQ(first["app"]["bundle"], "org.example.Notes");
  EXPECT_EQ(helper("open", {{"app", "org.example.Notes"}})["app"]["pid"], pid);
  EXPECT_EQ(helper("open", {{"app", "Notes"}})["app"]["pid"], pid);
  EXPECT_EQ(launchedFrom(entry), std::vector<int>{pid});
  kill(pid, SIGKILL);

  // What a launched program starts in turn (a terminal's shell's programs)
  // inherits the mark but is not that entry.
  const std::string shell = home / ".local/share/applications/org.example.Shell.desktop";
  writeFile(shell, "[Desktop Entry]\nType=Application\nName=Shell\nExec=sh -c \"" + xclientPath() +
                       " --window name=Started,class=StartedBin & exec " + xclientPath() +
                       " --window name=Shell,class=ShellBin\"\n");
  const Json opened = helper("open", {{"app", "org.example.Shell"}});
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  std::map<std::string, std::string> owners;
  for (int i = 0; i < 100 && owners.size() < 2; ++i) {
    owners.clear();
    const Json apps = helper("apps");
    for (const Json& w : apps["windows"]) {
      if (w.contains("title")) owners[w["title"]] = w["owner"];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(owners["Shell"], "Shell");
  EXPECT_EQ(owners["Started"], "StartedBin");
  for (int p : launchedFrom(shell)) kill(p, SIGKILL);

  // A program that exits at once, cleanly, leaving nothing: answered
  // within the short wait for a hand-over, not the whole launch wait.
  writeFile(home / ".local/share/applications/org.example.Quits.desktop",
            "[Desktop Entry]\nType=Application\nName=Quits\nExec=true\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(helper("open", {{"app", "org.example.Quits"}}).dump(),
            R"({"ok":false,"code":"internal","message":"macOS couldn't open Quits."})");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// Without a display every command still answers, and the pauses are kept.
// The whole XKB keymap as the server holds it.
std::string xkbDump() {
  const char* display = std::getenv("DISPLAY");
  return runProcess("/usr/bin/xkbcomp", {"xkbcomp", "-xkb", display ? display : "", "-"}).out;
}

std::string bindingRecord() {
  return runProcess("/usr/bin/xprop", {"xprop", "-root", "_TEMBRO_HELPER_BINDINGS"}).out;
}

void setxkbmap(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"setxkbmap"};
  argv.insert(argv.end(), args.begin(), args.end());
  ASSERT_EQ(runProcess("/usr/bin/setxkbmap", argv).status, 0);
}

bool capsLockOn() {
  return runProcess("/usr/bin/xset", {"xset", "q"}).out.find("Caps Lock:   on") != std::string::npos;
}

// Puts the server's keyboard back to a plain US layout, Caps Lock off,
// whatever the test left.
struct PlainKeyboard {
  ~PlainKeyboard() {
    setxkbmap({"-layout", "us", "-option", ""});
    if (capsLockOn()) runProcess("/usr/bin/xdotool", {"xdotool", "key", "Caps_Lock"});
  }
};

// A helper run in the background, to be signalled at a chosen moment.
struct Background {
  explicit Background(const std::vector<std::string>& args, const std::string& home) {
    pid = fork();
    if (pid == 0) {
      setenv("HOME", home.c_str(), 1);
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      std::vector<std::string> a = {helperPath()};
      a.insert(a.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& x : a) argv.push_back(x.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  // The wait status.
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  pid_t pid;
};

// What the client received: the text of its key presses, and the keys and
// buttons still down at the end.
struct Received {
  std::string text;
  std::set<int> keysDown, buttonsDown;
  std::set<int> groups;  // layout groups the presses were read in
};

// With `expected`, a loaded machine's pauses are waited out (up to 5 s of
// quiet) until that text has arrived and every key is up; then whatever
// follows within `quiet` still counts.
Received receive(XClient& c, double quiet = 0.6, const std::optional<std::string>& expected = std::nullopt) {
  Received r;
  // Bounded: a key left down repeats for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(expected ? 30 : 10);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool done = !expected || (r.text == *expected && r.keysDown.empty());
    auto e = c.next(done ? quiet : 5.0);
    if (!e) break;
    const Json& event = *e;
    if (event["event"] == "key_press") {
      r.text += event["text"].get<std::string>();
      r.keysDown.insert(event["keycode"].get<int>());
      r.groups.insert((event["state"].get<int>() >> 13) & 3);
    } else if (event["event"] == "key_release") {
      r.keysDown.erase(event["keycode"].get<int>());
    } else if (event["event"] == "button_press") {
      r.buttonsDown.insert(event["button"].get<int>());
    } else if (event["event"] == "button_release") {
      r.buttonsDown.erase(event["button"].get<int>());
    }
  }
  return r;
}

TEST_F(DesktopX11, TypesExactlyOnEveryLayoutIntoABusyClient) {
  PlainKeyboard plain;
  // A client that takes 10 ms per event, as a busy browser or editor does.
  XClient c({"name=Editor,x=100,y=100,w=400,h=300"}, 10);
  settle(c);
  // AltGr symbols, Cyrillic, a character no layout has (the snowman), a
  // combining sequence, an emoji with a skin tone, DEL, dead-key symbols.
  const std::string text = "name@example.com {x[1]} Hello \u00f7 \u043f\u0440\u0438\u0432\u0435\u0442 "
                           "\u043c\u0438\u0440 ~`^ \u00e9e\u0301 \u2603 \U0001F44D\U0001F3FD \u0141\u007f|";
  struct Layout {
    std::vector<std::string> setxkbmap;
    bool nextGroup;  // switch to the second group first (with the Caps Lock key)
    bool capsLock;
  };
  for (const Layout& l : {Layout{{"-layout", "us"}, false, false}, Layout{{"-layout", "de"}, false, false},
                          Layout{{"-layout", "ru"}, false, false},
                          Layout{{"-layout", "us,ru", "-option", "grp:caps_toggle"}, true, false},
                          Layout{{"-layout", "us"}, false, true}, Layout{{"-layout", "de"}, false, true}}) {
    SCOPED_TRACE(l.setxkbmap[1] + (l.nextGroup ? " group 2" : "") + (l.capsLock ? " Caps Lock" : ""));
    setxkbmap({"-option", ""});
    setxkbmap(l.setxkbmap);
    if (l.nextGroup || l.capsLock) {
      EXPECT_EQ(helper("key", {{"code", 57}}).dump(), R"({"ok":true})");
    }
    EXPECT_EQ(capsLockOn(), l.capsLock);
    receive(c);
    const std::string before = xkbDump();
    ASSERT_NE(before, "");
    EXPECT_EQ(helper("type", {{"text", text}}).dump(), R"({"ok":true})");
    Received got = receive(c, 0.6, text);
    EXPECT_EQ(got.text, text);
    EXPECT_TRUE(got.keysDown.empty()) << "a key stayed pressed";
    if (l.nextGroup) {
      EXPECT_TRUE(got.groups.count(1)) << "the second group was not active";
    }
    EXPECT_EQ(xkbDump(), before) << "the keymap changed";
    EXPECT_EQ(capsLockOn(), l.capsLock);
    if (l.capsLock) helper("key", {{"code", 57}});
  }
}

TEST_F(DesktopX11, SpareKeycodesStayBoundUntilASlowClientHasReadThem) {
  // Characters no key of the US layout has: each needs a spare keycode.
  const std::string text = "\u2603a\u00f7b\u2713 \u2603";
  {
    // Takes 40 ms before it reads each event, and looks the key up then:
    // four times slower than the pace a client that does not answer pings
    // is allowed.
    XClient slow({"name=Slow,x=100,y=100,w=400,h=300"}, 0, 40);
    settle(slow);
    const std::string before = xkbDump();
    EXPECT_EQ(helper("type", {{"text", text}}).dump(), R"({"ok":true})");
    EXPECT_EQ(receive(slow, 0.6, text).text, text);
    EXPECT_EQ(xkbDump(), before);
  }
  // One that does not answer pings gets a bound on its pace instead, which
  // a loaded machine can exceed: only the keymap is sure to come back.
  XClient quiet({"name=Quiet,x=100,y=100,w=400,h=300,ping=no"});
  settle(quiet);
  const std::string before = xkbDump();
  EXPECT_EQ(helper("type", {{"text", text}}).dump(), R"({"ok":true})");
  EXPECT_TRUE(receive(quiet).keysDown.empty());
  EXPECT_EQ(xkbDump(), before);
}

// Characters that no key has are bound straight from the server's tables:
// the keymap is compiled (through libxkbcommon-x11) only for characters
// that some key types.
TEST_F(DesktopX11, CharactersNoKeyHasAreBoundWithoutCompilingTheKeymap) {
  XClient c({"name=Editor,x=100,y=100,w=400,h=300"});
  settle(c);
  const std::string before = xkbDump();
  for (const auto& [text, compiles] : {std::pair<std::string, bool>{"\u2603\u0416\U0001F600 \u2603", false},
                                       std::pair<std::string, bool>{"\u2603e\u0301\u2603", true}}) {
    ProcessResult r = runHelper({"type", Json{{"text", text}}.dump()},
                                {.env = {{"HOME", home.path()}, {"LD_DEBUG", "files"}}});
    EXPECT_EQ(r.out, "{\"ok\":true}\n");
    EXPECT_EQ(r.err.find("libxkbcommon-x11") != std::string::npos, compiles) << text;
    EXPECT_EQ(receive(c, 0.6, text).text, text);
    EXPECT_EQ(xkbDump(), before);
  }
}

TEST_F(DesktopX11, TypesMoreCharactersThanThereAreSpareKeycodes) {
  XClient c({"name=Editor,x=100,y=100,w=400,h=300"}, 0, 3);
  settle(c);
  const std::string before = xkbDump();
  // Pairs of code points that no key produces (an ideograph and a
  // combining mark), more than there are spare keycodes (about 20 on a
  // standard keymap); with and without one more ahead, so that the spares
  // run out inside a character in one of the two.
  auto utf8 = [](char32_t cp) {  // three bytes: U+0800 to U+FFFF
    return std::string{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (cp & 0x3F))};
  };
  std::string pairs;
  for (char32_t i = 0; i < 16; ++i) pairs += utf8(0x4E00 + i) + utf8(0x1DC0 + i);
  for (const std::string& text : {pairs, "\u0436" + pairs}) {
    EXPECT_EQ(helper("type", {{"text", text}}).dump(), R"({"ok":true})");
    EXPECT_EQ(receive(c, 0.6, text).text, text);
    EXPECT_EQ(xkbDump(), before);
  }
}

TEST_F(DesktopX11, TerminationSignalsLeaveNothingPressedOrBound) {
  PlainKeyboard plain;
  XClient c({"name=Editor,x=100,y=100,w=400,h=300"});
  settle(c);
  const std::string before = xkbDump();
  const Json key = {{"code", 12}, {"cmd", true}, {"shift", true}, {"alt", true}};
  const Json click = {{"x", 200}, {"y", 200}, {"count", 3}, {"button", "right"}};
  const Json type = {{"text", "\u00f7\u2603 Hello \u00f7\u2603 world \u00f7\u2603"}};
  struct Case {
    const char* command;
    Json args;
    int afterMs;
  };
  for (const Case& k : {Case{"key", key, 8}, Case{"key", key, 20}, Case{"key", key, 35}, Case{"click", click, 20},
                        Case{"click", click, 60}, Case{"click", click, 110}, Case{"type", type, 10},
                        Case{"type", type, 40}, Case{"type", type, 90}}) {
    SCOPED_TRACE(std::string(k.command) + " after " + std::to_string(k.afterMs) + " ms");
    Background run({k.command, k.args.dump()}, home.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(k.afterMs));
    kill(run.pid, SIGTERM);
    const int status = run.wait();
    // Ended by the signal (or done before it came), never by anything else.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << status;
    Received got = receive(c, 0.3);
    EXPECT_TRUE(got.keysDown.empty()) << "a key stayed pressed: " << *got.keysDown.begin();
    EXPECT_TRUE(got.buttonsDown.empty()) << "a button stayed pressed";
    EXPECT_EQ(xkbDump(), before) << "a binding stayed";
  }
  // SIGKILL cannot be caught: the binding it leaves is the next run's to remove.
  Background killed({"type", type.dump()}, home.path());
  // Killed once it has bound a keycode, however long a loaded machine
  // takes to get there.
  for (int i = 0; i < 400 && bindingRecord().find(std::to_string(killed.pid)) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(killed.pid, SIGKILL);
  killed.wait();
  EXPECT_NE(bindingRecord().find(std::to_string(killed.pid)), std::string::npos) << bindingRecord();
  EXPECT_NE(xkbDump(), before);
  EXPECT_EQ(helper("key", {{"code", 0}}).dump(), R"({"ok":true})");
  EXPECT_EQ(xkbDump(), before);
  EXPECT_EQ(bindingRecord().find('='), std::string::npos) << bindingRecord();
}

TEST_F(DesktopX11, InfoNeverTakesTheKeyboardAndReportsTheScreenSaver) {
  XClient c({"name=Editor,x=100,y=100,w=400,h=300"});
  settle(c);
  std::string text;
  while (text.size() < 288) text += "The quick brown fox jumps over the lazy dog. ";
  text.resize(288);
  Background typing({"type", Json{{"text", text}}.dump()}, home.path());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(helper("info")["secureInput"], false);
  EXPECT_EQ(typing.wait(), 0);
  EXPECT_EQ(receive(c, 0.6, text).text, text);

  // A screen locker runs while the screen saver is on.
  runProcess("/usr/bin/xset", {"xset", "s", "activate"});
  EXPECT_EQ(helper("info")["secureInput"], true);
  runProcess("/usr/bin/xset", {"xset", "s", "reset"});
  EXPECT_EQ(helper("info")["secureInput"], false);
}

// key and most of type read the server's XKB tables as they come instead
// of compiling the keymap; on every keymap they must find what the
// planner finds over the compiled one: the key at each position, the
// modifier keys, and the stroke of each Latin-1 character that the active
// group types with or without Shift (and none where the planner needs
// more: another group, another modifier, Caps Lock).
TEST_F(DesktopX11, ServerTablesAgreeWithTheCompiledKeymap) {
  PlainKeyboard plain;
  struct Setting {
    std::vector<std::string> setxkbmap;
    std::vector<std::string> xdotoolKeys;  // pressed after setxkbmap, and again afterwards
    bool capsKey = false;                  // the Caps Lock key pressed (here, to switch the group)
  };
  for (const Setting& k : {Setting{{"-layout", "us"}}, Setting{{"-layout", "de"}}, Setting{{"-layout", "fr"}},
                           Setting{{"-layout", "ru"}}, Setting{{"-model", "jp106", "-layout", "jp"}},
                           Setting{{"-layout", "us,ru", "-option", "grp:caps_toggle"}, {}, true},
                           Setting{{"-layout", "us", "-option", "altwin:swap_lalt_lwin"}},
                           Setting{{"-layout", "de"}, {"Num_Lock"}}, Setting{{"-layout", "de"}, {"Caps_Lock"}}}) {
    std::string label;
    for (const auto& a : k.setxkbmap) label += a + " ";
    for (const auto& a : k.xdotoolKeys) label += "+" + a;
    if (k.capsKey) label += "+Caps key";
    SCOPED_TRACE(label);
    setxkbmap({"-model", "pc105", "-option", ""});
    setxkbmap(k.setxkbmap);
    for (const auto& key : k.xdotoolKeys) runProcess("/usr/bin/xdotool", {"xdotool", "key", key});
    if (k.capsKey) helper("key", {{"code", 57}});
    std::unique_ptr<x11::Connection> x = x11::Connection::open();
    ASSERT_TRUE(x);
    auto server = x11::ServerKeymap::read(*x, x11::ServerKeymap::KeyNames | x11::ServerKeymap::Symbols, [] {});
    std::optional<x11::LiveKeyboard> live = x11::readLiveKeyboard();
    ASSERT_TRUE(server && live);
    keyboard::Planner planner(live->keymap, live->lock);
    EXPECT_EQ(server->lock().group, live->lock.group);
    EXPECT_EQ(server->lock().lockedMods, live->lock.lockedMods);
    int positions = 0;
    for (int code = 0; code < 128; ++code) {
      auto ours = server->keyByName(keyboard::keyNameForAppleKeyCode(code));
      auto theirs = planner.keyAtPosition(code);
      EXPECT_EQ(ours.has_value(), theirs.has_value()) << code;
      if (ours && theirs) {
        EXPECT_EQ(*ours, *theirs) << code;
      }
      positions += ours.has_value();
    }
    EXPECT_GT(positions, 100);
    for (auto [index, name] : {std::pair{0, XKB_MOD_NAME_SHIFT}, std::pair{2, XKB_MOD_NAME_CTRL},
                               std::pair{3, XKB_MOD_NAME_ALT}, std::pair{6, "Mod4"}}) {
      auto theirs = planner.modifierKeys(planner.modifierBit(name));
      ASSERT_TRUE(theirs && theirs->size() == 1) << name;
      EXPECT_EQ(server->modifierKey(index), std::optional<xcb_keycode_t>((*theirs)[0])) << name;
    }
    const bool capsLock = (live->lock.lockedMods & planner.modifierBit(XKB_MOD_NAME_CAPS)) != 0;
    const xkb_mod_mask_t shift = planner.modifierBit(XKB_MOD_NAME_SHIFT);
    int plainly = 0;
    for (std::uint32_t sym = 0x20; sym <= 0xff; ++sym) {
      if (sym > 0x7e && sym < 0xa0) continue;
      auto ours = server->plainStroke(sym);
      auto theirs = planner.strokeFor(sym);
      const bool plainForThem = theirs && !capsLock && theirs->group == live->lock.group && (theirs->mods & ~shift) == 0;
      ASSERT_EQ(ours.has_value(), plainForThem) << std::hex << sym;
      if (!ours) continue;
      ++plainly;
      EXPECT_EQ(ours->key, theirs->key) << std::hex << sym;
      EXPECT_EQ(ours->group, theirs->group) << std::hex << sym;
      EXPECT_EQ(ours->level, theirs->level) << std::hex << sym;
      EXPECT_EQ(ours->mods, theirs->mods) << std::hex << sym;
    }
    // The spare keys are the planner's, and a keysym that no key has in the
    // tables is one the planner finds no key for (the converse need not
    // hold: a key may have it where no modifier reaches it).
    EXPECT_EQ(server->emptyKeys(), planner.spareKeys());
    EXPECT_FALSE(server->anyKeyHas(keyboard::Planner::keysymFor(U'\u2603')));
    for (char32_t cp : {U'a', U'\u00f7', U'\u0416', U'\u043f', U'\u2603', U'\U0001F600', U'\u20ac', U'\u00df'}) {
      const xkb_keysym_t sym = keyboard::Planner::keysymFor(cp);
      if (!server->anyKeyHas(sym)) {
        EXPECT_FALSE(planner.strokeFor(sym)) << std::hex << sym;
      }
    }
    // Every printable ASCII character on a Latin layout without Caps Lock.
    const bool latin = k.setxkbmap[1] != "ru" && !capsLock && live->lock.group == 0;
    if (latin) {
      EXPECT_GE(plainly, 90);
    }
    for (const auto& key : k.xdotoolKeys) runProcess("/usr/bin/xdotool", {"xdotool", "key", key});
    if (k.capsKey) helper("key", {{"code", 57}});
  }
}

TEST(DesktopNoDisplay, EveryCommandAnswers) {
  TempDir home;
  auto run = [&](const std::string& command, const Json& args = Json::object()) {
    ProcessResult r = runHelper({command, args.dump()}, {.env = {{"HOME", home.path()}, {"DISPLAY", std::nullopt}}});
    EXPECT_EQ(r.err, "");
    return r.out;
  };
  EXPECT_EQ(run("info"),
            "{\"ok\":true,\"screen\":{\"width\":0,\"height\":0,\"pixelWidth\":0,\"pixelHeight\":0},"
            "\"accessibility\":false,\"screenRecording\":false,\"secureInput\":false}\n");
  EXPECT_EQ(run("apps"), "{\"ok\":true,\"apps\":[],\"windows\":[]}\n");
  EXPECT_EQ(run("hit", {{"x", 1}, {"y", 2}}), "{\"ok\":true,\"stack\":[]}\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run("click", {{"x", 1}, {"y", 2}}), "{\"ok\":true}\n");
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.080);
  EXPECT_EQ(run("type", {{"text", "hi"}}), "{\"ok\":true}\n");
  EXPECT_EQ(run("activate", {{"pid", 1}}),
            "{\"ok\":false,\"code\":\"not_found\",\"message\":\"That app isn't running any more.\"}\n");
  makeDirs(home / "Applications/Thing.app");
  EXPECT_EQ(run("open", {{"app", "thing"}}),
            "{\"ok\":false,\"code\":\"internal\",\"message\":\"macOS couldn't open Thing.\"}\n");
  // A control character never reaches a path: the NUL would leave /etc/passwd.
  EXPECT_EQ(run("resolve", {{"app", std::string("/etc/passwd\0.app", 16)}}),
            "{\"ok\":false,\"code\":\"not_found\",\"message\":\"There's no app called \u201c/etc/passwd\\u0000.app\u201d "
            "on this Mac.\"}\n");
  EXPECT_EQ(Json::parse(run("resolve", {{"app", "thing\n"}}))["code"], "not_found");
}

}  // namespace
}  // namespace tembro::test
