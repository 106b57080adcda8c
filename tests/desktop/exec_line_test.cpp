// Desktop entry Exec lines become argument lists without a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/files.h"

#include "platform/shared/bundles.h"
#include "platform/shared/app_names.h"
#include "support/temp_dir.h"
#include "support/scoped_env.h"

namespace tembro::test {
namespace {

// Results are compared as optionals, so a line that can't be split (nullopt) stays distinct from
// one that gives an empty list. Nothing is expanded: $HOME and backquotes come out as plain text.
TEST(ExecLine, SplitsQuotesAndDropsFieldCodes) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* exec;
    std::optional<Args> args;
  };
  // A field code that stands alone vanishes without leaving an empty argument, while one inside a
  // word takes only itself away, so --x=%i still passes --x=. Between double quotes %f is kept as
  // written, and 100%% gives 100%.
  for (const Case& c : {
           Case{"gedit %U", Args{"gedit"}},
           Case{"  app  --flag=1   %f ", Args{"app", "--flag=1"}},
           Case{R"("/opt/My App/run" "a \"b\" \\ \$HOME \`x\`" 100%%)", Args{"/opt/My App/run", R"(a "b" \ $HOME `x`)", "100%"}},
           Case{"sh -c 'rm -rf /' %u", Args{"sh", "-c", "'rm", "-rf", "/'"}},  // quotes other than " mean nothing
           Case{"run --x=%i --name %c %k", Args{"run", "--x=", "--name"}},
           Case{R"(run "%f")", Args{"run", "%f"}},
           Case{R"(run "unterminated)", std::nullopt},
       }) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(x11::splitExec(c.exec), c.args);
  }
}

TEST(ExecLine, EntriesAreReadFromTheMainGroupWithEscapes) {
  TempDir dir;
  // Escapes are undone in layers. The C++ literal tool\\\\bin puts two backslashes in the file,
  // and reading the entry leaves one. The localized name and the action group's Name and Exec are
  // there to show that neither replaces the main values.
  writeFile(dir / "org.example.Tool.desktop",
            "# comment\n[Desktop Entry]\nName = Tool\\sOne\nName[de]=Werkzeug\nExec=tool\\\\bin %F\n"
            "StartupWMClass=ToolWin\n[Desktop Action New]\nName=New\nExec=other\n");
  auto e = x11::readDesktopEntry(dir / "org.example.Tool.desktop");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, "org.example.Tool");
  EXPECT_EQ(e->name, "Tool One");
  EXPECT_EQ(e->exec, "tool\\bin %F");
  EXPECT_EQ(e->startupWmClass, "ToolWin");
  // Splitting is a further pass over the value already read: a backslash outside quotes stays as
  // it is, and %F goes.
  EXPECT_EQ(x11::launchCommand(dir / "org.example.Tool.desktop"), (std::vector<std::string>{"tool\\bin"}));

  writeFile(dir / "gone.desktop", "[Desktop Entry]\nName=Gone\nHidden=true\n");
  EXPECT_FALSE(x11::readDesktopEntry(dir / "gone.desktop"));
}

TEST(ExecLine, DesktopEntryRulesDecideWhatCountsAsInstalled) {
  TempDir dir;
  makeDirs(dir / "user/applications");
  makeDirs(dir / "system/applications");
  makeDirs(dir / "bin");
  // Both variables point into the temporary directory, so entries installed on the machine can't
  // turn up in the exact id list below.
  ScopedEnv dataHome("XDG_DATA_HOME", dir / "user");
  ScopedEnv dataDirs("XDG_DATA_DIRS", dir / "system");
  auto files = makePosixFiles();
  const std::string entry = "[Desktop Entry]\nName=Tool\nExec=tool --x %U\n";
  // A user entry with Hidden=true removes the system entry of that id.
  writeFile(dir / "system/applications/org.example.Gone.desktop", entry);
  writeFile(dir / "user/applications/org.example.Gone.desktop", "[Desktop Entry]\nHidden=true\n");
  EXPECT_FALSE(x11::findDesktopEntry(*files, "org.example.Gone"));
  // NoDisplay only keeps an entry out of menus.
  writeFile(dir / "system/applications/org.example.Quiet.desktop", entry + "NoDisplay=true\n");
  EXPECT_TRUE(x11::findDesktopEntry(*files, "org.example.Quiet"));
  // TryExec names a program that must be there.
  writeFile(dir / "system/applications/org.example.Missing.desktop", entry + "TryExec=/nonexistent/tool\n");
  EXPECT_FALSE(x11::findDesktopEntry(*files, "org.example.Missing"));
  writeFile(dir / "system/applications/org.example.Present.desktop", entry + "TryExec=/bin/sh\n");
  EXPECT_TRUE(x11::findDesktopEntry(*files, "org.example.Present"));
  std::vector<std::string> ids;
  // The full listing must follow the same rules as the single lookups, so Gone and Missing are
  // absent. Sorting keeps the check independent of the order of listing.
  for (const auto& e : x11::EntryIndex(*files).all()) ids.push_back(e.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"org.example.Present", "org.example.Quiet"}));

  // Terminal=true runs in the terminal emulator, or not at all without one.
  const std::string term = dir / "system/applications/org.example.Term.desktop";
  writeFile(term, entry + "Terminal=true\n");
  {
    // PATH holds nothing but the still empty bin directory, so a terminal emulator of the machine
    // can't be found and the first result is an empty command.
    ScopedEnv path("PATH", dir / "bin");
    EXPECT_EQ(x11::launchCommand(term), std::vector<std::string>{});
    writeFile(dir / "bin/x-terminal-emulator", "#!/bin/sh\n");
    chmod((dir / "bin/x-terminal-emulator").c_str(), 0755);
    // The program's own arguments follow -e one by one. There is no tool in bin, and the command
    // is built all the same.
    EXPECT_EQ(x11::launchCommand(term), (std::vector<std::string>{"x-terminal-emulator", "-e", "tool", "--x"}));
  }
}

}  // namespace
}  // namespace tembro::test
