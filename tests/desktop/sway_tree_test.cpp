// sway's layout tree as GET_TREE answers it, read into the views the
// desktop commands list: order, frames, names, and what a careless or
// hostile reply does to them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/json.h"
#include "platform/wayland/sway.h"

namespace tembro::wayland {
namespace {

Json view(std::int64_t id, const std::string& title, Json extra = Json::object()) {
  Json v = {{"id", id},
            {"type", "con"},
            {"name", title},
            {"pid", 100 + id},
            {"app_id", "org.example." + title},
            {"rect", {{"x", id * 10}, {"y", 30}, {"width", 200}, {"height", 100}}},
            {"deco_rect", {{"x", 0}, {"y", 0}, {"width", 200}, {"height", 20}}},
            {"focused", false},
            {"fullscreen_mode", 0},
            {"marks", Json::array()},
            {"nodes", Json::array()},
            {"floating_nodes", Json::array()}};
  for (auto& [k, value] : extra.items()) v[k] = value;
  return v;
}

Json container(std::int64_t id, const char* type, const std::string& name, std::vector<Json> nodes,
               std::vector<Json> floating = {}, std::vector<std::int64_t> focus = {}) {
  return {{"id", id},          {"type", type},       {"name", name}, {"nodes", nodes}, {"floating_nodes", floating},
          {"focus", focus},    {"layout", "splith"}, {"rect", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}}}};
}

std::vector<std::string> titles(const Tree& t, bool frontToBack) {
  std::vector<std::string> out;
  if (frontToBack) {
    for (std::size_t i : t.frontToBack) out.push_back(t.views[i].title.value_or(""));
  } else {
    for (const View& v : t.views) out.push_back(v.title.value_or(""));
  }
  return out;
}

// Outputs, the scratchpad, two workspaces of which one is shown; on it a
// split with two tiled views (B focused last), two floating ones (G over
// F) and a fullscreen one.
Json layout() {
  Json split = container(20, "con", "", {view(21, "A"), view(22, "B", {{"focused", true}})}, {}, {22, 21});
  Json shown = container(10, "workspace", "1", {split, view(23, "Full", {{"fullscreen_mode", 1}})},
                         {view(24, "F", {{"type", "floating_con"}}), view(25, "G", {{"type", "floating_con"}})},
                         {20, 25, 24, 23});
  Json hidden = container(11, "workspace", "2", {view(26, "Other")});
  Json output = container(3, "output", "HEADLESS-1", {shown, hidden}, {}, {10, 11});
  output["current_workspace"] = "1";
  Json xwayland = view(28, "Legacy", {{"type", "floating_con"}, {"app_id", nullptr}});
  xwayland["window_properties"] = {{"class", "XTerm"}, {"instance", "xterm"}};
  Json scratch = container(2, "output", "__i3", {container(4, "workspace", "__i3_scratch", {}, {xwayland})});
  return container(1, "root", "root", {scratch, output}, {}, {3, 2});
}

TEST(SwayTree, ViewsComeFrontToBackWithFramesNamesAndPlaces) {
  std::optional<Tree> t = readTree(layout().dump());
  ASSERT_TRUE(t);
  EXPECT_EQ(titles(*t, false), (std::vector<std::string>{"Legacy", "A", "B", "Full", "F", "G", "Other"}));
  EXPECT_EQ(titles(*t, true), (std::vector<std::string>{"Full", "G", "F", "B", "A"}));
  const View& b = t->views[2];
  EXPECT_EQ(b.id, 22);
  EXPECT_EQ(b.pid, 122);
  EXPECT_EQ(b.appId, "org.example.B");
  EXPECT_TRUE(b.focused);
  EXPECT_EQ(b.focusRank, 0);
  // The frame holds the title bar above sway's rectangle.
  EXPECT_EQ(b.frame.x, 220);
  EXPECT_EQ(b.frame.y, 10);
  EXPECT_EQ(b.frame.height, 120);
  EXPECT_EQ(t->views[1].focusRank, 1);  // A after B, in the split's focus order
  const View& legacy = t->views[0];
  EXPECT_EQ(legacy.appId, "XTerm");
  EXPECT_TRUE(legacy.scratchpad);
  EXPECT_FALSE(legacy.onScreen);
  EXPECT_FALSE(t->views[6].onScreen);
  EXPECT_FALSE(t->views[6].scratchpad);
}

TEST(SwayTree, CarelessMembersReadAsAbsentAndLaterOnesWin) {
  Json odd = view(30, "Odd", {{"pid", "123"}, {"rect", Json::array({1, 2})}, {"focused", 1}, {"name", ""}});
  Json huge = view(31, "Huge", {{"pid", 99999999999LL}, {"id", 1.5}});
  Json shown = container(10, "workspace", "1", {odd, "HUGE"});
  Json output = container(3, "output", "HEADLESS-1", {shown});
  output["current_workspace"] = "1";
  std::string text = container(1, "root", "root", {output}).dump();
  // A second "name" in the last view: the later one holds.
  std::string hugeText = huge.dump();
  hugeText.insert(hugeText.size() - 1, R"(,"name":"Later")");
  text.replace(text.find(R"("HUGE")"), 6, hugeText);
  std::optional<Tree> t = readTree(text);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->views.size(), 2u);
  const View& o = t->views[0];
  EXPECT_FALSE(o.pid);
  EXPECT_FALSE(o.title);
  EXPECT_FALSE(o.focused);
  EXPECT_EQ(o.frame.x, 0);  // no rectangle: only the title bar is known
  EXPECT_EQ(o.frame.height, 20);
  EXPECT_FALSE(t->views[1].pid);
  EXPECT_EQ(t->views[1].id, -1);
  EXPECT_EQ(t->views[1].title, "Later");
}

TEST(SwayTree, MalformedHostileAndOddRepliesAreBounded) {
  EXPECT_FALSE(readTree(""));
  EXPECT_FALSE(readTree(R"({"nodes":[)"));
  EXPECT_FALSE(readTree(R"({"id":1} {"id":2})"));
  for (const char* notAnObject : {"[]", "null", "7", R"("tree")"}) {
    std::optional<Tree> t = readTree(notAnObject);
    ASSERT_TRUE(t) << notAnObject;
    EXPECT_TRUE(t->views.empty());
  }
  // A million levels of nesting where nothing is read, and a view ten
  // thousand containers deep: the view is cut off.
  std::string deep = R"({"type":"root","marks":)" + std::string(1000000, '[') + std::string(1000000, ']') +
                     R"(,"nodes":[{"type":"output","name":"O","current_workspace":"1","nodes":[{"type":"workspace","name":"1","nodes":[)";
  for (int i = 0; i < 10000; ++i) deep += R"({"type":"con","nodes":[)";
  deep += R"({"type":"con","pid":5,"name":"Deep"})";
  for (int i = 0; i < 10000; ++i) deep += "]}";
  deep += R"(,{"type":"con","pid":6,"name":"Shallow"}]}]}]})";
  std::optional<Tree> t = readTree(deep);
  ASSERT_TRUE(t);
  EXPECT_EQ(titles(*t, true), std::vector<std::string>{"Shallow"});
}

}  // namespace
}  // namespace tembro::wayland
