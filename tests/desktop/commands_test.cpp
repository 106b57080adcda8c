// The desktop commands in-process, over a fake desktop and a clock that
// records pauses instead of taking them.
#include <gtest/gtest.h>

#include <numeric>

#include "fakes/fake_platform.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

using Type = InputEvent::Type;

// Only pid, name and bundle identifier are set; the remaining fields keep their defaults, so a
// test that needs an active, hidden or background application changes the returned value or its
// entry in d.apps.
RunningApp app(std::int32_t pid, std::string name, std::optional<std::string> bundle = std::nullopt) {
  RunningApp a;
  a.pid = pid;
  a.name = std::move(name);
  a.bundleIdentifier = std::move(bundle);
  return a;
}

// The default is a window that commands accept: layer 0, fully opaque, with no title. Passing
// std::nullopt for the layer makes it unknown, which the apps command treats differently from 0.
WindowInfo window(std::int64_t pid, Rect r, std::optional<std::int64_t> layer = 0) {
  WindowInfo w;
  w.ownerPid = pid;
  w.ownerName = "Owner";
  w.layer = layer;
  w.bounds = r;
  w.alpha = 1;
  return w;
}

// Rounds to whole milliseconds so that pauses can be compared with ==; a product such as 0.015 *
// 1000 need not be exactly 15 in floating point.
std::vector<double> ms(const std::vector<double>& seconds) {
  std::vector<double> out;
  for (double s : seconds) out.push_back(std::round(s * 1000));
  return out;
}

// GoogleTest builds a new fixture for each test, so posted events, pauses and applications start
// fresh per test, but cases looped inside one test share them and must clear them. p has to stay
// declared before d, which refers to a member of it.
class DesktopCommands : public ::testing::Test {
 protected:
  // The envelope as it would be written.
  Json run(const std::string& word, const std::string& json = "{}") {
    // Going through the written bytes and back means the tests check what a caller would receive.
    // Comparing dump() strings also pins the order of the fields, not just their values.
    return Json::parse(envelopeBytes(runCommand(p, word, json)));
  }
  FakePlatform p;
  FakeDesktop& d = p.fakeDesktop;
};

TEST_F(DesktopCommands, InfoReportsScreenFlagsAndFrontmost) {
  // Screen sizes are cut to whole numbers rather than rounded: 1280.9 becomes 1280.
  d.display = {.bounds = {0, 0, 1280.9, 800.2}, .pixelWidth = 2560, .pixelHeight = 1600};
  d.accessibility = true;
  d.secureInput = true;
  d.apps = {app(7, "Notes", "org.example.Notes")};
  d.apps[0].active = true;
  d.frontmostPid = 7;
  EXPECT_EQ(run("info").dump(),
            R"({"ok":true,"screen":{"width":1280,"height":800,"pixelWidth":2560,"pixelHeight":1600},)"
            R"("accessibility":true,"screenRecording":false,"secureInput":true,)"
            R"("frontmost":{"pid":7,"name":"Notes","active":true,"hidden":false,"bundle":"org.example.Notes"}})");
  // No application has pid 0, and the field is then left out instead of being written as null.
  d.frontmostPid = 0;
  EXPECT_FALSE(run("info").contains("frontmost"));
}

// An application with activation policy 1 is dropped, while one with an empty name stays. Of the
// seven windows two survive: those on another or an unknown layer, without bounds, or only 1 wide
// or high are dropped, and 2 by 2 is just large enough.
TEST_F(DesktopCommands, AppsFiltersApplicationsAndWindows) {
  RunningApp agent = app(3, "agent");
  agent.activationPolicy = 1;
  d.apps = {app(1, "One", "org.example.One"), agent, app(2, "")};
  // Coordinates are cut toward zero, so -20.2 gives -20, where rounding down would give -21.
  WindowInfo titled = window(1, {10.7, -20.2, 300.9, 200});
  titled.name = "Doc";
  WindowInfo emptyName = window(2, {0, 0, 2, 2});
  emptyName.name = "";
  WindowInfo noBounds = window(1, {});
  noBounds.bounds.reset();
  WindowInfo noLayer = window(1, {0, 0, 50, 50}, std::nullopt);
  d.windows = {titled, window(1, {0, 0, 50, 50}, 3), noBounds, window(1, {0, 0, 1, 50}),
               window(1, {0, 0, 50, 1}), noLayer, emptyName};
  Json r = run("apps");
  EXPECT_EQ(r["apps"].dump(),
            R"([{"pid":1,"name":"One","active":false,"hidden":false,"bundle":"org.example.One"},)"
            R"({"pid":2,"name":"","active":false,"hidden":false}])");
  // The bundle is joined in through the owner's pid: pid 1 has one in d.apps and pid 2 has none.
  // An empty title is omitted just like a missing one.
  EXPECT_EQ(r["windows"].dump(),
            R"([{"pid":1,"owner":"Owner","layer":0,"x":10,"y":-20,"width":300,"height":200,"title":"Doc","bundle":"org.example.One"},)"
            R"({"pid":2,"owner":"Owner","layer":0,"x":0,"y":0,"width":2,"height":2}])");
  EXPECT_FALSE(r.contains("frontmost"));
}

// The list runs front to back. The window with alpha 0 is skipped, one with unknown alpha counts
// as visible, and pid 97 does not cover the point. That leaves pid 98 and then 1 to 20, so the cut
// at sixteen ends with pid 15. Unlike in the apps command, layer 5 is kept.
TEST_F(DesktopCommands, HitKeepsTheFrontSixteenAndSkipsTransparentWindows) {
  WindowInfo clear = window(99, {0, 0, 100, 100});
  clear.alpha = 0;
  WindowInfo noAlpha = window(98, {0, 0, 100, 100}, 5);
  noAlpha.alpha.reset();
  d.windows = {clear, noAlpha, window(97, {200, 200, 10, 10})};
  for (int i = 0; i < 20; ++i) d.windows.push_back(window(i + 1, {0, 0, 100, 100}));
  Json stack = run("hit", R"({"x":50,"y":99.5})")["stack"];
  ASSERT_EQ(stack.size(), 16u);
  EXPECT_EQ(stack[0]["pid"], 98);
  EXPECT_EQ(stack[0]["layer"], 5);
  EXPECT_EQ(stack[15]["pid"], 15);

  d.windows = {clear};
  EXPECT_EQ(run("hit", R"({"x":50,"y":50})")["stack"], Json::array());
  EXPECT_EQ(run("hit", R"({"x":100,"y":50})")["stack"], Json::array());  // right edge is outside
  EXPECT_EQ(run("hit", R"({"x":"1","y":2})").dump(),
            R"({"ok":false,"code":"invalid","message":"x and y are required"})");
}

TEST_F(DesktopCommands, ClickPostsTheSequenceWithPauses) {
  struct Case {
    const char* json;
    int clicks;
    int button;
  };
  // The count is cut to a whole number and held between 1 and 3: 0.9 gives 1, 2.7 gives 2, and
  // even 1e300 gives 3. Only the exact word "right" selects button 1; other spellings and names
  // fall back to button 0.
  for (const Case& c : {Case{R"({"x":5,"y":6})", 1, 0}, Case{R"({"x":5,"y":6,"count":0})", 1, 0},
                        Case{R"({"x":5,"y":6,"count":-5})", 1, 0}, Case{R"({"x":5,"y":6,"count":0.9})", 1, 0},
                        Case{R"({"x":5,"y":6,"count":2.7})", 2, 0}, Case{R"({"x":5,"y":6,"count":10})", 3, 0},
                        Case{R"({"x":5,"y":6,"count":1e300,"button":"right"})", 3, 1},
                        Case{R"({"x":5,"y":6,"button":"Right"})", 1, 0},
                        Case{R"({"x":5,"y":6,"button":"middle"})", 1, 0}}) {
    SCOPED_TRACE(c.json);
    d.posted.clear();
    p.fakeClock.sleeps.clear();
    EXPECT_EQ(run("click", c.json).dump(), R"({"ok":true})");
    // One move comes first, then a down and an up for each click, so click i sits at indexes 2i-1
    // and 2i. The move carries button 0 even for a right click.
    ASSERT_EQ(d.posted.size(), 1u + 2 * c.clicks);
    EXPECT_EQ(d.posted[0].type, Type::MouseMoved);
    EXPECT_EQ(d.posted[0].button, 0);
    std::vector<double> expected = {30};
    for (int i = 1; i <= c.clicks; ++i) {
      const InputEvent& down = d.posted[2 * i - 1];
      const InputEvent& up = d.posted[2 * i];
      EXPECT_EQ(down.type, Type::ButtonDown);
      EXPECT_EQ(up.type, Type::ButtonUp);
      // The click state counts up within the sequence: the second pair carries 2, which is how the
      // system tells a double click from two single ones.
      EXPECT_EQ(down.clickState, i);
      EXPECT_EQ(up.clickState, i);
      EXPECT_EQ(down.button, c.button);
      EXPECT_EQ(up.button, c.button);
      EXPECT_EQ(down.x, 5);
      EXPECT_EQ(down.y, 6);
      expected.insert(expected.end(), {25, 25});
    }
    EXPECT_EQ(ms(p.fakeClock.sleeps), expected);
  }
  EXPECT_EQ(run("click", R"({"x":5})")["message"], "x and y are required");
}

TEST_F(DesktopCommands, ScrollSplitsIntoSixEventsThatAddUp) {
  struct Case {
    const char* json;
    std::vector<std::pair<int, int>> amounts;  // vertical, horizontal
  };
  // Each axis is cut to a whole number and divided by six toward zero, and the last event takes
  // what is left: 100 gives five times 16 and then 20, -7 gives five times -1 and then -2. A total
  // of -1e12 is first limited to the 32-bit minimum, -2147483648, which the six parts still add up
  // to. A zero scroll posts its six events all the same.
  for (const Case& c :
       {Case{R"({"x":1,"y":1,"dx":100})", {{0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 20}}},
        Case{R"({"x":1,"y":1,"dy":-7})", {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-2, 0}}},
        Case{R"({"x":1,"y":1,"dx":5,"dy":6.9})", {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 5}}},
        Case{R"({"x":1,"y":1})", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        Case{R"({"x":1,"y":1,"dy":-1e12})",
             {{-357913941, 0}, {-357913941, 0}, {-357913941, 0}, {-357913941, 0}, {-357913941, 0}, {-357913943, 0}}}}) {
    SCOPED_TRACE(c.json);
    d.posted.clear();
    p.fakeClock.sleeps.clear();
    EXPECT_EQ(run("scroll", c.json).dump(), R"({"ok":true})");
    ASSERT_EQ(d.posted.size(), 7u);
    EXPECT_EQ(d.posted[0].type, Type::MouseMoved);
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(d.posted[i + 1].type, Type::Scroll);
      EXPECT_EQ(d.posted[i + 1].wheelVertical, c.amounts[i].first);
      EXPECT_EQ(d.posted[i + 1].wheelHorizontal, c.amounts[i].second);
    }
    // One pause of 30 ms follows the move, then 12 ms for each of the six scroll events, the last
    // included.
    EXPECT_EQ(ms(p.fakeClock.sleeps), (std::vector<double>{30, 12, 12, 12, 12, 12, 12}));
  }
}

TEST_F(DesktopCommands, TypeSplitsGraphemesWithReturnAndTab) {
  // The text holds nine graphemes. "\r\n" is a single one and must give one Return, not two; a
  // combining accent stays with its letter, and the emoji joined by U+200D travels whole as five
  // UTF-16 units in one event.
  EXPECT_EQ(run("type", R"({"text":"a\r\nb\n\t\r\u00e9e\u0301\ud83d\udc69\u200d\ud83d\udcbb"})").dump(), R"({"ok":true})");
  struct Step {
    Type type;
    int key;
    std::u16string text;
  };
  std::vector<Step> expected;
  auto typed = [&](std::u16string t) {
    expected.push_back({Type::KeyDown, 0, t});
    expected.push_back({Type::KeyUp, 0, t});
  };
  auto pressed = [&](int k) {
    expected.push_back({Type::KeyDown, k, u""});
    expected.push_back({Type::KeyUp, k, u""});
  };
  typed(u"a");
  pressed(36);
  typed(u"b");
  pressed(36);
  pressed(48);
  // A lone carriage return is typed as text, unlike "\n" and "\r\n", which press key 36.
  typed(u"\r");
  typed(u"\u00e9");
  typed(u"e\u0301");
  typed(u"\U0001F469\u200D\U0001F4BB");
  ASSERT_EQ(d.posted.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.posted[i].type, expected[i].type);
    EXPECT_EQ(d.posted[i].keyCode, expected[i].key);
    EXPECT_EQ(d.posted[i].text, expected[i].text);
    EXPECT_EQ(d.posted[i].flags, 0u);
  }
  // A typed grapheme costs one pause of 6 ms for its down and up together; a pressed key costs 15
  // ms after each of the two.
  EXPECT_EQ(ms(p.fakeClock.sleeps),
            (std::vector<double>{6, 15, 15, 6, 15, 15, 15, 15, 6, 6, 6, 6}));
  // Input is finished once for the whole text, not once per grapheme.
  EXPECT_EQ(d.inputFinished, 1);

  // Empty text is valid and posts nothing, whereas a value that isn't a string is refused.
  d.posted.clear();
  EXPECT_EQ(run("type", R"({"text":""})").dump(), R"({"ok":true})");
  EXPECT_TRUE(d.posted.empty());
  EXPECT_EQ(run("type", R"({"text":5})").dump(), R"({"ok":false,"code":"invalid","message":"text is required"})");
}

TEST_F(DesktopCommands, KeyPressesOneKeyWithFlags) {
  struct Case {
    const char* json;
    int code;
    std::uint64_t flags;
  };
  // A fractional code is cut, so 127.9 gives 127, and true counts as 1. Modifiers are stricter:
  // only a JSON true sets a flag, so "true" and 1 leave the flags at 0. Several modifiers combine
  // into one value, carried by both the down and the up event.
  for (const Case& c : {Case{R"({"code":0})", 0, 0}, Case{R"({"code":127.9})", 127, 0},
                        Case{R"({"code":true})", 1, 0},
                        Case{R"({"code":12,"cmd":true,"shift":true})", 12, 0x120000},
                        Case{R"({"code":12,"alt":true,"ctrl":true,"fn":true})", 12, 0x8C0000},
                        Case{R"({"code":12,"cmd":"true","shift":1})", 12, 0}}) {
    SCOPED_TRACE(c.json);
    d.posted.clear();
    p.fakeClock.sleeps.clear();
    EXPECT_EQ(run("key", c.json).dump(), R"({"ok":true})");
    ASSERT_EQ(d.posted.size(), 2u);
    EXPECT_EQ(d.posted[0].type, Type::KeyDown);
    EXPECT_EQ(d.posted[1].type, Type::KeyUp);
    for (const InputEvent& e : d.posted) {
      EXPECT_EQ(e.keyCode, c.code);
      EXPECT_EQ(e.flags, c.flags);
    }
    EXPECT_EQ(ms(p.fakeClock.sleeps), (std::vector<double>{15, 15}));
  }
  // The range is checked before the fraction is cut: -0.5 is refused although cutting it would
  // give the valid code 0.
  for (const char* bad : {R"({})", R"({"code":128})", R"({"code":-0.5})", R"({"code":"3"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(run("key", bad).dump(), R"({"ok":false,"code":"invalid","message":"code is required"})");
  }
  // The two events are those of the last good case, so none of the refused codes posted anything.
  EXPECT_TRUE(d.posted.size() == 2u);
}

TEST_F(DesktopCommands, ActivateUnhidesWaitsAndFallsBackToOpening) {
  const std::string gone = R"({"ok":false,"code":"not_found","message":"That app isn't running any more."})";
  EXPECT_EQ(run("activate").dump(), gone);
  EXPECT_EQ(run("activate", R"({"pid":"7"})").dump(), gone);
  EXPECT_EQ(run("activate", R"({"pid":1e20})").dump(), gone);

  d.apps = {app(7, "Seven"), app(8, "Eight")};
  d.apps[0].hidden = true;
  d.apps[0].bundlePath = "/Applications/Seven.app";
  d.frontmostPid = 8;
  // The pid is cut to 7. The fake brings the application to the front as soon as it is activated,
  // so the first check already succeeds.
  Json r = run("activate", R"({"pid":7.8})");
  EXPECT_EQ(d.unhidden, std::vector<std::int32_t>{7});
  EXPECT_EQ(d.activated, std::vector<std::int32_t>{7});
  EXPECT_EQ(r["frontmost"]["pid"], 7);
  EXPECT_TRUE(p.fakeClock.sleeps.empty());  // already in front: no wait
  EXPECT_TRUE(d.opened.empty());

  // An application that stays behind: both waits run out, the bundle is
  // opened in between, and the answer names whoever is in front.
  d.activationWorks = false;
  d.frontmostPid = 8;
  d.answerOpen = false;
  p.fakeClock.sleeps.clear();
  r = run("activate", R"({"pid":7})");
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["frontmost"]["pid"], 8);
  ASSERT_EQ(d.opened.size(), 1u);
  EXPECT_EQ(d.opened[0].first, "/Applications/Seven.app");
  double waited = std::accumulate(p.fakeClock.sleeps.begin(), p.fakeClock.sleeps.end(), 0.0);
  // The total is two waits for the front, 0.6 and 1.5 seconds, plus ten seconds for an answer to
  // the open request. Each of the three may overrun by up to one 30 ms slice, hence the tolerance.
  EXPECT_NEAR(waited, 0.6 + 10 + 1.5, 0.031 * 3);
  for (double s : p.fakeClock.sleeps) EXPECT_DOUBLE_EQ(s, 0.03);
  // Deliveries advance once per slice, so an answer can arrive while the command waits. The
  // counter is never reset here; it matches because the earlier activation did not pause.
  EXPECT_EQ(d.deliveries, static_cast<int>(p.fakeClock.sleeps.size()));
}

// Adds a temporary home whose Applications folder covers an extension in capitals, a name outside
// ASCII, and a folder without the extension, which must not count as an application.
class ResolveCommands : public DesktopCommands {
 protected:
  void SetUp() override {
    p.fakeFiles.home = home.path();
    makeDirs(home / "Applications/Calculator.APP");
    makeDirs(home / "Applications/Über.app");
    makeDirs(home / "Applications/Plain");
  }
  TempDir home;
};

TEST_F(ResolveCommands, FindsByPathIdentifierFolderAndRunningName) {
  const std::string calc = home / "Applications/Calculator.APP";
  // Without a display name, the bundle's plain name is used.
  d.bundles[calc] = {.displayName = std::nullopt, .name = "Calc", .identifier = "org.example.calc"};
  for (const char* name : {"calculator", "Calculator.app", "CALCULATOR.APP"}) {
    SCOPED_TRACE(name);
    // The path keeps the spelling found on disk, whatever the case of the request and whether or
    // not it had the extension.
    EXPECT_EQ(run("resolve", Json{{"app", name}}.dump()).dump(),
              Json({{"ok", true}, {"name", "Calc"}, {"path", calc}, {"bundle", "org.example.calc"}}).dump());
  }
  // No information dictionary: the folder name; full lower-casing.
  EXPECT_EQ(run("resolve", R"({"app":"über"})")["name"], "Über");
  EXPECT_EQ(run("resolve", R"({"app":"über"})")["path"], home / "Applications/Über.app");

  // A bundle identifier is asked before any folder.
  d.installed = {{"calculator", "/opt/Other.app"}};
  d.bundles["/opt/Other.app"] = {.displayName = "Shown", .name = "Other", .identifier = std::nullopt};
  EXPECT_EQ(run("resolve", R"({"app":"calculator"})").dump(),
            R"({"ok":true,"name":"Shown","path":"/opt/Other.app"})");

  // A path: only an existing one ending in ".app".
  EXPECT_EQ(run("resolve", Json{{"app", calc}}.dump())["ok"], false);  // ".APP"
  const std::string uber = home / "Applications/Über.app";
  EXPECT_EQ(run("resolve", Json{{"app", uber}}.dump())["path"], uber);

  // A running application by name; one without a bundle ends the search.
  RunningApp running = app(5, "Term");
  running.bundlePath = "/usr/share/applications/org.example.Term.desktop";
  RunningApp bare = app(6, "bare");
  d.apps = {running, bare, app(9, "Bare")};
  d.apps[2].bundlePath = "/x/Bare.app";
  // The extension and the case of the request are ignored when matching "Term". The reported name
  // comes from the last part of the bundle path without ".desktop", not from the running
  // application's own name.
  EXPECT_EQ(run("resolve", R"({"app":"term.APP"})")["name"], "org.example.Term");
  // Pid 6 matches first and has no bundle path, so the search stops there although pid 9 has one.
  EXPECT_EQ(run("resolve", R"({"app":"BARE"})")["code"], "not_found");
}

TEST_F(ResolveCommands, Failures) {
  const std::string required = R"({"ok":false,"code":"invalid","message":"app is required"})";
  EXPECT_EQ(run("resolve").dump(), required);
  EXPECT_EQ(run("open", R"({"app":""})").dump(), required);
  EXPECT_EQ(run("resolve", R"({"app":3})").dump(), required);
  // In turn: a folder without the extension, a leading space that is not trimmed, a path that
  // doesn't exist, and a path not ending in ".app". The message repeats the name exactly as given.
  for (const char* name : {"Plain", " calculator", "/nope/X.app", "/Applications/Calculator"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run("resolve", Json{{"app", name}}.dump()).dump(),
              Json({{"ok", false}, {"code", "not_found"},
                    {"message", std::string("There's no app called \u201c") + name + "\u201d on this Mac."}})
                  .dump());
  }
}

TEST_F(ResolveCommands, OpenWaitsForTheAnswerAndTheFront) {
  const std::string calc = home / "Applications/Calculator.APP";
  RunningApp launched = app(42, "Calc", "org.example.calc");
  d.openResult = launched;
  // The open answer itself is not active; the expected active state appears only in this list
  // entry, so the reply must describe the application as it is after the wait.
  d.apps = {launched};
  d.apps[0].active = true;
  d.frontmostPid = 42;
  Json r = run("open", R"({"app":"calculator"})");
  EXPECT_EQ(r.dump(), Json({{"ok", true}, {"name", "Calculator"}, {"path", calc},
                            {"app", {{"pid", 42}, {"name", "Calc"}, {"active", true}, {"hidden", false}, {"bundle", "org.example.calc"}}},
                            {"frontmost", {{"pid", 42}, {"name", "Calc"}, {"active", true}, {"hidden", false}, {"bundle", "org.example.calc"}}}})
                          .dump());
  ASSERT_EQ(d.opened.size(), 1u);
  EXPECT_TRUE(d.opened[0].second.activates);
  EXPECT_TRUE(p.fakeClock.sleeps.empty());

  // Never answered: ten seconds of slices, then the failure.
  d.answerOpen = false;
  Json late = run("open", R"({"app":"calculator"})");
  EXPECT_EQ(late.dump(), R"({"ok":false,"code":"internal","message":"macOS couldn't open Calculator."})");
  double waited = std::accumulate(p.fakeClock.sleeps.begin(), p.fakeClock.sleeps.end(), 0.0);
  // Nothing paused before this, so the recorded pauses belong to this call alone.
  EXPECT_NEAR(waited, 10, 0.031);

  // Answered with nothing.
  d.answerOpen = true;
  d.openResult.reset();
  EXPECT_EQ(run("open", R"({"app":"calculator"})")["code"], "internal");

  // Answered, but the application stays behind: three seconds, still a success.
  d.openResult = launched;
  d.frontmostPid = 0;
  p.fakeClock.sleeps.clear();
  r = run("open", R"({"app":"calculator"})");
  EXPECT_EQ(r["ok"], true);
  EXPECT_FALSE(r.contains("frontmost"));
  waited = std::accumulate(p.fakeClock.sleeps.begin(), p.fakeClock.sleeps.end(), 0.0);
  EXPECT_NEAR(waited, 3, 0.031);
}

}  // namespace
}  // namespace tembro::test
