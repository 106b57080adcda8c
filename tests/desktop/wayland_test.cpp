// The desktop commands through the built binary under a headless sway
// (scripts/test starts one with scripts/with-wayland), driving the test
// Wayland client. Each test brings its own stand-in keyboard and pointer,
// as a person's session has.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "desktop/wl_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

ProcessResult swaymsg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"swaymsg"};
  all.insert(all.end(), args.begin(), args.end());
  return runProcess("/usr/bin/swaymsg", all);
}

// Restores a sway setting however the test ends.
struct SwaySetting {
  std::vector<std::string> undo;
  SwaySetting(const std::vector<std::string>& set, std::vector<std::string> restore) : undo(std::move(restore)) {
    EXPECT_EQ(swaymsg(set).status, 0);
  }
  ~SwaySetting() { swaymsg(undo); }
};

// The view with that title in sway's own tree.
Json swayView(const Json& node, const std::string& title) {
  if (node.value("name", Json()) == title && node.contains("pid")) return node;
  for (const char* key : {"nodes", "floating_nodes"}) {
    for (const Json& child : node.value(key, Json::array())) {
      Json found = swayView(child, title);
      if (!found.is_null()) return found;
    }
  }
  return nullptr;
}

Json swayView(const std::string& title) {
  return swayView(Json::parse(swaymsg({"-t", "get_tree"}).out), title);
}

class DesktopWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("WAYLAND_DISPLAY") || !std::getenv("SWAYSOCK")) {
      if (std::getenv("TEMBRO_REQUIRE_WAYLAND")) FAIL() << "scripts/test promised a sway session, but none is named";
      GTEST_SKIP() << "no sway session (scripts/test provides one)";
    }
    devices.emplace(std::vector<std::string>{"--devices", "us"});
  }

  Json helper(const std::string& command, const Json& args = Json::object(), bool ipc = true) {
    ProcessOptions o{.env = {{"HOME", home.path()}}};
    if (!ipc) o.env["SWAYSOCK"] = std::nullopt;
    ProcessResult r = runHelper({command, args.dump()}, o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    return Json::parse(r.out);
  }

  void settle(WlClient& c) {
    ASSERT_TRUE(c.waitLaidOut()) << "the compositor never gave the test client's windows their size";
    int seen = 0;
    for (int i = 0; i < 40 && seen < 2; ++i) {
      Json front = helper("info")["frontmost"];
      seen = front.is_object() && front["pid"] == c.clientPid ? seen + 1 : 0;
      if (seen < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(seen, 2) << "the test client never came to the front";
  }

  static std::vector<std::string> titles(const Json& windows) {
    std::vector<std::string> out;
    for (const Json& w : windows) out.push_back(w.value("title", ""));
    return out;
  }

  static Json app(const Json& apps, int pid) {
    for (const Json& a : apps) {
      if (a["pid"] == pid) return a;
    }
    return nullptr;
  }

  static std::vector<Json> events(WlClient& c, const char* type) {
    std::vector<Json> out;
    for (Json& e : c.drain()) {
      if (e["event"] == type) out.push_back(std::move(e));
    }
    return out;
  }

  TempDir home;
  std::optional<WlClient> devices;
};

TEST_F(DesktopWayland, AppsAndHitListFullscreenThenFloatingThenTiledByFocus) {
  writeFile(home / ".local/share/applications/tembrotest.desktop",
            "[Desktop Entry]\nType=Application\nName=Test Runner\nExec=tembro-wlclient\n");
  WlClient tiled(WlClient::windows({"title=Tiled A", "title=Tiled B"}));
  WlClient floating(WlClient::windows({"title=Float,app_id=org.example.float,float=1,w=200,h=150"}));
  settle(floating);
  Json r = helper("apps");
  ASSERT_EQ(r["ok"], true);
  EXPECT_EQ(titles(r["windows"]), (std::vector<std::string>{"Float", "Tiled B", "Tiled A"}));
  // Frames as sway reports them, title bar and borders included.
  for (const Json& w : r["windows"]) {
    Json view = swayView(w["title"]);
    ASSERT_TRUE(view.is_object());
    const int title = view["deco_rect"]["height"];
    if (view["border"] == "normal") {
      EXPECT_GT(title, 0);  // a floating client here draws its own
    }
    EXPECT_EQ(w["x"], view["rect"]["x"]);
    EXPECT_EQ(w["y"], view["rect"]["y"].get<int>() - title);
    EXPECT_EQ(w["width"], view["rect"]["width"]);
    EXPECT_EQ(w["height"], view["rect"]["height"].get<int>() + title);
    EXPECT_EQ(w["layer"], 0);
  }
  EXPECT_EQ(r["windows"][1]["pid"], tiled.clientPid);
  EXPECT_EQ(r["windows"][1]["owner"], "Test Runner");
  EXPECT_EQ(r["windows"][1]["bundle"], "tembrotest");
  EXPECT_EQ(r["windows"][0]["owner"], "org.example.float");
  EXPECT_FALSE(r["windows"][0].contains("bundle"));
  EXPECT_EQ(app(r["apps"], tiled.clientPid),
            Json({{"pid", tiled.clientPid}, {"name", "Test Runner"}, {"active", false}, {"hidden", false},
                  {"bundle", "tembrotest"}}));
  EXPECT_EQ(r["frontmost"]["pid"], floating.clientPid);
  EXPECT_EQ(r["frontmost"]["active"], true);

  // The floating window lies over the left tiled one at (600, 400).
  EXPECT_EQ(titles(helper("hit", {{"x", 600}, {"y", 400.5}})["stack"]), (std::vector<std::string>{"Float", "Tiled A"}));
  EXPECT_EQ(titles(helper("hit", {{"x", 1000}, {"y", 100}})["stack"]), std::vector<std::string>{"Tiled B"});
  EXPECT_EQ(helper("hit", {{"x", 1}})["message"], "x and y are required");

  WlClient full(WlClient::windows({"title=Full,fullscreen=1"}));
  settle(full);
  Json stack = helper("hit", {{"x", 600}, {"y", 400}})["stack"];
  ASSERT_FALSE(stack.empty());
  EXPECT_EQ(stack[0]["title"], "Full");
  EXPECT_EQ(stack[0]["width"], 1280);
  EXPECT_EQ(titles(helper("apps")["windows"])[0], "Full");
}

TEST_F(DesktopWayland, InfoGivesPointsAndPixelsAtScaleOneAndTwo) {
  Json info = helper("info");
  EXPECT_EQ(info["screen"], Json({{"width", 1280}, {"height", 800}, {"pixelWidth", 1280}, {"pixelHeight", 800}}));
  EXPECT_EQ(info["accessibility"], true);
  EXPECT_EQ(info["screenRecording"], true);
  EXPECT_EQ(info["secureInput"], false);
  SwaySetting scale({"output", "HEADLESS-1", "scale", "2"}, {"output", "HEADLESS-1", "scale", "1"});
  EXPECT_EQ(helper("info")["screen"],
            Json({{"width", 640}, {"height", 400}, {"pixelWidth", 1280}, {"pixelHeight", 800}}));
}

TEST_F(DesktopWayland, ClickCountsAndButtonsArriveAtSurfaceCoordinates) {
  WlClient c(WlClient::windows({"title=Target"}));
  settle(c);
  Json view = swayView("Target");
  const int left = view["rect"]["x"].get<int>() + view["window_rect"]["x"].get<int>();
  const int top = view["rect"]["y"].get<int>() + view["window_rect"]["y"].get<int>();
  struct Case {
    Json args;
    int clicks;
    int button;
  };
  for (const Case& k : {Case{{{"count", 0}}, 1, 272}, Case{{{"count", 2.7}}, 2, 272}, Case{{{"count", 10}}, 3, 272},
                        Case{{{"button", "right"}}, 1, 273}, Case{{{"button", "Right"}}, 1, 272}}) {
    SCOPED_TRACE(k.args.dump());
    Json args = k.args;
    args["x"] = 250;
    args["y"] = 260.7;
    EXPECT_EQ(helper("click", args).dump(), R"({"ok":true})");
    std::vector<Json> got;
    for (Json& e : c.drain()) {
      if (e["event"] == "button_press" || e["event"] == "button_release") got.push_back(e);
    }
    ASSERT_EQ(got.size(), 2u * k.clicks);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i]["event"], i % 2 ? "button_release" : "button_press");
      EXPECT_EQ(got[i]["button"], k.button);
      EXPECT_EQ(got[i]["x"], 250 - left);
      EXPECT_EQ(got[i]["y"], 260 - top);
      EXPECT_EQ(got[i]["window"], "Target");
    }
  }
}

TEST_F(DesktopWayland, ScrollArrivesAsWheelClicksThatAddUp) {
  WlClient c(WlClient::windows({"title=Target"}));
  settle(c);
  struct Case {
    Json args;
    int axis;   // 0 vertical, 1 horizontal
    int step;   // Wayland's sign: up and left are negative
    std::size_t clicks;
  };
  // As on X11: sixty pixels a click, halves away from zero, counted over
  // the six events so that they add up; at most 40 clicks an event.
  for (const Case& k : {Case{{{"dx", 100}}, 1, -1, 2}, Case{{{"dy", -7}}, 0, 0, 0}, Case{{{"dy", -30}}, 0, 1, 1},
                        Case{{{"dy", 34}}, 0, -1, 1}, Case{{{"dx", -200}}, 1, 1, 3}, Case{{{"dy", 1e12}}, 0, -1, 240},
                        Case{{{"dx", -1e12}}, 1, 1, 240}}) {
    SCOPED_TRACE(k.args.dump());
    Json args = k.args;
    args["x"] = 300;
    args["y"] = 300;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(helper("scroll", args).dump(), R"({"ok":true})");
    // Its pauses (30 ms after the move, 12 after each of six events) are
    // all taken, also after events too small to make a click.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(102));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    std::vector<Json> clicks = events(c, "axis_discrete");
    ASSERT_EQ(clicks.size(), k.clicks);
    for (const Json& e : clicks) {
      EXPECT_EQ(e["axis"], k.axis);
      EXPECT_EQ(e["discrete"], k.step);
    }
  }
}

// The text a client took from its key presses, and whether every key was
// let go again.
std::pair<std::string, int> typed(const std::vector<Json>& events) {
  std::string text;
  int down = 0;
  for (const Json& e : events) {
    if (e["event"] == "key_press") {
      text += e["text"].get<std::string>();
      ++down;
    } else if (e["event"] == "key_release") {
      --down;
    }
  }
  return {text, down};
}

std::optional<Json> lastKeymap(const std::vector<Json>& events) {
  std::optional<Json> last;
  for (const Json& e : events) {
    if (e["event"] == "keymap") last = e["digest"];
  }
  return last;
}

TEST_F(DesktopWayland, TypeArrivesAsWtypeTypesItAndLeavesTheSeatKeymap) {
  WlClient other(WlClient::windows({"title=Other"}));
  WlClient c(WlClient::windows({"title=Editor"}));
  settle(c);
  std::optional<Json> seatKeymap = lastKeymap(other.drain());
  ASSERT_TRUE(seatKeymap);
  const std::string text = "\u00e9 e\u0301\U0001F600\u0416Z";  // Ж: no key of the us layout has it
  EXPECT_EQ(helper("type", {{"text", "a\r\nb\t" + text}}).dump(), R"({"ok":true})");
  std::vector<Json> got = c.drain();
  // A character the layout has comes from its own key: Z with Shift held.
  for (const Json& e : got) {
    if (e["event"] == "key_press" && e["text"] == "Z") {
      EXPECT_EQ(e["key"], 44);
      EXPECT_EQ(e["mods"], 1);
    }
  }
  auto [ours, down] = typed(got);
  EXPECT_EQ(ours, "a\rb\t" + text);
  EXPECT_EQ(down, 0) << "a key stayed pressed";
  // The compositor hands every client the keymap of the keyboard in use:
  // the spare keys must not outlive the command.
  EXPECT_EQ(lastKeymap(other.drain()), seatKeymap);

  ProcessResult peer = runProcess("/usr/bin/wtype", {"wtype", text});
  ASSERT_EQ(peer.status, 0) << peer.err;
  EXPECT_EQ(typed(c.drain()).first, text);

  EXPECT_EQ(helper("type", {{"text", ""}}).dump(), R"({"ok":true})");
  EXPECT_EQ(helper("type")["message"], "text is required");
}

// Input paced by pauses loads nothing but the Wayland client library (and
// what it needs): the keymap compiler, loaded on the way for plain text,
// cost every such command more than its work. Each runs as a person's
// session has it, with their keyboard the current one.
TEST_F(DesktopWayland, PacedInputLoadsOnlyTheClientLibrary) {
  WlClient c(WlClient::windows({"title=Editor"}));
  settle(c);
  std::vector<Json> got;
  auto loadedBy = [&](const char* command, const Json& args) {
    devices->tapShift();
    bool tapped = false;
    while (!tapped) {
      std::optional<Json> e = c.next();
      if (!e) break;
      tapped = (*e)["event"] == "key_release" && (*e)["key"] == 42;
      got.push_back(*e);
    }
    EXPECT_TRUE(tapped) << "the tap never reached the window";
    ProcessResult r = runHelper({command, args.dump()}, {.env = {{"HOME", home.path()}, {"LD_DEBUG", "files"}}});
    EXPECT_EQ(r.out, "{\"ok\":true}\n") << command;
    std::set<std::string> loaded;
    for (std::size_t at = r.err.find("file="); at != std::string::npos; at = r.err.find("file=", at + 1)) {
      const std::size_t end = r.err.find_first_of(" \t\n", at);
      const std::size_t line = r.err.find('\n', at);
      if (r.err.substr(at, line - at).find("dynamically loaded by") != std::string::npos) {
        loaded.insert(r.err.substr(at + 5, end - at - 5));
      }
    }
    return loaded;
  };
  const std::set<std::string> client = {"libwayland-client.so.0"};
  EXPECT_EQ(loadedBy("key", {{"code", 0}, {"shift", true}}), client);
  EXPECT_EQ(loadedBy("click", {{"x", 200}, {"y", 200}}), client);
  EXPECT_EQ(loadedBy("scroll", {{"x", 200}, {"y", 200}, {"dy", -30}}), client);
  EXPECT_EQ(loadedBy("type", {{"text", "Ab c"}}), client);
  // A character that no key of the layout has needs the keymap compiled.
  EXPECT_EQ(loadedBy("type", {{"text", "\u00e9"}}), std::set<std::string>({"libwayland-client.so.0", "libxkbcommon.so.0"}));
  for (Json& e : c.drain()) got.push_back(std::move(e));
  auto [text, down] = typed(got);
  EXPECT_EQ(text, "AAb c\u00e9");
  EXPECT_EQ(down, 0);
}

// Every keymap change makes every client compile the keymap anew: text
// with several characters the layout lacks changes it once for all of
// them, and once back.
TEST_F(DesktopWayland, MissingCharactersChangeTheKeymapOnceForTheWholeText) {
  WlClient other(WlClient::windows({"title=Other"}));
  WlClient c(WlClient::windows({"title=Editor"}));
  settle(c);
  std::optional<Json> seatKeymap = lastKeymap(other.drain());
  ASSERT_TRUE(seatKeymap);
  const std::string text = "a\u0416b\u00e9\U0001F600\u2603";  // four characters the us layout lacks
  EXPECT_EQ(helper("type", {{"text", text}}).dump(), R"({"ok":true})");
  auto [got, down] = typed(c.drain());
  EXPECT_EQ(got, text);
  EXPECT_EQ(down, 0);
  std::vector<Json> keymaps;
  for (const Json& e : other.drain()) {
    if (e["event"] == "keymap") keymaps.push_back(e["digest"]);
  }
  ASSERT_FALSE(keymaps.empty());
  EXPECT_EQ(keymaps.back(), *seatKeymap);
  // The keymap with every spare key, then the seat's again; and the one the
  // compositor gives a new keyboard, when none was the current one.
  EXPECT_LE(keymaps.size(), 3u);
}

TEST_F(DesktopWayland, KeyPressesPositionsOfTheSeatLayoutWithModifiers) {
  WlClient c(WlClient::windows({"title=Editor"}));
  settle(c);
  auto presses = [&](const Json& args) {
    EXPECT_EQ(helper("key", args).dump(), R"({"ok":true})");
    std::vector<Json> out;
    int down = 0;
    std::map<std::uint32_t, std::uint32_t> pressedAt;  // key: event time, ms
    for (Json& e : c.drain()) {
      if (e["event"] == "key_press") {
        pressedAt[e["key"]] = e["time"];
        out.push_back(e);
        ++down;
      } else if (e["event"] == "key_release") {
        --down;
        // The pause between a key's press and release is never cut short,
        // whatever the compositor does meanwhile.
        if (e["key"] == out.back()["key"]) {
          EXPECT_GE(e["time"].get<std::uint32_t>() - pressedAt[e["key"]], 15u);
        }
      }
    }
    EXPECT_EQ(down, 0);
    return out;
  };
  auto syms = [&](const Json& args) {
    std::vector<std::uint32_t> out;
    for (const Json& e : presses(args)) out.push_back(e["keysym"]);
    return out;
  };
  EXPECT_EQ(syms({{"code", 0}}), std::vector<std::uint32_t>{'a'});
  EXPECT_EQ(syms({{"code", 126.9}}), std::vector<std::uint32_t>{0xff52});  // Up
  EXPECT_EQ(syms({{"code", 127.9}}), std::vector<std::uint32_t>{});        // no key there
  std::vector<Json> q = presses({{"code", 12}, {"cmd", true}, {"shift", true}});
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0]["keysym"], 0xffeb);  // Super_L
  EXPECT_EQ(q[1]["keysym"], 0xffe1);  // Shift_L
  EXPECT_EQ(q[2]["keysym"], 'Q');
  EXPECT_EQ(q[2]["mods"], 1 | 64);  // Shift and Mod4 held for the key itself
  EXPECT_EQ(helper("key", {{"code", 128}})["message"], "code is required");

  SwaySetting layout({"input", "type:keyboard", "xkb_layout", "de"}, {"input", "type:keyboard", "xkb_layout", "us"});
  for (int run = 0; run < 2; ++run) {  // also once the helper's own keyboard has gone
    EXPECT_EQ(syms({{"code", 6}}), std::vector<std::uint32_t>{'y'});    // the z position
    EXPECT_EQ(syms({{"code", 16}}), std::vector<std::uint32_t>{'z'});   // the y position
  }
  EXPECT_EQ(typed(c.drain()).first, "");
  EXPECT_EQ(helper("type", {{"text", "yz"}}).dump(), R"({"ok":true})");
  EXPECT_EQ(typed(c.drain()).first, "yz");
}

// With no keyboard of its own the seat loses the keyboard capability each
// time the helper's keyboard goes, and clients release theirs; each command
// still reaches the window, even one that asks for its keyboard again only
// after a while, busy as it is.
TEST_F(DesktopWayland, EveryCommandTypesIntoASeatWithNoKeyboardOfItsOwn) {
  devices.reset();
  std::vector<std::string> args = WlClient::windows({"title=Editor"});
  args.insert(args.end(), {"--keyboard-after", "8"});
  WlClient c(args);
  settle(c);
  for (int run = 0; run < 3; ++run) EXPECT_EQ(helper("key", {{"code", 0}}).dump(), R"({"ok":true})");
  EXPECT_EQ(helper("type", {{"text", "xy\u00e9"}}).dump(), R"({"ok":true})");
  auto [text, down] = typed(c.drain());
  EXPECT_EQ(text, "aaaxy\u00e9");
  EXPECT_EQ(down, 0);
}

TEST_F(DesktopWayland, ActivateFocusesAndBringsWindowsBackFromTheScratchpad) {
  WlClient first(WlClient::windows({"title=First"}));
  WlClient second(WlClient::windows({"title=Second"}));
  settle(second);
  EXPECT_EQ(helper("activate", {{"pid", first.clientPid}})["frontmost"]["pid"], first.clientPid);
  EXPECT_EQ(helper("activate", {{"pid", second.clientPid + 0.5}})["frontmost"]["pid"], second.clientPid);

  ASSERT_EQ(swaymsg({"[title=^Second$]", "move", "scratchpad"}).status, 0);
  Json apps = helper("apps");
  EXPECT_EQ(app(apps["apps"], second.clientPid)["hidden"], true) << apps.dump();
  EXPECT_EQ(titles(apps["windows"]), std::vector<std::string>{"First"});
  Json r = helper("activate", {{"pid", second.clientPid}});
  EXPECT_EQ(r["frontmost"]["pid"], second.clientPid);
  EXPECT_EQ(r["frontmost"]["hidden"], false);

  const int gone = first.clientPid;
  first.stop();
  EXPECT_EQ(helper("activate", {{"pid", gone}}).dump(),
            R"({"ok":false,"code":"not_found","message":"That app isn't running any more."})");
}

TEST_F(DesktopWayland, OpenStartsAnEntryWhoseProgramOpensAWindow) {
  writeFile(home / ".local/share/applications/org.example.launch.desktop",
            "[Desktop Entry]\nType=Application\nName=Launch Test\nExec=" + wlclientPath() +
                " --linger --window title=Launched,app_id=org.example.launch\n");
  Json r = helper("open", {{"app", "org.example.launch"}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  const int pid = r["app"]["pid"];
  EXPECT_GT(pid, 0);
  EXPECT_EQ(r["app"]["name"], "Launch Test");
  EXPECT_EQ(r["app"]["bundle"], "org.example.launch");
  EXPECT_EQ(r["frontmost"]["pid"], pid);
  // Open again: the running instance answers, nothing new starts.
  EXPECT_EQ(helper("open", {{"app", "Launch Test"}})["app"]["pid"], pid);
  kill(pid, SIGKILL);
}

// The helper as a background process, to be signalled mid-command.
pid_t startHelper(const std::vector<std::string>& args, const std::string& home) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<std::string> all = {helperPath()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

TEST_F(DesktopWayland, TerminationSignalsLeaveNothingPressedAndTheSeatKeymap) {
  WlClient c(WlClient::windows({"title=Editor"}));
  settle(c);
  std::optional<Json> seatKeymap = lastKeymap(c.drain());
  ASSERT_TRUE(seatKeymap);
  const Json key = {{"code", 12}, {"cmd", true}, {"shift", true}, {"alt", true}};
  const Json click = {{"x", 300}, {"y", 300}, {"count", 3}, {"button", "right"}};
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
    const pid_t pid = startHelper({k.command, k.args.dump()}, home.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(k.afterMs));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << status;
    std::set<int> keys, buttons;
    std::vector<Json> got = c.drain(0.3);
    for (const Json& e : got) {
      if (e["event"] == "key_press") keys.insert(e["key"].get<int>());
      if (e["event"] == "key_release") keys.erase(e["key"].get<int>());
      if (e["event"] == "button_press") buttons.insert(e["button"].get<int>());
      if (e["event"] == "button_release") buttons.erase(e["button"].get<int>());
    }
    EXPECT_TRUE(keys.empty()) << "a key stayed pressed: " << *keys.begin();
    EXPECT_TRUE(buttons.empty()) << "a button stayed pressed";
    if (auto last = lastKeymap(got)) {
      EXPECT_EQ(*last, *seatKeymap);
    }
  }
}

// Without the compositor's IPC, the task-bar list of toplevels: no bounds,
// and a process only where its name gives it away.
TEST_F(DesktopWayland, WithoutIpcAppsComeFromTheToplevelList) {
  const std::string program = home / "wlfallback";
  writeFile(program, readFile(wlclientPath()));
  chmod(program.c_str(), 0755);
  WlClient named(WlClient::windows({"title=Named,app_id=wlfallback"}), program);
  WlClient anonymous(WlClient::windows({"title=Anonymous"}));
  settle(anonymous);
  Json r = helper("apps", Json::object(), false);
  EXPECT_EQ(r["windows"], Json::array());
  EXPECT_EQ(app(r["apps"], named.clientPid),
            Json({{"pid", named.clientPid}, {"name", "wlfallback"}, {"active", false}, {"hidden", false}}));
  EXPECT_EQ(r["frontmost"], Json({{"pid", 0}, {"name", "tembrotest"}, {"active", true}, {"hidden", false}}));
  EXPECT_EQ(helper("activate", {{"pid", named.clientPid}}, false)["frontmost"]["pid"], named.clientPid);
  EXPECT_EQ(helper("info", Json::object(), false)["frontmost"]["pid"], named.clientPid);
}

// A compositor that goes away while the helper types: one envelope that
// says the text did not all arrive, no hang. Runs a sway of its own, since
// it ends it.
TEST_F(DesktopWayland, CompositorGoingAwayMidCommandGivesOneEnvelope) {
  const std::string script = std::string(TEMBRO_SOURCE_DIR) + "/scripts/with-wayland";
  const std::string text(1000, 'x');  // six seconds of typing: well under way when sway ends
  ProcessResult r = runProcess(
      script, {script, "sh", "-c",
               "\"$0\" type \"$1\" >\"$2/out\" 2>\"$2/err\" & sleep 1.5; swaymsg exit >/dev/null; wait $!",
               helperPath(), Json({{"text", text}}).dump(), home.path()},
      {.env = {{"HOME", home.path()}}, .timeoutSeconds = 30});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(home / "err"), "");
  EXPECT_EQ(readFile(home / "out"),
            R"({"ok":false,"code":"internal","message":"The Wayland compositor went away while input was being sent."})"
            "\n");
}

}  // namespace
}  // namespace tembro::test
