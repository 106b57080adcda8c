// Naming running applications from desktop entries: an app id or window
// class that names no entry file is looked up by StartupWMClass without
// reading every installed entry.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/shared/app_names.h"
#include "support/temp_dir.h"
#include "support/scoped_env.h"

namespace tembro::test {
namespace {

TEST(AppNames, ClassesShareAWordWithTheirEntryIds) {
  struct Case {
    const char* windowClass;
    const char* id;
    bool shares;
  };
  for (const Case& c : {
           Case{"TelegramDesktop", "org.telegram.desktop", true},
           Case{"crx_abcdefghijklmnop", "chrome-abcdefghijklmnop-Default", true},
           Case{"Gimp-2.10", "gimp", true},
           Case{"Gnome-terminal", "org.gnome.Terminal", true},
           Case{"notepad++.exe", "Notepad++", true},
           Case{"Signal", "signal-desktop", true},
           Case{"Microsoft Teams - Preview", "teams", true},
           Case{"jetbrains-studio", "android-studio", true},
           // Reverse-domain parts and short words say nothing.
           Case{"org.example.One", "org.other.Two", false},
           Case{"SomeDesktop", "org.kde.desktop", false},
           Case{"qt", "qtcreator", false},
           Case{"Firefox", "chromium", false},
       }) {
    SCOPED_TRACE(std::string(c.windowClass) + " / " + c.id);
    EXPECT_EQ(x11::sharesWord(c.windowClass, c.id), c.shares);
  }
}

// A few hundred installed entries, every one with a StartupWMClass and a
// TryExec to check along PATH: a class must be answered from the few whose
// names are related to it. Reading them all was the old way.
TEST(AppNames, StartupWmClassIsLookedForOnlyInRelatedEntries) {
  TempDir dir;
  makeDirs(dir / "user/applications");
  makeDirs(dir / "system/applications");
  ScopedEnv dataHome("XDG_DATA_HOME", dir / "user");
  ScopedEnv dataDirs("XDG_DATA_DIRS", dir / "system");
  constexpr int kInstalled = 400;
  for (int i = 0; i < kInstalled; ++i) {
    const std::string id = "org.example.Program" + std::to_string(i);
    writeFile(dir / ("system/applications/" + id + ".desktop"),
              "[Desktop Entry]\nName=Program\nExec=prog\nTryExec=sh\nStartupWMClass=Window" + std::to_string(i) + "\n");
  }
  writeFile(dir / "system/applications/org.telegram.desktop.desktop",
            "[Desktop Entry]\nName=Telegram\nExec=telegram\nStartupWMClass=TelegramDesktop\n");
  writeFile(dir / "system/applications/chrome-abcdefghijklmnop-Default.desktop",
            "[Desktop Entry]\nName=Web App\nExec=chrome\nStartupWMClass=crx_abcdefghijklmnop\n");
  // The user's entry of that id deletes the system one, class and all.
  writeFile(dir / "system/applications/org.example.Toolbox.desktop",
            "[Desktop Entry]\nName=Toolbox\nExec=toolbox\nStartupWMClass=ToolboxWin\n");
  writeFile(dir / "user/applications/org.example.Toolbox.desktop", "[Desktop Entry]\nHidden=true\n");

  auto files = makePosixFiles();
  int reads = 0;
  x11::EntryIndex index(*files, [&](const std::string& path) {
    ++reads;
    return x11::readDesktopEntry(path);
  });
  auto name = [&](const std::string& windowClass) -> std::optional<std::string> {
    auto e = index.match({windowClass}, {windowClass});
    return e ? e->name : std::nullopt;
  };
  EXPECT_EQ(name("TelegramDesktop"), "Telegram");
  EXPECT_EQ(name("crx_abcdefghijklmnop"), "Web App");
  EXPECT_EQ(name("ToolboxWin"), std::nullopt);
  EXPECT_EQ(name("UnknownWindow"), std::nullopt);
  EXPECT_LE(reads, 3) << "of " << kInstalled + 3 << " entries";
  // Still found by class when the name is related, in any folder.
  EXPECT_EQ(name("Window7"), std::nullopt);  // "Window7" shares no word with "org.example.Program7"
  writeFile(dir / "user/applications/window-seven.desktop",
            "[Desktop Entry]\nName=Seven\nExec=seven\nStartupWMClass=Window7\n");
  x11::EntryIndex fresh(*files);
  auto seven = fresh.match({"Window7"}, {"Window7"});
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->name, "Seven");
}

}  // namespace
}  // namespace tembro::test
